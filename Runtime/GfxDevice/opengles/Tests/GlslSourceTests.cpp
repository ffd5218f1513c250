// The text edits made to GLSL stages before compilation, and the stage split,
// including damaged program texts.
#include <gtest/gtest.h>

#include <random>

#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"

using GlslSourceGLES::ContextFacts;

namespace
{
// Sets three fields and leaves the others at the defaults of ContextFacts. Cases that need another
// field, such as uniformBuffers or nvidia, change it on the returned value.
ContextFacts Facts(bool explicitLocations, int32_t major, int32_t minor)
{
    ContextFacts facts;
    facts.explicitUniformLocations = explicitLocations;
    facts.majorVersion = major;
    facts.minorVersion = minor;
    return facts;
}

// Takes the text by value because PatchStage edits in place, so the caller's string stays intact
// for comparison.
std::string Patched(std::string text, int32_t stage, const ContextFacts& facts, bool retry = false)
{
    GlslSourceGLES::PatchStage(text, stage, facts, retry);
    return text;
}
}

TEST(GlslSourcePatching, VersionAndSwitches)
{
    // The number in the version line follows the context: 300 becomes 310 on 3.1, and 150 becomes
    // 430 on 4.3, while 100 stays even on 3.2. The last two rows differ only in stage, so the
    // dynamic index switch must turn on for fragment text and stay off for vertex text.
    const struct { const char* text; int32_t stage; ContextFacts facts; const char* expected; } cases[] = {
        {"#version 300 es\nvoid main(){}", kGlslVertex, Facts(true, 3, 1), "#version 310 es\nvoid main(){}"},
        {"#version 100\nvoid main(){}", kGlslVertex, Facts(true, 3, 2), "#version 100\nvoid main(){}"},
        {"#version 150\n", kGlslGeometry, Facts(true, 4, 3), "#version 430\n"},
        // Below ES 3.1 the version stays and the uniform-location switch goes off.
        {"#version 300 es\n#define SEDGE_SUPPORTS_UNIFORM_LOCATION 1\n", kGlslFragment, Facts(false, 3, 0),
            "#version 300 es\n#define SEDGE_SUPPORTS_UNIFORM_LOCATION 0\n"},
        {"#define SEDGE_DYNAMIC_INDEX_ES2 0\n", kGlslFragment, Facts(false, 3, 0), "#define SEDGE_DYNAMIC_INDEX_ES2 1\n"},
        {"#define SEDGE_DYNAMIC_INDEX_ES2 0\n", kGlslVertex, Facts(false, 3, 0), "#define SEDGE_DYNAMIC_INDEX_ES2 0\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Patched(c.text, c.stage, c.facts)) << c.text;

    ContextFacts noBuffers = Facts(false, 2, 0);
    noBuffers.uniformBuffers = false;
    // Only the first switch is rewritten; a second one in the same text keeps its 1.
    EXPECT_EQ("#define HLSLCC_ENABLE_UNIFORM_BUFFERS 0\n#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1\n",
        Patched("#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1\n#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1\n", kGlslVertex, noBuffers));

    const std::string precision = "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#endif\n";
    // On a retry the 33-character #ifdef becomes "#if 1" padded with 28 spaces, so the branch is
    // always taken and the text keeps its length.
    const std::string retried = Patched(precision, kGlslFragment, Facts(false, 2, 0), true);
    EXPECT_EQ(precision.size(), retried.size());
    EXPECT_EQ(0u, retried.find("#if 1                            \n"));

    ContextFacts nvidia = Facts(false, 2, 0);
    nvidia.nvidia = true;
    nvidia.vertexTextures = false;
    // The directive is removed up to its newline or, as here, the end of the text. In the next
    // case the newline itself survives, leaving an empty line between a and b.
    EXPECT_EQ("void main(){}\n", Patched("void main(){}\n#extension GL_OES_EGL_image_external : require", kGlslVertex, nvidia));
    EXPECT_EQ("a\n\nb", Patched("a\n#extension GL_OES_EGL_image_external : enable\nb", kGlslVertex, nvidia));
}

TEST(GlslSourcePatching, StageSplitAndInstancingMacro)
{
    std::string stages[kGlslStageCount];
    GlslSourceGLES::SplitStages("common\n#ifdef VERTEX\nvertex body\n#endif\n#ifdef FRAGMENT\na#endif\n", stages);
    EXPECT_EQ("common\n\nvertex body", stages[kGlslVertex]);
    EXPECT_EQ("a", stages[kGlslFragment]);  // a block of 2 characters gets no common part in front
    EXPECT_TRUE(stages[kGlslGeometry].empty());

    bool contains = false;
    const std::string twice = "SEDGE_RUNTIME_INSTANCING_ARRAY_SIZE SEDGE_RUNTIME_INSTANCING_ARRAY_SIZE";
    // Two uses give no offset, though the flag still reports the macro. With three, the single
    // offset is that of the third: 35 + 1 + 35 + 3 = 74.
    EXPECT_TRUE(GlslSourceGLES::FindInstancingOffsets(twice, &contains).empty());
    EXPECT_TRUE(contains);
    std::string thrice = twice + " x SEDGE_RUNTIME_INSTANCING_ARRAY_SIZE;";
    const std::vector<uint64_t> offsets = GlslSourceGLES::FindInstancingOffsets(thrice, &contains);
    ASSERT_EQ(1u, offsets.size());
    const size_t length = thrice.size();
    GlslSourceGLES::WriteInstancingSize(thrice, offsets, 128);
    EXPECT_EQ(length, thrice.size());
    // The macro name is 35 characters long, so 128 is followed by 32 spaces and the semicolon
    // keeps its place.
    EXPECT_EQ("128                                ;", thrice.substr(size_t(offsets[0])));
    // The numbers ending the two names combine as bits: 1 | 4 = 5.
    EXPECT_EQ(5u, GlslSourceGLES::ClipDistanceMask("HLSLcc_ClipDistances_1 x HLSLcc_ClipDistances_4"));
}

TEST(GlslSourcePatching, DamagedProgramTextsNeverCrash)
{
    // Nested conditionals exercise the search for the matching #endif, and three macro uses let
    // lightly damaged text still yield an offset to write at.
    const std::string program = "#version 300 es\n#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1\n#ifdef VERTEX\n#if A\n#ifdef B\n#endif\n#endif\n"
                                "in vec3 in_POSITION0; SEDGE_RUNTIME_INSTANCING_ARRAY_SIZE SEDGE_RUNTIME_INSTANCING_ARRAY_SIZE "
                                "SEDGE_RUNTIME_INSTANCING_ARRAY_SIZE\n#endif\n#ifdef FRAGMENT\n#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
                                "#endif\n#define SEDGE_DYNAMIC_INDEX_ES2 0\n#endif\n#version ";
    // The fixed seed repeats the same number sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937 random(20);
    for (int round = 0; round < 3000; ++round)
    {
        std::string damaged = program;
        switch (round % 3)
        {
            // The + 1 lets the cut leave anything from an empty text to the whole program.
            case 0: damaged.resize(random() % (damaged.size() + 1)); break;
            case 1:
                for (int flips = 0; flips < 4; ++flips)
                    damaged[random() % damaged.size()] ^= char(1 << (random() % 8));
                break;
            default: damaged.insert(random() % damaged.size(), std::string(random() % 64, '#')); break;
        }
        std::string stages[kGlslStageCount];
        GlslSourceGLES::SplitStages(damaged, stages);
        for (int s = 0; s < kGlslStageCount; ++s)
        {
            // Offsets hold only for the text they were found in, so the size is written before
            // PatchStage, which can change the length.
            const std::vector<uint64_t> offsets = GlslSourceGLES::FindInstancingOffsets(stages[s], nullptr);
            GlslSourceGLES::WriteInstancingSize(stages[s], offsets, 65535);
            // Parity alternates explicit locations while the damage cycles by three, so each kind
            // of damage meets both settings.
            GlslSourceGLES::PatchStage(stages[s], s, Facts(round % 2 == 0, 3, 2), true);
        }
    }
}
