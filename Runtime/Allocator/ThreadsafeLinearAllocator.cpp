/*
 * Serves allocations from a table of malloc'd blocks by moving a packed 64-bit word, used bytes
 * below and live count above, with one atomic add. A request that does not fit takes the mutex to
 * undo its claim and change blocks. Requests over eight block sizes, or made while no block can be
 * had, go to the overflow label. PlaceAllocation writes a 16-byte header in front of each pointer,
 * from which Deallocate finds the owning block or the overflow start. The frame stamped there,
 * moved on by FrameMaintenance, drives the late-free and leak warnings.
 */
#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Runtime/Allocator/AllocatorLog.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"

#if defined(TLA_DEBUG_STACK_LEAK)
#include <execinfo.h>
#include <string>
#include <mutex>
#endif

namespace
{
const char* const kSourceFile = "./Runtime/Allocator/ThreadsafeLinearAllocator";
const uint32_t kLeakWarningMode = 0x40200;
const char* const kDebugHint = "To Debug, enable the define: TLA_DEBUG_STACK_LEAK in ThreadsafeLinearAllocator. "
                               "This will output the callstacks of the leaked allocations";

// Header word, from the low end: block index in bits 0 to 7, overflow flag in bit 8, offset from
// the start of the claim in bits 9 to 31, magic in bits 32 to 55, frame in 56 to 59, lifetime in
// 60 to 63. An offset of 16 in block 2 gives 0x2002 in the low half. PlaceAllocation packs the
// same layout, so both must change together.
inline uint32_t MagicOf(uint64_t headerWord) { return (uint32_t)((headerWord >> 32) & 0xFFFFFF); }
inline bool IsOverflow(uint64_t headerWord) { return (headerWord & 0x100) != 0; }
inline uint32_t OffsetOf(uint64_t headerWord) { return (uint32_t)((headerWord >> 9) & 0x7FFFFF); }
inline int BlockIndexOf(uint64_t headerWord) { return (int)(headerWord & 0xFF); }
inline uint32_t FrameOf(uint64_t headerWord) { return (uint32_t)((headerWord >> 56) & 0xF); }

#if defined(TLA_DEBUG_STACK_LEAK)
// Each live allocation keeps the call stack that made it, so that a leak at
// shutdown names its maker (frames as module+offset: addr2line -f -C -e
// <program> <offset>). Kept in C heap lists apart from every allocator.
struct StackRecord
{
    const void* owner;
    const void* block;
    int depth;
    void* frames[24];
    StackRecord* next;
};
const size_t kStackBuckets = 4096;
std::mutex s_StackMutex;
StackRecord* s_StackRecords[kStackBuckets];

// Pointers handed out are at least 16-byte aligned, so the low four bits are dropped; kept, they
// would leave most buckets empty.
size_t StackBucket(const void* block) { return ((uintptr_t)block >> 4) % kStackBuckets; }

void RecordStack(const void* owner, const void* block)
{
    StackRecord* record = (StackRecord*)std::malloc(sizeof(StackRecord));
    if (record == nullptr)
        return;
    record->owner = owner;
    record->block = block;
    record->depth = backtrace(record->frames, 24);
    std::lock_guard<std::mutex> lock(s_StackMutex);
    StackRecord*& head = s_StackRecords[StackBucket(block)];
    record->next = head;
    head = record;
}

void ForgetStack(const void* block)
{
    std::lock_guard<std::mutex> lock(s_StackMutex);
    for (StackRecord** link = &s_StackRecords[StackBucket(block)]; *link != nullptr; link = &(*link)->next)
    {
        if ((*link)->block == block)
        {
            StackRecord* record = *link;
            *link = record->next;
            std::free(record);
            return;
        }
    }
}

void PostLeakedStacks(const void* owner, const char* file, uint32_t mode)
{
    std::lock_guard<std::mutex> lock(s_StackMutex);
    for (StackRecord* bucket : s_StackRecords)
    {
        for (StackRecord* record = bucket; record != nullptr; record = record->next)
        {
            if (record->owner != owner)
                continue;
            char** names = backtrace_symbols(record->frames, record->depth);
            std::string text = "Leaked JobTempAlloc allocation made at:";
            // Frame 0 is RecordStack itself, so the list starts at its caller.
            for (int i = 1; i < record->depth; ++i)
                text.append("\n  ").append(names != nullptr ? names[i] : "?");
            std::free(names);
            PostAllocatorLogEntry(text.c_str(), file, 557, mode);
        }
    }
}
#endif
}

// The lifetime has four header bits, so it has to lie in 0 to 15, and the block index has eight,
// so maxBlocks can't exceed 256. If the table or the first block can't be allocated, the current
// index stays at -1 and requests go to the overflow label.
ThreadsafeLinearAllocator::ThreadsafeLinearAllocator(int blockSize, int maxBlocks, int lifetime, bool lifetimeChecking,
    const char* name, MemoryManager* manager)
    : BaseAllocator(name, false)
    , m_BlockSize(blockSize)
    , m_LargeThreshold(blockSize * 8)
    , m_MaxBlocks(maxBlocks)
    , m_Lifetime(lifetime)
    , m_LifetimeChecking(lifetimeChecking)
    , m_Manager(manager)
{
    for (auto& counter : m_FrameAllocations)
        counter.store(0, std::memory_order_relaxed);
    m_Blocks = (Block*)std::calloc((size_t)maxBlocks, sizeof(Block));
    if (m_Blocks == nullptr)
        m_MaxBlocks = 0;
    Mutex::AutoLock lock(m_Mutex);
    AcquireBlock(0);
}

// Blocks go back whole, whatever is still live in them, so no pointer into them may be used and no
// other thread may be calling in by now.
ThreadsafeLinearAllocator::~ThreadsafeLinearAllocator()
{
    Mutex::AutoLock lock(m_Mutex);
    const int64_t count = m_BlockCount.load();
    for (int64_t i = 0; i < count; ++i)
        std::free(m_Blocks[i].memory.load());
    m_BlockCount.store(0);
    std::free(m_Blocks);
    m_Blocks = nullptr;
}

MemoryManager& ThreadsafeLinearAllocator::Manager() const
{
    return m_Manager ? *m_Manager : GetMemoryManager();
}

BaseAllocator* ThreadsafeLinearAllocator::GetOverflowAllocator() const
{
    return Manager().GetAllocator(kMemTempOverflow);
}

void* ThreadsafeLinearAllocator::OverflowAllocate(size_t size)
{
    return Manager().Allocate(size, 16, kMemTempOverflow, 0, kSourceFile, 405);
}

void ThreadsafeLinearAllocator::OverflowFree(void* start)
{
    Manager().Deallocate(start, kMemTempOverflow);
}

bool ThreadsafeLinearAllocator::OverflowContains(const void* pointer) const
{
    const BaseAllocator* overflow = GetOverflowAllocator();
    return overflow != nullptr && overflow->Contains(pointer);
}

// Stores without a check, so it is only for a block that no other thread can reach yet;
// AcquireBlock calls it before it publishes the count and the index.
void ThreadsafeLinearAllocator::ResetBlock(Block& block)
{
    block.usedAndLive.store(0, std::memory_order_release);
    block.wasted.store(0, std::memory_order_relaxed);
}

// A thread that read the current index before the block stopped being current can
// still count an allocation into it after it was seen empty: the block is emptied
// only if its word is still the empty one that was checked.
bool ThreadsafeLinearAllocator::ClaimEmptyBlock(Block& block, uint64_t word)
{
    uint64_t empty = block.usedAndLive.load(std::memory_order_acquire);
    return (empty >> 32) == 0 && block.usedAndLive.compare_exchange_strong(empty, word, std::memory_order_acq_rel);
}

bool ThreadsafeLinearAllocator::TryResetBlock(Block& block)
{
    if (!ClaimEmptyBlock(block, 0))
        return false;
    block.wasted.store(0, std::memory_order_relaxed);
    return true;
}

