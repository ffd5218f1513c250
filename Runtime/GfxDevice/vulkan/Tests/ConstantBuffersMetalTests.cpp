// Constant buffers of the Vulkan device: pool layout, copy-on-write of bound
// copies, value conversion with clamping, writes by key cut to the registered
// size, and registration from the programs' parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"

TEST(MetalConstantValues, FloatsToIntegersClamp)
{
    struct Row { float value; int32_t bits; int32_t expected; };
    const Row rows[] = {
        {-1.7f, 32, -1}, {2.9f, 32, 2}, {3.0e9f, 32, 2147483647}, {-3.0e9f, 32, int32_t(-2147483647 - 1)},
        {std::numeric_limits<float>::infinity(), 32, 2147483647}, {std::nanf(""), 32, 0},
        {40000.0f, 16, 32767}, {-40000.0f, 16, -32768}, {-5.5f, 16, -5},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ClampFloatToInt(r.value, r.bits), r.expected) << r.value;
}

namespace
{
std::string Describe(const ConstantBufferStateMetal::FlushedStage* flushed, int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i)
    {
        const ConstantBufferStateMetal::FlushedStage& f = flushed[i];
        text += (text.empty() ? "" : " ") + std::to_string(f.stage) + "OBR"[f.kind] + std::to_string(f.low) + "-" +
            std::to_string(f.high);
    }
    return text;
}
}

// Each step sets a slot (stage, slot, buffer, offset, flush now), flushes stages
// first..end (sendAll) or starts a new encoder; `sent` is what went out
// (stage, O offset alone / B one buffer / R a range, slots).
TEST(MetalConstantBindings, FlushesSendWhatChangedInTheFewestCalls)
{
    enum { kSet, kFlush, kFlushAll, kReset };
    struct Step { int op; int32_t stage, slot; uintptr_t buffer; uint32_t offset; bool now; const char* sent; };
    struct Case { const char* name; std::vector<Step> steps; };
    const Case cases[] = {
        {"a new buffer goes out with its offset", {{kSet, 1, 0, 1, 64, false, ""}, {kFlush, 0, 3, 0, 0, false, "1B0-0"}}},
        {"an offset alone goes out at once as an offset",
            {{kSet, 1, 0, 1, 0, false, ""}, {kFlush, 0, 3, 0, 0, false, "1B0-0"}, {kSet, 1, 0, 1, 256, false, "1O0-0"},
                {kFlush, 0, 3, 0, 0, false, ""}}},
        {"an offset waits behind a buffer change of its stage and joins its range",
            {{kSet, 2, 1, 1, 0, false, ""}, {kSet, 2, 4, 2, 0, false, ""}, {kFlush, 0, 3, 0, 0, false, "2R1-4"},
                {kSet, 2, 2, 3, 0, false, ""}, {kSet, 2, 5, 2, 64, false, ""}, {kFlush, 0, 3, 0, 0, false, "2R2-5"}}},
        {"flush now sends a buffer change at once",
            {{kSet, 0, 3, 1, 0, true, "0B3-3"}, {kFlush, 0, 3, 0, 0, false, ""}}},
        {"the same buffer and offset change nothing",
            {{kSet, 1, 0, 1, 64, false, ""}, {kFlush, 0, 3, 0, 0, false, "1B0-0"}, {kSet, 1, 0, 1, 64, false, ""},
                {kFlush, 0, 3, 0, 0, false, ""}}},
        {"send-all repeats the encoder's changes, a new encoder has none",
            {{kSet, 1, 0, 1, 0, false, ""}, {kSet, 2, 0, 1, 0, false, ""}, {kFlush, 0, 3, 0, 0, false, "1B0-0 2B0-0"},
                {kFlushAll, 1, 3, 0, 0, false, "1B0-0 2B0-0"}, {kReset, 0, 0, 0, 0, false, ""},
                {kFlushAll, 0, 3, 0, 0, false, ""}}},
        {"stages outside the flushed ones stay pending",
            {{kSet, 0, 2, 1, 0, false, ""}, {kSet, 1, 2, 1, 0, false, ""}, {kFlush, 1, 3, 0, 0, false, "1B2-2"},
                {kFlush, 0, 3, 0, 0, false, "0B2-2"}}},
    };
    for (const Case& c : cases)
    {
        ConstantBufferStateMetal state(nullptr);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const Step& st = c.steps[i];
            ConstantBufferStateMetal::FlushedStage flushed[3];
            int32_t count = 0;
            if (st.op == kSet)
                count = state.SetBuffer(st.stage, st.slot, reinterpret_cast<VkBuffer>(st.buffer), st.offset, st.now, flushed);
            else if (st.op == kReset)
                state.ResetBindings();
            else
                count = state.FlushBindings(st.op == kFlushAll, st.stage, st.slot, flushed);
            EXPECT_EQ(Describe(flushed, count), st.sent) << c.name << ", step " << i;
        }
    }
}

