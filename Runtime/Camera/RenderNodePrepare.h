#pragma once
// Filling a camera's render nodes from its visible renderers, renderer type by
// renderer type: each type registers a main-thread fill and a job fill; the job
// fill leaves what it cannot do off the main thread (uploads, materials still
// to be built) to the main-thread pass through the context's pending list.
// Preparation splits the visible lists (list 5 excepted) into at most 16 jobs
// of about 128 entries; each job writes its own range of the node array, a
// combine step closes the gaps, and the main thread fills what was left to it.
#include <cstdint>

#include "Runtime/Allocator/PageAllocator.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Jobs/JobQueue.h"

class BaseRenderer;
class BatchedJobs;
class IntermediateRenderers;
class RenderNodeQueue;
struct RenderNodeQueuePrepareContext;

// One visible renderer with its LOD data for this viewer.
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
    kRenderNodeEntrySkip = kSceneNodeRemovalPending,
    kRenderNodeContextProjectors = 1u << 0,
    kRenderNodeContextLightProbes = 1u << 1,
};

// One preparation job's view: the current visible list and position in it.
struct RenderNodePrepareContext
{
    explicit RenderNodePrepareContext(RenderNodeQueue& nodeQueue);

    RenderNodeQueue* queue;
    uint32_t nextNode = 0;
    uint32_t listIndex = 0;
    uint32_t position = 0;
    // Node data of this context: pages of 32 KiB from the queue's page allocator.
    PageBumpAllocator allocator;
    const int32_t* indices = nullptr;      // the current list's visible indices
    uint32_t end = 0;
    uint32_t listValue = 0;
    const RendererListEntry* sceneData = nullptr;  // the entries those indices refer to
    // Entries left to the main thread: list index in the low 32 bits, position in the high.
    dynamic_array<uint64_t> pendingNodes;
    RenderNodeQueuePrepareContext* owner = nullptr;
    // Prepared entries to walk instead of the visible lists (when set).
    const RenderNodePrepareEntry* entries = nullptr;

    // The entry at a position of the current list, with its LOD data.
    RenderNodePrepareEntry GetEntry(uint32_t at) const;
    const SceneNode* GetSceneNode(uint32_t at) const;
    // Defers the entry at the current position to the main-thread pass.
    void AppendPendingNode();
    void* AllocateNodeData(size_t size) { return allocator.Allocate((size + 7) & ~size_t(7), 8); }
};

typedef void (*RenderNodePrepareFunction)(RenderNodePrepareContext& context);
typedef void* (*RenderNodePrepareBeginFunction)(RenderNodeQueuePrepareContext& context);
typedef void (*RenderNodePrepareEndFunction)(void* userData);
struct RenderNodePrepareCallbacks
{
    RenderNodePrepareFunction mainThread = nullptr;
    RenderNodePrepareFunction job = nullptr;
    RenderNodePrepareBeginFunction begin = nullptr;
    RenderNodePrepareEndFunction end = nullptr;
    RenderNodePrepareEndFunction release = nullptr;
};

// Per renderer type (0-15); a type outside the table is refused with an error.
void RegisterRenderNodePrepareCallbacks(uint32_t rendererType, RenderNodePrepareFunction mainThread,
    RenderNodePrepareFunction job, RenderNodePrepareBeginFunction begin, RenderNodePrepareEndFunction end,
    RenderNodePrepareEndFunction release = nullptr);
const RenderNodePrepareCallbacks& GetRenderNodePrepareCallbacks(uint32_t rendererType);

// The defaults: the job fill defers a run of one type to the main thread (skipping
// entries that are leaving the scene); the main-thread fill calls each renderer's fill.
void DeferRenderNodesToMainThread(RenderNodePrepareContext& context);
void FillRenderNodesOnMainThread(RenderNodePrepareContext& context);

struct RenderNodeQueuePrepareContext
{
    enum { kMaxJobs = 16 };

    RenderNodeQueue* queue = nullptr;
    uint32_t startFilledCount = 0;
    const IndexList* visibleLists = nullptr;
    int32_t listCount = 0;
    const RendererListEntry* sceneData = nullptr;
    const LODDataArray* lodData = nullptr;
    uint32_t lodDataCount = 0;
    uint32_t jobCount = 0;
    RenderNodePrepareContext* jobs[kMaxJobs] = {};
    JobFence fence;
    dynamic_array<JobFence> dependencies;
    JobRange ranges[kMaxJobs] = {};
    uint32_t flags = 0;
    void* typeUserData[16] = {};
    const void* lightProbeContext = nullptr;
    // The pass's batch renderer group results (type-13 nodes), or null.
    BatchCullingResults* batchCullingResults = nullptr;

    RenderNodeQueuePrepareContext() : dependencies(kMemTempJobAlloc) {}
};

// Null when there is nothing to prepare; otherwise the jobs are scheduled.
RenderNodeQueuePrepareContext* BeginRenderNodeQueuePrepare(RenderNodeQueue& queue, const CullingOutput& visible,
    const RendererListEntry* sceneData, const LODDataArray* lodData, uint32_t lodDataCount, uint32_t intermediateCount,
    uint32_t flags, BatchedJobs* batchedJobs);
// Finishes on the main thread and frees the context; true when the queue's node
// count changed. Null gives false.
bool EndRenderNodeQueuePrepare(RenderNodeQueuePrepareContext* context, IntermediateRenderers* const* intermediateLists,
    int intermediateListCount, BatchedJobs* batchedJobs);

// The packed LOD fade of a node (fade in bits 0-15, mode in bits 16-23) from
// the renderer's levels, the group's active levels and its fade value.
uint32_t ComputeLODFadePacked(uint8_t rendererMask, uint8_t activeMask, float fade);
