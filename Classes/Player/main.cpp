// Process entry of the player on Linux: the engine starts in stages, the
// application shell drives the frames. Where a display is named the frames show
// in an SDL2 window (focus gained = active, focus lost = paused, minimised =
// background, closing the window = terminate); "-headless" (or no display) runs
// the OpenGL ES device on Mesa's surfaceless EGL without a window,
// "-nographics" the null device, which draws nothing, and "-batchmode" draws
// nothing either. "-screenshot FILE" writes the first frame presented from the
// third frame on as a PNG (OpenGL ES only). "-fixedstep S" runs the game's clock
// S seconds a frame, without the wall clock or frame pacing; "-shotsteps A,B,..."
// puts a screen in a state once the boot scene has handed over (see ScreenShots.h)
// and the run plays on from there; with "-shottime T" the screenshot is taken T
// game seconds after the steps, then the run quits;
// "-particledump FILE" beside them writes where the shot's camera drew each
// particle (its geometry then stays in CPU memory; see ParticleGeometrySetup.h).
// A scripted quit (Application.Quit, whose exit code the process ends with)
// ends any run; SIGINT or SIGTERM ask to quit (the scripts may cancel; a second
// signal quits regardless, and a player that makes no progress after it is
// ended from the signal watchdog's thread; a third ends it at once); in batch
// mode so does the end of standard input when it is a pipe. A render thread that
// runs no command for "-devicestalllimit S" seconds (60; 0 waits for ever) while
// the main thread waits for it ends the run with a report; both reports end with
// every thread's stack (see ThreadStacks.h); "-testholdrender N"
// (tests) holds the render thread in a command that never ends from frame N on. "-testclick S1,S2,..." clicks in the middle of the screen
// that many seconds after the first frame (for tests); an entry "S@TEXT" clicks
// S game seconds after the first log message containing TEXT since the previous
// click, so a slow build clicks once the screen is ready, not at a wall time;
// "-autoplay ITEM,..." plays matches through mouse presses at the places the
// game's test driver names (see AutoPlay.h), each to its result and on: 0, 1, 2
// against the computer at that level, "duel" two players at one device, "guided"
// the stage map's guided match, "stageN" stage N of the stage map. Job control
// (SIGTSTP) sends the player to the background as the phone does: focus lost and
// paused before the process stops, resumed and focused again when it continues.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "Classes/LibEntryPoint.h"
#include "Classes/SedgeAppController.h"
#include "Classes/AssetCatalogFileSystem.h"
#include "Classes/CrashReporter/CrashReporter.h"
#include "Classes/DisplayManager.h"
#include "Classes/DisplayServices.h"
#include "Classes/FrameClock.h"
#include "Classes/Joysticks.h"
#include "Classes/ApplicationFacts.h"
#include "Classes/LaunchScreen.h"
#include "Classes/NewInput.h"
#include "Classes/ScreenState.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Threads/ThreadStacks.h"
#include "Runtime/Misc/ApplicationInfo.h"
#include "Classes/Sensors.h"
#include "Classes/SettingsBundle.h"
#include "Classes/ShellInput.h"
#include "Classes/ShellWindow.h"
#include "Data/Peers/Scripts/PeerBench.h"
#include "Data/Player/Scripts/RemoteSettingsProbe.h"
#include "Data/Player/Scripts/RenderProbe.h"
#include "Data/Player/Scripts/SceneRun.h"
#include "Data/Player/Scripts/ShellProbe.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Platform/Vulkan/VulkanDisplay.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "Modules/IMGUI/ScriptBindings/IMGUIBindings.h"
#include "Modules/ParticleSystem/ParticleGeometrySetup.h"
#include "Packages/UI/UIModule.h"
#include "Classes/ShellServices.h"
#include "Platform/WebView/WebView.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"
#include "ScriptAPI/XRModule/XR.h"
#include "Game/GameModule.h"
#include "Game/Screens/ScreenLayout.h"
#include "Game/Screens/ScreenShots.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/Presentation/AutoPlay.h"
#include "Game/Presentation/PresentationModule.h"
#include "Game/ScriptApiServices.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"
#include "ScriptAPI/PhysicsModule/PhysicsHits.h"
#include "Packages/Tween/LeanTweenDriver.h"
#include "Data/Player/Scripts/TweenProbe.h"
#include "Platform/SoundKit/SoundKit.h"

