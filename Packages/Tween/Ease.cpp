#include "Packages/Tween/Ease.h"

#include <cmath>

namespace LeanTweenEase
{
namespace
{
constexpr float kBack = 1.70158f;
constexpr float kPi = 3.14159265358979f;
}

float Evaluate(int type, float t)
{
    if (!(t > 0.0f))
        return 0.0f;
    if (t >= 1.0f)
        return 1.0f;
    switch (type)
    {
    case easeOutQuad:
        return -t * (t - 2.0f);
    case easeInQuad:
        return t * t;
    case easeInCubic:
        return t * t * t;
    case easeInQuart:
        return t * t * t * t;
    case easeInCirc:
        return 1.0f - std::sqrt(1.0f - t * t);
    case easeInOutCirc:
    {
        const float u = 2.0f * t;
        if (u < 1.0f)
            return -0.5f * (std::sqrt(1.0f - u * u) - 1.0f);
        const float v = u - 2.0f;
        return 0.5f * (std::sqrt(1.0f - v * v) + 1.0f);
    }
    case easeInBack:
        return t * t * ((kBack + 1.0f) * t - kBack);
    case easeOutBack:
    {
        const float u = t - 1.0f;
        return u * u * ((kBack + 1.0f) * u + kBack) + 1.0f;
    }
    case easeInOutBack:
    {
        const float s = kBack * 1.525f;
        const float u = 2.0f * t;
        if (u < 1.0f)
            return 0.5f * (u * u * ((s + 1.0f) * u - s));
        const float v = u - 2.0f;
        return 0.5f * (v * v * ((s + 1.0f) * v + s) + 2.0f);
    }
    case easeOutElastic:
    {
        // Decaying sine of period 0.3 around the target; the (1 - t) factor
        // brings the swing to nothing at the end, so the curve lands exactly.
        const float period = 0.3f;
        const float swing = std::pow(2.0f, -10.0f * t) * std::sin((t - period / 4.0f) * 2.0f * kPi / period);
        return 1.0f + swing * (1.0f - t);
    }
    case easeSpring:
    {
        // A damped oscillation around the target that overshoots and settles;
        // the (1 - t) factor makes it end exactly on the target.
        const float wave = std::cos(t * kPi * 4.5f) * std::exp(-6.0f * t);
        return 1.0f - wave * (1.0f - t);
    }
    default:
        return t;
    }
}
}
