#pragma once
// GUIText: the legacy screen-space text element. Its transform position is a
// viewport position; each draw takes the geometry from the cached text mesh
// generator, so the element itself keeps no mesh. Drawn by a camera's GUILayer.
#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/GUIElement.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

class Material;

namespace TextRendering
{
class Font;
struct TextMeshGenerator;
}

namespace TextRenderingPrivate
{
class GUIText : public GUIElement
{
    DECLARE_OBJECT_CLASS(GUIText, GUIElement)
public:
    GUIText(MemLabelId label, ObjectCreationMode mode);
    ~GUIText() override;

    void Reset() override;
    void RenderGUIElement(const Rectf& cameraRect, ShaderPassContext& context) override;
    Rectf GetScreenRect(const Rectf& cameraRect) override;

    // The font and material used for drawing: the element's own, the font's
    // material, else the default font's; both null when none can be had.
    void GetFontAndMaterial(TextRendering::Font*& font, Material*& material);

    const core::string& GetText() const { return m_Text; }
    void SetText(const core::string& text) { m_Text = text; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    core::string m_Text;
    int16_t m_Alignment = 0;
    int16_t m_Anchor = 0;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    bool m_PixelCorrect = true;
    bool m_RichText = true;
    Vector2f m_PixelOffset = Vector2f(0.0f, 0.0f);
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    ColorRGBA32 m_Color = ColorRGBA32(255, 255, 255, 255);
    PPtr<TextRendering::Font> m_Font;
    PPtr<Material> m_Material;

private:
    // The generator for the current settings, or null for an empty text or
    // without a font's glyph data.
    TextRendering::TextMeshGenerator* Generate(TextRendering::Font& font);
    // The anchor offset of the generated text, without the alignment shift.
    Vector2f AnchorOffset(const TextRendering::TextMeshGenerator& generator) const;
};
} // namespace TextRenderingPrivate
