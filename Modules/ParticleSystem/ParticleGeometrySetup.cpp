#include "Modules/ParticleSystem/ParticleGeometrySetup.h"
#include "Modules/ParticleSystem/ParticleTrailGeometry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "Modules/ParticleSystem/ParticleGeometryJob.h"
#include "Modules/ParticleSystem/ParticleMeshGeometry.h"
#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Shaders/ComputeBuffer.h"

ParticleCameraParameters ParticleCameraParametersOf(const CameraCullingInfo& pass)
{
    ParticleCameraParameters p;
    p.viewMatrix = pass.worldToCameraMatrix;
    p.rotation = pass.rotation;
    p.velocity = pass.velocity;
    p.orthographic = pass.isOrthographic != 0;
    p.nearClip = pass.nearClip;
    p.farClip = pass.farClip;
    p.farPlaneWidth = pass.farPlaneWidth;
    return p;
}

namespace
{
void OnVisibleParticleRenderers(void* renderers, int32_t count, void* pass)
{
    // A custom space or target renderer moved since the update is drawn where it is now.
    SyncSystemTransforms();
    PrepareParticleGeometryJobs(static_cast<BaseRenderer* const*>(renderers), count, *static_cast<const CameraCullingInfo*>(pass));
}

struct PreparedRenderer
{
    ParticleSystemRenderer* renderer = nullptr;
    ParticleSystemGeometryJob job;
    ParticleMeshSet meshes;
    uint8_t* vertices = nullptr;
    uint8_t* indices = nullptr;
    uint32_t quads = 0; // billboards: the particles, and the quads of their slot
    uint32_t slotQuads = 0;
};

// Instanced mesh particles: the records the job writes, uploaded into the
// renderer's instance buffer once the job is complete.
struct InstancedRenderer
{
    PreparedRenderer prepared;
    ComputeBuffer* buffer = nullptr;
    dynamic_array<uint8_t> records{MemLabelId(kMemTempJobAlloc)};
    bool uploaded = true; // until its job is scheduled
};

// One renderer's trail strip: written by a job of the trail group into its range
// of the pass's trail vertices.
struct PreparedTrail
{
    ParticleTrailJob job;
    uint8_t* vertices = nullptr;
    uint32_t vertexCount = 0;
};

// The pass's jobs in flight: their records live here until the fences are complete.
struct GeometryJobs
{
    std::vector<PreparedRenderer> prepared;
    std::vector<InstancedRenderer> instanced;
    std::vector<PreparedTrail> trails;
    JobFence fence;
    JobFence trailFence;
    ParticleFrameGeometry* geometry = nullptr; // the one they write
};
GeometryJobs& PendingJobs()
{
    static GeometryJobs jobs;
    return jobs;
}

// Body of the main job group: slot `index`'s record writes its vertices (and
// indices); the slot's quads past the particles collapse to a point, so that one
// draw range may run over them into the next slot.
void RunParticleGeometryJob(GeometryJobs& jobs, unsigned index)
{
    PreparedRenderer& entry = jobs.prepared[index];
    GenerateParticleGeometry(entry.job, entry.vertices, entry.indices);
    const uint32_t stride = entry.job.settings.vertexStride;
    for (uint32_t v = 4 * entry.quads; v < 4 * entry.slotQuads; ++v)
        std::memset(entry.vertices + size_t(v) * stride, 0, 12);
}

// Body of an instanced renderer's job: its records, one per particle, no indices.
void RunInstancedParticleJob(InstancedRenderer& entry)
{
    GenerateParticleGeometry(entry.prepared.job, entry.records.data(), nullptr);
}

// The jobs of a pass run as one group: the main slots first, then the instanced renderers.
void GenerateOne(void* user, unsigned index)
{
    GeometryJobs& jobs = *static_cast<GeometryJobs*>(user);
    if (index >= jobs.prepared.size())
        RunInstancedParticleJob(jobs.instanced[index - jobs.prepared.size()]);
    else
        RunParticleGeometryJob(jobs, index);
}

void RunParticleTrailJob(void* user, unsigned index)
{
    PreparedTrail& trail = static_cast<GeometryJobs*>(user)->trails[index];
    GenerateTrailGeometry(trail.job, trail.vertices, trail.vertexCount);
}

// The geometry job's record: the system's particles and modules, and the sheet's
// sprite table (the jobs read the table, which changes only here, after the last
// pass's jobs are complete).
void InitParticleGeometryJob(ParticleSystemGeometryJob& job, ParticleSystem& system, ParticleSystemRenderer& renderer)
{
    job.particles = &system.GetParticles();
    job.modules = &system.GetModules();
    UVModule& sheet = system.GetModules().uv;
    sheet.UpdateSpriteUVData(renderer);
    if (sheet.enabled && sheet.IsSpriteMode())
    {
        job.sprites = sheet.spriteUVData.data();
        job.spriteCount = int(sheet.spriteUVData.size());
    }
}

// The trail job's record: points turned into the camera's space (from world
// space when the trail's points are there, else from the simulation space), built
// points turned back out by the camera's frame.
void InitParticleTrailJob(ParticleTrailJob& job, const ParticleSystem& system, const ParticleSystemRenderer& renderer,
    const ParticleGeometryFrame& frame, bool shadowPass)
{
    const TrailModule& trail = system.GetModules().trail;
    job.particles = &system.GetParticles();
    job.modules = &system.GetModules();
    job.meshRenderMode = renderer.GetRenderSettings().m_RenderMode == kParticleRenderMesh;
    job.systemScale = frame.systemScale;
    job.systemTransform = frame.localToWorld;
    job.shadowBias = shadowPass ? trail.shadowBias : 0.0f;
    job.convertToWorld = trail.worldSpace && trail.mode == TrailModule::kModeParticles &&
        system.GetMainSettings().moveWithTransform != kSimulationSpaceWorld;
    job.viewTransform = job.convertToWorld ? frame.viewMatrix : frame.viewMatrix * frame.localToWorld;
    job.outputTransform.SetIdentity();
    job.outputTransform.SetColumn(0, Vector4f(frame.cameraRight.x, frame.cameraRight.y, frame.cameraRight.z, 0.0f));
    job.outputTransform.SetColumn(1, Vector4f(frame.cameraUp.x, frame.cameraUp.y, frame.cameraUp.z, 0.0f));
    job.outputTransform.SetColumn(2, Vector4f(frame.cameraForward.x, frame.cameraForward.y, frame.cameraForward.z, 0.0f));
    job.outputTransform.SetColumn(3, Vector4f(frame.cameraPosition.x, frame.cameraPosition.y, frame.cameraPosition.z, 1.0f));
}

ParticleFrameGeometry& FrameGeometry()
{
    static ParticleFrameGeometry geometry;
    return geometry;
}

// The shadow passes' geometry since the last camera pass, one each; past the cap
// the oldest is reused (a stale node's draw is kept inside its bounds).
constexpr size_t kShadowPassGeometryCap = 32;
struct ShadowPassGeometry
{
    std::deque<ParticleFrameGeometry> passes; // stable addresses
    size_t next = 0;
};
ShadowPassGeometry& ShadowGeometry()
{
    static ShadowPassGeometry geometry;
    return geometry;
}

ParticleFrameGeometry& PassGeometry(bool shadow)
{
    ShadowPassGeometry& shadows = ShadowGeometry();
    if (!shadow)
    {
        shadows.next = 0;
        return FrameGeometry();
    }
    if (shadows.next == kShadowPassGeometryCap)
        shadows.next = 0;
    if (shadows.next == shadows.passes.size())
        shadows.passes.emplace_back();
    return shadows.passes[shadows.next++];
}

bool MadeByMainDevice(const ParticleFrameGeometry& geometry)
{
    return HasMainGfxDevice() && MainGfxDevice().GetDeviceSerial() == geometry.deviceSerial;
}

bool s_KeepInCPUMemory = false;

// The draws of the last camera pass, kept while the geometry stays readable.
struct CameraPassDraw
{
    ParticleRenderData draw;
    uint16_t renderMode = 0;
    int32_t colorOffset = -1;
};
struct CameraPass
{
    std::vector<CameraPassDraw> draws;
    Matrix4x4f worldToClip;
};
CameraPass& LastCameraPass()
{
    static CameraPass pass;
    return pass;
}

// A buffer of at least `bytes`, made anew (half as large again) when it is smaller.
bool FitBuffer(GfxDevice& device, GfxBuffer*& buffer, uint32_t target, uint32_t stride, uint64_t bytes)
{
    if (buffer != nullptr && buffer->GetSize() >= bytes)
        return true;
    uint64_t size = 32768;
    if (buffer != nullptr)
    {
        size = std::max(size, buffer->GetSize() + buffer->GetSize() / 2);
        device.DeleteBuffer(buffer);
        buffer = nullptr;
    }
    GfxBufferDesc desc;
    desc.size = std::max(size, bytes);
    desc.stride = stride;
    desc.target = target;
    desc.mode = kGfxBufferModeDynamic;
    buffer = device.CreateBuffer(desc);
    return buffer != nullptr;
}

// Maps the pass's buffers for its jobs; false leaves the pass to CPU memory. A
// pass with 32-bit mesh indices also maps the 32-bit index buffer, which holds
// those meshes' ranges of the pass's index bytes (a buffer has one index width).
bool MapPassBuffers(ParticleFrameGeometry& geometry, uint32_t vertexStride, bool wideIndices, uint8_t*& vertices,
    uint8_t*& indices, uint8_t*& wide)
{
    if (!HasMainGfxDevice() || geometry.vertexBytes == 0 || geometry.indexBytes == 0 || vertexStride == 0)
        return false;
    GfxDevice& device = MainGfxDevice();
    // Buffers of a device that is gone went with it.
    if (!MadeByMainDevice(geometry))
    {
        geometry.vertexBuffer = geometry.indexBuffer = geometry.indexBuffer32 = nullptr;
        geometry.deviceSerial = device.GetDeviceSerial();
    }
    if (!FitBuffer(device, geometry.vertexBuffer, kGfxBufferTargetVertex, vertexStride, geometry.vertexBytes) ||
        !FitBuffer(device, geometry.indexBuffer, kGfxBufferTargetIndex, 2, geometry.indexBytes) ||
        (wideIndices && !FitBuffer(device, geometry.indexBuffer32, kGfxBufferTargetIndex, 4, geometry.indexBytes)))
        return false;
    // From the front: the devices give a buffer fresh storage there while the GPU
    // may still read the last frame's.
    vertices = static_cast<uint8_t*>(device.BeginBufferWrite(geometry.vertexBuffer, 0, geometry.vertexBytes));
    indices = vertices != nullptr ? static_cast<uint8_t*>(device.BeginBufferWrite(geometry.indexBuffer, 0, geometry.indexBytes))
                                  : nullptr;
    wide = indices != nullptr && wideIndices
        ? static_cast<uint8_t*>(device.BeginBufferWrite(geometry.indexBuffer32, 0, geometry.indexBytes)) : indices;
    if (wide == nullptr)
    {
        if (indices != nullptr)
            device.EndBufferWrite(geometry.indexBuffer, 0);
        if (vertices != nullptr)
            device.EndBufferWrite(geometry.vertexBuffer, 0);
        return false;
    }
    geometry.mapped = true;
    geometry.mapped32 = wideIndices;
    return true;
}

// An instanced renderer's job record, its instance buffer and what its draws read.
void PrepareInstancedRenderer(ParticleSystemRenderer& renderer, ParticleSystem& system, const PreparedRenderer& prepared,
    std::vector<InstancedRenderer>& out)
{
    const size_t n = system.GetParticleCount();
    const ParticleMeshSet& meshes = prepared.meshes;
    ComputeBuffer* buffer = renderer.FitInstanceBuffer(uint32_t(n), meshes.instanceStride);
    const uint32_t handle = buffer != nullptr && HasMainGfxDevice()
        ? MainGfxDevice().GetBufferSheetHandle(buffer->GetGfxBuffer()) : 0u;
    const ParticleRenderSettings& settings = renderer.GetRenderSettings();
    ParticleRenderData& draw = renderer.GetRenderData();
    draw.particleCount = uint32_t(n);
    draw.drawVertexStride = settings.vertexStride;
    draw.instanced = true;
    draw.instanceHandle = handle;
    draw.useMeshColors = meshes.useMeshColors;
    for (int k = 0; k < meshes.meshCount && k < 4; ++k)
    {
        draw.meshIDs[k] = settings.resolvedMeshes[k] != nullptr ? settings.resolvedMeshes[k]->GetInstanceID() : 0;
        draw.meshParticleCounts[k] = meshes.instanceCounts[k];
    }
    const ParticleGeometryFrame& frame = prepared.job.frame;
    const UVModule& sheet = system.GetModules().uv;
    if (sheet.enabled && (frame.flags & kGeometryAnimatedUVs) != 0)
    {
        draw.uvShiftData[0] = settings.texCoordStreamCount >= 1 && (frame.UVChannelMask() & 1u) != 0 ? 1.0f : 0.0f;
        draw.uvShiftData[1] = float(frame.TilesX());
        draw.uvShiftData[2] = 1.0f / float(std::max(frame.TilesX(), 1));
        draw.uvShiftData[3] = 1.0f / float(std::max(frame.TilesY(), 1));
    }
    // Without a buffer there is nothing to draw from (the node is skipped).
    if (handle == 0)
        return;
    out.emplace_back();
    InstancedRenderer& entry = out.back();
    entry.prepared = prepared;
    entry.buffer = buffer;
    entry.records.resize_initialized(n * meshes.instanceStride, 0);
}

void ReleaseBuffers(ParticleFrameGeometry& geometry)
{
    if (MadeByMainDevice(geometry))
    {
        MainGfxDevice().DeleteBuffer(geometry.vertexBuffer);
        MainGfxDevice().DeleteBuffer(geometry.indexBuffer);
        MainGfxDevice().DeleteBuffer(geometry.indexBuffer32);
    }
    geometry.vertexBuffer = geometry.indexBuffer = geometry.indexBuffer32 = nullptr;
    geometry.onDevice = false;
}
} // namespace

