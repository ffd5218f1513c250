/*
 * Drives the player from the shell's side: start-up in stages, one call per frame, pause and
 * focus, and shutdown. The stages build on each other: command line and data folder, then the
 * script runtime and the engine without graphics, then the chosen graphics device, then the first
 * scene. SedgeRunFrame then moves from splash frames to player loop passes once that scene is in.
 * File-scope state links the stages, so a quit, a refused quit or a repeated shutdown finds out
 * what has already been done. Function pointers set from outside replace or extend single steps,
 * and a null one falls back to the default or does nothing.
 */
#include "Classes/LibEntryPoint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Classes/ApplicationFacts.h"
#include "Classes/AssetCatalogFileSystem.h"
#include "Classes/CrashReporter/CrashReporter.h"
#include "Classes/DisplayManager.h"
#include "Classes/GameCenterBridge.h"
#include "Classes/NewInput.h"
#include "Classes/SedgeAppController.h"
#include "Classes/Sensors.h"
#include "Classes/ScreenState.h"
#include "Classes/SettingsBundle.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/TLS/TlsModule.h"
#include "Platform/EGL/GLContextEGL.h"
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/SplashScreen.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/ApplicationInfo.h"
#include "Classes/CloudAnalytics.h"
#include "Classes/ShellWindow.h"
#include "Platform/SoundKit/SoundKit.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
// The entry layer's state (main thread only).
char* bundlePathCopy = nullptr;
// Empty means not worked out yet. SedgeGetDataFolder fills it on first use and hands out a pointer
// into it, so that pointer lasts only until the string next changes.
core::string s_DataFolder;
// Owned here while mounted under "res:"; null before the mount, after a failed one and after
// shutdown.
AssetCatalogFileSystemHandler* assetCatalogHandler = nullptr;
bool firstSceneLoaded = false;
// Holds one reference to the background load of the first scene. Either SedgeRunFrame releases it
// when the load is done or SedgeShutdownEngine does when the player ends sooner; both null it so
// that it is released once.
AsyncOperation* firstSceneOperation = nullptr;
// Set while a queued screen event carries the pause or resume message, so that SedgeSetPaused does
// not send it to the scripts a second time.
bool pauseMessageQueued = false;
bool inputStarted = false;
bool s_Focused = false;
// False until the first SedgeSetFocus, which lets a first "not focused" through although it equals
// the initial s_Focused.
bool s_FocusKnown = false;
// Tells SedgeShutdownEngine that a quit path has already run PlayerCleanup successfully, so it is
// not run again.
bool s_PlayerCleanedUp = false;
bool s_ShutDown = false;
bool s_QuitRequested = false;
// -1 until SedgeSelectRenderingAPI has run. 0 is a real outcome: "nographics" was given or no
// wanted API can be made.
int32_t selectedRenderingAPI = -1;
void (*s_RegisterScriptModules)() = nullptr;
void (*s_PauseBroadcast)(bool) = nullptr;
void (*s_GfxInited)() = nullptr;
void (*s_BeforeTouches)() = nullptr;
void (*s_AfterTouches)() = nullptr;
void (*s_PlayerLoopRunner)() = nullptr;
std::thread::id s_MainThread = std::this_thread::get_id();

// A start-up stage that fails prints its line and stops the program: the job workers may still
// run, so the process ends here instead of running static destructors under them.
[[noreturn]] void ExitWithStartupFailure(const char* message)
{
    PrintConsole("%s\n", message);
    // _Exit does not flush stdio buffers, so without this the failure line could be lost.
    std::fflush(nullptr);
    std::_Exit(1);
}

void WarnOffMainThread()
{
    // Warns and nothing more: the calling function still carries on.
    if (std::this_thread::get_id() != s_MainThread)
        printf("Warning: Calling SedgePause functions should be done on the main thread!");
}

void BroadcastApplicationPause(bool paused)
{
    // An installed broadcast takes the place of the engine's own message; the scripts are not told
    // by both ways.
    if (s_PauseBroadcast != nullptr)
    {
        s_PauseBroadcast(paused);
        return;
    }
    SendApplicationPauseMessage(paused);
}

