/*
 * Converts a joint's local rotation to three muscle values, fractions of angle limits, and back.
 * The link is a per-joint frame of two quaternions, m_PreQ and m_PostQ, which SetupMuscleAxes
 * derives from a limit description and a reference pose and stores in the skeleton's axes array.
 * That frame must be in place before MusclesToRotation, RotationToMuscles or AlignBoneAxis is
 * called for the node; a node whose axes id is -1 takes a frameless path instead. Constant tables
 * indexed by bone id supply default limits, masses and the bone tree used to sum masses.
 */
#include "Modules/Animation/gaitora/human/MuscleAxes.h"

#include <cmath>

#include "Runtime/Math/EulerAngles.h"

namespace gaitora
{
using namespace math;
using namespace human;

namespace
{
MuscleLimitDescription Limit(float4 base, float4 axis, float4 mn, float4 mx, float4 sign, int32_t code)
{
    return MakeMuscleLimit(base, axis, mn, mx, sign, code);
}

// The w lane separates these helpers: 0 for axes and limits, 1 for signs and base rotations. With
// w = 1 the x, y, z of Q are half-angle tangents, so Q(0.839f, 0, 0) is 2 * atan(0.839), about 80
// degrees around X.
float4 V(float x, float y, float z) { return float4(x, y, z, 0.0f); }
float4 S(float x, float y, float z) { return float4(x, y, z, 1.0f); }
float4 Q(float x, float y, float z) { return float4(x, y, z, 1.0f); }

const MuscleLimitDescription* Templates()
{
    // Rows are looked up by bone id, so their order must not change. A lane whose minimum and
    // maximum are both 0 is locked: every muscle value there maps to angle 0, as in lane x of the
    // feet.
    static const MuscleLimitDescription table[kHumanBoneCount] = {
        Limit(Q(0, 0, 0), V(-1, 0, 0), V(-40, -40, -40), V(40, 40, 40), S(1, 1, 1), 0),        // Hips
        Limit(Q(-0.268f, 0, 0), V(1, 0, 0), V(-60, -60, -90), V(60, 60, 50), S(1, 1, 1), 0),  // LeftUpperLeg
        Limit(Q(-0.268f, 0, 0), V(1, 0, 0), V(-60, -60, -90), V(60, 60, 50), S(-1, -1, 1), 0), // RightUpperLeg
        Limit(Q(0.839f, 0, 0), V(1, 0, 0), V(-90, 0, -80), V(90, 0, 80), S(1, 1, -1), 0),     // LeftLowerLeg
        Limit(Q(0.839f, 0, 0), V(1, 0, 0), V(-90, 0, -80), V(90, 0, 80), S(-1, 1, -1), 0),    // RightLowerLeg
        Limit(Q(0, 0, 0), V(1, 0, 0), V(0, -30, -50), V(0, 30, 50), S(1, 1, 1), -2),          // LeftFoot
        Limit(Q(0, 0, 0), V(1, 0, 0), V(0, -30, -50), V(0, 30, 50), S(1, -1, 1), -2),         // RightFoot
        Limit(Q(0, 0, 0), V(-1, 0, 0), V(-40, -40, -40), V(40, 40, 40), S(1, 1, 1), 0),       // Spine
        Limit(Q(0, 0, 0), V(-1, 0, 0), V(-40, -40, -40), V(40, 40, 40), S(1, 1, 1), 0),       // Chest
        Limit(Q(0, 0, 0), V(-1, 0, 0), V(-20, -20, -20), V(20, 20, 20), S(1, 1, 1), 0),       // UpperChest
        Limit(Q(0, 0, 0), V(-1, 0, 0), V(-40, -40, -40), V(40, 40, 40), S(1, 1, 1), 0),       // Neck
        Limit(Q(0, 0, 0), V(-1, 0, 0), V(-40, -40, -40), V(40, 40, 40), S(1, 1, 1), 2),       // Head
        Limit(Q(0, 0, 0), V(0, 0, 1), V(0, -15, -15), V(0, 15, 30), S(1, 1, -1), 0),          // LeftShoulder
        Limit(Q(0, 0, 0), V(0, 0, 1), V(0, -15, -15), V(0, 15, 30), S(1, 1, 1), 0),           // RightShoulder
        Limit(Q(0, 0.268f, 0.364f), V(0, 0, 1), V(-90, -100, -60), V(90, 100, 100), S(1, 1, -1), 0),   // LeftUpperArm
        Limit(Q(0, -0.268f, -0.364f), V(0, 0, 1), V(-90, -100, -60), V(90, 100, 100), S(-1, 1, 1), 0), // RightUpperArm
        Limit(Q(0, 0.839f, 0), V(0, 1, 0), V(-90, 0, -80), V(90, 0, 80), S(1, 1, -1), 0),     // LeftLowerArm
        Limit(Q(0, -0.839f, 0), V(0, 1, 0), V(-90, 0, -80), V(90, 0, 80), S(-1, 1, 1), 0),    // RightLowerArm
        Limit(Q(0, 0, 0), V(0, 0, 1), V(0, -40, -80), V(0, 40, 80), S(1, 1, -1), 0),          // LeftHand
        Limit(Q(0, 0, 0), V(0, 0, 1), V(0, -40, -80), V(0, 40, 80), S(1, 1, 1), 0),           // RightHand
        Limit(Q(0, 0, 0), V(1, 0, 0), V(0, 0, -50), V(0, 0, 50), S(1, 1, 1), 3),              // LeftToes
        Limit(Q(0, 0, 0), V(1, 0, 0), V(0, 0, -50), V(0, 0, 50), S(1, 1, 1), 3),              // RightToes
        Limit(Q(0, 0, 0), V(1, 0, 0), V(0, -20, -10), V(0, 20, 15), S(1, 1, -1), 3),          // LeftEye
        Limit(Q(0, 0, 0), V(1, 0, 0), V(0, -20, -10), V(0, 20, 15), S(1, -1, -1), 3),         // RightEye
        Limit(Q(0.09f, 0, 0), V(1, 0, 0), V(0, -10, -10), V(0, 10, 10), S(1, 1, -1), 3),      // Jaw
    };
    return table;
}

// 0.8 and 0.2 are the single-precision values 0x3F4CCCCD and 0x3E4CCCCD.
const float kBoneMass[kHumanBoneCount] = {12.0f, 10.0f, 10.0f, 4.0f, 4.0f, 0.8f, 0.8f, 2.5f, 12.0f, 12.0f, 1.0f, 4.0f, 0.5f,
    0.5f, 2.0f, 2.0f, 1.5f, 1.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0.0f, 0.0f, 0.0f};

// Children of bones 0-17 (18-24 are leaves), -1 ends a row.
const int8_t kBoneChildren[18][4] = {
    {1, 2, 7, -1}, {3, -1}, {4, -1}, {5, -1}, {6, -1}, {20, -1}, {21, -1}, {8, -1}, {9, -1}, {10, 12, 13, -1},
    {11, -1}, {22, 23, 24, -1}, {14, -1}, {15, -1}, {16, -1}, {17, -1}, {18, -1}, {19, -1}};

// Clears w, so scaled limits and directions carry nothing in the fourth lane.
float4 Scale3(float4 v, float s) { return float4(v.x() * s, v.y() * s, v.z() * s, 0.0f); }

#if !GAITORA_SSE2
// Lane by lane: the angle of a muscle value at its limits.
float MuscleToAngle(float m, float mn, float mx)
{
    // Each side scales by its own limit: with mn = -40 degrees, m = -0.5 gives -(-40 * -0.5) =
    // -20. A limit of the unexpected sign passes m through as radians, and a limit of 0 gives 0.
    // Values beyond 1 extrapolate.
    if (m < 0.0f)
        return mn < 0.0f ? -(mn * m) : (mn > 0.0f ? m : 0.0f);
    return mx > 0.0f ? mx * m : (mx < 0.0f ? m : 0.0f);
}
#endif

// Inverse of the muscle-to-angle mapping, with the same three cases per side. Nothing is clamped:
// 60 degrees against a 40 degree maximum gives 1.5. The zero-limit case returns 0 and so avoids a
// division by zero.
float AngleToMuscle(float a, float mn, float mx)
{
    if (a < 0.0f)
        return mn < 0.0f ? -a / mn : (mn > 0.0f ? a : 0.0f);
    return mx > 0.0f ? a / mx : (mx < 0.0f ? a : 0.0f);
}

float Lane(float4 v, int i)
{
    return i == 0 ? v.x() : (i == 1 ? v.y() : (i == 2 ? v.z() : v.w()));
}

// Scales the quaternion so that x, y, z become half-angle tangents; q and -q then give the same
// result. Near a half turn w approaches 0, and the 1e-6 substitute keeps the quotient finite.
float4 DivideByW(float4 q)
{
    const float w = std::fabs(q.w()) < 1e-6f ? 1e-6f : q.w();
    const float r = 1.0f / w;
    return q * r;
}
}

namespace human
{
float Length3(float4 a)
{
    return std::sqrt(Dot3(a, a));
}

// The w term equals 2|a||b|cos^2 of the half angle and the cross product has length 2|a||b| sin
// cos, so their ratio is the half-angle tangent and the inputs need not be unit. For a = (1,0,0),
// b = (0,2,0) this gives (0,0,2,2), a quarter turn about Z.
float4 ArcRotation(float4 a, float4 b)
{
    const float aa = Dot3(a, a), bb = Dot3(b, b);
    const float root = aa * bb > 0.0f ? std::sqrt(aa * bb) : 0.0f;
    return QuatNormalize(WithW(Cross3(a, b), Dot3(a, b) + root));
}

// Each branch is four times one component times the whole quaternion. The tests pick a component
// whose own term, 1 plus or minus the diagonal entries, is at least 1, so the normalisation never
// works on a vanishing value.
float4 QuatFromColumns(float4 X, float4 Y, float4 Z)
{
    float4 q;
    if (X.x() >= 0.0f && Y.y() + Z.z() >= 0.0f)
        q = float4(Y.z() - Z.y(), Z.x() - X.z(), X.y() - Y.x(), 1.0f + X.x() + Y.y() + Z.z());
    else if (X.x() >= 0.0f)
        q = float4(1.0f + X.x() - Y.y() - Z.z(), X.y() + Y.x(), X.z() + Z.x(), Y.z() - Z.y());
    else if (Y.y() - Z.z() >= 0.0f)
        q = float4(X.y() + Y.x(), 1.0f - X.x() + Y.y() - Z.z(), Y.z() + Z.y(), Z.x() - X.z());
    else
        q = float4(X.z() + Z.x(), Y.z() + Z.y(), 1.0f - X.x() - Y.y() + Z.z(), X.y() - Y.x());
    return QuatNormalize(q);
}
}

MuscleLimitDescription MakeMuscleLimit(float4 baseRotation, float4 referenceAxis, float4 minDegrees, float4 maxDegrees, float4 sign,
    int32_t axisCode)
{
    MuscleLimitDescription d;
    d.m_BaseRotation = baseRotation;
    d.m_ReferenceAxis = referenceAxis;
    d.m_Min = minDegrees;
    d.m_Max = maxDegrees;
    d.m_Sign = sign;
    // Type 1 selects the swing-after-twist formulas in both conversions.
    d.m_Type = 1;
    d.m_AxisCode = axisCode;
    return d;
}

// An id out of range falls back to the row of bone 0. The reference points into the static table
// and stays valid.
const MuscleLimitDescription& HumanBoneLimitTemplate(uint32_t bone)
{
    return Templates()[bone < kHumanBoneCount ? bone : 0];
}

float HumanBoneDefaultMass(uint32_t bone)
{
    return bone < kHumanBoneCount ? kBoneMass[bone] : 0.0f;
}

// Chooses a frame F whose X runs along the bone, then stores F relative to the node (postQ) and to
// its parent (preQ). The pose in `global` therefore has to be the reference pose in global space,
// with the parent's entry filled in too.
float4 SetupMuscleAxes(Skeleton& skeleton, const SkeletonPose& global, const MuscleLimitDescription& d, int32_t node,
    int32_t referenceNode, int32_t mirror, float4 factor)
{
    const int32_t k = skeleton.m_Node[size_t(node)].m_AxesId;
    if (k == -1)
        return factor;
    MuscleAxes& axes = skeleton.m_AxesArray[size_t(k)];
    axes.m_LimitMin = Scale3(d.m_Min, kDegToRad);
    axes.m_LimitMax = Scale3(d.m_Max, kDegToRad);
    // Mirroring reverses lanes x and z and keeps y, so a sign of (1, 1, -1) becomes (-1, 1, 1).
    axes.m_Sgn = d.m_Sign * (mirror != 0 ? float4(1.0f, 1.0f, 1.0f, 1.0f) : float4(-1.0f, 1.0f, -1.0f, 1.0f));
    axes.m_Type = uint32_t(d.m_Type);
    axes.m_Length = 1.0f;

    // If no usable direction is found these columns stay, and QuatFromColumns turns them into the
    // identity: its first branch gives (0, 0, 0, 2) before normalising.
    float4 X(1.0f, 0.0f, 0.0f, 0.0f), Y(0.0f, 0.0f, 1.0f, 0.0f), Z(0.0f, 1.0f, 0.0f, 0.0f);
    float o = 1.0f;
    const float4 l = d.m_ReferenceAxis;
    if (referenceNode != -1)
    {
        // A negative factor.x reverses the bone direction, and with it X.
        const float4 v = Scale3(global.m_X[size_t(referenceNode)].t - global.m_X[size_t(node)].t, factor.x());
        const float lv = Length3(v);
        const float4 side = Cross3(l, v);
        const float ls = Length3(side);
        // Fails when the two nodes coincide or the bone is parallel to the reference axis, where
        // no perpendicular exists. Otherwise Z ends up as the part of the reference axis
        // perpendicular to the bone.
        if (lv > 1e-15f && ls > 1e-15f)
        {
            X = Scale3(v, 1.0f / lv);
            Y = Scale3(side, 1.0f / ls);
            Z = Cross3(X, Y);
            o = lv;
        }
    }
    // A fixed axis replaces the frame found above but leaves `o`, so the length still comes from
    // the reference node.
    if (d.m_AxisCode != 0)
    {
        float4 A;
        switch (d.m_AxisCode)
        {
            case 1: A = V(1, 0, 0); break;
            case 2: A = V(0, 1, 0); break;
            case 3: A = V(0, 0, 1); break;
            case -1: A = V(-1, 0, 0); break;
            case -2: A = V(0, -1, 0); break;
            default: A = V(0, 0, -1); break;
        }
        const float4 side = Cross3(l, A);
        const float ls = Length3(side);
        // An axis parallel to the reference axis keeps the earlier frame. For the feet, l =
        // (1,0,0) and A = (0,-1,0) give Y = (0,0,-1) and Z = (1,0,0), which is l again.
        if (ls > 1e-15f)
        {
            X = A;
            Y = Scale3(side, 1.0f / ls);
            Z = Cross3(A, Y);
        }
    }
    axes.m_Length = std::fabs(factor.x()) * o;
    const float4 F = QuatFromColumns(X, Y, Z);
    float4 B = d.m_BaseRotation;
    // Negating w alone inverts the rotation: (-0.268, 0, 0, 1), 30 degrees about -X, becomes 30
    // degrees about +X.
    if (mirror == 0)
        B = WithW(B, -B.w());
    const int32_t parent = skeleton.m_Node[size_t(node)].m_ParentId;
    const float4 P = parent >= 0 ? global.m_X[size_t(parent)].q : QuatIdentity();
    // With zero muscles the local rotation is preQ * conj(postQ) = conj(P) * B * G, G being the
    // node's global rotation. An identity base rotation thus makes zero muscles reproduce the
    // reference pose exactly; any other B offsets the rest position.
    axes.m_PostQ = QuatNormalize(QuatMul(QuatConj(global.m_X[size_t(node)].q), F));
    axes.m_PreQ = QuatNormalize(QuatMul(QuatConj(P), QuatMul(B, F)));
    return axes.m_PreQ;
}

// Undoes MusclesToRotation step by step: strips preQ and postQ, splits the rest into three angles,
// then divides them by the limits. Without axes the result is the quaternion's x, y, z over w.
float4 RotationToMuscles(const Skeleton& skeleton, const SkeletonPose& local, int32_t node)
{
    const float4 q = local.m_X[size_t(node)].q;
    const int32_t k = skeleton.m_Node[size_t(node)].m_AxesId;
    if (k == -1)
        return DivideByW(q);
    const MuscleAxes& axes = skeleton.m_AxesArray[size_t(k)];
    const float4 K = QuatNormalize(QuatMul(QuatConj(axes.m_PreQ), QuatMul(q, axes.m_PostQ)));
    float alpha[3];
    if (axes.m_Type == 3)
    {
        const Vector3f e = QuaternionToEuler(Quaternionf(K.x(), K.y(), K.z(), K.w()), RotationOrderXYZ);
        alpha[0] = e.x;
        alpha[1] = e.y;
        alpha[2] = e.z;
    }
    else
    {
        const float4 N = DivideByW(K);
        float z[3] = {N.x(), N.y(), N.z()};
        // Solves the products built in MusclesToRotation for the swing lanes. For type 1, tangents
        // (1, 1, 0) were composed to (1, 1, -1); here z[1] = (1 + 1) / 2 = 1 and z[2] = (-1 + 1) /
        // 2 = 0.
        const float d = 1.0f + N.x() * N.x();
        if (axes.m_Type == 1)
        {
            z[1] = (N.y() - N.z() * N.x()) / d;
            z[2] = (N.z() + N.y() * N.x()) / d;
        }
        else if (axes.m_Type == 2)
        {
            z[1] = (N.y() + N.z() * N.x()) / d;
            z[2] = (N.z() - N.y() * N.x()) / d;
        }
        // The axis sign comes off before the limits are applied, because the limits are stored for
        // the unsigned direction.
        for (int i = 0; i < 3; ++i)
            alpha[i] = 2.0f * std::atan(Lane(axes.m_Sgn, i) < 0.0f ? -z[i] : z[i]);
    }
    float m[3];
    for (int i = 0; i < 3; ++i)
        m[i] = AngleToMuscle(alpha[i], Lane(axes.m_LimitMin, i), Lane(axes.m_LimitMax, i));
    return float4(m[0], m[1], m[2], 0.0f);
}

#if GAITORA_SSE2
namespace
{
// Takes a where the mask bits are set and b elsewhere; masks must be all ones or all zeros per
// lane, as the compare intrinsics produce.
__m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// Four-lane twin of CosOfPhase. The terms are added in the same order as there; regrouping them
// could change the last bits and make the two paths differ.
__m128 CosOfPhaseLanes(__m128 x)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 magic = _mm_or_ps(_mm_and_ps(x, sign), _mm_set1_ps(8388608.0f));
    const __m128 rounded = _mm_sub_ps(_mm_add_ps(x, magic), magic);
    // The distance to the nearest whole period folds into y between -0.25 and 0.25, where the
    // cosine equals sin(2 pi y): x = 0 gives y = 0.25 and 1, x = 0.25 gives y = 0 and 0.
    const __m128 y = _mm_sub_ps(_mm_set1_ps(0.25f), _mm_andnot_ps(sign, _mm_sub_ps(x, rounded)));
    const __m128 y2 = _mm_mul_ps(y, y), y4 = _mm_mul_ps(y2, y2), y8 = _mm_mul_ps(y4, y4);
    __m128 p = _mm_sub_ps(_mm_set1_ps(6.283185f), _mm_mul_ps(_mm_set1_ps(41.34166f), y2));
    p = _mm_add_ps(p, _mm_mul_ps(y4, _mm_sub_ps(_mm_set1_ps(81.60182f), _mm_mul_ps(_mm_set1_ps(76.56862f), y2))));
    p = _mm_add_ps(p, _mm_mul_ps(_mm_set1_ps(39.657032f), y8));
    return _mm_mul_ps(y, p);
}

// MuscleToAngle, the wrap into (-pi, pi], the clamped half angle and its
// tangent with the axis sign, for four lanes.
void HalfAngleTangents(__m128 m, __m128 mn, __m128 mx, __m128 sg, float* out)
{
    const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
    // Both sides are computed for every lane and chosen by the sign of m afterwards. Masking m
    // with the compare result leaves 0 where the limit is 0.
    const __m128 below = Select(_mm_cmplt_ps(mn, zero), _mm_xor_ps(_mm_mul_ps(mn, m), sign), _mm_and_ps(_mm_cmpgt_ps(mn, zero), m));
    const __m128 above = Select(_mm_cmpgt_ps(mx, zero), _mm_mul_ps(mx, m), _mm_and_ps(_mm_cmplt_ps(mx, zero), m));
    const __m128 a = Select(_mm_cmplt_ps(m, zero), below, above);
    const __m128 pi = _mm_set1_ps(3.1415927f), twoPi = _mm_set1_ps(6.2831855f);
    // The wrap works on the magnitude, so the sign of a is put back afterwards: -90 degrees gives
    // u = 270, no full turns, wrapped = 90 and beta = -90.
    const __m128 u = _mm_add_ps(_mm_andnot_ps(sign, a), pi);
    const __m128 turns = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_div_ps(u, twoPi)));
    const __m128 wrapped = _mm_sub_ps(_mm_sub_ps(u, _mm_mul_ps(turns, twoPi)), pi);
    const __m128 beta = _mm_or_ps(_mm_andnot_ps(sign, wrapped), _mm_and_ps(sign, a));
    // Slightly below pi/2, so the cosine used as divisor stays off zero and the tangent stays
    // finite.
    const __m128 limit = _mm_set1_ps(1.5707954f);
    const __m128 h = _mm_max_ps(_mm_min_ps(_mm_mul_ps(beta, _mm_set1_ps(0.5f)), limit), _mm_xor_ps(limit, sign));
    const __m128 x = _mm_mul_ps(h, _mm_set1_ps(0.15915494f));
    // A quarter period's shift turns the cosine into the sine, so this is sine over cosine.
    __m128 tangent = _mm_div_ps(CosOfPhaseLanes(_mm_sub_ps(x, _mm_set1_ps(0.25f))), CosOfPhaseLanes(x));
    tangent = _mm_xor_ps(tangent, _mm_and_ps(_mm_cmplt_ps(sg, zero), sign));
    // Lanes with angle 0 are forced to +0 whatever the axis sign, matching the early exit of the
    // scalar loop. The store needs `out` to be 16-byte aligned.
    _mm_store_ps(out, _mm_andnot_ps(_mm_cmpeq_ps(a, zero), tangent));
}
}
#endif

