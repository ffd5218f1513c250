/*
 * Delivers state and sub-state machine messages to the managed methods of the behaviours on a
 * controller's states. One table serves both sides: registration binds each method name to a slot
 * with a signature check, and delivery turns a message ID back into that slot. Both kinds of
 * message end in Deliver, which finds the range for a state and layer, follows its indices to
 * behaviour instance IDs and invokes the methods in turn. Scripts run inside that loop, so the
 * sender is asked again before each behaviour.
 */
#include "Modules/Animation/StateMachineBehaviourPlayer.h"

#include <algorithm>

#include "Modules/Animation/Animator.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/Director/AnimatorControllerPlayable.h"
#include "Modules/Animation/ScriptBindings/AnimatorBindings.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

namespace
{
constexpr char kAnimationAssembly[] = "SedgeEngine.AnimationModule.dll";

struct MessageEntry
{
    uint32_t id;
    int slot;
    const char* name;
};
// MessageSlot and RegisterMessages both read this table, so a method is looked up in the slot it
// was registered under: ID 4 gives slot 23, OnStateUpdate.
const MessageEntry kMessages[] = {
    {kStateMessageEnter, 21, "OnStateEnter"},
    {kStateMessageExit, 22, "OnStateExit"},
    {kStateMessageUpdate, 23, "OnStateUpdate"},
    {kStateMessageMove, 24, "OnStateMove"},
    {kStateMessageIK, 25, "OnStateIK"},
    {kStateMachineMessageEnter, 26, "OnStateMachineEnter"},
    {kStateMachineMessageExit, 27, "OnStateMachineExit"},
};

sr::Class* AnimationClass(const char* nameSpace, const char* name)
{
    return FindManagedClass(kAnimationAssembly, nameSpace, name);
}

// Declared below the behaviour base only: the base's empty hooks are not messages.
bool DeclaredBelowBase(sr::Method* method)
{
    const sr::Class* base = AnimationClass("SedgeEngine", "StateMachineBehaviour");
    // When the base class cannot be found the method is accepted, so a failed lookup does not
    // silence the messages.
    return base == nullptr || ManagedMethodClass(method) != base;
}

// The short form's parameters, then the controller playable in the long form;
// any other count is taken unchecked.
sr::Method* CheckMessage(sr::Method* method, sr::Class* klass, Object* context, bool state)
{
    if (!DeclaredBelowBase(method))
        return nullptr;
    sr::Class* animator = AnimationClass("SedgeEngine", "Animator");
    sr::Class* info = AnimationClass("SedgeEngine", "AnimatorStateInfo");
    CommonScriptingClasses* common = CommonScriptingClassesInstance();
    sr::Class* integer = common != nullptr ? common->int32 : nullptr;
    sr::Class* playable = AnimationClass("SedgeEngine.Animations", "AnimatorControllerPlayable");
    const int count = ManagedMethodParameterCount(method);
    // The count tells the forms apart: a state method with four parameters is checked as animator,
    // state info, int32, playable; with three the playable is left out.
    if (state && count == 4)
        return CheckMethodSignature(method, klass, animator, info, integer, playable, context) ? method : nullptr;
    if (state && count == 3)
        return CheckMethodSignature(method, klass, animator, info, integer, context) ? method : nullptr;
    if (!state && count == 3)
        return CheckMethodSignature(method, klass, animator, integer, playable, context) ? method : nullptr;
    if (!state && count == 2)
        return CheckMethodSignature(method, klass, animator, integer, context) ? method : nullptr;
    return method;
}

sr::Method* CheckStateMessage(sr::Method* method, sr::Class* klass, Object* context)
{
    return CheckMessage(method, klass, context, true);
}

sr::Method* CheckStateMachineMessage(sr::Method* method, sr::Class* klass, Object* context)
{
    return CheckMessage(method, klass, context, false);
}
}

int StateMachineBehaviourPlayer::MessageSlot(uint32_t message)
{
    for (const MessageEntry& entry : kMessages)
        if (entry.id == message)
            return entry.slot;
    return -1;
}

void StateMachineBehaviourPlayer::RegisterMessages()
{
    // The IDs are ascending bits, so one comparison picks the check: 16 (IK) is below 32 and takes
    // the state form, 32 and 64 take the state machine form.
    for (const MessageEntry& entry : kMessages)
        RegisterMessageMethod(entry.slot, entry.id < kStateMachineMessageEnter ? &CheckStateMessage : &CheckStateMachineMessage,
            entry.name);
}

