/*
 * Checks the arithmetic and the text output of the traffic and message counters, and the bounded
 * history of command traces. The tests set totals, callback times or trace entries directly, with
 * no connection, then compare derived values and exact strings. Dispatch gaps depend on the fake
 * clock, so that part runs inside a clock scope; the traces are bounded by the history size that
 * is also handed to each add call.
 */
#include "Network/Realtime/Diagnostics/CommandTrace.h"
#include "Network/Realtime/Diagnostics/TrafficCounters.h"
#include "Network/Realtime/Support/SupportRoutines.h"
#include "Network/Realtime/Tests/UdpTestSupport.h"

#include <gtest/gtest.h>

using namespace RealtimeTest;

TEST(RealtimeCounters, DatagramTotalsAddTheHeaderPerDatagram)
{
    TrafficCounters udp(12), tcp(0);
    for (TrafficCounters* counters : {&udp, &tcp})
    {
        counters->DatagramCount = 10;
        counters->CountReliable(60);
        counters->CountControl(40);
    }
    // Ten datagrams carry 60 + 40 command bytes. A 12-byte header on each adds 120, giving 220,
    // while a header of 0 leaves 100.
    EXPECT_EQ(udp.DatagramBytesTotal(), 220);
    EXPECT_EQ(tcp.DatagramBytesTotal(), 100);
    EXPECT_EQ(udp.ToText(), "TotalPacketBytes: 220 TotalCommandBytes: 100 TotalPacketCount: 10 TotalCommandsInPackets: 0");
}

TEST(RealtimeCounters, GapsAndSlowestCallbacks)
{
    MessageCounters counters;
    {
        FakeClockScope clock(5000);
        counters.DispatchPassCalled();
        // The first call has no earlier one to measure from, so it must not count as a gap.
        EXPECT_EQ(counters.LongestDispatchGapMs, 0);
        g_FakeNow += 40;
        counters.DispatchPassCalled();
        g_FakeNow += 10;
        counters.DispatchPassCalled();
        EXPECT_EQ(counters.LongestDispatchGapMs, 40);
        EXPECT_EQ(counters.DispatchPassCalls, 3);
        EXPECT_EQ(counters.LastDispatchCallTick, 5050);
    }

    counters.RecordEventCallback(3, 7);
    counters.RecordEventCallback(4, 7);
    // An equal time of 7 ms does not replace the code recorded first.
    EXPECT_EQ(counters.SlowestEventCode, 3);
    counters.RecordResponseCallback(230, 2);
    counters.CountResult(10);
    counters.CountEvent(5);
    counters.CountOperation(20);
    EXPECT_EQ(counters.MessagesTotal(), 3);
    EXPECT_EQ(counters.MessagesIn(), 2);
    EXPECT_EQ(counters.VitalText(),
        "longestDeltaBetweenSending: 0ms longestDeltaBetweenDispatching: 40ms longestEventCallback: 7ms "
        "longestEventCallbackCode: 3 longestOpResponseCallback: 2ms longestOpResponseCallbackOpCode: 230 "
        "sendOutgoingCommandsCalls: 0 dispatchIncomingCommandsCalls: 3");
}

TEST(RealtimeTraces, KeepTheLastEntriesUpToTheHistorySize)
{
    CommandTraces traces;
    traces.InitTraces(3);
    for (int i = 1; i <= 5; ++i)
    {
        auto entry = std::make_unique<SentReliableTrace>();
        entry->sequence = i;
        traces.AddOutgoing(3, std::move(entry));
    }
    const auto texts = traces.OutgoingTexts();
    ASSERT_EQ(texts.size(), 3u);
    // Five entries with room for three push out sequences 1 and 2, so 3 is now the oldest.
    EXPECT_EQ(texts.front(), "0\t0\t3\t0\t0\t0\t0\t0\tsent");

    auto ack = std::make_unique<AckReceivedTrace>();
    ack->time = 1250;
    ack->ackedSendTime = 1000;
    EXPECT_EQ(ack->ToText(), "1250\t0\t0\t0\t0\t1000\t250");

    CommandTraces off;
    off.InitTraces(0);
    off.AddOutgoing(0, std::make_unique<SentReliableTrace>());
    off.AddIncoming(0, std::make_unique<IncomingReliableTrace>());
    EXPECT_TRUE(off.OutgoingTexts().empty());
    EXPECT_FALSE(off.Enabled());
}
