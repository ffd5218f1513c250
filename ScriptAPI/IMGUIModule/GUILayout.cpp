/*
 * Places GUI controls automatically: each call prepares a content and a style, asks
 * GUILayoutUtility for a rectangle and hands all three to the matching GUI control. The calls run
 * again on every event, and areas, scroll views and windows write their size settings into the
 * layout group only during the Layout event. Groups live in GUILayoutUtility::current, whose
 * topLevel is the one that receives new entries. Areas and scroll views also open a clip through
 * GUIContainers, so a begin must be followed by its matching end in nesting order.
 */
#include "ScriptAPI/IMGUIModule/GUILayout.h"

#include <algorithm>

#include "Platform/ScriptRuntime/Metadata.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUIContainers.h"

namespace SedgeEngine
{
namespace
{
// A missing current event counts as not being a Layout event.
bool IsLayoutEvent()
{
    Event* e = Event::get_current();
    return e != nullptr && e->get_type() == EventType::Layout;
}

// Raises here when there is no skin, so callers can go straight on to fetch a style from the
// result.
GUISkin* Skin()
{
    GUISkin* skin = GUI::get_skin();
    if (skin == nullptr)
        sr::Raise<System::NullReferenceException>();
    return skin;
}

// The group class is passed as a type object because GUILayoutUtility is told which kind to use;
// BeginScrollView passes GUIScrollGroup in its place.
System::Type* PlainGroup()
{
    return sr::TypeObjectOf(sr::ClassOf<GUILayoutGroup>());
}

LayoutOptions* One(GUILayoutOption* option)
{
    auto* options = LayoutOptions::New(1);
    (*options)[0] = option;
    return options;
}

// Spaces take no part in margin collapsing.
void MarkLastAsSpace()
{
    // The flag is written in the Layout event only. It goes on the last entry of the open group,
    // so the call must come directly after the GetRect that added the space.
    if (!IsLayoutEvent())
        return;
    auto* entries = GUILayoutUtility::current->topLevel->entries;
    // Guards the Count - 1 index against an empty group.
    if (entries->get_Count() > 0)
        entries->get_Item(entries->get_Count() - 1)->consideredForMargin = false;
}

// The slider measures this text for its height and minimum width.
const char* const kSliderMeasureText = "mmmmm";

void DoGroup(bool vertical, GUIContent* content, GUIStyle* style, LayoutOptions* options)
{
    // The orientation is set on every event, not just Layout, since Space and FlexibleSpace read
    // it each time they run.
    GUILayoutGroup* g = GUILayoutUtility::BeginGroup(style, options, PlainGroup());
    g->isVertical = vertical;
    // Both tests compare pointers, so passing a separate content still draws a box even if it has
    // nothing to show. A group with a box also requests a control id inside GUI::Box, and a plain
    // group does not.
    if (style != GUIStyle::get_none() || content != GUIContent::none)
        GUI::Box(g->rect, content, style);
}
}

// --- options

GUILayoutOption* GUILayout::Width(float width)
{
    // Size options carry a boxed float, and the option type tells which limit the number applies
    // to.
    return sr::New<GUILayoutOption>(GUILayoutOption::fixedWidth, sr::Box(width));
}
GUILayoutOption* GUILayout::Height(float height)
{
    return sr::New<GUILayoutOption>(GUILayoutOption::fixedHeight, sr::Box(height));
}
GUILayoutOption* GUILayout::MinWidth(float minWidth)
{
    return sr::New<GUILayoutOption>(GUILayoutOption::minWidth, sr::Box(minWidth));
}
GUILayoutOption* GUILayout::MaxWidth(float maxWidth)
{
    return sr::New<GUILayoutOption>(GUILayoutOption::maxWidth, sr::Box(maxWidth));
}
GUILayoutOption* GUILayout::MinHeight(float minHeight)
{
    return sr::New<GUILayoutOption>(GUILayoutOption::minHeight, sr::Box(minHeight));
}
GUILayoutOption* GUILayout::ExpandWidth(bool expand)
{
    // Stretch options carry a boxed int32, unlike the float sizes. True becomes 1 and false
    // becomes 0, so false is an explicit request not to stretch, which differs from giving no
    // option at all.
    return sr::New<GUILayoutOption>(GUILayoutOption::stretchWidth, sr::Box(int32_t(expand ? 1 : 0)));
}
GUILayoutOption* GUILayout::ExpandHeight(bool expand)
{
    return sr::New<GUILayoutOption>(GUILayoutOption::stretchHeight, sr::Box(int32_t(expand ? 1 : 0)));
}

// --- controls

void GUILayout::Label(System::String* text, LayoutOptions* options)
{
    Label(GUIContent::Temp(text), options);
}
void GUILayout::Label(GUIContent* content, LayoutOptions* options)
{
    // One style is used for measuring and for drawing; different ones could give a rectangle that
    // does not fit what is drawn.
    GUIStyle* style = Skin()->get_label();
    GUI::Label(GUILayoutUtility::GetRect(content, style, options), content, style);
}
void GUILayout::Label(System::String* text, GUIStyle* style, LayoutOptions* options)
{
    // The scratch content is filled once and serves both the measuring and the drawing. Nothing
    // between the two may call Temp with another string, or the label would draw that one.
    GUIContent* content = GUIContent::Temp(text);
    GUI::Label(GUILayoutUtility::GetRect(content, style, options), content, style);
}
void GUILayout::Box(Texture* image, LayoutOptions* options)
{
    // Uses the image scratch content, which is separate from the text one, so string calls to Temp
    // leave it alone.
    GUIContent* content = GUIContent::Temp(image);
    GUIStyle* style = Skin()->get_box();
    GUI::Box(GUILayoutUtility::GetRect(content, style, options), content, style);
}
void GUILayout::Box(System::String* text, LayoutOptions* options)
{
    Box(text, Skin()->get_box(), options);
}
void GUILayout::Box(System::String* text, GUIStyle* style, LayoutOptions* options)
{
    GUIContent* content = GUIContent::Temp(text);
    GUI::Box(GUILayoutUtility::GetRect(content, style, options), content, style);
}
bool GUILayout::Button(System::String* text, LayoutOptions* options)
{
    return Button(text, Skin()->get_button(), options);
}
bool GUILayout::Button(System::String* text, GUIStyle* style, LayoutOptions* options)
{
    GUIContent* content = GUIContent::Temp(text);
    // GetRect runs on every event and its result goes straight to GUI::Button, which needs the
    // same rectangle for hit testing as for drawing.
    return GUI::Button(GUILayoutUtility::GetRect(content, style, options), content, style);
}
bool GUILayout::Toggle(bool value, System::String* text, LayoutOptions* options)
{
    GUIContent* content = GUIContent::Temp(text);
    GUIStyle* style = Skin()->get_toggle();
    return GUI::Toggle(GUILayoutUtility::GetRect(content, style, options), value, content, style);
}

System::String* GUILayout::TextField(System::String* text, LayoutOptions* options)
{
    return DoTextField(text, -1, false, Skin()->get_textField(), options);
}
System::String* GUILayout::TextField(System::String* text, GUIStyle* style, LayoutOptions* options)
{
    return DoTextField(text, -1, false, style, options);
}
System::String* GUILayout::TextArea(System::String* text, GUIStyle* style, LayoutOptions* options)
{
    return DoTextField(text, -1, true, style, options);
}
// Measures, then edits. While focused, the field is measured with the composition appended: text
// "ab" and composition "c" reserve room for "abc", yet the control is given "ab". The id is
// requested first because the focus test depends on it.
System::String* GUILayout::DoTextField(System::String* text, int32_t maxLength, bool multiline, GUIStyle* style,
    LayoutOptions* options)
{
    const int32_t id = GUIUtility::GetControlID(FocusType::Keyboard);
    GUIContent* content = GUIContent::Temp(text);
    const bool focused = GUIUtility::get_keyboardControl() == id;
    // A field being composed into grows to hold the composition, which is never returned as text.
    if (focused)
        content = GUIContent::Temp(System::String::Concat(text, Input::get_compositionString()));
    const Rect position = GUILayoutUtility::GetRect(content, style, options);
    // Temp returns the same scratch object each time, so it still holds the longer string at this
    // point. Without the refill the composition would go into the control as if it were typed
    // text.
    if (focused)
        content = GUIContent::Temp(text);
    GUI::DoTextField(position, id, content, multiline, maxLength, style);
    // The text is read back from the content after the control has run, so a change the control
    // makes there reaches the caller.
    return content->get_text();
}

int32_t GUILayout::Toolbar(int32_t selected, sr::Array<System::String*>* texts, LayoutOptions* options)
{
    return Toolbar(selected, texts, Skin()->get_button(), options);
}
int32_t GUILayout::Toolbar(int32_t selected, sr::Array<System::String*>* texts, GUIStyle* style,
    LayoutOptions* options)
{
    // Builds a new content per string on every call, since a single scratch object could not hold
    // all the labels at once. A null array raises in Temp.
    return Toolbar(selected, GUIContent::Temp(texts), style, options);
}
int32_t GUILayout::Toolbar(int32_t selected, sr::Array<GUIContent*>* contents, GUIStyle* style, LayoutOptions* options)
{
    return Toolbar(selected, contents, nullptr, style, GUI::ToolbarButtonSize::Fixed, options);
}
int32_t GUILayout::Toolbar(int32_t selected, sr::Array<GUIContent*>* contents, GUIStyle* style,
    GUI::ToolbarButtonSize buttonSize, LayoutOptions* options)
{
    return Toolbar(selected, contents, nullptr, style, buttonSize, options);
}

// Computes the room for a row of buttons: one height, the tallest, and a width that depends on the
// button size mode. For widths 40, 60 and 50 with three gaps of 4, Fixed gives 12 + 3 * 60 = 192
// and FitToContents gives 12 + 150 = 162. An empty array yields 0 by 0.
Vector2 GUILayout::ToolbarSize(sr::Array<GUIContent*>* contents, GUIStyle* style, GUI::ToolbarButtonSize buttonSize)
{
    if (contents == nullptr)
        sr::Raise<System::NullReferenceException>();
    GUIStyle *first = nullptr, *mid = nullptr, *last = nullptr;
    GUI::FindSegmentStyles(style, first, mid, last);
    int32_t count = contents->get_Length();
    // A lone button keeps the base style, as it is neither a first nor a last segment.
    GUIStyle* currentStyle = count > 1 ? first : style;
    float widest = 0, total = 0, height = 0, gaps = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        // Looks one button ahead. With three buttons the styles run first, mid, last; with two, i
        // = 0 already equals count - 2, so first is followed by last.
        GUIStyle* nextStyle = count == 1 ? style : (i == count - 2 ? last : mid);
        Vector2 size = currentStyle->CalcSize((*contents)[i]);
        widest = std::max(widest, size.x);
        total += size.x;
        height = std::max(height, size.y);
        // Neighbouring margins overlap instead of adding up: a right margin of 4 beside a left
        // margin of 6 makes a gap of 6. The final button has no neighbour, so its right margin
        // counts alone.
        if (i == count - 1)
            gaps += static_cast<float>(currentStyle->get_margin()->get_right());
        else
            gaps += static_cast<float>(
                std::max(currentStyle->get_margin()->get_right(), nextStyle->get_margin()->get_left()));
        currentStyle = nextStyle;
    }
    // Any other button size mode leaves the width at 0.
    float width = 0;
    if (buttonSize == GUI::ToolbarButtonSize::Fixed)
        width = gaps + widest * static_cast<float>(count);
    else if (buttonSize == GUI::ToolbarButtonSize::FitToContents)
        width = gaps + total;
    return Vector2{width, height};
}

