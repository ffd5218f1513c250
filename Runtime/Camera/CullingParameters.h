#pragma once
// What a culling pass works on and writes: the scene nodes of each renderer
// list with their parallel bounds, the parameters the viewer fills in (planes,
// masks, layer distances, LOD data), and the per-list index lists the culling
// jobs write into. Nothing here knows the viewer: cameras and shadow views fill
// the same parameters.
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class BaseRenderer;

typedef int32_t SceneHandle;
enum : SceneHandle { kInvalidSceneHandle = -1 };

// Bits of a scene node's flags word.
enum : uint32_t
{
    kSceneNodeLODIndexMask = 0x0FFFFFFFu,   // index of the node's LOD group; 0 = none
    kSceneNodeWillRenderObject = 1u << 28,  // the game object handles "OnWillRenderObject"
    kSceneNodeRemovalPending = 1u << 29,    // leaving the scene: culling and preparation skip it
    kSceneNodeShadowCastingShift = 30,      // shadow casting mode (3 = shadows only)
};

// One renderer as culling sees it; the same layout for scene and intermediate entries.
struct SceneNode
{
    BaseRenderer* renderer = nullptr;  // null for an empty slot
    int32_t layer = 0;
    int32_t staticIndex = -1;          // index in the static occlusion data; -1 for none
    uint16_t lodDataIndex = 0;         // which LOD data record the LOD group index refers to
    uint8_t lodMask = 0;               // the renderer's levels in its LOD group
    uint8_t dynamicOccludee = 1;
    uint32_t flags = 0;

    uint32_t GetLODIndex() const { return flags & kSceneNodeLODIndexMask; }
    uint32_t GetShadowCastingMode() const { return flags >> kSceneNodeShadowCastingShift; }
};

// Per LOD group manager: the active level mask and fade value of each group for this viewer.
struct LODDataArray
{
    const uint8_t* masks = nullptr;
    const float* fades = nullptr;
    uint32_t count = 0;
};

// One renderer list: nodes with their bounds, in the same order.
struct RendererListEntry
{
    const AABB* bounds = nullptr;
    const SceneNode* nodes = nullptr;
    uint32_t count = 0;
};

// The built-in renderer lists; batch renderer groups follow from list 6 on.
enum RendererListIndex
{
    kStaticRenderers = 0,
    kDynamicRenderers = 1,
    kSceneIntermediateRenderers = 2,
    kCameraIntermediateRenderers = 3,
    kOcclusionRendererList0 = 4,
    kOcclusionRendererList1 = 5,  // never turned into render nodes
    kBuiltinRendererListCount = 6,
};

// Indices into one renderer list, written in place by the culling jobs.
struct IndexList
{
    int32_t* indices = nullptr;
    int32_t size = 0;
    int32_t reservedSize = 0;

    // Room for `capacity` entries (TempJobAlloc, alignment 16), size 0.
    static int32_t* Allocate(IndexList& list, int32_t capacity);
    static void Free(IndexList& list);
};

struct BatchCullingResults;
struct CullingOutput
{
    IndexList* lists = nullptr;
    int32_t listCount = 0;
    uint8_t useOcclusionCulling = 0;  // never set here: no occlusion-culling module exists
    void* occlusionVisibility = nullptr;
    BatchCullingResults* batchCullingResults = nullptr;
};

// Sets listCount and gives each list a capacity equal to its renderer list's node count.
void AllocateIndexListsForRendererLists(const RendererListEntry* rendererLists, int32_t listCount, CullingOutput& out);
// Frees every list's indices and the list array; null pointers stay.
void FreeCullingOutput(CullingOutput& output);

enum LayerCullMode : int32_t
{
    kLayerCullNone = 0,
    kLayerCullPlanar = 1,
    kLayerCullSpherical = 2,
};

struct LODParameters
{
    uint8_t isOrthographic = 0;
    Vector3f cameraPosition = Vector3f(0.0f, 0.0f, 0.0f);
    float fieldOfView = 60.0f;
    float orthoSize = 5.0f;
    int32_t cameraPixelHeight = 0;
};

// Culls a range's surviving indices further; returns the new count.
typedef int32_t (*CullingVisibilityCallback)(const SceneNode* nodes, const AABB* bounds, int32_t* indices,
    int32_t count, void* userData);

struct SceneCullingParameters
{
    enum { kMaxCullingPlanes = 10, kLayerCount = 32 };

    LODParameters lodParameters;
    Plane cullingPlanes[kMaxCullingPlanes];
    int32_t cullingPlaneCount = 0;
    int32_t cullingMask = -1;
    uint64_t sceneCullingMask = uint64_t(1) << 63;
    float layerCullDistances[kLayerCount] = {};
    int32_t layerCullMode = kLayerCullNone;
    // Planar layer culling: one plane per layer with this normal and the distance
    // term layerCullDistances[layer] + layerCullPlaneOffset. Spherical: the squared
    // distance from `position` to a box centre against the layer's distance squared.
    Vector3f layerCullPlaneNormal = Vector3f(0.0f, 0.0f, 0.0f);
    float layerCullPlaneOffset = 0.0f;
    Matrix4x4f cullingMatrix;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    RendererListEntry* rendererLists = nullptr;
    int32_t rendererListCount = 0;
    const LODDataArray* lodData = nullptr;
    uint32_t lodDataCount = 0;
    uint8_t lightmapFlag = 0;
    uint8_t cullLights = 0;
    uint8_t cullReflectionProbes = 0;
    uint8_t stereo = 0;
    uint8_t wantCasterBounds = 0;
    uint8_t perObjectCullingWanted = 1;
    uint8_t cullShadowCasters = 1;
    int32_t renderingPath = 1;
    const void* occlusionData = nullptr;
    int32_t occlusionJobLimit = 6;
    CullingOutput* output = nullptr;
    int32_t cullRequestValue0 = 0;
    int32_t cullRequestValue1 = 0;
    CullingVisibilityCallback visibilityCallback = nullptr;
    void* visibilityCallbackUserData = nullptr;

    SceneCullingParameters() { cullingMatrix.SetIdentity(); }

    // Copies the LOD parameters, the first planeCount planes (at most 10) and the
    // masks; layer culling goes back to none.
    void SetCullingPlanes(const LODParameters& lod, int32_t mask, uint64_t sceneMask, const Plane* planes,
        int32_t planeCount);
};
