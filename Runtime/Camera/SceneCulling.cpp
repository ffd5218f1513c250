/*
 * Drives one culling pass and passes its data along through CullResults. Scene culling writes node
 * indices into the output lists, gathering reads the finished lists to collect renderers for
 * callbacks, and light culling feeds shadow caster culling through OnActiveLightsAdded. The stages
 * are tied together by the fences in CullResults, so the results, their parameters and the
 * renderer lists must stay in place until those fences are complete. Job data is allocated when a
 * stage is scheduled and freed by that stage's combine job.
 */
#include "Runtime/Camera/SceneCulling.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Camera/SceneNodeFilters.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Jobs/BatchedJobs.h"
#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
constexpr uint64_t kNodesPerCullingJob = 256;
constexpr uint64_t kEntriesPerGatheringJob = 500;

NativeProfilerMarker s_CullSceneMarker(8, "CullScene", 0);
NativeProfilerMarker s_SceneCullingMarker(8, "SceneCulling", 0);

struct SceneCullingJobData
{
    // Copied by value, yet the pointers inside it, such as rendererLists and lodData, still refer
    // to the caller's memory.
    SceneCullingParameters params;
    void* occlusionQuery;
    const RendererListEntry* list;
    // Points at the flag in the CullingOutput, which is read when the jobs run. The range jobs and
    // the combine job must see the same value, so it must not change once the jobs are scheduled.
    const uint8_t* useOcclusionCulling;
    int32_t listIndex;
    IndexList* output;
    // A range's count goes in as the number of nodes to test and comes out as the number of
    // survivors; startIndex stays as it was.
    JobRange ranges[kMaxJobRanges];
    int32_t rangeCount;
};

// Culls one range on a worker. Ranges do not overlap and each job touches just its own slice and
// its own range record, so no locking is needed.
void SceneCullingJob(void* userData, unsigned rangeIndex)
{
    SceneCullingJobData& data = *static_cast<SceneCullingJobData*>(userData);
    if (data.listIndex == kStaticRenderers && *data.useOcclusionCulling)
        return;  // the occlusion results of list 0 are filtered by the combine job
    JobRange& range = data.ranges[rangeIndex];
    const int32_t first = int32_t(range.startIndex);
    const int32_t end = first + int32_t(range.count);
    IndexList slice;
    // The slice starts at the range's own first node index inside the shared array, so the array
    // needs room for as many indices as the list has nodes. A range of nodes 256 to 511 writes
    // from indices[256] on.
    slice.indices = data.output->indices + first;
    slice.size = 0;
    slice.reservedSize = int32_t(range.count);
    const SceneNode* nodes = data.list->nodes;
    const AABB* bounds = data.list->bounds;
    // The plane path tests layer distances in the same loop. Without planes the mask pass does not
    // look at them, hence the extra filter.
    if (data.params.cullingPlaneCount > 0)
        CullVisibleNodesByPlanes(slice, data.params, nodes, bounds, first, end);
    else
    {
        CullNodesByVisibilityMask(slice, data.params, nodes, first, end);
        FilterByLayerCullDistance(data.params, nodes, bounds, slice);
    }
    // The callback runs on the worker, once per range, and sees the indices of this slice alone.
    // Its return value becomes the slice's size, so survivors must be left at the front.
    if (data.params.visibilityCallback != nullptr)
        slice.size = data.params.visibilityCallback(nodes, bounds, slice.indices, slice.size,
            data.params.visibilityCallbackUserData);
    range.count = uint64_t(slice.size);
}

// Runs after the range jobs of one list and closes the gaps between their slices.
void SceneCullingCombineJob(void* userData)
{
    SceneCullingJobData* data = static_cast<SceneCullingJobData*>(userData);
    IndexList& list = *data->output;
    if (data->listIndex == kStaticRenderers && *data->useOcclusionCulling)
        FilterVisibleByLayerCullDistance(data->params, data->list->nodes, data->list->bounds, list);
    else
    {
        int32_t size = 0;
        // Ranges are taken in ascending order, so the write position never passes the start of a
        // slice still to be moved. With ranges starting at 0 and 256 that keep 100 and 30 nodes,
        // the second slice moves from 256 to 100 and the size becomes 130.
        for (int32_t r = 0; r < data->rangeCount; ++r)
        {
            const int32_t start = int32_t(data->ranges[r].startIndex);
            const int32_t count = int32_t(data->ranges[r].count);
            // Source and destination may overlap: 200 survivors moved from 256 to 250 do, which is
            // why memmove is used. A slice already in place is left alone.
            if (count != 0 && start != size)
                std::memmove(list.indices + size, list.indices + start, sizeof(int32_t) * size_t(count));
            size += count;
        }
        list.size = size;
    }
    // The combine job is the last user of the data and owns its release; the scheduling code must
    // not touch it afterwards.
    SEDGE_DELETE(data, kMemTempJobAlloc);
}

