#pragma once
// Filling a camera's render nodes from its visible renderers, renderer type by
// renderer type: each type registers a main-thread fill and a job fill; the job
// fill leaves what it cannot do off the main thread (uploads, materials still
// to be built) to the main-thread pass through the context's pending list.
#include <cstdint>

#include "Runtime/Allocator/PageAllocator.h"
#include "Runtime/Containers/dynamic_array.h"

class BaseRenderer;
class RenderNodeQueue;

// One visible renderer of a culling list.
struct RenderNodePrepareEntry
{
    BaseRenderer* renderer = nullptr;
    uint8_t lodMask = 0;        // the renderer's levels in its LOD group; 0 without one
    uint8_t lodActiveMask = 0;  // the group's active levels for this camera
    float lodFade = 0.0f;       // the group's fade for this camera
    uint32_t flags = 0;         // bit 29: the renderer is leaving the scene, skipped
};

enum : uint32_t
{
    kRenderNodeEntrySkip = 1u << 29,
    kRenderNodeContextLightProbes = 1u << 1,
};

struct RenderNodePrepareContext
{
    explicit RenderNodePrepareContext(RenderNodeQueue& nodeQueue);

    RenderNodeQueue* queue;
    uint32_t nextNode = 0;
    const RenderNodePrepareEntry* entries = nullptr;
    uint32_t listIndex = 0;
    uint32_t position = 0;
    uint32_t end = 0;
    uint32_t flags = 0;
    // Node data of this context: pages of 32 KiB from the queue's page allocator.
    PageBumpAllocator allocator;
    // Entries left to the main thread: list index in the low 32 bits, position in the high.
    dynamic_array<uint64_t> pendingNodes;

    // Defers the entry at the current position to the main-thread pass.
    void AppendPendingNode();
    void* AllocateNodeData(size_t size) { return allocator.Allocate((size + 7) & ~size_t(7), 8); }
};

typedef void (*RenderNodePrepareFunction)(RenderNodePrepareContext& context);
struct RenderNodePrepareCallbacks
{
    RenderNodePrepareFunction mainThread = nullptr;
    RenderNodePrepareFunction job = nullptr;
    RenderNodePrepareFunction begin = nullptr;
    RenderNodePrepareFunction end = nullptr;
};

// Per renderer type (0-15); a type outside the table is refused with an error.
void RegisterRenderNodePrepareCallbacks(uint32_t rendererType, RenderNodePrepareFunction mainThread,
    RenderNodePrepareFunction job, RenderNodePrepareFunction begin, RenderNodePrepareFunction end);
const RenderNodePrepareCallbacks& GetRenderNodePrepareCallbacks(uint32_t rendererType);

// The packed LOD fade of a node (fade in bits 0-15, mode in bits 16-23) from
// the renderer's levels, the group's active levels and its fade value.
uint32_t ComputeLODFadePacked(uint8_t rendererMask, uint8_t activeMask, float fade);