// Turns the muscles into half-angle tangents or Euler angles, composes them into t inside the
// joint frame, and wraps t with preQ and postQ.
void MusclesToRotation(const Skeleton& skeleton, SkeletonPose& local, float4 m, int32_t node)
{
    const int32_t k = skeleton.m_Node[size_t(node)].m_AxesId;
    if (k == -1)
    {
        // Here the lanes are half-angle tangents already, the counterpart of the division by w in
        // RotationToMuscles.
        local.m_X[size_t(node)].q = QuatNormalize(WithW(m, 1.0f));
        return;
    }
    const MuscleAxes& axes = skeleton.m_AxesArray[size_t(k)];
    float4 t;
    if (axes.m_Type == 3)
    {
        // The lanes serve directly as radians. The products below compose a turn about fixed X,
        // then Y, then Z.
        const float hx = 0.5f * m.x(), hy = 0.5f * m.y(), hz = 0.5f * m.z();
        const float cx = FastCos(hx), cy = FastCos(hy), cz = FastCos(hz);
        const float sx = FastSin(hx), sy = FastSin(hy), sz = FastSin(hz);
        t = float4(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz, cx * cy * cz + sx * sy * sz);
    }
    else
    {
        // Only the first three lanes are used; the vector path also writes the fourth.
        alignas(16) float o[4];
#if GAITORA_SSE2
        // The lanes' tangents at once, each by the scalar path's operations in its order.
        HalfAngleTangents(m.v, axes.m_LimitMin.v, axes.m_LimitMax.v, axes.m_Sgn.v, o);
#else
        const float kPi = 3.1415927f, kTwoPi = 6.2831855f;
        alignas(16) float mv[4], mn[4], mx[4], sg[4];
        m.Store(mv);
        axes.m_LimitMin.Store(mn);
        axes.m_LimitMax.Store(mx);
        axes.m_Sgn.Store(sg);
        for (int i = 0; i < 3; ++i)
        {
            const float a = MuscleToAngle(mv[i], mn[i], mx[i]);
            if (a == 0.0f)
            {
                o[i] = 0.0f;
                continue;
            }
            // Same steps and constants as HalfAngleTangents, so a change to either path belongs in
            // both.
            const float u = std::fabs(a) + kPi;
            const float beta = std::copysign(u - std::trunc(u / kTwoPi) * kTwoPi - kPi, a);
            float h = beta * 0.5f;
            h = h < -1.5707954f ? -1.5707954f : (h > 1.5707954f ? 1.5707954f : h);
            const float x = h * 0.15915494f;
            const float tangent = CosOfPhase(x - 0.25f) / CosOfPhase(x);
            o[i] = sg[i] < 0.0f ? -tangent : tangent;
        }
#endif
        // Lane 0 is the twist about the bone's X, lanes 1 and 2 the swing. Type 1 is swing *
        // twist, type 2 is twist * swing, which flips the sign of the cross terms, and other types
        // leave the cross terms out.
        if (axes.m_Type == 1)
            t = QuatNormalize(float4(o[0], o[1] + o[0] * o[2], o[2] - o[0] * o[1], 1.0f));
        else if (axes.m_Type == 2)
            t = QuatNormalize(float4(o[0], o[1] - o[0] * o[2], o[2] + o[0] * o[1], 1.0f));
        else
            t = QuatNormalize(float4(o[0], o[1], o[2], 1.0f));
    }
    local.m_X[size_t(node)].q = QuatNormalize(QuatMul(axes.m_PreQ, QuatMul(t, QuatConj(axes.m_PostQ))));
}

