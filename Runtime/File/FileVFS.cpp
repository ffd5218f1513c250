/*
 * Opens a path through the virtual file system and reads it at explicit offsets, noting where the
 * last read ended. Open allocates the entry and the accessor as a pair, and Close or a failed Open
 * deletes them as a pair. Reopening closes the earlier file first.
 */
#include "Runtime/File/FileVFS.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

FileVFS::FileVFS()
    : m_Entry(nullptr)
    , m_Accessor(nullptr)
    , m_Position(0)
    , m_Path(kMemFile)
{
}

FileVFS::~FileVFS()
{
    if (IsOpen())
        Close();
}

bool FileVFS::Open(const char* path, int32_t permission, uint32_t flags)
{
    if (IsOpen())
        Close();
    m_Path = ResolveFileSystemPath(path);
    m_Position = 0;
    m_Entry = SEDGE_NEW(FileSystemEntry, kMemFile)(m_Path.c_str());
    m_Accessor = SEDGE_NEW(FileAccessor, kMemFile)();
    if (m_Accessor->Open(*m_Entry, permission, flags))
        return true;
    SEDGE_DELETE(m_Accessor, kMemFile);
    SEDGE_DELETE(m_Entry, kMemFile);
    return false;
}

uint64_t FileVFS::ReadAt(uint64_t position, void* buffer, uint64_t size)
{
    if (!IsOpen())
        return 0;
    uint64_t total = 0;
    // The accessor may deliver less than asked, so the rest is requested again; stopping on zero
    // bytes keeps a read past the end from looping forever.
    while (total < size)
    {
        uint64_t got = 0;
        if (!m_Accessor->ReadAt(position + total, size - total, static_cast<uint8_t*>(buffer) + total, got) || got == 0)
            break;
        total += got;
    }
    m_Position = position + total;
    return total;
}

bool FileVFS::Close()
{
    if (!IsOpen())
        return true;
    // Kept in a local because the accessor is deleted below whether or not its close succeeded.
    const bool closed = m_Accessor->Close();
    if (!closed)
        ErrorString(core::string("Closing file ") + m_Path);
    SEDGE_DELETE(m_Accessor, kMemFile);
    SEDGE_DELETE(m_Entry, kMemFile);
    return closed;
}
