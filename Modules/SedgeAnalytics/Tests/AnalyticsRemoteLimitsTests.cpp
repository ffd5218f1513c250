// The remote "analytics" section reaching the custom-event path: its switch
// and limits, kept across documents that do not name them, and sends from
// several threads while configurations arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Modules/SedgeAnalytics/AnalyticsService.h"

namespace
{
using namespace SedgeEngine::Analytics;

// Nothing moves this clock, so no hour ever passes and a used-up limit stays used up through all
// steps.
uint64_t g_Ms = 10;
uint64_t TestMs() { return g_Ms; }

// The steps share one service and build on each other, so their order matters. Code 0 means
// accepted, 2 switched off and 5 over the limit.
TEST(AnalyticsRemoteLimits, TheConfigurationSetsTheSwitchAndTheLimits)
{
    ConfigHandler* handler = new ConfigHandler();
    AnalyticsService service(&TestMs);
    service.Listen(handler);
    const struct
    {
        const char* document;
        // "boss" has its own limit of 1 and passes once although "c" has already found the general
        // limit of 2 used up. In the fourth step the custom_event switch stops "f" but not "boss",
        // which still meets its spent limit.
        std::vector<std::pair<std::string, int32_t>> sends;
    } steps[] = {
        {"{\"analytics\":{\"events\":{\"custom_event\":{\"max_event_per_hour\":2},"
         "\"custom_limits\":{\"boss\":{\"max_event_per_hour\":1,\"max_num_of_items\":0}}}}}",
            {{"a", 0}, {"b", 0}, {"c", 5}, {"boss", 0}, {"boss", 5}}},
        // Without "analytics" the limits stay as they were.
        {"{\"connect\":{}}", {{"d", 5}}},
        {"{\"analytics\":{\"enabled\":false}}", {{"e", 2}, {"boss", 2}}},
        {"{\"analytics\":{\"enabled\":true,\"events\":{\"custom_event\":{\"enabled\":false}}}}", {{"f", 2}, {"boss", 5}}},
        {"not json", {{"g", 2}}},
    };
    for (const auto& step : steps)
    {
        handler->ApplyConfig(step.document, true, true, 200);
        for (const auto& [name, code] : step.sends)
            EXPECT_EQ(service.SendCustomEventName(name), code) << step.document << " " << name;
    }
    // The next document would switch custom events on again, so the 2 shows that it did not
    // arrive.
    service.StopListening();
    handler->ApplyConfig("{\"analytics\":{\"enabled\":true,\"events\":{\"custom_event\":{\"enabled\":true}}}}", true, true, 200);
    EXPECT_EQ(service.SendCustomEventName("h"), 2) << "no longer listening";
    handler->Release();
}

// Four threads send 200 events each while another keeps changing the switch and the limit. Any of
// the three codes may come back, but the queue must hold exactly the accepted events.
TEST(AnalyticsRemoteLimits, SendsFromFourThreadsWhileConfigurationsArrive)
{
    ConfigHandler* handler = new ConfigHandler();
    AnalyticsService service;
    service.Listen(handler);
    std::atomic<int> accepted {0};
    std::atomic<bool> done {false};
    std::thread applier([&] {
        for (int i = 0; !done.load(); ++i)
            handler->ApplyConfig("{\"analytics\":{\"enabled\":" + std::string(i % 3 == 0 ? "false" : "true") +
                    ",\"events\":{\"custom_event\":{\"max_event_per_hour\":" + std::to_string(1000 + i) + "}}}}",
                true, true, 200);
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
            {
                UserCustomEvent event("thread" + std::to_string(t));
                event.AddInt64("i", i, 8);
                const int32_t code = service.SendCustomEvent(&event);
                EXPECT_TRUE(code == 0 || code == 2 || code == 5) << code;
                accepted += code == 0;
            }
        });
    for (std::thread& sender : senders)
        sender.join();
    // Set only after the senders have ended, so configurations arrive during all sends. The
    // applier uses handler and must be joined before the Release below.
    done = true;
    applier.join();
    service.StopListening();
    handler->Release();
    int custom = 0;
    for (const QueuedAnalyticsEvent& queued : service.GetQueue())
        custom += queued.type == "custom";
    EXPECT_EQ(custom, accepted.load());
}
}
