/*
 * Checks the reader that presents an archive as one decoded stream with a directory of nodes laid
 * over it. The tests build archive bytes, store them mostly in a mounted memory file system, open
 * them with the reader and compare ranges of its stream with the data that went in. They vary
 * block kinds, block sizes, headers and older layouts, then turn to threads sharing one reader,
 * random damage and altered block sizes. Readers are reference counted and their file is opened
 * around reads, so the helpers pair those calls and the tests finish with Release.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageReader.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFileSystem.h"
#include "Runtime/VirtualFileSystem/Tests/ArchiveTestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

using namespace storage_tests;

namespace
{
// Archives live in a memory file system mounted for the test.
class ArchiveReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_FileSystem = &EnsureVirtualFileSystem();
        ASSERT_TRUE(m_FileSystem->Mount(&m_Memory));
    }
    // The memory file system is a member of the fixture and dies with it, so the virtual file
    // system has to let go of it first.
    void TearDown() override { m_FileSystem->Unmount(&m_Memory); }

    // Returns the "mem:/" path, which leads back to m_Memory when the reader opens it. The checks
    // are EXPECT rather than ASSERT because googletest's fatal assertions need a function
    // returning void.
    std::string Store(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = "mem:/" + name;
        FileSystemEntry entry(path.c_str());
        FileAccessor accessor;
        uint64_t written = 0;
        EXPECT_TRUE(accessor.Open(entry, kWritePermission));
        EXPECT_TRUE(accessor.Write(bytes.size(), bytes.data(), written));
        return path;
    }

    // Opens an archive stored under the name; the reader's file is closed again.
    ArchiveStorageReader* Open(const std::string& name, const std::vector<uint8_t>& bytes, int& result, bool report = true)
    {
        const std::string path = Store(name, bytes);
        // The caller receives a reference and must end it with Release. On failure the reader is
        // released here, the caller gets null, and the reason is left in result.
        ArchiveStorageReader* reader = new ArchiveStorageReader(kMemFile);
        result = reader->Initialize(FileSystemEntry(path.c_str()), 0, true, report);
        if (result != ArchiveStorageReader::kResultOK)
        {
            reader->Release();
            return nullptr;
        }
        // A successful Initialize leaves the file open. It is closed here so that a test decides
        // for itself when the file is open, through ReadRange or by calling OpenFile.
        reader->CloseFile();
        return reader;
    }

    // Returns the reader's verdict and cuts out to the bytes actually delivered, so callers can
    // tell a short read from a full one. The file is opened and closed around the call, and
    // closing empties the cache of decoded blocks, so a result does not lean on blocks decoded by
    // an earlier call.
    static bool ReadRange(ArchiveStorageReader& reader, uint64_t offset, uint64_t size, std::vector<uint8_t>& out)
    {
        out.assign(size, 0);
        uint64_t got = 0;
        reader.OpenFile(false);
        const bool ok = reader.Read(offset, size, out.data(), got);
        reader.CloseFile();
        out.resize(size_t(got));
        return ok;
    }

    VirtualFileSystem* m_FileSystem = nullptr;
    MemoryFileSystem m_Memory { "mem:/" };
};

// The stream of these entries is 375001 bytes long: "data/level0" takes 0 to 299999,
// "data/one.txt" the byte at 300000, "data/random.bin" starts at 300001 and the shared assets at
// 370001. The order matters, since another test picks "data/random.bin" by its index 4.
std::vector<ArchiveEntry> SampleEntries()
{
    return { DirectoryEntry("data"), FileEntry("data/empty", std::vector<uint8_t>()), FileEntry("data/level0", MakeTestBytes(300000, 1)),
             FileEntry("data/one.txt", "1"), FileEntry("data/random.bin", MakeRandomBytes(70000, 2)),
             FileEntry("sharedassets0.assets", MakeTestBytes(5000, 3)) };
}
}

TEST_F(ArchiveReaderTest, RoundTripOverBlockSizesKindsAndOffsets)
{
    const std::vector<ArchiveEntry> entries = SampleEntries();
    const std::vector<uint8_t> stream = StreamOf(entries);
    struct Layout { int kind; bool streamed; int indexKind; bool indexAtEnd; bool web; };
    // Between them the rows use block kinds 0 to 3 and index kinds 0 to 3, with the index in front
    // of the data and behind it. With three block sizes for each row this makes 18 archives.
    const Layout layouts[] = {
        { 0, false, 0, false, false }, { 1, false, 1, false, false }, { 1, true, 2, true, false }, { 2, false, 3, false, true },
        { 3, false, 0, true, false }, { 0, true, 2, false, false } };
    // Blocks of 1000 bytes cut the stream into 376 pieces, so long reads pass over many whole
    // blocks. 65543 is 7 more than 65536, which keeps block borders off round powers of two. The
    // last size exceeds the whole stream, and the writer lowers it to its own limit.
    const uint32_t blockSizes[] = { 1000, 65543, 1 << 20 };
    // Offsets and sizes: inside one block, across blocks, runs of whole blocks, all, the tail.
    const struct { uint64_t offset, size; } reads[] = {
        { 0, 1 }, { 7, 93 }, { 99, 2 }, { 4000, 200 }, { 2000, 5500 }, { 65000, 70000 }, { 0, stream.size() }, { 12345, 0 },
        { stream.size() - 1, 1 }, { stream.size() - 10, 100 } };
    int archive = 0;
    for (const Layout& layout : layouts)
    {
        for (uint32_t blockSize : blockSizes)
        {
            ArchiveWriteOptions options;
            options.blockCompression = layout.kind;
            options.streamedLzma = layout.streamed;
            options.indexCompression = layout.indexKind;
            options.indexAtEnd = layout.indexAtEnd;
            options.webHeader = layout.web;
            options.blockSize = blockSize;
            options.level = 1;
            // Adds the layout to any failure message inside this scope; without it a failed read
            // would not tell which of the 18 archives it came from.
            SCOPED_TRACE(testing::Message() << "kind " << layout.kind << (layout.streamed ? " streamed" : "") << " index "
                << layout.indexKind << (layout.indexAtEnd ? " at end" : "") << (layout.web ? " web" : "") << " block " << blockSize);
            const std::vector<uint8_t> bytes = BuildArchive(entries, options);
            ASSERT_FALSE(bytes.empty());
            int result = 0;
            ArchiveStorageReader* reader = Open("archive" + std::to_string(archive++), bytes, result);
            ASSERT_NE(nullptr, reader) << result;
            // Holds for the layout with a web header too: the reader reports the current signature
            // whichever one the file starts with.
            EXPECT_STREQ("SedgeFS", reader->GetHeader().signature.c_str());
            ASSERT_EQ(entries.size(), reader->GetNodes().size());
            for (size_t i = 0; i < entries.size(); ++i)
            {
                EXPECT_STREQ(entries[i].path.c_str(), reader->GetNodes()[i].path.c_str());
                EXPECT_EQ(entries[i].data.size(), reader->GetNodes()[i].size);
                EXPECT_EQ(entries[i].flags, reader->GetNodes()[i].flags);
            }
            EXPECT_EQ(stream.size(), reader->GetStreamLength());
            for (const auto& r : reads)
            {
                std::vector<uint8_t> out;
                ASSERT_TRUE(ReadRange(*reader, r.offset, r.size, out)) << r.offset << "+" << r.size;
                // A read that runs past the end succeeds with what is there: 100 bytes asked for
                // 10 before the end give 10. No offset in the table exceeds the stream's length,
                // so the unsigned subtraction cannot wrap.
                const uint64_t expected = std::min<uint64_t>(r.size, stream.size() - r.offset);
                ASSERT_EQ(expected, out.size()) << r.offset << "+" << r.size;
                EXPECT_TRUE(std::equal(out.begin(), out.end(), stream.begin() + long(r.offset))) << r.offset << "+" << r.size;
            }
            // Reading at the end of the stream fails.
            std::vector<uint8_t> none;
            // Not even one byte is left at this offset, so the call fails instead of succeeding
            // with a short count.
            EXPECT_FALSE(ReadRange(*reader, stream.size(), 1, none));
            reader->Release();
        }
    }
}

TEST_F(ArchiveReaderTest, HeaderVariantsAndTheirResults)
{
    const std::vector<ArchiveEntry> entries = { FileEntry("a", "alpha"), FileEntry("b", "beta") };
    const std::vector<uint8_t> good = BuildArchive(entries);
    const size_t versionAt = 8;            // after "SedgeFS\0"
    // This comes to 34. From there follow the stored index size, the decoded index size and the
    // flags, four bytes each. Numbers are big-endian, so sizesAt + 11 is the lowest byte of the
    // flags: its low six bits hold the index kind and 0x40 is the directory bit.
    const size_t sizesAt = 8 + 4 + 6 + 8 + 8; // after the version texts and the archive size
    // Returns a copy of the good archive with one big-endian number replaced; 5, for example, is
    // written as 00 00 00 05. The good bytes stay untouched for the other cases.
    auto withU32 = [&](size_t at, uint32_t value)
    {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
        return bytes;
    };
    std::vector<uint8_t> unknown = good;
    unknown[0] = 'X';
    ArchiveWriteOptions noDirectory;
    std::vector<uint8_t> withoutDirectory = BuildArchive(entries, noDirectory);
    // Flags without the directory bit: the archive has no nodes.
    withoutDirectory[sizesAt + 11] &= uint8_t(~0x40);
    // An index at the end is located through the archive's size, the eight bytes at offset 26.
    // Setting them to zero leaves the reader with no place to look for it.
    std::vector<uint8_t> atEndNoSize = BuildArchive(entries, [] { ArchiveWriteOptions o; o.indexAtEnd = true; return o; }());
    for (int i = 0; i < 8; ++i)
        atEndNoSize[8 + 4 + 6 + 8 + size_t(i)] = 0;
    std::vector<uint8_t> kind4Index = good;
    // Replaces the six bits of the index kind and keeps the other flags, so the kind is the one
    // thing wrong with this archive.
    kind4Index[sizesAt + 11] = uint8_t((kind4Index[sizesAt + 11] & ~0x3f) | 4);
    const std::vector<uint8_t> version5 = withU32(versionAt, 5);

    // Result 1 goes with input that stops too early to be read, -1 with input that is refused for
    // what it says. The truncated case keeps 40 bytes, which ends inside the header because the
    // flags run up to byte 45. Version 5 still opens, version 7 does not.
    const struct { const char* name; std::vector<uint8_t> bytes; int result; size_t nodes; } cases[] = {
        { "current", good, 0, 2 },
        { "older version", version5, 0, 2 },
        { "version 7", withU32(versionAt, 7), -1, 0 },
        { "unknown signature", unknown, -1, 0 },
        { "stored index larger than decoded", withU32(sizesAt, 0x7fffffff), -1, 0 },
        { "no directory", withoutDirectory, 0, 0 },
        { "index at end of a size-0 archive", atEndNoSize, 1, 0 },
        { "truncated", std::vector<uint8_t>(good.begin(), good.begin() + 40), 1, 0 },
        { "empty file", std::vector<uint8_t>(), 1, 0 },
        { "index kind without a decoder", kind4Index, -1, 0 },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        LogCapture log;
        // No case expects 99, so an Initialize that left its result unset would be noticed.
        int result = 99;
        ArchiveStorageReader* reader = Open("h" + std::to_string(n++), c.bytes, result);
        EXPECT_EQ(c.result, result) << c.name;
        // The header message belongs to result -1 alone; input that is merely too short is not
        // logged as a bad header.
        EXPECT_EQ(c.result == -1 ? 1 : 0, log.Count("Unable to read header from archive file")) << c.name;
        if (reader != nullptr)
        {
            EXPECT_EQ(c.nodes, reader->GetNodes().size()) << c.name;
            reader->Release();
        }
    }

    // A "SedgeWeb" header of format 6 is the current format behind another signature.
    ArchiveWriteOptions web;
    web.webHeader = true;
    int result = 0;
    ArchiveStorageReader* reader = Open("web6", BuildArchive(entries, web), result);
    ASSERT_NE(nullptr, reader);
    EXPECT_STREQ("SedgeFS", reader->GetHeader().signature.c_str());
    // Header and index both precede the data here, so the start of the data less the stored index
    // leaves the size of the header, 48 bytes.
    EXPECT_EQ(uint64_t(5 + 7 + 36), reader->GetDataStart() - reader->GetHeader().compressedIndexSize);
    std::vector<uint8_t> out;
    // "alpha" and "beta" are 5 and 4 bytes and follow each other in the stream without a gap.
    ASSERT_TRUE(ReadRange(*reader, 0, 9, out));
    EXPECT_EQ("alphabeta", std::string(out.begin(), out.end()));
    reader->Release();

    LogCapture log;
    ArchiveStorageReader missing(kMemFile);
    missing.Retain();
    // A file that cannot be opened shares the result -1 with a refused header, so the log has to
    // tell them apart: the message about opening names the path and the one about the header must
    // not appear.
    EXPECT_EQ(-1, missing.Initialize(FileSystemEntry("mem:/nothing-here"), 0, true, true));
    EXPECT_EQ(1, log.Count("Unable to open archive file: mem:/nothing-here"));
    EXPECT_EQ(0, log.Count("Unable to read header"));
}

TEST_F(ArchiveReaderTest, LegacyLayouts)
{
    const std::vector<LegacyNode> nodes = {
        { "level0", MakeTestBytes(3000, 5) }, { "sharedassets0.assets", MakeTestBytes(100, 6) },
        { "x.sharedAssets", { 1 } }, { "Upper.Assets", { 2 } }, { "dir.d/noext", { 3 } }, { "image.png", { 4 } } };
    // The nodes are built from a path and data alone, and the reader derives the flag from the
    // path. A name without an extension gets 4, as do ".assets" and ".sharedAssets". The match is
    // case-sensitive, so "Upper.Assets" gets 0, and the dot in "dir.d" does not count because it
    // belongs to the folder.
    const uint32_t expectedFlags[] = { 4, 4, 4, 0, 4, 0 };

    // Each version of the layout: from 2 the archive's size is stored, from 4 a skipped block precedes it.
    for (uint32_t version : { 1u, 2u, 3u, 4u, 5u })
    {
        // Filled by the builder with the decoded stream, and used again below as the expected
        // content of the web form.
        std::vector<uint8_t> stream;
        int result = 0;
        const std::vector<uint8_t> rawFile = BuildLegacyStreamed(false, version, nodes, &stream);
        ArchiveStorageReader* raw = Open("raw" + std::to_string(version), rawFile, result);
        ASSERT_NE(nullptr, raw) << version;
        EXPECT_EQ(version >= 2 ? rawFile.size() : 0u, raw->GetHeader().size) << version;
        ASSERT_TRUE(raw->IsDirectoryRead());
        ASSERT_EQ(nodes.size(), raw->GetNodes().size());
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            EXPECT_STREQ(nodes[i].path.c_str(), raw->GetNodes()[i].path.c_str());
            EXPECT_EQ(expectedFlags[i], raw->GetNodes()[i].flags) << nodes[i].path;
        }
        std::vector<uint8_t> out;
        // The directory sits at the start of the stream in this layout, so the first node does not
        // begin at 0 and its offset has to come from the reader.
        ASSERT_TRUE(ReadRange(*raw, raw->GetNodes()[0].offset, 3000, out));
        EXPECT_TRUE(out == nodes[0].data);
        raw->Release();

        // The web form: its directory is known once the stream's start has been read.
        ArchiveStorageReader* web = Open("web" + std::to_string(version), BuildLegacyStreamed(true, version, nodes), result);
        ASSERT_NE(nullptr, web) << version;
        // Here the directory lies inside compressed data, which opening does not decode. Until the
        // stream's start has been read the node list is empty, so a caller must check
        // IsDirectoryRead before relying on it.
        EXPECT_FALSE(web->IsDirectoryRead());
        EXPECT_TRUE(web->GetNodes().empty());
        ASSERT_TRUE(ReadRange(*web, 0, stream.size(), out));
        EXPECT_TRUE(out == stream);
        EXPECT_TRUE(web->IsDirectoryRead());
        EXPECT_EQ(nodes.size(), web->GetNodes().size());
        // A read in the middle continues from a cached window or starts over.
        ASSERT_TRUE(ReadRange(*web, 70, 2000, out));
        EXPECT_EQ(0, memcmp(out.data(), stream.data() + 70, 2000));
        web->Release();
    }

    // A legacy web block of 8 stored bytes or less keeps its size and skips nothing.
    std::vector<uint8_t> tiny = BuildLegacyStreamed(true, 3, {});
    int result = 0;
    ArchiveStorageReader* web = Open("tinyweb", tiny, result);
    // An archive without nodes may be refused or opened; the block size is checked in the second
    // case.
    if (web != nullptr)
    {
        EXPECT_LE(web->GetBlocks()[0].compressedSize, 64u);
        web->Release();
    }

    // "SedgeArchive": blocks of several kinds, one of them streamed.
    const std::vector<ArchiveEntry> indexedNodes = { FileEntry("a", MakeTestBytes(70000, 7)), FileEntry("b", MakeRandomBytes(5000, 8)) };
    const std::vector<uint8_t> indexedStream = StreamOf(indexedNodes);
    // The 75000 bytes of the stream are cut at 30000 and 70000, so each block has a kind of its
    // own and the streamed one lies between two that are not.
    const std::vector<LegacyBlock> blocks = {
        { 2, false, std::vector<uint8_t>(indexedStream.begin(), indexedStream.begin() + 30000) },
        { 1, true, std::vector<uint8_t>(indexedStream.begin() + 30000, indexedStream.begin() + 70000) },
        { 0, false, std::vector<uint8_t>(indexedStream.begin() + 70000, indexedStream.end()) } };
    ArchiveStorageReader* indexed = Open("indexed", BuildLegacyIndexed(indexedNodes, blocks), result);
    ASSERT_NE(nullptr, indexed) << result;
    ASSERT_EQ(3u, indexed->GetBlocks().size());
    EXPECT_TRUE(indexed->GetBlocks()[1].IsStreamed());
    EXPECT_EQ(uint32_t(kArchiveDirectoryInIndex), indexed->GetHeader().flags);
    std::vector<uint8_t> out;
    ASSERT_TRUE(ReadRange(*indexed, 0, indexedStream.size(), out));
    EXPECT_TRUE(out == indexedStream);
    // Takes the last 10 bytes of the first block, the 40000 of the streamed block and the first 10
    // of the third, so a single read crosses both borders and changes decoder twice.
    ASSERT_TRUE(ReadRange(*indexed, 29990, 40020, out));
    EXPECT_EQ(0, memcmp(out.data(), indexedStream.data() + 29990, out.size()));
    indexed->Release();
    LogCapture log;
    // The same content built with 4 as the last argument is refused with -1, while the next test
    // opens an archive built with 5.
    EXPECT_EQ(nullptr, Open("indexed4", BuildLegacyIndexed(indexedNodes, blocks, 4), result));
    EXPECT_EQ(-1, result);
}

TEST_F(ArchiveReaderTest, BlocksStoredAsIsAndBlocksWithoutADecoder)
{
    const std::vector<ArchiveEntry> nodes = { FileEntry("a", MakeRandomBytes(1000, 9)), FileEntry("b", MakeTestBytes(1000, 10)) };
    const std::vector<uint8_t> stream = StreamOf(nodes);
    const std::vector<LegacyBlock> blocks = { { 0, false, std::vector<uint8_t>(stream.begin(), stream.begin() + 1000) },
                                              { 2, false, std::vector<uint8_t>(stream.begin() + 1000, stream.end()) } };
    size_t entriesAt = 0;
    const std::vector<uint8_t> bytes = BuildLegacyIndexed(nodes, blocks, 5, &entriesAt);
    // Entries of the block table are 16 bytes long and the kind is in byte 11, so for block 1 the
    // byte at entriesAt + 27 changes. Sizes and data stay as they were, which leaves a block whose
    // declared kind no longer matches how it was stored.
    auto withKind = [&](size_t block, uint8_t kind)
    {
        std::vector<uint8_t> patched = bytes;
        patched[entriesAt + block * 16 + 11] = kind;
        return patched;
    };

    // Kind LZMA, but stored at its own size and not streamed: copied as it is.
    int result = 0;
    ArchiveStorageReader* reader = Open("asis", withKind(0, 1), result);
    ASSERT_NE(nullptr, reader) << result;
    EXPECT_EQ(1, reader->GetBlocks()[0].Kind());
    std::vector<uint8_t> out;
    ASSERT_TRUE(ReadRange(*reader, 0, stream.size(), out));
    EXPECT_TRUE(out == stream);
    // Starts and ends inside the block, so the copy has to honour an offset within it and not just
    // whole blocks.
    ASSERT_TRUE(ReadRange(*reader, 10, 20, out));
    EXPECT_EQ(0, memcmp(out.data(), stream.data() + 10, 20));
    reader->Release();

    // A block kind without a decoder: reads of it fail with the decompressor's message.
    reader = Open("nodecoder", withKind(1, 4), result);
    // Opening still succeeds, because the kind matters only once the block has to be decoded.
    ASSERT_NE(nullptr, reader) << result;
    EXPECT_EQ(4, reader->GetBlocks()[1].Kind());
    LogCapture log;
    EXPECT_FALSE(ReadRange(*reader, 1000, 10, out));
    // Bytes 990 to 1009 touch both blocks. Although the first could supply 10 of them, the read as
    // a whole fails.
    EXPECT_FALSE(ReadRange(*reader, 990, 20, out));
    EXPECT_TRUE(ReadRange(*reader, 0, 10, out));
    // One message for each of the two failed reads; the read that stays inside the first block
    // adds none.
    EXPECT_EQ(2, log.Count("Decompressing this format (4) is not supported on this platform."));
    reader->Release();
}

// A location is a path, an offset and a size at which the node's bytes stand unchanged in the
// archive file, which lets a caller read them without the reader. That works for blocks of kind 0
// and must be denied for compressed ones. The archive is written to disk here instead of the
// memory file system.
TEST_F(ArchiveReaderTest, NodeFileLocationOnlyForRawBlocks)
{
    TestFolder folder;
    const std::vector<ArchiveEntry> entries = SampleEntries();
    for (int kind : { 0, 2 })
    {
        ArchiveWriteOptions options;
        options.blockCompression = kind;
        // At this size "data/random.bin", which covers bytes 300001 to 370000, touches blocks 73
        // to 90. Raw blocks lie back to back in the file, so the node is still one unbroken range.
        options.blockSize = 4096;
        const std::vector<uint8_t> bytes = BuildArchive(entries, options);
        const std::string path = folder.WriteFile("archive" + std::to_string(kind), std::string(bytes.begin(), bytes.end()));
        ArchiveStorageReader* reader = new ArchiveStorageReader(kMemFile);
        ASSERT_EQ(0, reader->Initialize(FileSystemEntry(path.c_str()), 0, true, true));
        reader->CloseFile();
        const ArchiveNode& node = reader->GetNodes()[4]; // data/random.bin
        char where[kMaxPathLength];
        uint64_t offset = 0, size = 0;
        const bool located = reader->GetNodeFileLocation(node, where, sizeof(where), offset, size);
        EXPECT_EQ(kind == 0, located);
        if (located)
        {
            EXPECT_STREQ(path.c_str(), where);
            EXPECT_EQ(entries[4].data.size(), size);
            // The reported offset counts from the start of the archive file, not of the stream, so
            // it is checked against the archive's own bytes.
            EXPECT_EQ(0, memcmp(bytes.data() + offset, entries[4].data.data(), size_t(size)));
        }
        reader->Release();
    }
}

TEST_F(ArchiveReaderTest, ConcurrentReadersShareDecodedBlocks)
{
    const std::vector<ArchiveEntry> entries = SampleEntries();
    const std::vector<uint8_t> stream = StreamOf(entries);
    for (bool streamed : { false, true })
    {
        ArchiveWriteOptions options;
        options.blockCompression = streamed ? 1 : 2;
        options.streamedLzma = streamed;
        // The stream makes just 4 blocks of this size, so the four threads keep asking for the
        // same ones, often at the same moment.
        options.blockSize = 100000;
        int result = 0;
        ArchiveStorageReader* reader = Open(streamed ? "threads-streamed" : "threads", BuildArchive(entries, options), result);
        ASSERT_NE(nullptr, reader);
        // Opened once for all threads and kept open until they are joined, because closing the
        // file empties the cache they share.
        reader->OpenFile(true);
        std::atomic<int> mismatches { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            // The loop counter is captured by value, since it moves on while the thread starts.
            // Everything else is captured by reference and outlives the threads, which are joined
            // before the scope ends.
            threads.emplace_back([&, t]
            {
                // Fixed seeds from 1 to 4 give each thread its own sequence of ranges and make
                // that sequence the same on every run.
                std::mt19937 random(uint32_t(t + 1));
                std::vector<uint8_t> out;
                for (int i = 0; i < 60; ++i)
                {
                    const uint64_t offset = random() % stream.size();
                    // The size is cut to what the stream holds, so a short count is an error here,
                    // unlike in the tests that read past the end.
                    const uint64_t size = std::min<uint64_t>(random() % 20000, stream.size() - offset);
                    out.assign(size, 0);
                    uint64_t got = 0;
                    if (!reader->Read(offset, size, out.data(), got) || got != size ||
                        memcmp(out.data(), stream.data() + offset, size) != 0)
                        ++mismatches;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(0, mismatches.load());
        EXPECT_GE(reader->GetCachedBlockCount(), 1u);
        reader->CloseFile();
        // Closing the file gives up the decoded blocks, so a reader that stays around unused does
        // not hold their memory.
        EXPECT_EQ(0u, reader->GetCachedBlockCount());
        reader->Release();
    }
}

TEST_F(ArchiveReaderTest, RandomDamageIsRefusedOrReadSafely)
{
    const std::vector<ArchiveEntry> entries = { DirectoryEntry("d"), FileEntry("d/a", MakeTestBytes(20000, 11)),
                                                FileEntry("d/b", MakeRandomBytes(3000, 12)), FileEntry("level0", MakeTestBytes(9000, 13)) };
    // Five archives of the current format and three of older layouts. With 250 damaged copies of
    // each, the loop below tries 2000 files.
    std::vector<std::vector<uint8_t>> valid;
    for (int kind : { 0, 1, 2 })
    {
        for (bool streamed : { false, true })
        {
            // Streaming is combined with kinds 0 and 1 but not with kind 2.
            if (streamed && kind == 2)
                continue;
            ArchiveWriteOptions options;
            options.blockCompression = kind;
            options.streamedLzma = streamed;
            options.indexCompression = kind == 1 ? 1 : 2;
            options.blockSize = 8192;
            valid.push_back(BuildArchive(entries, options));
        }
    }
    std::vector<LegacyNode> legacy = { { "level0", MakeTestBytes(2000, 14) }, { "a.assets", MakeTestBytes(500, 15) } };
    valid.push_back(BuildLegacyStreamed(false, 5, legacy));
    valid.push_back(BuildLegacyStreamed(true, 5, legacy));
    valid.push_back(BuildLegacyIndexed({ FileEntry("x", MakeTestBytes(10000, 16)) },
        { { 2, false, MakeTestBytes(10000, 16) } }));

    int opened = 0;
    uint32_t seed = 0;
    for (const std::vector<uint8_t>& original : valid)
    {
        // The seed is not reset between archives, so each damaged file has its own, from 0 to
        // 1999, and a refusal with an unexpected result prints the seed needed to repeat it.
        for (int i = 0; i < 250; ++i, ++seed)
        {
            const std::vector<uint8_t> damaged = Damage(original, seed);
            int result = 0;
            // Reporting is turned off, since a refusal is an expected outcome for these files.
            ArchiveStorageReader* reader = Open("damaged", damaged, result, false);
            if (reader == nullptr)
            {
                EXPECT_TRUE(result == -1 || result == 1) << seed;
                continue;
            }
            ++opened;
            // Whatever opened is read in full, node by node and in odd ranges.
            reader->OpenFile(false);
            std::vector<uint8_t> out;
            for (const ArchiveNode& node : reader->GetNodes())
            {
                // The reader has to establish this when it opens the archive: the next line
                // allocates node.size bytes, and an unchecked size from a damaged directory could
                // ask for any amount.
                ASSERT_LE(node.offset + node.size, reader->GetStreamLength());
                out.resize(size_t(node.size));
                uint64_t got = 0;
                // The return value is ignored on purpose, as damaged blocks may well fail to
                // decode. What must hold is that the count never exceeds the buffer.
                reader->Read(node.offset, node.size, out.data(), got);
                ASSERT_LE(got, node.size);
            }
            const uint64_t length = reader->GetStreamLength();
            // Steps of 7777 with reads of 9000 overlap by 1223 bytes and start at odd places
            // within blocks. An undamaged stream of 32000 bytes would be read at five offsets, the
            // last being 31108, where fewer bytes remain than are asked for.
            for (uint64_t offset = 0; offset < length; offset += 7777)
            {
                out.resize(9000);
                uint64_t got = 0;
                reader->Read(offset, out.size(), out.data(), got);
                ASSERT_LE(got, out.size());
            }
            reader->CloseFile();
            reader->Release();
        }
    }
    // If every copy were refused, the reading checks above would never have run and the test would
    // pass without testing them.
    EXPECT_GT(opened, 0);
}

// A block of the table whose uncompressed size was raised within what the old
// ratio check allowed: the mount refuses it, with a message, before any read
// allocates it. Streamed blocks may be longer than a block, but not run far past
// the directory's files.
TEST_F(ArchiveReaderTest, BlockSizesBeyondTheWriterAndTheDirectoryAreRefusedAtMount)
{
    const std::vector<ArchiveEntry> entries = { FileEntry("level0", MakeTestBytes(300000, 21)),
                                                FileEntry("tail.bin", MakeRandomBytes(5000, 22)) };
    struct Case { const char* name; int kind; bool streamed; size_t block; uint32_t size; const char* message; };
    // A size of 0 stands for the block's real size plus 1 MiB, worked out further down. The
    // streamed case cannot be caught by the limit for a single block, so it expects the message
    // that compares the blocks with the directory's files.
    const Case cases[] = {
        { "whole LZMA block of 3 MB", 1, false, 0, 3000000, "claims 3000000 bytes, more than a block holds" },
        { "whole LZ4 block of 129 KiB", 2, false, 1, 132000, "more than a block holds" },
        { "streamed LZMA block 1 MB longer", 1, true, 2, 0, "its blocks hold" },
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArchiveWriteOptions options;
        options.blockCompression = c.kind;
        options.streamedLzma = c.streamed;
        // The index stays uncompressed so that its block table can be altered in place, byte by
        // byte.
        options.indexCompression = 0;
        options.level = 1;
        std::vector<uint8_t> bytes;
        archive_writer::ArchiveLayout layout;
        ASSERT_TRUE(archive_writer::WriteArchive(entries, options, bytes, nullptr, &layout));
        ASSERT_GT(layout.blocks.size(), c.block);
        for (const archive_writer::ArchiveBlockRecord& block : layout.blocks)
            EXPECT_LE(block.uncompressedSize, archive_writer::kMaxBlockSize);
        int result = 0;
        // The untouched archive opens first, which ties the later refusal to the four altered
        // bytes.
        ArchiveStorageReader* intact = Open("intact" + std::to_string(n), bytes, result);
        ASSERT_NE(nullptr, intact);
        intact->Release();

        // The block table follows the index's hash and block count.
        const size_t at = size_t(layout.indexStart) + 16 + 4 + c.block * 10;
        const uint32_t size = c.size != 0 ? c.size : layout.blocks[c.block].uncompressedSize + (1u << 20);
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(size >> (24 - 8 * i));
        LogCapture log;
        EXPECT_EQ(nullptr, Open("oversized" + std::to_string(n++), bytes, result));
        EXPECT_EQ(ArchiveStorageReader::kResultInvalid, result);
        EXPECT_EQ(1, log.Count(c.message));
    }

    // The writer cuts at the largest block whatever it is asked for.
    ArchiveWriteOptions large;
    large.blockSize = 1 << 20;
    std::vector<uint8_t> bytes;
    archive_writer::ArchiveLayout layout;
    ASSERT_TRUE(archive_writer::WriteArchive(entries, large, bytes, nullptr, &layout));
    // The 305000 bytes would fit into a single block of the requested 1 MiB, so three blocks show
    // that the limit was applied.
    ASSERT_EQ(3u, layout.blocks.size());
    EXPECT_EQ(archive_writer::kMaxBlockSize, layout.blocks[0].uncompressedSize);
}

// A read of nothing succeeds anywhere in the stream, its end included; one byte
// at the end is past the data.
TEST_F(ArchiveReaderTest, EmptyReadsAtTheEndOfTheStream)
{
    for (int kind : { 0, 1 })
    {
        ArchiveWriteOptions options;
        options.blockCompression = kind;
        int result = 0;
        ArchiveStorageReader* reader = Open("ends" + std::to_string(kind),
            BuildArchive({ FileEntry("a", "alpha"), FileEntry("empty", std::string()) }, options), result);
        ASSERT_NE(nullptr, reader);
        ASSERT_EQ(5u, reader->GetStreamLength());
        ASSERT_EQ(5u, reader->GetNodes()[1].offset);
        std::vector<uint8_t> out;
        EXPECT_TRUE(ReadRange(*reader, 5, 0, out));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(ReadRange(*reader, 2, 0, out));
        EXPECT_FALSE(ReadRange(*reader, 5, 1, out));
        // Offset 6 lies beyond the end, and there even a read of zero bytes fails.
        EXPECT_FALSE(ReadRange(*reader, 6, 0, out));
        reader->Release();
    }
    int result = 0;
    // With an empty file as its one entry the stream has length 0, so its start is its end as
    // well, and the archive must still open.
    ArchiveStorageReader* nothing = Open("nothing", BuildArchive({ FileEntry("empty", std::string()) }), result);
    ASSERT_NE(nullptr, nothing);
    std::vector<uint8_t> out;
    EXPECT_TRUE(ReadRange(*nothing, 0, 0, out));
    nothing->Release();
}
