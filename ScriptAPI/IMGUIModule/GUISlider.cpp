/*
 * Runs sliders and scrollbars one GUI event at a time. Slider packs its arguments into a
 * short-lived SliderHandler, whose Run picks a press, drag, release or paint step and returns the
 * value, which the caller passes in again on the next event. What must last between events lives
 * elsewhere: drag data in the SliderState for the control id, the hot control in GUIUtility, and
 * the trough side and repeat time in GUI. A scrollbar is a slider between two arrow buttons that
 * share its id and the repeat timer.
 */
#include "ScriptAPI/IMGUIModule/GUISlider.h"

#include <algorithm>

#include "Modules/IMGUI/IMGUIConstants.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<bool (*)()> s_UsePageScrollbars("SedgeEngine.GUI::get_usePageScrollbars()");
sr::InternalCall<void (*)()> s_Repaint("SedgeEngine.GUI::InternalRepaintEditorWindow()");

enum { kSliderHint = 5 };

bool Contains(const Rect& r, const Vector2& p)
{
    // The left and top edges count as inside and the right and bottom edges do not, so two
    // touching rectangles never both claim a point.
    return p.x >= r.m_XMin && p.x < r.m_XMin + r.m_Width && p.y >= r.m_YMin && p.y < r.m_YMin + r.m_Height;
}

Vector2 Mouse()
{
    return Event::get_current()->get_mousePosition();
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
}

SliderState* SliderHandler::State() { return GUIUtility::GetStateObjectForControl<SliderState>(id); }

float SliderHandler::MinValue() const { return std::min(start, end); }
// The value marks the start of the visible part, so it stops one size short of the end: a range of
// 0 to 100 with size 20 allows 0 to 80. Taking min and max makes this work for reversed ranges
// too.
float SliderHandler::MaxValue() const { return std::max(start, end) - size; }
float SliderHandler::ClampValue(float value) { return Clamp(value, MinValue(), MaxValue()); }

float SliderHandler::MouseOffset()
{
    const Vector2 m = Mouse();
    return horizontal ? m.x - position.m_XMin : m.y - position.m_YMin;
}

float SliderHandler::ThumbExtent()
{
    // This is the part of the thumb's length that does not depend on size. Without a fixed length
    // in the style, the padding serves as the length.
    if (horizontal)
        return thumbStyle->get_fixedWidth() != 0.0f ? thumbStyle->get_fixedWidth()
                                                    : float(thumbStyle->get_padding()->get_horizontal());
    return thumbStyle->get_fixedHeight() != 0.0f ? thumbStyle->get_fixedHeight()
                                                 : float(thumbStyle->get_padding()->get_vertical());
}

float SliderHandler::ValuePerPixel()
{
    // The result is pixels per unit of value, so pixel distances are divided by it. A 120 pixel
    // track with 5 pixels of padding at each end, a thumb extent of 10 and a range of 0 to 100
    // gives (120 - 10 - 10) / 100 = 1. It is negative when start is greater than end.
    RectOffset* p = sliderStyle->get_padding();
    if (horizontal)
        return (position.m_Width - float(p->get_left()) - float(p->get_right()) - ThumbExtent()) / (end - start);
    return (position.m_Height - float(p->get_top()) - float(p->get_bottom()) - ThumbExtent()) / (end - start);
}

bool SliderHandler::PagesOnTroughClick()
{
    // A plain slider has size 0 and so never pages; its thumb jumps to the click instead.
    return size != 0.0f && GUI::get_usePageScrollbars();
}

Rect SliderHandler::ThumbRect()
{
    const float v = ValuePerPixel();
    const float c = ClampedValue();
    RectOffset* p = sliderStyle->get_padding();
    const float left = float(p->get_left()), right = float(p->get_right());
    const float top = float(p->get_top()), bottom = float(p->get_bottom());
    if (horizontal)
    {
        if (start < end)
            return Rect{(c - start) * v + position.m_XMin + left, position.m_YMin + top, size * v + ThumbExtent(),
                position.m_Height - top - bottom};
        // In a reversed range v is negative, so the thumb starts from the value's far end and its
        // length subtracts size * v. With start 100, end 0, size 20, value 30 and v = -1, the
        // offset is (30 + 20 - 100) * -1 = 50 and the length is the extent plus 20.
        return Rect{(c + size - start) * v + position.m_XMin + left, position.m_YMin, ThumbExtent() - size * v,
            position.m_Height};
    }
    if (start < end)
        return Rect{position.m_XMin + left, (c - start) * v + position.m_YMin + top, position.m_Width - left - right,
            size * v + ThumbExtent()};
    return Rect{position.m_XMin + left, (c + size - start) * v + position.m_YMin + top, position.m_Width - left - right,
        ThumbExtent() - size * v};
}

