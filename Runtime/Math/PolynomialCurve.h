#pragma once
// Fast forms of float curves over normalised time [0, 1] for the particle system:
// a table of cubic segments c0*u^3 + c1*u^2 + c2*u + c3 (u = time since the
// segment's start) that can be integrated once or twice and evaluated four times
// at a time without key search or cache.
#include <cstdint>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"

// Segment coefficients (c0, c1, c2, c3) as x, y, z, w.
typedef Vector4f PolynomialSegment;

// Two-segment form for curves of at most three keys from time 0 to time 1.
struct PolynomialCurve2
{
    PolynomialSegment segments[2];
    float timeSplit;      // end of segment 0, start of segment 1
    float velocityOffset; // set by DoubleIntegrate: integral of segment 0 over [0, timeSplit]

    PolynomialCurve2() : timeSplit(1.0f), velocityOffset(0.0f) {}

    static bool IsValid(const AnimationCurve& curve);
    bool BuildOptimized(const AnimationCurve& curve, float scale);
    void Integrate();
    void DoubleIntegrate();
    // Integrated forms at four times.
    Vector4f EvaluateIntegrated(const Vector4f& times) const;
    Vector4f EvaluateDoubleIntegrated(const Vector4f& times) const;
    // (min, max) of the integrated curve over [0, 1], exact from the roots of the
    // derivative; the curve must have been integrated once.
    Vector2f FindMinMaxIntegrated() const;
    // (min, max) of the double-integrated curve sampled at 0.05, 0.10, ..., 1.
    Vector2f FindMinMaxDoubleIntegrated() const;
};

enum { kMaxPolynomialCurveSegments = 8 };

// General form of up to 8 segments.
struct PolynomialCurve
{
    PolynomialSegment segments[kMaxPolynomialCurveSegments];
    float integrationCache[kMaxPolynomialCurveSegments];       // integral from 0 to segment i's start
    float doubleIntegrationCache[kMaxPolynomialCurveSegments]; // double integral from 0 to segment i's start
    float times[kMaxPolynomialCurveSegments];                  // end time of segment i; the last is 1.01
    int32_t segmentCount;

    PolynomialCurve();

    // 0 fits; 1 the pre side wraps and the curve does not start at 0; 2 the same for
    // the post side and 1; 3 more than 8 segments.
    static int GetSegmentCountStatus(const AnimationCurve& curve);
    // Curves that need more than 8 segments are cut at the 8th.
    bool BuildGeneric(const AnimationCurve& curve, float scale);
    void Integrate();
    void DoubleIntegrate();
    Vector4f EvaluateIntegrated(const Vector4f& times) const;
    Vector4f EvaluateDoubleIntegrated(const Vector4f& times) const;
    Vector2f FindMinMaxIntegrated() const;
    Vector2f FindMinMaxDoubleIntegrated() const;

    int FindSegment(float time) const;
};

// Real roots of a*t^3 + b*t^2 + c*t + d = 0; returns their number (0 to 3).
int SolveCubic(float a, float b, float c, float d, float roots[3]);
// (min(range.x, values), max(range.y, values)).
Vector2f ExpandMinMax(const Vector2f& range, const Vector4f& values);
