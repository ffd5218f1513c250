/*
 * Checks the small building blocks at their edges: the byte stream, checksum, hex text, repeating
 * calls, random numbers, clock, error text, and the key-value table with its text forms. Most
 * tests need nothing but their own objects, but the repeating calls run on their own while the
 * test polls counters, and the clock test swaps the time source for the length of a scope.
 * Expected values are written out as literals, so a change in growth, key comparison or text
 * format shows up here.
 */
#include "Network/Realtime/Records/Records.h"
#include "Network/Realtime/Support/ByteStream.h"
#include "Network/Realtime/Support/SupportRoutines.h"
#include "Network/Realtime/Tests/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

using namespace Realtime;

TEST(RealtimeByteStream, GrowsByDoublingAndFollowsThePosition)
{
    ByteStream empty(0);
    // Doubling a capacity of 0 would stay at 0, so the first write has to raise it to 1.
    empty.WriteByte(7);
    EXPECT_EQ(empty.Capacity(), 1);
    EXPECT_EQ(empty.Length(), 1);

    ByteStream four(4);
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    // Five bytes do not fit in 4, and one doubling to 8 is enough; the length counts only the
    // bytes written.
    four.Write(five, 0, 5);
    EXPECT_EQ(four.Capacity(), 8);
    EXPECT_EQ(four.Length(), 5);

    ByteStream stream(std::vector<uint8_t>{1, 2, 3, 4});
    // Setting a position past the end stretches the stream to it, from 4 bytes to 10.
    stream.SetPosition(10);
    EXPECT_EQ(stream.Length(), 10);
    stream.SetPosition(5);
    // Cutting the length to 2 pulls the position back from 5 to 2. That is the end, so ReadByte
    // gives -1 and Read gives 0 bytes.
    stream.SetLength(2);
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_EQ(stream.ReadByte(), -1);
    uint8_t out[4];
    EXPECT_EQ(stream.Read(out, 0, 4), 0);
}

TEST(RealtimeByteStream, SeekRefusesPositionsOutsideTheStream)
{
    ByteStream stream(std::vector<uint8_t>{1, 2, 3, 4});
    // The second argument picks the origin: 2 is the end (4 - 1 = 3), 1 the current position (3 +
    // 1 = 4), 0 the start. Unlike SetPosition, Seek does not stretch the stream: -1 and 5 are
    // refused, as is the unknown origin 3.
    EXPECT_EQ(stream.Seek(-1, 2), 3);
    EXPECT_EQ(stream.Seek(1, 1), 4);
    EXPECT_THROW(stream.Seek(-5, 1), std::invalid_argument);
    EXPECT_THROW(stream.Seek(5, 0), std::invalid_argument);
    EXPECT_THROW(stream.Seek(0, 3), std::invalid_argument);
    // The refused seeks must leave the position where the last good one put it.
    EXPECT_EQ(stream.Position(), 4);
}

TEST(RealtimeByteStream, CompactKeepsTheUnreadRest)
{
    ByteStream stream(std::vector<uint8_t>{1, 2, 3, 4});
    stream.SetPosition(1);
    stream.Compact();
    EXPECT_EQ(stream.CopyBytes(), (std::vector<uint8_t>{2, 3, 4}));
    EXPECT_EQ(stream.Position(), 0);
    // All three remaining bytes count as read, so compacting leaves an empty stream.
    stream.SetPosition(3);
    stream.Compact();
    EXPECT_EQ(stream.Length(), 0);
    EXPECT_EQ(stream.Position(), 0);
}

