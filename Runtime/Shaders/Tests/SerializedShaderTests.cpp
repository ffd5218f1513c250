/*
 * Writes shader records to bytes, reads them back and checks what survives, what is converted and
 * what is refused. A parsed shader goes through BuildNameIndices before it is written and
 * ResolveNameIndices after it is read, because names and keywords are tied to index tables in
 * between. Compiled programs take another path: entries are packed into a slice, slices are
 * appended per platform, and a reader decompresses the slice for its renderer before asking for
 * entries. The last part writes older record layouts and reads them into the current types through
 * a type tree. Damaged input is fed to both the sequential reader and the slice decoder.
 */
#include <gtest/gtest.h>

#include <random>

#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/SedgePropertySheet.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Shaders/Tests/ConsoleCapture.h"

namespace
{
// Builds one sub-shader with one pass whose vertex and fragment programs use the same names.
// Keywords are enabled through the given space, so the caller passes that same space to
// BuildNameIndices.
SerializedShader MakeShader(ShaderKeywordSpace& space)
{
    SerializedShader shader;
    shader.m_Name = "Test/Serialized";
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Type = kSerializedPropColor;
    color.m_DefValue[0] = 1.0f;
    color.m_DefValue[3] = 1.0f;
    shader.m_PropInfo.m_Props.push_back(color);

    SerializedSubShader subShader;
    subShader.m_Tags.tags[ShaderTags::GetTagID("Queue")] = ShaderTags::GetTagID("Geometry");
    subShader.m_LOD = 100;
    SerializedPass pass;
    pass.m_Name = "FORWARD";
    // The blend factor is taken from a property while zWrite below is a plain number, so both
    // forms of a state value are covered.
    pass.m_State.rtBlend[0].srcBlend.name = FastPropertyName::PropertyToID("_SrcBlend");
    pass.m_State.zWrite.val = 1.0f;
    pass.m_Tags.tags[ShaderTags::kLightMode] = ShaderTags::GetTagID("ForwardBase");
    // The mask names the same two slots that the loop fills.
    pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
    for (int slot : {int(kProgramSlotVertex), int(kProgramSlotFragment)})
    {
        SerializedSubProgram sub;
        // The blob index is one less than the slot number; a slot numbered 0 would wrap to the
        // largest value.
        sub.m_BlobIndex = uint32_t(slot - 1);
        sub.m_GpuProgramType = 4;
        SerializedVectorParameter v;
        v.name = "_Color";
        v.m_Dim = 4;
        sub.m_VectorParams.push_back(v);
        SerializedMatrixParameter m;
        m.name = "sedge_MatrixVP";
        m.m_RowCount = 4;
        sub.m_MatrixParams.push_back(m);
        EnableKeyword(space, sub.m_KeywordSet, "FOG_LINEAR");
        EnableKeyword(space, sub.m_KeywordSet, "_SERIALIZED_LOCAL");
        pass.m_Programs[slot].m_SubPrograms.push_back(sub);
    }
    subShader.m_Passes.push_back(pass);
    shader.m_SubShaders.push_back(subShader);
    return shader;
}

// Takes a non-const shader because the record is handed to a Transfer visitor. The flags of 0
// match those given to the readers.
dynamic_array<uint8_t> Write(SerializedShader& shader)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    writer.Transfer(shader, "m_ParsedForm");
    return bytes;
}
}

