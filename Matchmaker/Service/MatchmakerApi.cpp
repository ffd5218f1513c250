/*
 * Answers matchmaking requests that arrive as posted forms and writes the answers as JSON. Handle
 * takes a request through the address's budget, the form parser and the version check, ends
 * matches whose hosts fell silent, and then chooses the operation by path. The matches live in
 * m_Matches under m_Lock; if a store of issued networks is given, changes of matches and nodes are
 * written there too for the relay. Handle holds the lock for Create, Join, Destroy, DropNode and
 * SetListed, while List and ExpireSilentHosts take it themselves and must be called without it.
 */
#include "Matchmaker/Service/MatchmakerApi.h"

#include <mbedtls/base64.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Matchmaker::Service
{
namespace
{
// Gives the digit's value, as 11 for both 'b' and 'B', or -1 so that the caller can tell a damaged
// escape.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes the characters from begin up to but not including end: '+' becomes a space and %41
// becomes 4 * 16 + 1 = 65, the letter A. On false, out may hold the part decoded so far.
bool Unescape(const std::string& text, size_t begin, size_t end, std::string& out)
{
    out.clear();
    for (size_t i = begin; i < end; ++i)
    {
        const char c = text[i];
        if (c == '+')
            out += ' ';
        else if (c == '%')
        {
            // Both digits must lie before end, not merely inside the text. In "a%4&1" the piece
            // ends at the '&', so the escape is refused instead of reading into the next field.
            if (i + 2 >= end)
                return false;
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out += char(high * 16 + low);
            i += 2;
        }
        else
            out += c;
    }
    return true;
}

std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    // Read as unsigned, so that bytes from 0x80 up are not taken for control characters; they pass
    // through unchanged.
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\', out += char(c);
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        }
        else
            out += char(c);
    }
    return out + "\"";
}

std::string Failure(const std::string& why)
{
    // The reason goes through JsonText, so it may hold quotes or control characters.
    return "{\"Success\":false,\"DetailText\":" + JsonText(why) + "}";
}

const std::string* Field(const std::map<std::string, std::string>& form, const char* name)
{
    auto it = form.find(name);
    // Points into the form, so it is good only while the form lives. Null tells an absent field
    // from an empty one.
    return it != form.end() ? &it->second : nullptr;
}

// A decimal number of the field in [low, high]; false when absent or not one.
bool Number(const std::map<std::string, std::string>& form, const char* name, long long low, unsigned long long high,
    unsigned long long& value, bool negativeAllowed = false, long long* signedValue = nullptr)
{
    const std::string* text = Field(form, name);
    // The largest 64-bit number, 18446744073709551615, has 20 digits, so no value in range is cut
    // off.
    if (text == nullptr || text->empty() || text->size() > 20)
        return false;
    // The conversions set errno on overflow but do not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    if (negativeAllowed)
    {
        const long long parsed = std::strtoll(text->c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || parsed < low || parsed > (long long)high)
            return false;
        if (signedValue != nullptr)
            *signedValue = parsed;
        value = (unsigned long long)parsed;
        return true;
    }
    // strtoull takes a minus sign without complaint and would turn -1 into 18446744073709551615,
    // so a text that starts with one is refused first.
    if ((*text)[0] == '-')
        return false;
    const unsigned long long parsed = std::strtoull(text->c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed > high)
        return false;
    value = parsed;
    return true;
}

bool Signed32(const std::map<std::string, std::string>& form, const char* name, int32_t& out)
{
    unsigned long long ignored = 0;
    long long value = 0;
    // The range passed in makes the narrowing below exact. On failure out keeps the caller's
    // value.
    if (!Number(form, name, INT32_MIN, INT32_MAX, ignored, true, &value))
        return false;
    out = int32_t(value);
    return true;
}

