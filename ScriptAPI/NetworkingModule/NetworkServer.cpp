/*
 * Runs the server side of networking for the process through one instance, made on first use, and
 * its transport host. Host events enter through the wrapper, which passes them to the instance,
 * and from there they reach the handlers registered by message type. Outgoing messages go the
 * other way: the broadcast methods pick connections by presence, readiness or an object's
 * observers and send on each. Listening marks the server active; FrameUpdate then has to be called
 * regularly to drive the host, send changed object state and sweep out dead objects. A client in
 * the same process holds connection 0 and hands its messages over directly.
 */
#include "ScriptAPI/NetworkingModule/NetworkServer.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/LocalConnections.h"
#include "ScriptAPI/NetworkingModule/LocalNetworkClient.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkAnimator.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkScriptChannelTable.h"
#include "ScriptAPI/NetworkingModule/NetworkTransform.h"
#include "ScriptAPI/NetworkingModule/NetworkTransformChild.h"

namespace SedgeEngine::Networking
{
namespace
{
std::mutex s_InstanceLock;

NetworkIdentity* IdentityOfObject(GameObject* gameObject)
{
    // The engine's test is false for null and also for a destroyed object, whose pointer may still
    // be non-null.
    if (!SedgeEngine::Object::op_Implicit(gameObject))
        return nullptr;
    return sr::As<NetworkIdentity>(gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
}

void LogDev(const std::string& text)
{
    if (LogFilter::DevEnabled())
        Debug::Log(sr::Str(text.c_str()));
}

// Every connection in the host's table, in slot order.
template<class F>
void ForEachPresent(F&& f)
{
    // Empty slots are skipped. The count is read again on each pass, so the loop stays within the
    // list even if f changes its length.
    NetworkServer::Connections* connections = NetworkServer::get_connections();
    for (int32_t i = 0; i < connections->get_Count(); ++i)
        if (NetworkConnection* connection = connections->get_Item(i))
            f(connection);
}

// An object's observers: none when it has no identity or is not spawned.
NetworkIdentity::Connections* ObserversOf(GameObject* gameObject)
{
    NetworkIdentity* identity = IdentityOfObject(gameObject);
    return identity ? identity->m_Observers : nullptr;
}

template<class F>
bool SendToReady(GameObject* gameObject, F&& send)
{
    // No object means the ready connections of the whole table; otherwise only the ready observers
    // of the object are reached.
    if (gameObject == nullptr)
    {
        ForEachPresent([&](NetworkConnection* connection) {
            if (connection->get_ready())
                send(connection);
        });
        return true;
    }
    NetworkIdentity::Connections* observers = ObserversOf(gameObject);
    // Not spawned gives false with nothing sent, while a spawned object whose observer list is
    // empty gives true below.
    if (observers == nullptr)
        return false;
    // In the loop send stands left of the &&, so it runs for each ready observer even after a
    // failure. With the operands swapped, the first failure would cut off the remaining ones.
    bool all = true;
    for (int32_t i = 0; i < observers->get_Count(); ++i)
        if (NetworkConnection* connection = observers->get_Item(i); connection && connection->get_ready())
            all = send(connection) && all;
    return all;
}
}

// The first argument is dropped because a failed connect has no connection to go with it; the
// error is raised without one.
void NetworkServerHostWrapper::ConnectFailed(int32_t, uint8_t error) { m_Server->ReportConnectError(error); }
void NetworkServerHostWrapper::DataFailed(NetworkConnection* connection, uint8_t error) { m_Server->ReportDataError(connection, error); }
void NetworkServerHostWrapper::DisconnectFailed(NetworkConnection* connection, uint8_t error) { m_Server->ReportDisconnectError(connection, error); }
void NetworkServerHostWrapper::Connected(NetworkConnection* connection) { m_Server->ConnectionOpened(connection); }
void NetworkServerHostWrapper::Disconnected(NetworkConnection* connection) { m_Server->ConnectionClosed(connection); }
void NetworkServerHostWrapper::DataReceived(NetworkConnection* connection, int32_t receivedSize, int32_t channelId)
{
    m_Server->ConnectionData(connection, receivedSize, channelId);
}

NetworkServer::NetworkServer()
{
    m_InProcessConnections = sr::New<Connections>();
    // In seconds. ConnectionOpened hands this to each new connection.
    m_FlushDelay = 0.1f;
    NetworkTransportSlot::Current()->Init();
    LogDev("Network server made, package version 1");
    m_RemovalScratch = sr::New<System::Collections::Generic::HashSet<NetworkObjectId>>();
    m_ExternalConnectionIds = sr::New<System::Collections::Generic::HashSet<int32_t>>();
    // The wrapper keeps this instance as its target, and its overrides do nothing but forward to
    // it.
    m_Host = sr::New<NetworkServerHostWrapper>(this);
}

NetworkServer* NetworkServer::get_instance()
{
    if (s_Instance == nullptr)
    {
        std::lock_guard lock(s_InstanceLock);
        if (s_Instance == nullptr)
            s_Instance = sr::New<NetworkServer>();
    }
    return s_Instance;
}

void NetworkServer::set_flushDelay(float seconds)
{
    // Only connections already in the table are changed here; later ones get the stored value when
    // ConnectionOpened runs.
    ForEachPresent([&](NetworkConnection* connection) { connection->SetMaxDelay(seconds); });
    get_instance()->m_FlushDelay = seconds;
}

bool NetworkServer::Listen(System::String* address, int32_t port)
{
    NetworkServer* server = get_instance();
    // With the flag set, address and port are not used: the host is only initialised, and
    // connections are then added by AttachExternalConnection or AttachLocalClient.
    if (s_SkipTransportHost)
        server->m_Host->Initialize();
    else if (!server->m_Host->Listen(address, port))
        return false;
    // Reached only once the host is up, so a failed listen returns with the active flag and the
    // handlers as they were.
    s_PacketSizeLimit = server->m_Host->get_topology()->get_DefaultConfig()->get_PacketSize();
    NetworkServerState::s_Active = true;
    server->RegisterMessageHandlers();
    NetworkUpdateDriver::EnsurePlaced();
    return true;
}

bool NetworkServer::ListenForMatch(Match::MatchConnectionInfo* match, int32_t port)
{
    // A null match, or one that does not go through a relay, falls to an ordinary listen on the
    // port. The relay call has no result to pass on, so that path answers true.
    if (match != nullptr && match->ViaRelay)
    {
        ListenThroughRelay(match->Address, match->Port, match->NetworkId, Match::MatchTokenRegistry::GetSourceId(), match->NodeId);
        return true;
    }
    return Listen(port);
}

void NetworkServer::ListenThroughRelay(System::String* relayAddress, int32_t relayPort, uint64_t networkId, uint64_t sourceId, uint16_t nodeId)
{
    NetworkServer* server = get_instance();
    // No result comes back here, so the server is marked active straight after the call. The
    // packet size limit, which Listen sets itself, is set for this path inside
    // RegisterMessageHandlers.
    server->m_Host->ListenThroughRelay(relayAddress, relayPort, networkId, sourceId, nodeId);
    NetworkServerState::s_Active = true;
    server->RegisterMessageHandlers();
    NetworkUpdateDriver::EnsurePlaced();
}

// Turns this process from a client into the server, in a fixed order: listen, carry the client's
// objects over, then replace the old client with one connected in process. Returns that new
// client, or null when the process is already a server, has no active client or cannot listen.
NetworkClient* NetworkServer::TakeOverAsHost(NetworkClient* oldClient, int32_t port, Match::MatchConnectionInfo* match, int32_t oldConnectionId,
    sr::Array<PeerDescriptionMessage*>* peers)
{
    if (get_active())
    {
        LogNetworkError("Taking over as host: this process is a server already");
        return nullptr;
    }
    if (!NetworkClient::get_active())
    {
        LogNetworkError("Taking over as host: no client is active");
        return nullptr;
    }
    NetworkServer* server = get_instance();
    Configure(server->m_Host->get_topology());
    if (match == nullptr)
    {
        LogNetworkDebug("Taking over as host on port " + std::to_string(port));
        if (!Listen(port))
        {
            LogNetworkError("Taking over as host: cannot listen on port " + std::to_string(port));
            return nullptr;
        }
    }
    else
        ListenThroughRelay(match->Address, match->Port, match->NetworkId, Match::MatchTokenRegistry::GetSourceId(), match->NodeId);
    // The objects this client held keep their ids on the new server.
    auto* held = sr::New<System::Collections::Generic::List<NetworkIdentity*>>();
    // The live objects are gathered in a list first, so starting them below does not happen while
    // the client's dictionary is being enumerated. Entries whose identity or game object is
    // destroyed are left behind.
    for (auto entry : *ClientSpawnRegistry::get_objects())
        if (SedgeEngine::Object::op_Implicit(entry.value) && SedgeEngine::Object::op_Implicit(entry.value->get_gameObject()))
            held->Add(entry.value);
    for (int32_t i = 0; i < held->get_Count(); ++i)
    {
        NetworkIdentity* identity = held->get_Item(i);
        // The id is reserved and the table entry made before StartOnServer, so the object can
        // already be found by its id while it starts.
        NetworkIdentity::ReserveObjectId(identity->m_ObjectId.m_Value);
        NetworkServerState::Table()->PutObject(identity->m_ObjectId, identity->get_gameObject(), false, false);
        identity->StartOnServer(true);
    }
    LogNetworkDebug("Taking over from connection " + std::to_string(oldConnectionId));
    // Both ways of listening have registered these already. Since only free codes are filled, the
    // repeat replaces no handler.
    server->RegisterMessageHandlers();
    // A missing old client is logged but does not stop the takeover, as the server is already
    // running by now.
    if (!NetworkClient::RemoveFromList(oldClient))
        LogNetworkError("Taking over as host: the old client was not among the clients");
    // The steps from here depend on their order: the client connects, is made ready, and only then
    // asks for a player, because that request goes over the registry's ready connection. The
    // rejoin target is set ahead of the request. The player asked for is the one in slot 0.
    NetworkClient* local = ClientSpawnRegistry::ConnectInProcess();
    ClientSpawnRegistry::SendReady(local->get_connection());
    ClientSpawnRegistry::SetRejoinTarget(oldConnectionId, peers);
    ClientSpawnRegistry::RequestAddPlayer(ClientSpawnRegistry::get_readyConnection(), 0);
    return local;
}

void NetworkServer::RegisterMessageHandlers()
{
    // The program's own handler for a code stays. The transform, child
    // transform and animator messages get theirs with their components.
    m_Host->RegisterHandlerIfFree(NetworkMessageType::SetReady, NetworkMessageDelegate::New<&NetworkServer::OnReadyRequest>());
    m_Host->RegisterHandlerIfFree(NetworkMessageType::Command, NetworkMessageDelegate::New<&NetworkServer::OnCommand>());
    m_Host->RegisterHandlerIfFree(NetworkMessageType::PlayerLeave, NetworkMessageDelegate::New<&NetworkServer::OnLeaveRequest>());
    m_Host->RegisterHandlerIfFree(NetworkMessageType::Fragment, NetworkMessageDelegate::New<&NetworkConnection::OnFragmentMessage>());
    m_Host->RegisterHandlerIfFree(NetworkMessageType::TransformUpdate, NetworkMessageDelegate::New<&NetworkTransform::HandleOwnerState>());
    m_Host->RegisterHandlerIfFree(NetworkMessageType::ChildTransformUpdate, NetworkMessageDelegate::New<&NetworkTransformChild::HandleOwnerState>());
    m_Host->RegisterHandlerIfFree(NetworkMessageType::AnimatorState, NetworkMessageDelegate::New<&NetworkAnimator::ServerOnState>());
    m_Host->RegisterHandlerIfFree(NetworkMessageType::AnimatorParams, NetworkMessageDelegate::New<&NetworkAnimator::ServerOnParams>());
    m_Host->RegisterHandlerIfFree(NetworkMessageType::AnimatorTriggerFired, NetworkMessageDelegate::New<&NetworkAnimator::ServerOnTrigger>());
    // Set here too, because the relay path does not pass through Listen.
    s_PacketSizeLimit = m_Host->get_topology()->get_DefaultConfig()->get_PacketSize();
}

void NetworkServer::DisconnectAll()
{
    NetworkServer* server = get_instance();
    server->m_Host->DisconnectAll();
    // Disconnected, then disposed, then cleared. Once the pointer is null, DeliverLocalFrame and
    // DeliverLocalMessage refuse what still arrives from the local client.
    if (server->m_LocalConnection != nullptr)
    {
        server->m_LocalConnection->Disconnect();
        server->m_LocalConnection->Dispose();
        server->m_LocalConnection = nullptr;
    }
    NetworkServerState::s_HasLocalClient = false;
}

void NetworkServer::Reset()
{
    // Restarts the whole transport and drops the instance without disconnecting each peer or
    // stopping the host, which is what Shutdown does instead. The next get_instance builds a new
    // server with empty state.
    INetworkTransport* transport = NetworkTransportSlot::Current();
    transport->Shutdown();
    transport->Init();
    s_Instance = nullptr;
    NetworkServerState::s_Active = false;
    NetworkServerState::ForgetObjects();
}

void NetworkServer::Shutdown()
{
    // The field is tested directly, because get_instance would make a server merely to shut it
    // down. The static state below is cleared in either case.
    if (s_Instance != nullptr)
    {
        // DisconnectAll goes through get_instance, so it has to run while s_Instance is still set;
        // after the reset it would create a new server.
        DisconnectAll();
        if (!s_SkipTransportHost)
            s_Instance->m_Host->Stop();
        s_Instance = nullptr;
    }
    // The flag lasts for one run: a later Listen uses the transport again unless the caller sets
    // it anew.
    s_SkipTransportHost = false;
    NetworkServerState::s_Active = false;
    NetworkServerState::ForgetObjects();
}

void NetworkServer::FrameUpdate()
{
    // Reads the field and not get_instance, so a process without a server does not get one from
    // its frame loop.
    NetworkServer* server = s_Instance;
    if (server == nullptr)
        return;
    server->m_Host->Update();
    // Without a transport host the connections are flushed by this explicit call, after the host
    // update and before this frame's object state is sent.
    if (s_SkipTransportHost)
        server->m_Host->FlushConnections();
    NetworkServerState::Objects* objects = get_objects();
    NetworkIdentity::SendDirtyStateOfAll(objects, Time::get_time());
    // Only one update in kSweepInterval goes on to the sweep. With an interval of 100, the counts
    // 0, 100 and 200 would do so. Work needed on each frame has to stand above the return.
    const int32_t n = server->m_UpdateCount++;
    if (n % kSweepInterval != 0)
        return;
    // Dead entries are only noted here and removed in a second loop, since removing from the
    // dictionary while enumerating it would break the enumeration.
    for (auto entry : *objects)
        if (!SedgeEngine::Object::op_Implicit(entry.value) || !SedgeEngine::Object::op_Implicit(entry.value->get_gameObject()))
            server->m_RemovalScratch->Add(entry.key);
    if (server->m_RemovalScratch->get_Count() == 0)
        return;
    for (NetworkObjectId id : *server->m_RemovalScratch)
        objects->Remove(id);
    // The set is kept for the next sweep and must be left empty: an id remaining in it would be
    // removed again then, even if a live object held it by that time.
    server->m_RemovalScratch->Clear();
}

GameObject* NetworkServer::FindSpawned(NetworkObjectId id) { return NetworkServerState::Table()->FindObject(id); }

void NetworkServer::RegisterServerObject(NetworkObjectId id, GameObject* gameObject)
{
    LogDev("Server object " + std::to_string(id.m_Value));
    NetworkServerState::Table()->PutObject(id, gameObject, false, true);
}

// Returns the connection id of the local client, which is 0, or -1 when one is attached already.
int32_t NetworkServer::AttachLocalClient(LocalNetworkClient* localClient)
{
    if (m_InProcessConnections->get_Count() != 0)
    {
        Debug::LogError(sr::Str("The server has a local client already"));
        return -1;
    }
    m_LocalConnection = sr::New<LocalClientConnection>(localClient);
    // Numbered before the host adopts it and before the Connected handler runs, so neither meets
    // it without its id. DetachLocalClient releases the same slot.
    m_LocalConnection->m_TransportConnectionId = 0;
    m_Host->AdoptConnection(m_LocalConnection);
    m_InProcessConnections->Add(m_LocalConnection);
    // Raised last, so a handler that looks for the local client finds it in the host, in the list
    // and in m_LocalConnection.
    m_LocalConnection->InvokeHandlerNoData(NetworkMessageType::Connected);
    return 0;
}

void NetworkServer::DetachLocalClient(NetworkConnection* connection)
{
    // Matched by id and not by pointer. The loop ends right after the removal, which shifts the
    // later items down by one.
    for (int32_t i = 0; i < m_InProcessConnections->get_Count(); ++i)
        if (m_InProcessConnections->get_Item(i)->m_TransportConnectionId == connection->m_TransportConnectionId)
        {
            m_InProcessConnections->RemoveAt(i);
            break;
        }
    if (m_LocalConnection != nullptr)
    {
        m_LocalConnection->Disconnect();
        m_LocalConnection->Dispose();
        m_LocalConnection = nullptr;
    }
    NetworkServerState::s_HasLocalClient = false;
    // AttachLocalClient gave the local client id 0, so this is its slot whatever connection was
    // passed in.
    m_Host->ReleaseSlot(0);
}

void NetworkServer::StartLocalClientObjects()
{
    // The flag makes a second call do nothing; DetachLocalClient and DisconnectAll clear it, after
    // which a new local client can have its objects started.
    if (NetworkServerState::s_HasLocalClient)
        return;
    NetworkServerState::s_HasLocalClient = true;
    for (auto entry : *get_objects())
    {
        NetworkIdentity* identity = entry.value;
        if (!SedgeEngine::Object::op_Implicit(identity) || identity->get_onClient())
            continue;
        // Recorded in the client's registry before StartOnClient, so code run by the start can
        // already find the object there by its id. Objects that are on the client already were
        // passed over above.
        ClientSpawnRegistry::RecordObject(entry.key, identity->get_gameObject());
        LogNetworkDebug("The local client starts object " + std::to_string(entry.key.m_Value));
        identity->StartOnClient();
    }
}

bool NetworkServer::HasHandler(int16_t type) { return get_handlers()->ContainsKey(type); }

bool NetworkServer::DeliverLocalFrame(Bytes* buffer, int32_t count, int32_t channelId)
{
    // A frame is its 4-byte head and the payload its length gives, no more.
    if (buffer == nullptr || count < 4 || count > buffer->get_Length())
    {
        LogNetworkError("The local client sent a frame of " + std::to_string(count) + " bytes, too short or past its array");
        return false;
    }
    // The length is in the first two bytes, low byte first, and does not count the head. The
    // reader then gets the smaller of count and 4 + length: a count of 20 with length 10 leaves 14
    // bytes to read, and a count of 12 with length 10 leaves 12. A frame that promises more than
    // it brings thus ends in a raised read and not in stale array bytes.
    const int32_t length = (*buffer)[0] | (*buffer)[1] << 8;
    auto* reader = sr::New<NetworkReader>(buffer, uint32_t(std::min(count, 4 + length)));
    // Steps over the length, used above. The type follows, and after it the reader stands at the
    // payload, where the handler expects it.
    reader->ReadInt16();
    const int16_t type = reader->ReadInt16();
    if (!HasHandler(type) || m_LocalConnection == nullptr)
        return false;
    m_LocalConnection->InvokeHandler(type, reader, channelId);
    return true;
}

bool NetworkServer::DeliverLocalMessage(NetworkConnection* from, int16_t type, NetworkMessageBase* message, int32_t channelId)
{
    if (!HasHandler(type) || m_LocalConnection == nullptr)
    {
        LogNetworkError("The server has no handler for type " + std::to_string(type) + " sent by local connection " +
                        std::to_string(from ? from->m_TransportConnectionId : -1));
        return false;
    }
    // The message is written out and read back, so the handler gets a reader over its bytes, as
    // for a message from a remote peer, and not the sender's object.
    auto* writer = sr::New<NetworkWriter>();
    message->Serialize(writer);
    m_LocalConnection->InvokeHandler(type, sr::New<NetworkReader>(writer), channelId);
    return true;
}

bool NetworkServer::AttachExternalConnection(NetworkConnection* connection)
{
    NetworkServer* server = get_instance();
    const int32_t id = connection->m_TransportConnectionId;
    // A negative id is refused without a log line, while an id already in use is reported.
    if (id < 0)
        return false;
    if (server->m_Host->ConnectionById(id) != nullptr)
    {
        LogNetworkError("The server holds a connection with id " + std::to_string(id) + " already");
        return false;
    }
    LogNetworkDebug("External connection " + std::to_string(id) + " attached");
    server->m_Host->AdoptConnection(connection);
    // Only ids noted in this set can be released by DetachExternalConnection, which keeps that
    // method away from the transport's own connections and the local client.
    server->m_ExternalConnectionIds->Add(id);
    connection->InvokeHandlerNoData(NetworkMessageType::Connected);
    return true;
}

bool NetworkServer::DetachExternalConnection(int32_t connectionId)
{
    NetworkServer* server = get_instance();
    if (!server->m_ExternalConnectionIds->Contains(connectionId))
    {
        LogNetworkError("No external connection " + std::to_string(connectionId) + " to detach");
        return false;
    }
    LogNetworkDebug("External connection " + std::to_string(connectionId) + " detached");
    server->m_ExternalConnectionIds->Remove(connectionId);
    // Done while the slot is still held, because the connection is found through its id; once the
    // slot is released, the lookup has nothing to go by.
    if (NetworkConnection* connection = server->m_Host->ConnectionById(connectionId))
        connection->ForgetAllObserved();
    server->m_Host->ReleaseSlot(connectionId);
    return true;
}

void NetworkServer::SumOutgoingStats(sr::Out<int32_t> messages, sr::Out<int32_t> bufferedMessages, sr::Out<int32_t> bytes,
    sr::Out<int32_t> bufferedPerSecond)
{
    messages = 0;
    bufferedMessages = 0;
    bytes = 0;
    bufferedPerSecond = 0;
    ForEachPresent([&](NetworkConnection* connection) {
        // Each connection fills fresh locals, which are then added on, so the outputs end as
        // totals and not as the figures of the last connection. They were zeroed above, so a
        // server without connections reports 0 for each.
        int32_t m = 0, b = 0, n = 0, p = 0;
        connection->CollectSendStats(m, b, n, p);
        *messages += m;
        *bufferedMessages += b;
        *bytes += n;
        *bufferedPerSecond += p;
    });
}

void NetworkServer::SumIncomingStats(sr::Out<int32_t> messages, sr::Out<int32_t> bytes)
{
    messages = 0;
    bytes = 0;
    ForEachPresent([&](NetworkConnection* connection) {
        int32_t m = 0, n = 0;
        connection->CollectReceiveStats(m, n);
        *messages += m;
        *bytes += n;
    });
}

System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* NetworkServer::MergedPacketStats()
{
    // The result is a new dictionary on each call, empty and not null when there are no
    // connections.
    auto* merged = sr::New<System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>>();
    ForEachPresent([&](NetworkConnection* connection) { MergePacketStats(merged, connection->get_packetStatsByType()); });
    return merged;
}

void NetworkServer::ResetPacketStats()
{
    ForEachPresent([](NetworkConnection* connection) { connection->ResetStats(); });
}

void NetworkServer::ConnectionOpened(NetworkConnection* connection)
{
    LogNetworkDebug("Server: connection " + std::to_string(connection->m_TransportConnectionId) + " opened");
    // Set before the Connected handler runs, so whatever the handler sends is already under this
    // delay. The script table goes out after the handler has returned.
    connection->SetMaxDelay(m_FlushDelay);
    connection->InvokeHandlerNoData(NetworkMessageType::Connected);
    SendScriptChannelTable(connection);
}

bool NetworkServer::SendScriptChannelTable(NetworkConnection* connection)
{
    NetworkScriptChannelTable::Map* scripts = NetworkScriptChannelTable::get_scripts();
    // False means here that the check is off and nothing was sent; ConnectionOpened ignores the
    // result.
    if (!NetworkScriptChannelTable::get_checkEnabled())
        return false;
    auto* message = sr::New<ScriptChannelTableMessage>();
    message->m_Entries = sr::Array<ScriptChannelEntry*>::New(scripts->get_Count());
    // A dictionary has no positions, so the index is counted alongside. The array was sized from
    // the same table, so the loop fills it exactly.
    int32_t i = 0;
    for (auto entry : *scripts)
    {
        auto* item = sr::New<ScriptChannelEntry>();
        item->m_ScriptName = entry.key;
        item->m_Channel = uint8_t(entry.value);
        (*message->m_Entries)[i++] = item;
    }
    return connection->Send(NetworkMessageType::ScriptChannelTable, message);
}

void NetworkServer::ConnectionClosed(NetworkConnection* connection)
{
    // The handler runs first because it is the program's chance to destroy the player objects; the
    // loop below then warns of those still alive. Disposal comes last, since the handler, the log
    // lines and ForgetAllObserved still use the connection.
    connection->InvokeHandlerNoData(NetworkMessageType::Disconnected);
    auto* slots = connection->get_playerSlots();
    for (int32_t i = 0; i < slots->get_Count(); ++i)
        if (NetworkPlayerSlot* slot = slots->get_Item(i); slot && SedgeEngine::Object::op_Implicit(slot->m_GameObject))
            LogNetworkWarning("The player object of slot " + std::to_string(slot->m_PlayerSlotId) + " was not destroyed when its connection closed");
    LogNetworkDebug("Server: connection " + std::to_string(connection->m_TransportConnectionId) + " closed");
    connection->ForgetAllObserved();
    connection->Dispose();
}

void NetworkServer::ConnectionData(NetworkConnection* connection, int32_t receivedSize, int32_t channelId)
{
    // The bytes lie in the host's receive buffer, and only the first receivedSize of them belong
    // to this packet.
    connection->TransportReceive(m_Host->get_receiveBuffer(), receivedSize, channelId);
}

void NetworkServer::ReportConnectError(int32_t error)
{
    LogNetworkError("Server: a connect failed with error " + std::to_string(error));
    RaiseErrorMessage(nullptr, error);
}

void NetworkServer::ReportDataError(NetworkConnection* connection, int32_t error)
{
    LogNetworkError("Server: receiving failed with error " + std::to_string(error));
    RaiseErrorMessage(connection, error);
}

void NetworkServer::ReportDisconnectError(NetworkConnection* connection, int32_t error)
{
    // A missing connection is logged as -1, an id that AttachExternalConnection refuses for a real
    // one.
    LogNetworkError("Server: connection " + std::to_string(connection ? connection->m_TransportConnectionId : -1) +
                    " disconnected with error " + std::to_string(error));
    RaiseErrorMessage(connection, error);
}

void NetworkServer::RaiseErrorMessage(NetworkConnection* connection, int32_t error)
{
    // Without a handler the error ends here; the Report methods have logged it before the call.
    NetworkMessageDelegate* handler = m_Host->m_Handlers->Find(NetworkMessageType::TransportError);
    if (handler == nullptr)
        return;
    auto* code = sr::New<ErrorCodeMessage>();
    code->m_Code = error;
    auto* writer = sr::New<NetworkWriter>();
    code->Serialize(writer);
    // The code goes through a writer and back into a reader, so that the handler can deserialise
    // it just like a message off the wire.
    auto* reader = sr::New<NetworkReader>(writer);
    if (connection != nullptr)
    {
        connection->InvokeHandler(NetworkMessageType::TransportError, reader, 0);
        return;
    }
    // A failed connect has no connection: the handler is told without one.
    auto* message = sr::New<NetworkMessage>();
    message->m_Type = NetworkMessageType::TransportError;
    message->m_Reader = reader;
    handler->Invoke(message);
}

bool NetworkServer::BroadcastAll(int16_t type, NetworkMessageBase* message)
{
    LogDev("Server sends type " + std::to_string(type) + " to all");
    bool all = true;
    // Send is the left operand of the &&, so a failure on one connection does not keep the message
    // from the next. The result is true only if no send failed, which also holds when there are no
    // connections.
    ForEachPresent([&](NetworkConnection* connection) { all = connection->Send(type, message) && all; });
    return all;
}

bool NetworkServer::BroadcastAllUnreliable(int16_t type, NetworkMessageBase* message)
{
    LogDev("Server sends type " + std::to_string(type) + " to all, unreliable");
    bool all = true;
    ForEachPresent([&](NetworkConnection* connection) { all = connection->SendUnreliable(type, message) && all; });
    return all;
}

bool NetworkServer::BroadcastAllOnChannel(int16_t type, NetworkMessageBase* message, int32_t channelId)
{
    LogDev("Server sends type " + std::to_string(type) + " to all on channel " + std::to_string(channelId));
    bool all = true;
    ForEachPresent([&](NetworkConnection* connection) { all = connection->SendOnChannel(type, message, channelId) && all; });
    return all;
}

bool NetworkServer::BroadcastObservers(GameObject* gameObject, int16_t type, NetworkMessageBase* message)
{
    LogDev("Server sends type " + std::to_string(type) + " to observers");
    // Readiness is not asked for here, unlike in BroadcastReady. A null object also differs: it
    // has no observers, so the result is false and nobody is sent to.
    NetworkIdentity::Connections* observers = ObserversOf(gameObject);
    if (observers == nullptr)
        return false;
    bool all = true;
    for (int32_t i = 0; i < observers->get_Count(); ++i)
        if (NetworkConnection* connection = observers->get_Item(i))
            all = connection->Send(type, message) && all;
    return all;
}

bool NetworkServer::BroadcastReady(GameObject* gameObject, int16_t type, NetworkMessageBase* message)
{
    LogDev("Server sends type " + std::to_string(type) + " to ready connections");
    // SendToReady chooses the receivers and the lambda only says how to send; the unreliable and
    // the channel variants below differ in nothing else.
    return SendToReady(gameObject, [&](NetworkConnection* connection) { return connection->Send(type, message); });
}

bool NetworkServer::BroadcastReadyUnreliable(GameObject* gameObject, int16_t type, NetworkMessageBase* message)
{
    LogDev("Server sends type " + std::to_string(type) + " to ready connections, unreliable");
    return SendToReady(gameObject, [&](NetworkConnection* connection) { return connection->SendUnreliable(type, message); });
}

bool NetworkServer::BroadcastReadyOnChannel(GameObject* gameObject, int16_t type, NetworkMessageBase* message, int32_t channelId)
{
    LogDev("Server sends type " + std::to_string(type) + " to ready connections on channel " + std::to_string(channelId));
    return SendToReady(gameObject, [&](NetworkConnection* connection) { return connection->SendOnChannel(type, message, channelId); });
}

void NetworkServer::BroadcastFrameToReady(GameObject* gameObject, NetworkWriter* writer, int32_t channelId)
{
    // The size is checked before the first send, so an oversized frame raises without having
    // reached some of the connections.
    const NetworkBuffer::Segment written = CheckedFrame(writer);
    BroadcastRawToReady(gameObject, written.array, written.count, channelId);
}

void NetworkServer::BroadcastFrameToObservers(NetworkIdentity* identity, NetworkWriter* writer, int32_t channelId)
{
    const NetworkBuffer::Segment written = CheckedFrame(writer);
    // Observers exist only for a spawned object. The frame has been checked by now, so one that is
    // too large raises even when nobody would receive it.
    if (identity->m_Observers == nullptr)
    {
        LogNetworkWarning("Raw bytes for an object that is not spawned: " + sr::ToUtf8(identity->get_name()));
        return;
    }
    SendRawToObservers(identity->m_Observers, written.array, written.count, channelId);
}

NetworkBuffer::Segment NetworkServer::CheckedFrame(NetworkWriter* writer)
{
    const NetworkBuffer::Segment written = writer->WrittenSegment();
    // A count equal to the limit still passes. The check covers the two frame broadcasts; the raw
    // ones take their count as given.
    if (written.count > kMaxFrameBytes)
        sr::Raise<System::ArgumentOutOfRangeException>("writer", "A frame broadcast holds at most 32,767 bytes");
    return written;
}

void NetworkServer::SendRawToObservers(System::Collections::Generic::List<NetworkConnection*>* observers, Bytes* bytes, int32_t count, int32_t channelId)
{
    bool all = true;
    // Observers that are not ready are passed over and do not count as a failure. However many
    // sends fail, the call logs one warning.
    for (int32_t i = 0; i < observers->get_Count(); ++i)
        if (NetworkConnection* connection = observers->get_Item(i); connection && connection->get_ready())
            all = connection->SendBytes(bytes, count, channelId) && all;
    if (!all)
        LogNetworkWarning("Raw bytes did not reach every ready connection");
}

void NetworkServer::BroadcastRawToReady(GameObject* gameObject, Bytes* bytes, int32_t count, int32_t channelId)
{
    if (gameObject == nullptr)
    {
        bool all = true;
        // SendToReady answers true for a null object whatever the single sends return, so their
        // outcome is gathered in the captured flag instead.
        SendToReady(nullptr, [&](NetworkConnection* connection) {
            const bool sent = connection->SendBytes(bytes, count, channelId);
            all = all && sent;
            return sent;
        });
        if (!all)
            LogNetworkWarning("Raw bytes did not reach every ready connection");
        return;
    }
    NetworkIdentity::Connections* observers = ObserversOf(gameObject);
    if (observers == nullptr)
    {
        // The pointer is not null here, but the object may be destroyed, so its name is read only
        // after the engine's test.
        LogNetworkWarning("Raw bytes for an object that is not spawned: " +
                          (SedgeEngine::Object::op_Implicit(gameObject) ? sr::ToUtf8(gameObject->get_name()) : std::string("(none)")));
        return;
    }
    SendRawToObservers(observers, bytes, count, channelId);
}

void NetworkServer::SendRawToPlayer(GameObject* playerObject, Bytes* bytes, int32_t count, int32_t channelId)
{
    ForEachPresent([&](NetworkConnection* connection) {
        auto* slots = connection->get_playerSlots();
        // The return inside the loop leaves only the lambda: this connection gets the bytes once,
        // even if several of its slots hold the object, and the walk goes on to the next
        // connection.
        for (int32_t i = 0; i < slots->get_Count(); ++i)
            if (NetworkPlayerSlot* slot = slots->get_Item(i); slot && slot->IsValid() && slot->m_GameObject == playerObject)
            {
                connection->SendBytes(bytes, count, channelId);
                return;
            }
    });
}

bool NetworkServer::SendToPlayerOwner(GameObject* playerObject, int16_t type, NetworkMessageBase* message)
{
    NetworkConnection* owner = nullptr;
    ForEachPresent([&](NetworkConnection* connection) {
        auto* slots = connection->get_playerSlots();
        // The lambda cannot break off ForEachPresent, so the test of owner in the loop condition
        // makes the later visits do nothing. The first connection in slot order wins.
        for (int32_t i = 0; owner == nullptr && i < slots->get_Count(); ++i)
            if (NetworkPlayerSlot* slot = slots->get_Item(i); slot && slot->IsValid() && slot->m_GameObject == playerObject)
                owner = connection;
    });
    if (owner == nullptr)
    {
        LogNetworkError("No connection owns the player object " +
                        (SedgeEngine::Object::op_Implicit(playerObject) ? sr::ToUtf8(playerObject->get_name()) : std::string("(none)")));
        return false;
    }
    return owner->Send(type, message);
}

bool NetworkServer::SendToConnection(int32_t connectionId, int16_t type, NetworkMessageBase* message)
{
    // Looked up by transport id over the host's table, so the local client can be addressed as 0.
    // The ready state is not asked for.
    NetworkConnection* connection = get_instance()->m_Host->ConnectionById(connectionId);
    if (connection == nullptr)
    {
        LogNetworkError("No connection " + std::to_string(connectionId) + " to send to");
        return false;
    }
    return connection->Send(type, message);
}

void RegisterNetworkServer(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    // The wrapper is defined with the host class as its base, matching its C++ inheritance.
    sr::DefineClass<NetworkServerHostWrapper, NetworkServerHost>(image, ns, "NetworkServerHostWrapper")
        .Field("m_Server", &NetworkServerHostWrapper::m_Server, sr::kFieldPrivate);
    using S = NetworkServer;
    // Overloaded methods need a cast that names one signature, because the bare name would be
    // ambiguous as a template argument. Such overloads share one script name and are told apart by
    // their parameters, so the name list of each has to match its own signature in number and
    // order.
    sr::DefineClass<S, System::Object>(image, ns, "NetworkServer")
        .Field("m_InProcessConnections", &S::m_InProcessConnections, sr::kFieldPrivate)
        .Field("m_LocalConnection", &S::m_LocalConnection, sr::kFieldPrivate)
        .Field("m_ExternalConnectionIds", &S::m_ExternalConnectionIds, sr::kFieldPrivate)
        .Field("m_Host", &S::m_Host, sr::kFieldPrivate)
        .Field("m_FlushDelay", &S::m_FlushDelay, sr::kFieldPrivate)
        .Field("m_RemovalScratch", &S::m_RemovalScratch, sr::kFieldPrivate)
        .Field("m_UpdateCount", &S::m_UpdateCount, sr::kFieldPrivate)
        .StaticField("s_Instance", &S::s_Instance)
        .StaticField("s_LeaveRequest", &S::s_LeaveRequest)
        .Method<&S::get_instance>("get_instance")
        .Method<&S::get_active>("get_active")
        .Method<&S::get_hasLocalClient>("get_hasLocalClient")
        .Method<&S::get_skipTransportHost>("get_skipTransportHost")
        .Method<&S::set_skipTransportHost>("set_skipTransportHost", {"value"})
        .Method<&S::get_inProcessConnections>("get_inProcessConnections")
        .Method<&S::get_connections>("get_connections")
        .Method<&S::get_handlers>("get_handlers")
        .Method<&S::get_topology>("get_topology")
        .Method<&S::get_port>("get_port")
        .Method<&S::get_hostId>("get_hostId")
        .Method<&S::get_webSocketMode>("get_webSocketMode")
        .Method<&S::set_webSocketMode>("set_webSocketMode", {"value"})
        .Method<&S::get_objects>("get_objects")
        .Method<&S::get_channelCount>("get_channelCount")
        .Method<&S::get_flushDelay>("get_flushDelay")
        .Method<&S::set_flushDelay>("set_flushDelay", {"value"})
        .Method<static_cast<bool (*)(ConnectionConfig*, int32_t)>(&S::Configure)>("Configure", {"config", "maxConnections"})
        .Method<static_cast<bool (*)(HostTopology*)>(&S::Configure)>("Configure", {"topology"})
        .Method<static_cast<bool (*)(int32_t)>(&S::Listen)>("Listen", {"port"})
        .Method<static_cast<bool (*)(System::String*, int32_t)>(&S::Listen)>("Listen", {"address", "port"})
        .Method<&S::ListenForMatch>("ListenForMatch", {"matchInfo", "port"})
        .Method<&S::TakeOverAsHost>("TakeOverAsHost", {"oldClient", "port", "matchInfo", "oldConnectionId", "peers"})
        .Method<&S::ListenThroughRelay>("ListenThroughRelay", {"relayAddress", "relayPort", "networkId", "sourceId", "nodeId"})
        .Method<&S::RegisterHandler>("RegisterHandler", {"type", "handler"})
        .Method<&S::UnregisterHandler>("UnregisterHandler", {"type"})
        .Method<&S::ClearHandlers>("ClearHandlers")
        .Method<&S::ClearSpawnHandlers>("ClearSpawnHandlers")
        .Method<&S::SetConnectionClass>("SetConnectionClass", {"connectionClass"})
        .Method<&S::DisconnectAll>("DisconnectAll")
        .Method<&S::Reset>("Reset")
        .Method<&S::Shutdown>("Shutdown")
        .Method<&S::FrameUpdate>("FrameUpdate")
        .Method<&S::FindSpawned>("FindSpawned", {"objectId"})
        .Method<&S::RegisterServerObject>("RegisterServerObject", {"objectId", "gameObject"})
        .Method<&S::AttachLocalClient>("AttachLocalClient", {"localClient"})
        .Method<&S::DetachLocalClient>("DetachLocalClient", {"connection"})
        .Method<&S::StartLocalClientObjects>("StartLocalClientObjects")
        .Method<&S::DeliverLocalFrame>("DeliverLocalFrame", {"buffer", "count", "channelId"})
        .Method<&S::DeliverLocalMessage>("DeliverLocalMessage", {"fromConnection", "type", "message", "channelId"})
        .Method<&S::AttachExternalConnection>("AttachExternalConnection", {"connection"})
        .Method<&S::DetachExternalConnection>("DetachExternalConnection", {"connectionId"})
        .Method<&S::SumOutgoingStats>("SumOutgoingStats", {"messages", "bufferedMessages", "bytes", "bufferedPerSecond"})
        .Method<&S::SumIncomingStats>("SumIncomingStats", {"messages", "bytes"})
        .Method<&S::MergedPacketStats>("MergedPacketStats")
        .Method<&S::ResetPacketStats>("ResetPacketStats")
        .Method<&S::SendScriptChannelTable>("SendScriptChannelTable", {"connection"})
        .Method<&S::BroadcastAll>("BroadcastAll", {"type", "message"})
        .Method<&S::BroadcastAllUnreliable>("BroadcastAllUnreliable", {"type", "message"})
        .Method<&S::BroadcastAllOnChannel>("BroadcastAllOnChannel", {"type", "message", "channelId"})
        .Method<&S::BroadcastObservers>("BroadcastObservers", {"gameObject", "type", "message"})
        .Method<&S::BroadcastReady>("BroadcastReady", {"gameObject", "type", "message"})
        .Method<&S::BroadcastReadyUnreliable>("BroadcastReadyUnreliable", {"gameObject", "type", "message"})
        .Method<&S::BroadcastReadyOnChannel>("BroadcastReadyOnChannel", {"gameObject", "type", "message", "channelId"})
        .Method<&S::BroadcastFrameToReady>("BroadcastFrameToReady", {"gameObject", "writer", "channelId"})
        .Method<&S::BroadcastRawToReady>("BroadcastRawToReady", {"gameObject", "bytes", "count", "channelId"})
        .Method<&S::SendRawToPlayer>("SendRawToPlayer", {"playerObject", "bytes", "count", "channelId"})
        .Method<&S::SendToPlayerOwner>("SendToPlayerOwner", {"playerObject", "type", "message"})
        .Method<&S::SendToConnection>("SendToConnection", {"connectionId", "type", "message"})
        .Method<static_cast<void (*)(GameObject*)>(&S::Spawn)>("Spawn", {"gameObject"})
        .Method<static_cast<void (*)(GameObject*, NetworkAssetId)>(&S::Spawn)>("Spawn", {"gameObject", "assetId"})
        .Method<static_cast<bool (*)(GameObject*, GameObject*)>(&S::SpawnOwned)>("SpawnOwned", {"gameObject", "playerObject"})
        .Method<static_cast<bool (*)(GameObject*, NetworkConnection*)>(&S::SpawnOwned)>("SpawnOwned", {"gameObject", "connection"})
        .Method<static_cast<bool (*)(GameObject*, NetworkAssetId, NetworkConnection*)>(&S::SpawnOwned)>("SpawnOwned", {"gameObject", "assetId", "connection"})
        .Method<&S::Destroy>("Destroy", {"gameObject"})
        .Method<&S::Unspawn>("Unspawn", {"gameObject"})
        .Method<&S::DestroyConnectionPlayers>("DestroyConnectionPlayers", {"connection"})
        .Method<&S::IsSpawnableSceneObject>("IsSpawnableSceneObject", {"identity"})
        .Method<&S::SpawnSceneObjects>("SpawnSceneObjects")
        .Method<&S::MarkReady>("MarkReady", {"connection"})
        .Method<&S::MarkNotReady>("MarkNotReady", {"connection"})
        .Method<&S::MarkAllNotReady>("MarkAllNotReady")
        .Method<&S::ShowTo>("ShowTo", {"identity", "connection"})
        .Method<&S::HideFrom>("HideFrom", {"identity", "connection"})
        .Method<&S::SendSpawn>("SendSpawn", {"identity", "connection"})
        .Method<static_cast<bool (*)(NetworkConnection*, GameObject*, int16_t)>(&S::AddPlayer)>("AddPlayer", {"connection", "playerObject", "slotId"})
        .Method<static_cast<bool (*)(NetworkConnection*, GameObject*, int16_t, NetworkAssetId)>(&S::AddPlayer)>(
            "AddPlayer", {"connection", "playerObject", "slotId", "assetId"})
        .Method<static_cast<bool (*)(NetworkConnection*, GameObject*, int16_t)>(&S::ReplacePlayer)>(
            "ReplacePlayer", {"connection", "playerObject", "slotId"})
        .Method<static_cast<bool (*)(NetworkConnection*, GameObject*, int16_t, NetworkAssetId)>(&S::ReplacePlayer)>(
            "ReplacePlayer", {"connection", "playerObject", "slotId", "assetId"})
        .Method<&S::IdentityOf>("IdentityOf", {"gameObject", "identity"})
        .Method<&S::IsUsablePlayerSlotId>("IsUsablePlayerSlotId", {"slotId"})
        .Method<&S::ClearSpawned>("ClearSpawned")
        .Method<&S::OnReadyRequest>("OnReadyRequest", {"message"})
        .Method<&S::OnLeaveRequest>("OnLeaveRequest", {"message"})
        .Method<&S::OnCommand>("OnCommand", {"message"});
}
}
