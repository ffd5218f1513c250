// The options panel over real UI objects: its icons, the toggles applied at once
// to the music and the sound container's seventeen sources, the record written
// only on close, the language buttons, the account area and the back key.
#include "Game/Screens/Tests/ScreenTestSupport.h"

#include <map>

#include "Game/OptionsMenu.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Packages/UI/Controls/InputField.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "ScriptAPI/CoreModule/Sprite.h"

namespace ScreenTests
{
namespace
{
using Game::OptionsMenu;

class OptionsMenuTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        for (const char* prefix : {OptionsMenu::kMusicIcon, OptionsMenu::kEffectsIcon, OptionsMenu::kVibrationIcon})
        {
            AddIcon(prefix);
            AddIcon(std::string(prefix) + OptionsMenu::kOffSuffix);
        }
        AddIcon(OptionsMenu::kNoVibrationIcon);
    }
    void TearDown() override
    {
        ScreenTest::TearDown();
        for (int32_t id : m_Assets)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectHighLevel(o);
    }

    void AddIcon(const std::string& path)
    {
        // Only told apart by identity: the panel shows whatever the store hands it.
        Sprite* native = Object::Produce<Sprite>();
        m_Assets.push_back(native->GetInstanceID());
        m_Resources->AddResource(core::string(path.c_str()), *native);
        m_Icons[path] = native->GetInstanceID();
    }
    // A row: its icon button with an image, then its label button with a text.
    S::GameObject* MakeRow(const char* name, GameObject* parent)
    {
        GameObject* row = MakeUI(name, parent);
        MakeButton("Icon", row);
        GameObject* label = MakeUI("LabelButton", row);
        S::Typed::AddComponent<SUI::Text>(Wrap(label));
        S::Typed::AddComponent<SUI::Button>(Wrap(label));
        return Wrap(row);
    }
    void MakeSounds(int children)
    {
        m_Music = Make(Screens::kMusicObjectName, {"Transform", "AudioSource"});
        GameObject* container = Make(Screens::kSoundContainerName);
        m_Children.clear();
        for (int i = 0; i < children; ++i)
            m_Children.push_back(Make("Source", {"Transform", "AudioSource"}, container));
    }
    OptionsMenu* Open()
    {
        GameObject* root = MakeUI("Options");
        auto* o = S::Typed::AddComponent<OptionsMenu>(Wrap(root));
        o->musicRow = MakeRow("Music", root);
        o->effectsRow = MakeRow("Effects", root);
        o->vibrationRow = MakeRow("Vibration", root);
        o->languageRow = MakeRow("Language", root);
        o->accountRow = MakeRow("Account", root);
        o->languagePanel = Wrap(MakeUI("Languages", root));
        o->defaultLanguageButton = MakeButton("English", root);
        o->frenchButton = MakeButton("French", root);
        o->germanButton = MakeButton("German", root);
        o->japaneseButton = MakeButton("Japanese", root);
        o->spanishButton = MakeButton("Spanish", root);
        GameObject* account = MakeUI("AccountPanel", root);
        o->accountPanel = Wrap(account);
        GameObject* field = MakeUI("Field", account);
        o->accountInput = S::Typed::AddComponent<SUI::InputField>(Wrap(field));
        o->accountInput->set_textView(MakeText("FieldText", field));
        o->accountCaption = MakeText("Caption", account);
        o->accountButton = MakeButton("AccountButton", root);
        o->movedElement = Wrap(MakeUI("Moved", root))->get_transform();
        o->closeButton = MakeButton("Close", root);
        m_Clock->Frame(); // the engine starts it
        return o;
    }
    // The instance of the sprite the row's icon shows (0 for none).
    static int32_t Icon(S::GameObject* row)
    {
        S::Sprite* sprite = S::Typed::GetComponent<SUI::Image>(row->get_transform()->GetChild(0))->get_sprite();
        return sprite != nullptr ? sprite->GetInstanceID() : 0;
    }
    static bool Muted(GameObject* go) { return go->QueryComponent<AudioSource>()->m_Mute; }
    static SUI::Button* RowButton(S::GameObject* row, int child)
    {
        return S::Typed::GetComponent<SUI::Button>(row->get_transform()->GetChild(child));
    }
    void SaveOptions(bool music, bool effects, bool vibration)
    {
        auto* options = sr::New<Game::SavedOptions>();
        options->musicOn = music;
        options->effectsOn = effects;
        options->vibrationOn = vibration;
        Game::OptionsStore::Save(options);
    }

