/*
 * Does the arithmetic behind the two, three and four component float vectors that scripts use, and
 * registers the three types with the script image. The types share the private helpers for checked
 * indexing and approximate equality, and FormatFloats for text. Apart from Slerp, which goes to
 * the engine, the maths is computed here on copies, with lengths tested before a division so that
 * very short vectors give a defined result. SmoothDamp is the one routine that carries state
 * between calls, in a velocity the caller owns. Its short form also depends on the frame time from
 * Time.
 */
#include "ScriptAPI/CoreModule/Vector.h"

#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Time.h"

namespace SedgeEngine
{
namespace
{
// This is a static engine function, so there is no instance argument and the signature text lists
// all four parameters, the last being the result.
sr::InternalCall<void (*)(Vector3*, Vector3*, float, Vector3*)> s_Slerp(
    "SedgeEngine.Vector3::Slerp_Injected(SedgeEngine.Vector3&,SedgeEngine.Vector3&,System.Single,SedgeEngine.Vector3&)");

// Being noreturn, it lets Component call it without giving a value on that path. For "Vector3" the
// message reads "Invalid Vector3 index!".
[[noreturn]] void RaiseBadIndex(const char* type)
{
    sr::Raise<System::IndexOutOfRangeException>((std::string("Invalid ") + type + " index!").c_str());
}

// Returns a reference to the chosen component, so one helper serves reading, writing and
// operator[]. With a const V the reference is const as well.
template<class V, int N>
auto& Component(V& v, int32_t index, const char* type)
{
    // Converting to unsigned makes one comparison cover both ends: -1 becomes 4294967295 and is
    // rejected just as 3 is for a Vector3.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(N))
        RaiseBadIndex(type);
    // Counts on from x, which needs the float fields to be declared next to each other in the
    // order x, y, z, w. Inserting or reordering fields would break indexing and CloseEnough.
    return (&v.x)[index];
}

// Sum of the squared component differences, in component order.
template<int N>
bool CloseEnough(const float* a, const float* b)
{
    float sum = 0.0f;
    for (int i = 0; i < N; ++i)
    {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    // The sum is a squared distance and no root is taken, so the threshold must be a squared
    // length too: differences of 3 and 4 are compared as 25. The test is strict, and a NaN in
    // either vector makes it false.
    return sum < kVectorEqualityThreshold;
}
}

System::String* FormatFloats(const char* format, std::initializer_list<float> values)
{
    // There is room for four values, which is the most that the ToString methods here pass. A
    // longer list would write past the array, so it must grow before a caller sends more.
    System::Object* boxed[4] = {};
    int count = 0;
    for (float v : values)
        boxed[count++] = sr::Box(v);
    // Only the first count entries are passed, and the format's placeholders must stay below that
    // number. F1 keeps one decimal, so different vectors can print the same text.
    return sr::FormatComposite(format, boxed, count);
}

// --- Vector2

float Vector2::get_Item(int32_t index) const { return Component<const Vector2, 2>(*this, index, "Vector2"); }
// The assignment writes through the returned reference into this vector. A bad index raises before
// anything is stored.
void Vector2::set_Item(int32_t index, float value) { Component<Vector2, 2>(*this, index, "Vector2") = value; }
float& Vector2::operator[](int32_t index) { return Component<Vector2, 2>(*this, index, "Vector2"); }

void Vector2::Normalize()
{
    // The length is taken once, before the fields change, and the new vector is complete before it
    // is assigned. So (3,4) has length 5 and becomes (0.6,0.8). A length not above the cutoff
    // gives zero instead of a division by a tiny number.
    const float m = get_magnitude();
    *this = m > kNormalizeCutoff ? Vector2{x / m, y / m} : zeroVector;
}

Vector2 Vector2::get_normalized() const
{
    // Works on a copy, so the original keeps its length, unlike Normalize, which changes the
    // vector in place.
    Vector2 copy = *this;
    copy.Normalize();
    return copy;
}

bool Vector2::Equals(System::Object* other) const { return BoxedEquals(*this, other); }
System::String* Vector2::ToString() const { return FormatFloats("({0:F1}, {1:F1})", {x, y}); }
// This comparison allows small differences, so it is not transitive: a may equal b and b equal c
// while a and c differ. That makes it unsuited to keys.
bool Vector2::op_Equality(Vector2 a, Vector2 b) { return CloseEnough<2>(&a.x, &b.x); }
Vector2 Vector2::op_Implicit(Vector3 v) { return ToVector2(v); }
Vector3 Vector2::op_Implicit(Vector2 v) { return ToVector3(v); }

// --- Vector3

float Vector3::get_Item(int32_t index) const { return Component<const Vector3, 3>(*this, index, "Vector3"); }
void Vector3::set_Item(int32_t index, float value) { Component<Vector3, 3>(*this, index, "Vector3") = value; }
float& Vector3::operator[](int32_t index) { return Component<Vector3, 3>(*this, index, "Vector3"); }

// The factor t is handed to the engine as given, with no clamp here, whereas Lerp clamps its own.
Vector3 Vector3::Slerp(Vector3 a, Vector3 b, float t)
{
    Vector3 result{};
    Slerp_Injected(a, b, t, result);
    return result;
}

// Takes its vectors by reference because the engine call wants addresses. It is registered as
// private, and Slerp is the public way in.
void Vector3::Slerp_Injected(Vector3& a, Vector3& b, float t, sr::Out<Vector3> ret)
{
    s_Slerp()(&a, &b, t, ret.ptr);
}

Vector3 Vector3::Lerp(Vector3 a, Vector3 b, float t)
{
    // Limits t to the range 0 to 1, so the result stays between the ends. From 2 to 10, t = 0.25
    // gives 4, and t = 1.5 is treated as 1 and gives 10.
    t = Mathf::Clamp01(t);
    return Vector3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

Vector3 Vector3::MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta)
{
    const Vector3 d = target - current;
    const float s = d.x * d.x + d.y * d.y + d.z * d.z;
    // Comparing squares avoids a root when the target is within reach. Returning the target itself
    // means that repeated calls arrive exactly instead of hovering around it, and a zero distance
    // does not reach the division below.
    if (s == 0.0f || s <= maxDistanceDelta * maxDistanceDelta)
        return target;
    // Dividing by the length gives a unit direction, which is then scaled to the step. From the
    // origin towards (3,4,0) with a step of 1, s is 25 and the result is (0.6,0.8,0).
    return current + d / Mathf::Sqrt(s) * maxDistanceDelta;
}

Vector3 Vector3::SmoothDamp(Vector3 current, Vector3 target, Vector3& currentVelocity, float smoothTime)
{
    // An infinite speed makes the distance limit in the full version infinite, so it does not
    // apply. The last frame's duration is used as the step, which suits one call per frame.
    return SmoothDamp(current, target, currentVelocity, smoothTime, Mathf::Infinity, Time::get_deltaTime());
}

// Moves like a critically damped spring towards the target. The caller must keep currentVelocity
// between calls and pass the same variable back, because it is both read and updated; resetting it
// each time would lose the smooth start.
Vector3 Vector3::SmoothDamp(Vector3 current, Vector3 target, Vector3& currentVelocity, float smoothTime, float maxSpeed,
    float deltaTime)
{
    // No time passed: nothing moves. (The overshoot step would divide 0 by 0.)
    if (deltaTime == 0.0f)
        return current;
    // The lower limit keeps the next division finite: a smoothTime of 0 is treated as 0.0001,
    // giving an omega of about 20000.
    smoothTime = Mathf::Max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    Vector3 change = current - target;
    // Saved because target is overwritten below, and the overshoot test needs the place the caller
    // asked for.
    const Vector3 originalTarget = target;
    const float maxChange = maxSpeed * smoothTime;
    const float sqrLength = change.get_sqrMagnitude();
    // Limits speed by shortening the offset while keeping its direction. With maxSpeed 2 and
    // smoothTime 0.5 the limit is 1, so an offset of length 5 is cut to length 1.
    if (sqrLength > maxChange * maxChange)
        change = change / Mathf::Sqrt(sqrLength) * maxChange;
    // If the offset was shortened, this is a nearer, temporary target on the same line; otherwise
    // it is the original one again, up to rounding.
    target = current - change;
    // Must be computed before the velocity is updated, since the output uses it too. On one axis,
    // with offset 10, velocity 0, omega 2 and deltaTime 0.5, temp is 10, the new velocity about
    // -7.37 and the output about 7.37.
    const Vector3 temp = (currentVelocity + omega * change) * deltaTime;
    currentVelocity = (currentVelocity - omega * temp) * e;
    Vector3 output = target + (change + temp) * e;
    // A positive dot product means the output lies beyond the target as seen from the start. Going
    // from 1 towards 0 and landing on -0.1 gives (-1) * (-0.1) = 0.1, so the result snaps to the
    // target.
    if (Dot(originalTarget - current, output - originalTarget) > 0.0f)
    {
        output = originalTarget;
        // The output was just set to the target, so the difference is zero and the motion stops
        // there.
        currentVelocity = (output - originalTarget) / deltaTime;
    }
    return output;
}

// Static and returning a new vector, unlike Vector2::Normalize, which changes its own instance.
Vector3 Vector3::Normalize(Vector3 value)
{
    const float m = Magnitude(value);
    return m > kNormalizeCutoff ? value / m : zeroVector;
}

Vector3 Vector3::Project(Vector3 vector, Vector3 onNormal)
{
    const float s = Dot(onNormal, onNormal);
    if (s < Mathf::Epsilon)
        return zeroVector;
    // Dividing by the squared length means onNormal need not be a unit vector. Projecting (3,4,0)
    // on (2,0,0) gives a dot product of 6 and s = 4, so the result is (3,0,0). A normal too short
    // to divide by has already returned zero.
    return onNormal * Dot(vector, onNormal) / s;
}

float Vector3::Angle(Vector3 from, Vector3 to)
{
    // One root of the product replaces two separate lengths. If either vector is zero or nearly
    // so, no angle is defined and 0 is returned.
    const float denominator = Mathf::Sqrt(from.get_sqrMagnitude() * to.get_sqrMagnitude());
    if (denominator < 1e-15f)
        return 0.0f;
    // Rounding can push the cosine of parallel vectors slightly past 1, where Acos would give NaN,
    // hence the clamp.
    const float c = Mathf::Clamp(Dot(from, to) / denominator, -1.0f, 1.0f);
    // The factor turns radians into degrees. Perpendicular vectors give a cosine of 0 and so 90;
    // the result has no sign and lies between 0 and 180.
    return Mathf::Acos(c) * 57.29578f;
}

float Vector3::Distance(Vector3 a, Vector3 b)
{
    const Vector3 d = a - b;
    return Mathf::Sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Works on each component separately, so the result may equal neither input: (1,5,3) and (2,4,3)
// give (1,4,3).
Vector3 Vector3::Min(Vector3 a, Vector3 b) { return Vector3{Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z)}; }
Vector3 Vector3::Max(Vector3 a, Vector3 b) { return Vector3{Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z)}; }
bool Vector3::Equals(System::Object* other) const { return BoxedEquals(*this, other); }
System::String* Vector3::ToString() const { return FormatFloats("({0:F1}, {1:F1}, {2:F1})", {x, y, z}); }
bool Vector3::op_Equality(Vector3 a, Vector3 b) { return CloseEnough<3>(&a.x, &b.x); }

// --- Vector4

float Vector4::get_Item(int32_t index) const { return Component<const Vector4, 4>(*this, index, "Vector4"); }
void Vector4::set_Item(int32_t index, float value) { Component<Vector4, 4>(*this, index, "Vector4") = value; }
float& Vector4::operator[](int32_t index) { return Component<Vector4, 4>(*this, index, "Vector4"); }
bool Vector4::Equals(System::Object* other) const { return BoxedEquals(*this, other); }
System::String* Vector4::ToString() const { return FormatFloats("({0:F1}, {1:F1}, {2:F1}, {3:F1})", {x, y, z, w}); }
bool Vector4::op_Equality(Vector4 a, Vector4 b) { return CloseEnough<4>(&a.x, &b.x); }

void RegisterVectors(sr::Image* image)
{
    using V2 = Vector2;
    // The casts pick one overload each and must repeat its const and parameter types exactly. The
    // constant vectors are private fields, with accessors such as get_zero as the public route.
    sr::DefineValueType<V2>(image, "SedgeEngine", "Vector2")
        .Field("x", &V2::x)
        .Field("y", &V2::y)
        .StaticField("zeroVector", &V2::zeroVector, sr::kFieldPrivate)
        .StaticField("oneVector", &V2::oneVector, sr::kFieldPrivate)
        .StaticField("upVector", &V2::upVector, sr::kFieldPrivate)
        .StaticField("downVector", &V2::downVector, sr::kFieldPrivate)
        .StaticField("leftVector", &V2::leftVector, sr::kFieldPrivate)
        .StaticField("rightVector", &V2::rightVector, sr::kFieldPrivate)
        .StaticField("positiveInfinityVector", &V2::positiveInfinityVector, sr::kFieldPrivate)
        .StaticField("negativeInfinityVector", &V2::negativeInfinityVector, sr::kFieldPrivate)
        .Method<&V2::get_Item>("get_Item", {"index"})
        .Method<&V2::set_Item>("set_Item", {"index", "value"})
        .Method<&V2::Scale>("Scale", {"a", "b"})
        .Method<&V2::Normalize>("Normalize")
        .Method<&V2::get_normalized>("get_normalized")
        .Method<&V2::get_magnitude>("get_magnitude")
        .Method<&V2::get_sqrMagnitude>("get_sqrMagnitude")
        .Method<&V2::Dot>("Dot", {"lhs", "rhs"})
        .Method<&V2::get_zero>("get_zero")
        .Method<&V2::get_one>("get_one")
        .Method<&V2::get_up>("get_up")
        .Method<&V2::get_right>("get_right")
        .Method<static_cast<bool (V2::*)(System::Object*) const>(&V2::Equals)>("Equals", {"other"})
        .Method<static_cast<bool (V2::*)(V2) const>(&V2::Equals)>("Equals", {"other"})
        .Method<&V2::GetHashCode>("GetHashCode")
        .Method<&V2::ToString>("ToString")
        .Method<&V2::op_Equality>("op_Equality", {"lhs", "rhs"})
        .Method<&V2::op_Inequality>("op_Inequality", {"lhs", "rhs"})
        .Method<static_cast<V2 (*)(Vector3)>(&V2::op_Implicit)>("op_Implicit", {"v"})
        .Method<static_cast<Vector3 (*)(V2)>(&V2::op_Implicit)>("op_Implicit", {"v"});

    using V3 = Vector3;
    // Conversions to and from the other sizes are registered on Vector2 and Vector4, not here.
    // Both SmoothDamp forms share one name and are told apart by their parameters.
    sr::DefineValueType<V3>(image, "SedgeEngine", "Vector3")
        .Field("x", &V3::x)
        .Field("y", &V3::y)
        .Field("z", &V3::z)
        .StaticField("zeroVector", &V3::zeroVector, sr::kFieldPrivate)
        .StaticField("oneVector", &V3::oneVector, sr::kFieldPrivate)
        .StaticField("upVector", &V3::upVector, sr::kFieldPrivate)
        .StaticField("downVector", &V3::downVector, sr::kFieldPrivate)
        .StaticField("leftVector", &V3::leftVector, sr::kFieldPrivate)
        .StaticField("rightVector", &V3::rightVector, sr::kFieldPrivate)
        .StaticField("forwardVector", &V3::forwardVector, sr::kFieldPrivate)
        .StaticField("backVector", &V3::backVector, sr::kFieldPrivate)
        .StaticField("positiveInfinityVector", &V3::positiveInfinityVector, sr::kFieldPrivate)
        .StaticField("negativeInfinityVector", &V3::negativeInfinityVector, sr::kFieldPrivate)
        .Method<&V3::Set>("Set", {"newX", "newY", "newZ"})
        .Method<&V3::get_Item>("get_Item", {"index"})
        .Method<&V3::set_Item>("set_Item", {"index", "value"})
        .Method<&V3::Slerp>("Slerp", {"a", "b", "t"})
        .Method<&V3::Slerp_Injected>("Slerp_Injected", {"a", "b", "t", "ret"}, sr::kMethodPrivate)
        .Method<&V3::Lerp>("Lerp", {"a", "b", "t"})
        .Method<&V3::MoveTowards>("MoveTowards", {"current", "target", "maxDistanceDelta"})
        .Method<static_cast<V3 (*)(V3, V3, V3&, float)>(&V3::SmoothDamp)>("SmoothDamp",
            {"current", "target", "currentVelocity", "smoothTime"})
        .Method<static_cast<V3 (*)(V3, V3, V3&, float, float, float)>(&V3::SmoothDamp)>("SmoothDamp",
            {"current", "target", "currentVelocity", "smoothTime", "maxSpeed", "deltaTime"})
        .Method<&V3::Normalize>("Normalize", {"value"})
        .Method<&V3::get_normalized>("get_normalized")
        .Method<&V3::Magnitude>("Magnitude", {"vector"})
        .Method<&V3::get_magnitude>("get_magnitude")
        .Method<&V3::get_sqrMagnitude>("get_sqrMagnitude")
        .Method<&V3::Dot>("Dot", {"lhs", "rhs"})
        .Method<&V3::Project>("Project", {"vector", "onNormal"})
        .Method<&V3::Angle>("Angle", {"from", "to"})
        .Method<&V3::Distance>("Distance", {"a", "b"})
        .Method<&V3::Min>("Min", {"lhs", "rhs"})
        .Method<&V3::Max>("Max", {"lhs", "rhs"})
        .Method<&V3::get_zero>("get_zero")
        .Method<&V3::get_one>("get_one")
        .Method<&V3::get_forward>("get_forward")
        .Method<&V3::get_back>("get_back")
        .Method<&V3::get_up>("get_up")
        .Method<&V3::get_down>("get_down")
        .Method<&V3::get_left>("get_left")
        .Method<&V3::get_right>("get_right")
        .Method<static_cast<bool (V3::*)(System::Object*) const>(&V3::Equals)>("Equals", {"other"})
        .Method<static_cast<bool (V3::*)(V3) const>(&V3::Equals)>("Equals", {"other"})
        .Method<&V3::GetHashCode>("GetHashCode")
        .Method<&V3::ToString>("ToString")
        .Method<&V3::op_Equality>("op_Equality", {"lhs", "rhs"})
        .Method<&V3::op_Inequality>("op_Inequality", {"lhs", "rhs"});

    using V4 = Vector4;
    // The conversion operators share a name, so parameter and return type in each cast decide
    // which one is registered.
    sr::DefineValueType<V4>(image, "SedgeEngine", "Vector4")
        .Field("x", &V4::x)
        .Field("y", &V4::y)
        .Field("z", &V4::z)
        .Field("w", &V4::w)
        .StaticField("zeroVector", &V4::zeroVector, sr::kFieldPrivate)
        .StaticField("oneVector", &V4::oneVector, sr::kFieldPrivate)
        .StaticField("positiveInfinityVector", &V4::positiveInfinityVector, sr::kFieldPrivate)
        .StaticField("negativeInfinityVector", &V4::negativeInfinityVector, sr::kFieldPrivate)
        .Method<&V4::get_Item>("get_Item", {"index"})
        .Method<&V4::set_Item>("set_Item", {"index", "value"})
        .Method<&V4::Dot>("Dot", {"a", "b"})
        .Method<&V4::get_sqrMagnitude>("get_sqrMagnitude")
        .Method<&V4::get_zero>("get_zero")
        .Method<&V4::get_one>("get_one")
        .Method<static_cast<bool (V4::*)(System::Object*) const>(&V4::Equals)>("Equals", {"other"})
        .Method<static_cast<bool (V4::*)(V4) const>(&V4::Equals)>("Equals", {"other"})
        .Method<&V4::GetHashCode>("GetHashCode")
        .Method<&V4::ToString>("ToString")
        .Method<&V4::op_Equality>("op_Equality", {"lhs", "rhs"})
        .Method<&V4::op_Inequality>("op_Inequality", {"lhs", "rhs"})
        .Method<static_cast<V4 (*)(Vector3)>(&V4::op_Implicit)>("op_Implicit", {"v"})
        .Method<static_cast<Vector3 (*)(V4)>(&V4::op_Implicit)>("op_Implicit", {"v"})
        .Method<static_cast<V4 (*)(Vector2)>(&V4::op_Implicit)>("op_Implicit", {"v"});
}
}
