// The engine's entry layer as the shell drives it: the pause protocol's
// messages on resigning and becoming active, the rendering-API choice from the
// build settings' renderer list, and orientation requests carried out once.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Classes/DisplayServices.h"
#include "Classes/Joysticks.h"
#include "Classes/OrientationSupport.h"
#include "Classes/ShellWindow.h"
#include "Classes/LibEntryPoint.h"
#include "Classes/SedgeAppController.h"
#include "Classes/ScreenState.h"
#include "Classes/Sensors.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Input/iPhoneInputImpl.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Shaders/Tests/ConsoleCapture.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"

namespace
{
std::vector<std::string> s_Log;

void RecordPauseMessage(bool paused)
{
    s_Log.push_back(paused ? "OnApplicationPause(true)" : "OnApplicationPause(false)");
}

// The entry layer itself behind the controller; a frame is the engine's
// delivery of the screen events, which is where queued messages go out.
class EntryLayerEngine : public ShellEngine
{
public:
    void FrameStep() override
    {
        s_Log.push_back("frame");
        SedgeDeliverScreenEvents();
    }
    void SetPaused(bool paused) override
    {
        ShellEngine::SetPaused(paused);
        s_Log.push_back(paused ? "paused" : "running");
    }
    void SetFocus(bool) override {}
    void ApplyScreenRequests() override {}
    bool UsesCustomBackgroundBehavior() override { return false; }
    void TryResumeMovie() override {}
    void StartEngineGraphics() override {}
    void updateDisplayListCacheInSedge() override {}
    void StartFirstScene() override {}
};

class EntryLayerTest : public ::testing::Test
{
protected:
    // The engine's types, so that its managers can be made.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
    }
    void SetUp() override
    {
        s_Log.clear();
        ResetScreenStateForTests();
        ResetEntryLayerForTests();
        SedgeSetPauseBroadcast(&RecordPauseMessage);
        SetScreenEventTargets(ScreenEventTargets {nullptr, &RecordPauseMessage});
        Install(kBuildSettings, ::Object::Produce<BuildSettings>());
        Install(kPlayerSettings, ::Object::Produce<PlayerSettings>());
        SetPlayerPause(kPlayerRunning, false);
        ASSERT_NE(nullptr, GetBuildSettings());
    }
    void TearDown() override
    {
        SetPlayerPause(kPlayerRunning, false);
        for (auto& [slot, previous] : m_Previous)
        {
            ::Object* made = ManagerInstanceAt(slot);
            SetManagerInstance(slot, previous);
            DestroyObjectHighLevel(made);
        }
        m_Previous.clear();
        ResetEntryLayerForTests();
        ResetScreenStateForTests();
    }
    void Install(int slot, ::Object* manager)
    {
        m_Previous.push_back({slot, ManagerInstanceAt(slot)});
        SetManagerInstance(slot, manager);
    }
    // A quality level of the test's own and the master ES 3 context current,
    // the shell's rendering started on it; null when the context cannot be made.
    QualitySettings* StartMasterContextGLES()
    {
        QualitySettings* quality = ::Object::Produce<QualitySettings>();
        quality->Reset();
        Install(kQualitySettings, quality);
        quality->SetCurrentIndexNoApply(0);
        SetShellWindowGLES(nullptr);
        SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
        if (!CreateMasterGraphicsContext(kShellRenderingAPIGLES3) || !MakeMasterGraphicsContextCurrent() || !InitRenderingGLES())
            return nullptr;
        return quality;
    }
    // A screen manager of the test's own and the main display at the size of the
    // context's display buffers (the window's).
    static bool StartMainDisplayAtWindowSize()
    {
        CreateScreenManager();
        DisplayManager& displays = DisplayManager::Instance();
        displays.Initialize({1}, 1);
        const DisplayFramebufferGLES& framebuffer = GetDisplayFramebufferGLES();
        displays.mainDisplay()->setScreenSize(uint32_t(framebuffer.width), uint32_t(framebuffer.height));
        return SetShellScreenSize(framebuffer.width, framebuffer.height, 0.0f);
    }
    // The screen manager's blit texture lives until shutdown: a test's goes with
    // the test's screen manager.
    static void ReleaseScreenManagerAndBlitTexture()
    {
        DestroyObjectHighLevel(GetScreenManager().GetLowerResBlitTexture());
        ReleaseScreenManager();
    }
    std::string Log()
    {
        std::string joined;
        for (const std::string& entry : s_Log)
            joined += (joined.empty() ? "" : " ") + entry;
        s_Log.clear();
        return joined;
    }
    std::vector<std::pair<int, ::Object*>> m_Previous;
};