    std::map<std::string, int32_t> m_Icons;
    std::vector<int32_t> m_Assets;
    GameObject* m_Music = nullptr;
    std::vector<GameObject*> m_Children;
};

TEST_F(OptionsMenuTest, StartShowsTheStoredOptionsAndHidesTheLanguagePanel)
{
    SaveOptions(true, false, true);
    LocalizationManager::Set(sr::Str(OptionsMenu::kLanguageLabelKey), sr::Str("Language"));
    OptionsMenu* o = Open();
    EXPECT_EQ(Icon(o->musicRow), m_Icons[OptionsMenu::kMusicIcon]);
    EXPECT_EQ(Icon(o->effectsRow), m_Icons[std::string(OptionsMenu::kEffectsIcon) + "Off"]);
    EXPECT_EQ(Icon(o->vibrationRow), m_Icons[OptionsMenu::kVibrationIcon]);
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<SUI::Text>(RowButton(o->languageRow, 1)->get_gameObject())->get_content()), "Language");
    EXPECT_FALSE(o->languagePanel->get_activeSelf());
    EXPECT_FALSE(o->accountPanel->get_activeSelf());
    // Without a stored account the account button is hidden and the element sits higher.
    EXPECT_FALSE(Active(o->accountButton));
    EXPECT_FLOAT_EQ(Y(o->movedElement), -400.0f);
    // Both buttons of the language row open the language panel.
    RowButton(o->languageRow, 0)->get_onClick()->Invoke();
    EXPECT_TRUE(o->languagePanel->get_activeSelf());
}

TEST_F(OptionsMenuTest, TogglesApplyAtOnceAndTheRecordIsWrittenOnlyOnClose)
{
    SaveOptions(true, true, true);
    MakeSounds(17);
    OptionsMenu* o = Open();
    RowButton(o->musicRow, 0)->get_onClick()->Invoke();
    EXPECT_FALSE(o->options->musicOn);
    EXPECT_TRUE(Muted(m_Music));
    EXPECT_TRUE(Muted(m_Children[11]));
    EXPECT_TRUE(Muted(m_Children[12]));
    EXPECT_FALSE(Muted(m_Children[0]));
    EXPECT_EQ(Icon(o->musicRow), m_Icons[std::string(OptionsMenu::kMusicIcon) + "Off"]);
    EXPECT_TRUE(Game::OptionsStore::Load()->musicOn); // not written yet

    // Effects: every child again, the music pair by the music flag.
    RowButton(o->effectsRow, 1)->get_onClick()->Invoke();
    for (int i = 0; i < 17; ++i)
        EXPECT_TRUE(Muted(m_Children[i])) << i;
    RowButton(o->musicRow, 1)->get_onClick()->Invoke();
    EXPECT_FALSE(Muted(m_Music));
    EXPECT_FALSE(Muted(m_Children[11]));
    EXPECT_TRUE(Muted(m_Children[3]));

    o->closeButton->get_onClick()->Invoke();
    Game::SavedOptions* stored = Game::OptionsStore::Load();
    EXPECT_TRUE(stored->musicOn);
    EXPECT_FALSE(stored->effectsOn);
    EXPECT_TRUE(stored->vibrationOn);
    m_Clock->Frames(2);
    EXPECT_FALSE(S::Object::op_Implicit(o));
}

TEST_F(OptionsMenuTest, AShortSoundContainerLogsAndKeepsTheRest)
{
    SaveOptions(true, true, true);
    MakeSounds(12);
    OptionsMenu* o = Open();
    o->Toggle(1);
    EXPECT_FALSE(o->options->effectsOn);
    EXPECT_EQ(Icon(o->effectsRow), m_Icons[std::string(OptionsMenu::kEffectsIcon) + "Off"]);
    EXPECT_TRUE(Muted(m_Children[10]));
    EXPECT_FALSE(Muted(m_Children[11])); // music stays on
    EXPECT_EQ(m_Services.errors.size(), 1u);
    o->Toggle(7); // not a row: nothing
    EXPECT_FALSE(o->options->effectsOn);
}

TEST_F(OptionsMenuTest, VibrationOnlyOnADeviceThatVibrates)
{
    SaveOptions(true, true, true);
    g_Device.vibrates = false;
    OptionsMenu* o = Open();
    EXPECT_EQ(Icon(o->vibrationRow), m_Icons[OptionsMenu::kNoVibrationIcon]);
    o->Toggle(2);
    EXPECT_TRUE(o->options->vibrationOn);
    g_Device.vibrates = true;
    o->Toggle(2);
    EXPECT_FALSE(o->options->vibrationOn);
    EXPECT_EQ(Icon(o->vibrationRow), m_Icons[std::string(OptionsMenu::kVibrationIcon) + "Off"]);
}

