// The continuous-event manager: events configured by name from the remote
// limits, fed by their registered collector, sent once a period under their
// own prefix and version (or as a custom event), kept pending without a
// collector, and sent at a pause and at the shutdown.
#include <gtest/gtest.h>

#include "Modules/SedgeAnalytics/ConnectSettings.h"
#include "Modules/SedgeAnalytics/ContinuousEventManager.h"
#include "Modules/SedgeAnalytics/PerformanceReporting.h"
#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
using namespace SedgeEngine::Analytics;
using namespace SedgeEngine::Analytics::ContinuousEvent;

// Stands in for the service behind the manager: it remembers which names are enabled and records
// what is queued, as the full name in queued and the text in texts at the same index.
struct FakeOwner : IManagerOwner
{
    // Returns 0 for a name registered as enabled and 2 otherwise. A name that was never registered
    // is refused too, so the manager has to register an event before it can send it.
    int32_t CheckEventLimits(const std::string& fullName, bool) override
    {
        const auto it = registered.find(fullName);
        return it != registered.end() && it->second ? 0 : 2;
    }
    void RegisterContinuousLimits(const std::string& fullName, bool enabled) override { registered[fullName] = enabled; }
    bool QueueEvent(BaseAnalyticsEvent& event, const std::string& prefix, uint32_t version, bool, bool skipLimits) override
    {
        std::string text;
        queued.push_back(BaseAnalyticsEvent::Serialize(event, text, version, prefix));
        texts.push_back(text);
        // The manager asks CheckEventLimits itself before it queues, so it tells the owner not to
        // apply the limits a second time.
        EXPECT_TRUE(skipLimits);
        return true;
    }
    // Prefix and version of events sent as custom ones. With the name "custom" they make
    // "analytics.custom.v1", whatever the prefix and version in the configured name.
    std::string CorePrefix() override { return "analytics"; }
    uint32_t CoreEventVersion() override { return 1; }

    std::map<std::string, bool> registered;
    std::vector<std::string> queued;
    std::vector<std::string> texts;
};

int g_Sample = 0;
// Returns a new value at each call, and the counter is shared by the tests that register it, so
// the first of them sets it back to 0.
int Sample() { return ++g_Sample; }

// Builds the limits for one event as the remote configuration would give them. The enabled switch
// belongs to the limits, while the collector, the timing and the custom flag sit in their
// continuous part.
LimitEventConfig Continuous(const char* collector, float interval, float period, bool custom = false, bool enabled = true)
{
    LimitEventConfig limits;
    limits.enabled = enabled;
    limits.continuousEventConfig.collectorName = collector;
    limits.continuousEventConfig.interval = interval;
    limits.continuousEventConfig.period = period;
    limits.continuousEventConfig.custom = custom;
    return limits;
}

