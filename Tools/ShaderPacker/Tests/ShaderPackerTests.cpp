#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace
{
struct ShaderPackerTest : EngineObjectTest
{
    void SetUp() override
    {
        EngineObjectTest::SetUp();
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
        Shader* packed = Object::Produce<Shader>();
        m_Created.push_back(packed->GetInstanceID());
        std::string error;
        EXPECT_TRUE(PackShaderFile(path.c_str(), *packed, error)) << error;
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite writer(bytes, 0);
        packed->WriteBinary(writer);
        Shader* loaded = Object::Produce<Shader>();
        m_Created.push_back(loaded->GetInstanceID());
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        loaded->ReadBinary(reader);
        loaded->RebuildAfterReload();
        loaded->AwakeFromLoad(kDidLoadThreaded);
        return loaded;
    }
};

const std::string kShaders = std::string(SEDGE_SOURCE_DIR) + "/Data/Shaders/";
}

TEST_F(ShaderPackerTest, EveryBuiltinShaderPacksAndLoads)
{
    struct Case
    {
        const char* file;
        const char* name;
        size_t variants;
    } cases[] = {
        {"Internal-ErrorShader.shader", "Hidden/InternalErrorShader", 1},
        {"Internal-Clear.shader", "Hidden/InternalClear", 1},
        {"Internal-BlitCopy.shader", "Hidden/BlitCopy", 1},
        {"Internal-StencilWrite.shader", "Hidden/Internal-StencilWrite", 1},
        {"Standard.shader", "Standard", 2},
        {"Sprites-Default.shader", "Sprites/Default", 2},
        {"UI-Default.shader", "UI/Default", 1},
        {"UI-DefaultFont.shader", "UI/Default Font", 1},
    };
    for (const Case& c : cases)
    {
        Shader* shader = PackAndLoad(kShaders + c.file);
        ASSERT_TRUE(shader->IsSupported()) << c.file;
        EXPECT_STREQ(c.name, shader->GetName());
        const ShaderPass& pass = shader->GetShaderImpl()->subShaders[0].passes[0];
        EXPECT_EQ(c.variants, pass.programs[kProgramSlotFragment].variants.size()) << c.file;
        EXPECT_FALSE(pass.programs[kProgramSlotVertex].variants[0].code.empty()) << c.file;
    }

    Shader* sprite = PackAndLoad(kShaders + "Sprites-Default.shader");
    const ShaderImpl& impl = *sprite->GetShaderImpl();
    EXPECT_EQ(3000, impl.renderQueue);
    const ShaderPass& pass = impl.subShaders[0].passes[0];
    EXPECT_TRUE(pass.UsesProperty(FastPropertyName::PropertyToID("_MainTex")));
    EXPECT_TRUE(pass.UsesProperty(FastPropertyName::PropertyToID("sedge_MatrixVP")));
    EXPECT_EQ(float(kBlendOneMinusSrcAlpha), pass.state.rtBlend[0].destBlend.val);
    EXPECT_TRUE(pass.programs[kProgramSlotFragment].variants[1].keywords.IsEnabled(28)); // ETC1_EXTERNAL_ALPHA

    Shader* ui = PackAndLoad(kShaders + "UI-Default.shader");
    EXPECT_EQ(FastPropertyName::PropertyToID("_Stencil"), ui->GetShaderImpl()->subShaders[0].passes[0].state.stencilRef.name);
}

TEST_F(ShaderPackerTest, BadSourcesAndDescriptionsAreRefused)
{
    const std::string dir = ::testing::TempDir();
    std::ofstream(dir + "/Broken.glsl") << "#ifdef VERTEX\nvoid main() { gl_Position = undefinedThing; }\n#endif\n"
                                           "#ifdef FRAGMENT\nvoid main() {}\n#endif\n";
    struct Case
    {
        const char* description;
        const char* expected;
    } cases[] = {
        {"shader \"B\" source=Broken.glsl\n  subshader\n  pass\n", "glslang rejects the program"},
        {"shader \"B\" source=../Broken.glsl\n", "source=<file name beside the description>"},
        {"shader \"B\" source=Missing.glsl\n", "cannot read Missing.glsl"},
        {"shader \"B\" source=Broken.glsl\n  pass\n", "a pass needs a subshader above it"},
        {"shader \"B\" source=Broken.glsl\n  property _X type=weird\n", "unknown property type 'weird'"},
        {"shader \"B\" source=Broken.glsl\n  subshader\n  pass cull=Sideways\n", "bad cull value 'Sideways'"},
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

TEST_F(ShaderPackerTest, ErrorShaderLoadsFromTheBuiltinResources)
{
    const std::string folder = ::testing::TempDir() + "/sedge-builtin-shaders";
    DataBuilder builder;
    ASSERT_TRUE(builder.WriteBuiltinResources(kShaders, folder)) << builder.GetError();
    GetPersistentManager().SetPathRemap("library/sedge default resources",
        (folder + "/sedge default resources").c_str());
    BuiltinResourcesInstance().Initialize();
    Shader::ReleaseStatics();

    Shader* error = Shader::GetErrorShader();
    ASSERT_NE(nullptr, error);
    EXPECT_STREQ("Hidden/InternalErrorShader", error->GetName());
    // The error shader's own form is the default one, so it counts as unsupported.
    ASSERT_NE(nullptr, error->GetShaderImpl());
    EXPECT_FALSE(error->IsSupported());
    const std::string form = error->GetShaderImpl()->Describe();
    printf("%s", form.c_str());
    EXPECT_NE(std::string::npos, form.find("Pass 'ERROR'"));
    Shader::ReleaseStatics();
    BuiltinResourcesInstance().UnloadAll();
}
