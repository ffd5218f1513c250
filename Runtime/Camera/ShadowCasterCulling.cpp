/*
 * Finds the shadow casters of each shadowed light with parallel jobs, then works out which cascade
 * or cube face each caster belongs to. AssignShadowedLightRecords gives lights their records
 * first; the directional and local entry points then prepare a record's planes, build a job shape
 * and schedule one job group per non-empty renderer list. Range jobs filter separate parts of one
 * index list, a combine step closes the gaps, and an optional last job merges the bounds. Lists
 * and bounds in a record are valid only after its casterCullingFence completes. The mask functions
 * work on plain arrays and schedule nothing.
 */
#include "Runtime/Camera/ShadowCasterCulling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/SceneNodeFilters.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Jobs/BatchedJobs.h"

namespace
{
const uint64_t kMinNodesPerJob = 4096;

// One renderer list of one light: its range jobs and what they share.
struct CasterJobData
{
    // Points into the record's own copy of the parameters, so the record must stay in place until
    // its jobs are done.
    const SceneCullingParameters* params = nullptr;
    const ShadowCullData* shadowCullData = nullptr;
    const SharedLightData* light = nullptr;
    // Centre in x, y and z, radius in w.
    Vector4f boundingSphere;
    int32_t cullingMask = -1;
    bool excludeLightmapped = false;
    bool directional = false;
    // Directional: the layer distances after the light's own; local: the frustum.
    float layerCullDistances[kShadowLayerCount] = {};
    // Set for spot lights and for any local light with a culling matrix override; it selects the
    // plane test over the sphere test.
    bool useFrustum = false;
    Plane frustum[6];
    int32_t listIndex = 0;
    const RendererListEntry* list = nullptr;
    // Shared by all ranges of the list. Each job writes only the entries from its own start
    // onwards.
    IndexList* output = nullptr;
    MinMaxAABB* boundsSlot = nullptr;
    // One box per range, so that parallel jobs never write to the same one.
    MinMaxAABB jobBounds[kMaxJobRanges];
    JobRange ranges[kMaxJobRanges];
    int32_t rangeCount = 0;
    // Survivors per range, written by the range jobs and read by the combine step to close the
    // gaps.
    int32_t kept[kMaxJobRanges] = {};
    CullingVisibilityCallback callback = nullptr;
    void* callbackUserData = nullptr;
};

// The caster bounds of a light: one box per renderer list, combined at the end.
struct CasterBoundsData
{
    // Owned by the bounds job, which frees it together with this struct.
    MinMaxAABB* perList = nullptr;
    int32_t listCount = 0;
    MinMaxAABB* result = nullptr;
};

// The result can hold a pointer into data (the directional layer distances), so it must not
// outlive data. The jobs build it on their own stack.
ShadowCasterCullingContext MakeContext(const CasterJobData& data)
{
    const ShadowCullData& scd = *data.shadowCullData;
    ShadowCasterCullingContext context;
    context.spherical = scd.layerCullSpherical ? 1 : 0;
    context.cameraPosition = scd.cameraPosition;
    // The camera's far plane moved to each layer's distance.
    context.layerCullPlaneNormal = -scd.viewDir;
    // Normal and offset are negated together, which turns the view plane round without moving it.
    context.layerCullPlaneOffset = -scd.viewPlaneDistance;
    // A directional light uses the distances merged with its own; a local light uses the camera's
    // as they are.
    context.layerCullDistances = data.directional ? data.layerCullDistances : scd.layerCullDistances;
    context.cullingMask = uint32_t(data.cullingMask);
    context.excludeLightmapped = data.excludeLightmapped ? 1 : 0;
    context.sphereCenter = Vector3f(data.boundingSphere.x, data.boundingSphere.y, data.boundingSphere.z);
    context.sphereRadius = data.boundingSphere.w;
    for (int i = 0; i < 6; ++i)
        context.frustumPlanes[i] = data.frustum[i];
    return context;
}

// The range of job r: the scene culler with the caster planes, writing from the
// range's own start (no other job touches those entries).
IndexList CullCasterRange(const CasterJobData& data, uint32_t r)
{
    const JobRange& range = data.ranges[r];
    const int32_t start = int32_t(range.startIndex);
    IndexList view;
    // A window into the shared list, not an allocation. The stored values are indices into the
    // whole node list: a range starting at 4096 with 4096 nodes writes values from 4096 to 8191.
    // The combine step can therefore move them without adjusting them.
    view.indices = data.output->indices + start;
    view.size = 0;
    view.reservedSize = int32_t(range.count);
    CullNodeRange(view, *data.params, data.list->nodes, data.list->bounds, start, start + int32_t(range.count));
    return view;
}

// Must follow the last filter of a job, so that the count and the box describe only the final
// casters. A range with no survivors stores the inverted empty box.
void KeepRange(CasterJobData& data, uint32_t r, const IndexList& view)
{
    data.kept[r] = view.size;
    if (data.boundsSlot != nullptr)
        data.jobBounds[r] = ComputeBoundsOfList(data.list->bounds, view);
}

void CullLocalShadowCastersJob(void* userData, uint32_t r)
{
    CasterJobData& data = *static_cast<CasterJobData*>(userData);
    IndexList view = CullCasterRange(data, r);
    const ShadowCasterCullingContext context = MakeContext(data);
    // The frustum is checked first, so a point light with a culling matrix override is tested by
    // planes and not by its sphere.
    if (data.useFrustum)
        CullShadowCastersInPlanes(context, data.list->nodes, data.list->bounds, view);
    else if (data.light->m_Type == kLightPoint)
        CullShadowCastersInSphere(context, data.list->nodes, data.list->bounds, view);
    KeepRange(data, r, view);
}

void CullDirectionalShadowCastersJob(void* userData, uint32_t r)
{
    CasterJobData& data = *static_cast<CasterJobData*>(userData);
    IndexList view = CullCasterRange(data, r);
    FilterShadowCasters(MakeContext(data), data.list->nodes, data.list->bounds, view);
    // The callback compacts the indices in place and returns how many it kept. It is called once
    // per range from the jobs, so it sees a part of the list and must cope with calls from several
    // threads.
    if (data.callback != nullptr)
        view.size = data.callback(data.list->nodes, data.list->bounds, view.indices, view.size, data.callbackUserData);
    KeepRange(data, r, view);
}

// The group's combine step: the ranges' boxes into the list's slot, the kept
// indices moved together, the job data freed.
void CombineShadowCasterJobs(CasterJobData* data)
{
    MinMaxAABB::EncapsulateArray(data->jobBounds, data->rangeCount, data->boundsSlot);
    // The first range already sits at the front, so moving starts with the second.
    int32_t total = data->rangeCount > 0 ? data->kept[0] : 0;
    for (int32_t r = 1; r < data->rangeCount; ++r)
    {
        // Ranges must be taken in ascending order: total never exceeds the next start, so a move
        // cannot overwrite entries still to be read. With starts 0 and 4096 and 100 and 50 kept,
        // the second range's 50 move to position 100 and total becomes 150.
        const int32_t start = int32_t(data->ranges[r].startIndex);
        // Source and destination may overlap, for instance when 4000 of the first 4096 survive and
        // the next range keeps 500; hence memmove.
        if (start != total)
            std::memmove(data->output->indices + total, data->output->indices + start, sizeof(int32_t) * size_t(data->kept[r]));
        total += data->kept[r];
    }
    // The list reports no casters until this point, because scheduling set its size to 0 and the
    // range jobs only changed their windows.
    data->output->size = total;
    SEDGE_DELETE(data, kMemTempJobAlloc);
}

void CombineLocalShadowCasterJobs(void* userData)
{
    CombineShadowCasterJobs(static_cast<CasterJobData*>(userData));
}

void CombineDirectionalShadowCasterJobs(void* userData)
{
    CombineShadowCasterJobs(static_cast<CasterJobData*>(userData));
}

// Runs after the combine steps of all lists, when each slot is final. It frees the job's memory,
// so nothing else may hold on to it.
void CombineShadowCasterBoundsJob(void* userData)
{
    CasterBoundsData* data = static_cast<CasterBoundsData*>(userData);
    MinMaxAABB::EncapsulateArray(data->perList, data->listCount, data->result);
    SEDGE_FREE(kMemTempJobAlloc, data->perList);
    SEDGE_DELETE(data, kMemTempJobAlloc);
}

bool AnyNodes(const SceneCullingParameters& params)
{
    for (int32_t i = 0; i < params.rendererListCount; ++i)
        if (params.rendererLists[i].count != 0)
            return true;
    return false;
}

// False when every renderer list is empty: the record's fence is then the scene
// culling's. Otherwise, when the parameters ask for caster bounds, one empty box
// per renderer list that the bounds job combines into the record's.
bool PrepareCasterBounds(ShadowCasterCullingRecord& record, const SceneCullingParameters& sceneCullingParameters,
    const JobFence& sceneCullingFence, bool& boundsWanted, CasterBoundsData*& bounds)
{
    boundsWanted = sceneCullingParameters.wantCasterBounds != 0;
    bounds = nullptr;
    if (!AnyNodes(sceneCullingParameters))
    {
        // There is nothing to schedule, but waiting on the record must still work, so it takes
        // over the scene culling's fence.
        record.casterCullingFence = sceneCullingFence;
        return false;
    }
    if (boundsWanted)
    {
        // The same minimum as in ScheduleCasterJobs, so each list scheduled there has a slot here.
        const int32_t listCount = std::min(record.cullingParameters.rendererListCount, record.casters.listCount);
        bounds = SEDGE_NEW(CasterBoundsData, kMemTempJobAlloc)();
        bounds->listCount = listCount;
        bounds->perList = static_cast<MinMaxAABB*>(SEDGE_MALLOC(kMemTempJobAlloc, sizeof(MinMaxAABB) * size_t(std::max(listCount, 1))));
        // The memory is raw, so each box is constructed. Lists without nodes get no job, and their
        // box must already be the empty one.
        for (int32_t i = 0; i < listCount; ++i)
            new (&bounds->perList[i]) MinMaxAABB();
        record.casterBounds = MinMaxAABB();
        bounds->result = &record.casterBounds;
    }
    return true;
}

// Schedules one group per non-empty renderer list and leaves their combined fence in the record.
void ScheduleCasterJobs(ShadowCasterCullingRecord& record, const CasterJobData& shape, const JobFence& dependsOn,
    CasterBoundsData* bounds)
{
    const SceneCullingParameters& params = record.cullingParameters;
    const int32_t listCount = std::min(params.rendererListCount, record.casters.listCount);
    JobFence stackFences[125];
    // Up to 124 lists use the stack; from 125 on the fences come from temporary memory and have to
    // be constructed by hand.
    JobFence* fences = listCount < 125 ? stackFences
                                       : static_cast<JobFence*>(SEDGE_MALLOC(kMemTempAlloc, sizeof(JobFence) * size_t(listCount)));
    if (fences != stackFences)
        for (int32_t i = 0; i < listCount; ++i)
            new (&fences[i]) JobFence();
    JobForEachFunc cull = shape.directional ? &CullDirectionalShadowCastersJob : &CullLocalShadowCastersJob;
    JobFunc combine = shape.directional ? &CombineDirectionalShadowCasterJobs : &CombineLocalShadowCasterJobs;
    int32_t scheduled = 0;
    for (int32_t i = 0; i < listCount; ++i)
    {
        const RendererListEntry& list = params.rendererLists[i];
        if (list.count == 0)
            continue;
        // Each group gets its own copy of the shape, since its combine step deletes it.
        CasterJobData* data = SEDGE_NEW(CasterJobData, kMemTempJobAlloc)(shape);
        data->params = &record.cullingParameters;
        data->listIndex = i;
        data->list = &list;
        // Both pointers lead into the record and not to the caller's data, so they stay good after
        // this function returns.
        data->output = &record.casters.lists[i];
        data->output->size = 0;
        data->boundsSlot = bounds != nullptr ? &bounds->perList[i] : nullptr;
        data->rangeCount = ComputeJobRanges(data->ranges, list.count, kMinNodesPerJob);
        // After this call data belongs to the jobs. The combine step may already have deleted it,
        // so it must not be touched again.
        ScheduleJobForEachDepends(fences[scheduled++], cull, data, uint32_t(data->rangeCount), dependsOn, combine);
    }
    if (bounds != nullptr)
    {
        // The record's fence is that of the bounds job, which waits for all groups. Waiting on it
        // therefore covers the indices as well as the box.
        JobFence all;
        BatchedJobs::CombineDependencies(all, nullptr, fences, scheduled, kMemTempJobAlloc);
        ScheduleJobDepends(record.casterCullingFence, &CombineShadowCasterBoundsJob, bounds, all);
    }
    else
        BatchedJobs::CombineDependencies(record.casterCullingFence, nullptr, fences, scheduled, kMemTempJobAlloc);
    if (fences != stackFences)
        SEDGE_FREE(kMemTempAlloc, fences);
}

// Call this after PrepareLightShadowCasterCulling, because the record's culling mask is read here.
CasterJobData MakeShape(const ShadowCasterCullingRecord& record, const ActiveLight& light, const CullResults& results)
{
    const ShadowCullData& scd = *results.shadowCullingCamera;
    CasterJobData shape;
    shape.shadowCullData = &scd;
    shape.light = light.light;
    shape.boundingSphere = Vector4f(light.boundingSphere.GetCenter().x, light.boundingSphere.GetCenter().y,
        light.boundingSphere.GetCenter().z, light.boundingSphere.GetRadius());
    // A layer must be enabled for both the light and the view: 0110 and 0011 leave 0010.
    shape.cullingMask = light.light->m_CullingMask & record.cullingParameters.cullingMask;
    shape.excludeLightmapped = ShouldExcludeLightmappedCasters(*light.light, results.parameters.lightmapFlag != 0);
    return shape;
}
}

