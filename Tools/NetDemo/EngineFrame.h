#pragma once
// One engine frame of the multiplayer package's programs: time, the script
// update (the package's update driver among it), delayed destroys.
#include <chrono>
#include <thread>

#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"

inline void EngineFrame()
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->UpdateFrameTime();
    GetBehaviourManager().Update();
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->Update(kRunDynamicFrameRate | kEndOfFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
