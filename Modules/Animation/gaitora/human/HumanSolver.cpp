/*
 * Turns a posed skeleton towards a look-at point and brings its hands and feet to goals.
 * SolveHumanLookAtAndGoals works outwards: trunk, head and eyes, then each limb's stretch, bend
 * and hint, then the end rotations, so that later steps build on settled parents. The local pose
 * holds the result; the global pose is a working copy that goes stale below a turned bone, hence
 * the chain refreshes between steps. The scratch pose carries rotations relative to a bone's
 * parent while twist moves between a bone and its child, which DistributeLimbTwist does as a
 * separate step.
 */
#include "Modules/Animation/gaitora/human/HumanSolver.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"

namespace gaitora
{
using namespace math;
using namespace human;

namespace
{
// The built-in goal rows: {goal bone, upper, middle, end}.
uint32_t GoalEnd(uint32_t g) { return uint32_t(kGoalBones[g][3]); }
uint32_t GoalTop(uint32_t g) { return uint32_t(kGoalBones[g][1]); }
uint32_t GoalMid(uint32_t g) { return uint32_t(kGoalBones[g][2]); }

int32_t Parent(const Skeleton& skeleton, int32_t node) { return skeleton.m_Node[size_t(node)].m_ParentId; }

const MuscleAxes& AxesOf(const Skeleton& skeleton, int32_t node)
{
    return skeleton.m_AxesArray[size_t(skeleton.m_Node[size_t(node)].m_AxesId)];
}

float4 Vector3(float4 v) { return WithW(v, 0.0f); }

// With w brought to 1, the x, y and z lanes are the axis times the tangent of the half angle. The
// floor on w keeps a half turn finite.
float4 DivideByW(float4 q)
{
    const float w = std::fabs(q.w()) < 1e-6f ? 1e-6f : q.w();
    return q * (1.0f / w);
}

// An odd polynomial for arguments from -1 to 1; at 1 the coefficients add up to 0.785398, a
// quarter of pi.
float PolyAtan(float x)
{
    const float x2 = x * x;
    return x * (0.99999946f + x2 * (-0.3332646f + x2 * (0.19881524f + x2 * (-0.13487266f + x2 * (0.08387136f +
        x2 * (-0.037013143f + x2 * 0.007862508f))))));
}

float FastAtanPositive(float x)
{
    if (x <= 1.0f)
        return PolyAtan(x);
    // A bit-level estimate of 1/x, refined by two Newton-Raphson steps.
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    bits = 0x7EF311C7u - bits;
    float r;
    std::memcpy(&r, &bits, 4);
    r = r * (2.0f - x * r);
    r = r * (2.0f - x * r);
    return 1.5707964f - PolyAtan(r);
}

// For positive, normal v: the exponent bits give the whole part and a cubic the mantissa's part. v
// = 8 has exponent 3 and t = 0, so it gives 3. The cubic reaches 1 at t = 1, so the curve joins up
// at powers of two.
float Log2Approx(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    const float e = float(int32_t((bits >> 23) & 0xFF) - 127);
    const uint32_t mantissa = (bits & 0x7FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &mantissa, 4);
    const float t = m - 1.0f;
    return e + 1.4379071f * t + t * t * (0.19438113f * t - 0.6322882f);
}

float Exp2Approx(float y)
{
    const float whole = std::floor(y);
    const float f = y - whole;
    const int32_t exponent = int32_t(whole) + 127;
    if (exponent <= 0)
        return 0.0f;
    const uint32_t bits = uint32_t(exponent) << 23;
    float p;
    std::memcpy(&p, &bits, 4);
    return p * (1.0f + 0.6822701f * f + 0.31772992f * f * f);
}

// To aim bone b with weight w: turn its global rotation and take the local one from it.
void AimBone(const Skeleton& skeleton, SkeletonPose& local, SkeletonPose& global, int32_t b, float4 origin, float4 frame,
    float4 axis, float4 target, float w)
{
    const float4 m = AimBoneRotation(global.m_X[size_t(b)], origin, frame, axis, target, float4(w, w, w, w));
    global.m_X[size_t(b)].q = QuatNormalize(QuatMul(m, global.m_X[size_t(b)].q));
    // Just b is updated; the globals of its descendants are stale until the caller refreshes the
    // chain.
    ComputeLocalRotationChain(skeleton, global, local, b, b);
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The child's rotation relative to the bone's parent, in the scratch pose.
float4 ChildUnderBonesParent(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& scratch, int32_t bone, int32_t child)
{
    const int32_t p = Parent(skeleton, bone);
    // An identity parent makes the chain's result relative to that parent. RestoreChild relies on
    // this entry still being in scratch.
    if (p >= 0)
        scratch.m_X[size_t(p)].q = QuatIdentity();
    ComputeGlobalRotationChain(skeleton, local, scratch, child, bone);
    return scratch.m_X[size_t(child)].q;
}

// The child's local rotation that gives it rotation G relative to the bone's parent again.
void RestoreChild(const Skeleton& skeleton, SkeletonPose& local, SkeletonPose& scratch, int32_t bone, int32_t child, float4 G)
{
    ComputeGlobalRotationChain(skeleton, local, scratch, child, bone);
    scratch.m_X[size_t(child)].q = G;
    ComputeLocalRotationChain(skeleton, scratch, local, child, child);
}
}

namespace human
{
// Uses acos(c) = atan(sqrt(1 - c*c) / |c|), mirrored for negative c: -0.5 gives atan(1.732) =
// 1.0472, then pi - 1.0472 = 2.0944. Zero is handled apart to avoid the division, and a |c| above
// 1 acts as 1.
float FastAcos(float c)
{
    const float s = 1.0f - c * c;
    const float root = s > 0.0f ? std::sqrt(s) : 0.0f;
    const float a = c == 0.0f ? 1.5707964f : FastAtanPositive(root / std::fabs(c));
    return c >= 0.0f ? a : 3.1415927f - a;
}

// Computes 2 ^ (4 * log2 v). Zero, negative and NaN inputs give 0, and the floor at -127 is where
// Exp2Approx already returns 0.
float FastPow4(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    const float y = 4.0f * Log2Approx(v);
    return Exp2Approx(y < -127.0f ? -127.0f : y);
}
}

// These are unit quaternions. Both feet share a turn of 120 degrees about (1, -1, 1); the left
// hand has a half turn about the x-z diagonal and the right a quarter turn about y.
float4 GoalFrameOffset(uint32_t goal)
{
    const float h = 0.70710700f; // 0x3F3504F7
    switch (goal)
    {
        case 0:
        case 1: return float4(0.5f, -0.5f, 0.5f, 0.5f);
        case 2: return float4(h, 0.0f, h, 0.0f);
        default: return float4(0.0f, h, 0.0f, h);
    }
}

float4 GoalHintPosition(const HumanConstant& human, const SkeletonPose& global, uint32_t g)
{
    const int32_t m = human.Node(GoalMid(g));
    if (g >= kLeftHandGoal)
        return global.m_X[size_t(m)].t;
    const int32_t e = human.Node(GoalEnd(g));
    const float4 f = BoneFrameFromRotation(human, e, global.m_X[size_t(e)].q);
    const float x = f.x(), y = f.y(), z = f.z(), w = f.w();
    // The foot frame's y axis, as the second column of its rotation matrix. The hint lies a
    // quarter of the human scale from the middle joint, against that axis.
    const float4 Y(2.0f * (x * y - z * w), 2.0f * (y * y + w * w) - 1.0f, 2.0f * (y * z + x * w), 0.0f);
    return global.m_X[size_t(m)].t - Y * (0.25f * human.scale);
}

// The gaze runs from P against axis a in frame F. The arc about the pivot swings the gaze point,
// taken at the target's distance, towards T. As the pivot need not be P, one call can leave an
// error, which is why the head is aimed repeatedly. w scales the tangent of the half angle.
float4 AimBoneRotation(const xform& pivot, float4 P, float4 F, float4 a, float4 T, float4 w)
{
    const float d = Length3(T - P);
    const float4 B = Vector3(P - RotateVector(F, a * d) - pivot.t);
    const float4 A = Vector3(T - pivot.t);
    const float4 q = ArcRotation(B, A);
    return QuatNormalize(float4(w.x() * q.x(), w.x() * q.y(), w.x() * q.z(), q.w()));
}

// Multiplies the bone's twist, lane x of its muscle vector, by share and leaves the rest to the
// child: 0.5 keeps half. The child's rotation relative to the bone's parent is taken before the
// change and restored after it, so the child keeps its orientation. Both bones must exist.
void ShareBoneTwist(const HumanConstant& human, SkeletonPose& local, SkeletonPose& scratch, uint32_t bone, uint32_t child,
    float4 share)
{
    const Skeleton& skeleton = *human.skeleton;
    const int32_t a = human.Node(bone), b = human.Node(child);
    const float4 G = ChildUnderBonesParent(skeleton, local, scratch, a, b);
    const float4 o = local.m_X[size_t(a)].q;
    float4 m = RotationToMuscles(skeleton, local, a);
    m = float4(m.x() * share.x(), m.y(), m.z(), m.w());
    MusclesToRotation(skeleton, local, m, a);
    float4& q = local.m_X[size_t(a)].q;
    AlignBoneAxis(skeleton, o, q, a, q);
    RestoreChild(skeleton, local, scratch, a, b, G);
}

void ApplyGoalRotation(const HumanConstant& human, float4 r, uint32_t g, SkeletonPose& local, const SkeletonPose& global,
    SkeletonPose& scratch)
{
    const Skeleton& skeleton = *human.skeleton;
    const int32_t e = human.Node(GoalEnd(g));
    const int32_t p = Parent(skeleton, e);
    local.m_X[size_t(e)].q = QuatNormalize(QuatMul(QuatConj(global.m_X[size_t(p)].q), r));
    TransferEndTwistToMid(human, local, scratch, GoalMid(g), GoalEnd(g), 1, 0.05f);
}

void TransferEndTwistToMid(const HumanConstant& human, SkeletonPose& local, SkeletonPose& scratch, uint32_t mid, uint32_t end,
    int32_t count, float threshold)
{
    const Skeleton& skeleton = *human.skeleton;
    const int32_t m = human.Node(mid), e = human.Node(end);
    const float4 G = ChildUnderBonesParent(skeleton, local, scratch, m, e);
    const float4 o = local.m_X[size_t(m)].q;
    const MuscleAxes& am = AxesOf(skeleton, m);
    const MuscleAxes& ae = AxesOf(skeleton, e);
    // The local rotation at which a bone's muscle frame is neutral: with Ze as the end's rotation,
    // K below is identity.
    const float4 Zm = QuatNormalize(QuatMul(am.m_PreQ, QuatConj(am.m_PostQ)));
    const float4 Ze = QuatNormalize(QuatMul(ae.m_PreQ, QuatConj(ae.m_PostQ)));
    float prev = 360.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        const float4 K = QuatNormalize(QuatMul(QuatMul(QuatConj(ae.m_PreQ), local.m_X[size_t(e)].q), ae.m_PostQ));
        const float4 N = DivideByW(K);
        // N.x is the tangent of half the twist about x, so a value of 1 means 90 degrees.
        const float twist = std::fabs(2.0f * std::atan(N.x())) * 57.29578f;
        // From the third pass on, a twist that has grown since the last pass ends the loop, as
        // further turns no longer help.
        if (twist < threshold || (i >= 2 && twist > prev))
            break;
        if (i == 0)
        {
            // The first pass starts from neutral bones, so the mid bone takes up the end's whole
            // rotation before the child is restored.
            local.m_X[size_t(m)].q = Zm;
            local.m_X[size_t(e)].q = Ze;
            ComputeGlobalRotationChain(skeleton, local, scratch, e, m);
        }
        else
        {
            const float s = 1.0f + N.x() * N.x();
            // Multiplying N by the inverse of its x twist leaves the swing: the x lane cancels to
            // 0 and w becomes 1 + x*x, which s divides out.
            const float4 swing = QuatNormalize(float4(0.0f, (N.y() - N.z() * N.x()) / s, (N.z() + N.y() * N.x()) / s, 1.0f));
            local.m_X[size_t(e)].q = QuatNormalize(QuatMul(QuatMul(ae.m_PreQ, swing), QuatConj(ae.m_PostQ)));
            ComputeGlobalRotationChain(skeleton, local, scratch, e, e);
        }
        const float4 D = scratch.m_X[size_t(e)].q;
        local.m_X[size_t(m)].q = QuatNormalize(QuatMul(QuatMul(G, QuatConj(D)), local.m_X[size_t(m)].q));
        float4& q = local.m_X[size_t(m)].q;
        AlignBoneAxis(skeleton, o, q, m, q);
        RestoreChild(skeleton, local, scratch, m, e, G);
        prev = twist;
    }
}

void StretchLimbToGoal(const Skeleton&, int32_t root, int32_t mid, int32_t end, float4 P, float4 s, SkeletonPose& local,
    SkeletonPose& global)
{
    const float4 R = global.m_X[size_t(root)].t, M = global.m_X[size_t(mid)].t, E = global.m_X[size_t(end)].t;
    const float length = Length3(M - R) + Length3(E - M);
    if (!(length > 0.0f))
        return;
    const float r = Length3(P - R) / length;
    const float allowance = s.x();
    if (!(r > 1.0f - allowance) || !(allowance > 0.0f))
        return;
    // With an allowance of 0.05, a goal at exactly limb length gives x = (1 - 0.95) / 0.1 = 0.5
    // and a scale of 1 + 0.05 * 0.25 = 1.0125. At 1.05 lengths x reaches 1 and the stretch its
    // full 5 percent. Squaring x lets it start smoothly.
    const float x = Clamp01((r - (1.0f - allowance)) / (2.0f * allowance));
    const float scale = 1.0f + allowance * x * x;
    local.m_X[size_t(mid)].t = local.m_X[size_t(mid)].t * scale;
    local.m_X[size_t(end)].t = local.m_X[size_t(end)].t * scale;
}

void SolveLimbToGoal(const Skeleton& skeleton, int32_t root, int32_t mid, int32_t end, const xform& goal, SkeletonPose& local,
    SkeletonPose& global, float w)
{
    const float4 q0root = local.m_X[size_t(root)].q, q0mid = local.m_X[size_t(mid)].q;
    const float4 R = global.m_X[size_t(root)].t;
    {
        const float4 M0 = global.m_X[size_t(mid)].t, E0 = global.m_X[size_t(end)].t;
        // A zero-length segment has no angle to bend: the limb stays as it is.
        if (!(Length3(M0 - R) > 1e-6f) || !(Length3(E0 - M0) > 1e-6f))
            return;
    }
    // The middle joint keeps its x lane and nine tenths of z, and y is cleared. The lengths below
    // are measured after this, so the solve starts from the changed limb.
    const float4 pre = RotationToMuscles(skeleton, local, mid) * float4(1.0f, 0.0f, 0.9f, 0.0f);
    MusclesToRotation(skeleton, local, pre, mid);
    ComputeGlobalChain(skeleton, local, global, end, mid);
    const float4 M = global.m_X[size_t(mid)].t, E = global.m_X[size_t(end)].t, G = goal.t;
    const float a = Length3(M - R), b = Length3(E - M), c = Length3(E - R), g = Length3(G - R);
    auto clampCos = [](float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); };
    // Law of cosines for the angle at the middle joint. With a = b = 1, c = 1.414 gives 90 degrees
    // and g = 1 gives 60, so theta bends the joint 30 degrees further. A goal out of reach clamps
    // to -1, a straight limb.
    const float cosCur = clampCos((a * a + b * b - c * c) / (a * b) / 2.0f);
    const float cosGoal = clampCos((a * a + b * b - g * g) / (a * b) / 2.0f);
    const float theta = FastAcos(cosCur) - FastAcos(cosGoal);
    const float4 axis = Cross3(M - R, E - M);
    const float axisLength = Length3(axis);
    // A straight limb has no bend axis: it only swings.
    if (axisLength > 1e-6f * a * b)
    {
        const float4 n = axis * (1.0f / axisLength);
        const float sh = FastSin(theta * 0.5f), ch = FastCos(theta * 0.5f);
        const float4 Q(n.x() * sh, n.y() * sh, n.z() * sh, ch);
        global.m_X[size_t(mid)].q = QuatNormalize(QuatMul(Q, global.m_X[size_t(mid)].q));
    }
    ComputeLocalChain(skeleton, global, local, mid, mid);
    const float4 q1 = QuatAlign(local.m_X[size_t(mid)].q, q0mid);
    local.m_X[size_t(mid)].q = QuatNormalize(q0mid + (q1 - q0mid) * w);
    ComputeGlobalChain(skeleton, local, global, end, mid);
    const float4 v = global.m_X[size_t(end)].t - R, t = G - R;
    global.m_X[size_t(root)].q = QuatMul(ArcRotation(v, t), global.m_X[size_t(root)].q);
    ComputeLocalChain(skeleton, global, local, root, root);
    // At w = 0.5 this is about 0.0625, so the root keeps most of its swing while the middle joint
    // is blended halfway.
    const float f = FastPow4(1.0f - w);
    const float4 current = local.m_X[size_t(root)].q;
    const float4 o = QuatAlign(q0root, current);
    local.m_X[size_t(root)].q = QuatNormalize(current + (o - current) * f);
}

