#pragma once
// The client side of the package: its own transport host, one connection to a
// server (by address, end point, relay or through the network simulator), the
// handler table it shares with that connection, and the per-frame update that
// turns the transport's events into the connection's messages.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/VNETModule/NetworkMatch.h"
#include "ScriptAPI/VNETModule/TransportEndPoint.h"

namespace SedgeEngine::Networking
{
enum class NetworkClientState : int32_t
{
    None = 0,
    Resolving = 1,
    Resolved = 2,
    Connecting = 3,
    Connected = 4,
    Disconnected = 5,
    Failed = 6,
};

// What a name lookup gives: the addresses in text form, or the failure. The
// default asks the system's resolver; a test puts its own in.
struct HostLookupResult
{
    std::vector<std::string> addresses;
    // A socket error: its code, else 0.
    int32_t socketError = 0;
};
using HostResolver = HostLookupResult (*)(const std::string& host);

struct NetworkClient : System::Object
{
    using Bytes = sr::Array<uint8_t>;
    using Clients = System::Collections::Generic::List<NetworkClient*>;
    static constexpr int32_t kReceiveBufferSize = 65535;
    static constexpr int32_t kMaxEventsPerFrame = 500;
    // Raised for a failed name lookup or end-point connect.
    static constexpr int32_t kConnectFailedError = 11;
    static constexpr uint8_t kTimeout = 6;
    // The one platform whose transport takes any address text as it stands.
    static constexpr int32_t kPlatformWithOwnAddressing = 17;
    static inline const char* const kLoopbackAddress = "127.0.0.1";
    static inline const char* const kLocalHostName = "localhost";

    // Metadata, not a collected object.
    sr::Class* m_ConnectionClass = nullptr;
    HostTopology* m_Topology = nullptr;
    int32_t m_HostPort = 0;
    bool m_UseSimulator = false;
    int32_t m_SimulatedLatency = 0;
    float m_PacketLossPercent = 0;
    System::String* m_ServerAddress = nullptr;
    int32_t m_ServerPort = 0;
    int32_t m_ClientHostId = -1;
    int32_t m_ClientConnectionId = -1;
    int32_t m_StatResetSecond = 0;
    EndPoint* m_RemoteEndPoint = nullptr;
    MessageHandlerTable* m_HandlerTable = nullptr;
    NetworkConnection* m_Connection = nullptr;
    Bytes* m_ReceiveBuffer = nullptr;
    NetworkReader* m_ReceiveReader = nullptr;
    // Written by this thread only; the lookup's outcome is taken by the update.
    std::atomic<int32_t> m_ConnectState;
    System::String* m_RequestedHost = nullptr;
    // The lookup of this client whose outcome is awaited; 0: none.
    int64_t m_LookupTicket = 0;

    static inline Clients* s_ClientList = nullptr;
    static inline bool s_PackageActive = false;
    static inline ScriptChannelTableMessage* s_ScriptTableMessage = nullptr;
    static inline HostResolver s_Resolver = nullptr;

    NetworkClient();
    explicit NetworkClient(NetworkConnection* connection);

    System::String* get_serverAddress() const { return m_ServerAddress; }
    int32_t get_serverPort() const { return m_ServerPort; }
    NetworkConnection* get_connection() const { return m_Connection; }
    int32_t get_clientHostId() const { return m_ClientHostId; }
    int32_t get_clientConnectionId() const { return m_ClientConnectionId; }
    HostTopology* get_topology() const { return m_Topology; }
    int32_t get_hostPort() const { return m_HostPort; }
    // Outside 0-65535: argument-out-of-range error, the port unchanged.
    void set_hostPort(int32_t value);
    sr::Class* get_connectionClass() const { return m_ConnectionClass; }
    NetworkConnection::HandlerMap* get_HandlerMap() const { return m_HandlerTable->get_handlers(); }
    int32_t get_ChannelCount() const;
    bool get_IsConnected() const { return get_connectState() == NetworkClientState::Connected; }
    NetworkClientState get_connectState() const { return NetworkClientState(m_ConnectState.load(std::memory_order_acquire)); }
    System::String* get_requestedHost() const { return m_RequestedHost; }
    EndPoint* get_remoteEndPoint() const { return m_RemoteEndPoint; }
    bool get_useSimulator() const { return m_UseSimulator; }
    static Clients* get_allClients();
    static bool get_active() { return s_PackageActive; }