// The other Toolbar overloads end here, and they pass null for `enabled`. The size is computed
// before the rectangle is requested, so a null contents array raises without having added an entry
// to the layout.
int32_t GUILayout::Toolbar(int32_t selected, sr::Array<GUIContent*>* contents, sr::Array<bool>* enabled,
    GUIStyle* style, GUI::ToolbarButtonSize buttonSize, LayoutOptions* options)
{
    Vector2 size = ToolbarSize(contents, style, buttonSize);
    Rect position = GUILayoutUtility::GetRect(size.x, size.y, style, options);
    return GUI::Toolbar(position, selected, contents, nullptr, style, buttonSize, enabled);
}

float GUILayout::HorizontalSlider(float value, float leftValue, float rightValue, LayoutOptions* options)
{
    GUISkin* skin = Skin();
    GUIStyle* slider = skin->m_Styles[GUISkin::kHorizontalSlider];
    GUIStyle* thumb = skin->m_Styles[GUISkin::kHorizontalSliderThumb];
    // The value plays no part in the measuring, so the slider keeps its size while it is dragged.
    Rect position = GUILayoutUtility::GetRect(GUIContent::Temp(sr::Str(kSliderMeasureText)), slider, options);
    return GUI::HorizontalSlider(position, value, leftValue, rightValue, slider, thumb);
}

