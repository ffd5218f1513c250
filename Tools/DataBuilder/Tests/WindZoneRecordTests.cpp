// Wind zones in scene sources: the level carries each zone's fields and the
// loaded zone blows in the wind service; bad values fail with their line.
#include <gtest/gtest.h>

#include "Modules/Wind/WindZone.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

// Builds small scenes through BuildScene and checks what comes out for wind zone lines. The first
// test reads the built level back through the persistent manager and compares the loaded
// components with the text, then destroys the objects and closes the level file. The other two
// feed it bad or damaged lines and look at the reported error. The tests share no state beyond the
// engine, which each one makes sure of before it builds.
TEST(WindZoneRecords, LevelCarriesZoneFields)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(BuildScene(folder,
        "object Wind\n  Transform position=0,1,0\n"
        "  WindZone mode=spherical radius=12 main=0.8 turbulence=0.2 pulseMagnitude=0.5 pulseFrequency=0.1\n"
        "object Calm\n  Transform\n  WindZone enabled=false\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    // Both arrays are filled side by side, so types[i] is the type of the object at pathIDs[i].
    pm.CollectFileObjectsAndClasses(level.c_str(), pathIDs, types);
    std::vector<WindZone*> zones;
    for (size_t i = 0; i < pathIDs.size(); ++i)
        if (types[i] == WindZone::GetTypeStatic())
            zones.push_back(static_cast<WindZone*>(pm.LoadObject(pm.PathAndPathIDToInstanceID(level.c_str(), pathIDs[i]))));
    ASSERT_EQ(zones.size(), 2u);
    // The order of the zones in the level is not assumed: the enabled one is Wind, the other is
    // Calm.
    WindZone* wind = zones[0]->GetEnabled() ? zones[0] : zones[1];
    WindZone* calm = wind == zones[0] ? zones[1] : zones[0];
    EXPECT_EQ(wind->m_Mode, WindSource::kSpherical);
    // The floats are compared exactly, so the parsed text must round to the same value as the
    // literal, 0.8 to 0.8f for example.
    EXPECT_EQ(wind->m_Radius, 12.0f);
    EXPECT_EQ(wind->m_WindMain, 0.8f);
    EXPECT_EQ(wind->m_WindTurbulence, 0.2f);
    EXPECT_EQ(wind->m_WindPulseMagnitude, 0.5f);
    EXPECT_EQ(wind->m_WindPulseFrequency, 0.1f);
    EXPECT_EQ(wind->GetWindKind(), 1);
    EXPECT_FALSE(calm->GetEnabled());
    // Calm's line gives no mode, so this checks the default.
    EXPECT_EQ(calm->m_Mode, WindSource::kDirectional);
    for (WindZone* zone : zones)
        if (GameObject* go = zone->GetGameObjectPtr())
            DestroyObjectImmediate(go);
    pm.CloseFile(level.c_str(), true);
}

TEST(WindZoneRecords, BadValuesFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    const struct
    {
        const char* scene;
        // The part of the error that names the cause; the unknown key gust is checked for its line
        // alone.
        const char* message;
    } cases[] = {
        {"object A\n  WindZone mode=2\n", "mode is not directional or spherical"},
        {"object A\n  WindZone radius=-1\n", "radius is not a number of at least 0"},
        {"object A\n  WindZone main=strong\n", "main is not a number"},
        {"object A\n  WindZone pulseFrequency=nan\n", "pulseFrequency is not a number"},
        {"object A\n  WindZone enabled=maybe\n", "enabled is not true or false"},
        {"object A\n  WindZone gust=1\n", "scene.txt:2"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(BuildScene(folder, c.scene, error)) << c.scene;
        EXPECT_NE(error.find("scene.txt:2"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Damaged zone lines either build or fail with their line; nothing else happens.
TEST(WindZoneRecords, DamagedLinesBuildOrFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const std::string good = "WindZone mode=spherical radius=12 main=0.8 turbulence=0.2 pulseMagnitude=0.5 pulseFrequency=0.1";
    ExpectDamagedLinesBuildOrFail(folder, good, "=,.-+0123456789eE xyzabcmodesphericalnanif\t\"", 112);
}
