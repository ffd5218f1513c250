#pragma once
// Avatar constants built at run time from a live Transform hierarchy (or an
// avatar's own description of its bones): a generic rig with an optional
// root-motion chain, or, for a humanoid description, a rig with a human.
// Also the search for the Transform that matches an avatar's skeleton.
#include <cstdint>

#include "Modules/Animation/HumanDescription.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class Avatar;
class GameObject;
class Transform;
namespace gaitora
{
struct AvatarConstant;
struct Skeleton;
}

namespace AvatarBuilder
{
struct NamedTransform
{
    core::string name = core::string(kMemTempAlloc);
    core::string path = core::string(kMemTempAlloc); // names below the root joined by "/", empty for the root
    uint32_t pathHash = 0;
    Transform* transform = nullptr; // null for a bone of a description
    // The bone's rest values, and (a description's bone) its parent's name.
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf rotation;
    Vector3f scale = Vector3f(1.0f, 1.0f, 1.0f);
    core::string parentName = core::string(kMemTempAlloc);
};
typedef core::hash_map<int32_t, core::string> NameTable;

// "/" between names; the root's hash is 0, a child of the root hashes its name alone.
uint32_t ContinuePathHash(uint32_t& state, const core::string& name);

void CollectSkeletonBones(Transform& root, dynamic_array<NamedTransform>& bones, const dynamic_array<core::string>& excluded);
gaitora::AvatarConstant* BuildAvatarConstant(Avatar* avatar, GameObject& root, RuntimeBaseAllocator& allocator);
// `root` may be null (a description's bones); `names` may be null.
gaitora::AvatarConstant* BuildFromSkeleton(const dynamic_array<NamedTransform>& bones, GameObject* root,
    const HumanDescription& description, bool humanoid, bool rootMotionRotation, NameTable* names, const char* avatarName,
    RuntimeBaseAllocator& allocator);
// The avatar asset's own constant: its description's bones as the hierarchy.
gaitora::AvatarConstant* BuildFromDescription(const HumanDescription& description, bool humanoid, const char* avatarName,
    RuntimeBaseAllocator& allocator);
}

// The Transform (the given one or below) that best matches the avatar's skeleton; null when none does.
Transform* FindAvatarRoot(const gaitora::Skeleton& skeleton, const uint32_t* nameHashes, uint32_t nameHashCount,
    Transform& transform, bool hasTransformHierarchy);
