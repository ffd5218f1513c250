#include "Modules/Animation/HumanoidAvatarPlayback.h"

#include "Modules/Animation/ControllerBindings.h"
#include "Modules/Animation/gaitora/AvatarEvaluation.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Modules/BuiltinMessages.h"
#include "Runtime/Transform/Transform.h"

namespace
{
MessageIdentifier kAnimatorIKMessage("OnAnimatorIK", GetBuiltinMessage(kOnAnimatorIK).options, nullptr, "int");

void SolveAndWrite(const gaitora::AvatarConstant& constant, gaitora::AvatarInput& input, gaitora::AvatarMemory& memory,
    gaitora::AvatarWorkspace& workspace, gaitora::AvatarOutput& output, AvatarTransformBindings* bindings)
{
    gaitora::xform feet[2];
    gaitora::SolveHumanIK(constant, input, output, feet, workspace, false);
    gaitora::HumanPoseToSkeleton(constant, input, output, memory.m_AvatarX, workspace);
    if (bindings == nullptr)
        return;
    // Node 0 is the animator's own transform, which root motion moves.
    const gaitora::SkeletonPose& pose = *output.m_SkeletonPoseOutput;
    for (uint64_t i = 1; i < bindings->nodeCount && i < pose.m_X.count; ++i)
    {
        Transform* t = bindings->nodeTransforms[i];
        if (t == nullptr)
            continue;
        const gaitora::xform& x = pose.m_X[size_t(i)];
        t->SetLocalPosition(Vector3f(x.t.x(), x.t.y(), x.t.z()));
        t->SetLocalRotation(Quaternionf(x.q.x(), x.q.y(), x.q.z(), x.q.w()));
        t->SetLocalScale(Vector3f(x.s.x(), x.s.y(), x.s.z()));
    }
}

bool CanApply(const gaitora::AvatarConstant& constant, const gaitora::AvatarOutput& output)
{
    return gaitora::IsHumanAvatar(constant) && output.m_HumanPoseOutput != nullptr && output.m_SkeletonPoseOutput != nullptr;
}
}

void ApplyHumanoidAvatar(const gaitora::AvatarConstant& constant, gaitora::AvatarInput& input, gaitora::AvatarMemory& memory,
    gaitora::AvatarWorkspace& workspace, gaitora::AvatarOutput& output, const gaitora::HumanPose* evaluated,
    AvatarTransformBindings* bindings)
{
    if (!CanApply(constant, output))
        return;
    gaitora::HumanPose& second = *output.m_HumanPoseOutput;
    if (evaluated != nullptr)
        second = *evaluated;
    else
    {
        gaitora::InitHumanPose(second);
        second.m_RootX.t = gaitora::float4(0.0f, 1.0f, 0.0f, 0.0f);
    }
    gaitora::RetargetHumanPose(constant, input, output, memory, workspace, true);
    SolveAndWrite(constant, input, memory, workspace, output, bindings);
}

void ReapplyHumanoidIK(const gaitora::AvatarConstant& constant, gaitora::AvatarInput& input, gaitora::AvatarMemory& memory,
    gaitora::AvatarWorkspace& workspace, gaitora::AvatarOutput& output, AvatarTransformBindings* bindings)
{
    if (CanApply(constant, output))
        SolveAndWrite(constant, input, memory, workspace, output, bindings);
}

void InitializeAnimatorIKMessage()
{
    if (kAnimatorIKMessage.parameterClass == nullptr)
        kAnimatorIKMessage.parameterClass = FindTypeRecordByClassID(kClassInt);
}

void SendAnimatorIK(GameObject& gameObject, int32_t layer)
{
    InitializeAnimatorIKMessage();
    MessageData data;
    data.SetData<int32_t>(layer, kAnimatorIKMessage.parameterClass);
    gameObject.SendMessageAny(kAnimatorIKMessage, data);
}
