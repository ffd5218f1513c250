#include "Runtime/Serialize/SerializationCaching/CachedBlockWriter.h"

#include "Runtime/Logging/LogAssert.h"

CachedBlockWriter::CachedBlockWriter()
    : m_Cursor(nullptr)
    , m_BlockBegin(nullptr)
    , m_BlockEnd(nullptr)
    , m_Block(-1)
    , m_Cacher(nullptr)
    , m_BlockSize(0)
    , m_FailedPosition(0)
    , m_Locked(false)
    , m_Failed(false)
{
}

CachedBlockWriter::~CachedBlockWriter()
{
    if (m_Locked && m_Cacher != nullptr)
        m_Cacher->UnlockCacheBlock(m_Block);
}

void CachedBlockWriter::Fail()
{
    if (m_Failed)
        return;
    m_FailedPosition = GetPosition();
    m_Failed = true;
    if (m_Locked)
        m_Cacher->UnlockCacheBlock(m_Block);
    m_Locked = false;
    m_Cursor = m_BlockBegin = m_BlockEnd = nullptr;
    ErrorString(core::string("Could not write to '") + m_Cacher->GetPathName() + "'");
}

bool CachedBlockWriter::LockBlock(int32_t block)
{
    uint8_t* begin = nullptr;
    uint8_t* end = nullptr;
    if (!m_Cacher->LockCacheBlock(block, begin, end) || begin == nullptr || end <= begin)
    {
        Fail();
        return false;
    }
    m_Block = block;
    m_Locked = true;
    m_BlockBegin = begin;
    m_BlockEnd = uint64_t(end - begin) > m_BlockSize ? begin + m_BlockSize : end;
    m_Cursor = begin;
    return true;
}

void CachedBlockWriter::InitWrite(CacheWriterBase& cacher)
{
    if (m_Locked && m_Cacher != nullptr)
        m_Cacher->UnlockCacheBlock(m_Block);
    m_Locked = false;
    m_Failed = false;
    m_Cacher = &cacher;
    m_BlockSize = cacher.GetCacheSize();
    m_Block = 0;
    m_Cursor = m_BlockBegin = m_BlockEnd = nullptr;
    if (m_BlockSize == 0)
    {
        Fail();
        return;
    }
    LockBlock(0);
}

uint64_t CachedBlockWriter::GetPosition() const
{
    if (m_Failed)
        return m_FailedPosition;
    return uint64_t(m_Cursor - m_BlockBegin) + uint64_t(m_Block) * m_BlockSize;
}

bool CachedBlockWriter::MoveTo(uint64_t position)
{
    const uint64_t block = position / m_BlockSize;
    if (block != uint64_t(m_Block))
    {
        if (block > uint64_t(INT32_MAX))
        {
            Fail();
            return false;
        }
        m_Cacher->UnlockCacheBlock(m_Block);
        m_Locked = false;
        if (!LockBlock(int32_t(block)))
            return false;
    }
    const uint64_t offset = position - block * m_BlockSize;
    if (offset > uint64_t(m_BlockEnd - m_BlockBegin))
    {
        Fail();
        return false;
    }
    m_Cursor = m_BlockBegin + offset;
    return true;
}

void CachedBlockWriter::WriteAcrossBlocks(const void* data, size_t size)
{
    if (m_Failed || size == 0)
        return;
    const uint8_t* source = static_cast<const uint8_t*>(data);
    const uint64_t position = GetPosition();
    const size_t room = size_t(m_BlockEnd - m_Cursor);
    const size_t first = size < room ? size : room;
    memcpy(m_Cursor, source, first);
    if (!MoveTo(position + size))
        return;
    // The part that falls into the block now current.
    const uint64_t blockStart = uint64_t(m_Block) * m_BlockSize;
    if (position + first < position + size && position + size > blockStart)
    {
        const uint64_t from = position + first > blockStart ? position + first : blockStart;
        memcpy(m_BlockBegin + (from - blockStart), source + (from - position), size_t(position + size - from));
    }
}

void CachedBlockWriter::Write(const void* data, size_t size)
{
    if (m_BlockEnd - m_Cursor > ptrdiff_t(size))
    {
        memcpy(m_Cursor, data, size);
        m_Cursor += size;
        return;
    }
    const uint8_t* source = static_cast<const uint8_t*>(data);
    while (size > 0 && !m_Failed)
    {
        const size_t n = size < m_BlockSize ? size : size_t(m_BlockSize);
        WriteAcrossBlocks(source, n);
        source += n;
        size -= n;
    }
}

void CachedBlockWriter::AlignTo4()
{
    const uint8_t zero = 0;
    while (!m_Failed && GetPosition() % 4 != 0)
        Write(zero);
}

bool CachedBlockWriter::CompleteWriting()
{
    if (m_Cacher == nullptr || m_Failed)
        return false;
    const uint64_t position = GetPosition();
    if (m_Locked)
        m_Cacher->UnlockCacheBlock(m_Block);
    m_Locked = false;
    return m_Cacher->CompleteWriting(size_t(position));
}