TEST_F(EntryLayerTest, ResigningSendsThePauseInOneMoreFrameAndBecomingActiveTheResumeInTheNext)
{
    EntryLayerEngine engine;
    SedgeAppController app(engine);
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    EXPECT_EQ("frame", Log());
    app.applicationWillResignActive();
    // The queued message goes out in the extra frame; pausing then sends no second one.
    EXPECT_EQ("frame OnApplicationPause(true) paused", Log());
    EXPECT_TRUE(SedgeIsPaused());
    app.applicationDidBecomeActive();
    EXPECT_EQ("running", Log());
    EXPECT_FALSE(SedgeIsPaused());
    app.repaintDisplayLink();
    EXPECT_EQ("frame OnApplicationPause(false)", Log());
    app.repaintDisplayLink();
    EXPECT_EQ("frame", Log());
}

TEST_F(EntryLayerTest, PauseRequestsQueueOneMessageAndAnUnqueuedPauseSendsItAtOnce)
{
    SedgeQueuePauseMessage();
    SedgeQueuePauseMessage();
    SedgeDeliverScreenEvents();
    EXPECT_EQ("OnApplicationPause(true)", Log());
    SedgeSetPaused(true);
    EXPECT_EQ("", Log());
    // Already paused: no pause message is queued.
    SedgeQueuePauseMessage();
    SedgeDeliverScreenEvents();
    EXPECT_EQ("", Log());
    // Without a queued message the change is announced at once.
    SedgeSetPaused(false);
    EXPECT_EQ("OnApplicationPause(false)", Log());
    // Running: a resume request does nothing.
    SedgeQueueResumeMessage();
    SedgeDeliverScreenEvents();
    EXPECT_EQ("", Log());
}

// The main display's surface from the quality level and a script's resolution.
TEST_F(EntryLayerTest, SurfaceParametersFromTheQualityLevelGiveTheRenderSizeAndSampleCount)
{
    QualitySettings* quality = ::Object::Produce<QualitySettings>();
    quality->Reset();
    Install(kQualitySettings, quality);
    quality->SetCurrentIndexNoApply(0);
    const struct
    {
        int32_t antiAliasing, samples;
    } samples[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {8, 4}, {-1, 1}};
    for (const auto& c : samples)
    {
        quality->GetLevelsForWriting()[0].antiAliasing = c.antiAliasing;
        EXPECT_EQ(c.samples, SedgeSurfaceSampleCount(1)) << c.antiAliasing;
    }
    CreateScreenManager();
    ASSERT_TRUE(SetShellScreenSize(450, 800, 0.0f));
    DisplayManager& displays = DisplayManager::Instance();
    displays.Initialize({1}, 1);
    displays.mainDisplay()->setScreenSize(450, 800);
    quality->GetLevelsForWriting()[0].antiAliasing = 4;
    ASSERT_TRUE(SedgeRecreateMainDisplaySurface(false));
    EXPECT_EQ(450u, displays.mainDisplay()->surface().renderWidth);
    EXPECT_EQ(4, displays.mainDisplay()->surface().sampleCount);
    EXPECT_FALSE(SedgeRecreateMainDisplaySurface(false)); // nothing changed
    // Screen.SetResolution: the engine renders at that size, the display keeps its own.
    ScreenManagerIPhone& screen = dynamic_cast<ScreenManagerIPhone&>(GetScreenManager());
    screen.SetResolutionHook(&SedgeSetRequestedScreenSize);
    screen.SetRequestedResolution(225, 400, -1, -1);
    ASSERT_TRUE(screen.ApplyPendingResolution());
    int32_t width = 0, height = 0;
    SedgeRenderingSize(&width, &height);
    EXPECT_EQ(225, width);
    EXPECT_EQ(400, height);
    ASSERT_TRUE(SedgeRecreateMainDisplaySurface(false));
    const SedgeDisplaySurfaceBase& surface = displays.mainDisplay()->surface();
    EXPECT_EQ(225u, surface.renderWidth);
    EXPECT_EQ(400u, surface.renderHeight);
    EXPECT_EQ(450u, surface.displayWidth);
    EXPECT_EQ(225, screen.GetWidth());
    EXPECT_EQ(400, screen.GetHeight());
    int32_t drawnWidth = 0, drawnHeight = 0;
    ASSERT_TRUE(GetWindowDrawableSizeGLES(&drawnWidth, &drawnHeight));
    EXPECT_EQ(225, drawnWidth);
    SetRenderingSizeGLES(0, 0);
    SetDisplaySampleCountGLES(1);
    displays.Reset();
    ReleaseScreenManagerAndBlitTexture();
}