namespace
{
// The application's resource folder ("res" beside the data folder).
std::string s_ResourceFolder;
std::atomic<int> s_QuitSignals{0};
// Error- and warning-level messages of the run; a normal run has none.
std::atomic<int> s_ErrorMessages{0};
std::atomic<int> s_WarningMessages{0};

// The text the next test click waits for, and the game time it was logged at
// (-1: not yet). Game scripts log on the main thread, the only one looked at.
std::string s_TestClickText;
double s_TestClickTextTime = -1.0;

void CountProblemMessages(const LogEntryData& entry, LogType type, bool isMainThread)
{
    if (isMainThread && !s_TestClickText.empty() && s_TestClickTextTime < 0.0 && entry.message != nullptr &&
        std::strstr(entry.message, s_TestClickText.c_str()) != nullptr)
        s_TestClickTextTime = GetTimeManagerPtr() ? GetTimeManagerPtr()->GetCurTime() : 0.0;
    if (type == LogType_Error || type == LogType_Assert || type == LogType_Exception)
        s_ErrorMessages.fetch_add(1);
    else if (type == LogType_Warning)
        s_WarningMessages.fetch_add(1);
}
std::atomic<bool> s_StopSignal{false};
struct TestClick
{
    double seconds = 0.0;
    std::string afterText;
};
// The game clock of a -fixedstep run: advanced by the step once a frame.
double s_FixedClock = 0.0;
double FixedClock()
{
    return s_FixedClock;
}

// Quit signals: the first asks the scripts (they may refuse), the second quits
// regardless, a third ends the process at once. After the second the main loop
// shuts the engine down; a main loop that makes no progress from then on (held
// in a frame the device never finishes, say) is ended by the signal watchdog,
// from its own thread.
std::atomic<int> s_QuitSignalsTotal{0};
std::atomic<int> s_ForcingSignal{0};
// The main loop's passes and shutdown steps.
std::atomic<uint64_t> s_MainLoopBeats{0};
sem_t s_ForcedQuit;
clockid_t s_MainThreadClock = CLOCK_MONOTONIC;
constexpr int kStalledMainLoopSeconds = 20;

void MainLoopBeat()
{
    s_MainLoopBeats.fetch_add(1, std::memory_order_relaxed);
}

void OnQuitSignal(int signal)
{
    s_QuitSignals.fetch_add(1);
    const int total = s_QuitSignalsTotal.fetch_add(1) + 1;
    if (total == 2)
    {
        s_ForcingSignal.store(signal);
        sem_post(&s_ForcedQuit);
    }
    else if (total > 2)
    {
        static const char kText[] = "Quitting on a third signal\n";
        const ssize_t written = write(2, kText, sizeof(kText) - 1);
        (void)written;
        _exit(128 + signal);
    }
}

int64_t ClockNs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Waits for the second signal, then for the main loop to finish the forced quit:
// it may take as long as it keeps making progress (its passes, or a tenth of the
// time on the processor in a long shutdown step).
void* WatchForcedQuit(void*)
{
    while (sem_wait(&s_ForcedQuit) != 0)
    {
    }
    constexpr int64_t kStepNs = 100000000;
    uint64_t beats = s_MainLoopBeats.load();
    int64_t cpu = ClockNs(s_MainThreadClock);
    int64_t still = 0;
    for (;;)
    {
        const timespec step = {0, long(kStepNs)};
        nanosleep(&step, nullptr);
        const uint64_t nowBeats = s_MainLoopBeats.load();
        const int64_t nowCpu = ClockNs(s_MainThreadClock);
        const bool progress = nowBeats != beats || nowCpu - cpu >= kStepNs / 10;
        beats = nowBeats;
        cpu = nowCpu;
        still = progress ? 0 : still + kStepNs;
        if (still < int64_t(kStalledMainLoopSeconds) * 1000000000)
            continue;
        std::fprintf(stderr, "Quitting on a second signal: the main loop made no progress for %d s\n", kStalledMainLoopSeconds);
        std::fflush(stderr);
        WriteAllThreadStacks(2);
        _exit(128 + s_ForcingSignal.load());
    }
    return nullptr;
}

void OnStopSignal(int)
{
    s_StopSignal.store(true);
}

void InstallShellSignals()
{
    sem_init(&s_ForcedQuit, 0, 0);
    pthread_getcpuclockid(pthread_self(), &s_MainThreadClock);
    pthread_t watchdog;
    if (pthread_create(&watchdog, nullptr, &WatchForcedQuit, nullptr) == 0)
        pthread_detach(watchdog);
    struct sigaction action = {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = &OnStopSignal;
    sigaction(SIGTSTP, &action, nullptr);
}

// In batch mode a closed pipe on standard input ends the run.
bool StandardInputEnded()
{
    static const bool s_Watch = [] {
        struct stat st;
        return IsBatchmode() && fstat(0, &st) == 0 && S_ISFIFO(st.st_mode);
    }();
    if (!s_Watch)
        return false;
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP)) == 0)
        return false;
    char buffer[256];
    return read(0, buffer, sizeof(buffer)) == 0;
}

// How long the render thread may run no command while the main thread waits for it
// (a sanitizer build runs its commands many times slower).
#if defined(SEDGE_ASAN) || defined(SEDGE_TSAN)
constexpr int kDeviceStallSeconds = 600;
#else
constexpr int kDeviceStallSeconds = 60;
#endif

// The screen of a shot or an autoplay run: a phone's portrait shape.
constexpr int32_t kPortraitScreenWidth = 450;
constexpr int32_t kPortraitScreenHeight = 800;

[[noreturn]] void StopProgramAtStartup(const char* message)
{
    PrintConsole("%s", message);
    std::fflush(nullptr);
    std::_Exit(1);
}

class PlayerShellEngine;
PlayerShellEngine* s_Engine = nullptr;

// The player's window and its test harness around the engine's entry points.
class PlayerShellEngine : public ShellEngine
{
public:
    PlayerShellEngine(SedgeView* window, ShellInput* input, ShellJoysticks* joysticks, ShellSensors* sensors)
        : m_Window(window), m_Input(input), m_Joysticks(joysticks), m_Sensors(sensors)
    {
        s_Engine = this;
        SedgeSetInputHooks([] { s_Engine->UpdateSensorsAndControllers(); }, [] { s_Engine->UpdateHoverMouse(); });
        SedgeSetPlayerLoopRunner([] { s_Engine->RunPlayerLoop(); });
    }

