#pragma once
// Clearing the bound render targets: natively when the viewport covers the
// whole target, else by drawing the built-in clear shader's quad. Main thread.
#include <cstdint>

class GfxDevice;
struct ShaderPassContext;

namespace GraphicsHelper
{
// flags: bit 0 colour, bit 1 depth, bit 2 stencil.
void Clear(uint32_t flags, const float color[4], float depth, int32_t stencil, ShaderPassContext& context);
bool ViewportCoversRenderTarget(GfxDevice& device);
// Draws pass (flags & 7) of the built-in clear shader over the viewport; nothing
// when that shader is missing or does not have its eight passes.
void ClearWithQuad(uint32_t flags, const float color[4], ShaderPassContext& context);
}
