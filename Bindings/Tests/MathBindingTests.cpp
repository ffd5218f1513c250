// The script API's value types and scalar math over the engine's math bindings:
// the worked values of each type, the engine-backed calls end to end, and the
// random generator seeded through the engine's state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Runtime/Math/Random/Random.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"
#include "ScriptAPI/CoreModule/Random.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
using namespace SedgeEngine;

// The scripting runtime is started once for the suite and then shared, so state such as the global
// generator carries over from one test to the next unless a test sets it itself.
class MathBindingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingForTests()); }
};

// Compares axis by axis with an absolute tolerance. The checks don't stop at the first miss, so
// one failing call can report all three axes; the reported position is inside this helper, not at
// the caller.
void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_F(MathBindingTest, ScalarMathWorkedValues)
{
    // Each row carries its own label because the calls have already run when the array is built,
    // and the loop sees nothing but numbers.
    struct Case
    {
        const char* what;
        float actual;
        float expected;
    };
    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. NaN fails ordered
    // comparisons, which leaves Sign at -1 and Clamp01 at 1. With swapped bounds, Clamp(5, 10, 0)
    // lets the lower bound win and gives 10. LerpAngle takes the short way from 350 to 10, +20
    // degrees, and half of that gives 360, not wrapped to 0. Repeat(-1, 3) is -1 + 3 = 2.
    const Case cases[] = {
        {"Round(2.5)", Mathf::Round(2.5f), 2.0f},
        {"Round(3.5)", Mathf::Round(3.5f), 4.0f},
        {"Round(-2.5)", Mathf::Round(-2.5f), -2.0f},
        {"Round(2.6)", Mathf::Round(2.6f), 3.0f},
        {"RoundToInt(-1.5)", float(Mathf::RoundToInt(-1.5f)), -2.0f},
        {"Sign(0)", Mathf::Sign(0.0f), 1.0f},
        {"Sign(-0)", Mathf::Sign(-0.0f), 1.0f},
        {"Sign(NaN)", Mathf::Sign(std::nanf("")), -1.0f},
        {"Clamp(5, 10, 0)", Mathf::Clamp(5.0f, 10.0f, 0.0f), 10.0f},
        {"InverseLerp(3, 3, 9)", Mathf::InverseLerp(3.0f, 3.0f, 9.0f), 0.0f},
        {"LerpAngle(350, 10, 0.5)", Mathf::LerpAngle(350.0f, 10.0f, 0.5f), 360.0f},
        {"Repeat(-1, 3)", Mathf::Repeat(-1.0f, 3.0f), 2.0f},
        {"Repeat(7, 3)", Mathf::Repeat(7.0f, 3.0f), 1.0f},
        {"MoveTowards(0, 10, 20)", Mathf::MoveTowards(0.0f, 10.0f, 20.0f), 10.0f},
        {"MoveTowards(0, -10, 3)", Mathf::MoveTowards(0.0f, -10.0f, 3.0f), -3.0f},
        {"Clamp01(NaN)", Mathf::Clamp01(std::nanf("")), 1.0f},
        {"NextPowerOfTwo(0)", float(Mathf::NextPowerOfTwo(0)), 0.0f},
        {"NextPowerOfTwo(1)", float(Mathf::NextPowerOfTwo(1)), 1.0f},
        {"NextPowerOfTwo(5)", float(Mathf::NextPowerOfTwo(5)), 8.0f},
        {"NextPowerOfTwo(17)", float(Mathf::NextPowerOfTwo(17)), 32.0f},
        {"NextPowerOfTwo(1024)", float(Mathf::NextPowerOfTwo(1024)), 1024.0f},
        {"NextPowerOfTwo(-3)", float(Mathf::NextPowerOfTwo(-3)), 0.0f},
        {"GammaToLinearSpace(1)", Mathf::GammaToLinearSpace(1.0f), 1.0f},
        {"GammaToLinearSpace(2)", Mathf::GammaToLinearSpace(2.0f), std::pow(2.0f, 2.2f)},
        {"GammaToLinearSpace(0.04)", Mathf::GammaToLinearSpace(0.04f), 0.04f / 12.92f},
    };
    // The comparison is exact, so an expected value that isn't a round number is written as the
    // float expression that yields it, such as 0.04f / 12.92f.
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    // Minus zero compares equal to zero, so only the sign bit can show that rounding -0.5 keeps
    // the sign.
    EXPECT_TRUE(std::signbit(Mathf::Round(-0.5f)));
    // The magnitude 2147483648 doesn't fit in 32 bits, where the largest value is 2147483647, so
    // the smallest integer comes back unchanged.
    EXPECT_EQ(Mathf::Abs(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min());
    // Near 1 the cut-off lies between a difference of 0.0000009, accepted, and 0.000002, refused.
    EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0000009f));
    EXPECT_FALSE(Mathf::Approximately(1.0f, 1.000002f));
    // This is the smallest normal float, not the smallest denormal one.
    EXPECT_EQ(Mathf::Epsilon, 1.17549435e-38f);
    // A plain C++ cast of NaN to an integer has no defined result, so the value script code gets
    // is pinned here.
    EXPECT_EQ(Mathf::RoundToInt(std::nanf("")), std::numeric_limits<int32_t>::min());
}

