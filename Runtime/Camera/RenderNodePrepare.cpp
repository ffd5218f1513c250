/*
 * Turns a camera's visible lists into render nodes in stages: jobs fill separate stretches of one
 * node array, a combine step packs those stretches together, and the main thread appends what the
 * jobs deferred. BeginRenderNodeQueuePrepare sizes the array, builds the contexts and schedules
 * the jobs; EndRenderNodeQueuePrepare waits for them, finishes the queue and frees the contexts,
 * so a non-null result of the first must reach the second. The visible lists, scene entries and
 * LOD data are borrowed by pointer and must stay alive until then. Jobs read the callback table
 * without a lock, so registration must not overlap a preparation.
 */
#include "Runtime/Camera/RenderNodePrepare.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Jobs/BatchedJobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedMaterialData.h"

namespace
{
RenderNodePrepareCallbacks s_Callbacks[RenderNodeQueue::kRendererTypeCount];

// Preparation jobs take about this many visible entries each.
constexpr uint64_t kEntriesPerPrepareJob = 128;
// Visible list that is never turned into nodes here.
constexpr int32_t kSkippedList = kOcclusionRendererList1;

// The mask keeps the result within 0-15, so it can index the callback tables directly.
uint32_t TypeOf(const SceneNode& node) { return node.renderer->GetRendererType() & 15u; }

// Treats the visible lists as if laid end to end and handles the slice given by this job's range.
// With lists of 150 and 300 entries and a range of 200 to 328, the first list is passed over, base
// becomes 150, and positions 50 to 177 of the second are walked.
void PrepareRenderNodesJob(void* userData, unsigned jobIndex)
{
    RenderNodeQueuePrepareContext& owner = *static_cast<RenderNodeQueuePrepareContext*>(userData);
    RenderNodePrepareContext& context = *owner.jobs[jobIndex];
    RenderNodePrepareFunction fills[RenderNodeQueue::kRendererTypeCount];
    // A type's job fill is used only when a main-thread fill is registered too, because the job
    // fill may defer entries that the main thread then has to finish. Otherwise the whole run is
    // deferred.
    for (uint32_t t = 0; t < RenderNodeQueue::kRendererTypeCount; ++t)
        fills[t] = s_Callbacks[t].mainThread != nullptr && s_Callbacks[t].job != nullptr ? s_Callbacks[t].job
                                                                                         : &DeferRenderNodesToMainThread;
    const uint64_t rangeStart = owner.ranges[jobIndex].startIndex;
    const uint64_t rangeEnd = rangeStart + owner.ranges[jobIndex].count;
    uint64_t base = 0;
    for (int32_t list = 0; list < owner.listCount && base < rangeEnd; ++list)
    {
        // The skipped list adds nothing to base, just as it adds nothing to the total the ranges
        // were computed from. Counting it in one place but not the other would shift the slices
        // against the entries.
        if (list == kSkippedList)
            continue;
        const IndexList& visible = owner.visibleLists[list];
        const uint64_t count = uint64_t(std::max(visible.size, 0));
        if (base + count <= rangeStart)
        {
            base += count;
            continue;
        }
        context.listIndex = uint32_t(list);
        context.indices = visible.indices;
        context.end = uint32_t(std::min<uint64_t>(count, rangeEnd - base));
        context.listValue = 0;
        // Visible indices are relative to their own list, so the scene entries must change
        // together with the indices.
        context.sceneData = &owner.sceneData[list];
        context.position = uint32_t(rangeStart > base ? rangeStart - base : 0);
        while (context.position < context.end)
        {
            // The node is looked up again after each fill, since a fill may consume a whole run
            // and stop at an entry of another type. That entry then picks the next fill.
            const SceneNode* node = context.GetSceneNode(context.position);
            if (node == nullptr || node->renderer == nullptr)
            {
                ++context.position;
                continue;
            }
            const uint32_t before = context.position;
            fills[TypeOf(*node)](context);
            if (context.position == before)
                ++context.position;  // a fill that consumed nothing must not stall the job
        }
        base += count;
    }
}

// Closes the gaps the jobs left by moving each job's nodes down behind the
// previous ones, keeping their order, so the queue is the same whatever the
// number of jobs.
void CombinePreparedRenderNodes(void* userData)
{
    RenderNodeQueuePrepareContext& owner = *static_cast<RenderNodeQueuePrepareContext*>(userData);
    RenderNodeQueue& queue = *owner.queue;
    RenderNode* nodes = queue.GetNodes();
    uint32_t next = 0;
    for (uint32_t j = 0; j < owner.jobCount; ++j)
    {
        // A job's nodes begin at its range's start index, so the distance from there to nextNode
        // is the number it produced. Deferred and dropped entries make this smaller than the
        // range.
        const uint32_t start = uint32_t(owner.ranges[j].startIndex);
        const uint32_t produced = owner.jobs[j]->nextNode - start;
        // The target never lies above the source, but the two can overlap, hence memmove. If job 0
        // has range 0-127 and produced 100 nodes, job 1's nodes move from 128 down to 100.
        if (produced != 0 && start != next)
            std::memmove(static_cast<void*>(nodes + next), nodes + start, sizeof(RenderNode) * produced);
        next += produced;
    }
    queue.filledCount = next;
}
} // namespace

