// The memory manager, the engine-wide allocation entry points and the global
// operators new and delete. They share this file so that linking any engine
// allocation also brings in the operators.
#include "Runtime/Allocator/MemoryManager.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Allocator/AllocatorLog.h"
#include "Runtime/Allocator/DebugAllocator.h"
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/SedgeDefaultAllocatorImpl.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"

namespace
{
const char* const kManagerSourceFile = "./Runtime/Allocator/MemoryManager";
// How long the shutdown waits, in all, for engine threads still running.
const double kShutdownJoinSeconds = 5.0;
const uint32_t kOutOfMemoryMode = 0x8011;

typedef SedgeDefaultAllocator<LowLevelAllocator> DefaultHeapAllocator;

// Whether the process-wide manager serves NewDelete with its thin fallback
// allocator, before set-up and after shutdown (see the global operators at the end).
std::atomic<bool> s_NewDeleteOnPlainHeap { true };

inline bool IsTempLabel(int32_t id) { return id >= 0 && id <= kMemLastTempLabel; }

// Under AddressSanitizer the heaps keep no per-thread slot caches: a freed
// small block then goes back to the sanitizer's heap, so a use after free is
// caught, and a leak report names the code that made the block rather than
// whichever caller first refilled a recycled slot.
#if defined(__SANITIZE_ADDRESS__)
#define SEDGE_HEAP_THREAD_CACHES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEDGE_HEAP_THREAD_CACHES 0
#endif
#endif
#ifndef SEDGE_HEAP_THREAD_CACHES
#define SEDGE_HEAP_THREAD_CACHES 1
#endif

// NewDelete takes a heap allocator of its own where the heaps keep thread
// caches. Under AddressSanitizer it stays on the thin allocator over the
// sanitizer's heap: a block then ends where the sanitizer's block ends, so an
// overrun of a C++ object is caught at its first byte.
constexpr bool kNewDeleteOnOwnHeap = SEDGE_HEAP_THREAD_CACHES != 0;

void EnableHeapThreadCaches(DefaultHeapAllocator* heap)
{
    if (SEDGE_HEAP_THREAD_CACHES)
        heap->EnableThreadCaches();
}
}

MemoryManager::MemoryManager()
{
    for (int i = 0; i < kMaxCustomAllocators; ++i)
        m_CustomAllocators[i] = (uintptr_t)(i + 1);
    m_NextFreeCustomAllocator = 0;
    m_FallbackAllocator = CreateInArena<IphoneNewLabelAllocator>("IOS new_delete");
    PointAllLabelsAt(m_FallbackAllocator);
}

MemoryManager::~MemoryManager()
{
    // Only test managers are destroyed; the process-wide one lives on.
    m_Initialized.store(false);
    allocator_thread_slots::InvalidateLabelCaches();
    for (int i = m_NumAllocators - 1; i >= 0; --i)
        m_Allocators[i]->~BaseAllocator();
    for (int i = 0; i < m_NumRetiredAllocators; ++i)
        m_RetiredAllocators[i]->~BaseAllocator();
    m_FallbackAllocator->~IphoneNewLabelAllocator();
}

void* MemoryManager::AllocateFromArena(size_t size, size_t alignment)
{
    const size_t start = (m_ArenaUsed + alignment - 1) & ~(alignment - 1);
    if (start + size > sizeof(m_Arena))
    {
        std::fputs("Memory manager arena exhausted\n", stderr);
        std::abort();
    }
    m_ArenaUsed = start + size;
    return m_Arena + start;
}

template<class T, class... Args>
T* MemoryManager::CreateInArena(Args&&... args)
{
    return new(AllocateFromArena(sizeof(T), alignof(T) < 16 ? 16 : alignof(T))) T(std::forward<Args>(args)...);
}

void MemoryManager::AddMainAllocator(BaseAllocator* allocator)
{
    if (m_NumAllocators >= kMaxMainAllocators)
    {
        std::fputs("Too many main allocators\n", stderr);
        std::abort();
    }
    m_Allocators[m_NumAllocators++] = allocator;
}

void MemoryManager::PointAllLabelsAt(BaseAllocator* allocator, bool defaultHeap)
{
    for (auto& entry : m_LabelTable)
        entry = LabelEntry { allocator, 0, defaultHeap };
}