ShadowCasterCullingRecord::~ShadowCasterCullingRecord()
{
    // The jobs still read the record's parameters and write its lists and bounds, so they must
    // finish before any of it is freed.
    CompleteJobFence(casterCullingFence);
    FreeCullingOutput(casters);
}

// Takes the nearer distance per layer, where 0 means no limit and a null array counts as all
// zeros. Camera 50 and light 30 give 30, 0 and 30 give 30, and 0 and 0 stay 0.
void CombineLayerCullDistances(const float* camera, const float* light, float* out)
{
    for (int i = 0; i < kShadowLayerCount; ++i)
    {
        const float c = camera != nullptr ? camera[i] : 0.0f;
        const float l = light != nullptr ? light[i] : 0.0f;
        if (c == 0.0f)
            out[i] = l;
        else if (l == 0.0f)
            out[i] = c;
        else
            out[i] = std::min(c, l);
    }
}

// Refills a record for one light. No job may still be using the record, since its lists are freed
// and allocated again at once.
void PrepareLightShadowCasterCulling(const ActiveLight& light, ShadowCullData& scd,
    const SceneCullingParameters& passParameters, ShadowCasterCullingRecord& record)
{
    FreeCullingOutput(record.casters);
    AllocateIndexListsForRendererLists(passParameters.rendererLists, passParameters.rendererListCount, record.casters);
    // Starts from a copy of the pass; the matrix, position, LOD values and planes are then
    // replaced by those of the shadow view.
    record.cullingParameters = passParameters;
    const SharedLightData& d = *light.light;
    // A direction for directional lights, a position for the others; the plane calculation
    // receives the light type to tell them apart.
    const Vector3f lightVector = d.m_Type == kLightDirectional ? d.m_LocalToWorld.GetAxisZ() : d.m_LocalToWorld.GetPosition();
    ShadowCasterPlanes planes;
    // The share of the range that shadows reach: a shadow distance of 50 in a range of 200 gives
    // 0.25. A range of 0 falls back to 1 instead of dividing.
    const float farScale = scd.shadowRangeFar != 0.0f ? scd.shadowDistance / scd.shadowRangeFar : 1.0f;
    CalculateShadowCasterCullingPlanes(scd.isOrthographic, scd.shadowPlanes, scd.shadowRangeClipToWorld,
        scd.cameraPosition, d.m_Type, lightVector, planes, nullptr, 1.0f, farScale);
    // The pass's shared record is written on the main thread only: local lights,
    // prepared on a job thread, keep their planes in their own record.
    if (d.m_Type == kLightDirectional)
    {
        scd.casterPlaneCounts[0] = planes.count;
        for (int32_t i = 0; i < planes.count; ++i)
            scd.casterPlanes[0][i] = planes.planes[i];
    }
    record.casterPlaneCount = planes.count;
    for (int32_t i = 0; i < planes.count; ++i)
        record.casterPlanes[i] = planes.planes[i];
    record.cullingParameters.cullingMatrix = scd.worldToClip;
    record.cullingParameters.position = scd.cameraPosition;
    // Level of detail follows the camera and not the light, so casters are selected with the
    // viewer's position, field of view and pixel height.
    LODParameters lod;
    lod.isOrthographic = scd.isOrthographic ? 1 : 0;
    lod.cameraPosition = scd.cameraPosition;
    lod.fieldOfView = scd.fieldOfView;
    lod.orthoSize = scd.orthographicSize;
    lod.cameraPixelHeight = int32_t(scd.pixelHeight);
    record.cullingParameters.SetCullingPlanes(lod, scd.cullingMask, passParameters.sceneCullingMask, planes.planes,
        planes.count);
}

