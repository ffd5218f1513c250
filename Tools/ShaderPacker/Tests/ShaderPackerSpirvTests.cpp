// The Vulkan half of the shader packer: glslang's reflection into the entry's
// record, one location per varying name for both stages, and a variant of a
// built-in shader compiled to a program pair.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Runtime/Shaders/SerializedShader.h"
#include "Tools/ShaderPacker/ShaderPackerSpirv.h"

namespace
{
// What glslangValidator prints for the linked pair of Textured.glsl.
const char kTexturedReflection[] =
    "Uniform reflection:\n"
    "_Color: offset 144, type 8b52, size 1, index 0, binding -1, stages 17\n"
    "_MainTex_ST: offset 128, type 8b52, size 1, index 0, binding -1, stages 17\n"
    "sedge_MatrixVP: offset 64, type 8b5c, size 1, index 0, binding -1, stages 17\n"
    "sedge_ObjectToWorld: offset 0, type 8b5c, size 1, index 0, binding -1, stages 17\n"
    "_MainTex: offset -1, type 8b5e, size 1, index -1, binding 1, stages 16\n"
    "\n"
    "Uniform block reflection:\n"
    "SedgeGlobals: offset -1, type ffffffff, size 160, index 0, binding 0, stages 1, numMembers 4\n"
    "\n"
    "Buffer variable reflection:\n"
    "\n"
    "Pipeline input reflection:\n"
    "in_COLOR0: offset 0, type 8b52, size 1, index 0, binding -1, stages 1\n";

// Declaration lines of a stage text that carry a location, as "name=location".
std::string Locations(const std::string& text)
{
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        // The search covers the whole line, so indentation or a qualifier such as flat may stand
        // before the layout.
        const size_t at = line.find("layout(location = ");
        if (at == std::string::npos)
            continue;
        // The name runs from the last space to the closing semicolon, which the length leaves out,
        // and 18 is the length of "layout(location = ". So "  flat layout(location = 2) out lowp
        // vec4 vs_COLOR0;" gives "vs_COLOR0=2 ". This relies on one declaration per line with
        // nothing after the semicolon.
        const size_t name = line.rfind(' ');
        out += line.substr(name + 1, line.size() - name - 2) + "=" + line.substr(at + 18, line.find(')', at) - at - 18) + " ";
    }
    return out;
}
}

