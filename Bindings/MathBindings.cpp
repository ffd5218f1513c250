/*
 * Implements the native half of the script Random, Matrix4x4, Vector3, Quaternion and Mathf
 * classes. Structs are passed by pointer, and functions that give one back write it through their
 * last parameter, ret. The random functions all draw from one global generator, so each call moves
 * the sequence on for every other user of it. The quaternion functions share the ZXY rotation
 * order for Euler angles; the basic conversions work in radians, and a second layer turns selected
 * axes into the degrees scripts expect. The registration functions at the end bind one script
 * class each.
 */
#include "Bindings/MathBindings.h"

#include <cmath>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Random/Random.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
constexpr float kTwoPi = 6.2831855f;

// --- SedgeEngine.Random: draws from the engine's one generator.

float Random_get_value()
{
    return GetGlobalRand().GetFloat();
}

float Random_Range(float min, float max)
{
    return GetGlobalRand().Range(min, max);
}

int32_t Random_RandomRangeInt(int32_t min, int32_t max)
{
    return GetGlobalRand().RangeInt(min, max);
}

void Random_get_onUnitSphere_Injected(Vector3f* ret)
{
    // Two draws are taken, first for the height and then for the angle. Their number and order
    // decide what later callers get from the same seed, so they should not be rearranged.
    Rand& r = GetGlobalRand();
    // Equal slices of height cover equal areas of a sphere, so an even z gives evenly spread
    // points. A draw of 0.25 gives z = 0.5.
    const float z = 1.0f - 2.0f * r.GetFloat();
    const float angle = (1.0f - r.GetFloat()) * kTwoPi;
    // This is the radius of the circle at height z, which makes the result's length 1: for z = 0.5
    // it is about 0.866, and 0.25 + 0.75 = 1.
    const float s = std::sqrt(1.0f - z * z);
    *ret = Vector3f(s * std::cos(angle), s * std::sin(angle), z);
}

void Random_get_insideUnitSphere_Injected(Vector3f* ret)
{
    Rand& r = GetGlobalRand();
    // The direction is found as in Random_get_onUnitSphere_Injected, and a third draw then sets
    // the distance from the centre.
    const float z = 1.0f - 2.0f * r.GetFloat();
    const float angle = (1.0f - r.GetFloat()) * kTwoPi;
    // Volume grows with the cube of the radius, so the cube root keeps points from crowding at the
    // centre. A draw of 0.125 gives radius 0.5, the inner half that holds one eighth of the
    // volume.
    const float radius = std::pow(r.GetFloat(), 0.33333334f);
    const float s = std::sqrt(1.0f - z * z);
    *ret = Vector3f(s * std::cos(angle) * radius, s * std::sin(angle) * radius, z * radius);
}

void Random_get_rotation_Injected(Quaternionf* ret)
{
    Rand& r = GetGlobalRand();
    // Four draws fill x, y, z and w in that order, each mapped to the range -1 to 1, and the
    // result is then scaled to unit length.
    Quaternionf q;
    q.x = 1.0f - 2.0f * r.GetFloat();
    q.y = 1.0f - 2.0f * r.GetFloat();
    q.z = 1.0f - 2.0f * r.GetFloat();
    q.w = 1.0f - 2.0f * r.GetFloat();
    q = NormalizeSafe(q);
    // q and -q are the same rotation; the one with a non-negative w is returned.
    if (q.w < 0.0f)
        q = -q;
    *ret = q;
}

// --- SedgeEngine.Matrix4x4

void Matrix4x4_GetLossyScale_Injected(const Matrix4x4f* m, Vector3f* ret)
{
    *ret = m->GetLossyScale();
}

void Matrix4x4_TRS_Injected(const Vector3f* position, const Quaternionf* rotation, const Vector3f* scale, Matrix4x4f* ret)
{
    ret->SetTRS(*position, *rotation, *scale);
}

void Matrix4x4_Inverse_Injected(const Matrix4x4f* m, Matrix4x4f* ret)
{
    // A singular matrix leaves the all-zero result the inversion writes.
    const Matrix4x4f copy = *m;
    // Reading from the copy lets m and ret point to the same matrix without the input being
    // overwritten midway.
    copy.InvertGeneral(*ret);
}

