/*
 * Drives the client end of a connection as a state machine that moves on once per frame. A connect
 * call opens a transport host and ends in Resolved, Resolving or Connecting; FrameUpdate then
 * picks up a finished address lookup, starts the transport connect, takes events and hands them to
 * the connection's handlers. Lookups run on detached threads that share one locked table of
 * tickets with the clients, so script objects are touched on the main thread only. The clients
 * stand in a static list that UpdateAll and ShutdownAll walk. A host must be open before a
 * connect, and both ids must be set before CreateConnection.
 */
#include "ScriptAPI/NetworkingModule/NetworkClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cmath>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "Platform/ScriptRuntime/Runtime.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkScriptChannelTable.h"

namespace SedgeEngine::Networking
{
namespace
{
// Turns a host name into numeric address texts, in the order getaddrinfo gives them. An unknown
// name comes back as an empty list without an error code, which TakeLookupOutcome reports
// differently from a failed lookup.
HostLookupResult SystemResolver(const std::string& host)
{
    HostLookupResult result;
    addrinfo hints = {};
    // AF_UNSPEC asks for IPv4 and IPv6 alike. Naming one socket type keeps getaddrinfo from
    // listing the same address once for each type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code == EAI_NONAME || code == EAI_NODATA)
        return result;
    if (code != 0)
    {
        // EAI_SYSTEM only says that the cause is in errno, so errno is read at once, before
        // another call can change it. The other codes are kept as they are.
        result.socketError = code == EAI_SYSTEM ? errno : code;
        return result;
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next)
    {
        // INET6_ADDRSTRLEN has room for the longest IPv6 text and its terminating zero, so an IPv4
        // text fits too.
        char text[INET6_ADDRSTRLEN] = {};
        // The address bytes lie at different places in the two socket structures, so the family
        // decides which one is read.
        const void* address = a->ai_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr)
                                                       : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
        if (inet_ntop(a->ai_family, address, text, sizeof(text)) != nullptr)
            result.addresses.push_back(text);
    }
    // The texts are copies by now, so the list can go; it was allocated by getaddrinfo and must be
    // released with its counterpart.
    freeaddrinfo(found);
    return result;
}

// Lookups run on threads of their own and touch no script object: each leaves
// its outcome here, and the client's update takes it on the main thread.
struct LookupOutcome
{
    // False from StartLookup's insertion until the thread, or a failed thread start, has
    // delivered. TakeLookupOutcome leaves the entry alone until then.
    bool done = false;
    HostLookupResult result;
    // Whatever else went wrong on the lookup's thread; empty: nothing.
    std::string failure;
};

// The table that lookup threads and clients share. An entry is keyed by its ticket, so a thread
// needs no pointer to the client that asked.
struct Lookups
{
    // Guards both the table and the ticket counter; hold it for any access to either.
    std::mutex mutex;
    std::unordered_map<int64_t, LookupOutcome> outcomes;
    // Starts at 1 because a client's m_LookupTicket of 0 means that it waits for no lookup.
    int64_t nextTicket = 1;
};

// Never destroyed: a lookup thread may still finish while the process exits.
Lookups& TheLookups()
{
    static Lookups* lookups = new Lookups;
    return *lookups;
}

// A null string becomes an empty one, so log lines and comparisons need no null test.
std::string Text(System::String* text) { return text ? sr::ToUtf8(text) : std::string(); }
}

// A new client has host id -1, which makes FrameUpdate return at once. It joins the client list
// here and leaves it in Shutdown, so a client that is merely dropped by its user is still listed.
NetworkClient::NetworkClient()
    : m_ConnectionClass(sr::ClassOf<NetworkConnection>()), m_ServerAddress(sr::Str("")), m_ClientHostId(-1), m_ClientConnectionId(-1),
      m_HandlerTable(sr::New<MessageHandlerTable>()), m_ConnectState(int32_t(NetworkClientState::None)), m_RequestedHost(sr::Str(""))
{
    if (LogFilter::DevEnabled())
        Debug::Log(sr::Str("Network client made, package version 1"));
    m_ReceiveBuffer = Bytes::New(kReceiveBufferSize);
    m_ReceiveReader = sr::New<NetworkReader>(m_ReceiveBuffer);
    AddToList(this);
}

// Wraps a connection that is already up: the state goes straight to Connected, so sends are
// allowed. No host is opened and the host id stays -1, so FrameUpdate polls nothing for such a
// client.
NetworkClient::NetworkClient(NetworkConnection* connection) : NetworkClient()
{
    SetActive(true);
    m_Connection = connection;
    SetState(NetworkClientState::Connected);
    connection->SetHandlerTable(m_HandlerTable);
    RegisterSystemHandlers(false);
}

// Made on first use, so no caller has to care whether a client existed before.
NetworkClient::Clients* NetworkClient::get_allClients()
{
    if (s_ClientList == nullptr)
        s_ClientList = sr::New<Clients>();
    return s_ClientList;
}

// This is the local port that AddHost gets, not the server's. Values from 0 to 65535 are accepted;
// a refused value raises and leaves the old port in place.
void NetworkClient::set_hostPort(int32_t value)
{
    if (value < 0)
        sr::Raise<System::ArgumentOutOfRangeException>("value", "A port cannot be negative");
    if (value > 65535)
        sr::Raise<System::ArgumentOutOfRangeException>("value", "A port cannot be above 65535");
    m_HostPort = value;
}

int32_t NetworkClient::get_ChannelCount() const { return sr::Ref<HostTopology>(m_Topology)->get_DefaultConfig()->get_ChannelCount(); }

// Has to come before the connect to take part in it: PrepareForConnect opens the host with the
// topology set at that time and builds a default one only when there is none.
bool NetworkClient::Configure(ConnectionConfig* config, int32_t maxConnections)
{
    m_Topology = sr::New<HostTopology>(config, maxConnections);
    return true;
}

