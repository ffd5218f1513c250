/*
 * Adding an entry only computes its offset; Commit makes one allocation of the total, then walks
 * the entries in the order added, copying old contents where asked and writing the new addresses.
 */
#include "Runtime/Allocator/BatchAllocator.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"

void BatchAllocator::Add(void* destination, int parent, size_t elementSize, size_t count, size_t alignment)
{
    AddWithCopy(destination, parent, elementSize, count, alignment, 0);
}

void BatchAllocator::AddWithCopy(void* destination, int parent, size_t elementSize, size_t count, size_t alignment, size_t copySize)
{
    if (m_EntryCount >= kMaxEntries)
    {
        ErrorString("BatchAllocator: too many entries");
        return;
    }
    if (alignment == 0)
        alignment = 1;
    // Rounds up, for power-of-two alignments only: a total of 10 with alignment 8 gives offset 16.
    const size_t offset = (m_TotalSize + alignment - 1) & ~(alignment - 1);
    m_TotalSize = offset + elementSize * count;
    // ORing the masks keeps the larger power of two: 16 and 4 give (15 | 3) + 1 = 16.
    m_LargestAlignment = ((alignment - 1) | (m_LargestAlignment - 1)) + 1;
    m_Entries[m_EntryCount++] = Entry { destination, parent, offset, copySize };
}

void* BatchAllocator::Commit(MemLabelId label)
{
    char* block = (char*)AllocateWithLabel(m_TotalSize, m_LargestAlignment, label, 0, "./Runtime/Allocator/BatchAllocator", 63);
    if (block == nullptr)
        return nullptr;
    for (size_t i = 0; i < m_EntryCount; ++i)
    {
        const Entry& entry = m_Entries[i];
        // A nested pointer lies in the parent's new part. If the child copies too, its old address
        // is read from there, so the parent must be added earlier and copied first.
        void** target = entry.parent < 0
            ? (void**)entry.destination
            : (void**)(block + m_Entries[entry.parent].offset + (size_t)(uintptr_t)entry.destination);
        if (entry.copySize != 0 && *target != nullptr)
            std::memcpy(block + entry.offset, *target, entry.copySize);
        *target = block + entry.offset;
    }
    return block;
}
