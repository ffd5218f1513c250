#include "Network/RealtimeService/MemoryDatagramLink.h"

namespace RealtimeService
{
namespace
{
constexpr uint32_t kLoopback = 0x7F000001;
}

MemoryDatagramNetwork::MemoryDatagramNetwork(RoomRoleSettings rooms)
{
    ServiceSettings settings;
    settings.tcp = false;
    settings.roomRoles = true;
    settings.rooms = std::move(rooms);
    if (settings.rooms.address.empty())
        settings.rooms.address = kServiceAddress;
    settings.datagramOut = [this](const uint8_t* data, int32_t length, uint32_t, uint16_t port) {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_Cut)
            m_ToClients.push_back(Datagram{port, std::vector<uint8_t>(data, data + length)});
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
        m_ToService.push_back(Datagram{port, std::vector<uint8_t>(data, data + length)});
}

int32_t MemoryDatagramNetwork::Pump()
{
    int32_t moved = 0;
    std::deque<Datagram> toService;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        toService.swap(m_ToService);
    }
    for (const Datagram& d : toService)
        m_Service->FeedDatagram(d.bytes.data(), static_cast<int32_t>(d.bytes.size()), kLoopback, d.port);
    moved += static_cast<int32_t>(toService.size());
    if (!m_Cut)
        m_Service->Pump();
    std::deque<Datagram> toClients;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        toClients.swap(m_ToClients);
    }
    for (const Datagram& d : toClients)
    {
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
    if (m_Port == 0)
        m_Port = m_Network.Register(this);
    m_State = Realtime::SocketState::Connected;
    m_Peer.OnLinkUp();
    return true;
}

bool MemoryDatagramLink::Disconnect()
{
    m_State = Realtime::SocketState::Disconnected;
    return true;
}

Realtime::SendOutcome MemoryDatagramLink::Send(const uint8_t* data, int32_t length)
{
    if (!Connected())
        return Realtime::SendOutcome::NotConnected;
    m_Network.FromClient(m_Port, data, length);
    return Realtime::SendOutcome::Sent;
}
}