// The caller holds m_Mutex. Tries in order an emptied block that is large enough, a new block
// while the table has room, and the smallest emptied block given larger memory. On success the
// chosen block is current; on failure m_CurrentBlock is left for the caller to settle.
bool ThreadsafeLinearAllocator::AcquireBlock(size_t size)
{
    const int64_t current = m_CurrentBlock.load();
    const int64_t count = m_BlockCount.load();
    int64_t smallestEmpty = -1;
    for (int64_t i = 0; i < count; ++i)
    {
        if (i == current)
            continue;
        Block& block = m_Blocks[i];
        if ((block.usedAndLive.load() >> 32) != 0)
            continue;
        if (block.capacity.load() >= size)
        {
            if (!TryResetBlock(block))
                continue;
            m_CurrentBlock.store(i);
            return true;
        }
        if (smallestEmpty < 0 || block.capacity.load() < m_Blocks[smallestEmpty].capacity.load())
            smallestEmpty = i;
    }

    // Rounds up to whole block sizes: with 512-byte blocks a request of 631 gets 1024, while the
    // constructor's request of 0 gets 512.
    size_t capacity = (size_t)m_BlockSize;
    if (size > capacity)
        capacity = capacity * ((size + m_BlockSize - 1) / m_BlockSize);
    if (count < m_MaxBlocks)
    {
        char* memory = (char*)std::malloc(capacity);
        if (memory == nullptr)
            return false;
        Block& block = m_Blocks[count];
        block.memory.store(memory);
        block.capacity.store((uint32_t)capacity);
        ResetBlock(block);
        m_BlockCount.store(count + 1);
        m_CurrentBlock.store(count);
        AddReservedBytes((int64_t)capacity);
        return true;
    }
    if (smallestEmpty >= 0 && m_Blocks[smallestEmpty].capacity.load() < (uint32_t)m_LargeThreshold)
    {
        Block& block = m_Blocks[smallestEmpty];
        // Marked past any capacity first, so that a thread still holding the block's
        // index fails its request instead of placing it in memory about to be freed.
        if (!ClaimEmptyBlock(block, kRetiring))
            return false;
        // The old memory is kept until the new one is in hand; if malloc fails the block goes on
        // with its old memory and capacity.
        char* memory = (char*)std::malloc(capacity);
        if (memory != nullptr)
        {
            std::free(block.memory.load());
            AddReservedBytes((int64_t)capacity - (int64_t)block.capacity.load());
            block.memory.store(memory);
            block.capacity.store((uint32_t)capacity);
            block.wasted.store(0, std::memory_order_relaxed);
        }
        // Requests that met the mark are still counted; they give their count back
        // and keep their bytes as waste, as any failed request does.
        block.usedAndLive.fetch_sub(kRetiring, std::memory_order_acq_rel);
        if (memory == nullptr)
            return false;
        m_CurrentBlock.store(smallestEmpty);
        return true;
    }
    return false;
}

void* ThreadsafeLinearAllocator::PlaceAllocation(char* start, size_t size, size_t alignment, int blockIndex, bool overflow)
{
    // Leaves at least 16 bytes in front for the size and the header word. From 0x1010 with
    // alignment 64, 0x105F rounds down to 0x1040, an offset of 48, and the end still lies within
    // size + 79. The alignment has to be a power of two.
    char* user = (char*)(((uintptr_t)start + alignment + 15) & ~(uintptr_t)(alignment - 1));
    const uint32_t frame = m_Frame.load(std::memory_order_relaxed) % kFrameSlots;
    const uint64_t headerWord = (uint64_t)(blockIndex & 0xFF)
        | (overflow ? 0x100u : 0u)
        | ((uint64_t)((user - start) & 0x7FFFFF) << 9)
        | ((uint64_t)kLiveMagic << 32)
        | ((uint64_t)frame << 56)
        | ((uint64_t)(m_Lifetime & 0xF) << 60);
    ((uint64_t*)user)[-2] = size;
    ((uint64_t*)user)[-1] = headerWord;
    m_FrameAllocations[frame].fetch_add(1, std::memory_order_relaxed);
#if defined(TLA_DEBUG_STACK_LEAK)
    RecordStack(this, user);
#endif
    return user;
}

