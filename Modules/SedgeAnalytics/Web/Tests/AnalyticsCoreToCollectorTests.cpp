// The analytics core end to end against sedge-collector's service on a
// loopback port: a session start fetches the configuration, then the
// lifecycle, device and custom events arrive; remote limits reach the custom
// events; an opted-out player sends no event and no identifier.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "Modules/SedgeAnalytics/AnalyticsCore.h"
#include "Modules/SedgeAnalytics/AnalyticsSessionService.h"
#include "Modules/SedgeAnalytics/ConnectSettings.h"
#include "Modules/SedgeAnalytics/Tests/TestAnalyticsPlatform.h"
#include "Modules/SedgeAnalytics/Web/Tests/LoopbackCollectorTest.h"
#include "Modules/SedgeAnalytics/Web/WebRequestRestClient.h"

namespace
{
using namespace SedgeEngine::Analytics;
namespace fs = std::filesystem;

// Keeps the bodies of the configuration requests, then lets the collector answer.
class RecordingHandler : public Backend::Service::RequestHandler
{
public:
    // Keeps only a reference, so the inner handler must outlive this one.
    explicit RecordingHandler(Backend::Service::RequestHandler& inner) : m_Inner(inner) {}
    Backend::Service::ServiceAnswer Handle(const Backend::Service::HttpRequest& request) override
    {
        if (request.path == Collector::Service::kConfigPath)
        {
            // The lock covers just the append and is released before the inner handler runs, so a
            // slow answer does not block a test reading the bodies.
            std::lock_guard<std::mutex> lock(m_Lock);
            m_ConfigBodies.push_back(request.body);
        }
        return m_Inner.Handle(request);
    }
    std::string RefusalBody(int status) override { return m_Inner.RefusalBody(status); }
    // Returns a copy made under the lock, so the caller can inspect it while further requests come
    // in.
    std::vector<std::string> ConfigBodies()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_ConfigBodies;
    }

private:
    Backend::Service::RequestHandler& m_Inner;
    std::mutex m_Lock;
    std::vector<std::string> m_ConfigBodies;
};

