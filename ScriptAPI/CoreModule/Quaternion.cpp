/*
 * Combines, measures and converts rotations held as four floats, and describes the type to the
 * script runtime. Products, angles and the wrapping of degrees are computed here, while
 * interpolation, inversion, Euler conversion, angle-axis and look rotation go through the static
 * engine calls at the top. Those calls take structs by address and write their answer into a
 * zeroed local, which is then returned. Euler angles cross that boundary in radians and are
 * degrees on the script side. Nothing here normalises a quaternion, so the product and angle
 * formulas rely on unit-length input.
 */
#include "ScriptAPI/CoreModule/Quaternion.h"

namespace SedgeEngine
{
namespace
{
using Q = Quaternion;
// The signature string and the function pointer type describe the same call twice, and the
// compiler cannot compare them, so a change to one needs the same change to the other.
sr::InternalCall<void (*)(Q*, Q*)> s_Inverse("SedgeEngine.Quaternion::Inverse_Injected(SedgeEngine.Quaternion&,SedgeEngine.Quaternion&)");
sr::InternalCall<void (*)(Q*, Q*, float, Q*)> s_Slerp(
    "SedgeEngine.Quaternion::Slerp_Injected(SedgeEngine.Quaternion&,SedgeEngine.Quaternion&,System.Single,SedgeEngine.Quaternion&)");
sr::InternalCall<void (*)(Q*, Q*, float, Q*)> s_SlerpUnclamped(
    "SedgeEngine.Quaternion::SlerpUnclamped_Injected(SedgeEngine.Quaternion&,SedgeEngine.Quaternion&,System.Single,SedgeEngine.Quaternion&)");
sr::InternalCall<void (*)(Q*, Q*, float, Q*)> s_Lerp(
    "SedgeEngine.Quaternion::Lerp_Injected(SedgeEngine.Quaternion&,SedgeEngine.Quaternion&,System.Single,SedgeEngine.Quaternion&)");
sr::InternalCall<void (*)(Vector3*, Q*)> s_FromEulerRad(
    "SedgeEngine.Quaternion::Internal_FromEulerRad_Injected(SedgeEngine.Vector3&,SedgeEngine.Quaternion&)");
sr::InternalCall<void (*)(Q*, Vector3*)> s_ToEulerRad(
    "SedgeEngine.Quaternion::Internal_ToEulerRad_Injected(SedgeEngine.Quaternion&,SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(float, Vector3*, Q*)> s_AngleAxis(
    "SedgeEngine.Quaternion::AngleAxis_Injected(System.Single,SedgeEngine.Vector3&,SedgeEngine.Quaternion&)");
sr::InternalCall<void (*)(Vector3*, Vector3*, Q*)> s_LookRotation(
    "SedgeEngine.Quaternion::LookRotation_Injected(SedgeEngine.Vector3&,SedgeEngine.Vector3&,SedgeEngine.Quaternion&)");

// Shifts by one turn at most and leaves a small margin below zero, so rounding noise does not turn
// 0 into nearly 360. For example -90 becomes 270, -0.001 stays, 359.999 becomes about -0.001, and
// -400 gets no further than -40.
float MakePositive(float degrees)
{
    constexpr float kNegativeFlip = -0.005729578f;
    constexpr float kPositiveFlip = 359.99426f;
    if (degrees < kNegativeFlip)
        return degrees + 360.0f;
    if (degrees > kPositiveFlip)
        return degrees - 360.0f;
    return degrees;
}
}

// The order of the operands matters: the result applies r first and then l. Squaring a 90 degree
// turn about z, (0, 0, 0.7071, 0.7071), gives z = 0.5 + 0.5 = 1 and w = 0.5 - 0.5 = 0, a 180
// degree turn.
Quaternion Quaternion::op_Multiply(Quaternion l, Quaternion r)
{
    return Quaternion{l.w * r.x + l.x * r.w + l.y * r.z - l.z * r.y, l.w * r.y + l.y * r.w + l.z * r.x - l.x * r.z,
        l.w * r.z + l.z * r.w + l.x * r.y - l.y * r.x, l.w * r.w - l.x * r.x - l.y * r.y - l.z * r.z};
}

// Expands the quaternion into a 3x3 rotation matrix from doubled products and multiplies the point
// by it. With q = (0, 0, 0.7071, 0.7071) both zz and wz are 1, so (1, 0, 0) becomes (0, 1, 0). A q
// that is not of unit length distorts the point as well as turning it.
Vector3 Quaternion::op_Multiply(Quaternion q, Vector3 p)
{
    const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return Vector3{(1.0f - (yy + zz)) * p.x + (xy - wz) * p.y + (xz + wy) * p.z,
        (xy + wz) * p.x + (1.0f - (xx + zz)) * p.y + (yz - wx) * p.z,
        (xz - wy) * p.x + (yz + wx) * p.y + (1.0f - (xx + yy)) * p.z};
}

float Quaternion::Angle(Quaternion a, Quaternion b)
{
    const float dot = Dot(a, b);
    // Nearly equal rotations, up to about 0.16 degrees apart, count as exactly 0, which
    // RotateTowards tests for.
    if (dot > kEpsilon)
        return 0.0f;
    // Abs makes q and -q, which are the same rotation, measure 0 apart; Min keeps a dot rounded to
    // just below -1 from leaving the domain of Acos.
    return Mathf::Acos(Mathf::Min(Mathf::Abs(dot), 1.0f)) * 2.0f * Mathf::Rad2Deg;
}

Quaternion Quaternion::RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta)
{
    const float angle = Angle(from, to);
    // Returning here also keeps the division below from dividing by zero.
    if (angle == 0.0f)
        return to;
    // With 90 degrees to go, a step of 30 gives t = 1/3 and a step of 120 is capped at 1, so the
    // target is not overshot. The lower end has no cap: a step of -30 passes t = -1/3 on.
    return SlerpUnclamped(from, to, Mathf::Min(1.0f, maxDegreesDelta / angle));
}

