#include "Game/Presentation/MatchShots.h"

#include <optional>

#include "Game/Board.h"
#include "Game/GameMode.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/Table/TableController.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/ScreenShots.h"
#include "Game/Screens/TapRelay.h"
#include "Game/TutorialMode.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace Presentation
{
namespace
{
namespace S = SedgeEngine;
constexpr int32_t kShotSeed = 7;

bool Shown(S::Object* o)
{
    auto* go = sr::As<S::GameObject>(o);
    return S::Object::op_Implicit(go) && go->get_activeInHierarchy();
}

// Every cell the rule gives an owner takes it; the cells it answers nothing
// for stay as they are. How many cells it gave.
template<class Rule>
int32_t FillBoard(Game::GameMode* game, Rule rule)
{
    int32_t given = 0;
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 9; ++y)
            if (const std::optional<Game::CellOwner> owner = rule(x, y))
            {
                game->board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner = *owner;
                ++given;
            }
    return given;
}

// Colour 0 takes the first `zero` cells column by column, colour 1 the next `one`.
void Fill(Game::GameMode* game, int32_t zero, int32_t one)
{
    FillBoard(game, [&](int32_t x, int32_t y) -> std::optional<Game::CellOwner> {
        const int32_t i = x * 9 + y;
        return i < zero ? Game::CellOwner::ColourA : i < zero + one ? Game::CellOwner::ColourB : Game::CellOwner::Empty;
    });
}

// A board late in a match, before its scene is built: the cells off the
// crown's eight rays (most of them) taken in bands of both colours, the
// supply down to what is left of 52.
void Prefill(Game::GameMode* game)
{
    const int32_t taken = FillBoard(game, [](int32_t x, int32_t y) -> std::optional<Game::CellOwner> {
        const int32_t dx = x - 4, dy = y - 4;
        const bool onRay = dx == 0 || dy == 0 || dx == dy || dx == -dy;
        const bool near = dx >= -3 && dx <= 3 && dy >= -3 && dy <= 3;
        if ((onRay && near) || (near && (x + y) % 2 == 0))
            return std::nullopt;
        return (x + 2 * y) % 5 < 2 ? Game::CellOwner::ColourA : Game::CellOwner::ColourB;
    });
    game->tokensLeft = 52 - taken;
}

// A match of the mode started on the shots' seed: the same deal (and the same
// random tilts) on every run, so the picture is the same.
Game::GameMode* StartSeeded(Game::MatchSettings* settings)
{
    Game::GameRandom::Seed(kShotSeed);
    Game::MatchSession::Reset();
    return Game::MatchSession::GetInstance()->StartMatch(settings);
}

bool Touchable(S::GameObject* view)
{
    if (!S::Object::op_Implicit(view))
        return false;
    auto* relay = S::Typed::GetComponent<TapRelay>(view);
    return S::Object::op_Implicit(relay) && relay->get_enabled() && !HandView::CardOf(view)->tapLocked;
}

std::string Guide(int32_t untilStep)
{
    auto* table = S::Typed::FindObjectOfType<TableController>();
    auto* game = sr::As<Game::GameModeF>(Game::MatchSession::GetInstance()->game);
    if (!S::Object::op_Implicit(table) || game == nullptr)
        return "no guided match at the table";
    if (game->step >= untilStep)
        return {};
    for (S::GameObject* panel : {table->introPanel, table->stepPanelA, table->stepPanelB})
        if (Shown(panel))
        {
            sr::Ref<GuidePanel>(S::Typed::GetComponent<GuidePanel>(panel))->Close();
            return {};
        }
    if (game->current != game->player1)
        return {};
    S::GameObject* chosen = nullptr;
    ObjectRow* views = sr::Ref<ObjectRow>(table->p1CardViews);
    for (int32_t slot = 0; slot < views->get_Length(); ++slot)
    {
        S::GameObject* view = (*views)[slot];
        if (!Touchable(view))
            continue;
        const Game::CardState state = HandView::CardOf(view)->state;
        if (game->IsFreeStep() ? state == Game::CardState::Hidden : slot == game->GuidedSlot())
            chosen = view;
        else if (chosen == nullptr)
            chosen = view;
    }
    if (chosen == nullptr)
        return {};
    auto tap = [](S::GameObject* view) { sr::Ref<TapRelay>(S::Typed::GetComponent<TapRelay>(view))->OnTapped(); };
    tap(chosen);
    if (HandView::CardOf(chosen)->state == Game::CardState::Selected)
        tap(chosen);
    return {};
}

// The side to move's next card, pressed twice (selected, then played) as a
// person presses it, or an empty slot when no card can be played; nothing
// while the screen is busy or the computer moves.
std::string PlayNextCard()
{
    auto* play = S::Typed::FindObjectOfType<PlaySceneController>();
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    if (!S::Object::op_Implicit(play) || game == nullptr)
        return "no match in the play scene";
    if (!play->boardBuilt || play->crownInFlight || play->gameOverShown || game->CheckGameOver())
        return {};
    const bool two = PlaySceneController::ModeCode() == Game::kModeTwoPlayers;
    ObjectRow* views = game->current == game->player1 ? play->cardsOne : two && game->current == game->player2 ? play->cardsTwo : nullptr;
    if (views == nullptr)
        return {};
    // A playable card in hand, else an empty slot (drawing is the move left).
    S::GameObject* chosen = nullptr;
    S::GameObject* slot = nullptr;
    for (S::GameObject* view : *sr::Ref<ObjectRow>(views))
    {
        if (!Touchable(view))
            continue;
        Game::Card* card = HandView::CardOf(view);
        if (card->state == Game::CardState::Hidden)
            slot = slot != nullptr ? slot : view;
        else if (chosen == nullptr && sr::Ref<Game::Board>(game->board)->IsPlayable(game->current, card))
            chosen = view;
    }
    chosen = chosen != nullptr ? chosen : slot;
    if (chosen == nullptr)
        return {};
    auto tap = [](S::GameObject* view) { sr::Ref<TapRelay>(S::Typed::GetComponent<TapRelay>(view))->OnTapped(); };
    tap(chosen);
    if (HandView::CardOf(chosen)->state == Game::CardState::Selected)
        tap(chosen);
    return {};
}
}

