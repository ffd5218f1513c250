#pragma once
// The options panel: the interface language (stored in the player preferences,
// else taken from the system language), three stored options shown by icons and
// applied at once to the scene's sound sources, the language panel, and the
// signed-in account. The options record is written when the panel closes.
#include "Game/Stores.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct Component;
struct GameObject;
namespace UI
{
struct Button;
struct InputField;
struct Text;
}
}

namespace Game
{
inline constexpr char kLanguageKey[] = "Language";
// The account text the account screens store: a five-character prefix, then the name.
inline constexpr char kAccountKey[] = "LastAccount";
inline constexpr int32_t kAccountPrefixLength = 5;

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

    // The panel. Rows: child 0 the icon button (with its image), child 1 the label button.
    SavedOptions* options;
    SedgeEngine::GameObject* musicRow;
    SedgeEngine::GameObject* effectsRow;
    SedgeEngine::GameObject* vibrationRow;
    SedgeEngine::GameObject* languageRow;
    SedgeEngine::GameObject* accountRow;
    SedgeEngine::GameObject* languagePanel;
    SedgeEngine::UI::Button* defaultLanguageButton;
    SedgeEngine::UI::Button* frenchButton;
    SedgeEngine::UI::Button* germanButton;
    SedgeEngine::UI::Button* japaneseButton;
    SedgeEngine::UI::Button* spanishButton;
    SedgeEngine::GameObject* accountPanel;
    SedgeEngine::UI::InputField* accountInput;
    SedgeEngine::UI::Text* accountCaption;
    SedgeEngine::UI::Button* accountButton;
    SedgeEngine::Component* movedElement;
    SedgeEngine::UI::Button* closeButton;

    // Icons in the resources store: on at the prefix, off at the prefix and the suffix.
    static constexpr const char* kMusicIcon = "Icons/Options/Music";
    static constexpr const char* kEffectsIcon = "Icons/Options/Effects";
    static constexpr const char* kVibrationIcon = "Icons/Options/Vibration";
    static constexpr const char* kOffSuffix = "Off";
    static constexpr const char* kNoVibrationIcon = "Icons/Options/VibrationNone";
    static constexpr const char* kLanguageLabelKey = "options_language";
    static constexpr const char* kVibrationLabelKey = "options_vibration";
    static constexpr const char* kNoVibrationLabelKey = "options_vibration_none";
    // The language buttons' faces, and the face of the language in use.
    static constexpr SedgeEngine::Color kLanguageTint{0.22f, 0.3f, 0.42f, 1.0f};
    static constexpr SedgeEngine::Color kCurrentLanguageTint{0.08f, 0.34f, 0.5f, 1.0f};
    static constexpr const char* kAccountHintKey = "options_account_hint";
    static constexpr const char* kAccountCaptionKey = "options_account_caption";

    void Start();
    void Update();
    void Toggle(int32_t option);
    // Marks the language in use on the language panel's buttons.
    void MarkCurrentLanguage();
    // The language the panel's buttons mark.
    std::string markedLanguage;
    void OpenLanguagePanel();
    void OpenAccountPanel();
    void HideAccountPanel();
    void Close();
    // The way back of the close button and the back key: the panel on top closes
    // first (languages, then the account), the options last.
    void CloseTopPanel();
    void RefreshIcons();
    void RefreshAccountArea();
    // A language button: stores the code and has the localisation manager load it.
    static void ChooseLanguage(const char* code);

private:
    void ApplyMusicMutes();
    void ApplyContainerMutes();
};

void RegisterOptionsMenu(sr::Image* image);
}