bool NetworkClient::Configure(HostTopology* topology)
{
    m_Topology = topology;
    return true;
}

// Accepts NetworkConnection itself or a class derived from it. The choice counts from the next
// CreateConnection on; a connection that already exists keeps its class.
void NetworkClient::SetConnectionClass(sr::Class* connectionClass)
{
    const sr::Class* base = sr::ClassOf<NetworkConnection>();
    if (connectionClass == nullptr || (connectionClass != base && !sr::IsSubclassOf(connectionClass, base)))
        sr::Raise<System::InvalidCastException>("The connection class is not a NetworkConnection");
    m_ConnectionClass = connectionClass;
}

// The first half of the connect calls: wakes the package, registers the system handlers and opens
// the host whose id the later steps pass to the transport.
void NetworkClient::PrepareForConnect(bool platformProtocols)
{
    // Must come first: on the first activation it initialises the transport that AddHost is called
    // on below.
    SetActive(true);
    RegisterSystemHandlers(false);
    // Default topology: a reliable sequenced channel, then an unreliable one, for up to 8
    // connections. It stays for later connects, and platformProtocols has an effect only when it
    // is built here.
    if (m_Topology == nullptr)
    {
        auto* config = sr::New<ConnectionConfig>();
        config->AddChannel(QosType::ReliableSequenced);
        config->AddChannel(QosType::Unreliable);
        config->set_UsePlatformSpecificProtocols(platformProtocols);
        m_Topology = sr::New<HostTopology>(config, 8);
    }
    INetworkTransport* transport = NetworkTransportSlot::Current();
    if (m_UseSimulator)
    {
        // The timers spread around the wanted latency: 100 ms gives 100 / 3 - 1 = 32 and 100 * 3 =
        // 300. The lower one is held at 1 or more, since a latency of 3 would give 0.
        const int32_t minTimeout = std::max(1, m_SimulatedLatency / 3 - 1);
        const int32_t maxTimeout = m_SimulatedLatency * 3;
        LogNetworkDebug("Simulated host timers " + std::to_string(minTimeout) + " to " + std::to_string(maxTimeout) + " ms");
        m_ClientHostId = transport->AddHostWithSimulator(m_Topology, minTimeout, maxTimeout, m_HostPort);
    }
    else
        m_ClientHostId = transport->AddHost(m_Topology, m_HostPort, nullptr);
}

// Returns before anything is connected. The outcome shows later, through the state and the
// handlers, as FrameUpdate runs.
void NetworkClient::Connect(System::String* address, int32_t port)
{
    PrepareForConnect(false);
    LogNetworkDebug("Client connecting to " + Text(address) + ":" + std::to_string(port));
    m_ServerPort = port;
    ResolveAndConnect(address, true, false);
}

// Ends in Resolved when the address can be used as it stands, or in Resolving with a lookup under
// way. It never connects by itself: FrameUpdate does that on finding Resolved. With
// keepRequestedHost the name in m_RequestedHost, which the lookup's log lines quote, is left
// alone.
void NetworkClient::ResolveAndConnect(System::String* address, bool tryIpV6, bool keepRequestedHost)
{
    const std::string text = Text(address);
    // On this platform the address goes to the transport as given, without a lookup or a check.
    if (int32_t(Application::get_platform()) == kPlatformWithOwnAddressing)
    {
        m_ServerAddress = address;
        SetState(NetworkClientState::Resolved);
        return;
    }
    // Both spellings of the local machine become the one loopback address, so a local connect does
    // not depend on name resolution.
    if (text == kLoopbackAddress || text == kLocalHostName)
    {
        m_ServerAddress = sr::Str(kLoopbackAddress);
        SetState(NetworkClientState::Resolved);
        return;
    }
    // The colon has to be looked for separately, because IsValidIpV6 checks characters only: a
    // host called "face" consists of hex digits and would pass. A dotted IPv4 address is not
    // caught here and goes through the lookup.
    if (tryIpV6 && text.find(':') != std::string::npos && IsValidIpV6(address))
    {
        m_ServerAddress = address;
        SetState(NetworkClientState::Resolved);
        return;
    }
    LogNetworkDebug("Looking up the addresses of " + text);
    if (!keepRequestedHost)
        m_RequestedHost = address;
    SetState(NetworkClientState::Resolving);
    StartLookup(text);
}

// Starts the lookup on a thread of its own and returns at once; the client keeps just the ticket.
void NetworkClient::StartLookup(const std::string& host)
{
    Lookups& lookups = TheLookups();
    int64_t ticket = 0;
    {
        std::lock_guard lock(lookups.mutex);
        ticket = lookups.nextTicket++;
        // The entry must exist before the thread starts, because the thread delivers only into an
        // entry it finds.
        lookups.outcomes[ticket] = LookupOutcome{};
    }
    m_LookupTicket = ticket;
    // Chosen here, on the calling thread, so a later change of s_Resolver does not touch a lookup
    // that is already running.
    const HostResolver resolver = s_Resolver ? s_Resolver : &SystemResolver;
    // Everything is captured by value and the client is left out: the thread may outlive both this
    // call and the client.
    auto run = [ticket, host, resolver] {
        LookupOutcome outcome;
        // Whatever the resolver throws ends as a failed lookup, never past this thread.
        try
        {
            outcome.result = resolver(host);
        }
        catch (const std::exception& e)
        {
            outcome.failure = e.what();
        }
        catch (...)
        {
            outcome.failure = "an unknown failure";
        }
        // Set on the local copy, which is then moved into the table under the lock. A reader
        // therefore sees either an untouched entry or a complete one.
        outcome.done = true;
        Lookups& all = TheLookups();
        std::lock_guard lock(all.mutex);
        // A client that shut down meanwhile took its ticket back.
        if (auto found = all.outcomes.find(ticket); found != all.outcomes.end())
            found->second = std::move(outcome);
    };
    try
    {
        // Detached, so nobody waits for a slow lookup. std::thread throws when the system cannot
        // start a thread, which is caught below.
        std::thread(run).detach();
    }
    catch (const std::exception& e)
    {
        std::lock_guard lock(lookups.mutex);
        // No thread will deliver now, so the failure is filed as a finished outcome. The client
        // learns of it the usual way, at its next FrameUpdate.
        LookupOutcome& outcome = lookups.outcomes[ticket];
        outcome.failure = std::string("no thread for the lookup: ") + e.what();
        outcome.done = true;
    }
}

