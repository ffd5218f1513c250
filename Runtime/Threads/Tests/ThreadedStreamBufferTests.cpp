/*
 * Exercises the stream buffer in three uses: a ring passing values from a writer to a reader, a
 * growable recording, and a read-only replay of that recording. The single-threaded ring tests
 * write, submit, read and release in turn, so positions can be checked exactly at the wrap. Two of
 * the threaded tests count the reader's mismatches in an atomic and look at it after joining. The
 * last one counts calls of a spin callback to tell spinning from sleeping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadedStreamBuffer.h"

namespace
{
// Eight 4-byte words make 32 bytes, exactly the largest chunk the first test expects of a 64-byte
// ring.
struct Block32
{
    uint32_t words[8];
};
}

TEST(ThreadedStreamBufferTest, ValuePastRingEndWrapsToStartOnBothSides)
{
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 64);
    EXPECT_EQ(32u, buffer.GetMaxChunk());
    for (uint32_t i = 0; i < 10; ++i)
        buffer.WriteValueType<uint32_t>(i);
    buffer.WriteSubmitData();
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(i, buffer.ReadValueType<uint32_t>());
    // Gives the 40 bytes read so far back to the writer, which needs offsets 0 to 31 again for the
    // block below.
    buffer.ReadReleaseData();
    EXPECT_EQ(40u, buffer.GetReadPosition());

    Block32 block;
    for (uint32_t i = 0; i < 8; ++i)
        block.words[i] = 100 + i;
    buffer.WriteValueType(block);  // 40 + 32 passes 64: placed at 0
    buffer.WriteSubmitData();
    EXPECT_EQ(32u, buffer.GetWritePosition());
    Block32 out = buffer.ReadValueType<Block32>();
    EXPECT_EQ(0, std::memcmp(&block, &out, sizeof(block)));
    EXPECT_EQ(32u, buffer.GetReadPosition());
}

// A record the writer placed at the start because it did not fit before the
// ring's end is found there by a reader taking it in smaller values too.
TEST(ThreadedStreamBufferTest, RecordPlacedAtTheStartIsReadThereInSmallerValues)
{
    struct Three
    {
        uint32_t a, b, c;
    };
    struct Case
    {
        uint32_t before;  // bytes written and read ahead of the record
        uint32_t position;  // reader position after the record
    };
    // 52 + 12 is exactly 64, so the record still fits and the reader stops at 64, not 0. 56 + 12
    // and 60 + 12 pass the end, so the record starts at 0 and the reader stops at 12. The 8 or 4
    // bytes left at the end have room for a word, yet the reader must skip them.
    const Case cases[] = {{52, 64}, {56, 12}, {60, 12}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.before);
        ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 64);
        for (uint32_t i = 0; i < c.before / 4; ++i)
            buffer.WriteValueType<uint32_t>(0xAAAAAAAAu);
        buffer.WriteSubmitData();
        for (uint32_t i = 0; i < c.before / 4; ++i)
            buffer.ReadValueType<uint32_t>();
        buffer.ReadReleaseData();
        buffer.WriteValueType(Three {1, 0xFFFFFFFFu, 3});
        buffer.WriteValueType<uint32_t>(4);
        buffer.WriteSubmitData();
        EXPECT_EQ(1u, buffer.ReadValueType<uint32_t>());
        EXPECT_EQ(0xFFFFFFFFu, buffer.ReadValueType<uint32_t>());
        EXPECT_EQ(3u, buffer.ReadValueType<uint32_t>());
        EXPECT_EQ(c.position, buffer.GetReadPosition());
        EXPECT_EQ(4u, buffer.ReadValueType<uint32_t>()) << "the values after the record stay in step";
    }
}

TEST(ThreadedStreamBufferTest, GrowableRecordsAndReplaysReadOnly)
{
    ThreadedStreamBuffer recorder(kMemThread);
    recorder.Create(ThreadedStreamBuffer::kModeGrowable, 0);
    EXPECT_EQ(0u, recorder.GetCurrentSize());
    recorder.WriteValueType<uint32_t>(7);
    EXPECT_EQ(4u, recorder.GetCurrentSize());
    std::vector<uint8_t> big(5000);
    // 7 is odd, so 256 neighbouring bytes all differ and a block copied a few bytes off does not
    // compare equal.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    // Together with the 4 bytes before it this passes 4,096, so the storage has to grow and keep
    // the value already recorded.
    recorder.WriteStreamingData(big.data(), uint32_t(big.size()));
    recorder.WriteValueType<uint64_t>(0x1122334455667788ull);
    const size_t recorded = recorder.GetCurrentSize();

    ThreadedStreamBuffer replay(recorder.GetReadBuffer(), recorded);
    EXPECT_EQ(7u, replay.ReadValueType<uint32_t>());
    std::vector<uint8_t> back(big.size());
    replay.ReadStreamingData(back.data(), uint32_t(back.size()));
    EXPECT_EQ(big, back);
    EXPECT_EQ(0x1122334455667788ull, replay.ReadValueType<uint64_t>());

    // Reset comes after the last replay read, because the replay was built on the recorder's own
    // buffer pointer.
    recorder.ResetGrowable();
    EXPECT_EQ(0u, recorder.GetCurrentSize());
}

TEST(ThreadedStreamBufferTest, GrowableStartsAt4096ThenDoubles)
{
    ThreadedStreamBuffer recorder(ThreadedStreamBuffer::kModeGrowable, 0);
    std::vector<uint8_t> data(4000, 1);
    // Reserving counts as writing: the size moves on by 4,000 although no byte is copied in.
    recorder.GetWritePointer(4000, 4);
    ThreadedStreamBuffer view(recorder.GetReadBuffer(), 0);
    // The storage grew to 4,096 bytes: 96 more fit without growing.
    const void* before = recorder.GetReadBuffer();
    recorder.GetWritePointer(96, 4);
    EXPECT_EQ(before, recorder.GetReadBuffer());
    recorder.GetWritePointer(4, 4);  // 4,100 bytes: doubles to 8,192
    recorder.GetWritePointer(8192 - 4100, 4);
    EXPECT_EQ(8192u, recorder.GetCurrentSize());
}

// A block four times larger than the ring passes while the reader drains it,
// with values around it; both sides sleep and wake many times.
TEST(ThreadedStreamBufferTest, WriterAndReaderThreadsStreamLargeBlocks)
{
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 256);
    const int kRounds = 2000;
    std::vector<uint8_t> block(1024);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 13 + 1);
    std::atomic<int> errors { 0 };
    std::thread reader([&] {
        std::vector<uint8_t> in(block.size());
        for (int r = 0; r < kRounds; ++r)
        {
            if (buffer.ReadValueType<uint32_t>() != uint32_t(r))
                errors.fetch_add(1);
            const uint32_t size = buffer.ReadValueType<uint32_t>();
            // A null destination still has to consume the block, or the next round number would be
            // read from the middle of it. The alignment, 16 on odd rounds and 4 on even ones,
            // matches the writer's call.
            buffer.ReadStreamingData(r % 5 == 0 ? nullptr : in.data(), size, 0, r % 2 ? 16 : 4);
            if (r % 5 != 0 && std::memcmp(in.data(), block.data(), size) != 0)
                errors.fetch_add(1);
            buffer.ReadReleaseData();
        }
    });
    for (int r = 0; r < kRounds; ++r)
    {
        buffer.WriteValueType<uint32_t>(uint32_t(r));
        // Every third round sends all 1,024 bytes, the others 1 to 200: round 6 sends 1,024 and
        // round 7 sends 8.
        const uint32_t size = uint32_t(r % 3 == 0 ? block.size() : 1 + r % 200);
        buffer.WriteValueType<uint32_t>(size);
        buffer.WriteStreamingData(block.data(), size, 0, r % 2 ? 16 : 4);
        buffer.WriteSubmitData();
    }
    reader.join();
    EXPECT_EQ(0, errors.load());
}

// Records of many sizes written whole and read back one word at a time, on two
// threads, over a ring they wrap round many times.
TEST(ThreadedStreamBufferTest, RecordsReadInWordsStayInStepOverManyWraps)
{
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 256);
    const uint32_t kRecords = 20000;
    // Gives 1 to 13 words, at most 52 bytes, which fits the 16-word array below. Both threads call
    // it, so the reader knows each length without its being sent: record 1 has 8 words, record 2
    // has 2.
    const auto wordsOf = [](uint32_t r) { return 1 + (r * 7) % 13; };
    std::atomic<int> errors { 0 };
    std::thread reader([&] {
        for (uint32_t r = 0; r < kRecords; ++r)
        {
            for (uint32_t w = 0; w < wordsOf(r); ++w)
                if (buffer.ReadValueType<uint32_t>() != r * 16 + w)
                    errors.fetch_add(1);
            if (r % 4 == 0)
                buffer.ReadReleaseData();
        }
        buffer.ReadReleaseData();
    });
    uint32_t words[16];
    for (uint32_t r = 0; r < kRecords; ++r)
    {
        const uint32_t n = wordsOf(r);
        // w stays below 16, so no two words of the run are equal: record 1 carries 16 to 23. A
        // word lost or read twice shows as a mismatch.
        for (uint32_t w = 0; w < n; ++w)
            words[w] = r * 16 + w;
        std::memcpy(buffer.GetWritePointer(n * 4, 4), words, n * 4);
        if (r % 3 == 0)
            buffer.WriteSubmitData();
    }
    // The last record is number 19,999, not a multiple of 3, so the loop leaves it unsubmitted and
    // the reader would wait for it for ever.
    buffer.WriteSubmitData();
    reader.join();
    EXPECT_EQ(0, errors.load());
}

namespace
{
std::atomic<int> s_SpinCalls { 0 };
bool CountSpin()
{
    s_SpinCalls.fetch_add(1);
    return false;
}
}

TEST(ThreadedStreamBufferTest, ReaderThatSleptDoesNotSpinAgain)
{
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 256);
    buffer.SetReaderSpinCallback(&CountSpin);
    s_SpinCalls = 0;
    uint64_t value = 0;
    std::thread reader([&] { value = buffer.ReadValueType<uint64_t>(); });
    // Submitting before the reader sleeps could cut its spinning short and change the count
    // checked next.
    while (buffer.GetReaderSleepCount() < 1)
        ThreadSleep(0.0005);
    EXPECT_EQ(ThreadedStreamBuffer::kSpinCount, s_SpinCalls.load());
    // The first word written lands at the lower address, the low half on a little-endian machine:
    // 9, then 5.
    const uint64_t expected = 0x0000000500000009ull;
    buffer.WriteValueType<uint32_t>(9);
    buffer.WriteSubmitData();  // wakes the reader, but half the value is missing
    while (buffer.GetReaderSleepCount() < 2)
        ThreadSleep(0.0005);
    // The count has not moved, so the second wait went back to sleep without calling the callback.
    EXPECT_EQ(ThreadedStreamBuffer::kSpinCount, s_SpinCalls.load());
    buffer.WriteValueType<uint32_t>(5);
    buffer.WriteSubmitData();
    reader.join();
    EXPECT_EQ(expected, value);
}
