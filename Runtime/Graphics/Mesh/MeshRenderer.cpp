/*
 * Turns a linked mesh into draws by three paths: FillRenderNode queues one node, the prepare
 * callbacks fill nodes for a whole run of renderers, and DrawSubMesh draws at once. They rely on
 * the cached mesh pointers, which LinkCachedMeshes resolves from instance IDs and which are
 * dropped when a mesh is deleted or the renderer is cleaned up. Pending mesh data has to reach the
 * GPU before a node is filled, so the job version of the prepare step leaves such renderers as
 * pending nodes. A filled node carries its own MeshDrawSource, with a callback for its cleanup.
 */
#include "Runtime/Graphics/Mesh/MeshRenderer.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

#include "Runtime/Camera/MeshDrawSource.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/2D/Sorting/SortingGroupManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"

IMPLEMENT_OBJECT_CLASS(MeshRenderer, kClassMeshRenderer)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassMeshRenderer, &MeshRenderer::InitializeClass, nullptr, nullptr)

namespace
{
// Changed only with the renderer scene's arrays (main thread only): a plain
// read and write, no read-modify-write, which costs more than the rest of the
// registration; other threads may still read it.
std::atomic<int32_t> s_SceneMeshRenderers{0};
void AddSceneMeshRenderers(int32_t delta)
{
    s_SceneMeshRenderers.store(s_SceneMeshRenderers.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}
}

void MeshRenderer::InitializeClass()
{
    Renderer::UseSharedTransformUpdate(kRendererMesh);
    RegisterRenderNodePrepareCallbacks(kRendererMesh, &MeshRenderer::PrepareRenderNodesOnMainThread,
        &MeshRenderer::PrepareRenderNodesInJob, nullptr, nullptr);
}

void MeshRenderer::AddToScene()
{
    Super::AddToScene();
    AddSceneMeshRenderers(1);
}

void MeshRenderer::RemoveFromScene()
{
    AddSceneMeshRenderers(-1);
    Super::RemoveFromScene();
}

// Relaxed reads are enough for a lone counter: another thread may see a slightly old number, but
// no other data is published through it.
int32_t MeshRenderer::GetSceneRendererCount() { return s_SceneMeshRenderers.load(std::memory_order_relaxed); }

MeshRenderer::MeshRenderer(MemLabelId label, ObjectCreationMode mode)
    : Renderer(kRendererMesh, label, mode), m_MeshLink(this), m_AdditionalLink(this)
{
}

MeshRenderer::~MeshRenderer() = default;

template<class TransferFunction>
void MeshRenderer::Transfer(TransferFunction& transfer)
{
    // A field added here is copied in CopyStoredFieldsForClone too.
    Super::Transfer(transfer);
    transfer.Transfer(m_AdditionalVertexStreams, "m_AdditionalVertexStreams", kHideInEditorMask);
}

void MeshRenderer::CopyStoredFieldsForClone(const MeshRenderer& source, GenerateIDFunctor& remap)
{
    Renderer::CopyStoredFieldsForClone(source, remap);
    m_AdditionalVertexStreams.SetInstanceID(remap.GenerateInstanceID(source.m_AdditionalVertexStreams.GetInstanceID(), 0));
}

IMPLEMENT_OBJECT_SERIALIZE(MeshRenderer)
INSTANTIATE_OBJECT_TRANSFER(MeshRenderer)

void MeshRenderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    // The meshes first: the base takes the local bounds from them before the
    // renderer joins the scene.
    LinkCachedMeshes();
    Super::AwakeFromLoad(mode);
    // Outside any group the reset would leave the renderer's one slot as it is.
    if (GetSortingGroupID(0) != kNoSortingGroup)
        UpdateRendererSortingGroup(*this);
}

void MeshRenderer::CleanupBeforeDestroy()
{
    // The links sit in the meshes' user lists, so they are taken out while this object is still
    // whole; a mesh deleted later would otherwise reach a destroyed renderer.
    m_MeshLink.Unlink();
    m_AdditionalLink.Unlink();
    m_CachedMesh = m_CachedAdditional = nullptr;
    Super::CleanupBeforeDestroy();
}

void MeshRenderer::SetSharedMesh(int32_t meshInstanceID)
{
    m_MeshID = meshInstanceID;
    UpdateCachedMeshes();
}

