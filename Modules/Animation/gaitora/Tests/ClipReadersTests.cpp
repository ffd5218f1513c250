// Clip time from the playback state, and the built-in curves read from values
// and from the clip's start and stop values.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/Animation/gaitora/ClipReaders.h"

using namespace gaitora;

namespace
{
// Checks ComputeClipTime, the readers that turn curve values into transforms and human poses, and
// EvaluateClipHumanPose, which joins them with looping, mirroring and the body root. The pose
// tests wire a ClipMuscleConstant by hand: m_IndexArray maps a fixed slot to an entry of the value
// array, and -1 marks a slot without a curve. Table rows carry a name that is printed on failure,
// so a new case needs a row and no new code.
TEST(ClipReaders, ClipTimeFromThePlaybackState)
{
    const struct
    {
        const char* what;
        bool loop;
        bool negative;
        float time, start, stop, offset, speed, frameRate;
        // The sample is start + normalized * (stop - start): "loop before zero" wraps -0.25 to
        // 0.75, and 0 + 0.75 * 2 gives 1.5. Snapping rounds the sample to a frame: 0.51 * 30 is
        // 15.3, so frame 15, or 0.5.
        float sample, normalized, cycle;
    } cases[] = {
        {"clamped before", false, false, -0.5f, 1, 3, 0, 1, -1, 1.0f, 0.0f, 0},
        {"clamped after", false, false, 2.0f, 1, 3, 0, 1, -1, 3.0f, 1.0f, 0},
        {"loop past one", true, false, 1.25f, 0, 2, 0, 1, -1, 0.5f, 0.25f, 1},
        {"loop before zero", true, true, -0.25f, 0, 2, 0, 1, -1, 1.5f, 0.75f, -0.0f},
        {"negative speed", false, false, 0.25f, 0, 2, 0, -1, -1, 1.5f, 0.75f, 0},
        {"snapped to frames", false, false, 0.51f, 0, 1, 0, 1, 30, 0.5f, 0.5f, 0},
        {"zero length: no snapping", false, false, 0.51f, 1, 1, 0, 1, 30, 1.0f, 0.51f, 0},
        {"cycle offset", true, false, 0.5f, 0, 1, 0.75f, 1, -1, 0.25f, 0.25f, 1},
    };
    for (const auto& c : cases)
    {
        // No row expects -9, so an output that is left unwritten fails its check.
        float normalized = -9, cycle = -9;
        const float sample = ComputeClipTime(c.loop, normalized, cycle, c.negative, c.time, c.start, c.stop, c.offset, c.speed, c.frameRate);
        EXPECT_NEAR(c.sample, sample, 1e-6f) << c.what;
        EXPECT_NEAR(c.normalized, normalized, 1e-6f) << c.what;
        // Float equality treats -0.0f and 0.0f as the same, so the sign of a zero cycle is not
        // checked.
        EXPECT_EQ(c.cycle, cycle) << c.what;
    }
}

TEST(ClipReaders, BuiltinCurvesFromValuesAndDeltas)
{
    ClipMuscleConstant constant;
    for (int32_t& index : constant.m_IndexArray)
        index = -1;
    // Root translation y and rotation (stored unnormalised), one goal x, a muscle, a finger, a TDoF.
    const int32_t slots[][2] = {{8, 0}, {10, 1}, {13, 2}, {14, 3}, {42 + 5, 4}, {117 + 3, 5}, {137 + 4, 6}};
    for (const auto& s : slots)
        constant.m_IndexArray[s[0]] = s[1];
    // Through the slots above, value 0 is the root's y, 1 and 2 are rotation x and w, 3 the goal's
    // x, 4 muscle 5, 5 right-hand finger 3 and 6 the y of TDoF 1 (three slots per TDoF, so 4 is 3
    // + 1).
    const float values[7] = {2.0f, 0.0f, 2.0f, 4.0f, 0.5f, 0.25f, -1.0f};
    ValueDelta deltas[7];
    // Start is ten times and stop twenty times the plain value, so a reader that takes the wrong
    // source shows: root y is 2, 20 or 40.
    for (int i = 0; i < 7; ++i)
        deltas[i] = ValueDelta{values[i] * 10.0f, values[i] * 20.0f};
    constant.m_ValueArrayDelta.count = 7;
    constant.m_ValueArrayDelta.data = deltas;

    // Slots 0 to 6 stay at -1, which is why motion has no curves while the root, from slot 7,
    // does.
    EXPECT_FALSE(HasMotionCurves(constant));
    EXPECT_TRUE(HasRootCurves(constant));
    EXPECT_TRUE(HasHumanCurves(constant));
    const xform root = ReadXFormFromValues(constant, values, 7);
    EXPECT_EQ(2.0f, root.t.y());
    EXPECT_EQ(0.0f, root.t.x());
    // (x 0, y 0, z 0, w 2) normalised; rotation x came from value 0 (index 10 -> 1).
    EXPECT_NEAR(1.0f, root.q.w(), 1e-5f);
    EXPECT_EQ(1.0f, root.s.z());
    // Motion has no curves: the identity (normalised by the math library's estimate).
    const xform motion = ReadXFormFromValues(constant, values, 0);
    EXPECT_NEAR(1.0f, motion.q.w(), 1e-5f);
    EXPECT_EQ(0.0f, motion.t.x());
    EXPECT_EQ(20.0f, ReadXFormFromDeltaStart(constant, 7).t.y());
    EXPECT_EQ(40.0f, ReadXFormFromDeltaStop(constant, 7).t.y());

    HumanPose pose;
    pose.m_LookAtWeight.x = 0.5f; // not curve-driven: kept
    ReadHumanPoseFromValues(constant, values, pose);
    EXPECT_EQ(4.0f, pose.m_GoalArray[0].m_X.t.x());
    EXPECT_NEAR(1.0f, pose.m_GoalArray[0].m_X.q.w(), 1e-5f);
    EXPECT_EQ(0.5f, pose.m_DoFArray[5]);
    EXPECT_EQ(0.25f, pose.m_RightHandPose.m_DoFArray[3]);
    EXPECT_EQ(-1.0f, pose.m_TDoFArray[1].y);
    EXPECT_EQ(0.5f, pose.m_LookAtWeight.x);
    // The same pose is read again, so muscle 5 must go from 0.5 to its start value, 0.5 * 10.
    ReadHumanPoseFromDeltaStart(constant, pose);
    EXPECT_EQ(5.0f, pose.m_DoFArray[5]);

    // A rotation stored as four zeros reads as the identity.
    for (int k = 10; k <= 13; ++k)
        constant.m_IndexArray[k] = 1;
    // With the four rotation slots on one value, zeros give a quaternion of length 0, where a
    // plain division by the length would yield NaN.
    const float zeros[7] = {};
    EXPECT_NEAR(1.0f, ReadXFormFromValues(constant, zeros, 7).q.w(), 1e-5f);
    EXPECT_FALSE(std::isnan(ReadXFormFromValues(constant, zeros, 7).q.x()));
}
}

