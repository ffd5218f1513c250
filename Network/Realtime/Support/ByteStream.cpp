/*
 * Keeps the vector's size as the capacity and a separate length for how much of it holds data.
 * Writes here make room through EnsureCapacity before touching memory, then push the length
 * forward when they pass it; reads stop at the length. Growth can move the storage, so a raw
 * pointer taken earlier must be fetched again.
 */
#include "Network/Realtime/Support/ByteStream.h"

#include <cstring>
#include <stdexcept>

namespace Realtime
{
ByteStream::ByteStream(int32_t capacity)
{
    if (capacity < 0)
        throw std::invalid_argument("ByteStream: negative capacity");
    m_Buffer.resize(static_cast<size_t>(capacity));
}

// m_Buffer is declared before m_Length, so the size is read after the move has filled it.
ByteStream::ByteStream(std::vector<uint8_t> bytes)
    : m_Buffer(std::move(bytes))
    , m_Length(static_cast<int32_t>(m_Buffer.size()))
{
}

ByteStream::ByteStream(const uint8_t* data, int32_t size)
    : m_Buffer(data, data + size)
    , m_Length(size)
{
}

void ByteStream::EnsureCapacity(int32_t minimum)
{
    const int64_t capacity = static_cast<int64_t>(m_Buffer.size());
    if (capacity >= minimum)
        return;
    // Doubles from the current capacity: 100 asked for 250 goes to 200, then 400. The 64-bit count
    // cannot overflow on the way, and the cap at INT32_MAX still covers an int32_t minimum.
    int64_t grown = capacity == 0 ? 1 : capacity;
    while (grown < minimum)
        grown *= 2;
    if (grown > INT32_MAX)
        grown = INT32_MAX;
    // resize keeps the old bytes, as the copy into the new buffer does.
    m_Buffer.resize(static_cast<size_t>(grown));
}

void ByteStream::SetPosition(int32_t position)
{
    if (position < 0)
        throw std::invalid_argument("ByteStream: negative position");
    if (position > m_Length)
    {
        EnsureCapacity(position);
        // Bytes beyond the length can be left over from before a truncation, so the gap is
        // cleared: length 4 moved to position 10 zeroes bytes 4 to 9.
        std::memset(m_Buffer.data() + m_Length, 0, static_cast<size_t>(position - m_Length));
        m_Length = position;
    }
    m_Position = position;
}

void ByteStream::SetLength(int32_t length)
{
    if (length < 0)
        throw std::invalid_argument("ByteStream: negative length");
    EnsureCapacity(length);
    if (length > m_Length)
        std::memset(m_Buffer.data() + m_Length, 0, static_cast<size_t>(length - m_Length));
    m_Length = length;
    if (m_Position > length)
        m_Position = length;
}

void ByteStream::Write(const uint8_t* bytes, int32_t offset, int32_t count)
{
    if (count <= 0)
        return;
    const int32_t end = m_Position + count;
    // This may reallocate, so the source must not lie in this stream's own buffer.
    EnsureCapacity(end);
    if (m_Length < end)
        m_Length = end;
    std::memcpy(m_Buffer.data() + m_Position, bytes + offset, static_cast<size_t>(count));
    m_Position = end;
}

void ByteStream::WriteByteGrowing(uint8_t value)
{
    if (m_Position >= m_Length)
    {
        m_Length = m_Position + 1;
        EnsureCapacity(m_Length);
    }
    m_Buffer[static_cast<size_t>(m_Position)] = value;
    ++m_Position;
}

int32_t ByteStream::Read(uint8_t* bytes, int32_t offset, int32_t count)
{
    const int32_t available = m_Length - m_Position;
    if (available <= 0 || count <= 0)
        return 0;
    const int32_t n = available < count ? available : count;
    std::memcpy(bytes + offset, m_Buffer.data() + m_Position, static_cast<size_t>(n));
    m_Position += n;
    return n;
}

int32_t ByteStream::ReadByte()
{
    // The wider return type keeps a 0xFF byte (255) apart from the -1 for the end.
    if (m_Position >= m_Length)
        return -1;
    return m_Buffer[static_cast<size_t>(m_Position++)];
}

// Unlike SetPosition, a target past the length is refused, not extended to. Length 10, origin 2
// and offset -3 give position 7.
int32_t ByteStream::Seek(int32_t offset, int origin)
{
    int64_t target;
    switch (origin)
    {
        case 0: target = offset; break;
        case 1: target = static_cast<int64_t>(m_Position) + offset; break;
        case 2: target = static_cast<int64_t>(m_Length) + offset; break;
        default: throw std::invalid_argument("ByteStream.Seek: unknown origin");
    }
    if (target < 0)
        throw std::invalid_argument("ByteStream.Seek: position before the start");
    if (target > m_Length)
        throw std::invalid_argument("ByteStream.Seek: position past the length");
    m_Position = static_cast<int32_t>(target);
    return m_Position;
}

std::vector<uint8_t> ByteStream::CopyBytes() const
{
    return std::vector<uint8_t>(m_Buffer.begin(), m_Buffer.begin() + m_Length);
}

void ByteStream::ExchangeBuffer(std::vector<uint8_t>& bytes)
{
    m_Buffer.resize(static_cast<size_t>(m_Length));
    m_Buffer.swap(bytes);
    // The whole buffer is the capacity: what the other owner left is not kept.
    m_Buffer.clear();
    // Sizing up to the vector's own capacity makes the whole received allocation usable without a
    // heap call.
    m_Buffer.resize(m_Buffer.capacity());
    m_Length = 0;
    m_Position = 0;
}

// ReserveAndAdvance comes here when room is short or count is negative. The pointer returned is
// the buffer's start, so the caller adds startPosition to it.
uint8_t* ByteStream::ReserveGrowing(int32_t count, int32_t* startPosition)
{
    if (count < 0)
        throw std::invalid_argument("ByteStream: negative reservation");
    // The caller writes the reserved bytes: no zero fill.
    const int32_t start = m_Position;
    EnsureCapacity(m_Position + count);
    m_Position += count;
    if (m_Position > m_Length)
        m_Length = m_Position;
    *startPosition = start;
    return m_Buffer.data();
}

void ByteStream::Compact()
{
    const int32_t remainder = m_Length - m_Position;
    // The ranges can overlap, hence memmove: length 10 at position 2 shifts eight bytes down by
    // two.
    if (remainder > 0 && m_Position > 0)
        std::memmove(m_Buffer.data(), m_Buffer.data() + m_Position, static_cast<size_t>(remainder));
    m_Length = remainder > 0 ? remainder : 0;
    m_Position = 0;
}
}
