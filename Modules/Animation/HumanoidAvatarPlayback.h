#pragma once
// The humanoid part of an animator's frame after its process pass: the
// evaluated human pose retargeted onto the avatar, its goals and look-at
// solved, and the avatar skeleton's pose written to the bound transforms.
#include "Modules/Animation/gaitora/Avatar.h"

struct AvatarTransformBindings;

// Does nothing for a generic rig. `evaluated` may be null: the reference
// stance (all muscles 0, the body at its own height) stands in.
void ApplyHumanoidAvatar(const gaitora::AvatarConstant& constant, gaitora::AvatarInput& input, gaitora::AvatarMemory& memory,
    gaitora::AvatarWorkspace& workspace, gaitora::AvatarOutput& output, const gaitora::HumanPose* evaluated,
    AvatarTransformBindings* bindings);
