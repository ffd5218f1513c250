// What the script mesh calls do: channels read back as floats of the asked
// dimension, channels and indices set from script arrays, and the checks on
// readability and on the element count the script names.
#include <gtest/gtest.h>

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshScriptBindings.h"
#include "Runtime/Graphics/Tests/MeshTestSupport.h"

namespace
{
using namespace MeshScripting;

struct MeshScriptingTest : meshtest::MeshFixture
{
    // gtest builds a new fixture for each test, so messages logged in one test can't satisfy a
    // check in another.
    gameobject_test::LogCapture log;
};
} // namespace

TEST_F(MeshScriptingTest, ChannelsReadBackInTheAskedShape)
{
    Mesh* mesh = Quad();
    // Indices outside the channel range, such as -1, must answer false. The quad starts with
    // channel 4 but without 5, which lets the later set and remove of 5 show up.
    EXPECT_FALSE(HasChannel(*mesh, -1));
    EXPECT_TRUE(HasChannel(*mesh, 4));
    EXPECT_FALSE(HasChannel(*mesh, 5));
    EXPECT_EQ(GetChannelElementSize(4, 0, 5), 0u);
    EXPECT_EQ(GetChannelElementSize(3, 1, 0), 4u);

    // Two stored floats read as four: the rest are zeros.
    float uv[16];
    // The 7s mark floats the call never wrote, so a zero found later must come from the call
    // itself.
    std::fill(uv, uv + 16, 7.0f);
    ASSERT_EQ(GetChannel(*mesh, 4, 0, 4, uv), kResultDone);
    const float expected[4] = {1, 1, 0, 0};
    // Four floats per vertex put vertex 2 at 2 * 4 = 8. Its stored pair (1, 1) comes first, then
    // the two padding zeros.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(uv[8 + i], expected[i]);
    // A channel the mesh lacks reads as zeros.
    float normals[12];
    std::fill(normals, normals + 12, 7.0f);
    ASSERT_EQ(GetChannel(*mesh, 1, 0, 3, normals), kResultDone);
    // Index 11 is 3 * 3 + 2, the last float of the fourth vertex, so the zeros must reach the end
    // of the buffer.
    EXPECT_EQ(normals[11], 0.0f);

    const Vector3f up[4] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    EXPECT_EQ(SetArrayForChannel(*mesh, 1, 0, 3, up, 4, 4), kResultDone);
    EXPECT_TRUE(HasChannel(*mesh, 1));
    // Twelve floats at dimension 3 make four elements. The length and count passed below are in
    // elements, not floats.
    const float uv2[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    EXPECT_EQ(SetArrayForChannel(*mesh, 5, 0, 3, uv2, 4, 4), kResultDone);
    EXPECT_TRUE(HasChannel(*mesh, 5));
    EXPECT_EQ(SetArrayForChannel(*mesh, 5, 0, 3, nullptr, 0, 0), kResultDone);  // no array removes the set
    EXPECT_FALSE(HasChannel(*mesh, 5));
    EXPECT_EQ(SetArrayForChannel(*mesh, 5, 0, 7, uv2, 4, 4), kResultUnsupported);
    EXPECT_EQ(SetArrayForChannel(*mesh, 12, 0, 4, uv2, 4, 1), kResultUnsupported);
    EXPECT_TRUE(log.Contains("Mesh component setting not implemented"));
}

TEST_F(MeshScriptingTest, CountsMustFitTheArrayAndTheMeshMustBeReadable)
{
    Mesh* mesh = Quad();
    // A count beyond the array would read past it: refused, nothing changed.
    const Vector3f two[2] = {{5, 5, 5}, {6, 6, 6}};
    EXPECT_EQ(SetArrayForChannel(*mesh, 0, 0, 3, two, 2, 4), kResultBadArraySize);
    EXPECT_EQ(SetArrayForChannel(*mesh, 0, 0, 3, two, 2, -1), kResultBadArraySize);
    // Null is refused here because the count is 4; null with a count of 0 removes the channel
    // instead.
    EXPECT_EQ(SetArrayForChannel(*mesh, 0, 0, 3, nullptr, 0, 4), kResultBadArraySize);
    const uint32_t six[6] = {0, 1, 2, 0, 2, 3};
    EXPECT_EQ(SetIndices(*mesh, 0, kPrimitiveTriangles, six, 6, 9, true, 0), kResultBadArraySize);
    EXPECT_EQ(mesh->GetVertexCount(), 4u);
    Vector3f positions[4];
    mesh->GetVertices(positions);
    // Had the two vectors been copied before the refusal, vertex 1 would now have x = 6.
    EXPECT_EQ(positions[1].x, 1.0f);

    mesh->SetIsReadable(false);
    // Drops messages from the refused calls above, so the checks below see only those about
    // readability.
    log.messages.clear();
    float out[16];
    EXPECT_EQ(GetChannel(*mesh, 4, 0, 4, out), kResultNotReadable);
    EXPECT_TRUE(log.Contains("Not allowed to access uv on mesh 'quad' (isReadable is false; Read/Write must be enabled in "
                             "import settings)"));
    // The count fits the array this time, leaving readability as the reason for the refusal.
    EXPECT_EQ(SetArrayForChannel(*mesh, 0, 0, 3, two, 2, 2), kResultNotReadable);
    EXPECT_TRUE(log.Contains("Not allowed to access vertices on mesh 'quad'"));
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    EXPECT_EQ(GetIndices(*mesh, 0, false, indices), kResultNotReadable);
    EXPECT_TRUE(indices.empty());
    EXPECT_EQ(SetIndices(*mesh, 0, kPrimitiveTriangles, six, 6, 6, true, 0), kResultNotReadable);
}

TEST_F(MeshScriptingTest, IndicesForSubmeshMinusOneMakeOneSubmesh)
{
    Mesh* mesh = Quad();
    // Starting from three submeshes makes the drop to one visible.
    mesh->SetSubMeshCount(3, false);
    const uint32_t triangle[3] = {3, 2, 1};
    ASSERT_EQ(SetIndices(*mesh, -1, kPrimitiveTriangles, triangle, 3, 3, true, 0), kResultDone);
    ASSERT_EQ(mesh->GetSubMeshCount(), 1);
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    ASSERT_EQ(GetIndices(*mesh, 0, false, indices), kResultDone);
    ASSERT_EQ(indices.size(), 3u);
    EXPECT_EQ(indices[0], 3u);
}