void* ThreadsafeLinearAllocator::Allocate(size_t size, size_t alignment)
{
    if (alignment < 16)
        alignment = 16;
    // Room for the 16-byte header and up to alignment - 1 bytes of shift: 32 bytes aligned to 16
    // claim 63.
    const size_t n = size + alignment + 15;
    if (n <= (size_t)m_LargeThreshold)
    {
        int64_t index = m_CurrentBlock.load(std::memory_order_acquire);
        while (index >= 0)
        {
            Block& block = m_Blocks[index];
            // Bytes and live count move in a single add, so the block can't look empty once a
            // range in it has been claimed. Each thread gets a different old value and with it a
            // range of its own.
            const uint64_t add = (1ull << 32) + n;
            const uint64_t old = block.usedAndLive.fetch_add(add, std::memory_order_acq_rel);
            const uint64_t used = (uint32_t)old;
            if (used + n <= block.capacity.load(std::memory_order_relaxed))
                return PlaceAllocation(block.memory.load(std::memory_order_relaxed) + used, size, alignment, (int)index, false);

            bool acquired = true;
            {
                Mutex::AutoLock lock(m_Mutex);
                // If no one has touched the word since, the claim is undone in full. Otherwise
                // another claim may lie behind this one: only the live count is taken back, and
                // the bytes stay lost until the block is reset, noted in wasted.
                uint64_t expected = old + add;
                if (!block.usedAndLive.compare_exchange_strong(expected, old))
                {
                    block.usedAndLive.fetch_sub(1ull << 32);
                    block.wasted.fetch_add((uint32_t)n);
                }
                // Another thread may have switched blocks while this one waited for the lock;
                // acquiring again would leave its new block behind, so the loop just retries
                // there.
                if (m_CurrentBlock.load() == index)
                {
                    acquired = AcquireBlock(n);
                    // With -1, later requests skip the blocks until Deallocate drains one and
                    // makes it current again.
                    if (!acquired)
                        m_CurrentBlock.store(-1);
                }
            }
            if (!acquired)
                break;
            index = m_CurrentBlock.load(std::memory_order_acquire);
        }
    }

    m_OverflowAllocations.fetch_add(1);
    char* start = (char*)OverflowAllocate(n);
    if (start == nullptr)
    {
        m_OverflowAllocations.fetch_sub(1);
        return nullptr;
    }
    return PlaceAllocation(start, size, alignment, 0, true);
}

bool ThreadsafeLinearAllocator::InBlockMemory(const void* pointer, int* blockIndex) const
{
    const int64_t count = m_BlockCount.load(std::memory_order_acquire);
    // Blocks freed soon after they were made lie in the current block: it is
    // asked first, then the others in turn.
    const int64_t current = m_CurrentBlock.load(std::memory_order_acquire);
    const int64_t first = current > 0 && current < count ? current : 0;
    for (int64_t n = 0, i = first; n < count; ++n, i = i + 1 == count ? 0 : i + 1)
    {
        const char* memory = m_Blocks[i].memory.load(std::memory_order_acquire);
        // An address anywhere in a block matches, whether or not it was ever handed out or has
        // been freed.
        if ((const char*)pointer >= memory && (const char*)pointer < memory + m_Blocks[i].capacity.load(std::memory_order_relaxed))
        {
            if (blockIndex)
                *blockIndex = (int)i;
            return true;
        }
    }
    return false;
}

