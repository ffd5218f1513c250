#pragma once
// Calls the script messages of the state machine behaviours attached to a
// controller's states: enter, exit, update, move and IK of a state, enter and
// exit of a sub-state machine. Its sender (the controller playable) says which
// behaviours belong to which state; the player finds each behaviour's method
// in its class's message table and adds the controller playable as the last
// argument when the method takes it. Main thread only.
#include <cstdint>

#include "Modules/Animation/gaitora/StateMachineEvaluation.h"
#include "Runtime/Containers/dynamic_array.h"

class Animator;
class AnimatorControllerPlayable;
struct AnimatorStateInfo;
struct StateMachineBehaviourVectorDescription;

// Message IDs (bits of a state event mask).
enum StateMachineBehaviourMessage : uint32_t
{
    kStateMessageEnter = 1,
    kStateMessageExit = 2,
    kStateMessageUpdate = 4,
    kStateMessageMove = 8,
    kStateMessageIK = 16,
    kStateMachineMessageEnter = 32,
    kStateMachineMessageExit = 64,
};

class IStateMachineBehaviourSender
{
public:
    // False once the sender's state is gone: delivery stops at once.
    virtual bool IsSenderAlive() const = 0;
    virtual bool HasStateMachineBehaviours() const = 0;
    // Instance IDs of the behaviours, in the controller's order.
    virtual const dynamic_array<int32_t>& GetStateMachineBehaviours() const = 0;
    // Null when the controller has none.
    virtual const StateMachineBehaviourVectorDescription* GetStateMachineBehaviourVectorDescription() const = 0;

protected:
    ~IStateMachineBehaviourSender() = default;
};

class StateMachineBehaviourPlayer final : public gaitora::StateMachineBehaviourPlayer
{
public:
    explicit StateMachineBehaviourPlayer(IStateMachineBehaviourSender* sender) : m_Sender(sender) {}

    void SetAnimator(Animator* animator);
    Animator* GetAnimator() const;
    void SetPlayable(AnimatorControllerPlayable* playable) { m_Playable = playable; }

    // The script state record (36 bytes) of the state; true when a method ran
    // without a script exception.
    bool FireStateMessage(const AnimatorStateInfo& info, int32_t layer, uint32_t message);
    bool FireStateMachineMessage(uint32_t pathHash, uint32_t layer, uint32_t message) override;

    bool IsSenderAlive() const override { return m_Sender == nullptr || m_Sender->IsSenderAlive(); }
    bool HasBehaviours() const override { return m_Sender != nullptr && m_Sender->HasStateMachineBehaviours(); }
    // A controller with behaviours steps its state machines on the main thread.
    bool IsMainThreadOnly() const override { return true; }

    // The method slot of a message ID in the script message table; -1 for none.
    static int MessageSlot(uint32_t message);
    // Registers the seven messages under their slots (module start-up).
    static void RegisterMessages();

private:
    bool Deliver(uint32_t id, int32_t layer, const void* stateInfo, uint32_t pathHash, uint32_t message);

    int32_t m_Animator = 0;
    AnimatorControllerPlayable* m_Playable = nullptr;
    IStateMachineBehaviourSender* m_Sender;
};
