/*
 * Gives each open file its own position and mode over contents that several files can share.
 * ReadAt and WriteAt do the transfers and move the position; Read and Write hand them the current
 * one. The contents are guarded by the data object's own mutex, not here. Once Close has dropped
 * the data, reads, writes and length changes fail.
 */
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFile.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/VirtualFileSystem/IFileAdapter.h"

MemoryFile::MemoryFile(MemLabelId label, MemoryFileData* data, int32_t mode)
    : m_Data(data)
    , m_Mode(mode)
    , m_Label(label)
    , m_Position(0)
{
    // Data passed in gets an extra reference, so the caller still has to release its own. Data
    // made here starts with one reference, which the file takes over.
    if (m_Data != nullptr)
        m_Data->Retain();
    else
        m_Data = SEDGE_NEW(MultiBlocksMemoryFileData, label)(label, MultiBlocksMemoryFileData::kDefaultBlockSize);
}

MemoryFile::~MemoryFile()
{
    Close();
}

bool MemoryFile::Close()
{
    if (m_Data != nullptr)
        m_Data->Release();
    m_Data = nullptr;
    return true;
}

bool MemoryFile::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    if (m_Data == nullptr || !CanRead())
        return false;
    const uint64_t n = m_Data->ReadData(offset, size, buffer);
    bytesRead = n;
    if (n > 0)
    {
        m_Position = offset + n;
        return true;
    }
    // Nothing was read and the position stays put. With 10 bytes stored, offset 10 is a successful
    // read of nothing, while offset 11 fails.
    return m_Data->Size() >= offset;
}

bool MemoryFile::Read(uint64_t size, void* buffer, uint64_t& bytesRead)
{
    return ReadAt(m_Position, size, buffer, bytesRead);
}

bool MemoryFile::WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    if (m_Data == nullptr || m_Mode == kReadPermission)
        return false;
    const uint64_t n = m_Data->WriteData(offset, size, data);
    m_Position = offset + n;
    bytesWritten = n;
    return true;
}

bool MemoryFile::Write(uint64_t size, const void* data, uint64_t& bytesWritten)
{
    return WriteAt(m_Position, size, data, bytesWritten);
}

bool MemoryFile::Seek(int64_t offset, int32_t origin)
{
    const uint64_t length = Size();
    // The target as a signed 128-bit value, so that no sum wraps.
    __int128 target;
    switch (origin)
    {
        case kFileOriginBegin: target = offset; break;
        case kFileOriginCurrent: target = __int128(m_Position) + offset; break;
        // The offset counts backwards here: length 100 and offset 30 give position 70, and a
        // negative offset lands past the end and is refused below.
        case kFileOriginEnd: target = __int128(length) - offset; break;
        default: return false;
    }
    if (target < 0 || target > __int128(length))
        return false;
    m_Position = uint64_t(target);
    return true;
}

bool MemoryFile::SetLength(uint64_t length)
{
    if (m_Data == nullptr || m_Mode == kReadPermission)
        return false;
    m_Data->SetLength(length);
    return true;
}

uint64_t MemoryFile::Size()
{
    return m_Data != nullptr ? m_Data->Size() : 0;
}

FileSystemEntry MakeMemoryFileEntry(MemLabelId label, int32_t mode, void* buffer, uint64_t size, bool takeOwnership)
{
    MemoryFileData* data = SEDGE_NEW(SingleBlockMemoryFileData, label)(label, buffer, size, takeOwnership);
    MemoryFile* file = SEDGE_NEW(MemoryFile, label)(label, data, mode);
    data->Release(); // the file holds the only reference now
    return IFileAdapter::MakeEntryForFile(label, file, true);
}