void CullDirectionalShadowCasters(int32_t recordCount, CullResults& results)
{
    const SceneCullingParameters& pass = results.parameters;
    if (recordCount <= 0 || pass.renderingPath == 0 || results.shadowCullingCamera == nullptr || !AnyNodes(pass))
        return;
    ShadowCullData& scd = *results.shadowCullingCamera;
    for (int32_t i = 0; i < recordCount; ++i)
    {
        ShadowCasterCullingRecord& record = results.shadowCullingRecords[i];
        const ActiveLight& light = results.activeLights.lights[size_t(record.activeLightIndex)];
        PrepareLightShadowCasterCulling(light, scd, pass, record);
        CasterJobData shape = MakeShape(record, light, results);
        shape.directional = true;
        // Combined once here and then copied with the shape, so the jobs need no access to the
        // light's own distances.
        CombineLayerCullDistances(scd.layerCullDistances, light.light->GetLayerShadowCullDistances(),
            shape.layerCullDistances);
        if (pass.visibilityCallback != nullptr)
        {
            shape.callback = pass.visibilityCallback;
            shape.callbackUserData = pass.visibilityCallbackUserData;
        }
        bool boundsWanted = false;
        CasterBoundsData* bounds = nullptr;
        if (!PrepareCasterBounds(record, pass, results.sceneCullingFence, boundsWanted, bounds))
            continue;
        // The empty fence means that these groups do not wait for the scene culling, unlike those
        // of local lights.
        ScheduleCasterJobs(record, shape, JobFence(), bounds);
    }
}

