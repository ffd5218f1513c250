#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Math/EulerAngles.h"

namespace
{
const Vector3f kEulerSamples[] = {
    Vector3f(0.1f, 0.2f, 0.3f), Vector3f(-1.2f, 1.4f, 2.9f), Vector3f(3.0f, -1.45f, -3.0f),
    Vector3f(0.0f, 0.0f, 1.0f), Vector3f(2.5f, 0.7f, -0.4f), Vector3f(-3.1f, -0.01f, 0.0f)};

Vector3f Lanes(__m128 v)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return Vector3f(f[0], f[1], f[2]);
}

void ExpectSameRotation(const Quaternionf& a, const Quaternionf& b, float tol)
{
    EXPECT_NEAR(1.0f, std::fabs(Dot(a, b)), tol);
}
}

TEST(MathEuler, ZeroAnglesGiveIdentity)
{
    for (int o = 0; o < kRotationOrderCount; ++o)
        EXPECT_EQ(Quaternionf(0, 0, 0, 1), EulerToQuaternion(Vector3f::zero, (RotationOrder)o));
}

TEST(MathEuler, OrderComposesAxisRotations)
{
    // Order 4 (z, then x, then y) is qy * qx * qz.
    Vector3f e(0.3f, -0.7f, 1.1f);
    Quaternionf qx = AxisAngleToQuaternion(Vector3f::xAxis, e.x);
    Quaternionf qy = AxisAngleToQuaternion(Vector3f::yAxis, e.y);
    Quaternionf qz = AxisAngleToQuaternion(Vector3f::zAxis, e.z);
    const Quaternionf expected[6] = {qz * qy * qx, qy * qz * qx, qx * qz * qy, qz * qx * qy, qy * qx * qz, qx * qy * qz};
    for (int o = 0; o < kRotationOrderCount; ++o)
        ExpectSameRotation(expected[o], EulerToQuaternion(e, (RotationOrder)o), 1e-6f);
}

TEST(MathEuler, RoundTripEveryOrder)
{
    for (int o = 0; o < kRotationOrderCount; ++o)
    {
        for (const Vector3f& e : kEulerSamples)
        {
            // The middle (asin) axis of each order carries the +-1.45 sample's role.
            Vector3f input = e;
            const int middle[6] = {1, 2, 2, 0, 0, 1};
            std::swap(input[1], input[middle[o]]);
            Quaternionf q = EulerToQuaternion(input, (RotationOrder)o);
            Vector3f back = QuaternionToEuler(q, (RotationOrder)o);
            EXPECT_NEAR(input.x, back.x, 2e-4f) << "order " << o;
            EXPECT_NEAR(input.y, back.y, 2e-4f) << "order " << o;
            EXPECT_NEAR(input.z, back.z, 2e-4f) << "order " << o;

            __m128 qv = _mm_setr_ps(q.x, q.y, q.z, q.w);
            Vector3f vec = Lanes(QuaternionToEuler4(qv, (RotationOrder)o));
            EXPECT_NEAR(back.x, vec.x, 2e-5f) << "order " << o;
            EXPECT_NEAR(back.y, vec.y, 2e-5f) << "order " << o;
            EXPECT_NEAR(back.z, vec.z, 2e-5f) << "order " << o;
        }
    }
}

