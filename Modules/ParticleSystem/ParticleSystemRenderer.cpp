/*
 * Connects a particle system to the renderer: it keeps the stored render settings, works out
 * bounds, and prepares what the geometry code needs to draw. RebuildVertexLayout turns the
 * settings, first mesh and material into a vertex layout, PrepareFrame turns the camera and system
 * state into per-frame constants, and PrepareMeshes gathers mesh sources and counts for either
 * expanded or instanced drawing. The layout is cached behind a hash in the settings, where 0 means
 * it must be rebuilt. The system is looked up on the game object when needed and may be missing,
 * so the code here handles null.
 */
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"

#include <algorithm>
#include <cmath>

#include "Modules/ParticleSystem/ParticleGeometryJob.h"
#include "Modules/ParticleSystem/ParticleRenderNodes.h"
#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Transform/Transform.h"

using Stream = ParticleSystemVertexStream;

IMPLEMENT_OBJECT_CLASS(ParticleSystemRenderer, kClassParticleSystemRenderer)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassParticleSystemRenderer, &ParticleSystemRenderer::InitializeClass, nullptr,
    &ParticleSystemRenderer::CleanupClass)

void ParticleSystemRenderer::InitializeClass()
{
    // The bounds come from the system through UpdateTransformInfoFromTransform.
    Renderer::UseSharedTransformUpdate(kRendererParticleSystem);
    RegisterParticleGeometryPreparation();
    if (!GfxDeviceInitializedCallbacks().IsRegistered(CreateMaskStencilStates))
    {
        // The registration test keeps a repeated set-up from adding the callback twice. The direct
        // call makes the states now instead of waiting for the next device initialization.
        GfxDeviceInitializedCallbacks().Register(CreateMaskStencilStates);
        CreateMaskStencilStates();
    }
    if (!GfxDeviceCleanupCallbacks().IsRegistered(ReleaseMaskStencilStates))
        GfxDeviceCleanupCallbacks().Register(ReleaseMaskStencilStates);
}

void ParticleSystemRenderer::CleanupClass()
{
    UnregisterParticleGeometryPreparation();
    // The callbacks go before the states are released, so a later device initialization cannot
    // create them again after this class is gone.
    GfxDeviceInitializedCallbacks().Unregister(CreateMaskStencilStates);
    GfxDeviceCleanupCallbacks().Unregister(ReleaseMaskStencilStates);
    ReleaseMaskStencilStates();
}

ParticleSystemRenderer::ParticleSystemRenderer(MemLabelId label, ObjectCreationMode mode)
    : Renderer(kRendererParticleSystem, label, mode), m_MeshSet(m_Stored.settings)
{
    // Particles cast and take no shadows and use no probes unless asked to.
    m_RendererFlags &= ~(kRendererCastShadowsMask | kRendererReceiveShadowsBit | kRendererReflectionProbeUsageMask |
                         kRendererLightProbeUsageMask);
}

ParticleSystemRenderer::~ParticleSystemRenderer()
{
    // CleanupBeforeDestroy normally has released the buffer already; the pointer is then null and
    // this call does nothing.
    ReleaseInstanceBuffer();
}

template<class TransferFunction>
void ParticleSystemRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    m_Stored.Transfer(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(ParticleSystemRenderer)
INSTANTIATE_OBJECT_TRANSFER(ParticleSystemRenderer)

void ParticleSystemRenderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Slot 0 draws the particles, slot 1 their trails.
    if (GetMaterialCount() <= 1)
        SetMaterialCount(2);
    RebuildMeshSet();
    static const FastPropertyName kMaskInteractionEnabled("_MaskInteractionEnabled");
    ShaderPropertySheet& sheet = GetWritablePropertySheet();
    sheet.SetFloat(kMaskInteractionEnabled, 0, m_Stored.m_MaskInteraction != ParticleMaskInteraction::None ? 1.0f : 0.0f);
    // The hash is computed again because the sheet's contents have just changed.
    sheet.ComputeHash();
}

void ParticleSystemRenderer::RebuildMeshSet()
{
    const GameObject* go = GetGameObjectPtr();
    m_MeshSet.Rebuild(m_Stored, this, go != nullptr ? go->GetName() : GetName());
}

