// The text side of a GUI style: its font, text mesh generators, measuring for
// the layout, text drawing and the text-field cursor, selection and underline.
#include <algorithm>
#include <cmath>

#include "Modules/IMGUI/GUIState.h"
#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/IMGUIResources.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/TextRenderingModule.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"

using TextRendering::Font;
using TextRendering::TextMeshGenerator;

namespace
{
// Both defaults are kept as instance IDs and not as pointers, so GetFont looks the object up each
// time and can move on when it is gone.
int32_t s_DefaultFont = 0;
// Filled by GetFont once the built-in font has been obtained; zero until then.
int32_t s_BuiltinFont = 0;

Rectf ApplyFixedSize(const GUIStyle& style, const Rectf& position)
{
    Rectf r = position;
    if (style.m_FixedWidth != 0.0f)
        r.width = style.m_FixedWidth;
    if (style.m_FixedHeight != 0.0f)
        r.height = style.m_FixedHeight;
    return r;
}

// No generator measures as 0x0, so the size calculations go on without text.
Vector2f GeneratorSize(const TextMeshGenerator* g)
{
    return g != nullptr ? Vector2f(g->bounds.width, g->bounds.height) : Vector2f(0, 0);
}

// The texture's full size, before any scaling. A missing image is 0x0, which callers test for
// before they divide by it.
Vector2f ImageSize(const GUIContentRecord& content)
{
    Texture* image = content.GetImage();
    return image != nullptr ? Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight())) : Vector2f(0, 0);
}

// out is valid even on false, with zero width or height. DrawWithTextSelection relies on this: it
// ignores the result and uses the empty rect as its clip.
bool Intersect(const Rectf& a, const Rectf& b, Rectf& out)
{
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    out = Rectf(x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f));
    return out.width > 0.0f && out.height > 0.0f;
}

// A wrapWidth of 0 asks for unwrapped text. The result is the address of a generator held by the
// text interface, and it is null when there is no such interface.
TextMeshGenerator* RequestGenerator(const GUIStyle& style, const GUIContentRecord& content, ColorRGBA32 color,
    float wrapWidth, float pixelsPerUnit)
{
    TextRendering::ITextRendering* text = TextRendering::GetTextRenderingInterface();
    if (text == nullptr)
        return nullptr;
    // The same UTF-16 units seen through another 16-bit type; nothing is copied, and the length is
    // counted in units, not in characters.
    const auto* units = reinterpret_cast<const uint16_t*>(content.text.data());
    return &text->GetTextMeshGenerator(units, content.text.size(), style.GetFont(), style.m_Alignment, 3,
        style.m_RichText, true, color, style.GetFontSize(), wrapWidth, 16.0f, 1.0f, pixelsPerUnit, style.m_FontStyle, 5);
}

// Mirrors the text colour DrawContent works out for m_Normal, so measuring and drawing in that
// state ask for text with the same colour.
ColorRGBAf MeasuringColor(const GUIState& state, const GUIStyle& style)
{
    ColorRGBAf c = state.onGUI.color * state.onGUI.contentColor * style.m_Normal.textColor;
    if (state.onGUI.enabled == 0)
        c.a *= 0.5f;
    return c;
}

// The content rect a text query measures in: position minus padding.
Rectf QueryRect(const GUIStyle& style, const Rectf& position)
{
    // Neither the fixed size nor the content and clip offsets are applied here; the cursor queries
    // handle the offsets themselves.
    return style.m_Padding.Remove(position);
}
}

void SetGUIStyleDefaultFont(int32_t fontInstanceID)
{
    s_DefaultFont = fontInstanceID;
}

int32_t GetGUIStyleDefaultFont()
{
    return s_DefaultFont;
}

