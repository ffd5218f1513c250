/*
 * Keeps the width and height factors and a list of surfaces sorted by pointer, which lets lookups
 * use binary search. Registering or unregistering a surface also updates its scale on the main
 * device when a factor differs from 1. The single registry is created on first use.
 */
#include "Runtime/GfxDevice/DynamicResolution.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
DynamicResolutionRegistry* s_Registry = nullptr;
}

DynamicResolutionRegistry::DynamicResolutionRegistry()
{
    Publish();
}

void DynamicResolutionRegistry::Publish()
{
    // Records are written in rotation through slots 0, 1, 2 and back to 0, so the two before the
    // newest stay intact.
    DynamicResolutionScale& record = m_Published[m_RingPosition];
    record.widthFactor = m_WidthFactor;
    record.heightFactor = m_HeightFactor;
    record.syncInterval = 0;
    m_RingPosition = (m_RingPosition + 1) % 3;
    if (HasMainGfxDevice())
        MainGfxDevice().SetDynamicResolutionScale(record);
}

void DynamicResolutionRegistry::RegisterSurface(RenderSurfaceBase* surface)
{
    auto it = std::lower_bound(m_Surfaces.begin(), m_Surfaces.end(), surface);
    // A surface already listed is not inserted twice, though its scale is still sent again below.
    if (it == m_Surfaces.end() || *it != surface)
        m_Surfaces.insert(it, surface);
    if (!IsUnscaled() && HasMainGfxDevice())
        MainGfxDevice().SetRenderSurfaceScale(surface, m_WidthFactor, m_HeightFactor);
}

void DynamicResolutionRegistry::UnregisterSurface(RenderSurfaceBase* surface, bool resetScale)
{
    if (resetScale && !IsUnscaled() && HasMainGfxDevice())
        MainGfxDevice().SetRenderSurfaceScale(surface, 1.0f, 1.0f);
    auto it = std::lower_bound(m_Surfaces.begin(), m_Surfaces.end(), surface);
    if (it != m_Surfaces.end() && *it == surface)
        m_Surfaces.erase(it);
}

bool DynamicResolutionRegistry::IsRegistered(const RenderSurfaceBase* surface) const
{
    return std::binary_search(m_Surfaces.begin(), m_Surfaces.end(), const_cast<RenderSurfaceBase*>(surface));
}

uint32_t DynamicResolutionRegistry::EffectiveWidth(uint32_t width) const
{
    // Rounding up means 0.75 x 101 = 75.75 gives 76, and a positive factor never shrinks a
    // non-zero size to 0.
    return uint32_t(std::ceil(m_WidthFactor * float(width)));
}

uint32_t DynamicResolutionRegistry::EffectiveHeight(uint32_t height) const
{
    return uint32_t(std::ceil(m_HeightFactor * float(height)));
}

DynamicResolutionRegistry& GetDynamicResolutionRegistry()
{
    if (s_Registry == nullptr)
        s_Registry = SEDGE_NEW(DynamicResolutionRegistry, kMemManager)();
    return *s_Registry;
}

void DestroyDynamicResolutionRegistry()
{
    SEDGE_DELETE(s_Registry, kMemManager);
    // Clearing the pointer lets a later get build a fresh registry, with factors of 1 and no
    // surfaces.
    s_Registry = nullptr;
}

bool SurfaceTakesPartInDynamicResolution(uint32_t flags, bool color)
{
    // Flags 0x1100 pass for colour, where the mask leaves 0x100, but fail for depth, where 0x1000
    // survives.
    const uint32_t mask = color ? 0x140u : 0x1140u;
    return (flags & mask) == 0x100u;
}
