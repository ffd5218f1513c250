/*
 * Decides which lights matter to one camera and fills an ActiveLights list for it. CullLights runs
 * on the calling thread: it gathers candidates, adds the directional lights at once and lets other
 * modules add theirs. Jobs then test the local lights' spheres in ranges, pack the results, and a
 * last job appends the local lights and frees the pass's data. Candidates and active lights each
 * hold a reference to their SharedLightData, so a Light changed meanwhile copies its record and
 * the jobs go on reading stable values. The finished list holds directional lights, then visible
 * local lights, then fading ones, the local ones grouped by type.
 */
#include "Runtime/Camera/LightCulling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/PerLightShaderState.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Geometry/Frustum.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
// The hooks receive the pass's data, the list to add to, the count to raise and the light type
// wanted.
CallbackArray<LightCullingData&, ActiveLights&, uint32_t*, int32_t> s_AddCulledLights;
NativeProfilerMarker s_CullLightsMarker(8, "CullLights", 0);

const int kMinLightsPerJob = 16;


// The order fixes the grouping of the active list and the meaning of the index in visibleCounts
// and fadingCounts: 0 is spot, 1 point, 2 rectangle. AddExternalLights relies on the first two.
const int32_t kLocalTypes[kLocalLightTypeCount] = {kLightSpot, kLightPoint, kLightRectangle};

bool HasShadowmaskCondition(const ActiveLight& light)
{
    return light.bakingOutput.lightmapBakeMode.lightmapBakeType == kLightmapBakeMixed &&
        light.bakingOutput.lightmapBakeMode.mixedLightingMode == kMixedLightingShadowmask;
}

// Shared by the range jobs of one pass. Each job writes only the counts at its own range index, so
// no locking is needed.
struct LightCullingJobData
{
    LightCullingData* data;
    JobRange ranges[kMaxJobRanges];
    uint32_t visibleCounts[kMaxJobRanges];
    uint32_t fadingCounts[kMaxJobRanges];
    int rangeCount;
};

// Tests one range of candidate spheres against the culling planes. Results go into the shared
// lists from the range's own start index, so ranges never write to the same slots; the gaps this
// leaves are closed by CombineLightRanges.
void CullLightRange(void* userData, unsigned rangeIndex)
{
    LightCullingJobData& job = *static_cast<LightCullingJobData*>(userData);
    LightCullingData& data = *job.data;
    const ShadowCullData& scd = data.shadowCullData;
    const int eyeCount = scd.isStereo ? 2 : 1;
    const uint32_t start = uint32_t(job.ranges[rangeIndex].startIndex);
    const uint32_t count = uint32_t(job.ranges[rangeIndex].count);
    uint32_t visible = 0, fading = 0;
    for (uint32_t j = start; j < start + count; ++j)
    {
        data.eyeMasks[j] = 0;
        const Sphere& sphere = data.spheres[j];
        // The outside distance nearest zero: the smallest, not the largest.
        float nearestOutside = -std::numeric_limits<float>::infinity();
        bool outside = false;
        for (int p = 0; p < data.parameters.planeCount; ++p)
        {
            // A negative distance means that the centre lies on the outer side of the plane.
            const float e = data.parameters.cullingPlanes[p].GetDistanceToPoint(sphere.m_Center);
            if (e < 0.0f)
            {
                outside = true;
                nearestOutside = std::max(nearestOutside, e);
            }
        }
        // A centre inside all planes has distance 0. Plane distances of -3 and -10 give d = 3, so
        // a sphere of radius 5 counts as visible.
        const float d = outside ? -nearestOutside : 0.0f;
        const float r = sphere.m_Radius;
        // Both tests are strict, so a sphere of radius 0 enters neither list, even when its centre
        // is inside.
        if (d < r)
        {
            data.visible.indices[start + visible++] = int32_t(j);
            const SharedLightData* light = data.candidates[j];
            if (light != nullptr &&
                (light->m_Type == kLightSpot || light->m_Type == kLightPoint || light->m_Type == kLightRectangle))
            {
                // Each candidate owns two rectangles, one for each eye, at 2 * j and 2 * j + 1.
                Rectf* rects = data.screenRects + size_t(j) * 2;
                if (scd.fullScreenLightRects)
                {
                    for (int e = 0; e < eyeCount; ++e)
                    {
                        rects[e] = Rectf(0, 0, 1, 1);
                        data.eyeMasks[j] |= 1 << e;
                    }
                }
                else
                    ComputeLightScreenRect(scd, sphere, *light, rects, data.eyeMasks[j]);
            }
        }
        else if (d < 2.0f * r)
        {
            data.fading.indices[start + fading] = int32_t(j);
            // Falls from 1 when the distance equals the radius towards 0 at twice the radius:
            // radius 10 at distance 12 gives 0.8.
            data.fades[start + fading] = 1.0f - (d - r) / r;
            ++fading;
        }
    }
    job.visibleCounts[rangeIndex] = visible;
    job.fadingCounts[rangeIndex] = fading;
}

