/*
 * Declares a host that is configured, told to listen and then polled, with virtual hooks through
 * which a derived class can change how events are handled. Configuring is optional, but Update
 * does nothing until a host id exists. The hooks run inside Update, on the caller's stack, and the
 * private OnTransport functions decide which one is called. Handler registration goes straight to
 * the shared table, so it needs no running host.
 */
#pragma once
// The server side closest to the transport: one transport host, the live
// connections by id, the transport's events turned into connection, data and
// disconnection events every frame, and the handler table its connections share.
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"

namespace SedgeEngine::Networking
{
struct NetworkServerHost : System::Object
{
    using Bytes = sr::Array<uint8_t>;
    using Connections = System::Collections::Generic::List<NetworkConnection*>;
    // Used both to allocate the buffer and as the limit given to each receive, so the two cannot
    // drift apart.
    static constexpr int32_t kReceiveBufferSize = 65535;
    // The transport's "timed out": a disconnect as ordinary as 0.
    static constexpr uint8_t kTimeout = 6;

    int32_t m_Port = 0;
    // -1 means that no transport host exists; Update and Stop test for it.
    int32_t m_HostId = -1;
    // -1 means no relay. ListenThroughRelay sets it to 0, and Stop does not set it back.
    int32_t m_RelaySlot = -1;
    bool m_WebSocketMode = false;
    // Stays true after Stop.
    bool m_Initialised = false;
    Bytes* m_ReceiveBuffer = nullptr;
    NetworkReader* m_ReceiveReader = nullptr;
    // Metadata, not a collected object.
    sr::Class* m_ConnectionClass = nullptr;
    HostTopology* m_Topology = nullptr;
    // The index is the transport's connection id. Released ids leave null entries, and the list
    // never shrinks, so its count is not the number of clients.
    Connections* m_Connections = nullptr;
    MessageHandlerTable* m_Handlers = nullptr;

    NetworkServerHost();

    int32_t get_port() const { return m_Port; }
    void set_port(int32_t value) { m_Port = value; }
    int32_t get_hostId() const { return m_HostId; }
    void set_hostId(int32_t value) { m_HostId = value; }
    HostTopology* get_topology() const { return m_Topology; }
    bool get_webSocketMode() const { return m_WebSocketMode; }
    void set_webSocketMode(bool value) { m_WebSocketMode = value; }
    // The live list, not a copy: it may hold nulls, and changes made through it change the host.
    Connections* get_connectionsView() const { return m_Connections; }
    NetworkConnection::HandlerMap* get_handlers() const { return m_Handlers->get_handlers(); }
    // Null until Initialize has run, as is the reader below.
    Bytes* get_receiveBuffer() const { return m_ReceiveBuffer; }
    NetworkReader* get_receiveReader() const { return m_ReceiveReader; }
    sr::Class* get_connectionClass() const { return m_ConnectionClass; }
    // A class that is not a connection (nor derived from one): invalid-cast error.
    void SetConnectionClass(sr::Class* connectionClass);

    bool Configure(ConnectionConfig* config, int32_t maxConnections);
    bool Configure(HostTopology* topology);
    virtual void Initialize();
    bool Listen(int32_t port);
    bool Listen(int32_t port, HostTopology* topology);
    bool Listen(System::String* ipAddress, int32_t port);
    void ListenThroughRelay(System::String* relayAddress, int32_t relayPort, uint64_t networkId, uint64_t sourceId, uint16_t nodeId);
    void Stop();
    // Once a frame: every transport event of the host, then the connections' flushes.
    void Update();
    void FlushConnections();

    void RegisterHandlerIfFree(int16_t type, NetworkMessageDelegate* handler) { m_Handlers->RegisterIfAbsent(type, handler); }
    void RegisterHandler(int16_t type, NetworkMessageDelegate* handler) { m_Handlers->Register(type, handler); }
    void UnregisterHandler(int16_t type) { m_Handlers->Unregister(type); }
    void ClearHandlers() { m_Handlers->Clear(); }

    NetworkConnection* ConnectionById(int32_t connectionId);
    // False for a negative id or an occupied slot.
    bool AdoptConnection(NetworkConnection* connection);
    bool ReleaseSlot(int32_t connectionId);
    void SendRawTo(int32_t connectionId, Bytes* bytes, int32_t count, int32_t channelId);
    void SendWrittenTo(int32_t connectionId, NetworkWriter* writer, int32_t channelId);
    void DisconnectById(int32_t connectionId);
    void DisconnectAll();

    // The three failure hooks only log by default.
    virtual void ConnectFailed(int32_t connectionId, uint8_t error);
    virtual void DataFailed(NetworkConnection* connection, uint8_t error);
    virtual void DisconnectFailed(NetworkConnection* connection, uint8_t error);
    virtual void Connected(NetworkConnection* connection);
    virtual void Disconnected(NetworkConnection* connection);
    virtual void DataReceived(NetworkConnection* connection, int32_t receivedSize, int32_t channelId);

private:
    void OnTransportConnect(int32_t connectionId, uint8_t error);
    void OnTransportData(int32_t connectionId, int32_t channelId, int32_t receivedSize, uint8_t error);
    void OnTransportDisconnect(int32_t connectionId, uint8_t error);
    void Store(int32_t connectionId, NetworkConnection* connection);
};

void RegisterNetworkServerHost(sr::Image* image);
}
