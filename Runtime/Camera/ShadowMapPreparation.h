#pragma once
// One shadow map of one light for one camera, before it is drawn: its size and
// format, the cascades of a directional light (tiles of one texture), the six
// faces of a point light or the spot view, the world-to-shadow matrices that
// receivers sample with, and which casters each split draws. The main thread
// fills a header (PrepareShadowMap); a job computes the projections
// (ShadowPrepareJob); drawing waits for the job's fence.
#include <atomic>
#include <cstdint>

#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"

class SharedLightData;
struct GraphicsCaps;
struct QualitySetting;
struct TierGraphicsSettings;

enum
{
    kMaxShadowCascades = 4,
    kShadowMapFormatShadowAuto = 143,  // a depth texture sampled with comparison
    kShadowMapFormatDepthAuto = 142,
};

enum ShadowProjectionMode
{
    kShadowProjectionCloseFit = 0,
    kShadowProjectionStableFit = 1,
};

// What the device offers shadow maps.
struct ShadowMapDeviceLimits
{
    int32_t maxRenderTextureSize = 4096;
    int32_t maxCubeMapSize = 4096;
    float videoMemoryMB = 512.0f;
    bool nativeShadowMaps = true;   // comparison sampling of depth textures
    bool depthCubeMaps = false;     // cube maps of depth
    bool cubeFormat8Fallback = false;
    bool reversedZ = false;
    // Which of the colour formats a point light's cube may fall back to can be rendered to.
    bool (*canRender)(int32_t format) = nullptr;
};
ShadowMapDeviceLimits GetShadowMapDeviceLimits(const GraphicsCaps& caps);

// The quality and tier values a shadow map is made with.
struct ShadowMapSettings
{
    int32_t shadows = 2;  // 0 disabled, 1 hard only, 2 all
    int32_t shadowResolution = 1;
    int32_t shadowProjection = kShadowProjectionStableFit;
    int32_t shadowCascades = 1;
    float shadowDistance = 40.0f;
    float shadowNearPlaneOffset = 3.0f;
    float shadowCascade2Split = 0.33333334f;
    Vector3f shadowCascade4Split = Vector3f(0.06666667f, 0.2f, 0.46666667f);
    bool useCascadedShadowMaps = true;
    bool prefer32BitShadowMaps = false;
};
ShadowMapSettings GetShadowMapSettings(const QualitySetting& quality, const TierGraphicsSettings& tier);

struct ShadowSplitData
{
    bool valid = false;
    Matrix4x4f lightMatrix = Matrix4x4f::identity;  // columns right, up, forward, position
    Matrix4x4f view = Matrix4x4f::identity;
    Matrix4x4f projection = Matrix4x4f::identity;
    Matrix4x4f deviceProjectionView = Matrix4x4f::identity;
    Matrix4x4f worldToShadow = Matrix4x4f::identity;
    Vector3f sphereCenter = Vector3f(0, 0, 0);
    float sphereRadius = 0.0f;
    Vector2f texelSize = Vector2f(0, 0);
    float splitNear = 0.0f, splitFar = 0.0f;  // view distances
    float nearClip = 0.0f, farClip = 0.0f;    // of the projection
};

class ShadowMapJobHeader
{
public:
    ShadowMapJobHeader(SharedLightData& light, const ShadowCullData& camera);
    ShadowMapJobHeader(const ShadowMapJobHeader&) = delete;
    ShadowMapJobHeader& operator=(const ShadowMapJobHeader&) = delete;
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the header.
    void Release();
    // Waits for the preparation job and for the job after it that drops the
    // preparation's reference: that job must not outlive the frame, or a queue
    // shut down before it ran would leave the header behind in the job memory.
    void Complete()
    {
        CompleteJobFence(fence);
        CompleteJobFence(releaseFence);
    }

