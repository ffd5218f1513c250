/*
 * Gives scripts temporary memory that is returned in one go when the scope closes. A scope takes a
 * node with its stack allocator from a shared lock-free pool, becomes the thread's current scope,
 * and on closing gives the node back and restores the scope before it. A scope can also be parked
 * for a delayed close, in a single slot shared by all threads. Script jobs open and close their
 * scopes through hooks set by the runtime initializer.
 */
#include "Runtime/Scripting/ManagedTempMemScope.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Jobs/ScriptJobs.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Nodes are never freed while the engine runs, so a pop that races another
// thread's pop/push only ever reads live memory.
AtomicStack s_Pool;

// The label is kept because the scope must later be deleted with the one it was allocated with.
struct DeferredScope
{
    ManagedTempMemScope* scope;
    MemLabelId label;
};
std::atomic<DeferredScope*> s_Deferred { nullptr };

// The thread-local slot of the innermost scope: made by the runtime initializer
// (again, anew, when the initializers run again), deleted by the clean-up; made
// on first use when scopes open before the engine starts.
pthread_key_t s_CurrentKey;
std::atomic<bool> s_KeyCreated{false};
std::mutex s_KeyMutex;

void CreateCurrentKey()
{
    std::lock_guard<std::mutex> lock(s_KeyMutex);
    // Replacing the key drops the values stored under the old one, so after this every thread
    // starts without a current scope.
    if (s_KeyCreated.load(std::memory_order_acquire))
        pthread_key_delete(s_CurrentKey);
    pthread_key_create(&s_CurrentKey, nullptr);
    s_KeyCreated.store(true, std::memory_order_release);
}

void DeleteCurrentKey()
{
    std::lock_guard<std::mutex> lock(s_KeyMutex);
    if (s_KeyCreated.exchange(false, std::memory_order_acq_rel))
        pthread_key_delete(s_CurrentKey);
}

ManagedTempMemScope* CurrentScope()
{
    if (!s_KeyCreated.load(std::memory_order_acquire))
        return nullptr;
    return static_cast<ManagedTempMemScope*>(pthread_getspecific(s_CurrentKey));
}

void SetCurrentScope(ManagedTempMemScope* scope)
{
    if (!s_KeyCreated.load(std::memory_order_acquire))
    {
        std::lock_guard<std::mutex> lock(s_KeyMutex);
        // Tested again under the lock, since another thread may have made the key in the meantime;
        // a second creation would lose the scopes stored under the first.
        if (!s_KeyCreated.load(std::memory_order_acquire))
        {
            pthread_key_create(&s_CurrentKey, nullptr);
            s_KeyCreated.store(true, std::memory_order_release);
        }
    }
    pthread_setspecific(s_CurrentKey, scope);
}

AtomicNode* PopOrCreateNode()
{
    if (AtomicNode* node = s_Pool.Pop())
        return node;
    void* memory = SEDGE_MALLOC_ALIGNED(kMemPoolAlloc, sizeof(AtomicNode), 64);
    if (memory == nullptr)
        return nullptr;
    AtomicNode* node = new(memory) AtomicNode();
    node->SetNext(nullptr);
    // The allocator stays in data slot 0 for the node's whole life, so reusing a pooled node costs
    // no new block.
    StackAllocator* allocator = SEDGE_NEW(StackAllocator, kMemPoolAlloc)(
        size_t(ManagedTempMemScope::kBlockSize), MemLabelId(kMemPoolAlloc), "ManagedTempMem");
    node->SetData(0, allocator);
    return node;
}

void DestroyDeferred(DeferredScope* deferred)
{
    if (deferred == nullptr)
        return;
    SEDGE_DELETE(deferred->scope, deferred->label);
    SEDGE_DELETE(deferred, kMemPoolAlloc);
}

// Compiled script jobs run inside a scope of their own.
void OpenJobScope()
{
    // The pointer is not kept: the constructor makes the scope current, and CloseJobScope finds it
    // that way. Both hooks must therefore run on the same thread, with any scope opened in between
    // already closed.
    SEDGE_NEW(ManagedTempMemScope, kMemTempJobAlloc)(true);
}

void CloseJobScope()
{
    ManagedTempMemScope* scope = CurrentScope();
    SEDGE_DELETE(scope, kMemTempJobAlloc);
}