void TurnLimbToHint(const Skeleton& skeleton, int32_t root, int32_t mid, int32_t end, float4 H, SkeletonPose& local,
    SkeletonPose& global, float w, float k)
{
    const float4 R = global.m_X[size_t(root)].t, M = global.m_X[size_t(mid)].t, E = global.m_X[size_t(end)].t;
    const float L = Length3(E - R);
    if (!(L > 0.0f))
        return;
    const float4 u = Vector3(E - R) * (1.0f / L);
    const float4 A = Vector3(M - R);
    // The part of the middle joint's offset perpendicular to the root-to-end line; Hp is the same
    // for the hint. The arc between them turns about that line, so the end stays in place.
    const float4 Gp = A - u * Dot3(A, u);
    const float g = Length3(Gp);
    if (!(g > 0.0f))
        return;
    const float4 toHint = Vector3(H - R);
    const float4 Hp = toHint - u * Dot3(u, toHint);
    if (!(Length3(Hp) > 0.0f))
        return;
    const float e = (Length3(A) + Length3(E - M)) * k;
    if (!(g > e))
        return;
    const float4 arc = ArcRotation(Gp, Hp);
    // Fades in from e to 2e, because a nearly straight limb has no clear side to turn: with e =
    // 0.05, g = 0.075 gives 1 - 0.025 / 0.05 = 0.5.
    float s = g > 2.0f * e ? 1.0f : 1.0f - (2.0f * e - g) / (2.0f * e - e);
    s *= w;
    global.m_X[size_t(root)].q = QuatNormalize(QuatMul(float4(arc.x() * s, arc.y() * s, arc.z() * s, arc.w()),
        global.m_X[size_t(root)].q));
    ComputeLocalChain(skeleton, global, local, root, root);
}

