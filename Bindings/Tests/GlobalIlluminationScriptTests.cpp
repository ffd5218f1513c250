// Light records for global illumination through the script API: colour
// conversion, the spot's inner cone, the engine's request with its output
// count, and a light of a type that is not baked; the GI runtime's collection
// of the scene's lights, which asks for those records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/GI/Enlighten/SceneLights.h"
#include "Runtime/GI/GIHashes.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/GlobalIllumination.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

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

// The GI runtime's view of the scene's lights: registered with the light
// manager, it converts the lights that changed at each update.
class SceneLightsTest : public GlobalIlluminationScriptTest
{
protected:
    void SetUp() override
    {
        GlobalIlluminationScriptTest::SetUp();
        GetLightManager().AddListener(&m_Scene);
    }
    void TearDown() override
    {
        GetLightManager().RemoveListener(&m_Scene);
        GlobalIlluminationScriptTest::TearDown();
    }
    const std::vector<SceneLights::Record>& Lights(Hash128& hash)
    {
        m_Scene.Update();
        return m_Scene.GetLights(hash, true);
    }
    static int32_t IdOf(const SceneLights::Record& r)
    {
        int32_t id;
        std::memcpy(&id, r.data(), 4);
        return id;
    }
    SceneLights m_Scene {"SceneLightsTest", true};
};

TEST_F(SceneLightsTest, ChangedLightsAreConvertedAndHandedOutSortedWithTheSetsHash)
{
    const Hash128 kNone(~0ull, ~0ull);
    Hash128 hash;
    EXPECT_TRUE(Lights(hash).empty());
    EXPECT_EQ(hash, kNone);

    S::Light* sun = MakeLight(1, S::Color{1, 1, 1, 1}, 1.0f);
    S::Light* lamp = MakeLight(2, S::Color{1, 0, 0, 1}, 2.0f);
    const std::vector<SceneLights::Record>& lights = Lights(hash);
    ASSERT_EQ(lights.size(), 2u);
    const Hash128 a = LightDataGIContentHash(lights[0].data()), b = LightDataGIContentHash(lights[1].data());
    EXPECT_TRUE(a.hashData.u64[0] < b.hashData.u64[0] ||
                (a.hashData.u64[0] == b.hashData.u64[0] && a.hashData.u64[1] < b.hashData.u64[1]));
    std::set<int32_t> ids = {IdOf(lights[0]), IdOf(lights[1])};
    EXPECT_EQ(ids, (std::set<int32_t> {sun->GetInstanceID(), lamp->GetInstanceID()}));
    // The set's hash: each content hash fed in list order.
    Hash128 expected;
    FeedHash(expected, &a.hashData.u64[0], 16);
    FeedHash(expected, &b.hashData.u64[0], 16);
    EXPECT_EQ(hash, expected);

    // Nothing changed: the same list and hash.
    Hash128 again;
    Lights(again);
    EXPECT_EQ(again, hash);
    // A property and a move each reach the record at the next update.
    lamp->set_intensity(3.0f);
    Hash128 brighter;
    Lights(brighter);
    EXPECT_NE(brighter, hash);
    sun->get_transform()->set_rotation(S::Quaternion::Euler(S::Vector3{30, 0, 0}));
    Hash128 turned;
    Lights(turned);
    EXPECT_NE(turned, brighter);
    // Real-time GI off: nothing, and the zero hash.
    Hash128 off(1, 1);
    EXPECT_TRUE(m_Scene.GetLights(off, false).empty());
    EXPECT_EQ(off, Hash128());

    // A light that goes is removed; with none left the hash is all ones.
    S::Object::DestroyImmediate(m_Lights[0]);
    S::Object::DestroyImmediate(m_Lights[1]);
    m_Lights.clear();
    Hash128 gone;
    EXPECT_TRUE(Lights(gone).empty());
    EXPECT_EQ(gone, kNone);
}

TEST_F(SceneLightsTest, LightsOfTheSameContentCountOnceAndRefusedModesLeave)
{
    S::Light* first = MakeLight(1, S::Color{1, 1, 1, 1}, 1.0f);
    MakeLight(1, S::Color{1, 1, 1, 1}, 1.0f);
    Hash128 hash;
    ASSERT_EQ(Lights(hash).size(), 1u);

    // The converter's mode decides: real-time (0) and modes above 3 stay, 1-3 leave.
    struct Case
    {
        uint8_t mode;
        bool kept;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, true}};
    for (const Case& c : cases)
    {
        const uint8_t mode = c.mode;
        GI::Lightmapping::SetDelegate(GI::Lightmapping::RequestLightsDelegate::FromLambda(
            [mode](sr::Array<S::Light*>* lights, GI::Lightmapping::LightDataArray out) {
                for (int32_t i = 0; i < lights->get_Length(); ++i)
                {
                    GI::LightDataGI record {};
                    record.instanceID = (*lights)[i]->GetInstanceID();
                    record.mode = mode;
                    record.range = float(i + 1);
                    out.set_Item(i, record);
                }
            }));
        first->set_intensity(float(c.mode) + 2.0f);
        const std::vector<SceneLights::Record>& lights = Lights(hash);
        bool found = false;
        for (const SceneLights::Record& r : lights)
            found = found || IdOf(r) == first->GetInstanceID();
        EXPECT_EQ(found, c.kept) << int(c.mode);
    }
}

TEST_F(SceneLightsTest, AConverterThatThrowsIsLoggedAndItsLightsAskedForAgain)
{
    S::Light* sun = MakeLight(1, S::Color{1, 1, 1, 1}, 1.0f);
    Hash128 before;
    ASSERT_EQ(Lights(before).size(), 1u);
    int calls = 0;
    GI::Lightmapping::SetDelegate(GI::Lightmapping::RequestLightsDelegate::FromLambda(
        [&calls](sr::Array<S::Light*>*, GI::Lightmapping::LightDataArray) {
            ++calls;
            sr::Raise<System::ArgumentException>("converter broke");
        }));
    sun->set_intensity(4.0f);
    Hash128 after;
    {
        LogEntryCapture log;
        EXPECT_EQ(Lights(after).size(), 1u);
        EXPECT_TRUE(log.Has("converter broke"));
    }
    EXPECT_EQ(after, before);
    // The light is asked for again at the next update, and lands once the converter works.
    {
        LogEntryCapture log;
        Lights(after);
    }
    EXPECT_EQ(calls, 2);
    GI::Lightmapping::ResetDelegate();
    Lights(after);
    EXPECT_NE(after, before);
}
}
