/*
 * Stores file contents in two ways behind one interface: a single array that is reallocated as it
 * grows, and a table of equal blocks allocated when first written. Public operations take the
 * object's mutex and then work on the storage through helpers that expect it to be held already.
 * LockData is the exception in that it returns with the mutex still held, so each call must be
 * paired with UnlockData. Both forms keep the rule that bytes nobody wrote read as zeros, the
 * array by clearing gaps when the length rises, the blocks by keeping everything past the length
 * zero.
 */
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFileData.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"

// ---------------------------------------------------------------------------
// SingleBlockMemoryFileData

SingleBlockMemoryFileData::SingleBlockMemoryFileData(MemLabelId label, void* buffer, uint64_t size, bool takeOwnership)
    : MemoryFileData(label)
    , m_Label(label)
    , m_Data(nullptr)
    , m_Length(0)
    , m_Capacity(0)
    , m_Owned(true)
{
    // Only a caller's buffer counts as content from the start. Without one, the size is just
    // reserved: the length stays 0 until something is written or SetLength is called.
    if (buffer != nullptr && size > 0)
    {
        m_Data = static_cast<uint8_t*>(buffer);
        m_Length = m_Capacity = size;
        m_Owned = takeOwnership;
    }
    else if (size > 0)
    {
        Reserve(size);
    }
}

SingleBlockMemoryFileData::~SingleBlockMemoryFileData()
{
    if (m_Owned)
        SEDGE_FREE(m_Label, m_Data);
}

// Raises the capacity but not the length, and leaves the added bytes uninitialized, so callers
// must fill or clear them before moving m_Length over them. On failure the old array and capacity
// stay as they were.
bool SingleBlockMemoryFileData::Reserve(uint64_t capacity)
{
    if (capacity <= m_Capacity)
        return true;
    if (!m_Owned || capacity > SIZE_MAX)
        return false;
    void* grown = SEDGE_REALLOC_ALIGNED(m_Label, m_Data, size_t(capacity), 16);
    if (grown == nullptr)
        return false;
    m_Data = static_cast<uint8_t*>(grown);
    m_Capacity = capacity;
    return true;
}

bool SingleBlockMemoryFileData::LockData(const uint8_t*& data)
{
    m_Mutex.Lock();
    // The pointer is good only until UnlockData, since a later write may reallocate the array.
    data = m_Length > 0 ? m_Data : nullptr;
    return true;
}

void SingleBlockMemoryFileData::UnlockData(const uint8_t*)
{
    m_Mutex.Unlock();
}

uint64_t SingleBlockMemoryFileData::ReadData(uint64_t offset, uint64_t size, void* destination)
{
    Mutex::AutoLock lock(m_Mutex);
    if (offset >= m_Length)
        return 0;
    const uint64_t n = size < m_Length - offset ? size : m_Length - offset;
    memcpy(destination, m_Data + offset, size_t(n));
    return n;
}

uint64_t SingleBlockMemoryFileData::WriteData(uint64_t offset, uint64_t size, const void* source)
{
    Mutex::AutoLock lock(m_Mutex);
    // Rejects ranges whose end would not fit in 64 bits, so that offset + n can be used below
    // without wrapping.
    if (size > ~uint64_t(0) - offset)
        return 0;
    uint64_t n = size;
    if (!m_Owned)
    {
        // The caller's buffer cannot grow: the write is cut at its size.
        if (offset >= m_Capacity)
            return 0;
        // With a 10-byte buffer, 5 bytes written at offset 8 are cut to 2.
        if (n > m_Capacity - offset)
            n = m_Capacity - offset;
    }
    else if (offset + n > m_Capacity)
    {
        // Doubling keeps repeated small appends from reallocating each time. At capacity 100, 10
        // bytes at offset 95 need 105 and get 200; 300 bytes at offset 0 get exactly 300. If the
        // doubled size cannot be had, the exact need is tried.
        uint64_t capacity = m_Capacity * 2;
        if (capacity < offset + n)
            capacity = offset + n;
        if (!Reserve(capacity) && !Reserve(offset + n))
            return 0;
    }
    // A gap between the old end and the write reads as zeros.
    if (offset > m_Length)
        memset(m_Data + m_Length, 0, size_t(offset - m_Length));
    memcpy(m_Data + offset, source, size_t(n));
    if (offset + n > m_Length)
        m_Length = offset + n;
    return n;
}

