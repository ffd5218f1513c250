// The panels around a match: the end-of-game texts by the winner rule, the
// lost match's upside-down result, the confirmation dialog's answer, the
// scripted mode's completion and reset, the leave-match menu's save, and the
// in-game menu's way out of each mode. Localised texts are shown as written.
#include "Game/Screens/Tests/LobbyTestSupport.h"

#include "Game/Screens/EndPanels.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;

class EndPanelTest : public OnlineClientsTest
{
protected:
    void TearDown() override
    {
        LocalizationManager::Clear();
        OnlineClientsTest::TearDown();
    }
    // A match against the computer whose board gives colour 0 `mine` cells and colour 1 `theirs`.
    Game::GameModeC* Run(int32_t mine, int32_t theirs)
    {
        Game::GameModeC* game = Game::GameModeC::Create(2);
        FillBoard(game, mine, theirs);
        Game::MatchSession::GetInstance()->game = game;
        return game;
    }
    // A panel added to an inactive object, so that it fills itself when the test activates it.
    template<class T>
    T* Inactive(const char* name)
    {
        S::GameObject* go = Wrap(MakeUI(name));
        go->SetActive(false);
        return SedgeEngine::Typed::AddComponent<T>(go);
    }
    static void Activate(S::Component* c) { c->get_gameObject()->SetActive(true); }
    static bool HasSave() { return Game::SavedMatchStore::Load() != nullptr; }
    Client me;
};

TEST_F(EndPanelTest, TheResultPanelNamesTheOutcomeForColourZeroAndClearsTheSave)
{
    struct Case
    {
        int32_t mine;
        int32_t theirs;
        const char* text;
    };
    const Case cases[] = {{10, 9, "result_won"}, {9, 9, "result_draw"}, {0, 3, "result_lost"}};
    for (const Case& c : cases)
    {
        Game::SavedMatchStore::Save(Run(c.mine, c.theirs));
        ASSERT_TRUE(HasSave());
        auto* panel = Inactive<ResultPanel>("Result");
        Activate(panel);
        EXPECT_EQ(sr::ToUtf8(panel->shownText), c.text);
        EXPECT_FALSE(HasSave()) << c.text;
    }
}

TEST_F(EndPanelTest, ALostMatchTurnsTheResultUpsideDownAndMirrorsItAboutFifty)
{
    Run(0, 5);
    auto* panel = AddTo<MatchResultPanel>("MatchResult");
    panel->decoration = sr::Cast<S::RectTransform>(Wrap(MakeUI("Decoration"))->get_transform());
    panel->decoration->set_anchoredPosition3D(S::Vector3{12.0f, 40.0f, 0.0f});
    panel->resultText = AddTo<SUI::Text>("Text");
    auto* text = sr::Cast<S::RectTransform>(panel->resultText->get_transform());
    text->set_anchoredPosition3D(S::Vector3{5.0f, 30.0f, 0.0f});
    panel->ShowResult();
    EXPECT_EQ(sr::ToUtf8(panel->shownText), "duel_lost");
    EXPECT_FLOAT_EQ(panel->decoration->get_anchoredPosition3D().y, -2700.0f);
    EXPECT_FLOAT_EQ(panel->decoration->get_anchoredPosition3D().x, 12.0f);
    EXPECT_FLOAT_EQ(text->get_anchoredPosition3D().y, 70.0f);
    EXPECT_NEAR(text->get_localEulerAngles().z, 180.0f, 0.01f);

    // A draw leaves both where they are.
    Run(9, 9);
    text->set_anchoredPosition3D(S::Vector3{5.0f, 30.0f, 0.0f});
    text->set_localEulerAngles(S::Vector3{0.0f, 0.0f, 0.0f});
    panel->decoration->set_anchoredPosition3D(S::Vector3{12.0f, 40.0f, 0.0f});
    panel->ShowResult();
    EXPECT_EQ(sr::ToUtf8(panel->shownText), "duel_draw");
    EXPECT_FLOAT_EQ(text->get_anchoredPosition3D().y, 30.0f);
    EXPECT_FLOAT_EQ(panel->decoration->get_anchoredPosition3D().y, 40.0f);
}

