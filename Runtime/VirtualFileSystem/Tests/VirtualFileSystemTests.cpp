/*
 * Exercises path lookup, path resolution, the handler chain, the file adapter and the free helpers
 * through one Google Test fixture. The tests share the process-wide file system, so the fixture
 * saves the current directory, mounts handlers through a helper and undoes both in its teardown.
 * An in-memory handler with a prefix plays a mounted namespace or an archive, and an in-memory
 * file plays the stream behind the adapter. Real files go into a fresh folder that outlives the
 * teardown and is removed with the fixture object.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "PlatformDependent/iPhonePlayer/LocalFileSystemiPhone.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/HandlerChain.h"
#include "Runtime/VirtualFileSystem/IFileAdapter.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
// A handler that claims paths beginning with its prefix, keeps a few files in
// memory and records what it is asked.
class PrefixHandler : public FileSystemHandler
{
public:
    explicit PrefixHandler(const char* prefix) : m_Prefix(prefix) {}

    // Add files before opening one: Open hands out a pointer to a stored string, and growth of the
    // vector would move the strings away from it.
    void AddFile(const std::string& path, const std::string& contents) { m_Files.push_back({ path, contents }); }

    // Compares only as many characters as the prefix has, so "one:" claims "one:x" and "one:"
    // itself; null is refused before strncmp could read it. The match is exact, so a prefix with a
    // backslash does not claim the same path written with a slash.
    bool HandlesPath(const char* path) override { return path != nullptr && strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0; }
    // A claimed path counts as absolute, so MakeAbsolutePath returns it unchanged instead of
    // joining it to the current directory.
    bool IsAbsolutePath(const char* path) override { return HandlesPath(path); }
    core::string ToAbsolutePath(const char* path) override { return core::string(path); }
    const char* GetName() const override { return "Test"; }

    bool Exists(FileSystemEntry& entry) override { return Find(entry.path) != nullptr; }
    uint64_t Size(FileSystemEntry& entry) override
    {
        const std::string* contents = Find(entry.path);
        return contents != nullptr ? contents->size() : 0;
    }
    bool Open(FileSystemEntry& entry, int32_t, uint32_t) override
    {
        ++openCalls;
        const std::string* contents = Find(entry.path);
        if (contents == nullptr)
        {
            // On a miss only the error changes; the entry keeps the handle and handlers it came
            // with.
            entry.lastError = kFileSystemErrorNotFound;
            return false;
        }
        // The handle is the address of the stored contents, not a copy. Read casts it back to
        // const and never writes through it.
        entry.handle = const_cast<std::string*>(contents);
        entry.pathHandler = this;
        entry.fileHandler = this;
        // One position serves the whole handler, so a second Open would rewind the first reader
        // too. The tests keep one file open per handler at a time.
        m_Position = 0;
        return true;
    }
    bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        const std::string* contents = static_cast<const std::string*>(entry.handle);
        bytesRead = 0;
        // A read at or past the end fails with 0 bytes. The check also keeps the unsigned
        // subtraction below from wrapping.
        if (contents == nullptr || m_Position >= contents->size())
            return false;
        // A short read still succeeds: asking for 32 bytes of "archive!" from position 0 gives 8,
        // and the next read fails.
        bytesRead = std::min<uint64_t>(size, contents->size() - m_Position);
        memcpy(buffer, contents->data() + m_Position, size_t(bytesRead));
        m_Position += bytesRead;
        return true;
    }
    bool Close(FileSystemEntry& entry) override
    {
        entry.handle = nullptr;
        return true;
    }
    // Lists every stored file, whatever folder the entry names, and leaves the total size
    // untouched.
    bool Enumerate(FileSystemEntry&, FileEntryInfoArray& records, bool, uint64_t&, uint32_t) override
    {
        for (const auto& file : m_Files)
        {
            FileEntryInfo& info = records.emplace_back();
            info = FileEntryInfo();
            // strncpy writes no terminator when the source fills the count, so this relies on the
            // last byte of the freshly reset record.
            strncpy(info.path, file.first.c_str(), sizeof(info.path) - 1);
        }
        return true;
    }

    int openCalls = 0;

private:
    const std::string* Find(const char* path) const
    {
        for (const auto& file : m_Files)
        {
            if (file.first == path)
                return &file.second;
        }
        return nullptr;
    }

    std::string m_Prefix;
    std::vector<std::pair<std::string, std::string> > m_Files;
    uint64_t m_Position = 0;
};

// Mounts handlers for one test and unmounts them again; keeps the current directory.
class VirtualFileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_FileSystem = &EnsureVirtualFileSystem();
        // Kept as a copy, because the current directory lives in one static buffer that the tests
        // overwrite.
        m_SavedCurrentDirectory = VirtualFileSystem::GetCurrentDirectory();
        // A failure here skips the test body, but TearDown still runs; the directory is therefore
        // saved before this check.
        ASSERT_TRUE(m_Folder.IsValid());
    }

    void TearDown() override
    {
        // Unmount only compares pointers and does not call the handler. For one that the test has
        // already unmounted it returns false, which is ignored here.
        for (FileSystemHandler* handler : m_Mounted)
            m_FileSystem->Unmount(handler);
        VirtualFileSystem::SetCurrentDirectory(m_SavedCurrentDirectory.c_str());
    }

    // A failed ASSERT ends only this helper, not the calling test, and the handler is then not
    // recorded for unmounting.
    void MountForTest(FileSystemHandler* handler)
    {
        ASSERT_TRUE(m_FileSystem->Mount(handler));
        m_Mounted.push_back(handler);
    }

    VirtualFileSystem* m_FileSystem = nullptr;
    core::string m_SavedCurrentDirectory;
    std::vector<FileSystemHandler*> m_Mounted;
    TestFolder m_Folder;
};

TEST_F(VirtualFileSystemTest, EntryRefusesLongPathsAndConvertsBackslashes)
{
    // A path that does not fit is refused with an error, never cut to name another file.
    storage_tests::LogCapture log;
    // The buffer holds 1040 bytes including the terminator, so 1040 characters is the shortest
    // length that is refused: it would need 1041 bytes.
    for (size_t length : { size_t(1040), size_t(1100) })
    {
        const std::string longPath = "/" + std::string(length - 1, 'a');
        const FileSystemEntry longEntry(longPath.c_str());
        EXPECT_STREQ("", longEntry.Path()) << length;
        EXPECT_EQ(nullptr, longEntry.pathHandler) << length;
        EXPECT_EQ(kFileSystemErrorFailed, longEntry.lastError) << length;
        EXPECT_FALSE(longEntry.Exists());
        FileAccessor accessor;
        // The refused entry has no handler, so there is nobody to open it.
        EXPECT_FALSE(accessor.Open(longEntry, kReadPermission));
    }
    // One message for each of the two lengths: the Exists and Open calls on the refused entries
    // add none. The count is taken before the Enumerate call below tries a third long path.
    EXPECT_EQ(2, log.Count("Path is too long"));
    FileEntryInfoArray records(kMemTempAlloc);
    EXPECT_FALSE(m_FileSystem->Enumerate(("/" + std::string(2000, 'e')).c_str(), records, false, 0));

    // One slash and 1038 letters make 1039 characters, which fill the 1040 bytes exactly once the
    // terminator is added.
    const std::string exact = "/" + std::string(1038, 'b');
    const FileSystemEntry exactEntry(exact.c_str());
    EXPECT_EQ(1039u, strlen(exactEntry.Path()));
    EXPECT_NE(nullptr, exactEntry.pathHandler);

    // The handler is chosen from the path as written, before the conversion.
    PrefixHandler backslashes("dev:\\");
    MountForTest(&backslashes);
    const FileSystemEntry entry("dev:\\dir\\file");
    EXPECT_STREQ("dev:/dir/file", entry.Path());
    EXPECT_EQ(&backslashes, entry.pathHandler);
    EXPECT_EQ(&backslashes, entry.fileHandler);
    EXPECT_EQ(nullptr, entry.handle);
    EXPECT_EQ(0, entry.lastError);

    // Copies re-attach to the same handler; assignment re-points.
    const FileSystemEntry copy(entry);
    EXPECT_STREQ(entry.Path(), copy.Path());
    // The stored path now starts with "dev:/", which the backslash prefix no longer matches. A new
    // lookup by that path would end at the default handler, so this shows that the copy takes its
    // handler from the source entry.
    EXPECT_EQ(&backslashes, copy.pathHandler);
    FileSystemEntry assigned("/plain");
    EXPECT_EQ(m_FileSystem->GetDefaultHandler(), assigned.pathHandler);
    assigned = entry;
    EXPECT_EQ(&backslashes, assigned.pathHandler);
}

TEST_F(VirtualFileSystemTest, MountAndUnmountRules)
{
    PrefixHandler first("one:");
    PrefixHandler second("one:"); // claims the same paths
    EXPECT_FALSE(m_FileSystem->Mount(nullptr));
    MountForTest(&first);
    EXPECT_FALSE(m_FileSystem->Mount(&first));
    EXPECT_EQ(&first, m_FileSystem->FindHandler("one:x"));
    // Both handlers claim "one:", so from here the answer depends on mount order alone.
    MountForTest(&second);
    EXPECT_EQ(&second, m_FileSystem->FindHandler("one:x")); // newest first
    EXPECT_EQ(m_FileSystem->GetDefaultHandler(), m_FileSystem->FindHandler("/elsewhere"));
    EXPECT_STREQ("Local", m_FileSystem->FindHandler("/elsewhere")->GetName());

    // Taking off the newer handler uncovers the older one; a second attempt finds nothing and
    // reports false.
    EXPECT_TRUE(m_FileSystem->Unmount(&second));
    EXPECT_FALSE(m_FileSystem->Unmount(&second));
    EXPECT_EQ(&first, m_FileSystem->FindHandler("one:x"));
}

TEST_F(VirtualFileSystemTest, MakeAbsolutePath)
{
    PrefixHandler catalog("res:");
    MountForTest(&catalog);
    EXPECT_STREQ("res:icons/a.png", m_FileSystem->MakeAbsolutePath("res:icons/a.png").c_str());
    EXPECT_TRUE(m_FileSystem->IsAbsolutePath("res:x"));
    EXPECT_TRUE(m_FileSystem->IsAbsolutePath("/x"));
    EXPECT_FALSE(m_FileSystem->IsAbsolutePath("x"));

    VirtualFileSystem::SetCurrentDirectory("/data/folder");
    // The local handler puts the current directory and a slash in front of a relative path, and
    // leaves an absolute one as it is.
    EXPECT_STREQ("/data/folder/rel/file", m_FileSystem->MakeAbsolutePath("rel/file").c_str());
    EXPECT_STREQ("/abs/file", m_FileSystem->MakeAbsolutePath("/abs/file").c_str());
    EXPECT_STREQ("/data/folder/rel", ResolveFileSystemPath("rel").c_str());

    // The call returns the folder it replaces. With an empty folder there is nothing to put in
    // front, so "rel" comes back unchanged.
    const core::string previous = VirtualFileSystem::SetCurrentDirectory("");
    EXPECT_STREQ("/data/folder", previous.c_str());
    EXPECT_STREQ("rel", m_FileSystem->MakeAbsolutePath("rel").c_str());

    // A folder that does not fit is refused; the current one stays.
    VirtualFileSystem::SetCurrentDirectory("/kept");
    const std::string longPath(1200, 'c');
    // On refusal the return value is the folder still in force. The separate check after it shows
    // that the buffer itself was not touched.
    EXPECT_STREQ("/kept", VirtualFileSystem::SetCurrentDirectory(longPath.c_str()).c_str());
    EXPECT_STREQ("/kept", VirtualFileSystem::GetCurrentDirectory().c_str());
}

TEST_F(VirtualFileSystemTest, AccessorWithoutHandlerAndNeverOpened)
{
    FileAccessor neverOpened;
    EXPECT_TRUE(neverOpened.Close());
    // Starts at 7 so that the check for 0 proves Read sets the count even when it fails.
    uint64_t n = 7;
    char buffer[4];
    EXPECT_FALSE(neverOpened.Read(4, buffer, n));
    EXPECT_EQ(0u, n);
    EXPECT_FALSE(neverOpened.Seek(0, kFileOriginBegin));
    EXPECT_EQ(0, neverOpened.Position());
    EXPECT_EQ(0u, neverOpened.GetSize());

    FileSystemEntry noHandler;
    EXPECT_FALSE(noHandler.Exists());
    EXPECT_FALSE(noHandler.IsDirectory());
    EXPECT_EQ(0u, noHandler.Size());
    FileAccessor accessor;
    EXPECT_FALSE(accessor.Open(noHandler, kReadPermission));
    EXPECT_FALSE(accessor.Close()); // opened flag set, but no file handler
}

TEST_F(VirtualFileSystemTest, ChainAsksTheNewestHandlerFirst)
{
    const std::string diskFile = m_Folder.WriteFile("both.txt", "disk contents");
    const std::string diskOnly = m_Folder.WriteFile("disk.txt", "only on disk");

    // A handler standing in for the archive, serving the same path as the disk.
    PrefixHandler archive(m_Folder.Path().c_str());
    // The prefix is the test folder, so this handler claims both disk files but has contents for
    // one. Its 8 bytes against 13 on disk tell the two sources apart.
    archive.AddFile(diskFile, "archive!");

    HandlerChain chain;
    // Same order as in InstallPlayerData: the local handler goes in first, so the one added after
    // it is asked before it.
    chain.Add(m_FileSystem->GetLocalFileSystem());
    chain.Add(&archive);
    EXPECT_STREQ("Chain", chain.GetName());

    FileSystemEntry both;
    both.SetPathOnly(diskFile.c_str());
    chain.AttachEntry(both);
    EXPECT_EQ(&chain, both.pathHandler);
    EXPECT_EQ(8u, chain.Size(both)); // the archive hides the disk file
    FileSystemEntry onlyDisk;
    onlyDisk.SetPathOnly(diskOnly.c_str());
    chain.AttachEntry(onlyDisk);
    EXPECT_EQ(12u, chain.Size(onlyDisk));
    EXPECT_TRUE(chain.Exists(onlyDisk));

    // Opening through the chain re-points the entry to the handler that opened it.
    FileAccessor fromArchive;
    ASSERT_TRUE(fromArchive.Open(both, kReadPermission));
    // The change shows in the accessor's own entry; "both" is still passed to the chain further
    // down.
    EXPECT_EQ(&archive, fromArchive.GetEntry().fileHandler);
    char text[32] = {};
    uint64_t got = 0;
    ASSERT_TRUE(fromArchive.Read(sizeof(text), text, got));
    EXPECT_EQ(std::string("archive!"), std::string(text, size_t(got)));
    EXPECT_TRUE(fromArchive.Close());

    FileAccessor fromDisk;
    ASSERT_TRUE(fromDisk.Open(onlyDisk, kReadPermission));
    EXPECT_EQ(static_cast<FileAccessorHandler*>(m_FileSystem->GetLocalFileSystem()), fromDisk.GetEntry().fileHandler);
    ASSERT_TRUE(fromDisk.Read(sizeof(text), text, got));
    // The buffer is reused, so the length in got is what keeps bytes of the earlier read out of
    // the comparison.
    EXPECT_EQ(std::string("only on disk"), std::string(text, size_t(got)));

    // A path neither has: the open fails and nothing is left behind.
    FileSystemEntry missing;
    missing.SetPathOnly(m_Folder.Item("missing").c_str());
    chain.AttachEntry(missing);
    FileAccessor none;
    EXPECT_FALSE(none.Open(missing, kReadPermission));
    EXPECT_EQ(nullptr, none.GetEntry().handle);
    EXPECT_EQ(0u, chain.Size(missing));
    EXPECT_FALSE(chain.IsDirectory(missing));

    // Listings join every handler's items.
    FileSystemEntry folder;
    folder.SetPathOnly(m_Folder.Path().c_str());
    chain.AttachEntry(folder);
    FileEntryInfoArray records(kMemTempAlloc);
    uint64_t total = 0;
    EXPECT_TRUE(chain.Enumerate(folder, records, false, total, 0));
    // Two on disk, one in the stand-in archive, which hides the disk's file of the same path.
    ASSERT_EQ(2u, records.size());
    EXPECT_STREQ(diskFile.c_str(), records[0].path);
    EXPECT_STREQ(diskOnly.c_str(), records[1].path);

    // Operations the chain itself never serves.
    EXPECT_FALSE(chain.Read(both, 4, text, got));
    EXPECT_TRUE(chain.Close(both));
    EXPECT_FALSE(chain.Touch(both));
    EXPECT_FALSE(chain.ResolvesRelativePaths("x"));
    EXPECT_FALSE(chain.SetReadOnly(both, true));
    EXPECT_EQ(kFileSystemErrorNotSupported, both.lastError);
    EXPECT_STREQ("/x/name", chain.ToAbsolutePath("/x/name").c_str());
}

// A file in memory behind an IFileAdapter.
class StringFile : public IFile
{
public:
    // The counter may be null; otherwise it must outlive the file, because the destructor writes
    // to it.
    explicit StringFile(std::string contents, int* destroyed) : m_Contents(std::move(contents)), m_Destroyed(destroyed) {}
    ~StringFile() override
    {
        if (m_Destroyed != nullptr)
            ++*m_Destroyed;
    }
    bool IsOpen() const override { return true; }
    bool Close() override { return true; }
    // Moves the one shared position, so Position afterwards gives the offset plus the bytes read.
    bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        m_Position = offset;
        return Read(size, buffer, bytesRead);
    }
    bool Read(uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        // At or past the end the count is 0; without the comparison the unsigned subtraction would
        // wrap to a huge length.
        bytesRead = m_Position < m_Contents.size() ? std::min<uint64_t>(size, m_Contents.size() - m_Position) : 0;
        memcpy(buffer, m_Contents.data() + m_Position, size_t(bytesRead));
        m_Position += bytesRead;
        return bytesRead > 0;
    }
    bool WriteAt(uint64_t, uint64_t, const void*, uint64_t& bytesWritten) override { bytesWritten = 0; return false; }
    bool Write(uint64_t, const void*, uint64_t& bytesWritten) override { bytesWritten = 0; return false; }
    // The origin is ignored: an offset is taken as counted from the start.
    bool Seek(int64_t offset, int32_t) override { m_Position = uint64_t(offset); return true; }
    uint64_t Position() override { return m_Position; }
    bool SetLength(uint64_t) override { return false; }
    uint64_t Size() override { return m_Contents.size(); }

private:
    std::string m_Contents;
    uint64_t m_Position = 0;
    int* m_Destroyed;
};

TEST_F(VirtualFileSystemTest, AdapterServesOneOpenCloseCycle)
{
    int destroyed = 0;
    StringFile* file = SEDGE_NEW(StringFile, kMemFile)("memory bytes", &destroyed);
    // The last argument hands the file over to the adapter, which the destroyed counter confirms
    // after the close. The entry gets a file handler but no path handler, as there is no path to
    // look up.
    const FileSystemEntry entry = IFileAdapter::MakeEntryForFile(kMemFile, file, true);
    EXPECT_EQ(nullptr, entry.pathHandler);
    EXPECT_STREQ("", entry.Path());
    ASSERT_NE(nullptr, entry.fileHandler);
    EXPECT_EQ(0u, entry.Size()); // file operations work on the opened handle only

    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(entry, kReadPermission));
    EXPECT_EQ(12u, accessor.GetSize());
    char buffer[16] = {};
    uint64_t got = 0;
    // Offset 7 skips "memory " and the 5 bytes reach the end of the 12, which is why the position
    // is then 12.
    ASSERT_TRUE(accessor.ReadAt(7, 5, buffer, got));
    EXPECT_EQ(std::string("bytes"), std::string(buffer, size_t(got)));
    EXPECT_EQ(12, accessor.Position());
    EXPECT_TRUE(accessor.Close());
    EXPECT_EQ(1, destroyed); // owned file goes with the adapter
    // The adapter has ended with the close, so the accessor must not keep pointing to it.
    EXPECT_EQ(nullptr, accessor.GetEntry().fileHandler);
}

TEST_F(VirtualFileSystemTest, FreeHelpersAndPlayerData)
{
    const std::string file = m_Folder.WriteFile("data.bin", "1234");
    EXPECT_TRUE(FileExistsAtPath(file.c_str()));
    EXPECT_FALSE(FileExistsAtPath(m_Folder.Path().c_str())); // a directory
    EXPECT_FALSE(FileExistsAtPath(m_Folder.Item("nothing").c_str()));

    VirtualFileSystem::SetCurrentDirectory(m_Folder.Path().c_str());
    EXPECT_TRUE(FileExistsAtPath("data.bin"));

    FileEntryInfoArray records(kMemTempAlloc);
    EXPECT_TRUE(m_FileSystem->Enumerate(m_Folder.Path().c_str(), records, false, 0));
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(file, records[0].path);

    // A missing archive leaves the local handler as default and prints nothing.
    static std::vector<std::string> s_Lines;
    // The hook has no captures and can reach the vector only because it is static. Being static,
    // it would also keep lines from an earlier run in the same process, hence the clear.
    s_Lines.clear();
    SetConsoleHook([](int, const char* format, va_list args) -> int
    {
        char text[2048];
        vsnprintf(text, sizeof(text), format, args);
        s_Lines.push_back(text);
        return 0;
    });
    FileSystemHandler* before = m_FileSystem->GetDefaultHandler();
    // InstallPlayerData looks for the archive before it creates anything, so the default handler
    // must be the very same pointer afterwards.
    EXPECT_FALSE(m_FileSystem->InstallPlayerData(m_Folder.Path().c_str(), m_Folder.Item("data.sedge3d").c_str()));
    // Removed before the checks, so that later output no longer reaches s_Lines.
    SetConsoleHook(nullptr);
    EXPECT_TRUE(s_Lines.empty());
    EXPECT_EQ(before, m_FileSystem->GetDefaultHandler());
}
}