// --- SedgeEngine.Vector3 and SedgeEngine.Quaternion

float Clamp01(float t)
{
    // NaN fails both comparisons and is returned as NaN.
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

void Vector3_Slerp_Injected(const Vector3f* a, const Vector3f* b, float t, Vector3f* ret)
{
    *ret = SlerpVector(*a, *b, Clamp01(t));
}

// The conjugate equals the inverse only for a unit quaternion, so q is expected to be normalised.
void Quaternion_Inverse_Injected(const Quaternionf* q, Quaternionf* ret)
{
    *ret = Conjugate(*q);
}

void Quaternion_Slerp_Injected(const Quaternionf* a, const Quaternionf* b, float t, Quaternionf* ret)
{
    *ret = Slerp(*a, *b, Clamp01(t));
}

// Without the clamp, a t of 1.5 carries on past b instead of stopping there.
void Quaternion_SlerpUnclamped_Injected(const Quaternionf* a, const Quaternionf* b, float t, Quaternionf* ret)
{
    *ret = Slerp(*a, *b, t);
}

void Quaternion_Lerp_Injected(const Quaternionf* a, const Quaternionf* bIn, float t, Quaternionf* ret)
{
    Quaternionf b = *bIn;
    // Since b and -b are the same rotation, the one nearer to a is used, so the blend takes the
    // shorter way round.
    if (Dot(*a, b) < 0.0f)
        b = -b;
    t = Clamp01(t);
    // A straight blend of two unit quaternions is shorter than 1 and has to be scaled back. After
    // the flip above their dot product is not negative, so the length stays at about 0.707 or more
    // and the division is well away from zero.
    const Quaternionf r = *a + (b - *a) * t;
    *ret = r / Magnitude(r);
}

void Quaternion_Internal_FromEulerRad_Injected(const Vector3f* euler, Quaternionf* ret)
{
    *ret = EulerToQuaternion(*euler, RotationOrderZXY);
}

void Quaternion_Internal_ToEulerRad_Injected(const Quaternionf* q, Vector3f* ret)
{
    *ret = QuaternionToEuler(NormalizeSafe(*q), RotationOrderZXY);
}

// The angles of the axes set in axes (bit 0 x, 1 y, 2 z) only, the others 0; with
// bit 3 their estimates (within kEulerAxesEstimateError radians).
void Quaternion_Internal_ToEulerRadAxes_Injected(const Quaternionf* q, int32_t axes, Vector3f* ret)
{
    // The low three bits choose the axes and bit 3 the method: 5 asks for exact x and z, 13 for
    // estimates of the same two. The estimate takes q as it is, while the exact path normalises it
    // first.
    if ((uint32_t(axes) & 8u) != 0)
        QuaternionToEulerAxesEstimate(*q, RotationOrderZXY, uint32_t(axes) & 7u, *ret);
    else
        QuaternionToEulerAxes(NormalizeSafe(*q), RotationOrderZXY, uint32_t(axes) & 7u, *ret);
}

// Degrees as the script layer's eulerAngles gives them from these radians: a turn
// added below -0.0057 degrees, taken off above 359.994.
float ScriptEulerDegrees(float radians)
{
    // -90 degrees becomes 270, but -0.001 stays as it is, so rounding noise around zero does not
    // jump to nearly 360. At the other end 359.995 becomes about -0.005.
    const float degrees = radians * 57.29578f;
    if (degrees < -0.005729578f)
        return degrees + 360.0f;
    if (degrees > 359.99426f)
        return degrees - 360.0f;
    return degrees;
}

// Those angles in those degrees, for the chosen axes only (the others 0): what a
// networked transform sends, in one call. Bit 4 without bit 3 asks for the exact
// angles within kEulerAxesCloseUlps float steps (its float angles: all three at once).
void Quaternion_Internal_ToEulerAnglesAxes_Injected(const Quaternionf* q, int32_t axes, Vector3f* ret)
{
    Vector3f radians;
    // The mask 24 covers bits 3 and 4, so this holds only when bit 4 is set alone. An axes value
    // of 19 takes the close path for x and y; 27 has both bits set and gets the estimate.
    if ((uint32_t(axes) & 24u) == 16u)
        QuaternionToEulerAxesClose(*q, RotationOrderZXY, uint32_t(axes) & 7u, radians);
    else
        Quaternion_Internal_ToEulerRadAxes_Injected(q, axes, &radians);
    ret->x = axes & 1 ? ScriptEulerDegrees(radians.x) : 0.0f;
    ret->y = axes & 2 ? ScriptEulerDegrees(radians.y) : 0.0f;
    ret->z = axes & 4 ? ScriptEulerDegrees(radians.z) : 0.0f;
}

// The same for `count` rotations at once; their close angles or estimates are
// converted together, bit for bit those of one at a time.
void Quaternion_Internal_ToEulerAnglesAxesOfMany_Injected(const Quaternionf* q, int32_t count, int32_t axes, Vector3f* ret)
{
    // The tests select the same method as the single version does for the same axes value.
    if ((uint32_t(axes) & 24u) == 16u)
        QuaternionsToEulerAxesClose(q, count, RotationOrderZXY, uint32_t(axes) & 7u, ret);
    else if ((uint32_t(axes) & 8u) != 0)
        QuaternionsToEulerAxesEstimate(q, count, RotationOrderZXY, uint32_t(axes) & 7u, ret);
    else
    {
        for (int32_t i = 0; i < count; ++i)
            Quaternion_Internal_ToEulerAnglesAxes_Injected(q + i, axes, ret + i);
        // The single version has already produced degrees, so going on to the loop below would
        // convert them a second time.
        return;
    }
    // The two batch calls leave radians in ret, which are turned into degrees in place.
    for (int32_t i = 0; i < count; ++i)
    {
        ret[i].x = axes & 1 ? ScriptEulerDegrees(ret[i].x) : 0.0f;
        ret[i].y = axes & 2 ? ScriptEulerDegrees(ret[i].y) : 0.0f;
        ret[i].z = axes & 4 ? ScriptEulerDegrees(ret[i].z) : 0.0f;
    }
}

void Quaternion_AngleAxis_Injected(float angle, const Vector3f* axis, Quaternionf* ret)
{
    const float length = Magnitude(*axis);
    // An axis too short to give a direction yields the identity, which also keeps the division by
    // length away from zero.
    if (length > 1e-6f)
    {
        // The angle comes in degrees and a quaternion needs half of it in radians: 90 gives about
        // 0.785.
        const float half = angle / 360.0f * 2.0f * 3.1415927f * 0.5f;
        // Dividing by the length here normalises the axis. For 90 degrees about (0, 2, 0), s is
        // about 0.354, so y and w both come out near 0.707.
        const float s = std::sin(half) / length;
        *ret = Quaternionf(axis->x * s, axis->y * s, axis->z * s, std::cos(half));
    }
    else
        *ret = Quaternionf::identity();
}

void Quaternion_LookRotation_Injected(const Vector3f* forward, const Vector3f* upwards, Quaternionf* ret)
{
    Quaternionf q = Quaternionf::identity();
    // If no rotation can be built from the two vectors, upwards is ignored and the result is the
    // turn that takes +z onto forward. A forward of length 1e-5 or less gives no direction for
    // that either, and only a log line is written.
    if (!LookRotationToQuaternion(*forward, *upwards, &q))
    {
        const float length = Magnitude(*forward);
        if (length > 1e-5f)
            q = FromToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), *forward / length);
        else
            DebugStringToFile("Look rotation viewing vector is zero", "./Runtime/Math/MathScripting.h", 85, kLog);
    }
    *ret = q;
}

