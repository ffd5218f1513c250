/*
 * Turns pointer, drag and directional input into the value of a slider or scrollbar and shows it
 * by moving the anchors of child rects. Input handlers work out a new value and pass it to Assign,
 * which limits and stores it, refreshes the visuals and raises the change event if asked. The
 * visuals need the parent rects that RefreshCaches looks up, so it runs before RefreshVisuals in
 * OnEnable and in the target setters. Both controls share the helpers in the unnamed namespace,
 * and RegisterSlider describes the types to the scripting layer.
 */
#include "Packages/UI/Controls/Slider.h"

#include <cmath>

#include "Packages/UI/Utility/PropertySetters.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

namespace SedgeEngine::UI
{
using EventSystems::AxisDirection;
using EventSystems::AxisEventRecord;
using EventSystems::PointerEventRecord;

namespace
{
// Returns a reference, so callers can write one component of an anchor as well as read it.
float& AxisPart(Vector2& v, int32_t axis)
{
    return axis == 0 ? v.x : v.y;
}

// Ties to even, as the value's rounding is specified.
float RoundHalfEven(float v)
{
    // nearbyint follows the current floating-point rounding mode, whose default gives 2.5 as 2 and
    // 3.5 as 4; std::round would give 3 for the first.
    return std::nearbyint(v);
}

// A move along the control's axis changes its value when no neighbour lies
// that way; across it, or with a neighbour, it navigates. Returns the new
// value, or NaN when the move navigates instead.
template<class C>
float MovedValue(C* control, AxisEventRecord* record)
{
    const int32_t axis = AxisOf(control->m_Direction);
    // The sign makes an arrow follow the screen, not the direction of growth. On a Leftward
    // control with a step amount of 0.1, step is -0.1, so Left returns v + 0.1.
    const float sign = IsReversed(control->m_Direction) ? -1.0f : 1.0f;
    const float step = control->get_stepAmount() * sign;
    const float v = control->get_current();
    switch (record->m_MoveHeading)
    {
    case AxisDirection::Left:
        // The control's own override reports no neighbour along its axis under automatic
        // navigation. In other modes a live neighbour on this side wins over the value change.
        if (axis == 0 && !SedgeEngine::Object::op_Implicit(control->NeighbourLeft()))
            return v - step;
        break;
    case AxisDirection::Right:
        if (axis == 0 && !SedgeEngine::Object::op_Implicit(control->NeighbourRight()))
            return v + step;
        break;
    case AxisDirection::Up:
        if (axis == 1 && !SedgeEngine::Object::op_Implicit(control->NeighbourUp()))
            return v + step;
        break;
    case AxisDirection::Down:
        if (axis == 1 && !SedgeEngine::Object::op_Implicit(control->NeighbourDown()))
            return v - step;
        break;
    case AxisDirection::None:
        return NAN;
    }
    return NAN;
}

// Automatic navigation leaves the control's own axis to its value.
bool AxisBelongsToValue(Selectable* control, TravelDirection direction, int32_t axis)
{
    // For a Rightward control in AllDirections mode, axis 0 gives true and axis 1 false, so Left
    // and Right change the value while Up and Down still navigate.
    return control->m_Nav.m_NavMode == NavigationMode::AllDirections && AxisOf(direction) == axis;
}

// Uses the engine's conversion to bool instead of a pointer test, so an object the engine counts
// as gone is treated like null.
bool Live(SedgeEngine::Object* o)
{
    return SedgeEngine::Object::op_Implicit(o);
}

// Rightward to Upward only swaps the layout axes, Rightward to Leftward only mirrors, and
// Rightward to Downward does both.
template<class C>
void ChangeDirectionOf(C* control, TravelDirection direction, bool includeLayout)
{
    // Both facts are taken before set_direction overwrites m_Direction; read afterwards they would
    // match the new direction and neither layout step would run.
    const int32_t oldAxis = AxisOf(control->m_Direction);
    const bool wasReversed = IsReversed(control->m_Direction);
    control->set_direction(direction);
    if (!includeLayout)
        return;
    RectTransform* own = sr::As<RectTransform>(control->get_transform());
    if (AxisOf(direction) != oldAxis)
        RectTransformUtility::SwapLayoutAxes(own, true, true);
    if (IsReversed(direction) != wasReversed)
        RectTransformUtility::MirrorLayoutOnAxis(own, AxisOf(direction), true, true);
}
}  // namespace

// --- slider ----------------------------------------------------------------------------

Slider::Slider()
{
    // With m_Low at 0 this makes the range 0 to 1.
    m_High = 1.0f;
    // Assign invokes the event without a null test, so the field needs an event from the start.
    m_ValueChangedEvent = sr::New<SliderChangedEvent>();
}

// The new target's parent must be cached before drawing, because RefreshVisuals decides by the
// cached area whether there is a fill to move. RefreshCaches may also drop the target again, if it
// is not live or is the slider's own transform.
void Slider::set_fillTarget(RectTransform* value)
{
    if (PropertySetters::ChangeReference(m_FillTarget, value))
    {
        RefreshCaches();
        RefreshVisuals();
    }
}

void Slider::set_knobTarget(RectTransform* value)
{
    if (PropertySetters::ChangeReference(m_KnobTarget, value))
    {
        RefreshCaches();
        RefreshVisuals();
    }
}

// Leaves the value and the control's own layout alone; ChangeDirection can turn the layout too.
void Slider::set_direction(TravelDirection value)
{
    if (PropertySetters::ChangeValue(m_Direction, value))
        RefreshVisuals();
}

void Slider::set_low(float value)
{
    if (PropertySetters::ChangeValue(m_Low, value))
    {
        // Reassigning the stored value pulls it into the new range: a value of 2 becomes 5 when
        // the low end rises to 5, and listeners are told.
        Assign(m_Raw, true);
        // Assign returns early when the value still fits, yet its fraction has moved. A value of 5
        // in 0 to 10 sits at 0.5; with the low end at 4 it sits at about 0.17.
        RefreshVisuals();
    }
}

void Slider::set_high(float value)
{
    if (PropertySetters::ChangeValue(m_High, value))
    {
        Assign(m_Raw, true);
        RefreshVisuals();
    }
}

void Slider::set_integersOnly(bool value)
{
    if (PropertySetters::ChangeValue(m_IntegersOnly, value))
    {
        // Switching whole numbers on stores 2.6 as 3 and notifies. Switching them off again does
        // not bring the lost fraction back.
        Assign(m_Raw, true);
        RefreshVisuals();
    }
}

float Slider::get_current()
{
    // Rounds on reading as well as in Clamped, because m_Raw is a serialized field and can hold a
    // fraction that did not come through Assign.
    return m_IntegersOnly ? RoundHalfEven(m_Raw) : m_Raw;
}

float Slider::get_fraction()
{
    // A range of almost no width has no usable fraction, so the low end is reported instead of
    // dividing by nearly zero.
    if (Mathf::Approximately(m_Low, m_High))
        return 0.0f;
    return Mathf::InverseLerp(m_Low, m_High, get_current());
}

float Slider::Clamped(float v)
{
    // The limit comes before the rounding. In 0 to 10, 12.3 becomes 10, and 3.6 becomes 4 with
    // whole numbers on.
    if (v < m_Low)
        v = m_Low;
    else if (v > m_High)
        v = m_High;
    return m_IntegersOnly ? RoundHalfEven(v) : v;
}

void Slider::Assign(float input, bool notify)
{
    const float v = Clamped(input);
    // The comparison uses the limited value, so dragging on past the end raises no further events:
    // at 10 in 0 to 10, an input of 14 returns here. It also ends the recursion when a listener
    // sets the same value again.
    if (v == m_Raw)
        return;
    m_Raw = v;
    // Drawn before the event, so a listener finds the fill and handle already in their new place.
    RefreshVisuals();
    if (notify)
    {
        PostValueMarker("Slider.value", this);
        m_ValueChangedEvent->Invoke(v);
    }
}

void Slider::RefreshCaches()
{
    // The slider's own transform is refused as a fill, since RefreshVisuals would then rewrite the
    // slider's own anchors.
    if (Live(m_FillTarget) && m_FillTarget != get_transform())
    {
        m_FillTransform = m_FillTarget;
        m_FillImage = sr::As<Image>(m_FillTarget->get_gameObject()->GetComponent(sr::TypeObjectOf(sr::ClassOf<Image>())));
        Transform* parent = m_FillTransform->GetParent();
        if (Live(parent))
            m_FillArea = sr::As<RectTransform>(parent);
    }
    else
    {
        // The area is cleared together with the target because RefreshVisuals tests only the area
        // before it writes to the target.
        m_FillTarget = nullptr;
        m_FillArea = nullptr;
        m_FillImage = nullptr;
    }
    // Handled apart from the fill, so a slider can have either part, both or neither.
    if (Live(m_KnobTarget) && m_KnobTarget != get_transform())
    {
        m_KnobTransform = m_KnobTarget;
        Transform* parent = m_KnobTransform->GetParent();
        if (Live(parent))
            m_KnobArea = sr::As<RectTransform>(parent);
    }
    else
    {
        m_KnobTarget = nullptr;
        m_KnobArea = nullptr;
    }
}

void Slider::RefreshVisuals()
{
    const float f = get_fraction();
    const int32_t a = AxisOf(m_Direction);
    const bool reversed = IsReversed(m_Direction);
    if (Live(m_FillArea))
    {
        Vector2 min {0, 0};
        Vector2 max {1, 1};
        // A partial-fill image shows the fraction in its own drawing and keeps the full anchors.
        // Another fill is resized: at 0.25, Rightward sets the maximum x to 0.25 and Leftward sets
        // the minimum x to 0.75.
        if (Live(m_FillImage) && m_FillImage->get_drawMode() == ImageDrawMode::PartialFill)
            m_FillImage->set_fillFraction(f);
        else if (reversed)
            AxisPart(min, a) = 1.0f - f;
        else
            AxisPart(max, a) = f;
        m_FillTarget->set_anchorMin(min);
        m_FillTarget->set_anchorMax(max);
    }
    if (Live(m_KnobArea))
    {
        Vector2 min {0, 0};
        Vector2 max {1, 1};
        // Equal anchors pin the handle to one point on the value's axis, while across it the
        // handle stretches from 0 to 1. At 0.25 a Downward slider puts it at y 0.75.
        AxisPart(min, a) = AxisPart(max, a) = reversed ? 1.0f - f : f;
        m_KnobTarget->set_anchorMin(min);
        m_KnobTarget->set_anchorMax(max);
    }
}

bool Slider::CanDrag(PointerEventRecord* record)
{
    return IsOperational() && IsUsable() && record->buttonKind == EventSystems::PointerButton::Left;
}

void Slider::DragTo(PointerEventRecord* record, Camera* camera)
{
    // The handle's area comes first; a slider with only a fill is dragged across the fill's area.
    RectTransform* area = m_KnobArea != nullptr ? m_KnobArea : m_FillArea;
    if (!Live(area))
        return;
    const int32_t a = AxisOf(m_Direction);
    const Rect rect = area->get_rect();
    Vector2 size = rect.get_size();
    // An area with no length along the axis would make the division below meaningless, so the
    // value stays as it is.
    if (AxisPart(size, a) <= 0)
        return;
    Vector2 local {};
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(area, record->screenPoint, camera, local))
        return;
    // Local points count from the pivot. Taking off the rect's position makes them count from its
    // corner, and taking off the grab offset keeps the handle from jumping under the pointer.
    Vector2 offset = local - rect.get_position() - m_GrabOffset;
    // On an area 200 wide, a point 50 from the corner gives 0.25. A Leftward slider turns that
    // into 0.75, which is 7.5 in a range of 0 to 10.
    const float t = Mathf::Clamp01(AxisPart(offset, a) / AxisPart(size, a));
    set_fraction(IsReversed(m_Direction) ? 1.0f - t : t);
}