TEST(MathEuler, GimbalCaseReproducesRotation)
{
    // Order 4, +90 degrees about x: s = -0.5; z (applied first) becomes 0.
    float h = std::sqrt(0.5f);
    Vector3f e = QuaternionToEuler(Quaternionf(h, 0, 0, h), RotationOrderZXY);
    EXPECT_NEAR(kHalfPI, e.x, 1e-3f); // asin is steep next to 1
    EXPECT_NEAR(0.0f, e.y, 1e-6f);
    EXPECT_EQ(0.0f, e.z);

    const int firstAxis[6] = {0, 0, 1, 1, 2, 2};
    const int lastAxis[6] = {2, 1, 0, 2, 1, 0};
    const int middleAxis[6] = {1, 2, 2, 0, 0, 1};
    for (int o = 0; o < kRotationOrderCount; ++o)
    {
        for (float sign : {1.0f, -1.0f})
        {
            Vector3f in(0, 0, 0);
            in[firstAxis[o]] = 0.4f;
            in[middleAxis[o]] = sign * kHalfPI;
            in[lastAxis[o]] = -0.9f;
            Quaternionf q = EulerToQuaternion(in, (RotationOrder)o);

            Vector3f scalar = QuaternionToEuler(q, (RotationOrder)o);
            EXPECT_EQ(0.0f, scalar[firstAxis[o]]) << "order " << o;
            ExpectSameRotation(q, EulerToQuaternion(scalar, (RotationOrder)o), 1e-5f);

            Vector3f vec = Lanes(QuaternionToEuler4(_mm_setr_ps(q.x, q.y, q.z, q.w), (RotationOrder)o));
            EXPECT_EQ(0.0f, vec[lastAxis[o]]) << "order " << o;
            ExpectSameRotation(q, EulerToQuaternion(vec, (RotationOrder)o), 1e-4f);
        }
    }
}

TEST(MathEuler, JustBelowThresholdIsRegular)
{
    // Order 0 with s = xz - yw = -0.4999989 (a y rotation just short of 90 degrees).
    float angle = 2.0f * std::asin(0.4999989f * 2.0f) * 0.5f;
    Quaternionf q = EulerToQuaternion(Vector3f(0.25f, angle, 0.5f), RotationOrderXYZ);
    float s = q.x * q.z - q.y * q.w;
    ASSERT_LT(std::fabs(s), 0.499999f);
    Vector3f e = QuaternionToEuler(q, RotationOrderXYZ);
    EXPECT_NE(0.0f, e.x); // the regular formulas keep the first axis' angle
    ExpectSameRotation(q, EulerToQuaternion(e, RotationOrderXYZ), 1e-5f);
}

TEST(MathEuler, OrderOutOfRange)
{
    __m128 r = QuaternionToEuler4(_mm_setr_ps(0, 0, 0, 1), (RotationOrder)9);
    EXPECT_EQ(Vector3f(0, 0, 0), Lanes(r));
    EXPECT_EQ(Vector3f(0, 0, 0), QuaternionToEuler(Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), (RotationOrder)7));
}

TEST(MathEuler, SelectedAxesAreBitForBitTheFullConversion)
{
    const float h = std::sqrt(0.5f);
    const float pole = std::sin(0.25f * kPI);
    const Quaternionf table[] = {
        Quaternionf(0, 0, 0, 1), Quaternionf(0, 0, 0, -1), Quaternionf(-0.0f, -0.0f, -0.0f, 1),
        Quaternionf(-0.0f, 0.0f, -0.0f, -1),
        // Half turns (+-180 degrees) about each axis, with signed zeros about them.
        Quaternionf(1, 0, 0, 0), Quaternionf(0, 1, 0, 0), Quaternionf(0, 0, 1, 0), Quaternionf(0, -1, 0, -0.0f),
        Quaternionf(-0.0f, 1, -0.0f, 0), Quaternionf(0, 0, -1, 0.0f),
        // Quarter turns: the gimbal poles of each order's middle axis, both signs.
        Quaternionf(h, 0, 0, h), Quaternionf(-h, 0, 0, h), Quaternionf(0, h, 0, h), Quaternionf(0, -h, 0, h),
        Quaternionf(0, 0, h, h), Quaternionf(0, 0, -h, h), Quaternionf(pole, 0, 0, -pole),
        // A pole with a turn about another axis, and rotations just short of a pole.
        EulerToQuaternion(Vector3f(kHalfPI, 0.7f, -0.3f)), EulerToQuaternion(Vector3f(-kHalfPI, -2.0f, 1.0f)),
        EulerToQuaternion(Vector3f(1.5703f, 0.4f, 0.9f)), EulerToQuaternion(Vector3f(0.2f, kPI, -kPI)),
        EulerToQuaternion(Vector3f(-0.0f, -kPI, 0.0f)), EulerToQuaternion(Vector3f(0.3f, -1.2f, 2.8f))};
    for (int o = 0; o < kRotationOrderCount; ++o)
        for (const Quaternionf& q : table)
        {
            const Vector3f full = QuaternionToEuler(q, (RotationOrder)o);
            for (uint32_t axes = 0; axes < 8; ++axes)
            {
                const Vector3f some = QuaternionToEulerAxes(q, (RotationOrder)o, axes);
                for (int i = 0; i < 3; ++i)
                {
                    const float expected = (axes >> i) & 1 ? full[i] : 0.0f;
                    EXPECT_EQ(0, std::memcmp(&expected, &some[i], sizeof(float)))
                        << "order " << o << " q " << q.x << " " << q.y << " " << q.z << " " << q.w << " axes " << axes
                        << " axis " << i << ": " << some[i] << " against " << expected;
                }
            }
        }
    EXPECT_EQ(Vector3f(0, 0, 0), QuaternionToEulerAxes(Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), (RotationOrder)7, 7));
}

