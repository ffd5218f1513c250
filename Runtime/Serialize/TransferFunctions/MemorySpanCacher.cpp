/*
 * Serves bounds-checked reads from one in-memory span, exposed as the single block 0.
 */
#include <cstring>

#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"

bool MemorySpanCacher::DirectRead(void* destination, uint64_t position, size_t size)
{
    // Comparing size with the bytes left avoids the overflow that position + size could have.
    if (position > m_Size || size > m_Size - position)
        return false;
    if (size != 0)
        std::memcpy(destination, m_Data + position, size);
    return true;
}

bool MemorySpanCacher::LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end)
{
    if (block != 0 || m_Data == nullptr)
    {
        begin = end = nullptr;
        return false;
    }
    begin = m_Data;
    end = m_Data + m_Size;
    return true;
}