// Counts lookups still running; one that has finished but was not yet picked up by its client is
// not counted.
int32_t NetworkClient::PendingLookups()
{
    Lookups& lookups = TheLookups();
    std::lock_guard lock(lookups.mutex);
    int32_t running = 0;
    for (const auto& [ticket, outcome] : lookups.outcomes)
        running += outcome.done ? 0 : 1;
    return running;
}

// Picks up this client's finished lookup, if there is one, and turns it into Resolved or Failed.
// It runs on each frame and does not wait for the lookup thread to finish.
void NetworkClient::TakeLookupOutcome()
{
    if (m_LookupTicket == 0)
        return;
    LookupOutcome outcome;
    {
        Lookups& lookups = TheLookups();
        std::lock_guard lock(lookups.mutex);
        auto found = lookups.outcomes.find(m_LookupTicket);
        // Still running: the ticket is kept and the next frame asks again.
        if (found == lookups.outcomes.end() || !found->second.done)
            return;
        // Moved out and erased under the lock, so the logging and state changes below run without
        // holding it up for other threads.
        outcome = std::move(found->second);
        lookups.outcomes.erase(found);
    }
    // Cleared before the verdict, so one outcome is acted on once, whichever branch follows.
    m_LookupTicket = 0;
    const std::string host = Text(m_RequestedHost);
    // Tested first because a resolver that threw leaves an empty address list and no error code,
    // which would otherwise be logged as an unknown host.
    if (!outcome.failure.empty())
    {
        LogNetworkError("The address lookup of " + host + " failed: " + outcome.failure);
        SetState(NetworkClientState::Failed);
        return;
    }
    if (outcome.result.socketError != 0)
    {
        LogNetworkError("The address lookup of " + host + " failed with socket error " + std::to_string(outcome.result.socketError));
        LogNetworkDebug("Lookup error " + std::to_string(outcome.result.socketError) + " for " + host);
        SetState(NetworkClientState::Failed);
        return;
    }
    if (outcome.result.addresses.empty())
    {
        LogNetworkError("No address found for " + host);
        SetState(NetworkClientState::Failed);
        return;
    }
    // The first address is the one used; the rest of the list is dropped with the outcome.
    m_ServerAddress = sr::Str(outcome.result.addresses.front().c_str());
    // FrameUpdate looks at the state right after this call, so the connect starts in the same
    // frame.
    SetState(NetworkClientState::Resolved);
    LogNetworkDebug("Address " + outcome.result.addresses.front() + " found for " + host);
}

// The settings must be in place before Connect, since PrepareForConnect reads them to open a
// simulated host. They stay set, so ContinueConnect finds them some frames later.
void NetworkClient::ConnectWithSimulator(System::String* address, int32_t port, int32_t latency, float packetLoss)
{
    m_UseSimulator = true;
    m_SimulatedLatency = latency;
    m_PacketLossPercent = packetLoss;
    Connect(address, port);
}

