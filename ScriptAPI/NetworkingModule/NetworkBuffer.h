#pragma once
// The byte store under the package's message writers and readers: one cursor
// that is the write position of a writer and the read position of a reader;
// the storage grows by half again when a write does not fit. Reads stop at the
// end of the bytes the buffer holds (written, or given with the storage), not
// at the end of the storage: a receive buffer's stale tail is never read.
#include <cstdint>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine::Networking
{
struct NetworkBuffer : System::Object
{
    using Bytes = sr::Array<uint8_t>;
    static constexpr uint32_t kInitialSize = 64;
    // Past this a growth is worth a warning: some sender is running away.
    static constexpr uint32_t kLargeSize = 134217728;

    // The bytes written so far, or the bytes of a read buffer.
    struct Segment
    {
        Bytes* array;
        uint32_t offset;
        uint32_t count;
    };

    Bytes* m_Buffer = nullptr;
    uint32_t m_Pos = 0;
    // How far a read may go, without the bytes written past it since the
    // cursor last went back (get_End() counts them): a write need not keep it.
    uint32_t m_End = 0;

    // 64 zero bytes, nothing to read.
    NetworkBuffer();
    // Reads the whole array (it is the storage, not a copy); null is an argument error.
    explicit NetworkBuffer(Bytes* bytes);
    // Reads the first `count` bytes of the array (at most its length).
    NetworkBuffer(Bytes* bytes, uint32_t count);

    uint32_t get_Position() const { return m_Pos; }
    // The storage's size, not the bytes written.
    int32_t get_Length() const { return m_Buffer->get_Length(); }
    // How far a read may go.
    uint32_t get_End() const { return m_End < m_Pos ? m_Pos : m_End; }

    // Past the end: System.IndexOutOfRangeException naming the buffer.
    uint8_t ReadByte();
    // `count` bytes into target[0, count); the target must hold them.
    void ReadBytes(Bytes* target, uint32_t count);
    // The next `count` bytes where they lie, the cursor past them; past the end as ReadByte.
    const uint8_t* Take(uint32_t count);
    // The bytes from 0 to the cursor.
    Segment AsArraySegment() const { return {m_Buffer, 0, m_Pos}; }

    // Writes that fit the storage with the spare byte kept take no call (they are
    // most of a state update's bytes); the others grow it first.
    // The fields are read before the bytes are stored: a byte store could be
    // any of them as far as the compiler knows, and would make it read them again.
    void WriteByte(uint8_t value)
    {
        Bytes* const storage = m_Buffer;
        const uint32_t position = m_Pos;
        if (uint64_t(position) + 1 < uint64_t(storage->get_Length()))
        {
            storage->data()[position] = value;
            m_Pos = position + 1;
            return;
        }
        WriteByteGrowing(value);
    }
    void WriteByte2(uint8_t value0, uint8_t value1)
    {
        Bytes* const storage = m_Buffer;
        const uint32_t position = m_Pos;
        if (uint64_t(position) + 2 < uint64_t(storage->get_Length()))
        {
            uint8_t* at = storage->data() + position;
            at[0] = value0;
            at[1] = value1;
            m_Pos = position + 2;
            return;
        }
        WriteByte2Growing(value0, value1);
    }
    // Room for `count` bytes at the cursor, the cursor moved past them: the caller
    // lays out a fixed-size state's fields there in one pass.
    uint8_t* Claim(uint32_t count)
    {
        Bytes* const storage = m_Buffer;
        const uint32_t position = m_Pos;
        if (uint64_t(position) + count >= uint64_t(storage->get_Length()))
            return ClaimGrowing(count);
        m_Pos = position + count;
        return storage->data() + position;
    }
    void WriteByte4(uint8_t value0, uint8_t value1, uint8_t value2, uint8_t value3);
    void WriteByte8(uint8_t value0, uint8_t value1, uint8_t value2, uint8_t value3, uint8_t value4, uint8_t value5,
        uint8_t value6, uint8_t value7);
    // source[0, count) at `targetOffset`; the cursor moves only when the bytes end beyond it.
    void WriteBytesAtOffset(Bytes* source, uint16_t targetOffset, uint16_t count);
    // Appends source[0, count); count may not exceed the source's length.
    void WriteBytes(Bytes* source, uint16_t count);
    // Grows the storage so that `count` more bytes fit with one to spare.
    void WriteCheckForSpace(uint16_t count);
    // The frame's first two bytes := the bytes after its 4-byte header, little-endian.
    void FinishMessage();
    void SeekZero()
    {
        m_End = get_End();
        m_Pos = 0;
    }
    // New storage, read from its start (all of it, or its first `count` bytes).
    void Replace(Bytes* bytes);
    void Replace(Bytes* bytes, uint32_t count);
    System::String* ToString() override;

private:
    void WriteByteGrowing(uint8_t value);
    void WriteByte2Growing(uint8_t value0, uint8_t value1);
    uint8_t* ClaimGrowing(uint32_t count);
    void Reserve(uint64_t needed);
    void Advance(uint32_t count);
};

// Raw IEEE-754 bits to the value they stand for.
struct FloatBitsConverter : System::Object
{
    static float ToSingle(uint32_t bits);
    static double ToDouble(uint64_t bits);
};

void RegisterNetworkBuffer(sr::Image* image);
}
