#pragma once
// A plane as normal and distance: the signed distance of p is normal . p + distance,
// and p is inside (in front) when that is >= 0. Culling planes point into the volume.
#include "Runtime/Math/Vector3.h"

struct Plane
{
    Vector3f normal;
    float distance;

    Plane() : normal(0.0f, 0.0f, 0.0f), distance(0.0f) {}
    Plane(const Vector3f& n, float d) : normal(n), distance(d) {}

    void SetNormalAndPosition(const Vector3f& n, const Vector3f& p)
    {
        normal = n;
        distance = -Dot(n, p);
    }
    float GetDistanceToPoint(const Vector3f& p) const { return Dot(normal, p) + distance; }
    bool GetSide(const Vector3f& p) const { return GetDistanceToPoint(p) >= 0.0f; }

    // Divides normal and distance by the normal's length (degenerate planes stay as they are).
    void Normalize()
    {
        const float len = Magnitude(normal);
        if (len > 1e-5f)
        {
            const float inv = 1.0f / len;
            normal *= inv;
            distance *= inv;
        }
    }
};