void MeshRenderer::SetAdditionalVertexStreams(Mesh* mesh)
{
    m_AdditionalVertexStreams = PPtr<Mesh>(mesh);
    UpdateCachedMeshes();
}

int32_t MeshRenderer::FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args)
{
    if (m_CachedMesh == nullptr)
        return -1;
    // Pending data is uploaded now; the source takes the shared data and buffers.
    for (Mesh* mesh : {m_CachedMesh, m_CachedAdditional})
        if (mesh != nullptr && (mesh->GetDirtyFlags() & (Mesh::kDirtyVertices | Mesh::kDirtyIndices)))
            mesh->UpdateGpuBuffers();
    return FillMeshRenderNode(*this, *m_CachedMesh, m_CachedAdditional, queue, args, true);
}

int32_t FillMeshRenderNode(Renderer& renderer, Mesh& mesh, Mesh* additional, RenderNodeQueue& queue,
    const RenderNodeFillArgs& args, bool batched)
{
    MeshDrawSource source;
    if (!source.Fill(mesh, additional))
        return -1;
    // The qualified name skips virtual dispatch, which for a MeshRenderer would lead back through
    // its own FillRenderNode into this function without end.
    const int32_t index = renderer.Renderer::FillRenderNode(queue, args);
    if (index < 0)
    {
        // Without a node there is no cleanupCallback to let go of the source, so it is released
        // here; after success the copy in the node data takes over that duty.
        source.Release();
        return -1;
    }
    RenderNode& node = queue.GetNode(uint32_t(index));
    node.typeSortKey = mesh.GetMeshID();
    MeshDrawSource* data = new (queue.AllocateNodeData(sizeof(MeshDrawSource))) MeshDrawSource(source);
    node.customData = data;
    node.drawCallback = &MeshRenderNodeDraw;
    node.drawBatchCallback = batched ? &RenderMeshBatch : nullptr;
    node.cleanupCallback = &MeshRenderNodeRelease;
    return index;
}

void MeshRenderer::OnDidModifyMeshDelete(Mesh&)
{
    // Cleared before the bounds are computed, because UpdateLocalAABB would otherwise read the
    // mesh being deleted. m_MeshID stays, and with no cached mesh the bounds become default ones.
    m_CachedMesh = m_CachedAdditional = nullptr;
    UpdateLocalAABB();
}

int32_t MeshRenderer::GetStaticBatchMeshID() const
{
    return m_CachedMesh != nullptr && GetStaticBatchInfo().subMeshCount != 0 ? m_CachedMesh->GetInstanceID() : 0;
}

void MeshRenderer::UpdateCachedMeshes()
{
    LinkCachedMeshes();
    UpdateLocalAABB();
}

void MeshRenderer::LinkCachedMeshes()
{
    PPtr<Mesh> reference;
    reference.SetInstanceID(m_MeshID);
    Mesh* mesh = reference.Get();
    if (mesh != m_CachedMesh)
    {
        // Static batch info names submeshes of the mesh it was set for, so replacing a mesh clears
        // it. The first link, such as after loading, finds no previous mesh and leaves the info as
        // stored.
        if (m_CachedMesh != nullptr)
            ClearStaticBatchInfo();
        m_CachedMesh = mesh;
        m_MeshLink.Unlink();
        if (mesh != nullptr)
            mesh->AddObjectUser(m_MeshLink);
    }
    Mesh* additional = m_AdditionalVertexStreams.Get();
    if (additional != m_CachedAdditional)
    {
        m_CachedAdditional = additional;
        m_AdditionalLink.Unlink();
        if (additional != nullptr)
            additional->AddObjectUser(m_AdditionalLink);
    }
}

