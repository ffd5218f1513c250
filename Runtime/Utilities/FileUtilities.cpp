/*
 * Offers path helpers and the File class on top of the virtual file system. Most helpers resolve
 * the path to an absolute one, wrap it in a FileSystemEntry and ask that entry. File instead owns
 * an entry and an accessor from Open to Close and keeps its own position, which it passes to each
 * read and write. Without an open accessor, reads, writes and the length give 0 and Seek gives
 * false.
 */
#include "Runtime/Utilities/FileUtilities.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
core::string Absolute(const core::string& path)
{
    return ResolveFileSystemPath(path.c_str());
}
}

// Asks about the path as given, without resolving it first; without a file system the answer is
// false.
bool IsAbsolutePath(const core::string& path)
{
    VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
    return fileSystem != nullptr && fileSystem->IsAbsolutePath(path.c_str());
}

bool IsDirectoryCreated(const core::string& path)
{
    const FileSystemEntry entry(Absolute(path).c_str());
    return entry.IsDirectory() && entry.Exists();
}

bool IsFileOrDirectoryPresent(const core::string& path)
{
    // An empty path is answered before it is resolved.
    if (path.empty())
        return false;
    const FileSystemEntry entry(Absolute(path).c_str());
    return entry.Exists();
}

bool IsFileOrDirectoryInUse(const core::string& path)
{
    const FileSystemEntry entry(Absolute(path).c_str());
    return entry.IsFileLocked();
}

bool CreateDirectory(const core::string& path)
{
    const core::string absolute = Absolute(path);
    FileSystemEntry entry(absolute.c_str());
    // An existing directory counts as success; an existing file at that path is a failure.
    if (entry.Exists())
        return entry.IsDirectory();
    if (entry.CreateAsDirectory())
        return true;
    // Someone else may have created it in the meantime.
    if (entry.lastError == kFileSystemErrorAlreadyExists && entry.IsDirectory())
        return true;
    VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
    const core::string errorText = fileSystem != nullptr ? fileSystem->GetLastErrorText() : core::string();
    PrintConsole("CreateDirectory '%s' failed: %s (current dir: %s)\n", absolute.c_str(), errorText.c_str(),
        VirtualFileSystem::GetCurrentDirectoryBuffer());
    return false;
}

// Unlike the one-argument form, the non-recursive attempt prints nothing on failure and tells it
// only by the result.
bool CreateDirectory(const core::string& path, bool recursive)
{
    const core::string absolute = Absolute(path);
    FileSystemEntry entry(absolute.c_str());
    if (entry.Exists())
        return entry.IsDirectory();
    if (recursive)
        return CreateDirectoryRecursive(path);
    return entry.CreateAsDirectory();
}

// Builds missing parents from the top down. For a/b/c with only a present, the call for a/b finds
// its parent and creates it, then c follows. An empty parent ends the recursion, and the first
// failure stops it, leaving the directories already made.
bool CreateDirectoryRecursive(const core::string& path)
{
    if (!path.empty())
    {
        const core::string parent = GetParentPath(path);
        if (!parent.empty() && !IsDirectoryCreated(parent) && !CreateDirectoryRecursive(parent))
            return false;
    }
    return CreateDirectory(path);
}

bool CreateFile(const core::string& path)
{
    FileSystemEntry entry(Absolute(path).c_str());
    // An existing file is left as it is and counts as success; a directory in its place does not.
    if (entry.Exists())
        return !entry.IsDirectory();
    return entry.CreateAsFile();
}

bool DeleteFileOrDirectory(const core::string& path, bool recursive)
{
    FileSystemEntry entry(Absolute(path).c_str());
    // Deleting something that does not exist reports false, so callers cannot tell it from a
    // failed delete.
    if (!entry.Exists())
        return false;
    return entry.Delete(recursive);
}

uint64_t GetFileLength(const core::string& path)
{
    const FileSystemEntry entry(Absolute(path).c_str());
    return entry.Size();
}

bool SetFileAttributes(const core::string& path, uint32_t mask, uint32_t value)
{
    FileSystemEntry entry(Absolute(path).c_str());
    return entry.SetFileFlags(mask, value);
}

bool ReadFromFile(const core::string& path, void* buffer, uint64_t position, uint64_t size)
{
    File file;
    if (!file.Open(path, kReadPermission))
        return false;
    const uint64_t got = file.Read(position, buffer, size);
    file.Close();
    // A short read fails even though the buffer is partly filled: 8 bytes from position 4 of a
    // 10-byte file gives 6 and returns false.
    return got == size;
}

