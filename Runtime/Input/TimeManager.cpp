/*
 * Turns readings of one real-time source into game time. UpdateFrameTime moves the frame clock by
 * the clamped, scaled time since its last run; TakeFixedStep can then be called until it returns
 * false, walking the fixed clock up to the frame clock. Getters such as GetDeltaTime read the
 * active copy, so a change to either clock shows there once the copy is refreshed. OnFrameEvent
 * brackets the frame: the start stamp feeds the next update, and the end hands spare time to
 * script garbage collection. Settings such as the fixed step and the time scale survive ResetTime.
 */
#include "Runtime/Input/TimeManager.h"

#include <algorithm>
#include <cmath>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(TimeManager, kClassTimeManager)
IMPLEMENT_OBJECT_SERIALIZE(TimeManager)

namespace
{
TimeSource s_TimeSource = nullptr;
int32_t s_TargetFrameRate = -1;
TargetFrameRateChangedCallback s_TargetFrameRateChanged = nullptr;

double Now()
{
    // Swapping the source leaves the stamps in m_ZeroTime and m_StartTime as they were; ResetTime
    // takes new ones from the new source.
    return s_TimeSource != nullptr ? s_TimeSource() : SecondsSinceClockStart();
}

float InverseDelta(float delta)
{
    // A delta of 0.02 gives 50. At or below 1e-5, as when the time scale is 0, the result is 1
    // instead of a huge or infinite value.
    return delta > 1e-5f ? 1.0f / delta : 1.0f;
}
}

void SetTimeSource(TimeSource source)
{
    s_TimeSource = source;
}

double GetTimeSinceStartupForTime()
{
    return Now();
}

TimeManager::TimeManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_FirstFrameAfterReset(false)
    , m_FirstFrameAfterPause(false)
    , m_FirstFixedFrameAfterReset(false)
    , m_FrameCount(0)
    , m_RenderFrameCount(0)
    , m_ZeroTime(0.0)
    , m_StartTime(0.0)
    , m_LevelLoadOffset(0.0)
    , m_InFixedStep(false)
    , m_TimeScale(0.0f)
    , m_MaximumDeltaTime(0.0f)
    , m_MaximumParticleDeltaTime(0.0f)
    , m_FrameStartStamp(0.0)
    , m_FrameStartUnread(false)
    , m_FrameHistory{}
{
    // Must precede ResetTime, which divides by the step; a default ClockState holds 0 there.
    m_FixedClock.deltaTime = 0.02f;
    ResetTime();
}

template<class TransferFunction>
void TimeManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The settings are transferred here, not the running clocks. The strings are the field names
    // handed to the serializer.
    transfer.Transfer(m_FixedClock.deltaTime, "Fixed Timestep");
    transfer.Transfer(m_MaximumDeltaTime, "Maximum Allowed Timestep");
    transfer.Transfer(m_TimeScale, "m_TimeScale");
    transfer.Transfer(m_MaximumParticleDeltaTime, "Maximum Particle Timestep");
}

void TimeManager::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void TimeManager::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

// Restores the settings only. The clocks keep running values derived from the old step, so
// GetTimeManager follows this with ResetTime.
void TimeManager::Reset()
{
    Super::Reset();
    m_FixedClock.deltaTime = 0.02f;
    m_TimeScale = 1.0f;
    m_MaximumDeltaTime = 1.0f / 3.0f;
    m_MaximumParticleDeltaTime = 0.03f;
}

void TimeManager::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // These two values are derived from the step and not serialized, so they are rebuilt after a
    // load.
    m_FixedClock.smoothDeltaTime = m_FixedClock.deltaTime;
    m_FixedClock.invDeltaTime = 1.0f / m_FixedClock.deltaTime;
}