TEST_F(MathBindingTest, SmoothDampStopsAtTheTargetAndIgnoresZeroTime)
{
    // The velocity goes in by reference and is read and written by the call. It starts away from
    // zero so that an unwanted reset would show.
    float velocity = 3.0f;
    // No time: the value and the velocity stay, nothing becomes NaN.
    EXPECT_EQ(Mathf::SmoothDamp(5.0f, 5.0f, velocity, 0.3f, Mathf::Infinity, 0.0f), 5.0f);
    EXPECT_EQ(velocity, 3.0f);
    Vector3 velocity3{1, 2, 3};
    const Vector3 still = Vector3::SmoothDamp(Vector3{1, 1, 1}, Vector3{1, 1, 1}, velocity3, 0.3f, Mathf::Infinity, 0.0f);
    // Equals compares exactly; the == operator would let a small drift through.
    EXPECT_TRUE(still.Equals(Vector3{1, 1, 1}));
    EXPECT_TRUE(velocity3.Equals(Vector3{1, 2, 3}));

    // A step that would pass the target lands on it with zero velocity.
    velocity = 100.0f;
    // Undamped, 100 units a second for 0.1 seconds covers 10 units, far beyond the target at 1, so
    // the step is cut off there.
    EXPECT_EQ(Mathf::SmoothDamp(0.0f, 1.0f, velocity, 1.0f, Mathf::Infinity, 0.1f), 1.0f);
    EXPECT_EQ(velocity, 0.0f);
    velocity3 = Vector3{100, 0, 0};
    EXPECT_TRUE(Vector3::SmoothDamp(Vector3{}, Vector3{1, 0, 0}, velocity3, 1.0f, Mathf::Infinity, 0.1f).Equals(Vector3{1, 0, 0}));
    EXPECT_TRUE(velocity3.Equals(Vector3{}));
    // A small maximum speed limits the step to maxSpeed * smoothTime.
    velocity3 = Vector3{};
    // The limit is 2 * 1 = 2 units of the 100 to go. The long time of 1000 lets the motion settle,
    // so the result is almost exactly 2.
    const Vector3 step = Vector3::SmoothDamp(Vector3{}, Vector3{100, 0, 0}, velocity3, 1.0f, 2.0f, 1000.0f);
    EXPECT_NEAR(step.x, 2.0f, 1e-4f);
}

