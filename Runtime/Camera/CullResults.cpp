/*
 * Prepares the inputs of a culling pass, owns its outputs and turns them into a render node queue.
 * The renderer lists and LOD data gathered in the parameters point into arrays of the scene, the
 * batch groups and this object, so those arrays must stay in place while jobs read them. Each
 * renderer list has a matching index list that receives what is visible. The shared scene is then
 * built from these on first request, and per-object light and probe culling works on its nodes.
 * Jobs may still be using this memory, so their fences are completed before teardown frees it.
 */
#include "Runtime/Camera/CullResults.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Jobs/BatchedJobs.h"
#include "Runtime/Transform/Transform.h"

// Overwrites the pointer without freeing it, so a list that already holds memory must go through
// Free first.
int32_t* IndexList::Allocate(IndexList& list, int32_t capacity)
{
    if (capacity < 0)
        capacity = 0;
    // At least one element is requested, so an empty list still has real storage while
    // reservedSize stays 0.
    list.indices = static_cast<int32_t*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(int32_t) * size_t(capacity > 0 ? capacity : 1), 16));
    list.size = 0;
    list.reservedSize = capacity;
    return list.indices;
}

// Resetting the fields makes a second Free harmless and lets Allocate reuse the list.
void IndexList::Free(IndexList& list)
{
    if (list.indices != nullptr)
        SEDGE_FREE(kMemTempJobAlloc, list.indices);
    list.indices = nullptr;
    list.size = 0;
    list.reservedSize = 0;
}

// Replaces out.lists without freeing the old array; a count of zero or less leaves it null.
void AllocateIndexListsForRendererLists(const RendererListEntry* rendererLists, int32_t listCount, CullingOutput& out)
{
    out.listCount = listCount;
    out.lists = nullptr;
    if (listCount <= 0)
        return;
    const size_t size = sizeof(IndexList) * size_t(listCount);
    out.lists = static_cast<IndexList*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, size, 8));
    std::memset(static_cast<void*>(out.lists), 0, size);
    // The capacity is the full renderer count, because in the worst case everything in the list is
    // visible.
    for (int32_t i = 0; i < listCount; ++i)
        IndexList::Allocate(out.lists[i], int32_t(rendererLists[i].count));
}

void FreeCullingOutput(CullingOutput& output)
{
    // The pass's reference; node queues still drawing keep their own.
    ReleaseBatchCullingResults(output.batchCullingResults);
    if (output.lists != nullptr)
    {
        for (int32_t i = 0; i < output.listCount; ++i)
            IndexList::Free(output.lists[i]);
        SEDGE_FREE(kMemTempJobAlloc, output.lists);
    }
    output.lists = nullptr;
    output.listCount = 0;
    // The visibility pointer is only dropped here, not freed. Clearing all the fields leaves an
    // output that can be filled again.
    output.occlusionVisibility = nullptr;
    output.batchCullingResults = nullptr;
}

// Copies the planes, so the caller's array may go away afterwards. The count is clamped to
// 0..kMaxCullingPlanes and planes beyond that are ignored, which can only make culling keep more.
void SceneCullingParameters::SetCullingPlanes(const LODParameters& lod, int32_t mask, uint64_t sceneMask,
    const Plane* planes, int32_t planeCount)
{
    lodParameters = lod;
    if (planeCount < 0)
        planeCount = 0;
    if (planeCount > kMaxCullingPlanes)
        planeCount = kMaxCullingPlanes;
    for (int32_t i = 0; i < planeCount; ++i)
        cullingPlanes[i] = planes[i];
    cullingPlaneCount = planeCount;
    cullingMask = mask;
    sceneCullingMask = sceneMask;
    // Any layer cull mode chosen before this call is lost, so set it afterwards.
    layerCullMode = kLayerCullNone;
}

SharedRendererScene::SharedRendererScene(MemLabelId memLabel)
    : label(memLabel), renderNodeQueue(memLabel), secondRenderNodeQueue(memLabel), reflectionProbes(memLabel)
{
}

SharedRendererScene::~SharedRendererScene()
{
    renderNodeQueue.Clear(false);
    secondRenderNodeQueue.Clear(false);
}