bool Boolean(const std::map<std::string, std::string>& form, const char* name, bool& out)
{
    const std::string* text = Field(form, name);
    if (text == nullptr)
        return false;
    // Only these two spellings of each value count; "1" or "TRUE" is refused like an absent field.
    if (*text == "true" || *text == "True")
        out = true;
    else if (*text == "false" || *text == "False")
        out = false;
    else
        return false;
    return true;
}

std::string Text(const std::map<std::string, std::string>& form, const char* name)
{
    const std::string* text = Field(form, name);
    // An absent field and an empty one look the same here, so use Field where the difference
    // matters.
    return text != nullptr ? *text : std::string();
}

// Tokens compared in time that does not depend on where they differ.
bool SameToken(const std::string& a, const std::string& b)
{
    // Two empty texts do not match, so a request without a token never equals anything.
    if (a.size() != b.size() || a.empty())
        return false;
    // Gathers the differing bits of all bytes and looks at them only at the end, instead of
    // leaving at the first difference.
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}
}

// Splits at '&' and then at the first '=' of each piece, and decodes afterwards, so an escaped %26
// or %3D stays part of its field. Repeated names are all kept in order. On false, why has the
// reason and fields may hold the pieces before the damaged one.
bool ParseForm(const std::string& body, std::vector<std::pair<std::string, std::string>>& fields, std::string& why)
{
    fields.clear();
    if (body.size() > kMaxFormBytes)
    {
        why = "form too large";
        return false;
    }
    size_t at = 0;
    while (at < body.size())
    {
        size_t end = body.find('&', at);
        if (end == std::string::npos)
            end = body.size();
        // Empty pieces are skipped: "a=1&&b" gives a with "1" and b with an empty value.
        if (end > at)
        {
            if (fields.size() >= kMaxFormFields)
            {
                why = "too many fields";
                return false;
            }
            const size_t equals = body.find('=', at);
            // The '=' found may belong to a later piece. In "a&b=1" the search from a finds place
            // 3, but the piece ends at 1, so a is a name without a value.
            const size_t nameEnd = equals != std::string::npos && equals < end ? equals : end;
            std::string name, value;
            if (!Unescape(body, at, nameEnd, name) || (nameEnd < end && !Unescape(body, nameEnd + 1, end, value)))
            {
                why = "damaged escape";
                return false;
            }
            // Measured after decoding, so an escape of three characters counts as one byte.
            if (name.size() > kMaxFieldBytes || value.size() > kMaxFieldBytes)
            {
                why = "field too large";
                return false;
            }
            fields.emplace_back(std::move(name), std::move(value));
        }
        // After the last piece this is one past the size, which ends the loop.
        at = end + 1;
    }
    return true;
}

namespace
{
// A hosted match is counted as a Session hold: Create takes one, and End gives it back.
ServiceGuard::GuardLimits GuardOf(const MatchmakerLimits& limits)
{
    ServiceGuard::GuardLimits guard;
    guard.perSource[size_t(ServiceGuard::Hold::Session)] = uint32_t(limits.maxMatchesPerSource);
    guard.total[size_t(ServiceGuard::Hold::Session)] = uint32_t(limits.maxMatches);
    guard.requestsPerSecond = limits.requestsPerSecond;
    guard.requestBurst = limits.requestBurst;
    return guard;
}

int64_t UnixMs()
{
    // Wall-clock time, used only to work out the age of the times the store reports. All other
    // times here come from Now, whose start need not be the same.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool AddressesFit(const std::map<std::string, std::string>& form, std::string& note)
{
    // Checks nothing but the length, and an address that was not sent fits. The note is set here,
    // so the callers only write the answer.
    for (const char* name : {"publicAddress", "privateAddress"})
    {
        const auto it = form.find(name);
        if (it != form.end() && it->second.size() > kMaxAddressBytes)
        {
            note = "long address";
            return false;
        }
    }
    return true;
}
}

// The issued store may be null, and matches are then kept in memory alone. Otherwise it has to
// outlive this object, which holds only the pointer.
MatchmakerApi::MatchmakerApi(RelayAddress relay, ServiceLog log, MatchmakerLimits limits, Relay::Service::IssuedNetworks* issued)
    : m_Relay(std::move(relay)), m_Log(std::move(log)), m_Limits(limits), m_Issued(issued), m_Guard(GuardOf(limits))
{
}

void MatchmakerApi::SetClock(std::function<int64_t()> clock)
{
    // Both clocks are set under one lock and to the same source, so the request budget and the
    // expiry of hosts move together.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Clock = clock;
    m_Guard.SetClock(std::move(clock));
}

int64_t MatchmakerApi::Now() const
{
    return m_Clock ? m_Clock() : ServiceGuard::SteadyMs();
}

size_t MatchmakerApi::MatchCount()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Matches.size();
}

