#include "Modules/Animation/Director/AnimatorControllerPlayable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Modules/Animation/Director/AnimationClipPlayable.h"
#include "Modules/Animation/Director/AnimationPlayableEvaluation.h"
#include "Modules/Animation/RuntimeAnimatorController.h"
#include "Modules/Animation/gaitora/ControllerConstant.h"
#include "Modules/Animation/gaitora/StateMachine.h"
#include "Modules/Animation/gaitora/StateMachineEvaluation.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Logging/LogAssert.h"

using namespace gaitora;

namespace
{
float ClipLengthOf(const void* table, uint32_t clip)
{
    const std::vector<float>* lengths = static_cast<const std::vector<float>*>(table);
    return lengths != nullptr && clip < lengths->size() ? (*lengths)[clip] : 1.0f;
}

// The leaves of one state's blend tree with their weights, as the state
// machine evaluated them this frame.
class ControllerMotionMixer final : public StateMotionMixer
{
public:
    struct Leaf
    {
        int32_t clipID;
        float weight;
    };
    std::vector<Leaf> leaves;
    float weights[2] = {0.0f, 0.0f};
    const std::vector<float>* clipLengths = nullptr;

    int GetInputCount() const override { return 2; }
    float GetInputWeight(int index) const override { return index >= 0 && index < 2 ? weights[index] : -1.0f; }
    void SetInputWeight(int index, float weight) override
    {
        if (index >= 0 && index < 2 && weight >= 0.0f)
            weights[index] = weight;
    }
    void BindBlendTree(const BlendTreeConstant*, const StateConstant&, const AnimationSet*) override {}
    // The tree's last evaluation: its weights are a function of the tree and
    // the parameters alone, so the same tree under the same parameter bits
    // (the usual frame) takes them from here.
    const BlendTreeConstant* cachedTree = nullptr;
    std::vector<float> cachedParameters;
    std::vector<BlendTreeLeafInfo> cachedLeaves;
    float cachedDuration = 0.0f;
    float cachedWeight = 0.0f;

    void Invalidate() { cachedTree = nullptr; }
    bool SameEvaluation(const BlendTreeConstant& tree, const BlendTreeInput& input, const BlendTreeOutput& output) const
    {
        const ValueArray* parameters = input.m_ValueArray;
        const uint32_t n = parameters != nullptr ? parameters->m_FloatValues.count : 0;
        return cachedTree == &tree && cachedLeaves.size() == output.m_Capacity && cachedParameters.size() == n &&
               (n == 0 || std::memcmp(cachedParameters.data(), parameters->m_FloatValues.begin(), n * sizeof(float)) == 0);
    }
    void EvaluateMotionWeights(const BlendTreeConstant& tree, const StateConstant&, BlendTreeInput& input, BlendTreeOutput& output,
        BlendTreeWorkspace& workspace, const StateMachineInput&, bool, float) override
    {
        if (SameEvaluation(tree, input, output))
        {
            std::copy(cachedLeaves.begin(), cachedLeaves.end(), output.m_Leaves);
            output.m_AverageDuration = cachedDuration;
            weights[0] = cachedWeight;
            return;
        }
        EvaluateBlendTree(tree, input, output, workspace, clipLengths, &ClipLengthOf);
        const ValueArray* parameters = input.m_ValueArray;
        if (parameters != nullptr)
            cachedParameters.assign(parameters->m_FloatValues.begin(), parameters->m_FloatValues.end());
        else
            cachedParameters.clear();
        cachedLeaves.assign(output.m_Leaves, output.m_Leaves + output.m_Capacity);
        cachedDuration = output.m_AverageDuration;
        cachedTree = &tree;
        leaves.clear();
        float sum = 0.0f;
        for (uint32_t i = 0; i < output.m_Capacity; ++i)
        {
            const BlendTreeLeafInfo& leaf = output.m_Leaves[i];
            // Entries past the frame's leaves hold no clip.
            if (leaf.m_ClipID < 0)
                continue;
            sum += leaf.m_Weight;
            if (leaf.m_Weight > 0.0f)
                leaves.push_back({leaf.m_ClipID, leaf.m_Weight});
        }
        weights[0] = sum;
        cachedWeight = sum;
    }
    bool SetMotionTimes(float, float, bool, float, float, float) override { return weights[0] > 0.0f; }
    void UseDefaultValues(bool on) override { weights[1] = on ? 1.0f : 0.0f; }
};

// Input 0 the current state's motions, 1 the next state's.
class ControllerStateMachineMixer final : public StateMachineMixer
{
public:
    ControllerMotionMixer motions[2];
    float weights[3] = {1.0f, 0.0f, 0.0f};
    bool currentEmpty = false;

