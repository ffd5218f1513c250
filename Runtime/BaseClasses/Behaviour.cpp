/*
 * Ties the enabled flag and hierarchy activity to membership in the update managers. Loading and
 * SetEnabled both go through UpdateManagerState, which compares the wanted state with the recorded
 * one and calls the subclass's join or leave hook only on a change; Deactivate leaves directly.
 */
#include "Runtime/BaseClasses/Behaviour.h"

#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(Behaviour, kClassBehaviour)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassBehaviour, &CreateBehaviourManagers, nullptr, &DestroyBehaviourManagers)

Behaviour::Behaviour(MemLabelId label, ObjectCreationMode mode)
    : Sedge::Component(label, mode)
    , m_Enabled(1)
    , m_IsAddedToManagers(0)
{
}

Behaviour::~Behaviour() = default;

void Behaviour::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    UpdateManagerState(IsActiveInHierarchy());
}

void Behaviour::Deactivate(int mode)
{
    Super::Deactivate(mode);
    // Leaves without asking for the hierarchy state; the flag keeps a second Deactivate from
    // leaving twice.
    if (m_IsAddedToManagers)
    {
        m_IsAddedToManagers = 0;
        LeaveUpdateManagers();
    }
}

void Behaviour::SetEnabled(bool enabled)
{
    if ((m_Enabled != 0) == enabled)
        return;
    // Stored as exactly 0 or 1, because UpdateManagerState compares this byte directly with
    // m_IsAddedToManagers.
    m_Enabled = enabled ? 1 : 0;
    UpdateManagerState(IsActiveInHierarchy());
}

void Behaviour::UpdateManagerState(bool active)
{
    // The flag changes before the virtual call so that a re-entrant call sees
    // the new state.
    if (active)
    {
        // Equal flags mean nothing to do: enabled and joined (1, 1), or disabled and absent (0,
        // 0).
        if (m_IsAddedToManagers == m_Enabled)
            return;
        if (m_Enabled)
        {
            m_IsAddedToManagers = 1;
            JoinUpdateManagers();
            return;
        }
    }
    else if (m_IsAddedToManagers == 0)
    {
        return;
    }
    // Reached only by a joined behaviour that is now disabled or inactive.
    m_IsAddedToManagers = 0;
    LeaveUpdateManagers();
}

template<class TransferFunction>
void Behaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    if constexpr (requires { transfer.Align(); })
        transfer.Align();
}

IMPLEMENT_OBJECT_SERIALIZE(Behaviour)

// Subclasses' transfers visit this part with every visitor.
template void Behaviour::Transfer(SequentialBinaryWrite&);
template void Behaviour::Transfer(SequentialBinaryRead&);
template void Behaviour::Transfer(InstanceIDRemapTransfer&);
void Behaviour::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void Behaviour::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }
