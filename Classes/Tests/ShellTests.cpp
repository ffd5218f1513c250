/*
 * Drives the shell's platform-facing logic without a real player: frame-rate choice, clock,
 * lifecycle, key names, screen orientation and present timing. The lifecycle tests put a
 * SedgeAppController on top of a RecordingEngine that writes each recorded step into a list, then
 * compare the joined list with an expected string. Reading the list empties it, so an expectation
 * covers just the steps since the previous read. Events are delivered by calling the controller
 * directly or by mapping an SDL event first, and repaintDisplayLink() stands for one tick. The
 * main queue, the quit request, the screen manager and the graphics context are shared by the
 * whole process, so tests drain or release what they touched.
 */
#include <gtest/gtest.h>

#include <GLES3/gl3.h>
#include <SDL.h>

#include <string>
#include <vector>

#include "Classes/LibEntryPoint.h"
#include "Classes/SedgeAppController.h"
#include "Classes/FrameClock.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Classes/ShellInput.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Platform/Foundation/Foundation.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"

namespace
{
TEST(ShellFrameRate, DisplayLinkRateFollowsTheTargetUpToTheDisplay)
{
    // The first four columns are the arguments of ChooseFrameRate in order, the last two the
    // expected choice. 120 requested on a 60 Hz display is cut to 60, and a request of 0 lets the
    // script's 45 through.
    struct Case
    {
        int32_t requested, displayMax, processors, scriptTarget;
        int32_t rate;
        // Expected only where the rate reaches the display's 60 with eight processors; the same
        // request with one processor gives false.
        bool pump;
    };
    const Case cases[] = {
        {-1, 60, 8, -1, 30, false},
        {60, 60, 8, -1, 60, true},
        {120, 60, 8, -1, 60, true},
        {60, 60, 1, -1, 60, false},
        {0, 60, 8, 45, 45, false},
        {-1, 0, 8, -1, 30, false}, // an unknown display counts as 60 Hz
    };
    for (const Case& c : cases)
    {
        // The arguments are passed in the table's column order. The requested rate labels a
        // failure, although two rows share -1 and two share 60.
        const FrameRateChoice choice = ChooseFrameRate(c.requested, c.displayMax, c.processors, c.scriptTarget);
        EXPECT_EQ(c.rate, choice.framesPerSecond) << c.requested;
        EXPECT_EQ(c.pump, choice.pumpInputAfterFrame) << c.requested;
    }
}

TEST(ShellFrameClock, CountsUpAndConvertsTicks)
{
    const double a = SecondsSinceClockStart();
    const double b = SecondsSinceClockStart();
    // Two readings in a row may be equal, so the second is only required not to run backwards.
    EXPECT_GE(a, 0.0);
    EXPECT_GE(b, a);
    // 1000 x 125 / 3 is 41666.67, so the result is rounded to the nearest nanosecond, not cut off.
    // A denominator of 0 must give 0 instead of dividing.
    EXPECT_EQ(41667u, ShellTicksToNanoseconds(1000, 125, 3));
    EXPECT_EQ(0u, ShellTicksToNanoseconds(1000, 1, 0));
}

TEST(ShellFrameClock, ManualPacerNeverSleeps)
{
    FramePacer pacer;
    // Manual pacing returns from the wait at once but still counts the frame. The loop's 100 waits
    // therefore have to leave a count of 100 and finish within one second.
    pacer.SetManual(true);
    const double start = SecondsSinceClockStart();
    for (int i = 0; i < 100; ++i)
        pacer.WaitForNextFrame(1);
    EXPECT_EQ(100, pacer.GetFrameCount());
    EXPECT_LT(SecondsSinceClockStart() - start, 1.0);
}

// A recording shell: every entry point and shell step the controller calls, in order.
class RecordingEngine : public ShellEngine
{
public:
    // The path is stored with the step, so the expected string also checks that the launch options
    // reached the engine unchanged.
    void StartEngineWithoutGraphics(const char* bundle) override { calls.push_back(std::string("nographics:") + bundle); }
    void selectRenderingAPI() override { calls.push_back("api"); }
    void createSedgeView() override { calls.push_back("view"); }
    void InitializeDisplays() override { calls.push_back("displays"); }
    void showLaunchScreen() override { calls.push_back("launch"); }
    void InitializeKeyboard() override { calls.push_back("keyboard"); }
    // The device's creation calls the shell back.
    void StartEngineGraphics() override
    {
        // Recorded before the callback, which comes back through the controller into
        // callbackGfxInited() below. That nesting is why "graphics" stands directly before
        // "gfxinited" in the expected start.
        calls.push_back("graphics");
        SedgeNotifyGfxInited();
    }
    void callbackGfxInited() override { calls.push_back("gfxinited"); }
    void updateDisplayListCacheInSedge() override { calls.push_back("displaylist"); }
    void StartFirstScene() override { calls.push_back("scene"); }
    void hideLaunchScreen() override { calls.push_back("unlaunch"); }
    void createDisplayLink() override { calls.push_back("link"); }
    bool IsPaused() override { return paused; }
    void SetPaused(bool p) override
    {
        // The flag is kept as well as logged, because IsPaused() reports it back to the
        // controller. Tests that write the field directly change the state without leaving a
        // "pause" or "resume" in the list.
        paused = p;
        calls.push_back(p ? "pause" : "resume");
    }
    void QueuePauseMessage() override { calls.push_back("queuepause"); }
    void QueueResumeMessage() override { calls.push_back("queueresume"); }
    void SetFocus(bool f) override { calls.push_back(f ? "focus" : "unfocus"); }
    void LowMemory() override { calls.push_back("lowmemory"); }
    void TryResumeMovie() override { calls.push_back("movie"); }
    bool UsesCustomBackgroundBehavior() override { return custom; }
    bool RunsInBackground() override { return background; }
    void recreateRenderingSurfaceIfNeeded() override { calls.push_back("surface?"); }
    void recreateRenderingSurface() override { calls.push_back("surface"); }
    // This step and the next leave no entry, so the expected strings say nothing about whether or
    // when they run.
    void processKeyboard() override {}
    void ApplyScreenRequests() override {}
    void FrameStep() override
    {
        // Logged before the present and the quit below, so a frame that quits the program still
        // shows up in the list.
        calls.push_back("frame");
        // What the device's present does at the end of the frame.
        if (presentInFrame)
            SedgeNotifyPresent(SedgeFrameStats());
        // Quits from inside the frame, as a script would, through the shared controller and not a
        // reference held by the engine. The controller under test has to be the one Shared()
        // returns at that moment.
        if (quitInFrame)
            SedgeAppController::Shared()->QuitApplication();
    }
    void ShutdownEngine() override { calls.push_back("shutdown"); }
    void StopSensors() override { calls.push_back("sensors"); }
    void addSubviewToRootView(SedgeView*) override { calls.push_back("snapshot+"); }
    void removeFromSuperview(SedgeView*) override { calls.push_back("snapshot-"); }

