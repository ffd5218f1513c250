/*
 * Keeps the bytes of shader constant buffers in scratch memory and tracks which buffer slots the
 * next draw must rebind. Registering a buffer marks its pool for layout; the first write lays the
 * pool out, and later writes fill the current copy until a bind hands it to draws. After that, a
 * write that changes bytes moves the pool to a fresh copy, and its pending bit tells the next bind
 * to point slots there. Binds and direct slot changes meet in one binding table, whose change
 * ranges the flushes consume. An encoder's end empties that table, and a new frame empties
 * registry and pools.
 */
#include "Runtime/GfxDevice/vulkan/ConstantBuffersMetal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Runtime/Math/Half.h"

// Works in double because a float cannot hold 2147483647 exactly, and casting an out-of-range
// value to an integer is undefined. The fraction is cut toward zero before clamping: with 16 bits,
// 2.9 gives 2, -2.9 gives -2 and 40000 gives 32767.
int32_t ClampFloatToInt(float value, int32_t bits)
{
    if (std::isnan(value))
        return 0;
    // The 32-bit limits are written out because shifting 1 by 31 does not yield a usable positive
    // int. For 16 bits the shifts give 32767 and -32768.
    const double high = bits >= 32 ? 2147483647.0 : double((1 << (bits - 1)) - 1);
    const double low = bits >= 32 ? -2147483648.0 : -double(1 << (bits - 1));
    const double v = std::trunc(double(value));
    return int32_t(std::min(high, std::max(low, v)));
}

// Call this before the built-in buffers are registered: registration compares keys at that moment
// and does not classify older records again. The size is part of the key, so a buffer with the
// same name ID but another size is treated as an ordinary one.
void ConstantBufferStateMetal::SetBuiltinNames(uint32_t drawCallInfo, uint32_t stereoGlobals, uint32_t stereoEyeIndex)
{
    m_DrawCallInfoKey = MakeKey(16, drawCallInfo);
    m_StereoGlobalsKey = MakeKey(1088, stereoGlobals);
    m_StereoEyeIndexKey = MakeKey(16, stereoEyeIndex);
}

void ConstantBufferStateMetal::ResetRegistry()
{
    m_Records.clear();
    // Record indices cached by callers are void from here on, and the version change tells them
    // so.
    ++m_RegistryVersion;
    // An empty pool refuses writes until a registration marks it for layout. Copy offset and
    // layout size are kept, so the next layout in the same block starts behind the last copy,
    // which recorded draws may still read.
    for (Pool& pool : m_Pools)
        pool.state = kPoolEmpty;
    m_PendingPools = 0;
    m_DrawCallInfo = m_StereoGlobals = m_StereoEyeIndex = -1;
}

void ConstantBufferStateMetal::RegisterConstantBuffer(uint64_t key, uint32_t size, bool kindIsOne, int32_t stageSlot,
    int32_t bufferSlot)
{
    // A record has six stage slots, though binding walks just the first kStageCount of them.
    if (stageSlot < 0 || stageSlot >= 6)
        return;
    const int32_t known = FindConstantBuffer(key);
    if (known >= 0)
    {
        // A buffer already registered, for instance by another stage, just gains a slot. Its place
        // in the pool stays the same, so neither a new layout nor a new version is needed.
        m_Records[size_t(known)].slots[stageSlot] = bufferSlot;
        return;
    }
    Record record;
    record.key = key;
    record.size = size;
    record.slots[stageSlot] = bufferSlot;
    // The position the record takes once it is pushed below; the built-in indices must be set to
    // this value.
    const int32_t index = int32_t(m_Records.size());
    // This test comes first, so a built-in key registered with `kindIsOne` goes to pool 1 and its
    // built-in index stays unset.
    if (kindIsOne)
        record.pool = 1;
    else if (key == m_DrawCallInfoKey || key == m_StereoEyeIndexKey)
    {
        record.pool = 4;
        (key == m_DrawCallInfoKey ? m_DrawCallInfo : m_StereoEyeIndex) = index;
    }
    else
    {
        record.pool = 0;
        if (key == m_StereoGlobalsKey)
            m_StereoGlobals = index;
    }
    m_Records.push_back(record);
    ++m_RegistryVersion;
    // The pool's next write assigns offsets again and starts from zeroed bytes, so values written
    // before this registration do not carry over. Until that write the pool has no pending bit and
    // a bind passes it by.
    SetPoolState(int32_t(record.pool), kPoolNeedsLayout);
}

