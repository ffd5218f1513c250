/*
 * Sizes, formats and sets up one light's shadow map, then computes its matrices and caster masks
 * in a job. PrepareShadowMap runs on the calling thread: it fills a reference-counted
 * ShadowMapJobHeader from the request, the settings and the device limits, then schedules
 * ShadowPrepareJob on it. The job picks a path by light type: cascades in an atlas for directional
 * lights, six cube faces for point lights, one projection otherwise. Inputs and results share the
 * header, so what the job writes may be read only once its fence has completed. The header also
 * holds a reference to the light, because the job reads the light directly.
 */
#include "Runtime/Camera/ShadowMapPreparation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/SceneNodeFilters.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Begin and End are paired by hand, so an early return added to PrepareShadowMap after Begin has
// to call End as well.
NativeProfilerMarker s_PrepareShadowMapMarker(8, "Shadows.PrepareShadowmap", 0);

// Marks an empty box in IsEmpty and, in ClipSliceToBox, a ray for which no exit was found.
const float kInfinity = std::numeric_limits<float>::infinity();

// A box counts as empty while a corner still holds its inverted infinite start value. A single
// point, with equal finite corners, is not empty.
bool IsEmpty(const MinMaxAABB& box)
{
    return box.m_Min == Vector3f(kInfinity, kInfinity, kInfinity) || box.m_Max == Vector3f(-kInfinity, -kInfinity, -kInfinity);
}

// Works on an empty box without a special case: the minimum of infinity and a number is that
// number, so the first box added is taken over unchanged.
void Grow(MinMaxAABB& box, const AABB& b)
{
    const Vector3f mn = b.GetMin(), mx = b.GetMax();
    box.m_Min = Vector3f(std::min(box.m_Min.x, mn.x), std::min(box.m_Min.y, mn.y), std::min(box.m_Min.z, mn.z));
    box.m_Max = Vector3f(std::max(box.m_Max.x, mx.x), std::max(box.m_Max.y, mx.y), std::max(box.m_Max.z, mx.z));
}

// Maps clip space (-1..1) to texture space (0..1) in x, y and z.
Matrix4x4f ClipToTexture()
{
    Matrix4x4f b = Matrix4x4f::identity;
    // Half scale plus half offset: -1 gives 0, 0 gives 0.5 and 1 gives 1. The offset sits in the
    // fourth column and so is multiplied by w, which keeps the mapping right for perspective
    // matrices before the divide.
    b.Get(0, 0) = b.Get(1, 1) = b.Get(2, 2) = 0.5f;
    b.Get(0, 3) = b.Get(1, 3) = b.Get(2, 3) = 0.5f;
    return b;
}

// Transforms with the perspective divide. If the divide is not possible the origin is returned, so
// callers always get a defined point.
Vector3f TransformCorner(const Matrix4x4f& m, const Vector3f& p)
{
    Vector3f out;
    if (!m.PerspectiveMultiplyPoint3(p, out))
        return Vector3f(0, 0, 0);
    return out;
}

// A point set's bounding sphere: centred between the extremes of its spread
// around the average, so that it depends only on the points' relative layout.
void BoundingSphere(const Vector3f* points, int count, Vector3f& center, float& radius)
{
    // The count must be above zero, because the average divides by it.
    Vector3f average(0, 0, 0);
    for (int i = 0; i < count; ++i)
        average += points[i];
    average = average / float(count);
    // Along the axis through the average, balance the farthest points of both ends.
    center = average;
    for (int iteration = 0; iteration < 8; ++iteration)
    {
        // Each round looks up the farthest point from the current centre. The step towards it
        // shrinks from a quarter of the distance in the first round to an eighteenth in the last,
        // so the centre settles instead of jumping between opposite corners.
        int farthest = 0;
        // Starts below zero so that the first point is accepted even when it coincides with the
        // centre.
        float best = -1.0f;
        for (int i = 0; i < count; ++i)
        {
            const float d = SqrMagnitude(points[i] - center);
            if (d > best)
            {
                best = d;
                farthest = i;
            }
        }
        // Move a shrinking step towards the farthest point.
        center = center + (points[farthest] - center) * (0.5f / float(iteration + 2));
    }
    // Measured afresh from the final centre, so the sphere encloses all points even where the
    // iteration stopped short of the smallest one.
    radius = 0.0f;
    for (int i = 0; i < count; ++i)
        radius = std::max(radius, Magnitude(points[i] - center));
}

