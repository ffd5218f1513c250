/*
 * Declares both controls with their settings, cached parts and input overrides, and the direction
 * type they share. Setting a value goes through Assign, with or without an event, while reading
 * goes through get_current, which applies rounding or steps. The empty rebuild hooks show that
 * drawing happens when something changes and not in a rebuild pass.
 */
#pragma once
// Two value controls that show their value through the anchors of child rect
// transforms: the slider maps a range onto a fill and a handle, the scrollbar
// holds a position in 0..1 with a handle of a given size and optional steps.
#include "Packages/UI/Controls/Selectable.h"

namespace SedgeEngine::UI
{
// Both controls serialize their direction, so the explicit numbers should stay as they are.
enum class TravelDirection : int32_t
{
    Rightward = 0,
    Leftward = 1,
    Upward = 2,
    Downward = 3,
};

// 0 stands for x and 1 for y, the numbers that AxisPart expects.
inline int32_t AxisOf(TravelDirection d)
{
    return d == TravelDirection::Rightward || d == TravelDirection::Leftward ? 0 : 1;
}
// True where the value grows toward lower coordinates: right to left or top to bottom.
inline bool IsReversed(TravelDirection d)
{
    return d == TravelDirection::Leftward || d == TravelDirection::Downward;
}

struct SliderChangedEvent : Events::SedgeEvent<float>
{
};

// The targets and settings up to the event are serialized; the fields after it are worked out
// while running. Writing a setting directly skips the limits, the redraw and the event that its
// setter takes care of.
struct Slider : Selectable, EventSystems::IDragPrepareReceiver, EventSystems::IDragReceiver, IRebuildTarget
{
    RectTransform* m_FillTarget;
    RectTransform* m_KnobTarget;
    TravelDirection m_Direction;
    float m_Low;
    float m_High;
    // Rounds stored and reported values and makes the directional step 1.
    bool m_IntegersOnly;
    // The stored value, in units of the range and not as a fraction; read it through get_current.
    float m_Raw;
    SliderChangedEvent* m_ValueChangedEvent;

    Image* m_FillImage;
    Transform* m_FillTransform;
    // Parent rect of the fill. It doubles as the sign that there is a fill to draw.
    RectTransform* m_FillArea;
    Transform* m_KnobTransform;
    RectTransform* m_KnobArea;
    // Where on the handle the pointer took hold, in the handle's local space; zero for a press
    // elsewhere.
    Vector2 m_GrabOffset;

    Slider();
    RectTransform* get_fillTarget() { return m_FillTarget; }
    void set_fillTarget(RectTransform* value);
    RectTransform* get_knobTarget() { return m_KnobTarget; }
    void set_knobTarget(RectTransform* value);
    TravelDirection get_direction() { return m_Direction; }
    void set_direction(TravelDirection value);
    float get_low() { return m_Low; }
    void set_low(float value);
    float get_high() { return m_High; }
    void set_high(float value);
    bool get_integersOnly() { return m_IntegersOnly; }
    void set_integersOnly(bool value);
    virtual float get_current();
    virtual void set_current(float value) { Assign(value, true); }
    void SetWithoutNotify(float value) { Assign(value, false); }
    float get_fraction();
    // Maps 0 to 1 onto the range and then follows the normal path: 0.25 in 10 to 20 sets 12.5, or
    // 12 with whole numbers on.
    void set_fraction(float value) { set_current(Mathf::Lerp(m_Low, m_High, value)); }
    // A tenth of the range per directional move, so 0.5 in a range of 0 to 5.
    float get_stepAmount() { return m_IntegersOnly ? 1.0f : (m_High - m_Low) * 0.1f; }
    SliderChangedEvent* get_onValueChanged() { return m_ValueChangedEvent; }
    void set_onValueChanged(SliderChangedEvent* value) { m_ValueChangedEvent = value; }
    void ChangeDirection(TravelDirection direction, bool includeLayout);
    // Virtual, so a derived slider can change how values are taken in; the setters and input
    // handlers reach it.
    virtual void Assign(float input, bool notify);

    void ReceivePointerDown(EventSystems::PointerEventRecord* record) override;
    void ReceiveDrag(EventSystems::PointerEventRecord* record) override;
    // Without the threshold a drag begins with the first movement, which lets the handle follow
    // small changes.
    void ReceiveDragPrepare(EventSystems::PointerEventRecord* record) override { record->applyDragThreshold = false; }
    void ReceiveMove(EventSystems::AxisEventRecord* record) override;
    Selectable* NeighbourLeft() override;
    Selectable* NeighbourRight() override;
    Selectable* NeighbourUp() override;
    Selectable* NeighbourDown() override;

