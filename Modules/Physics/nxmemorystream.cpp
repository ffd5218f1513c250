/*
 * Keeps bytes in one growing block with separate positions: writes append at m_Size, reads advance
 * m_ReadPosition, and neither moves the other. A wrapped block stays the caller's until the first
 * write replaces it with an owned copy.
 */
#include "Modules/Physics/nxmemorystream.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"

MemoryStream::MemoryStream(void* data, uint32_t capacity, MemLabelId label) : m_Label(label), m_Capacity(capacity)
{
    if (data == nullptr)
    {
        m_OwnsData = true;
        m_Data = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(m_Label, capacity, 16));
    }
    else
    {
        m_Data = static_cast<uint8_t*>(data);
        // Wrapped memory is data to read: all of it counts as held.
        m_Size = capacity;
    }
}

MemoryStream::~MemoryStream()
{
    if (m_OwnsData)
        SEDGE_FREE(m_Label, m_Data);
}

physx::PxU32 MemoryStream::write(const void* src, physx::PxU32 count)
{
    // Bytes that would fit exactly also cause growth, as does the first write to wrapped memory,
    // whose size equals its capacity. With capacity 100 and size 90, writing 10 bytes adds 4096
    // and gives 4196.
    if (!(m_Size + uint64_t(count) < m_Capacity))
    {
        const uint32_t extra = count > 4096 ? 2 * count : 4096;
        auto* grown = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(m_Label, size_t(m_Capacity) + extra, 16));
        if (m_Size != 0)
            std::memcpy(grown, m_Data, m_Size);
        // The old block is freed only after its bytes are copied; a wrapped one is left to the
        // caller.
        if (m_OwnsData)
            SEDGE_FREE(m_Label, m_Data);
        m_Data = grown;
        m_OwnsData = true;
        m_Capacity += extra;
    }
    if (count != 0)
        std::memcpy(m_Data + m_Size, src, count);
    m_Size += count;
    return count;
}

physx::PxU32 MemoryStream::read(void* dest, physx::PxU32 count)
{
    // Bounded by what was written: the bytes past it were never set.
    const uint32_t left = m_ReadPosition < m_Size ? m_Size - m_ReadPosition : 0;
    if (count > left)
        count = left;
    if (count != 0)
        std::memcpy(dest, m_Data + m_ReadPosition, count);
    m_ReadPosition += count;
    return count;
}
