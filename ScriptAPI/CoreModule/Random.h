#pragma once
// SedgeEngine.Random: draws from the engine's one generator (seeded by the engine;
// scripts cannot seed it).
#include "ScriptAPI/CoreModule/Quaternion.h"

namespace SedgeEngine
{
struct Random : System::Object
{
    // t * min + (1 - t) * max: both ends inclusive, min may exceed max.
    static float Range(float min, float max);
    // [min, max) for min < max, (max, min] for min > max, min without a draw when equal.
    static int32_t Range(int32_t min, int32_t max) { return RandomRangeInt(min, max); }
    static int32_t RandomRangeInt(int32_t min, int32_t max);
    static float get_value();
    static Vector3 get_insideUnitSphere();
    static Vector3 get_onUnitSphere();
    static Quaternion get_rotation();
};

void RegisterRandom(sr::Image* image);
}
