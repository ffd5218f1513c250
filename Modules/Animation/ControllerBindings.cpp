/*
 * Connects the curves of an animation set to live transforms and components, and later writes
 * evaluated values into them. Binding walks the hierarchy into a list of entries keyed by path
 * hash, resolves each curve to an entry or a skeleton node, registers callbacks for the targets
 * and captures default values. Values are found by counting bindings of the same kind in list
 * order, so binding, capturing and writing must count alike. A callback carries the bindings'
 * address, so bindings must be released through the functions here, with the allocator that made
 * them.
 */
#include "Modules/Animation/ControllerBindings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Modules/Animation/gaitora/ClipValues.h"
#include "Modules/Animation/gaitora/Skeleton.h"
#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformSpatial.h"
#include "Runtime/Utilities/CRC32.h"

using namespace gaitora;
using gaitora::memory::InPlaceAllocator;

namespace
{
void SetChannel(Object& o, int channel, float value)
{
    SpriteRenderer& renderer = static_cast<SpriteRenderer&>(o);
    // The accessors work on whole colours, so one channel is changed by reading the colour,
    // replacing a float and setting it again. The channel must be 0 to 3, for r, g, b and a.
    ColorRGBAf colour = renderer.GetColor();
    (&colour.r)[channel] = value;
    renderer.SetColor(colour);
}

// The renderer colour channels the game's clips animate, written through the
// renderer's own accessors. Kept by the animator: the engine's registry holds
// the sprite renderer's reference binding in that class's slot.
GenericPropertyBindingT<4>& SpriteColourBinding()
{
    // Built on the first call and shared afterwards. Initialisation of a local static runs once
    // even if several threads arrive together.
    static GenericPropertyBindingT<4> s_Binding = [] {
        GenericPropertyBindingT<4> b;
        const TypeRecord* floatType = FindTypeRecordByClassID(kClassFloat);
        static const char* const kChannels[] = {"m_Color.r", "m_Color.g", "m_Color.b", "m_Color.a"};
        static constexpr GenericPropertyBindingT<4>::Getter kGetters[] = {
            [](Object& o) { return static_cast<SpriteRenderer&>(o).GetColor().r; },
            [](Object& o) { return static_cast<SpriteRenderer&>(o).GetColor().g; },
            [](Object& o) { return static_cast<SpriteRenderer&>(o).GetColor().b; },
            [](Object& o) { return static_cast<SpriteRenderer&>(o).GetColor().a; }};
        static constexpr GenericPropertyBindingT<4>::Setter kSetters[] = {
            [](Object& o, float v) { SetChannel(o, 0, v); }, [](Object& o, float v) { SetChannel(o, 1, v); },
            [](Object& o, float v) { SetChannel(o, 2, v); }, [](Object& o, float v) { SetChannel(o, 3, v); }};
        // The index ties a channel's name to its getter and setter, so the three arrays must keep
        // the same order.
        for (int i = 0; i < 4; ++i)
            b.AddProperty(kChannels[i], floatType, kGetters[i], kSetters[i]);
        return b;
    }();
    return s_Binding;
}

uint32_t BindingKind(int32_t type)
{
    // Quaternion and Euler rotations share kind 1 because both end up in the quaternion values.
    // Kind 3 stands for everything that is not a transform value, and callers skip it.
    return type == kBindTransformPosition ? 0u : (type == kBindTransformRotation || type == kBindTransformEuler) ? 1u
         : type == kBindTransformScale                                                                 ? 2u
                                                                                                       : 3u;
}

int32_t FirstEntryWithHash(const dynamic_array<HierarchyEntry>& entries, uint32_t hash)
{
    // Entries are in pre-order, so of several transforms with the same path the first one met
    // wins. The result is -1 when there is none.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].pathHash == hash)
            return int32_t(i);
    return -1;
}

// Whether the humanoid drives the entry's transform (a human bone other than the root).
bool DrivenByHumanoid(const AvatarConstant* avatar, const HierarchyEntry& entry, const Transform& root)
{
    if (avatar == nullptr || !IsHumanAvatar(*avatar) || entry.node < 0 || entry.transform == &root)
        return false;
    const BlobArray<int32_t>& map = avatar->m_HumanSkeletonReverseIndexArray;
    // The map leads from a skeleton node to a human bone, with -1 for none. A node past its end
    // counts as not human.
    return uint32_t(entry.node) < map.count && map[size_t(entry.node)] != -1;
}

void OnBoundTargetEvent(void* userData, void* sender, int event);

const Skeleton* AvatarSkeletonOf(const AvatarConstant* avatar)
{
    // One null result covers both a missing avatar and an avatar without a skeleton, so callers
    // need a single test.
    return avatar != nullptr && !avatar->m_AvatarSkeleton.IsNull() ? avatar->m_AvatarSkeleton.Get() : nullptr;
}

void AddCallback(Object* target, ControllerBindings* bindings)
{
    // Several records can share a target, such as the position and rotation of one transform.
    // Checking first keeps a single registration, which a single removal undoes.
    if (target != nullptr && !HasEventCallback(target, &OnBoundTargetEvent, bindings))
        AddEventCallback(target, &OnBoundTargetEvent, bindings);
}

// Visits the four record lists and tells the callback whether a record belongs to a transform.
// Records are passed by reference so that the callback may overwrite them.
template<class F>
void ForEachRecord(ControllerBindings& b, F&& f)
{
    for (uint64_t i = 0; i < b.transformCount; ++i)
        f(b.transformRecords[i], true);
    for (uint64_t i = 0; i < b.floatCount; ++i)
        f(b.floatRecords[i], false);
    for (uint64_t i = 0; i < b.integerCount; ++i)
        f(b.integerRecords[i], false);
    for (uint64_t i = 0; i < b.objectReferenceCount; ++i)
        f(b.objectReferenceRecords[i], false);
}

// A destroyed target is dropped in place: a transform record keeps its type so
// the records after it keep their value positions; a property record unbinds.
void OnBoundTargetEvent(void* userData, void* sender, int event)
{
    // Other events leave the bindings as they are.
    if (event != 2)
        return;
    ControllerBindings& bindings = *static_cast<ControllerBindings*>(userData);
    ForEachRecord(bindings, [sender](BoundRecord& record, bool transform) {
        if (record.target != sender)
            return;
        if (transform)
            record.target = nullptr;
        else
            record = BoundRecord();
    });
    // The write list holds its own copy of the target pointers. If it were not cleared too, the
    // next write would use a transform that is gone.
    for (uint64_t i = 0; i < bindings.transformCount; ++i)
        if (bindings.transformWrites[i].target == sender)
            bindings.transformWrites[i].target = nullptr;
}

// Takes an array from the prepared block and value-initialises its elements. A count of zero uses
// no space and gives null, which the counted loops never touch.
template<class T>
T* Carve(InPlaceAllocator& a, uint64_t count)
{
    if (count == 0)
        return nullptr;
    T* p = static_cast<T*>(a.Allocate(sizeof(T) * count, alignof(T)));
    for (uint64_t i = 0; i < count; ++i)
        new (&p[i]) T();
    return p;
}

// Rounds up to a multiple of align, which must be a power of two. A size of 70 with an alignment
// of 64 gives 128.
size_t Padded(size_t size, size_t align) { return (size + align - 1) & ~(align - 1); }

bool Differs(const float* current, const uint32_t* stored, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
    {
        float value;
        // The constants are stored as raw 32-bit words, so the bytes are copied into a float
        // before comparing.
        std::memcpy(&value, &stored[k], 4);
        // The tolerance is absolute and applies to each component. A quaternion and its negative
        // therefore count as different, although they describe the same rotation.
        if (std::fabs(current[k] - value) > 1e-5f)
            return true;
    }
    return false;
}

void MarkChange(TransformAccess a, uint64_t self, uint64_t descendants)
{
    MarkTransformChanged(*a.hierarchy, int32_t(a.index), self, descendants);
}

bool StorePosition(TransformAccess a, const float4s& v, uint64_t bits)
{
    TransformHierarchy& h = *a.hierarchy;
    TransformTRS& t = h.localTransforms[a.index];
    // The comparison has to read the old value before the next lines overwrite it. It is exact, so
    // even a tiny difference is marked.
    const bool changed = t.position.x != v.x || t.position.y != v.y || t.position.z != v.z;
    t.position = Vector3f(v.x, v.y, v.z);
    t.positionW = v.w;
    // Systems that watch direct changes are marked on this transform only. The transforms below
    // receive the caller's bits and the position watchers, since their world position moves along.
    if (changed)
        MarkChange(a, h.directChangeSystems | bits | h.positionChangeSystems, bits | h.positionChangeSystems);
    return changed;
}

bool StoreRotation(TransformAccess a, const float4s& v, uint64_t bits)
{
    TransformHierarchy& h = *a.hierarchy;
    TransformTRS& t = h.localTransforms[a.index];
    // Normalising comes before the comparison, so that the new value is compared in the form in
    // which it is stored. Otherwise a slightly long quaternion could count as a change on each
    // write.
    const Quaternionf q = NormalizeRotationForStore(Quaternionf(v.x, v.y, v.z, v.w));
    const bool changed = t.rotation.x != q.x || t.rotation.y != q.y || t.rotation.z != q.z || t.rotation.w != q.w;
    t.rotation = q;
    // Turning a transform also moves what hangs below it, so the descendants' mask includes the
    // position watchers.
    if (changed)
        MarkChange(a, h.directChangeSystems | bits | h.rotationChangeSystems,
            bits | h.rotationChangeSystems | h.positionChangeSystems);
    return changed;
}

bool StoreScale(TransformAccess a, const float4s& v, uint64_t bits)
{
    TransformHierarchy& h = *a.hierarchy;
    TransformTRS& t = h.localTransforms[a.index];
    const Vector3f s(v.x, v.y, v.z);
    const bool changed = t.scale.x != s.x || t.scale.y != s.y || t.scale.z != s.z;
    t.scale = s;
    t.scaleW = v.w;
    // The flags are worked out from the hierarchy and the index alone, so the new scale has to be
    // stored first.
    TransformHierarchy::UpdateScaleFlags(h, a.index);
    // A scale change can affect the scale, rotation and position of the transforms below, hence
    // the widest mask of the three stores.
    if (changed)
        MarkChange(a, h.directChangeSystems | bits | h.scaleChangeSystems,
            bits | h.scaleChangeSystems | h.rotationChangeSystems | h.positionChangeSystems);
    return changed;
}
}

