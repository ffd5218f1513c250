// The canvas manager's ties to the rest of the engine: the overlay warning under
// VR, the camera-render callback that serves cameras rendered outside the frame's
// emission, and the screen values the overlay set-up leaves for shaders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Modules/UI/Tests/UITestSupport.h"
#include "Modules/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderNode.h"
#include "Modules/UI/CanvasBatchIntermediateRenderer.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Modules/VRDeviceShim.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Transform/Transform.h"

using namespace UI;

namespace
{
// The answer is fixed at construction, so a test changes the VR state by swapping which device is
// installed, not by changing one in place.
class TestVRDevice : public IVRDeviceShim
{
public:
    explicit TestVRDevice(bool active) : m_Active(active) {}
    bool GetActive() const override { return m_Active; }

private:
    bool m_Active;
};

// A fixed size of 320 by 200 lets tests compare exact numbers. Tests install the address of a
// local, so they put null back on their last line, before the local goes out of scope.
class FixedScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return 320; }
    int32_t GetHeight() override { return 200; }
};

struct UICanvasManager : uitest::UIDeviceTest
{
    // Destroyed from back to front, so the position in the list decides the order of destruction.
    // Root objects and meshes are entered here; children parented under a root are not.
    std::vector<Object*> made;

    void TearDown() override
    {
        // The installed device may be a local of a test body that has already returned, so the
        // pointer is cleared before anything else runs.
        SetVRDeviceInterface(nullptr);
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroyObjectImmediate(*it);
        // The base goes last, so that the objects above are destroyed while what it set up still
        // exists.
        UIDeviceTest::TearDown();
    }
    GameObject& Make(const char* name)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject(name, components, 1);
        made.push_back(&go);
        return go;
    }
    // The mode is written straight to the field after the component was added, so the manager has
    // to be told to sort its canvases again.
    Canvas* AddCanvas(GameObject& go, int32_t mode)
    {
        Canvas* c = static_cast<Canvas*>(AddComponent(go, Canvas::GetTypeStatic(), nullptr, nullptr));
        c->m_RenderMode = mode;
        GetCanvasManager()->SortCanvases();
        return c;
    }
    // A 10 x 10 quad, destroyed after the objects that draw it.
    Mesh* Quad()
    {
        Mesh* mesh = uitest::MakeQuadMeshObject();
        // Put at the front because the list is walked backwards: with {root} already there the
        // list becomes {mesh, root}, and the root with its renderers is destroyed before the mesh.
        made.insert(made.begin(), mesh);
        return mesh;
    }
    // A canvas with one drawn quad, so that emission makes one batch renderer.
    Canvas* CanvasWithQuad(const char* name, int32_t mode, Material* material = nullptr)
    {
        GameObject& root = Make(name);
        Canvas* canvas = AddCanvas(root, mode);
        const char* components[] = {"Transform"};
        GameObject& child = CreateGameObject("image", components, 1);
        child.QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays);
        CanvasRenderer* r = static_cast<CanvasRenderer*>(AddComponent(child, CanvasRenderer::GetTypeStatic(), nullptr, nullptr));
        r->SetMesh(Quad());
        // The count is set first so that slot 0 exists when the material is put into it.
        r->SetMaterialCount(1);
        // Without a material of the caller's own, the first one of the fixture is used.
        r->SetMaterial(material != nullptr ? material : materials[0], 0);
        return canvas;
    }
};

// Starts with a space so that it can follow both forms of the opening, "A Canvas" and "A Canvas
// named" with a name.
const char kVRWarningTail[] = " with a render mode of ScreenSpaceOverlay is being used while VR is also enabled. "
                              "This Canvas will continue to incur a rendering cost, but will not be visible while in VR. "
                              "Is this intentional?";
}  // namespace

