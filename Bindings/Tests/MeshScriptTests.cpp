// The mesh script API: channels from arrays and lists, index refusals, errors
// (never exceptions) for meshes that are not readable, and the mesh filter.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Graphics.h"
#include "ScriptAPI/CoreModule/Mesh.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;
template<class T>
using List = System::Collections::Generic::List<T>;

// The test objects are script wrappers around engine objects. Here S::Mesh is the script type and
// plain Mesh the engine's; Native goes from the first to the second.
class MeshScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void TearDown() override
    {
        for (S::Object* o : m_Scripted)
            if (S::Object::op_Implicit(o))
                S::Object::DestroyImmediate(o);
    }
    // A named quad of four vertices with two triangles.
    S::Mesh* MakeQuad()
    {
        auto* mesh = sr::New<S::Mesh>(S::ScriptConstruct{});
        // The mesh is recorded as soon as it exists, so it is cleaned up even if a later step
        // fails.
        m_Scripted.push_back(mesh);
        mesh->set_name(sr::Str("Quad"));
        auto* vertices = sr::New<List<S::Vector3>>();
        for (const S::Vector3& v : {S::Vector3{0, 0, 0}, S::Vector3{1, 0, 0}, S::Vector3{1, 1, 0}, S::Vector3{0, 1, 0}})
            vertices->Add(v);
        // Vertices go in before triangles, because indices that point past the current vertex
        // count are refused.
        mesh->SetVertices(vertices);
        mesh->set_triangles(Ints({0, 1, 2, 0, 2, 3}));
        return mesh;
    }
    static sr::Array<int32_t>* Ints(std::initializer_list<int32_t> values)
    {
        auto* array = sr::Array<int32_t>::New(int32_t(values.size()));
        std::copy(values.begin(), values.end(), array->data());
        return array;
    }
    static Mesh* Native(S::Mesh* mesh) { return NativeOrNull<Mesh>(mesh); }
    std::vector<S::Object*> m_Scripted;
};

