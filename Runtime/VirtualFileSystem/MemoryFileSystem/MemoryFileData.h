#pragma once
// The shared, reference-counted contents of memory files. Every operation takes
// the object's own mutex; LockData keeps it until UnlockData. Bytes that were
// never written, and bytes past a shortened length, read as zeros.
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/SharedObject.h"

class MemoryFileData : public ThreadSharedObject<MemoryFileData>
{
public:
    explicit MemoryFileData(MemLabelId label) : ThreadSharedObject<MemoryFileData>(label) {}

    // All bytes as one block (null when empty); the mutex stays held until UnlockData.
    virtual bool LockData(const uint8_t*& data) = 0;
    virtual void UnlockData(const uint8_t* data) = 0;
    virtual uint64_t ReadData(uint64_t offset, uint64_t size, void* destination) = 0;
    virtual uint64_t WriteData(uint64_t offset, uint64_t size, const void* source) = 0;
    virtual void SetLength(uint64_t length) = 0;
    virtual uint64_t Size() = 0;
    // A new object with the same bytes (reference count 1).
    virtual MemoryFileData* Clone() = 0;

protected:
    Mutex m_Mutex;
};

// The bytes in one array; it can serve a caller's buffer without copying it.
class SingleBlockMemoryFileData : public MemoryFileData
{
public:
    // With a buffer and a size, the caller's bytes are used in place: not owned
    // (cannot grow, writes are cut at its size) unless takeOwnership, when the
    // buffer, allocated under the label, is grown and freed by this object.
    // Without a buffer, size bytes are reserved.
    SingleBlockMemoryFileData(MemLabelId label, void* buffer, uint64_t size, bool takeOwnership);
    ~SingleBlockMemoryFileData() override;

    bool LockData(const uint8_t*& data) override;
    void UnlockData(const uint8_t* data) override;
    uint64_t ReadData(uint64_t offset, uint64_t size, void* destination) override;
    uint64_t WriteData(uint64_t offset, uint64_t size, const void* source) override;
    void SetLength(uint64_t length) override;
    uint64_t Size() override;
    MemoryFileData* Clone() override;

private:
    bool Reserve(uint64_t capacity);

    MemLabelId m_Label;
    uint8_t* m_Data;
    uint64_t m_Length;
    uint64_t m_Capacity;
    bool m_Owned;
};

// The bytes in equal blocks; the file grows without moving what was written.
class MultiBlocksMemoryFileData : public MemoryFileData
{
public:
    enum { kDefaultBlockSize = 8192 };

    MultiBlocksMemoryFileData(MemLabelId label, size_t blockSize = kDefaultBlockSize);
    ~MultiBlocksMemoryFileData() override;

    bool LockData(const uint8_t*& data) override;
    void UnlockData(const uint8_t* data) override;
    uint64_t ReadData(uint64_t offset, uint64_t size, void* destination) override;
    uint64_t WriteData(uint64_t offset, uint64_t size, const void* source) override;
    void SetLength(uint64_t length) override;
    uint64_t Size() override;
    MemoryFileData* Clone() override;

    // For tests: the block table (null entries were never written).
    size_t GetBlockCount();
    bool IsBlockAllocated(size_t index);

private:
    uint64_t ReadLocked(uint64_t offset, uint64_t size, void* destination);
    void ResizeBlockTable(size_t count);

    MemLabelId m_BlockLabel;
    size_t m_BlockSize;
    dynamic_array<uint8_t*> m_Blocks;
    uint64_t m_Length;
    uint8_t* m_LockedCopy;
};