    // Joins the recorded names with single spaces and empties the list. A second read with nothing
    // in between gives "", and a bare call is how tests discard the start-up steps before the part
    // they check.
    std::string Calls()
    {
        std::string joined;
        for (const std::string& c : calls)
            joined += (joined.empty() ? "" : " ") + c;
        calls.clear();
        return joined;
    }

    std::vector<std::string> calls;
    // Written by the controller through SetPaused() and by tests directly, when they play the part
    // of a script that paused the player.
    bool paused = false;
    bool custom = false;
    bool background = false;
    // Makes FrameStep() ask for the quit in the middle of a frame.
    bool quitInFrame = false;
    // Makes FrameStep() report a present, which is what drives the controller's present count.
    bool presentInFrame = false;
};

// Builds a window event with only its kind filled in; the window ID stays 0, so the mapping under
// test cannot depend on which window sent it.
SDL_Event WindowEvent(uint8_t which)
{
    SDL_Event e {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    return e;
}

TEST(ShellLifecycle, WindowEventsMapToTheApplicationsLife)
{
    struct Case
    {
        SDL_Event event;
        ShellLifecycleEvent expected;
    };
    // Quitting and closing the window are separate SDL events that must end in the same terminate
    // step. A moved window and a pressed key stand for events with no effect on the lifecycle.
    SDL_Event quit {};
    quit.type = SDL_QUIT;
    SDL_Event key {};
    key.type = SDL_KEYDOWN;
    const Case cases[] = {
        {WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), ShellLifecycleEvent::kBecomeActive},
        {WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), ShellLifecycleEvent::kResignActive},
        {WindowEvent(SDL_WINDOWEVENT_MINIMIZED), ShellLifecycleEvent::kEnterBackground},
        {WindowEvent(SDL_WINDOWEVENT_RESTORED), ShellLifecycleEvent::kEnterForeground},
        {WindowEvent(SDL_WINDOWEVENT_CLOSE), ShellLifecycleEvent::kTerminate},
        {WindowEvent(SDL_WINDOWEVENT_MOVED), ShellLifecycleEvent::kNone},
        {quit, ShellLifecycleEvent::kTerminate},
        {key, ShellLifecycleEvent::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, LifecycleEventForSDLEvent(c.event)) << LifecycleEventName(c.expected);
}

TEST(ShellLifecycle, TheStagedStartCallsItsEntryPointsInOrderOnceOnALaterPass)
{
    RecordingEngine engine;
    SedgeAppController app(engine);
    app.didFinishLaunchingWithOptions("/bundle");
    // The steps up to the keyboard run at launch, without graphics. The device, the first scene
    // and the display link wait until the application is active.
    EXPECT_EQ("nographics:/bundle api view displays launch keyboard", engine.Calls());
    // Activation can be reported twice before a tick. Both calls together must schedule one start,
    // which the next tick's list proves by holding each start step once, apart from the surface
    // rebuilt before and after the scene.
    app.applicationDidBecomeActive();
    app.applicationDidBecomeActive();
    EXPECT_EQ("", engine.Calls()); // scheduled, not run inside the event
    app.repaintDisplayLink();
    // The first frame runs under the launch screen, before the display link exists.
    EXPECT_EQ("graphics gfxinited surface displaylist scene surface frame unlaunch link focus", engine.Calls());
    EXPECT_TRUE(app.IsEngineReady());
    // From the second tick on, the start is over and a tick only checks the surface and runs a
    // frame.
    app.repaintDisplayLink();
    EXPECT_EQ("surface? frame", engine.Calls());
}

TEST(ShellLifecycle, TheQuitPathRunsTheControllersQuitHandlerInsteadOfEndingTheProcess)
{
    RecordingEngine engine;
    SedgeAppController app(engine);
    int calls = 0;
    // The handler captures the test's locals by reference, so it may only run while they live. It
    // has to call QuitApplication() itself: the entry point notifies the handler, and the
    // controller's call is what finishes the loop.
    app.setQuitHandler([&] {
        ++calls;
        app.QuitApplication();
    });
    SedgeQuitApplication();
    EXPECT_EQ(1, calls);
    // This answer comes from the entry layer, not from the controller, and would carry over into
    // later tests; the reset at the end belongs to it.
    EXPECT_TRUE(SedgeQuitRequested());
    EXPECT_TRUE(app.IsFinished());
    app.repaintDisplayLink();
    EXPECT_EQ("", engine.Calls()); // no more frames
    ResetEntryLayerForTests();
}

TEST(ShellLifecycle, EveryTickFirstRunsTheBlocksWaitingOnTheMainQueue)
{
    RecordingEngine engine;
    SedgeAppController app(engine);
    std::vector<std::string> ran;
    // One queue serves the whole process, and the blocks hold references to this test's locals.
    // The final count of 0 therefore also shows that no block is left behind to run after those
    // locals are gone.
    NSOperationQueue& main = NSOperationQueue::mainQueue();
    main.addOperationWithBlock([&] {
        // Runs in the first pass and adds a block while the queue is being worked through. "added"
        // must be missing after the first tick and present after the second; running it at once
        // would let a block that re-adds itself hold up a tick forever.
        ran.push_back("first");
        // A block a block adds waits for the next pass.
        main.addOperationWithBlock([&] { ran.push_back("added"); });
    });
    main.addOperationWithBlock([&] { ran.push_back("second"); });
    // Before the start, while inactive and while running: every tick turns the queue.
    app.repaintDisplayLink();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    // The second tick has both the leftover block and the scheduled start to handle.
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "added"}));
    EXPECT_EQ(main.operationCount(), 0u);
}

