// The main menu over real UI objects at 1/30 s frames: which buttons may be
// used, the entrance and exits, the zoom into the board set-up list, the mode
// starts, resuming a saved match and the back key.
#include "Game/Screens/Tests/ScreenTestSupport.h"

#include "Game/OptionsMenu.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/MainMenu.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Stores.h"
#include "Game/Screens/SlidingPanels.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/TurnDriver.h"
#include "Game/TutorialMode.h"
#include "Runtime/Misc/GameObjectHelpers.h"
#include "ScriptAPI/CoreModule/Camera.h"

namespace ScreenTests
{
namespace
{
class MainMenuTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        AddFaderPrefab();
        AddPrefab(Screens::kPopupPrefab, Make("OptionsPanel"));
        AddPrefab(Screens::kMatchTransitionPrefab, Make("MatchTransition"));
    }

    // The menu scene, started as the engine would; `unlocked` and (when `store`) `saved` are stored first.
    void Open(bool unlocked, Game::GameMode* saved, bool store = true)
    {
        Game::GameModeF::SetMenuUnlocked(unlocked ? 1 : 0);
        if (store)
            Game::SavedMatchStore::Save(saved);
        Game::MatchSession::Reset();
        GameObject* cameraObject = Make("Main Camera", {"Transform", "Camera"});
        cameraObject->SetTag(kMainCameraTag);
        m_Camera = S::Typed::GetComponent<S::Camera>(Wrap(cameraObject));

        m_Menu = S::Typed::AddComponent<MainMenuController>(Wrap(Make("Menu")));
        MainMenuController* m = m_Menu;
        GameObject* panel = MakeUI("ComputerPanelRoot");
        MakeUI("Backdrop", panel);
        MakeUI("Slide", panel);
        m_Panel = S::Typed::AddComponent<ComputerPanel>(Wrap(panel));
        m_Panel->panel = m_Panel->get_transform();
        m_Panel->difficulty0Button = MakeButton("Easy", panel);
        m_Panel->difficulty1Button = MakeButton("Normal", panel);
        m_Panel->difficulty2Button = MakeButton("Hard", panel);
        m_Panel->closeButton = MakeButton("Close", panel);
        m->computerPanel = m_Panel->get_transform();
        m->quitDialog = Wrap(Make("QuitDialog"))->get_transform();
        SUI::Button** modes[5] = {&m->modeButton1, &m->modeButton2, &m->modeButton3, &m->modeButton4, &m->modeButton5};
        for (SUI::Button** b : modes)
            *b = MakeButton<MenuButtonState, SceneLink>("ModeButton");
        for (SUI::Button** b : {&m->iconButton1, &m->iconButton2, &m->iconButton3})
            *b = MakeButton<SceneLink>("IconButton");
        m->titleGraphic = MakeImage("Title", nullptr, 0.0f);
        m->subtitleGraphic = MakeImage("Subtitle", nullptr, 0.0f);
        // A live localisation manager answers every text, so only tests of the loading have one.
        m->localizationObject = m_WithTables ? AddLocalization()->get_gameObject() : Wrap(Make(Screens::kLocalizationObjectName));
        m->zoomGraphic = MakeImage("Zoom", nullptr, 0.0f)->get_gameObject();
        m->hiddenObject = Wrap(Make("Hidden"))->get_transform();
        GameObject* popup = Make("Popup");
        m_Popup = S::Typed::AddComponent<PopupDialog>(Wrap(popup));
        m_Popup->panel = Wrap(MakeUI("PopupPanel", popup))->get_transform();
        m_Popup->background = Wrap(Make("PopupBackground", {"Transform"}, popup));
        m->popupHolder = m_Popup->get_transform();
        m_Message = S::Typed::AddComponent<MessageDialog>(Wrap(Make("Message")));
        m->messageHolder = m_Message->get_transform();
        m_Clock->Frame(); // the engine starts the components
        ASSERT_NE(ScreenFader::Find(), nullptr);
    }

