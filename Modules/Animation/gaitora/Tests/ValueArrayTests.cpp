// Allocators, value-array blending and the blob and stored forms of value arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Modules/Animation/gaitora/ValueArrayTransfer.h"

using namespace gaitora;
using gaitora::math::float4;

namespace
{
// One allocator serves the tests that need a heap. What is created from it has to be destroyed
// with it, and the function-local static is built at the first call.
memory::HeapAllocator& Heap()
{
    static memory::HeapAllocator heap(kMemAnimation);
    return heap;
}

TEST(GaitoraAllocators, InPlaceRefusesWithoutMoving)
{
    // With the block aligned to 16, alignment of an offset inside it is the same as alignment of
    // the address, which makes the numbers below exact.
    alignas(16) uint8_t block[64];
    memory::InPlaceAllocator a(block, sizeof(block));
    EXPECT_EQ(block, a.Allocate(40, 16));
    // The offset 40 is already a multiple of 8, but 40 + 32 = 72 exceeds the 64 bytes. The refusal
    // leaves the used count at 40.
    EXPECT_EQ(nullptr, a.Allocate(32, 8));
    EXPECT_EQ(40u, a.GetUsed());
    // Added to the 40 bytes in use, this size would wrap around to 31 and seem to fit. The bounds
    // test has to avoid that sum.
    EXPECT_EQ(nullptr, a.Allocate(SIZE_MAX - 8, 8)); // no wrap-around
    // 40 rounds up to 48, and 48 + 16 fills the block exactly, so a request ending on the last
    // byte is still granted.
    EXPECT_EQ(block + 48, a.Allocate(16, 16));
}

TEST(GaitoraAllocators, ChainedGrowsBlocksAndFailsCleanly)
{
    memory::ChainedAllocator a(1024, kMemAnimation);
    void* big = a.Allocate(4000, 16);
    ASSERT_NE(nullptr, big);
    // A request larger than the block size of 1024 gets a block of its own size.
    EXPECT_EQ(4000u, a.GetFirstBlock()->capacity);
    void* small = a.Allocate(100, 16);
    ASSERT_NE(nullptr, small);
    ASSERT_NE(nullptr, a.GetFirstBlock()->next);
    // The 4000 bytes filled the first block, so the small request opens a second one of the normal
    // size.
    EXPECT_EQ(1024u, a.GetFirstBlock()->next->capacity);
    void* zero = a.Allocate(0, 4);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(zero) % 4);
    // An empty request gives an aligned, usable address but takes no space, so asking twice
    // returns the same pointer.
    EXPECT_EQ(zero, a.Allocate(0, 4));
    // Out of memory: null, and the chain is left as it was.
    const auto* last = a.GetFirstBlock()->next;
    EXPECT_EQ(nullptr, a.Allocate(SIZE_MAX / 2, 16));
    EXPECT_EQ(nullptr, last->next);
    EXPECT_EQ(nullptr, Heap().Allocate(SIZE_MAX / 2, 16));
}

// Builds a parameter list whose entry i has the ID 100 + i and the next free slot in the array of
// its type. The caller releases the result with Heap().
ValueArrayConstant* MakeConstant(std::initializer_list<uint32_t> types)
{
    // The type passed here does not matter, since the loop below overwrites each entry.
    ValueArrayConstant* c = CreateValueArrayConstant(0, (uint32_t)types.size(), Heap());
    // Counts the slots handed out so far, indexed by the type's own number, so a type used in
    // these tests must be below 10.
    uint32_t perType[10] = {};
    uint32_t i = 0;
    for (uint32_t t : types)
    {
        // Triggers draw their slots from the bool counter but keep their own type in the entry. A
        // bool followed by a trigger gives slots 0 and 1 of one array.
        const uint32_t slot = t == kTriggerType ? kBoolType : t;
        c->m_ValueArray[i] = ValueConstant { 100 + i, t, perType[slot]++ };
        ++i;
    }
    return c;
}

// Holds one set of arrays with the same layout: a and b serve as inputs, acc as the result. The
// destructor frees raw pointers, so a copy would free them twice; the tests go through pointers to
// the object instead.
struct Arrays
{
    ValueArrayConstant* constant;
    ValueArray* a;
    ValueArray* b;
    ValueArray* acc;
    ValueArrayMask* mask;
    ValueArrayMask* accMask;
    ValueArrayWeight* weights;
    explicit Arrays(std::initializer_list<uint32_t> types)
    {
        constant = MakeConstant(types);
        a = CreateValueArray(constant, Heap());
        b = CreateValueArray(constant, Heap());
        acc = CreateValueArray(constant, Heap());
        mask = CreateValueArrayMask(constant, Heap());
        accMask = CreateValueArrayMask(constant, Heap());
        weights = CreateValueArrayWeight(constant, Heap());
        // The input mask starts with every value taking part. accMask is left as created, because
        // the blends use it to record which values of acc were written.
        SetValueArrayMask(*mask, true);
    }
    ~Arrays()
    {
        DestroyValueArray(a, Heap());
        DestroyValueArray(b, Heap());
        DestroyValueArray(acc, Heap());
        DestroyValueArrayMask(mask, Heap());
        DestroyValueArrayMask(accMask, Heap());
        DestroyValueArrayWeight(weights, Heap());
        DestroyValueArrayConstant(constant, Heap());
    }
};