// Packs the ranges' slices to the front of both lists, in ascending order.
void CombineLightRanges(void* userData)
{
    LightCullingJobData* job = static_cast<LightCullingJobData*>(userData);
    LightCullingData& data = *job->data;
    uint32_t visible = 0, fading = 0;
    for (int r = 0; r < job->rangeCount; ++r)
    {
        const uint32_t start = uint32_t(job->ranges[r].startIndex);
        // With ranges starting at 0 and 16 and five hits in the first, the second range's hits
        // move from slot 16 to slot 5. The target never lies past the source, so going upwards
        // overwrites no slice still to be read; source and target may overlap, hence memmove.
        std::memmove(data.visible.indices + visible, data.visible.indices + start, job->visibleCounts[r] * sizeof(int32_t));
        std::memmove(data.fading.indices + fading, data.fading.indices + start, job->fadingCounts[r] * sizeof(int32_t));
        std::memmove(data.fades + fading, data.fades + start, job->fadingCounts[r] * sizeof(float));
        visible += job->visibleCounts[r];
        fading += job->fadingCounts[r];
    }
    data.visible.size = visible;
    data.fading.size = fading;
    // This is the last step to use the job block, so it is freed here and not by the code that
    // scheduled it.
    SEDGE_FREE(kMemTempJobAlloc, job);
}

// Appends the six faces of a cube with half edge h, which encloses a sphere of radius h. It adds
// 24 points and 6 counts without a bounds check, so the caller's arrays must have that room;
// polygons and n advance as it goes.
void AppendCubeFaces(const Vector3f& c, float h, Vector3f* points, uint8_t* counts, int& polygons, int& n)
{
    const Vector3f p[8] = {
        c + Vector3f(-h, -h, -h), c + Vector3f(h, -h, -h), c + Vector3f(h, h, -h), c + Vector3f(-h, h, -h),
        c + Vector3f(-h, -h, h), c + Vector3f(h, -h, h), c + Vector3f(h, h, h), c + Vector3f(-h, h, h)};
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    for (const auto& f : kFaces)
    {
        for (int i = 0; i < 4; ++i)
            points[n++] = p[f[i]];
        counts[polygons++] = 4;
    }
}

// Frees only the memory. References held by the candidates must have been released before, because
// their pointers are lost here.
void FreeLightCullingData(LightCullingData* data)
{
    SEDGE_FREE(kMemTempJobAlloc, data->candidates);
    SEDGE_FREE(kMemTempJobAlloc, data->fades);
    SEDGE_FREE(kMemTempJobAlloc, data->spheres);
    SEDGE_FREE(kMemTempJobAlloc, data->visible.indices);
    SEDGE_FREE(kMemTempJobAlloc, data->fading.indices);
    SEDGE_FREE(kMemTempJobAlloc, data->screenRects);
    SEDGE_FREE(kMemTempJobAlloc, data->eyeMasks);
    SEDGE_FREE(kMemTempJobAlloc, data->lightShadowFlags);
    SEDGE_DELETE(data, kMemTempJobAlloc);
}

// The finishing job of the pass: local lights built (the caller hears of them),
// candidates released, data freed.
void FinishLightCulling(void* userData)
{
    LightCullingData* data = static_cast<LightCullingData*>(userData);
    // Marks where the local lights begin, so the callback can be given just the part added by this
    // job.
    const size_t before = data->activeLights->lights.size();
    BuildLocalActiveLights(*data);
    const LightCullingParameters& parameters = data->parameters;
    if (parameters.activeLightsAdded != nullptr)
        parameters.activeLightsAdded(parameters.activeLightsAddedUserData, int32_t(before),
            int32_t(data->activeLights->lights.size()), false);
    // Gives back the references taken in GatherLightCandidates. This must follow
    // BuildLocalActiveLights, which reads the candidates and takes separate references for the
    // active lights.
    for (int32_t i = 0; i < data->candidateCount; ++i)
        if (data->candidates[i] != nullptr)
            data->candidates[i]->Release();
    // The entries copied into the active list hold references of their own, so this does not take
    // their records away.
    data->extraLights.ReleaseLights();
    FreeLightCullingData(data);
}

