// Struct arrays in instancing blocks, read back from linked programs on Mesa's
// OpenGL ES: the struct record (base offset, element size, element count) with
// its members at their offsets inside it, and the programs whose structs
// cannot be measured or lie outside a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Tools/GLESFrame/FrameScene.h"

namespace
{
const char kFragment[] = R"(
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out vec4 color;
void main()
{
    color = vec4(1.0);
}
#endif
)";

// A vertex stage whose per-instance block is `declarations`, read by instance.
std::string Program(const std::string& declarations, const std::string& use)
{
    return "#ifdef VERTEX\n#version 300 es\n" + declarations + "\nin vec3 in_POSITION0;\nvoid main()\n{\n    gl_Position = " +
        use + ";\n}\n#endif\n" + kFragment;
}
} // namespace

TEST(GLESStructReflection, InstancingStructArraysBecomeStructRecords)
{
    glestest::DeviceFixture fixture(3);
    ASSERT_NE(nullptr, fixture.device);
    ComputeInstancingCaps();
    ASSERT_TRUE(IsInstancingAvailable());
    const std::string struct2 = "struct D { highp vec4 pad; highp mat4 m; highp vec4 c; };\n";
    const struct Case
    {
        const char* what;
        std::string text;
        const char* error;  // null: one struct record is expected
    } cases[] = {
        {"struct array in an instancing block",
            Program(struct2 + "layout(std140) uniform SedgeInstancing_PerDraw0 { D PerDraw0Array[8]; };",
                "PerDraw0Array[gl_InstanceID].m * vec4(in_POSITION0, 1.0) + PerDraw0Array[gl_InstanceID].c "
                "+ PerDraw0Array[gl_InstanceID].pad"),
            nullptr},
        {"a single element cannot be measured",
            Program(struct2 + "layout(std140) uniform SedgeInstancing_PerDraw0 { D PerDraw0Array[1]; };",
                "PerDraw0Array[0].m * vec4(in_POSITION0, 1.0) + PerDraw0Array[0].c + PerDraw0Array[0].pad"),
            "GLSL: Cannot determine the struct size for 'PerDraw0Array[0]."},
        {"outside a block",
            Program(struct2 + "uniform D PerDraw0Array[2];",
                "PerDraw0Array[gl_InstanceID].m * vec4(in_POSITION0, 1.0) + PerDraw0Array[gl_InstanceID].c "
                "+ PerDraw0Array[gl_InstanceID].pad"),
            "GLSL: struct parameter 'PerDraw0Array[0].m' resides outside of a uniform block."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        glestest::ConsoleCapture console;
        GpuProgramCreateParams params;
        GpuProgram* program = glesframe::MakeProgram(*fixture.device, c.text, params);
        ASSERT_NE(nullptr, program);
        ASSERT_TRUE(program->IsSupported());
        const GpuProgramParameters& p = params.parameters;
        if (c.error != nullptr)
        {
            EXPECT_TRUE(console.Contains(c.error)) << glestest::Console();
            for (const ConstantBufferParam& cb : p.GetConstantBuffers())
                EXPECT_TRUE(cb.structs.empty());
        }
        else
        {
            EXPECT_FALSE(console.Contains("GLSL:")) << glestest::Console();
            ASSERT_EQ(1u, p.GetConstantBuffers().size());
            const ConstantBufferParam& cb = p.GetConstantBuffers()[0];
            EXPECT_EQ(1, cb.kind);
            ASSERT_EQ(1u, cb.structs.size());
            const StructParameter& s = cb.structs[0];
            EXPECT_EQ(FastPropertyName::PropertyToID("PerDraw0Array"), s.name);
            EXPECT_EQ(0, s.index);
            EXPECT_EQ(96, s.structSize);
            EXPECT_EQ(8, s.arraySize);
            // Members at their offsets inside the struct, whatever order the compiler lists them in.
            std::vector<std::pair<std::string, int32_t>> members;
            for (const StructMember& m : s.members)
                members.push_back({FastPropertyName::FromID(m.name).GetName(), m.index});
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
            EXPECT_EQ((std::vector<std::pair<std::string, int32_t>>{{"pad", 0}, {"m", 16}, {"c", 80}}), members);
            // The instancing batcher takes the layout: eight instances a fill.
            const GpuProgramParameters* stages[kShaderTypeCount] = {&p};
            InstancingBatcher batcher;
            batcher.Prepare(stages);
            EXPECT_EQ(8u, batcher.GetMaxInstanceCount());
        }
        fixture.device->DestroyGpuProgram(program);
    }
}