TEST(ContinuousEventManager, ConfiguredEventsAreSentOncePerPeriod)
{
    g_Sample = 0;
    FakeOwner owner;
    Manager manager(owner);
    manager.RegisterFactory("frames", FactoryForFunctorT<int>(&Sample));
    manager.RegisterFactory("frames", FactoryForFunctorT<int>([] { return -100; })); // the first registration wins
    manager.SetStarted();
    // The first two are good, one perf event and one custom. The others each lack something: the
    // switch, a period, or a registered collector.
    NamedLimitEventConfig configs = {
        {"perf.frameTime.v2", Continuous("frames", 1, 3)},
        {"game.level.v1", Continuous("frames", 1, 2, true)},
        {"perf.off.v1", Continuous("frames", 1, 1, false, false)},
        {"perf.noPeriod.v1", Continuous("frames", 1, 0)},
        {"perf.unknown.v1", Continuous("nobody", 1, 1)},
    };
    manager.ApplyEventConfigs(configs);
    EXPECT_NE(manager.FindEventData("perf.frameTime.v2"), nullptr);
    EXPECT_EQ(manager.FindEventData("perf.noPeriod.v1"), nullptr);
    EXPECT_EQ(manager.FindEventData("perf.unknown.v1"), nullptr);
    // Only the event with the unknown collector waits, since a collector may still be registered
    // for it. The one without a period is dropped and not kept for later.
    EXPECT_EQ(manager.PendingConfigCount(), 1u);
    // The same pending configuration again is not kept twice.
    manager.ApplyEventConfigs({{"perf.unknown.v1", Continuous("nobody", 1, 1)}});
    EXPECT_EQ(manager.PendingConfigCount(), 1u);
    EXPECT_TRUE(owner.registered.at("perf.frameTime.v2"));
    // A disabled event is registered with the owner all the same, so that its limits are known to
    // be off.
    EXPECT_FALSE(owner.registered.at("perf.off.v1"));

    for (int frame = 0; frame < 4; ++frame)
        manager.Update(1.0f);
    // With steps of 1, the custom event's period of 2 ends at updates 2 and 4, and the period of 3
    // ends at update 3, which gives this order.
    EXPECT_EQ(owner.queued, (std::vector<std::string> {"analytics.custom.v1", "perf.frameTime.v2", "analytics.custom.v1"}));
    EXPECT_NE(owner.texts[0].find("\"custom_params\":{"), std::string::npos) << owner.texts[0];
    // The middle part of "game.level.v1" becomes the custom event's name; its prefix and version
    // are not used for sending.
    EXPECT_NE(owner.texts[0].find("\"name\":\"level\""), std::string::npos) << owner.texts[0];

    // A pause sends what was sampled since; the shutdown sends the rest once.
    owner.queued.clear();
    manager.Update(1.0f);
    // After the fifth update neither period is complete: the custom event has one new sample and
    // the other has two. Both are sent anyway, in the order of their names and not in that of the
    // list above.
    manager.SendAllEvents();
    EXPECT_EQ(owner.queued, (std::vector<std::string> {"analytics.custom.v1", "perf.frameTime.v2"}));
    owner.queued.clear();
    manager.Update(1.0f);
    manager.Shutdown();
    EXPECT_EQ(owner.queued, (std::vector<std::string> {"analytics.custom.v1", "perf.frameTime.v2"}));
    // The shutdown drops the event data, so pointers from FindEventData must not be used after it,
    // and the second shutdown below finds nothing to send.
    EXPECT_EQ(manager.FindEventData("perf.frameTime.v2"), nullptr);
    owner.queued.clear();
    manager.Shutdown();
    EXPECT_TRUE(owner.queued.empty());
}

TEST(ContinuousEventManager, AnEventRefusedByItsLimitsIsNotSent)
{
    FakeOwner owner;
    Manager manager(owner);
    manager.RegisterFactory("frames", FactoryForFunctorT<int>(&Sample));
    manager.ConfigureEvent("perf.frameTime.v1", true, Continuous("frames", 1, 1).continuousEventConfig);
    // Has to come after ConfigureEvent, which registers the name with the owner as enabled and
    // would overwrite this refusal.
    owner.registered["perf.frameTime.v1"] = false;
    manager.Update(1.0f);
    manager.Update(1.0f);
    // Both updates reach the period of 1, so it is the owner's answer and not the timing that
    // holds the events back.
    EXPECT_TRUE(owner.queued.empty());
    // Configured again, the event is the same data with the new switch.
    EventData* data = manager.FindEventData("perf.frameTime.v1");
    // Configuring a known name returns the existing object instead of a new one, so pointers to it
    // stay valid. It also registers the name as enabled again, which lifts the refusal set above.
    EXPECT_EQ(manager.ConfigureEvent("perf.frameTime.v1", true, Continuous("frames", 1, 1).continuousEventConfig), data);
    manager.Update(1.0f);
    manager.Update(1.0f);
    EXPECT_EQ(owner.queued, (std::vector<std::string> {"perf.frameTime.v1", "perf.frameTime.v1"}));
}