    SharedLightData* light = nullptr;
    MinMaxAABB receiverBounds;
    int32_t shadowProjection = 0;
    int32_t width = 0, height = 0;
    int32_t cube = 0;
    int32_t resolutionReduction = 0;
    int32_t customResolution = 0;
    float nearPlaneOffset = 0.0f;
    int32_t format = 0;
    int32_t depthMode = 1;
    Matrix4x4f cameraProjection = Matrix4x4f::identity;  // stable fit
    Matrix4x4f cameraToWorld = Matrix4x4f::identity;
    ShadowCullData camera;
    Matrix4x4f cameraClipToWorld = Matrix4x4f::identity;
    float splitStart = 0.0f;
    // Casters: their world bounds and the splits each draws into.
    dynamic_array<AABB> casterBounds;
    dynamic_array<uint8_t> casterSplitMasks;
    dynamic_array<AABB> extraBounds;
    dynamic_array<uint8_t> extraSplitMasks;
    // Light parameters copied by the job.
    int32_t lightType = 0;
    float range = 0.0f;
    int32_t shadowType = 0;
    float shadowBias = 0.0f, normalBias = 0.0f, shadowNearPlane = 0.0f;
    Vector3f lightPosition = Vector3f(0, 0, 0);
    Vector3f lightForward = Vector3f(0, 0, 1);
    JobFence fence;
    JobFence releaseFence;
    ShadowSplitData splits[kMaxShadowCascades];
    Vector4f splitSpheres[kMaxShadowCascades];
    float splitDistances[kMaxShadowCascades + 1] = {};
    float splitFractions[kMaxShadowCascades + 1] = {};
    int32_t atlasColumns = 1, atlasRows = 1, tileWidth = 0, tileHeight = 0;
    int32_t processedSplitCount = 0;
    int32_t cascadeCount = 1;
    Matrix4x4f faceViews[6];
    Matrix4x4f faceProjections[6];
    Vector3f faceDirections[6];
    Matrix4x4f spotView = Matrix4x4f::identity;
    Matrix4x4f spotProjection = Matrix4x4f::identity;
    Matrix4x4f worldToShadow[kMaxShadowCascades];
    bool useCascadedShadowMaps = false;
    int32_t qualityShadows = 0;
    float qualityShadowDistance = 0.0f;
    bool reversedZ = false;

    // Use Release; public only for the allocator's delete.
    ~ShadowMapJobHeader();

private:
    std::atomic<int32_t> m_RefCount {1};
};

// The smallest power of two not below n; 0 for 0.
int32_t NextPowerOfTwo(int32_t n);
// kind 0 spot, 1 directional, 2 point.
int32_t GetShadowMapSizeLimit(int32_t kind, int32_t customResolution, int32_t reduction, const ShadowMapDeviceLimits& limits);
int32_t CalculateShadowMapSize(const ShadowCullData& camera, int32_t lightType, const Vector2f& onScreenSize,
    int32_t reduction, int32_t customResolution, const ShadowMapDeviceLimits& limits);
// Columns and rows of the cascade tiles.
void GetShadowAtlasLayout(int32_t cascadeCount, int32_t& columns, int32_t& rows);
// The cascade count used (1, 2 or 4), the split distances and fractions (5 each).
int32_t ComputeShadowCascadeSplits(const ShadowMapSettings& settings, bool directional, bool orthographic,
    float splitStart, float shadowDistance, float distances[5], float fractions[5]);
// Copies the projection; reversed depth negates its z row.
void ApplyReversedZToProjection(bool reversed, const Matrix4x4f& in, Matrix4x4f& out);

// What the main thread knows of one light's shadow map request.
struct ShadowMapRequest
{
    SharedLightData* light = nullptr;
    MinMaxAABB receiverBounds;
    const ShadowCullData* camera = nullptr;
    float splitStart = 0.0f;  // where the first cascade starts (the near clip)
    Vector2f onScreenSize = Vector2f(1, 1);
    Vector2f onScreenSizeOtherEye = Vector2f(0, 0);
    const AABB* casterBounds = nullptr;
    int32_t casterCount = 0;
    const AABB* extraBounds = nullptr;
    int32_t extraCount = 0;
};

// Null for empty receivers, no casters or no renderable point-light format;
// otherwise a header (one reference for the caller) whose job is scheduled.
ShadowMapJobHeader* PrepareShadowMap(const ShadowMapRequest& request, const ShadowMapSettings& settings,
    const ShadowMapDeviceLimits& limits);
// The job body (also callable directly).
void ShadowPrepareJob(ShadowMapJobHeader& header);