void Slider::ReceivePointerDown(PointerEventRecord* record)
{
    if (!CanDrag(record))
        return;
    Selectable::ReceivePointerDown(record);
    // An offset left from an earlier press would shift this one.
    m_GrabOffset = Vector2{0, 0};
    if (Live(m_KnobArea) && RectTransformUtility::IsScreenPointInRect(m_KnobTarget, record->screenPoint, record->HoverCamera()))
    {
        // A press on the handle keeps the value and holds the handle where it was grabbed.
        Vector2 local {};
        if (RectTransformUtility::ScreenPointToLocalPointInRectangle(m_KnobTarget, record->screenPoint, record->PressCamera(), local))
            m_GrabOffset = local;
        return;
    }
    // A press off the handle moves the value to the pointer at once.
    DragTo(record, record->PressCamera());
}

void Slider::ReceiveDrag(PointerEventRecord* record)
{
    if (CanDrag(record))
        DragTo(record, record->PressCamera());
}

void Slider::ReceiveMove(AxisEventRecord* record)
{
    // An unusable control keeps its value, but the move still reaches Selectable.
    if (!IsOperational() || !IsUsable())
    {
        Selectable::ReceiveMove(record);
        return;
    }
    const float moved = MovedValue(this, record);
    if (std::isnan(moved))
    {
        // NaN covers both a move that should navigate and a move with no heading; only the first
        // is passed on.
        if (record->m_MoveHeading != AxisDirection::None)
            Selectable::ReceiveMove(record);
        return;
    }
    // MovedValue applies no limits, so Assign does it: 0.95 plus 0.1 is stored as 1 in a range of
    // 0 to 1.
    Assign(moved, true);
}

