/*
 * Loads one language's table and hands its texts to the labels. Load finds the asset, LoadTable
 * replaces the table and lets Fill read the JSON, then LanguageChanged makes the enabled labels
 * fetch their text again through Text. The boot routine starts the first load and changes scene
 * once the manager is ready. The static Get and Find serve callers that may run without a manager,
 * falling back to texts stored by Set.
 */
#include "Game/Services/LocalizationManager.h"

#include <map>
#include <string>

#include "Game/OptionsMenu.h"
#include "Packages/UI/Core/Text.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
namespace S = SedgeEngine;

// Shared by Get, Find, Set and Clear. Being local to the function, the map is built at its first
// use, whatever the order in which other statics are set up.
std::map<std::string, std::string>& GivenTexts()
{
    static std::map<std::string, std::string> s_Texts;
    return s_Texts;
}

// The marker is two characters, a backslash and an n, not a real line break. The text must not be
// null; both callers check that first.
System::String* ReplaceMarkers(System::String* text)
{
    static System::String* s_Marker = nullptr;
    static System::String* s_LineBreak = nullptr;
    if (s_Marker == nullptr)
    {
        s_Marker = sr::Str(LocalizationManager::kLineBreakMarker);
        s_LineBreak = sr::Str(u"\n");
    }
    // Most texts have no marker: they come back as they are.
    if (text->IndexOf(s_Marker) < 0)
        return text;
    return text->Replace(s_Marker, s_LineBreak);
}

// The immediate Refresh is needed because a label hears nothing while disabled: a language loaded
// in that time would otherwise not show until the next change.
template<class L>
void Subscribe(L* label)
{
    LocalizationManager::LanguageChanged.Add(System::Action<>::New<&L::Refresh>(label));
    label->Refresh();
}

// Passes a newly built delegate, so the removal has to match by label and method, not by delegate
// object. Without it a disabled label would still be refreshed.
template<class L>
void Unsubscribe(L* label)
{
    LocalizationManager::LanguageChanged.Remove(System::Action<>::New<&L::Refresh>(label));
}

SR_ITERATOR_METHOD sr::Iterator BootRoutine()
{
    // The boot scene loads the current language itself: no later scene would.
    if (LocalizationManager* manager = LocalizationManager::Live(); manager != nullptr && !manager->IsReady())
        manager->Load(Game::OptionsMenu::GetLanguage());
    // Load finishes before it returns, so a manager that was live above is ready on the first
    // pass. Otherwise the loop looks the manager up again after each yield; it does not call Load
    // itself, so a manager that appears later has to be loaded from elsewhere.
    for (;;)
    {
        LocalizationManager* manager = LocalizationManager::Live();
        if (manager != nullptr && manager->IsReady())
        {
            System::String* scene = sr::Str(LocalizationBootLoader::kFirstScene);
            if (LocalizationBootLoader::loadScene != nullptr)
                LocalizationBootLoader::loadScene(scene);
            else
                S::SceneManagement::SceneManager::LoadScene(scene);
            co_return;
        }
        co_yield static_cast<System::Object*>(nullptr);
    }
}
}

LocalizationManager::LocalizationManager()
{
    missingText = sr::Str(kMissingText);
}

LocalizationManager* LocalizationManager::Live()
{
    // Uses the engine's own object test, not a pointer comparison, so an Instance that has been
    // destroyed counts as none.
    return S::Object::op_Implicit(Instance) ? Instance : nullptr;
}

void LocalizationManager::Awake()
{
    // The first live manager keeps the place and a later one destroys its own object, so reloading
    // the boot scene does not replace a loaded table. An Instance that is no longer live gives way
    // to the new one.
    if (!S::Object::op_Implicit(Instance))
        Instance = this;
    else if (Instance != this)
        S::Object::Destroy(get_gameObject());
    S::Object::DontDestroyOnLoad(get_gameObject());
}

void LocalizationManager::Load(System::String* language)
{
    System::String* id = language != nullptr ? language : sr::Str(Game::OptionsMenu::kDefaultLanguage);
    // Spaces are dropped from the identifier, so "Some Language" would load
    // "Localization/SomeLanguage".
    System::String* path = System::String::Concat(sr::Str(kTableFolder), id->Replace(sr::Str(kIdentifierNoise), sr::EmptyString()));
    auto* asset = sr::As<S::TextAsset>(S::Resources::Load(path, S::Resources::TypeOf<S::TextAsset>()));
    LoadTable(asset);
}