// Clips the convex slice (8 corners, near 0-3 and far 4-7) against the box and
// adds, for every point kept, where a ray from it towards the light leaves the box.
void ClipSliceToBox(const Vector3f corners[8], const MinMaxAABB& box, const Vector3f& towardsLight,
    std::vector<Vector3f>& out)
{
    out.clear();
    // Each row walks round the edge of a face, because the clipping treats neighbouring entries as
    // edges and the plane setup takes its two edge vectors from entries 0, 1 and 3. The winding
    // differs between faces, so normals are turned inwards later.
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    // The normals point into the box, so a distance of zero or more means inside. With a minimum x
    // of -2 the first plane is x + 2, and a point at x = -3 gives -1, which is outside.
    Plane boxPlanes[6] = {Plane(Vector3f(1, 0, 0), -box.m_Min.x), Plane(Vector3f(-1, 0, 0), box.m_Max.x),
        Plane(Vector3f(0, 1, 0), -box.m_Min.y), Plane(Vector3f(0, -1, 0), box.m_Max.y),
        Plane(Vector3f(0, 0, 1), -box.m_Min.z), Plane(Vector3f(0, 0, -1), box.m_Max.z)};
    std::vector<Vector3f> polygon, next;
    for (const auto& face : kFaces)
    {
        polygon.assign({corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]});
        for (const Plane& plane : boxPlanes)
        {
            // One plane is applied at a time: what survives it becomes the input for the next, so
            // after six passes the polygon lies within the whole box.
            next.clear();
            for (size_t i = 0; i < polygon.size(); ++i)
            {
                const Vector3f& a = polygon[i];
                const Vector3f& b = polygon[(i + 1) % polygon.size()];
                const float da = Dot(plane.normal, a) + plane.distance, db = Dot(plane.normal, b) + plane.distance;
                if (da >= 0.0f)
                    next.push_back(a);
                // The edge crosses the plane only when the signs differ, so da - db cannot be
                // zero. With da = 3 and db = -1 the new point lies 3/4 of the way from a to b.
                if ((da >= 0.0f) != (db >= 0.0f))
                    next.push_back(a + (b - a) * (da / (da - db)));
            }
            polygon.swap(next);
            if (polygon.empty())
                break;
        }
        out.insert(out.end(), polygon.begin(), polygon.end());
    }
    // Box corners inside the slice belong to the intersection too.
    Vector3f centre(0, 0, 0);
    // The average of the corners lies inside the convex slice, which makes it a reference for
    // telling the inner side of each face.
    for (int i = 0; i < 8; ++i)
        centre += corners[i];
    centre = centre / 8.0f;
    Plane slicePlanes[6];
    for (int f = 0; f < 6; ++f)
    {
        const Vector3f& a = corners[kFaces[f][0]];
        Vector3f n = Cross(corners[kFaces[f][1]] - a, corners[kFaces[f][3]] - a);
        const float length = Magnitude(n);
        // A face with no area gets a zero normal. Its plane distance is then 0 for any point, so
        // it excludes nothing in the test below.
        n = length > 1e-12f ? n / length : Vector3f(0, 0, 0);
        if (Dot(n, centre - a) < 0.0f)
            n = -n;
        slicePlanes[f] = Plane(n, -Dot(n, a));
    }
    // When the box lies wholly inside the slice, no face polygon survives the clipping, and these
    // corners are the only points found.
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i choose minimum or maximum per axis: i = 5 takes maximum x, minimum y and
        // maximum z.
        const Vector3f p((i & 1) ? box.m_Max.x : box.m_Min.x, (i & 2) ? box.m_Max.y : box.m_Min.y,
            (i & 4) ? box.m_Max.z : box.m_Min.z);
        bool inside = true;
        // The small negative tolerance keeps corners that lie on a slice face from being lost to
        // rounding.
        for (const Plane& plane : slicePlanes)
            inside &= Dot(plane.normal, p) + plane.distance >= -1e-4f;
        if (inside)
            out.push_back(p);
    }
    // Casters between the light and the slice: extend each point to where it leaves the box.
    const size_t kept = out.size();
    // The count was fixed beforehand because the loop appends to the same vector; otherwise it
    // would go on to extend its own results.
    for (size_t i = 0; i < kept; ++i)
    {
        // Copied rather than referenced, since push_back may move the vector's storage.
        const Vector3f p = out[i];
        float exit = kInfinity;
        const float o[3] = {p.x, p.y, p.z}, d[3] = {towardsLight.x, towardsLight.y, towardsLight.z};
        const float mn[3] = {box.m_Min.x, box.m_Min.y, box.m_Min.z}, mx[3] = {box.m_Max.x, box.m_Max.y, box.m_Max.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            // A ray parallel to a pair of box sides never leaves through them, and dividing by its
            // component would give a meaningless distance.
            if (std::fabs(d[axis]) < 1e-12f)
                continue;
            // Takes the side the ray is heading for; the smallest distance over the axes is the
            // exit. In a box from 0 to 10, a ray from (2, 5, 5) along (0.6, 0.8, 0) gets 13.3 for
            // x and 6.25 for y, so it leaves at (5.75, 10, 5).
            const float t = ((d[axis] > 0.0f ? mx[axis] : mn[axis]) - o[axis]) / d[axis];
            // A point that rounding has put slightly outside would give a negative distance;
            // clamping keeps it from being pushed away from the light.
            exit = std::min(exit, std::max(t, 0.0f));
        }
        if (exit != kInfinity)
            out.push_back(p + towardsLight * exit);
    }
}

// Gives a split that draws nothing a defined projection and clears valid. The mask calculation
// then sees it as unused, and the atlas step skips it, leaving the default matrix set by
// ShadowPrepareJob.
void DefaultOrtho(ShadowSplitData& split)
{
    split.lightMatrix = Matrix4x4f::identity;
    split.projection.SetOrtho(-1, 1, -1, 1, 0.1f, 10.0f);
    split.valid = false;
}