TEST_F(EndPanelTest, TheWinnerLabelNamesTheColourOrTheNumber)
{
    LocalizationManager::Set(sr::Str("result_winner"), sr::Str("Winner {0}: "));
    for (auto [mine, theirs, expected] : {std::tuple{4, 1, "Winner {0}: ColourA"}, std::tuple{1, 4, "Winner {0}: ColourB"}, std::tuple{2, 2, "Winner {0}: 2"}})
    {
        Run(mine, theirs);
        auto* label = Inactive<WinnerLabel>("Winner");
        Activate(label);
        EXPECT_EQ(sr::ToUtf8(label->shownText), expected);
    }
}

TEST_F(EndPanelTest, TheConfirmDialogAnswersOnceAndOnlyWhenHeard)
{
    LocalizationManager::Set(sr::Str("confirm_second"), sr::Str("Use {0} of {{1}}?"));
    auto* dialog = AddTo<ConfirmDialog>("Confirm");
    dialog->Show(7, true);
    EXPECT_EQ(sr::ToUtf8(dialog->shownText), "Use {0} of {{1}}?");
    // Without a listener the dialog stays open.
    dialog->Confirm();
    EXPECT_TRUE(dialog->get_gameObject()->get_activeSelf());
    std::vector<std::pair<int32_t, bool>> heard;
    auto* handler = System::Action<int32_t, bool>::FromLambda([&](int32_t v, bool f) { heard.emplace_back(v, f); });
    ConfirmDialog::Confirmed.Add(handler);
    dialog->Confirm();
    ConfirmDialog::Confirmed.Remove(handler);
    EXPECT_EQ(heard, (std::vector<std::pair<int32_t, bool>>{{7, true}}));
    EXPECT_FALSE(dialog->get_gameObject()->get_activeSelf());
}

TEST_F(EndPanelTest, TheNoticeIsWordedByTheTokensLeft)
{
    LocalizationManager::Set(sr::Str("notice_no_tokens"), sr::Str("No tokens {0}"));
    Game::GameModeC* game = Run(0, 0);
    auto* notice = AddTo<MatchNotice>("Notice");
    game->tokensLeft = 0;
    notice->Show();
    EXPECT_EQ(sr::ToUtf8(notice->shownText), "No tokens {0}");
    game->tokensLeft = 7;
    notice->Show();
    EXPECT_EQ(sr::ToUtf8(notice->shownText), "notice_tokens_left");
    int closed = 0;
    auto* handler = System::Action<>::FromLambda([&] { ++closed; });
    MatchNotice::AddNoticeClosedHandler(handler);
    notice->Close();
    MatchNotice::RemoveNoticeClosedHandler(handler);
    notice->Close();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(notice->get_gameObject()->get_activeSelf());
}