int32_t ConstantBufferStateMetal::FindConstantBuffer(uint64_t key) const
{
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (m_Records[i].key == key)
            return int32_t(i);
    return -1;
}

// Makes room for one layout at copyOffset, either in the current block or at the start of a new
// one. Callers have already moved copyOffset past the last copy, and must read it again afterwards
// because a new block sets it to 0. On failure contents is null, which writers and binds test for.
bool ConstantBufferStateMetal::EnsureCapacity(Pool& pool)
{
    const uint64_t needed = uint64_t(pool.copyOffset) + uint64_t(pool.layoutSize);
    if (pool.contents != nullptr && pool.allocation.size >= needed)
        return true;
    // With copyOffset already advanced, it equals the bytes used in the block being left.
    pool.usedBytes = pool.copyOffset;
    // Rounds up to whole blocks of 262144 bytes, at least one: a layout of 1152 bytes takes
    // 262144, one of 300000 takes 524288.
    const uint32_t bytes = uint32_t(std::max<uint64_t>(kBlockSize, (uint64_t(pool.layoutSize) + kBlockSize - 1) / kBlockSize * kBlockSize));
    ScratchAllocation allocation;
    uint8_t* contents = m_Scratch != nullptr ? static_cast<uint8_t*>(m_Scratch->Allocate(bytes, &allocation, 64)) : nullptr;
    if (contents == nullptr)
    {
        pool.contents = nullptr;
        pool.allocation = ScratchAllocation();
        return false;
    }
    pool.allocation = allocation;
    pool.contents = contents;
    pool.copyOffset = 0;
    return true;
}

void ConstantBufferStateMetal::Layout(int32_t p)
{
    Pool& pool = m_Pools[p];
    // Steps over the copy made under the previous layout, since draws already recorded may read
    // it. On a frame's first layout both values are 0.
    pool.copyOffset += pool.layoutSize;
    uint32_t running = 0;
    for (Record& r : m_Records)
        if (r.pool == uint32_t(p))
        {
            r.offset = running;
            // Each buffer starts at a multiple of 64. Sizes 16 and 1088 get offsets 0 and 64, and
            // the layout ends at (64 + 1088 + 63) & ~63 = 1152.
            running = (running + r.size + 63) & ~63u;
        }
    pool.layoutSize = int32_t(running);
    EnsureCapacity(pool);
    SetPoolState(p, kPoolWritten);
    // Scratch memory may hold old bytes; zeroing gives buffers that are not written before the
    // draw a defined content.
    if (pool.contents != nullptr)
        std::memset(pool.contents + pool.copyOffset, 0, size_t(pool.layoutSize));
}

int32_t ConstantBufferStateMetal::WriteConstantBuffer(int32_t index, uint32_t byteOffset, const void* data, uint32_t length)
{
    if (index < 0 || size_t(index) >= m_Records.size() || data == nullptr)
        return 0;
    const Record& r = m_Records[size_t(index)];
    // Comparing with the remaining size avoids a sum that could wrap. For a size of 64 and an
    // offset of 60, a length of 8 is refused because 4 bytes remain.
    if (byteOffset > r.size || length > r.size - byteOffset)
        return 0;
    Pool& pool = m_Pools[r.pool];
    if (pool.state == kPoolEmpty)
        return 0;
    if (pool.state == kPoolNeedsLayout)
        Layout(int32_t(r.pool));
    if (pool.contents == nullptr)
        return 0;
    // In the written state no bind has handed out the copy yet, so the bytes can be overwritten in
    // place. Once bound, they belong to the recorded draws.
    if (pool.state == kPoolBound || pool.state == kPoolBoundEnded)
    {
        uint8_t* current = pool.contents + pool.copyOffset + r.offset + byteOffset;
        // The comparison is limited to 64 bytes to keep it cheap; a longer write to a bound pool
        // takes a new copy even when its bytes are equal.
        if (length <= 64 && std::memcmp(current, data, length) == 0)
            return 0;
        // The bound copy stays as the draw saw it (its block lives for the frame);
        // the write goes to a new copy of the whole layout (a write of all of it copies nothing first).
        const uint8_t* old = pool.contents + pool.copyOffset;
        pool.copyOffset += pool.layoutSize;
        const bool room = pool.allocation.size >= uint64_t(pool.copyOffset) + uint64_t(pool.layoutSize);
        if (!room && !EnsureCapacity(pool))
            return 0;
        // The whole layout moves, not just this buffer, so the neighbours' bytes must come along.
        // They are skipped only when the write itself covers the full layout.
        if (r.offset + byteOffset != 0 || length != uint32_t(pool.layoutSize))
            std::memcpy(pool.contents + pool.copyOffset, old, size_t(pool.layoutSize));
        // Sets the pending bit, so the next bind repoints the slots of all the pool's records.
        // Further writes before that bind go into this same copy.
        SetPoolState(int32_t(r.pool), kPoolWritten);
    }
    std::memcpy(pool.contents + pool.copyOffset + r.offset + byteOffset, data, length);
    return 1;
}

