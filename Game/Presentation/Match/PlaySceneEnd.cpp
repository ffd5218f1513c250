// The end of a match on screen (end animation, analytics, result panels,
// level progress) and the reactions to the online layer (waits, departures,
// time-outs, a broken connection).
#include <string>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/OnlineMatchManager.h"
#include "Game/OnlineMode.h"
#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/OnlineScreens.h"
#include "Game/Screens/TapRelay.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

using Presentation::TransformWrite;

using SedgeEngine::GameObject;
using SedgeEngine::Vector3;

namespace
{
namespace S = SedgeEngine;

bool Exists(S::Object* o)
{
    return S::Object::op_Implicit(o);
}

Game::GameMode* Running()
{
    return &*sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game);
}

bool ActiveAndEnabled(S::Behaviour* panel)
{
    return Exists(panel) && panel->get_isActiveAndEnabled();
}

void SetPanelActive(S::Component* panel, bool on)
{
    if (Exists(panel))
        panel->get_gameObject()->SetActive(on);
}

// Past the prompt's own start, which hides its panel.
constexpr float kRematchPromptDelay = 0.1f;

void Event(const char* name)
{
    Game::Engine().SendCustomEvent(name);
}

// The first object under `root` (itself included) whose name ends with
// `suffix`, depth first: each panel names its own ("AiResultScores", ...).
S::Transform* FindNamed(S::Transform* root, const std::string& suffix)
{
    if (!Exists(root))
        return nullptr;
    const std::string name = sr::ToUtf8(root->get_gameObject()->get_name());
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return root;
    for (int32_t i = 0; i < root->get_childCount(); ++i)
        if (S::Transform* found = FindNamed(root->GetChild(i), suffix))
            return found;
    return nullptr;
}

std::string TextOf(S::TextMesh* text)
{
    return Exists(text) && text->get_text() != nullptr ? sr::ToUtf8(text->get_text()) : std::string();
}

bool CountsStatistics()
{
    return sr::Ref<Game::ProfileData>(Game::OnlineMatchManager::Instance()->profile)->accountKind != Game::kNoAccount;
}

int32_t FirstProgressLevel()
{
    Game::LevelProgressStore::Load();
    auto* list = Game::LevelProgressStore::get_List();
    if (list == nullptr || list->get_Count() == 0)
        return 0;
    return sr::Ref<Game::LevelProgress>((*list)[0])->level;
}
}

void PlaySceneController::OnGameOver()
{
    // The end is heard once, from whichever turn step saw it first.
    if (gameOverShown)
        return;
    gameOverShown = true;
    PlayPaused.Raise();
    SendResultAnalytics();
    Game::SavedMatchStore::Forget(Running());
    SetInputEnabled(false);
    HandView::DimAll(cardsOne, cardsTwo);
    PlayEndAnimation();
}

void PlaySceneController::SendResultAnalytics()
{
    Game::GameMode* game = Running();
    const int32_t winner = game->Winner();
    const int32_t one = static_cast<int32_t>(sr::Ref<Game::PlayerHand>(game->player1)->colour);
    const int32_t outcome = winner == 2 ? 2 : (winner == one ? 0 : 1);
    switch (ModeCode())
    {
        case Game::kModeLevel:
            if (outcome == 0)
            {
                Event(Presentation::kEventLevelWon);
                const int32_t first = FirstProgressLevel();
                if (first > 13)
                    Event(Presentation::kEventAllLevels);
                else
                    Event((std::string(Presentation::kEventLevelNumber) + std::to_string(sr::As<Game::GameModeB>(game)->levelRow)).c_str());
                Game::LogInfo("level progress " + std::to_string(first));
            }
            else
                Event(outcome == 1 ? Presentation::kEventLevelLost : Presentation::kEventLevelDrawn);
            return;
        case Game::kModeOnline:
            Event(outcome == 0 ? Presentation::kEventOnlineWon : outcome == 1 ? Presentation::kEventOnlineLost : Presentation::kEventOnlineDrawn);
            return;
        case Game::kModeComputer:
        {
            if (outcome == 2)
            {
                Event(Presentation::kEventComputerDrawn);
                return;
            }
            Event(outcome == 0 ? Presentation::kEventComputerWon : Presentation::kEventComputerLost);
            const int32_t d = sr::As<Game::GameModeC>(game)->difficulty;
            if (d >= 0 && d <= 2)
                Event(outcome == 0 ? Presentation::kEventWonAt[d] : Presentation::kEventLostAt[d]);
            return;
        }
        default:
            return;
    }
}

