#pragma once
// The synthetic humanoid's description as an avatar carries it: its bones at
// rest (local positions, parents by name) and, for a humanoid, the human bone
// each plays.
#include "Modules/Animation/HumanDescription.h"
#include "Tools/DataBuilder/SyntheticHumanoid.h"

namespace synthetic_humanoid
{
inline Vector3f LocalPosition(uint32_t i)
{
    Vector3f p(kBones[i].x, kBones[i].y, kBones[i].z);
    if (kBones[i].parent >= 0)
        p = p - Vector3f(kBones[kBones[i].parent].x, kBones[kBones[i].parent].y, kBones[kBones[i].parent].z);
    return p;
}

inline HumanDescription Describe(bool humanoid)
{
    HumanDescription d;
    for (uint32_t i = 0; i < kBoneCount; ++i)
    {
        SkeletonBone& s = d.m_Skeleton.emplace_back();
        s.m_Name = kBones[i].name;
        s.m_ParentName = kBones[i].parent >= 0 ? kBones[kBones[i].parent].name : "";
        s.m_Position = LocalPosition(i);
        if (humanoid && kBones[i].human != nullptr)
        {
            HumanBone& h = d.m_Human.emplace_back();
            h.m_BoneName = kBones[i].name;
            h.m_HumanName = kBones[i].human;
        }
    }
    return d;
}
}