// Lists a transform and everything below it in pre-order, with a path hash for each. The state is
// a CRC still in progress, so a child extends its parent's state and does not hash the whole path
// again.
void CollectTransformHierarchy(Transform& transform, uint32_t state, dynamic_array<HierarchyEntry>& entries,
    const AvatarConstant* avatar, bool skeletonIDs)
{
    HierarchyEntry entry;
    // Inverting finishes the CRC. The root is entered with 0xFFFFFFFF and so gets the hash 0.
    entry.pathHash = ~state;
    entry.transform = &transform;
    if (avatar != nullptr)
    {
        // The node comes either from the skeleton's own lookup or from the position of the hash in
        // the name array, where the first match is taken.
        if (skeletonIDs)
            entry.node = avatar->m_AvatarSkeleton.IsNull() ? -1 : FindSkeletonNode(*avatar->m_AvatarSkeleton, entry.pathHash);
        else
            for (uint32_t i = 0; i < avatar->m_SkeletonNameIDArray.count; ++i)
                if (avatar->m_SkeletonNameIDArray[i] == entry.pathHash)
                {
                    entry.node = int32_t(i);
                    break;
                }
    }
    // The entry is added before the children are visited. Searches that take the first match rely
    // on this order.
    entries.push_back(entry);
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
    {
        Transform& child = transform.GetChild(i);
        uint32_t childState = state;
        // The separator is left out directly below the root: a child is hashed as "Hips" and its
        // own child as "Hips/Spine".
        if (childState != 0xFFFFFFFFu)
            childState = Crc32UpdateBuffer(childState, "/", 1);
        const GameObject* go = child.GetGameObjectPtr();
        // A child without a game object is treated as having an empty name, and its subtree is
        // still visited.
        const char* name = go != nullptr ? go->GetName() : "";
        childState = Crc32UpdateBuffer(childState, name, std::strlen(name));
        CollectTransformHierarchy(child, childState, entries, avatar, skeletonIDs);
    }
}

namespace
{
void OnAvatarTargetEvent(void* userData, void* sender, int event)
{
    if (event != 2)
        return;
    AvatarTransformBindings& b = *static_cast<AvatarTransformBindings*>(userData);
    // Only the pointers are cleared. The tables keep their length and order, because the index
    // into the first one is the skeleton node.
    for (uint64_t i = 0; i < b.nodeCount; ++i)
        if (b.nodeTransforms[i] == sender)
            b.nodeTransforms[i] = nullptr;
    for (uint64_t i = 0; i < b.exposedCount; ++i)
        if (b.exposedTransforms[i].transform == sender)
            b.exposedTransforms[i].transform = nullptr;
}

void AddAvatarCallback(Transform* target, AvatarTransformBindings* bindings)
{
    // Checked before adding, so a transform holds one registration for these bindings.
    if (target != nullptr && !HasEventCallback(target, &OnAvatarTargetEvent, bindings))
        AddEventCallback(target, &OnAvatarTargetEvent, bindings);
}

AvatarTransformBindings* NewAvatarBindings(Transform& root, RuntimeBaseAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(AvatarTransformBindings), 8);
    if (memory == nullptr)
        return nullptr;
    AvatarTransformBindings* b = new (memory) AvatarTransformBindings();
    const GameObject* go = root.GetGameObjectPtr();
    // Zero stands for a root without a game object.
    b->rootObjectID = go != nullptr ? go->GetInstanceID() : 0;
    return b;
}
}

