/*
 * Packs shader descriptions, and scenes that name shaders, then checks either what loads back or
 * the message of a refusal. Single shaders go through PackAndLoad, which sends them through the
 * binary transfer code, so the checks see what was stored and not what the packer held in memory.
 * The registry tests instead build a whole resource file with PackBuiltinResources and ask the
 * engine's own lookups for shaders. These tests work on process-wide state (blob renderer, path
 * remap, resource registry, main graphics device), so what a test loads or installs is released in
 * a set order at its end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Shaders/GpuPrograms/ShaderVariantCollection.h"
#include "Runtime/Shaders/ShaderImpl/ShaderGpuProgram.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/DataText.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

// Files these tests write live in a folder of their own (under the build's test
// folder): other test programs, and other builds on the machine, use /tmp too.
static const std::string& ScratchFolder()
{
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid. Every test gets the same folder, which is why each one uses file and folder names of
    // its own inside it.
    static TestFolder folder;
    return folder.Path();
}

namespace
{
// Adds a blob renderer to the engine fixture. Tests that create objects directly push their
// instance IDs onto m_Created, as PackAndLoad does.
struct ShaderPackerTest : EngineObjectTest
{
    void SetUp() override
    {
        EngineObjectTest::SetUp();
        // The blob renderer is a global setting, so it is chosen after the base set-up and put
        // back to the null renderer before the base tear-down, undoing the steps in reverse.
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    }
    void TearDown() override
    {
        SetShaderBlobRenderer(kGfxRendererNull);
        EngineObjectTest::TearDown();
    }

    // Packs, writes, reads back and parses, as the player will.
    Shader* PackAndLoad(const std::string& path)
    {
        // Two shader objects are used on purpose: the first is only packed and written, the second
        // only read. A field that the transfer code drops is therefore missing from the shader the
        // tests examine.
        Shader* packed = Object::Produce<Shader>();
        m_Created.push_back(packed->GetInstanceID());
        std::string error;
        // A fatal ASSERT cannot be used here, because it expands to a plain return and this method
        // returns a pointer. A failed pack is recorded and the code carries on, so later failures
        // in the same test may only be consequences of this one.
        EXPECT_TRUE(PackShaderFile(path.c_str(), *packed, error)) << error;
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite writer(bytes, 0);
        packed->WriteBinary(writer);
        Shader* loaded = Object::Produce<Shader>();
        m_Created.push_back(loaded->GetInstanceID());
        // The reader works on the buffer's memory through a pointer and a size, so bytes must stay
        // alive and unchanged until ReadBinary is done.
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        loaded->ReadBinary(reader);
        // Loading takes three steps in this order: the fields are read, the derived state is
        // rebuilt from them, then the object is awakened. The shader is handed to the caller only
        // after the last one.
        loaded->RebuildAfterReload();
        loaded->AwakeFromLoad(kDidLoadThreaded);
        return loaded;
    }
};

// Ends in a slash so that a file name can be appended directly. It starts from the source
// directory fixed at build time, so the tests do not depend on the working directory.
const std::string kShaders = std::string(SEDGE_SOURCE_DIR) + "/Data/Shaders/";
}

TEST_F(ShaderPackerTest, EveryBuiltinShaderPacksAndLoads)
{
    struct Case
    {
        const char* file;
        const char* name;
        // Number of fragment variants expected in the first pass of the first subshader; other
        // passes are not counted. Standard.shader must give 10 there and Sprites-Default.shader 2,
        // so a change to a shader's keywords in that pass usually means a change to this table.
        size_t variants;
    } cases[] = {
        {"Internal-ErrorShader.shader", "Hidden/InternalErrorShader", 1},
        {"Internal-Clear.shader", "Hidden/InternalClear", 1},
        {"Internal-BlitCopy.shader", "Hidden/BlitCopy", 1},
        {"Internal-ConvertTexture.shader", "Hidden/ConvertTexture", 1},
        {"Internal-BlitTexArraySlice.shader", "Hidden/VR/BlitTexArraySlice", 1},
        {"Internal-GUITexture.shader", "Hidden/Internal-GUITexture", 1},
        {"Internal-Halo.shader", "Hidden/Internal-Halo", 1},
        {"Internal-StencilWrite.shader", "Hidden/Internal-StencilWrite", 1},
        {"Internal-CubeBlend.shader", "Hidden/CubeBlend", 1},
        {"Internal-CubeCopy.shader", "Hidden/CubeCopy", 1},
        {"Internal-CubeBlur.shader", "Hidden/CubeBlur", 1},
        {"Standard.shader", "Standard", 10},
        {"Sprites-Default.shader", "Sprites/Default", 2},
        {"UI-Default.shader", "UI/Default", 4},
        {"UI-DefaultFont.shader", "UI/Default Font", 1},
        {"Skybox-6Sided.shader", "Skybox/6 Sided", 1},
        {"Skybox-Cubed.shader", "Skybox/Cubemap", 1},
        {"Skybox-Procedural.shader", "Skybox/Procedural", 1},
        {"Internal-ScreenSpaceShadows.shader", "Hidden/Internal-ScreenSpaceShadows", 2},
        {"UI-DefaultETC1.shader", "UI/DefaultETC1", 2},
        {"Sprites-Mask.shader", "Sprites/Mask", 1},
        {"Internal-ODSWorldTexture.shader", "Hidden/Internal-ODSWorldTexture", 1},
        {"Internal-Flare.shader", "Hidden/Internal-Flare", 1},
        {"Particles-Default.shader", "Particles/Standard Unlit", 2},
        {"Unlit-Color.shader", "Unlit/Color", 1},
        {"GIDebug-TextureUV.shader", "Hidden/GIDebug/TextureUV", 1},
        {"GIDebug-UV1sAsPositions.shader", "Hidden/GIDebug/UV1sAsPositions", 1},
    };
    for (const Case& c : cases)
    {
        Shader* shader = PackAndLoad(kShaders + c.file);
        // Fatal, because the lines below dereference the shader's implementation. One unsupported
        // shader ends the whole test, while a wrong name or variant count only records a failure
        // and lets the remaining files run.
        ASSERT_TRUE(shader->IsSupported()) << c.file;
        EXPECT_STREQ(c.name, shader->GetName());
        const ShaderPass& pass = shader->GetShaderImpl()->subShaders[0].passes[0];
        EXPECT_EQ(c.variants, pass.programs[kProgramSlotFragment].variants.size()) << c.file;
        EXPECT_NE(0u, pass.programs[kProgramSlotVertex].variants[0].CodeSize()) << c.file;
        // Both stages of a variant run the one combined program.
        EXPECT_EQ(pass.programs[kProgramSlotVertex].variants[0].program, pass.programs[kProgramSlotFragment].variants[0].program);
    }

    Shader* sprite = PackAndLoad(kShaders + "Sprites-Default.shader");
    const ShaderImpl& impl = *sprite->GetShaderImpl();
    EXPECT_EQ(3000, impl.renderQueue);
    const ShaderPass& pass = impl.subShaders[0].passes[0];
    EXPECT_TRUE(pass.UsesProperty(FastPropertyName::PropertyToID("_MainTex")));
    EXPECT_TRUE(pass.UsesProperty(FastPropertyName::PropertyToID("sedge_MatrixVP")));
    // Render state values are held as floats, so the enum value is converted before the
    // comparison. Small whole numbers convert exactly, which is why no tolerance is needed.
    EXPECT_EQ(float(kBlendOneMinusSrcAlpha), pass.state.rtBlend[0].destBlend.val);
    // The table above expects two fragment variants for this file, so index 1 is the last one. The
    // check depends on the order in which the packer stores variants as well as on the keyword's
    // number.
    EXPECT_TRUE(pass.programs[kProgramSlotFragment].variants[1].keywords.IsEnabled(28)); // ETC1_EXTERNAL_ALPHA

    // Every kind of sampler is a stored texture parameter, a texture array too.
    Shader* slice = PackAndLoad(kShaders + "Internal-BlitTexArraySlice.shader");
    EXPECT_TRUE(slice->GetShaderImpl()->subShaders[0].passes[0].UsesProperty(FastPropertyName::PropertyToID("_MainTex")));

    // The six-sided sky draws one pass per cube face; the others draw the sky sphere once.
    EXPECT_EQ(6u, PackAndLoad(kShaders + "Skybox-6Sided.shader")->GetShaderImpl()->subShaders[0].passes.size());
    EXPECT_EQ(1u, PackAndLoad(kShaders + "Skybox-Procedural.shader")->GetShaderImpl()->subShaders[0].passes.size());

    Shader* ui = PackAndLoad(kShaders + "UI-Default.shader");
    // A state value can carry a property name besides a number. Here the stencil reference must be
    // tied to _Stencil, so that a material can supply it, and not be stored as a constant.
    EXPECT_EQ(FastPropertyName::PropertyToID("_Stencil"), ui->GetShaderImpl()->subShaders[0].passes[0].state.stencilRef.name);
}

TEST_F(ShaderPackerTest, BadSourcesAndDescriptionsAreRefused)
{
    const std::string dir = ScratchFolder();
    // The vertex stage uses an undeclared name while the fragment stage is valid, so this text
    // fails only when it is compiled. Each stream is a temporary that closes at the end of its
    // statement, so the files are complete before the packer reads them.
    std::ofstream(dir + "/Broken.glsl") << "#ifdef VERTEX\nvoid main() { gl_Position = undefinedThing; }\n#endif\n"
                                           "#ifdef FRAGMENT\nvoid main() {}\n#endif\n";
    // The directive is indented to show that leading spaces do not hide it from the check on
    // included names.
    std::ofstream(dir + "/IncludesUp.glsl") << "  #include \"../Broken.glsl\"\n";
    std::ofstream(dir + "/IncludesMissing.glsl") << "#include \"Nowhere.glsl\"\n";
    // Including itself would never end by running out of files, so the expected message is the one
    // about nesting depth.
    std::ofstream(dir + "/IncludesItself.glsl") << "#include \"IncludesItself.glsl\"\n";
    struct Case
    {
        const char* description;
        // Part of the message, matched anywhere in it. Several descriptions also name Broken.glsl,
        // yet expect the fault in the description to be reported: cull=Sideways must give the bad
        // cull value and not a compile error. The row with a source on the pass expects that
        // file's include error, which shows that a pass can replace the shader's source.
        const char* expected;
    } cases[] = {
        {"shader \"B\" source=Broken.glsl\n  subshader\n  pass\n", "glslang rejects the program"},
        {"shader \"B\" source=../Broken.glsl\n", "source=<file name beside the description>"},
        {"shader \"B\" source=Missing.glsl\n", "cannot read Missing.glsl"},
        {"shader \"B\" source=Broken.glsl\n  pass\n", "a pass needs a subshader above it"},
        {"shader \"B\" source=Broken.glsl\n  property _X type=weird\n", "unknown property type 'weird'"},
        {"shader \"B\" source=Broken.glsl\n  subshader\n  pass cull=Sideways\n", "bad cull value 'Sideways'"},
        {"shader \"B\" source=IncludesUp.glsl\n", "an #include names a file beside the description"},
        {"shader \"B\" source=IncludesMissing.glsl\n", "cannot read included Nowhere.glsl"},
        {"shader \"B\" source=IncludesItself.glsl\n", "#include nested too deeply"},
        {"shader \"B\" source=Broken.glsl\n  subshader\n  pass source=IncludesMissing.glsl\n", "cannot read included Nowhere.glsl"},
        {"shader \"B\" source=Broken.glsl\n  subshader\n  pass instancing=on\n", "bad instancing value 'on'"},
    };
    for (const Case& c : cases)
    {
        Shader* shader = Object::Produce<Shader>();
        m_Created.push_back(shader->GetInstanceID());
        std::string error;
        EXPECT_FALSE(PackShaderText(c.description, dir, *shader, error)) << c.description;
        EXPECT_NE(std::string::npos, error.find(c.expected)) << error;
    }
}

// Packs Data/Shaders as the player's built-in resources and points the registry at them.
static bool PackBuiltinResources(const char* folderName)
{
    // The caller's folder name keeps the resource files of different tests apart within the shared
    // scratch folder.
    const std::string folder = ScratchFolder() + "/" + folderName;
    DataBuilder builder;
    if (!builder.WriteBuiltinResources(kShaders, folder))
    {
        // Records the builder's message without leaving the caller. The false result is what stops
        // the test, so callers wrap this function in ASSERT_TRUE.
        ADD_FAILURE() << builder.GetError();
        return false;
    }
    // The remap comes before Initialize, so that whatever is opened under the logical library name
    // from then on is the file just packed. A later call replaces the target with its own folder.
    GetPersistentManager().SetPathRemap("library/sedge default resources",
        (folder + "/sedge default resources").c_str());
    BuiltinResourcesInstance().Initialize();
    return true;
}

TEST_F(ShaderPackerTest, ErrorShaderLoadsFromTheBuiltinResources)
{
    ASSERT_TRUE(PackBuiltinResources("sedge-builtin-shaders"));
    // Statics are released between packing and the lookup, so that the error shader comes from the
    // new resources and not from an earlier load.
    Shader::ReleaseStatics();

    Shader* error = Shader::GetErrorShader();
    ASSERT_NE(nullptr, error);
    EXPECT_STREQ("Hidden/InternalErrorShader", error->GetName());
    // The error shader's own form is the default one, so it counts as unsupported.
    ASSERT_NE(nullptr, error->GetShaderImpl());
    // The same description passes IsSupported when it goes through PackAndLoad in the first test.
    // The difference here is that it is fetched as the error shader itself, so do not bring the
    // two expectations into line.
    EXPECT_FALSE(error->IsSupported());
    const std::string form = error->GetShaderImpl()->Describe();
    printf("%s", form.c_str());
    EXPECT_NE(std::string::npos, form.find("Pass 'ERROR'"));
    // Statics are dropped before the resources they were loaded from are unloaded.
    Shader::ReleaseStatics();
    BuiltinResourcesInstance().UnloadAll();
}

TEST_F(ShaderPackerTest, PackedBuiltinShadersAreFoundByName)
{
    ASSERT_TRUE(PackBuiltinResources("sedge-builtin-shaders-by-name"));

    const ScriptMapper& mapper = GetScriptMapper();
    for (const char* name : {"Hidden/BlitCopy", "Hidden/InternalClear", "Hidden/InternalErrorShader",
             "Hidden/Internal-StencilWrite", "Hidden/Internal-Halo", "Sprites/Default", "Standard", "UI/Default",
             "UI/Default Font", "Hidden/CubeBlend", "Hidden/CubeCopy", "Hidden/CubeBlur",
             "Hidden/Internal-ODSWorldTexture", "Hidden/Internal-Flare", "Particles/Standard Unlit", "Unlit/Color",
             "Hidden/GIDebug/TextureUV", "Hidden/GIDebug/UV1sAsPositions"})
    {
        // The lookup uses the name written inside the description, not the file name:
        // Internal-BlitCopy.shader is found as "Hidden/BlitCopy".
        Shader* shader = mapper.FindShader(name);
        ASSERT_NE(nullptr, shader) << name;
        EXPECT_STREQ(name, shader->GetName());
        EXPECT_NE(nullptr, shader->GetShaderImpl()) << name;
    }
    EXPECT_EQ(nullptr, mapper.FindShader("No/Such Shader"));
    BuiltinResourcesInstance().UnloadAll();
}

TEST_F(ShaderPackerTest, ShaderMissingFromTheBuiltinTableIsRefused)
{
    const std::string source = ScratchFolder() + "/sedge-unlisted-shader";
    std::filesystem::create_directories(source);
    // Solid.glsl is not written to this folder, yet the expected message is about the missing
    // table entry and not about an unreadable source.
    std::ofstream(source + "/Unlisted.shader") << "shader \"Hidden/Unlisted\" source=Solid.glsl\n  subshader\n  pass\n";
    DataBuilder builder;
    EXPECT_FALSE(builder.WriteBuiltinResources(source, source + "/out"));
    EXPECT_NE(std::string::npos, builder.GetError().find("Unlisted.shader has no entry in the built-in resources table"))
        << builder.GetError();
}

TEST_F(ShaderPackerTest, VariantCollectionFromTheDataBuilderWarmsUpBuiltinShaders)
{
    ASSERT_TRUE(PackBuiltinResources("sedge-builtin-shaders-warm-up"));
    const std::string out = ScratchFolder() + "/sedge-variant-collection";
    std::filesystem::create_directories(out);
    // Entries are separated by semicolons, each as file, pass type and keywords. The first asks
    // for pass type 4 of Standard.shader with FOG_LINEAR; the second asks for pass type 0 with no
    // keywords, and its last colon still has to be there.
    const char scene[] = "object Root\n  Transform\n"
                         "asset ShaderVariantCollection Preload variants=\"Standard.shader:4:FOG_LINEAR;Sprites-Default.shader:0:\"\n";
    std::vector<TextRecord> records;
    std::string error;
    // The array includes the terminating zero, so one is taken off its size to pass only the text.
    ASSERT_TRUE(ParseDataText(scene, sizeof(scene) - 1, records, error)) << error;
    DataBuilder builder;
    ASSERT_TRUE(builder.WriteScene(records, 0, out)) << builder.GetError();

    PersistentManager& pm = GetPersistentManager();
    const std::string assets = out + "/sharedassets0.assets";
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    // Fills two parallel arrays: types[i] is the type of the object whose path ID is pathIDs[i].
    // The loop below picks the collection by comparing type records by address, which is what
    // makes the static_cast valid.
    pm.CollectFileObjectsAndClasses(assets.c_str(), pathIDs, types);
    ShaderVariantCollection* collection = nullptr;
    for (size_t i = 0; i < pathIDs.size(); ++i)
        if (types[i] == ShaderVariantCollection::GetTypeStatic())
            collection = static_cast<ShaderVariantCollection*>(pm.LoadObject(pm.PathAndPathIDToInstanceID(assets.c_str(), pathIDs[i])));
    ASSERT_NE(nullptr, collection);
    EXPECT_STREQ("Preload", collection->GetName());
    ASSERT_EQ(2u, collection->GetShaders().entries.size());

    // The recording device keeps a text log of its calls, so warm-up can be checked by counting
    // draws without a real graphics context.
    GfxDeviceRecording* device = new GfxDeviceRecording();
    SetMainGfxDevice(device);
    collection->WarmUp(false);
    size_t draws = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this counts
    // lines that begin with DrawBuffers and ignores the word elsewhere.
    for (const std::string& line : device->GetLog())
        draws += line.rfind("DrawBuffers", 0) == 0 ? 1 : 0;
    // "Standard" has one "ForwardBase" pass, "Sprites/Default" one pass without a light mode.
    EXPECT_EQ(2u, draws) << device->GetLogText();
    // GPU programs are released while the device is still installed, and the device is uninstalled
    // before it is deleted, so the global never points at freed memory. The collection then goes
    // before its file is closed, and the built-in shaders it refers to are unloaded last.
    ReleaseAllShaderGpuPrograms();
    SetMainGfxDevice(nullptr);
    delete device;
    DeleteObjectAndUnregister(collection);
    pm.CloseFile(assets.c_str(), true);
    Shader::ReleaseStatics();
    BuiltinResourcesInstance().UnloadAll();

    // Each record parses as text and must be refused later, by WriteScene: an unknown file, a pass
    // type of 15 when 14 is the highest, an entry without its colons, and no variants value.
    const struct { const char* record; const char* expected; } bad[] = {
        {"asset ShaderVariantCollection V variants=\"Missing.shader:0:\"", "\"Missing.shader\" is not a built-in shader"},
        {"asset ShaderVariantCollection V variants=\"Standard.shader:15:\"", "is not <shader file>:<pass type 0-14>:<keywords>"},
        {"asset ShaderVariantCollection V variants=\"Standard.shader\"", "is not <shader file>:<pass type 0-14>:<keywords>"},
        {"asset ShaderVariantCollection V", "ShaderVariantCollection needs variants="},
    };
    for (const auto& c : bad)
    {
        records.clear();
        ASSERT_TRUE(ParseDataText(c.record, std::strlen(c.record), records, error)) << error;
        // A new builder for each record, so the message examined can only come from that record.
        DataBuilder failing;
        EXPECT_FALSE(failing.WriteScene(records, 1, out)) << c.record;
        EXPECT_NE(std::string::npos, failing.GetError().find(c.expected)) << failing.GetError();
    }
}
