// Canvases, canvas renderers and the canvas manager on the recording device:
// property rules, the manager's order, renderer bookkeeping, a frame drawn
// through the element list and the batch jobs, and damaged stored forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Modules/UI/Tests/UITestSupport.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/VertexChannelLayout.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

using namespace UI;

namespace
{
// Builds small canvas hierarchies for the tests and keeps what they create, so that TearDown can
// destroy it. A test calls Make for an object, AddCanvas or AddRenderer for its component and Quad
// for a mesh, then drives the canvas manager. A test that destroys one of its objects itself has
// to take the pointer out of made, or TearDown would destroy it a second time.
struct UICanvas : uitest::UIDeviceTest
{
    // Held in the order of creation. Tests that call CreateGameObject themselves push the result
    // here too, so that it is destroyed with the others.
    std::vector<GameObject*> made;
    std::vector<Mesh*> meshes;

    void TearDown() override
    {
        // Newest first: Make takes a parent that already exists, so walking backwards reaches a
        // child before the parent it was made under.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroyObjectImmediate(*it);
        // The renderers that were given these meshes sit on the objects destroyed just above, so
        // by now those users are gone.
        for (Mesh* m : meshes)
            DestroyObjectImmediate(m);
        // The base fixture is torn down last, because the objects and meshes were made on top of
        // what it set up.
        UIDeviceTest::TearDown();
    }
    GameObject& Make(const char* name, GameObject* parent = nullptr)
    {
        // Only a plain Transform is asked for. Tests that size a canvas need a RectTransform, so
        // they create their object directly.
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject(name, components, 1);
        made.push_back(&go);
        // The local position is kept, not the world one, so a new child stands at its parent's
        // origin until a test moves it.
        if (parent)
            go.QueryTransform()->SetParent(parent->QueryTransform(), Transform::kLocalPositionStays);
        return go;
    }
    // A new canvas starts in world space, so the default argument turns it into an overlay. Tests
    // that want a world canvas pass kWorldSpace.
    Canvas* AddCanvas(GameObject& go, int32_t mode = kScreenSpaceOverlay, int16_t order = 0)
    {
        Canvas* c = static_cast<Canvas*>(AddComponent(go, Canvas::GetTypeStatic(), nullptr, nullptr));
        // The mode is written to the field without a setter, after the component was added. The
        // manager cannot know of the change, so it is asked to sort once mode and order are both
        // in place.
        c->m_RenderMode = mode;
        c->SetSortingOrder(order);
        if (GetCanvasManager())
            GetCanvasManager()->SortCanvases();
        return c;
    }
    CanvasRenderer* AddRenderer(GameObject& go)
    {
        // The cast is right because the type asked of AddComponent is the type cast to; the two
        // have to be changed together.
        return static_cast<CanvasRenderer*>(AddComponent(go, CanvasRenderer::GetTypeStatic(), nullptr, nullptr));
    }
    // A quad of size 10 covers x and y from 0 to 10. The tests on overlap, gaps and bounds count
    // on those numbers.
    Mesh* Quad(float size = 10)
    {
        Mesh* m = uitest::MakeQuadMeshObject(size);
        meshes.push_back(m);
        // One white colour for each of the quad's four vertices; the count passed to SetColors32
        // has to match this array.
        const ColorRGBA32 c[4] = {ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255),
            ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255)};
        m->SetColors32(c, 4);
        return m;
    }
};
}  // namespace

// Checks which values a nested canvas passes up to its root, which it reads from it, and what the
// setters do with 0 and NaN.
TEST_F(UICanvas, PropertyRulesOfRootAndNestedCanvases)
{
    GameObject& root = Make("root");
    GameObject& nested = Make("nested", &root);
    Canvas* r = AddCanvas(root);
    Canvas* n = AddCanvas(nested);
    // An assertion rather than an expectation: the checks below read the root through the nested
    // canvas and mean nothing without this link.
    ASSERT_EQ(n->GetParentCanvas(), r);

    // Produced without a GameObject, so the defaults can be read before anything has written to
    // them; AddCanvas would already have replaced the render mode and the order.
    Canvas* fresh = Object::Produce<Canvas>();
    EXPECT_EQ(fresh->m_RenderMode, kWorldSpace);
    EXPECT_EQ(fresh->m_PlaneDistance, 100.0f);
    EXPECT_EQ(fresh->GetScaleFactor(), 1.0f);
    EXPECT_EQ(fresh->GetReferencePixelsPerUnit(), 100.0f);
    EXPECT_TRUE(fresh->m_ReceivesEvents);
    DestroyObjectImmediate(fresh);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows run in order on the same two canvases and the state carries over. Scale 0 leaves
    // 0.0001, the NaN row expects that value to remain, and the two pixels-per-unit rows still
    // expect it as the scale. Moving a row changes what the later ones must expect.
    struct Case
    {
        const char* name;
        // A plain function pointer, which only a lambda without captures converts to. That is why
        // the rows spell out the NaN inside the lambda.
        void (*set)(Canvas* nested);
        float scale, pixelsPerUnit;
    } const cases[] = {
        {"nested scale sets the root's", [](Canvas* c) { c->SetScaleFactor(2); }, 2, 100},
        {"scale 0 stores 0.0001", [](Canvas* c) { c->SetScaleFactor(0); }, 0.0001f, 100},
        {"NaN scale is ignored", [](Canvas* c) { c->SetScaleFactor(std::numeric_limits<float>::quiet_NaN()); }, 0.0001f, 100},
        {"pixels per unit 0 stores 0.0001", [](Canvas* c) { c->SetReferencePixelsPerUnit(0); }, 0.0001f, 0.0001f},
        {"NaN pixels per unit is ignored", [](Canvas* c) { c->SetReferencePixelsPerUnit(std::numeric_limits<float>::quiet_NaN()); }, 0.0001f, 0.0001f},
    };
    (void)nan;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The setter is called on the nested canvas, while the checks read the root's fields, so a
        // value kept only in the nested canvas would fail.
        c.set(n);
        EXPECT_EQ(r->m_ScaleFactor, c.scale);
        EXPECT_EQ(n->GetScaleFactor(), c.scale);
        EXPECT_EQ(r->m_ReferencePixelsPerUnit, c.pixelsPerUnit);
    }
    // Written past the setter, as a loaded value would be. The consistency check has a higher
    // floor than the setter: 0.0005 is raised to 0.001, while SetScaleFactor goes down to 0.0001.
    r->m_ScaleFactor = 0.0005f;
    r->CheckConsistency();
    EXPECT_EQ(r->m_ScaleFactor, 0.001f);

    r->SetOverrideSorting(true);
    EXPECT_FALSE(r->GetOverrideSorting()) << "a root canvas never overrides sorting";
    // The orders differ, 7 and 3, so the value read back tells whose order it is: the nested field
    // stays 0 and its getter answers 7.
    r->SetSortingOrder(7);
    n->SetSortingOrder(3);
    EXPECT_EQ(n->m_SortingOrder, 0) << "a nested canvas without override keeps its order";
    EXPECT_EQ(n->GetSortingOrder(), 7) << "and reads its parent's";

    r->m_RenderMode = kScreenSpaceCamera;  // no camera: behaves as an overlay
    EXPECT_EQ(n->GetRenderMode(), kScreenSpaceOverlay);
}

TEST_F(UICanvas, ManagerKeepsOverlaysInSortingOrder)
{
    GameObject& a = Make("a");
    GameObject& b = Make("b");
    GameObject& w = Make("world");
    // The canvases are added as world, 5, 3, the exact reverse of the expected order, so a list
    // left in the order of creation would fail.
    Canvas* world = AddCanvas(w, kWorldSpace);
    Canvas* five = AddCanvas(a, kScreenSpaceOverlay, 5);
    Canvas* three = AddCanvas(b, kScreenSpaceOverlay, 3);
    CanvasManager* m = GetCanvasManager();
    ASSERT_NE(m, nullptr);
    EXPECT_LT(m->IndexOf(three), m->IndexOf(five));
    EXPECT_LT(m->IndexOf(five), m->IndexOf(world)) << "overlays sort before world canvases";
    // The render order is the canvas's index in the manager's sorted list, not its sorting order:
    // here the canvas with order 3 is compared with its place, not with 3.
    EXPECT_EQ(three->GetRenderOrder(), m->IndexOf(three));
    Canvas* loose = Object::Produce<Canvas>();
    // For a canvas it does not hold, IndexOf answers with the size of the list. Later tests rely
    // on this: an index below the size means listed, an index equal to it means not listed.
    EXPECT_EQ(m->IndexOf(loose), int32_t(m->GetCanvases().size()));
    DestroyObjectImmediate(loose);
}

