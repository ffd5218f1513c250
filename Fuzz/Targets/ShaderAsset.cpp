// A stored shader: its parsed form and program slices read, the slice of the
// OpenGL ES renderer decompressed, the runtime form built, then the object
// destroyed; and the same bytes taken as a decompressed slice's entry table.
#include <cstring>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

// Drives one input through two readings in turn: first as a whole serialized shader, taken through
// load, rebuild and wake-up, then as a bare program slice whose entries are looked up by index.
// The seeds assemble a one-pass shader in memory and write both shapes, so each reading has
// well-formed bytes to start from.
SEDGE_FUZZ_TARGET(ShaderAsset)
{
    // Set before the object is read, because the renderer decides which platform's slice is taken
    // from the stored shader.
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    Shader* shader = Object::Produce<Shader>();
    SequentialBinaryRead reader(data, size, 0);
    shader->ReadBinary(reader);
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    DestroyObjectImmediate(shader);

    dynamic_array<uint8_t> slice(kMemTempAlloc);
    slice.assign(data, data + size);
    const uint8_t* entry = nullptr;
    uint32_t length = 0;
    // Indices are tried without consulting the slice's own entry count, so lookups beyond the
    // table are exercised too: the seed slice holds entries 0 and 1, which leaves 2 to 63 out of
    // its range.
    for (uint32_t k = 0; k < 64; ++k)
        if (GetShaderProgramEntry(slice, k, entry, length) && length > 0)
        {
            (void)entry[length - 1];
            uint32_t codeOffset = 0, codeSize = 0;
            ShaderKeywordSpace space;
            // A null record means the entry was refused. The offset and size are used just when a
            // record came back, and the offset counts from the start of the entry, not of the
            // slice.
            if (SerializedSubProgram* record = ReadCompiledProgramEntry(entry, entry + length, codeOffset, codeSize, space))
            {
                GpuProgramParameters parameters;
                BuildGpuProgramParameters(*record, parameters);
                (void)entry[codeOffset + codeSize - (codeSize ? 1 : 0)];
                // The returned record belongs to the caller, so it is released here for each entry
                // that parsed.
                SEDGE_DELETE(record, kMemShader);
            }
        }
    return 0;
}

SEDGE_FUZZ_SEEDS(ShaderAsset)
{
    EnsureFuzzEngine();
    Shader* shader = Object::Produce<Shader>();
    SerializedShader& parsed = *shader->GetParsedForm();
    parsed.m_Name = "Fuzz/Seed";
    SerializedProperty color;
    color.m_Name = "_Color";
    parsed.m_PropInfo.m_Props.push_back(color);
    SerializedSubShader sub;
    sub.m_Tags.tags[ShaderTags::kQueue] = ShaderTags::GetTagID("Geometry");
    SerializedPass pass;
    pass.m_State.m_Name = "P";
    // The mask has one bit per program slot and has to agree with the two m_Programs elements
    // filled below.
    pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
    dynamic_array<uint8_t> entries[2] = {dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc)};
    for (int slot : {int(kProgramSlotVertex), int(kProgramSlotFragment)})
    {
        SerializedSubProgram program;
        // Slot minus one is both the blob index and the position in entries, so each record refers
        // to its own compiled entry. With two array elements this needs the slots to be numbered 1
        // and 2.
        program.m_BlobIndex = uint32_t(slot - 1);
        EnableKeyword(shader->GetLocalKeywordMap(), program.m_KeywordSet, "FOG_LINEAR");
        SerializedVectorParameter v;
        v.name = "_Color";
        program.m_VectorParams.push_back(v);
        pass.m_Programs[slot].m_SubPrograms.push_back(program);
        const char code[] = "#ifdef VERTEX\nvoid main() {}\n#endif\n";
        WriteCompiledProgramEntry(program, 4, {"FOG_LINEAR"}, {}, reinterpret_cast<const uint8_t*>(code), sizeof(code) - 1,
            entries[slot - 1]);
    }
    // push_back stores a copy, so the pass has to be complete by now, and the same holds for the
    // subshader on the next line.
    sub.m_Passes.push_back(pass);
    parsed.m_SubShaders.push_back(sub);
    const dynamic_array<uint8_t>* pointers[] = {&entries[0], &entries[1]};
    dynamic_array<uint8_t> slice(kMemTempAlloc);
    // The order of the pointers fixes the entry numbers in the slice and has to match the blob
    // indices set above.
    BuildShaderProgramSlice(pointers, 2, slice);
    ShaderProgramSlices slices;
    // The same slice is stored for two platforms with Metal first, so the reader has to find the
    // GLES3x one by platform and not by position.
    AppendShaderProgramSlice(slices, kShaderCompilerPlatformMetal, slice);
    AppendShaderProgramSlice(slices, kShaderCompilerPlatformGLES3x, slice);
    shader->SetProgramSlicesForWrite(slices);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    shader->WriteBinary(writer);
    write("packed-shader", bytes.data(), bytes.size());
    write("program-slice", slice.data(), slice.size());
    DestroyObjectImmediate(shader);
}
