// A datagram as sedge-relayserver receives it: the first input byte picks the
// sender among four loopback addresses, the rest is the datagram. One server
// lives across inputs, so joins, leaves and forwarding meet earlier state.
#include <arpa/inet.h>

#include "Fuzz/FuzzTarget.h"
#include "Modules/VNET/VNETPacket.h"
#include "Relay/Service/RelayServer.h"

SEDGE_FUZZ_TARGET(RelayDatagram)
{
    // One issued network (host node 1 on the first address, node 2 on the second), and no
    // rates, so that every input reaches the join and forwarding paths.
    static Relay::Service::IssuedNetworks issued;
    static Relay::Service::RelayServer relay = [] {
        std::string error;
        issued.Open(":memory:", error);
        issued.Issue(77, 4, Relay::Service::IssuedNode{1, 10, ServiceGuard::Source::FromIPv4(INADDR_LOOPBACK), true});
        issued.Admit(77, Relay::Service::IssuedNode{2, 30, ServiceGuard::Source::FromIPv4(INADDR_LOOPBACK + 1), false});
        Relay::Service::RelayLimits limits;
        limits.packetsPerSecond = 0;
        limits.joinsPerSecond = 0;
        return Relay::Service::RelayServer(nullptr, limits, &issued);
    }();
    if (size < 1)
        return 0;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + (data[0] & 3));
    from.sin_port = htons(uint16_t(40000 + (data[0] >> 2)));
    relay.Receive(data + 1, size - 1, from);
    return 0;
}

SEDGE_FUZZ_SEEDS(RelayDatagram)
{
    uint8_t bytes[64];
    bytes[0] = 0;
    VNET::RelayServerRequestPacket host{77, 10, 1, 0};
    write("host-join.bin", bytes, 1 + VNET::WriteRelayServerRequest(bytes + 1, sizeof(bytes) - 1, host));
    bytes[0] = 1;
    VNET::RelayServerRequestPacket peer{77, 30, 2, 5};
    write("peer-join.bin", bytes, 1 + VNET::WriteRelayServerRequest(bytes + 1, sizeof(bytes) - 1, peer));
    const uint8_t forward[] = {1, 0, 2, 0, 1, 0, 5, 0, 9, 1, 2, 3, 4};
    write("forward.bin", forward, sizeof(forward));
    bytes[0] = 0;
    write("keep-alive.bin", bytes, 1 + VNET::WriteRelayKeepAlive(bytes + 1, sizeof(bytes) - 1, 1));
    write("leave.bin", bytes, 1 + VNET::WriteRelayLeave(bytes + 1, sizeof(bytes) - 1, 1));
}