std::string MatchmakerApi::RefusalBody(int status)
{
    return Failure(std::string("refused: ") + Backend::Service::StatusText(status));
}

ServiceAnswer MatchmakerApi::Handle(const HttpRequest& request)
{
    // Counted before any check, so refused requests are in the total as well.
    ++m_Handled;
    ServiceAnswer answer;
    answer.headers.emplace_back("Content-Type", "application/json");
    std::string note;
    std::string path = request.path;
    const size_t query = path.find('?');
    if (query != std::string::npos)
        path.resize(query);
    std::vector<std::pair<std::string, std::string>> fields;
    Form form;
    // The budget is the address's (a request from inside the process has none).
    ServiceGuard::Source from;
    const bool outside = !request.peer.empty() && ServiceGuard::Source::FromText(request.peer, from);
    int64_t retryMs = 0;
    // The budget comes before the parsing, so a request over it costs little work.
    if (outside && m_Guard.AllowRequest(from, &retryMs) != ServiceGuard::Refusal::None)
    {
        answer.status = 429;
        // Rounded up to whole seconds: 1 ms gives 1 and 1001 ms gives 2. Rounding down would
        // invite the client back too early.
        answer.headers.emplace_back("Retry-After", std::to_string((retryMs + 999) / 1000));
        answer.body = Failure("too many requests from this address");
        note = "rate";
    }
    else if (request.method != "POST")
    {
        answer.status = 405;
        answer.body = Failure("only POST is served");
        note = "not a post";
    }
    else if (!ParseForm(request.body, fields, note))
    {
        // ParseForm gives only a text as its reason, so the size is compared again to pick the
        // status.
        answer.status = request.body.size() > kMaxFormBytes ? 413 : 400;
        answer.body = Failure(note);
    }
    else
    {
        for (auto& [name, value] : fields)
            form.emplace(name, value); // the first of a repeated name counts
        unsigned long long version = 0;
        if (!Number(form, "version", 0, 1000, version) || version != kProtocolVersion)
        {
            // From here on, a refusal other than an unknown path leaves the status alone, and the
            // client has to read Success in the body.
            answer.body = Failure("unsupported protocol version");
            note = "bad version";
        }
        else
        {
            // Done before the operation is chosen, so that matches found to be silent are neither
            // listed nor joined by this request.
            ExpireSilentHosts(Now());
            // List stands outside the lock below because it takes m_Lock itself, and locking a
            // std::mutex twice from one thread is not allowed.
            if (path == kListPath)
                answer.body = List(form, from, note);
            else
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                if (path == kCreatePath)
                    answer.body = Create(form, from, note);
                else if (path == kJoinPath)
                    answer.body = Join(form, from, note);
                else if (path == kDestroyPath)
                    answer.body = Destroy(form, note);
                else if (path == kDropNodePath)
                    answer.body = DropNode(form, note);
                else if (path == kListedPath)
                    answer.body = SetListed(form, note);
                else
                {
                    answer.status = 404;
                    answer.body = Failure("no such operation");
                    note = "unknown path";
                }
            }
        }
    }
    // Logs the body's size and not its text, which can hold passwords and tokens.
    if (m_Log)
        m_Log(request.method + " " + path + " " + std::to_string(answer.status) + " " + std::to_string(request.body.size()) + " bytes, " + note);
    return answer;
}