void ConstantBufferStateMetal::WriteConstantBufferByKey(uint64_t key, const void* data, uint32_t length)
{
    if (data == nullptr)
        return;
    const int32_t index = FindConstantBuffer(key);
    if (index < 0)
        return;
    WriteConstantBuffer(index, 0, data, std::min(length, m_Records[size_t(index)].size));
}

void ConstantBufferStateMetal::ResizeConstantBuffer(uint64_t key, uint32_t newSize)
{
    const int32_t index = FindConstantBuffer(key);
    if (index < 0)
        return;
    Record& r = m_Records[size_t(index)];
    r.size = newSize;
    // The size sits in the key's upper half, so later lookups must use the new key. The name ID in
    // the low 32 bits stays.
    r.key = MakeKey(newSize, uint32_t(key));
    ++m_RegistryVersion;
    // Offsets of the records behind this one may shift, so the pool is laid out again at its next
    // write, starting from zeroes.
    SetPoolState(int32_t(r.pool), kPoolNeedsLayout);
}

// Values are packed tightly in their target type, without padding between elements. A conversion
// of up to 2000 bytes, such as 500 floats, stays on the stack; 501 floats need 2004 bytes and use
// the heap. The count limit of 65536 keeps the size at 262144 bytes or less.
int32_t ConstantBufferStateMetal::WriteValues(int32_t index, uint32_t byteOffset, int32_t type, const float* values, int32_t count)
{
    if (values == nullptr || count <= 0 || count > 0x10000)
        return 0;
    uint8_t stackBytes[2000];
    std::vector<uint8_t> heapBytes;
    size_t bytes = 0;
    switch (type)
    {
        case kValueFloat: bytes = size_t(count) * 4; break;
        case kValueBool: bytes = size_t(count); break;
        case kValueHalf:
        case kValueShort: bytes = size_t(count) * 2; break;
        // Integers and unknown types both take this path, and the conversion switch below has the
        // matching default; the two must agree on the element size.
        default: bytes = size_t(count) * 4; break;
    }
    uint8_t* out = stackBytes;
    if (bytes > sizeof(stackBytes))
    {
        heapBytes.resize(bytes);
        out = heapBytes.data();
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const float v = values[i];
        switch (type)
        {
            case kValueFloat: std::memcpy(out + 4 * i, &v, 4); break;
            case kValueBool: out[i] = v != 0.0f ? 1 : 0; break;
            case kValueHalf:
            {
                const uint16_t h = FloatToHalf(v);
                std::memcpy(out + 2 * i, &h, 2);
                break;
            }
            case kValueShort:
            {
                const int16_t s = int16_t(ClampFloatToInt(v, 16));
                std::memcpy(out + 2 * i, &s, 2);
                break;
            }
            default:
            {
                const int32_t n = ClampFloatToInt(v, 32);
                std::memcpy(out + 4 * i, &n, 4);
                break;
            }
        }
    }
    return WriteConstantBuffer(index, byteOffset, out, uint32_t(bytes));
}

void ConstantBufferStateMetal::WriteDrawCallInfo(uint32_t first, uint32_t count)
{
    if (m_DrawCallInfo < 0)
        return;
    // A count of 0 is written as 1. The 16 bytes fill the whole buffer, whose key was made with
    // that size.
    const uint32_t info[4] = {first, std::max(count, 1u), 0, 0};
    WriteConstantBuffer(m_DrawCallInfo, 0, info, 16);
}

