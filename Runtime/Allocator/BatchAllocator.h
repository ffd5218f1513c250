#pragma once
// Gathers several arrays that belong together and places them in one labelled
// block, writing each array's address into the pointer that is to hold it.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"

class BatchAllocator
{
public:
    enum { kMaxEntries = 64 };

    BatchAllocator() = default;

    // destination: the pointer to fill (parent -1), or its byte offset inside the
    // part of entry `parent`.
    template<class T>
    void Allocate(T*& destination, size_t count)
    {
        Add(&destination, -1, sizeof(T), count, alignof(T));
    }
    void Add(void* destination, int parent, size_t elementSize, size_t count, size_t alignment);
    // Like Add, and copies copySize bytes from the pointer's old target.
    void AddWithCopy(void* destination, int parent, size_t elementSize, size_t count, size_t alignment, size_t copySize);
    // One allocation for every entry; returns the block (free it under the same label).
    void* Commit(MemLabelId label);

    size_t GetTotalSize() const { return m_TotalSize; }
    size_t GetLargestAlignment() const { return m_LargestAlignment; }
    size_t GetEntryCount() const { return m_EntryCount; }
    size_t GetEntryOffset(size_t index) const { return m_Entries[index].offset; }

private:
    struct Entry
    {
        void* destination;
        int32_t parent;
        size_t offset;
        size_t copySize;
    };

    size_t m_TotalSize = 0;
    size_t m_EntryCount = 0;
    size_t m_LargestAlignment = 4;
    Entry m_Entries[kMaxEntries] = {};
};
