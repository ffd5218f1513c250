#pragma once
// SedgeEngine.Mathf: the single-precision math toolbox of the script API, and
// the float limits it takes its epsilon from. Everything is script-side
// arithmetic except NextPowerOfTwo, PerlinNoise and GammaToLinearSpace, which
// cross into the engine so both sides agree bit for bit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
struct FloatLimits
{
    static constexpr float SmallestNormal = 1.17549435e-38f;  // bits 0x00800000
    static constexpr float SmallestDenormal = 1.401298e-45f; // bits 0x00000001
    // This build flushes denormals, so the smallest normal value is the epsilon.
    static constexpr bool IsFlushToZeroEnabled = true;
};

// The class library's hash of a single: its bits, with -0 hashing like 0.
inline int32_t SingleHash(float value)
{
    if (value == 0.0f)
        return 0;
    int32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
// The class library's float equality: equal values, or both not a number.
inline bool SingleEquals(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}
// h1 ^ (h2 << 2) ^ (h3 >> 2) ^ (h4 >> 1), the right shifts arithmetic.
inline int32_t CombineHashes(int32_t h1, int32_t h2, int32_t h3 = 0, int32_t h4 = 0)
{
    return h1 ^ static_cast<int32_t>(static_cast<uint32_t>(h2) << 2) ^ (h3 >> 2) ^ (h4 >> 1);
}
// A double converted to a 32-bit integer the way the processor does it: values
// outside the range (and NaN) give the most negative integer.
int32_t DoubleToInt32(double value);

struct Mathf : System::Object
{
    static constexpr float PI = 3.14159274f;
    static constexpr float Infinity = std::numeric_limits<float>::infinity();
    static constexpr float NegativeInfinity = -std::numeric_limits<float>::infinity();
    static constexpr float Deg2Rad = 0.0174532924f;
    static constexpr float Rad2Deg = 57.29578f;
    static constexpr float Epsilon = FloatLimits::IsFlushToZeroEnabled ? FloatLimits::SmallestNormal : FloatLimits::SmallestDenormal;

    static float Sin(float f) { return static_cast<float>(std::sin(static_cast<double>(f))); }
    static float Cos(float f) { return static_cast<float>(std::cos(static_cast<double>(f))); }
    static float Tan(float f) { return static_cast<float>(std::tan(static_cast<double>(f))); }
    static float Asin(float f) { return static_cast<float>(std::asin(static_cast<double>(f))); }
    static float Acos(float f) { return static_cast<float>(std::acos(static_cast<double>(f))); }
    static float Atan(float f) { return static_cast<float>(std::atan(static_cast<double>(f))); }
    static float Atan2(float y, float x) { return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))); }
    static float Sqrt(float f) { return std::sqrt(f); }
    static float Abs(float f) { return std::fabs(f); }
    static int32_t Abs(int32_t value) { return value < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value; }
    static float Min(float a, float b) { return a < b ? a : b; }
    static int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
    static float Max(float a, float b) { return a > b ? a : b; }
    static int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
    static float Pow(float f, float p) { return static_cast<float>(std::pow(static_cast<double>(f), static_cast<double>(p))); }
    static float Exp(float power) { return static_cast<float>(std::exp(static_cast<double>(power))); }
    static float Log(float f, float p) { return static_cast<float>(std::log(static_cast<double>(f)) / std::log(static_cast<double>(p))); }
    static float Ceil(float f) { return std::ceil(f); }
    static float Floor(float f) { return std::floor(f); }
    static float Round(float f) { return static_cast<float>(RoundHalfToEven(f)); }
    static int32_t CeilToInt(float f) { return DoubleToInt32(std::ceil(f)); }
    static int32_t FloorToInt(float f) { return DoubleToInt32(std::floor(f)); }
    static int32_t RoundToInt(float f) { return DoubleToInt32(RoundHalfToEven(f)); }
    static float Sign(float f) { return f >= 0.0f ? 1.0f : -1.0f; }
    static float Clamp(float value, float min, float max) { return value < min ? min : (value > max ? max : value); }
    static int32_t Clamp(int32_t value, int32_t min, int32_t max) { return value < min ? min : (value > max ? max : value); }
    static float Clamp01(float value) { return value < 0.0f ? 0.0f : Min(value, 1.0f); }
    static float Lerp(float a, float b, float t) { return (b - a) * Clamp01(t) + a; }
    static float LerpAngle(float a, float b, float t);
    static float MoveTowards(float current, float target, float maxDelta);
    static bool Approximately(float a, float b);
    static float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime);
    static float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed, float deltaTime);
    static float Repeat(float t, float length);
    static float InverseLerp(float a, float b, float value);

    // Engine-backed.
    static int32_t NextPowerOfTwo(int32_t value);
    static float PerlinNoise(float x, float y);
    static float GammaToLinearSpace(float value);

    // Round half to even in double precision: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
    static double RoundHalfToEven(double v);
};

void RegisterMathf(sr::Image* image);
}