// The quality level's anti-aliasing reaches the context's display buffers: the
// present after the rebuild gives them the samples, and at the next repaint's
// check the main display's record names the multisampled framebuffer and the
// one it resolves into.
TEST_F(EntryLayerTest, TheQualityLevelsAntiAliasingMultisamplesTheMainDisplayFromTheNextPresent)
{
    QualitySettings* quality = StartMasterContextGLES();
    ASSERT_NE(nullptr, quality);
    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    ASSERT_TRUE(StartMainDisplayAtWindowSize());
    DisplayManager& displays = DisplayManager::Instance();
    const DisplayFramebufferGLES& framebuffer = GetDisplayFramebufferGLES();
    const struct
    {
        int32_t antiAliasing, samples;
    } cases[] = {{2, 2}, {8, 4}, {0, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.antiAliasing);
        quality->GetLevelsForWriting()[0].antiAliasing = c.antiAliasing;
        ASSERT_TRUE(SedgeRecreateMainDisplaySurface(false));
        const SedgeDisplaySurfaceGLES& record = displays.mainDisplay()->surface();
        EXPECT_EQ(c.samples, record.sampleCount);
        SedgeNotifyPresent(SedgeFrameStats());
        // The repaint's check after that present: nothing is stale, the record follows.
        EXPECT_FALSE(SedgeRecreateMainDisplaySurface(false));
        const int32_t built = std::min<int32_t>(c.samples, std::max<GLint>(maxSamples, 1));
        EXPECT_EQ(built, framebuffer.sampleCount);
        if (built > 1)
        {
            GLint samples = 0;
            glBindRenderbuffer(GL_RENDERBUFFER, framebuffer.colorRenderbuffer);
            glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
            EXPECT_GE(samples, built); // the driver may round up
            EXPECT_EQ(framebuffer.framebuffer, record.msaaFramebuffer);
            EXPECT_EQ(framebuffer.resolveFramebuffer, record.displayFramebuffer);
        }
        else
        {
            EXPECT_EQ(0u, record.msaaFramebuffer);
            EXPECT_EQ(framebuffer.framebuffer, record.displayFramebuffer);
        }
    }
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    displays.Reset();
    ReleaseScreenManagerAndBlitTexture();
    DestroyMasterGraphicsContext();
}

// At the window's size the display's buffers have no resolution target: following
// them binds nothing and so asks the screen manager for no blit texture.
TEST_F(EntryLayerTest, FollowingTheDisplaysBuffersAtTheWindowsSizeMakesNoBlitTexture)
{
    ASSERT_NE(nullptr, StartMasterContextGLES());
    ASSERT_TRUE(StartMainDisplayAtWindowSize());
    DisplayManager& displays = DisplayManager::Instance();
    const DisplayFramebufferGLES& framebuffer = GetDisplayFramebufferGLES();
    ASSERT_TRUE(SedgeRecreateMainDisplaySurface(true));
    SedgeFollowMainDisplayBuffersGLES(*displays.mainDisplay()->surfaceGLES());
    EXPECT_EQ(0u, framebuffer.renderColorTexture);
    EXPECT_EQ(nullptr, GetScreenManager().FindLowerResBlitTexture());
    displays.Reset();
    ReleaseScreenManager();
    DestroyMasterGraphicsContext();
}

