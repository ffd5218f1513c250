#include "ScriptAPI/NetworkingModule/NetworkServerState.h"

#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"

namespace SedgeEngine::Networking
{
bool NetworkServerState::s_Active = false;
bool NetworkServerState::s_HasLocalClient = false;

namespace
{
// A C++ static, so a collector root.
NetworkObjectTable* s_Table = nullptr;
}

NetworkObjectTable* NetworkServerState::Table()
{
    if (s_Table == nullptr)
        s_Table = sr::New<NetworkObjectTable>();
    return s_Table;
}

void NetworkServerState::ForgetObjects()
{
    if (s_Table == nullptr)
        return;
    for (auto entry : *s_Table->m_Objects)
        if (SedgeEngine::Object::op_Implicit(entry.value))
            entry.value->RequestReset();
    // A new table: a frame still going over the old one is left undisturbed.
    s_Table = sr::New<NetworkObjectTable>();
}

void NetworkServerState::RegisterSpawned(NetworkIdentity* identity) { SpawnedObjects()->set_Item(identity->m_ObjectId, identity); }

NetworkIdentity* NetworkServerState::FindSpawned(NetworkObjectId id)
{
    NetworkIdentity* identity = nullptr;
    SpawnedObjects()->TryGetValue(id, identity);
    return identity;
}

void NetworkServerState::DestroyObject(NetworkIdentity* identity)
{
    identity->NotifyNetworkDestroy();
    SpawnedObjects()->Remove(identity->m_ObjectId);
    identity->DropAllObservers();
}
}
