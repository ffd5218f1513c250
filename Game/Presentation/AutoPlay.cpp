#include "Game/Presentation/AutoPlay.h"

#include "Game/Board.h"
#include "Game/GameMode.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/Table/TableController.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/MainMenu.h"
#include "Game/Screens/SceneLoads.h"
#include "Game/Screens/SceneNames.h"
#include "Game/Screens/TapRelay.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/TutorialMode.h"
#include "Packages/UI/Controls/Button.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Transform.h"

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
constexpr double kPressGap = 0.6;
constexpr double kIntroGap = 1.5;
// A press that changes nothing this many times running means the run is stuck.
constexpr int kStuckPresses = 8;

struct State
{
    bool active = false;
    std::vector<int> levels;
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
    std::string resultText;
    bool tutorialResultPressed = false;
    // The table's panel button last seen waiting, and since when.
    std::string waiting;
    double waitingSince = -1.0;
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

// Player one's next card to press: a selected card (its second press plays
// it), else a card in hand whose target lies on the board, else a hidden card.
S::GameObject* NextCard(ObjectRow* cards, Game::GameMode* game)
{
    S::GameObject* inHand = nullptr;
    S::GameObject* hidden = nullptr;
    for (S::GameObject* card : *sr::Ref<ObjectRow>(cards))
    {
        if (!Touchable(card))
            continue;
        Game::Card* model = HandView::CardOf(card);
        if (model->state == Game::CardState::Selected)
            return card;
        if (model->state == Game::CardState::InHand && inHand == nullptr)
        {
            Game::BoardCell* target = sr::Ref<Game::Board>(game->board)->CardTarget(model);
            Game::BoardCoord* at = target != nullptr ? target->coord : nullptr;
            if (at != nullptr && at->x >= 0 && at->x <= 8 && at->y >= 0 && at->y <= 8)
                inHand = card;
        }
        if (model->state == Game::CardState::Hidden && hidden == nullptr)
            hidden = card;
    }
    return inHand != nullptr ? inHand : hidden;
}

// Where player one's next card lies on screen, and what it is.
bool PressNextCard(ObjectRow* cards, Game::GameMode* game, float& x, float& y, std::string& what)
{
    S::GameObject* card = NextCard(cards, game);
    if (card == nullptr)
        return false;
    what = HandView::CardOf(card)->state == Game::CardState::Selected ? "a selected card" : "a card of player one";
    return WorldCentre(card, x, y);
}

bool PressInMenu(State& s, double now, float& x, float& y, std::string& what)
{
    auto* menu = S::Typed::FindObjectOfType<MainMenuController>();
    if (!Alive(menu) || now - s.sceneSince < kMenuSettle)
        return false;
    if (s.next >= s.levels.size())
    {
        if (!s.finishedReported)
        {
            s.finishedReported = true;
            Game::LogInfo("Autoplay: every level played, back at the main menu");
        }
        return false;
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
    // A level pressed: its scene is loading, and a second press would start a second match.
    if (s.levelPressed)
        return false;
    const int level = s.levels[s.next];
    S::UI::Button* buttons[] = {panel->difficulty0Button, panel->difficulty1Button, panel->difficulty2Button};
    what = "level " + std::to_string(level);
    return level >= 0 && level <= 2 && ButtonCentre(buttons[level], x, y);
}

bool PressInPlay(State& s, double now, float& x, float& y, std::string& what)
{
    auto* play = S::Typed::FindObjectOfType<PlaySceneController>();
    if (!Alive(play) || Game::MatchSession::GetInstance()->game == nullptr)
        return false;
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    if (Shown(play->aiResultPanel))
    {
        if (s.resultSince < 0.0)
            s.resultSince = now;
        if (now - s.resultSince < kResultSettle)
            return false;
        auto* panel = S::Typed::GetComponent<ResultPanel>(play->aiResultPanel->get_gameObject());
        if (!Alive(panel) || !ButtonCentre(panel->menuButton, x, y))
            return false;
        what = "the result panel's menu button";
        s.resultText = panel->shownText != nullptr ? sr::ToUtf8(panel->shownText) : std::string();
        return true;
    }
    s.resultSince = -1.0;
    if (play->gameOverShown || game->current != game->player1 || play->crownInFlight)
        return false;
    return PressNextCard(play->cardsOne, game, x, y, what);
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
    return PressNextCard(table->p1CardViews, game, x, y, what);
}
}

void AutoPlay::Start(const std::vector<int>& levels)
{
    State& s = S_();
    s = State{};
    s.active = true;
    s.levels = levels;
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
    const std::string scene = sr::ToUtf8(Screens::ActiveSceneName());
    if (scene != s.scene)
    {
        // Leaving the play scene by the result panel's button ends the level.
        if (s.resultPressed)
        {
            Game::LogInfo("Autoplay: level " + std::to_string(s.levels[s.next]) + " played to its result \"" + s.resultText +
                          "\", now in " + scene);
            ++s.next;
            s.resultPressed = false;
        }
        // Leaving the table by its result's menu button ends the tutorial.
        if (s.tutorialResultPressed)
        {
            Game::LogInfo("Autoplay: the tutorial played to its end (completion " + std::to_string(Game::GameModeF::GetStoredInt()) +
                          ", menu unlocked " + std::to_string(Game::GameModeF::GetMenuUnlocked()) + "), now in " + scene);
            s.tutorialResultPressed = false;
        }
        s.scene = scene;
        s.sceneSince = now;
        s.waiting.clear();
        s.levelPressed = false;
        s.panelSince = s.resultSince = -1.0;
    }
    if (now - s.lastPress < kPressGap)
        return false;
    bool press = false;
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
        else if (scene == sr::ToUtf8(SceneNames::Get(SceneNames::kMainMenu)))
            press = PressInMenu(s, now, x, y, what);
        else if (scene == sr::ToUtf8(SceneNames::Get(SceneNames::kPlay)))
            press = PressInPlay(s, now, x, y, what);
        else if (scene == sr::ToUtf8(SceneNames::Get(SceneNames::kTable)))
            press = PressInTable(s, now, x, y, what);
    }
    catch (const sr::ScriptException& exception)
    {
        Game::LogInfo("Autoplay: nothing to press (" + sr::ExceptionMessage(exception.Object()) + ")");
        return false;
    }
    if (!press)
        return false;
    s.lastPress = now;
    s.samePresses = what == s.lastWhat && what != "a card of player one" && what != "a selected card" ? s.samePresses + 1 : 0;
    s.lastWhat = what;
    if (s.samePresses == kStuckPresses)
        Game::LogInfo("Autoplay: stuck, pressing " + what + " again and again");
    if (what == "the result panel's menu button")
        s.resultPressed = true;
    else if (what == "the tutorial result's menu button")
        s.tutorialResultPressed = true;
    else if (what.rfind("level ", 0) == 0)
    {
        s.levelPressed = true;
        Game::LogInfo("Autoplay: starting " + what);
    }
    return true;
}
}