void PlaySceneController::PulseCards(ObjectRow* row, bool withCues)
{
    if (row == nullptr)
        return;
    for (GameObject* card : *row)
    {
        if (!Exists(card))
            continue;
        LTDescr* first = TransformWrite::Scale(card, Vector3{1.05f, 1.05f, 1.1f}, 0.6f)->setDelay(1.5f);
        TransformWrite::Scale(card, Vector3{0.9f, 0.9f, 0.8f}, 0.6f)->setDelay(2.1f);
        LTDescr* third = TransformWrite::Scale(card, Vector3{1.05f, 1.05f, 1.05f}, 0.6f)->setDelay(2.7f);
        TransformWrite::Scale(card, Vector3{1, 1, 1}, 0.6f)->setDelay(3.3f);
        if (withCues)
            for (LTDescr* tween : {first, third})
                tween->setOnComplete(System::Action<>::New<&PlaySceneController::CardPulseCue>(this));
    }
}

void PlaySceneController::CardPulseCue()
{
    sr::Ref<GameSoundPlayer>(sound)->PlaySource15();
}

void PlaySceneController::CounterPulseCue()
{
    sr::Ref<GameSoundPlayer>(sound)->PlaySource16();
}

void PlaySceneController::PulseCounter()
{
    GameObject* text = sr::Ref<S::TextMesh>(tokensLeftText)->get_gameObject();
    tokensLeftText->set_color(S::Color{1, 0.2f, 0.2f, 1});
    auto cue = [this](LTDescr* tween) { tween->setOnComplete(System::Action<>::New<&PlaySceneController::CounterPulseCue>(this)); };
    cue(TransformWrite::Scale(text, Vector3{1.7f, 1.7f, 1.5f}, 0.3f)->setDelay(1.5f));
    LeanTween::alpha(text, 0.0f, 0.3f)->setDelay(1.8f);
    LeanTween::alpha(text, 1.0f, 0.3f)->setDelay(2.1f);
    TransformWrite::Scale(text, Vector3{1, 1, 1.2f}, 0.3f)->setDelay(2.4f);
    cue(TransformWrite::Scale(text, Vector3{1.7f, 1.7f, 1.5f}, 0.3f)->setDelay(2.7f));
    LeanTween::alpha(text, 0.0f, 0.3f)->setDelay(3.0f);
    LeanTween::alpha(text, 1.0f, 0.3f)->setDelay(3.3f);
    TransformWrite::Scale(text, Vector3{1, 1, 1}, 0.3f)->setDelay(3.6f);
}

void PlaySceneController::PlayEndAnimation()
{
    sr::Ref<GameSoundPlayer>(sound)->Stop(13);
    const bool blocked = Running()->tokensLeft > 0;
    if (blocked)
    {
        PulseCards(cardsOne, true);
        PulseCards(cardsTwo, false);
    }
    else
        PulseCounter();
    const int32_t mode = ModeCode();
    bool notice = false;
    if (mode == Game::kModeLevel || mode == Game::kModeFixedSetup)
    {
        const char* flag = blocked ? Presentation::kBlockedEndFlag : Presentation::kExhaustedEndFlag;
        if (Game::Engine().GetInt(flag, 0) == 0)
        {
            Game::Engine().SetInt(flag, 1);
            notice = true;
        }
    }
    if (notice)
        LeanTween::delayedCall(4.6f, System::Action<>::FromLambda([this] {
            // The scene's notice words itself by the tokens left and closes by its button.
            if (auto* worded = S::Typed::GetComponent<MatchNotice>(sr::Ref<NoticePanel>(noticePanel)->get_gameObject()))
                worded->Show();
            else
                noticePanel->Show();
        }, this));
    else
        LeanTween::delayedCall(4.6f, System::Action<>::New<&PlaySceneController::ShowResult>(this));
}