// Builds a table from skeleton nodes to live transforms, limited to the nodes the humanoid needs.
// The result is null only when the bindings themselves could not be allocated. An avatar without a
// skeleton gives an empty object that must still be released.
AvatarTransformBindings* BindAvatarToHierarchy(Transform& root, const AvatarConstant& avatar, RuntimeBaseAllocator& allocator)
{
    dynamic_array<HierarchyEntry> entries(kMemTempAlloc);
    CollectTransformHierarchy(root, 0xFFFFFFFFu, entries, &avatar, true);
    AvatarTransformBindings* b = NewAvatarBindings(root, allocator);
    if (b == nullptr)
        return nullptr;
    const Skeleton* skeleton = avatar.m_AvatarSkeleton.IsNull() ? nullptr : avatar.m_AvatarSkeleton.Get();
    const uint32_t n = skeleton != nullptr ? skeleton->m_Count : 0;
    if (n == 0)
        return b;
    b->nodeCount = n;
    b->nodeTransforms = static_cast<Transform**>(allocator.Allocate(sizeof(Transform*) * n, 8));
    b->defaultPose = AllocateSkeletonPose(*skeleton, allocator);
    if (b->nodeTransforms == nullptr)
    {
        // With the count back at zero, later loops do not touch the missing table. The pose stays
        // attached and is freed with the bindings.
        b->nodeCount = 0;
        return b;
    }
    std::vector<uint8_t> wanted(n, 0);
    const BlobArray<int32_t>& human = avatar.m_HumanSkeletonIndexArray;
    // The humanoid's first node and its ancestors, then every node it uses.
    if (human.count != 0 && human[0] >= 0 && uint32_t(human[0]) < n)
        for (int32_t node = human[0], guard = 0; node >= 0 && uint32_t(node) < n && guard <= int32_t(n); ++guard)
        {
            // Walks from the first human node up to the root: with parents 2, 1 and 0, starting at
            // 2 marks all three. The guard bounds the number of steps, so parent links that form a
            // circle cannot loop forever.
            wanted[size_t(node)] = 1;
            node = skeleton->m_Node[size_t(node)].m_ParentId;
        }
    for (uint32_t i = 0; i < human.count; ++i)
        if (human[i] >= 0 && uint32_t(human[i]) < n)
            wanted[size_t(human[i])] = 1;
    // The table came from the allocator without being initialised, and the test for an empty place
    // below needs real nulls.
    for (uint32_t i = 0; i < n; ++i)
        b->nodeTransforms[i] = nullptr;
    // The first transform in pre-order with a node's path wins.
    for (const HierarchyEntry& entry : entries)
        if (entry.node >= 0 && uint32_t(entry.node) < n && wanted[size_t(entry.node)] && b->nodeTransforms[entry.node] == nullptr)
            b->nodeTransforms[entry.node] = entry.transform;
    // Nodes with a transform take the scene's current position and rotation as their default pose,
    // with a scale of 1. The other nodes keep what the pose was allocated with.
    for (uint32_t i = 0; i < n; ++i)
        if (Transform* t = b->nodeTransforms[i]; t != nullptr && b->defaultPose != nullptr && i < b->defaultPose->m_X.count)
        {
            const Vector3f p = t->GetLocalPosition();
            const Quaternionf q = t->GetLocalRotation();
            b->defaultPose->m_X[i].t = float4(p.x, p.y, p.z, 0.0f);
            b->defaultPose->m_X[i].q = float4(q.x, q.y, q.z, q.w);
            b->defaultPose->m_X[i].s = float4(1.0f, 1.0f, 1.0f, 1.0f);
        }
    // Registration waits until the table is final. Nodes without a transform are null here and are
    // ignored by the helper.
    for (uint32_t i = 0; i < n; ++i)
        AddAvatarCallback(b->nodeTransforms[i], b);
    return b;
}

// Finds the direct children of the root that a skeleton node should drive. This is the counterpart
// of the full binding, for a hierarchy in which the bones need not exist as transforms.
AvatarTransformBindings* BindAvatarToExposedTransforms(Transform& root, const AvatarConstant& avatar, RuntimeBaseAllocator& allocator)
{
    dynamic_array<HierarchyEntry> entries(kMemTempAlloc);
    CollectTransformHierarchy(root, 0xFFFFFFFFu, entries, &avatar, false);
    AvatarTransformBindings* b = NewAvatarBindings(root, allocator);
    if (b == nullptr)
        return nullptr;
    const Skeleton* skeleton = avatar.m_AvatarSkeleton.IsNull() ? nullptr : avatar.m_AvatarSkeleton.Get();
    // Holds room for one pose of the whole skeleton, and is left unset if the avatar has no nodes.
    if (skeleton != nullptr && skeleton->m_Count != 0)
        b->globalPose = AllocateSkeletonPose(*skeleton, allocator);
    // Collected in a temporary list first, so that the permanent array can be allocated at its
    // exact size.
    std::vector<ExposedTransform> kept;
    for (const HierarchyEntry& entry : entries)
    {
        // Grandchildren and the root itself are passed over.
        if (entry.transform->GetParent() != &root)
            continue;
        ExposedTransform e;
        e.transform = entry.transform;
        // The two nodes start out equal. The transform's own node is kept separately, because the
        // scale flags of the controller bindings are looked up by it.
        e.ownNode = e.drivingNode = entry.node;
        // A skinned mesh is driven by the node of its root bone.
        GameObject* go = entry.transform->GetGameObjectPtr();
        SkinnedMeshRenderer* skin = go != nullptr ? go->QueryComponent<SkinnedMeshRenderer>() : nullptr;
        Mesh* mesh = skin != nullptr ? skin->GetMesh() : nullptr;
        // A root bone hash of 0 counts as no root bone. If the hash is not in the skeleton, the
        // transform's own node stays in charge.
        if (mesh != nullptr && mesh->GetRootBoneNameHash() != 0 && skeleton != nullptr)
            if (const int32_t node = FindSkeletonNode(*skeleton, mesh->GetRootBoneNameHash()); node >= 0)
                e.drivingNode = node;
        // A mesh object that is no skeleton node itself is still kept when its root bone resolves:
        // own node -1 with driving node 7 passes.
        if (e.drivingNode != -1)
            kept.push_back(e);
    }
    if (!kept.empty())
    {
        b->exposedTransforms = static_cast<ExposedTransform*>(allocator.Allocate(sizeof(ExposedTransform) * kept.size(), 8));
        if (b->exposedTransforms != nullptr)
        {
            // The count is set only after the allocation succeeded, so it never describes a
            // missing array.
            b->exposedCount = kept.size();
            for (size_t i = 0; i < kept.size(); ++i)
            {
                b->exposedTransforms[i] = kept[i];
                AddAvatarCallback(kept[i].transform, b);
            }
        }
    }
    return b;
}

