#pragma once
// Scalar references for the modules' closed forms: a value's integrals by
// Simpson's rule, curves from keys, and tables of displacement boxes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystemCurves.h"

// The integrals of f over [0, t] once and twice, by Simpson's rule: the double
// integral as the single integral of (t - u) f(u).
inline void ReferenceIntegrals(const MinMaxCurve& f, float t, float r, float& once, float& twice)
{
    const int n = 400;
    const double h = double(t) / n;
    double a = 0.0, b = 0.0;
    for (int k = 0; k <= n; ++k)
    {
        const double u = k * h, w = (k == 0 || k == n) ? 1.0 : (k % 2 != 0 ? 4.0 : 2.0);
        const double v = f.Evaluate(float(u), r);
        a += w * v;
        b += w * (t - u) * v;
    }
    once = float(a * h / 3.0);
    twice = float(b * h / 3.0);
}

inline void SetCurve(MinMaxCurve& value, const std::vector<Keyframe>& keys, float scale = 1.0f)
{
    AnimationCurve curve;
    for (const Keyframe& k : keys)
        curve.AddKey(k);
    MinMaxCurveScriptValue script;
    script.mode = kMinMaxCurveCurve;
    script.curveMultiplier = scale;
    script.curveMax = &curve;
    value.SetFromScript(script);
}

// A value along x in one mode, from lo to hi, and the box of displacements it gives within a time.
struct DisplacementBoxCase
{
    const char* what;
    uint16_t mode;
    float lo, hi, time;
    bool inWorldSpace;
    float box[6];
};

// Each case's box as box(module, out, time) gives it for a module whose x takes the value.
template<class Module, class Box>
void ExpectDisplacementBoxes(std::initializer_list<DisplacementBoxCase> cases, float tolerance, Box box)
{
    for (const DisplacementBoxCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Module m;
        m.x.Reset(c.mode, c.hi);
        m.x.minScalar = c.lo;
        m.y.Reset(c.mode, 0.0f);
        m.z.Reset(c.mode, 0.0f);
        m.inWorldSpace = c.inWorldSpace;
        float got[6] = {99, 99, 99, 99, 99, 99};
        box(m, got, c.time);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(got[k], c.box[k], tolerance) << k;
    }
}
