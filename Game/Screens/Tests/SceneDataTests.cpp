// The menu scenes in Data/Screens: the data builder writes them, the loader
// reads them back, and the screens run on what was read: every reference names
// the object meant, the main menu starts, offers what a first launch offers,
// opens the options panel as its popup, and starts a match; the extras screen
// opens a page and goes back.
#include "Game/Screens/Tests/BuiltSceneTestSupport.h"

#include <cstring>

#include "Game/OptionsMenu.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/MainMenu.h"
#include "Game/Screens/ScreenMotion.h"
#include "Game/Screens/SlidingPanels.h"
#include "Game/Screens/Tests/BestFitCheck.h"
#include "Game/StandardModes.h"
#include "Game/TutorialMode.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"

namespace ScreenTests
{
namespace
{
class ScreenSceneData : public BuiltSceneTest<ScreenSceneData>
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The boot scene's manager with the default language's table, which every
        // menu scene finds when the game runs.
        m_Manager = UseShippedLanguages();
        m_Manager->Load(sr::Str("en"));
        BuildOnce(SEDGE_SCREENS_DATA_DIR);
    }
    void Load(int buildIndex) { LoadBuilt(buildIndex); }
    // What the build put in the resources store at that path (a loaded level maps the store's assets file).
    Object* BuiltResource(const char* path)
    {
        PersistentManager& pm = GetPersistentManager();
        Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID((s_Folder + "/out/globalgamemanagers").c_str(), kResourceManager + 1));
        auto* store = loaded != nullptr && loaded->Is(ResourceManager::GetTypeStatic()) ? static_cast<ResourceManager*>(loaded) : nullptr;
        if (store == nullptr)
            return nullptr;
        m_Loaded.push_back(store->GetInstanceID());
        std::string lower(path);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto [it, end] = store->GetAllResources(); it != end; ++it)
            if (lower == it->first.c_str())
                return it->second;
        return nullptr;
    }
    // A row's button: child 0 the icon, child 1 the label.
    static SUI::Button* RowButton(S::GameObject* row, int child)
    {
        return S::Typed::GetComponent<SUI::Button>(row->get_transform()->GetChild(child));
    }
    // The built options panel and its icons, put where the menu finds them.
    GameObject* UseBuiltOptionsPanel()
    {
        auto* prefab = dynamic_cast<GameObject*>(BuiltResource(Screens::kPopupPrefab));
        EXPECT_NE(prefab, nullptr);
        if (prefab == nullptr)
            return nullptr;
        AddPrefab(Screens::kPopupPrefab, prefab);
        for (std::string icon : {Game::OptionsMenu::kMusicIcon, Game::OptionsMenu::kEffectsIcon, Game::OptionsMenu::kVibrationIcon})
            for (std::string path : {icon, icon + Game::OptionsMenu::kOffSuffix, std::string(Game::OptionsMenu::kNoVibrationIcon)})
            {
                auto* sprite = dynamic_cast<Sprite*>(BuiltResource(path.c_str()));
                EXPECT_NE(sprite, nullptr) << path;
                if (sprite != nullptr)
                    m_Resources->AddResource(core::string(path.c_str()), *sprite);
            }
        return prefab;
    }
    LocalizationManager* m_Manager = nullptr;
    static std::string OwnerName(const void* wrapper)
    {
        Object* o = wrapper != nullptr ? Object::IDToPointer(InstanceIDOfManagedObject(reinterpret_cast<ScriptingObjectPtr>(const_cast<void*>(wrapper))))
                                       : nullptr;
        if (o == nullptr)
            return "none";
        if (o->Is<GameObject>())
            return o->GetName();
        return static_cast<Sedge::Component*>(o)->GetGameObject().GetName();
    }
};

