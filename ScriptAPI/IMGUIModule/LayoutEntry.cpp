/*
 * Sizes and places GUI controls in nested rows and columns. A layout takes four passes over the
 * entry tree, in this order: CalcWidth, SetHorizontal, CalcHeight, SetVertical. The Calc passes
 * gather size limits and stretch counts from children to parent; the Set passes hand positions and
 * sizes from parent to child. Heights wait until widths are placed because word-wrapped text needs
 * its final width. A maximum of 0 means undecided, and the Calc passes fill it in. Scroll groups
 * let content keep its full size inside a smaller view.
 */
#include "ScriptAPI/IMGUIModule/LayoutEntry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ScriptAPI/IMGUIModule/Event.h"

namespace SedgeEngine
{
namespace
{
float Clamp(float value, float lo, float hi)
{
    if (value < lo)
        return lo;
    if (value > hi)
        return hi;
    return value;
}

float Lerp(float a, float b, float t)
{
    return a + (b - a) * Clamp(t, 0.0f, 1.0f);
}

// Compares identity, not contents: a separate style with the same settings as the none style still
// takes the padded layout path.
bool IsNone(GUIStyle* style)
{
    return style == GUIStyle::get_none();
}

RectOffset* Padding(GUIStyle* style)
{
    if (style == nullptr)
        sr::Raise<System::NullReferenceException>();
    return style->get_padding();
}

RectOffset* Margin(GUIStyle* style)
{
    if (style == nullptr)
        sr::Raise<System::NullReferenceException>();
    return style->get_margin();
}
}

// In the default rounding mode halves go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes
// 4.
float LayoutRound(float value)
{
    return static_cast<float>(std::nearbyint(static_cast<double>(value)));
}

// --- entry

GUILayoutEntry::GUILayoutEntry(float minW, float maxW, float minH, float maxH, GUIStyle* style)
    : minWidth(minW), maxWidth(maxW), minHeight(minH), maxHeight(maxH)
{
    // A null style becomes the none style here, whereas the constructor that takes options passes
    // null on and raises in ApplyStyleSettings.
    set_style(style != nullptr ? style : GUIStyle::get_none());
}

GUILayoutEntry::GUILayoutEntry(float minW, float maxW, float minH, float maxH, GUIStyle* style,
    LayoutOptions* options)
    : minWidth(minW), maxWidth(maxW), minHeight(minH), maxHeight(maxH)
{
    set_style(style);
    ApplyOptions(options);
}

int32_t GUILayoutEntry::get_marginLeft() { return Margin(m_Style)->get_left(); }
int32_t GUILayoutEntry::get_marginRight() { return Margin(m_Style)->get_right(); }
int32_t GUILayoutEntry::get_marginTop() { return Margin(m_Style)->get_top(); }
int32_t GUILayoutEntry::get_marginBottom() { return Margin(m_Style)->get_bottom(); }

void GUILayoutEntry::SetHorizontal(float x, float width)
{
    rect.m_XMin = x;
    rect.m_Width = width;
}

void GUILayoutEntry::SetVertical(float y, float height)
{
    rect.m_YMin = y;
    rect.m_Height = height;
}

void GUILayoutEntry::set_style(GUIStyle* value)
{
    m_Style = value;
    ApplyStyleSettings(value);
}

// An axis stretches only if the style asks for it and sets no fixed size there. Running this again
// overwrites stretch values set by options, so the constructor applies options after the style.
void GUILayoutEntry::ApplyStyleSettings(GUIStyle* style)
{
    if (style == nullptr)
        sr::Raise<System::NullReferenceException>();
    stretchWidth = style->get_fixedWidth() == 0.0f && style->get_stretchWidth() ? 1 : 0;
    stretchHeight = style->get_fixedHeight() == 0.0f && style->get_stretchHeight() ? 1 : 0;
    m_Style = style;
}

// Options apply in array order, so later ones win: from 0, minWidth 100 then maxWidth 60 ends at
// 60 to 60, the reverse at 100 to 100. A null array is accepted; a null element raises after the
// earlier options have taken effect.
void GUILayoutEntry::ApplyOptions(LayoutOptions* options)
{
    if (options == nullptr)
        return;
    for (int32_t i = 0; i < options->get_Length(); ++i)
    {
        GUILayoutOption* option = (*options)[i];
        if (option == nullptr)
            sr::Raise<System::NullReferenceException>();
        switch (option->kind)
        {
            case GUILayoutOption::fixedWidth:
                minWidth = maxWidth = sr::Unbox<float>(option->value);
                stretchWidth = 0;
                break;
            case GUILayoutOption::fixedHeight:
                minHeight = maxHeight = sr::Unbox<float>(option->value);
                stretchHeight = 0;
                break;
            case GUILayoutOption::minWidth:
                minWidth = sr::Unbox<float>(option->value);
                // This lifts an undecided maximum too: minWidth 100 alone gives 100 to 100, and a
                // group then no longer takes its maximum from its children.
                if (maxWidth < minWidth)
                    maxWidth = minWidth;
                break;
            case GUILayoutOption::maxWidth:
                maxWidth = sr::Unbox<float>(option->value);
                if (minWidth > maxWidth)
                    minWidth = maxWidth;
                stretchWidth = 0;
                break;
            case GUILayoutOption::minHeight:
                minHeight = sr::Unbox<float>(option->value);
                if (maxHeight < minHeight)
                    maxHeight = minHeight;
                break;
            case GUILayoutOption::maxHeight:
                maxHeight = sr::Unbox<float>(option->value);
                if (minHeight > maxHeight)
                    minHeight = maxHeight;
                stretchHeight = 0;
                break;
            case GUILayoutOption::stretchWidth:
                stretchWidth = sr::Unbox<int32_t>(option->value);
                break;
            case GUILayoutOption::stretchHeight:
                stretchHeight = sr::Unbox<int32_t>(option->value);
                break;
            default:
                break;
        }
    }
    // A zero maximum is left alone; raising it to the minimum would stop the Calc passes from
    // filling it in.
    if (maxWidth != 0 && maxWidth < minWidth)
        maxWidth = minWidth;
    if (maxHeight != 0 && maxHeight < minHeight)
        maxHeight = minHeight;
}

std::string GUILayoutEntry::DescribeLine()
{
    std::string name = "(no style)";
    if (m_Style != nullptr)
    {
        System::String* n = m_Style->get_name();
        name = n != nullptr ? sr::ToUtf8(n) : std::string();
    }
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %s: x %g-%g y %g-%g, w %g-%g%s, h %g-%g%s", name.c_str(),
        sr::ToUtf8(GetType()->get_Name()).c_str(), rect.m_XMin, rect.m_XMin + rect.m_Width, rect.m_YMin,
        rect.m_YMin + rect.m_Height, minWidth, maxWidth, stretchWidth != 0 ? " (stretch)" : "", minHeight,
        maxHeight, stretchHeight != 0 ? " (stretch)" : "");
    // The depth is shared by all entries. A group raises it while describing its children, which
    // moves nested lines right without a depth argument.
    return std::string(static_cast<size_t>(indent), ' ') + buf;
}