    void SetInputWeight(int index, float weight) override
    {
        if (index >= 0 && index < 3 && weight >= 0.0f)
            weights[index] = weight;
    }
    StateMotionMixer* GetMotionMixer(bool next) override { return &motions[next ? 1 : 0]; }
    void CaptureInterruptedPose(bool, bool empty) override { currentEmpty = empty; }
    bool IsCurrentMotionsEmpty() const override { return currentEmpty; }
    void SetPoseCapturePending() override {}
    void PromoteNextMotions() override
    {
        motions[0].leaves.swap(motions[1].leaves);
        motions[1].leaves.clear();
        motions[0].Invalidate();
        motions[1].Invalidate();
        std::copy(motions[1].weights, motions[1].weights + 2, motions[0].weights);
        currentEmpty = false;
    }
};

// The controllers played here carry no state machine behaviours.
class NoBehaviours final : public StateMachineBehaviourPlayer
{
public:
    bool IsSenderAlive() const override { return true; }
    bool HasBehaviours() const override { return false; }
    bool IsMainThreadOnly() const override { return true; }
    void FireStateMachineMessage(uint32_t, uint32_t, uint32_t) override {}
};
}

struct ControllerLayerRuntime
{
    const LayerConstant* layer = nullptr;
    const StateMachineConstant* machine = nullptr;
    StateMachineMemory* memory = nullptr;
    StateMachineOutput* output = nullptr;
    StateMachineWorkspace* workspace = nullptr;
    ControllerStateMachineMixer mixer;
    StateMachineMixer* mixers[1] = {&mixer};
    NoBehaviours behaviours;
    StateStartRecord startRecord;
    StateMachineInput input;
    bool started = false;
    int32_t stateIndex = -1;
    // Per motion slot (current, next) the clip playables by clip ID.
    std::vector<AnimationClipPlayable*> clips[2];
    // The values of this layer when it blends over the layers below.
    AnimationNodeValues* values = nullptr;
};

AnimatorControllerPlayable::AnimatorControllerPlayable(RuntimeAnimatorController* controller) : m_Controller(controller)
{
}

AnimatorControllerPlayable::~AnimatorControllerPlayable()
{
    DestroyValueArrayWeight(m_Weights, m_Allocator);
    DestroyAnimationNodeValues(m_Sample, m_Allocator);
    ReleaseRuntime();
}

RuntimeAnimatorController* AnimatorControllerPlayable::GetAnimatorController() const
{
    return m_Controller;
}

void AnimatorControllerPlayable::SetAnimatorController(RuntimeAnimatorController* controller)
{
    m_Controller = controller;
    ReleaseRuntime();
    InvalidateBindings();
}

const ControllerConstant* AnimatorControllerPlayable::Constant() const
{
    RuntimeAnimatorController* controller = m_Controller;
    return controller != nullptr ? controller->GetControllerConstant() : nullptr;
}

bool AnimatorControllerPlayable::IsValid() const
{
    const ControllerConstant* constant = Constant();
    if (constant == nullptr || constant->m_LayerArray.IsNull())
        return false;
    for (uint32_t i = 0; i < constant->m_LayerCount; ++i)
    {
        const LayerConstant* layer = constant->m_LayerArray[i].Get();
        if (layer == nullptr || layer->m_StateMachineIndex >= constant->m_StateMachineCount)
            continue;
        const StateMachineConstant* machine = constant->m_StateMachineArray[layer->m_StateMachineIndex].Get();
        if (machine != nullptr && machine->m_StateConstantArray.count != 0)
            return true;
    }
    return false;
}

int32_t AnimatorControllerPlayable::GetLayerCount() const
{
    const ControllerConstant* constant = Constant();
    return constant != nullptr ? int32_t(constant->m_LayerCount) : 0;
}

bool AnimatorControllerPlayable::LayerHasIKPass(int32_t layer) const
{
    return IsValid() && layer >= 0 && size_t(layer) < m_Layers.size() && m_Layers[size_t(layer)]->layer != nullptr &&
           m_Layers[size_t(layer)]->layer->m_IKPass;
}

void AnimatorControllerPlayable::ReleaseRuntime()
{
    for (ControllerLayerRuntime* layer : m_Layers)
    {
        for (auto& slot : layer->clips)
            for (AnimationClipPlayable* clip : slot)
                if (clip != nullptr)
                    SEDGE_DELETE(clip, kMemAnimation);
        DestroyAnimationNodeValues(layer->values, m_Allocator);
        DestroyStateMachineWorkspace(layer->workspace, m_Allocator);
        DestroyStateMachineOutput(layer->output, m_Allocator);
        DestroyStateMachineMemory(layer->memory, m_Allocator);
        SEDGE_DELETE(layer, kMemAnimation);
    }
    m_Layers.clear();
    DestroyValueArray(m_Parameters, m_Allocator);
    m_Parameters = nullptr;
    m_TriggerScratch.clear();
    m_ClipLengths.clear();
    m_LayerWeights.clear();
    m_BoundConstant = nullptr;
}

