/*
 * Takes a camera's shadowed lights from receiver bounds to bound shader state. A light's entry
 * starts with the bounds of what receives its shadow; preparing it finds a map in the camera's
 * persistent cache or starts a job fitted to those bounds and the light's casters; rendering turns
 * the job into a texture and stores it in that cache; binding writes texture, matrices, fade and
 * keywords for the draws. The forward path prepares and renders its lights together, while the
 * deferred path renders and binds one light per call. Jobs and casters belong to the entry until a
 * release call, and the job must finish before its casters are freed.
 */
#include "Runtime/Camera/ShadowsForRenderLoops.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/LightUtil.h"
#include "Runtime/Camera/PerLightShaderState.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/Camera/ScreenSpaceShadows.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Camera/ShadowMapPreparation.h"
#include "Runtime/Camera/ShadowMapRendering.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableCullingParameters.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
void SetBuiltinMatrix(GfxDevice& device, const char* name, const Matrix4x4f& value)
{
    // A name the lookup does not know, or an index outside the matrix table, is dropped silently,
    // so a misspelt name shows up as a stale matrix rather than an error.
    int index = -1;
    if (!GetBuiltinMatrixPropertyIndex(name, index) || index < 0 || index >= BuiltinShaderParamValues::kMatrixCount)
        return;
    // Writing goes straight into the device's built-in block, so the dirty mark has to follow each
    // change for the block to count as modified.
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    values.matrices[index] = value;
    values.dirty = 1;
}
} // namespace

// Grows the light's entry by one receiver, or opens an entry on the light's first receiver.
// Entries are matched by the address of the ActiveLight, so the array holding the lights must not
// move while entries exist.
void AddShadowReceiverBounds(const AABB& bounds, const ActiveLight& light, const Matrix4x4f& worldToCamera,
    dynamic_array<ShadowedLightEntry>& entries, float shadowDistance)
{
    const MinMaxAABB box(bounds);
    for (ShadowedLightEntry& entry : entries)
        if (entry.light == &light)
        {
            entry.receiverBounds.Encapsulate(box);
            return;
        }
    // A light with a position is skipped when its whole range lies beyond the shadow distance.
    // Directional lights have no such limit and get an entry with their first receiver.
    if (light.type != kLightDirectional && light.light != nullptr)
    {
        const Vector3f p = light.light->GetWorldPosition();
        // View space looks down negative z, so the negated third row gives a positive depth in
        // front of the camera. With a shadow distance of 50, a light at depth 70 with range 10
        // starts at 60 and is skipped; with range 25 it starts at 45 and is kept.
        const float z = -(worldToCamera.Get(2, 0) * p.x + worldToCamera.Get(2, 1) * p.y + worldToCamera.Get(2, 2) * p.z +
                          worldToCamera.Get(2, 3));
        if (shadowDistance < z - light.light->GetAreaOrRange())
            return;
    }
    ShadowedLightEntry entry;
    entry.light = &light;
    entry.receiverBounds = box;
    entries.push_back(entry);
}

// Planes for a point light's map. Range 5 gives far 5.05 and near 0.05; from range 10 upwards near
// stays at 0.1. A larger shadowNearPlane wins, so 0.2 gives near 0.2 in both cases.
void GetPointLightShadowNearFar(float range, float shadowNearPlane, float& nearPlane, float& farPlane)
{
    farPlane = range * 1.01f;
    nearPlane = std::max(std::min(range * 0.01f, 0.1f), shadowNearPlane);
}

// Half-texel steps to the four corners around a sample, in texture coordinates: a width of 1024
// gives u = 0.5 / 1024, about 0.00049. A missing size gives zero offsets instead of a division by
// zero.
void GetShadowSamplingOffsets(int32_t width, int32_t height, Vector4f offsets[4])
{
    const float u = width > 0 ? 0.5f / float(width) : 0.0f;
    const float v = height > 0 ? 0.5f / float(height) : 0.0f;
    offsets[0] = Vector4f(-u, -v, 0.0f, 0.0f);
    offsets[1] = Vector4f(u, -v, 0.0f, 0.0f);
    offsets[2] = Vector4f(-u, v, 0.0f, 0.0f);
    offsets[3] = Vector4f(u, v, 0.0f, 0.0f);
}