System::String* GUILayoutEntry::ToString()
{
    return sr::Str(DescribeLine().c_str());
}

// --- word-wrapped entry

GUIWordWrapEntry::GUIWordWrapEntry(GUIStyle* style, GUIContent* source, LayoutOptions* options)
    : GUILayoutEntry(0, 0, 0, 0, style)
{
    content = sr::New<GUIContent>(source != nullptr ? source : GUIContent::none);
    ApplyOptions(options);
    // CalcHeight overwrites minHeight and maxHeight, so heights set by options are kept apart.
    // Otherwise a second CalcHeight would take the first measured height for a forced one and
    // ignore a new width.
    forcedMinHeight = minHeight;
    forcedMaxHeight = maxHeight;
}

// Measures only for bounds that are still 0, so widths set by options hold. Fractions round up,
// 41.2 to 42, to leave the text enough room.
void GUIWordWrapEntry::CalcWidth()
{
    if (minWidth != 0 && maxWidth != 0)
        return;
    float lo = 0, hi = 0;
    m_Style->CalcMinMaxWidth(content, lo, hi);
    lo = std::ceil(lo);
    hi = std::ceil(hi);
    if (minWidth == 0)
        minWidth = lo;
    if (maxWidth == 0)
        maxWidth = hi;
}

// Wraps the text to the width SetHorizontal stored in rect. Without forced values, minimum and
// maximum are both the measured height.
void GUIWordWrapEntry::CalcHeight()
{
    if (forcedMinHeight != 0 && forcedMaxHeight != 0)
        return;
    float h = m_Style->CalcHeight(content, rect.m_Width);
    minHeight = forcedMinHeight != 0 ? forcedMinHeight : h;
    maxHeight = forcedMaxHeight != 0 ? forcedMaxHeight : h;
}