    void createSedgeView() override
    {
        // The master context draws to the window's drawable once the device makes it.
        if (m_Window != nullptr)
            SetShellWindowGLES(&m_Window->GetGLESHooks());
    }
    SedgeView* sedgeView() override { return m_Window; }

    void StopSensors() override
    {
        if (m_Sensors != nullptr)
            m_Sensors->Stop();
    }

    // The graphics device is up: the launch image covers the window while the
    // first scene loads, the screen takes the size the device presents to.
    void callbackGfxInited() override
    {
        if (m_Window != nullptr)
        {
            SedgeShowLaunchScreen(*m_Window, s_ResourceFolder, SedgeSupportedLaunchOrientations());
            const PlayerSettings* launchSettings = GetPlayerSettingsPtr();
            SedgeShowActivityIndicator(launchSettings ? launchSettings->iosShowActivityIndicatorOnLoading : -1, m_Window->GetContentScale());
        }
        if (const RenderSurfaceBase* display = MainGfxDevice().GetBackBufferColorSurface())
            SetShellScreenSize(display->width, display->height, m_Window ? m_Window->GetDPI() : 0.0f);
        SetShellScreenOrientationFromAspect();
        UpdateTouchViewBounds();
        StartDisplays();
        // A script's Screen.SetResolution: the engine renders at that size from the next frame on.
        if (ScreenManagerIPhone* screen = dynamic_cast<ScreenManagerIPhone*>(GetScreenManagerPtr()))
            screen->SetResolutionHook([](int32_t width, int32_t height) {
                SedgeSetRequestedScreenSize(width, height);
                // The window's surface follows at the main display's next present.
                if (DisplayConnection* main = DisplayManager::Instance().mainDisplay())
                    main->requestRenderingResolution(width, height);
            });
    }

    void recreateRenderingSurfaceIfNeeded() override { SedgeRecreateMainDisplaySurface(false); }
    void recreateRenderingSurface() override { SedgeRecreateMainDisplaySurface(true); }

    void hideLaunchScreen() override
    {
        if (SedgeLaunchScreenShown())
        {
            SedgeHideActivityIndicator();
            SedgeHideLaunchScreen();
        }
    }

    // The harness's clicks and presses go in before the frame's input step.
    void FrameStep() override
    {
        if (m_FixedStep > 0.0)
            s_FixedClock += m_FixedStep;
        SendTestClick();
        SendAutoPlayPress();
        HoldRenderThreadWhenDue();
        ShellFrameStep();
        if (m_QuitAfterFrame && !SedgeEngineShutDown())
        {
            SedgeShutdownEngine();
            SedgeQuitApplication();
        }
    }

    // A pass of the player loop, writing the screenshot when one is due.
    void RunPlayerLoop()
    {
        AdvanceShotSteps();
        // A shot whose steps never finish (a scene that never becomes active) ends the run.
        if (m_ShotTimed && !m_ScreenshotPath.empty() && GetTimeSinceStartupForTime() > m_ShotTime + kShotStepsLimit)
        {
            ErrorString(FormatText("Screenshot: the steps did not finish within %.0f game seconds", kShotStepsLimit));
            m_QuitAfterFrame = true;
            return;
        }
        if (!m_ScreenshotPath.empty() && ++m_FramesRun >= kScreenshotFrame && ShotDue())
        {
            PlayerLoopWritingScreenshot();
            // A timed shot ends the run once its frame is written (or failed).
            if (m_ShotTimed && m_ScreenshotPath.empty())
                m_QuitAfterFrame = true;
        }
        else
            PlayerLoop();
    }

    int32_t GetRenderingAPI() const { return SedgeSelectedRenderingAPI(); }

    // Touches arrive in the window's points (or the headless display's pixels).
    void UpdateTouchViewBounds()
    {
        int32_t width = 0, height = 0;
        if (m_Window != nullptr)
            m_Window->GetSizeInPoints(width, height);
        else if (ScreenManager* screen = GetScreenManagerPtr())
        {
            width = screen->GetWidth();
            height = screen->GetHeight();
        }
        SetTouchViewBounds(float(width), float(height));
    }

    // The screen takes the window's new size now; the device gives its back
    // buffer that size at its next present.
    void WindowMovedToDisplay()
    {
        if (m_Window != nullptr)
            m_Window->FitToDisplay();
    }

    void WindowResized()
    {
        UpdateTouchViewBounds();
        if (m_Window == nullptr)
            return;
        int32_t width = 0, height = 0;
        m_Window->GetSizeInPixels(width, height);
        if (!SetShellScreenSize(width, height, m_Window->GetDPI()))
            return;
        // The view hands the engine its size, the orientation of its shape and the safe area.
        m_Window->layoutSubviews();
        // A requested resolution stays what the engine renders at.
        SedgeRecreateMainDisplaySurface(true);
        // The display list's sizes changed: the scripts hear of it in the next frame.
        SedgeQueueDisplaysChanged();
    }