TEST(SerializedShader, RoundTripRestoresNamesTagsAndKeywords)
{
    ShaderKeywordSpace space;
    // Declared before MakeShader runs, so that the keyword is enabled as a local one.
    space.local.Add("_SERIALIZED_LOCAL", kShaderKeywordDeclared);
    SerializedShader source = MakeShader(space);
    source.BuildNameIndices(space);
    // Four names are used by both programs: _Color, sedge_MatrixVP, FOG_LINEAR and
    // _SERIALIZED_LOCAL. A shared table therefore has 4 entries, where one table per program would
    // need 8 in all.
    const SerializedPass& builtPass = source.m_SubShaders[0].m_Passes[0];
    // Both sub-programs share the pass's name table.
    EXPECT_EQ(4u, builtPass.m_NameIndices.size());
    EXPECT_EQ(0, builtPass.m_NameIndices.at("_Color"));
    EXPECT_EQ(1u, builtPass.m_Programs[kProgramSlotFragment].m_SubPrograms[0].m_LocalKeywordIndices.size());

    dynamic_array<uint8_t> bytes = Write(source);
    EXPECT_EQ(0u, bytes.size() % 4);

    // This space starts without _SERIALIZED_LOCAL, so resolving the names has to add the keyword
    // itself.
    ShaderKeywordSpace readSpace;
    SerializedShader copy;
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    reader.Transfer(copy, "m_ParsedForm");
    // Stops here on a read error, since the checks below index into lists that would then be
    // incomplete.
    ASSERT_FALSE(reader.HasError());
    EXPECT_TRUE(copy.ResolveNameIndices(readSpace));
    ASSERT_EQ(1u, copy.m_SubShaders.size());
    EXPECT_EQ(100, copy.m_SubShaders[0].m_LOD);
    // Written as "Geometry" and looked up as "GEOMETRY": tag IDs ignore case.
    EXPECT_EQ(ShaderTags::GetTagID("GEOMETRY"), copy.m_SubShaders[0].m_Tags.tags.at(ShaderTags::kQueue));
    const SerializedPass& pass = copy.m_SubShaders[0].m_Passes[0];
    EXPECT_EQ(4, GetLightModeIndex(pass.m_Tags.tags, 0));
    EXPECT_EQ(FastPropertyName::PropertyToID("_SrcBlend"), pass.m_State.rtBlend[0].srcBlend.name);
    // A name of -1 marks a plain value that no property drives.
    EXPECT_EQ(-1, pass.m_State.zWrite.name);
    EXPECT_EQ(1.0f, pass.m_State.zWrite.val);
    // Target 3 was never touched, so this is the default mask, which must survive the trip as
    // well.
    EXPECT_EQ(15.0f, pass.m_State.rtBlend[3].colMask.val);
    const SerializedSubProgram& sub = pass.m_Programs[kProgramSlotFragment].m_SubPrograms[0];
    EXPECT_EQ("sedge_MatrixVP", std::string(sub.m_MatrixParams[0].name.c_str()));
    EXPECT_EQ(4, sub.m_GpuProgramType);
    EXPECT_EQ("FOG_LINEAR _SERIALIZED_LOCAL", KeywordSetToString(readSpace, sub.m_KeywordSet));
    // The only local keyword of the new space gets index 256.
    EXPECT_EQ(256, readSpace.local.Find("_SERIALIZED_LOCAL"));
}

TEST(SerializedShader, KeywordIndexNamingNothingIsRefused)
{
    ShaderKeywordSpace space;
    SerializedShader shader = MakeShader(space);
    shader.BuildNameIndices(space);
    // Added after the tables were built, and far beyond the few names in the pass's table, so
    // resolving can't find a keyword for it.
    shader.m_SubShaders[0].m_Passes[0].m_Programs[kProgramSlotVertex].m_SubPrograms[0].m_GlobalKeywordIndices.push_back(900);
    ConsoleCapture capture;
    EXPECT_FALSE(shader.ResolveNameIndices(space));
    EXPECT_NE(std::string::npos, capture.Text().find("names keyword 900"));
}

TEST(SerializedShader, TypeTreeDeclaresRecordVersions)
{
    ShaderKeywordSpace space;
    SerializedShader shader = MakeShader(space);
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    // The shader is transferred inside an enclosing root field, so the path below starts at
    // m_ParsedForm and not at Base.
    builder.EnterField("Base", "Shader", nullptr, 0);
    builder.Transfer(shader, "m_ParsedForm");
    builder.LeaveField();
    // Version 2 is what separates the current state record from the version 1 layout that the
    // tolerant reader converts.
    EXPECT_EQ(2, tree.Root().FindByPath("m_ParsedForm.m_SubShaders.Array.data.m_Passes.Array.data.m_State").GetNode().m_Version);
}

