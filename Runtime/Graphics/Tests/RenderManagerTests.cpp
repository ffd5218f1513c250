// The render manager's camera lists and one frame of camera rendering on the
// recording device: order by depth, deferred list changes, the script messages
// around a camera's cull and render, the clear, and the error texts of a render
// that is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CameraCubemap.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Points at the running fixture's log from SetUp to TearDown. The recorders below are plain
// functions without access to the fixture, so they reach it through here and write nothing while
// it is null.
std::vector<std::string>* s_Log = nullptr;
// Optional hook that lets a test act in the middle of a camera's render. As a plain function
// pointer it takes only lambdas without captures, so a test that needs state in its hook keeps it
// in statics.
void (*s_OnRender)(Camera&) = nullptr;

// Logs before it calls the hook, so a camera's own entry precedes whatever its hook sets off,
// including nested renders.
void RecordRender(Camera& camera)
{
    if (s_Log != nullptr)
        s_Log->push_back(std::string("render ") + camera.GetGameObject().GetName());
    if (s_OnRender != nullptr)
        s_OnRender(camera);
}

// Linear search over the message ids. Ids without a message are skipped, and an unregistered name
// gives null, which Listen turns into a test failure.
const MessageIdentifier* FindMessage(const char* name)
{
    MessageHandler& h = MessageHandler::Get();
    for (int i = 0; i < h.GetMessageCount(); ++i)
        if (const MessageIdentifier* m = h.GetMessageForID(i))
            if (std::strcmp(m->messageName, name) == 0)
                return m;
    return nullptr;
}

// One instantiation per message: the callback does not read its int or data arguments, so the
// template index is what tells the messages apart. Which has to be 0, 1 or 2, in the order of
// kNames.
template<int Which>
void RecordMessage(Object* receiver, int, MessageData&)
{
    static const char* const kNames[] = {"OnPreCull", "OnPreRender", "OnPostRender"};
    if (s_Log != nullptr)
        s_Log->push_back(std::string(kNames[Which]) + " "
            + static_cast<Sedge::Component*>(receiver)->GetGameObject().GetName());
}

// Each test gets a fresh log that RecordRender fills through the global beforeCameraRender
// callback. Tests build cameras with NewCamera, drive the render manager, then compare the log or
// the device's recorded calls with the expected order.
struct RenderManagerTest : texturetest::TextureDeviceTest
{
    std::vector<std::string> log;

    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // The temporaries' pool may not have been made yet when this test runs first.
        if (GetRenderBufferManager() == nullptr)
            CreateRenderBufferManager();
        // Also puts back the camera-size hook of temporaries, which other tests may have replaced.
        InitializeRenderManager();
        ASSERT_NE(GetRenderManagerPtr(), nullptr);
        s_Log = &log;
        s_OnRender = nullptr;
        GetGlobalCallbacks().beforeCameraRender.Register(&RecordRender);
    }
    void TearDown() override
    {
        // The callback list is global and outlives the fixture, so the registration from SetUp is
        // undone here. The log dies with the fixture, hence the pointer to it is cleared as well.
        GetGlobalCallbacks().beforeCameraRender.Unregister(&RecordRender);
        s_Log = nullptr;
        s_OnRender = nullptr;
        // Pooled temporaries give their surfaces back while this test's device exists.
        if (RenderBufferManager* buffers = GetRenderBufferManager())
            buffers->CleanupAll();
        TextureDeviceTest::TearDown();
    }
    // The returned reference belongs to the new game object and is valid only as long as that
    // object lives.
    Camera& NewCamera(const char* name, float depth)
    {
        const char* components[] = {"Transform", "Camera"};
        GameObject& go = CreateGameObject(name, components, 2);
        created.push_back(go.GetInstanceID());
        Camera& camera = *go.QueryComponent<Camera>();
        // The lists are sorted on insertion: re-join with the new depth.
        camera.SetEnabled(false);
        camera.SetDepth(depth);
        camera.SetEnabled(true);
        return camera;
    }
    // A script-message listener on the camera's game object (a stand-in component class).
    void Listen(Camera& camera)
    {
        const TypeRecord* listener = gameobject_test::EnableTableClass<kClassAudioSource>();
        const char* names[] = {"OnPreCull", "OnPreRender", "OnPostRender"};
        // Pairs with names by index, and the template argument must match too: entry 1 is
        // RecordMessage<1>, registered for "OnPreRender" and logging that same text.
        MessageHandler::MessageCallback callbacks[] = {&RecordMessage<0>, &RecordMessage<1>, &RecordMessage<2>};
        for (int i = 0; i < 3; ++i)
        {
            const MessageIdentifier* message = FindMessage(names[i]);
            ASSERT_NE(message, nullptr) << names[i];
            MessageHandler::Get().SetClassMessageCallback(listener, *message, callbacks[i], nullptr);
        }
        // Resolved once, after all three callbacks are set and before a component of the listening
        // class joins the camera's object.
        MessageHandler::Get().ResolveCallbacks();
        ASSERT_NE(AddComponent(camera.GetGameObject(), listener, nullptr, nullptr), nullptr);
    }
    // Sets only the size. Tests that need a cubemap change the dimension afterwards.
    RenderTexture* Target(int width, int height)
    {
        RenderTexture* texture = Make<RenderTexture>();
        texture->SetWidth(width);
        texture->SetHeight(height);
        return texture;
    }
    // The screen list holds instance ids, not pointers. An id whose object is gone is left out, so
    // the result can be shorter than the list.
    std::vector<std::string> ScreenOrder() const
    {
        std::vector<std::string> names;
        for (int32_t id : GetRenderManager().GetScreenCameras())
            if (Object* o = Object::IDToPointer(id))
                names.push_back(static_cast<Camera*>(o)->GetGameObject().GetName());
        return names;
    }
};
} // namespace