void PlaySceneController::ShowResult()
{
    sr::Ref<GameSoundPlayer>(sound)->Stop(13);
    const int32_t winner = Running()->Winner();
    RecordWinner(winner);
    S::Component* panel = nullptr;
    switch (ModeCode())
    {
        case Game::kModeFixedSetup:
            panel = guidedResultPanel;
            break;
        case Game::kModeLevel:
            panel = stageResultPanel;
            break;
        case Game::kModeTwoPlayers:
            panel = duelResultPanel;
            break;
        case Game::kModeOnline:
            panel = onlineResultPanel;
            break;
        case Game::kModeComputer:
            panel = aiResultPanel;
            break;
        default:
            break;
    }
    if (Exists(panel))
    {
        panel->get_gameObject()->SetActive(true);
        ShowResultScores(panel->get_gameObject());
        // The stage and two-player panels fill themselves when told; the others on activation.
        if (ModeCode() == Game::kModeLevel || ModeCode() == Game::kModeTwoPlayers)
            panel->get_gameObject()->SendMessage(sr::Str("ShowResult"), S::SendMessageOptions::DontRequireReceiver);
    }
    // The online result shows its outcome, rematch and leave buttons once the match has ended on the board.
    if (IsOnline() && Exists(onlineResultPanel))
    {
        onlineResultPanel->OnMatchEnded(winner == static_cast<int32_t>(PlayerOne()->colour), false);
        ArmRematchPrompt();
    }
    if (IsOnline() && CountsStatistics())
    {
        const int32_t one = static_cast<int32_t>(PlayerOne()->colour);
        Game::StatsCounters::Instance()->AddResult(winner == 2 ? 2 : (winner == one ? 0 : 1));
    }
    // An opponent who left during the end animation is told of over the board's result.
    if (IsOnline() && Exists(onlineResultPanel) && onlineResultPanel->opponentLeft)
        CloseRematchOnLeave();
}

void PlaySceneController::ShowResultScores(GameObject* panel)
{
    S::Transform* holder = FindNamed(panel->get_transform(), Presentation::kResultScoresName);
    auto* text = Exists(holder) ? S::Typed::GetComponent<S::UI::Text>(holder) : nullptr;
    if (!Exists(text))
        return;
    Game::ScorePair* scores = Game::ScorePair::Compute(Running()->board);
    const std::string line = TextOf(nameTextOne) + "  " + std::to_string(scores->scoreA) + " : " + std::to_string(scores->scoreB) + "  " +
                             TextOf(nameTextTwo);
    text->set_content(sr::Str(line.c_str()));
}

void PlaySceneController::RecordWinner(int32_t winnerColour)
{
    resultRecorded = true;
    HandView::DimAll(cardsOne, cardsTwo);
    if (winnerColour != static_cast<int32_t>(PlayerOne()->colour) || ModeCode() != Game::kModeLevel)
        return;
    const int32_t level = sr::As<Game::GameModeB>(Running())->levelRow;
    Game::LogInfo("level " + std::to_string(level) + " won");
    const int32_t first = FirstProgressLevel();
    Game::LevelProgressStore::SetNewLevelFlag(first < level ? 1 : 0);
    Game::LevelProgressStore::RecordLevel(level);
}

void PlaySceneController::OnOpponentLeft()
{
    Game::LogInfo("the opponent left the match");
    if (Exists(onlineResultPanel))
        onlineResultPanel->opponentLeft = true;
    if (resultRecorded)
    {
        // The result and its statistics stand.
        CloseRematchOnLeave();
        return;
    }
    // The board has decided the match already: its result follows the end animation, once.
    if (gameOverShown)
        return;
    // A clock (or an earlier departure) decided it already: that result stands,
    // shown and rated once from the time-out panel's OK, with no rematch to offer.
    if (timeOutHandled)
        return;
    // The turn clock has nobody left to time, and no later time-out decides again.
    timeOutHandled = true;
    PlayPaused.Raise();
    // Won by the departure, as a match the online layer decides.
    if (Exists(onlineResultPanel))
        ShowDecidedResult(true, 1);
    RecordWinner(static_cast<int32_t>(PlayerOne()->colour));
    if (CountsStatistics())
        Game::StatsCounters::Instance()->AddResult(0);
}

