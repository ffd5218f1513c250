/*
 * Drives the panels laid over a match, from the in-game menu and its notices to the screen that
 * ends an online game. They build on ScreenPanel, which switches a panel's game object on and off,
 * and the menu and notices raise a static event on closing so that other code can carry on. The
 * result screen keeps the end report in fields, and its drawing methods rebuild the headline and
 * lines from them as statistics, report answers and opponent messages come in. That report can
 * arrive before Start, so Start must not undo it. Handlers put on static events outlive the panel
 * unless OnDestroy takes them off.
 */
#include "Game/Screens/MatchPanels.h"

#include "ScriptAPI/CoreModule/Time.h"

#include <map>
#include <string>

#include "Game/GameMode.h"
#include "Game/OnlineMode.h"
#include "Game/EngineServices.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/ExtrasMenu.h"
#include "Game/Screens/LobbyServices.h"
#include "Game/Services/StatsCounters.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "Game/Screens/OnlineScreens.h"
#include "Game/Services/LocalizationManager.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Text.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

void ScreenPanel::Show()
{
    get_gameObject()->SetActive(true);
}

void ScreenPanel::Hide()
{
    get_gameObject()->SetActive(false);
}

// Asks about the whole hierarchy, so a panel whose own switch is on still counts as hidden while a
// parent is off.
bool ScreenPanel::IsShown()
{
    return get_gameObject()->get_activeInHierarchy();
}

void GameMenuOverlay::Start()
{
    Screens::Bind(button1, System::Action<>::New<&GameMenuOverlay::Resume>(this), this);
    // Restart and quit ask first, where the scene has the panel that asks.
    Screens::Bind(button2, System::Action<>::FromLambda([this] { AskThen(LeaveMatchMenu::kRestart); }, this), this);
    Screens::Bind(button3, System::Action<>::FromLambda([this] { AskThen(LeaveMatchMenu::kQuit); }, this), this);
    Screens::Bind(button4, System::Action<>::New<&GameMenuOverlay::ShowSubPanel>(this), this);
    // The mode is looked at once, as the menu starts. This comes after the binding because the
    // online choices move and hide buttons that are already wired.
    if (sr::Is<Game::GameModeE>(Game::MatchSession::GetInstance()->game))
        OfferOnlineChoices();
}

void GameMenuOverlay::OfferOnlineChoices()
{
    // A match against a remote player is neither started again alone nor kept for
    // later: its menu resumes it or leaves it, the leave in the restart's place.
    using SedgeEngine::RectTransform;
    auto* quit = Screens::Alive(button3) ? SedgeEngine::Typed::GetComponent<RectTransform>(button3) : nullptr;
    auto* restart = Screens::Alive(button2) ? SedgeEngine::Typed::GetComponent<RectTransform>(button2) : nullptr;
    // The move needs both buttons. If either is missing, the quit button, the body and the title
    // stay as the scene has them.
    if (Screens::Alive(quit) && Screens::Alive(restart))
    {
        // Both positions are read before the move, since the quit button's old height is still
        // needed to work out the room that was given up.
        const SedgeEngine::Vector2 from = quit->get_anchoredPosition(), to = restart->get_anchoredPosition();
        quit->set_anchoredPosition(to);
        // The body closes up under the last button by the room it gave up.
        if (auto* body = sr::As<RectTransform>(quit->get_parent()); Screens::Alive(body) && from.y < to.y)
        {
            SedgeEngine::Vector2 size = body->get_sizeDelta();
            // With quit at y -300 and restart at y -180, quit moves up to -180 and the body
            // becomes 120 shorter. The test above lets only an upward move in, so the height never
            // grows here.
            size.y -= to.y - from.y;
            body->set_sizeDelta(size);
            // The match's clock runs on behind this menu: its title says menu, not paused.
            for (int32_t i = 0; i < body->get_childCount(); ++i)
                if (auto* title = SedgeEngine::Typed::GetComponent<LocalizedLabel>(body->GetChild(i));
                    Screens::Alive(title) && title->key != nullptr && sr::ToUtf8(title->key) == "match_paused")
                {
                    // The key and the visible text change together, so the label shows the same
                    // entry that its key names.
                    title->key = sr::Str("result_menu");
                    if (auto* text = SedgeEngine::Typed::GetComponent<SedgeEngine::UI::Text>(title); Screens::Alive(text))
                        text->set_content(LocalizationManager::Get(title->key));
                }
        }
    }
    // This runs whether or not the quit button could be moved, so an online match does not offer
    // restart or the sub-panel even in a scene with a different layout.
    for (SedgeEngine::UI::Button* b : {button2, button4})
        if (Screens::Alive(b))
            b->get_gameObject()->SetActive(false);
}

// Hands the choice to the scene's LeaveMatchMenu when there is one; otherwise the action is done
// at once, without a question. In that case every code other than kRestart quits.
void GameMenuOverlay::AskThen(int32_t action)
{
    if (auto* asker = SedgeEngine::Typed::FindObjectOfType<LeaveMatchMenu>())
    {
        asker->Ask(action);
        return;
    }
    if (action == LeaveMatchMenu::kRestart)
        Restart();
    else
        Quit();
}