// At a script's resolution the frame ends in a texture of that size, with or
// without multisampling, and the screen manager's lower-resolution blit texture
// samples it: its ID names that texture on the device, with the target's size
// and texel size. Back at the window's size the texture goes and the ID names nothing.
TEST_F(EntryLayerTest, AScriptsResolutionEndsTheFrameInTheTextureTheScreenManagersBlitTextureNames)
{
    QualitySettings* quality = StartMasterContextGLES();
    ASSERT_NE(nullptr, quality);
    GfxDeviceRecording device;
    SetTextureGfxDevice(&device);
    CreateScreenManager();
    DisplayManager& displays = DisplayManager::Instance();
    displays.Initialize({1}, 1);
    const DisplayFramebufferGLES& framebuffer = GetDisplayFramebufferGLES();
    const int32_t windowWidth = framebuffer.width, windowHeight = framebuffer.height;
    const int32_t width = windowWidth / 2, height = windowHeight / 2;
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    displays.mainDisplay()->setScreenSize(uint32_t(windowWidth), uint32_t(windowHeight));
    ASSERT_TRUE(SetShellScreenSize(windowWidth, windowHeight, 0.0f));
    ScreenManagerIPhone& screen = dynamic_cast<ScreenManagerIPhone&>(GetScreenManager());
    screen.SetResolutionHook(&SedgeSetRequestedScreenSize);
    LowerResBlitTexture* blit = screen.GetLowerResBlitTexture();
    GLuint probe = 0;
    glGenFramebuffers(1, &probe);
    // Each case draws its own colour, so a texture left from the last one does not pass.
    const struct
    {
        int32_t antiAliasing;
        uint8_t red, green;
    } cases[] = {{0, 255, 0}, {4, 0, 255}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.antiAliasing);
        const int32_t antiAliasing = c.antiAliasing;
        quality->GetLevelsForWriting()[0].antiAliasing = antiAliasing;
        screen.SetRequestedResolution(width, height, -1, -1);
        ASSERT_TRUE(screen.ApplyPendingResolution());
        ASSERT_TRUE(SedgeRecreateMainDisplaySurface(false));
        // The present rebuilds the buffers with the samples; the device then
        // gives them the rendering size; the repaint's check follows both.
        SedgeNotifyPresent(SedgeFrameStats());
        ASSERT_TRUE(ResizeDisplayFramebufferGLES(width, height));
        SedgeRecreateMainDisplaySurface(false);
        const SedgeDisplaySurfaceGLES& record = *displays.mainDisplay()->surfaceGLES();
        const GLuint texture = framebuffer.renderColorTexture;
        ASSERT_NE(0u, texture);
        EXPECT_EQ(texture, record.renderColorTexture);
        EXPECT_EQ(width, blit->GetDataWidth());
        EXPECT_EQ(height, blit->GetDataHeight());
        EXPECT_FLOAT_EQ(1.0f / float(width), blit->GetTexelSize().x);
        EXPECT_FLOAT_EQ(1.0f / float(height), blit->GetTexelSize().y);
        ASSERT_NE(0u, blit->GetTextureID());
        EXPECT_EQ(reinterpret_cast<void*>(uintptr_t(texture)), GetTextureIDMap().GetResource(blit->GetTextureID()));
        // What the engine draws, resolved at present, is what the texture holds.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.framebuffer);
        glViewport(0, 0, width, height);
        glClearColor(c.red / 255.0f, c.green / 255.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SedgeNotifyPresent(SedgeFrameStats());
        glBindFramebuffer(GL_FRAMEBUFFER, probe);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ASSERT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), glCheckFramebufferStatus(GL_FRAMEBUFFER));
        uint8_t pixel[4] = {};
        glReadPixels(width - 1, height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(c.red, pixel[0]);
        EXPECT_EQ(c.green, pixel[1]);
        EXPECT_EQ(255, pixel[3]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // The window's size again: the shell's buffers drop the texture, the blit texture names none.
    SetRenderingSizeGLES(0, 0);
    ASSERT_TRUE(ResizeDisplayFramebufferGLES(windowWidth, windowHeight));
    SedgeFollowMainDisplayBuffersGLES(*displays.mainDisplay()->surfaceGLES());
    EXPECT_EQ(0u, framebuffer.renderColorTexture);
    EXPECT_EQ(0u, displays.mainDisplay()->surfaceGLES()->renderColorTexture);
    EXPECT_EQ(0, blit->GetDataWidth());
    EXPECT_EQ(nullptr, GetTextureIDMap().GetResource(blit->GetTextureID()));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    glDeleteFramebuffers(1, &probe);
    DestroyObjectHighLevel(blit);
    SedgeSetRequestedScreenSize(0, 0);
    SetDisplaySampleCountGLES(1);
    displays.Reset();
    ReleaseScreenManager();
    SetTextureGfxDevice(nullptr);
    DestroyMasterGraphicsContext();
}

TEST(RenderingAPI, TheBuildSettingsRendererListChoosesTheFirstAPIThatCanBeMade)
{
    auto metalAndES3 = [](int32_t api) { return api == 3 || api == 4; };
    auto onlyES3 = [](int32_t api) { return api == 3; };
    auto onlyES2 = [](int32_t api) { return api == 2; };
    auto nothing = [](int32_t) { return false; };
    struct Case
    {
        std::vector<int32_t> renderers;
        bool (*canMake)(int32_t);
        std::vector<int32_t> wanted;
        int32_t chosen;
    };
    const Case cases[] = {
        {{16, 11}, +onlyES3, {4, 3}, 3},     // no Metal: ES 3
        {{16, 11}, +metalAndES3, {4, 3}, 4},
        {{11, 8}, +onlyES2, {3, 2}, 2},
        {{17, 21}, +onlyES2, {2}, 2},        // none of 8, 11, 16: ES 2
        {{}, +onlyES2, {2}, 2},
        {{4, 8, 11, 16}, +onlyES3, {2, 3}, 3}, // only the first three entries count
        {{8}, +nothing, {2}, 0},
    };
    for (const Case& c : cases)
    {
        int32_t wanted[3] = {};
        const int32_t count = SedgeGetWantedRenderingAPIsFrom(c.renderers.data(), int32_t(c.renderers.size()), 3, wanted);
        EXPECT_EQ(c.wanted, std::vector<int32_t>(wanted, wanted + count));
        EXPECT_EQ(c.chosen, SedgeChooseRenderingAPI(wanted, count, c.canMake));
    }
}

// The graphics-initialized message starts the selected API's side of the shell:
// on the explicit-API device that turns multisampling on, which the main
// display's rebuild checks follow; each start-up refuses the other API.
TEST(RenderingAPI, TheGraphicsStartOfTheExplicitAPIDeviceTurnsMultisamplingOn)
{
    SetShellWindowGLES(nullptr);
    ASSERT_TRUE(CreateMasterGraphicsContext(kShellRenderingAPIGLES3));
    ASSERT_TRUE(MakeMasterGraphicsContextCurrent());
    ConsoleCapture console;
    // The ES 2 start-up asks for Apple's multisampling extension, which Mesa does not name.
    SetSelectedRenderingAPI(kShellRenderingAPIGLES2);
    ASSERT_TRUE(InitRenderingGLES());
    ASSERT_FALSE(GetShellGLESExtensionFlags().multisampleSupported);
    SetSelectedRenderingAPI(kShellRenderingAPIMetal);
    ShellGraphicsMessage("callbackGfxInited");
    EXPECT_TRUE(IsShellRenderingReady());
    EXPECT_TRUE(GetShellGLESExtensionFlags().multisampleSupported);
    EXPECT_FALSE(InitRenderingGLES());
    SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
    EXPECT_FALSE(InitRenderingMTL());
    EXPECT_NE(std::string::npos, console.Text().find("api == apiMetal (InitRenderingMTL, API 3)")) << console.Text();
    ASSERT_TRUE(InitRenderingGLES());
    DestroyMasterGraphicsContext();
    EXPECT_FALSE(IsShellRenderingReady());
}

TEST(ShellOrientation, AnAutorotationMaskChangeIsCarriedOutOnceAndItsFlagCleared)
{
    ResetScreenStateForTests();
    CreateScreenManager();
    ScreenManager& screen = GetScreenManager();
    for (uint32_t bit : {1u, 2u, 4u, 8u})
        screen.SetIsOrientationEnabled(bit, true);
    ASSERT_TRUE(SedgeRequestScreenOrientation(5, 0));
    class Quiet : public ShellEngine
    {
    public:
        void StartEngineWithoutGraphics(const char*) override {}
        void selectRenderingAPI() override {}
        bool IsPaused() override { return true; }
    } engine;
    SedgeAppController app(engine);
    app.checkOrientationRequest();
    EXPECT_FALSE(SedgeIsOrientationRequestPending());
    EXPECT_FALSE(SedgeOrientationMaskChanged());
    const int32_t transitions = app.GetTransitionCount();
    const int32_t attempts = app.GetRotationAttempts();
    EXPECT_EQ(1, transitions);
    // Landscape left is no longer allowed: the mask changed once.
    screen.SetIsOrientationEnabled(8, false);
    EXPECT_TRUE(SedgeOrientationMaskChanged());
    app.checkOrientationRequest();
    EXPECT_EQ(attempts + 1, app.GetRotationAttempts());
    EXPECT_FALSE(SedgeOrientationMaskChanged());
    // Nothing new: later repaints do nothing.
    for (int i = 0; i < 3; ++i)
        app.checkOrientationRequest();
    EXPECT_EQ(attempts + 1, app.GetRotationAttempts());
    EXPECT_EQ(transitions, app.GetTransitionCount());
    // A fixed orientation goes to its own controller, once.
    ASSERT_TRUE(SedgeRequestScreenOrientation(2, 1u << 2));
    app.checkOrientationRequest();
    app.checkOrientationRequest();
    EXPECT_EQ(transitions + 1, app.GetTransitionCount());
    EXPECT_EQ(2, app.interfaceOrientation());
    ReleaseScreenManager();
    ResetScreenStateForTests();
}

TEST_F(EntryLayerTest, JoystickButtonsReachTheOldInputManagerOnlyWhileTheSettingsKeepItsSupport)
{
    Install(kInputManager, ::Object::Produce<InputManager>());
    InputManager* input = GetInputManagerPtr();
    ASSERT_NE(nullptr, input);
    const int32_t button = NameToKeyCode("joystick 1 button 3");
    JoystickSink& sink = InputManagerJoystickSink();
    sink.Key(button, true);
    sink.Axis(1, 3, 0.5f);
    EXPECT_TRUE(input->GetKey(button));
    EXPECT_FLOAT_EQ(0.5f, input->GetJoystickAxis(1, 3));
    const int32_t other = NameToKeyCode("joystick 1 button 4");
    GetPlayerSettingsPtr()->disableOldInputManagerSupport = true;
    sink.Key(other, true);
    EXPECT_FALSE(input->GetKey(other));
    // Axes are not the old manager's buttons: they still arrive.
    sink.Axis(1, 3, -0.25f);
    EXPECT_FLOAT_EQ(-0.25f, input->GetJoystickAxis(1, 3));
}

TEST(ShellOrientation, TheContentTurnsWithTheInterface)
{
    const struct
    {
        int32_t content, from, to, expected;
    } cases[] = {
        {1, 1, 3, 3}, {3, 3, 1, 1}, {1, 1, 2, 2}, {3, 3, 4, 4}, {4, 4, 3, 3}, {4, 4, 1, 1}, {2, 2, 3, 3},
        // The same orientation is no turn; a content that is not one of the four stays.
        {2, 3, 3, 2}, {0, 1, 3, 0},
        // Values above 4 count as portrait.
        {1, 7, 3, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, OrientationAfterTransform(c.content, TransformBetweenOrientations(ClampedOrientation(c.from),
            ClampedOrientation(c.to)))) << c.content << " " << c.from << "->" << c.to;
}

TEST_F(EntryLayerTest, AnOrientationRequestWaitsForTheGPUThenTurnsTheViewsContent)
{
    CreateScreenManager();
    SedgeView view;
    class ViewEngine : public EntryLayerEngine
    {
    public:
        explicit ViewEngine(SedgeView& view) : m_View(view) {}
        SedgeView* sedgeView() override { return &m_View; }
        void StartEngineWithoutGraphics(const char*) override {}
        void selectRenderingAPI() override {}
        SedgeView& m_View;
    } engine(view);
    SedgeAppController app(engine);
    // Launch makes the portrait controller the root one; the view's content follows it.
    view.willRotateToOrientation(4, 0);
    app.didFinishLaunchingWithOptions("");
    EXPECT_EQ(1, view.contentOrientation());
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    ASSERT_TRUE(app.IsEngineReady());
    Log();
    GfxDeviceRecording device;
    SetMainGfxDevice(&device);
    ASSERT_TRUE(SedgeRequestScreenOrientation(3, 1u << 3));
    app.checkOrientationRequest();

    EXPECT_EQ(3, view.contentOrientation());
    EXPECT_FALSE(view.IsRotating());
    const std::vector<std::string> calls = device.GetLog();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "WaitForGPU")) << device.GetLogText();
    // Landscape right to portrait upside down is a quarter turn on.
    ASSERT_TRUE(SedgeRequestScreenOrientation(2, 1u << 2));
    app.checkOrientationRequest();
    EXPECT_EQ(2, view.contentOrientation());
    EXPECT_EQ(2, app.interfaceOrientation());
    SetMainGfxDevice(nullptr);
    // A wide size makes the upside-down portrait content the landscape that fits it.
    view.onUpdateSurfaceSize(800.0, 600.0);
    EXPECT_EQ(4, view.contentOrientation());
    EXPECT_EQ(800, GetScreenManager().GetWidth());
    EXPECT_EQ(600, GetScreenManager().GetHeight());
    ReleaseScreenManager();
}

