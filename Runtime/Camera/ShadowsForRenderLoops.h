#pragma once
// What the render loops do with the shadow maps of their lights: which lights
// get a map and over which receivers, where the map comes from (the camera's
// shadow cache, or prepared and drawn now), a directional light's map collected
// into a screen-space texture on cascaded tiers, the shader values and texture a
// receiver samples with, and the release at the end of a loop call.
#include <cstdint>

#include "Runtime/Camera/PersistentShadowMaps.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class RenderNodeQueue;
class RenderTexture;
class SharedLightData;
class ShadowMapJobHeader;
struct ActiveLight;
struct ActiveLights;
struct CameraRenderContext;
struct ShaderPassContext;
struct ShadowCasterDrawList;

// The casters one prepared map draws: their node queue (the cull of the light's
// caster volume, or the camera's own queue) and their shadow-caster passes.
struct ShadowCasterSet;

// One light that needs shadows in a loop call, with the world bounds of what receives them.
struct ShadowedLightEntry
{
    const ActiveLight* light = nullptr;
    // The texture receivers sample: the map, or a directional light's screen-space texture.
    TextureID texture = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t textureDimension = 2;
    // The texture is a collected screen-space one (receivers read it per pixel).
    bool screenSpace = false;
    // Set only when the screen-space texture is this call's to return (stereo).
    RenderTexture* screenSpaceToRelease = nullptr;
    bool releaseScreenSpace = false;
    Matrix4x4f worldToShadow = Matrix4x4f::identity;
    MinMaxAABB receiverBounds;
    PersistentShadowMapData* cached = nullptr;
    ShadowMapJobHeader* job = nullptr;
    ShadowCasterSet* casters = nullptr;
};

// Grows the light's entry by an object's bounds, or starts one. A local light
// wholly beyond the shadow distance (view depth minus range past it) gets none.
void AddShadowReceiverBounds(const AABB& bounds, const ActiveLight& light, const Matrix4x4f& worldToCamera,
    dynamic_array<ShadowedLightEntry>& entries, float shadowDistance);

// A point light's shadow projection range: far = range x 1.01; near = min(range x 0.01, 0.1),
// raised to the light's shadow near plane.
void GetPointLightShadowNearFar(float range, float shadowNearPlane, float& nearPlane, float& farPlane);

// The four sampling offsets of a map of the given size: half a texel each way.
void GetShadowSamplingOffsets(int32_t width, int32_t height, Vector4f offsets[4]);

// Writes what a receiver needs to sample the entry's map: its first
// world-to-shadow matrix, "_ShadowMapTexture", a point light's position and
// projection range, the shadow data vector and the sampling offsets. False
// (nothing written) when the entry has no texture.
bool SetupShadowSampling(const SharedLightData& light, const ShadowedLightEntry& entry, float cameraFar,
    float fadeDistance, float fadeRange, ShaderPassContext& passContext);

// "sedge_ShadowFadeCenterAndType": where the receivers' shadows fade out, and how.
void WriteShadowFadeCenterAndType(const Vector4f& value);

// The shadows of one forward loop call: its main directional light's entry and
// the other lights' entries.
struct ForwardShadowState
{
    ForwardShadowState();
    ~ForwardShadowState();
    ForwardShadowState(const ForwardShadowState&) = delete;
    ForwardShadowState& operator=(const ForwardShadowState&) = delete;

    ShadowedLightEntry main;
    dynamic_array<ShadowedLightEntry> additional;
    const ActiveLight* mainLight = nullptr;  // the main shadow light, once prepared
    int32_t shadowProjection = 0;
    float fadeDistance = 0.0f, fadeRange = 0.0f;
    bool softShadows = false;
    bool anyShadows = false;
};

// Which light's shadows the objects' passes read while drawing.
struct ShadowBindState
{
    ShaderPassContext* passContext = nullptr;
    const ForwardShadowState* shadows = nullptr;
    float cameraFar = 0.0f;
    bool bound = false;
};

// Finds each entry's map in the camera's shadow cache or prepares a shadow-map
// job for it (receiver bounds enlarged by 0.01). Returns the main shadow light
// to use, or none when it has neither.
const ActiveLight* PrepareForwardShadowMaps(CameraRenderContext& context, ForwardShadowState& state,
    const ActiveLight* mainLight);
// Draws what was prepared (or takes it from the cache), collects directional
// lights into screen-space textures on cascaded tiers, stores new maps in the
// camera's shadow cache and puts the camera's target and matrices back.
void RenderForwardShadows(CameraRenderContext& context, ForwardShadowState& state, ShaderPassContext& passContext);
void RenderLightShadowForForward(CameraRenderContext& context, ForwardShadowState& state, ShadowedLightEntry& entry,
    ShaderPassContext& passContext);
// The light's map resolved per camera pixel; the map goes back to the pool here.
RenderTexture* CollectForwardScreenSpaceShadows(CameraRenderContext& context, const ForwardShadowState& state,
    const PersistentShadowMapData& result, const SharedLightData& light, ShaderPassContext& passContext);
// Binds the entry's shadows for the next draws, or drops them when it has no
// texture. screenSpace: the texture is a collected screen-space one.
void BindLightShadowsForDraw(ShadowBindState& bind, const ShadowedLightEntry& entry, bool screenSpace);
// The receivers stop reading shadows.
void DropBoundShadows(ShadowBindState& bind);
// Returns what the call still holds: jobs, casters and stereo screen-space textures.
void ReleaseForwardShadows(ForwardShadowState& state, ShaderPassContext& passContext);
// Shadow keywords off and a white "_ShadowMapTexture", so later draws read no released map.
void ForgetBoundShadowMap(ShaderPassContext& passContext);

// The deferred loops' shadowed lights: the visible lights other than the main
// one, and the main directional light.
struct DeferredShadowSet
{
    DeferredShadowSet();
    ~DeferredShadowSet();
    DeferredShadowSet(const DeferredShadowSet&) = delete;
    DeferredShadowSet& operator=(const DeferredShadowSet&) = delete;

    dynamic_array<ShadowedLightEntry> entries;
    ShadowedLightEntry main;
};

// An entry for every on-screen light and the main light; each shadowing light
// with casters and no cached map gets a job fitted to the receivers' bounds.
void PrepareDeferredShadowMaps(CameraRenderContext& context, DeferredShadowSet& set, const MinMaxAABB& bounds);
void PrepareDeferredLightShadow(CameraRenderContext& context, ShadowedLightEntry& entry, const ActiveLight& light,
    const MinMaxAABB& bounds);
// The entry of a light in the set, or null.
ShadowedLightEntry* FindDeferredShadowEntry(DeferredShadowSet& set, const ActiveLight& light);
// For a deferred light pass: draws (or takes from the cache) the entry's map,
// collects a directional light's screen-space shadows on cascaded tiers and binds
// the result with the shadow keywords. False, with the keywords off, when the
// light has no shadows. The camera's target and matrices are put back.
bool RenderDeferredLightShadows(CameraRenderContext& context, ShadowedLightEntry& entry, ShaderPassContext& passContext);
// After the light was drawn: a texture that is not kept in the cache goes back.
void FinishDeferredLightShadows(ShadowedLightEntry& entry);
void ReleaseDeferredShadowMaps(DeferredShadowSet& set);
// The same, and the released maps are no longer bound for later draws.
void ReleaseDeferredShadowMaps(DeferredShadowSet& set, ShaderPassContext& passContext);