// Brings the step into 0.0001 to 10 seconds, then raises both maximums to at least one step: with
// a step of 0.02, a maximum of 0.005 becomes 0.02. The step has to be settled first because the
// maximums are compared with it.
void TimeManager::CheckConsistency()
{
    Super::CheckConsistency();
    // NaN fails both comparisons; it becomes the smallest step.
    float step = m_FixedClock.deltaTime;
    if (!(step >= 0.0001f))
        step = 0.0001f;
    if (step > 10.0f)
        step = 10.0f;
    m_FixedClock.deltaTime = step;
    m_MaximumDeltaTime = std::max(m_MaximumDeltaTime, step);
    m_MaximumParticleDeltaTime = std::max(m_MaximumParticleDeltaTime, step);
}

void TimeManager::SetFixedDeltaTime(float step)
{
    m_FixedClock.deltaTime = step;
    // May change the step just stored, so the inverse is taken afterwards: a request for 0 becomes
    // 0.0001, with an inverse of about 10000.
    CheckConsistency();
    m_FixedClock.invDeltaTime = 1.0f / m_FixedClock.deltaTime;
}

void TimeManager::SetMaximumDeltaTime(float value)
{
    // Keeps the rule of CheckConsistency that the maximum is no smaller than the fixed step.
    m_MaximumDeltaTime = std::max(value, m_FixedClock.deltaTime);
}

void TimeManager::ResetTime()
{
    m_FrameClock = ClockState();
    m_FrameClock.deltaTime = 0.02f;
    m_FrameClock.unscaledDeltaTime = 0.02f;
    m_FrameClock.invDeltaTime = 50.0f;

    // The step is a setting and is kept; the fixed clock's times go back to zero around it.
    const float step = m_FixedClock.deltaTime;
    m_FixedClock.currentTime = m_FixedClock.previousTime = m_FixedClock.unscaledTime = 0.0;
    m_FixedClock.unscaledDeltaTime = step;
    m_FixedClock.invDeltaTime = 1.0f / step;

    m_ActiveClock = m_FrameClock;
    m_InFixedStep = false;
    // With these flags set, the next update only takes up real time, the one after it advances by
    // a nominal 0.02 seconds, and the first fixed step runs at time 0.
    m_FirstFrameAfterReset = m_FirstFrameAfterPause = m_FirstFixedFrameAfterReset = true;
    m_FrameCount = m_RenderFrameCount = 0;
    m_ZeroTime = m_StartTime = Now();
    // A stamp taken before the reset would lie before the new m_ZeroTime and give a negative
    // elapsed time.
    m_FrameStartUnread = false;
    m_LevelLoadOffset = 0.0;
    // Invoked last so that listeners find the clocks already reset.
    GetGlobalCallbacks().didResetTime.Invoke();
}

void TimeManager::StoreFrameClockAndActivate()
{
    // The active clock is a copy: later writes to m_FrameClock stay unseen by the script getters
    // until this runs again.
    m_ActiveClock = m_FrameClock;
    m_InFixedStep = false;
}