    void PerformRebuild(RebuildStage) override {}
    Transform* get_targetTransform() override { return get_transform(); }
    void OnLayoutStagesDone() override {}
    void OnGraphicStagesDone() override {}
    // The rebuild interface asks through this override, and the component base gives the answer.
    bool HasBeenDestroyed() override { return UIComponentBase::HasBeenDestroyed(); }

    void OnEnable() override;
    void OnRectTransformDimensionsChange() override;
    void OnDidApplyAnimationProperties() override;

private:
    // Limits to the range first, then rounds if whole numbers are on.
    float Clamped(float v);
    void RefreshCaches();
    void RefreshVisuals();
    bool CanDrag(EventSystems::PointerEventRecord* record);
    void DragTo(EventSystems::PointerEventRecord* record, Camera* camera);
};

struct ScrollbarChangedEvent : Events::SedgeEvent<float>
{
};

// Unlike the slider it has no range of its own: positions are fractions of the track's free
// length, and users scale them.
struct Scrollbar : Selectable,
                   EventSystems::IDragPrepareReceiver,
                   EventSystems::IDragStartReceiver,
                   EventSystems::IDragReceiver,
                   IRebuildTarget
{
    RectTransform* m_KnobTarget;
    TravelDirection m_Direction;
    // Kept without step rounding; get_current applies the steps.
    float m_Position;
    // Share of the track the handle covers, from 0 to 1. It is also the distance of one page.
    float m_ThumbSize;
    // Number of stops including both ends, so 5 gives a spacing of 0.25. Values of 1 or less mean
    // free movement.
    int32_t m_StepCount;
    ScrollbarChangedEvent* m_ValueChangedEvent;

    RectTransform* m_Track;
    // Measured from the handle's centre, where the slider measures from the handle's local origin.
    Vector2 m_GrabOffset;
    System::Object* m_RepeatRoutine;
    // Keeps RepeatWhileHeld running. A press sets it; release or the start of a drag clears it.
    bool m_HeldOutsideKnob;

    Scrollbar();
    RectTransform* get_knobTarget() { return m_KnobTarget; }
    void set_knobTarget(RectTransform* value);
    TravelDirection get_direction() { return m_Direction; }
    void set_direction(TravelDirection value);
    float get_current();
    void set_current(float value) { Assign(value, true); }
    void SetWithoutNotify(float value) { Assign(value, false); }
    float get_thumbSize() { return m_ThumbSize; }
    void set_thumbSize(float value);
    int32_t get_stepCount() { return m_StepCount; }
    void set_stepCount(int32_t value);
    // One stop per move when there are steps, otherwise a tenth of the track's free length.
    float get_stepAmount() { return m_StepCount > 1 ? 1.0f / float(m_StepCount - 1) : 0.1f; }
    ScrollbarChangedEvent* get_onValueChanged() { return m_ValueChangedEvent; }
    void set_onValueChanged(ScrollbarChangedEvent* value) { m_ValueChangedEvent = value; }
    void ChangeDirection(TravelDirection direction, bool includeLayout);
    // Positions are kept in 0..1, whoever sets them.
    void Assign(float input, bool notify);

    void ReceivePointerDown(EventSystems::PointerEventRecord* record) override;
    void ReceivePointerUp(EventSystems::PointerEventRecord* record) override;
    void ReceiveDragStart(EventSystems::PointerEventRecord* record) override;
    void ReceiveDrag(EventSystems::PointerEventRecord* record) override;
    void ReceiveDragPrepare(EventSystems::PointerEventRecord* record) override { record->applyDragThreshold = false; }
    void ReceiveMove(EventSystems::AxisEventRecord* record) override;
    Selectable* NeighbourLeft() override;
    Selectable* NeighbourRight() override;
    Selectable* NeighbourUp() override;
    Selectable* NeighbourDown() override;

    void PerformRebuild(RebuildStage) override {}
    Transform* get_targetTransform() override { return get_transform(); }
    void OnLayoutStagesDone() override {}
    void OnGraphicStagesDone() override {}
    bool HasBeenDestroyed() override { return UIComponentBase::HasBeenDestroyed(); }

    void OnEnable() override;
    void OnRectTransformDimensionsChange() override;

private:
    void RefreshCaches();
    void RefreshVisuals();
    bool CanDrag(EventSystems::PointerEventRecord* record);
    void DragTo(EventSystems::PointerEventRecord* record);
    // Static with an explicit self, so the coroutine's frame holds the control and the record it
    // reads on later frames.
    static sr::Iterator RepeatWhileHeld(Scrollbar* self, EventSystems::PointerEventRecord* record);
};

void RegisterSlider(sr::Image* image);
}  // namespace SedgeEngine::UI
