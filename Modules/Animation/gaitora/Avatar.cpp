/*
 * Builds, copies, resets and releases the avatar records, and re-expresses a root-motion bone
 * under a moved avatar root. The avatar constant comes first, because the workspace and output
 * creators read it to decide whether the rig is humanoid and which skeleton sizes their poses.
 * Records point to separately allocated pieces, which their destroy functions release before the
 * record, with the allocator that made them. Pieces that do not apply stay null, and the copy and
 * reset functions skip them.
 */
#include "Modules/Animation/gaitora/Avatar.h"

#include <cstring>
#include <new>
#include <vector>

#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"

namespace gaitora
{
namespace
{
// Returns null when the allocator gives no block, and otherwise value-initialises T, so the
// header's default member values hold. The destroy functions make no explicit destructor call, so
// T should own nothing that needs one.
template<class T>
T* New(RuntimeBaseAllocator& allocator, size_t align)
{
    void* block = allocator.Allocate(sizeof(T), align);
    return block != nullptr ? new (block) T() : nullptr;
}

// `count` int32 from the allocator (null for none).
int32_t* NewIndexArray(BlobArray<int32_t>& array, uint32_t count, RuntimeBaseAllocator& allocator)
{
    // Emptied first, so that a zero count and a failed allocation both leave an array of no
    // elements.
    array.count = 0;
    array.data = nullptr;
    if (count == 0)
        return nullptr;
    int32_t* data = AllocateArray<int32_t>(allocator, count, 4);
    if (data == nullptr)
        return nullptr;
    array.count = count;
    array.data = data;
    return data;
}

HumanPose* NewHumanPose(RuntimeBaseAllocator& allocator)
{
    return New<HumanPose>(allocator, 16);
}

void ResetHumanPose(HumanPose* pose)
{
    if (pose != nullptr)
        *pose = HumanPose();
}

// Node `node` and its ancestors below `stop`, parents first.
std::vector<int32_t> ChainBelow(const Skeleton& skeleton, int32_t node, int32_t stop)
{
    std::vector<int32_t> chain;
    // Walks the parent links and leaves `stop` itself out. The test k > stop relies on parents
    // having smaller indices than their children, and the size test bounds the walk if the links
    // form a loop. With parents -1, 0, 1, 2, node 3 and stop 0 it collects 3, 2, 1, returned as 1,
    // 2, 3.
    for (int32_t k = node; k > stop && k >= 0 && uint32_t(k) < skeleton.m_Count && chain.size() <= skeleton.m_Count;
         k = skeleton.m_Node[size_t(k)].m_ParentId)
        chain.push_back(k);
    return std::vector<int32_t>(chain.rbegin(), chain.rend());
}
}

Human* CreateHuman(Skeleton* skeleton, SkeletonPose* pose, RuntimeBaseAllocator& allocator)
{
    return CreateHumanConstant(skeleton, pose, allocator);
}

void DestroyHuman(Human* human, RuntimeBaseAllocator& allocator)
{
    DestroyHumanConstant(human, allocator);
}

bool HasHumanNodes(const Human* human)
{
    return human != nullptr && !human->skeleton.IsNull() && human->skeleton->m_Count > 0;
}

void ResetMotionOutput(MotionOutput& output)
{
    output = MotionOutput();
}

// Without `humanoid` the destination's feet, pivot and foot speeds keep their earlier values
// instead of being reset. The gravity weight is copied either way.
void CopyMotionOutputMasked(MotionOutput& destination, const MotionOutput& source, bool humanoid)
{
    destination.m_DX = source.m_DX;
    destination.m_MotionX = source.m_MotionX;
    destination.m_MotionStartX = source.m_MotionStartX;
    destination.m_MotionStopX = source.m_MotionStopX;
    destination.m_PrevRootX = source.m_PrevRootX;
    destination.m_GravityWeight = source.m_GravityWeight;
    if (humanoid)
    {
        destination.m_PrevLeftFootX = source.m_PrevLeftFootX;
        destination.m_PrevRightFootX = source.m_PrevRightFootX;
        destination.m_PivotEnable = source.m_PivotEnable;
        destination.m_PivotFactor = source.m_PivotFactor;
        destination.m_LeftFootSpeedT = source.m_LeftFootSpeedT;
        destination.m_LeftFootSpeedR = source.m_LeftFootSpeedR;
        destination.m_RightFootSpeedT = source.m_RightFootSpeedT;
        destination.m_RightFootSpeedR = source.m_RightFootSpeedR;
    }
}

// Stores the pieces by pointer and so takes them over: DestroyAvatarConstant releases them. When
// the record cannot be allocated the result is null and the pieces are still the caller's to
// release.
AvatarConstant* CreateAvatarConstant(Skeleton* skeleton, SkeletonPose* skeletonPose, SkeletonPose* defaultPose, Human* human,
    Skeleton* rootMotionSkeleton, int32_t rootMotionBoneIndex, const xform& rootMotionBoneX, RuntimeBaseAllocator& allocator)
{
    AvatarConstant* constant = New<AvatarConstant>(allocator, 16);
    if (constant == nullptr)
        return nullptr;
    constant->m_AvatarSkeleton = skeleton;
    constant->m_AvatarSkeletonPose = skeletonPose;
    constant->m_DefaultPose = defaultPose;
    constant->m_Human = human;
    constant->m_RootMotionBoneIndex = rootMotionBoneIndex;
    constant->m_RootMotionBoneX = rootMotionBoneX;
    constant->m_RootMotionSkeleton = rootMotionSkeleton;
    const uint32_t avatarNodes = skeleton != nullptr ? skeleton->m_Count : 0;
    // The two kinds of map exclude each other. With a human skeleton the root-motion map stays
    // empty, even if a root-motion bone is given, and ComputeRootMotionNodeValues then leaves
    // early.
    if (human != nullptr && !human->skeleton.IsNull())
    {
        const Skeleton& humanSkeleton = *human->skeleton;
        int32_t* index = NewIndexArray(constant->m_HumanSkeletonIndexArray, humanSkeleton.m_Count, allocator);
        if (index != nullptr)
        {
            for (uint32_t i = 0; i < humanSkeleton.m_Count; ++i)
                index[i] = skeleton != nullptr ? FindSkeletonNode(*skeleton, humanSkeleton.m_ID[i]) : -1;
        }
        // The inverse map, with -1 where no human node lands. A forward map of 1, 3, 4 over five
        // avatar nodes gives -1, 0, -1, 1, 2. If two human nodes name the same avatar node, the
        // higher human index wins because it is written last. Without a forward map the entries
        // stay -1.
        if (int32_t* reverse = NewIndexArray(constant->m_HumanSkeletonReverseIndexArray, avatarNodes, allocator))
        {
            for (uint32_t k = 0; k < avatarNodes; ++k)
                reverse[k] = -1;
            for (uint32_t i = 0; index != nullptr && i < humanSkeleton.m_Count; ++i)
                if (index[i] >= 0 && uint32_t(index[i]) < avatarNodes)
                    reverse[index[i]] = int32_t(i);
        }
    }
    else if (rootMotionBoneIndex != -1 && rootMotionSkeleton != nullptr)
    {
        if (int32_t* index = NewIndexArray(constant->m_RootMotionSkeletonIndexArray, rootMotionSkeleton->m_Count, allocator))
            for (uint32_t i = 0; i < rootMotionSkeleton->m_Count; ++i)
                index[i] = skeleton != nullptr ? FindSkeletonNode(*skeleton, rootMotionSkeleton->m_ID[i]) : -1;
    }
    return constant;
}

void DestroyAvatarConstant(AvatarConstant* constant, RuntimeBaseAllocator& allocator)
{
    if (constant == nullptr)
        return;
    // Each field is released on its own, so one pose stored as both m_AvatarSkeletonPose and
    // m_DefaultPose would be released twice; the creator needs distinct objects.
    ReleaseSkeleton(constant->m_AvatarSkeleton.Get(), allocator);
    ReleaseSkeleton(constant->m_RootMotionSkeleton.Get(), allocator);
    ReleaseSkeletonPose(constant->m_AvatarSkeletonPose.Get(), allocator);
    ReleaseSkeletonPose(constant->m_DefaultPose.Get(), allocator);
    ReleaseSkeletonPose(constant->m_RootMotionSkeletonPose.Get(), allocator);
    DestroyHuman(constant->m_Human.Get(), allocator);
    DeallocateIfSet(constant->m_HumanSkeletonIndexArray.begin(), allocator);
    DeallocateIfSet(constant->m_HumanSkeletonReverseIndexArray.begin(), allocator);
    DeallocateIfSet(constant->m_RootMotionSkeletonIndexArray.begin(), allocator);
    DeallocateIfSet(constant->m_SkeletonNameIDArray.begin(), allocator);
    allocator.Deallocate(constant);
}

bool IsHumanAvatar(const AvatarConstant& constant)
{
    return HasHumanNodes(constant.m_Human.Get());
}

AvatarInput* CreateAvatarInput(RuntimeBaseAllocator& allocator)
{
    return New<AvatarInput>(allocator, 4);
}

void DestroyAvatarInput(AvatarInput* input, RuntimeBaseAllocator& allocator)
{
    if (input != nullptr)
        allocator.Deallocate(input);
}

AvatarMemory* CreateAvatarMemory(RuntimeBaseAllocator& allocator)
{
    return New<AvatarMemory>(allocator, 16);
}

void DestroyAvatarMemory(AvatarMemory* memory, RuntimeBaseAllocator& allocator)
{
    if (memory != nullptr)
        allocator.Deallocate(memory);
}

AvatarWorkspace* CreateAvatarWorkspace(const AvatarConstant& constant, RuntimeBaseAllocator& allocator)
{
    AvatarWorkspace* workspace = New<AvatarWorkspace>(allocator, 16);
    if (workspace == nullptr)
        return nullptr;
    // Poses of the human's skeleton, for a humanoid avatar only.
    if (!constant.m_AvatarSkeleton.IsNull() && IsHumanAvatar(constant))
    {
        const Skeleton& humanSkeleton = *constant.m_Human->skeleton;
        // Sized by the human skeleton and not the avatar's. The evaluation keeps the retargeted
        // local pose in the first, global transforms in the second and scratch data in the third;
        // HumanPoseToSkeleton later reuses the last two.
        workspace->m_BodySkeletonPoseWs = AllocateSkeletonPose(humanSkeleton, allocator);
        workspace->m_BodySkeletonPoseWsA = AllocateSkeletonPose(humanSkeleton, allocator);
        workspace->m_BodySkeletonPoseWsB = AllocateSkeletonPose(humanSkeleton, allocator);
    }
    return workspace;
}

void DestroyAvatarWorkspace(AvatarWorkspace* workspace, RuntimeBaseAllocator& allocator)
{
    if (workspace == nullptr)
        return;
    ReleaseSkeletonPose(workspace->m_BodySkeletonPoseWs, allocator);
    ReleaseSkeletonPose(workspace->m_BodySkeletonPoseWsA, allocator);
    ReleaseSkeletonPose(workspace->m_BodySkeletonPoseWsB, allocator);
    allocator.Deallocate(workspace);
}

// A full output gets local and matrix poses for an avatar with nodes. With `humanoidOnly` a human
// avatar gets the local pose alone and a generic one gets neither. The motion output and dynamic
// values stay null until a caller attaches them.
AvatarOutput* CreateAvatarOutput(const AvatarConstant& constant, bool humanoidOnly, RuntimeBaseAllocator& allocator)
{
    AvatarOutput* output = New<AvatarOutput>(allocator, 8);
    if (output == nullptr)
        return nullptr;
    const bool human = IsHumanAvatar(constant);
    const Skeleton* skeleton = constant.m_AvatarSkeleton.Get();
    if (skeleton != nullptr && skeleton->m_Count > 0)
    {
        if (!humanoidOnly)
        {
            output->m_SkeletonPoseOutput = AllocateSkeletonPose(*skeleton, allocator);
            output->m_SkeletonMatrixPoseOutput = AllocateAffinePose(*skeleton, allocator);
        }
        else if (human)
            output->m_SkeletonPoseOutput = AllocateSkeletonPose(*skeleton, allocator);
    }
    if (human)
    {
        output->m_HumanPoseBaseOutput = NewHumanPose(allocator);
        output->m_HumanPoseOutput = NewHumanPose(allocator);
        output->m_HumanPoseMirrorOutput = NewHumanPose(allocator);
    }
    return output;
}

void DestroyAvatarOutput(AvatarOutput* output, RuntimeBaseAllocator& allocator)
{
    if (output == nullptr)
        return;
    // The dynamic values and motion output are released here although CreateAvatarOutput does not
    // make them, so attaching an object hands it over. One also held by a separately destroyed
    // AnimatorEvaluationOutput would be released twice.
    DestroyValueArray(output->m_DynamicValuesOutput, allocator);
    DestroyValueArrayMask(output->m_DynamicValuesMask, allocator);
    ReleaseSkeletonPose(output->m_SkeletonPoseOutput, allocator);
    ReleaseAffinePose(output->m_SkeletonMatrixPoseOutput, allocator);
    DeallocateIfSet(output->m_MotionOutput, allocator);
    DeallocateIfSet(output->m_HumanPoseBaseOutput, allocator);
    DeallocateIfSet(output->m_HumanPoseOutput, allocator);
    DeallocateIfSet(output->m_HumanPoseMirrorOutput, allocator);
    allocator.Deallocate(output);
}

// Overwrites the three pointers without releasing what they held, so the record passed in must be
// new or already destroyed. No failure is reported, so readers have to check the pointers.
void CreateAnimatorEvaluationOutput(AnimatorEvaluationOutput& output, const ValueArrayConstant* values, RuntimeBaseAllocator& allocator)
{
    output.m_MotionOutput = New<MotionOutput>(allocator, 16);
    output.m_Values = CreateValueArray(values, allocator);
    output.m_Mask = CreateValueArrayMask(values, allocator);
}

void DestroyAnimatorEvaluationOutput(AnimatorEvaluationOutput& output, RuntimeBaseAllocator& allocator)
{
    DeallocateIfSet(output.m_MotionOutput, allocator);
    DestroyValueArray(output.m_Values, allocator);
    DestroyValueArrayMask(output.m_Mask, allocator);
    // The record itself is the caller's and lives on, so it must not keep pointers to released
    // memory.
    output.m_MotionOutput = nullptr;
    output.m_Values = nullptr;
    output.m_Mask = nullptr;
}

AnimationNodeValues* CreateAnimationNodeValues(const ValueArrayConstant* values, bool humanoid, bool singlePose,
    RuntimeBaseAllocator& allocator)
{
    AnimationNodeValues* node = New<AnimationNodeValues>(allocator, 8);
    if (node == nullptr)
        return nullptr;
    node->m_Values = CreateValueArray(values, allocator);
    node->m_Mask = CreateValueArrayMask(values, allocator);
    node->m_MotionOutput = New<MotionOutput>(allocator, 16);
    if (humanoid)
    {
        node->m_HumanPose = NewHumanPose(allocator);
        if (!singlePose)
            node->m_SecondHumanPose = NewHumanPose(allocator);
    }
    return node;
}

void DestroyAnimationNodeValues(AnimationNodeValues* values, RuntimeBaseAllocator& allocator)
{
    if (values == nullptr)
        return;
    DestroyValueArray(values->m_Values, allocator);
    DestroyValueArrayMask(values->m_Mask, allocator);
    DeallocateIfSet(values->m_MotionOutput, allocator);
    DeallocateIfSet(values->m_HumanPose, allocator);
    DeallocateIfSet(values->m_SecondHumanPose, allocator);
    allocator.Deallocate(values);
}

void CopyMotionOutput(const AnimationNodeValues& source, AnimationNodeValues& destination, bool humanoid)
{
    if (source.m_MotionOutput != nullptr && destination.m_MotionOutput != nullptr)
        CopyMotionOutputMasked(*destination.m_MotionOutput, *source.m_MotionOutput, humanoid);
}

// The two poses are judged separately: copying a node with one pose into a node with two leaves
// the destination's second pose as it was. m_HasHuman is not copied, just as CopyMotionOutput
// leaves m_HasMotion alone.
void CopyHumanPoses(const AnimationNodeValues& source, AnimationNodeValues& destination)
{
    if (source.m_HumanPose != nullptr && destination.m_HumanPose != nullptr)
        *destination.m_HumanPose = *source.m_HumanPose;
    if (source.m_SecondHumanPose != nullptr && destination.m_SecondHumanPose != nullptr)
        *destination.m_SecondHumanPose = *source.m_SecondHumanPose;
}

void CopyAnimationNodeValues(const AnimationNodeValues& source, AnimationNodeValues& destination, bool humanoid,
    const ValueArrayMask* mask)
{
    if (source.m_Values != nullptr && destination.m_Values != nullptr)
    {
        // `mask` limits the values alone. The node's own mask, the motion and the human poses are
        // copied whatever it holds.
        if (mask != nullptr)
            ValueArrayCopyMasked(*source.m_Values, *destination.m_Values, *mask);
        else
            ValueArrayCopy(*source.m_Values, *destination.m_Values);
    }
    if (source.m_Mask != nullptr && destination.m_Mask != nullptr)
        CopyValueArrayMask(*source.m_Mask, *destination.m_Mask);
    CopyMotionOutput(source, destination, humanoid);
    if (humanoid)
        CopyHumanPoses(source, destination);
}

void ResetNodeMotion(AnimationNodeValues& values)
{
    if (values.m_MotionOutput != nullptr)
        ResetMotionOutput(*values.m_MotionOutput);
    values.m_HasMotion = false;
}

void ResetNodeHumanPoses(AnimationNodeValues& values)
{
    ResetHumanPose(values.m_HumanPose);
    ResetHumanPose(values.m_SecondHumanPose);
    values.m_HasHuman = false;
}

void UpdateAvatarFirstFrame(AvatarMemory& memory, float deltaTime)
{
    // Once false it stays false, since the old value takes part in the test: steps of 0, 0, 0.02,
    // 0 give true, true, false, false. A later pause does not count as a first frame again.
    memory.m_FirstEval = memory.m_FirstEval && deltaTime == 0.0f;
}

void SkeletonPoseLocalToGlobal(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global)
{
    ComputeGlobalPose(skeleton, local, global);
}

void SkeletonPoseGlobalOfChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node, int32_t stop)
{
    ComputeGlobalChain(skeleton, local, global, node, stop);
}

void SkeletonPoseLocalOfChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node, int32_t stop)
{
    ComputeLocalChain(skeleton, global, local, node, stop);
}

// Finds where the bone stands in the animated chain, replaces what lies above it, and derives the
// local transform that keeps the bone at that place. Step 4 stops at node n - 2, so the bone's
// global from step 2 survives. With no rotation or scale, a bone at x = 5 whose parent now stands
// at x = 3 gets a local x of 2.
void ComputeRootMotionNodeValues(const AvatarConstant& constant, const ValueIndexTriple* triples, const xform& rootX,
    ValueArray& values, SkeletonPose& local, SkeletonPose& global)
{
    const Skeleton* chainSkeleton = constant.m_RootMotionSkeleton.Get();
    const Skeleton* avatar = constant.m_AvatarSkeleton.Get();
    const SkeletonPose* fallback = constant.m_AvatarSkeletonPose.Get();
    const SkeletonPose* defaults = constant.m_DefaultPose.Get();
    if (chainSkeleton == nullptr || avatar == nullptr || fallback == nullptr || triples == nullptr)
        return;
    const Skeleton& R = *chainSkeleton;
    const int32_t n = int32_t(R.m_Count);
    const BlobArray<int32_t>& M = constant.m_RootMotionSkeletonIndexArray;
    // Both poses and the index map have to cover every node of the root-motion skeleton, because
    // the steps below index them up to n - 1 without further tests.
    if (n == 0 || local.m_X.count < uint32_t(n) || global.m_X.count < uint32_t(n) || M.count < uint32_t(n))
        return;
    // An avatar node beyond the fallback pose counts as unmapped too, because step 1 reads that
    // pose at the returned index with no test of its own.
    auto avatarNode = [&](int32_t k) {
        const int32_t a = M[size_t(k)];
        return a >= 0 && uint32_t(a) < avatar->m_Count && uint32_t(a) < fallback->m_X.count ? a : -1;
    };
    // The root-motion bone is the last node of this skeleton. Node 0 is left out of the chain, so
    // the root takes no part in reading or writing the values.
    const std::vector<int32_t> chain = ChainBelow(R, n - 1, 0);

    // 1. The chain's locals from the values, else from the avatar's pose.
    for (int32_t k : chain)
    {
        const int32_t a = avatarNode(k);
        if (a < 0)
            continue;
        const ValueIndexTriple& t = triples[a];
        const xform& p = fallback->m_X[size_t(a)];
        xform& l = local.m_X[size_t(k)];
        // Position, rotation and scale fall back separately: an index that is negative or past its
        // array means that the channel has no value, and the avatar pose supplies it.
        l.t = t.m_PositionIndex >= 0 && uint32_t(t.m_PositionIndex) < values.m_PositionValues.count
                  ? values.m_PositionValues[size_t(t.m_PositionIndex)].Load() : p.t;
        l.q = t.m_QuaternionIndex >= 0 && uint32_t(t.m_QuaternionIndex) < values.m_QuaternionValues.count
                  ? values.m_QuaternionValues[size_t(t.m_QuaternionIndex)].Load() : p.q;
        l.s = t.m_ScaleIndex >= 0 && uint32_t(t.m_ScaleIndex) < values.m_ScaleValues.count
                  ? values.m_ScaleValues[size_t(t.m_ScaleIndex)].Load() : p.s;
    }
    // 2. Globals of the whole chain skeleton.
    SkeletonPoseLocalToGlobal(R, local, global);
    // 3. The root where the avatar is, the bones between at their default pose.
    local.m_X[0] = rootX;
    // Stops short of the bone itself: with n = 4 it covers nodes 1 and 2, with n = 2 nothing. A
    // node without a default keeps its local from step 1.
    for (int32_t k = 1; k <= n - 2; ++k)
    {
        const int32_t a = avatarNode(k);
        if (a >= 0 && defaults != nullptr && uint32_t(a) < defaults->m_X.count)
            local.m_X[size_t(k)] = defaults->m_X[size_t(a)];
    }
    // 4. A generic rig's bone below the root: the ancestors' globals from those locals.
    if (!IsHumanAvatar(constant) && constant.m_RootMotionBoneIndex > 0 && n >= 2)
        SkeletonPoseGlobalOfChain(R, local, global, n - 2, 0);
    // 5. The bone's local under them.
    SkeletonPoseLocalOfChain(R, global, local, n - 1, n - 1);
    // The root placement served the conversion alone, so it is not left in the caller's pose.
    local.m_X[0] = xform();
    // 6. Back into the values.
    for (int32_t k : chain)
    {
        // The bones between are written back along with the root-motion bone, so their values now
        // hold the default locals from step 3 where there were any.
        const int32_t a = avatarNode(k);
        if (a < 0)
            continue;
        const ValueIndexTriple& t = triples[a];
        const xform& l = local.m_X[size_t(k)];
        if (t.m_PositionIndex >= 0 && uint32_t(t.m_PositionIndex) < values.m_PositionValues.count)
            values.m_PositionValues[size_t(t.m_PositionIndex)].Store(l.t);
        if (t.m_QuaternionIndex >= 0 && uint32_t(t.m_QuaternionIndex) < values.m_QuaternionValues.count)
            values.m_QuaternionValues[size_t(t.m_QuaternionIndex)].Store(l.q);
        if (t.m_ScaleIndex >= 0 && uint32_t(t.m_ScaleIndex) < values.m_ScaleValues.count)
            values.m_ScaleValues[size_t(t.m_ScaleIndex)].Store(l.s);
    }
}
}