TEST_F(ScreenSceneData, TheMainMenuSceneStartsAsAFirstLaunchAndOpensTheOptionsAsItsPopup)
{
    Game::GameModeF::SetMenuUnlocked(0);
    Load(0);
    auto* m = Script<MainMenuController>("MainMenu");
    ASSERT_NE(m, nullptr);
    const std::pair<const void*, const char*> references[] = {{m->computerPanel, "ComputerPanel"}, {m->quitDialog, "QuitDialog"},
        {m->modeButton1, "ModeButton1"}, {m->modeButton2, "ModeButton2"}, {m->modeButton3, "ModeButton3"}, {m->modeButton4, "ModeButton4"},
        {m->modeButton5, "ModeButton5"}, {m->iconButton1, "IconButton1"}, {m->iconButton2, "IconButton2"}, {m->iconButton3, "IconButton3"},
        {m->titleGraphic, "Title"}, {m->subtitleGraphic, "Subtitle"}, {m->localizationObject, "Localization"}, {m->zoomGraphic, "ZoomGraphic"},
        {m->hiddenObject, "Hidden"}, {m->popupHolder, "Popup"}, {m->messageHolder, "Message"}};
    for (const auto& [reference, name] : references)
        EXPECT_EQ(OwnerName(reference), name);
    EXPECT_FLOAT_EQ(m->fadeDuration, 0.4f);
    // The options panel, the popup of the first icon button, is in the resources store with its icons.
    GameObject* prefab = nullptr;
    ASSERT_NO_FATAL_FAILURE(prefab = UseBuiltOptionsPanel());

    m_Clock->Frames(2); // the engine starts the scene's components
    ASSERT_NE(S::Typed::GetComponent<SceneLink>(m->modeButton3->get_gameObject())->get_sceneName(), nullptr);
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<SceneLink>(m->modeButton3->get_gameObject())->get_sceneName()), "SetupList");
    const bool usable[5] = {Usable(m->modeButton1), Usable(m->modeButton2), Usable(m->modeButton3), Usable(m->modeButton4), Usable(m->modeButton5)};
    EXPECT_EQ(std::vector<bool>(usable, usable + 5), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_FALSE(Active(m->computerPanel));
    EXPECT_NE(ScreenFader::Find(), nullptr); // the scene's own
    m_Clock->Frames(40);
    EXPECT_NEAR(X(m->modeButton5), 0.0f, 1e-2f);

    m->iconButton1->get_onClick()->Invoke();
    S::GameObject* popup = S::GameObject::Find(sr::Str(Screens::kPopupInstanceName));
    ASSERT_NE(popup, nullptr);
    m_Clock->Frame();
    auto* shown = S::Typed::GetComponent<Game::OptionsMenu>(popup);
    ASSERT_NE(shown, nullptr);
    // Every reference names the object meant, in the copy as in the prefab.
    const std::pair<const void*, const char*> panelReferences[] = {{shown->musicRow, "MusicRow"}, {shown->effectsRow, "EffectsRow"},
        {shown->vibrationRow, "VibrationRow"}, {shown->languageRow, "LanguageRow"}, {shown->accountRow, "AccountRow"},
        {shown->languagePanel, "LanguagePanel"}, {shown->defaultLanguageButton, "EnglishButton"}, {shown->frenchButton, "FrenchButton"},
        {shown->germanButton, "GermanButton"}, {shown->japaneseButton, "JapaneseButton"}, {shown->spanishButton, "SpanishButton"},
        {shown->accountPanel, "AccountPanel"}, {shown->accountInput, "AccountField"}, {shown->accountCaption, "AccountCaption"},
        {shown->accountButton, "AccountButton"}, {shown->movedElement, "AccountMoved"}, {shown->closeButton, "OptionsClose"}};
    for (const auto& [reference, name] : panelReferences)
        EXPECT_EQ(OwnerName(reference), name);
    EXPECT_NE(popup, Wrap(prefab)); // a copy, not the stored prefab
    // The music row's icon shows the stored option's picture.
    auto* musicIcon = S::Typed::GetComponent<SUI::Image>(shown->musicRow->get_transform()->GetChild(0));
    ASSERT_NE(musicIcon->get_sprite(), nullptr);
    EXPECT_EQ(static_cast<Object*>(musicIcon->get_sprite()->GetCachedPtr()), BuiltResource(Game::OptionsMenu::kMusicIcon));
    EXPECT_FALSE(shown->languagePanel->get_activeSelf()); // its Start ran
    EXPECT_FALSE(Active(shown->accountButton));
    // The account page's way back is a button as the panel's Close is: an opaque
    // picture with its word on it, both centred on the page.
    S::Component* accountClose = shown->accountRow->get_transform()->GetChild(0);
    const float middle = popup->get_transform()->get_position().x;
    for (S::Component* closing : {static_cast<S::Component*>(shown->closeButton), accountClose})
    {
        SCOPED_TRACE(sr::ToUtf8(closing->get_gameObject()->get_name()));
        auto* picture = S::Typed::GetComponent<SUI::Image>(closing);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(Alpha(picture), 1.0f);
        EXPECT_GE(S::Typed::GetComponent<S::RectTransform>(closing)->get_sizeDelta().x, 400.0f);
        ASSERT_EQ(closing->get_transform()->get_childCount(), 1);
        S::Transform* word = closing->get_transform()->GetChild(0);
        EXPECT_NE(S::Typed::GetComponent<SUI::Text>(word), nullptr);
        EXPECT_NEAR(closing->get_transform()->get_position().x, middle, 0.5f);
        EXPECT_NEAR(word->get_position().x, middle, 0.5f);
    }
    shown->closeButton->get_onClick()->Invoke();
    m_Clock->Frames(2);
    EXPECT_EQ(S::GameObject::Find(sr::Str(Screens::kPopupInstanceName)), nullptr);
}