TEST(SerializedShader, DamagedBytesNeverCrashTheReader)
{
    ShaderKeywordSpace space;
    SerializedShader source = MakeShader(space);
    source.BuildNameIndices(space);
    const dynamic_array<uint8_t> bytes = Write(source);
    // A fixed seed repeats the same number sequence on each run, so a failing round can be found
    // again.
    std::mt19937 random(21);
    for (int round = 0; round < 400; ++round)
    {
        dynamic_array<uint8_t> damaged(bytes);
        // Every third round cuts the data to a random length, possibly to nothing; the others make
        // four single-bit flips.
        if (round % 3 == 0)
            damaged.resize_uninitialized(random() % bytes.size());
        else
            for (int flips = 0; flips < 4; ++flips)
                damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
        // Every fifth round also overwrites one aligned word, on top of the damage above. The size
        // check keeps the modulus from being zero and the write inside the buffer: 10 bytes hold
        // two whole words, so the offset is 0 or 4.
        if (round % 5 == 0 && damaged.size() > 8)
        {
            // Large but still positive as a signed 32-bit number, so a sign check alone would not
            // stop it if it lands on an element count.
            const uint32_t huge = 0x7FFFFFF0u;
            std::memcpy(damaged.data() + 4 * (random() % (damaged.size() / 4)), &huge, 4);
        }
        ConsoleCapture quiet;
        ShaderKeywordSpace readSpace;
        SerializedShader copy;
        SequentialBinaryRead reader(damaged.data(), damaged.size(), 0);
        reader.Transfer(copy, "m_ParsedForm");
        // Names are resolved even after a failed read, so half-filled records are covered too.
        // Nothing is asserted: reaching the end is the result.
        copy.ResolveNameIndices(readSpace);
    }
}

namespace
{
ShaderProgramSlices MakeSlices()
{
    // Entry a holds the bytes 0 to 39, so its last byte equals its index; entry b is a single
    // byte.
    dynamic_array<uint8_t> a(kMemTempAlloc), b(kMemTempAlloc);
    for (int i = 0; i < 40; ++i)
        a.push_back(uint8_t(i));
    b.push_back(7);
    const dynamic_array<uint8_t>* entries[] = {&a, &b};
    dynamic_array<uint8_t> metal(kMemTempAlloc), gles(kMemTempAlloc);
    // The Metal slice gets only the first entry and the GLES slice both, so asking for entry 1
    // tells the two apart.
    BuildShaderProgramSlice(entries, 1, metal);
    BuildShaderProgramSlice(entries, 2, gles);
    ShaderProgramSlices slices;
    // The order matters: Metal becomes slice 0, which the null renderer takes, and GLES becomes
    // slice 1, which the damage cases alter.
    EXPECT_TRUE(AppendShaderProgramSlice(slices, kShaderCompilerPlatformMetal, metal));
    EXPECT_TRUE(AppendShaderProgramSlice(slices, kShaderCompilerPlatformGLES3x, gles));
    return slices;
}
}

TEST(ShaderProgramBlob, PlatformChoiceAndEntries)
{
    ShaderProgramSlices slices = MakeSlices();
    dynamic_array<uint8_t> slice(kMemShader);
    ASSERT_TRUE(DecompressShaderProgramSlice(slices, kGfxRendererOpenGLES3x, "s", slice));
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(GetShaderProgramEntry(slice, 0, data, length));
    EXPECT_EQ(40u, length);
    EXPECT_EQ(39, data[39]);
    ASSERT_TRUE(GetShaderProgramEntry(slice, 1, data, length));
    EXPECT_EQ(1u, length);
    // The slice has two entries, so 2 is the first index outside. The largest uint32_t checks that
    // arithmetic on the index can't wrap back into range.
    EXPECT_FALSE(GetShaderProgramEntry(slice, 2, data, length));
    EXPECT_FALSE(GetShaderProgramEntry(slice, 0xFFFFFFFFu, data, length));
    // The pointer still held entry 1 before the failed calls, so null shows that a failure clears
    // it.
    EXPECT_EQ(nullptr, data);

    // The same buffer is reused, and the old GLES contents must not show through: entry 1 is no
    // longer found.
    ASSERT_TRUE(DecompressShaderProgramSlice(slices, kGfxRendererMetal, "s", slice));
    EXPECT_FALSE(GetShaderProgramEntry(slice, 1, data, length));
    // The null renderer takes slice 0 without a word.
    ConsoleCapture capture;
    EXPECT_TRUE(DecompressShaderProgramSlice(slices, kGfxRendererNull, "s", slice));
    EXPECT_EQ("", capture.Text());
    // No slice for the platform: refused, not another platform's programs.
    EXPECT_FALSE(DecompressShaderProgramSlice(slices, kGfxRendererVulkan, "s", slice));
    // The buffer was filled by the call before, so a refusal has to empty it and not just return
    // false.
    EXPECT_TRUE(slice.empty());
    EXPECT_NE(std::string::npos, capture.Text().find("Desired shader compiler platform 18 is not available in shader blob"));
}