void GameMenuOverlay::OnEnable()
{
    // Update compares against this frame number. A menu opened in frame 500 ignores a key release
    // seen in frame 500 and accepts one from frame 501 on.
    shownFrame = SedgeEngine::Time::get_frameCount();
}

void GameMenuOverlay::Update()
{
    // The back key (Escape on a keyboard) on every platform that has one; the
    // release that opened the menu is not also the one that closes it.
    const bool released = backKeyReleased != nullptr ? backKeyReleased() : SedgeEngine::Input::GetKeyUp(SedgeEngine::KeyCode::Escape);
    if (!released || SedgeEngine::Time::get_frameCount() == shownFrame)
        return;
    // Back undoes one layer for each press: an open sub-panel closes first and the menu stays, and
    // only a later press gets as far as Resume.
    if (Screens::Alive(subPanel) && subPanel->get_gameObject()->get_activeSelf())
    {
        subPanel->get_gameObject()->SetActive(false);
        return;
    }
    // While an object of this name is active the key press is left to it. Without this test one
    // press would also close the menu behind that object.
    if (SedgeEngine::GameObject* blocker = SedgeEngine::GameObject::Find(sr::Str(kBackBlockerName)))
        if (blocker->get_activeInHierarchy())
            return;
    Resume();
}

// Hides only menuPanel when the scene has one, and the overlay's own object otherwise. The event
// is raised after the hiding, so its handlers find the menu already closed. It is raised on each
// call, with no check that the menu was open.
void GameMenuOverlay::Resume()
{
    if (Screens::Alive(menuPanel))
        menuPanel->get_gameObject()->SetActive(false);
    else
        Hide();
    MenuClosed.Raise();
}

// A LeaveMatchMenu in the scene takes precedence and asks about saving and leaving. The plain
// sub-panel is the fallback for a scene without one.
void GameMenuOverlay::ShowSubPanel()
{
    Game::LogInfo("menu: sub-panel shown");
    if (auto* asker = SedgeEngine::Typed::FindObjectOfType<LeaveMatchMenu>())
        asker->Ask(LeaveMatchMenu::kSaveAndLeave);
    else if (Screens::Alive(subPanel))
        subPanel->get_gameObject()->SetActive(true);
}

// Reports the quit under a name chosen by mode, then leaves by mode: online to scene 1, GameModeB
// to scene 3, the rest to scene 7. A mode outside the three tested ones sends no event but still
// leaves. A tutorial that is already over passes null to the store in place of the mode.
void GameMenuOverlay::Quit()
{
    Game::GameMode* mode = sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game);
    if (sr::Is<Game::GameModeB>(mode))
        Game::Engine().SendCustomEvent("menu_quit_level");
    else if (sr::Is<Game::GameModeE>(mode))
        Game::Engine().SendCustomEvent("menu_quit_online");
    else if (sr::Is<Game::GameModeC>(mode))
        Game::Engine().SendCustomEvent("menu_quit_computer");
    // An online match returns from here, before the saved-match store is touched, so leaving it
    // neither saves it nor forgets a match kept for later.
    if (sr::Is<Game::GameModeE>(mode))
    {
        Game::GameModeE::DetachEvents();
        Game::OnlineMatchManager::QuitMatch();
        Screens::SceneLoads::Load(1);
        return;
    }
    // The tutorial left unfinished waits for the main menu's resume (its only way
    // on while the menu is locked). Any other match quit is over: the match saved
    // by "Save and leave" stays for Resume, unless it is this one.
    if (sr::Is<Game::GameModeF>(mode))
        Game::SavedMatchStore::Save(mode->CheckGameOver() ? nullptr : mode);
    else
        Game::SavedMatchStore::Forget(mode);
    Screens::SceneLoads::Load(sr::Is<Game::GameModeB>(mode) ? 3 : 7);
}

// The running mode object is reset in place and stays in the session. Scene 8 is loaded only
// afterwards, the same scene a rematch loads.
void GameMenuOverlay::Restart()
{
    sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game)->Restart();
    Screens::SceneLoads::Load(8);
}

// Only for a GameModeB match: the row to record is a member of that mode. The progress is recorded
// before the load of scene 3 is started.
void GameMenuOverlay::SaveProgressAndList()
{
    auto* mode = sr::Cast<Game::GameModeB>(Game::MatchSession::GetInstance()->game);
    Game::LevelProgressStore::RecordLevel(sr::Ref<Game::GameModeB>(mode)->levelRow);
    Screens::SceneLoads::LoadAsync(3);
}

// Puts the fader's canvas at its sorting order before the page is created, then fades the page's
// own canvas object in. kPageAlpha is passed for this panel fade only, not for the screen fade
// before it.
void GameMenuOverlay::OpenPageOverlay()
{
    SedgeEngine::GameObject* fader = ScreenFader::Ensure();
    sr::Ref<SedgeEngine::Canvas>(SedgeEngine::Typed::GetComponent<SedgeEngine::Canvas>(fader))->set_sortingOrder(kFaderSortingOrder);
    auto* prefab = SedgeEngine::Resources::Load<SedgeEngine::GameObject>(sr::Str(kPagePrefab));
    SedgeEngine::GameObject* page = SedgeEngine::Typed::Instantiate(prefab);
    auto* canvas = sr::Ref<SedgeEngine::Canvas>(SedgeEngine::Typed::GetComponent<SedgeEngine::Canvas>(page)).operator->();
    ScreenFader::FadeScreen(false);
    ScreenFader::FadePanel(canvas->get_gameObject(), true, kPageAlpha);
}

