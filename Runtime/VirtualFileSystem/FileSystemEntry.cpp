/*
 * Builds, copies and destroys entries, and forwards an entry's operations to the handlers recorded
 * in it. Building from a path looks up a handler, whose AttachEntry is expected to fill in
 * pathHandler and fileHandler; later calls go through those two pointers and answer false or 0
 * when the pointer is null. Copies take the path and the handlers but not the open handle, which
 * changes hands only in Lock.
 */
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

bool FitsPathBuffer(const char* path)
{
    // The count stops at kMaxPathLength, so 1039 characters fit with their NUL and 1040 do not.
    return path == nullptr || strnlen(path, kMaxPathLength) < kMaxPathLength;
}

bool RefuseLongPath(const char* path)
{
    if (FitsPathBuffer(path))
        return false;
    // Never cut: a cut path names another file.
    ErrorStringMsg("Path is too long (at most %d characters): %.64s...", int(kMaxPathLength - 1), path);
    return true;
}

namespace
{
// Copies a path that fits; a longer one leaves the buffer empty.
bool CopyPath(char* destination, const char* source)
{
    // Emptied before source is read, so source must not point into destination. A null source
    // counts as success with an empty path.
    destination[0] = '\0';
    if (source == nullptr)
        return true;
    if (RefuseLongPath(source))
        return false;
    memcpy(destination, source, strlen(source) + 1);
    return true;
}
}

FileSystemEntry::FileSystemEntry()
    : pathHandler(nullptr)
    , fileHandler(nullptr)
    , handle(nullptr)
    , lastError(kFileSystemErrorNone)
{
    path[0] = '\0';
}

FileSystemEntry::FileSystemEntry(const char* newPath)
    : pathHandler(nullptr)
    , fileHandler(nullptr)
    , handle(nullptr)
    , lastError(kFileSystemErrorNone)
{
    if (!CopyPath(path, newPath))
    {
        // Refused: an entry with no handler, on which every operation fails.
        lastError = kFileSystemErrorFailed;
        return;
    }
    for (char* p = path; *p != '\0'; ++p)
    {
        if (*p == '\\')
            *p = '/';
    }
    // The handler is chosen from the path as the caller wrote it.
    VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
    // With no file system instance or a null path, both handler pointers stay null and operations
    // on the entry fail.
    FileSystemHandler* handler = fileSystem != nullptr && newPath != nullptr ? fileSystem->FindHandler(newPath) : nullptr;
    if (handler != nullptr)
        handler->AttachEntry(*this);
}

// The copy starts closed, with no error. AttachEntry runs last and may replace the copied
// handlers; the default one writes the path handler into both fields.
FileSystemEntry::FileSystemEntry(const FileSystemEntry& other)
    : pathHandler(other.pathHandler)
    , fileHandler(other.fileHandler)
    , handle(nullptr)
    , lastError(kFileSystemErrorNone)
{
    // Copies only the used part of the buffer: a path of 3 characters moves 4 bytes. The count is
    // capped at 1039 so that at most 1040 bytes move, and the next line ends the path even if the
    // source had no NUL.
    memcpy(path, other.path, strnlen(other.path, kMaxPathLength - 1) + 1);
    path[kMaxPathLength - 1] = '\0';
    if (pathHandler != nullptr)
        pathHandler->AttachEntry(*this);
}

FileSystemEntry& FileSystemEntry::operator=(const FileSystemEntry& other)
{
    if (this == &other)
        return *this;
    // The old handler is told first, while the entry still holds its old path and handle.
    if (pathHandler != nullptr)
        pathHandler->DetachEntry(*this);
    memcpy(path, other.path, strnlen(other.path, kMaxPathLength - 1) + 1);
    path[kMaxPathLength - 1] = '\0';
    pathHandler = other.pathHandler;
    fileHandler = other.fileHandler;
    // The open object stays with other; the assigned entry has to be opened on its own.
    handle = nullptr;
    lastError = kFileSystemErrorNone;
    if (pathHandler != nullptr)
        pathHandler->AttachEntry(*this);
    return *this;
}

FileSystemEntry::~FileSystemEntry()
{
    if (pathHandler != nullptr)
        pathHandler->DetachEntry(*this);
}

// Keeps the handlers, and stores backslashes as they are, unlike the constructor. Success does not
// reset an earlier lastError.
bool FileSystemEntry::SetPathOnly(const char* newPath)
{
    if (CopyPath(path, newPath))
        return true;
    lastError = kFileSystemErrorFailed;
    return false;
}

// Handlers take a changeable entry because even a query may write lastError, hence the cast here
// and in the other const methods.
bool FileSystemEntry::Exists() const
{
    return pathHandler != nullptr && pathHandler->Exists(const_cast<FileSystemEntry&>(*this));
}

bool FileSystemEntry::IsDirectory() const
{
    return pathHandler != nullptr && pathHandler->IsDirectory(const_cast<FileSystemEntry&>(*this));
}

bool FileSystemEntry::Delete(bool recursive)
{
    return pathHandler != nullptr && pathHandler->Delete(*this, recursive);
}

bool FileSystemEntry::CreateAsFile()
{
    return pathHandler != nullptr && pathHandler->CreateAsFile(*this);
}

bool FileSystemEntry::CreateAsDirectory()
{
    return pathHandler != nullptr && pathHandler->CreateAsDirectory(*this);
}

bool FileSystemEntry::SetFileFlags(uint32_t mask, uint32_t values)
{
    return pathHandler != nullptr && pathHandler->SetFileFlags(*this, mask, values);
}

bool FileSystemEntry::IsFileLocked() const
{
    return pathHandler != nullptr && pathHandler->IsFileLocked(const_cast<FileSystemEntry&>(*this));
}

bool FileSystemEntry::GetFileLocation(char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size) const
{
    if (pathHandler == nullptr)
    {
        offset = 0;
        size = 0;
        return false;
    }
    return pathHandler->GetFileLocation(const_cast<FileSystemEntry&>(*this), outPath, outPathSize, offset, size);
}

// Asks the file handler, not the path handler. A result of 0 can mean an empty file or a failure.
uint64_t FileSystemEntry::Size() const
{
    return fileHandler != nullptr ? fileHandler->Size(const_cast<FileSystemEntry&>(*this)) : 0;
}

bool FileSystemEntry::Lock(int32_t lockType, FileAccessor* accessor)
{
    // A failed lock leaves the accessor untouched.
    if (pathHandler == nullptr || !pathHandler->Lock(*this, lockType))
        return false;
    if (accessor != nullptr)
    {
        // The accessor takes over the open handle; this entry no longer holds it.
        accessor->m_Entry = *this;
        // Must follow the assignment, which sets the accessor's handle to null. Clearing this
        // entry's handle next leaves the open object with one holder.
        accessor->m_Entry.handle = handle;
        handle = nullptr;
    }
    return true;
}
