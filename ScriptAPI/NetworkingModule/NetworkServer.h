#pragma once
// The process-wide server: a lazily made singleton owning the server host, the
// in-process connection to a host's own client, the connections a program
// attaches itself, and the rules for sending to all, ready or observing peers.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/NetworkingModule/NetworkServerHost.h"
#include "ScriptAPI/NetworkingModule/NetworkServerState.h"
#include "ScriptAPI/VNETModule/NetworkMatch.h"

namespace SedgeEngine
{
struct GameObject;
}

namespace SedgeEngine::Networking
{
struct LocalClientConnection;
struct NetworkClient;
struct NetworkIdentity;
struct LocalNetworkClient;
struct NetworkServer;

// The server host whose events go to the server.
struct NetworkServerHostWrapper : NetworkServerHost
{
    NetworkServer* m_Server = nullptr;

    explicit NetworkServerHostWrapper(NetworkServer* server) : m_Server(server) {}
    void ConnectFailed(int32_t connectionId, uint8_t error) override;
    void DataFailed(NetworkConnection* connection, uint8_t error) override;
    void DisconnectFailed(NetworkConnection* connection, uint8_t error) override;
    void Connected(NetworkConnection* connection) override;
    void Disconnected(NetworkConnection* connection) override;
    void DataReceived(NetworkConnection* connection, int32_t receivedSize, int32_t channelId) override;
};

struct NetworkServer : System::Object
{
    using Bytes = sr::Array<uint8_t>;
    using Connections = System::Collections::Generic::List<NetworkConnection*>;
    // Frame updates between two sweeps of objects that are gone.
    static constexpr int32_t kSweepInterval = 100;
    // The writer of a frame broadcast counts its bytes in signed 16 bits.
    static constexpr int32_t kMaxFrameBytes = 32767;

    Connections* m_InProcessConnections = nullptr;
    LocalClientConnection* m_LocalConnection = nullptr;
    System::Collections::Generic::HashSet<int32_t>* m_ExternalConnectionIds = nullptr;
    NetworkServerHostWrapper* m_Host = nullptr;
    float m_FlushDelay = 0;
    System::Collections::Generic::HashSet<NetworkObjectId>* m_RemovalScratch = nullptr;
    int32_t m_UpdateCount = 0;

    static inline NetworkServer* s_Instance = nullptr;
    static inline bool s_SkipTransportHost = false;
    static inline uint16_t s_PacketSizeLimit = 0;
    static inline PlayerLeaveMessage* s_LeaveRequest = nullptr;

    NetworkServer();

    static NetworkServer* get_instance();
    static bool get_active() { return NetworkServerState::s_Active; }
    static bool get_hasLocalClient() { return NetworkServerState::s_HasLocalClient; }
    static bool get_skipTransportHost() { return s_SkipTransportHost; }
    static void set_skipTransportHost(bool value) { s_SkipTransportHost = value; }
    static Connections* get_inProcessConnections() { return get_instance()->m_InProcessConnections; }
    static Connections* get_connections() { return get_instance()->m_Host->get_connectionsView(); }
    static NetworkConnection::HandlerMap* get_handlers() { return get_instance()->m_Host->get_handlers(); }
    static HostTopology* get_topology() { return get_instance()->m_Host->get_topology(); }
    static int32_t get_port() { return get_instance()->m_Host->get_port(); }
    static int32_t get_hostId() { return get_instance()->m_Host->get_hostId(); }
    static sr::Class* get_connectionClass() { return get_instance()->m_Host->get_connectionClass(); }
    static bool get_webSocketMode() { return get_instance()->m_Host->get_webSocketMode(); }
    static void set_webSocketMode(bool value) { get_instance()->m_Host->set_webSocketMode(value); }
    static NetworkServerState::Objects* get_objects() { return NetworkServerState::SpawnedObjects(); }
    static int32_t get_channelCount() { return get_topology()->get_DefaultConfig()->get_ChannelCount(); }
    static float get_flushDelay() { return get_instance()->m_FlushDelay; }
    static void set_flushDelay(float seconds);
    static uint16_t get_packetSizeLimit() { return s_PacketSizeLimit; }
    static NetworkServerHostWrapper* get_host() { return get_instance()->m_Host; }