namespace
{
TEST(ClipReaders, AClipsHumanPoseClosesItsLoopMirrorsAndSitsOnTheBodyRoot)
{
    ClipMuscleConstant constant;
    for (int32_t& index : constant.m_IndexArray)
        index = -1;
    // A body muscle, a left finger and the left-hand goal's x.
    constant.m_IndexArray[42] = 0;
    constant.m_IndexArray[97 + 1] = 1;
    // Goals take seven slots apiece from 14 on, and the left hand is goal 2.
    constant.m_IndexArray[14 + 7 * 2] = 2;
    constant.m_StartTime = 0.0f;
    constant.m_StopTime = 2.0f;
    constant.m_DeltaPose.m_DoFArray[0] = 0.4f;
    const float values[3] = {0.1f, 0.3f, 1.0f};
    ClipMotionX motion;
    motion.m_BodyRootX.t = float4(0.0f, 1.0f, 5.0f, 0.0f);
    // A quarter turn about y: the goal's +x lands on -z.
    motion.m_BodyRootX.q = float4(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));

    const struct
    {
        const char* what;
        bool loop, loopBlend, clipMirror, inputMirror;
        float time;
        // Loop blending adds the delta pose scaled by the time within the cycle: 1.25 wraps to
        // 0.25, so the muscle reads 0.1 + 0.25 * 0.4 = 0.2. Clip and input mirroring cancel each
        // other, so the finger moves to the right hand when just one of them is set.
        float muscle, leftFinger, rightFinger;
    } cases[] = {
        {"plain", false, false, false, false, 0.25f, 0.1f, 0.3f, 0.0f},
        {"loop blend at a quarter", true, true, false, false, 1.25f, 0.1f + 0.25f * 0.4f, 0.3f, 0.0f},
        {"loop blend while not looping", false, true, false, false, 0.25f, 0.1f, 0.3f, 0.0f},
        {"mirrored clip", false, false, true, false, 0.25f, 0.1f, 0.0f, 0.3f},
        {"mirrored twice", false, false, true, true, 0.25f, 0.1f, 0.3f, 0.0f},
    };
    for (const auto& c : cases)
    {
        // The constant is shared by the rows, so both flags are set again for every row.
        constant.m_LoopBlend = c.loopBlend;
        constant.m_Mirror = c.clipMirror;
        ClipSampleInput input;
        input.m_NormalizedTime = c.time;
        input.m_Mirror = c.inputMirror;
        HumanPose pose;
        EvaluateClipHumanPose(constant, input, values, motion, pose, c.loop);
        EXPECT_NEAR(c.muscle, pose.m_DoFArray[0], 1e-6f) << c.what;
        EXPECT_NEAR(c.leftFinger, pose.m_LeftHandPose.m_DoFArray[1], 1e-6f) << c.what;
        EXPECT_NEAR(c.rightFinger, pose.m_RightHandPose.m_DoFArray[1], 1e-6f) << c.what;
        // The pose's root comes from the motion's body root, and the mirrored rows expect it
        // unchanged as well.
        EXPECT_EQ(5.0f, pose.m_RootX.t.z()) << c.what;
        EXPECT_NEAR(motion.m_BodyRootX.q.y(), pose.m_RootX.q.y(), 1e-6f) << c.what;
    }
    // Unmirrored, the left hand's goal (1, 0, 0) under the root.
    constant.m_Mirror = false;
    HumanPose pose;
    EvaluateClipHumanPose(constant, ClipSampleInput(), values, motion, pose, false);
    const xform& hand = pose.m_GoalArray[2].m_X;
    // The turn takes (1, 0, 0) to (0, 0, -1), and adding the root's (0, 1, 5) gives (0, 1, 4).
    EXPECT_NEAR(0.0f, hand.t.x(), 1e-5f);
    EXPECT_NEAR(1.0f, hand.t.y(), 1e-5f);
    EXPECT_NEAR(4.0f, hand.t.z(), 1e-5f);
    EXPECT_NEAR(std::sqrt(0.5f), hand.q.y(), 1e-5f);
}
}
