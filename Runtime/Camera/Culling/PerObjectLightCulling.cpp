/*
 * Schedules, for the visible renderers of a view, the search for lights and reflection probes that
 * may affect them. A schedule function fills a heap-allocated job record, splits the renderers
 * into ranges and starts one job per range. A job appends to its own list and writes only its own
 * renderers' offsets, so no lock is needed. A combine step joins the lists in range order, rebases
 * the offsets and deletes the record. Nodes, lights, probes and output are held by pointer and
 * must stay in place until the output's fence completes.
 */
#include "Runtime/Camera/Culling/PerObjectLightCulling.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Geometry/Frustum.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/SharedMaterialData.h"

namespace
{
// Bucket 0 holds the directional lights, buckets 1 to 3 the visible counts and 4 to 6 the fading
// counts. The active light array must lie in this order, because a bucket is only an end index
// into it.
enum { kLightBucketCount = 7, kFirstSecondGroupBucket = 4 };

const int kLightPairsPerJob = 500;
const int kProbePairsPerJob = 2000;

// Renderers per job so that a job sees about `pairsPerJob` renderer-item pairs.
uint64_t MinRenderersPerJob(uint64_t renderers, uint64_t items, uint64_t pairsPerJob)
{
    // Rounds the pairs up to k jobs and shares the renderers among them: 1000 renderers and 10
    // lights make 10000 pairs, k = 20 and 50 renderers per job. With 10 renderers and 5000 lights
    // k is 100, the quotient is 0, and the result is raised to 1.
    const uint64_t k = (renderers * items + pairsPerJob - 1) / pairsPerJob;
    // k is 0 only when there are no pairs; the early return avoids dividing by it.
    if (k == 0)
        return 1;
    const uint64_t perJob = renderers / k;
    return perJob < 2 ? 1 : perJob;
}

// State shared by the light jobs of one schedule call. It lives until PerObjectLightCombine
// deletes it, so the scheduling code must not touch it once the jobs are started.
struct PerObjectLightJobData
{
    const RenderNode* nodes;
    const ActiveLights* lights;
    PerObjectLightCullingOutput* output;
    int32_t renderPath;
    uint32_t rendererCount;
    dynamic_array<uint8_t> needsLights = dynamic_array<uint8_t>(kMemTempJobAlloc);
    JobRange ranges[kMaxJobRanges];
    int rangeCount = 0;
    dynamic_array<PerObjectLightEntry> entries[kMaxJobRanges];
    dynamic_array<uint32_t> offsets = dynamic_array<uint32_t>(kMemTempJobAlloc);
    uint64_t bucketEnd[kLightBucketCount];
    Plane (*spotPlanes)[6] = nullptr;  // per active light, spot lights only

    PerObjectLightJobData()
    {
        for (auto& e : entries)
            e.set_memory_label(kMemTempJobAlloc);
    }
};

// Compares centre distance with summed extents on each axis. Boxes that merely touch do not
// overlap, and the negated comparison also rejects NaN.
bool BoxesOverlapStrict(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) < a.m_Extent[i] + b.m_Extent[i]))
            return false;
    return true;
}

// Encloses the spot cone in a square pyramid: aspect 1, with the spot angle as field of view. The
// matrix product works right to left: world to light space, z negated, then projection.
void SpotFrustumPlanes(const ActiveLight& light, Plane out[6])
{
    const SharedLightData& d = *light.light;
    Matrix4x4f flipZ = Matrix4x4f::identity;
    flipZ.Get(2, 2) = -1.0f;
    // Near must stay above zero and far beyond near, or the projection degenerates. Range 100
    // gives near 0.001; range 0 gives near 0.0001 and far 0.0002.
    const float nearPlane = std::max(d.m_Range * 0.00001f, 0.0001f);
    const float farPlane = std::max(nearPlane + 0.0001f, d.m_Range);
    Matrix4x4f projection;
    projection.SetPerspective(d.m_SpotAngle, 1.0f, nearPlane, farPlane);
    CalculateCullingPlanes(projection * flipZ * d.m_WorldToLocal, out);
}

