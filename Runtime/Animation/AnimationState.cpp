/*
 * Plays one clip over time: each update turns the elapsed global time into a new clip time, sends
 * the events passed on the way and then moves the weight fade. Two times are kept, m_Time
 * unwrapped and m_WrappedTime as shown within the clip range, and setters that move one recompute
 * the other. The event cursor is an index plus two flag bits, which seeking marks stale and the
 * next firing places anew. Event handlers can change or destroy the state in mid-update, so the
 * firing code reports what happened and the update reacts before it touches any member.
 */
#include "Runtime/Animation/AnimationState.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingServices.h"
#include "Runtime/Transform/Transform.h"

namespace
{
double StateClockTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

// Floor, not truncation, keeps times before the start in range: with start 1 and length 2, t = 6
// gives 2 and t = 0 gives 2 as well.
double LoopTime(double start, double length, double t)
{
    if (length <= 0.0)
        return start;
    return start + (t - start) - length * std::floor((t - start) / length);
}

// The period is twice the length, and the distance from its middle folds the second half back:
// with start 0 and length 2, t = 3 gives u = 3 and the result 1.
float PingPongTime(float start, float length, float t)
{
    if (length <= 0.0f)
        return start;
    const float u = (t - start) - 2.0f * length * std::floor((t - start) / (2.0f * length));
    return start + length - std::fabs(u - length);
}

// The cycle number of PingPong; negative values round toward minus infinity.
int64_t PingPongCycle(double start, double length, double t)
{
    if (length <= 0.0)
        return 0;
    const double x = (t - start) / length;
    // The cast truncates toward zero, so nearly one is taken off first: -0.5 becomes cycle -1, and
    // exactly -1 stays -1.
    return x >= 0.0 ? int64_t(x) : int64_t(x - 0.99999994);
}

int SpeedSign(float v)
{
    return v < 0.0f ? -1 : v > 0.0f ? 1 : 0;
}
}

// The range includes start but not stop, so a loop shows start at t = stop, while the clamping
// modes hold stop there. Other modes return t unwrapped, even outside the range.
float WrapTime(float start, float stop, int32_t mode, float t)
{
    if (t >= start && t < stop)
        return t;
    const float length = stop - start;
    switch (mode)
    {
        case kWrapOnce:
        case kWrapClampForever:
            return t >= stop ? stop : start;
        case kWrapLoop:
            return float(LoopTime(start, length, t));
        case kWrapPingPong:
            return PingPongTime(start, length, t);
        default:
            return t;
    }
}

AnimationState::AnimationState()
    : m_Curves(nullptr), m_Weight(0.0f), m_WrappedTime(0.0f), m_Time(0.0), m_LastGlobalTime(0.0), m_Layer(0),
      m_Speed(1.0f), m_EffectiveSpeed(1.0f), m_StopTime(0.0f), m_FadeLength(0.0f), m_FadeTarget(0.0f), m_Flags(0),
      m_EventIndex(-1), m_DirtyFlags(0), m_WrapMode(0), m_BlendMode(0), m_FadeSpeed(0.0f), m_SavedWrappedTime(0.0f),
      m_SavedWeight(0.0f), m_RangeStart(0.0f), m_RangeStop(0.0f), m_Clip(nullptr), m_Name(kMemString),
      m_ParentName(kMemString)
{
}

// The clip must drop its pointer to this state before the memory goes. After ForgetClip there is
// no clip left to tell.
AnimationState::~AnimationState()
{
    if (m_Clip != nullptr)
        m_Clip->RemoveAnimationState(this);
    m_Clip = nullptr;
    m_MixingTransforms.clear();
    FreeCurves();
    ReleaseScriptHandle();
}

