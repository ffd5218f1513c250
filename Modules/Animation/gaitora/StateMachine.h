#pragma once
// State machines of an animator controller: the constants the evaluation reads
// (states, transitions, conditions, sub-state-machine selectors) and the
// run-time records of one playing state machine: its memory across frames, the
// output and workspace of one evaluation, and the input the controller builds.
#include <cstdint>

#include "Modules/Animation/gaitora/BlendTree.h"
#include "Modules/Animation/gaitora/ValueArray.h"

namespace gaitora
{
struct AnimationSet;

enum : uint32_t
{
    // A destination at or above this names a selector state.
    kSelectorStateEncoding = 30000,
};

enum ConditionMode : uint32_t
{
    kConditionIf = 1,
    kConditionIfNot = 2,
    kConditionGreater = 3,
    kConditionLess = 4,
    kConditionEquals = 6,
    kConditionNotEqual = 7,
};

enum InterruptionSource : int32_t
{
    kInterruptionNone = 0,
    kInterruptionSource = 1,
    kInterruptionDestination = 2,
    kInterruptionSourceThenDestination = 3,
    kInterruptionDestinationThenSource = 4,
};

// State event masks: behaviour message bits, and 128 for "not filled yet".
enum StateEventMask : uint32_t
{
    kStateEventEnter = 1,
    kStateEventExit = 2,
    kStateEventUpdate = 4,
    kStateEventMove = 8,
    kStateEventIK = 16,
    kStateMachineEventEnter = 32,
    kStateMachineEventExit = 64,
    kStateEventsUnset = 128,
    kStateEventsEntered = kStateEventEnter | kStateEventMove | kStateEventIK,  // 25
    kStateEventsExited = kStateEventExit | kStateEventMove | kStateEventIK,    // 26
    kStateEventsUpdated = kStateEventUpdate | kStateEventMove | kStateEventIK, // 28
};

struct ConditionConstant
{
    uint32_t m_ConditionMode = 0;
    uint32_t m_EventID = 0;
    float m_EventThreshold = 0.0f;
    float m_ExitTime = 0.0f;
};

struct TransitionConstant
{
    BlobArray<OffsetPtr<ConditionConstant>> m_ConditionConstantArray;
    uint32_t m_DestinationState = 0;
    uint32_t m_FullPathID = 0;
    uint32_t m_ID = 0;
    uint32_t m_UserID = 0;
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
    float m_ExitTime = 0.0f;
    bool m_HasExitTime = false;
    bool m_HasFixedDuration = false;
    int32_t m_InterruptionSource = kInterruptionNone;
    bool m_OrderedInterruption = false;
    bool m_CanTransitionToSelf = false;
};

struct StateConstant
{
    BlobArray<OffsetPtr<TransitionConstant>> m_TransitionConstantArray;
    BlobArray<int32_t> m_BlendTreeConstantIndexArray;
    BlobArray<OffsetPtr<BlendTreeConstant>> m_BlendTreeConstantArray;
    uint32_t m_NameID = 0;
    uint32_t m_PathID = 0;
    uint32_t m_FullPathID = 0;
    uint32_t m_TagID = 0;
    uint32_t m_SpeedParamID = 0;
    uint32_t m_MirrorParamID = 0;
    uint32_t m_CycleOffsetParamID = 0;
    uint32_t m_TimeParamID = 0;
    float m_Speed = 1.0f;
    float m_CycleOffset = 0.0f;
    bool m_IKOnFeet = false;
    bool m_WriteDefaultValues = true;
    bool m_Loop = false;
    bool m_Mirror = false;
};

struct SelectorTransitionConstant
{
    uint32_t m_Destination = 0;
    BlobArray<OffsetPtr<ConditionConstant>> m_ConditionConstantArray;
};

struct SelectorStateConstant
{
    BlobArray<OffsetPtr<SelectorTransitionConstant>> m_TransitionConstantArray;
    uint32_t m_FullPathID = 0;
    bool m_IsEntry = false;
};

struct StateMachineConstant
{
    BlobArray<OffsetPtr<StateConstant>> m_StateConstantArray;
    BlobArray<OffsetPtr<TransitionConstant>> m_AnyStateTransitionConstantArray;
    BlobArray<OffsetPtr<SelectorStateConstant>> m_SelectorStateConstantArray;
    uint32_t m_DefaultState = 0;
    uint32_t m_SynchronizedLayerCount = 0;
};

enum StateMachineTransitionFlags : uint32_t
{
    kTransitionStarted = 1,
    kTransitionThroughEntry = 2,
    kTransitionThroughExit = 4,
};

struct StateMachineMemory
{
    uint32_t m_SynchronizedLayerCount = 0;
    OffsetPtr<float> m_SynchronizedLayerAutoWeightArray;
    uint32_t m_CurrentStateIndex = 0;
    uint32_t m_NextStateIndex = 0;
    uint32_t m_PreviousStateIndex = 0;
    uint32_t m_InterruptedStateIndex = 0;
    int32_t m_TransitionIndex = -1;
    int32_t m_TransitionSource = -1;
    uint32_t m_TransitionFlags = kTransitionStarted;
    float m_CurrentStateTime = 0.0f;
    float m_NextStateTime = 0.0f;
    float m_InterruptedStateTime = 0.0f;
    float m_PreviousStateTime = 0.0f;
    float m_CurrentStateDuration = 0.0f;
    float m_NextStateDuration = 0.0f;
    float m_NextMotionLength = 0.0f;
    float m_PreviousStateDuration = 0.0f;
    float m_InterruptedStateDuration = 0.0f;
    float m_CurrentStateSpeedParameter = 0.0f;
    float m_NextStateSpeedParameter = 0.0f;
    float m_PreviousStateSpeedParameter = 0.0f;
    float m_InterruptedStateSpeedParameter = 0.0f;
    float m_TransitionExitTime = 0.0f;
    float m_TransitionProgress = 0.0f;
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
    bool m_InterruptedPoseActive = false;
    bool m_InTransition = false;
    bool m_Uninterruptible = false;
    bool m_StartRecordPending = false;
    bool m_FixedDuration = false;
    bool m_PromoteNextMotions = false;
    bool m_RebindMotions = false;
    // The state (index + 1, 0 for none) whose last step ran outside any
    // transition or request, and what that step left: a steady step of that
    // state takes them instead of evaluating its motions again.
    uint32_t m_SteadyStateIndex = 0;
    bool m_SteadyDefaultValuesUsed = false;
    bool m_SteadyMotionsActive = false;
};

class StateMachineMixer;

struct StateMachineOutput
{
    uint32_t m_CurrentStateEvents = kStateEventsUnset;
    uint32_t m_NextStateEvents = kStateEventsUnset;
    uint32_t m_InterruptedStateEvents = kStateEventsUnset;
    // One per synchronized layer; set by the controller before each evaluation.
    // Synchronized layers past the count the array holds have no mixer: a blob may
    // count more of them than its owner made mixers for.
    StateMachineMixer* const* m_Mixers = nullptr;
    uint32_t m_MixerCount = 0;
    bool m_IKOnFeet = false;
    bool m_DefaultValuesUsed = false;
    bool m_Interrupted = false;
    bool m_TransitionFinished = false;
    // Whether the last step kept the current state's motions as they were.
    bool m_SteadyStep = false;
    // Such a step's speed and motion length: the time moved by speed x delta / length.
    float m_SteadySpeed = 0.0f;
    float m_SteadyLength = 1.0f;
};

struct MotionSetMemory
{
    BlendTreeInput** m_BlendTreeInputs = nullptr;
    BlendTreeOutput** m_BlendTreeOutputs = nullptr;
    BlendTreeWorkspace** m_BlendTreeWorkspaces = nullptr;
    uint32_t m_Count = 0;
};

struct StateMachineWorkspace
{
    MotionSetMemory* m_MotionSets = nullptr;
    const ValueArrayConstant* m_Parameters = nullptr;
    uint8_t* m_TriggerScratch = nullptr;
    uint32_t m_LeafCount = 0;
};

// A play or cross-fade request of one layer, or the start of a transition.
struct StateStartRecord
{
    uint32_t m_StateID = 0;
    float m_NormalizedTime = 0.0f;
    float m_Seconds = 0.0f;
    float m_TransitionDuration = 0.0f;
    float m_TransitionTime = 0.0f;
    bool m_FixedDuration = false;
};
static_assert(sizeof(StateStartRecord) == 24, "one start record per layer");

class StateMachineBehaviourPlayer;

struct StateMachineInput
{
    float m_DeltaTime = 0.0f;
    const AnimationSet* m_AnimationSet = nullptr;
    float m_Speed = 1.0f;
    ValueArray* m_Parameters = nullptr;
    const float* m_TimingWeights = nullptr;
    StateStartRecord* m_StartRecord = nullptr;
    int32_t m_EvaluationStage = 0;
    StateMachineBehaviourPlayer* m_BehaviourPlayer = nullptr;
    uint32_t m_LayerIndex = 0;
    // Off, every step evaluates the current state's motions in full (the two
    // give the same results: the switch lets them be compared).
    bool m_SteadySteps = true;
};

// Creation and release.
StateMachineMemory* CreateStateMachineMemory(const StateMachineConstant& constant, RuntimeBaseAllocator& allocator);
void DestroyStateMachineMemory(StateMachineMemory* memory, RuntimeBaseAllocator& allocator);
MotionSetMemory* CreateMotionSetMemory(uint32_t count, uint32_t nodeCount, uint32_t leafCount, RuntimeBaseAllocator& allocator);
void DestroyMotionSetMemory(MotionSetMemory* memory, RuntimeBaseAllocator& allocator);
StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant& constant, uint32_t leafCount,
    RuntimeBaseAllocator& allocator);
