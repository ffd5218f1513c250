#pragma once
// Drawing a texture into a rectangle of the immediate-mode GUI: a plain quad, or
// a nine-slice mesh whose borders keep their texel size, with rounded corners
// and border widths handed to the material's shader. The caller has set the GUI
// projection (y grows downwards: a rectangle's y is its top edge). Also the
// pixel snapping the GUI aligns rectangles with. Main thread.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"

class Material;
class Texture;

namespace GUIPixelSnap
{
// The GUI-to-clip matrix and its inverse, and the target's size in pixels.
void SetMatrices(const Matrix4x4f& guiToClip, const Matrix4x4f& clipToGUI);
void SetTargetSize(float width, float height);
// The point moved onto the pixel grid (unchanged while the target size is not
// above 0); `pixel` receives its pixel coordinates when given.
Vector2f SnapPoint(const Vector2f& point, Vector2f* pixel = nullptr);
Rectf SnapRect(const Rectf& rect);
}

// The built-in "Hidden/Internal-GUITexture" material, made on first use (null,
// silently, while its shader is missing), and forgetting it (not destroyed).
Material* EnsureGUITextureMaterials();
void ForgetGUITextureMaterials();

// sourceRect in texture UV units; borders in texels (and pixels); material null
// for the built-in one; pass -1 draws every pass.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder,
    int32_t rightBorder, int32_t topBorder, int32_t bottomBorder, ColorRGBA32 color, const Vector4f& borderWidths,
    const Vector4f& cornerRadiuses, Material* material, int32_t pass);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32 color, Material* material, int32_t pass);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder, int32_t topBorder,
    int32_t bottomBorder, ColorRGBA32 color, Material* material, int32_t pass);

// What the drawer writes into the material's sheet (exposed for the GUI's own styles).
void SetupGUITextureProperties(Material& material, Texture& texture);
void SetupGUIRectProperties(Material& material, const Rectf& screenRect, const Vector4f& borderWidths,
    const Vector4f& cornerRadiuses);