void AnimationState::ReleaseScriptHandle()
{
    // The script object outlives the state: it must see a destroyed state, not
    // an address that is about to be freed.
    if (m_ScriptHandle.HasTarget())
    {
        if (ScriptingObjectPtr object = m_ScriptHandle.Resolve())
            SetCachedPtrOnWrapper(object, nullptr);
        // The handle is released even when its script object can no longer be resolved.
        ManagedObjectHandle::Release(m_ScriptHandle);
    }
}

AnimationState* AnimationState::FromScriptHandleRecord(void* record)
{
    static_assert(offsetof(AnimationState, m_ScriptHandle) == 0, "the handle record starts the state");
    return static_cast<AnimationState*>(record);
}

// Needs a clip; callers check for null first.
void AnimationState::ReadClipRange()
{
    m_Clip->GetTimeRange(m_RangeStart, m_RangeStop);
    SetFlag(kHasEvents, !m_Clip->GetEvents().empty());
}

void AnimationState::Init(const core::string& name, AnimationClip* clip, int32_t wrapMode, bool isClone,
    double globalTime)
{
    SetFlag(kClone, isClone);
    m_Flags &= uint16_t(~kHasEvents);
    if (clip != nullptr)
    {
        if (m_Clip != clip)
        {
            if (m_Clip != nullptr)
                m_Clip->RemoveAnimationState(this);
            clip->AddAnimationState(this);
        }
        m_Clip = clip;
        ReadClipRange();
    }
    m_Name = name;
    m_BlendMode = kBlend;
    m_FadeLength = 0.0f;
    m_Weight = 0.0f;
    m_WrappedTime = 0.0f;
    m_Time = 0.0;
    m_EventIndex = -1;
    m_LastGlobalTime = globalTime;
    m_Layer = 0;
    m_Speed = 1.0f;
    m_EffectiveSpeed = 1.0f;
    // The ownership bit must survive, or FreeCurves would no longer free a table this state owns.
    // Enabled, fade, queued and deletion bits are dropped, and the cursor is marked stale.
    m_Flags = uint16_t((m_Flags & (kOwnsCurves | kHasEvents | kClone)) | kCursorResync);
    // Comes after the range and speed are set, because the stop time is worked out from both.
    SetWrapMode(wrapMode);
    m_Time = 0.0;
    m_WrappedTime = WrapTime(m_RangeStart, m_RangeStop, m_WrapMode, 0.0f);
    m_DirtyFlags = kRebindDirty | kResortDirty;
}

