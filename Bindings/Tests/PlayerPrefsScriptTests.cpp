// Player preferences through the script API and the engine's store, in a
// preferences folder of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/PlayerPrefs.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
using SedgeEngine::PlayerPrefs;

std::string Utf8(System::String* s)
{
    return sr::ToUtf8(s);
}

class PlayerPrefsScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        const char* root = std::getenv("SEDGE_TEST_TMP");
        s_Folder = std::string(root != nullptr ? root : "/tmp") + "/prefs-script";
        std::system(("rm -rf '" + s_Folder + "'").c_str());
        // The store's file follows the preferences folder of its first use.
        setenv("XDG_CONFIG_HOME", s_Folder.c_str(), 1);
        ResetPlatformFolderCacheForTests();
        ASSERT_EQ(GetPlayerPrefsStore().GetFilePath(), s_Folder + "/sedge3d/PlayerPrefs");
    }
    static inline std::string s_Folder;
};

TEST_F(PlayerPrefsScriptTest, ValuesKeepTheirKindAndSurviveARestart)
{
    PlayerPrefs::SetInt(sr::Str("mode"), 5);
    PlayerPrefs::SetString(sr::Str("mode"), sr::Str("short"));
    EXPECT_EQ(PlayerPrefs::GetInt(sr::Str("mode"), 7), 7);
    EXPECT_TRUE(PlayerPrefs::HasKey(sr::Str("mode")));
    PlayerPrefs::SetInt(sr::Str("wins"), 3);
    EXPECT_EQ(Utf8(PlayerPrefs::GetString(sr::Str("wins"), sr::Str("none"))), "none");
    EXPECT_EQ(Utf8(PlayerPrefs::GetString(sr::Str("absent"))), "");
    EXPECT_EQ(PlayerPrefs::GetInt(sr::Str("absent")), 0);
    PlayerPrefs::SetString(sr::Str("nothing"), nullptr);
    EXPECT_EQ(Utf8(PlayerPrefs::GetString(sr::Str("nothing"), sr::Str("default"))), "");
    // Keys that differ only by '@' and '_' are two entries.
    PlayerPrefs::SetString(sr::Str("player@home"), sr::Str("Ada"));
    EXPECT_EQ(Utf8(PlayerPrefs::GetString(sr::Str("player_home"))), "");
    EXPECT_FALSE(PlayerPrefs::HasKey(sr::Str("player_home")));
    PlayerPrefs::SetInt(nullptr, 9);
    EXPECT_EQ(PlayerPrefs::GetInt(sr::Str("")), 9);
    PlayerPrefs::DeleteKey(sr::Str("absent"));
    EXPECT_FALSE(PlayerPrefs::HasKey(sr::Str("absent")));

    GetPlayerPrefsStore().Reload(); // as after a restart of the player
    EXPECT_EQ(Utf8(PlayerPrefs::GetString(sr::Str("mode"))), "short");
    EXPECT_EQ(PlayerPrefs::GetInt(sr::Str("wins")), 3);
    EXPECT_EQ(Utf8(PlayerPrefs::GetString(sr::Str("player@home"))), "Ada");
}

TEST_F(PlayerPrefsScriptTest, ADamagedFileAndARefusedWrite)
{
    const std::string path = GetPlayerPrefsStore().GetFilePath();
    // The folder exists only once something was saved; this test may run first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "SPRF\x01\0\0\0\xff\xff\xff\xff truncated";
    GetPlayerPrefsStore().Reload();
    EXPECT_EQ(PlayerPrefs::GetInt(sr::Str("wins"), -1), -1);
    {
        // A store reports its damaged file once; a fresh one shows the message.
        LogEntryCapture log;
        EXPECT_EQ(PlayerPrefsStore(path).GetInt("wins", -1), -1);
        EXPECT_EQ(log.Count("player preferences"), 1);
    }

    // A directory where the file must go: the store cannot save, the script sees why.
    std::remove(path.c_str());
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_TRUE(Raises<SedgeEngine::PlayerPrefsException>([] { PlayerPrefs::SetInt(sr::Str("wins"), 1); }));
    EXPECT_TRUE(Raises<SedgeEngine::PlayerPrefsException>([] { PlayerPrefs::SetString(sr::Str("name"), sr::Str("x")); }));
    rmdir(path.c_str());
    EXPECT_TRUE(GetPlayerPrefsStore().Sync());
    EXPECT_EQ(PlayerPrefsStore(path).GetInt("wins", 0), 1);
}
}
