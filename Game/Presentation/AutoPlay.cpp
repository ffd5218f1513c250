#include "Game/Presentation/AutoPlay.h"

#include <random>
#include <tuple>

#include "Game/AiOpponent.h"
#include "Game/Board.h"
#include "Game/GameMode.h"
#include "Game/OnlineMode.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/OnlineTurnClock.h"
#include "Game/Presentation/Match/PlaySceneCheck.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/Match/ResultPanels.h"
#include "Game/Presentation/Match/SceneWatch.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/StageMap/StageMapController.h"
#include "Game/Presentation/Table/TableController.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/MainMenu.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/OnlineScreens.h"
#include "Game/Services/AccountPanel.h"
#include "Game/Services/AccountService.h"
#include "Game/Screens/SlidingPanels.h"
#include "Game/Screens/SceneComponents.h"
#include "Game/Screens/SceneLoads.h"
#include "Game/Screens/SceneNames.h"
#include "Game/Screens/TapRelay.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/TutorialMode.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/InputField.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace Presentation
{
namespace
{
namespace S = SedgeEngine;

// How long a screen is left to settle (slides, fades, the end animation)
// before its button is pressed, and the least time between two presses.
constexpr double kMenuSettle = 2.0;
constexpr double kPanelSettle = 1.0;
constexpr double kResultSettle = 6.0;
// The longest wait for a result's score counts.
constexpr double kResultCountLimit = 120.0;
// How long an online result waits for its line (the statistics' answer).
constexpr double kResultLineLimit = 60.0;
// The stage map's intro (glides, pops, an unlock) and a node's glide.
constexpr double kMapSettle = 5.0;
constexpr double kNodeSettle = 2.0;
constexpr double kPressGap = 0.6;
constexpr double kIntroGap = 1.5;
// A press that changes nothing this many times running means the run is stuck.
constexpr int kStuckPresses = 8;

// The last card pressed and the board when it was pressed.
struct PressWatch
{
    bool active = false;
    Game::PlayerHand* mover = nullptr;
    int32_t crownX = 0, crownY = 0, tokensLeft = 0;
    bool lookedPlayable = false;
    std::string card;
};

struct State
{
    bool active = false;
    std::vector<AutoPlayItem> items;
    size_t next = 0;
    bool finishedReported = false;
    std::string scene;
    double sceneSince = 0.0;
    double panelSince = -1.0;
    double resultSince = -1.0;
    double lastPress = -100.0;
    std::string lastWhat;
    int samePresses = 0;
    bool resultPressed = false;
    bool levelPressed = false;
    // The press this frame leaves the result: the item is played.
    bool finalPress = false;
    // A lost stage is retried once.
    bool retried = false;
    double nodePressed = -100.0;
    std::string resultText;
    bool tutorialResultPressed = false;
    // The table's panel button last seen waiting, and since when.
    std::string waiting;
    double waitingSince = -1.0;
    // The lobby: since when it shows the connected buttons, and whether the challenge went.
    double connectedSince = -1.0;
    bool challengePressed = false;
    bool guestPressed = false;
    // The account item: its new name, the panel's presses made, the leaderboard's lists seen (0-2).
    std::string accountName;
    bool accountSignInPressed = false;
    bool accountRegisterPressed = false;
    bool accountReported = false;
    bool wrongPasswordTyped = false;
    bool wrongPasswordPressed = false;
    int leaderboardLists = 0;
    PressWatch watch;
    int turnsPassedOnPlayable = 0;
    bool idleReported = false;
};

State& S_()
{
    static State s;
    return s;
}

bool Alive(S::Object* o)
{
    return S::Object::op_Implicit(o);
}

bool Shown(S::GameObject* go)
{
    return Alive(go) && go->get_activeInHierarchy();
}

bool Shown(S::Component* c)
{
    return Alive(c) && Shown(c->get_gameObject());
}

// The middle of a UI element: an overlay canvas's world corners are screen pixels.
bool ButtonCentre(S::UI::Button* button, float& x, float& y)
{
    if (!Alive(button) || !button->get_gameObject()->get_activeInHierarchy() || !button->IsUsable())
        return false;
    auto* rect = sr::As<S::RectTransform>(button->get_transform());
    if (rect == nullptr)
        return false;
    auto* corners = sr::Array<S::Vector3>::New(4);
    rect->GetWorldCorners(corners);
    x = 0.5f * ((*corners)[0].x + (*corners)[2].x);
    y = 0.5f * ((*corners)[0].y + (*corners)[2].y);
    return true;
}

bool WorldCentre(S::GameObject* go, float& x, float& y)
{
    S::Camera* camera = S::Camera::get_main();
    if (!Alive(camera) || !Alive(go))
        return false;
    const S::Vector3 at = camera->WorldToScreenPoint(go->get_transform()->get_position());
    x = at.x;
    y = at.y;
    return true;
}

bool Touchable(S::GameObject* card)
{
    if (!Alive(card) || !card->get_activeInHierarchy())
        return false;
    auto* relay = S::Typed::GetComponent<TapRelay>(card);
    return Alive(relay) && relay->get_enabled() && !HandView::CardOf(card)->tapLocked;
}

// The next card a person presses: the selected card (its second press plays
// it), else the first card drawn as one that can be played (its art shown,
// bright), else the first empty draw slot (a dealt card not yet taken in,
// whose press takes it into the hand and the turn).
S::GameObject* NextCard(ObjectRow* cards)
{
    S::GameObject* bright = nullptr;
    S::GameObject* slot = nullptr;
    for (S::GameObject* card : *sr::Ref<ObjectRow>(cards))
    {
        if (!Touchable(card))
            continue;
        if (HandView::CardOf(card)->state == Game::CardState::Selected && HandView::ShowsFace(card))
            return card;
        if (bright == nullptr && HandView::LooksPlayable(card))
            bright = card;
        if (slot == nullptr && !HandView::ShowsFace(card))
            slot = card;
    }
    return bright != nullptr ? bright : slot;
}

// The card of `cards` holding the hand's card the computer would play at its
// hardest level for the side to move, else an empty draw slot when it would
// draw; null when it would pass or its card is not there to press.
S::GameObject* BestCard(ObjectRow* cards, Game::GameMode* game)
{
    Game::PlayerHand* mover = game->current;
    Game::PlayerHand* other = mover == game->player1 ? game->player2 : game->player1;
    Game::BoardCoord* crown = sr::Ref<Game::BoardCell>(sr::Ref<Game::Board>(game->board)->crown)->coord;
    const int32_t index = Game::AiOpponent::Instance()->ChooseMove(2, game->board, crown, mover, other);
    Game::Card* chosen = index >= 0 && index < mover->cards->get_Length() ? (*mover->cards)[index] : nullptr;
    for (S::GameObject* card : *sr::Ref<ObjectRow>(cards))
        if (Touchable(card) && (chosen != nullptr ? HandView::CardOf(card) == chosen : !HandView::ShowsFace(card)))
            return card;
    return nullptr;
}

// Where the side to move's next card lies on screen, and what it is. A press on
// a card drawn as playable is watched: the turn it passes must have moved the crown.
bool PressNextCard(State& s, ObjectRow* cards, Game::GameMode* game, float& x, float& y, std::string& what)
{
    S::GameObject* card = NextCard(cards);
    // A stage played ":best": player one's fresh choice is the computer's own (a selected card is pressed again).
    const AutoPlayItem* item = s.next < s.items.size() ? &s.items[s.next] : nullptr;
    if (item != nullptr && item->text == "best" && game->current == game->player1 &&
        (card == nullptr || HandView::CardOf(card)->state != Game::CardState::Selected))
        if (S::GameObject* best = BestCard(cards, game))
            card = best;
    if (card == nullptr)
        return false;
    Game::Card* model = HandView::CardOf(card);
    what = model->state == Game::CardState::Selected ? "a selected card" : HandView::ShowsFace(card) ? "a card of player one" : "an empty draw slot";
    if (!WorldCentre(card, x, y))
        return false;
    Game::BoardCoord* crown = sr::Ref<Game::BoardCell>(sr::Ref<Game::Board>(game->board)->crown)->coord;
    s.watch = PressWatch{true, game->current, crown->x, crown->y, game->tokensLeft, HandView::LooksPlayable(card),
                         sr::ToUtf8(model->ToString())};
    return true;
}

// A watched press whose turn has passed: a card that looked playable must have moved the crown.
void CheckWatchedPress(State& s)
{
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    if (!s.watch.active || game == nullptr || game->current == s.watch.mover)
        return;
    s.watch.active = false;
    Game::BoardCoord* crown = sr::Ref<Game::BoardCell>(sr::Ref<Game::Board>(game->board)->crown)->coord;
    const bool moved = crown->x != s.watch.crownX || crown->y != s.watch.crownY || game->tokensLeft != s.watch.tokensLeft;
    if (s.watch.lookedPlayable && !moved)
    {
        ++s.turnsPassedOnPlayable;
        Game::LogError("Autoplay: a press on a card drawn as playable (" + s.watch.card + ") passed the turn without a move");
    }
}

const AutoPlayItem* Current(State& s)
{
    return s.next < s.items.size() ? &s.items[s.next] : nullptr;
}

bool PressInMenu(State& s, double now, float& x, float& y, std::string& what)
{
    auto* menu = S::Typed::FindObjectOfType<MainMenuController>();
    const AutoPlayItem* item = Current(s);
    // A pressed start is loading its scene, and a second press would start a second one.
    if (!Alive(menu) || now - s.sceneSince < kMenuSettle || item == nullptr || s.levelPressed)
        return false;
    using Kind = AutoPlayItem::Kind;
    if (item->kind == Kind::Duel)
    {
        what = item->Name();
        return ButtonCentre(menu->modeButton5, x, y);
    }
    if (item->kind == Kind::OnlineChallenge || item->kind == Kind::OnlineAccept || item->kind == Kind::Account ||
        item->kind == Kind::WrongPassword)
    {
        what = item->Name();
        return ButtonCentre(menu->modeButton4, x, y);
    }
    if (item->kind != Kind::Computer)
    {
        what = "the main menu's stage map button";
        return ButtonCentre(menu->modeButton3, x, y);
    }
    if (!Shown(menu->computerPanel))
    {
        s.panelSince = -1.0;
        what = "the main menu's computer button";
        return ButtonCentre(menu->modeButton2, x, y);
    }
    if (s.panelSince < 0.0)
        s.panelSince = now;
    if (now - s.panelSince < kPanelSettle)
        return false;
    auto* panel = S::Typed::GetComponent<ComputerPanel>(menu->computerPanel->get_gameObject());
    if (!Alive(panel))
        return false;
    const int level = item->value;
    S::UI::Button* buttons[] = {panel->difficulty0Button, panel->difficulty1Button, panel->difficulty2Button};
    what = item->Name();
    return level >= 0 && level <= 2 && ButtonCentre(buttons[level], x, y);
}

bool OnScreen(float x, float y)
{
    return x >= 0.0f && y >= 0.0f && x < float(S::Screen::get_width()) && y < float(S::Screen::get_height());
}

// The stage map: the item's node, then the start control of its information panel.
bool PressInMap(State& s, double now, float& x, float& y, std::string& what)
{
    auto* map = S::Typed::FindObjectOfType<StageMapController>();
    const AutoPlayItem* item = Current(s);
    if (!Alive(map) || map->starting || s.levelPressed || item == nullptr || now - s.sceneSince < kMapSettle ||
        now - s.nodePressed < kNodeSettle)
        return false;
    using Kind = AutoPlayItem::Kind;
    if (item->kind != Kind::Guided && item->kind != Kind::Stage)
    {
        if (s.waiting != "map")
        {
            s.waiting = "map";
            Game::LogInfo("Autoplay: stuck, " + item->Name() + " cannot be started from the stage map");
        }
        return false;
    }
    const int target = item->kind == Kind::Guided ? -1 : item->value - 1;
    if (target + 2 >= sr::Ref<NodeArray>(map->nodes)->get_Length())
        return false;
    if (Shown(map->infoPanel))
    {
        auto* ref = S::Typed::GetComponent<StageNodeRef>(map->infoPanel);
        if (Alive(ref) && ref->entry != nullptr && ref->entry->level == target)
        {
            // A stage starts from the map's Play button, the guided match from its node's start control.
            if (item->kind == Kind::Stage && ButtonCentre(map->secondButton, x, y))
            {
                what = item->Name();
                return true;
            }
            S::Transform* start = map->infoPanel->get_transform()->Find(sr::Str("InfoStart"));
            if (Alive(start) && WorldCentre(start->get_gameObject(), x, y) && OnScreen(x, y))
            {
                what = item->Name();
                return true;
            }
            return false;
        }
    }
    S::GameObject* node = (*map->nodes)[target + 2];
    if (!WorldCentre(node, x, y) || !OnScreen(x, y))
        return false;
    s.nodePressed = now;
    what = "the stage map's node of " + item->Name();
    return true;
}

// A panel's button is pressed once the panel has stood `settle` seconds.
bool PressWhenSettled(State& s, double now, double settle, S::UI::Button* button, const char* name, float& x, float& y, std::string& what)
{
    if (s.waiting != name)
    {
        s.waiting = name;
        s.waitingSince = now;
    }
    if (now - s.waitingSince < settle || !ButtonCentre(button, x, y))
        return false;
    what = name;
    return true;
}

// A result panel's button once the panel has stood long enough and the screen
// check of the result has passed or failed: leaving the panel earlier would
// leave the result unchecked. A check that never ends (the crown still in
// flight) does not hold the run for ever: the panel is left unchecked, which
// the run's count of checked results reports.
bool PressResult(State& s, double now, S::UI::Button* button, const char* name, System::String* text, bool final, float& x, float& y,
                 std::string& what)
{
    if (s.resultSince < 0.0)
        s.resultSince = now;
    const double stood = now - s.resultSince;
    // Scores still counting are progress: a slow machine shows a high score's
    // count over more seconds, so the check waits for it (within a bound).
    const bool counting = PieceAnimator::CountsRunning() > 0 && stood < kResultCountLimit;
    const bool checking = PlaySceneCheck::Pending() && (stood < kResultSettle + 2.0 * PlaySceneCheck::kSettleLimit || counting);
    if (stood < kResultSettle || checking || !ButtonCentre(button, x, y))
        return false;
    PlaySceneCheck::Abandon();
    what = name;
    s.finalPress = final;
    s.resultText = text != nullptr ? sr::ToUtf8(text) : std::string();
    return true;
}

const char* WinnerWord(Game::GameMode* game)
{
    const int32_t winner = game->Winner();
    return winner == 2 ? "a draw" : winner == static_cast<int32_t>(sr::Ref<Game::PlayerHand>(game->player1)->colour) ? "won" : "lost";
}

bool PressInPlay(State& s, double now, float& x, float& y, std::string& what)
{
    auto* play = S::Typed::FindObjectOfType<PlaySceneController>();
    if (!Alive(play) || Game::MatchSession::GetInstance()->game == nullptr)
        return false;
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    if (Shown(play->aiResultPanel))
    {
        auto* panel = S::Typed::GetComponent<ResultPanel>(play->aiResultPanel->get_gameObject());
        return Alive(panel) && PressResult(s, now, panel->menuButton, "the result panel's menu button", panel->shownText, true, x, y, what);
    }
    if (Shown(play->duelResultPanel))
    {
        auto* panel = S::Typed::GetComponent<MatchResultPanel>(play->duelResultPanel->get_gameObject());
        return Alive(panel) && PressResult(s, now, panel->button2, "the two-player result's menu button", panel->shownText, true, x, y, what);
    }
    // A notice over the match (the opponent gone after the end): its button closes it.
    if (Alive(play->messageBox) && Shown(play->messageBox->get_gameObject()) && Alive(play->messageBox->button) &&
        Shown(play->messageBox->button->get_gameObject()))
        return PressWhenSettled(s, now, kPanelSettle, play->messageBox->button, "the message's button", x, y, what);
    // A broken connection: the panel's button closes it (a countdown's end decides the match).
    if (Alive(play->disconnectPanel) && Shown(play->disconnectPanel->get_gameObject()))
        return PressWhenSettled(s, now, kPanelSettle, play->disconnectPanel->closeButton, "the disconnect panel's button", x, y, what);
    // A time-out or a player who did not come back: the panel's button leads on to the online result.
    // The press names what the panel says and both turn clocks (this device's player's first),
    // which both devices of a match must show alike.
    if (Alive(play->timeoutPanel) && Shown(play->timeoutPanel->get_gameObject()))
    {
        if (!PressWhenSettled(s, now, kPanelSettle, play->timeoutPanel->closeButton, "the time-out panel's button", x, y, what))
            return false;
        const auto shown = [](S::TextMesh* text) { return Alive(text) && text->get_text() != nullptr ? sr::ToUtf8(text->get_text()) : std::string(); };
        auto* clock = S::Typed::FindObjectOfType<OnlineTurnClock>();
        const std::string said = Alive(play->timeoutPanel->messageText) ? sr::ToUtf8(play->timeoutPanel->messageText->get_content()) : std::string();
        what += " (\"" + said + "\"; turn clocks \"" + (Alive(clock) ? shown(clock->textOne) : std::string()) + "\" and \"" +
                (Alive(clock) ? shown(clock->textTwo) : std::string()) + "\")";
        return true;
    }
    // The online result: shown at the match's end, or when a forfeit or a leave decided it.
    if (Alive(play->onlineResultPanel) && Shown(play->onlineResultPanel->get_gameObject()) &&
        (play->gameOverShown || play->onlineResultPanel->resultShown || play->onlineResultPanel->opponentLeft))
    {
        auto* panel = play->onlineResultPanel;
        if (s.resultSince < 0.0)
        {
            // The pair is this device's player first; the line names them by colour, as both devices see them.
            Game::ScorePair* scores = game->Scores();
            const bool localIsColourZero = static_cast<int32_t>(sr::Ref<Game::PlayerHand>(game->player1)->colour) == 0;
            const int32_t zero = localIsColourZero ? scores->scoreA : scores->scoreB;
            const int32_t one = localIsColourZero ? scores->scoreB : scores->scoreA;
            Game::LogInfo("Autoplay: final scores colour 0 " + std::to_string(zero) + ", colour 1 " + std::to_string(one) +
                          " after " + std::to_string(sr::Ref<Game::GameModeE>(sr::As<Game::GameModeE>(game))->history->get_Count()) + " moves");
        }
        System::String* text = Alive(panel->resultText) ? panel->resultText->get_content() : panel->shownResult;
        S::UI::Button* leave = Shown(panel->leaveButton) ? panel->leaveButton : panel->secondLeaveButton;
        // A signed-in player's line follows the statistics' answer, which a loaded
        // machine brings seconds after the panel: leaving first reports no result.
        if (s.resultSince < 0.0)
            s.resultSince = now;
        const bool lineDue = (text == nullptr || sr::ToUtf8(text).empty()) && now - s.resultSince < kResultLineLimit;
        if (!lineDue && PressResult(s, now, leave, "the online result's leave button", text, true, x, y, what))
            return true;
        if (now - s.resultSince > 30.0 && s.waiting != "online result")
        {
            s.waiting = "online result";
            auto state = [](S::UI::Button* b) {
                return std::string(!Alive(b) ? "none" : !Shown(b) ? "hidden" : b->IsUsable() ? "usable" : "not usable");
            };
            Game::LogInfo("Autoplay: the online result's leave button is " + state(panel->leaveButton) + ", the second one " +
                          state(panel->secondLeaveButton) + ", the rematch button " + state(panel->rematchButton));
        }
        return false;
    }
    if (Shown(play->guidedResultPanel))
    {
        auto* panel = S::Typed::GetComponent<ProgressResultPanel>(play->guidedResultPanel->get_gameObject());
        return Alive(panel) &&
               PressResult(s, now, panel->menuButton, "the guided result's menu button", sr::Str(WinnerWord(game)), true, x, y, what);
    }
    if (Shown(play->stageResultPanel))
    {
        auto* panel = S::Typed::GetComponent<StageResultScreen>(play->stageResultPanel->get_gameObject());
        if (!Alive(panel))
            return false;
        S::Transform* holder = panel->get_transform()->GetChild(0)->Find(sr::Str(kResultTextName));
        auto* label = Alive(holder) ? S::Typed::GetComponent<S::UI::Text>(holder) : nullptr;
        System::String* text = Alive(label) ? label->get_content() : nullptr;
        if (Shown(panel->nextButton))
            return PressResult(s, now, panel->nextButton, "the stage result's next button", text, true, x, y, what);
        if (!s.retried && PressResult(s, now, panel->retryButton, "the stage result's retry button", text, false, x, y, what))
        {
            s.retried = true;
            Game::LogInfo("Autoplay: " + s.items[s.next].Name() + " ended \"" + s.resultText + "\", retrying it");
            return true;
        }
        return s.retried && PressResult(s, now, panel->menuButton, "the stage result's map button", text, true, x, y, what);
    }
    if (Shown(play->pagesPanel))
        return PressWhenSettled(s, now, kPanelSettle, play->pagesPanel->nextButton, "the pages' next button", x, y, what);
    if (Shown(play->noticePanel))
    {
        auto* notice = S::Typed::GetComponent<MatchNotice>(play->noticePanel->get_gameObject());
        return Alive(notice) && PressWhenSettled(s, now, kPanelSettle, notice->closeButton, "the notice's button", x, y, what);
    }
    s.resultSince = -1.0;
    s.waiting.clear();
    // Each move's screen is checked before the next move is made.
    if (play->gameOverShown || play->crownInFlight || PlaySceneCheck::Pending())
        return false;
    const AutoPlayItem* playing = Current(s);
    if (auto* online = sr::As<Game::GameModeE>(game); online != nullptr && playing != nullptr && playing->value > 0 &&
        game->current == game->player1 && online->history->get_Count() >= playing->value)
    {
        if (!s.idleReported)
        {
            s.idleReported = true;
            Game::LogInfo("Autoplay: idle after " + std::to_string(online->history->get_Count()) + " moves, until this side's turn clock runs out");
        }
        return false;
    }
    if (game->current == game->player1)
        return PressNextCard(s, play->cardsOne, game, x, y, what);
    // Two players at one device: the second side is pressed as well.
    const AutoPlayItem* item = Current(s);
    if (item != nullptr && item->kind == AutoPlayItem::Kind::Duel && game->current == game->player2)
    {
        if (!PressNextCard(s, play->cardsTwo, game, x, y, what))
            return false;
        what += " (player two)";
        return true;
    }
    return false;
}

// A finished, level board on both devices of an online match: each colour holds
// a pair of tokens in its own corner (equal groups, small scores the displays
// count up to at once), no token is left.
void PrepareLevelEnd(Game::GameMode* mode)
{
    for (const auto& [x, y, owner] : {std::tuple{0, 0, Game::CellOwner::ColourA}, std::tuple{0, 1, Game::CellOwner::ColourA},
                                      std::tuple{8, 8, Game::CellOwner::ColourB}, std::tuple{8, 7, Game::CellOwner::ColourB}})
        mode->board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner = owner;
    mode->tokensLeft = 0;
}

// The tutorial's table: its guide panels' buttons, player one's guided card
// (or the empty slot of a draw step), the end panel's button, then the
// result's menu button.
bool PressInTable(State& s, double now, float& x, float& y, std::string& what)
{
    auto* table = S::Typed::FindObjectOfType<TableController>();
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    if (!Alive(table) || game == nullptr || now - s.sceneSince < kMenuSettle)
        return false;
    // The result lies under the end panel until the end panel's button is pressed.
    if (Shown(table->endPanel))
    {
        S::Transform* holder = table->endPanel->get_transform()->GetChild(0)->GetChild(2);
        return PressWhenSettled(s, now, kPanelSettle, S::Typed::GetComponent<S::UI::Button>(holder->get_gameObject()),
                                "the tutorial's end button", x, y, what);
    }
    if (Shown(table->resultPanel))
    {
        auto* result = S::Typed::GetComponent<ProgressResultPanel>(table->resultPanel);
        return Alive(result) && PressWhenSettled(s, now, kResultSettle, result->menuButton, "the tutorial result's menu button", x, y, what);
    }
    for (S::GameObject* panel : {table->introPanel, table->stepPanelA, table->stepPanelB})
        if (Shown(panel))
        {
            auto* guide = S::Typed::GetComponent<GuidePanel>(panel);
            return Alive(guide) && PressWhenSettled(s, now, kPanelSettle, guide->closeButton, "a guide panel's button", x, y, what);
        }
    s.waiting.clear();
    if (game->current != game->player1 || game->CheckGameOver())
        return false;
    return PressNextCard(s, table->p1CardViews, game, x, y, what);
}

// The middle of any UI element under an overlay canvas.
bool RectCentre(S::Transform* transform, float& x, float& y)
{
    auto* rect = sr::As<S::RectTransform>(transform);
    if (!Alive(rect) || !rect->get_gameObject()->get_activeInHierarchy())
        return false;
    auto* corners = sr::Array<S::Vector3>::New(4);
    rect->GetWorldCorners(corners);
    x = 0.5f * ((*corners)[0].x + (*corners)[2].x);
    y = 0.5f * ((*corners)[0].y + (*corners)[2].y);
    return true;
}

// The leaderboard's rows as they read, for the log.
std::string LeaderboardRows(LeaderboardPanel* board)
{
    std::string rows;
    S::Transform* content = board->listContent;
    const int32_t count = Alive(content) ? content->get_childCount() : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        S::Transform* row = content->GetChild(i);
        auto* place = row->get_childCount() > 0 ? S::Typed::GetComponent<S::UI::Text>(row->GetChild(0)) : nullptr;
        auto* value = row->get_childCount() > 1 ? S::Typed::GetComponent<S::UI::Text>(row->GetChild(1)) : nullptr;
        if (Alive(place) && Alive(value))
            rows += (rows.empty() ? "" : ", ") + sr::ToUtf8(place->get_content()) + " " + sr::ToUtf8(value->get_content());
    }
    return rows;
}

// The account item in the lobby. Not connected: the sign-in button, a new name
// typed into the account panel (as a keyboard would: the field's text changes
// and its change event runs), its sign-in button, then the register step's
// button. Connected: a new account's welcome closed, the leaderboard button
// (the list around the player), then the leaderboard's own button (the top list).
bool PressAccountScreens(State& s, double now, ::OnlineLobbyController* lobby, float& x, float& y, std::string& what)
{
    auto* account = Alive(lobby->accountPanel) ? S::Typed::GetComponent<Game::AccountPanel>(lobby->accountPanel) : nullptr;
    if (!Alive(account) || now - s.sceneSince < kMenuSettle)
        return false;
    if (!lobby->connectedLook)
    {
        // Signing in (the lobby's connecting notice) or signed in and connecting: nothing to press.
        auto* notice = Alive(lobby->popup) ? S::Typed::GetComponent<PopupDialog>(lobby->popup) : nullptr;
        if (Shown(account->waitIndicator) || (Alive(notice) && Shown(notice->panel)) || Game::AccountService::SessionTicket != nullptr)
            return false;
        const AutoPlayItem* item = Current(s);
        const bool wrongPassword = item != nullptr && item->kind == AutoPlayItem::Kind::WrongPassword;
        if (wrongPassword && Shown(account->secondStep) && account->step == 1)
        {
            if (!s.wrongPasswordTyped)
            {
                if (Alive(account->passwordInput))
                    account->passwordInput->set_content(sr::Str("not-the-password"));
                Game::LogInfo("Autoplay: typing a wrong password");
                s.wrongPasswordTyped = true;
                return false;
            }
            if (!s.wrongPasswordPressed)
            {
                if (!PressWhenSettled(s, now, kPanelSettle, account->stepButton1, "the account panel's password button", x, y, what))
                    return false;
                s.wrongPasswordPressed = true;
                return true;
            }
            const std::string said = Alive(account->secondMessage) ? sr::ToUtf8(account->secondMessage->get_content()) : std::string();
            if (said != sr::ToUtf8(LocalizationManager::Get(sr::Str("account_wrong_password"))))
                return false;
            Game::LogInfo("Autoplay: the account panel says \"" + said + "\"");
            Game::LogInfo("Autoplay: wrong password played to its result \"refused\", now in the lobby");
            ++s.next;
            return false;
        }
        if (Shown(account->secondStep))
        {
            if (s.accountRegisterPressed)
                return false;
            if (account->step != 2)
            {
                if (!s.accountReported)
                    Game::LogInfo("Autoplay: stuck, the account panel asks for the password of " + s.accountName);
                s.accountReported = true;
                return false;
            }
            if (!PressWhenSettled(s, now, kPanelSettle, account->stepButton1, "the account panel's register button", x, y, what))
                return false;
            s.accountRegisterPressed = true;
            return true;
        }
        if (Shown(account->signInButton))
        {
            if (s.accountSignInPressed)
            {
                // Answered without a register step: the panel's message says why.
                if (!s.accountReported && Alive(account->nameMessage))
                    Game::LogInfo("Autoplay: stuck, the account panel says \"" + sr::ToUtf8(account->nameMessage->get_content()) + "\"");
                s.accountReported = true;
                return false;
            }
            System::String* typed = Alive(account->nameInput) ? account->nameInput->get_content() : nullptr;
            if (typed == nullptr || typed->get_Length() == 0)
            {
                if (s.accountName.empty() && wrongPassword)
                    s.accountName = item->text;
                if (s.accountName.empty())
                {
                    // A name no earlier run took: a backend keeps its accounts.
                    std::random_device random;
                    s.accountName = "auto_" + std::to_string(100000 + random() % 900000);
                }
                if (Alive(account->nameInput))
                    account->nameInput->set_content(sr::Str(s.accountName.c_str()));
                Game::LogInfo("Autoplay: typing the account name " + s.accountName);
                return false;
            }
            if (!PressWhenSettled(s, now, kPanelSettle, account->signInButton, "the account panel's sign-in button", x, y, what))
                return false;
            s.accountSignInPressed = true;
            return true;
        }
        return PressWhenSettled(s, now, kPanelSettle, lobby->button1, "the lobby's sign-in button", x, y, what);
    }
    auto* welcome = Alive(account->confirmPopup) ? S::Typed::GetComponent<PopupDialog>(account->confirmPopup) : nullptr;
    if (Alive(welcome) && Shown(welcome->button))
        return PressWhenSettled(s, now, kPanelSettle, welcome->button, "the welcome's button", x, y, what);
    auto* board = Alive(lobby->leaderboardPanel) ? S::Typed::GetComponent<LeaderboardPanel>(lobby->leaderboardPanel) : nullptr;
    if (!Alive(board))
        return false;
    if (!Shown(board->panel))
        return s.leaderboardLists == 0 && PressWhenSettled(s, now, kPanelSettle, lobby->button3, "the lobby's leaderboard button", x, y, what);
    if (Shown(board->spinner) || !Alive(board->listContent) || board->listContent->get_childCount() == 0 || !Alive(board->title))
        return false;
    const std::string title = sr::ToUtf8(board->title->get_content());
    const char* expected = s.leaderboardLists == 0 ? "leaderboard_around" : "leaderboard_top";
    if (title != sr::ToUtf8(LocalizationManager::Get(sr::Str(expected))))
        return false;
    if (s.leaderboardLists == 0)
    {
        if (!PressWhenSettled(s, now, kPanelSettle, board->firstButton, "the leaderboard's top list button", x, y, what))
            return false;
        Game::LogInfo("Autoplay: the leaderboard around the player shows " + LeaderboardRows(board));
        s.leaderboardLists = 1;
        return true;
    }
    // The rows of the list before are gone a frame after the new list came.
    if (s.panelSince < 0.0)
        s.panelSince = now;
    if (now - s.panelSince < kPanelSettle)
        return false;
    Game::LogInfo("Autoplay: the leaderboard's top list shows " + LeaderboardRows(board));
    Game::LogInfo("Autoplay: account played to its result \"signed in as " + sr::ToUtf8(Game::ProfileData::Instance()->displayName) +
                  "\", now in the lobby");
    s.leaderboardLists = 2;
    ++s.next;
    return false;
}

// The lobby, once connected: the challenger opens the player list and touches its
// first name; the other side waits for the challenge panel and presses accept.
bool PressInLobby(State& s, double now, float& x, float& y, std::string& what)
{
    using Kind = AutoPlayItem::Kind;
    const AutoPlayItem* item = Current(s);
    auto* lobby = S::Typed::FindObjectOfType<::OnlineLobbyController>();
    if (item == nullptr || !Alive(lobby))
        return false;
    if (item->kind == Kind::Account || item->kind == Kind::WrongPassword)
        return PressAccountScreens(s, now, lobby, x, y, what);
    if (!lobby->connectedLook)
    {
        // Not signed in: the sign-in button, then the account panel's play-without-account button.
        // A device that signed in before is signed in by the lobby itself: its answer
        // takes the backend's time, not the game's.
        s.connectedSince = -1.0;
        if (s.guestPressed || now - s.sceneSince < kMenuSettle || !Game::AccountService::StoredDeviceId().empty())
            return false;
        auto* account = Alive(lobby->accountPanel) ? S::Typed::GetComponent<Game::AccountPanel>(lobby->accountPanel) : nullptr;
        if (Alive(account) && Shown(account->thirdButton))
        {
            if (!PressWhenSettled(s, now, kPanelSettle, account->thirdButton, "the account panel's play-without-account button", x, y, what))
                return false;
            s.guestPressed = true;
            return true;
        }
        return PressWhenSettled(s, now, kPanelSettle, lobby->button1, "the lobby's sign-in button", x, y, what);
    }
    if (s.connectedSince < 0.0)
    {
        s.connectedSince = now;
        Game::LogInfo("Autoplay: in the lobby as " + sr::ToUtf8(lobby->status));
    }
    if (now - s.connectedSince < kMenuSettle)
        return false;
    if (item->kind == Kind::OnlineAccept)
    {
        auto* panel = S::Typed::FindObjectOfType<::ChallengePanel>();
        if (!Alive(panel) || panel->challenger == nullptr || !Alive(panel->acceptButton) || !Shown(panel->acceptButton))
            return false;
        return PressWhenSettled(s, now, kPanelSettle, panel->acceptButton, "the challenge's accept button", x, y, what);
    }
    if (item->kind != Kind::OnlineChallenge || s.challengePressed)
        return false;
    auto* list = Alive(lobby->playersPanel) ? S::Typed::GetComponent<::PlayerListPanel>(lobby->playersPanel) : nullptr;
    if (!Alive(list) || !list->isOpen)
    {
        s.panelSince = -1.0;
        what = "the lobby's players button";
        return ButtonCentre(lobby->button4, x, y);
    }
    if (s.panelSince < 0.0)
        s.panelSince = now;
    if (now - s.panelSince < kPanelSettle || !Alive(list->listContent) || list->listContent->get_childCount() == 0)
        return false;
    if (!RectCentre(list->listContent->GetChild(0), x, y))
        return false;
    what = "the first name of the player list";
    s.challengePressed = true;
    Game::LogInfo("Autoplay: challenging " + sr::ToUtf8((*list->listed)[0]));
    return true;
}
}