void SingleBlockMemoryFileData::SetLength(uint64_t length)
{
    Mutex::AutoLock lock(m_Mutex);
    if (length > m_Capacity && !Reserve(length))
        length = m_Capacity;
    // Clears old content too: after shortening from 10 to 4, growing to 8 must show zeros in bytes
    // 4 to 7, not what was there before.
    if (length > m_Length)
        memset(m_Data + m_Length, 0, size_t(length - m_Length));
    m_Length = length;
}

uint64_t SingleBlockMemoryFileData::Size()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Length;
}

MemoryFileData* SingleBlockMemoryFileData::Clone()
{
    Mutex::AutoLock lock(m_Mutex);
    // A null buffer makes the constructor reserve m_Length bytes while leaving the copy's length
    // at 0, hence the length is set separately after the bytes are copied.
    SingleBlockMemoryFileData* copy = SEDGE_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, nullptr, m_Length, true);
    if (m_Length > 0)
    {
        memcpy(copy->m_Data, m_Data, size_t(m_Length));
        copy->m_Length = m_Length;
    }
    return copy;
}

// ---------------------------------------------------------------------------
// MultiBlocksMemoryFileData

MultiBlocksMemoryFileData::MultiBlocksMemoryFileData(MemLabelId label, size_t blockSize)
    : MemoryFileData(label)
    , m_BlockLabel(label)
    , m_BlockSize(blockSize > 0 ? blockSize : size_t(kDefaultBlockSize))
    , m_Blocks(label)
    , m_Length(0)
    , m_LockedCopy(nullptr)
{
    m_Blocks.reserve(64);
}

MultiBlocksMemoryFileData::~MultiBlocksMemoryFileData()
{
    ResizeBlockTable(0);
}

// Frees the blocks from index count onwards when shrinking; when growing, the loop does nothing
// and the new entries are null. The caller holds the mutex, except in the destructor.
void MultiBlocksMemoryFileData::ResizeBlockTable(size_t count)
{
    for (size_t i = count; i < m_Blocks.size(); ++i)
        SEDGE_FREE(m_BlockLabel, m_Blocks[i]);
    m_Blocks.resize_initialized(count, nullptr);
}

bool MultiBlocksMemoryFileData::LockData(const uint8_t*& data)
{
    m_Mutex.Lock();
    data = nullptr;
    if (m_Length == 0)
        return true;
    // A file that fits in its first block is handed out without copying. If that block was never
    // allocated, for example after SetLength alone, the copy below supplies the zeros.
    if (m_Length <= m_BlockSize && !m_Blocks.empty() && m_Blocks[0] != nullptr)
    {
        data = m_Blocks[0];
        return true;
    }
    // Not one block: a contiguous copy, freed by UnlockData.
    m_LockedCopy = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(m_BlockLabel, size_t(m_Length), 16));
    ReadLocked(0, m_Length, m_LockedCopy);
    data = m_LockedCopy;
    return true;
}

void MultiBlocksMemoryFileData::UnlockData(const uint8_t*)
{
    if (m_LockedCopy != nullptr)
    {
        SEDGE_FREE(m_BlockLabel, m_LockedCopy);
        m_LockedCopy = nullptr;
    }
    m_Mutex.Unlock();
}

// Expects the mutex to be held, so that LockData can use it too. The range is split at block
// borders: with 8192-byte blocks, 100 bytes from offset 8150 take 42 from block 0 and 58 from
// block 1. A null block yields zeros without being allocated.
uint64_t MultiBlocksMemoryFileData::ReadLocked(uint64_t offset, uint64_t size, void* destination)
{
    if (offset >= m_Length)
        return 0;
    const uint64_t total = size < m_Length - offset ? size : m_Length - offset;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t done = 0;
    while (done < total)
    {
        const uint64_t at = offset + done;
        const size_t index = size_t(at / m_BlockSize);
        const size_t within = size_t(at % m_BlockSize);
        const uint64_t n = total - done < m_BlockSize - within ? total - done : m_BlockSize - within;
        if (index < m_Blocks.size() && m_Blocks[index] != nullptr)
            memcpy(out + done, m_Blocks[index] + within, size_t(n));
        else
            memset(out + done, 0, size_t(n));
        done += n;
    }
    return total;
}