// Accepts null. The callbacks go first, while the tables that name their targets still exist. A
// callback left behind would later write through the freed bindings.
void ReleaseAvatarTransformBindings(AvatarTransformBindings* b, RuntimeBaseAllocator& allocator)
{
    if (b == nullptr)
        return;
    auto remove = [b](Transform* t) {
        // Entries cleared by a destroyed transform are null and need no removal.
        if (t != nullptr && HasEventCallback(t, &OnAvatarTargetEvent, b))
            RemoveEventCallback(t, &OnAvatarTargetEvent, b);
    };
    for (uint64_t i = 0; i < b->nodeCount; ++i)
        remove(b->nodeTransforms[i]);
    for (uint64_t i = 0; i < b->exposedCount; ++i)
        remove(b->exposedTransforms[i].transform);
    if (b->nodeTransforms != nullptr)
        allocator.Deallocate(b->nodeTransforms);
    if (b->exposedTransforms != nullptr)
        allocator.Deallocate(b->exposedTransforms);
    ReleaseSkeletonPose(b->defaultPose, allocator);
    ReleaseSkeletonPose(b->globalPose, allocator);
    // The object was created in raw memory from the allocator, so its destructor is called by hand
    // before the memory is returned.
    b->~AvatarTransformBindings();
    allocator.Deallocate(b);
}

// Resolves one generic curve to a component on the transform's game object and fills in its
// accessor. It returns false when the object, type, component or property cannot be found.
bool BindGenericProperty(const GenericBinding& binding, Transform& transform, BoundRecord& record)
{
    // Cleared first, so a failed binding leaves a record without a target, which the callback
    // registration and the write loops skip.
    record = BoundRecord();
    GameObject* go = transform.GetGameObjectPtr();
    const TypeRecord* type = FindTypeRecordByClassID(binding.typeID);
    Object* component = go != nullptr && type != nullptr ? go->FindComponentOfType(type) : nullptr;
    if (component == nullptr)
        return false;
    BoundCurve bound;
    // A custom type goes through the shared binding cache. Without one, only the float curves of a
    // sprite renderer are handled, through the colour binding above, and other properties stay
    // unbound.
    if (binding.customType != 0)
    {
        if (GetGenericAnimationBindingCache().BindCustom(binding, *component, bound) == nullptr)
            return false;
    }
    else if (!binding.isPPtrCurve && component->Is<SpriteRenderer>())
    {
        GenericPropertyBindingT<4>& colours = SpriteColourBinding();
        bound.targetType = kSpriteRendererBinding;
        bound.customBinding = &colours;
        bound.targetObject = component;
        if (colours.BindValue(*component, binding, bound) == nullptr)
            return false;
    }
    else
        return false;
    // The record is filled only after the lookup succeeded. Readers and writers take a kind other
    // than 0 as the sign that the accessor can be used.
    record.kind = bound.targetType;
    record.access = bound;
    record.target = component;
    return true;
}

// Returns how many transform bindings to keep when constant ones already match the current or
// default pose. Bindings before the varying prefix are always kept. After it only a tail can be
// cut, so the positions of the kept ones do not shift.
uint32_t TrimConstantTransformBindings(const AnimationSetBindings& set, const dynamic_array<HierarchyEntry>& entries,
    const int32_t* entryIndices, const AvatarConstant* avatar)
{
    // The avatar form reads the avatar's default pose at the binding's node.
    const Skeleton* skeleton = AvatarSkeletonOf(avatar);
    // The avatar's default pose is preferred, then the pose of its skeleton. With neither, no
    // constant can be compared.
    const SkeletonPose* pose = avatar == nullptr ? nullptr
                               : !avatar->m_DefaultPose.IsNull() ? avatar->m_DefaultPose.Get()
                               : avatar->m_AvatarSkeletonPose.IsNull() ? nullptr : avatar->m_AvatarSkeletonPose.Get();
    const uint32_t start = uint32_t(set.varyingTransformPrefix);
    uint32_t result = start;
    // The stored constants start at the first binding after the prefix, so this offset counts from
    // there and not from binding 0.
    uint32_t offset = 0;
    for (uint32_t i = start; i < set.transformCount; ++i)
    {
        const int32_t type = int32_t(set.transformKeys[i].attribute);
        const uint32_t n = GetBindingCurveCount(uint32_t(type));
        Vector3f position, scale;
        Quaternionf rotation;
        bool known = false;
        if (entryIndices != nullptr)
        {
            // With entry indices the live transform supplies the value. A negative entry stays
            // unknown, and an unknown binding does not by itself extend the kept range.
            const int32_t entry = entryIndices[i];
            if (entry >= 0 && entries[size_t(entry)].transform != nullptr)
            {
                Transform& t = *entries[size_t(entry)].transform;
                position = t.GetLocalPosition(), rotation = t.GetLocalRotation(), scale = t.GetLocalScale();
                known = true;
            }
        }
        else if (skeleton != nullptr && pose != nullptr)
        {
            const int32_t node = FindSkeletonNode(*skeleton, set.transformKeys[i].path);
            if (node >= 0 && uint32_t(node) < pose->m_X.count)
            {
                const xform& x = pose->m_X[size_t(node)];
                position = Vector3f(x.t.x(), x.t.y(), x.t.z());
                rotation = Quaternionf(x.q.x(), x.q.y(), x.q.z(), x.q.w());
                scale = Vector3f(x.s.x(), x.s.y(), x.s.z());
                known = true;
            }
        }
        // Compares only if the value was found, the stored floats lie inside the array and the
        // type is one of the four transform types.
        if (offset + n <= set.defaultValueCount && known && type >= 1 && type <= 4)
        {
            float current[4] = {};
            if (type == kBindTransformPosition || type == kBindTransformScale)
            {
                const Vector3f v = type == kBindTransformPosition ? position : scale;
                current[0] = v.x, current[1] = v.y, current[2] = v.z;
            }
            else if (type == kBindTransformRotation)
                current[0] = rotation.x, current[1] = rotation.y, current[2] = rotation.z, current[3] = rotation.w;
            else
            {
                // Euler constants are stored as the clips hold them: degrees, in both forms.
                const Vector3f e = QuaternionToEuler(rotation);
                current[0] = Rad2Deg(e.x), current[1] = Rad2Deg(e.y), current[2] = Rad2Deg(e.z);
            }
            // The last differing binding decides. With a prefix of 4, seven bindings and a
            // difference only at index 5, the result is 6: binding 4 stays although it matches,
            // and binding 6 is cut.
            if (Differs(current, set.defaultValues + offset, n))
                result = i + 1;
        }
        // Moves on even for bindings that were not compared, or the following ones would read the
        // wrong constants.
        offset += n;
    }
    return result;
}

// Records for each skeleton node which position, rotation and scale value belongs to it. The table
// has three places per node, so the scale of node 5 is at 5 * 3 + 2 = 17. Places without a binding
// are left as they were.
void FillNodeValueIndexTable(const AnimationSetBindings& set, const Skeleton* skeleton, uint32_t count,
    const int32_t* entryIndices, const dynamic_array<HierarchyEntry>& entries, int32_t* table)
{
    if (table == nullptr)
        return;
    int32_t running[3] = {-1, -1, -1};
    for (uint32_t i = 0; i < count && i < set.transformCount; ++i)
    {
        const uint32_t kind = BindingKind(int32_t(set.transformKeys[i].attribute));
        if (kind > 2)
            continue;
        // Counted before the node is looked up, so a binding without a node still uses up its
        // value index and the later ones stay aligned.
        const int32_t index = ++running[kind];
        int32_t node = -1;
        if (entryIndices != nullptr && entryIndices[i] >= 0)
            node = entries[size_t(entryIndices[i])].node;
        // A bone without a transform (the hierarchy optimised away) by its path.
        else if (skeleton != nullptr)
            node = FindSkeletonNode(*skeleton, set.transformKeys[i].path);
        // If two bindings of one kind reach the same node, the later index replaces the earlier
        // one.
        if (node >= 0)
            table[size_t(node) * 3 + kind] = index;
    }
}

