// The animation set binding: distinct values over several clips, constant and
// varying transforms, per-clip curve tables, object references after integers,
// the gravity weight, and the clips it cannot index.
#include <gtest/gtest.h>

#include "Modules/Animation/AnimationSetBinding.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Utilities/CRC32.h"

using namespace gaitora;

namespace
{
// Builds small clips from two-key curves, packs them into one animation set and checks the tables
// that come out. Each test fills a GaitoraClipBuilder, the fixture's Build turns it into a
// BuiltClip, and AnimationSetBinding::Create takes pointers to those results. Clips and sets are
// allocated from the fixture's one allocator, so they last as long as the test. The expected
// indices follow from which curves the clips share and from the kind of each value.
template<class T>
AnimationCurveTpl<T> Line(T a, T b)
{
    KeyframeTpl<T> keys[] = {KeyframeTpl<T>(0.0f, a), KeyframeTpl<T>(1.0f, b)};
    AnimationCurveTpl<T> curve;
    curve.Assign(keys, keys + 2);
    return curve;
}

// The two halves of a built clip, passed to Create together. Its address also serves as the clip's
// identity in the source list.
struct BuiltClip
{
    ClipMuscleConstant* muscle = nullptr;
    AnimationClipBindingConstant bindings;
};

GenericBinding Float(const char* attribute, uint8_t intCurve = 0)
{
    GenericBinding b;
    // Attributes are bound by the CRC-32 of their name, so a changed spelling is another binding.
    b.attribute = Crc32Compute(attribute, std::strlen(attribute));
    b.typeID = kClassSpriteRenderer;
    b.isIntCurve = intCurve;
    return b;
}

class AnimationSetBindingTest : public ::testing::Test
{
protected:
    memory::ChainedAllocator allocator{8192, kMemAnimation};
    // Equal keys at both ends make this a constant curve, which the default values checked below
    // depend on.
    const AnimationCurveTpl<Vector3f> fixedA = Line(Vector3f(1, 2, 3), Vector3f(1, 2, 3));
    const AnimationCurveTpl<Vector3f> movingA = Line(Vector3f(0, 0, 0), Vector3f(1, 0, 0));
    const AnimationCurveTpl<Quaternionf> turning = Line(Quaternionf(0, 0, 0, 1), Quaternionf(0, 1, 0, 0));
    const AnimationCurveTpl<Vector3f> euler = Line(Vector3f(0, 0, 0), Vector3f(0, 90, 0));
    const AnimationCurve ramp = Line(0.0f, 1.0f);
    PPtrCurve sprite;

