#pragma once
// Ten files held open for reading, reused by path (byte-exact) and recycled
// least recently used first. Not locked: its owner guards it.
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/File/FileVFS.h"

class OpenFileCache
{
public:
    enum { kSlotCount = 10 };

    explicit OpenFileCache(MemLabelId label = kMemFile);
    ~OpenFileCache();
    OpenFileCache(const OpenFileCache&) = delete;
    OpenFileCache& operator=(const OpenFileCache&) = delete;

    // The open file of the path, opening it in the least recently used slot when
    // it is not held; null (after logging) when it cannot be opened.
    FileVFS* Open(const char* path);
    void Close(const char* path);
    void CloseAll();

    // For tests: whether a slot holds the path open.
    bool IsHeld(const char* path) const;

private:
    struct Slot
    {
        FileVFS* file;
        core::string path;
        // 64 bits: the order of use never wraps.
        uint64_t stamp;
    };

    void Release(Slot& slot);

    MemLabelId m_Label;
    Slot m_Slots[kSlotCount];
    uint64_t m_UseCounter;
};
