#pragma once
// Writes data through its Transfer functions into one contiguous blob: every value
// lands in the current allocation, and an offset pointer stores the distance from
// its own position to where its pointee starts (the pointee gets an allocation of
// its own at the end of the buffer).
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

// Where an offset pointer was written and where its pointee starts.
struct BlobOffsetInfo
{
    uint64_t position = 0;
    uint64_t target = 0;
    uint64_t bufferSize = 0;
};

class BlobWriter : public TransferBase
{
public:
    // Target codes whose blobs hold 8-byte offsets (-2 is the running platform).
    BlobWriter(dynamic_array<uint8_t>& output, uint32_t flags, int32_t targetCode);

    static constexpr bool IsWriting() { return true; }

    // A value transferred while an allocation is pending (the root, a pointee)
    // gets its own allocation of its in-memory size and alignment.
    template<class T>
    void Transfer(T& data, const char* /*name*/ = nullptr, uint32_t /*metaFlags*/ = kNoTransferFlags)
    {
        const bool own = m_PendingAllocation;
        if (own)
            Push(sizeof(T), &data, alignof(T));
        SerializeTraits<T>::Transfer(data, *this);
        if (own)
            Pop();
    }

    template<class T>
    void TransferBasicData(T& data) { WriteValue(&data, sizeof(T)); }

    // Opens an allocation of size bytes (zeros) at the buffer's end rounded up to alignment.
    void Push(size_t size, const void* data, size_t alignment);
    void Pop();

    // Writes an offset pointer at the current position; with a target, the next
    // value transferred is its pointee and starts a new allocation.
    void WriteOffsetPtr(bool hasTarget, BlobOffsetInfo& info, size_t alignment);
    // Called after each pointee; without de-duplication there is nothing to fold.
    void ReduceCopy(const BlobOffsetInfo&, size_t) {}
    static bool HasDebugOffsetPtr() { return false; }

    void Align() {}
    void AlignTo4() {}

    bool HasWideOffsets() const { return m_WideOffsets; }
    int32_t GetTargetCode() const { return m_TargetCode; }
    bool IsDeduplicating() const { return m_Deduplicate; }
    bool IsAllocationPending() const { return m_PendingAllocation; }

private:
    struct Allocation
    {
        uint64_t base;
        uint64_t used;
    };

    void WriteValue(const void* data, size_t size);

    dynamic_array<uint8_t>& m_Output;
    int32_t m_TargetCode;
    bool m_PendingAllocation = true;
    bool m_Deduplicate = false;
    bool m_WideOffsets;
    dynamic_array<Allocation> m_Stack;
};