// Adds to the set without clearing it, and the set drops duplicates. The result is true even
// without a file system or with nothing found, so it does not show whether the folder exists.
bool GetFolderContentsAtPath(const core::string& path, std::set<core::string>& out, int mode, const core::string& root)
{
    VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
    if (fileSystem == nullptr)
        return true;
    const core::string absolute = Absolute(path);
    FileEntryInfoArray records(kMemTempAlloc);
    fileSystem->Enumerate(absolute.c_str(), records, false, kEnumerateAll);

    // With any other mode base stays null and the paths go in as enumerated.
    const char* base = nullptr;
    if (mode == kFolderContentsRelativeToCurrentDirectory)
        base = VirtualFileSystem::GetCurrentDirectoryBuffer();
    else if (mode == kFolderContentsRelativeToRoot)
        base = root.c_str();

    for (const FileEntryInfo& record : records)
    {
        const char* item = record.path;
        if (base != nullptr)
            item = SkipPathPrefix(item, base, strlen(base), true);
        out.insert(core::string(item));
    }
    return true;
}

core::string GetApplicationPath()
{
    VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
    return fileSystem != nullptr ? fileSystem->GetApplicationPath() : core::string();
}

core::string GetApplicationContentsPath()
{
    return GetApplicationPath();
}

// ---------------------------------------------------------------------------
// File

File::File()
    : m_Entry(nullptr)
    , m_Accessor(nullptr)
    , m_Position(0)
    , m_Path(kMemString)
{
}

File::~File()
{
    Close();
}

bool File::Open(const core::string& path, int32_t permission, uint32_t flags)
{
    // Lets one File be opened again: whatever it held is released first.
    Close();
    m_Path = path;
    m_Position = 0;
    const core::string absolute = Absolute(path);
    m_Entry = SEDGE_NEW(FileSystemEntry, kMemResource)(absolute.c_str());
    m_Accessor = SEDGE_NEW(FileAccessor, kMemResource)();
    if (m_Entry == nullptr || m_Accessor == nullptr)
    {
        // One of the two may have been allocated, and Close frees whichever is there.
        Close();
        return false;
    }

    // With the retry flag, five attempts with four pauses of 0.2 seconds wait about 0.8 seconds in
    // all before giving up.
    const int attempts = (flags & kRetryOnOpenFail) != 0 ? 5 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (attempt > 0)
            ThreadSleep(0.2);
        if (m_Accessor->Open(*m_Entry, permission))
            return true;
        // Release what the failed attempt left before the next one.
        m_Accessor->Close();
    }
    Close();
    return false;
}

// Frees both objects even when the accessor fails to close; the failure is logged with the path
// given to Open and returned. Calling it with nothing open succeeds, which Open and the destructor
// count on.
bool File::Close()
{
    bool ok = true;
    if (m_Accessor != nullptr && !m_Accessor->Close())
    {
        core::string message("Closing file ");
        message += m_Path;
        ErrorString(message);
        ok = false;
    }
    if (m_Accessor != nullptr)
        SEDGE_DELETE(m_Accessor, kMemResource);
    if (m_Entry != nullptr)
        SEDGE_DELETE(m_Entry, kMemResource);
    return ok;
}

// Makes a single request, so it may return less than size. A failed read gives 0 and leaves the
// position alone.
uint64_t File::Read(void* buffer, uint64_t size)
{
    if (m_Accessor == nullptr)
        return 0;
    uint64_t got = 0;
    if (!m_Accessor->ReadAt(m_Position, size, buffer, got))
        return 0;
    m_Position += got;
    return got;
}

// Moves the file position to the given one and keeps reading until size is reached, a read fails
// or nothing more comes. The position ends just past the last byte read.
uint64_t File::Read(uint64_t position, void* buffer, uint64_t size)
{
    if (m_Accessor == nullptr)
        return 0;
    m_Position = position;
    uint64_t total = 0;
    while (total < size)
    {
        uint64_t got = 0;
        if (!m_Accessor->ReadAt(m_Position, size - total, static_cast<uint8_t*>(buffer) + total, got) || got == 0)
            break;
        total += got;
        m_Position += got;
    }
    return total;
}

// Repeats partial writes until all is written. A result below size means that a write failed or
// made no progress; the bytes counted are already written and the position is past them.
uint64_t File::Write(const void* data, uint64_t size)
{
    if (m_Accessor == nullptr)
        return 0;
    uint64_t total = 0;
    while (total < size)
    {
        uint64_t written = 0;
        if (!m_Accessor->WriteAt(m_Position, size - total, static_cast<const uint8_t*>(data) + total, written) || written == 0)
            break;
        total += written;
        m_Position += written;
    }
    return total;
}

bool File::Seek(int64_t offset, int32_t origin)
{
    if (m_Accessor == nullptr)
        return false;
    const bool ok = m_Accessor->Seek(offset, origin);
    // Taken from the accessor even when the seek fails, so that the next read or write starts
    // where the accessor says it is.
    m_Position = uint64_t(m_Accessor->Position());
    return ok;
}

uint64_t File::GetFileLength()
{
    return m_Accessor != nullptr ? m_Accessor->GetSize() : 0;
}
