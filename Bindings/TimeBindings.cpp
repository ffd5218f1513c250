#include "Bindings/TimeBindings.h"

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
// The time manager keeps no time scale yet: scaled and unscaled clocks agree and
// the level-load offset is the start of the run.
float Time_get_time()
{
    return float(GetTimeManager().GetCurTime());
}

float Time_get_deltaTime()
{
    return GetTimeManager().GetDeltaTime();
}

float Time_get_fixedDeltaTime()
{
    return GetTimeManager().GetFixedDeltaTime();
}

float Time_get_timeScale()
{
    return 1.0f;
}

int32_t Time_get_frameCount()
{
    return GetTimeManager().GetFrameCount();
}

float Time_get_realtimeSinceStartup()
{
    return float(GetTimeSinceStartup());
}
}

void RegisterBindings_SedgeEngine_Time()
{
    AddInternalCall("SedgeEngine.Time::get_time", &Time_get_time);
    AddInternalCall("SedgeEngine.Time::get_timeSinceLevelLoad", &Time_get_time);
    AddInternalCall("SedgeEngine.Time::get_deltaTime", &Time_get_deltaTime);
    AddInternalCall("SedgeEngine.Time::get_unscaledTime", &Time_get_time);
    AddInternalCall("SedgeEngine.Time::get_unscaledDeltaTime", &Time_get_deltaTime);
    AddInternalCall("SedgeEngine.Time::get_fixedDeltaTime", &Time_get_fixedDeltaTime);
    AddInternalCall("SedgeEngine.Time::get_timeScale", &Time_get_timeScale);
    AddInternalCall("SedgeEngine.Time::get_frameCount", &Time_get_frameCount);
    AddInternalCall("SedgeEngine.Time::get_realtimeSinceStartup", &Time_get_realtimeSinceStartup);
}