uint64_t MultiBlocksMemoryFileData::ReadData(uint64_t offset, uint64_t size, void* destination)
{
    Mutex::AutoLock lock(m_Mutex);
    return ReadLocked(offset, size, destination);
}

uint64_t MultiBlocksMemoryFileData::WriteData(uint64_t offset, uint64_t size, const void* source)
{
    Mutex::AutoLock lock(m_Mutex);
    if (size > ~uint64_t(0) - offset || (offset + size) / m_BlockSize >= SIZE_MAX / sizeof(uint8_t*))
        return 0;
    // One entry more than a length on an exact block border needs: 8192 bytes at offset 0 give two
    // entries, the second null. SetLength counts the same way, so an entry for the block holding
    // the end position exists there.
    const size_t needed = size_t((offset + size) / m_BlockSize + 1);
    if (m_Blocks.size() < needed)
        ResizeBlockTable(needed);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint64_t done = 0;
    while (done < size)
    {
        const uint64_t at = offset + done;
        const size_t index = size_t(at / m_BlockSize);
        const size_t within = size_t(at % m_BlockSize);
        const uint64_t n = size - done < m_BlockSize - within ? size - done : m_BlockSize - within;
        if (m_Blocks[index] == nullptr)
        {
            // Allocated zeroed: what is not written here reads as zeros.
            m_Blocks[index] = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(m_BlockLabel, m_BlockSize, 16));
            memset(m_Blocks[index], 0, m_BlockSize);
        }
        memcpy(m_Blocks[index] + within, in + done, size_t(n));
        done += n;
    }
    if (offset + size > m_Length)
        m_Length = offset + size;
    return size;
}

void MultiBlocksMemoryFileData::SetLength(uint64_t length)
{
    Mutex::AutoLock lock(m_Mutex);
    if (length / m_BlockSize >= SIZE_MAX / sizeof(uint8_t*))
        return;
    // Blocks wholly past the new end are freed here. For length 10000 and 8192-byte blocks two
    // entries remain, and the clearing below covers block 1 from byte 1808 on. Growing needs no
    // clearing, because bytes past the length are already zero.
    ResizeBlockTable(size_t(length / m_BlockSize + 1));
    // Bytes past a shortened length read as zeros if the file grows again.
    if (length < m_Length)
    {
        uint8_t* last = m_Blocks[m_Blocks.size() - 1];
        if (last != nullptr)
            memset(last + length % m_BlockSize, 0, m_BlockSize - size_t(length % m_BlockSize));
    }
    m_Length = length;
}

uint64_t MultiBlocksMemoryFileData::Size()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Length;
}

MemoryFileData* MultiBlocksMemoryFileData::Clone()
{
    Mutex::AutoLock lock(m_Mutex);
    MultiBlocksMemoryFileData* copy = SEDGE_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, m_BlockSize);
    copy->m_Blocks.resize_initialized(m_Blocks.size(), nullptr);
    for (size_t i = 0; i < m_Blocks.size(); ++i)
    {
        // Blocks never written stay null in the copy, so it takes no more memory than the source.
        if (m_Blocks[i] == nullptr)
            continue;
        copy->m_Blocks[i] = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(kMemFile, m_BlockSize, 16));
        memcpy(copy->m_Blocks[i], m_Blocks[i], m_BlockSize);
    }
    copy->m_Length = m_Length;
    return copy;
}

size_t MultiBlocksMemoryFileData::GetBlockCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Blocks.size();
}

bool MultiBlocksMemoryFileData::IsBlockAllocated(size_t index)
{
    Mutex::AutoLock lock(m_Mutex);
    return index < m_Blocks.size() && m_Blocks[index] != nullptr;
}
