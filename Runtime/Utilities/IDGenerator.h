#pragma once
// Hands out 32-bit IDs made of a 24-bit slot index and an 8-bit generation, so a
// stale ID can be told from a live one. Not thread-safe: owners lock.
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"

class IDGenerator
{
public:
    explicit IDGenerator(MemLabelId label = kMemDefault);
    ~IDGenerator();

    uint32_t AllocateID();
    uint32_t AllocateIndex() { return AllocateID() & 0xFFFFFF; }
    void Free(uint32_t index);

    // Entry value of a slot (its own ID while live, the next free index otherwise).
    uint32_t GetEntry(uint32_t index) const { return m_Entries[index]; }
    size_t GetEntryCount() const { return m_Entries.size(); }

private:
    dynamic_array<uint32_t> m_Entries;
    uint32_t m_FreeHead;
};
