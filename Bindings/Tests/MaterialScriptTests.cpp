// The material script API: construction from a shader (and its refusal of a
// missing one), property round trips by name and ID, and keywords.
#include <gtest/gtest.h>

#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Shaders/Shader.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;

// Builds materials through the script constructors and reads their properties and keywords back
// through the script getters. Two owners share the cleanup: native shaders belong to the made
// pool, while objects created by script constructors are listed in m_Scripted. Both are emptied in
// TearDown.
class MaterialScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void TearDown() override
    {
        // A test may have destroyed a listed object itself, so only live ones are destroyed.
        // Materials go before the pool because it owns the shaders they were built from.
        for (S::Object* o : m_Scripted)
            if (S::Object::op_Implicit(o))
                S::Object::DestroyImmediate(o);
        made.DestroyAll();
    }
    S::Shader* MakeShader()
    {
        // The pool owns the native shader, and the caller gets only its script wrapper.
        Shader* shader = made.Make<Shader>();
        return static_cast<S::Shader*>(ScriptingWrapperFor(shader));
    }
    S::Material* MakeMaterial()
    {
        auto* material = sr::New<S::Material>(MakeShader());
        m_Scripted.push_back(material);
        return material;
    }
    MadeObjects made;
    std::vector<S::Object*> m_Scripted;
};

TEST_F(MaterialScriptTest, AMaterialNeedsAShader)
{
    S::Material* material = MakeMaterial();
    EXPECT_TRUE(S::Object::op_Implicit(material));
    EXPECT_NE(material->get_shader(), nullptr);
    // The casts choose between the shader and the copy constructor, which a bare null could not.
    // The reported parameter name shows which one refused.
    EXPECT_TRUE(RaisesArgumentNull([] { sr::New<S::Material>(static_cast<S::Shader*>(nullptr)); }, "shader"));
    EXPECT_TRUE(RaisesArgumentNull([] { sr::New<S::Material>(static_cast<S::Material*>(nullptr)); }, "source"));
    auto* copy = sr::New<S::Material>(material);
    m_Scripted.push_back(copy);
    EXPECT_TRUE(S::Object::op_Implicit(copy));
}

TEST_F(MaterialScriptTest, PropertiesRoundTripByNameAndID)
{
    S::Material* material = MakeMaterial();
    const int32_t level = S::Shader::PropertyToID(sr::Str("_Level"));
    // Asking again for a name gives the same ID, and a null name gives -1 without raising.
    EXPECT_EQ(S::Shader::PropertyToID(sr::Str("_Level")), level);
    EXPECT_EQ(S::Shader::PropertyToID(nullptr), -1);
    // Written as an integer by name and read as a float by ID, so 3 comes back as 3.0 and both
    // routes reach one property.
    material->SetInt(sr::Str("_Level"), 3);
    EXPECT_EQ(material->GetFloat(level), 3.0f);

    const int32_t offset = S::Shader::PropertyToID(sr::Str("_Offset"));
    material->SetVector(offset, S::Vector4{1.0f, 2.0f, 3.0f, 4.0f});
    const S::Vector4 vector = material->GetVector(offset);
    EXPECT_EQ(vector.x, 1.0f);
    EXPECT_EQ(vector.w, 4.0f);
    // Vectors and colours share one value: (1, 2, 3, 4) reads back as r, g, b and a, neither
    // clamped to 1 nor converted.
    const S::Color asColor = material->GetColor(offset);
    EXPECT_EQ(asColor.r, 1.0f);
    EXPECT_EQ(asColor.g, 2.0f);
    EXPECT_EQ(asColor.b, 3.0f);
    EXPECT_EQ(asColor.a, 4.0f);

    // color and SetColor("_Color") are one property.
    material->set_color(S::Color{0.25f, 0.5f, 0.75f, 1.0f});
    EXPECT_EQ(material->GetColor(sr::Str("_Color")).g, 0.5f);
    // A texture that was never set reads as null.
    EXPECT_EQ(material->GetTexture(sr::Str("_MainTex")), nullptr);

    material->EnableKeyword(sr::Str("GLOW_ON"));
    sr::Array<System::String*>* keywords = material->get_shaderKeywords();
    ASSERT_EQ(keywords->get_Length(), 1);
    EXPECT_EQ(sr::ToUtf8((*keywords)[0]), "GLOW_ON");
    material->DisableKeyword(sr::Str("GLOW_ON"));
    EXPECT_EQ(material->get_shaderKeywords()->get_Length(), 0);

    // The pointer stays in m_Scripted, where the liveness test in TearDown skips it.
    S::Object::DestroyImmediate(material);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { material->GetFloat(level); }));
}
}

namespace
{
TEST_F(MaterialScriptTest, ShadersAreFoundByNameAndFogReadsTheSceneSettings)
{
    // Unlike the material constructors, a failed lookup answers null for an unknown name and for a
    // null one, without raising.
    EXPECT_EQ(S::Shader::Find(sr::Str("No/Such Shader")), nullptr);
    EXPECT_EQ(S::Shader::Find(nullptr), nullptr);
    S::Shader* empty = MakeShader();
    EXPECT_FALSE(empty->get_isSupported()); // no program was ever loaded for it
    // The fog values are the scene's; they answer without a scene too.
    EXPECT_GE(S::RenderSettings::get_fogMode(), 0);
    EXPECT_GE(S::RenderSettings::get_fogDensity(), 0.0f);
}
}