std::string MatchmakerApi::NewToken()
{
    unsigned char bytes[64];
    size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on until all 64 are there.
    while (got < sizeof(bytes))
    {
        const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n > 0)
            got += size_t(n);
        else if (errno != EINTR)
            std::abort(); // no source of secrets: a token must never be guessable
    }
    // 64 bytes become 88 characters of base64, and the closing zero also fits. The text can
    // contain '+', which a client has to send back as %2B, because the form decoder reads a plain
    // '+' as a space.
    unsigned char text[128];
    size_t length = 0;
    mbedtls_base64_encode(text, sizeof(text), &length, bytes, sizeof(bytes));
    return std::string(reinterpret_cast<const char*>(text), length);
}

uint64_t MatchmakerApi::NewNetworkId()
{
    for (;;)
    {
        uint64_t id = 0;
        if (getrandom(&id, sizeof(id), 0) != ssize_t(sizeof(id)))
            continue;
        // Kept within 53 bits: a JSON reader that holds numbers as doubles reads it whole.
        id &= (uint64_t(1) << 53) - 1;
        // Zero is never given out, because a listedId of 0 marks a match without a password. The
        // search reads m_Matches, so the caller must hold the lock.
        if (id != 0 && m_Matches.count(id) == 0)
            return id;
    }
}

uint16_t MatchmakerApi::NewNodeId(const Match& match)
{
    // Drawn at random: nobody learns a node's id before its joiner does.
    for (;;)
    {
        uint16_t id = 0;
        // 0 and 0xFFFF are never used as node ids.
        if (getrandom(&id, sizeof(id), 0) != ssize_t(sizeof(id)) || id == 0 || id == 0xFFFF)
            continue;
        // Unique within the match only; nodes of two matches may have the same id.
        if (std::none_of(match.nodes.begin(), match.nodes.end(), [&](const Node& n) { return n.id == id; }))
            return id;
    }
}

void MatchmakerApi::End(std::map<uint64_t, Match>::iterator match)
{
    // Everything read from the match comes before it is erased, and afterwards any pointer or
    // iterator to it is dead. The caller holds the lock.
    m_Guard.Release(match->second.hostAddress, ServiceGuard::Hold::Session);
    if (m_Issued != nullptr)
        m_Issued->End(match->first);
    // A match without a password has listedId 0, which is never a key here, so this then erases
    // nothing.
    m_ListedIds.erase(match->second.listedId);
    m_Matches.erase(match);
}

void MatchmakerApi::ExpireSilentHosts(int64_t now)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Runs at most once a second. Zero means it has not run yet, and a clock that went
        // backwards does not block it until the old time is reached again.
        if (m_LastExpiry != 0 && now - m_LastExpiry < 1000 && now >= m_LastExpiry)
            return;
        // Set before the lock is let go, so requests arriving during the slow read below return at
        // once instead of reading the store too.
        m_LastExpiry = now;
    }
    // What the relay heard of hosts, read before the lock (another process may be writing it).
    const std::vector<std::pair<uint64_t, int64_t>> heard = m_Issued != nullptr ? m_Issued->HostsHeard() : decltype(heard){};
    const int64_t unixNow = UnixMs();
    std::lock_guard<std::mutex> lock(m_Lock);
    for (const auto& [id, at] : heard)
    {
        // The lock was free during the read, so a match reported by the store may have ended
        // meanwhile.
        auto match = m_Matches.find(id);
        if (match != m_Matches.end())
            match->second.hostHeard = std::max(match->second.hostHeard, now - std::max<int64_t>(unixNow - at, 0));
    }
    size_t ended = 0;
    for (auto it = m_Matches.begin(); it != m_Matches.end();)
    {
        // End erases the entry, which makes only its own iterator invalid, so the next one is
        // fetched first.
        auto next = std::next(it);
        // A silence exactly as long as the limit still keeps the match.
        if (now - it->second.hostHeard > m_Limits.hostSilenceMs)
        {
            End(it);
            ++ended;
        }
        it = next;
    }
    if (ended > 0 && m_Log)
        m_Log(std::to_string(ended) + " matches ended: their hosts were not heard from");
}