TEST_F(RenderManagerTest, CamerasRenderInDepthOrderEqualDepthsKeepTheirOrder)
{
    NewCamera("A", 1.0f);
    NewCamera("B", -1.0f);
    NewCamera("C", 1.0f);
    // B (-1) goes in front of A (1). C has the same depth as A and was added later, so it lands
    // behind A.
    EXPECT_EQ(ScreenOrder(), (std::vector<std::string>{"B", "A", "C"}));
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"render B", "render A", "render C"}));

    // Another display renders no camera.
    log.clear();
    GetRenderManager().RenderCameras(1, nullptr, nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(RenderManagerTest, DepthChangeWaitsForTheNextReAdd)
{
    Camera& a = NewCamera("A", 0.0f);
    NewCamera("B", 1.0f);
    // Changes the value but not the place in the list: A now has depth 5 and still stands before B
    // with depth 1.
    a.SetDepth(5.0f);
    EXPECT_EQ(ScreenOrder(), (std::vector<std::string>{"A", "B"}));
    // Awaking again re-inserts the camera by its current depth, so 5 now sorts behind 1.
    a.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(ScreenOrder(), (std::vector<std::string>{"B", "A"}));
}

TEST_F(RenderManagerTest, ListChangesDuringRenderingWaitForTheEnd)
{
    Camera& a = NewCamera("A", 0.0f);
    Camera& b = NewCamera("B", 1.0f);
    // Static because the hook cannot capture. It is assigned in a separate statement, since an
    // initializer would run only once and keep the old camera if the test is repeated in one
    // process.
    static Camera* s_B;
    s_B = &b;
    // A disables B while it renders: B is skipped now, removed when the pass ends.
    s_OnRender = [](Camera& camera) {
        if (std::string(camera.GetGameObject().GetName()) == "A")
            s_B->SetEnabled(false);
    };
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    // B was in the list when the pass began, so its absence here shows that the enabled state is
    // looked at again when a camera's turn comes.
    EXPECT_EQ(log, (std::vector<std::string>{"render A"}));
    EXPECT_EQ(ScreenOrder(), (std::vector<std::string>{"A"}));
    (void)a;
}

TEST_F(RenderManagerTest, TextureCamerasAreListedAfterScreenCameras)
{
    // Depth -10 would put this camera first if depth alone decided. It still comes second below,
    // because cameras with a target texture are kept apart from the screen cameras.
    Camera& textured = NewCamera("Textured", -10.0f);
    textured.SetTargetTexture(Target(16, 16));
    NewCamera("Screen", 10.0f);
    dynamic_array<Camera*> all(kMemTempAlloc);
    EXPECT_EQ(GetRenderManager().GetAllCameras(all), 2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_STREQ(all[0]->GetGameObject().GetName(), "Screen");
    EXPECT_STREQ(all[1]->GetGameObject().GetName(), "Textured");
    EXPECT_EQ(GetRenderManager().GetAllCamerasCount(), 2);

    GetRenderManager().RenderOffscreenCameras();
    EXPECT_EQ(log, (std::vector<std::string>{"render Textured"}));
}

TEST_F(RenderManagerTest, DestroyingTheCurrentCameraMakesTheFirstScreenCameraCurrent)
{
    NewCamera("First", 0.0f);
    Camera& second = NewCamera("Second", 1.0f);
    GetRenderManager().SetCurrentCamera(&second, nullptr);
    // Destroying the game object takes its Camera along, so `second` must not be used after this
    // line.
    Destroy(second.GetGameObject().GetInstanceID());
    ASSERT_NE(GetRenderManager().GetCurrentCamera(), nullptr);
    EXPECT_STREQ(GetRenderManager().GetCurrentCamera()->GetGameObject().GetName(), "First");
}

TEST_F(RenderManagerTest, MessagesAroundCullAndRender)
{
    Camera& camera = NewCamera("Eye", 0.0f);
    Listen(camera);
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    // The beforeCameraRender callback falls between the two script messages: after OnPreCull,
    // before OnPreRender.
    EXPECT_EQ(log, (std::vector<std::string>{"OnPreCull Eye", "render Eye", "OnPreRender Eye", "OnPostRender Eye"}));
}

TEST_F(RenderManagerTest, OneCameraRenderClearsItsViewportAndRestoresTheDevice)
{
    Camera& camera = NewCamera("Solid", 0.0f);
    camera.SetTargetTexture(Target(200, 100));
    camera.SetClearFlags(Camera::kSolidColor);
    camera.SetBackgroundColor(ColorRGBAf(1, 0, 0, 1));
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
    // An unusual projection and viewport, so that a restored state cannot be mistaken for a
    // default one or for the camera's own.
    Matrix4x4f before;
    before.SetOrtho(0, 4, 0, 4, -1, 1);
    device->SetProjectionMatrix(before);
    device->SetViewport(RectInt(1, 2, 3, 4));
    // Drops the calls made by the set-up, so the lines counted below come from the render alone.
    device->ClearLog();

    camera.Render(0, nullptr, "");
    const std::vector<std::string> clears = Lines("Clear");
    ASSERT_EQ(clears.size(), 1u) << device->GetLogText();
    EXPECT_NE(clears[0].find("Clear color|depth|stencil color=(1 0 0 1)"), std::string::npos) << clears[0];
    const std::vector<std::string> scissors = Lines("SetScissorRect");
    ASSERT_FALSE(scissors.empty()) << device->GetLogText();
    // The normalized rect (0.5, 0, 0.5, 1) on a 200x100 target gives x = 0.5 * 200 = 100, y = 0,
    // width = 0.5 * 200 = 100 and height = 1 * 100 = 100.
    EXPECT_NE(scissors.back().find("100 0 100 100"), std::string::npos) << scissors.back();
    // The manual render puts the device back as it found it.
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(device->GetProjectionMatrix(), before));
    EXPECT_EQ(device->GetViewport(), RectInt(1, 2, 3, 4));
    // One manual Render is expected to reach the callback twice, whereas RenderCameras logs each
    // camera once. A hook used with Render has to cope with that.
    EXPECT_EQ(log, (std::vector<std::string>{"render Solid", "render Solid"}));
}

TEST_F(RenderManagerTest, RefusedRendersSayWhy)
{
    Camera& camera = NewCamera("Busy", 0.0f);
    // Rendering the camera again from inside its own render.
    s_OnRender = [](Camera& c) {
        // Stops endless recursion should the nested render reach this hook again. It is reset at
        // the end so that a later render can try the nested call anew.
        static bool inner = false;
        if (inner)
            return;
        inner = true;
        CullResults culled;
        // Set by hand, as no cull has filled these results. The refusal under test is about the
        // camera being in use.
        culled.isCulled = 1;
        c.StandaloneRender(culled, 0, nullptr, nullptr);
        inner = false;
    };
    gameobject_test::LogCapture errors;
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    EXPECT_TRUE(errors.Contains("Attempting to render from camera 'Busy' that is currently being used to render. "
        "Create a copy of the camera (Camera.CopyFrom) if you wish to do this."));

    // A camera that becomes invalid in its pre-render callback.
    s_OnRender = [](Camera& c) { c.SetNormalizedViewportRect(Rectf(0, 0, 0, 0)); };
    // A second capture, so the check below sees only what is logged from here on. The hook's
    // zero-sized viewport is set before OnPreRender is sent, so the validity check after that
    // message finds it.
    gameobject_test::LogCapture invalid;
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    EXPECT_TRUE(invalid.Contains("After executing OnPreRender callback, Camera 'Busy' is no longer valid to use for "
        "rendering."));
    (void)camera;
}

TEST_F(RenderManagerTest, CameraStackTargetTypes)
{
    // The rows below fill these fields by position, so a field added or moved here means changing
    // each row. For example, "explicit buffers" has all five flags false, bufferCount 2, no target
    // texture, and expects kCameraStackTarget.
    struct Case
    {
        const char* what;
        bool intermediate, effectCommandBuffers, hdr, deferred, msaa;
        int bufferCount;
        bool targetTexture;
        int expected;
    };
    // Shared by the rows with targetTexture set. No HDR format is requested for it, which the "LDR
    // target wanting HDR" row relies on.
    RenderTexture* target = Target(64, 64);
    const Case cases[] = {
        {"plain screen camera with MSAA", false, false, false, false, true, 0, false, kCameraStackBackBuffer},
        {"image effects", true, false, false, false, true, 0, false, kCameraStackIntermediate},
        {"HDR", false, false, true, false, true, 0, false, kCameraStackIntermediate},
        {"deferred", false, false, false, true, false, 0, false, kCameraStackIntermediate},
        {"explicit buffers", false, false, false, false, false, 2, false, kCameraStackTarget},
        {"target texture", false, false, false, false, false, 0, true, kCameraStackTarget},
        {"target with effect command buffers", false, true, false, false, false, 0, true, kCameraStackIntermediate},
        {"LDR target wanting HDR", false, false, true, false, false, 0, true, kCameraStackIntermediate},
    };
    for (const Case& c : cases)
    {
        CameraStackFlags flags;
        flags.intermediate = c.intermediate;
        flags.effectCommandBuffers = c.effectCommandBuffers;
        flags.hdr = c.hdr;
        flags.deferred = c.deferred;
        flags.msaa = c.msaa;
        CameraStackProperties properties;
        properties.bufferCount = c.bufferCount;
        properties.targetTexture = c.targetTexture ? target : nullptr;
        EXPECT_EQ(CameraStackRenderingState::ChooseTargetType(flags, properties, true), c.expected) << c.what;
    }
    // With default flags and no target, stereo alone is enough to select the stereo intermediate
    // target.
    CameraStackProperties stereo;
    stereo.stereo = 1;
    EXPECT_EQ(CameraStackRenderingState::ChooseTargetType(CameraStackFlags(), stereo, true),
        kCameraStackStereoIntermediate);
}

TEST_F(RenderManagerTest, NeighboursWithTheSameTargetShareAStack)
{
    Camera& a = NewCamera("A", 0.0f);
    Camera& b = NewCamera("B", 1.0f);
    Camera& c = NewCamera("C", 2.0f);
    // A and B keep the same default viewport and share a stack despite their different depths.
    // This smaller rect is what puts C in a stack of its own.
    c.SetNormalizedViewportRect(Rectf(0.25f, 0.25f, 0.5f, 0.5f));
    Camera& d = NewCamera("D", 3.0f);
    // D is still passed in below, so BuildCameraStacks itself has to leave out disabled cameras:
    // four go in, and the two stacks hold 2 + 1.
    d.SetEnabled(false);
    dynamic_array<Camera*> cameras(kMemTempAlloc);
    for (Camera* camera : {&a, &b, &c, &d})
        cameras.push_back(camera);
    std::vector<CameraStack> stacks;
    BuildCameraStacks(cameras, stacks);
    ASSERT_EQ(stacks.size(), 2u);
    EXPECT_EQ(stacks[0].cameras.size(), 2u);
    EXPECT_EQ(stacks[1].cameras.size(), 1u);
    EXPECT_EQ(stacks[1].cameras[0], c.GetInstanceID());
}

namespace
{
std::vector<Matrix4x4f>* s_Views = nullptr;
// Samples the view matrix during the render, because RenderToCubemap puts the camera's own matrix
// back before it returns.
void RecordView(Camera& camera)
{
    if (s_Views != nullptr)
        s_Views->push_back(camera.GetWorldToCameraMatrix());
}
}

TEST_F(RenderManagerTest, RenderToCubemapDrawsTheMaskedFacesAndRestoresTheCamera)
{
    Camera& camera = NewCamera("Probe", 0.0f);
    // Off the origin, so the face matrices must include the translation. The point (5, 2, 3) used
    // below is 5 - 1 = 4 units along +X, hence z = -4 in face 0's view.
    camera.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    RenderTexture* target = Target(32, 32);
    camera.SetTargetTexture(target);
    // These explicit settings are compared again after the call. Setting the aspect also makes it
    // non-implicit, and that state has to survive too.
    camera.SetFieldOfView(70.0f);
    camera.SetAspect(1.5f);
    camera.SetRenderingPath(0);
    RenderTexture* cube = Target(16, 16);
    cube->SetDimension(kTexDimCube);

    std::vector<Matrix4x4f> views;
    s_Views = &views;
    GetGlobalCallbacks().beforeCameraRender.Register(&RecordView);
    // Each bit of the mask selects one face: 0x21 is binary 100001, so bits 0 and 5 are set and
    // two views are recorded, face 0 first.
    EXPECT_TRUE(camera.RenderToCubemap(cube, 0x21));
    GetGlobalCallbacks().beforeCameraRender.Unregister(&RecordView);
    s_Views = nullptr;

    // Fatal on purpose, since the checks after it index views[0] and views[1].
    ASSERT_EQ(views.size(), 2u);
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(views[0], CubemapFaceViewMatrix(0, Vector3f(1, 2, 3))));
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(views[1], CubemapFaceViewMatrix(5, Vector3f(1, 2, 3))));
    // Face 0 looks along +X: a point in front of it lies on the camera's -z axis.
    EXPECT_NEAR(views[0].MultiplyPoint3(Vector3f(5, 2, 3)).z, -4.0f, 1e-5f);
    EXPECT_EQ(camera.GetFieldOfView(), 70.0f);
    EXPECT_EQ(camera.GetAspect(), 1.5f);
    EXPECT_FALSE(camera.IsImplicitAspect());
    EXPECT_EQ(camera.GetStoredRenderingPath(), 0);
    EXPECT_EQ(camera.GetTargetTexture(), target);
    EXPECT_TRUE(camera.IsImplicitWorldToCameraMatrix());
}

