// Instancing: the capability state, layouts read from instancing buffers, fills
// of explicit draws and the values the gatherer writes.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/InstancedRendering.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/GfxDevice/Tests/InstancingTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/MemoryPool.h"

using gfxtest::InstancedParams;

namespace
{
// Follows an instanced draw from capability state to written bytes. ComputeInstancingCaps sets up
// the global state, Prepare turns the program parameters of the stages into a layout, and
// DrawInstanceChunks splits a draw into chunks, calling back to fill and to draw each one. Other
// tests call the gatherer directly on a plain memory block, where each written value can be
// compared with its source.
struct InstancingOnDevice : gfxtest::RecordingDeviceTest
{
};


// State shared by the Fill and Draw callbacks, which receive it as an untyped pointer. It owns
// neither the source nor the device; both must outlive the DrawInstanceChunks call.
struct FillUser
{
    const InstanceDrawSource* source;
    GfxDevice* device;
    int fills = 0;
    std::vector<uint32_t> drawn;
};

// Schedules the filling of one chunk, instances first to first + count, and hands the fence on so
// that the batcher can wait for the work. The user pointer must be a FillUser.
void Fill(InstancingBatcher& batcher, uint32_t first, uint32_t count, JobFence& fence, void* const data[], void* user)
{
    FillUser& u = *static_cast<FillUser*>(user);
    ++u.fills;
    batcher.ScheduleExplicitFill(fence, data, first, count, *u.source);
}

// Records the size of the chunk and issues a draw of one triangle for that many instances. The
// buffers are null, since only the instance count matters here.
void Draw(InstancingBatcher&, uint32_t, uint32_t count, void* user)
{
    FillUser& u = *static_cast<FillUser*>(user);
    u.drawn.push_back(count);
    DrawBuffersRange range;
    range.vertexCount = 3;
    range.instanceCount = count;
    u.device->DrawBuffers(nullptr, nullptr, nullptr, 0, &range, 1, nullptr);
}
}

TEST_F(InstancingOnDevice, InstancingCapsOfTheOpenGLES3Device)
{
    ComputeInstancingCaps();
    EXPECT_EQ(kInstancingAvailable | kInstancingConstantBuffers | kInstancingRoundedCount, GetInstancingFlags());
    EXPECT_EQ(65536u, GetInstancingMaxBufferSize());
    EXPECT_TRUE(UsesRoundedInstanceCounts());
}

TEST(GfxInstancing, LayoutFromTheInstancingBuffer)
{
    gfxtest::ConsoleCapture console;
    // The capability state is global; working it out here keeps the test independent of the order
    // in which tests run.
    ComputeInstancingCaps();
    GpuProgramParameters params = InstancedParams(500);
    // Both stages point at the same parameters, so the batcher sees the instancing buffer twice
    // and has to merge it into one key.
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params, &params};
    InstancingBatcher batcher;
    batcher.Prepare(stages);
    ASSERT_FALSE(batcher.IsEmpty());
    EXPECT_FALSE(batcher.UsesConstantBuffers());  // an array of 500, not the draw-time form
    EXPECT_EQ(500u, batcher.GetMaxInstanceCount());
    EXPECT_EQ(1u, batcher.GetConstantBufferKeys().size());  // both stages share one buffer
    ASSERT_EQ(2u, batcher.GetProperties().size());
    // The object matrix is recognised as built-in 14, which is also its bit in the mask. The
    // colour is an ordinary instanced property and so is absent from the mask.
    EXPECT_EQ(14, batcher.GetProperties()[0].builtin);
    EXPECT_EQ(1u << 14, batcher.GetBuiltinMask());
    EXPECT_EQ(1, batcher.GetPropertyKind(FastPropertyName::PropertyToID("_InstColor")));
    EXPECT_EQ(3, batcher.GetPropertyKind(FastPropertyName::PropertyToID("_PlainTint")));

    ShaderPropertySheet sheet(kMemShader);
    // A sheet is compatible as long as it sets no plain uniform of the pass, because one instanced
    // draw can carry only a single value for that. Instanced properties and names the pass does
    // not use make no difference.
    EXPECT_TRUE(batcher.IsPropertySheetCompatible(sheet));
    sheet.SetVector(FastPropertyName("_InstColor"), Vector4f(1, 1, 1, 1), 0);
    sheet.SetFloat(FastPropertyName("_UnusedByPass"), 0, 1.0f);
    EXPECT_TRUE(batcher.IsPropertySheetCompatible(sheet));
    sheet.SetVector(FastPropertyName("_PlainTint"), Vector4f(1, 1, 1, 1), 0);
    EXPECT_FALSE(batcher.IsPropertySheetCompatible(sheet));

    GpuProgramParameters empty = InstancedParams(0);
    const GpuProgramParameters* emptyStages[kShaderTypeCount] = {&empty};
    // Preparing again replaces the earlier layout. A struct with array size 0 is not an array, so
    // it is reported and nothing is left to instance.
    batcher.Prepare(emptyStages);
    EXPECT_TRUE(batcher.IsEmpty());
    EXPECT_TRUE(console.Contains("Instancing: Ignore non-array property 'PerDraw0Array' declared in CB 'SedgeInstancing_PerDraw0'."));
}