Rect SliderHandler::ThumbHitRect()
{
    Rect r = ThumbRect();
    // A thin thumb gets a grab area of at least 12 pixels on each axis, widened equally on both
    // sides: one 6 pixels wide at x = 20 is grabbed from 17 to 29. Drawing still uses ThumbRect.
    if (r.m_Width < 12.0f)
    {
        r.m_XMin -= (12.0f - r.m_Width) / 2.0f;
        r.m_Width = 12.0f;
    }
    if (r.m_Height < 12.0f)
    {
        r.m_YMin -= (12.0f - r.m_Height) / 2.0f;
        r.m_Height = 12.0f;
    }
    return r;
}

float SliderHandler::PageStep()
{
    // A page is nine tenths of the visible size, so some of the old content stays in view. With
    // size 20 a click beyond the thumb moves 30 to 48, and in a reversed range, where the sign
    // flips, to 12.
    const float sign = start > end ? -1.0f : 1.0f;
    const Rect t = ThumbRect();
    const float boundary = horizontal ? t.m_XMin + t.m_Width - position.m_XMin : t.m_YMin + t.m_Height - position.m_YMin;
    const float step = sign * size * 0.9f;
    return ClampValue(MouseOffset() > boundary ? currentValue + step : currentValue - step);
}

int32_t SliderHandler::TroughSide()
{
    const Rect t = ThumbRect();
    const Vector2 m = Mouse();
    // Testing the near edge is enough because callers ask only when the pointer is off the thumb.
    // The result is never 0, which leaves 0 free to mean that no paging is under way.
    return (horizontal ? m.x > t.m_XMin : m.y > t.m_YMin) ? 1 : -1;
}

void SliderHandler::BeginDrag(float value)
{
    // Drags are measured from this start point instead of being added up event by event, so
    // rounding does not build up.
    SliderState* s = State();
    s->dragStartMouse = MouseOffset();
    s->dragStartValue = value;
    s->dragging = true;
}

float SliderHandler::Run()
{
    // With either style missing, the slider neither draws nor reacts and the value passes through
    // unchanged.
    if (sliderStyle == nullptr || thumbStyle == nullptr)
        return currentValue;
    switch (Event::get_current()->GetTypeForControl(id))
    {
        case EventType::MouseDown: return OnPress();
        case EventType::MouseUp: return OnRelease();
        case EventType::MouseDrag: return OnDrag();
        case EventType::Repaint: return OnPaint();
        default: return currentValue;
    }
}

float SliderHandler::OnPress()
{
    if (!Contains(position, Mouse()) || IsEmpty())
        return currentValue;
    GUI::scrollTroughSide = 0;
    // Being the hot control is what lets later drag, release and paint events recognise this
    // slider as the one being held.
    GUIUtility::set_hotControl(id);
    Event::get_current()->Use();
    if (Contains(ThumbHitRect(), Mouse()))
    {
        // Grabbing the thumb does not move it, so the value is returned as it came and the GUI is
        // not marked as changed.
        BeginDrag(ClampedValue());
        return currentValue;
    }
    GUI::set_changed(true);
    if (PagesOnTroughClick())
    {
        // Paging keeps the control hot as well, so the flag must be cleared or OnDrag would move
        // the value from an old drag's start point.
        State()->dragging = false;
        GUI::set_nextScrollStepTime(GUI::Now().AddMilliseconds(250));
        GUI::scrollTroughSide = TroughSide();
        return PageStep();
    }
    // For a slider of size 0 without padding this centres the thumb on the pointer: with start 0,
    // one pixel per unit and an extent of 10, a click at 45 gives 40.
    const float extent = horizontal ? ThumbRect().m_Width : ThumbRect().m_Height;
    const float w = start + (MouseOffset() - extent * 0.5f) / ValuePerPixel() - size * 0.5f;
    // The drag starts from the unclamped value, so after a click past the end the pointer must
    // come back by the excess before the value moves.
    BeginDrag(w);
    return ClampValue(w);
}

float SliderHandler::OnDrag()
{
    SliderState* s = State();
    if (GUIUtility::get_hotControl() != id || !s->dragging)
        return currentValue;
    GUI::set_changed(true);
    Event::get_current()->Use();
    return ClampValue(s->dragStartValue + (MouseOffset() - s->dragStartMouse) / ValuePerPixel());
}

