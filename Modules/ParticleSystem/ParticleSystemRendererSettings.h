#pragma once
// The particle renderer's settings: the render settings block the geometry jobs
// copy whole (user settings first, derived layout fields after them), the mesh
// slots and the mask interaction, with their defaults, clamps and stored form.
#include <cstdint>
#include <memory>

#include "Modules/ParticleSystem/ParticleVertexStreams.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Math/Vector3.h"

enum ParticleSystemRenderMode : uint16_t
{
    kParticleRenderBillboard = 0,
    kParticleRenderStretch = 1,
    kParticleRenderHorizontalBillboard = 2,
    kParticleRenderVerticalBillboard = 3,
    kParticleRenderMesh = 4,
    kParticleRenderNone = 5,
};

enum ParticleSystemSortMode : uint16_t
{
    kParticleSortNone = 0,
    kParticleSortDistance = 1,
    kParticleSortOldestInFront = 2,
    kParticleSortYoungestInFront = 3,
};

enum ParticleSystemRenderSpace : int32_t
{
    kParticleRenderSpaceView = 0,
    kParticleRenderSpaceWorld = 1,
    kParticleRenderSpaceLocal = 2,
    kParticleRenderSpaceFacing = 3,
    kParticleRenderSpaceVelocity = 4,
};

// How the particles meet the sprite masks (the stored m_MaskInteraction). The
// renderer has its own scope for them: the engine's SpriteMaskInteraction is
// another type.
struct ParticleMaskInteraction
{
    enum Kind : int32_t
    {
        None = 0,
        VisibleInsideMask = 1,
        VisibleOutsideMask = 2,
    };
};

constexpr int kParticleRendererMeshSlots = 4;

struct ParticleRenderSettings
{
    uint16_t m_RenderMode;
    uint16_t m_SortMode;
    float m_MinParticleSize;
    float m_MaxParticleSize;
    float m_CameraVelocityScale;
    float m_VelocityScale;
    float m_LengthScale;
    float m_SortingFudge;
    float m_NormalDirection;
    float m_ShadowBias;
    int32_t m_RenderAlignment;
    Vector3f m_Pivot;
    Vector3f m_Flip;
    uint8_t m_UseCustomVertexStreams;
    uint8_t m_EnableGPUInstancing;
    uint8_t m_ApplyActiveColorSpace;
    uint8_t m_AllowRoll;
    // Derived from the settings and the stream list; they travel with the block.
    uint8_t usesNoiseSumStream;
    uint8_t usesNoiseImpulseStream;
    uint32_t vertexLayoutHash; // 0: the layout is rebuilt before its next use
    int32_t trailsWithLightingData;
    ParticleVertexStreamList m_VertexStreams;
    ParticleVertexStreamList activeVertexStreams;
    uint16_t vertexStride;
    uint16_t customStreamBytes;
    uint16_t texCoordStreamCount;
    Vector3f meshBoundsMin;
    Vector3f meshBoundsMax;
    Mesh* resolvedMeshes[kParticleRendererMeshSlots];

    ParticleRenderSettings() { Reset(); }
    void Reset();
    void CheckConsistency();
};

// Everything the renderer stores after its base renderer's fields.
struct ParticleSystemRendererSettings
{
    ParticleRenderSettings settings;
    PPtr<Mesh> m_Mesh;
    PPtr<Mesh> m_Mesh1;
    PPtr<Mesh> m_Mesh2;
    PPtr<Mesh> m_Mesh3;
    int32_t m_MaskInteraction = ParticleMaskInteraction::None;

    void Reset();
    PPtr<Mesh>& MeshSlot(int i) { return i == 0 ? m_Mesh : i == 1 ? m_Mesh1 : i == 2 ? m_Mesh2 : m_Mesh3; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Stream codes of an old stored stream mask, lowest bit first, in a terminated list.
ParticleVertexStreamList VertexStreamsFromLegacyMask(int32_t mask);

class Object;

// A strip mesh's triangle list. The geometry jobs share the one they read, so a
// rebuild while they run makes new lists and leaves them theirs.
using ParticleTriangleList = std::shared_ptr<const dynamic_array<uint32_t>>;

// The renderer's usable meshes: each resolved mesh in front, in slot order, with
// its user link (so that the mesh can tell the renderer when it goes away) and,
// for a strip, its triangle list.
class ParticleRendererMeshSet : public MeshUser
{
public:
    explicit ParticleRendererMeshSet(ParticleRenderSettings& settings);
    ~ParticleRendererMeshSet() override;
    ParticleRendererMeshSet(const ParticleRendererMeshSet&) = delete;
    ParticleRendererMeshSet& operator=(const ParticleRendererMeshSet&) = delete;

    // Resolves the four slots again. A mesh without CPU data is left out with a
    // warning; its slot keeps the reference, so that the mesh is used once it is
    // readable. `context` names the renderer in the log.
    void Rebuild(ParticleSystemRendererSettings& stored, const Object* context, const char* rendererName);
    void UnlinkAll();
    // Empty for a mesh of triangles.
    const dynamic_array<uint32_t>& GetTriangleList(int i) const;
    const ParticleTriangleList& ShareTriangleList(int i) const { return m_TriangleLists[i]; }
    bool IsLinked(int i) const { return m_Links[i].IsLinked(); }

    void OnDidModifyMeshDelete(Mesh& mesh) override;

private:
    ParticleRenderSettings& m_Settings;
    MeshUserLink m_Links[kParticleRendererMeshSlots];
    ParticleTriangleList m_TriangleLists[kParticleRendererMeshSlots];
};
