// The relay under datagrams from ever new source addresses: what one such
// datagram costs once the relay has seen 1x, 4x and 16x as many addresses as
// its guard tracks (65,536). Each is a keep-alive of a node it does not hold,
// fed to the relay as its socket thread would. The baseline does the same
// per-address work (a token bucket found or made in a hash map, a second
// lookup for the join budget) in an unbounded std::unordered_map, which never
// forgets: ours should stay flat and near it, since no new address walks the table.
//
//   BenchRelayAddresses [--datagrams N] [--rounds R]
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Modules/VNET/VNETPacket.h"
#include "Network/ServiceGuard/ServiceGuard.h"
#include "Relay/Service/RelayServer.h"

namespace
{
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

sockaddr_in From(uint32_t n)
{
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x0A000000u + n);
    from.sin_port = htons(40000);
    return from;
}

// The same work per address as the relay's two budgets, in maps that only grow.
struct Baseline
{
    std::unordered_map<uint64_t, ServiceGuard::TokenBucket> packets, joins;
    void Receive(const sockaddr_in& from, int64_t now)
    {
        const uint64_t key = ntohl(from.sin_addr.s_addr);
        if (packets[key].Take(4000, 8000, now))
            joins[key].Take(20, 40, now);
    }
};
}

int main(int argc, char** argv)
{
    size_t datagrams = 200000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--datagrams") == 0)
            datagrams = size_t(std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
    }
    const size_t tracked = Relay::Service::RelayLimits{}.trackedAddresses;
    uint8_t keepAlive[16];
    const size_t size = VNET::WriteRelayKeepAlive(keepAlive, sizeof(keepAlive), 1);
    std::printf("relay: one keep-alive from a new address, after the guard's %zu tracked addresses were seen 1x, 4x, 16x over\n", tracked);
    std::printf("%-6s %14s %14s %8s\n", "seen", "ours ns", "baseline ns", "ratio");
    for (const size_t times : {size_t(1), size_t(4), size_t(16)})
    {
        std::vector<double> ours, base;
        for (int round = 0; round < rounds; ++round)
        {
            Relay::Service::RelayServer relay(nullptr);
            Baseline baseline;
            const size_t seen = tracked * times;
            uint32_t next = 0;
            for (size_t i = 0; i < seen; ++i)
                relay.Receive(keepAlive, size, From(next++));
            const auto began = std::chrono::steady_clock::now();
            for (size_t i = 0; i < datagrams; ++i)
                relay.Receive(keepAlive, size, From(next++));
            ours.push_back(Seconds(began) * 1e9 / double(datagrams));

            next = 0;
            const int64_t now = ServiceGuard::SteadyMs();
            for (size_t i = 0; i < seen; ++i)
                baseline.Receive(From(next++), now);
            const auto baseBegan = std::chrono::steady_clock::now();
            for (size_t i = 0; i < datagrams; ++i)
                baseline.Receive(From(next++), now);
            base.push_back(Seconds(baseBegan) * 1e9 / double(datagrams));
        }
        std::sort(ours.begin(), ours.end());
        std::sort(base.begin(), base.end());
        const double o = ours[ours.size() / 2], b = base[base.size() / 2];
        std::printf("%-6s %14.0f %14.0f %7.2fx\n", (std::to_string(times) + "x").c_str(), o, b, o / b);
    }
    std::printf("(medians of %d rounds of %zu datagrams; the machine is shared: see its load)\n", rounds, datagrams);
    return 0;
}
