// The sedge-backend program against hostile peers on loopback: each attack runs
// from an address of its own (127.0.0.2) while two honest players (127.0.0.1)
// play a rated match through the same service; the attack must neither end the
// service nor keep the match from being rated, and must meet its own refusal.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <mbedtls/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Backend/Service/RatingRule.h"
#include "Backend/Service/ServiceHttp.h"
#include "Backend/Service/Tests/ServiceTestSupport.h"

namespace Backend::Service
{
namespace
{
using namespace Testing;
using Clock = std::chrono::steady_clock;

struct ServiceAttack : ::testing::Test
{
    fs::path folder = TestFolder(std::string("attack-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ServiceProcess service;
    CURL* handle = curl_easy_init();

    ~ServiceAttack() override { curl_easy_cleanup(handle); }

    void Start(std::vector<std::string> arguments = {}, int descriptorLimit = 0)
    {
        std::string error;
        ASSERT_TRUE(service.Start(folder, arguments, error, descriptorLimit)) << error;
    }
    HttpsReply Call(const std::string& path, const std::string& body, const std::string& session = {}, const std::string& source = {})
    {
        std::vector<std::string> headers;
        if (!session.empty())
            headers.push_back("X-Backend-Session: " + session);
        return Post(handle, service.Url(path), service.Authority(), body, headers, false, source);
    }
    // A registered player's session key.
    std::string Player(const std::string& name, std::string* playerId = nullptr)
    {
        const HttpsReply reply =
            Call("/Client/RegisterAccount", "{\"username\":\"" + name + "\",\"password\":\"password-1\",\"titleId\":\"SEDGE\"}");
        if (playerId != nullptr)
            *playerId = Member(reply.body, "playerId");
        return Member(reply.body, "sessionKey");
    }
    std::string SignIn(const std::string& name, const std::string& password = "password-1", const std::string& source = {})
    {
        return Call("/Client/SignInWithPassword", "{\"username\":\"" + name + "\",\"password\":\"" + password + "\",\"titleId\":\"SEDGE\"}", {},
                    source)
            .body;
    }
    long long Rating(const std::string& session)
    {
        return NumberMember(Call("/Client/QueryStats", "{\"names\":[\"rating\"]}", session).body, "value");
    }
    // The service ran through the attack and stops cleanly with nothing but request lines of concern.
    void ExpectSurvived()
    {
        EXPECT_TRUE(service.Running()) << service.Output();
        EXPECT_EQ(0, service.Stop()) << service.Output();
    }
};

// 1. A body nested a million levels deep (plain, and as 4 KB of gzip) is refused
// with a clear error before any sign-in; it used to overflow the parser's stack.
TEST_F(ServiceAttack, DeeplyNestedBodiesAreRefusedWithAClearError)
{
    Start();
    RatingExchange exchange(service, "nest");
    exchange.Start();
    const std::string deep(1000000, '[');
    const std::string objects = [] {
        std::string text;
        for (int i = 0; i < 150000; ++i)
            text += "{\"a\":";
        return text;
    }();
    const std::string packed = GzipDeflate(std::string(4 * 1024 * 1024 - 16, '['));
    ASSERT_LT(packed.size(), 8000u);
    struct Case
    {
        const char* name;
        std::string body;
        bool gzip;
    } cases[] = {{"arrays", deep, false}, {"objects", objects, false}, {"gzip", packed, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RawClient attacker;
        ASSERT_TRUE(attacker.Connect(service.Port()));
        ASSERT_TRUE(attacker.Handshake(service.Authority()));
        ASSERT_TRUE(attacker.Send("POST /Client/SignInWithPassword HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
                                  std::string(c.gzip ? "Content-Encoding: gzip\r\n" : "") +
                                  "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body));
        const std::string answer = attacker.ReadAll(20000);
        EXPECT_NE(std::string::npos, answer.find("\"errorCode\":1000")) << answer.substr(0, 300);
        EXPECT_NE(std::string::npos, answer.find("nests deeper than 32 levels")) << answer.substr(0, 300);
        ASSERT_TRUE(service.Running()) << service.Output();
    }
    // Wide is bounded too: a long flat array is refused the same way.
    std::string wide = "{\"names\":[";
    for (int i = 0; i < 20000; ++i)
        wide += "1,";
    wide += "1]}";
    const HttpsReply flat = Call("/Client/SignInWithPassword", wide, {}, "127.0.0.2");
    EXPECT_NE(std::string::npos, flat.body.find("more than 10000 values")) << flat.body.substr(0, 300);
    EXPECT_EQ("", exchange.Finish());
    ExpectSurvived();
}

// 2. Out of descriptors (80 connections under a limit of 64, caps set above the
// limit) the acceptor waits for one to close and goes on; with its own caps,
// which stay below the limit, it never runs out.
TEST_F(ServiceAttack, OutOfDescriptorsTheAcceptorWaitsAndGoesOn)
{
    Start({"--max-connections", "1000", "--max-connections-per-address", "1000", "--head-deadline-ms", "3000"}, 64);
    std::vector<std::unique_ptr<RawClient>> attackers;
    for (int i = 0; i < 80; ++i)
    {
        attackers.push_back(std::make_unique<RawClient>());
        attackers.back()->Connect(service.Port());
    }
    // Every descriptor it may open taken, the exchange comes: the attack's connections end
    // at their deadline and it gets through after them.
    const auto started = Clock::now();
    while (service.Descriptors() < 64 && Clock::now() - started < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(64, service.Descriptors());
    RatingExchange exchange(service, "fds");
    exchange.Start();
    EXPECT_EQ("", exchange.Finish());
    EXPECT_TRUE(service.WaitForOutput("out of descriptors", 30)) << service.Output();
    EXPECT_TRUE(service.WaitForOutput("accepting again", 30)) << service.Output();
    attackers.clear();
    ExpectSurvived();

    // The service's own caps under the same limit: the attack holds what its address may.
    folder = TestFolder("attack-descriptor-caps");
    Start({"--head-deadline-ms", "60000"}, 64);
    for (int i = 0; i < 80; ++i)
    {
        attackers.push_back(std::make_unique<RawClient>());
        attackers.back()->Connect(service.Port());
    }
    ASSERT_TRUE(service.WaitForOutput("refusing connections from 127.0.0.2", 30)) << service.Output();
    RatingExchange capped(service, "caps");
    capped.Start();
    EXPECT_EQ("", capped.Finish());
    EXPECT_EQ(std::string::npos, service.Output().find("out of descriptors")) << service.Output();
    attackers.clear();
    ExpectSurvived();
}

// 3. Half-sent requests hold no thread past their deadlines, and no address more
// connections than its cap: 300 of them made 302 threads, and a byte every 200 ms
// kept each alive, as the time-out was per read.
TEST_F(ServiceAttack, SlowRequestsAreCutOffAtTheirDeadlines)
{
    Start({"--head-deadline-ms", "1500", "--body-deadline-ms", "1500", "--idle-timeout-ms", "20000", "--max-connections-per-address", "16"});
    const int before = service.Threads();
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 300; ++i)
    {
        held.push_back(std::make_unique<RawClient>());
        held.back()->Connect(service.Port());
        held.back()->Send("\x16\x03\x01"); // the start of a TLS record, never finished
    }
    // Until the service refuses the address, or holds a thread for more than its cap.
    const auto waited = Clock::now();
    while (service.Output().find("refusing connections from 127.0.0.2") == std::string::npos && service.Threads() <= before + 16 &&
           Clock::now() - waited < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(service.Threads(), before + 16);
    EXPECT_NE(std::string::npos, service.Output().find("refusing connections from 127.0.0.2"));
    RatingExchange exchange(service, "slow");
    exchange.Start();

    // A head, then a body, each a byte at a time: cut off at the deadline, not kept by each byte.
    struct Trickle
    {
        const char* name;
        std::string start;
        std::string drip;
    } trickles[] = {
        {"head", "POST /Client/GetRanking HTTP/1.1\r\nHost: localhost\r\nX-Slow: ", "a"},
        {"body", "POST /Client/GetRanking HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\n{", " "},
    };
    held.clear();
    for (const Trickle& trickle : trickles)
    {
        SCOPED_TRACE(trickle.name);
        RawClient slow;
        ASSERT_TRUE(slow.Connect(service.Port(), "127.0.0.3"));
        ASSERT_TRUE(slow.Handshake(service.Authority()));
        ASSERT_TRUE(slow.Send(trickle.start));
        const auto started = Clock::now();
        bool cut = false;
        while (!cut && Clock::now() - started < std::chrono::seconds(15))
        {
            cut = slow.ClosedWithin(200) || !slow.Send(trickle.drip);
        }
        EXPECT_TRUE(cut) << "a request sent a byte at a time was never cut off";
    }
    // Each cut is logged: a wait that ended short of the deadline once closed the connection unlogged.
    const auto cutsLogged = [&] {
        const std::string output = service.Output();
        int cuts = 0;
        for (size_t at = output.find("its request took too long"); at != std::string::npos; at = output.find("its request took too long", at + 1))
            ++cuts;
        return cuts;
    };
    const auto logged = Clock::now();
    while (cutsLogged() < 2 && Clock::now() - logged < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(2, cutsLogged()) << service.Output();
    EXPECT_EQ("", exchange.Finish());
    ExpectSurvived();
}

// 4. TLS 1.0 and 1.1 are refused; 1.2 is spoken.
TEST_F(ServiceAttack, OnlyTls12AndLaterAreSpoken)
{
    Start();
    RatingExchange exchange(service, "tls");
    exchange.Start();
    const struct
    {
        int maxMinor;
        bool accepted;
    } versions[] = {{MBEDTLS_SSL_MINOR_VERSION_1, false}, {MBEDTLS_SSL_MINOR_VERSION_2, false}, {MBEDTLS_SSL_MINOR_VERSION_3, true}};
    for (const auto& version : versions)
    {
        SCOPED_TRACE(version.maxMinor);
        RawClient client;
        ASSERT_TRUE(client.Connect(service.Port()));
        EXPECT_EQ(version.accepted, client.Handshake(service.Authority(), version.maxMinor));
    }
    EXPECT_EQ("", exchange.Finish());
    ExpectSurvived();
}

// 5. A session ends at sign-out (or everywhere), and a player's oldest key stops
// working once it has signed in more often than the service keeps.
TEST_F(ServiceAttack, SessionsEndAtSignOutAndPastTheirNumber)
{
    Start({"--sessions-per-player", "3"});
    RatingExchange exchange(service, "sessions");
    exchange.Start();
    Player("sessionuser");
    std::vector<std::string> keys;
    for (int i = 0; i < 4; ++i)
        keys.push_back(Member(SignIn("sessionuser"), "sessionKey"));
    EXPECT_NE(std::string::npos, Call("/Client/QueryStats", "{}", keys[0]).body.find("1074")) << "the oldest key past the number";
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(100, Rating(keys[i])) << i;
    EXPECT_NE(std::string::npos, Call("/Client/SignOut", "{}", keys[1]).body.find("\"Code\":200"));
    EXPECT_NE(std::string::npos, Call("/Client/QueryStats", "{}", keys[1]).body.find("1074")) << "signed out";
    EXPECT_EQ(100, Rating(keys[2]));
    EXPECT_NE(std::string::npos, Call("/Client/SignOut", "{\"everywhere\":true}", keys[2]).body.find("\"Code\":200"));
    for (int i = 2; i < 4; ++i)
        EXPECT_NE(std::string::npos, Call("/Client/QueryStats", "{}", keys[i]).body.find("1074")) << i;
    EXPECT_EQ("", exchange.Finish());
    ExpectSurvived();
}

// 5b. A session unused past the idle time is refused (the detailed clock cases are in-process).
TEST_F(ServiceAttack, SessionsExpireUnused)
{
    Start({"--session-idle-seconds", "2"});
    const std::string key = Player("idleuser");
    // A match played meanwhile is rated: its sessions are in use.
    RatingExchange exchange(service, "idle");
    exchange.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    EXPECT_EQ("", exchange.Finish());
    EXPECT_NE(std::string::npos, Call("/Client/QueryStats", "{}", key).body.find("1074"));
    EXPECT_EQ(64u, Member(SignIn("idleuser"), "sessionKey").size());
    ExpectSurvived();
}

// 6. Ratings are the service's: a client's own write of its rating is refused, a
// lone claim of a win moves nothing, claims that disagree settle nothing, and 50
// matches ending at once against one player each move the value the last left.
TEST_F(ServiceAttack, RatingsAreDecidedByTheServiceAndNoneIsLost)
{
    Start({"--requests-per-second", "2000", "--account-requests-per-second", "2000", "--max-connections-per-address", "256"});
    RatingExchange exchange(service, "ratings");
    exchange.Start();
    const std::string cheat = Player("cheater"), other = Player("bystander");
    const HttpsReply write = Call("/Client/UpdateStats", "{\"statistics\":[{\"name\":\"rating\",\"value\":2147483647}]}", cheat);
    EXPECT_NE(std::string::npos, write.body.find("\"errorCode\":1020")) << write.body;
    EXPECT_EQ(100, Rating(cheat));
    EXPECT_NE(std::string::npos, Call("/Client/ReportMatchResult", "{\"opponent\":\"bystander\",\"outcome\":0}", cheat).body.find("\"waiting\":true"));
    EXPECT_EQ(100, Rating(cheat)) << "a claim of a win alone moves nothing";
    EXPECT_EQ(100, Rating(other));
    const HttpsReply dispute = Call("/Client/ReportMatchResult", "{\"opponent\":\"cheater\",\"outcome\":0}", other);
    EXPECT_NE(std::string::npos, dispute.body.find("\"errorCode\":1021")) << dispute.body;
    EXPECT_EQ(100, Rating(cheat));
    EXPECT_EQ(100, Rating(other));
    EXPECT_NE(std::string::npos, Call("/Client/ReportMatchResult", "{\"opponent\":\"cheater\",\"outcome\":3}", other).body.find("1000"));
    EXPECT_NE(std::string::npos, Call("/Client/ReportMatchResult", "{\"opponent\":\"nobody-here\",\"outcome\":1}", other).body.find("1001"));

    // One player against 50, all reports at once.
    constexpr int kMatches = 50;
    const std::string hub = Player("hub");
    std::vector<std::string> opponents(kMatches);
    for (int i = 0; i < kMatches; ++i)
        opponents[i] = Player("rival" + std::to_string(i));
    std::atomic<int> good{0};
    std::vector<std::thread> reporters;
    for (int i = 0; i < kMatches; ++i)
        for (int side = 0; side < 2; ++side)
            reporters.emplace_back([&, i, side] {
                CURL* own = curl_easy_init();
                const HttpsReply reply =
                    side == 0 ? Post(own, service.Url("/Client/ReportMatchResult"), service.Authority(),
                                     "{\"opponent\":\"rival" + std::to_string(i) + "\",\"outcome\":0}", {"X-Backend-Session: " + hub}, false)
                              : Post(own, service.Url("/Client/ReportMatchResult"), service.Authority(), "{\"opponent\":\"hub\",\"outcome\":1}",
                                     {"X-Backend-Session: " + opponents[i]}, false);
                good += reply.body.find("\"Code\":200") != std::string::npos ? 1 : 0;
                curl_easy_cleanup(own);
            });
    for (std::thread& reporter : reporters)
        reporter.join();
    EXPECT_EQ(2 * kMatches, good.load());
    // Every opponent starts at 100, so whatever the order each win moves the hub the same way.
    int32_t expected = kStartingRating;
    for (int i = 0; i < kMatches; ++i)
    {
        int32_t winner = 0, loser = 0;
        ApplyRatingRule(kRatingFactor, 0, static_cast<float>(expected), 100.0f, winner, loser);
        expected = winner;
    }
    EXPECT_EQ(expected, Rating(hub));
    for (int i = 0; i < kMatches; ++i)
        EXPECT_LT(Rating(opponents[i]), 100) << i;
    EXPECT_EQ("", exchange.Finish());
    ExpectSurvived();
}

// 6b. Ratings farmed with a second account: the farmer and its second account
// report 100 matches the farmer won, all agreeing. Only the day's allowance of
// the pair is rated; with no allowance the second account stops at 0, never
// below. A match of two other players beside them is rated as usual.
TEST_F(ServiceAttack, ASecondAccountFarmsOnlyTheDaysMatchesAndNoRatingFallsBelowZero)
{
    const struct
    {
        int allowance;
        const char* tag;
    } cases[] = {{5, "daily"}, {1000, "floor"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tag);
        // A folder of its own: the restarted service's log is not the last one's.
        const fs::path own = folder / c.tag;
        fs::create_directories(own);
        std::string error;
        ASSERT_TRUE(service.Start(own, {"--requests-per-second", "2000", "--account-requests-per-second", "2000", "--rated-matches-per-pair",
                                        std::to_string(c.allowance)},
                                  error))
            << error;
        RatingExchange exchange(service, c.tag);
        exchange.Start();
        const std::string farmer = Player(std::string(c.tag) + "farmer"), alt = Player(std::string(c.tag) + "alt");
        int32_t up = kStartingRating, down = kStartingRating;
        int refused = 0;
        for (int i = 0; i < 100; ++i)
        {
            Call("/Client/ReportMatchResult", "{\"opponent\":\"" + std::string(c.tag) + "alt\",\"outcome\":0}", farmer);
            const HttpsReply second = Call("/Client/ReportMatchResult", "{\"opponent\":\"" + std::string(c.tag) + "farmer\",\"outcome\":1}", alt);
            if (second.body.find("\"errorCode\":1023") != std::string::npos)
            {
                ++refused;
                continue;
            }
            // The rule by hand, with its floor: the loser's value never drops under 0.
            int32_t winner = 0, loser = 0;
            ApplyRatingRule(kRatingFactor, 0, static_cast<float>(up), static_cast<float>(down), winner, loser);
            up = winner;
            down = std::max(loser, 0);
        }
        EXPECT_EQ(c.allowance >= 100 ? 0 : 100 - c.allowance, refused);
        EXPECT_EQ(up, Rating(farmer));
        EXPECT_EQ(down, Rating(alt));
        EXPECT_GE(Rating(alt), 0);
        if (c.allowance < 100)
            EXPECT_LT(Rating(farmer), 160) << "five wins lift it only so far";
        else
            EXPECT_EQ(0, Rating(alt)) << "a hundred losses reach the floor";
        EXPECT_EQ("", exchange.Finish());
        ExpectSurvived();
    }
}

// 6c. Sixteen addresses take every connection they may (each its cap, together the
// whole total) and hold them after the handshake; a client served before keeps
// being served on new connections, each request answered at once, from the share
// kept for known addresses. A connection that brings nothing is closed at the
// first-byte deadline instead of holding its slot until the head's.
TEST_F(ServiceAttack, SixteenAddressesHoldingConnectionsKeepNoKnownClientOut)
{
    Start({"--max-connections", "256", "--max-connections-per-address", "16", "--head-deadline-ms", "60000", "--idle-timeout-ms", "60000",
           "--first-byte-deadline-ms", "60000", "--requests-per-second", "2000"});
    const std::string known = Player("known", nullptr);
    ASSERT_EQ(64u, known.size());
    RatingExchange exchange(service, "hold");
    exchange.Start();
    std::vector<std::unique_ptr<RawClient>> held;
    for (int a = 0; a < 16; ++a)
        for (int i = 0; i < 16; ++i)
        {
            held.push_back(std::make_unique<RawClient>());
            if (held.back()->Connect(service.Port(), "127.0.0." + std::to_string(10 + a)))
                held.back()->Handshake(service.Authority());
        }
    int answered = 0;
    for (int i = 0; i < 20; ++i)
    {
        // A connection of its own each time, as a client back after a while makes.
        CURL* own = curl_easy_init();
        const auto asked = Clock::now();
        const HttpsReply reply = Post(own, service.Url("/Client/QueryStats"), service.Authority(), "{\"names\":[\"rating\"]}",
                                      {"X-Backend-Session: " + known}, false);
        answered += reply.body.find("\"Code\":200") != std::string::npos && Clock::now() - asked < std::chrono::seconds(5) ? 1 : 0;
        curl_easy_cleanup(own);
    }
    EXPECT_EQ(20, answered);
    EXPECT_NE(std::string::npos, service.Output().find("the rest is kept for addresses served before")) << service.Output();
    EXPECT_EQ("", exchange.Finish());
    held.clear();
    ExpectSurvived();

    // Nothing after the connection: closed at the first-byte deadline, well before the head's.
    folder = TestFolder("attack-first-byte");
    Start({"--head-deadline-ms", "60000", "--first-byte-deadline-ms", "1000"});
    RawClient silent;
    ASSERT_TRUE(silent.Connect(service.Port()));
    EXPECT_TRUE(silent.ClosedWithin(5000));
    RatingExchange after(service, "firstbyte");
    EXPECT_EQ("", after.Run());
    ExpectSurvived();
}

// 7. Another player's account shows only its public fields; moving another
// account's stored identifier takes that account's session; guessing passwords
// slows down per name and per address, the right one refused too meanwhile.
TEST_F(ServiceAttack, AccountsKeepTheirOwnAndGuessingSlowsDown)
{
    Start();
    RatingExchange exchange(service, "accounts");
    exchange.Start();
    // Shown under another name than the one it signs in with.
    const HttpsReply made = Call("/Client/RegisterAccount",
                                 "{\"username\":\"victim\",\"displayName\":\"Shown Name\",\"password\":\"password-1\",\"titleId\":\"SEDGE\"}");
    const std::string victimId = Member(made.body, "playerId"), victim = Member(made.body, "sessionKey");
    const std::string prying = Player("prying");
    const HttpsReply own = Call("/Client/GetAccountInfo", "{}", victim);
    EXPECT_NE(std::string::npos, own.body.find("\"username\":\"victim\"")) << own.body;
    const HttpsReply seen = Call("/Client/GetAccountInfo", "{\"playerId\":\"" + victimId + "\"}", prying);
    EXPECT_NE(std::string::npos, seen.body.find("\"playerId\":\"" + victimId)) << seen.body;
    EXPECT_NE(std::string::npos, seen.body.find("\"name\":\"Shown Name\"")) << seen.body;
    EXPECT_EQ(std::string::npos, seen.body.find("victim")) << seen.body;

    ASSERT_NE(std::string::npos, Call("/Client/LinkStoredId", "{\"storedId\":\"victim-device-0001\"}", victim).body.find("\"Code\":200"));
    const HttpsReply taken = Call("/Client/LinkStoredId", "{\"storedId\":\"victim-device-0001\",\"forceLink\":true}", prying);
    EXPECT_NE(std::string::npos, taken.body.find("\"errorCode\":1012")) << taken.body;
    const HttpsReply wrongConsent =
        Call("/Client/LinkStoredId", "{\"storedId\":\"victim-device-0001\",\"forceLink\":true,\"ownerSessionKey\":\"" + prying + "\"}", prying);
    EXPECT_NE(std::string::npos, wrongConsent.body.find("\"errorCode\":1012")) << wrongConsent.body;
    const std::string stillVictim =
        Call("/Client/SignInWithStoredId", "{\"storedId\":\"victim-device-0001\",\"titleId\":\"SEDGE\"}").body;
    EXPECT_EQ(victimId, Member(stillVictim, "playerId")) << stillVictim;
    const HttpsReply consented =
        Call("/Client/LinkStoredId", "{\"storedId\":\"victim-device-0001\",\"forceLink\":true,\"ownerSessionKey\":\"" + victim + "\"}", prying);
    EXPECT_NE(std::string::npos, consented.body.find("\"Code\":200")) << consented.body;

    // Guesses until the eighth is checked (its wait is 4 s); those asked meanwhile are refused unchecked.
    int checked = 0, slowed = 0;
    const auto started = Clock::now();
    for (int i = 0; checked < 8 && Clock::now() - started < std::chrono::seconds(60); ++i)
    {
        const std::string answer = SignIn("victim", "guess-" + std::to_string(i), "127.0.0.2");
        checked += answer.find("\"errorCode\":1003") != std::string::npos ? 1 : 0;
        slowed += answer.find("\"errorCode\":1199") != std::string::npos ? 1 : 0;
        if (answer.find("1003") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(8, checked);
    EXPECT_GT(slowed, 0);
    EXPECT_NE(std::string::npos, SignIn("victim", "password-1", "127.0.0.2").find("1199")) << "the right password waits too";
    EXPECT_NE(std::string::npos, SignIn("prying", "password-1", "127.0.0.2").find("1199")) << "the address waits for every name";
    EXPECT_EQ(64u, Member(SignIn("prying"), "sessionKey").size()) << "another address, another name: no wait";
    EXPECT_EQ("", exchange.Finish());
    ExpectSurvived();
}
}
}