void AnimatorControllerPlayable::CreateRuntime()
{
    const ControllerConstant* constant = Constant();
    if (m_BoundConstant != nullptr && m_BoundConstant != constant)
        ReleaseRuntime();
    if (m_BoundConstant != nullptr || constant == nullptr || !IsValid())
        return;
    m_BoundConstant = constant;
    m_Parameters = CreateValueArray(constant->m_Values.Get(), m_Allocator);
    if (m_Parameters != nullptr && !constant->m_DefaultValues.IsNull())
        ValueArrayCopy(*constant->m_DefaultValues, *m_Parameters);
    m_TriggerScratch.assign(m_Parameters != nullptr ? m_Parameters->m_BoolValues.count : 0, 0);
    // A state's time runs over its clip's length (1 s for none or an empty clip).
    for (const PPtr<AnimationClip>& reference : m_Controller->GetClipList())
    {
        AnimationClip* clip = reference;
        m_ClipLengths.push_back(clip != nullptr && clip->GetLength() > 0.0f ? clip->GetLength() : 1.0f);
    }
    for (uint32_t i = 0; i < constant->m_LayerCount; ++i)
    {
        const LayerConstant* layer = constant->m_LayerArray[i].Get();
        const StateMachineConstant* machine = layer != nullptr && layer->m_StateMachineIndex < constant->m_StateMachineCount
                                                  ? constant->m_StateMachineArray[layer->m_StateMachineIndex].Get()
                                                  : nullptr;
        ControllerLayerRuntime* r = SEDGE_NEW(ControllerLayerRuntime, kMemAnimation)();
        r->layer = layer;
        m_Layers.push_back(r);
        if (machine == nullptr || machine->m_StateConstantArray.count == 0)
            continue;
        r->machine = machine;
        r->memory = CreateStateMachineMemory(*machine, m_Allocator);
        r->output = CreateStateMachineOutput(m_Allocator);
        r->workspace = CreateStateMachineWorkspace(*machine, GetStateMachineLeafCount(*machine), m_Allocator);
        if (r->memory == nullptr || r->output == nullptr || r->workspace == nullptr)
        {
            r->machine = nullptr;
            continue;
        }
        r->workspace->m_Parameters = constant->m_Values.Get();
        r->workspace->m_TriggerScratch = m_TriggerScratch.empty() ? nullptr : m_TriggerScratch.data();
        for (ControllerMotionMixer& motions : r->mixer.motions)
            motions.clipLengths = &m_ClipLengths;
        r->output->m_Mixers = r->mixers;
        r->input.m_Parameters = m_Parameters;
        r->input.m_StartRecord = &r->startRecord;
        r->input.m_BehaviourPlayer = &r->behaviours;
        r->input.m_EvaluationStage = 1;
        r->input.m_LayerIndex = i;
        for (auto& slot : r->clips)
            slot.assign(m_ClipLengths.size(), nullptr);
    }
}

bool AnimatorControllerPlayable::FindParameter(uint32_t id, uint32_t type, uint32_t& index) const
{
    const ControllerConstant* constant = Constant();
    if (constant == nullptr || id == 0 || constant->m_Values.IsNull())
        return false;
    for (const ValueConstant& value : constant->m_Values->m_ValueArray)
        if (value.m_ID == id && (type == 0 || value.m_Type == type))
        {
            index = value.m_Index;
            return true;
        }
    return false;
}

ValueArray* AnimatorControllerPlayable::GetParameters()
{
    CreateRuntime();
    return m_Parameters;
}

int32_t AnimatorControllerPlayable::ParameterSlot(uint32_t id, uint32_t type, uint32_t otherType, uint32_t& slot)
{
    CreateRuntime();
    const ControllerConstant* constant = Constant();
    if (m_Parameters == nullptr || constant == nullptr || constant->m_Values.IsNull())
        return kNoValidState;
    for (const ValueConstant& value : constant->m_Values->m_ValueArray)
        if (value.m_ID == id)
        {
            if (value.m_Type != type && value.m_Type != otherType)
                return kParameterTypeMismatch;
            slot = value.m_Index;
            return kParameterSucceeded;
        }
    return kParameterDoesNotExist;
}