// Hiding the neighbour along the slider's axis in AllDirections mode is what lets MovedValue
// change the value there. Left and right ask about axis 0, up and down about axis 1.
Selectable* Slider::NeighbourLeft() { return AxisBelongsToValue(this, m_Direction, 0) ? nullptr : Selectable::NeighbourLeft(); }
Selectable* Slider::NeighbourRight() { return AxisBelongsToValue(this, m_Direction, 0) ? nullptr : Selectable::NeighbourRight(); }
Selectable* Slider::NeighbourUp() { return AxisBelongsToValue(this, m_Direction, 1) ? nullptr : Selectable::NeighbourUp(); }
Selectable* Slider::NeighbourDown() { return AxisBelongsToValue(this, m_Direction, 1) ? nullptr : Selectable::NeighbourDown(); }

void Slider::ChangeDirection(TravelDirection direction, bool includeLayout)
{
    ChangeDirectionOf(this, direction, includeLayout);
}

void Slider::OnEnable()
{
    Selectable::OnEnable();
    RefreshCaches();
    // Brings a loaded value into range without raising the event.
    Assign(m_Raw, false);
    // Assign skips its refresh when the value was already valid, so the visuals are drawn here in
    // either case.
    RefreshVisuals();
}

void Slider::OnRectTransformDimensionsChange()
{
    Selectable::OnRectTransformDimensionsChange();
    if (IsOperational())
        RefreshVisuals();
}

