/*
 * Makes an already open IFile usable through a FileSystemEntry. MakeEntryForFile puts a
 * heap-allocated adapter in the entry, Open stores the file in entry.handle, and reads, writes,
 * seeks and length calls then go through that handle rather than m_File. Close ends the cycle by
 * deleting the adapter, so an entry made here needs a Close to release it.
 */
#include "Runtime/VirtualFileSystem/IFileAdapter.h"

#include "Runtime/Allocator/MemoryMacros.h"

IFileAdapter::IFileAdapter(IFile* file, MemLabelId label, bool ownsFile)
    : m_File(file)
    , m_Label(label)
    , m_OwnsFile(ownsFile)
{
}

FileSystemEntry IFileAdapter::MakeEntryForFile(MemLabelId label, IFile* file, bool ownsFile)
{
    FileSystemEntry entry;
    entry.fileHandler = SEDGE_NEW(IFileAdapter, label)(file, label, ownsFile);
    return entry;
}

bool IFileAdapter::Open(FileSystemEntry& entry, int32_t, uint32_t)
{
    // The file must have been opened beforehand; permission and flags are ignored, and on failure
    // the handle stays as it was.
    if (m_File == nullptr || !m_File->IsOpen())
        return false;
    entry.handle = m_File;
    return true;
}

bool IFileAdapter::ReadAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    return ifile_forward::ReadAt(entry, offset, size, buffer, bytesRead);
}

bool IFileAdapter::Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    return ifile_forward::Read(entry, size, buffer, bytesRead);
}

bool IFileAdapter::WriteAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    return ifile_forward::WriteAt(entry, offset, size, data, bytesWritten);
}

bool IFileAdapter::Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    return ifile_forward::Write(entry, size, data, bytesWritten);
}

bool IFileAdapter::Seek(FileSystemEntry& entry, int64_t offset, int32_t origin)
{
    return ifile_forward::Seek(entry, offset, origin);
}

int64_t IFileAdapter::Position(FileSystemEntry& entry)
{
    return ifile_forward::Position(entry);
}

bool IFileAdapter::SetLength(FileSystemEntry& entry, uint64_t length)
{
    return ifile_forward::SetLength(entry, length);
}

uint64_t IFileAdapter::Size(FileSystemEntry& entry)
{
    IFile* file = ifile_forward::Of(entry);
    return file != nullptr ? file->Size() : 0;
}

bool IFileAdapter::Close(FileSystemEntry& entry)
{
    bool result = true;
    if (m_OwnsFile && m_File != nullptr)
    {
        // An owned file is deleted even when its Close reports failure; the caller still gets that
        // result.
        result = m_File->Close();
        SEDGE_DELETE(m_File, m_Label);
    }
    entry.handle = nullptr;
    entry.fileHandler = nullptr;
    // One open-close cycle per adapter: it goes with the close.
    const MemLabelId label = m_Label;
    IFileAdapter* self = this;
    // The label was copied to a local because m_Label dies with the object; no member may be used
    // from here on.
    SEDGE_DELETE(self, label);
    return result;
}