    // The displays: SDL's (display index + 1 as the handle) with a window, else one.
    void StartDisplays()
    {
        std::vector<uint64_t> screens;
        uint64_t main = 1;
        if (m_Window != nullptr)
        {
            for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i)
                screens.push_back(uint64_t(i) + 1);
            const int index = SDL_GetWindowDisplayIndex(m_Window->Handle());
            main = index >= 0 ? uint64_t(index) + 1 : 1;
        }
        DisplayManager& displays = DisplayManager::Instance();
        displays.Initialize(screens, main);
        if (DisplayConnection* display = displays.mainDisplay(); display != nullptr && m_Window != nullptr)
        {
            display->createWithWindow(m_Window);
            SedgeRecreateMainDisplaySurface(true);
        }
        else if (display != nullptr)
        {
            const DisplayFramebufferGLES& framebuffer = GetDisplayFramebufferGLES();
            ScreenManager* screen = GetScreenManagerPtr();
            display->setScreenSize(uint32_t(framebuffer.width > 0 ? framebuffer.width : (screen ? screen->GetWidth() : 0)),
                uint32_t(framebuffer.height > 0 ? framebuffer.height : (screen ? screen->GetHeight() : 0)));
            SedgeRecreateMainDisplaySurface(true);
        }
        displays.updateDisplayListCacheInSedge();
    }

    void SetScreenshotPath(const core::string& path) { m_ScreenshotPath = path; }
    void SetParticleDumpPath(const std::string& path)
    {
        m_ParticleDumpPath = path;
        KeepParticleGeometryInCPUMemory(true);
    }
    void SetFixedStep(double seconds)
    {
        m_FixedStep = seconds;
        SetTimeSource(&FixedClock);
    }
    bool HasFixedStep() const { return m_FixedStep > 0.0; }
    // Without a shot time the steps only set the screen up and the run plays on.
    void SetShotSteps(const std::vector<std::string>& steps) { m_ShotSteps = steps; }
    void SetShotTime(double seconds)
    {
        m_ShotTime = seconds;
        m_ShotTimed = true;
    }
    // Tests click in the middle of the screen these many seconds after the first frame.
    // Test-only: from this frame on the render thread is held in a command that never ends.
    void SetRenderThreadHold(int frame) { m_HoldRenderFrame = frame; }

    void SetTestClicks(const std::vector<TestClick>& clicks)
    {
        m_TestClicks = clicks;
        WaitForTestClickText();
    }
    // A screenshot asked for and never written is an error of the run.
    bool ReportMissingScreenshot() const
    {
        if (m_ScreenshotPath.empty() && !m_ScreenshotFailed)
            return false;
        if (!m_ScreenshotPath.empty())
            ErrorString(FormatText("Screenshot: no frame was presented to '%s'", m_ScreenshotPath.c_str()));
        return true;
    }