namespace
{
class MetalConstantBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vulkantest::HaveDevice())
            GTEST_SKIP() << "no Vulkan device on this machine";
        scratch = new MetalScratchBuffer(0, 0x400000, 16, 4, kMetalResourceStorageShared);
        state = new ConstantBufferStateMetal(scratch);
        state->SetBuiltinNames(900, 901, 902);
    }
    void TearDown() override
    {
        delete state;
        delete scratch;
    }
    MetalScratchBuffer* scratch = nullptr;
    ConstantBufferStateMetal* state = nullptr;
};
}

TEST_F(MetalConstantBufferTest, PoolsLayOutAtMultiplesOf64AndCopyOnWrite)
{
    state->RegisterConstantBuffer(ConstantBufferStateMetal::MakeKey(20, 1), 20, false, 1, 0);
    state->RegisterConstantBuffer(ConstantBufferStateMetal::MakeKey(100, 2), 100, false, 2, 3);
    state->RegisterConstantBuffer(ConstantBufferStateMetal::MakeKey(20, 1), 20, false, 2, 5);  // known: only the slot
    ASSERT_EQ(state->GetRecordCount(), 2u);
    EXPECT_EQ(state->GetRecord(0).slots[2], 5);
    const float v[4] = {1, 2, 3, 4};
    EXPECT_EQ(state->WriteConstantBuffer(0, 0, v, 16), 1);
    EXPECT_EQ(state->GetRecord(0).offset, 0u);
    EXPECT_EQ(state->GetRecord(1).offset, 64u);
    EXPECT_EQ(state->GetPool(0).layoutSize, 192);

    state->BindWrittenConstantBuffers();
    EXPECT_EQ(state->GetPool(0).state, ConstantBufferStateMetal::kPoolBound);
    const ConstantBufferStateMetal::Binding bound = state->GetBinding(1, 0);
    EXPECT_NE(bound.buffer, VkBuffer(VK_NULL_HANDLE));
    const uint8_t* boundCopy = state->GetContents(0);
    // An identical small write makes no copy.
    EXPECT_EQ(state->WriteConstantBuffer(0, 0, v, 16), 0);
    EXPECT_EQ(state->GetContents(0), boundCopy);
    // A different one writes a new copy; the bound one keeps what the draw saw.
    const float w[4] = {5, 6, 7, 8};
    EXPECT_EQ(state->WriteConstantBuffer(0, 0, w, 16), 1);
    EXPECT_NE(state->GetContents(0), boundCopy);
    EXPECT_EQ(std::memcmp(boundCopy, v, 16), 0);
    EXPECT_EQ(std::memcmp(state->GetContents(0), w, 16), 0);
    state->BindWrittenConstantBuffers();
    EXPECT_EQ(state->GetBinding(1, 0).offset, bound.offset + 192);

    // The compare covers at most 64 bytes: an identical 65-byte write still copies.
    std::vector<uint8_t> big(100, 0);
    EXPECT_EQ(state->WriteConstantBuffer(1, 0, big.data(), 65), 1);
    // Writes outside the buffer or to unknown buffers are dropped.
    EXPECT_EQ(state->WriteConstantBuffer(1, 90, big.data(), 20), 0);
    EXPECT_EQ(state->WriteConstantBuffer(7, 0, big.data(), 4), 0);
}

