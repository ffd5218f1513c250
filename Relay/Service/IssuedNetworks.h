#pragma once
// What the matchmaker issued, as the relay reads it: each network it created
// (its size), and each node it admitted (the source id the client gave and the
// address it came from; the creator's node is the host). The matchmaker writes,
// the relay reads; both open the same SQLite file (or, in one process, share
// one store). The relay trusts these records, never a client's word.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Network/ServiceGuard/ServiceGuard.h"

struct sqlite3;

namespace Relay::Service
{
struct IssuedNode
{
    uint16_t node = 0;
    uint64_t source = 0;
    ServiceGuard::Source address;
    bool host = false;
};

class IssuedNetworks
{
public:
    IssuedNetworks() = default;
    ~IssuedNetworks();
    IssuedNetworks(const IssuedNetworks&) = delete;
    IssuedNetworks& operator=(const IssuedNetworks&) = delete;

    // A file both services open (":memory:" for one process); false with `error`.
    bool Open(const std::string& path, std::string& error);

    // The matchmaker's side. Clear: none of what an earlier run issued stands.
    bool Clear();
    bool Issue(uint64_t networkId, uint32_t size, const IssuedNode& host);
    bool Admit(uint64_t networkId, const IssuedNode& node);
    bool Withdraw(uint64_t networkId, uint16_t node);
    bool End(uint64_t networkId);

    // The relay's side: the node as issued and its network's size; false when
    // either was not issued (`networkKnown` says which).
    bool FindNode(uint64_t networkId, uint16_t node, IssuedNode& out, uint32_t& size, bool& networkKnown);
    // The networks (at most `most`) in which the address was issued this node.
    std::vector<uint64_t> NetworksOf(const ServiceGuard::Source& address, uint16_t node, size_t most);
    // The relay heard the network's host at `unixMs`; the matchmaker reads when each host was last heard.
    void HostHeard(uint64_t networkId, int64_t unixMs);
    std::vector<std::pair<uint64_t, int64_t>> HostsHeard();

private:
    bool Run(const char* sql);
    std::mutex m_Lock;
    sqlite3* m_Db = nullptr;
};
}
