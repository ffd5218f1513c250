#pragma once
// Diagnosis allocator: every block gets pages of its own, placed so that it ends
// right at a guard page; freed blocks are unmapped. Overruns and use after free
// fault at once.
#include <atomic>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Threads/Mutex.h"

class DebugAllocator : public BaseAllocator
{
public:
    // The second marks a block whose guard page was unmapped rather than protected.
    enum : uint32_t { kMagic = 0x0D09F00D, kMagicGuardUnmapped = 0x0D09F00E };
    enum GuardMode
    {
        kGuardNone = 0,       // guard page left accessible
        kGuardReadOnly = 1,   // writes past the end fault
        kGuardNoAccess = 2,   // any access past the end faults; page unmapped
    };

    explicit DebugAllocator(const char* name);

    void SetGuardMode(int mode) { m_GuardMode = mode; }
    int GetGuardMode() const { return m_GuardMode; }
    size_t GetPageSize() const { return (size_t)m_PageSize; }

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* block, size_t size, size_t alignment) override;
    void Deallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;

    struct Header
    {
        uint64_t size;
        uint16_t offset;    // user block - mapping start
        uint16_t overhead;  // mapping length - size
        uint32_t magic;
    };
    static_assert(sizeof(Header) == 16, "debug block header is 16 bytes");

private:
    void* ReserveMapping(size_t total);

    uint64_t m_PageSize;
    uint64_t m_Granularity;
    int m_GuardMode = kGuardNoAccess;
    Mutex m_Mutex;
    std::atomic<uint64_t> m_NextAddress { 0 };
};
