#pragma once
// Intermediate renderers: short-lived draw requests made by code for one frame
// (a mesh drawn for one camera, a canvas batch). They are not scene objects; a
// list holds them as scene nodes with their world bounds until they are culled
// and drawn, and destroys them when it is cleared at the start of the next frame.
#include <cstddef>
#include <cstdint>

#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/BaseRenderer.h"

class IntermediateRenderer : public BaseRenderer
{
public:
    explicit IntermediateRenderer(uint32_t type = kRendererIntermediate, int layer = 0) : BaseRenderer(type), m_Layer(layer) {}
    // Releases the property sheet.
    ~IntermediateRenderer() override;

    // Layer above 31 becomes 0; bounds with a non-finite value become the zero box.
    void Initialize(const Matrix4x4f& matrix, const AABB& localBounds, int32_t materialInstanceID, int layer,
        int shadowCastingMode, bool receiveShadows);

    int32_t FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args) override;
    int GetLayer() const override { return m_Layer; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterialInstanceID(int) const override { return m_Material; }
    // The sheet drawn with the node; the renderer keeps one reference.
    void SetPropertySheet(ShaderPropertySheet* sheet);
    // Tells the visibility listeners of this renderer's type that the camera
    // rendering now sees it (nothing when no camera is rendering).
    void NotifyVisibleForCurrentCamera();

    // Called when the list drops the entry; the default frees the renderer
    // (made with SEDGE_NEW under the renderer label).
    virtual void Release();

private:
    int32_t m_Material = 0;
    int m_Layer;
    ShaderPropertySheet* m_PropertySheet = nullptr;
};

// The node of a renderer drawn from code: its transform, one property sheet and
// its materials, no type-specific data or callbacks. -1 for an index outside the queue.
int32_t FillCodeRendererNode(BaseRenderer& renderer, ShaderPropertySheet* sheet, RenderNodeQueue& queue,
    const RenderNodeFillArgs& args);

// The intermediate renderers of a frame (the scene's, or one camera's), culled
// like scene renderers: scene nodes and their bounds in parallel arrays.
class IntermediateRenderers
{
public:
    // The mask of the default scene, which entries added without a mask belong to.
    static constexpr uint64_t kDefaultSceneCullingMask = uint64_t(1) << 63;

    explicit IntermediateRenderers(MemLabelId label = kMemDynamicArray)
        : m_Nodes(label), m_Bounds(label), m_SceneMasks(label) {}
    ~IntermediateRenderers() { Clear(0); }
    IntermediateRenderers(const IntermediateRenderers&) = delete;
    IntermediateRenderers& operator=(const IntermediateRenderers&) = delete;

    // Takes ownership, with the renderer's world bounds and the culling mask of the
    // scene it is drawn for. After the list was culled this frame the renderer is
    // refused with an error (the caller keeps it); returns the entry's index, or -1.
    int32_t Add(IntermediateRenderer* renderer, uint64_t sceneCullingMask = kDefaultSceneCullingMask);
    int32_t Add(IntermediateRenderer* renderer, const AABB& worldBounds, uint64_t sceneCullingMask = kDefaultSceneCullingMask);
    // Releases the entries from `first` on and shrinks the list to `first`; from 0
    // the list may take renderers again.
    void Clear(size_t first);
    size_t size() const { return m_Nodes.size(); }
    bool empty() const { return m_Nodes.empty(); }
    IntermediateRenderer* GetRenderer(size_t i) const { return static_cast<IntermediateRenderer*>(m_Nodes[i].renderer); }
    const AABB& GetBounds(size_t i) const { return m_Bounds[i]; }
    uint64_t GetSceneCullingMask(size_t i) const { return m_SceneMasks[i]; }
    const AABB* GetBoundsArray() const { return m_Bounds.data(); }
    const SceneNode* GetNodes() const { return m_Nodes.data(); }
    const AABB* GetBounds() const { return m_Bounds.data(); }
    // Set by the cull step once the list has been culled for the frame.
    void SetCulled(bool culled) { m_Culled = culled ? 1u : 0u; }
    bool IsCulled() const { return m_Culled != 0; }

private:
    dynamic_array<SceneNode> m_Nodes;
    dynamic_array<AABB> m_Bounds;
    dynamic_array<uint64_t> m_SceneMasks;
    uint32_t m_Culled = 0;
};
