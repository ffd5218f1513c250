/*
 * Keeps a table of hosts that share one reactor and routes each call to the host its id names.
 * AddHost fills the first free slot and returns its index as the id; CheckHost turns an id back
 * into a host, and its callers report BadHost when it yields null. m_UsedLength bounds the part of
 * the table used so far and does not shrink on removal, so the ids of live hosts stay put. PopData
 * polls the live hosts in rotation, and m_DiscoveryHost remembers which one is announcing.
 */
#include "Modules/VNET/VNETNetLibraryManager.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>

#include "Runtime/Logging/LogAssert.h"

namespace VNET
{
namespace
{
constexpr int kWebSocketHostId = 0xFFFE;
}

// The configuration is copied and checked before anything reads it, since it sizes the host table
// and is handed to the reactor. The table keeps this size while the library lives, so every id
// stays below MaxHosts. The library counts as initialised only if the reactor came up.
NetLibraryManager::NetLibraryManager(const GlobalConfig* config)
{
    if (config)
        m_Config = *config;
    m_Config.Check();
    m_Hosts.resize(m_Config.MaxHosts);
    m_Reactor.reset(new Reactor(m_Config));
    m_Initialised = m_Reactor->Running();
}

NetLibraryManager::~NetLibraryManager()
{
    m_Initialised = false;
    // Hosts were given a raw pointer to the reactor, so they are destroyed here, while m_Reactor
    // still exists, whatever the order of the members.
    m_Hosts.clear();
}

// The pointer is borrowed: the table owns the host, and RemoveHost ends it. Each null return has
// logged its reason, so callers only set their error code.
VirtualUserHost* NetLibraryManager::CheckHost(int hostId)
{
    // Tested before the range, so that this id gets a message of its own.
    if (hostId == kWebSocketHostId)
    {
        ErrorString("web socket host doesn't exist");
        return nullptr;
    }
    if (hostId < 0 || size_t(hostId) >= m_UsedLength)
    {
        ErrorStringMsg("host id out of bound id {%d} max id should be greater than 0 and less than {%d}", hostId, int(m_UsedLength));
        return nullptr;
    }
    if (m_Hosts[size_t(hostId)].state != 1)
    {
        ErrorStringMsg("host id {%d} has been already deleted", hostId);
        return nullptr;
    }
    return m_Hosts[size_t(hostId)].host.get();
}

int NetLibraryManager::AddHost(const HostTopology& topologyIn, const char* address, uint16_t port)
{
    // Either kind is enough: no default connections and one special config add up to 1 and pass.
    if (uint32_t(topologyIn.defaultConnectionCount) + topologyIn.specialConfigs.size() == 0)
    {
        ErrorString("maximum hosts connections cannot be 0");
        return -1;
    }
    // Removed slots stay in the table with state 0, so live hosts are counted by state and not
    // taken from m_UsedLength.
    size_t active = 0;
    for (const Entry& entry : m_Hosts)
        active += entry.state == 1;
    if (active >= m_Config.MaxHosts)
    {
        ErrorStringMsg("maximum hosts cannot exceed {%d}", m_Config.MaxHosts);
        return -1;
    }
    // The limits are applied to a copy, so the caller's topology keeps its sizes. With a maximum
    // of 1400, a PacketSize of 2000 becomes 1400 and one of 1200 stays.
    HostTopology topology = topologyIn;
    const uint16_t maxPacket = m_Config.MaxPacketSize;
    if (topology.defaultConfig.PacketSize > maxPacket)
    {
        WarningStringMsg("Topology default config PacketSize {%d} is greater than global config MaxPacketSize {%d} and will be decreased to {%d}",
            topology.defaultConfig.PacketSize, maxPacket, maxPacket);
        topology.defaultConfig.PacketSize = maxPacket;
    }
    for (size_t k = 0; k < topology.specialConfigs.size(); ++k)
        if (topology.specialConfigs[k].PacketSize > maxPacket)
        {
            WarningStringMsg("Topology exception config {%d} PacketSize {%d} is greater than global config MaxPacketSize {%d} and will be decreased to {%d}",
                int(k), topology.specialConfigs[k].PacketSize, maxPacket, maxPacket);
            topology.specialConfigs[k].PacketSize = maxPacket;
        }
    // The lowest free slot wins. With hosts 0, 1 and 2 added and 1 removed, the scan stops at 1
    // and m_UsedLength stays 3; with none removed it stops at 3, and the new host raises
    // m_UsedLength to 4.
    size_t id = 0;
    while (id < m_UsedLength && m_Hosts[id].state != 0)
        ++id;
    if (id == m_UsedLength && m_UsedLength >= m_Hosts.size())
    {
        ErrorStringMsg("maximum hosts {%d} has been already reached", int(m_Hosts.size()));
        return -1;
    }
    // The host's thread names it in its event notices from the start.
    std::unique_ptr<VirtualUserHost> host(new VirtualUserHost(topology, m_Config, int(id), m_Reactor.get()));
    // The table is changed only once the host is open. On failure the unique_ptr destroys the host
    // and the slot stays free for the next call.
    if (!host->Open(address, port))
        return -1;
    if (id == m_UsedLength)
        ++m_UsedLength;
    m_Hosts[id].host = std::move(host);
    m_Hosts[id].state = 1;
    return int(id);
}

int NetLibraryManager::AddWsHost(const HostTopology&, uint16_t, const char*)
{
    ErrorString("web socket server has not been supported for this platform");
    return -1;
}

bool NetLibraryManager::RemoveHost(int hostId)
{
    if (hostId < 0 || size_t(hostId) >= m_UsedLength || m_Hosts[size_t(hostId)].state != 1)
    {
        ErrorStringMsg("host id {%d} out of bound or host has been already removed", hostId);
        return false;
    }
    // Otherwise the removed id would go on blocking discovery on the other hosts, and a new host
    // in the same slot would pass for the announcing one.
    if (m_DiscoveryHost == hostId)
        m_DiscoveryHost = -1;
    // The reactor lets the host go before it is destroyed, so nothing of it outlives the entry.
    m_Hosts[size_t(hostId)].host.reset();
    // From here AddHost may reuse the slot, so an id kept after removal can later name a different
    // host.
    m_Hosts[size_t(hostId)].state = 0;
    return true;
}

// error starts as Ok and becomes BadHost when the id names no live host; past that point the host
// reports through the same reference.
uint16_t NetLibraryManager::Connect(int hostId, const char* address, uint16_t port, uint16_t exceptionId, uint8_t& error)
{
    error = Ok;
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return 0;
    }
    return host->Connect(address, port, error, exceptionId);
}