void SharedRendererScene::Release()
{
    // fetch_sub returns the old value, so 1 identifies the last holder. The acquire-release order
    // makes the other holders' earlier writes visible before the object is destroyed.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        SharedRendererScene* self = this;
        // The label is a member, so it is copied out before the object holding it is destroyed.
        const MemLabelId memLabel = label;
        SEDGE_DELETE(self, memLabel);
    }
}

void InvokeVisibleRendererCallbacks(dynamic_array<BaseRenderer*> (&visibleRenderersByType)[16], const CameraCullingInfo& info)
{
    for (int type = 0; type < 16; ++type)
    {
        dynamic_array<BaseRenderer*>& list = visibleRenderersByType[type];
        // Types with no visible renderers trigger no callback. The cast is there because Invoke
        // takes a non-const pointer; the same info object is passed for every type.
        if (!list.empty())
            GetGlobalCallbacks().visibleRenderersByType[type].Invoke(list.data(), int32_t(list.size()),
                const_cast<CameraCullingInfo*>(&info));
    }
}

CullResults::CullResults()
    : willRenderObjectRenderers(kMemTempJobAlloc)
    , lodDataArrays(kMemTempJobAlloc)
    , lodMasks(kMemTempJobAlloc)
    , lodFades(kMemTempJobAlloc)
    , occlusionNodes{dynamic_array<SceneNode>(kMemTempJobAlloc), dynamic_array<SceneNode>(kMemTempJobAlloc)}
    , occlusionBounds{dynamic_array<AABB>(kMemTempJobAlloc), dynamic_array<AABB>(kMemTempJobAlloc)}
    , customNodeProviders(kMemTempJobAlloc)
    , shadowLightOrder(kMemDynamicArray)
    , reflectionProbeOrder(kMemDynamicArray)
{
    // The array's elements are default-constructed, so their memory label has to be set here
    // rather than in the initialiser list.
    for (dynamic_array<BaseRenderer*>& list : visibleRenderersByType)
        list.set_memory_label(kMemTempJobAlloc);
    // This points into the object itself, so a bytewise copy or move of CullResults would keep
    // writing to the old one's output.
    parameters.output = &sceneCulling;
}

CullResults::~CullResults()
{
    // This has to come first: jobs may still be reading the renderer lists and writing the index
    // lists released below.
    CompleteAllJobs();
    FreeShadowCullingRecords();
    ReleaseSharedRendererScene();
    if (parameters.rendererLists != nullptr)
        SEDGE_FREE(kMemTempJobAlloc, parameters.rendererLists);
    parameters.rendererLists = nullptr;
    FreeCullingOutput(sceneCulling);
    ReleaseCustomRenderNodeProviders(customNodeProviders);
    if (shadowCullingCamera != nullptr)
        SEDGE_DELETE(shadowCullingCamera, kMemTempJobAlloc);
    shadowCullingCamera = nullptr;
}

// Chains the providers: each starts at the index the previous one returned, and the result is the
// index after the last node. Starting at 100, providers that return 103 and then 105 give 105.
// With no providers firstIndex comes back unchanged. The queue must already have room for the
// nodes.
uint32_t AddCustomRenderNodes(dynamic_array<CustomRenderNodeProvider*>& providers, RenderNodeQueue& queue,
    uint32_t firstIndex, void* data, const void* lightProbeContext, void* nodeData)
{
    uint32_t next = firstIndex;
    for (CustomRenderNodeProvider* provider : providers)
        if (provider != nullptr)
            next = provider->AddRenderNodes(queue, next, data, lightProbeContext, nodeData);
    return next;
}

void ReleaseCustomRenderNodeProviders(dynamic_array<CustomRenderNodeProvider*>& providers)
{
    for (CustomRenderNodeProvider* provider : providers)
        if (provider != nullptr)
            provider->Release();
    // The storage goes along with the entries, so a repeated call finds nothing to release twice.
    providers.clear_dealloc();
}

