#pragma once
// What tests read back from a controller's blob: the first layer's state
// machine, and per state the trigger of the any-state transition entering it.
#include <cstdint>

#include "Modules/Animation/RuntimeAnimatorController.h"
#include "Modules/Animation/gaitora/ControllerConstant.h"
#include "Modules/Animation/gaitora/StateMachine.h"

namespace controller_test
{
inline const gaitora::StateMachineConstant* FirstStateMachine(const RuntimeAnimatorController& controller)
{
    const gaitora::ControllerConstant* c = controller.GetControllerConstant();
    if (c == nullptr || c->m_LayerCount == 0 || c->m_StateMachineCount == 0)
        return nullptr;
    return c->m_StateMachineArray[c->m_LayerArray[0]->m_StateMachineIndex].Get();
}

// 0 when no any-state transition on a trigger enters the state.
inline uint32_t TriggerOf(const gaitora::StateMachineConstant& machine, uint32_t state)
{
    for (const gaitora::OffsetPtr<gaitora::TransitionConstant>& t : machine.m_AnyStateTransitionConstantArray)
        if (t->m_DestinationState == state && t->m_ConditionConstantArray.count != 0)
            return t->m_ConditionConstantArray[0]->m_EventID;
    return 0;
}

// The clip index of the state's blend tree, -1 for none.
inline int32_t ClipOf(const gaitora::StateConstant& state)
{
    if (state.m_BlendTreeConstantArray.count == 0 || state.m_BlendTreeConstantArray[0].IsNull())
        return -1;
    const gaitora::BlendTreeConstant& tree = *state.m_BlendTreeConstantArray[0];
    return tree.m_NodeArray.count != 0 ? int32_t(tree.m_NodeArray[0]->m_ClipID) : -1;
}
}
