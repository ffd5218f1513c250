/*
 * Produces the global pose of an animated skeleton and turns such a pose into the matrices of a
 * skinned mesh. StoreGlobalSkeletonPose fills the bindings' pose from the evaluated values and
 * raises the written flag. CalculateAnimatorSkinMatrices takes the pose the animator reports, or
 * makes a temporary one from the defaults if none was written, and stores one matrix per requested
 * bone. In both, node 0 has to be placed before ComputeGlobalPose, because the other nodes inherit
 * its transform.
 */
#include "Modules/Animation/CalculateAnimatorSkinMatrices.h"

#include "Modules/Animation/Animator.h"
#include "Modules/Animation/ControllerBindings.h"
#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"

using namespace gaitora;

gaitora::xform TransformWorldPose(Transform& t)
{
    xform x;
    const Vector3f p = t.GetPosition();
    const Quaternionf q = t.GetRotation();
    const Vector3f s = t.GetLossyScale();
    x.t = float4(p.x, p.y, p.z, 0.0f);
    x.q = float4(q.x, q.y, q.z, q.w);
    x.s = float4(s.x, s.y, s.z, 1.0f);
    return x;
}

void StoreGlobalSkeletonPose(const AvatarConstant& avatar, const AvatarOutput& output, const ControllerBindings* bindings,
    const ValueArray& values, const xform& rootX, AvatarTransformBindings& avatarBindings, AvatarWorkspace& workspace)
{
    SkeletonPose* global = avatarBindings.globalPose;
    const Skeleton* skeleton = avatar.m_AvatarSkeleton.IsNull() ? nullptr : avatar.m_AvatarSkeleton.Get();
    // The default pose is preferred, and the avatar's skeleton pose serves only when there is
    // none.
    const SkeletonPose* defaults = !avatar.m_DefaultPose.IsNull() ? avatar.m_DefaultPose.Get()
                                   : !avatar.m_AvatarSkeletonPose.IsNull() ? avatar.m_AvatarSkeletonPose.Get() : nullptr;
    // Both poses must cover every skeleton node, since the code below indexes them by node.
    // Returning here leaves m_PoseWritten as it was.
    if (global == nullptr || skeleton == nullptr || defaults == nullptr || global->m_X.count < skeleton->m_Count ||
        defaults->m_X.count < skeleton->m_Count)
        return;
    // Built in place: each node's local value is read before it turns global.
    if (IsHumanAvatar(avatar) && output.m_SkeletonPoseOutput != nullptr && output.m_SkeletonPoseOutput->m_X.count >= skeleton->m_Count)
        CopySkeletonPose(*output.m_SkeletonPoseOutput, *global);
    else
    {
        CopySkeletonPose(*defaults, *global);
        const int32_t* table = bindings != nullptr && bindings->values != nullptr ? bindings->values->nodeValueIndexTable : nullptr;
        for (uint32_t node = 0; table != nullptr && node < skeleton->m_Count; ++node)
        {
            xform& x = global->m_X[node];
            // Each node owns three table entries in a row, for position, rotation and scale, so
            // node 4 reads entries 12, 13 and 14. A negative slot, or one past the values, leaves
            // the default in place.
            const int32_t* slots = table + size_t(node) * 3;
            if (slots[0] >= 0 && uint32_t(slots[0]) < values.m_PositionValues.count)
                x.t = values.m_PositionValues[size_t(slots[0])].Load();
            if (slots[1] >= 0 && uint32_t(slots[1]) < values.m_QuaternionValues.count)
                x.q = values.m_QuaternionValues[size_t(slots[1])].Load();
            if (slots[2] >= 0 && uint32_t(slots[2]) < values.m_ScaleValues.count)
                x.s = values.m_ScaleValues[size_t(slots[2])].Load();
        }
    }
    // Replaces the root value from either branch, so the whole skeleton follows rootX.
    global->m_X[0] = rootX;
    ComputeGlobalPose(*skeleton, *global, *global);
    workspace.m_PoseWritten = true;
}

namespace
{
Matrix4x4f MatrixOf(const xform& x)
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(x.t.x(), x.t.y(), x.t.z()), Quaternionf(x.q.x(), x.q.y(), x.q.z(), x.q.w()),
        Vector3f(x.s.x(), x.s.y(), x.s.z()));
    return m;
}

// Sets the bottom row to exactly 0, 0, 0, 1, whatever the product or a bind pose left there.
void ForceAffineRow(Matrix4x4f& m)
{
    m.Get(3, 0) = 0.0f;
    m.Get(3, 1) = 0.0f;
    m.Get(3, 2) = 0.0f;
    m.Get(3, 3) = 1.0f;
}

