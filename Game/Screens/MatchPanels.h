#pragma once
// The screens' pieces that the match screen calls: localised texts, the scene
// table, and the panels shown over a match with their show, close and closed
// events. Each holds what the match screen needs of it; the screens fill in
// their pictures, buttons and slides.
#include "Game/GameCommon.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/Screens/SceneComponents.h"
#include "Game/Screens/SceneNames.h"
#include "Game/OnlineMatchManager.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct Component;
struct GameObject;
struct TextMesh;
namespace UI
{
struct Button;
struct Text;
}
}

// A panel that hides its own game object when it closes.
struct ScreenPanel : SedgeEngine::MonoBehaviour
{
    void Show();
    void Hide();
    bool IsShown();
};

// The in-game menu: resume, restart, leave (to the lobby, the board set-up
// list or the main menu by mode), record a board preset's progress, and a
// sub-panel. Closing it raises MenuClosed for the play scene.
struct GameMenuOverlay : ScreenPanel
{
    static constexpr const char* kBackBlockerName = "QuitDialog";
    // The scrollable page shown over the match, and the second panel.
    static constexpr const char* kPagePrefab = "Prefabs/Screens/MatchPage";
    static constexpr const char* kExtraPrefab = "Prefabs/Screens/MatchExtra";
    // Over a match the page's backdrop keeps more of its colour than on the extras screen.
    static constexpr float kPageAlpha = 0.4f;
    static constexpr int32_t kFaderSortingOrder = 2;

    SedgeEngine::UI::Button* button1;
    SedgeEngine::UI::Button* button2;
    SedgeEngine::UI::Button* button3;
    SedgeEngine::Component* unusedReference;
    SedgeEngine::UI::Button* button4;
    SedgeEngine::Component* menuPanel;
    SedgeEngine::Component* subPanel;

    // The frame the menu was last shown in.
    int32_t shownFrame = -1;
    // The back key's release this frame; tests replace it.
    static inline bool (*backKeyReleased)() = nullptr;

    static inline Game::StaticEvent<System::Action<>> MenuClosed;
    static void AddMenuClosedHandler(System::Action<>* handler) { MenuClosed.Add(handler); }
    static void RemoveMenuClosedHandler(System::Action<>* handler) { MenuClosed.Remove(handler); }

    void Start();
    // The online match's menu: resume or leave.
    void OfferOnlineChoices();
    void OnEnable();
    void Update();
    void Resume();
    // The leave panel asks before `action` (LeaveMatchMenu's codes) is done.
    void AskThen(int32_t action);
    void Close() { Resume(); }
    void ShowSubPanel();
    void Quit();
    void Restart();
    void SaveProgressAndList();
    void OpenPageOverlay();
    void OpenExtraPanel();
};


// A one-time notice after some match ends.
struct NoticePanel : ScreenPanel
{
    static inline Game::StaticEvent<System::Action<>> Closed;
    void Close();
};

// Shown when the online match breaks; names the opponent.
struct DisconnectPanel : ScreenPanel
{
    // The line naming the opponent the connection was lost with, and the
    // button that closes the panel.
    SedgeEngine::UI::Text* messageText;
    SedgeEngine::UI::Button* closeButton;
    static inline Game::StaticEvent<System::Action<>> Closed;
    void Start();
    void ShowFor(System::String* opponentName);
    void Close();
};

// Shown when a player's time ran out; closing hands its winner and reason on.
struct TimeoutPanel : ScreenPanel
{
    int32_t winnerColour;
    int32_t reason;
    // What ended the match, and the button that closes the panel (its way on to the result).
    SedgeEngine::UI::Text* messageText;
    SedgeEngine::UI::Button* closeButton;
    static inline Game::StaticEvent<System::Action<int32_t, int32_t>> Closed;
    void Start();
    void ShowFor(int32_t winner, int32_t why);
    void Close();
};

// The message box: a text with an optional button and its action.
struct MessageDialog : ScreenPanel
{
    System::String* title;
    System::String* message;
    System::String* buttonText;
    System::Action<>* buttonAction;
    SedgeEngine::UI::Text* messageText;
    SedgeEngine::UI::Button* button;
    // Whether the button also closes the box, and whether the last show slid in.
    bool closeOnButton = true;
    bool shownAnimated;

    void Start();
    void ResetImmediate();
    void SetTitle(System::String* text);
    void SetText(System::String* text);
    void ShowText(System::String* text);
    void ShowText(System::String* text, System::String* button, System::Action<>* action);
    void Show(System::String* text, System::String* buttonLabel, System::Action<>* action, bool animated, bool closesOnButton);
    void HideImmediate();
    void HideToRight();
    void SlideOut();
    // The button: runs the action, then closes the box when it closes on its button.
    void Press();
};

// The panel that ends an online match: names the winner, plays the result
// effect, rates a signed-in player's result and shows the leaderboard once the
// statistics answer; offers a rematch or the way back to the lobby.
struct OnlineResultScreen : ScreenPanel
{
    SedgeEngine::UI::Button* rematchButton;
    SedgeEngine::UI::Button* leaveButton;
    SedgeEngine::UI::Button* secondLeaveButton;
    SedgeEngine::UI::Text* resultText;
    // Beneath the scores: why the match ended and whether it counts.
    SedgeEngine::UI::Text* linesText;
    SedgeEngine::GameObject* leaderboardObject;
    SedgeEngine::GameObject* effectForColour0;
    SedgeEngine::GameObject* effectForColour1;
    SedgeEngine::GameObject* drawEffect;
    SedgeEngine::Component* popupHolder;
    SedgeEngine::Component* messageHolder;
    bool resultReady;
    bool useTurnForOutcome;
    bool opponentLeft;
    bool opponentGone;
    int32_t newRating;
    // The outcome of the end report, kept so that a later redraw shows the same.
    bool reportedWin;
    bool gameDataAttached;
    bool rematchStarted;
    // What the screen shows: the result line and the effect played (0 win, 1 loss, 2 draw; -1 none).
    System::String* shownResult;
    int32_t shownEffect = -1;
    // The match screen's view of the end.
    bool resultShown;
    bool acceptsInput = true;
    bool playerOneWon;
    int32_t reason;
    // The lines under the headline: why the match ended, and whether it counts for the rating.
    System::String* shownWhy;
    System::String* shownStanding;

    void Start();
    void OnDestroy();
    // The match screen's report of a decided match (time-out, forfeit): the local player won or lost.
    void ShowResult(bool playerOneWins, int32_t why);
    void OnMatchEnded(bool won, bool endFlag);
    void ShowResult();
    void ShowOutcome(bool won);
    void ShowResultIfGuest();
    void OnStatisticsUpdated();
    // The service's answer to the match report (a ReportStanding).
    void OnReportAnswered(int32_t standing);
    void OnGameData(int32_t type);
    // The opponent's decline after the match: it is gone.
    void OnOpponentDeclined(Game::RoomPlayer* player);
    void OnOpponentGone();
    void RequestRematch();
    void CancelRematch();
    void StartRematch();
    void Leave();

private:
    void AttachGameData();
    // Rates the result; shows it at once when there is nothing to rate.
    void RateResult(bool won);
    void PlayEffect(int32_t kind);
    void ShowWinner(bool won);
    // The headline with its two lines beneath, in the result text.
    void ShowLines();
};

void RegisterMatchPanels(sr::Image* image);