// Writes the sampling state of one light's map. Without a texture it returns false before touching
// anything, so the values of the previous light stay in place and the caller has to turn the
// shadow keywords off itself.
bool SetupShadowSampling(const SharedLightData& light, const ShadowedLightEntry& entry, float cameraFar,
    float fadeDistance, float fadeRange, ShaderPassContext& passContext)
{
    if (entry.texture == 0)
        return false;
    GfxDevice& device = MainGfxDevice();
    SetBuiltinMatrix(device, "sedge_WorldToShadow0", entry.worldToShadow);
    passContext.properties.SetTextureID(FastPropertyName("_ShadowMapTexture"), entry.texture, entry.textureDimension, 0);
    if (light.m_Type == kLightPoint)
    {
        float nearPlane = 0.0f, farPlane = 0.0f;
        const float range = light.m_Range;
        GetPointLightShadowNearFar(range, light.m_Shadows.m_NearPlane, nearPlane, farPlane);
        const Vector3f p = light.GetWorldPosition();
        // The reciprocal range lets a shader scale a distance to 0..1 without dividing; a zero
        // range stores 0 rather than infinity.
        SetBuiltinVector(device, "_LightPositionRange", Vector4f(p.x, p.y, p.z, range != 0.0f ? 1.0f / range : 0.0f));
        // For a distance d along a cube face's axis, y / d - x is the depth in the map. With range
        // 10 and planes 0.1 and 10.1, x is -1.01 and y is -0.101, which gives 0 at the near plane
        // and 1 at the far plane.
        SetBuiltinVector(device, "_LightProjectionParams",
            Vector4f(farPlane / (nearPlane - farPlane), farPlane * nearPlane / (nearPlane - farPlane), light.m_Shadows.m_Bias,
                0.97f));
    }
    const Vector4f shadowData = CalculateLightShadowData(cameraFar, light.m_Shadows.m_Strength, fadeDistance, fadeRange);
    SetBuiltinVector(device, "_LightShadowData", shadowData);
    // The lightmap fade takes the same vector as the realtime shadow data, so both follow one fade
    // distance and range.
    SetBuiltinVector(device, "sedge_LightmapFade", shadowData);
    Vector4f offsets[4];
    GetShadowSamplingOffsets(entry.textureWidth, entry.textureHeight, offsets);
    static const char* const kOffsets[4] = {"_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3"};
    for (int i = 0; i < 4; ++i)
        SetBuiltinVector(device, kOffsets[i], offsets[i]);
    return true;
}

void WriteShadowFadeCenterAndType(const Vector4f& value)
{
    SetBuiltinVector(MainGfxDevice(), "sedge_ShadowFadeCenterAndType", value);
}

// The casters of one light, kept from preparation until the map is drawn. The node indices in list
// refer to *queue, which is either the camera's queue or the culled member of this same object, so
// a set must stay at its address and not be copied. Entry i of bounds, list.casters and
// list.splitMasks describes the same caster.
struct ShadowCasterSet
{
    ShadowCasterSet() : culled(kMemTempJobAlloc), bounds(kMemTempAlloc) {}
    RenderNodeQueue culled;
    RenderNodeQueue* queue = nullptr;
    ShadowCasterDrawList list;
    dynamic_array<AABB> bounds;
};