// An animation can write m_Raw without going through Assign, so the previous value is no longer
// stored. The fill or handle still shows it, and it is read back from there to decide whether to
// raise the event.
void Slider::OnDidApplyAnimationProperties()
{
    m_Raw = Clamped(m_Raw);
    // With neither fill nor handle this stays equal to the new fraction, and no event is raised.
    float old = get_fraction();
    const int32_t a = AxisOf(m_Direction);
    const bool reversed = IsReversed(m_Direction);
    if (Live(m_FillArea))
    {
        if (Live(m_FillImage) && m_FillImage->get_drawMode() == ImageDrawMode::PartialFill)
            old = m_FillImage->get_fillFraction();
        else
        {
            Vector2 min = m_FillTarget->get_anchorMin();
            Vector2 max = m_FillTarget->get_anchorMax();
            // Undoes the mapping of RefreshVisuals: a reversed fill whose minimum is 0.75 stood at
            // 0.25.
            old = reversed ? 1.0f - AxisPart(min, a) : AxisPart(max, a);
        }
    }
    else if (Live(m_KnobArea))
    {
        Vector2 min = m_KnobTarget->get_anchorMin();
        old = reversed ? 1.0f - AxisPart(min, a) : AxisPart(min, a);
    }
    // Must follow the reading above, as it overwrites the anchors that held the old fraction.
    RefreshVisuals();
    if (old != get_fraction())
    {
        PostValueMarker("Slider.value", this);
        m_ValueChangedEvent->Invoke(m_Raw);
    }
}

// --- scrollbar -------------------------------------------------------------------------

Scrollbar::Scrollbar()
{
    m_ThumbSize = 0.2f;
    m_ValueChangedEvent = sr::New<ScrollbarChangedEvent>();
}

void Scrollbar::set_knobTarget(RectTransform* value)
{
    if (PropertySetters::ChangeReference(m_KnobTarget, value))
    {
        RefreshCaches();
        RefreshVisuals();
    }
}

void Scrollbar::set_direction(TravelDirection value)
{
    if (PropertySetters::ChangeValue(m_Direction, value))
        RefreshVisuals();
}

