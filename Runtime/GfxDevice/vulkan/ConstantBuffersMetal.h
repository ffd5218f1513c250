#pragma once
// Constant buffers of the Vulkan device: the buffers the current programs
// declare, laid out in pools of per-frame scratch memory (each buffer at a
// multiple of 64), written by copy-on-write so every draw keeps the bytes it was
// bound with, and the per-stage binding table of buffer slots.
#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/vulkan/MetalScratchBuffer.h"

class ConstantBufferStateMetal
{
public:
    enum { kPoolCount = 5, kStageCount = 3, kSlotCount = 31, kBlockSize = 0x40000 };
    enum PoolState { kPoolEmpty = 0, kPoolNeedsLayout = 1, kPoolWritten = 2, kPoolBound = 3, kPoolBoundEnded = 4 };
    // Value types of program parameters.
    enum ValueType { kValueFloat = 0, kValueInt = 1, kValueBool = 2, kValueHalf = 3, kValueShort = 4 };

    struct Pool
    {
        ScratchAllocation allocation;
        uint8_t* contents = nullptr;
        int32_t copyOffset = 0;
        int32_t layoutSize = 0;
        int32_t usedBytes = 0;
        int32_t state = kPoolEmpty;
    };
    struct Record
    {
        uint64_t key = 0;
        uint32_t pool = 0;
        uint32_t size = 0;
        uint32_t offset = 0;
        int32_t slots[6] = {-1, -1, -1, -1, -1, -1};
    };
    struct Binding
    {
        VkBuffer buffer = VK_NULL_HANDLE;
        uint32_t offset = 0;
    };
    // Lowest and highest changed slot of a stage (empty when high < low).
    struct SlotRange
    {
        int32_t low = kSlotCount, high = -1;
        bool Empty() const { return high < low; }
        void Add(int32_t slot)
        {
            low = slot < low ? slot : low;
            high = slot > high ? slot : high;
        }
    };
    // What a flush sends for one stage: one slot's offset alone, one slot's buffer
    // and offset, or the buffers and offsets of the slots low..high.
    enum FlushKind { kFlushOffset = 0, kFlushOne = 1, kFlushRange = 2 };
    struct FlushedStage
    {
        int32_t stage = 0;
        int32_t kind = kFlushOne;
        int32_t low = 0, high = 0;
    };

    explicit ConstantBufferStateMetal(MetalScratchBuffer* scratch) : m_Scratch(scratch) {}
    static uint64_t MakeKey(uint32_t size, uint32_t nameID) { return (uint64_t(size) << 32) | nameID; }
    // The name IDs of the built-in buffers (the keys add their sizes).
    void SetBuiltinNames(uint32_t drawCallInfo, uint32_t stereoGlobals, uint32_t stereoEyeIndex);

    void ResetRegistry();
    void RegisterConstantBuffer(uint64_t key, uint32_t size, bool kindIsOne, int32_t stageSlot, int32_t bufferSlot);
    int32_t FindConstantBuffer(uint64_t key) const;
    // 1 when written, 0 when nothing was (unregistered, out of range, or unchanged while bound).
    int32_t WriteConstantBuffer(int32_t index, uint32_t byteOffset, const void* data, uint32_t length);
    // Writes up to the registered size (longer data is cut); unknown keys are ignored.
    void WriteConstantBufferByKey(uint64_t key, const void* data, uint32_t length);
    void ResizeConstantBuffer(uint64_t key, uint32_t newSize);
    // Converts n floats to the parameter's type and writes them.
    int32_t WriteValues(int32_t index, uint32_t byteOffset, int32_t type, const float* values, int32_t count);
    void WriteDrawCallInfo(uint32_t first, uint32_t count);
    void WriteStereoEyeIndex(int32_t eye);
    // The eye being drawn (2, both, as 0) into the eye-index buffer; unless `flushOnly`,
    // the two eyes' stereo block (1,088 bytes, left and right interleaved) into the
    // stereo globals in its 64- and 16-byte pieces, unchanged pieces costing no copy.
    void WriteStereoConstants(int32_t eye, bool flushOnly, const uint8_t* block);