template<class T>
T* AllocateArray(uint32_t count)
{
    // A count of zero still allocates one element. The memory is not initialised, so whatever may
    // be read before it is written must be set by the caller.
    return static_cast<T*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(T) * std::max<uint32_t>(count, 1), 16));
}
}

void FillCommonActiveLight(const SharedLightData& light, ActiveLight& out)
{
    // The active entry owns this reference until ActiveLights::ReleaseLights gives it back.
    // Position, bounds, rectangles and fade are not set here; the directional and local setup code
    // fill in what they need.
    light.AddRef();
    out.light = const_cast<SharedLightData*>(&light);
    out.bakingOutput = light.m_BakingOutput;
    out.shadowRecordIndex = -1;
    out.bakeClass = GetLightBakeClass(light);
    out.cullingMask = light.m_CullingMask;
    out.hasCookie = light.HasCookie() ? 1 : 0;
    out.cookie = light.m_CookieTextureID;
    out.renderMode = light.m_RenderMode;
    out.type = light.m_Type;
    out.luminance = GetLightLuminance(light);
}

// Sorts lights into 2 for baked ones, which IsLightCullable drops, 1 for mixed subtractive ones
// and 0 for the rest. Disc lights are 2 whatever their bake settings say.
int32_t GetLightBakeClass(const SharedLightData& light)
{
    if (light.m_Type == kLightDisc)
        return 2;
    const LightmapBakeMode mode = GetLightBakeState(light);
    if (mode.lightmapBakeType == kLightmapBakeBaked)
        return 2;
    if (mode.lightmapBakeType == kLightmapBakeMixed && mode.mixedLightingMode == kMixedLightingSubtractive)
        return 1;
    return 0;
}

void ActiveLights::CopyFrom(const ActiveLights& source)
{
    // The old entries are released first, so the source must be a different object.
    ReleaseLights();
    lights.assign(source.lights.begin(), source.lights.end());
    // Copying the entries copies bare pointers, so each light needs another reference to match the
    // release that this list will make later.
    for (ActiveLight& l : lights)
        if (l.light != nullptr)
            l.light->AddRef();
    hasMainLight = source.hasMainLight;
    directionalCount = source.directionalCount;
    std::memcpy(visibleCounts, source.visibleCounts, sizeof(visibleCounts));
    std::memcpy(fadingCounts, source.fadingCounts, sizeof(fadingCounts));
    anyDirectionalShadows = source.anyDirectionalShadows;
    directionalShadowmask = source.directionalShadowmask;
    localShadowmask = source.localShadowmask;
}

void ActiveLights::ReleaseLights()
{
    // Releases each light once and empties the list. The counts and flags keep their old values.
    for (ActiveLight& l : lights)
        if (l.light != nullptr)
        {
            l.light->Release();
            l.light = nullptr;
        }
    lights.clear_dealloc();
}

bool IsLightCullable(const SharedLightData& light, int32_t cullingMask)
{
    // The masks must share at least one bit: 0x4 against 0x3 gives 0 and drops the light, while a
    // camera mask of -1 accepts any light whose own mask is not zero.
    if (GetLightBakeClass(light) == 2 || (light.m_CullingMask & cullingMask) == 0 || light.m_Intensity < 0.001f)
        return false;
    if (light.m_Type == kLightPoint)
        return light.m_Range >= 1e-8f;
    if (light.m_Type == kLightSpot)
        return light.m_Range >= 0.001f && light.m_SpotAngle >= 0.001f;
    // Directional and rectangle lights have no range test.
    return true;
}

float GetLightLuminance(const SharedLightData& light)
{
    const ColorRGBAf& c = light.m_Color;
    // Colour (1, 0.5, 0) at intensity 2 gives 2 * (0.3 + 0.295) = 1.19. Alpha plays no part.
    return light.m_Intensity * (0.3f * c.r + 0.59f * c.g + 0.11f * c.b);
}

// Picks the light with the highest weighted luminance, or returns -1 if the list is empty or holds
// only lights marked not important. On a tie the earlier light wins, and since the search starts
// at -1 even a black light can be chosen.
int32_t FindMainLightIndex(const SharedLightData* const* lights, size_t count)
{
    float best = -1.0f;
    int32_t index = -1;
    for (size_t i = 0; i < count; ++i)
    {
        const SharedLightData& l = *lights[i];
        float score = GetLightLuminance(l);
        // Shadows outweigh a good deal of brightness: a white light of intensity 1 with shadows
        // scores 16 and beats one of intensity 10 without.
        if (l.m_Shadows.m_Type != kShadowNone)
            score *= 16.0f;
        if (l.m_RenderMode != kLightRenderNotImportant && score > best)
        {
            best = score;
            index = int32_t(i);
        }
    }
    return index;
}

