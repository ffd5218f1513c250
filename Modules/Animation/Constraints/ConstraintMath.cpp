/*
 * Supplies the numeric building blocks of constraint evaluation, from hierarchy queries to
 * rotation blending and fast powers. Most helpers are small formulas stacked on each other: the
 * blends and the from-to rotation end in a normalisation, which in its unchecked form rests on the
 * refined reciprocal square root. The functions keep no state, and the exact sequence of float
 * operations is part of their result, so rearranging a formula can change the last bits.
 */
#include "Modules/Animation/Constraints/ConstraintMath.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformSpatial.h"

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// Copying the bytes reinterprets the value without breaking the aliasing rules, which a pointer
// cast would.
inline float FromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline uint32_t ToBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline const TransformTRS& TRS(const TransformHierarchy& h, int32_t i) { return h.localTransforms[i]; }


Matrix3x3f RotationMatrix(const Quaternionf& q)
{
    Matrix3x3f m;
    QuaternionToMatrix(q, m);
    return m;
}

} // namespace

Vector3f Recip(const Vector3f& s)
{
    // A collapsed axis gives 0 in place of infinity, so later products stay finite.
    return Vector3f(std::fabs(s.x) < 1e-9f ? 0.0f : 1.0f / s.x, std::fabs(s.y) < 1e-9f ? 0.0f : 1.0f / s.y,
        std::fabs(s.z) < 1e-9f ? 0.0f : 1.0f / s.z);
}

float ReciprocalSqrt(float x)
{
    // The input must be greater than zero. For 0 the estimate is infinity, and the first
    // refinement turns that into NaN.
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    r = r * (1.5f - 0.5f * x * r * r);
    r = r * (1.5f - 0.5f * x * r * r);
    return r;
}

Vector3f Rotate(const Quaternionf& q, const Vector3f& v)
{
    return RotateVectorByQuat(q, v);
}

// The engine's slot queries compute these with the same formulas.
Vector3f HierarchyWorldPosition(const TransformHierarchy& h, int32_t index) { return GetWorldPositionAtSlot(h, index); }

Quaternionf HierarchyWorldRotation(const TransformHierarchy& h, int32_t index) { return GetWorldRotationAtSlot(h, index); }

RigidMatrix HierarchyRigidMatrix(const TransformHierarchy& h, int32_t index)
{
    return RigidMatrix{RotationMatrix(HierarchyWorldRotation(h, index)), HierarchyWorldPosition(h, index)};
}

Vector3f HierarchyLossyScale(const TransformHierarchy& h, int32_t index) { return GetLossyScaleAtSlot(h, index); }

Vector3f InverseTransformPoint(const TransformHierarchy& h, int32_t p, Vector3f point)
{
    return InverseTransformPointAtSlot(h, p, point);
}

Quaternionf InverseTransformRotation(const TransformHierarchy& h, int32_t p, Quaternionf q)
{
    // The access type holds a pointer to a non-const hierarchy, hence the cast. The rotation is a
    // by-value copy that the call updates in place.
    const TransformAccess access{const_cast<TransformHierarchy*>(&h), uint32_t(p)};
    TransformHierarchy::InverseTransformRotation(&access, &q);
    return q;
}

Vector3f DivideByAncestorScales(const TransformHierarchy& h, int32_t p, Vector3f scale)
{
    // Starts at p itself and stops at the negative parent index above the root. A scale of 6 under
    // ancestors of 2 and 3 becomes 1, and an ancestor axis of 0 makes that lane 0.
    for (int32_t a = p; a >= 0; a = h.parentIndices[a])
        scale = Scale(scale, Recip(TRS(h, a).scale));
    return scale;
}

void PolySinCos(const float x[4], float sine[4], float cosine[4])
{
    auto poly = [](float r) {
        // The input is a fraction of a turn between -0.5 and 0.5. Cosine becomes the sine of the
        // distance to a quarter turn, which keeps the odd polynomial within -0.25 to 0.25.
        const float v = 0.25f - std::fabs(r);
        const float t = v * v;
        return v * (6.2831850f + t * -41.341660f + t * t * (81.601822f + t * -76.568619f) + t * t * t * t * 39.657032f);
    };
    auto nearest = [](float u) {
        // Floats of this size have no fraction bits, so the addition rounds to the nearest whole
        // number and the subtraction restores it: 0.7 gives 1. Optimisation that simplifies float
        // sums would remove the rounding.
        const float magic = std::copysign(8388608.0f, u);
        return (u + magic) - magic;
    };
    for (int i = 0; i < 4; ++i)
    {
        const float u = x[i] * 0.15915494f;
        cosine[i] = poly(u - nearest(u));
        // Sine is cosine a quarter turn later. For 30 degrees u is 0.0833, s is -0.1667 and the
        // polynomial sees 0.0833, giving 0.5.
        const float s = u - 0.25f;
        sine[i] = poly(s - nearest(s));
    }
}

