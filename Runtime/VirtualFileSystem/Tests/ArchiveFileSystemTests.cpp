/*
 * Checks that archives mounted on a folder can be listed, opened and read as if their nodes were
 * files in it, and that changes to them are refused. The first fixture writes archives into a
 * temporary folder, mounts them on a handler the test owns and calls that handler directly through
 * entries attached to it. The second works on the process's virtual file system, so it replaces
 * that file system before and after a test; there an installed archive has to come before the disk
 * while the disk still serves the rest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveFileSystem.h"
#include "Runtime/VirtualFileSystem/Tests/ArchiveTestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

using namespace storage_tests;

namespace
{
// A folder D holding archives; a handler rooted at D.
class ArchiveFileSystemTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes googletest skip the test body, so no test goes on to build paths
    // from a folder that was not made.
    void SetUp() override
    {
        EnsureVirtualFileSystem();
        ASSERT_TRUE(m_Folder.IsValid());
        m_Root = m_Folder.Path();
    }

    // Returns the path of the written file, ready for MountArchive. The bytes are passed as a
    // range, so zero bytes inside the archive survive the trip through std::string.
    std::string WriteArchive(const std::string& name, const std::vector<ArchiveEntry>& entries, const ArchiveWriteOptions& options = ArchiveWriteOptions())
    {
        const std::vector<uint8_t> bytes = BuildArchive(entries, options);
        return m_Folder.WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }

    // Attaching the entry to the handler by hand bypasses the virtual file system's own choice of
    // handler. The path may be absolute or relative to the handler's root.
    FileSystemEntry EntryFor(ArchiveFileSystem& fs, const std::string& path)
    {
        FileSystemEntry entry;
        entry.SetPathOnly(path.c_str());
        fs.AttachEntry(entry);
        return entry;
    }

    // Failures come back as marker texts, so that a comparison shows which step went wrong. An
    // empty node skips the read. A short read would leave '\0' characters at the end of the string
    // and so fail the comparison as well.
    std::string ReadNode(ArchiveFileSystem& fs, const std::string& path)
    {
        FileSystemEntry entry = EntryFor(fs, path);
        if (!fs.Open(entry, kReadPermission, 0))
            return "<unopened>";
        std::string contents(size_t(fs.Size(entry)), '\0');
        uint64_t got = 0;
        if (!contents.empty() && !fs.Read(entry, contents.size(), contents.data(), got))
            contents = "<unread>";
        fs.Close(entry);
        return contents;
    }

    // Keeps the order in which the handler delivered the records, so comparing with a literal list
    // checks the sorting too. Directories get a trailing "/", and "<failed>" tells a refused
    // listing from an empty one.
    std::vector<std::string> List(ArchiveFileSystem& fs, const std::string& path, bool recursive, uint32_t flags = 0)
    {
        FileSystemEntry entry = EntryFor(fs, path);
        FileEntryInfoArray records(kMemTempAlloc);
        uint64_t total = 0;
        std::vector<std::string> paths;
        if (!fs.Enumerate(entry, records, recursive, total, flags))
            return { "<failed>" };
        for (const FileEntryInfo& info : records)
            paths.push_back(std::string(info.path) + (info.isDirectory ? "/" : ""));
        return paths;
    }

    TestFolder m_Folder;
    std::string m_Root;
};

using Paths = std::vector<std::string>;
}

TEST_F(ArchiveFileSystemTest, NodesAppearInTheArchivesFolder)
{
    // There is deliberately no directory entry for "b", only the file "b/c" below it. "d.txt" and
    // "dx" share their first letter with the directory "d": '.' is 0x2E, '/' is 0x2F and 'x' is
    // 0x78, so they sort on either side of the children of "d".
    const std::string path = WriteArchive("x", { DirectoryEntry("a"), FileEntry("a/b", "bee"), FileEntry("b/c", "sea"),
                                                  DirectoryEntry("d"), FileEntry("d.txt", "text"), FileEntry("d/e", "ee"),
                                                  FileEntry("dx", "other"), FileEntry("d/.hidden", "h"), FileEntry("d/old.TMP", "t") });
    // The root is given with a trailing '/', which the handler drops: the root it reports equals
    // m_Root.
    ArchiveFileSystem fs(kMemFile, (m_Root + "/").c_str());
    EXPECT_STREQ(m_Root.c_str(), fs.GetRootPath().c_str());
    ASSERT_TRUE(fs.MountArchive(path.c_str(), nullptr));
    EXPECT_FALSE(fs.MountArchive(path.c_str(), nullptr)); // already mounted

    const std::string D = m_Root;
    for (const std::string& p : { D + "/a/b", std::string("a/b") })
    {
        FileSystemEntry entry = EntryFor(fs, p);
        EXPECT_TRUE(fs.Exists(entry)) << p;
        EXPECT_FALSE(fs.Open(entry, kWritePermission, 0)) << p;
        EXPECT_FALSE(fs.Open(entry, kReadWritePermission, 0)) << p;
    }
    EXPECT_EQ("bee", ReadNode(fs, D + "/a/b"));
    EXPECT_TRUE(fs.HandlesPath((D + "/a").c_str()));
    EXPECT_FALSE(fs.HandlesPath((D + "x/a").c_str())); // a sibling folder that only shares the name
    // The whole path comes back here, not just its last component.
    EXPECT_STREQ((D + "/a/b").c_str(), fs.GetFileName((D + "/a/b").c_str()));
    core::string parent;
    EXPECT_TRUE(fs.GetParentPath((D + "/a/b").c_str(), parent));
    EXPECT_STREQ((D + "/a").c_str(), parent.c_str());
    EXPECT_FALSE(fs.GetParentPath((D + "/b/c").c_str(), parent)); // no node "b"

    // One level without recursion; listing a folder needs a directory node.
    EXPECT_EQ((Paths{ D + "/a/", D + "/d/", D + "/d.txt", D + "/dx" }), List(fs, D, false));
    // Byte order: "d.txt" sorts between "d" and "d/...".
    EXPECT_EQ((Paths{ "a/", "a/b", "b/c", "d/", "d.txt", "d/.hidden", "d/e", "d/old.TMP", "dx" }), List(fs, "", true));
    EXPECT_EQ((Paths{ "<failed>" }), List(fs, D + "/b", false));
    // The walk passes over "d.txt" and "dx" and still reaches what sorts after them.
    EXPECT_EQ((Paths{ D + "/d/.hidden", D + "/d/e", D + "/d/old.TMP" }), List(fs, D + "/d", false));
    // Of the three children of "d", ".hidden" falls to the first flag and "old.TMP" to the second,
    // which therefore ignores case. The trailing '/' on the listed path makes no difference.
    EXPECT_EQ((Paths{ D + "/d/e" }), List(fs, D + "/d/", false, kEnumerateSkipHiddenAndBackupNames | kEnumerateSkipTempFiles));
    EXPECT_EQ((Paths{ D + "/a/", D + "/d/" }), List(fs, D, false, kEnumerateSkipFiles));

    // Every change is refused.
    FileSystemEntry node = EntryFor(fs, D + "/a/b");
    EXPECT_FALSE(fs.Delete(node, true));
    EXPECT_FALSE(fs.DeleteRecursive(node));
    EXPECT_FALSE(fs.CreateAsFile(node));
    EXPECT_FALSE(fs.SetFileFlags(node, 1, 1));
    EXPECT_TRUE(fs.IsDirectory(*new (&node) FileSystemEntry(EntryFor(fs, D + "/a"))));
}

TEST_F(ArchiveFileSystemTest, SeekReadAndTheLaterArchiveWins)
{
    // "same" is in both archives, with texts of different length (14 and 15 bytes), while "only1"
    // exists in the first alone and must stay reachable after the second mount.
    const std::string first = WriteArchive("first", { FileEntry("same", "from the first"), FileEntry("only1", "1") });
    const std::string second = WriteArchive("second", { FileEntry("same", "from the second"), FileEntry("last", "end!") });
    ArchiveFileSystem fs(kMemFile, m_Root.c_str());
    ASSERT_TRUE(fs.MountArchive(first.c_str(), nullptr));
    ASSERT_TRUE(fs.MountArchive(second.c_str(), nullptr));
    EXPECT_EQ("from the second", ReadNode(fs, "same"));
    EXPECT_EQ("1", ReadNode(fs, m_Root + "/only1"));

    FileSystemEntry entry = EntryFor(fs, "same");
    ASSERT_TRUE(fs.Open(entry, kReadPermission, 0));
    EXPECT_FALSE(fs.Seek(entry, 0, kFileOriginEnd)); // the target equals the size
    // Offsets from the end count backwards: size 15 less 1 gives position 14, the final 'd' of
    // "from the second".
    EXPECT_TRUE(fs.Seek(entry, 1, kFileOriginEnd));
    EXPECT_EQ(14, fs.Position(entry));
    char c = 0;
    uint64_t got = 0;
    EXPECT_TRUE(fs.Read(entry, 1, &c, got));
    EXPECT_EQ('d', c);
    EXPECT_FALSE(fs.Seek(entry, 3, 7));
    EXPECT_FALSE(fs.ReadAt(entry, 16, 1, &c, got)); // beyond the node
    // Offset 15 of the stream already belongs to "last", whose text is "end!". Getting zero bytes
    // instead of its 'e' shows that reads are cut at the node's size and never run into the
    // neighbour.
    EXPECT_TRUE(fs.ReadAt(entry, 15, 1, &c, got));  // at its size, inside the stream
    EXPECT_EQ(0u, got);
    uint64_t written = 0;
    EXPECT_FALSE(fs.Write(entry, 1, "x", written));
    EXPECT_TRUE(fs.Close(entry));
    // The first Close ended the open state, so a second one has nothing to close and reports
    // failure.
    EXPECT_FALSE(fs.Close(entry));

    // At the size of the node that ends the stream, the read succeeds with
    // nothing, as at the size of any other node.
    FileSystemEntry last = EntryFor(fs, "last");
    ASSERT_TRUE(fs.Open(last, kReadPermission, 0));
    // Preset to a value the call must overwrite; a read that succeeded without setting the count
    // would leave 99 here.
    got = 99;
    EXPECT_TRUE(fs.ReadAt(last, 4, 1, &c, got));
    EXPECT_EQ(0u, got);
    EXPECT_FALSE(fs.ReadAt(last, 5, 1, &c, got));
    fs.Close(last);

    // An empty file stored last starts at the end of the stream.
    const std::string third = WriteArchive("third", { FileEntry("full", "abc"), FileEntry("empty", std::string()) });
    ASSERT_TRUE(fs.MountArchive(third.c_str(), nullptr));
    FileSystemEntry empty = EntryFor(fs, "empty");
    ASSERT_TRUE(fs.Open(empty, kReadPermission, 0));
    EXPECT_EQ(0u, fs.Size(empty));
    got = 99;
    EXPECT_TRUE(fs.ReadAt(empty, 0, 0, &c, got));
    EXPECT_EQ(0u, got);
    // A request larger than the node is cut to what is left of it, here 0 bytes, and still counts
    // as a success.
    EXPECT_TRUE(fs.Read(empty, 16, &c, got));
    EXPECT_EQ(0u, got);
    fs.Close(empty);
}

TEST_F(ArchiveFileSystemTest, OpenFailsWhenTheArchiveCannotBeOpenedAgain)
{
    const std::string path = WriteArchive("gone", { FileEntry("node", "data") });
    ArchiveFileSystem fs(kMemFile, m_Root.c_str());
    ASSERT_TRUE(fs.MountArchive(path.c_str(), nullptr));
    // Mounting has already read the directory, so the node is still known once the file is gone,
    // but opening it needs the archive file again. If the reader had kept the file open since the
    // mount, the unlinked file would remain readable on a POSIX system and this test would fail.
    ASSERT_EQ(0, unlink(path.c_str()));
    LogCapture log;
    FileSystemEntry entry = EntryFor(fs, "node");
    EXPECT_TRUE(fs.Exists(entry));
    EXPECT_FALSE(fs.Open(entry, kReadPermission, 0));
    EXPECT_EQ(kFileSystemErrorFailed, entry.lastError);
    EXPECT_EQ(nullptr, entry.handle);
    EXPECT_EQ(1, log.Count("Unable to open archive file"));
}

namespace
{
// The player data installed into a fresh file system, which is made again afterwards.
class PlayerDataTest : public ArchiveFileSystemTest
{
protected:
    // The replacement comes first because the base set-up asks for a virtual file system and
    // should find the fresh one.
    void SetUp() override
    {
        DestroyVirtualFileSystem();
        CreateVirtualFileSystem();
        ArchiveFileSystemTest::SetUp();
    }
    // An install changes the default handler of the whole process, so the file system is replaced
    // again to keep the archive out of later tests.
    void TearDown() override
    {
        DestroyVirtualFileSystem();
        CreateVirtualFileSystem();
    }
};
}

TEST_F(PlayerDataTest, ArchiveInFrontOfTheDisk)
{
    VirtualFileSystem& vfs = *VirtualFileSystemInstance();
    m_Folder.WriteFile("disk.txt", "only on disk");
    m_Folder.WriteFile("shared.txt", "disk copy");
    // The level is larger than a block: at 16384 bytes a block it spans 13, so the threaded read
    // further down has block borders to cross.
    const std::vector<uint8_t> level = MakeTestBytes(200000, 21);
    ArchiveWriteOptions options;
    options.blockSize = 16384;
    WriteArchive("data.sedge3d", { FileEntry("globalgamemanagers", "managers"), FileEntry("level0", level),
                                   FileEntry("shared.txt", "archive copy"), DirectoryEntry("sub"), FileEntry("sub/x", "x") }, options);

    // No archive: nothing installed, nothing printed.
    ConsoleCapture console;
    // A missing archive is an ordinary case: the call returns false, the default handler stays
    // "Local" and the console stays quiet.
    EXPECT_FALSE(vfs.InstallPlayerData(m_Root.c_str(), (m_Root + "/missing.sedge3d").c_str()));
    EXPECT_STREQ("Local", vfs.GetDefaultHandler()->GetName());
    EXPECT_EQ(0, console.Count("player data"));

    // The relative names used below, such as "globalgamemanagers" and "shared.txt", resolve
    // against this folder, so it is set before they are looked up.
    VirtualFileSystem::SetCurrentDirectory(m_Root.c_str());
    ASSERT_TRUE(vfs.InstallPlayerData(m_Root.c_str(), (m_Root + "/data.sedge3d").c_str()));
    EXPECT_EQ(1, console.Count("Loading player data from " + m_Root + "/data.sedge3d"));
    EXPECT_STREQ("Chain", vfs.GetDefaultHandler()->GetName());
    EXPECT_TRUE(FileExistsAtPath("globalgamemanagers"));

    // Reading: the archive node hides the disk file; the disk serves the rest.
    auto read = [](const std::string& path)
    {
        FileAccessor accessor;
        if (!accessor.Open(ResolveFileSystemPath(path.c_str()).c_str(), kReadPermission))
            return std::string("<unopened>");
        std::string contents(size_t(accessor.GetSize()), '\0');
        uint64_t got = 0;
        accessor.Read(contents.size(), contents.data(), got);
        contents.resize(size_t(got));
        return contents;
    };
    EXPECT_EQ("archive copy", read("shared.txt"));
    EXPECT_EQ("only on disk", read("disk.txt"));
    EXPECT_EQ("x", read(m_Root + "/sub/x"));

    // Listing joins both; the archive's nodes carry the folder's path.
    FileEntryInfoArray records(kMemTempAlloc);
    ASSERT_TRUE(vfs.Enumerate(m_Root.c_str(), records, false, 0));
    std::vector<std::string> listed;
    for (const FileEntryInfo& info : records)
        listed.push_back(info.path);
    std::sort(listed.begin(), listed.end());
    for (const char* name : { "/disk.txt", "/globalgamemanagers", "/level0", "/shared.txt", "/sub" })
        EXPECT_EQ(1, std::count(listed.begin(), listed.end(), m_Root + name)) << name;
    // The archive's "shared.txt" hides the disk's: listed once, as the archive's node.
    for (const FileEntryInfo& info : records)
    {
        if (std::string(info.path) == m_Root + "/shared.txt")
        {
            // Archive nodes report a time of zero, whereas the disk file written above has a real
            // one, so this tells which of the two was listed.
            EXPECT_EQ(0, info.lastModified.ticks);
        }
    }

    // Through the read thread, as the loaders read.
    std::vector<uint8_t> buffer(level.size());
    AsyncReadCommand command;
    command.path = (m_Root + "/level0").c_str();
    command.buffer = buffer.data();
    command.size = 70000;
    command.offset = 100000;
    GetAsyncReadManager().Request(&command);
    // The read thread fills the buffer and sets the status, so both objects must stay alive until
    // the status leaves the queued state. Bytes 100000 to 169999 of the level lie behind the 8
    // bytes of "managers" in the stream, which puts them in blocks 6 to 10.
    while (command.status.load() == kAsyncReadQueued)
        std::this_thread::yield();
    EXPECT_EQ(kAsyncReadDone, command.status.load());
    EXPECT_EQ(0, memcmp(buffer.data(), level.data() + 100000, 70000));
    // The file cached for this path is closed before TearDown destroys the file system that served
    // it.
    GetAsyncReadManager().CloseCachedFile(command.path.c_str());

    // A second install mounts nothing new and says so.
    EXPECT_FALSE(vfs.InstallPlayerData(m_Root.c_str(), (m_Root + "/data.sedge3d").c_str()));
    EXPECT_EQ(1, console.Count("Failed to install Player data archive"));
}

// Unlike a missing archive, one that exists but cannot be read is reported, on the console and in
// the log. The file holds the signature with its terminator, then the big-endian version 9. Its
// length of 19 is passed explicitly because the literal contains zero bytes.
TEST_F(PlayerDataTest, DamagedArchiveLeavesTheDisk)
{
    VirtualFileSystem& vfs = *VirtualFileSystemInstance();
    // A format version from the future.
    m_Folder.WriteFile("data.sedge3d", std::string("SedgeFS\0\0\0\0\x09garbage", 19));
    m_Folder.WriteFile("level0", "disk level");
    ConsoleCapture console;
    LogCapture log;
    EXPECT_FALSE(vfs.InstallPlayerData(m_Root.c_str(), (m_Root + "/data.sedge3d").c_str()));
    EXPECT_EQ(1, console.Count("Failed to install Player data archive"));
    EXPECT_EQ(1, log.Count("Unable to read header from archive file"));
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open((m_Root + "/level0").c_str(), kReadPermission));
    // "disk level" has 10 characters, so the size shows that the disk file was opened after the
    // install failed.
    EXPECT_EQ(10u, accessor.GetSize());
}
