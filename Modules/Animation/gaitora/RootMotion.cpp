/*
 * Works out how far a clip moves its root between two sampled times and combines such results from
 * several inputs. ExtractClipRootMotion picks one source of motion, reads the start, stop,
 * previous and current transforms, and turns them into a frame delta, a motion transform and a
 * body transform relative to it. A weighted blend needs a fixed order: ClearRootMotionForBlend,
 * AddRootMotionWeighted per input, then NormalizeRootMotionBlend with the sum of the weights,
 * because the rotations are no unit quaternions in between. LerpRootMotion and CopyRootMotion work
 * directly on finished results. The pose mask decides which of the root, left foot and right foot
 * groups are touched.
 */
#include "Modules/Animation/gaitora/RootMotion.h"

#include <algorithm>
#include <cmath>

#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"

namespace gaitora
{
namespace
{
using math::QuatConj;
using math::QuatIdentity;
using math::QuatMul;
using math::QuatNormalize;

const float4 kZero(0.0f, 0.0f, 0.0f, 0.0f);
const float4 kOne(1.0f, 1.0f, 1.0f, 1.0f);

// Bits run on across the three words, 32 to a word: bit 57 is bit 25 of word1.
bool HasBit(const HumanPoseMask& mask, uint32_t bit)
{
    const uint32_t word = bit < 32 ? mask.word0 : bit < 64 ? mask.word1 : mask.word2;
    return (word >> (bit & 31u)) & 1u;
}
// A generic rig has no mask bits to ask, so its root group is always on and its foot groups are
// always off.
bool RootGroup(bool human, const HumanPoseMask& mask) { return !human || HasBit(mask, 0); }
bool LeftGroup(bool human, const HumanPoseMask& mask) { return human && HasBit(mask, 56); }
bool RightGroup(bool human, const HumanPoseMask& mask) { return human && HasBit(mask, 57); }

xform Identity()
{
    return xform();
}

// A scale near zero gives 0 instead of a huge or infinite factor, so InverseMul flattens that axis
// rather than spreading infinities.
float SafeReciprocal(float v) { return std::fabs(v) < 1e-9f ? 0.0f : 1.0f / v; }
float4 SafeReciprocal(float4 s) { return float4(SafeReciprocal(s.x()), SafeReciprocal(s.y()), SafeReciprocal(s.z()), SafeReciprocal(s.w())); }

// inverse(a) composed with b.
xform InverseMul(const xform& a, const xform& b)
{
    xform out;
    const float4 r = SafeReciprocal(a.s);
    // Undoes a in reverse order: take off its translation, turn back its rotation, then divide by
    // its scale.
    out.t = RotateVector(QuatConj(a.q), b.t - a.t) * r;
    out.q = QuatMul(QuatConj(a.q), b.q);
    out.s = b.s * r;
    return out;
}

// Takes the share k of a transform; scale is dropped. Scaling only the vector part scales the
// tangent of the half angle, not the angle itself: half of a 90 degree turn has tangent 0.5 and
// comes out near 53 degrees. The ends are exact: k = 0 gives no rotation and k = 1 gives a's own.
xform Weight(const xform& a, float k)
{
    xform out;
    out.t = a.t * k;
    out.q = QuatNormalize(float4(k * a.q.x(), k * a.q.y(), k * a.q.z(), a.q.w()));
    out.s = kOne;
    return out;
}

float Length3(float4 v) { return std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z()); }

// The delta rotation's vector part over its scalar part, normalised back.
float4 DeltaRotationFromVector(float4 q, bool dropXZ, bool dropAll)
{
    // Dividing by the scalar part gives q and -q the same result, with a positive scalar part
    // after normalising. The floor keeps a half turn, whose scalar part is about 0, from dividing
    // by zero.
    float w = q.w();
    if (std::fabs(w) < 1e-6f)
        w = 1e-6f;
    float x = q.x() / w, y = q.y() / w, z = q.z() / w;
    // Without x and z only the turn about the Y axis is left.
    if (dropXZ)
        x = 0.0f, z = 0.0f;
    if (dropAll)
        x = y = z = 0.0f;
    return QuatNormalize(float4(x, y, z, 1.0f));
}

// An all-zero rotation is the starting value of a sum; an identity there would count as an extra
// input of weight 1.
void ClearXForm(xform& x, bool zeroRotation)
{
    x.t = kZero;
    x.q = zeroRotation ? kZero : QuatIdentity();
    x.s = kOne;
}

// Leaves the rotation unnormalised, for NormalizeRootMotionBlend to finish, and does not blend
// scale, which stays at the 1 set by ClearXForm.
void AddXForm(xform& d, const xform& s, float w)
{
    d.t += s.t * w;
    d.q += math::QuatAlign(s.q, d.q) * w;
}

// Unlike AddXForm this blends scale too and leaves a unit rotation, so no later normalising step
// is needed.
void LerpXForm(xform& d, const xform& s, float t)
{
    d.t = d.t + (s.t - d.t) * t;
    d.s = d.s + (s.s - d.s) * t;
    d.q = QuatNormalize(d.q + (math::QuatAlign(s.q, d.q) - d.q) * t);
}

}

