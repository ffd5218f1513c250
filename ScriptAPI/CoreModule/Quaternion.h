/*
 * Declares a four-float rotation value whose short operations are inline and whose longer ones are
 * defined out of line. The C++ operators at the end forward to the op_ methods, so native and
 * script code share one definition of product and equality. Degrees are turned into radians in
 * Euler before the engine call, and the setters replace the whole value.
 */
#pragma once
// SedgeEngine.Quaternion: the script layer's rotation value. Products,
// comparisons and degree conversions are script-side; inverse, interpolation,
// Euler conversion, angle-axis and look rotation cross into the engine's math
// so both sides agree bit for bit.
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Quaternion
{
    // For a unit rotation x, y and z hold the axis times the sine of half the angle, and w the
    // cosine of half the angle.
    float x;
    float y;
    float z;
    float w;

    static const Quaternion identityQuaternion;
    static constexpr float kEpsilon = 0.999999f;
    static constexpr bool kPointerFree = true;

    static Quaternion get_identity() { return identityQuaternion; }
    static Quaternion op_Multiply(Quaternion lhs, Quaternion rhs);
    static Vector3 op_Multiply(Quaternion rotation, Vector3 point);
    static float Dot(Quaternion a, Quaternion b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }
    // A tolerance test for unit quaternions. q and -q compare unequal although they rotate alike,
    // and an all-zero value is not equal even to itself, since its dot product is 0.
    static bool op_Equality(Quaternion lhs, Quaternion rhs) { return Dot(lhs, rhs) > kEpsilon; }
    static bool op_Inequality(Quaternion lhs, Quaternion rhs) { return !op_Equality(lhs, rhs); }
    static float Angle(Quaternion a, Quaternion b);
    static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta);

    static Quaternion Euler(float x, float y, float z) { return Euler(Vector3{x, y, z}); }
    static Quaternion Euler(Vector3 euler) { return Internal_FromEulerRad(euler * Mathf::Deg2Rad); }
    Vector3 get_eulerAngles() const;
    void set_eulerAngles(Vector3 value) { *this = Euler(value); }
    static Quaternion LookRotation(Vector3 forward) { return LookRotation(forward, Vector3::upVector); }
    static Quaternion LookRotation(Vector3 forward, Vector3 upwards);
    void SetLookRotation(Vector3 view, Vector3 up) { *this = LookRotation(view, up); }

    static Quaternion Inverse(Quaternion rotation);
    static Quaternion Slerp(Quaternion a, Quaternion b, float t);
    static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t);
    static Quaternion Lerp(Quaternion a, Quaternion b, float t);
    static Quaternion Internal_FromEulerRad(Vector3 euler);
    static Vector3 Internal_ToEulerRad(Quaternion rotation);
    static Quaternion AngleAxis(float angle, Vector3 axis);
    // Each component below -0.005729578 gets 360 added, above 359.99426 360 taken off.
    static Vector3 Internal_MakePositive(Vector3 euler);

    bool Equals(Quaternion other) const;
    bool Equals(System::Object* other) const { return BoxedEquals(*this, other); }
    // Hashes the single components, so two values that operator== accepts within its tolerance can
    // still hash differently.
    int32_t GetHashCode() const { return CombineHashes(SingleHash(x), SingleHash(y), SingleHash(z), SingleHash(w)); }
    System::String* ToString() const;
};

// Defined after the struct because a constexpr object needs its type to be complete.
inline constexpr Quaternion Quaternion::identityQuaternion{0.0f, 0.0f, 0.0f, 1.0f};

inline Quaternion operator*(Quaternion lhs, Quaternion rhs) { return Quaternion::op_Multiply(lhs, rhs); }
inline Vector3 operator*(Quaternion rotation, Vector3 point) { return Quaternion::op_Multiply(rotation, point); }
inline bool operator==(Quaternion a, Quaternion b) { return Quaternion::op_Equality(a, b); }
inline bool operator!=(Quaternion a, Quaternion b) { return !Quaternion::op_Equality(a, b); }

void RegisterQuaternion(sr::Image* image);
}