// The null device draws nothing: the recording device, its log not kept.
GfxDevice* CreateNullGfxDevice(int32_t)
{
    GfxDevice* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    static_cast<GfxDeviceRecording*>(device)->SetKeepLog(false);
    return device;
}

// OpenGL ES is what this machine draws with (Mesa's EGL); Metal never exists here.
bool MachineCanMakeAPI(int32_t api)
{
    // The explicit-API device stands for "Metal": it can be made where Vulkan can.
    if (api == kShellRenderingAPIMetal)
        return SedgeSelectMetalDevice();
    // The OpenGL ES choices are accepted without a probe here, unlike the Metal one above.
    return api == kShellRenderingAPIGLES2 || api == kShellRenderingAPIGLES3;
}

// One frame of the running player. Screen events go first, so a queued pause or display change
// reaches its target before the loop's scripts run in this pass.
void RunPlayerLoopPass()
{
    SedgeDeliverScreenEvents();
    if (s_PlayerLoopRunner != nullptr)
        s_PlayerLoopRunner();
    else
        PlayerLoop();
}

void UpdatePreloadManager()
{
    if (PreloadManager* preload = GetPreloadManagerPtr())
        preload->UpdatePreloading();
}
}

// --- Start-up --------------------------------------------------------------------

int SedgeConsoleToSystemLog(int level, const char* format, va_list args)
{
    return PlatformSystemLogConsoleHook(level, format, args);
}

bool isDebuggerAttachedToConsole()
{
    return IsDebuggerAttached();
}

void ShellStartup()
{
    // Recorded again because the static initializer took whichever thread initialized the statics,
    // which need not be the one that runs the shell.
    s_MainThread = std::this_thread::get_id();
    // First of all: a crash from here on leaves a report for the next launch.
    // Reports go under the application's identifier; the player's own name without one.
    InstallApplicationInfoProvider();
    // Needs the provider installed just above. With no caches path the crash reporter is not
    // started at all.
    const core::string& identifier = SedgeApplicationIdentifier(GetApplicationInfo());
    if (const char* caches = SedgeGetCachesPath())
        StartCrashReporter(CrashReporterPaths {caches, identifier.empty() ? "sedge-player" : identifier.c_str()});
    // Without a debugger the console lines also go to the system log.
    if (!isDebuggerAttachedToConsole())
        SedgeSetConsoleHook(&SedgeConsoleToSystemLog);
}

void SedgeSetConsoleHook(ConsoleHook hook)
{
    SetConsoleHook(hook);
}

void SedgeStartEngineRuntime(int argc, char** argv)
{
    // The command line first: the data folder the rest reads from may be named on it.
    ProgramEntry(argc, argv);
    // A folder cached before the command line was parsed would hide a "datafolder" argument, so it
    // is worked out afresh here.
    s_DataFolder.clear();
    const core::string dataFolder = SedgeGetDataFolder();
    // The settings pages' defaults show through until a preference is stored.
    const size_t slash = dataFolder.rfind('/');
    // The parent of the data folder: "/opt/game/Data" has its last slash at 9 and gives
    // "/opt/game"; "/Data" gives "/", since cutting at 0 would leave an empty string; a bare
    // "Data" gives ".".
    const core::string applicationFolder = slash == core::string::npos ? core::string(".")
        : slash == 0                                                   ? core::string("/")
                                                                       : dataFolder.substr(0, slash);
    SedgeRegisterSettingsDefaults(JoinPath(applicationFolder, "Settings.bundle").c_str());
    BootConfigData& boot = BootConfigDataInstance();
    // Skips the program name. With argc 1 the boot config gets a null list and a count of 0.
    char** arguments = argc >= 2 ? argv + 1 : nullptr;
    const int count = argc >= 2 ? argc - 1 : 0;
    if (!boot.InitFromFile(arguments, count, "%s/%s", dataFolder.c_str(), "boot.config"))
    {
        WarningString("no boot config - using default values");
        // Without a boot.config the command line's arguments still apply, over the defaults.
        boot.Init(arguments, count);
    }
    StartEngineRuntime();
}

