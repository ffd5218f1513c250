// The package's byte store and log switch, driven as the writers and readers drive them.
#include <random>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"

namespace NetworkBufferTests
{
namespace
{
using SedgeEngine::Networking::FloatBitsConverter;
using SedgeEngine::Networking::LogFilter;
using SedgeEngine::Networking::NetworkBuffer;
using Bytes = NetworkBuffer::Bytes;

// The array is exactly as long as the list, so a count above the list's size is also above the
// array's. The tests of refused arguments rely on this.
Bytes* B(std::vector<uint8_t> values)
{
    Bytes* bytes = Bytes::New(intptr_t(values.size()));
    std::copy(values.begin(), values.end(), bytes->data());
    return bytes;
}

// Copies the bytes of the segment the buffer exposes, from its offset for its count, so the result
// does not change with later writes and leaves out unused storage.
std::vector<uint8_t> Written(NetworkBuffer* buffer)
{
    const NetworkBuffer::Segment segment = buffer->AsArraySegment();
    return std::vector<uint8_t>(segment.array->data() + segment.offset, segment.array->data() + segment.offset + segment.count);
}

using NetworkBufferTest = NetworkingTests::NetworkingTest;
}

// Storage grows in steps of one half until it is larger than the bytes held. 63 bytes fit in 64,
// but 64 bytes need 65 and so get 96. Writes of 64, 32 and 48 bytes total 64, 96 and 144, each of
// which fills the storage to its last byte and forces a step: 96, 144, 216.
TEST_F(NetworkBufferTest, GrowsByHalfAgainKeepingOneByteSpare)
{
    struct Case
    {
        std::vector<uint16_t> writes;
        int32_t capacity;
    };
    const Case cases[] = {
        {{63}, 64},
        {{64}, 96},
        {{63, 1}, 96},
        // 96 and 144 are passed over in one step.
        {{200}, 216},
        {{95}, 96},
        {{96}, 144},
        {{64, 32, 48}, 216},
    };
    for (const Case& c : cases)
    {
        NetworkBuffer* buffer = sr::New<NetworkBuffer>();
        std::vector<uint8_t> expected;
        for (uint16_t count : c.writes)
        {
            std::vector<uint8_t> values(count);
            // The pattern runs on from the earlier writes, so the second write of a row starts at
            // 64 rather than 0 and a block copied to the wrong place shows up.
            for (uint16_t i = 0; i < count; ++i)
                values[i] = uint8_t(expected.size() + i);
            buffer->WriteBytes(B(values), count);
            expected.insert(expected.end(), values.begin(), values.end());
        }
        // get_Length is the size of the storage, not the number of bytes written.
        EXPECT_EQ(buffer->get_Length(), c.capacity) << c.writes.size() << " writes, first " << c.writes[0];
        // Growth keeps what was written.
        EXPECT_EQ(Written(buffer), expected);
    }
}

TEST_F(NetworkBufferTest, WritesPutTheirBytesInArgumentOrder)
{
    NetworkBuffer* buffer = sr::New<NetworkBuffer>();
    buffer->WriteByte(1);
    buffer->WriteByte2(2, 3);
    buffer->WriteByte4(4, 5, 6, 7);
    buffer->WriteByte8(8, 9, 10, 11, 12, 13, 14, 15);
    // The count decides, not the array: 18 is in the array but must not be written.
    buffer->WriteBytes(B({16, 17, 18}), 2);
    EXPECT_EQ(Written(buffer), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
    buffer->SeekZero();
    EXPECT_EQ(buffer->get_Position(), 0u);
    EXPECT_EQ(buffer->ReadByte(), 1);
}

// The length is the cursor's position less 4, stored low byte first in the first two bytes. For
// 300 bytes it is 296, or 0x128, giving 0x28 and then 0x01.
TEST_F(NetworkBufferTest, FinishMessagePatchesTheBodyLength)
{
    struct Case
    {
        uint16_t position;
        uint8_t low, high;
    };
    for (const Case c : {Case{4, 0, 0}, Case{300, 0x28, 0x01}, Case{5, 1, 0}})
    {
        NetworkBuffer* buffer = sr::New<NetworkBuffer>();
        buffer->WriteBytes(Bytes::New(c.position), c.position);
        buffer->FinishMessage();
        const std::vector<uint8_t> frame = Written(buffer);
        EXPECT_EQ(frame[0], c.low) << c.position;
        EXPECT_EQ(frame[1], c.high) << c.position;
    }
}

// After the write the cursor is at the larger of its old position and offset + count. With 10
// bytes written, 5 at offset 0 end at 5 and leave it at 10, while 5 at offset 8 end at 13 and move
// it there.
TEST_F(NetworkBufferTest, WritesAtAnOffsetMoveTheCursorOnlyPastIt)
{
    struct Case
    {
        uint16_t before, offset, count;
        uint32_t position;
    };
    const Case cases[] = {
        {10, 0, 5, 10},
        {10, 8, 5, 13},
        {0, 2, 3, 5},
        // Past the first 64 KB: the room asked for is not cut to 16 bits.
        {0, 65000, 1000, 66000},
    };
    for (const Case& c : cases)
    {
        NetworkBuffer* buffer = sr::New<NetworkBuffer>();
        buffer->WriteBytes(Bytes::New(c.before), c.before);
        std::vector<uint8_t> source(c.count);
        for (uint16_t i = 0; i < c.count; ++i)
            source[i] = uint8_t(0xA0 + i);
        // Offset and count are 16-bit values, but their sum need not fit in 16 bits: 65000 + 1000
        // is 66000, which would be cut to 464.
        buffer->WriteBytesAtOffset(B(source), c.offset, c.count);
        EXPECT_EQ(buffer->get_Position(), c.position) << c.offset;
        // Strictly greater, because a byte of storage stays spare here too.
        ASSERT_GT(uint32_t(buffer->get_Length()), uint32_t(c.offset) + c.count);
        const std::vector<uint8_t> all = Written(buffer);
        EXPECT_TRUE(std::equal(source.begin(), source.end(), all.begin() + c.offset)) << c.offset;
    }
}

TEST_F(NetworkBufferTest, ReadsStopAtTheBytesHeldNotAtTheStorage)
{
    // A receive buffer of 100 bytes holding a 10-byte datagram: the stale tail is never read.
    Bytes* received = Bytes::New(100);
    for (int i = 0; i < 100; ++i)
        (*received)[i] = uint8_t(i);
    struct Case
    {
        NetworkBuffer* buffer;
        uint32_t readable;
    };
    NetworkBuffer* written = sr::New<NetworkBuffer>();
    written->WriteByte2(7, 8);
    written->SeekZero();
    NetworkBuffer* replaced = sr::New<NetworkBuffer>();
    replaced->Replace(received, 30);
    // A count above the array's length is cut to that length, so 500 over 100 bytes gives 100. A
    // written buffer can be read up to what was written, and a new one holds nothing to read.
    const Case cases[] = {
        {sr::New<NetworkBuffer>(received), 100},
        {sr::New<NetworkBuffer>(received, 10), 10},
        {sr::New<NetworkBuffer>(received, 500), 100},
        {written, 2},
        {replaced, 30},
        {sr::New<NetworkBuffer>(), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.readable);
        if (c.readable > 1)
        {
            // Up to the end exactly, in one read.
            Bytes* target = Bytes::New(c.readable - 1);
            c.buffer->ReadBytes(target, c.readable - 1);
            // Each received byte equals its index, so the last readable one is readable - 1. The
            // written buffer holds 7 and 8 instead.
            EXPECT_EQ(c.buffer->ReadByte(), c.buffer == written ? 8 : uint8_t(c.readable - 1));
        }
        EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { c.buffer->ReadByte(); }));
        // Back to the start, so that the next read is too long by exactly one byte, such as 11 of
        // 10.
        c.buffer->SeekZero();
        EXPECT_TRUE(Raises<System::IndexOutOfRangeException>(
            [&] { c.buffer->ReadBytes(Bytes::New(c.readable + 1), c.readable + 1); }));
        // A refused read takes nothing: the cursor has not moved.
        EXPECT_EQ(c.buffer->get_Position(), 0u);
    }
}

