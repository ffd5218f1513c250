/*
 * Turns particle jobs into vertex data and plans where their data sits in the shared buffers.
 * LayoutParticleGeometrySlots works from sizes alone and fixes the byte offsets before the jobs
 * that use them run. GenerateParticleGeometry then completes one job's frame, builds colours,
 * sheet frames and draw order in temporary arrays, and hands these to a mesh or billboard
 * generator. The arrays are sized to the particle count rounded up to four.
 */
#include "Modules/ParticleSystem/ParticleGeometryJob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Modules/ParticleSystem/ParticleBillboardGeometry.h"
#include "Modules/ParticleSystem/ParticleKeySort.h"
#include "Modules/ParticleSystem/ParticleMeshGeometry.h"
#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleVertexStreams.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix3x3.h"

namespace
{
// With the sign bit set, a larger magnitude gives a larger unsigned value: -25.0f is 0xC1C80000
// and -4.0f is 0xC0800000. Non-negative floats keep their numeric order.
uint32_t KeyBits(float key)
{
    uint32_t bits;
    std::memcpy(&bits, &key, 4);
    return bits;
}

struct KeyAbove
{
    bool operator()(const ParticleSortEntry& a, const ParticleSortEntry& b) const { return KeyBits(a.key) > KeyBits(b.key); }
};

struct KeyBelow
{
    bool operator()(const ParticleSortEntry& a, const ParticleSortEntry& b) const { return KeyBits(a.key) < KeyBits(b.key); }
};
} // namespace

void SortParticlesDescending(ParticleSortEntry* entries, size_t count)
{
    SortParticleKeys(entries, entries + count, ptrdiff_t(count), KeyAbove());
}

void SortParticlesAscending(ParticleSortEntry* entries, size_t count)
{
    SortParticleKeys(entries, entries + count, ptrdiff_t(count), KeyBelow());
}

// Writes up to three entries past the particle count, so `entries` needs room for the count
// rounded up to four. With no sorting or no particles, `entries` is left untouched.
size_t BuildParticleDrawOrder(uint16_t sortMode, const ParticleGeometryFrame& frame,
    const ParticleSystemParticles& ps, ParticleSortEntry* entries)
{
    const size_t count = ps.GetParticleCount();
    if (sortMode == kParticleSortNone || count == 0)
        return 0;
    if (sortMode == kParticleSortDistance)
    {
        // The camera in simulation space, and the view depth's direction there.
        const Matrix4x4f m = frame.viewMatrix * frame.localToWorld;
        Matrix4x4f inverse;
        // A matrix without an inverse, such as one with a zero scale, leaves the eye at the
        // origin.
        if (!m.InvertGeneral(inverse))
            inverse.SetIdentity();
        const Vector3f eye = inverse.GetPosition();
        const bool orthographic = (frame.flags & kGeometryOrthographic) != 0;
        // Row 2 gives view depth as a function of simulation position; normalising it takes out
        // the system's scale.
        Vector3f depth(m.Get(2, 0), m.Get(2, 1), m.Get(2, 2));
        const float sq = SqrMagnitude(depth);
        depth = sq > 0.0f ? depth * (1.0f / std::sqrt(sq)) : Vector3f(0, 0, 1);
        for (size_t i = 0; i < count; ++i)
        {
            // Squared distance orders like distance, so no root is needed. Orthographic keys fall
            // with depth: with a near plane of 0.3, a point 10 units ahead gets -9.7, while one
            // 0.1 ahead would get 0.2 and is clamped to -1e-6 to keep the sign bit set.
            const Vector3f p(ps.position[0][i], ps.position[1][i], ps.position[2][i]);
            // Negative keys: the farthest has the largest bit pattern.
            const float key = orthographic ? std::min(frame.nearClipPlane - Dot(depth, eye) + Dot(depth, p), -1e-6f)
                                           : -SqrMagnitude(p - eye);
            entries[i] = ParticleSortEntry{uint32_t(i), key};
        }
        SortParticlesDescending(entries, count);
    }
    else
    {
        // The key is the life left, not the age: agePercent 25 and invStartLifetime 0.25 give 75 /
        // 0.25 = 300. The clamp at 0 prevents a negative numerator, as a negative key's bits would
        // rank above every positive one.
        for (size_t i = 0; i < count; ++i)
            entries[i] = ParticleSortEntry{uint32_t(i), std::max(100.0f - ps.agePercent[i], 0.0f) / ps.invStartLifetime[i]};
        if (sortMode == kParticleSortYoungestInFront)
            SortParticlesAscending(entries, count);
        else
            SortParticlesDescending(entries, count);
    }
    // Six particles give eight entries, the last two being copies of entry 5. The early return for
    // a count of 0 guarantees that entries[count - 1] exists.
    size_t padded = count;
    while (padded % 4 != 0)
    {
        entries[padded] = entries[count - 1];
        ++padded;
    }
    return padded;
}

