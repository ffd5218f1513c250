// The light script API: values read through the light's data, setters that
// keep their ranges, and the clamped shadow strength with its warning.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/Camera/Light.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Light.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;

// Creates a light component on a script game object, writes values through the script setters or
// the native light, and reads them back through the script getters. Scripting starts once for the
// suite, while each test makes its own light with MakeLight and TearDown destroys the object that
// owns it.
class LightScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void TearDown() override
    {
        if (m_GameObject != nullptr)
            S::Object::DestroyImmediate(m_GameObject);
    }
    // Call it once per test: only one game object is remembered, and TearDown destroys that one.
    S::Light* MakeLight()
    {
        m_GameObject = sr::New<S::GameObject>(sr::Str("Sun"));
        return static_cast<S::Light*>(m_GameObject->AddComponent(S::Resources::TypeOf<S::Light>()));
    }
    S::GameObject* m_GameObject = nullptr;
};

TEST_F(LightScriptTest, ShadowStrengthIsClampedWithAWarning)
{
    S::Light* light = MakeLight();
    ASSERT_NE(light, nullptr);
    // Values at the ends of the range pass silently, so 1 gives no warning. 1.5 reads back as 1,
    // -0.25 as 0, and NaN as 1 with a warning.
    const struct
    {
        float set, read;
        bool warns;
    } cases[] = {{0.5f, 0.5f, false}, {1.5f, 1.0f, true}, {-0.25f, 0.0f, true}, {std::numeric_limits<float>::quiet_NaN(), 1.0f, true},
        {1.0f, 1.0f, false}};
    for (const auto& c : cases)
    {
        // A new capture for each case keeps earlier warnings out of the count.
        LogEntryCapture log;
        light->set_shadowStrength(c.set);
        EXPECT_EQ(light->get_shadowStrength(), c.read) << c.set;
        EXPECT_EQ(log.Count("was clamped to 0..1 range."), c.warns ? 1 : 0) << c.set;
    }
    {
        LogEntryCapture log;
        light->set_shadowStrength(1.5f);
        // The warning quotes the requested value, not the clamped one.
        EXPECT_EQ(log.Count("Shadow strength 1.500000 was clamped to 0..1 range."), 1);
    }
    light->set_shadowBias(-3.0f); // stored unclamped
    // Negative intensity is raised to 0, unlike the bias above.
    light->set_intensity(-2.0f);
    EXPECT_EQ(light->get_intensity(), 0.0f);
    light->set_intensity(2.0f);
    EXPECT_EQ(light->get_intensity(), 2.0f);
    light->set_spotAngle(60.0f);
    EXPECT_EQ(light->get_spotAngle(), 60.0f);
    const S::Color color = light->get_color();
    EXPECT_GE(color.a, 0.0f);
    EXPECT_GE(light->get_range(), 0.0f);

    S::Object::DestroyImmediate(m_GameObject);
    // Cleared so that TearDown does not destroy the object a second time. The light's script
    // object remains, and using it raises a null reference.
    m_GameObject = nullptr;
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { light->get_intensity(); }));
}

// Scripts read the type and the colour the scene gave the light (they set neither).
TEST_F(LightScriptTest, TypeAndColourAreReadFromTheLight)
{
    S::Light* light = MakeLight();
    ::Light* native = NativeOrNull<::Light>(light);
    ASSERT_NE(native, nullptr);
    // Each value differs from the one before, so a stale read would fail.
    for (int32_t type : {1, 0, 2, 3, 4})
    {
        native->SetType(LightType(type));
        EXPECT_EQ(light->get_type(), type);
    }
    // The channels differ, so a swapped pair would show, and all are exact in binary floating
    // point, which allows equality checks.
    native->SetColor(ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
    const S::Color color = light->get_color();
    EXPECT_EQ(color.r, 1.0f);
    EXPECT_EQ(color.g, 0.5f);
    EXPECT_EQ(color.b, 0.25f);
}
}