    void Build(GaitoraClipBuilder& builder, BuiltClip& out)
    {
        builder.startTime = 0;
        builder.stopTime = 1;
        // A failed assertion leaves this helper with out.muscle still null.
        ASSERT_TRUE(builder.CountValues());
        out.muscle = builder.Build(out.bindings, allocator);
    }
};

TEST_F(AnimationSetBindingTest, DistinctValuesAndTablesOverClips)
{
    sprite.attribute = "m_Sprite";
    // The instance ID 5 is expected again in the second clip's mapping table.
    sprite.curve.push_back({0.0f, PPtr<Object>::FromInstanceID(5)});
    BuiltClip first, second;
    {
        GaitoraClipBuilder b;
        b.AddPositionCurve(fixedA, CreateTransformBinding("A", kBindTransformPosition), false);
        b.AddRotationCurve(turning, CreateTransformBinding("B", kBindTransformRotation), false);
        b.AddFloatCurve(ramp, Float("alpha"), false);
        Build(b, first);
    }
    {
        GaitoraClipBuilder b;
        b.AddPositionCurve(fixedA, CreateTransformBinding("A", kBindTransformPosition), false);
        GenericBinding eulerB = CreateTransformBinding("B", kBindTransformEuler);
        eulerB.customType = 2; // the rotation order
        b.AddEulerCurve(euler, eulerB, false);
        b.AddFloatCurve(ramp, Float("count", 1), false);
        GenericBinding reference = Float("m_Sprite");
        reference.isPPtrCurve = 1;
        b.AddPPtrCurve(sprite, reference);
        Build(b, second);
    }
    const AnimationSetClipSource sources[] = {
        {&first, first.muscle, &first.bindings},
        {nullptr, nullptr, nullptr}, // no runtime data: an entry without tables
        {&second, second.muscle, &second.bindings},
    };
    AnimationSetBindings* result = AnimationSetBinding::Create(sources, 3, allocator);
    ASSERT_NE(nullptr, result);
    const AnimationSet& set = *result->animationSet;
    EXPECT_EQ(3u, set.m_ClipCount);
    EXPECT_EQ(4, set.m_SecondIndex);
    // No clip here has a "GravityWeight" curve, so the index stays -1.
    EXPECT_EQ(-1, set.m_GravityWeightIndex);

    // Position A, then the one rotation of B that a quaternion and an Euler curve share.
    ASSERT_EQ(2u, result->transformCount);
    EXPECT_EQ(uint32_t(kBindTransformPosition), result->transformKeys[0].attribute);
    EXPECT_EQ(2u, result->varyingTransformPrefix);
    // A is constant and equal in both clips: its three words are defaults.
    ASSERT_EQ(3u, result->defaultValueCount);
    float z;
    // Defaults are kept as raw words, so the bits are copied into a float: word 2 is the z of (1,
    // 2, 3).
    std::memcpy(&z, &result->defaultValues[2], 4);
    EXPECT_EQ(3.0f, z);
    EXPECT_EQ(1u, result->floatBindingCount);
    EXPECT_EQ(1u, result->intBindingCount);
    EXPECT_EQ(1u, result->objectBindingCount);

    const ClipBindingIndices& a = set.m_Clips[0].m_Bindings;
    const ClipBindingIndices& none = set.m_Clips[1].m_Bindings;
    const ClipBindingIndices& b = set.m_Clips[2].m_Bindings;
    // The source without data keeps its place, so the second clip's tables are at index 2, not 1.
    EXPECT_EQ(nullptr, none.m_PositionCurveIndices);
    // B has one rotation slot, 0. Each clip fills it in the table of the curve kind it has and
    // holds -1 in the other.
    EXPECT_GE(a.m_QuaternionCurveIndices[0], 0);
    EXPECT_EQ(-1, a.m_EulerCurveIndices[0]);
    EXPECT_EQ(-1, b.m_QuaternionCurveIndices[0]);
    EXPECT_GE(b.m_EulerCurveIndices[0], 0);
    EXPECT_EQ(2, b.m_RotationOrders[0]);
    EXPECT_GE(a.m_FloatCurveIndices[0], 0);
    // The object reference's integer index follows the integer curve's.
    EXPECT_GE(b.m_IntCurveIndices[0], 0);
    EXPECT_GE(b.m_IntCurveIndices[1], 0);
    // Slot 0 is the plain integer "count" and slot 1 the sprite; only the flag tells a reference
    // from a number.
    EXPECT_EQ(0, b.m_ObjectReferenceFlags[0]);
    EXPECT_EQ(1, b.m_ObjectReferenceFlags[1]);
    EXPECT_EQ(5, (int32_t)b.m_MappingTable[0]);

    const ValueArrayConstant& values = *set.m_Values;
    // One float, two integers ("count" and the sprite reference), one position and one rotation
    // make five.
    ASSERT_EQ(5u, values.m_ValueArray.count);
    EXPECT_EQ(kFloatType, values.m_ValueArray[0].m_Type);
    EXPECT_EQ(kInt32Type, values.m_ValueArray[2].m_Type);
    // m_Index counts within a type: entry 2 of the list is the second integer, hence 1.
    EXPECT_EQ(1u, values.m_ValueArray[2].m_Index);
    EXPECT_EQ(kPositionType, values.m_ValueArray[3].m_Type);
    EXPECT_EQ(kQuaternionType, values.m_ValueArray[4].m_Type);
}

TEST_F(AnimationSetBindingTest, GravityMusclesAndClipsTooLargeToIndex)
{
    BuiltClip clip;
    {
        GaitoraClipBuilder b;
        b.AddFloatCurve(ramp, Float("GravityWeight"), false);
        GenericBinding muscle;
        muscle.typeID = kClassAnimator;
        muscle.customType = 8;
        muscle.attribute = 9;
        b.AddFloatCurve(ramp, muscle, false);
        Build(b, clip);
    }
    // One float value: the muscle has none, yet raises the sampled curve count.
    EXPECT_EQ(1, clip.muscle->m_IndexArray[9]);
    Clip huge;
    // Just the count is filled in; it alone has to get the clip refused.
    huge.m_StreamedClip.curveCount = 40000;
    ClipMuscleConstant tooLarge;
    tooLarge.m_Clip = &huge;
    AnimationClipBindingConstant noBindings;
    const AnimationSetClipSource sources[] = {{&clip, clip.muscle, &clip.bindings}, {&huge, &tooLarge, &noBindings}};
    // The capture has to exist before Create runs, or the warning would be missed.
    TestLogCapture log;
    AnimationSetBindings* result = AnimationSetBinding::Create(sources, 2, allocator);
    EXPECT_TRUE(log.Contains("more curves than an animation set can index"));
    // The refused clip does not fail the whole set: the first clip's gravity weight is still
    // bound, as float 0.
    EXPECT_EQ(1u, result->floatBindingCount);
    EXPECT_EQ(0, result->animationSet->m_GravityWeightIndex);
    // Two curves for one float binding: the muscle's curve is sampled too.
    EXPECT_EQ(2u, result->animationSet->m_Clips[0].m_CurveCount);
    // The refused clip keeps its entry, with null tables like a source without data.
    EXPECT_EQ(nullptr, result->animationSet->m_Clips[1].m_Bindings.m_FloatCurveIndices);
    EXPECT_EQ(1u, result->animationSet->m_Flags & 1u); // index 9 is among the root and motion values
}
}