void PrepareRenderNodeQueue(CullResults& results, uint32_t flags, RenderNodeQueue& queue)
{
    BatchedJobs batched(0, BatchedJobs::kBatchLimitOnRequest);
    // Without a job queue a null batch is passed, and Begin and End must both receive the same
    // choice.
    BatchedJobs* batch = GetJobQueue() != nullptr ? &batched : nullptr;
    // The 0 is the number of provider nodes to allow for; GetOrCreateSharedRendererScene passes
    // the real sum there.
    RenderNodeQueuePrepareContext* context = BeginRenderNodeQueuePrepare(queue, results.sceneCulling,
        results.parameters.rendererLists, results.parameters.lodData, results.parameters.lodDataCount, 0, flags, batch);
    EndRenderNodeQueuePrepare(context, nullptr, 0, batch);
}

void CullResults::CompleteAllJobs()
{
    CompleteJobFence(sceneCullingFence);
    CompleteJobFence(occlusionCullingFence);
    CompleteJobFence(shadowOcclusionBuffersFence);
    CompleteJobFence(lightCullingCombineFence);
    CompleteJobFence(lightCullingFence);
    CompleteJobFence(reflectionProbeCullingFence);
    CompleteJobFence(reflectionProbeCombineFence);
    CompleteJobFence(rendererTypeSplitFence);
    CompleteJobFence(perObjectLights.fence);
    CompleteJobFence(perObjectReflectionProbes.fence);
    // Batch renderer groups keep their jobs with their results, so none of the fences above covers
    // them.
    CompleteBatchCullingJobs(sceneCulling.batchCullingResults);
    // Local lights' caster jobs were scheduled by light culling's combine job, complete by now.
    for (int32_t i = 0; i < shadowCullingRecordCount; ++i)
        CompleteJobFence(shadowCullingRecords[i].casterCullingFence);
}

// Discards the old records and constructs the full capacity at once, since the allocation is raw
// memory. The count starts at 0 and tells how many are in use.
void CullResults::AllocateShadowCullingRecords(int32_t capacity)
{
    FreeShadowCullingRecords();
    if (capacity <= 0)
        return;
    shadowCullingRecords = static_cast<ShadowCasterCullingRecord*>(
        SEDGE_MALLOC(kMemTempJobAlloc, sizeof(ShadowCasterCullingRecord) * size_t(capacity)));
    for (int32_t i = 0; i < capacity; ++i)
        new (&shadowCullingRecords[i]) ShadowCasterCullingRecord();
    shadowCullingRecordCapacity = capacity;
    shadowCullingRecordCount = 0;
}

void CullResults::FreeShadowCullingRecords()
{
    if (shadowCullingRecords == nullptr)
        return;
    // Runs to the capacity, not the count, because unused records were constructed too.
    for (int32_t i = 0; i < shadowCullingRecordCapacity; ++i)
        shadowCullingRecords[i].~ShadowCasterCullingRecord();
    SEDGE_FREE(kMemTempJobAlloc, shadowCullingRecords);
    shadowCullingRecords = nullptr;
    shadowCullingRecordCount = 0;
    shadowCullingRecordCapacity = 0;
}

// Needs the shared scene, since its nodes are what lights and probes are matched to; without one
// nothing is scheduled and earlier results stay untouched.
void CullResults::SchedulePerObjectCulling(int32_t renderingPath)
{
    if (sharedScene == nullptr)
        return;
    // Light culling must be finished before activeLights is read below.
    CompleteJobFence(lightCullingCombineFence);
    CompleteJobFence(lightCullingFence);
    RenderNodeQueue& queue = sharedScene->renderNodeQueue;
    PerObjectCullingNodes nodes;
    nodes.nodes = queue.GetNodes();
    // Only the filled nodes count; projector nodes, which sit behind them in the queue, get no
    // per-object lights or probes.
    nodes.count = queue.filledCount;
    SchedulePerObjectLightCulling(renderingPath, nodes, activeLights, perObjectLights);
    // The visible probe array is a result of this job, so neither its size nor its contents may be
    // read earlier.
    CompleteJobFence(reflectionProbeCullingFence);
    reflectionProbeCullingInfos.resize_uninitialized(visibleReflectionProbes.size());
    for (size_t i = 0; i < visibleReflectionProbes.size(); ++i)
    {
        reflectionProbeCullingInfos[i].identifier = visibleReflectionProbes[i].probeIndex;
        reflectionProbeCullingInfos[i].bounds = visibleReflectionProbes[i].bounds;
    }
    // The infos are kept in a member rather than a local, so the pointer handed over stays valid
    // after this method returns.
    SchedulePerObjectReflectionProbeCulling(nodes, reflectionProbeCullingInfos.data(),
        uint32_t(reflectionProbeCullingInfos.size()), perObjectReflectionProbes);
}