// Four hand-written reflection texts are read, each into a fresh record, so the parser is tested
// without running glslang. They cover a plain block with a sampler, arrays, a storage block, and
// empty sections.
TEST(ShaderPackerSpirv, ReflectionBecomesTheBlockAndTheSamplers)
{
    SerializedSubProgram record;
    std::string error;
    ASSERT_TRUE(ReadSpirvReflection(kTexturedReflection, record, error)) << error;
    ASSERT_EQ(record.m_ConstantBuffers.size(), 1u);
    const SerializedConstantBuffer& cb = record.m_ConstantBuffers[0];
    EXPECT_STREQ(cb.name.c_str(), "SedgeGlobals");
    // The members fill the block exactly: two 64-byte matrices at 0 and 64, then two 16-byte
    // vectors at 128 and 144, which end at 160.
    EXPECT_EQ(cb.m_Size, 160);
    ASSERT_EQ(cb.m_MatrixParams.size(), 2u);
    ASSERT_EQ(cb.m_VectorParams.size(), 2u);
    for (const SerializedMatrixParameter& m : cb.m_MatrixParams)
    {
        // Members are told apart by name, so the test does not depend on the order in which the
        // reader stores them. Any matrix other than sedge_ObjectToWorld is expected at 64.
        EXPECT_EQ(m.m_Index, std::strcmp(m.name.c_str(), "sedge_ObjectToWorld") == 0 ? 0 : 64) << m.name.c_str();
        EXPECT_EQ(m.m_RowCount, 4);
    }
    for (const SerializedVectorParameter& v : cb.m_VectorParams)
    {
        EXPECT_EQ(v.m_Index, std::strcmp(v.name.c_str(), "_Color") == 0 ? 144 : 128) << v.name.c_str();
        EXPECT_EQ(v.m_Dim, 4);
    }
    ASSERT_EQ(record.m_ConstantBufferBindings.size(), 1u);
    EXPECT_EQ(record.m_ConstantBufferBindings[0].m_Index, 0);
    ASSERT_EQ(record.m_TextureParams.size(), 1u);
    EXPECT_STREQ(record.m_TextureParams[0].name.c_str(), "_MainTex");
    // The sampler's index is its binding from the reflection text. Its offset and block index are
    // both -1 there, as it lies in no block.
    EXPECT_EQ(record.m_TextureParams[0].m_Index, 1);
    EXPECT_EQ(record.m_TextureParams[0].m_Dim, 2);

    // Arrays keep their length under the plain name; a program with no loose values has no block.
    SerializedSubProgram arrays;
    // Four matrices of 64 bytes put _Weights at 256. Its three floats stand 16 bytes apart, so the
    // last begins at 288 and the block ends at 292, which is no multiple of 16 and makes the
    // rounding visible.
    ASSERT_TRUE(ReadSpirvReflection("Uniform reflection:\n"
                                    "sedge_WorldToShadow[0]: offset 0, type 8b5c, size 4, index 0, binding -1, stages 17\n"
                                    "_Weights[0]: offset 256, type 1406, size 3, index 0, binding -1, stages 16\n\n"
                                    "Uniform block reflection:\n"
                                    "SedgeGlobals: offset -1, type ffffffff, size 292, index 0, binding 0, stages 17, numMembers 2\n",
        arrays, error))
        << error;
    ASSERT_EQ(arrays.m_ConstantBuffers.size(), 1u);
    EXPECT_EQ(arrays.m_ConstantBuffers[0].m_Size, 304);  // rounded up to 16
    EXPECT_STREQ(arrays.m_ConstantBuffers[0].m_MatrixParams[0].name.c_str(), "sedge_WorldToShadow");
    EXPECT_EQ(arrays.m_ConstantBuffers[0].m_MatrixParams[0].m_ArraySize, 4);
    // A float array is filed with the vectors; there is no separate list for scalars here.
    EXPECT_EQ(arrays.m_ConstantBuffers[0].m_VectorParams[0].m_ArraySize, 3);

    // A storage block (the instance data of the particle shader's instanced pair) is a buffer at its binding; its
    // member, listed among the uniforms under the block's index, is no loose value.
    SerializedSubProgram storage;
    // A uniform's index picks its block from the list below: 0 is the storage block and 1 is
    // SedgeGlobals. The loose values therefore belong to the second block, and a reader that
    // assumed block 0 would mix them up.
    ASSERT_TRUE(ReadSpirvReflection("Uniform reflection:\n"
                                    "sedge_ParticleInstances: offset 0, type 1405, size 0, index 0, binding -1, stages 17, "
                                    "arrayStride 4, topLevelArrayStride 4\n"
                                    "_Color: offset 64, type 8b52, size 1, index 1, binding -1, stages 17\n"
                                    "sedge_MatrixVP: offset 0, type 8b5c, size 1, index 1, binding -1, stages 17\n\n"
                                    "Uniform block reflection:\n"
                                    "sedge_ParticleInstanceData: offset -1, type ffffffff, size 4, index 0, binding 48, stages 1, "
                                    "numMembers 1\n"
                                    "SedgeGlobals: offset -1, type ffffffff, size 80, index 1, binding 0, stages 1, numMembers 2\n",
        storage, error))
        << error;
    ASSERT_EQ(storage.m_BufferParams.size(), 1u);
    EXPECT_STREQ(storage.m_BufferParams[0].name.c_str(), "sedge_ParticleInstanceData");
    EXPECT_EQ(storage.m_BufferParams[0].m_Index, 48);
    ASSERT_EQ(storage.m_ConstantBuffers.size(), 1u);
    // One vector and one matrix remain, _Color and sedge_MatrixVP. The storage member would raise
    // a count if it were taken for a loose value.
    EXPECT_EQ(storage.m_ConstantBuffers[0].m_VectorParams.size(), 1u);
    EXPECT_EQ(storage.m_ConstantBuffers[0].m_MatrixParams.size(), 1u);
    SerializedSubProgram none;
    // Empty sections are valid input: the call succeeds and leaves the record without a block.
    ASSERT_TRUE(ReadSpirvReflection("Uniform reflection:\n\nUniform block reflection:\n", none, error));
    EXPECT_TRUE(none.m_ConstantBuffers.empty());
}