namespace
{
NativeProfilerMarker s_CollectForwardMarker(8, "RenderForwardOpaque.CollectShadows", 0);

// No VR device in this engine: cameras render mono.
constexpr bool kStereo = false;

void DestroyCasters(ShadowedLightEntry& entry)
{
    if (entry.casters != nullptr)
        SEDGE_DELETE(entry.casters, kMemTempAlloc);
    entry.casters = nullptr;
}

// Waits for the job before freeing the casters, because the job's request points into their bounds
// array. Both pointers are cleared, so calling it again on the same entry does nothing.
void ReleaseEntryJob(ShadowedLightEntry& entry)
{
    if (entry.job != nullptr)
    {
        entry.job->Complete();
        entry.job->Release();
        entry.job = nullptr;
    }
    DestroyCasters(entry);
}

// A null texture becomes ID 0, which SetupShadowSampling and ResolveShadowTexture read as no
// shadow.
void SetBinding(ShadowedLightEntry& entry, const RenderTexture* texture)
{
    entry.texture = texture != nullptr ? texture->GetTextureID() : 0;
    entry.textureWidth = texture != nullptr ? texture->GetDataWidth() : 0;
    entry.textureHeight = texture != nullptr ? texture->GetDataHeight() : 0;
    entry.textureDimension = texture != nullptr ? int32_t(texture->GetDimension()) : 2;
}

// Also the guard for code that follows it: PrepareLightShadowEntry dereferences the quality and
// graphics settings without a test of its own, relying on this having returned true.
bool ShadowsOn(const Camera& camera)
{
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    return quality != nullptr && !quality->GetLevels().empty() && GetGraphicsSettingsPtr() != nullptr &&
           camera.AreShadowsAvailable() && quality->GetCurrent().shadows != 0;
}

bool CascadedTier()
{
    GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    return graphics != nullptr && graphics->GetActiveTierSettings().useCascadedShadowMaps;
}

float CameraShadowDistance(const Camera& camera)
{
    // Shadows never reach past the far plane: far 30 with a shadow distance of 50 gives 30.
    return std::min(camera.GetFar(), GetCurrentShadowDistance());
}

// Shared by map preparation and the receivers' fade, so both work from the same shadow distance.
// Without a quality level the projection falls back to 0.
void MakeCameraShadowCullData(const Camera& camera, ShadowCullData& out)
{
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    const int32_t projection = quality != nullptr && !quality->GetLevels().empty() ? quality->GetCurrent().shadowProjection : 0;
    ScriptableCullingParameters parameters;
    GetCullingParameters(camera, false, parameters);
    SetupShadowCullData(parameters, nullptr, 0, nullptr, projection, out, CameraShadowDistance(camera));
}

// The light's casters: from the cull of its caster volume, which reaches past
// the view, into a node queue of their own; without the cull, the visible nodes.
ShadowCasterSet* GatherCasters(CameraRenderContext& context, const ActiveLight& light)
{
    // The caller owns the set and must delete it with the same memory label.
    ShadowCasterSet* set = SEDGE_NEW(ShadowCasterSet, kMemTempAlloc)();
    RenderNodeQueue& queue = *context.queue;
    set->queue = &queue;
    // The record index means something only inside the cull results that produced the light, so
    // the light must lie in that very array and its index must be in range. A light from elsewhere
    // falls back to the camera's queue.
    CullResults* results = context.cullResults;
    const ActiveLights* lights = context.lights;
    if (results != nullptr && results->shadowCullingCamera != nullptr && lights == &results->activeLights &&
        &light >= lights->lights.data() && &light < lights->lights.data() + lights->lights.size() &&
        light.shadowRecordIndex >= 0 && light.shadowRecordIndex < results->shadowCullingRecordCount)
    {
        // The pass's cull culled this light's casters; they are complete once light culling is.
        CompleteJobFence(results->lightCullingCombineFence);
        // The record's own cull has to finish too, since the callbacks and the node extraction
        // below read its caster list.
        ShadowCasterCullingRecord& record = results->shadowCullingRecords[light.shadowRecordIndex];
        CompleteJobFence(record.casterCullingFence);
        InvokeShadowCasterCullingCallbacks(record.casters, *results->shadowCullingCamera, *light.light);
        if (RenderNodeQueuePrepareContext* prepare = BeginRenderNodeQueuePrepare(set->culled, record.casters,
                results->parameters.rendererLists, results->parameters.lodData, results->parameters.lodDataCount, 0, 0,
                nullptr))
            EndRenderNodeQueuePrepare(prepare, nullptr, 0, nullptr);
        // From here on node indices count in the light's own queue, so the draw must use
        // set->queue and not the camera's.
        set->queue = &set->culled;
    }
    RenderNodeQueue& from = *set->queue;
    // A non-zero filledCount takes precedence over the node count, which keeps the loop to the
    // nodes reported as filled.
    const uint32_t count = from.filledCount != 0 ? from.filledCount : from.GetNodeCount();
    for (uint32_t n = 0; n < count; ++n)
    {
        const RenderNode& node = from.GetNode(n);
        // Mask 0xFF puts the caster into every split for now; TakeShadowResult narrows it once the
        // job has run. Bounds are added only when the node was accepted as a caster, which keeps
        // the bounds and the caster list in step.
        if ((node.rendererFlags & kRendererCastShadowsMask) != 0 && CollectShadowCasterPasses(from, n, 0xFF, set->list))
            set->bounds.push_back(node.worldAABB);
    }
    return set;
}

// The entry's map from the camera's shadow cache, or a job preparing it.
void PrepareLightShadowEntry(CameraRenderContext& context, ShadowedLightEntry& entry, const ActiveLight& light,
    bool enlargeBounds)
{
    // The entry's job pointer is overwritten, not released, so an entry must not still own a job
    // when it gets here.
    Camera& camera = *context.camera;
    entry.light = &light;
    entry.job = nullptr;
    entry.cached = light.light != nullptr
        ? FindPersistentShadowMap(camera.GetPersistentShadowMaps(), light.light->m_LightInstanceID)
        : nullptr;
    // A cached map needs no job. With neither a cached map nor a job, the entry is passed over by
    // the render calls and its light stays unshadowed.
    if (entry.cached != nullptr || light.light == nullptr || !ShadowsOn(camera))
        return;
    if (enlargeBounds)
    {
        // Receivers right on a caster's face stay inside the bounds the map is fitted to.
        entry.receiverBounds.m_Min -= Vector3f(0.01f, 0.01f, 0.01f);
        entry.receiverBounds.m_Max += Vector3f(0.01f, 0.01f, 0.01f);
    }
    ShadowCasterSet* casters = GatherCasters(context, light);
    // No casters means nothing to draw, so no job is started and the set is freed at once.
    if (casters->bounds.empty())
    {
        SEDGE_DELETE(casters, kMemTempAlloc);
        return;
    }
    ShadowCullData cullData;
    MakeCameraShadowCullData(camera, cullData);
    ShadowMapRequest request;
    request.light = light.light;
    request.receiverBounds = entry.receiverBounds;
    request.camera = &cullData;
    request.splitStart = camera.GetNear();
    request.casterBounds = casters->bounds.data();
    request.casterCount = int32_t(casters->bounds.size());
    const QualitySettings& quality = *GetQualitySettingsIfLoaded();
    const ShadowMapSettings settings =
        GetShadowMapSettings(quality.GetCurrent(), GetGraphicsSettingsPtr()->GetActiveTierSettings());
    // On success the entry takes over the casters and ReleaseEntryJob frees them; without a job
    // nobody else would, so they are deleted here.
    entry.job = PrepareShadowMap(request, settings, GetShadowMapDeviceLimits(GetGraphicsCaps()));
    if (entry.job == nullptr)
        SEDGE_DELETE(casters, kMemTempAlloc);
    else
        entry.casters = casters;
}

// Drawing a map leaves render target, viewport and projection changed. The view matrix is written
// after the camera's setup so that the context's matrix is the one in effect.
void PutCameraBack(CameraRenderContext& context, uint32_t flags)
{
    Camera& camera = *context.camera;
    camera.SetupRender(flags);
    MainGfxDevice().SetViewMatrix(context.worldToCamera);
}

// The entry's map: from the cache, or drawn now from its job. Null texture when neither.
PersistentShadowMapData TakeShadowResult(CameraRenderContext& context, ShadowedLightEntry& entry,
    ShaderPassContext& passContext)
{
    // A default result carries a null shadowMap, which callers take as no shadow.
    PersistentShadowMapData result;
    if (entry.cached != nullptr)
        return *entry.cached;
    if (entry.job == nullptr || entry.casters == nullptr)
        return result;
    ShadowMapJobHeader& job = *entry.job;
    // Each split draws only the casters the preparation found reaching it.
    job.Complete();
    // The job must be complete before its masks are read. Mask 5, binary 101, draws a caster into
    // splits 0 and 2. If the counts differ, the masks cannot be matched to casters and the 0xFF
    // ones stay, so casters are drawn into more splits than needed but none is lost.
    ShadowCasterDrawList& list = entry.casters->list;
    if (job.casterSplitMasks.size() == list.splitMasks.size())
        for (size_t i = 0; i < list.splitMasks.size(); ++i)
            list.splitMasks[i] = job.casterSplitMasks[i];
    // The map leaves no caster bias behind: the camera's depth texture draws the
    // same caster passes unbiased (a sheet value does not override a built-in).
    result.shadowMap = RenderShadowMap(job, list, *entry.casters->queue, passContext, 0);
    PutCameraBack(context, Camera::kRenderSetViewport);
    if (result.shadowMap == nullptr)
        return result;
    for (int i = 0; i < kMaxShadowCascades; ++i)
    {
        result.worldToShadow[i] = job.worldToShadow[i];
        result.splitSpheres[i] = job.splitSpheres[i];
    }
    // One more distance than cascades, because the distances are the borders between splits: four
    // cascades have five.
    for (int i = 0; i <= kMaxShadowCascades; ++i)
        result.splitDistances[i] = job.splitDistances[i];
    result.cascadeCount = job.cascadeCount;
    return result;
}

// A directional light on a cascaded tier: the map is collected into a
// screen-space texture. Returns false when the entry ends without a texture.
bool ResolveShadowTexture(CameraRenderContext& context, ForwardShadowState& state, ShadowedLightEntry& entry,
    PersistentShadowMapData& result, ShaderPassContext& passContext)
{
    const SharedLightData& light = *entry.light->light;
    SetBinding(entry, result.shadowMap);
    entry.worldToShadow = result.worldToShadow[0];
    entry.screenSpace = false;
    entry.screenSpaceToRelease = nullptr;
    entry.releaseScreenSpace = false;
    const bool cached = entry.cached != nullptr;
    // Here the map is sampled directly. Its keywords are cleared now and chosen again in
    // BindLightShadowsForDraw for each light that is drawn.
    if (!CascadedTier() || entry.texture == 0 || light.m_Type != kLightDirectional)
    {
        DisableShadowKeywords(passContext);
        return entry.texture != 0;
    }
    entry.screenSpace = true;
    if (cached && !kStereo)
        return true;  // the cache keeps the collected texture
    // Collecting reads the depth map, so the keywords carry 0 for the screen-space choice although
    // the entry is already marked screenSpace.
    SetShadowKeywords(passContext.keywords, kLightDirectional, light.m_Shadows.m_Type, state.shadowProjection, 0,
        state.softShadows ? 1 : 0);
    RenderTexture* collected = CollectForwardScreenSpaceShadows(context, state, result, light, passContext);
    // The entry now points at the collected texture instead of the depth map; a failed collection
    // leaves ID 0, and sampling setup then reports no shadow.
    SetBinding(entry, collected);
    if (kStereo)
    {
        entry.screenSpaceToRelease = collected;
        entry.releaseScreenSpace = collected != nullptr;
    }
    else
        result.shadowMap = collected;  // the map itself went back to the pool
    return collected != nullptr;
}
} // namespace