// A check of characters, not of form: "::1" passes, and so does an empty text. A zone suffix such
// as in "fe80::1%eth0" fails on its percent sign, which sends the address to the lookup instead.
bool NetworkClient::IsValidIpV6(System::String* address)
{
    for (char c : Text(address))
        if (!((c >= '0' && c <= '9') || c == ':' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

void NetworkClient::Connect(EndPoint* endPoint)
{
    // A plain IPv4 end point is its address and port: one host, as for the address.
    if (auto* ip = dynamic_cast<IPv4EndPoint*>(endPoint))
    {
        Connect(ip->get_Address(), ip->get_Port());
        return;
    }
    // A null end point skips the question to the transport and goes on to ConnectToEndPoint, which
    // logs it and sets Failed.
    const bool platformProtocols = endPoint != nullptr && NetworkTransportSlot::Current()->DoesEndPointUsePlatformProtocols(endPoint);
    PrepareForConnect(platformProtocols);
    LogNetworkDebug("Client connecting to an end point");
    ConnectToEndPoint(endPoint);
}

// Needs an open host. True means that an attempt is under way, not that a connection stands; each
// false return has set Failed, which the next FrameUpdate reports to the handlers.
bool NetworkClient::ConnectToEndPoint(EndPoint* endPoint)
{
    if (endPoint == nullptr)
    {
        LogNetworkError("Connect was given no end point");
        SetState(NetworkClientState::Failed);
        return false;
    }
    const int32_t family = endPoint->get_AddressFamily();
    if (family != 2 && family != 23)
    {
        LogNetworkError("An end point of address family " + std::to_string(family) + " cannot be connected to");
        SetState(NetworkClientState::Failed);
        return false;
    }
    // Reached from ReconnectToNewHost, since Connect sends IPv4 end points through its address
    // overload before coming here.
    if (auto* ip = dynamic_cast<IPv4EndPoint*>(endPoint))
    {
        m_ServerPort = ip->get_Port();
        ResolveAndConnect(ip->get_Address(), false, true);
        return get_connectState() != NetworkClientState::Failed;
    }
    if (dynamic_cast<SerializedEndPoint*>(endPoint) == nullptr)
    {
        LogNetworkError("This kind of end point cannot be connected to");
        SetState(NetworkClientState::Failed);
        return false;
    }
    uint8_t error = 0;
    m_RemoteEndPoint = endPoint;
    // Connecting skips the Resolved step, so FrameUpdate goes straight to polling and does not
    // start a second connect.
    SetState(NetworkClientState::Connecting);
    try
    {
        // A transport may refuse the end point by a script exception as well as by a connection id
        // of 0; both end in Failed.
        m_ClientConnectionId = NetworkTransportSlot::Current()->ConnectEndPoint(m_ClientHostId, m_RemoteEndPoint, 0, error);
    }
    catch (const sr::ScriptException& e)
    {
        LogNetworkError("The transport refused the end point: " + Text(e.Object() ? e.Object()->get_Message() : nullptr));
        SetState(NetworkClientState::Failed);
        return false;
    }
    if (m_ClientConnectionId == 0)
    {
        LogNetworkError("The end point connect failed with error " + std::to_string(error));
        SetState(NetworkClientState::Failed);
        return false;
    }
    CreateConnection(m_ServerAddress);
    return true;
}

void NetworkClient::Connect(Match::MatchConnectionInfo* match)
{
    PrepareForConnect(false);
    ConnectThroughRelay(match);
}

// A relay address needs no lookup, so the state goes directly to Connecting.
void NetworkClient::ConnectThroughRelay(Match::MatchConnectionInfo* match)
{
    SetState(NetworkClientState::Connecting);
    // Polls the newly opened host once before the connect. This passes FrameUpdate's state switch
    // only because Connecting was set just above.
    FrameUpdate();
    uint8_t error = 0;
    m_ClientConnectionId = NetworkTransportSlot::Current()->ConnectToNetworkPeer(m_ClientHostId, match->Address, match->Port, 0, 0,
        match->NetworkId, Match::MatchTokenRegistry::GetSourceId(), match->NodeId, error);
    CreateConnection(match->Address);
    if (error != 0)
        Debug::LogError(sr::Str(("The relay connect failed with error " + std::to_string(error)).c_str()));
}

// The shared first half of both reconnects: drops the old connection and opens a new host with the
// same topology and local port. When it refuses, nothing has been changed.
bool NetworkClient::LeaveForNewHost(const std::string& where)
{
    if (!s_PackageActive)
    {
        LogNetworkError("Reconnect to a new host: the client side is not active");
        return false;
    }
    if (m_Connection == nullptr)
    {
        LogNetworkError("Reconnect to a new host: the client has no connection");
        return false;
    }
    if (LogFilter::InfoEnabled())
        Debug::Log(sr::Str(("Reconnecting to a new host at " + where).c_str()));
    // Must come before m_Connection is cleared, because the registry is told which connection to
    // forget.
    ClientSpawnRegistry::ForgetConnection(m_Connection);
    ClientSpawnRegistry::ClearPlayerSlots();
    m_Connection->Disconnect();
    m_Connection = nullptr;
    m_ClientHostId = NetworkTransportSlot::Current()->AddHost(m_Topology, m_HostPort, nullptr);
    return true;
}

// False means that the client could not leave its old host; true means only that the new address
// is being worked on.
bool NetworkClient::ReconnectToNewHost(System::String* address, int32_t port)
{
    if (!LeaveForNewHost(Text(address) + ":" + std::to_string(port)))
        return false;
    m_ServerPort = port;
    ResolveAndConnect(address, false, true);
    return true;
}

// The connect is tried only after the old host was left; a refusal there leaves the state as it
// was.
bool NetworkClient::ReconnectToNewHost(EndPoint* endPoint) { return LeaveForNewHost("an end point") && ConnectToEndPoint(endPoint); }

// The second half of an address connect, run by FrameUpdate once m_ServerAddress is known.
void NetworkClient::ContinueConnect()
{
    uint8_t error = 0;
    INetworkTransport* transport = NetworkTransportSlot::Current();
    if (m_UseSimulator)
    {
        // The lower delay is a third of the latency: 100 ms gives 33. For 2 or less the division
        // would give 0, so 1 is used.
        const int32_t delay = m_SimulatedLatency <= 2 ? 1 : m_SimulatedLatency / 3;
        LogNetworkDebug("Simulated connect delays " + std::to_string(delay) + "/" + std::to_string(m_SimulatedLatency) + " ms");
        auto* simulation = sr::New<ConnectionSimulatorConfig>(delay, m_SimulatedLatency, delay, m_SimulatedLatency, m_PacketLossPercent);
        m_ClientConnectionId = transport->ConnectWithSimulator(m_ClientHostId, m_ServerAddress, m_ServerPort, 0, error, simulation);
    }
    else
        m_ClientConnectionId = transport->Connect(m_ClientHostId, m_ServerAddress, m_ServerPort, 0, error);
    // The connection object is made before the server has answered, so the connect event finds a
    // connection whose handlers it can call. Until that event CanSend still refuses.
    CreateConnection(m_ServerAddress);
}

// Both m_ClientHostId and m_ClientConnectionId must be set by now, as Setup takes them. The new
// connection is given the client's own handler table.
void NetworkClient::CreateConnection(System::String* address)
{
    auto* connection = dynamic_cast<NetworkConnection*>(sr::NewObject(m_ConnectionClass));
    if (connection == nullptr)
        sr::Raise<System::InvalidCastException>("The connection class is not a NetworkConnection");
    m_Connection = connection;
    connection->SetHandlerTable(m_HandlerTable);
    connection->Setup(address, m_ClientHostId, m_ClientConnectionId, m_Topology);
}

// One frame of the client: lookup, state step, statistics, events, then the flush. In Resolved and
// Failed the state step is all that happens, and events wait for the next frame.
void NetworkClient::FrameUpdate()
{
    if (m_ClientHostId == -1)
        return;
    TakeLookupOutcome();
    switch (get_connectState())
    {
    case NetworkClientState::None:
    case NetworkClientState::Resolving:
    case NetworkClientState::Disconnected:
        return;
    case NetworkClientState::Resolved:
        // Set before the connect is started, so the next frame polls for events instead of
        // connecting again.
        SetState(NetworkClientState::Connecting);
        ContinueConnect();
        return;
    // Failed lasts until this point: the handlers hear of the error once, and Disconnected keeps
    // later frames quiet.
    case NetworkClientState::Failed:
        RaiseConnectError(kConnectFailedError);
        SetState(NetworkClientState::Disconnected);
        return;
    default:
        break;
    }
    if (m_Connection != nullptr)
    {
        // Whole seconds of game time: 12.4 and 12.9 both give 12, and 13.0 resets the statistics.
        // They are thus cleared at most once per second, however many frames run.
        const int32_t second = int32_t(Time::get_time());
        if (second != m_StatResetSecond)
        {
            m_Connection->ResetStats();
            m_StatResetSecond = second;
        }
    }
    INetworkTransport* transport = NetworkTransportSlot::Current();
    int32_t events = 0;
    NetworkEventType event = NetworkEventType::Nothing;
    // Handlers called in this loop may disconnect or shut down the client, which sets the host id
    // to -1. The loop condition tests for that, so a removed host is not polled again.
    do
    {
        int32_t connectionId = 0, channelId = 0, receivedSize = 0;
        uint8_t error = 0;
        event = transport->ReceiveFromHost(m_ClientHostId, connectionId, channelId, m_ReceiveBuffer, kReceiveBufferSize, receivedSize, error);
        // Noted after each poll, before the event is handled, so a handler finds the error of its
        // own event.
        if (m_Connection != nullptr)
            m_Connection->m_LastTransportError = error;
        if (event != NetworkEventType::Nothing && LogFilter::DevEnabled())
            Debug::Log(sr::Str(("Client host " + std::to_string(m_ClientHostId) + " event " + std::to_string(int32_t(event)) + " error " +
                                std::to_string(error))
                                   .c_str()));
        switch (event)
        {
        case NetworkEventType::ConnectEvent:
            LogNetworkDebug("Client connected");
            if (error != 0)
            {
                RaiseConnectError(error);
                return;
            }
            // Set before the handler runs, because CanSend asks for Connected: a Connected handler
            // can send its first messages right away.
            SetState(NetworkClientState::Connected);
            if (m_Connection != nullptr)
                m_Connection->InvokeHandlerNoData(NetworkMessageType::Connected);
            break;
        case NetworkEventType::DataEvent:
            if (error != 0)
            {
                RaiseDataError(error);
                return;
            }
            // The reported size is clamped before use: -1 counts as 0, and more than the buffer
            // holds counts as the buffer's size.
            m_ReceiveReader->Rewind();
            // Data before any connection has nobody to go to.
            if (m_Connection != nullptr && !ReceiveOrDrop(m_Connection, m_ReceiveBuffer, std::clamp(receivedSize, 0, kReceiveBufferSize), channelId))
                LogNetworkError("A damaged packet from the server was dropped");
            break;
        case NetworkEventType::DisconnectEvent:
            LogNetworkDebug("Client disconnected");
            // Set before the handler runs, so a send attempted from the Disconnected handler is
            // refused and logged.
            SetState(NetworkClientState::Disconnected);
            // A timeout is an ordinary way to lose the server and raises no transport error; the
            // Disconnected handler runs either way.
            if (error != 0 && error != kTimeout)
                RaiseDisconnectError(error);
            ClientSpawnRegistry::ForgetConnection(m_Connection);
            if (m_Connection != nullptr)
                m_Connection->InvokeHandlerNoData(NetworkMessageType::Disconnected);
            break;
        case NetworkEventType::Nothing:
            break;
        default:
            LogNetworkError("The transport gave the client an unknown event " + std::to_string(int32_t(event)));
            break;
        }
        // Bounds the work of one frame when events arrive faster than they are handled. The poll
        // that returns Nothing counts as well.
        if (++events >= kMaxEventsPerFrame)
        {
            LogNetworkDebug("The client took " + std::to_string(kMaxEventsPerFrame) + " events this frame; the rest wait");
            break;
        }
    } while (event != NetworkEventType::Nothing && m_ClientHostId != -1);
    // Comes after the events, so that what the handlers queued in reply can leave in the same
    // frame.
    if (m_Connection != nullptr && get_connectState() == NetworkClientState::Connected)
        m_Connection->FlushChannels();
}

// This and the two methods below differ only in the log line; RaiseTransportError tells the
// handler.
void NetworkClient::RaiseConnectError(int32_t error)
{
    LogNetworkError("The client could not connect, error " + std::to_string(error));
    RaiseTransportError(error);
}

void NetworkClient::RaiseDataError(int32_t error)
{
    LogNetworkError("The client's data failed, error " + std::to_string(error));
    RaiseTransportError(error);
}

void NetworkClient::RaiseDisconnectError(int32_t error)
{
    LogNetworkError("The client was disconnected with error " + std::to_string(error));
    RaiseTransportError(error);
}

// Delivers a local error as if it were a received message: the code is serialised and handed over
// with a reader, so the handler reads it like any other. Without a registered handler nothing is
// built.
void NetworkClient::RaiseTransportError(int32_t error)
{
    NetworkMessageDelegate* handler = m_HandlerTable->Find(NetworkMessageType::TransportError);
    if (handler == nullptr)
        return;
    auto* code = sr::New<ErrorCodeMessage>();
    code->m_Code = error;
    // Writer and reader are given the same array. The message has to fit into it: a NetworkBuffer
    // that grows moves to new storage, and the reader would be left with the old array.
    Bytes* bytes = Bytes::New(200);
    code->Serialize(sr::New<NetworkWriter>(bytes));
    auto* message = sr::New<NetworkMessage>();
    message->m_Type = NetworkMessageType::TransportError;
    message->m_Reader = sr::New<NetworkReader>(bytes);
    // May be null, for instance after a failed lookup, when no connection was made yet. A
    // TransportError handler has to allow for that.
    message->m_Connection = m_Connection;
    message->m_Channel = 0;
    handler->Invoke(message);
}

// Ends the connection but keeps the client listed, so it can connect again; PrepareForConnect then
// opens a new host. Without a connection it returns before the host is closed, which is left to
// Shutdown.
void NetworkClient::Disconnect()
{
    SetState(NetworkClientState::Disconnected);
    ClientSpawnRegistry::ForgetConnection(m_Connection);
    if (m_Connection == nullptr)
        return;
    // The connection goes first and its host after it, because the connection was set up on that
    // host's id.
    m_Connection->Disconnect();
    m_Connection->Dispose();
    m_Connection = nullptr;
    if (m_ClientHostId != -1)
    {
        NetworkTransportSlot::Current()->RemoveHost(m_ClientHostId);
        m_ClientHostId = -1;
    }
}

// The client's last step: it gives up its lookup, its host and its place in the list.
void NetworkClient::Shutdown()
{
    LogNetworkDebug("Client shutting down host " + std::to_string(m_ClientHostId));
    if (m_LookupTicket != 0)
    {
        Lookups& lookups = TheLookups();
        std::lock_guard lock(lookups.mutex);
        // A lookup thread that finishes later finds no entry for its ticket and discards the
        // outcome.
        lookups.outcomes.erase(m_LookupTicket);
        m_LookupTicket = 0;
    }
    if (m_ClientHostId != -1)
    {
        NetworkTransportSlot::Current()->RemoveHost(m_ClientHostId);
        m_ClientHostId = -1;
    }
    RemoveFromList(this);
    // The last client to leave turns the package off, so the next activation initialises the
    // transport again.
    if (get_allClients()->get_Count() == 0)
        SetActive(false);
}

// Only the step from inactive to active does work; repeating it for further clients is harmless.
// Turning it off just clears the flag.
void NetworkClient::SetActive(bool active)
{
    if (!s_PackageActive && active)
    {
        NetworkTransportSlot::Current()->Init();
        NetworkUpdateDriver::EnsurePlaced();
    }
    s_PackageActive = active;
}

// Walks by index and asks for the count each time, because a handler run by FrameUpdate may add or
// remove clients. Null entries are taken out on the way.
void NetworkClient::UpdateAll()
{
    Clients* clients = get_allClients();
    for (int32_t i = 0; i < clients->get_Count(); ++i)
    {
        if (NetworkClient* client = clients->get_Item(i))
            client->FrameUpdate();
        else
            clients->RemoveAt(i);
    }
}

void NetworkClient::ShutdownAll()
{
    Clients* clients = get_allClients();
    // Takes the first entry each time, as Shutdown removes its client from the list. An index that
    // moved on would step over clients.
    while (clients->get_Count() > 0)
    {
        if (NetworkClient* client = clients->get_Item(0))
            client->Shutdown();
        else
            clients->RemoveAt(0);
    }
    s_ClientList = sr::New<Clients>();
    s_PackageActive = false;
    ClientSpawnRegistry::ResetAll();
}

// Runs at each PrepareForConnect, so the same handlers are registered again on every connect; a
// handler added here must stand that. The flag matters only to the spawn registry.
void NetworkClient::RegisterSystemHandlers(bool localClient)
{
    ClientSpawnRegistry::RegisterClientHandlers(this, localClient);
    RegisterHandlerSafe(NetworkMessageType::ScriptChannelTable, NetworkMessageDelegate::New<&NetworkClient::OnScriptChannelTable>());
    RegisterHandlerSafe(NetworkMessageType::Fragment, NetworkMessageDelegate::New<&NetworkConnection::OnFragmentMessage>());
}

// Serves all clients, so it has to find the one concerned by comparing connections.
void NetworkClient::OnScriptChannelTable(NetworkMessage* message)
{
    // One message object is kept and filled anew for each table, so its entries hold only until
    // the next one arrives.
    if (s_ScriptTableMessage == nullptr)
        s_ScriptTableMessage = sr::New<ScriptChannelTableMessage>();
    message->ReadMessage(s_ScriptTableMessage);
    // The channel count of the client the message came to.
    int32_t channels = 0;
    Clients* clients = get_allClients();
    // The topology is tested before get_ChannelCount goes through it. When no client matches, the
    // table is checked against 0 channels.
    for (int32_t i = 0; i < clients->get_Count(); ++i)
        if (NetworkClient* client = clients->get_Item(i); client && client->m_Connection == message->m_Connection && client->m_Topology)
            channels = client->get_ChannelCount();
    NetworkScriptChannelTable::Validate(s_ScriptTableMessage->m_Entries, channels);
}

// The gate before the send methods. Having a connection is not enough, since the object exists
// while the connect is still under way; the state must be Connected too. The text only completes
// the log line.
bool NetworkClient::CanSend(const char* what)
{
    if (m_Connection == nullptr)
    {
        LogNetworkError(std::string("The client has no connection to send ") + what + " on");
        return false;
    }
    if (get_connectState() != NetworkClientState::Connected)
    {
        LogNetworkError(std::string("The client is not connected; ") + what + " not sent");
        return false;
    }
    return true;
}

// False comes either from CanSend or from the connection itself. The order matters here and in the
// sends below: m_Connection is used only after CanSend has found it set.
bool NetworkClient::Send(int16_t type, NetworkMessageBase* message)
{
    return CanSend("a message") && m_Connection->Send(type, message);
}

bool NetworkClient::SendUnreliable(int16_t type, NetworkMessageBase* message)
{
    return CanSend("a message") && m_Connection->SendUnreliable(type, message);
}

bool NetworkClient::SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t channel)
{
    return CanSend("a message") && m_Connection->SendOnChannel(type, message, channel);
}

bool NetworkClient::SendBytes(Bytes* bytes, int32_t count, int32_t channel)
{
    return CanSend("bytes") && m_Connection->SendBytes(bytes, count, channel);
}

bool NetworkClient::SendWriter(NetworkWriter* writer, int32_t channel)
{
    return CanSend("a writer's bytes") && m_Connection->SendWriter(writer, channel);
}

// Applies to the present connection and is not remembered: a delay set before there is a
// connection is lost with a warning, and a later connection needs it set again.
void NetworkClient::SetMaxDelay(float seconds)
{
    if (m_Connection == nullptr)
    {
        LogNetworkWarning("The client has no connection whose delay could be set");
        return;
    }
    m_Connection->SetMaxDelay(seconds);
}

void NetworkClient::CollectSendStats(sr::Out<int32_t> messages, sr::Out<int32_t> bufferedMessages, sr::Out<int32_t> bytes,
    sr::Out<int32_t> lastBufferedPerSecond)
{
    // Cleared first, so a caller without a connection reads zeros instead of leftovers.
    messages = 0;
    bufferedMessages = 0;
    bytes = 0;
    lastBufferedPerSecond = 0;
    if (m_Connection != nullptr)
        m_Connection->CollectSendStats(messages, bufferedMessages, bytes, lastBufferedPerSecond);
}

void NetworkClient::CollectReceiveStats(sr::Out<int32_t> messages, sr::Out<int32_t> bytes)
{
    messages = 0;
    bytes = 0;
    if (m_Connection != nullptr)
        m_Connection->CollectReceiveStats(messages, bytes);
}

// Null when there is no connection, so callers have to test the result, as TotalPacketStats does.
System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* NetworkClient::PacketStatsByType()
{
    return m_Connection ? m_Connection->get_packetStatsByType() : nullptr;
}

// Gives 0 without an open host, where the transport has nothing to be asked about.
int32_t NetworkClient::CurrentRtt()
{
    if (m_ClientHostId == -1)
        return 0;
    uint8_t error = 0;
    return NetworkTransportSlot::Current()->GetCurrentRTT(m_ClientHostId, m_ClientConnectionId, error);
}

// Sums over the listed clients into a dictionary made for this call. Clients without a connection
// or without statistics are passed over.
System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* NetworkClient::TotalPacketStats()
{
    auto* total = sr::New<System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>>();
    Clients* clients = get_allClients();
    for (int32_t i = 0; i < clients->get_Count(); ++i)
    {
        NetworkClient* client = clients->get_Item(i);
        if (client == nullptr || client->m_Connection == nullptr || client->m_Connection->get_packetStatsByType() == nullptr)
            continue;
        MergePacketStats(total, client->m_Connection->get_packetStatsByType());
    }
    return total;
}

// The engine calls this on each frame, which is how the package gets its turn without a call from
// the game's scripts.
void NetworkUpdateDriver::Update() { NetworkIdentity::RunFrameUpdate(); }

// Makes sure that one driver stands in the scene; called whenever the package goes from inactive
// to active.
void NetworkUpdateDriver::EnsurePlaced()
{
    // Asks the engine's own conversion instead of comparing pointers, so the engine object decides
    // whether the driver still counts as present.
    if (SedgeEngine::Object::op_Implicit(s_Placed))
        return;
    GameObject* holder = NetworkIdentity::CreateHiddenComponentObject();
    // The driver is looked up on the holder, not added here: CreateHiddenComponentObject has to
    // have put it there.
    s_Placed = holder ? sr::As<NetworkUpdateDriver>(holder->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkUpdateDriver>()))) : nullptr;
    // A holder the driver could not be added to would stay hidden, one more at every activation.
    if (holder != nullptr && s_Placed == nullptr)
        SedgeEngine::Object::Destroy(holder);
}