float SliderHandler::OnRelease()
{
    if (GUIUtility::get_hotControl() == id)
    {
        Event::get_current()->Use();
        GUIUtility::set_hotControl(0);
    }
    return currentValue;
}

float SliderHandler::OnPaint()
{
    GUIContent::StaticInitialize();
    sliderStyle->Draw(position, GUIContent::none, id);
    // A value outside the whole range hides the thumb. For 0 to 100 with size 20, a value of 90
    // still draws it, at the clamped position 80, but 101 does not.
    if (!IsEmpty() && currentValue >= MinValue() && currentValue <= std::max(start, end))
        thumbStyle->Draw(ThumbRect(), GUIContent::none, id);
    // From here on the paint event serves as the repeat timer for a held trough click, so painting
    // can change the value.
    if (GUIUtility::get_hotControl() != id || !Contains(position, Mouse()) || IsEmpty())
        return currentValue;
    if (Contains(ThumbRect(), Mouse()))
    {
        // Once paging has brought the thumb under the pointer, letting go of the hot control ends
        // the repeat. During a drag the side is 0, so the thumb stays held.
        if (GUI::scrollTroughSide != 0)
            GUIUtility::set_hotControl(0);
        return currentValue;
    }
    // A still pointer sends no events, so another repaint is requested to keep the timer running.
    GUI::InternalRepaintEditorWindow();
    // The side test stops paging from turning back when the thumb has passed the pointer, and it
    // also ends here for drags, whose stored side of 0 never matches.
    if (GUI::Now() < GUI::get_nextScrollStepTime() || TroughSide() != GUI::scrollTroughSide)
        return currentValue;
    GUI::set_nextScrollStepTime(GUI::Now().AddMilliseconds(30));
    if (PagesOnTroughClick())
    {
        State()->dragging = false;
        GUI::set_changed(true);
        return PageStep();
    }
    return ClampedValue();
}

// --- GUI sliders and scrollbars

System::DateTime GUI::Now()
{
    return s_Clock != nullptr ? s_Clock() : System::DateTime::get_Now();
}

void GUI::StaticConstructor() { nextScrollStepTime = Now(); }

System::DateTime GUI::get_nextScrollStepTime()
{
    // Running the class constructor first matters most for the setter: run later, it would
    // overwrite a stored time with the current one.
    sr::RunClassConstructor(sr::ClassOf<GUI>());
    return nextScrollStepTime;
}

void GUI::set_nextScrollStepTime(System::DateTime value)
{
    sr::RunClassConstructor(sr::ClassOf<GUI>());
    nextScrollStepTime = value;
}

bool GUI::get_usePageScrollbars() { return s_UsePageScrollbars()(); }
void GUI::InternalRepaintEditorWindow() { s_Repaint()(); }

float GUI::HorizontalSlider(Rect position, float value, float leftValue, float rightValue, GUIStyle* slider,
    GUIStyle* thumb)
{
    // Size 0 makes this a plain slider, and id 0 tells Slider to claim a control id of its own.
    return Slider(position, value, 0.0f, leftValue, rightValue, slider, thumb, true, 0);
}

float GUI::Slider(Rect position, float value, float size, float start, float end, GUIStyle* slider, GUIStyle* thumb,
    bool horizontal, int32_t id)
{
    GUIUtility::CheckInsideGUIPass();
    if (id == 0)
        id = GUIUtility::GetControlID(Hint(kSliderHint), FocusType::Passive, position);
    SliderHandler handler{position, value, size, start, end, slider, thumb, horizontal, id};
    return handler.Run();
}

float GUI::HorizontalScrollbar(Rect position, float value, float size, float leftValue, float rightValue,
    GUIStyle* style)
{
    // The thumb and arrow styles are found by adding a suffix to the style's own name, so renaming
    // a scrollbar style breaks the link. GetStyle then logs a warning and returns the error style,
    // never null.
    System::String* n = style->get_name();
    return DoScrollbar(position, value, size, leftValue, rightValue, style,
        currentSkin->GetStyle(sr::Format("{0}{1}", n, sr::Str(kGUIScrollbarThumbSuffix))),
        currentSkin->GetStyle(sr::Format("{0}{1}", n, sr::Str(kGUIScrollbarLeftSuffix))),
        currentSkin->GetStyle(sr::Format("{0}{1}", n, sr::Str(kGUIScrollbarRightSuffix))), true);
}