ForwardShadowState::ForwardShadowState() : additional(kMemTempAlloc) {}

// Covers a state dropped between preparation and release: its jobs are waited for and its casters
// freed. After ReleaseForwardShadows the pointers are null and this does nothing.
ForwardShadowState::~ForwardShadowState()
{
    ReleaseEntryJob(main);
    for (ShadowedLightEntry& entry : additional)
        ReleaseEntryJob(entry);
}

// Starts the jobs for the main light and the additional entries, whose receiver bounds must be
// complete by now because the maps are fitted to them. Returns the main light only if it has a
// cached map or a job, so null tells the caller to treat it as unshadowed.
const ActiveLight* PrepareForwardShadowMaps(CameraRenderContext& context, ForwardShadowState& state,
    const ActiveLight* mainLight)
{
    state.mainLight = nullptr;
    if (mainLight != nullptr)
    {
        PrepareLightShadowEntry(context, state.main, *mainLight, true);
        if (state.main.cached != nullptr)
            SetBinding(state.main, state.main.cached->shadowMap);
        if (state.main.cached != nullptr || state.main.job != nullptr)
            state.mainLight = mainLight;
    }
    for (ShadowedLightEntry& entry : state.additional)
    {
        // The main light may have an entry here as well; its map is already under way in
        // state.main, and preparing it twice would cost a second cull and job.
        if (entry.light == mainLight)
            continue;
        PrepareLightShadowEntry(context, entry, *entry.light, true);
        if (entry.cached != nullptr)
            entry.worldToShadow = entry.cached->worldToShadow[0];
    }
    return state.mainLight;
}

