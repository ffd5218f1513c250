// Parameter streams: layout, defaults, patches and decoding to names and values.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Builds parameter layouts by hand and checks the byte streams made from them. Parameters are
// added first, Finalize then sorts them, and PrepareValues or PrepareSheetValues writes loose
// values, constant buffer values, textures and buffers in that order, with marks between the
// sections. Most checks read the stream back as 32-bit words. Tests on the recording device also
// cover what it logs after decoding such a stream, which program types it refuses, and matrices
// taken from its built-in values.
struct ProgramsOnDevice : gfxtest::RecordingDeviceTest
{
};

// Copies the bytes instead of casting the pointer, so alignment and aliasing rules are respected
// for any offset. There is no range check: the caller keeps at + 4 within the stream, which is why
// tests assert the size first.
uint32_t U32At(const dynamic_array<uint8_t>& s, size_t at)
{
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
}

TEST(GpuProgramParameters, EmptyProgramStreamIs20Bytes)
{
    GpuProgramParameters params;
    params.Finalize();
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    // Both sheets, the patch list and the missing flag are optional and null here.
    params.PrepareValues(nullptr, nullptr, stream, 0, nullptr, nullptr);
    ASSERT_EQ(20u, stream.size());
    // In order: the mark that ends the loose values, a texture count of 0, the word that closes
    // the buffers, and two trailing zero words.
    const uint32_t expected[5] = {0xFFFF, 0, 0xFFFFFFFFu, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(expected[i], U32At(stream, i * 4)) << i;
}

TEST(GpuProgramParameters, SortedLayoutSizesAndZeroFill)
{
    GpuProgramParameters params;
    // Added as tint, scale, array, but Finalize puts the scalar in front, so _ParamScale becomes
    // the first value although it was added second.
    params.AddVectorParam("_ParamTint", 0, 0, kShaderParamFloat, 3, -1, -1, nullptr);
    params.AddVectorParam("_ParamScale", 1, 0, kShaderParamFloat, 1, -1, -1, nullptr);
    params.AddVectorParam("_ParamArray", 2, 3, kShaderParamFloat, 4, -1, -1, nullptr);
    params.Finalize();
    ASSERT_EQ(1u, params.GetScalarCount());
    EXPECT_EQ(2u, params.GetVectorCount());
    EXPECT_EQ(FastPropertyName::PropertyToID("_ParamScale"), params.GetValues()[0].name);

    ShaderPropertySheet sheet(kMemShader);
    sheet.SetFloat(FastPropertyName("_ParamScale"), 0, 2.5f);
    // The program declares three elements and the sheet supplies two, which leaves the third to
    // the zero fill.
    const Vector4f two[2] = {Vector4f(1, 2, 3, 4), Vector4f(5, 6, 7, 8)};
    sheet.SetArray(FastPropertyName("_ParamArray"), kShaderPropVector, two, 2);
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    params.PrepareValues(&sheet, nullptr, stream, 0, nullptr, nullptr);
    // scalar: header + 4; tint (missing, default zero): header + 16; array of 3: header + 48.
    EXPECT_EQ((1u << 16) | 0u, U32At(stream, 0));
    float scale;
    std::memcpy(&scale, stream.data() + 4, 4);
    EXPECT_EQ(2.5f, scale);
    // The scalar takes 4 + 4 = 8 bytes and the tint 4 + 16 = 20, because its three components are
    // widened to a full vector. The array header therefore starts at byte 28.
    const size_t arrayHeader = 8 + 20;
    // The high half of a header is the element count, the low half the value's place in sorted
    // order and not its bind index. The scale is bound at 1 yet its header carries 0; the array is
    // third and carries 2.
    EXPECT_EQ((3u << 16) | 2u, U32At(stream, arrayHeader));
    float third[4];
    // The third element lies behind the 4-byte header and two elements of 16 bytes each.
    std::memcpy(third, stream.data() + arrayHeader + 4 + 32, 16);
    EXPECT_EQ(0.0f, third[0]);
    EXPECT_EQ(kStreamEndMark, U32At(stream, arrayHeader + 4 + 48));
}

TEST(GpuProgramParameters, BuiltinMatrixSlots)
{
    GpuProgramParameters params;
    // The two matrices are treated differently: the object matrix is reachable only through its
    // built-in slot 0, while the view matrix fills slot 2 and also stays in the value list. That
    // leaves one value in the list.
    params.AddMatrixParam("sedge_ObjectToWorld", 0, 0, kShaderParamFloat, 4, 4, -1, -1, nullptr);
    params.AddMatrixParam("sedge_MatrixV", 64, 0, kShaderParamFloat, 4, 4, -1, -1, nullptr);
    params.Finalize();
    EXPECT_EQ(0, params.GetBuiltinMatrix(0).bindIndex);
    EXPECT_EQ(64, params.GetBuiltinMatrix(2).bindIndex);
    ASSERT_EQ(1u, params.GetValues().size());
    EXPECT_EQ(FastPropertyName::PropertyToID("sedge_MatrixV"), params.GetValues()[0].name);
}

TEST(GpuProgramParameters, PatchesRecordGlobalValuesOnly)
{
    GpuProgramParameters params;
    params.AddVectorParam("_PatchLocal", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    params.AddVectorParam("_PatchGlobal", 1, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    params.AddTextureParam("_PatchTex", 0, -1, false, 2, nullptr);
    params.Finalize();
    ShaderPropertySheet local(kMemShader), global(kMemShader);
    // Each vector is set in just one of the two sheets, and the texture in neither, which is what
    // raises the missing flag.
    local.SetVector(FastPropertyName("_PatchLocal"), Vector4f(1, 1, 1, 1), 0);
    global.SetVector(FastPropertyName("_PatchGlobal"), Vector4f(2, 2, 2, 2), 0);
    ParameterPatchList patches;
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    bool missing = false;
    params.PrepareValues(&local, &global, stream, 100, &patches, &missing);
    ASSERT_EQ(1u, patches.rows[ParameterPatchList::kVectors].size());
    EXPECT_EQ(FastPropertyName::PropertyToID("_PatchGlobal"), patches.rows[ParameterPatchList::kVectors][0].name);
    // The offset points at the value, not its header, and includes the base of 100 passed in: 100
    // + 4 + 16 for the local vector, + 4 for the global one's header = 124.
    EXPECT_EQ(100u + 4 + 16 + 4, patches.rows[ParameterPatchList::kVectors][0].streamOffset);
    EXPECT_TRUE(missing);
}

// A draw's sheet gives its stream only what it sets, in the program's order: a value
// zero-filled past the elements the sheet holds, a texture of the program's dimension,
// a buffer; appended to what the stream holds, whether the bound was worked out or not.
TEST(GpuProgramParameters, ASheetsStreamHoldsOnlyWhatTheSheetSets)
{
    // One case: whether Finalize runs, what the sheet sets, and how many bytes the stream already
    // holds. The byte count must be a multiple of 4, since the expected stream is built from whole
    // words; wrongDimension has an effect only together with texture.
    struct Row
    {
        const char* what;
        bool finalized, loose, array, texture, wrongDimension, buffer;
        size_t before;
    };
    const Row rows[] = {
        {"an empty sheet", true, false, false, false, false, false, 0},
        {"everything", true, true, true, true, false, true, 0},
        {"after bytes already there", true, true, true, true, false, true, 12},
        {"no bound worked out", false, true, true, true, false, true, 0},
        {"a texture of another dimension", true, false, false, true, true, false, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        GpuProgramParameters params;
        params.AddVectorParam("_SheetLoose", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
        // Placing the array in a constant buffer moves it to the second section, so both sections
        // and both end marks are exercised.
        const int32_t block = params.AddConstantBuffer("SheetBlock", 64, 1, 0);
        params.AddVectorParam("_SheetArray", 0, 3, kShaderParamFloat, 4, block, -1, nullptr);
        params.AddTextureParam("_SheetTex", 3, 1, false, 2, nullptr);
        params.AddBufferParam("_SheetBuf", 5, nullptr);
        // One row skips this step, and the expected words are built without regard to it: the
        // output must be the same either way.
        if (row.finalized)
            params.Finalize();
        ShaderPropertySheet sheet(kMemShader);
        if (row.loose)
            sheet.SetVector(FastPropertyName("_SheetLoose"), Vector4f(1, 2, 3, 4), 0);
        const Vector4f two[2] = {Vector4f(5, 6, 7, 8), Vector4f(9, 10, 11, 12)};
        if (row.array)
            sheet.SetArray(FastPropertyName("_SheetArray"), kShaderPropVector, two, 2);
        if (row.texture)
            sheet.SetTextureID(FastPropertyName("_SheetTex"), 77, row.wrongDimension ? 3 : 2, 0);
        if (row.buffer)
            sheet.SetBuffer(FastPropertyName("_SheetBuf"), 0x1234, 0);

        dynamic_array<uint32_t> expected(kMemTempAlloc);
        for (size_t i = 0; i < row.before / 4; ++i)
            expected.push_back(0xABABABABu);
        // Appends the raw bits of each float, so the comparison with the stream is exact and works
        // on the same words as the headers.
        auto floats = [&](const float* f, size_t n) {
            for (size_t i = 0; i < n; ++i)
            {
                uint32_t w;
                std::memcpy(&w, &f[i], 4);
                expected.push_back(w);
            }
        };
        if (row.loose)
        {
            expected.push_back((1u << 16) | 0u);
            floats(Vector4f(1, 2, 3, 4).GetPtr(), 4);
        }
        expected.push_back(kStreamEndMark);
        // The header announces the declared count of 3, not the 2 elements set, and a zero vector
        // makes up the difference: 4 + 48 bytes.
        if (row.array)
        {
            expected.push_back((3u << 16) | 0u);
            floats(two[0].GetPtr(), 4);
            floats(two[1].GetPtr(), 4);
            const float zero[4] = {};
            floats(zero, 4);
        }
        // This mark belongs to the constant buffer and is written even when the sheet sets nothing
        // in it. An empty sheet thus gives 6 words, 24 bytes, against 20 for a program without
        // constant buffers.
        expected.push_back(kStreamEndMark);
        // A texture whose dimension differs from the program's is left out entirely and not
        // counted.
        const bool texture = row.texture && !row.wrongDimension;
        expected.push_back(texture ? 1u : 0u);
        if (texture)
        {
            // A texture row holds its id, the two binding numbers given to AddTextureParam, and
            // the dimension.
            expected.push_back(77);
            expected.push_back(3);
            expected.push_back(1);
            expected.push_back(2);
        }
        // Buffers have no count in front of them; the 0xFFFFFFFF word that follows ends their
        // section.
        if (row.buffer)
        {
            expected.push_back(0);
            expected.push_back(0x1234);
        }
        expected.push_back(0xFFFFFFFFu);
        expected.push_back(0);
        expected.push_back(0);

        dynamic_array<uint8_t> stream(kMemTempAlloc);
        // The earlier bytes carry a pattern so that overwriting them shows up. With everything set
        // the stream adds 30 words, so 12 bytes grow to 12 + 120 = 132.
        stream.resize_initialized(row.before, 0xAB);
        params.PrepareSheetValues(sheet, stream);
        // Has to stop the test on a mismatch, because the loop below reads as many words as
        // expected holds.
        ASSERT_EQ(expected.size() * 4, stream.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(expected[i], U32At(stream, i * 4)) << "word " << i;
    }
}

TEST_F(ProgramsOnDevice, ShaderStreamsAreDecodedToNamesAndValues)
{
    GpuProgramParameters params;
    params.AddVectorParam("_DecodeColor", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    params.AddVectorParam("_DecodeCutoff", 1, 0, kShaderParamFloat, 1, -1, -1, nullptr);
    params.AddTextureParam("_DecodeTex", 3, -1, false, 2, nullptr);
    params.Finalize();
    dynamic_array<uint8_t> code(kMemTempAlloc);
    // A single byte is enough here, as the recording device is not given real shader code.
    code.push_back(1);
    GpuProgramCreateParams create;
    GpuProgram* program = device->CreateGpuProgram(kShaderGpuProgramGLES3, code, create);
    ASSERT_NE(nullptr, program);
    EXPECT_TRUE(program->IsSupported());

    ShaderPropertySheet material(kMemShader);
    material.SetVector(FastPropertyName("_DecodeColor"), Vector4f(1, 0.5f, 0, 1), 0);
    material.SetFloat(FastPropertyName("_DecodeCutoff"), 0, 0.25f);
    const TextureID texture = device->CreateTextureID();
    material.SetTextureID(FastPropertyName("_DecodeTex"), texture, 2, 0);
    // The same program and parameters serve two stages; the remaining array entries are null.
    const GpuProgram* programs[kShaderTypeCount] = {program, program};
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params, &params};
    SetShadersOnDevice(*device, programs, stages, &material, nullptr);
    const auto lines = Lines("SetShaders");
    ASSERT_EQ(1u, lines.size());
    // The cutoff is printed before the colour, although added after it, because the stream follows
    // the sorted order with scalars first. The 3 after the @ is the texture's bind index.
    EXPECT_NE(std::string::npos, lines[0].find("vs=prog#1 { _DecodeCutoff=(0.25) _DecodeColor=(1 0.5 0 1) _DecodeTex=tex#1@3 }")) << lines[0];
    device->DestroyGpuProgram(program);

    // From here compilation fails. A failed compile still returns an object, which reports itself
    // unsupported and has to be destroyed, whereas a program type that does not fit the renderer
    // returns null.
    device->SetFailures(GfxDeviceRecording::kFailProgramCompile);
    GpuProgram* failed = device->CreateGpuProgram(kShaderGpuProgramGLES3, code, create);
    EXPECT_FALSE(failed->IsSupported());
    device->DestroyGpuProgram(failed);
    EXPECT_EQ(nullptr, device->CreateGpuProgram(kShaderGpuProgramMetalFS, code, create));
}

TEST_F(ProgramsOnDevice, ProgramTypeSupportFollowsTheRenderer)
{
    const struct { int32_t type; bool unsupported; } cases[] = {
        {0, false}, {1, true}, {4, false}, {6, true}, {13, true}, {16, true}, {23, true}, {26, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.unsupported, IsGpuProgramTypeUnsupported(c.type)) << c.type;
    dynamic_array<uint8_t> code(kMemTempAlloc);
    GpuProgramCreateParams create;
    // An unsupported type gives null plus a console message, which the fixture's capture has
    // collected.
    EXPECT_EQ(nullptr, device->CreateGpuProgram(13, code, create));
    EXPECT_TRUE(console.Contains("GpuProgram creation error: shader program type is unrecognised."));
}

TEST_F(ProgramsOnDevice, BuiltinMatrixArraysAreReadWholeFromTheirFirstSlot)
{
    // The cascades' four world-to-shadow matrices: one built-in array over four slots.
    GpuProgramParameters params;
    params.AddMatrixParam("sedge_WorldToShadow", 0, 4, kShaderParamFloat, 4, 4, -1, -1, nullptr);
    params.Finalize();
    ASSERT_EQ(1u, params.GetValues().size());
    // The parameter is named without a digit, the built-in slots with one. The array is read from
    // slot 0 onwards, so the four slots have to be adjacent.
    const int first = FastPropertyName("sedge_WorldToShadow0").BuiltinIndex();
    for (int i = 0; i < 4; ++i)
        device->GetBuiltinParamValuesForWrite().matrices[first + i].SetTranslate(Vector3f(float(i + 1), 0, 0));
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    // With both sheets null, the matrices can only come from the built-in values written to the
    // device above.
    params.PrepareValues(nullptr, nullptr, stream, 0, nullptr, nullptr);
    ASSERT_GE(stream.size(), 4u + 4 * 64);
    for (int i = 0; i < 4; ++i)
    {
        // Float 12 of a column-major matrix is its x translation. For cascade 2 that is byte 4 +
        // 128 + 48 = 180, where 3 is expected.
        float x;
        std::memcpy(&x, stream.data() + 4 + i * 64 + 12 * 4, 4);
        EXPECT_EQ(float(i + 1), x) << "cascade " << i;
    }
}
