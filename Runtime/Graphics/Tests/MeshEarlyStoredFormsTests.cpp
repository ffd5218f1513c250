// Meshes as versions up to 8 stored them, read by the mesh's tolerant reader:
// up to version 5 each vertex channel was an array of its own, and up to
// version 8 the bone weights were a list beside the vertex data; up to version
// 10 a compressed mesh's index format was not kept clean.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Graphics/Mesh/CompressedMesh.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Graphics/Tests/MeshTestSupport.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Serialize/Tests/StoredLayoutTestSupport.h"

namespace
{
// One colour element of the stored array: a single 32-bit value under the type name and field name
// given here, which are what the stored layout carries. The lowest byte is the first colour
// component, so 0xFF302012 reads back as 0x12 in component 0 and 0x30 in component 2.
struct StoredColor
{
    uint32_t rgba = 0;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(rgba, "rgba"); }
};

// One vertex's bone influences, four weights and four bone indices. Unset slots stay zero, so a
// test fills just the influences it needs.
struct StoredWeights
{
    float weight[4] = {0, 0, 0, 0};
    int32_t boneIndex[4] = {0, 0, 0, 0};
    static const char* GetTypeString() { return "BoneWeights4"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Each array element is transferred as a separate field with the index in its name, not as
        // one array field, so the names have to be spelled out.
        const char* weights[] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
        const char* bones[] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(weight[i], weights[i]);
        // A second loop keeps all four weights ahead of all four indices; merging the loops would
        // interleave them and change the stored layout.
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(boneIndex[i], bones[i]);
    }
};

// A mesh of versions 5 and below: its channels as arrays.
struct StoredArraysMesh
{
    // Declared to the transfer as the stored version. The test raises it to 6 on otherwise
    // unchanged data to show that the version alone decides whether the arrays are read.
    int32_t version = 5;
    dynamic_array<Vector3f> positions {kMemTempAlloc};
    dynamic_array<Vector2f> uv0 {kMemTempAlloc};
    dynamic_array<Vector2f> uv1 {kMemTempAlloc};
    dynamic_array<Vector4f> tangents {kMemTempAlloc};
    dynamic_array<Vector3f> normals {kMemTempAlloc};
    dynamic_array<StoredColor> colors {kMemTempAlloc};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Compiles the call only for transfer types that have DeclareVersion, so one Transfer body
        // serves those without it too. The version is declared ahead of the fields.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        // All six arrays are written even when empty. The first case depends on this: its empty
        // arrays must not turn into channels.
        transfer.Transfer(positions, "m_Vertices");
        transfer.Transfer(uv0, "m_UV");
        transfer.Transfer(uv1, "m_UV1");
        transfer.Transfer(tangents, "m_Tangents");
        transfer.Transfer(normals, "m_Normals");
        transfer.Transfer(colors, "m_Colors");
    }
};

// A mesh of versions 6 to 8: today's vertex data (taken from a mesh) and its bone weights beside.
struct StoredSkinMesh
{
    int32_t version = 8;
    // Borrowed, not owned: it must point to living vertex data before Transfer runs, because
    // Transfer dereferences it.
    VertexData* vertexData = nullptr;
    dynamic_array<StoredWeights> skin {kMemTempAlloc};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        // An empty index buffer is enough here, since the tests using this form look at vertices
        // and bone channels only. The alignment that follows belongs after a byte array, whose
        // length may be anything.
        dynamic_array<uint8_t> indices(kMemTempAlloc);
        transfer.Transfer(indices, "m_IndexBuffer");
        transfer.Align();
        transfer.Transfer(skin, "m_Skin");
        transfer.Transfer(*vertexData, "m_VertexData");
        transfer.Align();
    }
};

using meshtest::ChannelValue;