// Follows one renderer through attaching, culling, popping and clearing, and checks the totals it
// adds to its element list after each SyncToInstructions.
TEST_F(UICanvas, RendererContributionsMaterialsAndClearing)
{
    GameObject& root = Make("root");
    GameObject& child = Make("child", &root);
    AddCanvas(root);
    CanvasRenderer* r = AddRenderer(child);
    EXPECT_EQ(r->GetAbsoluteDepth(), -1) << "never attached";
    r->SetMesh(Quad());
    r->SetMaterialCount(1);
    r->SetMaterial(materials[0], 0);
    // Growing from one material to three keeps the one in slot 0 and leaves the new slots null.
    // Reading index 3, just past the end, gives null too, whereas setting past the end logs an
    // error and is checked below.
    r->SetMaterialCount(3);
    EXPECT_EQ(r->GetMaterial(0), materials[0]);
    EXPECT_EQ(r->GetMaterial(1), nullptr);
    EXPECT_EQ(r->GetMaterial(2), nullptr);
    EXPECT_EQ(r->GetMaterial(3), nullptr);
    // Emptied first, so that the message looked for can only come from the next call.
    console.Clear();
    r->SetMaterial(materials[1], 5);
    EXPECT_TRUE(console.Contains("Failed setting material. Index is out of bounds."));

    // A list of the test's own, so its totals hold this renderer's share and nothing else: one
    // quad, which is 4 vertices and 6 indices.
    CanvasElementList list;
    r->AttachToList(list, r->GetCanvas(), false);
    r->SyncToInstructions();
    EXPECT_EQ(list.vertexTotal, 4u);
    EXPECT_EQ(list.indexTotal, 6u);
    // The pop instruction is set while the renderer is about to be culled, and culling wins: the
    // total is 0. Once it is shown again the quad counts twice, 2 * 4 = 8 vertices and 2 * 6 = 12
    // indices.
    r->SetHasPopInstruction(true);
    r->SetCull(true);
    r->SyncToInstructions();
    EXPECT_EQ(list.vertexTotal, 0u) << "a culled renderer counts nothing";
    r->SetCull(false);
    r->SyncToInstructions();
    EXPECT_EQ(list.vertexTotal, 8u) << "a pop instruction doubles the totals";
    EXPECT_EQ(list.indexTotal, 12u);

    // A pop material and a clip rectangle are set before clearing, so that Clear has both kinds of
    // state to deal with: the contributions go, the clipping stays. The 4 read back below is the
    // last value given to Rectf.
    r->SetPopMaterialCount(1);
    r->SetPopMaterial(materials[2], 0);
    r->EnableRectClipping(Rectf(1, 2, 3, 4));
    r->Clear();
    r->SyncToInstructions();
    EXPECT_EQ(r->GetMaterialCount(), 0);
    EXPECT_EQ(list.vertexTotal, 0u);
    const UIElementRenderData& e = list.elements[0];
    EXPECT_EQ(e.rectClipping, 1) << "clearing keeps the clip rectangle";
    EXPECT_EQ(e.clipRect.w, 4.0f);
    // The list is a local and the renderer lives until TearDown. Without unlinking, the renderer's
    // slot would go on pointing at a list that no longer exists.
    RemoveCanvasElement(r->GetMainSlot(), list);
}

TEST_F(UICanvas, OverlayFrameDrawsOneCallPerTextureAndNothingAtAlphaZero)
{
    GameObject& root = Make("root");
    Canvas* canvas = AddCanvas(root);
    std::vector<CanvasRenderer*> renderers;
    for (int i = 0; i < 3; ++i)
    {
        GameObject& child = Make("image", &root);
        // The quads are 10 wide and stand at 0, 20 and 40, which leaves gaps of 10. As none covers
        // another, their order does not matter and one draw can hold them all.
        child.QueryTransform()->SetLocalPosition(Vector3f(20.0f * i, 0, 0));
        CanvasRenderer* r = AddRenderer(child);
        r->SetMesh(Quad());
        r->SetMaterialCount(1);
        r->SetMaterial(materials[0], 0);
        renderers.push_back(r);
    }
    CanvasManager* m = GetCanvasManager();
    m->UpdateBatches();
    // UpdateBatches leaves the work to jobs. The batches and the geometry flag may be read only
    // after this wait.
    WaitForBatchJobs(canvas->GetBatchData());
    CanvasBatchData& data = canvas->GetBatchData();
    ASSERT_EQ(data.batches.size(), 1u);
    EXPECT_EQ(data.usedSubBatchCount, 1) << "same material and texture, apart: one draw call";
    EXPECT_TRUE(data.geometryWritten);
    // Depths count from 0 in the order the renderers are met, so the third image has depth 2.
    EXPECT_EQ(renderers[2]->GetAbsoluteDepth(), 2);

    CanvasGroup* group = static_cast<CanvasGroup*>(AddComponent(root, CanvasGroup::GetTypeStatic(), nullptr, nullptr));
    // A group on the root canvas reaches all three images. The second update has to empty the
    // batches that the first one filled, and data still refers to the same batch data.
    group->SetAlpha(0);
    m->UpdateBatches();
    WaitForBatchJobs(data);
    EXPECT_TRUE(data.batches.empty()) << "a canvas whose groups multiply to 0 is not batched";
    EXPECT_EQ(canvas->GetElementList().elements.size(), 3u) << "its renderers keep their records";
}