// Filters the lights for each renderer of the range, then sorts that renderer's slice of the list.
// The offsets written here are relative to this job's list until PerObjectLightCombine adds the
// base.
void PerObjectLightJob(void* userData, unsigned jobIndex)
{
    PerObjectLightJobData& job = *static_cast<PerObjectLightJobData*>(userData);
    const ActiveLights& active = *job.lights;
    dynamic_array<PerObjectLightEntry>& list = job.entries[jobIndex];
    const JobRange& range = job.ranges[jobIndex];
    for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
    {
        const uint32_t start = uint32_t(list.size());
        if (!job.needsLights[i])
        {
            // The offset is needed even without lights: the next renderer starts at the same
            // place, which makes this list empty.
            job.offsets[i] = start;
            continue;
        }
        const RenderNode& node = job.nodes[i];
        const uint32_t layerBit = 1u << (uint32_t(node.layer) & 31);
        // 0xFFFE and 0xFFFF do not count as lightmapped. A lightmapped renderer skips lights with
        // a non-zero bakeClass.
        const bool lightmapped = node.lightmapIndex <= 0xFFFD;
        size_t firstGroupEnd = list.size();
        // Runs on across the buckets without a reset, so a light is visited once per renderer.
        uint64_t l = 0;
        for (int bucket = 0; bucket < kLightBucketCount; ++bucket)
        {
            for (; l < job.bucketEnd[bucket]; ++l)
            {
                const ActiveLight& light = active.lights[l];
                if ((lightmapped && light.bakeClass != 0) || (uint32_t(light.cullingMask) & layerBit) == 0)
                    continue;
                // Directional lights have no bounds to test; the mask and bake checks alone
                // decide.
                if (bucket != 0)
                {
                    if (light.type == kLightSpot)
                    {
                        // The cheap box test comes first; the planes then drop renderers that are
                        // inside the light's box but outside its pyramid.
                        if (!BoxesOverlapStrict(light.bounds, node.worldAABB) ||
                            !IntersectAABBPlaneBounds(node.worldAABB, job.spotPlanes[l], 6))
                            continue;
                    }
                    else if (!IntersectAABBSphere(node.worldAABB, light.boundingSphere) ||
                        !IntersectTransformedAABBSphere(node.localAABB, node.worldMatrix, int(node.transformType & 3),
                            light.boundingSphere))
                        continue;
                }
                list.push_back({uint32_t(l), ComputePerObjectLightScore(light, node.worldAABB.m_Center)});
            }
            // Remembers the list length after the last visible bucket; any growth beyond it means
            // a fading light was kept.
            if (bucket == kFirstSecondGroupBucket - 1)
                firstGroupEnd = list.size();
        }
        // Equal scores keep the active-light order, so the result does not depend on how renderers
        // were split into jobs. Sorting mixes visible and fading lights, so the bit below says
        // that a fading one is present, not where.
        std::stable_sort(list.begin() + start, list.end(),
            [](const PerObjectLightEntry& a, const PerObjectLightEntry& b) { return a.score > b.score; });
        job.offsets[i] = start | (list.size() > firstGroupEnd ? kPerObjectLightSecondGroupBit : 0u);
    }
}

// Relies on the ranges being contiguous and ascending: a renderer's list ends where the next one's
// starts, also across a job boundary.
void PerObjectLightCombine(void* userData)
{
    PerObjectLightJobData* job = static_cast<PerObjectLightJobData*>(userData);
    PerObjectLightCullingOutput& out = *job->output;
    size_t total = 0;
    for (int j = 0; j < job->rangeCount; ++j)
        total += job->entries[j].size();
    out.lights.reserve(total);
    out.offsets.resize_uninitialized(job->rendererCount + 1);
    for (int j = 0; j < job->rangeCount; ++j)
    {
        const uint32_t base = uint32_t(out.lights.size());
        const JobRange& range = job->ranges[j];
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            const uint32_t word = job->offsets[i];
            // The base is added to the low 31 bits and the flag put back: word 0x80000003 with
            // base 12 becomes 0x8000000F.
            out.offsets[i] = ((word & kPerObjectLightOffsetMask) + base) | (word & kPerObjectLightSecondGroupBit);
        }
        out.lights.insert(out.lights.end(), job->entries[j].begin(), job->entries[j].end());
    }
    // The extra entry closes the last renderer's list.
    out.offsets[job->rendererCount] = uint32_t(out.lights.size());
    if (job->spotPlanes != nullptr)
        SEDGE_FREE(kMemTempJobAlloc, job->spotPlanes);
    SEDGE_DELETE(job, kMemTempJobAlloc);
}

