// MeshFilter and MeshRenderer: the filter pushes its mesh to the renderer, the
// renderer follows its mesh's changes and destruction, editable instances are
// copies, and a submesh is handed to the recording device as one draw.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

namespace
{
struct MeshRendererTest : texturetest::TextureDeviceTest
{
    Mesh* Quad(const char* name = "quad")
    {
        Mesh* mesh = Make<Mesh>();
        mesh->SetName(name);
        const Vector3f positions[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
        mesh->SetVertices(positions, 4);
        const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
        return mesh;
    }
    GameObject& Object(std::initializer_list<const char*> components)
    {
        std::vector<const char*> names(components);
        GameObject& go = CreateGameObject("Board", names.data(), names.size());
        created.push_back(go.GetInstanceID());
        return go;
    }
};
} // namespace

TEST_F(MeshRendererTest, FilterPushesItsMeshAndRendererFollowsIt)
{
    GameObject& go = Object({"MeshFilter", "MeshRenderer"});
    MeshFilter* filter = go.QueryComponent<MeshFilter>();
    MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
    ASSERT_TRUE(filter && renderer);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_EQ(renderer->GetLocalAABB(), AABB());

    Mesh* mesh = Quad();
    filter->SetSharedMesh(mesh->GetInstanceID());
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    EXPECT_EQ(renderer->GetLocalAABB().m_Extent.x, 1.0f);
    mesh->SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(5, 5, 5)));
    EXPECT_EQ(renderer->GetLocalAABB().m_Extent.x, 5.0f);

    // Another mesh relinks: the old mesh's changes no longer reach the renderer.
    Mesh* other = Quad("other");
    filter->SetSharedMesh(other->GetInstanceID());
    mesh->SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(9, 9, 9)));
    EXPECT_EQ(renderer->GetLocalAABB().m_Extent.x, 1.0f);

    // Destroying the mesh drops it from the renderer.
    Destroy(other->GetInstanceID());
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_EQ(renderer->GetLocalAABB(), AABB());
}

TEST_F(MeshRendererTest, RendererAddedAfterTheFilterGetsTheMesh)
{
    GameObject& go = Object({"MeshFilter"});
    Mesh* mesh = Quad();
    go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    core::string error;
    AddComponentByName(go, "MeshRenderer", &error);
    MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    // Removing the filter clears the renderer's mesh.
    DestroyObjectImmediate(go.QueryComponent<MeshFilter>());
    EXPECT_EQ(renderer->GetSharedMeshID(), 0);
}

TEST_F(MeshRendererTest, EditableMeshIsACopyMadeOnce)
{
    GameObject& go = Object({"MeshFilter", "MeshRenderer"});
    MeshFilter* filter = go.QueryComponent<MeshFilter>();
    Mesh* shared = Quad();
    filter->SetSharedMesh(shared->GetInstanceID());
    go.QueryComponent<MeshRenderer>()->SetStaticBatchInfo(0, 1);
    Mesh* instance = filter->GetInstantiatedMeshFromScript();
    created.push_back(instance->GetInstanceID());
    EXPECT_NE(instance, shared);
    EXPECT_EQ(std::string(instance->GetName()), "quad Instance");
    EXPECT_EQ(instance->GetVertexCount(), 4u);
    EXPECT_EQ(filter->GetInstantiatedMeshFromScript(), instance);
    EXPECT_EQ(go.QueryComponent<MeshRenderer>()->GetStaticBatchInfo().subMeshCount, 1);
    // Editing the instance leaves the shared mesh alone.
    const Vector3f moved[4] = {};
    instance->SetVertices(moved, 4);
    std::vector<Vector3f> positions(4);
    shared->GetVertices(positions.data());
    EXPECT_EQ(positions[1].x, 2.0f);

    // A shared mesh without CPU bytes is not taken over either.
    GameObject& go2 = Object({"MeshFilter"});
    MeshFilter* filter2 = go2.QueryComponent<MeshFilter>();
    shared->UploadMeshData(true);
    filter2->SetSharedMesh(shared->GetInstanceID());
    Mesh* second = filter2->GetInstantiatedMeshFromScript();
    created.push_back(second->GetInstanceID());
    EXPECT_NE(second, shared);
    EXPECT_EQ(shared->GetOwnerID(), 0);
    // Without any mesh, an empty one named after the game object.
    GameObject& go3 = Object({"MeshFilter"});
    Mesh* empty = go3.QueryComponent<MeshFilter>()->GetInstantiatedMeshFromScript();
    created.push_back(empty->GetInstanceID());
    EXPECT_EQ(std::string(empty->GetName()), "Board");
}

TEST_F(MeshRendererTest, SubMeshDrawReachesTheDevice)
{
    GameObject& go = Object({"MeshFilter", "MeshRenderer"});
    Mesh* mesh = Quad();
    go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
    device->ClearLog();
    ASSERT_TRUE(renderer->DrawSubMesh(*device, 0));
    EXPECT_EQ(Lines("CreateBuffer").size(), 2u);
    ASSERT_EQ(Lines("CreateVertexDeclaration").size(), 1u);
    EXPECT_NE(Lines("CreateVertexDeclaration")[0].find("ch0=s0+0 f0 x3"), std::string::npos);
    ASSERT_EQ(Lines("DrawBuffers").size(), 1u);
    EXPECT_FALSE(renderer->DrawSubMesh(*device, 3));
    // Additional streams are bound after the mesh's own.
    Mesh* colors = Quad("colors");
    const ColorRGBA32 c[4] = {};
    colors->SetColors32(c, 4);
    renderer->SetAdditionalVertexStreams(colors);
    device->ClearLog();
    ASSERT_TRUE(renderer->DrawSubMesh(*device, 0));
    const std::vector<std::string> decl = Lines("CreateVertexDeclaration");
    ASSERT_EQ(decl.size(), 1u);
    EXPECT_NE(decl[0].find("ch3=s1+"), std::string::npos) << decl[0];
}