TEST(ShellLifecycle, ResigningQueuesThePauseMessageForOneMoreFrameAndBecomingActiveTheResume)
{
    RecordingEngine engine;
    SedgeAppController app(engine);
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    // Drops the start-up steps, which another test checks.
    engine.Calls();
    app.applicationWillResignActive();
    // The order matters: the message is queued first, one frame then runs so the scripts can
    // receive it, and only after that is the player paused. Pausing earlier would suppress the
    // frame that delivers the message.
    EXPECT_EQ("unfocus queuepause surface? frame pause", engine.Calls());
    app.repaintDisplayLink();
    EXPECT_EQ("", engine.Calls()); // inactive: no frames
    // Going to the background and back while already inactive adds no second pause and no resume.
    // Only the surface is checked on return; frames wait for the activation.
    app.applicationDidEnterBackground();
    app.applicationWillEnterForeground();
    EXPECT_EQ("surface?", engine.Calls());
    app.applicationDidBecomeActive();
    // The resume message is queued before the player is unpaused, so the next frame already finds
    // it. Focus comes last.
    EXPECT_EQ("queueresume resume focus", engine.Calls());
    app.repaintDisplayLink();
    EXPECT_EQ("surface? frame", engine.Calls());
}

// A shell that shows a view over the game while inactive.
class SnapshotAppController : public SedgeAppController
{
public:
    using SedgeAppController::SedgeAppController;
    SedgeView* createSnapshotView() override
    {
        // Counts how often a view is asked for, which lets the test tell a reused snapshot from a
        // new one.
        ++made;
        // The address is only a token that is not null. No SedgeView lives there, so nothing may
        // be called through it; RecordingEngine ignores the pointer it is given.
        return reinterpret_cast<SedgeView*>(&made);
    }
    int made = 0;
};