TEST_F(MeshScriptTest, ChannelsFromArraysAndLists)
{
    S::Mesh* mesh = MakeQuad();
    EXPECT_EQ(Native(mesh)->GetVertexCount(), 4u);
    EXPECT_EQ(mesh->get_vertices()->get_Length(), 4);
    EXPECT_EQ((*mesh->get_vertices())[2].y, 1.0f);
    EXPECT_EQ(mesh->get_uv3()->get_Length(), 0); // no such set: empty, no error

    // A list whose capacity exceeds its count writes exactly count elements.
    auto* uvs = sr::New<List<S::Vector2>>(16);
    // Only four of the sixteen slots are filled, so a write that went by capacity would hand over
    // twelve elements that were never added.
    for (int i = 0; i < 4; ++i)
        uvs->Add(S::Vector2{float(i), 0.5f});
    mesh->SetUVs(0, uvs);
    ASSERT_EQ(mesh->get_uv()->get_Length(), 4);
    EXPECT_EQ((*mesh->get_uv())[3].x, 3.0f);

    auto* triangles = sr::New<List<int32_t>>(32);
    for (int32_t i : {0, 2, 3})
        triangles->Add(i);
    mesh->SetTriangles(triangles, 0);
    EXPECT_EQ(mesh->GetTriangles(0)->get_Length(), 3);

    LogEntryCapture log;
    // UV sets run from 0 to 7. Asking for one on either side logs an error and returns, one entry
    // for each call, while the two static helpers below raise for a bad number.
    mesh->SetUVs(8, uvs);
    mesh->SetUVs(-1, uvs);
    EXPECT_EQ(log.entries.size(), 2u);
    EXPECT_TRUE(Raises<System::ArgumentException>([] { S::Mesh::DefaultDimensionForChannel(14); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { S::Mesh::GetUVChannel(8); }));

    mesh->RecalculateBounds();
    // The quad is 1 wide, and extents are half the size.
    EXPECT_EQ(mesh->get_bounds().m_Extents.x, 0.5f);
    // Brace initialisation fills the centre and then the extents directly, so 5 reads back as 5
    // and isn't halved.
    const S::Bounds set{{1, 2, 3}, {4, 5, 6}};
    mesh->set_bounds(set);
    EXPECT_EQ(mesh->get_bounds().m_Center.z, 3.0f);
    EXPECT_EQ(mesh->get_bounds().m_Extents.y, 5.0f);
}

// Refused index lists log and leave the mesh's indices as they were.
TEST_F(MeshScriptTest, IndexRefusals)
{
    S::Mesh* mesh = MakeQuad();
    struct Case { const char* name; std::initializer_list<int32_t> indices; const char* error; };
    // With four vertices the valid indices are 0 to 3, which makes 4 the first one out of range.
    // The first row has only valid indices, so its count alone is the reason for the refusal.
    const Case cases[] = {
        {"four triangle indices", {0, 1, 2, 3}, "The number of supplied triangle indices must be a multiple of 3."},
        {"index = vertex count", {0, 1, 4}, "Some indices are referencing out of bounds vertices."},
        {"negative index", {0, 1, -1}, "Some indices are referencing out of bounds vertices."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            // The inner scope ends this capture before the next one begins, so the SetIndices
            // check can't be satisfied by the message from set_triangles.
            LogEntryCapture log;
            mesh->set_triangles(Ints(c.indices));
            EXPECT_TRUE(log.Has(c.error));
            EXPECT_EQ(mesh->GetTriangles(0)->get_Length(), 6);
        }
        // SetIndices with the triangle topology is refused the same way.
        LogEntryCapture log;
        mesh->SetIndices(Ints(c.indices), int32_t(S::MeshTopology::Triangles), 0);
        EXPECT_TRUE(log.Has(c.error));
        EXPECT_EQ(mesh->GetTriangles(0)->get_Length(), 6);
    }
    {
        // Out-of-range submeshes never reach the engine.
        LogEntryCapture log;
        // The quad has a single submesh, number 0, so 1 is the first number out of range.
        mesh->SetIndices(Ints({0, 1, 2}), int32_t(S::MeshTopology::Triangles), 1);
        EXPECT_TRUE(log.Has("Failed getting indices. Submesh index is out of bounds."));
        EXPECT_EQ(mesh->GetTriangles(0)->get_Length(), 6);
    }
    // Valid lists are still taken after all the refusals, and each replaces the former indices: 3
    // remain, not 9.
    mesh->SetIndices(Ints({0, 2, 3}), int32_t(S::MeshTopology::Triangles), 0);
    EXPECT_EQ(mesh->GetTriangles(0)->get_Length(), 3);
    mesh->set_triangles(Ints({0, 1, 3})); // vertex count - 1 is fine
    EXPECT_EQ(mesh->GetTriangles(0)->get_Length(), 3);

    for (int32_t submesh : {-1, 1})
    {
        LogEntryCapture log;
        EXPECT_EQ(mesh->GetTriangles(submesh)->get_Length(), 0);
        mesh->SetTriangles(sr::New<List<int32_t>>(), submesh);
        // One message comes from reading and one from writing. An empty list is enough to trigger
        // the second, since the submesh number is what gets refused.
        EXPECT_EQ(log.Count("Submesh index is out of bounds."), 2) << submesh;
        ASSERT_FALSE(log.entries.empty());
        // The entry carries the mesh's ID, which ties the message to the object that caused it.
        EXPECT_EQ(log.entries[0].instanceID, Native(mesh)->GetInstanceID());
    }
}

TEST_F(MeshScriptTest, AMeshThatIsNotReadableLogsAndStaysAsItWas)
{
    S::Mesh* mesh = MakeQuad();
    // The flag is cleared only after the quad is built, since the setters would refuse to fill an
    // unreadable mesh.
    Native(mesh)->SetIsReadable(false);
    LogEntryCapture log;
    // The caller gets an empty array rather than null, so script code that loops over it keeps
    // working.
    EXPECT_EQ(mesh->get_vertices()->get_Length(), 0);
    EXPECT_EQ(log.Count("Not allowed to access vertices on mesh 'Quad'"), 1);
    mesh->set_normals(sr::Array<S::Vector3>::New(4));
    EXPECT_EQ(log.Count("Not allowed to access normals on mesh 'Quad'"), 1);
    mesh->set_triangles(Ints({0, 1, 2}));
    EXPECT_EQ(mesh->GetTriangles(0)->get_Length(), 0);
    // Both the refused write and the read after it log, hence two.
    EXPECT_EQ(log.Count("Not allowed to access triangles/indices on mesh 'Quad'"), 2);
    mesh->RecalculateBounds();
    EXPECT_EQ(log.Count("RecalculateBounds() on mesh 'Quad'"), 1);
    mesh->MarkDynamic(); // silently nothing
    // That is one entry for vertices, one for normals, two for triangles and one for the bounds;
    // MarkDynamic adds none.
    EXPECT_EQ(log.entries.size(), 5u);
    Native(mesh)->SetIsReadable(true);
    // Making the mesh readable again shows that the six indices were kept all along and that the
    // refused normals were not stored.
    EXPECT_EQ(mesh->GetTriangles(0)->get_Length(), 6);
    EXPECT_EQ(mesh->get_normals()->get_Length(), 0);
}

TEST_F(MeshScriptTest, TheFilterHandsOutItsOwnMesh)
{
    S::Mesh* shared = MakeQuad();
    GameObject& go = CreateGameObject("Filtered");
    // By type: tests elsewhere in this binary lend the class name to a stand-in.
    auto* filter = static_cast<MeshFilter*>(AddComponent(go, MeshFilter::GetTypeStatic(), nullptr, nullptr));
    ASSERT_NE(filter, nullptr);
    auto* scripted = static_cast<S::MeshFilter*>(ScriptingWrapperFor(filter));
    scripted->set_sharedMesh(shared);
    EXPECT_EQ(filter->GetSharedMesh().GetInstanceID(), Native(shared)->GetInstanceID());
    // The first read of mesh gives the filter a copy of its own, so changes to it don't reach the
    // shared mesh. Later reads return that same copy. Code that only wants to look should read the
    // shared mesh and avoid the copy.
    S::Mesh* own = scripted->get_mesh();
    ASSERT_TRUE(S::Object::op_Implicit(own));
    EXPECT_NE(Native(own), Native(shared));
    EXPECT_EQ(scripted->get_mesh(), own);
    EXPECT_EQ(own->get_vertices()->get_Length(), 4);
    scripted->set_mesh(shared);
    EXPECT_EQ(filter->GetSharedMesh().GetInstanceID(), Native(shared)->GetInstanceID());
    // Once the filter is given the shared mesh back, it no longer refers to the copy, so the copy
    // is added to the list for TearDown. The shared mesh is already there from MakeQuad.
    m_Scripted.push_back(own);
    DestroyObjectHighLevel(&go);
}
}