TEST_F(InstancingOnDevice, A2500InstanceDrawShowsFiveFills)
{
    ComputeInstancingCaps();
    GpuProgramParameters params = InstancedParams(500);
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params};
    InstancingBatcher batcher;
    batcher.Prepare(stages);
    // Lives on the heap and is given up through Release, after all fills and draws are done.
    ShaderPropertySheet* drawSheet = SEDGE_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    std::vector<Matrix4x4f> matrices(2500);
    for (size_t i = 0; i < matrices.size(); ++i)
        matrices[i].SetTranslate(Vector3f(float(i), 0, 0));
    // Only 1023 of the 2500 matrices go into the sheet. The number of chunks must come from the
    // instance count, 2500 / 500 = 5, and not from the length of this array.
    drawSheet->SetArray(FastPropertyName("sedge_ObjectToWorldArray"), kShaderPropMatrix, matrices.data(), 1023);
    InstanceDrawSource source;
    source.sheet = drawSheet;
    FillUser user {&source, device, 0, {}};
    batcher.DrawInstanceChunks(*device, 2500, Fill, Draw, &user);
    EXPECT_EQ(5, user.fills);
    EXPECT_EQ((std::vector<uint32_t>{500, 500, 500, 500, 500}), user.drawn);
    EXPECT_EQ(5u, Lines("SetConstantBufferData").size());
    // Every upload covers a full chunk: 500 instances of 80 bytes, a 64-byte matrix and a 16-byte
    // colour.
    EXPECT_NE(std::string::npos, Lines("SetConstantBufferData")[0].find("size=40000"));
    drawSheet->Release();
}

TEST(GfxInstancing, ExplicitGathererValues)
{
    ComputeInstancingCaps();
    GpuProgramParameters params = InstancedParams(16);
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params};
    InstancingBatcher batcher;
    batcher.Prepare(stages);
    const auto& layout = batcher.GetProperties();
    // The pattern tells bytes that were never written apart from real zeros, which the check of
    // the zero matrix relies on.
    std::vector<uint8_t> block(80 * 10, 0xEE);
    void* data[1] = {block.data()};

    ShaderPropertySheet material(kMemShader), drawSheet(kMemShader);
    material.SetVector(FastPropertyName("_InstColor"), Vector4f(7, 7, 7, 7), 0);
    const Vector4f colors[4] = {Vector4f(0, 0, 0, 1), Vector4f(1, 0, 0, 1), Vector4f(2, 0, 0, 1), Vector4f(3, 0, 0, 1)};
    drawSheet.SetArray(FastPropertyName("_InstColor"), kShaderPropVector, colors, 4);
    std::vector<Matrix4x4f> matrices(3);
    for (size_t i = 0; i < matrices.size(); ++i)
        matrices[i].SetTranslate(Vector3f(float(i + 1), 0, 0));
    drawSheet.SetArray(FastPropertyName("sedge_ObjectToWorldArray"), kShaderPropMatrix, matrices.data(), 3);
    // Instance 0 takes matrix 2, instance 1 matrix 0 and instance 2 matrix 1. Matrix i is moved by
    // i + 1, so the first two translations read 3 and 1.
    const int32_t indexList[3] = {2, 0, 1};
    InstanceDrawSource source;
    source.sheet = &drawSheet;
    source.indexList = indexList;
    source.indexCount = 3;
    // Five instances are asked for, more than any source array provides, so each fallback is used.
    // Colours go by instance number and not through the index list: instance 3 gets colour 3,
    // although the list has only three entries.
    GatherExplicitInstances(layout.data(), uint32_t(layout.size()), batcher.GetGroupedBuiltins(), data, 0, 5, &material, source);

    // Within each 80-byte struct the matrix comes first and the colour follows at byte 64.
    auto colorOf = [&](int k) { float v[4]; std::memcpy(v, block.data() + k * 80 + 64, 16); return Vector4f(v[0], v[1], v[2], v[3]); };
    auto translationOf = [&](int k) { float v[16]; std::memcpy(v, block.data() + k * 80, 64); return v[12]; };
    EXPECT_EQ(Vector4f(3, 0, 0, 1), colorOf(3));
    EXPECT_EQ(Vector4f(7, 7, 7, 7), colorOf(4));  // past the draw's array: the material's value
    EXPECT_EQ(3.0f, translationOf(0));              // the index list picks the matrices
    EXPECT_EQ(1.0f, translationOf(1));
    float zero[16];
    std::memcpy(zero, block.data() + 3 * 80, 64);
    for (float f : zero)
        EXPECT_EQ(0.0f, f);                          // instances past the list get zero matrices
}