// No reference to the new panel is kept, so each call creates another one, and closing it is not
// this menu's job.
void GameMenuOverlay::OpenExtraPanel()
{
    SedgeEngine::Typed::Instantiate(SedgeEngine::Resources::Load<SedgeEngine::GameObject>(sr::Str(kExtraPrefab)));
}

// The event goes out before the panel hides, the other way round from the menu's Resume: handlers
// still find this notice shown.
void NoticePanel::Close()
{
    Closed.Raise();
    Hide();
}

void DisconnectPanel::Start()
{
    Screens::Bind(closeButton, System::Action<>::New<&DisconnectPanel::Close>(this), this);
}

// Shows the panel first and writes the text afterwards, as MessageDialog does, so that the line
// with the name is the last one written. For an opponent called Ann the line is the localised
// text, a space and "Ann"; a null name adds nothing after the space.
void DisconnectPanel::ShowFor(System::String* opponentName)
{
    Show();
    std::string line = sr::ToUtf8(LocalizationManager::Get(sr::Str("online_disconnected")));
    line += " ";
    line += opponentName != nullptr ? sr::ToUtf8(opponentName) : std::string();
    Screens::SetText(messageText, sr::Str(line.c_str()));
}

void DisconnectPanel::Close()
{
    Closed.Raise();
    Hide();
}

void TimeoutPanel::Start()
{
    Screens::Bind(closeButton, System::Action<>::New<&TimeoutPanel::Close>(this), this);
}

void TimeoutPanel::ShowFor(int32_t winner, int32_t why)
{
    // Both values are kept because Close passes them on with its event, long after this call has
    // returned.
    winnerColour = winner;
    reason = why;
    Show();
    // Reason 0: the turn's time ran out; 1: a player did not come back in time.
    // Each side says whose it was from its own side.
    const Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    // The winner is a colour, so it is compared with the colour of player1, the local side. With
    // no game or no player1 this is false and the text is that of the player's own loss.
    const bool localWins = game != nullptr && game->player1 != nullptr && static_cast<int32_t>(game->player1->colour) == winner;
    // Only reason 1 picks the missing-player texts; any other value reads as time run out. With
    // winner 1 and reason 1, a local player of colour 1 reads "online_opponent_missing" and one of
    // colour 0 reads "online_own_missing".
    const char* key = why == 1 ? (localWins ? "online_opponent_missing" : "online_own_missing")
                               : (localWins ? "online_time_up_opponent" : "online_time_up_own");
    Screens::SetText(messageText, LocalizationManager::Get(sr::Str(key)));
}

void TimeoutPanel::Close()
{
    // Handlers get the winner and reason of the last ShowFor, and run while the panel is still
    // shown.
    Closed.Raise(winnerColour, reason);
    Hide();
}

void MessageDialog::Start()
{
    // The listener is added once and goes through Press, which looks up buttonAction at the moment
    // of the press. Show can therefore change the action without touching the listener, and
    // repeated shows do not pile up listeners.
    if (Screens::Alive(button))
        button->get_onClick()->AddListener(SedgeEngine::Events::EventAction<>::FromLambda([this] { Press(); }, this));
}

// Drops the stored texts and the action, so a later press has nothing left to run. The text
// component keeps its last words, which is not seen because the box is hidden, and Show writes it
// anew.
void MessageDialog::ResetImmediate()
{
    title = nullptr;
    message = nullptr;
    buttonText = nullptr;
    buttonAction = nullptr;
    Hide();
}

void MessageDialog::SetTitle(System::String* text)
{
    title = text;
}

// Keeps the string and writes it to the text component at once, whether or not the box is shown.
void MessageDialog::SetText(System::String* text)
{
    message = text;
    Screens::SetText(messageText, text);
}

// A box without a label has no button, so the player cannot dismiss it here; the caller has to
// hide it.
void MessageDialog::ShowText(System::String* text)
{
    ShowText(text, nullptr, nullptr);
}

void MessageDialog::ShowText(System::String* text, System::String* label, System::Action<>* action)
{
    Show(text, label, action, false, true);
}

// Fills every field before the panel becomes visible. The flag `animated` is only recorded in
// shownAnimated; the box appears at once either way.
void MessageDialog::Show(System::String* text, System::String* label, System::Action<>* action, bool animated, bool closesOnButton)
{
    SetText(text);
    buttonText = label;
    buttonAction = action;
    closeOnButton = closesOnButton;
    shownAnimated = animated;
    // The label decides whether there is a button at all: an action passed with a null label
    // cannot be reached by the player.
    if (Screens::Alive(button))
        button->get_gameObject()->SetActive(label != nullptr);
    // The base class must be named, because the five-argument Show declared in MessageDialog hides
    // the inherited one without arguments.
    ScreenPanel::Show();
    // The button says what it does ("Cancel" for a request that waits), written
    // after the panel's labels have filled themselves as it showed.
    if (label != nullptr && Screens::Alive(button) && button->get_transform()->get_childCount() > 0)
        if (auto* text = SedgeEngine::Typed::GetComponent<SedgeEngine::UI::Text>(button->get_transform()->GetChild(0)))
            text->set_content(label);
}

