/*
 * Recycles shadow draw states through an atomic queue that the runtime's start-up and cleanup
 * callbacks create and destroy. Acquiring unwraps a state from its queue node and frees the node;
 * releasing resets the state and wraps it in a new one. The separate counter only reports and
 * decides nothing.
 */
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableShadowDrawState.h"

#include <atomic>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
const MemLabelId kPoolLabel = kMemThread;
AtomicQueue* s_Pool = nullptr;
std::atomic<uint32_t> s_Pooled{0};

void CreatePool(void*)
{
    if (s_Pool == nullptr)
        s_Pool = CreateAtomicQueue(kPoolLabel);
}

void DestroyPool(void*)
{
    if (s_Pool == nullptr)
        return;
    // A node and the state it carries are separate allocations, so both are freed.
    while (AtomicNode* node = s_Pool->Dequeue())
    {
        auto* state = static_cast<ScriptableShadowDrawState*>(node->GetData(0));
        SEDGE_DELETE(state, kPoolLabel);
        SEDGE_FREE(kPoolLabel, node);
    }
    DestroyAtomicQueue(s_Pool, kPoolLabel);
    s_Pool = nullptr;
    s_Pooled = 0;
}

RegisterRuntimeInitializeAndCleanup s_PoolInitializer(&CreatePool, &DestroyPool);
} // namespace

ScriptableShadowDrawState::ScriptableShadowDrawState()
    : casterIndices(kMemTempJobAlloc), splitMasks(kMemTempJobAlloc), scratch(kMemTempJobAlloc), queue(kMemTempJobAlloc)
{
}

void ScriptableShadowDrawState::Reset()
{
    prepareFence.Clear();
    drawFence.Clear();
    // Storage is freed along with the contents, so a state waiting in the pool keeps no array
    // memory.
    casterIndices.clear_dealloc();
    splitMasks.clear_dealloc();
    scratch.clear_dealloc();
    queue.Clear(false);
}

ScriptableShadowDrawState* AcquireShadowDrawState()
{
    if (s_Pool == nullptr)
        return nullptr;
    if (AtomicNode* node = s_Pool->Dequeue())
    {
        auto* state = static_cast<ScriptableShadowDrawState*>(node->GetData(0));
        SEDGE_FREE(kPoolLabel, node);
        s_Pooled.fetch_sub(1, std::memory_order_relaxed);
        return state;
    }
    return SEDGE_NEW(ScriptableShadowDrawState, kPoolLabel)();
}

void ReleaseShadowDrawState(ScriptableShadowDrawState* state)
{
    if (state == nullptr)
        return;
    // The reset comes before queueing, because another thread may take the state as soon as it is
    // enqueued.
    state->Reset();
    // Without a queue, as after cleanup, the state is deleted directly.
    if (s_Pool == nullptr)
    {
        SEDGE_DELETE(state, kPoolLabel);
        return;
    }
    auto* node = static_cast<AtomicNode*>(SEDGE_MALLOC_ALIGNED(kPoolLabel, sizeof(AtomicNode), 16));
    node->SetNext(nullptr);
    node->SetData(0, state);
    s_Pool->Enqueue(node);
    s_Pooled.fetch_add(1, std::memory_order_relaxed);
}

uint32_t GetPooledShadowDrawStateCount() { return s_Pooled.load(std::memory_order_relaxed); }