int32_t AnimatorControllerPlayable::SetFloat(uint32_t id, float value)
{
    uint32_t slot = 0;
    const int32_t status = ParameterSlot(id, kFloatType, kFloatType, slot);
    if (status == kParameterSucceeded && slot < m_Parameters->m_FloatValues.count)
        m_Parameters->m_FloatValues[slot] = value;
    return status;
}

int32_t AnimatorControllerPlayable::SetInteger(uint32_t id, int32_t value)
{
    uint32_t slot = 0;
    const int32_t status = ParameterSlot(id, kInt32Type, kInt32Type, slot);
    if (status == kParameterSucceeded && slot < m_Parameters->m_IntValues.count)
        m_Parameters->m_IntValues[slot] = value;
    return status;
}

int32_t AnimatorControllerPlayable::SetBool(uint32_t id, bool value)
{
    uint32_t slot = 0;
    const int32_t status = ParameterSlot(id, kBoolType, kTriggerType, slot);
    if (status == kParameterSucceeded && slot < m_Parameters->m_BoolValues.count)
        m_Parameters->m_BoolValues[slot] = value ? 1 : 0;
    return status;
}

int32_t AnimatorControllerPlayable::GetFloat(uint32_t id, float& value)
{
    uint32_t slot = 0;
    const int32_t status = ParameterSlot(id, kFloatType, kFloatType, slot);
    if (status == kParameterSucceeded && slot < m_Parameters->m_FloatValues.count)
        value = m_Parameters->m_FloatValues[slot];
    return status;
}

int32_t AnimatorControllerPlayable::GetInteger(uint32_t id, int32_t& value)
{
    uint32_t slot = 0;
    const int32_t status = ParameterSlot(id, kInt32Type, kInt32Type, slot);
    if (status == kParameterSucceeded && slot < m_Parameters->m_IntValues.count)
        value = m_Parameters->m_IntValues[slot];
    return status;
}

int32_t AnimatorControllerPlayable::GetBool(uint32_t id, bool& value)
{
    uint32_t slot = 0;
    const int32_t status = ParameterSlot(id, kBoolType, kTriggerType, slot);
    if (status == kParameterSucceeded && slot < m_Parameters->m_BoolValues.count)
        value = m_Parameters->m_BoolValues[slot] != 0;
    return status;
}

float AnimatorControllerPlayable::GetLayerWeight(int32_t layer) const
{
    const ControllerConstant* constant = Constant();
    if (constant == nullptr || layer < 0 || uint32_t(layer) >= constant->m_LayerCount)
        return -1.0f;
    if (layer == 0)
        return 1.0f;
    if (size_t(layer) < m_LayerWeights.size() && m_LayerWeights[size_t(layer)] >= 0.0f)
        return m_LayerWeights[size_t(layer)];
    const LayerConstant* record = constant->m_LayerArray[size_t(layer)].Get();
    return record != nullptr ? record->m_DefaultWeight : -1.0f;
}

void AnimatorControllerPlayable::SetLayerWeight(int32_t layer, float weight)
{
    const ControllerConstant* constant = Constant();
    if (constant == nullptr || layer <= 0 || uint32_t(layer) >= constant->m_LayerCount || !std::isfinite(weight))
        return;
    if (m_LayerWeights.size() < constant->m_LayerCount)
        m_LayerWeights.resize(constant->m_LayerCount, -1.0f);
    m_LayerWeights[size_t(layer)] = std::clamp(weight, 0.0f, 1.0f);
}

AnimationClipPlayable* AnimatorControllerPlayable::ClipPlayable(ControllerLayerRuntime& layer, int slot, int32_t clipID)
{
    if (clipID < 0 || size_t(clipID) >= layer.clips[slot].size())
        return nullptr;
    AnimationClipPlayable*& playable = layer.clips[slot][size_t(clipID)];
    if (playable == nullptr)
    {
        AnimationClip* clip = m_Controller->GetClipList()[size_t(clipID)];
        if (clip == nullptr)
            return nullptr;
        playable = SEDGE_NEW(AnimationClipPlayable, kMemAnimation)(clip);
        playable->SetClipIndex(clipID);
        if (m_DataSet != nullptr)
            playable->PrepareBindings(*m_DataSet);
    }
    return playable;
}