// This and the two methods below have the same effect, so a caller can count on the box being off
// when any of them returns.
void MessageDialog::HideImmediate()
{
    Hide();
}

void MessageDialog::HideToRight()
{
    Hide();
}

void MessageDialog::SlideOut()
{
    Hide();
}

// closeOnButton is read after the action has run. An action that shows a new text in this same box
// therefore settles, with its own closesOnButton, whether the box stays open.
void MessageDialog::Press()
{
    System::Action<>* action = buttonAction;
    if (action != nullptr)
        action->Invoke();
    if (closeOnButton)
        Hide();
}

// --- online result screen

namespace
{
// Switches the button's whole object and passes over a button the scene does not have, so callers
// need no check of their own.
void SetButtonShown(SedgeEngine::UI::Button* button, bool shown)
{
    if (Screens::Alive(button))
        button->get_gameObject()->SetActive(shown);
}

Game::ProfileData* Profile()
{
    return sr::Ref<Game::ProfileData>(Game::OnlineMatchManager::Instance()->profile);
}

// A profile without an account is a guest. The result screen branches on this: a guest's result is
// shown at once, while a signed-in player's is rated first.
bool HasAccount()
{
    return Profile()->accountKind != Game::kNoAccount;
}

// Without a running online mode this gives 0, which is also a real colour, so the value cannot be
// used to tell whether a match is running.
int32_t LocalColour()
{
    Game::GameModeE* mode = Game::RunningOnlineMode();
    return mode != nullptr ? static_cast<int32_t>(sr::Ref<Game::PlayerHand>(mode->player1)->colour) : 0;
}

// The running match ended on the board with equal scores.
bool BoardDrawn()
{
    Game::GameModeE* running = Game::RunningOnlineMode();
    // The winner is looked at only once the match is over, so a board still in play never counts
    // as drawn.
    return running != nullptr && running->IsOver() && running->Winner() == 2;
}

// Gives null for a missing holder as well as for a holder without the component; callers test just
// the one pointer.
LeaderboardPanel* LeaderboardOn(SedgeEngine::GameObject* holder)
{
    return Screens::Alive(holder) ? SedgeEngine::Typed::GetComponent<LeaderboardPanel>(holder) : nullptr;
}
}

void OnlineResultScreen::Start()
{
    if (auto* message = Screens::Alive(messageHolder) ? SedgeEngine::Typed::GetComponent<MessageDialog>(messageHolder) : nullptr)
        message->HideImmediate();
    // Outside an online match the screen stays inert: no button is wired and no event is listened
    // to.
    if (Game::RunningOnlineMode() == nullptr)
        return;
    if (Screens::Alive(rematchButton))
        rematchButton->get_onClick()->AddListener(SedgeEngine::Events::EventAction<>::FromLambda([this] { RequestRematch(); }, this));
    for (SedgeEngine::UI::Button* b : {leaveButton, secondLeaveButton})
        if (Screens::Alive(b))
            b->get_onClick()->AddListener(SedgeEngine::Events::EventAction<>::FromLambda([this] { Leave(); }, this));
    // The match screen reports the end in the frame it shows this panel, before this
    // first frame of it: the buttons that report showed stay shown.
    // One way out: the leave button beside the rematch button serves every
    // outcome, and the scene's second one stays hidden.
    SetButtonShown(secondLeaveButton, false);
    // resultReady is already set when the end was reported before this first frame. Hiding the
    // rematch button then would undo what OnMatchEnded had just shown.
    if (!resultReady)
    {
        SetButtonShown(rematchButton, false);
        if (LeaderboardPanel* board = LeaderboardOn(leaderboardObject))
            board->HideImmediate();
    }
    // These events are static and keep their handlers beyond this scene, so each Add here needs
    // its Remove in OnDestroy.
    Game::StatsCounters::RatingSubmitted.Add(System::Action<>::New<&OnlineResultScreen::OnStatisticsUpdated>(this));
    Game::StatsCounters::ReportAnswered.Add(System::Action<int32_t>::New<&OnlineResultScreen::OnReportAnswered>(this));
    Game::OnlineMatchEvents::OnChallengeDeclined.Add(System::Action<Game::RoomPlayer*>::New<&OnlineResultScreen::OnOpponentDeclined>(this));
}

// Each Remove builds a fresh delegate for the same method and object as its Add. All four run
// without a check, also when Start returned early or AttachGameData never ran.
void OnlineResultScreen::OnDestroy()
{
    Game::StatsCounters::RatingSubmitted.Remove(System::Action<>::New<&OnlineResultScreen::OnStatisticsUpdated>(this));
    Game::StatsCounters::ReportAnswered.Remove(System::Action<int32_t>::New<&OnlineResultScreen::OnReportAnswered>(this));
    Game::GameModeE::RemoveHandler(System::Action<int32_t>::New<&OnlineResultScreen::OnGameData>(this));
    Game::OnlineMatchEvents::OnChallengeDeclined.Remove(System::Action<Game::RoomPlayer*>::New<&OnlineResultScreen::OnOpponentDeclined>(this));
}