private:
    // The board and its first shadows have been drawn by then.
    static constexpr int32_t kScreenshotFrame = 3;
    static constexpr int32_t kScreenshotWaitFrames = 3;
    static constexpr double kShotStepsLimit = 120.0;

    // Every command queued so far has run, on the device's own thread if it has
    // one: finishing rendering there is itself only a queued command.
    static void WaitForDevice(GfxDevice& device)
    {
        device.FinishRendering();
        device.WaitOnCPUFence(device.InsertCPUFence());
    }

    // The present writes the back buffer while the path is set. A device on its
    // own thread is waited for around every change of the path, so the path never
    // changes under a present; a present deferred to a later frame is waited for.
    void PlayerLoopWritingScreenshot()
    {
        GfxDevice& device = MainGfxDevice();
        if (m_ScreenshotFrames == 0)
        {
            WaitForDevice(device);
            SetPresentImagePathGLES(m_ScreenshotPath);
            SedgeSetPresentImagePathMTL(m_ScreenshotPath.c_str());
        }
        PlayerLoop();
        ++m_ScreenshotFrames;
        WaitForDevice(device);
        const bool written = std::filesystem::exists(m_ScreenshotPath.c_str());
        if (!written && m_ScreenshotFrames < kScreenshotWaitFrames)
            return;
        SetPresentImagePathGLES("");
        SedgeSetPresentImagePathMTL("");
        if (written)
        {
            PrintConsole("Screenshot written to %s\n", m_ScreenshotPath.c_str());
            // A screen's shot: the screens' check reads what was drawn where beside the picture.
            const std::string layoutPath = std::string(m_ScreenshotPath.c_str()) + ".layout";
            if (const std::string problem = m_ShotTimed ? Screens::ScreenLayout::Write(layoutPath) : std::string(); !problem.empty())
                ErrorString(FormatText("Screenshot: the layout could not be written: %s", problem.c_str()));
            if (!m_ParticleDumpPath.empty())
                WriteParticleDump();
        }
        else
        {
            ErrorString(FormatText("Screenshot: '%s' could not be written", m_ScreenshotPath.c_str()));
            m_ScreenshotFailed = true;
        }
        m_ScreenshotPath.clear();
    }

    void WriteParticleDump()
    {
        const std::string text = DescribeParticleQuads();
        FILE* file = text.empty() ? nullptr : std::fopen(m_ParticleDumpPath.c_str(), "w");
        bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (file != nullptr && std::fclose(file) != 0)
            written = false;
        if (!written)
            ErrorString(FormatText("Screenshot: the particle dump '%s' could not be written", m_ParticleDumpPath.c_str()));
    }

    // The shot's steps, one a frame, once the boot scene has loaded the first
    // screen; a scene step waits until its scene is the active one. The shot's
    // time counts from the frame after the last step.
    void AdvanceShotSteps()
    {
        if ((!m_ShotTimed && m_ShotSteps.empty()) || m_ShotClockStarted)
            return;
        const double now = GetTimeSinceStartupForTime();
        if (!m_ShotStepsStarted)
        {
            if (!m_ShotSteps.empty() && Screens::ScreenShots::ActiveScene() != LocalizationBootLoader::kFirstScene)
                return;
            m_ShotStepsStarted = true;
        }
        if (!m_ShotWaitScene.empty())
        {
            if (Screens::ScreenShots::ActiveScene() != m_ShotWaitScene)
                return;
            m_ShotWaitScene.clear();
        }
        if (now < m_ShotWaitUntil)
            return;
        if (m_ShotIndex == m_ShotSteps.size())
        {
            m_ShotClockStarted = true;
            m_ShotStart = now;
            return;
        }
        const std::string step = m_ShotSteps[m_ShotIndex++];
        std::string problem;
        if (step.rfind("scene:", 0) == 0)
        {
            m_ShotWaitScene = step.substr(6);
            problem = Screens::ScreenShots::LoadScene(m_ShotWaitScene);
        }
        else if (step.rfind("wait:", 0) == 0)
            m_ShotWaitUntil = now + std::atof(step.c_str() + 5);
        else
            problem = Screens::ScreenShots::Apply(step);
        if (!problem.empty())
            ErrorString(FormatText("Screenshot step '%s': %s", step.c_str(), problem.c_str()));
    }

    bool ShotDue() const
    {
        return !m_ShotTimed || (m_ShotClockStarted && GetTimeSinceStartupForTime() - m_ShotStart >= m_ShotTime - 1e-9);
    }

    // The touch view's size: the window's points, or the headless display's pixels.
    void TouchViewSize(float& width, float& height)
    {
        width = height = 0.0f;
        if (ScreenManager* screen = GetScreenManagerPtr())
        {
            width = float(screen->GetWidth());
            height = float(screen->GetHeight());
        }
        if (m_Window != nullptr)
        {
            int32_t w = 0, h = 0;
            m_Window->GetSizeInPoints(w, h);
            width = float(w);
            height = float(h);
        }
    }

    // The mouse's press or release at a place of the touch view, as the window's events deliver it.
    void SendMouseTouch(Vector2f location, bool press, double timestamp)
    {
        ShellTouch touch;
        touch.key = kMouseTouchKey;
        touch.location = touch.previousLocation = location;
        touch.phase = press ? kTouchBegan : kTouchEnded;
        touch.timestamp = timestamp;
        const uint64_t fingers[] = {kMouseTouchKey};
        NewInput::QueueTouchEvents(&touch, 1);
        SedgeSendTouchesBegin(&touch, 1, fingers, press ? 1 : 0);
    }

    // The test click goes in as the mouse's press and, a frame later, its release.
    void SendTestClick()
    {
        if (m_TestClicks.empty())
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!m_TestClockStarted)
        {
            m_TestClockStarted = true;
            m_TestClockStart = now;
        }
        if (m_TestClickPhase == 0)
        {
            const TestClick& next = m_TestClicks.front();
            if (next.afterText.empty())
            {
                if (std::chrono::duration<double>(now - m_TestClockStart).count() < next.seconds)
                    return;
            }
            else
            {
                TimeManager* time = GetTimeManagerPtr();
                if (s_TestClickTextTime < 0.0 || (time && time->GetCurTime() - s_TestClickTextTime < next.seconds))
                    return;
            }
        }
        float width = 0.0f, height = 0.0f;
        TouchViewSize(width, height);
        const Vector2f middle(width * 0.5f, height * 0.5f);
        if (m_TestClickPhase == 0)
            PrintConsole("Test click at (%.0f, %.0f)\n", middle.x, middle.y);
        SendMouseTouch(middle, m_TestClickPhase == 0, std::chrono::duration<double>(now - m_TestClockStart).count());
        if (++m_TestClickPhase == 2)
        {
            m_TestClickPhase = 0;
            m_TestClicks.erase(m_TestClicks.begin());
            WaitForTestClickText();
        }
    }

    // The autoplay's presses: where the game's driver points (screen pixels from
    // the bottom left), a press, and its release on the next frame.
    void SendAutoPlayPress()
    {
        if (!Presentation::AutoPlay::Active())
            return;
        if (m_AutoPlayPressed)
        {
            m_AutoPlayPressed = false;
            SendMouseTouch(m_AutoPlayAt, false, GetTimeSinceStartupForTime());
            return;
        }
        float x = 0.0f, y = 0.0f;
        std::string what;
        if (!Presentation::AutoPlay::NextPress(GetTimeSinceStartupForTime(), x, y, what))
            return;
        ScreenManager* screen = GetScreenManagerPtr();
        float width = 0.0f, height = 0.0f;
        TouchViewSize(width, height);
        if (screen == nullptr || screen->GetWidth() <= 0 || screen->GetHeight() <= 0)
            return;
        m_AutoPlayAt = Vector2f(x / float(screen->GetWidth()) * width, (1.0f - y / float(screen->GetHeight())) * height);
        PrintConsole("Autoplay: pressing %s at (%.0f, %.0f)\n", what.c_str(), m_AutoPlayAt.x, m_AutoPlayAt.y);
        SendMouseTouch(m_AutoPlayAt, true, GetTimeSinceStartupForTime());
        m_AutoPlayPressed = true;
    }

    // The input step's parts of the window: the sensors before the touches,
    // then the controllers and the mouse over the window as the mouse position
    // while no finger is down.
    void UpdateSensorsAndControllers()
    {
        ++m_InputFrame;
        if (m_Sensors != nullptr)
            if (ScreenManager* screen = GetScreenManagerPtr())
                m_Sensors->Update(m_InputFrame, screen->GetScreenOrientation());
    }
    void UpdateHoverMouse()
    {
        if (m_Joysticks != nullptr)
            m_Joysticks->Update(InputManagerJoystickSink());
        float x = 0.0f, y = 0.0f;
        if (m_Input != nullptr && GetTouchCount() == 0 && m_Input->GetHoverPosition(x, y))
            GetInputManager().SetMousePosition(ConvertTouchLocationToScreen(Vector2f(x, y)));
    }

    SedgeView* m_Window;
    ShellInput* m_Input;
    ShellJoysticks* m_Joysticks;
    ShellSensors* m_Sensors;
    int32_t m_InputFrame = 0;
    int32_t m_FramesRun = 0;
    int32_t m_ScreenshotFrames = 0;
    core::string m_ScreenshotPath;
    std::string m_ParticleDumpPath;
    bool m_ScreenshotFailed = false;
    void WaitForTestClickText()
    {
        s_TestClickText = m_TestClicks.empty() ? std::string() : m_TestClicks.front().afterText;
        s_TestClickTextTime = -1.0;
    }

    std::vector<TestClick> m_TestClicks;
    double m_FixedStep = 0.0;
    std::vector<std::string> m_ShotSteps;
    size_t m_ShotIndex = 0;
    std::string m_ShotWaitScene;
    double m_ShotWaitUntil = 0.0;
    double m_ShotTime = 0.0;
    double m_ShotStart = 0.0;
    bool m_ShotTimed = false;
    bool m_ShotStepsStarted = false;
    bool m_ShotClockStarted = false;
    int32_t m_TestClickPhase = 0;
    bool m_AutoPlayPressed = false;
    Vector2f m_AutoPlayAt;
    bool m_TestClockStarted = false;
    std::chrono::steady_clock::time_point m_TestClockStart;
    bool m_QuitAfterFrame = false;
    int m_HoldRenderFrame = 0;
    int m_FramesBeforeHold = 0;

    static void HoldRenderThread(int32_t)
    {
        for (;;)
        {
            const timespec second = {1, 0};
            nanosleep(&second, nullptr);
        }
    }

    void HoldRenderThreadWhenDue()
    {
        if (m_HoldRenderFrame <= 0 || ++m_FramesBeforeHold != m_HoldRenderFrame || SedgeEngineShutDown())
            return;
        PrintConsole("Test: the render thread is held in a command from frame %d on\n", m_HoldRenderFrame);
        MainGfxDevice().IssuePluginEvent(&HoldRenderThread, 0);
    }
};

