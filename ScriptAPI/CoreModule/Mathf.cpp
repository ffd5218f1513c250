/*
 * Implements the larger scalar math helpers for scripts: rounding, angle and range wrapping,
 * interpolation and damped motion, with a few functions forwarded to the engine. The pieces build
 * on each other: LerpAngle wraps through Repeat, and the short SmoothDamp supplies defaults to the
 * full one. The functions keep no state between calls, so SmoothDamp's velocity lives with the
 * caller, who must pass the same variable back each time. RegisterMathf publishes the set to
 * scripts.
 */
#include "ScriptAPI/CoreModule/Mathf.h"

#include "ScriptAPI/CoreModule/Time.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<int32_t (*)(int32_t)> s_NextPowerOfTwo("SedgeEngine.Mathf::NextPowerOfTwo(System.Int32)");
sr::InternalCall<float (*)(float, float)> s_PerlinNoise("SedgeEngine.Mathf::PerlinNoise(System.Single,System.Single)");
sr::InternalCall<float (*)(float)> s_GammaToLinearSpace("SedgeEngine.Mathf::GammaToLinearSpace(System.Single)");
}

// Truncates toward zero, with a defined result where a plain cast would be undefined. Both bounds
// are exclusive, so 2147483647.9 still gives 2147483647. The test is negated so that NaN, which
// fails every comparison, also returns the minimum.
int32_t DoubleToInt32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -3.5 gives -4. Other values go to
// the nearest integer, so 2.3 becomes floor(2.8), which is 2.
double Mathf::RoundHalfToEven(double v)
{
    double integral;
    const double fraction = std::modf(v, &integral);
    // Comparing the remainder with 0 works for both signs, since fmod returns -1 for negative odd
    // numbers.
    const bool even = std::fmod(integral, 2.0) == 0.0;
    if (v >= 0.0)
        return fraction != 0.5 ? std::floor(v + 0.5) : (even ? integral : integral + 1.0);
    return fraction != -0.5 ? std::ceil(v - 0.5) : (even ? integral : integral - 1.0);
}

float Mathf::LerpAngle(float a, float b, float t)
{
    // Takes the shorter way round. From 350 to 10 the raw difference -340 wraps to 20, so halfway
    // is 360: the result itself is not wrapped. From 10 to 350 it wraps to 340 and then becomes
    // -20.
    float delta = Repeat(b - a, 360.0f);
    if (delta > 180.0f)
        delta -= 360.0f;
    return a + delta * Clamp01(t);
}

float Mathf::MoveTowards(float current, float target, float maxDelta)
{
    // Lands exactly on the target instead of stepping past it: from 2 to 10 by 3 gives 5, 8, 10. A
    // negative maxDelta fails this test and moves away from the target.
    if (Abs(target - current) <= maxDelta)
        return target;
    return current + Sign(target - current) * maxDelta;
}

bool Mathf::Approximately(float a, float b)
{
    // The tolerance grows with the larger magnitude: near 1000 it is about 0.001. The Epsilon term
    // keeps it from shrinking to nothing around zero.
    return Abs(b - a) < Max(0.000001f * Max(Abs(a), Abs(b)), Epsilon * 8.0f);
}

float Mathf::SmoothDamp(float current, float target, float& currentVelocity, float smoothTime)
{
    // An infinite maxSpeed makes the distance clamp in the full version inactive.
    return SmoothDamp(current, target, currentVelocity, smoothTime, Infinity, Time::get_deltaTime());
}

float Mathf::SmoothDamp(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed, float deltaTime)
{
    // No time passed: nothing moves. (The overshoot step would divide 0 by 0.)
    if (deltaTime == 0.0f)
        return current;
    // Keeps the division on the next line away from zero.
    smoothTime = Max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    const float k = 1.0f / ((x + 1.0f) + x * (x * 0.48f) + x * (x * (x * 0.235f)));
    float change = current - target;
    // Limits the distance chased: maxSpeed 10 with smoothTime 0.5 allows 5 units. If the clamp
    // applies, shiftedTarget is a nearer point than the real target.
    const float maxChange = maxSpeed * smoothTime;
    if (change > maxChange)
        change = maxChange;
    else if (change < -maxChange)
        change = -maxChange;
    const float shiftedTarget = current - change;
    const float temp = (omega * change + currentVelocity) * deltaTime;
    float output = shiftedTarget + k * (change + temp);
    // True when the output has passed the target in the direction of travel: going 0 to 10 and
    // reaching 10.5, or going 10 to 0 and reaching -0.5.
    if ((target - current > 0.0f) == (output > target))
    {
        // Output is set first, so the difference below is zero and the velocity restarts from
        // rest.
        output = target;
        currentVelocity = (output - target) / deltaTime;
    }
    else
        currentVelocity = k * (currentVelocity - omega * temp);
    return output;
}

