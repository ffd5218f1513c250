#pragma once
// What one culling pass of one viewer fills and its rendering reads. Almost
// everything is per-frame job memory (TempJobAlloc): a CullResults never
// outlives its frame. Members written by jobs are guarded by fences that every
// reader completes first; the destructor completes all of them before any
// memory goes. Render loops keep the render-ready part (SharedRendererScene)
// alive through its reference count.
#include <atomic>
#include <cstdint>

#include "Runtime/Camera/Culling/PerObjectLightCulling.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableCullingParameters.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Quaternion.h"

class BaseRenderer;
class Camera;
class IntermediateRenderers;
class RendererScene;
class Shader;

// Adds render nodes of its own to the queue after the visible renderers.
class CustomRenderNodeProvider
{
public:
    virtual ~CustomRenderNodeProvider() = default;
    // Returns the next free node index.
    virtual uint32_t AddRenderNodes(RenderNodeQueue& queue, uint32_t firstIndex, void* data,
        const void* lightProbeContext, void* nodeData) = 0;
    virtual void Release() = 0;
    uint32_t nodeCount = 0;
};

// The render-ready snapshot of one culling pass.
struct SharedRendererScene
{
    explicit SharedRendererScene(MemLabelId memLabel);
    ~SharedRendererScene();

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the scene when this was the last reference.
    void Release();

    MemLabelId label;
    std::atomic<int32_t> refCount{1};
    RenderNodeQueue renderNodeQueue;
    RenderNodeQueue secondRenderNodeQueue;
    // The pass's reflection probes (CullResults::visibleReflectionProbes), kept
    // for render work that outlives the pass.
    dynamic_array<VisibleReflectionProbe> reflectionProbes;
    // The light lists and lightmap data of the pass are added by the light
    // culling that fills them.
};

// The viewer as the per-renderer-type visibility callbacks see it.
struct CameraCullingInfo
{
    int32_t cameraType = 0;
    Matrix4x4f viewMatrix;
    Matrix4x4f worldToCameraMatrix;
    Matrix4x4f cullingMatrix;
    Quaternionf rotation;
    Vector3f velocity = Vector3f(0.0f, 0.0f, 0.0f);
    float farPlaneWidth = 0.0f;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    uint8_t isOrthographic = 0;
    uint8_t isShadowView = 0;

    static void FromCamera(CameraCullingInfo& info, const Camera& camera, const Matrix4x4f& viewMatrix);
    static void FromShadowView(CameraCullingInfo& info, const ShadowCullData& shadowCamera, const Matrix4x4f& viewMatrix);
};

// Each provider adds its nodes from the index the previous one returned; returns the final index.
uint32_t AddCustomRenderNodes(dynamic_array<CustomRenderNodeProvider*>& providers, RenderNodeQueue& queue,
    uint32_t firstIndex, void* data, const void* lightProbeContext, void* nodeData);
// Releases every provider in order, then empties the array.
void ReleaseCustomRenderNodeProviders(dynamic_array<CustomRenderNodeProvider*>& providers);

// For each renderer type with visible renderers, the type's visibility callbacks.
void InvokeVisibleRendererCallbacks(dynamic_array<BaseRenderer*> (&visibleRenderersByType)[16], const CameraCullingInfo& info);

// A replacement-shader pass: the renderers are drawn with the subshader of
// `shader` whose tag `tagID` matches theirs. A null shader is a normal pass.
struct ReplacementShaderPass
{
    Shader* shader = nullptr;
    int32_t tagID = 0;
};

struct CullResults;
struct ShadowCasterCullingRecord;
// Prepares a viewer's node queue from its culling results (the convenience form cameras use).
void PrepareRenderNodeQueue(CullResults& results, uint32_t flags, RenderNodeQueue& queue);

struct CullResults
{
    CullResults();
    ~CullResults();
    CullResults(const CullResults&) = delete;
    CullResults& operator=(const CullResults&) = delete;