TEST(ShellLifecycle, TheSnapshotViewCoversTheGameWhileInactiveFromTheNextPass)
{
    RecordingEngine engine;
    {
        // A plain controller first: its createSnapshotView() is not overridden, so neither adding
        // nor removing a view may be recorded. The scope ends its life before the second
        // controller starts on the same engine.
        SedgeAppController plain(engine);
        plain.applicationDidBecomeActive();
        plain.repaintDisplayLink();
        plain.applicationWillResignActive();
        plain.repaintDisplayLink();
        EXPECT_EQ(nullptr, plain.snapshotView()) << "this program shows none";
        EXPECT_EQ(std::string::npos, engine.Calls().find("snapshot"));
        // Resigning left the shared engine paused. The flag is cleared by hand so the next
        // controller meets a running player, since a paused one gets no engine frame.
        engine.paused = false;
        // Its step on the main queue outlives it: the next controller's tick drops it.
        plain.applicationDidBecomeActive();
    }
    SnapshotAppController app(engine);
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    engine.Calls();
    app.applicationWillResignActive();
    EXPECT_EQ("unfocus queuepause surface? frame pause", engine.Calls()) << "not inside the event";
    EXPECT_EQ(0, app.made);
    // The view is made on the tick after the event, and the further tick below must not make
    // another while the application stays inactive.
    app.repaintDisplayLink();
    EXPECT_EQ("snapshot+", engine.Calls());
    EXPECT_NE(nullptr, app.snapshotView());
    app.repaintDisplayLink();
    EXPECT_EQ(1, app.made);
    app.applicationDidBecomeActive();
    EXPECT_EQ("queueresume resume focus", engine.Calls());
    // Removal also waits for the tick, and happens before that tick's frame, so the game is
    // uncovered when it draws.
    app.repaintDisplayLink();
    EXPECT_EQ("snapshot- surface? frame", engine.Calls());
    EXPECT_EQ(nullptr, app.snapshotView());
    // Active again before the next pass: no snapshot is made.
    app.applicationWillResignActive();
    // The pending step has to look at the state when it runs, not when it was queued. By then the
    // application is active again, so the count stays at 1.
    app.applicationDidBecomeActive();
    engine.Calls();
    app.repaintDisplayLink();
    EXPECT_EQ("surface? frame", engine.Calls());
    EXPECT_EQ(1, app.made);
}

