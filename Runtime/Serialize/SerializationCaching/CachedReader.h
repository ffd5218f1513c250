#pragma once
// The read cursor of every binary transfer. It reads primitive values straight
// from the locked block of a cacher (the fast path) and takes the slow path only
// when a value crosses the block's end. Reads are confined to the range given to
// InitRead: leaving it, or a block that cannot be read, logs an error once per
// failing test and latches the out-of-bounds state. From then on every read
// yields zeros and End answers kInvalidPosition, which never equals a real end.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Serialize/SerializationCaching/CacheReaderBase.h"

class ResourceImageGroup;

class CachedReader
{
public:
    static constexpr uint64_t kInvalidPosition = ~uint64_t(0);

    CachedReader();
    ~CachedReader();
    CachedReader(const CachedReader&) = delete;
    CachedReader& operator=(const CachedReader&) = delete;

    // Starts a read of [position, position + size) of the cacher's stream.
    void InitRead(CacheReaderBase& cacher, uint64_t position, uint64_t size)
    {
        // A block kept from the read before that holds the start: only the range is new.
        // It lies in the file, so the start passes the range check.
        if (m_Locked && m_Cacher == &cacher && !m_OutOfBounds && position >= m_BlockStart
            && position - m_BlockStart < m_LockedLength && size <= ~uint64_t(0) - position)
        {
            m_CacherFailed = false;
            m_RangeBegin = position;
            m_RangeEnd = position + size;
            const uint64_t rangeLeft = m_RangeEnd - m_BlockStart;
            m_BlockEnd = m_BlockBegin + (rangeLeft < m_LockedLength ? rangeLeft : m_LockedLength);
            m_Cursor = m_BlockBegin + (position - m_BlockStart);
            return;
        }
        InitReadLockingBlock(cacher, position, size);
    }
    // Unlocks the last block and answers the position reached (kInvalidPosition
    // after an out-of-bounds read). The reader may then be initialised again.
    uint64_t End();
    // End's answer, but the block stays locked: an InitRead of the same cacher at
    // a position inside it starts there without locking again (a stream read
    // object by object). End or ReleaseBlock lets go of it.
    uint64_t EndKeepingBlock()
    {
        if (!m_Locked || m_OutOfBounds)
            return End();
        // Inside the locked block, which lies in the file: only the range can be left.
        const uint64_t position = GetPosition();
        if (position < m_RangeBegin || position > m_RangeEnd)
            return End();
        return position;
    }
    // Unlocks whatever is locked; the reader stays where it is.
    void ReleaseBlock();
    // Copies [position, position + size) of the cacher's stream when the locked
    // block holds it all, leaving the reader as it is; false otherwise.
    bool CopyFromLockedBlock(const CacheReaderBase& cacher, uint64_t position, size_t size, void* out) const
    {
        if (!m_Locked || m_Cacher != &cacher || m_OutOfBounds || position < m_BlockStart)
            return false;
        const uint64_t offset = position - m_BlockStart;
        if (offset > m_LockedLength || size > m_LockedLength - offset)
            return false;
        std::memcpy(out, m_BlockBegin + offset, size);
        return true;
    }

    void SetPosition(uint64_t position);
    // The absolute position of the cursor (the position where the latch happened, once latched).
    uint64_t GetPosition() const
    {
        return m_OutOfBounds ? m_LatchedPosition : m_BlockStart + uint64_t(m_Cursor - m_BlockBegin);
    }

    template<class T>
    void Read(T& data)
    {
        if (m_BlockEnd - m_Cursor >= ptrdiff_t(sizeof(T)))
        {
            std::memcpy(&data, m_Cursor, sizeof(T));
            m_Cursor += sizeof(T);
        }
        else
        {
            ReadAcrossBlocks(&data, sizeof(T));
        }
    }

    // The typed read at an absolute position; the cursor ends after the value.
    template<class T>
    void ReadAt(T& data, uint64_t position)
    {
        const uint64_t blockStart = m_BlockStart;
        if (position >= m_RangeBegin && position >= blockStart &&
            position - blockStart + sizeof(T) <= size_t(m_BlockEnd - m_BlockBegin))
        {
            m_Cursor = m_BlockBegin + (position - blockStart);
            std::memcpy(&data, m_Cursor, sizeof(T));
            m_Cursor += sizeof(T);
        }
        else
        {
            ReadAcrossBlocksAt(&data, sizeof(T), position);
        }
    }

