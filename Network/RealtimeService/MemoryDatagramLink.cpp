/*
 * Carries datagrams between a Service and its clients through two queues, one for each direction.
 * A client's Send and the service's datagramOut only append copies; Pump empties the queue to the
 * service first, then the one to the clients. A link gets a port when it first connects, which is
 * both its source port at the service and the key by which answers find it. Buffers of moved
 * datagrams go to a spare list that Queue draws from.
 */
#include "Network/RealtimeService/MemoryDatagramLink.h"

namespace RealtimeService
{
namespace
{
// In host byte order, as FeedDatagram expects. All clients share this address, so the service
// tells them apart by port and challenge, and its per-address limits count them together.
constexpr uint32_t kLoopback = 0x7F000001;
}

MemoryDatagramNetwork::MemoryDatagramNetwork(RoomRoleSettings rooms)
{
    ServiceSettings settings;
    settings.tcp = false;
    settings.roomRoles = true;
    settings.rooms = std::move(rooms);
    // Service::Start would fill in an empty address from the bound port, but this service is never
    // started.
    if (settings.rooms.address.empty())
        settings.rooms.address = kServiceAddress;
    // Runs inside the service's own calls and takes m_Lock, so Pump must not hold that lock while
    // it calls the service.
    settings.datagramOut = [this](const uint8_t* data, int32_t length, uint32_t, uint16_t port) {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_Cut)
            Queue(m_ToClients, port, data, length);
    };
    m_Service = std::make_unique<Service>(std::move(settings));
}

MemoryDatagramNetwork::~MemoryDatagramNetwork()
{
    // The service's sessions go first: their links call back into the queues.
    m_Service.reset();
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Links.clear();
}

// The factory and the links it makes keep pointing at this network, so it must outlive them.
void MemoryDatagramNetwork::Attach(Realtime::PeerFacade& facade)
{
    facade.SocketKinds[Realtime::TransportProtocol::ReliableUdp] =
        [this](Realtime::TransportPeerBase& peer) -> std::unique_ptr<Realtime::SocketTransportBase> {
        return std::make_unique<MemoryDatagramLink>(peer, *this);
    };
}

uint16_t MemoryDatagramNetwork::Register(MemoryDatagramLink* link)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    const uint16_t port = m_NextPort++;
    m_Links[port] = link;
    return port;
}

void MemoryDatagramNetwork::Unregister(uint16_t port)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Links.erase(port);
}

void MemoryDatagramNetwork::FromClient(uint16_t port, const uint8_t* data, int32_t length)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_Cut)
        Queue(m_ToService, port, data, length);
}

void MemoryDatagramNetwork::Queue(std::vector<Datagram>& queue, uint16_t port, const uint8_t* data, int32_t length)
{
    std::vector<uint8_t> bytes;
    if (!m_Spare.empty())
    {
        bytes = std::move(m_Spare.back());
        m_Spare.pop_back();
    }
    // assign keeps a reused buffer's capacity, so memory is allocated only for a datagram larger
    // than it held before.
    bytes.assign(data, data + length);
    queue.push_back(Datagram{port, std::move(bytes)});
}

size_t MemoryDatagramNetwork::SpareBytes()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    size_t bytes = m_Spare.capacity() * sizeof(std::vector<uint8_t>);
    for (const std::vector<uint8_t>& buffer : m_Spare)
        bytes += buffer.capacity();
    return bytes;
}

void MemoryDatagramNetwork::Recycle(std::vector<Datagram>& moved)
{
    for (Datagram& d : moved)
        m_Spare.push_back(std::move(d.bytes));
    moved.clear();
}

int32_t MemoryDatagramNetwork::Pump()
{
    int32_t moved = 0;
    // One pass at a time: the moving list is this network's (Pump runs on the caller's thread).
    std::vector<Datagram>& toService = m_Moving;
    {
        // Held for the swap alone. The queue takes over the empty moving list, and answers made
        // while feeding gather in m_ToClients for the second half of this pass.
        std::lock_guard<std::mutex> guard(m_Lock);
        toService.swap(m_ToService);
    }
    for (const Datagram& d : toService)
        m_Service->FeedDatagram(d.bytes.data(), static_cast<int32_t>(d.bytes.size()), kLoopback, d.port);
    moved += static_cast<int32_t>(toService.size());
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        Recycle(toService);
    }
    if (!m_Cut)
        m_Service->Pump();
    std::vector<Datagram>& toClients = m_Moving;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        toClients.swap(m_ToClients);
    }
    for (Datagram& d : toClients)
    {
        if (m_Damage)
            m_Damage(d.bytes);
        // Looked up anew for each datagram, since handling an earlier one may have removed the
        // link. The lock is released before delivery because the peer may send at once, and
        // FromClient takes it; such a datagram waits for the next Pump.
        MemoryDatagramLink* link = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            auto it = m_Links.find(d.port);
            if (it != m_Links.end())
                link = it->second;
        }
        if (link && link->Connected())
            link->DeliverReceived(d.bytes.data(), static_cast<int32_t>(d.bytes.size()), false);
    }
    moved += static_cast<int32_t>(toClients.size());
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        Recycle(toClients);
    }
    return moved;
}

MemoryDatagramLink::MemoryDatagramLink(Realtime::TransportPeerBase& peer, MemoryDatagramNetwork& network)
    : SocketTransportBase(peer)
    , m_Network(network)
{
}

MemoryDatagramLink::~MemoryDatagramLink()
{
    if (m_Port != 0)
        m_Network.Unregister(m_Port);
}

bool MemoryDatagramLink::Connect()
{
    if (!SocketTransportBase::Connect())
        return false;
    // A link that connects again keeps its port; 0 means it was never registered.
    if (m_Port == 0)
        m_Port = m_Network.Register(this);
    m_State = Realtime::SocketState::Connected;
    m_Peer.OnLinkUp();
    return true;
}

bool MemoryDatagramLink::Disconnect()
{
    // The port stays registered, and Pump drops what still arrives for it.
    m_State = Realtime::SocketState::Disconnected;
    return true;
}

Realtime::SendOutcome MemoryDatagramLink::Send(const uint8_t* data, int32_t length)
{
    if (!Connected())
        return Realtime::SendOutcome::NotConnected;
    m_Network.FromClient(m_Port, data, length);
    // Sent means handed to the network: after Cut the datagram is dropped and the client still
    // sees Sent.
    return Realtime::SendOutcome::Sent;
}
}