// Each set of axes has a body of its own: its estimates are bit for bit those of all
// three axes (the poles' exact fallback included), in both the returned and the
// stored forms; so is the stored form of the exact conversion.
TEST(MathEuler, EstimatedAxesAreBitForBitTheEstimateOfAllThree)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Quaternionf> rotations = {Quaternionf(0, 0, 0, 1), Quaternionf(-0.0f, 1, -0.0f, 0), Quaternionf(0, 0, 0, 0),
        Quaternionf(NAN, 0, 0, 1), Quaternionf(0, 0, 0, -3), EulerToQuaternion(Vector3f(kHalfPI, 0.7f, -0.3f)),
        EulerToQuaternion(Vector3f(1.5703f, 0.4f, 0.9f)), EulerToQuaternion(Vector3f(-kHalfPI, -2.0f, 1.0f))};
    for (int i = 0; i < 3000; ++i)
        rotations.push_back(Quaternionf(unit(random), unit(random), unit(random), unit(random)) * (i % 2 ? 1.0f : 1.7f));
    const auto same = [](const Vector3f& a, const Vector3f& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int o = 0; o < kRotationOrderCount; ++o)
        for (const Quaternionf& q : rotations)
        {
            const Vector3f all = QuaternionToEulerAxesEstimate(q, (RotationOrder)o, 7);
            for (uint32_t axes = 0; axes < 8; ++axes)
            {
                const Vector3f expected((axes & 1) ? all.x : 0.0f, (axes & 2) ? all.y : 0.0f, (axes & 4) ? all.z : 0.0f);
                Vector3f stored(-1, -1, -1), storedExact(-1, -1, -1);
                QuaternionToEulerAxesEstimate(q, (RotationOrder)o, axes, stored);
                QuaternionToEulerAxes(NormalizeSafe(q), (RotationOrder)o, axes, storedExact);
                const auto trace = [&] { return ::testing::Message() << "order " << o << " axes " << axes << " q " << q.x << " " << q.y << " " << q.z << " " << q.w; };
                EXPECT_TRUE(same(QuaternionToEulerAxesEstimate(q, (RotationOrder)o, axes), expected)) << trace();
                EXPECT_TRUE(same(stored, expected)) << trace();
                EXPECT_TRUE(same(storedExact, QuaternionToEulerAxes(NormalizeSafe(q), (RotationOrder)o, axes))) << trace();
            }
        }
    Vector3f outOfRange(-1, -1, -1);
    QuaternionToEulerAxesEstimate(Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), (RotationOrder)7, 7, outOfRange);
    EXPECT_EQ(Vector3f(0, 0, 0), outOfRange);
    outOfRange = Vector3f(-1, -1, -1);
    QuaternionToEulerAxes(Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), (RotationOrder)7, 7, outOfRange);
    EXPECT_EQ(Vector3f(0, 0, 0), outOfRange);
}

namespace
{
// Random rotations at lengths 1, 0.5, 2 and 1.0001 in turn.
void AddRandomRotations(std::vector<Quaternionf>& rotations, uint32_t seed, int count)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float lengths[] = {1.0f, 0.5f, 2.0f, 1.0001f};
    for (int i = 0; i < count; ++i)
        rotations.push_back(NormalizeSafe(Quaternionf(unit(random), unit(random), unit(random), unit(random))) * lengths[i % 4]);
}

