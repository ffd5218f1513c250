#pragma once
// A growable byte buffer with a length and a position: what every encoder and
// transport of the realtime client writes into and reads from. The length never
// exceeds the capacity and the position is never negative; writing or moving the
// position past the length extends the length. Owners lock around a shared one.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Realtime
{
class ByteStream
{
public:
    explicit ByteStream(int32_t capacity = 0);
    // Over an existing array: that array's bytes, length = its size, position 0.
    explicit ByteStream(std::vector<uint8_t> bytes);
    ByteStream(const uint8_t* data, int32_t size);

    int32_t Length() const { return m_Length; }
    int32_t Position() const { return m_Position; }
    int32_t Capacity() const { return static_cast<int32_t>(m_Buffer.size()); }
    int32_t Remaining() const { return m_Position < m_Length ? m_Length - m_Position : 0; }
    // Past the length the length follows (and the capacity grows).
    void SetPosition(int32_t position);
    // Grows the capacity when needed; pulls the position back when it lies beyond.
    void SetLength(int32_t length);
    void EnsureCapacity(int32_t minimum);
    // Drops what lies beyond `length` (never grows); the position follows when it lay beyond.
    void Truncate(int32_t length)
    {
        if (length >= 0 && length < m_Length)
            m_Length = length;
        if (m_Position > m_Length)
            m_Position = m_Length;
    }

    void Write(const uint8_t* bytes, int32_t offset, int32_t count);
    void Write(const uint8_t* bytes, int32_t count) { Write(bytes, 0, count); }
    void WriteByte(uint8_t value)
    {
        if (m_Position < Capacity())
        {
            m_Buffer[static_cast<size_t>(m_Position++)] = value;
            if (m_Position > m_Length)
                m_Length = m_Position;
            return;
        }
        WriteByteGrowing(value);
    }
    // Moves the position on by count; the caller checked that count bytes remain.
    void Skip(int32_t count) { m_Position += count; }
    // The count actually read (0 at the end).
    int32_t Read(uint8_t* bytes, int32_t offset, int32_t count);
    // The byte, or -1 at the end.
    int32_t ReadByte();
    // origin 0 from the start, 1 from the position, 2 from the length; an argument
    // error (std::invalid_argument) for another origin or a result outside 0..length.
    int32_t Seek(int32_t offset, int origin);

    std::vector<uint8_t> CopyBytes() const;
    // The buffer itself, valid until the next growth.
    uint8_t* RawBuffer() { return m_Buffer.data(); }
    const uint8_t* RawBuffer() const { return m_Buffer.data(); }
    // The buffer and the current position; the position moves on by count and the
    // caller writes into [position, position + count) directly.
    // Always inline: the serializer's writers call it once per value.
    [[gnu::always_inline]] uint8_t* ReserveAndAdvance(int32_t count, int32_t* startPosition)
    {
        const int64_t end = int64_t(m_Position) + count;
        if (count >= 0 && end <= Capacity())
        {
            *startPosition = m_Position;
            m_Position = static_cast<int32_t>(end);
            if (m_Position > m_Length)
                m_Length = m_Position;
            return m_Buffer.data();
        }
        return ReserveGrowing(count, startPosition);
    }
    // Moves the bytes from the position to the length to the front.
    void Compact();
    // Hands the bytes up to the length to `bytes` (sized to them) and takes the buffer `bytes` held
    // in their place, emptied (length and position 0): a message changes owner without a copy.
    void ExchangeBuffer(std::vector<uint8_t>& bytes);
    void Flush() {}

private:
    void WriteByteGrowing(uint8_t value);
    uint8_t* ReserveGrowing(int32_t count, int32_t* startPosition);

    std::vector<uint8_t> m_Buffer;
    int32_t m_Length = 0;
    int32_t m_Position = 0;
};
}