struct ProbeJobData
{
    const RenderNode* nodes;
    const uint16_t* probeIDs;
    const ReflectionProbeCullingInfo* probes;
    uint32_t probeCount;
    uint32_t rendererCount;
    ReflectionProbeCullingOutput* output;
    JobRange ranges[kMaxJobRanges];
    int rangeCount = 0;
    dynamic_array<uint32_t> lists[kMaxJobRanges];
    dynamic_array<uint32_t> offsets = dynamic_array<uint32_t>(kMemTempJobAlloc);

    ProbeJobData()
    {
        for (auto& l : lists)
            l.set_memory_label(kMemTempJobAlloc);
    }
};

// Volume of the boxes' overlap, -1 when they are apart.
float BoxIntersectionVolume(const AABB& a, const AABB& b)
{
    float volume = 1.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float lo = std::max(a.m_Center[i] - a.m_Extent[i], b.m_Center[i] - b.m_Extent[i]);
        const float hi = std::min(a.m_Center[i] + a.m_Extent[i], b.m_Center[i] + b.m_Extent[i]);
        // Leaves at once, since two negative spans would otherwise multiply to a positive volume.
        if (hi < lo)
            return -1.0f;
        volume *= hi - lo;
    }
    return volume;
}

// Gives a renderer either the single probe it names or every probe whose box shares volume with
// it, in probe order.
void ProbeJob(void* userData, unsigned jobIndex)
{
    ProbeJobData& job = *static_cast<ProbeJobData*>(userData);
    dynamic_array<uint32_t>& list = job.lists[jobIndex];
    const JobRange& range = job.ranges[jobIndex];
    for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
    {
        job.offsets[i] = uint32_t(list.size());
        const RenderNode& node = job.nodes[i];
        if (((node.rendererFlags >> 13) & 3) == 0)
            continue;
        const uint16_t id = job.probeIDs != nullptr ? job.probeIDs[i] : 0xFFFF;
        if (job.probeCount > 0 && id != 0xFFFF)
        {
            // The ID is sign-extended before the comparison, so 0xFFFE looks for identifier -2. A
            // match is taken without an overlap test and ends the search; an ID that matches no
            // probe falls through to the overlap loop.
            const int64_t wanted = int64_t(int16_t(id));
            bool found = false;
            for (uint32_t p = 0; p < job.probeCount && !found; ++p)
                if (job.probes[p].identifier == wanted)
                {
                    list.push_back(p);
                    found = true;
                }
            if (found)
                continue;
        }
        // Boxes that only touch give volume 0 and are left out.
        for (uint32_t p = 0; p < job.probeCount; ++p)
            if (BoxIntersectionVolume(job.probes[p].bounds, node.worldAABB) > 0.0f)
                list.push_back(p);
    }
}

void ProbeCombine(void* userData)
{
    ProbeJobData* job = static_cast<ProbeJobData*>(userData);
    ReflectionProbeCullingOutput& out = *job->output;
    size_t total = 0;
    for (int j = 0; j < job->rangeCount; ++j)
        total += job->lists[j].size();
    out.probes.reserve(total);
    out.offsets.resize_uninitialized(job->rendererCount + 1);
    for (int j = 0; j < job->rangeCount; ++j)
    {
        const uint32_t base = uint32_t(out.probes.size());
        const JobRange& range = job->ranges[j];
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
            out.offsets[i] = job->offsets[i] + base;
        out.probes.insert(out.probes.end(), job->lists[j].begin(), job->lists[j].end());
    }
    out.offsets[job->rendererCount] = uint32_t(out.probes.size());
    SEDGE_DELETE(job, kMemTempJobAlloc);
}
}