// Fills the default values with what the targets hold at binding time. Values from the avatar's
// pose come first, so a live transform record can overwrite them.
void CaptureControllerDefaultValues(ControllerBindings& b, const AvatarConstant* avatar)
{
    ValueArray& defaults = *b.values->defaults;
    // Without transform records the avatar's default pose gives the transforms' defaults.
    const Skeleton* skeleton = AvatarSkeletonOf(avatar);
    // The smaller of the two node counts is used, so neither the pose nor the index table is read
    // past its end. The table's three integers per node are read as one triple.
    if (avatar != nullptr && skeleton != nullptr && !avatar->m_DefaultPose.IsNull() && b.values->nodeValueIndexTable != nullptr)
        ValuesFromSkeletonPose(std::min(skeleton->m_Count, avatar->m_DefaultPose->m_X.count), avatar->m_DefaultPose->m_X.begin(),
            reinterpret_cast<const ValueIndexTriple*>(b.values->nodeValueIndexTable), defaults);
    uint32_t running[3] = {0, 0, 0};
    for (uint64_t i = 0; i < b.transformCount; ++i)
    {
        const BoundRecord& record = b.transformRecords[i];
        const uint32_t kind = BindingKind(record.kind);
        if (kind > 2)
            continue;
        // The index advances even when the target is missing, which keeps the later records on
        // their own values.
        const uint32_t index = running[kind]++;
        Transform* t = static_cast<Transform*>(record.target);
        if (t == nullptr)
            continue;
        if (kind == 0 && index < defaults.m_PositionValues.count)
        {
            const Vector3f p = t->GetLocalPosition();
            defaults.m_PositionValues[index] = {p.x, p.y, p.z, 0.0f};
        }
        else if (kind == 1 && index < defaults.m_QuaternionValues.count)
        {
            const Quaternionf q = t->GetLocalRotation();
            defaults.m_QuaternionValues[index] = {q.x, q.y, q.z, q.w};
        }
        else if (kind == 2 && index < defaults.m_ScaleValues.count)
        {
            const Vector3f s = t->GetLocalScale();
            defaults.m_ScaleValues[index] = {s.x, s.y, s.z, 0.0f};
        }
    }
    // Unbound records have kind 0 and leave the default as it was created.
    for (uint64_t i = 0; i < b.floatCount && i < defaults.m_FloatValues.count; ++i)
        if (b.floatRecords[i].kind != 0)
            defaults.m_FloatValues[i] = GenericAnimationBindingCache::GetFloatValue(b.floatRecords[i].access);
    // Integers and object references share one array, with the references behind the integers.
    // With three integers, the first reference is at index 3.
    for (uint64_t i = 0; i < b.objectReferenceCount && b.integerCount + i < defaults.m_IntValues.count; ++i)
        if (b.objectReferenceRecords[i].kind != 0)
            defaults.m_IntValues[b.integerCount + i] = GenericAnimationBindingCache::GetPPtrValue(b.objectReferenceRecords[i].access);
    // Integer properties are read through the float accessor, and the conversion drops any
    // fraction.
    for (uint64_t i = 0; i < b.integerCount && i < defaults.m_IntValues.count; ++i)
        if (b.integerRecords[i].kind != 0)
            defaults.m_IntValues[i] = int32_t(GenericAnimationBindingCache::GetFloatValue(b.integerRecords[i].access));
}

namespace
{
// The header, the exposed transforms' scale bytes and the record arrays in one
// block; the value-table copy and the node table beside it.
ControllerBindings* CreateControllerBindings(const AnimationSetBindings& set, uint32_t kept, uint64_t exposedCount,
    uint32_t valueCount, const Skeleton* skeleton, RuntimeBaseAllocator& allocator)
{
    const uint64_t a = set.floatBindingCount, b = set.intBindingCount, c = set.objectBindingCount;
    // The sum must cover every array carved below, and the last 64 bytes leave room for alignment
    // gaps. A new array in the block needs its own term here.
    const size_t size = Padded(sizeof(ControllerBindings), 64) + Padded(exposedCount, 8) + sizeof(BoundRecord) * (kept + a + b + c) +
                        sizeof(TransformWrite) * kept + 64;
    void* block = allocator.Allocate(size, 64);
    if (block == nullptr)
        return nullptr;
    InPlaceAllocator carve(block, size);
    // The header is the first thing carved, so its address is that of the block, and freeing the
    // bindings frees the arrays as well.
    ControllerBindings* bindings = new (carve.Allocate(sizeof(ControllerBindings), 64)) ControllerBindings();
    if (exposedCount != 0)
    {
        bindings->scaleAffected = static_cast<uint8_t*>(carve.Allocate(exposedCount, 8));
        // Carved as raw bytes, so the flags are cleared here. The avatar binding sets them later.
        std::memset(bindings->scaleAffected, 0, exposedCount);
    }
    bindings->transformCount = kept;
    bindings->transformRecords = Carve<BoundRecord>(carve, kept);
    bindings->transformWrites = Carve<TransformWrite>(carve, kept);
    bindings->floatCount = a;
    bindings->floatRecords = Carve<BoundRecord>(carve, a);
    bindings->objectReferenceCount = c;
    bindings->objectReferenceRecords = Carve<BoundRecord>(carve, c);
    bindings->integerCount = b;
    bindings->integerRecords = Carve<BoundRecord>(carve, b);

    const ValueArrayConstant* table = set.animationSet != nullptr ? set.animationSet->m_Values : nullptr;
    ControllerBindingValues* values = static_cast<ControllerBindingValues*>(allocator.Allocate(sizeof(ControllerBindingValues), 8));
    new (values) ControllerBindingValues();
    values->values = CreateValueArrayConstant(0, valueCount, allocator);
    // Takes the leading entries of the set's table, so a smaller count cuts entries off its end.
    // Without a table the count from the helper below is 0 and the loop does not run.
    for (uint32_t i = 0; i < valueCount; ++i)
        values->values->m_ValueArray[i] = table->m_ValueArray[i];
    // Created from the shortened copy and not from the set's table, so the defaults have the same
    // layout as the values that remain.
    values->defaults = CreateValueArray(values->values, allocator);
    if (skeleton != nullptr && skeleton->m_Count != 0)
    {
        values->nodeValueIndexTable = static_cast<int32_t*>(allocator.Allocate(sizeof(int32_t) * 3 * skeleton->m_Count, 4));
        // Minus one means that no value drives this part of the node.
        for (uint32_t i = 0; i < 3 * skeleton->m_Count; ++i)
            values->nodeValueIndexTable[i] = -1;
    }
    // This points into the animation set and is not owned: releasing the bindings does not free
    // it.
    values->clipTable = set.animationSet;
    bindings->values = values;
    return bindings;
}

// The parameter-value count, shorter by the dropped constant transform bindings.
uint32_t BoundValueCount(const AnimationSetBindings& set, uint32_t kept, bool dropped)
{
    const ValueArrayConstant* table = set.animationSet != nullptr ? set.animationSet->m_Values : nullptr;
    uint32_t valueCount = table != nullptr ? table->m_ValueArray.count : 0;
    // With 20 values, 8 transform bindings and 5 kept, 17 remain. The minimum keeps the unsigned
    // subtraction from wrapping below zero.
    if (dropped)
        valueCount -= std::min(valueCount, set.transformCount - kept);
    return valueCount;
}

// The root transform's own binding of each kind among the first `count`; the later one wins.
// Without entry indices the binding's entry is found by its path.
void FindRootIndices(const AnimationSetBindings& set, uint32_t count, const int32_t* entryIndices,
    const dynamic_array<HierarchyEntry>& entries, const Transform& root, ControllerBindings& bindings)
{
    // These counters give a binding's position among those of its own kind, which is how the value
    // arrays are indexed.
    int32_t counts[3] = {0, 0, 0};
    for (uint32_t i = 0; i < count && i < set.transformCount; ++i)
    {
        const uint32_t kind = BindingKind(int32_t(set.transformKeys[i].attribute));
        if (kind > 2)
            continue;
        // Advanced for each transform binding, whether or not it belongs to the root. Rotations
        // and positions count separately, so the first rotation has index 0 even after several
        // positions.
        const int32_t position = counts[kind]++;
        const int32_t entry = entryIndices != nullptr ? entryIndices[i] : FirstEntryWithHash(entries, set.transformKeys[i].path);
        if (entry >= 0 && entries[size_t(entry)].transform == &root)
            (kind == 0 ? bindings.rootPositionIndex : kind == 1 ? bindings.rootRotationIndex : bindings.rootScaleIndex) = position;
    }
}

// The generic descriptors' targets: by path, or (through the avatar) by the
// skeleton node of their path.
void BindGenericLists(const AnimationSetBindings& set, const dynamic_array<HierarchyEntry>& entries, const Skeleton* skeleton,
    bool bySkeleton, ControllerBindings& bindings)
{
    // Descriptor i fills record i, so a descriptor that finds no entry leaves a default record in
    // its place and the value indices still match.
    auto bindList = [&](const GenericBinding* descriptors, uint64_t n, BoundRecord* records) {
        for (uint64_t i = 0; i < n; ++i)
        {
            int32_t entry = -1;
            if (!bySkeleton)
                entry = FirstEntryWithHash(entries, descriptors[i].path);
            else if (const int32_t node = skeleton != nullptr ? FindSkeletonNode(*skeleton, descriptors[i].path) : -1; node >= 0)
                for (size_t e = 0; e < entries.size() && entry < 0; ++e)
                    if (entries[e].node == node)
                        entry = int32_t(e);
            if (entry >= 0)
                BindGenericProperty(descriptors[i], *entries[size_t(entry)].transform, records[i]);
        }
    };
    bindList(set.floatBindings, bindings.floatCount, bindings.floatRecords);
    bindList(set.objectBindings, bindings.objectReferenceCount, bindings.objectReferenceRecords);
    bindList(set.intBindings, bindings.integerCount, bindings.integerRecords);
}
}