RenderNodePrepareContext::RenderNodePrepareContext(RenderNodeQueue& nodeQueue)
    : queue(&nodeQueue), pendingNodes(kMemTempJobAlloc)
{
    allocator.Init(&nodeQueue.GetPageAllocator());
}

// Gives null for a negative index or one past the list's scene entries, which callers treat as an
// entry to pass over. The position itself is not checked and must be below the current list's
// size.
const SceneNode* RenderNodePrepareContext::GetSceneNode(uint32_t at) const
{
    if (sceneData == nullptr || indices == nullptr)
        return nullptr;
    const int32_t index = indices[at];
    if (index < 0 || uint32_t(index) >= sceneData->count)
        return nullptr;
    return &sceneData->nodes[index];
}

RenderNodePrepareEntry RenderNodePrepareContext::GetEntry(uint32_t at) const
{
    // Prepared entries take precedence, and their LOD fields are returned as they stand.
    if (entries != nullptr)
        return entries[at];
    RenderNodePrepareEntry entry;
    const SceneNode* node = GetSceneNode(at);
    if (node == nullptr)
        return entry;
    entry.renderer = node->renderer;
    entry.flags = node->flags;
    const uint32_t lodIndex = node->GetLODIndex();
    // LOD index 0 means no LOD data. When one of these conditions fails, the masks stay 0, and the
    // main-thread fill then passes a fade of 0.
    if (lodIndex != 0 && node->lodMask != 0 && owner != nullptr && node->lodDataIndex < owner->lodDataCount)
    {
        const LODDataArray& data = owner->lodData[node->lodDataIndex];
        if (lodIndex < data.count)
        {
            entry.lodMask = node->lodMask;
            entry.lodActiveMask = data.masks != nullptr ? data.masks[lodIndex] : 0;
            entry.lodFade = data.fades != nullptr ? data.fades[lodIndex] : 0.0f;
        }
    }
    return entry;
}

void RenderNodePrepareContext::AppendPendingNode()
{
    // List 2 at position 5 becomes 0x0000000500000002; EndRenderNodeQueuePrepare splits the value
    // the same way.
    pendingNodes.push_back(uint64_t(listIndex) | (uint64_t(position) << 32));
}

void RegisterRenderNodePrepareCallbacks(uint32_t rendererType, RenderNodePrepareFunction mainThread,
    RenderNodePrepareFunction job, RenderNodePrepareBeginFunction begin, RenderNodePrepareEndFunction end,
    RenderNodePrepareEndFunction release)
{
    if (rendererType >= RenderNodeQueue::kRendererTypeCount)
    {
        ErrorString(FormatText("Renderer type %u has no render-node preparation slot.", rendererType));
        return;
    }
    // Registering a type again replaces all its callbacks, including those now passed as null.
    RenderNodePrepareCallbacks& entry = s_Callbacks[rendererType];
    entry.mainThread = mainThread;
    entry.job = job;
    entry.begin = begin;
    entry.end = end;
    entry.release = release;
}

