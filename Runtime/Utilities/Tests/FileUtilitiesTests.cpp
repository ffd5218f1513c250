/*
 * Tests the file helpers, the File class and folder listing on real files in a temporary folder.
 * The fixture captures console output through a hook and saves the current directory, since both
 * are process-wide and the tests change or inspect them. One test mounts a handler of its own to
 * count how often an open is attempted. Files are mostly prepared and read back through
 * TestFolder, so the functions under test do not vouch for themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
// The console hook is a plain function without a context argument, so it finds the running test's
// list through this pointer. It is null outside a test.
std::vector<std::string>* s_Console = nullptr;

int CaptureConsole(int, const char* format, va_list args)
{
    // Longer messages are cut to 4095 characters plus the terminator.
    char text[4096];
    vsnprintf(text, sizeof(text), format, args);
    if (s_Console != nullptr)
        s_Console->push_back(text);
    return 0;
}

class FileUtilitiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_FileSystem = &EnsureVirtualFileSystem();
        // Saved before the assertion below. When that fails, the test body is skipped but TearDown
        // still runs, and it needs this value.
        m_SavedCurrentDirectory = VirtualFileSystem::GetCurrentDirectory();
        ASSERT_TRUE(m_Folder.IsValid());
        // The list is in place before the hook is installed, and TearDown takes them down in the
        // opposite order, so the hook does not run with a pointer to a destroyed list.
        s_Console = &m_Console;
        SetConsoleHook(CaptureConsole);
    }

    void TearDown() override
    {
        SetConsoleHook(nullptr);
        s_Console = nullptr;
        VirtualFileSystem::SetCurrentDirectory(m_SavedCurrentDirectory.c_str());
    }

    core::string Path(const std::string& name) const { return core::string(m_Folder.Item(name).c_str()); }

    VirtualFileSystem* m_FileSystem = nullptr;
    core::string m_SavedCurrentDirectory;
    std::vector<std::string> m_Console;
    TestFolder m_Folder;
};

TEST_F(FileUtilitiesTest, Queries)
{
    const core::string file(m_Folder.WriteFile("file.txt", "hello").c_str());
    const core::string folder(m_Folder.Path().c_str());

    EXPECT_TRUE(IsDirectoryCreated(folder));
    EXPECT_FALSE(IsDirectoryCreated(file));
    EXPECT_FALSE(IsDirectoryCreated(Path("missing")));
    EXPECT_TRUE(IsFileOrDirectoryPresent(file));
    EXPECT_TRUE(IsFileOrDirectoryPresent(folder));
    EXPECT_FALSE(IsFileOrDirectoryPresent(Path("missing")));
    EXPECT_FALSE(IsFileOrDirectoryPresent(core::string()));
    EXPECT_EQ(5u, GetFileLength(file));
    // A missing file reports length 0, the same as an empty one, so the length alone cannot tell
    // whether a file exists.
    EXPECT_EQ(0u, GetFileLength(Path("missing")));
    EXPECT_TRUE(IsAbsolutePath(folder));
    EXPECT_FALSE(IsAbsolutePath(core::string("relative/path")));

    // Relative paths resolve against the current directory.
    VirtualFileSystem::SetCurrentDirectory(m_Folder.Path().c_str());
    EXPECT_TRUE(IsFileOrDirectoryPresent(core::string("file.txt")));
    EXPECT_EQ(5u, GetFileLength(core::string("file.txt")));
}

TEST_F(FileUtilitiesTest, CreatingDirectories)
{
    // A file in the way is refused and left as it is.
    const core::string file(m_Folder.WriteFile("file", "content").c_str());
    // The three forms, without recursion, with recursion and with the default argument, must all
    // refuse. The read below then shows that the file kept its content.
    EXPECT_FALSE(CreateDirectory(file, false));
    EXPECT_FALSE(CreateDirectory(file, true));
    EXPECT_FALSE(CreateDirectory(file));
    EXPECT_EQ("content", TestFolder::ReadFile(file.c_str()));

    EXPECT_TRUE(CreateDirectory(Path("one")));
    EXPECT_TRUE(CreateDirectory(Path("one"))); // exists: fine
    EXPECT_TRUE(CreateDirectory(Path("two"), false));
    EXPECT_FALSE(CreateDirectory(Path("three/four"), false)); // one level only

    EXPECT_TRUE(CreateDirectoryRecursive(Path("a/b/c")));
    EXPECT_TRUE(IsDirectoryCreated(Path("a")));
    EXPECT_TRUE(IsDirectoryCreated(Path("a/b")));
    EXPECT_TRUE(IsDirectoryCreated(Path("a/b/c")));
    // A trailing slash is accepted and does not count as another, empty level.
    EXPECT_TRUE(CreateDirectory(Path("x/y/"), true));
    EXPECT_TRUE(IsDirectoryCreated(Path("x/y")));

    // A parent that is a file stops the recursion.
    EXPECT_FALSE(CreateDirectoryRecursive(Path("file/sub")));

    // Relative paths are created under the current directory.
    VirtualFileSystem::SetCurrentDirectory(m_Folder.Path().c_str());
    EXPECT_TRUE(CreateDirectoryRecursive(core::string("rel/inner")));
    EXPECT_TRUE(IsDirectoryCreated(Path("rel/inner")));
}

TEST_F(FileUtilitiesTest, CreateDirectoryFailurePrintsTheMessage)
{
    // The target is absolute, so this directory plays no part in resolving it. It is there to be
    // recognised in the message.
    VirtualFileSystem::SetCurrentDirectory("/current");
    const core::string target = Path("missing-parent/child");
    // Drops anything captured so far, so the count of one below belongs to this call alone.
    m_Console.clear();
    EXPECT_FALSE(CreateDirectory(target));
    ASSERT_EQ(1u, m_Console.size());
    EXPECT_EQ("CreateDirectory '" + std::string(target.c_str()) + "' failed:  (current dir: /current)\n", m_Console[0]);
}

TEST_F(FileUtilitiesTest, FilesAndDeletion)
{
    EXPECT_TRUE(CreateFile(Path("new.txt")));
    EXPECT_TRUE(IsFileOrDirectoryPresent(Path("new.txt")));
    EXPECT_EQ(0u, GetFileLength(Path("new.txt")));
    m_Folder.WriteFile("full.txt", "data");
    EXPECT_TRUE(CreateFile(Path("full.txt"))); // exists and is a file: kept
    EXPECT_EQ(4u, GetFileLength(Path("full.txt")));
    // A folder already at the path is a failure, unlike the existing file above.
    EXPECT_FALSE(CreateFile(core::string(m_Folder.Path().c_str())));

    EXPECT_FALSE(DeleteFileOrDirectory(Path("missing"), false));
    EXPECT_TRUE(DeleteFileOrDirectory(Path("new.txt"), false));
    EXPECT_FALSE(IsFileOrDirectoryPresent(Path("new.txt")));

    ASSERT_TRUE(CreateDirectoryRecursive(Path("tree/branch")));
    m_Folder.WriteFile("tree/branch/leaf", "x");
    // Without the recursive flag a folder that still has contents is refused. The next call passes
    // the flag and removes the branch and leaf along with it.
    EXPECT_FALSE(DeleteFileOrDirectory(Path("tree"), false));
    EXPECT_TRUE(DeleteFileOrDirectory(Path("tree"), true));
    EXPECT_FALSE(IsFileOrDirectoryPresent(Path("tree")));

    EXPECT_TRUE(SetFileAttributes(Path("full.txt"), 0x2, 0x2));
}

TEST_F(FileUtilitiesTest, InUse)
{
    const core::string dir = Path("dir");
    ASSERT_TRUE(CreateDirectory(dir));
    m_Folder.WriteFile("dir/locked.bin", "");
    const core::string locked = Path("dir/locked.bin");
    EXPECT_FALSE(IsFileOrDirectoryInUse(locked));
    EXPECT_FALSE(IsFileOrDirectoryInUse(dir));

    // The lock is taken through a separate entry that stays in scope, so the queries must notice a
    // lock they do not hold themselves.
    FileSystemEntry holder(locked.c_str());
    ASSERT_TRUE(holder.Lock(kFileLockExclusive));
    EXPECT_TRUE(IsFileOrDirectoryInUse(locked));
    // A folder counts as in use when a file inside it is locked, so releasing that one lock frees
    // the folder too.
    EXPECT_TRUE(IsFileOrDirectoryInUse(dir));
    EXPECT_TRUE(holder.Lock(kFileLockUnlock));
    EXPECT_FALSE(IsFileOrDirectoryInUse(dir));
}

TEST_F(FileUtilitiesTest, FileReadsAndWrites)
{
    const core::string path(m_Folder.WriteFile("data.bin", "0123456789").c_str());

    File file;
    EXPECT_FALSE(file.IsValid());
    ASSERT_TRUE(file.Open(path, kReadPermission));
    EXPECT_TRUE(file.IsValid());
    EXPECT_EQ(10u, file.GetFileLength());
    char buffer[32] = {};
    // Reads without an offset continue from the current position: 4 and 4 bytes leave it at 8.
    EXPECT_EQ(4u, file.Read(buffer, 4));
    EXPECT_EQ(4u, file.Read(buffer + 4, 4));
    EXPECT_EQ(std::string("01234567"), std::string(buffer, 8));
    EXPECT_EQ(8u, file.GetPosition());

    // Reading past the end returns the bytes that exist.
    EXPECT_EQ(3u, file.Read(7, buffer, 20));
    EXPECT_EQ(std::string("789"), std::string(buffer, 3));
    EXPECT_EQ(0u, file.Read(50, buffer, 5));

    // Counted back from the end: 10 - 3 = 7.
    EXPECT_TRUE(file.Seek(-3, kFileOriginEnd));
    EXPECT_EQ(7u, file.GetPosition());
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsValid());
    // Reading from a closed file gives 0 bytes, so a caller that needs to tell this from the end
    // of the file has to check IsValid.
    EXPECT_EQ(0u, file.Read(buffer, 4));

    File writer;
    // The file does not exist yet, so opening it for writing must create it.
    ASSERT_TRUE(writer.Open(Path("out.bin"), kWritePermission));
    EXPECT_EQ(5u, writer.Write("abcde", 5));
    EXPECT_TRUE(writer.Close());
    // Read back after Close and by other code than File, so the bytes must really have reached the
    // file system.
    EXPECT_EQ("abcde", TestFolder::ReadFile(m_Folder.Item("out.bin")));

    char exact[4];
    EXPECT_TRUE(ReadFromFile(path, exact, 2, 4));
    EXPECT_EQ(std::string("2345"), std::string(exact, 4));
    // ReadFromFile succeeds only with the full count. Offset 8 leaves 2 of the 4 bytes asked for,
    // so the call fails instead of reporting a short read.
    EXPECT_FALSE(ReadFromFile(path, exact, 8, 4));
    EXPECT_FALSE(ReadFromFile(Path("missing"), exact, 0, 1));
    // None of the failures above, including the missing file, may print to the console.
    EXPECT_TRUE(m_Console.empty());
}

// Claims the paths under its prefix and never opens them.
class NeverOpens : public FileSystemHandler
{
public:
    // The prefix keeps the handler away from ordinary paths, so the other files of the test are
    // not affected while it is mounted.
    bool HandlesPath(const char* path) override { return strncmp(path, "never:", 6) == 0; }
    bool IsAbsolutePath(const char* path) override { return HandlesPath(path); }
    const char* GetName() const override { return "Never"; }
    bool Open(FileSystemEntry& entry, int32_t, uint32_t) override
    {
        // Counted before the refusal, so the total is the number of tries File made.
        ++attempts;
        entry.lastError = kFileSystemErrorAccessDenied;
        return false;
    }
    int attempts = 0;
};

TEST_F(FileUtilitiesTest, OpenRetriesFourMoreTimesWhenAsked)
{
    NeverOpens handler;
    ASSERT_TRUE(m_FileSystem->Mount(&handler));

    File once;
    EXPECT_FALSE(once.Open(core::string("never:file"), kReadPermission));
    EXPECT_EQ(1, handler.attempts);
    EXPECT_FALSE(once.IsValid());

    // The first open, without the retry flag, has already counted one attempt.
    handler.attempts = 0;
    File retried;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(retried.Open(core::string("never:file"), kReadPermission, File::kRetryOnOpenFail));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(5, handler.attempts);
    // Five attempts have four pauses between them, which together must last at least 0.75 seconds.
    // There is no upper bound, since a busy machine may take any time longer.
    EXPECT_GE(seconds, 0.75);
    EXPECT_FALSE(retried.IsValid());
    // The handler is a local object, so it has to be unmounted before it goes out of scope. The
    // checks after mounting use EXPECT, which continues after a failure, so this line is still
    // reached.
    EXPECT_TRUE(m_FileSystem->Unmount(&handler));
}

TEST_F(FileUtilitiesTest, FolderContents)
{
    m_Folder.WriteFile("a.txt", "");
    m_Folder.WriteFile("b.txt", "");
    ASSERT_TRUE(CreateDirectory(Path("sub")));
    m_Folder.WriteFile("sub/c.txt", "");

    std::set<core::string> listed;
    // The listing covers one level: sub appears, but sub/c.txt does not. The entries carry the
    // path that was asked for, so an absolute folder gives absolute entries.
    EXPECT_TRUE(GetFolderContentsAtPath(core::string(m_Folder.Path().c_str()), listed, kFolderContentsAsListed));
    std::set<std::string> names;
    for (const core::string& s : listed)
        names.insert(s.c_str());
    EXPECT_EQ((std::set<std::string>{ m_Folder.Item("a.txt"), m_Folder.Item("b.txt"), m_Folder.Item("sub") }), names);

    std::set<core::string> relativeToRoot;
    // The last argument is the root that is removed from the entries. What remains still starts
    // with the listed folder, "sub/c.txt" and not "c.txt".
    GetFolderContentsAtPath(Path("sub"), relativeToRoot, kFolderContentsRelativeToRoot, core::string(m_Folder.Path().c_str()));
    ASSERT_EQ(1u, relativeToRoot.size());
    EXPECT_STREQ("sub/c.txt", relativeToRoot.begin()->c_str());

    VirtualFileSystem::SetCurrentDirectory(m_Folder.Path().c_str());
    std::set<core::string> relativeToCurrent;
    GetFolderContentsAtPath(core::string("sub"), relativeToCurrent, kFolderContentsRelativeToCurrentDirectory);
    ASSERT_EQ(1u, relativeToCurrent.size());
    EXPECT_STREQ("sub/c.txt", relativeToCurrent.begin()->c_str());

    std::set<core::string> none;
    // A missing folder counts as success with nothing listed, so the result does not distinguish
    // it from an empty folder.
    EXPECT_TRUE(GetFolderContentsAtPath(Path("missing"), none));
    EXPECT_TRUE(none.empty());
}

TEST_F(FileUtilitiesTest, ApplicationPath)
{
    const core::string application = GetApplicationPath();
    EXPECT_FALSE(application.empty());
    // The contents path is expected to be the application path itself, with no subfolder added.
    EXPECT_EQ(application, GetApplicationContentsPath());
    EXPECT_EQ(m_FileSystem->GetApplicationPath(), application);
}
}