void StateMachineBehaviourPlayer::SetAnimator(Animator* animator)
{
    // Kept as an instance ID, 0 for none, so GetAnimator looks the object up on each use instead
    // of holding a pointer to it.
    m_Animator = animator != nullptr ? animator->GetInstanceID() : 0;
}

Animator* StateMachineBehaviourPlayer::GetAnimator() const
{
    return dynamic_cast<Animator*>(Object::IDToPointer(m_Animator));
}

bool StateMachineBehaviourPlayer::FireStateMessage(const AnimatorStateInfo& info, int32_t layer, uint32_t message)
{
    const ScriptStateInfo record = ToScriptStateInfo(info);
    return Deliver(info.m_FullPath, layer, &record, 0, message);
}

bool StateMachineBehaviourPlayer::FireStateMachineMessage(uint32_t pathHash, uint32_t layer, uint32_t message)
{
    // The path hash goes in twice, as the lookup key and as the script's int argument; the layer
    // serves only the lookup.
    return Deliver(pathHash, int32_t(layer), nullptr, pathHash, message);
}

bool StateMachineBehaviourPlayer::Deliver(uint32_t id, int32_t layer, const void* stateInfo, uint32_t pathHash,
    uint32_t message)
{
    if (m_Sender == nullptr)
        return false;
    const StateMachineBehaviourVectorDescription* description = m_Sender->GetStateMachineBehaviourVectorDescription();
    if (description == nullptr)
        return false;
    const auto& ranges = description->m_StateMachineBehaviourRanges;
    // The binary search needs the ranges sorted by state ID, then layer: key (7, 1) comes after
    // (7, 0) and before (8, 0). lower_bound gives the first range not below the key, hence the
    // equality test after it.
    auto found = std::lower_bound(ranges.begin(), ranges.end(), std::make_pair(id, layer),
        [](const StateBehaviourRange& range, const std::pair<uint32_t, int32_t>& key) {
            return range.first.m_StateID != key.first ? range.first.m_StateID < key.first : range.first.m_LayerIndex < key.second;
        });
    if (found == ranges.end() || found->first.m_StateID != id || found->first.m_LayerIndex != layer)
        return false;
    const StateRange range = found->second;
    Animator* animator = GetAnimator();
    ScriptingObjectPtr animatorObject = animator != nullptr ? ManagedWrapperForObject(animator) : nullptr;
    HPlayable handle = m_Playable != nullptr ? m_Playable->GetHandle() : HPlayable();
    const int slot = MessageSlot(message);
    const size_t indexCount = description->m_StateMachineBehaviourIndices.size();
    bool called = false;
    // The index array bounds the loop too: a range starting at 4 with count 3 over six indices
    // visits 4 and 5.
    for (uint32_t i = range.m_StartIndex; i < range.m_StartIndex + range.m_Count && i < indexCount; ++i)
    {
        // A method just called may have ended the sender, so this comes before its list and the
        // description are read again.
        if (!m_Sender->IsSenderAlive())
            break;
        // Read afresh: a call may change the list.
        const dynamic_array<int32_t>& behaviours = m_Sender->GetStateMachineBehaviours();
        const uint32_t position = description->m_StateMachineBehaviourIndices[i];
        if (position >= behaviours.size())
            continue;
        MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(Object::IDToPointer(behaviours[position]));
        if (behaviour == nullptr || !behaviour->IsInstanceAlive() || !behaviour->GetEnabled())
            continue;
        if (slot < 0)
        {
            WarningStringObject(FormatText("Unknown Message ID: %x", message), animator);
            continue;
        }
        ScriptingMethodPtr method = behaviour->GetMethod(slot);
        if (method == nullptr)
            continue;
        ScriptingInvocation invocation(behaviour->GetScriptInstance(), method);
        invocation.AddObject(animatorObject);
        if (stateInfo != nullptr)
        {
            invocation.AddStructPointer(const_cast<void*>(stateInfo));
            invocation.AddInt32(layer);
        }
        else
            invocation.AddInt32(int32_t(pathHash));
        // Arguments follow the declared order, so the playable goes last: fourth after animator,
        // info and layer, or third after animator and path hash.
        if (ManagedMethodParameterCount(method) == (stateInfo != nullptr ? 4 : 3))
            invocation.AddStructPointer(&handle);
        invocation.SetLogException(true, behaviour->GetInstanceID());
        System::Exception* exception = nullptr;
        invocation.Invoke(&exception);
        // One call without an exception is enough for true; a method that throws does not keep the
        // message from the remaining behaviours.
        called = called || exception == nullptr;
    }
    return called;
}