void CameraCullingInfo::FromCamera(CameraCullingInfo& info, const Camera& camera, const Matrix4x4f& viewMatrix)
{
    info.cameraType = camera.GetCameraType();
    info.viewMatrix = viewMatrix;
    info.worldToCameraMatrix = camera.GetWorldToCameraMatrix();
    info.cullingMatrix = camera.GetCullingMatrix();
    // Without a game object or transform the rotation is not written, so info keeps whatever value
    // it came in with.
    if (Transform* transform = camera.GetGameObjectPtr() != nullptr ? camera.GetGameObjectPtr()->QueryTransform() : nullptr)
        info.rotation = transform->GetRotation();
    info.velocity = camera.GetVelocity();
    info.farPlaneWidth = camera.GetFarPlaneWidth();
    info.nearClip = camera.GetNear();
    info.farClip = camera.GetFar();
    info.isOrthographic = camera.GetOrthographic() ? 1 : 0;
    info.isShadowView = 0;
}

void CameraCullingInfo::FromShadowView(CameraCullingInfo& info, const ShadowCullData& shadowCamera,
    const Matrix4x4f& viewMatrix)
{
    info.cameraType = 1;
    info.viewMatrix = viewMatrix;
    // The matrix is derived by inverting cameraToWorld; the stored worldToCamera serves only when
    // that inversion fails.
    if (!shadowCamera.cameraToWorld.InvertAffine(info.worldToCameraMatrix))
        info.worldToCameraMatrix = shadowCamera.worldToCamera;
    info.cullingMatrix = shadowCamera.worldToClip;
    info.rotation = EulerToQuaternion(shadowCamera.cameraEulerAngles, RotationOrderZXY);
    info.velocity = shadowCamera.cameraVelocity;
    info.farPlaneWidth = shadowCamera.farPlaneWidth;
    info.nearClip = shadowCamera.cameraNear;
    info.farClip = shadowCamera.cameraFar;
    info.isOrthographic = shadowCamera.isOrthographic ? 1 : 0;
    // This flag lets a reader of the info tell a shadow pass from a camera's own view, where
    // FromCamera writes 0.
    info.isShadowView = 1;
}

void CullResults::PrepareOcclusionCulling(const void* occlusionData)
{
    // No occlusion-culling module: list 0 is sized from its renderer list.
    (void)occlusionData;
    // With this null, AllocateVisibleIndexLists does not skip list 0 and gives it a normal index
    // list.
    sceneCulling.occlusionVisibility = nullptr;
    sceneCulling.useOcclusionCulling = 0;
}

void CullResults::AllocateVisibleIndexLists(const RendererListEntry* lists, int32_t listCount)
{
    // The outer array is reused when the list count is unchanged. Otherwise the whole output is
    // freed, which also releases the batch results and clears occlusionVisibility.
    if (sceneCulling.lists == nullptr || sceneCulling.listCount != listCount)
    {
        FreeCullingOutput(sceneCulling);
        const size_t size = sizeof(IndexList) * size_t(listCount);
        sceneCulling.lists = static_cast<IndexList*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, size, 8));
        // Zeroed so that the Free call in the loop below sees null pointers in the new entries.
        std::memset(static_cast<void*>(sceneCulling.lists), 0, size);
        sceneCulling.listCount = listCount;
    }
    for (int32_t i = 0; i < listCount; ++i)
    {
        // When occlusion visibility exists, list 0 is left as it is instead of being sized from
        // its renderer list.
        if (i == 0 && sceneCulling.occlusionVisibility != nullptr)
            continue;
        // The index lists are rebuilt even when the outer array is reused, since the renderer
        // counts may have changed.
        IndexList::Free(sceneCulling.lists[i]);
        IndexList::Allocate(sceneCulling.lists[i], int32_t(lists[i].count));
    }
}