// The window's focus going and coming back through the window layer's event:
// a player that runs in background keeps its frames (and so its network and
// its match) and only hears of the focus; one that does not pauses.
TEST(ShellLifecycle, AWindowThatRunsInBackgroundOnlyLosesTheFocus)
{
    struct Case
    {
        // The only input that differs between the rows; the three strings are the steps on losing
        // focus, on a tick without focus, and on regaining it.
        bool background;
        const char* lost;
        const char* frameWithoutFocus;
        const char* back;
    };
    const Case cases[] = {
        {false, "unfocus queuepause surface? frame pause", "", "queueresume resume focus"},
        {true, "unfocus", "surface? frame", "focus"},
    };
    for (const Case& c : cases)
    {
        RecordingEngine engine;
        engine.background = c.background;
        SedgeAppController app(engine);
        app.applicationDidBecomeActive();
        app.repaintDisplayLink();
        engine.Calls();
        // Goes through the SDL mapping instead of calling the controller's method, so the row
        // covers the whole way from window event to engine step.
        app.Handle(LifecycleEventForSDLEvent(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)));
        EXPECT_EQ(c.lost, engine.Calls()) << c.background;
        // A player that runs in the background never becomes inactive here, which is why its ticks
        // keep producing frames.
        EXPECT_EQ(!c.background, app.IsInactive()) << c.background;
        app.repaintDisplayLink();
        EXPECT_EQ(c.frameWithoutFocus, engine.Calls()) << c.background;
        app.Handle(LifecycleEventForSDLEvent(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)));
        EXPECT_EQ(c.back, engine.Calls()) << c.background;
        app.repaintDisplayLink();
        EXPECT_EQ("surface? frame", engine.Calls()) << c.background;
    }
}

TEST(ShellLifecycle, TheDevicesPresentReachesTheControllerWhichSkipsFramesOutsideTheDisplayLink)
{
    RecordingEngine engine;
    // Each engine frame now reports a present, which travels through SedgeNotifyPresent() to the
    // controller's callbackPresent(). The count below then follows ticks: two after the start give
    // 2, the pause frame 3, and the first tick after returning 4.
    engine.presentInFrame = true;
    SedgeAppController app(engine);
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    EXPECT_EQ(0, app.GetPresentCount()); // the first frame runs under the launch screen
    app.repaintDisplayLink();
    app.repaintDisplayLink();
    EXPECT_EQ(2, app.GetPresentCount());
    app.applicationWillResignActive(); // the extra frame that carries the pause message shows
    EXPECT_EQ(3, app.GetPresentCount());
    app.callbackPresent(SedgeFrameStats()); // inactive: nothing shows
    EXPECT_EQ(3, app.GetPresentCount());
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    EXPECT_EQ(4, app.GetPresentCount());
}

TEST(ShellLifecycle, APauseTheScriptsChoseOutlivesFocusAndCustomBackgroundKeepsRunning)
{
    RecordingEngine engine;
    SedgeAppController app(engine);
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    engine.Calls();
    // Set directly, so no "pause" is recorded. With the player already paused, resigning queues no
    // message, runs no extra frame and does not pause again; returning must then leave the flag
    // alone.
    engine.paused = true; // the scripts paused the player
    app.applicationWillResignActive();
    app.applicationDidBecomeActive();
    // A movie the system stopped is asked to play on; the player stays paused.
    EXPECT_EQ("unfocus movie focus", engine.Calls());
    EXPECT_TRUE(engine.paused);
    app.repaintDisplayLink();
    EXPECT_EQ("surface?", engine.Calls()); // paused: no engine frame

    engine.paused = false;
    engine.custom = true;
    // With custom background behavior the player is neither sent a message nor paused. Unlike a
    // player that runs in the background, the controller still counts as inactive.
    app.applicationWillResignActive();
    EXPECT_EQ("unfocus", engine.Calls());
    EXPECT_TRUE(app.IsInactive());
}