TEST_F(UICanvasManager, TheOverlayWarningUnderVRIsLoggedOncePerRunWithTheCanvasAsContext)
{
    GameObject& first = Make("Menu");
    GameObject& second = Make("");
    AddCanvas(first, kScreenSpaceOverlay);
    // Sorting order 1 draws this canvas after "Menu", which makes "Menu" the first one drawn and
    // so the one the warning is about.
    AddCanvas(second, kScreenSpaceOverlay)->SetSortingOrder(1);
    CanvasManager* m = GetCanvasManager();

    struct Case
    {
        const char* name;
        IVRDeviceShim* device;
        std::vector<std::string> expected;
    };
    TestVRDevice inactive(false), active(true);
    const std::string named = std::string("A Canvas named \"Menu\"") + kVRWarningTail;
    // The rows share one manager and their order matters: the first two must leave the single
    // warning unused, the third uses it up, and the fourth shows that it stays used.
    const Case cases[] = {
        {"no VR device", nullptr, {}},
        {"VR device, not active", &inactive, {}},
        {"VR active: once, for the first canvas drawn", &active, {named}},
        {"and never again in this run", &active, {}},
    };
    ASSERT_FALSE(m->HasWarnedAboutVR());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetVRDeviceInterface(c.device);
        std::vector<std::string> messages;
        std::vector<int32_t> contexts;
        // Keeps the instance ID next to the text, since the test also checks which object the
        // message points at. The callback is a plain function, so its two output lists arrive
        // through the user pointer.
        struct Listener
        {
            static void OnLog(const void* user, const LogEntryData& e, LogType, bool)
            {
                auto* out = static_cast<std::pair<std::vector<std::string>*, std::vector<int32_t>*>*>(const_cast<void*>(user));
                out->first->push_back(e.message);
                out->second->push_back(e.instanceID);
            }
        };
        std::pair<std::vector<std::string>*, std::vector<int32_t>*> sink(&messages, &contexts);
        GetGlobalCallbacks().logMessage.Register(&Listener::OnLog, &sink);
        // Drawn twice per row, so a warning given on each draw would show up as two messages
        // instead of one.
        m->RenderOverlays(0);
        m->RenderOverlays(0);
        // Must happen before the end of the iteration, because the registered pointer refers to a
        // local of this loop body.
        GetGlobalCallbacks().logMessage.Unregister(&Listener::OnLog, &sink);
        EXPECT_EQ(messages, c.expected);
        if (!c.expected.empty())
        {
            // The context is the game object's ID, not that of its Canvas component.
            EXPECT_EQ(contexts, std::vector<int32_t> {first.GetInstanceID()});
        }
    }

    // An unnamed game object gets the message without a name.
    DestroyCanvasManager();
    // The warned state belongs to the manager, so a new one can warn again. The canvases that
    // outlived the old manager are added to it by hand, and the active device of the last row is
    // still installed.
    CreateCanvasManager();
    for (Object* o : made)
        if (GameObject* go = dynamic_cast<GameObject*>(o))
            if (Canvas* c = go->QueryComponent<Canvas>())
                GetCanvasManager()->AddCanvas(c);
    // With "Menu" taken out, the canvas with the empty name is the first one drawn.
    GetCanvasManager()->RemoveCanvas(first.QueryComponent<Canvas>());
    gameobject_test::LogCapture log;
    GetCanvasManager()->RenderOverlays(0);
    EXPECT_EQ(log.messages, std::vector<std::string> {std::string("A Canvas") + kVRWarningTail});
}

