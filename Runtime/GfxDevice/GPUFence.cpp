/*
 * Tracks GPU fences through reference-counted records and two pending stacks. CreateFence pushes a
 * record on the current stack, and ProcessPending empties that stack, releases the fences that
 * have passed, moves the others to the second stack and then swaps the two. A record goes back to
 * its pool when ReleaseFence drops the last reference.
 */
#include "Runtime/GfxDevice/GPUFence.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/AtomicThreadFence.h"

namespace
{
std::atomic<GPUFenceManager*> s_Manager {nullptr};
}

GPUFenceManager::GPUFenceManager()
{
    for (int i = 0; i < kPoolCount; ++i)
        m_Pools[i] = ConcurrentFreeList<GPUFence>::Create(kRecordsPerPool, kMemGfxDevice);
    m_Pending[0] = CreateAtomicStack();
    m_Pending[1] = CreateAtomicStack();
}

GPUFenceManager::~GPUFenceManager()
{
    // Records still pending belong to their holders' pools' memory: give them back first.
    for (AtomicStack* pending : m_Pending)
    {
        while (AtomicNode* node = pending->Pop())
        {
            GPUFence* fence = ConcurrentFreeList<GPUFence>::FromNode(node);
            m_Pools[fence->pool == 1 ? 1 : 0]->Put(fence);
        }
        DestroyAtomicStack(pending);
    }
    for (ConcurrentFreeList<GPUFence>* pool : m_Pools)
        ConcurrentFreeList<GPUFence>::Destroy(pool);
}

void GPUFenceManager::Create()
{
    if (s_Manager.load() == nullptr)
        s_Manager.store(SEDGE_NEW(GPUFenceManager, kMemGfxDevice)());
}

void GPUFenceManager::Destroy()
{
    // The exchange hands the pointer to a single caller, so a second Destroy finds null and does
    // nothing.
    if (GPUFenceManager* manager = s_Manager.exchange(nullptr))
        SEDGE_DELETE(manager, kMemGfxDevice);
}

GPUFenceManager* GPUFenceManager::Get()
{
    return s_Manager.load();
}

GPUFence* GPUFenceManager::CreateFence(int32_t pool)
{
    pool = pool == 1 ? 1 : 0;
    GPUFence* fence = m_Pools[pool]->Get();
    if (fence == nullptr)
        return nullptr;
    // Set once and then kept, because the record must go back to the pool it was taken from.
    if (fence->pool == 2)
        fence->pool = pool;
    fence->references.fetch_add(1, std::memory_order_relaxed);
    m_Pending[m_Current.load(std::memory_order_acquire)]->Push(&fence->link);
    return fence;
}

void GPUFenceManager::ReleaseFence(GPUFence* fence)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The release order here and the acquire fence below make the other holders' writes visible
    // before the record is recycled.
    if (fence == nullptr || fence->references.fetch_sub(1, std::memory_order_release) != 1)
        return;
    AtomicThreadFence(std::memory_order_acquire);
    if (GfxDevice* device = GetApiGfxDevicePointer())
        device->ReleaseGPUFence(uint32_t(fence->deviceValue.load()));
    // Zero marks the record as not inserted, so ProcessPending will not test a reused record
    // against its old fence.
    fence->deviceValue.store(0);
    m_Pools[fence->pool == 1 ? 1 : 0]->Put(fence);
}

void GPUFenceManager::ProcessPending()
{
    const int32_t current = m_Current.load(std::memory_order_acquire);
    // Waiting fences go to the other stack; pushed back on the one being popped, they would keep
    // this loop from ending.
    AtomicStack* other = m_Pending[1 - current];
    GfxDevice* device = GetApiGfxDevicePointer();
    while (AtomicNode* node = m_Pending[current]->Pop())
    {
        GPUFence* fence = ConcurrentFreeList<GPUFence>::FromNode(node);
        const uint64_t value = fence->deviceValue.load();
        // Without a device, inserted fences count as passed.
        if (value != 0 && (device == nullptr || device->HasGPUFencePassed(uint32_t(value))))
        {
            // Counted before the release, which may recycle the record.
            fence->passCount.fetch_add(1, std::memory_order_relaxed);
            ReleaseFence(fence);
        }
        else
            other->Push(&fence->link);
    }
    // A CreateFence that read the old index just before this swap pushes on the stack now set
    // aside; its fence is tested one pass later.
    m_Current.store(1 - current, std::memory_order_release);
}

namespace
{
void ProcessPendingOnDevice(GfxDevice*, int phase)
{
    // The manager is looked up again when the callback runs, so a call arriving after Destroy does
    // nothing.
    if (GPUFenceManager* manager = GPUFenceManager::Get(); manager && phase == 1)
        manager->ProcessPending();
}
}

void ReleaseGPUFenceReference(GPUFence* fence)
{
    if (GPUFenceManager* manager = GPUFenceManager::Get())
        manager->ReleaseFence(fence);
    else if (fence)
        fence->references.fetch_sub(1, std::memory_order_release);
}

void ProcessPendingGPUFences(GfxDevice& mainDevice)
{
    if (GPUFenceManager::Get())
        mainDevice.RunOnDevice(ProcessPendingOnDevice);
}
