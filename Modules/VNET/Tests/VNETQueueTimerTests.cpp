#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Modules/VNET/VNETMessageQueue.h"
#include "Modules/VNET/VNETTimer.h"

using namespace VNET;

namespace
{
void* AsValue(uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(VNETMessageQueue, TwoThreadsSeeEveryValueOnceInOrder)
{
    MessageQueueBase queue(4);
    constexpr uintptr_t kCount = 200000;
    std::thread producer([&] {
        for (uintptr_t v = 1; v <= kCount; ++v)
            while (!queue.PushValue(AsValue(v)))
                std::this_thread::yield();
    });
    uintptr_t expected = 1;
    bool inOrder = true;
    while (expected <= kCount)
    {
        void* value = queue.PopValue();
        if (!value)
        {
            std::this_thread::yield();
            continue;
        }
        inOrder = inOrder && value == AsValue(expected);
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(queue.PopValue(), nullptr);
    EXPECT_EQ(queue.Count(), 0u);
}

TEST(VNETMessageQueue, PassedNodesAreReused)
{
    MessageQueueBase queue(2);
    for (uintptr_t round = 0; round < 1000; ++round)
    {
        ASSERT_TRUE(queue.PushValue(AsValue(2 * round + 1)));
        ASSERT_TRUE(queue.PushValue(AsValue(2 * round + 2)));
        ASSERT_EQ(queue.PopValue(), AsValue(2 * round + 1));
        ASSERT_EQ(queue.PopValue(), AsValue(2 * round + 2));
    }
    EXPECT_EQ(queue.NodeCount(), 2u);
    // Beyond its capacity the queue grows instead of refusing.
    for (uintptr_t v = 1; v <= 10; ++v)
        ASSERT_TRUE(queue.PushValue(AsValue(v)));
    for (uintptr_t v = 1; v <= 10; ++v)
        ASSERT_EQ(queue.PopValue(), AsValue(v));
    EXPECT_EQ(queue.PopValue(), nullptr);
}

// A flow between two threads through a bus held to 8 records in use: every
// record arrives with what was written into it, none is in use twice at once,
// and the flow lives on the few records the limit allows.
TEST(VNETMessageBus, RecordsGoRoundBetweenTwoThreadsWithinTheLimit)
{
    struct Record
    {
        uint64_t value = 0;
        bool inUse = false;
    };
    MessageBus<Record> bus(8);
    MessageQueue<Record> flow(4);
    constexpr uint64_t kCount = 100000;
    std::vector<Record*> seen;
    bool reusedWhileInUse = false;
    std::thread producer([&] {
        for (uint64_t v = 1; v <= kCount; ++v)
        {
            while (bus.AtLimit())
                std::this_thread::yield();
            Record* record = bus.Take();
            reusedWhileInUse = reusedWhileInUse || record->inUse;
            record->inUse = true;
            record->value = v;
            if (std::find(seen.begin(), seen.end(), record) == seen.end())
                seen.push_back(record);
            while (!flow.Push(record))
                std::this_thread::yield();
        }
    });
    uint64_t expected = 1;
    bool inOrder = true;
    while (expected <= kCount)
    {
        Record* record = flow.Pop();
        if (!record)
        {
            std::this_thread::yield();
            continue;
        }
        inOrder = inOrder && record->value == expected;
        record->inUse = false;
        ++expected;
        bus.GiveBack(record);
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_FALSE(reusedWhileInUse);
    EXPECT_LE(seen.size(), 8u) << "a steady flow reuses what it gave back";
    EXPECT_FALSE(bus.AtLimit());
}

struct Entry
{
    TimerNode node;
    char name[4];
};

std::string RunUntil(TimerWheel& wheel, uint32_t now)
{
    std::string ran;
    wheel.RunDue(now, [&](TimerKind, TimerNode& node) {
        ran += reinterpret_cast<Entry*>(&node)->name;
        ran += ' ';
    });
    return ran;
}

TEST(VNETTimerWheel, EntriesRunWhenDueInKindOrder)
{
    struct Step
    {
        uint32_t now;
        const char* ran;
    };
    struct Case
    {
        uint32_t resolution, span, start;
        std::vector<std::pair<TimerKind, uint32_t>> entries;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // Same slot: connect, ping, resend, send 0, send 1, whatever the order of adding.
        {1, 100, 1000,
            {{kSendRound1, 5}, {kResendTimer, 5}, {kSendRound0, 5}, {kPingTimer, 5}, {kConnectTimer, 5}},
            {{1004, ""}, {1005, "e4 e3 e1 e2 e0 "}, {1100, ""}}},
        // Slots in time order; a late pass runs every slot it passed.
        {1, 100, 0, {{kPingTimer, 30}, {kPingTimer, 10}, {kPingTimer, 20}}, {{15, "e1 "}, {40, "e2 e0 "}}},
        // Rounded up to the resolution, never earlier than asked.
        {10, 1000, 100, {{kResendTimer, 15}, {kResendTimer, 0}}, {{109, ""}, {110, "e1 "}, {119, ""}, {120, "e0 "}}},
        // Beyond the span: due at the span.
        {1, 50, 0, {{kConnectTimer, 500}}, {{49, ""}, {50, "e0 "}}},
        // The clock going back runs nothing; it runs again once time passes the deadline.
        {1, 100, 500, {{kPingTimer, 10}}, {{400, ""}, {509, ""}, {510, "e0 "}}},
        // Across the wrap of 32-bit milliseconds.
        {1, 100, 0xFFFFFFF0u, {{kPingTimer, 0x20}}, {{0xFFFFFFFFu, ""}, {0x10, "e0 "}}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const Case& c = cases[i];
        TimerWheel wheel(c.resolution, c.span, c.start);
        std::vector<Entry> entries(c.entries.size());
        for (size_t k = 0; k < entries.size(); ++k)
        {
            snprintf(entries[k].name, sizeof(entries[k].name), "e%d", int(k));
            wheel.Add(entries[k].node, c.entries[k].first, c.start, c.entries[k].second);
        }
        for (const Step& step : c.steps)
            EXPECT_EQ(RunUntil(wheel, step.now), step.ran) << "case " << i << " at " << step.now;
        EXPECT_FALSE(wheel.HasEntries()) << "case " << i;
    }
}

TEST(VNETTimerWheel, RemovedAndReaddedEntries)
{
    TimerWheel wheel(1, 1000, 0);
    Entry a{{}, "a"}, b{{}, "b"};
    wheel.Add(a.node, kPingTimer, 0, 10);
    wheel.Add(b.node, kPingTimer, 0, 10);
    EXPECT_EQ(wheel.NextDeadline(), 10u);
    TimerWheel::Remove(a.node);
    EXPECT_FALSE(a.node.IsLinked());
    // Moving an entry takes it out of its old slot.
    wheel.Add(b.node, kPingTimer, 0, 20);
    EXPECT_EQ(RunUntil(wheel, 15), "");
    // An entry that adds itself again while it runs goes to a later slot.
    int runs = 0;
    wheel.RunDue(20, [&](TimerKind kind, TimerNode& node) {
        ++runs;
        wheel.Add(node, kind, 20, 0);
    });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(wheel.HasEntries());
    EXPECT_EQ(wheel.NextDeadline(), 21u);
    EXPECT_EQ(RunUntil(wheel, 21), "b ");
}
}