    SUI::Button* Mode(int k)
    {
        SUI::Button* const b[5] = {m_Menu->modeButton1, m_Menu->modeButton2, m_Menu->modeButton3, m_Menu->modeButton4, m_Menu->modeButton5};
        return b[k - 1];
    }
    static void Press(SUI::Button* button) { button->get_onClick()->Invoke(); }
    static S::Color LabelColour(SUI::Button* button)
    {
        return S::Typed::GetComponent<SUI::Graphic>(button->get_transform()->GetChild(0))->get_tint();
    }
    std::string Usability()
    {
        std::string usable;
        for (int k = 1; k <= 5; ++k)
            usable += Usable(Mode(k)) ? static_cast<char>('0' + k) : '-';
        return usable;
    }

    MainMenuController* m_Menu = nullptr;
    bool m_WithTables = false;
    ComputerPanel* m_Panel = nullptr;
    PopupDialog* m_Popup = nullptr;
    MessageDialog* m_Message = nullptr;
    S::Camera* m_Camera = nullptr;
};

Game::GameMode* SavedOfMode(int32_t mode)
{
    switch (mode)
    {
    case 0:
        return Game::GameModeB::Create(2);
    case 2:
        return Game::GameModeD::Create();
    case 3:
        return Game::GameModeC::Create(2);
    case 4:
        return Game::GameModeF::Create();
    case 5:
        return Game::GameModeA::Create();
    default:
        return nullptr;
    }
}

TEST_F(MainMenuTest, AvailabilityFollowsTheUnlockedFlagAndTheSavedMatch)
{
    struct Case
    {
        bool unlocked;
        int32_t savedMode; // -1: none
        const char* usable;
    };
    const Case cases[] = {
        {false, -1, "--3--"}, // first launch
        {false, 3, "--3--"},  {false, 4, "1-3--"}, {false, 5, "1-3--"}, {false, 2, "--3--"},
        {true, -1, "-2345"},  {true, 3, "12345"},  {true, 4, "12345"},  {true, 0, "12345"},
    };
    for (const Case& c : cases)
    {
        Open(c.unlocked, c.savedMode < 0 ? nullptr : SavedOfMode(c.savedMode));
        EXPECT_EQ(Usability(), c.usable) << "unlocked " << c.unlocked << ", saved mode " << c.savedMode;
        for (int k = 1; k <= 5; ++k)
        {
            const S::Color expected = Usable(Mode(k)) ? MenuButtonState::kAvailable : MenuButtonState::kUnavailable;
            EXPECT_FLOAT_EQ(LabelColour(Mode(k)).r, expected.r);
        }
        // The icon buttons are never switched off.
        for (SUI::Button* icon : {m_Menu->iconButton1, m_Menu->iconButton2, m_Menu->iconButton3})
            EXPECT_TRUE(Usable(icon));
        EXPECT_FALSE(Active(m_Menu->computerPanel));
        EXPECT_FALSE(Active(m_Menu->quitDialog));
        EXPECT_FALSE(Active(m_Menu->hiddenObject));
        m_Menu->get_gameObject()->SetActive(false);
        LeanTween::reset();
    }
}

TEST_F(MainMenuTest, StartLinksTheButtonsToTheirScenesAndCreatesTheFaderOnce)
{
    m_WithTables = true;
    Open(true, nullptr);
    auto link = [](SUI::Button* b) { return sr::ToUtf8(S::Typed::GetComponent<SceneLink>(b->get_gameObject())->get_sceneName()); };
    EXPECT_EQ(link(m_Menu->modeButton1), "Play");
    EXPECT_EQ(link(m_Menu->modeButton2), "Boot");
    EXPECT_EQ(link(m_Menu->modeButton3), "SetupList");
    EXPECT_EQ(link(m_Menu->modeButton4), "Lobby");
    EXPECT_EQ(link(m_Menu->modeButton5), "Play");
    EXPECT_EQ(link(m_Menu->iconButton1), "Options");
    EXPECT_EQ(link(m_Menu->iconButton2), "Extras");
    EXPECT_EQ(link(m_Menu->iconButton3), "WebPage");
    // The language table of the stored language is loaded first.
    EXPECT_EQ(LanguageLoads::loads, std::vector<std::string>{Game::OptionsMenu::kDefaultLanguage});
    S::GameObject* fader = ScreenFader::Find();
    ASSERT_NE(fader, nullptr);
    ScreenFader::Ensure();
    EXPECT_EQ(ScreenFader::Find(), fader);
}

