#pragma once
// One compiled program entry of a shader's program data: the code of one
// variant with its type, the keywords that select it, its vertex channel
// bindings, constant buffers and resource bindings. Entries come from shader
// files, so the reader checks every word and string against the entry's end.
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Shaders/SerializedShader.h"

class GpuProgramParameters;
struct ShaderKeywordSpace;

enum
{
    kProgramEntryLocalKeywordsVersion = 201806140,
    kProgramEntryStructsVersion = 201703280,
    kProgramEntryTextureWordVersion = 201708220,
    kProgramEntryTextureFlagsVersion = 201802150,
    // What the packer writes: every field present.
    kProgramEntryCurrentVersion = 201902280,
};

enum ProgramEntryBindingKind
{
    kProgramBindingTexture = 0, kProgramBindingConstantBuffer = 1, kProgramBindingBuffer = 2, kProgramBindingUAV = 3,
    kProgramBindingSampler = 4,
};

// A string: 32-bit length, the bytes, padding to 4. False when it does not fit.
bool ReadPaddedString(const uint8_t*& cursor, const uint8_t* end, core::string& out);

// The program type of an entry, or 0 for one too short or too old.
uint32_t GetProgramEntryType(const uint8_t* begin, const uint8_t* end);

// The entry as a sub-program record (the caller owns it), or null when the entry
// is malformed. codeOffset/codeSize locate the program code inside the entry.
SerializedSubProgram* ReadCompiledProgramEntry(const uint8_t* begin, const uint8_t* end, uint32_t& codeOffset,
    uint32_t& codeSize, const ShaderKeywordSpace& keywords);

// The writer's side (the packer and tests): the record's parameters, channels and
// bindings, the keyword names and the code, in the current version.
void WriteCompiledProgramEntry(const SerializedSubProgram& record, uint32_t programType,
    const std::vector<std::string>& globalKeywords, const std::vector<std::string>& localKeywords,
    const uint8_t* code, size_t codeSize, dynamic_array<uint8_t>& out);

// The device parameter layout of a record: plain values, textures, constant
// buffers with their members, buffers, random-write targets and samplers.
void BuildGpuProgramParameters(const SerializedSubProgram& record, GpuProgramParameters& parameters);