std::string MatchmakerApi::Create(const Form& form, const ServiceGuard::Source& from, std::string& note)
{
    unsigned long long size = 0, source = 0;
    int32_t domain = 0, skill = 0;
    bool advertise = true;
    const std::string name = Text(form, "name");
    // All checks of the form come before the hold is taken, so these refusals have nothing to
    // undo.
    if (!Number(form, "sourceId", 0, UINT64_MAX, source) || !Signed32(form, "domain", domain) ||
        !Number(form, "size", 0, UINT32_MAX, size) || !Boolean(form, "advertise", advertise) || !Signed32(form, "eloScore", skill))
    {
        note = "bad create";
        return Failure("a create request needs sourceId, domain, size, advertise and eloScore");
    }
    if (name.empty() || name.size() > kMaxNameBytes)
    {
        note = "bad name";
        return Failure("a match name has 1 to " + std::to_string(kMaxNameBytes) + " bytes");
    }
    if (size < 2 || size > m_Limits.maxMatchSize)
    {
        note = "bad size";
        return Failure("a match holds 2 to " + std::to_string(m_Limits.maxMatchSize) + " nodes");
    }
    if (!AddressesFit(form, note))
        return Failure("an address has at most " + std::to_string(kMaxAddressBytes) + " bytes");
    // Matches hosted per address, whatever sourceId the client writes.
    if (m_Matches.size() >= m_Limits.maxMatches || m_Guard.Acquire(from, ServiceGuard::Hold::Session) != ServiceGuard::Refusal::None)
    {
        note = "full";
        return Failure("no more matches can be created now");
    }
    Match match;
    match.networkId = NewNetworkId();
    match.domain = domain;
    match.name = name;
    match.size = uint32_t(size);
    match.advertise = advertise;
    match.password = Text(form, "password");
    match.hostToken = NewToken();
    match.hostAddress = from;
    match.hostHeard = Now();
    // A match with a password gets a second number to appear under in lists, so that its network
    // id is not shown there.
    if (!match.password.empty())
        do
            match.listedId = NewNetworkId();
        while (m_ListedIds.count(match.listedId) != 0);
    // The host must be the first node, since List reads nodes.front() as the host, and it shares
    // the match's host token, by which DropNode recognises it.
    Node host;
    host.id = NewNodeId(match);
    host.token = match.hostToken;
    host.publicAddress = Text(form, "publicAddress");
    host.privateAddress = Text(form, "privateAddress");
    host.skill = skill;
    host.source = source;
    host.address = from;
    match.nodes.push_back(host);
    const uint64_t id = match.networkId;
    // Written to the store before the match is entered in the tables, so on failure only the hold
    // has to be given back.
    if (m_Issued != nullptr && !m_Issued->Issue(id, match.size, Relay::Service::IssuedNode{host.id, source, from, true}))
    {
        m_Guard.Release(from, ServiceGuard::Hold::Session);
        note = "relay store unavailable";
        return Failure("the match cannot be made now");
    }
    if (match.listedId != 0)
        m_ListedIds.emplace(match.listedId, id);
    // Copied because the match is moved away on the next line and the answer still needs it.
    const std::string token = match.hostToken;
    m_Matches.emplace(id, std::move(match));
    note = "match made";
    return "{\"Success\":true,\"DetailText\":\"\",\"Address\":" + JsonText(m_Relay.address) + ",\"Port\":" + std::to_string(m_Relay.port) +
        ",\"Domain\":" + std::to_string(domain) + ",\"NetworkId\":" + std::to_string(id) + ",\"AccessToken\":" + JsonText(token) +
        ",\"NodeId\":" + std::to_string(host.id) + ",\"ViaRelay\":true}";
}