Light* FindBrightestDirectionalLight(bool onlyCullable, uint64_t)
{
    LightManager* manager = GetLightManagerPtr();
    if (manager == nullptr)
        return nullptr;
    // The two arrays are filled in step, so the index found in the records also picks the Light.
    // No references are taken, so the record pointers serve only within this call.
    dynamic_array<Light*> lights(kMemTempAlloc);
    dynamic_array<const SharedLightData*> data(kMemTempAlloc);
    manager->ForEachLight([&](Light& light) {
        const SharedLightData& d = light.GetLightData();
        if (d.m_Type != kLightDirectional || (onlyCullable && !IsLightCullable(d, -1)))
            return;
        lights.push_back(&light);
        data.push_back(&d);
    });
    const int32_t main = FindMainLightIndex(data.data(), data.size());
    // The choice includes the shadow weighting, so it is not always the light with the highest
    // plain luminance.
    return main >= 0 ? lights[main] : nullptr;
}

// Sorts the manager's lights into directional ones, returned as Light pointers, and local ones,
// stored as candidates with a bounding sphere. The arrays in data must already hold capacity
// elements.
void GatherLightCandidates(dynamic_array<Light*>& directionalCandidates, LightCullingData& data)
{
    data.candidateCount = 0;
    LightManager* manager = GetLightManagerPtr();
    if (manager == nullptr)
        return;
    manager->ForEachLight([&](Light& light) {
        const SharedLightData& d = light.GetLightData();
        if (!IsLightCullable(d, data.shadowCullData.cullingMask))
            return;
        // The arrays were sized from an earlier count of the lights, so anything beyond that is
        // left out instead of written past the end.
        if (uint32_t(data.candidateCount) >= data.capacity)
            return;
        const int32_t slot = data.candidateCount;
        switch (d.m_Type)
        {
            case kLightDirectional:
                directionalCandidates.push_back(&light);
                // Directional lights leave before the count goes up, so they use no slot and take
                // no reference here.
                return;
            case kLightSpot:
            case kLightPoint:
                if (d.m_UseBoundingSphereOverride)
                {
                    // The override's centre is in the light's local space and is moved to world
                    // space; its radius w is used unscaled.
                    const Vector4f& o = d.m_BoundingSphereOverride;
                    data.spheres[slot] = Sphere(d.m_LocalToWorld.MultiplyPoint3(Vector3f(o.x, o.y, o.z)), o.w);
                }
                else
                {
                    // The rim of a spot light's flat base lies further away than its range, so the
                    // range is divided by the cosine to make a sphere around the light reach it.
                    const float r = d.m_Type == kLightSpot ? d.m_Range * d.m_SpotInverseCosine : d.m_Range;
                    data.spheres[slot] = Sphere(d.GetWorldPosition(), r);
                }
                // Set only for shadows at full strength: a strength of 0.9 gives 0.
                data.lightShadowFlags[slot] = d.m_Shadows.m_Type != kShadowNone && d.m_Shadows.m_Strength >= 1.0f ? 1 : 0;
                break;
            case kLightRectangle:
                data.spheres[slot] = Sphere(d.GetWorldPosition(), d.m_BoundingRange);
                data.lightShadowFlags[slot] = 0;
                break;
            default:
                ErrorStringObject("Unsupported light type", d.m_LightInstanceID);
                return;
        }
        // Keeps the record alive until FinishLightCulling releases it. It also raises the count
        // above one, so a Light changed during the pass copies its record and leaves this one
        // alone.
        d.AddRef();
        data.candidates[slot] = const_cast<SharedLightData*>(&d);
        ++data.candidateCount;
    });
}