// Draws the prepared maps and leaves the camera set up with shadow keywords off, so the receiver
// draws must bind each light themselves. Soft shadows, projection and fade are stored in the state
// first, because rendering, collecting and later binding read them from there.
void RenderForwardShadows(CameraRenderContext& context, ForwardShadowState& state, ShaderPassContext& passContext)
{
    Camera& camera = *context.camera;
    DisableShadowKeywords(passContext);
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    const bool haveLevel = quality != nullptr && !quality->GetLevels().empty();
    state.softShadows = haveLevel &&
                        AreSoftShadowsEnabled(quality->GetCurrent().shadows, quality->GetCurrent().shadowDistance);
    state.shadowProjection = haveLevel ? quality->GetCurrent().shadowProjection : 0;
    bool any = state.mainLight != nullptr;
    for (const ShadowedLightEntry& entry : state.additional)
        any = any || entry.job != nullptr || entry.cached != nullptr;
    // Remembered for ReleaseForwardShadows, which resets the shared shadow texture only if some
    // light had a map.
    state.anyShadows = any;
    // The receivers' fade towards the shadow distance.
    ShadowCullData cullData;
    MakeCameraShadowCullData(camera, cullData);
    Vector4f fadeCenter;
    GetShadowFadeParams(cullData, fadeCenter, state.fadeDistance, state.fadeRange);
    // Written even when no light has a map, so receivers do not fade around a center left by
    // another camera.
    WriteShadowFadeCenterAndType(fadeCenter);
    if (state.mainLight != nullptr)
        RenderLightShadowForForward(context, state, state.main, passContext);
    for (ShadowedLightEntry& entry : state.additional)
        if (entry.light != state.mainLight && (entry.job != nullptr || entry.cached != nullptr))
            RenderLightShadowForForward(context, state, entry, passContext);
    if (any)
    {
        PutCameraBack(context, Camera::kRenderSetViewport);
        DisableShadowKeywords(passContext);
    }
}

