/*
 * Draws a control in two layers, background first and content on top, from one resolved rect and
 * one chosen state. DrawWithControlID turns the mouse position, hot control and keyboard control
 * into flags for Draw, which applies the fixed size, lets SelectState pick the look and hands both
 * to DrawBackground and DrawContent. PlaceContent does the layout arithmetic from its arguments
 * alone, without the GUI state. The current clip rect is shared state: both layers set it before
 * drawing, and DrawContent puts the visible rect back after narrowing it.
 */
#include "Modules/IMGUI/GUIStyle.h"

#include <algorithm>
#include <cmath>

#include "Modules/IMGUI/GUIState.h"
#include "Modules/IMGUI/IMGUIResources.h"
#include "Runtime/Camera/GUITexture.h"
#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Runtime/Graphics/Texture2D.h"

namespace
{
// Zero means "not fixed". The x and y stay as given, so a fixed size grows or shrinks the rect
// from its top-left corner.
Rectf ApplyFixedSize(const GUIStyle& style, const Rectf& position)
{
    Rectf r = position;
    if (style.m_FixedWidth != 0.0f)
        r.width = style.m_FixedWidth;
    if (style.m_FixedHeight != 0.0f)
        r.height = style.m_FixedHeight;
    return r;
}

// Half-open test: the left and top edges belong to the rect, the right and bottom do not, so two
// touching controls cannot both claim a point. With x 10 and width 20, 10 is inside and 30 is
// outside.
bool Contains(const Rectf& r, const Vector2f& p)
{
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

bool HasBackground(const GUIStyleState& s)
{
    return s.GetBackground() != nullptr;
}

ColorRGBAf HalveAlphaWhenDisabled(const GUIState& state, ColorRGBAf c)
{
    if (state.onGUI.enabled == 0)
        c.a *= 0.5f;
    return c;
}

// out is written even when the result is false, with negative extents clamped to zero. Rects that
// merely touch, such as 0 to 10 and 10 to 20, give width 0 and count as not intersecting.
bool IntersectRects(const Rectf& a, const Rectf& b, Rectf& out)
{
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    out = Rectf(x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f));
    return out.width > 0.0f && out.height > 0.0f;
}
}

Texture2D* GUIStyleState::GetBackground() const
{
    return background;
}

Texture* GUIContentRecord::GetImage() const
{
    // An ID that belongs to some other kind of object also gives null, through the dynamic_cast.
    return image != 0 ? dynamic_cast<Texture*>(Object::IDToPointer(image)) : nullptr;
}

GUIStyleState* GUIStyle::GetStyleState(int32_t index)
{
    // The order is the index contract: 0-3 are the off states and 4-7 the matching on states, so
    // the on version of index 2 is index 6.
    GUIStyleState* states[kStateCount] = {&m_Normal, &m_Hover, &m_Active, &m_Focused, &m_OnNormal, &m_OnHover,
        &m_OnActive, &m_OnFocused};
    return index >= 0 && index < kStateCount ? states[index] : nullptr;
}

RectOffset* GUIStyle::GetRectOffset(int32_t index)
{
    RectOffset* offsets[kOffsetCount] = {&m_Border, &m_Margin, &m_Padding, &m_Overflow};
    return index >= 0 && index < kOffsetCount ? offsets[index] : nullptr;
}

// Later rules override earlier ones: hover, then focus, then active, then disabled. A state counts
// only if it has a background, so a text colour set on a state without one has no effect, except
// on m_Normal, which is the last resort.
const GUIStyleState& GUIStyle::SelectState(const GUIState& state, bool hover, bool active, bool on, bool focus) const
{
    const GUIStyleState& normal = on ? m_OnNormal : m_Normal;
    const GUIStyleState& hoverState = on ? m_OnHover : m_Hover;
    const GUIStyleState& activeState = on ? m_OnActive : m_Active;
    const GUIStyleState& focusedState = on ? m_OnFocused : m_Focused;

    const GUIStyleState* choice = hover && HasBackground(hoverState) ? &hoverState : nullptr;
    if (focus)
    {
        // A focused control without a focused background borrows the hover look, even when the
        // mouse is elsewhere.
        if (HasBackground(focusedState))
            choice = &focusedState;
        else if (HasBackground(hoverState))
            choice = &hoverState;
    }
    // Active needs hover too, so a pressed control loses its pressed look when the mouse is
    // dragged off it.
    if (hover && active && HasBackground(activeState))
        choice = &activeState;
    if (state.onGUI.enabled == 0)
        choice = &normal;
    if (choice == nullptr || !HasBackground(*choice))
        choice = &normal;
    // An on control whose chosen state and m_OnNormal both lack a background takes m_Normal whole,
    // including its text colour.
    if (on && !HasBackground(*choice))
        choice = &m_Normal;
    return *choice;
}