std::string MatchmakerApi::Join(const Form& form, const ServiceGuard::Source& from, std::string& note)
{
    unsigned long long networkId = 0, source = 0;
    int32_t domain = 0, skill = 0;
    if (!Number(form, "networkID", 0, UINT64_MAX, networkId) || !Signed32(form, "domain", domain) || !Signed32(form, "eloScore", skill))
    {
        note = "bad join";
        return Failure("a join request needs networkID, domain and eloScore");
    }
    // Optional here, unlike in Create: if it is absent or not a number, source stays 0.
    Number(form, "sourceId", 0, UINT64_MAX, source);
    if (!AddressesFit(form, note))
        return Failure("an address has at most " + std::to_string(kMaxAddressBytes) + " bytes");
    // A private match is named by what it is listed under (or by its id, if the joiner has it).
    auto it = m_Matches.find(networkId);
    // The match's own id is tried first and the listed number second.
    if (it == m_Matches.end())
    {
        const auto listed = m_ListedIds.find(networkId);
        if (listed != m_ListedIds.end())
            it = m_Matches.find(listed->second);
    }
    // A wrong domain gets the same answer as a match that does not exist.
    if (it == m_Matches.end() || it->second.domain != domain)
    {
        note = "unknown network";
        return Failure("no such match");
    }
    Match& match = it->second;
    if (!match.password.empty() && !SameToken(match.password, Text(form, "password")))
    {
        note = "wrong password";
        return Failure("wrong password");
    }
    // The host counts as a node, so a match of size 2 takes one joiner.
    if (match.nodes.size() >= match.size)
    {
        note = "match full";
        return Failure("the match is full");
    }
    Node node;
    node.id = NewNodeId(match);
    node.token = NewToken();
    node.publicAddress = Text(form, "publicAddress");
    node.privateAddress = Text(form, "privateAddress");
    node.skill = skill;
    node.source = source;
    node.address = from;
    // The store comes first, so a failure leaves the match as it was. The last value is false
    // because this node is not the host.
    if (m_Issued != nullptr && !m_Issued->Admit(match.networkId, Relay::Service::IssuedNode{node.id, source, from, false}))
    {
        note = "relay store unavailable";
        return Failure("the match cannot be joined now");
    }
    match.nodes.push_back(node);
    note = "node " + std::to_string(node.id) + " joined";
    // Gives the match's own network id even if the joiner used the listed number. Later requests
    // need this one, because Owned does not look in m_ListedIds.
    return "{\"Success\":true,\"DetailText\":\"\",\"Address\":" + JsonText(m_Relay.address) + ",\"Port\":" + std::to_string(m_Relay.port) +
        ",\"Domain\":" + std::to_string(domain) + ",\"NetworkId\":" + std::to_string(match.networkId) + ",\"AccessToken\":" +
        JsonText(node.token) + ",\"NodeId\":" + std::to_string(node.id) + ",\"ViaRelay\":true}";
}

