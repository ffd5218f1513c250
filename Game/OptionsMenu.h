#pragma once
// The options panel's rules that do not need its scene: the interface language
// (stored in the player preferences, else taken from the system language), the
// toggles of the options record, and which sound sources each option mutes.
// The panel itself (rows, icons, account area) comes with the screens.
#include "Game/Stores.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace Game
{
inline constexpr char kLanguageKey[] = "Language";

enum class OptionRow : int32_t
{
    Music = 0,
    Effects = 1,
    Vibration = 2,
    Language = 3,
};

struct OptionsMenu : SedgeEngine::MonoBehaviour
{
    // Language codes: the default, French, German, Japanese, Spanish.
    static constexpr const char* kDefaultLanguage = "en";
    static constexpr const char* kFrench = "fr";
    static constexpr const char* kGerman = "de";
    static constexpr const char* kJapanese = "ja";
    static constexpr const char* kSpanish = "es";
    // The sound container's children that play music; the others play effects.
    static constexpr int32_t kMusicChildren[2] = {11, 12};
    static constexpr int32_t kSoundChildren = 17;

    static System::String* GetLanguage();
    static void SetLanguage(System::String* code);

    // Inverts the option's flag (vibration only on a device that vibrates);
    // true when the row opens the language panel instead.
    static bool ToggleOption(SavedOptions* options, int32_t option, bool deviceVibrates);
    // Whether the sound container's child `index` is muted under these options.
    static bool ChildMuted(SavedOptions* options, int32_t index);
    // Whether the music object's source is muted.
    static bool MusicMuted(SavedOptions* options) { return !sr::Ref<SavedOptions>(options)->musicOn; }
};
}