void MemoryManager::SetLabelAllocator(int label, BaseAllocator* allocator, bool defaultHeap)
{
    m_LabelTable[label].allocator = allocator;
    m_LabelTable[label].defaultHeap = defaultHeap;
}

// ---------------------------------------------------------------------------
// Set-up and shutdown

// Loads make and free tables of several megabytes (one entry per object) again
// and again. Given back to the system when freed, each is faulted in page by
// page the next time, which costs more than filling it: blocks up to 32 MiB
// come from the heap, and up to 64 MiB of free heap stays mapped.
static void KeepLargeBlocksInTheHeap()
{
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void MemoryManager::InitializeDefaultAllocators()
{
    Setup setup;
    if (HasArgument("debugallocator"))
    {
        setup.debugAllocator = true;
        const core::string value = GetFirstValueForArgument("debugallocator");
        setup.debugGuardMode = 2;
        if (!value.empty() && value[0] == '0')
            setup.debugGuardMode = 0;
        else if (!value.empty() && value[0] == '1')
            setup.debugGuardMode = 1;
    }
    InitializeDefaultAllocators(setup);
}

void MemoryManager::InitializeDefaultAllocators(const Setup& setup)
{
    if (m_MainThreadSetUp)
        return;
    if (setup.debugAllocator)
    {
        DebugAllocator* debug = CreateInArena<DebugAllocator>("ALLOC_DEBUG");
        debug->SetGuardMode(setup.debugGuardMode);
        AddMainAllocator(debug);
        PointAllLabelsAt(debug);
        m_SingleAllocatorMode = true;
    }
    else if (!m_SingleAllocatorMode)
    {
        KeepLargeBlocksInTheHeap();
        DefaultHeapAllocator* defaultAllocator = CreateInArena<DefaultHeapAllocator>("ALLOC_DEFAULT");
        EnableHeapThreadCaches(defaultAllocator);
        AddMainAllocator(defaultAllocator);
        PointAllLabelsAt(defaultAllocator, true);

        const int physicalMB = setup.physicalMemoryMB >= 0 ? setup.physicalMemoryMB : GetPhysicalMemoryMB();
        const int blockSize = physicalMB < 2048 ? 0x40000 : 0x100000;
        const int maxBlocks = 64;
        BaseAllocator* oneFrame = CreateInArena<ThreadsafeLinearAllocator>(blockSize, maxBlocks, 1, true, "ALLOC_TEMP_JOB_1_FRAME", this);
        BaseAllocator* twoFrames = CreateInArena<ThreadsafeLinearAllocator>(blockSize, maxBlocks, 2, true, "ALLOC_TEMP_JOB_2_FRAMES", this);
        BaseAllocator* fourFrames = CreateInArena<ThreadsafeLinearAllocator>(blockSize, maxBlocks, 4, true, "ALLOC_TEMP_JOB_4_FRAMES", this);
        BaseAllocator* async = CreateInArena<ThreadsafeLinearAllocator>(blockSize, maxBlocks, 15, false, "ALLOC_TEMP_JOB_ASYNC", this);
        AddMainAllocator(oneFrame);
        AddMainAllocator(twoFrames);
        AddMainAllocator(fourFrames);
        AddMainAllocator(async);
        SetLabelAllocator(kMemTempJob1Frame, oneFrame);
        SetLabelAllocator(kMemTempJob2Frame, twoFrames);
        SetLabelAllocator(kMemTempJob4Frame, fourFrames);
        SetLabelAllocator(kMemTempJobAlloc, fourFrames);
        SetLabelAllocator(kMemTempJobAsync, async);
        SetLabelAllocator(kMemTempBackgroundJobAlloc, async);

        if (kNewDeleteOnOwnHeap)
        {
            // The global operators' blocks come from a heap allocator of their own
            // (its counters their own), through the calling thread's cache as the
            // labelled paths take it: a thin allocator over the C library heap
            // costs its header and checks on top of malloc and free. Reports name it
            // as they name the thin one.
            DefaultHeapAllocator* newDelete = CreateInArena<DefaultHeapAllocator>("IOS new_delete");
            EnableHeapThreadCaches(newDelete);
            AddMainAllocator(newDelete);
            SetLabelAllocator(kMemNewDelete, newDelete, true);
        }
        else
        {
            BaseAllocator* newDelete = CreateInArena<IphoneNewLabelAllocator>("IOS new_delete");
            AddMainAllocator(newDelete);
            SetLabelAllocator(kMemNewDelete, newDelete);
        }

        DefaultHeapAllocator* gameObject = CreateInArena<DefaultHeapAllocator>("ALLOC_GAMEOBJECT");
        EnableHeapThreadCaches(gameObject);
        AddMainAllocator(gameObject);
        SetLabelAllocator(kMemBaseObject, gameObject, true);

        DefaultHeapAllocator* gfx = CreateInArena<DefaultHeapAllocator>("ALLOC_GFX");
        EnableHeapThreadCaches(gfx);
        AddMainAllocator(gfx);
        for (int label : { kMemDynamicGeometry, kMemVertexData, kMemImmediateGeometry, kMemGeometry, kMemBatchedGeometry, kMemTexture })
            SetLabelAllocator(label, gfx, true);

        SetLabelAllocator(kMemBootstrap, m_FallbackAllocator);
    }

    m_ThreadTempAllocator = CreateInArena<TLSAllocator>("ALLOC_TEMP_THREAD", this);
    SetLabelAllocator(kMemTempAlloc, m_ThreadTempAllocator);
    m_LabelTable[kMemTempAlloc].substituteLabel = kMemTempJobAlloc;
    AddMainAllocator(m_ThreadTempAllocator);
    // From here the operators route NewDelete (its heap, or the debug allocator),
    // unless the thin allocator still serves it.
    if (this == memory_manager_detail::g_MemoryManager.load(std::memory_order_acquire))
        s_NewDeleteOnPlainHeap.store(!kNewDeleteOnOwnHeap && !m_SingleAllocatorMode, std::memory_order_relaxed);

    m_MainThreadSetUp = true;
    m_WasSetUp = true;
    m_Initialized.store(true, std::memory_order_release);
    allocator_thread_slots::InvalidateLabelCaches();
}

void MemoryManager::InitializeThreadTempAllocator(size_t size)
{
    if (IsMainThread() && !m_MainThreadSetUp)
        InitializeDefaultAllocators();
    if (m_SingleAllocatorMode || m_ThreadTempAllocator == nullptr)
        return;
    if (m_ThreadTempAllocator->GetCurrentThreadStack() != nullptr)
        return;
    void* memory = Allocate(sizeof(StackAllocator), 64, kMemManager, 0, kManagerSourceFile, __LINE__);
    if (memory == nullptr)
        return;
    const MemLabelId overflowLabel = IsMainThread() ? kMemTempJobAlloc : kMemTempOverflow;
    StackAllocator* stack = new(memory) StackAllocator(size, overflowLabel, "ALLOC_TEMP_THREAD", this);
    m_ThreadTempAllocator->ThreadInitialize(stack);
}

void MemoryManager::EnsureMainThreadAllocators()
{
    if (m_MainThreadSetUp)
        return;
    // Called on the main thread by definition: set up even when the main
    // thread has not been recorded yet.
    InitializeDefaultAllocators();
    InitializeThreadTempAllocator(kMainThreadTempAllocatorSize);
}

void MemoryManager::FrameMaintenance(bool cleanup)
{
    for (int i = 0; i < m_NumAllocators; ++i)
        m_Allocators[i]->FrameMaintenance(cleanup);
}

void MemoryManager::ThreadTempFrameMaintenance()
{
    if (m_ThreadTempAllocator != nullptr)
        m_ThreadTempAllocator->FrameMaintenance(false);
}

void MemoryManager::ThreadCleanup()
{
    // Shutdown of the process-wide manager: no engine thread may still be
    // running (or starting) on allocators about to go.
    if (this == &GetMemoryManager() && m_MainThreadSetUp && IsMainThread())
        JoinAllThreads(kShutdownJoinSeconds);
    for (int i = 0; i < m_NumAllocators; ++i)
        m_Allocators[i]->ThreadCleanup();
    if (!IsMainThread() || !m_MainThreadSetUp)
        return;

    m_Initialized.store(false, std::memory_order_release);
    m_ThreadTempAllocator = nullptr;
    PointAllLabelsAt(m_FallbackAllocator);
    if (this == memory_manager_detail::g_MemoryManager.load(std::memory_order_acquire))
        s_NewDeleteOnPlainHeap.store(true, std::memory_order_relaxed);
    allocator_thread_slots::InvalidateLabelCaches();
    for (int i = m_NumAllocators - 1; i >= 0; --i)
    {
        BaseAllocator* allocator = m_Allocators[i];
        m_Allocators[i] = nullptr;
        // An allocator that still holds blocks stays alive (out of the routing)
        // so that those blocks are released by it when they are freed later.
        if (allocator->GetNumberOfAllocations() > 0 && allocator != (BaseAllocator*)m_FallbackAllocator
            && m_NumRetiredAllocators < (int)(sizeof(m_RetiredAllocators) / sizeof(m_RetiredAllocators[0])))
            m_RetiredAllocators[m_NumRetiredAllocators++] = allocator;
        else
            allocator->~BaseAllocator();
    }
    m_NumAllocators = 0;
    m_MainThreadSetUp = false;
    m_SingleAllocatorMode = false;
}

// ---------------------------------------------------------------------------
// Lookup

BaseAllocator* MemoryManager::GetAllocatorSlow(MemLabelId label)
{
    const int32_t id = label.identifier;
    if (id >= 0 && id < kMemLabelCount)
        return m_SingleAllocatorMode && m_NumAllocators > 0 ? m_Allocators[0] : m_LabelTable[id].allocator;
    if (id < 0)
        return nullptr;
    const int slot = id - kMemFirstCustomLabel;
    if (slot >= kMaxCustomAllocators)
        return nullptr;
    Mutex::AutoLock lock(m_CustomAllocatorMutex);
    const uintptr_t value = m_CustomAllocators[slot];
    return value > (uintptr_t)kMaxCustomAllocators ? (BaseAllocator*)value : nullptr;
}

MemLabelId MemoryManager::GetSubstituteLabel(MemLabelId label) const
{
    const int32_t id = label.identifier;
    if (id >= 0 && id < kMemLabelCount && m_LabelTable[id].substituteLabel != 0)
        return MemLabelId(m_LabelTable[id].substituteLabel);
    return label;
}

BaseAllocator* MemoryManager::FindOwnerAllocator(const void* pointer)
{
    if (pointer == nullptr)
        return nullptr;
    for (int i = 0; i < m_NumAllocators; ++i)
    {
        BaseAllocator* allocator = m_Allocators[i];
        if (allocator != nullptr && allocator->IsActive() && allocator->Contains(pointer))
            return allocator;
    }
    if (m_FallbackAllocator->Contains(pointer))
        return m_FallbackAllocator;
    {
        Mutex::AutoLock lock(m_CustomAllocatorMutex);
        for (uintptr_t value : m_CustomAllocators)
        {
            BaseAllocator* allocator = value > (uintptr_t)kMaxCustomAllocators ? (BaseAllocator*)value : nullptr;
            if (allocator != nullptr && allocator->Contains(pointer))
                return allocator;
        }
    }
    if (m_ThreadTempAllocator != nullptr && m_ThreadTempAllocator->Contains(pointer))
        return m_ThreadTempAllocator;
    for (int i = 0; i < m_NumRetiredAllocators; ++i)
        if (m_RetiredAllocators[i]->Contains(pointer))
            return m_RetiredAllocators[i];
    return nullptr;
}

BaseAllocator* MemoryManager::GetAllocatorByIndex(int index)
{
    if (index < 0)
        return nullptr;
    if (index < m_NumAllocators)
        return m_Allocators[index];
    index -= m_NumAllocators;
    if (index >= kMaxCustomAllocators)
        return nullptr;
    Mutex::AutoLock lock(m_CustomAllocatorMutex);
    const uintptr_t value = m_CustomAllocators[index];
    return value > (uintptr_t)kMaxCustomAllocators ? (BaseAllocator*)value : nullptr;
}

size_t MemoryManager::GetTotalAllocatedMemory()
{
    size_t total = m_FallbackAllocator->GetAllocatedMemorySize();
    for (int i = 0; i < m_NumAllocators; ++i)
        total += m_Allocators[i]->GetAllocatedMemorySize();
    Mutex::AutoLock lock(m_CustomAllocatorMutex);
    for (uintptr_t value : m_CustomAllocators)
        if (value > (uintptr_t)kMaxCustomAllocators)
            total += ((BaseAllocator*)value)->GetAllocatedMemorySize();
    return total;
}

size_t MemoryManager::GetTotalReservedMemory()
{
    size_t total = m_FallbackAllocator->GetReservedMemorySize();
    for (int i = 0; i < m_NumAllocators; ++i)
        total += m_Allocators[i]->GetReservedMemorySize();
    Mutex::AutoLock lock(m_CustomAllocatorMutex);
    for (uintptr_t value : m_CustomAllocators)
        if (value > (uintptr_t)kMaxCustomAllocators)
            total += ((BaseAllocator*)value)->GetReservedMemorySize();
    return total;
}

// ---------------------------------------------------------------------------
// Routing

void MemoryManager::ReportOverflow(uint64_t options, bool fromReallocate)
{
    const bool warning = (options & kAllocateOptionReturnNullIfOutOfMemory) != 0;
    const int line = fromReallocate ? (warning ? 1404 : 1400) : (warning ? 1281 : 1277);
    PostAllocatorLogEntry("Overflow in memory allocator.", kManagerSourceFile, line, warning ? kScriptingWarning : (kError | kFatal));
}

void* MemoryManager::ReportFailure(size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line)
{
    if ((options & kAllocateOptionReturnNullIfOutOfMemory) == 0)
        ReportOutOfMemory(size, alignment, label, line, file);
    return nullptr;
}

inline __attribute__((always_inline)) void* MemoryManager::AllocateRouted(size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line)
{
    if (size == 0)
        size = 1;
    const size_t alignMask = (alignment ? alignment - 1 : 0) | 15;
    if (alignMask + 65537 > ~size)
    {
        ReportOverflow(options, false);
        return nullptr;
    }
    const size_t a = alignMask + 1;
    if (!m_Initialized.load(std::memory_order_acquire))
        return m_FallbackAllocator->Allocate(size, a);

    int32_t id = label.identifier;
    if (id == kMemTempAlloc)
    {
        if (void* block = m_ThreadTempAllocator->AllocateForCurrentThread(size, a))
            return block;
        id = kMemTempOverflow;
    }
    void* block;
    if ((uint32_t)id < (uint32_t)kMemLabelCount && m_LabelTable[id].defaultHeap)
        block = static_cast<DefaultHeapAllocator*>(m_LabelTable[id].allocator)->DefaultHeapAllocator::Allocate(size, a);
    else
    {
        BaseAllocator* allocator = GetAllocator(MemLabelId(id));
        block = allocator ? allocator->Allocate(size, a) : nullptr;
    }
    if (block != nullptr)
        return block;
    return ReportFailure(size, a, MemLabelId(id), options, file, line);
}

void* MemoryManager::Allocate(size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line)
{
    return AllocateRouted(size, alignment, label, options, file, line);
}

void MemoryManager::FreeWithOwner(void* block)
{
    if (BaseAllocator* owner = FindOwnerAllocator(block))
    {
        owner->Deallocate(block);
        return;
    }
    // A temporary block of another thread's stack is released by that thread.
    if (m_ThreadTempAllocator != nullptr && m_ThreadTempAllocator->TryDeallocateFromOtherThread(block))
        return;
    if (m_WasSetUp)
        std::free(block);
}

inline __attribute__((always_inline)) void MemoryManager::DeallocateRouted(void* block, MemLabelId label)
{
    if (block == nullptr)
        return;
    if (!m_Initialized.load(std::memory_order_acquire))
    {
        FreeWithOwner(block);
        return;
    }
    int32_t id = label.identifier;
    if (id == kMemTempAlloc)
    {
        if (m_ThreadTempAllocator->TryDeallocateForCurrentThread(block))
            return;
        id = kMemTempOverflow;
    }
    // Every label asks its allocator first and falls back to the owner search,
    // so a block freed under the wrong label, or on another thread, reaches the
    // allocator that really holds it.
    if ((uint32_t)id < (uint32_t)kMemLabelCount && m_LabelTable[id].defaultHeap)
    {
        if (static_cast<DefaultHeapAllocator*>(m_LabelTable[id].allocator)->DefaultHeapAllocator::TryDeallocate(block))
            return;
    }
    else
    {
        BaseAllocator* allocator = GetAllocator(MemLabelId(id));
        if (allocator != nullptr && allocator->TryDeallocate(block))
            return;
    }
    FreeWithOwner(block);
}

void MemoryManager::Deallocate(void* block, MemLabelId label)
{
    DeallocateRouted(block, label);
}

void* MemoryManager::MoveToNewBlock(void* block, size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line)
{
    void* fresh = Allocate(size, alignment, label, options, file, line);
    if (fresh == nullptr)
        return nullptr;
    BaseAllocator* owner = FindOwnerAllocator(block);
    const size_t oldSize = owner ? owner->GetPtrSize(block) : size;
    std::memcpy(fresh, block, oldSize < size ? oldSize : size);
    FreeWithOwner(block);
    return fresh;
}

void* MemoryManager::Reallocate(void* block, size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line)
{
    if (block == nullptr)
        return Allocate(size, alignment, label, options, file, line);
    if (size == 0)
    {
        Deallocate(block, label);
        return nullptr;
    }
    const size_t alignMask = (alignment ? alignment - 1 : 0) | 15;
    if (alignMask + 65537 > ~size)
    {
        ReportOverflow(options, true);
        return nullptr;
    }
    const size_t a = alignMask + 1;
    if (!m_Initialized.load(std::memory_order_acquire))
        return m_FallbackAllocator->Reallocate(block, size, a);

    int32_t id = label.identifier;
    for (;;)
    {
        BaseAllocator* allocator = id == kMemTempAlloc ? m_ThreadTempAllocator : GetAllocator(MemLabelId(id));
        // Only the allocator that holds the block may resize it; anything else
        // is moved into a new block of the label.
        if (allocator == nullptr || !allocator->Contains(block))
            return MoveToNewBlock(block, size, a, MemLabelId(id), options, file, line);
        if (void* resized = allocator->Reallocate(block, size, a))
            return resized;
        if (IsTempLabel(id) && id != kMemTempOverflow)
        {
            id = kMemTempOverflow;
            continue;
        }
        return ReportFailure(size, a, MemLabelId(id), options, file, line);
    }
}

// ---------------------------------------------------------------------------
// Out-of-memory report

void MemoryManager::ReportOutOfMemory(size_t size, size_t alignment, MemLabelId label, int line, const char* file)
{
    const size_t kHeapBufferSize = 0x8000;
    char stackBuffer[512];
    char* heapBuffer = (char*)Allocate(kHeapBufferSize, 16, kMemTempAlloc, kAllocateOptionReturnNullIfOutOfMemory, kManagerSourceFile, 1141);
    char* buffer = heapBuffer ? heapBuffer : stackBuffer;
    const size_t capacity = heapBuffer ? kHeapBufferSize : sizeof(stackBuffer);

    const int written = std::snprintf(buffer, capacity,
        "Could not allocate memory: System out of memory!\nTrying to allocate: %zuB with %zu alignment. MemoryLabel: %s\nAllocation happened at: Line:%d in %s\n",
        size, alignment, GetMemLabelName(label), line, file ? file : "");
    if (written < 0 || (size_t)written >= capacity)
    {
        const char* shortText = "Could not allocate memory: System out of memory!\n";
        PrintConsole("%s", shortText);
        PostAllocatorLogEntry(shortText, kManagerSourceFile, 1159, kOutOfMemoryMode);
    }
    else
    {
        size_t used = (size_t)written;
        if (heapBuffer != nullptr && capacity - used > 17)
        {
            std::memcpy(buffer + used, "Memory overview\n\n", 18);
            used += 17;
            for (int i = 0; i < GetAllocatorCount(); ++i)
            {
                BaseAllocator* allocator = GetAllocatorByIndex(i);
                if (allocator == nullptr)
                    continue;
                char lineText[256];
                const int n = std::snprintf(lineText, sizeof(lineText), "[ %s ] used: %zuB | peak: %zuB | reserved: %zuB \n",
                    allocator->GetName(), allocator->GetAllocatedMemorySize(), allocator->GetPeakAllocatedMemorySize(),
                    allocator->GetReservedMemorySize());
                if (n < 0 || n >= (int)sizeof(lineText))
                    continue;
                if (used + (size_t)n + 1 > capacity)
                    break;
                std::memcpy(buffer + used, lineText, (size_t)n + 1);
                used += (size_t)n;
            }
        }
        PrintConsole("%s", buffer);
        PostAllocatorLogEntry(buffer, kManagerSourceFile, 1175, kOutOfMemoryMode);
    }
    if (heapBuffer != nullptr)
        Deallocate(heapBuffer, kMemTempAlloc);
}

// ---------------------------------------------------------------------------
// The process-wide manager

namespace
{
alignas(MemoryManager) unsigned char s_MemoryManagerStorage[sizeof(MemoryManager)];
}

namespace memory_manager_detail
{
std::atomic<MemoryManager*> g_MemoryManager { nullptr };

MemoryManager& CreateMemoryManager()
{
    static MemoryManager* manager = new(s_MemoryManagerStorage) MemoryManager();
    g_MemoryManager.store(manager, std::memory_order_release);
    return *manager;
}
}

// ---------------------------------------------------------------------------
// Engine-wide entry points

inline BaseAllocator* MemoryManager::DefaultHeapOf(int32_t id) const
{
    if ((uint32_t)id >= (uint32_t)kMemLabelCount || id == kMemTempAlloc || !m_Initialized.load(std::memory_order_acquire))
        return nullptr;
    const LabelEntry& entry = m_LabelTable[id];
    return entry.defaultHeap ? entry.allocator : nullptr;
}

void MemoryManager::NoteLabelCache(int32_t id)
{
    const uint64_t generation = allocator_thread_slots::g_LabelCacheGeneration.load(std::memory_order_acquire);
    if (BaseAllocator* heap = DefaultHeapOf(id))
        if (DefaultHeapAllocator::Cache* cache = static_cast<DefaultHeapAllocator*>(heap)->CurrentThreadCache())
            allocator_thread_slots::SetLabelCache(id, cache, generation);
}

namespace
{
MemoryManager& Manager()
{
    MemoryManager* manager = memory_manager_detail::g_MemoryManager.load(std::memory_order_acquire);
    return manager != nullptr ? *manager : memory_manager_detail::CreateMemoryManager();
}

// The slow paths of the entry points also note the calling thread's cache for
// the label, so that its next requests take the fast path.
__attribute__((noinline)) void* AllocateRoutedOutOfLine(size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line)
{
    MemoryManager& manager = Manager();
    manager.NoteLabelCache(label.identifier);
    return manager.Allocate(size, alignment, label, options, file, line);
}

__attribute__((noinline)) void FreeRoutedOutOfLine(void* block, MemLabelId label)
{
    MemoryManager& manager = Manager();
    manager.NoteLabelCache(label.identifier);
    manager.Deallocate(block, label);
}

inline DefaultHeapAllocator::Cache* LabelCache(MemLabelId label)
{
    return static_cast<DefaultHeapAllocator::Cache*>(allocator_thread_slots::LabelCache(label.identifier));
}
}

// The common cases, a small block from or back to the calling thread's cache
// of a default heap allocator, found from the label through the thread's own
// table, take no stack frame; everything else goes through the full routing.
namespace
{
inline __attribute__((always_inline)) void* AllocateCachedOrRouted(size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line)
{
    if (alignment <= 16 && size - 1 < (size_t)sedge_default_allocator::kSmallMaxSize)
        if (DefaultHeapAllocator::Cache* cache = LabelCache(label))
            if (void* block = DefaultHeapAllocator::PopSlot(cache, size))
                return DefaultHeapAllocator::TakeFromCache(cache, block, size);
    return AllocateRoutedOutOfLine(size, alignment, label, options, file, line);
}
}

void* AllocateWithLabelOutOfLine(size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line)
{
    return AllocateCachedOrRouted(size, alignment, label, options, file, line);
}

// Engine objects and other labelled news take the same cached fast path, in
// place (every engine object is made through here: no second call).
void* AllocateForNew(size_t size, MemLabelId label, size_t alignment, const char* file, int line)
{
    return AllocateCachedOrRouted(size, alignment, label, 0, file, line);
}

void ReserveBlocksWithLabel(size_t size, size_t count, MemLabelId label)
{
    DefaultHeapAllocator::Cache* cache = LabelCache(label);
    if (cache == nullptr)
    {
        Manager().NoteLabelCache(label.identifier);
        cache = LabelCache(label);
    }
    if (cache != nullptr)
        static_cast<DefaultHeapAllocator*>(cache->owner)->ReserveCachedSlots(cache, size, count);
}

void* AllocateZeroedWithLabel(size_t count, size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line)
{
    // A product that does not fit becomes a request the overflow check refuses.
    const size_t total = (count != 0 && size > SIZE_MAX / count) ? SIZE_MAX : count * size;
    void* block = GetMemoryManager().Allocate(total, alignment, label, options, file, line);
    if (block != nullptr)
        std::memset(block, 0, total);
    return block;
}

void* ReallocateWithLabel(void* block, size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line)
{
    // A first allocation (an array's first element) is a plain allocation.
    if (block == nullptr)
        return AllocateWithLabel(size, alignment, label, options, file, line);
    return GetMemoryManager().Reallocate(block, size, alignment, label, options, file, line);
}

void FreeWithLabelOutOfLine(void* block, MemLabelId label)
{
    if (block == nullptr)
        return;
    if (DefaultHeapAllocator::Cache* cache = LabelCache(label))
        if (DefaultHeapAllocator::DeallocateToCache(cache, block))
            return;
    FreeRoutedOutOfLine(block, label);
}

void FreeForDelete(void* block, MemLabelId label) noexcept
{
    FreeWithLabelOutOfLine(block, label);
}

// ---------------------------------------------------------------------------
// Global operators: every C++ allocation of the program is labelled NewDelete.
//
// Before set-up and after shutdown (and in between under AddressSanitizer)
// NewDelete is served by a thin allocator over the C library heap: it keeps no
// counters and every instance lays out blocks alike, so the operators do its
// work inline. Otherwise NewDelete is routed: its heap allocator's thread-cached
// path (the labelled entry points' fast path), or the debug allocator in
// single-allocator mode. A block of the fallback freed later is found by the
// owner search.

namespace
{
// Only requests far from the overflow check's bound take the inline path.
const size_t kInlineNewMax = SIZE_MAX / 2;

inline void* NewWithLabel(size_t size, const char* file)
{
    if (size <= kInlineNewMax && s_NewDeleteOnPlainHeap.load(std::memory_order_relaxed))
        if (void* block = IphoneNewLabelAllocator::AllocateDefaultAligned(size))
            return block;
    return AllocateWithLabelOutOfLine(size, 16, kMemNewDelete, 0, file, 0);
}

inline void* NewWithLabelNothrow(size_t size, const char* file) noexcept
{
    if (size - 1 < kInlineNewMax && s_NewDeleteOnPlainHeap.load(std::memory_order_relaxed))
        if (void* block = IphoneNewLabelAllocator::AllocateDefaultAligned(size))
            return block;
    return AllocateWithLabelOutOfLine(size, 16, kMemNewDelete, 0, file, 0);
}

inline void DeleteWithLabel(void* block) noexcept
{
    if (block == nullptr)
        return;
    if (s_NewDeleteOnPlainHeap.load(std::memory_order_relaxed) && IphoneNewLabelAllocator::TryDeallocateAny(block))
        return;
    FreeWithLabelOutOfLine(block, kMemNewDelete);
}
}

void* operator new(size_t size)
{
    return NewWithLabel(size == 0 ? 4 : size, "Overloaded New");
}

void* operator new[](size_t size)
{
    return NewWithLabel(size == 0 ? 4 : size, "Overloaded New[]");
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return NewWithLabelNothrow(size, "Overloaded New");
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return NewWithLabelNothrow(size, "Overloaded New[]");
}

void* operator new(size_t size, std::align_val_t alignment)
{
    return GetMemoryManager().Allocate(size == 0 ? 4 : size, (size_t)alignment, kMemNewDelete, 0, "Overloaded New", 0);
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return GetMemoryManager().Allocate(size == 0 ? 4 : size, (size_t)alignment, kMemNewDelete, 0, "Overloaded New[]", 0);
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return GetMemoryManager().Allocate(size, (size_t)alignment, kMemNewDelete, 0, "Overloaded New", 0);
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return GetMemoryManager().Allocate(size, (size_t)alignment, kMemNewDelete, 0, "Overloaded New[]", 0);
}

void operator delete(void* block) noexcept { DeleteWithLabel(block); }
void operator delete[](void* block) noexcept { DeleteWithLabel(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { DeleteWithLabel(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { DeleteWithLabel(block); }
void operator delete(void* block, size_t) noexcept { DeleteWithLabel(block); }
void operator delete[](void* block, size_t) noexcept { DeleteWithLabel(block); }
void operator delete(void* block, std::align_val_t) noexcept { DeleteWithLabel(block); }
void operator delete[](void* block, std::align_val_t) noexcept { DeleteWithLabel(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { DeleteWithLabel(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { DeleteWithLabel(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { DeleteWithLabel(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { DeleteWithLabel(block); }