void CompleteParticleGeometryJobs()
{
    GeometryJobs& jobs = PendingJobs();
    if (!jobs.fence.IsEmpty())
        CompleteJobFence(jobs.fence);
    if (!jobs.trailFence.IsEmpty())
        CompleteJobFence(jobs.trailFence);
    if (ParticleFrameGeometry* geometry = jobs.geometry; geometry != nullptr && geometry->mapped)
    {
        geometry->mapped = false;
        if (MadeByMainDevice(*geometry))
        {
            MainGfxDevice().EndBufferWrite(geometry->vertexBuffer, geometry->vertexBytes);
            MainGfxDevice().EndBufferWrite(geometry->indexBuffer, geometry->indexBytes);
            if (geometry->mapped32)
                MainGfxDevice().EndBufferWrite(geometry->indexBuffer32, geometry->indexBytes);
        }
        else
            geometry->onDevice = false;
    }
    // The jobs (on the workers, or inline without them) have read the meshes:
    // their edits need no copy from now on, and old triangle lists may go.
    auto release = [](PreparedRenderer& entry) {
        for (SharedMeshReference& reference : entry.meshes.meshData)
            reference.Reset();
        for (ParticleTriangleList& list : entry.meshes.triangleLists)
            list.reset();
    };
    for (PreparedRenderer& entry : jobs.prepared)
        release(entry);
    for (InstancedRenderer& entry : jobs.instanced)
    {
        release(entry.prepared);
        if (!entry.uploaded && entry.buffer != nullptr && !entry.records.empty())
            entry.buffer->SetData(entry.records.data(), entry.records.size(), 0);
        entry.uploaded = true;
        // Job memory lasts a frame or so: the records go once they are on the device.
        entry.records.clear_dealloc();
    }
}