void SedgeRegisterStaticModules()
{
    // The TLS module hands the script runtime its TLS interface as the modules start.
    RegisterModule_WebRequest(GetModuleCallbackTable());
    RegisterModule_TLS(GetModuleCallbackTable());
    RegisterModule_Audio(GetModuleCallbackTable());
    RegisterModule_SedgeAnalytics(GetModuleCallbackTable());
}

void SedgeSetScriptModuleRegistration(void (*registerModules)())
{
    s_RegisterScriptModules = registerModules;
}

const char* SedgeGetDataFolder()
{
    if (!s_DataFolder.empty())
        return s_DataFolder.c_str();
    const core::string given = GetFirstValueForArgument("datafolder");
    if (given.empty())
        s_DataFolder = JoinPath(SedgeGetBundlePath(), "Data");
    else
    {
        // The engine joins its file names to this folder from other working
        // folders: a relative one is taken from where the player was started.
        std::error_code error;
        // Made absolute and then tidied as text, without following links: "../game/Data" started
        // from "/home/bin" becomes "/home/game/Data". If the working folder cannot be read, the
        // argument is kept as given.
        const std::filesystem::path absolute = std::filesystem::absolute(given.c_str(), error);
        s_DataFolder = error ? given : core::string(absolute.lexically_normal().string().c_str());
    }
    return s_DataFolder.c_str();
}

// The order matters: registering calls needs the runtime up, and the platform's internal calls go
// last so that they win over defaults registered by the modules. A runtime that fails to start
// ends the process.
void SedgeStartScriptRuntime()
{
    const core::string managed = JoinPath(SedgeGetDataFolder(), "Managed");
    const char* scriptArguments[] = {""};
    if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 1, scriptArguments))
        ExitWithStartupFailure("Failed to initialize the script runtime");
    if (s_RegisterScriptModules != nullptr)
        s_RegisterScriptModules();
    SedgeRegisterPlatformInternalCalls();
}

void SedgeRegisterPlatformInternalCalls()
{
    // Over the bindings' defaults: only the platform knows its sensors.
    AddInternalCall("SedgeEngine.SystemInfo::IsGyroAvailable", &SedgeGyroAvailable);
    RegisterGameCenterBridge();
}

void SedgeStartEngineWithoutGraphics(const char* bundlePath)
{
    // The first non-null path is copied and kept; later calls do not replace it.
    if (bundlePathCopy == nullptr && bundlePath != nullptr)
        bundlePathCopy = strdup(bundlePath);
    const core::string dataFolder = SedgeGetDataFolder();
    SedgeStartScriptRuntime();
    // "res:" names the resources beside the data folder.
    const size_t slash = dataFolder.rfind('/');
    const core::string contents = slash == core::string::npos ? core::string(".") : slash == 0 ? core::string("/") : dataFolder.substr(0, slash);
    // Beside the data folder: "/opt/game/Data" mounts "/opt/game/res".
    assetCatalogHandler = new AssetCatalogFileSystemHandler("res:", JoinPath(contents, "res").c_str());
    if (VirtualFileSystem* fileSystem = VirtualFileSystemInstance(); fileSystem == nullptr || !fileSystem->Mount(assetCatalogHandler))
    {
        // A failed mount is not fatal. The handler is still ours to delete, and the null pointer
        // makes shutdown skip the unmount.
        delete assetCatalogHandler;
        assetCatalogHandler = nullptr;
    }
    // Given a data folder, the built-in resources lie beside it; else in the bundle.
    const core::string applicationFolder = GetFirstValueForArgument("datafolder").empty() ? core::string(GetBundlePath()) : contents;
    // The screen's orientation rules come from the player settings in here.
    if (!PlayerInitEngineNoGraphics(dataFolder.c_str(), applicationFolder.c_str()))
        ExitWithStartupFailure("   engine initialization failed");
}