float Scrollbar::get_current()
{
    // Counts of 0 and 1 mean free movement; returning here also keeps a count of 1 from dividing
    // by zero.
    if (m_StepCount <= 1)
        return m_Position;
    const float steps = float(m_StepCount - 1);
    // With 5 steps, 0.3 * 4 is 1.2, which rounds to 1 and reads as 0.25. The stored position stays
    // 0.3.
    return RoundHalfEven(m_Position * steps) / steps;
}

void Scrollbar::set_thumbSize(float value)
{
    // Limited before the comparison, so setting 1.5 on a handle of size 1 counts as no change.
    if (PropertySetters::ChangeValue(m_ThumbSize, Mathf::Clamp01(value)))
        RefreshVisuals();
}

void Scrollbar::set_stepCount(int32_t value)
{
    if (PropertySetters::ChangeValue(m_StepCount, value))
    {
        // At 0.3, a new count of 3 makes the reading 0.5, and listeners are told although the
        // stored position is the same.
        Assign(m_Position, true);
        RefreshVisuals();
    }
}

void Scrollbar::Assign(float input, bool notify)
{
    const float old = m_Position;
    m_Position = Mathf::Clamp01(input);
    // The old stored position is compared with the new reading, which is how a changed step count
    // gets past this test.
    if (old == get_current())
        return;
    RefreshVisuals();
    if (notify)
    {
        PostValueMarker("Scrollbar.value", this);
        m_ValueChangedEvent->Invoke(get_current());
    }
}

void Scrollbar::RefreshCaches()
{
    Transform* parent = Live(m_KnobTarget) ? m_KnobTarget->GetParent() : nullptr;
    m_Track = Live(parent) ? sr::As<RectTransform>(parent) : nullptr;
}

void Scrollbar::RefreshVisuals()
{
    if (!Live(m_Track) || !Live(m_KnobTarget))
        return;
    const int32_t a = AxisOf(m_Direction);
    // The handle takes up part of the track, so only the rest is left for movement. At position
    // 0.5 with size 0.2, movement is 0.4 and the anchors run from 0.4 to 0.6.
    const float movement = Mathf::Clamp01(get_current()) * (1.0f - m_ThumbSize);
    Vector2 min {0, 0};
    Vector2 max {1, 1};
    if (IsReversed(m_Direction))
    {
        // Measured from the far end: at 0.25 with size 0.2, movement is 0.2 and the anchors run
        // from 0.6 to 0.8.
        AxisPart(min, a) = 1.0f - movement - m_ThumbSize;
        AxisPart(max, a) = 1.0f - movement;
    }
    else
    {
        AxisPart(min, a) = movement;
        AxisPart(max, a) = movement + m_ThumbSize;
    }
    m_KnobTarget->set_anchorMin(min);
    m_KnobTarget->set_anchorMax(max);
}

bool Scrollbar::CanDrag(PointerEventRecord* record)
{
    return IsOperational() && IsUsable() && record->buttonKind == EventSystems::PointerButton::Left;
}

void Scrollbar::DragTo(PointerEventRecord* record)
{
    if (record->buttonKind != EventSystems::PointerButton::Left || !Live(m_Track))
        return;
    Vector2 local {};
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(m_Track, record->screenPoint, record->PressCamera(), local))
        return;
    const Rect track = m_Track->get_rect();
    const Vector2 p = local - m_GrabOffset - track.get_position();
    // p is where the handle's centre should be. Rect size less size delta is the part of the size
    // that comes from the anchors, and half of it leads from the centre to the lower corner.
    const Vector2 corner = p - (m_KnobTarget->get_rect().get_size() - m_KnobTarget->get_sizeDelta()) * 0.5f;
    // On a track 200 wide with size 0.2 the travel is 160, so a corner at 40 gives position 0.25.
    const float travel = (AxisOf(m_Direction) == 0 ? track.get_width() : track.get_height()) * (1.0f - m_ThumbSize);
    // A handle as long as the track leaves no room to move, and dividing by zero is avoided.
    if (travel <= 0)
        return;
    switch (m_Direction)
    {
    case TravelDirection::Rightward:
        Assign(Mathf::Clamp01(corner.x / travel), true);
        break;
    case TravelDirection::Leftward:
        Assign(Mathf::Clamp01(1.0f - corner.x / travel), true);
        break;
    case TravelDirection::Upward:
        Assign(Mathf::Clamp01(corner.y / travel), true);
        break;
    case TravelDirection::Downward:
        Assign(Mathf::Clamp01(1.0f - corner.y / travel), true);
        break;
    }
}

