/*
 * Checks the language choice, the option switches and the mute table against the fixture's
 * in-memory services, then repeats a few game calls through ScriptApiServices. In that last test a
 * call goes from the game to the script runtime, which finds the registered FakeEngine function by
 * name, and the test reads the result from FakeEngine's static maps. Registration therefore comes
 * first, then the switch of services, and the fixture's services go back in at the end.
 */
#include <map>

#include "Game/OptionsMenu.h"
#include "Game/ScriptApiServices.h"
#include "Game/StandardModes.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/TutorialMode.h"
#include "Platform/ScriptRuntime/InternalCalls.h"

using namespace Game;

namespace
{
// The engine's side of the script API calls the game makes, kept in memory.
struct FakeEngine
{
    // Static because the registered functions are plain pointers with no object behind them.
    // Contents outlive a test, so a test that counts or expects absence clears them first.
    static inline std::map<std::string, int32_t> ints;
    static inline std::map<std::string, std::string> strings;
    // Pairs of log type and message, in the order of the calls.
    static inline std::vector<std::pair<int32_t, std::string>> log;
    static inline std::string persistentPath;

    static bool TrySetInt(System::String* key, int32_t value)
    {
        ints[sr::ToUtf8(key)] = value;
        return true;
    }
    static bool TrySetString(System::String* key, System::String* value)
    {
        strings[sr::ToUtf8(key)] = sr::ToUtf8(value);
        return true;
    }
    static int32_t GetInt(System::String* key, int32_t fallback)
    {
        auto it = ints.find(sr::ToUtf8(key));
        return it != ints.end() ? it->second : fallback;
    }
    // A missing key gives back the caller's own fallback object; a found value becomes a new
    // script string.
    static System::String* GetString(System::String* key, System::String* fallback)
    {
        auto it = strings.find(sr::ToUtf8(key));
        return it != strings.end() ? sr::Str(it->second.c_str()) : fallback;
    }
    // Integers and strings live in separate maps, so a key counts as present if either has it, and
    // DeleteKey has to clear both.
    static bool HasKey(System::String* key) { return ints.count(sr::ToUtf8(key)) != 0 || strings.count(sr::ToUtf8(key)) != 0; }
    static void DeleteKey(System::String* key)
    {
        ints.erase(sr::ToUtf8(key));
        strings.erase(sr::ToUtf8(key));
    }
    static System::String* PersistentDataPath() { return sr::Str(persistentPath.c_str()); }
    // The same code that the first test's table maps to "de".
    static int32_t SystemLanguage() { return 15; }
    static void Log(int32_t type, int32_t, System::String* message, System::Object*) { log.push_back({type, sr::ToUtf8(message)}); }

    static void Register()
    {
        sr::RegisterInternalCall("SedgeEngine.PlayerPrefs::TrySetInt", &TrySetInt);
        sr::RegisterInternalCall("SedgeEngine.PlayerPrefs::TrySetSetString", &TrySetString);
        sr::RegisterInternalCall("SedgeEngine.PlayerPrefs::GetInt", &GetInt);
        sr::RegisterInternalCall("SedgeEngine.PlayerPrefs::GetString", &GetString);
        sr::RegisterInternalCall("SedgeEngine.PlayerPrefs::HasKey", &HasKey);
        sr::RegisterInternalCall("SedgeEngine.PlayerPrefs::DeleteKey", &DeleteKey);
        sr::RegisterInternalCall("SedgeEngine.Application::get_persistentDataPath", &PersistentDataPath);
        sr::RegisterInternalCall("SedgeEngine.Application::get_systemLanguage", &SystemLanguage);
        sr::RegisterInternalCall("SedgeEngine.DebugLogHandler::Internal_Log", &Log);
    }
};
}

class ServicesTest : public GameTest
{
};

TEST_F(ServicesTest, LanguageFromPreferencesElseFromTheSystem)
{
    struct Case
    {
        int32_t system;
        const char* code;
    };
    // Four codes lead to their own language, while 21 and 10 both end at "en".
    for (Case c : {Case{14, "fr"}, Case{15, "de"}, Case{22, "ja"}, Case{34, "es"}, Case{21, "en"}, Case{10, "en"}})
    {
        services.systemLanguage = c.system;
        EXPECT_EQ(sr::ToUtf8(OptionsMenu::GetLanguage()), c.code) << c.system;
    }
    EXPECT_FALSE(services.HasKey(kLanguageKey)); // the system's choice is not stored
    OptionsMenu::SetLanguage(sr::Str("ja"));
    // On its own 15 would give "de", so "ja" here can come only from the stored preference.
    services.systemLanguage = 15;
    EXPECT_EQ(sr::ToUtf8(OptionsMenu::GetLanguage()), "ja");
}

