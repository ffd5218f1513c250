/*
 * Forwards each draw to the engine's generator and registers the class with the script runtime. No
 * state is kept here; scalars come back as return values, while vectors and rotations are written
 * through a pointer to a local.
 */
#include "ScriptAPI/CoreModule/Random.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<float (*)(float, float)> s_Range("SedgeEngine.Random::Range(System.Single,System.Single)");
// The integer draw has an engine name of its own, and the int32_t overload of Range reaches it
// through RandomRangeInt.
sr::InternalCall<int32_t (*)(int32_t, int32_t)> s_RangeInt("SedgeEngine.Random::RandomRangeInt(System.Int32,System.Int32)");
sr::InternalCall<float (*)()> s_Value("SedgeEngine.Random::get_value()");
sr::InternalCall<void (*)(Vector3*)> s_InsideUnitSphere("SedgeEngine.Random::get_insideUnitSphere_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Vector3*)> s_OnUnitSphere("SedgeEngine.Random::get_onUnitSphere_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Quaternion*)> s_Rotation("SedgeEngine.Random::get_rotation_Injected(SedgeEngine.Quaternion&)");
}

float Random::Range(float min, float max) { return s_Range()(min, max); }
int32_t Random::RandomRangeInt(int32_t min, int32_t max) { return s_RangeInt()(min, max); }
float Random::get_value() { return s_Value()(); }

Vector3 Random::get_insideUnitSphere()
{
    // The engine fills this local through its address, so it must outlive the call, and returning
    // it hands the caller a copy.
    Vector3 result{};
    s_InsideUnitSphere()(&result);
    return result;
}

Vector3 Random::get_onUnitSphere()
{
    Vector3 result{};
    s_OnUnitSphere()(&result);
    return result;
}

Quaternion Random::get_rotation()
{
    Quaternion result{};
    s_Rotation()(&result);
    return result;
}

void RegisterRandom(sr::Image* image)
{
    // Range exists for floats and for integers under one script name, so each cast selects the
    // overload to register.
    sr::DefineClass<Random, System::Object>(image, "SedgeEngine", "Random")
        .Method<static_cast<float (*)(float, float)>(&Random::Range)>("Range", {"min", "max"})
        .Method<static_cast<int32_t (*)(int32_t, int32_t)>(&Random::Range)>("Range", {"min", "max"})
        .Method<&Random::RandomRangeInt>("RandomRangeInt", {"min", "max"}, sr::kMethodPrivate)
        .Method<&Random::get_value>("get_value")
        .Method<&Random::get_insideUnitSphere>("get_insideUnitSphere")
        .Method<&Random::get_onUnitSphere>("get_onUnitSphere")
        .Method<&Random::get_rotation>("get_rotation");
}
}