// Between frames: the application leaves the foreground, the process stops, and
// once continued the application comes back.
void EnterBackgroundUntilContinued(SedgeAppController& controller)
{
    controller.applicationWillResignActive();
    controller.applicationDidEnterBackground();
    raise(SIGSTOP);
    controller.applicationWillEnterForeground();
    controller.applicationDidBecomeActive();
}

// The window layer's events of one pass.
void PumpWindowEvents(SedgeAppController& controller, ShellInput& input, ShellJoysticks& joysticks, PlayerShellEngine& engine)
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        const ShellLifecycleEvent lifecycle = LifecycleEventForSDLEvent(event);
        if (lifecycle != ShellLifecycleEvent::kNone)
            controller.Handle(lifecycle);
        else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            engine.WindowResized();
        // Moved onto another display: the window takes that display's shape and
        // fits it; the size change that follows lays the screens out again.
        else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
            engine.WindowMovedToDisplay();
        else if (SedgeHandleDisplayEvent(event))
            continue;
        else if (!joysticks.HandleEvent(event))
            input.HandleEvent(event);
    }
    input.SyncTextInput();
}
}

namespace
{
// The script modules and bindings of this program, registered once the script runtime runs.
void RegisterPlayerScriptModules()
{
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    SedgeEngine::RegisterTextCoreModule(sr::GetOrCreateImage(SedgeEngine::kTextCoreModuleAssembly));
    SedgeEngine::RegisterTextRenderingModule(sr::GetOrCreateImage(SedgeEngine::kTextRenderingModuleAssembly));
    SedgeEngine::RegisterJSONSerializeModule(sr::GetOrCreateImage(SedgeEngine::kJSONSerializeModuleAssembly));
    SedgeEngine::RegisterInputLegacyModule(sr::GetOrCreateImage(SedgeEngine::kInputLegacyModuleAssembly));
    SedgeEngine::RegisterIMGUIModule(sr::GetOrCreateImage(SedgeEngine::kIMGUIModuleAssembly));
    // XR device connections and tracked nodes, reported by the engine's XR input listeners.
    SedgeEngine::XR::RegisterXRModule(sr::GetOrCreateImage(SedgeEngine::XR::kXRModuleAssembly));
    // The UI framework, with the canvas faces of "SedgeEngine.UIModule.dll" it registers first.
    SedgeEngine::UI::RegisterUIModule(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly));
    // The GUI's copy buffer is the shell's clipboard.
    GetGUICopyBufferHooks().get = [] { return core::string(SedgeGetClipboardText().c_str()); };
    GetGUICopyBufferHooks().set = [](const core::string& text) { SedgeSetClipboardText(text.c_str()); };
    SceneRun::RegisterSceneRunScripts(sr::GetOrCreateImage(SceneRun::kAssembly));
    SceneRun::RegisterShellProbeScript(sr::GetOrCreateImage(SceneRun::kAssembly));
    SceneRun::RegisterRenderProbeScript(sr::GetOrCreateImage(SceneRun::kAssembly));
    Game::RegisterGame(sr::GetOrCreateImage(Game::kGameAssembly));
    // The tables' and the play scene's classes live in the game's image too.
    Presentation::RegisterPresentation(sr::GetOrCreateImage(Game::kGameAssembly));
    // Colliders and ray casts, and the rooms layer's pointer forwarder over them:
    // taps on the play scene's cards and cells.
    SedgeEngine::RegisterPhysicsModule(sr::GetOrCreateImage(SedgeEngine::kPhysicsModuleAssembly));
    // 2D bodies, colliders, queries and the collision records their messages carry.
    SedgeEngine::RegisterPhysics2DModule(sr::GetOrCreateImage(SedgeEngine::kPhysics2DModuleAssembly));
    Rooms::RegisterRooms(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
    // The tween library's driver, so the game's tweens advance every frame.
    RegisterTween(sr::GetOrCreateImage(kTweenAssembly));
    SceneRun::RegisterTweenProbeScript(sr::GetOrCreateImage(SceneRun::kAssembly));
    // The collector run's probe of the remote settings (Data/Player/RemoteSettingsProbe).
    SceneRun::RegisterRemoteSettingsProbeScript(sr::GetOrCreateImage(SceneRun::kAssembly));
    // The side-by-side benchmarks' scenes (Data/Peers).
    PeerBench::RegisterPeerBenchScripts(sr::GetOrCreateImage(PeerBench::kAssembly));
    static Game::ScriptApiServices s_GameServices;
    Game::SetEngineServices(&s_GameServices);

}

// The application's run loop, as the phone's application main: the delegate's
// launch, the window's events turned into its lifecycle, one display-link tick
// a pass; then what the process holds beyond the engine is released.
int PlayerApplicationMain()
{
    const core::string dataFolder = SedgeGetDataFolder();
    const size_t slash = dataFolder.rfind('/');
    s_ResourceFolder = JoinPath(slash == core::string::npos ? core::string(".") : slash == 0 ? core::string("/") : dataFolder.substr(0, slash), "res").c_str();
    // The window, where there is a display to show it on.
    static SedgeView s_Window;
    static ShellInput s_Input;
    static ShellJoysticks s_Joysticks;
    static ShellSensors s_Sensors;
    const bool wantsWindow = !IsBatchmode() && !HasArgument("headless") && !HasArgument("nographics");
    bool windowed = false;
    if (wantsWindow)
    {
        if (!SedgeView::DisplayAvailable())
            PrintConsole("No display to open a window on: running headless (-headless runs so on purpose)\n");
        // A screenshot's window keeps the portrait size its reference pictures have, where the display holds it.
        else if (!s_Window.OpenPortrait("Sedge", HasArgument("screenshot") ? kPortraitScreenHeight : 0))
            StopProgramAtStartup("   could not open the window\n");
        else
            windowed = true;
    }
    // Controllers with the window; a controller that cannot start leaves none.
    if (windowed)
    {
        s_Joysticks.Start();
    }
    SetPlayerWindowed(windowed);
    // With a window, the in-app web view's http and https pages open in the desktop's browser.
    if (windowed)
        WebView::SetBrowser([](const std::string& url) { return SedgeOpenURL(url.c_str()); });

    PlayerShellEngine engine(windowed ? &s_Window : nullptr, windowed ? &s_Input : nullptr, windowed ? &s_Joysticks : nullptr,
        windowed ? &s_Sensors : nullptr);
    SedgeAppController controller(engine);
    controller.setQuitHandler([&controller] { controller.QuitApplication(); });
    controller.willFinishLaunchingWithOptions();
    controller.didFinishLaunchingWithOptions(SedgeGetBundlePath());
    if (HasArgument("screenshot"))
    {
        const core::string shot = GetFirstValueForArgument("screenshot");
        if (shot.empty() || HasArgument("nographics") || IsBatchmode())
            StopProgramAtStartup("-screenshot needs a file name and the OpenGL ES device (not -nographics or -batchmode)\n");
        else
        {
            // An older image at the path must not pass for this run's.
            std::remove(shot.c_str());
            engine.SetScreenshotPath(shot);
        }
    }
    if (HasArgument("particledump"))
    {
        const core::string dump = GetFirstValueForArgument("particledump");
        if (dump.empty() || !HasArgument("screenshot"))
            StopProgramAtStartup("-particledump needs a file name and -screenshot\n");
        else
        {
            std::remove(dump.c_str());
            engine.SetParticleDumpPath(dump.c_str());
        }
    }
    if (HasArgument("fixedstep"))
    {
        const double step = std::atof(GetFirstValueForArgument("fixedstep").c_str());
        if (!(step > 0.0 && step <= 1.0))
            StopProgramAtStartup("-fixedstep needs a step of more than 0 and at most 1 second\n");
        engine.SetFixedStep(step);
    }
    if (HasArgument("shotsteps"))
    {
        std::vector<std::string> steps;
        const std::string list = GetFirstValueForArgument("shotsteps").c_str();
        for (size_t start = 0; start < list.size();)
        {
            const size_t comma = list.find(',', start);
            const size_t end = comma == std::string::npos ? list.size() : comma;
            if (end > start)
                steps.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        engine.SetShotSteps(steps);
    }
    if (HasArgument("shottime"))
    {
        const double seconds = std::atof(GetFirstValueForArgument("shottime").c_str());
        if (!engine.HasFixedStep() || !HasArgument("screenshot") || !(seconds >= 0.0))
            StopProgramAtStartup("-shottime needs a time of 0 or more, -fixedstep and -screenshot\n");
        engine.SetShotTime(seconds);
        // The screen of a shot has the window's portrait shape.
        SetDisplaySizeGLES(kPortraitScreenWidth, kPortraitScreenHeight);
        SedgeSetMainDisplaySize(kPortraitScreenWidth, kPortraitScreenHeight);
    }
    if (HasArgument("testclick"))
    {
        std::vector<TestClick> clicks;
        const std::string list = GetFirstValueForArgument("testclick").c_str();
        for (size_t start = 0; start < list.size();)
        {
            const size_t comma = list.find(',', start);
            const std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            const size_t at = entry.find('@');
            clicks.push_back(TestClick {std::atof(entry.substr(0, at).c_str()), at == std::string::npos ? std::string() : entry.substr(at + 1)});
            start = comma == std::string::npos ? list.size() : comma + 1;
        }
        engine.SetTestClicks(clicks);
    }
    if (HasArgument("autoplay"))
    {
        // Test-only: plays the listed matches through the mouse (syntax in AutoPlay.h).
        std::vector<Presentation::AutoPlayItem> items;
        std::string error;
        if (!Presentation::AutoPlay::Parse(GetFirstValueForArgument("autoplay").c_str(), items, error))
            StopProgramAtStartup((std::string("-autoplay: ") + error + "\nUsage: " + Presentation::AutoPlay::kSyntax + "\n").c_str());
        Presentation::AutoPlay::Start(items);
        // Headless too, the presses land on the window's portrait screen, where every menu button lies.
        SetDisplaySizeGLES(kPortraitScreenWidth, kPortraitScreenHeight);
        SedgeSetMainDisplaySize(kPortraitScreenWidth, kPortraitScreenHeight);
    }
    if (HasArgument("testholdrender"))
        engine.SetRenderThreadHold(std::max(1, std::atoi(GetFirstValueForArgument("testholdrender").c_str())));
    // A frame the device never finishes ends the run once the render thread has
    // run no command for this long ("-devicestalllimit S"; 0 waits for ever).
    SetGfxThreadStallLimit(
        (HasArgument("devicestalllimit") ? std::max(0, std::atoi(GetFirstValueForArgument("devicestalllimit").c_str())) : kDeviceStallSeconds) *
        1000);
    InstallShellSignals();
    // The application launches active: the start runs on the loop's first pass.
    controller.applicationDidBecomeActive();

    FramePacer pacer;
    int quitSignals = 0;
    while (!controller.IsFinished())
    {
        MainLoopBeat();
        if (windowed)
            PumpWindowEvents(controller, s_Input, s_Joysticks, engine);
        if (s_StopSignal.exchange(false) && controller.IsEngineReady())
            EnterBackgroundUntilContinued(controller);
        const int signals = s_QuitSignals.exchange(0);
        quitSignals += signals;
        if (controller.IsEngineReady() && (signals > 0 || StandardInputEnded()))
        {
            // Scripts may refuse the first quit signal; a second one ends the run anyway.
            const bool force = quitSignals >= 2;
            if (force && signals > 0)
                PrintConsole("Quitting on a second signal\n");
            if (SedgeTryQuit(force))
                break;
        }
        controller.repaintDisplayLink();
        if (controller.IsFinished())
            break;
        const int32_t display = windowed ? s_Window.GetRefreshRate() : 60;
        if (!engine.HasFixedStep())
            pacer.WaitForNextFrame(ChooseFrameRate(-1, display, GetProcessorCount(), GetTargetFrameRate()).framesPerSecond);
    }
    const bool screenshotMissing = engine.ReportMissingScreenshot();
    const int exitCode = screenshotMissing && GetPlayerExitCode() == 0 ? 1 : GetPlayerExitCode();
    const int32_t api = engine.GetRenderingAPI();
    MainLoopBeat();
    SedgeShutdownEngine();
    MainLoopBeat();
    // The engine's objects are gone: their device resources were released through the device.
    PrintConsole("GfxDevice: %d frames presented on %s\n", GetPresentedFrameCount(), GetGfxDeviceRendererName(RendererForShellApi(api)));
    SetShellWindowGLES(nullptr);
    s_Joysticks.Shutdown();
    s_Sensors.Stop();
    // SDL's video stays up until the process ends: stopping it unloads the GL
    // driver, which would take allocations it still keeps with it.
    s_Window.Close();
    StopCrashReporter();
    PrintConsole("Player shut down\n");
    if (s_ErrorMessages.load() > 0 || s_WarningMessages.load() > 0)
        PrintConsole("Player log: %d error-level and %d warning-level messages\n", s_ErrorMessages.load(),
            s_WarningMessages.load());
    return exitCode;
}
}

int main(int argc, char** argv)
{
    GetGlobalCallbacks().logMessage.Register(&CountProblemMessages);
    ShellStartup();
    SedgeStartEngineRuntime(argc, argv);
    SedgeRegisterStaticModules();
    SedgeConfigureFeatures();
    std::signal(SIGPIPE, SIG_IGN);
    SedgeSetScriptModuleRegistration(&RegisterPlayerScriptModules);
    return PlayerApplicationMain();
}
