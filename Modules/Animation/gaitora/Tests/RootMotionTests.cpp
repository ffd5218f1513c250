// Root motion results and their blends; a clip's root motion from the generic
// root transform's values across loop boundaries, both directions of play.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/Animation/gaitora/RootMotion.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"

namespace
{
using namespace gaitora;

// Blends root motion results by weight, derives velocities from them and extracts a looping clip's
// step from its root transforms. A weighted blend runs in a fixed order: clear, add the sources,
// then normalise by the summed weight. Extraction combines the previous and current root with the
// clip's start and stop, and the cycle helpers repeat that start-to-stop step. YRotation supplies
// the test rotations in degrees and ExpectNear compares the results.
float4 YRotation(float degrees)
{
    const float half = degrees * 3.14159265f / 360.0f;
    return float4(0.0f, std::sin(half), 0.0f, std::cos(half));
}

// Compares components, so q and -q count as different although they are the same rotation. The
// sign of a blended rotation is therefore part of what is tested.
void ExpectNear(float4 a, float4 b, float tolerance)
{
    EXPECT_NEAR(a.x(), b.x(), tolerance);
    EXPECT_NEAR(a.y(), b.y(), tolerance);
    EXPECT_NEAR(a.z(), b.z(), tolerance);
    EXPECT_NEAR(a.w(), b.w(), tolerance);
}

TEST(RootMotionResultTest, WeightedBlendsPullPartialWeightsTowardsNoRotation)
{
    const HumanPoseMask full = FullHumanPoseMask();
    RootMotionResult turn, still;
    turn.m_DeltaRotation = YRotation(90.0f);
    turn.m_DeltaPosition = float4(0.0f, 0.0f, 2.0f, 0.0f);
    turn.m_GravityWeight = 1.0f;
    RootMotionResult blend;
    ClearRootMotionForBlend(blend, false);
    AddRootMotionWeighted(blend, turn, false, full, 0.25f);
    AddRootMotionWeighted(blend, still, false, full, 0.25f);
    // The weights sum to 0.5, and the missing 0.5 is filled with the identity, which is the extra
    // w in the expected value. Position z stays 2 * 0.25 = 0.5, while gravity becomes 0.25 / 0.5 =
    // 0.5.
    NormalizeRootMotionBlend(blend, false, full, 0.5f);
    const float4 expected = math::QuatNormalize(turn.m_DeltaRotation * 0.25f + math::QuatIdentity() * 0.25f + float4(0, 0, 0, 0.5f));
    ExpectNear(blend.m_DeltaRotation, expected, 1e-6f);
    // Translations are not divided; the gravity weight is.
    EXPECT_NEAR(blend.m_DeltaPosition.z(), 0.5f, 1e-6f);
    EXPECT_NEAR(blend.m_GravityWeight, 0.5f, 1e-6f);

    // A source on the far side of the accumulated rotation is flipped first.
    RootMotionResult flipped;
    ClearRootMotionForBlend(flipped, false);
    RootMotionResult a, b;
    a.m_DeltaRotation = YRotation(20.0f);
    // The negated quaternion is still a 30 degree turn. Added without a flip, it would nearly
    // cancel the first one; flipped, equal weights meet at 25 degrees.
    b.m_DeltaRotation = -YRotation(30.0f);
    AddRootMotionWeighted(flipped, a, false, full, 0.5f);
    AddRootMotionWeighted(flipped, b, false, full, 0.5f);
    NormalizeRootMotionBlend(flipped, false, full, 1.0f);
    EXPECT_GT(flipped.m_DeltaRotation.w(), 0.97f);
    // atan2 of y and w gives the half angle in radians, so 360 / pi both doubles it and converts
    // it to degrees.
    EXPECT_NEAR(std::atan2(flipped.m_DeltaRotation.y(), flipped.m_DeltaRotation.w()) * 360.0f / 3.14159265f, 25.0f, 0.01f);

    // A generic blend leaves the feet alone even under the full mask.
    RootMotionResult feet;
    feet.m_LeftFootSpeed = 7.0f;
    AddRootMotionWeighted(feet, turn, false, full, 1.0f);
    EXPECT_EQ(feet.m_LeftFootSpeed, 7.0f);
}

TEST(RootMotionResultTest, LerpCopiesAtOneAndSpeedsTakeTheLarger)
{
    const HumanPoseMask full = FullHumanPoseMask();
    RootMotionResult d, s;
    d.m_LeftFootSpeed = 2.0f;
    s.m_LeftFootSpeed = 3.0f;
    s.m_DeltaPosition = float4(4.0f, 0.0f, 0.0f, 0.0f);
    // The foot speed becomes 3, the larger one, where a plain lerp would give 2.5; the position
    // does lerp, from 0 to 2.
    LerpRootMotion(d, s, true, full, 0.5f);
    EXPECT_EQ(d.m_LeftFootSpeed, 3.0f);
    EXPECT_NEAR(d.m_DeltaPosition.x(), 2.0f, 1e-6f);
    LerpRootMotion(d, s, true, full, 1.0f);
    EXPECT_EQ(d.m_DeltaPosition.x(), 4.0f);
    // No time, no velocities.
    s.m_ElapsedTime = 0.0f;
    s.m_DeltaRotation = YRotation(10.0f);
    EXPECT_EQ(RootMotionVelocity(s).x(), 0.0f);
    EXPECT_EQ(RootMotionAngularVelocity(s).y(), 0.0f);
    // Half a second turns the step of 4 into a velocity of 8, and 10 degrees into about 0.349
    // radians per second.
    s.m_ElapsedTime = 0.5f;
    EXPECT_NEAR(RootMotionVelocity(s).x(), 8.0f, 1e-6f);
    EXPECT_NEAR(RootMotionAngularVelocity(s).y(), 10.0f * 3.14159265f / 180.0f / 0.5f, 1e-4f);
}

// A clip of 1 s whose generic root moves 1 unit forward per cycle.
TEST(RootMotionExtractionTest, ALoopingClipCrossingItsEndAccumulatesTheCycle)
{
    memory::HeapAllocator heap(kMemAnimation);
    ClipMuscleConstant* constant = CreateClipMuscleConstant(heap);
    ASSERT_NE(constant, nullptr);
    auto at = [](float z) {
        xform x;
        x.t = float4(0.0f, 0.0f, z, 0.0f);
        return x;
    };
    struct Case
    {
        const char* what;
        float previous, current, speed;
        bool loop;
        float previousValue, currentValue;
        // Crossing the loop adds a whole cycle in the direction of play: forward it is 0.1 - 0.9 +
        // 1 = 0.2, backwards 0.1 - 0.9 - 1 = -1.8.
        float expected;
    };
    const Case cases[] = {
        {"forward over the loop", 0.9f, 1.1f, 1.0f, true, 0.9f, 0.1f, 0.2f},
        {"forward inside a pass", 0.2f, 0.5f, 1.0f, true, 0.2f, 0.5f, 0.3f},
        {"played backwards over the loop: the step from stop to start", 0.9f, 1.1f, -1.0f, true, 0.9f, 0.1f, -1.8f},
        {"no loop, no step", 0.5f, 0.5f, 1.0f, false, 0.5f, 0.5f, 0.0f},
    };
    for (const Case& c : cases)
    {
        // ExpectNear prints no case name, so the trace supplies it for failures inside the helper.
        SCOPED_TRACE(c.what);
        GenericRootReference reference;
        // The order is fixed: previous, current, stop, start. Swapping the last two would turn the
        // cycle's step around.
        reference.m_X[0] = at(c.previousValue);
        reference.m_X[1] = at(c.currentValue);
        reference.m_X[2] = at(1.0f);
        reference.m_X[3] = at(0.0f);
        reference.m_HasPosition = true;
        ClipSampleInput input;
        input.m_PreviousNormalizedTime = c.previous;
        input.m_NormalizedTime = c.current;
        input.m_Speed = c.speed;
        RootMotionResult result;
        ClipMotionX motion;
        float values[1] = {};
        ExtractClipRootMotion(*constant, input, values, values, &reference, result, motion, false,
            (c.loop ? 1u : 0u) << kExtractLoopShift);
        EXPECT_NEAR(result.m_DeltaPosition.z(), c.expected, 1e-5f);
        ExpectNear(result.m_DeltaRotation, math::QuatIdentity(), 1e-5f);
    }
    heap.Deallocate(constant);
}

TEST(RootMotionExtractionTest, CyclesRepeatTheStepFromStartToStop)
{
    xform start, stop, x;
    stop.t = float4(0.0f, 0.0f, 1.0f, 0.0f);
    stop.q = YRotation(90.0f);
    // Two steps of "1 forward then a quarter turn": (0, 0, 1), then 1 along +x.
    const xform twice = RepeatXForm(stop, 2);
    ExpectNear(twice.t, float4(1.0f, 0.0f, 1.0f, 0.0f), 1e-5f);
    // Zero cycles must return the transform exactly, hence the tolerance of 0. As start is the
    // identity, the step from start to stop is stop itself, and two cycles match RepeatXForm.
    ExpectNear(AccumulateCycles(x, start, stop, 0, 1.0f).t, x.t, 0.0f);
    ExpectNear(AccumulateCycles(x, start, stop, 2, 1.0f).t, twice.t, 1e-5f);
    // Without a vertical tilt the Y projection keeps the rotation.
    ExpectNear(ProjectRotationOnY(YRotation(40.0f)), YRotation(40.0f), 1e-5f);
}
}
