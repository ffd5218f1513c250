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
    int32_t FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args) override;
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
