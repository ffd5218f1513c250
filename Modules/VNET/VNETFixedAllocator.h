#pragma once
// A fixed amount of memory the library's threads take blocks from and give
// them back to: what is out never passes the total, and a request beyond it
// gets null instead of memory from elsewhere, so that a flood of large
// messages or commands is refused rather than taking the process's memory.
#include <atomic>
#include <cstddef>

#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"

namespace VNET
{
class FixedLinearAllocator : public ThreadsafeLinearAllocator
{
public:
    FixedLinearAllocator(const char* name, size_t total);

    void* Allocate(size_t size, size_t alignment) override;
    void Deallocate(void* block) override;
    // Bytes given out and not yet given back.
    size_t InUse() const { return m_InUse.load(std::memory_order_relaxed); }
    size_t Total() const { return m_Total; }

    void* OverflowAllocate(size_t) override { return nullptr; }
    void OverflowFree(void*) override {}
    bool OverflowContains(const void*) const override { return false; }

private:
    const size_t m_Total;
    std::atomic<size_t> m_InUse{0};
};
}
