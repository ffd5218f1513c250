/*
 * Works out quarter and half turns between screen orientations as 2x2 matrices, and converts a
 * view's insets to pixels for the screen. A turn built from two orientation numbers is read back
 * through its angle, rounded to whole degrees and looked up in small tables to find the
 * orientation it leads to. No state is kept here; the safe area and cut-outs go straight to the
 * screen's setters.
 */
#include "Classes/OrientationSupport.h"

#include <cmath>
#include <cstdio>

#include "Classes/ScreenState.h"
#include "Runtime/Logging/LogAssert.h"

ViewTransform RotationForOrientation(int32_t orientation)
{
    float angle = 0.0f;
    switch (ClampedOrientation(orientation))
    {
        case 2: angle = float(M_PI); break;
        case 3: angle = float(M_PI / 2.0); break;
        case 4: angle = float(-M_PI / 2.0); break;
        // Zero and negative numbers pass the clamp unchanged and end here, so they get the
        // identity, as 1 does.
        default: break;
    }
    const float c = std::cos(angle), s = std::sin(angle);
    return ViewTransform {c, s, -s, c};
}

ViewTransform TransformBetweenOrientations(int32_t from, int32_t to)
{
    const ViewTransform f = RotationForOrientation(from);
    const ViewTransform t = RotationForOrientation(to);
    // A turn's inverse is its transpose; row vectors: p' = p * inverse(f) * t.
    const ViewTransform inverse {f.a, f.c, f.b, f.d};
    return ViewTransform {inverse.a * t.a + inverse.b * t.c, inverse.a * t.b + inverse.b * t.d,
        inverse.c * t.a + inverse.d * t.c, inverse.c * t.b + inverse.d * t.d};
}

int32_t OrientationAfterTransform(int32_t orientation, const ViewTransform& transform)
{
    const float degrees = float(std::atan2(transform.b, transform.a) * 57.29577951308232);
    // Rounding absorbs the float error of sine and cosine, which the exact comparisons below could
    // not take.
    const int32_t rotDeg = int32_t(std::lround(degrees));
    if (rotDeg == 0)
        return orientation;
    if (orientation < 1 || orientation > 4)
    {
        PrintConsole("rotation unhandled: %d\n", int(rotDeg));
        return orientation;
    }
    // Indexed by orientation - 1: +90 from 1 gives kQuarter[0] = 3, and -90 from 3 gives
    // kBackQuarter[2] = 1 again.
    static const int32_t kQuarter[4] = {3, 4, 2, 1};
    static const int32_t kBackQuarter[4] = {4, 3, 1, 2};
    static const int32_t kHalf[4] = {2, 1, 4, 3};
    if (rotDeg == 90)
        return kQuarter[orientation - 1];
    if (rotDeg == -90)
        return kBackQuarter[orientation - 1];
    // Both signs occur because the sign of a near-zero b decides which one atan2 returns.
    if (rotDeg == 180 || rotDeg == -180)
        return kHalf[orientation - 1];
    AssertMsg(false, "rotDeg == 0 || rotDeg == 90 || rotDeg == -90 || rotDeg == 180 || rotDeg == -180");
    return orientation;
}

void SedgeUpdateSafeArea(float scale, double width, double height, const SafeAreaInsets& insets, int32_t generation)
{
    const double s = double(scale);
    // Drops fractions and turns negatives into 0, since converting a negative double to unsigned
    // is undefined.
    auto pixels = [](double v) { return v > 0.0 ? float(uint32_t(v)) : 0.0f; };
    SedgeSetSafeArea(pixels(insets.left * s), pixels(insets.bottom * s), pixels((width - insets.left - insets.right) * s),
        pixels((height - insets.top - insets.bottom) * s));
    struct Cutout
    {
        int32_t first, last;
        float x, y, width, height;
    };
    static const Cutout kCutouts[] = {
        {39, 40, 250, 2346, 625, 90},
        {41, 41, 308, 2598, 626, 90},
        {42, 42, 184, 1726, 460, 66},
    };
    for (const Cutout& c : kCutouts)
        if (generation >= c.first && generation <= c.last)
        {
            SedgeSetScreenCutouts(&c.x, &c.y, &c.width, &c.height, 1);
            return;
        }
    SedgeSetScreenCutouts(nullptr, nullptr, nullptr, nullptr, 0);
}
