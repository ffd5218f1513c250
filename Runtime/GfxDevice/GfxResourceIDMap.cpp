/*
 * Maps ids to pointers through a two-level table: the id divided by the block size picks a block,
 * the remainder a slot in it. Blocks appear on the first store and are published with release
 * order, so a reader that loads the pointer with acquire order also sees the zeroed slots. The
 * lock guards block creation alone.
 */
#include "Runtime/GfxDevice/GfxResourceIDMap.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
void ReportOutOfRange(const char* operation, uint32_t id)
{
    ErrorString(FormatText("Resource ID out of range in %s: %u (max is %u)", operation, id, GfxResourceIDMap::kMaxID - 1));
}
}

GfxResourceIDMap::GfxResourceIDMap(bool keepBlocks) : m_KeepBlocks(keepBlocks ? 1 : 0)
{
    for (auto& block : m_Blocks)
        block.store(nullptr, std::memory_order_relaxed);
}

GfxResourceIDMap::~GfxResourceIDMap()
{
    // With the keep flag set, the blocks outlive the map object and go only through an explicit
    // FreeAllBlocks.
    if ((m_KeepBlocks & 1) == 0)
        FreeAllBlocks();
}

void GfxResourceIDMap::Lock()
{
    // The counter holds the owner plus the waiters. The first thread raises it from 0 and goes on
    // without touching the semaphore; a second one sees 1 and sleeps.
    if (m_Waiters.fetch_add(1, std::memory_order_acquire) > 0)
        m_Semaphore.WaitForSignal(-1);
}

void GfxResourceIDMap::Unlock()
{
    // A previous count above 1 means someone waits, so one signal passes the lock on.
    if (m_Waiters.fetch_sub(1, std::memory_order_release) > 1)
        m_Semaphore.Signal();
}

void* GfxResourceIDMap::GetResource(uint32_t id) const
{
    if (id >= kMaxID)
    {
        ReportOutOfRange("GetResource", id);
        return nullptr;
    }
    std::atomic<void*>* block = m_Blocks[id / kBlockSize].load(std::memory_order_acquire);
    return block ? block[id % kBlockSize].load(std::memory_order_relaxed) : nullptr;
}

void GfxResourceIDMap::SetResource(uint32_t id, void* value)
{
    if (id >= kMaxID)
    {
        ReportOutOfRange("SetResource", id);
        return;
    }
    std::atomic<void*>* block = m_Blocks[id / kBlockSize].load(std::memory_order_acquire);
    if (block == nullptr)
        block = GetOrCreateBlock(id / kBlockSize);
    block[id % kBlockSize].store(value, std::memory_order_relaxed);
}

std::atomic<void*>* GfxResourceIDMap::GetOrCreateBlock(uint32_t blockIndex)
{
    Lock();
    // Checked again under the lock, since another thread may have created the block after the
    // caller saw null; a second block would lose the values stored in the first.
    std::atomic<void*>* block = m_Blocks[blockIndex].load(std::memory_order_acquire);
    if (block == nullptr)
    {
        void* memory = SEDGE_MALLOC_ALIGNED(kMemGfxDevice, kBlockSize * sizeof(void*), 64);
        // Zeroing must come before the pointer is published, so that unset ids read as null.
        std::memset(memory, 0, kBlockSize * sizeof(void*));
        block = static_cast<std::atomic<void*>*>(memory);
        m_Blocks[blockIndex].store(block, std::memory_order_release);
    }
    Unlock();
    return block;
}

void GfxResourceIDMap::SwapResources(uint32_t idA, uint32_t idB)
{
    // Both values are read before either is written, or one would be lost.
    void* a = GetResource(idA);
    void* b = GetResource(idB);
    SetResource(idA, b);
    SetResource(idB, a);
}

void GfxResourceIDMap::FreeAllBlocks()
{
    for (auto& slot : m_Blocks)
    {
        std::atomic<void*>* block = slot.load(std::memory_order_acquire);
        // The slot is cleared before its block is freed, so a later lookup finds null and a later
        // store builds a new block.
        slot.store(nullptr, std::memory_order_release);
        SEDGE_FREE(kMemGfxDevice, block);
    }
}

GfxResourceIDMap& GetTextureIDMap()
{
    // Keeping the blocks leaves the table memory in place when this static is destroyed at exit.
    static GfxResourceIDMap s_Map(true);
    return s_Map;
}

GfxResourceIDMap& GetSecondaryResourceIDMap()
{
    static GfxResourceIDMap s_Map(true);
    return s_Map;
}