TEST_F(MainMenuTest, TheModeButtonsSlideInOneTenthOfASecondApart)
{
    Open(true, nullptr); // and its first frame
    EXPECT_LT(X(Mode(1)), -2900.0f); // on its way in from the left
    EXPECT_EQ(X(Mode(5)), 0.0f);     // untouched until its delay has passed
    m_Clock->Frames(10);
    EXPECT_EQ(X(Mode(5)), 0.0f);
    m_Clock->Frames(2); // 0.4 s after the first
    EXPECT_LT(X(Mode(5)), -2900.0f);
    m_Clock->Frames(24); // the fifth ends at 1.2 s
    for (int k = 1; k <= 5; ++k)
    {
        EXPECT_NEAR(X(Mode(k)), 0.0f, 1e-3f) << k;
        EXPECT_FLOAT_EQ(Y(Mode(k)), MainMenuController::kButtonY[k - 1]) << k;
    }
    EXPECT_FLOAT_EQ(Alpha(m_Menu->titleGraphic), 1.0f);
    EXPECT_FLOAT_EQ(Alpha(m_Menu->iconButton3->get_stateImage()), 1.0f);
}

TEST_F(MainMenuTest, TheExtrasButtonHidesTheMenuAndLoadsItsSceneAfterOnePointTwoFiveSeconds)
{
    Open(true, nullptr);
    m_Clock->Frames(40);
    m_Services.SetInt(Screens::kReturnToLobbyKey, 5);
    Press(m_Menu->iconButton2);
    for (SUI::Button* b : {Mode(1), Mode(5), m_Menu->iconButton1, m_Menu->iconButton3})
        EXPECT_FALSE(Usable(b));
    m_Clock->Frame();
    EXPECT_FLOAT_EQ(Alpha(m_Menu->iconButton3->get_stateImage()), 0.0f); // gone at once
    EXPECT_GT(Alpha(m_Menu->iconButton1->get_stateImage()), 0.5f);     // still fading
    m_Clock->Frames(35); // 1.2 s: every exit tween has ended, the callback has not run
    EXPECT_TRUE(g_Device.scenes.empty());
    EXPECT_NEAR(X(Mode(5)), MainMenuController::kSlideTo, 1e-2f);
    m_Clock->Frames(3);
    EXPECT_EQ(g_Device.scenes, std::vector<std::string>{"Extras"});
    EXPECT_EQ(m_Services.GetInt(Screens::kReturnToLobbyKey, -1), 0);
}

TEST_F(MainMenuTest, TheLobbyButtonLocksTheMenuButStartsNoMatch)
{
    Open(true, nullptr);
    m_Services.SetInt(Screens::kLobbySlideKey, 1);
    Press(Mode(4));
    EXPECT_EQ(Usability(), "-----");
    EXPECT_FLOAT_EQ(LabelColour(Mode(2)).r, MenuButtonState::kAvailable.r); // locked, not dimmed
    m_Clock->Frames(39);
    EXPECT_EQ(g_Device.scenes, std::vector<std::string>{"Lobby async"});
    EXPECT_EQ(Game::RunningGame(), nullptr);
    EXPECT_EQ(m_Services.GetInt(Screens::kLobbySlideKey, -1), 0);
}

TEST_F(MainMenuTest, TheZoomIntoTheSetupListLoadsItsSceneAtThreePointFourSeconds)
{
    Open(true, nullptr);
    m_Clock->Frames(40);
    Game::LevelProgressStore::SetNewLevelFlag(1);
    const float startSize = m_Camera->get_orthographicSize();
    Press(Mode(3));
    EXPECT_EQ(Usability(), "-----");
    EXPECT_FLOAT_EQ(LabelColour(Mode(1)).r, MenuButtonState::kUnavailable.r);
    EXPECT_EQ(Game::LevelProgressStore::GetNewLevelFlag(), 0);
    m_Clock->Frames(32); // the fader fades in 1.0 s and is then destroyed
    EXPECT_EQ(ScreenFader::Find(), nullptr);
    m_Clock->Frames(27); // 1.97 s: the camera has not moved yet
    EXPECT_FLOAT_EQ(m_Camera->get_orthographicSize(), startSize);
    m_Clock->Frames(41); // 3.33 s
    EXPECT_TRUE(g_Device.scenes.empty());
    m_Clock->Frames(4);
    EXPECT_EQ(g_Device.scenes, std::vector<std::string>{"SetupList async"});
    m_Clock->Frames(3);
    EXPECT_FLOAT_EQ(m_Camera->get_orthographicSize(), 10.0f);
    const S::Vector3 at = m_Camera->get_transform()->get_position();
    EXPECT_NEAR(at.x, 6.4f, 1e-4f);
    EXPECT_NEAR(at.y, -4.86f, 1e-4f);
    auto* zoom = S::Typed::GetComponent<SUI::Graphic>(m_Menu->zoomGraphic);
    EXPECT_FLOAT_EQ(Alpha(zoom), 5.0f);
}