void ExpectNear(float4 expected, const float4s& actual, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.x(), actual.x, tolerance);
    EXPECT_NEAR(expected.y(), actual.y, tolerance);
    EXPECT_NEAR(expected.z(), actual.z, tolerance);
    EXPECT_NEAR(expected.w(), actual.w, tolerance);
}

TEST(ValueArrays, CreatedWithInitialValuesInOneBlock)
{
    Arrays x({ kPositionType, kQuaternionType, kScaleType, kFloatType, kInt32Type, kBoolType, kTriggerType });
    EXPECT_EQ(2u, x.a->m_BoolValues.count);
    ExpectNear(float4(0, 0, 0, 1), x.a->m_QuaternionValues[0]);
    ExpectNear(float4(1, 1, 1, 0), x.a->m_ScaleValues[0]);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(x.a->m_PositionValues.begin()) % 16);
    // The first array begins 96 bytes after the start of the record, which shows that the values
    // lie in the same allocation, directly behind it.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(x.a) + 96, reinterpret_cast<uint8_t*>(x.a->m_PositionValues.begin()));
    EXPECT_EQ(1, FindValueIndex(x.constant, 101));
    EXPECT_EQ(-1, FindValueIndex(x.constant, 7));
    EXPECT_EQ(-1, FindValueIndex(nullptr, 100));
    // A list without entries gives null arrays, even when a type is named.
    ValueArrayConstant* empty = CreateValueArrayConstant(kFloatType, 0, Heap());
    ValueArray* none = CreateValueArray(empty, Heap());
    EXPECT_TRUE(none->m_FloatValues.data.IsNull());
    EXPECT_TRUE(none->m_PositionValues.data.IsNull());
    DestroyValueArray(none, Heap());
    DestroyValueArrayConstant(empty, Heap());
}

TEST(ValueArrays, AccumulateAndEnd)
{
    struct Case
    {
        const char* name;
        float w1, w2;
        float4 in1, in2, def;
        bool withDefault;
        float4 expected;
    };
    const float s = std::sqrt(0.5f);
    // Weights are not scaled up to 1. A lone input at 0.25 gives 4 * 0.25 = 1 and 8 * 0.25 = 2.
    // With a default of 2, the missing 0.75 adds 1.5 to each component, giving 2.5, 3.5 and 1.5.
    // Two inputs of 0.5 leave no share for the default of 9.
    const Case positions[] = {
        { "one input, no default", 0.25f, 0, float4(4, 8, 0, 0), float4(), float4(2, 2, 2, 0), false, float4(1, 2, 0, 0) },
        { "one input, default", 0.25f, 0, float4(4, 8, 0, 0), float4(), float4(2, 2, 2, 0), true, float4(2.5f, 3.5f, 1.5f, 0) },
        { "two inputs", 0.5f, 0.5f, float4(2, 0, 0, 0), float4(0, 2, 0, 0), float4(9, 9, 9, 0), true, float4(1, 1, 0, 0) },
    };
    for (const Case& c : positions)
    {
        Arrays x({ kPositionType });
        x.a->m_PositionValues[0].Store(c.in1);
        x.b->m_PositionValues[0].Store(c.in2);
        ValueArray* def = CreateValueArray(x.constant, Heap());
        def->m_PositionValues[0].Store(c.def);
        ValueArrayBlendAccumulate(*x.a, *x.mask, *x.acc, *x.accMask, *x.weights, c.w1);
        // A second weight of 0 marks the cases with a single input.
        if (c.w2 > 0)
            ValueArrayBlendAccumulate(*x.b, *x.mask, *x.acc, *x.accMask, *x.weights, c.w2);
        // The share of the default can be worked out only after the last input, because it is
        // whatever the summed weights leave of 1. Passing null leaves the sum as it is.
        ValueArrayBlendEnd(c.withDefault ? def : nullptr, *x.accMask, *x.weights, *x.acc);
        SCOPED_TRACE(c.name);
        ExpectNear(c.expected, x.acc->m_PositionValues[0]);
        DestroyValueArray(def, Heap());
    }
    // q and -q are the same rotation: the second is aligned to the first.
    Arrays q({ kQuaternionType });
    // Without alignment, half of q plus half of -q would cancel to zero and leave nothing to
    // normalise.
    q.a->m_QuaternionValues[0].Store(float4(0, s, 0, s));
    q.b->m_QuaternionValues[0].Store(float4(0, -s, 0, -s));
    ValueArrayBlendAccumulate(*q.a, *q.mask, *q.acc, *q.accMask, *q.weights, 0.5f);
    ValueArrayBlendAccumulate(*q.b, *q.mask, *q.acc, *q.accMask, *q.weights, 0.5f);
    ValueArrayBlendEnd(nullptr, *q.accMask, *q.weights, *q.acc);
    ExpectNear(float4(0, s, 0, s), q.acc->m_QuaternionValues[0]);
}