void AnimatorControllerPlayable::UpdateStateMachines(float deltaTime)
{
    CreateRuntime();
    const float dt = std::isfinite(deltaTime) && deltaTime > 0.0f ? deltaTime : 0.0f;
    for (ControllerLayerRuntime* r : m_Layers)
    {
        if (r->machine == nullptr)
            continue;
        const bool firstFrame = !r->started;
        if (firstFrame)
        {
            PrepareStateMachine(*r->machine, r->input, *r->output, *r->memory, *r->workspace);
            r->started = true;
        }
        const uint32_t previousState = r->memory->m_CurrentStateIndex;
        const float previousTime = r->memory->m_CurrentStateTime;
        r->input.m_DeltaTime = dt;
        EvaluateStateMachine(*r->machine, r->input, *r->output, *r->memory, *r->workspace);
        r->input.m_EvaluationStage = 2;

        const uint32_t stateIndex = r->memory->m_CurrentStateIndex;
        if (stateIndex >= r->machine->m_StateConstantArray.count)
            continue;
        r->stateIndex = int32_t(stateIndex);
        // A state entered this frame (another, or the same one again) starts its clips over.
        const bool entered = firstFrame || stateIndex != previousState || r->memory->m_CurrentStateTime < previousTime ||
                             r->output->m_TransitionFinished;
        const StateConstant& state = *r->machine->m_StateConstantArray[size_t(stateIndex)];
        for (const ControllerMotionMixer::Leaf& leaf : r->mixer.motions[0].leaves)
        {
            AnimationClipPlayable* playable = ClipPlayable(*r, 0, leaf.clipID);
            if (playable == nullptr)
                continue;
            // Normalized state time to the clip's seconds, unwrapped.
            const float length = playable->GetClipLength();
            const float scale = length > 0.0f ? length : 1.0f;
            const float to = r->memory->m_CurrentStateTime * scale;
            float from = previousTime * scale;
            if (entered)
            {
                // The first frame of a state also passes the events at its start time.
                const float advanced = to - dt * std::fabs(state.m_Speed);
                from = std::nextafter(std::max(0.0f, advanced), -std::numeric_limits<float>::infinity());
            }
            playable->SetClipTimes(from, to, (state.m_Loop || playable->ClipLoops()) && length > 0.0f, entered);
        }
        const uint32_t next = r->memory->m_NextStateIndex;
        if (r->mixer.weights[1] > 0.0f && next < r->machine->m_StateConstantArray.count)
        {
            const StateConstant& nextState = *r->machine->m_StateConstantArray[size_t(next)];
            for (const ControllerMotionMixer::Leaf& leaf : r->mixer.motions[1].leaves)
                if (AnimationClipPlayable* playable = ClipPlayable(*r, 1, leaf.clipID))
                {
                    const float length = playable->GetClipLength();
                    const float to = r->memory->m_NextStateTime * (length > 0.0f ? length : 1.0f);
                    playable->SetClipTimes(std::max(0.0f, to - dt * std::fabs(nextState.m_Speed)), to,
                        (nextState.m_Loop || playable->ClipLoops()) && length > 0.0f, false);
                }
        }
    }
    // The triggers the evaluation consumed are reset.
    for (size_t i = 0; i < m_TriggerScratch.size(); ++i)
        if (m_TriggerScratch[i] != 0)
        {
            m_Parameters->m_BoolValues[i] = 0;
            m_TriggerScratch[i] = 0;
        }
}

void AnimatorControllerPlayable::CompleteFirstEvaluation()
{
    for (ControllerLayerRuntime* r : m_Layers)
        if (r->machine != nullptr && r->started && r->input.m_EvaluationStage == 1)
            r->input.m_EvaluationStage = 2;
}

int32_t AnimatorControllerPlayable::GetCurrentStateIndex(int32_t layer) const
{
    return layer >= 0 && size_t(layer) < m_Layers.size() ? m_Layers[size_t(layer)]->stateIndex : -1;
}

bool AnimatorControllerPlayable::ValidateLayerIndex(int32_t layer) const
{
    const ControllerConstant* constant = Constant();
    if (constant != nullptr && layer >= 0 && uint32_t(layer) < constant->m_LayerCount)
        return true;
    WarningString(FormatText("Invalid Layer Index '%d'", layer));
    return false;
}