// --- spaces and groups

void GUILayout::Space(float pixels)
{
    // Checked before GUILayoutUtility::current is touched, because a space makes sense only inside
    // a GUI pass.
    GUIUtility::CheckInsideGUIPass();
    // The space runs along the open group's direction and is zero across it. Space(10) requests 0
    // by 10 with a fixed height in a vertical group, and 10 by 0 with a fixed width in a
    // horizontal one.
    if (GUILayoutUtility::current->topLevel->isVertical)
        GUILayoutUtility::GetRect(0, pixels, GUILayoutUtility::get_spaceStyle(), One(Height(pixels)));
    else
        GUILayoutUtility::GetRect(pixels, 0, GUILayoutUtility::get_spaceStyle(), One(Width(pixels)));
    MarkLastAsSpace();
}

void GUILayout::FlexibleSpace()
{
    GUIUtility::CheckInsideGUIPass();
    // The stretch direction follows the open group. The option is created with the value 1, which
    // is then replaced, and the replacement stays an int32 like the value it overwrites.
    GUILayoutOption* option =
        GUILayoutUtility::current->topLevel->isVertical ? ExpandHeight(true) : ExpandWidth(true);
    // Far more weight than any control, so the space takes all the free room.
    option->value = sr::Box(int32_t(10000));
    GUILayoutUtility::GetRect(0, 0, GUILayoutUtility::get_spaceStyle(), One(option));
    MarkLastAsSpace();
}