TEST_F(MetalConstantBufferTest, ANewCopyHoldsTheBoundBytesUnderTheWrite)
{
    // One 64-byte buffer alone in its pool, then two in one pool: a write of the whole
    // layout or of a part of it, after a bind, leaves a copy with the bound bytes around it.
    struct Case
    {
        const char* name;
        uint32_t sizes[2];
        uint32_t record, offset, length;
    };
    const Case cases[] = {
        {"the whole layout", {64, 0}, 0, 0, 64},
        {"a part of the only buffer", {64, 0}, 0, 16, 32},
        {"all of the first buffer", {64, 64}, 0, 0, 64},
        {"all of the second buffer", {64, 64}, 1, 0, 64},
    };
    for (const Case& c : cases)
    {
        state->ResetRegistry();
        for (uint32_t i = 0; i < 2; ++i)
            if (c.sizes[i] != 0)
                state->RegisterConstantBuffer(ConstantBufferStateMetal::MakeKey(c.sizes[i], 10 + i), c.sizes[i], false, 1, int32_t(i));
        const uint32_t records = c.sizes[1] != 0 ? 2 : 1;
        std::vector<uint8_t> before(64 * records), after(64, 0);
        for (size_t i = 0; i < before.size(); ++i)
            before[i] = uint8_t(i + 1);
        for (uint32_t i = 0; i < records; ++i)
            ASSERT_EQ(state->WriteConstantBuffer(int32_t(i), 0, before.data() + 64 * i, 64), 1) << c.name;
        state->BindWrittenConstantBuffers();
        ASSERT_EQ(state->WriteConstantBuffer(int32_t(c.record), c.offset, after.data(), c.length), 1) << c.name;
        std::vector<uint8_t> expected = before;
        std::fill(expected.begin() + 64 * c.record + c.offset, expected.begin() + 64 * c.record + c.offset + c.length, uint8_t(0));
        for (uint32_t i = 0; i < records; ++i)
            EXPECT_EQ(std::memcmp(state->GetContents(int32_t(i)), expected.data() + 64 * i, 64), 0) << c.name << ", buffer " << i;
    }
}

TEST_F(MetalConstantBufferTest, ExternalMemoryHoldsItsSlotUntilReleased)
{
    state->RegisterConstantBuffer(ConstantBufferStateMetal::MakeKey(16, 1), 16, false, 1, 2);
    const float v[4] = {1, 2, 3, 4};
    ASSERT_EQ(state->WriteConstantBuffer(0, 0, v, 16), 1);
    state->BindWrittenConstantBuffers();
    const ConstantBufferStateMetal::Binding own = state->GetBinding(1, 2);
    ScratchAllocation memory;
    ASSERT_NE(scratch->Allocate(256, &memory, 64), nullptr);
    // Only pools 1-3, slots of the table and bytes inside the memory are bound.
    struct Refused
    {
        const char* name;
        int32_t stage, slot, pool;
        uint32_t size, offset;
    };
    const Refused refused[] = {
        {"pool 0", 1, 2, 0, 16, 0}, {"pool 4", 1, 2, 4, 16, 0}, {"stage 3", 3, 2, 2, 16, 0}, {"slot 31", 1, 31, 2, 16, 0},
        {"past the end", 1, 2, 2, 16, 248}, {"before the start", 1, 2, 2, 16, uint32_t(-64)},
    };
    for (const Refused& r : refused)
    {
        EXPECT_FALSE(state->BindExternalConstantBuffer(r.stage, r.slot, r.pool, r.size, memory, memory.offset + r.offset)) << r.name;
        EXPECT_EQ(state->GetExternalSlots(1), 0u) << r.name;
    }
    ASSERT_TRUE(state->BindExternalConstantBuffer(1, 2, 2, 16, memory, memory.offset + 128));
    // A new copy of the registered buffer, and a new encoder's empty table, leave the slot to the memory.
    const float w[4] = {5, 6, 7, 8};
    ASSERT_EQ(state->WriteConstantBuffer(0, 0, w, 16), 1);
    state->EndEncoderPools();
    state->BindWrittenConstantBuffers();
    EXPECT_EQ(state->GetBinding(1, 2).buffer, memory.buffer);
    EXPECT_EQ(state->GetBinding(1, 2).offset, memory.offset + 128);
    // Released, the slot takes the registered buffer's current copy.
    state->ReleaseExternalConstantBuffers();
    state->BindWrittenConstantBuffers();
    const ConstantBufferStateMetal::Pool& pool = state->GetPool(0);
    EXPECT_EQ(state->GetBinding(1, 2).buffer, own.buffer);
    EXPECT_EQ(state->GetBinding(1, 2).offset, pool.allocation.offset + uint32_t(pool.copyOffset) + state->GetRecord(0).offset);
    EXPECT_NE(state->GetBinding(1, 2).offset, own.offset);
    EXPECT_EQ(std::memcmp(state->GetContents(0), w, 16), 0);
}

