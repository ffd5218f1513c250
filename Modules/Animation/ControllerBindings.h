#pragma once
// The bindings of one animator's controller to its own scene: for every value
// of the controller's animation set, the transform or component property it is
// written to, the root transform's own value positions, and the defaults the
// animator's evaluation falls back to where no clip animates a value. Built
// once per controller bind, written every frame by the scene writers below.
#include <cstdint>

#include "Modules/Animation/AnimationSetBinding.h"
#include "Modules/Animation/gaitora/Avatar.h"
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Containers/dynamic_array.h"

class Object;
class Transform;

// One transform visited by the hierarchy walk.
struct HierarchyEntry
{
    uint32_t pathHash = 0;
    Transform* transform = nullptr;
    int32_t node = -1;
};

// Appends the entries of `transform` and all its descendants, depth first in
// pre-order; `state` is the running CRC-32 state of the transform's path (the
// root starts from 0xFFFFFFFF and hashes to 0). Nodes come from the avatar's
// skeleton (`skeletonIDs`) or its per-node ID array; -1 without an avatar.
void CollectTransformHierarchy(Transform& transform, uint32_t state, dynamic_array<HierarchyEntry>& entries,
    const gaitora::AvatarConstant* avatar, bool skeletonIDs);

// The avatar skeleton's nodes tied to the scene: with the hierarchy, the
// transform at each node's path (the nodes the humanoid uses and the ancestors
// of its first); without it, the root's children that stand for a node.
struct ExposedTransform
{
    Transform* transform = nullptr;
    int32_t ownNode = -1;
    int32_t drivingNode = -1;
};

struct AvatarTransformBindings
{
    uint64_t nodeCount = 0;
    Transform** nodeTransforms = nullptr;
    int32_t rootObjectID = 0;
    uint64_t exposedCount = 0;
    ExposedTransform* exposedTransforms = nullptr;
    gaitora::SkeletonPose* defaultPose = nullptr;
    // Without the hierarchy: the avatar skeleton's global pose of the last
    // process pass, which skinned meshes read in place of bone transforms.
    gaitora::SkeletonPose* globalPose = nullptr;
};

AvatarTransformBindings* BindAvatarToHierarchy(Transform& root, const gaitora::AvatarConstant& avatar, RuntimeBaseAllocator& allocator);
AvatarTransformBindings* BindAvatarToExposedTransforms(Transform& root, const gaitora::AvatarConstant& avatar,
    RuntimeBaseAllocator& allocator);
void ReleaseAvatarTransformBindings(AvatarTransformBindings* bindings, RuntimeBaseAllocator& allocator);

// A bound value: the kind (0 unbound; the binding type for transform records),
// the property access and the target.
struct BoundRecord
{
    int32_t kind = 0;
    BoundCurve access;
    Object* target = nullptr;
};

// What the transform writer reads of a transform record, packed: the target,
// the slot it last had in its root's hierarchy (checked against the slot's
// transform before use, so a moved transform is looked up again), the value
// kind (3: none) and the index among the values of that kind.
struct TransformWrite
{
    Transform* target = nullptr;
    uint32_t slot = ~0u;
    uint32_t kind : 2 = 3;
    uint32_t index : 30 = 0;
};

struct ControllerBindingValues
{
    gaitora::ValueArrayConstant* values = nullptr;
    gaitora::ValueArray* defaults = nullptr;
    // Per avatar skeleton node: position, rotation and scale value index; null
    // without skeleton nodes.
    int32_t* nodeValueIndexTable = nullptr;
    const gaitora::AnimationSet* clipTable = nullptr;
};

struct ControllerBindings
{
    uint64_t transformCount = 0;
    BoundRecord* transformRecords = nullptr;
    // Beside the records, one per transform record.
    TransformWrite* transformWrites = nullptr;
    uint64_t floatCount = 0;
    BoundRecord* floatRecords = nullptr;
    uint64_t integerCount = 0;
    BoundRecord* integerRecords = nullptr;
    uint64_t objectReferenceCount = 0;
    BoundRecord* objectReferenceRecords = nullptr;
    uint8_t* scaleAffected = nullptr;
    ControllerBindingValues* values = nullptr;
    bool constantsDropped = false;
    int32_t rootPositionIndex = -1;
    int32_t rootRotationIndex = -1;
    int32_t rootScaleIndex = -1;
};

// Matches the set's paths to the transforms below `root`. With
// `allowConstantOptimization` the trailing constant transform bindings whose
// values the scene already has are dropped.
ControllerBindings* BindControllerToHierarchy(const AnimationSetBindings& set, Transform& root,
    const gaitora::AvatarConstant* avatar, bool allowConstantOptimization, RuntimeBaseAllocator& allocator);
// The same with the hierarchy optimised away: no transform records (the
// avatar's pose carries those values), property paths matched through the
// avatar's skeleton, defaults from its default pose, and per exposed transform
// whether a scale animated above it reaches it.
ControllerBindings* BindControllerToAvatar(const AnimationSetBindings& set, Transform& root, const gaitora::AvatarConstant* avatar,
    const AvatarTransformBindings* exposed, bool allowConstantOptimization, RuntimeBaseAllocator& allocator);
void ReleaseControllerBindings(ControllerBindings* bindings, RuntimeBaseAllocator& allocator);

// The count of transform bindings to keep: the index after the last constant
// binding whose stored value differs from the scene's by more than 1e-5.
// Without entry indices the values come from the avatar's default pose.
uint32_t TrimConstantTransformBindings(const AnimationSetBindings& set, const dynamic_array<HierarchyEntry>& entries,
    const int32_t* entryIndices, const gaitora::AvatarConstant* avatar = nullptr);
void FillNodeValueIndexTable(const AnimationSetBindings& set, const gaitora::Skeleton* skeleton, uint32_t count,
    const int32_t* entryIndices, const dynamic_array<HierarchyEntry>& entries, int32_t* table);
void CaptureControllerDefaultValues(ControllerBindings& bindings, const gaitora::AvatarConstant* avatar);

// The property a generic descriptor names on the components of `transform`'s
// game object: custom bindings through the engine's registry, the animated
// renderer colours through the animator's own table. False when nothing binds.
bool BindGenericProperty(const GenericBinding& binding, Transform& transform, BoundRecord& record);

// The scene writers. Unchanged values raise no change bits; transforms are
// written in place into their hierarchy, the root by WriteRootTransformValues;
// both answer whether a transform changed. A write job (`inJob`) touches its
// hierarchy alone: the caller has completed the hierarchy's fence and queues a
// changed hierarchy for change dispatch afterwards, on the main thread.
bool WriteTransformBindings(const ControllerBindings& bindings, const gaitora::ValueArray& values, const Transform& root,
    uint64_t extraChangeBits, bool inJob = false);
bool WriteRootTransformValues(const ControllerBindings& bindings, const gaitora::ValueArray& values, Transform& root,
    bool skipPositionAndRotation, uint64_t extraChangeBits, bool inJob = false);
// The pose's positions and rotations into the node transforms from `firstNode`
// on (scale stays as it is); a value the transform already has marks nothing.
void WriteSkeletonPoseToTransforms(const AvatarTransformBindings& bindings, const gaitora::SkeletonPose& pose, uint32_t firstNode,
    uint64_t extraChangeBits);
void WriteFloatBindings(const ControllerBindings& bindings, const gaitora::ValueArray& values);
void WriteIntegerBindings(const ControllerBindings& bindings, const gaitora::ValueArray& values);
void WriteObjectReferenceBindings(const ControllerBindings& bindings, const gaitora::ValueArray& values);