// A way out of the menu: a mode button, or 0 for the extras button, and the
// frames until just before the next scene loads.
struct MenuExit
{
    const char* name;
    int mode;
    int frames;
};
class MenuExitTest : public MainMenuTest, public testing::WithParamInterface<MenuExit>
{
};

// Each way out takes the small buttons' labels with their buttons: none is
// left on the page before the next screen comes.
TEST_P(MenuExitTest, LeavesNoLabelOfTheSmallButtons)
{
    const MenuExit exit = GetParam();
    Open(true, nullptr);
    m_Clock->Frames(40);
    for (SUI::Button* icon : {m_Menu->iconButton1, m_Menu->iconButton2, m_Menu->iconButton3})
        ASSERT_FLOAT_EQ(LabelColour(icon).a, 1.0f);
    Press(exit.mode != 0 ? Mode(exit.mode) : m_Menu->iconButton2);
    m_Clock->Frames(exit.frames);
    ASSERT_TRUE(g_Device.scenes.empty());
    for (SUI::Button* icon : {m_Menu->iconButton1, m_Menu->iconButton2, m_Menu->iconButton3})
        EXPECT_FLOAT_EQ(LabelColour(icon).a, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Exits, MenuExitTest, testing::Values(MenuExit{"boards", 3, 100}, MenuExit{"extras", 0, 36}, MenuExit{"online", 4, 36}),
                         [](const testing::TestParamInfo<MenuExit>& info) { return std::string(info.param.name); });

TEST_F(MainMenuTest, TheTwoPlayerButtonStartsModeTwoAtOnceInTheResetSession)
{
    Open(true, nullptr);
    Game::MatchSession* before = Game::MatchSession::GetInstance();
    Press(Mode(5));
    EXPECT_NE(Game::MatchSession::GetInstance(), before);
    EXPECT_NE(sr::As<Game::GameModeD>(Game::RunningGame()), nullptr);
    EXPECT_EQ(g_Device.scenes, std::vector<std::string>{"Play async"});
    EXPECT_EQ(Usability(), "-----");
    EXPECT_FLOAT_EQ(LabelColour(Mode(5)).r, MenuButtonState::kUnavailable.r);
}

class ComputerLevelTest : public MainMenuTest, public testing::WithParamInterface<int32_t>
{
protected:
    SUI::Button* Level(int32_t level)
    {
        SUI::Button* const buttons[3] = {m_Panel->difficulty0Button, m_Panel->difficulty1Button, m_Panel->difficulty2Button};
        return buttons[level];
    }
};

TEST_P(ComputerLevelTest, EachDifficultyStartsModeThreeInThePlayScene)
{
    const int32_t level = GetParam();
    Open(true, nullptr);
    Press(Mode(2)); // the panel starts when it is first shown
    m_Clock->Frame();
    Game::MatchSession* session = Game::MatchSession::GetInstance();
    Press(Level(level));
    auto* game = sr::As<Game::GameModeC>(Game::RunningGame());
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->difficulty, level);
    EXPECT_EQ(Game::MatchSession::GetInstance(), session); // not reset
    EXPECT_EQ(g_Device.scenes, std::vector<std::string>{"Play async"});
    EXPECT_NE(S::GameObject::Find(sr::Str("MatchTransition(Clone)")), nullptr);
}