namespace
{
// The stored form before additional shader channels were widened (version 2).
struct CanvasVersion2
{
    PPtr<Object> m_GameObject;
    uint8_t m_Enabled = 1;
    int32_t m_RenderMode = 0;
    PPtr<Object> m_Camera;
    // This 50 and the sorting order 4 below differ from a new canvas's 100 and from the order 9
    // the test stores, so reading them back proves they came from the old data.
    float m_PlaneDistance = 50;
    bool m_PixelPerfect = true, m_ReceivesEvents = true, m_OverrideSorting = false, m_OverridePixelPerfect = false;
    float m_SortingBucketNormalizedSize = 0;
    int32_t m_AdditionalShaderChannelsFlag = 3;
    int32_t m_SortingLayerID = 0;
    int16_t m_SortingOrder = 4;
    int8_t m_TargetDisplay = 0;
    // The order of these calls is the stored layout of version 2. It has to stay as it is even
    // when Canvas changes, since it stands for data already written.
    template<class T>
    void Transfer(T& transfer)
    {
        // Not every transfer type has DeclareVersion. The requires test drops the call at compile
        // time for those that lack it, so one template serves them all.
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        transfer.Transfer(m_GameObject, "m_GameObject");
        transfer.Transfer(m_Enabled, "m_Enabled");
        // Pads after the single byte, so that the four-byte render mode starts on an aligned
        // offset.
        transfer.Align();
        transfer.Transfer(m_RenderMode, "m_RenderMode");
        transfer.Transfer(m_Camera, "m_Camera");
        transfer.Transfer(m_PlaneDistance, "m_PlaneDistance");
        transfer.Transfer(m_PixelPerfect, "m_PixelPerfect");
        transfer.Transfer(m_ReceivesEvents, "m_ReceivesEvents");
        transfer.Transfer(m_OverrideSorting, "m_OverrideSorting");
        transfer.Transfer(m_OverridePixelPerfect, "m_OverridePixelPerfect");
        transfer.Transfer(m_SortingBucketNormalizedSize, "m_SortingBucketNormalizedSize");
        transfer.Transfer(m_AdditionalShaderChannelsFlag, "m_AdditionalShaderChannelsFlag");
        transfer.Align();
        transfer.Transfer(m_SortingLayerID, "m_SortingLayerID");
        transfer.Transfer(m_SortingOrder, "m_SortingOrder");
        transfer.Transfer(m_TargetDisplay, "m_TargetDisplay");
    }
};

// Writes an object, reads it back into a new one and compares the stored sizes, then feeds 200
// damaged copies of the same bytes to new objects. The equality covers the size only, not the
// single values. The type needs Produce, BuildTypeTree and CheckConsistency.
template<class T>
void RoundTripAndDamage(T& original, uint32_t seed)
{
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(original);
    T* copy = Object::Produce<T>();
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    EXPECT_EQ(texturetest::WriteStored(*copy).size(), bytes.size());
    DestroyObjectImmediate(copy);
    TypeTree tree;
    {
        // The tree describes the layout of the undamaged original, and the damaged rounds are read
        // with it.
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        original.BuildTypeTree(builder);
    }
    const std::vector<uint8_t> valid(bytes.begin(), bytes.end());
    for (uint32_t round = 0; round < 200; ++round)
    {
        // Each round has its own seed, so a failure can be repeated. The callers start at 700, 900
        // and 1100; with 200 rounds each they use 700 to 899, 900 to 1099 and 1100 to 1299, and no
        // seed is used twice.
        const std::vector<uint8_t> damaged = storage_tests::Damage(valid, seed + round);
        T* d = Object::Produce<T>();
        storedlayouttest::ReadStoredByRound(round, *d, damaged.data(), damaged.size(), tree);
        // Nothing is expected of the values that come out. The round passes if reading, checking
        // and destroying the object all get through.
        d->CheckConsistency();
        DestroyObjectImmediate(d);
    }
}
}  // namespace

TEST_F(UICanvas, StoredFormsRoundTripSurviveDamageAndUpgrade)
{
    Canvas* canvas = Object::Produce<Canvas>();
    canvas->m_RenderMode = kScreenSpaceOverlay;
    canvas->m_SortingOrder = 9;
    canvas->m_AdditionalShaderChannelsFlag = 8;
    RoundTripAndDamage(*canvas, 700);
    CanvasVersion2 old;
    // The canvas still holds order 9 and channel flag 8 from the round trip above, so the values
    // checked next can only come from the version 2 record.
    storedlayouttest::ReadOldLayout(old, "Canvas", *canvas);
    // The old record stores 3. The expected 25 is 16 + 8 + 1, three bits, one for each channel the
    // message names, so the flags are translated and not copied.
    EXPECT_EQ(canvas->m_AdditionalShaderChannelsFlag, 25) << "version 2 data reads as uv1, normal and tangent";
    EXPECT_EQ(canvas->m_SortingOrder, 4);
    EXPECT_EQ(canvas->m_PlaneDistance, 50.0f);
    DestroyObjectImmediate(canvas);

    CanvasGroup* group = Object::Produce<CanvasGroup>();
    group->m_Alpha = 0.5f;
    group->m_IgnoreParentGroups = true;
    RoundTripAndDamage(*group, 900);
    DestroyObjectImmediate(group);

    CanvasRenderer* renderer = Object::Produce<CanvasRenderer>();
    renderer->m_CullTransparentMesh = true;
    RoundTripAndDamage(*renderer, 1100);
    DestroyObjectImmediate(renderer);
}

#include "Runtime/Graphics/Tests/DrawTestSupport.h"

TEST_F(UICanvas, OverlaysDrawOneCallPerMaterialRunAndLeaveMaterialKeywordsAsTheyWere)
{
    // The length is one less than the array's size, which leaves out the zero that ends the
    // program text.
    Shader* shader = drawtest::LoadShader("UI/Test", drawtest::kVertexColorProgram, sizeof(drawtest::kVertexColorProgram) - 1);
    Material* a = Material::CreateMaterial(shader, 0);
    Material* b = Material::CreateMaterial(shader, 0);
    GameObject& root = Make("root");
    AddCanvas(root);
    GameObject& world = Make("world");
    AddCanvas(world, kWorldSpace);
    // The first material comes back after the second. Joining the two a elements in one draw would
    // put one of them on the wrong side of b, so the batcher has to keep three runs.
    Material* order[3] = {a, b, a};
    for (int i = 0; i < 3; ++i)
    {
        GameObject& child = Make("image", &root);
        // Overlapping: b's element sits between the two a elements, so three runs.
        child.QueryTransform()->SetLocalPosition(Vector3f(5.0f * i, 0, 0));
        CanvasRenderer* r = AddRenderer(child);
        r->SetMesh(Quad());
        r->SetMaterialCount(1);
        r->SetMaterial(order[i], 0);
        // Only the element with material b is clipped, so the clip keyword has to be switched on
        // for its draw alone and then put back, which the check on b below looks at.
        if (i == 1)
            r->EnableRectClipping(Rectf(0, 0, 100, 100));
    }
    CanvasManager* m = GetCanvasManager();
    m->UpdateBatches();
    // Emptied after batching, so the counts below hold only what RenderOverlays sends. Nothing
    // waits for the batch jobs here: the draw call itself has to see to it that they are done.
    device->ClearLog();
    m->RenderOverlays(0);
    EXPECT_EQ(Lines("Clear").size(), 1u) << "one stencil clear for the display";
    EXPECT_EQ(Lines("DrawBuffers").size(), 3u);
    EXPECT_FALSE(b->IsKeywordEnabled("SEDGE_UI_CLIP_RECT")) << "the clip keyword is put back after the draw";

    // The same canvases drawn for display 1: the overlay belongs to display 0, so no draw may
    // appear.
    device->ClearLog();
    m->RenderOverlays(1);
    EXPECT_TRUE(Lines("DrawBuffers").empty()) << "overlays draw only on their display";
    DestroyObjectImmediate(a);
    DestroyObjectImmediate(b);
    DestroyObjectImmediate(shader);
}

#include "Modules/UI/CanvasBatchIntermediateRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"