    // Schedules the per-object light and reflection-probe lists of the shared
    // scene's nodes behind the light culling.
    void SchedulePerObjectCulling(int32_t renderingPath);
    // Completes every fence of the pass (and clears it).
    void CompleteAllJobs();
    // Made once per CullResults: its node queue prepared from the visible lists.
    SharedRendererScene* GetOrCreateSharedRendererScene();
    void ReleaseSharedRendererScene();
    // Without occlusion data: no visibility object.
    void PrepareOcclusionCulling(const void* occlusionData);
    // Index lists of every renderer list, sized to the list's node count.
    void AllocateVisibleIndexLists(const RendererListEntry* lists, int32_t listCount);
    // The built-in renderer lists of the scene (static, dynamic, the scene's
    // intermediate renderers and the viewer's own), their index lists and the
    // parameters' list pointers; lists 4 and 5 stay empty without occlusion culling.
    void PrepareRendererLists(RendererScene& scene, const IntermediateRenderers* viewerIntermediate);
    // One LOD record per LOD group manager for this camera (zeroed for a missing
    // manager), from the parameters' LOD parameters; the parameters point at them.
    // Stale camera selections are dropped afterwards.
    void PrepareLODData(int32_t cameraInstanceID);

    JobFence occlusionCullingFence;
    JobFence sceneCullingFence;
    JobFence lightCullingCombineFence;
    JobFence lightCullingFence;
    CullingOutput sceneCulling;
    JobFence rendererTypeSplitFence;  // the gathering of renderers that need callbacks
    dynamic_array<BaseRenderer*> willRenderObjectRenderers;
    dynamic_array<BaseRenderer*> visibleRenderersByType[16];
    // Written by the light culling's combine step (lightCullingCombineFence).
    ActiveLights activeLights;
    dynamic_array<uint8_t> lightShadowFlags;
    // Per-renderer light and reflection-probe lists of the shared scene's node
    // queue, each behind its own fence.
    PerObjectLightCullingOutput perObjectLights;
    ReflectionProbeCullingOutput perObjectReflectionProbes;
    JobFence reflectionProbeCombineFence;
    JobFence reflectionProbeCullingFence;
    SceneCullingParameters parameters;
    // The camera's culling parameters of this pass, which its shadow culling reads.
    ScriptableCullingParameters cameraCullingParameters;
    dynamic_array<LODDataArray> lodDataArrays;
    // This pass's copy of the camera's LOD selection, which the jobs read: the
    // manager may drop or regrow its camera caches before they finish.
    dynamic_array<uint8_t> lodMasks;
    dynamic_array<float> lodFades;
    void* occlusionQuery = nullptr;
    dynamic_array<SceneNode> occlusionNodes[2];
    int32_t rendererListCapacity = 0;  // entries allocated at parameters.rendererLists
    dynamic_array<AABB> occlusionBounds[2];
    dynamic_array<CustomRenderNodeProvider*> customNodeProviders;
    ShadowCullData* shadowCullingCamera = nullptr;
    // One record per shadowed light of the pass: directional lights first, then
    // the local lights light culling appends. Sized when light culling starts.
    ShadowCasterCullingRecord* shadowCullingRecords = nullptr;
    int32_t shadowCullingRecordCount = 0;
    int32_t shadowCullingRecordCapacity = 0;
    int32_t directionalShadowRecordCount = 0;  // the first records
    void AllocateShadowCullingRecords(int32_t capacity);
    // Completes every record's caster culling and frees the records.
    void FreeShadowCullingRecords();
    JobFence shadowOcclusionBuffersFence;
    dynamic_array<int32_t> shadowLightOrder;
    dynamic_array<int32_t> reflectionProbeOrder;
    // The probe step of the cull: every probe whose scene mask meets the pass's,
    // in probe order, with its visibility; and the job data behind it.
    dynamic_array<VisibleReflectionProbe> visibleReflectionProbes;
    dynamic_array<int32_t> reflectionProbeCandidates;
    dynamic_array<int32_t> reflectionProbeVisibleIndices;
    int32_t reflectionProbeVisibleCount = 0;
    dynamic_array<ReflectionProbeCullingInfo> reflectionProbeCullingInfos;
    uint8_t isCulled = 0;
    SharedRendererScene* sharedScene = nullptr;
    ReplacementShaderPass replacementShader;
};