// The angle `middle` on each of the three axes beside `other`, in every order.
void AddTurnsWithMiddle(std::vector<Quaternionf>& rotations, float middle, float other)
{
    for (int o = 0; o < kRotationOrderCount; ++o)
    {
        rotations.push_back(EulerToQuaternion(Vector3f(middle, other, -other * 0.5f), (RotationOrder)o));
        rotations.push_back(EulerToQuaternion(Vector3f(other, middle, 0.25f), (RotationOrder)o));
        rotations.push_back(EulerToQuaternion(Vector3f(-0.0f, other, middle), (RotationOrder)o));
    }
}
}

TEST(MathEuler, EstimatesStayWithinTheirBoundOfTheExactAngles)
{
    // Random rotations at lengths from 0.5 to 2, then poles, half turns and
    // near-pole turns of every order's axes; a quarter of the bound is kept as margin.
    std::vector<Quaternionf> rotations;
    AddRandomRotations(rotations, 7, 20000);
    for (float middle : {kHalfPI, -kHalfPI, 1.5703f, -1.5703f, 1.4663f, 1.4664f, 0.0f, kPI})
        for (float other : {0.0f, 0.7f, -2.0f, kPI, -kPI})
            AddTurnsWithMiddle(rotations, middle, other);
    for (const Quaternionf& q : {Quaternionf(0, 0, 0, 1), Quaternionf(-0.0f, 1, -0.0f, 0), Quaternionf(0, 0, -1, 0.0f), Quaternionf(0, 0, 0, -3)})
        rotations.push_back(q);
    float worst = 0;
    for (int o = 0; o < kRotationOrderCount; ++o)
        for (const Quaternionf& q : rotations)
            for (uint32_t axes : {1u, 2u, 4u, 7u})
            {
                const Vector3f exact = QuaternionToEulerAxes(NormalizeSafe(q), (RotationOrder)o, axes);
                const Vector3f estimate = QuaternionToEulerAxesEstimate(q, (RotationOrder)o, axes);
                for (int i = 0; i < 3; ++i)
                {
                    if (!((axes >> i) & 1))
                    {
                        EXPECT_EQ(0.0f, estimate[i]);
                    }
                    // A half turn may come out as +180 or -180 degrees: the same angle.
                    const float apart = std::fabs(estimate[i] - exact[i]);
                    worst = std::max(worst, std::min(apart, std::fabs(apart - kTwoPI)));
                }
            }
    EXPECT_LT(worst, kEulerAxesEstimateError * 0.25f);
    // Degenerate, not finite or out of range: the exact conversion's result, bit for bit.
    for (const Quaternionf& q : {Quaternionf(NAN, 0, 0, 1), Quaternionf(INFINITY, 0, 0, 1), Quaternionf(0, -INFINITY, 0, NAN),
             Quaternionf(0, 0, 0, 0), Quaternionf(1e-7f, 0, 0, 0)})
    {
        const Vector3f exact = QuaternionToEulerAxes(NormalizeSafe(q), RotationOrderZXY, 7);
        const Vector3f estimate = QuaternionToEulerAxesEstimate(q, RotationOrderZXY, 7);
        EXPECT_EQ(0, std::memcmp(&exact, &estimate, sizeof exact)) << q.x << " " << q.y << " " << q.z << " " << q.w;
    }
    EXPECT_EQ(Vector3f(0, 0, 0), QuaternionToEulerAxesEstimate(Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), (RotationOrder)7, 7));
}

namespace
{
// Float steps between a and b (of either sign): their distance on the ordered line of floats.
int64_t FloatSteps(float a, float b)
{
    const auto ordered = [](float f) {
        int32_t i;
        std::memcpy(&i, &f, sizeof i);
        return i < 0 ? -int64_t(i & 0x7fffffff) : int64_t(i);
    };
    return std::llabs(ordered(a) - ordered(b));
}
}