TEST_F(UICanvas, WorldCanvasesReachCamerasAsIntermediateRenderersThatOutliveTheirCanvas)
{
    Shader* shader = drawtest::LoadShader("UI/Test", drawtest::kVertexColorProgram, sizeof(drawtest::kVertexColorProgram) - 1);
    Material* a = Material::CreateMaterial(shader, 0);
    Material* b = Material::CreateMaterial(shader, 0);
    GameObject& cameraObject = Make("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(cameraObject, Camera::GetTypeStatic(), nullptr, nullptr));
    ASSERT_NE(camera, nullptr);
    GameObject& root = Make("world canvas");
    Canvas* canvas = AddCanvas(root, kWorldSpace);
    // The same a, b, a run as in the overlay test: quads 10 wide, 5 apart, overlap their
    // neighbours and give three batches, hence three intermediate renderers.
    Material* order[3] = {a, b, a};
    for (int i = 0; i < 3; ++i)
    {
        GameObject& child = Make("image", &root);
        child.QueryTransform()->SetLocalPosition(Vector3f(5.0f * i, 0, 0));
        CanvasRenderer* r = AddRenderer(child);
        r->SetMesh(Quad());
        r->SetMaterialCount(1);
        r->SetMaterial(order[i], 0);
    }
    CanvasManager* m = GetCanvasManager();
    m->UpdateBatches();
    m->EmitGeometryForCamera(camera);
    // The renderers are filed under the camera's instance ID, and the same ID is used to clear
    // them at the end.
    IntermediateRenderers& list = GetIntermediateRendererManager().GetIntermediateRenderers(camera->GetInstanceID());
    ASSERT_EQ(list.size(), 3u) << "one renderer per batch";
    EXPECT_EQ(canvas->GetBatchRendererCount(), 3u);
    ShaderPropertySheet* sheet = canvas->GetBatchData().subBatches[0].sheet;
    // Two holders: the canvas's sub-batch and the renderer made from it. The renderer's own
    // reference is what keeps the sheet alive once the canvas is gone.
    const int32_t heldByCanvasAndRenderer = sheet->GetRefCount();
    EXPECT_EQ(heldByCanvasAndRenderer, 2);

    RenderNodeQueue queue(kMemTempAlloc);
    std::vector<uint16_t> sequences;
    for (size_t i = 0; i < list.size(); ++i)
    {
        // The node is added before the renderer fills it. FillRenderNode writes at the index given
        // in args and returns that index, so both have to match the loop counter.
        queue.AddNode();
        RenderNodeFillArgs args;
        args.nodeIndex = int32_t(i);
        auto* r = static_cast<CanvasBatchIntermediateRenderer*>(list.GetRenderer(i));
        ASSERT_EQ(r->FillRenderNode(queue, args), int32_t(i));
        sequences.push_back(queue.GetNode(uint32_t(i)).batchOrder);
    }
    // Numbering starts at 1, not 0, and follows the list, so the batch order can be restored after
    // the queue is sorted.
    EXPECT_EQ(sequences, (std::vector<uint16_t> {1, 2, 3})) << "numbered in batch order";
    device->ClearLog();
    // Each node is drawn through its own callback with only the queue and its index, which gives
    // one DrawBuffers for each of the three batches.
    for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
        queue.GetNode(i).drawCallback(queue, i, 0x19, 0);
    EXPECT_EQ(Lines("DrawBuffers").size(), 3u);

    // The canvas goes first: the renderers let go of their sheets and buffers through its list.
    DestroyObjectImmediate(&root);
    // The root was destroyed just above, so its pointer has to leave the list before TearDown
    // walks it. Only the address is compared; the object is not touched.
    made.erase(std::find(made.begin(), made.end(), &root), made.end());
    // The nodes are cleaned up after the canvas is gone, and the renderers are cleared after that.
    // Both steps have to work without the canvas.
    for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
        queue.GetNode(i).cleanupCallback(queue, i);
    GetIntermediateRendererManager().ClearIntermediateRenderers(camera->GetInstanceID(), 0);
    DestroyObjectImmediate(a);
    DestroyObjectImmediate(b);
    DestroyObjectImmediate(shader);
}

#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Transform/RectTransform.h"

namespace
{
// Reports a fixed 200 by 100, so that the expected sizes and positions can be worked out by hand.
class FixedScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return 200; }
    int32_t GetHeight() override { return 100; }
};
}  // namespace

TEST_F(UICanvas, OverlayRootCanvasIsSizedAndScaledToTheDisplay)
{
    FixedScreen screen;
    // The screen manager in use is now this local. It has to be set back to null before the test
    // returns, or later code would use a dead object.
    SetScreenManagerForTests(&screen);
    const char* components[] = {"RectTransform"};
    GameObject& go = CreateGameObject("overlay", components, 1);
    made.push_back(&go);
    Canvas* canvas = AddCanvas(go);
    // Scale 2 halves the canvas's own size, 200 / 2 = 100 by 100 / 2 = 50, while its position
    // stays in display units at the centre, (100, 50).
    canvas->SetScaleFactor(2);
    auto* rt = static_cast<UI::RectTransform*>(go.QueryTransform());
    ASSERT_TRUE(rt->Is<UI::RectTransform>());
    const Rectf r = rt->GetRect();
    EXPECT_FLOAT_EQ(r.width, 100.0f) << "the display width over the scale factor";
    EXPECT_FLOAT_EQ(r.height, 50.0f);
    EXPECT_FLOAT_EQ(rt->GetPosition().x, 100.0f) << "centred on the display";
    EXPECT_FLOAT_EQ(rt->GetPosition().y, 50.0f);
    EXPECT_FLOAT_EQ(rt->GetLocalScale().x, 2.0f);
    SetScreenManagerForTests(nullptr);
}

#include "Runtime/Math/Quaternion.h"

TEST_F(UICanvas, CameraCanvasSitsOnItsCamerasPlaneAndReachesOnlyThatCamera)
{
    FixedScreen screen;
    SetScreenManagerForTests(&screen);
    GameObject& eye = Make("camera");
    eye.QueryTransform()->SetPosition(Vector3f(1, 2, 3));
    // A quarter turn about y takes the forward axis from +z to +x. The plane distance therefore
    // shows up in x alone: 1 + 10 = 11, with y and z unchanged.
    const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0, 1, 0), float(M_PI) / 2);
    eye.QueryTransform()->SetRotation(turn);
    Camera* camera = static_cast<Camera*>(AddComponent(eye, Camera::GetTypeStatic(), nullptr, nullptr));
    camera->SetFieldOfView(60);
    camera->SetAspect(2);
    GameObject& other = Make("other camera");
    Camera* otherCamera = static_cast<Camera*>(AddComponent(other, Camera::GetTypeStatic(), nullptr, nullptr));

    const char* components[] = {"RectTransform"};
    GameObject& go = CreateGameObject("camera canvas", components, 1);
    made.push_back(&go);
    Canvas* canvas = AddCanvas(go, kScreenSpaceCamera);
    // Without a camera this mode falls back to an overlay, so the camera is set before the mode is
    // asserted below.
    canvas->m_Camera = PPtr<Camera>(camera);
    canvas->m_PlaneDistance = 10;
    canvas->SetScaleFactor(2);
    ASSERT_EQ(canvas->GetRenderMode(), kScreenSpaceCamera);
    GameObject& child = Make("image", &go);
    CanvasRenderer* r = AddRenderer(child);
    r->SetMesh(Quad());
    r->SetMaterialCount(1);
    r->SetMaterial(materials[0], 0);

    CanvasManager* m = GetCanvasManager();
    m->PrepareCameraCanvases();
    canvas->UpdateCanvasRectTransform(true);
    auto* rt = static_cast<UI::RectTransform*>(go.QueryTransform());
    const Vector3f p = rt->GetPosition();
    EXPECT_NEAR(p.x, 11.0f, 1e-4f) << "ten units along the camera's view, which looks down +x";
    EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    EXPECT_NEAR(p.z, 3.0f, 1e-4f);
    const Quaternionf q = rt->GetRotation();
    // A quaternion and its negative stand for the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::fabs(q.x * turn.x + q.y * turn.y + q.z * turn.z + q.w * turn.w), 1.0f, 1e-5f) << "faces as the camera";
    // At distance 10 a 60 degree view is 2 * 10 * tan(30°) = 11.547 units high. Over 100 pixels
    // that is 0.11547 units a pixel, and scale factor 2 makes the expected local scale 0.23094.
    const float worldPerPixel = 2.0f * 10.0f * std::tan(float(M_PI) / 6) / 100.0f;
    EXPECT_NEAR(rt->GetLocalScale().x, worldPerPixel * 2, 1e-5f) << "a pixel's share of the frustum times the scale factor";
    EXPECT_NEAR(rt->GetSizeDelta().x, 100.0f, 1e-3f) << "the camera's pixels over the scale factor";
    EXPECT_NEAR(rt->GetSizeDelta().y, 50.0f, 1e-3f);

    // Moving the camera moves the canvas on the next preparation.
    eye.QueryTransform()->SetPosition(Vector3f(0, 0, 0));
    // Preparing the canvases is enough to move this one. The camera now stands at the origin and
    // still looks down +x, so the canvas goes to x = 10.
    m->PrepareCameraCanvases();
    EXPECT_NEAR(rt->GetPosition().x, 10.0f, 1e-4f);

    // A camera below the canvas would chase itself: the canvas stays.
    eye.QueryTransform()->SetParent(go.QueryTransform(), Transform::kWorldPositionStays);
    // Read after the camera was moved under the canvas and before the camera itself moves, so the
    // comparison shows only what the preparation does.
    const Vector3f before = rt->GetPosition();
    eye.QueryTransform()->SetPosition(Vector3f(50, 50, 50));
    m->PrepareCameraCanvases();
    EXPECT_EQ(rt->GetPosition(), before);
    // The camera is taken out from under the canvas again, so the emission below runs on the
    // ordinary arrangement.
    eye.QueryTransform()->SetParent(nullptr, Transform::kWorldPositionStays);

    m->UpdateBatches();
    // The foreign camera goes first: its list has to stay empty although the canvas is ready to
    // draw. The canvas's own camera then gets its single batch.
    m->EmitGeometryForCamera(otherCamera);
    m->EmitGeometryForCamera(camera);
    EXPECT_EQ(GetIntermediateRendererManager().GetIntermediateRenderers(otherCamera->GetInstanceID()).size(), 0u);
    EXPECT_EQ(GetIntermediateRendererManager().GetIntermediateRenderers(camera->GetInstanceID()).size(), 1u);
    GetIntermediateRendererManager().ClearIntermediateRenderers(camera->GetInstanceID(), 0);
    SetScreenManagerForTests(nullptr);
}

