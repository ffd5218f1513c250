#pragma once
// A sphere as centre and radius (four floats).
#include "Runtime/Math/Vector3.h"

struct Sphere
{
    Vector3f m_Center;
    float m_Radius;

    Sphere() : m_Center(0.0f, 0.0f, 0.0f), m_Radius(0.0f) {}
    Sphere(const Vector3f& c, float r) : m_Center(c), m_Radius(r) {}

    const Vector3f& GetCenter() const { return m_Center; }
    float GetRadius() const { return m_Radius; }
};

// Two end points and a radius.
struct Capsule
{
    Vector3f m_Start;
    Vector3f m_End;
    float m_Radius;
};