// At least two bytes are needed, because the second one decides the family.
uint16_t NetLibraryManager::ConnectSockAddr(int hostId, const uint8_t* address, int length, uint16_t exceptionId, uint8_t& error)
{
    error = Ok;
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return 0;
    }
    // Family 2 or 30 in the second byte: the layout of the platform the address came from.
    if (!address || length < 2 || (address[1] != 2 && address[1] != 30))
    {
        WarningString("Invalid sockaddr object");
        error = BadArgument;
        return 0;
    }
    // Starts zeroed and takes at most its own size: a shorter address leaves the rest zero, a
    // longer one is cut. An address beginning with the bytes 16, 2 ends up as AF_INET, one
    // beginning with 28, 30 as AF_INET6.
    sockaddr_storage converted = {};
    const size_t size = std::min(sizeof(converted), size_t(length));
    std::memcpy(&converted, address, size);
    // A length byte first: this system keeps the family in 16 bits instead.
    converted.ss_family = address[1] == 2 ? AF_INET : AF_INET6;
    return host->ConnectSockAddr(reinterpret_cast<const sockaddr*>(&converted), socklen_t(size), error, exceptionId);
}

// Refuses before looking at the host id, so the error is BadArgument even when no such host
// exists.
uint16_t NetLibraryManager::ConnectWithSimulator(int, const char*, uint16_t, uint16_t, uint8_t& error, const ConnectionSimulatorConfig*)
{
    ErrorString("network simulation allowed only for editor or developer build or in debug mode only");
    error = BadArgument;
    return 0;
}