bool ThreadsafeLinearAllocator::OwnsAllocation(const void* block) const
{
    if (block == nullptr || m_Blocks == nullptr)
        return false;
    if (InBlockMemory(block, nullptr))
        return true;
    // Pointers handed out are 16-byte aligned, so any other address can't be an overflow
    // allocation, and with none out there is nothing to look up.
    if (m_OverflowAllocations.load(std::memory_order_acquire) <= 0 || ((uintptr_t)block & 15) != 0)
        return false;
    // An overflow allocation lives in another allocator's block: it is ours only
    // when that block carries our live header.
    if (!OverflowContains((const char*)block - OffsetOf(GetHeaderWord(block))))
        return false;
    const uint64_t headerWord = GetHeaderWord(block);
    return MagicOf(headerWord) == kLiveMagic && IsOverflow(headerWord);
}

bool ThreadsafeLinearAllocator::Contains(const void* pointer) const
{
    return OwnsAllocation(pointer);
}

bool ThreadsafeLinearAllocator::TryDeallocate(void* block)
{
    if (!OwnsAllocation(block))
        return false;
    Deallocate(block);
    return true;
}

void ThreadsafeLinearAllocator::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    uint64_t* headerWordPtr = (uint64_t*)block - 1;
    const uint64_t headerWord = *headerWordPtr;
    // Freeing swaps the live magic for kFreedMagic, so a second free in block memory stops here as
    // long as that memory has not been handed out again.
    if (MagicOf(headerWord) != kLiveMagic)
    {
        PostAllocatorLogEntry("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!", kSourceFile, 293, kError);
        return;
    }
    const uint32_t allocationFrame = FrameOf(headerWord);
    if (m_LifetimeChecking)
    {
        const uint32_t frame = m_Frame.load(std::memory_order_relaxed) % kFrameSlots;
        // Frames wrap at 16, so a slot below the allocation's is taken to be from the next round.
        // Made in frame 13 and freed in 18 with lifetime 4: slot 2 reads as 18, 17 < 18 warns, age
        // 5. The free goes on after the warning.
        const uint32_t ageBase = frame < allocationFrame ? frame + kFrameSlots : frame;
        if (allocationFrame + (uint32_t)m_Lifetime < ageBase)
        {
            char message[192];
            std::snprintf(message, sizeof(message),
                "Internal: deleting an allocation that is older than its permitted lifetime of %d frames (age = %d)",
                m_Lifetime, (int)(ageBase - allocationFrame));
            PostAllocatorLogEntry(message, kSourceFile, 313, kScriptingWarning);
        }
    }
#if defined(TLA_DEBUG_STACK_LEAK)
    // Has to come before the memory is released: another thread could get the same address, and
    // its new record would be the one removed.
    ForgetStack(block);
#endif
    *headerWordPtr = (headerWord & ~(0xFFFFFFull << 32)) | ((uint64_t)kFreedMagic << 32);
    // The count comes off the frame stamped in the header, not the present one, so a slot reaches
    // zero when that frame's allocations are all freed.
    m_FrameAllocations[allocationFrame].fetch_sub(1, std::memory_order_relaxed);

    if (IsOverflow(headerWord))
    {
        OverflowFree((char*)block - OffsetOf(headerWord));
        m_OverflowAllocations.fetch_sub(1);
        return;
    }
    const int index = BlockIndexOf(headerWord);
    Block& owner = m_Blocks[index];
    const uint64_t after = owner.usedAndLive.fetch_sub(1ull << 32, std::memory_order_acq_rel) - (1ull << 32);
    // While there is a current block, an emptied one is left for AcquireBlock to find. With none,
    // this free brings the allocator back from overflow; the index is tested again under the lock
    // because another thread may have done so first.
    if ((after >> 32) == 0 && m_CurrentBlock.load() < 0)
    {
        Mutex::AutoLock lock(m_Mutex);
        if (m_CurrentBlock.load() < 0 && TryResetBlock(owner))
            m_CurrentBlock.store(index);
    }
}

