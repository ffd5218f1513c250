#pragma once
// An open memory file: its own position and open mode over shared contents.
#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/VirtualFileSystem/IFile.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFileData.h"

class MemoryFile : public IFile
{
public:
    // Takes a reference on the data; without data, new empty block data is made.
    MemoryFile(MemLabelId label, MemoryFileData* data, int32_t mode);
    ~MemoryFile() override;

    bool IsOpen() const override { return m_Data != nullptr; }
    bool Close() override;
    bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool Read(uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten) override;
    bool Write(uint64_t size, const void* data, uint64_t& bytesWritten) override;
    // origin 1 from the start, 2 from the position, 3 back from the end; never beyond the length.
    bool Seek(int64_t offset, int32_t origin) override;
    uint64_t Position() override { return m_Position; }
    bool SetLength(uint64_t length) override;
    uint64_t Size() override;

    MemoryFileData* GetData() const { return m_Data; }

private:
    bool CanRead() const { return m_Mode == kReadPermission || m_Mode == kReadWritePermission; }

    MemoryFileData* m_Data;
    int32_t m_Mode;
    MemLabelId m_Label;
    uint64_t m_Position;
};

// An entry over a memory file on the caller's bytes (see SingleBlockMemoryFileData);
// closing the entry destroys the file and its data.
FileSystemEntry MakeMemoryFileEntry(MemLabelId label, int32_t mode, void* buffer, uint64_t size, bool takeOwnership);