// A renderer whose parent moves (a scrolled content's row) changes nothing of its
// own, yet its element takes the new matrix at the next batching.
TEST_F(UICanvas, ARendererUnderAMovedParentTakesItsNewPlace)
{
    GameObject& root = Make("root");
    Canvas* canvas = AddCanvas(root);
    GameObject& content = Make("content", &root);
    GameObject& row = Make("row", &content);
    CanvasRenderer* r = AddRenderer(row);
    r->SetMesh(Quad());
    r->SetMaterialCount(1);
    r->SetMaterial(materials[0], 0);
    CanvasManager* m = GetCanvasManager();
    m->UpdateBatches();
    WaitForBatchJobs(canvas->GetBatchData());
    // The record is looked up through the slot after every update instead of being held by
    // reference, so the test follows the renderer wherever its element stands in the list.
    const UIRendererSlot& slot = r->GetMainSlot();
    ASSERT_TRUE(slot.IsLinked());
    const Vector3f start = slot.list->elements[slot.elementIndex].matrix.GetPosition();
    // Local positions replace each other and do not add up, so each expected place is the start
    // plus the current move alone. The last move repeats the one before: a second update with
    // nothing changed must not shift the element again.
    const Vector3f moves[] = {Vector3f(0, 40, 0), Vector3f(15, -20, 0), Vector3f(15, -20, 0)};
    for (const Vector3f& move : moves)
    {
        content.QueryTransform()->SetLocalPosition(move);
        m->UpdateBatches();
        WaitForBatchJobs(canvas->GetBatchData());
        const Vector3f at = slot.list->elements[slot.elementIndex].matrix.GetPosition();
        EXPECT_FLOAT_EQ(at.x, start.x + move.x);
        EXPECT_FLOAT_EQ(at.y, start.y + move.y);
    }
}

#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"

// With the render thread on, the canvas's draws only queue: the canvas is destroyed
// while the render thread may still read its property sheets and buffers.
TEST_F(UICanvas, ACanvasDestroyedWhileTheRenderThreadDrawsItIsStillDrawnWhole)
{
    Shader* shader = drawtest::LoadShader("UI/Test", drawtest::kVertexColorProgram, sizeof(drawtest::kVertexColorProgram) - 1);
    Material* a = Material::CreateMaterial(shader, 0);
    {
        // The arrangement has a scope of its own, so it is gone before the fixture's device is
        // made the main and API device again below.
        gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
        ASSERT_NE(nullptr, arrangement.Client());
        for (int frame = 0; frame < 20; ++frame)
        {
            GameObject& root = Make("root");
            Canvas* canvas = AddCanvas(root);
            for (int i = 0; i < 3; ++i)
            {
                GameObject& child = Make("image", &root);
                child.QueryTransform()->SetLocalPosition(Vector3f(5.0f * i, 0, 0));
                CanvasRenderer* r = AddRenderer(child);
                r->SetMesh(Quad());
                r->SetMaterialCount(1);
                r->SetMaterial(a, 0);
                // All three quads share one material. Clipping the middle one alone breaks the
                // run, which gives three draws a frame.
                if (i == 1)
                    r->EnableRectClipping(Rectf(0, 0, 100, 100));
            }
            CanvasManager* m = GetCanvasManager();
            m->UpdateBatches();
            // The loop does not flush between frames, so a frame's draws may still be queued when
            // its canvas is destroyed a few lines further down.
            m->RenderOverlays(0);
            EXPECT_TRUE(canvas->GetBatchData().geometryWritten);
            // Children first, as in TearDown. The list is cleared afterwards, so that the next
            // frame starts empty and nothing is destroyed twice. The meshes stay until TearDown.
            for (auto it = made.rbegin(); it != made.rend(); ++it)
                DestroyObjectImmediate(*it);
            made.clear();
        }
        // The log may be read only once the render thread has worked off its queue; before that
        // the count could fall short.
        arrangement.Flush();
        const std::vector<std::string>& log = arrangement.Recording().GetLog();
        // 20 frames with 3 draws each make 60. Searching backwards from position 0 matches only at
        // the start of a line.
        EXPECT_EQ(60, std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("DrawBuffers", 0) == 0; }));
    }
    SetMainGfxDevice(device);
    SetApiGfxDevice(device);
    DestroyObjectImmediate(a);
    DestroyObjectImmediate(shader);
}

#include <atomic>

#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Threads/ThreadYield.h"

namespace
{
// Keeps the job queue's only worker until released.
struct HeldWorker
{
    // The worker sets running and the test sets released. They are atomic because two threads use
    // them at the same time.
    std::atomic<bool> running {false};
    std::atomic<bool> released {false};
    // A static function with an untyped argument, the form a job takes. The object behind the
    // pointer has to live until the job has ended.
    static void Hold(void* self)
    {
        HeldWorker& h = *static_cast<HeldWorker*>(self);
        h.running.store(true);
        while (!h.released.load())
            ThreadYield();
    }
};
}  // namespace

TEST_F(UICanvas, ARendererDestroyedWhileItsCanvasBatchJobWaitsLetsTheJobReadItsElementFirst)
{
    // A single worker: while Hold spins on it, no other job can run there.
    CreateJobQueue("Job", "Worker", 1);
    HeldWorker held;
    JobFence heldFence;
    ScheduleJob(heldFence, &HeldWorker::Hold, &held);
    // Scheduling does not mean started. Without this wait the worker might take the batch job
    // before the holding one, and the fence checked below could already be done.
    while (!held.running.load())
        ThreadYield();

    GameObject& root = Make("root");
    Canvas* canvas = AddCanvas(root);
    GameObject& image = Make("image", &root);
    CanvasRenderer* r = AddRenderer(image);
    r->SetMesh(Quad());
    r->SetMaterialCount(1);
    r->SetMaterial(materials[0], 0);
    GetCanvasManager()->UpdateBatches();
    CanvasBatchData& data = canvas->GetBatchData();
    ASSERT_FALSE(IsJobFenceDone(data.batchJobFence)) << "the batch job waits behind the held worker";

    // Destroying the renderer releases its element's mesh: the job must have read it by then.
    made.erase(std::find(made.begin(), made.end(), &image));
    DestroyObjectImmediate(&image);
    // The only worker is still held, so the job cannot have run there. Destroying the renderer
    // must have had it finished on another thread before the mesh was let go.
    EXPECT_TRUE(IsJobFenceDone(data.batchJobFence));
    EXPECT_TRUE(data.geometryWritten);

    // Released before the fence is waited for, since Hold does not return until it sees the flag.
    // The held object is a local, so its job has to end before the test does, and the queue is
    // destroyed last, after both jobs.
    held.released.store(true);
    CompleteJobFence(heldFence);
    WaitForBatchJobs(data);
    DestroyJobQueue();
}

namespace
{
// Waits for a canvas and then for the canvases below it. It follows the child list, so a nested
// canvas that overrides sorting is not reached and needs a call of its own.
void Finish(Canvas* c)
{
    c->WaitForBatchJob();
    for (Canvas* child : c->GetChildCanvases())
        Finish(child);
}
}  // namespace