TEST(ShaderProgramBlob, DamagedSlicesAreRefused)
{
    const ShaderProgramSlices good = MakeSlices();
    // Each case changes one thing in an otherwise good set. The lambdas capture nothing, which
    // lets them convert to plain function pointers.
    struct Case
    {
        const char* what;
        void (*damage)(ShaderProgramSlices&);
    } cases[] = {
        {"fewer lengths than platforms", [](ShaderProgramSlices& s) { s.decompressedLengths.resize_uninitialized(1); }},
        {"offset at the end", [](ShaderProgramSlices& s) { s.offsets[1] = uint32_t(s.compressedBlob.size()); }},
        {"end past the blob", [](ShaderProgramSlices& s) { s.compressedLengths[1] += 1000; }},
        {"stated length too large", [](ShaderProgramSlices& s) { s.decompressedLengths[1] = 0x7FFFFFF0u; }},
        {"stated length wrong", [](ShaderProgramSlices& s) { s.decompressedLengths[1] += 4; }},
        {"zero length", [](ShaderProgramSlices& s) { s.compressedLengths[1] = 0; }},
    };
    for (const Case& c : cases)
    {
        ShaderProgramSlices damaged;
        // Every case starts from its own copy, so damage doesn't add up.
        CopyShaderProgramSlices(good, damaged);
        c.damage(damaged);
        ConsoleCapture quiet;
        dynamic_array<uint8_t> slice(kMemShader);
        EXPECT_FALSE(DecompressShaderProgramSlice(damaged, kGfxRendererOpenGLES3x, "s", slice)) << c.what;
        EXPECT_TRUE(slice.empty()) << c.what;
    }

    // Random damage to the compressed bytes: refused or decoded, never a crash,
    // and any entry handed out lies inside the slice.
    std::mt19937 random(118);
    // Flips one bit of the compressed data per round. Either slice can be hit, though only the
    // GLES one is decoded.
    for (int round = 0; round < 300; ++round)
    {
        ShaderProgramSlices damaged;
        CopyShaderProgramSlices(good, damaged);
        damaged.compressedBlob[random() % damaged.compressedBlob.size()] ^= uint8_t(1u << (random() % 8));
        ConsoleCapture quiet;
        dynamic_array<uint8_t> slice(kMemShader);
        if (DecompressShaderProgramSlice(damaged, kGfxRendererOpenGLES3x, "s", slice))
        {
            // Entry 2 is asked for as well, because damage that still decodes may change the
            // stored entry count.
            for (uint32_t k = 0; k < 3; ++k)
            {
                const uint8_t* data = nullptr;
                uint32_t length = 0;
                if (GetShaderProgramEntry(slice, k, data, length))
                {
                    EXPECT_LE(data + length, slice.data() + slice.size());
                }
            }
        }
    }
}

namespace
{
// Older stored layouts, written with our own visitors.
struct StateVersion1
{
    core::string m_Name;
    // Blend values lie flat in the record here, where the current one has an array of targets. The
    // 5 differs from the 1 expected for untouched targets, so a converted value can be told from a
    // default.
    SerializedShaderFloatValue srcBlend{5.0f}, destBlend, srcBlendAlpha{1.0f}, destBlendAlpha, blendOp, blendOpAlpha,
        colMask{15.0f};
    SerializedShaderFloatValue zTest{3.0f};
    // Gives the stored record's type name, not this struct's own, so the written tree looks like
    // an older version of that record.
    static const char* GetTypeString() { return "SerializedShaderState"; }
    template<class T>
    void Transfer(T& t)
    {
        // The version is declared before the fields, so the tree carries it for the reader to
        // choose a conversion by.
        serialized_shader_detail::DeclareVersion(t, 1);
        t.Transfer(m_Name, "m_Name");
        t.Transfer(srcBlend, "srcBlend");
        t.Transfer(destBlend, "destBlend");
        t.Transfer(srcBlendAlpha, "srcBlendAlpha");
        t.Transfer(destBlendAlpha, "destBlendAlpha");
        t.Transfer(blendOp, "blendOp");
        t.Transfer(blendOpAlpha, "blendOpAlpha");
        t.Transfer(colMask, "colMask");
        t.Transfer(zTest, "zTest");
    }
};

struct SubProgramVersion2
{
    uint32_t m_BlobIndex = 7;
    // Version 2 had one keyword list; the current record splits it into global and local ones.
    dynamic_array<uint16_t> m_KeywordIndices = dynamic_array<uint16_t>(kMemTempAlloc);
    static const char* GetTypeString() { return "SerializedSubProgram"; }
    template<class T>
    void Transfer(T& t)
    {
        serialized_shader_detail::DeclareVersion(t, 2);
        t.Transfer(m_BlobIndex, "m_BlobIndex");
        t.Transfer(m_KeywordIndices, "m_KeywordIndices");
    }
};

// A material's saved values as version 2 wrote them: keys are name records.
struct SavedPropertiesVersion2
{
    // The map is a list of entries, so the same key can be stored twice, which the test below
    // uses.
    SerializedMap<StoredPropertyName, SedgeTexEnv> m_TexEnvs;
    SerializedMap<StoredPropertyName, float> m_Floats;
    SerializedMap<StoredPropertyName, ColorRGBAf> m_Colors;
    static const char* GetTypeString() { return "SedgePropertySheet"; }
    template<class T>
    void Transfer(T& t)
    {
        serialized_shader_detail::DeclareVersion(t, 2);
        t.Transfer(m_TexEnvs, "m_TexEnvs");
        t.Transfer(m_Floats, "m_Floats");
        t.Transfer(m_Colors, "m_Colors");
    }
};

// Describes the old record in a type tree, writes its bytes with the same Transfer method, and
// lets the tolerant reader fill the current type by comparing the two layouts. Tree and bytes must
// come from the same layout, or fields would be read at wrong offsets.
template<class Old, class Current>
void ReadOldLayout(Old& old, Current& current)
{
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.TransferRoot(old, Old::GetTypeString());
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    old.Transfer(writer);
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    reader.TransferRoot(current, Current::GetTypeString());
    EXPECT_FALSE(reader.HasReadError());
}
}