TEST_F(MathBindingTest, VectorEqualityThresholdsAndIndexers)
{
    const Vector3 a{1, 2, 3};
    const Vector3 b{1.000001f, 2, 3};
    // The operator tolerates a difference of about one millionth, while Equals wants identical
    // components. Code that swaps one for the other changes its result for a and b.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.Equals(b));
    EXPECT_FALSE(a.Equals(sr::Box(b)));
    EXPECT_TRUE(a.Equals(sr::Box(a)));
    // The boxed form checks the type before the values: a Vector4 with the same first three
    // components is still not equal.
    EXPECT_FALSE(a.Equals(sr::Box(Vector4{1, 2, 3, 0})));

    // A length of 1e-5 is still treated as zero and gives the zero vector; 1.1e-5 is just long
    // enough to be scaled to length 1. The in-place form below follows the same rule.
    EXPECT_TRUE(Vector3::Normalize(Vector3{1e-5f, 0, 0}).Equals(Vector3::zeroVector));
    EXPECT_NEAR(Vector3::Normalize(Vector3{1.1e-5f, 0, 0}).x, 1.0f, 1e-6f);
    Vector2 small{1e-5f, 0};
    small.Normalize();
    EXPECT_TRUE(small.Equals(Vector2::zeroVector));

    // A zero vector has no direction, so the angle is defined as 0 and the projection below as
    // zero, where a plain division by the length would give NaN.
    EXPECT_EQ(Vector3::Angle(Vector3::zeroVector, Vector3{1, 0, 0}), 0.0f);
    EXPECT_NEAR(Vector3::Angle(Vector3{1, 0, 0}, Vector3{-1, 0, 0}), 180.0f, 1e-4f);
    EXPECT_TRUE(Vector3::Project(Vector3{1, 2, 3}, Vector3::zeroVector).Equals(Vector3::zeroVector));
    // The distance is about 0.224, less than the step of 1, so the result is the target itself
    // with no rounding.
    EXPECT_TRUE(Vector3::MoveTowards(Vector3{0, 0, 0}, Vector3{0.1f, 0.2f, 0}, 1.0f).Equals(Vector3{0.1f, 0.2f, 0}));
    EXPECT_TRUE(ToVector3(Vector2{1, 2}).Equals(Vector3{1, 2, 0}));
    EXPECT_TRUE(ToVector4(Vector3{1, 2, 3}).Equals(Vector4{1, 2, 3, 0}));

    Vector2 v2{};
    Vector3 v3{};
    Vector4 v4{};
    // Valid indices run from 0 to one less than the number of components, so these are the first
    // index past the end of each type, and then one below zero.
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { v2.get_Item(2); }));
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { v3.set_Item(3, 1.0f); }));
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { v4.get_Item(4); }));
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { v4.get_Item(-1); }));
    v3.set_Item(2, 7.0f);
    EXPECT_EQ(v3.z, 7.0f);
}