// Binds a set to transforms that exist in the scene. Paths are resolved first, then constants are
// trimmed, records built, generic properties bound, callbacks added and defaults captured. It
// returns null if the main block cannot be allocated.
ControllerBindings* BindControllerToHierarchy(const AnimationSetBindings& set, Transform& root, const AvatarConstant* avatar,
    bool allowConstantOptimization, RuntimeBaseAllocator& allocator)
{
    dynamic_array<HierarchyEntry> entries(kMemTempAlloc);
    CollectTransformHierarchy(root, 0xFFFFFFFFu, entries, avatar, true);
    dynamic_array<int32_t> entryIndices(kMemTempAlloc);
    entryIndices.resize_uninitialized(set.transformCount);
    for (uint32_t i = 0; i < set.transformCount; ++i)
    {
        int32_t entry = FirstEntryWithHash(entries, set.transformKeys[i].path);
        // Human bones get no target, because the humanoid drives them. The root is exempt and
        // keeps its entry.
        if (entry >= 0 && DrivenByHumanoid(avatar, entries[size_t(entry)], root))
            entry = -1;
        entryIndices[i] = entry;
    }

    uint32_t kept = set.transformCount;
    bool dropped = false;
    if (allowConstantOptimization)
    {
        kept = TrimConstantTransformBindings(set, entries, entryIndices.data());
        // True only when no constant binding differed. After a partial trim fewer records are
        // made, but the value table keeps its full length.
        dropped = kept == uint32_t(set.varyingTransformPrefix);
    }
    const Skeleton* skeleton = AvatarSkeletonOf(avatar);
    ControllerBindings* bindings =
        CreateControllerBindings(set, kept, 0, BoundValueCount(set, kept, dropped), skeleton, allocator);
    if (bindings == nullptr)
        return nullptr;
    bindings->constantsDropped = dropped;

    for (uint32_t i = 0; i < kept; ++i)
    {
        BoundRecord& record = bindings->transformRecords[i];
        // The type is stored even without a target, because counting by kind needs it.
        record.kind = int32_t(set.transformKeys[i].attribute);
        Transform* target = entryIndices[i] >= 0 ? entries[size_t(entryIndices[i])].transform : nullptr;
        record.target = target;
        record.access.targetObject = target;
    }
    // Builds the compact list used for writing. The index counts bindings of the same kind,
    // including those without a target, and so matches the value arrays.
    uint32_t running[3] = {0, 0, 0};
    for (uint32_t i = 0; i < kept; ++i)
    {
        TransformWrite& write = bindings->transformWrites[i];
        write.target = static_cast<Transform*>(bindings->transformRecords[i].target);
        // The masks limit the kind to two bits and the index to thirty.
        write.kind = BindingKind(bindings->transformRecords[i].kind) & 3u;
        write.index = write.kind <= 2 ? running[write.kind]++ & 0x3FFFFFFFu : 0;
    }
    FindRootIndices(set, kept, entryIndices.data(), entries, root, *bindings);
    BindGenericLists(set, entries, nullptr, false, *bindings);
    FillNodeValueIndexTable(set, skeleton, kept, entryIndices.data(), entries, bindings->values->nodeValueIndexTable);

    // Runs after the transform and generic records are filled in, so that one pass covers all
    // targets.
    ForEachRecord(*bindings, [bindings](BoundRecord& record, bool) { AddCallback(record.target, bindings); });
    CaptureControllerDefaultValues(*bindings, nullptr);
    return bindings;
}

