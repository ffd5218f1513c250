#pragma once
// The innermost loops of culling: tests of scene nodes against a viewer's
// masks, layer distances and planes. Range filters write the passing indices of
// [first, end) in ascending order; list filters compact an index list in place,
// keeping the survivors' order. A box is rejected by a plane only when it lies
// completely behind it: n . c + d + |n| . e < 0. No filter allocates.
#include <cstdint>

#include "Runtime/Camera/CullingParameters.h"

// A shadow view's setup for its casters.
struct ShadowCasterCullingContext
{
    uint8_t spherical = 0;  // layer culling by distance to cameraPosition, else by plane
    Vector3f cameraPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f layerCullPlaneNormal = Vector3f(0.0f, 0.0f, 0.0f);
    float layerCullPlaneOffset = 0.0f;
    const float* layerCullDistances = nullptr;  // 32 entries
    uint32_t cullingMask = 0xFFFFFFFFu;
    uint8_t excludeLightmapped = 0;
    // Directional lights: the culling sphere.
    Vector3f sphereCenter = Vector3f(0.0f, 0.0f, 0.0f);
    float sphereRadius = 0.0f;
    // Spot lights: the frustum.
    Plane frustumPlanes[6];
};

// Node tests.
bool IsNodeVisibleInMask(const SceneNode& node, const SceneCullingParameters& params, const LODDataArray* lodData,
    uint32_t lodDataCount);
bool PassesLayerCullDistance(const SceneNode& node, const AABB& box, const SceneCullingParameters& params);
bool IsBeyondSphericalLayerDistance(int32_t layer, const AABB& box, const SceneCullingParameters& params);
bool PassesShadowCasterTests(const ShadowCasterCullingContext& context, const SceneNode& node, const AABB& box);
// The shared plane inequality for one plane.
inline bool IsBoxInFrontOfPlane(const Plane& p, const AABB& box)
{
    const Vector3f& c = box.m_Center;
    const Vector3f& e = box.m_Extent;
    const float dist = p.normal.x * c.x + p.normal.y * c.y + p.normal.z * c.z + p.distance;
    const float radius = (p.normal.x < 0 ? -p.normal.x : p.normal.x) * e.x +
                         (p.normal.y < 0 ? -p.normal.y : p.normal.y) * e.y +
                         (p.normal.z < 0 ? -p.normal.z : p.normal.z) * e.z;
    return dist + radius >= 0.0f;
}

// Range filters: append to output (which has room for end - first more entries).
void CullNodesByVisibilityMask(IndexList& output, const SceneCullingParameters& params, const SceneNode* nodes,
    int32_t first, int32_t end);
// The frustum filter: mask, LOD, layer distance of the parameters' mode and every
// plane. With no planes the output is left as it was.
void CullNodeRange(IndexList& output, const SceneCullingParameters& params, const SceneNode* nodes,
    const AABB* bounds, int32_t first, int32_t end);
// The same for a camera: shadows-only nodes are never visible.
void CullVisibleNodesByPlanes(IndexList& output, const SceneCullingParameters& params, const SceneNode* nodes,
    const AABB* bounds, int32_t first, int32_t end);

// In-place list filters.
void FilterByLayerCullDistance(const SceneCullingParameters& params, const SceneNode* nodes, const AABB* bounds,
    IndexList& list);
void FilterVisibleByLayerCullDistance(const SceneCullingParameters& params, const SceneNode* nodes, const AABB* bounds,
    IndexList& list);
void FilterByMaskAndLayerCullDistance(const SceneCullingParameters& params, const SceneNode* nodes, const AABB* bounds,
    IndexList& list);
void FilterByPlanesSoA(const SceneCullingParameters& params, const AABB* bounds, IndexList& list);
// Keeps nodes whose occlusion byte is set; the others are appended to `other`, in order.
void SplitByOcclusionByte(const SceneNode* nodes, IndexList& list, IndexList& other);
void FilterShadowCasters(const ShadowCasterCullingContext& context, const SceneNode* nodes, const AABB* bounds,
    IndexList& list);
void CullShadowCastersInSphere(const ShadowCasterCullingContext& context, const SceneNode* nodes, const AABB* bounds,
    IndexList& list);
void CullShadowCastersInPlanes(const ShadowCasterCullingContext& context, const SceneNode* nodes, const AABB* bounds,
    IndexList& list);
// The box around every listed box; an empty list gives min = FLT_MAX, max = -FLT_MAX.
MinMaxAABB ComputeBoundsOfList(const AABB* bounds, const IndexList& list);