class AnalyticsCoreToCollectorTest : public LoopbackCollectorTest
{
protected:
    void SetUp() override
    {
        StartTest("core");
        fs::create_directories(folder / "data");
        // Set once per test, so every core built on this platform gets the same data path, as
        // successive runs of one installation would.
        platform.dataPath = (folder / "data").string();
    }
    void TearDown() override
    {
        // The global settings pointer refers to a member of this fixture, so it is cleared before
        // that member is destroyed.
        SetConnectSettings(nullptr);
        LoopbackCollectorTest::TearDown();
    }
    void StartCollector(const std::string& configText)
    {
        // The stream is a temporary that closes at the end of this statement, so the file is fully
        // written before the collector is given its path.
        std::ofstream(folder / "remote.json") << configText;
        api = std::make_unique<Collector::Service::CollectorApi>(store, Collector::Service::CollectorConfig {(folder / "remote.json").string()}, nullptr);
        recorder = std::make_unique<RecordingHandler>(*api);
        // The server has to be running before the settings are filled in, because its base address
        // is part of all three URLs.
        const std::string base = Serve(*recorder);
        ASSERT_FALSE(base.empty());
        settings.m_Enabled = true;
        settings.m_SedgeAnalyticsSettings.m_Enabled = true;
        settings.m_ConfigUrl = base + "/config";
        settings.m_EventOldUrl = base + "/events";
        settings.m_EventUrl = base + "/new-events";
        SetConnectSettings(&settings);
    }
    // Turns the main thread until `done` holds (bounded).
    template<class Done>
    bool Turn(SedgeAnalytics& core, Done done)
    {
        // Allows at least 15 seconds, 1500 turns of 10 ms. Each turn runs the platform's jobs, the
        // core's update and the background queue's main-thread jobs, since progress may depend on
        // any of them. The check after the loop counts a condition met during the last sleep.
        for (int i = 0; i < 1500; ++i)
        {
            if (done())
                return true;
            platform.RunMainThreadJobs();
            core.Update();
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    std::multiset<std::string> Names()
    {
        // A multiset keeps duplicates, so an event that was stored twice shows up as a count of 2.
        std::multiset<std::string> names;
        for (const auto& event : store.Events())
            names.insert(event.name);
        return names;
    }
    std::string Describe()
    {
        // Failure text: the names of the stored events, then each request as its kind and status.
        std::string text;
        for (const auto& event : store.Events())
            text += event.name + " ";
        for (const auto& request : store.Requests())
            text += request.kind + ":" + std::to_string(request.status) + " ";
        return text;
    }
    static DispatcherService::ClientFactory Clients()
    {
        return [] { return std::make_unique<WebRequestRestClient>(); };
    }

    TestAnalyticsPlatform platform;
    ConnectSettingsRecords settings;
    std::unique_ptr<Collector::Service::CollectorApi> api;
    // Declared after api, which it refers to, so it is destroyed first.
    std::unique_ptr<RecordingHandler> recorder;
};

TEST_F(AnalyticsCoreToCollectorTest, ASessionSendsItsLifecycleDeviceAndCustomEvents)
{
    // The configuration drives the later expectations: a continuous event sampled at interval 1
    // over period 2 from the collector "test.frames", and a limit of one "rare" event per hour.
    StartCollector("{\"connect\":{\"enabled\":true,\"events\":{\"limits\":{\"analytics.frames.v1\":{\"continuous_event_config\":"
                   "{\"collector_name\":\"test.frames\",\"interval\":1,\"period\":2}}}}},\"analytics\":{\"enabled\":true,"
                   "\"events\":{\"custom_limits\":{\"rare\":{\"max_event_per_hour\":1}}}}}");
    // A build listing a VR device sends the device's own information after the device information.
    platform.vrDevices = {"MockHMD"};
    {
        // Built before the core that takes it, and so destroyed after it.
        AnalyticsSessionService session(platform);
        SedgeAnalytics core(platform, session, Clients());
        // The remote configuration refers to this collector by name, so the factory is registered
        // before the configuration can arrive.
        core.GetContinuousEvents().RegisterFactory("test.frames", ContinuousEvent::FactoryForFunctorT<int>([] { return 16; }));
        core.Register();
        session.OnSceneLoaded(2);
        // Nothing has turned the main thread yet, so the answer to the configuration request
        // cannot have been handled here.
        EXPECT_EQ(core.GetState(), kCoreWaitingForConfig);
        ASSERT_TRUE(Turn(core, [&] { return core.GetState() == kCoreStarted; })) << core.GetState();
        // The flushing events go at once; the device information waits for the pause.
        EXPECT_TRUE(Turn(core, [&] { return Names().count("appInstall") == 1; })) << Describe();
        EXPECT_EQ(core.SendCustomEventName("level_done"), kAnalyticsResultOk);
        // The remote limit of one "rare" an hour.
        EXPECT_EQ(core.SendCustomEventName("rare"), kAnalyticsResultOk);
        // The refusal is immediate, without a round trip to the collector. It also accounts for
        // the single customLimitReached event expected below.
        EXPECT_EQ(core.SendCustomEventName("rare"), kAnalyticsResultTooManyRequests);
        // The continuous event the remote configuration names: one period of two samples.
        ASSERT_NE(core.GetContinuousEvents().FindEventData("analytics.frames.v1"), nullptr);
        for (int second = 0; second < 2; ++second)
        {
            // The test clock moves only here, from 1 to 2 and then to 3, which gives the two
            // samples of one period without waiting in real time.
            platform.seconds += 1;
            core.Update();
        }
        // The state changes within the call, but the appPause event still needs turns to reach the
        // collector.
        session.OnPauseChanged(true);
        EXPECT_EQ(core.GetState(), kCorePaused);
        EXPECT_TRUE(Turn(core, [&] { return Names().count("appPause") == 1; }));
        session.OnQuit();
        EXPECT_EQ(core.GetState(), kCoreStopped);
    }
    // Read after the core is gone, so the counts include whatever shutting down sent. The event
    // configured as analytics.frames.v1 is stored under the name frames.
    std::multiset<std::string> names = Names();
    for (const char* name : {"appStart", "appInstall", "deviceInfo", "xrDeviceInfo", "level_done", "rare", "customLimitReached",
             "appPause", "frames"})
        EXPECT_EQ(names.count(name), 1u) << name;
    const auto bodies = recorder->ConfigBodies();
    // One request for the whole run: neither the pause nor the quit fetched the configuration
    // again.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("\"deviceid\":\"device-1\""), std::string::npos) << bodies[0];
    EXPECT_EQ(bodies[0].back(), '\n');

    // The next run of the same installation starts without installing again.
    {
        // A new session and core on the same platform object, whose preferences still hold what
        // the first run saved.
        AnalyticsSessionService session(platform);
        SedgeAnalytics core(platform, session, Clients());
        core.Register();
        session.OnSceneLoaded(2);
        // Waits for two because the store still holds the first run's appStart.
        ASSERT_TRUE(Turn(core, [&] { return Names().count("appStart") == 2; }));
        EXPECT_EQ(core.GetPersistentValues().appInstalled, true);
        session.OnQuit();
    }
    // The counts span both runs, so a value of 1 means the second run did not send these again.
    names = Names();
    EXPECT_EQ(names.count("appInstall"), 1u);
    EXPECT_EQ(names.count("deviceInfo"), 1u);
    EXPECT_EQ(names.count("xrDeviceInfo"), 1u);
}

TEST_F(AnalyticsCoreToCollectorTest, AnOptedOutPlayerSendsNoEventAndNoIdentifier)
{
    StartCollector("{\"connect\":{\"enabled\":true,\"player_opted_out\":true}}");
    // The first run learns of the opt-out only from the answer to its request, while the second
    // starts with the choice already stored. The two request bodies are compared below for that
    // reason.
    for (int run = 0; run < 2; ++run)
    {
        AnalyticsSessionService session(platform);
        SedgeAnalytics core(platform, session, Clients());
        core.Register();
        session.OnSceneLoaded(2);
        ASSERT_TRUE(Turn(core, [&] { return core.GetState() == kCoreStarted; })) << run;
        EXPECT_TRUE(core.IsOptedOut());
        EXPECT_EQ(core.SendCustomEventName("level_done"), kAnalyticsResultAnalyticsDisabled);
        // An engine event takes a different path from a custom one, so its refusal is checked
        // separately, with the flush flag set.
        BaseAnalyticsEventWithParam event("engineEvent", kEventFlush);
        EXPECT_FALSE(core.SendEvent(event, true));
        const AnalyticsCommonHeader header = core.GetCommonHeader();
        EXPECT_EQ(header.userid, "");
        EXPECT_EQ(header.deviceid, "unknown");
        // In the test above a pause is what releases the device information, so pausing here gives
        // a withheld event its chance to leave.
        session.OnPauseChanged(true);
        // Time for anything that would leave to reach the collector.
        int turns = 0;
        // The condition counts its own calls and holds on the 51st, after 50 turns or about half a
        // second. The result is ignored because only the elapsed time matters.
        Turn(core, [&] { return ++turns > 50; });
        session.OnQuit();
    }
    EXPECT_TRUE(store.Events().empty());
    const auto bodies = recorder->ConfigBodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The second run knew the choice before its request.
    EXPECT_EQ(bodies[1].find("device-1"), std::string::npos) << bodies[1];
    const std::string userId = platform.prefs["sedge.cloud_userid"];
    // An empty id would be found in any text and would make the search of the first body
    // meaningless, so this check comes first.
    ASSERT_FALSE(userId.empty());
    EXPECT_NE(bodies[0].find(userId), std::string::npos) << bodies[0];
    EXPECT_EQ(bodies[1].find(userId), std::string::npos) << bodies[1];
}
}