TEST_F(EndPanelTest, TheScriptedModeCompletesOnceAndItsResetStartsOver)
{
    Game::GameModeF::SetStoredInt(0);
    Game::GameModeF::SetMenuUnlocked(0);
    Game::LevelProgressStore::SetNewLevelFlag(0);
    auto* end = Inactive<ScriptedModeEndPanel>("End");
    Activate(end);
    EXPECT_EQ(Game::GameModeF::GetStoredInt(), 1);
    // Unlocked with the completion: the run may end on this panel.
    EXPECT_EQ(Game::GameModeF::GetMenuUnlocked(), 1);
    EXPECT_EQ(Game::LevelProgressStore::GetNewLevelFlag(), 1);
    Game::LevelProgressStore::SetNewLevelFlag(0);
    end->Complete();
    EXPECT_EQ(Game::GameModeF::GetStoredInt(), 1);
    EXPECT_EQ(Game::LevelProgressStore::GetNewLevelFlag(), 0) << "the highlight is set only the first time";

    // The progress panel moves 1 to 2 and unlocks the menu, once.
    Run(5, 1);
    auto* progress = Inactive<ProgressResultPanel>("Progress");
    progress->winObject = Wrap(MakeUI("Win"));
    progress->loseObject = Wrap(MakeUI("Lose"));
    Activate(progress);
    EXPECT_EQ(Game::GameModeF::GetStoredInt(), 2);
    EXPECT_EQ(Game::GameModeF::GetMenuUnlocked(), 1);
    EXPECT_TRUE(progress->winObject->get_activeSelf());
    EXPECT_FALSE(progress->loseObject->get_activeSelf());

    // Never completed: the reset panel says it is done at once, with only its OK button.
    Game::GameModeF::SetStoredInt(0);
    auto* reset = Inactive<ScriptedModeResetPanel>("Reset");
    reset->okButton = AddTo<SUI::Button>("Ok");
    reset->resetButton = AddTo<SUI::Button>("ResetButton");
    reset->cancelButton = AddTo<SUI::Button>("Cancel");
    Activate(reset);
    EXPECT_EQ(sr::ToUtf8(reset->shownText), "reset_done");
    EXPECT_TRUE(reset->okButton->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(reset->resetButton->get_gameObject()->get_activeSelf());
}

TEST_F(EndPanelTest, LeavingAMatchSavesItUnlessItIsOver)
{
    auto* menu = AddTo<LeaveMatchMenu>("Leave");
    Game::GameModeC* game = Run(0, 0);
    menu->LeaveMatch();
    EXPECT_TRUE(HasSave());
    EXPECT_EQ(g_LoadedScenes.back(), "MainMenu");
    game->tokensLeft = 0;
    menu->LeaveMatch();
    EXPECT_FALSE(HasSave());
}

// "Save and leave" over a finished match keeps what was kept before: the
// finished match is not kept, and the earlier one is not lost.
TEST_F(EndPanelTest, LeavingAFinishedMatchKeepsTheMatchKeptBefore)
{
    auto* menu = AddTo<LeaveMatchMenu>("Leave");
    Game::GameModeC* earlier = Run(0, 0);
    earlier->tokensLeft = 37;
    Game::SavedMatchStore::Save(earlier);
    Game::GameModeC* finished = Run(5, 3);
    finished->tokensLeft = 0;
    menu->LeaveMatch();
    EXPECT_EQ(g_LoadedScenes.back(), "MainMenu");
    Game::GameMode* kept = Game::SavedMatchStore::Load();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->tokensLeft, 37);
}

TEST_F(EndPanelTest, TheMenuLeavesEachModeToItsOwnScene)
{
    auto* overlay = AddTo<GameMenuOverlay>("Menu");
    Run(0, 0);
    overlay->Quit();
    EXPECT_EQ(g_LoadedScenes.back(), "MainMenu");
    Game::MatchSession::GetInstance()->game = Game::GameModeB::Create(2);
    overlay->Quit();
    EXPECT_EQ(g_LoadedScenes.back(), "SetupList");
    // An online match always ends in the lobby, even without a recorded opponent.
    Join(me, "Alice");
    Game::MatchSession::GetInstance()->game = Game::GameModeE::Create();
    overlay->Quit();
    EXPECT_EQ(g_LoadedScenes.back(), "Lobby");
    // Recording a preset's progress is refused outside the preset mode, and loads nothing.
    const size_t scenes = g_LoadedScenes.size();
    Run(0, 0);
    EXPECT_TRUE(ScriptRaises<System::InvalidCastException>([&] { overlay->SaveProgressAndList(); }));
    EXPECT_EQ(g_LoadedScenes.size(), scenes);

    int closed = 0;
    auto* handler = System::Action<>::FromLambda([&] { ++closed; });
    GameMenuOverlay::AddMenuClosedHandler(handler);
    overlay->Resume();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(overlay->get_gameObject()->get_activeSelf());

    // Escape (the back key) resumes on any platform, but not on the frame that
    // opened the menu: that release was the one that asked for it.
    overlay->get_gameObject()->SetActive(true);
    overlay->OnEnable();
    GameMenuOverlay::backKeyReleased = [] { return true; };
    overlay->Update();
    EXPECT_TRUE(overlay->get_gameObject()->get_activeSelf());
    overlay->shownFrame -= 1; // a later frame
    overlay->Update();
    GameMenuOverlay::backKeyReleased = nullptr;
    GameMenuOverlay::RemoveMenuClosedHandler(handler);
    EXPECT_FALSE(overlay->get_gameObject()->get_activeSelf());
    EXPECT_EQ(closed, 2);
}
}
