/*
 * Declares a component that takes part in three systems at once: it receives pointer drags and
 * wheel events, it is a target of the canvas rebuild, and it is a layout driver. Its settings are
 * fields with accessors, and its position is read or written per axis as a normalized value, axis
 * 0 being x and axis 1 being y. The normalized setters all lead to one virtual method, so an
 * override there sees each of these writes. Boxes, speed and previous values are runtime state
 * kept between calls.
 */
#pragma once
// The scroll view: moves a content rect inside a view rect by drags and the
// wheel, keeps it inside by a hard stop or a rubber band, lets it glide on
// after a drag, and reports its position. Bounds are boxes in the view
// rect's local space; the content's position is its anchored position.
#include "Packages/UI/Controls/Slider.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/Layout/LayoutCore.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/Geometry.h"

namespace SedgeEngine::UI
{
// The numbers are written out, so adding a mode in the middle does not shift the others. A new
// scroll view starts with RubberBand.
enum class ScrollLimitMode : int32_t
{
    Unbounded = 0,
    RubberBand = 1,
    HardStop = 2,
};

// Chosen separately for each of the two bars; both start with Always.
enum class BarShowMode : int32_t
{
    Always = 0,
    WhenNeeded = 1,
    WhenNeededWidenView = 2,
};

// Gives the generic event a named type of its own. Both axes travel in a single Vector2, so a
// listener gets one call with the pair.
struct ScrollPositionEvent : Events::SedgeEvent<Vector2>
{
};

struct ScrollRect : EventSystems::UIComponentBase,
                    IRebuildTarget,
                    ILayoutSizeSource,
                    ILayoutDriver,
                    EventSystems::IDragPrepareReceiver,
                    EventSystems::IDragStartReceiver,
                    EventSystems::IDragReceiver,
                    EventSystems::IDragEndReceiver,
                    EventSystems::IScrollReceiver
{
    using PointerEventRecord = EventSystems::PointerEventRecord;

    RectTransform* m_ContentRect;
    bool m_ScrollX = true;
    bool m_ScrollY = true;
    ScrollLimitMode m_LimitMode = ScrollLimitMode::RubberBand;
    float m_SpringTime = 0.1f;
    bool m_KeepMomentum = true;
    float m_MomentumDecay = 0.135f;
    float m_WheelStep = 1;
    RectTransform* m_ViewportRect;
    Scrollbar* m_BarX;
    Scrollbar* m_BarY;
    BarShowMode m_BarXShow = BarShowMode::Always;
    BarShowMode m_BarYShow = BarShowMode::Always;
    float m_BarXGap = 0;
    float m_BarYGap = 0;
    ScrollPositionEvent* m_OnScrolled;

    Vector2 m_DragStartCursor;
    Vector2 m_ContentStart;
    RectTransform* m_ViewCache;
    Bounds m_ContentBox;
    Bounds m_ViewBox;
    Vector2 m_Speed;
    bool m_Dragging;
    bool m_WheelScrolling;
    Vector2 m_PreviousPosition;
    Bounds m_PreviousContentBox;
    Bounds m_PreviousViewBox;
    bool m_LayoutSeen;
    bool m_BarXWidens;
    bool m_BarYWidens;
    float m_BarXHeight;
    float m_BarYWidth;
    RectTransform* m_RectCache;
    RectTransform* m_BarXRect;
    RectTransform* m_BarYRect;
    sr::Array<Vector3>* m_Corners;
    // One listener for each bar, held as members so that the same action object is at hand each
    // time a bar is swapped.
    Events::EventAction<float>* m_BarXListener;
    Events::EventAction<float>* m_BarYListener;

    ScrollRect();

    RectTransform* get_contentRect() { return m_ContentRect; }
    // Only stores the pointer: it marks nothing dirty and leaves the boxes and the speed as they
    // were.
    void set_contentRect(RectTransform* value) { m_ContentRect = value; }
    bool get_scrollX() { return m_ScrollX; }
    void set_scrollX(bool value) { m_ScrollX = value; }
    bool get_scrollY() { return m_ScrollY; }
    void set_scrollY(bool value) { m_ScrollY = value; }
    ScrollLimitMode get_limitMode() { return m_LimitMode; }
    void set_limitMode(ScrollLimitMode value) { m_LimitMode = value; }
    float get_springTime() { return m_SpringTime; }
    void set_springTime(float value) { m_SpringTime = value; }
    bool get_keepMomentum() { return m_KeepMomentum; }
    void set_keepMomentum(bool value) { m_KeepMomentum = value; }
    float get_momentumDecay() { return m_MomentumDecay; }
    void set_momentumDecay(float value) { m_MomentumDecay = value; }
    float get_wheelStep() { return m_WheelStep; }
    void set_wheelStep(float value) { m_WheelStep = value; }
    ScrollPositionEvent* get_onScrolled() { return m_OnScrolled; }
    void set_onScrolled(ScrollPositionEvent* value) { m_OnScrolled = value; }
    Vector2 get_speed() { return m_Speed; }
    // Replaces the speed outright, on both axes, with no limit applied here.
    void set_speed(Vector2 value) { m_Speed = value; }
    Scrollbar* get_barX() { return m_BarX; }
    // The field goes in by reference so that SwapBar can replace it, which lets one helper serve
    // both axes. The listener must belong to the same axis as the field.
    void set_barX(Scrollbar* value) { SwapBar(m_BarX, value, m_BarXListener); }
    Scrollbar* get_barY() { return m_BarY; }
    void set_barY(Scrollbar* value) { SwapBar(m_BarY, value, m_BarYListener); }
    RectTransform* get_viewportRect() { return m_ViewportRect; }
    void set_viewportRect(RectTransform* value);
    BarShowMode get_barXShow() { return m_BarXShow; }
    void set_barXShow(BarShowMode value);
    BarShowMode get_barYShow() { return m_BarYShow; }
    void set_barYShow(BarShowMode value);
    float get_barXGap() { return m_BarXGap; }
    void set_barXGap(float value);
    float get_barYGap() { return m_BarYGap; }
    void set_barYGap(float value);

    RectTransform* get_viewRect();
    RectTransform* get_ownRect();

    // Engine messages.
    void OnEnable() override;
    void OnDisable() override;
    // A change of the component's own rect changes what fits in it, so the layout has to be done
    // again.
    void OnRectTransformDimensionsChange() override { MarkDirty(); }
    void LateUpdate();
    bool IsOperational() override;

    void MarkDirty();
    void MarkDirtyAndRecache();

    // Rebuild target.
    void PerformRebuild(RebuildStage stage) override;
    Transform* get_targetTransform() override { return get_transform(); }
    // The rebuild interface asks for both end-of-stage calls, but nothing is left to do here once
    // the stages are over.
    void OnLayoutStagesDone() override {}
    void OnGraphicStagesDone() override {}
    // Answers the rebuild interface with the component's own check. The qualified name matters: an
    // unqualified call would land in this override again and recurse without end.
    bool HasBeenDestroyed() override { return UIComponentBase::HasBeenDestroyed(); }

    // Never contributes a size.
    void ComputeWidthInputs() override {}
    void ComputeHeightInputs() override {}
    // The layout queries take -1 as not set and go on to the next source on the object: with -1 at
    // priority 2 and 80 at priority 1, the result is 80.
    float get_widthMinimum() override { return -1; }
    float get_widthPreferred() override { return -1; }
    float get_widthFlexible() override { return -1; }
    float get_heightMinimum() override { return -1; }
    float get_heightPreferred() override { return -1; }
    float get_heightFlexible() override { return -1; }
    int32_t get_sizePriority() override { return -1; }
    // The layout passes finish all width work before any height work, so this runs before
    // ApplyHeightLayout.
    void ApplyWidthLayout() override;
    void ApplyHeightLayout() override;

    void ReceiveDragPrepare(PointerEventRecord* record) override;
    void ReceiveDragStart(PointerEventRecord* record) override;
    void ReceiveDrag(PointerEventRecord* record) override;
    void ReceiveDragEnd(PointerEventRecord* record) override;
    void ReceiveScroll(PointerEventRecord* record) override;

    float get_normalizedX();
    void set_normalizedX(float value) { SetNormalizedPositionOnAxis(value, 0); }
    float get_normalizedY();
    void set_normalizedY(float value) { SetNormalizedPositionOnAxis(value, 1); }
    Vector2 get_normalizedPosition() { return Vector2 {get_normalizedX(), get_normalizedY()}; }
    // Makes two separate calls, x first, so an override of SetNormalizedPositionOnAxis sees one
    // axis at a time and not the finished pair.
    void set_normalizedPosition(Vector2 value)
    {
        SetNormalizedPositionOnAxis(value.x, 0);
        SetNormalizedPositionOnAxis(value.y, 1);
    }
    // Has the same effect as set_normalizedX.
    void SetNormalizedX(float value) { SetNormalizedPositionOnAxis(value, 0); }
    void SetNormalizedY(float value) { SetNormalizedPositionOnAxis(value, 1); }
    virtual void SetNormalizedPositionOnAxis(float value, int32_t axis);
    virtual void SetContentPosition(Vector2 position);
    // Clears only the speed. The content stays where it is and the dragging flag keeps its value.
    void StopMotion() { m_Speed = Vector2 {0, 0}; }
    bool get_needsScrollX();
    bool get_needsScrollY();

    void EnsureLayoutBuilt();
    Bounds ContentBox();
    // Works in place: size and centre are both input and output, while the view box and pivot are
    // copies.
    static void ExpandToView(Bounds viewBox, Vector2 pivot, Vector3& size, Vector3& centre);
    void RefreshBounds();
    Vector2 OverrunOffset(Vector2 delta);
    // Static, so the result depends on nothing but the overrun and the view size passed in.
    static float RubberBand(float overrun, float viewSize);
    void StorePreviousState();
    void RefreshCachedData();
    void RefreshBars(Vector2 offset);
    void RefreshBarVisibility();
    void LayoutBars();

private:
    // Both bar setters come through here; field is the member to replace, and listener is the one
    // for that axis.
    void SwapBar(Scrollbar*& field, Scrollbar* value, Events::EventAction<float>* listener);
    void ListenToBars(bool listen);
    void ShowOneBar(bool needed, bool allowed, BarShowMode mode, Scrollbar* bar);
};

void RegisterScrollRect(sr::Image* image);
}  // namespace SedgeEngine::UI