TEST(GfxInstancing, IntermediateRendererPoolsExistFromStartUp)
{
    MemoryPool* pools[2] = {GetInstancedMeshIntermediateRendererPool(), GetIndirectMeshIntermediateRendererPool()};
    for (MemoryPool* pool : pools)
    {
        // Blocks are not split across bubbles: 24576 / 328 is 74.9, so 74 blocks fit and 304 bytes
        // stay unused.
        ASSERT_NE(nullptr, pool);
        EXPECT_EQ(328u, pool->GetBlockSize());
        EXPECT_EQ(24576u, pool->GetBubbleSize());
        EXPECT_EQ(74u, pool->GetBlocksPerBubble());
        EXPECT_EQ(0u, pool->GetBubbleCount());  // nothing allocates from them
    }
    EXPECT_NE(pools[0], pools[1]);
}

TEST(GfxInstancing, OcclusionChannelReplacesTheFourthComponentOfSHC)
{
    ComputeInstancingCaps();
    GpuProgramParameters params;
    const int32_t cb = params.AddConstantBuffer("SedgeInstancing_PerDraw2", 16 * 8, 0, 1);
    StructParameter s;
    s.name = FastPropertyName::PropertyToID("PerDraw2Array");
    s.structSize = 16;
    s.arraySize = 8;
    params.GetConstantBuffersForWrite()[cb].structs.push_back(s);
    params.AddVectorParam("sedge_SHCArray", 0, 0, kShaderParamFloat, 4, cb, 0, nullptr);
    params.Finalize();
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params};
    InstancingBatcher batcher;
    batcher.Prepare(stages);
    // The fourth harmonics vector is the only instanced property here and holds bit 10. The test
    // stops if that fails, as the values below depend on this layout.
    ASSERT_EQ(1u << 10, batcher.GetBuiltinMask());
    const auto& layout = batcher.GetProperties();

    ShaderPropertySheet drawSheet(kMemShader);
    const Vector4f shc[3] = {Vector4f(1, 1, 1, 10), Vector4f(2, 2, 2, 20), Vector4f(3, 3, 3, 30)};
    const Vector4f occlusion[2] = {Vector4f(0.1f, 0.2f, 0.3f, 0.4f), Vector4f(0.5f, 0.6f, 0.7f, 0.8f)};
    // The draw's arrays are stored under names without the Array suffix that the parameter in the
    // buffer carries.
    drawSheet.SetArray(FastPropertyName("sedge_SHC"), kShaderPropVector, shc, 3);
    drawSheet.SetArray(FastPropertyName("sedge_ProbesOcclusion"), kShaderPropVector, occlusion, 2);
    InstanceDrawSource source;
    source.sheet = &drawSheet;
    source.exclusionMask = 0x1004 | 0x10 | 0x80;

    // Channel 2 picks the third occlusion component, 0.3 and 0.7, for the first two instances. The
    // third has no occlusion entry and keeps its own 30. With channel -1 nothing is replaced.
    const struct { int32_t channel; float w[4]; } cases[] = {
        {2, {0.3f, 0.7f, 30, 0}},  // the occlusion array reaches two instances; the fourth takes the zero default
        {-1, {10, 20, 30, 0}},
    };
    for (const auto& c : cases)
    {
        // Starts from -1, a value no source contains, so a component that was not written cannot
        // pass.
        std::vector<float> block(4 * 4, -1.0f);
        void* data[1] = {block.data()};
        source.occlusionChannel = c.channel;
        GatherExplicitInstances(layout.data(), uint32_t(layout.size()), batcher.GetGroupedBuiltins(), data, 0, 4, nullptr, source);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c.w[k], block[k * 4 + 3]) << "channel " << c.channel << " instance " << k;
        // The x component of instance 1 still comes from the original array, which shows that only
        // the fourth component is replaced.
        EXPECT_EQ(2.0f, block[4]);
    }
}