// Tries the style's font, the script default, the remembered built-in font and last a fresh
// request for it. Callers must be ready for null when all four fail.
Font* GUIStyle::GetFont() const
{
    if (Font* font = m_Font)
        return font;
    if (Font* font = dynamic_cast<Font*>(Object::IDToPointer(s_DefaultFont)))
        return font;
    if (Font* font = dynamic_cast<Font*>(Object::IDToPointer(s_BuiltinFont)))
        return font;
    Font* builtin = TextRendering::GetDefaultFont();
    if (builtin == nullptr)
    {
        // Nothing is remembered on failure, so each later call that gets this far tries again and
        // logs again.
        LogString("Couldn't load default font or font material!");
        return nullptr;
    }
    // Lets the next call stop at the lookup above.
    s_BuiltinFont = builtin->GetInstanceID();
    return builtin;
}

// With no size on the style, a font of size 14 gives 14 and a font of size 0 gives 16.
int32_t GUIStyle::GetFontSize() const
{
    if (m_FontSize >= 1)
        return m_FontSize;
    const Font* font = GetFont();
    if (font != nullptr && font->m_FontSize != 0)
        return font->m_FontSize;
    return 16;
}

float GUIStyle::GetLineHeight() const
{
    const Font* font = GetFont();
    if (font == nullptr)
        return 0.0f;
    // The font's line spacing is scaled by the requested size over the font's own size: spacing 18
    // at size 12 gives 36 for a style of size 24. Sizes over 500 count as 500.
    const int32_t size = m_FontSize > 0 ? m_FontSize : font->m_FontSize;
    // A font size of 0 cannot be a divisor, so its spacing is used unscaled.
    if (font->m_FontSize == 0)
        return font->m_LineSpacing;
    return font->m_LineSpacing * float(std::min(size, 500)) / float(font->m_FontSize);
}

TextMeshGenerator* GUIStyle::GetTextGenerator(GUIState& state, const Rectf& position, const GUIContentRecord& content,
    const ColorRGBAf& color) const
{
    Rectf rect = AlignRectToDevice(m_Padding.Remove(position));
    // Rounds the width up to a multiple of 1/128, so a small float loss does not make the wrap
    // width narrower. For example, 100.003 becomes 12801/128, about 100.008.
    rect.width = std::ceil(rect.width * 128.0f) / 128.0f;
    const float pixelsPerUnit = state.m_PixelsPerPoint * state.Clip().GetScale();
    float wrapWidth = 0.0f;
    if (m_WordWrap)
    {
        if (m_ImagePosition == kImageOnly)
            return nullptr;
        wrapWidth = rect.width;
        const Vector2f image = ImageSize(content);
        if (m_ImagePosition == kImageLeft && image.x > 0.0f && image.y > 0.0f)
        {
            // The image beside the text takes its scaled width from the wrap width. In a 200x32
            // rect a 64x64 image scales by 0.5 to 32, leaving 168 for text. PlaceContent also
            // counts the text width in its scale, but that is not known until the text has been
            // wrapped.
            const float k = std::clamp(std::min(rect.height / image.y, rect.width / image.x), 0.0f, 1.0f);
            wrapWidth -= std::floor(k * image.x + 0.5f);
        }
    }
    return RequestGenerator(*this, content, ColorRGBA32(color), wrapWidth, pixelsPerUnit);
}

TextMeshGenerator* GUIStyle::GetMeasuringGenerator(GUIState& state, const Rectf& position,
    const GUIContentRecord& content) const
{
    return GetTextGenerator(state, position, content, MeasuringColor(state, *this));
}

Vector2f GUIStyle::CalcSize(GUIState& state, const GUIContentRecord& content) const
{
    return CalcSizeWithConstraints(state, content, Vector2f(0, 0));
}

