/*
 * Hands each thread scratch blocks from its own buffer and turns to an overflow allocator when a
 * request does not fit. TLSAllocator finds the calling thread's StackAllocator through t_Slot,
 * which ThreadInitialize must have set; without it allocations yield null. Headers in front of the
 * blocks form a chain from m_Top downwards, which the owning thread alone may change. Another
 * thread that frees a block finds the stack in m_Stacks under m_SlotMutex and just sets a flag,
 * which the owner collects later.
 */
#include "Runtime/Allocator/StackAllocator.h"

#include <cstring>

#include "Runtime/Allocator/AllocatorLog.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
inline char* AlignUp(char* p, size_t alignment)
{
    // The alignment must be a power of two: with 16, 0x1009 becomes 0x1010, and 0x1010 stays as it
    // is.
    return (char*)(((uintptr_t)p + alignment - 1) & ~(uintptr_t)(alignment - 1));
}
}

// ---------------------------------------------------------------------------
// StackAllocator

StackAllocator::StackAllocator(size_t size, MemLabelId overflowLabel, const char* name, MemoryManager* manager)
    : BaseAllocator(name, true)
    , m_Buffer((char*)LowLevelAllocator::Malloc(size))
    , m_BufferSize(m_Buffer ? size : 0)
    , m_ConfiguredSize(size)
    , m_OverflowLabel(overflowLabel)
    , m_Top(nullptr)
    , m_Manager(manager)
{
    Add(m_ReservedBytes, m_BufferSize);
}

StackAllocator::~StackAllocator()
{
    LowLevelAllocator::Free(m_Buffer, m_BufferSize);
}

BaseAllocator* StackAllocator::GetOverflowAllocator() const
{
    MemoryManager& manager = m_Manager ? *m_Manager : GetMemoryManager();
    return manager.GetAllocator(m_OverflowLabel);
}

// Lowers m_Top past freed blocks until it meets a live one. With A live, B freed earlier and C
// just popped, the walk drops B and stops at A.
void StackAllocator::PopFreedBlocks()
{
    while (m_Top != nullptr)
    {
        Header* header = HeaderOf(m_Top);
        if (header->sizeWord & 1)
        {
            m_Top = header->previousTop;
            continue;
        }
        // The acquire pairs with the release in MarkFreedByOtherThread: what the other thread did
        // to the block happens before its space is reused.
        if (header->freedByOtherThread.load(std::memory_order_acquire) != 0)
        {
            // The freeing thread left the counters alone, because the block count changes by a
            // separate load and store that two threads could interleave.
            CountFree(header->sizeWord >> 1);
            header->sizeWord |= 1;
            m_Top = header->previousTop;
            continue;
        }
        break;
    }
}

void StackAllocator::CollectBlocksFreedByOtherThreads()
{
    // Reset before the walk, so that a free arriving meanwhile raises the count again; a reset
    // afterwards could wipe its notice. A flagged block under a live one stays until the blocks
    // above it go.
    m_PendingFreesByOtherThreads.store(0, std::memory_order_relaxed);
    PopFreedBlocks();
}

void* StackAllocator::Allocate(size_t size, size_t alignment)
{
    if (m_PendingFreesByOtherThreads.load(std::memory_order_relaxed) != 0)
        CollectBlocksFreedByOtherThreads();

    if (alignment < 16)
        alignment = 16;
    char* aligned = AlignUp(FreeStart(), alignment);
    const ptrdiff_t room = (ptrdiff_t)m_BufferSize - (aligned - m_Buffer);
    // The header takes the last 16 bytes before the block, so its space is rounded up to keep the
    // block aligned: 16 bytes for alignment 16, 64 for alignment 64.
    const size_t headerSpace = (alignment - 1 + sizeof(Header)) & ~(alignment - 1);
    // Aligning can move the start past the buffer's end, which makes room negative. The size limit
    // exists because sizeWord holds size * 2 in 32 bits.
    if (room > 0 && size < 0x80000000u)
    {
        // 100 bytes at alignment 64 give 100 + 64 + 63 = 227, rounded down to 192. This only
        // decides the fit: the next block is placed from the real end, block + 100.
        const size_t need = (size + headerSpace + alignment - 1) & ~(alignment - 1);
        if ((size_t)room >= need)
        {
            char* block = aligned + headerSpace;
            Header* header = HeaderOf(block);
            header->previousTop = m_Top;
            header->sizeWord = (uint32_t)(size * 2);
            // The memory may hold an old header; a leftover flag would make PopFreedBlocks drop
            // the new block while it is in use.
            header->freedByOtherThread.store(0, std::memory_order_relaxed);
            m_Top = block;
            CountAllocation(size);
            return block;
        }
    }
    BaseAllocator* overflow = GetOverflowAllocator();
    return overflow ? overflow->Allocate(size, RoundAllocatorAlignment(alignment)) : nullptr;
}

