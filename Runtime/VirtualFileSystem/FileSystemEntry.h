#pragma once
// Value types of the virtual file system: the entry that names one path and
// remembers the handlers serving it and what it has open, the records of a
// directory listing, and the codes, modes and flags that handlers share.
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Utilities/DateTime.h"

class FileSystemHandler;
class FileAccessorHandler;
class FileAccessor;

enum { kMaxPathLength = 1040 }; // path buffers, NUL included

// Codes left in FileSystemEntry::lastError.
enum FileSystemError : int32_t
{
    kFileSystemErrorNone = 0,
    kFileSystemErrorNotFound = 1,
    kFileSystemErrorAlreadyExists = 7,
    kFileSystemErrorAccessDenied = 9,
    kFileSystemErrorCrossDevice = 10,
    kFileSystemErrorFailed = 14,
    kFileSystemErrorNotSupported = 15,
};

enum FilePermission : int32_t
{
    kReadPermission = 0,
    kWritePermission = 1,       // creates the file and cuts it to length 0
    kReadWritePermission = 2,   // a file that cannot be opened so is created empty
    kAppendPermission = 3,      // creates the file, writes at the end
};

enum FileOrigin : int32_t
{
    kFileOriginBegin = 1,
    kFileOriginCurrent = 2,
    kFileOriginEnd = 3,
};

// Lock types of FileSystemHandler::Lock.
enum FileLockType : int32_t
{
    kFileLockShared = 1,
    kFileLockExclusive = 2,
    kFileLockUnlock = 8,
};

// Enumerate flags: a set bit skips the named items.
enum FileEnumerationFlags : uint32_t
{
    kEnumerateAll = 0,
    kEnumerateSkipHiddenFiles = 0x2,
    kEnumerateSkipHiddenDirectories = 0x4,
    kEnumerateSkipFiles = 0x8,
    kEnumerateSkipDirectories = 0x10,
    kEnumerateSkipHiddenAndBackupNames = 0x20, // hidden names, "cvs" in any case, names ending in '~'
    kEnumerateSkipTempFiles = 0x40,            // files ending in ".tmp" in any case
    kEnumerateSizesOnly = 0x80,                // list nothing; add file sizes to the total
};

// One record of a directory listing.
struct FileEntryInfo
{
    char path[kMaxPathLength];
    DateTime lastModified;
    bool isDirectory;
    bool isSymLink;
    bool isHidden;
};

// Listings are appended here; the caller owns the array and picks its label.
typedef dynamic_array<FileEntryInfo> FileEntryInfoArray;

// One path and the handlers that serve it. Building, copying and destroying an
// entry allocates nothing: the path lives inline.
struct FileSystemEntry
{
    char path[kMaxPathLength];
    FileSystemHandler* pathHandler;   // path operations (exists, delete, list ...)
    FileAccessorHandler* fileHandler; // file operations (open, read, size ...)
    void* handle;                     // the handler's open-file object
    int32_t lastError;                // FileSystemError of the last failed operation

    FileSystemEntry();
    // Stores the path (backslashes as '/') and attaches the handler that claims
    // the path as passed in. A path of kMaxPathLength characters or more is
    // refused with an error, never cut: the entry then has no handler and
    // lastError Failed.
    explicit FileSystemEntry(const char* path);
    FileSystemEntry(const FileSystemEntry& other);
    FileSystemEntry& operator=(const FileSystemEntry& other);
    ~FileSystemEntry();

    const char* Path() const { return path; }

    bool Exists() const;
    bool IsDirectory() const;
    bool Delete(bool recursive);
    bool CreateAsFile();
    bool CreateAsDirectory();
    bool SetFileFlags(uint32_t mask, uint32_t values);
    bool IsFileLocked() const;
    bool GetFileLocation(char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size) const;
    uint64_t Size() const;

    // Locks through the path handler; on success hands this entry and its open
    // handle over to the accessor, when one is given.
    bool Lock(int32_t lockType, FileAccessor* accessor = nullptr);

    // Stores a path without attaching a handler (used by the handlers
    // themselves); false, with an empty path, when it does not fit.
    bool SetPathOnly(const char* newPath);
};

// True when the path fits an entry's buffer (null fits).
bool FitsPathBuffer(const char* path);
// Logs and answers true when the path does not fit.
bool RefuseLongPath(const char* path);