float Mathf::Repeat(float t, float length)
{
    // Floor makes negative input wrap upwards: -30 with length 360 gives 330. The clamps below
    // catch rounding errors, so the result can equal length. A zero length yields NaN.
    float r = t - Floor(t / length) * length;
    if (r > length)
        r = length;
    else if (r < 0.0f)
        r = 0.0f;
    return r;
}

float Mathf::InverseLerp(float a, float b, float value)
{
    // Equal ends would divide by zero, so they return 0. Reversed ends work: 15 between 20 and 10
    // gives 0.5.
    return a != b ? Clamp01((value - a) / (b - a)) : 0.0f;
}

int32_t Mathf::NextPowerOfTwo(int32_t value)
{
    return s_NextPowerOfTwo()(value);
}

float Mathf::PerlinNoise(float x, float y)
{
    return s_PerlinNoise()(x, y);
}

float Mathf::GammaToLinearSpace(float value)
{
    return s_GammaToLinearSpace()(value);
}

void RegisterMathf(sr::Image* image)
{
    using M = Mathf;
    // Casts choose between the float and int32_t overloads. Sealed together with abstract is how
    // .NET marks a static class.
    sr::DefineClass<Mathf, System::Object>(image, "SedgeEngine", "Mathf")
        .Method<&M::Sin>("Sin", {"f"})
        .Method<&M::Cos>("Cos", {"f"})
        .Method<&M::Tan>("Tan", {"f"})
        .Method<&M::Asin>("Asin", {"f"})
        .Method<&M::Acos>("Acos", {"f"})
        .Method<&M::Atan>("Atan", {"f"})
        .Method<&M::Atan2>("Atan2", {"y", "x"})
        .Method<&M::Sqrt>("Sqrt", {"f"})
        .Method<static_cast<float (*)(float)>(&M::Abs)>("Abs", {"f"})
        .Method<static_cast<int32_t (*)(int32_t)>(&M::Abs)>("Abs", {"value"})
        .Method<static_cast<float (*)(float, float)>(&M::Min)>("Min", {"a", "b"})
        .Method<static_cast<int32_t (*)(int32_t, int32_t)>(&M::Min)>("Min", {"a", "b"})
        .Method<static_cast<float (*)(float, float)>(&M::Max)>("Max", {"a", "b"})
        .Method<static_cast<int32_t (*)(int32_t, int32_t)>(&M::Max)>("Max", {"a", "b"})
        .Method<&M::Pow>("Pow", {"f", "p"})
        .Method<&M::Exp>("Exp", {"power"})
        .Method<&M::Log>("Log", {"f", "p"})
        .Method<&M::Ceil>("Ceil", {"f"})
        .Method<&M::Floor>("Floor", {"f"})
        .Method<&M::Round>("Round", {"f"})
        .Method<&M::CeilToInt>("CeilToInt", {"f"})
        .Method<&M::FloorToInt>("FloorToInt", {"f"})
        .Method<&M::RoundToInt>("RoundToInt", {"f"})
        .Method<&M::Sign>("Sign", {"f"})
        .Method<static_cast<float (*)(float, float, float)>(&M::Clamp)>("Clamp", {"value", "min", "max"})
        .Method<static_cast<int32_t (*)(int32_t, int32_t, int32_t)>(&M::Clamp)>("Clamp", {"value", "min", "max"})
        .Method<&M::Clamp01>("Clamp01", {"value"})
        .Method<&M::Lerp>("Lerp", {"a", "b", "t"})
        .Method<&M::LerpAngle>("LerpAngle", {"a", "b", "t"})
        .Method<&M::MoveTowards>("MoveTowards", {"current", "target", "maxDelta"})
        .Method<&M::Approximately>("Approximately", {"a", "b"})
        .Method<static_cast<float (*)(float, float, float&, float)>(&M::SmoothDamp)>("SmoothDamp",
            {"current", "target", "currentVelocity", "smoothTime"})
        .Method<static_cast<float (*)(float, float, float&, float, float, float)>(&M::SmoothDamp)>("SmoothDamp",
            {"current", "target", "currentVelocity", "smoothTime", "maxSpeed", "deltaTime"})
        .Method<&M::Repeat>("Repeat", {"t", "length"})
        .Method<&M::InverseLerp>("InverseLerp", {"a", "b", "value"})
        .Method<&M::NextPowerOfTwo>("NextPowerOfTwo", {"value"})
        .Method<&M::PerlinNoise>("PerlinNoise", {"x", "y"})
        .Method<&M::GammaToLinearSpace>("GammaToLinearSpace", {"value"})
        .Flags(sr::kClassSealed | sr::kClassAbstract);
}
}
