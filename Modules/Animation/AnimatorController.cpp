#include "Modules/Animation/AnimatorController.h"

#include <cstring>

#include "Modules/Animation/AnimationSetBinding.h"
#include "Modules/Animation/gaitora/StateMachineBuilder.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(AnimatorController, kClassAnimatorController)
IMPLEMENT_OBJECT_SERIALIZE(AnimatorController)

AnimatorController::AnimatorController(MemLabelId label, ObjectCreationMode mode)
    : RuntimeAnimatorController(label, mode)
    , m_AnimationClips(kMemDynamicArray)
    , m_Allocator(4096, label)
    , m_TOS(kMemAnimation)
    , m_StateMachineBehaviours(kMemDynamicArray)
    , m_AuthoredStates(kMemAnimation)
{
}

AnimatorController::~AnimatorController()
{
    m_AnimationSet = nullptr;
    m_Controller = nullptr;
    m_Allocator.Reset();
}

void AnimatorController::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (m_AnimationSet != nullptr || m_Controller == nullptr)
        return;
    // Each clip builds its runtime form on first use; an unresolved one gives an empty entry.
    m_AnimationSet = AnimationSetBinding::CreateFromClipPPtrs(m_AnimationClips.data(), uint32_t(m_AnimationClips.size()), m_Allocator);
}

void AnimatorController::CleanupBeforeDestroy()
{
    ReleaseRuntimeData();
    Super::CleanupBeforeDestroy();
}

void AnimatorController::ReleaseRuntimeData()
{
    m_AnimationSet = nullptr;
    m_Controller = nullptr;
    m_TOS.clear();
    m_Allocator.Reset();
    m_AnimationClips.clear();
    m_StateMachineBehaviours.clear();
    m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourRanges.clear();
    m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourIndices.clear();
    m_MultiThreadedStateMachine = true;
}

void AnimatorController::ReserveController()
{
    if (m_Controller != nullptr)
        return;
    if (m_ControllerSize != 0)
        m_Allocator.Reserve(m_ControllerSize);
    void* memory = m_Allocator.Allocate(sizeof(gaitora::ControllerConstant), 8);
    if (memory == nullptr)
        return;
    std::memset(memory, 0, sizeof(gaitora::ControllerConstant));
    m_Controller = new (memory) gaitora::ControllerConstant();
}

void AnimatorController::RefuseInvalidController()
{
    if (m_Controller == nullptr)
        return;
    if (const char* reason = controllerstore::ValidateControllerConstant(*m_Controller))
    {
        ErrorStringObject(FormatText("The animator controller %s is damaged (%s): it plays nothing", GetName(), reason), this);
        // Refused: an empty root stands in, so the evaluators never see the damaged records.
        m_Controller = nullptr;
        m_ControllerSize = 0;
        ReserveController();
    }
}

core::string AnimatorController::StringFromID(uint32_t id) const
{
    for (const TOSEntry& e : m_TOS)
        if (e.first == id)
            return e.second;
    return core::string();
}

void AnimatorController::AddName(const char* name)
{
    const uint32_t id = AnimatorStringToHash(name);
    for (const TOSEntry& e : m_TOS)
        if (e.first == id)
            return;
    TOSEntry entry;
    entry.first = id;
    entry.second = name;
    m_TOS.push_back(entry);
}

void AnimatorController::AddClip(AnimationClip* clip)
{
    m_AnimationClips.push_back(PPtr<AnimationClip>(clip));
    BuildAuthoredConstant();
}

void AnimatorController::AddState(const char* name, int32_t motion, const char* trigger, bool loop, float speed)
{
    AuthoredState state;
    state.nameID = AnimatorStringToHash(name);
    state.triggerID = trigger != nullptr && trigger[0] != '\0' ? AnimatorStringToHash(trigger) : 0;
    state.motion = motion;
    state.loop = loop;
    state.speed = speed;
    m_AuthoredStates.push_back(state);
    AddName(name);
    if (state.triggerID != 0)
        AddName(trigger);
    BuildAuthoredConstant();
}

void AnimatorController::SetDefaultState(uint32_t index)
{
    m_AuthoredDefaultState = index;
    BuildAuthoredConstant();
}

