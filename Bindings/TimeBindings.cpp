/*
 * Answers the script-side time queries by asking the time manager afresh on each call; nothing is
 * cached here, and registration binds each getter to its script name.
 */
#include "Bindings/TimeBindings.h"

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
// Every value reads the active clock (the fixed clock while fixed steps run);
// the manager keeps times as doubles and the script side sees floats.
float Time_get_time()
{
    // Narrowing costs precision as the clock grows: from 131072 seconds, about 36 hours,
    // neighbouring floats are 1/64 second apart. Scripts that need fine steps over long runs do
    // better with the deltas than by subtracting two times.
    return float(GetTimeManager().GetCurTime());
}

float Time_get_timeSinceLevelLoad()
{
    return float(GetTimeManager().GetTimeSinceLevelLoad());
}

float Time_get_deltaTime()
{
    return GetTimeManager().GetDeltaTime();
}

float Time_get_unscaledTime()
{
    return float(GetTimeManager().GetUnscaledTime());
}

float Time_get_unscaledDeltaTime()
{
    return GetTimeManager().GetUnscaledDeltaTime();
}

float Time_get_fixedDeltaTime()
{
    return GetTimeManager().GetFixedDeltaTime();
}

float Time_get_timeScale()
{
    return GetTimeManager().GetTimeScale();
}

// Returned as an integer, so unlike the times it stays exact.
int32_t Time_get_frameCount()
{
    return GetTimeManager().GetFrameCount();
}

float Time_get_realtimeSinceStartup()
{
    return float(GetTimeManager().GetRealtimeSinceStartup());
}
}

// Only getters are bound here, so these entries give scripts no way to change the clock.
void RegisterBindings_SedgeEngine_Time()
{
    AddInternalCall("SedgeEngine.Time::get_time", &Time_get_time);
    AddInternalCall("SedgeEngine.Time::get_timeSinceLevelLoad", &Time_get_timeSinceLevelLoad);
    AddInternalCall("SedgeEngine.Time::get_deltaTime", &Time_get_deltaTime);
    AddInternalCall("SedgeEngine.Time::get_unscaledTime", &Time_get_unscaledTime);
    AddInternalCall("SedgeEngine.Time::get_unscaledDeltaTime", &Time_get_unscaledDeltaTime);
    AddInternalCall("SedgeEngine.Time::get_fixedDeltaTime", &Time_get_fixedDeltaTime);
    AddInternalCall("SedgeEngine.Time::get_timeScale", &Time_get_timeScale);
    AddInternalCall("SedgeEngine.Time::get_frameCount", &Time_get_frameCount);
    AddInternalCall("SedgeEngine.Time::get_realtimeSinceStartup", &Time_get_realtimeSinceStartup);
}
