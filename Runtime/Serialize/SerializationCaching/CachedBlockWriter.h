#pragma once
// The write cursor of every binary transfer: values go straight into the locked
// block of a cacher while they end strictly inside it; anything else takes the
// slow path, which may move to the next block. A block the sink cannot provide
// latches a failure: nothing more is written and CompleteWriting answers false.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Serialize/SerializationCaching/CacheReaderBase.h"

class CachedBlockWriter
{
public:
    CachedBlockWriter();
    ~CachedBlockWriter();
    CachedBlockWriter(const CachedBlockWriter&) = delete;
    CachedBlockWriter& operator=(const CachedBlockWriter&) = delete;

    void InitWrite(CacheWriterBase& cacher);

    template<class T>
    void Write(const T& data)
    {
        if (m_BlockEnd - m_Cursor > ptrdiff_t(sizeof(T)))
        {
            std::memcpy(m_Cursor, &data, sizeof(T));
            m_Cursor += sizeof(T);
        }
        else
        {
            WriteAcrossBlocks(&data, sizeof(T));
        }
    }

    void Write(const void* data, size_t size);
    // Writes zero bytes until the position is a multiple of 4.
    void AlignTo4();
    uint64_t GetPosition() const;
    // Unlocks the current block and hands the final size to the cacher.
    bool CompleteWriting();

    // The slow path; size never exceeds the block size.
    void WriteAcrossBlocks(const void* data, size_t size);

    bool HasFailed() const { return m_Failed; }
    CacheWriterBase* GetCacher() const { return m_Cacher; }

private:
    bool MoveTo(uint64_t position);
    bool LockBlock(int32_t block);
    void Fail();

    uint8_t* m_Cursor;
    uint8_t* m_BlockBegin;
    uint8_t* m_BlockEnd;
    int32_t m_Block;
    CacheWriterBase* m_Cacher;
    uint64_t m_BlockSize;
    uint64_t m_FailedPosition;
    bool m_Locked;
    bool m_Failed;
};