// The interval counts shadow records, not lights; each record names its light through
// activeLightIndex.
void CullLocalShadowCasters(int32_t first, int32_t end, CullResults& results)
{
    const SceneCullingParameters& pass = results.parameters;
    if (results.shadowCullingCamera == nullptr)
        return;
    ShadowCullData& scd = *results.shadowCullingCamera;
    for (int32_t i = first; i < end; ++i)
    {
        ShadowCasterCullingRecord& record = results.shadowCullingRecords[i];
        const ActiveLight& light = results.activeLights.lights[size_t(record.activeLightIndex)];
        PrepareLightShadowCasterCulling(light, scd, pass, record);
        bool boundsWanted = false;
        CasterBoundsData* bounds = nullptr;
        if (!PrepareCasterBounds(record, pass, results.sceneCullingFence, boundsWanted, bounds))
            continue;
        CasterJobData shape = MakeShape(record, light, results);
        const SharedLightData& d = *light.light;
        if (d.m_Shadows.m_UseCullingMatrixOverride || d.m_Type == kLightSpot)
        {
            Matrix4x4f m;
            // An override replaces the computed cone for any local light, spot lights included.
            if (d.m_Shadows.m_UseCullingMatrixOverride)
                m = d.m_Shadows.m_CullingMatrixOverride;
            else
            {
                // The product applies from right to left: world to light space, then z negated,
                // then the projection. The flip has to sit between the other two.
                Matrix4x4f flip;
                flip.SetScale(Vector3f(1, 1, -1));
                m.SetPerspectiveCotan(d.m_SpotCotangent, 0.0001f, d.m_Range);
                m *= flip;
            }
            m *= d.m_WorldToLocal;
            ExtractProjectionPlanesSafe(m, shape.frustum);
            shape.useFrustum = true;
            // The light keeps its own frustum as its split-0 planes.
            record.casterPlaneCount = 6;
            // Replaces the planes that PrepareLightShadowCasterCulling stored in the record
            // earlier.
            for (int p = 0; p < 6; ++p)
                record.casterPlanes[p] = shape.frustum[p];
        }
        ScheduleCasterJobs(record, shape, results.sceneCullingFence, bounds);
    }
}

