/*
 * Lays values out in one growing byte buffer with the help of a stack of allocations. Push opens a
 * zeroed region at the buffer's end, WriteValue fills the top region in order, and Pop returns to
 * the enclosing one, whose used count says where writing resumes.
 */
#include "Runtime/Serialize/TransferFunctions/BlobWriter.h"

namespace
{
uint64_t RoundUp(uint64_t value, size_t alignment)
{
    // An alignment of 0 or 1 leaves the value as it is; otherwise 13 with alignment 8 gives 20 / 8
    // * 8 = 16.
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}
}

BlobWriter::BlobWriter(dynamic_array<uint8_t>& output, uint32_t flags, int32_t targetCode)
    : TransferBase(flags), m_Output(output), m_TargetCode(targetCode),
      m_WideOffsets(targetCode == -2 || targetCode == 19 || targetCode == 24), m_Stack(kMemTempAlloc)
{
    m_Stack.reserve(15);
}

void BlobWriter::Push(size_t size, const void* /*data*/, size_t alignment)
{
    const uint64_t base = RoundUp(m_Output.size(), alignment);
    m_Stack.push_back(Allocation{base, 0});
    m_Output.resize_initialized(size_t(base + size), 0);
    m_PendingAllocation = false;
}

void BlobWriter::Pop()
{
    if (!m_Stack.empty())
        m_Stack.pop_back();
}

void BlobWriter::WriteValue(const void* data, size_t size)
{
    if (m_Stack.empty())
        Push(size, data, 1);
    Allocation& top = m_Stack.back();
    const uint64_t at = top.base + top.used;
    // A value past its allocation's size grows the buffer instead of writing beyond it.
    if (at + size > m_Output.size())
        m_Output.resize_initialized(size_t(at + size), 0);
    std::memcpy(m_Output.data() + at, data, size);
    top.used += size;
}

void BlobWriter::WriteOffsetPtr(bool hasTarget, BlobOffsetInfo& info, size_t alignment)
{
    m_PendingAllocation = hasTarget;
    if (m_Stack.empty())
        Push(m_WideOffsets ? 8 : 4, nullptr, m_WideOffsets ? 8 : 4);
    const Allocation& top = m_Stack.back();
    const uint64_t here = top.base + top.used;
    // The pointee is to start at the buffer's rounded end: with here at 8, 20 bytes in the buffer
    // and alignment 8, there is 24 and the stored offset 16.
    const uint64_t there = RoundUp(m_Output.size(), alignment);
    const int64_t offset = hasTarget ? int64_t(there - here) : 0;
    if (m_WideOffsets)
        WriteValue(&offset, 8);
    else
    {
        const int32_t narrow = int32_t(offset);
        WriteValue(&narrow, 4);
    }
    if (hasTarget)
        info = BlobOffsetInfo{here, there, uint64_t(m_Output.size())};
    else
        info = BlobOffsetInfo{0xFFFFF, 0xFFFFF, 0xFFFFF};
}
