#pragma once
// Which media time should be on screen now. The base keeps the play state and an
// optional outside time reference (for drift correction); the clip clock derives
// the presentation time from a source clock, a start anchor and a rate.

// A plain monotonic time in seconds.
class VideoSourceClock
{
public:
    virtual ~VideoSourceClock() = default;
    virtual double GetTime() const = 0;
};

// The time manager's real time since start-up; 0 while there is none.
class VideoRealtimeSourceClock : public VideoSourceClock
{
public:
    double GetTime() const override;
    static VideoRealtimeSourceClock Instance;
};

// A source clock its owner moves on: the video update's steps, so a playback
// follows the time it is given (and holds while the application is paused).
class VideoSteppedSourceClock : public VideoSourceClock
{
public:
    double GetTime() const override { return m_Time; }
    void Advance(double seconds)
    {
        if (seconds > 0.0)
            m_Time += seconds;
    }

private:
    double m_Time = 0.0;
};

// The outside time a player can follow (kept by the video manager or given by the owner).
struct VideoTimeReference
{
    double time = 0.0;
};

class VideoPresentationClock
{
public:
    enum State
    {
        kStopped = 0,
        kPaused = 1,
        kPlaying = 2,
    };

    virtual ~VideoPresentationClock() = default;
    virtual bool HasSourceClock() const { return false; }
    virtual void SetSourceClock(const VideoSourceClock*) {}
    virtual double GetTime() const = 0;
    virtual double GetRate() const = 0;

    bool IsPlaying() const { return m_State == kPlaying; }
    bool IsPaused() const { return m_State == kPaused; }
    State GetState() const { return m_State; }
    void Start();
    void Pause();
    void Stop();
    // Re-anchors the clock on presentation time `time`.
    void SetTime(double time);
    void RateChanged(double oldRate, double newRate);
    void SetTimeReference(const VideoTimeReference* reference);
    // The presentation time the reference dictates.
    double GetReferenceTime() const;
    // How far the picture lags the reference (positive: behind), taking the short
    // way across the loop point when looping. False while a seek is in flight,
    // without a reference, or while the rate holds a time.
    bool ComputeDrift(bool loop, double& drift, double duration) const;
    void MarkSeekPending() { m_SeekPending = true; }
    bool IsSeekPending() const { return m_SeekPending; }
    void MarkSyncSeekPending(bool pending) { m_SyncSeekPending = pending; }
    bool IsSyncSeekPending() const { return m_SyncSeekPending; }

protected:
    virtual void OnStart(State) {}
    virtual void OnPause(State) {}
    virtual void OnStop(State) {}
    virtual void OnSetTime(double) {}
    virtual void OnRateChanged(double, double) {}

private:
    double ReferenceNow() const { return m_TimeReference != nullptr ? m_TimeReference->time : 0.0; }

    State m_State = kStopped;
    const VideoTimeReference* m_TimeReference = nullptr;
    double m_ReferenceStart = 0.0;
    double m_ReferencePauseTime = 0.0;
    double m_ReferenceHeldTime = -1.0;
    bool m_SyncSeekPending = false;
    bool m_SeekPending = false;
};

class VideoClipPresentationClock : public VideoPresentationClock
{
public:
    bool HasSourceClock() const override { return true; }
    void SetSourceClock(const VideoSourceClock* clock) override;
    double GetTime() const override { return TimeAtRate(m_Rate); }
    double GetRate() const override { return m_Rate; }
    // The clip playback's speed setter writes it, then calls RateChanged.
    void SetRate(double rate) { m_Rate = rate; }

protected:
    void OnStart(State previous) override;
    void OnPause(State previous) override;
    void OnSetTime(double time) override;
    void OnRateChanged(double oldRate, double newRate) override;

private:
    double TimeAtRate(double rate) const;

    const VideoSourceClock* m_SourceClock = &VideoRealtimeSourceClock::Instance;
    double m_StartTime = 0.0;
    double m_PauseTime = 0.0;
    double m_HeldTime = 0.0;
    double m_Rate = 1.0;
};