// global has to match local on entry, as the head's entry is read before any refresh. Look-at
// weight lanes x, y, z and w drive the turn limit, trunk, head and eyes. A limb goal with a
// positive weight needs its limb's bones to exist.
void SolveHumanLookAtAndGoals(const HumanConstant& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global,
    SkeletonPose& scratch)
{
    const Skeleton& skeleton = *human.skeleton;
    const SkeletonPose& reference = *human.referencePose;
    const int32_t hips = human.Node(kHips), spine = human.Node(kSpine), chest = human.Node(kChest);
    const int32_t upperChest = human.Node(kUpperChest), neck = human.Node(kNeck), head = human.Node(kHead);
    const int32_t leftEye = human.Node(kLeftEye), rightEye = human.Node(kRightEye);
    const float4 raw = pose.m_LookAtWeight.Load();
    const float4 W(Clamp01(raw.x()), Clamp01(raw.y()), Clamp01(raw.z()), Clamp01(raw.w()));
    float4 T = pose.m_LookAtPosition.Load();
    const float4 bodyAxis(0.0f, 1.0f, 0.0f, 0.0f), eyeAxis(-1.0f, 0.0f, 0.0f, 0.0f);

    auto lookOrigin = [&]() {
        const xform& h = global.m_X[size_t(head)];
        if (leftEye < 0 || rightEye < 0)
            return h.t;
        return h.t + RotateVector(h.q, h.s * ((reference.m_X[size_t(leftEye)].t + reference.m_X[size_t(rightEye)].t) * 0.5f));
    };
    auto headFrame = [&]() { return BoneFrameFromRotation(human, head, global.m_X[size_t(head)].q); };

    if (W.x() > 0.0f)
    {
        const float4 O = lookOrigin();
        const float4 F = headFrame();
        const float4 h = Vector3(T - O);
        const float d = Length3(h);
        const float4 u = RotateVector(F, float4(0.0f, -d, 0.0f, 0.0f));
        float4 B = ArcRotation(u, h);
        // The cosine of half the allowed turn: W.x = 0.5 allows 90 degrees, so C = cos(45) =
        // 0.707. A wider turn is not held at the limit but eased back towards straight ahead,
        // which it reaches for a target directly behind, where E.w = 0 and k = 1.
        const float C = FastCos((1.0f - W.x()) * 180.0f * kDegToRad * 0.5f);
        const float4 E = B.w() < 0.0f ? -B : B;
        if (C > E.w())
        {
            const float k = (C - E.w()) / C;
            B = float4(E.x() * (1.0f - k), E.y() * (1.0f - k), E.z() * (1.0f - k), C + (1.0f - C) * k);
        }
        T = O + RotateVector(B, u);
    }
    if (W.y() > 0.0f)
    {
        // A trunk bone with another one after it takes half the weight, and the last takes it
        // whole.
        AimBone(skeleton, local, global, spine, global.m_X[size_t(head)].t, headFrame(), bodyAxis, T,
            chest >= 0 ? W.y() * 0.5f : W.y());
        if (chest >= 0)
        {
            ComputeGlobalChain(skeleton, local, global, head, spine);
            AimBone(skeleton, local, global, chest, global.m_X[size_t(head)].t, headFrame(), bodyAxis, T,
                upperChest >= 0 ? W.y() * 0.5f : W.y());
        }
        if (upperChest >= 0)
        {
            ComputeGlobalChain(skeleton, local, global, head, chest);
            AimBone(skeleton, local, global, upperChest, global.m_X[size_t(head)].t, headFrame(), bodyAxis, T, W.y());
        }
    }
    if (W.z() > 0.0f)
    {
        ComputeGlobalChain(skeleton, local, global, head, spine);
        if (neck >= 0)
            AimBone(skeleton, local, global, neck, lookOrigin(), headFrame(), bodyAxis, T, W.z() * 0.5f);
        // Three passes close in on the target, since each turn also moves the look origin.
        for (int i = 0; i < 3; ++i)
        {
            AimBone(skeleton, local, global, head, lookOrigin(), headFrame(), bodyAxis, T, W.z() * W.z());
            ComputeGlobalChain(skeleton, local, global, head, head);
        }
    }
    if (W.w() > 0.0f)
    {
        for (int32_t eye : {leftEye, rightEye})
        {
            if (eye < 0)
                continue;
            ComputeGlobalChain(skeleton, local, global, eye, spine);
            AimBone(skeleton, local, global, eye, global.m_X[size_t(eye)].t,
                BoneFrameFromRotation(human, eye, global.m_X[size_t(eye)].q), eyeAxis, T, W.w());
        }
    }
    for (uint32_t i = 0; i < kHumanGoalCount; ++i)
    {
        const HumanGoal& goal = pose.m_GoalArray[i];
        const int32_t root = human.Node(GoalTop(i)), mid = human.Node(GoalMid(i)), end = human.Node(GoalEnd(i));
        if (goal.m_WeightT > 0.0f)
        {
            const float wT = goal.m_WeightT < 1.0f ? goal.m_WeightT : 1.0f;
            ComputeGlobalChain(skeleton, local, global, end, hips);
            // The blended point serves the stretch; SolveLimbToGoal gets the full goal and blends
            // by wT itself.
            const float4 P = global.m_X[size_t(end)].t + (goal.m_X.t - global.m_X[size_t(end)].t) * wT;
            const float s = wT * (i <= kRightFootGoal ? human.legStretch : human.armStretch);
            StretchLimbToGoal(skeleton, root, mid, end, P, float4(s, s, s, s), local, global);
            ComputeGlobalChain(skeleton, local, global, end, root);
            SolveLimbToGoal(skeleton, root, mid, end, goal.m_X, local, global, wT);
        }
        if (goal.m_HintWeightT > 0.0f)
        {
            const float wH = goal.m_HintWeightT < 1.0f ? goal.m_HintWeightT : 1.0f;
            ComputeGlobalChain(skeleton, local, global, end, root);
            TurnLimbToHint(skeleton, root, mid, end, goal.m_HintT.Load(), local, global, wH, 0.05f);
        }
    }
    // End rotations wait until the positions are solved: solving turns the parents, which would
    // carry a finished end bone off its goal rotation.
    for (uint32_t i = 0; i < kHumanGoalCount; ++i)
    {
        const HumanGoal& goal = pose.m_GoalArray[i];
        if (!(goal.m_WeightR > 0.0f))
            continue;
        const float wR = goal.m_WeightR < 1.0f ? goal.m_WeightR : 1.0f;
        const int32_t end = human.Node(GoalEnd(i));
        ComputeGlobalChain(skeleton, local, global, end, hips);
        const float4 F = BoneFrameFromRotation(human, end, global.m_X[size_t(end)].q);
        const float4 G = QuatAlign(goal.m_X.q, F);
        const float4 R = QuatNormalize(F + (G - F) * wR);
        ApplyGoalRotation(human, RotationFromBoneFrame(human, end, R), i, local, global, scratch);
    }
}