// The settings behind the home indicator and the deferred edges changed: the
// next repaint asks every controller made so far to read them again, once.
TEST_F(EntryLayerTest, HomeIndicatorAndEdgeGestureChangesReachEveryControllerInTheNextRepaint)
{
    CreateScreenManager();
    class RequestsEngine : public EntryLayerEngine
    {
    public:
        void StartEngineWithoutGraphics(const char*) override {}
        void selectRenderingAPI() override {}
        void ApplyScreenRequests() override { ShellEngine::ApplyScreenRequests(); }
    } engine;
    SedgeAppController app(engine);
    SedgeInstallScreenEventTargets();
    app.didFinishLaunchingWithOptions("");
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    ASSERT_TRUE(app.IsEngineReady());
    ASSERT_TRUE(SedgeRequestScreenOrientation(3, 1u << 3));
    app.repaint();
    ASSERT_EQ(app.rootViewController(), SedgeGetRootViewController());
    std::vector<SedgeViewControllerBase*> controllers;
    app.executeForEveryViewController([&](SedgeViewControllerBase* c) { controllers.push_back(c); });
    ASSERT_EQ(2u, controllers.size()); // portrait at launch, then landscape right

    GetPlayerSettingsPtr()->hideHomeButton = true;
    GetPlayerSettingsPtr()->deferSystemGesturesMode = 4 | 8 | 16;
    SedgeQueueHideHomeButtonChange();
    SedgeQueueDeferSystemGesturesChange();
    for (SedgeViewControllerBase* c : controllers)
        EXPECT_EQ(0, c->GetHomeIndicatorUpdates() + c->GetSystemGestureUpdates()); // not before the repaint
    app.repaint();
    app.repaint();
    for (SedgeViewControllerBase* c : controllers)
    {
        EXPECT_EQ(1, c->GetHomeIndicatorUpdates());
        EXPECT_EQ(1, c->GetSystemGestureUpdates());
        EXPECT_TRUE(c->prefersHomeIndicatorAutoHidden());
        EXPECT_EQ(4u | 8u, c->preferredScreenEdgesDeferringSystemGestures()); // four edges only
    }
    ReleaseScreenManager();
}

