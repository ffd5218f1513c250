/*
 * Collects touch events into fixed slots between frames and publishes a compact snapshot once per
 * frame. ProcessTouches finds or claims a slot by key and merges the event into its record;
 * UpdateTouchesForFrame settles the phases, copies the used slots out, advances the input frame
 * and frees finished slots. Comparing a slot's frame with the table's tells whether it was already
 * updated this frame, which decides between starting afresh and accumulating. While the table is
 * disabled, events go on as mouse events and the slots stay untouched.
 */
#include "Runtime/Input/TouchTable.h"

#include <algorithm>
#include <set>

#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/iPhoneInputImpl.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
constexpr int32_t kSlots = kMaxFrameTouches;

// A slot is reused without clearing its record: frame 0 lies below any table frame, so the first
// event resets the per-frame fields.
struct LiveTouch
{
    TouchRecord record;
    bool used = false;      // holds a touch
    uint64_t key = 0;
    int32_t frame = 0;      // input frame of the last update
    double timestamp = 0.0;
    int32_t pendingPhase = 0; // ended or cancelled within the frame it began
};

struct TouchState
{
    LiveTouch live[kSlots];
    // One past the highest used slot, so it bounds the scans; free slots may lie below it.
    int32_t liveCount = 0;
    TouchRecord published[kSlots];
    int32_t publishedCount = 0;
    int32_t frame = 1;
    bool enabled = true;
    std::set<int32_t> ignoredViews;
    std::set<int32_t> rootSpaceViews;
    float viewWidth = 0.0f;
    float viewHeight = 0.0f;
};

TouchState& S()
{
    static TouchState s;
    return s;
}

bool Finished(int32_t phase) { return phase == kTouchEnded || phase == kTouchCanceled; }

void ResetTouches()
{
    TouchState& s = S();
    s.liveCount = 0;
    s.publishedCount = 0;
    for (int32_t i = 0; i < kSlots; ++i)
    {
        LiveTouch& t = s.live[i];
        t = LiveTouch();
        // The finger id is tied to the slot here and left alone when the slot is claimed, so this
        // must run before touches arrive.
        t.record.fingerId = i;
        t.record.phase = kTouchCanceled;
    }
    // Also empties the frame's list, so readers do not keep seeing the old touches.
    SetFrameTouches(nullptr, 0);
}

// Returns the slot already tracking the key, or claims the lowest free one; -1 when all are taken.
int32_t FindSlot(TouchState& s, uint64_t key)
{
    for (int32_t i = 0; i < s.liveCount; ++i)
    {
        const LiveTouch& t = s.live[i];
        // A touch that began and ended within one frame still owes its end. A new touch with the
        // same key must not overwrite it and gets another slot.
        if (!t.used || t.key != key || Finished(t.pendingPhase))
            continue;
        // Likewise, a touch that finished this frame is still to be published, so it keeps its
        // slot.
        if (t.frame == s.frame && Finished(t.record.phase))
            continue;
        return i;
    }
    for (int32_t i = 0; i < kSlots; ++i)
    {
        if (s.live[i].used)
            continue;
        LiveTouch& t = s.live[i];
        t.used = true;
        t.key = key;
        t.frame = 0;
        s.liveCount = std::max(s.liveCount, i + 1);
        return i;
    }
    return -1;
}

// Clears what is measured per frame, so deltas and times accumulate from zero. Pressure 1 and
// angles 0 are the values left when the device reports none.
void FrameStartReset(LiveTouch& t, int32_t phase)
{
    TouchRecord& r = t.record;
    r.deltaPosition = Vector2f(0.0f, 0.0f);
    r.deltaTime = 0.0f;
    r.tapCount = 0;
    r.phase = phase;
    t.pendingPhase = 0;
    r.pressure = r.maximumPossiblePressure = 1.0f;
    r.altitudeAngle = r.azimuthAngle = 0.0f;
}