// Visible-renderer gathering: per visible list, sub-jobs keep the positions whose
// node wants "OnWillRenderObject" or whose type has listeners.
struct GatheringHeader;
struct GatheringList
{
    JobRange ranges[kMaxJobRanges];
    int32_t rangeCount;
    // One buffer per range, large enough for the case where each position of the range is kept.
    // GatheringCombine frees them.
    int32_t* outputs[kMaxJobRanges];
    int32_t outputCounts[kMaxJobRanges];
    const IndexList* visible;
    const RendererListEntry* entries;
    GatheringHeader* header;
};

struct GatheringHeader
{
    CullResults* results;
    int32_t listCount;
    // Filled on the scheduling thread; the jobs read this copy instead of the callback registry,
    // so a listener registered later is not seen by this pass.
    bool typeHasListeners[kRendererTypeCount];
    // listCount list records follow the header in the same block.
    GatheringList* Lists() { return reinterpret_cast<GatheringList*>(this + 1); }
};
static_assert(sizeof(GatheringHeader) % alignof(GatheringList) == 0, "list records follow the header aligned");

// The renderer type is cut to its low four bits here and again in GatheringCombine, so both look
// at the same slot.
bool NodeWanted(const GatheringHeader& header, const SceneNode& node)
{
    if (node.renderer == nullptr)
        return false;
    return (node.flags & kSceneNodeWillRenderObject) != 0 || header.typeHasListeners[node.renderer->GetRendererType() & 15u];
}

void GatheringSubJob(void* userData, unsigned rangeIndex)
{
    GatheringList& list = *static_cast<GatheringList*>(userData);
    const JobRange& range = list.ranges[rangeIndex];
    int32_t* out = list.outputs[rangeIndex];
    int32_t n = 0;
    for (uint64_t p = range.startIndex; p < range.startIndex + range.count; ++p)
    {
        const int32_t index = list.visible->indices[p];
        // Indices outside the list are dropped before the node is read.
        if (index >= 0 && uint32_t(index) < list.entries->count && NodeWanted(*list.header, list.entries->nodes[index]))
            out[n++] = index;
    }
    list.outputCounts[rangeIndex] = n;
}

// Appends from a single job, so the result arrays need no lock, and the order follows lists, then
// ranges, then positions. A renderer can land in both arrays if its flag is set and its type has
// listeners.
void GatheringCombine(GatheringHeader* header)
{
    CullResults& results = *header->results;
    for (int32_t l = 0; l < header->listCount; ++l)
    {
        GatheringList& list = header->Lists()[l];
        for (int32_t r = 0; r < list.rangeCount; ++r)
        {
            for (int32_t k = 0; k < list.outputCounts[r]; ++k)
            {
                const SceneNode& node = list.entries->nodes[list.outputs[r][k]];
                // The renderer can be used without a null test because NodeWanted let no null one
                // through.
                if ((node.flags & kSceneNodeWillRenderObject) != 0)
                    results.willRenderObjectRenderers.push_back(node.renderer);
                const uint32_t type = node.renderer->GetRendererType() & 15u;
                if (header->typeHasListeners[type])
                    results.visibleRenderersByType[type].push_back(node.renderer);
            }
            SEDGE_FREE(kMemTempJobAlloc, list.outputs[r]);
        }
    }
    SEDGE_FREE(kMemTempJobAlloc, header);
}

void GatheringCombineJob(void* userData) { GatheringCombine(static_cast<GatheringHeader*>(userData)); }
} // namespace

// Returns the number of ranges written, 0 for an empty list. With wholeList one range is enough,
// since the range job then returns at once and the combine job does the filtering.
int ComputeSceneCullingRanges(int workerCount, JobRange* ranges, uint32_t count, bool wholeList)
{
    if (count == 0)
        return 0;
    if (wholeList)
    {
        ranges[0] = JobRange{0, count, 1};
        return 1;
    }
    return ComputeJobRangesForWorkers(workerCount, ranges, count, kNodesPerCullingJob);
}

int32_t CountNonEmptyRendererLists(const RendererListEntry* rendererLists, int32_t count)
{
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (rendererLists[i].count != 0)
            ++n;
    return n;
}

