// MeshFilter and MeshRenderer: the filter pushes its mesh to the renderer, the
// renderer follows its mesh's changes and destruction, editable instances are
// copies, a submesh is handed to the recording device as one draw, and a render
// node carries everything its draw needs without the renderer.
#include <gtest/gtest.h>

#include <functional>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/MeshDrawSource.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Misc/Instantiate.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"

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
    // Empty slots draw with the empty-slot material's data, custom queue -1.
    EXPECT_NE(node.materials[0].material, nullptr);
    EXPECT_EQ(node.materials[0].customRenderQueue, -1);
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

TEST(RenderNodeLODFade, PackedFadeByActiveLevels)
{
    struct Case
    {
        uint8_t renderer, active;
        float fade;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 3, 0.25f, (2u << 16) | 16383u},    // nearer level of a cross-fading pair
        {2, 3, 0.25f, (3u << 16) | 16383u},    // farther level
        {1, 3, 0.0f, (2u << 16) | 65u},        // clamped into the lower half
        {2, 6, 0.75f, (2u << 16) | 49151u},
        {4, 6, 0.5f, (3u << 16) | 32701u},
        {3, 3, 0.25f, 0u},                     // in both levels: no fade
        {1, 1, 0.5f, (1u << 16) | 32767u},     // one active level
        {1, 1, 0.0f, 0u},
        {1, 7, 0.5f, 0u},                      // three levels: none
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ComputeLODFadePacked(c.renderer, c.active, c.fade))
            << int(c.renderer) << "/" << int(c.active) << " " << c.fade;
}

TEST_F(MeshRendererTest, PreparedNodesOfARunOfMeshRenderers)
{
    const RenderNodePrepareCallbacks& callbacks = GetRenderNodePrepareCallbacks(kRendererMesh);
    EXPECT_EQ(&MeshRenderer::PrepareRenderNodesOnMainThread, callbacks.mainThread);
    EXPECT_EQ(&MeshRenderer::PrepareRenderNodesInJob, callbacks.job);

    Mesh* mesh = Quad();
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    Mesh* colors = Quad("colors");
    const ColorRGBA32 c[4] = {};
    colors->SetColors32(c, 4);
    colors->UpdateGpuBuffers();
    mesh->UpdateGpuBuffers();
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 4; ++i)
    {
        GameObject& go = Object({"MeshFilter", "MeshRenderer"});
        if (i != 3)
            go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer* r = go.QueryComponent<MeshRenderer>();
        r->SetAdditionalVertexStreams(colors);
        r->SetMaterialCount(1);  // an empty slot
        renderers.push_back(r);
    }
    renderers[2]->SetStaticBatchInfo(0, 1);
    EXPECT_EQ(int32_t(mesh->GetInstanceID()), renderers[2]->GetStaticBatchRootInstanceID());
    EXPECT_EQ(0, renderers[0]->GetStaticBatchRootInstanceID());
    GameObject& spriteObject = Object({"SpriteRenderer"});
    BaseRenderer* sprite = spriteObject.QueryComponent<Renderer>();
    ASSERT_NE(nullptr, sprite);

    // r0 normal with a LOD fade, r1 leaving the scene, r2 statically batched, r3
    // without a mesh, then another renderer type ends the run.
    RenderNodePrepareEntry entries[6];
    entries[0] = {renderers[0], 1, 3, 0.25f, 0};
    entries[1] = {renderers[1], 0, 0, 0.0f, kRenderNodeEntrySkip};
    entries[2] = {renderers[2], 0, 0, 0.0f, 0};
    entries[3] = {renderers[3], 0, 0, 0.0f, 0};
    entries[4] = {sprite, 0, 0, 0.0f, 0};
    entries[5] = {renderers[0], 0, 0, 0.0f, 0};
    RenderNodeQueue queue(kMemTempAlloc);
    {
        RenderNodePrepareContext context(queue);
        context.entries = entries;
        context.end = 6;
        MeshRenderer::PrepareRenderNodesOnMainThread(context);
        EXPECT_EQ(4u, context.position);
        ASSERT_EQ(2u, context.nextNode);
        EXPECT_TRUE(context.pendingNodes.empty());
        const RenderNode& first = queue.GetNode(0);
        EXPECT_EQ(renderers[0]->GetInstanceID(), first.rendererInstanceID);
        EXPECT_EQ(16383, first.lodFade);
        EXPECT_EQ(2, first.lodFadeMode);
        EXPECT_EQ(1, first.lodMask);
        EXPECT_EQ(3u, first.batchFlag);
        EXPECT_EQ(mesh->GetMeshID(), first.typeSortKey);
        EXPECT_EQ(2, static_cast<const MeshDrawSource*>(first.customData)->buffers.vertexBufferCount);
        // The empty slot holds the empty-slot material's record with queue -1.
        ASSERT_EQ(1, first.materialCount);
        EXPECT_NE(nullptr, first.materials[0].material);
        EXPECT_EQ(-1, first.materials[0].customRenderQueue);
        // Statically batched: no additional streams, node flags without bit 1.
        const RenderNode& batched = queue.GetNode(1);
        EXPECT_EQ(renderers[2]->GetInstanceID(), batched.rendererInstanceID);
        EXPECT_EQ(1u, batched.batchFlag);
        EXPECT_EQ(1, static_cast<const MeshDrawSource*>(batched.customData)->buffers.vertexBufferCount);
    }
    queue.Clear(false);

    // The job pass leaves a renderer whose mesh has data to upload to the main thread.
    const Vector3f moved[4] = {{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}};
    mesh->SetVertices(moved, 4);
    queue.ResizeNodes(2);
    {
        RenderNodePrepareContext context(queue);
        context.entries = entries;
        context.end = 3;
        context.listIndex = 7;
        MeshRenderer::PrepareRenderNodesInJob(context);
        EXPECT_EQ(3u, context.position);
        EXPECT_EQ(0u, context.nextNode);
        ASSERT_EQ(2u, context.pendingNodes.size());
        EXPECT_EQ(7u | (uint64_t(0) << 32), context.pendingNodes[0]);
        EXPECT_EQ(7u | (uint64_t(2) << 32), context.pendingNodes[1]);
    }
    queue.Clear(false);
    Material::ReleaseEmptySlotMaterial();
}