// A level pressed twice, or a second level pressed in the same or the next frame,
// still starts one match and one load; the panel's buttons take no more input.
TEST_P(ComputerLevelTest, ThePanelStartsOneMatchHoweverOftenItIsPressed)
{
    const int32_t level = GetParam();
    Open(true, nullptr);
    Press(Mode(2));
    m_Clock->Frame();
    Press(Level(level));
    Game::GameMode* first = Game::RunningGame();
    Press(Level(level));
    Press(Level((level + 1) % 3));
    m_Clock->Frame();
    Press(Level((level + 2) % 3));
    Press(m_Panel->closeButton);
    EXPECT_EQ(Game::RunningGame(), first);
    EXPECT_EQ(sr::Ref<Game::GameModeC>(sr::As<Game::GameModeC>(first))->difficulty, level);
    EXPECT_EQ(g_Device.scenes, std::vector<std::string>{"Play async"});
    for (SUI::Button* b : {Level(0), Level(1), Level(2), m_Panel->closeButton})
        EXPECT_FALSE(Usable(b));
    m_Clock->Frames(20);
    EXPECT_FLOAT_EQ(X(m_Panel->get_transform()->GetChild(1)), 0.0f); // the close press did not slide it out
}

INSTANTIATE_TEST_SUITE_P(Levels, ComputerLevelTest, testing::Values(0, 1, 2));

TEST_F(MainMenuTest, TheComputerPanelSlidesInFromTheRightAndOutToTheLeft)
{
    Open(true, nullptr);
    S::Transform* slide = m_Panel->get_transform()->GetChild(1);
    for (int round = 0; round < 2; ++round)
    {
        Press(Mode(2));
        EXPECT_TRUE(Active(m_Panel));
        EXPECT_FLOAT_EQ(X(slide), 2040.0f);
        m_Clock->Frames(16);
        EXPECT_FLOAT_EQ(X(slide), 0.0f);
        EXPECT_TRUE(Usable(Mode(3))); // the menu stays usable
    }
    Press(m_Panel->closeButton);
    m_Clock->Frames(14);
    EXPECT_TRUE(Active(m_Panel));
    m_Clock->Frames(2);
    EXPECT_FLOAT_EQ(X(slide), -2040.0f);
    EXPECT_FALSE(Active(m_Panel));
}

TEST_F(MainMenuTest, ASavedMatchResumesWithItsParameterInItsScene)
{
    struct Case
    {
        int32_t mode;
        const char* scene;
    };
    for (const Case& c : {Case{3, "Play async"}, Case{4, "Table async"}, Case{2, "Play async"}, Case{5, "Play async"}, Case{0, "Play async"}})
    {
        g_Device.scenes.clear();
        Game::GameMode* saved = SavedOfMode(c.mode);
        saved->tokensLeft = 17;
        Open(true, saved);
        Press(Mode(1));
        Game::GameMode* running = Game::RunningGame();
        ASSERT_NE(running, nullptr) << c.mode;
        EXPECT_EQ(running->GetClass(), saved->GetClass());
        EXPECT_EQ(running->tokensLeft, 17) << c.mode;
        if (c.mode == 3)
        {
            EXPECT_EQ(sr::As<Game::GameModeC>(running)->difficulty, 2);
        }
        if (c.mode == 0)
        {
            EXPECT_EQ(sr::As<Game::GameModeB>(running)->levelRow, 2);
        }
        EXPECT_EQ(g_Device.scenes, std::vector<std::string>{c.scene}) << c.mode;
        EXPECT_EQ(Usability(), "-----");
        m_Menu->get_gameObject()->SetActive(false);
        LeanTween::reset();
    }
}

TEST_F(MainMenuTest, AResumeWithNothingToResumeGivesTheMenuBackWithAMessage)
{
    LocalizationManager::Set(sr::Str(Screens::kResumeFailedKey), sr::Str("This match cannot be resumed."));
    Open(false, Game::GameModeF::Create());
    EXPECT_EQ(Usability(), "1-3--");
    Game::SavedMatchStore::Save(nullptr); // the file went away after the menu opened
    Press(Mode(1));
    EXPECT_TRUE(g_Device.scenes.empty());
    EXPECT_EQ(Game::RunningGame(), nullptr);
    EXPECT_EQ(Usability(), "--3--");
    for (SUI::Button* icon : {m_Menu->iconButton1, m_Menu->iconButton2, m_Menu->iconButton3})
        EXPECT_TRUE(Usable(icon));
    EXPECT_FALSE(m_Menu->inputLocked);
    EXPECT_TRUE(m_Message->IsShown());
    EXPECT_EQ(sr::ToUtf8(m_Message->message), "This match cannot be resumed.");
}