Quaternionf EulerToQuaternionYXZ(const Vector3f& e)
{
    const float half[4] = {e.x * 0.5f, e.y * 0.5f, e.z * 0.5f, 0.0f};
    float s[4], c[4];
    PolySinCos(half, s, c);
    return Quaternionf(s[0] * c[1] * c[2] + c[0] * s[1] * s[2], c[0] * s[1] * c[2] - s[0] * c[1] * s[2],
        c[0] * c[1] * s[2] - s[0] * s[1] * c[2], c[0] * c[1] * c[2] + s[0] * s[1] * s[2]);
}

Quaternionf EulerDegreesToQuaternionYXZ(const Vector3f& degrees)
{
    return EulerToQuaternionYXZ(degrees * kDegreesToRadians);
}

Vector3f QuaternionToEulerYXZ(const Quaternionf& q)
{
    // The engine's order 4 applies Z, then X, then Y: the inverse of the conversion above.
    return QuaternionToEuler(q, RotationOrderZXY);
}

Vector3f MaskEulerAxes(const Vector3f& angles, const Quaternionf& current, int32_t mask)
{
    // The angles go to degrees and back to radians, which can alter the last bits, so the two
    // factors must not be cancelled. A mask of 5 takes the new x and z and keeps the current y.
    const Vector3f a = QuaternionToEulerYXZ(current) * kRadiansToDegrees * kDegreesToRadians;
    return Vector3f((mask & 1) ? angles.x : a.x, (mask & 2) ? angles.y : a.y, (mask & 4) ? angles.z : a.z);
}

Quaternionf AlignHemisphere(const Quaternionf& ref, const Quaternionf& q)
{
    // A quaternion and its negative are the same rotation. Testing the sign bit also flips on a
    // dot product of negative zero.
    return std::signbit(Dot(ref, q)) ? -q : q;
}

Quaternionf NlerpTo(const Quaternionf& a, const Quaternionf& b, float t)
{
    // With unit inputs on one hemisphere and t from 0 to 1, the squared length stays at 0.5 or
    // more, so the unchecked normalisation has something to divide by.
    return NormalizeUnchecked(a + (AlignHemisphere(a, b) - a) * t);
}

Quaternionf BlendSourceRotations(const Quaternionf* rotations, const float* weights, uint32_t count)
{
    Quaternionf u = Quaternionf::identity();
    bool first = true;
    for (uint32_t k = 0; k < count; ++k)
    {
        // Written as a negated comparison so that a NaN weight is skipped as well.
        if (!(weights[k] >= 1e-6f))
            continue;
        // The result depends on the order of the sources. With weights 0.3 and 0.5 the first
        // rotation is taken whole, then the blend moves halfway to the second. With no usable
        // weight it stays identity.
        u = NlerpTo(u, rotations[k], first ? 1.0f : weights[k]);
        first = false;
    }
    return NormalizeOr(u, Quaternionf::identity());
}

Quaternionf FromToRotation(Vector3f a, Vector3f b)
{
    a = a * ReciprocalSqrt(Dot(a, a));
    b = b * ReciprocalSqrt(Dot(b, b));
    const float d = Dot(a, b);
    if (d >= 1.0f)
        return Quaternionf::identity();
    // For opposite vectors the cross product vanishes and gives no axis, so a perpendicular one is
    // built for a half turn. The y axis steps in when a lies along x.
    if (d <= -0.999999f)
    {
        Vector3f n = Cross(Vector3f(1.0f, 0.0f, 0.0f), a);
        if (Dot(n, n) <= 1e-6f)
            n = Cross(Vector3f(0.0f, 1.0f, 0.0f), a);
        const float sqr = Dot(n, n);
        if (!(sqr > 1e-30f))
            return Quaternionf::identity();
        n = n / std::sqrt(sqr);
        return Quaternionf(n.x, n.y, n.z, 0.0f);
    }
    const Vector3f c = Cross(a, b);
    // The sum is the sine times the axis and one plus the cosine, which normalises to the half
    // angle. From x to y it is (0, 0, 1, 1), or 0.7071 in z and w.
    return NormalizeUnchecked(Quaternionf(c.x, c.y, c.z, d + std::sqrt(Dot(a, a) * Dot(b, b))));
}