// --- group

GUILayoutGroup::GUILayoutGroup() : GUILayoutEntry(0, 0, 0, 0, GUIStyle::get_none())
{
    entries = sr::New<System::Collections::Generic::List<GUILayoutEntry*>>();
    // The base constructor ran the entry's settings; take the style's margins too.
    ApplyStyleSettings(m_Style);
}

void GUILayoutGroup::ApplyStyleSettings(GUIStyle* style)
{
    // The base call comes first because it raises on a null style, which the margin reads below
    // rely on. The Calc passes may later replace these margins for a group with the none style.
    GUILayoutEntry::ApplyStyleSettings(style);
    RectOffset* margin = style->get_margin();
    groupMarginLeft = margin->get_left();
    groupMarginRight = margin->get_right();
    groupMarginTop = margin->get_top();
    groupMarginBottom = margin->get_bottom();
}

void GUILayoutGroup::ApplyOptions(LayoutOptions* options)
{
    if (options == nullptr)
        return;
    // The base pass raises on null elements, so the loop below can read each option unchecked.
    GUILayoutEntry::ApplyOptions(options);
    for (int32_t i = 0; i < options->get_Length(); ++i)
    {
        GUILayoutOption* option = (*options)[i];
        switch (option->kind)
        {
            case GUILayoutOption::fixedWidth:
            case GUILayoutOption::minWidth:
            case GUILayoutOption::maxWidth:
                // A width option sets the flag CalcHeight reads, and a height option the one
                // CalcWidth reads. A set flag makes a none-style group hold its children's edge
                // margins inside as padding instead of passing them outward.
                heightFlagFromWidthOptions = true;
                break;
            case GUILayoutOption::fixedHeight:
            case GUILayoutOption::minHeight:
            case GUILayoutOption::maxHeight:
                widthFlagFromHeightOptions = true;
                break;
            case GUILayoutOption::spacing:
                spacing = static_cast<float>(sr::Unbox<int32_t>(option->value));
                break;
            default:
                break;
        }
    }
}

// Hands out entries in list order, so a request is matched to its entry by position alone. A
// failed request leaves the cursor in place, and the message reports that index.
GUILayoutEntry* GUILayoutGroup::GetNext()
{
    if (cursor < entries->get_Count())
        return entries->get_Item(cursor++);
    Event* e = Event::get_current();
    std::string message = "Layout mismatch: entry " + std::to_string(cursor) + " was asked of a group of " +
        std::to_string(entries->get_Count()) + " entries in event type " +
        std::to_string(e != nullptr ? static_cast<int32_t>(e->get_rawType()) : -1) +
        "; every event of a pass must make the requests the layout event made.";
    sr::Raise<System::ArgumentException>(message.c_str());
}

