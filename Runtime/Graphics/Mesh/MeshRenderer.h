#pragma once
// MeshRenderer: the renderer that draws a Mesh. The MeshFilter on the same game
// object pushes the mesh into it; an optional second mesh contributes extra
// vertex streams. The renderer links itself into both meshes' user lists so that
// their changes and destruction reach it, and keeps its local bounds equal to
// the mesh's (or a statically batched range of its submeshes).
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Renderer.h"

class GfxDevice;

// A renderer's node drawing a mesh (with additional vertex streams, or null): the
// renderer's own fields, the mesh's draw source and the mesh node callbacks,
// batched or drawn one by one; -1 when the mesh has no GPU geometry.
int32_t FillMeshRenderNode(Renderer& renderer, Mesh& mesh, Mesh* additional, RenderNodeQueue& queue,
    const RenderNodeFillArgs& args, bool batched);

class MeshRenderer : public Renderer, public MeshUser
{
    DECLARE_OBJECT_CLASS(MeshRenderer, Renderer)
public:
    MeshRenderer(MemLabelId label, ObjectCreationMode mode);
    ~MeshRenderer() override;

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    void UpdateLocalAABB() override;

    // MeshUser.
    void OnDidModifyMesh(Mesh&) override { UpdateLocalAABB(); }
    void OnDidModifyMeshBounds(Mesh&) override { UpdateLocalAABB(); }
    void OnDidModifyMeshDelete(Mesh&) override;

    void SetSharedMesh(int32_t meshInstanceID);
    int32_t GetSharedMeshID() const { return m_MeshID; }
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    void SetAdditionalVertexStreams(Mesh* mesh);
    Mesh* GetAdditionalVertexStreams() const { return m_CachedAdditional; }
    int32_t GetStaticBatchMeshID() const override;
    int32_t GetStaticBatchRootInstanceID() const override { return GetStaticBatchMeshID(); }

    // Mesh renderers in the renderer scene are counted: the count sizes the
    // transform update's deferral list.
    void AddToScene() override;
    void RemoveFromScene() override;
    static int32_t GetSceneRendererCount();

    // Render nodes of a run of mesh renderers of a culling list, on the main thread
    // (uploading pending mesh data) or in a job (leaving renderers with pending
    // mesh data or unready materials to the main thread).
    static void PrepareRenderNodesOnMainThread(struct RenderNodePrepareContext& context);
    static void PrepareRenderNodesInJob(struct RenderNodePrepareContext& context);
    static void InitializeClass();
    // The base fill, then the mesh's identity as the sort key and a draw source
    // (the meshes' shared data and GPU buffers) with the mesh callbacks; -1
    // without a mesh or without GPU geometry.
    int32_t FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args) override;

    // Hands one submesh to the device: uploads pending data, binds the streams
    // of the mesh (and of the additional mesh) and draws the submesh's range.
    // False when there is nothing to draw.
    // `requestedChannels`: the channels the shader reads (0: the mesh's own);
    // missing ones read an earlier texture coordinate or a default stream.
    bool DrawSubMesh(GfxDevice& device, int subMesh, uint32_t requestedChannels = 0);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // As Renderer's: what an object copy through Transfer gives, without the bytes.
    void CopyStoredFieldsForClone(const MeshRenderer& source, GenerateIDFunctor& remap);

    // One node at context.nextNode (none when the meshes give nothing to draw);
    // false when the job variant must leave the renderer to the main thread.
    bool FillPreparedNodeFor(struct RenderNodePrepareContext& context, const struct RenderNodePrepareEntry& entry,
        bool onMainThread);

private:
    // Looks the meshes up and links the renderer into their user lists, then
    // takes the local bounds from them.
    void UpdateCachedMeshes();
    // The look-up and the links alone.
    void LinkCachedMeshes();

    Mesh* m_CachedMesh = nullptr;
    Mesh* m_CachedAdditional = nullptr;
    MeshUserLink m_MeshLink;
    MeshUserLink m_AdditionalLink;
    int32_t m_MeshID = 0;
    PPtr<Mesh> m_AdditionalVertexStreams;
};
