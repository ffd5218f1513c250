// GLSL program texts as the OpenGL ES device reads them before compiling: the
// stage split, the instancing-macro offsets and their rewrite, the clip-distance
// scan and the per-context edits, for every context shape.
#include "Fuzz/FuzzTarget.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"

namespace
{
// Runs any bytes, taken as program text, through the GLSL source edits under four context shapes,
// and seeds them with a program that has a vertex and a fragment block. The text is split once;
// each shape then takes every stage through finding offsets, writing the size, patching and
// scanning. Results are not checked.
const char kSeedProgram[] = "#version 300 es\n#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1\n#define SEDGE_SUPPORTS_UNIFORM_LOCATION 1\n"
                            "#ifdef VERTEX\nin vec3 in_POSITION0;\nuniform vec4 a[SEDGE_RUNTIME_INSTANCING_ARRAY_SIZE];\n"
                            "uniform vec4 b[SEDGE_RUNTIME_INSTANCING_ARRAY_SIZE];\nuniform vec4 c[SEDGE_RUNTIME_INSTANCING_ARRAY_SIZE];\n"
                            "out float HLSLcc_ClipDistances_1;\nvoid main() { gl_Position = vec4(in_POSITION0, 1.0); }\n#endif\n"
                            "#ifdef FRAGMENT\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#endif\n"
                            "#define SEDGE_DYNAMIC_INDEX_ES2 0\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n#endif\n";
}

SEDGE_FUZZ_TARGET(GlslSource)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string stages[kGlslStageCount];
    GlslSourceGLES::SplitStages(text, stages);
    for (int shape = 0; shape < 4; ++shape)
    {
        // Shapes 0 to 3 give versions 3.0, 3.1, 4.2 and 4.3.
        GlslSourceGLES::ContextFacts facts;
        facts.explicitUniformLocations = (shape & 1) != 0;
        facts.majorVersion = shape < 2 ? 3 : 4;
        facts.minorVersion = shape;
        facts.uniformBuffers = shape != 3;
        facts.dynamicIndexing = shape != 0;
        facts.vertexTextures = shape != 2;
        facts.nvidia = shape == 2;
        for (int s = 0; s < kGlslStageCount; ++s)
        {
            // A fresh copy, so one shape's edits don't reach the next.
            std::string stage = stages[s];
            const std::vector<uint64_t> offsets = GlslSourceGLES::FindInstancingOffsets(stage, nullptr);
            // The offsets fit the text as just searched, so they are used before patching. The
            // size runs 128, 256, 512, 1024.
            GlslSourceGLES::WriteInstancingSize(stage, offsets, 128 << shape);
            GlslSourceGLES::PatchStage(stage, s, facts, shape == 1);
            (void)GlslSourceGLES::ClipDistanceMask(stage);
        }
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(GlslSource)
{
    // Leaves out the literal's closing null.
    write("program", kSeedProgram, sizeof(kSeedProgram) - 1);
}