// Both rotations must be in the same space. The turn is the shortest arc between the two bone
// axes, so it adds no twist of its own about the bone.
float4 AlignBoneAxis(const Skeleton& skeleton, float4 reference, float4& rotation, int32_t node, float4 fallback)
{
    const int32_t k = skeleton.m_Node[size_t(node)].m_AxesId;
    if (k == -1)
        return fallback;
    const MuscleAxes& axes = skeleton.m_AxesArray[size_t(k)];
    const float4 E = QuatNormalize(QuatMul(reference, axes.m_PostQ));
    const float4 U = QuatNormalize(QuatMul(rotation, axes.m_PostQ));
    auto boneAxis = [](float4 u) {
        // First column of the rotation matrix, the frame's X. The formula holds for unit
        // quaternions only, hence the normalisation of E and U.
        return float4(2.0f * (u.x() * u.x() + u.w() * u.w() - 0.5f), 2.0f * (u.x() * u.y() + u.z() * u.w()),
            2.0f * (u.x() * u.z() - u.y() * u.w()), 0.0f);
    };
    // Multiplying from the left applies the arc after the existing rotation.
    rotation = QuatMul(ArcRotation(boneAxis(U), boneAxis(E)), rotation);
    return rotation;
}

// Recurses depth first and overwrites the entries it visits. `bone` is used unchecked, so it must
// be a valid id, and `out` needs room for every bone id. For bone 14 the sum is 2 + 1.5 + 0.5 = 4.
float SumHumanBoneMass(uint32_t bone, float* out)
{
    out[bone] = kBoneMass[bone];
    // Ids above 17 have no row in the child table, so this test must move with the table's size.
    if (bone <= 17)
        for (const int8_t* c = kBoneChildren[bone]; c < kBoneChildren[bone] + 4 && *c >= 0; ++c)
            out[bone] += SumHumanBoneMass(uint32_t(*c), out);
    return out[bone];
}
}
