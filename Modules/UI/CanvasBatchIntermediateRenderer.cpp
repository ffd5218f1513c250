/*
 * Turns UI batches into pooled intermediate renderers and then into render nodes that draw them.
 * Create takes a block from the pool, retains the mesh buffers and registers the renderer with a
 * camera's list or the scene's. Sub-batches are then added with their property sheets, and
 * AddAsRenderNode copies them into queue memory, so that the draw callback works from the node's
 * data alone. Sheets are reference counted separately for renderer and node, and the two give up
 * their references independently. The pool must exist before the first Create and until the last
 * renderer is deleted.
 */
#include "Modules/UI/CanvasBatchIntermediateRenderer.h"

#include "Modules/UI/Canvas.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"
#include "Runtime/Graphics/Mesh/VertexChannelLayout.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace UI
{
namespace
{
// What a node needs at draw time, kept in memory allocated from the queue. The sheets in the
// entries carry references of the node's own; the two buffer pointers are plain copies, and the
// counted reference on the buffers stays with the renderer.
struct NodeData
{
    GfxBuffer* vertexBuffer;
    GfxBuffer* indexBuffer;
    int32_t channelMask;
    int32_t count;
    CanvasBatchIntermediateRenderer::Entry* entries;
};

MemoryPool* s_RendererPool = nullptr;

void CreateRendererPool(void*)
{
    if (s_RendererPool == nullptr)
        s_RendererPool = SEDGE_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, false, "CanvasBatchIntermediateRenderer",
            int(sizeof(CanvasBatchIntermediateRenderer)), int(64 * sizeof(CanvasBatchIntermediateRenderer)), 16);
}

void DestroyRendererPool(void*)
{
    if (s_RendererPool != nullptr)
        SEDGE_DELETE(s_RendererPool, kMemPoolAlloc);
    // Create and operator delete both test this pointer, so it must not keep the old address.
    s_RendererPool = nullptr;
}
// Before the intermediate renderer lists, so that it outlives the renderers they still hold at shutdown.
RegisterRuntimeInitializeAndCleanup s_RendererPoolInitializer(&CreateRendererPool, &DestroyRendererPool, -1);
NativeProfilerMarker s_RenderSubBatchMarker(0, "Canvas.RenderSubBatch", 0);
}  // namespace

static_assert(alignof(CanvasBatchIntermediateRenderer) <= 16, "pool blocks are 16-byte aligned");

ScopedClipRectKeyword::ScopedClipRectKeyword(Material& material, bool clip)
    : m_Material(material), m_Had(material.IsKeywordEnabled("SEDGE_UI_CLIP_RECT")), m_Clip(clip)
{
    // The material is touched only when its state differs from the wanted one. With the keyword on
    // and clip true, neither constructor nor destructor changes anything; with it on and clip
    // false, it goes off here and back on at scope end.
    if (m_Had != m_Clip)
        m_Clip ? m_Material.EnableKeyword("SEDGE_UI_CLIP_RECT") : m_Material.DisableKeyword("SEDGE_UI_CLIP_RECT");
}

ScopedClipRectKeyword::~ScopedClipRectKeyword()
{
    if (m_Had != m_Clip)
        m_Had ? m_Material.EnableKeyword("SEDGE_UI_CLIP_RECT") : m_Material.DisableKeyword("SEDGE_UI_CLIP_RECT");
}

MemoryPool* CanvasBatchIntermediateRenderer::GetPool() { return s_RendererPool; }

CanvasBatchIntermediateRenderer* CanvasBatchIntermediateRenderer::Create(Canvas* canvas, UIMeshBuffers* buffers,
    int32_t channelMask, const Matrix4x4f& matrix, uint16_t sequence, const AABB& bounds, int32_t material, int layer,
    uint32_t rendererFlags, Camera* camera, bool usesClipRect)
{
    IntermediateRenderers* list = nullptr;
    // A camera without a manager leaves the list null and Create fails; it does not fall back to
    // the scene's list.
    if (camera != nullptr)
    {
        if (IntermediateRendererManager* manager = GetIntermediateRendererManagerPtr())
            list = &manager->GetIntermediateRenderers(camera->GetInstanceID());
    }
    else if (RendererScene* scene = GetRendererScenePtr())
        list = &scene->GetIntermediateRenderers();
    if (list == nullptr || s_RendererPool == nullptr)
        return nullptr;
    void* block = s_RendererPool->Allocate(sizeof(CanvasBatchIntermediateRenderer));
    if (block == nullptr)
        return nullptr;
    CanvasBatchIntermediateRenderer* r = new (block) CanvasBatchIntermediateRenderer();
    if (canvas != nullptr)
    {
        // Linking comes before registration, so the destructor can undo it on the failure path
        // through the same m_Canvas pointer.
        r->m_Canvas = canvas;
        canvas->LinkBatchRenderer(r);
    }
    r->m_Sequence = sequence;
    r->m_UsesClipRect = usesClipRect;
    r->m_Buffers = buffers;
    // Balanced by ReleaseEntries, which the destructor also runs.
    RetainMeshBuffers(buffers);
    r->m_ChannelMask = channelMask;
    r->Initialize(matrix, bounds, material, layer, 0, false);
    // The renderer's type stays its own; every other bit may be asked for.
    r->SetRendererFlags(r->GetRendererFlags() | (rendererFlags & ~uint32_t(kRendererTypeMask)));
    const GameObject* owner = canvas != nullptr ? canvas->GetGameObjectPtr() : nullptr;
    const uint64_t sceneMask =
        owner != nullptr ? owner->GetSceneCullingMask() : IntermediateRenderers::kDefaultSceneCullingMask;
    // A negative result means the list did not take the renderer, so it is still ours to destroy.
    // Release drops the buffer reference, unlinks it from the canvas and returns the block.
    if (list->Add(r, sceneMask) < 0)
    {
        r->Release();
        return nullptr;
    }
    return r;
}