    bool Configure(ConnectionConfig* config, int32_t maxConnections);
    bool Configure(HostTopology* topology);
    void SetConnectionClass(sr::Class* connectionClass);
    void SetHandlers(NetworkConnection* connection) { connection->SetHandlerTable(m_HandlerTable); }
    void PrepareForConnect() { PrepareForConnect(false); }
    void PrepareForConnect(bool platformProtocols);
    void Connect(System::String* address, int32_t port);
    void ConnectWithSimulator(System::String* address, int32_t port, int32_t latency, float packetLoss);
    void Connect(EndPoint* endPoint);
    void Connect(Match::MatchConnectionInfo* match);
    void ConnectThroughRelay(Match::MatchConnectionInfo* match);
    bool ReconnectToNewHost(System::String* address, int32_t port);
    bool ReconnectToNewHost(EndPoint* endPoint);
    void ContinueConnect();
    static bool IsValidIpV6(System::String* address);

    virtual void Disconnect();
    virtual void FrameUpdate();
    void Shutdown();

    static void SetActive(bool active);
    static void AddToList(NetworkClient* client) { get_allClients()->Add(client); }
    static bool RemoveFromList(NetworkClient* client) { return get_allClients()->Remove(client); }
    static void UpdateAll();
    static void ShutdownAll();
    void RegisterSystemHandlers(bool localClient);
    void RegisterHandler(int16_t type, NetworkMessageDelegate* handler) { m_HandlerTable->Register(type, handler); }
    void RegisterHandlerSafe(int16_t type, NetworkMessageDelegate* handler) { m_HandlerTable->RegisterIfAbsent(type, handler); }
    void UnregisterHandler(int16_t type) { m_HandlerTable->Unregister(type); }
    static void OnScriptChannelTable(NetworkMessage* message);

    bool Send(int16_t type, NetworkMessageBase* message);
    bool SendUnreliable(int16_t type, NetworkMessageBase* message);
    bool SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t channel);
    bool SendBytes(Bytes* bytes, int32_t count, int32_t channel);
    bool SendWriter(NetworkWriter* writer, int32_t channel);
    void SetMaxDelay(float seconds);
    void CollectSendStats(sr::Out<int32_t> messages, sr::Out<int32_t> bufferedMessages, sr::Out<int32_t> bytes,
        sr::Out<int32_t> lastBufferedPerSecond);
    void CollectReceiveStats(sr::Out<int32_t> messages, sr::Out<int32_t> bytes);
    System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* PacketStatsByType();
    void ResetConnectionStats() {}
    int32_t CurrentRtt();
    static System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* TotalPacketStats();

    void RaiseConnectError(int32_t error);
    void RaiseDataError(int32_t error);
    void RaiseDisconnectError(int32_t error);
    void RaiseTransportError(int32_t error);

    // Lookups still running on resolver threads (a test waits for them).
    static int32_t PendingLookups();

protected:
    void SetState(NetworkClientState state) { m_ConnectState.store(int32_t(state), std::memory_order_release); }
    void CreateConnection(System::String* address);
    // The address's way to the transport after a port is known; a name starts a lookup.
    void ResolveAndConnect(System::String* address, bool tryIpV6, bool keepRequestedHost);
    // Steps shared by both reconnects: the old connection let go, a new host opened.
    bool LeaveForNewHost(const std::string& where);
    // The end point's checks and connect; false when it failed.
    bool ConnectToEndPoint(EndPoint* endPoint);
    // A finished lookup of this client, taken on the update's thread.
    void TakeLookupOutcome();
    void StartLookup(const std::string& host);
    bool CanSend(const char* what);
};

// The component whose per-frame callback drives the package: the server's
// update, then every client's.
struct NetworkUpdateDriver : MonoBehaviour
{
    // The one placed in the running scene; a C++ static, so a collector root.
    static inline NetworkUpdateDriver* s_Placed = nullptr;

    void Update();
    // A hidden object with the driver, made when the package becomes active
    // and none lives.
    static void EnsurePlaced();
};

void RegisterNetworkClient(sr::Image* image);
}
