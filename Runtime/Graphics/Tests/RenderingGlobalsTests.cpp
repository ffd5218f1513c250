// The rendering globals that the graphics settings class brings up, and the
// notices that reach cameras from the render textures they draw into.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

namespace
{
// Makes game objects with two named components and notes their IDs in the fixture's created list.
// One test fetches the light colour hook and calls it on a light, the other destroys a render
// texture that a camera still draws into and looks at the camera afterwards.
struct RenderingGlobalsTest : texturetest::TextureDeviceTest
{
    GameObject& Object(const char* a, const char* b, const char* name)
    {
        const char* components[] = {a, b};
        GameObject& go = CreateGameObject(name, components, 2);
        created.push_back(go.GetInstanceID());
        return go;
    }
};
} // namespace

TEST_F(RenderingGlobalsTest, GraphicsSettingsClassBringsUpTheHaloManagerAndTheLightColourHook)
{
    EXPECT_NE(GetHaloManagerPtr(), nullptr);
    const LightColorRecalculator recalculate = GetLightColorRecalculator();
    ASSERT_NE(recalculate, nullptr);

    Light& light = *Object("Transform", "Light", "Lamp").QueryComponent<Light>();
    light.SetColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    light.SetIntensity(2.0f);
    // The hook recomputes the colour with the flag it is given.
    recalculate(light, true);
    // With the flag the colour is made linear before the intensity is applied: 0.5 becomes about
    // 0.214, and times 2 gives 0.428. Without it, 0.5 times 2 gives 1.0.
    EXPECT_NEAR(light.GetLightData().m_FinalColor.r, 0.428f, 0.001f);
    recalculate(light, false);
    EXPECT_NEAR(light.GetLightData().m_FinalColor.r, 1.0f, 0.001f);
}

TEST_F(RenderingGlobalsTest, DestroyingACamerasTargetTextureSendsItBackToTheScreen)
{
    Camera& camera = *Object("Transform", "Camera", "Eye").QueryComponent<Camera>();
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(16);
    target->SetHeight(16);
    camera.SetTargetTexture(target);
    // The camera must hold the texture first, or the 0 further down would prove nothing.
    ASSERT_EQ(camera.GetTargetTexture(), target);
    // The capture has to be in place before the destruction that logs the message.
    gameobject_test::LogCapture errors;
    Destroy(target->GetInstanceID());
    // The stored ID is checked, not the pointer, so a leftover ID of a destroyed texture would be
    // noticed.
    EXPECT_EQ(camera.GetTargetTextureInstanceID(), 0);
    EXPECT_TRUE(errors.Contains("Releasing render texture that is set as Camera.targetTexture!"));
}
