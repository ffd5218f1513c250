#pragma once
// The compiled programs of a shader for every platform: one LZ4 block per
// platform slice inside one byte blob, and in a decompressed slice a table of
// entries (count, then offset and length of each). Shader data is outside input:
// every range is checked against the bytes really there.
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

enum { kShaderCompilerPlatformNone = 21, kShaderCompilerPlatformGLES3x = 9, kShaderCompilerPlatformMetal = 14 };
enum { kShaderProgramEntryMinimumVersion = 201609010 };

// The compiler platform a renderer kind runs (21: none).
uint32_t GetShaderCompilerPlatform(int32_t renderer);

// The renderer kind whose slice shader reads keep; the device sets it when it
// starts (before that, the "Null" renderer, which takes slice 0).
void SetShaderBlobRenderer(int32_t renderer);
int32_t GetShaderBlobRenderer();

// Index of the slice for the renderer; -1, with an error, when the blob has none
// for its platform (another platform's programs would not run).
int FindCompilerPlatformIndex(const dynamic_array<uint32_t>& platforms, int32_t renderer);

// The five slice arrays of a shader record.
struct ShaderProgramSlices
{
    dynamic_array<uint32_t> platforms;
    dynamic_array<uint32_t> offsets;
    dynamic_array<uint32_t> compressedLengths;
    dynamic_array<uint32_t> decompressedLengths;
    dynamic_array<uint8_t> compressedBlob;

    ShaderProgramSlices()
        : platforms(kMemShader), offsets(kMemShader), compressedLengths(kMemShader),
          decompressedLengths(kMemShader), compressedBlob(kMemShader) {}
    void Clear();
};

void CopyShaderProgramSlices(const ShaderProgramSlices& from, ShaderProgramSlices& to);

// Decompresses the renderer's slice into destination (emptied first). False,
// with an error, when the slice is missing, out of range, fails to decode or
// holds a malformed entry table; true with nothing decoded when there are no
// slices at all.
bool DecompressShaderProgramSlice(const ShaderProgramSlices& slices, int32_t renderer, const char* shaderName,
    dynamic_array<uint8_t>& destination);

// Entry k of a decompressed slice, in place. False when the slice is empty, k is
// not below the entry count or the entry lies outside the slice.
bool GetShaderProgramEntry(const dynamic_array<uint8_t>& slice, uint32_t k, const uint8_t*& data, uint32_t& length);

// Builds a slice table from entries (the packer's side of the format).
void BuildShaderProgramSlice(const dynamic_array<uint8_t>* const* entries, size_t count, dynamic_array<uint8_t>& slice);
// Compresses a slice as one LZ4 block and appends it to the five arrays.
bool AppendShaderProgramSlice(ShaderProgramSlices& slices, uint32_t platform, const dynamic_array<uint8_t>& slice);