// Calculates the children first, then derives the group's limits: in a column the widest child
// decides, in a row the children add up. With children present, a minimum from options can only be
// raised, unless a fixed width in the style replaces both limits.
void GUILayoutGroup::CalcWidth()
{
    int32_t count = entries->get_Count();
    if (count == 0)
    {
        // An empty group is exactly as wide as its padding, even if options set another width.
        maxWidth = minWidth = static_cast<float>(Padding(m_Style)->get_horizontal());
        return;
    }
    int32_t leftMargin = 0, rightMargin = 0;
    childMinWidth = childMaxWidth = 0;
    stretchableCountX = 0;
    bool first = true;
    if (isVertical)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            GUILayoutEntry* child = entries->get_Item(i);
            child->CalcWidth();
            if (child->consideredForMargin)
            {
                int32_t l = child->get_marginLeft(), r = child->get_marginRight();
                leftMargin = first ? l : std::min(leftMargin, l);
                rightMargin = first ? r : std::min(rightMargin, r);
                first = false;
                // Each child counts with its margins; the smallest left and right ones come off
                // after the loop, since they belong to the group's edge. Widths 50 with margins 4
                // and 40 with margins 10 give max(58, 60) - 8 = 52.
                childMinWidth = std::max(child->minWidth + static_cast<float>(l + r), childMinWidth);
                childMaxWidth = std::max(child->maxWidth + static_cast<float>(l + r), childMaxWidth);
            }
            stretchableCountX += child->stretchWidth;
        }
        childMinWidth -= static_cast<float>(leftMargin + rightMargin);
        childMaxWidth -= static_cast<float>(leftMargin + rightMargin);
    }
    else
    {
        int32_t lastMargin = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            GUILayoutEntry* child = entries->get_Item(i);
            child->CalcWidth();
            if (child->consideredForMargin)
            {
                // Neighbouring margins overlap: the gap is the larger of the two. The first child
                // has none, as its left margin goes to the group's edge. Widths 50 and 30, margins
                // 4 and 6, spacing 2 give 52 + 38 = 90.
                int32_t margin = first ? 0 : std::max(lastMargin, child->get_marginLeft());
                childMinWidth += child->minWidth + spacing + static_cast<float>(margin);
                childMaxWidth += child->maxWidth + spacing + static_cast<float>(margin);
                lastMargin = child->get_marginRight();
                first = false;
            }
            else
            {
                childMinWidth += child->minWidth;
                childMaxWidth += child->maxWidth;
            }
            stretchableCountX += child->stretchWidth;
        }
        // The loop added spacing after the last child too. Taking one back turns the 90 above into
        // 88.
        childMinWidth -= spacing;
        childMaxWidth -= spacing;
        leftMargin = entries->get_Item(0)->get_marginLeft();
        rightMargin = lastMargin;
    }
    float padLeft = 0, padRight = 0;
    // A none-style group passes its edge margins outward, where they can overlap with a
    // neighbour's. Otherwise the edge is the larger of padding and margin: 6 and 4 give 6, not 10.
    if (IsNone(m_Style) && !widthFlagFromHeightOptions)
    {
        groupMarginLeft = leftMargin;
        groupMarginRight = rightMargin;
    }
    else
    {
        RectOffset* padding = Padding(m_Style);
        padLeft = static_cast<float>(std::max(padding->get_left(), leftMargin));
        padRight = static_cast<float>(std::max(padding->get_right(), rightMargin));
    }
    minWidth = std::max(minWidth, childMinWidth + padLeft + padRight);
    // Only an undecided maximum comes from the children, and only then does the group take on
    // their stretch counts. A parent row shares out surplus in proportion to that sum.
    if (maxWidth == 0)
    {
        stretchWidth += stretchableCountX + (m_Style->get_stretchWidth() ? 1 : 0);
        maxWidth = childMaxWidth + padLeft + padRight;
    }
    else
    {
        stretchWidth = 0;
    }
    maxWidth = std::max(maxWidth, minWidth);
    if (m_Style->get_fixedWidth() != 0)
    {
        maxWidth = minWidth = m_Style->get_fixedWidth();
        stretchWidth = 0;
    }
}

