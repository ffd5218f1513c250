#include "Runtime/Camera/IntermediateRenderer.h"

#include "Runtime/Allocator/MemoryMacros.h"

void IntermediateRenderer::Release()
{
    IntermediateRenderer* self = this;
    SEDGE_DELETE(self, kMemRenderer);
}

size_t IntermediateRenderers::Add(IntermediateRenderer* renderer, const AABB& worldBounds)
{
    m_Renderers.push_back(renderer);
    m_Bounds.push_back(worldBounds);
    return m_Renderers.size() - 1;
}

void IntermediateRenderers::Clear(size_t first)
{
    const size_t count = m_Renderers.size();
    if (first >= count)
        return;
    for (size_t i = first; i < count; ++i)
        if (m_Renderers[i] != nullptr)
            m_Renderers[i]->Release();
    m_Renderers.resize_uninitialized(first);
    m_Bounds.resize_uninitialized(first);
}