const RenderNodePrepareCallbacks& GetRenderNodePrepareCallbacks(uint32_t rendererType)
{
    // An out-of-range type yields an entry with all callbacks null, so the returned reference is
    // valid for any argument.
    static const RenderNodePrepareCallbacks kNone;
    return rendererType < RenderNodeQueue::kRendererTypeCount ? s_Callbacks[rendererType] : kNone;
}

// Consumes the run of entries that share the first one's type and leaves position on the first
// entry that differs, where the job loop chooses the next fill. No node is written, so nextNode
// stays put.
void DeferRenderNodesToMainThread(RenderNodePrepareContext& context)
{
    const RenderNodePrepareEntry first = context.GetEntry(context.position);
    if (first.renderer == nullptr)
    {
        ++context.position;
        return;
    }
    const uint32_t type = first.renderer->GetRendererType();
    for (; context.position < context.end; ++context.position)
    {
        const RenderNodePrepareEntry entry = context.GetEntry(context.position);
        if (entry.renderer == nullptr || entry.renderer->GetRendererType() != type)
            break;
        // An entry leaving the scene is still consumed, just not queued; otherwise the run would
        // end there.
        if ((entry.flags & kSceneNodeRemovalPending) == 0)
            context.AppendPendingNode();
    }
}

// Walks a run of one type like DeferRenderNodesToMainThread, but lets each renderer write its node
// at nextNode. It may grow the node array, which is why it belongs on the main thread: growing
// while jobs write into the array would pull it from under them.
void FillRenderNodesOnMainThread(RenderNodePrepareContext& context)
{
    const RenderNodePrepareEntry first = context.GetEntry(context.position);
    if (first.renderer == nullptr)
    {
        ++context.position;
        return;
    }
    const uint32_t type = first.renderer->GetRendererType();
    const void* lightProbeContext = context.owner != nullptr ? context.owner->lightProbeContext : nullptr;
    for (; context.position < context.end; ++context.position)
    {
        const RenderNodePrepareEntry entry = context.GetEntry(context.position);
        if (entry.renderer == nullptr || entry.renderer->GetRendererType() != type)
            break;
        RenderNodeFillArgs args;
        args.lodFade = entry.lodMask != 0 ? ComputeLODFadePacked(entry.lodMask, entry.lodActiveMask, entry.lodFade) : 0u;
        args.nodeIndex = int32_t(context.nextNode);
        args.allocator = &context.allocator;
        args.lightProbeContext = lightProbeContext;
        args.lodMask = entry.lodMask;
        if (context.nextNode >= context.queue->GetNodeCount())
            context.queue->ResizeNodes(context.nextNode + 1);
        const int32_t written = entry.renderer->FillRenderNode(*context.queue, args);
        // -1 means the renderer wrote no node, so the same slot is offered to the next one.
        // Otherwise filling goes on behind the index returned.
        if (written != -1)
            context.nextNode = uint32_t(written) + 1;
    }
}