void DestroyStateMachineWorkspace(StateMachineWorkspace* workspace, RuntimeBaseAllocator& allocator);
StateMachineOutput* CreateStateMachineOutput(RuntimeBaseAllocator& allocator);
void DestroyStateMachineOutput(StateMachineOutput* output, RuntimeBaseAllocator& allocator);
// For constants built at run time: the set array blocks, last first, then the record.
void DestroyStateConstantShell(StateConstant* state, RuntimeBaseAllocator& allocator);
void DestroyStateMachineConstantShell(StateMachineConstant* constant, RuntimeBaseAllocator& allocator);

// Look-ups.
// The first state whose full path, path or name hash is the ID; -1 when none.
int32_t FindStateIndex(const StateMachineConstant& constant, uint32_t id);
// Inline: asked by every step of every layer.
inline const BlendTreeConstant* GetStateBlendTree(const StateConstant& state, uint32_t synchronizedLayer)
{
    if (synchronizedLayer >= state.m_BlendTreeConstantIndexArray.count)
        return nullptr;
    const int32_t index = state.m_BlendTreeConstantIndexArray[synchronizedLayer];
    if (index < 0 || (uint32_t)index >= state.m_BlendTreeConstantArray.count)
        return nullptr;
    return state.m_BlendTreeConstantArray[index].Get();
}
const TransitionConstant* GetActiveTransition(const StateMachineConstant& constant, const StateMachineMemory& memory);
inline bool IsAnyStateTransition(const StateMachineMemory& memory) { return memory.m_TransitionSource == -1; }
// The largest leaf count of any state's blend tree on any synchronized layer.
uint32_t GetStateMachineLeafCount(const StateMachineConstant& constant);

// Checks every index the evaluation follows (default state, destinations,
// selector destinations, blend-tree indices, condition parameters' presence is
// not required) and each blend tree. Null when sound, else the reason.
const char* ValidateStateMachineConstant(const StateMachineConstant& constant);
}
