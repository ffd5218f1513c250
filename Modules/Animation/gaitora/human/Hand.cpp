/*
 * Maps a hand's finger bones and muscle values onto skeleton nodes. Bones are numbered finger * 3
 * + phalange and muscles finger * 4 + muscle, and the name tables, limit templates and both loops
 * depend on that numbering. HandSetupAxes gives the present bones their muscle frames from a
 * reference pose; HandPoseToSkeleton later turns muscle values into local rotations, so the setup
 * has to come first. A bone index of -1 is skipped in both.
 */
#include "Modules/Animation/gaitora/human/Hand.h"

#include <new>

namespace gaitora
{
namespace
{
const char* const kFingerNames[kFingerCount] = {"Thumb", "Index", "Middle", "Ring", "Little"};
const char* const kPhalangeNames[kPhalangeCount] = {"Proximal", "Intermediate", "Distal"};
const char* const kFingerMuscleNames[kFingerMuscleCount] = {"1 Stretched", "Spread", "2 Stretched", "3 Stretched"};

// Offsets within one finger's group of four in m_DoFArray, in the order of kFingerMuscleNames. The
// middle finger is 2, so its kStretched2 value sits at 2 * 4 + 2 = 10.
enum { kStretched1 = 0, kSpread = 1, kStretched2 = 2, kStretched3 = 3 };

MuscleLimitDescription Finger(float4 a, float4 b, float4 mn, float4 mx, float4 sign)
{
    return MakeMuscleLimit(a, b, mn, mx, sign, 0);
}

// Three rows per finger, thumb first, so the ring finger's proximal bone is row 3 * 3 + 0 = 9. The
// table is built on the first call and shared afterwards. In the limits the second lane belongs to
// spread and the third to stretch, matching the vector HandPoseToSkeleton builds; outside the
// proximal rows the spread limits are zero.
const MuscleLimitDescription* FingerTemplates()
{
    const float4 y(0, 1, 0, 0), z(0, 0, 1, 0);
    const float4 bend(0, 0, 0.33f, 1), bendMin(0, 0, -45, 0), bendMax(0, 0, 45, 0);
    const float4 minus(-1, -1, -1, -1), bent(-1, 1, -1, -1);
    static const MuscleLimitDescription table[kHandBoneCount] = {
        Finger(float4(0, 0.125f, 0.125f, 1), y, float4(0, -25, -20, 0), float4(0, 25, 20, 0), float4(-1, -1, 1, -1)),
        Finger(float4(0, -0.2f, 0, 1), y, float4(0, 0, -40, 0), float4(0, 0, 35, 0), float4(-1, 1, 1, -1)),
        Finger(float4(0, -0.2f, 0, 1), y, float4(0, 0, -40, 0), float4(0, 0, 35, 0), float4(-1, 1, 1, -1)),
        Finger(float4(0, 0.08f, 0.3f, 1), z, float4(0, -20, -50, 0), float4(0, 20, 50, 0), minus),
        Finger(bend, z, bendMin, bendMax, bent),
        Finger(bend, z, bendMin, bendMax, bent),
        Finger(float4(0, 0.04f, 0.3f, 1), z, float4(0, -7.5f, -50, 0), float4(0, 7.5f, 50, 0), minus),
        Finger(bend, z, bendMin, bendMax, bent),
        Finger(bend, z, bendMin, bendMax, bent),
        Finger(float4(0, -0.04f, 0.3f, 1), z, float4(0, -7.5f, -50, 0), float4(0, 7.5f, 50, 0), bent),
        Finger(bend, z, bendMin, bendMax, bent),
        Finger(bend, z, bendMin, bendMax, bent),
        Finger(float4(0, -0.08f, 0.3f, 1), z, float4(0, -20, -50, 0), float4(0, 20, 50, 0), bent),
        Finger(bend, z, bendMin, bendMax, bent),
        Finger(bend, z, bendMin, bendMax, bent),
    };
    return table;
}
}

// The three name lookups do no range check, so the argument must be below the matching count.
const char* FingerName(uint32_t finger) { return kFingerNames[finger]; }
const char* PhalangeName(uint32_t phalange) { return kPhalangeNames[phalange]; }
const char* FingerMuscleName(uint32_t muscle) { return kFingerMuscleNames[muscle]; }

Hand* CreateHand(RuntimeBaseAllocator& allocator)
{
    Hand* hand = static_cast<Hand*>(allocator.Allocate(sizeof(Hand), 4));
    if (hand == nullptr)
        return nullptr;
    // The block comes from the allocator without a constructor call, so each index must be set
    // here before the loops below can test it against -1.
    for (int32_t& index : hand->m_HandBoneIndex)
        index = -1;
    return hand;
}

void DestroyHand(Hand* hand, RuntimeBaseAllocator& allocator)
{
    if (hand != nullptr)
        allocator.Deallocate(hand);
}

void HandPoseDefault(HandPose& pose)
{
    pose.m_GrabX.t = float4(0.0f, 0.0f, 0.0f, 0.0f);
    pose.m_GrabX.q = math::QuatIdentity();
    pose.m_GrabX.s = float4(1.0f, 1.0f, 1.0f, 1.0f);
    for (float& v : pose.m_DoFArray)
        v = 0.0f;
    pose.m_Override = pose.m_CloseOpen = pose.m_InOut = pose.m_Grab = 0.0f;
}

void CopyHandDoF(const HandPose& source, HandPose& destination)
{
    // The muscle values alone are copied; m_GrabX, m_Override and the other hand settings of the
    // destination stay as they were.
    for (uint32_t i = 0; i < kHandMuscleCount; ++i)
        destination.m_DoFArray[i] = source.m_DoFArray[i];
}

const MuscleLimitDescription& FingerBoneLimitTemplate(uint32_t bone)
{
    // An index out of range falls back to row 0, the thumb's proximal bone.
    return FingerTemplates()[bone < kHandBoneCount ? bone : 0];
}

void HandSetupAxes(const Hand& hand, const SkeletonPose& referenceGlobal, Skeleton& skeleton, bool left)
{
    for (uint32_t f = 0; f < kFingerCount; ++f)
    {
        const int32_t* bones = &hand.m_HandBoneIndex[f * kPhalangeCount];
        for (uint32_t p = 0; p < kPhalangeCount; ++p)
        {
            if (bones[p] == -1)
                continue;
            int32_t reference = -1;
            float factor = 1.0f;
            // The next phalange is preferred. Testing p < 2 first keeps bones[p + 1] from reaching
            // into the next finger, or past the array for the last one. In a complete finger the
            // factors are 1, 1 and -0.75. If the intermediate bone is missing, the two others find
            // no neighbour and keep reference -1 with factor 1.
            if (p < 2 && bones[p + 1] != -1)
                reference = bones[p + 1];
            else if (p >= 1 && bones[p - 1] != -1)
            {
                // A last present phalange continues its parent's direction at three quarters of its length.
                reference = bones[p - 1];
                factor = -0.75f;
            }
            SetupMuscleAxes(skeleton, referenceGlobal, FingerBoneLimitTemplate(f * kPhalangeCount + p), bones[p], reference,
                left ? 1 : 0, float4(factor, factor, factor, factor));
        }
    }
}

void HandPoseToSkeleton(const Hand& hand, const Skeleton& skeleton, const HandPose& pose, SkeletonPose& local)
{
    for (uint32_t f = 0; f < kFingerCount; ++f)
    {
        const float* m = &pose.m_DoFArray[f * kFingerMuscleCount];
        for (uint32_t p = 0; p < kPhalangeCount; ++p)
        {
            const int32_t node = hand.m_HandBoneIndex[f * kPhalangeCount + p];
            if (node == -1)
                continue;
            // The proximal bone takes two muscles and the others one each, which uses up the
            // finger's four values.
            float4 v;
            if (p == 0)
                v = float4(0.0f, m[kSpread], m[kStretched1], 0.0f);
            else
                v = float4(0.0f, 0.0f, m[p == 1 ? kStretched2 : kStretched3], 0.0f);
            MusclesToRotation(skeleton, local, v, node);
        }
    }
}
}
