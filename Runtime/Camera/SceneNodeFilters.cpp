/*
 * Decides which scene nodes survive culling, working on lists of node indices. The Cull functions
 * for node ranges append survivors to an output list, while the filters shrink an existing list in
 * place, and both keep ascending input ascending. Plane tests go through PlaneBlocks, which checks
 * a box against four planes at a time; the other tests are small predicates shared by the loops.
 * Nothing is kept between calls, so separate ranges can run on several threads as long as their
 * outputs do not overlap.
 */
#include "Runtime/Camera/SceneNodeFilters.h"

#include <cfloat>

#include "Runtime/Graphics/BaseRenderer.h"

namespace
{
// Compiler vector types of four lanes. Comparing two float4 values gives -1 or 0 per lane, which
// is what int4 collects.
typedef float float4 __attribute__((vector_size(16)));
typedef int32_t int4 __attribute__((vector_size(16)));

inline float AbsF(float v) { return v < 0.0f ? -v : v; }

// LOD index 0 means the node is not subject to LOD selection and passes. For other indices,
// missing or too short LOD data hides the node. A mask entry of 2 shows a node whose lodMask is 2
// and hides one whose lodMask is 4.
inline bool LODVisible(const SceneNode& node, const LODDataArray* lodData, uint32_t lodDataCount)
{
    const uint32_t lodIndex = node.GetLODIndex();
    if (lodIndex == 0)
        return true;
    if (lodData == nullptr || node.lodDataIndex >= lodDataCount)
        return false;
    const LODDataArray& data = lodData[node.lodDataIndex];
    if (data.masks == nullptr || lodIndex >= data.count)
        return false;
    return (data.masks[lodIndex] & node.lodMask) != 0;
}

// A node whose removal is pending still sits in the array, so it has to be rejected by its flag.
// The layer is cut to 0 to 31 to keep the shift valid; layer 5 tests bit 0x20.
inline bool MaskVisible(const SceneNode& node, uint32_t cullingMask, const LODDataArray* lodData, uint32_t lodDataCount)
{
    return (cullingMask & (1u << (uint32_t(node.layer) & 31u))) != 0 && node.renderer != nullptr &&
           (node.flags & kSceneNodeRemovalPending) == 0 && LODVisible(node, lodData, lodDataCount);
}

// A distance of 0 means the layer has no limit. Otherwise the limit is added to the offset to
// place the plane along the normal.
inline bool PlanarLayerPass(const Vector3f& n, float distance, float offset, const AABB& box)
{
    if (distance == 0.0f)
        return true;
    return IsBoxInFrontOfPlane(Plane(n, distance + offset), box);
}

// Measures to the box centre, not to its nearest side: with a limit of 100, a box centred 110 away
// is dropped even if its extent is 20. Squared values avoid a square root, and a centre exactly at
// the limit passes.
inline bool SphericalLayerPass(const Vector3f& position, float distance, const AABB& box)
{
    if (distance == 0.0f)
        return true;
    const Vector3f d = box.m_Center - position;
    return d.x * d.x + d.y * d.y + d.z * d.z <= distance * distance;
}

// Planes in blocks of four lanes; a partial last block repeats the last plane.
struct PlaneBlocks
{
    // Each component has its own array, indexed by block and lane. The absolute normals are stored
    // because the box radius needs them for each box tested.
    float4 nx[3], ny[3], nz[3], d[3], ax[3], ay[3], az[3];
    int count = 0;

    explicit PlaneBlocks(const Plane* planes, int planeCount)
    {
        // Three blocks hold 12 planes; further planes are ignored, which can only let more boxes
        // through.
        if (planeCount > 12)
            planeCount = 12;
        // Rounds up: 6 planes give (6 + 3) / 4 = 2 blocks, and lanes 6 and 7 repeat plane 5. A
        // repeated plane cannot change the outcome.
        count = (planeCount + 3) / 4;
        for (int b = 0; b < count; ++b)
            for (int lane = 0; lane < 4; ++lane)
            {
                int i = b * 4 + lane;
                if (i >= planeCount)
                    i = planeCount - 1;
                const Plane& p = planes[i];
                nx[b][lane] = p.normal.x;
                ny[b][lane] = p.normal.y;
                nz[b][lane] = p.normal.z;
                d[b][lane] = p.distance;
                ax[b][lane] = AbsF(p.normal.x);
                ay[b][lane] = AbsF(p.normal.y);
                az[b][lane] = AbsF(p.normal.z);
            }
    }