// Works in three passes: fit an orthographic projection to each cascade, hand the fitted splits to
// the caster mask calculation, then move each cascade's matrix into its atlas tile. Needs
// cascadeCount, the map size and splitFractions already in the header, and casterSplitMasks
// already sized to casterBounds.
void CalculateDirectionalCascades(ShadowMapJobHeader& h, const MinMaxAABB& sceneBounds)
{
    GetShadowAtlasLayout(h.cascadeCount, h.atlasColumns, h.atlasRows);
    // Four cascades in a 2048 by 2048 map get 1024 by 1024 tiles; two cascades in a 2048 by 1024
    // map get the same.
    h.tileWidth = h.width / h.atlasColumns;
    h.tileHeight = h.height / h.atlasRows;
    const Vector3f sceneCenter = (sceneBounds.m_Min + sceneBounds.m_Max) * 0.5f;
    // Half the box diagonal. For an empty scene the centre and radius are not finite, but the
    // IsEmpty check in the loop leaves before they are used.
    const float sceneRadius = Magnitude(sceneBounds.m_Max - sceneBounds.m_Min) * 0.5f;
    const Matrix4x4f& l2w = h.light->m_LocalToWorld;
    // Normalized so that scale on the light's transform does not distort distances measured along
    // these axes.
    const Vector3f right = Normalize(l2w.GetAxisX()), up = Normalize(l2w.GetAxisY()), forward = Normalize(l2w.GetAxisZ());
    const ShadowCullData& cam = h.camera;
    const bool stable = h.shadowProjection == kShadowProjectionStableFit;
    Matrix4x4f inverseProjection;
    if (!h.cameraProjection.InvertGeneral(inverseProjection))
        inverseProjection = Matrix4x4f::identity;
    const float nearClip = cam.cameraNear, farClip = cam.cameraFar;
    int32_t k = 0;
    for (int32_t row = 0; row < h.atlasRows; ++row)
        for (int32_t column = 0; column < h.atlasColumns; ++column, ++k)
        {
            ShadowSplitData& split = h.splits[k];
            split = ShadowSplitData();
            split.worldToShadow = Matrix4x4f::identity;
            split.sphereRadius = -1e9f;
            // Counts skipped splits too, so that an index into the split descriptions below stays
            // equal to the cascade index.
            h.processedSplitCount = k + 1;
            if (IsEmpty(sceneBounds))
            {
                DefaultOrtho(split);
                continue;
            }
            float a = 1.0f;
            if (stable)
            {
                // Unprojects a corner of the far plane into view space, to learn how much farther
                // away it is than the plane itself.
                const Vector4f corner = inverseProjection.MultiplyVector4(Vector4f(1, 1, 1, 1));
                if (std::fabs(corner.w) > 1e-7f)
                {
                    const Vector3f p(corner.x / corner.w, corner.y / corner.w, corner.z / corner.w);
                    const float ratio = Magnitude(p) / farClip;
                    const float hh = ratio * ratio;
                    const float g = CalculateShadowCullSphereRatio(cam.isOrthographic, cam.fieldOfView);
                    // Finds where the corner ray leaves a sphere centred g ahead of the camera
                    // with radius 1 - g, in units of the shadow distance; a is the positive root
                    // of hh*a*a - 2*g*a - (1 - 2*g) = 0. For g = 0 this is 1 / ratio: a square 90
                    // degree view has ratio 1.732, so a is 0.577 and a shadow distance of 100
                    // reaches depth 57.7.
                    a = (g + std::sqrt(g * g + hh * (1.0f - 2.0f * g))) / hh;
                }
            }
            // The share of the near to far range that receives shadows. With near 1, far 101,
            // distance 51 and a = 1 it is 0.5.
            const float f = (a * cam.shadowDistance - nearClip) / (farClip - nearClip);
            // Shadows end at or before the near plane, so the slice would have no depth to fit.
            if (f <= 1e-5f)
            {
                DefaultOrtho(split);
                continue;
            }
            // Near corners come first and each far corner follows four places later in the same
            // order. Both the interpolation below and the face table in ClipSliceToBox depend on
            // this.
            static const Vector3f kClipCorners[8] = {Vector3f(-1, -1, -1), Vector3f(1, -1, -1), Vector3f(1, 1, -1),
                Vector3f(-1, 1, -1), Vector3f(-1, -1, 1), Vector3f(1, -1, 1), Vector3f(1, 1, 1), Vector3f(-1, 1, 1)};
            // The stable fit stays in view space, so the sphere's radius does not change as the
            // camera moves or turns. The other fit needs world space because it clips against a
            // world-space box.
            const Matrix4x4f& toSpace = stable ? inverseProjection : h.cameraClipToWorld;
            Vector3f corners[8];
            for (int i = 0; i < 8; ++i)
                corners[i] = TransformCorner(toSpace, kClipCorners[i]);
            // The cascade fractions divide only the shadowed part. With f = 0.5 and fractions 0.25
            // to 1, the cascade covers 0.125 to 0.5 of the camera range.
            const float f0 = f * h.splitFractions[k], f1 = f * h.splitFractions[k + 1];
            split.splitNear = nearClip + (farClip - nearClip) * f0;
            split.splitFar = nearClip + (farClip - nearClip) * f1;
            Vector3f slice[8];
            for (int i = 0; i < 4; ++i)
            {
                slice[i] = corners[i] + (corners[i + 4] - corners[i]) * f0;
                slice[i + 4] = corners[i] + (corners[i + 4] - corners[i]) * f1;
            }
            std::vector<Vector3f> clipped;
            if (!stable)
            {
                // The light shines along forward, so its negation leads towards casters in front
                // of the slice. An empty result means the slice touches no receivers and the
                // cascade is not needed.
                ClipSliceToBox(slice, h.receiverBounds, -forward, clipped);
                if (clipped.empty())
                {
                    DefaultOrtho(split);
                    continue;
                }
            }
            // Merely an origin for the light-space coordinates: it is subtracted before measuring
            // and added back in center. The final placement follows from the fitted depth instead.
            const Vector3f lightPosition = sceneCenter - forward * (sceneRadius * 1.2f);
            Vector3f mn, mx;
            if (stable)
            {
                Vector3f s;
                float r;
                BoundingSphere(slice, 8, s, r);
                // The sphere bulges beyond its slice, so the split lasts to the sphere's far side,
                // but no farther than the shadow distance.
                split.splitFar = std::min(cam.shadowDistance, r + std::fabs(s.z));
                const Vector3f center = h.cameraToWorld.MultiplyPoint3(s);
                split.sphereCenter = center;
                split.sphereRadius = r;
                const Vector3f rel = center - lightPosition;
                const Vector3f c(Dot(rel, right), Dot(rel, up), Dot(rel, forward));
                // A cube around the sphere is the same size for any light or camera direction,
                // which keeps the texel size constant while the camera turns.
                mn = c - Vector3f(r, r, r);
                mx = c + Vector3f(r, r, r);
            }
            else
            {
                const float inf = kInfinity;
                mn = Vector3f(inf, inf, inf);
                mx = Vector3f(-inf, -inf, -inf);
                for (const Vector3f& p : clipped)
                {
                    const Vector3f rel = p - lightPosition;
                    // Projecting on the light's axes gives coordinates whose minimum and maximum
                    // form the tightest light-aligned box around the points.
                    const Vector3f c(Dot(rel, right), Dot(rel, up), Dot(rel, forward));
                    mn = Vector3f(std::min(mn.x, c.x), std::min(mn.y, c.y), std::min(mn.z, c.z));
                    mx = Vector3f(std::max(mx.x, c.x), std::max(mx.y, c.y), std::max(mx.z, c.z));
                }
            }
            float width = mx.x - mn.x, height = mx.y - mn.y;
            const float depth = mx.z - mn.z;
            // A single cascade has no neighbouring tile to read into. With several, a width of 100
            // over 1024 texels grows by about 0.98.
            if (h.cascadeCount > 1)
            {
                // A border of ten texels keeps filtering inside the tile.
                width += width / float(h.tileWidth) * 10.0f;
                height += height / float(h.tileHeight) * 10.0f;
            }
            // Taken after the border is added, because the projection spans the widened area and
            // the snapping below must use that same grid.
            split.texelSize = Vector2f(width / float(h.tileWidth), height / float(h.tileHeight));
            const Vector3f mid = (mn + mx) * 0.5f;
            Vector3f center = lightPosition + right * mid.x + up * mid.y + forward * mid.z;
            // Whole texels only, so that a moving camera does not make the shadow edges crawl.
            const double ox = std::fmod(double(Dot(center, right)), double(split.texelSize.x));
            const double oy = std::fmod(double(Dot(center, up)), double(split.texelSize.y));
            // Removes the remainder along both light axes: a coordinate of 10.3 with texels of
            // 0.25 has remainder 0.05 and moves to 10.25, which is exactly 41 texels.
            center = center - right * float(ox) - up * float(oy);
            const float halfDepth = depth * 0.5f;
            // The camera sits 1.2 half depths before the centre, so the fitted box spans 0.2 to
            // 2.2 half depths and the planes leave a margin of 0.1 at both ends. With a half depth
            // of 50 the planes are at 5 and 115. An offset of 3 pulls the near plane back to -25,
            // which an orthographic projection allows, to catch casters nearer the light.
            split.nearClip = 0.1f * halfDepth - 10.0f * std::max(h.nearPlaneOffset, 0.0f);
            split.farClip = 2.3f * halfDepth;
            const Vector3f position = center - forward * (halfDepth * 1.2f);
            split.lightMatrix.SetPositionAndBasis(position, right, up, forward);
            split.projection.SetOrtho(-width * 0.5f, width * 0.5f, -height * 0.5f, height * 0.5f, split.nearClip,
                split.farClip);
            Matrix4x4f flipped;
            // The light looks along its positive z axis while the projection expects a view down
            // negative z, so the view matrix is built from the negated forward axis.
            flipped.SetPositionAndBasis(position, right, up, -forward);
            if (!flipped.InvertAffine(split.view))
                split.view = Matrix4x4f::identity;
            Matrix4x4f deviceProjection;
            // The reversal goes into a separate matrix, so split.projection keeps the ordinary
            // depth direction while worldToShadow matches what the device stores.
            ApplyReversedZToProjection(h.reversedZ, split.projection, deviceProjection);
            split.deviceProjectionView = deviceProjection * split.view;
            split.worldToShadow = ClipToTexture() * split.deviceProjectionView;
            split.valid = true;
            // Reached only by valid splits. The others keep the constructor's w of minus infinity,
            // which no squared distance can be below.
            h.splitSpheres[k] = Vector4f(split.sphereCenter.x, split.sphereCenter.y, split.sphereCenter.z,
                split.sphereRadius * split.sphereRadius);
        }

    ShadowCascadeSplit descriptions[kMaxShadowCascades];
    for (int32_t i = 0; i < h.processedSplitCount; ++i)
    {
        descriptions[i].used = h.splits[i].valid;
        descriptions[i].sphereCenter = h.splits[i].sphereCenter;
        descriptions[i].sphereRadius = h.splits[i].sphereRadius;
        descriptions[i].nearDistance = h.splits[i].splitNear;
        descriptions[i].farDistance = h.splits[i].splitFar;
    }
    CalculateCascadeCasterMasks(h.casterSplitMasks.data(), h.casterBounds.data(), int32_t(h.casterBounds.size()),
        descriptions, h.processedSplitCount, l2w, h.camera, h.shadowProjection);
    if (!h.extraBounds.empty())
    {
        // Unlike casterSplitMasks, which ShadowPrepareJob has already sized, this array is sized
        // here, because the mask calculation writes one entry per box.
        h.extraSplitMasks.resize_initialized(h.extraBounds.size(), 1);
        CalculateCascadeCasterMasks(h.extraSplitMasks.data(), h.extraBounds.data(), int32_t(h.extraBounds.size()),
            descriptions, h.processedSplitCount, l2w, h.camera, h.shadowProjection);
    }
    k = 0;
    for (int32_t row = 0; row < h.atlasRows; ++row)
        for (int32_t column = 0; column < h.atlasColumns; ++column, ++k)
        {
            if (!h.splits[k].valid)
                continue;
            // Shrinks the 0 to 1 range to one tile and shifts it there, leaving depth alone. In a
            // 2 by 2 atlas, cascade 3 is column 1, row 1: scale 0.5 and offset 0.5 map it to 0.5
            // to 1 on both axes. Rows and columns must be walked in the same order as in the
            // fitting loop.
            Matrix4x4f tile = Matrix4x4f::identity;
            tile.Get(0, 0) = 1.0f / float(h.atlasColumns);
            tile.Get(1, 1) = 1.0f / float(h.atlasRows);
            tile.Get(0, 3) = float(column) / float(h.atlasColumns);
            tile.Get(1, 3) = float(row) / float(h.atlasRows);
            h.worldToShadow[k] = tile * h.splits[k].worldToShadow;
        }
}

