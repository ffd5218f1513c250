// The camera image effects on the recording device: without their shader the
// camera's image is still copied to its target; with it, a fresh hidden
// material gets only the properties its shader has and draws the image. And
// the spinner's constant speed whatever the frame rate.
#include <gtest/gtest.h>

#include <memory>

#include "Game/Presentation/Effects/ScreenEffects.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace
{
namespace S = SedgeEngine;

// One source serves both stages: the VERTEX or FRAGMENT define picks which half is compiled. It
// passes _MainTex through unchanged, and the tint effect's shader is loaded from it too, so the
// tests judge properties and draw calls, not the resulting colours.
const char kCopyProgram[] =
    "#ifdef VERTEX\n#version 300 es\nuniform highp mat4 sedge_ObjectToWorld;\nuniform highp mat4 sedge_MatrixVP;\n"
    "in vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\nout vec2 uv0;\n"
    "void main()\n{\n    uv0 = in_TEXCOORD0;\n    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);\n}\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform sampler2D _MainTex;\nin vec2 uv0;\nout vec4 color;\n"
    "void main()\n{\n    color = texture(_MainTex, uv0);\n}\n#endif\n";

// Sets name and type only; the remaining fields keep their defaults, which is enough to declare
// that a shader has the property.
SerializedProperty Property(const char* name, int type)
{
    SerializedProperty p;
    p.m_Name = name;
    p.m_Type = type;
    return p;
}

// Builds the copy shader, two 16x16 buffers and a host object for each test. The tests call the
// components' methods directly, with no camera rendering a frame.
class ScreenEffectTest : public gfxtest::RecordingDeviceTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        RecordingDeviceTest::SetUp();
        // Needs the device that the base SetUp prepares, hence built here and not as a plain
        // member.
        m_Scope = std::make_unique<texturetest::ScenarioScope>(device);
        // Chosen before any shader is loaded; TearDown puts the null renderer back.
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        // The image filters' own copy, under the built-in name they look up.
        ImageFilters::ClearBlitMaterialCache();
        // The size is one less than the array's, leaving out the terminating zero.
        m_Copy = drawtest::LoadShader("Hidden/BlitCopy", kCopyProgram, sizeof(kCopyProgram) - 1,
                                      {Property("_MainTex", kSerializedPropTexture)});
        GetScriptMapper().AddShader(m_Copy, "Hidden/BlitCopy");
        RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
        m_Source = pool.GetTempBufferBySize(16, 16, 0, 8, 0, 1);
        m_Target = pool.GetTempBufferBySize(16, 16, 0, 8, 0, 1);
        const char* components[] = {"Transform"};
        m_Host = &CreateGameObject("Camera", components, 1);
    }
    void TearDown() override
    {
        // The host goes first and takes the effect or other component added to it along.
        DestroyObjectHighLevel(m_Host);
        // The blit material uses m_Copy, so it is destroyed before that shader, and the cache is
        // then cleared so that no later lookup returns the destroyed material.
        if (Material* material = ImageFilters::GetBlitMaterial(ImageFilters::kBlitCopy))
            DestroyObjectImmediate(material);
        ImageFilters::ClearBlitMaterialCache();
        // m_Effect is still null in a test that never called LoadEffectShader.
        for (Shader* shader : {m_Copy, m_Effect})
            if (shader != nullptr)
                DestroyObjectImmediate(shader);
        // The scope was built on the device, so it ends before the base class tears down.
        m_Scope.reset();
        SetShaderBlobRenderer(kGfxRendererNull);
        RecordingDeviceTest::TearDown();
    }
    // The tint effect's shader with some of the effect's properties.
    void LoadEffectShader(std::initializer_list<SerializedProperty> properties)
    {
        // Call this at most once per test: m_Effect holds one shader, and TearDown destroys only
        // the one it holds.
        m_Effect = drawtest::LoadShader(Presentation::kTintEffectShader, kCopyProgram, sizeof(kCopyProgram) - 1, properties);
        GetScriptMapper().AddShader(m_Effect, Presentation::kTintEffectShader);
    }
    template<class T>
    T* AddEffect()
    {
        return S::Typed::AddComponent<T>(static_cast<S::GameObject*>(ManagedWrapperForObject(m_Host)));
    }
    void Render(TintScreenEffect* effect)
    {
        // Clearing the log first makes the DrawBuffers count that follows belong to this one call.
        device->ClearLog();
        effect->OnRenderImage(static_cast<S::RenderTexture*>(ManagedWrapperForObject(m_Source)),
                              static_cast<S::RenderTexture*>(ManagedWrapperForObject(m_Target)));
    }

    std::unique_ptr<texturetest::ScenarioScope> m_Scope;
    Shader* m_Copy = nullptr;
    Shader* m_Effect = nullptr;
    RenderTexture* m_Source = nullptr;
    RenderTexture* m_Target = nullptr;
    GameObject* m_Host = nullptr;
};