    // Blocks must not exceed count, because later blocks are never filled in. A box is rejected
    // when it lies wholly behind at least one plane; one that is outside the volume near a corner
    // but behind no single plane is kept.
    template<int Blocks>
    inline bool Visible(const AABB& box) const
    {
        const float4 cx = {box.m_Center.x, box.m_Center.x, box.m_Center.x, box.m_Center.x};
        const float4 cy = {box.m_Center.y, box.m_Center.y, box.m_Center.y, box.m_Center.y};
        const float4 cz = {box.m_Center.z, box.m_Center.z, box.m_Center.z, box.m_Center.z};
        const float4 ex = {box.m_Extent.x, box.m_Extent.x, box.m_Extent.x, box.m_Extent.x};
        const float4 ey = {box.m_Extent.y, box.m_Extent.y, box.m_Extent.y, box.m_Extent.y};
        const float4 ez = {box.m_Extent.z, box.m_Extent.z, box.m_Extent.z, box.m_Extent.z};
        int4 outside = {0, 0, 0, 0};
        for (int b = 0; b < Blocks; ++b)
        {
            const float4 dist = nx[b] * cx + ny[b] * cy + nz[b] * cz + d[b];
            // The box's reach along the plane normal. For normal (1, 0, 0), distance 0, centre x
            // -3 and extent x 2, the sum is -3 + 2 = -1 and the box is outside; an extent of 4
            // gives 1 and it stays.
            const float4 radius = ax[b] * ex + ay[b] * ey + az[b] * ez;
            outside |= (dist + radius) < 0.0f;
        }
        return (outside[0] | outside[1] | outside[2] | outside[3]) == 0;
    }

