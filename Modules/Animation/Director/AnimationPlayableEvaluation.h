#pragma once
// What an animator hands its playables while it evaluates them: the bound data
// set (the controller's animation set, the animator's bindings and defaults),
// the evaluation constant and the per-pass evaluation input.
#include <cstdint>

#include "Modules/Animation/gaitora/Avatar.h"
#include "Runtime/Transform/TransformHierarchy.h"

struct AnimationSetBindings;
struct ControllerBindings;

class Animator;

struct AnimatorPlayableDataSet
{
    // The Animator the tree is bound for (state machine behaviours get it).
    Animator* animator = nullptr;
    const AnimationSetBindings* animationSet = nullptr;
    ControllerBindings* bindings = nullptr;
    // The animator's value list and its defaults (the scene's values at bind time).
    const gaitora::ValueArrayConstant* values = nullptr;
    const gaitora::ValueArray* defaults = nullptr;
};

struct AnimationPlayableEvaluationConstant
{
    const gaitora::ValueArrayConstant* m_Values = nullptr;
    const gaitora::ValueArray* m_DefaultValues = nullptr;
    gaitora::ValueIndexTriple m_RootMotionIndices;
    int32_t m_GravityWeightIndex = -1;
    bool m_HasRootMotion = false;
    bool m_Humanoid = false;
};

struct AnimationPlayableEvaluationInput
{
    uint8_t m_Gravity = 0;
    gaitora::ValueArrayMask* m_ValueMask = nullptr;
    // The pass whose form the value mask holds (1 update, 2 process; 0 none
    // yet): a pass finding its own form leaves the mask as it is.
    uint8_t m_ValueMaskForm = 0;
    const gaitora::AvatarConstant* m_AvatarConstant = nullptr;
    uint8_t m_Reserved = 0;
    // Every human part.
    uint64_t m_HumanPoseMask[2] = {~uint64_t(0), (uint64_t(1) << 19) - 1};
    const gaitora::AnimationNodeValues* m_PreviousOutput = nullptr;
    TransformAccess m_TransformAccess;
    uint8_t m_RootMotionUsed = 0;
    uint8_t m_Second = 0;
    void* m_Pointer = nullptr;
    int32_t m_Mode = 0;
};