// Does not check the capacity, so the caller has to. The new record's index is the count before
// the call.
void AddShadowedLightRecord(CullResults& results, int32_t activeLightIndex)
{
    ShadowCasterCullingRecord& record = results.shadowCullingRecords[results.shadowCullingRecordCount++];
    record.activeLightIndex = activeLightIndex;
    record.casterBounds = MinMaxAABB();
}

int32_t AssignShadowedLightRecords(CullResults& results, int32_t first, int32_t end)
{
    const int32_t before = results.shadowCullingRecordCount;
    for (int32_t i = first; i < end; ++i)
    {
        ActiveLight& light = results.activeLights.lights[size_t(i)];
        // Cleared before any test, so a light that gets no record this time does not keep an old
        // index. For the same reason a full table continues the loop instead of leaving it.
        light.shadowRecordIndex = -1;
        if (!light.castsShadows || !light.onScreen || light.light == nullptr || light.light->m_Shadows.m_Type == kShadowNone)
            continue;
        // Records are made for the lights the pass was sized for; any more stay unshadowed.
        if (results.shadowCullingRecordCount >= results.shadowCullingRecordCapacity)
            continue;
        // Read before AddShadowedLightRecord raises the count, so light and record refer to each
        // other.
        light.shadowRecordIndex = results.shadowCullingRecordCount;
        AddShadowedLightRecord(results, i);
    }
    return results.shadowCullingRecordCount - before;
}