// Playing backward ends at the start of the range: for 0 to 2 at speed -1 the stop time is 0.
// Modes that don't end by themselves get an infinity in the direction of play; speed 0 counts as
// forward.
void AnimationState::UpdateStopTime()
{
    if (m_WrapMode == kWrapDefault || m_WrapMode == kWrapOnce)
        m_StopTime = m_Speed >= 0.0f ? m_RangeStop : m_RangeStart;
    else
        m_StopTime = m_Speed >= 0.0f ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

void AnimationState::SetWrapMode(int32_t mode)
{
    m_WrapMode = mode;
    m_WrappedTime = WrapTime(m_RangeStart, m_RangeStop, m_WrapMode, float(m_Time));
    UpdateStopTime();
}

// Also overwrites the effective speed, so a separate value given to SetEffectiveSpeed has to be
// set again afterwards.
void AnimationState::SetSpeed(float speed)
{
    m_Speed = speed;
    m_EffectiveSpeed = speed;
    UpdateStopTime();
}

void AnimationState::SetTime(double t)
{
    m_Time = t;
    m_WrappedTime = WrapTime(m_RangeStart, m_RangeStop, m_WrapMode, float(t));
    // The two cursor bits form one field: none set means the index is valid, resync means it must
    // be searched for, none-ahead means no event is left in this direction, and both mean the
    // cursor rests on an event that already fired.
    m_Flags = uint16_t((m_Flags & ~kCursorMask) | kCursorResync);
}

void AnimationState::SetEnabled(bool enable)
{
    // Restarting the clock keeps the time spent disabled out of the next step: enabled at 15 after
    // a last update at 10, the state doesn't jump by 5. A state already enabled keeps its clock,
    // or it would lose time.
    if (enable && !GetEnabled())
        m_LastGlobalTime = StateClockTime();
    SetFlag(kEnabled, enable);
}

void AnimationState::Stop()
{
    // Tested before the enabled bit is cleared: only a queued clone that was playing is marked for
    // deletion.
    if (GetEnabled() && IsQueuedClone())
        m_Flags |= kMarkedForDeletion;
    m_Flags &= uint16_t(~kEnabled);
    m_Time = 0.0;
    m_WrappedTime = WrapTime(m_RangeStart, m_RangeStop, m_WrapMode, 0.0f);
    m_Flags &= uint16_t(~(kFading | kStopWhenFaded | kCursorMask));
    m_Flags |= kCursorResync;
}

// Starts a fade at a constant rate from the present weight. A running fade to the same target
// keeps its speed if that is faster: at weight 0.5 and -2 per second toward 0, a new request over
// 1 second would give -0.5 and is not taken.
void AnimationState::SetFadeTarget(bool stopWhenFaded, float target, float length)
{
    const float delta = target - m_Weight;
    const float rate = length > 0.001f ? delta / length : delta * 100000.0f;
    const bool keep = IsFading() && std::fabs(m_FadeTarget - target) <= 0.0001f && std::fabs(m_FadeSpeed) > std::fabs(rate);
    if (!keep)
        m_FadeSpeed = rate;
    // A weight already at its target gives rate 0. The large positive speed makes the next step
    // pass the target and snap to it, so the fade ends and its stop request is still carried out.
    if (std::fabs(m_FadeSpeed) <= 0.0001f)
        m_FadeSpeed = 100000.0f;
    m_FadeTarget = target;
    m_Flags |= kFading;
    SetFlag(kStopWhenFaded, stopWhenFaded);
    m_Flags &= uint16_t(~kEndFadeStarted);
}

// Returns true only when the finished fade also stopped the state; a fade that merely reached its
// target returns false.
bool AnimationState::UpdateFadeStep(bool snap, float dt)
{
    m_Weight += m_FadeSpeed * dt;
    const bool done = snap || (m_FadeSpeed > 0.0f ? m_Weight >= m_FadeTarget : m_Weight <= m_FadeTarget);
    if (!done)
        return false;
    m_Weight = m_FadeTarget;
    const bool stop = (m_Flags & kStopWhenFaded) != 0;
    m_Flags &= uint16_t(~(kFading | kEndFadeStarted));
    if (!stop)
        return false;
    // Stop rewinds the wrapped time, so the last one shown is saved first and
    // SwapWrappedTimeWithSaved can bring it back.
    m_SavedWrappedTime = m_WrappedTime;
    Stop();
    return true;
}

// The default and once modes fade out by themselves over the last m_FadeLength seconds before the
// stop time. With stop time 2 and fade length 0.5, time 1.6 is 0.1 past the point where the fade
// begins.
bool AnimationState::UpdateFading(float dt)
{
    if ((m_Flags & kEndFadeStarted) == 0 && (m_WrapMode == kWrapDefault || m_WrapMode == kWrapOnce))
    {
        const double overshoot = m_Speed >= 0.0f ? m_Time - (double(m_StopTime) - m_FadeLength)
                                                 : (double(m_StopTime) + m_FadeLength) - m_Time;
        if (overshoot > 0.0)
        {
            SetFadeTarget(true, 0.0f, m_FadeLength);
            // Set after SetFadeTarget, which clears this bit. It keeps later updates from starting
            // the end fade again.
            m_Flags |= kEndFadeStarted;
            // The first step makes up for the time already past the fade's start. With no fade
            // length it snaps to weight 0 and stops at once.
            const bool result = UpdateFadeStep(m_FadeLength == 0.0f, float(overshoot));
            if (IsFading())
                return UpdateFadeStep(false, dt);
            return result;
        }
    }
    if (IsFading())
        return UpdateFadeStep(false, dt);
    return false;
}

// Finds the next event at or beyond the wrapped time in the direction of play, relying on events
// sorted by time. With events at 0.5 and 1.0 and time 0.7, forward picks index 1 and backward
// index 0.
void AnimationState::PlaceCursor(bool forward)
{
    const dynamic_array<AnimationEvent>& events = m_Clip->GetEvents();
    const int32_t count = int32_t(events.size());
    int32_t found = -1;
    if (forward)
    {
        for (int32_t i = 0; i < count && found < 0; ++i)
            if (events[size_t(i)].time >= m_WrappedTime)
                found = i;
    }
    else
    {
        for (int32_t i = count - 1; i >= 0 && found < 0; --i)
            if (events[size_t(i)].time <= m_WrappedTime)
                found = i;
    }
    m_Flags &= uint16_t(~kCursorMask);
    if (found >= 0)
        m_EventIndex = found;
    else
        m_Flags |= kCursorNoneAhead;
}

// Sends the events from the cursor up to and including limit. Anything but kFiredAll means a
// handler intervened and the caller must not fire more in this update.
AnimationState::FireResult AnimationState::FireEvents(Animation* target, bool forward, float limit)
{
    if (m_Clip == nullptr || (m_Flags & kHasEvents) == 0)
        return kFiredAll;
    if ((m_Flags & kCursorMask) == kCursorResync)
        PlaceCursor(forward);
    if ((m_Flags & kCursorMask) == kCursorNoneAhead || m_EventIndex < 0)
        return kFiredAll;
    // Resting on an event (speed was 0): it already fired.
    if ((m_Flags & kCursorMask) == kCursorMask)
    {
        m_Flags &= uint16_t(~kCursorMask);
        m_EventIndex += forward ? 1 : -1;
    }
    // Taken before any message is sent: afterwards the pointer may dangle, and only a lookup by ID
    // tells whether the target still exists.
    const int32_t targetID = target != nullptr ? target->GetInstanceID() : 0;
    while (true)
    {
        // Fetched again on each pass, since a handler may have changed the list or its size.
        const dynamic_array<AnimationEvent>& events = m_Clip->GetEvents();
        if (m_EventIndex < 0 || m_EventIndex >= int32_t(events.size()))
            return kFiredAll;
        const AnimationEvent& event = events[size_t(m_EventIndex)];
        if (forward ? event.time > limit : event.time < limit)
            return kFiredAll;
        const float eventTime = event.time;
        // The handler may change the clip's events: the name is copied first.
        const core::string name = event.functionName;
        const int speedSign = SpeedSign(m_EffectiveSpeed);
        const float wrappedBefore = m_WrappedTime;
        // The cursor moves on before the message goes out, so nothing has to be written to the
        // state after a handler that destroyed it.
        m_EventIndex += forward ? 1 : -1;
        if (target != nullptr)
        {
            if (GameObject* go = target->GetGameObjectPtr(); go != nullptr && go->IsActiveInHierarchy())
            {
                SendMessageToGameObject(*go, name.c_str(), nullptr, kCallFromScript);
                if (Object::IDToPointer(targetID) != target)
                    return kFiringTargetGone;
            }
        }
        if ((m_Flags & kCursorMask) != kCursorResync)
            continue;
        // The handler changed the state: firing ends here.
        if (m_Clip == nullptr)
            return kFiringEnded;
        const int newSign = SpeedSign(m_EffectiveSpeed);
        // Either the handler moved the state to another time, which then stands, or the direction
        // is unchanged and the stale cursor is placed at the next firing.
        if (newSign == speedSign || m_WrappedTime != wrappedBefore)
            return kFiringEnded;
        // The speed turned: go on from the event in the new direction.
        m_Time += double(eventTime) - double(WrapTime(m_RangeStart, m_RangeStop, m_WrapMode, float(m_Time)));
        m_WrappedTime = eventTime;
        // Undoes the step made before the message, giving the index of the event that fired. After
        // forward event 3 a turn goes on with event 2, while speed 0 rests on 3.
        const int32_t at = m_EventIndex - (forward ? 1 : -1);
        m_Flags &= uint16_t(~kCursorMask);
        if (newSign == 0)
        {
            m_EventIndex = at;
            m_Flags |= kCursorMask;
        }
        else
            m_EventIndex = at + (forward ? -1 : 1);
        return kFiringEnded;
    }
}

AnimationState::UpdateResult AnimationState::UpdateAnimation(Animation* eventTarget, double globalTime)
{
    // Subtracted as doubles and only then narrowed, so small steps stay exact when the global time
    // is large.
    const float dt = float(globalTime - m_LastGlobalTime);
    m_LastGlobalTime = globalTime;
    const float delta = m_EffectiveSpeed * dt;
    if (delta != 0.0f)
    {
        const double oldTime = m_Time;
        m_Time += delta;
        float w = m_WrappedTime + delta;
        const bool events = (m_Flags & kHasEvents) != 0 && m_Clip != nullptr;
        const bool forward = m_EffectiveSpeed >= 0.0f;
        const float wrappedBefore = m_WrappedTime;
        FireResult fired = kFiredAll;
        // Once a handler has ended the firing, later calls in the same update do nothing.
        auto fire = [&](bool dir, float limit) {
            if (events && fired == kFiredAll)
                fired = FireEvents(eventTarget, dir, limit);
        };
        const double start = m_RangeStart, stop = m_RangeStop, length = stop - start;
        switch (m_WrapMode)
        {
            case kWrapDefault:
                fire(forward, w);
                break;
            case kWrapOnce:
            case kWrapClampForever:
                w = float(std::clamp(m_Time, start, stop));
                // The limit is the unclamped time, while the time shown stays within the range.
                fire(forward, float(m_Time));
                break;
            case kWrapLoop:
            {
                if (w >= m_RangeStop || w < m_RangeStart)
                {
                    w = float(LoopTime(start, length, m_Time));
                    const int32_t eventCount = m_Clip != nullptr ? int32_t(m_Clip->GetEvents().size()) : 0;
                    // Recomputed because w is already wrapped here. From 1.8 by 0.5 in a range of
                    // 0 to 2, events fire up to 2, the cursor returns to the first one, and firing
                    // goes on to 0.3. SetCursor also clears a none-ahead mark left from the old
                    // cycle.
                    if (wrappedBefore + delta >= m_RangeStop)
                    {
                        fire(true, m_RangeStop);
                        if (fired == kFiredAll)
                            SetCursor(0);
                        fire(true, w);
                    }
                    else
                    {
                        fire(false, m_RangeStart);
                        if (fired == kFiredAll)
                            SetCursor(eventCount - 1);
                        fire(false, w);
                    }
                }
                else
                    fire(forward, w);
                break;
            }
            case kWrapPingPong:
            {
                w = PingPongTime(m_RangeStart, float(length), float(m_Time));
                const int64_t oldCycle = PingPongCycle(start, length, oldTime);
                const int64_t newCycle = PingPongCycle(start, length, m_Time);
                // Even cycles run with the sign of the speed and odd ones against it. Comparing
                // with 0 also works for negative cycles, whose remainder can be -1.
                const bool newForward = (newCycle % 2 == 0) == forward;
                if (oldCycle == newCycle)
                    fire(newForward, w);
                else
                {
                    const bool oldForward = (oldCycle % 2 == 0) == forward;
                    // Finishes the old leg up to its turning point before the new one starts: from
                    // 1.8 by 0.5 in 0 to 2, events fire forward to 2 and then backward to 1.7.
                    fire(oldForward, oldForward ? m_RangeStop : m_RangeStart);
                    if (fired == kFiredAll && events)
                    {
                        const dynamic_array<AnimationEvent>& list = m_Clip->GetEvents();
                        const int32_t count = int32_t(list.size());
                        // The comparisons below are strict because an event exactly at the turning
                        // point belongs to the leg just finished and would otherwise fire twice.
                        int32_t index = -1;
                        if (newForward)
                        {
                            for (int32_t i = 0; i < count && index < 0; ++i)
                                if (list[size_t(i)].time > m_RangeStart)
                                    index = i;
                        }
                        else
                        {
                            for (int32_t i = count - 1; i >= 0 && index < 0; --i)
                                if (list[size_t(i)].time < m_RangeStop)
                                    index = i;
                        }
                        SetCursor(index);
                        fire(newForward, w);
                    }
                }
                break;
            }
            default:
                ErrorString("Unknown wrapMode");
                break;
        }
        // The state was destroyed along with its component, so no member may be touched from here
        // on.
        if (fired == kFiringTargetGone)
            return kTargetDestroyed;
        // A wrapped time changed by a handler wins over the one computed here.
        if (m_WrappedTime == wrappedBefore)
            m_WrappedTime = w;
    }
    // The fade runs on elapsed time, not scaled by speed, so it also goes on at speed 0. It comes
    // after the time step because the end fade is measured from the new time.
    return UpdateFading(dt) ? kStoppedItself : kKeptPlaying;
}

// An empty list lets every transform through. Otherwise a transform passes if it is listed itself
// or lies below a recursive entry at any depth.
bool AnimationState::ShouldMixTransform(Transform& transform) const
{
    if (m_MixingTransforms.empty())
        return true;
    for (const auto& [id, recursive] : m_MixingTransforms)
    {
        if (id == transform.GetInstanceID())
            return true;
        if (!recursive)
            continue;
        for (Transform* t = transform.GetParent(); t != nullptr; t = t->GetParent())
            if (t->GetInstanceID() == id)
                return true;
    }
    return false;
}

void AnimationState::AddMixingTransform(Transform* transform, bool recursive)
{
    if (transform == nullptr)
        return;
    const std::pair<int32_t, bool> entry(transform->GetInstanceID(), recursive);
    auto it = std::lower_bound(m_MixingTransforms.begin(), m_MixingTransforms.end(), entry);
    // Only an identical pair counts as a duplicate, so one transform can be listed both with and
    // without recursion.
    if (it == m_MixingTransforms.end() || *it != entry)
        m_MixingTransforms.insert(it, entry);
    m_DirtyFlags |= kRebindDirty;
}

// The old table is freed first, so curves must not be the table this state already owns. An owned
// table must come from the kMemAnimation allocator, as FreeCurves returns it there.
void AnimationState::SetCurves(Curve* curves, bool owned)
{
    FreeCurves();
    m_Curves = curves;
    SetFlag(kOwnsCurves, owned && curves != nullptr);
}

// A borrowed table is only let go, not freed. Calling this again is harmless, as pointer and
// ownership bit are both cleared.
void AnimationState::FreeCurves()
{
    if ((m_Flags & kOwnsCurves) != 0 && m_Curves != nullptr)
        SEDGE_FREE(kMemAnimation, m_Curves);
    m_Curves = nullptr;
    m_Flags &= uint16_t(~kOwnsCurves);
}

void AnimationState::OnClipChanged()
{
    if (m_Clip != nullptr)
        ReadClipRange();
    m_DirtyFlags |= kRebindDirty;
}

// Doesn't call back into the clip, and the destructor then skips it too. The range is kept, so
// times still wrap as before, while clearing the event bit keeps updates from reading events
// through the null clip.
void AnimationState::ForgetClip()
{
    m_Clip = nullptr;
    m_Flags &= uint16_t(~kHasEvents);
    m_DirtyFlags |= kRebindDirty;
}
