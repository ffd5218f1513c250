// The matchmaking service: its form reader, the owner rules of its operations,
// damaged forms, and the sedge-matchmaker program over HTTPS on loopback with
// hostile peers beside an honest client.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Backend/Service/Tests/ServiceTestSupport.h"
#include "Matchmaker/Service/MatchmakerApi.h"
#include "Relay/Service/RelayServer.h"
#include "Relay/Service/Tests/RelayTestSupport.h"

namespace Matchmaker::Service
{
namespace
{
using Backend::Service::Testing::Member;
using Backend::Service::Testing::NumberMember;

// Percent-encodes each byte except letters, digits, '-', '_' and '.', so "a b&" becomes
// "a%20b%26". A space is written as %20 here; the '+' spelling is covered by the form reader's own
// table.
std::string Escape(const std::string& text)
{
    std::string out;
    // The bytes are taken unsigned because std::isalnum is undefined for negative values, and a
    // sign-extended byte would print as more than two hex digits.
    for (unsigned char c : text)
    {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            out += char(c);
        else
        {
            // Room for '%', two digits and the closing null; a byte never needs more than two
            // digits.
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Puts the fields shared by the requests in front, then the given ones escaped and in order. The
// literal "sourceId=42" is searched for by WithSource and by the paging test, so changing it here
// breaks both.
std::string Form(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string body = "version=3&projectId=p&sourceId=42&domain=0";
    for (const auto& [name, value] : fields)
        body += "&" + Escape(name) + "=" + Escape(value);
    return body;
}

// The creator is the match's first node, so a size of 4 leaves three seats for joiners. Each call
// asks for an advertised match; a non-empty password makes it private.
std::string CreateForm(const std::string& name, const std::string& password, int size = 4)
{
    return Form({{"accessTokenString", "0"}, {"name", name}, {"size", std::to_string(size)}, {"advertise", "true"},
        {"password", password}, {"publicAddress", "1.2.3.4:5"}, {"privateAddress", "10.0.0.2:5"}, {"eloScore", "10"}});
}

// The private address is left empty on purpose: joins built from this form are expected to
// succeed, so an empty one has to be accepted.
std::string JoinForm(uint64_t network, const std::string& password)
{
    return Form({{"accessTokenString", "0"}, {"networkID", std::to_string(network)}, {"password", password},
        {"publicAddress", "5.6.7.8:9"}, {"privateAddress", ""}, {"eloScore", "30"}});
}

// Builds the requests that need a token. The token decides who is asking: the host's for the whole
// match, a node's for itself; `more` carries what the operation adds, such as nodeID or isListed.
std::string OwnerForm(uint64_t network, const std::string& token, std::vector<std::pair<std::string, std::string>> more = {})
{
    // `more` is taken by value, so the two common fields can be put in front without changing the
    // caller's list.
    more.insert(more.begin(), {{"accessTokenString", token}, {"networkID", std::to_string(network)}});
    return Form(more);
}

// Pages count from 0. The token is "0", so whether the asker is a member can only be told from the
// address the request came from.
std::string ListForm(int pageSize, int page, const std::string& filter, bool hidePrivate)
{
    return Form({{"accessTokenString", "0"}, {"pageSize", std::to_string(pageSize)}, {"pageNum", std::to_string(page)},
        {"nameFilter", filter}, {"filterOutPrivateMatches", hidePrivate ? "true" : "false"}, {"eloScore", "0"}});
}

// Calls the service's Handle directly, with no socket or TLS between, and keeps the log so that
// tests can search it for secrets.
struct Api
{
    // Declared before `api`, so it is built first and destroyed last: the log callback writes into
    // it for as long as the service lives.
    std::vector<std::string> lines;
    MatchmakerApi api;
    // The defaults are set by position: 100 matches, 3 per address, 64 nodes a match, 100 matches
    // a page; the rate and host silence keep the header's values. A field added ahead of these in
    // MatchmakerLimits would shift them.
    explicit Api(MatchmakerLimits limits = MatchmakerLimits{100, 3, 64, 100}, Relay::Service::IssuedNetworks* issued = nullptr,
        uint16_t relayPort = 7000)
        : api(RelayAddress{"127.0.0.1", relayPort}, [this](const std::string& line) { lines.push_back(line); }, limits, issued)
    {
    }
    // `peer`: the address the request came from, as the HTTPS server gives it.
    Backend::Service::ServiceAnswer Post(const std::string& path, const std::string& body, const std::string& peer = {})
    {
        Backend::Service::HttpRequest request;
        request.method = "POST";
        request.path = path;
        request.body = body;
        request.peer = peer;
        return api.Handle(request);
    }
    // Tests only the start of the body, as rfind from position 0 can match nowhere else. The HTTP
    // status is not looked at, so a refusal answered with 200 still counts as false.
    bool Succeeds(const std::string& path, const std::string& body, const std::string& peer = {})
    {
        return Post(path, body, peer).body.rfind("{\"Success\":true", 0) == 0;
    }
};

// A form with its own source id in place of the one Form writes.
std::string WithSource(std::string form, uint64_t source)
{
    // 11 is the length of "sourceId=42". The form must come from Form: without that text find
    // gives npos and replace throws.
    form.replace(form.find("sourceId=42"), 11, "sourceId=" + std::to_string(source));
    return form;
}

// The network ids, host nodes and address counts of a list answer, in order.
struct ListedMatch
{
    uint64_t id = 0;
    // Counts one for each node whose address was given; 0 means the asker was treated as an
    // outsider.
    size_t addresses = 0;
};
// Reads the answer by text search instead of parsing it, so it relies on NetworkId being the first
// member of each match object.
std::vector<ListedMatch> Listed(const std::string& body)
{
    std::vector<ListedMatch> matches;
    for (size_t at = body.find("{\"NetworkId\":"); at != std::string::npos; at = body.find("{\"NetworkId\":", at + 1))
    {
        ListedMatch match;
        // 13 is the length of the searched prefix, so the digits start right there. The unsigned
        // read keeps ids that would not fit a signed 64-bit number.
        match.id = std::strtoull(body.c_str() + at + 13, nullptr, 10);
        // The first "]}" after the start is taken as the end of this match, which keeps the next
        // match's addresses out of the count. A match name holding that pair would cut the count
        // short.
        const size_t end = body.find("]}", at);
        for (size_t a = body.find("\"PublicAddress\"", at); a != std::string::npos && a < end; a = body.find("\"PublicAddress\"", a + 1))
            ++match.addresses;
        matches.push_back(match);
    }
    return matches;
}

TEST(MatchmakerForm, FieldsAndWhatIsRefused)
{
    // Escapes are decoded after the split: "A+b%26c%3D" stays one value, "A b&c=", though it
    // decodes to '&' and '='. A name without '=' gets an empty value, and empty pieces between '&'
    // signs are skipped.
    const struct
    {
        std::string body;
        bool read;
        std::vector<std::pair<std::string, std::string>> fields;
    } cases[] = {
        {"a=1&b=two", true, {{"a", "1"}, {"b", "two"}}},
        {"name=A+b%26c%3D&empty=&flag", true, {{"name", "A b&c="}, {"empty", ""}, {"flag", ""}}},
        {"&&a=1&", true, {{"a", "1"}}},
        {"", true, {}},
        {"a=%4", false, {}},
        {"a=%G1", false, {}},
        {"a=%", false, {}},
        {"a=" + std::string(kMaxFieldBytes + 1, 'x'), false, {}},
        {std::string(kMaxFormBytes + 1, 'x'), false, {}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::pair<std::string, std::string>> fields;
        std::string why;
        EXPECT_EQ(ParseForm(c.body, fields, why), c.read) << c.body.substr(0, 40);
        // The fields are compared only for bodies that were read; what a refused body leaves
        // behind in them is not part of the contract.
        if (c.read)
        {
            EXPECT_EQ(fields, c.fields) << c.body;
        }
    }
    std::string many;
    // The <= makes 33 fields, one past kMaxFormFields, in a body of under 200 bytes, so only the
    // count can be the reason for refusal.
    for (size_t i = 0; i <= kMaxFormFields; ++i)
        many += "f" + std::to_string(i) + "=1&";
    std::vector<std::pair<std::string, std::string>> fields;
    std::string why;
    EXPECT_FALSE(ParseForm(many, fields, why));
    EXPECT_EQ(why, "too many fields");
}

// Runs one match of three seats through its whole life: the host and two joiners get their tokens,
// then each token is tried on what it may and may not change.
TEST(MatchmakerApi, APeerChangesOnlyWhatItOwns)
{
    Api a;
    const auto created = a.Post(kCreatePath, CreateForm("room one", "secret", 3));
    ASSERT_EQ(Member(created.body, "DetailText"), "") << created.body;
    // The number is read as signed and cast back, as network ids are unsigned 64-bit.
    const uint64_t network = uint64_t(NumberMember(created.body, "NetworkId"));
    const std::string hostToken = Member(created.body, "AccessToken");
    EXPECT_EQ(hostToken.size(), 88u); // 64 bytes in Base64
    EXPECT_EQ(Member(created.body, "Address"), "127.0.0.1");
    EXPECT_EQ(NumberMember(created.body, "Port"), 7000);
    const long long hostNode = NumberMember(created.body, "NodeId");
    EXPECT_GT(hostNode, 0);

    // Neither refused join may use up a seat: the match has three, and the two joins that follow
    // need both that are left.
    EXPECT_FALSE(a.Succeeds(kJoinPath, JoinForm(network, "wrong")));
    EXPECT_FALSE(a.Succeeds(kJoinPath, JoinForm(network + 1, "secret")));
    const auto joined = a.Post(kJoinPath, JoinForm(network, "secret"));
    ASSERT_NE(joined.body.find("\"Success\":true"), std::string::npos) << joined.body;
    const std::string nodeToken = Member(joined.body, "AccessToken");
    EXPECT_NE(nodeToken, hostToken);
    const std::string node2 = std::to_string(NumberMember(joined.body, "NodeId"));
    // The third node is there so that a node has someone other than the host to try to drop.
    const auto third = a.Post(kJoinPath, JoinForm(network, "secret"));
    const std::string thirdToken = Member(third.body, "AccessToken");
    const std::string node3 = std::to_string(NumberMember(third.body, "NodeId"));
    // Three different ids, none 0.
    EXPECT_NE(node2, node3);
    EXPECT_NE(node2, std::to_string(hostNode));
    EXPECT_NE(node3, std::to_string(hostNode));
    EXPECT_NE(node2, "0");
    EXPECT_NE(node3, "0");
    EXPECT_FALSE(a.Succeeds(kJoinPath, JoinForm(network, "secret"))); // full at 3

    struct Step
    {
        // Names the step in the failure message, as the loop gives no other hint of which one
        // failed.
        const char* what;
        const char* path;
        std::string body;
        bool succeeds;
    };
    // The steps share one match and run in order, each on what the earlier ones left. A refused
    // step must change nothing, or a later one fails: the host's token still has to drop node 3,
    // unlist and end the match after all the attempts.
    const Step steps[] = {
        {"a node ends the match", kDestroyPath, OwnerForm(network, nodeToken), false},
        {"no token ends the match", kDestroyPath, OwnerForm(network, "0"), false},
        {"a node unlists the match", kListedPath, OwnerForm(network, nodeToken, {{"isListed", "false"}}), false},
        {"a node drops another", kDropNodePath, OwnerForm(network, nodeToken, {{"nodeID", node3}}), false},
        {"a node drops the host", kDropNodePath, OwnerForm(network, nodeToken, {{"nodeID", std::to_string(hostNode)}}), false},
        {"a token of another length", kDestroyPath, OwnerForm(network, hostToken.substr(1)), false},
        {"a node drops itself", kDropNodePath, OwnerForm(network, nodeToken, {{"nodeID", node2}}), true},
        {"it is gone", kDropNodePath, OwnerForm(network, nodeToken, {{"nodeID", node2}}), false},
        {"the host drops a node", kDropNodePath, OwnerForm(network, hostToken, {{"nodeID", node3}}), true},
        {"the host unlists", kListedPath, OwnerForm(network, hostToken, {{"isListed", "false"}}), true},
        {"an unknown network", kDestroyPath, OwnerForm(network + 1, hostToken), false},
        {"the host ends it", kDestroyPath, OwnerForm(network, hostToken), true},
        {"ended once", kDestroyPath, OwnerForm(network, hostToken), false},
    };
    for (const Step& step : steps)
        EXPECT_EQ(a.Succeeds(step.path, step.body), step.succeeds) << step.what;
    // Confirms that the match was removed from memory and not merely closed to requests.
    EXPECT_EQ(a.api.MatchCount(), 0u);
    // No secret in the log.
    for (const std::string& line : a.lines)
    {
        // "secret" is the match's password. Of each token the first 20 characters are searched
        // for, so a token logged in shortened form is caught as well.
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find(hostToken.substr(0, 20)), std::string::npos) << line;
        EXPECT_EQ(line.find(nodeToken.substr(0, 20)), std::string::npos) << line;
        EXPECT_EQ(line.find(thirdToken.substr(0, 20)), std::string::npos) << line;
    }
}

// Fills one address's share of three matches, then pages and filters over exactly those three, so
// the counts in the table follow from their names and passwords.
TEST(MatchmakerApi, ListsPagesFiltersAndBoundsWhatOnePeerMakes)
{
    Api a;
    ASSERT_TRUE(a.Succeeds(kCreatePath, CreateForm("alpha", "")));
    ASSERT_TRUE(a.Succeeds(kCreatePath, CreateForm("alphabet", "pw")));
    ASSERT_TRUE(a.Succeeds(kCreatePath, CreateForm("beta", "")));
    // Three from one address at most, whatever source id the form gives.
    EXPECT_FALSE(a.Succeeds(kCreatePath, CreateForm("gamma", "")));
    std::string otherSource = CreateForm("gamma", "");
    otherSource.replace(otherSource.find("sourceId=42"), 11, "sourceId=43");
    EXPECT_FALSE(a.Succeeds(kCreatePath, otherSource));
    struct Case
    {
        std::string body;
        bool succeeds;
        // How many matches the answer should hold; a refused request holds none.
        size_t matches;
    };
    // "alpha" also finds "alphabet", as the filter need not match the whole name; hiding private
    // matches then drops "alphabet", which has a password. Pages of 2 over three matches hold 2, 1
    // and 0, and a page past the end is an empty success. Page sizes 0 and 101 fall just outside 1
    // to 100.
    const Case cases[] = {
        {ListForm(10, 0, "", false), true, 3},
        {ListForm(10, 0, "alpha", false), true, 2},
        {ListForm(10, 0, "alpha", true), true, 1},
        {ListForm(2, 0, "", false), true, 2},
        {ListForm(2, 1, "", false), true, 1},
        {ListForm(2, 2, "", false), true, 0},
        {ListForm(0, 0, "", false), false, 0},
        {ListForm(101, 0, "", false), false, 0},
        {ListForm(10, -1, "", false), false, 0},
    };
    for (const Case& c : cases)
    {
        const auto answer = a.Post(kListPath, c.body);
        EXPECT_EQ(answer.body.rfind("{\"Success\":true", 0) == 0, c.succeeds) << c.body << " -> " << answer.body;
        size_t count = 0;
        // HostNode is counted because it appears once in each listed match, however many nodes the
        // match has.
        for (size_t at = answer.body.find("\"HostNode\""); at != std::string::npos; at = answer.body.find("\"HostNode\"", at + 1))
            ++count;
        EXPECT_EQ(count, c.matches) << c.body;
    }
    const struct
    {
        const char* what;
        std::string body;
    } refused[] = {
        {"no version", "projectId=p&sourceId=1&domain=0&name=x&size=2&advertise=true&eloScore=0"},
        {"version 2", "version=2&sourceId=1&domain=0&name=x&size=2&advertise=true&eloScore=0"},
        {"size 1", CreateForm("x", "", 1)},
        {"size 65", CreateForm("x", "", 65)},
        {"empty name", CreateForm("", "")},
        {"long name", CreateForm(std::string(kMaxNameBytes + 1, 'n'), "")},
        {"size not a number", Form({{"name", "x"}, {"size", "4x"}, {"advertise", "true"}, {"eloScore", "0"}})},
        {"negative size", Form({{"name", "x"}, {"size", "-4"}, {"advertise", "true"}, {"eloScore", "0"}})},
        {"advertise maybe", Form({{"name", "x"}, {"size", "4"}, {"advertise", "maybe"}, {"eloScore", "0"}})},
        {"score past 32 bits", Form({{"name", "x"}, {"size", "4"}, {"advertise", "true"}, {"eloScore", "2147483648"}})},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(a.Succeeds(kCreatePath, r.body)) << r.what;
    // An unknown path is told apart by its HTTP status, even when the form it carries is well
    // made.
    EXPECT_EQ(a.Post("/elsewhere", ListForm(1, 0, "", false)).status, 404);
}

TEST(MatchmakerApi, RandomlyDamagedFormsAreAnsweredSafely)
{
    Api a;
    // A real match and host token go into the seeds, so that lightly damaged forms can get past
    // the lookup and reach the operations themselves. No seed uses the destroy path, so no request
    // ends this match.
    const auto created = a.Post(kCreatePath, CreateForm("base", "pw"));
    const uint64_t network = uint64_t(NumberMember(created.body, "NetworkId"));
    const std::string token = Member(created.body, "AccessToken");
    const std::pair<const char*, std::string> seeds[] = {
        {kCreatePath, CreateForm("room", "pw")},
        {kJoinPath, JoinForm(network, "pw")},
        {kListPath, ListForm(5, 0, "r", true)},
        {kDropNodePath, OwnerForm(network, token, {{"nodeID", "2"}})},
        {kListedPath, OwnerForm(network, token, {{"isListed", "true"}})},
    };
    // The fixed seed makes a build draw the same edits on each run, so a failing round can be
    // repeated.
    std::mt19937 random(132);
    for (int round = 0; round < 20000; ++round)
    {
        // The 5 has to equal the number of seeds: a smaller one would leave seeds unused, a larger
        // one would read past the array.
        const auto& seed = seeds[round % 5];
        std::string body = seed.second;
        // One to six edits: few enough that many forms stay nearly valid, which exercises the
        // field checks and not just the form reader.
        const int edits = 1 + int(random() % 6);
        // Stops once the body is empty, as erasing and cutting can leave nothing, and a remainder
        // by size 0 is undefined.
        for (int e = 0; e < edits && !body.empty(); ++e)
        {
            const size_t at = random() % body.size();
            switch (random() % 5)
            {
            // Can write any byte value, including null and bytes that are not valid text.
            case 0: body[at] = char(random()); break;
            // The count may run past the end; std::string::erase then stops at the end.
            case 1: body.erase(at, 1 + random() % 8); break;
            case 2: body.insert(at, std::string(1 + random() % 3, "%&=+9-"[random() % 6])); break;
            // Cuts the form off at a random place; position 0 empties it, and the loop's condition
            // then ends the edits.
            case 3: body.resize(at); break;
            // Inserts a number of up to 20 digits, which pushes a numeric field past its range.
            case 4: body.insert(at, std::to_string(uint64_t(random()) << 32 | random())); break;
            }
        }
        const auto answer = a.Post(seed.first, body);
        // A 429 would fail here too, so these rounds count on requests without a peer address not
        // running into the per-address rate.
        ASSERT_TRUE(answer.status == 200 || answer.status == 400 || answer.status == 413) << answer.status;
        // Whatever the damage, the answer has to open with the Success member, be it true or
        // false, since clients read that first.
        ASSERT_EQ(answer.body.rfind("{\"Success\":", 0), 0u) << answer.body;
    }
    // 100 is the harness's maxMatches; damaged create forms that still pass may not exceed it.
    EXPECT_LE(a.api.MatchCount(), 100u);
}

// A stranger who knows a private 2-seat match's network id (it is not listed,
// but say it leaked) tries the relay as a peer, as its host before the creator,
// and as more nodes than the match holds; the matchmaker told the relay what it
// issued, so none of it is admitted, and the rightful joiner is served.
TEST(MatchmakerAttacks, AStrangersRelayJoinsAreRefusedAndTheRightfulJoinerIsServed)
{
    using namespace Relay::Service;
    using namespace Relay::Service::Testing;
    // Declared ahead of the relay and the service because both hold a pointer to it, so it must
    // outlive them.
    IssuedNetworks issued;
    std::string error;
    ASSERT_TRUE(issued.Open(":memory:", error)) << error;
    RelayLimits relayLimits;
    relayLimits.joinsPerSecond = 0; // what was issued decides alone here
    RelayServer relay(nullptr, relayLimits, &issued);
    // Port 0 lets the system pick a free port, so the service can be built only afterwards, when
    // relay.Port() is known.
    ASSERT_TRUE(relay.Start(0, error)) << error;
    Api a(MatchmakerLimits{}, &issued, relay.Port());
    const auto created = a.Post(kCreatePath, WithSource(CreateForm("pair", "pw", 2), 1001), "127.0.0.2");
    const uint64_t network = uint64_t(NumberMember(created.body, "NetworkId", 0));
    const uint16_t hostNode = uint16_t(NumberMember(created.body, "NodeId", 0));
    ASSERT_NE(network, 0u) << created.body;
    // Each peer uses the loopback address that its matchmaker requests carry, so the relay can
    // tell the stranger from the two members.
    Peer host("127.0.0.2", relay.Port()), joiner("127.0.0.3", relay.Port()), stranger("127.0.0.9", relay.Port());

    // Before the creator: the stranger as host, with the creator's node and source, and with guesses.
    EXPECT_NE(JoinReply(stranger, Join(network, 1001, hostNode, 0)).error, kRelayOk);
    // The guesses may hit the host's real node id, but still come from the wrong address and with
    // source 42, which was issued to nobody here.
    for (uint16_t node = 1; node <= 20; ++node)
        EXPECT_NE(JoinReply(stranger, Join(network, 42, node, 0)).error, kRelayOk) << node;
    ASSERT_EQ(JoinReply(host, Join(network, 1001, hostNode, 0)).error, kRelayOk) << "the creator is still the host";

    // The rightful joiner asks the matchmaker, then the relay.
    const auto joined = a.Post(kJoinPath, WithSource(JoinForm(network, "pw"), 2002), "127.0.0.3");
    const uint16_t joinerNode = uint16_t(NumberMember(joined.body, "NodeId", 0));
    ASSERT_NE(joinerNode, 0) << joined.body;
    // The stranger as that node (before the joiner and after), as any other node, and past the size.
    EXPECT_NE(JoinReply(stranger, Join(network, 2002, joinerNode, 7)).error, kRelayOk);
    // Runs after the joiner's seat is issued but before the joiner reaches the relay, which is
    // when a taken seat would shut the rightful one out.
    for (uint16_t node = 1; node <= 300; ++node)
        EXPECT_NE(JoinReply(stranger, Join(network, 42, node, 7)).error, kRelayOk) << node;
    // Seats are counted when the matchmaker issues them: the joiner has not reached the relay yet,
    // but its seat is already gone.
    EXPECT_FALSE(a.Succeeds(kJoinPath, WithSource(JoinForm(network, "pw"), 3003), "127.0.0.9")) << "two seats, both taken";
    ASSERT_EQ(JoinReply(joiner, Join(network, 2002, joinerNode, 5)).error, kRelayOk);
    EXPECT_NE(JoinReply(stranger, Join(network, 2002, joinerNode, 7)).error, kRelayOk);

    // The sender's node id comes first and the receiver's second. Both directions are tried, so
    // the earlier refusals are shown not to have disturbed either seat.
    joiner.Send(Prefixed(joinerNode, hostNode, "hello host"));
    EXPECT_EQ(Text(host.Receive()), "hello host");
    host.Send(Prefixed(hostNode, joinerNode, "hello joiner"));
    EXPECT_EQ(Text(joiner.Receive()), "hello joiner");
    // The stranger writes the joiner's real node id into its packet; the relay must not go by that
    // claim, and the host receives nothing.
    stranger.Send(Prefixed(joinerNode, hostNode, "forged"));
    EXPECT_TRUE(host.Receive(200).empty());
    relay.Stop();
}

// The list gives a private match under a stand-in id and no one's address to
// those outside it; its id comes with a join that passes the password.
TEST(MatchmakerAttacks, APrivateMatchIsListedWithoutItsIdAndAddressesOnlyToMembers)
{
    Api a(MatchmakerLimits{});
    const auto hidden = a.Post(kCreatePath, CreateForm("hidden", "pw"), "127.0.0.2");
    const uint64_t network = uint64_t(NumberMember(hidden.body, "NetworkId", 0));
    const auto open = a.Post(kCreatePath, CreateForm("open", ""), "127.0.0.4");
    const uint64_t openNetwork = uint64_t(NumberMember(open.body, "NetworkId", 0));
    ASSERT_NE(network, 0u);
    ASSERT_NE(openNetwork, 0u);

    const auto strangers = Listed(a.Post(kListPath, ListForm(10, 0, "", false), "127.0.0.9").body);
    ASSERT_EQ(strangers.size(), 2u);
    for (const ListedMatch& m : strangers)
    {
        EXPECT_NE(m.id, network) << "the private match's id is not listed";
        EXPECT_EQ(m.addresses, 0u) << "no addresses to a stranger";
    }
    // The order of the list is not relied on: whichever entry is not the open match is the private
    // one.
    const uint64_t standIn = strangers[0].id == openNetwork ? strangers[1].id : strangers[0].id;
    EXPECT_NE(standIn, 0u);
    EXPECT_FALSE(a.Succeeds(kJoinPath, JoinForm(standIn, "wrong"), "127.0.0.9"));
    EXPECT_FALSE(a.Succeeds(kJoinPath, JoinForm(standIn, ""), "127.0.0.9"));
    // The well-behaved joiner: the stand-in and the password give the match's id.
    const auto joined = a.Post(kJoinPath, JoinForm(standIn, "pw"), "127.0.0.3");
    EXPECT_EQ(uint64_t(NumberMember(joined.body, "NetworkId", 0)), network) << joined.body;
    // Members see where the others are: host and joiner, 2 addresses.
    for (const char* member : {"127.0.0.2", "127.0.0.3"})
    {
        const auto seen = Listed(a.Post(kListPath, ListForm(10, 0, "hidden", false), member).body);
        ASSERT_EQ(seen.size(), 1u) << member;
        EXPECT_EQ(seen[0].id, standIn) << member;
        EXPECT_EQ(seen[0].addresses, 2u) << member;
    }
    const auto outsider = Listed(a.Post(kListPath, ListForm(10, 0, "hidden", false), "127.0.0.9").body);
    ASSERT_EQ(outsider.size(), 1u);
    EXPECT_EQ(outsider[0].addresses, 0u);
    // Node ids are drawn, not counted: nobody knows the next one ahead of its joiner.
    std::set<long long> hostNodes;
    // Each match is created from its own address, which keeps all eight clear of the cap on
    // matches per address.
    for (int i = 1; i <= 8; ++i)
        hostNodes.insert(NumberMember(a.Post(kCreatePath, CreateForm("n" + std::to_string(i), ""), "127.0.1." + std::to_string(i)).body, "NodeId"));
    // Ids counted up within each match would give every new host the same one, a single value in
    // the set. Asking for more than 4 of 8 leaves room for chance repeats.
    EXPECT_GT(hostNodes.size(), 4u);
}

// Long addresses escaped six-fold in 100 matches of 64 nodes once made one list
// answer of 79 MB: addresses are bounded when a node is made, and an answer
// stops short of its bound, while an ordinary list beside it is whole.
TEST(MatchmakerAttacks, AListAnswerStaysSmallWhateverTheMatchesHold)
{
    MatchmakerLimits limits;
    // All 100 matches come from one address, where the default of 16 would stop the setup early.
    limits.maxMatchesPerSource = 200;
    Api a(limits);
    // Exactly at the address bound, so it is accepted, and made of a control character that JSON
    // writes as six bytes: 64 bytes grow to 384.
    const std::string controls(kMaxAddressBytes, '\x01');
    const std::string longAddress(1024, '\x01');
    // Unlike CreateForm, this sends the same address as public and private, which doubles what
    // each node adds to the answer.
    auto create = [](const std::string& address) {
        return Form({{"accessTokenString", "0"}, {"name", "x"}, {"size", "64"}, {"advertise", "true"}, {"password", ""},
            {"publicAddress", address}, {"privateAddress", address}, {"eloScore", "10"}});
    };
    auto join = [](uint64_t network, const std::string& address) {
        return Form({{"accessTokenString", "0"}, {"networkID", std::to_string(network)}, {"password", ""}, {"publicAddress", address},
            {"privateAddress", address}, {"eloScore", "30"}});
    };
    EXPECT_FALSE(a.Succeeds(kCreatePath, create(longAddress))) << "a 1 KB address";
    for (int m = 0; m < 100; ++m)
    {
        const auto made = a.Post(kCreatePath, create(controls));
        const uint64_t network = uint64_t(NumberMember(made.body, "NetworkId", 0));
        ASSERT_NE(network, 0u) << made.body;
        // A refused join must not take a seat, as the loop below needs all 63 that are left.
        EXPECT_FALSE(a.Succeeds(kJoinPath, join(network, longAddress)));
        // Starts at 1 because the host already holds the first of the 64 seats.
        for (int n = 1; n < 64; ++n)
            ASSERT_TRUE(a.Succeeds(kJoinPath, join(network, controls))) << m << " " << n;
    }
    // Asked by a member of every match (the same address as all its nodes).
    const auto answer = a.Post(kListPath, ListForm(100, 0, "", false));
    EXPECT_EQ(answer.body.rfind("{\"Success\":true", 0), 0u);
    EXPECT_LE(answer.body.size(), kMaxAnswerBytes);
    // Stopping at the bound must still leave whole matches in the answer; an empty list would also
    // pass the size check.
    EXPECT_FALSE(Listed(answer.body).empty());
    const auto stranger = a.Post(kListPath, ListForm(100, 0, "", false), "127.0.0.9");
    EXPECT_EQ(Listed(stranger.body).size(), 100u) << "without addresses a whole page fits";
}

// A match whose host is not heard from (no request of its host here, no
// keep-alive at the relay) ends; one whose host the relay hears stays.
TEST(MatchmakerAttacks, MatchesEndWhenTheirHostIsNotHeardFrom)
{
    Relay::Service::IssuedNetworks issued;
    std::string error;
    ASSERT_TRUE(issued.Open(":memory:", error)) << error;
    MatchmakerLimits limits;
    limits.hostSilenceMs = 60000;
    // With one match per address, the last create of this test can succeed only if the expired
    // match gave its slot back.
    limits.maxMatchesPerSource = 1;
    Api a(limits, &issued);
    int64_t now = 1000000;
    // Set before any match is made, so that the times recorded at creation are on this clock as
    // well. Time then moves only where the test adds to `now`.
    a.api.SetClock([&] { return now; });
    const auto silent = a.Post(kCreatePath, CreateForm("silent", ""), "127.0.0.2");
    const auto heard = a.Post(kCreatePath, CreateForm("heard", ""), "127.0.0.3");
    const uint64_t silentNetwork = uint64_t(NumberMember(silent.body, "NetworkId", 0));
    const uint64_t heardNetwork = uint64_t(NumberMember(heard.body, "NetworkId", 0));
    ASSERT_EQ(a.api.MatchCount(), 2u);
    // Four steps of 20 s make 80 s against a limit of 60 s. The silent host was last heard at its
    // create, while the other is heard again in each step, so its silence never reaches the limit.
    for (int step = 0; step < 4; ++step)
    {
        now += 20000;
        // The relay hears the one host (it writes the wall-clock time of it).
        issued.HostHeard(heardNetwork, std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch()).count());
        // Asked from an address that hosts nothing, so the request does not count as a sign of
        // life from either host.
        a.Post(kListPath, ListForm(10, 0, "", false), "127.0.0.9");
    }
    EXPECT_EQ(a.api.MatchCount(), 1u);
    const auto listed = Listed(a.Post(kListPath, ListForm(10, 0, "", false), "127.0.0.9").body);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, heardNetwork);
    // What it issued to the relay went with it; the host's slot is free again.
    Relay::Service::IssuedNode node;
    uint32_t size = 0;
    // Starts as true so that the false checked below must have been written by FindNode. It tells
    // that the network itself is unknown, not merely that node 1 is missing from it.
    bool known = true;
    EXPECT_FALSE(issued.FindNode(silentNetwork, 1, node, size, known));
    EXPECT_FALSE(known);
    EXPECT_TRUE(a.Succeeds(kCreatePath, CreateForm("again", ""), "127.0.0.2"));
}

#ifdef SEDGE_MATCHMAKER_PROGRAM
using Backend::Service::Testing::HttpsReply;
using Backend::Service::Testing::RawClient;
using Backend::Service::Testing::ServiceProcess;
using Backend::Service::Testing::TestFolder;

const std::vector<std::string> kFormHeaders = {"Content-Type: application/x-www-form-urlencoded"};

// Create, find, join, drop and end one match; empty when every step went right.
std::string HonestFlow(const ServiceProcess& service, const std::string& name)
{
    // One handle serves every step, so libcurl can reuse the connection, as a real client would.
    CURL* handle = curl_easy_init();
    auto post = [&](const char* path, const std::string& body) {
        return Backend::Service::Testing::Post(handle, service.Url(path), service.Authority(), body, kFormHeaders, false);
    };
    // Holds the first step that failed. The later steps are nested behind the earlier ones, so
    // they do not run on missing ids, and every path still reaches the handle's cleanup.
    std::string problem;
    const HttpsReply created = post(kCreatePath, CreateForm(name, "pw"));
    // The 0 given here is what a failed create yields, which the check below treats as no match
    // made.
    const uint64_t network = uint64_t(NumberMember(created.body, "NetworkId", 0));
    const std::string token = Member(created.body, "AccessToken");
    if (created.status != 200 || network == 0)
        problem = "create: " + created.error + created.body;
    else if (post(kListPath, ListForm(10, 0, name, false)).body.find("\"Name\":\"" + name + "\"") == std::string::npos)
        problem = "list";
    else
    {
        const HttpsReply joined = post(kJoinPath, JoinForm(network, "pw"));
        const long long node = NumberMember(joined.body, "NodeId");
        // The id is cast to signed to match what NumberMember returns, so a large id compares
        // equal to its own signed reading.
        if (node <= 0 || NumberMember(joined.body, "NetworkId", 0) != (long long)network)
            problem = "join: " + joined.body;
        else if (post(kDropNodePath, OwnerForm(network, token, {{"nodeID", std::to_string(node)}})).body.find("\"Success\":true") ==
                 std::string::npos)
            problem = "drop";
        else if (post(kDestroyPath, OwnerForm(network, token)).body.find("\"Success\":true") == std::string::npos)
            problem = "destroy";
    }
    curl_easy_cleanup(handle);
    return problem;
}

TEST(MatchmakerProgram, ServesOverHttpsWithOneLinePerRequestAndNoSecrets)
{
    const auto folder = TestFolder("matchmaker-program");
    ServiceProcess service;
    service.SetProgram(SEDGE_MATCHMAKER_PROGRAM, {"--relay-port", "7001"});
    std::string error;
    ASSERT_TRUE(service.Start(folder, {}, error)) << error;
    // Runs before the oversized request and supplies the create, join and destroy lines that the
    // output is searched for.
    EXPECT_EQ(HonestFlow(service, "honest room"), "");
    // A body past the form's bound is refused whole.
    CURL* handle = curl_easy_init();
    // Ten bytes past the bound. The refusal has to be an HTTP 413, not a 200 with Success false.
    const HttpsReply big = Backend::Service::Testing::Post(handle, service.Url(kCreatePath), service.Authority(),
        std::string(kMaxFormBytes + 10, 'a'), kFormHeaders, false);
    EXPECT_EQ(big.status, 413) << big.error;
    curl_easy_cleanup(handle);
    EXPECT_EQ(service.Stop(), 0);
    // Read only after Stop, so the process has ended and its last lines are included.
    const std::string output = service.Output();
    EXPECT_NE(output.find("POST /json/reply/CreateMatchRequest 200"), std::string::npos) << output;
    EXPECT_NE(output.find("POST /json/reply/JoinMatchRequest 200"), std::string::npos) << output;
    EXPECT_NE(output.find("POST /json/reply/DestroyMatchRequest 200"), std::string::npos) << output;
    EXPECT_NE(output.find(" 413 "), std::string::npos) << output;
    // "pw" is the password HonestFlow sends in its create and join forms, so finding it anywhere
    // in the output means that a form's content was logged.
    EXPECT_EQ(output.find("pw"), std::string::npos) << output;
    // Neither the refused body nor the shutdown may be reported as an error.
    EXPECT_EQ(output.find("error"), std::string::npos) << output;
}

// One connection creating match after match, each under a new source id:
// past its address's share it is refused (and past its rate, told to wait),
// while a client from another address makes, joins and ends its match.
TEST(MatchmakerProgram, OneConnectionCannotFillTheService)
{
    const auto folder = TestFolder("matchmaker-flood");
    ServiceProcess service;
    service.SetProgram(SEDGE_MATCHMAKER_PROGRAM, {"--relay-port", "7001"});
    std::string error;
    ASSERT_TRUE(service.Start(folder, {}, error)) << error;
    CURL* handle = curl_easy_init();
    int made = 0, waited = 0;
    // At the header's defaults an address may burst 200 requests and then 50 a second. 400 posts
    // back to back overrun that, unless they take longer than about four seconds.
    for (int i = 0; i < 400; ++i)
    {
        const HttpsReply reply = Backend::Service::Testing::Post(handle, service.Url(kCreatePath), service.Authority(),
            WithSource(CreateForm("flood " + std::to_string(i), ""), 5000 + uint64_t(i)), kFormHeaders, false, "127.0.0.2");
        // Adds a bool as 0 or 1; the two counters are separate because a create over the match cap
        // is refused without a 429.
        made += reply.body.rfind("{\"Success\":true", 0) == 0;
        waited += reply.status == 429;
    }
    curl_easy_cleanup(handle);
    EXPECT_EQ(made, int(MatchmakerLimits{}.maxMatchesPerSource));
    EXPECT_GT(waited, 0);
    // Sent without the flood's source address, so it has its own share of matches and requests.
    EXPECT_EQ(HonestFlow(service, "beside the flood"), "");
    EXPECT_EQ(service.Stop(), 0);
}

TEST(MatchmakerProgram, HostilePeersNeitherStopNorHoldTheService)
{
    const auto folder = TestFolder("matchmaker-attack");
    ServiceProcess service;
    // The short deadline keeps the slow-request part of this test to seconds.
    service.SetProgram(SEDGE_MATCHMAKER_PROGRAM, {"--peer-deadline-ms", "1500"});
    std::string error;
    ASSERT_TRUE(service.Start(folder, {}, error, 256)) << error;

    // Connections held open from one address: past its share they are closed at once.
    std::vector<std::unique_ptr<RawClient>> held;
    int refused = 0;
    for (int i = 0; i < 80; ++i)
    {
        auto client = std::make_unique<RawClient>();
        // A refusal can show in two ways: the connect itself fails, or it succeeds and the service
        // then closes the connection. The first is counted here, the second after the pause.
        if (!client->Connect(service.Port(), "127.0.0.2"))
        {
            ++refused;
            continue;
        }
        held.push_back(std::move(client));
    }
    // Well inside the deadline: what is closed now was refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (auto& client : held)
        refused += client->ClosedWithin(20);
    EXPECT_GT(refused, 0);
    // Some connections must have been kept, as refusing all 80 would mean that the service turns
    // away everyone.
    EXPECT_LT(refused, 80);
    // A request sent a byte at a time is cut at the deadline.
    RawClient slow;
    // Comes from a different address than the held connections, so their used-up share cannot be
    // what closes it.
    ASSERT_TRUE(slow.Connect(service.Port(), "127.0.0.3"));
    ASSERT_TRUE(slow.Handshake(service.Authority()));
    const auto began = std::chrono::steady_clock::now();
    const std::string head = "POST /json/reply/ListMatchRequest HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n";
    bool closed = false;
    // The head is 84 bytes and each wait lasts up to 200 ms, about 17 s in all, so the 1.5 s
    // deadline falls long before the request is complete.
    for (size_t i = 0; i < head.size() && !closed; ++i)
    {
        slow.Send(head.substr(i, 1));
        closed = slow.ClosedWithin(200);
    }
    // Covers the case where every byte went out without a close; the 10 s limit keeps the test
    // from hanging if the service never cuts the connection.
    while (!closed && std::chrono::steady_clock::now() - began < std::chrono::seconds(10))
        closed = slow.ClosedWithin(200);
    EXPECT_TRUE(closed);
    // Far above the 1.5 s deadline, to allow for a slow machine, yet well short of the time that
    // sending the whole head would take.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));

    // Meanwhile an honest client from its own address is served in full.
    EXPECT_EQ(HonestFlow(service, "beside the attack"), "");
    held.clear();
    // Checked before Stop, so a process that died under the load is not mistaken for one that was
    // stopped.
    EXPECT_TRUE(service.Running());
    EXPECT_EQ(service.Stop(), 0);
}
#endif
}
}