void MeshRenderer::UpdateLocalAABB()
{
    AABB bounds;
    if (m_CachedMesh != nullptr)
    {
        const StaticBatchInfo& batch = GetStaticBatchInfo();
        const int count = m_CachedMesh->GetSubMeshCount();
        if (batch.subMeshCount == 0)
            bounds = m_CachedMesh->GetBounds();
        else if (batch.subMeshCount == 1 && batch.firstSubMesh < count)
            bounds = m_CachedMesh->GetSubMesh(batch.firstSubMesh).localAABB;
        else
        {
            // The start values are reversed so that the first box replaces both corners.
            const float inf = std::numeric_limits<float>::infinity();
            Vector3f lo(inf, inf, inf), hi(-inf, -inf, -inf);
            // The range is cut at the mesh's end: first 2 and count 3 in a mesh of 4 submeshes
            // give last = 4, so submeshes 2 and 3 are merged.
            const int last = std::min(count, int(batch.firstSubMesh) + int(batch.subMeshCount));
            for (int s = batch.firstSubMesh; s < last; ++s)
            {
                const AABB& b = m_CachedMesh->GetSubMesh(s).localAABB;
                const Vector3f mn = b.GetMin(), mx = b.GetMax();
                lo = Vector3f(std::min(lo.x, mn.x), std::min(lo.y, mn.y), std::min(lo.z, mn.z));
                hi = Vector3f(std::max(hi.x, mx.x), std::max(hi.y, mx.y), std::max(hi.z, mx.z));
            }
            // With no submesh visited, lo and hi are still infinite and their sum is not a number,
            // so the default bounds are kept. Otherwise corners at 0 and 4 give centre 2 and
            // extent 2 on that axis.
            if (last > int(batch.firstSubMesh))
                bounds = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
        }
    }
    // Marks the transform changed too.
    SetLocalAABB(bounds);
}

bool MeshRenderer::DrawSubMesh(GfxDevice& device, int subMesh, uint32_t requestedChannels)
{
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || subMesh < 0 || subMesh >= mesh->GetSubMeshCount())
        return false;
    if (mesh->GetDirtyFlags() & (Mesh::kDirtyVertices | Mesh::kDirtyIndices))
        mesh->UpdateGpuBuffers(&device);
    Mesh* additional = GetStaticBatchInfo().subMeshCount == 0 ? m_CachedAdditional : nullptr;
    // Indices come from the main mesh alone, so only the vertices of the additional mesh need to
    // be up to date.
    if (additional != nullptr && (additional->GetDirtyFlags() & Mesh::kDirtyVertices))
        additional->UpdateGpuBuffers(&device);
    MeshBuffers buffers;
    if (!mesh->GetMeshBuffers(buffers, additional) || buffers.vertexBufferCount == 0 || buffers.indexBuffer == nullptr)
        return false;
    // Without a shader's request the mesh's own channels (and the additional mesh's) are drawn.
    const uint32_t available = mesh->GetMeshVertexFormat()->GetChannelMask() |
        (additional != nullptr ? additional->GetMeshVertexFormat()->GetChannelMask() : 0u);
    if (requestedChannels == 0)
        requestedChannels = available;
    VertexDeclaration* declaration = mesh->GetVertexDeclaration(device, requestedChannels, additional);
    const MeshDrawRange r = mesh->GetSubMeshDrawRange(subMesh, false);
    const DrawBuffersRange range = r.ToDrawBuffersRange();
    // The vertex count reaches from the start of the buffers to the end of the range: 50 vertices
    // from first vertex 10 with base vertex 100 give 160.
    AddDefaultVertexStream(device, buffers, r.vertexCount + r.firstVertex + r.baseVertex, requestedChannels, available);
    device.DrawBuffers(buffers.indexBuffer, buffers.vertexBuffers, buffers.strides, buffers.vertexBufferCount, &range, 1,
        declaration);
    return true;
}

namespace
{
bool HasPendingData(const Mesh* mesh)
{
    return mesh != nullptr && (mesh->GetDirtyFlags() & (Mesh::kDirtyVertices | Mesh::kDirtyIndices)) != 0;
}

template<bool OnMainThread>
void PrepareMeshRenderNodes(RenderNodePrepareContext& context)
{
    // The run of mesh renderers from the current position; another type ends it.
    for (; context.position < context.end; ++context.position)
    {
        const RenderNodePrepareEntry entry = context.GetEntry(context.position);
        // Breaking leaves context.position on the foreign entry, so the caller can go on from
        // there with the callbacks of its type.
        if (entry.renderer == nullptr || entry.renderer->GetRendererType() != kRendererMesh)
            break;
        MeshRenderer& renderer = *static_cast<MeshRenderer*>(entry.renderer);
        if ((entry.flags & kRenderNodeEntrySkip) != 0 || renderer.GetCachedMesh() == nullptr)
            continue;
        // False comes only from the job version, for work it may not do; the entry is then kept as
        // a pending node. Skipped entries and ones with nothing to draw add neither.
        if (!renderer.FillPreparedNodeFor(context, entry, OnMainThread))
            context.AppendPendingNode();
    }
}
}

