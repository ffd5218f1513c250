#pragma once
// One batch of a camera or world canvas handed to one camera for one frame:
// it owns copies of the batch's draw ranges and sheets, becomes a render node
// when the camera collects its renderers, and draws the ranges from the
// canvas's shared buffers.
#include <cstdint>
#include <vector>

#include "Modules/UI/UIJobs.h"
#include "Runtime/Camera/IntermediateRenderer.h"

class Camera;
class Material;
class MemoryPool;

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

    // A pooled renderer for one batch and one frame, registered with the intermediate
    // renderer manager: in the camera's list, or without a camera in the general one,
    // under the scene culling mask of the canvas's game object. Takes one reference on
    // the buffers and links itself into the canvas's list when given. Null when the
    // list refused it (already culled this frame) or no block could be had.
    static CanvasBatchIntermediateRenderer* Create(Canvas* canvas, UIMeshBuffers* buffers, int32_t channelMask,
        const Matrix4x4f& matrix, uint16_t sequence, const AABB& bounds, int32_t material, int layer,
        uint32_t rendererFlags, Camera* camera, bool usesClipRect);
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
    // Destroys the renderer and gives its block back to the pool.
    void Release() override;
    static void operator delete(void* block);

    uint16_t GetSequence() const { return m_Sequence; }
    bool UsesClipRect() const { return m_UsesClipRect; }
    size_t GetEntryCount() const { return m_Entries.size(); }

    CanvasBatchIntermediateRenderer() = default;
    // The pool the renderers are taken from (null outside the runtime's lifetime).
    static MemoryPool* GetPool();

private:
    static void RenderSubBatches(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
    static void ReleaseNodeData(RenderNodeQueue& queue, uint32_t nodeIndex);

    Canvas* m_Canvas = nullptr;
    UIMeshBuffers* m_Buffers = nullptr;
    int32_t m_ChannelMask = 0;
    uint16_t m_Sequence = 0;
    bool m_UsesClipRect = false;
    std::vector<Entry> m_Entries;
};

// Gives a shared material the clip-rect keyword a batch needs for as long as the
// scope lives, then puts back the state it had.
class ScopedClipRectKeyword
{
public:
    ScopedClipRectKeyword(Material& material, bool clip);
    ~ScopedClipRectKeyword();
    ScopedClipRectKeyword(const ScopedClipRectKeyword&) = delete;
    ScopedClipRectKeyword& operator=(const ScopedClipRectKeyword&) = delete;

private:
    Material& m_Material;
    bool m_Had;
    bool m_Clip;
};
}  // namespace UI