TEST_F(ServicesTest, OptionTogglesAndTheMuteTable)
{
    SavedOptions* options = sr::New<SavedOptions>();
    EXPECT_FALSE(OptionsMenu::ToggleOption(options, 0, true));
    EXPECT_FALSE(options->musicOn);
    // Music is off and effects are still on: children 11 and 12 follow the music switch, the
    // others the effects switch.
    for (int32_t child = 0; child < OptionsMenu::kSoundChildren; ++child)
        EXPECT_EQ(OptionsMenu::ChildMuted(options, child), child == 11 || child == 12) << child;
    EXPECT_TRUE(OptionsMenu::MusicMuted(options));
    OptionsMenu::ToggleOption(options, 0, true);
    OptionsMenu::ToggleOption(options, 1, true);
    EXPECT_TRUE(options->musicOn);
    // Both switches have flipped since the first loop, so the expected table is its exact
    // opposite.
    for (int32_t child = 0; child < OptionsMenu::kSoundChildren; ++child)
        EXPECT_EQ(OptionsMenu::ChildMuted(options, child), child != 11 && child != 12) << child;
    OptionsMenu::ToggleOption(options, 2, false); // a device that cannot vibrate
    EXPECT_TRUE(options->vibrationOn);
    OptionsMenu::ToggleOption(options, 2, true);
    EXPECT_FALSE(options->vibrationOn);
    EXPECT_TRUE(OptionsMenu::ToggleOption(options, 3, true));
    EXPECT_FALSE(OptionsMenu::ToggleOption(options, 9, true));
    EXPECT_FALSE(std::filesystem::exists(sr::ToUtf8(StoredFilePath(kOptionsFile)))); // nothing written until saved
}

// The game's calls reach the engine through the script API.
TEST_F(ServicesTest, ScriptApiServicesGoThroughTheScriptApi)
{
    FakeEngine::Register();
    FakeEngine::persistentPath = folder.Item("engine-data");
    ScriptApiServices scriptApi;
    // The services are held by pointer to a local object, so they must be replaced before this
    // test returns.
    SetEngineServices(&scriptApi);

    OptionsMenu::SetLanguage(sr::Str("es"));
    EXPECT_EQ(FakeEngine::strings[kLanguageKey], "es");
    // With the preference gone, GetLanguage falls back to the system's code, 15.
    FakeEngine::strings.erase(kLanguageKey);
    EXPECT_EQ(sr::ToUtf8(OptionsMenu::GetLanguage()), "de"); // the fake engine's system language
    GameModeF::SetStoredInt(1);
    EXPECT_EQ(FakeEngine::ints[kTutorialStageKey], 1);
    EXPECT_EQ(GameModeF::GetStoredInt(), 1);
    OptionsStore::SetPresetHintAShown(1);
    EXPECT_EQ(OptionsStore::GetPresetHintAShown(), 1);

    // Drops lines logged earlier, so the size of 2 counts just the next two calls.
    FakeEngine::log.clear();
    LogInfo("a line");
    LogError("a failure");
    ASSERT_EQ(FakeEngine::log.size(), 2u);
    // LogInfo arrives as type 3 and LogError as type 0.
    EXPECT_EQ(FakeEngine::log[0], (std::pair<int32_t, std::string>{3, "a line"}));
    EXPECT_EQ(FakeEngine::log[1].first, 0);

    Run(GameModeD::Create());
    SavedMatchStore::Save(MatchSession::GetInstance()->game);
    // The file lies under the path FakeEngine returned, which shows that the store asks the script
    // API for its folder.
    EXPECT_TRUE(std::filesystem::exists(FakeEngine::persistentPath + "/" + kSavedMatchFile));
    EXPECT_NE(SavedMatchStore::Load(), nullptr);
    // Later code must not reach scriptApi, which ends with this scope.
    SetEngineServices(&services);
}