void ScheduleOcclusionCullingJobs(JobFence& fence, const SceneCullingParameters&, CullingOutput& output)
{
    fence.Clear();
    output.useOcclusionCulling = 0;
}

void ScheduleSceneCulling(JobFence& fence, CullResults& results, const SceneCullingParameters& params,
    CullingOutput& output)
{
    s_SceneCullingMarker.Begin();
    // The smaller count keeps the loop inside both the input and the output lists.
    const int32_t listCount = std::min(params.rendererListCount, output.listCount);
    JobFence stackFences[32];
    JobFence* fences = stackFences;
    if (size_t(listCount) * sizeof(JobFence) >= 2000 || listCount > 32)
        fences = static_cast<JobFence*>(SEDGE_MALLOC(kMemTempAlloc, sizeof(JobFence) * size_t(listCount)));
    int32_t scheduled = 0;
    const int workers = GetJobWorkerCount();
    for (int32_t i = 0; i < listCount; ++i)
    {
        const RendererListEntry& list = params.rendererLists[i];
        // An empty list gets no job, so its output size is not written here and keeps the value it
        // came with.
        if (list.count == 0)
            continue;
        SceneCullingJobData* data = SEDGE_NEW(SceneCullingJobData, kMemTempJobAlloc)();
        data->params = params;
        data->occlusionQuery = results.occlusionQuery;
        data->list = &list;
        data->useOcclusionCulling = &output.useOcclusionCulling;
        data->listIndex = i;
        data->output = &output.lists[i];
        data->rangeCount = ComputeSceneCullingRanges(workers, data->ranges, list.count,
            i == kStaticRenderers && output.useOcclusionCulling);
        ScheduleJobForEachDepends(fences[scheduled], &SceneCullingJob, data, uint32_t(data->rangeCount),
            results.occlusionCullingFence, &SceneCullingCombineJob);
        // Counts scheduled lists, not visited ones, so the fences stay packed at the front when
        // empty lists are skipped.
        ++scheduled;
    }
    BatchedJobs::CombineDependencies(fence, nullptr, fences, scheduled, kMemTempJobAlloc);
    if (fences != stackFences)
        SEDGE_FREE(kMemTempAlloc, fences);
    s_SceneCullingMarker.End();
}

// Blocks until scene culling is done, then schedules the gathering. With no lists it returns early
// and leaves rendererTypeSplitFence as it was.
void ScheduleVisibleRendererGathering(CullResults& results)
{
    const CullingOutput& output = results.sceneCulling;
    const int32_t listCount = std::min(output.listCount, results.parameters.rendererListCount);
    if (listCount <= 0)
        return;
    const size_t size = sizeof(GatheringHeader) + sizeof(GatheringList) * size_t(listCount);
    GatheringHeader* header = static_cast<GatheringHeader*>(SEDGE_MALLOC(kMemTempJobAlloc, size));
    // Zeroing gives lists without visible nodes a rangeCount of 0, which the combine step then
    // skips.
    std::memset(static_cast<void*>(header), 0, size);
    header->results = &results;
    header->listCount = listCount;
    for (uint32_t t = 0; t < kRendererTypeCount; ++t)
        header->typeHasListeners[t] = GetGlobalCallbacks().visibleRenderersByType[t].GetNumRegistered() != 0;
    JobFence listFences[64];
    int32_t fenceCount = 0;
    const int workers = GetJobWorkerCount();
    // The list sizes are written by the combine jobs of scene culling: ranges
    // are cut only once its fence is complete, and the sub-jobs start after it.
    CompleteJobFence(results.sceneCullingFence);
    const JobFence dependency;
    for (int32_t l = 0; l < listCount; ++l)
    {
        GatheringList& list = header->Lists()[l];
        list.header = header;
        list.visible = &output.lists[l];
        list.entries = &results.parameters.rendererLists[l];
        const uint32_t count = uint32_t(std::max(output.lists[l].size, 0));
        list.rangeCount = count == 0 ? 0 : ComputeJobRangesForWorkers(workers, list.ranges, count, kEntriesPerGatheringJob);
        for (int32_t r = 0; r < list.rangeCount; ++r)
            list.outputs[r] = static_cast<int32_t*>(SEDGE_MALLOC(kMemTempJobAlloc, sizeof(int32_t) * size_t(list.ranges[r].count)));
        // There are 64 fences; the ranges of further lists are gathered right here on the calling
        // thread, which works because the visible lists are already final.
        if (list.rangeCount > 0 && fenceCount < 64)
            ScheduleJobForEachDepends(listFences[fenceCount++], &GatheringSubJob, &list, uint32_t(list.rangeCount), dependency);
        else if (list.rangeCount > 0)
            for (int32_t r = 0; r < list.rangeCount; ++r)
                GatheringSubJob(&list, unsigned(r));
    }
    JobFence all;
    BatchedJobs::CombineDependencies(all, nullptr, listFences, fenceCount, kMemTempJobAlloc);
    // Scheduled even when no list had anything to gather, since this job also frees the header
    // block.
    ScheduleJobDepends(results.rendererTypeSplitFence, &GatheringCombineJob, header, all);
}

