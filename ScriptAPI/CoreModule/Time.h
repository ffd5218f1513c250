#pragma once
// SedgeEngine.Time, the engine's frame and game clocks (read only from scripts),
// and SedgeEngine.WallClock, the local date and time for the immediate-mode GUI.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"

namespace SedgeEngine
{
struct Time : System::Object
{
    static float get_time();
    static float get_timeSinceLevelLoad();
    static float get_deltaTime();
    static float get_unscaledTime();
    static float get_unscaledDeltaTime();
    static float get_fixedDeltaTime();
    static float get_timeScale();
    static int32_t get_frameCount();
    static float get_realtimeSinceStartup();
};

struct WallClock : System::Object
{
    // 1970-01-01 00:00:00 UTC, set by the class constructor.
    static inline System::DateTime epoch;

    static void StaticConstructor();
    static System::DateTime get_now();
};

void RegisterTime(sr::Image* image);
}
