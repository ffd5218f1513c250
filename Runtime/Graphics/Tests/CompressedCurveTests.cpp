// Rotation curves through their compressed form: delta-encoded times, 32-bit
// rotations, slopes stored once when in and out agree.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Graphics/Mesh/CompressedMesh.h"

namespace
{
// Key i is a unit quaternion about y with half angle 0.3 * i. Without sameSlopes, only key 1 gets
// an out-slope unlike its in-slope, so the curve needs at least two keys for the flag to matter.
QuaternionCurve Curve(std::initializer_list<float> times, bool sameSlopes)
{
    QuaternionCurve curve;
    int i = 0;
    for (float t : times)
    {
        const float angle = 0.3f * float(i);
        QuaternionKeyframe k(t, Quaternionf(0, std::sin(angle), 0, std::cos(angle)));
        k.inSlope = Quaternionf(0, 0.5f, 0, -0.25f);
        k.outSlope = sameSlopes || i != 1 ? k.inSlope : Quaternionf(0, 1, 0, 0);
        curve.AddKey(k);
        ++i;
    }
    curve.SetPostInfinity(2);
    return curve;
}
} // namespace

TEST(CompressedRotationCurve, TimesRotationsAndSlopesRoundTrip)
{
    // shift is what decoding adds to the source times. A curve starting below zero is moved to
    // start at zero: keys at -1 and 0 come back at 0 and 1, while one starting at 2 stays put.
    struct Case { std::initializer_list<float> times; float shift; };
    const Case cases[] = {{{0.0f, 0.5f, 1.25f}, 0.0f}, {{2.0f, 3.0f}, 0.0f}, {{-1.0f, 0.0f}, 1.0f}};
    for (const Case& c : cases)
    {
        QuaternionCurve source = Curve(c.times, true);
        CompressedAnimationCurve packed;
        packed.CompressQuatCurve(source, core::string("Board/Crown"));
        // Four components per key when in and out agree, so three keys store 12 numbers.
        EXPECT_EQ(packed.m_Slopes.m_NumItems, 4u * uint32_t(source.GetKeyCount()));
        EXPECT_EQ(packed.m_Slopes.m_BitSize, 6);
        QuaternionCurve out;
        core::string path;
        packed.DecompressQuatCurve(out, path);
        EXPECT_EQ(path, core::string("Board/Crown"));
        ASSERT_EQ(out.GetKeyCount(), source.GetKeyCount());
        EXPECT_EQ(out.GetPostInfinity(), 2);
        for (int i = 0; i < out.GetKeyCount(); ++i)
        {
            EXPECT_FLOAT_EQ(out.GetKey(i).time, source.GetKey(i).time + c.shift);
            EXPECT_NEAR(out.GetKey(i).value.y, source.GetKey(i).value.y, 2e-3f);
            EXPECT_NEAR(out.GetKey(i).value.w, source.GetKey(i).value.w, 2e-3f);
            // With one stored slope serving both sides, the two must come back exactly equal,
            // whatever precision was lost in packing.
            EXPECT_EQ(out.GetKey(i).outSlope.y, out.GetKey(i).inSlope.y);
            EXPECT_FLOAT_EQ(out.GetKey(i).inWeight.x, 1.0f / 3.0f);
        }
    }
    // Keys at 0, 0.5 and 1.25 s store the differences 0, 50, 75.
    CompressedAnimationCurve packed;
    packed.CompressQuatCurve(Curve({0.0f, 0.5f, 1.25f}, true), core::string());
    uint32_t deltas[3];
    packed.m_Times.UnpackInts(deltas);
    // Differences are in hundredths of a second: 0.5 * 100 = 50, then (1.25 - 0.5) * 100 = 75.
    EXPECT_EQ(deltas[1], 50u);
    EXPECT_EQ(deltas[2], 75u);
    // One differing out-slope stores all eight per key.
    CompressedAnimationCurve differing;
    differing.CompressQuatCurve(Curve({0.0f, 1.0f, 2.0f}, false), core::string());
    // The choice is made for the whole curve: key 1 alone differs, yet 3 keys * 8 components = 24
    // are stored.
    EXPECT_EQ(differing.m_Slopes.m_NumItems, 24u);
    QuaternionCurve out;
    core::string path;
    differing.DecompressQuatCurve(out, path);
    EXPECT_NEAR(out.GetKey(1).outSlope.y, 1.0f, 0.05f);
    // Streams that cannot hold their keys give an empty curve.
    differing.m_Values.m_Data.resize_uninitialized(4);
    // out still holds the keys of the previous call, so a count of zero also shows that a failed
    // decode empties its target.
    differing.DecompressQuatCurve(out, path);
    EXPECT_EQ(out.GetKeyCount(), 0);
}