void TimeManager::UpdateFrameTime()
{
    ++m_FrameCount;
    ++m_RenderFrameCount;
    // The frame's time is the stamp its start took (one clock read a frame);
    // an update outside a started frame reads the clock.
    const double now = m_FrameStartUnread ? m_FrameStartStamp : Now();
    m_FrameStartUnread = false;
    const double real = now - m_StartTime;
    // Unscaled time is neither clamped nor scaled, so a stall of 2 seconds shows here as 2 even
    // when deltaTime is capped.
    m_FrameClock.unscaledDeltaTime = float(real - m_FrameClock.unscaledTime);
    m_FrameClock.unscaledTime = real;
    if (m_FirstFrameAfterReset)
    {
        // The frame is counted and its real time recorded, but game time does not move.
        m_FirstFrameAfterReset = false;
        return;
    }

    const double previous = m_FrameClock.currentTime;
    double next;
    const bool afterPause = m_FirstFrameAfterPause;
    if (afterPause)
        next = previous + float(m_TimeScale * 0.02f);
    else
    {
        // Real seconds since the last advancing update, because that update set m_ZeroTime so that
        // now - m_ZeroTime equalled currentTime. With a maximum of 0.333 and scale 1, a stall of 2
        // seconds advances 0.333. Below 1e-5 a minimum step is used instead. At scale 1 the time
        // is taken straight from the source in double, so float rounding does not add up over
        // frames.
        const double elapsed = (now - m_ZeroTime) - previous;
        if (elapsed > m_MaximumDeltaTime)
            next = previous + float(m_MaximumDeltaTime * m_TimeScale);
        else if (elapsed < 1e-5)
            next = previous + float(m_TimeScale * 1e-5f);
        else if (std::fabs(m_TimeScale - 1.0f) <= 1e-6f)
            next = now - m_ZeroTime;
        else
            next = previous + float(m_TimeScale * float(elapsed));
    }

    m_FrameClock.currentTime = next;
    m_FrameClock.previousTime = previous;
    m_FrameClock.deltaTime = float(next - previous);
    m_FrameClock.invDeltaTime = InverseDelta(m_FrameClock.deltaTime);
    // The weight climbs 0.2, 0.36, 0.488 towards 1, so the newest delta's share falls from 1
    // through about 0.56 and 0.41 towards 0.2. A weight of 0 therefore makes the next delta
    // replace the average, which is how the nominal frame after a pause is kept out of it.
    m_FrameClock.smoothingWeight = m_FrameClock.smoothingWeight * 0.8f + 0.2f;
    const float a = 0.2f / m_FrameClock.smoothingWeight;
    m_FrameClock.smoothDeltaTime = a * m_FrameClock.deltaTime + m_FrameClock.smoothDeltaTime * (1.0f - a);
    StoreFrameClockAndActivate();
    // Time lost to a clamp is dropped, not caught up later.
    m_ZeroTime = now - next;
    if (afterPause)
    {
        m_FirstFrameAfterPause = false;
        m_FrameClock.smoothingWeight = 0.0f;
    }
}

void TimeManager::NextFrame(double seconds)
{
    ++m_FrameCount;
    ++m_RenderFrameCount;
    m_FirstFrameAfterReset = false;
    const double previous = m_FrameClock.currentTime;
    // Negative input counts as 0. At scale 0.5, 0.1 seconds moves currentTime by 0.05 and
    // unscaledTime by 0.1. The smoothed delta is set directly, without averaging.
    const double next = previous + std::max(seconds, 0.0) * m_TimeScale;
    m_FrameClock.previousTime = previous;
    m_FrameClock.currentTime = next;
    m_FrameClock.unscaledTime += std::max(seconds, 0.0);
    m_FrameClock.unscaledDeltaTime = float(std::max(seconds, 0.0));
    m_FrameClock.deltaTime = float(next - previous);
    m_FrameClock.invDeltaTime = InverseDelta(m_FrameClock.deltaTime);
    m_FrameClock.smoothDeltaTime = m_FrameClock.deltaTime;
    StoreFrameClockAndActivate();
}

bool TimeManager::IsFixedStepDue() const
{
    // The same test as in TakeFixedStep, without changing any state.
    const double next = m_FixedClock.currentTime + m_FixedClock.deltaTime;
    return next <= m_FrameClock.currentTime || m_FirstFixedFrameAfterReset;
}

bool TimeManager::TakeFixedStep()
{
    // With the frame clock at 0.05 and a step of 0.02, calls after a reset run steps at 0, 0.02
    // and 0.04; the next would land on 0.06, so the frame clock becomes active and the result is
    // false.
    const double next = m_FixedClock.currentTime + m_FixedClock.deltaTime;
    if (next > m_FrameClock.currentTime && !m_FirstFixedFrameAfterReset)
    {
        StoreFrameClockAndActivate();
        return false;
    }
    m_FixedClock.previousTime = m_FixedClock.currentTime;
    if (!m_FirstFixedFrameAfterReset)
        m_FixedClock.currentTime = next;
    if (m_TimeScale != 0.0f)
    {
        // Maps the fixed time back to real time through the scale: frame time 10, unscaled time
        // 20, scale 0.5 and fixed time 9.9 give 19.8. At scale 0 the division is impossible and
        // the old values stay.
        const double u = m_FrameClock.unscaledTime + (m_FixedClock.currentTime - m_FrameClock.currentTime) / m_TimeScale;
        m_FixedClock.unscaledDeltaTime = float(u - m_FixedClock.unscaledTime);
        m_FixedClock.unscaledTime = u;
    }
    m_ActiveClock = m_FixedClock;
    m_InFixedStep = true;
    m_FirstFixedFrameAfterReset = false;
    return true;
}