bool AnimatorControllerPlayable::GotoState(int32_t layer, uint32_t stateID, float normalizedTime, float transitionDuration,
    float transitionTime)
{
    CreateRuntime();
    const ControllerConstant* constant = Constant();
    if (!IsValid() || constant == nullptr)
        return false;
    if (layer == -1)
    {
        if (stateID == 0)
            layer = 0;
        for (uint32_t i = 0; layer == -1 && i < constant->m_LayerCount; ++i)
        {
            const LayerConstant* record = constant->m_LayerArray[i].Get();
            if (record == nullptr || record->m_StateMachineSynchronizedLayerIndex != 0 ||
                record->m_StateMachineIndex >= constant->m_StateMachineCount)
                continue;
            if (FindStateIndex(*constant->m_StateMachineArray[record->m_StateMachineIndex], stateID) >= 0)
                layer = int32_t(i);
        }
        if (layer == -1)
            WarningString("Animator.GotoState: State could not be found");
    }
    if (!ValidateLayerIndex(layer) || size_t(layer) >= m_Layers.size())
        return false;
    const LayerConstant* record = constant->m_LayerArray[size_t(layer)].Get();
    if (record == nullptr || record->m_StateMachineIndex == ~0u)
        return false;
    if (record->m_StateMachineIndex >= constant->m_StateMachineCount)
    {
        WarningString("Animator.GotoState: Cannot find statemachine");
        return false;
    }
    if (record->m_StateMachineSynchronizedLayerIndex != 0)
    {
        WarningString("Calling Animator.GotoState on Synchronize layer");
        return false;
    }
    ControllerLayerRuntime& r = *m_Layers[size_t(layer)];
    if (r.memory == nullptr)
        return false;
    if (normalizedTime == -std::numeric_limits<float>::infinity())
    {
        AnimatorStateInfo current;
        if (!IsInTransition(layer) && GetAnimatorStateInfo(layer, 0, current) &&
            (current.m_FullPath == stateID || current.m_Name == stateID ||
                r.machine->m_StateConstantArray[size_t(r.stateIndex)]->m_PathID == stateID))
            return true;
        normalizedTime = 0.0f;
    }
    r.memory->m_StartRecordPending = true;
    r.startRecord = StateStartRecord();
    r.startRecord.m_StateID = stateID;
    r.startRecord.m_NormalizedTime = normalizedTime;
    r.startRecord.m_TransitionDuration = transitionDuration;
    r.startRecord.m_TransitionTime = transitionTime;
    return true;
}

bool AnimatorControllerPlayable::IsInTransition(int32_t layer) const
{
    if (layer < 0 || size_t(layer) >= m_Layers.size())
        return false;
    const ControllerLayerRuntime& r = *m_Layers[size_t(layer)];
    return r.memory != nullptr && r.memory->m_InTransition;
}

bool AnimatorControllerPlayable::GetAnimatorStateInfo(int32_t layer, int32_t which, AnimatorStateInfo& info) const
{
    info = AnimatorStateInfo();
    if (layer < 0 || size_t(layer) >= m_Layers.size())
        return false;
    const ControllerLayerRuntime& r = *m_Layers[size_t(layer)];
    if (r.machine == nullptr || r.memory == nullptr || r.stateIndex < 0)
        return false;
    const uint32_t index = which == 1 ? r.memory->m_NextStateIndex : uint32_t(r.stateIndex);
    if (which == 1 && !IsInTransition(layer))
        return false;
    if (index >= r.machine->m_StateConstantArray.count)
        return false;
    const StateConstant& state = *r.machine->m_StateConstantArray[index];
    info.m_FullPath = state.m_FullPathID;
    info.m_Name = state.m_NameID;
    info.m_Path = state.m_PathID;
    info.m_Tag = state.m_TagID;
    info.m_NormalizedTime = which == 1 ? r.memory->m_NextStateTime : r.memory->m_CurrentStateTime;
    info.m_Length = which == 1 ? r.memory->m_NextStateDuration : r.memory->m_CurrentStateDuration;
    info.m_Speed = state.m_Speed;
    if (state.m_SpeedParamID != 0 && state.m_SpeedParamID != uint32_t(-1))
        info.m_SpeedMultiplier = which == 1 ? r.memory->m_NextStateSpeedParameter : r.memory->m_CurrentStateSpeedParameter;
    info.m_Loop = state.m_Loop;
    return true;
}

bool AnimatorControllerPlayable::GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const
{
    if (!IsInTransition(layer))
        return false;
    const ControllerLayerRuntime& r = *m_Layers[size_t(layer)];
    if (r.machine == nullptr)
        return false;
    // The running transition: an any-state one, or one of its source state's.
    const uint32_t index = uint32_t(r.memory->m_TransitionIndex);
    const TransitionConstant* transition = nullptr;
    if (r.memory->m_TransitionSource == -1)
    {
        if (index < r.machine->m_AnyStateTransitionConstantArray.count)
            transition = r.machine->m_AnyStateTransitionConstantArray[index].Get();
    }
    else if (uint32_t(r.memory->m_TransitionSource) < r.machine->m_StateConstantArray.count)
    {
        const StateConstant& source = *r.machine->m_StateConstantArray[size_t(r.memory->m_TransitionSource)];
        if (index < source.m_TransitionConstantArray.count)
            transition = source.m_TransitionConstantArray[index].Get();
    }
    if (transition == nullptr)
        return false;
    info.m_FullPath = transition->m_FullPathID;
    info.m_UserName = transition->m_UserID;
    info.m_Name = transition->m_ID;
    info.m_HasFixedDuration = r.memory->m_FixedDuration;
    info.m_Duration = r.memory->m_TransitionDuration;
    info.m_NormalizedTime = r.memory->m_TransitionProgress;
    info.m_AnyState = r.memory->m_TransitionSource == -1;
    return true;
}

