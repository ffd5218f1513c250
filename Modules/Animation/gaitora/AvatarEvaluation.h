#pragma once
// The avatar's steps of each frame between sampling and writing transforms:
// the avatar transform predicted and committed by the root-motion delta
// (with a pivot between the feet), the humanoid pose retargeted onto the
// avatar, feet stabilised, inverse kinematics solved, and the human pose
// turned back into the avatar skeleton's pose. The humanoid steps return at
// once for a generic rig.
#include "Modules/Animation/gaitora/Avatar.h"

namespace gaitora
{
void PredictAvatarX(const AvatarConstant& constant, const AvatarInput& input, AvatarMemory& memory, AvatarWorkspace& workspace,
    AvatarOutput& output);
void CommitAvatarX(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, AvatarMemory& memory,
    AvatarWorkspace& workspace);
void RetargetHumanPose(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, AvatarMemory& memory,
    AvatarWorkspace& workspace, bool inPlace);
// Foot 1 drives the left foot's goal, foot 0 the right's.
void StabiliseFoot(int32_t foot, const AvatarConstant& constant, const AvatarInput& input, AvatarMemory& memory,
    AvatarWorkspace& workspace, AvatarOutput& output);
// `feetX` receives the two foot goals' transforms (left, right).
void SolveHumanIK(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, xform feetX[2],
    AvatarWorkspace& workspace, bool force);
void HumanPoseToSkeleton(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, const xform& rootX,
    AvatarWorkspace& workspace);
}
