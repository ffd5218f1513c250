/*
 * Holds the stored settings of the particle renderer, moves them to and from their serialized
 * form, and resolves the mesh slots into a compact set for drawing. Transfer reads or writes the
 * fields in a fixed order, then upgrades data of older versions. Rebuild afterwards turns the
 * slots into resolved meshes, triangle lists for strip meshes and joint bounds. The meshes and
 * bounds are written into the same ParticleRenderSettings that the mesh set refers to, so those
 * settings must outlive the set. User links on the meshes let a deleted mesh clear its places.
 */
#include "Modules/ParticleSystem/ParticleSystemRendererSettings.h"

#include <cmath>
#include <limits>

#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Logging/LogAssert.h"

using Stream = ParticleSystemVertexStream;

namespace
{
// Meta flag of the settings the stored form marks as plain toggles and choices.
constexpr uint32_t kPlainSettingFlag = 0x800000;

float ClampUnit(float v)
{
    // NaN fails both tests and lands on 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}
} // namespace

void ParticleRenderSettings::Reset()
{
    m_RenderMode = kParticleRenderBillboard;
    m_SortMode = kParticleSortNone;
    m_MinParticleSize = 0.0f;
    m_MaxParticleSize = 0.5f;
    m_CameraVelocityScale = 0.0f;
    m_VelocityScale = 0.0f;
    m_LengthScale = 2.0f;
    m_SortingFudge = 0.0f;
    m_NormalDirection = 1.0f;
    m_ShadowBias = 0.0f;
    m_RenderAlignment = kParticleRenderSpaceView;
    m_Pivot = Vector3f(0.0f, 0.0f, 0.0f);
    m_Flip = Vector3f(0.0f, 0.0f, 0.0f);
    m_UseCustomVertexStreams = 0;
    m_EnableGPUInstancing = 1;
    m_ApplyActiveColorSpace = 1;
    m_AllowRoll = 1;
    usesNoiseSumStream = 0;
    usesNoiseImpulseStream = 0;
    // Zero drops the recorded layout, as Transfer also does whenever it reads.
    vertexLayoutHash = 0;
    trailsWithLightingData = 0;
    static const uint8_t kDefaultStreams[] = {Stream::Position, Stream::Normal, Stream::Color, Stream::UV};
    m_VertexStreams.Assign(kDefaultStreams, sizeof(kDefaultStreams));
    std::memset(activeVertexStreams.codes, 0, sizeof(activeVertexStreams.codes));
    vertexStride = 0;
    customStreamBytes = 0;
    texCoordStreamCount = 0;
    const float inf = std::numeric_limits<float>::infinity();
    // An inverted box, minimum above maximum, stands for no meshes: the first real bounds merged
    // into it by Min and Max replace it entirely.
    meshBoundsMin = Vector3f(inf, inf, inf);
    meshBoundsMax = Vector3f(-inf, -inf, -inf);
    for (Mesh*& mesh : resolvedMeshes)
        mesh = nullptr;
}

// The order matters: the minimum is settled first because the maximum is then raised to it. A
// stored pair of 0.8 and 0.5 becomes 0.8 and 0.8. Both tests are written so that NaN fails them,
// which turns a NaN minimum into 0 and a NaN maximum into the minimum.
void ParticleRenderSettings::CheckConsistency()
{
    m_MinParticleSize = m_MinParticleSize > 0.0f ? m_MinParticleSize : 0.0f;
    m_MaxParticleSize = m_MaxParticleSize > m_MinParticleSize ? m_MaxParticleSize : m_MinParticleSize;
    m_NormalDirection = ClampUnit(m_NormalDirection);
    m_Flip = Vector3f(ClampUnit(m_Flip.x), ClampUnit(m_Flip.y), ClampUnit(m_Flip.z));
}

void ParticleSystemRendererSettings::Reset()
{
    settings.Reset();
    for (int i = 0; i < kParticleRendererMeshSlots; ++i)
        MeshSlot(i) = PPtr<Mesh>();
    m_MaskInteraction = ParticleMaskInteraction::None;
}

// Expands a mask of stream groups into a list of stream codes, in bit order. Mask 27 has bits 0,
// 1, 3 and 4 set and gives the codes 0, 1, 3, 4, 5. Bits from 14 upward are ignored.
ParticleVertexStreamList VertexStreamsFromLegacyMask(int32_t mask)
{
    // Each row starts with the number of codes that follow it; unused places at the end are zero
    // and are not read. All rows together hold 23 codes, which bounds what the buffer below must
    // take.
    static const uint8_t kCodes[14][4] = {
        {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 4, 5}, {3, 5, 8, 9}, {2, 10, 11},
        {2, 14, 12}, {2, 16, 15}, {2, 19, 31}, {2, 21, 22}, {1, 34}, {1, 38}, {2, 25, 27},
    };
    uint8_t codes[kMaxParticleVertexStreams];
    size_t n = 0;
    for (int bit = 0; bit < 14; ++bit)
    {
        if ((uint32_t(mask) & (1u << bit)) == 0)
            continue;
        for (int k = 0; k < kCodes[bit][0]; ++k)
            codes[n++] = kCodes[bit][1 + k];
    }
    ParticleVertexStreamList list;
    list.Assign(codes, n);
    return list;
}

template<class TransferFunction>
void ParticleSystemRendererSettings::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    constexpr bool kReading = TransferFunction::IsReading();
    ParticleRenderSettings& s = settings;
    // Kept from before the transfer overwrites them, for the comparison at the end.
    const uint16_t modeBefore = s.m_RenderMode;
    const uint8_t instancingBefore = s.m_EnableGPUInstancing;