void MeshRenderer::PrepareRenderNodesOnMainThread(RenderNodePrepareContext& context)
{
    PrepareMeshRenderNodes<true>(context);
}

void MeshRenderer::PrepareRenderNodesInJob(RenderNodePrepareContext& context)
{
    PrepareMeshRenderNodes<false>(context);
}

// Works on the slot at context.nextNode. Each false return comes before a draw source is filled or
// the node is touched, so the main thread can start over with the same entry.
bool MeshRenderer::FillPreparedNodeFor(RenderNodePrepareContext& context, const RenderNodePrepareEntry& entry, bool onMainThread)
{
    const bool staticBatched = GetStaticBatchInfo().subMeshCount != 0;
    Mesh* additional = staticBatched ? nullptr : m_CachedAdditional;
    RenderNodeQueue& queue = *context.queue;
    if (onMainThread)
    {
        for (Mesh* mesh : {m_CachedMesh, additional})
            if (HasPendingData(mesh))
                mesh->UpdateGpuBuffers();
        // With nextNode 8 and 8 nodes the array grows to 9.
        if (context.nextNode >= queue.GetNodeCount())
            queue.ResizeNodes(context.nextNode + 1);
    }
    else
    {
        // Uploads, material building and growing the node array are main-thread work.
        if (HasPendingData(m_CachedMesh) || HasPendingData(additional) || context.nextNode >= queue.GetNodeCount())
            return false;
        for (int i = 0; i < GetMaterialCount(); ++i)
        {
            Material* material = dynamic_cast<Material*>(Object::IDToPointer(GetMaterialID(i)));
            // An empty slot does not defer the renderer; only a material whose shared data is not
            // ready does.
            if (material != nullptr && !material->IsSharedDataReadyForRender())
                return false;
        }
    }
    MeshDrawSource source;
    if (!source.Fill(*m_CachedMesh, additional))
        return true;  // nothing to draw: no node, nothing to defer

    // Taken after any resize, as growing the array can move the nodes.
    RenderNode& node = queue.GetNode(context.nextNode);
    const uint32_t fade = entry.lodMask != 0 ? ComputeLODFadePacked(entry.lodMask, entry.lodActiveMask, entry.lodFade) : 0u;
    FillRenderNodeTransform(fade, node);
    node.propertySheets = nullptr;
    node.propertySheetInfo = 0;
    node.propertySheetLayoutHash = 0;
    node.lodMask = entry.lodMask;
    node.rendererInstanceID = GetInstanceID();
    const int count = GetMaterialCount();
    node.materialCount = count;
    node.materials = nullptr;
    if (count > 0)
    {
        node.materials = static_cast<RenderNodeMaterial*>(context.AllocateNodeData(sizeof(RenderNodeMaterial) * size_t(count)));
        for (int i = 0; i < count; ++i)
        {
            // An empty slot draws with the empty-slot material.
            Material* material = dynamic_cast<Material*>(Object::IDToPointer(GetMaterialID(i)));
            // Remembered before the substitute is put in, so that an empty slot gets queue -1
            // either way and a job, which leaves the pointer null, never reads through it.
            const bool empty = material == nullptr;
            if (empty && onMainThread)
                material = Material::GetEmptySlotMaterial();
            // A job may not build shared data, so it just tries to take what the check above found
            // ready; the main thread does the same if there is no main device.
            node.materials[i].material = material == nullptr ? nullptr
                : onMainThread && HasMainGfxDevice() ? material->AcquireSharedDataForRender(MainGfxDevice())
                                                     : material->TryAcquireSharedDataForRender();
            node.materials[i].customRenderQueue = empty ? -1 : material->GetCustomRenderQueue();
        }
    }
    node.typeSortKey = m_CachedMesh->GetMeshID();
    node.customData = new (context.AllocateNodeData(sizeof(MeshDrawSource))) MeshDrawSource(source);
    node.batchFlag = staticBatched ? 1u : 3u;
    node.drawCallback = &MeshRenderNodeDraw;
    node.secondDrawCallback = nullptr;
    node.drawBatchCallback = &RenderMeshBatch;
    node.cleanupCallback = &MeshRenderNodeRelease;
    // The slot counts as used only from here; a return before this leaves it to the next entry.
    ++context.nextNode;
    return true;
}