// SedgeSelectRenderingAPI must have run before this; otherwise SedgeSelectedRenderingAPI logs an
// error and 0 is used. The factories are registered first because InitializeGfxDevice creates the
// device through them.
void SedgeStartEngineGraphics()
{
    RegisterGfxDeviceGLES();
    RegisterGfxDeviceMetal();
    RegisterGfxDeviceFactory(kGfxRendererNull, &CreateNullGfxDevice);
    InstallShellGraphicsHandler();
    // Both device kinds present through SedgeNotifyPresent, so a callback set there works
    // whichever API was chosen.
    SetPresentCallbackGLES(&SedgeNotifyPresent);
    SetPresentCallbackMTL(&SedgeNotifyPresent);
    if (InitializeGfxDevice(SedgeSelectedRenderingAPI()) == nullptr)
        ExitWithStartupFailure("gfx device intialization failed");
    // Listeners run when the device exists but before the engine's own graphics start-up.
    SedgeNotifyGfxInited();
    if (!PlayerInitEngineGraphics())
        ExitWithStartupFailure("gfx intialization failed");
    InitInput();
    SedgeInstallMode(GetApplicationInfo());
    // The application record answers the version and install facts from here on.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // The old input manager's acceleration and gyroscope come from the sensors.
    if (settings == nullptr || !settings->disableOldInputManagerSupport)
        SedgeStartSensors();
    if (settings != nullptr && settings->enableNativePlatformBackendsForNewInputSystem)
    {
        // A failure here costs the new input system only; start-up goes on.
        if (!NewInput::Initialize())
            PrintConsole("Could not initialize new input system\n");
        KeyboardShell::SetStatusListener(&NewInput::OnScreenKeyboardStatusChanged);
    }
    SedgeInstallScreenEventTargets();
}

void SedgeInstallScreenEventTargets()
{
    ScreenEventTargets targets;
    targets.applicationPause = &BroadcastApplicationPause;
    targets.displaysChanged = &SedgeDisplaysChanged;
    targets.hideHomeButtonChanged = &SedgeNotifyHideHomeButton;
    targets.deferSystemGesturesChanged = &SedgeNotifyDeferSystemGestures;
    SetScreenEventTargets(targets);
}

void SedgeStartFirstScene()
{
    // The scripts start from the displays the platform reported.
    SedgeSendDisplayListToScripts();
    if (!IsSplashScreenEnabled())
    {
        // With no splash to show, the scene is loaded at once and the first SedgeRunFrame already
        // runs the player loop.
        PlayerLoadFirstScene(false);
        firstSceneLoaded = true;
    }
    else
    {
        // Loads in the background. Activation is held back below, so a quick load cannot replace
        // the splash before its logos finish; SedgeRunFrame lifts the hold. A null operation
        // leaves nothing to wait for and counts as loaded.
        firstSceneOperation = PlayerLoadFirstScene(true);
        // The load hands its one reference over to the entry layer.
        if (firstSceneOperation != nullptr)
            firstSceneOperation->SetAllowSceneActivation(false);
        else
            firstSceneLoaded = true;
    }
    // The device that presents times the frames: with threaded rendering, the
    // render thread's behind the main one.
    if (HasMainGfxDevice())
        MainGfxDevice().ResetFrameTimeBaseline();
    // Skipped when both pointers name the same device, which has just been reset above.
    if (GfxDevice* api = GetApiGfxDevicePointer(); api != nullptr && (!HasMainGfxDevice() || api != &MainGfxDevice()))
        api->ResetFrameTimeBaseline();
}

bool SedgeEngineShutDown()
{
    return s_ShutDown;
}

