/*
 * Builds and measures the human description that ties a fixed set of human bones to skeleton
 * nodes. Creation sets unmapped bones and normalised masses; once bones are assigned,
 * FoldMissingBoneMass moves the mass of certain absent bones to a neighbour. SetupHumanFromPose
 * then takes a global pose, derives the root from centre of mass and body rotation, stores the
 * local reference pose and sets up the muscle axes. The two bone frame functions at the end read
 * those axes, so they depend on that setup.
 */
#include "Modules/Animation/gaitora/human/Human.h"

#include <initializer_list>
#include <new>

#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"

namespace gaitora
{
using namespace math;
using namespace human;

namespace
{
// Parents by human bone number, not by skeleton node. Each parent has a lower number than its
// child, so a walk upwards ends at bone 0: 14, 12, 9, 8, 7, 0.
const int8_t kBoneParents[kHumanBoneCount] = {-1, 0, 0, 1, 2, 3, 4, 0, 7, 8, 9, 10, 9, 9, 12, 13, 14, 15, 16, 17, 5, 6, 11, 11, 11};

const float kThird = 0.33333334f; // 0x3EAAAAAB

void Fold(HumanConstant& h, uint32_t from, uint32_t into)
{
    h.boneMass[into] += h.boneMass[from];
    h.boneMass[from] = 0.0f;
}

// All four lanes scaled by the reciprocal of the x, y, z length.
float4 Normalize3(float4 v)
{
    // The x, y, z length must not be zero, or the reciprocal has no finite value.
    return v * (1.0f / Length3(v));
}
}

// An out-of-range bone gives -1, the same answer as the root.
int32_t HumanBoneParent(uint32_t bone) { return bone < kHumanBoneCount ? kBoneParents[bone] : -1; }

// Constructs in place over whatever the memory held, so calling it on a live human loses its
// pointers without releasing what they refer to.
void InitHumanConstant(HumanConstant& h)
{
    new (&h) HumanConstant();
    float sum = 0.0f;
    for (uint32_t i = 0; i < kHumanBoneCount; ++i)
        sum += HumanBoneDefaultMass(i);
    for (uint32_t i = 0; i < kHumanBoneCount; ++i)
    {
        h.boneIndex[i] = -1;
        // Dividing by the total makes the masses add up to about 1: a default of 2 in a total of
        // 80 becomes 0.025.
        h.boneMass[i] = HumanBoneDefaultMass(i) / sum;
    }
}

// On success the human takes over skeleton and referencePose, which DestroyHumanConstant releases.
// On a failed allocation it returns null and both stay with the caller.
HumanConstant* CreateHumanConstant(Skeleton* skeleton, SkeletonPose* referencePose, RuntimeBaseAllocator& allocator)
{
    void* block = allocator.Allocate(sizeof(HumanConstant), 16);
    if (block == nullptr)
        return nullptr;
    HumanConstant* h = static_cast<HumanConstant*>(block);
    InitHumanConstant(*h);
    // Set after InitHumanConstant, which constructs the object anew and would wipe them.
    h->skeleton = skeleton;
    h->referencePose = referencePose;
    return h;
}

void DestroyHumanConstant(HumanConstant* h, RuntimeBaseAllocator& allocator)
{
    if (h == nullptr)
        return;
    // The parts go first because their pointers live in the block freed last.
    ReleaseSkeleton(h->skeleton.Get(), allocator);
    ReleaseSkeletonPose(h->referencePose.Get(), allocator);
    ReleaseHandConstant(h->leftHand.Get(), allocator);
    ReleaseHandConstant(h->rightHand.Get(), allocator);
    allocator.Deallocate(h);
}

// The order carries mass down the trunk: neck and shoulders reach the upper chest before it is
// folded into the chest, and the chest before it goes to the spine. With neck 0.02, upper chest
// 0.1 and chest 0.1 all missing, the spine gains 0.22. Folding the chest first would strand mass
// on an absent bone, which HumanCenterOfMass skips. A second call changes nothing.
void FoldMissingBoneMass(HumanConstant& h)
{
    if (!h.Has(kNeck))
        Fold(h, kNeck, kUpperChest);
    if (!h.Has(kLeftShoulder))
        Fold(h, kLeftShoulder, kUpperChest);
    if (!h.Has(kRightShoulder))
        Fold(h, kRightShoulder, kUpperChest);
    if (!h.Has(kUpperChest))
        Fold(h, kUpperChest, kChest);
    if (!h.Has(kChest))
        Fold(h, kChest, kSpine);
    if (!h.Has(kLeftToes))
        Fold(h, kLeftToes, kLeftFoot);
    if (!h.Has(kRightToes))
        Fold(h, kRightToes, kRightFoot);
}

// Gives the point at which bone k's mass is taken to act, mostly midway to the next joint. P does
// not check for presence, so bones read without a Has test, such as the upper legs and spine for
// the hips, must be mapped.
float4 BoneMassPoint(const HumanConstant& h, const SkeletonPose& g, uint32_t k)
{
    auto P = [&](uint32_t b) { return g.m_X[size_t(h.Node(b))].t; };
    // All three are needed together; if one is missing, the chest cases use the upper arms
    // instead.
    const bool neckAndShoulders = h.Has(kNeck) && h.Has(kLeftShoulder) && h.Has(kRightShoulder);
    switch (k)
    {
        case kHips: return (P(kLeftUpperLeg) + P(kRightUpperLeg) + P(kSpine)) * kThird;
        case kLeftUpperLeg: return (P(kLeftUpperLeg) + P(kLeftLowerLeg)) * 0.5f;
        case kRightUpperLeg: return (P(kRightUpperLeg) + P(kRightLowerLeg)) * 0.5f;
        case kLeftLowerLeg: return (P(kLeftLowerLeg) + P(kLeftFoot)) * 0.5f;
        case kRightLowerLeg: return (P(kRightLowerLeg) + P(kRightFoot)) * 0.5f;
        case kSpine:
            if (h.Has(kChest))
                return (P(kSpine) + P(kChest)) * 0.5f;
            // The weights sum to 1: a spine at height 1.0 and upper arms at 1.4 give 0.1 + 1.26 =
            // 1.36.
            return P(kSpine) * 0.1f + (P(kLeftUpperArm) + P(kRightUpperArm)) * 0.45f;
        case kChest:
            if (h.Has(kUpperChest))
                return (P(kChest) + P(kUpperChest)) * 0.5f;
            if (neckAndShoulders)
                return (P(kChest) + P(kNeck) + P(kLeftShoulder) + P(kRightShoulder)) * 0.25f;
            return (P(kChest) + P(kLeftUpperArm) + P(kRightUpperArm)) * kThird;
        case kUpperChest:
            if (neckAndShoulders)
                return (P(kUpperChest) + P(kNeck) + P(kLeftShoulder) + P(kRightShoulder)) * 0.25f;
            return (P(kUpperChest) + P(kLeftUpperArm) + P(kRightUpperArm)) * kThird;
        case kNeck: return (P(kNeck) + P(kHead)) * 0.5f;
        case kLeftShoulder: return (P(kLeftShoulder) + P(kLeftUpperArm)) * 0.5f;
        case kRightShoulder: return (P(kRightShoulder) + P(kRightUpperArm)) * 0.5f;
        case kLeftUpperArm: return (P(kLeftUpperArm) + P(kLeftLowerArm)) * 0.5f;
        case kRightUpperArm: return (P(kRightUpperArm) + P(kRightLowerArm)) * 0.5f;
        // Kept as the stored avatars were set up with it: the left forearm's
        // point averages the upper arm, not the forearm, with the hand, so the
        // centre of mass of a symmetric pose sits a little to the right.
        case kLeftLowerArm: return (P(kLeftUpperArm) + P(kLeftHand)) * 0.5f;
        case kRightLowerArm: return (P(kRightLowerArm) + P(kRightHand)) * 0.5f;
        default: return P(k);
    }
}

float4 HumanCenterOfMass(const HumanConstant& h, const SkeletonPose& g)
{
    float4 sum;
    float mass = 0.0f;
    for (uint32_t k = 0; k < kHumanBoneCount; ++k)
    {
        if (!h.Has(k))
            continue;
        sum += BoneMassPoint(h, g, k) * h.boneMass[k];
        mass += h.boneMass[k];
    }
    // Skipped bones leave the total short of 1, so the sum is divided by the mass actually
    // counted. Masses 0.1 and 0.3 at heights 1 and 2 give 0.7 / 0.4 = 1.75. At least one present
    // bone must have mass.
    return sum * (1.0f / mass);
}

float4 HumanBodyRotation(const HumanConstant& h, const SkeletonPose& g)
{
    auto P = [&](uint32_t b) { return g.m_X[size_t(h.Node(b))].t; };
    // Up runs from the middle of the upper legs to the middle of the upper arms; right adds the
    // left-to-right spans of both pairs, so hips and shoulders both count. Up is kept as measured,
    // and right is rebuilt from it because the two need not be perpendicular. With right along x
    // and up along y, forward is z.
    const float4 up = Normalize3((P(kLeftUpperArm) + P(kRightUpperArm)) * 0.5f - (P(kLeftUpperLeg) + P(kRightUpperLeg)) * 0.5f);
    const float4 right = Normalize3((P(kRightUpperLeg) - P(kLeftUpperLeg)) + (P(kRightUpperArm) - P(kLeftUpperArm)));
    const float4 forward = Cross3(right, up);
    const float4 rightPrime = Cross3(up, forward);
    const float4 q = QuatFromColumns(rightPrime, up, forward);
    // Expresses the rotation relative to the one stored at setup, so the setup pose itself
    // measures as identity.
    return QuatNormalize(QuatMul(q, QuatConj(h.rootX.q)));
}

void SetupHumanFromPose(HumanConstant& h, const SkeletonPose& g)
{
    // HumanBodyRotation reads rootX.q, so it has to be identity here; otherwise a repeated setup
    // would be measured against the previous one.
    h.rootX = xform();
    const float4 c = HumanCenterOfMass(h, g);
    const float4 b = HumanBodyRotation(h, g);
    h.rootX.t = c;
    h.rootX.q = b;
    h.rootX.s = float4(1.0f, 1.0f, 1.0f, 1.0f);
    // The scale is the height of the centre of mass: at y = 0.95 it is 0.95.
    h.scale = c.y();
    Skeleton& skeleton = *h.skeleton;
    ComputeLocalPose(skeleton, g, *h.referencePose);

    // Returns the node of the first mapped bone in the listed order, or -1, so a missing chest or
    // neck is stepped over.
    auto first = [&](std::initializer_list<uint32_t> bones) -> int32_t {
        for (uint32_t b : bones)
            if (h.Has(b))
                return h.Node(b);
        return -1;
    };
    for (uint32_t k = 0; k < kHumanBoneCount; ++k)
    {
        if (!h.Has(k))
            continue;
        // target is the node a bone's axis is set up against and factor scales it; bones that set
        // neither pass -1 and 1.
        int32_t target = -1;
        float factor = 1.0f;
        switch (k)
        {
            case kHips: target = h.Node(kSpine); break;
            case kLeftUpperLeg: target = h.Node(kLeftLowerLeg); break;
            case kRightUpperLeg: target = h.Node(kRightLowerLeg); break;
            case kLeftLowerLeg: target = h.Node(kLeftFoot); break;
            case kRightLowerLeg: target = h.Node(kRightFoot); break;
            case kLeftFoot:
            // Feet have no target; their factor is the negated height of the foot node, so a foot
            // at y = 0.08 gives -0.08.
            case kRightFoot: factor = -g.m_X[size_t(h.Node(k))].t.y(); break;
            case kSpine: target = first({kChest, kUpperChest, kNeck, kHead}); break;
            case kChest: target = first({kUpperChest, kNeck, kHead}); break;
            case kUpperChest: target = first({kNeck, kHead}); break;
            case kNeck: target = h.Node(kHead); break;
            case kHead:
                // The head has no bone further along, so it refers back with a negative factor,
                // whose size shrinks as the bone found lies lower: 1, 0.5, then 0.25.
                if (h.Has(kNeck))
                    target = h.Node(kNeck), factor = -1.0f;
                else if (h.Has(kChest))
                    target = h.Node(kChest), factor = -0.5f;
                else
                    target = h.Node(kSpine), factor = -0.25f;
                break;
            case kLeftShoulder: target = h.Node(kLeftUpperArm); break;
            case kRightShoulder: target = h.Node(kRightUpperArm); break;
            case kLeftUpperArm: target = h.Node(kLeftLowerArm); break;
            case kRightUpperArm: target = h.Node(kRightLowerArm); break;
            case kLeftLowerArm: target = h.Node(kLeftHand); break;
            case kRightLowerArm: target = h.Node(kRightHand); break;
            case kLeftHand: target = h.Node(kLeftLowerArm), factor = -0.5f; break;
            case kRightHand: target = h.Node(kRightLowerArm), factor = -0.5f; break;
            case kLeftToes: target = h.Node(kLeftFoot), factor = 0.5f; break;
            case kRightToes: target = h.Node(kRightFoot), factor = 0.5f; break;
            default: factor = 0.1f; break; // eyes and jaw
        }
        // The argument after target is 1 for each bone here, whereas HandSetupAxes chooses 1 or 0
        // by side.
        SetupMuscleAxes(skeleton, g, HumanBoneLimitTemplate(k), h.Node(k), target, 1, float4(factor, factor, factor, factor));
    }
}

float4 BoneFrameFromRotation(const HumanConstant& h, int32_t node, float4 rotation)
{
    // The node must have axes, since m_AxesId is used as an index without a check.
    const MuscleAxes& axes = h.skeleton->m_AxesArray[size_t(h.skeleton->m_Node[size_t(node)].m_AxesId)];
    return QuatNormalize(QuatMul(rotation, axes.m_PostQ));
}

float4 RotationFromBoneFrame(const HumanConstant& h, int32_t node, float4 frame)
{
    const MuscleAxes& axes = h.skeleton->m_AxesArray[size_t(h.skeleton->m_Node[size_t(node)].m_AxesId)];
    // Undoes BoneFrameFromRotation: for a unit m_PostQ the conjugate is the inverse, so rotation *
    // m_PostQ * conj(m_PostQ) returns the rotation. The factor must stay on the right, as
    // quaternion products do not commute.
    return QuatNormalize(QuatMul(frame, QuatConj(axes.m_PostQ)));
}
}
