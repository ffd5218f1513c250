// Projectors in scene sources: the level carries each projector's fields and its
// material; bad values fail with their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/Remapper.h"
#include "Runtime/Shaders/Material.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

// Reads the built files through the PersistentManager directly: it lists the records of the level,
// loads the projector by its path ID, then checks that its material reference points at the record
// in the shared assets file.
TEST(ProjectorRecords, LevelCarriesProjectorFieldsAndMaterial)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    // The numeric fields all have different values, so two fields swapped on the way would show.
    ASSERT_TRUE(BuildScene(folder,
        "asset Material Shade shader=Standard.shader\n"
        "object Spot\n  Transform position=0,5,0\n"
        "  Projector material=Shade nearClip=0.5 farClip=20 fieldOfView=30 aspectRatio=2 orthographic=true "
        "orthographicSize=3 ignoreLayers=16\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    PersistentManager& pm = GetPersistentManager();
    // The two lists run in parallel: types[i] is the type of the record pathIDs[i].
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    pm.CollectFileObjectsAndClasses(level.c_str(), pathIDs, types);
    Projector* projector = nullptr;
    // A path ID only has meaning within its file, so it is turned into an instance ID together
    // with the level's path before the load.
    for (size_t i = 0; i < pathIDs.size(); ++i)
        if (types[i] == Projector::GetTypeStatic())
            projector = static_cast<Projector*>(pm.LoadObject(pm.PathAndPathIDToInstanceID(level.c_str(), pathIDs[i])));
    ASSERT_NE(nullptr, projector);
    EXPECT_EQ(0.5f, projector->m_NearClipPlane);
    EXPECT_EQ(20.0f, projector->m_FarClipPlane);
    EXPECT_EQ(30.0f, projector->m_FieldOfView);
    EXPECT_EQ(2.0f, projector->m_AspectRatio);
    EXPECT_EQ(1, projector->m_Orthographic);
    EXPECT_EQ(3.0f, projector->m_OrthographicSize);
    // The number is kept as written: 16 comes back as 16, not as 1 shifted by 16.
    EXPECT_EQ(16u, projector->m_IgnoreLayers);
    // The material is the one record of the shared file.
    const std::string assets = folder + "/out/sharedassets0.assets";
    // Emptied before reuse, so that no entry of the level is taken for one of the shared file.
    pathIDs.clear();
    types.clear();
    pm.CollectFileObjectsAndClasses(assets.c_str(), pathIDs, types);
    // Stays -1 if the file has no Material, and the comparison below then has no real record to
    // match.
    int64_t materialPathID = -1;
    for (size_t i = 0; i < pathIDs.size(); ++i)
        if (types[i] == Material::GetTypeStatic())
            materialPathID = pathIDs[i];
    GlobalObjectRef ref;
    // Maps the run-time instance ID back to its place in a file, so the reference can be checked
    // without loading the material.
    ASSERT_TRUE(pm.InstanceIDToObjectRef(projector->m_Material.GetInstanceID(), ref));
    EXPECT_EQ(materialPathID, ref.pathID);
    // Destroying the GameObject takes the projector with it, so projector must not be used after
    // this. Both files are closed afterwards.
    if (GameObject* go = projector->GetGameObjectPtr())
        DestroyObjectImmediate(go);
    pm.CloseFile(level.c_str(), true);
    pm.CloseFile(assets.c_str(), true);
}

TEST(ProjectorRecords, BadValuesFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    // Here message is only a part of the error, unlike a full comparison. For the unknown field
    // texture it is just the position, so that case leaves the wording open.
    const struct
    {
        const char* scene;
        const char* message;
    } cases[] = {
        {"object A\n  Projector material=Nothing\n", "material \"Nothing\" is not a Material above"},
        {"object A\n  Projector nearClip=0\n", "nearClip is not a number above 0"},
        {"object A\n  Projector nearClip=5 farClip=2\n", "farClip is not beyond nearClip"},
        {"object A\n  Projector fieldOfView=200\n", "fieldOfView is above 179"},
        {"object A\n  Projector orthographic=maybe\n", "orthographic is not true or false"},
        {"object A\n  Projector ignoreLayers=x\n", "ignoreLayers is not a whole number"},
        {"object A\n  Projector texture=x\n", "scene.txt:2"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(BuildScene(folder, c.scene, error)) << c.scene;
        EXPECT_NE(error.find("scene.txt:2"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