// A fake profiler: one marker, its listener, and a clock the test turns.
struct FakeProfiler
{
    // The hooks below capture nothing, so what they share with the test is static. It also
    // outlives a test: the clock keeps its value and the callback stays set until stopListening
    // clears it.
    static inline NativeProfilerMarker marker;
    static inline ProfilerHooks::MarkerCallback callback = nullptr;
    static inline void* user = nullptr;
    static inline uint64_t now = 0;
    static ProfilerHooks Hooks()
    {
        ProfilerHooks hooks;
        // One marker name is known. Any other gives null, which the manager takes as a marker that
        // does not exist.
        hooks.findMarker = [](const char* name) -> const NativeProfilerMarker* { return std::string(name) == "Physics.Step" ? &marker : nullptr; };
        hooks.listen = [](const NativeProfilerMarker*, ProfilerHooks::MarkerCallback f, void* u) {
            // There is room for one listener; a second call would replace the first.
            callback = f;
            user = u;
            return true;
        };
        hooks.stopListening = [](const NativeProfilerMarker*, ProfilerHooks::MarkerCallback, void* u) {
            // The callback is cleared only for the user pointer that was registered, so a stop
            // meant for another listener changes nothing.
            if (u == user)
                callback = nullptr;
        };
        hooks.ticks = [] { return now; };
        // One tick is two nanoseconds, so a wrong or forgotten conversion shows up in the expected
        // values: 50 ticks must be reported as 100.
        hooks.nanosecondsPerTick = 2.0;
        return hooks;
    }
    static void Section(uint64_t ticks)
    {
        // Event type 0 opens the section and 1 closes it, with the clock moved in between. A
        // listener must be registered, as the callback is called without a test for null.
        callback(&marker, 0, 0, 0, user);
        now += ticks;
        callback(&marker, 1, 0, 0, user);
    }
};