// The menu as a person sees it once its buttons have slid in: the title and
// the token row are pictures, the five mode buttons stand at one even step with
// the last clear of the icon buttons, and the back key asks before quitting:
// cancel, or the back key again, closes the dialog.
TEST_F(ScreenSceneData, TheMainMenusButtonsStandAtEvenStepsUnderItsPicturesAndItsBackKeyAsksBeforeQuitting)
{
    Game::GameModeF::SetMenuUnlocked(1);
    Load(0);
    auto* m = Script<MainMenuController>("MainMenu");
    ASSERT_NE(m, nullptr);
    m_Clock->Frames(45); // started, faded in and slid in
    for (SUI::Graphic* picture : {m->titleGraphic, m->subtitleGraphic, Screens::ImageOf(m->iconButton1), Screens::ImageOf(m->iconButton2),
             Screens::ImageOf(m->iconButton3)})
    {
        auto* image = sr::As<SUI::Image>(picture);
        ASSERT_NE(image, nullptr);
        EXPECT_NE(image->get_sprite(), nullptr) << sr::ToUtf8(image->get_gameObject()->get_name());
    }
    // Bottom and top of each rectangle, in world units.
    auto span = [](S::Component* c) {
        auto* corners = sr::Array<S::Vector3>::New(4);
        S::Typed::GetComponent<S::RectTransform>(c)->GetWorldCorners(corners);
        return std::pair<float, float>{(*corners)[0].y, (*corners)[1].y};
    };
    SUI::Button* const modes[5] = {m->modeButton1, m->modeButton2, m->modeButton3, m->modeButton4, m->modeButton5};
    std::vector<float> gaps;
    for (int i = 0; i + 1 < 5; ++i)
        gaps.push_back(span(modes[i]).first - span(modes[i + 1]).second);
    for (float gap : gaps)
    {
        EXPECT_NEAR(gap, gaps[0], 1.0f);
        EXPECT_GT(gap, 0.0f);
    }
    for (SUI::Button* icon : {m->iconButton1, m->iconButton2, m->iconButton3})
        EXPECT_GT(span(m->modeButton5).first, span(icon).second);

    auto* dialog = S::Typed::GetComponent<QuitDialog>(m->quitDialog->get_gameObject());
    ASSERT_NE(dialog, nullptr);
    // The menu and the dialog hear the same release, in either order of the frame's updates.
    for (bool menuFirst : {true, false})
    {
        SCOPED_TRACE(menuFirst ? "the menu first" : "the dialog first");
        auto frame = [&](bool released) {
            g_Device.backReleased = released;
            for (int i = 0; i < 2; ++i)
                if ((i == 0) == menuFirst)
                    m->Update();
                else if (Active(m->quitDialog))
                    dialog->Update();
            g_Device.backReleased = false;
        };
        frame(true);
        ASSERT_TRUE(Active(m->quitDialog));
        frame(false);
        EXPECT_TRUE(Active(m->quitDialog));
        dialog->cancelButton->get_onClick()->Invoke();
        EXPECT_FALSE(Active(m->quitDialog));
        frame(true);
        frame(false);
        ASSERT_TRUE(Active(m->quitDialog));
        frame(true);
        EXPECT_FALSE(Active(m->quitDialog));
        frame(false);
        EXPECT_FALSE(Active(m->quitDialog));
    }
    EXPECT_EQ(OwnerName(dialog->quitButton), "QuitYes");
}