TEST_F(UICanvas, ANestedCanvasBoundsAreMergedIntoItsParentsAndFollowItsRebuilds)
{
    GameObject& root = Make("root");
    Canvas* parent = AddCanvas(root, kWorldSpace);
    GameObject& image = Make("image", &root);
    CanvasRenderer* own = AddRenderer(image);
    own->SetMesh(Quad());
    own->SetMaterialCount(1);
    own->SetMaterial(materials[0], 0);
    GameObject& nestedObject = Make("nested", &root);
    nestedObject.QueryTransform()->SetLocalPosition(Vector3f(50, 20, 0));
    Canvas* nested = AddCanvas(nestedObject, kWorldSpace);
    ASSERT_EQ(nested->GetParentCanvas(), parent);
    GameObject& inner = Make("inner image", &nestedObject);
    CanvasRenderer* r = AddRenderer(inner);
    r->SetMesh(Quad());
    r->SetMaterialCount(1);
    r->SetMaterial(materials[0], 0);

    CanvasManager* m = GetCanvasManager();
    m->UpdateBatches();
    Finish(parent);
    // The batch data's box covers the canvas's own elements, while GetCanvasBounds adds those of
    // its nested canvases. The test compares the two.
    const MinMaxAABB& own10 = parent->GetBatchData().bounds;
    EXPECT_EQ(own10.m_Max, Vector3f(10, 10, 0)) << "the parent's own batches hold only its quad";
    // The nested quad covers (50, 20) to (60, 30) in the parent's space. Joined with the parent's
    // own (0, 0) to (10, 10) this gives (0, 0) to (60, 30).
    MinMaxAABB merged = parent->GetCanvasBounds();
    EXPECT_EQ(merged.m_Min, Vector3f(0, 0, 0));
    EXPECT_EQ(merged.m_Max, Vector3f(60, 30, 0)) << "the nested quad at (50, 20) widens the parent's box";

    // A rebuild of the nested canvas alone reaches the parent's box.
    nestedObject.QueryTransform()->SetLocalPosition(Vector3f(-30, 0, 0));
    m->UpdateBatches();
    Finish(parent);
    // At (-30, 0) the nested quad covers x from -30 to -20 and y from 0 to 10. The box shrinks
    // back to 10 on the right, so the merge starts afresh and does not only grow.
    merged = parent->GetCanvasBounds();
    EXPECT_EQ(merged.m_Min, Vector3f(-30, 0, 0));
    EXPECT_EQ(merged.m_Max, Vector3f(10, 10, 0));

    // A nested canvas that sorts on its own leaves its parent's box and child list.
    nested->SetOverrideSorting(true);
    EXPECT_TRUE(parent->GetChildCanvases().empty());
    EXPECT_LT(m->IndexOf(nested), int32_t(m->GetCanvases().size()));
    m->UpdateBatches();
    Finish(parent);
    // The nested canvas is no longer among the parent's children, so waiting for the parent does
    // not cover it.
    Finish(nested);
    EXPECT_EQ(parent->GetCanvasBounds().m_Min, Vector3f(0, 0, 0));
    nested->SetOverrideSorting(false);
    EXPECT_EQ(parent->GetChildCanvases(), (std::vector<Canvas*> {nested}));
    EXPECT_EQ(m->IndexOf(nested), int32_t(m->GetCanvases().size()));

    // Released batches take the merged box with them and ask for a full rebuild.
    m->UpdateBatches();
    Finish(parent);
    // Released only after the jobs have finished, since they work on the batches that go here.
    nested->ReleaseBatchData();
    EXPECT_TRUE(nested->GetBatchData().batches.empty());
    // Compared with the whole mask, so every dirty bit has to be set and not just one of them.
    EXPECT_EQ(nested->GetElementList().flags & kListAllDirty, kListAllDirty);
    m->UpdateBatches();
    Finish(parent);
    EXPECT_EQ(parent->GetCanvasBounds().m_Min, Vector3f(-30, 0, 0));
}

TEST_F(UICanvas, OnlyCanvasesWhoseTransformMovedRecomputeTheirMatrix)
{
    GameObject& a = Make("moved");
    GameObject& b = Make("still");
    Canvas* moved = AddCanvas(a, kWorldSpace);
    Canvas* still = AddCanvas(b, kWorldSpace);
    GameObject& nestedObject = Make("nested", &a);
    Canvas* nested = AddCanvas(nestedObject, kWorldSpace);
    CanvasManager* m = GetCanvasManager();
    // A first update settles the new canvases. Whatever is refreshed later is then refreshed
    // because of the move and not because it is new.
    m->UpdateBatches();
    Finish(moved);
    Finish(still);

    // A stale matrix shows which canvases were refreshed.
    Matrix4x4f stale;
    // A translation that neither the old nor the new place of any canvas could give, so finding it
    // again proves that nobody wrote the matrix.
    stale.SetTranslate(Vector3f(1, 2, 3));
    for (Canvas* c : {moved, still, nested})
        c->GetElementList().canvasMatrix = stale;
    a.QueryTransform()->SetLocalPosition(Vector3f(7, -4, 0));
    m->UpdateBatches();
    Finish(moved);
    Finish(still);
    // The matrix leads from the world into the canvas, so its translation is the opposite of the
    // move: (7, -4, 0) gives (-7, 4, 0). The nested canvas stands at its parent's origin and gets
    // the same.
    EXPECT_EQ(moved->GetElementList().canvasMatrix.GetPosition(), Vector3f(-7, 4, 0));
    EXPECT_EQ(nested->GetElementList().canvasMatrix.GetPosition(), Vector3f(-7, 4, 0)) << "it moved with its root";
    EXPECT_EQ(still->GetElementList().canvasMatrix.GetPosition(), Vector3f(1, 2, 3)) << "an unmoved canvas is not refreshed";
}

TEST_F(UICanvas, NestedCanvasesDrawInTheOrderTheirRenderersAreMetAndEmptyOnesLast)
{
    GameObject& root = Make("root");
    Canvas* parent = AddCanvas(root, kWorldSpace);
    // Created in the reverse of the expected drawing order, so neither the order of creation nor
    // an untouched child list would pass.
    const char* names[] = {"empty", "second", "first"};
    Canvas* nested[3];
    GameObject* objects[3];
    for (int i = 0; i < 3; ++i)
    {
        objects[i] = &Make(names[i], &root);
        nested[i] = AddCanvas(*objects[i], kWorldSpace);
    }
    // Walk order: "first" (sibling 0), "second", then "empty", which has no renderer.
    objects[2]->QueryTransform()->SetSiblingIndex(0);
    // Starts at 1, which leaves the canvas named "empty" without a renderer. Among the siblings it
    // stands between the other two, yet it has to come last.
    for (int i = 1; i < 3; ++i)
    {
        GameObject& image = Make("image", objects[i]);
        CanvasRenderer* r = AddRenderer(image);
        r->SetMesh(Quad());
        r->SetMaterialCount(1);
        r->SetMaterial(materials[0], 0);
    }
    // Marks the parent for rebuilding, as the child list is compared only after the following
    // update and wait.
    parent->MarkDirty();
    GetCanvasManager()->UpdateBatches();
    Finish(parent);
    EXPECT_EQ(parent->GetChildCanvases(), (std::vector<Canvas*> {nested[2], nested[1], nested[0]}));
}