// A size no larger than the old one returns the same pointer if it meets the alignment, and the
// stored size stays: 100 bytes cut to 40 still report 100. If the new allocation fails, null is
// returned and the old block stays valid.
void* ThreadsafeLinearAllocator::Reallocate(void* block, size_t size, size_t alignment)
{
    if (block == nullptr)
        return Allocate(size, alignment);
    const size_t oldSize = GetPtrSize(block);
    if (oldSize >= size && ((uintptr_t)block & (RoundAllocatorAlignment(alignment) - 1)) == 0)
        return block;
    void* fresh = Allocate(size, alignment);
    if (fresh == nullptr)
        return nullptr;
    std::memcpy(fresh, block, oldSize < size ? oldSize : size);
    Deallocate(block);
    return fresh;
}

size_t ThreadsafeLinearAllocator::GetPtrSize(const void* block) const
{
    return block ? (size_t)((const uint64_t*)block)[-2] : 0;
}

// Counts claimed bytes, padding included, and freed ones too until the block is empty: two 32-byte
// allocations with one freed still give 126. Overflow allocations are not included.
size_t ThreadsafeLinearAllocator::GetAllocatedMemorySize() const
{
    size_t total = 0;
    const int64_t count = m_BlockCount.load(std::memory_order_acquire);
    for (int64_t i = 0; i < count; ++i)
    {
        const uint64_t word = m_Blocks[i].usedAndLive.load(std::memory_order_relaxed);
        if ((word >> 32) != 0)
            total += (uint32_t)word - m_Blocks[i].wasted.load(std::memory_order_relaxed);
    }
    return total;
}

size_t ThreadsafeLinearAllocator::GetReservedMemorySize() const
{
    size_t total = 0;
    const int64_t count = m_BlockCount.load(std::memory_order_acquire);
    for (int64_t i = 0; i < count; ++i)
        total += m_Blocks[i].capacity.load(std::memory_order_relaxed);
    return total;
}

// The reads are separate and relaxed, so the sum is exact only while no other thread allocates or
// frees.
int ThreadsafeLinearAllocator::GetNumberOfAllocations() const
{
    int64_t total = m_OverflowAllocations.load(std::memory_order_relaxed);
    const int64_t count = m_BlockCount.load(std::memory_order_acquire);
    for (int64_t i = 0; i < count; ++i)
        total += (int64_t)(m_Blocks[i].usedAndLive.load(std::memory_order_relaxed) >> 32);
    return (int)total;
}

// Call from one thread at a time, as the frame is loaded and stored in two steps. The slot looked
// at is the one about to pass its lifetime: at frame 4 with lifetime 4 that is slot 0, just before
// the frame becomes 5.
void ThreadsafeLinearAllocator::FrameMaintenance(bool cleanup)
{
    const uint32_t frame = m_Frame.load(std::memory_order_relaxed);
    if (m_LifetimeChecking && frame >= (uint32_t)m_Lifetime
        && m_FrameAllocations[(frame - (uint32_t)m_Lifetime) % kFrameSlots].load(std::memory_order_relaxed) != 0)
    {
        PostAllocatorLogEntry("Internal: JobTempAlloc has allocations that are more than 4 frames old - this is not allowed and likely a leak",
            kSourceFile, 539, kLeakWarningMode);
        PostAllocatorLogEntry(kDebugHint, kSourceFile, 541, kLeakWarningMode);
    }
    m_Frame.store(frame + 1, std::memory_order_relaxed);

    if (cleanup && m_LifetimeChecking)
    {
        const int64_t count = m_BlockCount.load(std::memory_order_acquire);
        for (int64_t i = 0; i < count; ++i)
        {
            if ((m_Blocks[i].usedAndLive.load(std::memory_order_relaxed) >> 32) != 0)
            {
                PostAllocatorLogEntry("Internal: There are remaining Allocations on the JobTempAlloc. This is a leak, and will impact performance",
                    kSourceFile, 555, kLeakWarningMode);
                PostAllocatorLogEntry(kDebugHint, kSourceFile, 557, kLeakWarningMode);
#if defined(TLA_DEBUG_STACK_LEAK)
                PostLeakedStacks(this, kSourceFile, kLeakWarningMode);
#endif
                // One report covers the whole allocator, and the stack dump already lists its
                // records from every block.
                break;
            }
        }
    }
}