void Scrollbar::ReceiveDragStart(PointerEventRecord* record)
{
    // Dragging takes over from paging. Left set, the flag would let RepeatWhileHeld keep moving
    // the handle during the drag.
    m_HeldOutsideKnob = false;
    if (!CanDrag(record) || !Live(m_Track))
        return;
    m_GrabOffset = Vector2{0, 0};
    Vector2 local {};
    // A drag that starts off the handle keeps a zero offset, so the handle centres on the pointer.
    if (RectTransformUtility::IsScreenPointInRect(m_KnobTarget, record->screenPoint, record->HoverCamera()) &&
        RectTransformUtility::ScreenPointToLocalPointInRectangle(m_KnobTarget, record->screenPoint, record->PressCamera(), local))
        m_GrabOffset = local - m_KnobTarget->get_rect().get_center();
}

void Scrollbar::ReceiveDrag(PointerEventRecord* record)
{
    if (CanDrag(record) && Live(m_Track))
        DragTo(record);
}

void Scrollbar::ReceivePointerDown(PointerEventRecord* record)
{
    if (!CanDrag(record))
        return;
    Selectable::ReceivePointerDown(record);
    // Set before the routine starts, because its loop tests the flag before the first page.
    m_HeldOutsideKnob = true;
    sr::Iterator paging = RepeatWhileHeld(this, record);
    m_RepeatRoutine = paging.Get();
    StartCoroutine(static_cast<System::Collections::IEnumerator*>(paging));
}

void Scrollbar::ReceivePointerUp(PointerEventRecord* record)
{
    Selectable::ReceivePointerUp(record);
    // Not gated by CanDrag, so paging ends even if the control became unusable while held.
    m_HeldOutsideKnob = false;
}

// One page toward the pointer per frame while the track is held outside the handle.
SR_ITERATOR_METHOD sr::Iterator Scrollbar::RepeatWhileHeld(Scrollbar* self, PointerEventRecord* record)
{
    while (self->m_HeldOutsideKnob)
    {
        Vector2 local {};
        RectTransform* knob = self->m_KnobTarget;
        // Paging pauses once the handle lies under the pointer, which also makes a press on the
        // handle itself harmless to the value.
        if (Live(knob) && !RectTransformUtility::IsScreenPointInRect(knob, record->screenPoint, record->HoverCamera()) &&
            RectTransformUtility::ScreenPointToLocalPointInRectangle(knob, record->screenPoint, record->PressCamera(), local))
        {
            const float c = AxisOf(self->m_Direction) == 0 ? local.x : local.y;
            // On a Rightward bar at 0.5 with size 0.2, a pointer right of the handle gives c above
            // 0 and change -0.2, so the position becomes 0.7. Reversed bars flip the sign, and
            // Assign limits the last page.
            const float change = c < 0 ? self->m_ThumbSize : -self->m_ThumbSize;
            self->set_current(self->get_current() + (IsReversed(self->m_Direction) ? change : -change));
        }
        // The wait gives ReceivePointerUp or ReceiveDragStart a chance to clear the flag before
        // the next page.
        co_yield sr::New<WaitForEndOfFrame>();
    }
    self->m_RepeatRoutine = nullptr;
}

void Scrollbar::ReceiveMove(AxisEventRecord* record)
{
    if (!IsOperational() || !IsUsable())
    {
        Selectable::ReceiveMove(record);
        return;
    }
    const float moved = MovedValue(this, record);
    if (std::isnan(moved))
    {
        if (record->m_MoveHeading != AxisDirection::None)
            Selectable::ReceiveMove(record);
        return;
    }
    // With 5 steps the step amount is 0.25, so one move takes 0.5 to 0.75.
    Assign(Mathf::Clamp01(moved), true);
}

Selectable* Scrollbar::NeighbourLeft() { return AxisBelongsToValue(this, m_Direction, 0) ? nullptr : Selectable::NeighbourLeft(); }
Selectable* Scrollbar::NeighbourRight() { return AxisBelongsToValue(this, m_Direction, 0) ? nullptr : Selectable::NeighbourRight(); }
Selectable* Scrollbar::NeighbourUp() { return AxisBelongsToValue(this, m_Direction, 1) ? nullptr : Selectable::NeighbourUp(); }
Selectable* Scrollbar::NeighbourDown() { return AxisBelongsToValue(this, m_Direction, 1) ? nullptr : Selectable::NeighbourDown(); }