// The close form against the exact conversion over random rotations of several lengths, whole-degree
// turns and the gimbal edges of every order: each wanted angle within its bound,
// the rest 0; axis-aligned, gimbal, degenerate and not finite rotations bit for bit.
TEST(MathEuler, CloseAnglesStayWithinTheirStepsOfTheExactOnes)
{
    std::vector<Quaternionf> rotations;
    AddRandomRotations(rotations, 13, 30000);
    for (int degrees = -360; degrees <= 360; degrees += 7)
        for (int o = 0; o < kRotationOrderCount; ++o)
            rotations.push_back(EulerToQuaternion(Vector3f(0.5f, float(degrees), float(-2 * degrees)) * kDeg2Rad, (RotationOrder)o));
    // Around the gimbal threshold (|s| 0.499999, a middle angle of 89.92 degrees) and past it.
    for (float middle : {1.5687f, 1.5689f, 1.5692f, 1.5694f, 1.5703f, kHalfPI, 1.4664f})
        for (float other : {0.0f, 0.7f, -2.0f, kPI})
            for (float sign : {1.0f, -1.0f})
                AddTurnsWithMiddle(rotations, sign * middle, other);
    const auto same = [](const Vector3f& a, const Vector3f& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int64_t worst = 0;
    for (int o = 0; o < kRotationOrderCount; ++o)
        for (const Quaternionf& q : rotations)
            for (uint32_t axes = 0; axes < 8; ++axes)
            {
                const Vector3f exact = QuaternionToEulerAxes(NormalizeSafe(q), (RotationOrder)o, axes);
                Vector3f close(-1, -1, -1);
                QuaternionToEulerAxesClose(q, (RotationOrder)o, axes, close);
                for (int i = 0; i < 3; ++i)
                    if ((axes >> i) & 1)
                        worst = std::max(worst, FloatSteps(close[i], exact[i]));
                    else
                        EXPECT_TRUE(std::memcmp(&close[i], &exact[i], sizeof(float)) == 0) << "order " << o << " axes " << axes;
            }
    EXPECT_LE(worst, kEulerAxesCloseUlps);
    // Quarter and half turns about one axis (a state format's pinned angles), and what is not a rotation.
    std::vector<Quaternionf> exactly = {Quaternionf(0, 0, 0, 0), Quaternionf(NAN, 0, 0, 1), Quaternionf(INFINITY, 0, 0, 1),
        Quaternionf(0, -INFINITY, 0, NAN), Quaternionf(-0.0f, 1, -0.0f, 0), Quaternionf(0, 0, -1, 0.0f), Quaternionf(0, 0, 0, -3)};
    for (int turns = -4; turns <= 4; ++turns)
        for (int axis = 0; axis < 3; ++axis)
        {
            Vector3f euler(0, 0, 0);
            euler[axis] = float(turns) * kHalfPI;
            exactly.push_back(EulerToQuaternion(euler));
            const float half = float(turns) * 0.25f * kPI;
            Quaternionf q(0, 0, 0, std::cos(half));
            (&q.x)[axis] = std::sin(half);
            exactly.push_back(q);
        }
    for (int o = 0; o < kRotationOrderCount; ++o)
        for (const Quaternionf& q : exactly)
            for (uint32_t axes = 0; axes < 8; ++axes)
            {
                Vector3f close(-1, -1, -1);
                QuaternionToEulerAxesClose(q, (RotationOrder)o, axes, close);
                EXPECT_TRUE(same(close, QuaternionToEulerAxes(NormalizeSafe(q), (RotationOrder)o, axes)))
                    << "order " << o << " axes " << axes << " q " << q.x << " " << q.y << " " << q.z << " " << q.w;
            }
    Vector3f outOfRange(-1, -1, -1);
    QuaternionToEulerAxesClose(Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), (RotationOrder)7, 7, outOfRange);
    EXPECT_EQ(Vector3f(0, 0, 0), outOfRange);
}