// Follows the sRGB curve: 10 falls on the straight part and gives 1, 128 goes through the power
// and gives 55.
uint8_t GammaToLinear8(uint8_t value)
{
    const float c = float(value) / 255.0f;
    float linear;
    if (c <= 0.04045f)
        linear = c * 0.07739938f;
    else if (c < 1.0f)
        linear = std::pow((c + 0.055f) / 1.055f, 2.4f);
    else
        linear = 1.0f;
    linear = std::clamp(linear, 0.0f, 1.0f);
    return uint8_t(linear * 255.0f + 0.5f);
}

// The order matters: the speed module works on the first module's result, and the conversion comes
// after both so that it applies once, to the final colour. Alpha is not converted.
void ComputeRenderColorsAndFrames(const ParticleSystemModules* modules, const ParticleSystemParticles& ps,
    ColorRGBA32* colors, bool linear, float* frames, int meshCount)
{
    const size_t count = ps.GetParticleCount();
    for (size_t i = 0; i < count; ++i)
        colors[i] = ColorRGBA32(ps.color[i]);
    if (modules != nullptr && modules->color.enabled)
        modules->color.Update(ps, colors);
    if (modules != nullptr && modules->colorBySpeed.enabled)
        modules->colorBySpeed.ApplyColors(ps, colors);
    if (linear)
        for (size_t i = 0; i < count; ++i)
        {
            colors[i].r = GammaToLinear8(colors[i].r);
            colors[i].g = GammaToLinear8(colors[i].g);
            colors[i].b = GammaToLinear8(colors[i].b);
        }
    if (frames != nullptr && modules != nullptr && modules->uv.IsAnimating())
        modules->uv.Update(ps, frames, meshCount);
}

// A result of 0 also tells GenerateParticleGeometry that there is nothing to do. Five billboards
// with a 24-byte stride take 8 * 4 * 24 = 768 bytes.
size_t ParticleGeometryVertexBytes(const ParticleSystemGeometryJob& job)
{
    if (job.particles == nullptr || job.settings.m_RenderMode == kParticleRenderNone)
        return 0;
    if (job.settings.m_RenderMode == kParticleRenderMesh && job.instanced)
        return job.meshCount > 0 ? job.particles->GetParticleCount() * job.instanceStride : 0;
    if (job.settings.m_RenderMode == kParticleRenderMesh)
        return job.meshCount > 0 ? size_t(job.totalVertexCount) * job.settings.vertexStride : 0;
    return ParticleSystemParticles::RoundUp4(job.particles->GetParticleCount()) * 4 * job.settings.vertexStride;
}