// Each text breaks one rule of the packing, and the reader has to return false with a message
// instead of filling a record that would bind wrongly. The block in the first case has a name
// other than SedgeGlobals, and the sampler in the second sits on binding 0, where the other texts
// place SedgeGlobals.
TEST(ShaderPackerSpirv, WhatTheVulkanPackingCannotTakeIsRefused)
{
    struct Case
    {
        // Printed when a check fails, to tell which case it was.
        const char* what;
        const char* reflection;
    } cases[] = {
        {"a block of the program's own",
            "Uniform reflection:\nx: offset 0, type 1406, size 1, index 0, binding -1, stages 1\n\n"
            "Uniform block reflection:\nLights: offset -1, type ffffffff, size 16, index 0, binding 2, stages 1, numMembers 1\n"},
        {"a sampler on the block's binding",
            "Uniform reflection:\n_MainTex: offset -1, type 8b5e, size 1, index -1, binding 0, stages 16\n"},
        {"an array of samplers", "Uniform reflection:\n_Maps[0]: offset -1, type 8b5e, size 2, index -1, binding 1, stages 16\n"},
        {"a type without a packing (mat2)", "Uniform reflection:\nm: offset 0, type 8b5a, size 1, index 0, binding -1, stages 1\n"},
        {"members without their block", "Uniform reflection:\n_Color: offset 0, type 8b52, size 1, index 0, binding -1, stages 1\n"},
    };
    for (const Case& c : cases)
    {
        // Record and message are new for each case, so text left by an earlier refusal cannot
        // satisfy the check for a non-empty error.
        SerializedSubProgram record;
        std::string error;
        EXPECT_FALSE(ReadSpirvReflection(c.reflection, record, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Vulkan links the stages by location and not by name, so a varying numbered separately in each
// stage could read another one's data. The fragment block lists vs_COLOR0 first on purpose:
// numbering by its own order would give it 0 instead of 2.
TEST(ShaderPackerSpirv, EveryVaryingTakesOneLocationInBothStages)
{
    // The stages declare their varyings in different orders (and one only in the vertex stage).
    const std::string variant = "uniform highp vec4 _Color;\n"
                                "#ifdef VERTEX\n"
                                "in highp vec4 in_POSITION0;\n"
                                "out highp vec2 vs_TEXCOORD0;\n"
                                "out highp float vs_UNUSED;\n"
                                "  flat out lowp vec4 vs_COLOR0;\n"
                                "void main() { gl_Position = in_POSITION0; }\n"
                                "#endif\n"
                                "#ifdef FRAGMENT\n"
                                "flat in lowp vec4 vs_COLOR0;\n"
                                "in highp vec2 vs_TEXCOORD0;\n"
                                "layout(location = 0) out mediump vec4 SV_Target0;\n"
                                "#endif\n";
    // Both texts are made from the whole variant, with the VERTEX and FRAGMENT blocks still in
    // them; the stage name passed in selects the define.
    const std::string vertex = SpirvStageText("VERTEX", variant), fragment = SpirvStageText("FRAGMENT", variant);
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with test. GLSL ES requires the version line to come first.
    EXPECT_EQ(vertex.rfind("#version 310 es\n#define VERTEX 1\n", 0), 0u);
    // The vertex block's outputs, then the fragment block's inputs at the same locations.
    EXPECT_EQ(Locations(vertex), "vs_TEXCOORD0=0 vs_UNUSED=1 vs_COLOR0=2 vs_COLOR0=2 vs_TEXCOORD0=0 SV_Target0=0 ");
    // Locations does no preprocessing and sees both blocks in either text, so the two lists must
    // be equal. SV_Target0 keeps the location it was written with; sharing 0 with vs_TEXCOORD0 is
    // no clash, as fragment outputs and varyings are numbered apart.
    EXPECT_EQ(Locations(fragment), Locations(vertex));
    // The layout goes after an interpolation qualifier, where GLSL ES wants it; attributes are left to glslang.
    EXPECT_NE(vertex.find("  flat layout(location = 2) out lowp vec4 vs_COLOR0;"), std::string::npos);
    // The newline in front of "in" shows that the line was left without any layout.
    EXPECT_NE(vertex.find("\nin highp vec4 in_POSITION0;\n"), std::string::npos);
}

// Here the real source file goes through glslang, so the record comes from a true reflection, and
// the packed bytes are then walked by offset.
TEST(ShaderPackerSpirv, ABuiltinShadersVariantCompilesToAProgramPair)
{
    std::ifstream in(std::string(SEDGE_SOURCE_DIR) + "/Data/Shaders/Textured.glsl");
    std::stringstream source;
    source << in.rdbuf();
    // A file that cannot be opened yields an empty string, which stops the test here and not later
    // with a misleading compile error.
    ASSERT_FALSE(source.str().empty());
    SerializedSubProgram record;
    std::vector<uint8_t> code;
    std::string error;
    ASSERT_TRUE(CompileStagePairToSpirv(SpirvStageText("VERTEX", source.str()), SpirvStageText("FRAGMENT", source.str()), record,
        code, error))
        << error;
    ASSERT_EQ(record.m_TextureParams.size(), 1u);
    EXPECT_EQ(record.m_TextureParams[0].m_Index, int32_t(kSpirvFirstSamplerBinding));
    ASSERT_EQ(record.m_ConstantBuffers.size(), 1u);
    // The same size as in the hand-written reflection of this source above, which ties that sample
    // to what glslang reports.
    EXPECT_EQ(record.m_ConstantBuffers[0].m_Size, 160);
    // "SPV2", the vertex part's length, then two program blocks each holding SPIR-V after its 44 bytes.
    ASSERT_GT(code.size(), 8u + 2 * 44);
    uint32_t magic = 0, vertexBytes = 0, spirv = 0;
    std::memcpy(&magic, code.data(), 4);
    std::memcpy(&vertexBytes, code.data() + 4, 4);
    EXPECT_EQ(magic, uint32_t(kSpirvProgramPairMagic));
    // The sum is widened to 64 bits so that a huge length cannot wrap round and pass.
    ASSERT_LT(uint64_t(vertexBytes) + 8 + 44, code.size());
    std::memcpy(&spirv, code.data() + 8 + 44, 4);
    // This is the magic number that opens every SPIR-V module, so finding it confirms the offset
    // as well as the content.
    EXPECT_EQ(spirv, 0x07230203u);
    // The stored length covers the whole vertex block, its 44 leading bytes included. With a
    // length of 1000 the fragment block starts at 1008 and its SPIR-V at 1052.
    std::memcpy(&spirv, code.data() + 8 + vertexBytes + 44, 4);
    EXPECT_EQ(spirv, 0x07230203u);

    // What glslang refuses comes back with its messages.
    EXPECT_FALSE(CompileStagePairToSpirv(SpirvStageText("VERTEX", "void main() { undeclared = 1; }\n"),
        SpirvStageText("FRAGMENT", "void main() {}\n"), record, code, error));
    EXPECT_NE(error.find("glslang rejects"), std::string::npos) << error;
}