// Makes the client and its driver known to the script runtime under the names that scripts use.
// The casts pick one overload each where several share a name, and a method's parameter names must
// follow its own order.
void RegisterNetworkClient(sr::Image* image)
{
    using C = NetworkClient;
    sr::DefineEnum<NetworkClientState>(image, "SedgeEngine.Networking", "NetworkClientState");
    // Disconnect and FrameUpdate are registered as virtual, unlike the other methods here, so a
    // derived class can replace them.
    sr::DefineClass<C, System::Object>(image, "SedgeEngine.Networking", "NetworkClient")
        .Field("m_Topology", &C::m_Topology, sr::kFieldPrivate)
        .Field("m_HostPort", &C::m_HostPort, sr::kFieldPrivate)
        .Field("m_UseSimulator", &C::m_UseSimulator, sr::kFieldPrivate)
        .Field("m_SimulatedLatency", &C::m_SimulatedLatency, sr::kFieldPrivate)
        .Field("m_PacketLossPercent", &C::m_PacketLossPercent, sr::kFieldPrivate)
        .Field("m_ServerAddress", &C::m_ServerAddress, sr::kFieldPrivate)
        .Field("m_ServerPort", &C::m_ServerPort, sr::kFieldPrivate)
        .Field("m_ClientHostId", &C::m_ClientHostId, sr::kFieldPrivate)
        .Field("m_ClientConnectionId", &C::m_ClientConnectionId, sr::kFieldPrivate)
        .Field("m_StatResetSecond", &C::m_StatResetSecond, sr::kFieldPrivate)
        .Field("m_RemoteEndPoint", &C::m_RemoteEndPoint, sr::kFieldPrivate)
        .Field("m_HandlerTable", &C::m_HandlerTable, sr::kFieldPrivate)
        .Field("m_Connection", &C::m_Connection, sr::kFieldPrivate)
        .Field("m_ReceiveBuffer", &C::m_ReceiveBuffer, sr::kFieldPrivate)
        .Field("m_ReceiveReader", &C::m_ReceiveReader, sr::kFieldPrivate)
        .Field("m_RequestedHost", &C::m_RequestedHost, sr::kFieldPrivate)
        .StaticField("s_ClientList", &C::s_ClientList)
        .StaticField("s_ScriptTableMessage", &C::s_ScriptTableMessage)
        .Method<&C::get_serverAddress>("get_serverAddress")
        .Method<&C::get_serverPort>("get_serverPort")
        .Method<&C::get_connection>("get_connection")
        .Method<&C::get_clientHostId>("get_clientHostId")
        .Method<&C::get_topology>("get_topology")
        .Method<&C::get_hostPort>("get_hostPort")
        .Method<&C::set_hostPort>("set_hostPort", {"value"})
        .Method<&C::get_HandlerMap>("get_HandlerMap")
        .Method<&C::get_ChannelCount>("get_ChannelCount")
        .Method<&C::get_IsConnected>("get_IsConnected")
        .Method<&C::get_allClients>("get_allClients")
        .Method<&C::get_active>("get_active")
        .Method<static_cast<bool (C::*)(ConnectionConfig*, int32_t)>(&C::Configure)>("Configure", {"config", "maxConnections"})
        .Method<static_cast<bool (C::*)(HostTopology*)>(&C::Configure)>("Configure", {"topology"})
        .Method<&C::SetHandlers>("SetHandlers", {"connection"})
        .Method<static_cast<void (C::*)()>(&C::PrepareForConnect)>("PrepareForConnect")
        .Method<static_cast<void (C::*)(bool)>(&C::PrepareForConnect)>("PrepareForConnect", {"platformProtocols"})
        .Method<static_cast<void (C::*)(System::String*, int32_t)>(&C::Connect)>("Connect", {"address", "port"})
        .Method<&C::ConnectWithSimulator>("ConnectWithSimulator", {"address", "port", "latency", "packetLoss"})
        .Method<static_cast<void (C::*)(EndPoint*)>(&C::Connect)>("Connect", {"endPoint"})
        .Method<static_cast<void (C::*)(Match::MatchConnectionInfo*)>(&C::Connect)>("Connect", {"matchInfo"})
        .Method<static_cast<bool (C::*)(System::String*, int32_t)>(&C::ReconnectToNewHost)>("ReconnectToNewHost", {"address", "port"})
        .Method<static_cast<bool (C::*)(EndPoint*)>(&C::ReconnectToNewHost)>("ReconnectToNewHost", {"endPoint"})
        .Method<&C::ContinueConnect>("ContinueConnect")
        .Method<&C::IsValidIpV6>("IsValidIpV6", {"address"})
        .VirtualMethod<&C::Disconnect>("Disconnect")
        .VirtualMethod<&C::FrameUpdate>("FrameUpdate")
        .Method<&C::Shutdown>("Shutdown")
        .Method<&C::SetActive>("SetActive", {"active"})
        .Method<&C::AddToList>("AddToList", {"client"})
        .Method<&C::RemoveFromList>("RemoveFromList", {"client"})
        .Method<&C::UpdateAll>("UpdateAll")
        .Method<&C::ShutdownAll>("ShutdownAll")
        .Method<&C::RegisterSystemHandlers>("RegisterSystemHandlers", {"localClient"})
        .Method<&C::RegisterHandler>("RegisterHandler", {"type", "handler"})
        .Method<&C::RegisterHandlerSafe>("RegisterHandlerSafe", {"type", "handler"})
        .Method<&C::UnregisterHandler>("UnregisterHandler", {"type"})
        .Method<&C::Send>("Send", {"type", "message"})
        .Method<&C::SendUnreliable>("SendUnreliable", {"type", "message"})
        .Method<&C::SendOnChannel>("SendOnChannel", {"type", "message", "channel"})
        .Method<&C::SendBytes>("SendBytes", {"bytes", "count", "channel"})
        .Method<&C::SendWriter>("SendWriter", {"writer", "channel"})
        .Method<&C::SetMaxDelay>("SetMaxDelay", {"seconds"})
        .Method<&C::CollectSendStats>("CollectSendStats", {"messages", "bufferedMessages", "bytes", "lastBufferedPerSecond"})
        .Method<&C::CollectReceiveStats>("CollectReceiveStats", {"messages", "bytes"})
        .Method<&C::PacketStatsByType>("PacketStatsByType")
        .Method<&C::ResetConnectionStats>("ResetConnectionStats")
        .Method<&C::CurrentRtt>("CurrentRtt")
        .Method<&C::TotalPacketStats>("TotalPacketStats");
    // Registered as a MonoBehaviour with a method named Update, because the engine finds its
    // per-frame call by that name.
    sr::DefineClass<NetworkUpdateDriver, MonoBehaviour>(image, "SedgeEngine.Networking", "NetworkUpdateDriver")
        .Method<&NetworkUpdateDriver::Update>("Update");
}
}
