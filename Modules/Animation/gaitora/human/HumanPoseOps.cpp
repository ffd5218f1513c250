/*
 * Edits and combines human poses field by field: root, goal transforms, body muscles, finger
 * values and translation offsets. Masks of 83 bits pick the fields for the masked operations.
 * Weighted mixing runs on one record in a fixed order: ZeroHumanPose, one AccumulateHumanPose per
 * pose, then FinishHumanPoseAccumulation, because the rotations are plain sums until that last
 * step normalises them. Goal weights and hints are written by InitHumanPose and the full form of
 * CopyHumanPose; the other operations touch at most a goal's transform.
 */
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"

#include <cmath>
#include <utility>

#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Modules/Animation/gaitora/human/Hand.h"

namespace gaitora
{
using namespace math;

namespace
{
xform Identity() { return xform(); }

// The root and the four goal transforms, the same way in every operation.
template<class F>
void ForEachTransform(HumanPose& d, F f)
{
    f(d.m_RootX, kMaskRootBit);
    for (uint32_t g = 0; g < kHumanGoalCount; ++g)
        f(d.m_GoalArray[g].m_X, kMaskGoalBit + g);
}

void ZeroMuscles(HumanPose& p)
{
    for (float& v : p.m_DoFArray)
        v = 0.0f;
    for (float& v : p.m_LeftHandPose.m_DoFArray)
        v = 0.0f;
    for (float& v : p.m_RightHandPose.m_DoFArray)
        v = 0.0f;
    for (float3& t : p.m_TDoFArray)
        t = float3();
}

// Every muscle, finger value and translation offset: d = f(a, b) lane by lane.
template<class F>
void CombineMuscles(HumanPose& d, const HumanPose& a, const HumanPose& b, F f)
{
    // Each value is read before its slot is written, so d may be the same record as a or b;
    // AccumulateHumanPose passes its accumulator as both.
    for (uint32_t i = 0; i < kHumanMuscleCount; ++i)
        d.m_DoFArray[i] = f(a.m_DoFArray[i], b.m_DoFArray[i]);
    for (uint32_t i = 0; i < kHandMuscleCount; ++i)
    {
        d.m_LeftHandPose.m_DoFArray[i] = f(a.m_LeftHandPose.m_DoFArray[i], b.m_LeftHandPose.m_DoFArray[i]);
        d.m_RightHandPose.m_DoFArray[i] = f(a.m_RightHandPose.m_DoFArray[i], b.m_RightHandPose.m_DoFArray[i]);
    }
    for (uint32_t i = 0; i < kHumanTranslationCount; ++i)
    {
        const float4 x = a.m_TDoFArray[i].Load(), y = b.m_TDoFArray[i].Load();
        d.m_TDoFArray[i].Store(float4(f(x.x(), y.x()), f(x.y(), y.y()), f(x.z(), y.z()), f(x.w(), y.w())));
    }
}

// q and -q are the same rotation. Picking the sign on the reference's side makes a lane-by-lane
// blend take the shorter arc.
float4 SignedTowards(float4 q, float4 reference)
{
    return std::signbit(Dot(q, reference)) ? -q : q;
}

// Once normalised, this scales the tangent of the half angle, not the angle: a 90 degree turn has
// tangent 1, so w = 0.5 makes it about 53 degrees.
float4 ScaledAxis(float4 q, float w)
{
    return float4(w * q.x(), w * q.y(), w * q.z(), q.w());
}
}

// Bit 70, for instance, is bit 6 of word2. Every bit from 64 up reads word2, so a bit must stay
// below 96.
bool HumanPoseMaskBit(const HumanPoseMask& mask, uint32_t bit)
{
    const uint32_t word = bit < 32 ? mask.word0 : bit < 64 ? mask.word1 : mask.word2;
    return ((word >> (bit % 32)) & 1u) != 0;
}

void SetHumanPoseMaskBit(HumanPoseMask& mask, uint32_t bit, bool on)
{
    uint32_t& word = bit < 32 ? mask.word0 : bit < 64 ? mask.word1 : mask.word2;
    word = on ? (word | (1u << (bit % 32))) : (word & ~(1u << (bit % 32)));
}

// word2 holds the 19 bits 64 to 82, hence 0x7FFFF. The test is for equality, so a stray bit above
// 82 makes the mask count as partial.
bool IsFullHumanPoseMask(const HumanPoseMask& mask)
{
    return mask.word0 == 0xFFFFFFFFu && mask.word1 == 0xFFFFFFFFu && mask.word2 == 0x7FFFFu;
}

void InitHumanPose(HumanPose& pose)
{
    pose = HumanPose();
    InitHandPose(pose.m_LeftHandPose);
    InitHandPose(pose.m_RightHandPose);
}

// Goal weights and hints keep their values; InitHumanPose is the one that replaces the whole
// record.
void ResetHumanPose(HumanPose& pose)
{
    ForEachTransform(pose, [](xform& x, uint32_t) { x = Identity(); });
    pose.m_LookAtPosition = float3();
    pose.m_LookAtWeight = float4s();
    ZeroMuscles(pose);
}

// Prepares a record for AccumulateHumanPose. The rotations are zero rather than identity, because
// an identity would add its own share to the sum. Scale starts at one since accumulation leaves it
// alone. The look-at fields are not reset here.
void ZeroHumanPose(HumanPose& pose)
{
    ZeroMuscles(pose);
    ForEachTransform(pose, [](xform& x, uint32_t) {
        x.t = float4();
        x.q = float4();
        x.s = float4(1.0f, 1.0f, 1.0f, 1.0f);
    });
}

void CopyHumanPose(HumanPose& d, const HumanPose& s, uint32_t flags)
{
    if ((flags & 1u) == 0)
    {
        d.m_RootX = s.m_RootX;
        d.m_LookAtPosition = s.m_LookAtPosition;
        d.m_LookAtWeight = s.m_LookAtWeight;
        // Whole goals are copied here, weights and hints included.
        for (uint32_t g = 0; g < kHumanGoalCount; ++g)
            d.m_GoalArray[g] = s.m_GoalArray[g];
    }
    for (uint32_t i = 0; i < kHumanMuscleCount; ++i)
        d.m_DoFArray[i] = s.m_DoFArray[i];
    CopyHandPoseFingers(s.m_LeftHandPose, d.m_LeftHandPose);
    CopyHandPoseFingers(s.m_RightHandPose, d.m_RightHandPose);
    for (uint32_t i = 0; i < kHumanTranslationCount; ++i)
        d.m_TDoFArray[i] = s.m_TDoFArray[i];
}

// Fields outside the mask are cleared to zero or identity, not left as they were. The full mask
// also brings over the look-at target and the goals' weights and hints; a partial mask leaves
// those of d alone.
void CopyHumanPoseMasked(HumanPose& d, const HumanPose& s, const HumanPoseMask& mask)
{
    if (IsFullHumanPoseMask(mask))
    {
        CopyHumanPose(d, s, 0);
        return;
    }
    for (uint32_t i = 0; i < kHumanMuscleCount; ++i)
        d.m_DoFArray[i] = HumanPoseMaskBit(mask, kMaskDoFBit + i) ? s.m_DoFArray[i] : 0.0f;
    const bool left = HumanPoseMaskBit(mask, kMaskLeftHandBit), right = HumanPoseMaskBit(mask, kMaskRightHandBit);
    for (uint32_t i = 0; i < kHandMuscleCount; ++i)
    {
        d.m_LeftHandPose.m_DoFArray[i] = left ? s.m_LeftHandPose.m_DoFArray[i] : 0.0f;
        d.m_RightHandPose.m_DoFArray[i] = right ? s.m_RightHandPose.m_DoFArray[i] : 0.0f;
    }
    for (uint32_t g = 0; g < kHumanGoalCount; ++g)
        d.m_GoalArray[g].m_X = HumanPoseMaskBit(mask, kMaskGoalBit + g) ? s.m_GoalArray[g].m_X : Identity();
    d.m_RootX = HumanPoseMaskBit(mask, kMaskRootBit) ? s.m_RootX : Identity();
    for (uint32_t i = 0; i < kHumanTranslationCount; ++i)
        d.m_TDoFArray[i] = HumanPoseMaskBit(mask, kMaskTDoFBit + i) ? s.m_TDoFArray[i] : float3();
}

// The in-place counterpart of CopyHumanPoseMasked: selected fields stay, the others fall back to
// zero or identity.
void ResetHumanPoseMasked(HumanPose& pose, const HumanPoseMask& mask)
{
    ForEachTransform(pose, [&](xform& x, uint32_t bit) {
        if (!HumanPoseMaskBit(mask, bit))
            x = Identity();
    });
    for (uint32_t i = 0; i < kHumanMuscleCount; ++i)
        if (!HumanPoseMaskBit(mask, kMaskDoFBit + i))
            pose.m_DoFArray[i] = 0.0f;
    for (uint32_t i = 0; i < kHandMuscleCount; ++i)
    {
        if (!HumanPoseMaskBit(mask, kMaskLeftHandBit))
            pose.m_LeftHandPose.m_DoFArray[i] = 0.0f;
        if (!HumanPoseMaskBit(mask, kMaskRightHandBit))
            pose.m_RightHandPose.m_DoFArray[i] = 0.0f;
    }
    for (uint32_t i = 0; i < kHumanTranslationCount; ++i)
        if (!HumanPoseMaskBit(mask, kMaskTDoFBit + i))
            pose.m_TDoFArray[i] = float3();
}

// Composes the transforms with b expressed in a's frame, and sums the muscles. With no rotation,
// x.t = 1, x.s = 2 and y.t = 3 give 1 + 2 * 3 = 7. Swapping a and b changes the transforms but not
// the muscles.
void AddHumanPose(HumanPose& d, const HumanPose& a, const HumanPose& b)
{
    auto add = [](const xform& x, const xform& y) {
        xform r;
        r.t = x.t + RotateVector(x.q, x.s * y.t);
        r.q = QuatMul(x.q, y.q);
        r.s = x.s * y.s;
        return r;
    };
    d.m_RootX = add(a.m_RootX, b.m_RootX);
    for (uint32_t g = 0; g < kHumanGoalCount; ++g)
        d.m_GoalArray[g].m_X = add(a.m_GoalArray[g].m_X, b.m_GoalArray[g].m_X);
    CombineMuscles(d, a, b, [](float x, float y) { return x + y; });
}

// Gives the difference that AddHumanPose, with b as its first operand, turns back into a. For
// translations this needs b's scale to be one, because that scale is not divided out.
void SubtractHumanPose(HumanPose& d, const HumanPose& a, const HumanPose& b)
{
    auto sub = [](const xform& x, const xform& y) {
        xform r;
        r.t = RotateVector(QuatConj(y.q), x.t - y.t);
        r.q = QuatMul(QuatConj(y.q), x.q);
        r.s = float4(1.0f, 1.0f, 1.0f, 1.0f);
        return r;
    };
    d.m_RootX = sub(a.m_RootX, b.m_RootX);
    for (uint32_t g = 0; g < kHumanGoalCount; ++g)
        d.m_GoalArray[g].m_X = sub(a.m_GoalArray[g].m_X, b.m_GoalArray[g].m_X);
    CombineMuscles(d, a, b, [](float x, float y) { return x - y; });
}

void WeightHumanPose(HumanPose& d, const HumanPose& s, float w)
{
    auto weight = [w](const xform& x) {
        xform r;
        r.t = x.t * w;
        r.q = QuatNormalize(ScaledAxis(x.q, w));
        r.s = float4(1.0f, 1.0f, 1.0f, 1.0f);
        return r;
    };
    d.m_RootX = weight(s.m_RootX);
    for (uint32_t g = 0; g < kHumanGoalCount; ++g)
        d.m_GoalArray[g].m_X = weight(s.m_GoalArray[g].m_X);
    CombineMuscles(d, s, s, [w](float x, float) { return w * x; });
}

// Rotations are summed as raw quaternion lanes, flipped to the accumulator's side first so that q
// and -q do not cancel. Nothing is divided by the total weight, and scale is not summed.
void AccumulateHumanPose(HumanPose& acc, const HumanPose& p, float w)
{
    auto accumulate = [w](xform& a, const xform& x) {
        a.t += x.t * w;
        a.q += std::signbit(Dot(x.q, a.q)) ? x.q * -w : x.q * w;
    };
    accumulate(acc.m_RootX, p.m_RootX);
    for (uint32_t g = 0; g < kHumanGoalCount; ++g)
        accumulate(acc.m_GoalArray[g].m_X, p.m_GoalArray[g].m_X);
    CombineMuscles(acc, acc, p, [w](float a, float x) { return a + w * x; });
}

// Weight missing from 1 is added as identity rotation: a sum of 0.6 adds 0.4 to the w lane before
// normalising. At 1 or above it just normalises. Translations and muscles stay as summed, so
// missing weight leaves them nearer to zero.
void FinishHumanPoseAccumulation(HumanPose& acc, float sum)
{
    float r = 1.0f - sum;
    r = r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
    ForEachTransform(acc, [r](xform& x, uint32_t) { x.q = QuatNormalize(x.q + float4(0.0f, 0.0f, 0.0f, r)); });
}

void BlendHumanPose(HumanPose& d, const HumanPose& s, const HumanPoseMask& mask, float w)
{
    // Written this way round, the test also returns for a NaN weight.
    if (!(w > 0.0f))
        return;
    // At full weight the source is copied exactly, which avoids rounding and a changed quaternion
    // sign.
    const bool copy = w >= 1.0f;
    auto lerp = [w, copy](float a, float b) { return copy ? b : (1.0f - w) * a + w * b; };
    for (uint32_t i = 0; i < kHumanMuscleCount; ++i)
        if (HumanPoseMaskBit(mask, kMaskDoFBit + i))
            d.m_DoFArray[i] = lerp(d.m_DoFArray[i], s.m_DoFArray[i]);
    for (uint32_t i = 0; i < kHandMuscleCount; ++i)
    {
        if (HumanPoseMaskBit(mask, kMaskLeftHandBit))
            d.m_LeftHandPose.m_DoFArray[i] = lerp(d.m_LeftHandPose.m_DoFArray[i], s.m_LeftHandPose.m_DoFArray[i]);
        if (HumanPoseMaskBit(mask, kMaskRightHandBit))
            d.m_RightHandPose.m_DoFArray[i] = lerp(d.m_RightHandPose.m_DoFArray[i], s.m_RightHandPose.m_DoFArray[i]);
    }
    auto blend = [&](xform& x, const xform& y, uint32_t bit) {
        if (!HumanPoseMaskBit(mask, bit))
            return;
        if (copy)
        {
            x = y;
            return;
        }
        x.t = x.t + (y.t - x.t) * w;
        x.q = QuatNormalize(x.q + (SignedTowards(y.q, x.q) - x.q) * w);
        x.s = x.s + (y.s - x.s) * w;
    };
    blend(d.m_RootX, s.m_RootX, kMaskRootBit);
    for (uint32_t g = 0; g < kHumanGoalCount; ++g)
        blend(d.m_GoalArray[g].m_X, s.m_GoalArray[g].m_X, kMaskGoalBit + g);
    for (uint32_t i = 0; i < kHumanTranslationCount; ++i)
    {
        if (!HumanPoseMaskBit(mask, kMaskTDoFBit + i))
            continue;
        const float4 a = d.m_TDoFArray[i].Load(), b = s.m_TDoFArray[i].Load();
        d.m_TDoFArray[i].Store(copy ? b : a * (1.0f - w) + b * w);
    }
}

// Lays s on top of d as a weighted difference in d's own frame, the kind SubtractHumanPose makes.
// w has no upper limit here, and d's scale is kept.
void BlendHumanPoseAdditive(HumanPose& d, const HumanPose& s, const HumanPoseMask& mask, float w)
{
    if (!(w > 0.0f))
        return;
    for (uint32_t i = 0; i < kHumanMuscleCount; ++i)
        if (HumanPoseMaskBit(mask, kMaskDoFBit + i))
            d.m_DoFArray[i] += w * s.m_DoFArray[i];
    for (uint32_t i = 0; i < kHandMuscleCount; ++i)
    {
        if (HumanPoseMaskBit(mask, kMaskLeftHandBit))
            d.m_LeftHandPose.m_DoFArray[i] += w * s.m_LeftHandPose.m_DoFArray[i];
        if (HumanPoseMaskBit(mask, kMaskRightHandBit))
            d.m_RightHandPose.m_DoFArray[i] += w * s.m_RightHandPose.m_DoFArray[i];
    }
    for (uint32_t i = 0; i < kHumanTranslationCount; ++i)
        if (HumanPoseMaskBit(mask, kMaskTDoFBit + i))
            d.m_TDoFArray[i].Store(d.m_TDoFArray[i].Load() + s.m_TDoFArray[i].Load() * w);
    auto add = [&](xform& x, const xform& y, uint32_t bit) {
        if (!HumanPoseMaskBit(mask, bit))
            return;
        // The translation has to come first: it uses the rotation from before the next line turns
        // it.
        x.t = x.t + RotateVector(x.q, y.t * w * x.s);
        x.q = QuatMul(x.q, QuatNormalize(ScaledAxis(y.q, w)));
    };
    add(d.m_RootX, s.m_RootX, kMaskRootBit);
    for (uint32_t g = 0; g < kHumanGoalCount; ++g)
        add(d.m_GoalArray[g].m_X, s.m_GoalArray[g].m_X, kMaskGoalBit + g);
}

// Reflects the pose across the plane x = 0. Centre-line muscles change sign where the tables say
// so, while limb and finger values trade sides without a sign change. The look-at fields and the
// goals' weights and hints stay as they are.
void MirrorHumanPose(HumanPose& p)
{
    static const float kSpine[9] = {1, -1, -1, 1, -1, -1, 1, -1, -1};
    static const float kHead[12] = {1, -1, -1, 1, -1, -1, 1, -1, 1, -1, 1, -1};
    for (uint32_t i = 0; i < 9; ++i)
        p.m_DoFArray[i] *= kSpine[i];
    for (uint32_t i = 0; i < 12; ++i)
        p.m_DoFArray[9 + i] *= kHead[i];
    // Arms: 37 to 45 are the left side, 46 to 54 the right. The legs below use 21 to 28 and 29 to
    // 36.
    for (uint32_t i = 0; i < 9; ++i)
        std::swap(p.m_DoFArray[37 + i], p.m_DoFArray[46 + i]);
    for (uint32_t i = 0; i < 8; ++i)
        std::swap(p.m_DoFArray[21 + i], p.m_DoFArray[29 + i]);
    std::swap(p.m_GoalArray[0].m_X, p.m_GoalArray[1].m_X);
    std::swap(p.m_GoalArray[2].m_X, p.m_GoalArray[3].m_X);
    // Reflection in x negates a position's x, but in a quaternion it negates y and z and keeps x
    // and w.
    const float4 mirrorT(-1.0f, 1.0f, 1.0f, 0.0f), mirrorQ(1.0f, -1.0f, -1.0f, 1.0f);
    for (uint32_t g = 0; g < kHumanGoalCount; ++g)
    {
        xform& x = p.m_GoalArray[g].m_X;
        x.t = x.t * mirrorT;
        x.q = x.q * mirrorQ;
        // Post-multiplying adds a half turn in the goal's own frame, about y for the feet and
        // about z for the hands.
        x.q = QuatNormalize(QuatMul(x.q, g < 2 ? float4(0.0f, 1.0f, 0.0f, 0.0f) : float4(0.0f, 0.0f, 1.0f, 0.0f)));
    }
    p.m_RootX.t = p.m_RootX.t * mirrorT;
    p.m_RootX.q = p.m_RootX.q * mirrorQ;
    for (uint32_t i = 0; i < kHandMuscleCount; ++i)
        std::swap(p.m_LeftHandPose.m_DoFArray[i], p.m_RightHandPose.m_DoFArray[i]);
    for (float3& t : p.m_TDoFArray)
        t.Store(t.Load() * mirrorT);
    // Offsets 0 to 4 have no partner and are just reflected; 5 to 8 trade with 9 to 12, and 13 to
    // 16 with 17 to 20.
    for (uint32_t i = 0; i < 4; ++i)
    {
        std::swap(p.m_TDoFArray[13 + i], p.m_TDoFArray[17 + i]);
        std::swap(p.m_TDoFArray[5 + i], p.m_TDoFArray[9 + i]);
    }
}
}