// --- SedgeEngine.Mathf

int32_t Mathf_NextPowerOfTwo(int32_t value)
{
    // Subtracting 1 first keeps exact powers unchanged: 8 becomes 7, then 8 again. For 5, 4 is
    // filled to 7 and gives 8. Zero wraps to all ones and comes back as 0, which is well defined
    // because v is unsigned.
    uint32_t v = static_cast<uint32_t>(value) - 1u;
    // The shifts copy the highest set bit into every lower position, so adding 1 carries into the
    // next power of two.
    v |= v >> 16;
    v |= v >> 8;
    v |= v >> 4;
    v |= v >> 2;
    v |= v >> 1;
    return static_cast<int32_t>(v + 1u);
}

float Mathf_GammaToLinearSpace(float value)
{
    return ShaderGammaToLinear(value);
}

float Mathf_PerlinNoise(float x, float y)
{
    // Moves the noise so that -0.69 maps to 0 and 0.793 to 1; a raw 0 gives about 0.465. Nothing
    // clamps the result, so a raw value outside those two would fall outside 0 to 1.
    return (PerlinNoise2D(x, y) + 0.69f) / 1.483f;
}
}

void RegisterBindings_SedgeEngine_Random()
{
    AddInternalCall("SedgeEngine.Random::get_value", &Random_get_value);
    AddInternalCall("SedgeEngine.Random::Range", &Random_Range);
    AddInternalCall("SedgeEngine.Random::RandomRangeInt", &Random_RandomRangeInt);
    AddInternalCall("SedgeEngine.Random::get_insideUnitSphere_Injected", &Random_get_insideUnitSphere_Injected);
    AddInternalCall("SedgeEngine.Random::get_onUnitSphere_Injected", &Random_get_onUnitSphere_Injected);
    AddInternalCall("SedgeEngine.Random::get_rotation_Injected", &Random_get_rotation_Injected);
}

