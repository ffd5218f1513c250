#pragma once
// A device arrangement for one threading mode, over a recording API device, with
// a watchdog on every wait for the render thread.
#include <gtest/gtest.h>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

namespace gfxtest
{
inline GfxDevice* MakeRecordingDevice(int32_t)
{
    return SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
}

struct DeviceArrangement
{
    GfxDevice* device = nullptr;
    GfxDeviceFactory previousFactory = nullptr;
    int32_t previousMode = 0;

    explicit DeviceArrangement(int32_t mode)
    {
        SetGfxThreadWaitWatchdog(30000);
        previousFactory = RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, MakeRecordingDevice);
        previousMode = GetGfxThreadingMode();
        SetGfxThreadingMode(mode);
        device = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
        SetMainGfxDevice(device);
    }
    ~DeviceArrangement()
    {
        ShutdownGfxDevice();
        SetApiGfxDevice(nullptr);
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, previousFactory);
        SetGfxThreadingMode(previousMode);
        SetGfxThreadWaitWatchdog(0);
    }
    GfxDeviceClient* Client() const { return device->IsThreadedClient() ? static_cast<GfxDeviceClient*>(device) : nullptr; }
    GfxDeviceRecording& Recording() const { return *static_cast<GfxDeviceRecording*>(GetApiGfxDevicePointer()); }
    // Waits until the API device has run everything written so far.
    void Flush()
    {
        if (GfxDeviceClient* client = Client())
        {
            client->AcquireThreadOwnership();
            client->ReleaseThreadOwnership();
        }
    }
};
}