// Takes an end decided by time or absence; nothing is submitted for rating here. For example,
// (true, 1) hides the rematch button, plays the win effect, names the local user as winner and
// gives the opponent's absence as the reason.
void OnlineResultScreen::ShowResult(bool playerOneWins, int32_t why)
{
    playerOneWon = playerOneWins;
    reason = why;
    resultShown = true;
    Show();
    // The match screen keeps its own statistics of a decided match: only the outcome is shown here.
    resultReady = true;
    // With this off, a later redraw goes by the reported outcome alone and does not ask the board
    // about a draw.
    useTurnForOutcome = false;
    reportedWin = playerOneWins;
    // Decided by a player who never came back: nobody is left to ask.
    if (why != 0)
        SetButtonShown(rematchButton, false);
    ShowOutcome(playerOneWins);
}

// Takes the end report, with endFlag false for a match finished on the board and true for one
// settled by decision. Guests see the result at once; signed-in players go through RateResult, and
// the full result follows when the statistics answer.
void OnlineResultScreen::OnMatchEnded(bool won, bool endFlag)
{
    // The report is stored before anything is drawn, because both RateResult and ShowResult work
    // from these fields.
    resultReady = true;
    useTurnForOutcome = !endFlag;
    reportedWin = won;
    // The rematch answers are heard even when the statistics never answer.
    AttachGameData();
    if (!endFlag)
    {
        SetButtonShown(rematchButton, true);
        if (!HasAccount())
        {
            if (LeaderboardPanel* board = LeaderboardOn(leaderboardObject))
                board->HideImmediate();
            // The board's result: a board that ended level is a draw.
            ShowResult();
            return;
        }
        RateResult(won);
        return;
    }
    if (!HasAccount())
    {
        ShowOutcome(won);
        return;
    }
    // A decided match is rated either way; the result line follows the statistics' answer.
    Game::LogInfo(won ? "online result: won by decision" : "online result: lost by decision");
    // A loss gets its headline and effect straight away. For a win RateResult writes only the
    // headline, and the effect comes with the statistics.
    if (!won)
        ShowWinner(false);
    RateResult(won);
}

void OnlineResultScreen::RateResult(bool won)
{
    // A board that ended level is rated as a draw (2), which leaves both ratings.
    const int32_t outcome = won ? 0 : (useTurnForOutcome && BoardDrawn() ? 2 : 1);
    // The outcome code is 0 for a win, 1 for a loss and 2 for a draw. An unwon match that ended
    // level gives 2 after a board end, but 1 after a decision, as useTurnForOutcome is then false.
    // The returned rating is kept for the leaderboard.
    newRating = Game::StatsCounters::GetInstance()->FinishAndSubmit(outcome);
    // Without rating data no statistics will answer: the result is shown now.
    if (newRating == Game::kNoRating)
    {
        ShowResult();
        return;
    }
    // The headline stands from the start; its effect waits for the statistics.
    if (shownResult == nullptr)
    {
        // Only text is set here. shownEffect keeps its -1, and OnReportAnswered takes that as the
        // sign that the full result is still to be shown.
        const bool drawn = outcome == 2;
        shownResult = drawn ? LocalizationManager::Get(sr::Str("result_draw"))
                            : Screens::LocalisedWith("result_winner", won ? Profile()->userName : Game::OnlineMatchManager::Instance()->opponentName);
        ShowLines();
    }
}

void OnlineResultScreen::OnReportAnswered(int32_t standing)
{
    Game::LogInfo("online result: the match report was answered (" + std::to_string(standing) + ")");
    // A refused report brings no statistics: the result is shown now, and why it does not count.
    if (standing == static_cast<int32_t>(Game::ReportStanding::OpponentUnknown) || standing == static_cast<int32_t>(Game::ReportStanding::Failed))
    {
        // A result whose effect has already been chosen is not shown again; it only gets its lines
        // refreshed below.
        if (resultReady && shownEffect < 0)
            ShowResult();
    }
    // Runs for every answer, since a settled or waiting report also changes the line about the
    // rating.
    ShowLines();
}

// Rebuilds the headline and both lines from the stored state each time, so it can be called again
// after any change and in any order with the other answers.
void OnlineResultScreen::ShowLines()
{
    Game::OnlineMatchManager* online = Game::OnlineMatchManager::Instance();
    // Why: the board's score, a clock that ran out, or a player who left (the loser each time).
    System::String* loser = playerOneWon ? online->opponentName : Profile()->userName;
    // resultShown is set only by the two-argument ShowResult. Without it the end counts as the
    // board's, and the loser picked above is not used.
    if (resultShown)
        shownWhy = Screens::LocalisedWith(reason == 0 ? "result_why_time" : "result_opponent_gone", loser);
    else
        shownWhy = Screens::Localised("result_why_board");
    // Whether it counts: a guest's matches never do; a signed-in player's as the service answered.
    const char* standing = nullptr;
    System::String* named = nullptr;
    // A guest is sent to the None case whatever the last report says, so an earlier standing
    // cannot appear under a guest's match.
    switch (HasAccount() ? Game::StatsCounters::Instance()->lastReport : Game::ReportStanding::None)
    {
        case Game::ReportStanding::Settled:
            standing = "result_rating";
            named = sr::Str(std::to_string(Game::StatsCounters::Instance()->Rating()).c_str());
            break;
        case Game::ReportStanding::Waiting:
            standing = "result_report_waiting";
            named = online->opponentName;
            break;
        case Game::ReportStanding::OpponentUnknown:
            standing = "result_unrated_opponent";
            break;
        case Game::ReportStanding::Failed:
            standing = "result_report_failed";
            break;
        // None has three outcomes: a guest reads that the match is unrated, a signed-in player
        // whose reported match got no rating reads that the report failed, and otherwise the line
        // is left out while the answer is pending.
        case Game::ReportStanding::None:
            if (!HasAccount())
                standing = "result_unrated_guest";
            else if (newRating == Game::kNoRating && resultReady)
                standing = "result_report_failed";
            break;
    }
    // A standing with a name or number gets it placed into its text, one without is shown plain,
    // and a null standing gives no second line.
    shownStanding = standing == nullptr ? nullptr : named != nullptr ? Screens::LocalisedWith(standing, named) : Screens::Localised(standing);
    Screens::SetText(resultText, shownResult != nullptr ? shownResult : sr::EmptyString());
    std::string lines;
    // The break goes in only before a line that follows another, so two lines are joined by one
    // break and a single line has none.
    for (System::String* line : {shownWhy, shownStanding})
        if (line != nullptr)
            lines += (lines.empty() ? "" : "\n") + sr::ToUtf8(line);
    Screens::SetText(linesText, sr::Str(lines.c_str()));
}

