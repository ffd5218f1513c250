#pragma once
// ParticleSystemRenderer: the renderer that draws the particles of the
// ParticleSystem on its game object. It owns the render settings the geometry
// jobs copy, the four mesh slots of mesh particles with their resolved set, and
// reports the system's particle bounds to culling. The system switches it into
// the renderer scene while it plays and out once it has stopped and is empty.
#include "Modules/ParticleSystem/ParticleGeometryFrame.h"
#include "Modules/ParticleSystem/ParticleGeometrySetup.h"
#include "Modules/ParticleSystem/ParticleMeshGeometry.h"
#include "Modules/ParticleSystem/ParticleSystemRendererSettings.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Renderer.h"

class ComputeBuffer;
class Mesh;
class ParticleSystem;
class ParticleSystemParticles;

class SharedMeshData;

// A reader's reference to a mesh's geometry record: while it is held, an edit of
// the mesh makes itself a record of its own and leaves this one as it was.
class SharedMeshReference
{
public:
    SharedMeshReference() = default;
    explicit SharedMeshReference(const SharedMeshData* adopted) : m_Data(adopted) {}
    SharedMeshReference(const SharedMeshReference& other);
    SharedMeshReference& operator=(const SharedMeshReference& other);
    ~SharedMeshReference() { Reset(); }
    void Reset();
    const SharedMeshData* Get() const { return m_Data; }

private:
    const SharedMeshData* m_Data = nullptr;
};

// The meshes a mesh-particle job draws this frame, the index width of its
// output, the vertex limit of that width and what its particles need.
struct ParticleMeshSet
{
    MeshParticleSource sources[kParticleRendererMeshSlots];
    // The sources' geometry records and strip meshes' triangle lists, held until
    // the job has read them.
    SharedMeshReference meshData[kParticleRendererMeshSlots];
    ParticleTriangleList triangleLists[kParticleRendererMeshSlots];
    int meshCount = 0;
    bool indices32 = false;
    uint32_t vertexLimit = 0xFFFFu;
    uint32_t totalVertexCount = 0;
    uint32_t totalIndexCount = 0;
    // Drawn instanced: the particles of each mesh, the bytes of a particle's record.
    bool instanced = false;
    uint32_t instanceCounts[kParticleRendererMeshSlots] = {};
    uint32_t instanceStride = 0;
    bool useMeshColors = false;
};

class ParticleSystemRenderer : public Renderer
{
    DECLARE_OBJECT_CLASS(ParticleSystemRenderer, Renderer)
public:
    ParticleSystemRenderer(MemLabelId label, ObjectCreationMode mode);
    ~ParticleSystemRenderer() override;
    static void InitializeClass();
    static void CleanupClass();

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    void CheckConsistency() override;
    void Reset() override;
    void ResetFromContext() override;

    // Material 0's shader decides whether mesh particles may be instanced: a
    // change of it makes the vertex layout stale.
    void SetMaterial(int32_t instanceID, int index) override;
    // Culling's reports reach the system on the same game object.
    void BecameVisible() override;
    void BecameInvisible() override;
    // A node drawing the geometry the last culling pass prepared.
    int32_t FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args) override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // The system's activation: its transform interest, a bounds refresh, and the
    // renderer's place in the renderer scene.
    void SetRenderingActive(bool active, ParticleSystem* system);
    // Culling reads the bounds after the renderer update manager ran for it.
    void RequestBoundsUpdate() { MarkTransformChanged(); }

    // Mesh slots that resolve to a mesh.
    int GetMeshCount() const;
    // The meshes of the slots that resolve, in slot order, into out[0..capacity).
    int GetMeshes(Mesh** out, int capacity) const;

    // The list the vertices are written with and its layout (stride, staged bytes,
    // texture-coordinate streams, channels), when the layout is stale or `force`
    // is set; `channels` (may be null) receives the channel descriptions then.
    void RebuildVertexLayout(bool force, VertexChannelsInfo* channels);
    // Mesh particles drawn from an instance buffer: asked for, the device draws
    // instances and its vertex stages read storage buffers, and material 0's shader
    // has a procedural-instancing pass. The shader reads records of the plain
    // layout, so custom vertex streams keep the particles on the vertex path.
    bool CanUseGPUInstancing() const;
    // Whether the layout last rebuilt was the instanced one.
    bool IsVertexLayoutInstanced() const { return m_LayoutInstanced; }

    // The main-thread part of a job's frame for one camera: transforms, camera
    // axes, size limits, texture-sheet tiles and the flag word; and the job's copy
    // of the settings.
    void PrepareFrame(ParticleSystem* system, const ParticleCameraParameters& camera, ParticleGeometryFrame& frame,
        ParticleRenderSettings& settingsCopy, bool shadowPass);

    // False when the particles need 32-bit indices the device does not have.
    // Instanced: the particles per mesh and the record size instead of the totals.
    bool PrepareMeshes(const ParticleSystemParticles& particles, bool supports32BitIndices,
        ParticleMeshSet& out, bool instanced = false) const;
    // The instance buffer for `count` records of `stride` bytes: kept when it is
    // large enough and of that stride, else made anew (count rounded up to 32);
    // null when the device makes none.
    ComputeBuffer* FitInstanceBuffer(uint32_t count, uint32_t stride);
    ComputeBuffer* GetInstanceBuffer() const { return m_InstanceBuffer; }
    // After the device's last use of it.
    void ReleaseInstanceBuffer();

    // The channels of the vertex layout last rebuilt.
    const VertexChannelsInfo& GetVertexChannels() const { return m_VertexChannels; }
    // Where the last culling pass put this renderer's geometry.
    ParticleRenderData& GetRenderData() { return m_RenderData; }
    const ParticleRenderData& GetRenderData() const { return m_RenderData; }

    ParticleRenderSettings& GetRenderSettings() { return m_Stored.settings; }
    const ParticleRenderSettings& GetRenderSettings() const { return m_Stored.settings; }
    ParticleSystemRendererSettings& GetStoredSettings() { return m_Stored; }
    const ParticleRendererMeshSet& GetMeshSet() const { return m_MeshSet; }
    // After a change of the mesh slots.
    void RebuildMeshSet();

    // The system's particle bounds as the renderer's local and world bounds.
    static void ComputeBounds(const ParticleSystem* system, const ParticleRenderSettings& settings,
        const Matrix4x4f& transformMatrix, AABB& localBounds, AABB& worldBounds);

protected:
    void UpdateTransformInfoFromTransform() override;

private:
    ParticleSystem* FindSystem() const;
    void DestroyInstanceBuffer();

    ParticleSystemRendererSettings m_Stored;
    ParticleRendererMeshSet m_MeshSet;
    ParticleRenderData m_RenderData;
    VertexChannelsInfo m_VertexChannels;
    bool m_LayoutInstanced = false;
    ComputeBuffer* m_InstanceBuffer = nullptr;
};
