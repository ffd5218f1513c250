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
    // Offsets into the ring (the running positions modulo the size).
    uint32_t GetReadOffset() const { return uint32_t(m_ReadOffset.load(std::memory_order_relaxed) & (m_Size - 1)); }
    uint32_t GetReserveOffset() const { return uint32_t(m_ReserveOffset.load(std::memory_order_relaxed) & (m_Size - 1)); }
    uint32_t GetCommittedOffset() const { return uint32_t(m_CommittedOffset.load(std::memory_order_relaxed) & (m_Size - 1)); }

private:
    void CopyIn(uint32_t at, const void* source, uint32_t length);
    void CopyOut(void* destination, uint32_t at, uint32_t length) const;

    uint8_t* m_Data;
    uint32_t m_Size;
    // Running byte positions that never wrap (the ring index is the position
    // modulo the size). With offsets that wrapped, a writer preempted between
    // reading the offsets and its compare-and-swap could see the reserve offset
    // come back to the same value a lap later and reserve over unread records.
    std::atomic<uint64_t> m_ReadOffset;
    std::atomic<uint64_t> m_CommittedOffset;
    std::atomic<uint64_t> m_ReserveOffset;
};
