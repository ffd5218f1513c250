/*
 * Owns one aligned block that Append fills from the front and Reserve replaces with a larger one
 * when it runs out. Growth moves the bytes, so pointers from GetData or an earlier Append stop
 * being valid once Reserve reallocates; Clear resets the size and keeps the block.
 */
#include "Runtime/Utilities/GrowableBuffer.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"

GrowableBuffer::GrowableBuffer(MemLabelId label, size_t growthStep)
    : m_Label(label), m_Data(nullptr), m_Capacity(0), m_Size(0), m_GrowthStep(growthStep != 0 ? growthStep : static_cast<size_t>(kDefaultGrowthStep))
{
}

GrowableBuffer::GrowableBuffer(const GrowableBuffer& other)
    : m_Label(other.m_Label), m_Data(nullptr), m_Capacity(other.m_Capacity), m_Size(other.m_Size), m_GrowthStep(other.m_GrowthStep)
{
    if (m_Capacity != 0)
    {
        m_Data = SEDGE_MALLOC_ALIGNED(m_Label, m_Capacity, kAlignment);
        if (m_Size != 0)
            std::memcpy(m_Data, other.m_Data, m_Size);
    }
}

GrowableBuffer::~GrowableBuffer()
{
    if (m_Data != nullptr)
        SEDGE_FREE(m_Label, m_Data);
}

void GrowableBuffer::Reserve(size_t n)
{
    if (n <= m_Capacity)
        return;
    // Rounds up to whole steps: with a step of 1024, n = 1500 gives 2048. The constructor replaces
    // a step of 0, so the division is defined.
    const size_t rounded = (n + m_GrowthStep - 1) / m_GrowthStep * m_GrowthStep;
    void* data = SEDGE_MALLOC_ALIGNED(m_Label, rounded, kAlignment);
    if (m_Data != nullptr)
    {
        if (m_Size != 0)
            std::memcpy(data, m_Data, m_Size);
        SEDGE_FREE(m_Label, m_Data);
    }
    m_Data = data;
    m_Capacity = rounded;
}

void* GrowableBuffer::Append(const void* bytes, size_t size)
{
    if (size == 0)
        return GetData() + m_Size;
    if (m_Size + size > m_Capacity)
    {
        // The source may lie inside our own storage.
        const uint8_t* src = static_cast<const uint8_t*>(bytes);
        const bool inside = m_Data != nullptr && src >= GetData() && src < GetData() + m_Capacity;
        const size_t offset = inside ? static_cast<size_t>(src - GetData()) : 0;
        // Reserve frees the old block, so the offset taken beforehand is what finds the source
        // again in the new one.
        Reserve(m_Size + size);
        if (inside)
            bytes = GetData() + offset;
    }
    uint8_t* dst = GetData() + m_Size;
    std::memmove(dst, bytes, size);
    m_Size += size;
    return dst;
}
