/*
 * Passes variable-length records from many writer threads to one reader by means of three running
 * positions. A writer claims space by advancing the reserve position, fills its record, then waits
 * for its turn to advance the committed position past it. The reader consumes records up to the
 * committed position and advances the read position, which frees their space. Each reservation has
 * to be committed, because later records wait behind it.
 */
#include "Runtime/Threads/AtomicCircularBuffer.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/Thread.h"

MultiWriterSingleReaderAtomicCircularBuffer::MultiWriterSingleReaderAtomicCircularBuffer(uint32_t size)
    : m_Data(static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(kMemThread, size, 16)))
    , m_Size(size)
    , m_ReadOffset(0)
    , m_CommittedOffset(0)
    , m_ReserveOffset(0)
{
}

MultiWriterSingleReaderAtomicCircularBuffer::~MultiWriterSingleReaderAtomicCircularBuffer()
{
    SEDGE_FREE(kMemThread, m_Data);
}

void* MultiWriterSingleReaderAtomicCircularBuffer::ReserveForWrite(uint32_t length)
{
    // The length word takes space too: 5 payload bytes need 4 + 8 = 12. Record sizes are multiples
    // of 4, so a length word never straddles the ring's end, though a payload may.
    const uint32_t n = 4 + Pad4(length);
    if (m_Data == nullptr || n >= m_Size)
        return nullptr;
    uint64_t w = m_ReserveOffset.load(std::memory_order_relaxed);
    for (;;)
    {
        // Pairs with the release store in Read: the reader has finished copying the freed bytes
        // before a writer reuses them.
        const uint64_t r = m_ReadOffset.load(std::memory_order_acquire);
        // The reserve offset may never catch up with the read offset a lap
        // ahead: equal ring offsets mean an empty ring.
        if (w + n - r >= m_Size)
            return nullptr;
        // A failed swap leaves the current reserve position in w, so the space check runs again
        // before the next try.
        if (m_ReserveOffset.compare_exchange_weak(w, w + n, std::memory_order_seq_cst, std::memory_order_relaxed))
            break;
    }
    uint32_t* record = reinterpret_cast<uint32_t*>(m_Data + (w & (m_Size - 1)));
    *record = length;
    return record;
}

void MultiWriterSingleReaderAtomicCircularBuffer::CopyIn(uint32_t at, const void* source, uint32_t length)
{
    at &= m_Size - 1;
    // In a ring of 64, 10 bytes at 60 are split into 4 at the end and 6 at the start.
    const uint32_t first = length < m_Size - at ? length : m_Size - at;
    std::memcpy(m_Data + at, source, first);
    if (first < length)
        std::memcpy(m_Data, static_cast<const uint8_t*>(source) + first, length - first);
}

void MultiWriterSingleReaderAtomicCircularBuffer::CopyOut(void* destination, uint32_t at, uint32_t length) const
{
    at &= m_Size - 1;
    const uint32_t first = length < m_Size - at ? length : m_Size - at;
    std::memcpy(destination, m_Data + at, first);
    if (first < length)
        std::memcpy(static_cast<uint8_t*>(destination) + first, m_Data, length - first);
}

void MultiWriterSingleReaderAtomicCircularBuffer::CommitWrite(void* record, const void* source, uint32_t offset, uint32_t length)
{
    const uint32_t at = uint32_t(static_cast<uint8_t*>(record) - m_Data);
    const uint32_t recordLength = *static_cast<uint32_t*>(record);
    if (source != nullptr && length > 0)
        CopyIn(at + 4 + offset, source, length);
    const uint32_t n = 4 + Pad4(recordLength);
    // The committed offset is less than a lap behind this record (its space was
    // free when reserved), so matching ring offsets means it is this record's turn.
    for (;;)
    {
        uint64_t committed = m_CommittedOffset.load(std::memory_order_relaxed);
        // Release publishes the length word and payload to the reader's acquire load of this
        // position.
        if ((committed & (m_Size - 1)) == at
            && m_CommittedOffset.compare_exchange_strong(committed, committed + n, std::memory_order_release, std::memory_order_relaxed))
            return;
        ThreadSleep(0.000001);
    }
}

bool MultiWriterSingleReaderAtomicCircularBuffer::PeekLength(uint32_t& length) const
{
    const uint64_t r = m_ReadOffset.load(std::memory_order_relaxed);
    // The lone reader moves the read position itself, so a relaxed load is enough there; the
    // committed position needs acquire before the record is touched.
    if (r == m_CommittedOffset.load(std::memory_order_acquire))
        return false;
    length = *reinterpret_cast<const uint32_t*>(m_Data + (r & (m_Size - 1)));
    return true;
}

bool MultiWriterSingleReaderAtomicCircularBuffer::Read(void* destination)
{
    const uint64_t r = m_ReadOffset.load(std::memory_order_relaxed);
    if (r == m_CommittedOffset.load(std::memory_order_acquire))
        return false;
    const uint32_t at = uint32_t(r & (m_Size - 1));
    const uint32_t length = *reinterpret_cast<const uint32_t*>(m_Data + at);
    CopyOut(destination, at + 4, Pad4(length));
    // Advance after the copy, as this store lets writers overwrite the record.
    m_ReadOffset.store(r + 4 + Pad4(length), std::memory_order_release);
    return true;
}
