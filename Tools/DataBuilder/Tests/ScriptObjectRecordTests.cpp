// Script-object assets of a prefab file: the backend client's settings asset
// written to the resources store with its fields and loaded back as the game
// finds it; records that name no script of the project, a class that is not a
// script asset or an unknown field fail with their line.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "Backend/Client/BackendApi.h"
#include "Game/GameModule.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

namespace
{
namespace SE = SedgeEngine;

// The three records each build of the fixture runs with. Game.AccountPanel is declared so that
// naming it gets past the "not a script of the project" check and reaches the one for script
// assets. Objects of Settings.scene are stored under the prefix, so an asset Sedge ends up at
// "backendsettings/sedge".
const char kProject[] =
    "script Backend.Client.BackendSettingsAsset assembly=Game.dll\n"
    "script Game.AccountPanel assembly=Game.dll\n"
    "prefabs source=Settings.scene prefix=BackendSettings\n";

// A test calls Build first and Load after it: Load reads the files Build left in m_Folder/out.
// SetUp takes one folder for the whole test, so several builds of a test write over each other's
// files, and TearDown undoes what Load opened, mapped and kept.
class ScriptObjectRecords : public ::testing::Test
{
protected:
    // The script runtime and the graphics are started once for the suite, and the three modules
    // are registered inside the runtime's start callback.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
            SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
            SE::UI::RegisterUIModule(sr::GetOrCreateImage(SE::UI::kUIAssembly));
        }));
        InitializeEngineGraphics();
    }
    // The game's classes are registered by the builder's first run: the player's
    // assemblies are named once they are there.
    static void NameAssemblies()
    {
        SetTestAssemblies({{SE::kCoreModuleAssembly, 0}, {SE::kTextRenderingModuleAssembly, 4}, {SE::kUIModuleAssembly, 4},
            {SE::UI::kUIAssembly, 2}, {Game::kGameAssembly, 2}});
    }
    void SetUp() override { m_Folder = ScratchFolder(); }
    void TearDown() override
    {
        // m_Resources stays null in a test that only builds, or when the load gave no resource
        // manager.
        if (m_Resources != nullptr)
            DestroyObjectImmediate(m_Resources);
        DestroyLoadedObjectsOfFile("globalgamemanagers.assets");
        PersistentManager& pm = GetPersistentManager();
        // The output files were opened by their full path and the assets file also by its bare
        // name through the remap. These are separate names to the persistent manager, so both are
        // closed, after the objects read from them are gone.
        for (const char* name : {"globalgamemanagers", "globalgamemanagers.assets"})
            pm.CloseFile((m_Folder + "/out/" + name).c_str(), true);
        pm.CloseFile("globalgamemanagers.assets", true);
        // The persistent manager outlives the test, so the mapping into this test's folder must
        // not stay behind.
        pm.SetPathRemap("globalgamemanagers.assets", "");
    }
    // Writes both sources, builds them into m_Folder/out and returns whether the build succeeded;
    // error takes the builder's message either way. The clean-up below runs after a failed build
    // too, so the next build can write the same paths again.
    bool Build(const std::string& scene, std::string& error)
    {
        databuilder_test::WriteText(m_Folder + "/project.txt", kProject);
        databuilder_test::WriteText(m_Folder + "/Settings.scene", scene);
        std::filesystem::create_directories(m_Folder + "/out");
        DataBuilder builder;
        const bool ok = builder.Build(m_Folder, m_Folder + "/out");
        error = builder.GetError();
        DestroyLoadedObjectsOfFile("library/sedge default resources");
        for (const char* name : {"globalgamemanagers", "globalgamemanagers.assets"})
            GetPersistentManager().CloseFile((m_Folder + "/out/" + name).c_str(), true);
        return ok;
    }
    // The resources store as the player reads it: path -> loaded object.
    std::map<std::string, Object*> Load()
    {
        NameAssemblies();
        PersistentManager& pm = GetPersistentManager();
        // The managers file refers to the assets file by bare name. The mapping has to stand
        // before anything is loaded, or that name would not lead to the built file.
        pm.SetPathRemap("globalgamemanagers.assets", (m_Folder + "/out/globalgamemanagers.assets").c_str());
        dynamic_array<int64_t> pathIDs(kMemTempAlloc);
        dynamic_array<const TypeRecord*> types(kMemTempAlloc);
        pm.CollectFileObjectsAndClasses("globalgamemanagers.assets", pathIDs, types);
        // Each MonoScript of the assets file is resolved before the resource manager is loaded;
        // the call is made for the loading alone and its result is dropped.
        for (size_t i = 0; i < pathIDs.size(); ++i)
            if (types[i] == MonoScript::GetTypeStatic())
                ResolvePPtr(pm.InstanceIDFromPathAndLocalID("globalgamemanagers.assets", pathIDs[i]));
        // A manager's path ID in globalgamemanagers is its index plus one.
        Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID((m_Folder + "/out/globalgamemanagers").c_str(), kResourceManager + 1));
        std::map<std::string, Object*> found;
        // The cast gives null both when nothing was loaded and when the object has another class.
        // The caller then gets an empty map, and its check on the path fails. Otherwise the
        // pointer is kept for TearDown to destroy.
        m_Resources = dynamic_cast<ResourceManager*>(loaded);
        if (m_Resources == nullptr)
            return found;
        for (auto [it, end] = m_Resources->GetAllResources(); it != end; ++it)
            found[it->first.c_str()] = it->second;
        return found;
    }

    std::string m_Folder;
    ResourceManager* m_Resources = nullptr;
};