void SedgeShutdownEngine()
{
    if (s_ShutDown)
        return;
    // Set before the teardown, so a call that comes back in from one of the steps below returns at
    // once.
    s_ShutDown = true;
    if (firstSceneOperation != nullptr)
    {
        firstSceneOperation->Release();
        firstSceneOperation = nullptr;
    }
    // Forced, so scripts cannot refuse at this point. Skipped when SedgeTryQuit or a script's quit
    // has already cleaned up.
    if (!s_PlayerCleanedUp)
        PlayerCleanup(true);
    s_PlayerCleanedUp = true;
    ShutdownInput();
    NewInput::Shutdown();
    // Display surfaces are released while the graphics device still exists.
    SedgeReleaseDisplayRenderSurfaces();
    ShutdownGfxDevice();
    SetApiGfxDevice(nullptr);
    if (assetCatalogHandler != nullptr)
    {
        // Unmounted before the delete, or the file system would keep a pointer to a freed handler.
        if (VirtualFileSystem* fileSystem = VirtualFileSystemInstance())
            fileSystem->Unmount(assetCatalogHandler);
        delete assetCatalogHandler;
        assetCatalogHandler = nullptr;
    }
    // Script objects that hold native records (input events, styles) free them
    // in their finalizers, which the frame loop no longer runs.
    FinalizeAllManagedObjectsAtExit();
    // Comes after the finalizers, which need a live script runtime to run in.
    ShutdownScriptingRuntime();
    StopEngineRuntime();
}

// --- Frames ------------------------------------------------------------------------

bool SedgeFirstSceneLoaded()
{
    return firstSceneLoaded;
}

void SedgeUpdateInputAndSensors()
{
    // No input is gathered while paused or during the splash.
    if (GetPlayerPause() != kPlayerRunning || !IsSplashScreenFinished())
        return;
    // Once per run, on the first frame that takes input: whatever piled up during the splash is
    // dropped, so it does not reach the first scene as a press.
    if (!inputStarted)
    {
        inputStarted = true;
        ResetInputState();
    }
    if (s_BeforeTouches != nullptr)
        s_BeforeTouches();
    UpdateTouchesForFrame();
    if (s_AfterTouches != nullptr)
        s_AfterTouches();
}

void SedgeSetInputHooks(void (*beforeTouches)(), void (*afterTouches)())
{
    s_BeforeTouches = beforeTouches;
    s_AfterTouches = afterTouches;
}

void SedgeSetPlayerLoopRunner(void (*runner)())
{
    s_PlayerLoopRunner = runner;
}

int32_t SedgeTargetFrameRate()
{
    const int32_t target = GetTargetFrameRate();
    // Zero and negative targets count as unset: -1 gives 30, 60 stays 60.
    return target >= 1 ? target : 30;
}

// False means that PlayerCleanup was refused and the player goes on running. Once cleanup succeeds
// the engine is shut down here, but the process is not ended. After a shutdown it answers true
// without doing anything.
bool SedgeTryQuit(bool force)
{
    if (s_ShutDown)
        return true;
    if (!PlayerCleanup(force))
        return false;
    s_PlayerCleanedUp = true;
    SedgeShutdownEngine();
    return true;
}

void SedgeConfigureFeatures()
{
    if (IsBatchmode() || HasArgument("headless") || HasArgument("nographics") || !SedgeView::DisplayAvailable())
        SoundKit::SetDefaultOutput(SoundKit::kOutputNoSound);
    gyroscopeEnabled = false;
    stylusDetailsEnabled = false;
}

void SedgeSetGfxInitedCallback(void (*callback)())
{
    s_GfxInited = callback;
}

void SedgeNotifyGfxInited()
{
    if (s_GfxInited != nullptr)
        s_GfxInited();
}

namespace
{
void (*s_Present)(const SedgeFrameStats&) = nullptr;
}

void SedgeSetPresentCallback(void (*callback)(const SedgeFrameStats& frameStats))
{
    s_Present = callback;
}

void SedgeNotifyPresent(const SedgeFrameStats& frameStats)
{
    // A callback takes over presenting entirely; the display manager then presents nothing by
    // itself.
    if (s_Present != nullptr)
        s_Present(frameStats);
    else
        DisplayManager::Instance().present();
}

