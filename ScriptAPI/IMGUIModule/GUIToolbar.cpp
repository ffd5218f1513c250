// Toolbars and button grids of SedgeEngine.GUI.
#include <algorithm>

#include "Modules/IMGUI/IMGUIConstants.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"

namespace SedgeEngine
{
namespace
{
// Hint mixed into each button's control id request in DoButtonGrid.
enum { kButtonGridHint = 4 };

// The right and bottom edges are excluded, so a click on the border between two touching buttons
// hits one of them, not both.
bool Contains(const Rect& r, const Vector2& p)
{
    return p.x >= r.m_XMin && p.x < r.m_XMin + r.m_Width && p.y >= r.m_YMin && p.y < r.m_YMin + r.m_Height;
}

Rect AlignRect(Rect r)
{
    return GUIUtility::AlignRectToDevice(r);
}

// Finds a variant by name in the current skin: the style's own name with the suffix appended. A
// null result is expected, and FindSegmentStyles handles it.
GUIStyle* Lookup(GUIStyle* style, const char* suffix)
{
    return GUI::currentSkin->FindStyle(sr::Format("{0}{1}", style->get_name(), sr::Str(suffix)));
}

// A lone button keeps the full style. That case is tested first because its index 0 would
// otherwise select the first segment.
GUIStyle* SegmentStyle(int32_t i, int32_t n, GUIStyle* style, GUIStyle* first, GUIStyle* mid, GUIStyle* last)
{
    if (n == 1)
        return style;
    return i == 0 ? first : i == n - 1 ? last : mid;
}
}

// Fills in the segment styles with fallbacks, so a skin needs to define just the variants it
// wants. style is a reference: a null one is replaced by the skin's button style for the caller
// too.
void GUI::FindSegmentStyles(GUIStyle*& style, GUIStyle*& firstStyle, GUIStyle*& midStyle, GUIStyle*& lastStyle)
{
    if (style == nullptr)
        style = currentSkin->get_button();
    GUIStyle* mid = Lookup(style, kGUISegmentMiddleSuffix);
    midStyle = mid != nullptr ? mid : style;
    GUIStyle* first = Lookup(style, kGUISegmentFirstSuffix);
    // First and last fall back to midStyle and not to style, so midStyle must be settled before
    // them. A skin with just a middle variant uses it for all three.
    firstStyle = first != nullptr ? first : midStyle;
    GUIStyle* last = Lookup(style, kGUISegmentLastSuffix);
    lastStyle = last != nullptr ? last : midStyle;
}

// Sums the horizontal gaps of one row. Neighbouring margins overlap, so a gap is the larger of the
// two facing margins and not their sum.
int32_t GUI::CalcGridSpacing(int32_t xCount, GUIStyle* first, GUIStyle* mid, GUIStyle* last)
{
    if (xCount < 2)
        return 0;
    // Two columns have a single gap, between first and last, and the middle style plays no part.
    if (xCount == 2)
        return std::max(first->get_margin()->get_right(), last->get_margin()->get_left());
    const int32_t middle = std::max(mid->get_margin()->get_left(), mid->get_margin()->get_right());
    // Five columns have four gaps. With first right 2, middle left and right 4 and last left 3,
    // this is 2 * 4 between middles, plus max(2, 4) and max(4, 3), giving 16.
    return (xCount - 3) * middle + std::max(first->get_margin()->get_right(), mid->get_margin()->get_left()) +
        std::max(mid->get_margin()->get_right(), last->get_margin()->get_left());
}

// Lays the buttons out left to right, wrapping after xCount, and returns one device-aligned rect
// per entry. FitToContents measures each button and ignores elemWidth.
sr::Array<Rect>* GUI::CalcButtonRects(Rect position, sr::Array<GUIContent*>* contents, int32_t xCount, float elemWidth,
    float elemHeight, GUIStyle* style, GUIStyle* first, GUIStyle* mid, GUIStyle* last, bool addBorders,
    ToolbarButtonSize buttonSize)
{
    const int32_t count = contents->get_Length();
    auto* rects = sr::Array<Rect>::New(count);
    float x = position.m_XMin, y = position.m_YMin;
    GUIStyle* current = count == 1 ? style : first;
    int32_t column = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        float width = 0.0f;
        if (buttonSize == ToolbarButtonSize::Fixed)
            width = elemWidth;
        else if (buttonSize == ToolbarButtonSize::FitToContents)
            width = current->CalcSize((*contents)[i]).x;
        Rect r{x, y, width, elemHeight};
        if (addBorders)
            r = current->get_margin()->Add(r);
        (*rects)[i] = AlignRect(r);
        GUIStyle* next = i == xCount - 2 || i == count - 2 ? last : mid;
        const float gap = float(std::max(current->get_margin()->get_right(), next->get_margin()->get_left()));
        if (++column == xCount)
        {
            column = 0;
            x = position.m_XMin;
            // Uses the same vertical gap as DoButtonGrid, so the rows add up to the height it
            // divided.
            y += elemHeight + float(std::max(style->get_margin()->get_top(), style->get_margin()->get_bottom()));
            current = first;
        }
        else
        {
            // Continues from the aligned rect and not from the raw width, so the gap is measured
            // from the edge actually drawn.
            x = (*rects)[i].m_XMin + (*rects)[i].m_Width + gap;
            current = next;
        }
    }
    return rects;
}