float ApproxLog2(float x)
{
    const uint32_t bits = ToBits(x);
    // Needs a positive input, as the sign bit would be read as part of the exponent. For 8 the
    // exponent gives 3 and m is 0. For 1.5 the polynomial gives about 0.5852. Zero gives -127.
    const float e = float(bits >> 23) - 127.0f;
    const float m = FromBits((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
    return e + m * 1.4379071f + m * m * (m * 0.19438113f - 0.6322882f);
}

float ApproxExp2(float y)
{
    // The clamp keeps the exponent field from going below zero, where the power becomes 0, and a
    // NaN lands there too. There is no upper clamp, so y must stay below 128.
    y = y > -127.0f ? y : -127.0f;
    float f = std::trunc(y);
    // Truncation rounds towards zero, so negative values need this step to become a floor: -1.5
    // gives f = -2 and g = 0.5.
    if (f > y)
        f -= 1.0f;
    const float g = y - f;
    const float power = FromBits(ToBits(1.0f) + uint32_t(int32_t(f) << 23));
    return (1.0f + g * 0.6822701f + g * g * 0.31772992f) * power;
}

// A base of 0 with exponent 1 gives exactly 0, and an exponent of 0 gives exactly 1.
float ApproxPow(float x, float w) { return ApproxExp2(ApproxLog2(x) * w); }

Quaternionf RotationMatrixToQuaternion(const Matrix3x3f& m)
{
    auto at = [&](int r, int c) { return m.Get(r, c); };
    Quaternionf q;
    // The branch is chosen so that the leading sum, four times the square of one component, is at
    // least 1 for a rotation matrix. This keeps the final normalisation away from zero. Identity
    // gives (0, 0, 0, 4), and a half turn about x gives (4, 0, 0, 0).
    if (at(0, 0) >= 0.0f && at(1, 1) + at(2, 2) >= 0.0f)
        q = Quaternionf(at(2, 1) - at(1, 2), at(0, 2) - at(2, 0), at(1, 0) - at(0, 1), 1.0f + at(0, 0) + at(1, 1) + at(2, 2));
    else if (at(0, 0) >= 0.0f)
        q = Quaternionf(1.0f + at(0, 0) - at(1, 1) - at(2, 2), at(1, 0) + at(0, 1), at(2, 0) + at(0, 2), at(2, 1) - at(1, 2));
    else if (at(1, 1) - at(2, 2) >= 0.0f)
        q = Quaternionf(at(1, 0) + at(0, 1), 1.0f - at(0, 0) + at(1, 1) - at(2, 2), at(2, 1) + at(1, 2), at(0, 2) - at(2, 0));
    else
        q = Quaternionf(at(2, 0) + at(0, 2), at(2, 1) + at(1, 2), 1.0f - at(0, 0) - at(1, 1) + at(2, 2), at(1, 0) - at(0, 1));
    return NormalizeUnchecked(q);
}

Vector3f NormalizeOr(const Vector3f& v, const Vector3f& fallback)
{
    const float sqr = Dot(v, v);
    // A NaN length fails the comparison and yields the fallback too.
    return sqr > 1e-30f ? v / std::sqrt(sqr) : fallback;
}

Quaternionf NormalizeOr(const Quaternionf& q, const Quaternionf& fallback)
{
    const float sqr = Dot(q, q);
    return sqr > 1e-30f ? q / std::sqrt(sqr) : fallback;
}

// The vector must not be zero, as the reciprocal square root of 0 is NaN here.
Vector3f NormalizeUnchecked(const Vector3f& v) { return v * ReciprocalSqrt(Dot(v, v)); }

Quaternionf NormalizeUnchecked(const Quaternionf& q) { return q * ReciprocalSqrt(Dot(q, q)); }
