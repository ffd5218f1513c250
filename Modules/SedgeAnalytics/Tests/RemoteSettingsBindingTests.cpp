// The remote-settings binding: the key's values after each applied document,
// the update raised on the main thread only when the key holds an object, the
// completion raised after every load, and nothing raised once stopped.
#include <gtest/gtest.h>

#include "Modules/SedgeAnalytics/RemoteSettingsBinding.h"
#include "Modules/SedgeAnalytics/Tests/TestAnalyticsPlatform.h"

namespace
{
using namespace SedgeEngine::Analytics;

// Tally filled by the binding's callbacks. The table test clears updates and completions before
// each document, so each expectation covers that document alone.
struct Seen
{
    int updates = 0;
    int beforeFetch = 0;
    std::vector<std::string> completions;
};

class RemoteSettingsBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        binding.SetEvents({[this] { ++seen.beforeFetch; },
            [this](bool fromServer, bool changed, int32_t code) {
                // Encodes a completion as the two flags and the code: "10 200" came from the
                // server, changed nothing and carries code 200, while "11 200" also changed the
                // key.
                seen.completions.push_back(std::to_string(fromServer) + std::to_string(changed) + " " + std::to_string(code));
            }});
    }
    // Gives up the fixture's own reference. Fixture members are destroyed only after TearDown, so
    // the binding still exists at this point.
    void TearDown() override { handler->Release(); }
    ConfigHandler* handler = new ConfigHandler;
    TestAnalyticsPlatform platform;
    Seen seen;
    // Declared after platform and seen because its callbacks use both. Members are destroyed in
    // reverse order, so the binding goes first.
    RemoteSettingsBinding binding {"prefs", [this](RemoteSettingsBinding&) { ++seen.updates; }, nullptr,
        [this](std::function<void()> job) { platform.RunOnMainThread(std::move(job)); }};
};

TEST_F(RemoteSettingsBindingTest, ValuesFollowEachDocument)
{
    // Applied before Start, so the first update must come from the document already in the handler
    // and not from a new load.
    handler->ApplyConfig("{\"prefs\":{\"speed\":3,\"name\":\"fast\"}}", true, true, 200);
    binding.Start(handler);
    EXPECT_EQ(seen.updates, 0); // raised on the main thread only
    platform.RunMainThreadJobs();
    EXPECT_EQ(seen.updates, 1);
    ASSERT_TRUE(binding.HasValues());
    EXPECT_EQ(binding.Values().at("speed").scalar.i32, 3);
    EXPECT_TRUE(binding.LastFromServer());

    // The rows depend on their order, since each is judged against the state the previous one
    // left. After speed 4, a load without text keeps the values and reports no change; turning
    // prefs into a string then drops them, which counts as a change but raises no update.
    const struct
    {
        const char* what;
        const char* text;
        bool hasText;
        bool values;
        int updates;
        const char* completion;
    } steps[] = {
        {"the same text", "{\"prefs\":{\"speed\":3,\"name\":\"fast\"}}", true, true, 0, "10 200"},
        {"a new value", "{\"prefs\":{\"speed\":4}}", true, true, 1, "11 200"},
        {"no text", "", false, true, 0, "10 200"},
        {"prefs not an object", "{\"prefs\":\"slow\"}", true, false, 0, "11 200"},
        {"a document that does not parse", "{\"prefs\":", true, false, 0, "11 200"},
        {"prefs back", "{\"prefs\":{\"speed\":5}}", true, true, 1, "11 200"},
    };
    for (const auto& s : steps)
    {
        seen.updates = 0;
        seen.completions.clear();
        handler->ApplyConfig(s.text, true, s.hasText, 200);
        platform.RunMainThreadJobs();
        EXPECT_EQ(binding.HasValues(), s.values) << s.what;
        EXPECT_EQ(seen.updates, s.updates) << s.what;
        EXPECT_EQ(seen.completions, std::vector<std::string>{s.completion}) << s.what;
    }
    EXPECT_EQ(binding.Values().at("speed").scalar.i32, 5);
    handler->InvokeBeforeFetch();
    EXPECT_EQ(seen.beforeFetch, 1);
}

TEST_F(RemoteSettingsBindingTest, AStoppedBindingRaisesNothingEvenFromQueuedJobs)
{
    binding.Start(handler);
    handler->ApplyConfig("{\"prefs\":{\"a\":1}}", false, true, -1);
    // Stops while the work for the first document may still be queued, so running the jobs
    // afterwards shows that late ones are ignored.
    binding.Stop();
    platform.RunMainThreadJobs();
    EXPECT_EQ(seen.updates, 0);
    EXPECT_TRUE(seen.completions.empty());
    EXPECT_FALSE(binding.HasValues());
    // The handler takes this document although the binding is stopped. That is why the restart
    // below finds 2 and not 1.
    handler->ApplyConfig("{\"prefs\":{\"a\":2}}", false, true, -1);
    handler->InvokeBeforeFetch();
    platform.RunMainThreadJobs();
    EXPECT_EQ(seen.updates, 0);
    EXPECT_EQ(seen.beforeFetch, 0);
    // Started again, it finds what is there.
    binding.Start(handler);
    platform.RunMainThreadJobs();
    EXPECT_EQ(seen.updates, 1);
    EXPECT_EQ(binding.Values().at("a").scalar.i32, 2);
}
}
