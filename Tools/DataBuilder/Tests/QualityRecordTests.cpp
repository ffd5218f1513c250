// The project's quality record: the global managers file carries the six
// default quality levels with the chosen level in force; a level outside them
// fails with its line. The stacktraces record: the player settings carry the
// stack-trace kind of each log type.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

// The settings are read back from the file the build wrote, not from the builder, so the check
// covers writing and loading together. The two bad projects at the end reuse the folder and load
// nothing, since their builds must fail.
TEST(QualityRecord, GlobalManagersCarryTheLevelsWithTheChosenOneInForce)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(databuilder_test::BuildProject(folder, "quality level=2\n", error)) << error;
    {
        const std::string managers = folder + "/out/globalgamemanagers";
        PersistentManager& pm = GetPersistentManager();
        // The object's path ID in the file is its manager index plus one, so the bare constant
        // would ask for another object.
        Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kQualitySettings + 1));
        ASSERT_NE(loaded, nullptr);
        // The type is checked first because the static_cast below checks nothing at run time.
        ASSERT_TRUE(loaded->Is(QualitySettings::GetTypeStatic()));
        const QualitySettings* quality = static_cast<QualitySettings*>(loaded);
        EXPECT_EQ(quality->GetLevels().size(), 6u);
        // Levels count from zero: level=2 is the third of six. The last valid index is therefore
        // 5, and the 6 used further down is the first value past the end.
        EXPECT_EQ(quality->GetCurrentIndex(), 2);
        EXPECT_STREQ(quality->GetCurrent().name.c_str(), "Medium");
        // The object is destroyed before its file is closed, and both happen before the next build
        // is pointed at the same out folder.
        DestroyObjectImmediate(loaded);
        pm.CloseFile(managers.c_str(), true);
    }
    // The leading newline moves the record to the second line, so finding project.txt:2 shows that
    // the error really counts lines.
    EXPECT_FALSE(databuilder_test::BuildProject(folder, "\nquality level=6\n", error));
    EXPECT_NE(error.find("project.txt:2"), std::string::npos) << error;
    EXPECT_FALSE(databuilder_test::BuildProject(folder, "quality preset=3\n", error));
}

// The record's anisotropic mode overrides the level in force alone; a mode
// outside 0-2 fails with its line.
TEST(QualityRecord, AnisotropicTexturesOverridesTheLevelInForce)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    // Each case holds the record, the level expected in force and the mode expected on it. The
    // second gives the mode before the level, and the override must still land on level 1. The
    // third gives no mode, so the 2 is level 5's own default.
    const struct
    {
        const char* project;
        int level;
        int mode;
    } cases[] = {
        {"quality level=5 anisotropicTextures=1\n", 5, 1},
        {"quality anisotropicTextures=2 level=1\n", 1, 2},
        {"quality level=5\n", 5, 2},
    };
    for (const auto& c : cases)
    {
        // Failures inside the loop print the project text through this trace, as most of the
        // checks don't name it themselves.
        SCOPED_TRACE(c.project);
        std::string error;
        // Every pass builds into the same folder, so it relies on the pass before having destroyed
        // its object and closed the file.
        ASSERT_TRUE(databuilder_test::BuildProject(folder, c.project, error)) << error;
        const std::string managers = folder + "/out/globalgamemanagers";
        PersistentManager& pm = GetPersistentManager();
        Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kQualitySettings + 1));
        ASSERT_NE(loaded, nullptr);
        const QualitySettings* quality = static_cast<QualitySettings*>(loaded);
        EXPECT_EQ(quality->GetCurrentIndex(), c.level);
        EXPECT_EQ(quality->GetCurrent().anisotropicTextures, c.mode);
        // The other levels keep their defaults.
        EXPECT_EQ(quality->GetLevels()[c.level == 5 ? 4 : 5].anisotropicTextures, 2);
        // The check above reads level 4 when 5 is in force and level 5 otherwise, so it avoids the
        // overridden level. Level 0 is chosen in no case and must hold its default of 0
        // throughout.
        EXPECT_EQ(quality->GetLevels()[0].anisotropicTextures, 0);
        DestroyObjectImmediate(loaded);
        pm.CloseFile(managers.c_str(), true);
    }
    std::string error;
    // The level is a valid one here, so the failure has to come from the mode, 3 being the first
    // value past the range.
    EXPECT_FALSE(databuilder_test::BuildProject(folder, "\nquality level=5 anisotropicTextures=3\n", error));
    EXPECT_NE(error.find("project.txt:2"), std::string::npos) << error;
}