// The answer to a submitted rating: the leaderboard's object is switched on before its panel is
// filled with newRating, and then the result that was waiting is shown.
void OnlineResultScreen::OnStatisticsUpdated()
{
    Game::LogInfo("online result: statistics updated");
    if (Screens::Alive(leaderboardObject))
    {
        leaderboardObject->SetActive(true);
        if (LeaderboardPanel* board = LeaderboardOn(leaderboardObject))
            board->ShowImmediate(newRating);
    }
    ShowResult();
}

// Works from the end report once there is one. Without it, the result is read from the running
// mode instead.
void OnlineResultScreen::ShowResult()
{
    Game::LogInfo("online result: showing the result");
    // A board end reported as not won, with the board level, shows a draw. A reported win goes to
    // ShowOutcome whatever the board says.
    if (resultReady)
    {
        // The report decides, as it decided the rating: it is the board's result,
        // and whoever was to move when the board ended has not lost by that. A
        // reported loss is never redrawn as a win; a drawn board shows the draw.
        if (useTurnForOutcome && !reportedWin && BoardDrawn())
        {
            Game::LogInfo("online result: a draw");
            shownResult = LocalizationManager::Get(sr::Str("result_draw"));
            ShowLines();
            PlayEffect(2);
            return;
        }
        ShowOutcome(reportedWin);
        return;
    }
    Game::GameModeE* mode = Game::RunningOnlineMode();
    if (mode == nullptr)
        return;
    // With no report, a match still in play draws nothing, so an early call does no harm.
    if (!mode->CheckGameOver() && !opponentLeft)
        return;
    AttachGameData();
    if (!HasAccount())
        if (LeaderboardPanel* board = LeaderboardOn(leaderboardObject))
            board->HideImmediate();
    SetButtonShown(rematchButton, !opponentLeft);
    // Winner gives a colour or 2 for a draw, so it is compared with the local colour first and
    // then with 2; what remains is a loss.
    const int32_t winner = mode->Winner();
    if (winner == LocalColour() || opponentLeft)
        ShowWinner(true);
    else if (winner == 2)
    {
        Game::LogInfo("online result: a draw");
        shownResult = LocalizationManager::Get(sr::Str("result_draw"));
        ShowLines();
        PlayEffect(2);
    }
    else
        ShowWinner(false);
}

// Makes sure rematch messages are heard before the result is drawn, for callers that come here
// without passing through OnMatchEnded.
void OnlineResultScreen::ShowOutcome(bool won)
{
    Game::LogInfo("online result: showing the outcome");
    AttachGameData();
    ShowWinner(won);
}

// A guest's match gets no statistics answer that would bring the result up later; for a signed-in
// player the call does nothing and that answer is awaited.
void OnlineResultScreen::ShowResultIfGuest()
{
    if (!HasAccount())
        ShowResult();
}

// One text serves both outcomes, because it names the winner: the local user after a win, the
// opponent after a loss.
void OnlineResultScreen::ShowWinner(bool won)
{
    PlayEffect(won ? 0 : 1);
    System::String* name = won ? Profile()->userName : Game::OnlineMatchManager::Instance()->opponentName;
    shownResult = Screens::LocalisedWith("result_winner", name);
    ShowLines();
}

void OnlineResultScreen::PlayEffect(int32_t kind)
{
    // Recorded before the holder is checked, so the result counts as shown even in a scene without
    // effect objects.
    shownEffect = kind;
    // A win or loss plays on the object for the local player's colour, with a flag telling which
    // it is. A loss (1) for colour 1 sends Show with false to effectForColour1; a draw sends Show
    // without a value.
    SedgeEngine::GameObject* holder = kind == 2 ? drawEffect : (LocalColour() == 0 ? effectForColour0 : effectForColour1);
    if (!Screens::Alive(holder))
        return;
    if (kind == 2)
        holder->SendMessage(sr::Str("Show"), SedgeEngine::SendMessageOptions::DontRequireReceiver);
    else
        holder->SendMessage(sr::Str("Show"), sr::Box(kind == 0), SedgeEngine::SendMessageOptions::DontRequireReceiver);
}

