/*
 * Runs the local file system against real files in a temporary folder that each test gets afresh.
 * Calls go in at three levels: through FileAccessor for open files, through FileSystemEntry for
 * single paths, and directly to the handler for the rest. Results are often checked with plain
 * system calls as well, so that the handler is not judged by its own answers. Tests that need
 * other behaviour, such as a missing home folder, build their own LocalFileSystemPosix instead of
 * changing the shared handler.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "PlatformDependent/iPhonePlayer/LocalFileSystemiPhone.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
// Gives each test the shared handler and a folder of its own. The handler belongs to the virtual
// file system and outlives the test, so a test must not leave it changed.
class LocalFileSystemTest : public ::testing::Test
{
protected:
    // The fatal assertions keep a test body from running with a null handler or without a folder.
    void SetUp() override
    {
        m_Local = EnsureVirtualFileSystem().GetLocalFileSystem();
        ASSERT_NE(nullptr, m_Local);
        ASSERT_TRUE(m_Folder.IsValid());
    }

    // Builds the path only and creates nothing on disk, so it also serves for names that are meant
    // to be missing.
    FileSystemEntry Entry(const std::string& name) const
    {
        return FileSystemEntry(m_Folder.Item(name).c_str());
    }

    // Follows links. If the call fails, the zeroed struct comes back, so mode checks fail cleanly
    // instead of reading leftover stack bytes.
    static struct stat Stat(const std::string& path)
    {
        struct stat st;
        memset(&st, 0, sizeof(st));
        stat(path.c_str(), &st);
        return st;
    }

    LocalFileSystemiPhone* m_Local = nullptr;
    TestFolder m_Folder;
};

TEST_F(LocalFileSystemTest, OpenModes)
{
    // Mode 2 creates a missing file empty.
    FileAccessor created;
    ASSERT_TRUE(created.Open(m_Folder.Item("new.txt").c_str(), kReadWritePermission));
    EXPECT_EQ(0u, created.GetSize());
    created.Close();

    // Mode 2 on an existing file neither creates nor cuts it.
    const std::string existing = m_Folder.WriteFile("keep.txt", "keep me");
    {
        // The inner scopes end the accessor's life before ReadFile looks at the file from outside.
        FileAccessor accessor;
        ASSERT_TRUE(accessor.Open(existing.c_str(), kReadWritePermission));
        EXPECT_EQ(7u, accessor.GetSize());
        uint64_t written = 0;
        ASSERT_TRUE(accessor.WriteAt(0, 4, "KEEP", written));
        EXPECT_EQ(4u, written);
    }
    EXPECT_EQ("KEEP me", TestFolder::ReadFile(existing));

    // Mode 1 cuts; mode 3 appends.
    {
        FileAccessor writer;
        // The file holds 7 bytes here. Without the cut, writing 3 bytes would leave "abcP me", and
        // the final comparison with "abcdef" would fail.
        ASSERT_TRUE(writer.Open(existing.c_str(), kWritePermission));
        uint64_t written = 0;
        ASSERT_TRUE(writer.Write(3, "abc", written));
    }
    {
        FileAccessor appender;
        ASSERT_TRUE(appender.Open(existing.c_str(), kAppendPermission));
        uint64_t written = 0;
        ASSERT_TRUE(appender.Write(3, "def", written));
    }
    EXPECT_EQ("abcdef", TestFolder::ReadFile(existing));

    // A failed open reports NotFound and still leaves a holder for Close to free.
    FileAccessor missing;
    EXPECT_FALSE(missing.Open(m_Folder.Item("missing").c_str(), kReadPermission));
    EXPECT_EQ(kFileSystemErrorNotFound, missing.GetEntry().lastError);
    EXPECT_NE(nullptr, missing.GetEntry().handle);
    // Close succeeds even after a failed open, and it clears the handle.
    EXPECT_TRUE(missing.Close());
    EXPECT_EQ(nullptr, missing.GetEntry().handle);
}

TEST_F(LocalFileSystemTest, ReadSeekAndEndOfFile)
{
    const std::string path = m_Folder.WriteFile("data.bin", "0123456789");
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(path.c_str(), kReadPermission));
    char buffer[16] = {};
    uint64_t got = 0;
    // Reading at an offset also moves the position: 4 + 3 leaves it at 7.
    ASSERT_TRUE(accessor.ReadAt(4, 3, buffer, got));
    EXPECT_EQ("456", std::string(buffer, size_t(got)));
    EXPECT_EQ(7, accessor.Position());
    ASSERT_TRUE(accessor.Seek(-2, kFileOriginEnd));
    // Two bytes are left and 16 are asked for. A short read still counts as success, and the
    // returned count tells how much of the buffer is valid.
    ASSERT_TRUE(accessor.Read(16, buffer, got));
    EXPECT_EQ("89", std::string(buffer, size_t(got)));

    // At the end: false with nothing read.
    got = 99;
    // The count is preset to 99 to show that the failed read really writes 0 to it.
    EXPECT_FALSE(accessor.Read(16, buffer, got));
    EXPECT_EQ(0u, got);
    // A target before the start of the file is refused.
    EXPECT_FALSE(accessor.Seek(-100, kFileOriginBegin));
    ASSERT_TRUE(accessor.Seek(1, kFileOriginBegin));
    // Relative to the position 1 set just before, which gives 3.
    ASSERT_TRUE(accessor.Seek(2, kFileOriginCurrent));
    EXPECT_EQ(3, accessor.Position());

    FileSystemEntry entry(path.c_str());
    // Cuts the ten bytes to four. A missing file is not created by SetLength, and its size reads
    // as 0.
    EXPECT_TRUE(m_Local->SetLength(entry, 4));
    EXPECT_EQ(4u, entry.Size());
    FileSystemEntry none = Entry("none");
    EXPECT_FALSE(m_Local->SetLength(none, 1));
    EXPECT_EQ(0u, none.Size());
}

TEST_F(LocalFileSystemTest, PathQueries)
{
    core::string parent("untouched");
    // A name directly under the root has a parent, the empty string, and that counts as success.
    EXPECT_TRUE(m_Local->GetParentPath("/name", parent));
    EXPECT_STREQ("", parent.c_str());
    parent = "untouched";
    // Neither the root nor a bare name has a parent. On failure the output must keep its old
    // value, which is why it was reset to a known text.
    EXPECT_FALSE(m_Local->GetParentPath("/", parent));
    EXPECT_FALSE(m_Local->GetParentPath("name", parent));
    EXPECT_STREQ("untouched", parent.c_str());
    // Backslashes count as separators and come out as slashes, and trailing separators are dropped
    // before the last name is cut off: a/b/c becomes a/b.
    EXPECT_TRUE(m_Local->GetParentPath("a\\b\\c//", parent));
    EXPECT_STREQ("a/b", parent.c_str());

    EXPECT_STREQ("file", m_Local->GetFileName("dir/file"));
    EXPECT_STREQ("file", m_Local->GetFileName("dir\\file"));
    EXPECT_STREQ("file", m_Local->GetFileName("file"));

    EXPECT_TRUE(m_Local->HandlesPath("anything"));
    EXPECT_TRUE(m_Local->IsAbsolutePath("/x"));
    EXPECT_FALSE(m_Local->IsAbsolutePath("x"));
    // Null is accepted and is simply not absolute.
    EXPECT_FALSE(m_Local->IsAbsolutePath(nullptr));
    EXPECT_TRUE(m_Local->ResolvesRelativePaths("x"));
    EXPECT_STREQ("Local", m_Local->GetName());
    EXPECT_STREQ("", m_Local->GetLastErrorText().c_str());
}

TEST_F(LocalFileSystemTest, HomeFolderForTilde)
{
    const char* savedHome = getenv("HOME");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    // Later that pointer is only compared with null.
    const std::string saved = savedHome != nullptr ? savedHome : "";
    setenv("HOME", m_Folder.Path().c_str(), 1);
    {
        // Built after HOME was changed, so the handler cannot have picked up the real home folder.
        LocalFileSystemPosix handler;
        EXPECT_EQ(m_Folder.Path(), handler.ToAbsolutePath("~").c_str());
        EXPECT_EQ(m_Folder.Path() + "/docs", handler.ToAbsolutePath("~/docs").c_str());

        // The config folder is made under HOME, one level only.
        mkdir(m_Folder.Item(".config").c_str(), 0700);
        const core::string config = handler.GetUserConfigPath();
        EXPECT_EQ(m_Folder.Path() + "/.config/sedge3d", config.c_str());
        EXPECT_TRUE(S_ISDIR(Stat(config.c_str()).st_mode));
        // Config and library share one folder, and the caches lie beneath it.
        EXPECT_EQ(config, handler.GetUserLibraryPath());
        const core::string caches = handler.GetCachesPath();
        EXPECT_EQ(m_Folder.Path() + "/.config/sedge3d/Caches", caches.c_str());
        EXPECT_TRUE(S_ISDIR(Stat(caches.c_str()).st_mode));
    }
    // A HOME that was not set is removed again, since an empty value is not the same as none. The
    // variable belongs to the whole process and would otherwise leak into later tests.
    if (savedHome != nullptr)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(LocalFileSystemTest, TildeWithoutAHomeFolderIsAnError)
{
    // Neither HOME nor the user database gives a folder.
    struct Homeless : LocalFileSystemPosix
    {
        // Overriding the lookup makes the case independent of the machine, where the user database
        // would normally supply a folder even without HOME.
        core::string FindHomeFolder() override { return core::string(); }
    } handler;
    // Must exist before the first conversion, since the messages are counted afterwards.
    storage_tests::LogCapture log;
    EXPECT_STREQ("", handler.ToAbsolutePath("~/x").c_str());
    EXPECT_STREQ("", handler.ToAbsolutePath("~").c_str());
    // One message for each of the two tilde paths. An absolute path needs no home folder and still
    // works.
    EXPECT_EQ(2, log.Count("no home folder"));
    EXPECT_STREQ("/abs", handler.ToAbsolutePath("/abs").c_str());
}

TEST_F(LocalFileSystemTest, CreateDeleteAndAttributes)
{
    FileSystemEntry file = Entry("f.txt");
    EXPECT_FALSE(file.Exists());
    EXPECT_TRUE(file.CreateAsFile());
    EXPECT_TRUE(file.Exists());
    EXPECT_FALSE(file.CreateAsFile()); // exists already
    EXPECT_FALSE(file.IsDirectory());

    FileSystemEntry dir = Entry("d");
    EXPECT_TRUE(dir.CreateAsDirectory());
    // The mask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    // The folder is asked for with 0755 and the process mask takes bits away: a mask of 027 leaves
    // 0750.
    EXPECT_EQ(0755u & ~unsigned(mask), Stat(dir.Path()).st_mode & 0777);
    EXPECT_FALSE(dir.CreateAsDirectory());
    EXPECT_EQ(kFileSystemErrorAlreadyExists, dir.lastError);
    EXPECT_TRUE(VirtualFileSystem::DirectoryExists(dir));

    EXPECT_FALSE(m_Local->IsReadOnly(file));
    EXPECT_TRUE(m_Local->SetReadOnly(file, true));
    EXPECT_TRUE(m_Local->IsReadOnly(file));
    EXPECT_TRUE(m_Local->SetReadOnly(file, false));
    EXPECT_FALSE(m_Local->IsReadOnly(file));

    // A time far in the past, so that Touch must visibly move it forward without the test having
    // to wait.
    EXPECT_TRUE(m_Local->SetLastModified(file, DateTimeFromUnixSeconds(1600000000)));
    EXPECT_EQ(1600000000, DateTimeToUnixSeconds(m_Local->GetLastModified(file)));
    EXPECT_TRUE(m_Local->Touch(file));
    EXPECT_GT(DateTimeToUnixSeconds(m_Local->GetLastModified(file)), 1600000000);
    FileSystemEntry none = Entry("none");
    // A missing file gives zero ticks instead of an error.
    EXPECT_EQ(0, m_Local->GetLastModified(none).ticks);

    char location[kMaxPathLength];
    // Preset to 1 so that the zeros expected below must have been written by the call.
    uint64_t offset = 1, size = 1;
    EXPECT_TRUE(file.GetFileLocation(location, sizeof(location), offset, size));
    EXPECT_STREQ(file.Path(), location);
    EXPECT_EQ(0u, offset);
    EXPECT_EQ(0u, size);

    FileSystemEntry canonical;
    const std::string dotted = m_Folder.Path() + "/d/../f.txt";
    FileSystemEntry dottedEntry(dotted.c_str());
    ASSERT_TRUE(m_Local->GetCanonicalPath(dottedEntry, canonical));
    char resolvedFolder[PATH_MAX];
    // The temporary folder may itself lie behind a link, so the expected path is resolved as well
    // before the file name is added.
    ASSERT_NE(nullptr, realpath(m_Folder.Path().c_str(), resolvedFolder));
    EXPECT_EQ(std::string(resolvedFolder) + "/f.txt", canonical.Path());
    // The resulting entry is ready for use: it has a handler as well as a path.
    EXPECT_NE(nullptr, canonical.pathHandler);

    // Deleting a non-empty folder needs recursion.
    m_Folder.WriteFile("d/inner.txt", "x");
    mkdir(m_Folder.Item("d/sub").c_str(), 0755);
    m_Folder.WriteFile("d/sub/deep.txt", "y");
    // The refused delete must leave the folder in place, so that the recursive one has a full tree
    // to remove.
    EXPECT_FALSE(dir.Delete(false));
    EXPECT_TRUE(dir.Exists());
    EXPECT_TRUE(dir.Delete(true));
    EXPECT_FALSE(dir.Exists());
    EXPECT_TRUE(file.Delete(false));
    // The second delete finds nothing and leaves the reason in the entry.
    EXPECT_FALSE(file.Delete(false));
    EXPECT_EQ(kFileSystemErrorNotFound, file.lastError);
}

TEST_F(LocalFileSystemTest, DeleteDoesNotFollowLinkedFolders)
{
    mkdir(m_Folder.Item("target").c_str(), 0755);
    m_Folder.WriteFile("target/precious.txt", "keep");
    mkdir(m_Folder.Item("victim").c_str(), 0755);
    ASSERT_EQ(0, symlink(m_Folder.Item("target").c_str(), m_Folder.Item("victim/link").c_str()));
    // A link back up the tree must not make listings or deletes loop.
    ASSERT_EQ(0, symlink(m_Folder.Path().c_str(), m_Folder.Item("victim/loop").c_str()));

    FileSystemEntry victim = Entry("victim");
    FileEntryInfoArray records(kMemTempAlloc);
    uint64_t total = 0;
    EXPECT_TRUE(m_Local->Enumerate(victim, records, true, total, 0));
    // Just the two links themselves. Although the listing is recursive, nothing behind them is
    // visited, neither precious.txt nor the tree that loop points back to.
    EXPECT_EQ(2u, records.size());

    FileSystemEntry link = Entry("victim/link");
    EXPECT_TRUE(m_Local->IsSymLink(link));
    // Queries on the link see through it to the folder, yet it is still reported as a link. Code
    // that walks a tree therefore has to ask about the link first.
    EXPECT_TRUE(link.IsDirectory());
    // The lock check on a folder looks at the files inside, so it too has to come to an end
    // despite the loop.
    EXPECT_FALSE(victim.IsFileLocked());
    EXPECT_TRUE(victim.Delete(true));
    EXPECT_FALSE(victim.Exists());
    // The links were removed, not what they point to.
    EXPECT_EQ("keep", TestFolder::ReadFile(m_Folder.Item("target/precious.txt")));
}

// DeleteRecursive answers what happened: true only when the tree is gone.
TEST_F(LocalFileSystemTest, DeleteRecursiveReportsItsResult)
{
    // The tree has a folder within a folder, so the delete has to empty the inner one before
    // either can go.
    mkdir(m_Folder.Item("tree").c_str(), 0755);
    mkdir(m_Folder.Item("tree/inner").c_str(), 0755);
    m_Folder.WriteFile("tree/inner/leaf.txt", "x");
    m_Folder.WriteFile("lone.txt", "y");
    // One row per path: a text for the failure message, the name under the test folder and the
    // expected answer.
    struct Case
    {
        const char* what;
        const char* name;
        bool result;
    };
    const Case cases[] = {
        {"a folder with content", "tree", true},
        {"a file", "lone.txt", true},
        {"nothing there", "absent", false},
        {"a path through a file", "lone.txt/below", false},
    };
    for (const Case& c : cases)
    {
        FileSystemEntry entry = Entry(c.name);
        EXPECT_EQ(c.result, m_Local->DeleteRecursive(entry)) << c.what;
        // Holds for the failing rows as well, because those paths never existed. A new entry is
        // used so that the answer does not depend on anything the deleted one kept.
        EXPECT_FALSE(Entry(c.name).Exists()) << c.what;
    }
}

TEST_F(LocalFileSystemTest, EnumerateFlags)
{
    // The contents have chosen lengths, so the totals further down show which files were counted.
    m_Folder.WriteFile("a.txt", "12345");
    m_Folder.WriteFile(".hidden", "123");
    m_Folder.WriteFile("backup~", "1");
    m_Folder.WriteFile("scratch.TMP", "12");
    mkdir(m_Folder.Item("CVS").c_str(), 0755);
    mkdir(m_Folder.Item(".git").c_str(), 0755);
    mkdir(m_Folder.Item("sub").c_str(), 0755);
    m_Folder.WriteFile("sub/b.txt", "1234567");

    FileSystemEntry folder(m_Folder.Path().c_str());
    auto list = [&](bool recursive, uint32_t flags, uint64_t* total = nullptr)
    {
        FileEntryInfoArray records(kMemTempAlloc);
        uint64_t size = 0;
        EXPECT_TRUE(m_Local->Enumerate(folder, records, recursive, size, flags));
        if (total != nullptr)
            *total = size;
        std::set<std::string> names;
        for (const FileEntryInfo& r : records)
        {
            std::string path = r.path;
            names.insert(path.substr(m_Folder.Path().size() + 1) + (r.isDirectory ? "/" : "") + (r.isHidden ? "*" : ""));
        }
        return names;
    };

    EXPECT_EQ((std::set<std::string>{ "a.txt", ".hidden*", "backup~", "scratch.TMP", "CVS/", ".git/*", "sub/" }), list(false, 0));
    // The seven names at the top plus sub/b.txt.
    EXPECT_EQ(8u, list(true, 0).size());
    // Hidden files and hidden directories have separate flags: .hidden goes and .git stays, and
    // the next line shows the reverse.
    EXPECT_EQ((std::set<std::string>{ "a.txt", "backup~", "scratch.TMP", "CVS/", ".git/*", "sub/" }), list(false, kEnumerateSkipHiddenFiles));
    EXPECT_EQ((std::set<std::string>{ "a.txt", ".hidden*", "backup~", "scratch.TMP", "CVS/", "sub/" }), list(false, kEnumerateSkipHiddenDirectories));
    EXPECT_EQ((std::set<std::string>{ ".hidden*", "CVS/", ".git/*", "sub/" }), list(false, kEnumerateSkipFiles));
    // Skipping directories leaves .git in the list, since hidden directories answer to their own
    // flag.
    EXPECT_EQ((std::set<std::string>{ "a.txt", ".hidden*", "backup~", "scratch.TMP", ".git/*" }), list(false, kEnumerateSkipDirectories));
    // Goes by name: dot names, names ending in a tilde, and CVS. The scratch file is left to the
    // temporary-file flag.
    EXPECT_EQ((std::set<std::string>{ "a.txt", "scratch.TMP", "sub/" }), list(false, kEnumerateSkipHiddenAndBackupNames));
    // The extension is matched without regard to case, since the file is named scratch.TMP.
    EXPECT_EQ((std::set<std::string>{ "a.txt", ".hidden*", "backup~", "CVS/", ".git/*", "sub/" }), list(false, kEnumerateSkipTempFiles));

    // Sizes only: nothing listed; recursion only when asked.
    uint64_t total = 0;
    EXPECT_TRUE(list(false, kEnumerateSizesOnly, &total).empty());
    // Without recursion the total is 11. With it the 7 bytes of sub/b.txt are added, which makes
    // 18.
    EXPECT_EQ(5u + 3u + 1u + 2u, total);
    EXPECT_TRUE(list(true, kEnumerateSizesOnly, &total).empty());
    EXPECT_EQ(5u + 3u + 1u + 2u + 7u, total);

    FileSystemEntry missing = Entry("nowhere");
    FileEntryInfoArray records(kMemTempAlloc);
    uint64_t size = 0;
    // A folder that does not exist is a failure, not an empty listing.
    EXPECT_FALSE(m_Local->Enumerate(missing, records, false, size, 0));
}

TEST_F(LocalFileSystemTest, LocksAndLockedFiles)
{
    // Locking a missing file creates it (the lock opens read-write).
    FileSystemEntry lockFile = Entry("lockfile");
    EXPECT_FALSE(lockFile.Exists());
    ASSERT_TRUE(lockFile.Lock(kFileLockExclusive));
    EXPECT_TRUE(lockFile.Exists());
    EXPECT_NE(nullptr, lockFile.handle);

    // Others see the lock, through the file and through its folder.
    FileSystemEntry other = Entry("lockfile");
    EXPECT_TRUE(other.IsFileLocked());
    // Even a shared lock is refused while the exclusive one is held, and the failed attempt leaves
    // no handle behind.
    EXPECT_FALSE(other.Lock(kFileLockShared));
    EXPECT_EQ(nullptr, other.handle);
    FileSystemEntry folder(m_Folder.Path().c_str());
    // A folder counts as locked when a file in it is.
    EXPECT_TRUE(folder.IsFileLocked());

    // The entry owns the handle that carries the lock, so unlocking also gives the handle up.
    ASSERT_TRUE(lockFile.Lock(kFileLockUnlock));
    EXPECT_EQ(nullptr, lockFile.handle);
    EXPECT_FALSE(other.IsFileLocked());
    EXPECT_FALSE(folder.IsFileLocked());
    EXPECT_FALSE(lockFile.Lock(kFileLockUnlock)); // nothing held

    // Shared locks coexist; a locked handle can be handed to an accessor.
    FileAccessor holder;
    // With an accessor given, the locked handle moves to it and the entry is left without one.
    // From then on the lock must be released through the accessor's entry.
    ASSERT_TRUE(lockFile.Lock(kFileLockShared, &holder));
    EXPECT_EQ(nullptr, lockFile.handle);
    EXPECT_NE(nullptr, holder.GetEntry().handle);
    ASSERT_TRUE(other.Lock(kFileLockShared));
    EXPECT_TRUE(other.Lock(kFileLockUnlock));
    EXPECT_TRUE(holder.GetEntry().Lock(kFileLockUnlock));

    FileSystemEntry missing = Entry("missing");
    // A missing file is reported as not locked.
    EXPECT_FALSE(missing.IsFileLocked());
}

TEST_F(LocalFileSystemTest, CopyAndMove)
{
    // Large and patterned, so that a copy done in pieces has to keep their order and the tail. The
    // values step by 31 and repeat every 256 bytes, starting 7, 38, 69.
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 + 7);
    const std::string source = m_Folder.WriteFile("src.bin", big);
    // Set to a definite mode so that the check below shows the permissions were copied along with
    // the contents.
    chmod(source.c_str(), 0640);

    FileSystemEntry from(source.c_str());
    FileSystemEntry to = Entry("copy.bin");
    ASSERT_TRUE(m_Local->Copy(from, to));
    EXPECT_EQ(big, TestFolder::ReadFile(to.Path()));
    EXPECT_EQ(0640u, Stat(to.Path()).st_mode & 0777);

    const std::string empty = m_Folder.WriteFile("empty", "");
    FileSystemEntry emptyFrom(empty.c_str());
    FileSystemEntry emptyTo = Entry("empty-copy");
    // There are no bytes to move here, but the target still has to be created.
    EXPECT_TRUE(m_Local->Copy(emptyFrom, emptyTo));
    EXPECT_TRUE(emptyTo.Exists());

    FileSystemEntry missing = Entry("missing");
    FileSystemEntry target = Entry("never");
    EXPECT_FALSE(m_Local->Copy(missing, target));

    FileSystemEntry moved = Entry("moved.bin");
    ASSERT_TRUE(m_Local->Move(to, moved));
    EXPECT_FALSE(to.Exists());
    EXPECT_EQ(big.size(), moved.Size());
    EXPECT_FALSE(m_Local->Move(missing, target));
    // The error is left in the source entry, not in the target.
    EXPECT_EQ(kFileSystemErrorNotFound, missing.lastError);

    // Across devices the move fails with CrossDevice, where a second device is at hand.
    struct stat here, shm;
    // Runs only if both places can be queried, lie on different devices and the second is
    // writable. Elsewhere the block is passed over without a failure.
    if (stat(m_Folder.Path().c_str(), &here) == 0 && stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
        access("/dev/shm", W_OK) == 0)
    {
        // The process id keeps test runs at the same time from using one name.
        const std::string other = "/dev/shm/sedge-move-" + std::to_string(getpid());
        FileSystemEntry across(other.c_str());
        EXPECT_FALSE(m_Local->Move(moved, across));
        EXPECT_EQ(kFileSystemErrorCrossDevice, moved.lastError);
        // Cleans up in case the move left a file there after all, since the path is outside the
        // test folder.
        unlink(other.c_str());
    }
}

TEST_F(LocalFileSystemTest, BackupExclusionFlags)
{
    const std::string path = m_Folder.WriteFile("save.dat", "x");
    FileSystemEntry entry(path.c_str());
    // The first argument selects the bits and the second gives their values.
    EXPECT_TRUE(entry.SetFileFlags(0x2, 0x2)); // not a backup bit: nothing to do
    EXPECT_TRUE(entry.SetFileFlags(0x1, 0));   // bit 0 alone, cleared: nothing to do

    LocalFileSystemPosix posix;
    EXPECT_TRUE(posix.SetFileFlags(entry, 10, 10)); // the plain handler accepts everything

    // 10 is 0x8 and 0x2 together, and the 0x8 is what leads to the attribute. The result is kept
    // first so that errno can be examined before another call changes it.
    const bool set = entry.SetFileFlags(10, 10);
    if (!set && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "no user extended attributes on this file system";
    ASSERT_TRUE(set);
    char value = 0;
    // The attribute is one byte long, and the byte is 1.
    EXPECT_EQ(1, getxattr(path.c_str(), "user.com.apple.MobileBackup", &value, 1));
    EXPECT_EQ(1, value);
    // Clearing the bit removes the attribute altogether instead of writing a 0, so the query after
    // it must fail.
    EXPECT_TRUE(entry.SetFileFlags(0x8, 0));
    EXPECT_LT(getxattr(path.c_str(), "user.com.apple.MobileBackup", &value, 1), 0);
}

TEST_F(LocalFileSystemTest, FolderQueries)
{
    const core::string application = m_Local->GetApplicationPath();
    ASSERT_FALSE(application.empty());
    char executable[4096] = {};
    // One byte is held back because readlink writes no terminator. The zeroed buffer supplies it.
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof(executable) - 1), 0);
    // The application path must be a leading part of the running program's path, which holds
    // wherever the tests are installed.
    EXPECT_EQ(0, strncmp(executable, application.c_str(), application.size()));
    EXPECT_EQ(application, m_Local->GetApplicationContentsPath());
    EXPECT_EQ(std::string(application.c_str()) + "/Data", m_Local->GetDataPath().c_str());
    EXPECT_EQ(std::string(application.c_str()) + "/Data/Managed", m_Local->GetManagedPath().c_str());

    // The plain POSIX handler's application path is its own buffer, empty here.
    LocalFileSystemPosix posix;
    EXPECT_STREQ("", posix.GetApplicationPath().c_str());
    // With an empty application path no separator is put in front, so the result is relative and
    // not "/Data".
    EXPECT_STREQ("Data", posix.GetDataPath().c_str());

    FileSystemEntry folder(m_Folder.Path().c_str());
    uint64_t bytes = 0;
    EXPECT_TRUE(m_Local->GetAvailableDiskSpace(folder, bytes));
    EXPECT_GT(bytes, 0u);
}
}
