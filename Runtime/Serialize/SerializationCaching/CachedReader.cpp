#include "Runtime/Serialize/SerializationCaching/CachedReader.h"

#include "Runtime/Logging/LogAssert.h"

namespace
{
// Where the cursor points while no block is locked: never read from, since
// begin equals end.
const uint8_t s_NoBytes[1] = { 0 };
// m_Block of a reader just ended: unpositioned, at the position End answered.
const int32_t kEndedBlock = -2;
}

CachedReader::CachedReader()
    : m_Cursor(s_NoBytes)
    , m_BlockBegin(s_NoBytes)
    , m_BlockEnd(s_NoBytes)
    , m_Cacher(nullptr)
    , m_Block(-1)
    , m_Locked(false)
    , m_BlockSize(0)
    , m_LockedLength(0)
    , m_BlockStart(0)
    , m_RangeBegin(0)
    , m_RangeEnd(0)
    , m_LatchedPosition(0)
    , m_OutOfBounds(false)
    , m_CacherFailed(false)
    , m_ResourceImages(nullptr)
{
}

CachedReader::~CachedReader()
{
    UnlockBlock();
}

void CachedReader::UnlockBlock()
{
    if (m_Locked && m_Cacher != nullptr)
        m_Cacher->UnlockCacheBlock(m_Block);
    m_Locked = false;
}

void CachedReader::Unposition(uint64_t position)
{
    UnlockBlock();
    m_Block = -1;
    m_BlockStart = position;
    m_Cursor = m_BlockBegin = m_BlockEnd = s_NoBytes;
}

void CachedReader::Latch()
{
    if (m_OutOfBounds)
        return;
    m_LatchedPosition = GetPosition();
    m_OutOfBounds = true;
    Unposition(m_LatchedPosition);
}

void CachedReader::InitReadLockingBlock(CacheReaderBase& cacher, uint64_t position, uint64_t size)
{
    UnlockBlock();
    m_Cacher = &cacher;
    m_OutOfBounds = false;
    m_CacherFailed = false;
    m_BlockSize = cacher.GetCacheSize();
    m_RangeBegin = position;
    m_RangeEnd = size <= ~uint64_t(0) - position ? position + size : ~uint64_t(0);
    Unposition(position);
    if (m_BlockSize == 0)
    {
        ErrorString(core::string("The file '") + cacher.GetPathName() + "' is read through blocks of no size");
        Latch();
        return;
    }
    if (CheckRange(position, 0) && position < m_RangeEnd)
        LockBlockFor(position);
}

uint64_t CachedReader::End()
{
    // Ended and not moved since (a transfer's destructor ends it again): the
    // same answer, without checking the range a second time.
    if (m_Block == kEndedBlock)
        return m_OutOfBounds ? kInvalidPosition : m_BlockStart;
    if (!m_OutOfBounds)
        CheckRange(GetPosition(), 0);
    const uint64_t position = m_OutOfBounds ? kInvalidPosition : GetPosition();
    Unposition(m_OutOfBounds ? m_LatchedPosition : position);
    m_Block = kEndedBlock;
    return position;
}

void CachedReader::ReleaseBlock()
{
    if (m_Locked)
        Unposition(GetPosition());
}

bool CachedReader::CheckRange(uint64_t position, uint64_t size)
{
    if (m_OutOfBounds)
        return false;
    const bool overflow = size > ~uint64_t(0) - position;
    const uint64_t end = overflow ? ~uint64_t(0) : position + size;
    // Every object read checks its range twice: the passing case decides at once.
    if (!overflow && end <= m_RangeEnd && position >= m_RangeBegin && end <= m_Cacher->GetFileLength())
        return true;
    const char* const tests[3] = {
        overflow || m_Cacher->GetFileLength() < end ? "fail" : nullptr,
        overflow || m_RangeEnd < end ? "fail" : nullptr,
        position < m_RangeBegin ? "fail" : nullptr,
    };
    bool failed = false;
    for (const char* test : tests)
    {
        if (test == nullptr)
            continue;
        ErrorString(core::string("The file '") + m_Cacher->GetPathName() +
            "' is corrupted! Remove it and launch sedge again!\n[Position out of bounds!]");
        failed = true;
    }
    if (failed)
        Latch();
    return !failed;
}

bool CachedReader::LockBlockFor(uint64_t position)
{
    UnlockBlock();
    const uint64_t index = position / m_BlockSize;
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    bool locked = false;
    if (index <= uint64_t(INT32_MAX))
    {
        locked = m_Cacher->LockCacheBlock(int32_t(index), begin, end);
        m_CacherFailed |= !locked;
    }
    if (!locked || begin == nullptr || end < begin)
    {
        ErrorString(core::string("The file '") + m_Cacher->GetPathName() + "' could not be read!\n[Block read failed!]");
        Latch();
        return false;
    }
    m_Block = int32_t(index);
    m_Locked = true;
    m_BlockStart = index * m_BlockSize;
    m_BlockBegin = begin;
    // Never more than one block, and never past the range: the neighbour's bytes stay unread.
    uint64_t length = uint64_t(end - begin);
    if (length > m_BlockSize)
        length = m_BlockSize;
    m_LockedLength = length;
    const uint64_t rangeLeft = m_RangeEnd > m_BlockStart ? m_RangeEnd - m_BlockStart : 0;
    if (length > rangeLeft)
        length = rangeLeft;
    m_BlockEnd = begin + length;
    const uint64_t offset = position - m_BlockStart;
    m_Cursor = m_BlockBegin + (offset < length ? offset : length);
    return true;
}

