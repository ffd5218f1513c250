#pragma once
// The time manager (manager slot 7): the engine's clock. A frame clock advances
// once per frame (clamped, scaled), a fixed clock steps behind it during the
// FixedUpdate phase, and the active clock is a copy of whichever runs now; every
// script-visible time value reads the active clock. At the end of each frame the
// time by which the frame was shorter than the shortest recent frame goes to the
// script runtime's incremental collector. Main thread only.
#include "Runtime/BaseClasses/GameManager.h"

struct ClockState
{
    double currentTime = 0.0;
    double previousTime = 0.0;
    double unscaledTime = 0.0;
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float smoothDeltaTime = 0.0f;
    float smoothingWeight = 0.0f;
    float invDeltaTime = 0.0f;
};

enum TimeFrameEvent : int32_t
{
    kFrameStart = 0,
    kFrameEnd = 1,
    kBeforePresent = 2,
    kAfterPresent = 3,
    kBeforeUpdateFrameTime = 4,
};

class TimeManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(TimeManager, GlobalGameManager)
public:
    enum { kFrameHistoryCount = 100 };

    TimeManager(MemLabelId label, ObjectCreationMode mode);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    // Advances the frame clock by one frame.
    virtual void UpdateFrameTime();
    // Advances the fixed clock by one step when due and makes it active; false
    // (frame clock active again) when no step is due.
    bool TakeFixedStep();
    bool IsFixedStepDue() const;
    void ResetTime();
    void NotifySceneLoaded();
    void NotifyPauseChanged() { m_FirstFrameAfterPause = true; }
    void OnFrameEvent(int32_t event);
    double GetRealtimeSinceStartup() const;

    // Script-visible values.
    double GetCurTime() const { return m_ActiveClock.currentTime; }
    double GetTimeSinceLevelLoad() const { return m_ActiveClock.currentTime + m_LevelLoadOffset; }
    float GetDeltaTime() const { return m_ActiveClock.deltaTime; }
    double GetUnscaledTime() const { return m_ActiveClock.unscaledTime; }
    float GetUnscaledDeltaTime() const { return m_ActiveClock.unscaledDeltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveClock.smoothDeltaTime; }
    float GetInvDeltaTime() const { return m_ActiveClock.invDeltaTime; }
    float GetFixedDeltaTime() const { return m_FixedClock.deltaTime; }
    void SetFixedDeltaTime(float step);
    float GetTimeScale() const { return m_TimeScale; }
    void SetTimeScale(float scale) { m_TimeScale = scale; }
    float GetMaximumDeltaTime() const { return m_MaximumDeltaTime; }
    void SetMaximumDeltaTime(float value);
    float GetMaximumParticleDeltaTime() const { return m_MaximumParticleDeltaTime; }
    int32_t GetFrameCount() const { return m_FrameCount; }
    int32_t GetRenderFrameCount() const { return m_RenderFrameCount; }
    bool IsInFixedStep() const { return m_InFixedStep; }

    // The clocks themselves (delayed calls and tests).
    double GetFixedTime() const { return m_FixedClock.currentTime; }
    double GetFrameTime() const { return m_FrameClock.currentTime; }
    const ClockState& GetActiveClock() const { return m_ActiveClock; }
    const ClockState& GetFrameClock() const { return m_FrameClock; }
    const ClockState& GetFixedClock() const { return m_FixedClock; }

    // Steps the frame clock by exactly `seconds` of game time without reading the
    // clock (tools and tests that drive frames by hand).
    void NextFrame(double seconds);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void StoreFrameClockAndActivate();

    ClockState m_FixedClock;
    ClockState m_FrameClock;
    ClockState m_ActiveClock;
    bool m_FirstFrameAfterReset;
    bool m_FirstFrameAfterPause;
    bool m_FirstFixedFrameAfterReset;
    int32_t m_FrameCount;
    int32_t m_RenderFrameCount;
    double m_ZeroTime;
    double m_StartTime;
    double m_LevelLoadOffset;
    bool m_InFixedStep;
    float m_TimeScale;
    float m_MaximumDeltaTime;
    float m_MaximumParticleDeltaTime;
    double m_FrameStartStamp;
    // The stamp is this frame's and no time update has read it yet.
    bool m_FrameStartUnread;
    double m_FrameHistory[kFrameHistoryCount];
};

// The time manager of slot 7; one with defaults is created and installed when none is loaded.
TimeManager& GetTimeManager();
TimeManager* GetTimeManagerPtr();

// Seconds on the engine's start-up clock. Tests replace it with a clock of their
// own (null restores the real monotonic clock).
typedef double (*TimeSource)();
void SetTimeSource(TimeSource source);
double GetTimeSinceStartupForTime();

// The process-wide target frame rate (-1: the platform's default). Setting it
// tells the application shell, which retimes its frames.
int32_t GetTargetFrameRate();
void SetTargetFrameRate(int32_t rate);
typedef void (*TargetFrameRateChangedCallback)(int32_t rate);
void SetTargetFrameRateChangedCallback(TargetFrameRateChangedCallback callback);