// Reads the combined lists, so the fence of the record that owns casters must have completed
// before the call.
void InvokeShadowCasterCullingCallbacks(const CullingOutput& casters, const ShadowCullData& shadowCullData,
    const SharedLightData& light)
{
    bool hasCallbacks[16];
    bool any = false;
    // Stores the answer per type and folds it into any in one step. With no listeners the function
    // leaves before it gathers a single renderer.
    for (int t = 0; t < 16; ++t)
        any |= hasCallbacks[t] = GetGlobalCallbacks().visibleRenderersByType[t].GetNumRegistered() != 0;
    if (!any)
        return;
    dynamic_array<BaseRenderer*> byType[16];
    for (dynamic_array<BaseRenderer*>& list : byType)
        list.set_memory_label(kMemTempAlloc);
    const SceneCullingParameters* pass = shadowCullData.sceneCullingParameters;
    for (int32_t l = 0; l < casters.listCount; ++l)
    {
        // List 5 is the occlusion interface's own, whose nodes are not renderers.
        if (l == 5 || pass == nullptr || l >= pass->rendererListCount)
            continue;
        // The kept values index the node array of the pass's list with the same number, so l must
        // mean the same list in both.
        const SceneNode* nodes = pass->rendererLists[l].nodes;
        const IndexList& kept = casters.lists[l];
        for (int32_t i = 0; i < kept.size; ++i)
        {
            BaseRenderer* renderer = nodes[kept.indices[i]].renderer;
            if (renderer == nullptr)
                continue;
            // The low six bits hold the type. Only values below 16 have a callback slot; renderers
            // of higher types are passed over.
            const int type = int(renderer->GetRendererType() & 0x3F);
            if (type < 16 && hasCallbacks[type])
                byType[type].push_back(renderer);
        }
    }
    CameraCullingInfo info;
    CameraCullingInfo::FromShadowView(info, shadowCullData, light.m_WorldToLocal);
    InvokeVisibleRendererCallbacks(byType, info);
}

// --- Split assignment ---------------------------------------------------------

float CalculateCasterExtrusion(const Vector3f& lightForward, const AABB& bounds, const Plane* planes, int32_t planeCount,
    float radius)
{
    const Vector3f& origin = bounds.GetCenter();
    float best = -1.0f;
    int32_t hit = -1;
    for (int32_t i = 0; i < planeCount; ++i)
    {
        const float denominator = Dot(lightForward, planes[i].normal);
        // Plane normals face inwards, so only planes the light runs against can be an exit. Nearly
        // parallel ones are dropped because the division would explode.
        if (!(denominator < 0.0f) || std::fabs(denominator) < 1e-6f)
            continue;
        const float t = (-Dot(planes[i].normal, origin) - planes[i].distance) / denominator;
        // Keeps the nearest crossing ahead of the centre.
        if (t > 0.0f && (hit < 0 || t < best))
        {
            best = t;
            hit = i;
        }
    }
    // No plane is crossed, so the shadow volume is treated as the caster alone.
    if (hit < 0)
        return 0.0f;
    // s is the sine of the angle between light and plane, and s / sqrt(1 - s * s) its tangent. A
    // centre 6 from the plane with a denominator of -0.6 gives best 10 and s about 0.6. The
    // tangent is then 0.75, and a radius of 3 adds about 4, for roughly 14 in all. The small
    // constants prevent division by zero.
    const float s = std::fabs(Dot(planes[hit].normal, origin) + planes[hit].distance) / (best + 0.0001f);
    return best + radius / (s / std::sqrt(std::max(1.0f - s * s, 0.0f)) + 0.0001f);
}

