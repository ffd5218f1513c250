#pragma once
// An open file object that is not a handler's own (memory files, archive member
// files); IFileAdapter lets one stand behind an entry.
#include <cstdint>

class IFile
{
public:
    IFile() = default;
    IFile(const IFile&) = delete;
    IFile& operator=(const IFile&) = delete;
    virtual ~IFile() {}

    virtual bool IsOpen() const = 0;
    virtual bool Close() = 0;
    virtual bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead) = 0;
    virtual bool Read(uint64_t size, void* buffer, uint64_t& bytesRead) = 0;
    virtual bool WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten) = 0;
    virtual bool Write(uint64_t size, const void* data, uint64_t& bytesWritten) = 0;
    virtual bool Seek(int64_t offset, int32_t origin) = 0;
    virtual uint64_t Position() = 0;
    virtual bool SetLength(uint64_t length) = 0;
    virtual uint64_t Size() = 0;
};

// Handlers whose open-file object is an IFile (memory files, archive member
// files, adapters) forward an entry's file operations to it: false or zero when
// the entry has none open.
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

namespace ifile_forward
{
inline IFile* Of(const FileSystemEntry& entry) { return static_cast<IFile*>(entry.handle); }

inline bool ReadAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    IFile* file = Of(entry);
    return file != nullptr && file->ReadAt(offset, size, buffer, bytesRead);
}
inline bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    IFile* file = Of(entry);
    return file != nullptr && file->Read(size, buffer, bytesRead);
}
inline bool WriteAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    IFile* file = Of(entry);
    return file != nullptr && file->WriteAt(offset, size, data, bytesWritten);
}
inline bool Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    IFile* file = Of(entry);
    return file != nullptr && file->Write(size, data, bytesWritten);
}
inline bool Seek(FileSystemEntry& entry, int64_t offset, int32_t origin)
{
    IFile* file = Of(entry);
    return file != nullptr && file->Seek(offset, origin);
}
inline int64_t Position(FileSystemEntry& entry)
{
    IFile* file = Of(entry);
    return file != nullptr ? int64_t(file->Position()) : 0;
}
inline bool SetLength(FileSystemEntry& entry, uint64_t length)
{
    IFile* file = Of(entry);
    return file != nullptr && file->SetLength(length);
}
}
