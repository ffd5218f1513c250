// Light records for global illumination through the script API: colour
// conversion, the spot's inner cone, the engine's request with its output
// count, and a light of a type that is not baked.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/GlobalIllumination.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace
{
namespace S = SedgeEngine;
namespace GI = SedgeEngine::Experimental::GlobalIllumination;

class GlobalIlluminationScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void SetUp() override
    {
        m_Previous = ManagerInstanceAtOrNull(kGraphicsSettings);
        GraphicsSettings* settings = made.Make<GraphicsSettings>();
        settings->SetLightFlagsNoRefresh(true, false);
        SetManagerInstance(kGraphicsSettings, settings);
    }
    void TearDown() override
    {
        SetManagerInstance(kGraphicsSettings, m_Previous);
        for (S::GameObject* go : m_Lights)
            S::Object::DestroyImmediate(go);
        made.DestroyAll();
        GI::Lightmapping::ResetDelegate();
    }
    S::Light* MakeLight(int32_t type, S::Color color, float intensity)
    {
        auto* go = sr::New<S::GameObject>(sr::Str("Lamp"));
        m_Lights.push_back(go);
        auto* light = static_cast<S::Light*>(go->AddComponent(S::Resources::TypeOf<S::Light>()));
        Light* native = NativeOrNull<Light>(light);
        native->SetType(LightType(type));
        native->SetColor(ColorRGBAf(color.r, color.g, color.b, color.a));
        native->SetIntensity(intensity);
        return light;
    }
    // What the global-illumination runtime does: `count` records for the lights.
    static void Request(sr::Array<S::Light*>* lights, std::vector<GI::LightDataGI>& out, int32_t count)
    {
        CoreScriptingClassesInvoker::Lightmapping_RequestLights(lights, out.data(), count);
    }
    Object* m_Previous = nullptr;
    MadeObjects made;
    std::vector<S::GameObject*> m_Lights;
};

TEST_F(GlobalIlluminationScriptTest, LightColoursCarryTheirMagnitudeInTheIntensity)
{
    const GI::LinearColor white = GI::LinearColor::Convert(S::Color{1, 1, 1, 1}, 2.0f);
    EXPECT_EQ(white.m_red, 1.0f);
    EXPECT_EQ(white.m_green, 1.0f);
    EXPECT_EQ(white.m_blue, 1.0f);
    EXPECT_EQ(white.m_intensity, 2.0f);
    const GI::LinearColor black = GI::LinearColor::Convert(S::Color{0, 0, 0, 1}, 5.0f);
    EXPECT_EQ(black.m_red, 0.0f);
    EXPECT_EQ(black.m_intensity, 0.0f);
}

TEST_F(GlobalIlluminationScriptTest, TheEngineRequestFillsOneRecordPerLight)
{
    S::Light* spot = MakeLight(0, S::Color{1, 1, 1, 1}, 2.0f);
    spot->set_spotAngle(60.0f);
    S::Light* point = MakeLight(2, S::Color{1, 0, 0, 1}, 1.0f);
    S::Light* odd = MakeLight(1, S::Color{1, 1, 1, 1}, 1.0f);
    // A type global illumination does not bake.
    NativeOrNull<Light>(odd)->GetWritableLightData().m_Type = 7;

    auto* lights = sr::Array<S::Light*>::New(3);
    (*lights)[0] = spot;
    (*lights)[1] = point;
    (*lights)[2] = odd;
    std::vector<GI::LightDataGI> out(4);
    std::memset(static_cast<void*>(out.data()), 0x5a, out.size() * sizeof(GI::LightDataGI));
    Request(lights, out, 3);

    EXPECT_EQ(out[0].type, 2);
    EXPECT_EQ(out[0].instanceID, spot->GetInstanceID());
    EXPECT_NEAR(out[0].coneAngle, 60.0f * 0.017453292f, 1e-6);
    EXPECT_NEAR(out[0].innerConeAngle, 2.0f * std::atan(std::tan(30.0f * 0.017453292f) * 0.71875f), 1e-6);
    EXPECT_EQ(out[0].color.m_intensity, 2.0f);
    EXPECT_EQ(out[0].falloff, 3);
    EXPECT_EQ(out[1].type, 1);
    EXPECT_EQ(out[1].color.m_red, 1.0f);
    EXPECT_EQ(out[1].color.m_green, 0.0f);

    // The unknown type: its instance ID and mode 3, everything else zero
    // (nothing of the point light before it).
    EXPECT_EQ(out[2].instanceID, odd->GetInstanceID());
    EXPECT_EQ(out[2].mode, 3);
    EXPECT_EQ(out[2].type, 0);
    EXPECT_EQ(out[2].range, 0.0f);
    EXPECT_EQ(out[2].color.m_red, 0.0f);
    // Nothing is written past the records the engine supplied.
    EXPECT_EQ(out[3].instanceID, 0x5a5a5a5a);

    // Fewer records than lights: only those are written.
    std::vector<GI::LightDataGI> two(3);
    std::memset(static_cast<void*>(two.data()), 0x5a, two.size() * sizeof(GI::LightDataGI));
    Request(lights, two, 2);
    EXPECT_EQ(two[1].type, 1);
    EXPECT_EQ(two[2].instanceID, 0x5a5a5a5a);
}

TEST_F(GlobalIlluminationScriptTest, TheRequestDelegateCanBeReplacedAndRestored)
{
    GI::Lightmapping::RequestLightsDelegate* builtIn = GI::Lightmapping::GetDelegate();
    ASSERT_NE(builtIn, nullptr);
    int calls = 0;
    GI::Lightmapping::SetDelegate(GI::Lightmapping::RequestLightsDelegate::FromLambda(
        [&](sr::Array<S::Light*>*, GI::Lightmapping::LightDataArray) { ++calls; }));
    std::vector<GI::LightDataGI> out(1);
    Request(sr::Array<S::Light*>::New(0), out, 1);
    EXPECT_EQ(calls, 1);
    GI::Lightmapping::SetDelegate(nullptr);
    EXPECT_EQ(GI::Lightmapping::GetDelegate(), builtIn);
    GI::Lightmapping::SetDelegate(GI::Lightmapping::RequestLightsDelegate::FromLambda(
        [&](sr::Array<S::Light*>*, GI::Lightmapping::LightDataArray) { ++calls; }));
    GI::Lightmapping::ResetDelegate();
    EXPECT_EQ(GI::Lightmapping::GetDelegate(), builtIn);
}
}