// Takes one entry from job or cache to a bound texture: take the map, collect it if it is
// cascaded, then store it. The cache gets the result after collection, so for a cascaded
// directional light it holds the screen-space texture together with the cascade matrices.
void RenderLightShadowForForward(CameraRenderContext& context, ForwardShadowState& state, ShadowedLightEntry& entry,
    ShaderPassContext& passContext)
{
    const SharedLightData& light = *entry.light->light;
    SetShadowKeywords(passContext.keywords, light.m_Type, light.m_Shadows.m_Type, state.shadowProjection, 0,
        state.softShadows ? 1 : 0);
    MainGfxDevice().SetViewMatrix(context.worldToCamera);
    PersistentShadowMapData result = TakeShadowResult(context, entry, passContext);
    const bool cached = entry.cached != nullptr;
    const bool kept = ResolveShadowTexture(context, state, entry, result, passContext);
    // A map drawn now is kept for the rest of the camera's render.
    if (!cached && kept && result.shadowMap != nullptr)
    {
        AddPersistentShadowMap(context.camera->GetPersistentShadowMaps(), result, light.m_LightInstanceID);
        // The lookup gives the entry the stored copy, from which BindLightShadowsForDraw reads the
        // cascade matrices and splits after the local result is gone.
        entry.cached = FindPersistentShadowMap(context.camera->GetPersistentShadowMaps(), light.m_LightInstanceID);
    }
}

RenderTexture* CollectForwardScreenSpaceShadows(CameraRenderContext& context, const ForwardShadowState& state,
    const PersistentShadowMapData& result, const SharedLightData& light, ShaderPassContext& passContext)
{
    s_CollectForwardMarker.Begin();
    GfxDevice& device = MainGfxDevice();
    device.BeginDebugGroup("RenderForwardOpaque.CollectShadows");
    Camera& camera = *context.camera;
    camera.SetupRender(0);
    // A temporary binding carries the depth map, because the light's own entry is about to receive
    // the collected texture.
    ShadowedLightEntry binding;
    SetBinding(binding, result.shadowMap);
    binding.worldToShadow = result.worldToShadow[0];
    SetupShadowSampling(light, binding, camera.GetFar(), state.fadeDistance, state.fadeRange, passContext);
    SetShadowCascadeShaderGlobals(result.worldToShadow, result.cascadeCount, result.splitDistances, result.splitSpheres,
        passContext);
    // A missing cookie or attenuation texture keeps the default ID of its struct.
    LightDefaultTexture spotCookie, attenuation;
    if (RenderSettings* settings = GetRenderSettings())
        if (Texture2D* cookie = settings->GetSpotCookie())
            spotCookie.id = cookie->GetTextureID();
    if (Texture2D* texture = GetAttenuationTexture())
        attenuation.id = texture->GetTextureID();
    SetupForwardAddLight(device, light, passContext, light.m_CookieTextureID,
        spotCookie, attenuation, 1.0f);
    RenderTexture* collected = CollectShadows(camera, light, result.shadowMap, light.m_Shadows.m_Type,
        state.shadowProjection, passContext, 0);
    device.EndDebugGroup("RenderForwardOpaque.CollectShadows");
    s_CollectForwardMarker.End();
    return collected;
}