    // Picks the block count at run time for callers that have not fixed it; without planes each
    // box passes.
    inline bool Visible(const AABB& box) const
    {
        switch (count)
        {
            case 0: return true;
            case 1: return Visible<1>(box);
            case 2: return Visible<2>(box);
            default: return Visible<3>(box);
        }
    }
};

// One specialised loop per plane-block count and layer-cull mode.
template<int Blocks, int Mode, bool SkipShadowsOnly>
int32_t CullRange(int32_t* out, const PlaneBlocks& planes, const SceneCullingParameters& params,
    const SceneNode* nodes, const AABB* bounds, int32_t first, int32_t end)
{
    const uint32_t mask = uint32_t(params.cullingMask);
    const LODDataArray* lodData = params.lodData;
    const uint32_t lodDataCount = params.lodDataCount;
    const float* distances = params.layerCullDistances;
    const Vector3f position = params.position;
    int32_t n = 0;
    // Branch-free per node: every test is evaluated and the index is written
    // always, the count moving only for survivors (random visibility would
    // otherwise mispredict at every node).
    for (int32_t i = first; i < end; ++i)
    {
        const SceneNode& node = nodes[i];
        const AABB& box = bounds[i];
        const uint32_t layer = uint32_t(node.layer) & 31u;
        bool keep = ((mask >> layer) & 1u) != 0;
        keep &= node.renderer != nullptr;
        keep &= (node.flags & kSceneNodeRemovalPending) == 0;
        // LOD tables are read only for nodes that have a LOD index, so this test stays behind a
        // branch.
        if (node.GetLODIndex() != 0)
            keep &= LODVisible(node, lodData, lodDataCount);
        // Mode 3 nodes are left out of the visible list, yet PassesShadowCasterTests accepts them
        // as casters.
        if constexpr (SkipShadowsOnly)
            keep &= node.GetShadowCastingMode() != 3;
        if constexpr (Mode == kLayerCullPlanar)
            keep &= PlanarLayerPass(params.layerCullPlaneNormal, distances[layer], params.layerCullPlaneOffset, box);
        else if constexpr (Mode == kLayerCullSpherical)
        {
            const float t = distances[layer];
            const float dx = box.m_Center.x - position.x, dy = box.m_Center.y - position.y, dz = box.m_Center.z - position.z;
            // The single | evaluates both sides and so avoids a branch; a limit of 0 still means
            // no limit.
            keep &= (t == 0.0f) | (dx * dx + dy * dy + dz * dz <= t * t);
        }
        keep &= planes.Visible<Blocks>(box);
        // Written before the verdict counts, so out needs room for the whole range. If nodes 10,
        // 11 and 12 are tested and 11 fails, 11 lands in out[1] and is then overwritten by 12,
        // leaving n at 2.
        out[n] = i;
        n += keep ? 1 : 0;
    }
    return n;
}

template<int Blocks, bool SkipShadowsOnly>
int32_t CullRangeByMode(int32_t* out, const PlaneBlocks& planes, const SceneCullingParameters& params,
    const SceneNode* nodes, const AABB* bounds, int32_t first, int32_t end)
{
    // Chosen once per range so the node loop carries no mode test; values other than the two named
    // ones apply no layer distance.
    switch (params.layerCullMode)
    {
        case kLayerCullPlanar:
            return CullRange<Blocks, kLayerCullPlanar, SkipShadowsOnly>(out, planes, params, nodes, bounds, first, end);
        case kLayerCullSpherical:
            return CullRange<Blocks, kLayerCullSpherical, SkipShadowsOnly>(out, planes, params, nodes, bounds, first, end);
        default:
            return CullRange<Blocks, kLayerCullNone, SkipShadowsOnly>(out, planes, params, nodes, bounds, first, end);
    }
}

// Works in place because the write position never gets ahead of the read position. The predicate
// is called once per entry in list order, which SplitByOcclusionByte relies on for its side
// effect.
template<class Keep>
void Compact(IndexList& list, Keep keep)
{
    int32_t n = 0;
    for (int32_t k = 0; k < list.size; ++k)
    {
        const int32_t i = list.indices[k];
        if (keep(i))
            list.indices[n++] = i;
    }
    list.size = n;
}

// Compares the squared distance from the sphere centre to the nearest point of the box. An offset
// of 5 against an extent of 3 leaves 2 on that axis, squared 4; with radius 2 the test 4 < 4
// fails, so a box that merely touches is out.
inline bool InSphere(const Vector3f& s, float r, const AABB& box)
{
    float sq = 0.0f;
    // Indexing from x relies on Vector3f keeping x, y and z as consecutive floats.
    const float* c = &box.m_Center.x;
    const float* e = &box.m_Extent.x;
    const float* sc = &s.x;
    for (int a = 0; a < 3; ++a)
    {
        float v = AbsF(c[a] - sc[a]) - e[a];
        if (v < 0.0f)
            v = 0.0f;
        sq += v * v;
    }
    return sq < r * r;
}
} // namespace

bool IsNodeVisibleInMask(const SceneNode& node, const SceneCullingParameters& params, const LODDataArray* lodData,
    uint32_t lodDataCount)
{
    return MaskVisible(node, uint32_t(params.cullingMask), lodData, lodDataCount);
}

bool PassesLayerCullDistance(const SceneNode& node, const AABB& box, const SceneCullingParameters& params)
{
    const float t = params.layerCullDistances[node.layer & 31];
    switch (params.layerCullMode)
    {
        case kLayerCullSpherical: return SphericalLayerPass(params.position, t, box);
        case kLayerCullPlanar: return PlanarLayerPass(params.layerCullPlaneNormal, t, params.layerCullPlaneOffset, box);
        default: return true;
    }
}

// Applies the spherical test whatever layerCullMode says. A layer with distance 0 is never beyond.
bool IsBeyondSphericalLayerDistance(int32_t layer, const AABB& box, const SceneCullingParameters& params)
{
    return !SphericalLayerPass(params.position, params.layerCullDistances[layer & 31], box);
}