// Stores a hand-made old form and reads it into a real mesh. Every mesh made through Make is
// registered with m_Made, so tests never delete one themselves.
class MeshEarlyStoredFormsTest : public ObjectModelTest
{
protected:
    template<class T>
    Mesh* Read(T& stored)
    {
        StoredLayout layout;
        // The form is stored under the type name "Mesh", whatever its C++ type, so that a real
        // mesh can read it. The result is always a new mesh, so nothing from an earlier read can
        // show up in it.
        StoreLayout(layout, stored, "Mesh");
        Mesh* mesh = Make();
        ReadStoredLayout(*mesh, layout);
        return mesh;
    }
    Mesh* Make() { return m_Made.Keep(Object::Produce<Mesh>()); }
    void TearDown() override
    {
        // The meshes go first, while the base fixture's set-up is still in place.
        m_Made.DestroyAll();
        ObjectModelTest::TearDown();
    }
    MadeObjects m_Made;
};
} // namespace

TEST_F(MeshEarlyStoredFormsTest, VersionFiveArraysBecomeTheVertexChannels)
{
    const uint32_t position = 1u << kVertexChannelPosition, normal = 1u << kVertexChannelNormal,
                   tangent = 1u << kVertexChannelTangent, color = 1u << kVertexChannelColor,
                   uv0 = 1u << kVertexChannelTexCoord0, uv1 = 1u << (kVertexChannelTexCoord0 + 1);
    // Four positions and four normals only: four vertices of those two channels.
    StoredArraysMesh plain;
    for (int i = 0; i < 4; ++i)
    {
        // x and z differ per vertex and in sign, so a swapped component or a wrong stride shows:
        // vertex 3 must read 3 in x and -3 in z.
        plain.positions.push_back(Vector3f(float(i), 2.0f, -float(i)));
        plain.normals.push_back(Vector3f(0.0f, 0.0f, 1.0f));
    }
    Mesh* mesh = Read(plain);
    ASSERT_EQ(4u, mesh->GetVertexCount());
    // Compares the whole mask, so a channel made from one of the four empty arrays would fail
    // here.
    ASSERT_EQ(position | normal, mesh->GetChannelMask());
    EXPECT_EQ(3.0f, (ChannelValue<float>(mesh->GetVertexData().GetChannelData(kVertexChannelPosition), 3, 0)));
    EXPECT_EQ(-3.0f, (ChannelValue<float>(mesh->GetVertexData().GetChannelData(kVertexChannelPosition), 3, 2)));
    EXPECT_EQ(1.0f, (ChannelValue<float>(mesh->GetVertexData().GetChannelData(kVertexChannelNormal), 2, 2)));

    // Every array, two of them longer than the positions: only the vertex count of each is kept.
    StoredArraysMesh full;
    for (int i = 0; i < 3; ++i)
    {
        full.positions.push_back(Vector3f(float(i), 0.0f, 0.0f));
        full.uv0.push_back(Vector2f(0.25f * float(i), 0.5f));
        full.uv1.push_back(Vector2f(0.75f, float(i)));
        // Only the middle tangent has w = +1, so reading vertices 1 and 2 tells a kept sign from a
        // constant one.
        full.tangents.push_back(Vector4f(1.0f, 0.0f, 0.0f, i == 1 ? 1.0f : -1.0f));
        full.normals.push_back(Vector3f(0.0f, 1.0f, 0.0f));
        full.colors.push_back(StoredColor {0xFF302010u + uint32_t(i)});
    }
    // A fourth UV and a fourth colour against three positions: the positions set the vertex count,
    // and the extra elements must neither raise it nor disturb the first three.
    full.uv0.push_back(Vector2f(9.0f, 9.0f));
    full.colors.push_back(StoredColor {0xFFFFFFFFu});
    mesh = Read(full);
    const VertexData& data = mesh->GetVertexData();
    ASSERT_EQ(3u, mesh->GetVertexCount());
    ASSERT_EQ(position | normal | tangent | color | uv0 | uv1, mesh->GetChannelMask());
    EXPECT_EQ(0.5f, (ChannelValue<float>(data.GetChannelData(kVertexChannelTexCoord0), 2, 0)));
    EXPECT_EQ(2.0f, (ChannelValue<float>(data.GetChannelData(kVertexChannelTexCoord0 + 1), 2, 1)));
    EXPECT_EQ(1.0f, (ChannelValue<float>(data.GetChannelData(kVertexChannelTangent), 1, 3)));
    EXPECT_EQ(-1.0f, (ChannelValue<float>(data.GetChannelData(kVertexChannelTangent), 2, 3)));
    EXPECT_EQ(1.0f, (ChannelValue<float>(data.GetChannelData(kVertexChannelNormal), 0, 1)));
    // Vertex 2 was stored as 0xFF302010 + 2 = 0xFF302012, hence 0x12 in the first byte and 0x30 in
    // the third.
    EXPECT_EQ(0x12u, (ChannelValue<uint8_t>(data.GetChannelData(kVertexChannelColor), 2, 0)));
    EXPECT_EQ(0x30u, (ChannelValue<uint8_t>(data.GetChannelData(kVertexChannelColor), 2, 2)));

    // From version 6 the arrays are no longer read: the mesh keeps no vertices.
    plain.version = 6;
    EXPECT_EQ(0u, Read(plain)->GetVertexCount());
}

