#pragma once
// Our service and its clients in one process without sockets: the clients' reliable-UDP
// peers send through an in-memory datagram link (the socket kind their facade makes),
// the service is fed those datagrams and its answers go back to the link of the client
// they are for. Nothing moves until Pump, on the caller's thread, so tests that play
// several clients in turn are deterministic.
#include "Network/RealtimeService/RealtimeService.h"
#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/Sockets/SocketTransport.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace RealtimeService
{
class MemoryDatagramLink;

class MemoryDatagramNetwork
{
public:
    // The address the clients are told for the master and game roles (no socket is behind it).
    static constexpr const char* kServiceAddress = "127.0.0.1:5055";

    explicit MemoryDatagramNetwork(RoomRoleSettings rooms = RoomRoleSettings());
    ~MemoryDatagramNetwork();
    MemoryDatagramNetwork(const MemoryDatagramNetwork&) = delete;
    MemoryDatagramNetwork& operator=(const MemoryDatagramNetwork&) = delete;

    // Makes a facade's reliable-UDP connections go over this network.
    void Attach(Realtime::PeerFacade& facade);
    // Delivers what is queued: the clients' datagrams to the service (which answers and
    // runs its sessions), then the service's to the clients. The number of datagrams moved.
    int32_t Pump();
    // The service stops answering (as a killed service would): queued and later datagrams are lost.
    void Cut() { m_Cut = true; }
    // What the service sends its clients passes through `damage` first, as over a link
    // that flips bits; none: delivered as sent.
    void SetDamage(std::function<void(std::vector<uint8_t>& datagram)> damage) { m_Damage = std::move(damage); }
    Service& ServiceSide() { return *m_Service; }
    // The bytes the free datagram buffers hold for reuse: the link's, not the service's.
    size_t SpareBytes();

    // The links' side.
    uint16_t Register(MemoryDatagramLink* link);
    void Unregister(uint16_t port);
    void FromClient(uint16_t port, const uint8_t* data, int32_t length);

private:
    struct Datagram
    {
        uint16_t port;
        std::vector<uint8_t> bytes;
    };
    // Queues a copy, in a buffer of an earlier datagram where one is free (a fuzz run
    // moves thousands); with the lock held.
    void Queue(std::vector<Datagram>& queue, uint16_t port, const uint8_t* data, int32_t length);
    // Hands the moved datagrams' buffers back; with the lock held.
    void Recycle(std::vector<Datagram>& moved);

    std::unique_ptr<Service> m_Service;
    std::mutex m_Lock;
    std::vector<Datagram> m_ToService;
    std::vector<Datagram> m_ToClients;
    std::vector<Datagram> m_Moving;
    std::vector<std::vector<uint8_t>> m_Spare;
    std::map<uint16_t, MemoryDatagramLink*> m_Links;
    uint16_t m_NextPort = 40000;
    bool m_Cut = false;
    std::function<void(std::vector<uint8_t>&)> m_Damage;
};

// A client's socket on the in-memory network.
class MemoryDatagramLink : public Realtime::SocketTransportBase
{
public:
    MemoryDatagramLink(Realtime::TransportPeerBase& peer, MemoryDatagramNetwork& network);
    ~MemoryDatagramLink() override;
    bool Connect() override;
    bool Disconnect() override;
    Realtime::SendOutcome Send(const uint8_t* data, int32_t length) override;

private:
    MemoryDatagramNetwork& m_Network;
    uint16_t m_Port = 0;
};
}