RenderNodeQueuePrepareContext* BeginRenderNodeQueuePrepare(RenderNodeQueue& queue, const CullingOutput& visible,
    const RendererListEntry* sceneData, const LODDataArray* lodData, uint32_t lodDataCount, uint32_t intermediateCount,
    uint32_t flags, BatchedJobs* batchedJobs)
{
    uint64_t total = 0;
    // Negative sizes count as 0 here and in the job loop, so both see the same total.
    for (int32_t list = 0; list < visible.listCount; ++list)
        if (list != kSkippedList)
            total += uint64_t(std::max(visible.lists[list].size, 0));
    if (total == 0 && intermediateCount == 0)
        return nullptr;

    // Jobs take the empty-slot material's data without building anything.
    Material* emptySlot = Material::GetEmptySlotMaterial();
    if (HasMainGfxDevice())
        if (SharedMaterialData* data = emptySlot->AcquireSharedDataForRender(MainGfxDevice()))
            data->Release();

    RenderNodeQueuePrepareContext* context = SEDGE_NEW(RenderNodeQueuePrepareContext, kMemTempJobAlloc)();
    context->queue = &queue;
    context->flags = flags;
    context->visibleLists = visible.lists;
    context->listCount = visible.listCount;
    context->sceneData = sceneData;
    context->lodData = lodData;
    context->lodDataCount = lodDataCount;
    context->batchCullingResults = visible.batchCullingResults;
    // Sized for one node per visible entry before anything is scheduled, because the jobs write
    // straight into the array and must not resize it.
    queue.ResizeNodes(uint32_t(total) + intermediateCount);
    context->jobCount = total > 0 ? uint32_t(ComputeJobRanges(context->ranges, total, kEntriesPerPrepareJob)) : 0u;
    // One context exists even without jobs, since EndRenderNodeQueuePrepare uses the first one's
    // allocator for intermediate and projector nodes.
    const uint32_t contexts = std::max(context->jobCount, 1u);
    for (uint32_t j = 0; j < contexts; ++j)
    {
        RenderNodePrepareContext* job = SEDGE_NEW(RenderNodePrepareContext, kMemTempJobAlloc)(queue);
        job->nextNode = j < context->jobCount ? uint32_t(context->ranges[j].startIndex) : 0u;
        job->owner = context;
        context->jobs[j] = job;
    }
    context->startFilledCount = queue.filledCount;
    // The begin callbacks run before the dependencies are combined, so a fence one of them adds to
    // the context holds the jobs back.
    for (uint32_t t = 0; t < RenderNodeQueue::kRendererTypeCount; ++t)
        if (s_Callbacks[t].begin != nullptr)
            context->typeUserData[t] = s_Callbacks[t].begin(*context);

    JobFence dependency;
    BatchedJobs::CombineDependencies(dependency, batchedJobs, context->dependencies.data(),
        int(context->dependencies.size()), kMemTempJobAlloc);
    if (context->jobCount > 0)
        ScheduleJobForEachDepends(context->fence, &PrepareRenderNodesJob, context, context->jobCount, dependency,
            &CombinePreparedRenderNodes);
    else
        context->fence = dependency;
    return context;
}