TEST_F(UICanvas, OverlayRectsFollowTheDisplayAndOnlyTheMainDisplayShowsCameraCanvases)
{
    FixedScreen screen;
    SetScreenManagerForTests(&screen);
    EXPECT_EQ(GetDisplaySize(0), Vector2f(200, 100));
    // Display 3 falls back to the screen's size instead of an empty one, so a canvas aimed at it
    // still gets a usable rectangle.
    EXPECT_EQ(GetDisplaySize(3), Vector2f(200, 100)) << "a display the device lacks is the screen";
    EXPECT_TRUE(IsMainDisplay(0));
    EXPECT_FALSE(IsMainDisplay(1));

    const char* components[] = {"RectTransform"};
    GameObject& go = CreateGameObject("overlay", components, 1);
    made.push_back(&go);
    AddCanvas(go);
    auto* rt = static_cast<UI::RectTransform*>(go.QueryTransform());
    // A size that is wrong on purpose: the update has to overwrite it with the display's 200 by
    // 100, which at scale factor 1 is also the canvas's size.
    rt->SetSizeDelta(Vector2f(5, 5));
    GetCanvasManager()->UpdateCanvasRectTransforms();
    EXPECT_FLOAT_EQ(rt->GetRect().width, 200.0f);
    EXPECT_FLOAT_EQ(rt->GetRect().height, 100.0f);

    // Set-up and drawing only on the display that has an overlay canvas.
    for (int32_t display : {1, 0})
    {
        SCOPED_TRACE(display);
        device->ClearLog();
        // The outer debug group opens on both displays. The stencil clear and the canvas group
        // appear only on display 0, where the overlay is.
        GetCanvasManager()->RenderOverlays(display);
        EXPECT_EQ(Lines("BeginDebugGroup RUDU.Rendering.RenderOverlays").size(), 1u);
        EXPECT_EQ(Lines("Clear").size(), display == 0 ? 1u : 0u);
        EXPECT_EQ(Lines("BeginDebugGroup Canvas.RenderOverlays").size(), display == 0 ? 1u : 0u);
    }
    SetScreenManagerForTests(nullptr);
}

#include "Runtime/Camera/RenderManager.h"

namespace
{
// The callback is a plain function without a context argument, so it records into this list at
// file level. Each case empties it first.
std::vector<std::pair<Camera*, Camera*>> s_GeometryCalls;
void RecordGeometry(Camera* a, Camera* b) { s_GeometryCalls.emplace_back(a, b); }
}  // namespace

