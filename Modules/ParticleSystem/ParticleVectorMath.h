#pragma once
// The particle modules' unit vectors: a vector of (almost) no length, whose
// direction says nothing, gives the caller's fallback instead.
#include <cmath>

#include "Runtime/Math/Vector3.h"

// The squared length (of a vector or quaternion) at or below which it has no direction.
constexpr float kTinySquaredLength = 1e-30f;

inline Vector3f Normalized(const Vector3f& v, const Vector3f& fallback = Vector3f::zero)
{
    const float l = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(l > kTinySquaredLength))
        return fallback;
    const float inv = 1.0f / std::sqrt(l);
    return Vector3f(v.x * inv, v.y * inv, v.z * inv);
}