void TimeManager::NotifySceneLoaded()
{
    // At frame time 12.5 the offset is -12.5, so time since level load restarts at 0 while
    // currentTime runs on. The two flags keep the loading time out of the next deltas.
    m_LevelLoadOffset = -m_FrameClock.currentTime;
    m_FirstFrameAfterReset = true;
    m_FirstFrameAfterPause = true;
}

double TimeManager::GetRealtimeSinceStartup() const
{
    // Reads the source on each call, so it moves on within a frame, unlike GetUnscaledTime.
    return Now() - m_StartTime;
}

void TimeManager::OnFrameEvent(int32_t event)
{
    if (event == kFrameStart)
    {
        m_FrameStartStamp = Now();
        m_FrameStartUnread = true;
        // A ring of start stamps indexed by frame count; the unsigned cast keeps the index in
        // range if the count turns negative.
        m_FrameHistory[uint32_t(m_FrameCount) % kFrameHistoryCount] = m_FrameStartStamp;
        return;
    }
    // The idle time only matters to an incremental collector: without one, skip the history scan.
    if (event != kFrameEnd || !IsManagedGCIncremental())
        return;
    // The shortest recent frame, leaving out the pair where the newest stamp meets the oldest.
    const int skip = int(uint32_t(m_FrameCount) % kFrameHistoryCount) - 1;
    // UpdateFrameTime has normally raised the count since the stamp: a stamp in slot 41 gives
    // count 42 and skip 41, the pair of slot 42 (oldest) minus slot 41 (newest). When the newest
    // is in slot 99, skip is -1 and no pair is left out.
    double shortest = 1e300;
    for (int i = 0; i < kFrameHistoryCount - 1; ++i)
        if (i != skip)
            shortest = std::min(shortest, m_FrameHistory[i + 1] - m_FrameHistory[i]);
    // Neighbouring slots that are still zero differ by 0, so no slice runs until the history has
    // filled.
    if (shortest <= 0.0)
        return;
    // A shortest frame of 16.6 ms with 10 ms already spent leaves 6.6 ms; 1 ms is held back,
    // giving a slice of 5.6 ms. An overlong frame still grants 1 ms. The slice is set in
    // nanoseconds.
    const double remaining = shortest - (Now() - m_FrameStartStamp);
    const double seconds = std::max(remaining - 0.001, 0.001);
    SetManagedGCTimeSlice(int64_t(seconds * 1e9));
    CollectManagedGarbageSlice();
}

TimeManager* GetTimeManagerPtr()
{
    Object* o = ManagerInstanceAt(kTimeManager);
    // The type is checked before the cast, so a slot holding another kind of object also gives
    // null.
    return o != nullptr && o->Is<TimeManager>() ? static_cast<TimeManager*>(o) : nullptr;
}

TimeManager& GetTimeManager()
{
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
    {
        time = Object::Produce<TimeManager>(0, kMemBaseObject);
        // The constructor leaves the time scale and maximums at 0, so the defaults must be set
        // before the manager is installed.
        time->Reset();
        time->ResetTime();
        SetManagerInstance(kTimeManager, time);
    }
    return *time;
}

int32_t GetTargetFrameRate()
{
    return s_TargetFrameRate;
}

void SetTargetFrameRate(int32_t rate)
{
    // Stored before the call, so a callback that asks for the rate gets the new one. It is called
    // even when the rate is unchanged.
    s_TargetFrameRate = rate;
    if (s_TargetFrameRateChanged != nullptr)
        s_TargetFrameRateChanged(rate);
}

void SetTargetFrameRateChangedCallback(TargetFrameRateChangedCallback callback)
{
    s_TargetFrameRateChanged = callback;
}
