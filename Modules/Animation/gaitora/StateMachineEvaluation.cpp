/*
 * Advances one state machine layer by a time step: it moves the current state's clock, looks for a
 * transition that fires, and blends towards the next state until the transition ends. A step first
 * tries the cheap path, where a settled state just moves its time, and otherwise evaluates the
 * state's blend trees in full before the transition lists are searched. Constants and inputs are
 * read, while the memory carries times, indices and flags to the next step and the mixers receive
 * times and weights. Times are normalized, 1 being one pass through the state, and a finished
 * transition hands its motions over at the start of the next full step.
 */
#include "Modules/Animation/gaitora/StateMachineEvaluation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Logging/LogAssert.h"

namespace gaitora
{
namespace
{
// Duration of a state whose speed is 0. Code that multiplies or divides by a duration tests for it
// first, since 0 times infinity is not a number.
const float kInfinity = std::numeric_limits<float>::infinity();

enum ListKind
{
    kListAnyState = 0,
    kListCurrent = 1,
    kListNext = 2,
};

// What the last transition test of a search left behind.
struct TransitionTestResult
{
    bool tested = false;
    bool fired = false;
    // How far past the exit time the tested state's clock was, in normalized time.
    float exitOffset = 0.0f;
};

const StateConstant* StateAt(const StateMachineConstant& sm, uint32_t index)
{
    return index < sm.m_StateConstantArray.count ? sm.m_StateConstantArray[index].Get() : nullptr;
}

StateMachineMixer* MixerAt(const StateMachineEvaluation& e, uint32_t layer)
{
    return e.out.m_Mixers != nullptr && layer < e.mem.m_SynchronizedLayerCount && layer < e.out.m_MixerCount
               ? e.out.m_Mixers[layer]
               : nullptr;
}

StateMotionMixer* MotionMixerAt(const StateMachineEvaluation& e, uint32_t layer, bool next)
{
    StateMachineMixer* mixer = MixerAt(e, layer);
    return mixer != nullptr ? mixer->GetMotionMixer(next) : nullptr;
}

float* AutoWeights(const StateMachineEvaluation& e)
{
    return e.mem.m_SynchronizedLayerAutoWeightArray.Get();
}

// The parameter entry of an ID; null for 0 or an unknown ID.
const ValueConstant* FindParameter(const StateMachineEvaluation& e, uint32_t id)
{
    if (id == 0 || e.ws.m_Parameters == nullptr)
        return nullptr;
    const int32_t index = FindValueIndex(e.ws.m_Parameters, id);
    return index >= 0 ? &e.ws.m_Parameters->m_ValueArray[index] : nullptr;
}

// On failure the value is left as it was, so callers store their fallback in it before the call
// and may ignore the result.
bool ReadFloatParameter(const StateMachineEvaluation& e, uint32_t id, float& value)
{
    const ValueConstant* parameter = FindParameter(e, id);
    if (parameter == nullptr || parameter->m_Type != kFloatType || e.in.m_Parameters == nullptr ||
        parameter->m_Index >= e.in.m_Parameters->m_FloatValues.count)
        return false;
    value = e.in.m_Parameters->m_FloatValues[parameter->m_Index];
    return true;
}

// Triggers are read as bools too. As with floats, a failed read leaves the caller's fallback in
// place.
bool ReadBoolParameter(const StateMachineEvaluation& e, uint32_t id, bool& value)
{
    const ValueConstant* parameter = FindParameter(e, id);
    if (parameter == nullptr || (parameter->m_Type != kBoolType && parameter->m_Type != kTriggerType) ||
        e.in.m_Parameters == nullptr || parameter->m_Index >= e.in.m_Parameters->m_BoolValues.count)
        return false;
    value = e.in.m_Parameters->m_BoolValues[parameter->m_Index] != 0;
    return true;
}

float TimingWeight(const StateMachineEvaluation& e, uint32_t layer)
{
    // Without timing weights layer 0 alone sets the state's length.
    if (e.in.m_TimingWeights != nullptr)
        return e.in.m_TimingWeights[layer];
    return layer == 0 ? 1.0f : 0.0f;
}

bool HasActiveMotionInputs(const StateMachineEvaluation& e, uint32_t layer, bool next)
{
    // A captured pose stands in for the current motions, so they count as active without asking
    // the mixer.
    if (!next && e.mem.m_InterruptedPoseActive)
        return true;
    StateMotionMixer* mixer = MotionMixerAt(e, layer, next);
    return mixer != nullptr && mixer->HasActiveInputs();
}

float GetStateSpeed(const StateMachineEvaluation& e, const StateConstant& state, bool next)
{
    float multiplier = 1.0f;
    ReadFloatParameter(e, state.m_SpeedParamID, multiplier);
    (next ? e.mem.m_NextStateSpeedParameter : e.mem.m_CurrentStateSpeedParameter) = multiplier;
    // The state's own speed gives size only; direction comes from the layer speed and the
    // parameter. Layer speed 1, parameter -1 and state speed -2 give -2. The multiplier is kept in
    // memory because CheckTransition needs its sign.
    return e.in.m_Speed * multiplier * std::fabs(state.m_Speed);
}

// Evaluates the state's tree on each synchronized layer and returns one length in seconds, mixed
// from the layers' average durations. It returns 0 when no layer adds to it, which UpdateState
// turns into 1.
float EvaluateStateMotions(const StateMachineEvaluation& e, const StateConstant& state, bool next)
{
    bool mirror = state.m_Mirror;
    ReadBoolParameter(e, state.m_MirrorParamID, mirror);
    float cycleOffset = state.m_CycleOffset;
    ReadFloatParameter(e, state.m_CycleOffsetParamID, cycleOffset);
    cycleOffset = std::clamp(cycleOffset, 0.0f, 1.0f);
    float length = 0.0f;
    const uint32_t layers = e.mem.m_SynchronizedLayerCount;
    MotionSetMemory* sets = e.ws.m_MotionSets;
    for (uint32_t i = 0; i < layers; ++i)
    {
        StateMotionMixer* mixer = MotionMixerAt(e, i, next);
        // Cleared before the tree is looked up, so a layer for which this state has no tree keeps
        // no weights from an earlier one.
        if (mixer != nullptr)
            mixer->ClearInputWeights();
        const BlendTreeConstant* tree = GetStateBlendTree(state, i);
        if (tree == nullptr || sets == nullptr || i >= sets->m_Count)
            continue;
        BlendTreeInput& input = *sets->m_BlendTreeInputs[i];
        BlendTreeOutput& output = *sets->m_BlendTreeOutputs[i];
        BlendTreeWorkspace& workspace = *sets->m_BlendTreeWorkspaces[i];
        input.m_Values = e.ws.m_Parameters;
        input.m_ValueArray = e.in.m_Parameters;
        // Without a mixer the tree is still evaluated, because its average duration is needed
        // below.
        if (mixer != nullptr)
            mixer->EvaluateMotionWeights(*tree, state, input, output, workspace, e.in, mirror, cycleOffset);
        else
            EvaluateBlendTree(*tree, input, output, workspace);
        // A layer gets the share that higher layers with a tree leave over. With two layers of 2 s
        // and 4 s and timing weights 1 and 0.5, layer 0 keeps 0.5 and adds 1 s, layer 1 adds 2 s,
        // and the length is 3 s.
        float w = 1.0f;
        for (uint32_t j = layers; j-- > i + 1;)
            if (GetStateBlendTree(state, j) != nullptr)
                w -= w * TimingWeight(e, j);
        length += w * (output.m_AverageDuration * TimingWeight(e, i));
    }
    return length;
}

// Moves one state's clock and passes the old and new time to its mixers. The motions are evaluated
// first, since their length turns seconds into normalized time. A missing state changes nothing.
void UpdateState(const StateMachineEvaluation& e, uint32_t stateIndex, bool next, uint32_t& events, bool startTime)
{
    const StateConstant* state = StateAt(e.sm, stateIndex);
    if (state == nullptr)
        return;
    StateMachineMemory& mem = e.mem;
    float length = EvaluateStateMotions(e, *state, next);
    // A state without motion is treated as 1 s long, which also keeps the divisions below defined.
    if (length == 0.0f)
        length = 1.0f;
    // Kept for StepCurrentState, which takes the duration from it while a captured pose is shown.
    if (next)
        mem.m_NextMotionLength = length;
    const float speed = GetStateSpeed(e, *state, next);
    float& duration = next ? mem.m_NextStateDuration : mem.m_CurrentStateDuration;
    duration = speed == 0.0f ? kInfinity : length / std::fabs(speed);
    // The part of a pass covered by this step: speed 1, 0.5 s and a length of 2 s give 0.25.
    const float delta = speed * e.in.m_DeltaTime / length;
    float& timeSlot = next ? mem.m_NextStateTime : mem.m_CurrentStateTime;
    StateStartRecord* record = e.in.m_StartRecord;
    float t;
    if (mem.m_StartRecordPending && record != nullptr && record->m_StateID == 0)
    {
        // The record comes from CheckTransitionList: the state starts at the given offset plus the
        // seconds the old state ran past its exit time. Offset 0.1, 0.5 s and a duration of 2 s
        // give 0.35; backwards the seconds count the other way.
        const float seconds = speed < 0.0f ? -record->m_Seconds : record->m_Seconds;
        t = record->m_NormalizedTime + (std::isinf(duration) ? 0.0f : seconds / duration);
        // The slot holds the time before the step, as if the state had already been running, so
        // the mixers see an interval of normal size.
        timeSlot = t - delta;
        mem.m_StartRecordPending = false;
        record->m_Seconds = 0.0f;
    }
    else if (startTime && record != nullptr)
    {
        // A requested transition: StepCurrentState has already put the requested start time into
        // m_NextStateTime, and the record's seconds are added to it.
        t = mem.m_NextStateTime + (std::isinf(duration) ? 0.0f : record->m_Seconds / duration);
        timeSlot = t - delta;
        record->m_Seconds = 0.0f;
    }
    else
        t = timeSlot + delta;
    const float speedParameter = next ? mem.m_NextStateSpeedParameter : mem.m_CurrentStateSpeedParameter;
    for (uint32_t i = 0; i < state->m_BlendTreeConstantIndexArray.count; ++i)
    {
        StateMotionMixer* mixer = MotionMixerAt(e, i, next);
        if (mixer == nullptr)
            continue;
        // The state's time is the fallback; a time parameter replaces it for the motion alone, and
        // the state's clock runs on.
        float motionTime = t;
        const bool byParameter = ReadFloatParameter(e, state->m_TimeParamID, motionTime);
        mixer->SetStateMachineMemory(&mem);
        const bool active = mixer->SetMotionTimes(duration, speedParameter, byParameter, motionTime, t, timeSlot);
        const bool useDefaults = !state->m_WriteDefaultValues && !active;
        mixer->UseDefaultValues(useDefaults);
        e.out.m_DefaultValuesUsed = useDefaults;
        // Written only while unset, so the "entered" that a starting transition stored is not
        // turned into "updated".
        if ((events & kStateEventsUnset) != 0)
            events = e.in.m_EvaluationStage == 1 ? kStateEventsEntered : kStateEventsUpdated;
    }
    // Stored after the loop, because the mixers above needed the previous time from the same slot.
    timeSlot = t;
    e.out.m_IKOnFeet = e.out.m_IKOnFeet || state->m_IKOnFeet;
}

void SetMixerWeights(const StateMachineEvaluation& e, uint32_t layer, float input0, float input1)
{
    if (StateMachineMixer* mixer = MixerAt(e, layer))
    {
        mixer->SetInputWeight(0, input0);
        mixer->SetInputWeight(1, input1);
    }
}

// The current state's step when its motions keep the weights of the step
// before: the times move as UpdateState moves them, the rest stays as that step left it.
void UpdateSteadyState(const StateMachineEvaluation& e, const StateConstant& state, float treeDuration)
{
    StateMachineMemory& mem = e.mem;
    // With a single layer no higher one takes a share, so this equals what EvaluateStateMotions
    // would return.
    float length = treeDuration * TimingWeight(e, 0);
    if (length == 0.0f)
        length = 1.0f;
    const float speed = GetStateSpeed(e, state, false);
    mem.m_CurrentStateDuration = speed == 0.0f ? kInfinity : length / std::fabs(speed);
    mem.m_CurrentStateTime = mem.m_CurrentStateTime + speed * e.in.m_DeltaTime / length;
    e.out.m_SteadySpeed = speed;
    e.out.m_SteadyLength = length;
    // SetMotionTimes is not called on this path, so the answer saved by the last full step is
    // repeated.
    e.out.m_DefaultValuesUsed = mem.m_SteadyDefaultValuesUsed;
    e.out.m_CurrentStateEvents = e.in.m_EvaluationStage == 1 ? kStateEventsEntered : kStateEventsUpdated;
    e.out.m_IKOnFeet = e.out.m_IKOnFeet || state.m_IKOnFeet;
}

// A layer outside any transition, request or rebinding, in the state of its
// last step, whose motions keep their weights: only its times move.
bool TrySteadyStep(const StateMachineEvaluation& e, const StateConstant& current)
{
    const StateMachineMemory& mem = e.mem;
    // Each test rules out a case where the full step would do more than move the times.
    // m_SteadyStateIndex is the state's index plus one, so state 3 is stored as 4 and 0 matches no
    // state.
    if (!e.in.m_SteadySteps || mem.m_InTransition || mem.m_InterruptedPoseActive || mem.m_PromoteNextMotions || mem.m_RebindMotions ||
        mem.m_StartRecordPending || mem.m_SynchronizedLayerCount != 1 || !mem.m_SteadyMotionsActive ||
        mem.m_SteadyStateIndex != mem.m_CurrentStateIndex + 1 || e.ws.m_MotionSets == nullptr ||
        e.ws.m_MotionSets->m_Count == 0)
        return false;
    // The step compares the float parameters alone: a mirror that a bool parameter sets is read by the full step.
    if (current.m_MirrorParamID != 0 && FindParameter(e, current.m_MirrorParamID) != nullptr)
        return false;
    StateMotionMixer* mixer = MotionMixerAt(e, 0, false);
    const BlendTreeConstant* tree = GetStateBlendTree(current, 0);
    float duration = 0.0f;
    // The mixer decides whether its weights still hold and supplies the tree's duration. The state
    // machine memory is untouched up to here, so after a refusal the full step starts from the
    // same values.
    if (mixer == nullptr || tree == nullptr || !mixer->KeepMotionWeights(*tree, e.in.m_Parameters, duration))
        return false;
    SetMixerWeights(e, 0, 1.0f, 0.0f);
    UpdateSteadyState(e, current, duration);
    return true;
}

// Binds the trees of the current or next state to its mixers. A layer for which the state has no
// tree keeps its earlier binding.
void BindStateMotions(const StateMachineEvaluation& e, bool next)
{
    const StateConstant* state = StateAt(e.sm, next ? e.mem.m_NextStateIndex : e.mem.m_CurrentStateIndex);
    if (state == nullptr)
        return;
    for (uint32_t i = 0; i < e.mem.m_SynchronizedLayerCount; ++i)
        if (StateMotionMixer* mixer = MotionMixerAt(e, i, next))
            if (const BlendTreeConstant* tree = GetStateBlendTree(*state, i))
                mixer->BindBlendTree(tree, *state, e.in.m_AnimationSet);
}

void PromoteNextStateMotions(const StateMachineEvaluation& e)
{
    for (uint32_t i = 0; i < e.mem.m_SynchronizedLayerCount; ++i)
        if (StateMachineMixer* mixer = MixerAt(e, i))
            mixer->PromoteNextMotions();
    // From here the current slot holds real motions again, so neither the promotion nor a captured
    // pose applies any more.
    e.mem.m_PromoteNextMotions = false;
    e.mem.m_InterruptedPoseActive = false;
}

// Marks the triggers a taken transition used; their values are not changed here, so conditions
// tested later in the same step still see them set. The mark goes to the trigger's slot in the
// bool array.
void MarkTriggersForReset(const StateMachineEvaluation& e, const BlobArray<OffsetPtr<ConditionConstant>>& conditions)
{
    for (const OffsetPtr<ConditionConstant>& condition : conditions)
    {
        if (condition.IsNull() || condition->m_ConditionMode != kConditionIf)
            continue;
        const ValueConstant* parameter = FindParameter(e, condition->m_EventID);
        if (parameter != nullptr && parameter->m_Type == kTriggerType && e.ws.m_TriggerScratch != nullptr)
            e.ws.m_TriggerScratch[parameter->m_Index] = 1;
    }
}

// An empty list is true, which makes a selector transition without conditions a default.
// CheckTransition treats an empty list differently.
bool AllConditionsTrue(const StateMachineEvaluation& e, const SelectorTransitionConstant& transition)
{
    for (const OffsetPtr<ConditionConstant>& condition : transition.m_ConditionConstantArray)
        if (condition.IsNull() || !EvaluateCondition(e, *condition))
            return false;
    return true;
}

// No behaviour player means no sender to lose, so this is false.
bool SenderGone(const StateMachineInput& in)
{
    return in.m_BehaviourPlayer != nullptr && !in.m_BehaviourPlayer->IsSenderAlive();
}

// Follows selectors until a state index is reached. State 0 is the answer for an unset or
// out-of-range destination, a missing selector, a selector with no passing transition and a lost
// sender; the caller must test for the last case itself.
uint32_t ResolveDestination(const StateMachineEvaluation& e, uint32_t destination)
{
    // Each selector can be passed once on a path that ends; more passes than
    // selectors means the selectors lead back to one another.
    const uint32_t selectors = e.sm.m_SelectorStateConstantArray.count;
    for (uint32_t pass = 0;; ++pass)
    {
        // Tested before the ranges, as ~0u would otherwise be taken for a very high selector
        // index.
        if (SenderGone(e.in) || destination == ~0u)
            return 0;
        if (destination < kSelectorStateEncoding)
            return destination < e.sm.m_StateConstantArray.count ? destination : 0;
        const uint32_t index = destination - kSelectorStateEncoding;
        const SelectorStateConstant* selector =
            index < selectors ? e.sm.m_SelectorStateConstantArray[index].Get() : nullptr;
        if (selector == nullptr)
            return 0;
        // With 2 selectors, passes 0 to 2 go through and pass 3 reports the loop.
        if (pass > selectors)
        {
            ErrorString("State machine selectors lead back to one another: the layer goes to its first state");
            return 0;
        }
        // Added to the "started" flag that CheckTransitionList writes just before the call, so the
        // flags show the way the transition went.
        e.mem.m_TransitionFlags |= selector->m_IsEntry ? kTransitionThroughEntry : kTransitionThroughExit;
        if (StateMachineBehaviourPlayer* player = e.in.m_BehaviourPlayer)
        {
            if (player->HasBehaviours() && player->IsMainThreadOnly())
                player->FireStateMachineMessage(selector->m_FullPathID, e.in.m_LayerIndex,
                    selector->m_IsEntry ? kStateMachineEventEnter : kStateMachineEventExit);
            // Asked again because the message just sent may have ended the sender.
            if (!player->IsSenderAlive())
                return 0;
        }
        const SelectorTransitionConstant* taken = nullptr;
        for (const OffsetPtr<SelectorTransitionConstant>& transition : selector->m_TransitionConstantArray)
            if (!transition.IsNull() && AllConditionsTrue(e, *transition))
            {
                taken = transition.Get();
                break;
            }
        if (taken == nullptr)
            return 0;
        // Triggers tested along the way are used up together with those of the transition that led
        // here.
        MarkTriggersForReset(e, taken->m_ConditionConstantArray);
        destination = taken->m_Destination;
    }
}

// The clock a transition list is tested against. The source is the index of the state owning the
// list, or -1 for the any-state list.
struct TimeInfo
{
    float now = 0.0f;
    float before = 0.0f;
    float speedParameter = 1.0f;
    int32_t source = -1;
};

// Tests up to length entries in order and sets up the memory for the first that fires. False means
// that none fired or that the sender was lost during the start.
bool CheckTransitionList(const StateMachineEvaluation& e, const BlobArray<OffsetPtr<TransitionConstant>>& list,
    uint32_t length, const TimeInfo& time, TransitionTestResult& last)
{
    StateMachineMemory& mem = e.mem;
    for (uint32_t k = 0; k < length && k < list.count; ++k)
    {
        const TransitionConstant* transition = list[k].Get();
        if (transition == nullptr)
            continue;
        float exitOffset = 0.0f;
        last.tested = true;
        last.fired = CheckTransition(e, *transition, time.now, time.before, time.speedParameter, exitOffset);
        last.exitOffset = exitOffset;
        if (!last.fired)
            continue;
        // Outside a transition the current state may not be re-entered unless the transition
        // allows it. The test is marked as not fired and the search goes on with the next entry.
        if (!transition->m_CanTransitionToSelf && !mem.m_InTransition &&
            transition->m_DestinationState == mem.m_CurrentStateIndex)
        {
            last.fired = false;
            continue;
        }
        MarkTriggersForReset(e, transition->m_ConditionConstantArray);
        mem.m_InTransition = true;
        // Must be written before the destination is resolved, because ResolveDestination adds its
        // flags to this value.
        mem.m_TransitionFlags = kTransitionStarted;
        mem.m_NextStateIndex = ResolveDestination(e, transition->m_DestinationState);
        // A selector message may have ended the sender; the remaining transition fields are then
        // left unset and the callers leave the step too.
        if (ShouldStopEvaluation(e.in))
            return false;
        // Index and source together say which list entry is running, which ordered interruption
        // relies on in later steps.
        mem.m_TransitionIndex = (int32_t)k;
        mem.m_TransitionSource = time.source;
        mem.m_TransitionDuration = transition->m_TransitionDuration;
        mem.m_TransitionOffset = transition->m_TransitionOffset;
        mem.m_TransitionProgress = 0.0f;
        mem.m_TransitionExitTime = transition->m_HasExitTime ? transition->m_ExitTime : time.now;
        // Makes UpdateState place the next state from the record instead of moving its old clock.
        mem.m_StartRecordPending = true;
        mem.m_FixedDuration = transition->m_HasFixedDuration;
        if (StateStartRecord* record = e.in.m_StartRecord)
        {
            *record = StateStartRecord();
            record->m_NormalizedTime = transition->m_TransitionOffset;
            // Turns the overshoot into seconds, so the next state can apply it at its own pace.
            // Exit time 0.75, time 0.8 and a duration of 2 s give 0.1 s.
            record->m_Seconds = std::isinf(mem.m_CurrentStateDuration) ? 0.0f : exitOffset * mem.m_CurrentStateDuration;
        }
        e.out.m_NextStateEvents = kStateEventsEntered;
        return true;
    }
    return false;
}


// The current state's full step, a request's start and what the step leaves
// for the steady steps after it; true when a request started a transition.
__attribute__((noinline)) bool StepCurrentState(const StateMachineEvaluation& e, const StateConstant& current)
{
    const StateMachineConstant& sm = e.sm;
    const StateMachineInput& in = e.in;
    StateMachineOutput& out = e.out;
    StateMachineMemory& mem = e.mem;
    float* autoWeights = mem.m_SynchronizedLayerAutoWeightArray.Get();
    const uint32_t layers = mem.m_SynchronizedLayerCount;
    bool started = false;
    // Taken before anything below clears these flags. The next step may be steady only if this one
    // had none of them set.
    const bool plain = !mem.m_InTransition && !mem.m_InterruptedPoseActive && !mem.m_PromoteNextMotions &&
                       !mem.m_RebindMotions && !mem.m_StartRecordPending;
    // Has to come first: the state index changed when the transition ended, while its motions
    // still sit in the next slot.
    if (mem.m_PromoteNextMotions)
        PromoteNextStateMotions(e);
    if (!HasActiveMotionInputs(e, 0, false) || (mem.m_RebindMotions && !mem.m_InterruptedPoseActive))
        BindStateMotions(e, false);
    // The current state gets full weight for now; SearchTransitions sets the blend if a transition
    // is running.
    for (uint32_t i = 0; i < layers; ++i)
        SetMixerWeights(e, i, 1.0f, 0.0f);
    if (mem.m_InterruptedPoseActive)
    {
        // A captured pose does not move, so the state's time stands still and just its duration is
        // renewed.
        const float speed = std::fabs(GetStateSpeed(e, current, false));
        mem.m_CurrentStateDuration = speed == 0.0f ? kInfinity : mem.m_NextMotionLength / speed;
        out.m_CurrentStateEvents = kStateEventsUpdated;
    }
    else
        UpdateState(e, mem.m_CurrentStateIndex, false, out.m_CurrentStateEvents, false);
    if (mem.m_InTransition)
    {
        // Saved before a request or an interruption can overwrite the next state's fields, so the
        // abandoned state can still be reported.
        mem.m_InterruptedStateIndex = mem.m_NextStateIndex;
        mem.m_InterruptedStateTime = mem.m_NextStateTime;
        mem.m_InterruptedStateDuration = mem.m_NextStateDuration;
        mem.m_InterruptedStateSpeedParameter = mem.m_NextStateSpeedParameter;
    }
    for (uint32_t i = 0; autoWeights != nullptr && i < layers; ++i)
        autoWeights[i] = HasActiveMotionInputs(e, i, false) ? 1.0f : 0.0f;

    StateStartRecord* record = in.m_StartRecord;
    // A request names a state by ID, unlike the record of a normal transition, which has ID 0. An
    // ID that is not found changes nothing and the request stays pending.
    if (mem.m_StartRecordPending && record != nullptr && record->m_StateID != 0)
    {
        const int32_t k = FindStateIndex(sm, record->m_StateID);
        if (k >= 0)
        {
            const bool before = mem.m_InTransition;
            mem.m_StartRecordPending = false;
            mem.m_InTransition = true;
            // While this is set, SearchTransitions skips its lists, so a requested transition runs
            // to its end.
            mem.m_Uninterruptible = true;
            mem.m_NextStateIndex = (uint32_t)k;
            // No list entry stands behind a request.
            mem.m_TransitionIndex = -1;
            mem.m_TransitionSource = -1;
            mem.m_TransitionDuration = record->m_TransitionDuration;
            mem.m_TransitionOffset = record->m_NormalizedTime;
            mem.m_TransitionExitTime = mem.m_CurrentStateTime;
            // A request may begin partway through its transition.
            mem.m_TransitionProgress = record->m_TransitionTime;
            mem.m_FixedDuration = record->m_FixedDuration;
            // UpdateState reads this as the start time when it is told that a request has just
            // started.
            mem.m_NextStateTime = record->m_NormalizedTime;
            out.m_Interrupted = before;
            out.m_NextStateEvents = kStateEventsEntered;
            started = true;
        }
    }
    // What this step of the current state left, for the steady steps after it.
    mem.m_SteadyStateIndex = plain ? mem.m_CurrentStateIndex + 1 : 0;
    mem.m_SteadyDefaultValuesUsed = out.m_DefaultValuesUsed;
    mem.m_SteadyMotionsActive = HasActiveMotionInputs(e, 0, false);
    return started;
}

// The search of the lists that may start or interrupt a transition, and the
// transition's advance.
__attribute__((noinline)) void SearchTransitions(const StateMachineEvaluation& e, const StateConstant& current, float t0,
    bool wasInTransition, bool started)
{
    const StateMachineConstant& sm = e.sm;
    const StateMachineInput& in = e.in;
    StateMachineOutput& out = e.out;
    StateMachineMemory& mem = e.mem;
    float* autoWeights = mem.m_SynchronizedLayerAutoWeightArray.Get();
    const uint32_t layers = mem.m_SynchronizedLayerCount;
    const float dt = in.m_DeltaTime;
    const float s = in.m_Speed;
    // Which lists may interrupt the active transition, in order.
    const TransitionConstant* active = GetActiveTransition(sm, mem);
    // Outside a transition the any-state list comes first, then the current state's own.
    int32_t kinds[3] = {kListAnyState, kListCurrent, kListNext};
    uint32_t n = 2;
    if (active != nullptr)
    {
        // The any-state list keeps the first place in each case that allows interruption; other
        // values allow none. The order must agree with InterruptionListPosition.
        switch (active->m_InterruptionSource)
        {
            case kInterruptionSource: n = 2; kinds[1] = kListCurrent; break;
            case kInterruptionDestination: n = 2; kinds[1] = kListNext; break;
            case kInterruptionSourceThenDestination: n = 3; kinds[1] = kListCurrent; kinds[2] = kListNext; break;
            case kInterruptionDestinationThenSource: n = 3; kinds[1] = kListNext; kinds[2] = kListCurrent; break;
            default: n = 0; break;
        }
    }
    // Tells which list the running transition came from. A source that is neither -1 nor the
    // current state was the next state of a transition it interrupted.
    const int32_t activeKind = mem.m_TransitionSource == -1
                                   ? kListAnyState
                                   : ((uint32_t)mem.m_TransitionSource == mem.m_CurrentStateIndex ? kListCurrent : kListNext);
    const int32_t position = active != nullptr ? InterruptionListPosition(active->m_InterruptionSource, activeKind) : 0;

    TransitionTestResult last;
    if (n != 0 && !started && !mem.m_Uninterruptible)
    {
        for (uint32_t i = 0; i < n && !started && !mem.m_Uninterruptible; ++i)
        {
            const StateConstant* owner = kinds[i] == kListCurrent ? &current
                                         : kinds[i] == kListNext  ? StateAt(sm, mem.m_NextStateIndex)
                                                                  : nullptr;
            if (kinds[i] != kListAnyState && owner == nullptr)
                continue;
            const BlobArray<OffsetPtr<TransitionConstant>>& list =
                owner != nullptr ? owner->m_TransitionConstantArray : sm.m_AnyStateTransitionConstantArray;
            uint32_t length = list.count;
            // Ordered interruption lets only higher-ranked entries through. If entry 2 of the
            // current state's list runs with source then destination, the any-state list is
            // searched whole, the current list up to entry 1 and the next list not at all. A
            // position of -1 becomes the largest unsigned value, so no list is cut. For a
            // transition from a next state's list the index is not used, as it counts in the list
            // of the state that was next back then.
            if (wasInTransition && active != nullptr && active->m_OrderedInterruption)
            {
                if (i > (uint32_t)position)
                    length = 0;
                else if (i == (uint32_t)position && activeKind != kListNext)
                    length = (uint32_t)std::max(mem.m_TransitionIndex, 0);
            }
            TimeInfo time;
            if (kinds[i] == kListNext)
            {
                time.now = mem.m_NextStateTime;
                // Memory keeps only the latest time, so the earlier one is worked back from the
                // step: time 0.6, 0.1 s at speed 1 and a duration of 2 s give 0.55. Without a
                // usable duration both times are equal and no exit time can be crossed.
                time.before = std::isinf(mem.m_NextStateDuration) || mem.m_NextStateDuration == 0.0f
                                  ? mem.m_NextStateTime
                                  : mem.m_NextStateTime - dt * s / mem.m_NextStateDuration;
                time.speedParameter = mem.m_NextStateSpeedParameter;
                time.source = (int32_t)mem.m_NextStateIndex;
            }
            else
            {
                time.now = mem.m_CurrentStateTime;
                // Taken before the state was stepped; the stored time has already moved.
                time.before = t0;
                time.speedParameter = mem.m_CurrentStateSpeedParameter;
                time.source = kinds[i] == kListCurrent ? (int32_t)mem.m_CurrentStateIndex : -1;
            }
            started = CheckTransitionList(e, list, length, time, last);
            if (ShouldStopEvaluation(in))
                return;
            // A request sets this flag itself, and the loop does not run after one.
            out.m_Interrupted = wasInTransition && started;
        }
    }

    if (out.m_Interrupted)
    {
        out.m_InterruptedStateEvents = kStateEventsExited;
        // A further interruption finds a captured pose already in place of the current motions, so
        // the capture is not asked for again.
        if (!mem.m_InterruptedPoseActive)
        {
            for (uint32_t i = 0; i < layers; ++i)
                if (StateMachineMixer* mixer = MixerAt(e, i))
                    mixer->CaptureInterruptedPose(out.m_IKOnFeet, !HasActiveMotionInputs(e, i, false));
            // Set after the loop: HasActiveMotionInputs answers true for the current side once
            // this flag is on, and no layer could then be reported as empty.
            mem.m_InterruptedPoseActive = true;
        }
        for (uint32_t i = 0; i < layers; ++i)
            if (StateMachineMixer* mixer = MixerAt(e, i))
                mixer->SetPoseCapturePending();
    }

    if (!mem.m_InTransition)
        return;
    // The next mixers need their trees before UpdateState evaluates them below.
    if (started || mem.m_RebindMotions)
        BindStateMotions(e, true);
    const bool fixed = mem.m_FixedDuration || (active != nullptr && active->m_HasFixedDuration);
    // The unit of the transition's duration: seconds if fixed, otherwise passes of the current
    // state. With a 2 s state, 0.1 s counts as 0.1 fixed and as 0.05 otherwise; over a duration of
    // 0.25 the latter adds 0.2 to the progress.
    float d = fixed ? 1.0f : mem.m_CurrentStateDuration;
    if (d == 0.0f)
        d = 1.0f;
    // A transition that fired in this step has not run for the whole step, so the step's time is
    // not added. A request does not set the fired flag and advances at once.
    const float step = last.fired ? 0.0f : (std::isinf(d) ? 0.0f : dt * s / d);
    // Overshoot is measured in passes, so a fixed duration needs it turned into seconds.
    const float offsetScale = fixed ? (std::isinf(mem.m_CurrentStateDuration) ? 1.0f : mem.m_CurrentStateDuration) : 1.0f;
    // A duration of 0 ends the transition in this step and avoids the division.
    if (mem.m_TransitionDuration == 0.0f)
        mem.m_TransitionProgress += 1.0f;
    else
        mem.m_TransitionProgress += (step + last.exitOffset * offsetScale) / mem.m_TransitionDuration;
    // The last argument is true only in the step a request starts, where the start time comes from
    // the request.
    UpdateState(e, mem.m_NextStateIndex, true, out.m_NextStateEvents, started && mem.m_Uninterruptible);
    if (const StateConstant* next = StateAt(sm, mem.m_NextStateIndex))
        out.m_IKOnFeet = out.m_IKOnFeet || next->m_IKOnFeet;

    // Progress may run past 1 in its last step, and the weights must not.
    const float p = std::clamp(mem.m_TransitionProgress, 0.0f, 1.0f);
    for (uint32_t i = 0; i < layers; ++i)
    {
        StateMachineMixer* mixer = MixerAt(e, i);
        // While a captured pose is active the activity test is true even if the pose holds
        // nothing, so the mixer is asked as well.
        const bool c = (mixer == nullptr || !mixer->IsCurrentMotionsEmpty()) && HasActiveMotionInputs(e, i, false);
        const bool x = HasActiveMotionInputs(e, i, true);
        float* weight = autoWeights != nullptr ? &autoWeights[i] : nullptr;
        // With motions on both sides the mixer blends them. With one side only, that side plays at
        // full weight and the layer's own weight fades instead. At progress 0.25 that is 0.75 and
        // 0.25 inside the mixer, a layer weight of 0.25 if only the next state has motions, or
        // 0.75 if only the current one has.
        if (c && x)
            SetMixerWeights(e, i, 1.0f - p, p);
        else if (c)
        {
            if (weight != nullptr)
                *weight = 1.0f - p;
            SetMixerWeights(e, i, 1.0f, 0.0f);
        }
        else if (x)
        {
            if (weight != nullptr)
                *weight = p;
            SetMixerWeights(e, i, 0.0f, 1.0f);
        }
        else
        {
            if (weight != nullptr)
                *weight = 0.0f;
            SetMixerWeights(e, i, 1.0f - p, p);
        }
    }

    if (mem.m_TransitionProgress >= 1.0f)
    {
        out.m_TransitionFinished = true;
        // The old state is saved before the next state's values replace it further down.
        mem.m_PreviousStateTime = mem.m_CurrentStateTime;
        mem.m_PreviousStateIndex = mem.m_CurrentStateIndex;
        mem.m_PreviousStateDuration = mem.m_CurrentStateDuration;
        mem.m_PreviousStateSpeedParameter = mem.m_CurrentStateSpeedParameter;
        out.m_CurrentStateEvents = kStateEventsExited;
        mem.m_InTransition = false;
        mem.m_Uninterruptible = false;
        mem.m_TransitionProgress = 0.0f;
        mem.m_TransitionIndex = -1;
        mem.m_TransitionSource = -1;
        mem.m_TransitionOffset = 0.0f;
        mem.m_CurrentStateIndex = mem.m_NextStateIndex;
        mem.m_CurrentStateTime = mem.m_NextStateTime;
        mem.m_CurrentStateDuration = mem.m_NextStateDuration;
        mem.m_CurrentStateSpeedParameter = mem.m_NextStateSpeedParameter;
        // The mixers keep their slots until the next step, because the weights just set still
        // refer to the next motions as input 1.
        mem.m_PromoteNextMotions = true;
    }
}

}

bool ShouldStopEvaluation(const StateMachineInput& in)
{
    return SenderGone(in);
}

// Place of a list in the search order, or -1 if it is not searched. SearchTransitions builds the
// same order, so both must change together.
int32_t InterruptionListPosition(int32_t interruptionSource, int32_t kind)
{
    if (kind == kListAnyState)
        return 0;
    switch (interruptionSource)
    {
        case kInterruptionSource:
            return kind == kListCurrent ? 1 : -1;
        case kInterruptionDestination:
            return kind == kListNext ? 1 : -1;
        case kInterruptionSourceThenDestination:
            return kind == kListCurrent ? 1 : (kind == kListNext ? 2 : -1);
        case kInterruptionDestinationThenSource:
            return kind == kListNext ? 1 : (kind == kListCurrent ? 2 : -1);
        default:
            return -1;
    }
}

// A condition that cannot be evaluated is false: an unsuitable mode, an unknown parameter, no
// values or a slot past the end of its array.
bool EvaluateCondition(const StateMachineEvaluation& e, const ConditionConstant& condition)
{
    const uint32_t mode = condition.m_ConditionMode;
    if (mode < kConditionIf || mode > kConditionNotEqual || mode == 5)
        return false;
    const int32_t index = FindValueIndex(e.ws.m_Parameters, condition.m_EventID);
    const ValueArray* values = e.in.m_Parameters;
    if (index < 0 || values == nullptr)
        return false;
    const ValueConstant& parameter = e.ws.m_Parameters->m_ValueArray[index];
    const float threshold = condition.m_EventThreshold;
    switch (parameter.m_Type)
    {
        case kInt32Type:
        {
            if (parameter.m_Index >= values->m_IntValues.count)
                return false;
            // Compared as float, which represents integers exactly up to 16777216.
            const float value = (float)values->m_IntValues[parameter.m_Index];
            switch (mode)
            {
                case kConditionEquals: return value == threshold;
                case kConditionNotEqual: return value != threshold;
                case kConditionGreater: return value > threshold;
                case kConditionLess: return value < threshold;
                default: return false;
            }
        }
        case kBoolType:
        case kTriggerType:
        {
            if (parameter.m_Index >= values->m_BoolValues.count)
                return false;
            const bool set = values->m_BoolValues[parameter.m_Index] != 0;
            // A trigger answers just to "if"; "if not" works for bools alone, and other modes are
            // false for both.
            if (mode == kConditionIf)
                return set;
            return parameter.m_Type == kBoolType && mode == kConditionIfNot && !set;
        }
        case kFloatType:
        {
            if (parameter.m_Index >= values->m_FloatValues.count)
                return false;
            const float value = values->m_FloatValues[parameter.m_Index];
            // Floats have no test for equality; such a mode falls through to false.
            if (mode == kConditionGreater)
                return value > threshold;
            if (mode == kConditionLess)
                return value < threshold;
            return false;
        }
        default:
            return false;
    }
}

// Tells whether a transition fires between two times of its state. An exit time must be crossed in
// this step and the conditions must hold as well. The offset tells how far the time ran past the
// exit.
bool CheckTransition(const StateMachineEvaluation& e, const TransitionConstant& transition, float timeNow,
    float timeBefore, float speedParameter, float& exitOffset)
{
    exitOffset = 0.0f;
    // Without an exit time an empty condition list never fires, so a transition needs at least one
    // of the two.
    bool fired = transition.m_ConditionConstantArray.count != 0;
    if (transition.m_HasExitTime)
    {
        fired = false;
        const float exit = transition.m_ExitTime;
        const bool forward = speedParameter >= 0.0f;
        // One end is open and the other closed: a step that lands exactly on the exit time fires,
        // and the following one, which begins there, does not fire again. Backwards the
        // comparisons turn round.
        auto crosses = [&](float before, float now) { return forward ? (before < exit && exit <= now) : (before > exit && exit >= now); };
        if (exit > 1.0f)
        {
            // An exit time above 1 is compared with the full time, so it is met once and not in
            // each pass.
            fired = crosses(timeBefore, timeNow);
            exitOffset = timeNow - exit;
        }
        else
        {
            // Up to 1 the exit time applies in each pass, so whole passes are removed first. With
            // exit time 0.75 and a step from 1.7 to 1.8, the test is from 0.7 to 0.8 and the
            // offset is 0.05.
            const float b = std::trunc(timeBefore);
            const float a = std::trunc(timeNow);
            fired = crosses(timeBefore - b, timeNow - b);
            exitOffset = (timeNow - b) - exit;
            // The step went into another pass, so the exit time is looked for there too. For 0.1
            // and a step from 0.9 to 1.2, the first test fails; the second runs from -0.1 to 0.2
            // and fires with offset 0.1.
            if (!fired && a != b)
            {
                fired = crosses(timeBefore - a, timeNow - a);
                exitOffset = (timeNow - a) - exit;
            }
        }
        if (!fired)
            return false;
    }
    // The first condition that fails ends the test, and a null entry counts as failed. With no
    // conditions, the result of the exit time stands.
    for (const OffsetPtr<ConditionConstant>& condition : transition.m_ConditionConstantArray)
    {
        fired = !condition.IsNull() && EvaluateCondition(e, *condition);
        if (!fired)
            break;
    }
    return fired;
}

void PrepareStateMachine(const StateMachineConstant& sm, const StateMachineInput& in, StateMachineOutput& out,
    StateMachineMemory& mem, StateMachineWorkspace& ws)
{
    if (sm.m_StateConstantArray.count == 0)
        return;
    const StateMachineEvaluation e{sm, in, out, mem, ws};
    if (mem.m_CurrentStateIndex >= sm.m_StateConstantArray.count)
        mem.m_CurrentStateIndex = 0;
    // Nothing has been stepped yet, so the first evaluation must take the full path.
    mem.m_SteadyStateIndex = 0;
    // The trees must be bound before UpdateState evaluates them and before the input weights are
    // read below.
    BindStateMotions(e, false);
    UpdateState(e, mem.m_CurrentStateIndex, false, out.m_CurrentStateEvents, false);
    float* weights = AutoWeights(e);
    for (uint32_t i = 0; weights != nullptr && i < mem.m_SynchronizedLayerCount; ++i)
    {
        StateMotionMixer* mixer = MotionMixerAt(e, i, false);
        bool any = false;
        for (int k = 0; mixer != nullptr && k < mixer->GetInputCount(); ++k)
            any = any || mixer->GetInputWeight(k) != 0.0f;
        weights[i] = any ? 1.0f : 0.0f;
    }
}

// Runs one step of the layer. The current state is moved first, by the steady or the full path,
// and then transitions are searched and advanced, since exit times need both the old and the new
// time.
void EvaluateStateMachine(const StateMachineConstant& sm, const StateMachineInput& in, StateMachineOutput& out,
    StateMachineMemory& mem, StateMachineWorkspace& ws)
{
    out.m_Interrupted = false;
    out.m_TransitionFinished = false;
    out.m_SteadyStep = false;
    float* autoWeights = mem.m_SynchronizedLayerAutoWeightArray.Get();
    const uint32_t layers = mem.m_SynchronizedLayerCount;
    if (sm.m_StateConstantArray.count == 0)
    {
        // A machine without states shows nothing, so its layers are given no weight.
        for (uint32_t i = 0; autoWeights != nullptr && i < layers; ++i)
            autoWeights[i] = 0.0f;
        return;
    }
    const StateMachineEvaluation e{sm, in, out, mem, ws};
    out.m_CurrentStateEvents = out.m_NextStateEvents = out.m_InterruptedStateEvents = kStateEventsUnset;
    // The memory only holds indices this evaluation or a validated constant gave it.
    if (mem.m_CurrentStateIndex >= sm.m_StateConstantArray.count)
        mem.m_CurrentStateIndex = 0;
    // Both values are kept from before the step: it may start a transition and it moves the time.
    const bool wasInTransition = mem.m_InTransition;
    const float t0 = mem.m_CurrentStateTime;
    // The index is in range here, and the constant must hold a state at it.
    const StateConstant& current = *StateAt(sm, mem.m_CurrentStateIndex);
    bool started = false;
    out.m_SteadyStep = TrySteadyStep(e, current);
    if (!out.m_SteadyStep)
        started = StepCurrentState(e, current);
    // Without a behaviour player the step ends here: the current state has moved, but transitions
    // are neither searched nor advanced.
    if (in.m_BehaviourPlayer == nullptr)
        return;
    // Outside a transition with no transition to test the step is over.
    if (!mem.m_InTransition && !started && sm.m_AnyStateTransitionConstantArray.count == 0 &&
        current.m_TransitionConstantArray.count == 0)
        return;

    SearchTransitions(e, current, t0, wasInTransition, started);
}
}