// Blends where every value takes part run without per-value branches; they
// give the bits the per-value loop gives (one value left out of the input
// mask sends a second blend down that loop), all-negative rotations included.
TEST(ValueArrays, TheFullMaskPathGivesThePerValueLoopsBits)
{
    std::initializer_list<uint32_t> types = { kPositionType, kPositionType, kPositionType, kQuaternionType, kQuaternionType,
        kQuaternionType, kScaleType, kScaleType, kScaleType };
    // Both sets get the same data. They differ in the input mask alone, which decides the path a
    // blend takes.
    Arrays fast(types), loop(types);
    const float4 positions[3][2] = { { float4(1, -2, 3, 0), float4(-4, 5, 0.5f, 0) },
        { float4(-0.0f, 7, -1, 0), float4(2, 2, 2, 0) }, { float4(9, 9, 9, 0), float4(-9, -9, -9, 0) } };
    // The pairs cover an all-negative rotation with its exact opposite, an ordinary pair, and
    // components of -0, whose sign is visible in a comparison of bits.
    const float4 rotations[3][2] = { { float4(-0.5f, -0.5f, -0.5f, -0.5f), float4(0.5f, 0.5f, 0.5f, 0.5f) },
        { float4(0.1f, -0.7f, 0.2f, 0.68f), float4(-0.3f, 0.6f, -0.1f, -0.73f) },
        { float4(-0.0f, -0.6f, -0.0f, -0.8f), float4(0, 0, 0, 1) } };
    for (Arrays* x : { &fast, &loop })
        for (int i = 0; i < 3; ++i)
        {
            x->a->m_PositionValues[i].Store(positions[i][0]);
            x->b->m_PositionValues[i].Store(positions[i][1]);
            x->a->m_QuaternionValues[i].Store(rotations[i][0]);
            x->b->m_QuaternionValues[i].Store(rotations[i][1]);
            // The scales reuse the positions with the two inputs swapped, so the two kinds do not
            // carry identical data.
            x->a->m_ScaleValues[i].Store(positions[i][1]);
            x->b->m_ScaleValues[i].Store(positions[i][0]);
        }
    // The last value of each kind stays out of the loop blend's input.
    loop.mask->m_PositionValues[2] = 0;
    loop.mask->m_QuaternionValues[2] = 0;
    loop.mask->m_ScaleValues[2] = 0;
    for (Arrays* x : { &fast, &loop })
    {
        // Both accumulators have to start with nothing marked as written.
        SetValueArrayMask(*x->accMask, false);
        ValueArrayBlendAccumulate(*x->a, *x->mask, *x->acc, *x->accMask, *x->weights, 0.3f);
        ValueArrayBlendAccumulate(*x->b, *x->mask, *x->acc, *x->accMask, *x->weights, 0.7f);
        ValueArrayBlendEnd(nullptr, *x->accMask, *x->weights, *x->acc);
    }
    // Entry 2 is skipped because the loop blend was told to leave it out.
    for (int i = 0; i < 2; ++i)
    {
        // Compares the 16 bytes of one vector. A comparison as floats would accept 0 for -0 and so
        // miss a difference in sign.
        EXPECT_EQ(0, std::memcmp(&fast.acc->m_PositionValues[i], &loop.acc->m_PositionValues[i], 16)) << i;
        EXPECT_EQ(0, std::memcmp(&fast.acc->m_QuaternionValues[i], &loop.acc->m_QuaternionValues[i], 16)) << i;
        EXPECT_EQ(0, std::memcmp(&fast.acc->m_ScaleValues[i], &loop.acc->m_ScaleValues[i], 16)) << i;
        EXPECT_EQ(fast.weights->m_QuaternionValues[i], loop.weights->m_QuaternionValues[i]);
    }
    // Entry 2 took part in the full blend, so its weights add up: 0.3 + 0.7 = 1.
    EXPECT_FLOAT_EQ(1.0f, fast.weights->m_PositionValues[2]);
    EXPECT_EQ(1, fast.accMask->m_QuaternionValues[2]);
    // The all-negative rotation, aligned to the empty accumulator, and its opposite: one rotation.
    ExpectNear(float4(0.5f, 0.5f, 0.5f, 0.5f), fast.acc->m_QuaternionValues[0]);
}

