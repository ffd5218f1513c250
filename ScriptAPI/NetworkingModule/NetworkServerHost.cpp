/*
 * Drives one transport host by polling. Update drains the transport's pending events and hands
 * them to the private OnTransport functions, which find or make the connection and then call a
 * virtual hook such as Connected or DataReceived. Connections sit in a list whose index is the
 * transport's connection id, so an empty slot is a null entry and code that walks or indexes the
 * list has to check for it. The address overload of Listen and ListenThroughRelay run Initialize
 * first, because the host needs a topology and the receive buffer before it can be added and
 * polled. The last function describes the class to the script runtime.
 */
#include "ScriptAPI/NetworkingModule/NetworkServerHost.h"

#include <string>

#include "Platform/ScriptRuntime/Runtime.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"

namespace SedgeEngine::Networking
{
// The connection list and the handler table exist from construction, so handlers can be registered
// and connections adopted before Initialize. The receive buffer and its reader stay null until
// Initialize runs.
NetworkServerHost::NetworkServerHost()
    : m_ConnectionClass(sr::ClassOf<NetworkConnection>()), m_Connections(sr::New<Connections>()), m_Handlers(sr::New<MessageHandlerTable>())
{
}

// Affects later connects only: OnTransportConnect instantiates whatever class is set at that
// moment, and connections already in the list keep the type they were made with.
void NetworkServerHost::SetConnectionClass(sr::Class* connectionClass)
{
    const sr::Class* base = sr::ClassOf<NetworkConnection>();
    // The base class is compared on its own because NetworkConnection itself is a valid choice and
    // need not count as a subclass of itself. Null is refused here, before it could reach the
    // object creation in OnTransportConnect.
    if (connectionClass == nullptr || (connectionClass != base && !sr::IsSubclassOf(connectionClass, base)))
        sr::Raise<System::InvalidCastException>("The connection class is not a NetworkConnection");
    m_ConnectionClass = connectionClass;
}

// Only replaces the stored topology. A host that is already running keeps the one it was added
// with; the new one is used the next time a host is added. Called before the first Listen, it also
// keeps Initialize from building its default.
bool NetworkServerHost::Configure(ConnectionConfig* config, int32_t maxConnections)
{
    m_Topology = sr::New<HostTopology>(config, maxConnections);
    return true;
}

// Keeps the caller's object itself, not a copy.
bool NetworkServerHost::Configure(HostTopology* topology)
{
    m_Topology = topology;
    return true;
}

// Does its work once per object. Stop does not clear the flag, so a host that is stopped and
// listens again reuses its buffer, reader and topology.
void NetworkServerHost::Initialize()
{
    if (m_Initialised)
        return;
    // Set before the work below, so a nested call returns at once instead of allocating a second
    // buffer.
    m_Initialised = true;
    NetworkTransportSlot::Current()->Init();
    m_ReceiveBuffer = Bytes::New(kReceiveBufferSize);
    m_ReceiveReader = sr::New<NetworkReader>(m_ReceiveBuffer);
    // The default applies only when nothing was configured: two channels, reliable sequenced first
    // and unreliable second, for at most 8 connections.
    if (m_Topology == nullptr)
    {
        auto* config = sr::New<ConnectionConfig>();
        config->AddChannel(QosType::ReliableSequenced);
        config->AddChannel(QosType::Unreliable);
        m_Topology = sr::New<HostTopology>(config, 8);
    }
    LogNetworkDebug("Server host initialised");
}

// Hands the stored topology back to the overload that stores it, so the setting is unchanged.
bool NetworkServerHost::Listen(int32_t port) { return Listen(port, m_Topology); }

// The topology is stored before Initialize runs further down the chain, so Initialize sees it and
// builds its default only if it is null.
bool NetworkServerHost::Listen(int32_t port, HostTopology* topology)
{
    m_Topology = topology;
    // A null pointer does not convert to int32_t, so this picks the address overload. The null
    // address stands for any address.
    return Listen(nullptr, port);
}

// Returns false when the transport gives the id -1. m_HostId is then -1 as well, so Update returns
// at once and Stop asks the transport for nothing, while m_Port already holds the port that was
// tried.
bool NetworkServerHost::Listen(System::String* ipAddress, int32_t port)
{
    Initialize();
    m_Port = port;
    INetworkTransport* transport = NetworkTransportSlot::Current();
    // The web socket mode is read at this moment; changing it later has no effect on a host
    // already added.
    m_HostId = m_WebSocketMode ? transport->AddWebsocketHost(m_Topology, port, ipAddress) : transport->AddHost(m_Topology, port, ipAddress);
    if (m_HostId == -1)
        return false;
    LogNetworkDebug("Server host listening on " + (ipAddress ? sr::ToUtf8(ipAddress) : std::string("any")) + ":" + std::to_string(port));
    return true;
}

// The host is added on m_Port, which is not a parameter here: it comes from set_port or an earlier
// Listen and is 0 by default. relayPort is the relay's port only.
void NetworkServerHost::ListenThroughRelay(System::String* relayAddress, int32_t relayPort, uint64_t networkId, uint64_t sourceId,
    uint16_t nodeId)
{
    Initialize();
    INetworkTransport* transport = NetworkTransportSlot::Current();
    m_HostId = transport->AddHost(m_Topology, m_Port, nullptr);
    LogNetworkDebug("Server host for the relay: " + std::to_string(m_HostId));
    // Drains the new host once before the relay connect. On a first use m_RelaySlot is still -1
    // here, so this pass skips the relay poll.
    Update();
    uint8_t error = 0;
    transport->ConnectAsNetworkHost(m_HostId, relayAddress, relayPort, networkId, sourceId, nodeId, error);
    // Any value other than -1 makes Update poll the relay as well.
    m_RelaySlot = 0;
    LogNetworkDebug("Server host joined through the relay, slot " + std::to_string(m_RelaySlot));
}

// Removes the transport host only. The connection list, the handlers and the receive buffer stay
// as they are, so a later Listen starts with the same handlers.
void NetworkServerHost::Stop()
{
    LogNetworkDebug("Server host stopped");
    // A host that never listened (or stopped before) has nothing to remove: the
    // transport would only log an error for the id -1.
    if (m_HostId != -1)
        NetworkTransportSlot::Current()->RemoveHost(m_HostId);
    // With -1 back in place Update does nothing, and a second Stop only writes its log line.
    m_HostId = -1;
}

void NetworkServerHost::Update()
{
    if (m_HostId == -1)
        return;
    INetworkTransport* transport = NetworkTransportSlot::Current();
    uint8_t error = 0;
    if (m_RelaySlot != -1)
    {
        // At most one relay event is taken per call, and it is only logged; client events come
        // from the loop below.
        const NetworkEventType relay = transport->ReceiveRelayEventFromHost(m_HostId, error);
        if (relay != NetworkEventType::Nothing)
            LogNetworkDebug("Relay event " + std::to_string(int32_t(relay)));
    }
    // Runs until the transport reports Nothing, so one call handles a whole backlog. With two data
    // events and one disconnect waiting, the body runs four times, and the fourth pass flushes and
    // returns.
    for (;;)
    {
        int32_t connectionId = 0, channelId = 0, receivedSize = 0;
        // The last event's error is not handed in: the transport warns on it.
        error = 0;
        const NetworkEventType event =
            transport->ReceiveFromHost(m_HostId, connectionId, channelId, m_ReceiveBuffer, kReceiveBufferSize, receivedSize, error);
        if (event != NetworkEventType::Nothing && LogFilter::DevEnabled())
            Debug::Log(sr::Str(("Server host " + std::to_string(m_HostId) + " event " + std::to_string(int32_t(event)) +
                                " error " + std::to_string(error))
                                   .c_str()));
        switch (event)
        {
        case NetworkEventType::Nothing:
            // Flushing after the last event lets messages that handlers wrote during this call go
            // out in the same frame.
            FlushConnections();
            return;
        case NetworkEventType::DataEvent:
            OnTransportData(connectionId, channelId, receivedSize, error);
            break;
        case NetworkEventType::ConnectEvent:
            OnTransportConnect(connectionId, error);
            break;
        case NetworkEventType::DisconnectEvent:
            OnTransportDisconnect(connectionId, error);
            break;
        // An unknown event is logged and the loop goes on, so it does not hold up the events
        // behind it.
        default:
            LogNetworkError("Server host: the transport gave an unknown event " + std::to_string(int32_t(event)));
            break;
        }
    }
}

void NetworkServerHost::FlushConnections()
{
    for (int32_t i = 0; i < m_Connections->get_Count(); ++i)
        if (NetworkConnection* connection = m_Connections->get_Item(i))
            connection->FlushChannels();
}

// Gives null both for an id outside the list and for an empty slot, so callers need one check.
// With three slots, ids 0 to 2 are looked up, while -1 and 3 give null.
NetworkConnection* NetworkServerHost::ConnectionById(int32_t connectionId)
{
    if (connectionId < 0 || connectionId >= m_Connections->get_Count())
        return nullptr;
    return m_Connections->get_Item(connectionId);
}

// Takes in a connection made elsewhere, filed under the id it already carries. Unlike Store, it
// refuses an occupied slot instead of replacing what is there, and a refused connection does not
// get the handler table.
bool NetworkServerHost::AdoptConnection(NetworkConnection* connection)
{
    const int32_t id = connection->m_TransportConnectionId;
    if (id < 0)
        return false;
    // Pads with nulls until the id is a valid index: with two slots and id 4, indexes 2, 3 and 4
    // are added.
    while (id >= m_Connections->get_Count())
        m_Connections->Add(nullptr);
    if (m_Connections->get_Item(id) != nullptr)
        return false;
    m_Connections->set_Item(id, connection);
    connection->SetHandlerTable(m_Handlers);
    return true;
}

// Only empties the slot: the connection is neither disconnected nor disposed, which stays with the
// caller. The entry is set to null rather than removed, because removal would shift the later
// connections away from their ids. An already empty slot also gives true.
bool NetworkServerHost::ReleaseSlot(int32_t connectionId)
{
    if (connectionId < 0 || connectionId >= m_Connections->get_Count())
        return false;
    m_Connections->set_Item(connectionId, nullptr);
    return true;
}

// An unknown id drops the bytes without a log line or an error result.
void NetworkServerHost::SendRawTo(int32_t connectionId, Bytes* bytes, int32_t count, int32_t channelId)
{
    if (NetworkConnection* connection = ConnectionById(connectionId))
        connection->SendBytes(bytes, count, channelId);
}

void NetworkServerHost::SendWrittenTo(int32_t connectionId, NetworkWriter* writer, int32_t channelId)
{
    if (NetworkConnection* connection = ConnectionById(connectionId))
        connection->SendWriter(writer, channelId);
}

// The slot is emptied here, so a disconnect event that arrives later for this id finds no
// connection, and OnTransportDisconnect returns without calling Disconnected.
void NetworkServerHost::DisconnectById(int32_t connectionId)
{
    NetworkConnection* connection = ConnectionById(connectionId);
    if (connection == nullptr)
        return;
    connection->Disconnect();
    m_Connections->set_Item(connectionId, nullptr);
}

void NetworkServerHost::DisconnectAll()
{
    for (int32_t i = 0; i < m_Connections->get_Count(); ++i)
        if (NetworkConnection* connection = m_Connections->get_Item(i))
        {
            connection->Disconnect();
            connection->Dispose();
        }
}

// Gets an id and not a connection, because a failed connect is reported before any connection
// object is made.
void NetworkServerHost::ConnectFailed(int32_t connectionId, uint8_t error)
{
    Debug::LogError(sr::Str(("A client could not connect, error " + std::to_string(error) + ", connection " + std::to_string(connectionId)).c_str()));
}

// The connection stays in its slot after this hook; a receive error alone does not close it.
void NetworkServerHost::DataFailed(NetworkConnection*, uint8_t error)
{
    Debug::LogError(sr::Str(("Receiving from a client failed, error " + std::to_string(error)).c_str()));
}

// Called with a connection that is already out of the list, disconnected and disposed, so an
// override can identify it but not send through it.
void NetworkServerHost::DisconnectFailed(NetworkConnection*, uint8_t error)
{
    Debug::LogError(sr::Str(("A client disconnected with error " + std::to_string(error)).c_str()));
}

// By now the connection is set up and stored, so a handler can send to it by id.
void NetworkServerHost::Connected(NetworkConnection* connection) { connection->InvokeHandlerNoData(NetworkMessageType::Connected); }

void NetworkServerHost::Disconnected(NetworkConnection* connection) { connection->InvokeHandlerNoData(NetworkMessageType::Disconnected); }

// Only the first receivedSize bytes belong to this event; the rest of the shared buffer may be
// left from earlier ones. The next receive overwrites it, so an override that needs the bytes
// later has to copy them.
void NetworkServerHost::DataReceived(NetworkConnection* connection, int32_t receivedSize, int32_t channelId)
{
    connection->TransportReceive(m_ReceiveBuffer, receivedSize, channelId);
}

// Expects an id of 0 or more. Storing the same connection again does not dispose it.
void NetworkServerHost::Store(int32_t connectionId, NetworkConnection* connection)
{
    while (connectionId >= m_Connections->get_Count())
        m_Connections->Add(nullptr);
    // A connection still in the slot is gone for good: it lets its channels go.
    if (NetworkConnection* old = m_Connections->get_Item(connectionId); old != nullptr && old != connection)
        old->Dispose();
    m_Connections->set_Item(connectionId, connection);
}

void NetworkServerHost::OnTransportConnect(int32_t connectionId, uint8_t error)
{
    LogNetworkDebug("Server host: client connected " + std::to_string(connectionId));
    if (error != 0)
    {
        ConnectFailed(connectionId, error);
        return;
    }
    System::String* address = nullptr;
    int32_t port = 0;
    uint64_t network = 0;
    uint16_t node = 0;
    uint8_t infoError = 0;
    NetworkTransportSlot::Current()->GetConnectionInfo(m_HostId, connectionId, address, port, network, node, infoError);
    // The class is chosen at run time, so the result is cast and checked before use.
    System::Object* made = sr::NewObject(m_ConnectionClass);
    auto* connection = dynamic_cast<NetworkConnection*>(made);
    if (connection == nullptr)
        sr::Raise<System::InvalidCastException>("The connection class is not a NetworkConnection");
    connection->SetHandlerTable(m_Handlers);
    connection->Setup(address, m_HostId, connectionId, m_Topology);
    // A failed address query does not stop the connect: its error is only noted on the connection.
    connection->m_LastTransportError = infoError;
    // Stored before the hook, so that ConnectionById already finds the connection from inside
    // Connected.
    Store(connectionId, connection);
    Connected(connection);
}

void NetworkServerHost::OnTransportData(int32_t connectionId, int32_t channelId, int32_t receivedSize, uint8_t error)
{
    NetworkConnection* connection = ConnectionById(connectionId);
    if (connection == nullptr)
    {
        LogNetworkError("Server host: data for no connection " + std::to_string(connectionId));
        return;
    }
    // Written for 0 too, so a good packet clears the error an earlier one left.
    connection->m_LastTransportError = error;
    if (error != 0)
    {
        DataFailed(connection, error);
        return;
    }
    m_ReceiveReader->Rewind();
    // An exception of another type is rethrown and leaves Update as well, which skips the rest of
    // the events and the flush for that call.
    try
    {
        DataReceived(connection, receivedSize, channelId);
    }
    catch (const sr::ScriptException& e)
    {
        // A peer's packet that ends inside a message is dropped; the frame goes on.
        if (!e.Is<System::IndexOutOfRangeException>() && !e.Is<System::ArgumentOutOfRangeException>())
            throw;
        LogNetworkError("Server host: a damaged packet from connection " + std::to_string(connectionId) + " was dropped");
    }
}

void NetworkServerHost::OnTransportDisconnect(int32_t connectionId, uint8_t error)
{
    LogNetworkDebug("Server host: client disconnected " + std::to_string(connectionId));
    NetworkConnection* connection = ConnectionById(connectionId);
    if (connection == nullptr)
        return;
    connection->m_LastTransportError = error;
    // 0 and the timeout count as ordinary ends. Error 6 goes on to Disconnected, while error 5
    // takes this branch and ends in DisconnectFailed; one disconnect never calls both hooks.
    if (error != 0 && error != kTimeout)
    {
        m_Connections->set_Item(connectionId, nullptr);
        LogNetworkError("Server host: client " + std::to_string(connectionId) + " disconnected with error " + std::to_string(error));
        // Whatever the error, the peer is gone: the connection is closed and let go.
        connection->Disconnect();
        connection->Dispose();
        DisconnectFailed(connection, error);
        return;
    }
    connection->Disconnect();
    // Emptied before the hook, so inside Disconnected the connection can be reached through the
    // argument but no longer by id.
    m_Connections->set_Item(connectionId, nullptr);
    LogNetworkDebug("Server host: connection closed " + std::to_string(connectionId));
    Disconnected(connection);
}

void RegisterNetworkServerHost(sr::Image* image)
{
    using H = NetworkServerHost;
    // The fields named here are the host's pointers to collected objects; m_ConnectionClass is
    // metadata and stays out. The casts pick one overload each of Configure and Listen, and a
    // method's name list has to follow its parameter order.
    sr::DefineClass<H, System::Object>(image, "SedgeEngine.Networking", "NetworkServerHost")
        .Field("m_ReceiveBuffer", &H::m_ReceiveBuffer, sr::kFieldPrivate)
        .Field("m_ReceiveReader", &H::m_ReceiveReader, sr::kFieldPrivate)
        .Field("m_Topology", &H::m_Topology, sr::kFieldPrivate)
        .Field("m_Connections", &H::m_Connections, sr::kFieldPrivate)
        .Field("m_Handlers", &H::m_Handlers, sr::kFieldPrivate)
        .Method<&H::get_port>("get_port")
        .Method<&H::set_port>("set_port", {"value"})
        .Method<&H::get_hostId>("get_hostId")
        .Method<&H::set_hostId>("set_hostId", {"value"})
        .Method<&H::get_topology>("get_topology")
        .Method<&H::get_webSocketMode>("get_webSocketMode")
        .Method<&H::set_webSocketMode>("set_webSocketMode", {"value"})
        .Method<&H::get_connectionsView>("get_connectionsView")
        .Method<&H::get_handlers>("get_handlers")
        .Method<&H::get_receiveBuffer>("get_receiveBuffer")
        .Method<&H::get_receiveReader>("get_receiveReader")
        .Method<static_cast<bool (H::*)(ConnectionConfig*, int32_t)>(&H::Configure)>("Configure", {"config", "maxConnections"})
        .Method<static_cast<bool (H::*)(HostTopology*)>(&H::Configure)>("Configure", {"topology"})
        .VirtualMethod<&H::Initialize>("Initialize")
        .Method<static_cast<bool (H::*)(int32_t)>(&H::Listen)>("Listen", {"port"})
        .Method<static_cast<bool (H::*)(int32_t, HostTopology*)>(&H::Listen)>("Listen", {"port", "topology"})
        .Method<static_cast<bool (H::*)(System::String*, int32_t)>(&H::Listen)>("Listen", {"ipAddress", "port"})
        .Method<&H::ListenThroughRelay>("ListenThroughRelay", {"relayAddress", "relayPort", "networkId", "sourceId", "nodeId"})
        .Method<&H::Stop>("Stop")
        .Method<&H::Update>("Update")
        .Method<&H::FlushConnections>("FlushConnections")
        .Method<&H::RegisterHandlerIfFree>("RegisterHandlerIfFree", {"type", "handler"})
        .Method<&H::RegisterHandler>("RegisterHandler", {"type", "handler"})
        .Method<&H::UnregisterHandler>("UnregisterHandler", {"type"})
        .Method<&H::ClearHandlers>("ClearHandlers")
        .Method<&H::ConnectionById>("ConnectionById", {"connectionId"})
        .Method<&H::AdoptConnection>("AdoptConnection", {"connection"})
        .Method<&H::ReleaseSlot>("ReleaseSlot", {"connectionId"})
        .Method<&H::SendRawTo>("SendRawTo", {"connectionId", "bytes", "count", "channelId"})
        .Method<&H::SendWrittenTo>("SendWrittenTo", {"connectionId", "writer", "channelId"})
        .Method<&H::DisconnectById>("DisconnectById", {"connectionId"})
        .Method<&H::DisconnectAll>("DisconnectAll")
        .VirtualMethod<&H::ConnectFailed>("ConnectFailed", {"connectionId", "error"})
        .VirtualMethod<&H::DataFailed>("DataFailed", {"connection", "error"})
        .VirtualMethod<&H::DisconnectFailed>("DisconnectFailed", {"connection", "error"})
        .VirtualMethod<&H::Connected>("Connected", {"connection"})
        .VirtualMethod<&H::Disconnected>("Disconnected", {"connection"})
        .VirtualMethod<&H::DataReceived>("DataReceived", {"connection", "receivedSize", "channelId"});
}
}
