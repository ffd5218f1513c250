#pragma once
// Render surfaces that take part in dynamic resolution are drawn at a fraction of
// their nominal size. One registry holds the two factors and the surfaces.
#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class DynamicResolutionRegistry
{
public:
    DynamicResolutionRegistry();
    float GetWidthScaleFactor() const { return m_WidthFactor; }
    float GetHeightScaleFactor() const { return m_HeightFactor; }
    void RegisterSurface(RenderSurfaceBase* surface);
    void UnregisterSurface(RenderSurfaceBase* surface, bool resetScale);
    bool IsRegistered(const RenderSurfaceBase* surface) const;
    size_t GetSurfaceCount() const { return m_Surfaces.size(); }
    // ceil(factor x size).
    uint32_t EffectiveWidth(uint32_t width) const;
    uint32_t EffectiveHeight(uint32_t height) const;
    // Only for code that changes the factors (none in the engine yet) and tests.
    void SetScaleFactors(float width, float height) { m_WidthFactor = width; m_HeightFactor = height; }

private:
    void Publish();
    bool IsUnscaled() const { return m_WidthFactor == 1.0f && m_HeightFactor == 1.0f; }

    float m_WidthFactor = 1.0f;
    float m_HeightFactor = 1.0f;
    std::vector<RenderSurfaceBase*> m_Surfaces;
    DynamicResolutionScale m_Published[3];
    int32_t m_RingPosition = 0;
};

DynamicResolutionRegistry& GetDynamicResolutionRegistry();
void DestroyDynamicResolutionRegistry();
// The dynamic-resolution rule of render-surface creation: flag 0x100 without
// 0x40 (and, for depth, without 0x1000).
bool SurfaceTakesPartInDynamicResolution(uint32_t flags, bool color);