void ParticleSystemRenderer::CleanupBeforeDestroy()
{
    // Meshes are unlinked and the buffer freed while the base class is still intact; its own
    // clean-up comes last.
    m_MeshSet.UnlinkAll();
    ReleaseInstanceBuffer();
    Super::CleanupBeforeDestroy();
}

void ParticleSystemRenderer::CheckConsistency()
{
    Super::CheckConsistency();
    m_Stored.settings.CheckConsistency();
}

void ParticleSystemRenderer::Reset()
{
    Super::Reset();
    m_Stored.Reset();
}

void ParticleSystemRenderer::ResetFromContext()
{
    Super::ResetFromContext();
    m_Stored.Reset();
}

void ParticleSystemRenderer::SetMaterial(int32_t instanceID, int index)
{
    Super::SetMaterial(instanceID, index);
    // Slot 0's shader helps decide whether meshes are instanced, and that decides the streams.
    // Zeroing the hash makes the next RebuildVertexLayout do its work even without force. Slot 1
    // draws trails and has no part in this layout.
    if (index == 0)
        m_Stored.settings.vertexLayoutHash = 0;
}

// Instancing needs the setting, built-in vertex streams, device support, geometry that is not kept
// in CPU memory, a sheet that is not in sprite mode, and a shader that offers it.
// RebuildVertexLayout relies on this: an instanced layout never has custom streams.
bool ParticleSystemRenderer::CanUseGPUInstancing() const
{
    const ParticleRenderSettings& s = m_Stored.settings;
    if (s.m_EnableGPUInstancing == 0 || s.m_UseCustomVertexStreams != 0 || !IsInstancingAvailable() ||
        !GetGraphicsCaps().hasVertexStorageBuffers || IsParticleGeometryKeptInCPUMemory())
        return false;
    // The instanced shader finds a frame's cell in the tile grid: a sheet of sprites
    // shows their rectangles only on the vertex path.
    const ParticleSystem* system = FindSystem();
    if (system != nullptr && system->GetModules().uv.enabled && system->GetModules().uv.IsSpriteMode())
        return false;
    // A missing material, shader or active subshader means no instancing. Otherwise one pass with
    // a procedural instancing variant is enough; the remaining passes are not required to have it.
    const Material* material = dynamic_cast<const Material*>(Object::IDToPointer(GetMaterialInstanceID(0)));
    const Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    const ShaderImpl* impl = shader != nullptr ? shader->GetShaderImpl() : nullptr;
    if (impl == nullptr || impl->activeSubShaderIndex < 0 || size_t(impl->activeSubShaderIndex) >= impl->subShaders.size())
        return false;
    for (const ShaderPass& pass : impl->subShaders[size_t(impl->activeSubShaderIndex)].passes)
        if (pass.hasProceduralInstancingVariant)
            return true;
    return false;
}

// Returns a buffer for at least count elements of exactly this stride, or null if a new one would
// be empty. The renderer keeps ownership, and the pointer is valid only until a later call
// replaces the buffer or it is released. A larger buffer is kept when the count falls.
ComputeBuffer* ParticleSystemRenderer::FitInstanceBuffer(uint32_t count, uint32_t stride)
{
    if (m_InstanceBuffer != nullptr && m_InstanceBuffer->GetCount() >= count && m_InstanceBuffer->GetStride() == stride &&
        m_InstanceBuffer->GetGfxBuffer() != nullptr)
        return m_InstanceBuffer;
    // Called while the pass is prepared, after the last pass's uploads.
    DestroyInstanceBuffer();
    if (count == 0 || stride == 0)
        return nullptr;
    // The count is rounded up to a multiple of 32, so small growth does not recreate the buffer:
    // 33 gives (33 + 31) / 32 * 32 = 64. The sum is done in 64 bits so that it cannot wrap.
    m_InstanceBuffer = SEDGE_NEW(ComputeBuffer, kMemParticles)((uint64_t(count) + 31) / 32 * 32, stride, 0u, 0u);
    return m_InstanceBuffer;
}

void ParticleSystemRenderer::ReleaseInstanceBuffer()
{
    // Leaving early also spares renderers without a buffer the wait for the geometry jobs.
    if (m_InstanceBuffer == nullptr)
        return;
    // A pending upload into it ends first.
    CompleteParticleGeometryJobs();
    DestroyInstanceBuffer();
}

// Frees the buffer without waiting for geometry jobs, so a caller must know that no upload into it
// is pending. ReleaseInstanceBuffer is the version that waits first.
void ParticleSystemRenderer::DestroyInstanceBuffer()
{
    if (m_InstanceBuffer == nullptr)
        return;
    // After the GPU's last read of it.
    if (HasMainGfxDevice())
    {
        GfxDevice& device = MainGfxDevice();
        // Blocks the CPU until the GPU passes a fence inserted now, which makes every replacement
        // of the buffer a full stall. Without a main device there is nothing to wait for.
        device.WaitOnCPUFence(device.InsertCPUFence());
    }
    SEDGE_DELETE(m_InstanceBuffer, kMemParticles);
    m_InstanceBuffer = nullptr;
}

// Searches on each call instead of caching, so no pointer is left behind when the system component
// goes away. Null when there is no game object or it has no particle system.
ParticleSystem* ParticleSystemRenderer::FindSystem() const
{
    const GameObject* go = GetGameObjectPtr();
    return go != nullptr ? go->QueryComponent<ParticleSystem>() : nullptr;
}

void ParticleSystemRenderer::BecameVisible()
{
    Super::BecameVisible();
    if (ParticleSystem* system = FindSystem())
        system->RendererBecameVisible();
}

void ParticleSystemRenderer::BecameInvisible()
{
    Super::BecameInvisible();
    if (ParticleSystem* system = FindSystem())
        system->RendererBecameInvisible();
}

int32_t ParticleSystemRenderer::FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args)
{
    return FillParticleRenderNode(*this, queue, args);
}

void ParticleSystemRenderer::SetRenderingActive(bool active, ParticleSystem* system)
{
    if (system != nullptr)
    {
        const GameObject* go = GetGameObjectPtr();
        // The system follows transform changes only while rendering is active and its object is
        // active in the hierarchy; either one being off drops the interest.
        system->SetTransformInterests(active && go != nullptr && go->IsActiveInHierarchy());
    }
    if (active)
        RequestBoundsUpdate();
    SetTypeRenderingSwitch(active);
}

int ParticleSystemRenderer::GetMeshCount() const
{
    // A null output array makes GetMeshes count without writing.
    return GetMeshes(nullptr, kParticleRendererMeshSlots);
}

// Fills out without gaps, so a position in it is not a slot number: meshes in slots 0 and 2 land
// in out[0] and out[1], and the result is 2. It stops once capacity is reached.
int ParticleSystemRenderer::GetMeshes(Mesh** out, int capacity) const
{
    int n = 0;
    ParticleSystemRendererSettings& stored = const_cast<ParticleSystemRendererSettings&>(m_Stored);
    for (int i = 0; i < kParticleRendererMeshSlots && n < capacity; ++i)
        if (Mesh* mesh = stored.MeshSlot(i))
        {
            if (out != nullptr)
                out[n] = mesh;
            ++n;
        }
    return n;
}