bool StackAllocator::TryDeallocate(void* block)
{
    if (block == nullptr)
        return true;
    if (block == m_Top)
    {
        Header* header = HeaderOf(block);
        CountFree(header->sizeWord >> 1);
        header->sizeWord |= 1;
        m_Top = header->previousTop;
        PopFreedBlocks();
        return true;
    }
    if (!InBuffer(block))
    {
        // Only blocks the overflow allocator really owns go there: a block of
        // another thread's stack must not be handed to it.
        BaseAllocator* overflow = GetOverflowAllocator();
        return overflow != nullptr && overflow->TryDeallocate(block);
    }
    Header* header = HeaderOf(block);
    // A marked block has already left the counters, so it is not counted twice. With an empty
    // stack no block is live and the old header is ignored.
    if (m_Top != nullptr && (header->sizeWord & 1) == 0)
    {
        CountFree(header->sizeWord >> 1);
        header->sizeWord |= 1;
    }
    return true;
}

void StackAllocator::Deallocate(void* block)
{
    TryDeallocate(block);
}

void StackAllocator::MarkFreedByOtherThread(void* block)
{
    // The flag goes first, so the count does not announce a free before its flag is set. sizeWord
    // and m_Top are plain fields of the owner and stay untouched.
    HeaderOf(block)->freedByOtherThread.store(1, std::memory_order_release);
    m_PendingFreesByOtherThreads.fetch_add(1, std::memory_order_release);
}

void* StackAllocator::Reallocate(void* block, size_t size, size_t alignment)
{
    if (block == nullptr)
        return Allocate(size, alignment);
    if (alignment < 16)
        alignment = 16;
    if (!InBuffer(block))
    {
        BaseAllocator* overflow = GetOverflowAllocator();
        return overflow ? overflow->Reallocate(block, size, RoundAllocatorAlignment(alignment)) : nullptr;
    }
    const size_t oldSize = SizeOf(block);
    const ptrdiff_t freeRoom = (ptrdiff_t)m_BufferSize - (FreeStart() - m_Buffer);
    const size_t room = freeRoom > 0 ? (size_t)freeRoom : 0;
    const bool aligned = ((uintptr_t)block & (alignment - 1)) == 0;
    // Only the top block can grow in place; an older one has a neighbour above it and may only
    // shrink. In a 1024-byte buffer a top block of 100 bytes at offset 16 has room 908, so it
    // stays for sizes up to 1007 and moves from 1008 on.
    if ((block == m_Top || oldSize >= size) && aligned && oldSize + room > size && size < 0x80000000u)
    {
        Header* header = HeaderOf(block);
        header->sizeWord = (uint32_t)(size * 2) | (header->sizeWord & 1);
        // For a shrink the difference wraps: going from 80 to 50 adds 2^64 - 30, which lowers the
        // total by 30.
        Add(m_AllocatedBytes, (uint64_t)size - (uint64_t)oldSize);
        const uint64_t allocated = m_AllocatedBytes.load(std::memory_order_relaxed);
        if (allocated > m_PeakAllocatedBytes.load(std::memory_order_relaxed))
            m_PeakAllocatedBytes.store(allocated, std::memory_order_relaxed);
        return block;
    }
    // If this fails, the old block stays valid with its content. When the fresh block lies above
    // the old one, the later free only marks the old one.
    void* fresh = Allocate(size, alignment);
    if (fresh == nullptr)
        return nullptr;
    std::memcpy(fresh, block, oldSize < size ? oldSize : size);
    Deallocate(block);
    return fresh;
}