uint8_t CalculateCasterSplitMask(uint8_t allSplitBits, const AABB& bounds, const ShadowSplitTest* tests,
    int32_t testCount, const Vector3f& right, const Vector3f& up, const Vector3f& forward, const Plane* planes,
    bool useSplitSpheres)
{
    uint8_t mask = allSplitBits;
    const Vector3f& centre = bounds.GetCenter();
    if (useSplitSpheres)
    {
        mask = 0;
        // The caster is treated as a sphere around its box, with the half diagonal as radius.
        const float u = Magnitude(bounds.GetExtent());
        const float extrusion = CalculateCasterExtrusion(forward, bounds, planes, kShadowPlaneCount, u);
        const Vector3f ends[2] = {centre, centre + forward * extrusion};
        const float cx = Dot(centre, right), cy = Dot(centre, up), cz = Dot(centre, forward);
        for (int32_t i = 0; i < testCount; ++i)
        {
            const ShadowSplitTest& t = tests[i];
            const float x = cx - t.lightSpaceCenter.x, y = cy - t.lightSpaceCenter.y;
            // Growing the split's sphere by the caster's radius reduces the caster to a point that
            // moves along the light.
            const float r = u + t.sphereRadius;
            const float r2 = r * r;
            const float side = x * x + y * y;
            // Hit when the caster's path passes through the grown sphere and the caster is not
            // already past its far side. With radii 10 and 2 and no sideways offset, it may lie up
            // to 12 beyond the sphere's centre; 13 sideways misses at any depth.
            if (side <= r2 && cz <= t.lightSpaceCenter.z + std::sqrt(r2 - side))
                mask |= t.bit;
            // A shadow volume wholly inside this split needs no later split.
            bool inside = true;
            for (const Vector3f& e : ends)
                inside &= t.sphereRadius * t.sphereRadius > u * u + SqrMagnitude(e - t.sphereCenter);
            // Stopping here relies on the tests being ordered from the nearest split to the
            // farthest.
            if (inside)
                break;
        }
    }
    // The planes only separate splits from each other, so with one test there is nothing to
    // remove.
    if (testCount >= 2)
    {
        for (int32_t i = 0; i < testCount; ++i)
        {
            const ShadowSplitTest& t = tests[i];
            if ((mask & t.bit) == 0 || t.planeCount == 0)
                continue;
            for (int32_t p = 0; p < t.planeCount; ++p)
                if (!IsBoxInFrontOfPlane(t.planes[p], bounds))
                {
                    // One rejecting plane is enough: mask 0111 without bit 0010 becomes 0101.
                    mask &= uint8_t(~t.bit);
                    break;
                }
        }
    }
    return mask;
}