void ConstantBufferStateMetal::WriteStereoEyeIndex(int32_t eye)
{
    if (m_StereoEyeIndex < 0)
        return;
    const int32_t value = eye == 2 ? 0 : eye;
    WriteConstantBuffer(m_StereoEyeIndex, 0, &value, 4);
}

// Splitting the block into pieces of at most 64 bytes lets WriteConstantBuffer compare each one,
// so an unchanged eye costs no copy. A single 1088-byte write to a bound pool would make a copy
// each time.
void ConstantBufferStateMetal::WriteStereoConstants(int32_t eye, bool flushOnly, const uint8_t* block)
{
    WriteStereoEyeIndex(eye);
    if (flushOnly || m_StereoGlobals < 0 || block == nullptr)
        return;
    for (uint32_t e = 0; e < 2; ++e)
    {
        // Five pairs of 64 bytes cover 0 to 639, the three bases below cover 640 to 1023, and the
        // 16-byte pieces cover 1024 to 1087. For k = 4 and e = 1 the offset is 512 + 64 = 576.
        for (uint32_t k = 0; k < 5; ++k)
            WriteConstantBuffer(m_StereoGlobals, 128 * k + 64 * e, block + 128 * k + 64 * e, 64);
        for (uint32_t base : {640u, 768u, 896u})
            WriteConstantBuffer(m_StereoGlobals, base + 64 * e, block + base + 64 * e, 64);
        for (uint32_t base : {1024u, 1056u})
            WriteConstantBuffer(m_StereoGlobals, base + 16 * e, block + base + 16 * e, 16);
    }
}

// Records the slot's buffer and offset with their change ranges; true when only the offset changed.
inline bool ConstantBufferStateMetal::RecordBinding(int32_t stage, int32_t slot, VkBuffer buffer, uint32_t offset)
{
    // A new buffer counts as a buffer change even if its offset differs too, and then the result
    // is false. Setting the same pair again marks nothing. The since-begin ranges keep growing
    // until ResetBindings, while a flush empties the other two.
    Binding& b = m_Bindings[stage][slot];
    StageChanges& c = m_Changes[stage];
    if (b.buffer != buffer)
    {
        b = {buffer, offset};
        c.buffers.Add(slot);
        c.buffersSinceBegin.Add(slot);
        c.any.Add(slot);
        c.anySinceBegin.Add(slot);
    }
    else if (b.offset != offset)
    {
        b.offset = offset;
        c.any.Add(slot);
        c.anySinceBegin.Add(slot);
        return true;
    }
    return false;
}

int32_t ConstantBufferStateMetal::SetBuffer(int32_t stage, int32_t slot, VkBuffer buffer, uint32_t offset, bool flushNow,
    FlushedStage* flushed)
{
    if (stage < 0 || stage >= kStageCount || slot < 0 || slot >= kSlotCount)
        return 0;
    const bool offsetAlone = RecordBinding(stage, slot, buffer, offset);
    // An offset change must not overtake a waiting buffer change of the same stage, because the
    // flush sends one range for both. Without `flushed` nothing is emptied and the change waits
    // for a later flush.
    const bool flush = flushNow || (offsetAlone && m_Changes[stage].buffers.Empty());
    if (!flush || flushed == nullptr)
        return 0;
    return FlushBindings(false, stage, stage + 1, flushed);
}

int32_t ConstantBufferStateMetal::FlushBindings(bool sendAll, int32_t firstStage, int32_t endStage, FlushedStage* flushed)
{
    int32_t count = 0;
    for (int32_t stage = std::max(0, firstStage); stage < std::min<int32_t>(endStage, kStageCount); ++stage)
    {
        StageChanges& c = m_Changes[stage];
        const SlotRange& any = sendAll ? c.anySinceBegin : c.any;
        const SlotRange& buffers = sendAll ? c.buffersSinceBegin : c.buffers;
        if (!any.Empty() && flushed != nullptr)
        {
            FlushedStage& f = flushed[count++];
            f.stage = stage;
            f.low = any.low;
            f.high = any.high;
            // The range covers everything between the lowest and highest change: changes to slots
            // 2 and 5 send 2 to 5, with 3 and 4 going out again as they stand in the table.
            if (any.low != any.high)
                f.kind = kFlushRange;
            else
                f.kind = buffers.Empty() || buffers.low != any.low ? kFlushOffset : kFlushOne;
        }
        c.buffers = SlotRange();
        c.any = SlotRange();
    }
    return count;
}