// Run this once per job, because CompleteGeometryFrame changes job.frame in place. `vertices` must
// hold ParticleGeometryVertexBytes(job) bytes.
void GenerateParticleGeometry(ParticleSystemGeometryJob& job, uint8_t* vertices, uint8_t* indices)
{
    if (ParticleGeometryVertexBytes(job) == 0)
        return;
    const ParticleSystemParticles& ps = *job.particles;
    const size_t rounded = ParticleSystemParticles::RoundUp4(ps.GetParticleCount());
    CompleteGeometryFrame(job.frame, job.settings);

    dynamic_array<ColorRGBA32> colors(rounded, kMemTempJobAlloc);
    // Each particle's place in the texture sheet, from the sheet module.
    dynamic_array<float> frames(kMemTempJobAlloc);
    if (job.frame.flags & kGeometryAnimatedUVs)
        frames.resize_initialized(rounded, 0.0f);
    ComputeRenderColorsAndFrames(job.modules, ps, colors.data(), (job.frame.flags & kGeometryConvertToLinear) != 0,
        frames.empty() ? nullptr : frames.data(), job.settings.m_RenderMode == kParticleRenderMesh ? job.meshCount : 0);
    dynamic_array<ParticleSortEntry> order(kMemTempJobAlloc);
    if (job.settings.m_SortMode != kParticleSortNone)
    {
        // Can start uninitialised because BuildParticleDrawOrder writes every entry, padding
        // included.
        order.resize_uninitialized(rounded);
        BuildParticleDrawOrder(job.settings.m_SortMode, job.frame, ps, order.data());
    }
    dynamic_array<uint8_t> staging(kMemTempJobAlloc);
    if (job.settings.m_UseCustomVertexStreams)
        staging.resize_initialized(rounded * job.settings.customStreamBytes, 0);

    // The scratch only points into the arrays above, so they have to live until the generator
    // returns.
    ParticleGeometryScratch scratch;
    scratch.colors = reinterpret_cast<const uint32_t*>(colors.data());
    scratch.sortEntries = order.empty() ? nullptr : order.data();
    scratch.uvFrames = frames.empty() ? nullptr : frames.data();
    if (job.settings.m_RenderMode == kParticleRenderMesh)
    {
        MeshParticleGeometryInput mesh;
        mesh.frame = &job.frame;
        mesh.settings = &job.settings;
        mesh.particles = &ps;
        mesh.scratch = scratch;
        mesh.meshes = job.meshes;
        mesh.meshCount = job.meshCount;
        mesh.indices32 = job.indices32;
        mesh.vertexLimit = job.vertexLimit;
        mesh.reservedVertices = job.totalVertexCount;
        mesh.reservedIndices = job.totalIndexCount;
        mesh.sheet.animated = (job.frame.flags & kGeometryAnimatedUVs) != 0;
        mesh.sheet.channelMask = job.frame.UVChannelMask();
        mesh.sheet.tilesX = job.frame.TilesX();
        mesh.sheet.tilesY = job.frame.TilesY();
        mesh.sheet.frameCount = job.frame.sheetFrameCount;
        mesh.sheet.sprites = job.sprites;
        mesh.sheet.spriteCount = job.spriteCount;
        mesh.alignToDirection = job.modules != nullptr && job.modules->shape.AlignsToDirection();
        if (job.instanced)
            WriteMeshParticleInstances(mesh, job.instanceCounts, job.instanceStride, vertices);
        else
            GenerateMeshParticleGeometry(mesh, staging.data(), vertices, indices);
        return;
    }
    // `indices` goes unused here: billboards draw with the shared block that
    // WriteParticleQuadIndices fills.
    BillboardGeometryInput in;
    in.frame = &job.frame;
    in.settings = &job.settings;
    in.particles = &ps;
    in.scratch = scratch;
    in.sprites = job.sprites;
    in.spriteCount = job.spriteCount;
    uint8_t* cursor = vertices;
    GenerateBillboardGeometry(in, staging.data(), cursor);
}

namespace
{
// The step need not be a power of two: 768 at step 36 gives 792. A step of 0 returns 0 instead of
// dividing by zero.
uint32_t RoundUpTo(uint32_t value, uint32_t step)
{
    return step == 0 ? 0 : (value + step - 1) / step * step;
}
} // namespace

