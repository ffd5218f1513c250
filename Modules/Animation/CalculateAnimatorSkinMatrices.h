#pragma once
// Skin matrices of a skinned mesh read from an animator's evaluated skeleton
// pose instead of bone transforms: the skinned mesh renderer's hook while the
// animation module runs. Only an animator whose transform hierarchy is
// optimised away keeps a global skeleton pose (written by its process pass);
// for any other animator the hook finds no pose.
#include "Modules/Animation/gaitora/Avatar.h"

struct SkinMatricesJobData;
struct AvatarTransformBindings;
struct ControllerBindings;
class Transform;

void CalculateAnimatorSkinMatrices(const SkinMatricesJobData& request);

// The end of an optimised animator's process pass: the avatar skeleton's pose
// of this frame (the humanoid's skeleton pose, else the default pose with the
// animated node values) made global from the root's world pose `rootX` into
// the bindings' buffer, and the workspace marked as written.
void StoreGlobalSkeletonPose(const gaitora::AvatarConstant& avatar, const gaitora::AvatarOutput& output,
    const ControllerBindings* bindings, const gaitora::ValueArray& values, const gaitora::xform& rootX,
    AvatarTransformBindings& avatarBindings, gaitora::AvatarWorkspace& workspace);

// Position, rotation and scale of a transform composed up its hierarchy.
gaitora::xform TransformWorldPose(Transform& transform);
