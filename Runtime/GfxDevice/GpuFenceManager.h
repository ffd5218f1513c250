#pragma once
// GPU fences waiting to pass: created at device start-up when the capabilities
// support GPU fences, polled at each graphics sync point (on the thread that owns
// the API device), deleted with the main device.
#include <cstdint>
#include <mutex>
#include <vector>

class GfxDevice;

class GpuFenceManager
{
public:
    // A fence the API device issued; released once the device reports it passed.
    void Add(uint32_t fence);
    // Asks the main device to poll on the API device's thread.
    void Poll(GfxDevice& mainDevice);
    // Releases every pending fence the device reports passed.
    void PollOn(GfxDevice& apiDevice);
    size_t GetPendingCount() const;

private:
    mutable std::mutex m_Mutex;
    std::vector<uint32_t> m_Pending;
};

void CreateGpuFenceManager();
void DestroyGpuFenceManager();
GpuFenceManager* GetGpuFenceManager();
