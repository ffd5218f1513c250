#include "Modules/UI/CanvasBatchIntermediateRenderer.h"

#include "Modules/UI/Canvas.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace UI
{
namespace
{
struct NodeData
{
    GfxBuffer* vertexBuffer;
    GfxBuffer* indexBuffer;
    uint32_t stride;
    int32_t channelMask;
    int32_t count;
    CanvasBatchIntermediateRenderer::Entry* entries;
};
}  // namespace

VertexChannelsInfo CanvasVertexChannels(uint8_t mask)
{
    VertexChannelsInfo info {};
    uint8_t offset = 0;
    auto place = [&](int channel, uint8_t format, uint8_t dimension, uint8_t bytes) {
        info.channels[channel] = ChannelInfo {0, offset, format, dimension};
        offset = uint8_t(offset + bytes);
    };
    place(kShaderChannelVertex, kVertexFormatFloat32, 3, 12);
    if (mask & (1u << kShaderChannelNormal))
        place(kShaderChannelNormal, kVertexFormatFloat32, 3, 12);
    if (mask & (1u << kShaderChannelTangent))
        place(kShaderChannelTangent, kVertexFormatFloat32, 4, 16);
    place(kShaderChannelColor, kVertexFormatUNorm8, 4, 4);
    place(kShaderChannelTexCoord0, kVertexFormatFloat32, 2, 8);
    for (int t = 1; t < 4; ++t)
        if (mask & (1u << (kShaderChannelTexCoord0 + t)))
            place(kShaderChannelTexCoord0 + t, kVertexFormatFloat32, 2, 8);
    return info;
}

CanvasBatchIntermediateRenderer* CanvasBatchIntermediateRenderer::Create(Canvas* canvas, UIMeshBuffers* buffers,
    uint8_t channelMask, uint32_t stride, const Matrix4x4f& matrix, uint16_t sequence, const AABB& bounds, int32_t material,
    int layer, bool usesClipRect)
{
    // Freed by the intermediate renderer lists under the renderer label.
    CanvasBatchIntermediateRenderer* r = SEDGE_NEW(CanvasBatchIntermediateRenderer, kMemRenderer)();
    r->m_Canvas = canvas;
    if (canvas)
        canvas->LinkBatchRenderer(r);
    r->m_Sequence = sequence;
    r->m_UsesClipRect = usesClipRect;
    r->m_Buffers = buffers;
    RetainMeshBuffers(buffers);
    r->m_ChannelMask = channelMask;
    r->m_Stride = stride;
    r->Initialize(matrix, bounds, material, layer, 0, false);
    return r;
}

CanvasBatchIntermediateRenderer::~CanvasBatchIntermediateRenderer()
{
    ReleaseEntries();
    if (m_Canvas)
        m_Canvas->UnlinkBatchRenderer(this);
}

void CanvasBatchIntermediateRenderer::AddSubBatch(const DrawBuffersRange& range, ShaderPropertySheet* sheet)
{
    if (sheet)
        sheet->Retain();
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
    m_Entries.clear();
    if (m_Buffers)
    {
        ReleaseMeshBuffers(m_Buffers);
        m_Buffers = nullptr;
    }
}

int32_t CanvasBatchIntermediateRenderer::AddAsRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& context)
{
    Object* o = Object::IDToPointer(GetMaterialInstanceID(0));
    if (m_Entries.empty() || m_Buffers == nullptr || o == nullptr || !o->Is<Material>())
        return -1;
    Material& material = *static_cast<Material*>(o);
    // The node captures the material with the clip keyword this batch needs; the
    // shared material keeps its own state.
    const bool had = material.IsKeywordEnabled("SEDGE_UI_CLIP_RECT");
    if (had != m_UsesClipRect)
        m_UsesClipRect ? material.EnableKeyword("SEDGE_UI_CLIP_RECT") : material.DisableKeyword("SEDGE_UI_CLIP_RECT");
    const int32_t index = IntermediateRenderer::FillRenderNode(queue, context);
    if (had != m_UsesClipRect)
        had ? material.EnableKeyword("SEDGE_UI_CLIP_RECT") : material.DisableKeyword("SEDGE_UI_CLIP_RECT");
    if (index < 0)
        return index;
    RenderNode& node = queue.GetNode(uint32_t(index));
    NodeData* data = static_cast<NodeData*>(queue.AllocateNodeData(sizeof(NodeData)));
    Entry* entries = static_cast<Entry*>(queue.AllocateNodeData(sizeof(Entry) * m_Entries.size()));
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        entries[i] = m_Entries[i];
        if (entries[i].sheet)
            entries[i].sheet->Retain();
    }
    *data = NodeData {m_Buffers->vertexBuffer, m_Buffers->indexBuffer, m_Stride, m_ChannelMask, int32_t(m_Entries.size()), entries};
    node.batchOrder = m_Sequence;
    node.customData = data;
    node.drawCallback = &RenderSubBatches;
    node.cleanupCallback = &ReleaseNodeData;
    return index;
}

void CanvasBatchIntermediateRenderer::RenderSubBatches(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t, int32_t)
{
    const NodeData* data = static_cast<const NodeData*>(queue.GetNode(nodeIndex).customData);
    if (data == nullptr || !HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    VertexDeclaration* declaration = device.GetVertexDeclaration(CanvasVertexChannels(uint8_t(data->channelMask)));
    GfxBuffer* vb = data->vertexBuffer;
    for (int32_t i = 0; i < data->count; ++i)
    {
        const Entry& e = data->entries[i];
        device.BeginDebugGroup("Canvas.RenderSubBatch");
        if (e.sheet)
            device.ApplyPropertySheetShared(*e.sheet);
        device.DrawBuffers(data->indexBuffer, &vb, &data->stride, 1, &e.range, 1, declaration);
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
    node.customData = nullptr;
}
}  // namespace UI