void InitializeManagedTempMem(void*)
{
    CreateCurrentKey();
    SetScriptJobTempMemoryHooks(&OpenJobScope, &CloseJobScope);
}

void CleanupManagedTempMem(void*)
{
    // The hooks go first, so that no new job scope is opened through them while the pool is
    // emptied.
    SetScriptJobTempMemoryHooks(nullptr, nullptr);
    ManagedTempMemScope::CleanupPool();
    DeleteCurrentKey();
}

RegisterRuntimeInitializeAndCleanup s_ManagedTempMemInitializer(&InitializeManagedTempMem, &CleanupManagedTempMem);
}

ManagedTempMemScope::ManagedTempMemScope(bool checkDeferred)
    : m_Blocks(kMemDynamicArray)
    , m_Allocator(nullptr)
    , m_Node(nullptr)
    , m_Previous(nullptr)
    , m_Detached(false)
{
    // Looked at before it is taken: most scopes find none waiting.
    if (checkDeferred && s_Deferred.load(std::memory_order_acquire) != nullptr && CurrentScope() == nullptr)
        DestroyDeferred(s_Deferred.exchange(nullptr, std::memory_order_acq_rel));

    m_Node = PopOrCreateNode();
    if (m_Node != nullptr)
        m_Allocator = static_cast<StackAllocator*>(m_Node->GetData(0));
    m_Previous = CurrentScope();
    SetCurrentScope(this);
}

ManagedTempMemScope::~ManagedTempMemScope()
{
    // The allocator must be emptied before the node is pushed: from then on another thread may pop
    // it and allocate from it.
    if (m_Allocator != nullptr)
    {
        for (void* block : m_Blocks)
            m_Allocator->Deallocate(block);
        m_Allocator->ReleaseAll();
    }
    if (!m_Detached)
        SetCurrentScope(m_Previous);
    if (m_Node != nullptr)
        s_Pool.Push(m_Node);
    m_Blocks.clear_dealloc();
}

void* ManagedTempMemScope::Allocate(size_t size, size_t alignment)
{
    // A scope that got no node still opens and closes normally, but its allocations give null.
    if (size == 0 || m_Allocator == nullptr)
        return nullptr;
    void* block = m_Allocator->Allocate(size, alignment);
    if (block != nullptr)
        m_Blocks.push_back(block);
    return block;
}

ManagedTempMemScope* ManagedTempMemScope::GetCurrent()
{
    return CurrentScope();
}

void ManagedTempMemScope::DeferClose(ManagedTempMemScope* scope, MemLabelId label)
{
    if (scope == nullptr)
        return;
    if (CurrentScope() == scope)
        SetCurrentScope(scope->m_Previous);
    // A detached scope may be destroyed later, even on another thread, so its destructor must not
    // touch the current scope there.
    scope->m_Detached = true;
    scope->m_Previous = nullptr;
    DeferredScope* deferred = SEDGE_NEW(DeferredScope, kMemPoolAlloc)(DeferredScope { scope, label });
    // The slot holds one scope. Deferring A parks it; deferring B then parks B and destroys A. The
    // scope must come from the heap, as it is deleted here or later.
    DestroyDeferred(s_Deferred.exchange(deferred, std::memory_order_acq_rel));
}

bool ManagedTempMemScope::HasDeferredScope()
{
    return s_Deferred.load(std::memory_order_acquire) != nullptr;
}

void ManagedTempMemScope::CleanupPool()
{
    // The deferred scope goes first because its destructor pushes its node into the pool, where
    // PopAll then collects it.
    DestroyDeferred(s_Deferred.exchange(nullptr, std::memory_order_acq_rel));
    AtomicNode* node = s_Pool.PopAll();
    while (node != nullptr)
    {
        // The link is read before the node is destroyed and its memory freed. The destructor is
        // called by hand because the node was built in raw aligned memory.
        AtomicNode* next = node->Next();
        StackAllocator* allocator = static_cast<StackAllocator*>(node->GetData(0));
        SEDGE_DELETE(allocator, kMemPoolAlloc);
        node->~AtomicNode();
        SEDGE_FREE(kMemPoolAlloc, node);
        node = next;
    }
}
