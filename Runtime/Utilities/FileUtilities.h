#pragma once
// File helpers over the virtual file system: each turns its path into an
// absolute path, builds an entry for it (which finds the owning handler) and
// calls one handler operation. Failures answer false or 0 without a message,
// except where noted.
#include <cstdint>
#include <set>

#include "Runtime/Core/Containers/String.h"

class FileAccessor;
struct FileSystemEntry;

bool IsAbsolutePath(const core::string& path);
bool IsDirectoryCreated(const core::string& path);
// False for an empty path.
bool IsFileOrDirectoryPresent(const core::string& path);
// For a file: whether another opener holds a lock on it; for a directory:
// whether any file inside is locked.
bool IsFileOrDirectoryInUse(const core::string& path);

// Creates one level. An existing path answers whether it is a directory; a
// folder created meanwhile by someone else counts as success. Other failures
// print "CreateDirectory '%s' failed: %s (current dir: %s)".
bool CreateDirectory(const core::string& path);
// An existing path answers whether it is a directory; otherwise creates it,
// with its missing parents when recursive.
bool CreateDirectory(const core::string& path, bool recursive);
bool CreateDirectoryRecursive(const core::string& path);

// An existing path answers whether it is not a directory; otherwise creates an empty file.
bool CreateFile(const core::string& path);
// False when the path does not exist.
bool DeleteFileOrDirectory(const core::string& path, bool recursive);
uint64_t GetFileLength(const core::string& path);
bool SetFileAttributes(const core::string& path, uint32_t mask, uint32_t value);
// Reads exactly size bytes at position; false when fewer are there.
bool ReadFromFile(const core::string& path, void* buffer, uint64_t position, uint64_t size);

enum FolderContentsMode
{
    kFolderContentsRelativeToCurrentDirectory = 0,
    kFolderContentsRelativeToRoot = 1,
    kFolderContentsAsListed = 2,
};
// Lists the directory's items into out, each path in the form the mode asks for.
bool GetFolderContentsAtPath(const core::string& path, std::set<core::string>& out, int mode = kFolderContentsAsListed,
    const core::string& root = core::string());

// The application's folder on this platform (both forms are the same here).
core::string GetApplicationPath();
core::string GetApplicationContentsPath();

// A file opened through the virtual file system with its own read position.
class File
{
public:
    enum
    {
        kNoFlags = 0,
        // A failed open is tried 4 more times, 0.2 seconds apart.
        kRetryOnOpenFail = 1 << 1,
    };

    File();
    ~File();

    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // permission: 0 read, 1 write (create and truncate), 2 read-write, 3 append.
    bool Open(const core::string& path, int32_t permission, uint32_t flags = kNoFlags);
    bool Close();

    // Reads at the current position and advances it; returns the bytes read.
    uint64_t Read(void* buffer, uint64_t size);
    // Reads at position until size bytes arrived, a read fails or reads nothing.
    uint64_t Read(uint64_t position, void* buffer, uint64_t size);
    // Writes at the current position and advances it; returns the bytes written.
    uint64_t Write(const void* data, uint64_t size);

    bool Seek(int64_t offset, int32_t origin);
    uint64_t GetPosition() const { return m_Position; }
    uint64_t GetFileLength();
    bool IsValid() const { return m_Entry != nullptr && m_Accessor != nullptr; }
    const core::string& GetPath() const { return m_Path; }

private:
    FileSystemEntry* m_Entry;
    FileAccessor* m_Accessor;
    uint64_t m_Position;
    core::string m_Path;
};
