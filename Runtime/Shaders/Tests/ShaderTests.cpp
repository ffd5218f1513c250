/*
 * Tests shaders and materials from storage to drawing: a shader is filled in memory, written to
 * bytes, read into a second object, rebuilt, awakened, and its runtime form is then examined.
 * Helpers build the stored programs and make the round trips, while the fixtures choose the
 * renderer and, for the drawing tests, install a recording device whose text log the assertions
 * read. Order matters: program slices are set before writing, a shader gets RebuildAfterReload
 * before AwakeFromLoad, and materials are created on shaders that have already awakened. Renderer,
 * error shader, graphics capabilities and global property values are shared by the whole process,
 * so tests put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/CGProgram.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/Tests/ConsoleCapture.h"
#include "Runtime/Shaders/Tests/DamagedBytes.h"

namespace
{
// A program entry with its code, a _Color parameter and the _MainTex texture.
dynamic_array<uint8_t> Entry(uint32_t type, const char* code)
{
    SerializedSubProgram record;
    SerializedVectorParameter color;
    color.name = "_Color";
    color.m_Dim = 4;
    record.m_VectorParams.push_back(color);
    SerializedTextureParameter texture;
    texture.name = "_MainTex";
    texture.m_Dim = 2;
    record.m_TextureParams.push_back(texture);
    dynamic_array<uint8_t> entry(kMemTempAlloc);
    // The length comes from strlen, so the code is stored without its terminating zero: "fs fog"
    // takes 6 bytes and "fs" takes 2, sizes that later checks rely on.
    WriteCompiledProgramEntry(record, type, {}, {}, reinterpret_cast<const uint8_t*>(code), std::strlen(code), entry);
    return entry;
}

// Makes the parsed record of one variant. blobIndex is the position of its compiled entry in the
// program slice, and the keyword text becomes bits of the given space, so that space has to belong
// to the shader that will own the variant.
SerializedSubProgram Variant(uint32_t blobIndex, ShaderKeywordSpace& space, const char* keywords)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = blobIndex;
    KeywordSetFromString(space, keywords, sub.m_KeywordSet);
    SerializedVectorParameter color;
    color.name = "_Color";
    sub.m_VectorParams.push_back(color);
    return sub;
}

// Fills a shader as the packer does: one pass, two variants per stage, a GLES slice.
void FillShader(Shader& shader, const char* name, bool withFragment)
{
    // The shader's own parsed form is edited in place, so it must still exist: call this on a
    // newly produced shader, before AwakeFromLoad has used the form up.
    SerializedShader& parsed = *shader.GetParsedForm();
    parsed.m_Name = name;
    SerializedProperty color;
    color.m_Name = "_Color";
    // The default red of 0.5 is what the property sheet and material tests read back as an unset
    // _Color.
    color.m_DefValue[0] = 0.5f;
    color.m_DefValue[3] = 1.0f;
    parsed.m_PropInfo.m_Props.push_back(color);
    SerializedProperty tex;
    tex.m_Name = "_MainTex";
    tex.m_Type = kSerializedPropTexture;
    tex.m_DefTexture.m_DefaultName = "white";
    parsed.m_PropInfo.m_Props.push_back(tex);

    SerializedSubShader sub;
    // The queue is itself tag text: "Transparent+1" gets a tag id here and is turned into a number
    // when the runtime form is built, 3000 + 1 = 3001.
    sub.m_Tags.tags[ShaderTags::kQueue] = ShaderTags::GetTagID("Transparent+1");
    SerializedPass pass;
    pass.m_State.m_Name = "MAIN";
    ShaderKeywordSpace& space = shader.GetLocalKeywordMap();
    // One bit for each stage. The fragment bit is added below together with its variants, so that
    // the mask and the filled m_Programs agree.
    pass.m_ProgramMask = 1u << kProgramSlotVertex;
    pass.m_Programs[kProgramSlotVertex].m_SubPrograms.push_back(Variant(0, space, ""));
    pass.m_Programs[kProgramSlotVertex].m_SubPrograms.push_back(Variant(1, space, "FOG_LINEAR"));
    // Leaving the fragment stage out gives a pass that loading refuses with "has no fragment
    // shader", which is how the tests obtain an unusable shader.
    if (withFragment)
    {
        pass.m_ProgramMask |= 1u << kProgramSlotFragment;
        pass.m_Programs[kProgramSlotFragment].m_SubPrograms.push_back(Variant(2, space, ""));
        pass.m_Programs[kProgramSlotFragment].m_SubPrograms.push_back(Variant(3, space, "FOG_LINEAR"));
    }
    sub.m_Passes.push_back(pass);
    parsed.m_SubShaders.push_back(sub);

    // The position in entries is the blob index passed to Variant above: 0 and 1 for the vertex
    // stage, 2 and 3 for the fragment stage. All four are packed even if the fragment variants
    // were left out, so the indices stay the same.
    const dynamic_array<uint8_t> e0 = Entry(4, "vs"), e1 = Entry(4, "vs fog"), e2 = Entry(4, "fs"), e3 = Entry(4, "fs fog");
    const dynamic_array<uint8_t>* entries[] = {&e0, &e1, &e2, &e3};
    dynamic_array<uint8_t> slice(kMemTempAlloc);
    BuildShaderProgramSlice(entries, 4, slice);
    ShaderProgramSlices slices;
    // The slice is filed under the GLES platform, which matches the renderer that ShaderTest
    // selects. With another renderer chosen, reading finds no slice for it.
    AppendShaderProgramSlice(slices, kShaderCompilerPlatformGLES3x, slice);
    shader.SetProgramSlicesForWrite(slices);
}

// Writes source to memory and reads the bytes into a new object of the same type. The copy is
// neither rebuilt nor awakened, and it belongs to the caller, who destroys it or records its
// instance id.
template<class T>
T* RoundTrip(T& source)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    source.WriteBinary(writer);
    T* copy = Object::Produce<T>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    copy->ReadBinary(reader);
    EXPECT_FALSE(reader.HasError());
    return copy;
}

// Stops short of AwakeFromLoad, so that a test can still look at the raw program blobs, register
// the shader's name or start a console capture before the runtime form is built.
Shader* WriteAndRead(Shader& source)
{
    Shader* copy = RoundTrip(source);
    copy->RebuildAfterReload(); // as the loader does after reading
    return copy;
}

// Selects the GLES renderer before each test and resets it afterwards. A test that wants another
// renderer has to set it before it reads a shader, because the program slice is picked during that
// read.
struct ShaderTest : EngineObjectTest
{
    void SetUp() override
    {
        EngineObjectTest::SetUp();
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    }
    void TearDown() override
    {
        // The base class is torn down last, in the reverse order of SetUp, so the shader statics
        // are released while its environment still stands.
        SetShaderBlobRenderer(kGfxRendererNull);
        Shader::ReleaseStatics();
        EngineObjectTest::TearDown();
    }
};
}

TEST_F(ShaderTest, PackedShaderLoadsAndBuildsItsRuntimeForm)
{
    Shader* source = Object::Produce<Shader>();
    FillShader(*source, "Test/Packed", true);
    Shader* shader = WriteAndRead(*source);
    EXPECT_STREQ("Test/Packed", shader->GetName());
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The raw entry has to be looked at before AwakeFromLoad: building the runtime form empties
    // the decompressed blob, as the size check further down shows.
    ASSERT_TRUE(shader->GetSubProgramBlob(3, data, size));
    EXPECT_EQ(GetProgramEntryType(data, data + size), 4u);

    shader->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_TRUE(shader->IsSupported());
    ShaderImpl& impl = *shader->GetShaderImpl();
    EXPECT_EQ(3001, impl.renderQueue);
    EXPECT_EQ(0u, shader->GetDecompressedBlob().size());
    const ShaderPass& pass = impl.subShaders[0].passes[0];
    EXPECT_STREQ("MAIN", pass.name.c_str());
    ASSERT_EQ(2u, pass.programs[kProgramSlotFragment].variants.size());
    // Variants keep their stored order, so index 1 is the one that FillShader gave FOG_LINEAR.
    const ShaderSubProgram& fog = pass.programs[kProgramSlotFragment].variants[1];
    ASSERT_TRUE(fog.program);
    EXPECT_EQ("fs fog", std::string(fog.program->GetCode().begin(), fog.program->GetCode().end()));
    EXPECT_TRUE(fog.keywords.IsEnabled(17));
    EXPECT_TRUE(pass.UsesProperty(FastPropertyName::PropertyToID("_Color")));
    // One line of the description, for the fog fragment variant: type 4 and 6 bytes are the type
    // and the code length that Entry stored.
    EXPECT_NE(std::string::npos, impl.Describe().find("stage 2 type 4 code 6 bytes keywords 'FOG_LINEAR'"));

    ShaderPropertySheet* defaults = shader->CreatePropertySheetFromDefaults(kMemShader);
    const int colorIndex = defaults->FindPropertyIndex(FastPropertyName("_Color"), kShaderPropVector);
    // A negative index means that the property was not found, so this has to hold before the index
    // is used to fetch the value.
    ASSERT_GE(colorIndex, 0);
    EXPECT_NEAR(0.5f, defaults->GetVector(colorIndex).x, 1e-5f);
    EXPECT_GE(defaults->FindPropertyIndex(FastPropertyName("_MainTex"), kShaderPropTexture), 0);
    // The sheet was handed over with a reference that belongs to the caller, and it is given back
    // here.
    defaults->Release();

    // A copy made after parsing has no parsed form left to write.
    ConsoleCapture capture;
    // This clone is not awakened; what counts is the message printed while it is made.
    Shader* clone = WriteAndRead(*shader);
    EXPECT_NE(std::string::npos, capture.Text().find("Trying to clone shader (Test/Packed) at runtime."));
    DestroyObjectImmediate(clone);
    DestroyObjectImmediate(shader);
    DestroyObjectImmediate(source);
}

// The error shader is registered before the broken one awakens, since the replacement happens
// during that call. The broken shader lacks a fragment stage and names no fallback, so nothing of
// its own remains to draw with.
TEST_F(ShaderTest, BrokenShaderWarnsAndUsesTheErrorShader)
{
    Shader* errorSource = Object::Produce<Shader>();
    FillShader(*errorSource, "Hidden/InternalErrorShader", true);
    Shader* errorShader = WriteAndRead(*errorSource);
    Shader::SetErrorShader(errorShader);
    ASSERT_EQ(errorShader, Shader::GetErrorShaderIfLoaded());

    Shader* source = Object::Produce<Shader>();
    FillShader(*source, "Test/Broken", false);
    Shader* broken = WriteAndRead(*source);
    ConsoleCapture capture;
    broken->AwakeFromLoad(kDidLoadThreaded);
    // The messages follow the order of the decisions: why the pass cannot be used, that no
    // subshader or fallback is left, and then the switch to the default shader.
    EXPECT_EQ("WARNING: Shader Unsupported: 'Test/Broken' - Pass 'MAIN' has no fragment shader\n"
              "ERROR: Shader Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)"
              "WARNING: Shader Unsupported: 'Test/Broken' - Setting to default shader.\n",
        capture.Text());
    EXPECT_FALSE(broken->IsSupported());
    // The runtime form is shared by pointer and not copied, so broken points at an object that
    // errorShader owns; broken is destroyed first.
    EXPECT_EQ(errorShader->GetShaderImpl(), broken->GetShaderImpl());
    DestroyObjectImmediate(broken);
    DestroyObjectImmediate(source);
    DestroyObjectImmediate(errorShader);
    DestroyObjectImmediate(errorSource);
    // Destroying the error shader must also clear the static that refers to it, or the next lookup
    // would return a dead object.
    EXPECT_EQ(nullptr, Shader::GetErrorShaderIfLoaded());
}

TEST_F(ShaderTest, MissingPlatformSliceLeavesNoPrograms)
{
    // The renderer changes before the shader is read, because the slice is chosen at that point.
    // The stored shader carries a GLES slice alone, so the platform wanted for Vulkan, 18 in the
    // message, is not found.
    SetShaderBlobRenderer(kGfxRendererVulkan);
    Shader* source = Object::Produce<Shader>();
    FillShader(*source, "Test/NoVulkan", true);
    ConsoleCapture capture;
    Shader* shader = WriteAndRead(*source);
    EXPECT_NE(std::string::npos, capture.Text().find("Desired shader compiler platform 18 is not available"));
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The shader object is still produced, but its program blobs are absent: the call reports
    // false, and data and size must not be used then.
    EXPECT_FALSE(shader->GetSubProgramBlob(0, data, size));
    DestroyObjectImmediate(shader);
    DestroyObjectImmediate(source);
}

// Names match in any case, and the offset is added to the name's base: "transparent-100" gives
// 3000 - 100 = 2900. The plus sign may be left out, so "AlphaTest5" gives 2450 + 5 = 2455, while
// text after the name that is not a number makes the parse fail.
TEST(ShaderRenderQueue, ParsesNamesAndOffsets)
{
    struct Case
    {
        const char* text;
        bool ok;
        int32_t queue;
    } cases[] = {{"Geometry+1", true, 2001}, {"transparent-100", true, 2900}, {"Overlay", true, 4000},
        {"AlphaTest5", true, 2455}, {"Geometryx", false, 0}, {"Nothing", false, 0}};
    for (const Case& c : cases)
    {
        int32_t queue = 0;
        EXPECT_EQ(c.ok, ParseRenderQueue(c.text, queue)) << c.text;
        // The number is compared only after a successful parse, so nothing is promised about what
        // a failed one leaves in queue.
        if (c.ok)
        {
            EXPECT_EQ(c.queue, queue) << c.text;
        }
    }
}

namespace
{
// Decodes just the beginning of the written bytes. The maps have to be read in the order in which
// they were written, so m_TexEnvs is read first merely to move the reader on to m_Floats. The
// names come back in stored order, and a repeated name would appear twice, because SerializedMap
// keeps a list of entries.
std::vector<std::string> StoredFloatNames(SedgePropertySheet& saved)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    saved.Transfer(writer);
    // m_TexEnvs count, then m_Floats: count and (name, value) pairs.
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    SerializedMap<core::string, SedgeTexEnv> textures;
    SerializedMap<core::string, float> floats;
    reader.Transfer(textures, "m_TexEnvs");
    reader.Transfer(floats, "m_Floats");
    std::vector<std::string> names;
    for (const auto& entry : floats.entries)
        names.push_back(entry.first.c_str());
    return names;
}
}

TEST_F(ShaderTest, MaterialBuildsItsSheetAndKeepsSavedValues)
{
    Shader* source = Object::Produce<Shader>();
    FillShader(*source, "Test/ForMaterial", true);
    Shader* shader = WriteAndRead(*source);
    shader->AwakeFromLoad(kDidLoadThreaded);
    Material* material = Material::CreateMaterial(shader, 0);
    // The first two names are declared by FillShader; the third is not, and serves to test the
    // error path.
    const FastPropertyName color("_Color"), mainTex("_MainTex"), undeclared("_Undeclared");

    EXPECT_TRUE(material->HasProperty(color));
    EXPECT_NEAR(0.5f, material->GetColor(color).r, 1e-5f);
    material->SetColor(color, ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_NEAR(0.75f, material->GetColor(color).b, 1e-5f);
    ConsoleCapture capture;
    // Reading an undeclared property gives 0 and prints a message, so the value alone does not
    // tell a caller whether the property exists.
    EXPECT_EQ(0.0f, material->GetFloat(undeclared));
    EXPECT_NE(std::string::npos, capture.Text().find("Material doesn't have a float or range property '_Undeclared'"));

    // The result says whether the state changed: true when the keyword is switched on, false when
    // it was on already.
    EXPECT_TRUE(material->EnableKeyword("FOG_LINEAR"));
    EXPECT_FALSE(material->EnableKeyword("FOG_LINEAR"));
    EXPECT_EQ("FOG_LINEAR", std::string(material->GetShaderKeywordsString().c_str()));

    // Saved values survive a write and a read; the runtime sheet is rebuilt from them.
    Material* copy = RoundTrip(*material);
    copy->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_TRUE(copy->IsKeywordEnabled("FOG_LINEAR"));
    // This test does not set _MainTex, so its saved entry can only stem from the properties that
    // the shader declares.
    EXPECT_EQ(1u, copy->GetSavedProperties().m_TexEnvs.count(mainTex.index));
    EXPECT_NEAR(0.25f, copy->GetColor(color).r, 1e-5f);
    // The material has no custom queue, so the shader's own 3001 comes through.
    EXPECT_EQ(3001, copy->GetActualRenderQueue());
    DestroyObjectImmediate(copy);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    DestroyObjectImmediate(source);
}

TEST(SedgePropertySheet, WrittenInNameOrderReadFirstWins)
{
    SedgePropertySheet saved;
    saved.m_Floats[FastPropertyName::PropertyToID("_Zeta")] = 1.0f;
    saved.m_Floats[FastPropertyName::PropertyToID("_Alpha")] = 2.0f;
    saved.m_Floats[FastPropertyName::PropertyToID("Zulu")] = 3.0f;
    // Names are sorted by byte value, not by insertion order: 'Z' is 0x5A and '_' is 0x5F, so
    // "Zulu" precedes both others, and then 'A' puts "_Alpha" before "_Zeta".
    EXPECT_EQ((std::vector<std::string>{"Zulu", "_Alpha", "_Zeta"}), StoredFloatNames(saved));

    // A stored map that names "_Cutoff" twice keeps the first value.
    SerializedMap<core::string, SedgeTexEnv> textures;
    SerializedMap<core::string, float> floats;
    floats.entries.push_back({core::string("_Cutoff"), 0.2f});
    floats.entries.push_back({core::string("_Cutoff"), 0.8f});
    SerializedMap<core::string, ColorRGBAf> colors;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    // Written by hand in the order in which the sheet reads its maps: textures, floats, colours.
    // In any other order the counts and values of one map would be taken for those of another.
    writer.Transfer(textures, "m_TexEnvs");
    writer.Transfer(floats, "m_Floats");
    writer.Transfer(colors, "m_Colors");
    SedgePropertySheet read;
    // An entry that exists before the read. The stored colour map has no entries, so this one must
    // be gone afterwards: reading replaces the contents and does not merge them.
    read.m_Colors[1] = ColorRGBAf();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    read.Transfer(reader);
    EXPECT_EQ(0.2f, read.m_Floats.at(FastPropertyName::PropertyToID("_Cutoff")));
    EXPECT_TRUE(read.m_Colors.empty());

    // Defaults from a sheet: the texture's scale-offset goes with the texture.
    ShaderPropertySheet sheet(kMemShader);
    // Only the scale (2, 2) and the offset (0.5, 0.5) are set, without a texture.
    // AddMissingDefaults still has to create the _MainTex entry that carries them.
    sheet.SetTextureScaleOffset(TexturePropertyNames(FastPropertyName("_MainTex")), Vector2f(2, 2), Vector2f(0.5f, 0.5f));
    SedgePropertySheet defaults;
    EXPECT_TRUE(defaults.AddMissingDefaults(sheet));
    const SedgeTexEnv& env = defaults.m_TexEnvs.at(FastPropertyName::PropertyToID("_MainTex"));
    EXPECT_EQ(2.0f, env.m_Scale.x);
    EXPECT_EQ(0.5f, env.m_Offset.y);
    // Scale and offset belong to the texture's entry and must not turn up a second time as a
    // colour.
    EXPECT_TRUE(defaults.m_Colors.empty());
}

// Covers how a name finds its shader: exact names first to last, preference between two shaders of
// one name, and old names that lead to renamed shaders.
TEST_F(ShaderTest, NameRegistryFindsShadersAndLegacyNames)
{
    ScriptMapper* mapper = Object::Produce<ScriptMapper>();
    m_Created.push_back(mapper->GetInstanceID());
    Shader* hidden = Object::Produce<Shader>();
    Shader* user = Object::Produce<Shader>();
    Shader* diffuse = Object::Produce<Shader>();
    for (Shader* s : {hidden, user, diffuse})
        m_Created.push_back(s->GetInstanceID());
    // Two shaders are registered as "Standard". The one with these hide flags is added first, yet
    // the lookup has to return the other.
    hidden->SetHideFlags(61);
    mapper->AddShader(hidden, "Standard");
    mapper->AddShader(user, "Standard");
    mapper->AddShader(diffuse, "Legacy Shaders/Diffuse");
    mapper->AddShader(diffuse, "Other name"); // a listed shader keeps its first name
    EXPECT_EQ(user, mapper->FindShader("Standard"));
    // The shader is registered only as "Legacy Shaders/Diffuse", so the short name is found
    // through the legacy names. A leading space does no harm, but case counts: "diffuse" finds
    // nothing.
    EXPECT_EQ(diffuse, mapper->FindShader("Diffuse"));
    EXPECT_EQ(diffuse, mapper->FindShader(" Diffuse"));
    EXPECT_EQ(nullptr, mapper->FindShader("diffuse"));
    EXPECT_EQ(nullptr, mapper->FindShader("Other name"));
    // An old name may map to something quite different or merely gain the "Legacy Shaders/"
    // prefix. A name that is not a legacy one gives null, and the caller goes on with the name it
    // has.
    EXPECT_STREQ("Skybox/Cubemap", LookupLegacyShaderName("RenderFX/Skybox Cubed"));
    EXPECT_STREQ("Legacy Shaders/Diffuse Fast", LookupLegacyShaderName("Diffuse Fast"));
    EXPECT_EQ(nullptr, LookupLegacyShaderName("Standard"));

    // Stored and read back, the names survive.
    ScriptMapper* copy = RoundTrip(*mapper);
    m_Created.push_back(copy->GetInstanceID());
    // Three entries after four AddShader calls, because adding diffuse a second time neither
    // renames it nor adds another entry.
    EXPECT_EQ(3u, copy->GetShaderCount());
    // The copy stores references to the shaders and not the shaders themselves, so it returns the
    // very same object, which must still be alive.
    EXPECT_EQ(user, copy->FindShader("Standard"));
}

TEST_F(ShaderTest, CompiledProgramTextAssetIsATextAsset)
{
    CGProgram* program = Object::Produce<CGProgram>();
    m_Created.push_back(program->GetInstanceID());
    program->SetName("Program");
    program->SetScriptText(core::string("text body"));
    CGProgram* copy = RoundTrip(*program);
    m_Created.push_back(copy->GetInstanceID());
    EXPECT_STREQ("Program", copy->GetName());
    EXPECT_EQ(std::string("text body"), std::string(copy->GetScriptText().c_str()));
    // The script text and the program text are separate values: filling and storing the first
    // leaves the second empty.
    EXPECT_TRUE(copy->GetProgramText().empty());
}

namespace
{
// Through the type tree and the tolerant reader, as files of another layout are read.
template<class T>
T* TolerantRoundTrip(T& source)
{
    // The tree describes the layout of the bytes that WriteBinary produces, and the reader starts
    // from its root instead of assuming a layout. Tree and bytes must therefore come from the same
    // object type.
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0, &source, source.GetTypeRecord()->size);
    source.BuildTypeTree(builder);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    source.WriteBinary(writer);
    T* copy = Object::Produce<T>();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    copy->ReadSafeBinary(reader);
    EXPECT_FALSE(reader.HasReadError());
    return copy;
}
}

TEST_F(ShaderTest, TolerantReaderReadsShadersAndMaterials)
{
    Shader* source = Object::Produce<Shader>();
    m_Created.push_back(source->GetInstanceID());
    FillShader(*source, "Test/Tolerant", true);
    Shader* shader = TolerantRoundTrip(*source);
    m_Created.push_back(shader->GetInstanceID());
    // TolerantRoundTrip does no rebuilding, just like RoundTrip, so this step has to be made here
    // before the shader awakens.
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_TRUE(shader->IsSupported());
    const ShaderImpl& impl = *shader->GetShaderImpl();
    EXPECT_EQ(3001, impl.renderQueue);
    const ShaderPass& pass = impl.subShaders[0].passes[0];
    ASSERT_EQ(2u, pass.programs[kProgramSlotFragment].variants.size());
    EXPECT_TRUE(pass.programs[kProgramSlotFragment].variants[1].keywords.IsEnabled(17));
    // 6 is the length of "fs fog", which shows that the program bytes came through this reader
    // whole.
    EXPECT_EQ(6u, pass.programs[kProgramSlotFragment].variants[1].CodeSize());

    Material* material = Material::CreateMaterial(shader, 0);
    m_Created.push_back(material->GetInstanceID());
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    material->EnableKeyword("FOG_LINEAR");
    material->SetCustomRenderQueue(2500);
    Material* copy = TolerantRoundTrip(*material);
    m_Created.push_back(copy->GetInstanceID());
    copy->AwakeFromLoad(kDidLoadThreaded);
    // 2500 differs from the shader's own 3001, so the value can only come from the stored custom
    // queue.
    EXPECT_EQ(2500, copy->GetActualRenderQueue());
    EXPECT_TRUE(copy->IsKeywordEnabled("FOG_LINEAR"));
    EXPECT_NEAR(0.3f, copy->GetColor(FastPropertyName("_Color")).b, 1e-5f);
}

namespace
{
// Takes 150 damaged copies of a stored object through the complete life of a T: read, rebuild,
// awake and destroy. The reader's error state is deliberately not asserted, since damaged bytes
// may be refused or may still decode; getting to the end of the loop is the result.
template<class T>
void ReadDamaged(const dynamic_array<uint8_t>& bytes, std::mt19937& random)
{
    for (int round = 0; round < 150; ++round)
    {
        // The generator is passed on by reference, so its state can carry over from round to round
        // and from one type to the next. Changing the number of rounds or the order of the calls
        // can thus change the damage that later rounds see.
        const dynamic_array<uint8_t> damaged = DamagedCopy(bytes, random, round);
        // Takes up the messages that damaged input causes, for the length of one round.
        ConsoleCapture quiet;
        T* copy = Object::Produce<T>();
        SequentialBinaryRead reader(damaged.data(), damaged.size(), 0);
        copy->ReadBinary(reader);
        copy->RebuildAfterReload();
        copy->AwakeFromLoad(kDidLoadThreaded);
        DestroyObjectImmediate(copy);
    }
}
}

TEST_F(ShaderTest, DamagedStoredObjectsAreReadWithoutCrashing)
{
    // The fixed seed makes the generator give the same numbers in each run, so a round that fails
    // can be repeated.
    std::mt19937 random(109);
    Shader* source = Object::Produce<Shader>();
    m_Created.push_back(source->GetInstanceID());
    FillShader(*source, "Test/Damage", true);
    // source has not awakened yet, so its parsed form is still there to be written. A shader that
    // has awakened could not serve as the input here.
    ReadDamaged<Shader>(StoredBytes(*source), random);

    Shader* shader = WriteAndRead(*source);
    m_Created.push_back(shader->GetInstanceID());
    shader->AwakeFromLoad(kDidLoadThreaded);
    Material* material = Material::CreateMaterial(shader, 0);
    m_Created.push_back(material->GetInstanceID());
    material->EnableKeyword("FOG_LINEAR");
    ReadDamaged<Material>(StoredBytes(*material), random);

    ScriptMapper* mapper = Object::Produce<ScriptMapper>();
    m_Created.push_back(mapper->GetInstanceID());
    mapper->AddShader(shader, "Test/Damage");
    ReadDamaged<ScriptMapper>(StoredBytes(*mapper), random);
}

TEST_F(ShaderTest, LinearSpaceColoursRoundTrip)
{
    // A linear project: gamma-marked colours are linear in the sheet, gamma outside it.
    PlayerSettings* settings = GetPlayerSettingsPtr();
    // If no player settings are registered, the test makes its own and takes them out of the
    // manager slot at the end; otherwise it borrows the ones that exist.
    const bool created = settings == nullptr;
    if (created)
    {
        settings = Object::Produce<PlayerSettings>();
        m_Created.push_back(settings->GetInstanceID());
        SetManagerInstance(kPlayerSettings, settings);
    }
    // Kept so that it can be put back at the end: the settings object is shared with other tests
    // when it was not made here.
    const int32_t saved = settings->m_ActiveColorSpace;
    settings->m_ActiveColorSpace = 1;

    Shader* source = Object::Produce<Shader>();
    m_Created.push_back(source->GetInstanceID());
    FillShader(*source, "Test/Linear", true);
    Shader* shader = WriteAndRead(*source);
    m_Created.push_back(shader->GetInstanceID());
    shader->AwakeFromLoad(kDidLoadThreaded);
    Material* material = Material::CreateMaterial(shader, 0);
    m_Created.push_back(material->GetInstanceID());
    const FastPropertyName color("_Color");
    material->SetColor(color, ColorRGBAf(0.5f, 0.25f, 1.0f, 0.5f));
    const ColorRGBAf back = material->GetColor(color);
    EXPECT_NEAR(0.5f, back.r, 1e-4f);
    EXPECT_NEAR(0.25f, back.g, 1e-4f);
    EXPECT_NEAR(0.5f, back.a, 1e-4f); // alpha is never converted
    const ShaderPropertySheet& sheet = material->GetProperties();
    // Reads the raw floats in the sheet, past the conversion that GetColor makes on the way out;
    // element 0 is red. On the usual sRGB curve 0.5 becomes about 0.21, so a conversion that did
    // not happen would miss the tolerance by far.
    const float stored = reinterpret_cast<const float*>(sheet.GetValueData(sheet.FindPropertyIndex(color, kShaderPropVector)))[0];
    EXPECT_NEAR(ShaderGammaToLinear(0.5f), stored, 1e-4f);

    // The colour space is put back while the settings are still registered, and the manager slot
    // is cleared only if this test filled it.
    settings->m_ActiveColorSpace = saved;
    if (created)
        SetManagerInstance(kPlayerSettings, nullptr);
}

namespace
{
// Runs shader tests against a device that records its calls as lines of text, each beginning with
// the name of the call. The tests assert on those lines, so their counts and order stand for what
// was drawn.
struct ShaderOnDeviceTest : ShaderTest
{
    GfxDeviceRecording* device = nullptr;
    void SetUp() override
    {
        ShaderTest::SetUp();
        device = new GfxDeviceRecording();
        SetMainGfxDevice(device);
        SetTextureGfxDevice(device);
    }
    void TearDown() override
    {
        // The GPU programs go first, because destroying them needs the device. The global pointers
        // are cleared before the delete, so the base TearDown that follows cannot reach a device
        // that is gone.
        ReleaseAllShaderGpuPrograms();
        SetTextureGfxDevice(nullptr);
        SetMainGfxDevice(nullptr);
        delete device;
        ShaderTest::TearDown();
    }
    // A filled shader through a stored round trip, built, with a material on it.
    Material* LoadedMaterial(const char* name, Shader** loaded, Shader** stored = nullptr)
    {
        Shader* source = Object::Produce<Shader>();
        m_Created.push_back(source->GetInstanceID());
        FillShader(*source, name, true);
        Shader* shader = WriteAndRead(*source);
        m_Created.push_back(shader->GetInstanceID());
        shader->AwakeFromLoad(kDidLoadThreaded);
        Material* material = Material::CreateMaterial(shader, 0);
        m_Created.push_back(material->GetInstanceID());
        *loaded = shader;
        // loaded is required but stored may be null. The stored source has not awakened, so a test
        // can read a second, independent copy of the same shader from it.
        if (stored)
            *stored = source;
        return material;
    }
    // Returns the log lines that start with prefix, in call order. A prefix also matches longer
    // call names, so "DestroyGpuProgram " needs its trailing space to keep the
    // DestroyGpuProgramParameters lines out.
    std::vector<std::string> Lines(const char* prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : device->GetLog())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
};
}

TEST_F(ShaderOnDeviceTest, PassApplicationSetsTheChosenVariantsProgramsAndValues)
{
    Shader* shader = nullptr;
    Material* material = LoadedMaterial("Test/OnDevice", &shader);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    Texture2D* texture = Object::Produce<Texture2D>();
    m_Created.push_back(texture->GetInstanceID());
    ASSERT_TRUE(texture->CreatePixelStorage(4, 2, kTexFormatRGBA32, 0, 1, 1));
    // The pixels are created first and the texture gets its device id in this call. The material
    // must be given the texture after that, since the sheet's binding is compared with the id
    // below.
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ASSERT_NE(0u, texture->GetTextureID());
    material->SetTexture(FastPropertyName("_MainTex"), texture);
    const ShaderPropertySheet& sheet = material->GetProperties();
    EXPECT_EQ(texture->GetTextureID(),
        sheet.GetTextureValue(sheet.FindPropertyIndex(FastPropertyName("_MainTex"), kShaderPropTexture)).binding.textureID);
    const int texel = sheet.FindPropertyIndex(FastPropertyName("_MainTex_TexelSize"), kShaderPropVector);
    ASSERT_GE(texel, 0);
    // Giving the material a texture also fills the matching _TexelSize vector, whose x is one
    // divided by the width: 1 / 4 = 0.25.
    EXPECT_FLOAT_EQ(0.25f, sheet.GetVector(texel).x);

    ShaderPassContext context(kMemShader);
    // SetPass returns 0 when the pass was applied; other tests here show -1 for a pass that draws
    // nothing.
    EXPECT_EQ(0, material->SetPass(0, context, *device));
    material->EnableKeyword("FOG_LINEAR");
    EXPECT_EQ(0, material->SetPass(0, context, *device));
    EXPECT_EQ(0, material->SetPass(0, context, *device));
    // Back and forth: each application takes the variant of its own keywords.
    material->DisableKeyword("FOG_LINEAR");
    EXPECT_EQ(0, material->SetPass(0, context, *device));
    material->EnableKeyword("FOG_LINEAR");
    EXPECT_EQ(0, material->SetPass(0, context, *device));
    // Two variants, each made once; the stream carries the material's value.
    EXPECT_EQ(4u, Lines("CreateGpuProgram").size());
    const std::vector<std::string> set = Lines("SetShaders");
    ASSERT_EQ(5u, set.size());
    EXPECT_NE(std::string::npos, set[0].find("_Color=(0.25 0.5 0.75 1)")) << set[0];
    EXPECT_NE(std::string::npos, set[0].find("_MainTex=tex#")) << set[0];
    // The text before the first brace names the programs and what follows holds the parameter
    // values. The values are the same in both lines, so cutting them off leaves the chosen variant
    // as the difference.
    EXPECT_NE(set[0].substr(0, set[0].find('{')), set[1].substr(0, set[1].find('{')));
    EXPECT_EQ(set[1], set[2]);
    EXPECT_EQ(set[0], set[3]);
    EXPECT_EQ(set[1], set[4]);
    // The state calls are issued on each of the five applications, even when the variant and the
    // material are the same as before.
    EXPECT_EQ(5u, Lines("SetBlendState").size());
    EXPECT_EQ(5u, Lines("SetStencilState").size());

    // Freed before the device goes; a second application makes them again.
    EXPECT_EQ(4u, CountLiveShaderGpuPrograms());
    ReleaseAllShaderGpuPrograms();
    EXPECT_EQ(4u, Lines("DestroyGpuProgram ").size());
    // Each program has a parameter object of its own that is destroyed with it, so both counts are
    // 4.
    EXPECT_EQ(4u, Lines("DestroyGpuProgramParameters params").size());
    EXPECT_EQ(0u, CountLiveShaderGpuPrograms());
}

// A pass takes the material's shader as the reference names it now: another
// shader put in without a rebuild, and the built-from shader once it is destroyed.
TEST_F(ShaderOnDeviceTest, PassesFollowTheReferencedShaderThroughReplacementAndDestruction)
{
    Shader* first = nullptr;
    Shader* source = nullptr;
    Material* material = LoadedMaterial("Test/OnDevice", &first, &source);
    ShaderPassContext context(kMemShader);
    EXPECT_EQ(0, material->SetPass(0, context, *device));
    // The number is taken from the log and not written down, so the check below can ask for
    // exactly twice as many without knowing how many programs a shader has.
    const size_t made = Lines("CreateGpuProgram").size();
    EXPECT_GT(made, 0u);

    Shader* second = WriteAndRead(*source);
    m_Created.push_back(second->GetInstanceID());
    second->AwakeFromLoad(kDidLoadThreaded);
    // This changes only the reference. SetPass has to notice by itself that the material now names
    // another shader and must not go on with the passes of the first.
    material->SetShaderReference(PPtr<Shader>(second));
    EXPECT_EQ(0, material->SetPass(0, context, *device));
    EXPECT_EQ(2 * made, Lines("CreateGpuProgram").size()); // the second shader's own programs

    // Back on the shader it was built from, which then goes: no pass of it is applied again.
    material->SetShaderReference(PPtr<Shader>(first));
    EXPECT_EQ(0, material->SetPass(0, context, *device));
    const size_t applied = Lines("SetShaders").size();
    DestroyObjectImmediate(first);
    ASSERT_EQ(nullptr, material->GetShader()); // no error shader in these tests
    // With no shader to resolve to, SetPass returns -1 and issues no SetShaders call, so the count
    // taken before the destruction stays the same.
    EXPECT_EQ(-1, material->SetPass(0, context, *device));
    EXPECT_EQ(applied, Lines("SetShaders").size());
}

// Device programs are made on first use, so a compile failure appears in the middle of drawing.
// The test follows what is lost then: first one variant, next a whole pass, and in the end the
// shader's support.
TEST_F(ShaderOnDeviceTest, VariantsTheDeviceCannotRunAreDroppedAndThePassDrawsNothing)
{
    Shader* shader = nullptr;
    Shader* source = nullptr;
    Material* material = LoadedMaterial("Test/Failing", &shader, &source);
    ShaderPassContext context(kMemShader);

    EXPECT_EQ(0, material->SetPass(0, context, *device));
    // The fog variant fails to compile: it leaves its programs (and the variant
    // caches) and selection falls back to the plain variant.
    material->EnableKeyword("FOG_LINEAR");
    // Failures are switched on after the plain variant was applied, so its programs exist already
    // and only the fog variant is hit.
    device->SetFailures(GfxDeviceRecording::kFailProgramCompile);
    EXPECT_EQ(0, material->SetPass(0, context, *device));
    const ShaderPass& pass = shader->GetShaderImpl()->subShaders[0].passes[0];
    // The failed variant was erased from the shader's runtime form, leaving 1 of 2 in each stage.
    // An index into variants that was taken before SetPass may no longer be valid.
    EXPECT_EQ(1u, pass.programs[kProgramSlotVertex].variants.size());
    EXPECT_EQ(1u, pass.programs[kProgramSlotFragment].variants.size());
    // The plain variant is still there, so the pass itself stays usable.
    EXPECT_FALSE(pass.hasUnsupportedProgram);
    std::vector<std::string> set = Lines("SetShaders");
    ASSERT_EQ(2u, set.size());
    EXPECT_EQ(set[0], set[1]);

    // A program left with no variant marks the pass: it draws nothing from then on.
    Shader* other = WriteAndRead(*source);
    m_Created.push_back(other->GetInstanceID());
    other->AwakeFromLoad(kDidLoadThreaded);
    material->SetShader(other);
    EXPECT_EQ(-1, material->SetPass(0, context, *device));
    EXPECT_TRUE(other->GetShaderImpl()->subShaders[0].passes[0].hasUnsupportedProgram);
    EXPECT_EQ(-1, material->SetPass(0, context, *device));
    // These are the 2 lines from the first shader: neither attempt on the second one got as far as
    // SetShaders.
    EXPECT_EQ(2u, Lines("SetShaders").size());

    // The failed passes queued the shader: the recheck drops its only subshader
    // (its one pass has no light mode: silently), and the shader draws with the
    // error shader's runtime form from then on.
    EXPECT_TRUE(other->IsSupported());
    Shader::RecheckQueuedShaders();
    EXPECT_FALSE(other->IsSupported());
    EXPECT_TRUE(shader->IsSupported()); // never queued
    Shader::RecheckQueuedShaders();     // an empty queue does nothing
}

TEST_F(ShaderOnDeviceTest, AnOpenGLESFragmentWithoutVertexProgramDrawsWithTheErrorShader)
{
    Shader* error = nullptr;
    LoadedMaterial("Test/ErrorStandIn", &error);
    Shader::SetErrorShader(error);
    Shader* shader = nullptr;
    Material* material = LoadedMaterial("Test/FragmentOnly", &shader);
    ShaderPass& pass = shader->GetShaderImpl()->subShaders[0].passes[0];
    // The variants are removed from the built form by hand, which leaves a fragment stage without
    // a vertex program in a shader that was loaded as a supported one.
    pass.programs[kProgramSlotVertex].variants.clear();
    pass.state.zTest = SerializedShaderFloatValue(3.0f);
    ShaderPassContext context(kMemShader);
    device->ClearLog();
    EXPECT_EQ(0, material->SetPass(0, context, *device));
    // The error pass's programs and its own state block (not the pass's depth test).
    const ShaderPass& errorPass = error->GetShaderImpl()->subShaders[0].passes[0];
    // Device objects are made when a pass is applied for the first time, so a program found here
    // shows that the error pass was the one applied.
    EXPECT_TRUE(errorPass.programs[kProgramSlotVertex].variants[0].program->HasDeviceProgram());
    ASSERT_FALSE(errorPass.deviceStates.empty());
    EXPECT_NE(nullptr, errorPass.deviceStates[0].depth);
    ASSERT_FALSE(pass.deviceStates.empty());
    // The pass's own depth object was not created, so its state block was not applied either,
    // although SetPass returned 0.
    EXPECT_EQ(nullptr, pass.deviceStates[0].depth);
    // The shaders made while it was the default still point at its form: releasing
    // the default leaves that form to its owner alone.
    Shader::ReleaseStatics();
}

// A material changes its record in place while it is the sole holder. Once render work has
// acquired the record, the next change goes to a new one, so that the work keeps the values it
// started with.
TEST_F(ShaderOnDeviceTest, MaterialChangesWhileRenderWorkHoldsItsRecord)
{
    Shader* shader = nullptr;
    Material* material = LoadedMaterial("Test/Records", &shader);
    const FastPropertyName color("_Color");
    material->SetColor(color, ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f));
    // The address is kept, not the contents: whether it stays the same tells a change in place
    // from a new record.
    const ShaderPropertySheet* before = &material->GetProperties();
    material->SetColor(color, ColorRGBAf(0.2f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(before, &material->GetProperties());  // its own record changes in place

    SharedMaterialData* held = material->AcquireSharedDataForRender(*device);
    EXPECT_EQ(before, held->properties);
    material->SetColor(color, ColorRGBAf(0.9f, 0.2f, 0.3f, 1.0f));
    EXPECT_NE(before, &material->GetProperties());
    const int index = held->properties->FindPropertyIndex(color, kShaderPropVector);
    EXPECT_NEAR(0.2f, held->properties->GetVector(index).x, 1e-5f);  // the job draws the old value
    EXPECT_NEAR(0.9f, material->GetColor(color).r, 1e-5f);
    // Each successful acquire needs one Release. A reference that is kept would force another copy
    // at the next change.
    held->Release();
    // This form takes no device and may return null when a record still has to be filled; here the
    // record is ready.
    SharedMaterialData* again = material->TryAcquireSharedDataForRender();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(&material->GetProperties(), again->properties);
    again->Release();
}

namespace
{
// A stored shader named name whose one subshader has the passes given (pass
// names; a name with a '/' is a reference to another shader's pass), usable
// (vertex and fragment) or not, with an optional fallback.
Shader* StoredShader(const char* name, std::initializer_list<const char*> passes, bool usable, const char* fallback,
    std::vector<int32_t>& created)
{
    Shader* source = Object::Produce<Shader>();
    created.push_back(source->GetInstanceID());
    FillShader(*source, name, usable);
    SerializedShader& parsed = *source->GetParsedForm();
    SerializedSubShader& sub = parsed.m_SubShaders[0];
    // This must be a copy, because the clear on the next line destroys the pass it was taken from.
    const SerializedPass model = sub.m_Passes[0];
    sub.m_Passes.clear();
    for (const char* pass : passes)
    {
        SerializedPass p = model;
        if (std::strchr(pass, '/'))
        {
            // A reference starts from an empty pass, so nothing of the model's programs or state
            // remains. Its name is the shader's name and the pass's joined by a slash, as in
            // "Test/Base/CASTER" for pass CASTER of "Test/Base".
            p = SerializedPass();
            p.m_Type = kSerializedPassUse;
            p.m_UseName = pass;
        }
        else
        {
            p.m_State.m_Name = pass;
            // The pass name decides the light mode: "CASTER" becomes a shadow caster and any other
            // name a forward base pass.
            p.m_State.m_Tags.tags[ShaderTags::kLightMode] = ShaderTags::GetTagID(std::string(pass) == "CASTER" ? "ShadowCaster" : "ForwardBase");
        }
        sub.m_Passes.push_back(p);
    }
    if (fallback)
        parsed.m_FallbackName = fallback;
    Shader* shader = WriteAndRead(*source);
    created.push_back(shader->GetInstanceID());
    // The shader is registered by name but not awakened. Fallbacks and pass references are looked
    // up by name while a shader awakens, so the shaders they name have to go through this function
    // before that.
    GetScriptMapper().AddShader(shader, name);
    return shader;
}
}

namespace
{
// What the last "SetShaders" line drew: the shader that made each stage's
// program, then per stage "plain" or "fog" (the fog variants' code is longer),
// or "destroyed" for a program the device no longer has.
std::string DrawnVariants(const std::vector<std::string>& log)
{
    // The maps are keyed by program id and follow the log from its beginning: a created program
    // gets its kind and a destroyed one is overwritten with "destroyed". The log must therefore
    // still hold the creation lines; after a ClearLog, programs made earlier would have no name or
    // kind.
    std::map<std::string, std::string> shaderOf, kindOf;
    std::string last;
    for (const std::string& line : log)
    {
        std::istringstream words(line);
        std::string call, program, detail;
        words >> call >> program >> detail;
        // Kinds are told apart by code size: "vs" and "fs" have 2 bytes, whereas "vs fog" and "fs
        // fog" have 6. A line that is not type=4 with " bytes=2 " counts as fog.
        if (call == "SetGpuProgramName")
            shaderOf[program] = detail;
        else if (call == "CreateGpuProgram" && program.rfind("prog", 0) == 0)
            kindOf[program] = detail == "type=4" && line.find(" bytes=2 ") != std::string::npos ? "plain" : "fog";
        else if (call == "DestroyGpuProgram")
            kindOf[program] = "destroyed";
        else if (call == "SetShaders")
            last = line;
    }
    std::string out;
    std::istringstream words(last);
    for (std::string word; words >> word;)
    {
        // A word that holds "=prog" binds a program to a stage. Words that begin with '_' are left
        // out, since they are shader properties.
        const size_t equals = word.find("=prog");
        if (equals == std::string::npos || word[0] == '_')
            continue;
        const std::string program = word.substr(equals + 1);
        // The name is taken from the first stage alone, and then one kind is added for each stage,
        // which gives text such as "Test/Repeat/0 fog fog".
        if (out.empty())
            out = shaderOf[program];
        out += " " + kindOf[program];
    }
    return out;
}
}

// A pass applied again takes its last choice only while nothing that chose it
// changed: each case applies a pass, changes one thing, and applies again.
TEST_F(ShaderOnDeviceTest, RepeatedPassesDrawTheVariantsOfWhatChangedBetweenThem)
{
    struct Case
    {
        // For the SCOPED_TRACE message only; the shader's name is made from the case's position
        // instead.
        const char* name;
        // Before the first application; then the change, giving the material applied second.
        std::function<void(Material&, ShaderPassContext&)> before;
        std::function<Material*(Material&, ShaderPassContext&)> change;
        const char* drawn;
        const char* value = nullptr;  // a parameter value the second application hands over
    };
    const FastPropertyName color("_Color");
    // Each call stores a new shader under the given name, awakens it and puts a material on it,
    // with the keyword switched on if there is one.
    auto make = [&](const char* name, const char* keyword) {
        Shader* shader = StoredShader(name, {"MAIN"}, true, nullptr, m_Created);
        shader->AwakeFromLoad(kDidLoadThreaded);
        Material* material = Material::CreateMaterial(shader, 0);
        m_Created.push_back(material->GetInstanceID());
        if (keyword)
            material->EnableKeyword(keyword);
        return material;
    };
    auto none = [](Material&, ShaderPassContext&) {};
    const Case cases[] = {
        {"material keyword enabled", none,
            [](Material& m, ShaderPassContext&) { m.EnableKeyword("FOG_LINEAR"); return &m; }, "Test/Repeat/0 fog fog"},
        {"material keyword disabled", [](Material& m, ShaderPassContext&) { m.EnableKeyword("FOG_LINEAR"); },
            [](Material& m, ShaderPassContext&) { m.DisableKeyword("FOG_LINEAR"); return &m; }, "Test/Repeat/1 plain plain"},
        {"material keywords set", none,
            [](Material& m, ShaderPassContext&) { m.SetShaderKeywords({"FOG_LINEAR"}); return &m; }, "Test/Repeat/2 fog fog"},
        {"global keyword enabled", none,
            [](Material& m, ShaderPassContext& c) { c.keywords.Enable(kKeywordFogLinear); return &m; }, "Test/Repeat/3 fog fog"},
        {"global keyword disabled", [](Material&, ShaderPassContext& c) { c.keywords.Enable(kKeywordFogLinear); },
            [](Material& m, ShaderPassContext& c) { c.keywords.Disable(kKeywordFogLinear); return &m; },
            "Test/Repeat/4 plain plain"},
        {"shader replaced", none,
            [&](Material& m, ShaderPassContext&) {
                // The new shader has a name of its own, so the expected text tells whether its
                // programs were drawn or those of the shader it replaced.
                m.SetShader(make("Test/Repeat/Other", nullptr)->GetShader());
                return &m;
            },
            "Test/Repeat/Other plain plain"},
        {"another material's values and keywords copied in", none,
            [&](Material& m, ShaderPassContext&) {
                // The expected "Test/Repeat/6" is the material's own shader: the copy brings over
                // values and the FOG_LINEAR keyword but leaves the shader as it was.
                m.CopyPropertiesFromMaterial(*make("Test/Repeat/Source", "FOG_LINEAR"));
                return &m;
            },
            "Test/Repeat/6 fog fog"},
        {"the material's copy with its keyword disabled", [](Material& m, ShaderPassContext&) { m.EnableKeyword("FOG_LINEAR"); },
            [&](Material& m, ShaderPassContext&) {
                // The instance is made from a material that has just drawn with fog. A choice
                // carried over from it must not outlive the keyword that is switched off on the
                // copy.
                Material* copy = Material::GetInstanceForRenderer(&m, 77);
                m_Created.push_back(copy->GetInstanceID());
                copy->DisableKeyword("FOG_LINEAR");
                return copy;
            },
            "Test/Repeat/7 plain plain"},
        {"the pass copied into another shader, the first destroyed", none,
            [&](Material& m, ShaderPassContext&) {
                // The user shader has to awaken while the first shader exists, because it takes
                // over that shader's pass by name. Only then may the first one be destroyed. The
                // programs still bear the name "Test/Repeat/8", and they must not show up as
                // "destroyed".
                Shader* user = StoredShader("Test/Repeat/User", {"Test/Repeat/8/MAIN"}, true, nullptr, m_Created);
                user->AwakeFromLoad(kDidLoadThreaded);
                DestroyObjectImmediate(m.GetShader());
                m.SetShader(user);
                return &m;
            },
            "Test/Repeat/8 plain plain"},
        {"device programs released", none,
            [](Material& m, ShaderPassContext&) {
                // The remembered variant is still the right one here, but its device programs are
                // gone and have to be made again. Drawing with the old ones would give "destroyed"
                // in the result.
                ReleaseAllShaderGpuPrograms();
                return &m;
            },
            "Test/Repeat/9 plain plain"},
        {"a value changed", none,
            [&](Material& m, ShaderPassContext&) {
                // The variant stays the same and only the value differs, so this case also looks
                // for the new numbers in the last SetShaders line.
                m.SetColor(color, ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
                return &m;
            },
            "Test/Repeat/10 plain plain", "_Color=(0.25 0.5 0.75 1)"},
    };
    // The position in the list becomes the shader's name, and both the expected texts and the pass
    // reference of case 8 repeat that number. A case inserted in the middle shifts the names of
    // all cases after it.
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "Test/Repeat/" + std::to_string(index++);
        Material* material = make(name.c_str(), nullptr);
        // Each case has a context of its own, so a global keyword enabled in one does not reach
        // the next.
        ShaderPassContext context(kMemShader);
        c.before(*material, context);
        EXPECT_EQ(0, material->SetPass(0, context, *device));
        EXPECT_EQ(0, material->SetPass(0, context, *device));  // the kept choice
        Material* second = c.change(*material, context);
        // Counted after the change and before the second application, so exactly one new line is
        // asked for; that line is then the last one, which DrawnVariants reads.
        const size_t applied = Lines("SetShaders").size();
        EXPECT_EQ(0, second->SetPass(0, context, *device));
        ASSERT_EQ(applied + 1, Lines("SetShaders").size());
        if (c.value)
        {
            EXPECT_NE(std::string::npos, Lines("SetShaders").back().find(c.value));
        }
        EXPECT_EQ(c.drawn, DrawnVariants(device->GetLog())) << Lines("SetShaders").back();
    }
}

TEST_F(ShaderTest, FallbacksPassReferencesAndDependenciesResolveByName)
{
    Shader* base = StoredShader("Test/Base", {"MAIN", "CASTER"}, true, nullptr, m_Created);
    base->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_TRUE(base->IsSupported());
    const SubShader& baseSub = base->GetShaderImpl()->subShaders[0];
    // Pass indices follow the list given to StoredShader: MAIN is 0 and CASTER is 1.
    EXPECT_EQ(1, FindPassByLightMode(baseSub, ShaderTags::kShadowCaster));
    EXPECT_EQ(0, FindPassByLightMode(baseSub, ShaderTags::GetTagID("ForwardBase")));

    // An unusable shader takes its fallback's subshaders.
    Shader* child = StoredShader("Test/Child", {"MAIN"}, false, "Test/Base", m_Created);
    child->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_TRUE(child->IsSupported());
    ASSERT_EQ(1u, child->GetShaderImpl()->subShaders.size());
    EXPECT_TRUE(child->GetShaderImpl()->subShaders[0].isFromFallback);
    // Two passes, although the child declares one: the subshader comes whole from the base shader,
    // CASTER included.
    EXPECT_EQ(2u, child->GetShaderImpl()->subShaders[0].passes.size());

    // A subshader made of a reference to another shader's pass.
    Shader* user = StoredShader("Test/User", {"Test/Base/CASTER"}, true, nullptr, m_Created);
    user->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_TRUE(user->IsSupported());
    ASSERT_EQ(1u, user->GetShaderImpl()->subShaders[0].passes.size());
    // The pass arrives under its own name and not under the reference text, and it can be used
    // like a local one.
    EXPECT_STREQ("CASTER", user->GetShaderImpl()->subShaders[0].passes[0].name.c_str());

    ConsoleCapture capture;
    Shader* lost = StoredShader("Test/Lost", {"MAIN"}, true, "Test/Nowhere", m_Created);
    lost->AwakeFromLoad(kDidLoadThreaded);
    // A fallback that is not found is reported even though the shader has a usable subshader of
    // its own, and it stays supported.
    EXPECT_NE(std::string::npos, capture.Text().find("Shader 'Test/Lost': fallback shader 'Test/Nowhere' not found\n"));
    EXPECT_TRUE(lost->IsSupported());

    // Shaders naming each other as fallbacks end (one cannot use the other).
    Shader* ping = StoredShader("Test/Ping", {"MAIN"}, false, "Test/Pong", m_Created);
    StoredShader("Test/Pong", {"MAIN"}, false, "Test/Ping", m_Created);
    // Only Ping is awakened by the test. The message asked for below names 'Test/Ping', so it was
    // Pong, reached as Ping's fallback, that could not take Ping in its turn; that ends the
    // circle.
    ping->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_FALSE(ping->IsSupported());
    EXPECT_NE(std::string::npos, capture.Text().find("failed to set fallback shader 'Test/Ping'"));
}

// Variants are filtered while the runtime form is built, so the tier and the capability bits have
// to be set before AwakeFromLoad.
TEST_F(ShaderTest, VariantsForAnotherTierOrMissingFeaturesAreNotBuilt)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t savedTier = caps.activeTier;
    const uint32_t savedCaps = caps.shaderCaps;
    caps.activeTier = 1;
    // Bits 0 and 1 are present and bit 2 is not.
    caps.shaderCaps = 0x3;
    Shader* source = Object::Produce<Shader>();
    m_Created.push_back(source->GetInstanceID());
    FillShader(*source, "Test/Tiers", true);
    // Fragment variants: tier 1, tier 2, every tier (3) needing bit 2, every tier needing bits 0-1.
    auto& fragments = source->GetParsedForm()->m_SubShaders[0].m_Passes[0].m_Programs[kProgramSlotFragment].m_SubPrograms;
    // A copy, since the list it comes from is cleared on the next line.
    const SerializedSubProgram model = fragments[0];
    fragments.clear();
    // With tier 1 active and capabilities 0x3, {1, 0} stays, {2, 0} is for another tier, {3, 0x4}
    // needs a bit that 0x3 lacks, and {3, 0x3} stays. Two of the four are built, in their stored
    // order.
    const struct { int32_t tier; int32_t requirements; } variants[] = {{1, 0}, {2, 0}, {3, 0x4}, {3, 0x3}};
    for (const auto& v : variants)
    {
        SerializedSubProgram sub = model;
        sub.m_ShaderHardwareTier = v.tier;
        sub.m_ShaderRequirements = v.requirements;
        fragments.push_back(sub);
    }
    Shader* shader = WriteAndRead(*source);
    m_Created.push_back(shader->GetInstanceID());
    shader->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_TRUE(shader->IsSupported());
    const ShaderProgram& built = shader->GetShaderImpl()->subShaders[0].passes[0].programs[kProgramSlotFragment];
    ASSERT_EQ(2u, built.variants.size());
    EXPECT_EQ(1, built.variants[0].hardwareTier);
    EXPECT_EQ(0x3u, built.variants[1].requirements);
    // The capabilities are shared by the whole process, so the earlier values go back for the
    // tests that follow.
    caps.activeTier = savedTier;
    caps.shaderCaps = savedCaps;
}

TEST(ShaderRuntimeForm, RenderPathsAndLightingFlagsFollowThePasses)
{
    // The form is put together by hand, without storage, a device or programs: AnalyseSubShaders
    // works from the tags and light mode indices of the passes.
    ShaderImpl impl;
    auto pass = [](const char* lightMode, const char* passFlags = nullptr) {
        ShaderPass p;
        if (lightMode)
            p.tags[ShaderTags::kLightMode] = ShaderTags::GetTagID(lightMode);
        if (passFlags)
            p.tags[ShaderTags::kPassFlags] = ShaderTags::GetTagID(passFlags);
        // The index has to be filled in here because no loader does it. A pass without a light
        // mode tag gets the default 0, an always pass.
        p.lightModeIndex = GetLightModeIndex(p.tags, 0);
        return p;
    };
    SubShader forward;
    forward.passes = {pass("ForwardBase", "OnlyDirectional"), pass("ForwardAdd"), pass("ShadowCaster")};
    forward.passes[1].tags[ShaderTags::kShadowSupport] = ShaderTags::kTrue;
    forward.tags[ShaderTags::kIgnoreProjector] = ShaderTags::kTrue;
    SubShader always;
    always.passes = {pass(nullptr)};
    SubShader deferred;
    deferred.passes = {pass("Deferred")};
    impl.subShaders = {forward, always, deferred};
    impl.AnalyseSubShaders();

    const SubShader& f = impl.subShaders[0];
    // Only the forward path's bit is set: the shadow caster pass adds no render path of its own.
    EXPECT_EQ(1 << kRenderPathForward, f.renderPathMask);
    EXPECT_TRUE(f.hasForwardAddPass);
    EXPECT_TRUE(f.forwardAddShadows);
    EXPECT_TRUE(f.forwardBaseOnlyDirectional);
    // 2 is the flag that the text "OnlyDirectional" in the pass flags tag turns into.
    EXPECT_EQ(2, f.passes[0].passFlags);
    EXPECT_TRUE(f.hasLitPath);
    // The index of the pass within this subshader; ShadowCaster is its third pass.
    EXPECT_EQ(2, f.shadowCasterPassIndex);
    EXPECT_EQ(5, impl.subShaders[1].renderPathMask); // an always pass alone: vertex lit and forward
    EXPECT_FALSE(impl.subShaders[1].hasLitPath);
    EXPECT_TRUE(impl.hasLitPath);
    EXPECT_TRUE(impl.ignoreProjector);
    EXPECT_EQ(0, impl.activeSubShaderIndex);
    // A path gets the first subshader that serves it: vertex lit is first served by 1, and forward
    // by 0 although 1 serves it too.
    EXPECT_EQ(1, impl.pathSubShader[kRenderPathVertexLit]);
    EXPECT_EQ(0, impl.pathSubShader[kRenderPathForward]);
    // Deferred is served by a later subshader than an earlier path's: it has none.
    EXPECT_EQ(-1, impl.pathSubShader[kRenderPathDeferred]);
    // No pass here has a motion vector light mode, so the path has no subshader.
    EXPECT_EQ(-1, impl.pathSubShader[kRenderPathMotionVectors]);
}

TEST_F(ShaderTest, MaterialStateKeysFollowTheRenderStateProperties)
{
    Shader* source = Object::Produce<Shader>();
    m_Created.push_back(source->GetInstanceID());
    FillShader(*source, "Test/StateKey", true);
    SerializedShaderState& state = source->GetParsedForm()->m_SubShaders[0].m_Passes[0].m_State;
    // A state value that carries a property name is read from the material instead of being fixed
    // in the shader. The two names set here become the two entries of stateProperties, out of
    // which the key is made.
    state.zWrite.name = FastPropertyName::PropertyToID("_ZWrite");
    state.culling.name = FastPropertyName::PropertyToID("_Cull");
    Shader* shader = WriteAndRead(*source);
    m_Created.push_back(shader->GetInstanceID());
    shader->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_EQ(2u, shader->GetShaderImpl()->stateProperties.size());

    Material* a = Material::CreateMaterial(shader, 0);
    Material* b = Material::CreateMaterial(shader, 0);
    m_Created.push_back(a->GetInstanceID());
    m_Created.push_back(b->GetInstanceID());
    auto key = [](Material* m) {
        SharedMaterialData* record = m->TryAcquireSharedDataForRender();
        // A missing record also gives 0, so the first check below asks for a key other than 0
        // before keys are compared with each other.
        const uint32_t k = record ? record->stateKey : 0;
        if (record)
            record->Release();
        return k;
    };
    a->SetFloat(FastPropertyName("_ZWrite"), 1.0f);
    b->SetFloat(FastPropertyName("_ZWrite"), 1.0f);
    EXPECT_NE(0u, key(a));
    EXPECT_EQ(key(a), key(b)); // equal values, equal keys
    b->SetFloat(FastPropertyName("_Cull"), 2.0f);
    EXPECT_NE(key(a), key(b));
    // A value the material lacks comes from the global sheet.
    GlobalShaderPassContext->properties.SetFloat(FastPropertyName("_Cull"), 0, 2.0f);
    // The value is the same as before, but the write comes after the global change. Material a now
    // takes _Cull = 2 from the global sheet and b has a 2 of its own, so the keys agree again.
    a->SetFloat(FastPropertyName("_ZWrite"), 1.0f);
    EXPECT_EQ(key(a), key(b));
    // The global sheet outlives this test, so the value is set back to 0.
    GlobalShaderPassContext->properties.SetFloat(FastPropertyName("_Cull"), 0, 0.0f); // as if absent
}

namespace
{
// Reads one field of a material's record, chosen by a member pointer, and lets go of the record
// before returning. If no record can be handed out, the result is 0.
uint32_t RecordValue(Material* material, uint32_t SharedMaterialData::*field)
{
    SharedMaterialData* record = material->TryAcquireSharedDataForRender();
    const uint32_t value = record ? record->*field : 0;
    if (record)
        record->Release();
    return value;
}
}

TEST_F(ShaderOnDeviceTest, DeviceStatesAreKeptPerMaterialStateKey)
{
    Shader* source = Object::Produce<Shader>();
    m_Created.push_back(source->GetInstanceID());
    FillShader(*source, "Test/StateSets", true);
    SerializedShader& parsed = *source->GetParsedForm();
    SerializedProperty zWrite;
    zWrite.m_Name = "_ZWrite";
    zWrite.m_Type = kSerializedPropFloat;
    // The default 1 is what the material named on keeps, since it does not set _ZWrite; off and
    // alsoOff change it to 0.
    zWrite.m_DefValue[0] = 1.0f;
    parsed.m_PropInfo.m_Props.push_back(zWrite);
    parsed.m_SubShaders[0].m_Passes[0].m_State.zWrite.name = FastPropertyName::PropertyToID("_ZWrite");
    // A second pass whose depth test reads a value the shader does not declare.
    SerializedPass undeclared = parsed.m_SubShaders[0].m_Passes[0];
    // The pass was copied after its zWrite was named, so it reads _ZWrite as well and differs only
    // in its name and its depth test.
    undeclared.m_State.m_Name = "GLOBAL";
    undeclared.m_State.zTest.name = FastPropertyName::PropertyToID("_GlobalZTest");
    parsed.m_SubShaders[0].m_Passes.push_back(undeclared);
    Shader* shader = WriteAndRead(*source);
    m_Created.push_back(shader->GetInstanceID());
    shader->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_TRUE(shader->IsSupported());
    ShaderPass& pass = shader->GetShaderImpl()->subShaders[0].passes[0];
    ShaderPass& global = shader->GetShaderImpl()->subShaders[0].passes[1];
    // The flag separates passes whose device state can be kept for each material key from those
    // that read a value no material key accounts for.
    EXPECT_FALSE(pass.usesUndeclaredProperty);
    EXPECT_TRUE(global.usesUndeclaredProperty);

    Material* off = Material::CreateMaterial(shader, 0);
    Material* on = Material::CreateMaterial(shader, 0);
    Material* alsoOff = Material::CreateMaterial(shader, 0);
    for (Material* m : {off, on, alsoOff})
        m_Created.push_back(m->GetInstanceID());
    off->SetFloat(FastPropertyName("_ZWrite"), 0.0f);
    alsoOff->SetFloat(FastPropertyName("_ZWrite"), 0.0f);
    const uint32_t offKey = RecordValue(off, &SharedMaterialData::stateKey);
    const uint32_t onKey = RecordValue(on, &SharedMaterialData::stateKey);
    EXPECT_NE(offKey, onKey);
    EXPECT_EQ(offKey, RecordValue(alsoOff, &SharedMaterialData::stateKey));
    // Key 0 from the build, then one set per distinct key.
    ASSERT_EQ(3u, pass.deviceStates.size());
    // Looks the set up again at each use and returns a pointer into the pass's list, which should
    // not be kept across calls that may add a set.
    auto setOf = [&](uint32_t key) -> const DeviceStateSet* {
        for (const DeviceStateSet& set : pass.deviceStates)
            if (set.key == key)
                return &set;
        return nullptr;
    };
    ASSERT_NE(nullptr, setOf(offKey));
    EXPECT_EQ(0, setOf(offKey)->values.depth.depthWrite);
    EXPECT_EQ(1, setOf(onKey)->values.depth.depthWrite);

    ShaderPassContext context(kMemShader);
    EXPECT_EQ(0, off->SetPass(0, context, *device));
    EXPECT_EQ(0, alsoOff->SetPass(0, context, *device));
    EXPECT_EQ(setOf(offKey)->depth, setOf(offKey)->depth);
    EXPECT_NE(nullptr, setOf(offKey)->depth);
    EXPECT_EQ(nullptr, setOf(onKey)->depth);  // made on first use only
    EXPECT_EQ(0, on->SetPass(0, context, *device));
    EXPECT_NE(nullptr, setOf(onKey)->depth);
    // Applying passes fills in the device objects of sets that exist; it adds no further sets.
    EXPECT_EQ(3u, pass.deviceStates.size());
    // Applied in turns, the pass gives each key its own set every time.
    device->ClearLog();
    for (Material* m : {off, on, off, alsoOff, on})
        EXPECT_EQ(0, m->SetPass(0, context, *device));
    const std::vector<std::string> turns = Lines("SetDepthState");
    ASSERT_EQ(5u, turns.size());
    EXPECT_NE(turns[0], turns[1]);
    EXPECT_EQ(turns[0], turns[2]);
    EXPECT_EQ(turns[0], turns[3]);
    EXPECT_EQ(turns[1], turns[4]);

    // The undeclared value is read on every application.
    std::vector<std::string> depthStates;
    // Between the two rounds neither the material nor its key changes, only the global value, from
    // 3 to 4. A state kept by key would give the same depth line twice.
    for (float test : {3.0f, 4.0f})
    {
        context.properties.SetFloat(FastPropertyName("_GlobalZTest"), 0, test);
        device->ClearLog();
        EXPECT_EQ(0, off->SetPass(1, context, *device));
        const std::vector<std::string> set = Lines("SetDepthState");
        ASSERT_EQ(1u, set.size());
        depthStates.push_back(set[0]);
    }
    EXPECT_NE(depthStates[0], depthStates[1]);
}

// The hash stands for what the shadow caster pass depends on: the values its programs use and the
// material's keywords.
TEST_F(ShaderTest, MaterialConstantHashFollowsTheShadowCasterValuesAndKeywords)
{
    Shader* shader = StoredShader("Test/CasterHash", {"MAIN", "CASTER"}, true, nullptr, m_Created);
    shader->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_TRUE(shader->IsSupported());
    Material* a = Material::CreateMaterial(shader, 0);
    Material* b = Material::CreateMaterial(shader, 0);
    m_Created.push_back(a->GetInstanceID());
    m_Created.push_back(b->GetInstanceID());
    const uint32_t first = RecordValue(a, &SharedMaterialData::constantHash);
    EXPECT_NE(0u, first);
    EXPECT_EQ(first, RecordValue(b, &SharedMaterialData::constantHash));  // equal values, equal hashes
    // _Color matters to the hash because the caster pass is made from the same model as MAIN,
    // whose variants list _Color among their parameters.
    a->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.9f, 0.1f, 0.1f, 1.0f));
    const uint32_t coloured = RecordValue(a, &SharedMaterialData::constantHash);
    EXPECT_NE(first, coloured);
    a->EnableKeyword("FOG_LINEAR");
    EXPECT_NE(coloured, RecordValue(a, &SharedMaterialData::constantHash));
    a->DisableKeyword("FOG_LINEAR");
    // Switching the keyword off brings the earlier hash back: it follows from the current values
    // and keywords and not from the history of changes.
    EXPECT_EQ(coloured, RecordValue(a, &SharedMaterialData::constantHash));

    // A shader without a shadow caster gives 0.
    Shader* plain = StoredShader("Test/NoCaster", {"MAIN"}, true, nullptr, m_Created);
    plain->AwakeFromLoad(kDidLoadThreaded);
    Material* c = Material::CreateMaterial(plain, 0);
    m_Created.push_back(c->GetInstanceID());
    EXPECT_EQ(0u, RecordValue(c, &SharedMaterialData::constantHash));
}

TEST_F(ShaderOnDeviceTest, MaterialsLetGoOfADestroyedShader)
{
    Shader* error = nullptr;
    LoadedMaterial("Test/ErrorForDestroyed", &error);
    // The error shader has to be in place before the other one is destroyed, because the
    // material's record moves over to it at that moment.
    Shader::SetErrorShader(error);
    Shader* shader = nullptr;
    Material* material = LoadedMaterial("Test/Destroyed", &shader);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    // Held in the way render work holds it, so the destruction cannot alter this record and the
    // material has to get a new one.
    SharedMaterialData* held = material->AcquireSharedDataForRender(*device);
    EXPECT_EQ(shader, held->shader);
    DestroyObjectImmediate(shader);
    // The material's record moved to the error shader; render work keeps its old copy.
    SharedMaterialData* now = material->TryAcquireSharedDataForRender();
    ASSERT_NE(nullptr, now);
    EXPECT_NE(held, now);
    EXPECT_EQ(error, now->shader);
    now->Release();
    held->Release();
    // Changes after the shader went read the error shader's form.
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.1f, 0.5f, 0.5f, 1.0f));
    ShaderPassContext context(kMemShader);
    // The pass applied here is the error shader's. Without an error shader the same call returns
    // -1, as the test on replaced shaders shows.
    EXPECT_EQ(0, material->SetPass(0, context, *device));
    // The error shader belongs to this test, so the static reference to it is dropped before the
    // fixture takes everything down.
    Shader::ReleaseStatics();
}

namespace
{
// Describes one member of a constant buffer. offset is the byte position in the buffer, dim the
// number of components, and arraySize 0 stands for a single value rather than an array.
SerializedVectorParameter Member(const char* name, int32_t offset, int32_t dim, int32_t type = 0, int32_t arraySize = 0)
{
    SerializedVectorParameter p;
    p.name = name;
    p.m_Index = offset;
    p.m_Dim = dim;
    p.m_Type = type;
    p.m_ArraySize = arraySize;
    return p;
}

// The size is given by the caller and not added up from the members, so a case can make two stages
// disagree about it.
SerializedConstantBuffer Buffer(const char* name, int32_t size, std::initializer_list<SerializedVectorParameter> members)
{
    SerializedConstantBuffer cb;
    cb.name = name;
    cb.m_Size = size;
    for (const SerializedVectorParameter& m : members)
        cb.m_VectorParams.push_back(m);
    return cb;
}

// The one index serves as both texture slot and sampler slot.
SerializedTextureParameter TextureParam(const char* name, int32_t index)
{
    SerializedTextureParameter t;
    t.name = name;
    t.m_Index = index;
    t.m_SamplerIndex = index;
    t.m_Dim = 2;
    return t;
}

// A one-pass shader declaring _Color, _Glossiness and _MainTex whose vertex and
// fragment programs carry the given parameter records.
Shader* BatcherShader(const SerializedSubProgram& vs, const SerializedSubProgram& fs, std::vector<int32_t>& created)
{
    Shader* source = Object::Produce<Shader>();
    created.push_back(source->GetInstanceID());
    SerializedShader& parsed = *source->GetParsedForm();
    parsed.m_Name = "Test/Batcher";
    SerializedProperty color;
    color.m_Name = "_Color";
    parsed.m_PropInfo.m_Props.push_back(color);
    SerializedProperty gloss;
    gloss.m_Name = "_Glossiness";
    gloss.m_Type = kSerializedPropFloat;
    parsed.m_PropInfo.m_Props.push_back(gloss);
    SerializedProperty tex;
    tex.m_Name = "_MainTex";
    tex.m_Type = kSerializedPropTexture;
    tex.m_DefTexture.m_DefaultName = "white";
    tex.m_DefTexture.m_TexDim = 2;
    parsed.m_PropInfo.m_Props.push_back(tex);
    SerializedSubShader sub;
    SerializedPass pass;
    pass.m_State.m_Name = "MAIN";
    ShaderKeywordSpace& space = source->GetLocalKeywordMap();
    pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
    // Blob indices 0 and 1 match e0 and e1 in the entries array below.
    pass.m_Programs[kProgramSlotVertex].m_SubPrograms.push_back(Variant(0, space, ""));
    pass.m_Programs[kProgramSlotFragment].m_SubPrograms.push_back(Variant(1, space, ""));
    sub.m_Passes.push_back(pass);
    parsed.m_SubShaders.push_back(sub);
    dynamic_array<uint8_t> e0(kMemTempAlloc), e1(kMemTempAlloc);
    // The parameter records under test travel inside the compiled entries. The parsed variants
    // made by Variant carry only _Color, so the buffers and textures seen in the runtime form come
    // from here. The code length 2 is that of "vs" and "fs".
    WriteCompiledProgramEntry(vs, 4, {}, {}, reinterpret_cast<const uint8_t*>("vs"), 2, e0);
    WriteCompiledProgramEntry(fs, 4, {}, {}, reinterpret_cast<const uint8_t*>("fs"), 2, e1);
    const dynamic_array<uint8_t>* entries[] = {&e0, &e1};
    dynamic_array<uint8_t> slice(kMemTempAlloc);
    BuildShaderProgramSlice(entries, 2, slice);
    ShaderProgramSlices slices;
    AppendShaderProgramSlice(slices, kShaderCompilerPlatformGLES3x, slice);
    source->SetProgramSlicesForWrite(slices);
    Shader* shader = WriteAndRead(*source);
    created.push_back(shader->GetInstanceID());
    // Unlike StoredShader, this returns a shader that has already awakened, so its batcher data
    // can be read at once.
    shader->AwakeFromLoad(kDidLoadThreaded);
    return shader;
}
}

TEST_F(ShaderTest, BatcherAnalysisGivesEachSubShaderItsCompatibilityCode)
{
    typedef std::function<void(SerializedSubProgram& vs, SerializedSubProgram& fs)> Edit;
    struct Case
    {
        const char* name;
        Edit edit;
        int32_t code;
        const char* detail;
    };
    // Each case begins with the compatible layout built in the loop below and changes one thing.
    // Code 0 means compatible; any other code comes with the name of the member, texture or pass
    // that caused it.
    const Case cases[] = {
        {"per-material members are declared properties", [](SerializedSubProgram&, SerializedSubProgram&) {}, 0, ""},
        {"pass value and object id need no declaration",
            [](SerializedSubProgram& vs, SerializedSubProgram&) {
                // The two names are not declared by the shader and are accepted all the same.
                // Their offsets follow _Glossiness, which takes bytes 16 to 19.
                vs.m_ConstantBuffers[0].m_VectorParams.push_back(Member("_PassValue", 20, 1));
                vs.m_ConstantBuffers[0].m_VectorParams.push_back(Member("_ObjectId", 24, 1));
            }, 0, ""},
        {"undeclared member",
            [](SerializedSubProgram& vs, SerializedSubProgram&) {
                // Sits at the same offset as _PassValue in the case above, so the name alone makes
                // the difference.
                vs.m_ConstantBuffers[0].m_VectorParams.push_back(Member("_Unknown", 20, 1));
            }, 19, "_Unknown"},
        {"member of another kind than its property",
            [](SerializedSubProgram& vs, SerializedSubProgram&) {
                // Member 1 is _Glossiness, which the shader declares as a float; here it gets 4
                // components instead of 1.
                vs.m_ConstantBuffers[0].m_VectorParams[1] = Member("_Glossiness", 16, 4);
            }, 16, "_Glossiness"},
        {"programs disagree on the buffer size even with equal members",
            [](SerializedSubProgram&, SerializedSubProgram& fs) { fs.m_ConstantBuffers[0].m_Size = 48; }, 15, "MAIN"},
        {"declared property in another buffer",
            [](SerializedSubProgram& vs, SerializedSubProgram&) {
                // _Color stays in the per-material buffer and appears in a second one as well.
                // That second place is enough to make the subshader incompatible.
                vs.m_ConstantBuffers.push_back(Buffer("Globals", 16, {Member("_Color", 0, 4)}));
            }, 10, "_Color"},
        {"declared property bound as a buffer",
            [](SerializedSubProgram&, SerializedSubProgram& fs) {
                SerializedBufferBinding b;
                b.name = "_MainTex";
                fs.m_BufferParams.push_back(b);
            }, 11, "_MainTex"},
        {"built-in textures in two stages",
            [](SerializedSubProgram& vs, SerializedSubProgram& fs) {
                // Two different built-in textures, one in each stage. The detail names the
                // fragment stage's texture, the second of the two.
                vs.m_TextureParams.push_back(TextureParam("sedge_Lightmap", 1));
                fs.m_TextureParams.push_back(TextureParam("sedge_ShadowMask", 2));
            }, 12, "sedge_ShadowMask"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SerializedSubProgram vs, fs;
        for (SerializedSubProgram* p : {&vs, &fs})
        {
            // Both stages get the same buffer: 32 bytes, with _Color in bytes 0 to 15 and
            // _Glossiness in 16 to 19.
            p->m_ConstantBuffers.push_back(
                Buffer("SedgePerMaterial", 32, {Member("_Color", 0, 4), Member("_Glossiness", 16, 1)}));
            p->m_TextureParams.push_back(TextureParam("_MainTex", 0));
        }
        // The edit has to come before BatcherShader, which writes the records out and builds the
        // runtime form from what was written.
        c.edit(vs, fs);
        Shader* shader = BatcherShader(vs, fs, m_Created);
        ASSERT_TRUE(shader->IsSupported());
        const SubShader& sub = shader->GetShaderImpl()->subShaders[0];
        EXPECT_EQ(c.code, sub.batcherCompatibilityCode);
        EXPECT_EQ(std::string(c.detail), sub.batcherCompatibilityDetail.c_str());
        EXPECT_EQ(c.code == 0, shader->IsBatcherCompatible());
    }
}

TEST_F(ShaderTest, BatcherDataListsPerMaterialMembersAndMaterialTextures)
{
    SerializedSubProgram vs, fs;
    // The members are listed neither by offset nor by name, so the order found in the layout is
    // the shader's own work.
    vs.m_ConstantBuffers.push_back(Buffer("SedgePerMaterial", 48,
        {Member("_Glossiness", 16, 1, kShaderParamHalf), Member("_Color", 0, 4), Member("_PassValue", 32, 4, 0, 2)}));
    fs.m_ConstantBuffers = vs.m_ConstantBuffers;
    fs.m_TextureParams.push_back(TextureParam("_MainTex", 3));
    fs.m_TextureParams.push_back(TextureParam("_NotDeclared", 4));
    fs.m_TextureParams.push_back(TextureParam("sedge_SpecCube0", 5));
    Shader* shader = BatcherShader(vs, fs, m_Created);
    EXPECT_EQ(48, shader->GetPerMaterialCBSize());
    // Members once each, sorted by name id: kind, offset, components and bytes by type.
    const dynamic_array<PerMaterialLayoutEntry>& layout = shader->GetPerMaterialLayout();
    ASSERT_EQ(3u, layout.size());
    // Strictly less, so a member that both stages list may appear only once.
    for (size_t i = 1; i < layout.size(); ++i)
        EXPECT_LT(layout[i - 1].nameID, layout[i].nameID);
    for (const PerMaterialLayoutEntry& e : layout)
    {
        // Name ids depend on the order in which names were registered, so each entry is identified
        // by its name and not by its position.
        const std::string name = FastPropertyName::FromID(e.nameID).GetName();
        // The values are kind, offset, components, bytes and type. _Color has 4 floats, 4 x 4 = 16
        // bytes. _Glossiness is a half, 1 x 2 = 2 bytes. _PassValue is an array of 2 with 4
        // components each, which gives 8 components and 32 bytes.
        if (name == "_Color")
            EXPECT_EQ((std::vector<int32_t>{1, 0, 4, 16, 0}), (std::vector<int32_t>{e.kind, e.offset, e.componentCount, e.byteSize, e.parameterType}));
        else if (name == "_Glossiness")
            EXPECT_EQ((std::vector<int32_t>{0, 16, 1, 2, 3}), (std::vector<int32_t>{e.kind, e.offset, e.componentCount, e.byteSize, e.parameterType}));
        else
            EXPECT_EQ((std::vector<int32_t>{1, 32, 8, 32, 0}), (std::vector<int32_t>{e.kind, e.offset, e.componentCount, e.byteSize, e.parameterType}));
    }
    // Only declared textures join the table; built-in ones get their own slots.
    ASSERT_EQ(1, shader->GetMaterialTextureCount());
    EXPECT_EQ(FastPropertyName::PropertyToID("_MainTex"), shader->GetMaterialTextures()[0].nameID);
    const ShaderSubProgram& fragment = shader->GetShaderImpl()->subShaders[0].passes[0].programs[kProgramSlotFragment].variants[0];
    ASSERT_EQ(1u, fragment.batcher.materialTextures.size());
    // index is the position in the shader's texture table and bindPoint the slot in this program:
    // _MainTex is entry 0 of the table and is bound at 3.
    EXPECT_EQ(0, fragment.batcher.materialTextures[0].index);
    EXPECT_EQ(3, fragment.batcher.materialTextures[0].bindPoint);
    // Only sedge_SpecCube0 counts. _NotDeclared is neither a property of the shader nor built in,
    // so it is in neither list.
    EXPECT_EQ(1, fragment.batcher.builtinTextureCount);
    EXPECT_EQ(5, fragment.batcher.builtinTextures[5][0]);
    // -1 marks a place that no built-in texture of this program takes.
    EXPECT_EQ(-1, fragment.batcher.builtinTextures[0][0]);
}

// An instancing buffer is recognised by its name, and its single structure is compared with the
// matrix arrays that the engine knows. Anything else in it has to be flagged, so that the buffer
// is not filled as if it had the known layout.
TEST(ShaderInstancing, InstancingBufferFlagsFollowTheKnownMatrixArrays)
{
    auto structure = [](std::initializer_list<std::pair<const char*, int32_t>> members) {
        StructParameter s;
        s.arraySize = 125;
        for (const auto& m : members)
        {
            StructMember member;
            member.name = FastPropertyName::PropertyToID(m.first);
            member.index = m.second;
            s.members.push_back(member);
        }
        return s;
    };
    struct Case
    {
        const char* name;
        const char* buffer;
        std::vector<StructParameter> structs;
        uint32_t flags;
        int32_t extra;
    };
    // Each known matrix array has one bit and a fixed offset, 64 bytes apart: offsets 0 and 64
    // give 1 + 2 = 3, and all four up to 192 give 15. 0x80000000 marks an instancing buffer that
    // does not fit. extra is the array size, 125, if an instancing buffer has exactly one
    // structure, and 0 otherwise.
    const Case cases[] = {
        {"another buffer", "SedgePerDraw", {structure({{"sedge_ObjectToWorldArray", 0}})}, 0u, 0},
        {"two matrices", "SedgeInstancing_PerDraw0",
            {structure({{"sedge_ObjectToWorldArray", 0}, {"sedge_WorldToObjectArray", 64}})}, 3u, 125},
        {"all four", "SedgeInstancing_PerDraw0",
            {structure({{"sedge_ObjectToWorldArray", 0}, {"sedge_WorldToObjectArray", 64}, {"sedge_PreviousMatrixArray", 128},
                {"sedge_PreviousMatrixIArray", 192}})}, 15u, 125},
        {"a known name at another offset", "SedgeInstancing_PerDraw0", {structure({{"sedge_WorldToObjectArray", 0}})},
            0x80000000u, 125},
        {"no structure", "SedgeInstancing_PerDraw0", {}, 0x80000000u, 0},
        {"two structures", "SedgeInstancing_PerDraw0",
            {structure({{"sedge_ObjectToWorldArray", 0}}), structure({{"sedge_ObjectToWorldArray", 0}})}, 0x80000000u, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConstantBufferParam cb;
        cb.name = FastPropertyName::PropertyToID(c.buffer);
        cb.structs = c.structs;
        // Begins at -1, a value that no case expects, so the check also shows that extra is
        // written when the flags are 0.
        int32_t extra = -1;
        EXPECT_EQ(c.flags, InstancingCBFlags(cb, extra));
        EXPECT_EQ(c.extra, extra);
    }
}

TEST_F(ShaderTest, ShadowCasterPassOfASubShader)
{
    std::vector<int32_t>& created = m_Created;
    Shader* source = Object::Produce<Shader>();
    created.push_back(source->GetInstanceID());
    FillShader(*source, "Test/Casters", true);
    SerializedShader& parsed = *source->GetParsedForm();
    // Subshader 0: no caster of its own; 1: caster at pass 1; 2: casts no shadows.
    SerializedSubShader base = parsed.m_SubShaders[0];
    // base is a copy and the later subshaders are copied from it, so this light mode has to be set
    // before those copies are made.
    base.m_Passes[0].m_State.m_Tags.tags[ShaderTags::kLightMode] = ShaderTags::GetTagID("ForwardBase");
    SerializedSubShader withCaster = base;
    SerializedPass caster = base.m_Passes[0];
    caster.m_State.m_Name = "CASTER";
    caster.m_State.m_Tags.tags[ShaderTags::kLightMode] = ShaderTags::GetTagID("ShadowCaster");
    withCaster.m_Passes.push_back(caster);
    SerializedSubShader noShadows = withCaster;
    // The subshader is copied from withCaster and does have a caster pass, so the null expected
    // for it below is due to this tag alone.
    noShadows.m_Tags.tags[ShaderTags::kForceNoShadowCasting] = ShaderTags::kTrue;
    parsed.m_SubShaders = {base, withCaster, noShadows};
    Shader* shader = WriteAndRead(*source);
    created.push_back(shader->GetInstanceID());
    shader->AwakeFromLoad(kDidLoadThreaded);
    ASSERT_EQ(3u, shader->GetShaderImpl()->subShaders.size());

    int pass = -1;
    const ShaderPass* own = shader->GetShadowCasterPass(1, pass);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(1, pass);
    EXPECT_STREQ("CASTER", own->name.c_str());
    // A subshader without its own caster uses the shader's first one.
    pass = -1;
    EXPECT_EQ(own, shader->GetShadowCasterPass(0, pass));
    // The index counts within the subshader that owns the caster. Subshader 0 has a single pass,
    // so 1 would be out of range there.
    EXPECT_EQ(1, pass);
    pass = -1;
    EXPECT_EQ(nullptr, shader->GetShadowCasterPass(2, pass));
    // The index is written on failure too: it was -1 before the call and is 0 now, so a caller has
    // to go by the returned pointer.
    EXPECT_EQ(0, pass);
    // There are three subshaders, so index 3 is one past the end and gives null.
    EXPECT_EQ(nullptr, shader->GetShadowCasterPass(3, pass));
}

TEST_F(ShaderTest, MaterialRecordsCarryOverrideTagsAndCopySettings)
{
    Shader* source = Object::Produce<Shader>();
    m_Created.push_back(source->GetInstanceID());
    FillShader(*source, "Test/Settings", true);
    Shader* shader = WriteAndRead(*source);
    m_Created.push_back(shader->GetInstanceID());
    shader->AwakeFromLoad(kDidLoadThreaded);

    Material* material = Material::CreateMaterial(shader, 0);
    m_Created.push_back(material->GetInstanceID());
    material->SetOverrideTag("RenderType", "Opaque");
    material->SetOverrideTag("Queue", "Geometry");
    material->SetOverrideTag("Queue", "");  // an empty value removes the tag
    SharedMaterialData* record = material->TryAcquireSharedDataForRender();
    ASSERT_NE(nullptr, record);
    EXPECT_TRUE(material->IsSharedDataReadyForRender());
    ASSERT_EQ(1u, record->overrideTags.size());
    // Override tags are stored as pairs of tag ids, the tag's name first and its value second.
    EXPECT_EQ(ShaderTags::GetTagID("RenderType"), record->overrideTags[0].first);
    EXPECT_EQ(ShaderTags::GetTagID("Opaque"), record->overrideTags[0].second);
    record->Release();

    Material* target = Material::CreateMaterial(shader, 0);
    m_Created.push_back(target->GetInstanceID());
    material->SetCustomRenderQueue(3100);
    material->EnableKeyword("FOG_LINEAR");
    // The queue, the keyword and the override tag are all set on material before this call, since
    // the target takes the settings as they are at that moment.
    target->CopySettingsFrom(*material);
    EXPECT_EQ(3100, target->GetCustomRenderQueue());
    EXPECT_TRUE(target->IsKeywordEnabled("FOG_LINEAR"));
    SharedMaterialData* copied = target->TryAcquireSharedDataForRender();
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ(1u, copied->overrideTags.size());
    copied->Release();

    // The copy constructor keeps tags and passes; the copy builds its own buffer and textures.
    SharedMaterialData original(kMemMaterial);
    original.disabledPasses.push_back(7);
    original.overrideTags.push_back({3, 4});
    original.materialTextureIDs[0] = 9;
    SharedMaterialData copy(original);
    EXPECT_EQ(1u, copy.disabledPasses.size());
    EXPECT_EQ(7u, copy.disabledPasses[0]);
    ASSERT_EQ(1u, copy.overrideTags.size());
    EXPECT_EQ(4, copy.overrideTags[0].second);
    EXPECT_EQ(0u, copy.materialTextureIDs[0]);
    // The copy begins with one reference, its creator's, whatever the count of the original is.
    EXPECT_EQ(1, copy.GetRefCount());
}

TEST_F(ShaderTest, EmptySlotMaterialIsOneHiddenMaterial)
{
    Material* empty = Material::GetEmptySlotMaterial();
    ASSERT_NE(nullptr, empty);
    // The material is made once and then shared, so callers must not treat it as a copy of their
    // own.
    EXPECT_EQ(empty, Material::GetEmptySlotMaterial());
    EXPECT_NE(0, empty->GetHideFlags() & kHideFlagsDontSave);
    EXPECT_EQ(-1, empty->GetCustomRenderQueue());
    // The id is read before the release because the pointer must not be used afterwards. Looking
    // the id up then shows that the object is gone.
    const int32_t id = empty->GetInstanceID();
    Material::ReleaseEmptySlotMaterial();
    EXPECT_EQ(nullptr, Object::IDToPointer(id));
}

TEST_F(ShaderOnDeviceTest, BatcherCompatibleMaterialsFillTheirTexturesAndBuffer)
{
    SerializedSubProgram vs, fs;
    vs.m_ConstantBuffers.push_back(Buffer("SedgePerMaterial", 32, {Member("_Color", 0, 4), Member("_Glossiness", 16, 1)}));
    fs.m_ConstantBuffers = vs.m_ConstantBuffers;
    fs.m_TextureParams.push_back(TextureParam("_MainTex", 0));
    Shader* shader = BatcherShader(vs, fs, m_Created);
    ASSERT_TRUE(shader->IsBatcherCompatible());
    // The manager has to exist and the constant buffer path has to be switched on before the
    // record is filled, or it would get no per-material buffer.
    CreateRenderBufferManager();
    SetPerMaterialConstantBufferPathEnabled(true);
    Material* material = Material::CreateMaterial(shader, 0);
    m_Created.push_back(material->GetInstanceID());
    // Still to be filled: off the main-thread path it is refused.
    EXPECT_FALSE(material->IsSharedDataReadyForRender());
    EXPECT_EQ(nullptr, material->TryAcquireSharedDataForRender());
    // Unlike the call above, this one is given the device, so it can fill in the textures and
    // create the buffer. From then on the record counts as ready without a device.
    SharedMaterialData* record = material->AcquireSharedDataForRender(*device);
    Texture* fallback = GetDefaultTexture(2);
    // The material has no texture of its own, so slot 0 holds the default texture for dimension 2,
    // or 0 if there is none.
    EXPECT_EQ(fallback != nullptr ? fallback->GetTextureID() : 0u, record->materialTextureIDs[0]);
    EXPECT_NE(nullptr, record->perMaterialBuffer);
    record->Release();
    EXPECT_TRUE(material->IsSharedDataReadyForRender());
    // The steps depend on each other: the material gives up its buffer, the pending buffers go
    // back to their manager, and only then may the manager be destroyed.
    material->CleanupBeforeDestroy();
    ReturnPendingPerMaterialBuffers();
    SetPerMaterialConstantBufferPathEnabled(false);
    DestroyRenderBufferManager();
}
