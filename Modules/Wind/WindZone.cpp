/*
 * Ties a scene component to the wind manager's list through a node it owns. The node gets its
 * source once, at construction; the join and leave hooks then link and unlink it, and the
 * destructor unlinks again in case the zone is still listed.
 */
#include "Modules/Wind/WindZone.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(WindZone, kClassWindZone)

WindZone::WindZone(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
    m_Node.source = this;
}

WindZone::~WindZone()
{
    m_Node.Unlink();
}

void WindZone::JoinUpdateManagers()
{
    // Without a manager the zone stays unlinked, and it does not join later until this hook runs
    // again.
    if (WindManager* manager = WindManager::Get())
        manager->AddSource(m_Node);
}

void WindZone::LeaveUpdateManagers()
{
    m_Node.Unlink();
}

Transform* WindZone::GetWindTransform() const
{
    GameObject* go = GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}

template<class TransferFunction>
void WindZone::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mode, "m_Mode");
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_WindMain, "m_WindMain");
    transfer.Transfer(m_WindTurbulence, "m_WindTurbulence");
    transfer.Transfer(m_WindPulseMagnitude, "m_WindPulseMagnitude");
    transfer.Transfer(m_WindPulseFrequency, "m_WindPulseFrequency");
}

IMPLEMENT_OBJECT_SERIALIZE(WindZone)
INSTANTIATE_OBJECT_TRANSFER(WindZone)