// A layer over an output with every value set takes the full form; one value
// kept out of the layer sends the rest through the per-value loop: same bits.
TEST(ValueArrays, TheFullLayerPathGivesThePerValueLoopsBits)
{
    std::initializer_list<uint32_t> types = { kPositionType, kPositionType, kPositionType, kQuaternionType, kQuaternionType,
        kQuaternionType, kScaleType, kScaleType, kScaleType };
    // The loop below shifts the index by one for rotations and by two for scales. Rotations 0 and
    // 1 therefore get below[1] and below[2], which are close to unit length, and the long vector
    // below[0] goes to rotation 2, which is not compared.
    const float4 below[3] = { float4(1, -2, 3, 0), float4(0.1f, -0.7f, 0.2f, 0.68f), float4(-0.0f, -0.6f, -0.0f, -0.8f) };
    const float4 over[3] = { float4(-4, 5, 0.5f, 0), float4(-0.3f, 0.6f, -0.1f, -0.73f), float4(0, 0, 0, 1) };
    // Covers a partial weight, the full weight, and one above 1, which both paths have to treat
    // alike.
    for (const float w : { 0.3f, 1.0f, 1.7f })
    {
        SCOPED_TRACE(w);
        Arrays fast(types), loop(types);
        for (Arrays* x : { &fast, &loop })
        {
            for (int i = 0; i < 3; ++i)
            {
                x->acc->m_PositionValues[i].Store(below[i]);
                x->acc->m_QuaternionValues[i].Store(below[(i + 1) % 3]);
                x->acc->m_ScaleValues[i].Store(below[(i + 2) % 3]);
                x->b->m_PositionValues[i].Store(over[i]);
                x->b->m_QuaternionValues[i].Store(over[(i + 1) % 3]);
                x->b->m_ScaleValues[i].Store(over[(i + 2) % 3]);
            }
            SetValueArrayMask(*x->accMask, true);
            // Any nonzero flag counts as set. The value 2 checks that the full path accepts it as
            // the loop does, and that both leave the same flag behind, which is compared below.
            x->accMask->m_PositionValues[1] = 2;
        }
        loop.mask->m_PositionValues[2] = 0;
        loop.mask->m_QuaternionValues[2] = 0;
        loop.mask->m_ScaleValues[2] = 0;
        // Just acc and b were given data; x->a stays as created. The LayerBlend test has no flags
        // set in accMask and keeps its prior value in a instead.
        for (Arrays* x : { &fast, &loop })
            ValueArrayLayerBlend(*x->a, *x->b, *x->mask, false, *x->acc, *x->accMask, w);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(0, std::memcmp(&fast.acc->m_PositionValues[i], &loop.acc->m_PositionValues[i], 16)) << i;
            EXPECT_EQ(0, std::memcmp(&fast.acc->m_QuaternionValues[i], &loop.acc->m_QuaternionValues[i], 16)) << i;
            EXPECT_EQ(0, std::memcmp(&fast.acc->m_ScaleValues[i], &loop.acc->m_ScaleValues[i], 16)) << i;
            EXPECT_EQ(fast.accMask->m_PositionValues[i], loop.accMask->m_PositionValues[i]) << i;
        }
    }
}

TEST(ValueArrays, IntsTakeTheHeaviestInput)
{
    struct Case
    {
        float w1;
        int v1;
        float w2;
        int v2;
        int expected;
    };
    // Ints are picked, not averaged. A later input replaces the value only with a strictly larger
    // weight, so 0.6 after 0.3 gives 7, while the tie at 0.6 keeps the first, 5.
    const Case cases[] = { { 0.3f, 5, 0.6f, 7, 7 }, { 0.6f, 5, 0.6f, 7, 5 }, { 0.6f, 5, 0.3f, 7, 5 } };
    for (const Case& c : cases)
    {
        Arrays x({ kInt32Type });
        x.a->m_IntValues[0] = c.v1;
        x.b->m_IntValues[0] = c.v2;
        ValueArrayBlendAccumulate(*x.a, *x.mask, *x.acc, *x.accMask, *x.weights, c.w1);
        // The checks follow without a call to ValueArrayBlendEnd: the chosen int is already in
        // acc.
        ValueArrayBlendAccumulate(*x.b, *x.mask, *x.acc, *x.accMask, *x.weights, c.w2);
        EXPECT_EQ(c.expected, x.acc->m_IntValues[0]) << c.w1 << " " << c.w2;
    }
}

TEST(ValueArrays, LayerBlend)
{
    struct Case
    {
        const char* name;
        bool additive;
        float w;
        float4 prior, layer, expected;
        uint32_t type;
    };
    const float s = std::sqrt(0.5f);
    // Overriding at 0.5 gives the midpoint, (0 + 2) / 2 = 1, while adding at 0.5 gives 1 + 0.5 * 2
    // = 2. Half way between two rotations is normalised, hence s instead of 0.5. At full weight
    // the layer's rotation comes through with its own sign, without being aligned to the prior
    // one.
    const Case cases[] = {
        { "override half", false, 0.5f, float4(0, 0, 0, 0), float4(2, 4, 6, 0), float4(1, 2, 3, 0), kPositionType },
        { "override full keeps opposite sign", false, 1.0f, float4(0, 0, 0, 1), float4(0, 0, 0, -1), float4(0, 0, 0, -1), kQuaternionType },
        { "additive", true, 0.5f, float4(1, 1, 1, 0), float4(2, 4, 6, 0), float4(2, 3, 4, 0), kPositionType },
        { "additive zero weight", true, 0.0f, float4(0, s, 0, s), float4(s, 0, 0, s), float4(0, s, 0, s), kQuaternionType },
        { "override quaternion half", false, 0.5f, float4(0, 0, 0, 1), float4(0, 1, 0, 0), float4(0, s, 0, s), kQuaternionType },
    };
    for (const Case& c : cases)
    {
        Arrays x({ c.type });
        // The cases use two types, so whatever is not a position is taken as a rotation.
        BlobArray<float4s>& base = c.type == kPositionType ? x.a->m_PositionValues : x.a->m_QuaternionValues;
        BlobArray<float4s>& layer = c.type == kPositionType ? x.b->m_PositionValues : x.b->m_QuaternionValues;
        BlobArray<float4s>& out = c.type == kPositionType ? x.acc->m_PositionValues : x.acc->m_QuaternionValues;
        base[0].Store(c.prior);
        layer[0].Store(c.layer);
        ValueArrayLayerBlend(*x.a, *x.b, *x.mask, c.additive, *x.acc, *x.accMask, c.w);
        SCOPED_TRACE(c.name);
        ExpectNear(c.expected, out[0]);
    }
    // An int cannot be blended, so the layer takes over only above 0.5. At exactly 0.5 the base
    // value 3 stays and the flag is not set; at 0.51 the result is 9 and is marked as written.
    const struct { float w; int expected; bool flag; } ints[] = { { 0.5f, 3, false }, { 0.51f, 9, true } };
    for (const auto& c : ints)
    {
        Arrays x({ kInt32Type });
        x.a->m_IntValues[0] = 3;
        x.b->m_IntValues[0] = 9;
        ValueArrayLayerBlend(*x.a, *x.b, *x.mask, false, *x.acc, *x.accMask, c.w);
        EXPECT_EQ(c.expected, x.acc->m_IntValues[0]);
        EXPECT_EQ(c.flag, x.accMask->m_IntValues[0] != 0);
    }
}

TEST(ValueArrays, ZeroQuaternionNormalisesToIdentity)
{
    // The counter is shared by the whole process, and other tests may have raised it, so the check
    // uses the difference.
    const uint64_t before = math::DegenerateFallbackCounter().load();
    Arrays x({ kQuaternionType });
    x.a->m_QuaternionValues[0].Store(float4(0, 0, 0, 0));
    ValueArrayBlendAccumulate(*x.a, *x.mask, *x.acc, *x.accMask, *x.weights, 1.0f);
    ValueArrayBlendEnd(nullptr, *x.accMask, *x.weights, *x.acc);
    ExpectNear(float4(0, 0, 0, 1), x.acc->m_QuaternionValues[0]);
    EXPECT_FALSE(std::isnan(x.acc->m_QuaternionValues[0].x));
    // One blend of one rotation falls back exactly once. A second normalisation of the same value
    // along the way would show here.
    EXPECT_EQ(before + 1, math::DegenerateFallbackCounter().load());
}

// The vector paths of normalising and aligning give the scalar formulas' bits.
TEST(ValueArrays, VectorNormaliseAndAlignMatchTheScalarFormulas)
{
    // The third input has a squared length of about 6e-20, tiny but still an ordinary float, so it
    // has to be normalised like the others and not replaced.
    const float inputs[][4] = {{0.1f, 0.2f, 0.3f, 0.9f}, {-3, 4, 0.5f, 2}, {1e-10f, 2e-10f, 0, 1e-10f}, {0, 0, 0, 1}, {7, -1, 2, -5}};
    for (const auto& in : inputs)
    {
        const float4 q(in[0], in[1], in[2], in[3]);
        const float d = math::Dot(q, q);
        const float4 scalar = q * math::Rsqrt(d);
        float a[4], b[4];
        math::QuatNormalize(q).Store(a);
        scalar.Store(b);
        EXPECT_EQ(0, std::memcmp(a, b, 16)) << in[0];
        // This reference is perpendicular to q: x*w - y*z + z*y - w*x is 0 before rounding. The
        // dot product is therefore zero or a tiny remainder, the case in which two ways of adding
        // it up could disagree about the sign.
        const float4 ref(in[3], -in[2], in[1], -in[0]);
        // signbit tells -0 from 0, which a test for less than zero would not. The vector path has
        // to make the same choice.
        const float4 flipped = std::signbit(math::Dot(q, ref)) ? -q : q;
        math::QuatAlign(q, ref).Store(a);
        flipped.Store(b);
        EXPECT_EQ(0, std::memcmp(a, b, 16)) << in[0];
    }
}

TEST(ValueArrays, SubAndAdditiveAddRoundTrip)
{
    Arrays x({ kPositionType, kQuaternionType, kFloatType });
    const float s = std::sqrt(0.5f);
    x.a->m_PositionValues[0].Store(float4(1, 2, 3, 0));
    x.a->m_QuaternionValues[0].Store(float4(0, s, 0, s));
    x.a->m_FloatValues[0] = 5.0f;
    // The subtraction works in place, so acc starts as a copy of a and the original stays
    // available for the second half of the test.
    ValueArrayCopy(*x.a, *x.acc);
    x.b->m_PositionValues[0].Store(float4(1, 1, 1, 0));
    x.b->m_FloatValues[0] = 2.0f;
    // Takes b away from what acc holds: 1, 2, 3 minus 1, 1, 1 gives 0, 1, 2, and 5 - 2 gives 3.
    ValueArraySub(*x.b, *x.mask, *x.acc);
    ExpectNear(float4(0, 1, 2, 0), x.acc->m_PositionValues[0]);
    EXPECT_FLOAT_EQ(3.0f, x.acc->m_FloatValues[0]);
    ValueArray* out = CreateValueArray(x.constant, Heap());
    // Works out the difference between a and b itself and adds it to out at weight 1. A new array
    // holds zero positions and identity rotations, so the result is the bare difference. The
    // rotation of b is the identity, so that of a comes through unchanged.
    ValueArrayAdditiveAdd(*x.a, *x.b, *x.mask, *out, 1.0f);
    ExpectNear(float4(0, 1, 2, 0), out->m_PositionValues[0]);
    ExpectNear(float4(0, s, 0, s), out->m_QuaternionValues[0]);
    DestroyValueArray(out, Heap());
}

