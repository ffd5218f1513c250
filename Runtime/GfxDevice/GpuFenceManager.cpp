/*
 * Holds fences until the GPU has passed them, then releases them. Poll sends a plain callback to
 * the device, which finds the manager through the global pointer and calls PollOn with the API
 * device. A mutex guards the pending list, so fences can be added from other threads.
 */
#include "Runtime/GfxDevice/GpuFenceManager.h"

#include <algorithm>
#include <atomic>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
std::atomic<GpuFenceManager*> s_Manager {nullptr};

void PollOnDevice(GfxDevice* device, int phase)
{
    GpuFenceManager* manager = s_Manager.load();
    // Work is done in phase 1 alone; the manager may be gone by the time the callback runs.
    if (phase == 1 && manager && device)
        manager->PollOn(*device);
}
}

void GpuFenceManager::Add(uint32_t fence)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Pending.push_back(fence);
}

void GpuFenceManager::Poll(GfxDevice& mainDevice)
{
    // The count takes and drops the mutex before the device call, because PollOn locks the same
    // non-recursive mutex.
    if (GetPendingCount() != 0)
        mainDevice.RunOnDevice(PollOnDevice);
}

void GpuFenceManager::PollOn(GfxDevice& apiDevice)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Moves fences still waiting to the front in their old order, leaving the passed ones as a
    // tail to release and erase.
    auto passed = std::stable_partition(m_Pending.begin(), m_Pending.end(),
        [&](uint32_t fence) { return !apiDevice.HasGPUFencePassed(fence); });
    for (auto it = passed; it != m_Pending.end(); ++it)
        apiDevice.ReleaseGPUFence(*it);
    m_Pending.erase(passed, m_Pending.end());
}

size_t GpuFenceManager::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Pending.size();
}

void CreateGpuFenceManager()
{
    if (s_Manager.load() == nullptr)
        s_Manager.store(SEDGE_NEW(GpuFenceManager, kMemGfxDevice)());
}

void DestroyGpuFenceManager()
{
    // The exchange clears the global pointer before the delete, so later loads get null.
    GpuFenceManager* manager = s_Manager.exchange(nullptr);
    if (manager)
        SEDGE_DELETE(manager, kMemGfxDevice);
}

GpuFenceManager* GetGpuFenceManager()
{
    return s_Manager.load();
}
