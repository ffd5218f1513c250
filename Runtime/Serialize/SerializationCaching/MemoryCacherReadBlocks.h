/*
 * These classes put the block interface over memory that someone else owns: they keep pointers,
 * copy nothing when locking, and free nothing. That memory must therefore outlive the cacher. The
 * two array-based classes also count their locks, so a caller can check that each one was given
 * back.
 */
#pragma once
// Block cachers over memory: a list of equally sized blocks, one byte array
// read in 256-byte blocks, and one byte array written in 256-byte blocks.
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Serialize/SerializationCaching/CacheReaderBase.h"

// Unlike the array classes it takes its block size from the caller, and the blocks may lie
// anywhere in memory.
class MemoryCacherReadBlocks : public CacheReaderBase
{
public:
    // blocks[i] holds bytes [i * blockSize, (i + 1) * blockSize) of a stream of length bytes.
    MemoryCacherReadBlocks(const uint8_t* const* blocks, uint64_t length, size_t blockSize);

    bool DirectRead(void* destination, uint64_t position, size_t size) override;
    bool LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end) override;
    // Locking hands out the caller's own block and records nothing, so there is nothing to undo.
    void UnlockCacheBlock(int32_t) override {}
    size_t GetCacheSize() const override { return m_BlockSize; }
    core::string GetPathName() const override { return core::string("none"); }
    uint64_t GetFileLength() const override { return m_Length; }
    const void* GetAddressOfMemory() const override;

private:
    const uint8_t* const* m_Blocks;
    uint64_t m_Length;
    size_t m_BlockSize;
};

// Locked pointers lead into the array itself, so it must not be resized while a block is in use.
class MemoryCacheReader : public CacheReaderBase
{
public:
    // Block starts are multiples of 4, which CachedReader::AlignTo4 needs for its fast path.
    enum { kBlockSize = 256 };

    explicit MemoryCacheReader(const dynamic_array<uint8_t>& data) : m_Data(&data), m_LockCount(0) {}

    bool DirectRead(void* destination, uint64_t position, size_t size) override;
    bool LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end) override;
    // Call it only after a lock that succeeded: a refused lock is not counted, and the count would
    // go below zero.
    void UnlockCacheBlock(int32_t) override { --m_LockCount; }
    size_t GetCacheSize() const override { return kBlockSize; }
    core::string GetPathName() const override { return core::string("MemoryStream"); }
    uint64_t GetFileLength() const override { return m_Data->size(); }
    const void* GetAddressOfMemory() const override { return m_Data->data(); }

    // Zero when each successful lock has been matched by an unlock.
    int32_t GetLockCount() const { return m_LockCount; }

private:
    const dynamic_array<uint8_t>* m_Data;
    int32_t m_LockCount;
};

// The array is resized by locking and may be longer than the written data until CompleteWriting
// gives it the final size.
class MemoryCacheWriter : public CacheWriterBase
{
public:
    enum { kBlockSize = 256 };

    explicit MemoryCacheWriter(dynamic_array<uint8_t>& data) : m_Data(&data), m_LockCount(0) {}

    // The array holds exactly finalSize bytes afterwards.
    bool CompleteWriting(size_t finalSize) override;
    bool LockCacheBlock(int32_t block, uint8_t*& begin, uint8_t*& end) override;
    void UnlockCacheBlock(int32_t) override { --m_LockCount; }
    size_t GetCacheSize() const override { return kBlockSize; }
    core::string GetPathName() const override { return core::string("MemoryStream"); }

    int32_t GetLockCount() const { return m_LockCount; }

private:
    dynamic_array<uint8_t>* m_Data;
    int32_t m_LockCount;
};