void GUILayout::BeginHorizontal(LayoutOptions* options)
{
    // The shared `none` content and style are what DoGroup recognises as a group without a box.
    BeginHorizontal(GUIContent::none, GUIStyle::get_none(), options);
}
void GUILayout::BeginHorizontal(GUIContent* content, GUIStyle* style, LayoutOptions* options)
{
    DoGroup(false, content, style, options);
}
// EndGroup is told no orientation, so this closes the innermost group exactly as EndVertical does;
// correct pairing is up to the caller.
void GUILayout::EndHorizontal() { GUILayoutUtility::EndGroup(); }
void GUILayout::BeginVertical(LayoutOptions* options)
{
    BeginVertical(GUIContent::none, GUIStyle::get_none(), options);
}
void GUILayout::BeginVertical(GUIContent* content, GUIStyle* style, LayoutOptions* options)
{
    DoGroup(true, content, style, options);
}
void GUILayout::EndVertical() { GUILayoutUtility::EndGroup(); }

void GUILayout::BeginArea(Rect screenRect) { BeginArea(screenRect, GUIContent::none, GUIStyle::get_none()); }
void GUILayout::BeginArea(Rect screenRect, GUIStyle* style) { BeginArea(screenRect, GUIContent::none, style); }
// Opens a layout group of a given size and then a clip at its rectangle. The clip is pushed on
// every event, while the group's settings are written in the Layout event and reused by the
// others.
void GUILayout::BeginArea(Rect screenRect, GUIContent* content, GUIStyle* style)
{
    GUIUtility::CheckInsideGUIPass();
    GUILayoutGroup* g = GUILayoutUtility::BeginArea(style, PlainGroup());
    if (IsLayoutEvent())
    {
        g->resetCoords = true;
        // Equal minimum and maximum pin the size, so the contents can neither grow nor shrink the
        // area.
        g->minWidth = g->maxWidth = screenRect.m_Width;
        g->minHeight = g->maxHeight = screenRect.m_Height;
        // Moves only the left and top edges; the right and bottom ones stay where the group had
        // them. The requested size is carried by the limits set above, not by this rectangle.
        g->rect = Rect::MinMaxRect(screenRect.m_XMin, screenRect.m_YMin, g->rect.m_XMin + g->rect.m_Width,
            g->rect.m_YMin + g->rect.m_Height);
    }
    GUIContainers::BeginGroup(g->rect, content, style, Vector2{0, 0});
}