TEST(ValueArrays, CopyByIdSkipsUnmappedAndMistyped)
{
    Arrays x({ kFloatType, kFloatType, kInt32Type });
    x.a->m_FloatValues[0] = 1.5f;
    x.a->m_FloatValues[1] = 2.5f;
    x.a->m_IntValues[0] = 4;
    // The map is indexed by the receiving entry and holds the source entry: float 0 takes the
    // source's entry 1, which is 2.5. An entry of -1 leaves the receiver as it was.
    const int32_t map[] = { 1, -1, 0 }; // entry 2 (int) mapped to a float: skipped
    ValueArrayCopyById(*x.constant, *x.a, *x.constant, *x.b, map);
    EXPECT_EQ(2.5f, x.b->m_FloatValues[0]);
    EXPECT_EQ(0.0f, x.b->m_FloatValues[1]);
    EXPECT_EQ(0, x.b->m_IntValues[0]);
}

// Fills one or more values of several kinds and returns the written blob. The caller gets both
// arrays through the references and has to destroy them with Heap().
std::vector<uint8_t> FilledBlob(ValueArray*& values, ValueArrayConstant*& constant)
{
    constant = MakeConstant({ kPositionType, kQuaternionType, kScaleType, kFloatType, kFloatType, kInt32Type, kBoolType });
    values = CreateValueArray(constant, Heap());
    values->m_PositionValues[0].Store(float4(1, 2, 3, 0));
    // The second float is used, so a reader that mixes up the slots would find 0 instead.
    values->m_FloatValues[1] = 7.25f;
    values->m_IntValues[0] = -3;
    values->m_BoolValues[0] = 1;
    BlobWriter writer;
    WriteValueArrayBlob(writer, *values);
    return writer.GetBuffer();
}

TEST(ValueArrayBlobs, RoundTripByteForByteAfterACopy)
{
    ValueArray* values;
    ValueArrayConstant* constant;
    const std::vector<uint8_t> bytes = FilledBlob(values, constant);
    // Copied to another (aligned) address, every pointer still resolves.
    std::vector<float4s> moved((bytes.size() + 15) / 16 + 1);
    // Shifting by 16 bytes changes the address but keeps the alignment that the vectors in the
    // blob need.
    uint8_t* copy = reinterpret_cast<uint8_t*>(moved.data()) + 16;
    std::memcpy(copy, bytes.data(), bytes.size());
    // The copy has to be checked before the cast below, because from there on it is read in place
    // through its stored pointers.
    ASSERT_TRUE(ValidateValueArrayBlob(BlobValidator(copy, bytes.size()), 0));
    const ValueArray* read = reinterpret_cast<const ValueArray*>(copy);
    EXPECT_EQ(7.25f, read->m_FloatValues[1]);
    EXPECT_EQ(2.0f, read->m_PositionValues[0].y);
    BlobWriter again;
    WriteValueArrayBlob(again, *read);
    // Writing from the moved copy gives the same bytes, so the blob depends on the values and not
    // on where they lie in memory.
    EXPECT_EQ(bytes, again.GetBuffer());

    std::vector<uint8_t> stream;
    WriteValueArrayStream(*values, stream);
    size_t consumed = 0;
    ValueArray* streamed = ReadValueArrayStream(stream.data(), stream.size(), consumed, Heap());
    ASSERT_NE(nullptr, streamed);
    // The reader reports how much it used, so a caller can go on with whatever follows the array
    // in the same buffer.
    EXPECT_EQ(stream.size(), consumed);
    std::vector<uint8_t> restream;
    WriteValueArrayStream(*streamed, restream);
    EXPECT_EQ(stream, restream);
    DestroyValueArray(streamed, Heap());
    DestroyValueArray(values, Heap());
    DestroyValueArrayConstant(constant, Heap());
}

TEST(ValueArrayBlobs, EmptyArraysWriteNullPointers)
{
    ValueArrayConstant* empty = CreateValueArrayConstant(0, 0, Heap());
    ValueArray* none = CreateValueArray(empty, Heap());
    BlobWriter writer;
    WriteValueArrayBlob(writer, *none);
    EXPECT_EQ(96u, writer.GetBuffer().size());
    // A count of zero and a null pointer are both stored as zero bytes, so the empty record has no
    // other content.
    EXPECT_EQ(std::vector<uint8_t>(96, 0), writer.GetBuffer());
    std::vector<uint8_t> stream;
    WriteValueArrayStream(*none, stream);
    // The stream form has no pointers: what remains is one 4-byte count for each of the six
    // arrays.
    EXPECT_EQ(24u, stream.size());
    DestroyValueArray(none, Heap());
    DestroyValueArrayConstant(empty, Heap());
}