void OnlineResultScreen::AttachGameData()
{
    // One handler per screen: one game-data message starts at most one rematch.
    if (gameDataAttached)
        return;
    // One result can come through here twice: a guest's board end attaches in OnMatchEnded and
    // arrives again through ShowOutcome.
    gameDataAttached = true;
    Game::GameModeE::AddHandler(System::Action<int32_t>::New<&OnlineResultScreen::OnGameData>(this));
}

// The request is sent even when the scene has no popup. The popup's button withdraws it through
// CancelRematch and then closes the popup, as the last argument asks.
void OnlineResultScreen::RequestRematch()
{
    Game::OnlineMatchManager::SendMove(Game::OneCode(Game::kDataRematchRequest));
    if (auto* popup = Screens::Alive(popupHolder) ? SedgeEngine::Typed::GetComponent<MessageDialog>(popupHolder) : nullptr)
        popup->Show(Screens::LocalisedWith("result_rematch_waiting", Game::OnlineMatchManager::Instance()->opponentName), Screens::Localised("cancel"),
                    System::Action<>::New<&OnlineResultScreen::CancelRematch>(this), true, true);
}

void OnlineResultScreen::CancelRematch()
{
    Game::LogInfo("online result: rematch request withdrawn");
    Game::OnlineMatchManager::SendMove(Game::OneCode(Game::kDataRematchWithdrawn));
}

// Acts on two message types, the opponent leaving and a rematch accepted; any other is only
// logged.
void OnlineResultScreen::OnGameData(int32_t type)
{
    Game::LogInfo("online result: game data " + std::to_string(type));
    if (type == Game::kDataOpponentLeft)
        OnOpponentGone();
    else if (type == Game::kDataRematchAccepted)
    {
        // Both asked and both accepted at once: one of the two deals, the same one on both devices.
        Game::GameModeE* mode = Game::RunningOnlineMode();
        // If this side has not accepted a rematch itself, the acceptance answers its own request
        // and it deals. If both accepted, DealsCrossedRematch picks one device and the other stops
        // here, so that two different deals are not sent.
        if (mode != nullptr && mode->rematchAccepted && !Game::OnlineMatchManager::Instance()->DealsCrossedRematch())
        {
            Game::LogInfo("online result: both accepted the rematch; the opponent deals");
            return;
        }
        StartRematch();
    }
}

// The order matters: the old match's events come off first, then the session gets its new match,
// then that match's opening state is sent, and the scene is loaded last.
void OnlineResultScreen::StartRematch()
{
    if (rematchStarted)
        return;
    // Set before any work is done, so a second acceptance cannot deal again over the match just
    // started.
    rematchStarted = true;
    Game::GameModeE::DetachEvents();
    Game::OnlineMatchManager::Instance()->matchOrigin = 0;
    Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeOnline));
    Game::GameModeE::SendOpeningState();
    Screens::SceneLoads::Load(8);
}

// A decline after the match is treated as leaving; who declined is not looked at.
void OnlineResultScreen::OnOpponentDeclined(Game::RoomPlayer*)
{
    OnOpponentGone();
}

void OnlineResultScreen::OnOpponentGone()
{
    // A prompt's leave says so twice (its answer, then the leave itself): one message.
    if (opponentGone)
        return;
    Game::LogInfo("online result: the opponent is gone");
    // Hides the waiting popup without going through Press, so its cancel action does not run and
    // no withdrawal is sent to an opponent who has gone.
    if (auto* popup = Screens::Alive(popupHolder) ? SedgeEngine::Typed::GetComponent<MessageDialog>(popupHolder) : nullptr)
        popup->HideImmediate();
    // The rematch button stays visible but takes no more presses, as a new request would find
    // nobody to answer it.
    if (Screens::Alive(rematchButton))
        rematchButton->set_acceptsInput(false);
    opponentGone = true;
    // The message has no action, so its button just closes it; the player stays on the result
    // screen until leaving it.
    if (auto* message = Screens::Alive(messageHolder) ? SedgeEngine::Typed::GetComponent<MessageDialog>(messageHolder) : nullptr)
        message->Show(Screens::LocalisedWith("result_opponent_gone", Game::OnlineMatchManager::Instance()->opponentName), Screens::Localised("ok"), nullptr, false,
                      true);
}

// Serves both leave buttons and returns to scene 1, the one an online quit from the menu also
// loads.
void OnlineResultScreen::Leave()
{
    Game::LogInfo("online result: back to the lobby");
    Game::OnlineMatchManager::QuitMatch();
    Game::GameModeE::DetachEvents();
    Screens::SceneLoads::Load(1);
}