bool StackAllocator::Contains(const void* pointer) const
{
    // While the stack holds a block, each address in the buffer counts as contained, even a freed
    // one. The m_Top test also covers a zero-size block placed exactly at the buffer's end, which
    // InBuffer rejects.
    if (pointer != nullptr && (pointer == m_Top || (m_Top != nullptr && InBuffer(pointer))))
        return true;
    if (InBuffer(pointer))
        return false;
    const BaseAllocator* overflow = GetOverflowAllocator();
    return overflow != nullptr && overflow->Contains(pointer);
}

size_t StackAllocator::GetPtrSize(const void* block) const
{
    if (InBuffer(block))
        return SizeOf(block);
    const BaseAllocator* overflow = GetOverflowAllocator();
    return overflow ? overflow->GetPtrSize(block) : 0;
}

void StackAllocator::FrameMaintenance(bool)
{
    // Realloc may move the buffer, which would break block addresses and header links, so it waits
    // for an empty stack. The sizes differ after the constructor's Malloc failed: 0 against
    // m_ConfiguredSize.
    if (m_Top != nullptr || m_BufferSize == m_ConfiguredSize)
        return;
    char* buffer = (char*)LowLevelAllocator::Realloc(m_Buffer, m_ConfiguredSize, m_BufferSize);
    if (buffer == nullptr)
        return;
    Add(m_ReservedBytes, (uint64_t)m_ConfiguredSize - (uint64_t)m_BufferSize);
    m_Buffer = buffer;
    m_BufferSize = m_ConfiguredSize;
}