TEST_F(ScreenEffectTest, WithoutItsShaderTheEffectStillCopiesTheImageToItsTarget)
{
    TintScreenEffect* effect = AddEffect<TintScreenEffect>();
    Render(effect);
    EXPECT_EQ(effect->shader, nullptr);
    EXPECT_EQ(effect->material, nullptr);
    ASSERT_EQ(Lines("DrawBuffers").size(), 1u);
    // The single draw went through the built-in copy, whose material must carry the shader
    // registered in SetUp.
    EXPECT_EQ(ImageFilters::GetBlitMaterial(ImageFilters::kBlitCopy)->GetShader(), m_Copy);
}

TEST_F(ScreenEffectTest, AFreshHiddenMaterialEachFrameGetsThePropertiesItsShaderHas)
{
    // _AmountB is left out on purpose, so that the check on HasProperty below can show the effect
    // does not add a property its shader lacks.
    LoadEffectShader({Property("_MainTex", kSerializedPropTexture), Property("_Tint", kSerializedPropColor),
                      Property("_AmountA", kSerializedPropFloat), Property("_AmountC", kSerializedPropFloat)});
    TintScreenEffect* effect = AddEffect<TintScreenEffect>();
    effect->tint = S::Color{0.5f, 0.25f, 1.0f, 1.0f};
    effect->amountA = 3.0f;
    effect->amountC = 7.0f;
    Render(effect);
    // Kept so that the second Render can be shown to destroy this material, not just to point the
    // field at another.
    S::Material* first = effect->material;
    ASSERT_TRUE(S::Object::op_Implicit(first));
    EXPECT_EQ(static_cast<Material*>(first->GetCachedPtr())->GetShader(), m_Effect);
    EXPECT_EQ(first->get_hideFlags(), S::HideFlags::HideAndDontSave);
    EXPECT_TRUE(S::Color::op_Equality(first->GetColor(sr::Str("_Tint")), effect->tint));
    EXPECT_EQ(first->GetFloat(S::Shader::PropertyToID(sr::Str("_AmountA"))), 3.0f);
    EXPECT_EQ(first->GetFloat(S::Shader::PropertyToID(sr::Str("_AmountC"))), 7.0f);
    EXPECT_FALSE(first->HasProperty(sr::Str("_AmountB")));
    // One draw means the effect's image is not also copied separately.
    EXPECT_EQ(Lines("DrawBuffers").size(), 1u);

    // The next frame replaces the material, so a changed field shows at once.
    effect->amountA = 4.0f;
    Render(effect);
    // The wrapper can still be asked after its native material is gone; it then converts to false.
    EXPECT_FALSE(S::Object::op_Implicit(first));
    ASSERT_TRUE(S::Object::op_Implicit(effect->material));
    EXPECT_EQ(effect->material->GetFloat(S::Shader::PropertyToID(sr::Str("_AmountA"))), 4.0f);
    EXPECT_EQ(Lines("DrawBuffers").size(), 1u);
    // A hidden material outlives its effect: the test unloads it, as the player's shutdown would.
    S::Object::DestroyImmediate(effect->material);
}

TEST_F(ScreenEffectTest, TheSpinnerTurnsFourHundredDegreesASecondAtAnyFrameRate)
{
    const char* components[] = {"RectTransform"};
    GameObject& go = CreateGameObject("Spinner", components, 1);
    auto* spinner = S::Typed::AddComponent<Spinner>(static_cast<S::GameObject*>(ManagedWrapperForObject(&go)));
    // Called by hand, as no player loop runs here; rect must be set afterwards, since the loop
    // below and Update rely on it.
    spinner->Start();
    ASSERT_TRUE(S::Object::op_Implicit(spinner->rect));
    for (int rate : {30, 60})
    {
        // Without this the second rate would start from the 200 degrees the first one left.
        spinner->rect->set_localEulerAngles(S::Vector3{});
        // Half a second at either rate: 15 frames of about 13.33 degrees at 30, or 30 frames of
        // about 6.67 at 60. Both give 200, short of a full turn, so the angle read back does not
        // wrap.
        for (int frame = 0; frame < rate / 2; ++frame)
        {
            // The clock moves before Update, so that the spinner sees this frame's step.
            GetTimeManager().NextFrame(1.0 / rate);
            spinner->Update();
        }
        // The tolerance absorbs the rounding of many small float rotations.
        EXPECT_NEAR(spinner->rect->get_localEulerAngles().z, 200.0f, 0.05f) << rate;
    }
    // The spinner sits on its own object, not on m_Host, so TearDown would not remove it.
    DestroyObjectHighLevel(&go);
}
}