TEST_F(MathBindingTest, QuaternionThroughTheEngine)
{
    // A positive quarter turn about y takes +z to +x, and one about x takes +z to -y. These two
    // lines fix the direction of rotation for the whole API.
    ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3{0, 0, 1}, Vector3{1, 0, 0});
    ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3{0, 0, 1}, Vector3{0, -1, 0});
    // Euler round trips, the angles made positive on the way back.
    const Vector3 angles[] = {{0, 0, 0}, {10, 20, 30}, {45, 270, 300}, {80, 359, 1}, {0, 270, 0}};
    for (const Vector3& e : angles)
        ExpectNear(Quaternion::Euler(e).get_eulerAngles(), e, 2e-3f);
    ExpectNear(Quaternion::Euler(0, -90, 0).get_eulerAngles(), Vector3{0, 270, 0}, 2e-3f);
    // A tiny negative angle is left alone instead of becoming 359.996, so rounding noise around
    // zero stays near zero.
    EXPECT_EQ(Quaternion::Internal_MakePositive(Vector3{-0.004f, 0, 0}).x, -0.004f);

    const Quaternion q = Quaternion::Euler(10, 20, 30);
    // Negating all four components describes the same rotation. Angle sees no difference, but ==
    // tells the two apart, so it can't be used to ask whether two rotations are the same.
    const Quaternion minusQ{-q.x, -q.y, -q.z, -q.w};
    EXPECT_EQ(Quaternion::Angle(q, q), 0.0f);
    EXPECT_EQ(Quaternion::Angle(q, minusQ), 0.0f);
    EXPECT_FALSE(q == minusQ);
    // With no angle left to turn, dividing the step by the angle would be a division by zero; the
    // target comes back exactly.
    EXPECT_TRUE(Quaternion::RotateTowards(q, q, 5.0f).Equals(q));
    EXPECT_TRUE(Quaternion::AngleAxis(90.0f, Vector3::zeroVector).Equals(Quaternion::identityQuaternion));

    const Quaternion b = Quaternion::Euler(0, 90, 0);
    // The clamped form treats 2 as 1. The unclamped one below carries on past the end, so twice 90
    // degrees gives 180.
    EXPECT_TRUE(Quaternion::Slerp(Quaternion::identityQuaternion, b, 2.0f).Equals(Quaternion::Slerp(Quaternion::identityQuaternion, b, 1.0f)));
    EXPECT_NEAR(Quaternion::Angle(Quaternion::SlerpUnclamped(Quaternion::identityQuaternion, b, 2.0f), Quaternion::identityQuaternion), 180.0f, 0.1f);
    // The inverse only negates x, y and z. It doesn't divide by the squared length, here 1 + 4 + 9
    // + 16 = 30, so it is a true inverse for unit quaternions alone.
    const Quaternion inverse = Quaternion::Inverse(Quaternion{1, 2, 3, 4});
    EXPECT_TRUE(inverse.Equals(Quaternion{-1, -2, -3, 4}));

    // The capture has to exist before the call whose message it is to hold.
    LogEntryCapture log;
    EXPECT_TRUE(Quaternion::LookRotation(Vector3::zeroVector).Equals(Quaternion::identityQuaternion));
    EXPECT_TRUE(log.Has("Look rotation viewing vector is zero"));
    ExpectNear(Quaternion::LookRotation(Vector3{1, 0, 0}) * Vector3{0, 0, 1}, Vector3{1, 0, 0});
}