bool PassesShadowCasterTests(const ShadowCasterCullingContext& context, const SceneNode& node, const AABB& box)
{
    if (node.GetShadowCastingMode() == 0 || node.renderer == nullptr)
        return false;
    // With excludeLightmapped set, a renderer passes only if the low 16 bits of its lightmap
    // indices are all ones.
    if (context.excludeLightmapped && (node.renderer->GetLightmapIndices() & 0xFFFFu) != 0xFFFFu)
        return false;
    if ((context.cullingMask & (1u << (uint32_t(node.layer) & 31u))) == 0)
        return false;
    // A null distance table is treated like a limit of 0, so no layer is cut by distance.
    const float t = context.layerCullDistances != nullptr ? context.layerCullDistances[node.layer & 31] : 0.0f;
    if (t == 0.0f)
        return true;
    if (context.spherical)
        return SphericalLayerPass(context.cameraPosition, t, box);
    return PlanarLayerPass(context.layerCullPlaneNormal, t, context.layerCullPlaneOffset, box);
}

// Appends after the entries already in output, which needs room for end - first more. Shadow
// casting mode 3 is left out, as in CullVisibleNodesByPlanes.
void CullNodesByVisibilityMask(IndexList& output, const SceneCullingParameters& params, const SceneNode* nodes,
    int32_t first, int32_t end)
{
    int32_t* out = output.indices + output.size;
    int32_t n = 0;
    for (int32_t i = first; i < end; ++i)
        if (nodes[i].GetShadowCastingMode() != 3 && IsNodeVisibleInMask(nodes[i], params, params.lodData, params.lodDataCount))
            out[n++] = i;
    output.size += n;
}

namespace
{
template<bool SkipShadowsOnly>
void CullByPlanes(IndexList& output, const SceneCullingParameters& params, const SceneNode* nodes, const AABB* bounds,
    int32_t first, int32_t end)
{
    // Without planes nothing is appended, which is not the same as everything passing;
    // SceneCullingJob takes the mask path in that case.
    if (params.cullingPlaneCount <= 0)
        return;
    const PlaneBlocks planes(params.cullingPlanes, params.cullingPlaneCount);
    int32_t* out = output.indices + output.size;
    int32_t n;
    switch (planes.count)
    {
        case 1: n = CullRangeByMode<1, SkipShadowsOnly>(out, planes, params, nodes, bounds, first, end); break;
        case 2: n = CullRangeByMode<2, SkipShadowsOnly>(out, planes, params, nodes, bounds, first, end); break;
        default: n = CullRangeByMode<3, SkipShadowsOnly>(out, planes, params, nodes, bounds, first, end); break;
    }
    output.size += n;
}
}

// Keeps nodes of shadow casting mode 3, unlike CullVisibleNodesByPlanes.
void CullNodeRange(IndexList& output, const SceneCullingParameters& params, const SceneNode* nodes,
    const AABB* bounds, int32_t first, int32_t end)
{
    CullByPlanes<false>(output, params, nodes, bounds, first, end);
}

void CullVisibleNodesByPlanes(IndexList& output, const SceneCullingParameters& params, const SceneNode* nodes,
    const AABB* bounds, int32_t first, int32_t end)
{
    CullByPlanes<true>(output, params, nodes, bounds, first, end);
}

// Tests distance alone, so the list must already have passed the mask test.
void FilterByLayerCullDistance(const SceneCullingParameters& params, const SceneNode* nodes, const AABB* bounds,
    IndexList& list)
{
    if (params.layerCullMode == kLayerCullNone)
        return;
    Compact(list, [&](int32_t i) { return PassesLayerCullDistance(nodes[i], bounds[i], params); });
}

// Repeats the mask and LOD tests as well, for lists that did not come from the range jobs; the
// combine job uses it when occlusion culling is on.
void FilterVisibleByLayerCullDistance(const SceneCullingParameters& params, const SceneNode* nodes, const AABB* bounds,
    IndexList& list)
{
    Compact(list, [&](int32_t i) {
        return IsNodeVisibleInMask(nodes[i], params, params.lodData, params.lodDataCount) &&
               PassesLayerCullDistance(nodes[i], bounds[i], params) && nodes[i].GetShadowCastingMode() != 3;
    });
}

void FilterByMaskAndLayerCullDistance(const SceneCullingParameters& params, const SceneNode* nodes, const AABB* bounds,
    IndexList& list)
{
    Compact(list, [&](int32_t i) {
        return IsNodeVisibleInMask(nodes[i], params, params.lodData, params.lodDataCount) &&
               PassesLayerCullDistance(nodes[i], bounds[i], params);
    });
}