// CalcWidth with the axes swapped: a column adds up, a row takes the tallest child. Calling this
// before SetHorizontal would measure wrapped text against an outdated width.
void GUILayoutGroup::CalcHeight()
{
    int32_t count = entries->get_Count();
    if (count == 0)
    {
        maxHeight = minHeight = static_cast<float>(Padding(m_Style)->get_vertical());
        return;
    }
    int32_t topMargin = 0, bottomMargin = 0;
    childMinHeight = childMaxHeight = 0;
    stretchableCountY = 0;
    bool first = true;
    if (isVertical)
    {
        int32_t lastMargin = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            GUILayoutEntry* child = entries->get_Item(i);
            child->CalcHeight();
            if (child->consideredForMargin)
            {
                int32_t margin = first ? 0 : std::max(lastMargin, child->get_marginTop());
                childMinHeight += child->minHeight + spacing + static_cast<float>(margin);
                childMaxHeight += child->maxHeight + spacing + static_cast<float>(margin);
                lastMargin = child->get_marginBottom();
                first = false;
            }
            else
            {
                childMinHeight += child->minHeight;
                childMaxHeight += child->maxHeight;
            }
            stretchableCountY += child->stretchHeight;
        }
        childMinHeight -= spacing;
        childMaxHeight -= spacing;
        topMargin = entries->get_Item(0)->get_marginTop();
        bottomMargin = lastMargin;
    }
    else
    {
        for (int32_t i = 0; i < count; ++i)
        {
            GUILayoutEntry* child = entries->get_Item(i);
            child->CalcHeight();
            if (child->consideredForMargin)
            {
                int32_t t = child->get_marginTop(), b = child->get_marginBottom();
                topMargin = first ? t : std::min(topMargin, t);
                bottomMargin = first ? b : std::min(bottomMargin, b);
                first = false;
            }
            // Unlike widths in a column, heights in a row count without margins, and children not
            // considered for margins take part too.
            childMinHeight = std::max(child->minHeight, childMinHeight);
            childMaxHeight = std::max(child->maxHeight, childMaxHeight);
            stretchableCountY += child->stretchHeight;
        }
    }
    float padTop = 0, padBottom = 0;
    if (IsNone(m_Style) && !heightFlagFromWidthOptions)
    {
        groupMarginTop = topMargin;
        groupMarginBottom = bottomMargin;
    }
    else
    {
        RectOffset* padding = Padding(m_Style);
        padTop = static_cast<float>(std::max(padding->get_top(), topMargin));
        padBottom = static_cast<float>(std::max(padding->get_bottom(), bottomMargin));
    }
    minHeight = std::max(minHeight, childMinHeight + padTop + padBottom);
    if (maxHeight == 0)
    {
        stretchHeight += stretchableCountY + (m_Style->get_stretchHeight() ? 1 : 0);
        maxHeight = childMaxHeight + padTop + padBottom;
    }
    else
    {
        stretchHeight = 0;
    }
    maxHeight = std::max(maxHeight, minHeight);
    if (m_Style->get_fixedHeight() != 0)
    {
        maxHeight = minHeight = m_Style->get_fixedHeight();
        stretchHeight = 0;
    }
}

void GUILayoutGroup::SetHorizontal(float x, float width)
{
    GUILayoutEntry::SetHorizontal(x, width);
    // rect keeps the x passed in, while the children are placed from 0, relative to this group.
    if (resetCoords)
        x = 0;
    int32_t count = entries->get_Count();
    RectOffset* padding = Padding(m_Style);
    if (isVertical)
    {
        if (!IsNone(m_Style))
        {
            for (int32_t i = 0; i < count; ++i)
            {
                GUILayoutEntry* child = entries->get_Item(i);
                // Each side is the larger of margin and padding. In a width of 200 with padding 6
                // and margins 4, the child starts at 6 and is offered 188; a maximum of 100
                // without stretch limits it to 100.
                float left = static_cast<float>(std::max(child->get_marginLeft(), padding->get_left()));
                float right = static_cast<float>(std::max(child->get_marginRight(), padding->get_right()));
                float w = width - right - left;
                child->SetHorizontal(x + left, child->stretchWidth != 0 ? w : Clamp(w, child->minWidth, child->maxWidth));
            }
        }
        else
        {
            // Widens the span by the group's own margins so that each child applies its margin
            // from the outer edge. With x 10 and a group margin of 4, children with margins 4 and
            // 10 start at 10 and 16.
            float x0 = x - static_cast<float>(get_marginLeft());
            float w0 = width + static_cast<float>(get_marginHorizontal());
            for (int32_t i = 0; i < count; ++i)
            {
                GUILayoutEntry* child = entries->get_Item(i);
                float w = w0 - static_cast<float>(child->get_marginHorizontal());
                child->SetHorizontal(x0 + static_cast<float>(child->get_marginLeft()),
                    child->stretchWidth != 0 ? w : Clamp(w, child->minWidth, child->maxWidth));
            }
        }
        return;
    }
    if (!IsNone(m_Style))
    {
        float padLeft = static_cast<float>(padding->get_left());
        float padRight = static_cast<float>(padding->get_right());
        if (count > 0)
        {
            padLeft = std::max(padLeft, static_cast<float>(entries->get_Item(0)->get_marginLeft()));
            padRight = std::max(padRight, static_cast<float>(entries->get_Item(count - 1)->get_marginRight()));
        }
        width -= padRight + padLeft;
        x += padLeft;
    }
    width -= spacing * static_cast<float>(count - 1);
    // Puts all children at the same point between minimum and maximum. For totals of 100 and 200,
    // a width of 150 gives 0.5; below 100 it stays 0, so children keep their minimum and run over
    // the edge. Equal totals would divide by zero.
    float t = childMinWidth == childMaxWidth
        ? 0.0f
        : Clamp((width - childMinWidth) / (childMaxWidth - childMinWidth), 0.0f, 1.0f);
    // Width beyond all maximums is shared by stretch count: 60 spare units over a count of 2 give
    // 30 each, and a child with stretchWidth 2 takes both shares.
    float perStretch = width > childMaxWidth && stretchableCountX > 0
        ? (width - childMaxWidth) / static_cast<float>(stretchableCountX)
        : 0.0f;
    int32_t lastMargin = 0;
    bool first = true;
    for (int32_t i = 0; i < count; ++i)
    {
        GUILayoutEntry* child = entries->get_Item(i);
        float w = Lerp(child->minWidth, child->maxWidth, t) + perStretch * static_cast<float>(child->stretchWidth);
        if (child->consideredForMargin)
        {
            int32_t m = first ? 0 : child->get_marginLeft();
            x += static_cast<float>(std::max(lastMargin, m));
            lastMargin = child->get_marginRight();
            first = false;
        }
        // Only the values handed to the child are rounded; x keeps its fraction, so errors don't
        // pile up. Widths of 33.3 start at 0, 33 and 67, where adding rounded widths would put the
        // third at 66.
        child->SetHorizontal(LayoutRound(x), LayoutRound(w));
        x += w + spacing;
    }
}