// Merges the changed touches, then cancels live ones that have vanished from the full list. The
// sweep runs even when nothing changed.
void ProcessTouches(const ShellTouch* changed, size_t count, const uint64_t* all, size_t allCount)
{
    TouchState& s = S();
    if (!s.enabled)
    {
        PostTouchesAsMouseEvents(changed, count);
        return;
    }
    for (size_t n = 0; changed != nullptr && n < count; ++n)
    {
        const ShellTouch& touch = changed[n];
        // If a view becomes ignored during a touch, that touch gets no more updates and is
        // cancelled below once its key leaves the full list.
        if (s.ignoredViews.count(touch.view))
            continue;
        const int32_t slot = FindSlot(s, touch.key);
        if (slot < 0)
        {
            ErrorString("Out of free touches!");
            continue;
        }
        LiveTouch& t = s.live[slot];
        TouchRecord& r = t.record;
        const int32_t phase = touch.phase;
        if (phase == kTouchBegan)
        {
            t.timestamp = touch.timestamp;
            FrameStartReset(t, phase);
        }
        else if (t.frame < s.frame)
            FrameStartReset(t, phase);
        else if (phase == kTouchMoved)
        {
            // A touch that began this frame stays in the began phase when it moves, so the frame's
            // readers do not miss its start.
            if (r.phase == kTouchStationary)
                r.phase = kTouchMoved;
        }
        else if (Finished(phase))
        {
            // A frame publishes one phase per touch. For a tap within one frame the start goes out
            // first and the end waits in pendingPhase for the next frame.
            if (r.phase == kTouchBegan)
                t.pendingPhase = phase;
            else
                r.phase = phase;
        }
        // Views over the root view report in their own space unless they asked for
        // the root view's; this window layer only has the root view's space.
        r.type = touch.type;
        r.position = ConvertTouchLocationToScreen(touch.location);
        r.rawPosition = touch.location;
        const Vector2f previous = ConvertTouchLocationToScreen(touch.previousLocation);
        // Sums the moves of one frame: 10 to 14 and then 14 to 20 gives a delta of 10.
        r.deltaPosition = Vector2f(r.deltaPosition.x + r.position.x - previous.x, r.deltaPosition.y + r.position.y - previous.y);
        if (touch.type == kTouchStylus && GetPreciseStylusTouches() && IsStylusTouchSupported())
        {
            r.altitudeAngle = touch.altitudeAngle;
            r.azimuthAngle = touch.azimuthAngle;
        }
        r.radius = touch.radius;
        r.radiusVariance = touch.radiusTolerance;
        r.tapCount = touch.tapCount;
        // A timestamp that runs backwards adds nothing.
        r.deltaTime += float(std::max(0.0, touch.timestamp - t.timestamp));
        t.timestamp = std::max(0.0, touch.timestamp);
        t.frame = s.frame;
        if (touch.type == kTouchStylus || IsForceTouchCapable())
        {
            r.pressure = touch.force;
            r.maximumPossiblePressure = touch.maximumPossibleForce;
        }
        if (r.deltaTime < 0.0f)
            r.deltaTime = 0.0f;
    }
    // A live touch the window layer no longer knows was lost without an end.
    for (int32_t i = 0; i < s.liveCount; ++i)
    {
        LiveTouch& t = s.live[i];
        if (!t.used || Finished(t.record.phase) || Finished(t.pendingPhase))
            continue;
        // With a null or empty list the search range is empty, so the unfinished live touches are
        // all cancelled. Touches with a pending end were skipped above, as their key may rightly
        // be gone.
        if (std::find(all, all + (all ? allCount : 0), t.key) == all + (all ? allCount : 0))
            t.record.phase = kTouchCanceled;
    }
}
}

void SedgeSendTouchesBegin(const ShellTouch* c, size_t n, const uint64_t* a, size_t an) { ProcessTouches(c, n, a, an); }
void SedgeSendTouchesMoved(const ShellTouch* c, size_t n, const uint64_t* a, size_t an) { ProcessTouches(c, n, a, an); }
void SedgeSendTouchesEnded(const ShellTouch* c, size_t n, const uint64_t* a, size_t an) { ProcessTouches(c, n, a, an); }
void SedgeSendTouchesCancelled(const ShellTouch* c, size_t n, const uint64_t* a, size_t an) { ProcessTouches(c, n, a, an); }

void SedgeSetViewTouchProcessing(int32_t view, int32_t mode)
{
    TouchState& s = S();
    // Removing the view from both sets first keeps it in one set at most.
    s.ignoredViews.erase(view);
    s.rootSpaceViews.erase(view);
    if (mode == 0)
        s.ignoredViews.insert(view);
    else if (mode == 1)
        s.rootSpaceViews.insert(view);
}

void SetTouchViewBounds(float width, float height)
{
    S().viewWidth = width;
    S().viewHeight = height;
}

