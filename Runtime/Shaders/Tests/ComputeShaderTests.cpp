/*
 * Runs ComputeShader against a recording graphics device, so results are judged from getters,
 * captured console text and the device's log of calls. Each test starts with a shader of two
 * variants, the second of which matches the running renderer, and AwakeFromLoad builds kernels,
 * constant-buffer storage and the parameter map from that one. Tests then set values and bindings,
 * call Dispatch, and read back stored bytes or log lines. A test that edits a variant must call
 * AwakeFromLoad again before the built state reflects it. Graphics capabilities are global, so a
 * test that changes them puts them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
int32_t ID(const char* name) { return FastPropertyName::PropertyToID(name); }

// Entries that pass no dimension keep -1. The _Input texture passes 2, which Dispatch later
// compares with the dimension of the bound texture.
ComputeShaderResource Resource(const char* name, int32_t bindPoint, int32_t dimension = -1)
{
    ComputeShaderResource r;
    r.name = ID(name);
    r.bindPoint = bindPoint;
    r.texDimension = dimension;
    return r;
}

// The initializer below is positional and its order differs from this argument list: cols comes
// before rows here and after it there. Swapping two integers would still compile and silently
// change the declared shape.
ComputeShaderParam Param(const char* name, int32_t offset, int32_t cols, int32_t rows = 1, int32_t arraySize = 0, int32_t type = 0)
{
    return ComputeShaderParam{ID(name), type, offset, arraySize, rows, cols};
}

// Variants: one for another renderer, one for the running device with two kernels
// and two constant buffers.
ComputeShaderVariant MakeVariant(int32_t renderer)
{
    ComputeShaderVariant v;
    v.targetRenderer = renderer;
    v.resourcesResolved = true;
    ComputeShaderCB globals;
    globals.name = ID("$Globals");
    // The 64 bytes hold _Scale at 0-3, _Count at 12-15, _Tint at 16-31 and _Weights at 32-63. A
    // write that runs past one parameter therefore lands in a neighbour, or in the second buffer,
    // where a test can see it.
    globals.byteSize = 64;
    globals.params.push_back(Param("_Scale", 0, 1));
    globals.params.push_back(Param("_Tint", 16, 4));
    globals.params.push_back(Param("_Weights", 32, 1, 1, 2)); // two 16-byte slots
    // The final argument gives this parameter type 1, which makes it the integer one; the others
    // keep type 0.
    globals.params.push_back(Param("_Count", 12, 1, 1, 0, 1));
    ComputeShaderCB second;
    second.name = ID("Second");
    // The buffers share one storage block laid end to end, so this one begins at byte 64 and the
    // total is 64 + 80 = 144.
    second.byteSize = 80;
    second.params.push_back(Param("_Scale", 0, 1)); // the first buffer's _Scale wins
    second.params.push_back(Param("_Matrix", 0, 4, 4));
    // Four floats from byte 76 would end at 92, but the buffer ends at 80, so just the first float
    // fits.
    second.params.push_back(Param("_Past", 76, 4)); // declared past the buffer's end
    v.constantBuffers.push_back(globals);
    v.constantBuffers.push_back(second);
    for (const char* name : {"CSMain", "CSOther"})
    {
        ComputeShaderKernel k;
        k.name = ID(name);
        // The array includes its terminating zero, so the stored code is 12 characters plus one,
        // the 13 bytes the round-trip test expects.
        const char code[] = "compute code";
        k.code.assign(reinterpret_cast<const uint8_t*>(code), reinterpret_cast<const uint8_t*>(code) + sizeof(code));
        // Neither kernel binds "Second". Its bind point therefore reads -1, and its bit in the
        // constant-buffer mask survives a dispatch.
        k.cbs.push_back(Resource("$Globals", 0));
        k.textures.push_back(Resource("_Input", 1, 2));
        k.inBuffers.push_back(Resource("_Data", 2));
        k.outBuffers.push_back(Resource("_Result", 3));
        k.outBuffers.push_back(Resource("_Result_counterBuf", 4));
        v.kernels.push_back(k);
    }
    return v;
}

// A recording device whose renderer number a test chooses.
struct RendererDevice : GfxDeviceRecording
{
    using GfxDevice::SetRenderer;
};

// Fixture that installs a recording device posing as Metal and loads the shader named "Blur" on
// it. The base class's device and the renderer member point at one object; renderer merely exposes
// SetRenderer.
struct ComputeShaderTest : gfxtest::RecordingDeviceTest
{
    RendererDevice* renderer = nullptr;
    ComputeShader* shader = nullptr;
    uint32_t savedCaps = 0;

    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        device = renderer = new RendererDevice();
        // The device is installed and given its renderer number before the shader loads, because
        // AwakeFromLoad chooses the variant by renderer and creates programs and buffers on the
        // current device.
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        SetMainGfxDevice(device);
        SetApiGfxDevice(device);
        // Not an OpenGL-family renderer: the device keeps the file's constant buffers.
        renderer->SetRenderer(kGfxRendererMetal);
        savedCaps = GetGraphicsCaps().shaderCaps;
        // Dispatch refuses to run without this capability. The bit is added to the existing ones,
        // and TearDown restores the saved word.
        GetGraphicsCaps().shaderCaps |= kShaderCapsCompute;
        shader = Object::Produce<ComputeShader>();
        shader->SetName("Blur");
        // The order matters: index 0 is the variant that does not match and index 1 is the running
        // one, so tests edit GetVariants()[1].
        shader->GetVariants().push_back(MakeVariant(kGfxRendererD3D11));
        shader->GetVariants().push_back(MakeVariant(kGfxRendererMetal));
        shader->AwakeFromLoad(kDidLoadThreaded);
    }
    void TearDown() override
    {
        // The shader is destroyed before the base class tears down, since its destruction still
        // issues calls to the device. It has to be a live object here, even after a test has
        // destroyed the original.
        DestroyObjectImmediate(shader);
        GetGraphicsCaps().shaderCaps = savedCaps;
        RecordingDeviceTest::TearDown();
    }
    // The offset counts bytes from the start of the whole storage, not of one buffer, so the
    // second buffer's first float is at 64. Nothing checks the range: the caller must keep offset
    // + 4 within the total size.
    float StoredFloat(int offset) const
    {
        float f;
        std::memcpy(&f, shader->GetConstantBufferStorage() + offset, 4);
        return f;
    }
    // Binds what CSMain needs so that it validates.
    void BindAll(ComputeBuffer& buffer)
    {
        // One buffer serves as both input and output. The handle stays valid only while the
        // caller's ComputeBuffer lives, so tests keep that buffer in scope across their
        // dispatches.
        const ComputeBufferHandle handle = ComputeBufferHandle(uintptr_t(buffer.GetGfxBuffer()));
        shader->SetBuffer(0, ID("_Data"), handle, false);
        shader->SetBuffer(0, ID("_Result"), handle, false);
        shader->SetTexture(0, ID("_Input"), 7, 2, 0, false, false);
    }
};

TEST_F(ComputeShaderTest, VariantChoiceByRendererAndLevel)
{
    ComputeShader* s = Object::Produce<ComputeShader>();
    for (int32_t level : {1, 2, 4})
    {
        ComputeShaderVariant v;
        v.targetRenderer = kGfxRendererOpenGLES3x;
        v.targetLevel = level;
        s->GetVariants().push_back(v);
    }
    renderer->SetRenderer(kGfxRendererOpenGLES3x);
    const int32_t savedLevel = GetGraphicsCaps().openGLESLevel;
    // Level 3 lies between the stored 2 and 4. The lookup for the running renderer falls back to 2
    // rather than up to 4, until an exact 3 is added. The explicit request for 4 ignores the
    // running level.
    GetGraphicsCaps().openGLESLevel = 3;
    EXPECT_EQ(2, s->GetVariant(ComputeShader::kRunningRenderer, 0).targetLevel); // highest below, in the band
    EXPECT_EQ(4, s->GetVariant(kGfxRendererOpenGLES3x, 4).targetLevel);           // explicit: exact only
    ComputeShaderVariant three;
    three.targetRenderer = kGfxRendererOpenGLES3x;
    three.targetLevel = 3;
    s->GetVariants().push_back(three);
    EXPECT_EQ(3, s->GetVariant(ComputeShader::kRunningRenderer, 0).targetLevel);
    // Nothing for the renderer: an empty variant is appended and the shader has no kernels.
    renderer->SetRenderer(kGfxRendererVulkan);
    s->AwakeFromLoad(kDidLoadThreaded);
    // Three original levels, the added level 3 and the appended empty variant make five.
    EXPECT_EQ(5u, s->GetVariants().size());
    EXPECT_EQ(kGfxRendererVulkan, s->GetVariants().back().targetRenderer);
    EXPECT_EQ(0, s->GetKernelCount());
    // The level is process-wide and TearDown does not restore it, so it is put back here.
    GetGraphicsCaps().openGLESLevel = savedLevel;
    renderer->SetRenderer(kGfxRendererMetal);
    DestroyObjectImmediate(s);
}

// Checks what AwakeFromLoad derives from the variant: buffer offsets, bind points, the parameter
// map and the device objects. The second half overfills a kernel and loads again to see the
// texture limit applied.
TEST_F(ComputeShaderTest, RuntimeStateFromTheRunningVariant)
{
    ASSERT_EQ(2, shader->GetKernelCount());
    EXPECT_EQ(2, shader->GetConstantBufferCount());
    EXPECT_EQ(144, shader->GetConstantBufferTotalSize());
    EXPECT_EQ(64, shader->GetConstantBufferOffset(1));
    // Bit i stands for constant buffer i. Loading marks both buffers as changed, giving 1 + 2 = 3.
    EXPECT_EQ(0x3u, shader->GetConstantBufferMask());
    const ComputeKernelState& k = shader->GetKernels()[0];
    EXPECT_NE(nullptr, k.program);
    EXPECT_EQ(0, k.cbBindPoints[0]);
    // -1 means that this kernel does not bind the buffer.
    EXPECT_EQ(-1, k.cbBindPoints[1]);
    EXPECT_EQ(1u, k.textureCount);
    EXPECT_EQ(2u, k.outputCount);
    // The first buffer that declares a name owns it; an array size of 0 counts one element.
    const ComputeShader::ParameterMap& params = shader->GetParameters();
    EXPECT_EQ(0, params.at(ID("_Scale")).buffer);
    EXPECT_EQ(ComputeShader::kParamScalar, params.at(ID("_Scale")).kind);
    EXPECT_EQ(1, params.at(ID("_Scale")).count);
    EXPECT_EQ(2, params.at(ID("_Weights")).count);
    EXPECT_EQ(ComputeShader::kParamMatrix, params.at(ID("_Matrix")).kind);
    // Both buffers are created by a single device call.
    EXPECT_EQ(1u, Lines("CreateComputeConstantBuffers count=2").size());
    // Each program carries the shader's and the kernel's names for debuggers.
    const std::vector<std::string> programs = Lines("CreateComputeProgram");
    ASSERT_EQ(2u, programs.size());
    EXPECT_NE(std::string::npos, programs[0].find(" name=\"Blur.CSMain\"")) << programs[0];
    EXPECT_NE(std::string::npos, programs[1].find(" name=\"Blur.CSOther\"")) << programs[1];

    EXPECT_EQ(1, shader->FindKernel(ID("CSOther")));
    EXPECT_EQ(-1, shader->FindKernel(ID("Missing")));
    EXPECT_TRUE(console.Contains("Kernel 'Missing' not found"));

    // Too many textures are logged and cut to the limit.
    ComputeShaderKernel& kernel = shader->GetVariants()[1].kernels[0];
    // The kernel already has _Input, so 69 more make 70, six over the limit of 64.
    for (int i = 0; i < 69; ++i)
        kernel.textures.push_back(Resource("_Extra", i + 2));
    shader->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_TRUE(console.Contains("There are more textures (70) than the maximum supported (64) in ComputeShader 'Blur' kernel 'CSMain'."));
    EXPECT_EQ(64u, shader->GetKernels()[0].textureCount);
    // The first load had nothing to release; the second releases the first one's buffers, which
    // gives exactly one destroy call.
    EXPECT_EQ(1u, Lines("DestroyComputeConstantBuffers").size());
}

TEST_F(ComputeShaderTest, SeventeenConstantBuffersAndOversizedOnesAreRefused)
{
    ComputeShaderVariant& v = shader->GetVariants()[1];
    // Starts from the two existing buffers and adds Extra2 to Extra16. Each carries its own _LastN
    // parameter, so the parameter map shows which buffers were accepted.
    while (v.constantBuffers.size() < 17)
    {
        ComputeShaderCB cb = v.constantBuffers[0];
        cb.name = ID(("Extra" + std::to_string(v.constantBuffers.size())).c_str());
        cb.params.clear();
        cb.params.push_back(Param(("_Last" + std::to_string(v.constantBuffers.size())).c_str(), 0, 4));
        v.constantBuffers.push_back(cb);
    }
    v.constantBuffers[2].byteSize = 1 << 30; // damage: never allocated
    shader->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_TRUE(console.Contains("Constant buffer 'Extra2' of ComputeShader 'Blur' has a size of 1073741824 bytes (at most 65536); it is not used."));
    EXPECT_TRUE(console.Contains("There are more constant buffers (17) than the maximum supported (16) in ComputeShader 'Blur'."));
    // The refused Extra2 still occupies its slot. If it were removed first, sixteen buffers would
    // remain and _Last16 would be found; instead the cut falls by position, after index 15.
    EXPECT_EQ(16, shader->GetConstantBufferCount());
    EXPECT_EQ(0u, shader->GetParameters().count(ID("_Last16")));
    EXPECT_EQ(1u, shader->GetParameters().count(ID("_Last15")));
}

TEST_F(ComputeShaderTest, SetValueStaysInsideItsBufferAndTracksChanges)
{
    ComputeBuffer buffer(16, 4, kComputeBufferStructured, 0);
    BindAll(buffer);
    // This dispatch uploads the first buffer and clears its bit, so that the next SetValue can be
    // seen to set it again.
    ASSERT_TRUE(shader->Dispatch(0, 1, 1, 1, nullptr));
    EXPECT_EQ(0x2u, shader->GetConstantBufferMask()); // CSMain uses only the first buffer

    const float two = 2.0f;
    EXPECT_TRUE(shader->SetValue(ID("_Scale"), 4, &two, false));
    EXPECT_EQ(0x3u, shader->GetConstantBufferMask());
    EXPECT_FLOAT_EQ(2.0f, StoredFloat(0));
    EXPECT_FLOAT_EQ(0.0f, StoredFloat(64)); // the second buffer's _Scale is not written
    ASSERT_TRUE(shader->Dispatch(0, 1, 1, 1, nullptr));
    shader->SetValue(ID("_Scale"), 4, &two, false); // the same bytes leave the buffer clean
    EXPECT_EQ(0x2u, shader->GetConstantBufferMask());

    // A vector of 32 bytes handed for a 16-byte parameter copies 16; a parameter
    // declared past its buffer's end copies only what fits.
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // _Tint starts at 16, so its fourth float is at 16 + 12 = 28. Byte 32 belongs to _Weights and
    // must stay zero.
    shader->SetValue(ID("_Tint"), sizeof(values), values, false);
    EXPECT_FLOAT_EQ(4.0f, StoredFloat(28));
    EXPECT_FLOAT_EQ(0.0f, StoredFloat(32));
    shader->SetValue(ID("_Past"), sizeof(values), values, false);
    // 64 + 76 = 140 is the last float of the 144-byte storage; a longer copy would write beyond
    // it.
    EXPECT_FLOAT_EQ(1.0f, StoredFloat(64 + 76));
    EXPECT_EQ(144, shader->GetConstantBufferTotalSize());
}

// Passes values through the context's property sheet instead of SetValue. A dispatch copies them
// in by name and converts them to the declared type and layout, but leaves alone a parameter that
// SetValue has set.
TEST_F(ComputeShaderTest, SheetValuesFillWhatWasNotSetExplicitly)
{
    ComputeBuffer buffer(16, 4, kComputeBufferStructured, 0);
    BindAll(buffer);
    ShaderPassContext context(kMemTempAlloc);
    context.properties.SetFloat(FastPropertyName::FromID(ID("_Scale")), 0, 5.0f);
    context.properties.SetFloat(FastPropertyName::FromID(ID("_Count")), 0, 3.7f);
    const float weights[3] = {0.5f, 0.25f, 0.125f};
    // The sheet holds three weights while the parameter declares two. They go to bytes 32 and 48;
    // a third slot would start at 64, in the next buffer.
    context.properties.SetArray(FastPropertyName::FromID(ID("_Weights")), kShaderPropFloat, weights, 3);
    ASSERT_TRUE(shader->Dispatch(0, 1, 1, 1, &context));
    EXPECT_FLOAT_EQ(5.0f, StoredFloat(0));
    int32_t count = 0;
    std::memcpy(&count, shader->GetConstantBufferStorage() + 12, 4);
    EXPECT_EQ(3, count); // an integer parameter takes the float toward zero
    EXPECT_FLOAT_EQ(0.5f, StoredFloat(32));
    EXPECT_FLOAT_EQ(0.25f, StoredFloat(48)); // each float at the start of a 16-byte slot

    const float one = 1.0f;
    shader->SetValue(ID("_Scale"), 4, &one, false);
    ASSERT_TRUE(shader->Dispatch(0, 1, 1, 1, &context));
    EXPECT_FLOAT_EQ(1.0f, StoredFloat(0)); // set explicitly: the sheet no longer overrides it
}

TEST_F(ComputeShaderTest, BuiltinNamesTakeTheDevicesValues)
{
    // A buffer of built-ins: declared shapes that match their records and ones
    // larger than the record (read as zero past it).
    ComputeShaderVariant& v = shader->GetVariants()[1];
    ComputeShaderCB builtins;
    builtins.name = ID("Builtins");
    // The parameters are packed back to back: 64 bytes for the matrix at 16, 3 x 64 = 192 for the
    // three matrices from 112 to 304, then 64 more up to 368.
    builtins.byteSize = 1024;
    builtins.params.push_back(Param("_Time", 0, 4));
    builtins.params.push_back(Param("sedge_WorldToCamera", 16, 4, 4));
    builtins.params.push_back(Param("sedge_LightColor", 80, 4, 1, 2));         // 2 of the array's 8
    builtins.params.push_back(Param("sedge_HalfStereoSeparation", 112, 4, 4, 3)); // the table's last vector, as 3 matrices
    builtins.params.push_back(Param("white", 304, 4, 4));                       // a 24-byte texture record as a matrix
    builtins.params.push_back(Param("sedge_DeltaTime", 368, 1));                // a vector read as one float
    v.constantBuffers.push_back(builtins);
    // CSMain has to bind the new buffer, as a dispatch uploads just the buffers its kernel uses.
    v.kernels[0].cbs.push_back(Resource("Builtins", 1));
    shader->AwakeFromLoad(kDidLoadThreaded);

    BuiltinShaderParamValues& values = device->GetBuiltinParamValuesForWrite();
    // Returns a reference into the device's table, so an assignment through it changes what the
    // next dispatch reads.
    auto vectorAt = [&](const char* name) -> Vector4f& { return values.vectors[FastPropertyName::FromID(ID(name)).BuiltinIndex()]; };
    vectorAt("_Time") = Vector4f(1, 2, 3, 4);
    vectorAt("sedge_DeltaTime") = Vector4f(0.25f, 9, 9, 9);
    vectorAt("sedge_HalfStereoSeparation") = Vector4f(5, 6, 7, 8);
    for (int i = 0; i < 8; ++i)
        values.vectors[FastPropertyName::FromID(ID("sedge_LightColor")).BuiltinIndex() + i] = Vector4f(float(10 + i), 0, 0, 0);
    Matrix4x4f camera;
    for (int i = 0; i < 16; ++i)
        camera.m_Data[i] = float(100 + i);
    values.matrices[FastPropertyName::FromID(ID("sedge_WorldToCamera")).BuiltinIndex()] = camera;
    BuiltinTextureValue& white = values.textures[FastPropertyName::FromID(ID("white")).BuiltinIndex()];
    // The low word is 7 and the high word is 3, so the two halves can be told apart in the stored
    // bytes.
    white.texture = 0x0000000300000007ull;

    // Sheet entries of the same names do not replace the device's values.
    ShaderPassContext context(kMemTempAlloc);
    context.properties.SetVector(FastPropertyName::FromID(ID("_Time")), Vector4f(-1, -1, -1, -1), 0);
    ComputeBuffer buffer(16, 4, kComputeBufferStructured, 0);
    BindAll(buffer);
    device->ClearLog();
    ASSERT_TRUE(shader->Dispatch(0, 1, 1, 1, &context));
    const int base = shader->GetConstantBufferOffset(2);
    // Offsets are relative to the built-in buffer. Matrix element 15 sits at 16 + 15 x 4 = 76 and
    // holds 115, and the second light is at 96 with 11. The stereo vector fills 112-127, so 128 to
    // 303 read zero. At 368 one float is taken, and the vector's following 9 must not reach 372.
    struct Expected
    {
        int offset;
        float value;
    } expected[] = {
        {0, 1}, {12, 4}, {16, 100}, {76, 115}, {80, 10}, {96, 11}, {112, 5}, {124, 8}, {128, 0}, {300, 0},
        {368, 0.25f}, {372, 0},
    };
    for (const Expected& e : expected)
        EXPECT_FLOAT_EQ(e.value, StoredFloat(base + e.offset)) << "offset " << e.offset;
    uint32_t textureWords[16];
    std::memcpy(textureWords, shader->GetConstantBufferStorage() + base + 304, sizeof(textureWords));
    EXPECT_EQ(7u, textureWords[0]);
    EXPECT_EQ(3u, textureWords[1]);
    EXPECT_EQ(0xFFFFFFFFu, textureWords[5]); // the record's last word
    EXPECT_EQ(0u, textureWords[6]);          // past the 24-byte record
    // CSMain uses two buffers here, yet the dispatch makes one update call.
    EXPECT_EQ(1u, Lines("UpdateComputeConstantBuffers").size());

    // A value set by hand stays; the device's later values do not replace it.
    const float mine[4] = {42, 0, 0, 0};
    shader->SetValue(ID("_Time"), sizeof(mine), mine, false);
    vectorAt("_Time") = Vector4f(7, 7, 7, 7);
    ASSERT_TRUE(shader->Dispatch(0, 1, 1, 1, &context));
    EXPECT_FLOAT_EQ(42.0f, StoredFloat(base));
}

TEST_F(ComputeShaderTest, DispatchChecksBindingsAndGroupCounts)
{
    // Nothing bound: the first missing property is named (once).
    EXPECT_FALSE(shader->Dispatch(0, 1, 1, 1, nullptr));
    EXPECT_TRUE(console.Contains("Compute shader (Blur): Property (_Input) at kernel index (0) is not set"));
    // The texture is now bound, but with dimension 3 against the declared 2, so validation gets
    // past the missing-property check and fails on the shape.
    shader->SetTexture(0, ID("_Input"), 7, 3, 0, false, false);
    EXPECT_FALSE(shader->Dispatch(0, 1, 1, 1, nullptr));
    EXPECT_TRUE(console.Contains("has mismatching texture dimension (expected 2, got 3)"));

    ComputeBuffer buffer(16, 4, kComputeBufferStructured, 0);
    BindAll(buffer); // the "_counterBuf" target stays unbound and does not block
    // Clears the log so that the counts below cover just the next three dispatches.
    device->ClearLog();
    EXPECT_FALSE(shader->Dispatch(0, 1, 1, 0, nullptr));
    EXPECT_TRUE(console.Contains("Thread group size must be above zero"));
    EXPECT_TRUE(shader->Dispatch(0, 65535, 1, 1, nullptr));
    EXPECT_FALSE(shader->Dispatch(0, 65536, 1, 1, nullptr));
    EXPECT_TRUE(console.Contains("Maximum allowed thread group count is 65535."));
    // Every preparation uploaded; one dispatch reached the device.
    EXPECT_EQ(3u, Lines("UpdateComputeConstantBuffers").size());
    EXPECT_EQ(1u, Lines("DispatchCompute").size());
    EXPECT_EQ(3u, Lines("UpdateComputeResources").size());

    EXPECT_FALSE(shader->Dispatch(5, 1, 1, 1, nullptr));
    EXPECT_TRUE(console.Contains("Kernel index (5) out of range"));
    // The shader has kernels 0 and 1, so 2 is the first index past the end.
    EXPECT_FALSE(shader->SetBuffer(2, ID("_Data"), 0, false));
    const uint32_t caps = GetGraphicsCaps().shaderCaps;
    GetGraphicsCaps().shaderCaps &= ~uint32_t(kShaderCapsCompute);
    EXPECT_FALSE(shader->Dispatch(0, 1, 1, 1, nullptr));
    EXPECT_TRUE(console.Contains("Platform does not support compute shaders"));
    GetGraphicsCaps().shaderCaps = caps;
}

TEST_F(ComputeShaderTest, ReleaseDropsBuiltDataAndKeepsVariants)
{
    // Releasing empties the binding array without giving up its memory, so the capacity is noted
    // here for comparison.
    const size_t capacity = shader->GetKernelBindings().capacity();
    shader->CleanupBeforeDestroy(); // the device's side first, as loading and destruction do
    for (int i = 0; i < 2; ++i) // a second release frees nothing twice
    {
        shader->ReleaseKernelData();
        EXPECT_EQ(nullptr, shader->GetKernels());
        EXPECT_EQ(0, shader->GetKernelCount());
        EXPECT_EQ(nullptr, shader->GetConstantBufferStorage());
        EXPECT_EQ(0, shader->GetConstantBufferTotalSize());
        EXPECT_EQ(0u, shader->GetConstantBufferMask());
        EXPECT_TRUE(shader->GetParameters().empty());
        EXPECT_TRUE(shader->GetKernelBindings().empty());
        EXPECT_EQ(capacity, shader->GetKernelBindings().capacity());
        EXPECT_EQ(64, shader->GetConstantBufferOffset(1)); // offsets keep their values
        EXPECT_EQ(2u, shader->GetVariants().size());       // file data stays
    }
    // Loading again rebuilds; destroying frees the device's programs and buffers.
    shader->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_EQ(2, shader->GetKernelCount());
    device->ClearLog();
    DestroyObjectImmediate(shader);
    shader = nullptr;
    // One program for each of the two kernels, and one call for the whole set of constant buffers.
    EXPECT_EQ(2u, Lines("DestroyComputeProgram").size());
    EXPECT_EQ(1u, Lines("DestroyComputeConstantBuffers").size());
    // TearDown destroys whatever shader points to, so it needs a new object in place of the one
    // destroyed above.
    shader = Object::Produce<ComputeShader>();
}

TEST_F(ComputeShaderTest, StoredFormRoundTripsAndDamageIsRefusedSafely)
{
    // A value set in one kernel alone, so the copy can be shown to carry it rather than a default.
    shader->GetVariants()[1].kernels[0].threadGroupSize.values[0] = 64;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    shader->WriteBinary(writer);

    ComputeShader* copy = Object::Produce<ComputeShader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    copy->ReadBinary(reader);
    ASSERT_EQ(2u, copy->GetVariants().size());
    const ComputeShaderVariant& v = copy->GetVariants()[1];
    EXPECT_EQ(kGfxRendererMetal, v.targetRenderer);
    EXPECT_TRUE(v.resourcesResolved);
    ASSERT_EQ(2u, v.kernels.size());
    EXPECT_EQ(ID("CSMain"), v.kernels[0].name);
    EXPECT_EQ(64u, v.kernels[0].threadGroupSize.values[0]);
    EXPECT_EQ(2u, v.kernels[0].outBuffers.size());
    EXPECT_EQ(ID("_Matrix"), v.constantBuffers[1].params[1].name);
    EXPECT_EQ(13u, v.kernels[0].code.size());
    // Reading fills just the variants; the kernels exist after this call.
    copy->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_EQ(2, copy->GetKernelCount());
    DestroyObjectImmediate(copy);

    // Truncations, bit flips and huge counts: read, built and destroyed without a fault.
    std::mt19937 random(21);
    // The fixed seed makes each run damage the same bytes. The rounds rotate through the three
    // kinds, 100 of each, and hold no expectations: the test passes by reaching the end.
    for (int round = 0; round < 300; ++round)
    {
        dynamic_array<uint8_t> damaged(bytes);
        const int kind = round % 3;
        if (kind == 0)
            damaged.resize_uninitialized(random() % damaged.size());
        else if (kind == 1)
            for (int f = 0; f < 4; ++f)
                damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
        else
        {
            // Picks a whole aligned word, so the four bytes written below stay inside the array.
            // The value is still positive as a signed 32-bit integer, so a check for negative
            // counts alone would let it through.
            const size_t at = (random() % (damaged.size() / 4)) * 4;
            const uint32_t huge = 0x7FFFFFF0u;
            std::memcpy(damaged.data() + at, &huge, 4);
        }
        ComputeShader* s = Object::Produce<ComputeShader>();
        SequentialBinaryRead damagedReader(damaged.data(), damaged.size(), 0);
        s->ReadBinary(damagedReader);
        s->AwakeFromLoad(kDidLoadThreaded);
        // A damaged file may yield no kernels, in which case nothing is dispatched. Results are
        // ignored because refusal and success are both acceptable.
        for (int32_t k = 0; k < s->GetKernelCount(); ++k)
            s->Dispatch(k, 1, 1, 1, nullptr);
        const float f = 1.0f;
        // The parameter may be gone or have a damaged offset or size, so this write tests the
        // range check in SetValue.
        s->SetValue(ID("_Past"), 4, &f, false);
        DestroyObjectImmediate(s);
    }
}
}