void CullResults::PrepareRendererLists(RendererScene& scene, const IntermediateRenderers* viewerIntermediate)
{
    // Batch renderer group i's batches are list 6 + i.
    const dynamic_array<BatchRendererGroup*>* groups = GetBatchRendererGroupCount() > 0 ? &GetBatchRendererGroups() : nullptr;
    const int32_t listCount = kBuiltinRendererListCount + (groups != nullptr ? int32_t(groups->size()) : 0);
    // Storage is replaced only when too small, so a pass with fewer groups reuses the larger
    // block. With 6 built-in lists and 2 groups, 8 entries are needed.
    if (parameters.rendererLists != nullptr && rendererListCapacity < listCount)
    {
        SEDGE_FREE(kMemTempJobAlloc, parameters.rendererLists);
        parameters.rendererLists = nullptr;
    }
    if (parameters.rendererLists == nullptr)
    {
        parameters.rendererLists = static_cast<RendererListEntry*>(
            SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(RendererListEntry) * size_t(listCount), 8));
        rendererListCapacity = listCount;
    }
    RendererListEntry* lists = parameters.rendererLists;
    // Reused memory still holds the last pass's entries; resetting them keeps stale pointers out
    // of lists that are not filled below, such as the camera's intermediates when there is no
    // viewer.
    for (int32_t i = 0; i < listCount; ++i)
        lists[i] = RendererListEntry();
    lists[kStaticRenderers] = RendererListEntry{scene.GetBounds(), scene.GetNodes(), scene.GetStaticCount()};
    lists[kDynamicRenderers] = RendererListEntry{scene.GetDynamicBounds(), scene.GetDynamicNodes(), scene.GetDynamicCount()};
    const IntermediateRenderers& sceneIntermediate = scene.GetIntermediateRenderers();
    lists[kSceneIntermediateRenderers] =
        RendererListEntry{sceneIntermediate.GetBounds(), sceneIntermediate.GetNodes(), uint32_t(sceneIntermediate.size())};
    if (viewerIntermediate != nullptr)
        lists[kCameraIntermediateRenderers] = RendererListEntry{viewerIntermediate->GetBounds(),
            viewerIntermediate->GetNodes(), uint32_t(viewerIntermediate->size())};
    for (int k = 0; k < 2; ++k)
        lists[kOcclusionRendererList0 + k] = RendererListEntry{occlusionBounds[k].data(), occlusionNodes[k].data(),
            uint32_t(occlusionNodes[k].size())};
    // A null group leaves its slot at the default instead of closing the gap, so list numbers keep
    // matching group indices. Where the bounds and node arrays differ in length, the shorter one
    // limits the count.
    for (int32_t g = kBuiltinRendererListCount; g < listCount; ++g)
        if (const BatchRendererGroup* group = (*groups)[size_t(g - kBuiltinRendererListCount)])
            lists[g] = RendererListEntry{group->batchBounds.data(), group->batchNodes.data(),
                uint32_t(std::min(group->batchBounds.size(), group->batchNodes.size()))};
    parameters.rendererListCount = listCount;
    // Must precede the index list allocation, which looks at occlusionVisibility to decide about
    // list 0.
    PrepareOcclusionCulling(parameters.occlusionData);
    AllocateVisibleIndexLists(lists, listCount);
    // The previous pass's batch results are let go before the pointer is overwritten. The new
    // culling reads planes, LOD parameters and scene mask, so those must be set before this method
    // is called.
    ReleaseBatchCullingResults(sceneCulling.batchCullingResults);
    sceneCulling.batchCullingResults = CullBatchRendererGroups(parameters.cullingPlaneCount, parameters.cullingPlanes,
        parameters.lodParameters, parameters.sceneCullingMask);
    parameters.lodData = lodDataArrays.data();
    parameters.lodDataCount = uint32_t(lodDataArrays.size());
}

