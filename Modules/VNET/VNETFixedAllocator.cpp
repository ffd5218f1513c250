#include "Modules/VNET/VNETFixedAllocator.h"

#include <algorithm>

namespace VNET
{
namespace
{
// A block is reused once everything in it is given back, so one long-held
// allocation keeps only its block. Eight blocks of a quarter of the total
// each leave room for the headers of small records and for blocks partly
// used when the total is reached; a larger request gets a block its size.
constexpr int kBlocks = 8;
int BlockSizeFor(size_t total)
{
    return int(std::max<size_t>(4096, (2 * total + kBlocks - 1) / kBlocks));
}
}

FixedLinearAllocator::FixedLinearAllocator(const char* name, size_t total)
    : ThreadsafeLinearAllocator(BlockSizeFor(total), kBlocks, 0, false, name), m_Total(total)
{
}

void* FixedLinearAllocator::Allocate(size_t size, size_t alignment)
{
    size_t used = m_InUse.load(std::memory_order_relaxed);
    do
    {
        if (size > m_Total - used)
            return nullptr;
    } while (!m_InUse.compare_exchange_weak(used, used + size, std::memory_order_relaxed));
    void* block = ThreadsafeLinearAllocator::Allocate(size, alignment);
    if (!block)
        m_InUse.fetch_sub(size, std::memory_order_relaxed);
    return block;
}

void FixedLinearAllocator::Deallocate(void* block)
{
    // What is not a live block of ours is reported by the base and counts nothing.
    if (!block || ((GetHeaderWord(block) >> 32) & 0xFFFFFF) != kLiveMagic)
    {
        ThreadsafeLinearAllocator::Deallocate(block);
        return;
    }
    const size_t size = GetPtrSize(block);
    ThreadsafeLinearAllocator::Deallocate(block);
    m_InUse.fetch_sub(size, std::memory_order_relaxed);
}
}