// Sets bits 0 to 82, which include bits 0, 56 and 57, so the root and both foot groups pass.
HumanPoseMask FullHumanPoseMask()
{
    HumanPoseMask m;
    m.word0 = 0xFFFFFFFFu;
    m.word1 = 0xFFFFFFFFu;
    m.word2 = 0x7FFFFu;
    return m;
}

void InitRootMotionResult(RootMotionResult& r)
{
    r = RootMotionResult();
}

void ResetRootMotionResult(RootMotionResult& r)
{
    // The two weights are saved first because the assignment below puts every field back to its
    // default.
    const float gravity = r.m_GravityWeight;
    const float horizontal = r.m_HorizontalWeight;
    r = RootMotionResult();
    r.m_GravityWeight = gravity;
    r.m_HorizontalWeight = horizontal;
}

// Until NormalizeRootMotionBlend has run, the zeroed rotations are not usable as rotations. The
// elapsed time is left alone, and for a generic rig so are the foot fields.
void ClearRootMotionForBlend(RootMotionResult& r, bool human)
{
    r.m_DeltaPosition = kZero;
    r.m_DeltaRotation = kZero;
    r.m_GravityWeight = 0.0f;
    ClearXForm(r.m_MotionX, true);
    if (!human)
        return;
    ClearXForm(r.m_LeftFoot, true);
    ClearXForm(r.m_RightFoot, true);
    ClearXForm(r.m_LeftFootDelta, true);
    ClearXForm(r.m_RightFootDelta, true);
    r.m_HorizontalWeight = 0.0f;
    r.m_LeftFootSpeed = r.m_LeftFootAngularSpeed = r.m_RightFootSpeed = r.m_RightFootAngularSpeed = 0.0f;
}

void AddRootMotionWeighted(RootMotionResult& d, const RootMotionResult& s, bool human, const HumanPoseMask& mask, float w)
{
    auto root = [&] {
        d.m_DeltaPosition += s.m_DeltaPosition * w;
        d.m_DeltaRotation += math::QuatAlign(s.m_DeltaRotation, d.m_DeltaRotation) * w;
        d.m_GravityWeight += s.m_GravityWeight * w;
        AddXForm(d.m_MotionX, s.m_MotionX, w);
    };
    auto left = [&] {
        AddXForm(d.m_LeftFoot, s.m_LeftFoot, w);
        AddXForm(d.m_LeftFootDelta, s.m_LeftFootDelta, w);
        // Speeds take the largest input instead of a weighted sum, so an input of weight 0.1 with
        // speed 2 still gives 2.
        d.m_LeftFootSpeed = std::max(d.m_LeftFootSpeed, s.m_LeftFootSpeed);
        d.m_LeftFootAngularSpeed = std::max(d.m_LeftFootAngularSpeed, s.m_LeftFootAngularSpeed);
    };
    auto right = [&] {
        AddXForm(d.m_RightFoot, s.m_RightFoot, w);
        AddXForm(d.m_RightFootDelta, s.m_RightFootDelta, w);
        d.m_RightFootSpeed = std::max(d.m_RightFootSpeed, s.m_RightFootSpeed);
        d.m_RightFootAngularSpeed = std::max(d.m_RightFootAngularSpeed, s.m_RightFootAngularSpeed);
    };
    if (RootGroup(human, mask))
        root();
    if (LeftGroup(human, mask))
        left();
    if (RightGroup(human, mask))
        right();
    // Follows only the human flag; the mask has no say here, in the normalising step, in the copy
    // or in the lerp.
    if (human)
        d.m_HorizontalWeight += s.m_HorizontalWeight * w;
}

