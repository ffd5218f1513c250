#pragma once
// Texts of the player's language by key. The table of one language is a JSON
// text asset in the resources store ("Localization/<identifier>"); the manager
// that the boot scene holds lives for the whole run, and the labels below put a
// keyed text into their own text component and follow every language change.
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace System::Collections::Generic
{
template<class K, class V>
struct Dictionary;
}
namespace SedgeEngine
{
struct TextAsset;
struct TextMesh;
}
namespace SedgeEngine::UI
{
struct Text;
}

// One entry of a language table, as the JSON reader fills it.
struct LocalizationItem : System::Object
{
    System::String* key;
    System::String* text;
};

// A language table: { "items": [ { "key": ..., "text": ... }, ... ] }.
struct LocalizationData : System::Object
{
    sr::Array<LocalizationItem*>* items;
};

struct LocalizationManager : SedgeEngine::MonoBehaviour
{
    using TextTable = System::Collections::Generic::Dictionary<System::String*, System::String*>;

    // Where the language tables are, and what an identifier loses before it names one.
    static constexpr const char* kTableFolder = "Localization/";
    static constexpr const char16_t* kIdentifierNoise = u" ";
    // Written in a text where a line break goes.
    static constexpr const char16_t* kLineBreakMarker = u"\\n";
    static constexpr const char* kMissingText = "???";
    static constexpr const char* kLoadError = "Localization: the language table could not be read completely";
    // The object the options menu looks the manager up by.
    static constexpr const char* kObjectName = "Localization";

    TextTable* entries;
    bool isReady;
    System::String* missingText;

    static inline LocalizationManager* Instance = nullptr;
    static inline Game::StaticEvent<System::Action<>> LanguageChanged;

    LocalizationManager();

    void Awake();
    // Builds the table of one language; an absent identifier loads the default language.
    void Load(System::String* language);
    // The table from a language asset (absent: an empty table), then the change is told.
    void LoadTable(SedgeEngine::TextAsset* asset);
    // Adds the entries of one JSON table; raises the script error where the text stops being one.
    void Fill(System::String* json);
    // The text for the key, line-break markers turned into line breaks; missingText without one.
    System::String* Text(System::String* key);
    bool IsReady() { return isReady; }

    // The screens' way in: the live manager's text, or - while no manager is
    // live (screens run without the boot scene) - a text given with Set, else the key.
    static System::String* Get(System::String* key);
    // As Get, but none where neither the manager nor the given texts hold the key.
    static System::String* Find(System::String* key);
    static void Set(System::String* key, System::String* text);
    static void Clear();
    // The live manager, or none.
    static LocalizationManager* Live();
};

// Each label sets its own object's text to the keyed text while enabled.
struct LocalizedLabel : SedgeEngine::MonoBehaviour
{
    System::String* key;
    void OnEnable();
    void OnDisable();
    void Refresh();
};

struct LocalizedMeshLabel : SedgeEngine::MonoBehaviour
{
    System::String* key;
    // The widest the text may draw, in world units; 0: as wide as it comes.
    float maxWidth;
    void OnEnable();
    void OnDisable();
    void Refresh();
    // Scales `text` down, evenly, until it draws no wider than `width` (never up).
    static void FitWidth(SedgeEngine::TextMesh* text, float width);
};

// A text of three lines: the first goes to firstText, the third to secondText.
struct LocalizedLabelPair : SedgeEngine::MonoBehaviour
{
    System::String* key;
    SedgeEngine::UI::Text* firstText;
    SedgeEngine::UI::Text* secondText;
    void OnEnable();
    void OnDisable();
    void Refresh();
};

// Holds the boot scene until the current language is loaded, then loads the first menu scene.
struct LocalizationBootLoader : SedgeEngine::MonoBehaviour
{
    static constexpr const char* kFirstScene = "Intro";
    // Set by tests to watch scene changes; unset, the scene is loaded by name.
    static inline void (*loadScene)(System::String* sceneName) = nullptr;

    System::Collections::IEnumerator* Start();
};

void RegisterLocalization(sr::Image* image);
