#pragma once
// The drawing states of a pipeline's shadow draws, pooled: each shadow draw
// takes one (its fences, arrays and node queue keep their storage between
// uses), and gives it back reset. Any thread may take and give back; the pool
// drains at shutdown.
#include <cstdint>

#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Jobs/JobQueue.h"

struct ScriptableShadowDrawState
{
    ScriptableShadowDrawState();
    // Fences cleared, arrays emptied and freed, the queue cleared.
    void Reset();

    JobFence prepareFence;
    JobFence drawFence;
    dynamic_array<uint32_t> casterIndices;
    dynamic_array<uint32_t> splitMasks;
    dynamic_array<uint8_t> scratch;
    RenderNodeQueue queue;
};

// A pooled state, or a new one when the pool is empty (null before start-up).
ScriptableShadowDrawState* AcquireShadowDrawState();
// Back to the pool, reset.
void ReleaseShadowDrawState(ScriptableShadowDrawState* state);
// How many states wait in the pool (for tests).
uint32_t GetPooledShadowDrawStateCount();