void LayoutParticleGeometrySlots(const ParticleSlotRequest* requests, size_t count, ParticleSlotLayout& out)
{
    out = ParticleSlotLayout();
    // These vectors run parallel to `requests`; a request skipped below keeps slot -1 and offsets
    // of 0.
    out.slotOf.assign(count, -1);
    out.vertexOffset.assign(count, 0);
    out.indexOffset.assign(count, 0);
    uint32_t V = 0, I = 0, Q = 0;
    std::vector<size_t> billboards;
    for (size_t r = 0; r < count; ++r)
    {
        const ParticleSlotRequest& q = requests[r];
        if (q.particleCount == 0 || q.renderMode == kParticleRenderNone)
            continue;
        ParticleGeometrySlot slot;
        slot.vertexStride = q.vertexStride;
        out.vertexOffset[r] = RoundUpTo(V, q.vertexStride);
        if (q.renderMode == kParticleRenderMesh)
        {
            slot.vertexCount = q.meshVertexCount;
            slot.indexCount = q.meshIndexCount;
            slot.indexStride = q.indices32 ? 4 : 2;
            // A 32-bit range may follow a 16-bit one: with 6 bytes used, it starts at 8.
            out.indexOffset[r] = RoundUpTo(I, slot.indexStride);
            I = out.indexOffset[r] + slot.indexCount * slot.indexStride;
        }
        else
        {
            const uint32_t m = uint32_t(ParticleSystemParticles::RoundUp4(q.particleCount));
            slot.vertexCount = 4 * m;
            // The block reaches the pass's quads together: one draw range may run
            // over the slots of several renderers.
            Q += m;
            billboards.push_back(r);
        }
        V = out.vertexOffset[r] + slot.vertexCount * slot.vertexStride;
        out.slotOf[r] = int32_t(out.slots.size());
        out.slots.push_back(slot);
    }
    if (Q > 0)
    {
        // All billboards share one offset, known only once every mesh range has been placed.
        for (size_t r : billboards)
            out.indexOffset[r] = I;
        // 16384 quads use 65536 vertices, so the last index is 65535, the largest a 16-bit index
        // holds.
        const uint32_t quads = std::min(Q, kMaxSharedQuads);
        ParticleGeometrySlot block;
        block.vertexCount = 0;
        block.indexCount = 6 * quads;
        block.vertexStride = 1;
        block.indexStride = 2;
        out.quadIndexSlot = int32_t(out.slots.size());
        out.slots.push_back(block);
        // Six 2-byte indices per quad. The block has to stay last, as PrepareParticleGeometryJobs
        // finds it by counting back from indexBytes.
        I += 12 * quads;
    }
    out.vertexBytes = V;
    out.indexBytes = I;
}

void WriteParticleQuadIndices(uint16_t* out, uint32_t quadCount)
{
    for (uint32_t k = 0; k < quadCount; ++k)
    {
        // Quad 1 gives 4, 5, 6, 4, 6, 7. At quad 16384 the cast would wrap to 0, so quadCount must
        // not exceed kMaxSharedQuads.
        const uint16_t b = uint16_t(4 * k);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(out + 6 * size_t(k), quad, sizeof(quad));
    }
}

// Stops at the first particle that does not fit instead of trying later ones with smaller meshes,
// so the particles counted are an unbroken run from the first.
MeshParticleTotals CountMeshParticleGeometry(const ParticleSystemParticles& ps, int meshCount,
    const uint32_t* meshVertexCounts, const uint32_t* meshIndexCounts, uint32_t vertexLimit)
{
    MeshParticleTotals totals;
    const size_t count = ps.GetParticleCount();
    if (meshCount <= 0)
        return totals;
    uint64_t vertices = 0, indices = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t mesh = meshCount == 1 ? 0 : SelectParticleMeshIndex(uint32_t(meshCount), ps, i);
        // The total stays below the limit: at 65535 with 1000 vertices per mesh, 65 particles make
        // 65000 and the 66th would reach 66000. The 64-bit sum keeps this test from wrapping.
        if (vertices + meshVertexCounts[mesh] >= vertexLimit)
            break;
        vertices += meshVertexCounts[mesh];
        indices += meshIndexCounts[mesh];
        ++totals.particles;
    }
    totals.vertices = uint32_t(vertices);
    totals.indices = uint32_t(indices);
    // The figure is an estimate from mesh 0, which may be smaller than the others; the floor of
    // limit + 1 keeps the message from naming a number within the limit.
    if (totals.particles > 0 && totals.particles < count)
        WarningStringMsg("Mesh particle system has too many vertices - some particles will be ignored (%zu exceeds limit of %d)",
            std::max<size_t>(count * meshVertexCounts[0], size_t(vertexLimit) + 1), int(vertexLimit));
    return totals;
}