// Finds the match a request has rights to by its token. The result is null with the note set, or
// the match; node is written only for the token of a node other than the host, so callers start it
// as null and read null as the host. The pointers hold until the match or its node list changes.
MatchmakerApi::Match* MatchmakerApi::Owned(const Form& form, bool hostOnly, std::string& note, const Node** node)
{
    unsigned long long networkId = 0;
    int32_t domain = 0;
    if (!Number(form, "networkID", 0, UINT64_MAX, networkId) || !Signed32(form, "domain", domain))
    {
        note = "bad request";
        return nullptr;
    }
    auto it = m_Matches.find(networkId);
    if (it == m_Matches.end() || it->second.domain != domain)
    {
        note = "unknown network";
        return nullptr;
    }
    const std::string token = Text(form, "accessTokenString");
    // Tested before the nodes, because the host's token also stands in the node list and would
    // otherwise make the host look like a common node.
    if (SameToken(token, it->second.hostToken))
    {
        // A request with the host's token counts as a sign of life, just like what the relay
        // heard.
        it->second.hostHeard = Now();
        return &it->second;
    }
    if (!hostOnly)
        for (const Node& n : it->second.nodes)
            if (SameToken(token, n.token))
            {
                *node = &n;
                return &it->second;
            }
    note = "not the owner";
    return nullptr;
}

std::string MatchmakerApi::Destroy(const Form& form, std::string& note)
{
    const Node* node = nullptr;
    // With true for hostOnly, a joiner's token is refused, so node stays null and is not looked
    // at.
    Match* match = Owned(form, true, note, &node);
    if (match == nullptr)
        return Failure("the match cannot be ended with this request");
    note = "match ended";
    End(m_Matches.find(match->networkId));
    return "{\"Success\":true,\"DetailText\":\"\"}";
}

std::string MatchmakerApi::DropNode(const Form& form, std::string& note)
{
    unsigned long long nodeId = 0;
    if (!Number(form, "nodeID", 0, 0xFFFF, nodeId))
    {
        note = "bad drop";
        return Failure("a drop request needs nodeID");
    }
    const Node* caller = nullptr;
    Match* match = Owned(form, false, note, &caller);
    // A node token drops only its own node.
    if (match == nullptr || (caller != nullptr && caller->id != nodeId))
    {
        // Owned has already written its own reason when it found no match, so that note is kept.
        note = match == nullptr ? note : "not the node's owner";
        return Failure("the node cannot be dropped with this request");
    }
    auto it = std::find_if(match->nodes.begin(), match->nodes.end(), [&](const Node& n) { return n.id == nodeId; });
    if (it == match->nodes.end())
    {
        note = "unknown node";
        return Failure("no such node");
    }
    // Copied now, because End destroys the match and the answer still names it.
    const uint64_t networkId = match->networkId;
    // The host leaving ends the match.
    if (SameToken(it->token, match->hostToken))
        End(m_Matches.find(networkId));
    else
    {
        // The store is told before the erase, since the node's id is read through the iterator.
        if (m_Issued != nullptr)
            m_Issued->Withdraw(networkId, it->id);
        // The host never comes this way, so a match in the table always has a first node; List
        // relies on that when it reads the front and divides by the count.
        match->nodes.erase(it);
    }
    note = "dropped node " + std::to_string(nodeId);
    return "{\"Success\":true,\"DetailText\":\"\",\"NetworkId\":" + std::to_string(networkId) + "}";
}

std::string MatchmakerApi::SetListed(const Form& form, std::string& note)
{
    bool listed = true;
    if (!Boolean(form, "isListed", listed))
    {
        note = "bad listed";
        return Failure("a listing request needs isListed");
    }
    const Node* node = nullptr;
    Match* match = Owned(form, true, note, &node);
    if (match == nullptr)
        return Failure("the match cannot be changed with this request");
    // Changes only whether List shows the match. Join does not look at it, so those who have the
    // id can still get in.
    match->advertise = listed;
    note = listed ? "listed" : "unlisted";
    return "{\"Success\":true,\"DetailText\":\"\"}";
}

