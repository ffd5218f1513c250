/*
 * Tests how regions are pinged, averaged and ranked, mostly without a network. A scripted ping
 * takes its answers from a queue and its time from the fixture's clock, so a long simulated run
 * ends quickly and gives the same numbers every time. Run installs the ping factory, starts the
 * regions, then moves the clock and steps the pinger in turn. The last test uses the real ping and
 * the real clock against a local service.
 */
#include "Network/RoomLayer/RegionPing.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RealtimeService/RealtimeService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

using namespace RoomLayer;

namespace
{
// A ping whose round trips are scripted: each attempt answers after its time
// in milliseconds, or fails (-1), or never answers (-2), or throws at its start (-3).
struct ScriptedPing : Realtime::ServerPing
{
    std::deque<int>* script;
    int64_t* clock;
    int64_t due = 0;
    int current = 0;
    ScriptedPing(std::deque<int>* s, int64_t* c) : script(s), clock(c) {}
    bool BeginPing(const std::string&) override
    {
        // An empty script counts as no answer, so an attempt beyond the scripted ones can end only
        // through the pinger's own time limit.
        current = script->empty() ? -2 : script->front();
        if (!script->empty())
            script->pop_front();
        if (current == -3)
            throw std::runtime_error("no route");
        // A failure falls due at once, so the next poll ends it with PingSucceeded false. An
        // answer of 40 begun at 100 is seen by the first poll from 140 on.
        due = *clock + (current >= 0 ? current : 0);
        return true;
    }
    bool PollPing() override
    {
        if (current == -2 || *clock < due)
            return false;
        PingSucceeded = current >= 0;
        return true;
    }
    void ReleasePing() override {}
};

struct Pings : ::testing::Test
{
    int64_t now = 0;
    std::map<std::string, std::deque<int>> scripts;
    void SetUp() override
    {
        SetLogSink([](LogLevel, const std::string&) {});
        RoomNetworkService::PingType = nullptr;
    }
    void TearDown() override
    {
        RoomNetworkService::PingType = nullptr;
        SetLogSink(nullptr);
    }
    // Pings the regions to the end, 10 ms a frame.
    std::vector<CloudRegion> Run(std::vector<std::pair<std::string, std::vector<int>>> plan)
    {
        std::vector<CloudRegion> regions;
        std::deque<std::deque<int>*> order;
        for (auto& [code, times] : plan)
        {
            regions.emplace_back(CloudRegion::ParseCode(code), code, "127.0.0.1:5055");
            scripts[code] = std::deque<int>(times.begin(), times.end());
            // Map nodes do not move, so this pointer stays valid while more codes are added.
            order.push_back(&scripts[code]);
        }
        // Each call takes the next script, so this relies on one ping being made per region, in
        // the order of the PingRegion calls. The lambda refers to the local order, so it must not
        // be called after Run returns.
        RoomNetworkService::PingType = [&order, this]() -> std::unique_ptr<Realtime::ServerPing> {
            auto* script = order.front();
            order.pop_front();
            return std::make_unique<ScriptedPing>(script, &now);
        };
        RegionPinger pinger([this] { return now; });
        for (CloudRegion& region : regions)
            pinger.PingRegion(region);
        // The 2000 frames bound the run at 20 simulated seconds, so a pinger that does not finish
        // fails the check below instead of hanging.
        for (int frame = 0; frame < 2000 && !pinger.AllPingsFinished(); ++frame)
        {
            now += 10;
            pinger.Step();
        }
        EXPECT_TRUE(pinger.AllPingsFinished());
        return regions;
    }
};
}

TEST_F(Pings, AveragesSkipTheFirstAttemptAndDropFailures)
{
    struct Case
    {
        const char* name;
        std::vector<int> times;
        int32_t ping;
    };
    // The times are multiples of the 10 ms frame, so an answer can be polled exactly when it is
    // due. The first row leaves out the leading 10 and gives (40 + 60 + 50 + 70) / 4 = 55. The
    // third drops 900 and the silent attempt, which leaves (40 + 60) / 2 = 50. With nothing to
    // average, a region ends at 4000.
    const Case cases[] = {
        {"40 60 50 70 after the first", {10, 40, 60, 50, 70}, 55},
        {"only the first answers", {10, -1, -1, -1, -1}, 4000},
        {"over time is left out", {10, 900, 40, -2, 60}, 50},
        {"a start that throws ends the region", {10, -3}, 4000},
    };
    for (const Case& c : cases)
    {
        const auto regions = Run({{"eu", c.times}});
        EXPECT_EQ(regions[0].Ping, c.ping) << c.name;
    }
}

TEST_F(Pings, TheLowestFirstPingWinsAndZeroNever)
{
    auto regions = Run({{"eu", {0, 35, 35, 35, 35}}, {"us", {0, 35, 35, 35, 35}}, {"jp", {0, 50, 50, 50, 50}}});
    ASSERT_NE(RegionPinger::LowestPingRegion(regions), nullptr);
    EXPECT_EQ(RegionPinger::LowestPingRegion(regions)->Code, RegionCode::eu);
    // Until here eu and us tie and the earlier one wins. A ping of 0 takes eu out of the choice,
    // although it is the lowest number.
    regions[0].Ping = 0;
    EXPECT_EQ(RegionPinger::LowestPingRegion(regions)->Code, RegionCode::us);
    EXPECT_EQ(RegionPinger::LowestPingRegion({}), nullptr);
}

TEST(RegionPinger, PingHostAndAddressLookUp)
{
    struct Case
    {
        const char* address;
        const char* host;
    };
    for (const Case c : {Case{"127.0.0.1:5055", "127.0.0.1"}, Case{"wss://ns.example:19093", "ns.example"}, Case{"host", "host"}})
        EXPECT_EQ(RegionPinger::PingHost(c.address), c.host);
    EXPECT_EQ(RegionPinger::LookUpAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(RegionPinger::LookUpAddress("::1"), "::1");
}

TEST(RegionPinger, RemembersTheBestRegion)
{
    RoomNetworkService::SetStoredBestRegion(RegionCode::jp);
    EXPECT_EQ(RoomNetworkService::StoredBestRegion(), RegionCode::jp);
    RoomNetworkService::SetStoredBestRegion(RegionCode::none);
    EXPECT_EQ(RoomNetworkService::StoredBestRegion(), RegionCode::none);
}

// The real UDP ping against our service's responder on loopback.
TEST(RegionPinger, PingsOurServiceOverUdp)
{
    RealtimeService::ServiceSettings settings;
    settings.tcp = false;
    RealtimeService::Service service(settings);
    ASSERT_TRUE(service.Start());
    SetLogSink([](LogLevel, const std::string&) {});
    // The port is a static shared with the other tests, so it is put back before the checks.
    const uint16_t savedPort = RegionPinger::ResponderPort;
    RegionPinger::ResponderPort = service.Port();
    std::vector<CloudRegion> regions{CloudRegion(RegionCode::eu, "eu", "127.0.0.1:" + std::to_string(service.Port()))};
    RegionPinger pinger;
    pinger.PingRegion(regions[0]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pinger.AllPingsFinished() && std::chrono::steady_clock::now() < deadline)
    {
        pinger.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RegionPinger::ResponderPort = savedPort;
    SetLogSink(nullptr);
    EXPECT_TRUE(pinger.AllPingsFinished());
    // A region without a counted answer would end at 4000, so this bound also shows that the
    // service replied.
    EXPECT_LT(regions[0].Ping, 800);
}