TEST_F(MeshRendererTest, SceneMembershipIsCounted)
{
    GameObject& go = Object({"MeshFilter", "MeshRenderer"});
    MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
    const int32_t before = MeshRenderer::GetSceneRendererCount();
    renderer->AddToScene();
    EXPECT_EQ(before + 1, MeshRenderer::GetSceneRendererCount());
    renderer->RemoveFromScene();
    EXPECT_EQ(before, MeshRenderer::GetSceneRendererCount());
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

namespace
{
// The source game object's IDs to the clone's, as instantiate remaps them.
class ToCloneIDs : public GenerateIDFunctor
{
public:
    ToCloneIDs(GameObject& source, GameObject& clone)
    {
        pairs.push_back({source.GetInstanceID(), clone.GetInstanceID()});
        for (int i = 0; i < source.GetComponentCount(); ++i)
            pairs.push_back({source.GetComponentAtIndex(i).GetInstanceID(), clone.GetComponentAtIndex(i).GetInstanceID()});
    }
    int32_t GenerateInstanceID(int32_t id, uint32_t) override
    {
        for (const auto& p : pairs)
            if (p.first == id)
                return p.second;
        return id;
    }
    std::vector<std::pair<int32_t, int32_t>> pairs;
};

std::vector<uint8_t> CopyBytes(Object& object)
{
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    SequentialBinaryWrite writer(stream, kPerformObjectCopy);
    object.WriteBinary(writer);
    return std::vector<uint8_t>(stream.begin(), stream.end());
}

// What an object copy through the serialised form gives: written, read into a
// fresh object of the class, references remapped.
template<class T>
std::vector<uint8_t> SerializedCloneBytes(T& source, GenerateIDFunctor& remap)
{
    const std::vector<uint8_t> bytes = CopyBytes(source);
    T* copy = Object::Produce<T>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), kCloningObjectRead | kPerformObjectCopy | kSerializeGameRelease);
    copy->ReadBinary(reader);
    InstanceIDRemapTransfer transfer(remap, true, kPerformObjectCopy | kSerializeGameRelease);
    copy->RemapInstanceIDs(transfer);
    std::vector<uint8_t> result = CopyBytes(*copy);
    DestroyObjectImmediate(copy);
    return result;
}
} // namespace