TEST_F(MeshEarlyStoredFormsTest, VersionEightBoneWeightsBecomeTheBoneChannels)
{
    Mesh* source = Make();
    const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    // The source has positions but no bone channels, so any bone channel found after a read must
    // come from the stored list.
    source->SetVertices(positions, 3);
    // Written only: the stored form takes the source's vertex data as it is.
    VertexData& vertexData = const_cast<VertexData&>(source->GetVertexData());
    // Builds `count` entries whose first bone is the vertex number plus 2, so vertex 2 names bones
    // 4 and 1 with weights 0.75 and 0.25.
    auto skinOf = [](size_t count) {
        dynamic_array<StoredWeights> skin(kMemTempAlloc);
        for (size_t v = 0; v < count; ++v)
        {
            StoredWeights w;
            w.weight[0] = 0.75f;
            w.weight[1] = 0.25f;
            w.boneIndex[0] = int32_t(v) + 2;
            w.boneIndex[1] = 1;
            skin.push_back(w);
        }
        return skin;
    };
    // `weights` is the length of the stored list against three vertices; `bones` and `error` say
    // whether bone channels and the size message are expected.
    struct Case
    {
        const char* name;
        int32_t version;
        size_t weights;
        bool bones;
        bool error;
    };
    // A short list is dropped whole with an error, while an empty one is accepted silently. The
    // version 9 case stores a full list of three, so its missing channels can only come from the
    // version.
    const Case cases[] = {
        {"a weight per vertex", 8, 3, true, false},
        {"version 6, a weight per vertex", 6, 3, true, false},
        {"fewer weights than vertices", 8, 2, false, true},
        {"no weights", 8, 0, false, false},
        {"version 9 stores none", 9, 3, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoredSkinMesh stored;
        stored.version = c.version;
        stored.vertexData = &vertexData;
        stored.skin = skinOf(c.weights);
        // Must exist before the read, so that a message logged during it is caught.
        TestLogCapture log;
        Mesh* mesh = Read(stored);
        ASSERT_EQ(3u, mesh->GetVertexCount());
        EXPECT_EQ(1.0f, (ChannelValue<float>(mesh->GetVertexData().GetChannelData(kVertexChannelPosition), 1, 0)));
        // Asserted rather than expected, because the reads below need the blend channels to be
        // there.
        ASSERT_EQ(c.bones, mesh->GetVertexData().HasChannel(kVertexChannelBlendWeights));
        EXPECT_EQ(c.error, log.Contains("Serialized bone weights have unexpected size"));
        if (c.bones)
        {
            EXPECT_EQ(0.75f, (ChannelValue<float>(mesh->GetVertexData().GetChannelData(kVertexChannelBlendWeights), 2, 0)));
            EXPECT_EQ(0.25f, (ChannelValue<float>(mesh->GetVertexData().GetChannelData(kVertexChannelBlendWeights), 2, 1)));
            EXPECT_EQ(4, (ChannelValue<int32_t>(mesh->GetVertexData().GetChannelData(kVertexChannelBlendIndices), 2, 0)));
            EXPECT_EQ(1, (ChannelValue<int32_t>(mesh->GetVertexData().GetChannelData(kVertexChannelBlendIndices), 2, 1)));
        }
    }
}

namespace
{
// A compressed mesh as stored: its submeshes, level, index format and streams
// (the streams left out when `withStreams` is false).
struct StoredCompressedMesh
{
    int32_t version = 10;
    // False leaves the field out of the stored layout altogether, which differs from storing empty
    // streams.
    bool withStreams = true;
    uint8_t level = 1;
    int32_t indexFormat = 0;
    dynamic_array<SubMesh> subMeshes {kMemTempAlloc};
    CompressedMesh streams;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        transfer.Transfer(subMeshes, "m_SubMeshes");
        transfer.Align();
        transfer.Transfer(level, "m_MeshCompression");
        transfer.Align();
        transfer.Transfer(indexFormat, "m_IndexFormat");
        // Comes after the index format, matching the order in which the format is needed to
        // rebuild the indices.
        if (withStreams)
            transfer.Transfer(streams, "m_CompressedMesh");
    }
};
} // namespace

