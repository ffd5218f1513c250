/*
 * Keeps freed slots in a linked list inside m_Entries: the low 24 bits of a free entry hold the
 * next free index, the top 8 its last generation.
 */
#include "Runtime/Utilities/IDGenerator.h"

IDGenerator::IDGenerator(MemLabelId label)
    : m_Entries(label)
{
    // Entry 0 is never handed out, so 0 is never a valid ID.
    m_Entries.push_back(0x00FFFFFFu);
    m_FreeHead = 1;
}

IDGenerator::~IDGenerator()
{
    m_Entries.clear_dealloc();
    m_FreeHead = 0xFFFFFFFFu;
}

uint32_t IDGenerator::AllocateID()
{
    const uint32_t index = m_FreeHead;
    if (index == m_Entries.size())
        m_Entries.push_back((index + 1) & 0xFFFFFF);
    const uint32_t entry = m_Entries[index];
    m_FreeHead = entry & 0xFFFFFF;
    // The first use of slot 1 gives 0x01000001, the next after a Free 0x02000001; after 255 the
    // generation wraps to 0.
    const uint32_t generation = ((entry >> 24) + 1) & 0xFF;
    const uint32_t id = (generation << 24) | index;
    m_Entries[index] = id;
    return id;
}

void IDGenerator::Free(uint32_t index)
{
    index &= 0xFFFFFF;
    m_Entries[index] = (m_Entries[index] & 0xFF000000u) | m_FreeHead;
    m_FreeHead = index;
}