float LocalNearPlane(const ShadowMapJobHeader& h)
{
    // The light's own near plane applies unless it falls below a floor of one percent of the
    // range, itself at most 0.1. Range 5 gives a floor of 0.05 and range 50 gives 0.1.
    return std::max(h.shadowNearPlane, std::min(h.range * 0.01f, 0.1f));
}

// Builds a view and a projection for each cube face around the light's position. The light's
// rotation is not used, so the faces stay aligned with the world axes.
void CalculatePointFaces(ShadowMapJobHeader& h)
{
    // Each row holds right, up and back. Since a face looks along minus back, the order is +X, -X,
    // +Y, -Y, +Z, -Z, and mask bits and matrices share these indices.
    static const Vector3f kBasis[6][3] = {
        {Vector3f(0, 0, -1), Vector3f(0, -1, 0), Vector3f(-1, 0, 0)},
        {Vector3f(0, 0, 1), Vector3f(0, -1, 0), Vector3f(1, 0, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, 1, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, -1)},
        {Vector3f(-1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1)},
    };
    for (int face = 0; face < 6; ++face)
    {
        const Vector3f& right = kBasis[face][0];
        const Vector3f& up = kBasis[face][1];
        const Vector3f& back = kBasis[face][2];
        h.faceDirections[face] = -back;
        Matrix4x4f rows = Matrix4x4f::identity;
        rows.SetRow(0, Vector4f(right.x, right.y, right.z, 0));
        rows.SetRow(1, Vector4f(up.x, up.y, up.z, 0));
        rows.SetRow(2, Vector4f(back.x, back.y, back.z, 0));
        Matrix4x4f translate;
        translate.SetTranslate(-h.lightPosition);
        // The translation is applied first, so the rotation turns points around the light rather
        // than around the world origin.
        h.faceViews[face] = rows * translate;
        // Six square 90 degree views meet without gaps. The far plane lies one percent beyond the
        // range, so geometry right at the range is not cut off.
        h.faceProjections[face].SetPerspective(90.0f, 1.0f, LocalNearPlane(h), h.range * 1.01f);
    }
    CalculateCubeFaceCasterMasks(h.casterSplitMasks.data(), h.casterBounds.data(), int32_t(h.casterBounds.size()),
        h.faceViews, h.faceProjections, &h.camera);
    if (!h.extraBounds.empty())
    {
        h.extraSplitMasks.resize_initialized(h.extraBounds.size(), 1);
        CalculateCubeFaceCasterMasks(h.extraSplitMasks.data(), h.extraBounds.data(), int32_t(h.extraBounds.size()),
            h.faceViews, h.faceProjections, nullptr);
    }
}

