#pragma once
// Clearing the bound render targets: natively when the viewport covers the
// whole target, else by drawing the built-in clear shader's quad. Main thread.
#include <cstdint>

#include "Runtime/Math/Rect.h"

class GfxDevice;
struct RenderSurfaceBase;
struct RenderTargetSetup;
struct ShaderPassContext;

namespace GraphicsHelper
{
// flags: bit 0 colour, bit 1 depth, bit 2 stencil.
void Clear(uint32_t flags, const float color[4], float depth, int32_t stencil, ShaderPassContext& context);
bool ViewportCoversRenderTarget(GfxDevice& device);
// Draws pass (flags & 7) of the built-in clear shader over the viewport; nothing
// when that shader is missing or does not have its eight passes.
void ClearWithQuad(uint32_t flags, const float color[4], ShaderPassContext& context);

// The blit quad: four 20-byte vertices (position, first texture coordinate) over
// the unit square at depth 0.1 in the device's dynamic vertex buffer. False
// when the buffer has no room (the caller skips the draw).
bool FillBlitQuad(GfxDevice& device, bool flipVertically, const Rectf& uv);
// Draws the quad just filled with the declaration of the blit vertex format.
void DrawBlitQuad(GfxDevice& device, uint32_t channelMask);

// The size of the active colour surface; 0 without one.
int32_t GetRenderTargetWidth(GfxDevice& device);
int32_t GetRenderTargetHeight(GfxDevice& device);

// Binds the surfaces with their requested load and store actions. The request
// of a surface that is not memoryless is used once (reset after the copy).
void SetRenderTargets(GfxDevice& device, int32_t colorCount, RenderSurfaceBase* const* colorSurfaces,
    RenderSurfaceBase* depthSurface, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice, uint32_t flags);
// Memoryless surfaces can neither load nor store: such actions become
// "don't care" (2) and "don't store" (3), each reported once as a warning.
void ValidateMemorylessActions(RenderTargetSetup& setup);
bool IsMemorylessSurface(const RenderSurfaceBase* surface);
}