// The angles a networked transform sends come from one engine call: for each set of
// axes, exact or estimated, bit for bit the script layer's own conversion of the
// engine's radians (eulerAngles' 0-360 degrees), and with every axis exactly eulerAngles.
TEST_F(MathBindingTest, TheChosenAxesEulerAnglesAreTheScriptLayersDegreesOfTheEnginesRadians)
{
    using Call = void (*)(Quaternion*, int32_t, Vector3*);
    // The lookup gives an untyped pointer, so the compiler can't check it: the parameters of Call
    // must agree with those spelled out in each signature string.
    const auto resolve = [](const char* signature) { return reinterpret_cast<Call>(const_cast<void*>(sr::ResolveInternalCall(signature))); };
    const Call radians = resolve("SedgeEngine.Quaternion::Internal_ToEulerRadAxes_Injected(SedgeEngine.Quaternion&,System.Int32,SedgeEngine.Vector3&)");
    const Call degrees = resolve("SedgeEngine.Quaternion::Internal_ToEulerAnglesAxes_Injected(SedgeEngine.Quaternion&,System.Int32,SedgeEngine.Vector3&)");
    ASSERT_TRUE(radians != nullptr && degrees != nullptr);
    // A fixed seed repeats the generator's sequence, so a failing rotation comes up again on the
    // next run.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Turns about y around the wrap at 0 and 360 degrees, poles, half turns, then random ones.
    std::vector<Quaternion> rotations = {Quaternion{0, 0, 0, 1}, Quaternion{0, 1, 0, 0}, Quaternion{0.7071068f, 0, 0, 0.7071068f},
        Quaternion{0, 0, 0, 0}, Quaternion{0, 0, 0, -2}};
    for (float yaw : {-0.01f, -0.0057f, -0.0058f, 0.0f, 359.99f, 359.9943f, 359.9942f, 180.0f, 90.0f})
        rotations.push_back(Quaternion::Euler(0, yaw, 0));
    // The components are drawn independently and not normalised, so the calls are also held to the
    // same answers for quaternions that aren't of unit length.
    for (int i = 0; i < 2000; ++i)
        rotations.push_back(Quaternion{unit(random), unit(random), unit(random), unit(random)});
    // Comparing bytes tells 0 from -0 and lets identical NaNs match, neither of which == would do.
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (Quaternion q : rotations)
        for (int32_t mask = 0; mask < 16; ++mask)
        {
            // Starting at -1 shows that an axis left out of the mask is really written as 0 and
            // not merely skipped.
            Vector3 rad{}, sent{-1, -1, -1};
            radians(&q, mask, &rad);
            degrees(&q, mask, &sent);
            // The reference comes from the radians call with the same mask, so estimates are
            // compared with estimates.
            const Vector3 script = Quaternion::Internal_MakePositive(rad * Mathf::Rad2Deg);
            const float wanted[3] = {script.x, script.y, script.z}, got[3] = {sent.x, sent.y, sent.z};
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(same(got[i], (mask >> i) & 1 ? wanted[i] : 0.0f))
                    << "mask " << mask << " axis " << i << " q " << q.x << " " << q.y << " " << q.z << " " << q.w << ": " << got[i];
        }
    for (Quaternion q : rotations)
    {
        Vector3 sent{};
        // Mask 7 is 1 + 2 + 4, every axis without the estimate.
        degrees(&q, 7, &sent);
        const Vector3 script = q.get_eulerAngles();
        EXPECT_TRUE(same(sent.x, script.x) && same(sent.y, script.y) && same(sent.z, script.z)) << q.x << " " << q.y << " " << q.z << " " << q.w;
    }
    // Bit 4 (its close angles): each within two float steps of the exact degrees, the rest 0;
    // with bit 3 as well, the estimates.
    const auto steps = [](float a, float b) {
        int32_t i, j;
        std::memcpy(&i, &a, sizeof i);
        std::memcpy(&j, &b, sizeof j);
        // Counts how many representable floats lie between a and b. Float bits hold a sign and a
        // magnitude, so negative values are mapped to minus their magnitude, which puts all floats
        // in order and both zeros at 0. The bits 0x3f800000 and 0x3f800001, for instance, are one
        // step apart. The difference can exceed 32 bits, hence the 64-bit arithmetic.
        return std::llabs((i < 0 ? -int64_t(i & 0x7fffffff) : int64_t(i)) - (j < 0 ? -int64_t(j & 0x7fffffff) : int64_t(j)));
    };
    for (Quaternion q : rotations)
        for (int32_t mask = 16; mask < 32; ++mask)
        {
            Vector3 exact{}, close{-1, -1, -1};
            // Dropping bit 4 gives the reference: mask 21 (16 + 4 + 1) is checked against mask 5,
            // and mask 29 against the estimates of mask 13.
            degrees(&q, mask & 15, &exact);
            degrees(&q, mask, &close);
            const float wanted[3] = {exact.x, exact.y, exact.z}, got[3] = {close.x, close.y, close.z};
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE((mask & 8) ? same(got[i], wanted[i]) : steps(got[i], wanted[i]) <= 2)
                    << "mask " << mask << " axis " << i << " q " << q.x << " " << q.y << " " << q.z << " " << q.w << ": " << got[i] << " against " << wanted[i];
        }
}