void LocalizationManager::LoadTable(S::TextAsset* asset)
{
    // The previous language goes first, whatever happens below.
    entries = sr::New<TextTable>();
    // A failure midway keeps the entries added so far, and the remaining keys read as missing. The
    // error stops here, so the event and the ready flag below still follow and the boot routine
    // does not wait forever on a bad table.
    try
    {
        Fill(sr::Ref<S::TextAsset>(asset)->get_text());
    }
    catch (const sr::ScriptException&)
    {
        Game::LogError(kLoadError);
    }
    // Raised after the table is filled, since the labels read it during this call. On the first
    // load, IsReady still answers false to anything that asks from a handler.
    LanguageChanged.Raise();
    isReady = true;
}

// Adds to the current table, so LoadTable has to create an empty one first.
void LocalizationManager::Fill(System::String* json)
{
    auto* data = S::JsonUtility::FromJson<LocalizationData>(json);
    sr::Array<LocalizationItem*>* items = sr::Ref<LocalizationData>(data)->items;
    // Dictionary's Add raises on a null or repeated key, which ends the loop: entries before it
    // stay and those after it are not added. A null text is stored as null, which Text treats as
    // missing.
    for (LocalizationItem* item : *sr::Ref<sr::Array<LocalizationItem*>>(items))
    {
        LocalizationItem* entry = sr::Ref<LocalizationItem>(item).operator->();
        // Markers are replaced once here, not at every lookup.
        entries->Add(entry->key, entry->text != nullptr ? ReplaceMarkers(entry->text) : nullptr);
    }
}

System::String* LocalizationManager::Text(System::String* key)
{
    System::String* text = nullptr;
    // missingText does not pass through Fill, so its markers are replaced at lookup. A key whose
    // stored text is null gets it as well.
    if (entries == nullptr || key == nullptr || !entries->TryGetValue(key, sr::Out<System::String*>(text)) || text == nullptr)
        return missingText != nullptr ? ReplaceMarkers(missingText) : nullptr;
    return text;
}

System::String* LocalizationManager::Get(System::String* key)
{
    if (LocalizationManager* manager = Live())
        return manager->Text(key);
    // Without a live manager an unknown key comes back as its own text, so a screen shows the key
    // instead of missingText.
    const std::string k = key != nullptr ? sr::ToUtf8(key) : std::string();
    auto found = GivenTexts().find(k);
    return sr::Str(found != GivenTexts().end() ? found->second.c_str() : k.c_str());
}

// A null result also covers a key that the table holds with a null text, so it does not prove that
// the key is absent.
System::String* LocalizationManager::Find(System::String* key)
{
    if (LocalizationManager* manager = Live())
    {
        System::String* text = nullptr;
        if (manager->entries == nullptr || key == nullptr || !manager->entries->TryGetValue(key, sr::Out<System::String*>(text)))
            return nullptr;
        return text;
    }
    auto found = GivenTexts().find(key != nullptr ? sr::ToUtf8(key) : std::string());
    return found != GivenTexts().end() ? sr::Str(found->second.c_str()) : nullptr;
}

void LocalizationManager::Set(System::String* key, System::String* text)
{
    // A repeated key overwrites the earlier text. A null text is stored as an empty one, so Find
    // returns an empty string for it, not null. These texts have no effect while a manager is
    // live.
    GivenTexts()[sr::ToUtf8(sr::Ref<System::String>(key))] = text != nullptr ? sr::ToUtf8(text) : std::string();
}

void LocalizationManager::Clear()
{
    GivenTexts().clear();
}

void LocalizedLabel::OnEnable() { Subscribe(this); }
void LocalizedLabel::OnDisable() { Unsubscribe(this); }
// Asks the live manager directly, not through Get, so texts given with Set do not reach the
// labels. A manager has to be live before a label is enabled.
void LocalizedLabel::Refresh()
{
    auto* target = S::Typed::GetComponent<S::UI::Text>(this);
    System::String* text = sr::Ref<LocalizationManager>(LocalizationManager::Live())->Text(key);
    sr::Ref<S::UI::Text>(target)->set_content(text);
}

void LocalizedMeshLabel::OnEnable() { Subscribe(this); }
void LocalizedMeshLabel::OnDisable() { Unsubscribe(this); }
void LocalizedMeshLabel::Refresh()
{
    auto* target = S::Typed::GetComponent<S::TextMesh>(this);
    System::String* text = sr::Ref<LocalizationManager>(LocalizationManager::Live())->Text(key);
    sr::Ref<S::TextMesh>(target)->set_text(text);
    if (maxWidth > 0.0f)
        FitWidth(target, maxWidth);
}