// A toolbar is a button grid with as many columns as buttons, hence a single row.
int32_t GUI::Toolbar(Rect position, int32_t selected, sr::Array<GUIContent*>* contents,
    sr::Array<System::String*>* controlNames, GUIStyle* style, ToolbarButtonSize buttonSize,
    sr::Array<bool>* contentsEnabled)
{
    GUIUtility::CheckInsideGUIPass();
    GUIStyle *first = nullptr, *mid = nullptr, *last = nullptr;
    FindSegmentStyles(style, first, mid, last);
    return DoButtonGrid(position, selected, contents, controlNames, contents->get_Length(), style, first, mid, last,
        buttonSize, contentsEnabled);
}

// Handles input and drawing for all buttons and returns the new selection, or selected unchanged.
// contentsEnabled may be null, meaning no button is disabled individually; controlNames may be
// null, but otherwise is indexed once per button.
int32_t GUI::DoButtonGrid(Rect position, int32_t selected, sr::Array<GUIContent*>* contents,
    sr::Array<System::String*>* controlNames, int32_t xCount, GUIStyle* style, GUIStyle* first, GUIStyle* mid,
    GUIStyle* last, ToolbarButtonSize buttonSize, sr::Array<bool>* contentsEnabled)
{
    GUIUtility::CheckInsideGUIPass();
    const int32_t n = contents->get_Length();
    // Comes before the column check, so an empty toolbar, whose xCount is 0, returns without a
    // warning.
    if (n == 0)
        return selected;
    if (xCount <= 0)
    {
        Debug::LogWarning(sr::Str(kGUIButtonGridCountWarning));
        return selected;
    }
    if (contentsEnabled != nullptr && contentsEnabled->get_Length() != n)
        sr::Raise<System::ArgumentException>(kGUIButtonGridEnabledError);
    // Rounds up: 7 buttons in 3 columns give 2 full rows plus 1, so 3.
    const int32_t rows = n / xCount + (n % xCount != 0 ? 1 : 0);
    const float gapX = float(CalcGridSpacing(xCount, first, mid, last));
    const float gapY = float(std::max(style->get_margin()->get_top(), style->get_margin()->get_bottom()));
    // A fixed width in the style wins. Otherwise the gaps come off first: 320 wide with 16 of
    // spacing and 5 columns gives 60.8 each.
    const float width = style->get_fixedWidth() != 0.0f ? style->get_fixedWidth() : (position.m_Width - gapX) / float(xCount);
    // Three rows have two gaps: a height of 100 with gapY 5 gives (100 - 10) / 3 = 30.
    const float height = style->get_fixedHeight() != 0.0f ? style->get_fixedHeight()
                                                          : (position.m_Height - gapY * float(rows - 1)) / float(rows);
    sr::Array<Rect>* rects = CalcButtonRects(position, contents, xCount, width, height, style, first, mid, last, false,
        buttonSize);

    Event* e = Event::get_current();
    const Vector2 mouse = e->get_mousePosition();
    GUIStyle* selectedStyle = nullptr;
    int32_t selectedID = 0;
    // A button can be disabled on its own but can't be enabled inside a disabled GUI.
    auto enabledFor = [&](int32_t i, bool outer) { return outer && (contentsEnabled == nullptr || (*contentsEnabled)[i]); };
    auto draw = [&](int32_t i, GUIStyle* segment, int32_t id, bool on) {
        const Rect& r = (*rects)[i];
        const bool over = Contains(r, mouse);
        const bool hot = id == GUIUtility::get_hotControl();
        const bool enabled = get_enabled();
        // Hover shows for the held button, or for an enabled one while no control is held, so
        // dragging from elsewhere doesn't light up buttons on the way.
        segment->Draw(r, (*contents)[i], over && (hot || (enabled && GUIUtility::get_hotControl() == 0)),
            enabled && hot, on, false);
        if (over)
        {
            GUIUtility::set_mouseUsed(true);
            System::String* tooltip = (*contents)[i]->m_Tooltip;
            if (tooltip != nullptr && tooltip->get_Length() != 0)
                GUIStyle::SetMouseTooltip(tooltip, r);
        }
    };
    for (int32_t i = 0; i < n; ++i)
    {
        // Saved per button and restored at the end of the iteration, so one disabled entry doesn't
        // affect the next.
        const bool outer = get_enabled();
        set_enabled(enabledFor(i, outer));
        if (controlNames != nullptr)
            SetNextControlName((*controlNames)[i]);
        const Rect& r = (*rects)[i];
        const int32_t id = GUIUtility::GetControlID(Hint(kButtonGridHint), FocusType::Passive, r);
        // Kept for the drawing after the loop, since asking for an id again would yield a
        // different one.
        if (i == selected)
            selectedID = id;
        switch (e->GetTypeForControl(id))
        {
            case EventType::MouseDown:
                if (Contains(r, mouse))
                {
                    // Taking the hot control ties the following drag and release to this button,
                    // even when the mouse leaves its rect.
                    GUIUtility::set_hotControl(id);
                    e->Use();
                }
                break;
            case EventType::MouseDrag:
                if (GUIUtility::get_hotControl() == id)
                    e->Use();
                break;
            case EventType::MouseUp:
                if (GUIUtility::get_hotControl() == id)
                {
                    // Released before the position is tested, so a release outside also frees the
                    // mouse for other controls.
                    GUIUtility::set_hotControl(0);
                    e->Use();
                    // A release away from the pressed button keeps the selection.
                    if (Contains(r, mouse))
                    {
                        set_changed(true);
                        // This return skips the restore at the end of the loop body, so the
                        // enabled state is put back here.
                        set_enabled(outer);
                        return i;
                    }
                }
                break;
            case EventType::Repaint:
            {
                // The selected button is just noted here and drawn after the loop, so it lies on
                // top of neighbours it overlaps.
                GUIStyle* segment = SegmentStyle(i, n, style, first, mid, last);
                if (i != selected)
                    draw(i, segment, id, false);
                else
                    selectedStyle = segment;
                break;
            }
            default:
                break;
        }
        set_enabled(outer);
    }
    // Set during Repaint when selected matches an index, so a value such as -1 draws no button as
    // on.
    if (selectedStyle != nullptr)
    {
        const bool outer = get_enabled();
        // draw reads the enabled state, so the button's own value has to be reapplied around it.
        set_enabled(enabledFor(selected, outer));
        draw(selected, selectedStyle, selectedID, true);
        set_enabled(outer);
    }
    return selected;
}
}