Vector2f ConvertTouchLocationToScreen(const Vector2f& point)
{
    const TouchState& s = S();
    ScreenManager* screen = GetScreenManagerPtr();
    // Without a screen or valid bounds the point comes back unscaled and unflipped, which also
    // avoids dividing by zero.
    if (screen == nullptr || s.viewWidth <= 0.0f || s.viewHeight <= 0.0f)
        return point;
    const float sw = float(screen->GetWidth());
    const float sh = float(screen->GetHeight());
    // In a 400 by 800 view on an 800 by 1600 screen, (100, 200) becomes (200, 1200).
    return Vector2f(point.x / s.viewWidth * sw, (1.0f - point.y / s.viewHeight) * sh);
}

void InitInput()
{
    // The player settings may turn the legacy table off: touches then reach the
    // engine only as mouse-style events (and the event-based input's touches).
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Missing settings count as enabled.
    S().enabled = settings == nullptr || !settings->disableOldInputManagerSupport;
    if (S().enabled)
        ResetInputState();
}

void ShutdownInput()
{
    // The gyro state is reset even when the table is off.
    if (S().enabled)
        ResetTouches();
    ResetGyroState();
}

void ResetInputState()
{
    // Frame 1 lies above the 0 of cleared slots. View modes and view bounds are kept across the
    // reset.
    S().frame = 1;
    ResetTouches();
    SetAcceleration(Vector3f(0.0f, 0.0f, 0.0f));
}

void UpdateTouchesForFrame()
{
    TouchState& s = S();
    if (!s.enabled)
        return;
    for (int32_t i = 0; i < s.liveCount; ++i)
    {
        LiveTouch& t = s.live[i];
        // Delivers an end held back from the previous frame. This must come before the stationary
        // pass, which would otherwise mark the slot as updated and keep the end from ever going
        // out.
        if (t.used && t.frame < s.frame && !Finished(t.record.phase) && Finished(t.pendingPhase))
        {
            t.record.phase = t.pendingPhase;
            t.pendingPhase = 0;
            t.record.deltaPosition = Vector2f(0.0f, 0.0f);
            t.frame = s.frame;
        }
    }
    for (int32_t i = 0; i < s.liveCount; ++i)
    {
        LiveTouch& t = s.live[i];
        // Touches without an event this frame are held still, so last frame's movement is not
        // published again.
        if (t.used && t.frame < s.frame && !Finished(t.record.phase))
        {
            t.record.phase = kTouchStationary;
            t.record.deltaPosition = Vector2f(0.0f, 0.0f);
            t.frame = s.frame;
        }
    }
    s.publishedCount = 0;
    for (int32_t i = 0; i < s.liveCount; ++i)
        if (s.live[i].used)
            s.published[s.publishedCount++] = s.live[i].record;
    SetFrameTouches(s.published, size_t(s.publishedCount));
    // Advancing the frame after publishing makes the touches just sent count as old, so finished
    // ones can be freed below and the next event starts new deltas.
    ++s.frame;
    for (int32_t i = 0; i < s.liveCount; ++i)
    {
        LiveTouch& t = s.live[i];
        if (t.frame < s.frame && (!t.used || Finished(t.record.phase)))
        {
            t.used = false;
            t.key = 0;
        }
    }
    // If slots 0 and 5 were used and 5 was freed, the count drops from 6 to 1.
    while (s.liveCount > 0 && !s.live[s.liveCount - 1].used)
        --s.liveCount;

    if (InputManager* input = GetInputManagerPtr())
    {
        InputTouchSample samples[kSlots];
        for (int32_t i = 0; i < s.publishedCount; ++i)
        {
            const TouchRecord& r = s.published[i];
            samples[i] = InputTouchSample {r.position, r.phase, r.type, r.tapCount};
        }
        // Uses the published copy, which still holds the touches whose slots were just freed, so
        // the simulated mouse sees their end.
        input->EmulateMouseFromTouches(0, samples, size_t(s.publishedCount));
    }
}

int32_t GetTouchCount() { return S().publishedCount; }
int32_t GetCurrentInputFrame() { return S().frame; }

bool GetTouchRecord(int32_t index, TouchRecord& out)
{
    const TouchState& s = S();
    // On a bad index the output is left unchanged. The index is a position in the published list,
    // not a finger id.
    if (index < 0 || index >= s.publishedCount)
        return false;
    out = s.published[index];
    return true;
}

int32_t GetActiveTouchCount() { return GetActiveTouchCountForMouse(); }
bool IsMousePresent() { return false; }
bool IsTouchTableEnabled() { return S().enabled; }
// Changes the flag alone; clearing the slots is left to ResetInputState.
void SetTouchTableEnabled(bool enabled) { S().enabled = enabled; }
