/*
 * Builds clip regions, groups, scroll views and windows on native GUI calls. Begin functions push
 * a clip and the matching End functions pop it, so calls have to be paired and nested. A scroll
 * view also puts its state on a shared stack, where EndScrollView finds it. Wheel movement handled
 * there is stored in that state and reaches the caller through the next BeginScrollView with the
 * same control ID.
 */
#include "ScriptAPI/IMGUIModule/GUIContainers.h"

#include <algorithm>
#include <cmath>

#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUIStyle.h"

namespace SedgeEngine
{
namespace
{
#define SEDGE_CLIP_CALL(name) "SedgeEngine.GUIClip::" name
// Structs are passed by address, and where there is a result, it is written through the last
// pointer.
sr::InternalCall<void (*)(Rect*)> s_GetVisibleRect(SEDGE_CLIP_CALL("get_visibleRect_Injected(SedgeEngine.Rect&)"));
sr::InternalCall<void (*)(Rect*, Vector2*, Vector2*, bool)> s_Push(SEDGE_CLIP_CALL(
    "Internal_Push_Injected(SedgeEngine.Rect&,SedgeEngine.Vector2&,SedgeEngine.Vector2&,System.Boolean)"));
sr::InternalCall<void (*)()> s_Pop(SEDGE_CLIP_CALL("Internal_Pop()"));
sr::InternalCall<void (*)(Vector2*, Vector2*)> s_Unclip(SEDGE_CLIP_CALL("Unclip_Vector2_Injected(SedgeEngine.Vector2&,SedgeEngine.Vector2&)"));
sr::InternalCall<void (*)(Matrix4x4*)> s_GetMatrix(SEDGE_CLIP_CALL("GetMatrix_Injected(SedgeEngine.Matrix4x4&)"));
sr::InternalCall<void (*)(Matrix4x4*)> s_SetMatrix(SEDGE_CLIP_CALL("SetMatrix_Injected(SedgeEngine.Matrix4x4&)"));
#undef SEDGE_CLIP_CALL
sr::InternalCall<void (*)(int32_t, int32_t, Rect*, ScriptObjectPtr, ScriptObjectPtr, ScriptObjectPtr, ScriptObjectPtr, bool, Rect*)>
    s_DoWindow("SedgeEngine.GUI::Internal_DoWindow_Injected(System.Int32,System.Int32,SedgeEngine.Rect&,"
               "SedgeEngine.GUI/WindowFunction,SedgeEngine.GUIContent,SedgeEngine.GUIStyle,SedgeEngine.Object,"
               "System.Boolean,SedgeEngine.Rect&)");
sr::InternalCall<void (*)(int32_t, int32_t, Rect*, ScriptObjectPtr, ScriptObjectPtr, ScriptObjectPtr, ScriptObjectPtr, Rect*)>
    s_DoModalWindow("SedgeEngine.GUI::Internal_DoModalWindow_Injected(System.Int32,System.Int32,SedgeEngine.Rect&,"
                    "SedgeEngine.GUI/WindowFunction,SedgeEngine.GUIContent,SedgeEngine.GUIStyle,SedgeEngine.Object,"
                    "SedgeEngine.Rect&)");
sr::InternalCall<void (*)(Rect*)> s_DragWindow("SedgeEngine.GUI::DragWindow_Injected(SedgeEngine.Rect&)");


enum { kRepeatButtonHint = 2, kSliderHint = 5, kBeginGroupHint = 6, kScrollViewHint = 7 };

// Left and top edges are inside, right and bottom edges are not: with x 0 and width 10, 0 is in
// and 10 is out. Rects that share an edge therefore never both claim a point.
bool Contains(const Rect& r, const Vector2& p)
{
    return p.x >= r.m_XMin && p.x < r.m_XMin + r.m_Width && p.y >= r.m_YMin && p.y < r.m_YMin + r.m_Height;
}

// The lower bound is tested first, but a limit below lo can still be returned: Clamp(5, 0, -20)
// gives -20. Callers with a possibly negative limit have to guard against it.
float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Takes one slider ID and two repeat-button IDs where a scrollbar call would otherwise stand, so
// that controls requested later keep the same IDs whether or not the bar is drawn.
void PlaceholderIDs()
{
    GUIUtility::GetControlID(GUI::Hint(kSliderHint), FocusType::Passive, Rect{});
    GUIUtility::GetControlID(GUI::Hint(kRepeatButtonHint), FocusType::Passive, Rect{});
    GUIUtility::GetControlID(GUI::Hint(kRepeatButtonHint), FocusType::Passive, Rect{});
}

// Creates the list on first use, so code here should go through this function rather than read the
// static, which may still be null.
System::Collections::Generic::List<ScrollViewState*>* Stack()
{
    if (GUIContainers::s_ScrollViewStates == nullptr)
        GUIContainers::s_ScrollViewStates = sr::New<System::Collections::Generic::List<ScrollViewState*>>();
    return GUIContainers::s_ScrollViewStates;
}
}

Rect GUIClip::get_visibleRect()
{
    Rect r{};
    s_GetVisibleRect()(&r);
    return r;
}
void GUIClip::Push(Rect screenRect, Vector2 scrollOffset, Vector2 renderOffset, bool resetOffset)
{
    s_Push()(&screenRect, &scrollOffset, &renderOffset, resetOffset);
}
void GUIClip::Pop() { s_Pop()(); }
Vector2 GUIClip::Unclip(Vector2 pos)
{
    Vector2 out{};
    s_Unclip()(&pos, &out);
    return out;
}

Matrix4x4 GUIClip::GetMatrix()
{
    Matrix4x4 m{};
    s_GetMatrix()(&m);
    return m;
}
void GUIClip::SetMatrix(Matrix4x4 m) { s_SetMatrix()(&m); }

void GUIContainers::RotateAroundPivot(float angle, Vector2 pivot)
{
    // Saved first, because the matrix is replaced by identity for the next step and has to be
    // combined again at the end.
    const Matrix4x4 m = GUIClip::GetMatrix();
    // With identity in place, Unclip converts the pivot without the current GUI transform mixed
    // in.
    GUIClip::SetMatrix(Matrix4x4::get_identity());
    const Vector2 p = GUIClip::Unclip(pivot);
    const Vector3 one{1, 1, 1};
    // Read from right to left: move the pivot to the origin, rotate, move back. A pivot of (50,
    // 20) goes to (0, 0), stays there under rotation and returns to (50, 20).
    const Matrix4x4 r = Matrix4x4::TRS(Vector3{p.x, p.y, 0}, Quaternion::get_identity(), one) *
        Matrix4x4::TRS(Vector3{0, 0, 0}, Quaternion::Euler(0, 0, angle), one) *
        Matrix4x4::TRS(Vector3{-p.x, -p.y, 0}, Quaternion::get_identity(), one);
    // The existing transform is applied first and the rotation after it.
    GUIClip::SetMatrix(r * m);
}

void GUIContainers::ClearScrollViewStates()
{
    Stack()->Clear();
}

void GUIContainers::BeginGroup(Rect position, GUIContent* content, GUIStyle* style, Vector2 scrollOffset)
{
    GUIUtility::CheckInsideGUIPass();
    // Requested before any branch, so the group uses one ID for every event type.
    const int32_t id = GUIUtility::GetControlID(GUI::Hint(kBeginGroupHint), FocusType::Passive, Rect{});
    GUIContent::StaticInitialize();
    // Skipped only when both content and style are the shared empty objects, compared by pointer.
    // An invisible group thus neither draws nor claims the mouse.
    if (content != GUIContent::none || style != GUIStyle::get_none())
    {
        Event* e = Event::get_current();
        if (e->get_type() == EventType::Repaint)
            style->Draw(position, content, id, false);
        else if (Contains(position, e->get_mousePosition()))
            GUIUtility::set_mouseUsed(true);
    }
    // Comes after drawing and the mouse test, because position is given in the coordinates of the
    // enclosing clip.
    GUIClip::Push(position, scrollOffset, Vector2{0, 0}, false);
}

void GUIContainers::EndGroup()
{
    GUIUtility::CheckInsideGUIPass();
    GUIClip::Pop();
}

Vector2 GUIContainers::BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect, bool alwaysShowHorizontal,
    bool alwaysShowVertical, GUIStyle* horizontalScrollbar, GUIStyle* verticalScrollbar, GUIStyle* background)
{
    GUIUtility::CheckInsideGUIPass();
    const int32_t id = GUIUtility::GetControlID(GUI::Hint(kScrollViewHint), FocusType::Passive, Rect{});
    ScrollViewState* state = GUIUtility::GetStateObjectForControl<ScrollViewState>(id);
    // A wheel movement from an earlier EndScrollView overrides the caller's value once; clearing
    // the flag hands control back to the caller.
    if (state->apply)
    {
        scrollPosition = state->scrollPosition;
        state->apply = false;
    }
    state->position = position;
    state->scrollPosition = scrollPosition;
    state->viewRect = viewRect;
    // Starts at the full size and shrinks below by the space the scrollbars take; EndScrollView
    // derives its scroll limits from it.
    state->visibleRect = Rect{viewRect.m_XMin, viewRect.m_YMin, position.m_Width, position.m_Height};
    Stack()->Add(state);
    Rect clip = position;
    Event* e = Event::get_current();
    const EventType type = e->get_type();
    GUIStyle* none = GUIStyle::get_none();
    // Layout draws nothing but reserves the IDs of both scrollbars.
    if (type == EventType::Layout)
    {
        PlaceholderIDs();
        PlaceholderIDs();
    }
    else if (type != EventType::Used)
    {
        // Each bar takes space from the other axis, so the order matters. With position 100x100,
        // content 95x150 and bars 15 thick, the width fits at first (95 > 100 is false). The
        // vertical bar then cuts it to 85, and 95 > 85 brings in the horizontal bar too.
        bool needsHorizontal = alwaysShowHorizontal || viewRect.m_Width > clip.m_Width;
        auto addHorizontal = [&] {
            const float h = horizontalScrollbar->get_fixedHeight() + float(horizontalScrollbar->get_margin()->get_top());
            state->visibleRect.m_Height = position.m_Height - h;
            clip.m_Height -= h;
        };
        if (needsHorizontal)
            addHorizontal();
        const bool needsVertical = alwaysShowVertical || viewRect.m_Height > clip.m_Height;
        if (needsVertical)
        {
            const float w = verticalScrollbar->get_fixedWidth() + float(verticalScrollbar->get_margin()->get_left());
            state->visibleRect.m_Width = position.m_Width - w;
            clip.m_Width -= w;
            if (!needsHorizontal && viewRect.m_Width > clip.m_Width)
            {
                needsHorizontal = true;
                addHorizontal();
            }
        }
        // Drawn before the scrollbars, so they appear on top of it.
        if (type == EventType::Repaint && background != none)
        {
            GUIContent::StaticInitialize();
            background->Draw(position, GUIContent::none, Contains(position, e->get_mousePosition()), false,
                needsHorizontal && needsVertical, false);
        }
        // The bar uses the clip width, so it stops short of the vertical one. The std::min keeps
        // the thumb size within the range when a bar is forced although the content fits.
        if (needsHorizontal && horizontalScrollbar != none)
            scrollPosition.x = GUI::HorizontalScrollbar(
                Rect{position.m_XMin, position.m_YMin + position.m_Height - horizontalScrollbar->get_fixedHeight(),
                    clip.m_Width, horizontalScrollbar->get_fixedHeight()},
                scrollPosition.x, std::min(clip.m_Width, viewRect.m_Width), 0, viewRect.m_Width, horizontalScrollbar);
        else
        {
            PlaceholderIDs();
            // Without a bar style the view can still be scrolled, within limits: content 300 wide
            // in a view 100 wide allows 0 to 200. If the style exists but no bar is needed, the
            // offset returns to 0.
            scrollPosition.x = horizontalScrollbar == none
                ? Clamp(scrollPosition.x, 0, std::max(viewRect.m_Width - position.m_Width, 0.0f)) : 0.0f;
        }
        if (needsVertical && verticalScrollbar != none)
            scrollPosition.y = GUI::VerticalScrollbar(
                Rect{clip.m_XMin + clip.m_Width + float(verticalScrollbar->get_margin()->get_left()), clip.m_YMin,
                    verticalScrollbar->get_fixedWidth(), clip.m_Height},
                scrollPosition.y, std::min(clip.m_Height, viewRect.m_Height), 0, viewRect.m_Height, verticalScrollbar);
        else
        {
            PlaceholderIDs();
            scrollPosition.y = verticalScrollbar == none
                ? Clamp(scrollPosition.y, 0, std::max(viewRect.m_Height - position.m_Height, 0.0f)) : 0.0f;
        }
    }
    // Content moves against the scroll direction and its own origin is removed; rounding keeps it
    // on whole units. A scroll of 30.4 with a view origin of 10 gives -40.4, hence -40.
    const Vector2 offset{RoundHalfToEven(-scrollPosition.x - viewRect.m_XMin), RoundHalfToEven(-scrollPosition.y - viewRect.m_YMin)};
    // Pushed for all event types, Layout and Used included, because EndScrollView pops without
    // checking the type.
    GUIClip::Push(clip, offset, Vector2{0, 0}, false);
    return scrollPosition;
}

