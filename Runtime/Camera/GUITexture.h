#pragma once
// GUITexture: the legacy GUI element that draws a texture in a rectangle placed
// by its transform (position in viewport units, scale as a fraction of the
// camera, inset in pixels), as a nine-slice mesh with pixel borders.
//
// Drawing a texture into a rectangle of the immediate-mode GUI: a plain quad, or
// a nine-slice mesh whose borders keep their texel size, with rounded corners
// and border widths handed to the material's shader. The caller has set the GUI
// projection (y grows downwards: a rectangle's y is its top edge). Also the
// pixel snapping the GUI aligns rectangles with. Main thread.
#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/GUIElement.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"

class Material;
class ShaderPropertySheet;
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

class GUITexture : public GUIElement
{
    DECLARE_OBJECT_CLASS(GUITexture, GUIElement)
public:
    GUITexture(MemLabelId label, ObjectCreationMode mode);
    ~GUITexture() override;

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void RenderGUIElement(const Rectf& cameraRect, ShaderPassContext& context) override;
    Rectf GetScreenRect(const Rectf& cameraRect) override;

    // Makes the element's own property sheet from the GUI texture shader's
    // defaults and the texture; without a texture the previous sheet stays.
    void BuildSheet();
    // Draws the 16-vertex nine-slice mesh over the rectangle (pixels, y upwards).
    void DrawElement(const Rectf& rect, ShaderPassContext& context);

    Texture* GetTexture() const;
    void SetTexture(Texture* texture);
    const ShaderPropertySheet* GetSheet() const { return m_Sheet; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

    PPtr<Texture> m_Texture;
    ColorRGBAf m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
    Rectf m_PixelInset;
    int32_t m_LeftBorder = 0;
    int32_t m_RightBorder = 0;
    int32_t m_TopBorder = 0;
    int32_t m_BottomBorder = 0;

private:
    ShaderPropertySheet* m_Sheet = nullptr;
    // The texture's size and mip limit the sheet was built for.
    int32_t m_LastDataWidth = 0;
    int32_t m_LastDataHeight = 0;
    int32_t m_LastMipLimit = 0;
};
