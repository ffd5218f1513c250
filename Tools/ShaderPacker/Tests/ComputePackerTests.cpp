// A compute shader made by the packer, stored and loaded, dispatched on the
// OpenGL ES device (Mesa, ES 3.2 context) and its buffer read back; the
// built-in skinning and blend-shape shaders packed by the data builder and run
// the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/GpuSkinning.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace
{
// Turns names into the property IDs by which the tests look up kernels, buffers and uniforms. The
// first test feeds the packer bad sources and then a good file, with no device fixture involved.
// The second sends a packed shader through bytes into a fresh object, wakes it on a device and
// checks the arithmetic of two kernels. The third builds the resource file, loads two shaders from
// it by name and drives them through the device's own skinning and blend-shape calls. Each device
// test captures the console first, so its last checks also cover messages from loading and
// dispatch.
int32_t ID(const char* name) { return FastPropertyName::PropertyToID(name); }

// One shader object takes all the rejected sources and then the good file, so a failed pack must
// leave it usable.
TEST(ComputePacker, SourcesAreCheckedAndKernelsNamed)
{
    gameobject_test::EnsureEngine();
    ComputeShader* shader = Object::Produce<ComputeShader>();
    std::string error;
    EXPECT_FALSE(PackComputeShaderText("#version 310 es\n#pragma kernel A\nvoid main() {}\n", "X", *shader, error));
    EXPECT_NE(std::string::npos, error.find("#version")) << error;
    EXPECT_FALSE(PackComputeShaderText("void main() {}\n", "X", *shader, error));
    EXPECT_NE(std::string::npos, error.find("no '#pragma kernel Name' line")) << error;
    EXPECT_FALSE(PackComputeShaderText("#pragma kernel 9bad\n", "X", *shader, error));
    EXPECT_NE(std::string::npos, error.find("line 1")) << error;
    EXPECT_FALSE(PackComputeShaderText("#pragma kernel A\nlayout(local_size_x = 1) in;\nvoid main() { undefined(); }\n", "X",
        *shader, error));
    EXPECT_NE(std::string::npos, error.find("kernel A: glslang rejects the program")) << error;
    // None of the four failures may have left a variant behind.
    EXPECT_TRUE(shader->GetVariants().empty());

    // The shader's name comes from the file name here, whereas the text calls above pass "X"
    // themselves.
    ASSERT_TRUE(PackComputeShaderFile(SEDGE_SOURCE_DIR "/Tools/ShaderPacker/Tests/ScaleAdd.compute", *shader, error)) << error;
    EXPECT_STREQ("ScaleAdd", shader->GetName());
    ASSERT_EQ(1u, shader->GetVariants().size());
    const ComputeShaderVariant& v = shader->GetVariants()[0];
    EXPECT_EQ(kGfxRendererOpenGLES3x, v.targetRenderer);
    EXPECT_EQ(3, v.targetLevel);
    ASSERT_EQ(2u, v.kernels.size());
    // Kernels keep an order that callers index by: Scale is 0 and Fill is 1, as the dispatch test
    // relies on too.
    EXPECT_EQ(ID("Fill"), v.kernels[1].name);
    EXPECT_EQ(64u, v.kernels[0].threadGroupSize.values[0]);
    EXPECT_EQ(1u, v.kernels[0].threadGroupSize.values[1]);
    DestroyObjectImmediate(shader);
}

TEST(ComputePacker, PackedShaderDispatchesOnTheOpenGLESDeviceAndReadsBack)
{
    gameobject_test::EnsureEngine();
    ComputeShader* packed = Object::Produce<ComputeShader>();
    std::string error;
    ASSERT_TRUE(PackComputeShaderFile(SEDGE_SOURCE_DIR "/Tools/ShaderPacker/Tests/ScaleAdd.compute", *packed, error)) << error;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    packed->WriteBinary(writer);
    // Destroying the packed object leaves the bytes as the one source for the loaded shader.
    DestroyObjectImmediate(packed);

    // Declared before the fixture, so it is destroyed after it and is already listening while the
    // device is set up.
    glestest::ConsoleCapture console;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    ASSERT_TRUE(GetGraphicsCaps().SupportsCompute());
    ComputeShader* shader = Object::Produce<ComputeShader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
    // Must follow ReadBinary; the kernel count and device programs are checked once this has run.
    shader->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_EQ(2, shader->GetKernelCount()) << glestest::Console();
    const int32_t scale = shader->FindKernel(ID("Scale"));
    const int32_t fill = shader->FindKernel(ID("Fill"));
    ASSERT_EQ(0, scale);
    ASSERT_NE(nullptr, shader->GetKernels()[scale].program) << glestest::Console();
    // The device found the constant buffer and the loose uniform.
    EXPECT_EQ(1, shader->GetConstantBufferCount());
    EXPECT_EQ(1u, shader->GetParameters().count(ID("_Offset")));

    {
        // 128 elements of 4 bytes. The inner scope releases the buffer while the device is still
        // alive.
        ComputeBuffer buffer(128, 4, kComputeBufferStructured, 0);
        ASSERT_NE(nullptr, buffer.GetGfxBuffer());
        std::vector<float> input(128);
        for (int i = 0; i < 128; ++i)
            input[size_t(i)] = float(i);
        buffer.SetData(input.data(), 128 * 4, 0);
        // The handle is the device buffer's address as an integer, so it is valid only as long as
        // the buffer lives.
        const ComputeBufferHandle handle = ComputeBufferHandle(uintptr_t(buffer.GetGfxBuffer()));
        shader->SetBuffer(scale, ID("Data"), handle, false);
        const float three = 3.0f;
        shader->SetValue(ID("_Scale"), 4, &three, false);
        // _Offset comes from the pass context's sheet.
        ShaderPassContext context(kMemTempAlloc);
        // Scale adds the x component, 0.5, and Fill writes the y component, 7.
        context.properties.SetVector(FastPropertyName::FromID(ID("_Offset")), Vector4f(0.5f, 7.0f, 0, 0), 0);
        // Two groups of 64 threads cover all 128 elements; one group would leave the second half
        // unscaled.
        ASSERT_TRUE(shader->Dispatch(scale, 2, 1, 1, &context)) << glestest::Console();

        // No expected value is negative, so a readback that writes nothing fails the checks.
        std::vector<float> output(128, -1.0f);
        fixture.device->GetComputeBufferData(buffer.GetGfxBuffer(), output.data(), 128 * 4, 0);
        // Steps of 17 sample both groups: 0 to 51 fall in the first, 68 to 119 in the second.
        // Element 17 gives 17 * 3 + 0.5 = 51.5.
        for (int i = 0; i < 128; i += 17)
            EXPECT_FLOAT_EQ(float(i) * 3.0f + 0.5f, output[size_t(i)]) << i;

        // The second kernel reads the same constant buffer; the first half only.
        shader->SetBuffer(fill, ID("Data"), handle, false);
        // A single group writes elements 0 to 63. Element 64 must keep the 192.5 from the earlier
        // dispatch, which shows where the group ends.
        ASSERT_TRUE(shader->Dispatch(fill, 1, 1, 1, &context)) << glestest::Console();
        fixture.device->GetComputeBufferData(buffer.GetGfxBuffer(), output.data(), 128 * 4, 0);
        EXPECT_FLOAT_EQ(7.0f, output[0]);
        EXPECT_FLOAT_EQ(7.0f, output[63]);
        EXPECT_FLOAT_EQ(64.0f * 3.0f + 0.5f, output[64]);
    }
    DestroyObjectImmediate(shader);
    EXPECT_FALSE(console.Contains("is not set")) << glestest::Console();
    EXPECT_FALSE(console.Contains("ComputeShader")) << glestest::Console();
}

// A buffer of 32-bit words for one kernel binding.
struct WordBuffer
{
    // Owns the device buffer, so a WordBuffer has to outlive the device calls that are given its
    // GetGfxBuffer().
    ComputeBuffer buffer;
    explicit WordBuffer(const std::vector<uint32_t>& words)
        : buffer(words.size(), 4, kComputeBufferStructured, 0)
    {
        // The size is in bytes: 18 words make 72.
        buffer.SetData(words.data(), uint32_t(words.size() * 4), 0);
    }
    ComputeBufferHandle Handle() { return ComputeBufferHandle(uintptr_t(buffer.GetGfxBuffer())); }
};

// Copies the bits instead of converting the value, so 1.0f becomes 0x3F800000. Float weights and
// integer indices can then share one word buffer.
uint32_t Word(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Prefills with -99, a value no test expects, so floats the device did not return stand out.
std::vector<float> ReadFloats(GfxDevice& device, ComputeBuffer& buffer, size_t count)
{
    std::vector<float> out(count, -99.0f);
    device.GetComputeBufferData(buffer.GetGfxBuffer(), out.data(), uint32_t(count * 4), 0);
    return out;
}

TEST(ComputePacker, BuiltinSkinningShadersArePackedAndDeformOnTheOpenGLESDevice)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    {
        DataBuilder builder;
        ASSERT_TRUE(builder.WriteBuiltinResources(SEDGE_SOURCE_DIR "/Data/Shaders", folder)) << builder.GetError();
    }
    glestest::ConsoleCapture console;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    ASSERT_TRUE(GetGraphicsCaps().SupportsCompute());
    // The remap has to be in place before Initialize, so that the resources come from the file
    // just built.
    GetPersistentManager().SetPathRemap("library/sedge default resources", (folder + "/sedge default resources").c_str());
    BuiltinResourcesInstance().Initialize();
    ResetGpuSkinningShaders();
    auto load = [](const char* name) {
        // The cast is unchecked and relies on the type passed to GetResource; a null result stays
        // null and is caught by the asserts below.
        return static_cast<ComputeShader*>(BuiltinResourcesInstance().GetResource(ComputeShader::GetTypeStatic(), name));
    };
    ComputeShader* skinning = load("Internal-Skinning.compute");
    ComputeShader* blend = load("Internal-BlendShape.compute");
    ASSERT_NE(nullptr, skinning);
    ASSERT_NE(nullptr, blend);
    // Kernels in the numbering the skinning paths use, each made on the device.
    ASSERT_EQ(16, skinning->GetKernelCount()) << glestest::Console();
    ASSERT_EQ(3, blend->GetKernelCount()) << glestest::Console();
    // 255 selects the variable bone count kernels, while 1, 2 and 4 select fixed ones. The suffix
    // follows the channel flags: P for positions, N for normals, T for tangents.
    EXPECT_EQ(SkinningKernelIndex(255, kSkinPositions), skinning->FindKernel(ID("SkinVariable_P")));
    EXPECT_EQ(SkinningKernelIndex(1, kSkinPositions | kSkinNormals), skinning->FindKernel(ID("Skin1_PN")));
    EXPECT_EQ(SkinningKernelIndex(2, kSkinPositions | kSkinNormals | kSkinTangents), skinning->FindKernel(ID("Skin2_PNT")));
    EXPECT_EQ(SkinningKernelIndex(4, kSkinPositions | kSkinTangents), skinning->FindKernel(ID("Skin4_PT")));
    EXPECT_EQ(BlendShapeKernelIndex(kSkinPositions | kSkinNormals), blend->FindKernel(ID("BlendShape_PN")));
    for (int32_t k = 0; k < skinning->GetKernelCount(); ++k)
        EXPECT_NE(nullptr, skinning->GetKernels()[k].program) << k;

    {
        // Two bones with normals, through the device's skinning: bone 0 moves by (1, 2, 3), bone 1 doubles.
        std::vector<uint32_t> bones(32, 0);
        // Each matrix takes 16 words with its diagonal at every fifth. Bone 1 keeps 1 in the last
        // diagonal entry, so it doubles x, y and z but not w.
        for (int i = 0; i < 4; ++i)
        {
            bones[size_t(i * 5)] = Word(1.0f);
            bones[size_t(16 + i * 5)] = Word(i < 3 ? 2.0f : 1.0f);
        }
        // Words 12 to 14 hold bone 0's translation, so matrices are stored column by column.
        bones[12] = Word(1.0f);
        bones[13] = Word(2.0f);
        bones[14] = Word(3.0f);
        // Vertex 0 follows bone 0, vertex 1 both halves; vertex 2's only weighted bone is past the buffer.
        WordBuffer matrices(bones);
        // Four words per vertex: two weights, then two bone indices. Vertex 2 names bone 7
        // although the buffer holds two.
        WordBuffer skin({Word(1.0f), Word(0.0f), 0, 1, Word(0.5f), Word(0.5f), 0, 1, Word(1.0f), Word(0.0f), 7, 1});
        // Six floats per vertex, position then normal. Vertex 1 is at (2, 0, 0) with normal (0, 1,
        // 0).
        WordBuffer source({Word(1), Word(1), Word(1), Word(0), Word(0), Word(1), Word(2), Word(0), Word(0), Word(0),
            Word(1), Word(0), Word(5), Word(5), Word(5), Word(1), Word(0), Word(0)});
        // Starts at -1, so the zeros expected for vertex 2 must really be written.
        WordBuffer destination(std::vector<uint32_t>(18, Word(-1.0f)));
        SkinSources sources;
        sources.vertices = source.buffer.GetGfxBuffer();
        sources.skin = skin.buffer.GetGfxBuffer();
        fixture.device->SkinOnGPU(sources, nullptr, matrices.buffer.GetGfxBuffer(), destination.buffer.GetGfxBuffer(), 3, 2,
            kSkinPositions | kSkinNormals);
        const std::vector<float> out = ReadFloats(*fixture.device, destination.buffer, 18);
        // Vertex 1 averages (3, 2, 3) from bone 0 and (4, 0, 0) from bone 1 to (3.5, 1, 1.5). Its
        // normal becomes 0.5 * 1 + 0.5 * 2 = 1.5, so skinning does not renormalise.
        const float expected[18] = {2, 3, 4, 0, 0, 1, 3.5f, 1, 1.5f, 0, 1.5f, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 18; ++i)
            EXPECT_FLOAT_EQ(expected[i], out[size_t(i)]) << "float " << i;
    }
    {
        // Positions and normals; the frame's records start at record 1: vertex 2 moves by half of
        // (1, 1, 1) with its normal, vertex 0 by half of (2, 0, 0); record 0 (vertex 3) is another frame's.
        WordBuffer mesh(std::vector<uint32_t>(24, Word(1.0f)));
        // A record is ten words: the vertex index, a position delta, a normal delta and three more
        // words left at zero here.
        WordBuffer shapes({3, Word(9), Word(9), Word(9), 0, 0, 0, 0, 0, 0,
                           2, Word(1), Word(1), Word(1), 0, 0, Word(1), 0, 0, 0,
                           0, Word(2), 0, 0, 0, 0, 0, 0, 0, 0});
        // First record 1, two records, weight 0.5.
        fixture.device->ApplyBlendShapes(mesh.buffer.GetGfxBuffer(), shapes.buffer.GetGfxBuffer(), 1, 2,
            kSkinPositions | kSkinNormals, 0.5f);
        const std::vector<float> out = ReadFloats(*fixture.device, mesh.buffer, 24);
        // Vertex 0's x is 1 + 0.5 * 2 = 2. Vertex 3 stays at 1; had record 0 been applied, its
        // position would read 5.5.
        const float expected[24] = {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.5f, 1.5f, 1.5f, 1, 1, 1.5f, 1, 1, 1, 1, 1, 1};
        for (int i = 0; i < 24; ++i)
            EXPECT_FLOAT_EQ(expected[i], out[size_t(i)]) << "float " << i;
    }
    // Runs before UnloadAll, while the skinning shaders are still loaded.
    ResetGpuSkinningShaders();
    BuiltinResourcesInstance().UnloadAll();
    EXPECT_FALSE(console.Contains("is not set")) << glestest::Console();
    EXPECT_FALSE(console.Contains("ComputeShader")) << glestest::Console();
    EXPECT_FALSE(console.Contains("out of range")) << glestest::Console();
}
}
