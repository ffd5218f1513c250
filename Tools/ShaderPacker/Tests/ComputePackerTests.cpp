// A compute shader made by the packer, stored and loaded, dispatched on the
// OpenGL ES device (Mesa, ES 3.2 context) and its buffer read back.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace
{
int32_t ID(const char* name) { return FastPropertyName::PropertyToID(name); }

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
    EXPECT_TRUE(shader->GetVariants().empty());

    ASSERT_TRUE(PackComputeShaderFile(SEDGE_SOURCE_DIR "/Tools/ShaderPacker/Tests/ScaleAdd.compute", *shader, error)) << error;
    EXPECT_STREQ("ScaleAdd", shader->GetName());
    ASSERT_EQ(1u, shader->GetVariants().size());
    const ComputeShaderVariant& v = shader->GetVariants()[0];
    EXPECT_EQ(kGfxRendererOpenGLES3x, v.targetRenderer);
    EXPECT_EQ(3, v.targetLevel);
    ASSERT_EQ(2u, v.kernels.size());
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
    DestroyObjectImmediate(packed);

    glestest::ConsoleCapture console;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    ASSERT_TRUE(GetGraphicsCaps().SupportsCompute());
    ComputeShader* shader = Object::Produce<ComputeShader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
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
        ComputeBuffer buffer(128, 4, kComputeBufferStructured, 0);
        ASSERT_NE(nullptr, buffer.GetGfxBuffer());
        std::vector<float> input(128);
        for (int i = 0; i < 128; ++i)
            input[size_t(i)] = float(i);
        buffer.SetData(input.data(), 128 * 4, 0);
        const ComputeBufferHandle handle = ComputeBufferHandle(uintptr_t(buffer.GetGfxBuffer()));
        shader->SetBuffer(scale, ID("Data"), handle, false);
        const float three = 3.0f;
        shader->SetValue(ID("_Scale"), 4, &three, false);
        // _Offset comes from the pass context's sheet.
        ShaderPassContext context(kMemTempAlloc);
        context.properties.SetVector(FastPropertyName::FromID(ID("_Offset")), Vector4f(0.5f, 7.0f, 0, 0), 0);
        ASSERT_TRUE(shader->Dispatch(scale, 2, 1, 1, &context)) << glestest::Console();

        std::vector<float> output(128, -1.0f);
        fixture.device->GetComputeBufferData(buffer.GetGfxBuffer(), output.data(), 128 * 4, 0);
        for (int i = 0; i < 128; i += 17)
            EXPECT_FLOAT_EQ(float(i) * 3.0f + 0.5f, output[size_t(i)]) << i;

        // The second kernel reads the same constant buffer; the first half only.
        shader->SetBuffer(fill, ID("Data"), handle, false);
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
}