    static bool Configure(ConnectionConfig* config, int32_t maxConnections) { return get_instance()->m_Host->Configure(config, maxConnections); }
    static bool Configure(HostTopology* topology) { return get_instance()->m_Host->Configure(topology); }
    static bool Listen(int32_t port) { return Listen(nullptr, port); }
    static bool Listen(System::String* address, int32_t port);
    static bool ListenForMatch(Match::MatchConnectionInfo* match, int32_t port);
    static void ListenThroughRelay(System::String* relayAddress, int32_t relayPort, uint64_t networkId, uint64_t sourceId, uint16_t nodeId);
    // Host migration: this process listens, takes the old client's objects
    // over and joins as its own client; none when it cannot.
    static NetworkClient* TakeOverAsHost(NetworkClient* oldClient, int32_t port, Match::MatchConnectionInfo* match, int32_t oldConnectionId,
        sr::Array<PeerDescriptionMessage*>* peers);
    static void RegisterHandler(int16_t type, NetworkMessageDelegate* handler) { get_instance()->m_Host->RegisterHandler(type, handler); }
    static void UnregisterHandler(int16_t type) { get_instance()->m_Host->UnregisterHandler(type); }
    static void ClearHandlers() { get_instance()->m_Host->ClearHandlers(); }
    static void ClearSpawnHandlers() { NetworkObjectTable::ClearRegistries(); }
    static void SetConnectionClass(sr::Class* connectionClass) { get_instance()->m_Host->SetConnectionClass(connectionClass); }
    static void DisconnectAll();
    static void Reset();
    static void Shutdown();
    static void FrameUpdate();
    static GameObject* FindSpawned(NetworkObjectId id);
    static void RegisterServerObject(NetworkObjectId id, GameObject* gameObject);

    int32_t AttachLocalClient(LocalNetworkClient* localClient);
    void DetachLocalClient(NetworkConnection* connection);
    void StartLocalClientObjects();
    // A frame the local client sent: its handler runs on the local connection.
    bool DeliverLocalFrame(Bytes* buffer, int32_t count, int32_t channelId);
    bool DeliverLocalMessage(NetworkConnection* from, int16_t type, NetworkMessageBase* message, int32_t channelId);
    static bool AttachExternalConnection(NetworkConnection* connection);
    static bool DetachExternalConnection(int32_t connectionId);

    static void SumOutgoingStats(sr::Out<int32_t> messages, sr::Out<int32_t> bufferedMessages, sr::Out<int32_t> bytes,
        sr::Out<int32_t> bufferedPerSecond);
    static void SumIncomingStats(sr::Out<int32_t> messages, sr::Out<int32_t> bytes);
    static System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* MergedPacketStats();
    static void ResetPacketStats();

    void ConnectionOpened(NetworkConnection* connection);
    bool SendScriptChannelTable(NetworkConnection* connection);
    void ConnectionClosed(NetworkConnection* connection);
    void ConnectionData(NetworkConnection* connection, int32_t receivedSize, int32_t channelId);
    void ReportConnectError(int32_t error);
    void ReportDataError(NetworkConnection* connection, int32_t error);
    void ReportDisconnectError(NetworkConnection* connection, int32_t error);
    void RaiseErrorMessage(NetworkConnection* connection, int32_t error);

