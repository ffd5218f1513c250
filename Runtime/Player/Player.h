#pragma once
// The engine side of the application's life, as the shell calls it: start the
// engine runtime, initialise the engine without graphics, initialise graphics,
// load the first scene, run frames, pause, focus, low memory, quit; and the
// rendering and presentation of one frame. Main thread only.
#include <cstdint>

class AsyncOperation;

enum PlayerPauseState : int32_t
{
    kPlayerRunning = 0,
    kPlayerPaused = 1,
    kPlayerSuspended = 2,
};

// What the player asks of the graphics device. No device is part of this build
// yet: without one, frames are not rendered and nothing is presented.
class PlayerGfxDevice
{
public:
    virtual ~PlayerGfxDevice() {}
    virtual bool IsValidState() = 0;
    virtual bool HandleInvalidState() = 0;
    virtual bool IsInsideFrame() = 0;
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void PresentFrame() = 0;
    virtual bool PresentsAfterDraw() = 0;
    virtual void SetSrgbWrite(bool linear) = 0;
    virtual void ResetFrameStats() = 0;
};
void SetPlayerGfxDevice(PlayerGfxDevice* device);
PlayerGfxDevice* GetPlayerGfxDevice();

// --- the shell's entry points, in the order of a normal life
void StartEngineRuntime();
bool PlayerInitEngineNoGraphics(const char* dataFolder, const char* applicationFolder);
bool PlayerInitEngineGraphics();
// The operation (with the caller's reference) when async, else null.
AsyncOperation* PlayerLoadFirstScene(bool async);
void SetPlayerPause(int32_t state, bool notify);
int32_t GetPlayerPause();
void SetPlayerFocus(bool focused, bool force);
void PlayerLowMemory();
// False: the quit was cancelled by scripts.
bool PlayerCleanup(bool forceQuit);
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
void PresentFrame();
void PresentAfterDraw(int status);
void SendFrameStarted();
void SendFrameComplete(bool withXRHook);
void UpdateCanvasesHooks();
void CleanupCachedData();
// After a scene's objects were integrated (scene load operation).
void CompleteSceneLoad();

// The data folder the player was started on.
const char* GetPlayerDataFolder();
bool IsEngineRuntimeStarted();
