#pragma once
// The time manager (manager slot 7): the clocks that delayed calls and scripts
// read. The frame clock advances once per frame, the fixed-step clock once per
// fixed step; the script time is the frame clock's time outside fixed steps and
// the fixed clock's time inside them.
#include "Runtime/BaseClasses/GameManager.h"

class TimeManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(TimeManager, GlobalGameManager)
public:
    TimeManager(MemLabelId label, ObjectCreationMode mode);

    double GetFixedTime() const { return m_FixedTime; }
    double GetFrameTime() const { return m_FrameTime; }
    double GetCurTime() const { return m_CurTime; }
    int32_t GetFrameCount() const { return m_FrameCount; }
    float GetFixedDeltaTime() const { return m_FixedDeltaTime; }
    float GetDeltaTime() const { return m_DeltaTime; }
    void SetFixedDeltaTime(float dt) { m_FixedDeltaTime = dt > 0.0f ? dt : m_FixedDeltaTime; }

    // Starts the next frame, `deltaTime` seconds after the previous one.
    void NextFrame(double deltaTime);
    // Fixed steps that catch the fixed clock up with the frame clock.
    bool StepFixedTime();
    // Back to the frame clock after the fixed steps of a frame.
    void EndFixedSteps() { m_CurTime = m_FrameTime; }
    void ResetTime();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_FixedDeltaTime, "Fixed Timestep");
    }

private:
    double m_FixedTime;
    double m_FrameTime;
    double m_CurTime;
    int32_t m_FrameCount;
    float m_FixedDeltaTime;
    float m_DeltaTime;
};

// The time manager of slot 7; one is created and installed when none is loaded.
TimeManager& GetTimeManager();
TimeManager* GetTimeManagerPtr();