// A clone's transform is found by class, not by place: a root listing another
// component before its transform (as a stored file may) clones into the same
// tree, and its renderer draws with the clone's transform.
TEST_F(MeshRendererTest, InstantiatedRootListingItsTransformSecondKeepsItsTreeAndDrawsWithIt)
{
    for (bool transformFirst : {true, false})
    {
        SCOPED_TRACE(transformFirst ? "transform first" : "transform second");
        GameObject* root = gameobject_test::NewGameObject("Root");
        created.push_back(root->GetInstanceID());
        Transform* transform = Object::Produce<Transform>();
        transform->Reset();
        const TypeRecord* listener = gameobject_test::EnableTableClass<kClassAudioSource>();
        Sedge::Component* other = static_cast<Sedge::Component*>(
            ::Object::Produce(listener, listener, 0, kMemBaseObject, kCreateObjectDefault));
        root->AppendComponent(transformFirst ? transform : other);
        root->AppendComponent(transformFirst ? other : transform);
        ASSERT_NE(AddComponent(*root, MeshRenderer::GetTypeStatic(), nullptr, nullptr), nullptr);
        GameObject& child = Object({"MeshFilter"});
        child.QueryTransform()->SetParent(transform, Transform::kLocalPositionStays);

        ::Object* result = InstantiateObject(*root, Vector3f(4, 5, 6), Quaternionf::identity());
        ASSERT_NE(result, nullptr);
        GameObject& clone = *static_cast<GameObject*>(result);
        created.push_back(clone.GetInstanceID());
        ASSERT_EQ(clone.GetComponentCount(), 3);
        Transform* cloneTransform = clone.QueryTransform();
        ASSERT_NE(cloneTransform, nullptr);
        EXPECT_NE(cloneTransform, transform);
        EXPECT_EQ(clone.GetComponentPtrAtIndex(transformFirst ? 0 : 1), cloneTransform);
        EXPECT_EQ(&cloneTransform->GetGameObject(), &clone);
        ASSERT_EQ(cloneTransform->GetChildrenCount(), 1);
        EXPECT_EQ(cloneTransform->GetChild(0).GetParent(), cloneTransform);
        EXPECT_NE(&cloneTransform->GetChild(0), child.QueryTransform());
        const MeshRenderer* renderer = clone.QueryComponent<MeshRenderer>();
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->GetTransformForRendering(), cloneTransform);
        const Vector3f drawnAt = renderer->GetRenderingMatrix().GetPosition();
        EXPECT_NEAR(drawnAt.x, 4.0f, 1e-5f);
        EXPECT_NEAR(drawnAt.y, 5.0f, 1e-5f);
        EXPECT_NEAR(drawnAt.z, 6.0f, 1e-5f);
    }
}

// A woken clone's filter finds its game object's renderer wherever it is listed
// and hands it the filter's mesh: none, one outside the copy (kept) or a
// reference into the copy (remapped to the clone's object).
TEST_F(MeshRendererTest, InstantiatedFilterHandsItsMeshToItsGameObjectsRendererWhereverItIsListed)
{
    Mesh* mesh = Quad();
    enum Held { kNone, kOutside, kInside };
    struct Case { std::initializer_list<const char*> components; Held held; };
    const Case cases[] = {
        {{"MeshFilter", "MeshRenderer"}, kOutside}, {{"MeshRenderer", "MeshFilter"}, kOutside},
        {{"MeshFilter", "MeshRenderer"}, kNone}, {{"MeshRenderer", "MeshFilter"}, kNone},
        {{"MeshFilter", "MeshRenderer"}, kInside},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(*c.components.begin()) + " holding " + std::to_string(int(c.held)));
        GameObject& go = Object(c.components);
        ASSERT_EQ(go.GetComponentCount(), 3);
        const int32_t held[] = {0, mesh->GetInstanceID(), go.QueryTransform()->GetInstanceID()};
        go.QueryComponent<MeshFilter>()->SetSharedMesh(held[c.held]);
        ::Object* result = InstantiateObject(go, Vector3f(0, 0, 0), Quaternionf::identity());
        ASSERT_NE(result, nullptr);
        GameObject& clone = *static_cast<GameObject*>(result);
        created.push_back(clone.GetInstanceID());
        const int32_t expected = c.held == kInside ? clone.QueryTransform()->GetInstanceID() : held[c.held];
        EXPECT_EQ(clone.QueryComponent<MeshFilter>()->GetSharedMesh().GetInstanceID(), expected);
        const MeshRenderer* renderer = clone.QueryComponent<MeshRenderer>();
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->GetSharedMeshID(), expected);
        EXPECT_EQ(renderer->GetCachedMesh(), c.held == kOutside ? mesh : nullptr);
    }
}