// Goes through three phases: logos still showing, logos done but the scene still loading, and
// scene loaded. The first two draw loading frames; the pass that finds the load done also runs the
// first player loop, so no frame is left out between them.
void SedgeRunFrame()
{
    if (firstSceneLoaded)
    {
        RunPlayerLoopPass();
    }
    else if (HaveSplashLogosFinished())
    {
        if (firstSceneOperation != nullptr && !firstSceneOperation->GetAllowSceneActivation())
        {
            // Happens once, since the flag then reads true. It precedes the preload update so that
            // activation can begin in this same frame, and the splash is paused until the scene is
            // in.
            firstSceneOperation->SetAllowSceneActivation(true);
            SetSplashScreenPaused(true);
        }
        UpdatePreloadManager();
        if (firstSceneOperation == nullptr || firstSceneOperation->IsDone())
        {
            if (firstSceneOperation != nullptr)
                firstSceneOperation->Release();
            firstSceneOperation = nullptr;
            firstSceneLoaded = true;
            SetSplashScreenPaused(false);
            RunPlayerLoopPass();
        }
        else
            PlayerRenderLoadingFrame(true);
    }
    else
    {
        // The load advances behind the logos, with its activation still held back.
        UpdatePreloadManager();
        PlayerRenderLoadingFrame(true);
    }
    // A script's quit: the scripts asked for it, so it goes through unless one refuses.
    if (InputManager* input = GetInputManagerPtr(); input != nullptr && input->ShouldQuit() && PlayerCleanup(false))
    {
        // Reached when a quit was requested and PlayerCleanup(false) was not refused. The flag
        // must be set before the shutdown, which would otherwise clean up again.
        s_PlayerCleanedUp = true;
        SedgeShutdownEngine();
        SedgeQuitApplication();
    }
}

bool SedgeQuitRequested()
{
    return s_QuitRequested;
}

void SedgeQuitApplication()
{
    // Set before the handler is called, so code it runs already sees the quit as requested.
    s_QuitRequested = true;
    // The application controller's handler stops the frames instead of the process.
    if (SedgeAppController* app = GetSharedAppController(); app != nullptr && app->quitHandler())
        return app->quitHandler()();
    // Ends the process with the player's exit code. With a quit handler installed this is not
    // reached and the function returns to its caller.
    std::exit(GetPlayerExitCode());
}

// --- Pause and focus ------------------------------------------------------------------

bool SedgeIsPaused()
{
    return GetPlayerPause() == kPlayerSuspended;
}

// Applies the pause state. After SedgeQueuePauseMessage the queued event tells the scripts, so
// this call sends nothing; without it the scripts are told directly. The flag is used up either
// way, so it silences one call. Preferences are written on both pause and resume.
void SedgeSetPaused(bool paused)
{
    WarnOffMainThread();
    if (!pauseMessageQueued)
        BroadcastApplicationPause(paused);
    pauseMessageQueued = false;
    SetPlayerPause(paused ? kPlayerSuspended : kPlayerRunning, true);
    PlayerPrefsSync();
}

void SedgeQueuePauseMessage()
{
    WarnOffMainThread();
    if (GetPlayerPause() == kPlayerSuspended)
        return;
    // With a resume still waiting in the queue, no pause is added and pauseMessageQueued stays as
    // it was. SedgeQueueResumeMessage mirrors this.
    if (!SedgeResumeEventQueued())
    {
        pauseMessageQueued = true;
        SedgeQueuePauseEvent();
    }
}

void SedgeQueueResumeMessage()
{
    WarnOffMainThread();
    if (GetPlayerPause() != kPlayerSuspended)
        return;
    if (!SedgePauseEventQueued())
    {
        pauseMessageQueued = true;
        SedgeQueueResumeEvent();
    }
}

void SedgeSetFocus(bool focused)
{
    // Repeats are dropped, so losing focus twice resets the input once.
    if (s_FocusKnown && focused == s_Focused)
        return;
    s_FocusKnown = true;
    s_Focused = focused;
    // Fingers down when the focus went are gone for the engine.
    if (!focused)
        ResetInputState();
    SetPlayerFocus(focused, false);
}

void SedgeLowMemory()
{
    PlayerLowMemory();
}

void SedgeSetPauseBroadcast(void (*broadcast)(bool paused))
{
    s_PauseBroadcast = broadcast;
}