void GUILayout::EndArea()
{
    GUIUtility::CheckInsideGUIPass();
    Event* e = Event::get_current();
    // An area that consumed its event must not unbalance the group stack.
    if (e != nullptr && e->get_type() == EventType::Used)
        return;
    auto* stack = GUILayoutUtility::current->layoutGroups;
    if (stack->get_Count() == 0)
    {
        // An unmatched end: report it and leave the tree and the clip alone.
        Debug::LogError("GUILayout: EndArea was called with no area open; every begin needs one end.");
        return;
    }
    // Unwinds in the reverse order of BeginArea: the group leaves the stack, topLevel moves to the
    // one below, and the clip is closed last.
    stack->RemoveAt(stack->get_Count() - 1);
    // When the stack runs empty a new group takes over, so topLevel is never left null or pointing
    // at the closed area.
    GUILayoutUtility::current->topLevel =
        stack->get_Count() > 0 ? stack->get_Item(stack->get_Count() - 1) : sr::New<GUILayoutGroup>();
    GUIContainers::EndGroup();
}

// Takes the two scrollbar styles and the background from the current skin, and shows scrollbars
// only when needed, as both always-show flags are false.
Vector2 GUILayout::BeginScrollView(Vector2 scrollPosition, LayoutOptions* options)
{
    GUISkin* skin = Skin();
    return BeginScrollView(scrollPosition, false, false, skin->m_Styles[GUISkin::kHorizontalScrollbar],
        skin->m_Styles[GUISkin::kVerticalScrollbar], skin->m_Styles[GUISkin::kScrollView], options);
}

// Sets up the scroll group in the Layout event, then opens the clipped view on every event. The
// returned position is the one to pass in next time, so a caller that drops it loses the
// scrolling.
Vector2 GUILayout::BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical,
    GUIStyle* horizontalScrollbar, GUIStyle* verticalScrollbar, GUIStyle* background, LayoutOptions* options)
{
    GUIUtility::CheckInsideGUIPass();
    // The options are held back with a null here and applied further down. The cast depends on
    // having asked for a GUIScrollGroup.
    auto* g = sr::Cast<GUIScrollGroup>(GUILayoutUtility::BeginGroup(background, nullptr,
        sr::TypeObjectOf(sr::ClassOf<GUIScrollGroup>())));
    if (IsLayoutEvent())
    {
        g->resetCoords = true;
        g->isVertical = true;
        g->stretchWidth = 1;
        g->stretchHeight = 1;
        g->horizontalScrollbar = horizontalScrollbar;
        g->verticalScrollbar = verticalScrollbar;
        g->needsHorizontalScrollbar = alwaysShowHorizontal;
        g->needsVerticalScrollbar = alwaysShowVertical;
        // Comes after the defaults, so the caller's options win: ExpandWidth(false) replaces the
        // stretchWidth of 1 set above.
        g->ApplyOptions(options);
    }
    // The view rectangle starts at 0,0 and has the size of the laid-out contents, while g->rect is
    // the part visible on screen.
    return GUIContainers::BeginScrollView(g->rect, scrollPosition, Rect{0, 0, g->clientWidth, g->clientHeight},
        alwaysShowHorizontal, alwaysShowVertical, horizontalScrollbar, verticalScrollbar, background);
}