bool EndRenderNodeQueuePrepare(RenderNodeQueuePrepareContext* context, IntermediateRenderers* const* intermediateLists,
    int intermediateListCount, BatchedJobs* batchedJobs)
{
    if (context == nullptr)
        return false;
    // The fence may depend on batched jobs, so the batch is kicked before waiting on it.
    if (batchedJobs != nullptr)
        batchedJobs->KickJobs();
    CompleteJobFence(context->fence);
    context->fence.Clear();
    RenderNodeQueue& queue = *context->queue;
    if (context->jobCount == 0)
        queue.filledCount = context->startFilledCount;

    RenderNodePrepareFunction fills[RenderNodeQueue::kRendererTypeCount];
    for (uint32_t t = 0; t < RenderNodeQueue::kRendererTypeCount; ++t)
        fills[t] = s_Callbacks[t].mainThread != nullptr ? s_Callbacks[t].mainThread : &FillRenderNodesOnMainThread;

    // Deferred nodes go behind those the jobs produced, context by context, with next carrying the
    // end of one context's nodes to the following one.
    uint32_t next = queue.filledCount;
    const uint32_t contexts = std::max(context->jobCount, 1u);
    for (uint32_t j = 0; j < contexts; ++j)
    {
        RenderNodePrepareContext& job = *context->jobs[j];
        job.nextNode = next;
        for (uint64_t pending : job.pendingNodes)
        {
            job.listIndex = uint32_t(pending & 0xFFFFFFFFu);
            job.position = uint32_t(pending >> 32);
            job.sceneData = &context->sceneData[job.listIndex];
            job.indices = context->visibleLists[job.listIndex].indices;
            // An end just past the position limits the fill to this single entry. The list fields
            // are set again because the job left them at the last list it visited.
            job.end = job.position + 1;
            const SceneNode* node = job.GetSceneNode(job.position);
            if (node == nullptr || node->renderer == nullptr)
                continue;
            fills[TypeOf(*node)](job);
        }
        next = job.nextNode;
    }
    queue.filledCount = next;

    // Intermediate renderers given apart from the visible lists append their nodes.
    for (int l = 0; l < intermediateListCount; ++l)
    {
        IntermediateRenderers* list = intermediateLists[l];
        if (list == nullptr)
            continue;
        for (size_t i = 0; i < list->size(); ++i)
        {
            RenderNodeFillArgs args;
            args.nodeIndex = int32_t(queue.filledCount);
            args.allocator = &context->jobs[0]->allocator;
            args.lightProbeContext = (context->flags & kRenderNodeContextLightProbes) != 0 ? context->lightProbeContext : nullptr;
            // The intermediate count given at the start is only an estimate for sizing; the array
            // grows here if more renderers turn up.
            if (queue.filledCount >= queue.GetNodeCount())
                queue.ResizeNodes(queue.filledCount + 1);
            if (IntermediateRenderer* renderer = list->GetRenderer(i))
                if (renderer->FillRenderNode(queue, args) != -1)
                    ++queue.filledCount;
        }
    }
    // Projector nodes follow the filled ones and are counted apart.
    if ((context->flags & kRenderNodeContextProjectors) != 0 && !GetActiveProjectors().empty())
        queue.extraCount = AppendProjectorRenderNodes(queue, context->jobs[0]->allocator);
    // Drops the slots that were reserved but not used: 300 visible entries that gave 260 nodes,
    // plus 2 projector nodes, leave 262.
    queue.ResizeNodes(queue.filledCount + queue.extraCount);

    // Runs after the last node is filled, so what a begin callback returned stays usable through
    // the main-thread fills. A type without a begin callback gets null.
    for (uint32_t t = 0; t < RenderNodeQueue::kRendererTypeCount; ++t)
        if (s_Callbacks[t].end != nullptr)
            s_Callbacks[t].end(context->typeUserData[t]);

    // Compares counts only: the same number of nodes with different content gives false.
    const bool changed = queue.filledCount + queue.extraCount != context->startFilledCount;
    for (uint32_t j = 0; j < contexts; ++j)
        SEDGE_DELETE(context->jobs[j], kMemTempJobAlloc);
    SEDGE_DELETE(context, kMemTempJobAlloc);
    return changed;
}

// Handles a crossfade between two active levels, a fade within a single active level, and
// everything else as 0. With active mask 0b0011 and fade 0.25, a renderer of mask 0b0010 gets mode
// 3 (0x33FFF) and one of mask 0b0001 gets mode 2 (0x23FFF). A renderer in both levels gets 0, as
// it stays visible throughout.
uint32_t ComputeLODFadePacked(uint8_t rendererMask, uint8_t activeMask, float fade)
{
    const int active = std::popcount(unsigned(activeMask));
    if (active == 2 && (rendererMask & activeMask) != activeMask)
    {
        // Keeps the fade away from 0, 0.5 and 1 while leaving it on its side of the middle: 0
        // becomes 0.001, 0.5 becomes 0.499 and 1 becomes 0.999.
        fade = fade <= 0.5f ? std::min(std::max(fade, 0.001f), 0.499f) : std::min(std::max(fade, 0.501f), 0.999f);
        // Mode 3: the renderer belongs to the farther level of the pair.
        const uint32_t mode = ((uint32_t(rendererMask) >> 1) & activeMask) != 0 ? 3u : 2u;
        return (mode << 16) | uint32_t(fade * 65535.0f);
    }
    if (active == 1)
        return (fade != 0.0f ? 1u << 16 : 0u) | uint32_t(std::min(std::max(fade, 0.0f), 1.0f) * 65535.0f);
    return 0;
}
