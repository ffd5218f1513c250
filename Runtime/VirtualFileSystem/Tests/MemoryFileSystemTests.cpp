/*
 * Tests an in-memory file system from the bottom up: first the objects that hold bytes, then open
 * files over them, then the path layer that lists, deletes, opens, copies and moves. The helpers
 * in the unnamed namespace build a new entry for each call, and those that read or write open,
 * transfer and close in one go, so they leave no file open behind them. Tests that need a file to
 * stay open work on the entry directly, because a file open for writing refuses other opens,
 * copies and moves until it is closed. Each test builds its own objects, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFileSystem.h"

namespace
{
// Attaching does not require the path to exist: the tests also build entries for missing paths and
// for files or directories about to be created.
FileSystemEntry EntryFor(MemoryFileSystem& fs, const char* path)
{
    FileSystemEntry entry;
    entry.SetPathOnly(path);
    fs.AttachEntry(entry);
    return entry;
}

// With the default mode the old contents are replaced, not overlaid: writing "new" over "abcde"
// leaves "new". The result is true only if the open succeeded and the full length was written.
bool WriteFile(MemoryFileSystem& fs, const char* path, const std::string& contents, int32_t mode = kWritePermission)
{
    FileSystemEntry entry = EntryFor(fs, path);
    if (!fs.Open(entry, mode, 0))
        return false;
    uint64_t written = 0;
    const bool ok = fs.Write(entry, contents.size(), contents.data(), written) && written == contents.size();
    fs.Close(entry);
    return ok;
}

// A failed open returns a marker text, so a comparison can tell it from a file that opened but is
// empty.
std::string ReadFile(MemoryFileSystem& fs, const char* path)
{
    FileSystemEntry entry = EntryFor(fs, path);
    if (!fs.Open(entry, kReadPermission, 0))
        return "<unopened>";
    std::string contents(size_t(fs.Size(entry)), '\0');
    uint64_t got = 0;
    if (!contents.empty())
        fs.Read(entry, contents.size(), contents.data(), got);
    fs.Close(entry);
    return contents;
}

// Keeps the order in which Enumerate delivers its records, and the tests compare whole lists, so a
// change of sort order fails them. Directories get a trailing slash to tell them from files.
std::vector<std::string> List(MemoryFileSystem& fs, const char* path, bool recursive, uint32_t flags = 0)
{
    FileSystemEntry entry = EntryFor(fs, path);
    FileEntryInfoArray records(kMemTempAlloc);
    uint64_t total = 0;
    std::vector<std::string> paths;
    if (!fs.Enumerate(entry, records, recursive, total, flags))
        paths.push_back("<failed>");
    // This also runs after a failure, so a list holding just "<failed>" shows that no records were
    // delivered either.
    for (const FileEntryInfo& info : records)
        paths.push_back(std::string(info.path) + (info.isDirectory ? "/" : ""));
    return paths;
}

bool Exists(MemoryFileSystem& fs, const char* path)
{
    FileSystemEntry entry = EntryFor(fs, path);
    return fs.Exists(entry);
}

bool MakeDirectory(MemoryFileSystem& fs, const char* path)
{
    FileSystemEntry entry = EntryFor(fs, path);
    return fs.CreateAsDirectory(entry);
}
}

TEST(MemoryFileData, BlocksHoldZerosWhereNothingWasWritten)
{
    // The second kMemFile is a constructor argument, 8192 the block size. The object is reference
    // counted and is given up through Release, not deleted directly.
    MultiBlocksMemoryFileData* data = SEDGE_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, 8192);
    const uint8_t one = 0x5a;
    // Offset 20000 lies in block 2, since 20000 / 8192 = 2 with 3616 left over. Blocks 0 and 1
    // count towards the three blocks but get no memory.
    EXPECT_EQ(1u, data->WriteData(20000, 1, &one));
    EXPECT_EQ(3u, data->GetBlockCount());
    EXPECT_FALSE(data->IsBlockAllocated(0));
    EXPECT_FALSE(data->IsBlockAllocated(1));
    EXPECT_TRUE(data->IsBlockAllocated(2));
    EXPECT_EQ(20001u, data->Size());
    // The 0xee fill makes sure that the zeros checked below were put there by ReadData, including
    // those for blocks that have no memory.
    std::vector<uint8_t> out(20001, 0xee);
    EXPECT_EQ(20001u, data->ReadData(0, out.size(), out.data()));
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 20000, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0x5a, out[20000]);

    // Allocated-but-unwritten and shortened bytes read as zeros.
    data->SetLength(8192);
    // One block would hold 8192 bytes, yet two are expected. That matches length / block size + 1:
    // 8192 / 8192 + 1 = 2, as 20001 / 8192 + 1 = 3 above.
    EXPECT_EQ(2u, data->GetBlockCount());
    EXPECT_EQ(8192u, data->Size());
    const std::vector<uint8_t> ones(300, 0xff);
    data->WriteData(0, ones.size(), ones.data());
    // Bytes 10 to 299 held 0xff before the cut. Growing back to 300 must not bring them to light
    // again.
    data->SetLength(10);
    data->SetLength(300);
    EXPECT_EQ(300u, data->ReadData(0, 300, out.data()));
    EXPECT_EQ(0xff, out[9]);
    EXPECT_TRUE(std::all_of(out.begin() + 10, out.begin() + 300, [](uint8_t b) { return b == 0; }));

    // A clone has its own bytes.
    MemoryFileData* clone = data->Clone();
    const uint8_t two = 2;
    clone->WriteData(0, 1, &two);
    data->ReadData(0, 1, out.data());
    EXPECT_EQ(0xff, out[0]);
    // The clone starts with a reference count of its own, so it takes its own Release, separate
    // from the one for data.
    EXPECT_EQ(1, clone->GetRefCount());
    clone->Release();

    const uint8_t* contiguous = nullptr;
    // LockData gives one contiguous pointer to data kept in blocks. The same pointer goes back to
    // UnlockData before the data is released.
    ASSERT_TRUE(data->LockData(contiguous));
    EXPECT_EQ(0xff, contiguous[0]);
    data->UnlockData(contiguous);
    data->Release();
}

TEST(MemoryFileData, SingleBlockOverCallerBytes)
{
    char buffer[8] = { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h' };
    // The last argument decides ownership. It is false here because the buffer is on the stack and
    // must not be freed by Release.
    SingleBlockMemoryFileData* borrowed = SEDGE_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, buffer, 8, false);
    // The caller's buffer never grows: writes are cut at its size.
    EXPECT_EQ(2u, borrowed->WriteData(6, 5, "XYZUV"));
    EXPECT_EQ(0u, borrowed->WriteData(8, 1, "Q"));
    EXPECT_EQ(0, memcmp(buffer, "abcdefXY", 8));
    borrowed->SetLength(100);
    EXPECT_EQ(8u, borrowed->Size());
    borrowed->Release();

    // Data that owns its bytes may grow: writing 3 bytes at offset 10 takes the length from 4 to
    // 13.
    SingleBlockMemoryFileData* owned = SEDGE_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, nullptr, 4, true);
    EXPECT_EQ(3u, owned->WriteData(10, 3, "xyz")); // the gap reads as zeros
    char out[13];
    EXPECT_EQ(13u, owned->ReadData(0, 13, out));
    // The comparison goes by length because the expected bytes begin with NULs, where a string
    // comparison would stop.
    EXPECT_EQ(0, memcmp(out, "\0\0\0\0\0\0\0\0\0\0xyz", 13));
    EXPECT_EQ(0u, owned->ReadData(14, 1, out));
    owned->Release();
}

TEST(MemoryFile, ModesAndSeeking)
{
    struct Case { int32_t mode; bool reads; bool writes; };
    const Case cases[] = { { kReadPermission, true, false }, { kWritePermission, false, true },
                           { kReadWritePermission, true, true }, { kAppendPermission, false, true } };
    for (const Case& c : cases)
    {
        // With no data passed in, the file still opens and accepts writes, so it supplies its own
        // storage.
        MemoryFile file(kMemFile, nullptr, c.mode);
        ASSERT_TRUE(file.IsOpen());
        uint64_t n = 0;
        char byte = 'x';
        EXPECT_EQ(c.writes, file.Write(1, &byte, n)) << c.mode;
        EXPECT_EQ(c.writes, file.SetLength(4)) << c.mode;
        // In the read-only case the file is still empty, as both calls above were refused. ReadAt
        // at offset 0 succeeds all the same, so this checks the permission and not the number of
        // bytes.
        EXPECT_EQ(c.reads, file.ReadAt(0, 1, &byte, n)) << c.mode;
    }

    MemoryFile file(kMemFile, nullptr, kReadWritePermission);
    uint64_t n = 0;
    file.Write(10, "0123456789", n);
    // The rows run in order on one file, each starting from the position the last one left.
    // Offsets from the end count backwards: 1 gives 10 - 1 = 9, then -2 from there gives 7. From
    // the end, -1 would land at 11 and 11 at -1, so both are refused. INT64_MAX from position 7
    // would overflow a signed sum. A refused seek leaves the position at 7.
    const struct { int64_t offset; int32_t origin; bool ok; uint64_t position; } seeks[] = {
        { 0, kFileOriginEnd, true, 10 }, { 1, kFileOriginEnd, true, 9 }, { -2, kFileOriginCurrent, true, 7 },
        { 11, kFileOriginBegin, false, 7 }, { -1, kFileOriginEnd, false, 7 }, { 11, kFileOriginEnd, false, 7 },
        { 3, 4, false, 7 }, { INT64_MAX, kFileOriginCurrent, false, 7 }, { 0, kFileOriginBegin, true, 0 } };
    for (const auto& s : seeks)
    {
        EXPECT_EQ(s.ok, file.Seek(s.offset, s.origin)) << s.offset << "/" << s.origin;
        EXPECT_EQ(s.position, file.Position()) << s.offset << "/" << s.origin;
    }
    char out[4];
    EXPECT_FALSE(file.ReadAt(11, 1, out, n)); // beyond the length
    EXPECT_TRUE(file.ReadAt(10, 1, out, n));  // at the length: nothing, but no error
    EXPECT_EQ(0u, n);
}

TEST(MemoryFile, EntryOverCallerBytes)
{
    // The entry takes over these bytes and frees them, so they come from the engine's allocator
    // under the same label and not from the stack.
    char* bytes = static_cast<char*>(SEDGE_MALLOC(kMemFile, 5));
    memcpy(bytes, "hello", 5);
    const FileSystemEntry entry = MakeMemoryFileEntry(kMemFile, kReadPermission, bytes, 5, true);
    EXPECT_EQ(nullptr, entry.pathHandler);
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(entry, kReadPermission));
    EXPECT_EQ(5u, accessor.GetSize());
    char out[5];
    uint64_t got = 0;
    ASSERT_TRUE(accessor.ReadAt(1, 4, out, got));
    EXPECT_EQ(0, memcmp(out, "ello", 4));
    EXPECT_TRUE(accessor.Close()); // frees the file, its data and the bytes
}

TEST(MemoryFileSystem, KeysListingsAndDeletes)
{
    MemoryFileSystem fs("mem:/");
    // The trailing slash of the constructor argument is not part of the prefix.
    EXPECT_STREQ("mem:", fs.GetPrefix().c_str());
    // A key has no prefix, no outer slashes and no upper case. Lookups therefore ignore case,
    // while listings below still show names as they were written.
    EXPECT_STREQ("a/b", fs.KeyOf("mem://A/B/").c_str());
    // HandlesPath finds the prefix anywhere in the path, whereas IsAbsolutePath wants it at the
    // start.
    EXPECT_TRUE(fs.HandlesPath("x/mem:/y"));
    EXPECT_TRUE(fs.IsAbsolutePath("mem:/y"));
    EXPECT_FALSE(fs.IsAbsolutePath("x/mem:/y"));
    EXPECT_STREQ("mem:/rel", fs.ToAbsolutePath("rel").c_str());

    ASSERT_TRUE(MakeDirectory(fs, "mem:/Data"));
    // Both spellings give the key "data", so the second creation meets an existing directory.
    EXPECT_FALSE(MakeDirectory(fs, "mem:/data"));
    ASSERT_TRUE(WriteFile(fs, "mem:/Data/Level0", "level"));
    ASSERT_TRUE(MakeDirectory(fs, "mem:/data/sub"));
    ASSERT_TRUE(WriteFile(fs, "mem:/data/sub/deep.bin", "deep"));
    // This name and "datax" begin with "data" but lie outside the directory. Listing or deleting
    // by bare text prefix would wrongly include them.
    ASSERT_TRUE(WriteFile(fs, "mem:/data.txt", "sibling"));
    ASSERT_TRUE(WriteFile(fs, "mem:/datax", "sibling"));
    ASSERT_TRUE(WriteFile(fs, "mem:/data/.hidden", "h"));
    ASSERT_TRUE(WriteFile(fs, "mem:/data/old.TMP", "t"));
    EXPECT_EQ("level", ReadFile(fs, "mem:/DATA/level0"));

    using Paths = std::vector<std::string>;
    // The order follows the lower-case keys: ".hidden", "level0", "old.tmp", "sub". Without
    // recursion the subdirectory is listed but not its contents.
    EXPECT_EQ((Paths{ "mem:/data/.hidden", "mem:/Data/Level0", "mem:/data/old.TMP", "mem:/data/sub/" }), List(fs, "mem:/data", false));
    // The records take the form of the path asked for: without "mem:/" in the request, there is
    // none in the results.
    EXPECT_EQ((Paths{ "data/.hidden", "Data/Level0", "data/old.TMP", "data/sub/", "data/sub/deep.bin" }), List(fs, "data", true));
    // The flags combine, and the temp-file test ignores case, since "old.TMP" is dropped.
    EXPECT_EQ((Paths{ "mem:/Data/Level0", "mem:/data/sub/" }), List(fs, "mem:/data", false, kEnumerateSkipHiddenAndBackupNames | kEnumerateSkipTempFiles));
    EXPECT_EQ((Paths{ "mem:/data/sub/" }), List(fs, "mem:/data", false, kEnumerateSkipFiles));
    EXPECT_EQ((Paths{ "mem:/Data/", "mem:/data.txt", "mem:/datax" }), List(fs, "mem:/", false));
    EXPECT_EQ((Paths{ "<failed>" }), List(fs, "mem:/none", false));

    // A directory with children is not deleted without recursion; nothing is removed.
    FileSystemEntry data = EntryFor(fs, "mem:/data");
    EXPECT_FALSE(fs.Delete(data, false));
    EXPECT_TRUE(Exists(fs, "mem:/data/sub/deep.bin"));
    EXPECT_TRUE(fs.Delete(data, true));
    EXPECT_FALSE(Exists(fs, "mem:/data"));
    EXPECT_FALSE(Exists(fs, "mem:/data/sub/deep.bin"));
    EXPECT_TRUE(Exists(fs, "mem:/data.txt"));
    EXPECT_TRUE(Exists(fs, "mem:/datax"));
    // The root cannot be deleted, even with recursion.
    FileSystemEntry root = EntryFor(fs, "mem:/");
    EXPECT_FALSE(fs.Delete(root, true));
    FileSystemEntry missing = EntryFor(fs, "mem:/missing");
    EXPECT_FALSE(fs.Delete(missing, true));
}

TEST(MemoryFileSystem, OpenRules)
{
    MemoryFileSystem fs("mem:");
    ASSERT_TRUE(MakeDirectory(fs, "mem:/dir"));
    ASSERT_TRUE(WriteFile(fs, "mem:/file", "abc"));

    FileSystemEntry missing = EntryFor(fs, "mem:/missing");
    // An arbitrary marker value: a failed open of a missing file must leave lastError as it was.
    missing.lastError = 77;
    EXPECT_FALSE(fs.Open(missing, kReadPermission, 0));
    EXPECT_EQ(77, missing.lastError);
    EXPECT_FALSE(Exists(fs, "mem:/missing"));

    // A directory opens for reading as an empty file, never for writing.
    FileSystemEntry dir = EntryFor(fs, "mem:/dir");
    ASSERT_TRUE(fs.Open(dir, kReadPermission, 0));
    EXPECT_EQ(0u, fs.Size(dir));
    fs.Close(dir);
    // The casts give all the list's elements one type, which a braced list in a range-based for
    // needs.
    for (int32_t mode : { int32_t(kWritePermission), int32_t(kReadWritePermission), int32_t(kAppendPermission), 9 })
    {
        FileSystemEntry again = EntryFor(fs, "mem:/dir");
        EXPECT_FALSE(fs.Open(again, mode, 0)) << mode;
    }

    FileSystemEntry writer = EntryFor(fs, "mem:/file");
    ASSERT_TRUE(fs.Open(writer, kAppendPermission, 0));
    EXPECT_TRUE(fs.IsFileLocked(writer));
    FileSystemEntry second = EntryFor(fs, "mem:/file");
    EXPECT_FALSE(fs.Open(second, kReadPermission, 0));
    EXPECT_FALSE(fs.Open(second, kWritePermission, 0));
    uint64_t n = 0;
    fs.Write(writer, 2, "de", n);
    fs.Close(writer);
    // The closed entry can still be asked about the lock, as the query does not need an open
    // handle.
    EXPECT_FALSE(fs.IsFileLocked(writer));
    EXPECT_EQ("abcde", ReadFile(fs, "mem:/file"));

    // Two readers at once; the state returns to closed when both are gone.
    FileSystemEntry r1 = EntryFor(fs, "mem:/file");
    FileSystemEntry r2 = EntryFor(fs, "mem:/file");
    ASSERT_TRUE(fs.Open(r1, kReadPermission, 0));
    ASSERT_TRUE(fs.Open(r2, kReadPermission, 0));
    fs.Close(r1);
    fs.Close(r2);
    ASSERT_TRUE(WriteFile(fs, "mem:/file", "new"));
    EXPECT_EQ("new", ReadFile(fs, "mem:/file"));
}

TEST(MemoryFileSystem, CopyIsCopyOnWriteForBothSides)
{
    MemoryFileSystem fs("mem:");
    ASSERT_TRUE(WriteFile(fs, "mem:/source", "original"));
    ASSERT_TRUE(WriteFile(fs, "mem:/target", "old target"));

    // Keep a reference on the target's data to see the node let go of it.
    FileSystemEntry target = EntryFor(fs, "mem:/target");
    ASSERT_TRUE(fs.Open(target, kReadPermission, 0));
    MemoryFileData* oldData = static_cast<MemoryFile*>(target.handle)->GetData();
    // Without this reference, oldData could dangle once the file is closed and the copy replaces
    // the target's data.
    oldData->Retain();
    fs.Close(target);

    FileSystemEntry source = EntryFor(fs, "mem:/source");
    ASSERT_TRUE(fs.Copy(source, target));
    // Only the reference taken above is left, so both the closed file and the target node have let
    // go.
    EXPECT_EQ(1, oldData->GetRefCount());
    oldData->Release();
    EXPECT_EQ("original", ReadFile(fs, "mem:/target"));

    // Each side is rewritten in turn while the other is checked. If a write went into shared
    // bytes, the new text would show up on the other side.
    ASSERT_TRUE(WriteFile(fs, "mem:/source", "changed source"));
    EXPECT_EQ("original", ReadFile(fs, "mem:/target"));
    ASSERT_TRUE(WriteFile(fs, "mem:/target", "changed target"));
    EXPECT_EQ("changed source", ReadFile(fs, "mem:/source"));

    // Copies of a file being written, onto a directory, or of a directory are refused.
    FileSystemEntry copy = EntryFor(fs, "mem:/copy");
    FileSystemEntry writing = EntryFor(fs, "mem:/source");
    ASSERT_TRUE(fs.Open(writing, kReadWritePermission, 0));
    EXPECT_FALSE(fs.Copy(writing, copy));
    fs.Close(writing);
    ASSERT_TRUE(MakeDirectory(fs, "mem:/dir"));
    FileSystemEntry dir = EntryFor(fs, "mem:/dir");
    EXPECT_FALSE(fs.Copy(source, dir));
    EXPECT_FALSE(fs.Copy(dir, copy));
    // The refused copy must not have turned the directory into a file.
    EXPECT_TRUE(fs.IsDirectory(dir));
}

TEST(MemoryFileSystem, MoveFilesAndDirectories)
{
    MemoryFileSystem fs("mem:");
    ASSERT_TRUE(MakeDirectory(fs, "mem:/Dir"));
    ASSERT_TRUE(WriteFile(fs, "mem:/Dir/A", "a"));
    ASSERT_TRUE(MakeDirectory(fs, "mem:/Dir/sub"));
    ASSERT_TRUE(WriteFile(fs, "mem:/Dir/sub/B", "b"));
    ASSERT_TRUE(WriteFile(fs, "mem:/other", "o"));
    ASSERT_TRUE(MakeDirectory(fs, "mem:/busy"));

    FileSystemEntry from = EntryFor(fs, "mem:/Dir");
    FileSystemEntry into = EntryFor(fs, "mem:/Dir/sub/inside");
    // A directory cannot move below itself, as its new parent would be part of what is being
    // moved.
    EXPECT_FALSE(fs.Move(from, into));
    FileSystemEntry ontoDirectory = EntryFor(fs, "mem:/busy");
    EXPECT_FALSE(fs.Move(from, ontoDirectory));

    FileSystemEntry to = EntryFor(fs, "mem:/Moved");
    ASSERT_TRUE(fs.Move(from, to));
    EXPECT_FALSE(Exists(fs, "mem:/dir/a"));
    // Moving a directory renames the keys of everything below it: "dir/sub/b" becomes
    // "moved/sub/b".
    EXPECT_EQ("b", ReadFile(fs, "mem:/moved/sub/b"));
    using Paths = std::vector<std::string>;
    EXPECT_EQ((Paths{ "Moved/A", "Moved/sub/", "Moved/sub/B" }), List(fs, "moved", true));

    // A file being written does not move.
    FileSystemEntry writing = EntryFor(fs, "mem:/other");
    ASSERT_TRUE(fs.Open(writing, kWritePermission, 0));
    FileSystemEntry elsewhere = EntryFor(fs, "mem:/elsewhere");
    EXPECT_FALSE(fs.Move(writing, elsewhere));
    fs.Close(writing);
    // The same two entries now succeed, so the refusal came from the open writer and not from the
    // paths.
    EXPECT_TRUE(fs.Move(writing, elsewhere));
    EXPECT_TRUE(Exists(fs, "mem:/elsewhere"));
}