void StackAllocator::ReleaseAll()
{
    for (char* block = m_Top; block != nullptr; block = HeaderOf(block)->previousTop)
    {
        Header* header = HeaderOf(block);
        if ((header->sizeWord & 1) == 0)
        {
            CountFree(header->sizeWord >> 1);
            header->sizeWord |= 1;
        }
    }
    m_Top = nullptr;
    m_PendingFreesByOtherThreads.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// TLSAllocator

constinit thread_local TLSAllocator::ThreadSlot TLSAllocator::t_Slot __attribute__((tls_model("initial-exec"))) { nullptr, nullptr };
std::atomic<int> TLSAllocator::s_InstanceCount { 0 };

namespace memory_detail
{
constinit thread_local StackAllocator* t_TempStack __attribute__((tls_model("initial-exec"))) = nullptr;
}

// The inline TempAlloc path serves the process-wide manager's stacks only.
void TLSAllocator::SetThreadSlot(StackAllocator* stack)
{
    t_Slot = ThreadSlot { stack ? this : nullptr, stack };
    const bool processWide = m_Manager == nullptr || m_Manager == memory_manager_detail::g_MemoryManager.load(std::memory_order_acquire);
    memory_detail::t_TempStack = processWide ? stack : nullptr;
}

TLSAllocator::TLSAllocator(const char* name, MemoryManager* manager)
    : BaseAllocator(name, true)
    , m_Manager(manager)
{
    for (auto& slot : m_Stacks)
        slot.store(nullptr, std::memory_order_relaxed);
    if (s_InstanceCount.fetch_add(1) > 0)
        PostAllocatorLogEntry("Only one instance of the TLS allocator is allowed because of TLS implementation",
            "./Runtime/Allocator/TLSAllocator", 22, kError);
}

TLSAllocator::~TLSAllocator()
{
    {
        Mutex::AutoLock lock(m_SlotMutex);
        for (auto& slot : m_Stacks)
        {
            StackAllocator* stack = slot.exchange(nullptr);
            if (stack != nullptr)
                DestroyStack(stack);
        }
    }
    // A thread can reset only its own t_Slot, so other threads must have stopped using their
    // stacks before the destructor runs.
    if (t_Slot.owner == this)
        SetThreadSlot(nullptr);
    s_InstanceCount.fetch_sub(1);
}

void TLSAllocator::DestroyStack(StackAllocator* stack)
{
    MemoryManager& manager = m_Manager ? *m_Manager : GetMemoryManager();
    stack->~StackAllocator();
    manager.Deallocate(stack, kMemManager);
}

void* TLSAllocator::Reallocate(void* block, size_t size, size_t alignment)
{
    StackAllocator* stack = GetCurrentThreadStack();
    return stack ? stack->Reallocate(block, size, alignment) : nullptr;
}

void TLSAllocator::Deallocate(void* block)
{
    if (!TryDeallocateForCurrentThread(block))
    {
        // Only reached for blocks Contains attributed to this allocator.
        StackAllocator* stack = GetCurrentThreadStack();
        if (stack)
            stack->Deallocate(block);
    }
}

bool TLSAllocator::TryDeallocateForCurrentThread(void* block)
{
    StackAllocator* stack = GetCurrentThreadStack();
    if (stack != nullptr && stack->TryDeallocate(block))
        return true;
    return TryDeallocateFromOtherThread(block);
}

bool TLSAllocator::TryDeallocateFromOtherThread(void* block)
{
    if (block == nullptr)
        return false;
    StackAllocator* own = GetCurrentThreadStack();
    // ThreadCleanup takes a stack out of the table under this lock before destroying it, so a
    // stack found here stays alive until the block is marked.
    Mutex::AutoLock lock(m_SlotMutex);
    for (auto& slot : m_Stacks)
    {
        StackAllocator* stack = slot.load(std::memory_order_relaxed);
        if (stack != nullptr && stack != own && stack->InBuffer(block))
        {
            stack->MarkFreedByOtherThread(block);
            return true;
        }
    }
    return false;
}

bool TLSAllocator::Contains(const void* pointer) const
{
    StackAllocator* stack = GetCurrentThreadStack();
    return stack != nullptr && stack->Contains(pointer);
}

size_t TLSAllocator::GetPtrSize(const void* block) const
{
    StackAllocator* stack = GetCurrentThreadStack();
    return stack ? stack->GetPtrSize(block) : 0;
}

size_t TLSAllocator::GetAllocatedMemorySize() const
{
    size_t total = 0;
    for (auto& slot : m_Stacks)
        if (StackAllocator* stack = slot.load(std::memory_order_acquire))
            total += stack->GetAllocatedMemorySize();
    return total;
}

size_t TLSAllocator::GetReservedMemorySize() const
{
    size_t total = 0;
    for (auto& slot : m_Stacks)
        if (StackAllocator* stack = slot.load(std::memory_order_acquire))
            total += stack->GetReservedMemorySize();
    return total;
}

size_t TLSAllocator::GetBookKeepingMemorySize() const
{
    size_t total = 0;
    for (auto& slot : m_Stacks)
        if (StackAllocator* stack = slot.load(std::memory_order_acquire))
            total += stack->GetBookKeepingMemorySize();
    return total;
}

void TLSAllocator::ThreadInitialize(BaseAllocator* allocator)
{
    StackAllocator* stack = static_cast<StackAllocator*>(allocator);
    SetThreadSlot(stack);
    Mutex::AutoLock lock(m_SlotMutex);
    for (auto& slot : m_Stacks)
    {
        if (slot.load(std::memory_order_relaxed) == nullptr)
        {
            slot.store(stack, std::memory_order_release);
            return;
        }
    }
}

void TLSAllocator::ThreadCleanup()
{
    StackAllocator* stack = GetCurrentThreadStack();
    if (stack == nullptr)
        return;
    SetThreadSlot(nullptr);
    {
        Mutex::AutoLock lock(m_SlotMutex);
        for (auto& slot : m_Stacks)
        {
            if (slot.load(std::memory_order_relaxed) == stack)
            {
                slot.store(nullptr, std::memory_order_release);
                break;
            }
        }
    }
    // By now neither this thread's slot nor the table leads to the stack, so no other thread can
    // still be marking a block in it.
    DestroyStack(stack);
}

void TLSAllocator::FrameMaintenance(bool cleanup)
{
    if (StackAllocator* stack = GetCurrentThreadStack())
        stack->FrameMaintenance(cleanup);
}
