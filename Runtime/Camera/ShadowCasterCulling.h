#pragma once
// Which renderers can throw a shadow of one light into what a camera sees, as
// jobs: per light and renderer list a group of range jobs runs the scene culler
// with the light's caster planes and narrows by light type (spot frustum,
// point sphere, directional layer distances), and a combine step compacts the
// list. Then, before drawing, which cascades or cube faces each caster can
// reach (split masks) and one index list per split.
#include <cstdint>

#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Jobs/JobQueue.h"

struct ActiveLight;
struct CullResults;
class SharedLightData;

// The caster culling of one shadow-casting light in a pass.
struct ShadowCasterCullingRecord
{
    int32_t activeLightIndex = -1;  // into the pass's ActiveLights
    SceneCullingParameters cullingParameters;  // the caster planes and the camera's LOD values
    CullingOutput casters;  // one index list per renderer list
    MinMaxAABB casterBounds;  // when bounds were asked for
    JobFence casterCullingFence;
    // This light's own split-0 caster planes (a spot light's frustum, or the
    // planes from the camera's volume).
    Plane casterPlanes[kShadowCasterPlanesPerSlot];
    int32_t casterPlaneCount = 0;

    ShadowCasterCullingRecord() = default;
    ShadowCasterCullingRecord(const ShadowCasterCullingRecord&) = delete;
    ShadowCasterCullingRecord& operator=(const ShadowCasterCullingRecord&) = delete;
    // Completes the fence and frees the index lists.
    ~ShadowCasterCullingRecord();
};

// Gives the record its index lists and caster planes, and the culling
// parameters the scene culler runs with.
void PrepareLightShadowCasterCulling(const ActiveLight& light, ShadowCullData& shadowCullData,
    const SceneCullingParameters& passParameters, ShadowCasterCullingRecord& record);

// The pass's per-shadow-light records (CullResults::shadowCullingRecords):
// directional lights first, on the main thread right after light culling is
// scheduled; then local lights [first, end), from light culling's combine job.
void CullDirectionalShadowCasters(int32_t recordCount, CullResults& results);
void CullLocalShadowCasters(int32_t firstRecord, int32_t endRecord, CullResults& results);

// Appends a record for the active light (an empty caster box, no casters yet).
void AddShadowedLightRecord(CullResults& results, int32_t activeLightIndex);
// Active lights [first, end) that cast shadows on screen get a record and its
// index; the others index -1. Returns how many records were added.
int32_t AssignShadowedLightRecords(CullResults& results, int32_t first, int32_t end);

// The shadow renderer's call before it draws a light's map: the per-renderer-type
// visibility callbacks see the light's casters.
void InvokeShadowCasterCullingCallbacks(const CullingOutput& casters, const ShadowCullData& shadowCullData,
    const SharedLightData& light);

// Per-layer cull distances of a directional light's casters: the smaller of
// the camera's and the light's, 0 meaning no limit on either side.
void CombineLayerCullDistances(const float* camera, const float* light, float* out);

// Split assignment. A split description as the shadow renderer fills it.
struct ShadowCascadeSplit
{
    bool used = false;
    Vector3f sphereCenter = Vector3f(0, 0, 0);
    float sphereRadius = 0.0f;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
};

struct ShadowSplitTest
{
    uint8_t bit = 0;
    Vector3f sphereCenter;
    float sphereRadius = 0.0f;
    Vector3f lightSpaceCenter;  // for the sphere test
    Plane planes[12];
    int32_t planeCount = 0;
};

void CalculateCascadeCasterMasks(uint8_t* masks, const AABB* casterBounds, int32_t casterCount,
    const ShadowCascadeSplit* splits, int32_t splitCount, const Matrix4x4f& lightLocalToWorld,
    ShadowCullData& shadowCullData, int32_t useSplitSpheres);
void CalculateCubeFaceCasterMasks(uint8_t* masks, const AABB* casterBounds, int32_t casterCount,
    const Matrix4x4f faceViews[6], const Matrix4x4f faceProjections[6], ShadowCullData* shadowCullData);
// One list per split with the casters whose bit is set, in order.
void SplitCasterIndicesByMask(dynamic_array<dynamic_array<int32_t>>& out, const uint8_t* masks,
    const int32_t* casterIndices, int32_t casterCount, int32_t splitCount);
float CalculateCasterExtrusion(const Vector3f& lightForward, const AABB& bounds, const Plane* planes, int32_t planeCount,
    float radius);
uint8_t CalculateCasterSplitMask(uint8_t allSplitBits, const AABB& bounds, const ShadowSplitTest* tests,
    int32_t testCount, const Vector3f& right, const Vector3f& up, const Vector3f& forward, const Plane* planes,
    bool useSplitSpheres);
