// The project's "project" records: another project's scripts and scenes built
// into the same data folder after the project's own, each listed scene from its
// own folder (and refused when it names a source outside that folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

namespace
{
using databuilder_test::WriteText;

// A sound source as text: 0.1 s at 22050 samples a second, with a 300 Hz tone in the first 0.05 s.
// The first test puts it in the listed project, where it must be found, and the second puts it in
// the listing project, where it must not be.
const char kKnock[] = "rate 22050\nlength 0.1\ntone at=0 dur=0.05 wave=sine freq=300 gain=0.5\n";

// Builds root/Main into root/Main/out and returns whether that worked, with the builder's error
// copied out before the builder goes away. Both tests write their project files first and then
// call this.
bool BuildMain(const std::string& root, std::string& error)
{
    std::filesystem::create_directories(root + "/Main/out");
    DataBuilder builder;
    const bool ok = builder.Build(root + "/Main", root + "/Main/out");
    error = builder.GetError();
    // The output files are closed by path so that the next build can write the same paths again.
    // The list includes level1 and sharedassets1.assets because the listed project's scene becomes
    // the second level.
    for (const char* file : {"globalgamemanagers", "globalgamemanagers.assets", "level0", "level1", "sharedassets0.assets",
             "sharedassets1.assets"})
        GetPersistentManager().CloseFile((root + "/Main/out/" + file).c_str(), true);
    return ok;
}
} // namespace

// Main lists Other, and one build of Main must yield both scenes and the scripts of both. The
// results are read back from the built files rather than taken from the builder.
TEST(ListedProjects, AListedProjectsScenesAndScriptsJoinTheDataFolderFromTheirOwnFolder)
{
    gameobject_test::EnsureEngine();
    const std::string root = ScratchFolder();
    std::filesystem::create_directories(root + "/Main");
    std::filesystem::create_directories(root + "/Other/Scenes");
    std::filesystem::create_directories(root + "/Other/Sounds");
    // The folder of a project record is relative to the project that lists it, so ../Other leads
    // from root/Main to root/Other.
    WriteText(root + "/Main/project.txt",
        "script Shared.Keeper\nscene Assets/Scenes/Main.sedge source=main.scene\nproject folder=../Other\n");
    WriteText(root + "/Main/main.scene", "object Root\n  Transform\n");
    // The listed scene's sound lies in its own project's folder, not in Main's.
    WriteText(root + "/Other/project.txt", "product company=X name=Other version=9\nscript Shared.Keeper\n"
                                           "script Other.Extra assembly=Other.dll\nscene Assets/Scenes/Other.sedge source=Scenes/other.scene\n");
    // The sound's path starts at Other's root, not at the folder of the scene file: it means
    // Other/Sounds/knock.sound, although the scene lies in Other/Scenes.
    WriteText(root + "/Other/Scenes/other.scene", "asset AudioClip Knock source=Sounds/knock.sound\nobject Speaker\n  Transform\n");
    WriteText(root + "/Other/Sounds/knock.sound", kKnock);
    std::string error;
    ASSERT_TRUE(BuildMain(root, error)) << error;
    {
        PersistentManager& pm = GetPersistentManager();
        const std::string managers = root + "/Main/out/globalgamemanagers";
        // An object's path ID in this file is its manager index plus one.
        Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kBuildSettings + 1));
        ASSERT_NE(loaded, nullptr);
        // Guards the static_cast on the next line.
        ASSERT_TRUE(loaded->Is(BuildSettings::GetTypeStatic()));
        auto* build = static_cast<BuildSettings*>(loaded);
        // The position in this list is the level number, so the listed scene at index 1 belongs to
        // level1.
        ASSERT_EQ(build->GetSceneCount(), 2);
        EXPECT_STREQ(build->scenes[0].c_str(), "Assets/Scenes/Main.sedge");
        EXPECT_STREQ(build->scenes[1].c_str(), "Assets/Scenes/Other.sedge");
        // The build pointer refers to this same object and must not be used after this.
        DestroyObjectImmediate(loaded);
        // The script both projects list is written once.
        std::vector<std::string> scripts;
        for (MonoScript* script : databuilder_test::LoadAll<MonoScript>(root + "/Main/out/globalgamemanagers.assets"))
        {
            scripts.push_back(std::string(script->GetNameSpace().c_str()) + "." + script->GetScriptClassName().c_str());
            DestroyObjectImmediate(script);
        }
        // Main's scripts come first, then those of Other that are new: Keeper, followed by Keeper
        // and Extra, gives Keeper and Extra.
        EXPECT_EQ(scripts, (std::vector<std::string>{"Shared.Keeper", "Other.Extra"}));
        // Loading from the files opened them again after BuildMain had closed them.
        pm.CloseFile((root + "/Main/out/globalgamemanagers.assets").c_str(), true);
        pm.CloseFile(managers.c_str(), true);
        EXPECT_TRUE(std::filesystem::exists(root + "/Main/out/level1"));
        EXPECT_TRUE(std::filesystem::exists(root + "/Main/out/sharedassets1.resource"));
    }
}

// In each case Main stays valid and only the listed project is bad, until the last two builds,
// which spoil the project record itself.
TEST(ListedProjects, ListedScenesKeepToTheirFolderAndBadListingsFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string root = ScratchFolder();
    std::filesystem::create_directories(root + "/Main");
    std::filesystem::create_directories(root + "/Other/Scenes");
    WriteText(root + "/Main/main.scene", "object Root\n  Transform\n");
    // This sound exists in Main only. A build that looked for the listed scene's knock.sound in
    // Main would succeed and fail the test.
    WriteText(root + "/Main/knock.sound", kKnock);
    const std::string listing = "scene Assets/Scenes/Main.sedge source=main.scene\nproject folder=../Other\n";
    WriteText(root + "/Main/project.txt", listing);
    struct Case
    {
        const char* why;
        std::string otherProject;
        std::string otherScene;
        std::string expected;
    };
    const Case cases[] = {
        {"a picture outside the listed project's folder", "scene Assets/Scenes/Other.sedge source=Scenes/other.scene\n",
            "asset Texture2D Pic source=../../Main/pic.png\n", "is not a path inside the source folder"},
        {"a sound of the listing project, not of the listed one", "scene Assets/Scenes/Other.sedge source=Scenes/other.scene\n",
            "asset AudioClip Knock source=knock.sound\n", "Other/Scenes/other.scene"},
        {"a listed project listing projects", "project folder=../Main\n", "", "project.txt:3: the project in ../Other lists projects"},
        {"a script given another assembly", "script Shared.Keeper assembly=Other.dll\n", "", "another assembly"},
    };
    for (const Case& c : cases)
    {
        WriteText(root + "/Main/project.txt", "script Shared.Keeper\n" + listing);
        WriteText(root + "/Other/project.txt", c.otherProject);
        WriteText(root + "/Other/Scenes/other.scene", c.otherScene);
        std::string error;
        EXPECT_FALSE(BuildMain(root, error)) << c.why;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.why << ": " << error;
    }
    std::string error;
    WriteText(root + "/Main/project.txt", "scene Assets/Scenes/Main.sedge source=main.scene\nproject folder=../Missing\n");
    EXPECT_FALSE(BuildMain(root, error));
    EXPECT_NE(error.find("project.txt:2"), std::string::npos) << error;
    WriteText(root + "/Main/project.txt", "project\n");
    EXPECT_FALSE(BuildMain(root, error));
    EXPECT_NE(error.find("project needs folder="), std::string::npos) << error;
}
