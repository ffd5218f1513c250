/*
 * Runs the options menu: Start loads the saved options and wires the rows and buttons, and Toggle
 * changes the options in memory, mutes or unmutes the scene's sounds and redraws the icons. The
 * toggled options reach the store only in Close. The language takes another path: ChooseLanguage
 * stores it at once and reloads the texts, and Update notices the change and moves the mark. The
 * language and account panels lie over the menu, and CloseTopPanel takes away one layer at a time.
 */
#include "Game/OptionsMenu.h"

#include <string>

#include "Game/EngineServices.h"
#include "Game/GameCommon.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/ScreenMotion.h"
#include "Game/Screens/ScreenPrefs.h"
#include "Game/Services/LocalizationManager.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/InputField.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace S = SedgeEngine;

namespace Game
{
// A stored choice wins over the device's language and is returned unchecked. Without one, the
// engine's language number picks the code, 15 giving kGerman, and a number not listed gives the
// default. Nothing is stored here, so the result follows the device until a language is chosen.
System::String* OptionsMenu::GetLanguage()
{
    EngineServices& engine = Engine();
    if (engine.HasKey(kLanguageKey))
        return sr::Str(engine.GetString(kLanguageKey, "").c_str());
    switch (engine.SystemLanguage())
    {
    case 14:
        return sr::Str(kFrench);
    case 15:
        return sr::Str(kGerman);
    case 22:
        return sr::Str(kJapanese);
    case 34:
        return sr::Str(kSpanish);
    default:
        return sr::Str(kDefaultLanguage);
    }
}

void OptionsMenu::SetLanguage(System::String* code)
{
    Engine().SetString(kLanguageKey, sr::ToUtf8(code));
}

// Returns true when the caller should open the language panel. An unknown option changes nothing,
// and the vibration flag keeps its saved value on a device that cannot vibrate.
bool OptionsMenu::ToggleOption(SavedOptions* options, int32_t option, bool deviceVibrates)
{
    sr::Ref<SavedOptions> o(options);
    switch (static_cast<OptionRow>(option))
    {
    case OptionRow::Music:
        o->musicOn = !o->musicOn;
        return false;
    case OptionRow::Effects:
        o->effectsOn = !o->effectsOn;
        return false;
    case OptionRow::Vibration:
        if (deviceVibrates)
            o->vibrationOn = !o->vibrationOn;
        return false;
    case OptionRow::Language:
        return true;
    default:
        return false;
    }
}

// Children listed in kMusicChildren follow the music switch; any other index follows the effects
// switch and is not checked against the container's size.
bool OptionsMenu::ChildMuted(SavedOptions* options, int32_t index)
{
    sr::Ref<SavedOptions> o(options);
    for (int32_t music : kMusicChildren)
        if (index == music)
            return !o->musicOn;
    return !o->effectsOn;
}
}