// A match against the computer left by "Save and leave" half-way is offered on
// the next start and resumes where it was left; a match stored as it ended is
// not offered.
TEST_F(MainMenuTest, AMatchLeftHalfWayIsResumedOnTheNextStart)
{
    auto ownersOf = [](Game::GameMode* game) {
        std::vector<int32_t> owners;
        for (int32_t x = 0; x < 9; ++x)
            for (int32_t y = 0; y < 9; ++y)
                owners.push_back(static_cast<int32_t>(game->board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner));
        return owners;
    };
    std::vector<int32_t> owners;
    int32_t tokens = 0;
    {
        Game::MatchSession::Reset();
        Game::TurnDriver* driver = Game::TurnDriver::Start(sr::New<Game::MatchSettings>(Game::kModeComputer, 1), 1);
        driver->PlayToEnd(12);
        const bool over = driver->over;
        driver->Detach();
        ASSERT_FALSE(over);
        Game::GameMode* game = driver->mode;
        tokens = game->tokensLeft;
        owners = ownersOf(game);
        S::Typed::AddComponent<LeaveMatchMenu>(Wrap(Make("GameMenu")))->LeaveMatch();
    }
    EXPECT_EQ(g_Device.scenes, std::vector<std::string>{"MainMenu async"});

    // The next start: a new session, the menu reads what is stored.
    g_Device.scenes.clear();
    Open(true, nullptr, false);
    EXPECT_EQ(Usability(), "12345");
    EXPECT_FLOAT_EQ(LabelColour(Mode(1)).r, MenuButtonState::kAvailable.r);
    Press(Mode(1));
    auto* running = sr::As<Game::GameModeC>(Game::RunningGame());
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->difficulty, 1);
    EXPECT_EQ(running->tokensLeft, tokens);
    EXPECT_EQ(ownersOf(running), owners);
    EXPECT_EQ(g_Device.scenes, std::vector<std::string>{"Play async"});
    m_Menu->get_gameObject()->SetActive(false);
    LeanTween::reset();

    Game::GameMode* ended = SavedOfMode(3);
    ended->tokensLeft = 0;
    Open(true, ended);
    EXPECT_EQ(Usability(), "-2345");
}

// The match kept by "Save and leave" is the one Resume resumes: matches quit
// afterwards and one played to its end leave it alone; leaving
// another by "Save and leave" says that it replaces the kept one; quitting the
// resumed match ends it.
TEST_F(MainMenuTest, ResumeResumesTheMatchKeptBySaveAndLeave)
{
    for (const char* key : {"match_leave_text", "match_leave_replaces", "match_quit_text"})
        LocalizationManager::Set(sr::Str(key), sr::Str(key));
    auto* asker = S::Typed::AddComponent<LeaveMatchMenu>(Wrap(Make("GameMenu")));
    Wrap(Make("LeavePanel"))->get_transform()->SetParent(asker->get_transform());
    asker->questionText = S::Typed::AddComponent<SUI::Text>(Wrap(Make("Question")));
    auto* overlay = S::Typed::AddComponent<GameMenuOverlay>(Wrap(Make("Menu")));
    auto start = [](Game::MatchSettings* settings) {
        Game::MatchSession::Reset();
        return Game::MatchSession::GetInstance()->StartMatch(settings);
    };
    auto asked = [&] { return sr::ToUtf8(asker->questionText->get_content()); };
    // A Normal match, kept.
    Game::GameMode* normal = start(sr::New<Game::MatchSettings>(Game::kModeComputer, 1));
    normal->tokensLeft = 40;
    overlay->ShowSubPanel();
    EXPECT_EQ(asked(), "match_leave_text");
    asker->LeaveMatch();
    // A Hard match quit (the menu asks first, then quits), a two-player match
    // played to its result, an Easy match quit.
    start(sr::New<Game::MatchSettings>(Game::kModeComputer, 2));
    overlay->AskThen(LeaveMatchMenu::kQuit);
    EXPECT_EQ(asked(), "match_quit_text");
    asker->LeaveMatch();
    Game::GameMode* duel = start(sr::New<Game::MatchSettings>(Game::kModeTwoPlayers));
    duel->tokensLeft = 0;
    EXPECT_TRUE(duel->CheckGameOver());
    S::Typed::AddComponent<MatchResultPanel>(Wrap(Make("DuelResult")))->ShowResult();
    start(sr::New<Game::MatchSettings>(Game::kModeComputer, 0));
    overlay->Quit();
    // Another match asks before it takes the kept one's place.
    start(sr::New<Game::MatchSettings>(Game::kModeComputer, 0));
    overlay->ShowSubPanel();
    EXPECT_EQ(asked(), "match_leave_replaces");
    asker->CloseMenu();

    // The next start resumes the Normal match.
    g_Device.scenes.clear();
    Open(true, nullptr, false);
    Press(Mode(1));
    auto* running = sr::As<Game::GameModeC>(Game::RunningGame());
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->difficulty, 1);
    EXPECT_EQ(running->tokensLeft, 40);
    // Kept again, it replaces nothing; quit, it is gone.
    overlay->ShowSubPanel();
    EXPECT_EQ(asked(), "match_leave_text");
    asker->CloseMenu();
    overlay->Quit();
    EXPECT_EQ(Game::SavedMatchStore::Load(), nullptr);
    m_Menu->get_gameObject()->SetActive(false);
    LeanTween::reset();
}

