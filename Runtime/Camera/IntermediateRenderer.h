#pragma once
// Intermediate renderers: short-lived draw requests made by script draw calls
// (a mesh drawn for one camera, say). They are not scene objects; a list holds
// them with their world bounds until the camera they were made for rendered.
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/BaseRenderer.h"

class IntermediateRenderer : public BaseRenderer
{
public:
    explicit IntermediateRenderer(uint32_t type = kRendererIntermediate, int layer = 0) : BaseRenderer(type), m_Layer(layer) {}
    ~IntermediateRenderer() override = default;

    int GetLayer() const override { return m_Layer; }
    // Called when the list drops the entry; the default frees the renderer
    // (made with SEDGE_NEW under the renderer label).
    virtual void Release();

private:
    int m_Layer;
};

// Renderer pointers and their bounds, culled like scene renderers.
class IntermediateRenderers
{
public:
    explicit IntermediateRenderers(MemLabelId label = kMemDynamicArray) : m_Renderers(label), m_Bounds(label) {}
    ~IntermediateRenderers() { Clear(0); }
    IntermediateRenderers(const IntermediateRenderers&) = delete;
    IntermediateRenderers& operator=(const IntermediateRenderers&) = delete;

    // Takes ownership; returns the entry's index.
    size_t Add(IntermediateRenderer* renderer, const AABB& worldBounds);
    // Releases the entries from `first` on and shrinks the list to `first`.
    void Clear(size_t first);
    size_t size() const { return m_Renderers.size(); }
    bool empty() const { return m_Renderers.empty(); }
    IntermediateRenderer* GetRenderer(size_t i) const { return m_Renderers[i]; }
    const AABB& GetBounds(size_t i) const { return m_Bounds[i]; }
    const AABB* GetBoundsArray() const { return m_Bounds.data(); }

private:
    dynamic_array<IntermediateRenderer*> m_Renderers;
    dynamic_array<AABB> m_Bounds;
};