// SetHorizontal with the axes swapped: a row offers each child the full height, a column shares it
// out.
void GUILayoutGroup::SetVertical(float y, float height)
{
    GUILayoutEntry::SetVertical(y, height);
    int32_t count = entries->get_Count();
    // Returns before the code below reads the first and last child, which an empty list does not
    // have.
    if (count == 0)
        return;
    if (resetCoords)
        y = 0;
    RectOffset* padding = Padding(m_Style);
    if (!isVertical)
    {
        if (!IsNone(m_Style))
        {
            for (int32_t i = 0; i < count; ++i)
            {
                GUILayoutEntry* child = entries->get_Item(i);
                float top = static_cast<float>(std::max(child->get_marginTop(), padding->get_top()));
                float bottom = static_cast<float>(std::max(child->get_marginBottom(), padding->get_bottom()));
                float h = height - bottom - top;
                child->SetVertical(y + top, child->stretchHeight != 0 ? h : Clamp(h, child->minHeight, child->maxHeight));
            }
        }
        else
        {
            float y0 = y - static_cast<float>(get_marginTop());
            float h0 = height + static_cast<float>(get_marginVertical());
            for (int32_t i = 0; i < count; ++i)
            {
                GUILayoutEntry* child = entries->get_Item(i);
                float h = h0 - static_cast<float>(child->get_marginVertical());
                child->SetVertical(y0 + static_cast<float>(child->get_marginTop()),
                    child->stretchHeight != 0 ? h : Clamp(h, child->minHeight, child->maxHeight));
            }
        }
        return;
    }
    if (!IsNone(m_Style))
    {
        float padTop = static_cast<float>(padding->get_top());
        float padBottom = static_cast<float>(padding->get_bottom());
        padTop = std::max(padTop, static_cast<float>(entries->get_Item(0)->get_marginTop()));
        padBottom = std::max(padBottom, static_cast<float>(entries->get_Item(count - 1)->get_marginBottom()));
        height -= padBottom + padTop;
        y += padTop;
    }
    height -= spacing * static_cast<float>(count - 1);
    float t = childMinHeight == childMaxHeight
        ? 0.0f
        : Clamp((height - childMinHeight) / (childMaxHeight - childMinHeight), 0.0f, 1.0f);
    float perStretch = height > childMaxHeight && stretchableCountY > 0
        ? (height - childMaxHeight) / static_cast<float>(stretchableCountY)
        : 0.0f;
    int32_t lastMargin = 0;
    bool first = true;
    for (int32_t i = 0; i < count; ++i)
    {
        GUILayoutEntry* child = entries->get_Item(i);
        float h = Lerp(child->minHeight, child->maxHeight, t) + perStretch * static_cast<float>(child->stretchHeight);
        if (child->consideredForMargin)
        {
            int32_t m = first ? 0 : child->get_marginTop();
            y += static_cast<float>(std::max(lastMargin, m));
            lastMargin = child->get_marginBottom();
            first = false;
        }
        child->SetVertical(LayoutRound(y), LayoutRound(h));
        y += h + spacing;
    }
}

