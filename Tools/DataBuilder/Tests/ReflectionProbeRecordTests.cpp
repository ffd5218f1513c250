// Reflection probes in scene sources: the level carries each probe's fields;
// bad values fail with their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/ReflectionProbe.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

// The probe is found by its type in the built level and loaded from there, so a field passes only
// if it survives parsing, writing and loading.
TEST(ReflectionProbeRecords, LevelCarriesProbeFields)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(BuildScene(folder,
        "object Probe\n  Transform position=0,1,0\n"
        "  ReflectionProbe mode=1 refreshMode=2 timeSlicingMode=1 resolution=64 importance=3 boxSize=8,2,8 "
        "boxOffset=0,0.5,0 nearClip=0.1 farClip=50 cullingMask=7 backgroundColor=0.5,0.25,1,0.3 intensity=1.5 "
        "boxProjection=true hdr=false\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    // This fills two parallel lists, where types[i] belongs to pathIDs[i]. The path ID the builder
    // gave the probe therefore need not be known.
    pm.CollectFileObjectsAndClasses(level.c_str(), pathIDs, types);
    ReflectionProbe* probe = nullptr;
    // The scene holds a single probe. With several, the last one in the list would be kept.
    for (size_t i = 0; i < pathIDs.size(); ++i)
        if (types[i] == ReflectionProbe::GetTypeStatic())
            probe = static_cast<ReflectionProbe*>(pm.LoadObject(pm.PathAndPathIDToInstanceID(level.c_str(), pathIDs[i])));
    ASSERT_NE(nullptr, probe);
    EXPECT_EQ(kReflectionProbeRealtime, probe->m_Mode);
    EXPECT_EQ(2, probe->m_RefreshMode);
    EXPECT_EQ(1, probe->m_TimeSlicingMode);
    EXPECT_EQ(64, probe->m_Resolution);
    EXPECT_EQ(3, probe->m_Importance);
    EXPECT_EQ(Vector3f(8, 2, 8), probe->m_BoxSize);
    EXPECT_EQ(0.5f, probe->m_BoxOffset.y);
    // 0.1 has no exact float form; the comparison is exact because the value read from the text
    // must round to the same float as the literal.
    EXPECT_EQ(0.1f, probe->m_NearClip);
    EXPECT_EQ(50.0f, probe->m_FarClip);
    EXPECT_EQ(7u, probe->m_CullingMask);
    // The four channels in the record all differ, so 0.25 in green also shows that their order is
    // kept.
    EXPECT_EQ(0.25f, probe->m_BackGroundColor.g);
    EXPECT_EQ(1.5f, probe->m_IntensityMultiplier);
    EXPECT_TRUE(probe->m_BoxProjection);
    EXPECT_FALSE(probe->m_HDR);
    // Destroying the game object takes the probe with it, so the probe must not be touched after
    // this, and the file is closed only then.
    if (GameObject* go = probe->GetGameObjectPtr())
        DestroyObjectImmediate(go);
    pm.CloseFile(level.c_str(), true);
}

// One error string serves all cases, which works because BuildScene overwrites it on every call.
TEST(ReflectionProbeRecords, BadValuesFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    // Each scene has its bad value on the second line. In the clip case 5 and 2 are each
    // acceptable alone and fail only as a pair. The last case uses a key the record doesn't have,
    // and only its line is checked.
    const struct
    {
        const char* scene;
        const char* message;
    } cases[] = {
        {"object A\n  ReflectionProbe mode=3\n", "mode is not 0-2"},
        {"object A\n  ReflectionProbe resolution=8\n", "resolution is not between 16 and 2048"},
        {"object A\n  ReflectionProbe importance=-1\n", "importance is not between 0 and 32767"},
        {"object A\n  ReflectionProbe boxSize=1,2\n", "boxSize is not x,y,z"},
        {"object A\n  ReflectionProbe nearClip=5 farClip=2\n", "farClip is not beyond nearClip"},
        {"object A\n  ReflectionProbe intensity=-2\n", "intensity is not a number of at least 0"},
        {"object A\n  ReflectionProbe hdr=maybe\n", "hdr is not true or false"},
        {"object A\n  ReflectionProbe texture=x\n", "scene.txt:2"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(BuildScene(folder, c.scene, error)) << c.scene;
        EXPECT_NE(error.find("scene.txt:2"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
