/*
 * Computes playback time from anchors instead of adding up frames: time is the rate times the
 * distance from a start moment, and resuming or seeking moves that moment. VideoPresentationClock
 * keeps anchors against the outside reference and calls hooks in which VideoClipPresentationClock
 * does the same against its source clock; ComputeDrift compares the two times. At rate zero no
 * start moment can express a position, so it is stored as a held time.
 */
#include "Modules/Video/Public/Base/VideoPresentationClock.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Input/TimeManager.h"

VideoRealtimeSourceClock VideoRealtimeSourceClock::Instance;

double VideoRealtimeSourceClock::GetTime() const
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRealtimeSinceStartup() : 0.0;
}

void VideoPresentationClock::Start()
{
    const State previous = m_State;
    m_State = kPlaying;
    m_SyncSeekPending = false;
    m_SeekPending = false;
    if (m_TimeReference != nullptr)
    {
        // Started at 10, paused at 14 and resumed at 20, the start moves to 16 and the time is
        // still 4.
        if (previous == kStopped)
            m_ReferenceStart = ReferenceNow();
        else if (previous == kPaused)
            m_ReferenceStart += ReferenceNow() - m_ReferencePauseTime; // the paused span is skipped
    }
    OnStart(previous);
}

void VideoPresentationClock::Pause()
{
    const State previous = m_State;
    // Pausing again keeps the first moment, or the time would jump ahead during the pause.
    if (previous != kPaused)
        m_ReferencePauseTime = ReferenceNow();
    m_State = kPaused;
    OnPause(previous);
}

void VideoPresentationClock::Stop()
{
    const State previous = m_State;
    m_State = kStopped;
    OnStop(previous);
}

void VideoPresentationClock::SetTime(double time)
{
    m_SeekPending = false;
    const double rate = GetRate();
    if (rate < 0.0)
        return;
    // Setting 6 s at rate 2 with the reference at 50 puts the start at 47. During a drift seek the
    // start stays, since the picture is moving to the reference and not the reverse.
    if (rate == 0.0)
        m_ReferenceHeldTime = time;
    else if (!m_SyncSeekPending)
        m_ReferenceStart = (IsPaused() ? m_ReferencePauseTime : ReferenceNow()) - time / rate;
    OnSetTime(time);
}

void VideoPresentationClock::RateChanged(double oldRate, double newRate)
{
    if (oldRate != 0.0 && newRate == 0.0)
    {
        if (IsPaused())
            m_ReferenceHeldTime = oldRate * (m_ReferencePauseTime - m_ReferenceStart);
        else
            m_ReferenceHeldTime = m_TimeReference != nullptr ? oldRate * (ReferenceNow() - m_ReferenceStart) : 0.0;
    }
    else if (oldRate == 0.0 && newRate != 0.0)
    {
        if (m_TimeReference != nullptr)
        {
            // A held 6 s, rate 0.5 and the reference at 20 put the start at 8, as (20 - 8) * 0.5
            // is 6; a paused clock needs its pause moment at that same 20.
            m_ReferenceStart = ReferenceNow() - m_ReferenceHeldTime / newRate;
            if (IsPaused())
                m_ReferencePauseTime = ReferenceNow();
        }
        // Negative means nothing is held; at zero or more ComputeDrift declines.
        m_ReferenceHeldTime = -1.0;
    }
    OnRateChanged(oldRate, newRate);
}

void VideoPresentationClock::SetTimeReference(const VideoTimeReference* reference)
{
    m_TimeReference = reference;
    if (m_State == kPaused)
        OnPause(kPaused);
    else if (m_State == kPlaying)
        Start();
}

double VideoPresentationClock::GetReferenceTime() const
{
    const double rate = GetRate();
    if (rate == 0.0)
        return m_ReferenceHeldTime;
    if (IsPaused())
        return rate * (m_ReferencePauseTime - m_ReferenceStart);
    return m_TimeReference != nullptr ? rate * (ReferenceNow() - m_ReferenceStart) : 0.0;
}

bool VideoPresentationClock::ComputeDrift(bool loop, double& drift, double duration) const
{
    if (m_SyncSeekPending || m_SeekPending || m_TimeReference == nullptr || m_ReferenceHeldTime >= 0.0)
        return false;
    double expected = GetReferenceTime();
    expected = loop && duration > 0.0 ? std::fmod(expected, duration) : std::min(expected, duration);
    const double shown = GetTime();
    drift = expected - shown;
    if (loop)
    {
        // Near a loop's end the short way round counts. In a 10 s clip with 9.5 expected and 0.5
        // shown, the drift of 9 becomes -1, the picture being ahead; the reverse case gives 1.
        if (expected > shown && expected + drift > duration && shown - drift < 0.0)
            drift = expected - (shown + duration);
        else if (shown > expected && shown - drift > duration && expected + drift < 0.0)
            drift = expected + duration - shown;
    }
    return true;
}

// The rate is an argument because OnRateChanged needs the time under the old rate, when m_Rate is
// already the new one.
double VideoClipPresentationClock::TimeAtRate(double rate) const
{
    if (m_SourceClock == nullptr)
        return 0.0;
    if (rate == 0.0)
        return m_HeldTime;
    if (IsPaused())
        return (m_PauseTime - m_StartTime) * rate;
    if (IsPlaying())
        return (m_SourceClock->GetTime() - m_StartTime) * rate;
    return 0.0;
}

void VideoClipPresentationClock::OnStart(State previous)
{
    if (m_SourceClock == nullptr)
        return;
    if (previous == kStopped)
        m_StartTime = m_SourceClock->GetTime();
    else if (previous == kPaused)
        m_StartTime += m_SourceClock->GetTime() - m_PauseTime;
}

void VideoClipPresentationClock::OnPause(State previous)
{
    if (m_SourceClock == nullptr)
        return;
    const double now = m_SourceClock->GetTime();
    if (previous != kPaused)
        m_PauseTime = now;
    // Paused straight from stopped, the start and pause moments coincide, so the time is 0.
    if (previous == kStopped)
        m_StartTime = now;
}

void VideoClipPresentationClock::OnSetTime(double time)
{
    if (m_SourceClock == nullptr)
        return;
    if (m_Rate == 0.0)
        m_HeldTime = time;
    else
        m_StartTime = (IsPaused() ? m_PauseTime : m_SourceClock->GetTime()) - time / m_Rate;
}

void VideoClipPresentationClock::OnRateChanged(double oldRate, double newRate)
{
    // Between two nonzero rates OnSetTime keeps the time: at 6 s, going from rate 1 to 2 puts the
    // start 3 s back.
    const double time = TimeAtRate(oldRate);
    if (oldRate != 0.0 && newRate == 0.0)
        m_HeldTime = time;
    else if (oldRate == 0.0 && newRate != 0.0)
    {
        if (m_SourceClock != nullptr)
        {
            m_StartTime = m_SourceClock->GetTime() - m_HeldTime / newRate;
            if (IsPaused())
                m_PauseTime = m_HeldTime / newRate + m_StartTime;
        }
    }
    else
        OnSetTime(time);
}

void VideoClipPresentationClock::SetSourceClock(const VideoSourceClock* clock)
{
    m_SourceClock = clock;
    OnSetTime(GetTime());
}