void CachedReader::MoveTo(uint64_t position)
{
    if (m_Locked && position >= m_BlockStart && position - m_BlockStart <= BlockLength())
        m_Cursor = m_BlockBegin + (position - m_BlockStart);
    else
        Unposition(position);
}

void CachedReader::SetPosition(uint64_t position)
{
    if (!CheckRange(position, 0))
        return;
    MoveTo(position);
}

void CachedReader::ReadAcrossBlocks(void* destination, size_t size)
{
    ReadAcrossBlocksAt(destination, size, GetPosition());
}

void CachedReader::ReadAcrossBlocksAt(void* destination, size_t size, uint64_t position)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (m_OutOfBounds || !CheckRange(position, size))
    {
        memset(out, 0, size);
        return;
    }
    uint64_t at = position;
    size_t left = size;
    while (left > 0)
    {
        if (!(m_Locked && at >= m_BlockStart && at - m_BlockStart < BlockLength()))
        {
            if (!LockBlockFor(at))
            {
                // Not half a value: what failed yields zeros as a whole.
                memset(destination, 0, size);
                return;
            }
            if (at - m_BlockStart >= BlockLength())
            {
                // A block that ends before the stream does: a read error, not data.
                ErrorString(core::string("The file '") + m_Cacher->GetPathName() + "' could not be read!\n[Block read failed!]");
                Latch();
                memset(destination, 0, size);
                return;
            }
        }
        const uint64_t inBlock = BlockLength() - (at - m_BlockStart);
        const size_t n = inBlock < left ? size_t(inBlock) : left;
        memcpy(out, m_BlockBegin + (at - m_BlockStart), n);
        out += n;
        at += n;
        left -= n;
    }
    m_Cursor = m_BlockBegin + (at - m_BlockStart);
}

void CachedReader::Read(void* destination, size_t size)
{
    if (size == 0)
        return;
    if (m_BlockEnd - m_Cursor >= ptrdiff_t(size))
    {
        memcpy(destination, m_Cursor, size);
        m_Cursor += size;
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    const size_t total = size;
    uint64_t at = GetPosition();
    if (m_OutOfBounds || !CheckRange(at, size))
    {
        memset(destination, 0, total);
        return;
    }
    // The rest of the current block.
    if (at % m_BlockSize != 0)
    {
        const uint64_t toBoundary = m_BlockSize - at % m_BlockSize;
        const size_t n = toBoundary < size ? size_t(toBoundary) : size;
        ReadAcrossBlocksAt(out, n, at);
        out += n;
        at += n;
        size -= n;
    }
    // Whole blocks straight from the cacher.
    const uint64_t fileLength = m_Cacher->GetFileLength();
    const uint64_t available = (fileLength < at + size ? fileLength : at + size) - at;
    if (size > 0 && !m_OutOfBounds && available >= m_BlockSize)
    {
        const size_t n = size_t(m_BlockSize * (available / m_BlockSize));
        if (!m_Cacher->DirectRead(out, at, n))
        {
            m_CacherFailed = true;
            ErrorString(core::string("The file '") + m_Cacher->GetPathName() + "' could not be read!\n[Direct read failed!]");
            Latch();
        }
        out += n;
        at += n;
        size -= n;
        MoveTo(at);
    }
    // The remainder through the cache.
    while (size > 0 && !m_OutOfBounds)
    {
        const size_t n = size < m_BlockSize ? size : size_t(m_BlockSize);
        ReadAcrossBlocksAt(out, n, at);
        out += n;
        at += n;
        size -= n;
    }
    // A read that failed anywhere yields no bytes at all.
    if (m_OutOfBounds)
        memset(destination, 0, total);
}

void CachedReader::Skip(uint64_t count)
{
    if (m_OutOfBounds)
        return;
    const uint64_t position = GetPosition();
    const uint64_t target = count <= ~uint64_t(0) - position ? position + count : ~uint64_t(0);
    if (m_Locked && target - m_BlockStart <= BlockLength())
        m_Cursor = m_BlockBegin + (target - m_BlockStart);
    else
        SetPosition(target);
}

void CachedReader::AlignTo4Slow()
{
    if (m_OutOfBounds)
        return;
    const uint64_t position = GetPosition();
    const uint64_t aligned = (position + 3) & ~uint64_t(3);
    if (aligned == position)
        return;
    if (m_Locked && aligned - m_BlockStart <= BlockLength())
        m_Cursor = m_BlockBegin + (aligned - m_BlockStart);
    else
        SetPosition(aligned);
}
