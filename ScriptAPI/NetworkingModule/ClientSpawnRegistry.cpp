/*
 * Runs the client's side of joining: it announces readiness, asks the server to add, rejoin or
 * remove local players, and keeps the slot list for them. SendReady, or a RequestAddPlayer given a
 * connection, sets the ready connection, and the later requests go out over it. RequestAddPlayer
 * only makes room for a player; its object enters the list through AdoptLocalPlayer. A target set
 * by SetRejoinTarget turns the next add request into rejoin requests. ResetAll takes the shared
 * static state back to a blank one.
 */
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"

#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"

#include "ScriptAPI/NetworkingModule/LocalNetworkClient.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkSupport.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"

namespace SedgeEngine::Networking
{
// The list is made on first use, so the methods here go through this getter and need no null test
// of their own. ResetAll puts a new list in place, so a pointer kept across it still shows the old
// players.
ClientSpawnRegistry::Players* ClientSpawnRegistry::get_localPlayers()
{
    if (s_LocalPlayers == nullptr)
        s_LocalPlayers = sr::New<Players>();
    return s_LocalPlayers;
}

// Made on first use like the player list, but ResetAll resets the table's contents and keeps the
// table itself.
NetworkObjectTable* ClientSpawnRegistry::get_objectTable()
{
    if (s_Objects == nullptr)
        s_Objects = sr::New<NetworkObjectTable>();
    return s_Objects;
}

System::String* ClientSpawnRegistry::AssetIdText(NetworkAssetId id)
{
    GameObject* prefab = nullptr;
    // Prefabs are asked first, so an id that has both a prefab and a spawn handler gives the
    // prefab's name.
    if (NetworkObjectTable::TryGetPrefab(id, prefab))
        return prefab->get_name();
    SpawnHandler* handler = nullptr;
    if (NetworkObjectTable::TryGetSpawnHandler(id, handler))
        return NetworkSupport::DelegateMethodName(handler);
    return sr::Str("unknown asset");
}

bool ClientSpawnRegistry::SendReady(NetworkConnection* connection)
{
    // Tested before the connection is looked at, so a second call fails even for a different
    // connection. MarkNotReady, ForgetConnection or ResetAll has to drop the flag first.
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
    // The flag and the connection are set together because RequestAddPlayer, when given no
    // connection, takes the flag to mean that s_ReadyConnection can be used.
    s_IsReady = true;
    s_ReadyConnection = connection;
    connection->set_ready(true);
    return true;
}

// Empties the list in place, so pointers to it stay current. The slots held by the ready
// connection are not touched here.
void ClientSpawnRegistry::ClearPlayerSlots() { get_localPlayers()->Clear(); }

void ClientSpawnRegistry::ForgetConnection(NetworkConnection* connection)
{
    // Only the connection in use counts: if an older one goes away after another has taken its
    // place, the client stays ready on the newer one.
    if (connection != nullptr && connection == s_ReadyConnection && s_IsReady)
    {
        s_IsReady = false;
        s_ReadyConnection = nullptr;
    }
}

void ClientSpawnRegistry::ResetAll()
{
    get_objectTable()->ResetAll();
    // A fresh list rather than a Clear, so whoever still holds the old list keeps its entries.
    s_LocalPlayers = sr::New<Players>();
    s_ReadyConnection = nullptr;
    s_IsReady = false;
    s_IsSpawnFinished = false;
    // With -1 no rejoin is pending; the peers are dropped along with it, since they only serve
    // that id.
    s_ReconnectId = -1;
    s_Peers = nullptr;
    s_SceneObjectsToSpawn = nullptr;
    s_PendingOwners = sr::New<PendingOwners>();
    INetworkTransport* transport = NetworkTransportSlot::Current();
    // The transport is shut down and then initialised again, so after a reset it is started afresh
    // and not left stopped.
    transport->Shutdown();
    transport->Init();
}

// The result and the out slot tell different things: false with a null slot means there is no
// entry, while false with a slot means an entry whose game object is missing or destroyed.
bool ClientSpawnRegistry::TryGetPlayerSlot(int16_t id, sr::Out<NetworkPlayerSlot*> slot)
{
    // Cleared first so that both early returns leave the caller with null rather than an old
    // value.
    slot = nullptr;
    Players* players = get_localPlayers();
    // A lookup does not grow the list: with two entries, ids 0 and 1 pass and 2 is refused.
    if (id < 0 || id >= players->get_Count())
    {
        if (LogFilter::WarnEnabled())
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

// Puts a player's real object into its slot, replacing the empty entry that RequestAddPlayer left
// there, and tells the ready connection about it.
void ClientSpawnRegistry::AdoptLocalPlayer(NetworkIdentity* identity, int16_t id)
{
    if (LogFilter::DebugEnabled())
        Debug::LogWarning(sr::Str(("Local player taken into slot " + std::to_string(id)).c_str()));
    Players* players = get_localPlayers();
    if (id >= players->get_Count())
    {
        LogNetworkWarning("The local players grow to slot " + std::to_string(id));
        // Slots are indexed by id, so the gap is filled with empty entries: with one entry and id
        // 3, three are added and the count becomes 4. The set_Item below needs that index to
        // exist.
        while (id >= players->get_Count())
            players->Add(sr::New<NetworkPlayerSlot>());
    }
    auto* slot = sr::New<NetworkPlayerSlot>(identity->get_gameObject(), id);
    slot->m_Identity = identity;
    players->set_Item(id, slot);
    // The same slot object goes to the list and to the connection, which is where RequestAddPlayer
    // and RequestRemovePlayer look a player up. Without a connection the player is in the list
    // alone.
    if (s_ReadyConnection == nullptr)
        LogNetworkWarning("A local player without a ready connection");
    else
        s_ReadyConnection->SetPlayerSlot(slot);
}

// The id and the peers belong together and are replaced as a pair; -1 with null peers cancels a
// rejoin.
void ClientSpawnRegistry::SetRejoinTarget(int32_t connectionId, sr::Array<PeerDescriptionMessage*>* peers)
{
    s_ReconnectId = connectionId;
    s_Peers = peers;
    LogNetworkDebug("Rejoin target connection " + std::to_string(connectionId));
}

namespace
{
// The extra message's bytes, written as it serialises itself.
void PutExtra(NetworkMessageBase* extra, sr::Out<sr::Array<uint8_t>*> data, sr::Out<int32_t> size)
{
    // With no extra message the outputs are left alone, so the request keeps the data and size it
    // was constructed with.
    if (extra == nullptr)
        return;
    auto* writer = sr::New<NetworkWriter>();
    extra->Serialize(writer);
    *data = writer->CopyWrittenBytes();
    *size = (*data)->get_Length();
}
}

// Checks the id, makes room in the list, settles which connection to use, and then sends either a
// join or the rejoin requests. True means the request was passed on; no player object is created
// here.
bool ClientSpawnRegistry::RequestAddPlayer(NetworkConnection* connection, int16_t id, NetworkMessageBase* extra)
{
    if (id < 0)
    {
        LogNetworkError("A player slot id cannot be negative: " + std::to_string(id));
        return false;
    }
    // The limit itself is allowed: 32 passes and 33 is refused. Ids 17 to 32 pass with a warning,
    // and 16 passes without one.
    if (id > kMaxSlotId)
    {
        LogNetworkError("A player slot id is at most " + std::to_string(kMaxSlotId) + ": " + std::to_string(id));
        return false;
    }
    if (id > kQuietSlots)
        LogNetworkWarning("A player slot id above " + std::to_string(kQuietSlots) + ": " + std::to_string(id));
    // The list grows before the connection is checked, so a request refused further down still
    // leaves its empty slots behind. Id 2 on an empty list adds three.
    Players* players = get_localPlayers();
    while (players->get_Count() <= id)
        players->Add(sr::New<NetworkPlayerSlot>());
    if (connection == nullptr)
    {
        // Without a connection the one already made ready is used, so the client must be ready by
        // now.
        if (!s_IsReady)
        {
            LogNetworkError("A player asked for before the client is ready");
            return false;
        }
    }
    else
    {
        // A connection given here becomes the ready one at once, without the SetReady message that
        // SendReady sends, and replaces any earlier one.
        s_IsReady = true;
        s_ReadyConnection = connection;
    }
    NetworkPlayerSlot* existing = nullptr;
    // An entry alone does not block the request; it must have a live game object. A slot whose
    // player was destroyed can therefore be asked for again.
    if (s_ReadyConnection->GetPlayerSlot(id, existing) && SedgeEngine::Object::op_Implicit(existing->m_GameObject))
    {
        LogNetworkError("The client has a player in slot " + std::to_string(id) + " already");
        return false;
    }
    LogNetworkDebug("Asking for player " + std::to_string(id) + " on connection " + std::to_string(s_ReadyConnection->m_TransportConnectionId));
    // While a rejoin is pending the requests cover the players listed for the old connection, and
    // the id passed in is not part of them.
    if (IsRejoinPending())
        return SendRejoinRequests(extra);
    auto* join = sr::New<PlayerJoinMessage>();
    join->m_PlayerSlotId = id;
    PutExtra(extra, join->m_Data, join->m_Size);
    s_ReadyConnection->Send(NetworkMessageType::PlayerJoin, join);
    return true;
}

// Sends one request for each player that the peer list records under the old connection id, then
// clears the target. True means the list was gone through, even if no entry matched.
bool ClientSpawnRegistry::SendRejoinRequests(NetworkMessageBase* extra)
{
    if (!IsRejoinPending())
        return false;
    LogNetworkDebug("Asking to rejoin as connection " + std::to_string(s_ReconnectId));
    if (s_Peers == nullptr)
    {
        // The target is dropped on this path too, so the next RequestAddPlayer sends an ordinary
        // join instead of failing here again.
        SetRejoinTarget(-1, nullptr);
        LogNetworkError("No peers to rejoin with");
        return false;
    }
    for (int32_t i = 0; i < s_Peers->get_Length(); ++i)
    {
        PeerDescriptionMessage* peer = (*s_Peers)[i];
        // Peers without a player list are skipped, as are those of other connections. With target
        // 7 and peers 4 and 7, the latter having two players, two requests go out, both for peer
        // 7.
        if (peer == nullptr || peer->m_Players == nullptr || peer->m_ConnectionId != s_ReconnectId)
            continue;
        for (int32_t j = 0; j < peer->m_Players->get_Length(); ++j)
        {
            const PeerPlayerEntry& entry = (*peer->m_Players)[j];
            auto* rejoin = sr::New<PlayerRejoinMessage>();
            rejoin->m_OldConnectionId = s_ReconnectId;
            rejoin->m_ObjectId = entry.m_ObjectId;
            rejoin->m_PlayerSlotId = entry.m_PlayerSlotId;
            // The extra message is serialised anew for each player, so each request has its own
            // byte array.
            PutExtra(extra, rejoin->m_Data, rejoin->m_Size);
            s_ReadyConnection->Send(NetworkMessageType::PlayerRejoin, rejoin);
        }
    }
    // A rejoin is tried once: with the id back at -1, the next RequestAddPlayer sends a
    // PlayerJoin.
    SetRejoinTarget(-1, nullptr);
    return true;
}

// Tells the server first, then clears the slot in the connection and in the list, and destroys the
// object last. It does not wait for an answer from the server.
bool ClientSpawnRegistry::RequestRemovePlayer(int16_t id)
{
    LogNetworkDebug("Asking to remove player " + std::to_string(id));
    NetworkPlayerSlot* slot = nullptr;
    // Fills the local slot pointer, which still leads to the game object after both slot entries
    // are gone.
    if (s_ReadyConnection == nullptr || !s_ReadyConnection->GetPlayerSlot(id, slot))
    {
        LogNetworkError("No player " + std::to_string(id) + " to remove");
        return false;
    }
    auto* leave = sr::New<PlayerLeaveMessage>();
    leave->m_PlayerSlotId = id;
    s_ReadyConnection->Send(NetworkMessageType::PlayerLeave, leave);
    s_ReadyConnection->RemovePlayerSlot(id);
    // An empty entry takes the player's place instead of the entry being removed, because removal
    // would shift the later players away from their ids.
    get_localPlayers()->set_Item(id, sr::New<NetworkPlayerSlot>());
    SedgeEngine::Object::Destroy(slot->m_GameObject);
    return true;
}

NetworkClient* ClientSpawnRegistry::ConnectInProcess()
{
    auto* client = sr::New<LocalNetworkClient>();
    // The server's objects are prepared for a local client before the client connects to it.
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

// Makes the classes known to the script runtime by name. The static fields listed are those that
// hold references; the plain flags and the reconnect id are left out. Overloaded methods need a
// static_cast to pick the one meant, so a changed signature has to be changed in its cast as well.
void RegisterClientSpawnRegistry(sr::Image* image)
{
    sr::DefineClass<PendingOwner, System::Object>(image, "SedgeEngine.Networking", "PendingOwner")
        .Field("m_ObjectId", &PendingOwner::m_ObjectId)
        .Field("m_PlayerSlotId", &PendingOwner::m_PlayerSlotId);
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
        .StaticField("s_SceneObjectsToSpawn", &R::s_SceneObjectsToSpawn)
        .StaticField("s_PendingOwners", &R::s_PendingOwners)
        .StaticField("s_Peers", &R::s_Peers)
        .Method<&R::SetRejoinTarget>("SetRejoinTarget", {"connectionId", "peers"})
        .Method<&R::AssetIdText>("AssetIdText", {"assetId"})
        .Method<static_cast<void (*)(GameObject*)>(&R::RegisterPrefab)>("RegisterPrefab", {"prefab"})
        .Method<static_cast<void (*)(GameObject*, NetworkAssetId)>(&R::RegisterPrefab)>("RegisterPrefab", {"prefab", "assetId"})
        .Method<static_cast<void (*)(GameObject*, SpawnHandler*, UnspawnHandler*)>(&R::RegisterPrefab)>(
            "RegisterPrefab", {"prefab", "spawnHandler", "unspawnHandler"})
        .Method<&R::UnregisterPrefab>("UnregisterPrefab", {"prefab"})
        .Method<&R::RegisterSpawnHandler>("RegisterSpawnHandler", {"assetId", "spawnHandler", "unspawnHandler"})
        .Method<&R::UnregisterSpawnHandler>("UnregisterSpawnHandler", {"assetId"})
        .Method<&R::ClearSpawners>("ClearSpawners")
        .Method<static_cast<bool (*)(int16_t)>(&R::RequestAddPlayer)>("RequestAddPlayer", {"id"})
        .Method<static_cast<bool (*)(NetworkConnection*, int16_t)>(&R::RequestAddPlayer)>("RequestAddPlayer", {"connection", "id"})
        .Method<static_cast<bool (*)(NetworkConnection*, int16_t, NetworkMessageBase*)>(&R::RequestAddPlayer)>(
            "RequestAddPlayer", {"connection", "id", "extra"})
        .Method<&R::RequestRemovePlayer>("RequestRemovePlayer", {"id"})
        .Method<&R::SendRejoinRequests>("SendRejoinRequests", {"extra"})
        .Method<&R::CollectSceneObjects>("CollectSceneObjects")
        .Method<&R::TakeSceneObject>("TakeSceneObject", {"sceneId"})
        .Method<&R::ClaimPendingOwner>("ClaimPendingOwner", {"identity"})
        .Method<&R::OnSpawnPrefab>("OnSpawnPrefab", {"message"})
        .Method<&R::OnSpawnSceneObject>("OnSpawnSceneObject", {"message"})
        .Method<&R::OnSpawnPhase>("OnSpawnPhase", {"message"})
        .Method<&R::OnObjectGone>("OnObjectGone", {"message"})
        .Method<&R::OnLocalDestroy>("OnLocalDestroy", {"message"})
        .Method<&R::OnLocalHide>("OnLocalHide", {"message"})
        .Method<&R::OnLocalShow>("OnLocalShow", {"message"})
        .Method<&R::OnLocalShowScene>("OnLocalShowScene", {"message"})
        .Method<&R::OnStateUpdate>("OnStateUpdate", {"message"})
        .Method<&R::OnClientCall>("OnClientCall", {"message"})
        .Method<&R::OnEvent>("OnEvent", {"message"})
        .Method<&R::OnListChange>("OnListChange", {"message"})
        .Method<&R::OnAuthority>("OnAuthority", {"message"})
        .Method<&R::OnOwnership>("OnOwnership", {"message"})
        .Method<&R::ConnectInProcess>("ConnectInProcess")
        .Method<&R::ReconnectInProcess>("ReconnectInProcess");
}
}