void RegisterBindings_SedgeEngine_Matrix4x4()
{
    AddInternalCall("SedgeEngine.Matrix4x4::GetLossyScale_Injected", &Matrix4x4_GetLossyScale_Injected);
    AddInternalCall("SedgeEngine.Matrix4x4::TRS_Injected", &Matrix4x4_TRS_Injected);
    AddInternalCall("SedgeEngine.Matrix4x4::Inverse_Injected", &Matrix4x4_Inverse_Injected);
}

void RegisterBindings_SedgeEngine_Vector3()
{
    AddInternalCall("SedgeEngine.Vector3::Slerp_Injected", &Vector3_Slerp_Injected);
}

void RegisterBindings_SedgeEngine_Quaternion()
{
    AddInternalCall("SedgeEngine.Quaternion::Inverse_Injected", &Quaternion_Inverse_Injected);
    AddInternalCall("SedgeEngine.Quaternion::Slerp_Injected", &Quaternion_Slerp_Injected);
    AddInternalCall("SedgeEngine.Quaternion::SlerpUnclamped_Injected", &Quaternion_SlerpUnclamped_Injected);
    AddInternalCall("SedgeEngine.Quaternion::Lerp_Injected", &Quaternion_Lerp_Injected);
    AddInternalCall("SedgeEngine.Quaternion::Internal_FromEulerRad_Injected", &Quaternion_Internal_FromEulerRad_Injected);
    AddInternalCall("SedgeEngine.Quaternion::Internal_ToEulerRad_Injected", &Quaternion_Internal_ToEulerRad_Injected);
    AddInternalCall("SedgeEngine.Quaternion::Internal_ToEulerRadAxes_Injected", &Quaternion_Internal_ToEulerRadAxes_Injected);
    AddInternalCall("SedgeEngine.Quaternion::Internal_ToEulerAnglesAxes_Injected", &Quaternion_Internal_ToEulerAnglesAxes_Injected);
    AddInternalCall("SedgeEngine.Quaternion::Internal_ToEulerAnglesAxesOfMany_Injected", &Quaternion_Internal_ToEulerAnglesAxesOfMany_Injected);
    AddInternalCall("SedgeEngine.Quaternion::AngleAxis_Injected", &Quaternion_AngleAxis_Injected);
    AddInternalCall("SedgeEngine.Quaternion::LookRotation_Injected", &Quaternion_LookRotation_Injected);
}

void RegisterBindings_SedgeEngine_Mathf()
{
    AddInternalCall("SedgeEngine.Mathf::NextPowerOfTwo", &Mathf_NextPowerOfTwo);
    AddInternalCall("SedgeEngine.Mathf::GammaToLinearSpace", &Mathf_GammaToLinearSpace);
    AddInternalCall("SedgeEngine.Mathf::PerlinNoise", &Mathf_PerlinNoise);
}
