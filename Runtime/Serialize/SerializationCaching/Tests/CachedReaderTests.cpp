/*
 * Checks that the bytes a CachedReader returns, or a CachedBlockWriter stores, match a known
 * pattern whichever cacher supplies the blocks. A test builds the bytes, puts a cacher over them
 * (one array, separate blocks or a file on disk) and may wrap it in a probe that counts or refuses
 * requests. It then opens a range with InitRead, reads, and closes it with End. End gives the
 * locked block back and returns the final position, or kInvalidPosition once a read has failed.
 * Lock counts taken afterwards show whether a block stayed locked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Serialize/SerializationCaching/CachedBlockWriter.h"
#include "Runtime/Serialize/SerializationCaching/CachedReader.h"
#include "Runtime/Serialize/SerializationCaching/FileCacherRead.h"
#include "Runtime/Serialize/SerializationCaching/MemoryCacherReadBlocks.h"
#include "Runtime/Serialize/SerializationCaching/ResourceImage.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

using storage_tests::LogCapture;

namespace
{
// Texts the log is searched for. The first goes with a read that leaves the range given to
// InitRead, the second with a block or direct read that fails in the cacher; counting them apart
// shows which of the two happened.
const char kCorrupted[] = "is corrupted! Remove it and launch sedge again!";
const char kReadFailed[] = "could not be read!";

// A stream cut into separately allocated blocks.
struct BlockStream
{
    // Cuts the bytes into blocks of blockSize, the last one shorter when the size is no multiple:
    // 100000 bytes in blocks of 7168 give 13 full blocks and one of 6816. Each block is its own
    // allocation, so the next block's bytes don't simply follow a block's end.
    BlockStream(const std::vector<uint8_t>& bytes, size_t blockSize)
    {
        for (size_t start = 0; start < bytes.size(); start += blockSize)
            storage.emplace_back(bytes.begin() + start, bytes.begin() + std::min(bytes.size(), start + blockSize));
        for (auto& block : storage)
            pointers.push_back(block.data());
        cacher.reset(new MemoryCacherReadBlocks(pointers.data(), bytes.size(), blockSize));
    }
    // The order of these members matters: they are destroyed from last to first, so the cacher
    // goes before the address table and the blocks it was built on.
    std::vector<std::vector<uint8_t>> storage;
    std::vector<const uint8_t*> pointers;
    std::unique_ptr<MemoryCacherReadBlocks> cacher;
};

// Counts what reaches a cacher and can refuse one block or the direct reads.
class ProbeCacher : public CacheReaderBase
{
public:
    explicit ProbeCacher(CacheReaderBase& inner) : m_Inner(inner) {}
    bool DirectRead(void* destination, uint64_t position, size_t size) override
    {
        directReads.push_back(size);
        return !failDirectReads && m_Inner.DirectRead(destination, position, size);
    }
    bool LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end) override
    {
        ++locks;
        // The refused block never reaches the inner cacher, so no lock is taken there. Both
        // pointers become null so that the caller is left with no stale block to read from.
        if (block == failBlock)
        {
            begin = end = nullptr;
            return false;
        }
        return m_Inner.LockCacheBlock(block, begin, end);
    }
    void UnlockCacheBlock(int32_t block) override { m_Inner.UnlockCacheBlock(block); }
    size_t GetCacheSize() const override { return m_Inner.GetCacheSize(); }
    core::string GetPathName() const override { return m_Inner.GetPathName(); }
    uint64_t GetFileLength() const override { return m_Inner.GetFileLength(); }

    std::vector<size_t> directReads;
    // Counts lock requests, refused ones included, and doesn't go down on unlock; tests compare
    // two readings of it.
    int locks = 0;
    int32_t failBlock = -1;
    bool failDirectReads = false;

private:
    CacheReaderBase& m_Inner;
};

// Byte i is i * 7 plus the number of its 256-byte page, cut to 8 bits. The page term makes
// neighbouring pages differ: byte 0 is 0, while byte 256 is 1792 + 1 = 1793, cut to 1. A read at
// the right offset in the neighbouring page is therefore noticed.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + (i >> 8));
    return bytes;
}

// Builds the expected value with memcpy because position need not be aligned for T. The caller
// makes sure that position + sizeof(T) stays within bytes.
template<class T>
T ValueAt(const std::vector<uint8_t>& bytes, size_t position)
{
    T value;
    memcpy(&value, bytes.data() + position, sizeof(T));
    return value;
}

// Random reads of every kind over [begin, end) compared with the bytes themselves.
void CheckRandomReads(CacheReaderBase& cacher, const std::vector<uint8_t>& bytes, uint64_t begin, uint64_t end, uint32_t seed)
{
    std::mt19937 random(seed);
    CachedReader reader;
    reader.InitRead(cacher, begin, end - begin);
    uint64_t position = begin;
    // The argument only selects the type; its value is overwritten by the read. A failed ASSERT_EQ
    // leaves just this lambda, before position moves on, so it takes the comparison after the
    // switch to end the whole check.
    auto readTyped = [&](auto value)
    {
        // Too few bytes left, for example 3 for a uint32_t: skipped, since leaving the range would
        // latch an error. Single-byte reads still bring the loop to its end.
        if (end - position < sizeof(value))
            return;
        reader.Read(value);
        ASSERT_EQ(ValueAt<decltype(value)>(bytes, position), value) << position;
        position += sizeof(value);
    };
    while (position < end)
    {
        const uint64_t left = end - position;
        switch (random() % 6)
        {
            case 0:
                readTyped(uint32_t(0));
                break;
            case 1:
                readTyped(uint64_t(0));
                break;
            case 2:
            {
                const size_t n = size_t(std::min<uint64_t>(left, random() % 30000));
                std::vector<uint8_t> out(n);
                reader.Read(out.data(), n);
                ASSERT_EQ(0, memcmp(out.data(), bytes.data() + position, n)) << position << "+" << n;
                position += n;
                break;
            }
            case 3:
            {
                // ReadAt may jump backwards; the cursor then stands right behind the value, so
                // position becomes at + 2. In a range of one byte no uint16_t fits and the step
                // does nothing.
                const uint64_t at = begin + random() % (end - begin);
                if (end - at >= 2)
                {
                    uint16_t v = 0;
                    reader.ReadAt(v, at);
                    ASSERT_EQ(ValueAt<uint16_t>(bytes, at), v) << at;
                    position = at + 2;
                }
                break;
            }
            case 4:
            {
                const uint64_t n = std::min<uint64_t>(left, random() % 500);
                reader.Skip(n);
                position += n;
                break;
            }
            default:
                readTyped(uint8_t(0));
                break;
        }
        ASSERT_EQ(position, reader.GetPosition());
    }
    EXPECT_FALSE(reader.IsOutOfBounds());
    // End returns the cursor's position, here the end of the range, and gives the locked block
    // back to the cacher.
    EXPECT_EQ(end, reader.End());
}

class CachedReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureVirtualFileSystem();
        ASSERT_TRUE(m_Folder.IsValid());
    }
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // Built from iterators and not from a C string, so zero bytes in the pattern are kept.
        return m_Folder.WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }
    TestFolder m_Folder;
};
}

TEST_F(CachedReaderTest, RandomReadsMatchTheBytesOverBlockSizesAndRanges)
{
    const std::vector<uint8_t> bytes = Pattern(100000);
    const std::string path = WriteFile("stream", bytes);
    // The whole stream; a range with both ends unaligned; a start on a 7168-byte block boundary
    // with the end 5 bytes into a later block; a single byte; the last 10 bytes.
    const struct { uint64_t begin, end; } ranges[] = { { 0, 100000 }, { 3, 99999 }, { 7168, 7168 * 3 + 5 }, { 50001, 50002 }, { 99990, 100000 } };

    dynamic_array<uint8_t> array(kMemTempAlloc);
    array.assign(bytes.begin(), bytes.end());
    MemoryCacheReader memoryReader(array);
    std::vector<std::unique_ptr<BlockStream>> blockStreams;
    std::vector<CacheReaderBase*> cachers = { &memoryReader };
    // Small block sizes force values over block ends: with blocks of 4, a uint64_t at position 3
    // covers bytes 3 to 10 and so touches three blocks.
    for (size_t blockSize : { 4, 12, 256, 7168 })
    {
        blockStreams.emplace_back(new BlockStream(bytes, blockSize));
        cachers.push_back(blockStreams.back()->cacher.get());
    }
    FileCacherRead fileSmall(kMemTempAlloc, path.c_str(), 7168, false);
    FileCacherRead fileAhead(kMemTempAlloc, path.c_str(), 7168, true);
    FileCacherRead fileLarge(kMemTempAlloc, path.c_str(), 1 << 20, true);
    cachers.push_back(&fileSmall);
    cachers.push_back(&fileAhead);
    cachers.push_back(&fileLarge);

    uint32_t seed = 1;
    for (CacheReaderBase* cacher : cachers)
    {
        for (const auto& range : ranges)
        {
            SCOPED_TRACE(testing::Message() << cacher->GetPathName() << " block " << cacher->GetCacheSize()
                << " range " << range.begin << "-" << range.end);
            CheckRandomReads(*cacher, bytes, range.begin, range.end, seed++);
        }
    }
    EXPECT_EQ(0, memoryReader.GetLockCount());
}

TEST_F(CachedReaderTest, ValuesAcrossBlockBoundariesAndAlignment)
{
    const std::vector<uint8_t> bytes = Pattern(1024);
    dynamic_array<uint8_t> array(kMemTempAlloc);
    array.assign(bytes.begin(), bytes.end());
    MemoryCacheReader memory(array);
    ProbeCacher probe(memory);

    CachedReader reader;
    reader.InitRead(probe, 0, bytes.size());
    // MemoryCacheReader has 256-byte blocks here, so the value read next covers bytes 254 to 257.
    reader.Skip(254);
    uint32_t value = 0;
    reader.Read(value); // two bytes from each block
    EXPECT_EQ(ValueAt<uint32_t>(bytes, 254), value);
    EXPECT_EQ(258u, reader.GetPosition());
    const int locks = probe.locks;
    uint8_t next = 0;
    reader.Read(next); // the cursor already stands in the second block
    EXPECT_EQ(bytes[258], next);
    EXPECT_EQ(locks, probe.locks);

    // Pairs of a start and the next multiple of 4: 261 becomes 264, 264 stays, 255 moves over the
    // block end to 256, and 1021 lands on the end of the stream.
    const struct { uint64_t from, to; } alignments[] = { { 261, 264 }, { 264, 264 }, { 255, 256 }, { 1021, 1024 } };
    for (const auto& a : alignments)
    {
        reader.SetPosition(a.from);
        reader.AlignTo4();
        EXPECT_EQ(a.to, reader.GetPosition()) << a.from;
    }
    // Aligning onto the range end is no overrun: End still gives 1024 and not kInvalidPosition.
    EXPECT_EQ(1024u, reader.End());
    EXPECT_EQ(0, memory.GetLockCount());
}

TEST_F(CachedReaderTest, BulkReadTakesWholeBlocksDirectly)
{
    const std::vector<uint8_t> bytes = Pattern(7168 * 5);
    BlockStream stream(bytes, 7168);
    ProbeCacher probe(*stream.cacher);
    CachedReader reader;
    reader.InitRead(probe, 0, bytes.size());
    reader.SetPosition(7168);
    std::vector<uint8_t> out(3 * 7168 + 10);
    reader.Read(out.data(), out.size());
    EXPECT_EQ(0, memcmp(out.data(), bytes.data() + 7168, out.size()));
    // The three whole blocks, 3 * 7168 = 21504 bytes, come as one direct read; the remaining 10
    // bytes have to come out of a locked block.
    ASSERT_EQ(1u, probe.directReads.size());
    EXPECT_EQ(21504u, probe.directReads[0]);
    EXPECT_EQ(7168u + out.size(), reader.End());

    // A failed direct read is an error and yields zeros, not what the buffer held.
    probe.failDirectReads = true;
    LogCapture log;
    reader.InitRead(probe, 0, bytes.size());
    // Filled with a value that isn't zero, so bytes the failed read left alone would show. All
    // 21514 must become zero, the 10 behind the whole blocks included.
    std::fill(out.begin(), out.end(), 0xee);
    reader.Read(out.data(), out.size());
    EXPECT_EQ(std::vector<uint8_t>(out.size(), 0), out);
    EXPECT_EQ(1, log.Count(kReadFailed));
    EXPECT_EQ(CachedReader::kInvalidPosition, reader.End());
}

TEST_F(CachedReaderTest, LeavingTheRangeLatchesAndYieldsZeros)
{
    const std::vector<uint8_t> bytes = Pattern(1024);
    dynamic_array<uint8_t> array(kMemTempAlloc);
    array.assign(bytes.begin(), bytes.end());
    MemoryCacheReader memory(array);

    // One byte at the range end: an error and 0; later reads give zeros, also
    // inside the block that was locked, and End never reports the real end.
    {
        LogCapture log;
        CachedReader reader;
        reader.InitRead(memory, 100, 20);
        reader.Skip(20);
        // Starts as 0xff so that a read which left it alone can't pass for one that gave 0; value
        // below is set up the same way.
        uint8_t byte = 0xff;
        reader.Read(byte);
        EXPECT_EQ(0, byte);
        EXPECT_EQ(1, log.Count(kCorrupted));
        uint32_t value = 0xffffffff;
        // Bytes 104 to 107 lie inside the range 100 to 120, yet the latch makes the answer 0.
        reader.ReadAt(value, 104);
        EXPECT_EQ(0u, value);
        reader.SetPosition(100);
        reader.Read(value);
        EXPECT_EQ(0u, value);
        EXPECT_TRUE(reader.IsOutOfBounds());
        EXPECT_EQ(1, log.Count(kCorrupted));
        EXPECT_EQ(CachedReader::kInvalidPosition, reader.End());
    }

    // The object's range ends inside a block: the neighbour's bytes are never returned.
    const struct { uint64_t begin, size; uint64_t readAt; int expectedErrors; } cases[] = {
        { 0, 10, 8, 2 },     // a 4-byte value crossing the range end (and past the file? no: range only)
        { 20, 10, 16, 1 },   // below the range begin, in the same block
        { 1000, 24, 1022, 2 } // past the range end and the file end
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        CachedReader reader;
        reader.InitRead(memory, c.begin, c.size);
        uint32_t value = 0xffffffff;
        reader.ReadAt(value, c.readAt);
        EXPECT_EQ(0u, value) << c.begin;
        EXPECT_GE(log.Count(kCorrupted), 1) << c.begin;
        EXPECT_EQ(CachedReader::kInvalidPosition, reader.End());
    }
    EXPECT_EQ(0, memory.GetLockCount());
}

TEST_F(CachedReaderTest, FailedBlockReadsAreErrorsNotData)
{
    const std::vector<uint8_t> bytes = Pattern(4096);
    BlockStream stream(bytes, 256);
    ProbeCacher probe(*stream.cacher);
    probe.failBlock = 2;
    LogCapture log;
    CachedReader reader;
    reader.InitRead(probe, 0, bytes.size());
    std::vector<uint8_t> out(600, 0xee);
    reader.Read(out.data(), 100);
    EXPECT_EQ(0, memcmp(out.data(), bytes.data(), 100));
    // From 510, two bytes lie in block 1 and two in the refused block 2, which starts at 512. The
    // value must be 0 as a whole, not half real bytes.
    reader.SetPosition(510);
    uint32_t value = 0xffffffff;
    reader.Read(value); // crosses into the block that cannot be read
    EXPECT_EQ(0u, value);
    EXPECT_EQ(1, log.Count(kReadFailed));
    EXPECT_EQ(CachedReader::kInvalidPosition, reader.End());

    // A file that shrinks after it was opened: its blocks are refused, the
    // direct read of what is gone is refused too.
    const std::vector<uint8_t> fileBytes = Pattern(7168 * 4);
    const std::string path = WriteFile("shrinks", fileBytes);
    FileCacherRead cacher(kMemTempAlloc, path.c_str(), 7168, true);
    ASSERT_EQ(fileBytes.size(), cacher.GetFileLength());
    ASSERT_EQ(0, truncate(path.c_str(), 7168 + 100));
    CachedReader fileReader;
    fileReader.InitRead(cacher, 0, fileBytes.size());
    // Byte 14340 is inside the length seen at opening, 28672, but behind the 7268 bytes now on
    // disk. The range therefore allows the read, and it is the cacher that has to refuse it.
    fileReader.SetPosition(7168 * 2 + 4);
    value = 0xffffffff;
    fileReader.Read(value);
    EXPECT_EQ(0u, value);
    EXPECT_EQ(2, log.Count(kReadFailed));
    EXPECT_EQ(CachedReader::kInvalidPosition, fileReader.End());
    std::vector<uint8_t> direct(7168);
    // Asks for 14336 bytes from 21504 on, while 28672 - 21504 leaves 7168. That is more than even
    // the length at opening allows, so the size check refuses it.
    EXPECT_FALSE(cacher.DirectRead(direct.data(), 7168 * 3, 7168 * 2));
    EXPECT_EQ(1, log.Count("m_FileSize - position < size"));
}

// End answers the same when asked again, and the reader tells a block the
// cacher refused (a damaged file) from a read that left its range; the next
// InitRead starts clean.
TEST_F(CachedReaderTest, EndRepeatsItsAnswerAndRefusedBlocksAreTold)
{
    const std::vector<uint8_t> bytes = Pattern(4096);
    BlockStream stream(bytes, 256);
    ProbeCacher probe(*stream.cacher);
    probe.failBlock = 3;
    LogCapture log;
    CachedReader reader;

    reader.InitRead(probe, 8, 40);
    uint32_t value = 0;
    reader.Read(value);
    EXPECT_EQ(ValueAt<uint32_t>(bytes, 8), value);
    EXPECT_EQ(12u, reader.End());
    EXPECT_EQ(12u, reader.End());
    EXPECT_FALSE(reader.HasCacherFailed());
    // Moved after End: the answer follows the cursor again.
    reader.SetPosition(20);
    EXPECT_EQ(20u, reader.End());

    reader.InitRead(probe, 10, 20);
    reader.Skip(20);
    uint8_t byte = 0xff;
    reader.Read(byte); // past the range: latched, but no block was refused
    EXPECT_EQ(CachedReader::kInvalidPosition, reader.End());
    EXPECT_EQ(CachedReader::kInvalidPosition, reader.End());
    EXPECT_FALSE(reader.HasCacherFailed());

    reader.InitRead(probe, 700, 200);
    reader.Read(value); // block 2
    EXPECT_FALSE(reader.HasCacherFailed());
    // Byte 772 is inside the range 700 to 900, so the failure can come from the cacher alone.
    reader.SetPosition(768 + 4);
    reader.Read(value); // block 3 is refused
    EXPECT_EQ(0u, value);
    EXPECT_TRUE(reader.HasCacherFailed());
    EXPECT_EQ(CachedReader::kInvalidPosition, reader.End());
    EXPECT_EQ(1, log.Count(kReadFailed));

    reader.InitRead(probe, 0, 64);
    EXPECT_FALSE(reader.HasCacherFailed());
    reader.Read(value);
    EXPECT_EQ(ValueAt<uint32_t>(bytes, 0), value);
    EXPECT_EQ(4u, reader.End());
}

TEST_F(CachedReaderTest, AKeptBlockServesTheNextRangeAsAFreshReaderWould)
{
    // Ranges read one after another through one reader that keeps its block, each
    // against a fresh reader of the same range: the same bytes, the same answers.
    const std::vector<uint8_t> bytes = Pattern(1024);
    dynamic_array<uint8_t> array(kMemTempAlloc);
    array.assign(bytes.begin(), bytes.end());
    MemoryCacheReader memory(array);
    ProbeCacher probe(memory);
    const struct { uint64_t begin, size, read; int newLocks; } ranges[] = {
        { 8, 32, 4, 1 },     // block 0
        { 40, 20, 20, 0 },   // still block 0: no new lock
        { 60, 240, 240, 1 }, // runs into block 1
        { 300, 10, 12, 0 },  // block 1, reads past its end: latched
        { 310, 10, 4, 1 },   // the latch let go of the block
        { 200, 10, 8, 1 },   // back in block 0
        { 400, 0, 0, 0 },    // an empty range locks nothing
        { 1020, 4, 4, 1 },   // the stream's last bytes
    };
    LogCapture log;
    CachedReader kept;
    for (const auto& r : ranges)
    {
        SCOPED_TRACE(testing::Message() << "range " << r.begin << "+" << r.size);
        // Different fill bytes, so a place that neither reader wrote shows up as a difference.
        std::vector<uint8_t> fromKept(r.read, 0xAA), fromFresh(r.read, 0xBB);
        const int locks = probe.locks;
        kept.InitRead(probe, r.begin, r.size);
        kept.Read(fromKept.data(), fromKept.size());
        // EndKeepingBlock gives the same answer as End but leaves the block locked, so the next
        // InitRead on the same cacher can go on with it.
        const uint64_t keptEnd = kept.EndKeepingBlock();
        EXPECT_EQ(r.newLocks, probe.locks - locks);
        // The fresh reader goes to memory directly and not through the probe, so its locks don't
        // disturb the count.
        CachedReader fresh;
        fresh.InitRead(memory, r.begin, r.size);
        fresh.Read(fromFresh.data(), fromFresh.size());
        EXPECT_EQ(fresh.End(), keptEnd);
        EXPECT_EQ(fromFresh, fromKept);
        EXPECT_EQ(kept.IsOutOfBounds(), fresh.IsOutOfBounds());
    }
    EXPECT_EQ(2, log.Count(kCorrupted)); // the overrun, once for each reader
    // One lock remains: the block with the stream's last bytes, still kept. The fresh readers gave
    // theirs back in End.
    EXPECT_EQ(1, memory.GetLockCount());
    kept.ReleaseBlock();
    EXPECT_EQ(0, memory.GetLockCount());
}

TEST_F(CachedReaderTest, ACopyFromTheKeptBlockTakesOnlyWhatTheBlockHolds)
{
    // Block 0 (256 bytes) stays kept after a read of 8..40; copies are answered
    // from it, whatever the range was, and leave the reader where it stood.
    const std::vector<uint8_t> bytes = Pattern(1024);
    dynamic_array<uint8_t> array(kMemTempAlloc);
    array.assign(bytes.begin(), bytes.end());
    MemoryCacheReader memory(array);
    // Built on the same array as memory, yet it counts as another stream: what matters is the
    // cacher, not equal bytes.
    MemoryCacheReader other(array);
    CachedReader kept;
    kept.InitRead(memory, 8, 32);
    uint8_t first[4];
    kept.Read(first, sizeof(first));
    ASSERT_EQ(kept.EndKeepingBlock(), 12u);
    const struct { const CacheReaderBase* cacher; uint64_t position; size_t size; bool copied; } cases[] = {
        { &memory, 0, 16, true },    // before the range, inside the block
        { &memory, 250, 6, true },   // the block's last bytes, past the range
        { &memory, 250, 7, false },  // one byte into block 1
        { &memory, 256, 4, false },  // block 1
        { &memory, 0, 0, true },
        { &other, 16, 4, false },    // another stream
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.position << "+" << c.size);
        // One byte more than asked for, as a guard: it must still be 0xAA after the call, whether
        // anything was copied or not.
        std::vector<uint8_t> out(c.size + 1, 0xAA);
        EXPECT_EQ(c.copied, kept.CopyFromLockedBlock(*c.cacher, c.position, c.size, out.data()));
        if (c.copied)
        {
            EXPECT_TRUE(std::equal(out.begin(), out.end() - 1, bytes.begin() + ptrdiff_t(c.position)));
        }
        EXPECT_EQ(out.back(), 0xAA);
        EXPECT_EQ(kept.GetPosition(), 12u);
    }
    kept.ReleaseBlock();
    uint8_t out[4];
    EXPECT_FALSE(kept.CopyFromLockedBlock(memory, 16, sizeof(out), out));
}

TEST_F(CachedReaderTest, WriterRoundTripAndBlockEnds)
{
    dynamic_array<uint8_t> data(kMemTempAlloc);
    MemoryCacheWriter sink(data);
    CachedBlockWriter writer;
    writer.InitWrite(sink);
    std::vector<uint8_t> payload(252, 0xab);
    writer.Write(payload.data(), payload.size());
    const uint32_t marker = 0x01020304;
    writer.Write(marker); // ends exactly at the block end: slow path
    EXPECT_EQ(256u, writer.GetPosition());
    writer.Write(uint8_t(7));
    writer.AlignTo4();
    EXPECT_EQ(260u, writer.GetPosition());
    const std::vector<uint8_t> big = Pattern(1000);
    writer.Write(big.data(), big.size());
    const double d = 2.5;
    writer.Write(d);
    // 260 + 1000 + 8 = 1268, taken before CompleteWriting so that the final size has something to
    // be held against.
    const uint64_t end = writer.GetPosition();
    ASSERT_TRUE(writer.CompleteWriting());
    EXPECT_EQ(end, data.size());
    // The last of the 256-byte blocks is only partly used, 1268 - 4 * 256 = 244 bytes; the
    // finished array must have no room left over for the rest of it.
    EXPECT_EQ(data.size(), data.capacity());
    EXPECT_EQ(0, sink.GetLockCount());

    // Reads back in the order and with the alignment of the writing; a step left out would shift
    // all that follows.
    MemoryCacheReader source(data);
    CachedReader reader;
    reader.InitRead(source, 0, data.size());
    std::vector<uint8_t> back(252);
    reader.Read(back.data(), back.size());
    EXPECT_EQ(payload, back);
    uint32_t m = 0;
    reader.Read(m);
    EXPECT_EQ(marker, m);
    uint8_t seven = 0;
    reader.Read(seven);
    EXPECT_EQ(7, seven);
    reader.AlignTo4();
    std::vector<uint8_t> bigBack(big.size());
    reader.Read(bigBack.data(), bigBack.size());
    EXPECT_EQ(big, bigBack);
    double dd = 0;
    reader.Read(dd);
    EXPECT_EQ(d, dd);
    EXPECT_EQ(end, reader.End());

    // 300 bytes written leave an array of exactly 300 bytes.
    dynamic_array<uint8_t> exact(kMemTempAlloc);
    MemoryCacheWriter exactSink(exact);
    writer.InitWrite(exactSink);
    std::vector<uint8_t> three(300, 1);
    writer.Write(three.data(), three.size());
    ASSERT_TRUE(writer.CompleteWriting());
    EXPECT_EQ(300u, exact.size());
    EXPECT_EQ(300u, exact.capacity());
}

TEST_F(CachedReaderTest, ResourceImageAndMemoryAddresses)
{
    const std::vector<uint8_t> bytes = Pattern(5000);
    const std::string path = WriteFile("image.resS", bytes);
    ResourceImage image(path.c_str());
    ASSERT_EQ(bytes.size(), image.GetSize());
    EXPECT_TRUE(image.IsComplete());
    EXPECT_EQ(0, memcmp(bytes.data(), image.GetData(), bytes.size()));

    LogCapture log;
    ResourceImage missing(m_Folder.Item("none.resS").c_str());
    EXPECT_FALSE(missing.IsComplete());
    EXPECT_EQ(1, log.Count("Resource image couldn't be loaded completely"));

    FileCacherRead cacher(kMemTempAlloc, path.c_str(), 7168, false);
    EXPECT_EQ(nullptr, cacher.GetAddressOfMemory());
    EXPECT_EQ(1, log.Count("GetAddressOfMemory called on CacheReaderBase which does not support it"));
    dynamic_array<uint8_t> array(kMemTempAlloc);
    array.assign(bytes.begin(), bytes.end());
    // The address is that of the array itself, so nothing is copied and it stays good after the
    // temporary reader is gone.
    EXPECT_EQ(array.data(), MemoryCacheReader(array).GetAddressOfMemory());
}