void NetLibraryManager::ConnectAsNetworkHost(int hostId, const char* address, uint16_t port, uint64_t network, uint64_t source,
    uint16_t node, uint8_t& error)
{
    error = Ok;
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return;
    }
    host->ConnectAsNetworkHost(address, port, network, source, node, error);
}

uint16_t NetLibraryManager::ConnectToNetworkPeer(int hostId, const char* address, uint16_t port, uint16_t exceptionId,
    uint16_t remoteNode, uint64_t network, uint64_t source, uint16_t node, float bucketFactor, uint32_t bytesPerSec, uint8_t& error)
{
    error = Ok;
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return 0;
    }
    return host->ConnectToNetworkPeer(address, port, exceptionId, remoteNode, network, source, node, bucketFactor, bytesPerSec, error);
}

// A bad host also yields kNothingEvent; error tells it apart from a host with nothing to report.
EventType NetLibraryManager::ReceiveRelayEventFromHost(int hostId, uint8_t& error)
{
    error = Ok;
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return kNothingEvent;
    }
    return host->PopRelayHostData();
}

bool NetLibraryManager::Disconnect(int hostId, uint16_t connectionId, uint8_t& error)
{
    error = Ok;
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return false;
    }
    return host->Disconnect(connectionId, error);
}

// The length is judged before the host, so a wrong length is reported even for a bad id.
// kMaxSendLength itself is accepted, while zero and negative lengths are refused, which keeps the
// later cast to uint32_t from wrapping.
bool NetLibraryManager::Send(int hostId, uint16_t connectionId, uint8_t channel, const void* data, int length, uint8_t& error)
{
    error = Ok;
    if (length >= int(kMaxSendLength) + 1)
    {
        ErrorStringMsg("Max message size cannot be greater than %d", kMaxSendLength);
        error = MessageTooLong;
        return false;
    }
    if (length <= 0)
    {
        ErrorString("Cannot send message of 0 bytes length");
        error = MalformedPacket;
        return false;
    }
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return false;
    }
    return host->Send(connectionId, channel, data, uint32_t(length), error);
}

// Each call returns at most one event and starts its search behind the host that delivered the
// last one, so a busy host cannot starve the others.
EventType NetLibraryManager::PopData(int& hostId, uint16_t& connectionId, uint8_t& channel, void* buffer, size_t size,
    size_t& received, uint8_t& error)
{
    received = 0;
    if (m_PopStart >= m_UsedLength)
        m_PopStart = 0;
    if (m_UsedLength == 0)
        return kNothingEvent;
    for (size_t visited = 0; visited < m_UsedLength; ++visited)
    {
        const size_t index = (m_PopStart + visited) % m_UsedLength;
        // Skipped without CheckHost, which would log an error for a removed slot at every poll.
        if (m_Hosts[index].state != 1)
            continue;
        const EventType type = m_Hosts[index].host->Receive(connectionId, channel, buffer, size, received, error);
        if (type != kNothingEvent)
        {
            hostId = int(index);
            // With three slots and a start of 1, an event from host 2 is found on the second
            // visit, and the next call starts at (2 + 1) % 3 = 0.
            m_PopStart = (index + 1) % m_UsedLength;
            return type;
        }
    }
    return kNothingEvent;
}

// Leaves m_PopStart alone, so polling one host does not shift the rotation of PopData.
EventType NetLibraryManager::PopDataFromHost(int hostId, uint16_t& connectionId, uint8_t& channel, void* buffer, size_t size,
    size_t& received, uint8_t& error)
{
    received = 0;
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return kNothingEvent;
    }
    return host->Receive(connectionId, channel, buffer, size, received, error);
}

