#pragma once
// A device arrangement for one threading mode, over a recording API device, with
// a watchdog on every wait for the render thread.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

namespace gfxtest
{
inline uint32_t U32(const uint8_t* data, size_t at)
{
    uint32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
}

inline uint64_t U64(const uint8_t* data, size_t at)
{
    uint64_t v;
    std::memcpy(&v, data + at, 8);
    return v;
}

// The bytes the calls of `body` write, caught in a display-list recording (which
// runs them once when it ends, whether or not they make a usable list).
template<class Body>
std::vector<uint8_t> CaptureCommandBytes(GfxDeviceClient& client, Body body)
{
    EXPECT_TRUE(client.BeginRecording());
    body();
    const ThreadedStreamBuffer& stream = *client.GetCurrentContext().stream;
    const uint8_t* data = static_cast<const uint8_t*>(stream.GetReadBuffer());
    std::vector<uint8_t> bytes(data, data + stream.GetCurrentSize());
    ThreadedDisplayList* list = nullptr;
    client.EndRecording(&list, nullptr);
    if (list)
        list->Release();
    return bytes;
}

inline GfxDevice* MakeRecordingDevice(int32_t)
{
    return SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
}

struct DeviceArrangement
{
    GfxDevice* device = nullptr;
    GfxDeviceFactory previousFactory = nullptr;
    int32_t previousMode = 0;

    explicit DeviceArrangement(int32_t mode, GfxDeviceFactory factory = MakeRecordingDevice)
    {
        SetGfxThreadWaitWatchdog(30000);
        previousFactory = RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, factory);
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