// Up to version 10 a compressed mesh's index format could hold any value: 2 or
// more reads as 16-bit, before the streams rebuild the indices.
TEST_F(MeshEarlyStoredFormsTest, CompressedMeshIndexFormatsOfVersionTenAndBelow)
{
    Mesh* source = Make();
    const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    source->SetVertices(positions, 3);
    // Starts at 2 rather than 0, so the checks at the end also show that compression keeps the
    // corner order.
    const uint32_t triangle[3] = {2, 0, 1};
    ASSERT_TRUE(source->SetIndices(triangle, 3, 0, kPrimitiveTriangles, false, 0));
    struct Case
    {
        const char* name;
        int32_t version;
        int32_t stored;
        int32_t format; // -1: not readable
        // Three indices take 3 * 2 = 6 bytes at 16 bits and 3 * 4 = 12 at 32 bits; nothing loaded
        // gives 0.
        uint32_t indexBytes;
    };
    // Versions 10 and 11 both store format 2, which pins the boundary: the older one is corrected
    // to 16-bit, the newer one refused.
    const Case cases[] = {
        {"version 10, format 2", 10, 2, kIndexFormat16, 6},
        {"version 7, format 5", 7, 5, kIndexFormat16, 6},
        {"version 10, 16-bit", 10, kIndexFormat16, kIndexFormat16, 6},
        {"version 10, 32-bit kept", 10, kIndexFormat32, kIndexFormat32, 12},
        {"version 11 keeps format 2", 11, 2, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoredCompressedMesh stored;
        stored.version = c.version;
        stored.indexFormat = c.stored;
        // The submesh list is stored beside the streams, and GetTriangles below asks for submesh
        // 0.
        stored.subMeshes.assign(source->GetSharedData().m_SubMeshes.begin(), source->GetSharedData().m_SubMeshes.end());
        // The same source is compressed for every case, so the width of the rebuilt indices
        // follows from the stored format alone.
        stored.streams.Compress(*source, 1);
        TestLogCapture log;
        Mesh* mesh = Read(stored);
        EXPECT_EQ(c.format < 0, log.Contains("Unknown mesh index format 2"));
        EXPECT_EQ(c.indexBytes, mesh->GetSharedData().m_IndexBuffer.size());
        // An index format nobody knows loads nothing.
        EXPECT_EQ(c.format < 0 ? 0u : 3u, mesh->GetVertexCount());
        // A refused mesh has no triangles to compare.
        if (c.format < 0)
            continue;
        EXPECT_EQ(c.format, mesh->GetIndexFormat());
        dynamic_array<uint32_t> read(kMemTempAlloc);
        mesh->GetTriangles(read, 0);
        ASSERT_EQ(3u, read.size());
        EXPECT_EQ(2u, read[0]);
        EXPECT_EQ(0u, read[1]);
        EXPECT_EQ(1u, read[2]);
    }

    // Without the streams nothing is rebuilt: a mesh read again keeps its geometry.
    StoredCompressedMesh bare;
    bare.withStreams = false;
    StoredLayout layout;
    StoreLayout(layout, bare, "Mesh");
    // Reads into the existing source instead of using Read, since a new mesh would have no
    // geometry to keep.
    ReadStoredLayout(*source, layout);
    EXPECT_EQ(3u, source->GetVertexCount());
    EXPECT_EQ(1.0f, (ChannelValue<float>(source->GetVertexData().GetChannelData(kVertexChannelPosition), 1, 0)));
}