bool MatchShots::Apply(const std::string& step, std::string& problem)
{
    if (step.rfind("computer:", 0) == 0)
    {
        StartSeeded(sr::New<Game::MatchSettings>(Game::kModeComputer, std::atoi(step.c_str() + 9)));
        return true;
    }
    if (step == "prefill")
    {
        Game::GameMode* game = Game::MatchSession::GetInstance()->game;
        if (game == nullptr)
            problem = "no match started";
        else
            Prefill(game);
        return true;
    }
    if (step.rfind("stage:", 0) == 0)
    {
        StartSeeded(sr::New<Game::MatchSettings>(Game::kModeLevel, std::atoi(step.c_str() + 6)));
        return true;
    }
    if (step == "duel")
    {
        StartSeeded(sr::New<Game::MatchSettings>(Game::kModeTwoPlayers, 0));
        return true;
    }
    if (step == "menu" || step == "leave")
    {
        auto* play = S::Typed::FindObjectOfType<PlaySceneController>();
        if (!S::Object::op_Implicit(play))
            problem = "no match in the play scene";
        else if (step == "menu")
            play->OpenMenu();
        else
            sr::Ref<GameMenuOverlay>(play->menuPanel)->ShowSubPanel();
        return true;
    }
    if (step == "play")
    {
        problem = PlayNextCard();
        return true;
    }
    if (step == "tutorial" || step == "tutorial:finished")
    {
        auto* game = StartSeeded(sr::New<Game::MatchSettings>(Game::kModeTutorial));
        // A guided match whose script is played out and whose tokens are all laid.
        if (step == "tutorial:finished")
        {
            Fill(game, 20, 12);
            game->tokensLeft = 0;
            sr::Ref<Game::GameModeF>(sr::As<Game::GameModeF>(game))->step = Game::kTutorialSteps;
        }
        return true;
    }
    if (step == "end:tutorial")
    {
        // The last turn ends in the model, whose game-over event the table answers with its end panel.
        Game::GameMode* game = Game::MatchSession::GetInstance()->game;
        if (!S::Object::op_Implicit(S::Typed::FindObjectOfType<TableController>()) || game == nullptr || !game->CheckGameOver())
            problem = "no finished guided match at the table";
        else
            game->EndTurn(game->current);
        return true;
    }
    if (step.rfind("guide:", 0) == 0)
    {
        problem = Guide(std::atoi(step.c_str() + 6));
        return true;
    }
    if (step.rfind("result:", 0) == 0)
    {
        auto* play = S::Typed::FindObjectOfType<PlaySceneController>();
        Game::GameMode* game = Game::MatchSession::GetInstance()->game;
        if (!S::Object::op_Implicit(play) || game == nullptr)
        {
            problem = "no match in the play scene";
            return true;
        }
        const std::string outcome = step.substr(7);
        if (outcome == "win")
            Fill(game, 30, 20);
        else if (outcome == "loss")
            Fill(game, 20, 30);
        else if (outcome == "draw")
            Fill(game, 25, 25);
        else
        {
            problem = "no outcome '" + outcome + "'";
            return true;
        }
        play->ShowResult();
        return true;
    }
    return false;
}

void MatchShots::Install()
{
    Screens::ScreenShots::matchSteps = &MatchShots::Apply;
}
}
