#pragma once
// sedge-matchmaker's operations: matches kept in memory, created, listed,
// joined, unlisted and ended over form posts, answered in JSON. Whoever creates
// a match gets its host token, every joiner a node token of its own; only the
// host token ends, unlists or drops nodes of a match, and a node token drops
// only its own node. Passwords and tokens never reach the log.
//
// Against hostile peers: the relay learns each network and node it issues
// (IssuedNetworks), and node ids are drawn at random. A private match is listed
// under a stand-in id; its network id comes only from a join that passes its
// password. Node addresses are listed only to the match's members (by address).
// An answer is bounded in bytes and built outside the lock. Requests and matches
// are capped per source address (the guard's), not per the client's sourceId, and
// a match whose host is not heard from (its requests here, its keep-alives at the
// relay) expires.
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Backend/Service/ServiceHttp.h"
#include "Network/ServiceGuard/ServiceGuard.h"
#include "Relay/Service/IssuedNetworks.h"

namespace Matchmaker::Service
{
using Backend::Service::HttpRequest;
using Backend::Service::ServiceAnswer;
using Backend::Service::ServiceLog;

inline constexpr char kCreatePath[] = "/json/reply/CreateMatchRequest";
inline constexpr char kJoinPath[] = "/json/reply/JoinMatchRequest";
inline constexpr char kDestroyPath[] = "/json/reply/DestroyMatchRequest";
inline constexpr char kDropNodePath[] = "/json/reply/DropConnectionRequest";
inline constexpr char kListPath[] = "/json/reply/ListMatchRequest";
inline constexpr char kListedPath[] = "/json/reply/SetMatchListedRequest";

inline constexpr int kProtocolVersion = 3;
// What one form may hold: every field of every request fits well inside.
inline constexpr size_t kMaxFormBytes = 16 * 1024;
inline constexpr size_t kMaxFormFields = 32;
inline constexpr size_t kMaxFieldBytes = 1024;
inline constexpr size_t kMaxNameBytes = 128;
// A node's public or private address: an IP address and port, in text.
inline constexpr size_t kMaxAddressBytes = 64;
// What one answer may hold; a page stops short of it.
inline constexpr size_t kMaxAnswerBytes = 256 * 1024;

struct MatchmakerLimits
{
    size_t maxMatches = 10000;
    size_t maxMatchesPerSource = 16;  // hosted from one address
    uint32_t maxMatchSize = 64;
    int32_t maxPageSize = 100;
    double requestsPerSecond = 50;    // from one address
    double requestBurst = 200;
    int64_t hostSilenceMs = 120000;   // a match whose host is not heard from this long ends
};

// The relay every match's nodes are sent to.
struct RelayAddress
{
    std::string address;
    int32_t port = 0;
};

// An application/x-www-form-urlencoded body as name/value pairs; false with
// `why` past the bounds above or for a damaged escape.
bool ParseForm(const std::string& body, std::vector<std::pair<std::string, std::string>>& fields, std::string& why);

class MatchmakerApi : public Backend::Service::RequestHandler
{
public:
    // `issued` (may be null) is where the relay reads what this issues.
    MatchmakerApi(RelayAddress relay, ServiceLog log, MatchmakerLimits limits = {}, Relay::Service::IssuedNetworks* issued = nullptr);
    // Milliseconds on a steady clock; tests move it.
    void SetClock(std::function<int64_t()> clock);

    ServiceAnswer Handle(const HttpRequest& request) override;
    std::string RefusalBody(int status) override;

    uint64_t Handled() const { return m_Handled.load(); }
    size_t MatchCount();

private:
    struct Node
    {
        uint16_t id = 0;
        std::string token;
        std::string publicAddress;
        std::string privateAddress;
        int32_t skill = 0;
        uint64_t source = 0;
        ServiceGuard::Source address; // where its request came from
    };
    struct Match
    {
        uint64_t networkId = 0;
        int32_t domain = 0;
        std::string name;
        uint32_t size = 0;
        bool advertise = true;
        std::string password;
        std::string hostToken;
        ServiceGuard::Source hostAddress;
        // What a private match is listed under (its network id is not given out).
        uint64_t listedId = 0;
        int64_t hostHeard = 0;
        std::vector<Node> nodes;
    };
    using Form = std::map<std::string, std::string>;
    // One listed match, copied out of the lock.
    struct Listed
    {
        uint64_t id = 0;
        std::string name;
        int64_t meanSkill = 0;
        uint32_t size = 0;
        size_t current = 0;
        bool isPrivate = false;
        uint16_t hostNode = 0;
        std::vector<Node> nodes; // empty unless the asker is a member
    };

    std::string Create(const Form& form, const ServiceGuard::Source& from, std::string& note);
    std::string Join(const Form& form, const ServiceGuard::Source& from, std::string& note);
    std::string Destroy(const Form& form, std::string& note);
    std::string DropNode(const Form& form, std::string& note);
    std::string List(const Form& form, const ServiceGuard::Source& from, std::string& note);
    std::string SetListed(const Form& form, std::string& note);
    // The match a request names with a token that may change it; null with `note`.
    Match* Owned(const Form& form, bool hostOnly, std::string& note, const Node** node);
    std::string NewToken();
    uint64_t NewNetworkId();
    uint16_t NewNodeId(const Match& match);
    int64_t Now() const;
    // Ends a match: its host's slot back, the relay told.
    void End(std::map<uint64_t, Match>::iterator match);
    void ExpireSilentHosts(int64_t now);

    RelayAddress m_Relay;
    ServiceLog m_Log;
    MatchmakerLimits m_Limits;
    Relay::Service::IssuedNetworks* m_Issued;
    // Requests per address, and matches hosted per address.
    ServiceGuard::Guard m_Guard;
    std::function<int64_t()> m_Clock;
    std::mutex m_Lock;
    std::map<uint64_t, Match> m_Matches;
    std::map<uint64_t, uint64_t> m_ListedIds; // stand-in id -> network id
    int64_t m_LastExpiry = 0;
    std::atomic<uint64_t> m_Handled{0};
};
}