namespace Game
{
namespace
{
using Click = S::Events::EventAction<>;

// A row holds its icon button as child 0 and its label button as child 1; the callers depend on
// that order.
S::UI::Button* RowButton(S::GameObject* row, int32_t child)
{
    return &*sr::Ref<S::UI::Button>(S::Typed::GetComponent<S::UI::Button>(sr::Ref<S::GameObject>(row)->get_transform()->GetChild(child)));
}

void ShowIcon(S::GameObject* row, const std::string& path)
{
    auto* image = S::Typed::GetComponent<S::UI::Image>(RowButton(row, 0));
    sr::Ref<S::UI::Image>(image)->set_sprite(S::Resources::Load<S::Sprite>(sr::Str(path.c_str())));
}

std::string IconPath(const char* prefix, bool on)
{
    return on ? std::string(prefix) : std::string(prefix) + OptionsMenu::kOffSuffix;
}

void MuteSource(S::Transform* holder, bool muted)
{
    if (auto* source = S::Typed::GetComponent<S::AudioSource>(sr::Ref<S::Transform>(holder)))
        source->set_mute(muted);
}

// The language buttons' actions, made once for every panel.
Click* LanguageAction(int index)
{
    // The index is not checked and must be 0 to 4. The actions hold only a language code and no
    // menu, so they do not depend on the menu that bound them.
    static Click* s_Actions[5] = {};
    static constexpr const char* kCodes[5] = {OptionsMenu::kDefaultLanguage, OptionsMenu::kFrench, OptionsMenu::kGerman,
                                              OptionsMenu::kJapanese, OptionsMenu::kSpanish};
    if (s_Actions[index] == nullptr)
    {
        const char* code = kCodes[index];
        s_Actions[index] = Click::FromLambda([code] { OptionsMenu::ChooseLanguage(code); });
    }
    return s_Actions[index];
}
}

void OptionsMenu::Start()
{
    options = OptionsStore::Load();
    auto* label = S::Typed::GetComponent<S::UI::Text>(RowButton(languageRow, 1));
    sr::Ref<S::UI::Text>(label)->set_content(LocalizationManager::Get(sr::Str(kLanguageLabelKey)));
    // The position in this array is passed to Toggle and cast to OptionRow, so the rows must stand
    // in that type's order. Icon and label do the same thing when clicked.
    S::GameObject* const rows[4] = {musicRow, effectsRow, vibrationRow, languageRow};
    for (int32_t option = 0; option < 4; ++option)
        for (int32_t child = 0; child < 2; ++child)
            RowButton(rows[option], child)->get_onClick()->AddListener(Click::FromLambda([this, option] { Toggle(option); }, this));
    RowButton(accountRow, 0)->get_onClick()->AddListener(Click::FromLambda([this] { HideAccountPanel(); }, this));
    Screens::Bind(accountButton, Click::FromLambda([this] { OpenAccountPanel(); }, this));
    Screens::Bind(closeButton, Click::FromLambda([this] { CloseTopPanel(); }, this));
    // This order must match kCodes in LanguageAction, or a button would choose the wrong language.
    S::UI::Button* const languages[5] = {defaultLanguageButton, frenchButton, germanButton, japaneseButton, spanishButton};
    for (int i = 0; i < 5; ++i)
        Screens::Bind(languages[i], LanguageAction(i));
    RefreshIcons();
    RefreshAccountArea();
    sr::Ref<S::GameObject>(languagePanel)->SetActive(false);
}

// The comparison with markedLanguage keeps the labels from being rewritten in each frame.
void OptionsMenu::Update()
{
    // The mark follows the language chosen while the panel stands.
    if (S::Object::op_Implicit(languagePanel) && languagePanel->get_activeSelf() && markedLanguage != sr::ToUtf8(GetLanguage()))
        MarkCurrentLanguage();
    if (Screens::BackKeyReleased() && get_gameObject()->get_activeSelf())
        CloseTopPanel();
}

// With only the language panel open, the first Back press hides it and the next one closes the
// menu and saves the options.
void OptionsMenu::CloseTopPanel()
{
    if (S::Object::op_Implicit(languagePanel) && languagePanel->get_activeSelf())
        languagePanel->SetActive(false);
    else if (S::Object::op_Implicit(accountPanel) && accountPanel->get_activeSelf())
        HideAccountPanel();
    else
        Close();
}

void OptionsMenu::RefreshIcons()
{
    sr::Ref<SavedOptions> o(options);
    ShowIcon(musicRow, IconPath(kMusicIcon, o->musicOn));
    ShowIcon(effectsRow, IconPath(kEffectsIcon, o->effectsOn));
    const bool vibrates = S::SystemInfo::get_supportsVibration();
    ShowIcon(vibrationRow, vibrates ? IconPath(kVibrationIcon, o->vibrationOn) : std::string(kNoVibrationIcon));
    // A device without vibration says why the row is dim.
    if (auto* label = S::Typed::GetComponent<LocalizedLabel>(RowButton(vibrationRow, 1)))
    {
        label->key = sr::Str(vibrates ? kVibrationLabelKey : kNoVibrationLabelKey);
        label->Refresh();
    }
}

// Music may sound from its own object and from some children of the sound container; either object
// may be missing from the scene.
void OptionsMenu::ApplyMusicMutes()
{
    const bool muted = MusicMuted(options);
    if (S::GameObject* music = S::GameObject::Find(sr::Str(Screens::kMusicObjectName)))
        if (auto* source = S::Typed::GetComponent<S::AudioSource>(music))
            source->set_mute(muted);
    if (S::GameObject* container = S::GameObject::Find(sr::Str(Screens::kSoundContainerName)))
        for (int32_t child : kMusicChildren)
            MuteSource(container->get_transform()->GetChild(child), muted);
}

void OptionsMenu::ApplyContainerMutes()
{
    S::GameObject* container = S::GameObject::Find(sr::Str(Screens::kSoundContainerName));
    if (container == nullptr)
        return;
    try
    {
        // ChildMuted decides for each child, so an effects toggle leaves the music children as the
        // music switch has them.
        for (int32_t child = 0; child < kSoundChildren; ++child)
            MuteSource(container->get_transform()->GetChild(child), ChildMuted(options, child));
    }
    catch (const sr::ScriptException& error)
    {
        // A container with fewer children: the ones after the gap stay as they are.
        LogError(sr::ToUtf8(error.Object()->get_Message()));
    }
}

void OptionsMenu::Toggle(int32_t option)
{
    const bool vibrates = S::SystemInfo::get_supportsVibration();
    // Language is the one row that changes no saved option, so it leaves before the mutes and
    // redraws below.
    if (ToggleOption(options, option, vibrates))
    {
        OpenLanguagePanel();
        return;
    }
    switch (static_cast<OptionRow>(option))
    {
    case OptionRow::Music:
        ApplyMusicMutes();
        RefreshIcons();
        break;
    case OptionRow::Effects:
        RefreshIcons();
        ApplyContainerMutes();
        break;
    case OptionRow::Vibration:
        if (vibrates)
            RefreshIcons();
        break;
    default:
        break;
    }
}

void OptionsMenu::OpenLanguagePanel()
{
    sr::Ref<S::GameObject>(languagePanel)->SetActive(true);
    MarkCurrentLanguage();
}

void OptionsMenu::MarkCurrentLanguage()
{
    // The language in use stands out: its own colour and its name between marks.
    static constexpr const char* kCodes[5] = {kDefaultLanguage, kFrench, kGerman, kJapanese, kSpanish};
    S::UI::Button* const buttons[5] = {defaultLanguageButton, frenchButton, germanButton, japaneseButton, spanishButton};
    const std::string current = sr::ToUtf8(GetLanguage());
    // Set even if a button turns out to be missing; otherwise Update would call this again in each
    // frame.
    markedLanguage = current;
    for (int i = 0; i < 5; ++i)
    {
        if (!S::Object::op_Implicit(buttons[i]))
            continue;
        const bool chosen = current == kCodes[i];
        if (auto* face = S::Typed::GetComponent<S::UI::Image>(buttons[i]))
            face->set_tint(chosen ? kCurrentLanguageTint : kLanguageTint);
        auto* label = S::Typed::GetComponentInChildren<S::UI::Text>(buttons[i], true);
        if (!S::Object::op_Implicit(label))
            continue;
        std::string name = sr::ToUtf8(label->get_content());
        const std::string mark = "\u2022 ";
        const std::string markEnd = " \u2022";
        // An old mark is taken off first, or reopening the panel would add another pair. In UTF-8
        // each mark is 4 bytes: a marked label of 15 bytes gives substr(4, 7), as 15 - 4 - 4 is 7.
        // The size test keeps that subtraction from going below zero.
        if (name.rfind(mark, 0) == 0 && name.size() >= mark.size() + markEnd.size())
            name = name.substr(mark.size(), name.size() - mark.size() - markEnd.size());
        label->set_content(sr::Str((chosen ? mark + name + markEnd : name).c_str()));
    }
}

// The presence of the stored account key alone decides what counts as signed in. If it is there,
// accountButton shows and movedElement sits at -590, 190 units lower than without it.
void OptionsMenu::RefreshAccountArea()
{
    sr::Ref<S::GameObject>(accountPanel)->SetActive(false);
    const bool signedIn = Engine().HasKey(kAccountKey);
    S::RectTransform* rect = S::Typed::GetComponent<S::RectTransform>(sr::Ref<S::Component>(movedElement));
    sr::Ref<S::RectTransform>(rect)->set_anchoredPosition3D(S::Vector3{0.0f, signedIn ? -590.0f : -400.0f, 0.0f});
    sr::Ref<S::UI::Button>(accountButton)->get_gameObject()->SetActive(signedIn);
}

void OptionsMenu::OpenAccountPanel()
{
    sr::Ref<S::GameObject>(accountPanel)->SetActive(true);
    sr::Ref<S::UI::InputField>(accountInput)->set_content(LocalizationManager::Get(sr::Str(kAccountHintKey)));
    const std::string stored = Engine().GetString(kAccountKey, "");
    // A stored value no longer than the prefix gives an empty name; substr would throw on a start
    // past the end.
    const std::string name = stored.size() > static_cast<size_t>(kAccountPrefixLength) ? stored.substr(kAccountPrefixLength) : std::string();
    // The name goes in as text: braces in a name or a translation are shown as written.
    std::string caption = sr::ToUtf8(LocalizationManager::Get(sr::Str(kAccountCaptionKey)));
    // Only the first {0} is replaced. In "Signed in as {0}" it is found at 13, and the name "Ann"
    // gives "Signed in as Ann". A caption without it gets the name after a space.
    if (const size_t at = caption.find("{0}"); at != std::string::npos)
        caption.replace(at, 3, name);
    else
        caption += " " + name;
    sr::Ref<S::UI::Text>(accountCaption)->set_content(sr::Str(caption.c_str()));
}

void OptionsMenu::HideAccountPanel()
{
    sr::Ref<S::GameObject>(accountPanel)->SetActive(false);
}

void OptionsMenu::Close()
{
    LogInfo("Options closed");
    // Comes before the object is destroyed: this is the one place in these methods that writes the
    // toggled options to the store.
    OptionsStore::Save(options);
    S::Object::Destroy(get_gameObject());
}

// The code is stored first because Load is given what GetLanguage reads back. If no manager is
// found, the choice is still kept.
void OptionsMenu::ChooseLanguage(const char* code)
{
    SetLanguage(sr::Str(code));
    // A menu scene has an object of that name too; the manager may be the boot scene's.
    LocalizationManager* manager = nullptr;
    if (S::GameObject* localization = S::GameObject::Find(sr::Str(Screens::kLocalizationObjectName)))
        manager = S::Typed::GetComponent<LocalizationManager>(localization);
    if (!S::Object::op_Implicit(manager))
        manager = LocalizationManager::Live();
    if (manager != nullptr)
        manager->Load(GetLanguage());
}

// None of the methods above assigns the rows, buttons and panels, so these fields must be filled
// before Start runs. options is the exception: Start loads it, and it is registered as private.
void RegisterOptionsMenu(sr::Image* image)
{
    using O = OptionsMenu;
    sr::DefineClass<O, S::MonoBehaviour>(image, "Game", "OptionsMenu")
        .Field("options", &O::options, sr::kFieldPrivate)
        .Field("musicRow", &O::musicRow)
        .Field("effectsRow", &O::effectsRow)
        .Field("vibrationRow", &O::vibrationRow)
        .Field("languageRow", &O::languageRow)
        .Field("accountRow", &O::accountRow)
        .Field("languagePanel", &O::languagePanel)
        .Field("defaultLanguageButton", &O::defaultLanguageButton)
        .Field("frenchButton", &O::frenchButton)
        .Field("germanButton", &O::germanButton)
        .Field("japaneseButton", &O::japaneseButton)
        .Field("spanishButton", &O::spanishButton)
        .Field("accountPanel", &O::accountPanel)
        .Field("accountInput", &O::accountInput)
        .Field("accountCaption", &O::accountCaption)
        .Field("accountButton", &O::accountButton)
        .Field("movedElement", &O::movedElement)
        .Field("closeButton", &O::closeButton)
        .Method<&O::GetLanguage>("GetLanguage")
        .Method<&O::SetLanguage>("SetLanguage", {"code"})
        .Method<&O::Start>("Start")
        .Method<&O::Update>("Update")
        .Method<&O::Toggle>("Toggle", {"option"})
        .Method<&O::OpenLanguagePanel>("OpenLanguagePanel")
        .Method<&O::OpenAccountPanel>("OpenAccountPanel")
        .Method<&O::HideAccountPanel>("HideAccountPanel")
        .Method<&O::Close>("Close");
}
}
