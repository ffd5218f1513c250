/*
 * Runs the automatic layout over the events of a GUI pass. A begin call selects the cache for a
 * callback or window and, in a layout event, gives it fresh root groups; requests then append
 * entries to the innermost open group and get a dummy rectangle back. LayoutTopLevel turns the
 * entries into rectangles. In later events the same requests, made in the same order, walk the
 * recorded entries and return those rectangles. The shared state is `current`, a separate object
 * whose fields point into the selected cache, and its stack of open groups.
 */
#include "ScriptAPI/IMGUIModule/LayoutUtility.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/ScriptRuntime/Metadata.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"

namespace SedgeEngine
{
namespace
{
// Adjacent string literals join, so each internal call is looked up under the class prefix plus
// the signature given here.
#define SEDGE_LAYOUT_CALL(name) "SedgeEngine.GUILayoutUtility::" name
sr::InternalCall<void (*)(int32_t, Rect*)> s_GetWindowRect(
    SEDGE_LAYOUT_CALL("Internal_GetWindowRect_Injected(System.Int32,SedgeEngine.Rect&)"));
sr::InternalCall<void (*)(int32_t, Rect*)> s_MoveWindow(
    SEDGE_LAYOUT_CALL("Internal_MoveWindow_Injected(System.Int32,SedgeEngine.Rect&)"));
#undef SEDGE_LAYOUT_CALL

using CacheMap = System::Collections::Generic::Dictionary<int32_t, GUILayoutCache*>;

// Layout (8) and used (12) are the two events that record or skip; -1 when no
// event is current, which reads back like any other event.
int32_t CurrentType()
{
    Event* e = Event::get_current();
    return e != nullptr ? static_cast<int32_t>(e->get_type()) : -1;
}

constexpr int32_t kLayout = static_cast<int32_t>(EventType::Layout);
constexpr int32_t kUsed = static_cast<int32_t>(EventType::Used);

float Clamp(float value, float lo, float hi)
{
    if (value < lo)
        return lo;
    if (value > hi)
        return hi;
    return value;
}

// Tests `current` alone, so the three statics must be set and cleared together, as here and in
// ClearCaches.
void EnsureState()
{
    if (GUILayoutUtility::current != nullptr)
        return;
    GUILayoutUtility::callbackCaches = sr::New<CacheMap>();
    GUILayoutUtility::windowCaches = sr::New<CacheMap>();
    GUILayoutUtility::current = sr::New<GUILayoutCache>();
}

GUILayoutGroup* Top(System::Collections::Generic::List<GUILayoutGroup*>* stack)
{
    return stack->get_Item(stack->get_Count() - 1);
}

// The stack and topLevel have to change together: EndGroup pops the one and derives the other from
// what is left.
void PushTopLevel(GUILayoutGroup* group)
{
    GUILayoutCache* c = GUILayoutUtility::current;
    c->layoutGroups->Add(group);
    c->topLevel = group;
}

const char* EventName(int32_t type)
{
    static const char* const kNames[] = {"MouseDown", "MouseUp", "MouseMove", "MouseDrag", "KeyDown", "KeyUp",
        "ScrollWheel", "Repaint", "Layout", "DragUpdated", "DragPerform", "Ignore", "Used"};
    // The table follows the numbering of EventType, for example 8 for Layout and 12 for Used. The
    // -1 of CurrentType falls outside it and gives "none".
    return type >= 0 && type <= 12 ? kNames[type] : "none";
}

// The group a begin takes up again in a later event: the entry the layout event recorded.
GUILayoutGroup* NextGroup(GUILayoutGroup* parent)
{
    GUILayoutEntry* entry = parent->GetNext();
    // Checked before the static_cast below, which does no check itself. A null entry takes the
    // same path as a plain control.
    if (entry == nullptr || !sr::IsInstanceOf(entry, sr::ClassOf<GUILayoutGroup>()))
    {
        std::string message = std::string("Layout mismatch: a group was begun where the layout event recorded a "
                                          "control, in event ") +
            EventName(CurrentType());
        sr::Raise<System::ArgumentException>(message.c_str());
    }
    auto* group = static_cast<GUILayoutGroup*>(entry);
    // The group is walked once in each event, so it has to start again from its first entry.
    group->ResetCursor();
    return group;
}
}

GUILayoutCache::GUILayoutCache()
    : topLevel(sr::New<GUILayoutGroup>()),
      layoutGroups(sr::New<System::Collections::Generic::List<GUILayoutGroup*>>()),
      windows(sr::New<GUILayoutGroup>())
{
    // The root is on the stack from the start, so the stack holds one group more than the begins
    // still open.
    layoutGroups->Add(topLevel);
}

// Finds or makes the cache for an id. Callbacks and windows use separate maps, so a window and a
// callback may have the same id without sharing entries.
GUILayoutCache* GUILayoutUtility::SelectLayoutCache(int32_t id, bool isWindow)
{
    EnsureState();
    CacheMap* map = isWindow ? windowCaches : callbackCaches;
    GUILayoutCache* cache = nullptr;
    if (!map->TryGetValue(id, sr::Out<GUILayoutCache*>(cache)) || cache == nullptr)
    {
        cache = sr::New<GUILayoutCache>();
        map->set_Item(id, cache);
    }
    // Copies pointers, not contents. The stack list is therefore shared with the cache, while a
    // later change of current->topLevel leaves the cache's own root untouched.
    current->topLevel = cache->topLevel;
    current->layoutGroups = cache->layoutGroups;
    current->windows = cache->windows;
    return cache;
}

namespace
{
void BeginCache(GUILayoutCache* cache, GUIStyle* style, int32_t windowID, LayoutOptions* options, bool styled)
{
    GUILayoutCache* c = GUILayoutUtility::current;
    // Outside the layout event the recorded groups must survive, since their rectangles are what
    // the requests read back.
    if (CurrentType() != kLayout)
    {
        c->topLevel = cache->topLevel;
        c->layoutGroups = cache->layoutGroups;
        c->windows = cache->windows;
        return;
    }
    auto* top = sr::New<GUILayoutGroup>();
    if (styled)
    {
        // The style goes on before the options, so that an option can override what the style has
        // set.
        top->set_style(style);
        top->windowID = windowID;
        if (options != nullptr)
            top->ApplyOptions(options);
    }
    // Both objects need the new root: `current` for the requests that follow, the cache so that
    // later events find it again.
    cache->topLevel = c->topLevel = top;
    // Clears the list the cache shares, which also drops groups left open by an earlier event.
    c->layoutGroups->Clear();
    c->layoutGroups->Add(top);
    cache->windows = c->windows = sr::New<GUILayoutGroup>();
}
}

void GUILayoutUtility::BeginLayoutPass(int32_t instanceID)
{
    // Unstyled, so the root keeps its default windowID of -1 and LayoutTopLevel sizes it from the
    // screen.
    BeginCache(SelectLayoutCache(instanceID, false), nullptr, -1, nullptr, false);
}

void GUILayoutUtility::BeginWindowLayout(int32_t windowID, GUIStyle* style, LayoutOptions* options)
{
    BeginCache(SelectLayoutCache(windowID, true), style, windowID, options, true);
}

void GUILayoutUtility::LayoutTopLevel()
{
    EnsureState();
    GUILayoutGroup* top = current->topLevel;
    if (top->windowID == -1)
    {
        float ppp = GUIUtility::get_pixelsPerPoint();
        top->CalcWidth();
        // The screen size is in pixels and the layout in points. A width of 1920 at 2 pixels per
        // point gives 960; with a maxWidth of 600 the root gets 600.
        top->SetHorizontal(0, std::min(static_cast<float>(Screen::get_width()) / ppp, top->maxWidth));
        top->CalcHeight();
        top->SetVertical(0, std::min(static_cast<float>(Screen::get_height()) / ppp, top->maxHeight));
    }
    else
    {
        LayoutOneGroup(top);
    }
    // Areas are not children of the root, so they need a pass of their own.
    LayoutFreeGroups(current->windows);
}

// Unlike LayoutTopLevel, this gives the root the whole screen even if its maximum is smaller, and
// does not look at windowID.
void GUILayoutUtility::LayoutTopLevelFullScreen()
{
    EnsureState();
    GUILayoutGroup* top = current->topLevel;
    if (top == nullptr)
    {
        Debug::LogError("GUILayout: no top-level group to lay out.");
        return;
    }
    float ppp = GUIUtility::get_pixelsPerPoint();
    top->CalcWidth();
    top->SetHorizontal(0, static_cast<float>(Screen::get_width()) / ppp);
    top->CalcHeight();
    top->SetVertical(0, static_cast<float>(Screen::get_height()) / ppp);
    LayoutFreeGroups(current->windows);
}

void GUILayoutUtility::LayoutFreeGroups(GUILayoutGroup* container)
{
    for (int32_t i = 0; i < container->entries->get_Count(); ++i)
    {
        GUILayoutEntry* entry = container->entries->get_Item(i);
        // An entry that is not a group should come out of the cast as null, which LayoutOneGroup
        // raises on.
        LayoutOneGroup(sr::Cast<GUILayoutGroup>(entry));
    }
    // Later events take the areas up again through NextGroup, which reads from this cursor.
    container->ResetCursor();
}

void GUILayoutUtility::LayoutOneGroup(GUILayoutGroup* g)
{
    if (g == nullptr)
        sr::Raise<System::NullReferenceException>();
    if (!g->isWindow)
    {
        // Read before CalcWidth, which may replace the limits with those of the content. With
        // limits of 0 to 300 and content that wants 420, the group ends up 300 wide.
        float minW = g->minWidth, maxW = g->maxWidth;
        g->CalcWidth();
        g->SetHorizontal(g->rect.m_XMin, Clamp(g->maxWidth, minW, maxW));
        float minH = g->minHeight, maxH = g->maxHeight;
        g->CalcHeight();
        g->SetVertical(g->rect.m_YMin, Clamp(g->maxHeight, minH, maxH));
        return;
    }
    g->CalcWidth();
    // A window's position and size come from the engine, not from the group's rect. A window 400
    // wide whose group allows 100 to 250 becomes 250.
    Rect r = Internal_GetWindowRect(g->windowID);
    g->SetHorizontal(r.m_XMin, Clamp(r.m_Width, g->minWidth, g->maxWidth));
    g->CalcHeight();
    g->SetVertical(r.m_YMin, Clamp(r.m_Height, g->minHeight, g->maxHeight));
    // A layout window grows or shrinks to its content within its limits.
    Internal_MoveWindow(g->windowID, g->rect);
}

GUILayoutGroup* GUILayoutUtility::CreateGroupOfType(System::Type* type)
{
    sr::Class* klass = type != nullptr ? sr::ClassFromTypeObject(type) : nullptr;
    if (klass == nullptr || !sr::IsAssignableFrom(sr::ClassOf<GUILayoutGroup>(), klass))
        sr::Raise<System::ArgumentException>("A layout group can only be made of a GUILayoutGroup type.");
    // Compares for the exact class, so a class derived from either group passes the check above
    // but reaches the exception at the end.
    if (klass == sr::ClassOf<GUIScrollGroup>())
        return sr::New<GUIScrollGroup>();
    if (klass == sr::ClassOf<GUILayoutGroup>())
        return sr::New<GUILayoutGroup>();
    // Only the engine's own group classes have native constructors here.
    sr::Raise<System::InvalidCastException>();
}

GUILayoutGroup* GUILayoutUtility::BeginGroup(GUIStyle* style, LayoutOptions* options, System::Type* type)
{
    EnsureState();
    GUILayoutGroup* g = nullptr;
    int32_t t = CurrentType();
    // A used event gets a new group as well, so that the matching EndGroup has something to pop
    // even though nothing will be read back.
    if (t == kLayout || t == kUsed)
    {
        g = CreateGroupOfType(type);
        g->set_style(style);
        if (options != nullptr)
            g->ApplyOptions(options);
        // Added to the parent before the push below, since the push makes the new group the top
        // level.
        current->topLevel->Add(g);
    }
    else
    {
        g = NextGroup(current->topLevel);
    }
    PushTopLevel(g);
    return g;
}

void GUILayoutUtility::EndGroup()
{
    EnsureState();
    auto* stack = current->layoutGroups;
    // The root counts too, so the stack is empty only after one end more than there were begins.
    if (stack == nullptr || stack->get_Count() == 0)
    {
        Debug::LogError("GUILayout: EndGroup was called with no group open; every begin needs one end.");
        return;
    }
    stack->RemoveAt(stack->get_Count() - 1);
    // After the root has been popped a detached group takes its place, so topLevel is not null for
    // the next request.
    current->topLevel = stack->get_Count() > 0 ? Top(stack) : sr::New<GUILayoutGroup>();
}

GUILayoutGroup* GUILayoutUtility::BeginArea(GUIStyle* style, System::Type* type)
{
    EnsureState();
    GUILayoutGroup* g = nullptr;
    int32_t t = CurrentType();
    if (t == kLayout || t == kUsed)
    {
        g = CreateGroupOfType(type);
        g->set_style(style);
        // Goes into windows instead of the open group, so an area takes up no room among the
        // controls around it. It still joins the stack, so controls requested next land inside it.
        current->windows->Add(g);
    }
    else
    {
        g = NextGroup(current->windows);
    }
    PushTopLevel(g);
    return g;
}

Rect GUILayoutUtility::RequestRect(GUIContent* content, GUIStyle* style, LayoutOptions* options)
{
    GUIUtility::CheckInsideGUIPass();
    EnsureState();
    int32_t t = CurrentType();
    if (t == kUsed)
        return dummyRect;
    // Relies on the same requests being made in the same order as in the layout event; one control
    // more or less shifts every later rectangle in the group.
    if (t != kLayout)
        return current->topLevel->GetNext()->rect;
    if (style == nullptr)
        sr::Raise<System::NullReferenceException>();
    if (style->get_isHeightDependantOnWidth())
    {
        // The height cannot be measured yet, so the entry keeps the content and works it out after
        // its width is set.
        current->topLevel->Add(sr::New<GUIWordWrapEntry>(style, content, options));
        return dummyRect;
    }
    // Stays 0 on an axis for which no maximum was given. If an option is repeated, the last one
    // counts.
    Vector2 constraints{0, 0};
    if (options != nullptr)
    {
        for (int32_t i = 0; i < options->get_Length(); ++i)
        {
            GUILayoutOption* option = (*options)[i];
            if (option == nullptr)
                continue;
            if (option->kind == GUILayoutOption::maxWidth)
                constraints.x = sr::Unbox<float>(option->value);
            else if (option->kind == GUILayoutOption::maxHeight)
                constraints.y = sr::Unbox<float>(option->value);
        }
    }
    Vector2 size = style->CalcSizeWithConstraints(content, constraints);
    // Rounds up so the text is not cut: 41.2 by 15 becomes 42 by 15. The result serves as both
    // minimum and maximum.
    float w = std::ceil(size.x), h = std::ceil(size.y);
    current->topLevel->Add(sr::New<GUILayoutEntry>(w, w, h, h, style, options));
    return dummyRect;
}

Rect GUILayoutUtility::RequestRect(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle* style,
    LayoutOptions* options)
{
    EnsureState();
    int32_t t = CurrentType();
    if (t == kUsed)
        return dummyRect;
    if (t != kLayout)
        return current->topLevel->GetNext()->rect;
    current->topLevel->Add(sr::New<GUILayoutEntry>(minWidth, maxWidth, minHeight, maxHeight, style, options));
    return dummyRect;
}

GUIStyle* GUILayoutUtility::get_spaceStyle()
{
    if (s_SpaceStyle == nullptr)
        s_SpaceStyle = sr::New<GUIStyle>();
    // Set on each call because the one style object is shared; a stretch set by a caller would
    // otherwise last.
    s_SpaceStyle->set_stretchWidth(false);
    return s_SpaceStyle;
}

Rect GUILayoutUtility::Internal_GetWindowRect(int32_t windowID)
{
    Rect r{};
    s_GetWindowRect()(windowID, &r);
    return r;
}

void GUILayoutUtility::Internal_MoveWindow(int32_t windowID, Rect r)
{
    s_MoveWindow()(windowID, &r);
}

// The next call to EnsureState builds everything anew. The space style is not a cache and stays.
void GUILayoutUtility::ClearCaches()
{
    current = nullptr;
    callbackCaches = nullptr;
    windowCaches = nullptr;
}

void RegisterLayoutUtility(sr::Image* image)
{
    sr::DefineClass<GUILayoutCache, System::Object>(image, "SedgeEngine", "GUILayoutCache")
        .Field("topLevel", &GUILayoutCache::topLevel)
        .Field("windows", &GUILayoutCache::windows);
    using U = GUILayoutUtility;
    sr::DefineClass<U, System::Object>(image, "SedgeEngine", "GUILayoutUtility")
        .StaticField("current", &U::current, sr::kFieldPrivate)
        .StaticField("s_SpaceStyle", &U::s_SpaceStyle, sr::kFieldPrivate)
        .Method<static_cast<Rect (*)(GUIContent*, GUIStyle*)>(&U::GetRect)>("GetRect", {"content", "style"})
        .Method<static_cast<Rect (*)(GUIContent*, GUIStyle*, LayoutOptions*)>(&U::GetRect)>("GetRect",
            {"content", "style", "options"})
        .Method<static_cast<Rect (*)(float, float, GUIStyle*, LayoutOptions*)>(&U::GetRect)>("GetRect",
            {"width", "height", "style", "options"})
        .Method<&U::get_spaceStyle>("get_spaceStyle", {}, sr::kMethodPrivate)
        .Method<&U::BeginGroup>("BeginGroup", {"style", "options", "layoutType"}, sr::kMethodPrivate)
        .Method<&U::EndGroup>("EndGroup", {}, sr::kMethodPrivate)
        .Method<&U::LayoutTopLevel>("LayoutTopLevel", {}, sr::kMethodPrivate)
        .Method<&U::LayoutTopLevelFullScreen>("LayoutTopLevelFullScreen", {}, sr::kMethodPrivate);
}
}
