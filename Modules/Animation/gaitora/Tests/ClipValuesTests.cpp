// Clip outputs into value arrays: Euler conversion, quaternion groups, filters and references.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/Animation/gaitora/ClipValues.h"
#include "Modules/Animation/gaitora/RootMotionValues.h"

using namespace gaitora;

namespace
{
// Converts clip outputs and start/stop deltas into value arrays and root transforms, and checks
// what is read, defaulted, filtered or left alone. A ClipBindingIndices gives, per value type, the
// first curve of each entry, with -1 for none; the float buffers are then read from that curve on.
// Heap is one allocator shared by the tests through a function-local static, and what a test
// creates from it has to be destroyed through it too. Target bundles the arrays that several tests
// need, while the root tests build their own.
memory::HeapAllocator& Heap()
{
    static memory::HeapAllocator heap(kMemAnimation);
    return heap;
}

TEST(ClipValues, EulerToQuaternion)
{
    const float s = std::sqrt(0.5f);
    // A turn about one axis is sin and cos of the half angle: 90 degrees gives sqrt(0.5) twice.
    // 360 degrees has a half angle of 180, hence w = -1, the same rotation as the identity with
    // the opposite sign, and the test pins that sign.
    const struct { float x, y, z; int order; float4 expected; } cases[] = {
        { 0, 0, 0, 0, float4(0, 0, 0, 1) },
        { 0, 90, 0, 0, float4(0, s, 0, s) },
        { 90, 0, 0, 0, float4(s, 0, 0, s) },
        { 0, 0, 90, 4, float4(0, 0, s, s) },
        { 0, 0, 360, 0, float4(0, 0, 0, -1) },
    };
    for (const auto& c : cases)
    {
        const float4 q = EulerToQuaternion(c.x, c.y, c.z, c.order);
        EXPECT_NEAR(c.expected.x(), q.x(), 1e-4f) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(c.expected.y(), q.y(), 1e-4f);
        EXPECT_NEAR(c.expected.z(), q.z(), 1e-4f);
        EXPECT_NEAR(c.expected.w(), q.w(), 1e-4f);
    }
    // Four zeros have no length to normalise by, so the identity has to be chosen explicitly.
    const float zero[4] = { 0, 0, 0, 0 };
    const float4 identity = QuaternionFromCurves(zero);
    EXPECT_EQ(1.0f, identity.w());
}

// Owns a small value layout and the arrays made from it: float 0, position 0, quaternion 0 and
// ints 0 and 1. Each scenario declares its own Target, so values and mask marks from an earlier
// one cannot satisfy its checks.
struct Target
{
    ValueArrayConstant* constant;
    ValueArray* values;
    ValueArray* defaults;
    ValueArrayMask* mask;
    Target()
    {
        // The list starts as five floats and entries 1 to 4 are then retyped. m_Index counts
        // within an entry's own type, which is why it restarts at 0. The retyping must come before
        // the arrays below are created from the list.
        constant = CreateValueArrayConstant(kFloatType, 5, Heap());
        constant->m_ValueArray[1].m_Type = kPositionType;
        constant->m_ValueArray[1].m_Index = 0;
        constant->m_ValueArray[2].m_Type = kQuaternionType;
        constant->m_ValueArray[2].m_Index = 0;
        constant->m_ValueArray[3].m_Type = kInt32Type;
        constant->m_ValueArray[3].m_Index = 0;
        constant->m_ValueArray[4].m_Type = kInt32Type;
        constant->m_ValueArray[4].m_Index = 1;
        values = CreateValueArray(constant, Heap());
        defaults = CreateValueArray(constant, Heap());
        mask = CreateValueArrayMask(constant, Heap());
        // Defaults differ from the zeros that the values start with, so a default written to the
        // values can be told from a value left alone.
        defaults->m_IntValues[1] = 99;
        defaults->m_FloatValues[0] = 7.0f;
    }
    ~Target()
    {
        DestroyValueArray(values, Heap());
        DestroyValueArray(defaults, Heap());
        DestroyValueArrayMask(mask, Heap());
        DestroyValueArrayConstant(constant, Heap());
    }
};

TEST(ClipValues, OutputIntoValuesHonoursFilterExceptForInts)
{
    Target t;
    //                  pos x y z     quat (zero)   int  ref index   float
    const float out[] = { 1, 2, 3, 0, 0, 0, 0, 4.9f, 1.0f, 2.5f };
    int16_t pos[] = { 0 }, quat[] = { 3 }, euler[] = { -1 }, orders[] = { 0 }, scale[] = { -1 };
    // The flag in refs marks int 1 as an object reference: its curve value 1.0 is an index into
    // the mapping table and gives 2000. Int 0 is a plain number, and 4.9 is cut to 4.
    int16_t floats[] = { 9 }, ints[] = { 7, 8 }, refs[] = { 0, 1 };
    const uint32_t mapping[] = { 1000, 2000 };
    ClipBindingIndices b;
    b.m_PositionCurveIndices = pos;
    b.m_QuaternionCurveIndices = quat;
    b.m_EulerCurveIndices = euler;
    b.m_RotationOrders = orders;
    b.m_ScaleCurveIndices = scale;
    b.m_FloatCurveIndices = floats;
    b.m_IntCurveIndices = ints;
    b.m_ObjectReferenceFlags = refs;
    b.m_MappingTable = mapping;
    b.m_MappingCount = 2;
    ValuesFromClip(*t.defaults, out, b, 4, *t.values, *t.mask, false);
    EXPECT_EQ(2.0f, t.values->m_PositionValues[0].y);
    EXPECT_EQ(1.0f, t.values->m_QuaternionValues[0].w); // the zero group gives the identity
    EXPECT_EQ(4, t.values->m_IntValues[0]);
    EXPECT_EQ(2000, t.values->m_IntValues[1]);
    EXPECT_EQ(2.5f, t.values->m_FloatValues[0]);

    // A filter that admits nothing leaves every kind but the ints alone.
    Target u;
    const uint8_t none[] = { 0, 0 };
    ValuesFromClip(*u.defaults, out, b, 4, *u.values, *u.mask, false, none);
    EXPECT_EQ(0.0f, u.values->m_PositionValues[0].y);
    // The result is 0 and not the default 7: a filtered value is skipped, not reset to its
    // default.
    EXPECT_EQ(0.0f, u.values->m_FloatValues[0]);
    EXPECT_EQ(4, u.values->m_IntValues[0]);

    // A reference index past the mapping table keeps the default and is not marked.
    Target v;
    // Curve 8 now holds 7, while the table has two entries.
    const float far[] = { 1, 2, 3, 0, 0, 0, 1, 4.0f, 7.0f, 2.5f };
    ValuesFromClip(*v.defaults, far, b, 4, *v.values, *v.mask, false);
    EXPECT_EQ(99, v.values->m_IntValues[1]);
    EXPECT_EQ(0, v.mask->m_IntValues[1]);
}

TEST(ClipValues, ValueDeltasGiveStartStopAndReference)
{
    Target t;
    ValueArray* stop = CreateValueArray(t.constant, Heap());
    ValueArray* reference = CreateValueArray(t.constant, Heap());
    const ValueDelta deltas[] = { { 1, 4 }, { 2, 5 }, { 3, 6 }, { 0.5f, 0.25f } };
    int16_t pos[] = { 0 }, floats[] = { 3 };
    ClipBindingIndices b;
    b.m_PositionCurveIndices = pos;
    b.m_FloatCurveIndices = floats;
    // Both optional arguments are null, and the reference then equals the start: position y comes
    // from the pair {2, 5}, so start and reference are 2 and stop is 5.
    ValuesFromValueDeltas(deltas, nullptr, b, nullptr, *t.values, *stop, *reference);
    EXPECT_EQ(2.0f, t.values->m_PositionValues[0].y);
    EXPECT_EQ(5.0f, stop->m_PositionValues[0].y);
    EXPECT_EQ(2.0f, reference->m_PositionValues[0].y);
    EXPECT_EQ(0.25f, stop->m_FloatValues[0]);
    EXPECT_EQ(0.5f, reference->m_FloatValues[0]);
    DestroyValueArray(stop, Heap());
    DestroyValueArray(reference, Heap());
}
}

