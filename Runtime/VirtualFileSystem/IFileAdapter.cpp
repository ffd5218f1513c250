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

namespace
{
inline IFile* OpenFile(FileSystemEntry& entry)
{
    return static_cast<IFile*>(entry.handle);
}
}

bool IFileAdapter::Open(FileSystemEntry& entry, int32_t, uint32_t)
{
    if (m_File == nullptr || !m_File->IsOpen())
        return false;
    entry.handle = m_File;
    return true;
}

bool IFileAdapter::ReadAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    IFile* file = OpenFile(entry);
    return file != nullptr && file->ReadAt(offset, size, buffer, bytesRead);
}

bool IFileAdapter::Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    IFile* file = OpenFile(entry);
    return file != nullptr && file->Read(size, buffer, bytesRead);
}

bool IFileAdapter::WriteAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    IFile* file = OpenFile(entry);
    return file != nullptr && file->WriteAt(offset, size, data, bytesWritten);
}

bool IFileAdapter::Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    IFile* file = OpenFile(entry);
    return file != nullptr && file->Write(size, data, bytesWritten);
}

bool IFileAdapter::Seek(FileSystemEntry& entry, int64_t offset, int32_t origin)
{
    IFile* file = OpenFile(entry);
    return file != nullptr && file->Seek(offset, origin);
}

int64_t IFileAdapter::Position(FileSystemEntry& entry)
{
    IFile* file = OpenFile(entry);
    return file != nullptr ? int64_t(file->Position()) : 0;
}

bool IFileAdapter::SetLength(FileSystemEntry& entry, uint64_t length)
{
    IFile* file = OpenFile(entry);
    return file != nullptr && file->SetLength(length);
}

uint64_t IFileAdapter::Size(FileSystemEntry& entry)
{
    IFile* file = OpenFile(entry);
    return file != nullptr ? file->Size() : 0;
}

bool IFileAdapter::Close(FileSystemEntry& entry)
{
    bool result = true;
    if (m_OwnsFile && m_File != nullptr)
    {
        result = m_File->Close();
        SEDGE_DELETE(m_File, m_Label);
    }
    entry.handle = nullptr;
    entry.fileHandler = nullptr;
    // One open-close cycle per adapter: it goes with the close.
    const MemLabelId label = m_Label;
    IFileAdapter* self = this;
    SEDGE_DELETE(self, label);
    return result;
}