// Appends the main light first and the others in the order they were gathered: candidates A, B, C
// with C as the main light become C, A, B. The active list must be empty on entry, since its size
// becomes directionalCount.
void SetupDirectionalActiveLights(Light* const* candidates, size_t count, ActiveLights& activeLights)
{
    activeLights.anyDirectionalShadows = 0;
    activeLights.directionalShadowmask = 0;
    dynamic_array<const SharedLightData*> data(kMemTempAlloc);
    for (size_t i = 0; i < count; ++i)
    {
        // The light's record is brought up to date before it is shared with the pass.
        candidates[i]->FlushPendingTransformChanges();
        // Taken after the flush, because a light that unshares its record gets a new one and an
        // earlier pointer would miss it.
        data.push_back(&candidates[i]->GetLightData());
    }
    // A directional light reaches everything, so it gets infinite bounds, full-screen rectangles
    // and no fade without any culling.
    auto append = [&](const SharedLightData& light) -> ActiveLight& {
        ActiveLight& a = activeLights.lights.emplace_back();
        FillCommonActiveLight(light, a);
        a.castsShadows = 1;
        a.onScreen = 1;
        const float inf = std::numeric_limits<float>::infinity();
        a.bounds = AABB(Vector3f(0, 0, 0), Vector3f(inf, inf, inf));
        a.screenRects[0] = a.screenRects[1] = Rectf(0, 0, 1, 1);
        a.isFading = 0;
        a.fade = 1.0f;
        return a;
    };
    const int32_t main = FindMainLightIndex(data.data(), data.size());
    if (main != -1)
    {
        const ActiveLight& a = append(*data[main]);
        if (HasShadowmaskCondition(a))
            activeLights.directionalShadowmask = 1;
        activeLights.hasMainLight = 1;
    }
    else
        activeLights.hasMainLight = 0;
    for (size_t i = 0; i < data.size(); ++i)
    {
        // Checked before the main light is skipped, so its shadows count as well.
        if (data[i]->m_Shadows.m_Type != kShadowNone)
            activeLights.anyDirectionalShadows = 1;
        if (int32_t(i) == main)
            continue;
        const ActiveLight& a = append(*data[i]);
        if (HasShadowmaskCondition(a))
            activeLights.directionalShadowmask = 1;
    }
    activeLights.directionalCount = activeLights.lights.size();
}

void SetupLightCullingCameraPlane(const ShadowCullData& scd, LightCullingCameraPlane& plane)
{
    plane.viewDirection = scd.viewDir;
    // With this offset, Dot(viewDirection, p) + planeDistance is the depth of p in front of the
    // camera. A camera at z = 5 looking along +z gets -5, so a point at z = 12 has depth 7.
    plane.planeDistance = -Dot(scd.viewDir, scd.cameraPosition);
    plane.farDistance = scd.cameraFar;
    // Shadows that end before the near plane can never be seen.
    plane.shadowsPossible = scd.shadowDistance > scd.cameraNear ? 1 : 0;
    plane.cameraCullingMask = scd.cullingMask;
}

bool RegisterAddCulledLightsCallback(AddCulledLightsCallback callback)
{
    return s_AddCulledLights.Register(callback);
}

void UnregisterAddCulledLightsCallback(AddCulledLightsCallback callback)
{
    s_AddCulledLights.Unregister(callback);
}

// Lets the registered hooks add spot lights first and point lights second. BuildLocalActiveLights
// depends on this order, as it treats the first counts[0] entries as spots and the next counts[1]
// as points.
void AddExternalLights(LightCullingData& data)
{
    uint32_t counts[2] = {0, 0};
    s_AddCulledLights.Invoke(data, data.extraLights, &counts[0], int32_t(kLightSpot));
    s_AddCulledLights.Invoke(data, data.extraLights, &counts[1], int32_t(kLightPoint));
    data.extraLights.visibleCounts[0] = counts[0];
    data.extraLights.visibleCounts[1] = counts[1];
    const uint32_t added = counts[0] + counts[1];
    if (added != 0 && data.shadowLightOrder != nullptr)
    {
        // Continues the numbering: with three entries already there, two added lights get 3 and 4.
        const int32_t first = int32_t(data.shadowLightOrder->size());
        for (uint32_t i = 0; i < added; ++i)
            data.shadowLightOrder->push_back(first + int32_t(i));
    }
}

void ScheduleLightCulling(JobFence& fence, const JobFence& dependsOn, LightCullingData& data)
{
    // Leaves the fence empty, which CullLights takes as the sign to depend on the earlier work
    // instead.
    if (data.candidateCount == 0)
        return;
    LightCullingJobData* job = static_cast<LightCullingJobData*>(
        SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(LightCullingJobData), 16));
    std::memset(job, 0, sizeof(*job));
    job->data = &data;
    job->rangeCount = ComputeJobRanges(job->ranges, uint64_t(data.candidateCount), kMinLightsPerJob);
    // Ownership of the job block passes to CombineLightRanges, which runs after the ranges and
    // frees it.
    ScheduleJobForEachDepends(fence, &CullLightRange, job, uint32_t(job->rangeCount), dependsOn, &CombineLightRanges);
}

