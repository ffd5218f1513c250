#pragma once
// Opens an entry, then reads, writes and seeks through the entry's file handler.
#include <cstdint>

#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

class FileAccessor
{
public:
    FileAccessor();
    virtual ~FileAccessor();

    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;

    // Takes its own copy of the entry and opens it. The open flag stays set even
    // when the open fails, so that Close releases what the failed open left.
    bool Open(const FileSystemEntry& entry, int32_t permission, uint32_t flags = 0);
    bool Open(const char* path, int32_t permission, uint32_t flags = 0);
    bool Close();

    bool Read(uint64_t size, void* buffer, uint64_t& bytesRead);
    bool Write(uint64_t size, const void* data, uint64_t& bytesWritten);
    bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead);
    bool WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten);
    bool Seek(int64_t offset, int32_t origin);
    int64_t Position();
    uint64_t GetSize();

    FileSystemEntry& GetEntry() { return m_Entry; }
    const FileSystemEntry& GetEntry() const { return m_Entry; }
    bool IsOpenFlagSet() const { return m_IsOpen; }

private:
    friend struct FileSystemEntry;

    FileSystemEntry m_Entry;
    bool m_IsOpen;
};