// Binds a set by way of the avatar's skeleton, for transforms whose values travel in a pose.
// Generic properties are still bound to components. The exposed transforms only decide how many
// scale flags are needed.
ControllerBindings* BindControllerToAvatar(const AnimationSetBindings& set, Transform& root, const AvatarConstant* avatar,
    const AvatarTransformBindings* exposed, bool allowConstantOptimization, RuntimeBaseAllocator& allocator)
{
    dynamic_array<HierarchyEntry> entries(kMemTempAlloc);
    CollectTransformHierarchy(root, 0xFFFFFFFFu, entries, avatar, false);
    const Skeleton* skeleton = AvatarSkeletonOf(avatar);

    // No transform records: the avatar's pose carries the transforms' values.
    uint32_t kept = set.transformCount;
    bool dropped = false;
    if (allowConstantOptimization)
    {
        // The missing entry indices make the trimming compare against the avatar's pose and not
        // against live transforms.
        kept = TrimConstantTransformBindings(set, entries, nullptr, avatar);
        dropped = kept == uint32_t(set.varyingTransformPrefix);
    }
    const uint64_t exposedCount = exposed != nullptr ? exposed->exposedCount : 0;
    // Zero transform records are created, yet the value count still includes the kept transform
    // values, which the node table leads to.
    ControllerBindings* bindings =
        CreateControllerBindings(set, 0, exposedCount, BoundValueCount(set, kept, dropped), skeleton, allocator);
    if (bindings == nullptr)
        return nullptr;
    bindings->constantsDropped = dropped;

    // A scaled node passes its scale down to the nodes below it; the humanoid's
    // bones take none from above.
    if (skeleton != nullptr && skeleton->m_Count != 0 && exposedCount != 0)
    {
        // One flag per skeleton node, set at first for the nodes that have a scale curve of their
        // own.
        dynamic_array<uint8_t> scaled(skeleton->m_Count, uint8_t(0), kMemTempAlloc);
        for (uint32_t i = 0; i < set.transformCount; ++i)
            if (int32_t(set.transformKeys[i].attribute) == kBindTransformScale)
                if (const int32_t node = FindSkeletonNode(*skeleton, set.transformKeys[i].path); node >= 0)
                    scaled[size_t(node)] = 1;
        const bool human = IsHumanAvatar(*avatar);
        const BlobArray<int32_t>& toHuman = avatar->m_HumanSkeletonReverseIndexArray;
        // A single forward pass carries a flag down the whole tree as long as parents have lower
        // indices than their children.
        for (uint32_t n = 1; n < skeleton->m_Count; ++n)
        {
            const int32_t parent = skeleton->m_Node[n].m_ParentId;
            // A human bone clears its flag and so shields what is below it. With a scaled node 1,
            // a human child 2 and its plain child 3, the flags end as 1, 0 and 0.
            if (human && n < toHuman.count && toHuman[n] != -1)
                scaled[n] = 0;
            else if (parent >= 0 && scaled[size_t(parent)] != 0)
                scaled[n] = 1;
        }
        for (uint64_t j = 0; j < exposedCount; ++j)
        {
            const int32_t node = exposed->exposedTransforms[j].ownNode;
            // The flags are parallel to the exposed transforms. One without a node of its own, or
            // with a node outside the skeleton, gets 0.
            bindings->scaleAffected[j] = node >= 0 && uint32_t(node) < skeleton->m_Count ? scaled[size_t(node)] : 0;
        }
    }
    // When the constants were dropped, the search stops at the bindings that still have values.
    // The null argument makes it look up entries by path.
    FindRootIndices(set, dropped ? kept : set.transformCount, nullptr, entries, root, *bindings);
    BindGenericLists(set, entries, skeleton, true, *bindings);
    // This has to come before the defaults are captured, because the capture reads the table to
    // place the pose values.
    FillNodeValueIndexTable(set, skeleton, kept, nullptr, entries, bindings->values->nodeValueIndexTable);

    ForEachRecord(*bindings, [bindings](BoundRecord& record, bool) { AddCallback(record.target, bindings); });
    CaptureControllerDefaultValues(*bindings, avatar);
    return bindings;
}

// Accepts null. Callbacks are removed before any memory goes, because they hold the address of the
// bindings.
void ReleaseControllerBindings(ControllerBindings* bindings, RuntimeBaseAllocator& allocator)
{
    if (bindings == nullptr)
        return;
    ForEachRecord(*bindings, [bindings](BoundRecord& record, bool) {
        // Records may share a target whose callback was already removed with an earlier record,
        // hence the check.
        if (record.target != nullptr && HasEventCallback(record.target, &OnBoundTargetEvent, bindings))
            RemoveEventCallback(record.target, &OnBoundTargetEvent, bindings);
    });
    if (ControllerBindingValues* values = bindings->values)
    {
        DestroyValueArray(values->defaults, allocator);
        DestroyValueArrayConstant(values->values, allocator);
        if (values->nodeValueIndexTable != nullptr)
            allocator.Deallocate(values->nodeValueIndexTable);
        allocator.Deallocate(values);
    }
    bindings->~ControllerBindings();
    // The record arrays lie inside the same block and go with it.
    allocator.Deallocate(bindings);
}

// Copies evaluated positions, rotations and scales into the bound transforms and reports whether a
// value changed. The root is left out, as it has its own function. Inside a job neither fences are
// completed nor hierarchies queued, so the caller has to see to both.
bool WriteTransformBindings(const ControllerBindings& b, const ValueArray& values, const Transform& root, uint64_t bits, bool inJob)
{
    // The bound transforms are found through their slots in the root's
    // hierarchy (a slot holds its transform alone): the transforms themselves
    // are not read.
    TransformHierarchy* const home = root.PeekTransformAccess().hierarchy;
    // Outside a job, work still running on the hierarchy must finish before its arrays are read or
    // written.
    if (home != nullptr && !inJob)
        CompleteHierarchyFence(*home);
    const auto accessOf = [home](TransformWrite& write) {
        // The remembered slot is trusted only if it is in range and still holds the same
        // transform. Otherwise the transform itself is asked, and its slot is remembered when it
        // lives in the root's hierarchy.
        if (home != nullptr && write.slot < home->capacity && home->transforms[write.slot] == write.target)
            return TransformAccess{home, write.slot};
        const TransformAccess a = write.target->PeekTransformAccess();
        if (a.hierarchy == home)
            write.slot = a.index;
        return a;
    };
    // The first target still alive names the hierarchy to fence and queue. If none is left there
    // is nothing to write.
    TransformHierarchy* hierarchy = nullptr;
    for (uint64_t i = 0; i < b.transformCount && hierarchy == nullptr; ++i)
        if (b.transformWrites[i].target != nullptr)
            hierarchy = accessOf(b.transformWrites[i]).hierarchy;
    if (hierarchy == nullptr)
        return false;
    if (!inJob && hierarchy != home)
        CompleteHierarchyFence(*hierarchy);
    bool changed = false;
    // A position in the root's own hierarchy, the usual write, is stored with
    // the hierarchy's fields read once (stores through its arrays change none
    // of them); a leaf's change marks are its own slot's alone.
    TransformTRS* const local = home != nullptr ? home->localTransforms : nullptr;
    uint64_t* const marks = home != nullptr ? home->systemChanged : nullptr;
    const uint64_t* const interested = home != nullptr ? home->systemInterested : nullptr;
    const uint32_t* const deep = home != nullptr ? home->deepChildCount : nullptr;
    const uint64_t positionSelf = home != nullptr ? home->directChangeSystems | bits | home->positionChangeSystems : 0;
    const uint64_t positionBelow = home != nullptr ? bits | home->positionChangeSystems : 0;
    // Collects the marks of the leaf writes so that the hierarchy's combined mask is updated once
    // after the loop.
    uint64_t combined = 0;
    for (uint64_t i = 0; i < b.transformCount; ++i)
    {
        TransformWrite& write = b.transformWrites[i];
        // Skips records that are not transform values, targets that are gone or unbound, and the
        // root.
        if (write.kind > 2 || write.target == nullptr || write.target == &root)
            continue;
        const TransformAccess a = accessOf(write);
        if (a.hierarchy == nullptr)
            continue;
        const uint32_t index = write.index;
        // The hierarchy was found to be non-null above, so equality with home proves that the
        // pointers read from it are valid.
        if (write.kind == 0 && index < values.m_PositionValues.count && a.hierarchy == home)
        {
            const float4s& v = values.m_PositionValues[index];
            TransformTRS& t = local[a.index];
            const bool moved = t.position.x != v.x || t.position.y != v.y || t.position.z != v.z;
            t.position = Vector3f(v.x, v.y, v.z);
            t.positionW = v.w;
            // The value is stored either way, but an equal position needs no marks.
            if (!moved)
                continue;
            changed = true;
            // The subtree count includes the transform itself, so more than 1 means that it has
            // descendants which must be marked as well.
            if (positionBelow != 0 && deep[a.index] > 1)
                MarkChange(a, positionSelf, positionBelow);
            else
            {
                // Limited to the systems that registered interest in this slot.
                const uint64_t mark = interested[a.index] & positionSelf;
                marks[a.index] |= mark;
                combined |= mark;
            }
        }
        else if (write.kind == 0 && index < values.m_PositionValues.count)
            changed |= StorePosition(a, values.m_PositionValues[index], bits);
        else if (write.kind == 1 && index < values.m_QuaternionValues.count)
            changed |= StoreRotation(a, values.m_QuaternionValues[index], bits);
        else if (write.kind == 2 && index < values.m_ScaleValues.count)
            changed |= StoreScale(a, values.m_ScaleValues[index], bits);
    }
    // Non-zero only after a write in the root's hierarchy, so home cannot be null here.
    if (combined != 0)
        home->combinedSystemChanged |= combined;
    if (changed && !inJob)
        QueueTransformHierarchy(*hierarchy);
    return changed;
}

