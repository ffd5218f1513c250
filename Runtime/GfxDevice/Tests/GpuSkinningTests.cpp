// GPU skinning and blend shapes: kernels and thread groups handed to the
// built-in compute shaders, refusals, and bone matrices uploaded from a job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GpuSkinning.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Math/Matrix4x4.h"

using gfxtest::RecordingDeviceTest;

namespace
{
// Stands in for the built-in compute shaders with fakes that log each call as text, so tests can
// compare whole call lists including their order. SkinningTest installs a loader that reaches the
// fakes through file-level pointers and fails until s_Available is set. Loaded shaders are kept
// between calls, so the fixture resets them before and after each test. The matrix upload test
// needs no fake and reads the buffer back from the recording device.
struct FakeComputeShader : GpuSkinningComputeShader
{
    std::vector<std::string> calls;
    std::vector<std::string> names;
    // The id is simply the position in names, which lets SetValue and SetBuffer turn it back into
    // text.
    int32_t PropertyID(const char* name) override
    {
        names.push_back(name);
        return int32_t(names.size()) - 1;
    }
    void SetValue(int32_t kernel, int32_t nameId, const void* data, uint32_t size) override
    {
        float f;
        int32_t i;
        // The type of the value is unknown here, so the same four bytes are read both ways and the
        // name decides which reading is logged. The caller must pass at least 4 bytes.
        std::memcpy(&f, data, 4);
        std::memcpy(&i, data, 4);
        const bool isFloat = names[size_t(nameId)] == "g_Weight";
        calls.push_back("value k" + std::to_string(kernel) + " " + names[size_t(nameId)] + "=" +
            (isFloat ? std::to_string(f) : std::to_string(i)) + " size=" + std::to_string(size));
    }
    void SetBuffer(int32_t kernel, int32_t nameId, GfxBuffer*) override
    {
        calls.push_back("buffer k" + std::to_string(kernel) + " " + names[size_t(nameId)]);
    }
    void Dispatch(int32_t kernel, uint32_t x, uint32_t y, uint32_t z) override
    {
        calls.push_back("dispatch k" + std::to_string(kernel) + " " + std::to_string(x) + "x" + std::to_string(y) + "x" + std::to_string(z));
    }
};

FakeComputeShader* s_Skinning = nullptr;
FakeComputeShader* s_BlendShape = nullptr;
int s_LoadTries = 0;
bool s_Available = false;

GpuSkinningComputeShader* LoadFake(const char* name)
{
    // Counted before the availability check, so failed attempts are included.
    ++s_LoadTries;
    if (!s_Available)
        return nullptr;
    return std::string(name) == "Internal-Skinning.compute" ? static_cast<GpuSkinningComputeShader*>(s_Skinning) : s_BlendShape;
}

struct SkinningTest : RecordingDeviceTest
{
    FakeComputeShader skinning, blendShape;
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        s_Skinning = &skinning;
        s_BlendShape = &blendShape;
        s_LoadTries = 0;
        s_Available = false;
        // Drops any shader kept from an earlier test, so the next call has to go through the
        // loader set below.
        ResetGpuSkinningShaders();
        SetGpuSkinningShaderLoader(LoadFake);
    }
    void TearDown() override
    {
        // The fakes are members of this fixture and die with it, so neither the loader nor a kept
        // shader may outlast the test.
        SetGpuSkinningShaderLoader(nullptr);
        ResetGpuSkinningShaders();
        RecordingDeviceTest::TearDown();
    }
};
}