void AnimatorControllerPlayable::ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    InitRootMotionResult(m_RootMotion);
    if (input.m_RootMotionUsed == 0 || m_Layers.empty() || m_Layers[0]->machine == nullptr || m_Layers[0]->stateIndex < 0)
        return;
    // The motion is the base layer's: its current and next states' clips by
    // their blend-tree and transition weights.
    ControllerLayerRuntime& r = *m_Layers[0];
    const HumanPoseMask mask = FullHumanPoseMask();
    ClearRootMotionForBlend(m_RootMotion, false);
    float sum = 0.0f;
    for (int slot = 0; slot < 2; ++slot)
        if (r.mixer.weights[slot] > 0.0f)
            for (const ControllerMotionMixer::Leaf& leaf : r.mixer.motions[slot].leaves)
                if (AnimationClipPlayable* playable = ClipPlayable(r, slot, leaf.clipID))
                {
                    const float w = r.mixer.weights[slot] * leaf.weight;
                    playable->ProcessRootMotion(constant, input, output);
                    AddRootMotionWeighted(m_RootMotion, playable->m_RootMotion, false, mask, w);
                    m_RootMotion.m_ElapsedTime = std::max(m_RootMotion.m_ElapsedTime, playable->m_RootMotion.m_ElapsedTime);
                    sum += w;
                }
    NormalizeRootMotionBlend(m_RootMotion, false, mask, sum);
    if (output.m_MotionOutput != nullptr)
    {
        output.m_MotionOutput->m_DX = RootMotionDeltaXForm(m_RootMotion);
        output.m_HasMotion = true;
    }
}

void AnimatorControllerPlayable::ProcessAnimation(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    if (output.m_Values == nullptr || output.m_Mask == nullptr || constant.m_Values == nullptr)
        return;
    // The blend's scratch records are made once per value list.
    if (m_ScratchValues != constant.m_Values)
    {
        DestroyValueArrayWeight(m_Weights, m_Allocator);
        DestroyAnimationNodeValues(m_Sample, m_Allocator);
        m_Weights = CreateValueArrayWeight(constant.m_Values, m_Allocator);
        m_Sample = CreateAnimationNodeValues(constant.m_Values, constant.m_Humanoid, false, m_Allocator);
        m_ScratchValues = constant.m_Values;
    }
    ValueArrayWeight* weights = m_Weights;
    AnimationNodeValues* sample = m_Sample;
    bool first = true;
    bool baseFilled = false;
    for (ControllerLayerRuntime*& r : m_Layers)
    {
        if (r->machine == nullptr || r->stateIndex < 0 || weights == nullptr || sample == nullptr)
            continue;
        // The first layer is the base; the others blend over it by their weight.
        const float layerWeight = first ? 1.0f : GetLayerWeight(int32_t(&r - m_Layers.data()));
        if (!first && layerWeight <= 0.0f)
            continue;
        if (!first && r->values == nullptr)
            r->values = CreateAnimationNodeValues(constant.m_Values, constant.m_Humanoid, false, m_Allocator);
        AnimationNodeValues& target = first ? output : *r->values;
        if (target.m_Values == nullptr)
            continue;
        ClearValueArrayWeight(*weights);
        SetValueArrayMask(*target.m_Mask, false);
        // A humanoid's clips also blend their human poses by the same weights.
        HumanPose* human = constant.m_Humanoid && sample->m_HumanPose != nullptr ? target.m_HumanPose : nullptr;
        float humanWeight = 0.0f;
        if (human != nullptr)
        {
            ZeroHumanPose(*human);
            target.m_HasHuman = false;
        }
        for (int slot = 0; slot < 2; ++slot)
        {
            const float slotWeight = r->mixer.weights[slot];
            if (slotWeight <= 0.0f)
                continue;
            for (const ControllerMotionMixer::Leaf& leaf : r->mixer.motions[slot].leaves)
                if (AnimationClipPlayable* playable = ClipPlayable(*r, slot, leaf.clipID))
                {
                    SetValueArrayMask(*sample->m_Mask, false);
                    sample->m_HasHuman = false;
                    playable->ProcessAnimation(constant, input, *sample);
                    ValueArrayBlendAccumulate(*sample->m_Values, *sample->m_Mask, *target.m_Values, *target.m_Mask, *weights,
                        slotWeight * leaf.weight);
                    if (human != nullptr && sample->m_HasHuman)
                    {
                        AccumulateHumanPose(*human, *sample->m_HumanPose, slotWeight * leaf.weight);
                        humanWeight += slotWeight * leaf.weight;
                    }
                }
        }
        if (human != nullptr && humanWeight > 0.0f)
        {
            FinishHumanPoseAccumulation(*human, humanWeight);
            if (target.m_SecondHumanPose != nullptr)
                *target.m_SecondHumanPose = *human;
            target.m_HasHuman = true;
        }
        ValueArrayBlendEnd(constant.m_DefaultValues, *target.m_Mask, *weights, *target.m_Values);
        if (!first && !baseFilled && constant.m_DefaultValues != nullptr)
        {
            // A layer blends over the values below it; where those animate
            // nothing, over the defaults.
            InvertValueArrayMask(*output.m_Mask);
            ValueArrayCopyMasked(*constant.m_DefaultValues, *output.m_Values, *output.m_Mask);
            SetValueArrayMask(*output.m_Mask, true);
            baseFilled = true;
        }
        if (!first)
        {
            ValueArrayLayerBlend(*output.m_Values, *target.m_Values, *target.m_Mask, r->layer->m_LayerBlendingMode == 1,
                *output.m_Values, *output.m_Mask, layerWeight);
            if (target.m_HasHuman && output.m_HumanPose != nullptr && target.m_HumanPose != nullptr)
            {
                const HumanPoseMask mask = FullHumanPoseMask();
                if (!output.m_HasHuman)
                    CopyHumanPose(*output.m_HumanPose, *target.m_HumanPose, 0);
                else if (r->layer->m_LayerBlendingMode == 1)
                    BlendHumanPoseAdditive(*output.m_HumanPose, *target.m_HumanPose, mask, layerWeight);
                else
                    BlendHumanPose(*output.m_HumanPose, *target.m_HumanPose, mask, layerWeight);
                if (output.m_SecondHumanPose != nullptr)
                    *output.m_SecondHumanPose = *output.m_HumanPose;
                output.m_HasHuman = true;
            }
        }
        first = false;
    }
}

