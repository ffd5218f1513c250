/*
 * Forwards file operations to the handler named by the accessor's own copy of a file system entry.
 * Open fills that copy, and the later calls pass the same copy back, so whatever the handler keeps
 * in it lasts from call to call. Without a handler, operations report failure or zero instead of
 * dereferencing null.
 */
#include "Runtime/VirtualFileSystem/FileAccessor.h"

#include "Runtime/VirtualFileSystem/FileSystemHandler.h"

FileAccessor::FileAccessor()
    : m_IsOpen(false)
{
}

FileAccessor::~FileAccessor()
{
    if (m_IsOpen && m_Entry.fileHandler != nullptr)
        m_Entry.fileHandler->Close(m_Entry);
}

bool FileAccessor::Open(const FileSystemEntry& entry, int32_t permission, uint32_t flags)
{
    m_Entry = entry;
    // The copied entry may carry the caller's handle; clearing it makes this open start without
    // one.
    m_Entry.handle = nullptr;
    m_IsOpen = true;
    if (m_Entry.fileHandler == nullptr)
        return false;
    return m_Entry.fileHandler->Open(m_Entry, permission, flags);
}

bool FileAccessor::Open(const char* path, int32_t permission, uint32_t flags)
{
    const FileSystemEntry entry(path);
    // The local entry may die on return, since this overload works on its own copy.
    return Open(entry, permission, flags);
}

bool FileAccessor::Close()
{
    // Closing an accessor on which Open was never called counts as success.
    if (!m_IsOpen)
        return true;
    if (m_Entry.fileHandler == nullptr)
        return false;
    return m_Entry.fileHandler->Close(m_Entry);
}

bool FileAccessor::Read(uint64_t size, void* buffer, uint64_t& bytesRead)
{
    // Zeroed first, so the count is defined even when no handler exists to set it.
    bytesRead = 0;
    return m_Entry.fileHandler != nullptr && m_Entry.fileHandler->Read(m_Entry, size, buffer, bytesRead);
}

bool FileAccessor::Write(uint64_t size, const void* data, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    return m_Entry.fileHandler != nullptr && m_Entry.fileHandler->Write(m_Entry, size, data, bytesWritten);
}

bool FileAccessor::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    return m_Entry.fileHandler != nullptr && m_Entry.fileHandler->ReadAt(m_Entry, offset, size, buffer, bytesRead);
}

bool FileAccessor::WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    return m_Entry.fileHandler != nullptr && m_Entry.fileHandler->WriteAt(m_Entry, offset, size, data, bytesWritten);
}

bool FileAccessor::Seek(int64_t offset, int32_t origin)
{
    return m_Entry.fileHandler != nullptr && m_Entry.fileHandler->Seek(m_Entry, offset, origin);
}

int64_t FileAccessor::Position()
{
    return m_Entry.fileHandler != nullptr ? m_Entry.fileHandler->Position(m_Entry) : 0;
}

uint64_t FileAccessor::GetSize()
{
    // Zero can mean an empty file or no handler; the result alone cannot tell them apart.
    return m_Entry.fileHandler != nullptr ? m_Entry.fileHandler->Size(m_Entry) : 0;
}