// Makes one light's shadow current for the next draws. Lights share the same globals and keywords,
// so this has to run again whenever the light changes. The outcome goes to bind.bound; on failure
// the keywords are off and the draw is unshadowed.
void BindLightShadowsForDraw(ShadowBindState& bind, const ShadowedLightEntry& entry, bool screenSpace)
{
    ShaderPassContext& passContext = *bind.passContext;
    const ForwardShadowState& state = *bind.shadows;
    const SharedLightData& light = *entry.light->light;
    const bool ok = SetupShadowSampling(light, entry, bind.cameraFar, state.fadeDistance, state.fadeRange, passContext);
    if (!ok)
        DisableShadowKeywords(passContext);
    else
    {
        // A map read directly (not collected) is sampled with depth comparison.
        SetShadowKeywords(passContext.keywords, light.m_Type, light.m_Shadows.m_Type, state.shadowProjection,
            (screenSpace && entry.screenSpace) ? 1u : 0u, state.softShadows ? 1 : 0);
        // Collecting another light's map may have left its cascades in the globals, so this
        // light's are written again from the cache.
        if (entry.screenSpace && entry.cached != nullptr)
            SetShadowCascadeShaderGlobals(entry.cached->worldToShadow, entry.cached->cascadeCount,
                entry.cached->splitDistances, entry.cached->splitSpheres, passContext);
    }
    bind.bound = ok;
}

void DropBoundShadows(ShadowBindState& bind)
{
    // Turning the keywords off is enough between draws; the texture itself stays bound until
    // ForgetBoundShadowMap.
    DisableShadowKeywords(*bind.passContext);
    bind.bound = false;
}

// Call once the receivers are drawn. Temporary screen-space textures go back to the pool and
// leftover jobs are finished, while maps in the camera's persistent cache are left alone because
// the cache holds them for later passes. Clearing the pointers keeps a texture from going back to
// the pool twice.
void ReleaseForwardShadows(ForwardShadowState& state, ShaderPassContext& passContext)
{
    RenderBufferManager* buffers = GetRenderBufferManager();
    for (ShadowedLightEntry* entry : {&state.main})
        if (entry->releaseScreenSpace && entry->screenSpaceToRelease != nullptr && buffers != nullptr)
        {
            buffers->GetTextures().ReleaseTempBuffer(entry->screenSpaceToRelease);
            entry->screenSpaceToRelease = nullptr;
            entry->releaseScreenSpace = false;
        }
    for (ShadowedLightEntry& entry : state.additional)
        if (entry.releaseScreenSpace && entry.screenSpaceToRelease != nullptr && buffers != nullptr)
        {
            buffers->GetTextures().ReleaseTempBuffer(entry.screenSpaceToRelease);
            entry.screenSpaceToRelease = nullptr;
            entry.releaseScreenSpace = false;
        }
    ReleaseEntryJob(state.main);
    for (ShadowedLightEntry& entry : state.additional)
        ReleaseEntryJob(entry);
    if (state.anyShadows)
        ForgetBoundShadowMap(passContext);
}

void ForgetBoundShadowMap(ShaderPassContext& passContext)
{
    // Later draws of the frame read no stale map.
    DisableShadowKeywords(passContext);
    // White stands in for the map; if there is no white texture, ID 0 is bound.
    passContext.properties.SetTextureID(FastPropertyName("_ShadowMapTexture"),
        GetWhiteTexture() != nullptr ? GetWhiteTexture()->GetTextureID() : 0, 2, 0);
}

DeferredShadowSet::DeferredShadowSet() : entries(kMemTempAlloc) {}

DeferredShadowSet::~DeferredShadowSet()
{
    ReleaseDeferredShadowMaps(*this);
}

void PrepareDeferredLightShadow(CameraRenderContext& context, ShadowedLightEntry& entry, const ActiveLight& light,
    const MinMaxAABB& bounds)
{
    // Resetting drops whatever the entry held, so it must have been released before.
    entry = ShadowedLightEntry();
    entry.light = &light;
    entry.receiverBounds = bounds;
    if (light.light == nullptr)
        return;
    // The cache is asked before the tests below, so a map already drawn for this camera is used
    // whatever those tests would say.
    entry.cached = FindPersistentShadowMap(context.camera->GetPersistentShadowMaps(), light.light->m_LightInstanceID);
    if (entry.cached != nullptr || !light.castsShadows || light.light->m_Shadows.m_Type == kShadowNone ||
        !bounds.IsValid())
        return;
    // The light's casters are culled here; a light without any gets no job.
    PrepareLightShadowEntry(context, entry, light, false);
}