System::String* GUILayoutGroup::ToString()
{
    std::string text = DescribeLine() + " [children " + std::to_string(childMinHeight) + "] {\n";
    {
        // The depth comes back even when a child's description throws.
        struct Indent
        {
            Indent() { indent += 4; }
            ~Indent() { indent -= 4; }
        } deeper;
        for (int32_t i = 0; i < entries->get_Count(); ++i)
            text += sr::ToUtf8(entries->get_Item(i)->ToString()) + "\n";
    }
    text += std::string(static_cast<size_t>(indent), ' ') + "}";
    return sr::Str(text.c_str());
}

// --- scroll group

void GUIScrollGroup::CalcWidth()
{
    // Sizes from options are set aside and zeroed so the base pass finds the content's natural
    // size. Left in place, a minimum of 300 would pass for content 300 wide and bring up a
    // scrollbar in narrower views.
    float oldMin = minWidth, oldMax = maxWidth;
    if (allowHorizontalScroll)
        minWidth = maxWidth = 0;
    GUILayoutGroup::CalcWidth();
    calcMinWidth = minWidth;
    calcMaxWidth = maxWidth;
    if (!allowHorizontalScroll)
        return;
    // The view may shrink to a small stub and scroll the rest.
    if (minWidth > 32)
        minWidth = 32;
    if (oldMin != 0)
        minWidth = oldMin;
    if (oldMax != 0)
    {
        maxWidth = oldMax;
        stretchWidth = 0;
    }
}

// SetHorizontal must have decided on the horizontal scrollbar by now, since the bar takes up
// height.
void GUIScrollGroup::CalcHeight()
{
    float oldMin = minHeight, oldMax = maxHeight;
    if (allowVerticalScroll)
        minHeight = maxHeight = 0;
    GUILayoutGroup::CalcHeight();
    calcMinHeight = minHeight;
    calcMaxHeight = maxHeight;
    if (needsHorizontalScrollbar)
    {
        if (horizontalScrollbar == nullptr)
            sr::Raise<System::NullReferenceException>();
        // Added after calcMinHeight is stored, which thus stays the height of the content alone. A
        // bar 15 high with a top margin of 1 adds 16 to both limits.
        float bar = horizontalScrollbar->get_fixedHeight() + static_cast<float>(Margin(horizontalScrollbar)->get_top());
        minHeight += bar;
        maxHeight += bar;
    }
    if (!allowVerticalScroll)
        return;
    if (minHeight > 32)
        minHeight = 32;
    if (oldMin != 0)
        minHeight = oldMin;
    if (oldMax != 0)
    {
        maxHeight = oldMax;
        stretchHeight = 0;
    }
}

// Room for the vertical bar comes off first: a width of 100 less a bar of 15 and its margin of 1
// leaves 84. Content needing 120 is then laid out at 120 with a horizontal scrollbar, or, if
// scrolling is not allowed, gets the 84.
void GUIScrollGroup::SetHorizontal(float x, float width)
{
    float client = width;
    if (needsVerticalScrollbar)
    {
        if (verticalScrollbar == nullptr)
            sr::Raise<System::NullReferenceException>();
        client -= verticalScrollbar->get_fixedWidth() + static_cast<float>(Margin(verticalScrollbar)->get_left());
    }
    if (allowHorizontalScroll && client < calcMinWidth)
    {
        needsHorizontalScrollbar = true;
        minWidth = calcMinWidth;
        maxWidth = calcMaxWidth;
        GUILayoutGroup::SetHorizontal(x, calcMinWidth);
        // The base call stored the content's width in rect. rect stands for the visible view, and
        // clientWidth for the content.
        rect.m_Width = width;
        clientWidth = calcMinWidth;
        return;
    }
    needsHorizontalScrollbar = false;
    if (allowHorizontalScroll)
    {
        minWidth = calcMinWidth;
        maxWidth = calcMaxWidth;
    }
    GUILayoutGroup::SetHorizontal(x, client);
    rect.m_Width = width;
    clientWidth = client;
}