TEST(GfxGpuSkinning, KernelIndicesByBoneCountAndChannels)
{
    // Each supported bone count owns four kernels, starting at 0 for 255, 4 for 1, 8 for 2 and 12
    // for 4; flags 1, 3, 5, 7 add 0 to 3. Two bones with flags 5 give 8 + 2 = 10. Bone counts 3
    // and 0 have no kernels and give -1.
    const struct { int32_t bones; uint32_t flags; int32_t kernel; } cases[] = {
        {255, 1, 0}, {255, 7, 3}, {1, 1, 4}, {1, 3, 5}, {2, 5, 10}, {4, 7, 15}, {3, 1, -1}, {0, 1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kernel, SkinningKernelIndex(c.bones, c.flags)) << c.bones << " " << c.flags;
    EXPECT_EQ(0, BlendShapeKernelIndex(1));
    EXPECT_EQ(1, BlendShapeKernelIndex(3));
    EXPECT_EQ(0, BlendShapeKernelIndex(5));
    EXPECT_EQ(2, BlendShapeKernelIndex(7));
    // Valid flags always include bit 0 and stay below 8: 2 and 6 lack that bit, 9 and 17 go beyond
    // the range.
    for (uint32_t flags : {1u, 3u, 5u, 7u})
        EXPECT_TRUE(IsValidSkinChannelFlags(flags));
    for (uint32_t flags : {0u, 2u, 6u, 9u, 17u})
        EXPECT_FALSE(IsValidSkinChannelFlags(flags));
}

TEST_F(SkinningTest, SkinningWaitsForItsShaderAndDispatchesOneGroupPer64Vertices)
{
    SkinSources sources;
    // The loader still fails here. The call must return without touching a shader or opening a
    // debug group.
    SkinOnGPU(*device, sources, nullptr, nullptr, nullptr, 130, 4, 3);
    EXPECT_EQ(1, s_LoadTries);
    EXPECT_TRUE(skinning.calls.empty());
    EXPECT_TRUE(Lines("BeginDebugGroup").empty());

    s_Available = true;  // loaded on the next call
    SkinOnGPU(*device, sources, nullptr, nullptr, nullptr, 130, 4, 3);
    // Four bones with flags 3 select kernel 12 + 1 = 13, and 130 vertices need three groups of 64,
    // the last one partly filled.
    const std::vector<std::string> expected = {"value k13 g_VertCount=130 size=4", "buffer k13 inMatrices", "buffer k13 inVertices",
        "buffer k13 inSkin", "buffer k13 outVertices", "dispatch k13 3x1x1"};
    EXPECT_EQ(expected, skinning.calls);
    EXPECT_EQ(1u, Lines("BeginDebugGroup ComputeSkinningDispatch").size());
    EXPECT_EQ(1u, Lines("EndDebugGroup ComputeSkinningDispatch").size());

    skinning.calls.clear();
    SkinOnGPU(*device, sources, nullptr, nullptr, nullptr, 64, 4, 2);  // no positions: refused
    EXPECT_TRUE(skinning.calls.empty());
    SkinOnGPU(*device, sources, nullptr, nullptr, nullptr, 64, 3, 1);  // the shader rejects kernel -1
    EXPECT_EQ("dispatch k-1 1x1x1", skinning.calls.back());
    // One failed and one successful load; the later calls reuse the shader.
    EXPECT_EQ(2, s_LoadTries);
}

TEST_F(SkinningTest, BlendShapesSetTheirValuesAndSkipEmptyRanges)
{
    s_Available = true;
    // The range is empty, so nothing is set or dispatched even though the shader could be loaded.
    ApplyBlendShapes(*device, nullptr, nullptr, 10, 0, 7, 0.5f);
    EXPECT_TRUE(blendShape.calls.empty());
    ApplyBlendShapes(*device, nullptr, nullptr, 10, 65, 7, 0.5f);
    // Flags 7 select kernel 2, and 65 vertices just spill into a second group of 64.
    const std::vector<std::string> expected = {"value k2 g_FirstVert=10 size=4", "value k2 g_VertCount=65 size=4",
        "value k2 g_Weight=0.500000 size=4", "buffer k2 inOutMeshVertices", "buffer k2 inBlendShapeVertices", "dispatch k2 2x1x1"};
    EXPECT_EQ(expected, blendShape.calls);

    // Tangents without normals (flags 5): no kernel reads that layout, nothing is dispatched.
    blendShape.calls.clear();
    // BlendShapeKernelIndex returns 0 for these flags, so its result alone does not reveal the
    // refusal.
    ApplyBlendShapes(*device, nullptr, nullptr, 10, 65, 5, 0.5f);
    EXPECT_TRUE(blendShape.calls.empty());
}

TEST_F(RecordingDeviceTest, SkinMatricesAreUploadedOnceTheirJobIsDone)
{
    GfxBufferDesc desc;
    desc.size = 2 * 64;
    GfxBuffer* buffer = device->CreateBuffer(desc);
    SharedMatrixData* data = SharedMatrixData::Create(kMemTempJobAlloc, 2);
    data->matrices[0].SetIdentity();
    data->matrices[1].SetTranslate(Vector3f(1, 2, 3));
    // UploadSkinMatrices gives up one reference. The extra one keeps the data alive so that its
    // count can still be read afterwards, and the Release below drops it.
    data->AddRef();
    UploadSkinMatrices(*device, buffer, *data);
    EXPECT_EQ(1, data->refCount.load());
    const float* uploaded = reinterpret_cast<const float*>(device->GetBufferData(buffer));
    EXPECT_EQ(1.0f, uploaded[0]);
    // The second matrix starts at float 16, and element 13 of a column-major matrix is the y
    // translation, here 2.
    EXPECT_EQ(2.0f, uploaded[16 + 13]);
    EXPECT_EQ(1u, Lines("SetComputeBufferData buf#1 offset=0 size=128").size());
    data->Release();
    device->DeleteBuffer(buffer);
}