TEST(ShellLifecycle, CloseTerminatesOnceAndAScriptQuitEndsTheLoop)
{
    RecordingEngine engine;
    SedgeAppController app(engine);
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    engine.Calls();
    // Sent twice and followed by a tick, yet the shutdown steps must appear once and no frame
    // after them.
    app.Handle(ShellLifecycleEvent::kTerminate);
    app.Handle(ShellLifecycleEvent::kTerminate);
    app.repaintDisplayLink();
    EXPECT_EQ("shutdown sensors", engine.Calls());
    EXPECT_TRUE(app.IsFinished());

    RecordingEngine quitting;
    quitting.quitInFrame = true;
    // The first controller is still alive here, but FrameStep() quits through Shared(), so the
    // later one must be the one that finishes.
    SedgeAppController other(quitting);
    other.applicationDidBecomeActive();
    other.repaintDisplayLink();
    other.repaintDisplayLink();
    // The quit falls into the first frame, inside the start. The remaining start steps still
    // complete, and the second tick adds nothing.
    EXPECT_EQ("graphics gfxinited surface displaylist scene surface frame unlaunch link focus", quitting.Calls());
    EXPECT_TRUE(other.IsFinished());
}

TEST(ShellKeys, SDLKeysBecomeTheEnginesKeyNames)
{
    struct Case
    {
        // Each key passes through two steps, SDL key to engine code and code to name, so a wrong
        // entry in either one fails. Keypad digits and plus carry brackets, while keypad equals
        // and enter do not.
        int32_t sdl;
        const char* name;
    };
    const Case cases[] = {
        {SDLK_a, "a"}, {SDLK_z, "z"}, {SDLK_0, "0"}, {SDLK_SPACE, "space"}, {SDLK_RETURN, "return"},
        {SDLK_ESCAPE, "escape"}, {SDLK_BACKSPACE, "backspace"}, {SDLK_UP, "up"}, {SDLK_LEFT, "left"},
        {SDLK_LSHIFT, "left shift"}, {SDLK_RCTRL, "right ctrl"}, {SDLK_LALT, "left alt"}, {SDLK_LGUI, "left cmd"},
        {SDLK_KP_5, "[5]"}, {SDLK_KP_0, "[0]"}, {SDLK_KP_EQUALS, "equals"}, {SDLK_KP_ENTER, "enter"},
        {SDLK_KP_PLUS, "[+]"}, {SDLK_F1, "f1"}, {SDLK_F15, "f15"}, {SDLK_CAPSLOCK, "caps lock"},
        {SDLK_PAGEDOWN, "page down"}, {SDLK_LEFTBRACKET, "["},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.name, KeyCodeToName(EngineKeyCodeForSDLKey(c.sdl))) << c.sdl;
    // A key without an engine code gives 0 and not some neighbouring key.
    EXPECT_EQ(0, EngineKeyCodeForSDLKey(SDLK_AUDIOPLAY));
    EXPECT_EQ(0, EngineKeyCodeForSDLKey(0x10FFFF));
}

TEST(ShellScreen, OrientationFromTheAspectAndAPortraitRequestTurnsTheSides)
{
    // Creates the process-wide manager that the size and orientation functions work on; it is
    // released at the end.
    CreateScreenManager();
    ASSERT_TRUE(SetShellScreenSize(1280, 720, 96.0f));
    ASSERT_TRUE(SetShellScreenOrientationFromAspect());
    ScreenManager& screen = GetScreenManager();
    EXPECT_EQ(kLandscapeLeft, screen.GetScreenOrientation());
    // 1280 x 720 counts as landscape because it is wider than high. Asking for portrait swaps the
    // sides to 720 x 1280 without the size being set again.
    screen.RequestOrientation(kPortrait);
    EXPECT_EQ(720, screen.GetWidth());
    EXPECT_EQ(1280, screen.GetHeight());
    ASSERT_TRUE(SetShellScreenSize(450, 800, 0.0f));
    ASSERT_TRUE(SetShellScreenOrientationFromAspect());
    EXPECT_EQ(kPortrait, screen.GetScreenOrientation());
    ReleaseScreenManager();
}
}

namespace
{
// The present callback gets the stats and nothing else, so they can only be collected in a
// variable outside the test. The test clears it before the first frame.
std::vector<SedgeFrameStats> s_Presented;
void KeepFrameStats(const SedgeFrameStats& stats) { s_Presented.push_back(stats); }
}