std::string MatchmakerApi::List(const Form& form, const ServiceGuard::Source& from, std::string& note)
{
    int32_t domain = 0, pageSize = 0, pageNumber = 0, skill = 0;
    bool hidePrivate = false;
    if (!Signed32(form, "domain", domain) || !Signed32(form, "pageSize", pageSize) || !Signed32(form, "pageNum", pageNumber) ||
        !Boolean(form, "filterOutPrivateMatches", hidePrivate) || !Signed32(form, "eloScore", skill))
    {
        note = "bad list";
        return Failure("a list request needs domain, pageSize, pageNum, filterOutPrivateMatches and eloScore");
    }
    // The upper bound limits how much is copied under the lock.
    if (pageSize < 1 || pageSize > m_Limits.maxPageSize || pageNumber < 0)
    {
        note = "bad page";
        return Failure("pages hold 1 to " + std::to_string(m_Limits.maxPageSize) + " matches and count from 0");
    }
    const std::string pattern = Text(form, "nameFilter");
    // The page is copied under the lock and written out after it.
    std::vector<Listed> page;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        int64_t skipped = 0;
        for (const auto& [id, match] : m_Matches)
        {
            // An empty filter lets every name through; otherwise the name must contain the text
            // exactly, upper and lower case counting as different.
            if (!match.advertise || match.domain != domain || (hidePrivate && !match.password.empty()) ||
                (!pattern.empty() && match.name.find(pattern) == std::string::npos))
                continue;
            // Only matches that passed the filters are counted. With pageSize 10 and pageNum 2, 20
            // are skipped and the next 10 taken. The product is formed in 64 bits, as it can
            // exceed 32. The map is ordered by id, so pages follow on from each other while no
            // match comes or goes.
            if (skipped++ < int64_t(pageNumber) * pageSize)
                continue;
            if (page.size() == size_t(pageSize))
                break;
            Listed entry;
            entry.id = match.password.empty() ? id : match.listedId;
            entry.name = match.name;
            entry.size = match.size;
            entry.current = match.nodes.size();
            entry.isPrivate = !match.password.empty();
            entry.hostNode = match.nodes.front().id;
            int64_t skillSum = 0;
            bool member = false;
            for (const Node& n : match.nodes)
            {
                skillSum += n.skill;
                // A list request carries no token, so membership is judged by the address the
                // request came from.
                member = member || n.address == from;
            }
            // Whole-number division drops the fraction: skills of 10 and 15 give 12.
            entry.meanSkill = skillSum / int64_t(match.nodes.size());
            // Where the players are is for the players.
            if (member)
                entry.nodes = match.nodes;
            page.push_back(std::move(entry));
        }
    }
    std::string entries;
    size_t listed = 0;
    for (const Listed& match : page)
    {
        std::string addresses;
        for (const Node& n : match.nodes)
            addresses += std::string(addresses.empty() ? "" : ",") + "{\"NodeId\":" + std::to_string(n.id) +
                ",\"PublicAddress\":" + JsonText(n.publicAddress) + ",\"PrivateAddress\":" + JsonText(n.privateAddress) +
                ",\"Priority\":0}";
        std::string entry = "{\"NetworkId\":" + std::to_string(match.id) + ",\"Name\":" + JsonText(match.name) +
            ",\"MeanSkillRating\":" + std::to_string(match.meanSkill) + ",\"MaxSize\":" + std::to_string(match.size) +
            ",\"CurrentSize\":" + std::to_string(match.current) + ",\"IsPrivate\":" + (match.isPrivate ? "true" : "false") +
            ",\"HostNode\":" + std::to_string(match.hostNode) + ",\"NodeAddresses\":[" + addresses + "]}";
        // The 64 bytes leave room for the text around the entries and a comma, 46 in all. The
        // first entry that does not fit ends the list, even if a later one would be shorter, so a
        // page can come back with fewer matches than were asked for.
        if (entries.size() + entry.size() + 64 > kMaxAnswerBytes)
            break;
        entries += std::string(entries.empty() ? "" : ",") + entry;
        ++listed;
    }
    note = std::to_string(listed) + " listed";
    return "{\"Success\":true,\"DetailText\":\"\",\"Matches\":[" + entries + "]}";
}
}
