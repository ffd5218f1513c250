/*
 * Carries a human pose through retargeting, IK solving and conversion to a skeleton pose, and
 * writes the result to the bound transforms. ApplyHumanoidAvatar runs the whole chain, while
 * ReapplyHumanoidIK repeats the steps after retargeting on the pose the first call left in the
 * output, so it has to come second. The message functions tell scripts about an IK pass.
 */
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
    // Solving comes before the conversion so that the skeleton pose is made from the solved human
    // pose.
    gaitora::SolveHumanIK(constant, input, output, feet, workspace, false);
    gaitora::HumanPoseToSkeleton(constant, input, output, memory.m_AvatarX, workspace);
    // Without bindings the output poses are still computed and just the transforms stay untouched.
    if (bindings == nullptr)
        return;
    // Node 0 is the animator's own transform, which root motion moves.
    WriteSkeletonPoseToTransforms(*bindings, *output.m_SkeletonPoseOutput, 1, 0);
}

// Both entry points pass through this test, because the code behind it dereferences the two pose
// outputs.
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
        // Set after InitHumanPose, which would otherwise overwrite the root height of 1.
        second.m_RootX.t = gaitora::float4(0.0f, 1.0f, 0.0f, 0.0f);
    }
    gaitora::RetargetHumanPose(constant, input, output, memory, workspace, true);
    SolveAndWrite(constant, input, memory, workspace, output, bindings);
}

void ReapplyHumanoidIK(const gaitora::AvatarConstant& constant, gaitora::AvatarInput& input, gaitora::AvatarMemory& memory,
    gaitora::AvatarWorkspace& workspace, gaitora::AvatarOutput& output, AvatarTransformBindings* bindings)
{
    // Retargeting is left out here, so the current goals act on the retargeted pose already held
    // in the output.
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
    // SetData below tags the layer with the parameter class, so the class has to be looked up
    // first.
    InitializeAnimatorIKMessage();
    MessageData data;
    data.SetData<int32_t>(layer, kAnimatorIKMessage.parameterClass);
    gameObject.SendMessageAny(kAnimatorIKMessage, data);
}