// The conversions of many rotations at once are bit for bit those of each alone, in
// every order and set of axes, with the wide lanes and without: random rotations of
// several lengths, the estimate's and the close form's pole thresholds, quarter and
// half turns with signed zeros, lengths at the normalisation's edge, denormals, and what
// is not a rotation, in runs of every length.
TEST(MathEuler, ConversionsOfManyAreEachRotationsOwn)
{
    std::vector<Quaternionf> rotations;
    AddRandomRotations(rotations, 17, 2000);
    for (float middle : {kHalfPI, 1.4663f, 1.4664f, 1.4666f, 1.5689f, 1.5694f, 1.5703f, 0.5236f, 0.0f, kPI})
        for (float other : {0.0f, 0.7f, -2.0f, kPI})
            for (float sign : {1.0f, -1.0f})
                AddTurnsWithMiddle(rotations, sign * middle, other);
    for (const Quaternionf& q : {Quaternionf(0, 0, 0, 0), Quaternionf(NAN, 0, 0, 1), Quaternionf(INFINITY, 0, 0, 1),
             Quaternionf(-0.0f, 1, -0.0f, 0), Quaternionf(0, 0, -1, 0.0f), Quaternionf(0, -1, 0, -0.0f), Quaternionf(0, 0, 0, -3),
             Quaternionf(1e-4f, 0, 0, 0), Quaternionf(900, 0, 0, 10), Quaternionf(0.5f, -0.5f, 0.5f, 0.5f)})
        rotations.push_back(q);
    // Lengths at the normalisation's 1e-5 edge, denormal terms, squares past the float
    // range, and not a number or infinite in each place, either sign.
    for (float tiny : {9.99e-6f, 1e-5f, 1.0001e-5f, 1e-39f, 1e-45f, -1e-40f})
        for (const Quaternionf& q : {Quaternionf(tiny, 0, 0, 0), Quaternionf(0, -tiny, 0, tiny * 0.5f), Quaternionf(0.6f, tiny, -0.8f, tiny),
                 Quaternionf(tiny, 1e-39f, 1e-5f, -0.0f)})
            rotations.push_back(q);
    for (float odd : {NAN, -NAN, INFINITY, -INFINITY, 3e19f, -2e38f})
        for (int k = 0; k < 4; ++k)
        {
            Quaternionf q(0.5f, -0.5f, 0.5f, 0.5f);
            (&q.x)[k] = odd;
            rotations.push_back(q);
        }
    using Many = void (*)(const Quaternionf*, int32_t, RotationOrder, uint32_t, Vector3f*);
    using One = void (*)(const Quaternionf&, RotationOrder, uint32_t, Vector3f&);
    const struct
    {
        const char* name;
        Many many;
        One one;
    } forms[] = {{"close", &QuaternionsToEulerAxesClose, &QuaternionToEulerAxesClose},
        {"estimate", &QuaternionsToEulerAxesEstimate, &QuaternionToEulerAxesEstimate}};
    std::vector<Vector3f> many(rotations.size());
    for (const auto& form : forms)
        for (bool narrow : {false, true})
        {
            g_EulerAxesCloseForceNarrow = narrow;
            for (int o = 0; o < kRotationOrderCount; ++o)
                for (uint32_t axes = 0; axes < 8; ++axes)
                {
                    // Runs of 1 to 37 rotations, so every chunk's tail is met.
                    for (size_t start = 0, run = 1; start < rotations.size(); start += run, run = run % 37 + 1)
                    {
                        const size_t n = std::min(run, rotations.size() - start);
                        form.many(rotations.data() + start, int32_t(n), (RotationOrder)o, axes, many.data() + start);
                    }
                    for (size_t i = 0; i < rotations.size(); ++i)
                    {
                        Vector3f one(-1, -1, -1);
                        form.one(rotations[i], (RotationOrder)o, axes, one);
                        const Quaternionf& q = rotations[i];
                        ASSERT_EQ(0, std::memcmp(&one, &many[i], sizeof one))
                            << form.name << (narrow ? " narrow" : " wide") << " order " << o << " axes " << axes << " q " << q.x << " "
                            << q.y << " " << q.z << " " << q.w;
                    }
                }
        }
    g_EulerAxesCloseForceNarrow = false;
}