Vector3 Quaternion::Internal_MakePositive(Vector3 euler)
{
    return Vector3{MakePositive(euler.x), MakePositive(euler.y), MakePositive(euler.z)};
}

Vector3 Quaternion::get_eulerAngles() const
{
    // The wrapping limits are in degrees, so the conversion from radians has to come first.
    return Internal_MakePositive(Internal_ToEulerRad(*this) * Mathf::Rad2Deg);
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 upwards)
{
    Quaternion result{};
    s_LookRotation()(&forward, &upwards, &result);
    return result;
}

Quaternion Quaternion::Inverse(Quaternion rotation)
{
    Quaternion result{};
    s_Inverse()(&rotation, &result);
    return result;
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t)
{
    Quaternion result{};
    s_Slerp()(&a, &b, t, &result);
    return result;
}

Quaternion Quaternion::SlerpUnclamped(Quaternion a, Quaternion b, float t)
{
    Quaternion result{};
    s_SlerpUnclamped()(&a, &b, t, &result);
    return result;
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t)
{
    Quaternion result{};
    s_Lerp()(&a, &b, t, &result);
    return result;
}

Quaternion Quaternion::Internal_FromEulerRad(Vector3 euler)
{
    Quaternion result{};
    s_FromEulerRad()(&euler, &result);
    return result;
}

Vector3 Quaternion::Internal_ToEulerRad(Quaternion rotation)
{
    Vector3 result{};
    s_ToEulerRad()(&rotation, &result);
    return result;
}

Quaternion Quaternion::AngleAxis(float angle, Vector3 axis)
{
    Quaternion result{};
    s_AngleAxis()(angle, &axis, &result);
    return result;
}

// Compares component by component, unlike operator==, which tests the dot product against a
// tolerance.
bool Quaternion::Equals(Quaternion o) const
{
    return SingleEquals(x, o.x) && SingleEquals(y, o.y) && SingleEquals(z, o.z) && SingleEquals(w, o.w);
}

System::String* Quaternion::ToString() const
{
    return FormatFloats("({0:F1}, {1:F1}, {2:F1}, {3:F1})", {x, y, z, w});
}

void RegisterQuaternion(sr::Image* image)
{
    // Overloaded members need the cast to pick one signature.
    sr::DefineValueType<Q>(image, "SedgeEngine", "Quaternion")
        .Field("x", &Q::x)
        .Field("y", &Q::y)
        .Field("z", &Q::z)
        .Field("w", &Q::w)
        .StaticField("identityQuaternion", &Q::identityQuaternion, sr::kFieldPrivate)
        .Method<&Q::get_identity>("get_identity")
        .Method<static_cast<Q (*)(Q, Q)>(&Q::op_Multiply)>("op_Multiply", {"lhs", "rhs"})
        .Method<static_cast<Vector3 (*)(Q, Vector3)>(&Q::op_Multiply)>("op_Multiply", {"rotation", "point"})
        .Method<&Q::Dot>("Dot", {"a", "b"})
        .Method<&Q::op_Equality>("op_Equality", {"lhs", "rhs"})
        .Method<&Q::op_Inequality>("op_Inequality", {"lhs", "rhs"})
        .Method<&Q::Angle>("Angle", {"a", "b"})
        .Method<&Q::RotateTowards>("RotateTowards", {"from", "to", "maxDegreesDelta"})
        .Method<static_cast<Q (*)(float, float, float)>(&Q::Euler)>("Euler", {"x", "y", "z"})
        .Method<static_cast<Q (*)(Vector3)>(&Q::Euler)>("Euler", {"euler"})
        .Method<&Q::get_eulerAngles>("get_eulerAngles")
        .Method<&Q::set_eulerAngles>("set_eulerAngles", {"value"})
        .Method<static_cast<Q (*)(Vector3)>(&Q::LookRotation)>("LookRotation", {"forward"})
        .Method<static_cast<Q (*)(Vector3, Vector3)>(&Q::LookRotation)>("LookRotation", {"forward", "upwards"})
        .Method<&Q::SetLookRotation>("SetLookRotation", {"view", "up"})
        .Method<&Q::Inverse>("Inverse", {"rotation"})
        .Method<&Q::Slerp>("Slerp", {"a", "b", "t"})
        .Method<&Q::SlerpUnclamped>("SlerpUnclamped", {"a", "b", "t"})
        .Method<&Q::Lerp>("Lerp", {"a", "b", "t"})
        .Method<&Q::Internal_FromEulerRad>("Internal_FromEulerRad", {"euler"}, sr::kMethodPrivate)
        .Method<&Q::Internal_ToEulerRad>("Internal_ToEulerRad", {"rotation"}, sr::kMethodPrivate)
        .Method<&Q::Internal_MakePositive>("Internal_MakePositive", {"euler"}, sr::kMethodPrivate)
        .Method<&Q::AngleAxis>("AngleAxis", {"angle", "axis"})
        .Method<static_cast<bool (Q::*)(System::Object*) const>(&Q::Equals)>("Equals", {"other"})
        .Method<static_cast<bool (Q::*)(Q) const>(&Q::Equals)>("Equals", {"other"})
        .Method<&Q::GetHashCode>("GetHashCode")
        .Method<&Q::ToString>("ToString");
}
}
