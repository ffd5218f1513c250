// The matchmaking service: its form reader, the owner rules of its operations,
// damaged forms, and the sedge-matchmaker program over HTTPS on loopback with
// hostile peers beside an honest client.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Backend/Service/Tests/ServiceTestSupport.h"
#include "Matchmaker/Service/MatchmakerApi.h"

namespace Matchmaker::Service
{
namespace
{
using Backend::Service::Testing::Member;
using Backend::Service::Testing::NumberMember;

std::string Escape(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
    {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            out += char(c);
        else
        {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string Form(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string body = "version=3&projectId=p&sourceId=42&domain=0";
    for (const auto& [name, value] : fields)
        body += "&" + Escape(name) + "=" + Escape(value);
    return body;
}

std::string CreateForm(const std::string& name, const std::string& password, int size = 4)
{
    return Form({{"accessTokenString", "0"}, {"name", name}, {"size", std::to_string(size)}, {"advertise", "true"},
        {"password", password}, {"publicAddress", "1.2.3.4:5"}, {"privateAddress", "10.0.0.2:5"}, {"eloScore", "10"}});
}

std::string JoinForm(uint64_t network, const std::string& password)
{
    return Form({{"accessTokenString", "0"}, {"networkID", std::to_string(network)}, {"password", password},
        {"publicAddress", "5.6.7.8:9"}, {"privateAddress", ""}, {"eloScore", "30"}});
}

std::string OwnerForm(uint64_t network, const std::string& token, std::vector<std::pair<std::string, std::string>> more = {})
{
    more.insert(more.begin(), {{"accessTokenString", token}, {"networkID", std::to_string(network)}});
    return Form(more);
}

std::string ListForm(int pageSize, int page, const std::string& filter, bool hidePrivate)
{
    return Form({{"accessTokenString", "0"}, {"pageSize", std::to_string(pageSize)}, {"pageNum", std::to_string(page)},
        {"nameFilter", filter}, {"filterOutPrivateMatches", hidePrivate ? "true" : "false"}, {"eloScore", "0"}});
}

struct Api
{
    std::vector<std::string> lines;
    MatchmakerApi api{RelayAddress{"127.0.0.1", 7000}, [this](const std::string& line) { lines.push_back(line); },
        MatchmakerLimits{100, 3, 64, 100}};
    Backend::Service::ServiceAnswer Post(const std::string& path, const std::string& body)
    {
        Backend::Service::HttpRequest request;
        request.method = "POST";
        request.path = path;
        request.body = body;
        return api.Handle(request);
    }
    bool Succeeds(const std::string& path, const std::string& body)
    {
        return Post(path, body).body.rfind("{\"Success\":true", 0) == 0;
    }
};

TEST(MatchmakerForm, FieldsAndWhatIsRefused)
{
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
        if (c.read)
        {
            EXPECT_EQ(fields, c.fields) << c.body;
        }
    }
    std::string many;
    for (size_t i = 0; i <= kMaxFormFields; ++i)
        many += "f" + std::to_string(i) + "=1&";
    std::vector<std::pair<std::string, std::string>> fields;
    std::string why;
    EXPECT_FALSE(ParseForm(many, fields, why));
    EXPECT_EQ(why, "too many fields");
}

TEST(MatchmakerApi, APeerChangesOnlyWhatItOwns)
{
    Api a;
    const auto created = a.Post(kCreatePath, CreateForm("room one", "secret", 3));
    ASSERT_EQ(Member(created.body, "DetailText"), "") << created.body;
    const uint64_t network = uint64_t(NumberMember(created.body, "NetworkId"));
    const std::string hostToken = Member(created.body, "AccessToken");
    EXPECT_EQ(hostToken.size(), 88u); // 64 bytes in Base64
    EXPECT_EQ(Member(created.body, "Address"), "127.0.0.1");
    EXPECT_EQ(NumberMember(created.body, "Port"), 7000);
    EXPECT_EQ(NumberMember(created.body, "NodeId"), 1);

    EXPECT_FALSE(a.Succeeds(kJoinPath, JoinForm(network, "wrong")));
    EXPECT_FALSE(a.Succeeds(kJoinPath, JoinForm(network + 1, "secret")));
    const auto joined = a.Post(kJoinPath, JoinForm(network, "secret"));
    ASSERT_NE(joined.body.find("\"Success\":true"), std::string::npos) << joined.body;
    const std::string nodeToken = Member(joined.body, "AccessToken");
    EXPECT_NE(nodeToken, hostToken);
    EXPECT_EQ(NumberMember(joined.body, "NodeId"), 2);
    const auto third = a.Post(kJoinPath, JoinForm(network, "secret"));
    const std::string thirdToken = Member(third.body, "AccessToken");
    EXPECT_EQ(NumberMember(third.body, "NodeId"), 3);
    EXPECT_FALSE(a.Succeeds(kJoinPath, JoinForm(network, "secret"))); // full at 3

    struct Step
    {
        const char* what;
        const char* path;
        std::string body;
        bool succeeds;
    };
    const Step steps[] = {
        {"a node ends the match", kDestroyPath, OwnerForm(network, nodeToken), false},
        {"no token ends the match", kDestroyPath, OwnerForm(network, "0"), false},
        {"a node unlists the match", kListedPath, OwnerForm(network, nodeToken, {{"isListed", "false"}}), false},
        {"a node drops another", kDropNodePath, OwnerForm(network, nodeToken, {{"nodeID", "3"}}), false},
        {"a node drops the host", kDropNodePath, OwnerForm(network, nodeToken, {{"nodeID", "1"}}), false},
        {"a token of another length", kDestroyPath, OwnerForm(network, hostToken.substr(1)), false},
        {"a node drops itself", kDropNodePath, OwnerForm(network, nodeToken, {{"nodeID", "2"}}), true},
        {"it is gone", kDropNodePath, OwnerForm(network, nodeToken, {{"nodeID", "2"}}), false},
        {"the host drops a node", kDropNodePath, OwnerForm(network, hostToken, {{"nodeID", "3"}}), true},
        {"the host unlists", kListedPath, OwnerForm(network, hostToken, {{"isListed", "false"}}), true},
        {"an unknown network", kDestroyPath, OwnerForm(network + 1, hostToken), false},
        {"the host ends it", kDestroyPath, OwnerForm(network, hostToken), true},
        {"ended once", kDestroyPath, OwnerForm(network, hostToken), false},
    };
    for (const Step& step : steps)
        EXPECT_EQ(a.Succeeds(step.path, step.body), step.succeeds) << step.what;
    EXPECT_EQ(a.api.MatchCount(), 0u);
    // No secret in the log.
    for (const std::string& line : a.lines)
    {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find(hostToken.substr(0, 20)), std::string::npos) << line;
        EXPECT_EQ(line.find(nodeToken.substr(0, 20)), std::string::npos) << line;
        EXPECT_EQ(line.find(thirdToken.substr(0, 20)), std::string::npos) << line;
    }
}

TEST(MatchmakerApi, ListsPagesFiltersAndBoundsWhatOnePeerMakes)
{
    Api a;
    ASSERT_TRUE(a.Succeeds(kCreatePath, CreateForm("alpha", "")));
    ASSERT_TRUE(a.Succeeds(kCreatePath, CreateForm("alphabet", "pw")));
    ASSERT_TRUE(a.Succeeds(kCreatePath, CreateForm("beta", "")));
    // Three from one source at most.
    EXPECT_FALSE(a.Succeeds(kCreatePath, CreateForm("gamma", "")));
    struct Case
    {
        std::string body;
        bool succeeds;
        size_t matches;
    };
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
    EXPECT_EQ(a.Post("/elsewhere", ListForm(1, 0, "", false)).status, 404);
}

TEST(MatchmakerApi, RandomlyDamagedFormsAreAnsweredSafely)
{
    Api a;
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
    std::mt19937 random(132);
    for (int round = 0; round < 20000; ++round)
    {
        const auto& seed = seeds[round % 5];
        std::string body = seed.second;
        const int edits = 1 + int(random() % 6);
        for (int e = 0; e < edits && !body.empty(); ++e)
        {
            const size_t at = random() % body.size();
            switch (random() % 5)
            {
            case 0: body[at] = char(random()); break;
            case 1: body.erase(at, 1 + random() % 8); break;
            case 2: body.insert(at, std::string(1 + random() % 3, "%&=+9-"[random() % 6])); break;
            case 3: body.resize(at); break;
            case 4: body.insert(at, std::to_string(uint64_t(random()) << 32 | random())); break;
            }
        }
        const auto answer = a.Post(seed.first, body);
        ASSERT_TRUE(answer.status == 200 || answer.status == 400 || answer.status == 413) << answer.status;
        ASSERT_EQ(answer.body.rfind("{\"Success\":", 0), 0u) << answer.body;
    }
    EXPECT_LE(a.api.MatchCount(), 100u);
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
    CURL* handle = curl_easy_init();
    auto post = [&](const char* path, const std::string& body) {
        return Backend::Service::Testing::Post(handle, service.Url(path), service.Authority(), body, kFormHeaders, false);
    };
    std::string problem;
    const HttpsReply created = post(kCreatePath, CreateForm(name, "pw"));
    const uint64_t network = uint64_t(NumberMember(created.body, "NetworkId", 0));
    const std::string token = Member(created.body, "AccessToken");
    if (created.status != 200 || network == 0)
        problem = "create: " + created.error + created.body;
    else if (post(kListPath, ListForm(10, 0, name, false)).body.find(std::to_string(network)) == std::string::npos)
        problem = "list";
    else
    {
        const HttpsReply joined = post(kJoinPath, JoinForm(network, "pw"));
        if (NumberMember(joined.body, "NodeId") != 2)
            problem = "join: " + joined.body;
        else if (post(kDropNodePath, OwnerForm(network, token, {{"nodeID", "2"}})).body.find("\"Success\":true") == std::string::npos)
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
    EXPECT_EQ(HonestFlow(service, "honest room"), "");
    // A body past the form's bound is refused whole.
    CURL* handle = curl_easy_init();
    const HttpsReply big = Backend::Service::Testing::Post(handle, service.Url(kCreatePath), service.Authority(),
        std::string(kMaxFormBytes + 10, 'a'), kFormHeaders, false);
    EXPECT_EQ(big.status, 413) << big.error;
    curl_easy_cleanup(handle);
    EXPECT_EQ(service.Stop(), 0);
    const std::string output = service.Output();
    EXPECT_NE(output.find("POST /json/reply/CreateMatchRequest 200"), std::string::npos) << output;
    EXPECT_NE(output.find("POST /json/reply/JoinMatchRequest 200"), std::string::npos) << output;
    EXPECT_NE(output.find("POST /json/reply/DestroyMatchRequest 200"), std::string::npos) << output;
    EXPECT_NE(output.find(" 413 "), std::string::npos) << output;
    EXPECT_EQ(output.find("pw"), std::string::npos) << output;
    EXPECT_EQ(output.find("error"), std::string::npos) << output;
}

TEST(MatchmakerProgram, HostilePeersNeitherStopNorHoldTheService)
{
    const auto folder = TestFolder("matchmaker-attack");
    ServiceProcess service;
    service.SetProgram(SEDGE_MATCHMAKER_PROGRAM, {"--peer-deadline-ms", "1500"});
    std::string error;
    ASSERT_TRUE(service.Start(folder, {}, error, 256)) << error;

    // Connections held open from one address: past its share they are closed at once.
    std::vector<std::unique_ptr<RawClient>> held;
    int refused = 0;
    for (int i = 0; i < 80; ++i)
    {
        auto client = std::make_unique<RawClient>();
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
    EXPECT_LT(refused, 80);
    // A request sent a byte at a time is cut at the deadline.
    RawClient slow;
    ASSERT_TRUE(slow.Connect(service.Port(), "127.0.0.3"));
    ASSERT_TRUE(slow.Handshake(service.Authority()));
    const auto began = std::chrono::steady_clock::now();
    const std::string head = "POST /json/reply/ListMatchRequest HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n";
    bool closed = false;
    for (size_t i = 0; i < head.size() && !closed; ++i)
    {
        slow.Send(head.substr(i, 1));
        closed = slow.ClosedWithin(200);
    }
    while (!closed && std::chrono::steady_clock::now() - began < std::chrono::seconds(10))
        closed = slow.ClosedWithin(200);
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));

    // Meanwhile an honest client from its own address is served in full.
    EXPECT_EQ(HonestFlow(service, "beside the attack"), "");
    held.clear();
    EXPECT_TRUE(service.Running());
    EXPECT_EQ(service.Stop(), 0);
}
#endif
}
}
