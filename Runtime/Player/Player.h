#pragma once
// The engine side of the application's life, as the shell calls it: start the
// engine runtime, initialise the engine without graphics, initialise graphics,
// load the first scene, run frames, pause, focus, low memory, quit; and the
// rendering and presentation of one frame. Main thread only.
#include <cstdint>

class AsyncOperation;
class GfxDevice;
struct GfxDeviceStats;

enum PlayerPauseState : int32_t
{
    kPlayerRunning = 0,
    kPlayerPaused = 1,
    kPlayerSuspended = 2,
};

// Frames are drawn and presented on the main graphics device when one exists
// (the shell creates it between the two engine initialisation steps); without
// one, frames are not rendered and nothing is presented.
// Frames the player presented since start-up.
int32_t GetPresentedFrameCount();
// A drawn frame waits for presentation.
bool IsFrameAwaitingPresent();
// Back to the start: the next device frame is the first, shown at once.
void ResetPlayerFrameState();
// Ends the device's frame statistics, keeping them as the last frame's. With a
// render thread the counts kept are those of the frame before (the worker's
// snapshot is one synchronisation behind).
void ResetFrameStatsKeepingLast(GfxDevice& device);
// The statistics of the last frame whose counts were ended; zero before the first.
const GfxDeviceStats& GetLastFrameStats();

// --- the shell's entry points, in the order of a normal life
void StartEngineRuntime();
bool PlayerInitEngineNoGraphics(const char* dataFolder, const char* applicationFolder);
bool PlayerInitEngineGraphics();
// The operation (with the caller's reference) when async, else null.
AsyncOperation* PlayerLoadFirstScene(bool async);
void SetPlayerPause(int32_t state, bool notify);
int32_t GetPlayerPause();
void SetPlayerFocus(bool focused, bool force);
// The shell's pause entry: "OnApplicationPause" to every active game object,
// then the player suspended (or running again) with the pause list raised.
void ApplicationPauseEntry(bool paused);
// "OnApplicationPause" to every active script, the pause state unchanged.
void SendApplicationPauseMessage(bool paused);
void PlayerLowMemory();
// False: the quit was cancelled by scripts.
bool PlayerCleanup(bool forceQuit);
// The exit code of the last quit that went through: the one Application.Quit
// gave, or 0.
int32_t GetPlayerExitCode();
void StopEngineRuntime();

// --- engine initialisation and clean-up behind them
bool InitializeEngine();
bool InitializePlayerGraphics();
void CleanupPlayerEngine();
void UnloadAllObjects();
// True when the player quits (scripts may cancel unless forced).
bool RequestQuit(bool force);

// --- one frame
bool IsRenderingEnabled();
void SetRenderingEnabled(bool enabled);
void RenderFrame(bool present);
// A frame of the splash screen while the first scene loads.
void PlayerRenderLoadingFrame(bool present);
void PresentFrame();
void PresentAfterDraw(int status);
void SendFrameStarted();
void SendFrameComplete(bool withXRHook);
void UpdateCanvasesHooks();
void CleanupCachedData();
// After a scene's objects were integrated (scene load operation).
void CompleteSceneLoad();

// The shell shows the frames in a window: the run lasts until the window closes.
void SetPlayerWindowed(bool windowed);
bool IsPlayerWindowed();

// The data folder the player was started on.
const char* GetPlayerDataFolder();
bool IsEngineRuntimeStarted();