ParticleFrameGeometry& GetParticleFrameGeometry()
{
    // Readers see the bytes once the pass's jobs have written them.
    CompleteParticleGeometryJobs();
    return FrameGeometry();
}

void PrepareParticleGeometryJobs(BaseRenderer* const* renderers, int32_t count, const CameraCullingInfo& pass)
{
    // Every system's update of the frame is finished before its particles are drawn.
    SyncAllParticleSystems();
    CompleteParticleGeometryJobs();
    const ParticleCameraParameters camera = ParticleCameraParametersOf(pass);
    std::vector<PreparedRenderer>& prepared = PendingJobs().prepared;
    prepared.clear();
    std::vector<InstancedRenderer>& instanced = PendingJobs().instanced;
    instanced.clear();
    std::vector<PreparedTrail>& trails = PendingJobs().trails;
    trails.clear();
    std::vector<ParticleSystemRenderer*> trailRenderers;
    uint64_t trailBytes = 0;
    std::vector<ParticleSlotRequest> requests;
    prepared.reserve(size_t(count));
    for (int32_t r = 0; r < count; ++r)
    {
        if (renderers[r] == nullptr || renderers[r]->GetRendererType() != kRendererParticleSystem)
            continue;
        auto* renderer = static_cast<ParticleSystemRenderer*>(static_cast<Renderer*>(renderers[r]));
        ParticleRenderData& draw = renderer->GetRenderData();
        draw = ParticleRenderData();
        ParticleSystem* system = renderer->GetGameObjectPtr() != nullptr
            ? renderer->GetGameObject().QueryComponent<ParticleSystem>() : nullptr;
        const size_t n = system != nullptr ? system->GetParticleCount() : 0;
        ParticleRenderSettings& settings = renderer->GetRenderSettings();
        if (n > 0 || settings.vertexLayoutHash == 0)
            renderer->RebuildVertexLayout(n > 0, nullptr);
        // Lit trail strips batch apart from unlit ones.
        settings.trailsWithLightingData =
            system != nullptr && system->GetModules().trail.enabled && system->GetModules().trail.generateLightingData ? -1 : 0;
        if (n == 0 || settings.m_RenderMode == kParticleRenderNone)
            continue;
        PreparedRenderer entry;
        entry.renderer = renderer;
        InitParticleGeometryJob(entry.job, *system, *renderer);
        renderer->PrepareFrame(system, camera, entry.job.frame, entry.job.settings, pass.isShadowView != 0);
        // The trail strip: its vertices reserved in the pass's trail range.
        if (const uint32_t c = ComputeTrailVertexCount(system->GetParticles(), system->GetModules()); c > 0)
        {
            PreparedTrail trail;
            InitParticleTrailJob(trail.job, *system, *renderer, entry.job.frame, pass.isShadowView != 0);
            trail.vertexCount = c;
            const bool lit = system->GetModules().trail.generateLightingData;
            const uint32_t stride = lit ? uint32_t(sizeof(LitTrailVertex)) : uint32_t(sizeof(TrailVertex));
            trailBytes = (trailBytes + stride - 1) / stride * stride;
            draw.trailVertexCount = c;
            draw.trailVertexOffset = uint32_t(trailBytes);
            draw.trailHasLightingData = lit;
            trailBytes += uint64_t(c) * stride;
            trails.push_back(trail);
            trailRenderers.push_back(renderer);
        }
        ParticleSlotRequest request;
        request.renderMode = settings.m_RenderMode;
        request.particleCount = uint32_t(n);
        request.vertexStride = settings.vertexStride;
        // Instanced particles have one buffer, which the camera's draws read: shadow
        // passes, culled between the camera's culling and its draws, leave them out.
        if (settings.m_RenderMode == kParticleRenderMesh && renderer->IsVertexLayoutInstanced())
        {
            if (pass.isShadowView == 0 && renderer->PrepareMeshes(system->GetParticles(), true, entry.meshes, true) &&
                entry.meshes.meshCount > 0)
                PrepareInstancedRenderer(*renderer, *system, entry, instanced);
            continue;
        }
        if (settings.m_RenderMode == kParticleRenderMesh)
        {
            if (!renderer->PrepareMeshes(system->GetParticles(), true, entry.meshes) || entry.meshes.meshCount == 0 ||
                entry.meshes.totalVertexCount == 0)
                continue;
            request.meshVertexCount = entry.meshes.totalVertexCount;
            request.meshIndexCount = entry.meshes.totalIndexCount;
            request.indices32 = entry.meshes.indices32;
        }
        prepared.push_back(entry);
        requests.push_back(request);
    }

    // The records' meshes and counts live in the entries, which stay in place now.
    for (InstancedRenderer& entry : instanced)
    {
        ParticleSystemGeometryJob& job = entry.prepared.job;
        job.meshes = entry.prepared.meshes.sources;
        job.meshCount = entry.prepared.meshes.meshCount;
        job.instanced = true;
        job.instanceStride = entry.prepared.meshes.instanceStride;
        job.instanceCounts = entry.prepared.meshes.instanceCounts;
        entry.uploaded = false;
    }
    ParticleSlotLayout layout;
    LayoutParticleGeometrySlots(requests.data(), requests.size(), layout);
    ParticleFrameGeometry& geometry = PassGeometry(pass.isShadowView != 0);
    PendingJobs().geometry = &geometry;
    geometry.vertexBytes = layout.vertexBytes;
    geometry.indexBytes = layout.indexBytes;
    bool wideIndices = false;
    for (const ParticleSlotRequest& request : requests)
        wideIndices = wideIndices || (request.renderMode == kParticleRenderMesh && request.indices32);
    uint8_t* vertexBase = nullptr;
    uint8_t* indexBase = nullptr;
    uint8_t* wideIndexBase = nullptr;
    geometry.mapped32 = false;
    geometry.onDevice = !prepared.empty() && !s_KeepInCPUMemory &&
        MapPassBuffers(geometry, prepared[0].job.settings.vertexStride, wideIndices, vertexBase, indexBase, wideIndexBase);
    // The CPU copy holds the pass's bytes or none (its capacity is kept).
    geometry.vertices.clear();
    geometry.indices.clear();
    if (!geometry.onDevice)
    {
        geometry.vertices.resize_initialized(layout.vertexBytes, 0);
        geometry.indices.resize_initialized(layout.indexBytes, 0);
        vertexBase = geometry.vertices.data();
        indexBase = wideIndexBase = geometry.indices.data();
    }
    ++geometry.passes;
    for (size_t k = 0; k < prepared.size(); ++k)
    {
        PreparedRenderer& entry = prepared[k];
        // The meshes' sources live in this entry, which outlives its job.
        ParticleSystemGeometryJob& job = entry.job;
        job.meshes = entry.meshes.sources;
        job.meshCount = entry.meshes.meshCount;
        job.indices32 = entry.meshes.indices32;
        job.vertexLimit = entry.meshes.vertexLimit;
        job.totalVertexCount = entry.meshes.totalVertexCount;
        job.totalIndexCount = entry.meshes.totalIndexCount;
        const bool mesh = job.settings.m_RenderMode == kParticleRenderMesh;
        entry.vertices = vertexBase + layout.vertexOffset[k];
        entry.indices = mesh ? (job.indices32 ? wideIndexBase : indexBase) + layout.indexOffset[k] : nullptr;
        if (!mesh)
        {
            entry.quads = requests[k].particleCount;
            entry.slotQuads = uint32_t(ParticleSystemParticles::RoundUp4(entry.quads));
        }
        ParticleRenderData& draw = entry.renderer->GetRenderData();
        draw.vertexOffset = layout.vertexOffset[k];
        draw.indexOffset = layout.indexOffset[k];
        draw.particleCount = requests[k].particleCount;
        draw.drawVertexStride = job.settings.vertexStride;
        draw.totalVertexCount = job.totalVertexCount;
        draw.totalIndexCount = job.totalIndexCount;
        draw.indices32 = job.indices32;
        draw.geometry = &geometry;
    }
    if (s_KeepInCPUMemory && pass.isShadowView == 0)
    {
        CameraPass& last = LastCameraPass();
        last.worldToClip = pass.cullingMatrix;
        last.draws.clear();
        for (const PreparedRenderer& entry : prepared)
        {
            CameraPassDraw d;
            d.draw = entry.renderer->GetRenderData();
            d.renderMode = entry.job.settings.m_RenderMode;
            const ChannelInfo& color = entry.renderer->GetVertexChannels().channels[kShaderChannelColor];
            d.colorOffset = color.IsValid() ? int32_t(color.offset) : -1;
            last.draws.push_back(d);
        }
    }
    if (layout.quadIndexSlot >= 0)
    {
        const ParticleGeometrySlot& block = layout.slots[size_t(layout.quadIndexSlot)];
        WriteParticleQuadIndices(reinterpret_cast<uint16_t*>(indexBase + layout.indexBytes - 2 * block.indexCount),
            block.indexCount / 6);
    }
    // The trail strips, each by a job of the trail group into its own range.
    geometry.trailVertices.resize_initialized(size_t(trailBytes), 0);
    for (size_t k = 0; k < trails.size(); ++k)
    {
        ParticleRenderData& draw = trailRenderers[k]->GetRenderData();
        trails[k].vertices = geometry.trailVertices.data() + draw.trailVertexOffset;
        draw.geometry = &geometry;
    }
    if (!trails.empty())
        ScheduleJobForEach(PendingJobs().trailFence, &RunParticleTrailJob, &PendingJobs(), uint32_t(trails.size()));
    // Each renderer's vertices are written by a job on a worker into its own slot
    // (instanced ones: their records); the draws, the next pass and any change of
    // a system wait for them.
    if (!prepared.empty() || !instanced.empty())
        ScheduleJobForEach(PendingJobs().fence, &GenerateOne, &PendingJobs(), uint32_t(prepared.size() + instanced.size()));
}