void AnimatorController::AddParameter(const char* name, uint32_t type)
{
    const uint32_t id = AnimatorStringToHash(name);
    if (type != gaitora::kFloatType && type != gaitora::kInt32Type && type != gaitora::kBoolType)
        return;
    for (const AuthoredParameter& p : m_AuthoredParameters)
        if (p.id == id)
            return;
    m_AuthoredParameters.push_back({id, type});
    AddName(name);
    BuildAuthoredConstant();
}

void AnimatorController::BuildAuthoredConstant()
{
    using namespace gaitora;
    // The blob and the animation set are made anew; the old ones stay unused in the allocator until it is reset.
    m_AnimationSet = nullptr;
    m_Controller = nullptr;
    m_Allocator.Reset();
    if (m_AuthoredStates.empty())
        return;
    StateMachineBuilder b(m_Allocator);
    std::vector<StateConstant*> states;
    std::vector<TransitionConstant*> anyState;
    std::vector<ValueConstant> parameters;
    // Each kind counts its own slots; triggers share the bools'.
    uint32_t floats = 0, ints = 0, bools = 0;
    for (const AuthoredParameter& p : m_AuthoredParameters)
        parameters.push_back(ValueConstant{p.id, p.type,
            p.type == kFloatType ? floats++ : p.type == kInt32Type ? ints++ : bools++});
    for (size_t i = 0; i < m_AuthoredStates.size(); ++i)
    {
        const AuthoredState& authored = m_AuthoredStates[i];
        const bool plays = authored.motion >= 0 && size_t(authored.motion) < m_AnimationClips.size();
        StateConstant* state = b.State(authored.nameID, plays ? b.Clip(uint32_t(authored.motion)) : nullptr);
        state->m_Speed = authored.speed;
        state->m_Loop = authored.loop;
        states.push_back(state);
        if (authored.triggerID == 0)
            continue;
        // One trigger parameter per name; every state it enters has an any-state transition on it.
        bool known = false;
        for (const ValueConstant& p : parameters)
            known = known || p.m_ID == authored.triggerID;
        if (!known)
            parameters.push_back(ValueConstant{authored.triggerID, kTriggerType, bools++});
        TransitionConstant* enter = b.Transition(uint32_t(i), 0.0f, {b.Condition(kConditionIf, authored.triggerID)});
        enter->m_CanTransitionToSelf = true;
        enter->m_FullPathID = enter->m_ID = authored.nameID;
        anyState.push_back(enter);
    }
    StateMachineConstant* machine = b.Machine(states, anyState);
    machine->m_DefaultState = m_AuthoredDefaultState < states.size() ? m_AuthoredDefaultState : 0;

    ValueArrayConstant* values = b.New<ValueArrayConstant>();
    values->m_ValueArray = b.Array(parameters);
    ValueArray* defaults = b.New<ValueArray>();
    defaults->m_BoolValues = b.Array(std::vector<uint8_t>(bools, 0));
    if (floats != 0)
        defaults->m_FloatValues = b.Array(std::vector<float>(floats, 0.0f));
    if (ints != 0)
        defaults->m_IntValues = b.Array(std::vector<int32_t>(ints, 0));

    LayerConstant* layer = b.New<LayerConstant>();
    layer->m_DefaultWeight = 1.0f;
    ControllerConstant* constant = b.New<ControllerConstant>();
    constant->m_LayerCount = 1;
    OffsetPtr<LayerConstant>* layers = AllocateOffsetPtrArray(m_Allocator, 1, OffsetPtr<LayerConstant>());
    layers[0] = layer;
    constant->m_LayerArray = layers;
    constant->m_StateMachineCount = 1;
    OffsetPtr<StateMachineConstant>* machines = AllocateOffsetPtrArray(m_Allocator, 1, OffsetPtr<StateMachineConstant>());
    machines[0] = machine;
    constant->m_StateMachineArray = machines;
    constant->m_Values = values;
    constant->m_DefaultValues = defaults;
    m_Controller = constant;
    // Upper bound of the blob's bytes: what the readers reserve.
    size_t bytes = 0;
    for (const memory::ChainedAllocator::BlockHeader* block = m_Allocator.GetFirstBlock(); block != nullptr; block = block->next)
        bytes += block->capacity;
    m_ControllerSize = uint32_t(bytes);
}