void CullResults::PrepareLODData(int32_t cameraInstanceID)
{
    lodDataArrays.resize_initialized(GetLODGroupManagerCount(), LODDataArray());
    // The resize alone would leave surviving entries with old pointers, so each one is reset; only
    // entry 0 is filled below.
    for (LODDataArray& record : lodDataArrays)
        record = LODDataArray();
    if (LODGroupManager* manager = GetLODGroupManager(); manager != nullptr && !lodDataArrays.empty())
    {
        const TimeManager* time = GetTimeManagerPtr();
        // Without a time manager the step is 0 seconds.
        const LODDataArray selection =
            manager->CalculateLODMasks(cameraInstanceID, parameters.lodParameters, time != nullptr ? time->GetDeltaTime() : 0.0f);
        // The masks and fades are copied into this object's arrays before the manager expires its
        // camera caches, so the published pointers do not depend on the manager's storage.
        lodMasks.assign(selection.masks, selection.masks + selection.count);
        lodFades.assign(selection.fades, selection.fades + selection.count);
        lodDataArrays[0] = LODDataArray{lodMasks.data(), lodFades.data(), selection.count};
        manager->ExpireCameraCaches();
    }
    // Published only after the resize, which may have moved the array.
    parameters.lodData = lodDataArrays.data();
    parameters.lodDataCount = uint32_t(lodDataArrays.size());
}

SharedRendererScene* CullResults::GetOrCreateSharedRendererScene()
{
    // Later calls return the same scene without adding a reference, so the pointer is borrowed;
    // ReleaseSharedRendererScene drops the one held here.
    if (sharedScene != nullptr)
        return sharedScene;
    sharedScene = SEDGE_NEW(SharedRendererScene, kMemTempJobAlloc)(kMemTempJobAlloc);
    uint32_t providerNodes = 0;
    for (CustomRenderNodeProvider* provider : customNodeProviders)
        if (provider != nullptr)
            providerNodes += provider->nodeCount;
    // The visible probes are copied next, so the job producing them has to be done.
    CompleteJobFence(reflectionProbeCullingFence);
    sharedScene->reflectionProbes.assign(visibleReflectionProbes.begin(), visibleReflectionProbes.end());
    RenderNodeQueue& queue = sharedScene->renderNodeQueue;
    // The camera's loops draw the projectors' nodes over the ones they cover.
    RenderNodeQueuePrepareContext* context = BeginRenderNodeQueuePrepare(queue, sceneCulling, parameters.rendererLists,
        parameters.lodData, parameters.lodDataCount, providerNodes, kRenderNodeContextProjectors, nullptr);
    EndRenderNodeQueuePrepare(context, nullptr, 0, nullptr);
    if (providerNodes != 0)
    {
        // The providers' nodes join the filled ones; the projector nodes move up behind them.
        dynamic_array<RenderNode> projectorNodes(kMemTempAlloc);
        // The projector nodes are copied out first, because the provider nodes are about to be
        // written over their slots.
        for (uint32_t i = 0; i < queue.extraCount; ++i)
            projectorNodes.push_back(queue.GetNode(queue.filledCount + i));
        queue.ResizeNodes(queue.filledCount + providerNodes);
        queue.filledCount = AddCustomRenderNodes(customNodeProviders, queue, queue.filledCount, nullptr, nullptr, nullptr);
        // Uses the index the providers actually reached, not the announced sum. With 100 filled, 3
        // projector and 10 announced provider nodes, projectors move from 100 to 110; if the
        // providers stop at 108, they start at 108 and no gap remains.
        queue.ResizeNodes(queue.filledCount + queue.extraCount);
        for (uint32_t i = 0; i < queue.extraCount && i < projectorNodes.size(); ++i)
            queue.GetNode(queue.filledCount + i) = projectorNodes[i];
    }
    return sharedScene;
}

// Gives up only this object's reference, so the scene survives while others hold one. The null
// pointer makes the next request build a new scene.
void CullResults::ReleaseSharedRendererScene()
{
    if (sharedScene != nullptr)
        sharedScene->Release();
    sharedScene = nullptr;
}