// Handles the scroll wheel unless the caller asks otherwise through the other overload.
void GUILayout::EndScrollView() { EndScrollView(true); }
void GUILayout::EndScrollView(bool handleScrollWheel)
{
    // The layout group is closed before the clipped view, undoing both steps of BeginScrollView.
    GUILayoutUtility::EndGroup();
    GUIContainers::EndScrollView(handleScrollWheel);
}

// Runs as the body of a window and prepares its root layout group before calling the user's
// function. The Layout event records the window's rectangle, options, id and style in the group;
// other events only rewind it.
void LayoutedWindow::DoWindow(int32_t windowID)
{
    GUILayoutGroup* g = GUILayoutUtility::current->topLevel;
    if (IsLayoutEvent())
    {
        g->resetCoords = true;
        g->rect = m_ScreenRect;
        if (m_Options != nullptr)
            g->ApplyOptions(m_Options);
        g->isWindow = true;
        g->windowID = windowID;
        g->set_style(m_Style);
    }
    else
    {
        // Starts the group's entries from the beginning again, so the first control of this event
        // gets the first rectangle laid out. Without it the controls would continue from wherever
        // the last event stopped.
        g->ResetCursor();
    }
    // A window without a function is allowed; it is laid out with no contents.
    if (m_Func != nullptr)
        m_Func->Invoke(windowID);
}

Rect GUILayout::Window(int32_t id, Rect screenRect, GUI::WindowFunction* func, System::String* text,
    LayoutOptions* options)
{
    GUIUtility::CheckInsideGUIPass();
    GUIStyle* style = Skin()->get_window();
    // A new object for each call carries that call's function, rectangle, options and style to
    // DoWindow, which runs through the delegate and not here.
    auto* window = sr::New<LayoutedWindow>(func, screenRect, options, style);
    // The delegate wraps DoWindow instead of the user's function, so the layout group is prepared
    // before any of the window's own controls ask for a rectangle.
    auto* bound = GUI::WindowFunction::FromLambda([window](int32_t windowID) { window->DoWindow(windowID); }, window);
    return GUIContainers::Window(id, screenRect, bound, GUIContent::Temp(text), style);
}