void GUIStyle::Draw(GUIState& state, const Rectf& position, const GUIContentRecord& content, bool hover, bool active,
    bool on, bool keyboardFocus) const
{
    const Rectf rect = AlignRectToDevice(ApplyFixedSize(*this, position));
    // Masking hover here also masks the active look, because SelectState asks for both.
    const GUIStyleState& s = SelectState(state, hover && state.shared->hoverAllowed != 0, active, on, keyboardFocus);
    DrawBackground(state, rect, s);
    DrawContent(state, rect, content, s);
}

void GUIStyle::DrawWithControlID(GUIState& state, const Rectf& position, const GUIContentRecord& content,
    int32_t controlID, bool on) const
{
    const int32_t hot = state.shared->hotControl;
    const bool inside = Contains(position, state.Event().mousePosition);
    bool hover = false, tooltipTaken = false;
    if (inside && state.IsMouseInsideVisibleArea())
    {
        state.m_CanvasGUIState.m_IsMouseUsed = 1;
        // While another control is hot this one shows no hover, yet it still marks the mouse as
        // used and may supply the tooltip.
        hover = hot == controlID || hot == 0;
        tooltipTaken = true;
    }
    const bool enabled = state.onGUI.enabled != 0;
    const bool keyboardFocus = controlID == state.keyboardControl && enabled && state.onGUI.showKeyboardFocus != 0;
    Draw(state, position, content, hover, hot == controlID && inside && enabled, on, keyboardFocus);
    if (!content.tooltip.empty())
    {
        // The hot control keeps its tooltip even when the mouse has left it. Each reset replaces
        // the text set before, so the last matching control drawn wins.
        if (hot == controlID || tooltipTaken)
            state.onGUI.mouseTooltip.reset(new std::u16string(content.tooltip));
        if (keyboardFocus)
            state.onGUI.keyboardTooltip.reset(new std::u16string(content.tooltip));
    }
}

void GUIStyle::DrawBackground(GUIState& state, const Rectf& rect, const GUIStyleState& styleState) const
{
    // Set before the early return, so the clip is the visible rect whether or not there is a
    // texture.
    SetGUIClipRect(state.Clip().GetVisibleRect());
    Texture2D* texture = styleState.GetBackground();
    if (texture == nullptr)
        return;
    const ColorRGBAf color = HalveAlphaWhenDisabled(state, state.onGUI.color * state.onGUI.backgroundColor);
    // Overflow enlarges just the drawn texture; the rect used for the content is not affected.
    DrawGUITexture(m_Overflow.Add(rect), texture, m_Border.left, m_Border.right,
        m_Border.top, m_Border.bottom, ColorRGBA32(color), GetGUIClipMaterial(), -1);
}

// Shrinks the image to fit, sizes the image and text as one block, anchors the block in r, then
// places the parts inside it. With r 100x20, image 64x32 and text 40x16 on the left layout, k is
// min(20/32, 60/64) = 0.625, the image becomes 40x20 and the block 80x20. Centred, the block
// starts 10 in from the left, and the text lies 2 below its top.
GUIStyle::Placement GUIStyle::PlaceContent(const Rectf& r, Vector2f imageSize, const Vector2f& textSize,
    int32_t imagePosition, int32_t alignment, const Vector2f& contentOffset)
{
    Placement p;
    float& iw = imageSize.x;
    float& ih = imageSize.y;
    const float tw = textSize.x, th = textSize.y;
    auto scaleImage = [&](float k) {
        iw = std::floor(iw * k + 0.5f);
        ih = std::floor(ih * k + 0.5f);
    };
    switch (imagePosition)
    {
        case kImageLeft:
            // The test on iw keeps a missing image out of the division. If the text alone is wider
            // than r the factor is clamped to 0, so the image vanishes and the text starts at the
            // block's left edge.
            if (iw > 0.0f)
                scaleImage(std::clamp(std::min(r.height / ih, (r.width - tw) / iw), 0.0f, 1.0f));
            p.blockWidth = iw + tw;
            p.blockHeight = std::max(ih, th);
            break;
        case kImageAbove:
            if (iw > 0.0f)
                scaleImage(std::clamp(std::min(r.width / iw, (r.height - th) / ih), 0.0f, 1.0f));
            p.blockWidth = std::max(iw, tw);
            p.blockHeight = ih + th;
            break;
        case kImageOnly:
            if (iw > 0.0f)
                scaleImage(std::min(std::min(r.height / ih, r.width / iw), 1.0f));
            p.blockWidth = iw;
            p.blockHeight = ih;
            break;
        case kTextOnly:
            p.blockWidth = tw;
            p.blockHeight = th;
            break;
        default:
            break;
    }
    // Row by row: top, middle, bottom, each left, centre, right. Index 5 is the right edge at
    // middle height; anything outside 0-8 anchors top left.
    static const float kAnchors[9][2] = {{0, 0}, {0.5f, 0}, {1, 0}, {0, 0.5f}, {0.5f, 0.5f}, {1, 0.5f}, {0, 1},
        {0.5f, 1}, {1, 1}};
    const float ax = alignment >= 0 && alignment < 9 ? kAnchors[alignment][0] : 0.0f;
    const float ay = alignment >= 0 && alignment < 9 ? kAnchors[alignment][1] : 0.0f;
    // A block larger than r gives a negative difference, so a centred block 120 wide in a rect 100
    // wide starts 10 to the left and overflows evenly.
    p.origin = Vector2f(contentOffset.x + r.x + ax * (r.width - p.blockWidth),
        contentOffset.y + r.y + ay * (r.height - p.blockHeight));
    const Vector2f& o = p.origin;
    switch (imagePosition)
    {
        case kImageLeft:
            if (iw > 0.0f)
                p.imageRect = Rectf(o.x, o.y + (p.blockHeight - ih) / 2.0f, iw, ih);
            if (tw > 0.0f)
                p.textRect = Rectf(iw > 0.0f ? o.x + iw + 1.0f : o.x, o.y + (p.blockHeight - th) / 2.0f, tw, th);
            break;
        case kImageAbove:
        case kImageOnly:
            if (iw > 0.0f)
                p.imageRect = Rectf(std::floor(o.x + (p.blockWidth - iw) / 2.0f + 0.5f), o.y, iw, ih);
            if (imagePosition == kImageAbove && tw > 0.0f)
                p.textRect = Rectf(o.x + (p.blockWidth - tw) / 2.0f, o.y + ih, tw, th);
            break;
        case kTextOnly:
            if (tw > 0.0f)
                p.textRect = Rectf(o.x, o.y, tw, th);
            break;
        default:
            break;
    }
    return p;
}

