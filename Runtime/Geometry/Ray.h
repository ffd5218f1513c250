#pragma once
// A ray as origin and direction; the direction need not be unit length, and
// distances along the ray are multiples of it.
#include "Runtime/Math/Vector3.h"

struct Ray
{
    Vector3f m_Origin;
    Vector3f m_Direction;

    Ray() : m_Origin(0.0f, 0.0f, 0.0f), m_Direction(0.0f, 0.0f, 1.0f) {}
    Ray(const Vector3f& origin, const Vector3f& direction) : m_Origin(origin), m_Direction(direction) {}

    const Vector3f& GetOrigin() const { return m_Origin; }
    const Vector3f& GetDirection() const { return m_Direction; }
    Vector3f GetPoint(float t) const { return m_Origin + m_Direction * t; }
};