TEST_F(UICanvasManager, ACameraThatStartsRenderingTakesItsCanvasesUnlessItsListWasCulled)
{
    GameObject& eye = Make("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(eye, Camera::GetTypeStatic(), nullptr, nullptr));
    ASSERT_NE(camera, nullptr);
    CanvasWithQuad("world", kWorldSpace);
    GetCanvasManager()->UpdateBatches();
    IntermediateRenderers& list = GetIntermediateRendererManager().GetIntermediateRenderers(camera->GetInstanceID());
    // Updating the batches alone hands nothing to the camera, so the renderer found after the
    // callback must come from the callback.
    ASSERT_EQ(list.size(), 0u);

    GetGlobalCallbacks().beforeCameraRender.Invoke(*camera);
    EXPECT_EQ(list.size(), 1u) << "a camera rendered outside the frame's emission still shows its canvases";

    // After the cull the frame's emission has served the camera already.
    GetIntermediateRendererManager().ClearIntermediateRenderers(camera->GetInstanceID(), 0);
    list.SetCulled(true);
    gameobject_test::LogCapture log;
    GetGlobalCallbacks().beforeCameraRender.Invoke(*camera);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(log.messages.empty()) << "nothing is offered to a culled list";
    // Reset so that the empty list checked next is due to the missing manager and not to the
    // culled flag.
    list.SetCulled(false);

    DestroyCanvasManager();
    GetGlobalCallbacks().beforeCameraRender.Invoke(*camera);
    EXPECT_EQ(list.size(), 0u) << "a manager that is gone has left the list";
    CreateCanvasManager();
    GetIntermediateRendererManager().ClearIntermediateRenderers(camera->GetInstanceID(), 0);
}

TEST_F(UICanvasManager, OverlaySetUpLeavesTheDisplaySizeInTheScreenParameters)
{
    FixedScreen screen;
    SetScreenManagerForTests(&screen);
    AddCanvas(Make("overlay"), kScreenSpaceOverlay);
    int index = -1;
    // The index is used to address the vector array below, so a failed lookup has to stop the test
    // here.
    ASSERT_TRUE(GetBuiltinVectorPropertyIndex("_ScreenParams", index));
    BuiltinShaderParamValues& values = device->GetBuiltinParamValuesForWrite();
    // Vector and dirty flags are zeroed so that whatever is found afterwards was written by
    // RenderOverlays.
    values.vectors[index] = Vector4f(0, 0, 0, 0);
    values.dirty = 0;
    GetCanvasManager()->RenderOverlays(0);
    // x and y hold the size, z and w hold one plus its reciprocal: 1.003125 for 320 and 1.005 for
    // 200.
    EXPECT_EQ(values.vectors[index], Vector4f(320, 200, 1 + 1 / 320.0f, 1 + 1 / 200.0f));
    EXPECT_NE(values.dirty, 0);
    SetScreenManagerForTests(nullptr);
}

TEST_F(UICanvasManager, TheUIModuleIsListedAndLoadedOnceTheEngineRuns)
{
    EXPECT_TRUE(IsUIModuleLoaded());
}

TEST_F(UICanvasManager, AnOverlayCanvasInASceneCulledAwayFromTheMainStageIsNotDrawn)
{
    FixedScreen screen;
    SetScreenManagerForTests(&screen);
    Shader* shader = drawtest::LoadShader("UI/Test", drawtest::kVertexColorProgram, sizeof(drawtest::kVertexColorProgram) - 1);
    Material* material = Material::CreateMaterial(shader, 0);
    struct Case
    {
        const char* name;
        uint64_t sceneMask;
        size_t draws;
    } const cases[] = {
        {"the main stage's mask", uint64_t(1) << 63, 1},
        {"a mask without the main stage", 0x1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SedgeScene* scene = GetSceneManager().CreateScene("Assets/Scenes/Overlay.sedge");
        scene->SetSceneMask(c.sceneMask);
        Canvas* canvas = CanvasWithQuad("overlay", kScreenSpaceOverlay, material);
        // Confirms that the new objects landed in the scene just created; otherwise the draw count
        // would say nothing about its mask.
        ASSERT_EQ(canvas->GetGameObject().GetSceneCullingMask(), c.sceneMask);
        GetCanvasManager()->UpdateBatches();
        // Cleared after the batches are built, so that only draws made by RenderOverlays are
        // counted.
        device->ClearLog();
        GetCanvasManager()->RenderOverlays(0);
        EXPECT_EQ(Lines("DrawBuffers").size(), c.draws);
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroyObjectImmediate(*it);
        // The objects are already destroyed, and TearDown walks the same list, so leaving them in
        // would destroy them twice.
        made.clear();
        GetSceneManager().DetachAllRootTransforms(*scene);
        GetSceneManager().UnloadScene(scene);
    }
    // By now the canvases that used the material are gone; the material goes before the shader it
    // was created from.
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    SetScreenManagerForTests(nullptr);
}

TEST_F(UICanvasManager, ABatchDrawnForAPassThatReadsMoreChannelsUsesALayoutThatFeedsThem)
{
    GameObject& eye = Make("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(eye, Camera::GetTypeStatic(), nullptr, nullptr));
    CanvasWithQuad("world", kWorldSpace);
    GetCanvasManager()->UpdateBatches();
    GetCanvasManager()->EmitGeometryForCamera(camera);
    IntermediateRenderers& list = GetIntermediateRendererManager().GetIntermediateRenderers(camera->GetInstanceID());
    ASSERT_EQ(list.size(), 1u);
    RenderNodeQueue queue(kMemTempAlloc);
    queue.AddNode();
    RenderNodeFillArgs args;
    args.nodeIndex = 0;
    ASSERT_EQ(static_cast<CanvasBatchIntermediateRenderer*>(list.GetRenderer(0))->FillRenderNode(queue, args), 0);
    // The canvas writes position, colour and uv0; a pass may also read uv1.
    auto declarationOf = [&](uint32_t passChannels) {
        // Cleared on each call, so the single draw expected below belongs to this call.
        device->ClearLog();
        queue.GetNode(0).drawCallback(queue, 0, passChannels, 0);
        const std::vector<std::string> draws = Lines("DrawBuffers");
        EXPECT_EQ(draws.size(), 1u);
        const std::string& d = draws.empty() ? std::string() : draws[0];
        const size_t at = d.find(" decl=");
        // Cuts from the space before "decl=" up to the next space. In "DrawBuffers decl=7 x" that
        // is from 11 to 18, seven characters: " decl=7".
        return d.substr(at, d.find(' ', at + 1) - at);
    };
    // 0x39 is 0x19 plus bit 0x20, the uv1 channel. The repeated 0x19 shows that equal channels
    // give the same layout, so the difference below comes from the added bit.
    const std::string own = declarationOf(0x19), same = declarationOf(0x19), wider = declarationOf(0x39);
    EXPECT_EQ(own, same);
    EXPECT_NE(own, wider) << "uv1 is fed from uv0";
    // Called after the last draw, since the three draws above all use the same node.
    queue.GetNode(0).cleanupCallback(queue, 0);
    GetIntermediateRendererManager().ClearIntermediateRenderers(camera->GetInstanceID(), 0);
}

TEST_F(UICanvasManager, ANestedCanvasRebuiltAloneKeepsItsElementsDepthsAmongItsSortingCanvas)
{
    // root { a, nested { b }, c }: depths run through the sorting canvas, 0, 1, 2.
    GameObject& rootObject = Make("root");
    Canvas* root = AddCanvas(rootObject, kScreenSpaceOverlay);
    Mesh* mesh = Quad();
    const char* components[] = {"Transform"};
    auto child = [&](const char* name, GameObject& parent) -> GameObject& {
        GameObject& go = CreateGameObject(name, components, 1);
        go.QueryTransform()->SetParent(parent.QueryTransform(), Transform::kLocalPositionStays);
        return go;
    };
    auto renderer = [&](GameObject& go) {
        CanvasRenderer* r = static_cast<CanvasRenderer*>(AddComponent(go, CanvasRenderer::GetTypeStatic(), nullptr, nullptr));
        r->SetMesh(mesh);
        r->SetMaterialCount(1);
        r->SetMaterial(materials[0], 0);
        return r;
    };
    CanvasRenderer* a = renderer(child("a", rootObject));
    GameObject& nestedObject = child("nested", rootObject);
    // Added without the helper, so its render mode is left alone and it stays a nested canvas of
    // root.
    Canvas* nested = static_cast<Canvas*>(AddComponent(nestedObject, Canvas::GetTypeStatic(), nullptr, nullptr));
    CanvasRenderer* b = renderer(child("b", nestedObject));
    CanvasRenderer* c = renderer(child("c", rootObject));
    GetCanvasManager()->UpdateBatches();
    ASSERT_EQ(nested->GetParentCanvas(), root);
    ASSERT_EQ((std::vector<int32_t> {a->GetAbsoluteDepth(), b->GetAbsoluteDepth(), c->GetAbsoluteDepth()}),
        (std::vector<int32_t> {0, 1, 2}));

    // Only the nested canvas is marked. Were its elements numbered from its own start, b would
    // drop from 1 to 0 and the depths would read 0, 0, 2.
    nested->MarkDirty(kListOrderDirty);
    GetCanvasManager()->UpdateBatches();
    EXPECT_EQ((std::vector<int32_t> {a->GetAbsoluteDepth(), b->GetAbsoluteDepth(), c->GetAbsoluteDepth()}),
        (std::vector<int32_t> {0, 1, 2}));
}

TEST_F(UICanvasManager, CanvasRectanglesFollowTheScreenInBothPlayerLoopPhasesWhileTheManagerLives)
{
    FixedScreen screen;
    SetScreenManagerForTests(&screen);
    const char* components[] = {"RectTransform"};
    GameObject& go = CreateGameObject("overlay", components, 1);
    made.push_back(&go);
    AddCanvas(go, kScreenSpaceOverlay);
    auto* rect = static_cast<UI::RectTransform*>(go.QueryTransform());
    for (const char* system : {"EarlyUpdate/UpdateCanvasRectTransform", "PostLateUpdate/UpdateCanvasRectTransform"})
    {
        SCOPED_TRACE(system);
        PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(system);
        ASSERT_NE(slot, nullptr);
        ASSERT_NE(*slot, nullptr);
        // Set to a wrong size before each phase, so that the second phase can't pass on the result
        // left by the first.
        rect->SetSizeDelta(Vector2f(5, 5));
        (*slot)();
        EXPECT_FLOAT_EQ(rect->GetRect().width, 320.0f);
        EXPECT_FLOAT_EQ(rect->GetRect().height, 200.0f);
    }
    // Kept by value before the manager goes, to check that a new manager installs the same
    // function again.
    const PlayerLoopUpdateFunction early = *GetPlayerLoopSlot("EarlyUpdate/UpdateCanvasRectTransform");
    DestroyCanvasManager();
    EXPECT_EQ(*GetPlayerLoopSlot("EarlyUpdate/UpdateCanvasRectTransform"), nullptr);
    EXPECT_EQ(*GetPlayerLoopSlot("PostLateUpdate/UpdateCanvasRectTransform"), nullptr);
    EXPECT_EQ(GetPlayerLoopSystemTable().hooks.CanvasUpdateHook1, nullptr);
    CreateCanvasManager();
    EXPECT_EQ(*GetPlayerLoopSlot("EarlyUpdate/UpdateCanvasRectTransform"), early);
    // The canvas outlived the old manager, so it is handed to the new one.
    GetCanvasManager()->AddCanvas(go.QueryComponent<Canvas>());
    SetScreenManagerForTests(nullptr);
}