// Positions stay as weighted sums, so a total weight of 0.5 gives half the movement. The gravity
// and horizontal weights are divided by the total and become true averages: two inputs of value 1
// at weight 0.25 sum to 0.5 and come back to 1.
void NormalizeRootMotionBlend(RootMotionResult& r, bool human, const HumanPoseMask& mask, float weightSum)
{
    // The unweighted share pulls the rotations towards no rotation.
    const float4 rest(0.0f, 0.0f, 0.0f, std::clamp(1.0f - weightSum, 0.0f, 1.0f));
    // With a total weight of 0 the sum is all zero and the rest term alone gives the identity;
    // from a total of 1 upwards the rest term is zero.
    auto normalise = [&](float4& q) { q = QuatNormalize(q + rest); };
    if (RootGroup(human, mask))
    {
        normalise(r.m_DeltaRotation);
        normalise(r.m_MotionX.q);
        if (weightSum > 0.0f)
            r.m_GravityWeight /= weightSum;
    }
    if (LeftGroup(human, mask))
    {
        normalise(r.m_LeftFoot.q);
        normalise(r.m_LeftFootDelta.q);
    }
    if (RightGroup(human, mask))
    {
        normalise(r.m_RightFoot.q);
        normalise(r.m_RightFootDelta.q);
    }
    if (human && weightSum > 0.0f)
        r.m_HorizontalWeight /= weightSum;
}

// The elapsed time is not part of any group, so the destination keeps its own.
void CopyRootMotion(RootMotionResult& d, const RootMotionResult& s, bool human, const HumanPoseMask& mask)
{
    if (RootGroup(human, mask))
    {
        d.m_DeltaPosition = s.m_DeltaPosition;
        d.m_DeltaRotation = s.m_DeltaRotation;
        d.m_GravityWeight = s.m_GravityWeight;
        d.m_MotionX = s.m_MotionX;
    }
    if (LeftGroup(human, mask))
    {
        d.m_LeftFoot = s.m_LeftFoot;
        d.m_LeftFootDelta = s.m_LeftFootDelta;
        d.m_LeftFootSpeed = s.m_LeftFootSpeed;
        d.m_LeftFootAngularSpeed = s.m_LeftFootAngularSpeed;
    }
    if (RightGroup(human, mask))
    {
        d.m_RightFoot = s.m_RightFoot;
        d.m_RightFootDelta = s.m_RightFootDelta;
        d.m_RightFootSpeed = s.m_RightFootSpeed;
        d.m_RightFootAngularSpeed = s.m_RightFootAngularSpeed;
    }
    if (human)
        d.m_HorizontalWeight = s.m_HorizontalWeight;
}

void LerpRootMotion(RootMotionResult& d, const RootMotionResult& s, bool human, const HumanPoseMask& mask, float t)
{
    // At full weight the source replaces the destination exactly, foot speeds included, while the
    // blend below keeps the larger speed. The negated test also sends a NaN weight to the copy.
    if (!(t < 1.0f))
    {
        CopyRootMotion(d, s, human, mask);
        return;
    }
    if (RootGroup(human, mask))
    {
        d.m_DeltaPosition = d.m_DeltaPosition + (s.m_DeltaPosition - d.m_DeltaPosition) * t;
        d.m_DeltaRotation = QuatNormalize(d.m_DeltaRotation + (math::QuatAlign(s.m_DeltaRotation, d.m_DeltaRotation) - d.m_DeltaRotation) * t);
        d.m_GravityWeight += (s.m_GravityWeight - d.m_GravityWeight) * t;
        LerpXForm(d.m_MotionX, s.m_MotionX, t);
    }
    if (LeftGroup(human, mask))
    {
        LerpXForm(d.m_LeftFoot, s.m_LeftFoot, t);
        LerpXForm(d.m_LeftFootDelta, s.m_LeftFootDelta, t);
        d.m_LeftFootSpeed = std::max(d.m_LeftFootSpeed, s.m_LeftFootSpeed);
        d.m_LeftFootAngularSpeed = std::max(d.m_LeftFootAngularSpeed, s.m_LeftFootAngularSpeed);
    }
    if (RightGroup(human, mask))
    {
        LerpXForm(d.m_RightFoot, s.m_RightFoot, t);
        LerpXForm(d.m_RightFootDelta, s.m_RightFootDelta, t);
        d.m_RightFootSpeed = std::max(d.m_RightFootSpeed, s.m_RightFootSpeed);
        d.m_RightFootAngularSpeed = std::max(d.m_RightFootAngularSpeed, s.m_RightFootAngularSpeed);
    }
    if (human)
        d.m_HorizontalWeight += (s.m_HorizontalWeight - d.m_HorizontalWeight) * t;
}