std::string AutoPlayItem::Name() const
{
    switch (kind)
    {
        case Kind::Computer:
            return "level " + std::to_string(value);
        case Kind::Duel:
            return "duel";
        case Kind::Guided:
            return "guided";
        case Kind::Stage:
            return "stage " + std::to_string(value);
        case Kind::OnlineChallenge:
            return "online challenge";
        case Kind::OnlineAccept:
            return "online accept";
        case Kind::Account:
            return "account";
        case Kind::WrongPassword:
            return "wrong password";
    }
    return std::string();
}

bool AutoPlay::Parse(const std::string& list, std::vector<AutoPlayItem>& items, std::string& error)
{
    using Kind = AutoPlayItem::Kind;
    items.clear();
    bool onMap = false;
    for (size_t start = 0; start <= list.size();)
    {
        const size_t comma = list.find(',', start);
        const size_t end = comma == std::string::npos ? list.size() : comma;
        const std::string word = list.substr(start, end - start);
        start = end + 1;
        AutoPlayItem item{Kind::Computer, 0};
        if (word.size() == 1 && word[0] >= '0' && word[0] <= '2')
            item = {Kind::Computer, word[0] - '0'};
        else if (word == "duel")
            item = {Kind::Duel, 0};
        else if (word == "guided")
            item = {Kind::Guided, 0};
        else if (word.rfind("online-challenge", 0) == 0 || word.rfind("online-accept", 0) == 0)
        {
            const bool challenge = word.rfind("online-challenge", 0) == 0;
            const std::string option = word.substr(challenge ? 16 : 13);
            item = {challenge ? Kind::OnlineChallenge : Kind::OnlineAccept, 0};
            if (option == ":tie")
                item.text = "tie";
            else if (option.rfind(":idle=", 0) == 0 && option.size() > 6 && option.size() <= 9 &&
                     option.find_first_not_of("0123456789", 6) == std::string::npos && std::stoi(option.substr(6)) > 0)
                item.value = std::stoi(option.substr(6));
            else if (!option.empty())
            {
                error = "\"" + word + "\" is not an item";
                return false;
            }
        }
        else if (word == "account")
            item = {Kind::Account, 0};
        else if (word.rfind("wrong-password=", 0) == 0 && word.size() > 15)
            item = {Kind::WrongPassword, 0, word.substr(15)};
        else if (const std::string number = word.substr(0, word.find(':')); number.rfind("stage", 0) == 0 &&
                 number.size() > 5 && number.size() <= 7 && number.find_first_not_of("0123456789", 5) == std::string::npos &&
                 std::stoi(number.substr(5)) >= 1 && std::stoi(number.substr(5)) <= 14 &&
                 (number.size() == word.size() || word.substr(number.size()) == ":best"))
            item = {Kind::Stage, std::stoi(number.substr(5)), number.size() == word.size() ? "" : "best"};
        else
        {
            error = "\"" + word + "\" is not an item";
            return false;
        }
        if (onMap && (item.kind == Kind::Computer || item.kind == Kind::Duel || item.kind == Kind::OnlineChallenge ||
                      item.kind == Kind::OnlineAccept || item.kind == Kind::Account || item.kind == Kind::WrongPassword))
        {
            error = "\"" + word + "\" cannot follow a stage: a stage ends on the stage map";
            return false;
        }
        if (!items.empty() && (items.back().kind == Kind::Account || items.back().kind == Kind::WrongPassword))
        {
            error = "\"" + word + "\" cannot follow " + items.back().Name() + ": it ends in the lobby";
            return false;
        }
        if (item.kind == Kind::Stage)
            onMap = true;
        else if (item.kind == Kind::Guided)
            onMap = false;
        items.push_back(item);
        if (comma == std::string::npos)
            break;
    }
    if (items.empty())
    {
        error = "no item given";
        return false;
    }
    return true;
}

