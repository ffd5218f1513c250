/*
 * Turns the bone table into a ready rig on construction: it builds the skeleton and a human with
 * both hands, maps table names to human bones and fingers, runs the setup calls, and leaves a
 * local and a global pose at the reference. Tests then work on these public poses, with scratch as
 * a spare. The destructor gives the poses and the human back to the same allocator.
 */
#pragma once
// Test support: the data builder's synthetic humanoid as a human description,
// its skeleton made the way the avatar builder makes one (an extra root in the
// place of the hips' parent, then every bone below), set up from its T-pose.
#include <cstdio>
#include <cstring>

#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Modules/Animation/gaitora/human/Human.h"
#include "Tools/DataBuilder/SyntheticHumanoid.h"

namespace gaitora_test
{
struct SyntheticHuman
{
    // Held by reference and used again in the destructor, so it must outlive this object.
    RuntimeBaseAllocator& allocator;
    gaitora::HumanConstant* human = nullptr;
    gaitora::SkeletonPose* local = nullptr;
    gaitora::SkeletonPose* global = nullptr;
    gaitora::SkeletonPose* scratch = nullptr;
    gaitora::SkeletonPose* referenceGlobal = nullptr;

    explicit SyntheticHuman(RuntimeBaseAllocator& a, bool withChest = true) : allocator(a)
    {
        using namespace gaitora;
        using synthetic_humanoid::kBones;
        const uint32_t bones = synthetic_humanoid::kBoneCount;
        // Node 0: the extra root, in the table's root's place (its identifier
        // too); node i: table bone i, identifier 1000 + i.
        Skeleton* skeleton = AllocateSkeleton(bones, bones - 1, a);
        SkeletonPose* reference = AllocateSkeletonPose(*skeleton, a);
        // The destructor has no release of its own for the skeleton, the reference pose or the
        // hands: it passes only the human to DestroyHumanConstant.
        human = CreateHumanConstant(skeleton, reference, a);
        referenceGlobal = AllocateSkeletonPose(*skeleton, a);
        Hand* left = CreateHand(a);
        Hand* right = CreateHand(a);
        human->leftHand = left;
        human->rightHand = right;
        human->hasLeftHand = human->hasRightHand = true;
        // Counts only the mapped bones, so axes indices stay dense: if table bones 1 and 3 are
        // mapped and 2 is not, they get 0 and 1.
        uint32_t axes = 0;
        for (uint32_t i = 0; i < bones; ++i)
        {
            const int32_t node = int32_t(i);
            skeleton->m_ID[i] = 1000 + i;
            skeleton->m_Node[i].m_ParentId = kBones[i].parent;
            referenceGlobal->m_X[i].t = float4(kBones[i].x, kBones[i].y, kBones[i].z, 0.0f);
            if (kBones[i].human == nullptr)
                continue;
            // The node stays in the skeleton with its parent and position, but gets no axes and no
            // boneIndex entry.
            if (!withChest && std::strcmp(kBones[i].human, "Chest") == 0)
                continue;
            skeleton->m_Node[i].m_AxesId = int32_t(axes++);
            for (uint32_t b = 0; b < kHumanBoneCount; ++b)
                if (std::strcmp(HumanBoneName(b), kBones[i].human) == 0)
                    human->boneIndex[b] = node;
            // f packs finger and phalange: f = 7 is finger 7 / 3 = 2 and phalange 7 % 3 = 1.
            for (uint32_t f = 0; f < kFingerCount * kPhalangeCount; ++f)
                for (int side = 0; side < 2; ++side)
                {
                    char name[64];
                    std::snprintf(name, sizeof(name), "%s%s %s", side == 0 ? "Left " : "Right ", FingerName(f / 3), PhalangeName(f % 3));
                    if (std::strcmp(name, kBones[i].human) == 0)
                        (side == 0 ? left : right)->m_HandBoneIndex[f] = node;
                }
        }
        FoldMissingBoneMass(*human);
        SetupHumanFromPose(*human, *referenceGlobal);
        HandSetupAxes(*left, *referenceGlobal, *skeleton, true);
        HandSetupAxes(*right, *referenceGlobal, *skeleton, false);
        local = AllocateSkeletonPose(*skeleton, a);
        global = AllocateSkeletonPose(*skeleton, a);
        scratch = AllocateSkeletonPose(*skeleton, a);
        // The constructor never writes the reference pose itself, so this copy has to wait for the
        // setup calls above.
        CopySkeletonPose(*human->referencePose, *local);
        ComputeGlobalPose(*skeleton, *local, *global);
    }
    ~SyntheticHuman()
    {
        using namespace gaitora;
        ReleaseSkeletonPose(local, allocator);
        ReleaseSkeletonPose(global, allocator);
        ReleaseSkeletonPose(scratch, allocator);
        ReleaseSkeletonPose(referenceGlobal, allocator);
        DestroyHumanConstant(human, allocator);
    }
    const gaitora::Skeleton& skeleton() const { return *human->skeleton; }
    int32_t node(uint32_t bone) const { return human->boneIndex[bone]; }
};
}
