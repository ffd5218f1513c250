/*
 * Cuts byte ranges in memory into the blocks that readers and writers lock. The two readers hand
 * out pointers into the existing bytes, shorten the last block to what is left, and refuse a block
 * that starts at or past the end. The writer instead grows its array until the asked block fits,
 * and CompleteWriting later cuts the surplus away.
 */
#include "Runtime/Serialize/SerializationCaching/MemoryCacherReadBlocks.h"

#include <cstring>

MemoryCacherReadBlocks::MemoryCacherReadBlocks(const uint8_t* const* blocks, uint64_t length, size_t blockSize)
    : m_Blocks(blocks)
    , m_Length(length)
    , m_BlockSize(blockSize)
{
}

bool MemoryCacherReadBlocks::LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end)
{
    begin = end = nullptr;
    const uint64_t start = uint64_t(block) * m_BlockSize;
    if (block < 0 || m_BlockSize == 0 || start >= m_Length)
        return false;
    const uint64_t left = m_Length - start;
    begin = m_Blocks[block];
    // With 256-byte blocks and a length of 300, block 1 starts at 256 and ends after 44 bytes.
    end = begin + (left < m_BlockSize ? left : m_BlockSize);
    return true;
}

bool MemoryCacherReadBlocks::DirectRead(void* destination, uint64_t position, size_t size)
{
    // Leaves early because position + size - 1 below would wrap for an empty read at position 0.
    if (size == 0)
        return true;
    if (m_BlockSize == 0 || position > m_Length || size > m_Length - position)
        return false;
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint64_t first = position / m_BlockSize;
    const uint64_t last = (position + size - 1) / m_BlockSize;
    // Copies the part of each block that the range covers. With 256-byte blocks, position 250 and
    // size 10, block 0 gives bytes 250 to 255 and block 1 its first 4.
    for (uint64_t block = first; block <= last; ++block)
    {
        const uint64_t blockStart = block * m_BlockSize;
        const uint64_t from = block == first ? position - blockStart : 0;
        const uint64_t to = position + size - blockStart < m_BlockSize ? position + size - blockStart : m_BlockSize;
        memcpy(out, m_Blocks[block] + from, size_t(to - from));
        out += to - from;
    }
    return true;
}

const void* MemoryCacherReadBlocks::GetAddressOfMemory() const
{
    // Only the first block is sure to lie at this address; the blocks need not follow one another
    // in memory.
    return m_Blocks != nullptr ? m_Blocks[0] : nullptr;
}

bool MemoryCacheReader::LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end)
{
    begin = end = nullptr;
    const uint64_t start = uint64_t(block) * kBlockSize;
    if (block < 0 || start >= m_Data->size())
        return false;
    const uint64_t left = m_Data->size() - start;
    begin = m_Data->data() + start;
    end = begin + (left < kBlockSize ? left : uint64_t(kBlockSize));
    ++m_LockCount;
    return true;
}

bool MemoryCacheReader::DirectRead(void* destination, uint64_t position, size_t size)
{
    if (position > m_Data->size() || size > m_Data->size() - position)
        return false;
    // An empty array may have no memory at all, so memcpy is left out for size 0.
    if (size > 0)
        memcpy(destination, m_Data->data() + position, size);
    return true;
}

bool MemoryCacheWriter::LockCacheBlock(int32_t block, uint8_t*& begin, uint8_t*& end)
{
    begin = end = nullptr;
    if (block < 0)
        return false;
    const uint64_t start = uint64_t(block) * kBlockSize;
    const uint64_t kGeometricLimit = 1ull << 30;
    const uint64_t kStep = 256ull << 20;
    uint64_t newSize;
    if (m_Data->size() < kGeometricLimit)
    {
        newSize = start + kBlockSize;
        if (m_Data->capacity() < newSize)
            m_Data->reserve(size_t(newSize));
    }
    else
    {
        // Past 1 GiB the array grows in steps of 256 MiB, not by doubling.
        newSize = (start + kBlockSize + kStep) / kStep * kStep;
        if (m_Data->capacity() < newSize)
            m_Data->reserve(size_t(newSize), true);
    }
    // Locking an earlier block again must not cut off what was written behind it.
    if (newSize < m_Data->size())
        newSize = m_Data->size();
    m_Data->resize_uninitialized(size_t(newSize));
    if (m_Data->size() != newSize)
        return false;
    // Taken only after the resize, since growing may move the array; for the same reason, pointers
    // from an earlier lock may be stale after this call.
    begin = m_Data->data() + start;
    end = begin + kBlockSize;
    ++m_LockCount;
    return true;
}

bool MemoryCacheWriter::CompleteWriting(size_t finalSize)
{
    if (m_Data->capacity() < finalSize)
        m_Data->reserve(finalSize, true);
    // Drops the unused tail of the last block and of the 256 MiB steps.
    m_Data->resize_uninitialized(finalSize);
    if (m_Data->owns_data())
        m_Data->shrink_to_fit();
    return m_Data->size() == finalSize;
}