// Works out the content size, shrinking just the image to meet the constraints, then adds padding.
// The constraints are compared with the content before padding, and text is not shrunk to meet
// them.
Vector2f GUIStyle::CalcSizeWithConstraints(GUIState& state, const GUIContentRecord& content,
    const Vector2f& constraints) const
{
    // With both sides fixed the content does not matter, so no text is generated.
    if (m_FixedWidth != 0.0f && m_FixedHeight != 0.0f)
        return Vector2f(m_FixedWidth, m_FixedHeight);
    const float cw = constraints.x, ch = constraints.y;
    const bool hasText = !content.text.empty();
    const Vector2f text = hasText && m_ImagePosition != kImageOnly
        ? GeneratorSize(GetMeasuringGenerator(state, Rectf(0, 0, 0, 0), content)) : Vector2f(0, 0);
    const float tw = text.x, th = text.y;
    Vector2f image = m_ImagePosition != kTextOnly ? ImageSize(content) : Vector2f(0, 0);
    float& iw = image.x;
    float& ih = image.y;
    const bool hasImage = iw > 0.0f || ih > 0.0f;

    Vector2f size(0, 0);
    switch (m_ImagePosition)
    {
        case kImageLeft:
            if (iw > 0.0f)
            {
                // Both limits bind and the width is the tighter one, so the image gets the width
                // the text leaves. For image 100x50, text 20 wide and limits 60x40, k is (60 - 20)
                // / 100 = 0.4 and the image becomes 40x20.
                if (ch > 0.0f && ch < ih && cw > 0.0f && cw < tw + iw && !(ch / ih < cw / iw))
                {
                    const float k = (cw - tw) / iw;
                    iw = cw - tw;
                    ih *= k;
                }
                else if (ch > 0.0f && ch < ih)
                {
                    // Height decides: an image of 100x50 under a limit of 25 becomes 50x25. The
                    // width must be computed first, because it needs the old height.
                    iw = iw * ch / ih;
                    ih = ch;
                }
                else if (!(ch > 0.0f) && cw > 0.0f && cw < tw + iw)
                {
                    const float k = (cw - tw) / iw;
                    iw = cw - tw;
                    ih *= k;
                }
            }
            size = Vector2f(tw + iw, std::max(th, ih));
            break;
        case kImageAbove:
            if (ih > 0.0f)
            {
                // The text sits below the image, so its height counts against the limit. With text
                // 20 high, an image of 100x80 and a height limit of 60, the image becomes 50x40.
                if (ch > 0.0f && ch < th + ih)
                {
                    if (cw > 0.0f && cw < iw && !(ch / ih < cw / iw))
                    {
                        const float k = cw / iw;
                        iw = cw;
                        ih *= k;
                    }
                    else
                    {
                        // The width comes first here too, while ih is still the unscaled height.
                        iw = iw * (ch - th) / ih;
                        ih = ch - th;
                    }
                }
                else if (!(ch > 0.0f) && cw > 0.0f && cw < tw)
                {
                    const float k = cw / iw;
                    iw = cw;
                    ih *= k;
                }
            }
            size = Vector2f(std::max(tw, iw), th + ih);
            break;
        case kImageOnly:
            size = image;
            break;
        case kTextOnly:
            size = text;
            break;
        default:
            break;
    }
    // Empty content still gets one line of height, so an empty text field does not collapse to its
    // padding.
    if (m_ImagePosition != kImageOnly && !hasText && !hasImage)
        size.y = GetLineHeight();
    // A fixed side replaces the padded size as a whole; padding is not added to it.
    return Vector2f(m_FixedWidth != 0.0f ? m_FixedWidth : size.x + float(m_Padding.left + m_Padding.right),
        m_FixedHeight != 0.0f ? m_FixedHeight : size.y + float(m_Padding.top + m_Padding.bottom));
}

float GUIStyle::CalcHeight(GUIState& state, const GUIContentRecord& content, float width) const
{
    if (m_FixedHeight != 0.0f)
        return m_FixedHeight;
    // width includes the padding, which GetTextGenerator takes off. The height of 1000 matters
    // just for scaling an image beside wrapped text, and is large so that the width normally
    // decides that scale.
    const float text = content.text.empty() ? 0.0f
        : GeneratorSize(GetMeasuringGenerator(state, Rectf(0, 0, width, 1000.0f), content)).y;
    const float image = ImageSize(content).y;
    float height = 0.0f;
    switch (m_ImagePosition)
    {
        case kImageLeft: height = std::max(text, image); break;
        case kImageAbove: height = text + image; break;
        case kImageOnly: height = image; break;
        case kTextOnly: height = text; break;
        default: break;
    }
    return height + float(m_Padding.top + m_Padding.bottom);
}

