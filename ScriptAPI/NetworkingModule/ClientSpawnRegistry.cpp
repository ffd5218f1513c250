#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"

#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"

#include "ScriptAPI/NetworkingModule/LocalNetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"

namespace SedgeEngine::Networking
{
ClientSpawnRegistry::Players* ClientSpawnRegistry::get_localPlayers()
{
    if (s_LocalPlayers == nullptr)
        s_LocalPlayers = sr::New<Players>();
    return s_LocalPlayers;
}

NetworkObjectTable* ClientSpawnRegistry::get_objectTable()
{
    if (s_Objects == nullptr)
        s_Objects = sr::New<NetworkObjectTable>();
    return s_Objects;
}

bool ClientSpawnRegistry::SendReady(NetworkConnection* connection)
{
    if (s_IsReady)
    {
        LogNetworkError("The client is ready already");
        return false;
    }
    LogNetworkDebug("The client tells the server it is ready");
    if (connection == nullptr)
    {
        LogNetworkError("Ready: no connection to tell");
        return false;
    }
    connection->Send(NetworkMessageType::SetReady, sr::New<SetReadyMessage>());
    s_IsReady = true;
    s_ReadyConnection = connection;
    connection->set_ready(true);
    return true;
}

void ClientSpawnRegistry::ClearPlayerSlots() { get_localPlayers()->Clear(); }

void ClientSpawnRegistry::ForgetConnection(NetworkConnection* connection)
{
    if (connection != nullptr && connection == s_ReadyConnection && s_IsReady)
    {
        s_IsReady = false;
        s_ReadyConnection = nullptr;
    }
}

void ClientSpawnRegistry::ResetAll()
{
    get_objectTable()->ResetAll();
    s_LocalPlayers = sr::New<Players>();
    s_ReadyConnection = nullptr;
    s_IsReady = false;
    s_IsSpawnFinished = false;
    s_ReconnectId = -1;
    INetworkTransport* transport = NetworkTransportSlot::Current();
    transport->Shutdown();
    transport->Init();
}

bool ClientSpawnRegistry::TryGetPlayerSlot(int16_t id, sr::Out<NetworkPlayerSlot*> slot)
{
    slot = nullptr;
    Players* players = get_localPlayers();
    if (id < 0 || id >= players->get_Count())
    {
        if (LogFilter::get_logWarn())
            Debug::Log(sr::Str(("No local player slot " + std::to_string(id)).c_str()));
        return false;
    }
    NetworkPlayerSlot* entry = players->get_Item(id);
    if (entry == nullptr)
    {
        LogNetworkWarning("Local player slot " + std::to_string(id) + " is empty");
        return false;
    }
    slot = entry;
    return SedgeEngine::Object::op_Implicit(entry->m_GameObject);
}

void ClientSpawnRegistry::AdoptLocalPlayer(NetworkIdentity* identity, int16_t id)
{
    if (LogFilter::get_logDebug())
        Debug::LogWarning(sr::Str(("Local player taken into slot " + std::to_string(id)).c_str()));
    Players* players = get_localPlayers();
    if (id >= players->get_Count())
    {
        LogNetworkWarning("The local players grow to slot " + std::to_string(id));
        while (id >= players->get_Count())
            players->Add(sr::New<NetworkPlayerSlot>());
    }
    auto* slot = sr::New<NetworkPlayerSlot>(identity->get_gameObject(), id);
    slot->m_Identity = identity;
    players->set_Item(id, slot);
    if (s_ReadyConnection == nullptr)
        LogNetworkWarning("A local player without a ready connection");
    else
        s_ReadyConnection->SetPlayerSlot(slot);
}

void ClientSpawnRegistry::RegisterClientHandlers(NetworkClient*, bool) {}

NetworkClient* ClientSpawnRegistry::ConnectInProcess()
{
    auto* client = sr::New<LocalNetworkClient>();
    NetworkServer::get_instance()->StartLocalClientObjects();
    client->ConnectToLocalServer(true);
    return client;
}

NetworkClient* ClientSpawnRegistry::ReconnectInProcess()
{
    auto* client = sr::New<LocalNetworkClient>();
    NetworkServer::get_instance()->StartLocalClientObjects();
    client->ConnectToLocalServer(false);
    return client;
}

void RegisterClientSpawnRegistry(sr::Image* image)
{
    using R = ClientSpawnRegistry;
    sr::DefineClass<R, System::Object>(image, "SedgeEngine.Networking", "ClientSpawnRegistry")
        .StaticField("s_LocalPlayers", &R::s_LocalPlayers)
        .StaticField("s_ReadyConnection", &R::s_ReadyConnection)
        .StaticField("s_Objects", &R::s_Objects)
        .Method<&R::get_objects>("get_objects")
        .Method<&R::FindObject>("FindObject", {"objectId"})
        .Method<&R::RecordObject>("RecordObject", {"objectId", "gameObject"})
        .Method<&R::DestroyClientObjects>("DestroyClientObjects")
        .Method<&R::get_localPlayers>("get_localPlayers")
        .Method<&R::get_isReady>("get_isReady")
        .Method<&R::get_readyConnection>("get_readyConnection")
        .Method<&R::get_reconnectId>("get_reconnectId")
        .Method<&R::IsRejoinPending>("IsRejoinPending")
        .Method<&R::MarkNotReady>("MarkNotReady")
        .Method<&R::SendReady>("SendReady", {"connection"})
        .Method<&R::ClearPlayerSlots>("ClearPlayerSlots")
        .Method<&R::ForgetConnection>("ForgetConnection", {"connection"})
        .Method<&R::ResetAll>("ResetAll")
        .Method<&R::TryGetPlayerSlot>("TryGetPlayerSlot", {"id", "slot"})
        .Method<&R::AdoptLocalPlayer>("AdoptLocalPlayer", {"identity", "id"})
        .Method<&R::RegisterClientHandlers>("RegisterClientHandlers", {"client", "inProcess"})
        .Method<&R::ConnectInProcess>("ConnectInProcess")
        .Method<&R::ReconnectInProcess>("ReconnectInProcess");
}
}