xform RootMotionDeltaXForm(const RootMotionResult& r)
{
    xform x;
    x.t = r.m_DeltaPosition;
    x.q = r.m_DeltaRotation;
    x.s = kOne;
    return x;
}

float4 RootMotionVelocity(const RootMotionResult& r)
{
    // A step without elapsed time reports no velocity instead of dividing by zero.
    return r.m_ElapsedTime != 0.0f ? r.m_DeltaPosition * (1.0f / r.m_ElapsedTime) : kZero;
}

// Turns the delta rotation into axis times angle per second. The vector part's length is the sine
// of the half angle: a 90 degree turn about Y in 0.5 seconds has s = 0.707, an angle of 1.571 and
// a result of 3.14 on Y. The scalar part's sign is not read, which fits deltas from
// DeltaRotationFromVector, where it is positive.
float4 RootMotionAngularVelocity(const RootMotionResult& r)
{
    const float4 q = QuatNormalize(r.m_DeltaRotation);
    const float s = Length3(q);
    if (s == 0.0f || r.m_ElapsedTime == 0.0f)
        return kZero;
    const float angle = 2.0f * std::atan(s / std::sqrt(std::max(0.0f, 1.0f - s * s)));
    const float k = angle / s / r.m_ElapsedTime;
    return float4(q.x() * k, q.y() * k, q.z() * k, 0.0f);
}

// Keeps the heading of a rotation and removes its tilt. The quaternion r is the shortest turn that
// brings the rotated up axis back to Y; once it is applied, only a turn about Y remains. Clearing
// x and z removes rounding residue, and the identity stands in when nothing is left to normalise.
float4 ProjectRotationOnY(float4 q)
{
    const float4 up(0.0f, 1.0f, 0.0f, 0.0f);
    const float4 u = RotateVector(q, up);
    const float4 c = Cross3(u, up);
    const float4 r = QuatNormalize(float4(c.x(), c.y(), c.z(), u.y() + Length3(u)));
    const float4 rq = QuatMul(r, q);
    const float4 p(0.0f, rq.y(), 0.0f, rq.w());
    const float d = p.y() * p.y() + p.w() * p.w();
    return d > 1e-30f ? QuatNormalize(p) : QuatIdentity();
}

void ApplyRootOffsets(xform& x, float4 offsetT, float4 offsetQ, const xform& reference, bool keepRotation, bool keepY, bool keepXZ)
{
    // The offsets come first and the keep flags then overwrite whole components, so a kept
    // component equals the reference whatever the offset was. The reference may be x itself, in
    // which case the flags change nothing.
    x.t += offsetT;
    x.q = QuatNormalize(QuatMul(offsetQ, x.q));
    if (keepRotation)
        x.q = reference.q;
    if (keepY)
        x.t = float4(x.t.x(), reference.t.y(), x.t.z(), x.t.w());
    if (keepXZ)
        x.t = float4(reference.t.x(), x.t.y(), reference.t.z(), x.t.w());
}

// Composes d with itself n times, each step moving along the heading reached so far: one unit
// forward with a 90 degree turn, four times, ends at the origin. Zero or a negative n gives the
// identity, and d's scale is not used.
xform RepeatXForm(const xform& d, int n)
{
    xform x = Identity();
    for (int i = 0; i < n; ++i)
    {
        x.t += RotateVector(x.q, d.t);
        x.q = QuatMul(x.q, d.q);
    }
    return x;
}