// The scripts' SystemInfo asks the platform, which asks its sensors.
TEST_F(EntryLayerTest, TheScriptsLearnWhetherTheMachineHasAGyroscope)
{
    class Gyroscope : public MotionSensorSource
    {
    public:
        bool Open() override { return true; }
        void Close() override {}
        bool IsAccelerometerAvailable() override { return false; }
        bool IsGyroAvailable() override { return present; }
        bool ReadAccelerometer(float*, double&) override { return false; }
        bool ReadGyroscope(float*, double&) override { return false; }
        bool present = true;
    } gyroscope;
    SetMotionSensorSource(&gyroscope);
    SedgeRegisterPlatformInternalCalls();
    SedgeStartSensors();
    EXPECT_TRUE(SedgeEngine::SystemInfo::get_isGyroAvailable());
    gyroscope.present = false;
    EXPECT_FALSE(SedgeEngine::SystemInfo::get_isGyroAvailable());
    SedgeStopSensors();
    SetMotionSensorSource(nullptr);
}

// A target frame rate the scripts set reaches the display link at once; with
// no controller alive it goes nowhere.
TEST_F(EntryLayerTest, AScriptsTargetFrameRateReachesTheDisplayLink)
{
    {
        EntryLayerEngine engine;
        SedgeAppController app(engine);
        app.SetMaximumFramesPerSecond(60);
        SetTargetFrameRate(20);
        EXPECT_EQ(20, app.PreferredFramesPerSecond());
        EXPECT_FALSE(app.PumpInputAfterFrame());
        SetTargetFrameRate(144);
        EXPECT_EQ(60, app.PreferredFramesPerSecond());
        SetTargetFrameRate(-1);
        EXPECT_EQ(30, app.PreferredFramesPerSecond());
    }
    SetTargetFrameRate(50);
    SetTargetFrameRate(-1);
}