TEST_F(RenderManagerTest, RenderToCubemapRefusesOtherTargets)
{
    Camera& camera = NewCamera("Probe", 0.0f);
    // Hides the fixture's log of the same name. One capture serves all three refusals because each
    // has its own text.
    gameobject_test::LogCapture log;
    // 0x3F sets bits 0 to 5, all six faces, so the refusal is due to the target and not to an
    // empty mask.
    EXPECT_FALSE(camera.RenderToCubemap(Target(16, 16), 0x3F));
    EXPECT_TRUE(log.Contains("Render texture must be a cubemap for camera with name 'Probe'"));
    EXPECT_FALSE(camera.RenderToCubemap(nullptr, 0x3F));
    EXPECT_TRUE(log.Contains("A valid cubemap texture or render texture must be provided for camera with name 'Probe'."));
    Cubemap* unreadable = Make<Cubemap>();
    unreadable->SetIsReadable(false);
    EXPECT_FALSE(camera.RenderToCubemap(unreadable, 0x3F));
    EXPECT_TRUE(log.Contains("Unable to render to cubemap for camera with name 'Probe'. Make sure it's marked as "
        "'Readable'."));
}

TEST_F(RenderManagerTest, CubemapFiltersWithoutTheirShadersFail)
{
    // Both textures are made proper cubemaps, so their dimension is not what makes the steps fail.
    RenderTexture* a = Target(16, 16);
    RenderTexture* b = Target(16, 16);
    a->SetDimension(kTexDimCube);
    b->SetDimension(kTexDimCube);
    // The filter shaders are not loaded here: the step fails, it is not done.
    EXPECT_EQ(ConvolveCubemap(a, b, 0, 0x3F, 1, 8, true), kConvolveFailed);
    // A null source is reported through the same failure value as the missing shaders.
    EXPECT_EQ(ConvolveCubemap(nullptr, b, 0, 0x3F, 1, 8, true), kConvolveFailed);
    EXPECT_FALSE(BlendCubemap(a, b, b, 0.5f));
}

