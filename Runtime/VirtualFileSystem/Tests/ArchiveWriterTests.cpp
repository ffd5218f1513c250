/*
 * Checks the archive writer from three sides: the layout it reports for each block, the bytes its
 * encoders produce, and a packed folder read back through ArchiveFileSystem. The first two work on
 * vectors in memory with seeded test data, so a failure can be repeated. The last one touches the
 * disk, packing one temporary folder and mounting the result with a second one as the mount point.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveFileSystem.h"
#include "Runtime/VirtualFileSystem/Tests/ArchiveTestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Tools/ArchiveWriter/BlockCompressor.h"

using namespace storage_tests;

TEST(ArchiveWriter, BlocksAreStoredCompressedOnlyWhenSmaller)
{
    // Noise does not compress: its blocks are stored raw whatever kind is asked.
    const std::vector<ArchiveEntry> entries = { FileEntry("noise", MakeRandomBytes(50000, 31)), FileEntry("text", MakeTestBytes(50000, 32)) };
    for (int kind : { 1, 2, 3 })
    {
        // Two entries of 50000 bytes cut into blocks of 25000 give four blocks: 0 and 1 hold
        // noise, 2 and 3 hold text. No block mixes the two, which is what makes the index test
        // below valid.
        ArchiveWriteOptions options;
        options.blockCompression = kind;
        options.blockSize = 25000;
        std::vector<uint8_t> bytes;
        archive_writer::ArchiveLayout layout;
        ASSERT_TRUE(archive_writer::WriteArchive(entries, options, bytes, nullptr, &layout));
        ASSERT_EQ(4u, layout.blocks.size());
        for (size_t i = 0; i < 4; ++i)
        {
            const archive_writer::ArchiveBlockRecord& block = layout.blocks[i];
            const bool noise = i < 2;
            // The low six bits of the flags hold the compression kind, and 0 means stored raw.
            EXPECT_EQ(noise ? 0 : kind, block.flags & 0x3f) << kind << "/" << i;
            // Equal sizes must go with raw storage and with nothing else, so the comparison is
            // checked in both directions.
            EXPECT_EQ(noise, block.storedSize == block.uncompressedSize) << kind << "/" << i;
            EXPECT_LE(block.storedSize, block.uncompressedSize);
        }
    }

    std::string error;
    std::vector<uint8_t> bytes;
    ArchiveWriteOptions streamedLz4;
    streamedLz4.blockCompression = 2;
    streamedLz4.streamedLzma = true;
    // The same entries were written without trouble above, so the refusal comes from asking for
    // streamed LZMA together with another kind.
    EXPECT_FALSE(archive_writer::WriteArchive(entries, streamedLz4, bytes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(archive_writer::WriteArchive({ FileEntry("/absolute", "x") }, ArchiveWriteOptions(), bytes, &error));
}

TEST(ArchiveWriter, ReusedEncodersGiveTheBytesOfFreshOnes)
{
    // Large, small, noise and large again: the reused LZMA encoder changes its
    // dictionary size between blocks, and a block that did not compress comes
    // between two that did.
    const std::vector<std::vector<uint8_t>> blocks = { MakeTestBytes(100000, 41), MakeTestBytes(3000, 42),
        MakeRandomBytes(20000, 43), MakeTestBytes(1, 44), MakeTestBytes(131072, 45) };
    const struct { int kind; int level; } cases[] = { { 1, 0 }, { 1, 6 }, { 2, -1 }, { 3, -1 }, { 3, 12 } };
    for (const auto& c : cases)
    {
        // Made once per case and kept through all blocks, so that state left by one block could
        // show up in the next. CompressBlock serves as the reference for each block.
        archive_writer::BlockCompressor compressor;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            std::vector<uint8_t> fresh;
            std::vector<uint8_t> reused;
            ASSERT_TRUE(archive_writer::CompressBlock(c.kind, blocks[i].data(), blocks[i].size(), fresh, c.level));
            ASSERT_TRUE(compressor.Compress(c.kind, blocks[i].data(), blocks[i].size(), reused, c.level));
            EXPECT_EQ(fresh, reused) << "kind " << c.kind << " level " << c.level << " block " << i;
        }
    }
}

TEST(ArchiveWriter, PackFolderMountsAsTheFolder)
{
    EnsureVirtualFileSystem();
    TestFolder source;
    TestFolder target;
    ASSERT_TRUE(source.IsValid() && target.IsValid());
    mkdir(source.Item("Resources").c_str(), 0755);
    // Has no files in it, so it appears in the listing only if the packer records directories in
    // their own right.
    mkdir(source.Item("empty").c_str(), 0755);
    source.WriteFile("globalgamemanagers", "ggm");
    source.WriteFile("level0", std::string(100000, 'L'));
    source.WriteFile("Resources/boot.config", "key=value");
    // An archive inside the folder is never packed into itself.
    const std::string inside = source.Item("data.sedge3d");
    source.WriteFile("data.sedge3d", "old archive");

    archive_writer::ArchiveWriteOptions options;
    options.blockCompression = archive_writer::kBlockLzma;
    std::string error;
    // The output path is the old archive inside the source folder. The listing below must
    // therefore lack data.sedge3d, although the file existed when packing began.
    ASSERT_TRUE(archive_writer::PackFolder(source.Path(), inside, options, &error)) << error;

    ArchiveFileSystem fs(kMemFile, target.Path().c_str());
    ASSERT_TRUE(fs.MountArchive(inside.c_str(), nullptr));
    FileSystemEntry root;
    // An entry is given a bare path and then attached to this file system before use. The empty
    // path stands for the archive's root.
    root.SetPathOnly("");
    fs.AttachEntry(root);
    FileEntryInfoArray records(kMemTempAlloc);
    uint64_t total = 0;
    ASSERT_TRUE(fs.Enumerate(root, records, true, total, 0));
    std::vector<std::string> listed;
    for (const FileEntryInfo& info : records)
        listed.push_back(std::string(info.path) + (info.isDirectory ? "/" : ""));
    // Vectors are compared, so the order counts too: capitals come before small letters, and a
    // folder comes directly before its contents.
    EXPECT_EQ((std::vector<std::string>{ "Resources/", "Resources/boot.config", "empty/", "globalgamemanagers", "level0" }), listed);

    FileSystemEntry level;
    level.SetPathOnly("level0");
    fs.AttachEntry(level);
    EXPECT_EQ(100000u, fs.Size(level));
    ASSERT_TRUE(fs.Open(level, kReadPermission, 0));
    // Filled with zeros first, so a short read would leave a tail that differs from the expected
    // text.
    std::string contents(100000, '\0');
    uint64_t got = 0;
    ASSERT_TRUE(fs.Read(level, contents.size(), contents.data(), got));
    EXPECT_EQ(std::string(100000, 'L'), contents);
    fs.Close(level);

    // A source folder that does not exist must make packing fail.
    EXPECT_FALSE(archive_writer::PackFolder(source.Item("missing"), target.Item("x"), options, &error));
}
