/*
 * Feeds hand-built messages through Channel::Accept and compares what a sink was handed, then
 * checks the window of packet ids and the bandwidth bucket. Message puts header bytes before a
 * payload; Sequence and Fragments run a list of ids through a fresh channel and return the texts
 * delivered, in order, for the table tests. Accept answers whether a message was taken, which is
 * not the same as delivered: a held one is taken too. One-byte ids wrap at 256, so several rows
 * sit at the wrap or exactly 128 apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/VNET/VNETChannel.h"
#include "Modules/VNET/VNETFixedAllocator.h"
#include "Modules/VNET/VNETUtility.h"

using namespace VNET;

namespace
{
// Copies each payload during the call, because this sink does not keep the message. A state update
// is just counted: the channel keeps the state until TakeState.
struct RecordingSink : ChannelSink
{
    std::vector<std::string> delivered;
    int states = 0;
    void Deliver(MessagePtr message) override
    {
        delivered.emplace_back(reinterpret_cast<const char*>(message->Payload()), message->PayloadSize());
    }
    void StateAvailable(uint16_t, uint8_t) override { ++states; }
    void AssemblyFailed(uint16_t, uint8_t) override { ++failures; }
    int failures = 0;
};

// The header's length depends on the channel: one id byte for sequenced and state channels, three
// bytes for fragments, one for a combined fragment. Accept has to step over it, since the tests
// compare Payload() with the payload text alone.
MessagePtr Message(std::vector<uint8_t> header, const std::string& payload, bool combined = false)
{
    MessagePtr message(new ReceivedMessage());
    message->bytes = std::move(header);
    message->bytes.insert(message->bytes.end(), payload.begin(), payload.end());
    message->combinedPart = combined;
    return message;
}

typedef std::vector<std::string> Texts;

// One message per id: the payload names the id.
Texts Sequence(uint8_t qos, uint8_t acks, const std::vector<int>& ids, int startAfter = 0)
{
    Channel channel;
    // The acks value picks the window: 0 gives 128 ids, 1 gives 34 and 4 gives 130. The null
    // argument means no shared order group.
    channel.Setup(0, qos, WindowSize(acks), nullptr);
    RecordingSink sink;
    // Brings the channel up to startAfter, so that with 249 the id 250 is simply the next one.
    for (int id = 1; id <= startAfter; ++id)
        channel.Accept(Message({uint8_t(id)}, "warm"), sink);
    sink.delivered.clear();
    for (int id : ids)
        channel.Accept(Message({uint8_t(id)}, std::to_string(id)), sink);
    return sink.delivered;
}

TEST(VNETChannel, SequencedAcceptance)
{
    struct Case
    {
        const char* name;
        uint8_t qos, acks;
        std::vector<int> ids;
        int startAfter;
        Texts delivered;
    };
    // Unreliable rows compare with the last id taken, modulo 256. From 250 to 3 is 9 steps on, so
    // 3 is newer. 130 and 2 are 128 apart both ways, and there the lower number counts as newer: 2
    // follows 130, but 130 does not follow 2. Reliable rows expect id 1 first: with a window of
    // 34, id 34 is 33 ahead and held, id 35 is 34 ahead and dropped. Both rows deliver just "1";
    // the countdown after the table shows the difference.
    const Case cases[] = {
        {"unreliable drops the older", UnreliableSequenced, 0, {5, 7, 6}, 0, {"5", "7"}},
        {"unreliable across the wrap", UnreliableSequenced, 0, {250, 3}, 249, {"250", "3"}},
        {"unreliable repeats", UnreliableSequenced, 0, {1, 1, 2}, 0, {"1", "2"}},
        {"unreliable at 130 takes 2, half the range on", UnreliableSequenced, 0, {130, 2}, 129, {"130", "2"}},
        {"unreliable at 2 drops 130, half the range back", UnreliableSequenced, 0, {2, 130}, 1, {"2"}},
        {"unreliable at 128 takes 0", UnreliableSequenced, 0, {128, 0}, 127, {"128", "0"}},
        {"reliable waits for the first", ReliableSequenced, 1, {2, 3, 1}, 0, {"1", "2", "3"}},
        {"reliable holds a gap", ReliableSequenced, 1, {2, 4, 3}, 0, {}},
        {"reliable W ahead is dropped", ReliableSequenced, 1, {35, 1}, 0, {"1"}},
        {"reliable W - 1 ahead is held", ReliableSequenced, 1, {34, 1}, 0, {"1"}},
        {"reliable repeat of a held id", ReliableSequenced, 0, {3, 3, 2, 1, 1}, 0, {"1", "2", "3"}},
        {"reliable across the wrap", ReliableSequenced, 4, {0, 255, 1}, 254, {"255", "0", "1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sequence(c.qos, c.acks, c.ids, c.startAfter), c.delivered) << c.name;

    // The held id W - 1 ahead comes out once the ids before it are there.
    std::vector<int> all;
    for (int id = 34; id >= 1; --id)
        all.push_back(id);
    EXPECT_EQ(Sequence(ReliableSequenced, 1, all).size(), 34u);
}

// A state channel keeps one pending message, which a newer one replaces. Three ids raise three
// signals, yet TakeState hands out s3 once and is then empty. The late id 2 is refused without a
// signal.
TEST(VNETChannel, StateUpdatesHandOutTheNewest)
{
    for (uint8_t qos : {StateUpdate, ReliableStateUpdate})
    {
        Channel channel;
        channel.Setup(2, qos, 128, nullptr);
        RecordingSink sink;
        for (int id : {1, 2, 3})
            EXPECT_TRUE(channel.Accept(Message({uint8_t(id)}, "s" + std::to_string(id)), sink));
        EXPECT_FALSE(channel.Accept(Message({2}, "old"), sink));
        EXPECT_EQ(sink.states, 3);
        MessagePtr state = channel.TakeState();
        ASSERT_TRUE(state);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(state->Payload()), state->PayloadSize()), "s3");
        EXPECT_FALSE(channel.TakeState());
        EXPECT_TRUE(sink.delivered.empty());
    }
}

TEST(VNETChannel, StateUpdatesAtHalfTheRangeFollowTheNewerRule)
{
    struct Case
    {
        uint8_t last, next;
        bool taken;
    };
    // At a distance of 128 the lower number is the newer, so 2 follows 130 and 0 follows 128, but
    // not the reverse. 127 to 0 is 129 steps on, which counts as older. A last id of 0 is reached
    // by walking to 256, which the cast wraps.
    const Case cases[] = {{130, 2, true}, {2, 130, false}, {128, 0, true}, {0, 128, false}, {0, 127, true}, {127, 0, false}};
    for (uint8_t qos : {StateUpdate, ReliableStateUpdate})
        for (const Case& c : cases)
        {
            Channel channel;
            channel.Setup(2, qos, 128, nullptr);
            RecordingSink sink;
            // Walked up one by one so that each step is plainly newer.
            for (int id = 1; id <= (c.last ? c.last : 256); ++id)
                ASSERT_TRUE(channel.Accept(Message({uint8_t(id)}, "walk"), sink));
            EXPECT_EQ(channel.Accept(Message({c.next}, "next"), sink), c.taken) << int(c.last) << " then " << int(c.next);
        }
}

struct Fragment
{
    int id, index, total;
    std::string text;
};

Texts Fragments(uint8_t qos, const std::vector<Fragment>& fragments, uint8_t acks = 0)
{
    Channel channel;
    channel.Setup(0, qos, WindowSize(acks), nullptr);
    RecordingSink sink;
    for (const Fragment& f : fragments)
        channel.Accept(Message({uint8_t(f.id), uint8_t(f.index), uint8_t(f.total)}, f.text), sink);
    return sink.delivered;
}

TEST(VNETChannel, FragmentsReassemble)
{
    struct Case
    {
        const char* name;
        uint8_t qos;
        std::vector<Fragment> fragments;
        Texts delivered;
    };
    // Pieces are joined by index whatever their order. Unsequenced channels deliver a message once
    // it is complete, so id 2 can overtake id 1; sequenced ones hold id 2 while id 1 is
    // incomplete. The first fragment fixes the total: after a total of 2, a fragment claiming 3 is
    // dropped and the message still completes. A bad index or a total of 0 does not use up the id,
    // so "z" arrives under id 1.
    const Case cases[] = {
        {"2, 0, 1 in fragment order", UnreliableFragmented, {{1, 2, 3, "C"}, {1, 0, 3, "A"}, {1, 1, 3, "B"}}, {"ABC"}},
        {"unsequenced out of id order", ReliableFragmented, {{2, 0, 1, "two"}, {1, 1, 2, "e"}, {1, 0, 2, "on"}}, {"two", "one"}},
        {"sequenced waits for the earlier id", ReliableFragmentedSequenced,
            {{2, 0, 1, "two"}, {1, 1, 2, "e"}, {1, 0, 2, "on"}, {3, 0, 1, "three"}}, {"one", "two", "three"}},
        {"unreliable sequenced", UnreliableFragmentedSequenced, {{1, 0, 2, "a"}, {2, 0, 1, "b"}, {1, 1, 2, "c"}}, {"ac", "b"}},
        {"repeated index", UnreliableFragmented, {{1, 0, 2, "a"}, {1, 0, 2, "a"}, {1, 1, 2, "b"}}, {"ab"}},
        {"totals that disagree", UnreliableFragmented, {{1, 0, 2, "a"}, {1, 1, 3, "x"}, {1, 1, 2, "b"}}, {"ab"}},
        {"index beyond the total", UnreliableFragmented, {{1, 3, 2, "x"}, {1, 0, 0, "y"}, {1, 0, 1, "z"}}, {"z"}},
        {"a finished id again", ReliableFragmented, {{1, 0, 1, "a"}, {1, 0, 1, "a"}, {2, 0, 1, "b"}}, {"a", "b"}},
        {"older than the base", UnreliableFragmented, {{1, 0, 1, "a"}, {2, 0, 1, "b"}, {1, 0, 1, "again"}}, {"a", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fragments(c.qos, c.fragments), c.delivered) << c.name;

    // An unreliable id far ahead pushes out what the window held.
    EXPECT_EQ(Fragments(UnreliableFragmentedSequenced, {{1, 0, 2, "lost"}, {40, 0, 1, "far"}, {41, 0, 1, "next"}}, 1),
        (Texts{"far", "next"}));
    // A reliable id W ahead is refused.
    EXPECT_EQ(Fragments(ReliableFragmentedSequenced, {{35, 0, 1, "far"}, {1, 0, 1, "first"}}, 1), (Texts{"first"}));
}

// Keeps what it is given, as events not yet read do.
struct HoldingSink : RecordingSink
{
    std::vector<MessagePtr> held;
    void Deliver(MessagePtr message) override
    {
        // The payload must be read before the next line moves the message away.
        delivered.emplace_back(reinterpret_cast<const char*>(message->Payload()), message->PayloadSize());
        held.push_back(std::move(message));
    }
};

TEST(VNETChannel, ReassembledMessagesLiveInTheMemoryGivenUntilDropped)
{
    for (uint8_t qos : {ReliableFragmented, ReliableFragmentedSequenced, UnreliableFragmented})
    {
        SCOPED_TRACE(int(qos));
        // Room for two messages of 300 bytes, not three.
        VNET::FixedLinearAllocator memory("Test", 700);
        Channel channel;
        channel.Setup(0, qos, 128, nullptr, &memory);
        HoldingSink sink;
        auto arrive = [&](uint8_t id, char fill) {
            for (uint8_t i = 0; i < 3; ++i)
                channel.Accept(Message({id, i, 3}, std::string(100, char(fill + i))), sink);
            return std::string(100, fill) + std::string(100, char(fill + 1)) + std::string(100, char(fill + 2));
        };
        // The two declarators run left to right, so id 1 arrives before id 2. They take 600 of the
        // 700 bytes, which leaves 100 where id 3 needs 300.
        const std::string first = arrive(1, 'a'), second = arrive(2, 'd');
        arrive(3, 'g');
        // Three fragments of the message that did not fit raise one failure. Its id does not block
        // a sequenced channel either: id 4 is delivered below.
        EXPECT_EQ(sink.failures, 1);
        EXPECT_EQ(sink.delivered, (Texts{first, second}));
        EXPECT_EQ(memory.InUse(), 600u);
        // The first read: its memory serves the next message.
        sink.held.erase(sink.held.begin());
        const std::string fourth = arrive(4, 'j');
        EXPECT_EQ(sink.failures, 1);
        EXPECT_EQ(sink.delivered, (Texts{first, second, fourth}));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.held.back()->Payload()), sink.held.back()->PayloadSize()), fourth);
        // A message of one fragment keeps its own record and takes none of it.
        channel.Accept(Message({5, 0, 1}, "x"), sink);
        EXPECT_EQ(sink.delivered.back(), "x");
        sink.held.clear();
        EXPECT_EQ(memory.InUse(), 0u);
    }
}

// With combinedPart set the header ends after the id, and the message counts as whole. Reading an
// index and a total as well would eat two bytes of the payload.
TEST(VNETChannel, CombinedFragmentsCarryOnlyTheirId)
{
    Channel channel;
    channel.Setup(0, ReliableFragmentedSequenced, 128, nullptr);
    RecordingSink sink;
    EXPECT_TRUE(channel.Accept(Message({2}, "second", true), sink));
    EXPECT_TRUE(channel.Accept(Message({1}, "first", true), sink));
    EXPECT_EQ(sink.delivered, (Texts{"first", "second"}));
}

// Both channels use one OrderWindow. An unreliable message carries the order id of the reliable
// message it was sent after, then a 16-bit sequence, high byte first. It passes when that order id
// is the last one delivered, 0 at the start.
TEST(VNETChannel, SharedOrderGroups)
{
    OrderWindow group;
    Channel reliable, unreliable;
    reliable.Setup(0, Reliable, 34, &group);
    unreliable.Setup(1, Unreliable, 34, &group);
    RecordingSink sink;
    auto sendReliable = [&](int order, const char* text) { return reliable.Accept(Message({uint8_t(order)}, text), sink); };
    auto sendUnreliable = [&](int order, int sequence, const char* text) {
        return unreliable.Accept(Message({uint8_t(order), uint8_t(sequence >> 8), uint8_t(sequence)}, text), sink);
    };
    EXPECT_TRUE(sendUnreliable(0, 1, "u0.1"));
    // Reliable 2 before 1: held; the unreliable message sent after 2 waits for nothing and is dropped.
    EXPECT_TRUE(sendReliable(2, "r2"));
    EXPECT_FALSE(sendUnreliable(2, 1, "u2.1"));
    EXPECT_TRUE(sendReliable(1, "r1"));
    // This is the last order id delivered, not the next: r1 released the held r2, and the value is
    // 2.
    EXPECT_EQ(group.expectedOrderId, 2);
    EXPECT_TRUE(sendUnreliable(2, 2, "u2.2"));
    // Under one order id a sequence lower than the last is dropped, but an equal one passes, so
    // sequence 2 is delivered twice.
    EXPECT_FALSE(sendUnreliable(2, 1, "u2.1 late"));
    EXPECT_TRUE(sendUnreliable(2, 2, "u2.2 again"));
    EXPECT_FALSE(sendUnreliable(1, 5, "u1.5 stale"));
    EXPECT_FALSE(sendReliable(1, "r1 again"));
    EXPECT_EQ(sink.delivered, (Texts{"u0.1", "r1", "r2", "u2.2", "u2.2 again"}));
}

// An empty message lacks even its id. The later two are one byte short: fragments need three
// header bytes, and so does an Unreliable channel in an order group.
TEST(VNETChannel, ShortHeadersAreDropped)
{
    for (uint8_t qos : {UnreliableSequenced, ReliableSequenced, StateUpdate, UnreliableFragmented, ReliableFragmentedSequenced})
    {
        Channel channel;
        channel.Setup(0, qos, 128, nullptr);
        RecordingSink sink;
        EXPECT_FALSE(channel.Accept(Message({}, ""), sink)) << int(qos);
    }
    Channel fragmented;
    fragmented.Setup(0, UnreliableFragmented, 128, nullptr);
    RecordingSink sink;
    EXPECT_FALSE(fragmented.Accept(Message({1, 0}, ""), sink));
    OrderWindow group;
    Channel unreliable;
    unreliable.Setup(0, Unreliable, 128, &group);
    EXPECT_FALSE(unreliable.Accept(Message({0, 0}, ""), sink));
    EXPECT_TRUE(sink.delivered.empty());
}

// Reset drops the held id 2 and expects id 1 again; were 2 still held, it would come out after
// "fresh". For state the last id must go too, or 1 would be older than 9.
TEST(VNETChannel, ResetForgetsWhatWasHeld)
{
    Channel channel;
    channel.Setup(0, ReliableSequenced, 34, nullptr);
    RecordingSink sink;
    channel.Accept(Message({2}, "held"), sink);
    channel.Reset();
    channel.Accept(Message({1}, "fresh"), sink);
    EXPECT_EQ(sink.delivered, (Texts{"fresh"}));

    Channel state;
    state.Setup(0, StateUpdate, 34, nullptr);
    state.Accept(Message({9}, "old"), sink);
    state.Reset();
    EXPECT_FALSE(state.TakeState());
    EXPECT_TRUE(state.Accept(Message({1}, "new"), sink));
}

TEST(VNETPacketIdWindow, DuplicatesAndLosses)
{
    PacketIdWindow window;
    int lost = 99;
    EXPECT_FALSE(window.Check(5, lost));
    EXPECT_EQ(lost, 0);
    window.Start(100);
    struct Step
    {
        uint16_t id;
        bool duplicate;
        int lost;
    };
    // The window covers 512 ids, and a skipped id counts as lost only when it falls out. 614
    // pushes out 102, lost; 616 pushes out 103, which came late, and 104, lost. 1129 is 513 ahead
    // of 616, so Check reports -1. 1128 is 512 ahead and pushes out 105 to 616: of these 512 ids
    // 105, 613, 614 and 616 had come, which leaves 508.
    const Step steps[] = {
        {101, false, 0},
        {101, true, 0},
        {105, false, 0},
        {103, false, 0},
        {103, true, 0},
        // 102 and 104 leave the window 512 ids after they were skipped.
        {613, false, 0},
        {614, false, 1},
        {616, false, 1},
        // 512 below the newest: outside, not a duplicate, changes nothing.
        {104, false, 0},
        {104, false, 0},
        // Too far ahead: broken, the window stays.
        {1129, false, -1},
        {616, true, 0},
        // Everything in the window is passed: 106 to 612 and 615 were never received.
        {1128, false, 508},
    };
    for (const Step& s : steps)
    {
        EXPECT_EQ(window.Check(s.id, lost), s.duplicate) << s.id;
        EXPECT_EQ(lost, s.lost) << s.id;
    }

    PacketIdWindow jump;
    jump.Start(100);
    EXPECT_FALSE(jump.Check(700, lost));
    EXPECT_EQ(lost, -1);
    // Across the wrap of 16 bits.
    PacketIdWindow wrap;
    wrap.Start(65535);
    EXPECT_FALSE(wrap.Check(0, lost));
    // The id given to Start counts as received, so seeing it again is a duplicate.
    EXPECT_TRUE(wrap.Check(65535, lost));
    wrap.Reset();
    EXPECT_FALSE(wrap.IsStarted());
    EXPECT_FALSE(wrap.Check(0, lost));
}
}

namespace
{
TEST(VNETBandwidthBucket, StartTakeAndAdapt)
{
    struct StartCase
    {
        uint32_t rate;
        float factor;
        uint32_t started;
        int32_t tokens;
    };
    // The bucket starts full at rate times factor, 150000 x 2.0 = 300000, but a factor of 0.5 does
    // not shrink it below the rate. At factor 1.0 the rate of 300000000 is cut to 268435455; at
    // 2.0 it stands.
    for (const StartCase& c : {StartCase{150000, 2.0f, 150000, 300000}, StartCase{300000000, 1.0f, 268435455, 268435455},
             StartCase{300000000, 2.0f, 300000000, 600000000}, StartCase{1000, 0.5f, 1000, 1000}})
    {
        BandwidthBucket bucket;
        bucket.Start(100, c.rate, true, c.factor);
        EXPECT_EQ(bucket.Rate(), c.started) << c.rate << " x " << c.factor;
        EXPECT_EQ(bucket.Tokens(), c.tokens) << c.rate << " x " << c.factor;
    }

    BandwidthBucket bucket;
    bucket.Start(0, 1000, true, 1.0f);
    EXPECT_EQ(bucket.Take(0, 600), 0u);
    // 400 left: 500 more wait for 100 bytes at 1000 per second.
    EXPECT_EQ(bucket.Take(0, 500), 100u);
    EXPECT_EQ(bucket.Tokens(), 400);
    // The refused Take removed nothing, so 100 ms of refill brings the 400 tokens to exactly 500.
    EXPECT_EQ(bucket.Take(100, 500), 0u);
    EXPECT_EQ(bucket.Tokens(), 0);
    // Refills stop at the capacity.
    EXPECT_EQ(bucket.Take(60000, 0), 0u);
    EXPECT_EQ(bucket.Tokens(), 1000);
    bucket.Charge(48);
    EXPECT_EQ(bucket.Tokens(), 952);
    bucket.Charge(5000);
    EXPECT_EQ(bucket.Tokens(), 0);

    // Down by an eighth while overflowing, up again but never past the start.
    EXPECT_EQ(bucket.Adapt(true), 875u);
    // 875 / 8 is 109, which gives 984; 123 more would be 1107, so the start of 1000 holds it.
    EXPECT_EQ(bucket.Adapt(false), 984u);
    EXPECT_EQ(bucket.Adapt(false), 1000u);
    BandwidthBucket tiny;
    tiny.Start(0, 7, true, 1.0f);
    // The fall is 7/8 of the rate rounded down: 49 / 8 = 6.
    EXPECT_EQ(tiny.Adapt(true), 6u);
    // An eighth of 6 rounds to nothing: doubled instead, up to the start.
    EXPECT_EQ(tiny.Adapt(false), 7u);
    BandwidthBucket none;
    none.Start(0, 1, true, 1.0f);
    // 7/8 of 1 rounds to 0. Nothing refills at that rate, so Take answers the largest wait.
    EXPECT_EQ(none.Adapt(true), 0u);
    EXPECT_EQ(none.Take(10, 5), 0xFFFFFFFFu);

    // With a floor the rate falls to it and no further; a rate already below stays.
    struct Floor
    {
        uint32_t start, floor, rounds, rate;
    };
    // 875 is raised to the floor of 900 and stays there. Above its floor, 1000 falls to 875 and
    // then to 6125 / 8 = 765. A start of 50 under a floor of 100 is not lifted, and a floor of 1
    // keeps the rate from reaching 0.
    const Floor floors[] = {{1000, 900, 1, 900}, {1000, 900, 5, 900}, {1000, 100, 2, 765}, {50, 100, 3, 50}, {1, 1, 4, 1}};
    for (const Floor& f : floors)
    {
        BandwidthBucket floored;
        floored.Start(0, f.start, true, 1.0f);
        uint32_t rate = f.start;
        for (uint32_t i = 0; i < f.rounds; ++i)
            rate = floored.Adapt(true, f.floor);
        EXPECT_EQ(rate, f.rate) << f.start << " " << f.floor << " " << f.rounds;
    }
}
}
