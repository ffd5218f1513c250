/*
 * Drives VNETManager through its static start and stop calls and checks what the rest of the
 * engine sees of it: the network interface pointer, packet counters, the log line on pause and the
 * release hook. The manager is global state shared by the tests, so the fixture stops it and
 * clears the hook after each one. Log output is observed by a capture object that registers itself
 * with the global callbacks for as long as it is in scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Modules/VNET/VNETManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Modules/ModuleInterfaces.h"

namespace
{
// The log entries posted while it lives, with their types.
class TypedLogCapture
{
public:
    TypedLogCapture() { GetGlobalCallbacks().logMessage.Register(&OnLog, this); }
    ~TypedLogCapture() { GetGlobalCallbacks().logMessage.Unregister(&OnLog, this); }
    std::vector<std::pair<std::string, LogType>> entries;

private:
    // The callback hands back the registered pointer as const void*, so the const has to be cast
    // away before an entry can be appended.
    static void OnLog(const void* self, const LogEntryData& entry, LogType type, bool)
    {
        const_cast<TypedLogCapture*>(static_cast<const TypedLogCapture*>(self))->entries.emplace_back(entry.message, type);
    }
};

const char kSuspendLine[] = "Network layer will still work after application suspends";

class VNETManagerTest : public ::testing::Test
{
protected:
    // Stops a manager that a test left running, so the next test starts with none. The hook is
    // cleared last, so one still set also sees this stop.
    void TearDown() override
    {
        VNETManager::Cleanup();
        VNETManager::SetReleaseHook(nullptr);
    }
};

TEST_F(VNETManagerTest, StartsOnceStopsOnceAndIsTheEnginesNetworkInterfaceMeanwhile)
{
    EXPECT_FALSE(VNETManager::IsStarted());
    EXPECT_EQ(VNETManager::Get(), nullptr);
    EXPECT_EQ(GetNetworkInterface(), nullptr);

    VNET::GlobalConfig config;
    config.MaxPacketSize = 1400;
    VNETManager::InitializeClassWithConfig(config);
    ASSERT_TRUE(VNETManager::IsStarted());
    VNETManager* first = VNETManager::Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetNetworkInterface(), static_cast<INetwork*>(first));
    EXPECT_EQ(first->GetMaxPacketSize(), 1400);

    // A second start keeps the first manager and its configuration.
    VNETManager::InitializeClass();
    // 900 differs from the 1400 of the first start, so a replaced configuration would show.
    config.MaxPacketSize = 900;
    VNETManager::InitializeClassWithConfig(config);
    EXPECT_EQ(VNETManager::Get(), first);
    EXPECT_EQ(VNETManager::Get()->GetMaxPacketSize(), 1400);

    VNETManager::Cleanup();
    EXPECT_FALSE(VNETManager::IsStarted());
    EXPECT_EQ(VNETManager::Get(), nullptr);
    EXPECT_EQ(GetNetworkInterface(), nullptr);
    // Stopping with nothing running must be harmless.
    VNETManager::Cleanup();

    // Started again, with the defaults.
    VNETManager::InitializeClass();
    ASSERT_TRUE(VNETManager::IsStarted());
    EXPECT_EQ(VNETManager::Get()->GetMaxPacketSize(), VNET::GlobalConfig().MaxPacketSize);
}

TEST_F(VNETManagerTest, PacketStatisticsKeepIdsBelow255OfDirectionsZeroAndOne)
{
    VNETManager::InitializeClass();
    VNETManager& manager = *VNETManager::Get();
    struct Case
    {
        int direction, id, messages;
        int readDirection, readId;
        uint32_t expected;
    };
    // The rows share one manager and its counters add up down the table, so order matters: the
    // rows that expect 0 at direction 0, id 0 must come before the one that stores 5 there.
    // Out-of-range writes are followed by a read of a valid slot, to show that nothing spilled
    // over. In the last row -1 reads back as 0xFFFFFFFF, because the counter is unsigned.
    const Case cases[] = {
        {0, 255, 7, 0, 254, 0},
        {2, 0, 7, 0, 0, 0},
        {-1, 0, 7, 1, 0, 0},
        {0, -1, 7, 0, 0, 0},
        {1, 254, 7, 1, 254, 7},
        {0, 0, 5, 0, 0, 5},
        {0, 0, 9, 1, 0, 0},
        {1, 3, -1, 1, 3, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.direction << "," << c.id);
        manager.SetPacketStat(c.direction, c.id, c.messages, 1000);
        EXPECT_EQ(manager.GetPacketStat(c.readDirection, c.readId), c.expected);
    }
    // A new start begins at zero.
    VNETManager::Cleanup();
    VNETManager::InitializeClass();
    EXPECT_EQ(VNETManager::Get()->GetPacketStat(1, 254), 0u);
}

TEST_F(VNETManagerTest, PausingWhileStartedLogsOncePerPauseAndStopsNothing)
{
    struct Step
    {
        bool started;
        bool paused;
        int lines;
    };
    // Steps run in order on the same manager. The third and fourth call InitializeClass while it
    // is already started, so the single line expected from the fourth also shows that repeated
    // starts do not multiply the message.
    const Step steps[] = {{false, true, 0}, {true, true, 1}, {true, false, 0}, {true, true, 1}, {false, true, 0}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << step.started << step.paused);
        if (step.started)
            VNETManager::InitializeClass();
        else
            VNETManager::Cleanup();
        // Created after the start or stop, so only what the pause callback logs is counted.
        TypedLogCapture log;
        GetGlobalCallbacks().playerPauseChanged.Invoke(step.paused);
        int lines = 0;
        for (const auto& [message, type] : log.entries)
        {
            EXPECT_EQ(message, kSuspendLine);
            EXPECT_EQ(type, LogType_Log);
            ++lines;
        }
        EXPECT_EQ(lines, step.lines);
        EXPECT_EQ(VNETManager::IsStarted(), step.started);
    }
}

// Starts as true so that the final check can pass only if the hook ran and saw the manager
// stopped.
bool s_StartedAtRelease = true;
int s_Releases = 0;
void RecordRelease()
{
    s_StartedAtRelease = VNETManager::IsStarted();
    ++s_Releases;
}

TEST_F(VNETManagerTest, TheReleaseHookRunsOnceTheLibraryHasStopped)
{
    VNETManager::SetReleaseHook(&RecordRelease);
    s_Releases = 0;
    // With no manager running, Cleanup must not call the hook.
    VNETManager::Cleanup();
    EXPECT_EQ(s_Releases, 0);
    VNETManager::InitializeClass();
    VNET::ConnectionConfig config;
    config.AddChannel(VNET::Reliable);
    config.SetAcksType(1);
    // The host is never removed, so the Cleanup below has to stop a library that still has one
    // open.
    ASSERT_EQ(VNETManager::Get()->GetLibrary().AddHost(VNET::HostTopology(config, 2), "127.0.0.1", 0), 0);
    VNETManager::Cleanup();
    EXPECT_EQ(s_Releases, 1);
    EXPECT_FALSE(s_StartedAtRelease);
}
}