TEST_F(ScreenSceneData, TheOptionsPanelTurnsEveryTextToTheChosenLanguageAtOnceAndItsTogglesSurviveARestart)
{
    Game::GameModeF::SetMenuUnlocked(1);
    LocalizationManager* manager = m_Manager;
    Load(0);
    ASSERT_NO_FATAL_FAILURE(UseBuiltOptionsPanel());
    auto* m = Script<MainMenuController>("MainMenu");
    ASSERT_NE(m, nullptr);
    m_Clock->Frames(40);
    // The menu's music: a looping clip from the start, muted until the menu lets the music option decide (on here).
    auto* music = Find(Screens::kMusicObjectName)->QueryComponent<AudioSource>();
    EXPECT_NE(music->GetAudioClip(), nullptr);
    EXPECT_TRUE(music->m_Loop);
    EXPECT_TRUE(music->m_PlayOnAwake);
    EXPECT_FALSE(music->m_Mute);
    // Every enabled label on the screen shows its key's text of the current table.
    auto labelsFollow = [&](const char* language) {
        int seen = 0;
        for (LocalizedLabel* label : *S::Typed::FindObjectsOfType<LocalizedLabel>())
        {
            auto* text = S::Typed::GetComponent<SUI::Text>(label);
            EXPECT_NE(text, nullptr);
            if (text == nullptr)
                continue;
            EXPECT_EQ(sr::ToUtf8(text->get_content()), sr::ToUtf8(manager->Text(label->key))) << language << " " << sr::ToUtf8(label->key);
            EXPECT_NE(sr::ToUtf8(text->get_content()), LocalizationManager::kMissingText) << language << " " << sr::ToUtf8(label->key);
            ++seen;
        }
        return seen;
    };
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<SUI::Text>(m->modeButton1->get_transform()->GetChild(0))->get_content()), "Resume");
    EXPECT_GE(labelsFollow("en"), 8);

    m->iconButton1->get_onClick()->Invoke();
    m_Clock->Frame();
    auto* options = S::Typed::FindObjectOfType<Game::OptionsMenu>();
    ASSERT_NE(options, nullptr);
    RowButton(options->languageRow, 1)->get_onClick()->Invoke();
    EXPECT_TRUE(options->languagePanel->get_activeSelf());
    // Menu and panel follow the language button in the same frame.
    options->japaneseButton->get_onClick()->Invoke();
    EXPECT_EQ(sr::ToUtf8(Game::OptionsMenu::GetLanguage()), Game::OptionsMenu::kJapanese);
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<SUI::Text>(m->modeButton1->get_transform()->GetChild(0))->get_content()), "再開");
    EXPECT_GE(labelsFollow("ja"), 14);
    options->frenchButton->get_onClick()->Invoke();
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<SUI::Text>(options->closeButton->get_transform()->GetChild(0))->get_content()), "Fermer");
    labelsFollow("fr");

    // Music and effects off, then closed: a new start reads them back from the options file.
    const bool musicBefore = options->options->musicOn, effectsBefore = options->options->effectsOn;
    RowButton(options->musicRow, 0)->get_onClick()->Invoke();
    RowButton(options->effectsRow, 1)->get_onClick()->Invoke();
    // The first Close shuts the language panel still open over the options, the second the options.
    options->closeButton->get_onClick()->Invoke();
    m_Clock->Frames(2);
    EXPECT_FALSE(options->languagePanel->get_activeSelf());
    EXPECT_NE(S::GameObject::Find(sr::Str(Screens::kPopupInstanceName)), nullptr);
    options->closeButton->get_onClick()->Invoke();
    m_Clock->Frames(2);
    EXPECT_EQ(S::GameObject::Find(sr::Str(Screens::kPopupInstanceName)), nullptr);
    Game::SavedOptions* stored = Game::OptionsStore::Load(); // read from the file, as a new start does
    EXPECT_EQ(stored->musicOn, !musicBefore);
    EXPECT_EQ(stored->effectsOn, !effectsBefore);
    Screens::ApplyMusicSetting();
    EXPECT_EQ(Find(Screens::kMusicObjectName)->QueryComponent<AudioSource>()->m_Mute, musicBefore);
    m->iconButton1->get_onClick()->Invoke();
    m_Clock->Frame();
    options = S::Typed::FindObjectOfType<Game::OptionsMenu>();
    ASSERT_NE(options, nullptr);
    auto iconOf = [](S::GameObject* row) {
        S::Sprite* sprite = S::Typed::GetComponent<SUI::Image>(row->get_transform()->GetChild(0))->get_sprite();
        return sprite != nullptr ? static_cast<Object*>(sprite->GetCachedPtr()) : nullptr;
    };
    const std::string off = Game::OptionsMenu::kOffSuffix;
    EXPECT_EQ(iconOf(options->musicRow), BuiltResource((Game::OptionsMenu::kMusicIcon + (musicBefore ? off : "")).c_str()));
    EXPECT_EQ(iconOf(options->effectsRow), BuiltResource((Game::OptionsMenu::kEffectsIcon + (effectsBefore ? off : "")).c_str()));
    // The language chosen stays chosen too.
    EXPECT_EQ(sr::ToUtf8(Game::OptionsMenu::GetLanguage()), Game::OptionsMenu::kFrench);
}

