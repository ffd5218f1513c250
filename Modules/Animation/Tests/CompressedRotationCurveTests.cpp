// Compressed rotation curves: against their source, their stored layout and damage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Modules/Animation/CompressedRotationCurves.h"
#include "Runtime/Animation/AnimationClip.h"

namespace
{
// Compresses a rotation curve, sends it through the stored byte form and back, and checks the
// restored keys, the byte layout and the refusal of damaged input. Writing again what was read and
// comparing the two streams ties reader and writer together, while a hand-filled curve pins
// offsets and padding that such a round trip cannot show. The last test reads message descriptions
// and shares nothing with the curves.
QuaternionCurve MakeRotationCurve()
{
    QuaternionCurve curve;
    for (int k = 0; k < 6; ++k)
    {
        const float a = 0.4f * k;
        // The quaternion holds half the turn, so neighbouring keys lie 0.8 radians apart about Y
        // and stay unit length. From k = 4 (a = 1.6) w is negative.
        QuaternionCurve::Keyframe key(0.25f * k, Quaternionf(0.0f, std::sin(a), 0.0f, std::cos(a)));
        curve.AddKey(key);
    }
    return curve;
}

TEST(CompressedRotationCurves, MatchTheirSourceAfterAStoredRoundTrip)
{
    const QuaternionCurve source = MakeRotationCurve();
    CompressedAnimationCurve compressed;
    compressed.CompressQuatCurve(source, core::string("Root/Arm"));
    std::vector<uint8_t> stream;
    WriteCompressedAnimationCurve(compressed, stream);
    CompressedAnimationCurve read;
    size_t consumed = 0;
    ASSERT_TRUE(ReadCompressedAnimationCurve(stream.data(), stream.size(), consumed, read));
    EXPECT_EQ(stream.size(), consumed);
    std::vector<uint8_t> again;
    WriteCompressedAnimationCurve(read, again);
    EXPECT_EQ(stream, again);

    QuaternionCurve restored;
    core::string path;
    read.DecompressQuatCurve(restored, path);
    EXPECT_STREQ("Root/Arm", path.c_str());
    ASSERT_EQ(source.GetKeyCount(), restored.GetKeyCount());
    for (int k = 0; k < source.GetKeyCount(); ++k)
    {
        EXPECT_NEAR(source.GetKey(k).time, restored.GetKey(k).time, 0.01f);
        const Quaternionf& a = source.GetKey(k).value;
        const Quaternionf& b = restored.GetKey(k).value;
        // A quaternion and its negation are the same rotation, so the sign of the dot product is
        // dropped.
        const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
        EXPECT_NEAR(1.0f, dot, 1e-3f) << k;
    }
}

TEST(CompressedRotationCurves, StoredLayoutPadsAsDeclared)
{
    CompressedAnimationCurve curve;
    curve.m_Values.m_NumItems = 1;
    curve.m_Values.m_Data.assign(5, 0xAB);
    curve.m_Times.m_NumItems = 5;
    curve.m_Times.m_BitSize = 8;
    curve.m_Times.m_Data.assign(5, 0xCD);
    std::vector<uint8_t> s;
    WriteCompressedAnimationCurve(curve, s);
    // path (4) | times: items 4, count 4, 5 bytes + 3 pad, bit size + 3 pad | quats: items, count, 5 bytes + 3 pad
    const size_t quat = 4 + 4 + 4 + 8 + 4;
    uint32_t count;
    std::memcpy(&count, s.data() + quat + 4, 4);
    EXPECT_EQ(5u, count);
    EXPECT_EQ(0xAB, s[quat + 8 + 4]);
    EXPECT_EQ(0, s[quat + 8 + 5]);
    // The quaternion block starts at 24 and takes 8 + 8 bytes, so the slopes start at 40 and the
    // whole stream is 68 bytes long.
    const size_t slopes = quat + 8 + 8;
    EXPECT_EQ(slopes + 4 + 4 + 4 + 4 + 4 + 4 + 4, s.size()); // items, range, start, count, bit size + pad, two modes
    CompressedAnimationCurve empty;
    std::vector<uint8_t> e;
    WriteCompressedAnimationCurve(empty, e);
    EXPECT_EQ(std::vector<uint8_t>(4 + 12 + 8 + 20 + 8, 0), e);
}

TEST(CompressedRotationCurves, ReaderRefusesDamage)
{
    CompressedAnimationCurve compressed;
    compressed.CompressQuatCurve(MakeRotationCurve(), core::string("Root"));
    std::vector<uint8_t> stream;
    WriteCompressedAnimationCurve(compressed, stream);
    // Tries each proper prefix, the empty one included; the full length is left out because that
    // stream is valid.
    for (size_t cut = 0; cut < stream.size(); ++cut)
    {
        CompressedAnimationCurve read;
        size_t consumed;
        EXPECT_FALSE(ReadCompressedAnimationCurve(stream.data(), cut, consumed, read)) << cut;
    }
    std::vector<uint8_t> huge = stream;
    // The stream opens with the path length, so this claims 2147483647 bytes of path in a short
    // buffer. The reader must refuse it and leave the path empty.
    const int32_t length = 0x7fffffff;
    std::memcpy(huge.data(), &length, 4);
    CompressedAnimationCurve read;
    size_t consumed;
    EXPECT_FALSE(ReadCompressedAnimationCurve(huge.data(), huge.size(), consumed, read));
    EXPECT_TRUE(read.m_Path.empty());
}

TEST(MotionMessages, ModifyHasNoParameterTheOthersTheClip)
{
    EXPECT_STREQ("OnDidModifyMotion", kDidModifyMotion.messageName);
    EXPECT_EQ(nullptr, kDidModifyMotion.parameterClass);
    EXPECT_EQ(AnimationClip::GetTypeStatic(), kDidDeleteMotion.parameterClass);
    EXPECT_EQ(AnimationClip::GetTypeStatic(), kDidChangeMotionEvents.parameterClass);
}
}