void Scrollbar::ChangeDirection(TravelDirection direction, bool includeLayout)
{
    ChangeDirectionOf(this, direction, includeLayout);
}

void Scrollbar::OnEnable()
{
    Selectable::OnEnable();
    RefreshCaches();
    // The track is cached by now, and the event stays silent while the loaded position is limited.
    Assign(m_Position, false);
    RefreshVisuals();
}

void Scrollbar::OnRectTransformDimensionsChange()
{
    Selectable::OnRectTransformDimensionsChange();
    if (IsOperational())
        RefreshVisuals();
}

void RegisterSlider(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineEnum<TravelDirection>(image, ns, "TravelDirection")
        .EnumValue("Rightward", TravelDirection::Rightward)
        .EnumValue("Leftward", TravelDirection::Leftward)
        .EnumValue("Upward", TravelDirection::Upward)
        .EnumValue("Downward", TravelDirection::Downward);
    sr::DefineClass<SliderChangedEvent, Events::SedgeEvent<float>>(image, ns, "SliderChangedEvent");
    sr::DefineClass<ScrollbarChangedEvent, Events::SedgeEvent<float>>(image, ns, "ScrollbarChangedEvent");
    using S = Slider;
    // Settings carry SerializeField. The cached parts are registered without it, as RefreshCaches
    // looks them up again on enable, and the grab offset is set anew by a press.
    sr::DefineClass<S, Selectable>(image, ns, "Slider")
        .Interface<EventSystems::IDragPrepareReceiver>()
        .Interface<EventSystems::IDragReceiver>()
        .Interface<IRebuildTarget>()
        .Field("m_FillTarget", &S::m_FillTarget, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_KnobTarget", &S::m_KnobTarget, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Direction", &S::m_Direction, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Low", &S::m_Low, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_High", &S::m_High, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_IntegersOnly", &S::m_IntegersOnly, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Raw", &S::m_Raw, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ValueChangedEvent", &S::m_ValueChangedEvent, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_FillImage", &S::m_FillImage, sr::kFieldPrivate)
        .Field("m_FillTransform", &S::m_FillTransform, sr::kFieldPrivate)
        .Field("m_FillArea", &S::m_FillArea, sr::kFieldPrivate)
        .Field("m_KnobTransform", &S::m_KnobTransform, sr::kFieldPrivate)
        .Field("m_KnobArea", &S::m_KnobArea, sr::kFieldPrivate)
        .Field("m_GrabOffset", &S::m_GrabOffset, sr::kFieldPrivate)
        .Method<&S::get_current>("get_current")
        .Method<&S::set_current>("set_current", {"value"})
        .Method<&S::SetWithoutNotify>("SetWithoutNotify", {"value"});
    using B = Scrollbar;
    // The track, the grab offset and the paging state belong to the running control and are
    // registered without SerializeField.
    sr::DefineClass<B, Selectable>(image, ns, "Scrollbar")
        .Interface<EventSystems::IDragPrepareReceiver>()
        .Interface<EventSystems::IDragStartReceiver>()
        .Interface<EventSystems::IDragReceiver>()
        .Interface<IRebuildTarget>()
        .Field("m_KnobTarget", &B::m_KnobTarget, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Direction", &B::m_Direction, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Position", &B::m_Position, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ThumbSize", &B::m_ThumbSize, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_StepCount", &B::m_StepCount, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ValueChangedEvent", &B::m_ValueChangedEvent, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Track", &B::m_Track, sr::kFieldPrivate)
        .Field("m_GrabOffset", &B::m_GrabOffset, sr::kFieldPrivate)
        .Field("m_RepeatRoutine", &B::m_RepeatRoutine, sr::kFieldPrivate)
        .Field("m_HeldOutsideKnob", &B::m_HeldOutsideKnob, sr::kFieldPrivate)
        .Method<&B::get_current>("get_current")
        .Method<&B::set_current>("set_current", {"value"})
        .Method<&B::SetWithoutNotify>("SetWithoutNotify", {"value"});
}
}  // namespace SedgeEngine::UI
