#pragma once
// Handlers own the namespaces of paths. FileAccessorHandler has the file
// operations on an opened entry; FileSystemHandler adds the path operations.
// An operation a handler does not offer answers false, zero or an empty value
// and, for most operations, sets the entry's lastError to NotSupported.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

class FileAccessorHandler
{
public:
    FileAccessorHandler() = default;
    FileAccessorHandler(const FileAccessorHandler&) = delete;
    FileAccessorHandler& operator=(const FileAccessorHandler&) = delete;
    virtual ~FileAccessorHandler() {}

    // On success the handler writes itself into both handler fields and its
    // open-file object into handle.
    virtual bool Open(FileSystemEntry& entry, int32_t permission, uint32_t flags);
    virtual bool ReadAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead);
    virtual bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead);
    virtual bool WriteAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten);
    virtual bool Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t& bytesWritten);
    virtual bool Close(FileSystemEntry& entry);
    virtual bool Seek(FileSystemEntry& entry, int64_t offset, int32_t origin);
    virtual int64_t Position(FileSystemEntry& entry);
    virtual bool SetLength(FileSystemEntry& entry, uint64_t length);
    virtual uint64_t Size(FileSystemEntry& entry);

protected:
    static void SetNotSupported(FileSystemEntry& entry) { entry.lastError = kFileSystemErrorNotSupported; }
    // After the last '/', failing that after the last '\\', failing that the whole path.
    static const char* AfterLastSeparator(const char* path);
};

class FileSystemHandler : public FileAccessorHandler
{
public:
    virtual bool HandlesPath(const char* path);
    virtual core::string ToAbsolutePath(const char* path);
    virtual bool IsAbsolutePath(const char* path);
    // A new entry for a path of this handler: the handler writes itself into both handler fields.
    virtual void AttachEntry(FileSystemEntry& entry);
    virtual void DetachEntry(FileSystemEntry& entry);
    virtual const char* GetName() const = 0;
    virtual bool GetParentPath(const char* path, core::string& parent);
    // Pointer into path after the last separator.
    virtual const char* GetFileName(const char* path);
    virtual bool IsDirectory(FileSystemEntry& entry);
    virtual bool IsFlag2Set(FileSystemEntry& entry);
    virtual bool IsSymLink(FileSystemEntry& entry);
    virtual bool IsReadOnly(FileSystemEntry& entry);
    virtual DateTime GetLastModified(FileSystemEntry& entry);
    virtual bool IsFileLocked(FileSystemEntry& entry);
    // flags = (flags & ~mask) | values
    virtual bool SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values);
    virtual bool CreateAsFile(FileSystemEntry& entry);
    virtual bool CreateAsDirectory(FileSystemEntry& entry);
    virtual bool Delete(FileSystemEntry& entry, bool recursive);
    virtual bool DeleteRecursive(FileSystemEntry& entry);
    // Resolves links and dots into result.
    virtual bool GetCanonicalPath(FileSystemEntry& entry, FileSystemEntry& result);
    virtual bool Lock(FileSystemEntry& entry, int32_t lockType);
    virtual bool SetReadOnly(FileSystemEntry& entry, bool readOnly);
    virtual bool Copy(FileSystemEntry& from, FileSystemEntry& to);
    virtual bool Move(FileSystemEntry& from, FileSystemEntry& to);
    // A local file and byte range that hold the file's bytes unchanged.
    virtual bool GetFileLocation(FileSystemEntry& entry, char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size);
    virtual bool Enumerate(FileSystemEntry& entry, FileEntryInfoArray& records, bool recursive, uint64_t& totalSize, uint32_t flags);
    virtual bool Touch(FileSystemEntry& entry);
    virtual bool SetLastModified(FileSystemEntry& entry, DateTime time);
    virtual bool Exists(FileSystemEntry& entry);
    // The handler turns any relative path into one of its own absolute paths.
    virtual bool ResolvesRelativePaths(const char* path);
};