void PlaySceneController::CloseRematchOnLeave()
{
    // The rematch the result offers has nobody to play.
    rematchRequested = false;
    if (Exists(rematchPrompt))
        SetPanelActive(rematchPrompt->panel, false);
    if (Exists(onlineResultPanel))
        onlineResultPanel->OnOpponentGone();
}

void PlaySceneController::ArmRematchPrompt()
{
    if (rematchArmed || !Exists(rematchPrompt))
        return;
    rematchArmed = true;
    // Enabled only from here: during the match the opponent's opening state is the match's own.
    rematchPrompt->get_gameObject()->SetActive(true);
    // The prompt hides its panel as it starts; a request heard before shows it after that.
    if (rematchRequested)
        Invoke(sr::Str("ShowRematchPrompt"), kRematchPromptDelay);
}

void PlaySceneController::OnRematchData(int32_t type)
{
    if (type != Game::kDataRematchRequest && type != Game::kDataRematchWithdrawn)
        return;
    rematchRequested = type == Game::kDataRematchRequest;
    if (!rematchArmed || !Exists(rematchPrompt))
        return;
    if (rematchRequested)
        ShowRematchPrompt();
    else
        SetPanelActive(rematchPrompt->panel, false);
}

void PlaySceneController::ShowRematchPrompt()
{
    if (rematchRequested && Exists(rematchPrompt))
        SetPanelActive(rematchPrompt->panel, true);
}

void PlaySceneController::OnConnectionLost(int32_t cause)
{
    Game::LogInfo("the online connection failed with cause " + std::to_string(cause));
    // The manager makes a broken connection again under its own-return countdown, whose
    // end decides the match: the match waits under that countdown, and a return resumes it.
    if (IsOnline() && !matchEnded && Game::OnlineMatchManager::Instance()->ReconnectsAfterLoss())
    {
        if (!reconnectWait)
            Game::LogInfo("the online connection broke; the match waits for it to come back");
        reconnectWait = true;
        return;
    }
    OnDisconnected();
}

void PlaySceneController::OnDisconnected()
{
    // Every reconnect that fails reports again: the panel has said it once.
    if (!IsOnline() || ActiveAndEnabled(onlineResultPanel) || matchEnded)
        return;
    PlayPaused.Raise();
    Game::LogInfo("the online match broke");
    matchEnded = true;
    HandView::DimAll(cardsOne, cardsTwo);
    sr::Ref<DisconnectPanel>(disconnectPanel)->ShowFor(opponentName);
}

void PlaySceneController::OnOnlineMessage(System::String* text, bool start)
{
    if (!IsOnline())
        return;
    if (Exists(onlineResultPanel) && onlineResultPanel->resultShown)
        return;
    if (matchEnded)
    {
        Game::LogInfo("online message after the match ended");
        return;
    }
    MessageDialog* box = sr::Ref<MessageDialog>(messageBox);
    if (start && ActiveAndEnabled(onlineResultPanel))
    {
        // A break after the end ends the pairing: the result stands, and it says whose
        // connection went (this side's own is no departure of the opponent's).
        const bool own = reconnectWait;
        Game::LogInfo(own ? "the connection broke after the end" : "the opponent went away after the end");
        Game::OnlineMatchManager::QuitMatch();
        // One sentence that ends with the name, in every language.
        std::string line = own ? sr::ToUtf8(LocalizationManager::Get(sr::Str("online_disconnected"))) + " "
                               : sr::ToUtf8(LocalizationManager::Get(sr::Str(Presentation::kOpponentGoneKey)));
        line += sr::ToUtf8(sr::Ref<System::String>(opponentName));
        box->ShowText(sr::Str(line.c_str()), LocalizationManager::Get(sr::Str(Presentation::kOpponentGoneButtonKey)),
                      System::Action<>::FromLambda([] { Game::LogInfo("opponent-gone notice confirmed"); }));
        onlineResultPanel->acceptsInput = false;
        return;
    }
    if (start)
    {
        std::string line = reconnectWait ? sr::ToUtf8(LocalizationManager::Get(sr::Str("online_own_return"))) + "60"
                                         : sr::ToUtf8(LocalizationManager::Get(sr::Str(Presentation::kWaitingKey))) + " 60";
        box->ShowText(sr::Str(line.c_str()));
        SetInputEnabled(false);
        if (Exists(boardRoot))
            if (auto* relay = S::Typed::GetComponent<TapRelay>(boardRoot))
                relay->set_enabled(true);
        PlayPaused.Raise();
        // A start carries no text of its own: the first line stays until the first tick.
        if (text == nullptr || text->get_Length() == 0)
            return;
    }
    box->SetText(text);
}

