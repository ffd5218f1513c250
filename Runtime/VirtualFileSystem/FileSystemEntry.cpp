#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

#include <cstring>

#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
// Copies at most kMaxPathLength - 1 characters and terminates.
void CopyPath(char* destination, const char* source)
{
    if (source == nullptr)
    {
        destination[0] = '\0';
        return;
    }
    const size_t length = strnlen(source, kMaxPathLength - 1);
    memcpy(destination, source, length);
    destination[length] = '\0';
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
    CopyPath(path, newPath);
    for (char* p = path; *p != '\0'; ++p)
    {
        if (*p == '\\')
            *p = '/';
    }
    // The handler is chosen from the path as the caller wrote it.
    VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
    FileSystemHandler* handler = fileSystem != nullptr && newPath != nullptr ? fileSystem->FindHandler(newPath) : nullptr;
    if (handler != nullptr)
        handler->AttachEntry(*this);
}

FileSystemEntry::FileSystemEntry(const FileSystemEntry& other)
    : pathHandler(other.pathHandler)
    , fileHandler(other.fileHandler)
    , handle(nullptr)
    , lastError(kFileSystemErrorNone)
{
    memcpy(path, other.path, strnlen(other.path, kMaxPathLength - 1) + 1);
    path[kMaxPathLength - 1] = '\0';
    if (pathHandler != nullptr)
        pathHandler->AttachEntry(*this);
}

FileSystemEntry& FileSystemEntry::operator=(const FileSystemEntry& other)
{
    if (this == &other)
        return *this;
    if (pathHandler != nullptr)
        pathHandler->DetachEntry(*this);
    memcpy(path, other.path, strnlen(other.path, kMaxPathLength - 1) + 1);
    path[kMaxPathLength - 1] = '\0';
    pathHandler = other.pathHandler;
    fileHandler = other.fileHandler;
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

void FileSystemEntry::SetPathOnly(const char* newPath)
{
    CopyPath(path, newPath);
}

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

uint64_t FileSystemEntry::Size() const
{
    return fileHandler != nullptr ? fileHandler->Size(const_cast<FileSystemEntry&>(*this)) : 0;
}

bool FileSystemEntry::Lock(int32_t lockType, FileAccessor* accessor)
{
    if (pathHandler == nullptr || !pathHandler->Lock(*this, lockType))
        return false;
    if (accessor != nullptr)
    {
        // The accessor takes over the open handle; this entry no longer holds it.
        accessor->m_Entry = *this;
        accessor->m_Entry.handle = handle;
        handle = nullptr;
    }
    return true;
}
