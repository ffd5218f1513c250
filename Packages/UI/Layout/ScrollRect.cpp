/*
 * Moves a content rect behind a view in response to drags, the wheel, scrollbars and leftover
 * speed. Everything is measured in the view's own space: RefreshBounds produces a view box and a
 * content box, and the limit, bar and normalized-position code works from those two. Input
 * handlers change the content position at once, while LateUpdate adds spring and momentum, then
 * updates the bars and raises the scroll event if anything differs from the stored previous state.
 * During a layout rebuild the bar data is cached first, the view is then shrunk to make room for
 * bars that are needed, and the final boxes are measured last.
 */
#include "Packages/UI/Layout/ScrollRect.h"

#include <cmath>
#include <limits>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/Time.h"

namespace SedgeEngine::UI
{
namespace
{
using EventSystems::PointerButton;

// Uses the engine's own object-to-bool conversion rather than a comparison with nullptr, so that
// conversion decides which objects count as present.
bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

// Returns a reference so that callers can assign to one component. It needs a named, non-const
// vector, which is why callers first copy a box's size or corner into a local.
float& At(Vector2& v, int32_t axis) { return axis == 0 ? v.x : v.y; }
float& At(Vector3& v, int32_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// This braced form takes the centre and the half size, while Bounds::Create below is given the
// full size. Corners at 0 and 10 give a centre of 5 and a half size of 5.
Bounds BoxOf(Vector3 min, Vector3 max)
{
    return Bounds {(min + max) * 0.5f, (max - min) * 0.5f};
}

// The box of a rect in its own space.
Bounds BoxOfRect(RectTransform* rect)
{
    const Rect r = rect->get_rect();
    return Bounds::Create(Vector3 {r.m_XMin + r.m_Width * 0.5f, r.m_YMin + r.m_Height * 0.5f, 0}, Vector3 {r.m_Width, r.m_Height, 0});
}
}  // namespace

// The two listeners are created once and kept in fields, so that the object passed to AddListener
// can later be passed to RemoveListener.
ScrollRect::ScrollRect()
{
    m_OnScrolled = sr::New<ScrollPositionEvent>();
    m_Corners = sr::Array<Vector3>::New(4);
    m_BarXListener = Events::EventAction<float>::FromLambda([this](float value) { SetNormalizedX(value); }, this);
    m_BarYListener = Events::EventAction<float>::FromLambda([this](float value) { SetNormalizedY(value); }, this);
}

// The field is a reference to the member itself, so the old bar must be detached before the
// assignment overwrites the only pointer to it. Passing null just detaches the old bar.
void ScrollRect::SwapBar(Scrollbar*& field, Scrollbar* value, Events::EventAction<float>* listener)
{
    if (Live(field) && field->get_onValueChanged() != nullptr)
        field->get_onValueChanged()->RemoveListener(listener);
    field = value;
    if (Live(field) && field->get_onValueChanged() != nullptr)
        field->get_onValueChanged()->AddListener(listener);
    MarkDirtyAndRecache();
}

void ScrollRect::ListenToBars(bool listen)
{
    // Pairs each bar with its own listener, so that a value from the horizontal bar can only drive
    // the x axis.
    const std::pair<Scrollbar*, Events::EventAction<float>*> bars[] = {{m_BarX, m_BarXListener}, {m_BarY, m_BarYListener}};
    for (const auto& [bar, listener] : bars)
    {
        if (!Live(bar) || bar->get_onValueChanged() == nullptr)
            continue;
        if (listen)
            bar->get_onValueChanged()->AddListener(listener);
        else
            bar->get_onValueChanged()->RemoveListener(listener);
    }
}

// --- settings --------------------------------------------------------------------------------

void ScrollRect::set_viewportRect(RectTransform* value)
{
    m_ViewportRect = value;
    // The view is looked up again, so a new viewport takes effect at once.
    m_ViewCache = nullptr;
    MarkDirtyAndRecache();
}

void ScrollRect::set_barXShow(BarShowMode value)
{
    // The show mode feeds the flags worked out in RefreshCachedData, so a plain layout request
    // would leave them stale.
    m_BarXShow = value;
    MarkDirtyAndRecache();
}

void ScrollRect::set_barYShow(BarShowMode value)
{
    m_BarYShow = value;
    MarkDirtyAndRecache();
}

void ScrollRect::set_barXGap(float value)
{
    // The gap is read directly from the field during layout and no cached value depends on it, so
    // MarkDirty is enough.
    m_BarXGap = value;
    MarkDirty();
}

void ScrollRect::set_barYGap(float value)
{
    m_BarYGap = value;
    MarkDirty();
}

RectTransform* ScrollRect::get_ownRect()
{
    if (m_RectCache == nullptr)
        m_RectCache = AsRect(get_transform());
    return m_RectCache;
}

// Falls back to the object's own rect when no viewport is set. The answer is kept until it stops
// being live or set_viewportRect clears it, so writing m_ViewportRect directly does not change a
// cached view.
RectTransform* ScrollRect::get_viewRect()
{
    if (!Live(m_ViewCache))
        m_ViewCache = Live(m_ViewportRect) ? m_ViewportRect : get_ownRect();
    return m_ViewCache;
}

// --- lifecycle -------------------------------------------------------------------------------

void ScrollRect::OnEnable()
{
    UIComponentBase::OnEnable();
    ListenToBars(true);
    // Queues this object as a rebuild target, so that PerformRebuild runs and fills in the bar
    // cache and the boxes.
    CanvasRebuildRegistry::TryQueueLayoutRebuild(this);
    MarkDirty();
}

// Drops all motion state, so re-enabling does not resume an old drag or coast. Clearing
// m_LayoutSeen lets EnsureLayoutBuilt force a canvas update again after the next enable.
void ScrollRect::OnDisable()
{
    CanvasRebuildRegistry::DequeueTarget(this);
    ListenToBars(false);
    m_Dragging = false;
    m_WheelScrolling = false;
    m_LayoutSeen = false;
    m_Speed = Vector2 {0, 0};
    // Goes straight to the rebuild job, so this request is not subject to the IsOperational check
    // in MarkDirty.
    LayoutRebuildJob::MarkForRebuild(get_ownRect());
    UIComponentBase::OnDisable();
}

// Passing this check means that the content and the view are both live, which is why the drag and
// wheel handlers use m_ContentRect without testing it again.
bool ScrollRect::IsOperational()
{
    return UIComponentBase::IsOperational() && Live(m_ContentRect) && Live(get_viewRect());
}

void ScrollRect::MarkDirty()
{
    if (IsOperational())
        LayoutRebuildJob::MarkForRebuild(get_ownRect());
}

// Unlike MarkDirty, this also queues the object itself, which brings PerformRebuild and with it a
// fresh RefreshCachedData.
void ScrollRect::MarkDirtyAndRecache()
{
    if (!IsOperational())
        return;
    CanvasRebuildRegistry::TryQueueLayoutRebuild(this);
    LayoutRebuildJob::MarkForRebuild(get_ownRect());
}

void ScrollRect::PerformRebuild(RebuildStage stage)
{
    // The prepare stage caches bar sizes and flags because ApplyWidthLayout and LayoutBars read
    // them while the layout runs.
    if (stage == RebuildStage::LayoutPrepare)
        RefreshCachedData();
    else if (stage == RebuildStage::LayoutFinish)
    {
        // The boxes have to be final before the bars are set from them. Storing the state
        // afterwards keeps the next LateUpdate from reporting the rebuild itself as a scroll.
        RefreshBounds();
        RefreshBars(Vector2 {0, 0});
        StorePreviousState();
        m_LayoutSeen = true;
    }
}

// --- bounds ----------------------------------------------------------------------------------

void ScrollRect::EnsureLayoutBuilt()
{
    // A pass asked for from inside a running one would be refused.
    if (!m_LayoutSeen && !CanvasRebuildRegistry::IsLayoutPassRunning() && !CanvasRebuildRegistry::get_Shared()->m_Running)
        Canvas::FlushCanvasUpdates();
}

// Takes the content's world corners into view space and encloses them, so rotated or scaled
// content still gets an upright box. The box is empty when the content or the view is missing.
Bounds ScrollRect::ContentBox()
{
    if (!Live(m_ContentRect) || !Live(get_viewRect()))
        return Bounds {};
    m_ContentRect->GetWorldCorners(m_Corners);
    const Matrix4x4 toView = get_viewRect()->get_worldToLocalMatrix();
    // Starts with the limits the wrong way round, so that the first corner replaces both.
    Vector3 min {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    Vector3 max = -min;
    for (int32_t i = 0; i < 4; ++i)
    {
        const Vector3 p = toView.MultiplyPoint3x4(m_Corners->data()[i]);
        min = Vector3::Min(p, min);
        max = Vector3::Max(p, max);
    }
    return BoxOf(min, max);
}

// Pads content that is smaller than the view up to the view's size, keeping the pivot point where
// it is. With a view of 300, content of 200 and a pivot of 1, the excess is 100 and the centre
// drops by 50. The half size grows from 100 to 150, so the top edge stays put.
void ScrollRect::ExpandToView(Bounds viewBox, Vector2 pivot, Vector3& size, Vector3& centre)
{
    Vector3 viewSize = viewBox.get_size();
    for (int32_t axis = 0; axis < 2; ++axis)
    {
        const float excess = At(viewSize, axis) - At(size, axis);
        if (excess > 0)
        {
            At(centre, axis) -= excess * (At(pivot, axis) - 0.5f);
            At(size, axis) = At(viewSize, axis);
        }
    }
}

void ScrollRect::RefreshBounds()
{
    // Without a view (no viewport on an object without a rect transform) there is nothing to bound.
    if (!Live(get_viewRect()))
        return;
    // The raw content box is stored before the early return, so missing content leaves an empty
    // box instead of an old one.
    m_ViewBox = BoxOfRect(get_viewRect());
    m_ContentBox = ContentBox();
    if (!Live(m_ContentRect))
        return;
    Vector3 size = m_ContentBox.get_size();
    Vector3 centre = m_ContentBox.get_center();
    // After padding, the content box is at least as large as the view on both axes. OverrunOffset
    // counts on that: the content cannot then fall short at both ends, so only one end needs
    // correcting.
    ExpandToView(m_ViewBox, m_ContentRect->get_pivot(), size, centre);
    m_ContentBox = Bounds::Create(centre, size);
}

// Returns the correction that brings the content back to its limit after a proposed move of delta,
// so zero delta measures the present overrun. With a view from 0 to 100 and content from 0 to 300,
// a delta of 20 puts the content's left edge at 20 and gives an offset of -20. The boxes must be
// fresh when this is called.
Vector2 ScrollRect::OverrunOffset(Vector2 delta)
{
    Vector2 offset {0, 0};
    if (m_LimitMode == ScrollLimitMode::Unbounded)
        return offset;
    // Gaps of up to 0.001 count as no overrun, so rounding noise does not start the spring.
    const Vector3 viewMin = m_ViewBox.get_min(), viewMax = m_ViewBox.get_max();
    const Vector3 contentMin = m_ContentBox.get_min(), contentMax = m_ContentBox.get_max();
    if (m_ScrollX)
    {
        const float low = viewMin.x - (contentMin.x + delta.x);
        const float high = viewMax.x - (contentMax.x + delta.x);
        if (low < -0.001f)
            offset.x = low;
        else if (high > 0.001f)
            offset.x = high;
    }
    if (m_ScrollY)
    {
        const float high = viewMax.y - (contentMax.y + delta.y);
        const float low = viewMin.y - (contentMin.y + delta.y);
        if (high > 0.001f)
            offset.y = high;
        else if (low < -0.001f)
            offset.y = low;
    }
    return offset;
}

// Turns an overrun into the smaller distance actually shown, with the same sign. An overrun of 100
// in a view of 100 gives (1 - 1 / 1.55) * 100, about 35.5, and 200 gives about 52.4. The result
// approaches the view size but does not pass it.
float ScrollRect::RubberBand(float overrun, float viewSize)
{
    const float sign = overrun < 0 ? -1.0f : 1.0f;
    return (1 - 1 / (std::fabs(overrun) * 0.55f / viewSize + 1)) * viewSize * sign;
}

// The position changes made by dragging, the wheel and LateUpdate end here, so this is where a
// disabled axis is held at its current coordinate. The boxes are measured again only when the
// content really moved.
void ScrollRect::SetContentPosition(Vector2 position)
{
    const Vector2 current = m_ContentRect->get_anchoredPosition();
    if (!m_ScrollX)
        position.x = current.x;
    if (!m_ScrollY)
        position.y = current.y;
    if (position != current)
    {
        m_ContentRect->set_anchoredPosition(position);
        RefreshBounds();
    }
}

// This snapshot serves two purposes in LateUpdate: detecting a change and measuring drag speed.
void ScrollRect::StorePreviousState()
{
    m_PreviousPosition = Live(m_ContentRect) ? m_ContentRect->get_anchoredPosition() : Vector2 {0, 0};
    m_PreviousViewBox = m_ViewBox;
    m_PreviousContentBox = m_ContentBox;
}

// --- pointer ---------------------------------------------------------------------------------

void ScrollRect::ReceiveDragPrepare(PointerEventRecord* record)
{
    // Ends any coasting from an earlier drag. An overrun can still be pulled back, because
    // LateUpdate also acts on the offset alone.
    if (record->buttonKind == PointerButton::Left)
        m_Speed = Vector2 {0, 0};
}

void ScrollRect::ReceiveDragStart(PointerEventRecord* record)
{
    if (record->buttonKind != PointerButton::Left || !IsOperational())
        return;
    RefreshBounds();
    // The cursor is recorded in view space, which stays still while the content moves under it.
    RectTransformUtility::ScreenPointToLocalPointInRectangle(get_viewRect(), record->screenPoint, record->PressCamera(), m_DragStartCursor);
    m_ContentStart = m_ContentRect->get_anchoredPosition();
    m_Dragging = true;
}

void ScrollRect::ReceiveDrag(PointerEventRecord* record)
{
    if (!m_Dragging || record->buttonKind != PointerButton::Left || !IsOperational())
        return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(get_viewRect(), record->screenPoint, record->PressCamera(), local))
        return;
    RefreshBounds();
    // Computed from the start of the drag instead of the last event, so errors do not add up.
    // Content that started at -50 with the cursor moved from 10 to 30 goes to -30.
    Vector2 position = m_ContentStart + (local - m_DragStartCursor);
    const Vector2 offset = OverrunOffset(position - m_ContentRect->get_anchoredPosition());
    // This puts the content exactly on its limit, and RubberBand mode then gives part of the
    // overrun back. A raw position 100 past the limit in a view of 100 has an offset of -100;
    // subtracting the damped -35.5 leaves the content 35.5 past it.
    position = position + offset;
    if (m_LimitMode == ScrollLimitMode::RubberBand)
    {
        const Vector3 viewSize = m_ViewBox.get_size();
        if (offset.x != 0)
            position.x -= RubberBand(offset.x, viewSize.x);
        if (offset.y != 0)
            position.y -= RubberBand(offset.y, viewSize.y);
    }
    SetContentPosition(position);
}

void ScrollRect::ReceiveDragEnd(PointerEventRecord* record)
{
    // The speed is left alone, so LateUpdate carries on with whatever it measured during the drag.
    if (record->buttonKind == PointerButton::Left)
        m_Dragging = false;
}

void ScrollRect::ReceiveScroll(PointerEventRecord* record)
{
    if (!IsOperational())
        return;
    // A wheel event can arrive before the first layout, when the boxes would not yet describe the
    // real content.
    EnsureLayoutBuilt();
    RefreshBounds();
    Vector2 delta = record->wheelDelta;
    delta.y = -delta.y;
    // With one axis enabled, the stronger wheel component drives it. A wheel delta of (3, -1) on a
    // vertical-only view becomes (3, 1) after the flip and then (0, 3).
    if (m_ScrollY && !m_ScrollX)
    {
        if (std::fabs(delta.x) > std::fabs(delta.y))
            delta.y = delta.x;
        delta.x = 0;
    }
    if (m_ScrollX && !m_ScrollY)
    {
        if (std::fabs(delta.y) > std::fabs(delta.x))
            delta.x = delta.y;
        delta.y = 0;
    }
    // Makes the spring in LateUpdate softer for this frame; LateUpdate clears the flag at its end.
    if (record->HasWheelMotion())
        m_WheelScrolling = true;
    const Vector2 anchored = m_ContentRect->get_anchoredPosition();
    Vector2 position = anchored + delta * m_WheelStep;
    // Only HardStop corrects the position here. In RubberBand mode the wheel may push past the
    // limit, and LateUpdate pulls the content back.
    if (m_LimitMode == ScrollLimitMode::HardStop)
        position = position + OverrunOffset(position - anchored);
    SetContentPosition(position);
    RefreshBounds();
}

// --- per frame -------------------------------------------------------------------------------

void ScrollRect::LateUpdate()
{
    if (!Live(m_ContentRect) || !Live(get_viewRect()))
        return;
    EnsureLayoutBuilt();
    RefreshBounds();
    // Unscaled time keeps scrolling alive while the game's time scale is zero.
    const float dt = Time::get_unscaledDeltaTime();
    Vector2 offset = OverrunOffset(Vector2 {0, 0});
    // During a drag the position belongs to ReceiveDrag, so spring and momentum stay out of it.
    if (!m_Dragging && (offset != Vector2 {0, 0} || m_Speed != Vector2 {0, 0}))
    {
        const Vector2 anchored = m_ContentRect->get_anchoredPosition();
        Vector2 position = anchored;
        for (int32_t axis = 0; axis < 2; ++axis)
        {
            // A reference into m_Speed, so changes made here carry over to the next frame.
            float& speed = At(m_Speed, axis);
            // The spring takes precedence over momentum on an axis that is past its limit; the
            // other axis may still coast in the same frame.
            if (m_LimitMode == ScrollLimitMode::RubberBand && At(offset, axis) != 0)
            {
                const float smoothing = m_WheelScrolling ? m_SpringTime * 3 : m_SpringTime;
                float velocity = speed;
                const float current = At(position, axis);
                // SmoothDamp also updates velocity, which has to be saved back for the motion to
                // continue smoothly. Values under 1 are cut to zero so that the movement comes to
                // an end.
                At(position, axis) = Mathf::SmoothDamp(current, current + At(offset, axis), velocity, smoothing,
                                                       std::numeric_limits<float>::infinity(), dt);
                speed = std::fabs(velocity) < 1 ? 0 : velocity;
            }
            else if (m_KeepMomentum)
            {
                // Raising the decay to the power of dt makes the loss per second independent of
                // frame rate. With a decay of 0.25 and a dt of 0.5 the factor is 0.5, so a speed
                // of 200 becomes 100 and the content moves 50.
                speed *= std::pow(m_MomentumDecay, dt);
                if (std::fabs(speed) < 1)
                    speed = 0;
                At(position, axis) += speed * dt;
            }
            else
                speed = 0;
        }
        // Momentum may have carried the content past its limit, so the whole step is corrected
        // before it is applied.
        if (m_LimitMode == ScrollLimitMode::HardStop)
        {
            offset = OverrunOffset(position - anchored);
            position = position + offset;
        }
        SetContentPosition(position);
    }
    // A frame of no time measures no speed.
    if (m_Dragging && m_KeepMomentum && dt > 0)
    {
        // Needs the position stored on an earlier frame, so it has to run before
        // StorePreviousState below.
        const Vector2 measured = (m_ContentRect->get_anchoredPosition() - m_PreviousPosition) / dt;
        // Blends towards the measured speed so that one uneven frame does not decide the throw.
        // With a dt of 0.02 the weight is 0.2, taking a speed of 0 to 100 when 500 is measured;
        // from 0.1 seconds upwards the measured value is taken whole.
        const float t = std::min(dt * 10, 1.0f);
        m_Speed = m_Speed + (measured - m_Speed) * t;
    }
    // Comparing the boxes as well as the position catches content or views that were resized
    // without being scrolled.
    if (Bounds::op_Inequality(m_ViewBox, m_PreviousViewBox) || Bounds::op_Inequality(m_ContentBox, m_PreviousContentBox) ||
        m_ContentRect->get_anchoredPosition() != m_PreviousPosition)
    {
        RefreshBars(offset);
        UISystemProfilerApi::AddMarker(sr::Str("ScrollRect.value"), this);
        if (m_OnScrolled != nullptr)
            m_OnScrolled->Invoke(get_normalizedPosition());
        StorePreviousState();
    }
    // Runs even when nothing moved, since a show mode or an enabled axis can change without
    // altering the boxes.
    RefreshBarVisibility();
    m_WheelScrolling = false;
}

// --- normalized position ---------------------------------------------------------------------

float ScrollRect::get_normalizedX()
{
    RefreshBounds();
    const float contentWidth = m_ContentBox.get_size().x, viewWidth = m_ViewBox.get_size().x;
    // With nothing to scroll the division below would be by zero or close to it, so the answer is
    // just one end or the other.
    if (contentWidth <= viewWidth || Mathf::Approximately(contentWidth, viewWidth))
        return m_ViewBox.get_min().x > m_ContentBox.get_min().x ? 1.0f : 0.0f;
    // The part hidden before the view's left edge, divided by all that is hidden. With a view from
    // 0 to 100 and content 300 wide starting at -50, this is 50 / 200 = 0.25.
    return (m_ViewBox.get_min().x - m_ContentBox.get_min().x) / (contentWidth - viewWidth);
}

float ScrollRect::get_normalizedY()
{
    RefreshBounds();
    const float contentHeight = m_ContentBox.get_size().y, viewHeight = m_ViewBox.get_size().y;
    if (contentHeight <= viewHeight || Mathf::Approximately(contentHeight, viewHeight))
        return m_ViewBox.get_min().y > m_ContentBox.get_min().y ? 1.0f : 0.0f;
    // Measured from the bottom edge, so 0 shows the bottom of the content and 1 shows the top.
    return (m_ViewBox.get_min().y - m_ContentBox.get_min().y) / (contentHeight - viewHeight);
}

// The reverse of the normalized getters. For a value of 0.25, a view starting at 0 and 200 hidden,
// the content's lower edge should sit at -50, and the content is shifted by the difference from
// where it is now. The value is not clamped, so one outside 0 to 1 places the content past its
// limit.
void ScrollRect::SetNormalizedPositionOnAxis(float value, int32_t axis)
{
    EnsureLayoutBuilt();
    RefreshBounds();
    if (!Live(m_ContentRect))
        return;
    Vector3 contentSize = m_ContentBox.get_size(), viewSize = m_ViewBox.get_size();
    Vector3 viewMin = m_ViewBox.get_min(), contentMin = m_ContentBox.get_min();
    const float hidden = At(contentSize, axis) - At(viewSize, axis);
    const float wantedMin = At(viewMin, axis) - value * hidden;
    Vector3 local = m_ContentRect->get_localPosition();
    const float target = At(local, axis) + wantedMin - At(contentMin, axis);
    // Ignores tiny differences. RefreshBars writes the current position into the bars, and should
    // a bar report that value back through its listener, the content stays still and keeps its
    // speed.
    if (std::fabs(At(local, axis) - target) > 0.01f)
    {
        At(local, axis) = target;
        m_ContentRect->set_localPosition(local);
        // Only this axis stops; the other one can go on coasting.
        At(m_Speed, axis) = 0;
        RefreshBounds();
    }
}

// Outside play mode this is true whatever the sizes, so bars in the modes that depend on need stay
// visible and keep their space. The 0.01 margin stops rounding from calling up a bar.
bool ScrollRect::get_needsScrollX()
{
    return !Application::get_isPlaying() || m_ContentBox.get_size().x > m_ViewBox.get_size().x + 0.01f;
}

bool ScrollRect::get_needsScrollY()
{
    return !Application::get_isPlaying() || m_ContentBox.get_size().y > m_ViewBox.get_size().y + 0.01f;
}

// --- scrollbars and layout -------------------------------------------------------------------

void ScrollRect::RefreshCachedData()
{
    Transform* own = get_transform();
    m_BarXRect = Live(m_BarX) ? AsRect(m_BarX->get_transform()) : nullptr;
    m_BarYRect = Live(m_BarY) ? AsRect(m_BarY->get_transform()) : nullptr;
    // A missing bar does not block widening for the other one. A view that fell back to the
    // object's own rect fails the test, because its parent is not this object, so ApplyWidthLayout
    // never resizes the scroll object itself.
    auto childOfOwn = [own](RectTransform* rect) { return rect == nullptr || SedgeEngine::Object::op_Equality(rect->GetParent(), own); };
    const bool allChildren = childOfOwn(get_viewRect()) && childOfOwn(m_BarXRect) && childOfOwn(m_BarYRect);
    m_BarXWidens = allChildren && m_BarXRect != nullptr && m_BarXShow == BarShowMode::WhenNeededWidenView;
    m_BarYWidens = allChildren && m_BarYRect != nullptr && m_BarYShow == BarShowMode::WhenNeededWidenView;
    m_BarXHeight = m_BarXRect != nullptr ? m_BarXRect->get_rect().m_Height : 0;
    m_BarYWidth = m_BarYRect != nullptr ? m_BarYRect->get_rect().m_Width : 0;
}

void ScrollRect::RefreshBars(Vector2 offset)
{
    const std::pair<Scrollbar*, int32_t> bars[] = {{m_BarX, 0}, {m_BarY, 1}};
    for (const auto& [bar, axis] : bars)
    {
        if (!Live(bar))
            continue;
        Vector3 contentSize = m_ContentBox.get_size(), viewSize = m_ViewBox.get_size();
        const float content = At(contentSize, axis);
        // The visible share of the content, reduced while it is past a limit. A view of 100 over
        // content of 400 gives 0.25, and an overrun of 20 shrinks that to 0.2. Empty content gets
        // a full thumb.
        const float thumb = content > 0 ? std::clamp((At(viewSize, axis) - std::fabs(At(offset, axis))) / content, 0.0f, 1.0f) : 1.0f;
        bar->set_thumbSize(thumb);
        bar->set_current(axis == 0 ? get_normalizedX() : get_normalizedY());
    }
}

void ScrollRect::ShowOneBar(bool needed, bool allowed, BarShowMode mode, Scrollbar* bar)
{
    if (!Live(bar))
        return;
    // Always follows whether the axis is enabled, while both other modes follow only whether the
    // content is larger than the view.
    const bool show = mode == BarShowMode::Always ? allowed : needed;
    GameObject* go = bar->get_gameObject();
    if (go->get_activeSelf() != show)
        go->SetActive(show);
}

void ScrollRect::RefreshBarVisibility()
{
    ShowOneBar(get_needsScrollY(), m_ScrollY, m_BarYShow, m_BarY);
    ShowOneBar(get_needsScrollX(), m_ScrollX, m_BarXShow, m_BarX);
}

void ScrollRect::LayoutBars()
{
    // Stretches the horizontal bar across the full width and stops it short of the vertical one.
    // With anchors at 0 and 1, sizeDelta is the difference from the parent's width, so a vertical
    // bar 20 wide with a gap of 4 gives -24.
    if (m_BarYWidens && Live(m_BarX) && m_BarXRect != nullptr)
    {
        m_BarXRect->set_anchorMin(Vector2 {0, m_BarXRect->get_anchorMin().y});
        m_BarXRect->set_anchorMax(Vector2 {1, m_BarXRect->get_anchorMax().y});
        m_BarXRect->set_anchoredPosition(Vector2 {0, m_BarXRect->get_anchoredPosition().y});
        const float width = get_needsScrollY() ? -(m_BarYWidth + m_BarYGap) : 0;
        m_BarXRect->set_sizeDelta(Vector2 {width, m_BarXRect->get_sizeDelta().y});
    }
    // The same for the vertical bar, shortened by the height of the horizontal bar when that one
    // is needed.
    if (m_BarXWidens && Live(m_BarY) && m_BarYRect != nullptr)
    {
        m_BarYRect->set_anchorMin(Vector2 {m_BarYRect->get_anchorMin().x, 0});
        m_BarYRect->set_anchorMax(Vector2 {m_BarYRect->get_anchorMax().x, 1});
        m_BarYRect->set_anchoredPosition(Vector2 {m_BarYRect->get_anchoredPosition().x, 0});
        const float height = get_needsScrollX() ? -(m_BarXHeight + m_BarXGap) : 0;
        m_BarYRect->set_sizeDelta(Vector2 {m_BarYRect->get_sizeDelta().x, height});
    }
}

void ScrollRect::ApplyWidthLayout()
{
    RectTransform* view = get_viewRect();
    if ((!m_BarXWidens && !m_BarYWidens) || !Live(view))
        return;
    // The view goes back to filling its parent first, so the need for bars is judged without the
    // space an earlier pass took away.
    view->set_anchorMin(Vector2 {0, 0});
    view->set_anchorMax(Vector2 {1, 1});
    view->set_sizeDelta(Vector2 {0, 0});
    view->set_anchoredPosition(Vector2 {0, 0});
    // Leaves out the padding that RefreshBounds applies. The need tests give the same answer
    // either way, because padding only brings small content up to the view's size.
    auto refreshBoxes = [this, view] {
        m_ViewBox = BoxOfRect(view);
        m_ContentBox = ContentBox();
    };
    // The content is laid out in the full view before it is measured, since its size may depend on
    // the view's.
    LayoutRebuildJob::RebuildNow(m_ContentRect);
    refreshBoxes();
    if (m_BarYWidens && get_needsScrollY())
    {
        view->set_sizeDelta(Vector2 {-(m_BarYWidth + m_BarYGap), view->get_sizeDelta().y});
        // The narrower view may reflow the content taller.
        LayoutRebuildJob::RebuildNow(m_ContentRect);
        refreshBoxes();
    }
    if (m_BarXWidens && get_needsScrollX())
    {
        // Keeps the width that the vertical bar may already have taken, and measures again because
        // the lower view can now make the vertical bar necessary.
        view->set_sizeDelta(Vector2 {view->get_sizeDelta().x, -(m_BarXHeight + m_BarXGap)});
        refreshBoxes();
    }
    // The horizontal bar took height only just now: the vertical one may be needed after all.
    if (m_BarYWidens && get_needsScrollY() && view->get_sizeDelta().x == 0 && view->get_sizeDelta().y < 0)
        view->set_sizeDelta(Vector2 {-(m_BarYWidth + m_BarYGap), view->get_sizeDelta().y});
}

void ScrollRect::ApplyHeightLayout()
{
    // The bars use the need tests on the boxes as last measured, so they are placed before the
    // boxes are refreshed below.
    LayoutBars();
    if (!Live(get_viewRect()))
        return;
    m_ViewBox = BoxOfRect(get_viewRect());
    m_ContentBox = ContentBox();
}

void RegisterScrollRect(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineEnum<ScrollLimitMode>(image, ns, "ScrollLimitMode")
        .EnumValue("Unbounded", ScrollLimitMode::Unbounded)
        .EnumValue("RubberBand", ScrollLimitMode::RubberBand)
        .EnumValue("HardStop", ScrollLimitMode::HardStop);
    sr::DefineEnum<BarShowMode>(image, ns, "BarShowMode")
        .EnumValue("Always", BarShowMode::Always)
        .EnumValue("WhenNeeded", BarShowMode::WhenNeeded)
        .EnumValue("WhenNeededWidenView", BarShowMode::WhenNeededWidenView);
    sr::DefineClass<ScrollPositionEvent, Events::SedgeEvent<Vector2>>(image, ns, "ScrollPositionEvent").Flags(sr::kClassSerializable);
    using S = ScrollRect;
    // The fields marked SerializeField are the saved settings. Those registered after them without
    // the mark are caches and listeners, which the constructor, the getters or RefreshCachedData
    // fill in at run time.
    sr::DefineClass<S, EventSystems::UIComponentBase>(image, ns, "ScrollRect")
        .Interface<IRebuildTarget>()
        .Interface<ILayoutSizeSource>()
        .Interface<ILayoutDriver>()
        .Interface<EventSystems::IDragPrepareReceiver>()
        .Interface<EventSystems::IDragStartReceiver>()
        .Interface<EventSystems::IDragReceiver>()
        .Interface<EventSystems::IDragEndReceiver>()
        .Interface<EventSystems::IScrollReceiver>()
        .Field("m_ContentRect", &S::m_ContentRect, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ScrollX", &S::m_ScrollX, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ScrollY", &S::m_ScrollY, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_LimitMode", &S::m_LimitMode, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_SpringTime", &S::m_SpringTime, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_KeepMomentum", &S::m_KeepMomentum, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_MomentumDecay", &S::m_MomentumDecay, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_WheelStep", &S::m_WheelStep, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ViewportRect", &S::m_ViewportRect, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_BarX", &S::m_BarX, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_BarY", &S::m_BarY, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_BarXShow", &S::m_BarXShow, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_BarYShow", &S::m_BarYShow, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_BarXGap", &S::m_BarXGap, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_BarYGap", &S::m_BarYGap, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_OnScrolled", &S::m_OnScrolled, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ViewCache", &S::m_ViewCache, sr::kFieldPrivate)
        .Field("m_RectCache", &S::m_RectCache, sr::kFieldPrivate)
        .Field("m_Corners", &S::m_Corners, sr::kFieldPrivate)
        .Field("m_BarXRect", &S::m_BarXRect, sr::kFieldPrivate)
        .Field("m_BarYRect", &S::m_BarYRect, sr::kFieldPrivate)
        .Field("m_BarXListener", &S::m_BarXListener, sr::kFieldPrivate)
        .Field("m_BarYListener", &S::m_BarYListener, sr::kFieldPrivate)
        .Method<&S::get_barX>("get_barX")
        .Method<&S::set_barX>("set_barX", {"value"})
        .Method<&S::get_barY>("get_barY")
        .Method<&S::set_barY>("set_barY", {"value"})
        .Method<&S::LateUpdate>("LateUpdate")
        .Method<&S::get_normalizedPosition>("get_normalizedPosition")
        .Method<&S::set_normalizedPosition>("set_normalizedPosition", {"value"})
        .Method<&S::SetNormalizedX>("SetNormalizedX", {"value"})
        .Method<&S::SetNormalizedY>("SetNormalizedY", {"value"})
        .VirtualMethod<&S::SetNormalizedPositionOnAxis>("SetNormalizedPositionOnAxis", {"value", "axis"})
        .VirtualMethod<&S::SetContentPosition>("SetContentPosition", {"position"});
}
}  // namespace SedgeEngine::UI