void GUIContainers::EndScrollView(bool handleScrollWheel)
{
    GUIUtility::CheckInsideGUIPass();
    auto* stack = Stack();
    // Checked before the clip is popped, so an unmatched call does not remove a clip that belongs
    // to someone else.
    if (stack->get_Count() == 0)
        sr::Raise<System::InvalidOperationException>("Stack empty.");
    ScrollViewState* state = (*stack)[stack->get_Count() - 1];
    // The clip has to go before the mouse test below: state->position is in the enclosing
    // coordinates, the same space BeginScrollView used before its push.
    GUIClip::Pop();
    stack->RemoveAt(stack->get_Count() - 1);
    Event* e = Event::get_current();
    if (handleScrollWheel && e->get_type() == EventType::ScrollWheel && Contains(state->position, e->get_mousePosition()))
    {
        const Vector2 d = e->get_delta();
        // One wheel unit scrolls by 20: a delta of 3 from 0 gives 60. Content smaller than the
        // view makes the limit negative, and the outer std::max brings that back to 0.
        state->scrollPosition.x = std::max(0.0f, Clamp(state->scrollPosition.x + d.x * 20.0f, 0,
            state->viewRect.m_Width - state->visibleRect.m_Width));
        state->scrollPosition.y = std::max(0.0f, Clamp(state->scrollPosition.y + d.y * 20.0f, 0,
            state->viewRect.m_Height - state->visibleRect.m_Height));
        // BeginScrollView has already returned its value for this event, so the new offset waits
        // here for the next call.
        state->apply = true;
        // Consumes the event so that an enclosing scroll view does not scroll as well.
        e->Use();
    }
}