bool ValidNode(int32_t node, const SkeletonPose& pose) { return node >= 0 && uint32_t(node) < pose.m_X.count; }
}

void CalculateAnimatorSkinMatrices(const SkinMatricesJobData& request)
{
    Sedge::Component* component = request.animator;
    // The type is checked before the cast. A null or different component gives an empty source,
    // which ends in the branch without a pose.
    Animator* animator = component != nullptr && component->Is<Animator>() ? static_cast<Animator*>(component) : nullptr;
    const AnimatorSkinningPose source = animator != nullptr ? animator->GetSkinningPose() : AnimatorSkinningPose();
    const Skeleton* skeleton =
        source.avatar != nullptr && !source.avatar->m_AvatarSkeleton.IsNull() ? source.avatar->m_AvatarSkeleton.Get() : nullptr;

    // This frame's pose, or, before the animator wrote one, its default pose
    // placed where the animator's transform is.
    memory::HeapAllocator temp(kMemTempJobAlloc);
    // Set only when the default pose is used. The variable pose may then point to it, so its
    // release has to wait until the last matrix is written.
    SkeletonPose* temporary = nullptr;
    const SkeletonPose* pose = nullptr;
    if (source.globalPose != nullptr && skeleton != nullptr)
    {
        if (source.poseWritten)
            pose = source.globalPose;
        else if (!source.avatar->m_DefaultPose.IsNull() && source.avatar->m_DefaultPose->m_X.count >= skeleton->m_Count)
        {
            temporary = AllocateSkeletonPose(*skeleton, temp);
            if (temporary != nullptr)
            {
                CopySkeletonPose(*source.avatar->m_DefaultPose, *temporary);
                if (request.animatorTransform != nullptr)
                    temporary->m_X[0] = TransformWorldPose(*request.animatorTransform);
                ComputeGlobalPose(*skeleton, *temporary, *temporary);
                pose = temporary;
            }
        }
    }

    Matrix4x4f* out = request.output;
    if (request.count != 0 && out != nullptr)
    {
        if ((reinterpret_cast<uintptr_t>(out) & 15u) != 0)
            ErrorString("Skin matrices must be 16-byte aligned");
        if (pose == nullptr)
        {
            ErrorString("no animated pose. thread failure.");
            // Every requested slot still gets a value, so the output holds no unset matrices.
            for (uint32_t i = 0; i < request.count; ++i)
                out[i] = Matrix4x4f::identity;
        }
        else if (request.poseSpace == 1)
            for (uint32_t i = 0; i < request.count; ++i)
            {
                // In this space the matrix is the node's global transform alone, without the root
                // bone or the bind pose. An index outside the pose gives identity.
                const int32_t node = request.skeletonBoneIndices[i];
                out[i] = ValidNode(node, *pose) ? MatrixOf(pose->m_X[size_t(node)]) : Matrix4x4f::identity;
                ForceAffineRow(out[i]);
            }
        else
        {
            // Relative to the root bone: its inverse rotation and translation (no scale).
            const xform root = ValidNode(request.rootBoneIndex, *pose) ? pose->m_X[size_t(request.rootBoneIndex)] : xform();
            const Vector3f t(root.t.x(), root.t.y(), root.t.z());
            Matrix4x4f rootInverse;
            // With the root bone at x = 10, a bone at x = 12 and no rotation, the result moves by
            // 2. The root's scale is not divided out, so a global scale of 2 on the bone stays 2.
            rootInverse.SetTRInverse(t, Quaternionf(root.q.x(), root.q.y(), root.q.z(), root.q.w()));
            const dynamic_array<Matrix4x4f>* bindPoses = request.sharedMeshData != nullptr ? &request.sharedMeshData->m_BindPose : nullptr;
            for (uint32_t i = 0; i < request.count; ++i)
            {
                const int32_t node = request.skeletonBoneIndices[i];
                Matrix4x4f m = rootInverse * (ValidNode(node, *pose) ? MatrixOf(pose->m_X[size_t(node)]) : Matrix4x4f::identity);
                // Multiplied on the right, so a vertex goes through the bind pose first and then
                // through the bone. Bones past the end of the array go without one.
                if (bindPoses != nullptr && i < bindPoses->size())
                    m = m * (*bindPoses)[i];
                ForceAffineRow(m);
                out[i] = m;
            }
        }
    }
    ReleaseSkeletonPose(temporary, temp);
}
