/*
 * Turns a bone list, taken from live Transforms or from a description, into an avatar constant,
 * and finds the Transform that best fits a skeleton. BuildAvatarConstant and BuildFromDescription
 * both fill a NamedTransform list and pass it to BuildFromSkeleton, which makes the skeleton, two
 * poses and either a human or a root-motion chain. Nodes are identified by the CRC of their path
 * below the root, and the search extends that hash name by name exactly as the builder does.
 * Element 0 of the list is taken as the root, and a parent must have a lower index than its child.
 */
#include "Modules/Animation/AvatarBuilder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "Modules/Animation/Avatar.h"
#include "Modules/Animation/HumanTrait.h"
#include "Modules/Animation/gaitora/Avatar.h"
#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/CRC32.h"

namespace AvatarBuilder
{
namespace
{
// Marks a hash that has no name in it yet. Score passes the same value as a literal to
// CountMatches, so the two must change together.
const uint32_t kNoState = 0xFFFFFFFFu;

uint32_t NameHash(const core::string& name)
{
    return Crc32Compute(name.data(), name.size());
}

// Extends a running CRC, so a parent's state can be copied and continued for each child. Feeding
// "Hips" and then "Spine" hashes the bytes of "Hips/Spine" without going over the parent's path
// again.
void FeedState(uint32_t& state, const core::string& name)
{
    // The state starts as "none": a first name goes in without the separator.
    if (state != kNoState)
    {
        const uint8_t slash = '/';
        Crc32Update(state, &slash, &slash + 1);
    }
    else
        state = Crc32Init();
    Crc32Update(state, reinterpret_cast<const uint8_t*>(name.data()), reinterpret_cast<const uint8_t*>(name.data()) + name.size());
}

// Walks depth first, so a parent is added before its children. The state is passed by value, but
// path is one shared string that has to be cut back before returning. The root adds its name to
// neither, so a root with child Hips and grandchild Spine gives the paths "", "Hips" and
// "Hips/Spine".
void Collect(Transform& t, uint32_t state, core::string& path, dynamic_array<NamedTransform>& bones,
    const dynamic_array<core::string>& excluded, bool isRoot)
{
    GameObject* go = t.GetGameObjectPtr();
    const core::string name(go != nullptr ? go->GetName() : "", kMemTempAlloc);
    const size_t pathLength = path.size();
    if (!isRoot)
    {
        FeedState(state, name);
        if (!path.empty())
            path += "/";
        path += name;
    }
    bool skip = false;
    for (const core::string& e : excluded)
        skip = skip || e == name;
    // An excluded transform adds no bone, but its children are still visited and keep its name in
    // their path and hash. ParentIndex then finds no direct parent for them, and BuildFromSkeleton
    // hangs them from bone 0.
    if (!skip)
    {
        NamedTransform& b = bones.emplace_back();
        b.name = name;
        b.path = path;
        b.pathHash = state == kNoState ? 0u : Crc32Finish(state);
        b.transform = &t;
        b.position = t.GetLocalPosition();
        b.rotation = t.GetLocalRotation();
        b.scale = t.GetLocalScale();
    }
    for (int i = 0; i < t.GetChildrenCount(); ++i)
        Collect(t.GetChild(i), state, path, bones, excluded, false);
    // Drops this name again, so the next sibling starts from the parent's path.
    path.resize(pathLength);
}

// The index of bone i's parent: searched backwards from i, then forwards.
int32_t ParentIndex(const dynamic_array<NamedTransform>& bones, size_t i)
{
    // Live bones are matched by Transform pointer, so equal names cannot confuse them. Description
    // bones have only a parent name, and an empty one matches nothing.
    auto isParent = [&](size_t k) {
        if (bones[i].transform != nullptr)
            return bones[k].transform != nullptr && bones[i].transform->GetParent() == bones[k].transform;
        return !bones[i].parentName.empty() && bones[k].name == bones[i].parentName;
    };
    // Going backwards picks the nearest earlier bone when several share the parent's name: with A,
    // B, A before i = 3, index 2 is tried before index 0. The second pass can return an index
    // above i, so a caller that needs parents first must check the result.
    for (size_t k = i; k-- > 0;)
        if (isParent(k))
            return int32_t(k);
    for (size_t k = i + 1; k < bones.size(); ++k)
        if (isParent(k))
            return int32_t(k);
    return -1;
}

gaitora::float4 Lanes(const Vector3f& v, float w) { return gaitora::float4(v.x, v.y, v.z, w); }
gaitora::float4 Lanes(const Quaternionf& q) { return gaitora::float4(q.x, q.y, q.z, q.w); }

gaitora::xform RestPose(const Vector3f& p, const Quaternionf& q, const Vector3f& s)
{
    gaitora::xform x;
    x.t = Lanes(p, 0.0f);
    x.q = Lanes(q);
    x.s = Lanes(s, 1.0f);
    return x;
}

// Returns the first entry if a human name is listed twice. The pointer leads into d.m_Human and
// lasts only as long as that array is unchanged.
const HumanBone* FindHumanBone(const HumanDescription& d, const char* humanName)
{
    for (const HumanBone& b : d.m_Human)
        if (b.m_HumanName == humanName)
            return &b;
    return nullptr;
}

// The human: its skeleton of the mapped bones and their ancestors up to the hips, set up from the pose.
gaitora::Human* BuildHuman(const dynamic_array<NamedTransform>& bones, const gaitora::Skeleton& skeleton,
    const gaitora::SkeletonPose& skeletonPose, const HumanDescription& d, const char* avatarName, GameObject* root,
    RuntimeBaseAllocator& allocator)
{
    const size_t n = bones.size();
    std::vector<int32_t> body(n, -1), leftHand(n, -1), rightHand(n, -1);
    std::vector<const HumanLimit*> limits(n, nullptr);
    bool hasLeft = false, hasRight = false;
    // Writes value at every rig bone with the mapped name, so two bones of one name both get it. A
    // human bone absent from the description leaves index at -1, and side is set only when a rig
    // bone was found. The limits are pointers into d, not copies.
    auto map = [&](const char* humanName, std::vector<int32_t>& index, int32_t value, bool* side) {
        const HumanBone* entry = FindHumanBone(d, humanName);
        if (entry == nullptr)
            return;
        for (size_t i = 0; i < n; ++i)
            if (bones[i].name == entry->m_BoneName)
            {
                index[i] = value;
                limits[i] = &entry->m_Limit;
                if (side != nullptr)
                    *side = true;
            }
    };
    for (int32_t b = 0; b < HumanTrait::BodyBoneCount(); ++b)
        map(HumanTrait::BodyBoneName(b), body, b, nullptr);
    for (int32_t k = 0; k < HumanTrait::FingerBoneCountPerHand(); ++k)
    {
        map(HumanTrait::FingerBoneName(k, true).c_str(), leftHand, k, &hasLeft);
        map(HumanTrait::FingerBoneName(k, false).c_str(), rightHand, k, &hasRight);
    }
    // Body value 0 is the hips. The check for required bones below returns before hips is used as
    // an index, so it is no longer -1 from there on.
    int32_t hips = -1;
    std::vector<bool> played(gaitora::kHumanBoneCount, false);
    for (size_t i = 0; i < n; ++i)
    {
        if (body[i] == 0)
            hips = int32_t(i);
        if (body[i] >= 0)
            played[size_t(body[i])] = true;
    }
    if (d.m_Human.empty())
        return nullptr; // the caller reports an empty description
    // The human's mass points and body frame read every bone but the ten optional ones.
    static const uint32_t kOptional[] = {gaitora::kChest, gaitora::kUpperChest, gaitora::kNeck, gaitora::kLeftShoulder,
        gaitora::kRightShoulder, gaitora::kLeftToes, gaitora::kRightToes, gaitora::kLeftEye, gaitora::kRightEye, gaitora::kJaw};
    // Stops at the first human bone that is neither played nor optional. This comes before the
    // first allocation from allocator, so the early return has nothing to release.
    for (uint32_t b = 0; b < gaitora::kHumanBoneCount; ++b)
    {
        if (played[b] || std::find(std::begin(kOptional), std::end(kOptional), b) != std::end(kOptional))
            continue;
        ErrorStringObject(FormatText("Avatar '%s' is configured as a Humanoid but no bone of its HumanDescription plays the %s",
            avatarName != nullptr ? avatarName : "", gaitora::HumanBoneName(b)), root);
        return nullptr;
    }
    std::vector<bool> marked(n, false);
    uint32_t mappedCount = 0, markedCount = 0;
    // Marks each mapped bone and its ancestors, stopping at the hips, at a bone already marked or
    // past the rig's root. With hips at 2 and a mapped bone 5 whose ancestors are 4 and then 2,
    // all three are marked, although 4 plays no human bone.
    for (size_t i = 0; i < n; ++i)
    {
        const bool mapped = body[i] >= 0 || leftHand[i] >= 0 || rightHand[i] >= 0;
        if (!mapped)
            continue;
        ++mappedCount;
        for (int32_t k = int32_t(i); k >= 0 && !marked[size_t(k)]; k = k == hips ? -1 : skeleton.m_Node[size_t(k)].m_ParentId)
            marked[size_t(k)] = true;
    }
    for (size_t i = 0; i < n; ++i)
        markedCount += marked[i] ? 1 : 0;

    // One node more than the marked bones, for the added root, and one axes entry per mapped bone.
    // The axes counter below hands out exactly mappedCount indices.
    gaitora::Skeleton* humanSkeleton = gaitora::AllocateSkeleton(markedCount + 1, mappedCount, allocator);
    const int32_t hipsParent = skeleton.m_Node[size_t(hips)].m_ParentId;
    // Node 0 stands for whatever lies above the hips. It takes the identifier of the hips' parent,
    // so the lookup below resolves the hips' parent to node 0. Hips that are the rig's own root
    // have no parent, and the identifier is then 0.
    humanSkeleton->m_ID[0] = hipsParent >= 0 ? skeleton.m_ID[size_t(hipsParent)] : 0;
    humanSkeleton->m_Node[0].m_ParentId = -1;
    humanSkeleton->m_Node[0].m_AxesId = -1;
    std::vector<int32_t> humanNode(n, -1);
    uint32_t node = 1, axes = 0;
    for (size_t i = 0; i < n; ++i)
    {
        if (!marked[i])
            continue;
        humanSkeleton->m_ID[node] = skeleton.m_ID[i];
        const int32_t parent = skeleton.m_Node[i].m_ParentId;
        // Rig indices do not hold in the smaller skeleton, so the parent is found by identifier. A
        // missing parent, or one not below this node, becomes node 0, which keeps parents ahead of
        // children.
        const int32_t parentNode = parent >= 0 ? gaitora::FindSkeletonNode(*humanSkeleton, skeleton.m_ID[size_t(parent)]) : -1;
        humanSkeleton->m_Node[node].m_ParentId = parentNode >= 0 && uint32_t(parentNode) < node ? parentNode : 0;
        const bool mapped = body[i] >= 0 || leftHand[i] >= 0 || rightHand[i] >= 0;
        humanSkeleton->m_Node[node].m_AxesId = mapped ? int32_t(axes++) : -1;
        humanNode[i] = int32_t(node++);
    }
    gaitora::Human* human = gaitora::CreateHuman(humanSkeleton, gaitora::AllocateSkeletonPose(*humanSkeleton, allocator), allocator);
    // A hand exists only if one of its fingers was found. The loop below relies on this: an entry
    // of leftHand or rightHand is 0 or more only when its flag is set.
    if (hasLeft)
        human->leftHand = gaitora::CreateHand(allocator);
    if (hasRight)
        human->rightHand = gaitora::CreateHand(allocator);
    human->hasLeftHand = hasLeft;
    human->hasRightHand = hasRight;
    for (size_t i = 0; i < n; ++i)
    {
        if (body[i] >= 0)
            human->boneIndex[body[i]] = humanNode[i];
        if (leftHand[i] >= 0)
            human->leftHand->m_HandBoneIndex[leftHand[i]] = humanNode[i];
        if (rightHand[i] >= 0)
            human->rightHand->m_HandBoneIndex[rightHand[i]] = humanNode[i];
    }
    human->upperArmTwist = d.m_ArmTwist;
    human->foreArmTwist = d.m_ForeArmTwist;
    human->upperLegTwist = d.m_UpperLegTwist;
    human->lowerLegTwist = d.m_LegTwist;
    human->armStretch = d.m_ArmStretch;
    human->legStretch = d.m_LegStretch;
    human->feetSpacing = d.m_FeetSpacing;
    human->hasTranslationDoF = d.m_HasTranslationDoF != 0;

    // Set up from the rig's pose in global space, taken over by node identifier, under an identity root.
    gaitora::SkeletonPose* global = gaitora::AllocateSkeletonPose(skeleton, allocator);
    // Made global on the full rig before copying, so the offsets of rig nodes that the human
    // skeleton leaves out are already contained in the copied values.
    gaitora::ComputeGlobalPose(skeleton, skeletonPose, *global);
    gaitora::SkeletonPose* humanGlobal = gaitora::AllocateSkeletonPose(*humanSkeleton, allocator);
    gaitora::CopySkeletonPoseByNodeID(skeleton, *global, *humanSkeleton, *humanGlobal);
    humanGlobal->m_X[0] = gaitora::xform();
    gaitora::FoldMissingBoneMass(*human);
    gaitora::SetupHumanFromPose(*human, *humanGlobal);
    if (hasLeft)
        gaitora::HandSetupAxes(*human->leftHand, *humanGlobal, *humanSkeleton, true);
    if (hasRight)
        gaitora::HandSetupAxes(*human->rightHand, *humanGlobal, *humanSkeleton, false);
    gaitora::ReleaseSkeletonPose(humanGlobal, allocator);
    gaitora::ReleaseSkeletonPose(global, allocator);

    // Runs after the setup calls, so these limits are the last values written here. Bones without
    // m_Modified keep what the setup left, and bones without axes have nowhere to store a limit.
    for (size_t i = 0; i < n; ++i)
    {
        const int32_t hn = humanNode[i];
        if (limits[i] == nullptr || limits[i]->m_Modified == 0 || hn < 0)
            continue;
        const int32_t a = humanSkeleton->m_Node[size_t(hn)].m_AxesId;
        if (a < 0)
            continue;
        gaitora::MuscleAxes& m = humanSkeleton->m_AxesArray[size_t(a)];
        const float k = gaitora::human::kDegToRad;
        m.m_LimitMin = gaitora::float4(limits[i]->m_Min.x * k, limits[i]->m_Min.y * k, limits[i]->m_Min.z * k, 0.0f);
        m.m_LimitMax = gaitora::float4(limits[i]->m_Max.x * k, limits[i]->m_Max.y * k, limits[i]->m_Max.z * k, 0.0f);
    }
    return human;
}
}

uint32_t ContinuePathHash(uint32_t& state, const core::string& name)
{
    FeedState(state, name);
    return Crc32Finish(state);
}

void CollectSkeletonBones(Transform& root, dynamic_array<NamedTransform>& bones, const dynamic_array<core::string>& excluded)
{
    core::string path(kMemTempAlloc);
    Collect(root, kNoState, path, bones, excluded, true);
}

// Returns null for an empty list or when the human cannot be built. The root-motion bone name and
// rootMotionRotation matter only when humanoid is false. A null names table just skips the
// recording of paths.
gaitora::AvatarConstant* BuildFromSkeleton(const dynamic_array<NamedTransform>& bones, GameObject* root,
    const HumanDescription& d, bool humanoid, bool rootMotionRotation, NameTable* names, const char* avatarName,
    RuntimeBaseAllocator& allocator)
{
    const uint32_t n = uint32_t(bones.size());
    if (n == 0)
        return nullptr;
    gaitora::Skeleton* skeleton = gaitora::AllocateSkeleton(n, 0, allocator);
    for (uint32_t i = 0; i < n; ++i)
    {
        skeleton->m_ID[i] = bones[i].pathHash;
        // Parents come before their children (a description may name a later
        // bone, or none): any other bone hangs from the root.
        const int32_t parent = i == 0 ? -1 : ParentIndex(bones, i);
        // For bone 3 a parent of 1 is kept, while 5 or -1 becomes 0. Each step towards a parent
        // therefore lowers the index, and walks up the skeleton end at node 0.
        skeleton->m_Node[i].m_ParentId = i == 0 ? -1 : (parent >= 0 && uint32_t(parent) < i ? parent : 0);
        skeleton->m_Node[i].m_AxesId = -1;
        if (names != nullptr)
            HumanTrait::AddBoneName(*names, int32_t(bones[i].pathHash), bones[i].path);
    }
    gaitora::SkeletonPose* pose = gaitora::AllocateSkeletonPose(*skeleton, allocator);
    gaitora::SkeletonPose* defaultPose = gaitora::AllocateSkeletonPose(*skeleton, allocator);
    // Both poses start from the bones' own values. Only pose is overwritten by the description
    // below, so defaultPose keeps the values the list came with.
    for (uint32_t i = 0; i < n; ++i)
        defaultPose->m_X[i] = pose->m_X[i] = RestPose(bones[i].position, bones[i].rotation, bones[i].scale);
    for (size_t s = 0; s < d.m_Skeleton.size(); ++s)
    {
        const SkeletonBone& bone = d.m_Skeleton[s];
        // The description's first bone goes to bone 0 whatever its name, so a renamed root object
        // still receives it. The others go to the first bone of the same name, and entries without
        // a match are ignored.
        int32_t target = s == 0 ? 0 : -1;
        for (uint32_t i = 0; target < 0 && i < n; ++i)
            if (bones[i].name == bone.m_Name)
                target = int32_t(i);
        if (target >= 0)
            pose->m_X[size_t(target)] = RestPose(bone.m_Position, bone.m_Rotation, bone.m_Scale);
    }

    gaitora::Human* human = nullptr;
    gaitora::Skeleton* rootMotionSkeleton = nullptr;
    int32_t rootMotionIndex = -1;
    gaitora::xform rootMotionX;
    if (humanoid)
    {
        // Reads pose, not defaultPose, so the description's values must already be in place.
        human = BuildHuman(bones, *skeleton, *pose, d, avatarName, root, allocator);
        if (human == nullptr)
        {
            // No constant is created on this path to hold them, so the skeleton and both poses are
            // released here.
            gaitora::ReleaseSkeletonPose(pose, allocator);
            gaitora::ReleaseSkeletonPose(defaultPose, allocator);
            gaitora::ReleaseSkeleton(skeleton, allocator);
            return nullptr;
        }
    }
    else
    {
        for (uint32_t i = 0; rootMotionIndex < 0 && !d.m_RootMotionBoneName.empty() && i < n; ++i)
            if (bones[i].name == d.m_RootMotionBoneName)
                rootMotionIndex = int32_t(i);
        if (rootMotionIndex >= 0)
        {
            // Only the rotation is set, taken in world space. A description's bones have no
            // Transform, so for them rootMotionX keeps its default value.
            if (rootMotionRotation && bones[size_t(rootMotionIndex)].transform != nullptr)
            {
                const Quaternionf q = bones[size_t(rootMotionIndex)].transform->GetRotation();
                rootMotionX.q = Lanes(q);
            }
            std::vector<uint32_t> chain;
            // Collected from the root-motion bone up to the root, then reversed below so that
            // parents come first. A chain of 5, 2, 0 becomes nodes 0, 1, 2 with the identifiers of
            // 0, 2, 5 and the parents -1, 0, 1.
            for (int32_t k = rootMotionIndex; k >= 0 && chain.size() <= n; k = skeleton->m_Node[size_t(k)].m_ParentId)
                chain.push_back(uint32_t(k));
            rootMotionSkeleton = gaitora::AllocateSkeleton(uint32_t(chain.size()), 0, allocator);
            for (uint32_t k = 0; k < chain.size(); ++k)
            {
                rootMotionSkeleton->m_ID[k] = skeleton->m_ID[chain[chain.size() - 1 - k]];
                rootMotionSkeleton->m_Node[k].m_ParentId = int32_t(k) - 1;
            }
        }
    }
    gaitora::AvatarConstant* constant =
        gaitora::CreateAvatarConstant(skeleton, pose, defaultPose, human, rootMotionSkeleton, rootMotionIndex, rootMotionX, allocator);
    if (constant == nullptr)
        return nullptr;
    if (rootMotionSkeleton != nullptr)
        constant->m_RootMotionSkeletonPose = gaitora::AllocateSkeletonPose(*rootMotionSkeleton, allocator);
    // Hashes of the bare names, without paths, in node order, so one index serves both this array
    // and the skeleton.
    uint32_t* nameIDs = gaitora::AllocateArray<uint32_t>(allocator, n, 4);
    for (uint32_t i = 0; i < n; ++i)
        nameIDs[i] = NameHash(bones[i].name);
    constant->m_SkeletonNameIDArray.count = n;
    constant->m_SkeletonNameIDArray.data = nameIDs;
    return constant;
}

gaitora::AvatarConstant* BuildFromDescription(const HumanDescription& d, bool humanoid, const char* avatarName,
    RuntimeBaseAllocator& allocator)
{
    // The description lists its bones parents first; paths follow the parent names.
    dynamic_array<NamedTransform> bones(kMemTempAlloc);
    std::vector<uint32_t> states;
    for (size_t i = 0; i < d.m_Skeleton.size(); ++i)
    {
        const SkeletonBone& s = d.m_Skeleton[i];
        NamedTransform& b = bones.emplace_back();
        b.name = s.m_Name;
        b.parentName = s.m_ParentName;
        b.position = s.m_Position;
        b.rotation = s.m_Rotation;
        b.scale = s.m_Scale;
        uint32_t state = kNoState;
        if (i > 0)
        {
            // The list ends at bone i here, so a parent can only be an earlier bone whose state
            // and path are already stored. A name not found leaves both empty, as for a direct
            // child of the root.
            const int32_t parent = ParentIndex(bones, i);
            if (parent >= 0)
            {
                state = states[size_t(parent)];
                b.path = bones[size_t(parent)].path;
            }
            FeedState(state, b.name);
            if (!b.path.empty())
                b.path += "/";
            b.path += b.name;
        }
        // Bone 0 stores the empty state, which keeps its name out of its children's hashes. The
        // bones Rig, Hips under Rig and Spine under Hips get the paths "", "Hips" and
        // "Hips/Spine", as a live hierarchy would.
        states.push_back(state);
        b.pathHash = state == kNoState ? 0u : Crc32Finish(state);
    }
    return BuildFromSkeleton(bones, nullptr, d, humanoid, true, nullptr, avatarName, allocator);
}

gaitora::AvatarConstant* BuildAvatarConstant(Avatar* avatar, GameObject& root, RuntimeBaseAllocator& allocator)
{
    Transform* transform = root.QueryComponent<Transform>();
    if (transform == nullptr)
        return nullptr;
    dynamic_array<NamedTransform> bones(kMemTempAlloc);
    CollectSkeletonBones(*transform, bones, dynamic_array<core::string>(kMemTempAlloc));
    HumanDescription description;
    bool humanoid = false;
    // Has to come before IsValid. BuildHuman returns null without a message when there are no
    // human bones, so the avatar would only look invalid and the rig would be built as a generic
    // one.
    if (avatar != nullptr && avatar->IsHumanoid() && avatar->GetHumanDescription().m_Human.empty())
    {
        ErrorStringObject(FormatText("Avatar '%s' is configured as a Humanoid but his HumanDescription is empty, reimport the "
            "asset or create a new one.", avatar->GetName()), &root);
        return nullptr;
    }
    // This may build the avatar's own constant on the spot. If that yields null, or there is no
    // avatar, the description stays empty and the result is a generic rig in its live pose.
    if (avatar != nullptr && avatar->IsValid())
    {
        description = avatar->GetHumanDescription();
        humanoid = avatar->IsHuman();
    }
    NameTable names(kMemTempAlloc);
    return BuildFromSkeleton(bones, &root, description, humanoid, true, &names, avatar != nullptr ? avatar->GetName() : "",
        allocator);
}
}