void CalculateCascadeCasterMasks(uint8_t* masks, const AABB* casterBounds, int32_t casterCount,
    const ShadowCascadeSplit* splits, int32_t splitCount, const Matrix4x4f& lightLocalToWorld,
    ShadowCullData& scd, int32_t useSplitSpheres)
{
    // With one split and no spheres there is nothing to decide, and masks is left unwritten; the
    // caller has to fill it beforehand.
    if (splitCount == 1 && useSplitSpheres == 0)
        return;
    const Vector3f right = lightLocalToWorld.GetAxisX();
    const Vector3f up = lightLocalToWorld.GetAxisY();
    const Vector3f forward = lightLocalToWorld.GetAxisZ();
    ShadowSplitTest tests[4];
    int32_t testCount = 0;
    for (int32_t j = 0; j < splitCount && j < 4; ++j)
    {
        const ShadowCascadeSplit& split = splits[j];
        if (!split.used)
            continue;
        ShadowSplitTest& t = tests[testCount++];
        // The bit follows the split's own number and not its place in tests, so skipping an unused
        // split does not shift the later ones.
        t.bit = uint8_t(1u << j);
        t.sphereCenter = split.sphereCenter;
        t.sphereRadius = split.sphereRadius;
        if (useSplitSpheres == 1)
            t.lightSpaceCenter = Vector3f(Dot(split.sphereCenter, right), Dot(split.sphereCenter, up),
                Dot(split.sphereCenter, forward));
        // A single split needs only its sphere; the planes below would have no neighbour to divide
        // it from.
        if (splitCount == 1)
            continue;
        Plane planes[kShadowPlaneCount];
        for (int i = 0; i < kShadowPlaneCount; ++i)
            planes[i] = scd.shadowPlanes[i];
        planes[kShadowPlaneNear].distance += split.nearDistance - scd.cameraNear;
        // The far plane shifts from the shadow distance to the split's end: an end of 20 with a
        // distance of 100 changes it by -80.
        planes[kShadowPlaneFar].distance += split.farDistance - scd.shadowDistance;
        // The sides, the first split's near plane and the last one's far plane border the whole
        // shadow range. The light's own culling already used those, so only borders between splits
        // remain.
        const bool skip[kShadowPlaneCount] = {true, true, true, true, j == 0, j == splitCount - 1};
        ShadowCasterPlanes casterPlanes;
        const float nearScale = scd.projectionNear != 0.0f ? split.nearDistance / scd.projectionNear : 1.0f;
        const float farScale = scd.shadowRangeFar != 0.0f ? split.farDistance / scd.shadowRangeFar : 1.0f;
        CalculateShadowCasterCullingPlanes(scd.isOrthographic, planes, scd.shadowRangeClipToWorld, scd.cameraPosition,
            kLightDirectional, forward, casterPlanes, skip, nearScale, farScale);
        // Keeps each split's planes in the shared view data under the split's number, replacing
        // what the light's preparation left in slot 0.
        scd.casterPlaneCounts[j] = casterPlanes.count;
        for (int32_t p = 0; p < casterPlanes.count; ++p)
        {
            scd.casterPlanes[j][p] = casterPlanes.planes[p];
            t.planes[p] = casterPlanes.planes[p];
        }
        t.planeCount = casterPlanes.count;
    }
    // One bit per split: four splits give 15.
    const uint8_t allSplitBits = uint8_t((1u << splitCount) - 1u);
    for (int32_t c = 0; c < casterCount; ++c)
        masks[c] = CalculateCasterSplitMask(allSplitBits, casterBounds[c], tests, testCount, right, up, forward,
            scd.shadowPlanes, useSplitSpheres == 1);
}

// A caster gets the bit of each face whose four side planes it reaches, so a box across an edge
// has two bits or more. A box centred on the light reaches all six faces and gets 63.
void CalculateCubeFaceCasterMasks(uint8_t* masks, const AABB* casterBounds, int32_t casterCount,
    const Matrix4x4f faceViews[6], const Matrix4x4f faceProjections[6], ShadowCullData* scd)
{
    Plane facePlanes[6][6];
    for (int i = 0; i < 6; ++i)
    {
        const Matrix4x4f worldToClip = faceProjections[i] * faceViews[i];
        ExtractProjectionPlanes(worldToClip, facePlanes[i]);
        // The view data is optional; without it only the masks are produced.
        if (scd != nullptr)
        {
            scd->casterPlaneCounts[i] = 6;
            for (int p = 0; p < 6; ++p)
                scd->casterPlanes[i][p] = facePlanes[i][p];
        }
    }
    for (int32_t c = 0; c < casterCount; ++c)
    {
        uint8_t mask = 0;
        for (int i = 0; i < 6; ++i)
        {
            bool inside = true;
            for (int p = 0; p < 4 && inside; ++p)  // near and far do not matter for the faces
                inside = IsBoxInFrontOfPlane(facePlanes[i][p], casterBounds[c]);
            if (inside)
                mask |= uint8_t(1u << i);
        }
        masks[c] = mask;
    }
}

// Turns masks into one index list per split, where masks and casterIndices run in parallel. Masks
// 1, 3, 2 with indices 10, 11, 12 and two splits give 10, 11 and 11, 12. A split without casters
// still gets an empty list, so position s in out is always split s.
void SplitCasterIndicesByMask(dynamic_array<dynamic_array<int32_t>>& out, const uint8_t* masks,
    const int32_t* casterIndices, int32_t casterCount, int32_t splitCount)
{
    out.clear();
    out.reserve(size_t(std::max(splitCount, 0)));
    for (int32_t s = 0; s < splitCount; ++s)
    {
        out.push_back(dynamic_array<int32_t>(kMemTempJobAlloc));
        int32_t count = 0;
        // Counting first lets the list reserve its exact size, so the second loop adds entries
        // without growing it.
        for (int32_t c = 0; c < casterCount; ++c)
            count += (masks[c] >> s) & 1;
        dynamic_array<int32_t>& list = out.back();
        list.reserve(size_t(count));
        for (int32_t c = 0; c < casterCount; ++c)
            if ((masks[c] >> s) & 1)
                list.push_back(casterIndices[c]);
    }
}