TEST(RealtimeSupport, Crc32IsTheUninvertedVariant)
{
    // The common CRC-32 of "123456789" is 0xCBF43926; the value here is its bitwise complement,
    // since the final inversion is left out. A zero or negative length reads nothing and returns
    // the starting value, all ones.
    struct Case
    {
        const char* text;
        int32_t length;
        uint32_t crc;
    } cases[] = {
        {"123456789", 9, 0x340BC6D9u},
        {"abc", 3, 0xCADBBE3Du},
        {"abc", 0, 0xFFFFFFFFu},
        {"abc", -4, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeCrc32(reinterpret_cast<const uint8_t*>(c.text), c.length), c.crc) << c.text << " " << c.length;
}

TEST(RealtimeSupport, FormatsBytesAsHyphenatedHex)
{
    const uint8_t bytes[] = {0, 26, 255};
    EXPECT_EQ(FormatBytes(bytes, 3), "00-1A-FF");
    EXPECT_EQ(FormatBytes(bytes, 0), "");
    EXPECT_EQ(FormatBytes(nullptr, 3), "");
}

TEST(RealtimeSupport, RepeatingCallRunsUntilItsCallbackAnswersFalse)
{
    std::atomic<int> once{0};
    std::atomic<int> thrice{0};
    StartRepeatingCall([&] { ++once; return false; }, 1);
    // Counts 1 and 2 answer true and 3 answers false, so the callback runs exactly three times.
    StartRepeatingCall([&] { return ++thrice < 3; }, 1, "rt-repeat");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((once.load() < 1 || thrice.load() < 3) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Gives a call that wrongly goes on time to raise its counter before the exact checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(once.load(), 1);
    EXPECT_EQ(thrice.load(), 3);
    CollectFinishedRepeatingCalls();
}

TEST(RealtimeSupport, SharedRandomStaysBelowTheLimitAndVaries)
{
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i)
    {
        const int32_t value = NextSharedRandom();
        ASSERT_GE(value, 0);
        // The upper limit is exclusive: the largest int32_t itself must not come up.
        ASSERT_LT(value, 0x7FFFFFFF);
        seen.insert(value);
    }
    // Among some two billion values, 200 draws hardly ever repeat; the margin allows a few that
    // do.
    EXPECT_GT(seen.size(), 190u);
    uint8_t a[32] = {}, b[32] = {};
    SecureRandomBytes(a, sizeof(a));
    SecureRandomBytes(b, sizeof(b));
    EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
}

TEST(RealtimeSupport, TheClockIsReplaceableAndWraps)
{
    {
        RealtimeTest::FakeClockScope clock(1000);
        EXPECT_EQ(TickCount(), 1000);
        RealtimeTest::g_FakeNow = INT32_MIN + 5;
        // The difference must survive the wrap: 4 ticks up to INT32_MAX, 1 to INT32_MIN and 5 more
        // make 10.
        EXPECT_EQ(TickDifference(TickCount(), INT32_MAX - 4), 10);
    }
    // Leaving the block ends the fake clock's scope, so the faked time must no longer be returned.
    EXPECT_NE(TickCount(), INT32_MIN + 5);
}

TEST(RealtimeSupport, ErrorDetailsGoToTheWriter)
{
    std::ostringstream out;
    WriteErrorDetails(std::runtime_error("broken pipe"), &out);
    const std::string text = out.str();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(text.rfind("broken pipe\n", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(RealtimeRecords, KeyValueTableKeysCompareByKindAndValue)
{
    KeyValueTable table;
    EXPECT_TRUE(table.GetItem(Value(int32_t(1))).IsNull());
    table.SetItem(Value(uint8_t(255)), Value("byte"));
    // The kind is part of the key: a byte 255 is not found by an int32 255.
    EXPECT_TRUE(table.GetItem(Value(int32_t(255))).IsNull());
    EXPECT_EQ(table.GetItem(Value(uint8_t(255))).Get<std::string>(), "byte");
    table.SetItem(Value("1"), Value(int32_t(1)));
    // Setting an existing key replaces its value, so the count stays at 2.
    table.SetItem(Value("1"), Value(int32_t(2)));
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.GetItem(Value("1")).Get<int32_t>(), 2);
    EXPECT_THROW(table.SetItem(Value(), Value(int32_t(1))), std::invalid_argument);
    EXPECT_THROW(table.GetItem(Value()), std::invalid_argument);

    // Past the short linear search the index finds the same keys.
    for (int32_t i = 0; i < 40; ++i)
        table.SetItem(Value(i), Value(int64_t(i) * 3));
    // A short 7 lives beside the int32 7, whose value is 7 * 3 = 21; neither may overwrite the
    // other.
    table.SetItem(Value(int16_t(7)), Value("short"));
    EXPECT_EQ(table.GetItem(Value(int32_t(7))).Get<int64_t>(), 21);
    EXPECT_EQ(table.GetItem(Value(int16_t(7))).Get<std::string>(), "short");
    EXPECT_TRUE(table.Remove(Value(int32_t(7))));
    EXPECT_TRUE(table.GetItem(Value(int32_t(7))).IsNull());
    // Removing one key must not lose another: 39 still gives 39 * 3 = 117.
    EXPECT_EQ(table.GetItem(Value(int32_t(39))).Get<int64_t>(), 117);
}

TEST(RealtimeRecords, TextFormsNameTheirValuesInOrder)
{
    KeyValueTable table;
    table.SetItem(Value(uint8_t(1)), Value());
    table.SetItem(Value("k"), Value(int32_t(5)));
    // In this typed form a byte key carries no type name and a null value leaves nothing after the
    // equals sign; the untyped form below writes null out.
    EXPECT_EQ(table.ToText(), "1=, (text)k=(int32)5");
    EXPECT_EQ(FormatTable(&table, false), "{1=null, k=5}");
    EXPECT_EQ(FormatTable(static_cast<const KeyValueTable*>(nullptr)), "null");

    OpResponse response;
    response.OpCode = 230;
    response.AnswerCode = -2;
    response.Params.Set(1, Value(Value::Bytes{1, 2, 3}));
    EXPECT_EQ(response.ToText(), "OperationResponse 230: ReturnCode: -2");
    // The full form adds the parameters, and a byte array appears by its length, not its contents.
    EXPECT_EQ(response.ToTextFull(), "OperationResponse 230: ReturnCode: -2 {(byte)1=(bytes)byte[3]} \"\"");
    EXPECT_TRUE(response.GetParameter(9).IsNull());

    EventRecord event;
    event.EventCode = 255;
    EXPECT_EQ(event.ToText(), "Event 255");
}