// Content higher than the room left by the horizontal bar is placed at its full calcMinHeight,
// while rect keeps the visible height.
void GUIScrollGroup::SetVertical(float y, float height)
{
    float client = height;
    if (needsHorizontalScrollbar)
    {
        if (horizontalScrollbar == nullptr)
            sr::Raise<System::NullReferenceException>();
        client -= horizontalScrollbar->get_fixedHeight() + static_cast<float>(Margin(horizontalScrollbar)->get_top());
    }
    if (allowVerticalScroll && client < calcMinHeight)
    {
        // Widths were placed without a vertical scrollbar. Now that one is needed, the content is
        // laid out again in less width: 200 less a bar of 15 and a margin of 1 is 184.
        if (!needsHorizontalScrollbar && !needsVerticalScrollbar)
        {
            if (verticalScrollbar == nullptr)
                sr::Raise<System::NullReferenceException>();
            clientWidth = rect.m_Width - verticalScrollbar->get_fixedWidth() -
                static_cast<float>(Margin(verticalScrollbar)->get_left());
            // This floor keeps the nested SetHorizontal out of its overflow branch, so no
            // horizontal scrollbar appears as well. With a calcMinWidth of 190, the 184 above
            // becomes 190.
            if (clientWidth < calcMinWidth)
                clientWidth = calcMinWidth;
            float outerWidth = rect.m_Width;
            SetHorizontal(rect.m_XMin, clientWidth);
            // Narrower text may wrap into more lines, so heights are measured again. This also
            // renews calcMinHeight, which the placement below uses.
            CalcHeight();
            rect.m_Width = outerWidth;
        }
        // The content's limits apply only while the base places the children; the view's own
        // limits return afterwards.
        float oldMin = minHeight, oldMax = maxHeight;
        minHeight = calcMinHeight;
        maxHeight = calcMaxHeight;
        GUILayoutGroup::SetVertical(y, calcMinHeight);
        minHeight = oldMin;
        maxHeight = oldMax;
        rect.m_Height = height;
        clientHeight = calcMinHeight;
        return;
    }
    if (allowVerticalScroll)
    {
        minHeight = calcMinHeight;
        maxHeight = calcMaxHeight;
    }
    GUILayoutGroup::SetVertical(y, client);
    rect.m_Height = height;
    clientHeight = client;
}

// Defines each class after the base it names. The strings are the names registered for scripts, so
// renaming a C++ member need not change them, while editing a string changes the script side.
void RegisterLayoutEntries(sr::Image* image)
{
    sr::DefineClass<GUILayoutOption, System::Object>(image, "SedgeEngine", "GUILayoutOption")
        .Field("kind", &GUILayoutOption::kind, sr::kFieldPrivate)
        .Field("value", &GUILayoutOption::value, sr::kFieldPrivate);
    using E = GUILayoutEntry;
    sr::DefineClass<E, System::Object>(image, "SedgeEngine", "GUILayoutEntry")
        .Field("minWidth", &E::minWidth)
        .Field("maxWidth", &E::maxWidth)
        .Field("minHeight", &E::minHeight)
        .Field("maxHeight", &E::maxHeight)
        .Field("rect", &E::rect)
        .Field("stretchWidth", &E::stretchWidth)
        .Field("stretchHeight", &E::stretchHeight)
        .Field("consideredForMargin", &E::consideredForMargin)
        .Field("m_Style", &E::m_Style, sr::kFieldPrivate);
    sr::DefineClass<GUIWordWrapEntry, GUILayoutEntry>(image, "SedgeEngine", "GUIWordWrapEntry");
    using G = GUILayoutGroup;
    sr::DefineClass<G, GUILayoutEntry>(image, "SedgeEngine", "GUILayoutGroup")
        .Field("entries", &G::entries)
        .Field("isVertical", &G::isVertical)
        .Field("resetCoords", &G::resetCoords)
        .Field("spacing", &G::spacing)
        .Field("isWindow", &G::isWindow)
        .Field("windowID", &G::windowID);
    using S = GUIScrollGroup;
    sr::DefineClass<S, GUILayoutGroup>(image, "SedgeEngine", "GUIScrollGroup")
        .Field("clientWidth", &S::clientWidth)
        .Field("clientHeight", &S::clientHeight)
        .Field("needsHorizontalScrollbar", &S::needsHorizontalScrollbar)
        .Field("needsVerticalScrollbar", &S::needsVerticalScrollbar);
}
}