void DistributeLimbTwist(const HumanConstant& human, SkeletonPose& local, SkeletonPose& scratch)
{
    struct Share
    {
        uint32_t bone, child;
        float HumanConstant::*share;
    };
    // The lower bone of each limb goes first. Its leftover twist passes to the hand or foot, and
    // what the upper bone then hands down stays in the lower bone; the reverse order would share
    // that out again.
    static const Share kShares[8] = {
        {kLeftLowerArm, kLeftHand, &HumanConstant::foreArmTwist}, {kLeftUpperArm, kLeftLowerArm, &HumanConstant::upperArmTwist},
        {kRightLowerArm, kRightHand, &HumanConstant::foreArmTwist}, {kRightUpperArm, kRightLowerArm, &HumanConstant::upperArmTwist},
        {kLeftLowerLeg, kLeftFoot, &HumanConstant::lowerLegTwist}, {kLeftUpperLeg, kLeftLowerLeg, &HumanConstant::upperLegTwist},
        {kRightLowerLeg, kRightFoot, &HumanConstant::lowerLegTwist}, {kRightUpperLeg, kRightLowerLeg, &HumanConstant::upperLegTwist}};
    for (const Share& s : kShares)
    {
        const float v = human.*(s.share);
        ShareBoneTwist(human, local, scratch, s.bone, s.child, float4(v, v, v, v));
    }
}
}