uint32_t ConstantBufferStateMetal::FlushChangedSlots(bool sendAll, int32_t firstStage, int32_t endStage)
{
    static_assert(kSlotCount <= 31, "a slot's bit and the bit above the highest fit in 32 bits");
    uint32_t slots = 0;
    for (int32_t stage = std::max(0, firstStage); stage < std::min<int32_t>(endStage, kStageCount); ++stage)
    {
        StageChanges& c = m_Changes[stage];
        const SlotRange& any = sendAll ? c.anySinceBegin : c.any;
        // For low 2 and high 4 this is 31 & ~3 = 28, the bits 2, 3 and 4. Shifting 2 rather than 1
        // includes the highest slot itself.
        if (!any.Empty())
            slots |= ((2u << any.high) - 1u) & ~((1u << any.low) - 1u);
        c.buffers = SlotRange();
        c.any = SlotRange();
    }
    return slots;
}

void ConstantBufferStateMetal::ResetBindings()
{
    for (auto& stage : m_Bindings)
        for (Binding& b : stage)
            b = Binding();
    for (StageChanges& c : m_Changes)
        c = StageChanges();
}

void ConstantBufferStateMetal::BindWrittenConstantBuffers()
{
    // The pools written since they were bound (or bound before their encoder ended): the
    // records of other pools are not walked.
    if ((m_ExternalSlots[0] | m_ExternalSlots[1] | m_ExternalSlots[2]) != 0)
        for (int32_t stage = 0; stage < kStageCount; ++stage)
            for (uint32_t slots = m_ExternalSlots[stage]; slots != 0; slots &= slots - 1)
            {
                // Takes the lowest set bit, which the loop step then clears. External slots are
                // recorded even when no pool is pending, because a new encoder's table has lost
                // them.
                const int32_t slot = std::countr_zero(slots);
                RecordBinding(stage, slot, m_External[stage][slot].buffer, m_External[stage][slot].offset);
            }
    const uint32_t pending = m_PendingPools;
    if (pending == 0)
        return;
    for (const Record& r : m_Records)
    {
        const Pool& pool = m_Pools[r.pool];
        if (((pending >> r.pool) & 1u) == 0 || pool.contents == nullptr)
            continue;
        // Three parts add up: the block's place in its buffer, the current copy in the block and
        // the record in the layout.
        const uint32_t offset = pool.allocation.offset + uint32_t(pool.copyOffset) + r.offset;
        for (int32_t stage = 0; stage < kStageCount; ++stage)
            if (r.slots[stage] >= 0 && r.slots[stage] < kSlotCount && ((m_ExternalSlots[stage] >> r.slots[stage]) & 1u) == 0)
                RecordBinding(stage, r.slots[stage], pool.allocation.buffer, offset);
    }
    // From here on a write that changes a pool must take a new copy. States are set directly
    // because all pending bits are cleared together below.
    for (int32_t p = 0; p < kPoolCount; ++p)
        if ((pending >> p) & 1u)
            m_Pools[p].state = kPoolBound;
    m_PendingPools = 0;
}

bool ConstantBufferStateMetal::BindExternalConstantBuffer(int32_t stageSlot, int32_t bufferSlot, int32_t pool, uint32_t size,
    const ScratchAllocation& allocation, uint32_t offset)
{
    // The sum is done in 64 bits so that a large offset and size cannot wrap past the end check.
    // `pool` is checked but not stored.
    if (pool < 1 || pool > 3 || stageSlot < 0 || stageSlot >= kStageCount || bufferSlot < 0 || bufferSlot >= kSlotCount ||
        allocation.buffer == VK_NULL_HANDLE || offset < allocation.offset || uint64_t(offset) + size > uint64_t(allocation.offset) + allocation.size)
        return false;
    // This bit makes BindWrittenConstantBuffers pass over registered buffers declared on the same
    // slot until the release.
    m_ExternalSlots[stageSlot] |= 1u << bufferSlot;
    m_External[stageSlot][bufferSlot] = {allocation.buffer, offset};
    RecordBinding(stageSlot, bufferSlot, allocation.buffer, offset);
    return true;
}