TEST_F(NetworkBufferTest, BadArgumentsAreRefused)
{
    NetworkBuffer* buffer = sr::New<NetworkBuffer>(B({1, 2, 3, 4}));
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { buffer->WriteBytes(B({1, 2}), 3); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { buffer->WriteBytesAtOffset(B({1}), 0, 2); }));
    // The buffer holds enough for this read; it is the target of one byte that is too short for
    // two.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { buffer->ReadBytes(Bytes::New(1), 2); }));
    // A null array is refused even when the count is 0.
    EXPECT_TRUE(RaisesArgumentNull([&] { buffer->WriteBytes(nullptr, 0); }, "buffer"));
    EXPECT_TRUE(RaisesArgumentNull([&] { buffer->ReadBytes(nullptr, 1); }, "buffer"));
    EXPECT_TRUE(RaisesArgumentNull([&] { buffer->Replace(nullptr); }, "buffer"));
    // The cast gives the null its array type, which a bare nullptr would not carry to the
    // constructor.
    EXPECT_TRUE(RaisesArgumentNull([&] { sr::New<NetworkBuffer>(static_cast<Bytes*>(nullptr)); }, "buffer"));
    // Nothing was lost on the way: the buffer still reads its four bytes.
    EXPECT_EQ(buffer->get_Position(), 0u);
    Bytes* all = Bytes::New(4);
    buffer->ReadBytes(all, 4);
    EXPECT_EQ((*all)[3], 4);
}