// Every present carries its frame's times: the CPU's from the previous present,
// or from the device's frame-time baseline when that is later, and the GPU's
// from timer queries, which answer frames later.
TEST(ShellFrameTiming, PresentsCarryTheCPUsTimesFromTheBaselineAndTheGPUsFramesLater)
{
    // No window hooks: the context is created and presented without a window.
    SetShellWindowGLES(nullptr);
    ASSERT_TRUE(CreateMasterGraphicsContext(kShellRenderingAPIGLES3));
    ASSERT_TRUE(MakeMasterGraphicsContextCurrent());
    // Used only as the source of a real frame-time baseline; the drawing below goes straight to
    // OpenGL ES.
    GfxDeviceRecording device;
    s_Presented.clear();
    SetPresentCallbackGLES(&KeepFrameStats);
    const DisplayFramebufferGLES& display = GetDisplayFramebufferGLES();
    FrameStatisticsGLES stats;
    // Given in seconds and reported in units of 100 ns, so 0.25 has to come back as 2500000 and
    // 0.125 as 1250000.
    stats.renderThreadTime = 0.25;
    stats.batchTime = 0.125;
    for (int frame = 0; frame < 12; ++frame)
    {
        // What the OpenGL ES device hands over once its baseline is set.
        if (frame == 4)
            device.ResetFrameTimeBaseline();
        // From frame 4 on the same baseline is handed over with each frame. It only counts for
        // frame 4, because for later frames the previous present is the more recent of the two.
        if (device.IsFrameTimeBaselineSet())
            stats.frameTimeBaseline = device.GetFrameTimeBaseline();
        glBindFramebuffer(GL_FRAMEBUFFER, display.framebuffer);
        glClearColor(float(frame % 2), 0.5f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SedgePresentFrameGLES(stats);
        // Waits for the GPU, so the timer queries of finished frames can be answered within the 12
        // frames.
        glFinish();
    }
    SetPresentCallbackGLES(nullptr);
    // Has to be asked while the context still exists; the answer is used after it is destroyed.
    const bool timerQueries = SedgeGLESHasExtension("GL_EXT_disjoint_timer_query");
    DestroyMasterGraphicsContext();

    ASSERT_EQ(12u, s_Presented.size());
    // Converts seconds to the 100 ns units of the stats, rounded to the nearest.
    const uint64_t baseline = uint64_t(device.GetFrameTimeBaseline() * 1e7 + 0.5);
    // Starts at 1 because each check compares a frame with the one before it.
    for (size_t i = 1; i < s_Presented.size(); ++i)
    {
        const SedgeFrameStats& previous = s_Presented[i - 1];
        const SedgeFrameStats& f = s_Presented[i];
        SCOPED_TRACE(i);
        EXPECT_GE(f.cpuTimePresentCalled, previous.cpuTimePresentCalled);
        // The previous present returned between the two calls.
        EXPECT_GE(f.cpuTimeFrameComplete, previous.cpuTimePresentCalled);
        EXPECT_LE(f.cpuTimeFrameComplete, f.cpuTimePresentCalled);
        // Only frame 4 is measured from the baseline, the others from the previous present. The
        // tolerance of 1 unit below absorbs the rounding of the conversion.
        const uint64_t start = i == 4 ? baseline : previous.cpuTimePresentCalled;
        EXPECT_NEAR(double(f.cpuTimePresentCalled - start), double(f.cpuFrameTime), 1.0);
        EXPECT_EQ(2500000u, f.cpuRenderThreadTime);
        EXPECT_EQ(1250000u, f.cpuBatchTime);
        // Frames are counted on: the GPU's answer is of this frame at the newest, in order.
        EXPECT_EQ(previous.presentedFrames + 1, f.presentedFrames);
        EXPECT_LE(f.gpuTimedFrame, f.presentedFrames);
        EXPECT_GE(f.gpuTimedFrame, previous.gpuTimedFrame);
    }
    // Confirms the premise of the loop above: the baseline was taken between the presents of
    // frames 3 and 4.
    EXPECT_GE(baseline, s_Presented[3].cpuTimePresentCalled);
    EXPECT_LE(baseline, s_Presented[4].cpuTimePresentCalled);
    if (timerQueries)
        EXPECT_GT(s_Presented.back().gpuTimedFrame, 0u) << "no timer query answered in 12 finished frames";
    else
        EXPECT_EQ(0u, s_Presented.back().gpuFrameTime);
}
