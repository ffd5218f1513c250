#pragma once
// One batch of a camera or world canvas handed to one camera for one frame:
// it owns copies of the batch's draw ranges and sheets, becomes a render node
// when the camera collects its renderers, and draws the ranges from the
// canvas's shared buffers.
#include <cstdint>
#include <vector>

#include "Modules/UI/UIJobs.h"
#include "Runtime/Camera/IntermediateRenderer.h"

namespace UI
{
class Canvas;

class CanvasBatchIntermediateRenderer : public IntermediateRenderer
{
public:
    struct Entry
    {
        DrawBuffersRange range;
        ShaderPropertySheet* sheet = nullptr;
    };

    // Takes one reference on the buffers; links itself into the canvas's list when given.
    static CanvasBatchIntermediateRenderer* Create(Canvas* canvas, UIMeshBuffers* buffers, uint8_t channelMask, uint32_t stride,
        const Matrix4x4f& matrix, uint16_t sequence, const AABB& bounds, int32_t material, int layer, bool usesClipRect);
    ~CanvasBatchIntermediateRenderer() override;

    void AddSubBatch(const DrawBuffersRange& range, ShaderPropertySheet* sheet);
    // Turns the renderer into a node of the camera's queue that draws its sub-batches;
    // the node index, or -1 when there is nothing to draw.
    int32_t AddAsRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& context);
    // The render loops collect renderers through this; it adds the node.
    int32_t FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args) override { return AddAsRenderNode(queue, args); }
    // Drops every sheet and the buffers; the renderer draws nothing afterwards.
    void ReleaseEntries();
    void ForgetCanvas() { m_Canvas = nullptr; }

    uint16_t GetSequence() const { return m_Sequence; }
    bool UsesClipRect() const { return m_UsesClipRect; }
    size_t GetEntryCount() const { return m_Entries.size(); }

    CanvasBatchIntermediateRenderer() = default;

private:
    static void RenderSubBatches(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
    static void ReleaseNodeData(RenderNodeQueue& queue, uint32_t nodeIndex);

    Canvas* m_Canvas = nullptr;
    UIMeshBuffers* m_Buffers = nullptr;
    uint8_t m_ChannelMask = 0;
    uint32_t m_Stride = 0;
    uint16_t m_Sequence = 0;
    bool m_UsesClipRect = false;
    std::vector<Entry> m_Entries;
};

// The vertex channels of the canvas vertex format for a channel mask.
VertexChannelsInfo CanvasVertexChannels(uint8_t mask);
}  // namespace UI
