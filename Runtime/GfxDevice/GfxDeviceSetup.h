#pragma once
// How rendering is threaded and how the device arrangement is created: a registry
// of API device factories (by renderer), the threading modes (0 direct, 1 client
// without render thread, 2 threaded; 3-5 fold into these here), and the frame
// sync points at which pending graphics work is brought to an end.
#include <cstdint>

#include "Runtime/Core/Callbacks/CallbackArray.h"

class GfxDevice;

enum GfxThreadingMode : int32_t
{
    kGfxThreadingModeDirect = 0,
    kGfxThreadingModeNonThreaded = 1,
    kGfxThreadingModeThreaded = 2,
    kGfxThreadingModeLegacyJobs = 3,
    kGfxThreadingModeNativeJobs = 4,
    kGfxThreadingModeDirectNativeJobs = 5,
};

int32_t GetGfxThreadingMode();
void SetGfxThreadingMode(int32_t mode);

// A factory makes the API device of a renderer, or null when it cannot.
typedef GfxDevice* (*GfxDeviceFactory)(int32_t renderer);
// Registers (or, with null, removes) the factory of a renderer; returns the one it replaced.
GfxDeviceFactory RegisterGfxDeviceFactory(int32_t renderer, GfxDeviceFactory factory);

int32_t ChooseGfxThreadingMode();
int32_t AdjustGfxThreadingModeForRenderer(int32_t mode, int32_t renderer);
// The shell's API choice (2, 3, 4) as a renderer (8, 11, 16); 4 for anything else.
int32_t RendererForShellApi(int32_t api);
GfxDevice* CreateApiGfxDevice(int32_t renderer);
// The device arrangement for the current threading mode: the API device alone
// (modes 0 and 5) or a client in front of it; null when the API device fails.
GfxDevice* CreateGfxDeviceWithClient(int32_t renderer, uint32_t flags);
GfxDevice* CreateGfxDeviceForRenderer(int32_t renderer, uint32_t flags);
// Start-up: chooses the mode, creates the device and installs it as main device,
// finishes the capabilities, creates the render-texture map (and the GPU fence
// manager where fences exist), binds the back buffer, installs the sync points
// after the scripts' Update and LateUpdate, runs the device-initialised callbacks
// and tells the shell "callbackGfxInited". Null when no device can be made.
GfxDevice* InitializeGfxDevice(int32_t shellApi);
// Shutdown: runs the clean-up callbacks, removes the sync points, folds a client
// back to direct calls and destroys the devices.
void ShutdownGfxDevice();
// Folds a client back to direct calls: its render thread ends (nothing without one).
void StopMainGfxRenderThread();
// What other modules run once the device exists, and before it is cleaned up.
CallbackArray<>& GfxDeviceInitializedCallbacks();
CallbackArray<>& GfxDeviceCleanupCallbacks();
// What runs when the device's GPU resources must be rebuilt.
CallbackArray<>& GfxDeviceResourceRecreationCallbacks();
// The application shell's receiver of messages such as "callbackGfxInited".
typedef void (*ShellMessageHandler)(const char* message);
void SetShellMessageHandler(ShellMessageHandler handler);
void ReadGfxJobSyncPoint(GfxDevice& device);
void SyncGraphicsJobs(int32_t point);