// Fixed-DPI scaling: a screen denser than the quality level's share of the
// target density renders at fewer pixels per point; nothing changes otherwise.
TEST_F(EntryLayerTest, AFixedPixelDensityRendersADenseScreenAtTheQualityLevelsShare)
{
    QualitySettings* quality = ::Object::Produce<QualitySettings>();
    quality->Reset();
    Install(kQualitySettings, quality);
    quality->SetCurrentIndexNoApply(0);
    CreateScreenManager();
    ASSERT_TRUE(SetShellScreenSize(800, 600, 192.0f));
    PlayerSettings& settings = *GetPlayerSettingsPtr();
    const struct
    {
        int32_t mode, density;
        float factor;
        int32_t width, height;
    } cases[] = {
        {1, 96, 1.0f, 400, 300},  // half the density: half the pixels per side
        {1, 96, 1.5f, 600, 450},  // the quality level keeps a larger share
        {1, 96, 2.0f, 800, 600},  // the target is not below the screen's density
        {1, 0, 1.0f, 800, 600},   // no target
        {0, 96, 1.0f, 800, 600},  // another scaling mode
    };
    SedgeView view;
    for (const auto& c : cases)
    {
        settings.resolutionScalingMode = c.mode;
        settings.targetPixelDensity = c.density;
        quality->GetLevelsForWriting()[0].resolutionScalingFixedDPIFactor = c.factor;
        view.onUpdateSurfaceSize(800.0, 600.0);
        EXPECT_EQ(c.width, GetScreenManager().GetWidth()) << c.mode << " " << c.density << " " << c.factor;
        EXPECT_EQ(c.height, GetScreenManager().GetHeight()) << c.mode << " " << c.density << " " << c.factor;
    }
    settings.resolutionScalingMode = 0;
    settings.targetPixelDensity = 0;
    ReleaseScreenManager();
}