TEST(ValueArrayBlobs, ValidatorAndReaderRefuseDamage)
{
    ValueArray* values;
    ValueArrayConstant* constant;
    std::vector<uint8_t> bytes = FilledBlob(values, constant);
    struct Case
    {
        const char* name;
        size_t at;
        int64_t value;
        size_t width;
    };
    // Each of the six arrays takes 16 bytes of the record: a count at 16k and a pointer at 16k +
    // 8. Pointers are stored relative to their own address. The misaligned one sits at 8 and holds
    // 92, so it leads to byte 100, four past the record and no multiple of 16. The last two
    // offsets would overflow if they were added without a check.
    const Case cases[] = {
        { "count past the end", 48, 100000, 4 },
        { "pointer before the blob", 56, -4096, 8 },
        { "pointer past the end", 24, 1 << 20, 8 },
        { "misaligned vector pointer", 8, 4 + 96 - 8, 8 },
        { "count with null pointer", 88, 0, 8 },
        { "pointer of the largest offset", 24, std::numeric_limits<int64_t>::max(), 8 },
        { "pointer of the smallest offset", 56, std::numeric_limits<int64_t>::min(), 8 },
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> broken = bytes;
        // Copies the first bytes of a 64-bit number; on a little-endian machine these are the low
        // ones, so a 4-byte count arrives intact.
        std::memcpy(broken.data() + c.at, &c.value, c.width);
        EXPECT_FALSE(ValidateValueArrayBlob(BlobValidator(broken.data(), broken.size()), 0)) << c.name;
    }
    // One byte less than the record itself, so not even the counts and pointers may be read.
    EXPECT_FALSE(ValidateValueArrayBlob(BlobValidator(bytes.data(), 95), 0));
    std::vector<uint8_t> stream;
    WriteValueArrayStream(*values, stream);
    // Cuts the stream at every third length, starting from nothing. The reader may refuse or
    // return an array, but it must not claim more bytes than it was given.
    for (size_t cut = 0; cut < stream.size(); cut += 3)
    {
        size_t consumed;
        ValueArray* r = ReadValueArrayStream(stream.data(), cut, consumed, Heap());
        if (r != nullptr)
        {
            EXPECT_LE(consumed, cut);
        }
        DestroyValueArray(r, Heap());
    }
    std::vector<uint8_t> huge = stream;
    const int32_t count = 0x7fffffff;
    // The stream begins with a count, so this claims far more entries than the remaining bytes
    // could hold. The reader has to answer null.
    std::memcpy(huge.data(), &count, 4);
    size_t consumed;
    EXPECT_EQ(nullptr, ReadValueArrayStream(huge.data(), huge.size(), consumed, Heap()));
    DestroyValueArray(values, Heap());
    DestroyValueArrayConstant(constant, Heap());
}
}

// The one-pass fill of unset values gives what the four mask steps give, for
// every pair of flags of every kind.
TEST(ValueArrays, FillingUnsetValuesInOnePassMatchesTheFourSteps)
{
    const std::initializer_list<uint32_t> types = {kPositionType, kPositionType, kQuaternionType, kQuaternionType, kScaleType,
        kScaleType, kFloatType, kFloatType, kFloatType, kFloatType, kInt32Type, kInt32Type, kInt32Type, kInt32Type};
    Arrays steps(types);
    Arrays fused(types);
    // a: the defaults; b: the values; mask: the values' mask; accMask: admitted.
    for (Arrays* x : {&steps, &fused})
    {
        // There are four floats and four ints, so one loop serves both. Defaults start at 10 and
        // 20 and values at 0, so a result shows which side it came from.
        for (uint32_t i = 0; i < x->a->m_FloatValues.count; ++i)
        {
            x->a->m_FloatValues[i] = 10.0f + float(i);
            x->b->m_FloatValues[i] = float(i);
            x->a->m_IntValues[i] = 20 + int32_t(i);
            x->b->m_IntValues[i] = int32_t(i);
        }
        for (uint32_t i = 0; i < 2; ++i)
        {
            x->a->m_PositionValues[i].Store(float4(5, 5, 5, 0));
            x->a->m_QuaternionValues[i].Store(float4(0, 1, 0, 0));
            x->a->m_ScaleValues[i].Store(float4(2, 2, 2, 0));
        }
        // Floats and ints take all four (set, admitted) pairs; the vectors two each.
        const uint8_t set[] = {0, 0, 1, 1}, admit[] = {0, 1, 0, 1};
        for (uint32_t i = 0; i < 4; ++i)
        {
            x->mask->m_FloatValues[i] = x->mask->m_IntValues[i] = set[i];
            x->accMask->m_FloatValues[i] = x->accMask->m_IntValues[i] = admit[i];
        }
        // Vector 0 is unset and vector 1 set, and both are admitted. The pair of unset and not
        // admitted is covered by the floats and ints.
        for (uint32_t i = 0; i < 2; ++i)
        {
            x->mask->m_PositionValues[i] = x->mask->m_QuaternionValues[i] = x->mask->m_ScaleValues[i] = uint8_t(i);
            x->accMask->m_PositionValues[i] = x->accMask->m_QuaternionValues[i] = x->accMask->m_ScaleValues[i] = 1;
        }
    }
    // With set 0011 and admitted 0101, the mask becomes 1100, then 0100, which copies the default
    // into entry 1 alone, and finally 1011. The last inversion therefore leaves the filled entry
    // cleared and the others marked, and the single pass has to reproduce exactly that.
    InvertValueArrayMask(*steps.mask);
    AndValueArrayMask(*steps.accMask, *steps.mask);
    ValueArrayCopyMasked(*steps.a, *steps.b, *steps.mask);
    InvertValueArrayMask(*steps.mask);
    ValueArrayFillUnset(*fused.a, *fused.accMask, *fused.b, *fused.mask);
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps.b->m_FloatValues[i], fused.b->m_FloatValues[i]);
        EXPECT_EQ(steps.b->m_IntValues[i], fused.b->m_IntValues[i]);
        EXPECT_EQ(steps.mask->m_FloatValues[i], fused.mask->m_FloatValues[i]);
        EXPECT_EQ(steps.mask->m_IntValues[i], fused.mask->m_IntValues[i]);
    }
    // Checked against a fixed number as well, since the comparisons above would also pass if both
    // ways made the same mistake: the default of slot 1 is 10 + 1.
    EXPECT_EQ(11.0f, fused.b->m_FloatValues[1]); // unset and admitted: the default
    for (uint32_t i = 0; i < 2; ++i)
    {
        ExpectNear(float4(steps.b->m_PositionValues[i].Load()), fused.b->m_PositionValues[i]);
        ExpectNear(float4(steps.b->m_QuaternionValues[i].Load()), fused.b->m_QuaternionValues[i]);
        ExpectNear(float4(steps.b->m_ScaleValues[i].Load()), fused.b->m_ScaleValues[i]);
        EXPECT_EQ(steps.mask->m_PositionValues[i], fused.mask->m_PositionValues[i]);
    }
}