bool IsBoundsInCullingVolume(const ShadowCullingVolume& volume, const AABB& box)
{
    if (volume.useSphere)
    {
        // A centre within the inner radius is accepted without measuring the distance to the box.
        if (SqrMagnitude(box.m_Center - volume.sphereCenter) < volume.innerRadiusSq)
            return true;
        return SqrDistancePointAABB(volume.sphereCenter, box) < volume.sphereRadius * volume.sphereRadius;
    }
    const Vector3f& n = volume.plane.normal;
    // Half the box's size along the plane normal. With normal (0,1,0), distance 0, centre y = -1
    // and extent y = 2 the sum is -1 + 0 + 2 = 1, so the box counts as inside although its centre
    // is behind the plane.
    const float reach = std::fabs(n.x) * box.m_Extent.x + std::fabs(n.y) * box.m_Extent.y + std::fabs(n.z) * box.m_Extent.z;
    return Dot(n, box.m_Center) + volume.plane.distance + reach >= 0.0f;
}

// Only the order of scores matters to the job's sort. Directional lights do not fall off with
// distance, and casting shadows multiplies theirs by 16.
float ComputePerObjectLightScore(const ActiveLight& light, const Vector3f& centre)
{
    float s = light.luminance;
    if (light.type == kLightDirectional)
    {
        if (light.light != nullptr && light.light->m_Shadows.m_Type != kShadowNone)
            s *= 16.0f;
    }
    else
    {
        const float d2 = SqrMagnitude(centre - light.position);
        const float r2 = light.range * light.range;
        // The factor is 1 at the light, 1 / 7.25 (about 0.14) at half the range and 1 / 26 at the
        // full range.
        s *= 1.0f / (1.0f + 25.0f * d2 / r2);
    }
    // The offset is far larger than usual luminances, so render mode outranks distance and
    // brightness.
    if (light.renderMode == kLightRenderImportant)
        s += 1000.0f;
    else if (light.renderMode == kLightRenderNotImportant)
        s -= 1000.0f;
    return s;
}

// Paths below 2 always need lists. For the others the answer is false only if no early test
// applies and each material has the wanted pass and a queue of at most 2500; a node without
// materials then gets false.
bool RenderNodeNeedsLights(int32_t renderPath, const RenderNode& node, const ActiveLights& lights)
{
    if (renderPath < 2)
        return true;
    if (GetGraphicsCaps().maxMRTs <= 4 && node.lightmapIndex != 0xFFFF)
        return true;
    if (lights.hasMainLight && !lights.lights.empty() && lights.lights[0].type == kLightDirectional &&
        node.lightmapIndex < 0xFFFE)
        return true;
    if (((node.rendererFlags >> 15) & 7) != 0)
        return true;
    const size_t passEntry = renderPath == 2 ? 3 : 4;
    for (int32_t m = 0; m < node.materialCount; ++m)
    {
        const RenderNodeMaterial& material = node.materials[m];
        const Shader* shader = material.material != nullptr ? material.material->shader : nullptr;
        const ShaderImpl* impl = shader != nullptr ? shader->GetShaderImpl() : nullptr;
        const SubShader* sub = impl != nullptr && size_t(impl->activeSubShaderIndex) < impl->subShaders.size()
            ? &impl->subShaders[impl->activeSubShaderIndex] : nullptr;
        // A custom queue of 0 or more wins; otherwise the subshader's queue applies, or 2000
        // without one. Custom -1 with a subshader queue of 3000 gives 3000, so lights are needed.
        int32_t queue = material.customRenderQueue;
        if (queue < 0)
            queue = sub != nullptr ? sub->renderQueue : 2000;
        if (queue > 2500)
            return true;
        if (sub == nullptr || passEntry >= sub->passByLightMode.size() || sub->passByLightMode[passEntry] == -1)
            return true;
    }
    return false;
}

