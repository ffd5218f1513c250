#pragma once
// Fixed 1/30 s frames on a fake clock, as the player loop runs them: the
// time manager's frame, the delayed calls and coroutines of the update pass,
// then the tween update.
#include "Packages/Tween/LeanTween.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"

class FrameClock
{
public:
    static constexpr double kFrame = 1.0 / 30.0;

    FrameClock()
    {
        m_Previous = ManagerInstanceAt(kDelayedCallManager);
        m_Calls = Object::Produce<DelayedCallManager>();
        SetManagerInstance(kDelayedCallManager, m_Calls);
        SetDelayedCallClocksOverride(&m_Clocks);
    }
    ~FrameClock()
    {
        SetDelayedCallClocksOverride(nullptr);
        SetManagerInstance(kDelayedCallManager, m_Previous);
        DestroyObjectHighLevel(m_Calls);
    }
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    void Frame()
    {
        ++m_Clocks.frameCount;
        m_Clocks.frameTime += kFrame;
        m_Clocks.scriptTime = m_Clocks.fixedTime = m_Clocks.frameTime;
        SetDelayedCallClocksOverride(&m_Clocks);
        GetTimeManager().NextFrame(kFrame);
        m_Calls->Update(kRunDynamicFrameRate);
        LeanTween::update(static_cast<float>(kFrame));
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // Frames until `done` holds (checked after each), or -1 after `limit`.
    template<class F>
    int FramesUntil(F&& done, int limit)
    {
        for (int frame = 1; frame <= limit; ++frame)
        {
            Frame();
            if (done())
                return frame;
        }
        return -1;
    }
    int FrameCount() const { return m_Clocks.frameCount; }

private:
    DelayedCallClocks m_Clocks = {0.0, 0.0, 0.0, 0};
    DelayedCallManager* m_Calls = nullptr;
    Object* m_Previous = nullptr;
};
