#pragma once
// One evaluation of a state machine: advance the current state, apply a play or
// cross-fade request, search transitions in the order the interruption settings
// allow, follow sub-state-machine selectors, advance and finish a transition.
// Results go to the memory, to the mixers' input weights and to the output's
// state event masks.
#include <cstdint>

#include "Modules/Animation/gaitora/StateMachine.h"

namespace gaitora
{
// A mixer whose inputs are a state's clips followed by one default-values input.
class StateMotionMixer
{
public:
    virtual int GetInputCount() const = 0;
    virtual float GetInputWeight(int index) const = 0;
    virtual void SetInputWeight(int index, float weight) = 0;
    // Assigns the tree's clips to the inputs; a null tree leaves the mixer as it was.
    virtual void BindBlendTree(const BlendTreeConstant* tree, const StateConstant& state, const AnimationSet* set) = 0;
    // Evaluates the tree and sets the input weights and the clips' speed, mirror and cycle offset.
    virtual void EvaluateMotionWeights(const BlendTreeConstant& tree, const StateConstant& state, BlendTreeInput& input,
        BlendTreeOutput& output, BlendTreeWorkspace& workspace, const StateMachineInput& in, bool mirror,
        float cycleOffset) = 0;
    // True when an input other than the last has a weight above 0.
    virtual bool SetMotionTimes(float duration, float speedParameter, bool timeByParameter, float motionTime,
        float stateTime, float previousStateTime) = 0;
    virtual void UseDefaultValues(bool on) = 0;
    virtual void SetStateMachineMemory(StateMachineMemory*) {}
    // A steady step: true when the weights are the ones the last evaluation of
    // `tree` under these parameters set (nothing changed them since), which the
    // mixer then keeps as this step's; `duration` is the tree's. False asks for
    // the full evaluation.
    virtual bool KeepMotionWeights(const BlendTreeConstant&, const ValueArray*, float& duration)
    {
        duration = 0.0f;
        return false;
    }
    // Whether an input's weight is not 0, and every weight to 0: asked each step.
    virtual bool HasActiveInputs() const
    {
        for (int i = 0; i < GetInputCount(); ++i)
            if (GetInputWeight(i) != 0.0f)
                return true;
        return false;
    }
    virtual void ClearInputWeights()
    {
        for (int i = 0; i < GetInputCount(); ++i)
            SetInputWeight(i, 0.0f);
    }

protected:
    ~StateMotionMixer() = default;
};

// The mixer of one synchronized layer: input 0 the current state's motions,
// input 1 the next state's, one input the captured pose.
class StateMachineMixer
{
public:
    virtual void SetInputWeight(int index, float weight) = 0;
    // Null when the mixer has none.
    virtual StateMotionMixer* GetMotionMixer(bool next) = 0;
    virtual void CaptureInterruptedPose(bool ikOnFeet, bool currentMotionsEmpty) = 0;
    virtual bool IsCurrentMotionsEmpty() const = 0;
    virtual void SetPoseCapturePending() = 0;
    virtual void PromoteNextMotions() = 0;

protected:
    ~StateMachineMixer() = default;
};

// What the evaluation asks of the controller's state machine behaviours.
class StateMachineBehaviourPlayer
{
public:
    virtual bool IsSenderAlive() const = 0;
    virtual bool HasBehaviours() const = 0;
    // True when the controller playable runs on the main thread only (its
    // behaviours may receive messages during the evaluation).
    virtual bool IsMainThreadOnly() const = 0;
    // True when a behaviour method ran.
    virtual bool FireStateMachineMessage(uint32_t fullPathID, uint32_t layerIndex, uint32_t message) = 0;

protected:
    ~StateMachineBehaviourPlayer() = default;
};

struct StateMachineEvaluation
{
    const StateMachineConstant& sm;
    const StateMachineInput& in;
    StateMachineOutput& out;
    StateMachineMemory& mem;
    StateMachineWorkspace& ws;
};

void EvaluateStateMachine(const StateMachineConstant& sm, const StateMachineInput& in, StateMachineOutput& out,
    StateMachineMemory& mem, StateMachineWorkspace& ws);
void PrepareStateMachine(const StateMachineConstant& sm, const StateMachineInput& in, StateMachineOutput& out,
    StateMachineMemory& mem, StateMachineWorkspace& ws);
bool ShouldStopEvaluation(const StateMachineInput& in);

// Exposed for tests: the exit-time and condition test of one transition.
bool CheckTransition(const StateMachineEvaluation& e, const TransitionConstant& transition, float timeNow,
    float timeBefore, float speedParameter, float& exitOffset);
bool EvaluateCondition(const StateMachineEvaluation& e, const ConditionConstant& condition);
int32_t InterruptionListPosition(int32_t interruptionSource, int32_t kind);
}