TEST_F(OptionsMenuTest, TheLanguageButtonsStoreTheirCodeOverTheSystemLanguage)
{
    m_Services.systemLanguage = 15; // German
    EXPECT_EQ(sr::ToUtf8(OptionsMenu::GetLanguage()), OptionsMenu::kGerman);
    EXPECT_FALSE(m_Services.HasKey(Game::kLanguageKey));
    OptionsMenu* o = Open();
    AddLocalization();
    const std::pair<SUI::Button*, const char*> buttons[] = {{o->frenchButton, OptionsMenu::kFrench}, {o->japaneseButton, OptionsMenu::kJapanese},
        {o->spanishButton, OptionsMenu::kSpanish}, {o->defaultLanguageButton, OptionsMenu::kDefaultLanguage}, {o->germanButton, OptionsMenu::kGerman}};
    for (const auto& [button, code] : buttons)
    {
        button->get_onClick()->Invoke();
        EXPECT_EQ(sr::ToUtf8(OptionsMenu::GetLanguage()), code);
        // The texts follow at once: the localisation manager loads the new table.
        EXPECT_EQ(LanguageLoads::loads.back(), code);
    }
    EXPECT_EQ(LanguageLoads::loads.size(), 5u);
}

TEST_F(OptionsMenuTest, TheAccountAreaShowsTheStoredNameAsWritten)
{
    m_Services.SetString(Game::kAccountKey, "user:Al{0}ce");
    LocalizationManager::Set(sr::Str(OptionsMenu::kAccountCaptionKey), sr::Str("Signed in as {0}."));
    LocalizationManager::Set(sr::Str(OptionsMenu::kAccountHintKey), sr::Str("Account"));
    OptionsMenu* o = Open();
    EXPECT_TRUE(Active(o->accountButton));
    EXPECT_FLOAT_EQ(Y(o->movedElement), -590.0f);
    o->accountButton->get_onClick()->Invoke();
    EXPECT_TRUE(o->accountPanel->get_activeSelf());
    EXPECT_EQ(sr::ToUtf8(o->accountCaption->get_content()), "Signed in as Al{0}ce.");
    EXPECT_EQ(sr::ToUtf8(o->accountInput->get_content()), "Account");
    RowButton(o->accountRow, 0)->get_onClick()->Invoke();
    EXPECT_FALSE(o->accountPanel->get_activeSelf());
}

// The back key (Escape on every platform) and the Close button are one way back:
// the language panel closes first, then the options close and keep their changes.
// The Close button stays in view under the language panel, so a click on it
// closing the options with the panel would take two steps back at once.
TEST_F(OptionsMenuTest, TheBackKeyAndTheCloseButtonCloseTheLanguagePanelThenTheOptions)
{
    for (const bool byButton : {false, true})
    {
        SCOPED_TRACE(byButton ? "the Close button" : "the back key");
        OptionsMenu* o = Open();
        S::GameObject* panel = o->get_gameObject();
        m_ObjectIDs.push_back(panel->GetInstanceID());
        const auto back = [&] {
            if (byButton)
                o->closeButton->get_onClick()->Invoke();
            else
            {
                g_Device.backReleased = true;
                o->Update();
                g_Device.backReleased = false;
            }
        };
        o->Toggle(0); // music off, not yet written
        RowButton(o->languageRow, 1)->get_onClick()->Invoke();
        ASSERT_TRUE(o->languagePanel->get_activeSelf());
        back();
        EXPECT_FALSE(o->languagePanel->get_activeSelf());
        EXPECT_TRUE(panel->get_activeSelf());
        m_Clock->Frame();
        EXPECT_TRUE(S::Object::op_Implicit(panel));
        EXPECT_TRUE(sr::Ref<Game::SavedOptions>(Game::OptionsStore::Load())->musicOn);
        o->OpenAccountPanel();
        back();
        EXPECT_FALSE(o->accountPanel->get_activeSelf());
        EXPECT_TRUE(panel->get_activeSelf());
        back();
        m_Clock->Frame();
        EXPECT_FALSE(S::Object::op_Implicit(panel)); // closed, as its close button closes it
        EXPECT_FALSE(sr::Ref<Game::SavedOptions>(Game::OptionsStore::Load())->musicOn);
        o = nullptr;
        SaveOptions(true, true, true);
    }
}
}
}