namespace
{
// Directional lights: their records on the calling thread. Local lights: their
// records and caster culling from light culling's combine job.
void OnActiveLightsAdded(void* userData, int32_t first, int32_t end, bool directional)
{
    CullResults& results = *static_cast<CullResults*>(userData);
    if (!results.parameters.cullShadowCasters)
        return;
    // Taken before AssignShadowedLightRecords raises the count, so the new records run from
    // firstRecord up to the new count.
    const int32_t firstRecord = results.shadowCullingRecordCount;
    AssignShadowedLightRecords(results, first, end);
    // Takes the total count, so directional records fill the front of the record array; this holds
    // as long as the directional call comes before the local one.
    if (directional)
        results.directionalShadowRecordCount = results.shadowCullingRecordCount;
    else
        CullLocalShadowCasters(firstRecord, results.shadowCullingRecordCount, results);
}

void ScheduleLightAndShadowCasterCulling(CullResults& results)
{
    const SceneCullingParameters& params = results.parameters;
    LightCullingParameters lightParams;
    lightParams.cullingPlanes = params.cullingPlanes;
    lightParams.planeCount = params.cullingPlaneCount;
    lightParams.sceneCullingMask = params.sceneCullingMask;
    lightParams.cullShadowCasters = params.cullShadowCasters != 0;
    lightParams.renderingPath = params.renderingPath;
    lightParams.shadowFlags = &results.lightShadowFlags;
    lightParams.activeLightsAdded = &OnActiveLightsAdded;
    lightParams.activeLightsAddedUserData = &results;
    LightManager* lights = GetLightManagerPtr();
    if (lights == nullptr)
        return;
    // The light manager's changed lights reach their shared data before the jobs read it.
    lights->UpdateChangedLights();
    // Must come before CullLights, whose callback assigns the records. The light count is the
    // upper size passed in.
    results.AllocateShadowCullingRecords(int32_t(lights->CountLights()));
    results.directionalShadowRecordCount = 0;
    CullLights(lightParams, *results.shadowCullingCamera, results.activeLights, &results.shadowLightOrder,
        results.lightCullingCombineFence);
    // Uses the count that OnActiveLightsAdded stored on this thread during CullLights, so it has
    // to follow that call.
    CullDirectionalShadowCasters(results.directionalShadowRecordCount, results);
}
} // namespace

// Runs the pass on the calling thread and waits for scene culling and gathering. It does not
// itself wait on lightCullingCombineFence, so light results need that fence completed before they
// are read.
void CullScene(CullResults& results)
{
    s_CullSceneMarker.Begin();
    RendererScene* scene = GetRendererScenePtr();
    // Transforms moved since the last pass reach the scene's bounds first.
    RendererUpdateContext updateContext;
    updateContext.scene = scene;
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->UpdateAll(updateContext);

    if (ReflectionProbeAnchorManager* anchors = GetReflectionProbeAnchorManagerPtr())
        anchors->Update();
    ScheduleSceneCulling(results.sceneCullingFence, results, results.parameters, results.sceneCulling);
    ScheduleVisibleRendererGathering(results);
    if (results.parameters.cullLights && results.shadowCullingCamera != nullptr)
        ScheduleLightAndShadowCasterCulling(results);
    // The probes the pass can see (the probe arrays were rebuilt by the manager's update).
    CullReflectionProbes(results);
    // Gathering has usually completed this fence, but it returns early without lists; the event
    // below needs final list sizes either way.
    CompleteJobFence(results.sceneCullingFence);
    GetGlobalCallbacks().cullingResults.Invoke(&results.sceneCulling, results.parameters.stereo != 0);
    // The gathering combine job fills willRenderObjectRenderers, so it must finish before the list
    // is sent.
    CompleteJobFence(results.rendererTypeSplitFence);
    if (scene != nullptr)
        scene->SendOnWillRenderObject(results.willRenderObjectRenderers);
    // Scripts may have moved objects in "OnWillRenderObject".
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->UpdateAll(updateContext);
    s_CullSceneMarker.End();
}