// Describes the panel classes to the script runtime under their string names. ScreenPanel comes
// first because the others name it as their base. A member added to one of these structs is not
// known here until it gets an entry of its own.
void RegisterMatchPanels(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    sr::DefineClass<ScreenPanel, MonoBehaviour>(image, "", "ScreenPanel");
    sr::DefineClass<GameMenuOverlay, ScreenPanel>(image, "", "GameMenuOverlay")
        .Field("button1", &GameMenuOverlay::button1)
        .Field("button2", &GameMenuOverlay::button2)
        .Field("button3", &GameMenuOverlay::button3)
        .Field("unusedReference", &GameMenuOverlay::unusedReference)
        .Field("button4", &GameMenuOverlay::button4)
        .Field("menuPanel", &GameMenuOverlay::menuPanel)
        .Field("subPanel", &GameMenuOverlay::subPanel)
        .Method<&GameMenuOverlay::Start>("Start")
        .Method<&GameMenuOverlay::Update>("Update")
        .Method<&GameMenuOverlay::OnEnable>("OnEnable")
        .Method<&GameMenuOverlay::Close>("Close")
        .Method<&GameMenuOverlay::Resume>("Resume")
        .Method<&GameMenuOverlay::ShowSubPanel>("ShowSubPanel")
        .Method<&GameMenuOverlay::Quit>("Quit")
        .Method<&GameMenuOverlay::Restart>("Restart")
        .Method<&GameMenuOverlay::SaveProgressAndList>("SaveProgressAndList")
        .Method<&GameMenuOverlay::OpenPageOverlay>("OpenPageOverlay")
        .Method<&GameMenuOverlay::OpenExtraPanel>("OpenExtraPanel");
    sr::DefineClass<NoticePanel, ScreenPanel>(image, "", "NoticePanel").Method<&NoticePanel::Close>("Close");
    sr::DefineClass<DisconnectPanel, ScreenPanel>(image, "", "DisconnectPanel")
        .Field("messageText", &DisconnectPanel::messageText)
        .Field("closeButton", &DisconnectPanel::closeButton)
        .Method<&DisconnectPanel::Start>("Start")
        .Method<&DisconnectPanel::Close>("Close");
    sr::DefineClass<TimeoutPanel, ScreenPanel>(image, "", "TimeoutPanel")
        .Field("winnerColour", &TimeoutPanel::winnerColour)
        .Field("reason", &TimeoutPanel::reason)
        .Field("messageText", &TimeoutPanel::messageText)
        .Field("closeButton", &TimeoutPanel::closeButton)
        .Method<&TimeoutPanel::Start>("Start")
        .Method<&TimeoutPanel::Close>("Close");
    // ShowText is overloaded, so the cast in this list picks the version that takes only a text;
    // without it the member's address would be ambiguous.
    sr::DefineClass<MessageDialog, ScreenPanel>(image, "", "MessageDialog")
        .Field("title", &MessageDialog::title)
        .Field("message", &MessageDialog::message)
        .Field("buttonText", &MessageDialog::buttonText)
        .Field("buttonAction", &MessageDialog::buttonAction)
        .Field("messageText", &MessageDialog::messageText)
        .Field("button", &MessageDialog::button)
        .Field("closeOnButton", &MessageDialog::closeOnButton)
        .Field("shownAnimated", &MessageDialog::shownAnimated)
        .Method<&MessageDialog::Start>("Start")
        .Method<&MessageDialog::Press>("Press")
        .Method<&MessageDialog::SetTitle>("SetTitle", {"text"})
        .Method<static_cast<void (MessageDialog::*)(System::String*)>(&MessageDialog::ShowText)>("ShowText", {"text"})
        .Method<&MessageDialog::SlideOut>("SlideOut");
    // Of the methods, only Start and OnDestroy are listed by name; the button and event handlers
    // are reached through the delegates that Start and AttachGameData create.
    sr::DefineClass<OnlineResultScreen, ScreenPanel>(image, "", "OnlineResultScreen")
        .Field("rematchButton", &OnlineResultScreen::rematchButton)
        .Field("leaveButton", &OnlineResultScreen::leaveButton)
        .Field("secondLeaveButton", &OnlineResultScreen::secondLeaveButton)
        .Field("resultText", &OnlineResultScreen::resultText)
        .Field("linesText", &OnlineResultScreen::linesText)
        .Field("leaderboardObject", &OnlineResultScreen::leaderboardObject)
        .Field("effectForColour0", &OnlineResultScreen::effectForColour0)
        .Field("effectForColour1", &OnlineResultScreen::effectForColour1)
        .Field("drawEffect", &OnlineResultScreen::drawEffect)
        .Field("popupHolder", &OnlineResultScreen::popupHolder)
        .Field("messageHolder", &OnlineResultScreen::messageHolder)
        .Field("resultReady", &OnlineResultScreen::resultReady)
        .Field("useTurnForOutcome", &OnlineResultScreen::useTurnForOutcome)
        .Field("opponentLeft", &OnlineResultScreen::opponentLeft)
        .Field("opponentGone", &OnlineResultScreen::opponentGone)
        .Field("newRating", &OnlineResultScreen::newRating)
        .Field("reportedWin", &OnlineResultScreen::reportedWin)
        .Field("gameDataAttached", &OnlineResultScreen::gameDataAttached)
        .Field("rematchStarted", &OnlineResultScreen::rematchStarted)
        .Field("shownResult", &OnlineResultScreen::shownResult)
        .Field("shownEffect", &OnlineResultScreen::shownEffect)
        .Field("resultShown", &OnlineResultScreen::resultShown)
        .Field("acceptsInput", &OnlineResultScreen::acceptsInput)
        .Field("playerOneWon", &OnlineResultScreen::playerOneWon)
        .Field("reason", &OnlineResultScreen::reason)
        .Method<&OnlineResultScreen::Start>("Start")
        .Method<&OnlineResultScreen::OnDestroy>("OnDestroy");
}
