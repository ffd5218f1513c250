#pragma once
// Ring buffer of variable-length records, written by many threads and read by
// one. A record is a 32-bit length L and L payload bytes padded to 4; records
// become readable in the order their space was reserved.
#include <atomic>
#include <cstdint>

class MultiWriterSingleReaderAtomicCircularBuffer
{
public:
    // size: bytes, a power of two.
    explicit MultiWriterSingleReaderAtomicCircularBuffer(uint32_t size);
    ~MultiWriterSingleReaderAtomicCircularBuffer();
    MultiWriterSingleReaderAtomicCircularBuffer(const MultiWriterSingleReaderAtomicCircularBuffer&) = delete;
    MultiWriterSingleReaderAtomicCircularBuffer& operator=(const MultiWriterSingleReaderAtomicCircularBuffer&) = delete;

    static uint32_t Pad4(uint32_t length) { return (length + 3u) & ~3u; }

    // Reserves a record of 'length' payload bytes; null when the ring is full.
    void* ReserveForWrite(uint32_t length);
    // Copies length bytes of source into the record's payload at offset (when
    // given), then publishes the record once all earlier reservations are.
    void CommitWrite(void* record, const void* source, uint32_t offset, uint32_t length);
    // Copies the next record's padded payload to destination; false when none.
    bool Read(void* destination);
    // Payload length of the next readable record; false when none.
    bool PeekLength(uint32_t& length) const;

    uint32_t GetSize() const { return m_Size; }
    uint32_t GetReadOffset() const { return m_ReadOffset.load(std::memory_order_relaxed); }
    uint32_t GetReserveOffset() const { return m_ReserveOffset.load(std::memory_order_relaxed); }
    uint32_t GetCommittedOffset() const { return m_CommittedOffset.load(std::memory_order_relaxed); }

private:
    void CopyIn(uint32_t at, const void* source, uint32_t length);
    void CopyOut(void* destination, uint32_t at, uint32_t length) const;

    uint8_t* m_Data;
    uint32_t m_Size;
    std::atomic<uint32_t> m_ReadOffset;
    std::atomic<uint32_t> m_CommittedOffset;
    std::atomic<uint32_t> m_ReserveOffset;
};