// Received bytes of any length read in any pieces: every read stays within them.
TEST_F(NetworkBufferTest, RandomReadsOfReceivedBytesStayWithinThem)
{
    // The fixed seed makes every run the same, so a failing round and step can be repeated.
    std::mt19937 random(121);
    for (int round = 0; round < 2000; ++round)
    {
        const uint32_t length = random() % 300;
        // Storage may be up to 49 bytes longer than what is held, so a read checked against the
        // storage alone would run into the tail without raising.
        Bytes* storage = Bytes::New(intptr_t(length + random() % 50));
        const uint32_t held = std::min<uint32_t>(length, uint32_t(storage->get_Length()));
        NetworkBuffer* buffer = sr::New<NetworkBuffer>(storage, held);
        uint32_t position = 0;
        for (int step = 0; step < 20; ++step)
        {
            const uint32_t count = random() % 80;
            // A read of no bytes fits even at the very end.
            const bool fits = position + count <= held;
            const bool raised = Raises<System::IndexOutOfRangeException>([&] {
                if (count == 1)
                    buffer->ReadByte();
                else
                    buffer->ReadBytes(Bytes::New(count), count);
            });
            ASSERT_EQ(raised, !fits) << round << " " << step;
            // The expected position moves only for reads that fit, so after a refused read a
            // shorter one can still succeed.
            if (fits)
                position += count;
            ASSERT_EQ(buffer->get_Position(), position);
        }
    }
}

// The bits are reinterpreted, not converted as numbers: 0x3F800000 has sign 0, exponent 127 less
// the bias of 127, and no fraction, which makes 1.0.
TEST_F(NetworkBufferTest, FloatBitsBecomeTheirValues)
{
    EXPECT_EQ(FloatBitsConverter::ToSingle(0x3F800000u), 1.0f);
    EXPECT_EQ(FloatBitsConverter::ToSingle(0xC0490FDBu), -3.14159274f);
    EXPECT_EQ(FloatBitsConverter::ToSingle(0x00000000u), 0.0f);
    EXPECT_EQ(FloatBitsConverter::ToDouble(0x3FF0000000000000ull), 1.0);
    EXPECT_EQ(FloatBitsConverter::ToDouble(0xC000000000000000ull), -2.0);
}

// A kind of line is enabled when the current level is not above its own. Level 4 leaves error and
// fatal, 6 leaves none, and -1 admits the same as 0.
TEST_F(NetworkBufferTest, TheLogFilterAdmitsLinesFromItsLevelUp)
{
    struct Case
    {
        int32_t level;
        bool dev, debug, info, warn, error, fatal;
    };
    const Case cases[] = {
        {2, false, false, true, true, true, true},
        {4, false, false, false, false, true, true},
        {-1, true, true, true, true, true, true},
        {0, true, true, true, true, true, true},
        {1, false, true, true, true, true, true},
        {5, false, false, false, false, false, true},
        {6, false, false, false, false, false, false},
    };
    // The level is shared by the whole process, and this expects the starting value, so a test
    // that changes it has to put it back.
    EXPECT_EQ(LogFilter::get_currentLogLevel(), 2);
    for (const Case& c : cases)
    {
        LogFilter::set_currentLogLevel(c.level);
        EXPECT_EQ(LogFilter::DevEnabled(), c.dev) << c.level;
        EXPECT_EQ(LogFilter::DebugEnabled(), c.debug) << c.level;
        EXPECT_EQ(LogFilter::InfoEnabled(), c.info) << c.level;
        EXPECT_EQ(LogFilter::WarnEnabled(), c.warn) << c.level;
        EXPECT_EQ(LogFilter::ErrorEnabled(), c.error) << c.level;
        EXPECT_EQ(LogFilter::FatalEnabled(), c.fatal) << c.level;
    }
    // Restores the level that was found at the start.
    LogFilter::set_currentLogLevel(2);
}
}
