#pragma once
// Scene culling on the job system: every renderer list is split into index
// ranges (at most one per 256 nodes, at most 16), each range is culled in place
// into its slice of the list's IndexList by one job, and a combine job per list
// packs the survivors together in ascending order. CullScene runs a whole pass:
// scene culling, the gathering of visible renderers that need callbacks, the
// visibility event, "OnWillRenderObject" and the final transform update.
#include <cstdint>

#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Jobs/JobQueue.h"

struct CullResults;

// Schedules the cull jobs of all renderer lists; `fence` covers them all.
void ScheduleSceneCulling(JobFence& fence, CullResults& results, const SceneCullingParameters& params,
    CullingOutput& output);
// Occlusion-based culling needs the occlusion-culling module, which this build
// does not have: with useOcclusionCulling clear (always) nothing is scheduled.
void ScheduleOcclusionCullingJobs(JobFence& fence, const SceneCullingParameters& params, CullingOutput& output);
int32_t CountNonEmptyRendererLists(const RendererListEntry* rendererLists, int32_t count);
// The ranges a list of `count` nodes is cut into for `workerCount` job workers.
int ComputeSceneCullingRanges(int workerCount, JobRange* ranges, uint32_t count, bool wholeList);

// The scene-culling part of a culling pass (light and reflection-probe culling
// join it from their own modules). The caller holds the renderer scene locked.
// The engine's culling-results event receives the pass's CullingOutput.
void CullScene(CullResults& results);
// Gathers, behind scene culling, the visible renderers whose game objects want
// "OnWillRenderObject" and those of types with visible-renderer listeners.
void ScheduleVisibleRendererGathering(CullResults& results);