TEST_F(ScreenSceneData, TheMainMenuSceneStartsAComputerMatchFromItsPanel)
{
    Game::GameModeF::SetMenuUnlocked(1);
    Load(0);
    auto* m = Script<MainMenuController>("MainMenu");
    ASSERT_NE(m, nullptr);
    m_Clock->Frames(2);
    m->modeButton2->get_onClick()->Invoke();
    m_Clock->Frames(16);
    auto* panel = Script<ComputerPanel>("ComputerPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(OwnerName(panel->difficulty2Button), "Hard");
    EXPECT_FLOAT_EQ(X(panel->get_transform()->GetChild(1)), 0.0f);
    // The built cover of the match's start shows while the play scene loads.
    auto* transition = dynamic_cast<GameObject*>(BuiltResource(Screens::kMatchTransitionPrefab));
    ASSERT_NE(transition, nullptr);
    AddPrefab(Screens::kMatchTransitionPrefab, transition);
    panel->difficulty1Button->get_onClick()->Invoke();
    EXPECT_NE(S::GameObject::Find(sr::Str("MatchTransition(Clone)")), nullptr);
    auto* game = sr::As<Game::GameModeC>(Game::RunningGame());
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->difficulty, 1);
    EXPECT_EQ(g_Device.scenes, std::vector<std::string>{"Play async"});
}

TEST_F(ScreenSceneData, TheExtrasSceneOpensAPageAndGoesBackToTheMenu)
{
    Load(1);
    auto* e = Script<ExtrasMenuController>("Extras");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(OwnerName(e->page2), "CreditsPage");
    EXPECT_EQ(OwnerName(e->backdropGraphic), "Backdrop");
    m_Clock->Frames(40);
    EXPECT_NEAR(X(e->menuButton4), 0.0f, 1e-2f);
    e->menuButton2->get_onClick()->Invoke();
    EXPECT_TRUE(Active(e->page1));
    EXPECT_FALSE(Active(e->linkButton));
    e->closePageButton->get_onClick()->Invoke();
    EXPECT_FALSE(Active(e->page1));
    e->backButton->get_onClick()->Invoke();
    m_Clock->Frames(40);
    EXPECT_EQ(g_Device.scenes, std::vector<std::string>{"MainMenu async"});
}

// The extras pages' texts are drawn at the size their box gives them in every
// language: a sentence without spaces (Japanese) wraps where a line ends and
// is drawn as large as its lines let it, never held at the least size of the
// text's best fit while the box has room for more.
TEST_F(ScreenSceneData, TheExtrasPagesAreDrawnAsLargeAsTheirBoxesLetThemInEveryLanguage)
{
    Load(1);
    // The window's portrait shape in the canvas's units, as its scaler gives it.
    sr::Cast<S::RectTransform>(Wrap(Find("Canvas"))->get_transform())->set_sizeDelta(S::Vector2{1440.0f, 2560.0f});
    auto* generator = sr::New<S::TextGenerator>();
    for (const char* language : {"en", "fr", "de", "es", "ja"})
    {
        m_Manager->Load(sr::Str(language));
        for (const char* name : {"RulesPageText", "CreditsPageText", "NoticesPageText"})
        {
            SCOPED_TRACE(std::string(language) + " " + name);
            ASSERT_NE(Find(name), nullptr);
            bestfit_test::ExpectDrawnAsLargeAsItsBoxLets(generator, S::Typed::GetComponent<SUI::Text>(Wrap(Find(name))));
        }
    }
}
}
}