void ConstantBufferStateMetal::ReleaseExternalConstantBuffers()
{
    bool any = false;
    for (uint32_t& slots : m_ExternalSlots)
    {
        any = any || slots != 0;
        slots = 0;
    }
    if (!any)
        return;
    // The registered buffers take their slots back: every pool with a copy binds it again.
    for (int32_t p = 0; p < kPoolCount; ++p)
        if (m_Pools[p].state == kPoolBound)
            SetPoolState(p, kPoolWritten);
}

const uint8_t* ConstantBufferStateMetal::GetContents(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_Records.size())
        return nullptr;
    const Record& r = m_Records[size_t(index)];
    const Pool& pool = m_Pools[r.pool];
    // The pointer names the current copy. A later write may move the pool to another copy, so
    // fetch it again after writing.
    return pool.contents != nullptr ? pool.contents + pool.copyOffset + r.offset : nullptr;
}

void ConstantBufferStateMetal::EndEncoderPools()
{
    // The table is empty for the next encoder, so each pool with a current copy must be bound
    // again. The ended state sets the pending bit while still making writes take a new copy, since
    // earlier draws may use the old one.
    ResetBindings();
    for (int32_t p = 0; p < kPoolCount; ++p)
        if (m_Pools[p].state == kPoolWritten || m_Pools[p].state == kPoolBound)
            SetPoolState(p, kPoolBoundEnded);
}

void ConstantBufferStateMetal::SaveContents()
{
    // There is one set of saved bytes, so save and restore pairs cannot be nested.
    m_Saved.clear();
    for (int32_t p = 0; p < kPoolCount; ++p)
    {
        const Pool& pool = m_Pools[p];
        // Relies on the order of the state values: empty and needs-layout come before written and
        // have no current layout to save.
        if (pool.state < kPoolWritten || pool.contents == nullptr || pool.layoutSize <= 0)
            continue;
        const uint8_t* current = pool.contents + pool.copyOffset;
        m_Saved.push_back(SavedPool {p, std::vector<uint8_t>(current, current + pool.layoutSize)});
    }
}

void ConstantBufferStateMetal::RestoreContents()
{
    for (const SavedPool& saved : m_Saved)
    {
        Pool& pool = m_Pools[saved.pool];
        if (pool.state == kPoolEmpty)
            continue;
        if (pool.state == kPoolNeedsLayout)
            Layout(saved.pool);
        // A pool of other buffers now (another layout) takes nothing back.
        if (pool.contents == nullptr || size_t(pool.layoutSize) != saved.bytes.size())
            continue;
        // Equal bytes leave the current copy and its state alone, which avoids a needless copy and
        // rebind.
        if (std::memcmp(pool.contents + pool.copyOffset, saved.bytes.data(), saved.bytes.size()) == 0)
            continue;
        if (pool.state == kPoolBound || pool.state == kPoolBoundEnded)
        {
            // The bound copy stays as the draw saw it.
            pool.copyOffset += pool.layoutSize;
            if (!EnsureCapacity(pool))
                continue;
            SetPoolState(saved.pool, kPoolWritten);
        }
        std::memcpy(pool.contents + pool.copyOffset, saved.bytes.data(), saved.bytes.size());
    }
    m_Saved.clear();
}

void ConstantBufferStateMetal::RecordPoolUsage()
{
    for (Pool& pool : m_Pools)
        pool.usedBytes = std::min<int32_t>(int32_t(pool.allocation.size), pool.copyOffset + pool.layoutSize);
}

void ConstantBufferStateMetal::RetirePoolBlocks()
{
    for (Pool& pool : m_Pools)
    {
        pool.contents = nullptr;
        pool.allocation = ScratchAllocation();
    }
}

void ConstantBufferStateMetal::BeginFramePools()
{
    // The blocks were handed out for the frame now submitted.
    RecordPoolUsage();
    RetirePoolBlocks();
    for (Pool& pool : m_Pools)
    {
        // The new frame's first layout must start at the beginning of its own block, so no offset
        // from the old block may remain.
        pool.copyOffset = 0;
        pool.layoutSize = 0;
    }
    ResetRegistry();
}
