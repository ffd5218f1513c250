#pragma once
// Block sources and sinks of the cursors: each hands out one fixed-size block
// at a time. The last block of a stream may be short.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

class CacheReaderBase
{
public:
    virtual ~CacheReaderBase() {}

    // Copies size bytes at the absolute position into the destination, bypassing
    // the block cache. False when they could not all be read.
    virtual bool DirectRead(void* destination, uint64_t position, size_t size) = 0;
    // Makes the block addressable: [begin, end). False when it cannot be read;
    // begin and end are then null and nothing is locked.
    virtual bool LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end) = 0;
    virtual void UnlockCacheBlock(int32_t block) = 0;
    virtual size_t GetCacheSize() const = 0;
    virtual core::string GetPathName() const = 0;
    virtual uint64_t GetFileLength() const = 0;
    // The whole stream's address when it lies in memory; the base logs an error and answers null.
    virtual const void* GetAddressOfMemory() const;
};

class CacheWriterBase
{
public:
    virtual ~CacheWriterBase() {}

    // The writer is done and finalSize bytes are valid.
    virtual bool CompleteWriting(size_t finalSize) = 0;
    // Writable storage for the block, growing the sink as needed. False when
    // the sink cannot provide it.
    virtual bool LockCacheBlock(int32_t block, uint8_t*& begin, uint8_t*& end) = 0;
    virtual void UnlockCacheBlock(int32_t block) = 0;
    virtual size_t GetCacheSize() const = 0;
    virtual core::string GetPathName() const = 0;
    virtual const void* GetAddressOfMemory() const;
};