// Puts back the pause, focus, input and API choice state. The marks of the engine's life, such as
// s_ShutDown and firstSceneLoaded, are left as they are.
void ResetEntryLayerForTests()
{
    pauseMessageQueued = false;
    inputStarted = false;
    s_Focused = false;
    s_FocusKnown = false;
    s_PauseBroadcast = nullptr;
    s_QuitRequested = false;
    selectedRenderingAPI = -1;
}

// --- Rendering API --------------------------------------------------------------------

int32_t SedgeGetWantedRenderingAPIsFrom(const int32_t* renderers, int32_t count, int32_t max, int32_t* out)
{
    int32_t written = 0;
    // Reads at most the first max entries, so out never receives more than max. With max 3, a list
    // of Metal, an unknown renderer and ES 3 gives Metal and ES 3 in that order, returning 2.
    for (int32_t i = 0; renderers != nullptr && i < count && i < max; ++i)
    {
        const int32_t api = renderers[i] == kGfxRendererOpenGLES20 ? kShellRenderingAPIGLES2
            : renderers[i] == kGfxRendererOpenGLES3x             ? kShellRenderingAPIGLES3
            : renderers[i] == kGfxRendererMetal                  ? kShellRenderingAPIMetal
                                                                 : 0;
        if (api != 0)
            out[written++] = api;
    }
    // An empty, null or wholly unknown list falls back to ES 2. With max 0 nothing is written and
    // 0 is returned.
    if (written == 0 && max > 0)
        out[written++] = kShellRenderingAPIGLES2;
    return written;
}

int32_t SedgeGetWantedRenderingAPIs(int32_t max, int32_t* out)
{
    // -force-vulkan asks for the explicit-API device over Vulkan alone.
    if (HasArgument("force-vulkan") && max > 0)
    {
        out[0] = kShellRenderingAPIMetal;
        return 1;
    }
    const BuildSettings* build = GetBuildSettings();
    if (build == nullptr)
        return SedgeGetWantedRenderingAPIsFrom(nullptr, 0, max, out);
    return SedgeGetWantedRenderingAPIsFrom(build->m_GraphicsAPIs.data(), int32_t(build->m_GraphicsAPIs.size()), max, out);
}

// The order of wanted is the order of preference: the first one that can be made wins, and 0 means
// none could. A null canMake asks this machine.
int32_t SedgeChooseRenderingAPI(const int32_t* wanted, int32_t count, bool (*canMake)(int32_t api))
{
    for (int32_t i = 0; i < count; ++i)
        if ((canMake != nullptr ? canMake : &MachineCanMakeAPI)(wanted[i]))
            return wanted[i];
    return 0;
}

void SedgeSelectRenderingAPI()
{
    // A second call is reported but still chooses again and replaces the first choice.
    if (selectedRenderingAPI >= 0)
        ErrorString("[SedgeAppController selectRenderingApi] called twice");
    // Room for one of each API the wanted list can name.
    int32_t wanted[3];
    const int32_t count = SedgeGetWantedRenderingAPIs(3, wanted);
    selectedRenderingAPI = HasArgument("nographics") ? 0 : SedgeChooseRenderingAPI(wanted, count, nullptr);
    SetSelectedRenderingAPI(selectedRenderingAPI);
}

int32_t SedgeSelectedRenderingAPI()
{
    if (selectedRenderingAPI < 0)
    {
        // Asked too early, it reports the mistake and answers 0 rather than letting the -1 marker
        // out.
        ErrorString("[SedgeAppController renderingAPI] called before [SedgeAppController selectRenderingApi]");
        return 0;
    }
    return selectedRenderingAPI;
}

void SedgeInitMainDisplayRendering()
{
    if (DisplayConnection* main = DisplayManager::Instance().mainDisplay())
        main->initRendering();
}

void SedgeWaitForGPU()
{
    // Without a main device there is nothing to wait for, so this may be called before graphics
    // start.
    if (HasMainGfxDevice())
        MainGfxDevice().WaitForGPU();
}