float GUI::VerticalScrollbar(Rect position, float value, float size, float topValue, float bottomValue, GUIStyle* style)
{
    System::String* n = style->get_name();
    return DoScrollbar(position, value, size, topValue, bottomValue, style,
        currentSkin->GetStyle(sr::Format("{0}{1}", n, sr::Str(kGUIScrollbarThumbSuffix))),
        currentSkin->GetStyle(sr::Format("{0}{1}", n, sr::Str(kGUIScrollbarUpSuffix))),
        currentSkin->GetStyle(sr::Format("{0}{1}", n, sr::Str(kGUIScrollbarDownSuffix))), false);
}

float GUI::DoScrollbar(Rect position, float value, float size, float leftValue, float rightValue, GUIStyle* slider,
    GUIStyle* thumb, GUIStyle* leftButton, GUIStyle* rightButton, bool horizontal)
{
    GUIUtility::CheckInsideGUIPass();
    // One id is claimed here and passed to Slider, which therefore does not request a second one.
    const int32_t id = GUIUtility::GetControlID(Hint(kSliderHint), FocusType::Passive, position);
    Rect sliderRect{}, minus{}, plus{};
    const Rect& p = position;
    if (horizontal)
    {
        const float lw = leftButton->get_fixedWidth(), rw = rightButton->get_fixedWidth();
        sliderRect = Rect{p.m_XMin + lw, p.m_YMin, p.m_Width - lw - rw, p.m_Height};
        minus = Rect{p.m_XMin, p.m_YMin, lw, p.m_Height};
        plus = Rect{p.m_XMin + p.m_Width - rw, p.m_YMin, rw, p.m_Height};
    }
    else
    {
        const float th = leftButton->get_fixedHeight(), bh = rightButton->get_fixedHeight();
        sliderRect = Rect{p.m_XMin, p.m_YMin + th, p.m_Width, p.m_Height - th - bh};
        minus = Rect{p.m_XMin, p.m_YMin, p.m_Width, th};
        plus = Rect{p.m_XMin, p.m_YMin + p.m_Height - bh, p.m_Width, bh};
    }
    value = Slider(sliderRect, value, size, leftValue, rightValue, slider, thumb, horizontal, id);
    Event* e = Event::get_current();
    // Read after Slider has run, so a release that the slider itself used no longer shows as
    // MouseUp here.
    const EventType before = e->get_type();
    // The minus arrow always moves towards leftValue: in a reversed range the step is negative,
    // and subtracting it raises the value.
    const float step = leftValue < rightValue ? 10.0f : -10.0f;
    if (ScrollbarArrowButton(id, minus, leftButton))
        value -= step;
    if (ScrollbarArrowButton(id, plus, rightButton))
        value += step;
    // A release used by one of the arrow buttons ends the hold, so that the next press steps at
    // once again.
    if (before == EventType::MouseUp && e->get_rawType() == EventType::Used)
        scrollControlId = 0;
    // Arrow steps may overshoot: in a range of 0 to 100 with size 20, 75 + 10 becomes 80.
    if (leftValue < rightValue)
        return Clamp(value, leftValue, rightValue - size);
    return Clamp(value, rightValue, leftValue - size);
}

bool GUI::ScrollbarArrowButton(int32_t scrollerId, Rect rect, GUIStyle* style)
{
    GUIContent::StaticInitialize();
    if (!DoRepeatButton(rect, GUIContent::none, style, FocusType::Passive))
        return false;
    // The first call of a hold steps at once and then waits 250 milliseconds; after that a step
    // comes at most every 30. Calls in between return false but keep the hold alive.
    const bool first = scrollControlId != scrollerId;
    scrollControlId = scrollerId;
    bool step = false;
    if (first)
    {
        step = true;
        set_nextScrollStepTime(Now().AddMilliseconds(250));
    }
    else if (Now() >= get_nextScrollStepTime())
    {
        step = true;
        set_nextScrollStepTime(Now().AddMilliseconds(30));
    }
    if (Event::get_current()->get_type() == EventType::Repaint)
        InternalRepaintEditorWindow();
    return step;
}

void RegisterGUISlider(sr::Image* image)
{
    using S = SliderState;
    sr::DefineClass<S, System::Object>(image, "SedgeEngine", "SliderState")
        .Field("dragStartMouse", &S::dragStartMouse)
        .Field("dragStartValue", &S::dragStartValue)
        .Field("dragging", &S::dragging);
}
}
