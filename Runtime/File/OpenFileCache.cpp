/*
 * Keeps a fixed set of files open and finds them by comparing path strings. Open stamps a slot
 * with a rising use counter on a hit, and on a miss releases the slot with the lowest stamp and
 * opens the new file there. The cache owns the returned files, so a pointer is good only until its
 * slot is recycled or closed.
 */
#include "Runtime/File/OpenFileCache.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/File/FileVFS.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

OpenFileCache::OpenFileCache(MemLabelId label)
    : m_Label(label)
    , m_UseCounter(0)
{
    for (Slot& slot : m_Slots)
    {
        slot.file = nullptr;
        slot.path.set_memory_label(label);
        slot.stamp = 0;
    }
}

OpenFileCache::~OpenFileCache()
{
    CloseAll();
}

void OpenFileCache::Release(Slot& slot)
{
    if (slot.file != nullptr)
    {
        slot.file->Close();
        SEDGE_DELETE(slot.file, m_Label);
    }
    slot.path.clear();
    slot.stamp = 0;
}

FileVFS* OpenFileCache::Open(const char* path)
{
    // Raised before use, so held files have stamps of at least 1 and an empty slot, with stamp 0,
    // is chosen before any of them is evicted.
    ++m_UseCounter;
    for (Slot& slot : m_Slots)
    {
        if (slot.file != nullptr && slot.path == path)
        {
            slot.stamp = m_UseCounter;
            return slot.file;
        }
    }

    // The slot used longest ago; the lowest among equals.
    Slot* victim = &m_Slots[0];
    for (Slot& slot : m_Slots)
    {
        if (slot.stamp < victim->stamp)
            victim = &slot;
    }
    // The old file goes before the new one is tried: a failed open leaves this slot empty.
    Release(*victim);

    FileVFS* file = SEDGE_NEW(FileVFS, m_Label)();
    if (!file->Open(path, kReadPermission))
    {
        SEDGE_DELETE(file, m_Label);
        ErrorStringMsg("Could not open file %s for read", path);
        return nullptr;
    }
    victim->file = file;
    victim->path = path;
    victim->stamp = m_UseCounter;
    return file;
}

void OpenFileCache::Close(const char* path)
{
    for (Slot& slot : m_Slots)
    {
        if (slot.file != nullptr && slot.path == path)
            Release(slot);
    }
}

void OpenFileCache::CloseAll()
{
    for (Slot& slot : m_Slots)
        Release(slot);
}

bool OpenFileCache::IsHeld(const char* path) const
{
    for (const Slot& slot : m_Slots)
    {
        if (slot.file != nullptr && slot.path == path)
            return true;
    }
    return false;
}
