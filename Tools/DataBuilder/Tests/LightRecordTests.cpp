// Lights in scene sources: the level carries each light's fields; bad values
// fail with their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

// Two lights are built into level0, and the level file is then read object by object through the
// persistent manager, without loading it as a scene. Only the lights are picked out by type, and
// their shared data is compared with the records in the order the scene source lists them.
TEST(LightRecords, LevelCarriesLightFields)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(BuildScene(folder,
        "object Sun\n  Transform rotation=0.5,0,0,0.8660254\n"
        "  Light type=1 color=1,0.9,0.8,1 intensity=1.5 shadows=2 shadowStrength=0.7 shadowBias=0.1 "
        "shadowNormalBias=0.5 cullingMask=5 renderMode=1\n"
        "object Lamp\n  Light type=0 range=8 spotAngle=60 innerSpotAngle=20 drawHalo=true enabled=false\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    // Fills two parallel arrays: types[i] is the type of the object at pathIDs[i]. This lets the
    // loop below pick the lights before it loads anything.
    pm.CollectFileObjectsAndClasses(level.c_str(), pathIDs, types);
    std::vector<Light*> lights;
    for (size_t i = 0; i < pathIDs.size(); ++i)
        if (types[i] == Light::GetTypeStatic())
            lights.push_back(static_cast<Light*>(pm.LoadObject(pm.PathAndPathIDToInstanceID(level.c_str(), pathIDs[i]))));
    // Must hold before lights[0] and lights[1] are read. Sun is expected first because it comes
    // first in the source.
    ASSERT_EQ(2u, lights.size());
    const SharedLightData& sun = lights[0]->GetLightData();
    EXPECT_EQ(kLightDirectional, sun.m_Type);
    // Compared exactly: the decimal text has to become the same float as the literal and pass
    // through the file unchanged.
    EXPECT_EQ(0.9f, sun.m_Color.g);
    EXPECT_EQ(1.5f, sun.m_Intensity);
    EXPECT_EQ(kShadowSoft, sun.m_Shadows.m_Type);
    EXPECT_EQ(0.7f, sun.m_Shadows.m_Strength);
    EXPECT_EQ(0.1f, sun.m_Shadows.m_Bias);
    EXPECT_EQ(0.5f, sun.m_Shadows.m_NormalBias);
    EXPECT_EQ(5, sun.m_CullingMask);
    EXPECT_EQ(kLightRenderImportant, sun.m_RenderMode);
    // Sun has no enabled= field, so a light is on unless its record says otherwise; Lamp below
    // says false.
    EXPECT_TRUE(lights[0]->GetEnabled());
    const SharedLightData& lamp = lights[1]->GetLightData();
    EXPECT_EQ(kLightSpot, lamp.m_Type);
    EXPECT_EQ(8.0f, lamp.m_Range);
    EXPECT_EQ(60.0f, lamp.m_SpotAngle);
    EXPECT_EQ(20.0f, lamp.m_InnerSpotAngle);
    EXPECT_TRUE(lamp.m_DrawHalo);
    EXPECT_FALSE(lights[1]->GetEnabled());
    // Destroying the game object takes its light along, and it happens before the level file is
    // closed.
    for (Light* light : lights)
        if (GameObject* go = light->GetGameObjectPtr())
            DestroyObjectImmediate(go);
    pm.CloseFile(level.c_str(), true);
}

// Each record is wrong in one field on the second line of its scene. The inner angle is judged
// against the spot angle of the same record: 40 is refused because spotAngle is 30.
TEST(LightRecords, BadValuesFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    const struct
    {
        const char* scene;
        // For the cookie case this is only the place, so the wording of that error is left open.
        const char* message;
    } cases[] = {
        {"object A\n  Light type=5\n", "type is not 0-4"},
        {"object A\n  Light intensity=-1\n", "intensity is not a number of at least 0"},
        {"object A\n  Light spotAngle=200\n", "spotAngle is not between 1 and 179"},
        {"object A\n  Light spotAngle=30 innerSpotAngle=40\n", "innerSpotAngle is not between 0 and the spot angle"},
        {"object A\n  Light shadows=3\n", "shadows is not 0-2"},
        {"object A\n  Light shadowStrength=2\n", "shadowStrength is not between 0 and 1"},
        {"object A\n  Light lightmapping=3\n", "lightmapping is not 1, 2 or 4"},
        {"object A\n  Light color=1,1\n", "color is not r,g,b,a"},
        {"object A\n  Light cookie=x\n", "scene.txt:2"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(BuildScene(folder, c.scene, error)) << c.scene;
        // The place is checked apart from the reason, because most messages in the table do not
        // contain it.
        EXPECT_NE(error.find("scene.txt:2"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