// Fills only the first shadow matrix, as one projection covers the cone. The caster masks keep the
// value 1 they got in ShadowPrepareJob.
void CalculateSpot(ShadowMapJobHeader& h)
{
    Matrix4x4f flip = Matrix4x4f::identity;
    // The light looks along its local positive z axis, the projection along negative z; negating
    // the z row turns one into the other.
    flip.Get(2, 2) = -1.0f;
    h.spotView = flip * h.light->m_WorldToLocal;
    h.spotProjection.SetPerspectiveCotan(h.light->m_SpotCotangent, LocalNearPlane(h), h.range);
    Matrix4x4f deviceProjection;
    ApplyReversedZToProjection(h.reversedZ, h.spotProjection, deviceProjection);
    h.worldToShadow[0] = ClipToTexture() * deviceProjection * h.spotView;
}

void PrepareJobFunction(void* userData) { ShadowPrepareJob(*static_cast<ShadowMapJobHeader*>(userData)); }
// Scheduled to run after the prepare job. If the caller has already let go of the header, this is
// the call that deletes it.
void ReleaseJobFunction(void* userData) { static_cast<ShadowMapJobHeader*>(userData)->Release(); }
}

ShadowMapJobHeader::ShadowMapJobHeader(SharedLightData& l, const ShadowCullData& cameraData)
    : light(&l), camera(cameraData), casterBounds(kMemTempJobAlloc), casterSplitMasks(kMemTempJobAlloc),
      extraBounds(kMemTempJobAlloc), extraSplitMasks(kMemTempJobAlloc)
{
    // Keeps the light alive for as long as the header exists; the destructor gives the reference
    // back.
    light->AddRef();
    const Matrix4x4f worldToClip = camera.projection * camera.worldToCamera;
    if (!worldToClip.InvertGeneral(cameraClipToWorld))
        cameraClipToWorld = Matrix4x4f::identity;
    cameraProjection = camera.projection;
    cameraToWorld = camera.cameraToWorld;
    // Starts with spheres that contain no point, so a cascade that is never fitted cannot be
    // selected by a distance test.
    for (Vector4f& s : splitSpheres)
        s = Vector4f(0, 0, 0, -kInfinity);
    for (Matrix4x4f& m : worldToShadow)
        m = Matrix4x4f::identity;
    for (Matrix4x4f& m : faceViews)
        m = Matrix4x4f::identity;
    for (Matrix4x4f& m : faceProjections)
        m = Matrix4x4f::identity;
}