    // The next size bytes in place when the locked block holds them all (the
    // cursor moves past them; they stay good until the block is unlocked), else
    // null with the cursor unmoved.
    const uint8_t* TakeContiguous(size_t size)
    {
        if (m_BlockEnd - m_Cursor < ptrdiff_t(size))
            return nullptr;
        const uint8_t* at = m_Cursor;
        m_Cursor += size;
        return at;
    }

    // The rest of the range where it lies, when the locked block holds all of it,
    // with its length and its absolute position; null otherwise. The cursor stays:
    // TakeContiguous moves it past what the caller used.
    const uint8_t* PeekRest(size_t& length, uint64_t& position) const
    {
        if (!m_Locked || m_OutOfBounds || (m_BlockStart & 3) != 0)
            return nullptr;
        position = GetPosition();
        if (position > m_RangeEnd || m_RangeEnd - position != uint64_t(m_BlockEnd - m_Cursor))
            return nullptr;
        length = size_t(m_BlockEnd - m_Cursor);
        return m_Cursor;
    }

    // Bulk read; whole blocks go straight from the cacher into the destination.
    void Read(void* destination, size_t size);
    void Skip(uint64_t count);
    // Aligns the position to 4 (block sizes are multiples of 4).
    void AlignTo4()
    {
        // Inside the locked block (block starts are multiples of 4): only the cursor moves.
        const uint64_t offset = uint64_t(m_Cursor - m_BlockBegin);
        const uint64_t aligned = (offset + 3) & ~uint64_t(3);
        if (m_Locked && !m_OutOfBounds && aligned <= uint64_t(m_BlockEnd - m_BlockBegin) && (m_BlockStart & 3) == 0)
            m_Cursor = m_BlockBegin + aligned;
        else
            AlignTo4Slow();
    }

    // The slow path of the typed reads; size never exceeds the block size.
    void ReadAcrossBlocks(void* destination, size_t size);

    bool IsOutOfBounds() const { return m_OutOfBounds; }
    // Whether the cacher refused a block or a direct read since InitRead (a
    // damaged or shortened file, not a read outside the range).
    bool HasCacherFailed() const { return m_CacherFailed; }
    CacheReaderBase* GetCacher() const { return m_Cacher; }
    uint64_t GetRangeBegin() const { return m_RangeBegin; }
    uint64_t GetRangeEnd() const { return m_RangeEnd; }

    // The companion images of the file being read (for streamed data); unused by the reader.
    void SetResourceImages(const ResourceImageGroup* images) { m_ResourceImages = images; }
    const ResourceImageGroup* GetResourceImages() const { return m_ResourceImages; }

private:
    // InitRead when no kept block holds the start.
    void InitReadLockingBlock(CacheReaderBase& cacher, uint64_t position, uint64_t size);
    void AlignTo4Slow();
    void ReadAcrossBlocksAt(void* destination, size_t size, uint64_t position);
    // Logs for each failing test and latches; false when the range is left.
    bool CheckRange(uint64_t position, uint64_t size);
    // Locks the block holding the position (its end held to the range end) and
    // puts the cursor there; logs and latches when it cannot be read.
    bool LockBlockFor(uint64_t position);
    void UnlockBlock();
    void Latch();
    // The cursor at a position outside any locked block: the next read locks one.
    void Unposition(uint64_t position);
    // Moves the cursor without reading; inside the locked block it stays there.
    void MoveTo(uint64_t position);
    uint64_t BlockLength() const { return uint64_t(m_BlockEnd - m_BlockBegin); }

    const uint8_t* m_Cursor;
    const uint8_t* m_BlockBegin;
    const uint8_t* m_BlockEnd;
    CacheReaderBase* m_Cacher;
    int32_t m_Block;
    bool m_Locked;
    uint64_t m_BlockSize;
    uint64_t m_LockedLength; // bytes of the locked block, before the range cut its end
    uint64_t m_BlockStart;   // absolute position of m_BlockBegin
    uint64_t m_RangeBegin;
    uint64_t m_RangeEnd;
    uint64_t m_LatchedPosition;
    bool m_OutOfBounds;
    bool m_CacherFailed;
    const ResourceImageGroup* m_ResourceImages;
};
