#pragma once
// Per-thread temporary memory for script calls. Opening a scope takes a 16 KB
// stack allocator ("ManagedTempMem") from a shared pool and makes the scope the
// thread's current one; closing it frees every block allocated through it,
// returns the allocator to the pool and restores the scope that was current
// before. Scopes nest on one thread; each thread has its own chain.
#include <cstddef>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"

class StackAllocator;
struct AtomicNode;

class ManagedTempMemScope
{
public:
    enum { kBlockSize = 0x4000 };

    // checkDeferred: when no scope is open on this thread, first close the scope
    // waiting in the pool's deferred slot.
    explicit ManagedTempMemScope(bool checkDeferred = false);
    ~ManagedTempMemScope();
    ManagedTempMemScope(const ManagedTempMemScope&) = delete;
    ManagedTempMemScope& operator=(const ManagedTempMemScope&) = delete;

    // A block that lives until the scope closes (null for size 0).
    void* Allocate(size_t size, size_t alignment = 16);

    StackAllocator* GetAllocator() const { return m_Allocator; }
    ManagedTempMemScope* GetPrevious() const { return m_Previous; }

    // The innermost open scope of the calling thread, or null.
    static ManagedTempMemScope* GetCurrent();

    // Postpones the closing of a scope made with SEDGE_NEW under label and
    // current on this thread: it stops being current at once (the previous scope
    // is restored) and keeps its blocks until the next scope opened with
    // checkDeferred on a thread without an open scope closes and frees it. A
    // scope already waiting is closed first.
    static void DeferClose(ManagedTempMemScope* scope, MemLabelId label);
    static bool HasDeferredScope();

    // Destroys every pooled allocator (engine shutdown).
    static void CleanupPool();

private:
    dynamic_array<void*> m_Blocks;
    StackAllocator* m_Allocator;
    AtomicNode* m_Node;
    ManagedTempMemScope* m_Previous;
    bool m_Detached; // deferred: no longer in its thread's chain
};
