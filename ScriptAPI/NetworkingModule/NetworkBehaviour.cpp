#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"

#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkReader.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"

namespace SedgeEngine::Networking
{
NetworkIdentity* NetworkBehaviour::get_Identity()
{
    if (!Object::op_Implicit(m_CachedIdentity))
    {
        m_CachedIdentity = sr::As<NetworkIdentity>(GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
        if (m_CachedIdentity == nullptr)
            LogNetworkError("A networked behaviour's object has no network identity");
    }
    return m_CachedIdentity;
}

bool NetworkBehaviour::get_clientAuthorityAllowed() { return sr::Ref<NetworkIdentity>(get_Identity())->m_ClientAuthorityAllowed; }
bool NetworkBehaviour::get_IsOnServer() { return sr::Ref<NetworkIdentity>(get_Identity())->get_IsOnServer(); }
bool NetworkBehaviour::get_onClient() { return sr::Ref<NetworkIdentity>(get_Identity())->m_OnClient; }
bool NetworkBehaviour::get_isLocalPlayerObject() { return sr::Ref<NetworkIdentity>(get_Identity())->m_IsLocalPlayerObject; }
bool NetworkBehaviour::get_holdsAuthority() { return sr::Ref<NetworkIdentity>(get_Identity())->m_HoldsAuthority; }
NetworkObjectId NetworkBehaviour::get_objectId() { return sr::Ref<NetworkIdentity>(get_Identity())->m_ObjectId; }
NetworkConnection* NetworkBehaviour::get_serverConnection() { return sr::Ref<NetworkIdentity>(get_Identity())->m_ServerConnection; }
NetworkConnection* NetworkBehaviour::get_playerConnection() { return sr::Ref<NetworkIdentity>(get_Identity())->m_PlayerConnection; }
int16_t NetworkBehaviour::get_playerSlotId() { return sr::Ref<NetworkIdentity>(get_Identity())->m_PlayerSlotId; }

void NetworkBehaviour::ClearAllDirtyBits()
{
    m_LastSendTime = Time::get_time();
    m_DirtyBits = 0;
}

int32_t NetworkBehaviour::DirtyChannel()
{
    if (Time::get_time() - m_LastSendTime > SendInterval() && m_DirtyBits != 0)
        return NetworkChannel();
    return -1;
}

bool NetworkBehaviour::SerializeState(NetworkWriter* writer, bool initial)
{
    // An update names the values it carries: none.
    if (!initial)
        sr::Ref<NetworkWriter>(writer)->WriteCompactUInt32(0);
    return false;
}

void NetworkBehaviour::DeserializeState(NetworkReader* reader, bool initial)
{
    if (!initial)
        sr::Ref<NetworkReader>(reader)->ReadCompactUInt32();
}

void RegisterNetworkBehaviour(sr::Image* image)
{
    using B = NetworkBehaviour;
    sr::DefineClass<B, MonoBehaviour>(image, "SedgeEngine.Networking", "NetworkBehaviour")
        .Field("m_DirtyBits", &B::m_DirtyBits, sr::kFieldPrivate)
        .Field("m_LastSendTime", &B::m_LastSendTime, sr::kFieldPrivate)
        .Field("m_HookGuard", &B::m_HookGuard, sr::kFieldPrivate)
        .Field("m_CachedIdentity", &B::m_CachedIdentity, sr::kFieldPrivate)
        .Method<&B::get_dirtyBits>("get_dirtyBits")
        .Method<&B::get_hookGuard>("get_hookGuard")
        .Method<&B::set_hookGuard>("set_hookGuard", {"value"})
        .Method<&B::get_Identity>("get_Identity")
        .Method<&B::get_clientAuthorityAllowed>("get_clientAuthorityAllowed")
        .Method<&B::get_IsOnServer>("get_IsOnServer")
        .Method<&B::get_onClient>("get_onClient")
        .Method<&B::get_isLocalPlayerObject>("get_isLocalPlayerObject")
        .Method<&B::get_holdsAuthority>("get_holdsAuthority")
        .Method<&B::get_objectId>("get_objectId")
        .Method<&B::get_serverConnection>("get_serverConnection")
        .Method<&B::get_playerConnection>("get_playerConnection")
        .Method<&B::get_playerSlotId>("get_playerSlotId")
        .Method<&B::SetDirtyBit>("SetDirtyBit", {"mask"})
        .Method<&B::ClearAllDirtyBits>("ClearAllDirtyBits")
        .Method<&B::DirtyChannel>("DirtyChannel")
        .VirtualMethod<&B::SerializeState>("SerializeState", {"writer", "initial"})
        .VirtualMethod<&B::DeserializeState>("DeserializeState", {"reader", "initial"})
        .VirtualMethod<&B::BeforeClientStart>("BeforeClientStart")
        .VirtualMethod<&B::OnNetworkDestroyed>("OnNetworkDestroyed")
        .VirtualMethod<&B::ServerStarted>("ServerStarted")
        .VirtualMethod<&B::ClientStarted>("ClientStarted")
        .VirtualMethod<&B::LocalPlayerStarted>("LocalPlayerStarted")
        .VirtualMethod<&B::AuthorityStarted>("AuthorityStarted")
        .VirtualMethod<&B::AuthorityStopped>("AuthorityStopped")
        .VirtualMethod<&B::SetLocalVisibility>("SetLocalVisibility", {"visible"})
        .VirtualMethod<&B::CheckObserver>("CheckObserver", {"connection"})
        .VirtualMethod<&B::NetworkChannel>("NetworkChannel")
        .VirtualMethod<&B::SendInterval>("SendInterval");
}
}