void ParticleSystemRenderer::ComputeBounds(const ParticleSystem* system, const ParticleRenderSettings& settings,
    const Matrix4x4f& transformMatrix, AABB& localBounds, AABB& worldBounds)
{
    if (system == nullptr)
    {
        // With no system the box has no size but still sits at the transform's position.
        worldBounds = AABB(transformMatrix.GetPosition(), Vector3f(0, 0, 0));
        localBounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    const ParticleSystemState& state = system->GetState();
    const Vector3f& lo = state.boundsMin;
    const Vector3f& hi = state.boundsMax;
    // Converts the corners to centre and half size: 1 to 5 on an axis becomes centre 3, extent 2.
    const AABB particles(Vector3f((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f),
        Vector3f((hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f));
    if (system->GetMainSettings().moveWithTransform == kSimulationSpaceWorld)
    {
        // World-simulated particles already have world bounds, so here the local box is the
        // derived one. In the other spaces below it is the world box that is derived.
        worldBounds = particles;
        TransformAABB(particles, state.worldToSimulation, localBounds);
        return;
    }
    Matrix4x4f m = state.simulationToWorld;
    if (settings.m_RenderAlignment == kParticleRenderSpaceView)
    {
        // View-facing quads keep their shape under any scale: bound them as if it were uniform.
        const Vector3f& s = state.emitterScale;
        const float largest = std::max({s.x, s.y, s.z});
        for (int axis = 0; axis < 3; ++axis)
        {
            // Each axis is stretched to the largest scale: for a scale of (1, 2, 4) the factors
            // are 4, 2 and 1. An axis at or near zero, or negative, keeps a factor of 1, which
            // avoids dividing by zero. Only the copied matrix changes, not the system's state.
            const float f = s[axis] > 1e-9f ? largest / s[axis] : 1.0f;
            for (int row = 0; row < 3; ++row)
                m.Get(row, axis) *= f;
        }
    }
    TransformAABB(particles, m, worldBounds);
    localBounds = particles;
}

void ParticleSystemRenderer::UpdateTransformInfoFromTransform()
{
    Super::UpdateTransformInfoFromTransform();
    ParticleSystem* system = FindSystem();
    // A culled system is not updated: its emitter frame follows the transform
    // here, so that culling can find it again where it was moved to.
    if (system != nullptr && system->GetState().culled)
        system->ComputeEmitterMatrices();
    // Comes after the emitter matrices, because the box is put through the state's
    // simulationToWorld.
    ComputeBounds(system, m_Stored.settings, m_TransformInfo.worldMatrix, m_TransformInfo.localAABB,
        m_TransformInfo.worldAABB);
}

// Rebuilds the active stream list, the vertex stride and the channel layout from the current
// settings. If the hash is set and force is false it returns at once and leaves channels
// untouched, so a caller that needs the layout in that case must take it from m_VertexChannels.
void ParticleSystemRenderer::RebuildVertexLayout(bool force, VertexChannelsInfo* channels)
{
    ParticleRenderSettings& s = m_Stored.settings;
    if (s.vertexLayoutHash != 0 && !force)
        return;
    s.vertexStride = 0;
    s.customStreamBytes = 0;
    s.texCoordStreamCount = 0;
    const bool custom = s.m_UseCustomVertexStreams != 0;
    const bool meshMode = s.m_RenderMode == kParticleRenderMesh;
    const bool instanced = meshMode && CanUseGPUInstancing();
    m_LayoutInstanced = instanced;
    ParticleVertexStreamList& list = s.activeVertexStreams;
    if (custom)
        list = s.m_VertexStreams;
    else if (meshMode)
    {
        std::memset(list.codes, 0, sizeof(list.codes));
        if (const Mesh* mesh = s.resolvedMeshes[0])
        {
            const uint32_t mask = mesh->GetChannelMask();
            int uvSets = 0;
            for (int set = 0; set < 4; ++set)
                if (mask & (1u << (kVertexChannelTexCoord0 + set)))
                    uvSets = set + 1;
            uint8_t codes[kMaxParticleVertexStreams];
            size_t n = 0;
            codes[n++] = Stream::Position;
            if (instanced)
            {
                codes[n++] = Stream::Color;
                codes[n++] = Stream::SheetFrame;
                // The instanced list names no UV streams, so the loop below would leave this count
                // at zero; it is set from the mesh here.
                s.texCoordStreamCount = uint16_t(uvSets);
            }
            else
            {
                if (mask & (1u << kVertexChannelNormal))
                    codes[n++] = Stream::Normal;
                if (mask & (1u << kVertexChannelTangent))
                    codes[n++] = Stream::Tangent;
                codes[n++] = Stream::Color;
                for (int set = 0; set < uvSets; ++set)
                    codes[n++] = uint8_t(Stream::UV + set);
                // The second texture channel is made four floats wide below, yet each UV stream
                // adds only 8 bytes. These 8 bytes cover the difference: with position, normal,
                // colour and two UV sets the stride is 8 + 12 + 12 + 4 + 16 = 52, matching
                // channels of 12, 12, 4, 8 and 16.
                if (uvSets >= 2)
                    s.vertexStride = 8;
            }
            list.Assign(codes, n);
        }
    }
    else
    {
        static const uint8_t kDefault[] = {Stream::Position, Stream::Normal, Stream::Color, Stream::UV};
        list.Assign(kDefault, sizeof(kDefault));
    }

    VertexChannelsInfo layout;
    s.usesNoiseSumStream = 0;
    s.usesNoiseImpulseStream = 0;
    int pending = 0, texChannel = 0;
    // Finishes the current texture channel with the given number of floats and moves to the next.
    // Channels past the eighth fall on the last one instead of running off the array.
    auto close = [&](int dimension) {
        ChannelInfo& ch = layout.channels[kShaderChannelTexCoord0 + std::min(texChannel, 7)];
        ch.format = VertexFormat::Float32;
        ch.dimension = uint8_t(dimension);
        ++texChannel;
    };
    for (int i = 0; i < kMaxParticleVertexStreams && list.codes[i] != Stream::EndOfStreams; ++i)
    {
        const uint8_t code = list.codes[i];
        if (!IsKnownVertexStream(code))
        {
            // An unknown code is reported and skipped: it adds no bytes and the streams after it
            // are still laid out.
            ErrorStringMsg("Unexpected Particle System vertex stream (%d)", int(code));
            continue;
        }
        const bool noiseSum = code >= Stream::NoiseSumX && code <= Stream::NoiseSumXYZ;
        const bool noiseImpulse = code >= Stream::NoiseImpulseX && code <= Stream::NoiseImpulseXYZ;
        s.usesNoiseSumStream |= noiseSum ? 1 : 0;
        s.usesNoiseImpulseStream |= noiseImpulse ? 1 : 0;
        // Inside these cases, continue moves on to the next stream of the loop. The offsets stay 0
        // here and are filled in once all channels are known.
        switch (code)
        {
        case Stream::Position:
        case Stream::Normal:
            s.vertexStride += 12;
            layout.channels[code] = ChannelInfo{0, 0, VertexFormat::Float32, 3};
            continue;
        case Stream::Tangent:
            s.vertexStride += 16;
            layout.channels[code] = ChannelInfo{0, 0, VertexFormat::Float32, 4};
            continue;
        case Stream::Color:
            s.vertexStride += 4;
            layout.channels[code] = ChannelInfo{0, 0, VertexFormat::UNorm8, 4};
            continue;
        default:
            break;
        }
        if (code >= Stream::UV && code <= Stream::UV4)
        {
            // Custom streams are packed tightly into four-float channels, while a built-in stream
            // always counts as 4 and so closes a channel of its own. A custom UV followed by a
            // three-float stream makes 2 + 3 = 5: one full channel closes and 1 float carries
            // over.
            pending += custom ? 2 : 4;
            s.customStreamBytes += 8;
            ++s.texCoordStreamCount;
        }
        else if (instanced)
            continue;
        else
        {
            const int k = VertexStreamComponentCount(code);
            pending += custom ? k : 4;
            s.customStreamBytes = uint16_t(s.customStreamBytes + 4 * k);
        }
        if (pending >= 4)
        {
            // Built-in texture channels hold two floats, except the second, which holds four.
            close(custom || texChannel == 1 ? 4 : 2);
            pending -= 4;
        }
    }
    // Only custom streams can leave a remainder; the last channel is then just as wide as what is
    // left, 1 float in the example of 2 + 3.
    if (pending > 0)
        close(pending);
    s.vertexStride = uint16_t(s.vertexStride + s.customStreamBytes);
    // Offsets as the writers lay a vertex out: the geometric channels, then the rest.
    uint8_t offset = 0;
    for (ChannelInfo& ch : layout.channels)
        if (ch.IsValid())
        {
            // Offsets follow the channel order, not the order of the stream list. For the default
            // billboard streams they are 0 for position, 12 for normal, 24 for colour and 28 for
            // UV, with a stride of 36.
            ch.offset = offset;
            offset = uint8_t(offset + (ch.format == VertexFormat::UNorm8 ? 4 : 4 * ch.dimension));
        }
    // Set last, as a hash other than 0 marks the layout as up to date.
    s.vertexLayoutHash = ComputeVertexLayoutHash(list);
    m_VertexChannels = layout;
    if (channels != nullptr)
        *channels = layout;
}

// Fills frame with the constants of one camera and pass, and settingsCopy with the settings to
// draw with. The system may be null, which gives an identity matrix, unit scale and a single tile.
void ParticleSystemRenderer::PrepareFrame(ParticleSystem* system, const ParticleCameraParameters& camera,
    ParticleGeometryFrame& frame, ParticleRenderSettings& settingsCopy, bool shadowPass)
{
    ParticleRenderSettings& s = m_Stored.settings;
    UVModule* sheet = system != nullptr ? &system->GetModules().uv : nullptr;
    // The sheet's old flip shares belong to the renderer now.
    if (sheet != nullptr && (sheet->flipU != 0.0f || sheet->flipV != 0.0f))
    {
        // The move happens once: the sheet's values are zeroed, so later frames keep the
        // renderer's own flip. It must come before the settings are copied, or this frame would
        // draw with the old flip.
        s.m_Flip.x = sheet->flipU;
        s.m_Flip.y = sheet->flipV;
        sheet->flipU = sheet->flipV = 0.0f;
    }
    settingsCopy = s;
    // The override goes into the copy only, so the stored alignment returns when the shape no
    // longer aligns to direction.
    if (system != nullptr && system->GetModules().shape.AlignsToDirection())
        settingsCopy.m_RenderAlignment = kParticleRenderSpaceLocal;

    const bool worldSimulation = system != nullptr && system->GetMainSettings().moveWithTransform == kSimulationSpaceWorld;
    if (system != nullptr && !worldSimulation)
        frame.localToWorld = system->GetState().simulationToWorld;
    else
        frame.localToWorld.SetIdentity();
    const Matrix4x4f depth = camera.viewMatrix * frame.localToWorld;
    // The third row of the view matrix times localToWorld: its dot product with (x, y, z, 1) gives
    // a particle's view-space z without a full transform.
    frame.depthPlane = Vector4f(depth.Get(2, 0), depth.Get(2, 1), depth.Get(2, 2), depth.Get(2, 3));
    frame.viewMatrix = camera.viewMatrix;
    frame.cameraRotation = camera.rotation;
    Transform* transform = system != nullptr && system->GetGameObjectPtr() != nullptr
        ? system->GetGameObject().QueryTransform() : nullptr;
    frame.systemRotation = transform != nullptr ? transform->GetRotation() : Quaternionf::identity();
    Matrix4x4f cameraToWorld;
    // A view matrix that cannot be inverted falls back to identity, which keeps the camera axes
    // usable.
    if (!camera.viewMatrix.InvertGeneral(cameraToWorld))
        cameraToWorld.SetIdentity();
    frame.cameraRight = cameraToWorld.GetAxisX();
    frame.cameraUp = cameraToWorld.GetAxisY();
    frame.cameraForward = cameraToWorld.GetAxisZ();
    frame.cameraPosition = cameraToWorld.GetPosition();
    frame.cameraVelocity = camera.velocity;
    frame.systemScale = system != nullptr ? system->GetState().emitterScale : Vector3f(1, 1, 1);

    uint32_t flags = 0;
    // Colours are authored in gamma space; a linear project draws them converted.
    if (s.m_ApplyActiveColorSpace && GetActiveColorSpace() == 1)
        flags |= kGeometryConvertToLinear;
    if (camera.orthographic)
        flags |= kGeometryOrthographic;
    if (shadowPass)
        flags |= kGeometryShadowCasterPass;
    frame.nearClipPlane = camera.nearClip;

    // Size limits as shares of the view's width at the particle's depth.
    const float scale = std::max(frame.systemScale.x, 1e-5f);
    // Dividing by the system's x scale expresses the limits before that scale is applied; the
    // floor of 1e-5 keeps a zero or negative scale from spoiling the division.
    const float tMin = s.m_MinParticleSize / scale, tMax = s.m_MaxParticleSize / scale;
    frame.minSizeSlope = frame.maxSizeSlope = frame.minSizeOffset = frame.maxSizeOffset = 0.0f;
    if (camera.orthographic)
    {
        // The view is equally wide at every depth, so the limit is a constant: a share of 0.1 at
        // scale 2 and width 20 gives 0.05 * 20 = 1.
        frame.minSizeOffset = tMin * camera.farPlaneWidth;
        frame.maxSizeOffset = tMax * camera.farPlaneWidth;
    }
    else if (camera.farClip > 0.0f)
    {
        // The width grows with depth, so the limit is a slope to multiply by view-space z, which
        // is negative in front of the camera; hence the minus. A share of 0.05, width 20 and far
        // clip 100 give -0.01, or 0.5 at z = -50.
        frame.minSizeSlope = tMin * -camera.farPlaneWidth / camera.farClip;
        frame.maxSizeSlope = tMax * -camera.farPlaneWidth / camera.farClip;
    }
    if (!std::isfinite(frame.minSizeSlope) || !std::isfinite(frame.minSizeOffset))
        frame.minSizeSlope = frame.minSizeOffset = 0.0f;
    if (!std::isfinite(frame.maxSizeSlope) || !std::isfinite(frame.maxSizeOffset))
    {
        // An infinite or undefined maximum becomes slope 0 with offset -1, which stays distinct
        // from a real limit of zero. The minimum above simply falls back to 0.
        frame.maxSizeSlope = 0.0f;
        frame.maxSizeOffset = -1.0f;
    }

    const bool sheetOn = sheet != nullptr && sheet->enabled;
    // Each tile count is held to 1 to 1023, so it fits ten bits of the flags word and the grid is
    // never empty.
    const int tilesX = sheetOn ? std::clamp(sheet->tilesX, 1, 0x3FF) : 1;
    const int tilesY = sheetOn ? std::clamp(sheet->tilesY, 1, 0x3FF) : 1;
    const uint32_t mask = sheetOn ? uint32_t(sheet->uvChannelMask) & 0x3Fu : 0u;
    // Sprite mode counts its table's frames (UVModule::UpdateSpriteUVData ran first).
    const bool sprites = sheetOn && sheet->IsSpriteMode();
    // A 4 by 2 grid counts 8 frames. An empty sprite table still counts as 1, so the frame count
    // is never zero.
    frame.sheetFrameCount = sprites ? float(std::max<size_t>(sheet->spriteUVData.size(), 1)) : float(tilesX * tilesY);
    flags |= uint32_t(tilesX) | (uint32_t(tilesY) << kGeometryTilesYShift) | (mask << kGeometryUVChannelShift);
    // An empty channel mask means no UV set takes the sheet, so its animation does not matter.
    if (mask != 0 && sheetOn && sheet->IsAnimating())
        flags |= kGeometryAnimatedUVs;
    if (s.m_Flip.x != 0.0f || s.m_Flip.y != 0.0f || s.m_Flip.z != 0.0f)
        flags |= kGeometryHasFlip;
    if (system != nullptr && system->GetMainSettings().scalingMode == kScalingModeHierarchy &&
        system->GetMainSettings().moveWithTransform == kSimulationSpaceLocal)
        flags |= kGeometryLocalAxesFromMatrix;
    frame.flags = flags;
}

SharedMeshReference::SharedMeshReference(const SharedMeshReference& other) : m_Data(other.m_Data)
{
    if (m_Data != nullptr)
        m_Data->AddRef();
}

SharedMeshReference& SharedMeshReference::operator=(const SharedMeshReference& other)
{
    if (other.m_Data != nullptr)
        other.m_Data->AddRef();
    Reset();
    m_Data = other.m_Data;
    return *this;
}

void SharedMeshReference::Reset()
{
    if (m_Data != nullptr)
        m_Data->Release();
    m_Data = nullptr;
}

// Collects the meshes, their index data and the totals for the given particles. Returns false when
// 32-bit indices are needed but not supported; out has been filled by then, so the result must be
// checked before it is used.
bool ParticleSystemRenderer::PrepareMeshes(const ParticleSystemParticles& particles, bool supports32BitIndices,
    ParticleMeshSet& out, bool instanced) const
{
    out = ParticleMeshSet();
    const ParticleRenderSettings& s = m_Stored.settings;
    uint32_t vertexCounts[kParticleRendererMeshSlots] = {};
    uint32_t indexCounts[kParticleRendererMeshSlots] = {};
    const size_t count = particles.GetParticleCount();
    for (int k = 0; k < kParticleRendererMeshSlots; ++k)
    {
        const Mesh* mesh = s.resolvedMeshes[k];
        // Stops at the first unusable slot instead of skipping it, so the sources stay contiguous
        // and an index below meshCount is always filled. Meshes in later slots are ignored.
        if (mesh == nullptr || mesh->GetVertexCount() == 0 || mesh->GetVertexData().GetDataPtr() == nullptr)
            break;
        MeshParticleSource& source = out.sources[k];
        // The reference is kept in out because the source's vertex pointer, and its index pointer
        // when the mesh's own indices are used, point into this shared data.
        out.meshData[k] = SharedMeshReference(mesh->AcquireSharedMeshData());
        const SharedMeshData& shared = *out.meshData[k].Get();
        source.vertices = &shared.m_VertexData;
        out.triangleLists[k] = m_MeshSet.ShareTriangleList(k);
        bool wide;
        // A converted triangle list takes precedence and is always 32-bit, whatever the mesh's own
        // index format. Without one, the first submesh's indices are used directly.
        if (out.triangleLists[k] != nullptr && !out.triangleLists[k]->empty())
        {
            const dynamic_array<uint32_t>& converted = *out.triangleLists[k];
            source.indices = converted.data();
            source.indices32 = true;
            source.indexCount = uint32_t(converted.size());
            wide = true;
        }
        else
        {
            const SubMesh& sub = mesh->GetSubMesh(0);
            source.indices = shared.m_IndexBuffer.data() + sub.firstByte;
            source.indices32 = mesh->GetIndexFormat() == kIndexFormat32;
            source.indexCount = sub.indexCount;
            wide = source.indices32;
        }
        if (!out.indices32)
            out.indices32 = wide || (supports32BitIndices && uint64_t(mesh->GetVertexCount()) * count > 65535u);
        vertexCounts[k] = mesh->GetVertexCount();
        // Rounded down to whole triangles: 10 indices count as 9.
        indexCounts[k] = source.indexCount / 3 * 3;
        ++out.meshCount;
    }
    if (instanced)
    {
        out.instanced = true;
        // Counts how many particles each mesh draws. A single mesh needs no selection, and with no
        // mesh the counts stay zero.
        for (size_t i = 0; i < count && out.meshCount > 0; ++i)
            ++out.instanceCounts[out.meshCount == 1 ? 0 : SelectParticleMeshIndex(uint32_t(out.meshCount), particles, i)];
        // The matrix and the colour, then the staged values of the other streams.
        const ParticleVertexStreamList& list = s.activeVertexStreams;
        uint32_t stride = MeasureVertexStreams(list, true).stagingBytes;
        // Position stands for a 48-byte matrix and colour for 4 bytes, so these two take 52 bytes
        // per instance before the staged streams are added.
        for (int i = 0; i < kMaxParticleVertexStreams && list.codes[i] != Stream::EndOfStreams; ++i)
            stride += list.codes[i] == Stream::Position ? 48u : list.codes[i] == Stream::Color ? 4u : 0u;
        out.instanceStride = stride;
        // Only the first mesh is asked for vertex colours; the meshCount test keeps its pointer
        // from being read when no mesh was usable.
        out.useMeshColors = out.meshCount > 0 && (s.resolvedMeshes[0]->GetChannelMask() & (1u << kVertexChannelColor)) != 0;
        return true;
    }
    // Expanded geometry has to stay within what an index can address, so the limit goes into the
    // count itself and the totals come back with it applied.
    out.vertexLimit = supports32BitIndices ? 0xFFFFFFFFu : 0xFFFFu;
    const MeshParticleTotals totals =
        CountMeshParticleGeometry(particles, out.meshCount, vertexCounts, indexCounts, out.vertexLimit);
    out.totalVertexCount = totals.vertices;
    out.totalIndexCount = totals.indices;
    return !(out.indices32 && !supports32BitIndices);
}
