#pragma once
// The memory manager: the single front end of every labelled allocation. It owns
// the table that maps each label to an allocator, creates the fixed set of
// allocators at start-up, routes allocation, reallocation and freeing, finds the
// owner of a block whose label is unreliable, and reports exhaustion.
//
// The manager and every allocator it creates live in static storage (the
// manager's own arena), so they exist before the first heap use and outlive it.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/Mutex.h"

class IphoneNewLabelAllocator;
class TLSAllocator;

class MemoryManager
{
public:
    enum
    {
        kMaxMainAllocators = 16,
        kMaxCustomAllocators = 512,
        kMainThreadTempAllocatorSize = 0x100000,
        kArenaSize = 48 * 1024,
    };

    // How the allocators are set up; normally read from the command line.
    struct Setup
    {
        bool debugAllocator = false;
        int debugGuardMode = 2;
        int physicalMemoryMB = -1; // -1: ask the platform
    };

    MemoryManager();
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    void* Allocate(size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line);
    void* Reallocate(void* block, size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line);
    void Deallocate(void* block, MemLabelId label);

    BaseAllocator* GetAllocator(MemLabelId label)
    {
        // Built-in labels: one table read (in single-allocator mode every entry
        // names the one allocator).
        const int32_t id = label.identifier;
        if ((uint32_t)id < (uint32_t)kMemLabelCount && id != kMemTempAlloc)
            return m_LabelTable[id].allocator;
        return GetAllocatorSlow(label);
    }
    MemLabelId GetSubstituteLabel(MemLabelId label) const;
    BaseAllocator* FindOwnerAllocator(const void* pointer);
    // Main allocators, then the custom slots; null past the end or for an empty slot.
    BaseAllocator* GetAllocatorByIndex(int index);
    int GetAllocatorCount() const { return m_NumAllocators + kMaxCustomAllocators; }
    int GetMainAllocatorCount() const { return m_NumAllocators; }
    BaseAllocator* GetFallbackAllocator() const { return (BaseAllocator*)m_FallbackAllocator; }
    TLSAllocator* GetThreadTempAllocator() const { return m_ThreadTempAllocator; }

    size_t GetTotalAllocatedMemory();
    size_t GetTotalReservedMemory();

    // Set-up from the command line ("-debugallocator [0|1|2]").
    void InitializeDefaultAllocators();
    // Set-up with explicit choices (tests and tools).
    void InitializeDefaultAllocators(const Setup& setup);
    // Every thread that runs engine code calls this at its start.
    void InitializeThreadTempAllocator(size_t size);
    void EnsureMainThreadAllocators();
    void FrameMaintenance(bool cleanup);
    void ThreadTempFrameMaintenance();
    // Every thread calls this when it ends; on the main thread it also tears the
    // allocators down, after which everything goes to the fallback allocator.
    void ThreadCleanup();

    bool IsInitialized() const { return m_Initialized.load(std::memory_order_relaxed); }
    bool IsMainThreadSetUp() const { return m_MainThreadSetUp; }
    bool IsSingleAllocatorMode() const { return m_SingleAllocatorMode; }

    void ReportOutOfMemory(size_t size, size_t alignment, MemLabelId label, int line, const char* file);

    // Puts the calling thread's small-block cache of the default heap
    // allocator serving label id in the thread's label table (see
    // allocator_thread_slots::LabelCache), when there is one.
    void NoteLabelCache(int32_t id);

private:
    struct LabelEntry
    {
        BaseAllocator* allocator;
        int32_t substituteLabel;
        // The allocator is one of the default heap allocators: routing calls
        // its fast paths directly.
        bool defaultHeap;
    };

    // The routing of Allocate and Deallocate, inlined into the engine-wide
    // entry points of MemoryManager.cpp.
    void* AllocateRouted(size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line);
    void DeallocateRouted(void* block, MemLabelId label);
    friend void* ::AllocateWithLabelOutOfLine(size_t, size_t, MemLabelId, uint64_t, const char*, int);
    friend void ::FreeWithLabelOutOfLine(void*, MemLabelId);

    BaseAllocator* GetAllocatorSlow(MemLabelId label);
    // The default heap allocator serving a built-in label other than TempAlloc
    // while the manager is set up; null otherwise.
    BaseAllocator* DefaultHeapOf(int32_t id) const;
    void* AllocateFromArena(size_t size, size_t alignment);
    template<class T, class... Args>
    T* CreateInArena(Args&&... args);
    void AddMainAllocator(BaseAllocator* allocator);
    void PointAllLabelsAt(BaseAllocator* allocator, bool defaultHeap = false);
    void SetLabelAllocator(int label, BaseAllocator* allocator, bool defaultHeap = false);
    void FreeWithOwner(void* block);
    void* MoveToNewBlock(void* block, size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line);
    void* ReportFailure(size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line);
    void ReportOverflow(uint64_t options, bool fromReallocate);

    int m_NumAllocators = 0;
    bool m_MainThreadSetUp = false;
    std::atomic<bool> m_Initialized { false };
    bool m_SingleAllocatorMode = false;
    bool m_WasSetUp = false;
    TLSAllocator* m_ThreadTempAllocator = nullptr;
    IphoneNewLabelAllocator* m_FallbackAllocator = nullptr;
    BaseAllocator* m_Allocators[kMaxMainAllocators] = {};
    Mutex m_CustomAllocatorMutex;
    uintptr_t m_CustomAllocators[kMaxCustomAllocators] = {};
    uint64_t m_NextFreeCustomAllocator = 0;
    LabelEntry m_LabelTable[kMemLabelCount] = {};

    // Allocators that still held blocks at shutdown: kept alive so that blocks
    // freed after shutdown are still found and released by their owner.
    BaseAllocator* m_RetiredAllocators[kMaxMainAllocators * 2] = {};
    int m_NumRetiredAllocators = 0;

    size_t m_ArenaUsed = 0;
    alignas(64) unsigned char m_Arena[kArenaSize];
};

namespace memory_manager_detail
{
extern std::atomic<MemoryManager*> g_MemoryManager;
MemoryManager& CreateMemoryManager();
}

// The process-wide manager, constructed on the first call.
inline MemoryManager& GetMemoryManager()
{
    if (MemoryManager* manager = memory_manager_detail::g_MemoryManager.load(std::memory_order_acquire))
        return *manager;
    return memory_manager_detail::CreateMemoryManager();
}

// Player start-up and shutdown helpers over GetMemoryManager().
inline void InitializeThreadTempAllocator(size_t size) { GetMemoryManager().InitializeThreadTempAllocator(size); }
inline void EnsureMainThreadAllocators() { GetMemoryManager().EnsureMainThreadAllocators(); }
inline void MemoryManagerFrameMaintenance(bool cleanup) { GetMemoryManager().FrameMaintenance(cleanup); }
inline void MemoryManagerThreadCleanup() { GetMemoryManager().ThreadCleanup(); }
