// Cameras and render settings in scene sources and the graphics settings of the
// project: the level carries each camera's fields and the scene's render
// settings, the global managers file the graphics settings; bad values fail with
// their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

TEST(CameraRecords, LevelCarriesCameraFieldsAndRenderSettings)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(BuildScene(folder,
        "renderSettings fog=true fogMode=1 fogStart=5 fogEnd=50 ambientMode=3 ambientSky=0.5,0.25,0.125,1\n"
        "object Eye\n  Transform position=0,0,-10\n"
        "  Camera clearFlags=2 background=1,0,0,1 viewport=0,0,0.5,1 depth=-1 orthographic=true size=4.5 near=0.5 "
        "far=40 cullingMask=7\n", error)) << error;
    const std::string level = folder + "/out/level0";
    PersistentManager& pm = GetPersistentManager();
    {
        Camera* camera = LoadFirst<Camera>(level);
        ASSERT_NE(camera, nullptr);
        // Floats are compared exactly here and below. That works because the source values, such
        // as 0.5, 4.5 and 0.25, have exact binary forms; a value like 0.1 would need the same
        // float rounding on both sides.
        EXPECT_EQ(camera->GetClearFlags(), 2u);
        EXPECT_EQ(camera->GetBackgroundColor().r, 1.0f);
        // The four viewport numbers are x, y, width and height, so 0,0,0.5,1 is the left half of
        // the target.
        EXPECT_EQ(camera->GetNormalizedViewportRect(), Rectf(0, 0, 0.5f, 1));
        EXPECT_EQ(camera->GetDepth(), -1.0f);
        EXPECT_TRUE(camera->GetOrthographic());
        EXPECT_EQ(camera->GetOrthographicSize(), 4.5f);
        EXPECT_EQ(camera->GetNear(), 0.5f);
        EXPECT_EQ(camera->GetFar(), 40.0f);
        // The mask is a set of layer bits: 7 is 1 + 2 + 4, layers 0 to 2.
        EXPECT_EQ(camera->GetCullingMask(), 7u);
        // The render settings are an object of the level itself and sit on no game object, so they
        // are loaded by type from the same file.
        RenderSettings* settings = LoadFirst<RenderSettings>(level);
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->m_Fog);
        EXPECT_EQ(settings->m_FogMode, 1);
        EXPECT_EQ(settings->m_LinearFogEnd, 50.0f);
        EXPECT_EQ(settings->m_AmbientMode, 3);
        EXPECT_EQ(settings->m_AmbientSkyColor.g, 0.25f);
        // Destroying the game object takes its camera along, but the render settings need their
        // own call. Both happen before the level file is closed.
        if (GameObject* go = camera->GetGameObjectPtr())
            DestroyObjectImmediate(go);
        DestroyObjectImmediate(settings);
        pm.CloseFile(level.c_str(), true);
    }
    {
        const std::string managers = folder + "/out/globalgamemanagers";
        // Managers are stored in this file under their index plus one, so the graphics settings
        // are addressed by path ID instead of being searched for by type. The path and path ID are
        // first turned into an instance ID, which LoadObject takes.
        Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kGraphicsSettings + 1));
        ASSERT_NE(loaded, nullptr);
        ASSERT_TRUE(loaded->Is<GraphicsSettings>());
        // The scene text above has no record for graphics settings, so this mode is what the
        // builder writes without being asked.
        EXPECT_EQ(static_cast<GraphicsSettings*>(loaded)->GetBuiltinShaderSettings(kBuiltinShaderLightHalo).m_Mode, 1);
        DestroyObjectImmediate(loaded);
        pm.CloseFile(managers.c_str(), true);
    }
}

TEST(CameraRecords, BadValuesFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    const struct
    {
        const char* scene;
        const char* line;
    } cases[] = {
        {"object A\n  Camera clearFlags=7\n", "scene.txt:2"},
        {"object A\n  Camera near=5 far=1\n", "scene.txt:2"},
        {"object A\n  Camera background=1,0\n", "scene.txt:2"},
        {"object A\n  Camera lens=5\n", "scene.txt:2"},
        {"renderSettings fogMode=9\n", "scene.txt:1"},
        {"renderSettings fog=true\nrenderSettings fog=false\n", "scene.txt:2"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(BuildScene(folder, c.scene, error)) << c.scene;
        EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
}
