#pragma once
// Small integer resource ids (texture ids) to the API device's objects. Lookups
// take no lock; only the first store into a block of 1,024 ids does.
#include <atomic>
#include <cstdint>

#include "Runtime/Threads/Semaphore.h"

class GfxResourceIDMap
{
public:
    enum : uint32_t { kBlockSize = 1024, kBlockCount = 1024, kMaxID = kBlockSize * kBlockCount };

    explicit GfxResourceIDMap(bool keepBlocks);
    ~GfxResourceIDMap();
    GfxResourceIDMap(const GfxResourceIDMap&) = delete;
    GfxResourceIDMap& operator=(const GfxResourceIDMap&) = delete;

    void* GetResource(uint32_t id) const;
    void SetResource(uint32_t id, void* value);
    void SwapResources(uint32_t idA, uint32_t idB);
    std::atomic<void*>* GetOrCreateBlock(uint32_t blockIndex);
    // Frees every block whatever the keep flag says (engine shutdown).
    void FreeAllBlocks();
    bool HasBlock(uint32_t blockIndex) const { return m_Blocks[blockIndex].load(std::memory_order_acquire) != nullptr; }

private:
    void Lock();
    void Unlock();

    std::atomic<std::atomic<void*>*> m_Blocks[kBlockCount];
    uint8_t m_KeepBlocks;
    std::atomic<int32_t> m_Waiters { 0 };
    Semaphore m_Semaphore;
};

// The texture map and the second engine-wide map.
GfxResourceIDMap& GetTextureIDMap();
GfxResourceIDMap& GetSecondaryResourceIDMap();