ShadowMapJobHeader::~ShadowMapJobHeader()
{
    // Waits for the prepare job before the arrays it writes are freed. Waiting on releaseFence
    // here would not work, because the last release can happen inside that very job, which would
    // then wait for itself.
    CompleteJobFence(fence);
    if (light != nullptr)
        light->Release();
}

void ShadowMapJobHeader::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other threads' writes visible before deletion. A caller must
    // not touch the header after releasing its reference.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        ShadowMapJobHeader* self = this;
        SEDGE_DELETE(self, kMemTempJobAlloc);
    }
}

namespace
{
const int32_t kShadowFormatRenderUse = 4;  // the render-target use of the format masks

// The device's answer for the active caps: the colour formats a point light's cube may fall back to.
bool CanRenderShadowFormat(int32_t format)
{
    return GetGraphicsCaps().IsFormatSupported(format, kShadowFormatRenderUse, 0);
}
}

ShadowMapDeviceLimits GetShadowMapDeviceLimits(const GraphicsCaps& caps)
{
    ShadowMapDeviceLimits limits;
    limits.maxRenderTextureSize = caps.maxRenderTextureSize;
    limits.maxCubeMapSize = caps.maxTextureSize;
    limits.videoMemoryMB = caps.graphicsMemorySize;
    limits.nativeShadowMaps = caps.hasShadows;
    limits.reversedZ = caps.usesReverseZ;
    const RenderTextureCaps& targets = GetRenderTextureCaps();
    // A depth cube needs all three capabilities. Without it, PrepareShadowMap searches for a
    // colour format through canRender.
    limits.depthCubeMaps = caps.hasShadows && targets.depthTextures && targets.depthCubemaps;
    limits.canRender = &CanRenderShadowFormat;
    return limits;
}

// Merges the quality level and the graphics tier into one value, so that sizing and cascade setup
// take their options from a single argument.
ShadowMapSettings GetShadowMapSettings(const QualitySetting& quality, const TierGraphicsSettings& tier)
{
    ShadowMapSettings s;
    s.shadows = quality.shadows;
    s.shadowResolution = quality.shadowResolution;
    s.shadowProjection = quality.shadowProjection;
    s.shadowCascades = quality.shadowCascades;
    s.shadowDistance = quality.shadowDistance;
    s.shadowNearPlaneOffset = quality.shadowNearPlaneOffset;
    s.shadowCascade2Split = quality.shadowCascade2Split;
    s.shadowCascade4Split = quality.shadowCascade4Split;
    s.useCascadedShadowMaps = tier.useCascadedShadowMaps;
    s.prefer32BitShadowMaps = tier.prefer32BitShadowMaps;
    return s;
}

