#pragma once
// Drawing of the GI texture view after a camera has rendered: one GI texture
// of a renderer framed in the corner of the screen (the renderer's lightmap
// UV layout over it) and wire boxes about bounds, through the device's
// immediate mode into the render target bound at the call. Main thread only.
#include <cstdint>

struct AABB;
class Object;
class Texture;

// The frame and the texture at viewport position (4, 4); scale > 0 fits the
// texture to that share of the screen (white frame, UV layout drawn), scale
// <= 0 shows it at its own size (orange frame). Nothing for a null texture.
void DrawGITextureView(Texture* texture, Object* renderer, int32_t kind, float scale);
// A wire box 1% larger than the bounds, in world space.
void DrawWireBounds(const AABB& bounds);
// Both built-in lightmap scale-offsets of the device.
void SetLightmapScaleOffsetBuiltins(float x, float y, float z, float w);

// The shown size of a w x h texture on a screen of the given size (scale > 0),
// or the texture's own size (scale <= 0).
void GITextureViewSize(int32_t width, int32_t height, int32_t screenWidth, int32_t screenHeight, float scale,
    int32_t& shownWidth, int32_t& shownHeight);