// The record names two of the six log types, so the test covers both the given kinds and the ones
// left at their default. It also checks that loading the settings changes the kinds in force in
// the process.
TEST(StackTracesRecord, PlayerSettingsCarryTheKindOfEachLogType)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(databuilder_test::BuildProject(folder, "stacktraces Log=None Warning=Full\n", error)) << error;
    {
        // Loading the settings applies their kinds: the process's own are put back after.
        StackTraceLogType saved[6];
        // This has to run before the load, because afterwards the process's former kinds could no
        // longer be read.
        for (int type = 0; type < 6; ++type)
            saved[type] = GetStackTraceLogType(LogType(type));
        const std::string managers = folder + "/out/globalgamemanagers";
        PersistentManager& pm = GetPersistentManager();
        Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kPlayerSettings + 1));
        ASSERT_NE(loaded, nullptr);
        ASSERT_TRUE(loaded->Is(PlayerSettings::GetTypeStatic()));
        const PlayerSettings* player = static_cast<PlayerSettings*>(loaded);
        ASSERT_EQ(player->m_StackTraceTypes.size(), 6u);
        // Indexed by log type: Warning=Full gives the 2 at index 2 and Log=None the 0 at index 3.
        // The four types the record leaves out stay at 1.
        const int32_t expected[6] = {1, 1, 2, 0, 1, 1};
        for (int type = 0; type < 6; ++type)
            EXPECT_EQ(player->m_StackTraceTypes[type], expected[type]) << type;
        // This asks the process, not the loaded object: the load alone must have put the kind in
        // force.
        EXPECT_EQ(GetStackTraceLogType(LogType_Log), kStackTraceLogNone);
        DestroyObjectImmediate(loaded);
        pm.CloseFile(managers.c_str(), true);
        for (int type = 0; type < 6; ++type)
            SetStackTraceLogType(LogType(type), saved[type]);
    }
    // A known log type with an unknown kind fails here, and an unknown log type with a known kind
    // below, so both halves of a pair are covered.
    EXPECT_FALSE(databuilder_test::BuildProject(folder, "\nstacktraces Log=Some\n", error));
    EXPECT_NE(error.find("project.txt:2"), std::string::npos) << error;
    EXPECT_FALSE(databuilder_test::BuildProject(folder, "stacktraces Verbose=None\n", error));
}

// The product record's run in background reaches the player settings; it is
// off unless given, and a value that is not a truth value fails with its line.
TEST(ProductRecord, RunInBackgroundReachesThePlayerSettings)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    // The 0 shows that a digit is taken as a truth value as well as a word. The last project
    // leaves the key out and so checks the default.
    const std::pair<const char*, bool> cases[] = {{"product name=Game runInBackground=true\n", true},
        {"product name=Game runInBackground=0\n", false}, {"product name=Game\n", false}};
    for (const auto& [project, expected] : cases)
    {
        std::string error;
        ASSERT_TRUE(databuilder_test::BuildProject(folder, project, error)) << error;
        const std::string managers = folder + "/out/globalgamemanagers";
        PersistentManager& pm = GetPersistentManager();
        Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kPlayerSettings + 1));
        ASSERT_NE(loaded, nullptr) << project;
        ASSERT_TRUE(loaded->Is(PlayerSettings::GetTypeStatic())) << project;
        EXPECT_EQ(static_cast<PlayerSettings*>(loaded)->runInBackground, expected) << project;
        DestroyObjectImmediate(loaded);
        pm.CloseFile(managers.c_str(), true);
    }
    std::string error;
    // A plausible word such as yes is refused rather than read as false.
    EXPECT_FALSE(databuilder_test::BuildProject(folder, "\nproduct runInBackground=yes\n", error));
    EXPECT_NE(error.find("project.txt:2"), std::string::npos) << error;
}