// A layer over a base fills what the base left unset from the defaults and
// marks everything: the one pass gives what the three steps give, with some
// values unset and with none.
TEST(ValueArrays, FillingEveryUnsetValueInOnePassMatchesTheThreeSteps)
{
    const std::initializer_list<uint32_t> types = {kPositionType, kPositionType, kQuaternionType, kScaleType, kFloatType, kFloatType,
        kFloatType, kInt32Type, kInt32Type};
    // The second round has nothing to fill, so the values must come through unchanged.
    for (const bool someUnset : {true, false})
    {
        SCOPED_TRACE(someUnset);
        Arrays steps(types);
        Arrays fused(types);
        for (Arrays* x : {&steps, &fused})
        {
            for (uint32_t i = 0; i < x->a->m_FloatValues.count; ++i)
            {
                x->a->m_FloatValues[i] = 10.0f + float(i);
                x->b->m_FloatValues[i] = float(i);
                // With gaps, floats 0 and 2 are unset and float 1 is set; without gaps all three
                // are set.
                x->mask->m_FloatValues[i] = someUnset ? uint8_t(i % 2) : 1;
            }
            for (uint32_t i = 0; i < x->a->m_IntValues.count; ++i)
            {
                x->a->m_IntValues[i] = 20 + int32_t(i);
                x->b->m_IntValues[i] = int32_t(i);
                x->mask->m_IntValues[i] = someUnset ? uint8_t(i % 2) : 1;
            }
            for (uint32_t i = 0; i < 2; ++i)
            {
                x->a->m_PositionValues[i].Store(float4(5, 5, 5, 0));
                x->b->m_PositionValues[i].Store(float4(1, 2, 3, 0));
                x->mask->m_PositionValues[i] = someUnset ? uint8_t(i) : 1;
            }
            x->a->m_QuaternionValues[0].Store(float4(0, 1, 0, 0));
            x->b->m_QuaternionValues[0].Store(float4(0, 0, 0, 1));
            x->mask->m_QuaternionValues[0] = someUnset ? 0 : 1;
            // The scale's flag is not touched here and stays as the Arrays constructor set it, so
            // the scale keeps its own 3 in both rounds.
            x->a->m_ScaleValues[0].Store(float4(2, 2, 2, 0));
            x->b->m_ScaleValues[0].Store(float4(3, 3, 3, 0));
        }
        // Nothing limits which values may be filled, so the inverted mask is used directly. The
        // mask is then set as a whole, which makes a second inversion needless.
        InvertValueArrayMask(*steps.mask);
        ValueArrayCopyMasked(*steps.a, *steps.b, *steps.mask);
        SetValueArrayMask(*steps.mask, true);
        ValueArrayFillUnsetAll(*fused.a, *fused.b, *fused.mask);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(steps.b->m_FloatValues[i], fused.b->m_FloatValues[i]) << i;
        for (uint32_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(steps.b->m_IntValues[i], fused.b->m_IntValues[i]) << i;
            ExpectNear(float4(steps.b->m_PositionValues[i].Load()), fused.b->m_PositionValues[i]);
            EXPECT_EQ(1, fused.mask->m_PositionValues[i]);
        }
        ExpectNear(float4(steps.b->m_QuaternionValues[0].Load()), fused.b->m_QuaternionValues[0]);
        ExpectNear(float4(steps.b->m_ScaleValues[0].Load()), fused.b->m_ScaleValues[0]);
        // Float 0 shows both outcomes: the default 10 where it was unset, its own 0 where it was
        // set.
        EXPECT_EQ(someUnset ? 10.0f : 0.0f, fused.b->m_FloatValues[0]);
        EXPECT_EQ(1, fused.mask->m_FloatValues[0]);
        EXPECT_EQ(1, fused.mask->m_IntValues[0]);
    }
}
