/*
 * Tests the binary form of a compiled GPU program. Hand-written entries show which fields the
 * reader expects at each format version, and entries made by WriteCompiledProgramEntry are read
 * back and turned into GpuProgramParameters. ReadCompiledProgramEntry returns a new record, or
 * null when it refuses the bytes, and reports the code as an offset and size within the entry. The
 * caller deletes the record under kMemShader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
// Hand-written entries, for the fields older versions lay out differently.
struct EntryText
{
    dynamic_array<uint8_t> bytes = dynamic_array<uint8_t>(kMemTempAlloc);
    // Returns the object so that calls can be chained in the order the fields are stored.
    EntryText& Word(uint32_t w)
    {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&w);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    EntryText& Text(const char* s)
    {
        // Stored as a length, the characters without a terminator, then zeros up to a multiple of
        // four. "abcde" takes 4 + 5 + 3 = 12 bytes, with the length still 5. Padding goes by the
        // total size, which works because each field starts aligned.
        const uint32_t n = uint32_t(std::strlen(s));
        Word(n);
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n);
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }
    EntryText& Parameter(const char* name, uint32_t rows, uint32_t cols, uint32_t matrix, uint32_t index)
    {
        // The words after the name are fixed in order; matrix is a flag, and index is the byte
        // offset within the block.
        return Text(name).Word(0).Word(rows).Word(cols).Word(matrix).Word(0).Word(index);
    }
};

// version, type 4, stats, one global keyword, [one local keyword], code "abcde",
// channels, a global block and one buffer with a structure, then the bindings.
EntryText OldOrNewEntry(uint32_t version)
{
    EntryText e;
    e.Word(version).Word(4).Word(0).Word(0).Word(0).Word(0);
    e.Word(1).Text("FOG_LINEAR");
    if (version >= kProgramEntryLocalKeywordsVersion)
        e.Word(1).Text("_LOCAL_ONE");
    e.Text("abcde");
    // Word 0x100 is the starting source map, followed by two source and target pairs. Both sources
    // aim at target 3, so the later one replaces the earlier.
    e.Word(0x100).Word(2).Word(0).Word(3).Word(1).Word(3);  // channel 1 rebinds target 3
    e.Word(2);
    e.Text("$Globals").Word(64).Word(1).Parameter("_Color", 1, 4, 0, 0);
    // Versions with structures carry a count for every block, even when it is zero. Leaving it out
    // would shift everything that follows.
    if (version >= kProgramEntryStructsVersion)
        e.Word(0);
    e.Text("Lights").Word(96).Word(2).Parameter("light.color", 1, 4, 0, 0).Parameter("other.x", 1, 1, 0, 16);
    // One structure named "light", 32 bytes in size, with a single member of its own. The
    // "light.color" parameter above belongs to it by its prefix.
    if (version >= kProgramEntryStructsVersion)
        e.Word(1).Text("light").Word(0).Word(1).Word(32).Word(1).Parameter("dir", 1, 4, 0, 16);
    e.Word(3);
    e.Text("_MainTex").Word(kProgramBindingTexture).Word(2).Word(0x0502);
    // Packs the dimension above the lowest bit, which is the multisampling flag: (3 << 1) | 1 = 7.
    if (version >= kProgramEntryTextureWordVersion)
        e.Word((3u << 1) | 1u);
    // Kind 7 is unknown to the reader, but it has the usual two words after it, so it can be
    // stepped over.
    e.Text("_Odd").Word(7).Word(0).Word(0);
    e.Text("_Data").Word(kProgramBindingBuffer).Word(5).Word(0);
    return e;
}
}

TEST(GpuProgramEntry, VersionsDecideWhichFieldsAreRead)
{
    ShaderKeywordSpace space;
    // Declared beforehand so the lookup below can find the keyword even for versions whose entries
    // do not store it.
    space.local.Add("_LOCAL_ONE", kShaderKeywordDeclared);
    struct Case
    {
        uint32_t version;
        bool accepted;
        bool localKeyword;
        bool structs;
        int32_t samplerIndex;
        int32_t dimension;
        bool multisampled;
    } cases[] = {
        {201609009, false, false, false, 0, 0, false},
        {201609010, true, false, false, 0, 2, false},
        {201708220, true, false, true, 0, 2, true},
        {201802150, true, false, true, 0x0502, 3, true},
        {201806139, true, false, true, 0x0502, 3, true},
        {201806140, true, true, true, 0x0502, 3, true},
    };
    for (const Case& c : cases)
    {
        const EntryText e = OldOrNewEntry(c.version);
        const uint8_t* begin = e.bytes.data();
        uint32_t codeOffset = 0, codeSize = 0;
        SerializedSubProgram* sub = ReadCompiledProgramEntry(begin, begin + e.bytes.size(), codeOffset, codeSize, space);
        ASSERT_EQ(c.accepted, sub != nullptr) << c.version;
        EXPECT_EQ(c.accepted ? 4u : 0u, GetProgramEntryType(begin, begin + e.bytes.size()));
        if (sub == nullptr)
            continue;
        EXPECT_EQ(4, sub->m_GpuProgramType);
        // The offset counts from the start of the entry, and the size leaves out the padding.
        EXPECT_EQ("abcde", std::string(reinterpret_cast<const char*>(begin) + codeOffset, codeSize));
        EXPECT_TRUE(sub->m_KeywordSet.IsEnabled(kKeywordFogLinear));
        EXPECT_EQ(c.localKeyword, sub->m_KeywordSet.IsEnabled(space.local.Find("_LOCAL_ONE"))) << c.version;
        ASSERT_EQ(1u, sub->m_Channels.m_Channels.size());
        EXPECT_EQ(1, sub->m_Channels.m_Channels[0].source);
        // 0x100 with bits 0 and 1 added is 0x103: the replaced channel still leaves its source in
        // the map.
        EXPECT_EQ(0x103, sub->m_Channels.m_SourceMap);
        ASSERT_EQ(1u, sub->m_VectorParams.size());
        EXPECT_STREQ("_Color", sub->m_VectorParams[0].name.c_str());
        // The $Globals block becomes the record's own parameters, so just "Lights" remains as a
        // constant buffer.
        ASSERT_EQ(1u, sub->m_ConstantBuffers.size());
        const SerializedConstantBuffer& cb = sub->m_ConstantBuffers[0];
        EXPECT_EQ(96, cb.m_Size);
        if (c.structs)
        {
            // A dotted name lands in its structure; a prefix naming no structure keeps the full name.
            ASSERT_EQ(1u, cb.m_StructParams.size());
            ASSERT_EQ(2u, cb.m_StructParams[0].m_VectorMembers.size());
            // The structure's own members come first, and their names gain the prefix. Dotted
            // parameters follow and lose it: "light.color" becomes "color".
            EXPECT_STREQ("light.dir", cb.m_StructParams[0].m_VectorMembers[0].name.c_str());
            EXPECT_STREQ("color", cb.m_StructParams[0].m_VectorMembers[1].name.c_str());
            ASSERT_EQ(1u, cb.m_VectorParams.size());
            EXPECT_STREQ("other.x", cb.m_VectorParams[0].name.c_str());
        }
        else
            EXPECT_EQ(2u, cb.m_VectorParams.size());
        // The unknown binding kind is skipped and the buffer after it read.
        ASSERT_EQ(1u, sub->m_TextureParams.size());
        EXPECT_EQ(c.samplerIndex, sub->m_TextureParams[0].m_SamplerIndex) << c.version;
        EXPECT_EQ(c.dimension, sub->m_TextureParams[0].m_Dim) << c.version;
        EXPECT_EQ(c.multisampled, sub->m_TextureParams[0].m_MultiSampled) << c.version;
        ASSERT_EQ(1u, sub->m_BufferParams.size());
        EXPECT_EQ(5, sub->m_BufferParams[0].m_Index);
        SEDGE_DELETE(sub, kMemShader);
    }
}

TEST(GpuProgramEntry, WrittenEntriesReadBackAndBecomeDeviceLayouts)
{
    SerializedSubProgram record;
    SerializedVectorParameter color;
    color.name = "_Color";
    color.m_Dim = 4;
    record.m_VectorParams.push_back(color);
    SerializedMatrixParameter matrix;
    matrix.name = "_Transform";
    matrix.m_RowCount = 4;
    // The vector takes bytes 0-15, so the matrix starts at 16.
    matrix.m_Index = 16;
    record.m_MatrixParams.push_back(matrix);
    SerializedTextureParameter texture;
    texture.name = "_MainTex";
    texture.m_Index = 1;
    texture.m_SamplerIndex = 1;
    texture.m_Dim = 2;
    record.m_TextureParams.push_back(texture);
    SerializedConstantBuffer cb;
    cb.name = "Extra";
    cb.m_Size = 32;
    cb.m_VectorParams.push_back(color);
    record.m_ConstantBuffers.push_back(cb);
    SerializedBufferBinding binding;
    // Buffer and binding are separate records joined by name. The bind index 3 checked below comes
    // from this one.
    binding.name = "Extra";
    binding.m_Index = 3;
    record.m_ConstantBufferBindings.push_back(binding);
    record.m_Samplers.push_back(SerializedSamplerParameter{7, 1});

    dynamic_array<uint8_t> entry(kMemTempAlloc);
    const char code[] = "void main() {}";
    // The size leaves out the terminating zero of the array.
    WriteCompiledProgramEntry(record, 4, {"FOG_LINEAR"}, {}, reinterpret_cast<const uint8_t*>(code), sizeof(code) - 1, entry);
    ShaderKeywordSpace space;
    uint32_t codeOffset = 0, codeSize = 0;
    SerializedSubProgram* read = ReadCompiledProgramEntry(entry.data(), entry.data() + entry.size(), codeOffset, codeSize, space);
    ASSERT_NE(nullptr, read);
    GpuProgramParameters params;
    BuildGpuProgramParameters(*read, params);
    // The vector and the matrix outside any buffer both become plain values.
    ASSERT_EQ(2u, params.GetValues().size());
    ASSERT_EQ(1u, params.GetTextures().size());
    EXPECT_EQ(FastPropertyName::PropertyToID("_MainTex"), params.GetTextures()[0].name);
    ASSERT_EQ(1u, params.GetConstantBuffers().size());
    EXPECT_EQ(3, params.GetConstantBuffers()[0].bindIndex);
    EXPECT_EQ(1u, params.GetConstantBuffers()[0].members.size());
    ASSERT_EQ(1u, params.GetSamplers().size());
    EXPECT_EQ(7u, params.GetSamplers()[0].samplerState);
    SEDGE_DELETE(read, kMemShader);

    // Damaged copies: refused or read, never outside the bytes.
    std::mt19937 random(21);
    // Odd rounds shorten the entry, possibly to nothing, and even rounds flip three bits. The
    // fixed seed repeats the same damage on each run.
    for (int round = 0; round < 400; ++round)
    {
        dynamic_array<uint8_t> damaged(entry);
        if (round % 2)
            damaged.resize_uninitialized(random() % damaged.size());
        else
            for (int flips = 0; flips < 3; ++flips)
                damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
        // Overwrites one of the words 1 to 14, which end at byte 60, so the size check keeps the
        // write inside. Word 0, the version, is left out, as a huge value there would not test the
        // counts.
        if (round % 7 == 0 && damaged.size() > 60)
        {
            const uint32_t huge = 0xFFFFFFF0u;
            std::memcpy(damaged.data() + 4 * (1 + random() % 14), &huge, 4);
        }
        uint32_t offset = 0, size = 0;
        if (SerializedSubProgram* sub = ReadCompiledProgramEntry(damaged.data(), damaged.data() + damaged.size(), offset, size, space))
        {
            // The sum is taken in 64 bits, so a large offset and size cannot wrap round to a small
            // number and pass.
            EXPECT_LE(uint64_t(offset) + size, damaged.size());
            SEDGE_DELETE(sub, kMemShader);
        }
    }
}