xform AccumulateCycles(const xform& x, const xform& start, const xform& stop, int cycles, float speed)
{
    if (cycles == 0)
        return x;
    // The step runs from stop to start when cycles and speed differ in sign; a speed of 0 counts
    // as positive, so then the sign of cycles decides alone.
    const bool backwards = (cycles < 0) != (speed < 0.0f);
    const xform& from = backwards ? stop : start;
    const xform& to = backwards ? start : stop;
    xform step;
    // Builds the step that carries from onto to. With start at z = 0, stop at z = 2 and no
    // rotation, 3 cycles add 6 to z, and -1 cycle at positive speed takes 2 away.
    step.q = QuatMul(to.q, QuatConj(from.q));
    step.t = to.t - RotateVector(step.q, from.t);
    step.s = kOne;
    return ComposeTransform(RepeatXForm(step, std::abs(cycles)), x);
}

void ExtractClipRootMotion(const ClipMuscleConstant& constant, const ClipSampleInput& input, const float* previousValues,
    const float* currentValues, const GenericRootReference* reference, RootMotionResult& result, ClipMotionX& motion, bool human,
    uint32_t flags)
{
    // Both outputs are reset before the early return, so a clip without any motion source reports
    // a zero delta.
    InitRootMotionResult(result);
    motion = ClipMotionX();
    const bool ignoreCurves = (flags & kExtractIgnoreRootCurves) != 0;
    // Motion curves win over body-root curves, and the generic reference is used only when neither
    // applies.
    const bool M = !ignoreCurves && HasMotionCurves(constant);
    const bool R = !ignoreCurves && HasRootCurves(constant);
    if (!M && !R && reference == nullptr)
        return;
    const bool loop = ((flags >> kExtractLoopShift) & 0xFFu) != 0;
    const float offset = constant.m_CycleOffset + input.m_CycleOffset;
    const float length = constant.m_StopTime - constant.m_StartTime;
    const bool negative = input.m_NormalizedTime < 0.0f;
    float w = 0.0f, c = 0.0f, wp = 0.0f, cp = 0.0f;
    // Gives the loop-blend weight w and the cycle number c of the current sample; the next call
    // does the same for the previous one, with the sign of the current time for both.
    ComputeClipTime(loop, w, c, negative, input.m_NormalizedTime, constant.m_StartTime, constant.m_StopTime, offset, input.m_Speed,
        input.m_FrameRate);
    ComputeClipTime(loop, wp, cp, negative, input.m_PreviousNormalizedTime, constant.m_StartTime, constant.m_StopTime, offset,
        input.m_Speed, input.m_FrameRate);
    // A mirrored clip played mirrored comes out unmirrored.
    const bool mirror = (constant.m_Mirror != input.m_Mirror) && human;

    xform S, E, C, P;
    xform bodyC = ReadXFormFromValues(constant, currentValues, 7);
    xform bodyP = ReadXFormFromValues(constant, previousValues, 7);
    if (M)
    {
        S = ReadXFormFromDeltaStart(constant, 0);
        E = ReadXFormFromDeltaStop(constant, 0);
        C = ReadXFormFromValues(constant, currentValues, 0);
        P = ReadXFormFromValues(constant, previousValues, 0);
        // The body is held relative to the motion transform, so whatever the root does not carry
        // stays in the body.
        bodyC = InverseMul(C, bodyC);
        bodyP = InverseMul(P, bodyP);
    }
    else if (R)
    {
        S = ReadXFormFromDeltaStart(constant, 7);
        E = ReadXFormFromDeltaStop(constant, 7);
        C = bodyC;
        P = bodyP;
        for (xform* x : {&S, &E, &C, &P})
            x->q = ProjectRotationOnY(x->q);
        // Degrees to half the angle in radians, as a quaternion needs: 90 degrees gives 0.785.
        const float half = constant.m_OrientationOffsetY * 3.14159265f / 360.0f;
        float4 offsetT(0.0f, constant.m_Level, 0.0f, 0.0f);
        float4 offsetQ(0.0f, std::sin(half), 0.0f, std::cos(half));
        if (constant.m_KeepOriginalPositionY)
            offsetT = float4(offsetT.x(), constant.m_Level - S.t.y(), offsetT.z(), 0.0f);
        if (constant.m_KeepOriginalPositionXZ)
            offsetT = float4(-S.t.x(), offsetT.y(), -S.t.z(), 0.0f);
        if (constant.m_KeepOriginalOrientation)
            offsetQ = QuatNormalize(QuatMul(offsetQ, QuatConj(S.q)));
        // The start must be offset first, since the other three transforms take their kept
        // components from it.
        ApplyRootOffsets(S, offsetT, offsetQ, S, false, false, constant.m_LoopBlendPositionXZ);
        for (xform* x : {&E, &C, &P})
            ApplyRootOffsets(*x, offsetT, offsetQ, S, constant.m_LoopBlendOrientation, constant.m_LoopBlendPositionY,
                constant.m_LoopBlendPositionXZ);
        result.m_HorizontalWeight = constant.m_LoopBlendPositionXZ ? 0.0f : 1.0f;
        bodyC = InverseMul(C, bodyC);
        bodyP = InverseMul(P, bodyP);
    }
    else
    {
        // Reached only with a reference, because the early return has handled null.
        P = reference->m_X[0];
        C = reference->m_X[1];
        E = reference->m_X[2];
        S = reference->m_X[3];
    }
    motion.m_HasPosition = M || R || reference->m_HasPosition;
    motion.m_HasRotation = M || R || reference->m_HasRotation;
    if (constant.m_LoopBlend && (M || R))
    {
        // L is what separates the body at the stop from the body at the start, each relative to
        // its own motion transform. Adding it by weight closes the seam: at weight 1 the stop pose
        // lands on the start pose.
        const xform A = InverseMul(S, constant.m_StartX);
        const xform B = InverseMul(E, constant.m_StopX);
        const xform L = InverseMul(B, A);
        bodyC = ComposeTransform(bodyC, Weight(L, w));
        bodyP = ComposeTransform(bodyP, Weight(L, wp));
    }

    xform delta = Identity();
    if (!loop)
    {
        if (input.m_PreviousNormalizedTime != input.m_NormalizedTime)
        {
            delta.t = RotateVector(QuatConj(P.q), C.t - P.t);
            delta.q = QuatMul(QuatConj(P.q), C.q);
        }
    }
    else
    {
        // Adds the cycles passed since the previous sample. In a clip that moves from 0 to 2,
        // going from 1.8 to 0.2 one cycle later gives 2.2 - 1.8 = 0.4, not a jump back by 1.6.
        const xform accumulated = AccumulateCycles(C, S, E, int(c - cp), input.m_Speed);
        delta = InverseMul(P, accumulated);
    }
    // Body-root motion turns only about Y; whatever the loop-blend flags assign to the pose is
    // removed from the delta here and below.
    delta.q = DeltaRotationFromVector(delta.q, R && !M, R && !M && constant.m_LoopBlendOrientation);
    if (R && !M)
        delta.t = float4(constant.m_LoopBlendPositionXZ ? 0.0f : delta.t.x(), constant.m_LoopBlendPositionY ? 0.0f : delta.t.y(),
            constant.m_LoopBlendPositionXZ ? 0.0f : delta.t.z(), 0.0f);
    delta.s = kOne;

    // Stored before cycles are accumulated and before mirroring, so these three stay within one
    // pass of the unmirrored clip.
    motion.m_CurrentX = C;
    motion.m_StopX = E;
    motion.m_StartX = S;
    if (loop && input.m_AccumulateCycles)
        C = AccumulateCycles(C, S, E, int(c), 0.0f);
    if (mirror)
    {
        // Mirrors across the plane x = 0: x changes sign in positions, y and z in rotations.
        const float4 t(-1.0f, 1.0f, 1.0f, 0.0f), q(1.0f, -1.0f, -1.0f, 1.0f);
        for (xform* x : {&C, &S, &E, &delta, &bodyC})
        {
            x->t = x->t * t;
            x->q = x->q * q;
        }
    }
    // The start has been mirrored along with the current transform, so both are in the same space
    // here.
    result.m_MotionX = input.m_RelativeToStart ? InverseMul(S, C) : C;
    motion.m_RootX = result.m_MotionX;
    motion.m_BodyRootX = bodyC;
    // Clip time divided by speed gives played time: from 0.25 to 0.5 in a 2 second clip at speed 2
    // is 0.25 seconds.
    result.m_ElapsedTime = input.m_Speed != 0.0f ? (input.m_NormalizedTime - input.m_PreviousNormalizedTime) * length / std::fabs(input.m_Speed)
                                                 : 0.0f;
    result.m_DeltaPosition = delta.t;
    result.m_DeltaRotation = delta.q;
}
}
