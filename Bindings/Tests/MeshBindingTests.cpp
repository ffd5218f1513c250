// The mesh's internal calls as script code makes them: channels and indices as
// script arrays, and a count larger than the array raising ArgumentException.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace
{
using Self = ScriptingObjectPtr;

// Each member looks an engine function up by name. The name carries no parameter types, so the
// pointer type written here must match the engine's function. In use, the first pair of
// parentheses yields the pointer and the second makes the call.
struct Calls
{
    sr::InternalCall<System::Array* (*)(Self, int32_t, int32_t, int32_t)> getChannel{
        "SedgeEngine.Mesh::GetAllocArrayFromChannelImpl"};
    sr::InternalCall<void (*)(Self, int32_t, int32_t, int32_t, System::Array*, int32_t)> setChannel{
        "SedgeEngine.Mesh::SetArrayForChannelImpl"};
    sr::InternalCall<System::Array* (*)(Self, int32_t, bool)> getIndices{"SedgeEngine.Mesh::GetIndicesImpl"};
    sr::InternalCall<bool (*)(Self, int32_t, int32_t, System::Array*, int32_t, bool, int32_t)> setIndices{
        "SedgeEngine.Mesh::SetIndicesImpl"};
    sr::InternalCall<bool (*)(Self, int32_t)> hasChannel{"SedgeEngine.Mesh::HasChannel"};
};

// Gives the class name of the script exception that was raised, or an empty string if the call
// returned normally. Other C++ exceptions pass through and fail the test.
std::string RaisedClass(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const sr::ScriptException& e)
    {
        return e.Object()->GetClass()->name;
    }
    return "";
}

class MeshBindingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    Calls call;
};
} // namespace

TEST_F(MeshBindingTest, ChannelsAndIndicesAsScriptArrays)
{
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    Self self = ScriptingWrapperFor(mesh);
    ASSERT_NE(self, nullptr);
    const CoreScriptingClasses* core = GetCoreScriptingClasses();
    ASSERT_NE(core->Vector3, nullptr);

    const Vector3f corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    System::Array* positions = ScriptingArrayFromValues(core->Vector3, corners, 4, sizeof(Vector3f));
    // Writing the four positions sets the vertex count, so it comes before the indices, which
    // refer to vertices 0 to 3.
    call.setChannel()(self, 0, 0, 3, positions, 4);
    EXPECT_EQ(mesh->GetVertexCount(), 4u);
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    System::Array* indices = ScriptingArrayFromValues(sr::ClassOf<int32_t>(), quad, 6, 4);
    // The call is given -1 as the submesh, and the six indices are then read back from submesh 0.
    call.setIndices()(self, -1, kPrimitiveTriangles, indices, 6, true, 0);
    System::Array* back = call.getIndices()(self, 0, false);
    EXPECT_EQ(ScriptingArrayLength(back), 6u);

    // Positions read back as four floats each: the fourth is 0.
    System::Array* wide = call.getChannel()(self, 0, 0, 4);
    ASSERT_EQ(ScriptingArrayLength(wide), 4u);
    const float* v = static_cast<const float*>(MarshalledArray(wide).ElementAddress());
    // With four floats a vertex, element 8 is the x of the third corner (1, 1, 0), and element 11
    // is its added fourth value.
    EXPECT_EQ(v[8], 1.0f);
    EXPECT_EQ(v[11], 0.0f);
    // A channel without data gives null at this level, not an empty array.
    EXPECT_EQ(call.getChannel()(self, 4, 0, 7), nullptr);
    EXPECT_FALSE(call.hasChannel()(self, -1));

    // Counts beyond the array raise and change nothing.
    EXPECT_EQ(RaisedClass([&] { call.setChannel()(self, 0, 0, 3, positions, 5); }), "ArgumentException");
    // Nine is a multiple of three, so the count is refused for exceeding the six elements and not
    // for leaving a partial triangle.
    EXPECT_EQ(RaisedClass([&] { call.setIndices()(self, 0, kPrimitiveTriangles, indices, 9, true, 0); }), "ArgumentException");
    EXPECT_EQ(mesh->GetVertexCount(), 4u);
    DestroyObjectImmediate(mesh);
}