TEST_F(UICanvas, CameraGeometryCallbacksRunForEachCameraTheEmissionServed)
{
    GameObject& eye = Make("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(eye, Camera::GetTypeStatic(), nullptr, nullptr));
    // The camera was only just added. The cases that emit for the manager's lists need it entered
    // there first.
    GetRenderManagerPtr()->ApplyPendingChanges();
    CanvasManager* m = GetCanvasManager();
    m->GetCameraGeometryCallbacks().Register(&RecordGeometry);
    typedef std::vector<std::pair<Camera*, Camera*>> Calls;
    const std::pair<Camera*, Camera*> once(camera, camera);
    // By the row names, 1 asks for the on-screen list, 2 for the off-screen one and 3 for both,
    // and -1 stands for any display. The camera is on screen at display 0, so 1 with -1 or 0 gives
    // one call, display 2 gives none, and 2 and 3 give none.
    struct Case
    {
        const char* name;
        void (*emit)(CanvasManager&, Camera*);
        size_t calls;
    } const cases[] = {
        {"one camera", [](CanvasManager& cm, Camera* c) { cm.EmitGeometryForCamera(c); }, 1},
        {"on-screen list", [](CanvasManager& cm, Camera*) { cm.EmitGeometryForCameras(1, -1); }, 1},
        {"on-screen list, its display", [](CanvasManager& cm, Camera*) { cm.EmitGeometryForCameras(1, 0); }, 1},
        {"on-screen list, another display", [](CanvasManager& cm, Camera*) { cm.EmitGeometryForCameras(1, 2); }, 0},
        {"off-screen list only", [](CanvasManager& cm, Camera*) { cm.EmitGeometryForCameras(2, -1); }, 0},
        {"both lists follow the off-screen one", [](CanvasManager& cm, Camera*) { cm.EmitGeometryForCameras(3, -1); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        s_GeometryCalls.clear();
        c.emit(*m, camera);
        // Builds a list of the expected length with the same pair in each place; a count of 0
        // gives an empty list. Number and arguments are compared in one go.
        EXPECT_EQ(s_GeometryCalls, Calls(c.calls, once));
    }
    // Taken off again, so that later emissions no longer call into the recorder.
    m->GetCameraGeometryCallbacks().Unregister(&RecordGeometry);
}

TEST_F(UICanvas, ConsistencyCheckFilesANestedCanvasWhereItsLoadedOverrideFlagSays)
{
    GameObject& root = Make("root");
    Canvas* parent = AddCanvas(root, kWorldSpace);
    GameObject& nestedObject = Make("nested", &root);
    Canvas* nested = AddCanvas(nestedObject, kWorldSpace);
    CanvasManager* m = GetCanvasManager();
    // Taken while the nested canvas hangs under its parent and is not listed, so the final
    // comparison shows that nothing was left behind in the manager.
    const int32_t absent = int32_t(m->GetCanvases().size());
    // Each value comes twice in a row: the repeated check must neither file the canvas a second
    // time nor remove it from a list it has already left.
    for (bool override : {true, true, false, false})
    {
        SCOPED_TRACE(override ? "override" : "no override");
        // Written to the field as loading does, so no setter moves the canvas and CheckConsistency
        // has to file it.
        nested->m_OverrideSorting = override;
        nested->CheckConsistency();
        EXPECT_EQ(parent->GetChildCanvases().empty(), override);
        EXPECT_EQ(m->IndexOf(nested) < int32_t(m->GetCanvases().size()), override);
    }
    EXPECT_EQ(int32_t(m->GetCanvases().size()), absent);
}

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Utilities/MemoryPool.h"

namespace
{
// A made-by-hand active scene with its own culling mask; its roots leave it when it goes.
struct MaskedScene
{
    SedgeScene* scene;
    explicit MaskedScene(uint64_t mask) : scene(GetSceneManager().CreateScene("Assets/Scenes/Masked.sedge"))
    {
        scene->SetSceneMask(mask);
    }
    ~MaskedScene()
    {
        // The roots are detached before unloading, so the scene goes without taking along objects
        // that the test still holds.
        GetSceneManager().DetachAllRootTransforms(*scene);
        GetSceneManager().UnloadScene(scene);
    }
};

// The buffers start with one reference, which belongs to the caller and is given back with
// ReleaseMeshBuffers. The label is set to the one used for the allocation, so the two agree.
UIMeshBuffers* NewMeshBuffers()
{
    UIMeshBuffers* buffers = SEDGE_NEW(UIMeshBuffers, kMemDefault)();
    buffers->label = kMemDefault;
    return buffers;
}
}  // namespace

TEST_F(UICanvas, ABatchRendererJoinsItsCamerasListOrTheGeneralOneUnderItsCanvasSceneMask)
{
    GameObject& eye = Make("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(eye, Camera::GetTypeStatic(), nullptr, nullptr));
    ASSERT_NE(camera, nullptr);
    IntermediateRenderers& cameraList = GetIntermediateRendererManager().GetIntermediateRenderers(camera->GetInstanceID());
    IntermediateRenderers& general = GetRendererScene().GetIntermediateRenderers();
    // Emptied, so that a size of 1 below means this case's renderer and nothing left from earlier.
    general.Clear(0);
    UIMeshBuffers* buffers = NewMeshBuffers();
    Matrix4x4f matrix;
    matrix.SetIdentity();
    const AABB bounds(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    struct Case
    {
        // The scene's mask counts only through the canvas: with mask 0x20 and a canvas the entry
        // carries 0x20, while the same scene without a canvas gives the default mask, although the
        // scene is there.
        uint64_t sceneMask;  // 0: no scene of its own
        bool withCanvas, withCamera;
        uint64_t expected;
    };
    const Case cases[] = {
        {IntermediateRenderers::kDefaultSceneCullingMask, true, true, 0x8000000000000000ull},
        {0x20, true, false, 0x20},
        {0x20, false, true, 0x8000000000000000ull},
        {0, false, false, 0x8000000000000000ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "canvas " << c.withCanvas << " camera " << c.withCamera);
        // Made before the canvas, so that the canvas is created inside it. It ends with the loop
        // body, after the canvas has been destroyed.
        std::unique_ptr<MaskedScene> scene(c.sceneMask != 0 ? new MaskedScene(c.sceneMask) : nullptr);
        GameObject& go = Make("world canvas");
        Canvas* canvas = c.withCanvas ? AddCanvas(go, kWorldSpace) : nullptr;
        CanvasBatchIntermediateRenderer* r = CanvasBatchIntermediateRenderer::Create(canvas, buffers, 0x19, matrix, 7, bounds,
            Mat(0), 5, 1u << kRendererCastShadowsShift, c.withCamera ? camera : nullptr, false);
        ASSERT_NE(r, nullptr);
        IntermediateRenderers& list = c.withCamera ? cameraList : general;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list.GetRenderer(0), r);
        EXPECT_EQ((c.withCamera ? general : cameraList).size(), 0u);
        EXPECT_EQ(list.GetSceneCullingMask(0), c.expected);
        EXPECT_EQ(list.GetBounds(0), AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6))) << "set up before it was added";
        EXPECT_EQ(list.GetNodes()[0].layer, 5);
        EXPECT_EQ(list.GetNodes()[0].GetShadowCastingMode(), 1u) << "the further flags reach the entry";
        EXPECT_EQ(r->GetSequence(), 7);
        // One reference is the test's and one the renderer's. Clearing the list destroys the
        // renderer and brings the count back to 1.
        EXPECT_EQ(buffers->refCount, 2);
        if (canvas)
        {
            EXPECT_EQ(canvas->GetBatchRendererCount(), 1u);
        }
        list.Clear(0);
        EXPECT_EQ(buffers->refCount, 1) << "the destroyed renderer let go of the buffers";
        if (canvas)
        {
            EXPECT_EQ(canvas->GetBatchRendererCount(), 0u) << "and left the canvas's list";
        }
        DestroyObjectImmediate(&go);
        // The canvas object was the last one made in this pass, so dropping the end of the list
        // removes exactly the pointer destroyed above.
        made.pop_back();
    }

    // A list that was culled this frame refuses the renderer: nothing is left behind.
    GameObject& go = Make("late canvas");
    Canvas* canvas = AddCanvas(go, kWorldSpace);
    // Marks the list as culled. Create then has to return null, leave the buffers at one reference
    // and leave the canvas's own list empty.
    cameraList.SetCulled(true);
    {
        gameobject_test::LogCapture log;
        EXPECT_EQ(CanvasBatchIntermediateRenderer::Create(canvas, buffers, 0x19, matrix, 1, bounds, Mat(0), 0, 0, camera, false),
            nullptr);
        EXPECT_TRUE(log.Contains("Unable to add Renderer to the Scene after Culling."));
    }
    EXPECT_EQ(buffers->refCount, 1);
    EXPECT_EQ(canvas->GetBatchRendererCount(), 0u);
    cameraList.Clear(0);
    ReleaseMeshBuffers(buffers);
}

TEST_F(UICanvas, BatchRenderersComeFromTheirPoolAndGoBackToIt)
{
    MemoryPool* pool = CanvasBatchIntermediateRenderer::GetPool();
    ASSERT_NE(pool, nullptr) << "made at start-up";
    EXPECT_EQ(pool->GetBlockSize(), sizeof(CanvasBatchIntermediateRenderer));
    GameObject& eye = Make("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(eye, Camera::GetTypeStatic(), nullptr, nullptr));
    UIMeshBuffers* buffers = NewMeshBuffers();
    Matrix4x4f matrix;
    matrix.SetIdentity();
    // The pool hands out its most recently freed block first.
    void* block = pool->Allocate();
    // Allocating and freeing puts a known block at the front of the pool, so the renderer created
    // next has to land at that address.
    pool->Deallocate(block);
    CanvasBatchIntermediateRenderer* r =
        CanvasBatchIntermediateRenderer::Create(nullptr, buffers, 0x19, matrix, 1, AABB::zero, Mat(0), 0, 0, camera, false);
    EXPECT_EQ(static_cast<void*>(r), block) << "taken from the pool";
    // Blocks have to start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 16, 0u);
    GetIntermediateRendererManager().ClearIntermediateRenderers(camera->GetInstanceID(), 0);
    void* again = pool->Allocate();
    EXPECT_EQ(again, block) << "the destroyed renderer's block is back in the pool";
    // Given back, since the block was taken only to see which address the pool hands out.
    pool->Deallocate(again);
    ReleaseMeshBuffers(buffers);
}

TEST_F(UICanvas, ABatchRendererNodeCapturesTheClipKeywordItsBatchNeedsAndTheMaterialKeepsItsOwn)
{
    Shader* shader = drawtest::LoadShader("UI/Test", drawtest::kVertexColorProgram, sizeof(drawtest::kVertexColorProgram) - 1);
    Material* material = Material::CreateMaterial(shader, 0);
    GameObject& eye = Make("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(eye, Camera::GetTypeStatic(), nullptr, nullptr));
    UIMeshBuffers* buffers = NewMeshBuffers();
    Matrix4x4f matrix;
    matrix.SetIdentity();
    for (bool materialHasIt : {true, false})
    {
        SCOPED_TRACE(materialHasIt ? "keyword on in the material" : "keyword off in the material");
        if (materialHasIt)
            material->EnableKeyword("SEDGE_UI_CLIP_RECT");
        else
            material->DisableKeyword("SEDGE_UI_CLIP_RECT");
        ASSERT_EQ(material->IsKeywordEnabled("SEDGE_UI_CLIP_RECT"), materialHasIt);
        // The batch wants the opposite of what the material has. A node that merely copied the
        // material's keywords would fail in both rounds.
        const bool clipped = !materialHasIt;
        CanvasBatchIntermediateRenderer* r = CanvasBatchIntermediateRenderer::Create(nullptr, buffers, 0x19, matrix, 1,
            AABB::zero, material->GetInstanceID(), 0, 0, camera, clipped);
        ASSERT_NE(r, nullptr);
        // One sub-batch with an empty range and no property sheet is enough here: the node is
        // filled but not drawn.
        r->AddSubBatch(DrawBuffersRange(), nullptr);
        RenderNodeQueue queue(kMemTempAlloc);
        queue.AddNode();
        RenderNodeFillArgs args;
        args.nodeIndex = 0;
        ASSERT_EQ(r->FillRenderNode(queue, args), 0);
        const RenderNode& node = queue.GetNode(0);
        ASSERT_EQ(node.materialCount, 1);
        ASSERT_NE(node.materials[0].material, nullptr);
        // Read from the data the node captured and not from the material, which is checked by
        // itself on the next expectation.
        EXPECT_EQ(IsKeywordEnabled(shader->GetLocalKeywordMap(), node.materials[0].material->keywords, "SEDGE_UI_CLIP_RECT"),
            clipped)
            << "the node draws with the batch's own clipping";
        EXPECT_EQ(material->IsKeywordEnabled("SEDGE_UI_CLIP_RECT"), materialHasIt) << "the material is as it was";
        // The node is cleaned up and the camera's list cleared within the loop, so the second
        // round starts without the first one's renderer.
        queue.GetNode(0).cleanupCallback(queue, 0);
        GetIntermediateRendererManager().ClearIntermediateRenderers(camera->GetInstanceID(), 0);
    }
    ReleaseMeshBuffers(buffers);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
}

TEST_F(UICanvas, ABatchRendererDrawsWithTheVertexSizeItsChannelMaskAddsUpTo)
{
    // Five flags give 32 combinations, 0 to 31, and each is tried. The layout built from the
    // channel mask and the stride summed from the flags have to agree, or a draw would step
    // through the vertices at the wrong size.
    for (int32_t flags = 0; flags < 32; ++flags)
    {
        VertexChannelLayout layout;
        VertexChannelLayout::FromChannelMask(layout, ChannelMaskForChannels(flags), 0);
        EXPECT_EQ(layout.stride, VertexStrideForChannels(flags)) << "additional channels " << flags;
    }
}