// Encloses the light in flat polygons, finds their bounds in clip space for each eye and turns
// these into a 0 to 1 rectangle. It only adds bits to eyeMask, so the caller must clear it first,
// and without stereo it leaves outRects[1] alone.
void ComputeLightScreenRect(const ShadowCullData& scd, const Sphere& sphere, const SharedLightData& light,
    Rectf outRects[2], int32_t& eyeMask)
{
    // Sized for the largest case, a cube of six faces with four points each; a spot pyramid needs
    // only 16.
    Vector3f points[24];
    uint8_t counts[6];
    int polygons = 0, n = 0;
    if (light.m_UseBoundingSphereOverride)
        AppendCubeFaces(sphere.m_Center, sphere.m_Radius, points, counts, polygons, n);
    else if (light.m_Type == kLightPoint || light.m_Type == kLightRectangle)
        AppendCubeFaces(light.GetWorldPosition(), light.m_Type == kLightRectangle ? light.m_BoundingRange : light.m_Range,
            points, counts, polygons, n);
    else if (light.m_Type == kLightSpot)
    {
        Vector3f p[5];
        CalculateSpotLightPyramid(light.m_LocalToWorld, p, light.m_Range, light.m_SpotCotangent);
        // Point 0 is the tip and 1 to 4 are the corners of the base. A -1 marks a triangle, so
        // only three of its points are copied.
        const int faces[5][4] = {{1, 2, 3, 4}, {0, 1, 2, -1}, {0, 2, 3, -1}, {0, 3, 4, -1}, {0, 4, 1, -1}};
        for (const auto& f : faces)
        {
            const int k = f[3] < 0 ? 3 : 4;
            for (int i = 0; i < k; ++i)
                points[n++] = p[f[i]];
            counts[polygons++] = uint8_t(k);
        }
    }
    const int eyeCount = scd.isStereo ? 2 : 1;
    for (int e = 0; e < eyeCount; ++e)
    {
        outRects[e] = Rectf(0, 0, 0, 0);
        if (polygons == 0)
            continue;
        const Matrix4x4f& m = scd.isStereo ? scd.stereoWorldToClip[e] : scd.worldToClip;
        MinMaxAABB box;
        CalculateClipSpaceBounds(points, counts, polygons, m, box);
        // Without valid bounds the rectangle stays empty and the eye's bit clear, which makes
        // BuildLocalActiveLights treat the light as fading.
        if (!box.IsValid())
            continue;
        // Maps clip space from -1..1 to 0..1: x from -0.5 to 0.5 becomes a start of 0.25 and a
        // width of 0.5.
        outRects[e] = Rectf((box.m_Min.x + 1.0f) * 0.5f, (box.m_Min.y + 1.0f) * 0.5f, (box.m_Max.x - box.m_Min.x) * 0.5f,
            (box.m_Max.y - box.m_Min.y) * 0.5f);
        eyeMask |= 1 << e;
    }
}

// Fills in the camera-dependent part of an active light. FillCommonActiveLight must have set
// out.light before; rects may be null, which gives empty rectangles.
void SetupLocalActiveLight(const LightCullingCameraPlane& cameraPlane, const ShadowCullData& scd, const Sphere& sphere,
    const Rectf* rects, bool isStereo, bool onScreen, ActiveLight& out, float fade)
{
    const SharedLightData& light = *out.light;
    out.shadowRecordIndex = -1;
    out.onScreen = onScreen ? 1 : 0;
    out.isStereo = isStereo ? 1 : 0;
    out.screenRects[0] = rects != nullptr ? rects[0] : Rectf();
    out.screenRects[1] = rects != nullptr && isStereo ? rects[1] : Rectf();
    out.fade = fade;
    out.boundingSphere = sphere;
    out.position = light.GetWorldPosition();
    out.range = light.GetAreaOrRange();
    out.isFading = onScreen ? 0 : 1;

    const Vector3f& c = sphere.m_Center;
    const float r = sphere.m_Radius;
    const float depth = Dot(cameraPlane.viewDirection, c) + cameraPlane.planeDistance;
    float nearest;
    if (light.m_Type != kLightSpot)
    {
        out.bounds = AABB(c, Vector3f(r, r, r));
        // The factor widens the test beyond the sphere, so it may report a crossing early but not
        // late. With depth 12, radius 10 and a near plane of 0.3, 12 - 12.7 is below it and the
        // light counts as crossing, though its sphere starts at depth 2.
        out.crossesNearPlane = depth - 1.27f * r <= 1.001f * scd.cameraNear ? 1 : 0;
        out.crossesFarPlane = depth + 1.27f * r >= 0.999f * scd.cameraFar ? 1 : 0;
        nearest = depth - r;
    }
    else
    {
        Vector3f p[5];
        // A spot light is measured by its pyramid's five points, which fit it more closely than
        // the sphere does.
        CalculateSpotLightPyramid(light.m_LocalToWorld, p, light.m_Range, light.m_SpotCotangent);
        float minDepth = std::numeric_limits<float>::infinity(), maxDepth = -minDepth;
        MinMaxAABB box;
        for (const Vector3f& q : p)
        {
            const float d = Dot(cameraPlane.viewDirection, q) + cameraPlane.planeDistance;
            minDepth = std::min(minDepth, d);
            maxDepth = std::max(maxDepth, d);
            box.Encapsulate(q);
        }
        out.crossesNearPlane = minDepth <= 1.001f * scd.cameraNear ? 1 : 0;
        out.crossesFarPlane = maxDepth >= 0.999f * scd.cameraFar ? 1 : 0;
        // Pyramid and sphere each give a lower limit for the light's nearest depth, so the larger
        // one is the tighter.
        nearest = std::max(minDepth, depth - r);
        // A spot light wholly beyond the far plane stays in its list, but is marked as off screen
        // and therefore casts no shadows below.
        if (nearest > cameraPlane.farDistance)
        {
            out.onScreen = 0;
            out.screenRects[0] = out.screenRects[1] = Rectf();
        }
        out.bounds = AABB(box.GetCenter(), box.GetExtent());
    }

    if (nearest < scd.shadowDistance && cameraPlane.shadowsPossible)
    {
        // Uses the flag as it stands now, so fading lights and spot lights beyond the far plane
        // never cast shadows.
        out.castsShadows = out.onScreen;
        if (out.castsShadows && scd.useCullSphere)
        {
            // Two spheres are apart when the distance of their centres exceeds the sum of their
            // radii, compared here as squares: radii 5 and 20 at distance 30 give 900 > 625, so no
            // shadows.
            const float reach = r + scd.cullSphereRadius;
            if (SqrMagnitude(c - scd.cullSphereCenter) > reach * reach ||
                !IsBoundsInCullingVolume(GetShadowCullingVolume(scd), out.bounds))
                out.castsShadows = 0;
        }
    }
    else
        out.castsShadows = 0;
}

