#pragma once
// The Vulkan half of a packed shader: each variant's vertex and fragment stages
// compiled to SPIR-V by glslangValidator at data-build time, linked so that both
// stages share one layout of loose uniforms (the block "SedgeGlobals" at set 0,
// binding 0) and number their samplers from binding 1 across the pair. glslang's
// reflection of the linked pair becomes the entry's record: the block as a
// constant buffer with its members at their offsets, the samplers as textures
// at their bindings, the storage blocks as buffers at theirs.
#include <cstdint>
#include <string>
#include <vector>

struct SerializedSubProgram;

// The name and binding of the block that holds a program's loose uniforms.
extern const char kSpirvGlobalsBlockName[];
// Storage buffers a draw reads (a vertex stage's instance data) bind from 48, after the samplers.
enum { kSpirvGlobalsBinding = 0, kSpirvFirstSamplerBinding = 1, kSpirvFirstStorageBufferBinding = 48 };
// The code of a Vulkan program entry: "SPV2", the vertex program's byte count,
// then the vertex and the fragment program data (each a Vulkan program header,
// its entry name and its SPIR-V words).
enum : uint32_t { kSpirvProgramPairMagic = 0x32565053u };

// A stage's text for the Vulkan compile: GLSL ES 3.10 (the first SPIR-V takes), the stage define, the variant.
std::string SpirvStageText(const char* stage, const std::string& variant);

// Compiles the two stage texts (each with its own #version line and stage define)
// and fills `record` and `code`; false with glslang's messages.
bool CompileStagePairToSpirv(const std::string& vertexText, const std::string& fragmentText, SerializedSubProgram& record,
    std::vector<uint8_t>& code, std::string& error);

// glslang's reflection text of a linked pair into the record (the part above
// that needs no compiler; tests feed it text).
bool ReadSpirvReflection(const std::string& reflection, SerializedSubProgram& record, std::string& error);

// The pair's code block from the two stages' SPIR-V bytes.
void WriteSpirvProgramPair(const std::vector<uint8_t>& vertex, const std::vector<uint8_t>& fragment, std::vector<uint8_t>& code);