void LocalizedMeshLabel::FitWidth(S::TextMesh* text, float width)
{
    // Measured at its own size: a longer language's words shrink into the room the shortest fill.
    S::Transform* at = sr::Ref<S::TextMesh>(text)->get_transform();
    const S::Vector3 kept = at->get_localScale();
    // Back to scale 1 before measuring, or the shrink of the previous language would be counted in
    // the new measurement. The former x and y scales are not restored; z is kept.
    at->set_localScale(S::Vector3{1.0f, 1.0f, kept.z});
    auto* renderer = S::Typed::GetComponent<S::Renderer>(text);
    const float drawn = renderer != nullptr ? renderer->get_bounds().get_size().x : 0.0f;
    // For a width of 3, text drawn 4 wide gets scale 0.75, and text drawn 2 wide keeps 1. Without
    // a renderer drawn is 0, which also gives 1.
    const float scale = drawn > width && width > 0.0f ? width / drawn : 1.0f;
    at->set_localScale(S::Vector3{scale, scale, kept.z});
}

void LocalizedLabelPair::OnEnable() { Subscribe(this); }
void LocalizedLabelPair::OnDisable() { Unsubscribe(this); }
void LocalizedLabelPair::Refresh()
{
    System::String* text = sr::Ref<LocalizationManager>(LocalizationManager::Live())->Text(key);
    // Splits at real line breaks, which Fill has already put in place of the markers. The text
    // needs at least three lines: "A\nB\nC" shows A and C, while B goes only to the log. All three
    // are read before either component changes.
    sr::Array<System::String*>* parts = text->Split(u'\n');
    System::String* first = (*parts)[0];
    System::String* middle = (*parts)[1];
    System::String* last = (*parts)[2];
    Game::LogInfo("Localized pair: " + sr::ToUtf8(first) + " | " + sr::ToUtf8(middle) + " / " + sr::ToUtf8(last) + " | ");
    sr::Ref<S::UI::Text>(firstText)->set_content(first);
    sr::Ref<S::UI::Text>(secondText)->set_content(last);
}

System::Collections::IEnumerator* LocalizationBootLoader::Start()
{
    return BootRoutine();
}

void RegisterLocalization(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    // JsonUtility matches by field name, so "key", "text" and "items" here have to stay equal to
    // the names in the JSON tables.
    sr::DefineClass<LocalizationItem, System::Object>(image, "", "LocalizationItem")
        .Flags(sr::kClassSerializable)
        .Field("key", &LocalizationItem::key)
        .Field("text", &LocalizationItem::text);
    sr::DefineClass<LocalizationData, System::Object>(image, "", "LocalizationData")
        .Flags(sr::kClassSerializable)
        .Field("items", &LocalizationData::items);
    // Scripts see the member function Text under the name "Get"; the static Get with its fallback
    // is not registered.
    sr::DefineClass<LocalizationManager, MonoBehaviour>(image, "", "LocalizationManager")
        .Field("entries", &LocalizationManager::entries, sr::kFieldPrivate)
        .Field("isReady", &LocalizationManager::isReady, sr::kFieldPrivate)
        .Field("missingText", &LocalizationManager::missingText, sr::kFieldPrivate)
        .Method<&LocalizationManager::Awake>("Awake")
        .Method<&LocalizationManager::Load>("Load", {"language"})
        .Method<&LocalizationManager::Text>("Get", {"key"})
        .Method<&LocalizationManager::IsReady>("IsReady");
    sr::DefineClass<LocalizedLabel, MonoBehaviour>(image, "", "LocalizedLabel")
        .Field("key", &LocalizedLabel::key)
        .Method<&LocalizedLabel::OnEnable>("OnEnable")
        .Method<&LocalizedLabel::OnDisable>("OnDisable")
        .Method<&LocalizedLabel::Refresh>("Refresh");
    sr::DefineClass<LocalizedMeshLabel, MonoBehaviour>(image, "", "LocalizedMeshLabel")
        .Field("key", &LocalizedMeshLabel::key)
        .Field("maxWidth", &LocalizedMeshLabel::maxWidth)
        .Method<&LocalizedMeshLabel::OnEnable>("OnEnable")
        .Method<&LocalizedMeshLabel::OnDisable>("OnDisable")
        .Method<&LocalizedMeshLabel::Refresh>("Refresh");
    sr::DefineClass<LocalizedLabelPair, MonoBehaviour>(image, "", "LocalizedLabelPair")
        .Field("key", &LocalizedLabelPair::key)
        .Field("firstText", &LocalizedLabelPair::firstText)
        .Field("secondText", &LocalizedLabelPair::secondText)
        .Method<&LocalizedLabelPair::OnEnable>("OnEnable")
        .Method<&LocalizedLabelPair::OnDisable>("OnDisable")
        .Method<&LocalizedLabelPair::Refresh>("Refresh");
    sr::DefineClass<LocalizationBootLoader, MonoBehaviour>(image, "", "LocalizationBootLoader").Method<&LocalizationBootLoader::Start>("Start");
}