CanvasBatchIntermediateRenderer::~CanvasBatchIntermediateRenderer()
{
    ReleaseEntries();
    // Null when no canvas was given or after ForgetCanvas; then there is no list to leave.
    if (m_Canvas)
        m_Canvas->UnlinkBatchRenderer(this);
}

// Reached from "delete this" in Release once the destructor has run. It is the counterpart of the
// placement new in Create, which took the block from the pool and not from the heap.
void CanvasBatchIntermediateRenderer::operator delete(void* block)
{
    if (s_RendererPool != nullptr)
        s_RendererPool->Deallocate(block);
}

void CanvasBatchIntermediateRenderer::Release()
{
    delete this;
}

void CanvasBatchIntermediateRenderer::AddSubBatch(const DrawBuffersRange& range, ShaderPropertySheet* sheet)
{
    if (sheet)
        sheet->Retain();
    // The entry keeps the reference just taken until ReleaseEntries; a null sheet is allowed and
    // means the range has none.
    m_Entries.push_back(Entry {range, sheet});
}

void CanvasBatchIntermediateRenderer::ReleaseEntries()
{
    for (Entry& e : m_Entries)
        if (e.sheet)
        {
            e.sheet->Release();
            e.sheet = nullptr;
        }
    // Swapping with an empty vector also frees the capacity, which clear() would keep. With the
    // list empty and m_Buffers null, a second call does nothing, so the destructor may follow an
    // explicit call.
    std::vector<Entry>().swap(m_Entries);
    if (m_Buffers)
    {
        ReleaseMeshBuffers(m_Buffers);
        m_Buffers = nullptr;
    }
}

int32_t CanvasBatchIntermediateRenderer::AddAsRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& context)
{
    Object* o = Object::IDToPointer(GetMaterialInstanceID(0));
    // The type test must pass before the static_cast to Material below.
    if (m_Entries.empty() || m_Buffers == nullptr || o == nullptr || !o->Is<Material>())
        return -1;
    int32_t index;
    {
        // The node captures the material with the clip keyword this batch needs.
        ScopedClipRectKeyword keyword(*static_cast<Material*>(o), m_UsesClipRect);
        // The base class is named explicitly because FillRenderNode is overridden to call this
        // method; a plain virtual call would recurse without end.
        index = IntermediateRenderer::FillRenderNode(queue, context);
    }
    if (index < 0)
        return index;
    RenderNode& node = queue.GetNode(uint32_t(index));
    NodeData* data = static_cast<NodeData*>(queue.AllocateNodeData(sizeof(NodeData)));
    Entry* entries = static_cast<Entry*>(queue.AllocateNodeData(sizeof(Entry) * m_Entries.size()));
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        entries[i] = m_Entries[i];
        // One more reference per node: a sheet used by one entry of a renderer that became two
        // nodes is held three times, once by the renderer and twice by the nodes. The renderer can
        // therefore drop its entries before the nodes are drawn.
        if (entries[i].sheet)
            entries[i].sheet->Retain();
    }
    *data = NodeData {m_Buffers->vertexBuffer, m_Buffers->indexBuffer, m_ChannelMask, int32_t(m_Entries.size()), entries};
    node.batchOrder = m_Sequence;
    node.customData = data;
    node.drawCallback = &RenderSubBatches;
    // Gives back the sheet references taken above; without it they would leak.
    node.cleanupCallback = &ReleaseNodeData;
    return index;
}

void CanvasBatchIntermediateRenderer::RenderSubBatches(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t passChannels,
    int32_t)
{
    // Null once ReleaseNodeData has run for this node.
    const NodeData* data = static_cast<const NodeData*>(queue.GetNode(nodeIndex).customData);
    if (data == nullptr || !HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    // Channels the pass reads beyond the canvas's read the one before them.
    VertexChannelLayout layout;
    // The layout depends on both the canvas's channels and the pass's, so declaration and stride
    // are worked out per call and then shared by the whole loop.
    VertexChannelLayout::FromChannelMask(layout, uint32_t(data->channelMask), passChannels);
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout.channels);
    const uint32_t stride = layout.stride;
    GfxBuffer* vb = data->vertexBuffer;
    for (int32_t i = 0; i < data->count; ++i)
    {
        const Entry& e = data->entries[i];
        ProfilerMarkerScope profile(s_RenderSubBatchMarker);
        device.BeginDebugGroup("Canvas.RenderSubBatch");
        if (e.sheet)
            device.ApplyPropertySheetShared(*e.sheet);
        // One range per call, since the sheet applied just before may differ from entry to entry.
        device.DrawBuffers(data->indexBuffer, &vb, &stride, 1, &e.range, 1, declaration);
        device.EndDebugGroup("Canvas.RenderSubBatch");
    }
}

void CanvasBatchIntermediateRenderer::ReleaseNodeData(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    NodeData* data = static_cast<NodeData*>(node.customData);
    if (data == nullptr)
        return;
    for (int32_t i = 0; i < data->count; ++i)
        if (data->entries[i].sheet)
        {
            data->entries[i].sheet->Release();
            data->entries[i].sheet = nullptr;
        }
    // Makes a repeated cleanup return early and a later draw of this node do nothing. The data and
    // entry array are not freed here, as they came from the queue's allocator.
    node.customData = nullptr;
}
}  // namespace UI