void AutoPlay::Start(const std::vector<AutoPlayItem>& items)
{
    State& s = S_();
    s = State{};
    s.active = true;
    s.items = items;
    PlaySceneCheck::Reset();
    SceneWatch::Reset();
    TransformWrite::ResetRefusals();
    for (const AutoPlayItem& item : items)
        if (item.text == "tie" && (item.kind == AutoPlayItem::Kind::OnlineChallenge || item.kind == AutoPlayItem::Kind::OnlineAccept))
            Game::GameModeE::boardPreparation = &PrepareLevelEnd;
}

bool AutoPlay::Active()
{
    return S_().active;
}

bool AutoPlay::Finished()
{
    return S_().active && S_().finishedReported;
}

bool AutoPlay::NextPress(double now, float& x, float& y, std::string& what)
{
    State& s = S_();
    if (!s.active)
        return false;
    // A person waits while a scene loads: pressing then changes nothing, and on a
    // slow machine a long load would pass for a stuck run.
    if (PreloadManager* preload = GetPreloadManagerPtr(); preload != nullptr && preload->HasWork())
        return false;
    const std::string scene = sr::ToUtf8(Screens::ActiveSceneName());
    if (scene != s.scene)
    {
        // Leaving the play scene by a result panel's button ends the item.
        if (s.resultPressed)
        {
            Game::LogInfo("Autoplay: " + s.items[s.next].Name() + " played to its result \"" + s.resultText + "\", now in " + scene);
            ++s.next;
            s.resultPressed = false;
            s.retried = false;
        }
        // Leaving the table by its result's menu button ends the tutorial.
        if (s.tutorialResultPressed)
        {
            Game::LogInfo("Autoplay: the tutorial played to its end (completion " + std::to_string(Game::GameModeF::GetStoredInt()) +
                          ", menu unlocked " + std::to_string(Game::GameModeF::GetMenuUnlocked()) + "), now in " + scene);
            // The tutorial comes first, so every frame watched so far was the table's.
            Game::LogInfo("Scene watch in the tutorial table: " + SceneWatch::Summary());
            s.tutorialResultPressed = false;
        }
        s.scene = scene;
        s.sceneSince = now;
        s.waiting.clear();
        s.levelPressed = false;
        s.panelSince = s.resultSince = -1.0;
        s.nodePressed = -100.0;
        s.connectedSince = -1.0;
        s.watch.active = false;
    }
    CheckWatchedPress(s);
    const bool inMenu = scene == sr::ToUtf8(SceneNames::Get(SceneNames::kMainMenu));
    const bool inMap = scene == sr::ToUtf8(SceneNames::Get(SceneNames::kSetupList));
    if (s.next >= s.items.size())
    {
        // An online match's result leaves to the lobby.
        const bool inLobby = scene == sr::ToUtf8(SceneNames::Get(SceneNames::kLobby));
        if (!s.finishedReported && (inMenu || inMap || inLobby) && now - s.sceneSince >= kMenuSettle)
        {
            s.finishedReported = true;
            Game::LogInfo("Screen checks: " + std::to_string(PlaySceneCheck::Passed()) + " passed, " +
                          std::to_string(PlaySceneCheck::Failed()) + " failed; " + std::to_string(s.turnsPassedOnPlayable) +
                          " turns passed on a press of a card drawn as playable");
            Game::LogInfo("Scene watch: " + SceneWatch::Summary());
            Game::LogInfo("Autoplay: every item played, now in " + scene);
        }
        return false;
    }
    if (scene == sr::ToUtf8(SceneNames::Get(SceneNames::kPlay)))
        try
        {
            PlaySceneCheck::Poll(now);
            SceneWatch::Frame();
        }
        catch (const sr::ScriptException& exception)
        {
            Game::LogError("Screen check: " + sr::ExceptionMessage(exception.Object()));
        }
    else if (scene == sr::ToUtf8(SceneNames::Get(SceneNames::kTable)))
        SceneWatch::Frame();
    if (now - s.lastPress < kPressGap)
        return false;
    bool press = false;
    s.finalPress = false;
    // A script exception while looking is this frame's miss, not the run's end.
    try
    {
        if (scene == LocalizationBootLoader::kFirstScene)
        {
            // A click skips the video and a second one presses the start button in the middle.
            if (now - s.lastPress >= kIntroGap && now - s.sceneSince >= kIntroGap)
            {
                x = 0.5f * float(S::Screen::get_width());
                y = 0.5f * float(S::Screen::get_height());
                what = "the middle of the intro";
                press = true;
            }
        }
        else if (inMenu)
            press = PressInMenu(s, now, x, y, what);
        else if (inMap)
            press = PressInMap(s, now, x, y, what);
        else if (scene == sr::ToUtf8(SceneNames::Get(SceneNames::kPlay)))
            press = PressInPlay(s, now, x, y, what);
        else if (scene == sr::ToUtf8(SceneNames::Get(SceneNames::kTable)))
            press = PressInTable(s, now, x, y, what);
        else if (scene == sr::ToUtf8(SceneNames::Get(SceneNames::kLobby)))
            press = PressInLobby(s, now, x, y, what);
    }
    catch (const sr::ScriptException& exception)
    {
        Game::LogInfo("Autoplay: nothing to press (" + sr::ExceptionMessage(exception.Object()) + ")");
        return false;
    }
    if (!press)
        return false;
    s.lastPress = now;
    const bool card = what.find("card") != std::string::npos;
    s.samePresses = what == s.lastWhat && !card ? s.samePresses + 1 : 0;
    s.lastWhat = what;
    if (s.samePresses == kStuckPresses)
        Game::LogInfo("Autoplay: stuck, pressing " + what + " again and again");
    if (s.finalPress)
        s.resultPressed = true;
    else if (what == "the tutorial result's menu button")
        s.tutorialResultPressed = true;
    else if (what == s.items[s.next].Name())
    {
        s.levelPressed = true;
        Game::LogInfo("Autoplay: starting " + what);
    }
    return true;
}
}
