#pragma once
// The animator's two passes over the playables that drive it: the update pass
// steps the controllers' state machines and gathers the root motion; the
// process pass evaluates the playables into the animator's values, which the
// animator then writes to its scene through its bindings.
#include <cstdint>

#include "Modules/Animation/Director/AnimationPlayableEvaluation.h"
#include "Runtime/Containers/dynamic_array.h"

class Animator;
class AnimationPlayable;
class AnimatorControllerPlayable;
namespace gaitora
{
struct ControllerConstant;
}

struct AnimatorPlayableInput
{
    float weight = 1.0f;
    AnimationPlayable* playable = nullptr;
    // 0 replaces what the inputs before it produced; 1 starts from it.
    int32_t mode = 0;
};

// What the update pass leaves for the animator's root-motion step, in the
// space of the animator's parent.
struct AnimatorRootMotionResults
{
    gaitora::float4 deltaPosition;
    gaitora::float4 deltaRotation = gaitora::math::QuatIdentity();
    gaitora::float4 velocity;
    gaitora::float4 angularVelocity;
    gaitora::float4 pivotPosition;
    gaitora::float4 bodyPosition;
    gaitora::float4 bodyRotation = gaitora::math::QuatIdentity();
    float gravityWeight = 1.0f;
};

// One animator's evaluation in a pass.
struct AnimatorEvaluationRecord
{
    Animator* animator = nullptr;
    dynamic_array<AnimatorPlayableInput> inputs{kMemAnimation};
    const AnimationPlayableEvaluationConstant* constant = nullptr;
    AnimationPlayableEvaluationInput* input = nullptr;
    gaitora::AnimationNodeValues* output = nullptr;
    AnimatorPlayableDataSet* dataSet = nullptr;
    TransformAccess transformAccess;
    float deltaTime = 0.0f;
    // The avatar records: the root's pose (X) carried between frames.
    gaitora::AvatarMemory* avatarMemory = nullptr;
    gaitora::AvatarWorkspace* avatarWorkspace = nullptr;
    const gaitora::AvatarConstant* avatar = nullptr;
    gaitora::AvatarInput* avatarInput = nullptr;
    gaitora::AvatarOutput* avatarOutput = nullptr;
    AnimatorRootMotionResults* rootMotion = nullptr;
    // The results hold the cleared motion: a frame computing none leaves their lines alone.
    bool rootMotionCleared = false;
    // Per avatar skeleton node its position, rotation and scale value index
    // (the controller bindings' table); null without skeleton nodes.
    const gaitora::ValueIndexTriple* nodeValueIndices = nullptr;
    // The animator's own controller playable, its controller and that
    // controller's blob as the main thread found them this frame.
    const AnimatorControllerPlayable* ownController = nullptr;
    int32_t ownControllerID = 0;
    const gaitora::ControllerConstant* ownConstant = nullptr;
};

namespace AnimatorEvaluation
{
typedef void (AnimationPlayable::*PlayableOperation)(const AnimationPlayableEvaluationConstant&,
    const AnimationPlayableEvaluationInput&, gaitora::AnimationNodeValues&);
typedef void (*InputCallback)(const AnimationPlayableEvaluationConstant&, AnimationPlayableEvaluationInput&,
    gaitora::AnimationNodeValues& target, const gaitora::AnimationNodeValues* source, float weight);

// The input's value mask admits the root-motion values in the update pass and
// every other value in the process pass.
void PrepareInput(const AnimationPlayableEvaluationConstant& constant, TransformAccess access, AnimationPlayableEvaluationInput& input,
    bool rootMotionUsed, bool update);
void EvaluateInputs(AnimatorEvaluationRecord& record, gaitora::AnimationNodeValues& output, InputCallback begin, InputCallback blend,
    InputCallback end, PlayableOperation operation);
void UpdatePass(Animator& animator, AnimatorEvaluationRecord& record);
// Steps the state machines of the record's controller playables that step on
// the main thread (`onMainThread`: behaviours hear of them, or the controller
// is not multi-threaded) before the jobs, or the others in the update job.
void UpdateStateMachines(AnimatorEvaluationRecord& record, bool onMainThread);
void ProcessPass(AnimatorEvaluationRecord& record);
}