void GUIStyle::DrawContent(GUIState& state, const Rectf& rect, const GUIContentRecord& content,
    const GUIStyleState& styleState) const
{
    const ColorRGBAf base = state.onGUI.color * state.onGUI.contentColor;
    const ColorRGBAf textColor = HalveAlphaWhenDisabled(state, base * styleState.textColor);
    const ColorRGBAf imageColor = HalveAlphaWhenDisabled(state, base);

    TextRendering::TextMeshGenerator* generator = nullptr;
    Vector2f textSize(0, 0);
    if (m_ImagePosition != kImageOnly && !content.text.empty())
    {
        // Takes the rect with padding still on, because GetTextGenerator removes the padding
        // itself.
        generator = GetTextGenerator(state, rect, content, textColor);
        if (generator != nullptr)
            textSize = Vector2f(generator->bounds.width, generator->bounds.height);
    }
    Texture* image = m_ImagePosition != kTextOnly ? content.GetImage() : nullptr;
    Vector2f imageSize(0, 0);
    if (image != nullptr)
        imageSize = Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight()));

    const Rectf contentRect = AlignRectToDevice(m_Padding.Remove(rect));
    Placement p = PlaceContent(contentRect, imageSize, textSize, m_ImagePosition, m_Alignment, m_ContentOffset);
    p.textRect = AlignRectToDevice(p.textRect);

    const Rectf& visible = state.Clip().GetVisibleRect();
    bool clipped = false;
    // Content that fits is not clipped to the content rect, even when m_ContentOffset moves it
    // partly outside.
    if (m_TextClipping != 0 && (p.blockWidth > contentRect.width || p.blockHeight > contentRect.height))
    {
        // The clip is widened by this margin and rounded outwards. With o 0.5, a left edge at 10
        // and width 50, it runs from 9 to 61.
        const float o = state.m_PixelsPerPoint * state.Clip().GetScale() * 0.5f;
        const Vector2f t(contentRect.x + m_ContentOffset.x + m_ClipOffset.x, contentRect.y + m_ContentOffset.y + m_ClipOffset.y);
        const float x0 = std::floor(t.x - o), y0 = std::floor(t.y - o);
        const float x1 = std::floor(t.x + contentRect.width + o + 0.5f), y1 = std::floor(t.y + contentRect.height + o + 0.5f);
        Rectf clip;
        // Nothing would show, so this leaves before touching the clip rect.
        if (!IntersectRects(Rectf(x0, y0, x1 - x0, y1 - y0), visible, clip))
            return;
        SetGUIClipRect(clip);
        clipped = true;
    }
    else
        SetGUIClipRect(visible);

    if (generator != nullptr && p.textRect.width != 0.0f)
        DrawTextMesh(*generator, p.textRect);
    if (image != nullptr && p.imageRect.width != 0.0f)
        DrawGUITexture(p.imageRect, image, 0, 0, 0, 0, ColorRGBA32(imageColor), GetGUIClipMaterial(), -1);
    if (clipped)
        SetGUIClipRect(visible);
}