// Escape is the phone's back key on every platform.
TEST_F(MainMenuTest, TheBackKeyOpensTheQuitDialogOnlyWhenNothingElseIsOpen)
{
    Open(true, nullptr);
    g_Device.backReleased = true;
    Press(Mode(2));
    m_Menu->Update();
    EXPECT_FALSE(Active(m_Menu->quitDialog)); // the computer panel is open
    m_Panel->get_gameObject()->SetActive(false);
    Press(m_Menu->iconButton1);
    ASSERT_NE(S::GameObject::Find(sr::Str(Screens::kPopupInstanceName)), nullptr);
    m_Menu->Update();
    EXPECT_FALSE(Active(m_Menu->quitDialog)); // the popup is open
    S::GameObject* popup = S::GameObject::Find(sr::Str(Screens::kPopupInstanceName));
    m_ObjectIDs.push_back(popup->GetInstanceID()); // hidden, the end of the test no longer finds it by name
    popup->SetActive(false);
    for (int32_t platform : {8, 11})
    {
        SCOPED_TRACE(platform);
        g_Device.platform = platform;
        m_Menu->quitDialog->get_gameObject()->SetActive(false);
        m_Menu->Update();
        EXPECT_TRUE(Active(m_Menu->quitDialog));
    }
    m_Menu->quitDialog->get_gameObject()->SetActive(false);
    m_Menu->LockButtons();
    m_Menu->Update();
    EXPECT_FALSE(Active(m_Menu->quitDialog)); // a transition has started
}

TEST_F(MainMenuTest, TheBackKeyClosesTheComputerPanel)
{
    Open(true, nullptr);
    Press(Mode(2));
    m_Clock->Frames(16);
    EXPECT_TRUE(Active(m_Panel));
    g_Device.backPressed = true;
    m_Panel->Update();
    g_Device.backPressed = false;
    m_Clock->Frames(16);
    EXPECT_FALSE(Active(m_Panel));
}

TEST_F(MainMenuTest, TheWebPageButtonChecksTheNetworkFirst)
{
    LocalizationManager::Set(sr::Str(Screens::kNoNetworkKey), sr::Str("No network."));
    Open(true, nullptr);
    g_Device.reachability = 0;
    Press(m_Menu->iconButton3);
    EXPECT_TRUE(g_Device.scenes.empty());
    EXPECT_TRUE(m_Message->IsShown());
    EXPECT_EQ(sr::ToUtf8(m_Message->message), "No network.");
    EXPECT_EQ(Usability(), "-2345"); // the menu stays usable
    g_Device.reachability = 2;
    Press(m_Menu->iconButton3);
    EXPECT_EQ(g_Device.scenes, std::vector<std::string>{"WebPage"});
}
}
}