// Appends the visible lights type by type and then the fading ones. The order of the two passes
// matters, because the first can still move lights into the fading list that the second reads.
void BuildLocalActiveLights(LightCullingData& data)
{
    ActiveLights& active = *data.activeLights;
    active.localShadowmask = 0;
    const bool stereo = data.shadowCullData.isStereo;
    const ActiveLights& extra = data.extraLights;
    // Splits the added lights by the counts from AddExternalLights: with two spots and three
    // points, the spots start at 0 and the points at 2. Rectangles have none.
    const uint64_t extraStart[kLocalLightTypeCount] = {0, extra.visibleCounts[0], 0};
    const uint64_t extraCount[kLocalLightTypeCount] = {extra.visibleCounts[0], extra.visibleCounts[1], 0};

    for (int t = 0; t < kLocalLightTypeCount; ++t)
    {
        const size_t before = active.lights.size();
        for (uint32_t k = 0; k < data.visible.size; ++k)
        {
            const int32_t j = data.visible.indices[k];
            const SharedLightData* light = data.candidates[j];
            if (light == nullptr || light->m_Type != kLocalTypes[t])
                continue;
            if (data.eyeMasks[j] == 0)
            {
                // No eye sees its rectangle: it only fades in.
                data.fading.indices[data.fading.size] = j;
                data.fades[data.fading.size] = 1.0f;
                ++data.fading.size;
                continue;
            }
            ActiveLight& a = active.lights.emplace_back();
            FillCommonActiveLight(*light, a);
            SetupLocalActiveLight(data.cameraPlane, data.shadowCullData, data.spheres[j], data.screenRects + size_t(j) * 2,
                stereo, true, a, 1.0f);
            if (HasShadowmaskCondition(a))
                active.localShadowmask = 1;
        }
        // The size check stops the loop if the hooks reported more lights than they added.
        for (uint64_t e = extraStart[t]; e < extraStart[t] + extraCount[t] && e < extra.lights.size(); ++e)
        {
            ActiveLight& a = active.lights.emplace_back(extra.lights[e]);
            // The copied entry needs a reference of its own, since FinishLightCulling releases
            // those of extraLights.
            if (a.light != nullptr)
                a.light->AddRef();
        }
        // Counts the gathered and the added lights of this type together.
        active.visibleCounts[t] = active.lights.size() - before;
    }

    for (int t = 0; t < kLocalLightTypeCount; ++t)
    {
        const size_t before = active.lights.size();
        for (uint32_t k = 0; k < data.fading.size; ++k)
        {
            const int32_t j = data.fading.indices[k];
            const SharedLightData* light = data.candidates[j];
            if (light == nullptr || light->m_Type != kLocalTypes[t])
                continue;
            ActiveLight& a = active.lights.emplace_back();
            FillCommonActiveLight(*light, a);
            SetupLocalActiveLight(data.cameraPlane, data.shadowCullData, data.spheres[j], nullptr, false, false, a,
                data.fades[k]);
        }
        active.fadingCounts[t] = active.lights.size() - before;
    }
}