// Gives the layout a range: the maximum is the unwrapped text, the minimum what it may be squeezed
// to. Wrapped text 200 wide with an image 48 wide to its left and 8 of padding gives 88 and 256.
void GUIStyle::CalcMinMaxWidth(GUIState& state, const GUIContentRecord& content, float& minWidth, float& maxWidth) const
{
    if (m_FixedWidth != 0.0f)
    {
        minWidth = maxWidth = m_FixedWidth;
        return;
    }
    TextRendering::ITextRendering* text = TextRendering::GetTextRenderingInterface();
    // Both outputs keep the values the caller gave them.
    if (text == nullptr)
        return;
    const auto* units = reinterpret_cast<const uint16_t*>(content.text.data());
    // Asks the interface directly with wrap width 0, since GetTextGenerator would wrap a
    // word-wrapped style and hide its full width. The colour can be plain white because just the
    // bounds are read.
    const TextMeshGenerator& g = text->GetTextMeshGenerator(units, content.text.size(), GetFont(), m_Alignment, 3,
        m_RichText, true, ColorRGBA32(255, 255, 255, 255), GetFontSize(), 0.0f, 16.0f, 1.0f, state.m_PixelsPerPoint,
        m_FontStyle, 5);
    float maxW = g.bounds.width;
    // Wrapped text may shrink to 32, but text already narrower keeps its own width, so 20 stays
    // 20.
    float minW = m_WordWrap && maxW >= 32.0f ? 32.0f : maxW;
    const float iw = ImageSize(content).x;
    if (content.GetImage() != nullptr)
    {
        switch (m_ImagePosition)
        {
            case kImageOnly: minW = maxW = iw; break;
            case kImageAbove: minW = std::max(minW, iw); maxW = std::max(maxW, iw); break;
            case kImageLeft: minW += iw; maxW += iw; break;
            default: break;
        }
    }
    const float padding = float(m_Padding.left + m_Padding.right);
    minWidth = minW + padding;
    maxWidth = maxW + padding;
}

Vector2f GUIStyle::GetCursorPixelPosition(GUIState& state, const Rectf& position, const GUIContentRecord& content,
    int32_t index) const
{
    TextRendering::ITextRendering* text = TextRendering::GetTextRenderingInterface();
    TextMeshGenerator* g = GetMeasuringGenerator(state, position, content);
    if (text == nullptr || g == nullptr)
        return Vector2f(0, 0);
    // The result includes m_ClipOffset; the drawing code subtracts it again, because drawn content
    // is not moved by that offset.
    return text->GetCursorPosition(*g, QueryRect(*this, position), index) + m_ContentOffset + m_ClipOffset;
}

int32_t GUIStyle::GetCursorStringIndex(GUIState& state, const Rectf& position, const GUIContentRecord& content,
    const Vector2f& point) const
{
    TextRendering::ITextRendering* text = TextRendering::GetTextRenderingInterface();
    TextMeshGenerator* g = GetMeasuringGenerator(state, position, content);
    if (text == nullptr || g == nullptr)
        return 0;
    // The reverse of GetCursorPixelPosition: the same two offsets are taken off the point before
    // the lookup, so the pair must change together.
    return text->GetCursorIndexAtPosition(*g, QueryRect(*this, position), point - (m_ContentOffset + m_ClipOffset));
}

core::string GUIStyle::GetSelectedRenderedText(GUIState& state, const Rectf& position, const GUIContentRecord& content,
    int32_t first, int32_t last) const
{
    TextRendering::ITextRendering* text = TextRendering::GetTextRenderingInterface();
    TextMeshGenerator* g = GetMeasuringGenerator(state, position, content);
    if (text == nullptr || g == nullptr)
        return core::string();
    return text->GetSelectedText(*g, first, last);
}