TEST_F(EntryLayerTest, TheAccelerometerRunsOnlyAtASettingsFrequencyOfOneOrMore)
{
    struct OneReading : MotionSensorSource
    {
        bool Open() override { return true; }
        void Close() override {}
        bool IsAccelerometerAvailable() override { return true; }
        bool IsGyroAvailable() override { return false; }
        bool ReadAccelerometer(float out[3], double& t) override
        {
            out[0] = 0.5f, out[1] = 0.0f, out[2] = -0.8f;
            t = 1.0;
            return true;
        }
        bool ReadGyroscope(float*, double&) override { return false; }
    } sensors;
    SetMotionSensorSource(&sensors);
    const struct
    {
        int32_t frequency;
        float x;
    } cases[] = {{0, 0.0f}, {1, 0.5f}, {60, 0.5f}};
    for (const auto& c : cases)
    {
        GetPlayerSettingsPtr()->accelerometerFrequency = c.frequency;
        ClearAccelerationSamples();
        SedgeStartSensors();
        SedgeUpdateAccelerometer();
        float x = -1.0f, y, z;
        GetLatestAcceleration(x, y, z);
        EXPECT_FLOAT_EQ(c.x, x) << c.frequency;
        SedgeStopSensors();
    }
    SetMotionSensorSource(nullptr);
}
}