uint32_t NetLibraryManager::GetCurrentRTT(int hostId, uint16_t connectionId, uint8_t& error)
{
    error = Ok;
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return 0;
    }
    return host->GetCurrentRTT(connectionId, error);
}

std::string NetLibraryManager::GetConnectionInfo(int hostId, uint16_t connectionId, uint16_t& port, uint64_t& networkId,
    uint16_t& nodeId, uint8_t& error)
{
    error = Ok;
    std::string address;
    // The host is asked only for address and port, so these two values are what the caller gets on
    // every path.
    networkId = ~uint64_t(0);
    nodeId = 0;
    // Answered here without a log entry; CheckHost would log an error and the result would be
    // BadHost.
    if (hostId == kWebSocketHostId)
    {
        error = BadArgument;
        return address;
    }
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return address;
    }
    host->GetConnectionInfo(connectionId, address, port, error);
    return address.substr(0, 255);
}

bool NetLibraryManager::StartBroadcastDiscovery(int hostId, int port, int32_t key, int32_t version, int32_t subversion,
    const void* data, int length, uint32_t interval, uint8_t& error, const std::vector<std::string>* addresses)
{
    error = Ok;
    // Ports 1 to 65534 pass, and so does 0 for the other values. Refusing negatives and larger
    // ports keeps the casts of port and length below from changing the value.
    if (port < 1 || port > 65534 || key < 0 || version < 0 || subversion < 0 || length < 0)
    {
        ErrorString("check parameters, all parameters should be > 0 and broadcastPort < 0xFFFF, key, version, subversion < 0xFFFFFFFF");
        error = BadArgument;
        return false;
    }
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return false;
    }
    // One announcement per library.
    if (m_DiscoveryHost >= 0 && m_DiscoveryHost != hostId)
    {
        ErrorString("Broadcast discovery has been already running. Stop discovery first before repeat this call");
        error = BadArgument;
        return false;
    }
    if (!host->StartBroadcastDiscovery(uint16_t(port), key, version, subversion, data, uint32_t(length), interval, error, addresses))
        return false;
    // Recorded only after success, so a failed first start leaves discovery open to the other
    // hosts. The announcing host itself passes the check above, and a repeated call is left to it
    // to judge.
    m_DiscoveryHost = hostId;
    return true;
}

void NetLibraryManager::StopBroadcastDiscovery()
{
    if (m_DiscoveryHost < 0)
    {
        ErrorString("Broadcasting socket doesn't exist");
        return;
    }
    if (VirtualUserHost* host = CheckHost(m_DiscoveryHost))
        host->StopBroadcastDiscovery();
    // Cleared whether or not the host was found, so a new announcement can start on any host.
    m_DiscoveryHost = -1;
}

// Does not look at m_DiscoveryHost: a live host takes credentials whether or not it is announcing.
void NetLibraryManager::SetBroadcastCredentials(int hostId, int32_t key, int32_t version, int32_t subversion, uint8_t& error)
{
    error = Ok;
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return;
    }
    host->SetBroadcastCredentials(key, version, subversion);
}

// For a bad host the result is an empty string and port keeps the caller's value, so error has to
// be read first.
std::string NetLibraryManager::GetBroadcastConnectionInfo(int hostId, uint16_t& port, uint8_t& error)
{
    error = Ok;
    VirtualUserHost* host = CheckHost(hostId);
    std::string address;
    if (!host)
    {
        error = BadHost;
        return address;
    }
    host->GetBroadcastConnectionInfo(address, port, error);
    return address.substr(0, 255);
}

void NetLibraryManager::GetBroadcastConnectionMessage(int hostId, void* buffer, size_t size, size_t& received, uint8_t& error)
{
    error = Ok;
    // Zeroed first, so a bad host leaves a length of 0 and not one from an earlier call.
    received = 0;
    VirtualUserHost* host = CheckHost(hostId);
    if (!host)
    {
        error = BadHost;
        return;
    }
    host->GetBroadcastConnectionMessage(buffer, size, received, error);
}
}