void CullLights(const LightCullingParameters& parameters, const ShadowCullData& shadowCullData, ActiveLights& activeLights,
    dynamic_array<int32_t>* shadowLightOrder, JobFence& combineFence, const JobFence& dependsOn)
{
    // Returning here leaves the fence and the active list as the caller passed them.
    LightManager* manager = GetLightManagerPtr();
    // Lights other modules add (a particle system's) count even in a scene with no light of its
    // own; a module keeps its hook registered only while it may add some.
    if (manager == nullptr || (!manager->HasLights() && s_AddCulledLights.GetNumRegistered() == 0))
        return;
    ProfilerMarkerScope marker(s_CullLightsMarker);
    const uint32_t n = uint32_t(manager->CountLights());
    LightCullingData* data = SEDGE_NEW(LightCullingData, kMemTempJobAlloc)();
    data->capacity = n;
    data->candidates = AllocateArray<SharedLightData*>(n);
    data->fades = AllocateArray<float>(n);
    data->spheres = AllocateArray<Sphere>(n);
    data->screenRects = AllocateArray<Rectf>(n * 2);
    data->eyeMasks = AllocateArray<int32_t>(n);
    data->lightShadowFlags = AllocateArray<uint8_t>(n);
    // Cleared because AllocateArray gives raw memory; a null candidate is skipped wherever the
    // list is read.
    std::memset(data->candidates, 0, sizeof(SharedLightData*) * n);
    std::memset(data->eyeMasks, 0, sizeof(int32_t) * n);
    for (uint32_t i = 0; i < n * 2; ++i)
        new(&data->screenRects[i]) Rectf();
    data->parameters = parameters;
    data->shadowCullData = shadowCullData;
    data->cullShadowCasters = parameters.cullShadowCasters ? 1 : 0;
    data->activeLights = &activeLights;
    data->shadowLightOrder = shadowLightOrder;

    dynamic_array<Light*> directional(kMemTempAlloc);
    GatherLightCandidates(directional, *data);
    // Copied out now, because the array belongs to data, which the last job frees.
    if (parameters.shadowFlags != nullptr)
        parameters.shadowFlags->assign(data->lightShadowFlags, data->lightShadowFlags + data->candidateCount);

    activeLights.lights.reserve(directional.size() + size_t(data->candidateCount));
    if (shadowLightOrder != nullptr)
    {
        // Starts as the plain order 0, 1, 2 and so on. It must have its size before
        // AddExternalLights runs, which appends to it.
        shadowLightOrder->resize_uninitialized(directional.size() + size_t(data->candidateCount));
        for (size_t i = 0; i < shadowLightOrder->size(); ++i)
            (*shadowLightOrder)[i] = int32_t(i);
    }
    SetupDirectionalActiveLights(directional.data(), directional.size(), activeLights);

    // The number of candidates is known only after gathering, so these two lists are allocated
    // later than the others.
    const uint32_t listCapacity = uint32_t(data->candidateCount);
    data->visible.indices = AllocateArray<int32_t>(listCapacity);
    data->visible.capacity = listCapacity;
    data->fading.indices = AllocateArray<int32_t>(listCapacity);
    data->fading.capacity = listCapacity;
    SetupLightCullingCameraPlane(shadowCullData, data->cameraPlane);
    AddExternalLights(*data);
    // The combine job appends without moving the records the caller reads meanwhile.
    activeLights.lights.reserve(directional.size() + size_t(data->candidateCount)
        + size_t(data->extraLights.visibleCounts[0] + data->extraLights.visibleCounts[1]));
    // Reports the directional lights straight away, with true as the last argument;
    // FinishLightCulling reports the local ones later with false.
    if (parameters.activeLightsAdded != nullptr)
        parameters.activeLightsAdded(parameters.activeLightsAddedUserData, 0, int32_t(activeLights.lights.size()), true);

    JobFence cullingFence;
    ScheduleLightCulling(cullingFence, dependsOn, *data);
    // From here the last job owns data and frees it. The caller must keep activeLights alive, and
    // leave its list unchanged, until combineFence has completed.
    ScheduleJobDepends(combineFence, &FinishLightCulling, data, cullingFence.IsEmpty() ? dependsOn : cullingFence);
    cullingFence.Clear();
}
