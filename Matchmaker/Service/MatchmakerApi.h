#pragma once
// sedge-matchmaker's operations: matches kept in memory, created, listed,
// joined, unlisted and ended over form posts, answered in JSON. Whoever creates
// a match gets its host token, every joiner a node token of its own; only the
// host token ends, unlists or drops nodes of a match, and a node token drops
// only its own node. Passwords and tokens never reach the log.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Backend/Service/ServiceHttp.h"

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

struct MatchmakerLimits
{
    size_t maxMatches = 10000;
    size_t maxMatchesPerSource = 16;
    uint32_t maxMatchSize = 64;
    int32_t maxPageSize = 100;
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
    MatchmakerApi(RelayAddress relay, ServiceLog log, MatchmakerLimits limits = {});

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
    };
    struct Match
    {
        uint64_t networkId = 0;
        int32_t domain = 0;
        std::string name;
        uint32_t size = 0;
        bool advertise = true;
        std::string password;
        uint64_t hostSource = 0;
        std::string hostToken;
        uint16_t nextNode = 1;
        std::vector<Node> nodes;
    };
    using Form = std::map<std::string, std::string>;

    std::string Create(const Form& form, std::string& note);
    std::string Join(const Form& form, std::string& note);
    std::string Destroy(const Form& form, std::string& note);
    std::string DropNode(const Form& form, std::string& note);
    std::string List(const Form& form, std::string& note);
    std::string SetListed(const Form& form, std::string& note);
    // The match a request names with a token that may change it; null with `note`.
    Match* Owned(const Form& form, bool hostOnly, std::string& note, const Node** node);
    std::string NewToken();
    uint64_t NewNetworkId();

    RelayAddress m_Relay;
    ServiceLog m_Log;
    MatchmakerLimits m_Limits;
    std::mutex m_Lock;
    std::map<uint64_t, Match> m_Matches;
    std::atomic<uint64_t> m_Handled{0};
};
}