// One script asset goes through the whole round: record, build, load by path, then the script
// object behind the MonoBehaviour is compared field by field.
TEST_F(ScriptObjectRecords, TheSettingsAssetIsWrittenWithItsFieldsAndLoadedBack)
{
    std::string error;
    ASSERT_TRUE(Build("asset ScriptObject Sedge script=Backend.Client.BackendSettingsAsset TitleId=SEDGE "
                      "BaseAddress=https://localhost:40443 TransportKind=1 RequestTimeoutMs=7000 KeepAlive=false\n",
                      error))
        << error;
    std::map<std::string, Object*> found = Load();
    ASSERT_EQ(found.count("backendsettings/sedge"), 1u);
    // A script asset is stored as a MonoBehaviour. The object that holds the fields is its script
    // instance, which is cast to the expected class in a second step.
    auto* behaviour = dynamic_cast<MonoBehaviour*>(found["backendsettings/sedge"]);
    ASSERT_NE(behaviour, nullptr);
    auto* settings = dynamic_cast<Backend::Client::BackendSettingsAsset*>(static_cast<System::Object*>(behaviour->GetScriptInstance()));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(sr::ToUtf8(settings->TitleId), "SEDGE");
    EXPECT_EQ(sr::ToUtf8(settings->BaseAddress), "https://localhost:40443");
    EXPECT_EQ(settings->TransportKind, 1);
    EXPECT_EQ(settings->RequestTimeoutMs, 7000);
    EXPECT_FALSE(settings->KeepAlive);
    // Fields not given keep the class's own defaults.
    EXPECT_TRUE(settings->CompressRequests);
    // The record names neither of these fields, so 12 and 30 can only come from the class itself.
    EXPECT_EQ(settings->LogLevel, 12);
    EXPECT_EQ(settings->SpareSettingB, 30);
}

TEST_F(ScriptObjectRecords, BadRecordsFailWithTheirLine)
{
    const struct
    {
        const char* scene;
        const char* error;
    } cases[] = {
        {"asset ScriptObject A\n", "Settings.scene:1: ScriptObject needs script=<a script of the project>"},
        {"\nasset ScriptObject A script=Backend.Client.Nothing\n",
         "Settings.scene:2: ScriptObject names Backend.Client.Nothing, which is not a script of the project"},
        {"asset ScriptObject A script=Game.AccountPanel\n",
         "Settings.scene:1: Game.AccountPanel is not a ScriptableObject: a script asset stands without a game object"},
        {"asset ScriptObject A script=Backend.Client.BackendSettingsAsset Title=SEDGE\n",
         "Settings.scene:1: unknown field \"Title\" of Backend.Client.BackendSettingsAsset"},
        {"asset ScriptObject A script=Backend.Client.BackendSettingsAsset TransportKind=one\n", "Settings.scene:1: "},
    };
    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_FALSE(Build(c.scene, error)) << c.scene;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.scene << " gave: " << error;
    }
}
}  // namespace
