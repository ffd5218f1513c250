// The analytics service's custom-event path: the send check, the limits in
// their order, the hourly rate window with its notices, and the queue.
#include <gtest/gtest.h>

#include <string>

#include "Modules/SedgeAnalytics/AnalyticsService.h"

namespace
{
using namespace SedgeEngine::Analytics;

// The time the service reads through TestClock. Nothing else moves it, so a test sees time pass
// just when it changes this variable; the hourly test's step of 3600000 for one hour makes the
// unit milliseconds.
uint64_t g_Now = 0;
uint64_t TestClock() { return g_Now; }

class AnalyticsServiceTest : public ::testing::Test
{
protected:
    // The clock is a global and the hourly test leaves it an hour ahead, so it is set back before
    // the next test builds on it.
    void SetUp() override { g_Now = 10; }
    AnalyticsService service{&TestClock};
};

// Keys are "k0" to "k9", two bytes, then "k10" with three. Eleven values of 3 bytes make 10 * 5 +
// 6 = 56 bytes, far below the size limit, so that case fails on the count alone.
UserCustomEvent WithParams(const std::string& name, int count, size_t valueLength)
{
    UserCustomEvent event(name);
    for (int i = 0; i < count; ++i)
        event.AddString("k" + std::to_string(i), std::string(valueLength, 'v'));
    return event;
}

TEST_F(AnalyticsServiceTest, CustomEventsAreCheckedAgainstTheLimitsInOrder)
{
    const struct
    {
        const char* what;
        UserCustomEvent event;
        int32_t result;
    } cases[] = {
        {"plain", UserCustomEvent("start"), 0},
        {"name of 100", UserCustomEvent(std::string(100, 'n')), 0},
        {"name of 101", UserCustomEvent(std::string(101, 'n')), 4},
        {"10 parameters", WithParams("ten", 10, 3), 0},
        {"11 parameters", WithParams("eleven", 11, 3), 3},
        // 10 keys of 2 bytes and values of 48: 500 bytes pass, 501 do not.
        {"500 bytes", WithParams("full", 10, 48), 0},
        {"501 bytes", [] {
             // Nine parameters of 2 + 48 bytes make 450, and "k9" with 49 more adds 51, giving
             // 501. The event's name is not part of this sum, or the 500-byte case would fail as
             // well.
             UserCustomEvent e = WithParams("over", 9, 48);
             e.AddString("k9", std::string(49, 'v'));
             return e;
         }(), 4},
        // Over both the size and the count: the size is tested first.
        {"too big and too many", WithParams("both", 11, 60), 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service.SendCustomEvent(&c.event), c.result) << c.what;
    EXPECT_EQ(service.SendCustomEvent(nullptr), 6);
    // The four accepted cases are the plain event, the 100-character name, the 10 parameters and
    // the 500 bytes. A refused event leaves nothing in the queue.
    EXPECT_EQ(service.GetQueue().size(), 4u);
    EXPECT_EQ(service.GetQueue()[0].json, "{\"name\":\"start\"}");
}

TEST_F(AnalyticsServiceTest, TheSendCheckComesFirst)
{
    service.SetConfigEnabled(false);
    EXPECT_EQ(service.SendCustomEventName("a"), 2);
    // The configuration is still off here, so a result of 1 instead of 2 shows that the settings
    // switch is tested before it.
    service.SetSettingsEnabled(false);
    EXPECT_EQ(service.SendCustomEventName("a"), 1);
    EXPECT_EQ(service.SendCustomEventName(std::string(200, 'x')), 1);
    // A null event gives 6 even with both switches off, so null is tested ahead of them.
    EXPECT_EQ(service.SendCustomEvent(nullptr), 6);
    service.SetSettingsEnabled(true);
    service.SetConfigEnabled(true);
    LimitEventConfig off;
    off.enabled = false;
    service.SetCustomLimits("muted", off);
    EXPECT_EQ(service.SendCustomEventName("muted"), 2);
    EXPECT_EQ(service.SendCustomEventName("loud"), 0);
    EXPECT_TRUE(service.GetQueue().size() == 1u);
}

TEST_F(AnalyticsServiceTest, TheHourlyWindowRefusesAndResumesWithNotices)
{
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(service.SendCustomEventName("tap"), 0) << i;
    // All calls so far share one clock value, so the 100 accepted events fill a single window and
    // the 101st is refused.
    EXPECT_EQ(service.SendCustomEventName("tap"), 5);
    EXPECT_EQ(service.SendCustomEventName("tap"), 5);
    size_t reached = 0;
    for (const QueuedAnalyticsEvent& e : service.GetQueue())
        reached += e.type == "customLimitReached";
    EXPECT_EQ(reached, 1u);

    g_Now += 3600000;
    EXPECT_EQ(service.SendCustomEventName("tap"), 0);
    // The resuming notice is queued just before the event that reopened the window, which makes it
    // the last but one entry.
    const QueuedAnalyticsEvent& resumed = service.GetQueue()[service.GetQueue().size() - 2];
    EXPECT_EQ(resumed.type, "customLimitResumed");
    EXPECT_NE(resumed.json.find("\"dropped_events\":2"), std::string::npos) << resumed.json;
}

TEST_F(AnalyticsServiceTest, ParametersKeepTheirFirstValueAndCountTheirSize)
{
    UserCustomEvent event("sizes");
    EXPECT_TRUE(event.AddString("a", "abc"));
    EXPECT_TRUE(event.AddInt64("bb", 7, 8));
    // "a" with "abc" counts 1 + 3 and "bb" counts 2 plus the 8 passed as its size: 4 + 10 = 14.
    EXPECT_EQ(event.GetTotalSize(), 14u);
    EXPECT_FALSE(event.AddInt64("a", 3, 4));
    EXPECT_EQ(event.GetTotalSize(), 14u);
    EXPECT_TRUE(event.AddDouble("d", 0.1));
    EXPECT_TRUE(event.AddBool("t", true));
    EXPECT_TRUE(event.AddString("q", "say \"hi\"\n"));
    EXPECT_EQ(event.ToJSON(),
        "{\"name\":\"sizes\",\"custom_params\":{\"a\":\"abc\",\"bb\":7,\"d\":0.10000000000000001,\"t\":true,\"q\":\"say "
        "\\\"hi\\\"\\u000a\"}}");
}
}
