// MeshFilter and MeshRenderer: the filter pushes its mesh to the renderer, the
// renderer follows its mesh's changes and destruction, editable instances are
// copies, a submesh is handed to the recording device as one draw, and a render
// node carries everything its draw needs without the renderer.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/MeshDrawSource.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Transform/Transform.h"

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

TEST_F(MeshRendererTest, RenderNodeCarriesTheRendererAndHoldsTheMeshUntilTheQueueClears)
{
    GameObject& go = Object({"MeshFilter", "MeshRenderer"});
    go.SetLayer(5);
    go.QueryTransform()->SetPosition(Vector3f(3, 0, 0));
    Mesh* mesh = Quad();
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);  // takes a mesh ID
    ASSERT_NE(mesh->GetMeshID(), 0u);
    go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
    renderer->SetMaterialCount(2);  // both slots empty
    renderer->SetStaticBatchInfo(0, 0);
    Mesh* colors = Quad("colors");
    const ColorRGBA32 c[4] = {};
    colors->SetColors32(c, 4);
    renderer->SetAdditionalVertexStreams(colors);

    RenderNodeQueue queue(kMemTempAlloc);
    queue.ResizeNodes(3);
    RenderNodeFillArgs args;
    args.lodFade = 0x2ABCD;
    args.nodeIndex = 1;
    const int32_t refsBefore = mesh->GetSharedData().GetRefCount();
    ASSERT_EQ(renderer->FillRenderNode(queue, args), 1);
    const RenderNode& node = queue.GetNode(1);
    EXPECT_FLOAT_EQ(node.worldMatrix.GetPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(node.worldAABB.m_Center.x, 4.0f);  // the quad's centre (1, 1) moved by 3
    EXPECT_EQ(node.localAABB, mesh->GetBounds());
    EXPECT_EQ(node.layer, 5);
    EXPECT_EQ(node.lodFade, 0xABCD);
    EXPECT_EQ(node.lodFadeMode, 2);
    EXPECT_EQ(node.typeSortKey, mesh->GetMeshID());
    EXPECT_EQ(node.GetMeshKey(), int32_t(mesh->GetMeshID()));
    EXPECT_EQ(node.rendererInstanceID, renderer->GetInstanceID());
    EXPECT_EQ(node.renderer, static_cast<BaseRenderer*>(renderer));
    EXPECT_EQ(node.sortingFingerprint, renderer->GetSortingFingerprint());
    EXPECT_EQ(node.rendererFlags, renderer->GetRendererFlags());
    ASSERT_EQ(node.materialCount, 2);
    EXPECT_EQ(node.materials[0].material, nullptr);
    EXPECT_EQ(node.materials[1].customRenderQueue, -1);
    ASSERT_NE(node.drawCallback, nullptr);
    EXPECT_NE(node.drawBatchCallback, nullptr);
    EXPECT_NE(node.cleanupCallback, nullptr);
    // The node holds the mesh's shared data and both meshes' buffers.
    EXPECT_EQ(mesh->GetSharedData().GetRefCount(), refsBefore + 1);
    const MeshDrawSource* source = static_cast<const MeshDrawSource*>(node.customData);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->buffers.vertexBufferCount, 2);
    EXPECT_EQ(source->buffers.vertexBuffers[0], mesh->GetVertexBuffer(0));

    // The draw needs no renderer: it works after the renderer is gone.
    DestroyObjectImmediate(&go);
    device->ClearLog();
    node.drawCallback(queue, 1, 1u << kShaderChannelVertex, 0);
    EXPECT_EQ(Lines("DrawBuffers").size(), 1u);
    queue.Clear(false);
    EXPECT_EQ(mesh->GetSharedData().GetRefCount(), refsBefore);

    // No mesh, or a node index outside the queue: no node.
    GameObject& bare = Object({"MeshRenderer"});
    queue.ResizeNodes(1);
    args.nodeIndex = 0;
    EXPECT_EQ(bare.QueryComponent<MeshRenderer>()->FillRenderNode(queue, args), -1);
    GameObject& other = Object({"MeshFilter", "MeshRenderer"});
    other.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    args.nodeIndex = 4;
    EXPECT_EQ(other.QueryComponent<MeshRenderer>()->FillRenderNode(queue, args), -1);
    EXPECT_EQ(mesh->GetSharedData().GetRefCount(), refsBefore);
}

TEST_F(MeshRendererTest, RenderNodeDrawAppliesTheRendererOverridesBeforeItsDraw)
{
    GameObject& go = Object({"MeshFilter", "MeshRenderer"});
    Mesh* mesh = Quad();
    go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
    renderer->GetWritablePropertySheet().SetFloat(FastPropertyName("_Cutoff"), 0, 0.5f);
    RenderNodeQueue queue(kMemTempAlloc);
    queue.ResizeNodes(1);
    RenderNodeFillArgs args;
    args.nodeIndex = 0;
    ASSERT_EQ(renderer->FillRenderNode(queue, args), 0);
    const RenderNode& node = queue.GetNode(0);
    ASSERT_EQ(node.GetPropertySheet(0), renderer->GetCustomProperties());
    EXPECT_EQ(node.drawCallback, &MeshRenderNodeDraw);
    EXPECT_EQ(node.cleanupCallback, &MeshRenderNodeRelease);
    device->ClearLog();
    node.drawCallback(queue, 0, 1u << kShaderChannelVertex, 0);
    const std::vector<std::string>& log = device->GetLog();
    size_t sheet = log.size(), draw = log.size();
    for (size_t i = 0; i < log.size(); ++i)
    {
        if (log[i].rfind("SetShaderProperties", 0) == 0 && sheet == log.size())
            sheet = i;
        if (log[i].rfind("DrawBuffers", 0) == 0)
            draw = i;
    }
    ASSERT_LT(sheet, log.size());
    ASSERT_LT(draw, log.size());
    EXPECT_LT(sheet, draw);
    // The node keeps its own reference: the renderer's next write copies the sheet.
    const ShaderPropertySheet* drawn = renderer->GetCustomProperties();
    renderer->GetWritablePropertySheet().SetFloat(FastPropertyName("_Cutoff"), 0, 0.75f);
    EXPECT_NE(renderer->GetCustomProperties(), drawn);
    queue.Clear(false);
}