TEST_F(RenderManagerTest, DepthTextureIsMadeOnlyWhenAsked)
{
    Camera& camera = NewCamera("Depth", 0.0f);
    camera.SetTargetTexture(Target(32, 32));
    camera.SetClearFlags(Camera::kSolidColor);
    bool softParticles = true;
    // Zero even with soft particles passed as true: with no depth mode set, the camera asks for no
    // depth texture.
    EXPECT_EQ(camera.GetDepthTexturesToRender(softParticles), 0u);
    device->ClearLog();
    camera.Render(0, nullptr, "");
    // The baseline: one clear, for the camera's own target. The depth pass shows up below as a
    // second clear.
    EXPECT_EQ(Lines("Clear").size(), 1u) << device->GetLogText();

    camera.SetDepthTextureMode(Camera::kDepthTextureDepth);
    device->ClearLog();
    camera.Render(0, nullptr, "");
    const std::vector<std::string> clears = Lines("Clear");
    ASSERT_EQ(clears.size(), 2u) << device->GetLogText();
    // The depth texture first, cleared to white, then the camera's own target.
    EXPECT_NE(clears[0].find("color=(1 1 1 1) depth=1"), std::string::npos) << clears[0];
    // Released again when the camera's render ends.
    EXPECT_EQ(camera.GetDepthTexture(), nullptr);
}