// A renderer's first two material slots live inside it, more in a block of its
// own: a clone of each count holds the slots in order, and both sides destroy.
TEST_F(MeshRendererTest, InstantiatedRendererHoldsEachOfItsMaterialSlotsInOrder)
{
    Mesh* outside = Quad();
    for (int count : {0, 1, 2, 3, 5})
    {
        SCOPED_TRACE(count);
        GameObject& go = Object({"MeshFilter", "MeshRenderer"});
        MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(count);
        for (int i = 0; i < count; ++i) // odd slots point into the copy, even ones out of it
            renderer->SetMaterial(i % 2 ? go.QueryTransform()->GetInstanceID() : outside->GetInstanceID(), i);
        ::Object* result = InstantiateObject(go, Vector3f(0, 0, 0), Quaternionf::identity());
        ASSERT_NE(result, nullptr);
        GameObject& clone = *static_cast<GameObject*>(result);
        MeshRenderer* cloneRenderer = clone.QueryComponent<MeshRenderer>();
        ASSERT_NE(cloneRenderer, nullptr);
        ASSERT_EQ(cloneRenderer->GetMaterialCount(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(cloneRenderer->GetMaterialInstanceID(i),
                i % 2 ? clone.QueryTransform()->GetInstanceID() : outside->GetInstanceID()) << i;
        cloneRenderer->SetMaterialCount(count + 1); // grows out of the clone's own slots
        EXPECT_EQ(cloneRenderer->GetMaterialInstanceID(count), 0);
        EXPECT_EQ(renderer->GetMaterialCount(), count);
        DestroyObjectHighLevel(&clone);
    }
}

// Instantiate copies mesh filters and renderers field by field: the clone must
// hold exactly what writing and reading the source would give it, references
// into the copied object remapped and others kept.
TEST_F(MeshRendererTest, ClonedRendererAndFilterHoldWhatTheirSerialisedCopyWould)
{
    GameObject& go = Object({"MeshFilter", "MeshRenderer"});
    Mesh* mesh = Quad();
    Mesh* streams = Quad("streams");
    go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
    renderer->SetAdditionalVertexStreams(streams);
    renderer->SetRendererFlags(renderer->GetRendererFlags() ^ (kRendererCastShadowsMask | kRendererReceiveShadowsBit |
        kRendererDynamicOccludeeBit | kRendererMotionVectorsMask | kRendererLightProbeUsageMask |
        kRendererReflectionProbeUsageMask));
    renderer->SetLightmapIndices(0x00070003u);
    renderer->SetLightmapST(Vector4f(0.5f, 0.25f, 0.125f, 2.0f));
    renderer->SetMaterialCount(3);
    renderer->SetMaterial(mesh->GetInstanceID(), 0);               // outside the copy: kept
    renderer->SetMaterial(go.QueryTransform()->GetInstanceID(), 2); // inside: remapped
    renderer->SetStaticBatchInfo(1, 2);
    renderer->SetStaticBatchRoot(go.QueryTransform());
    renderer->SetProbeAnchor(go.QueryTransform());
    renderer->SetSortingOrder(-5);
    renderer->SetEnabled(false);

    ::Object* result = CloneObject(go);
    ASSERT_NE(result, nullptr);
    GameObject& clone = *static_cast<GameObject*>(result);
    created.push_back(clone.GetInstanceID());
    ASSERT_EQ(clone.GetComponentCount(), go.GetComponentCount());
    ToCloneIDs remap(go, clone);

    MeshRenderer* cloneRenderer = clone.QueryComponent<MeshRenderer>();
    ASSERT_NE(cloneRenderer, nullptr);
    EXPECT_EQ(CopyBytes(*cloneRenderer), SerializedCloneBytes(*renderer, remap));
    EXPECT_EQ(cloneRenderer->GetMaterialInstanceID(2), clone.QueryTransform()->GetInstanceID());
    EXPECT_EQ(cloneRenderer->GetMaterialInstanceID(0), mesh->GetInstanceID());
    EXPECT_FALSE(cloneRenderer->GetEnabled());
    EXPECT_EQ(cloneRenderer->GetCachedMesh(), mesh);

    MeshFilter* cloneFilter = clone.QueryComponent<MeshFilter>();
    ASSERT_NE(cloneFilter, nullptr);
    EXPECT_EQ(CopyBytes(*cloneFilter), SerializedCloneBytes(*go.QueryComponent<MeshFilter>(), remap));
}

namespace
{
// A table-class component whose awake runs the test's hook: a component whose
// awake could look at the renderer scene.
class SceneLookingComponent : public gameobject_test::TableComponent
{
public:
    using TableComponent::TableComponent;
    static inline std::function<void()> s_OnAwake;
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        TableComponent::AwakeFromLoad(mode);
        if (s_OnAwake)
            s_OnAwake();
    }
};

// Makes the audio source's table class a SceneLookingComponent while it lives.
struct SceneLookingClass
{
    SceneLookingClass() : record(const_cast<TypeRecord*>(FindTypeRecordByClassID(kClassAudioSource))), factory(record->factory)
    {
        record->factory = [](MemLabelId label, ObjectCreationMode) -> ::Object* {
            return SEDGE_NEW(SceneLookingComponent, label)(label, FindTypeRecordByClassID(kClassAudioSource));
        };
    }
    ~SceneLookingClass()
    {
        record->factory = factory;
        SceneLookingComponent::s_OnAwake = nullptr;
    }
    Sedge::Component* Make() const
    {
        return static_cast<Sedge::Component*>(::Object::Produce(record, record, 0, kMemBaseObject, kCreateObjectDefault));
    }
    TypeRecord* record;
    ObjectFactoryFunction factory;
};

// A clone's renderer as the scene and the transform-change dispatch hold it,
// before and after the frame's renderer update.
struct JoinedRenderer
{
    bool inScene;
    int32_t rank; // among the clone's renderers in the scene, by handle
    int32_t layer;
    uint32_t flags;
    uint8_t occludee, lodMask;
    uint64_t interested, changed;
    float boundsCenter[3], boundsExtent[3];
    bool operator==(const JoinedRenderer&) const = default;
};

std::vector<JoinedRenderer> JoinedRenderers(GameObject& clone)
{
    std::vector<MeshRenderer*> renderers;
    std::function<void(Transform&)> walk = [&](Transform& t) {
        if (MeshRenderer* r = t.GetGameObject().QueryComponent<MeshRenderer>())
            renderers.push_back(r);
        for (int i = 0; i < t.GetChildrenCount(); ++i)
            walk(t.GetChild(i));
    };
    walk(*clone.QueryTransform());
    RendererScene& scene = GetRendererScene();
    std::vector<JoinedRenderer> out;
    for (MeshRenderer* r : renderers)
    {
        JoinedRenderer j{};
        j.inScene = r->IsInScene();
        if (j.inScene)
        {
            for (MeshRenderer* other : renderers)
                j.rank += other->IsInScene() && other->GetSceneHandle() < r->GetSceneHandle() ? 1 : 0;
            const SceneNode& node = scene.GetNode(r->GetSceneHandle());
            EXPECT_EQ(node.renderer, static_cast<BaseRenderer*>(r));
            j.layer = node.layer;
            j.flags = node.flags;
            j.occludee = node.dynamicOccludee;
            j.lodMask = node.lodMask;
        }
        const TransformAccess a = r->GetTransformForRendering()->GetTransformAccess();
        j.interested = a.hierarchy->systemInterested[a.index];
        j.changed = a.hierarchy->systemChanged[a.index];
        out.push_back(j);
    }
    UpdateRendererSceneFrame();
    for (size_t i = 0; i < renderers.size(); ++i)
        if (renderers[i]->IsInScene())
        {
            const AABB& bounds = scene.GetBounds(renderers[i]->GetSceneHandle());
            for (int k = 0; k < 3; ++k)
            {
                out[i].boundsCenter[k] = bounds.GetCenter()[k];
                out[i].boundsExtent[k] = bounds.GetExtent()[k];
            }
        }
    return out;
}
} // namespace

// The renderers of a tree of only game objects, transforms, filters and
// renderers join the scene together once all of the tree is awake; a tree with
// any other component joins them one by one in their awakes. Both leave the
// scene entries, their order, the transform interest and change bits and the
// bounds of the next renderer update alike (trees of one and of more renderers
// than join together at once; some switched off or on inactive game objects;
// sources under an inactive parent, whose renderers are not in the scene and
// whose hierarchy copy brings no interest along).
TEST_F(MeshRendererTest, InstantiatedRenderersJoinTheSceneAsTheyWouldOneByOne)
{
    Mesh* mesh = Quad();
    SceneLookingClass looking;
    GameObject& inactive = Object({});
    inactive.SetActive(false);
    const struct { int count; bool underInactive; } cases[] = {{1, false}, {5, false}, {40, false}, {5, true}, {40, true}};
    for (const auto& c : cases)
    {
        const int count = c.count;
        SCOPED_TRACE(std::to_string(count) + (c.underInactive ? " under an inactive parent" : ""));
        std::vector<GameObject*> gos;
        for (int i = 0; i < count; ++i)
        {
            GameObject& go = Object({"MeshFilter", "MeshRenderer"});
            go.SetLayer(i % 4);
            go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
            MeshRenderer* r = go.QueryComponent<MeshRenderer>();
            r->SetCastShadows(i % 3);
            if (i % 7 == 3)
                r->SetEnabled(false);
            go.QueryTransform()->SetLocalPosition(Vector3f(float(i), float(i % 3), 0));
            if (i > 0)
                go.QueryTransform()->SetParent(gos[i < 4 ? 0 : 1 + i % 3]->QueryTransform(), Transform::kLocalPositionStays);
            if (i % 5 == 4)
                go.SetActive(false);
            gos.push_back(&go);
        }
        if (c.underInactive)
            gos[0]->QueryTransform()->SetParent(inactive.QueryTransform(), Transform::kLocalPositionStays);
        std::vector<JoinedRenderer> states[2];
        int32_t joined[2] = {};
        for (int oneByOne : {0, 1})
        {
            if (oneByOne)
                gos[0]->AppendComponent(looking.Make());
            const int32_t before = MeshRenderer::GetSceneRendererCount();
            ::Object* result = InstantiateObject(*gos[0], Vector3f(1, 2, 3), Quaternionf::identity());
            ASSERT_NE(result, nullptr);
            created.push_back(result->GetInstanceID());
            joined[oneByOne] = MeshRenderer::GetSceneRendererCount() - before;
            states[oneByOne] = JoinedRenderers(*static_cast<GameObject*>(result));
        }
        int expected = 0;
        for (const JoinedRenderer& j : states[1])
            expected += j.inScene ? 1 : 0;
        EXPECT_GT(expected, 0);
        EXPECT_EQ(joined[0], expected);
        EXPECT_EQ(joined[1], expected);
        ASSERT_EQ(states[0].size(), size_t(count));
        for (int i = 0; i < count; ++i)
        {
            EXPECT_TRUE(states[0][size_t(i)] == states[1][size_t(i)]) << "renderer " << i;
            EXPECT_NE(states[0][size_t(i)].interested, 0u) << "renderer " << i;
        }
    }
}

// A component of another class in the tree wakes after the renderers listed
// before it (same kind, later in the tree's order) and finds them in the scene:
// their joins are not put off past it.
TEST_F(MeshRendererTest, AnInstantiatedComponentWokenAfterItsTreesRenderersFindsThemInTheScene)
{
    SceneLookingClass looking;
    // Made first, it is the tree's last object of its kind to wake.
    Sedge::Component* watcher = looking.Make();
    GameObject& root = Object({"MeshFilter", "MeshRenderer"});
    root.AppendComponent(watcher);
    for (int i = 0; i < 3; ++i)
        Object({"MeshFilter", "MeshRenderer"}).QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays);
    const int32_t before = MeshRenderer::GetSceneRendererCount();
    std::vector<int32_t> seen;
    SceneLookingComponent::s_OnAwake = [&] { seen.push_back(MeshRenderer::GetSceneRendererCount() - before); };
    ::Object* result = InstantiateObject(root, Vector3f(0, 0, 0), Quaternionf::identity());
    ASSERT_NE(result, nullptr);
    created.push_back(result->GetInstanceID());
    EXPECT_EQ(seen, std::vector<int32_t>{4});
}