Rect GUIContainers::Window(int32_t id, Rect clientRect, GUI::WindowFunction* func, GUIContent* title, GUIStyle* style)
{
    GUIUtility::CheckInsideGUIPass();
    Rect out{};
    // Only the native call is made here; the caller has to keep the returned rect and pass it in
    // next time for the window to keep its place.
    s_DoWindow()(id, GUIUtility::originalInstanceID, &clientRect, func, title, style, GUI::currentSkin, true, &out);
    return out;
}

Rect GUIContainers::ModalWindow(int32_t id, Rect clientRect, GUI::WindowFunction* func, System::String* text,
    GUIStyle* style)
{
    GUIUtility::CheckInsideGUIPass();
    Rect out{};
    s_DoModalWindow()(id, GUIUtility::originalInstanceID, &clientRect, func, GUIContent::Temp(text), style, GUI::currentSkin, &out);
    return out;
}

void GUIContainers::DragWindow()
{
    // The area is far larger than a usual window, so in practice any point of the window can serve
    // as the drag handle.
    Rect all{0, 0, 10000, 10000};
    s_DragWindow()(&all);
}

// Publishes the scroll state and the clip class; the GUIContainers functions themselves are not
// defined for scripts here.
void RegisterGUIContainers(sr::Image* image)
{
    const char* ns = "SedgeEngine";
    using S = ScrollViewState;
    sr::DefineClass<S, System::Object>(image, ns, "ScrollViewState")
        .Field("position", &S::position)
        .Field("visibleRect", &S::visibleRect)
        .Field("viewRect", &S::viewRect)
        .Field("scrollPosition", &S::scrollPosition)
        .Field("apply", &S::apply);
    using C = GUIClip;
    sr::DefineClass<C, System::Object>(image, ns, "GUIClip")
        .Method<&C::get_visibleRect>("get_visibleRect")
        .Method<&C::Push>("Push", {"screenRect", "scrollOffset", "renderOffset", "resetOffset"})
        .Method<&C::Pop>("Pop")
        .Method<&C::Unclip>("Unclip", {"pos"})
        .Method<&C::GetMatrix>("GetMatrix")
        .Method<&C::SetMatrix>("SetMatrix", {"m"});
}
}