TEST_F(MathBindingTest, MatricesAndTheirEngineCalls)
{
    Matrix4x4 m = Matrix4x4::TRS(Vector3{1, 2, 3}, Quaternion::Euler(0, 90, 0), Vector3{2, 2, 2});
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { m.get_Item(16); }));
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { m.get_Item(-1); }));
    // Row 3, column 3 is flat index 3 + 3 * 4 = 15, the last valid one.
    EXPECT_EQ(m.get_Item(3, 3), m.get_Item(15));
    EXPECT_TRUE((Matrix4x4::identityMatrix * m).Equals(m));
    ExpectNear(Matrix4x4::TRS(Vector3{1, 2, 3}, Quaternion::identityQuaternion, Vector3::oneVector).MultiplyPoint3x4(Vector3{1, 1, 1}),
        Vector3{2, 3, 4});
    ExpectNear(Matrix4x4::identityMatrix.MultiplyPoint(Vector3{4, 5, 6}), Vector3{4, 5, 6});
    Matrix4x4 projective = Matrix4x4::identityMatrix;
    // The point's fourth coordinate becomes 2, and MultiplyPoint divides by it: (4, 6, 8) / 2 =
    // (2, 3, 4).
    projective.m33 = 2.0f;
    ExpectNear(projective.MultiplyPoint(Vector3{4, 6, 8}), Vector3{2, 3, 4});
    ExpectNear(m.get_inverse().MultiplyPoint3x4(m.MultiplyPoint3x4(Vector3{5, 6, 7})), Vector3{5, 6, 7}, 1e-4f);
    // A matrix that can't be inverted gives the zero matrix, not infinities, so a caller can test
    // for that.
    EXPECT_TRUE(Matrix4x4::Inverse(Matrix4x4::zeroMatrix).Equals(Matrix4x4::zeroMatrix));
    ExpectNear(m.get_lossyScale(), Vector3{2, 2, 2});

    Matrix4x4 nan = Matrix4x4::identityMatrix;
    nan.m01 = std::nanf("");
    // A NaN element makes a matrix unequal even to itself under Equals. Rect's Equals, tested
    // further down, answers the other way.
    EXPECT_FALSE(nan.Equals(nan));
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { m.GetColumn(4); }));
}

TEST_F(MathBindingTest, ColoursBoundsRectsRaysAndPlanes)
{
    // Channels are clamped to 0..1, scaled by 255 and cut off rather than rounded: 0.999 * 255 =
    // 254.7 gives 254, and 127.5 gives 127.
    const Color32 c = Color32::op_Implicit(Color{0.999f, 0.5f, -1.0f, 2.0f});
    EXPECT_TRUE(c.Equals(Color32{254, 127, 0, 255}));
    EXPECT_EQ(Color::RGB(1, 1, 1).a, 1.0f);
    const Color x{0.2f, 0.4f, 0.6f, 1.0f};
    const Color y{0.2f, 0.400001f, 0.6f, 1.0f};
    EXPECT_TRUE(x == y);
    EXPECT_FALSE(x.Equals(y));
    EXPECT_TRUE(Color::Lerp(x, Color::get_black(), 2.0f).Equals(Color::get_black()));
    EXPECT_TRUE(Color::Lerp(x, Color::get_black(), -1.0f).Equals(x));
    // The value 2 is converted without being clamped to 1, so bright colours keep their range.
    const Color linear = Color{0.5f, 1.0f, 2.0f, 1.0f}.get_linear();
    EXPECT_TRUE(linear.Equals(Color{Mathf::GammaToLinearSpace(0.5f), 1.0f, Mathf::GammaToLinearSpace(2.0f), 1.0f}));

    // Create takes the centre and the full size, so this box runs from -1 to 1 on each axis. The
    // point at 0.5 is inside and changes nothing; the one at x = 3 moves only the x maximum.
    Bounds box = Bounds::Create(Vector3{}, Vector3{2, 2, 2});
    box.Encapsulate(Vector3{0.5f, 0.5f, 0.5f});
    EXPECT_TRUE(box.Equals(Bounds::Create(Vector3{}, Vector3{2, 2, 2})));
    box.Encapsulate(Vector3{3, 0, 0});
    ExpectNear(box.get_max(), Vector3{3, 1, 1});
    // A negative size isn't put right: the half size is -1, which leaves the minimum at 1 and the
    // maximum at -1.
    const Bounds inverted = Bounds::Create(Vector3{}, Vector3{-2, -2, -2});
    EXPECT_GT(inverted.get_min().x, inverted.get_max().x);

    const Rect r{1, 2, 3, 4};
    // The rectangle covers x from 1 up to 4. The lower edge belongs to it and the upper edge
    // doesn't, so rectangles side by side don't share points.
    EXPECT_TRUE(r.Contains(Vector2{1, 2}));
    EXPECT_FALSE(r.Contains(Vector2{4, 2}));
    EXPECT_FALSE((Rect{0, 0, -2, 2}).Contains(Vector2{-1, 1}));
    EXPECT_TRUE(Rect::MinMaxRect(1, 2, 4, 8).Equals(Rect{1, 2, 3, 6}));
    EXPECT_FALSE((Rect{0, 0, 1, 1}).Overlaps(Rect{1, 0, 1, 1}));
    // A width of -2 from x = 2 covers 0 to 2 backwards. It overlaps nothing here unless the last
    // argument allows inverted rectangles.
    EXPECT_FALSE((Rect{2, 0, -2, 1}).Overlaps(Rect{0.5f, 0, 1, 1}));
    EXPECT_TRUE((Rect{2, 0, -2, 1}).Overlaps(Rect{0.5f, 0, 1, 1}, true));
    const Rect nan{std::nanf(""), 0, 0, 0};
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan.Equals(nan));

    const Ray ray = Ray::Create(Vector3{1, 1, 1}, Vector3{0, 0, 5});
    EXPECT_TRUE(ray.get_direction().Equals(Vector3{0, 0, 1}));
    // A zero direction stays zero, so every distance along the ray gives its origin.
    EXPECT_TRUE(Ray::Create(Vector3{1, 1, 1}, Vector3{}).GetPoint(9.0f).Equals(Vector3{1, 1, 1}));

    const Plane ground = Plane::FromNormalAndPoint(Vector3{0, 2, 0}, Vector3{0, -1, 0});
    float enter = -1.0f;
    EXPECT_FALSE(ground.Raycast(Ray::Create(Vector3{0, 5, 0}, Vector3{1, 0, 0}), enter));
    // The distance is written even when the answer is false: 0 for a parallel ray, and -6 below
    // for a plane behind the ray. Only the return value says whether there was a hit.
    EXPECT_EQ(enter, 0.0f);
    EXPECT_TRUE(ground.Raycast(Ray::Create(Vector3{0, 5, 0}, Vector3{0, -1, 0}), enter));
    // The plane lies at y = -1 and the ray starts at y = 5, so the distance is 5 + 1 = 6.
    EXPECT_FLOAT_EQ(enter, 6.0f);
    EXPECT_FALSE(ground.Raycast(Ray::Create(Vector3{0, 5, 0}, Vector3{0, 1, 0}), enter));
    EXPECT_FLOAT_EQ(enter, -6.0f);
}

TEST_F(MathBindingTest, RandomDrawsFromTheEngineGenerator)
{
    Rand& engine = GetGlobalRand();
    engine.SetSeed(1234);
    // A second generator with the same seed predicts the engine's draws. The two stay in step only
    // while they make the same draws in the same order.
    Rand expected(1234);
    EXPECT_EQ(Random::get_value(), expected.GetFloat());
    EXPECT_EQ(Random::Range(-3, 9), expected.RangeInt(-3, 9));

    // Equal bounds answer without a draw.
    const Rand before = engine;
    EXPECT_EQ(Random::Range(5, 5), 5);
    EXPECT_EQ(before.w, engine.w);

    struct Case
    {
        int32_t min, max, low, high;
    };
    // The second bound is excluded in either direction: {0, 10} gives 0 to 9, while {10, 0} counts
    // down from 10 and gives 1 to 10. {1, 0} can therefore only give 1.
    const Case cases[] = {{0, 1, 0, 0}, {1, 0, 1, 1}, {0, 10, 0, 9}, {10, 0, 1, 10}, {5, 2, 3, 5}};
    for (const Case& c : cases)
        for (int i = 0; i < 200; ++i)
        {
            const int32_t v = Random::Range(c.min, c.max);
            ASSERT_GE(v, c.low) << c.min << ".." << c.max;
            ASSERT_LE(v, c.high) << c.min << ".." << c.max;
        }
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_GE(Random::get_rotation().w, 0.0f);
        // The float form also accepts reversed bounds, but here both ends are allowed.
        const float f = Random::Range(1.0f, 0.0f);
        ASSERT_TRUE(f >= 0.0f && f <= 1.0f);
        ASSERT_LE(Random::get_insideUnitSphere().get_magnitude(), 1.0001f);
        ASSERT_NEAR(Random::get_onUnitSphere().get_magnitude(), 1.0f, 1e-4f);
    }
}
}
