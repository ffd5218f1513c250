// Process entry of the player on Linux. The application shell is not built yet:
// the main loop here calls the frame entry points. Graphics run on the OpenGL ES
// device over Mesa's headless EGL; a run without graphics ("-nographics", or a
// headless run) gets the null device, which draws nothing.
// Quit comes from a script (Application.Quit, whose exit code the process ends
// with), from SIGINT or SIGTERM (a quit request the scripts may cancel; a second
// signal quits regardless) or, in batch mode, from the end of standard input
// when it is a pipe. Job control (SIGTSTP) sends the player to the
// background as the phone does: focus lost and paused before the process stops,
// resumed and focused again when it continues.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Data/Player/Scripts/SceneRun.h"
#include "Platform/EGL/GLContextEGL.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"
#include "Game/GameModule.h"
#include "Game/ScriptApiServices.h"

namespace
{
std::atomic<int> s_QuitSignals{0};
// Error- and warning-level messages of the run; a normal run has none.
std::atomic<int> s_ErrorMessages{0};
std::atomic<int> s_WarningMessages{0};

void CountProblemMessages(const LogEntryData&, LogType type, bool)
{
    if (type == LogType_Error || type == LogType_Assert || type == LogType_Exception)
        s_ErrorMessages.fetch_add(1);
    else if (type == LogType_Warning)
        s_WarningMessages.fetch_add(1);
}
std::atomic<bool> s_StopSignal{false};

void OnQuitSignal(int)
{
    s_QuitSignals.fetch_add(1);
}

void OnStopSignal(int)
{
    s_StopSignal.store(true);
}

void InstallShellSignals()
{
    struct sigaction action = {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = &OnStopSignal;
    sigaction(SIGTSTP, &action, nullptr);
}

// Between frames: the application leaves the foreground, the process stops, and
// once continued the application comes back.
void EnterBackgroundUntilContinued()
{
    SetPlayerFocus(false, false);
    ApplicationPauseEntry(true);
    raise(SIGSTOP);
    ApplicationPauseEntry(false);
    SetPlayerFocus(true, false);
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

core::string DataFolder()
{
    const core::string given = GetFirstValueForArgument("datafolder");
    return given.empty() ? JoinPath(GetBundlePath(), "Data") : given;
}

// The folder holding the data folder, as the bundle holds its "Data" folder: the
// built-in resources are found next to the data the player runs on.
core::string ApplicationFolder(const core::string& dataFolder)
{
    const size_t slash = dataFolder.rfind('/');
    if (slash == core::string::npos)
        return ".";
    return slash == 0 ? core::string("/") : dataFolder.substr(0, slash);
}

// The null device draws nothing: the recording device, its log not kept.
GfxDevice* CreateNullGfxDevice(int32_t)
{
    GfxDeviceRecording* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    device->SetKeepLog(false);
    return device;
}

// The shell's rendering-API choice: OpenGL ES 3, or none (the null device) for a run without graphics.
int32_t SelectRenderingAPI()
{
    return HasArgument("nographics") || IsHeadless() ? 0 : int32_t(kShellRenderingAPIGLES3);
}

// Frames at the target frame rate, 60 per second by default (the display's rate).
void WaitForNextFrame(std::chrono::steady_clock::time_point& next)
{
    const int32_t target = GetTargetFrameRate();
    const int rate = target > 0 ? target : 60;
    next += std::chrono::microseconds(1000000 / rate);
    const auto now = std::chrono::steady_clock::now();
    if (next > now)
        std::this_thread::sleep_until(next);
    else
        next = now;
}
}

// A start-up that fails past the engine's initialisation stops the program: the job
// workers still run, so the process ends here instead of running static destructors
// (the boot configuration's among them) under their feet.
[[noreturn]] static void StopProgramAtStartup(const char* message)
{
    PrintConsole("%s", message);
    std::fflush(nullptr);
    std::_Exit(1);
}

int main(int argc, char** argv)
{
    GetGlobalCallbacks().logMessage.Register(&CountProblemMessages);
    ProgramEntry(argc, argv);
    const core::string dataFolder = DataFolder();
    BootConfigData& boot = BootConfigDataInstance();
    if (!boot.InitFromFile(argv + 1, argc - 1, "%s/%s", dataFolder.c_str(), "boot.config"))
    {
        WarningString("no boot config - using default values");
        boot.Init(argv + 1, argc - 1);
    }

    StartEngineRuntime();
    const core::string managed = JoinPath(dataFolder, "Managed");
    const char* scriptArguments[] = {""};
    if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 1, scriptArguments))
    {
        PrintConsole("Failed to initialize the script runtime\n");
        StopEngineRuntime();
        return 1;
    }
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    SedgeEngine::RegisterTextCoreModule(sr::GetOrCreateImage(SedgeEngine::kTextCoreModuleAssembly));
    SedgeEngine::RegisterJSONSerializeModule(sr::GetOrCreateImage(SedgeEngine::kJSONSerializeModuleAssembly));
    SedgeEngine::RegisterInputLegacyModule(sr::GetOrCreateImage(SedgeEngine::kInputLegacyModuleAssembly));
    SceneRun::RegisterSceneRunScripts(sr::GetOrCreateImage(SceneRun::kAssembly));
    Game::RegisterGame(sr::GetOrCreateImage(Game::kGameAssembly));
    static Game::ScriptApiServices s_GameServices;
    Game::SetEngineServices(&s_GameServices);