// Looks at planes alone. With a plane count of 0 the list stays whole, in contrast to
// CullByPlanes.
void FilterByPlanesSoA(const SceneCullingParameters& params, const AABB* bounds, IndexList& list)
{
    const PlaneBlocks planes(params.cullingPlanes, params.cullingPlaneCount);
    Compact(list, [&](int32_t i) { return planes.Visible(bounds[i]); });
}

// Nodes with a nonzero dynamicOccludee stay in list and the rest are appended to other, which must
// have room for them on top of its present entries. Both lists keep their order.
void SplitByOcclusionByte(const SceneNode* nodes, IndexList& list, IndexList& other)
{
    Compact(list, [&](int32_t i) {
        if (nodes[i].dynamicOccludee != 0)
            return true;
        other.indices[other.size++] = i;
        return false;
    });
}

void FilterShadowCasters(const ShadowCasterCullingContext& context, const SceneNode* nodes, const AABB* bounds,
    IndexList& list)
{
    Compact(list, [&](int32_t i) { return PassesShadowCasterTests(context, nodes[i], bounds[i]); });
}

void CullShadowCastersInSphere(const ShadowCasterCullingContext& context, const SceneNode* nodes, const AABB* bounds,
    IndexList& list)
{
    Compact(list, [&](int32_t i) {
        return PassesShadowCasterTests(context, nodes[i], bounds[i]) &&
               InSphere(context.sphereCenter, context.sphereRadius, bounds[i]);
    });
}

// Two stages: the cheap world box test first, then a tighter one for the nodes that remain.
void CullShadowCastersInPlanes(const ShadowCasterCullingContext& context, const SceneNode* nodes, const AABB* bounds,
    IndexList& list)
{
    const PlaneBlocks planes(context.frustumPlanes, 6);
    Compact(list, [&](int32_t i) {
        // This test also rejects null renderers, so the renderer may be used below it.
        if (!PassesShadowCasterTests(context, nodes[i], bounds[i]) || !planes.Visible(bounds[i]))
            return false;
        // The local box under the renderer's matrix is tighter than its world box.
        const TransformInfo& info = nodes[i].renderer->GetTransformInfo();
        const Matrix4x4f& m = info.worldMatrix;
        const AABB& local = info.localAABB;
        // The local centre moved to world space, translation column included.
        const Vector3f centre(
            m.Get(0, 0) * local.m_Center.x + m.Get(0, 1) * local.m_Center.y + m.Get(0, 2) * local.m_Center.z + m.Get(0, 3),
            m.Get(1, 0) * local.m_Center.x + m.Get(1, 1) * local.m_Center.y + m.Get(1, 2) * local.m_Center.z + m.Get(1, 3),
            m.Get(2, 0) * local.m_Center.x + m.Get(2, 1) * local.m_Center.y + m.Get(2, 2) * local.m_Center.z + m.Get(2, 3));
        const float* e = &local.m_Extent.x;
        for (const Plane& p : context.frustumPlanes)
        {
            // Projects each matrix column onto the plane normal and scales it by the local extent.
            // A column of length 2 along the normal with extent 1 adds 2 to the radius, so scale
            // and rotation are accounted for.
            float radius = 0.0f;
            for (int axis = 0; axis < 3; ++axis)
                radius += AbsF((p.normal.x * m.Get(0, axis) + p.normal.y * m.Get(1, axis) + p.normal.z * m.Get(2, axis)) * e[axis]);
            if (p.GetDistanceToPoint(centre) + radius < 0.0f)
                return false;
        }
        return true;
    });
}

// An empty list returns the inverted start box, minimum FLT_MAX and maximum -FLT_MAX, so callers
// must check for it before taking a centre or size. Merging it into other bounds by minimum and
// maximum changes nothing.
MinMaxAABB ComputeBoundsOfList(const AABB* bounds, const IndexList& list)
{
    MinMaxAABB result(Vector3f(FLT_MAX, FLT_MAX, FLT_MAX), Vector3f(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    for (int32_t k = 0; k < list.size; ++k)
    {
        const AABB& b = bounds[list.indices[k]];
        result.m_Min = Min(result.m_Min, b.GetMin());
        result.m_Max = Max(result.m_Max, b.GetMax());
    }
    return result;
}