    DeclareVersion(transfer, 6);
    transfer.Transfer(s.m_RenderMode, "m_RenderMode");
    transfer.Transfer(s.m_SortMode, "m_SortMode");
    transfer.Transfer(s.m_MinParticleSize, "m_MinParticleSize");
    transfer.Transfer(s.m_MaxParticleSize, "m_MaxParticleSize");
    transfer.Transfer(s.m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(s.m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(s.m_LengthScale, "m_LengthScale");
    transfer.Transfer(s.m_SortingFudge, "m_SortingFudge");
    transfer.Transfer(s.m_NormalDirection, "m_NormalDirection");
    transfer.Transfer(s.m_ShadowBias, "m_ShadowBias");
    transfer.Transfer(s.m_RenderAlignment, "m_RenderAlignment", kPlainSettingFlag);
    transfer.Transfer(s.m_Pivot, "m_Pivot");
    transfer.Transfer(s.m_Flip, "m_Flip");
    // The settings keep these flags as bytes while the stored form has bools, so they pass through
    // locals and are copied back only when reading.
    bool useCustom = s.m_UseCustomVertexStreams != 0;
    bool instancing = s.m_EnableGPUInstancing != 0;
    bool colorSpace = s.m_ApplyActiveColorSpace != 0;
    bool allowRoll = s.m_AllowRoll != 0;
    transfer.Transfer(useCustom, "m_UseCustomVertexStreams", kPlainSettingFlag);
    transfer.Transfer(instancing, "m_EnableGPUInstancing", kPlainSettingFlag);
    transfer.Transfer(colorSpace, "m_ApplyActiveColorSpace", kPlainSettingFlag);
    transfer.Transfer(allowRoll, "m_AllowRoll", kPlainSettingFlag);
    transfer.Align();

    // Goes through a growable array because a stored list may be longer than the fixed one in the
    // settings; the excess is cut off after reading.
    dynamic_array<uint8_t> streams(kMemTempAlloc);
    const int streamCount = s.m_VertexStreams.Count();
    streams.assign(s.m_VertexStreams.codes, s.m_VertexStreams.codes + streamCount);
    transfer.Transfer(streams, "m_VertexStreams");
    transfer.Align();
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Mesh1, "m_Mesh1");
    transfer.Transfer(m_Mesh2, "m_Mesh2");
    transfer.Transfer(m_Mesh3, "m_Mesh3");
    transfer.Transfer(m_MaskInteraction, "m_MaskInteraction");

    if constexpr (kReading)
    {
        s.m_UseCustomVertexStreams = useCustom ? 1 : 0;
        s.m_EnableGPUInstancing = instancing ? 1 : 0;
        s.m_ApplyActiveColorSpace = colorSpace ? 1 : 0;
        s.m_AllowRoll = allowRoll ? 1 : 0;
        // A longer stored list cannot be drawn: its first 46 codes are kept.
        if (s.m_VertexStreams.Assign(streams.data(), streams.size()))
            WarningStringMsg("The particle renderer's stored vertex stream list holds %d streams; only the first %d are kept",
                int(streams.size()), kMaxParticleVertexStreams);
        s.vertexLayoutHash = 0;
    }

    // Upgrades run after the values read are copied back, or that copy would overwrite them. The
    // tests are cumulative: data of version 3 with stretched particles loses the colour-space and
    // instancing flags and also has its pivot halved, so 0.5 becomes 0.25.
    if constexpr (kIsSafeRead<TransferFunction>)
    {
        if (transfer.StoredVersionAtMost(5))
            s.m_ApplyActiveColorSpace = 0;
        if (transfer.StoredVersionAtMost(4))
            s.m_EnableGPUInstancing = 0;
        if (transfer.StoredVersionAtMost(3) && s.m_RenderMode == kParticleRenderMesh)
            s.m_RenderAlignment = kParticleRenderSpaceLocal;
        if (transfer.StoredVersionAtMost(3) && s.m_RenderMode == kParticleRenderStretch)
            s.m_Pivot = Vector3f(s.m_Pivot.x * 0.5f, s.m_Pivot.y * 0.5f, s.m_Pivot.z * 0.5f);
        if (transfer.StoredVersionAtMost(2))
        {
            // Versions 1 and 2 stored a mask in place of the list, so the list built from it
            // replaces whatever was assigned above. In version 1 a mask other than 27 is itself
            // the sign that custom streams are in use.
            int32_t mask = 27;
            transfer.Transfer(mask, "m_VertexStreamMask");
            s.m_VertexStreams = VertexStreamsFromLegacyMask(mask);
            if (transfer.StoredVersionAtMost(1) && mask != 27)
                s.m_UseCustomVertexStreams = 1;
        }
    }

    if (s.m_RenderMode != modeBefore || s.m_EnableGPUInstancing != instancingBefore)
        s.vertexLayoutHash = 0;
}

INSTANTIATE_PARTICLE_TRANSFER(ParticleSystemRendererSettings)

ParticleRendererMeshSet::ParticleRendererMeshSet(ParticleRenderSettings& settings)
    : m_Settings(settings),
      m_Links{MeshUserLink(this), MeshUserLink(this), MeshUserLink(this), MeshUserLink(this)}
{
}

// The index is a place in the resolved set, not a mesh slot. A place without a strip mesh yields a
// shared empty list, so callers need no null check. Don't keep the reference across a Rebuild,
// which drops the set's hold on the list.
const dynamic_array<uint32_t>& ParticleRendererMeshSet::GetTriangleList(int i) const
{
    static const dynamic_array<uint32_t> none(kMemDynamicArray);
    return m_TriangleLists[i] != nullptr ? *m_TriangleLists[i] : none;
}

ParticleRendererMeshSet::~ParticleRendererMeshSet()
{
    // The links carry a pointer to this set, so they have to leave the meshes' user lists before
    // it is gone.
    UnlinkAll();
}

void ParticleRendererMeshSet::UnlinkAll()
{
    for (MeshUserLink& link : m_Links)
        link.Unlink();
}

// Packs the usable meshes to the front: with only slots 0 and 2 usable, they land in places 0 and
// 1. Links and triangle lists follow the place, not the slot. With no usable mesh the bounds stay
// inverted.
void ParticleRendererMeshSet::Rebuild(ParticleSystemRendererSettings& stored, const Object* context, const char* rendererName)
{
    const float inf = std::numeric_limits<float>::infinity();
    Vector3f boundsMin(inf, inf, inf), boundsMax(-inf, -inf, -inf);
    int d = 0;
    for (Mesh*& resolved : m_Settings.resolvedMeshes)
        resolved = nullptr;
    for (int i = 0; i < kParticleRendererMeshSlots; ++i)
    {
        Mesh* mesh = stored.MeshSlot(i);
        if (mesh == nullptr)
            continue;
        if (!mesh->GetIsReadable() && !mesh->GetKeepVertices())
        {
            WarningStringObject(FormatText("No mesh data available for mesh %s on particle system %s. Make sure Read/Write "
                                           "Enabled is set in the importer to work on the particle system renderer",
                                    mesh->GetName(), rendererName),
                context);
            continue;
        }
        // Only sub mesh 0 is looked at below, so a mesh with none or several is left out.
        if (mesh->GetSubMeshCount() != 1)
        {
            ErrorStringObject("Particle system meshes will only work with exactly one (1) sub mesh", context);
            continue;
        }
        m_Settings.resolvedMeshes[d] = mesh;
        // Never refilled in place: a job of the last pass may still read the old list.
        m_TriangleLists[d].reset();
        // Strips are the one topology given a triangle list here; other meshes leave their place
        // empty.
        if (mesh->GetSubMesh(0).topology == kPrimitiveTriangleStrip)
        {
            auto list = std::make_shared<dynamic_array<uint32_t>>(kMemDynamicArray);
            mesh->GetTriangles(*list, 0);
            m_TriangleLists[d] = std::move(list);
        }
        // One link per mesh, however many slots name it.
        bool linkedEarlier = false;
        // For slots naming A, A, B, places 0 and 2 are linked and place 1 is not. The unlink below
        // matters because that place may still hold a link from an earlier Rebuild.
        for (int e = 0; e < d; ++e)
            linkedEarlier |= m_Settings.resolvedMeshes[e] == mesh && m_Links[e].IsLinked();
        if (linkedEarlier)
            m_Links[d].Unlink();
        else
            mesh->AddObjectUser(m_Links[d]);
        const AABB& bounds = mesh->GetBounds();
        boundsMin = Min(boundsMin, bounds.GetMin());
        boundsMax = Max(boundsMax, bounds.GetMax());
        ++d;
    }
    // Places past the usable meshes hold nothing.
    for (int i = d; i < kParticleRendererMeshSlots; ++i)
    {
        m_Links[i].Unlink();
        m_TriangleLists[i].reset();
    }
    m_Settings.meshBoundsMin = boundsMin;
    m_Settings.meshBoundsMax = boundsMax;
}

// Goes through all places without stopping at the first match, as one mesh can fill several while
// only one of them is linked. The remaining meshes keep their places, so a gap can appear between
// them; bounds and triangle lists stay as they are until the next Rebuild.
void ParticleRendererMeshSet::OnDidModifyMeshDelete(Mesh& mesh)
{
    for (int i = 0; i < kParticleRendererMeshSlots; ++i)
        if (m_Settings.resolvedMeshes[i] == &mesh)
        {
            m_Settings.resolvedMeshes[i] = nullptr;
            m_Links[i].Unlink();
        }
}