void PlaySceneController::OnWaitEnded()
{
    Game::LogInfo(reconnectWait ? "the wait for the connection ended" : "the wait for the opponent ended");
    reconnectWait = false;
    if (!IsOnline() || ActiveAndEnabled(onlineResultPanel))
        return;
    sr::Ref<MessageDialog>(messageBox)->SlideOut();
    SetInputEnabled(true);
    PlayResumed.Raise();
}

void PlaySceneController::OnTimeOut(int32_t, int32_t winnerColour, int32_t reason)
{
    if (timeOutHandled || Running()->CheckGameOver())
        return;
    // A turn clock decides only its own player's turn: that device sends the
    // time-out as the match's last move, which the other device takes as its
    // end; the other device's clock of that turn waits for it (or for the
    // opponent's departure, which the online manager decides).
    if (IsOnline() && reason == 0)
    {
        if (!CurrentIsPlayerOne())
        {
            Game::LogInfo("online: the opponent's turn clock ran out here; its own device decides");
            return;
        }
        if (auto* online = sr::As<Game::GameModeE>(Running()))
            online->SendTimeOut();
    }
    ShowTimeOutPanel(winnerColour, reason);
}

void PlaySceneController::OnMatchDecided(int32_t reason, Game::PlayerColour winner, bool)
{
    if (timeOutHandled || Running()->CheckGameOver())
        return;
    ShowTimeOutPanel(static_cast<int32_t>(winner), reason);
}

void PlaySceneController::ShowTimeOutPanel(int32_t winnerColour, int32_t reason)
{
    timeOutHandled = true;
    PlayPaused.Raise();
    if (reason == 0)
        TurnTimedOut.Raise(winnerColour);
    SetInputEnabled(false);
    HandView::DimAll(cardsOne, cardsTwo);
    sr::Ref<TimeoutPanel>(timeoutPanel)->ShowFor(winnerColour, reason);
}

void PlaySceneController::ShowDecidedResult(bool won, int32_t reason)
{
    OnlineResultScreen* panel = sr::Ref<OnlineResultScreen>(onlineResultPanel);
    panel->get_gameObject()->SetActive(true);
    // A decided match shows the board's scores as an ended one does.
    ShowResultScores(panel->get_gameObject());
    panel->ShowResult(won, reason);
    // Rated now: left pending, the next sign-in would settle a win by the opponent's
    // departure or clock as a loss.
    if (IsOnline())
        panel->OnMatchEnded(won, true);
}

void PlaySceneController::ShowTimeOutResult(int32_t winnerColour, int32_t reason)
{
    Game::SavedMatchStore::Forget(Running());
    SetInputEnabled(false);
    sr::Ref<GameSoundPlayer>(sound)->Stop(13);
    if (Exists(resultDimmer))
        LeanTween::alpha(resultDimmer, 1.0f, 0.4f);
    ShowDecidedResult(winnerColour == static_cast<int32_t>(PlayerOne()->colour), reason);
    resultRecorded = true;
    // A turn that ran out leaves both players at the table: their rematch is open
    // as after the board's end (a request is shown, not lost). A player who did
    // not come back left no one to play it; the result hides its button.
    if (reason == 0)
        ArmRematchPrompt();
    if (Exists(onlineResultPanel) && onlineResultPanel->opponentLeft)
        CloseRematchOnLeave();
}

void PlaySceneController::OpenPagesPanel()
{
    SetInputEnabled(false);
    sr::Ref<InstructionsPager>(pagesPanel)->get_gameObject()->SetActive(true);
}