// Around an internal draw the pools' bytes are copied aside and back: what comes
// between (other values, the buffers registered again) is undone for the next draw,
// a bound copy stays as its draw saw it, and an undisturbed pool is not copied.
TEST_F(MetalConstantBufferTest, SavedContentsComeBackIntoThePoolsCurrentCopies)
{
    enum Between { kNothing, kOtherValues, kOtherValuesBound, kRegisteredAgain, kOtherLayout };
    struct Case
    {
        const char* name;
        Between between;
        bool restored;        // the current copy holds the saved bytes again
        bool newCopy;         // the current copy after the restore is another than before it
    };
    const Case cases[] = {
        {"nothing between", kNothing, true, false},
        {"other values written", kOtherValues, true, false},
        // The internal draw was bound with them: the restore is a new copy.
        {"other values, bound", kOtherValuesBound, true, true},
        // Registered again, the pool is laid out afresh (in a new copy) and takes the bytes back.
        {"the buffers registered again", kRegisteredAgain, true, true},
        {"another layout", kOtherLayout, false, true},
    };
    const uint64_t key = ConstantBufferStateMetal::MakeKey(32, 7);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        state->ResetRegistry();
        state->RegisterConstantBuffer(key, 32, false, 1, 0);
        std::vector<uint8_t> saved(32), other(32, 0xEE);
        for (size_t i = 0; i < saved.size(); ++i)
            saved[i] = uint8_t(3 * i + 1);
        ASSERT_EQ(state->WriteConstantBuffer(0, 0, saved.data(), 32), 1);
        state->BindWrittenConstantBuffers();  // the draw before the internal one read it
        const uint8_t* boundCopy = state->GetContents(0);
        state->SaveContents();
        if (c.between == kOtherValues || c.between == kOtherValuesBound)
            state->WriteConstantBuffer(0, 0, other.data(), 32);
        const uint8_t* otherCopy = state->GetContents(0);
        if (c.between == kOtherValuesBound)
            state->BindWrittenConstantBuffers();
        if (c.between == kRegisteredAgain || c.between == kOtherLayout)
        {
            state->ResetRegistry();
            state->RegisterConstantBuffer(c.between == kOtherLayout ? ConstantBufferStateMetal::MakeKey(100, 8) : key,
                c.between == kOtherLayout ? 100 : 32, false, 1, 0);
        }
        const uint8_t* beforeRestore = state->GetContents(0);
        state->RestoreContents();
        const uint8_t* current = state->GetContents(0);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(std::memcmp(current, saved.data(), 32) == 0, c.restored);
        EXPECT_EQ(current != beforeRestore, c.newCopy);
        // The copies draws were bound with are never written.
        EXPECT_EQ(std::memcmp(boundCopy, saved.data(), 32), 0);
        if (c.between == kOtherValuesBound)
        {
            EXPECT_EQ(std::memcmp(otherCopy, other.data(), 32), 0);
        }
        EXPECT_EQ(state->GetPool(0).state, c.between == kNothing ? int32_t(ConstantBufferStateMetal::kPoolBound) : int32_t(ConstantBufferStateMetal::kPoolWritten));
    }
}