// The root's transforms of a clip with a root position (curves 0-2) and an
// Euler rotation (curves 3-5), from two outputs and from the clip's deltas.
namespace
{
TEST(ClipValues, RootMotionFromOutputsAndDeltas)
{
    ClipMuscleConstant constant;
    // Pairs are start and stop: the position goes from (0, 0, 1) to (2, 0, 3) and the y angle from
    // 0 to 90 degrees.
    ValueDelta deltas[6] = { { 0, 2 }, { 0, 0 }, { 1, 3 }, { 0, 0 }, { 0, 90 }, { 0, 0 } };
    constant.m_ValueArrayDelta.count = 6;
    constant.m_ValueArrayDelta.data = deltas;
    int16_t positions[1] = { 0 }, quaternions[1] = { -1 }, eulers[1] = { 3 }, orders[1] = { 0 }, scales[1] = { -1 };
    ClipBindingIndices b;
    b.m_PositionCurveIndices = positions;
    b.m_QuaternionCurveIndices = quaternions;
    b.m_EulerCurveIndices = eulers;
    b.m_RotationOrders = orders;
    b.m_ScaleCurveIndices = scales;
    const float a[6] = { 1, 0, 2, 0, 90, 0 }, later[6] = { 1.5f, 0, 2.5f, 0, 0, 0 };
    const float s = std::sqrt(0.5f);

    RootMotionSample sample;
    // The sample's transforms 0 and 1 come from the two outputs, a and later; 2 and 3 come from
    // the stop and start values of the deltas.
    RootMotionFromClip(0, 0, constant, a, later, b, sample);
    EXPECT_TRUE(sample.m_PositionFound);
    EXPECT_TRUE(sample.m_RotationFound);
    EXPECT_EQ(1.5f, sample.m_X[1].t.x());
    EXPECT_EQ(2.0f, sample.m_X[2].t.x()); // stop values
    EXPECT_EQ(1.0f, sample.m_X[3].t.z()); // start values
    EXPECT_NEAR(s, sample.m_X[0].q.y(), 1e-4f);
    EXPECT_NEAR(s, sample.m_X[2].q.y(), 1e-4f);
    EXPECT_NEAR(1.0f, sample.m_X[3].q.w(), 1e-4f);
    EXPECT_EQ(1.0f, sample.m_X[2].s.y());
    // No root position: every position is zero and the flag says so.
    RootMotionFromClip(-1, 0, constant, a, later, b, sample);
    EXPECT_FALSE(sample.m_PositionFound);
    EXPECT_EQ(0.0f, sample.m_X[2].t.x());

    xform start, stop, reference;
    RootMotionFromValueDeltas(0, 0, 0, constant, b, nullptr, start, stop, reference);
    EXPECT_EQ(2.0f, stop.t.x());
    EXPECT_EQ(3.0f, stop.t.z());
    EXPECT_EQ(1.0f, reference.t.z()); // no reference pose: the start
    EXPECT_NEAR(s, stop.q.y(), 1e-4f);
    // The scale entry is named, but its curve index is -1, so the scale stays at one.
    EXPECT_EQ(1.0f, stop.s.x());
    // A reference pose, and a filter that leaves the rotation out.
    float pose[6] = { 5, 6, 7, 0, 0, 0 };
    constant.m_ValueArrayReferencePose.count = 6;
    constant.m_ValueArrayReferencePose.data = pose;
    const uint8_t positionsOnly[1] = { 1 };
    const uint8_t none[1] = { 0 };
    RootMotionFromValueDeltas(0, -1, -1, constant, b, positionsOnly, start, stop, reference);
    EXPECT_EQ(6.0f, reference.t.y());
    EXPECT_EQ(1.0f, stop.q.w());
    // Position and rotation are named here, so the filter alone keeps them out: stop x is 0
    // instead of 2.
    RootMotionFromValueDeltas(0, 0, 0, constant, b, none, start, stop, reference);
    EXPECT_EQ(0.0f, stop.t.x());
    EXPECT_EQ(1.0f, reference.q.w());
    // The deltas and pose arrays are declared after the constant and so go out of scope before it.
    // Clearing the pointers keeps the constant from being destroyed while it still points at them.
    constant.m_ValueArrayDelta.data = nullptr;
    constant.m_ValueArrayReferencePose.data = nullptr;
}

TEST(ClipValues, RootValuesFromAClipOutputWriteOnlyTheRoot)
{
    ValueArrayConstant* list = CreateValueArrayConstant(kPositionType, 2, Heap());
    ValueArray* defaults = CreateValueArray(list, Heap());
    ValueArray* values = CreateValueArray(list, Heap());
    ValueArrayMask* mask = CreateValueArrayMask(list, Heap());
    defaults->m_PositionValues[0].Store(float4(9, 9, 9, 0));
    values->m_PositionValues[1].Store(float4(4, 4, 4, 0));
    // Entry 0 has no curve and entry 1 starts at curve 0, so the two calls below cover both the
    // fallback and the read.
    int16_t positions[2] = { -1, 0 };
    ClipBindingIndices b;
    b.m_PositionCurveIndices = positions;
    const float output[3] = { 1, 2, 3 };
    // With entry 0 as the root, the missing curve gives the default 9 and the mask stays 0, since
    // nothing was read from the clip.
    RootValuesFromClip(0, -1, -1, *defaults, output, b, *values, *mask, false);
    EXPECT_EQ(9.0f, values->m_PositionValues[0].x);
    EXPECT_EQ(0, mask->m_PositionValues[0]);
    EXPECT_EQ(4.0f, values->m_PositionValues[1].x); // not the root: untouched
    // The 4 stored earlier is now replaced by the output (1, 2, 3), and the mask marks the entry.
    RootValuesFromClip(1, -1, -1, *defaults, output, b, *values, *mask, false);
    EXPECT_EQ(3.0f, values->m_PositionValues[1].z);
    EXPECT_EQ(1, mask->m_PositionValues[1]);
    DestroyValueArrayMask(mask, Heap());
    DestroyValueArray(values, Heap());
    DestroyValueArray(defaults, Heap());
    DestroyValueArrayConstant(list, Heap());
}
}