namespace
{
// Skeleton nodes matched below `t` (whose own node is `node`), recursively.
int32_t CountMatches(const gaitora::Skeleton& skeleton, int32_t node, Transform& t, uint32_t state)
{
    int32_t count = 0;
    int32_t matchedChildren = 0;
    const int children = t.GetChildrenCount();
    for (uint32_t k = 0; k < skeleton.m_Count; ++k)
    {
        if (skeleton.m_Node[k].m_ParentId != node || children == 0)
            continue;
        // Starts after the children matched so far and wraps round, so children in skeleton order
        // match at the first try. With 3 children and 1 match the order is 1, 2, 0.
        for (int step = 0; step < children; ++step)
        {
            Transform& child = t.GetChild((matchedChildren + step) % children);
            GameObject* go = child.GetGameObjectPtr();
            // ContinuePathHash changes the state in place, so each child needs a fresh copy. On a
            // match the extended copy goes down to the child's own children.
            uint32_t childState = state;
            const uint32_t hash = AvatarBuilder::ContinuePathHash(childState, core::string(go != nullptr ? go->GetName() : "", kMemTempAlloc));
            if (hash == skeleton.m_ID[k])
            {
                ++matchedChildren;
                count += 1 + CountMatches(skeleton, int32_t(k), child, childState);
                break;
            }
        }
    }
    return count;
}

// With a hierarchy, the score is the number of skeleton nodes matched by path below t, whose own
// name does not count. Without one, only direct children are compared, by bare name, and a hash
// listed twice scores twice.
int32_t Score(const gaitora::Skeleton& skeleton, const uint32_t* nameHashes, uint32_t nameHashCount, Transform& t, bool hierarchy)
{
    if (hierarchy)
        return skeleton.m_Count > 0 ? CountMatches(skeleton, 0, t, 0xFFFFFFFFu) : 0;
    int32_t score = 0;
    for (int i = 0; i < t.GetChildrenCount(); ++i)
    {
        GameObject* go = t.GetChild(i).GetGameObjectPtr();
        const char* name = go != nullptr ? go->GetName() : "";
        const uint32_t hash = Crc32Compute(name, strlen(name));
        for (uint32_t k = 0; k < nameHashCount; ++k)
            score += nameHashes[k] == hash ? 1 : 0;
    }
    return score;
}

// Lists t before its descendants, an order the early exit in FindAvatarRoot depends on.
void Candidates(Transform& t, std::vector<Transform*>& out)
{
    out.push_back(&t);
    for (int i = 0; i < t.GetChildrenCount(); ++i)
        Candidates(t.GetChild(i), out);
}
}

Transform* FindAvatarRoot(const gaitora::Skeleton& skeleton, const uint32_t* nameHashes, uint32_t nameHashCount, Transform& transform,
    bool hasTransformHierarchy)
{
    std::vector<Transform*> candidates;
    Candidates(transform, candidates);
    Transform* best = nullptr;
    int32_t bestScore = 0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        // A candidate's descendants all follow it in the list, so few entries left means few
        // transforms to match. With 10 candidates and a best score of 6, the search stops at i =
        // 4.
        if (bestScore >= int32_t(candidates.size() - i))
            break;
        const int32_t score = Score(skeleton, nameHashes, nameHashCount, *candidates[i], hasTransformHierarchy);
        // A tie keeps the earlier candidate, and a score of 0 is not accepted, so best stays null
        // when nothing matches.
        if (score > bestScore)
        {
            bestScore = score;
            best = candidates[i];
        }
    }
    return best;
}
