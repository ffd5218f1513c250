/*
 * Drives the XR statistics service through the function table that plug-ins use. A source
 * registers, defines statistics and gets ids; values are then queued from several threads, and the
 * end of a frame applies those that belong to it, after which GetXRStatValue reads them. Frames
 * are counted per thread: the main thread moves on in the early update, a writer by
 * IncrementStatFrame. The calls return 0 when accepted and 2 when refused, and a refused
 * definition returns 0xFFFFFFFF.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Modules/XR/XRFrameCallbacks.h"
#include "Modules/XR/XRStats.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/Player.h"
#include "Runtime/PluginInterface/PluginInterface.h"

namespace
{
int s_SourceA, s_SourceB, s_Unregistered;

class XRStatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Ids start again at 0 with a new service, and the tests rely on those numbers.
        DestroyXRStats();
        stats = static_cast<XRStatsPluginInterface*>(
            PluginInterfaceRegistryInstance()->GetInterfaceSplit(kXRStatsInterfaceGUIDHigh, kXRStatsInterfaceGUIDLow));
        ASSERT_NE(stats, nullptr);
    }
    void TearDown() override { DestroyXRStats(); }
    // The frame's end applies this frame's values; the next frame's early update advances the main thread.
    static void EndFrame()
    {
        SendFrameComplete(true);
        (*GetPlayerLoopSlot("Initialization/XREarlyUpdate"))();
    }
    static float Value(uint32_t id)
    {
        // -1 keeps a read that writes nothing from passing as a real 0.
        float value = -1.0f;
        EXPECT_TRUE(GetXRStatValue(id, value)) << id;
        return value;
    }
    XRStatsPluginInterface* stats = nullptr;
};

TEST_F(XRStatsTest, DefinitionsGetIdsUniqueAcrossSources)
{
    EXPECT_EQ(stats->SetStatFloat(0, 1.5f), 2u);
    EXPECT_EQ(stats->RegisterStatSource(&s_SourceA), 0u);
    EXPECT_EQ(stats->RegisterStatSource(&s_SourceB), 0u);
    struct Case
    {
        void* source;
        std::string name;
        uint32_t id;
        const char* warning;
    };
    // The same name in another source gets its own id, and a repeat in the same source returns the
    // first. A name of 127 characters is accepted; 128 fails and uses up no id, which is why id 2
    // is valid and 3 is not afterwards.
    const Case cases[] = {{&s_SourceA, "fps", 0, nullptr}, {&s_SourceB, "fps", 1, nullptr}, {&s_SourceA, "fps", 0, nullptr},
        {&s_SourceA, std::string(127, 'n'), 2, nullptr},
        {&s_SourceA, std::string(128, 'n'), 0xFFFFFFFFu, "XRStats::RegisterStatDefinition Failed. The name was invalid."},
        {&s_Unregistered, "gpu", 0xFFFFFFFFu, "XRStats::RegisterStatDefinition failed. Subsystem handle was invalid"}};
    for (const Case& c : cases)
    {
        TestLogCapture log;
        EXPECT_EQ(stats->RegisterStatDefinition(c.source, c.name.c_str(), 0), c.id) << c.name.size();
        EXPECT_EQ(log.messages.empty() ? std::string() : log.messages.front(), c.warning != nullptr ? c.warning : "");
    }
    EXPECT_EQ(stats->SetStatFloat(2, 1.0f), 0u);
    EXPECT_EQ(stats->SetStatFloat(3, 1.0f), 2u);
    EXPECT_EQ(stats->SetStatFloat(0xFFFFFFFFu, 1.0f), 2u);
}

TEST_F(XRStatsTest, ValuesApplyInTheirFrameLaterOnesWinAndResetStatsReturnToZero)
{
    stats->RegisterStatSource(&s_SourceA);
    // Never set, it reads 0 (the first id, where a stray initial value would show).
    const uint32_t unset = stats->RegisterStatDefinition(&s_SourceA, "unset", 0);
    const uint32_t reset = stats->RegisterStatDefinition(&s_SourceA, "dropped", kXRStatResetEachFrame);
    const uint32_t kept = stats->RegisterStatDefinition(&s_SourceA, "latency", 0);
    stats->SetStatFloat(reset, 1.5f);
    stats->SetStatFloat(kept, 2.0f);
    stats->SetStatFloat(kept, 3.0f);
    // A writer thread ahead by one frame: its value waits for that frame.
    std::thread([&] {
        // A new thread starts at frame 0, so one step puts the 7 into frame 1 while the main
        // thread is still in frame 0.
        stats->IncrementStatFrame();
        stats->SetStatFloat(kept, 7.0f);
    }).join();
    EndFrame();
    EXPECT_EQ(Value(reset), 1.5f);
    EXPECT_EQ(Value(kept), 3.0f);
    EXPECT_EQ(Value(unset), 0.0f);
    EndFrame();
    // Nobody wrote this one in the second frame, so its flag takes it back to 0, while the 7
    // queued earlier is now due.
    EXPECT_EQ(Value(reset), 0.0f);
    EXPECT_EQ(Value(kept), 7.0f);
    // A writer still in frame 0 is too late now.
    std::thread([&] { stats->SetStatFloat(kept, 9.0f); }).join();
    EndFrame();
    EXPECT_EQ(Value(kept), 7.0f);
}

TEST_F(XRStatsTest, SeveralWritersAndAFullQueue)
{
    stats->RegisterStatSource(&s_SourceA);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(stats->RegisterStatDefinition(&s_SourceA, ("writer" + std::to_string(i)).c_str(), 0));
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([&, i] {
            // Each writer owns one id, so its last value has to win: writer 3 ends at 300 * 4 =
            // 1200. The 1200 records in all stay below the queue's limit.
            for (int v = 1; v <= 300; ++v)
                EXPECT_EQ(stats->SetStatFloat(ids[i], static_cast<float>(v * (i + 1))), 0u);
        });
    for (std::thread& t : writers)
        t.join();
    EndFrame();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Value(ids[i]), 300.0f * (i + 1));

    // Records of 16 bytes: the 32768-byte queue refuses before the 2049th, and takes values again once read.
    int accepted = 0;
    TestLogCapture log;
    // The bound ends the loop even if the queue never refuses; accepted would then reach 2049 and
    // fail the check below.
    while (accepted <= 2048 && stats->SetStatFloat(ids[0], 5.0f) == 0)
        ++accepted;
    EXPECT_GT(accepted, 2000);
    EXPECT_LE(accepted, 2048);
    EXPECT_TRUE(log.Contains("XRStats::SetStatFloat failed. Stats queue full! Stats for this frame will be lost."));
    EndFrame();
    EXPECT_EQ(Value(ids[0]), 5.0f);
    EXPECT_EQ(stats->SetStatFloat(ids[0], 1.0f), 0u);
}

TEST_F(XRStatsTest, TheLastSourceGoingDestroysTheService)
{
    stats->RegisterStatSource(&s_SourceA);
    stats->RegisterStatSource(&s_SourceB);
    stats->RegisterStatDefinition(&s_SourceA, "a", 0);
    stats->RegisterStatDefinition(&s_SourceB, "b", 0);
    EXPECT_EQ(stats->UnregisterStatSource(&s_SourceA), 0u);
    EXPECT_EQ(stats->UnregisterStatSource(&s_SourceA), 2u);
    EXPECT_TRUE(XRStatsExist());
    EXPECT_EQ(stats->UnregisterStatSource(&s_SourceB), 0u);
    EXPECT_FALSE(XRStatsExist());
    TestLogCapture log;
    EXPECT_EQ(stats->RegisterStatDefinition(&s_SourceB, "b", 0), 0xFFFFFFFFu);
    EXPECT_TRUE(log.Contains("Subsystem handle was invalid"));
    // A new source starts the service again with an empty id range: "b" had id 1 before and gets 0
    // now.
    stats->RegisterStatSource(&s_SourceB);
    EXPECT_EQ(stats->RegisterStatDefinition(&s_SourceB, "b", 0), 0u);
    // Torn down, its frame lists no longer reach it.
    DestroyXRStats();
    EndFrame();
    EXPECT_FALSE(XRStatsExist());
}
}