// Publishes the layout calls to the script runtime by name. The casts pick one overload where a
// name has several, and each parameter list must follow the order of the C++ signature. The
// Toolbar overload with the `enabled` array and DoTextField are not published, so scripts reach
// them only through the others.
void RegisterGUILayout(sr::Image* image)
{
    // Only the style is published; the window's function, rectangle and options stay on the C++
    // side.
    sr::DefineClass<LayoutedWindow, System::Object>(image, "SedgeEngine", "LayoutedWindow")
        .Field("m_Style", &LayoutedWindow::m_Style, sr::kFieldPrivate);
    using L = GUILayout;
    using S = System::String;
    using O = LayoutOptions;
    sr::DefineClass<L, System::Object>(image, "SedgeEngine", "GUILayout")
        .Method<&L::Width>("Width", {"width"})
        .Method<&L::Height>("Height", {"height"})
        .Method<&L::MinWidth>("MinWidth", {"minWidth"})
        .Method<&L::MaxWidth>("MaxWidth", {"maxWidth"})
        .Method<&L::MinHeight>("MinHeight", {"minHeight"})
        .Method<&L::ExpandWidth>("ExpandWidth", {"expand"})
        .Method<&L::ExpandHeight>("ExpandHeight", {"expand"})
        .Method<static_cast<void (*)(S*, O*)>(&L::Label)>("Label", {"text", "options"})
        .Method<static_cast<void (*)(GUIContent*, O*)>(&L::Label)>("Label", {"content", "options"})
        .Method<static_cast<void (*)(S*, GUIStyle*, O*)>(&L::Label)>("Label", {"text", "style", "options"})
        .Method<static_cast<void (*)(Texture*, O*)>(&L::Box)>("Box", {"image", "options"})
        .Method<static_cast<void (*)(S*, O*)>(&L::Box)>("Box", {"text", "options"})
        .Method<static_cast<void (*)(S*, GUIStyle*, O*)>(&L::Box)>("Box", {"text", "style", "options"})
        .Method<static_cast<bool (*)(S*, O*)>(&L::Button)>("Button", {"text", "options"})
        .Method<static_cast<bool (*)(S*, GUIStyle*, O*)>(&L::Button)>("Button", {"text", "style", "options"})
        .Method<&L::Toggle>("Toggle", {"value", "text", "options"})
        .Method<static_cast<S* (*)(S*, O*)>(&L::TextField)>("TextField", {"text", "options"})
        .Method<static_cast<S* (*)(S*, GUIStyle*, O*)>(&L::TextField)>("TextField", {"text", "style", "options"})
        .Method<&L::TextArea>("TextArea", {"text", "style", "options"})
        .Method<static_cast<int32_t (*)(int32_t, sr::Array<S*>*, O*)>(&L::Toolbar)>("Toolbar",
            {"selected", "texts", "options"})
        .Method<static_cast<int32_t (*)(int32_t, sr::Array<S*>*, GUIStyle*, O*)>(&L::Toolbar)>("Toolbar",
            {"selected", "texts", "style", "options"})
        .Method<static_cast<int32_t (*)(int32_t, sr::Array<GUIContent*>*, GUIStyle*, O*)>(&L::Toolbar)>("Toolbar",
            {"selected", "contents", "style", "options"})
        .Method<static_cast<int32_t (*)(int32_t, sr::Array<GUIContent*>*, GUIStyle*, GUI::ToolbarButtonSize, O*)>(
            &L::Toolbar)>("Toolbar", {"selected", "contents", "style", "buttonSize", "options"})
        .Method<&L::HorizontalSlider>("HorizontalSlider", {"value", "leftValue", "rightValue", "options"})
        .Method<&L::Space>("Space", {"pixels"})
        .Method<&L::FlexibleSpace>("FlexibleSpace")
        .Method<static_cast<void (*)(O*)>(&L::BeginHorizontal)>("BeginHorizontal", {"options"})
        .Method<static_cast<void (*)(GUIContent*, GUIStyle*, O*)>(&L::BeginHorizontal)>("BeginHorizontal",
            {"content", "style", "options"})
        .Method<&L::EndHorizontal>("EndHorizontal")
        .Method<static_cast<void (*)(O*)>(&L::BeginVertical)>("BeginVertical", {"options"})
        .Method<static_cast<void (*)(GUIContent*, GUIStyle*, O*)>(&L::BeginVertical)>("BeginVertical",
            {"content", "style", "options"})
        .Method<&L::EndVertical>("EndVertical")
        .Method<static_cast<void (*)(Rect)>(&L::BeginArea)>("BeginArea", {"screenRect"})
        .Method<static_cast<void (*)(Rect, GUIStyle*)>(&L::BeginArea)>("BeginArea", {"screenRect", "style"})
        .Method<static_cast<void (*)(Rect, GUIContent*, GUIStyle*)>(&L::BeginArea)>("BeginArea",
            {"screenRect", "content", "style"})
        .Method<&L::EndArea>("EndArea")
        .Method<static_cast<Vector2 (*)(Vector2, O*)>(&L::BeginScrollView)>("BeginScrollView",
            {"scrollPosition", "options"})
        .Method<static_cast<Vector2 (*)(Vector2, bool, bool, GUIStyle*, GUIStyle*, GUIStyle*, O*)>(
            &L::BeginScrollView)>("BeginScrollView", {"scrollPosition", "alwaysShowHorizontal", "alwaysShowVertical",
            "horizontalScrollbar", "verticalScrollbar", "background", "options"})
        .Method<static_cast<void (*)()>(&L::EndScrollView)>("EndScrollView")
        .Method<static_cast<void (*)(bool)>(&L::EndScrollView)>("EndScrollView", {"handleScrollWheel"})
        .Method<&L::Window>("Window", {"id", "screenRect", "func", "text", "options"});
}
}