// Rounds up and leaves exact powers alone: 1000 gives 1024 and 1024 stays. Zero or less gives 0,
// which the size calculation later raises to its minimum. Growth stops at 2^30, because another
// shift would overflow the signed type.
int32_t NextPowerOfTwo(int32_t n)
{
    if (n <= 0)
        return 0;
    int32_t p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// The kinds are 0 for spot, 1 for directional and 2 for point lights, as passed by
// CalculateShadowMapSize. A custom resolution is bound only by the device and the 16384 ceiling,
// not by the video memory tiers.
int32_t GetShadowMapSizeLimit(int32_t kind, int32_t customResolution, int32_t reduction, const ShadowMapDeviceLimits& limits)
{
    const int32_t device = kind == 2 ? limits.maxCubeMapSize : limits.maxRenderTextureSize;
    const int32_t m = std::min(device, 16384);
    if (customResolution > 0)
        return m;
    const bool large = limits.videoMemoryMB >= 480.0f;
    int32_t value = 0;
    switch (kind)
    {
        case 0: value = large ? 2048 : 1024; break;
        // Only directional maps also depend on the quality reduction: with 480 MB or more the
        // limit is 4096 at full quality and 2048 at any lower level.
        case 1: value = reduction == 0 ? (large ? 4096 : 2048) : (large ? 2048 : 1024); break;
        default: value = large ? 1024 : 512; break;
    }
    return std::min(value, m);
}

int32_t CalculateShadowMapSize(const ShadowCullData& camera, int32_t lightType, const Vector2f& onScreenSize,
    int32_t reduction, int32_t customResolution, const ShadowMapDeviceLimits& limits)
{
    const float screenW = camera.viewportWidth, screenH = camera.viewportHeight;
    int32_t size = 0;
    switch (lightType)
    {
        case kLightDirectional:
            // The shift belongs to the second branch alone, so a custom resolution is rounded up
            // but never reduced. A 1920 by 1080 view gives 7296, rounded to 8192; a reduction of 2
            // makes that 2048, while without reduction the limit below brings it to 4096 or less.
            size = customResolution > 0 ? NextPowerOfTwo(customResolution)
                                        : NextPowerOfTwo(int32_t(float(int32_t(std::max(screenW, screenH))) * 3.8f)) >> reduction;
            return size < 32 ? 32 : std::min(size, GetShadowMapSizeLimit(1, customResolution, reduction, limits));
        case kLightSpot:
        case kLightPoint:
        {
            const float factor = lightType == kLightSpot ? 2.0f : 1.0f;
            // The size follows the light's larger extent on screen. A spot light across half of a
            // 1920 pixel width gives 1920, rounded to 2048, and 1024 after a reduction of 1. A
            // light with no extent gives 0 and gets the minimum of 16.
            size = customResolution > 0
                ? NextPowerOfTwo(customResolution)
                : NextPowerOfTwo(int32_t(factor * std::max(onScreenSize.x * screenW, onScreenSize.y * screenH))) >> reduction;
            const int32_t kind = lightType == kLightSpot ? 0 : 2;
            return size < 16 ? 16 : std::min(size, GetShadowMapSizeLimit(kind, customResolution, reduction, limits));
        }
        default:
            return 128;
    }
}

// Two cascades lie side by side and four form a square; any other count gets a single tile.
// PrepareShadowMap halves the height for two cascades to suit this layout.
void GetShadowAtlasLayout(int32_t cascadeCount, int32_t& columns, int32_t& rows)
{
    columns = rows = 1;
    if (cascadeCount == 2)
        columns = 2;
    else if (cascadeCount == 4)
        columns = rows = 2;
}

// Fills the bounds between cascades both as distances and as fractions of the shadowed range, and
// returns how many cascades are used. Cascade i lies between entries i and i + 1, hence five
// entries for four cascades.
int32_t ComputeShadowCascadeSplits(const ShadowMapSettings& settings, bool directional, bool orthographic,
    float splitStart, float shadowDistance, float distances[5], float fractions[5])
{
    int32_t count = 1;
    if (directional && !orthographic && settings.useCascadedShadowMaps)
        count = settings.shadowCascades;
    // Only 1, 2 and 4 cascades have split fractions; any other count draws one cascade.
    if (count != 1 && count != 2 && count != 4)
        count = 1;
    distances[0] = splitStart;
    fractions[0] = 0.0f;
    distances[count] = shadowDistance;
    fractions[count] = 1.0f;
    if (count == 4)
    {
        fractions[1] = settings.shadowCascade4Split.x;
        fractions[2] = settings.shadowCascade4Split.y;
        fractions[3] = settings.shadowCascade4Split.z;
    }
    else if (count == 2)
        fractions[1] = settings.shadowCascade2Split;
    // With a start of 0, a shadow distance of 100 and a fraction of 0.25, the first cascade ends
    // at 25.
    for (int32_t i = 1; i < count; ++i)
        distances[i] = splitStart + (shadowDistance - splitStart) * fractions[i];
    // Entries past the last cascade grow by one percent each, so the list keeps rising. One
    // cascade ending at 100 is followed by 101, 102.01 and about 103.03.
    for (int32_t i = count; i < kMaxShadowCascades; ++i)
    {
        distances[i + 1] = distances[i] * 1.01f;
        fractions[i + 1] = fractions[i] * 1.01f;
    }
    return count;
}

void ApplyReversedZToProjection(bool reversed, const Matrix4x4f& in, Matrix4x4f& out)
{
    out = in;
    if (!reversed)
        return;
    // Negating the z row turns clip depth around, so after ClipToTexture the near plane is at 1
    // and the far plane at 0 instead of the other way round.
    for (int column = 0; column < 4; ++column)
        out.Get(2, column) = -out.Get(2, column);
}

// Returns null when there are no receivers, no casters or no usable cube format. Otherwise the
// caller owns one reference to the header and must release it, and the results are ready only
// after the fence completes.
ShadowMapJobHeader* PrepareShadowMap(const ShadowMapRequest& request, const ShadowMapSettings& settings,
    const ShadowMapDeviceLimits& limits)
{
    if (request.light == nullptr || request.camera == nullptr || IsEmpty(request.receiverBounds))
        return nullptr;
    s_PrepareShadowMapMarker.Begin();
    SharedLightData& light = *request.light;
    ShadowMapJobHeader* h = SEDGE_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(light, *request.camera);
    h->receiverBounds = request.receiverBounds;
    h->splitStart = request.splitStart;
    h->customResolution = light.m_Shadows.m_CustomResolution;
    const int32_t level = light.m_Shadows.m_Resolution == -1 ? settings.shadowResolution : light.m_Shadows.m_Resolution;
    // Turns a quality level into a number of halvings: level 3 gives 0 and level 0 gives 3. A
    // light's resolution of -1 stands for the global level, and values outside the range are
    // clamped.
    h->resolutionReduction = 3 - std::clamp(level, 0, 3);
    const ShadowCullData& cam = *request.camera;
    h->cascadeCount = ComputeShadowCascadeSplits(settings, light.m_Type == kLightDirectional, cam.isOrthographic,
        request.splitStart, cam.shadowDistance, h->splitDistances, h->splitFractions);
    h->shadowProjection = settings.shadowProjection;
    for (int32_t i = h->cascadeCount; i < kMaxShadowCascades; ++i)
        h->worldToShadow[i] = Matrix4x4f::zero;
    h->useCascadedShadowMaps = settings.useCascadedShadowMaps;
    h->qualityShadows = settings.shadows;
    h->qualityShadowDistance = settings.shadowDistance;
    h->nearPlaneOffset = settings.shadowNearPlaneOffset;
    if (request.casterBounds != nullptr && request.casterCount > 0)
        h->casterBounds.assign(request.casterBounds, request.casterBounds + request.casterCount);
    if (request.extraBounds != nullptr && request.extraCount > 0)
        h->extraBounds.assign(request.extraBounds, request.extraBounds + request.extraCount);
    // With nothing to cast a shadow no job is started. Releasing the header also returns its
    // reference to the light.
    if (h->casterBounds.empty() && h->extraBounds.empty())
    {
        h->Release();
        s_PrepareShadowMapMarker.End();
        return nullptr;
    }
    h->depthMode = settings.prefer32BitShadowMaps ? 2 : 1;
    Vector2f onScreen = request.onScreenSize;
    // Both eyes share one map, so the larger extent on each axis decides its size.
    if (cam.isStereo)
        onScreen = Vector2f(std::max(onScreen.x, request.onScreenSizeOtherEye.x), std::max(onScreen.y, request.onScreenSizeOtherEye.y));
    const int32_t size = CalculateShadowMapSize(cam, light.m_Type, onScreen, h->resolutionReduction, h->customResolution, limits);
    h->width = h->height = size;
    if (light.m_Type == kLightPoint)
    {
        h->cube = 1;
        // Zero stands for no format found. A depth cube is preferred; otherwise colour formats are
        // tried in the order listed and the first one the device can render to wins.
        int32_t format = 0;
        if (limits.depthCubeMaps)
            format = kShadowMapFormatShadowAuto;
        else if (limits.cubeFormat8Fallback)
            format = limits.canRender != nullptr && limits.canRender(8) ? 8 : 0;
        else
            for (int32_t candidate : {49, 50, 45})
                if (limits.canRender != nullptr && limits.canRender(candidate))
                {
                    format = candidate;
                    break;
                }
        if (format == 0)
        {
            h->Release();
            s_PrepareShadowMapMarker.End();
            return nullptr;
        }
        h->format = format;
    }
    else
    {
        h->format = limits.nativeShadowMaps ? kShadowMapFormatShadowAuto : kShadowMapFormatDepthAuto;
        // Two cascades sit side by side, so half the height keeps their tiles square: 2048 by 1024
        // holds two of 1024 by 1024.
        if (h->cascadeCount == 2)
            h->height = size / 2;
    }
    // The inputs must be complete before the job is scheduled, since a worker may start on the
    // header at once.
    h->reversedZ = limits.reversedZ;
    // The job holds its own reference; a dependent job drops it when done, and
    // Complete waits for that one too.
    h->AddRef();
    ScheduleJob(h->fence, &PrepareJobFunction, h);
    // Depends on the prepare job's fence, so the job's reference is not dropped while the header
    // is in use. The caller's reference keeps the returned pointer valid even if both jobs have
    // already finished.
    ScheduleJobDepends(h->releaseFence, &ReleaseJobFunction, h, h->fence);
    s_PrepareShadowMapMarker.End();
    return h;
}

// Copies the light's parameters into the header, gathers the scene bounds, sets default matrices
// and then runs the calculation for the light type. It reads the light directly, so those values
// must not be changed while the job runs.
void ShadowPrepareJob(ShadowMapJobHeader& h)
{
    const SharedLightData& light = *h.light;
    h.lightType = light.m_Type;
    h.range = light.GetAreaOrRange();
    h.shadowType = light.m_Shadows.m_Type;
    h.shadowBias = light.m_Shadows.m_Bias;
    h.normalBias = light.m_Shadows.m_NormalBias;
    h.shadowNearPlane = light.m_Shadows.m_NearPlane;
    h.lightPosition = light.m_LocalToWorld.GetPosition();
    h.lightForward = light.m_LocalToWorld.GetAxisZ();

    // Casters in view decide the scene bounds; the others count only without any in view.
    MinMaxAABB inView, outOfView;
    for (const AABB& b : h.casterBounds)
    {
        bool visible = false;
        // Only directional lights use the scene bounds, so only they pay for the camera test; for
        // other types all boxes land in outOfView.
        if (h.lightType == kLightDirectional)
        {
            visible = true;
            for (const Plane& plane : h.camera.cameraCullingPlanes)
                visible &= IsBoxInFrontOfPlane(plane, b);
        }
        Grow(visible ? inView : outOfView, b);
    }
    // With nothing in view: the union of both, which is the other box.
    const MinMaxAABB scene0 = IsEmpty(inView) ? outOfView : inView;
    MinMaxAABB scene = scene0;
    // Extra boxes widen the scene whether or not the camera sees them.
    for (const AABB& b : h.extraBounds)
        Grow(scene, b);

    // A cascade that is never drawn maps every point to an unshadowed depth.
    for (Matrix4x4f& m : h.worldToShadow)
    {
        m = Matrix4x4f::zero;
        // With w at 1 any point maps to (0, 0, 0), the near depth. With reversed depth near is 1,
        // hence the extra entry below. This must precede the light-specific step, which overwrites
        // only the matrices it computes.
        m.Get(3, 3) = 1.0f;
        if (h.reversedZ)
            m.Get(2, 3) = 1.0f;
    }
    if (h.casterBounds.empty() && h.extraBounds.empty())
        return;
    // One mask per caster, starting with just the lowest bit set. That already suits a spot
    // light's single map; the other two paths compute their own masks.
    h.casterSplitMasks.resize_initialized(h.casterBounds.size(), 1);
    if (h.lightType == kLightDirectional)
        CalculateDirectionalCascades(h, scene);
    else if (h.lightType == kLightPoint)
        CalculatePointFaces(h);
    else
        CalculateSpot(h);
}