void RegisterParticleGeometryPreparation()
{
    auto& callbacks = GetGlobalCallbacks().visibleRenderersByType[kRendererParticleSystem];
    if (!callbacks.IsRegistered(&OnVisibleParticleRenderers))
        callbacks.Register(&OnVisibleParticleRenderers);
    if (!GfxDeviceCleanupCallbacks().IsRegistered(&ReleaseParticleGeometryBuffers))
        GfxDeviceCleanupCallbacks().Register(&ReleaseParticleGeometryBuffers);
}

void KeepParticleGeometryInCPUMemory(bool keep)
{
    s_KeepInCPUMemory = keep;
    if (!keep)
        std::vector<CameraPassDraw>().swap(LastCameraPass().draws);
}

bool IsParticleGeometryKeptInCPUMemory()
{
    return s_KeepInCPUMemory;
}

std::string DescribeParticleQuads()
{
    CompleteParticleGeometryJobs();
    const ParticleFrameGeometry& geometry = FrameGeometry();
    const CameraPass& last = LastCameraPass();
    if (!s_KeepInCPUMemory || geometry.onDevice)
        return std::string();
    std::string lines;
    size_t particles = 0;
    for (const CameraPassDraw& d : last.draws)
    {
        const uint32_t n = d.draw.particleCount, stride = d.draw.drawVertexStride;
        const bool mesh = d.renderMode == kParticleRenderMesh;
        const uint32_t total = mesh ? d.draw.totalVertexCount : 4 * n;
        if (n == 0 || stride == 0 || total % n != 0 || d.draw.vertexOffset + uint64_t(total) * stride > geometry.vertices.size())
            continue;
        const uint32_t each = total / n;
        for (uint32_t p = 0; p < n; ++p)
        {
            const uint8_t* first = geometry.vertices.data() + d.draw.vertexOffset + size_t(p) * each * stride;
            Vector3f sum(0, 0, 0);
            for (uint32_t v = 0; v < each; ++v)
            {
                float position[3];
                std::memcpy(position, first + size_t(v) * stride, 12);
                sum += Vector3f(position[0], position[1], position[2]);
            }
            const Vector3f mean = sum / float(each);
            Vector4f clip = last.worldToClip.MultiplyVector4(Vector4f(mean.x, mean.y, mean.z, 1.0f));
            if (!(clip.w > 0.0f))
                continue;
            const int alpha = d.colorOffset >= 0 ? first[d.colorOffset + 3] : 255;
            char line[96];
            std::snprintf(line, sizeof(line), "%s %.5f %.5f %d\n", mesh ? "mesh" : "quad", clip.x / clip.w, clip.y / clip.w, alpha);
            lines += line;
            ++particles;
        }
    }
    return "particles " + std::to_string(particles) + "\n" + lines;
}

void ReleaseParticleGeometryBuffers()
{
    CompleteParticleGeometryJobs();
    ReleaseBuffers(FrameGeometry());
    for (ParticleFrameGeometry& geometry : ShadowGeometry().passes)
        ReleaseBuffers(geometry);
}

void UnregisterParticleGeometryPreparation()
{
    GetGlobalCallbacks().visibleRenderersByType[kRendererParticleSystem].Unregister(&OnVisibleParticleRenderers);
    GfxDeviceCleanupCallbacks().Unregister(&ReleaseParticleGeometryBuffers);
    // The kept geometry goes before the memory manager reports what is left.
    ReleaseParticleGeometryBuffers();
    ParticleFrameGeometry& geometry = GetParticleFrameGeometry();
    std::vector<PreparedRenderer>().swap(PendingJobs().prepared);
    std::vector<InstancedRenderer>().swap(PendingJobs().instanced);
    geometry.vertices.clear_dealloc();
    geometry.indices.clear_dealloc();
    std::deque<ParticleFrameGeometry>().swap(ShadowGeometry().passes);
    ShadowGeometry().next = 0;
}