// A disabled control draws no cursor, and its mesh is not requested.
void GUIStyle::DrawCursor(GUIState& state, const Rectf& position, const GUIContentRecord& content, int32_t index,
    const ColorRGBAf& cursorColor) const
{
    if (state.onGUI.enabled == 0)
        return;
    const Vector2f p = GetCursorPixelPosition(state, position, content, index) - m_ClipOffset;
    DrawGUIFill(Rectf(p.x, p.y, 1.0f, GetLineHeight()), cursorColor * state.onGUI.color);
}

// Draws the background, the composition underline, then the cursor or selection, and the content
// last, so the text stays readable over the selection fill. Without keyboard focus just the
// background and content are drawn.
void GUIStyle::DrawWithTextSelection(GUIState& state, const Rectf& position, const GUIContentRecord& content, bool hover,
    bool active, bool on, bool keyboardFocus, bool drawAsComposition, int32_t cursorIndex, int32_t selectIndex,
    const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const
{
    const Rectf rect = AlignRectToDevice(ApplyFixedSize(*this, position));
    const GUIStyleState& s = SelectState(state, hover, active, on, keyboardFocus);
    DrawBackground(state, rect, s);
    const bool enabled = state.onGUI.enabled != 0;
    const Rectf& visible = state.Clip().GetVisibleRect();
    const float L = GetLineHeight();
    // Gives positions where the text is really drawn, without the clip offset.
    auto position_of = [&](int32_t index) { return GetCursorPixelPosition(state, position, content, index) - m_ClipOffset; };
    // Takes the rect by value, so the shift stays local and the caller's contentRect can still be
    // used for line edges. It does nothing when the style does not clip.
    auto clipContent = [&](Rectf contentRect) {
        if (m_TextClipping != 0)
        {
            contentRect.x += m_ContentOffset.x + m_ClipOffset.x;
            contentRect.y += m_ContentOffset.y + m_ClipOffset.y;
            Rectf clip;
            Intersect(contentRect, visible, clip);
            SetGUIClipRect(clip);
        }
    };

    if (keyboardFocus)
    {
        if (drawAsComposition && enabled)
        {
            // Set first, because clipContent may leave the clip as it is.
            SetGUIClipRect(visible);
            const Rectf contentRect = m_Padding.Remove(position);
            clipContent(contentRect);
            const ColorRGBAf color = s.textColor * state.onGUI.color * state.onGUI.contentColor;
            // Three per cent of the line height, but at least 1. A line of 20 gives thickness 1 at
            // offset 18; a line of 100 gives 3 at offset 92.
            const float thickness = std::max(L * 0.03f, 1.0f);
            const float yOffset = L * 0.95f - thickness;
            // Either index may be the larger, as a selection can run backwards.
            Vector2f start = position_of(std::min(cursorIndex, selectIndex));
            const Vector2f end = position_of(std::max(cursorIndex, selectIndex));
            // Underlines each line before the last up to the right edge, then moves to the left
            // edge one rounded-up line lower. The 0.01 keeps float noise between equal heights
            // from adding a line.
            while (end.y - 0.01f > start.y)
            {
                DrawGUIFill(Rectf(start.x, start.y + yOffset, contentRect.x + contentRect.width - start.x + 1.0f, thickness), color);
                start = Vector2f(contentRect.x, start.y + std::ceil(L));
            }
            DrawGUIFill(Rectf(start.x, start.y + yOffset, end.x - start.x + 1.0f, thickness), color);
            if (m_TextClipping != 0)
                SetGUIClipRect(visible);
        }
        // Must follow the underline, which needs both ends. Making the indices equal leads the
        // next block to draw a cursor instead of a selection.
        if (drawAsComposition)
            cursorIndex = selectIndex;
        if (enabled)
        {
            SetGUIClipRect(visible);
            const Rectf contentRect = m_Padding.Remove(position);
            clipContent(contentRect);
            if (cursorIndex == selectIndex)
            {
                Vector2f p = position_of(cursorIndex);
                // A cursor after the last character that has reached the right edge is moved in by
                // 1, so it is not cut off there.
                if (size_t(cursorIndex) == content.text.size() && p.x >= position.x + position.width)
                    p.x -= 1.0f;
                DrawGUIFill(Rectf(p.x, p.y, 1.0f, L), cursorColor * state.onGUI.color);
            }
            else
            {
                const ColorRGBAf color = selectionColor * state.onGUI.color;
                const Vector2f a = position_of(std::min(cursorIndex, selectIndex));
                const Vector2f b = position_of(std::max(cursorIndex, selectIndex));
                // On one line a single fill is enough; the extra 1 keeps it visible when both ends
                // share the same x.
                if (a.y == b.y)
                    DrawGUIFill(Rectf(a.x, a.y, b.x - a.x + 1.0f, L), color);
                else
                {
                    const float right = contentRect.x + contentRect.width;
                    // Several lines take up to three fills: the rest of the first line, full-width
                    // lines between, and the start of the last. With L 16, a.y 0 and b.y 48 the
                    // middle starts at 16 and is 32 high; for neighbouring lines its height is 0.
                    DrawGUIFill(Rectf(a.x, a.y, right - a.x, L), color);
                    DrawGUIFill(Rectf(contentRect.x, a.y + L, contentRect.width, b.y - a.y - L), color);
                    // A selection that ends right at the start of a line would otherwise leave a
                    // sliver 1 wide there.
                    if (b.x != contentRect.x)
                        DrawGUIFill(Rectf(contentRect.x, b.y, b.x - contentRect.x + 1.0f, L), color);
                }
            }
            // Undoes the narrowing by clipContent before the content is drawn.
            if (m_TextClipping != 0)
                SetGUIClipRect(visible);
        }
    }
    DrawContent(state, rect, content, s);
}

// Stretches the white texture over the rect, so the tint alone gives the colour. Without the clip
// material or the texture it quietly draws nothing.
void DrawGUIFill(const Rectf& rect, const ColorRGBAf& color)
{
    Material* material = GetGUIClipMaterial();
    Texture2D* white = GetWhiteTexture();
    if (material == nullptr || white == nullptr)
        return;
    DrawGUITexture(rect, white, ColorRGBA32(color), material, -1);
}

void DrawTextMesh(TextMeshGenerator& generator, const Rectf& rect)
{
    Material* material = GetGUITextClipMaterial();
    if (material == nullptr || !HasMainGfxDevice())
        return;
    static const FastPropertyName kColor("_Color"), kMainTex("_MainTex");
    // The text colour was already given to the generator, so the shared material is set to white
    // to keep it from tinting the text a second time.
    material->SetColor(kColor, ColorRGBAf(1, 1, 1, 1));
    Font* font = dynamic_cast<Font*>(Object::IDToPointer(generator.font));
    // The font is looked up again by ID; if it is gone, a null texture is set, so the one from an
    // earlier draw does not stay on the material.
    Texture* fontTexture = font != nullptr ? dynamic_cast<Texture*>(Object::IDToPointer(font->GetTexture())) : nullptr;
    material->SetTexture(kMainTex, fontTexture);

    GfxDevice& device = MainGfxDevice();
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    // The mesh is placed by moving the view to the anchor's origin, not by changing its vertices,
    // so one generator can be drawn at different places.
    const Vector2f origin = GUIPixelSnap::SnapPoint(TextRendering::TextOriginForAnchor(generator, rect));
    Matrix4x4f view;
    view.SetTranslate(Vector3f(origin.x, origin.y, 0.0f));
    device.SetViewMatrix(view);
    for (int32_t pass = 0; pass < material->GetPassCount(); ++pass)
    {
        const int channels = material->SetPass(pass, *GlobalShaderPassContext, device);
        // A pass that could not be set is skipped; -1 must not reach the draw call as a channel
        // mask.
        if (channels == -1)
            continue;
        TextRendering::DrawTextMeshGenerator(generator, device, uint32_t(channels), 0);
    }
    // Everything drawn afterwards expects the earlier matrices. There is no early return between
    // saving and restoring them, and a new one would have to restore them too.
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}