void SchedulePerObjectLightCulling(int32_t renderPath, const PerObjectCullingNodes& nodes, const ActiveLights& lights,
    PerObjectLightCullingOutput& output)
{
    // The output stays untouched here, so a reader must expect an empty offset table.
    if (nodes.count == 0 || lights.lights.empty())
        return;
    PerObjectLightJobData* job = SEDGE_NEW(PerObjectLightJobData, kMemTempJobAlloc)();
    job->nodes = nodes.nodes;
    job->lights = &lights;
    job->output = &output;
    job->renderPath = renderPath;
    job->rendererCount = nodes.count;
    const uint64_t perJob = MinRenderersPerJob(nodes.count, lights.lights.size(), kLightPairsPerJob);
    job->rangeCount = ComputeJobRanges(job->ranges, nodes.count, perJob);
    job->needsLights.resize_uninitialized(nodes.count);
    // Decided before the jobs start, so they read one byte per renderer and never walk materials
    // or shaders.
    for (uint32_t i = 0; i < nodes.count; ++i)
        job->needsLights[i] = RenderNodeNeedsLights(renderPath, nodes.nodes[i], lights) ? 1 : 0;
    for (int j = 0; j < job->rangeCount; ++j)
        job->entries[j].reserve(size_t(job->ranges[j].count) * 5);
    job->offsets.resize_uninitialized(nodes.count);

    const uint64_t counts[kLightBucketCount] = {lights.directionalCount, lights.visibleCounts[0], lights.visibleCounts[1],
        lights.visibleCounts[2], lights.fadingCounts[0], lights.fadingCounts[1], lights.fadingCounts[2]};
    uint64_t end = 0;
    for (int b = 0; b < kLightBucketCount; ++b)
    {
        // Turns counts into running ends, clamped to the array. Counts 1, 2, 0, 3, 1, 0, 0 with
        // seven lights give ends 1, 3, 3, 6, 7, 7, 7; an empty bucket repeats the previous end.
        end = std::min<uint64_t>(end + counts[b], lights.lights.size());
        job->bucketEnd[b] = end;
    }
    // The spot frustums are the same for every renderer: made once.
    job->spotPlanes = static_cast<Plane(*)[6]>(
        SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(Plane) * 6 * lights.lights.size(), 16));
    for (size_t l = 0; l < lights.lights.size(); ++l)
    {
        // The block is raw memory, so each plane is constructed in place, also for lights that are
        // not spots. Keeping a slot per light lets the job index by light number.
        for (int p = 0; p < 6; ++p)
            new(&job->spotPlanes[l][p]) Plane();
        if (lights.lights[l].type == kLightSpot && lights.lights[l].light != nullptr)
            SpotFrustumPlanes(lights.lights[l], job->spotPlanes[l]);
    }
    ScheduleJobForEach(output.fence, &PerObjectLightJob, job, uint32_t(job->rangeCount), &PerObjectLightCombine);
}

void SchedulePerObjectReflectionProbeCulling(const PerObjectCullingNodes& nodes, const ReflectionProbeCullingInfo* probes,
    uint32_t probeCount, ReflectionProbeCullingOutput& output)
{
    if (nodes.count == 0 || probeCount == 0)
        return;
    ProbeJobData* job = SEDGE_NEW(ProbeJobData, kMemTempJobAlloc)();
    job->nodes = nodes.nodes;
    job->probeIDs = nodes.reflectionProbeIDs;
    job->probes = probes;
    job->probeCount = probeCount;
    job->rendererCount = nodes.count;
    job->output = &output;
    job->rangeCount = ComputeJobRanges(job->ranges, nodes.count, MinRenderersPerJob(nodes.count, probeCount, kProbePairsPerJob));
    // Two probes per renderer is only a starting capacity; the lists grow when more overlap.
    for (int j = 0; j < job->rangeCount; ++j)
        job->lists[j].reserve(size_t(job->ranges[j].count) * 2);
    job->offsets.resize_uninitialized(nodes.count);
    ScheduleJobForEach(output.fence, &ProbeJob, job, uint32_t(job->rangeCount), &ProbeCombine);
}