void AnimatorControllerPlayable::CollectAnimationClips(dynamic_array<AnimationClip*>& clips)
{
    if (RuntimeAnimatorController* controller = m_Controller)
        for (const PPtr<AnimationClip>& clip : controller->GetClipList())
            if (AnimationClip* c = clip)
                clips.push_back(c);
}

void AnimatorControllerPlayable::CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& playables)
{
    for (ControllerLayerRuntime* r : m_Layers)
        for (auto& slot : r->clips)
            for (AnimationClipPlayable* clip : slot)
                if (clip != nullptr)
                    playables.push_back(clip);
}

void AnimatorControllerPlayable::CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight)
{
    // The current state's clips pass their events (the state in a blend by its leaf weight).
    for (ControllerLayerRuntime* r : m_Layers)
        if (r->machine != nullptr && r->stateIndex >= 0)
            for (const ControllerMotionMixer::Leaf& leaf : r->mixer.motions[0].leaves)
                if (AnimationClipPlayable* playable = ClipPlayable(*r, 0, leaf.clipID))
                    playable->CollectAnimationEvents(events, weight * leaf.weight * r->mixer.weights[0]);
}

void AnimatorControllerPlayable::CollectControllerPlayables(dynamic_array<AnimatorControllerPlayable*>& playables)
{
    playables.push_back(this);
}

void AnimatorControllerPlayable::AllocateBindings(AnimatorPlayableDataSet& dataSet)
{
    AnimationPlayable::AllocateBindings(dataSet);
    m_DataSet = &dataSet;
    CreateRuntime();
    for (ControllerLayerRuntime* r : m_Layers)
        for (auto& slot : r->clips)
            for (AnimationClipPlayable* clip : slot)
                if (clip != nullptr)
                    clip->PrepareBindings(dataSet);
}

void AnimatorControllerPlayable::DeallocateBindings()
{
    for (ControllerLayerRuntime* r : m_Layers)
    {
        for (auto& slot : r->clips)
            for (AnimationClipPlayable* clip : slot)
                if (clip != nullptr)
                    clip->DeallocateBindings();
        DestroyAnimationNodeValues(r->values, m_Allocator);
        r->values = nullptr;
    }
    DestroyValueArrayWeight(m_Weights, m_Allocator);
    DestroyAnimationNodeValues(m_Sample, m_Allocator);
    m_Weights = nullptr;
    m_Sample = nullptr;
    m_ScratchValues = nullptr;
    m_DataSet = nullptr;
    AnimationPlayable::DeallocateBindings();
}
