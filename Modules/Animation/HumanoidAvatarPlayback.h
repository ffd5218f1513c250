#pragma once
// The humanoid part of an animator's frame after its process pass: the
// evaluated human pose retargeted onto the avatar, its goals and look-at
// solved, and the avatar skeleton's pose written to the bound transforms;
// then the IK passes, which tell the scripts and apply the goals again.
#include <cstdint>

#include "Modules/Animation/gaitora/Avatar.h"

struct AvatarTransformBindings;
class GameObject;

// Does nothing for a generic rig. `evaluated` may be null: the reference
// stance (all muscles 0, the body at its own height) stands in.
void ApplyHumanoidAvatar(const gaitora::AvatarConstant& constant, gaitora::AvatarInput& input, gaitora::AvatarMemory& memory,
    gaitora::AvatarWorkspace& workspace, gaitora::AvatarOutput& output, const gaitora::HumanPose* evaluated,
    AvatarTransformBindings* bindings);
// After an IK pass: the goals solved once more from the retargeted pose and
// the skeleton written again.
void ReapplyHumanoidIK(const gaitora::AvatarConstant& constant, gaitora::AvatarInput& input, gaitora::AvatarMemory& memory,
    gaitora::AvatarWorkspace& workspace, gaitora::AvatarOutput& output, AvatarTransformBindings* bindings);
// The message's integer parameter, known before any script class is looked at:
// a script checked without it would have its "OnAnimatorIK" refused.
void InitializeAnimatorIKMessage();
// Sends "OnAnimatorIK" with the layer index to the game object's scripts.
void SendAnimatorIK(GameObject& gameObject, int32_t layer);