// Prepares an entry per on-screen light, each fitted to the same receiver bounds. The previous
// contents are released first, which waits for any job still running.
void PrepareDeferredShadowMaps(CameraRenderContext& context, DeferredShadowSet& set, const MinMaxAABB& bounds)
{
    ReleaseDeferredShadowMaps(set);
    const ActiveLights* lights = context.lights;
    if (lights == nullptr || lights->lights.empty())
        return;
    const ActiveLight* mainLight = lights->hasMainLight ? &lights->lights[0] : nullptr;
    set.entries.reserve(lights->lights.size());
    for (const ActiveLight& light : lights->lights)
    {
        // The main light goes into set.main below and is prepared even when it is not marked as on
        // screen.
        if (&light == mainLight || !light.onScreen)
            continue;
        set.entries.emplace_back();
        PrepareDeferredLightShadow(context, set.entries.back(), light, bounds);
    }
    if (mainLight != nullptr)
        PrepareDeferredLightShadow(context, set.main, *mainLight, bounds);
}

// Matches by address, so the light must come from the array the set was prepared from. The
// returned pointer is good until the set is prepared again or released; null means the light was
// given no entry.
ShadowedLightEntry* FindDeferredShadowEntry(DeferredShadowSet& set, const ActiveLight& light)
{
    if (set.main.light == &light)
        return &set.main;
    for (ShadowedLightEntry& entry : set.entries)
        if (entry.light == &light)
            return &entry;
    return nullptr;
}

// Draws and binds one light's shadow just before that light is drawn. True means map and keywords
// are in place; on false the keywords are off and the light is drawn unshadowed. The entry needs
// FinishDeferredLightShadows after the draw.
bool RenderDeferredLightShadows(CameraRenderContext& context, ShadowedLightEntry& entry, ShaderPassContext& passContext)
{
    if (entry.light == nullptr || (entry.cached == nullptr && entry.job == nullptr))
    {
        DisableShadowKeywords(passContext);
        return false;
    }
    // A local state only carries quality and fade values to the shared forward code. Its own
    // entries stay empty, so its destructor does not touch the entry passed in.
    ForwardShadowState state;
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    const bool haveLevel = quality != nullptr && !quality->GetLevels().empty();
    state.softShadows = haveLevel &&
                        AreSoftShadowsEnabled(quality->GetCurrent().shadows, quality->GetCurrent().shadowDistance);
    state.shadowProjection = haveLevel ? quality->GetCurrent().shadowProjection : 0;
    ShadowCullData cullData;
    MakeCameraShadowCullData(*context.camera, cullData);
    Vector4f fadeCenter;
    GetShadowFadeParams(cullData, fadeCenter, state.fadeDistance, state.fadeRange);
    WriteShadowFadeCenterAndType(fadeCenter);
    RenderLightShadowForForward(context, state, entry, passContext);
    // The camera has to be back before binding returns, since the caller's next draw is the light
    // itself.
    PutCameraBack(context, Camera::kRenderSetViewport);
    ShadowBindState bind;
    bind.passContext = &passContext;
    bind.shadows = &state;
    bind.cameraFar = context.camera->GetFar();
    BindLightShadowsForDraw(bind, entry, entry.light->type == kLightDirectional);
    return bind.bound;
}

// Returns the light's temporary screen-space texture, if it has one, and clears the pointers so
// that the later release of the set finds nothing to return. The cached map and any job are left
// as they are.
void FinishDeferredLightShadows(ShadowedLightEntry& entry)
{
    if (entry.releaseScreenSpace && entry.screenSpaceToRelease != nullptr)
        if (RenderBufferManager* buffers = GetRenderBufferManager())
            buffers->GetTextures().ReleaseTempBuffer(entry.screenSpaceToRelease);
    entry.screenSpaceToRelease = nullptr;
    entry.releaseScreenSpace = false;
}

// Textures and jobs are let go entry by entry before the array is cleared, since clearing alone
// would lose the pointers. The set is then empty and can be prepared again or released once more.
void ReleaseDeferredShadowMaps(DeferredShadowSet& set)
{
    for (ShadowedLightEntry& entry : set.entries)
    {
        FinishDeferredLightShadows(entry);
        ReleaseEntryJob(entry);
    }
    FinishDeferredLightShadows(set.main);
    ReleaseEntryJob(set.main);
    set.entries.clear();
    set.main = ShadowedLightEntry();
}

// For use while a pass context is at hand: it also unbinds the map from the shader properties,
// which the destructor cannot do.
void ReleaseDeferredShadowMaps(DeferredShadowSet& set, ShaderPassContext& passContext)
{
    ReleaseDeferredShadowMaps(set);
    ForgetBoundShadowMap(passContext);
}