// Writes the root's own values, which the general loop skips. Position and rotation can be
// suppressed while the scale is still written. It returns whether a value changed.
bool WriteRootTransformValues(const ControllerBindings& b, const ValueArray& values, Transform& root, bool skipPositionAndRotation,
    uint64_t bits, bool inJob)
{
    const TransformAccess a = inJob ? root.PeekTransformAccess() : root.GetTransformAccess();
    if (a.hierarchy == nullptr)
        return false;
    bool changed = false;
    if (!skipPositionAndRotation)
    {
        // A negative index means that the set has no such curve for the root. The upper bound
        // covers a value array that is shorter than the index.
        if (b.rootPositionIndex >= 0 && uint32_t(b.rootPositionIndex) < values.m_PositionValues.count)
            changed |= StorePosition(a, values.m_PositionValues[size_t(b.rootPositionIndex)], bits);
        if (b.rootRotationIndex >= 0 && uint32_t(b.rootRotationIndex) < values.m_QuaternionValues.count)
            changed |= StoreRotation(a, values.m_QuaternionValues[size_t(b.rootRotationIndex)], bits);
    }
    if (b.rootScaleIndex >= 0 && uint32_t(b.rootScaleIndex) < values.m_ScaleValues.count)
        changed |= StoreScale(a, values.m_ScaleValues[size_t(b.rootScaleIndex)], bits);
    // As in the loop above, queueing is left to the caller when this runs in a job.
    if (changed && !inJob)
        QueueTransformHierarchy(*a.hierarchy);
    return changed;
}

// Writes a whole pose to the transforms of its nodes, starting at the given node so that a caller
// can leave out the first ones. Positions and rotations are written, and scale is left alone.
void WriteSkeletonPoseToTransforms(const AvatarTransformBindings& bindings, const SkeletonPose& pose, uint32_t firstNode,
    uint64_t bits)
{
    TransformHierarchy* queued = nullptr;
    // Stops at the shorter of the node table and the pose.
    for (uint64_t i = firstNode; i < bindings.nodeCount && i < pose.m_X.count; ++i)
    {
        Transform* t = bindings.nodeTransforms[i];
        if (t == nullptr)
            continue;
        const TransformAccess a = t->GetTransformAccess();
        if (a.hierarchy == nullptr)
            continue;
        const xform& x = pose.m_X[size_t(i)];
        bool changed = StorePosition(a, float4s{x.t.x(), x.t.y(), x.t.z(), x.t.w()}, bits);
        // Both stores must run, so the results are joined with a compound assignment. A
        // short-circuit test would skip the rotation once the position had changed.
        changed |= StoreRotation(a, float4s{x.q.x(), x.q.y(), x.q.z(), x.q.w()}, bits);
        // A hierarchy is queued once for the run of its nodes.
        if (changed && a.hierarchy != queued)
        {
            QueueTransformHierarchy(*a.hierarchy);
            // For nodes in hierarchies H, H and K this queues H once and K once. Returning to H
            // after K would queue it again.
            queued = a.hierarchy;
        }
    }
}

void WriteFloatBindings(const ControllerBindings& b, const ValueArray& values)
{
    AnimatedObjectAwaker told;
    // The kind is tested first, so the accessor of an unbound record is not used. Only targets
    // whose setter reports success are passed on, and the flush waits until the last value is
    // written.
    for (uint64_t i = 0; i < b.floatCount && i < values.m_FloatValues.count; ++i)
        if (b.floatRecords[i].kind != 0 && GenericAnimationBindingCache::SetFloatValue(b.floatRecords[i].access, values.m_FloatValues[i]))
            told.Changed(b.floatRecords[i].target);
    told.Flush();
}

void WriteIntegerBindings(const ControllerBindings& b, const ValueArray& values)
{
    AnimatedObjectAwaker told;
    for (uint64_t i = 0; i < b.integerCount && i < values.m_IntValues.count; ++i)
        if (b.integerRecords[i].kind != 0 &&
            GenericAnimationBindingCache::SetFloatValue(b.integerRecords[i].access, float(values.m_IntValues[i])))
            told.Changed(b.integerRecords[i].target);
    told.Flush();
}

void WriteObjectReferenceBindings(const ControllerBindings& b, const ValueArray& values)
{
    AnimatedObjectAwaker told;
    // References sit behind the integers in the shared array. The offset must be the same as in
    // the capture of the defaults, or references and integers would read each other's values.
    for (uint64_t i = 0; i < b.objectReferenceCount && b.integerCount + i < values.m_IntValues.count; ++i)
        if (b.objectReferenceRecords[i].kind != 0 &&
            GenericAnimationBindingCache::SetPPtrValue(b.objectReferenceRecords[i].access, values.m_IntValues[b.integerCount + i]))
            told.Changed(b.objectReferenceRecords[i].target);
    told.Flush();
}