    static bool BroadcastAll(int16_t type, NetworkMessageBase* message);
    static bool BroadcastAllUnreliable(int16_t type, NetworkMessageBase* message);
    static bool BroadcastAllOnChannel(int16_t type, NetworkMessageBase* message, int32_t channelId);
    static bool BroadcastObservers(GameObject* gameObject, int16_t type, NetworkMessageBase* message);
    static bool BroadcastReady(GameObject* gameObject, int16_t type, NetworkMessageBase* message);
    static bool BroadcastReadyUnreliable(GameObject* gameObject, int16_t type, NetworkMessageBase* message);
    static bool BroadcastReadyOnChannel(GameObject* gameObject, int16_t type, NetworkMessageBase* message, int32_t channelId);
    static void BroadcastFrameToReady(GameObject* gameObject, NetworkWriter* writer, int32_t channelId);
    static void BroadcastRawToReady(GameObject* gameObject, Bytes* bytes, int32_t count, int32_t channelId);
    // The same for an identity in hand: its ready observers, without finding it again on its object.
    static void BroadcastFrameToObservers(NetworkIdentity* identity, NetworkWriter* writer, int32_t channelId);
    static void SendRawToPlayer(GameObject* playerObject, Bytes* bytes, int32_t count, int32_t channelId);
    static bool SendToPlayerOwner(GameObject* playerObject, int16_t type, NetworkMessageBase* message);
    static bool SendToConnection(int32_t connectionId, int16_t type, NetworkMessageBase* message);

    // Spawning, visibility, readiness and players.
    static void Spawn(GameObject* gameObject);
    static void Spawn(GameObject* gameObject, NetworkAssetId assetId);
    static bool SpawnOwned(GameObject* gameObject, GameObject* playerObject);
    static bool SpawnOwned(GameObject* gameObject, NetworkConnection* connection);
    static bool SpawnOwned(GameObject* gameObject, NetworkAssetId assetId, NetworkConnection* connection);
    static void Destroy(GameObject* gameObject);
    static void Unspawn(GameObject* gameObject);
    static void DestroyIdentity(NetworkIdentity* identity, bool destroyServerObject);
    static void DestroyConnectionPlayers(NetworkConnection* connection);
    static bool IsSpawnableSceneObject(NetworkIdentity* identity);
    // The networked objects placed in the loaded scenes, inactive ones too, spawned.
    static bool SpawnSceneObjects();
    static void MarkReady(NetworkConnection* connection);
    static void MarkNotReady(NetworkConnection* connection);
    static void MarkAllNotReady();
    static void ShowTo(NetworkIdentity* identity, NetworkConnection* connection);
    static void HideFrom(NetworkIdentity* identity, NetworkConnection* connection);
    static void SendSpawn(NetworkIdentity* identity, NetworkConnection* connection);
    static bool AddPlayer(NetworkConnection* connection, GameObject* playerObject, int16_t slotId);
    static bool AddPlayer(NetworkConnection* connection, GameObject* playerObject, int16_t slotId, NetworkAssetId assetId);
    static bool ReplacePlayer(NetworkConnection* connection, GameObject* playerObject, int16_t slotId);
    static bool ReplacePlayer(NetworkConnection* connection, GameObject* playerObject, int16_t slotId, NetworkAssetId assetId);
    static bool IdentityOf(GameObject* gameObject, sr::Out<NetworkIdentity*> identity);
    static bool IsUsablePlayerSlotId(int16_t slotId);
    static void ClearSpawned() { get_objects()->Clear(); }
    static void OnReadyRequest(NetworkMessage* message);
    static void OnLeaveRequest(NetworkMessage* message);
    static void OnCommand(NetworkMessage* message);

private:
    static bool SetUpLocalPlayer(NetworkConnection* connection, NetworkIdentity* identity, int16_t slotId);
    static void FinishPlayer(NetworkConnection* connection, NetworkIdentity* identity, GameObject* playerObject);
    void RegisterMessageHandlers();
    static bool HasHandler(int16_t type);
    static NetworkBuffer::Segment CheckedFrame(NetworkWriter* writer);
    static void SendRawToObservers(System::Collections::Generic::List<NetworkConnection*>* observers, Bytes* bytes, int32_t count,
        int32_t channelId);
};

void RegisterNetworkServer(sr::Image* image);
}