TEST_F(MetalConstantBufferTest, ConversionsKeysAndBuiltins)
{
    state->RegisterConstantBuffer(ConstantBufferStateMetal::MakeKey(16, 3), 16, false, 1, 0);
    const float half[2] = {0.5f, -1.7f};
    ASSERT_EQ(state->WriteValues(0, 0, ConstantBufferStateMetal::kValueBool, half, 2), 1);
    EXPECT_EQ(state->GetContents(0)[0], 1);
    EXPECT_EQ(state->GetContents(0)[1], 1);
    ASSERT_EQ(state->WriteValues(0, 4, ConstantBufferStateMetal::kValueInt, half, 2), 1);
    int32_t ints[2];
    std::memcpy(ints, state->GetContents(0) + 4, 8);
    EXPECT_EQ(ints[0], 0);
    EXPECT_EQ(ints[1], -1);
    const float huge = 1e20f;
    ASSERT_EQ(state->WriteValues(0, 12, ConstantBufferStateMetal::kValueInt, &huge, 1), 1);
    std::memcpy(ints, state->GetContents(0) + 12, 4);
    EXPECT_EQ(ints[0], 2147483647);

    // By key: longer data is cut to the registered 16 bytes, not written past it.
    std::vector<uint8_t> data(64, 0xAB);
    state->WriteConstantBufferByKey(ConstantBufferStateMetal::MakeKey(16, 3), data.data(), 64);
    EXPECT_EQ(state->GetContents(0)[15], 0xAB);
    state->WriteConstantBufferByKey(ConstantBufferStateMetal::MakeKey(16, 99), data.data(), 4);  // unknown: ignored
    state->WriteConstantBufferByKey(ConstantBufferStateMetal::MakeKey(16, 3), nullptr, 4);

    // Built-in buffers go to pool 4; eye 2 is written as 0; the draw info holds max(count, 1).
    state->RegisterConstantBuffer(ConstantBufferStateMetal::MakeKey(16, 900), 16, false, 1, 8);
    state->RegisterConstantBuffer(ConstantBufferStateMetal::MakeKey(16, 902), 16, false, 1, 9);
    EXPECT_EQ(state->GetRecord(1).pool, 4u);
    state->WriteDrawCallInfo(5, 0);
    uint32_t info[4];
    std::memcpy(info, state->GetContents(1), 16);
    EXPECT_EQ(info[0], 5u);
    EXPECT_EQ(info[1], 1u);
    state->WriteStereoEyeIndex(2);
    int32_t eye = -1;
    std::memcpy(&eye, state->GetContents(2), 4);
    EXPECT_EQ(eye, 0);

    // Resizing re-lays the pool out with the new size.
    state->ResizeConstantBuffer(ConstantBufferStateMetal::MakeKey(16, 3), 80);
    EXPECT_EQ(state->FindConstantBuffer(ConstantBufferStateMetal::MakeKey(80, 3)), 0);
    EXPECT_EQ(state->WriteConstantBuffer(0, 64, data.data(), 16), 1);
    EXPECT_EQ(state->GetPool(0).layoutSize, 128);

    // An ended pass leaves written pools to be rebound and copied; a submitted frame empties the registry.
    state->BindWrittenConstantBuffers();
    state->EndEncoderPools();
    EXPECT_EQ(state->GetPool(0).state, ConstantBufferStateMetal::kPoolBoundEnded);
    EXPECT_EQ(state->GetBinding(1, 0).buffer, VkBuffer(VK_NULL_HANDLE));
    const int32_t used = state->GetPool(0).copyOffset + state->GetPool(0).layoutSize;
    state->BeginFramePools();
    EXPECT_EQ(state->GetPool(0).usedBytes, used);
    EXPECT_EQ(state->GetPool(0).contents, nullptr) << "the submitted block is not written again";
    EXPECT_EQ(state->GetRecordCount(), 0u);
    EXPECT_EQ(state->GetDrawCallInfoIndex(), -1);
}

TEST(MetalConstantBufferDevice, ProgramsRegisterTheirBuffersAndWritesGoByKey)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps saved = GetGraphicsCaps();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    {
        GpuProgramParameters vertexParams;
        vertexParams.AddConstantBuffer("PerDraw", 32, 1, 0);
        GpuProgramDummyMetal program;
        const GpuProgram* programs[kShaderTypeCount] = {&program, nullptr, nullptr, nullptr, nullptr, nullptr};
        const GpuProgramParameters* params[kShaderTypeCount] = {&vertexParams, nullptr, nullptr, nullptr, nullptr, nullptr};
        const uint8_t* streams[kShaderTypeCount] = {};
        device->SetShadersThreadable(programs, params, streams);
        EXPECT_TRUE(device->IsShaderStageActive(kShaderVertex));
        EXPECT_FALSE(device->IsShaderStageActive(kShaderFragment));
        ConstantBufferStateMetal& cbs = device->GetConstantBuffers();
        ASSERT_EQ(cbs.GetRecordCount(), 1u);
        const ConstantBufferParam& declared = vertexParams.GetConstantBuffers()[0];
        const uint64_t key = ConstantBufferStateMetal::MakeKey(32, uint32_t(declared.name));
        EXPECT_EQ(cbs.GetRecord(0).slots[1], 1);
        std::vector<uint8_t> data(40, 0x5A);
        device->SetConstantBufferData(key, data.data(), 40);
        ASSERT_NE(cbs.GetContents(0), nullptr);
        EXPECT_EQ(cbs.GetContents(0)[31], 0x5A);
    }
    delete device;
    GetGraphicsCaps() = saved;
}