    const core::string applicationFolder = GetFirstValueForArgument("datafolder").empty() ? core::string(GetBundlePath())
                                                                                            : ApplicationFolder(dataFolder);
    if (!PlayerInitEngineNoGraphics(dataFolder.c_str(), applicationFolder.c_str()))
    {
        StopProgramAtStartup("   engine initialization failed\n");
    }
    const int32_t renderingAPI = SelectRenderingAPI();
    SetSelectedRenderingAPI(renderingAPI);
    RegisterGfxDeviceGLES();
    RegisterGfxDeviceFactory(kGfxRendererNull, &CreateNullGfxDevice);
    InstallShellGraphicsHandler();
    if (InitializeGfxDevice(renderingAPI) == nullptr)
    {
        StopProgramAtStartup("gfx device intialization failed\n");
    }
    // The screen is what the device presents to: the window, or the headless display.
    if (const RenderSurfaceBase* display = MainGfxDevice().GetBackBufferColorSurface())
        SetShellScreenSize(display->width, display->height, 0.0f);
    if (!PlayerInitEngineGraphics())
    {
        StopProgramAtStartup("gfx intialization failed\n");
    }
    PlayerLoadFirstScene(false);
    InstallShellSignals();

    auto next = std::chrono::steady_clock::now();
    int quitSignals = 0;
    for (;;)
    {
        PlayerLoop();
        if (s_StopSignal.exchange(false))
            EnterBackgroundUntilContinued();
        const int signals = s_QuitSignals.exchange(0);
        quitSignals += signals;
        if (signals > 0 || StandardInputEnded() || GetInputManager().ShouldQuit())
        {
            // Scripts may refuse the first quit signal; a second one ends the run anyway.
            const bool force = quitSignals >= 2;
            if (force && signals > 0)
                PrintConsole("Quitting on a second signal\n");
            if (PlayerCleanup(force))
                break;
        }
        WaitForNextFrame(next);
    }
    const int exitCode = GetPlayerExitCode();
    // The engine's objects are gone: their device resources were released through the device.
    PrintConsole("GfxDevice: %d frames presented on %s\n", GetPresentedFrameCount(),
        GetGfxDeviceRendererName(RendererForShellApi(renderingAPI)));
    ShutdownGfxDevice();
    SetApiGfxDevice(nullptr);
    ShutdownScriptingRuntime();
    StopEngineRuntime();
    PrintConsole("Player shut down\n");
    if (s_ErrorMessages.load() > 0 || s_WarningMessages.load() > 0)
        PrintConsole("Player log: %d error-level and %d warning-level messages\n", s_ErrorMessages.load(),
            s_WarningMessages.load());
    return exitCode;
}
