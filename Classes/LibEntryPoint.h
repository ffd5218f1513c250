#pragma once
// The engine's entry layer: the flat functions through which the application
// shell starts the engine in stages, runs its frames, pauses, focuses and shuts
// it down. They are the one seam between the shell (Classes/) and the engine;
// a stage that fails prints one line and ends the process with status 1.
// Main thread only.
#include <cstdarg>
#include <cstdint>

// --- Start-up stages, in this order -----------------------------------------

// The process before anything else: the crash-report capture, the system-log
// console hook (only without a debugger attached).
void ShellStartup();
// Whether a tracer is attached to the process.
bool isDebuggerAttachedToConsole();
// The console hook installed without a debugger: each line also goes to the
// system log; returns 1 so that it is printed to standard output as well.
int SedgeConsoleToSystemLog(int level, const char* format, va_list args);
// Waits until the main graphics device has finished its submitted work.
void SedgeWaitForGPU();
// The main display's rendering record, made once the device exists.
void SedgeInitMainDisplayRendering();
// Installs the engine's console hook (null: lines go to standard output only).
void SedgeSetConsoleHook(int (*hook)(int level, const char* format, va_list args));

// The build line, the settings pages' defaults, the boot configuration (with
// the warning "no boot config - using default values" when it is missing), the
// command line and the core runtime.
void SedgeStartEngineRuntime(int argc, char** argv);
// The engine modules this program links in (web requests, audio).
void SedgeRegisterStaticModules();
// What the program registers with the script runtime once it runs (its script
// modules and bindings); called by SedgeStartScriptRuntime.
void SedgeSetScriptModuleRegistration(void (*registerModules)());
// The script runtime on "Data/Managed"; exits on failure.
void SedgeStartScriptRuntime();
// The platform's answers to script calls the bindings answer by default (the
// gyroscope's presence); run by SedgeStartScriptRuntime after the modules.
void SedgeRegisterPlatformInternalCalls();
// Where the screen manager's requests and events go: the scripts and the
// application controller; run by SedgeStartEngineGraphics.
void SedgeInstallScreenEventTargets();
// Script runtime, "res:" resources, the engine without graphics and the
// screen's orientation settings; exits on failure.
void SedgeStartEngineWithoutGraphics(const char* bundlePath);
// The graphics device of the selected API, the engine's graphics, the sensors
// and the new input back end; exits on failure.
void SedgeStartEngineGraphics();
// The display list to the scripts, then the first scene: at once without a
// splash screen, else loading under it with its activation held back.
void SedgeStartFirstScene();
// Once, from termination or from the quit path of a frame.
void SedgeShutdownEngine();
bool SedgeEngineShutDown();

// The folder "Data" of the bundle (or the one "-datafolder" names).
const char* SedgeGetDataFolder();

// The program's switches of engine features: where nothing shows (batch mode,
// headless, no display) the audio mixes into the no-sound output.
void SedgeConfigureFeatures();
// The shell's side of the graphics device's start-up (the main display's
// surface, the screen's size); run as the device comes up.
void SedgeSetGfxInitedCallback(void (*callback)());
void SedgeNotifyGfxInited();
// The device presents a frame: the application controller's callbackPresent
// (set by the controller), else every display presents.
struct SedgeFrameStats;
void SedgeSetPresentCallback(void (*callback)(const SedgeFrameStats& frameStats));
void SedgeNotifyPresent(const SedgeFrameStats& frameStats);

// --- Frames ----------------------------------------------------------------

// The engine side of one frame: the player loop, or while the first scene loads
// the loading pass; then the quit check.
void SedgeRunFrame();
// The input step before the frame: nothing while paused or under the splash.
void SedgeUpdateInputAndSensors();
bool SedgeFirstSceneLoaded();
// What the program adds to the input step: before the touches (sensors,
// controllers) and after them (the hovering mouse).
void SedgeSetInputHooks(void (*beforeTouches)(), void (*afterTouches)());
// What runs a pass of the player loop (the player's screenshots); null: PlayerLoop.
void SedgeSetPlayerLoopRunner(void (*runner)());
// The scripts' target frame rate, 30 when they set none.
int32_t SedgeTargetFrameRate();
// A quit from outside (a signal, the end of input): the scripts may refuse
// unless forced; true when the engine was shut down.
bool SedgeTryQuit(bool force);
// The quit path's end: the application controller's quit handler runs, or,
// without one, the process ends with the player's exit code.
void SedgeQuitApplication();
bool SedgeQuitRequested();

// --- Pause and focus ---------------------------------------------------------

bool SedgeIsPaused();
// "OnApplicationPause" at once unless a queued message carries it, then the
// player's pause state and the preferences flushed.
void SedgeSetPaused(bool paused);
// "OnApplicationPause" true (false) sent by the next frame's screen events.
void SedgeQueuePauseMessage();
void SedgeQueueResumeMessage();
void SedgeSetFocus(bool focused);
void SedgeLowMemory();
// The scripts' "OnApplicationPause" (tests record it instead).
void SedgeSetPauseBroadcast(void (*broadcast)(bool paused));
void ResetEntryLayerForTests();

// --- Rendering API -----------------------------------------------------------

// API values: 0 none, 2 OpenGL ES 2, 3 OpenGL ES 3, 4 Metal (not on this machine).
// The build settings' renderer list (codes 8, 11, 16), up to `max` entries, as APIs;
// API 2 alone when none is known. Returns the count written.
int32_t SedgeGetWantedRenderingAPIs(int32_t max, int32_t* out);
int32_t SedgeGetWantedRenderingAPIsFrom(const int32_t* renderers, int32_t count, int32_t max, int32_t* out);
// The first wanted API that can be made (`canMake` asks; null asks the machine), 0 when none.
int32_t SedgeChooseRenderingAPI(const int32_t* wanted, int32_t count, bool (*canMake)(int32_t api));
int32_t SedgeSelectedRenderingAPI();
// Set once at launch; "-nographics" selects none.
void SedgeSelectRenderingAPI();