TEST(SerializedShader, TolerantReaderConvertsOlderLayouts)
{
    StateVersion1 oldState;
    SerializedShaderState state;
    // Set beforehand so that the check below proves the conversion resets it.
    state.rtSeparateBlend = true;
    ReadOldLayout(oldState, state);
    EXPECT_EQ(5.0f, state.rtBlend[0].srcBlend.val);
    EXPECT_FALSE(state.rtSeparateBlend);
    EXPECT_EQ(3.0f, state.zTest.val);
    // The old layout describes only one target, so the others keep their defaults.
    EXPECT_EQ(1.0f, state.rtBlend[1].srcBlend.val);
    EXPECT_EQ(15.0f, state.rtBlend[7].colMask.val);

    SubProgramVersion2 oldSub;
    oldSub.m_KeywordIndices.push_back(3);
    oldSub.m_KeywordIndices.push_back(1);
    SerializedSubProgram sub;
    // A new record starts with empty lists (a label in braces would be read as an element).
    EXPECT_TRUE(sub.m_GlobalKeywordIndices.empty());
    EXPECT_EQ(0u, ShaderSubProgram().CodeSize());
    // A leftover local index that must be gone after reading, since the old keywords all go to the
    // global list.
    sub.m_LocalKeywordIndices.push_back(9);
    ReadOldLayout(oldSub, sub);
    EXPECT_EQ(7u, sub.m_BlobIndex);
    ASSERT_EQ(2u, sub.m_GlobalKeywordIndices.size());
    EXPECT_EQ(3, sub.m_GlobalKeywordIndices[0]);
    EXPECT_TRUE(sub.m_LocalKeywordIndices.empty());

    // Saved material values keyed by name records: the same maps as named keys give.
    SavedPropertiesVersion2 oldSaved;
    StoredPropertyName cutoff, color;
    cutoff.name = "_Cutoff";
    color.name = "_Color";
    oldSaved.m_Floats.entries.push_back({cutoff, 0.2f});
    oldSaved.m_Floats.entries.push_back({cutoff, 0.8f});  // the first wins
    oldSaved.m_Colors.entries.push_back({color, ColorRGBAf(1, 0.5f, 0.25f, 1)});
    SedgePropertySheet saved;
    ReadOldLayout(oldSaved, saved);
    ASSERT_EQ(1u, saved.m_Floats.size());
    // The lookup can insert a missing key, which is why the size is checked first. Of the stored
    // 0.2 and 0.8 the first is kept.
    EXPECT_EQ(0.2f, saved.m_Floats[FastPropertyName::PropertyToID("_Cutoff")]);
    ASSERT_EQ(1u, saved.m_Colors.size());
    EXPECT_EQ(0.5f, saved.m_Colors[FastPropertyName::PropertyToID("_Color")].g);
}
