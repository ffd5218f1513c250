/*
 * Exposes the engine's frame clock and a wall clock to scripts. Each Time getter forwards to an
 * engine function through a handle bound by name and keeps no value of its own. WallClock instead
 * relies on the System library and holds one static date, which its class constructor fills.
 * RegisterTime ties both classes to their script names.
 */
#include "ScriptAPI/CoreModule/Time.h"

namespace SedgeEngine
{
namespace
{
// The string names the engine function and the template argument gives its signature; the two must
// agree, since the call goes through that pointer type. In the getters, the first parentheses
// yield the pointer and the second call it.
sr::InternalCall<float (*)()> s_Time("SedgeEngine.Time::get_time()");
sr::InternalCall<float (*)()> s_TimeSinceLevelLoad("SedgeEngine.Time::get_timeSinceLevelLoad()");
sr::InternalCall<float (*)()> s_DeltaTime("SedgeEngine.Time::get_deltaTime()");
sr::InternalCall<float (*)()> s_UnscaledTime("SedgeEngine.Time::get_unscaledTime()");
sr::InternalCall<float (*)()> s_UnscaledDeltaTime("SedgeEngine.Time::get_unscaledDeltaTime()");
sr::InternalCall<float (*)()> s_FixedDeltaTime("SedgeEngine.Time::get_fixedDeltaTime()");
sr::InternalCall<float (*)()> s_TimeScale("SedgeEngine.Time::get_timeScale()");
// A count, so its pointer type returns int32_t, unlike its float neighbours.
sr::InternalCall<int32_t (*)()> s_FrameCount("SedgeEngine.Time::get_frameCount()");
sr::InternalCall<float (*)()> s_RealtimeSinceStartup("SedgeEngine.Time::get_realtimeSinceStartup()");
}

float Time::get_time() { return s_Time()(); }
float Time::get_timeSinceLevelLoad() { return s_TimeSinceLevelLoad()(); }
float Time::get_deltaTime() { return s_DeltaTime()(); }
float Time::get_unscaledTime() { return s_UnscaledTime()(); }
float Time::get_unscaledDeltaTime() { return s_UnscaledDeltaTime()(); }
float Time::get_fixedDeltaTime() { return s_FixedDeltaTime()(); }
float Time::get_timeScale() { return s_TimeScale()(); }
int32_t Time::get_frameCount() { return s_FrameCount()(); }
float Time::get_realtimeSinceStartup() { return s_RealtimeSinceStartup()(); }

void WallClock::StaticConstructor()
{
    epoch = System::DateTime::Create(1970, 1, 1, 0, 0, 0, 0, System::DateTimeKind::Utc);
}

System::DateTime WallClock::get_now()
{
    // A plain C++ static call does not trigger the script class constructor, so it is requested
    // here, before the body proper.
    sr::RunClassConstructor(sr::ClassOf<WallClock>());
    // Local time, whereas epoch is UTC. DateTime subtraction ignores the kind, so at UTC+2 a
    // direct difference comes out 7200 seconds larger than Unix time.
    return System::DateTime::get_Now();
}

void RegisterTime(sr::Image* image)
{
    sr::DefineClass<Time, System::Object>(image, "SedgeEngine", "Time")
        .Method<&Time::get_time>("get_time")
        .Method<&Time::get_timeSinceLevelLoad>("get_timeSinceLevelLoad")
        .Method<&Time::get_deltaTime>("get_deltaTime")
        .Method<&Time::get_unscaledTime>("get_unscaledTime")
        .Method<&Time::get_unscaledDeltaTime>("get_unscaledDeltaTime")
        .Method<&Time::get_fixedDeltaTime>("get_fixedDeltaTime")
        .Method<&Time::get_timeScale>("get_timeScale")
        .Method<&Time::get_frameCount>("get_frameCount")
        .Method<&Time::get_realtimeSinceStartup>("get_realtimeSinceStartup");
    // Registers the address of epoch, so scripts and StaticConstructor share one variable.
    sr::DefineClass<WallClock, System::Object>(image, "SedgeEngine", "WallClock")
        .StaticField("epoch", &WallClock::epoch)
        .Method<&WallClock::get_now>("get_now")
        .ClassConstructor<&WallClock::StaticConstructor>();
}
}