// A profiler marker named by a configuration feeds the event named as it with
// its sections' durations: what ended between two updates is one sample, the
// first update only finds the event; a marker the profiler lacks makes no event.
TEST(ContinuousEventManager, ProfilerMarkersFeedTheEventOfTheirName)
{
    FakeOwner owner;
    Manager manager(owner);
    manager.SetProfilerHooks(FakeProfiler::Hooks());
    manager.SetStarted();
    // The interval of 0 takes a sample at each update and the period of 100 is far beyond the 0.2
    // that pass, so nothing is sent before the shutdown.
    manager.ApplyEventConfigs({{"Physics.Step", Continuous("Physics.Step", 0, 100)}, {"perf.missing.v1", Continuous("Missing", 0, 100)}});
    // The durations are kept as unsigned long long. The dynamic_cast gives null for any other
    // value type, so the assertion below checks the type as well as the presence.
    auto* data = dynamic_cast<EventDataT<unsigned long long>*>(manager.FindEventData("Physics.Step"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(manager.FindEventData("perf.missing.v1"), nullptr);
    // A marker the profiler does not know is final: unlike an event whose collector is merely
    // unregistered in the first test, it is not kept as pending.
    EXPECT_EQ(manager.PendingConfigCount(), 0u);
    // Applying the configuration has started the listening. Section would call a null pointer
    // without it, so the test must stop here if it is missing.
    ASSERT_NE(FakeProfiler::callback, nullptr);

    FakeProfiler::Section(50); // 100 ns: the first update finds the event, the duration stays
    manager.Update(0.1f);
    EXPECT_EQ(data->GetMax(), 0.0);
    FakeProfiler::Section(10);
    FakeProfiler::Section(5); // two sections before one update: one sample of the sum, then one of 0
    manager.Update(0.1f);
    // The 50 ticks from before the first update are still in the sum: (50 + 10 + 5) * 2 = 130
    // nanoseconds.
    EXPECT_EQ(data->GetMax(), 130.0);
    EXPECT_EQ(data->GetMin(), 0.0);
    manager.Shutdown();
    EXPECT_EQ(FakeProfiler::callback, nullptr);
    // The period was not reached, so this comes from the shutdown. The name has no version part
    // and is sent as version 1.
    EXPECT_EQ(owner.queued, (std::vector<std::string> {"Physics.Step.v1"}));
}

unsigned long long FrameMs() { return 16; }

TEST(PerformanceReporting, TheFrameTimeEventWaitsForTheRemoteConfiguration)
{
    FakeOwner owner;
    Manager manager(owner);
    ConfigHandler* config = new ConfigHandler;
    ConnectSettingsRecords settings;
    PerformanceSources sources;
    sources.frameDeltaMs = &FrameMs;
    {
        // The inner block destroys the reporter, which was given the configuration handler, before
        // the handler is released at the end of the test.
        PerformanceReporter reporter(sources);
        reporter.Start(manager, *config, &settings);
        EXPECT_FALSE(reporter.IsStarted()); // neither switch on
        // One of the two switches is enough. This test turns on the performance one, and the
        // scene-load test below uses the analytics one. A refused Start can simply be repeated.
        settings.m_PerformanceReportingSettings.m_Enabled = true;
        reporter.Start(manager, *config, &settings);
        ASSERT_TRUE(reporter.IsStarted());
        auto* frames = dynamic_cast<EventDataT<unsigned long long>*>(manager.FindEventData(kFrameTimeEvent));
        ASSERT_NE(frames, nullptr);
        // Starting creates the event with its thresholds in place but switched off; the remote
        // limits have to turn it on.
        EXPECT_FALSE(frames->IsEnabled());
        // The leading 0 is the lowest unsigned value that is put in front of the thresholds given;
        // the list proper starts at 8.
        EXPECT_EQ(frames->GetThresholds(), (std::vector<unsigned long long> {0, 8, 11, 16, 22, 33, 66, 142, 250, 1000}));
        // 400 is more than the period of 300 used below, yet a disabled event sends nothing and
        // does not count the time either.
        manager.Update(400.0f);
        EXPECT_TRUE(owner.queued.empty());

        // The remote limits enable it; the "performance" key can switch reporting off for the next start.
        manager.ApplyEventConfigs({{kFrameTimeEvent, Continuous(kFrameTimeCollector, 0, 300)}});
        // The pointer obtained before is still good, because the remote limits reconfigure the
        // same object.
        EXPECT_TRUE(frames->IsEnabled());
        manager.Update(100.0f);
        // 100 + 250 = 350 passes the period of 300 once. Had the earlier 400 been counted, the
        // update of 100 would have sent an event of its own.
        manager.Update(250.0f);
        EXPECT_EQ(owner.queued, (std::vector<std::string> {"perf.framDeltaTimeMS.v1"}));
        config->ApplyConfig("{\"performance\":{\"enabled\":false}}", true, true, 200);
        // The key takes effect on this answer at once, but a running reporter has to be stopped
        // and started again before Start refuses.
        EXPECT_FALSE(reporter.IsPerformanceEnabled());
        reporter.Stop();
        reporter.Start(manager, *config, &settings);
        EXPECT_FALSE(reporter.IsStarted());
    }
    config->Release();
}

// The start-up event: the milestones reached, in their order, sent once at the
// first awakening of a scene and only while reporting runs; milestones count
// whether it runs or not, and later awakenings change nothing.
TEST(PerformanceReporting, TheStartupTimelineIsSentOnceAtTheFirstAwakenScene)
{
    // The second and third cases each switch off one of the two conditions, the setting and the
    // remote key, and either is enough to keep the event back.
    struct Case
    {
        const char* what;
        bool reporting;
        bool performanceKey;
        const char* expected; // the event's text after "ts", or null: nothing sent
    } cases[] = {
        {"reporting", true, true,
            ",\"gfx_before_init\":10,\"gfx_done\":30,\"assemblies_done\":40,\"scene_init\":70,\"scene_done\":80,"
            "\"splash_begin\":90,\"splash_done\":110}"},
        {"reporting switched off", false, true, nullptr},
        {"performance key off", true, false, nullptr},
    };
    for (const Case& c : cases)
    {
        FakeOwner owner;
        Manager manager(owner);
        ConfigHandler* config = new ConfigHandler;
        ConnectSettingsRecords settings;
        settings.m_PerformanceReportingSettings.m_Enabled = c.reporting;
        {
            PerformanceReporter reporter {PerformanceSources()};
            // The milestones are recorded before Start, as they are reached during start-up when
            // reporting may not run yet. They must be kept until then.
            reporter.RecordMilestone(kStartupGfxBeforeInit, 5);
            reporter.RecordMilestone(kStartupGfxBeforeInit, 10); // the last firing counts
            reporter.RecordMilestone(kStartupGfxDone, 30);
            reporter.RecordMilestone(kStartupAssembliesDone, 40);
            reporter.RecordMilestone(kStartupSceneInit, 70);
            // State 1 gives "splash_begin" and state 3 gives "splash_done", here 90 and 110. The
            // times 95 and 96 of the calls between them do not appear in the expected text.
            reporter.RecordSplashState(1, 90);
            reporter.RecordSplashState(0, 95); // not a state of the timeline
            reporter.RecordSplashState(4, 96);
            reporter.RecordSplashState(3, 110);
            reporter.Start(manager, *config, &settings);
            // The key arrives after Start, so the reporter has already started here; the
            // permission must therefore be looked at again when the scene awakes.
            if (!c.performanceKey)
                config->ApplyConfig("{\"performance\":{\"enabled\":false}}", true, true, 200);
            std::vector<std::string> sent;
            // Takes the place of the service's sending. It adds two strings for an event, the full
            // name and then the text, so a size of 2 below means one event.
            const auto queue = [&](BaseAnalyticsEvent& event) {
                std::string text;
                sent.push_back(BaseAnalyticsEvent::Serialize(event, text, 1, "perf"));
                sent.push_back(text);
            };
            // The time passed in becomes the "scene_done" milestone itself, so 80 is in the text
            // without a call to RecordMilestone.
            reporter.OnSceneAwoken(80, queue);
            reporter.OnSceneAwoken(200, queue);
            reporter.RecordMilestone(kStartupSceneDone, 300);
            // Unlike the graphics milestone above, where the last time counts, this one is fixed
            // by the first awakening: neither 200 nor 300 replaces 80. That holds in the cases
            // that send nothing too.
            EXPECT_EQ(reporter.MilestoneTime(kStartupSceneDone), 80u) << c.what;
            if (c.expected == nullptr)
            {
                EXPECT_TRUE(sent.empty()) << c.what;
            }
            else
            {
                ASSERT_EQ(sent.size(), 2u) << c.what;
                EXPECT_EQ(sent[0], "perf.startupTime.v1") << c.what;
                const std::string head = "{\"type\":\"perf.startupTime.v1\",\"msg\":{\"ts\":0";
                // The expected part closes the inner "msg" object, and the brace added here closes
                // the whole event.
                EXPECT_EQ(sent[1], head + c.expected + "}") << c.what;
            }
        }
        config->Release();
    }
}

// A scene load's durations are sent while reporting runs and the remote
// analytics limits enable the event, for scenes of the build only.
TEST(PerformanceReporting, SceneLoadsAreSentWhenTheRemoteLimitsEnableThem)
{
    const char* enabling = "{\"analytics\":{\"events\":{\"limits\":{\"perf.sceneLoadingTime.v1\":{\"enabled\":true}}}}}";
    // The first row meets all the conditions. Each later row breaks one of them, so a row that
    // fails points at the condition that is not being tested.
    struct Case
    {
        const char* what;
        const char* config;
        int32_t buildIndex;
        bool started;
        bool sent;
    } cases[] = {
        {"enabled", enabling, 3, true, true},
        {"not in the limits", "{\"analytics\":{\"events\":{\"limits\":{}}}}", 3, true, false},
        {"disabled there", "{\"analytics\":{\"events\":{\"limits\":{\"perf.sceneLoadingTime.v1\":{\"enabled\":false}}}}}", 3, true, false},
        {"no build index", enabling, -1, true, false},
        {"reporting stopped", enabling, 3, false, false},
    };
    for (const Case& c : cases)
    {
        FakeOwner owner;
        Manager manager(owner);
        ConfigHandler* config = new ConfigHandler;
        ConnectSettingsRecords settings;
        settings.m_SedgeAnalyticsSettings.m_Enabled = true;
        {
            PerformanceReporter reporter {PerformanceSources()};
            reporter.Start(manager, *config, &settings);
            // The limits are applied to a reporter that is already running and must be honoured
            // without a restart. The stopped case comes after this, so its limits are enabled and
            // only the stop can hold the event back.
            config->ApplyConfig(c.config, true, true, 200);
            if (!c.started)
                reporter.Stop();
            std::vector<std::string> sent;
            // The order is background, integration, time-sliced integration and total as the text
            // names them. The total is passed in and not summed: the parts make 1750, not 2000. A
            // duration of 0 is written, not left out.
            const uint64_t durations[4] = {1500, 250, 0, 2000};
            reporter.OnSceneLoadTimed("Match", c.buildIndex, durations, [&](BaseAnalyticsEvent& event) {
                std::string text;
                sent.push_back(BaseAnalyticsEvent::Serialize(event, text, 1, "perf"));
                sent.push_back(text);
            });
            // A wrong number of texts is reported with ADD_FAILURE, because an ASSERT would leave
            // the test, skipping the remaining cases and the release of the handler. The texts are
            // indexed only when there are two.
            if (!c.sent)
            {
                EXPECT_TRUE(sent.empty()) << c.what;
            }
            else if (sent.size() != 2u)
                ADD_FAILURE() << c.what << ": " << sent.size() << " texts";
            else
            {
                EXPECT_EQ(sent[0], kSceneLoadingTimeEvent);
                EXPECT_EQ(sent[1], "{\"type\":\"perf.sceneLoadingTime.v1\",\"msg\":{\"ts\":0,\"scene_name\":\"Match\",\"scene_index\":3,"
                                   "\"background_time\":1500,\"integrate_time\":250,\"ts_integrate_time\":0,\"total_time\":2000}}");
            }
        }
        config->Release();
    }
}

// Frame statistics: long frames against the target rate, the extremes, and the
// one-second windows counted by the frames before the frame that completes them.
TEST(PerformanceReporting, FrameStatisticsCountLongFramesAndWindows)
{
    // Both durations are exact in binary, so 16 * 0.0625 and 4 * 0.25 each reach exactly one
    // second. A value such as 0.1 could close a window a frame early or late through rounding.
    std::vector<float> twoSeconds(16, 0.0625f); // a window of 16 frames, then one of 4
    twoSeconds.insert(twoSeconds.end(), 4, 0.25f);
    struct Case
    {
        const char* what;
        std::vector<float> frames;
        int32_t target;
        // A frame is long when it takes more time than the target rate allows: at 10 frames a
        // second 250 ms is long and 62.5 ms is not, which makes 4 of the 20. Without a target no
        // frame is long.
        int32_t longFrames;
        // The field is written unsigned, so a target of -1 goes out as 0.
        uint64_t targetWritten;
        // Milliseconds are truncated, 62.5 to 62 and 16.7 to 16. Without frames both extremes are
        // written as 0, so no starting value of the minimum shows in the event.
        uint64_t minMs, maxMs;
        // The frames before the completing one number 15 and 3, and these windows are written
        // under "20" and "5". The names are compared as text, which puts "20" first.
        const char* windows;
    } cases[] = {
        {"the second of two is long at 30", {0.0167f, 0.05f}, 30, 1, 30, 16, 50, "{}"},
        {"no target: nothing is long", {0.0167f, 0.05f}, -1, 0, 0, 16, 50, "{}"},
        {"two windows, named in byte order", twoSeconds, 10, 4, 10, 62, 250, "{\"20\":1,\"5\":1}"},
        {"no frame", {}, 10, 0, 10, 0, 0, "{}"},
    };
    for (const Case& c : cases)
    {
        RenderingFrameStats stats;
        for (float dt : c.frames)
            stats.AddFrame(dt, 10, 4, c.target);
        AnalyticsJSON params;
        params.SetObject();
        stats.WriteParams(params, c.target);
        EXPECT_EQ(params["total_long_frames"].GetInt(), c.longFrames) << c.what;
        EXPECT_EQ(params["frames_since_reset"].GetInt(), int32_t(c.frames.size())) << c.what;
        EXPECT_EQ(params["target_frame_rate"].GetUint64(), c.targetWritten) << c.what;
        EXPECT_EQ(params["min_dtms"].GetUint64(), c.minMs) << c.what;
        EXPECT_EQ(params["max_dtms"].GetUint64(), c.maxMs) << c.what;
        EXPECT_EQ(JSONText(params["frame_count_by_second"]), c.windows) << c.what;
        // The comparison is an upper bound so that it also holds for the case without frames.
        EXPECT_LE(params["draw_calls"].GetUint64(), 10u) << c.what;
        stats.Reset();
        // Reset starts a new stretch of counting but leaves the total over the whole run alone.
        EXPECT_EQ(stats.framesSinceReset, 0) << c.what;
        EXPECT_EQ(stats.totalFrames, int32_t(c.frames.size())) << c.what;
    }
}

// Rendering information goes out at scene changes and target-rate changes only
// while the remote limits enable it; each event carries and then resets the
// frame statistics, and a change not reported keeps the old rate to report later.
TEST(PerformanceReporting, RenderingInformationFollowsTheRemoteLimits)
{
    FakeOwner owner;
    Manager manager(owner);
    ConfigHandler* config = new ConfigHandler;
    ConnectSettingsRecords settings;
    settings.m_SedgeAnalyticsSettings.m_Enabled = true;
    {
        // 30 is the target rate the reporter starts from, so the first frame below, also at 30, is
        // no change.
        PerformanceReporter reporter(PerformanceSources(), 30);
        reporter.Start(manager, *config, &settings);
        std::vector<std::string> sent;
        const auto queue = [&](BaseAnalyticsEvent& event) {
            std::string text;
            BaseAnalyticsEvent::Serialize(event, text, 3, "perf");
            sent.push_back(text);
        };
        // The first frame gives only a starting time. There is no earlier one to measure from, so
        // it is not counted in the statistics.
        reporter.OnFrame(1.0, 0, 0, 30, queue);
        reporter.OnFrame(1.02, 0, 0, 60, queue); // a change while not allowed: not reported; 20 ms is long at 60
        reporter.OnSceneLoadedAfterAwake("Menu", 2, 60, queue);
        EXPECT_TRUE(sent.empty());
        config->ApplyConfig("{\"analytics\":{\"events\":{\"limits\":{\"perf.renderingInfo.v3\":{\"enabled\":true}}}}}", true, true, 200);
        // The rate is 60 as in the frame before, but 30 is still the last one reported, so the
        // change goes out now. It is sent before this frame is counted, hence a total of 1, the
        // frame at 1.02.
        reporter.OnFrame(1.04, 0, 0, 60, queue);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].find("\"ctx_name\":\"changed_target_frame_rate\",\"ctx_prev_frame_rate\":30,\"target_frame_rate\":60,"
                               "\"total_frames\":1,"), std::string::npos) << sent[0];
        // The rate has been reported by now, so this frame sends nothing and is just counted.
        reporter.OnFrame(1.06, 0, 0, 60, queue);
        reporter.OnSceneLoadedAfterAwake("Menu", 2, 60, queue);
        reporter.OnActiveSceneChanged("null", "Menu", 60, queue);
        ASSERT_EQ(sent.size(), 3u);
        // The frames at 1.04 and 1.06 came after the last event: 2 since the reset, 40 ms
        // together, and 3 in total with the one before.
        EXPECT_EQ(sent[1].find("{\"type\":\"perf.renderingInfo.v3\",\"msg\":{\"ctx_name\":\"scene_loaded_after_awake\",\"ctx_scene\":\"Menu\","
                               "\"ctx_mode\":\"scene_load_first_scene\",\"target_frame_rate\":60,\"total_frames\":3,\"total_long_frames\":3,"
                               "\"frames_since_reset\":2,\"long_frames_since_reset\":2,\"time_since_reset_dtms\":40,"), 0u) << sent[1];
        // The event just before has reset the statistics and no frame came between, so the count
        // since the reset is 0 while the totals stay at 3.
        EXPECT_NE(sent[2].find("\"ctx_name\":\"change_active_scene\",\"ctx_prev_scene\":\"null\",\"ctx_new_scene\":\"Menu\","
                               "\"target_frame_rate\":60,\"total_frames\":3,\"total_long_frames\":3,\"frames_since_reset\":0,"), std::string::npos) << sent[2];
        // The limits still enable the event, so it is the stop alone that keeps the merge below
        // from being reported.
        reporter.Stop();
        reporter.OnScenesMerged("A", "B", 60, queue);
        EXPECT_EQ(sent.size(), 3u);
    }
    // Done outside the block, when the reporter that was given the handler is already gone.
    config->Release();
}
}