    // Points every registered buffer of a written pool at its current copy (slots bound
    // to external memory keep it).
    void BindWrittenConstantBuffers();
    // Points a stage's buffer slot at `size` bytes from `offset` in memory a draw path
    // filled (pool 1 instance data, 2 per-item constants, 3 item buffers) until
    // ReleaseExternalConstantBuffers; false, nothing bound, for another pool, a slot out
    // of range or bytes outside the allocation.
    bool BindExternalConstantBuffer(int32_t stageSlot, int32_t bufferSlot, int32_t pool, uint32_t size, const ScratchAllocation& allocation,
        uint32_t offset);
    // The slots return to the registered buffers' copies at the next bind.
    void ReleaseExternalConstantBuffers();
    uint32_t GetExternalSlots(int32_t stage) const { return m_ExternalSlots[stage]; }
    // A changed buffer marks both change ranges, a changed offset the second alone; an
    // offset change goes out at once unless a buffer change waits on the stage.
    // Returns the stages flushed by the call (into `flushed`, at most 3).
    int32_t SetBuffer(int32_t stage, int32_t slot, VkBuffer buffer, uint32_t offset, bool flushNow = false,
        FlushedStage* flushed = nullptr);
    // The stages first..end-1 with changes since the last flush (with sendAll since the
    // encoder began), one record each, into `flushed` (room for 3); returns their count.
    int32_t FlushBindings(bool sendAll, int32_t firstStage, int32_t endStage, FlushedStage* flushed);
    // The same flush for a caller that needs only which slots went out: their bits, over the stages.
    uint32_t FlushChangedSlots(bool sendAll, int32_t firstStage, int32_t endStage);
    // A new encoder: nothing bound, nothing changed.
    void ResetBindings();
    // The current bytes of every written pool copied aside, and back into the pools'
    // current copies (by copy-on-write where a copy is bound; a pool laid out again
    // since is laid out first): around an internal draw that programs of its own and
    // their buffers come between.
    void SaveContents();
    void RestoreContents();
    // Hooks: an encoder (pass) ended; the frame was submitted.
    void EndEncoderPools();
    void BeginFramePools();
    // Each pool's high-water mark in its block, for the scratch allocator.
    void RecordPoolUsage();
    // The blocks went out with the submitted work: the next write takes a new one.
    void RetirePoolBlocks();

    const Pool& GetPool(int32_t i) const { return m_Pools[i]; }
    const Record& GetRecord(int32_t i) const { return m_Records[size_t(i)]; }
    size_t GetRecordCount() const { return m_Records.size(); }
    const Binding& GetBinding(int32_t stage, int32_t slot) const { return m_Bindings[stage][slot]; }
    // Bytes of a registered buffer's current copy (null when its pool holds none).
    const uint8_t* GetContents(int32_t index) const;
    int32_t GetDrawCallInfoIndex() const { return m_DrawCallInfo; }
    // Changes whenever a record is added, resized or the registry emptied: record
    // indices found under an unchanged version still name the same buffers.
    uint32_t GetRegistryVersion() const { return m_RegistryVersion; }

private:
    bool RecordBinding(int32_t stage, int32_t slot, VkBuffer buffer, uint32_t offset);
    // A pool's state, with its bit in the pools a bind has to point at their new copies.
    void SetPoolState(int32_t pool, int32_t state)
    {
        m_Pools[pool].state = state;
        const uint32_t bit = 1u << pool;
        m_PendingPools = state == kPoolWritten || state == kPoolBoundEnded ? m_PendingPools | bit : m_PendingPools & ~bit;
    }
    void Layout(int32_t pool);
    bool EnsureCapacity(Pool& pool);

    MetalScratchBuffer* m_Scratch;
    Pool m_Pools[kPoolCount];
    uint32_t m_PendingPools = 0;  // bit per pool in the written or bound-ended state
    std::vector<Record> m_Records;
    uint32_t m_RegistryVersion = 0;
    uint64_t m_DrawCallInfoKey = 0, m_StereoGlobalsKey = 0, m_StereoEyeIndexKey = 0;
    int32_t m_DrawCallInfo = -1, m_StereoGlobals = -1, m_StereoEyeIndex = -1;
    Binding m_Bindings[kStageCount][kSlotCount];
    // Bit per slot bound to external memory, and those bindings (a new encoder's empty
    // table takes them again at the next bind).
    uint32_t m_ExternalSlots[kStageCount] = {};
    Binding m_External[kStageCount][kSlotCount];
    // Per stage: slots whose buffer changed, slots whose buffer or offset changed;
    // each since the last flush and since the encoder began.
    struct StageChanges
    {
        SlotRange buffers, any, buffersSinceBegin, anySinceBegin;
    };
    StageChanges m_Changes[kStageCount];
    struct SavedPool
    {
        int32_t pool = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<SavedPool> m_Saved;
};

// Float to a signed integer of `bits` bits, clamped to its range (NaN gives 0).
int32_t ClampFloatToInt(float value, int32_t bits);
