/*
 * Turns cell ownership into sprite folders and runs the alpha tweens of the cell tokens.
 * FlipCrownCell swaps the sprite, and FadeInToken fades it in and hands over to FlipDone, which
 * raises FlipFinished and queues two blinks. Separately, Blink keeps a marked cell pulsing by
 * starting itself again from its own completion callback. That loop shares no handle with its
 * callers: it reads the mark on the cell's record at each turn, so ClearMarks is what stops it.
 */
#include "Game/Presentation/Match/CellTokenView.h"

#include <string>

#include "Game/Cards.h"
#include "Game/GameMode.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Screens/TapRelay.h"
#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTween.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"

using SedgeEngine::GameObject;

namespace
{
constexpr int kCircIn = LeanTweenEase::easeInCirc;

Game::GameMode* RunningGame()
{
    return sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game);
}

// Whether the running match's cell at `coord` holds no token (false without a match).
bool StillEmpty(Game::BoardCoord* coord)
{
    // Unlike RunningGame, this reads the game pointer directly and tests it, because a blink's
    // callback may come when no match is running.
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    if (game == nullptr || game->board == nullptr || coord == nullptr)
        return false;
    Game::BoardCell* cell = game->board->GetCell(coord);
    return cell != nullptr && cell->owner == Game::CellOwner::Empty;
}

// Visits the grid row by row and passes on each entry as it is stored; the callbacks do their own
// checks on the object.
template<class F>
void ForEachCell(CellGrid* cells, F f)
{
    cells = sr::Ref<CellGrid>(cells);
    for (int32_t x = 0; x < cells->Rows(); ++x)
        for (int32_t y = 0; y < cells->Columns(); ++y)
            f((*cells)(x, y));
}
}

const char* CellTokenView::FolderForOwner(int32_t owner)
{
    // Codes 0, 1 and 3 have folders of their own; 2, -1 or a code added later falls to the
    // default, so a path can be built for any value.
    switch (owner)
    {
        case 0:
            return Presentation::kColour0Folder;
        case 1:
            return Presentation::kColour1Folder;
        case 3:
            return Presentation::kFourthFolder;
        default:
            return Presentation::kNeutralFolder;
    }
}

// Reads the owner from the running match's board at the time of the call, so the answer changes as
// soon as the model does.
System::String* CellTokenView::FolderFor(Game::BoardCoord* coord)
{
    Game::BoardCell* cell = sr::Ref<Game::Board>(RunningGame()->board)->GetCell(coord);
    return sr::Str(FolderForOwner(static_cast<int32_t>(sr::Ref<Game::BoardCell>(cell)->owner)));
}

// The board's crown must already stand on its new cell, since the crown's coordinate picks the
// token. The colour comes from the game's current player, so this has to run before the turn
// passes on.
void CellTokenView::FlipCrownCell(CellGrid* cells)
{
    Game::GameMode* game = RunningGame();
    Game::BoardCoord* at = sr::Ref<Game::BoardCoord>(sr::Ref<Game::BoardCell>(sr::Ref<Game::Board>(game->board)->crown)->coord);
    GameObject* token = (*sr::Ref<CellGrid>(cells))(at->x, at->y);
    // Without a current player the first colour is used.
    const bool colour0 = game->current == nullptr || game->current->colour == Game::PlayerColour::ColourA;
    auto* renderer = SedgeEngine::Typed::GetComponent<SedgeEngine::SpriteRenderer>(token);
    SedgeEngine::Sprite* current = renderer != nullptr ? renderer->get_sprite() : nullptr;
    if (SedgeEngine::Object::op_Implicit(current))
    {
        std::string path = Presentation::kCellSpritePrefix;
        path += colour0 ? Presentation::kColour0Folder : Presentation::kColour1Folder;
        path += Presentation::kCellSpriteSeparator;
        // The cell's label is the last part of its sprite's name (the store names sprites by their path).
        const std::string name = sr::ToUtf8(current->get_name());
        // Keeps what follows the last slash: "x/y/c7" gives "c7", and a name with no slash is
        // taken whole. The label stays the same while the folder before it changes colour.
        path += name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
        renderer->set_sprite(SedgeEngine::Resources::Load<SedgeEngine::Sprite>(sr::Str(path.c_str())));
    }
    // The fade runs even when the token had no sprite to swap, so FlipFinished is raised in that
    // case too.
    FadeInToken(token, 0.8f);
}

// The tween starts from the alpha the token has at that moment; a token that is already opaque
// shows no fade, but FlipDone still follows after the given seconds.
void CellTokenView::FadeInToken(GameObject* token, float seconds)
{
    LeanTween::alpha(token, 1.0f, seconds)
        ->setEase(kCircIn)
        ->setOnComplete(System::Action<System::Object*>::FromLambda([this](System::Object* t) { FlipDone(t); }), token);
}

// The event goes out before the blinks are queued, so listeners do not wait for them. The delays
// chain four tweens of 0.2 s: down from 0.2 to 0.4 s, up to 0.6, down to 0.8 and up to 1.0.
// Changing one duration means moving the delays after it.
void CellTokenView::FlipDone(System::Object* tokenObject)
{
    auto* token = static_cast<GameObject*>(tokenObject);
    RaiseFlipFinished();
    Dim(token, 0.2f, 0.2f);
    LeanTween::alpha(token, 1.0f, 0.2f)->setDelay(0.4f)->setEase(kCircIn);
    Dim(token, 0.2f, 0.6f);
    LeanTween::alpha(token, 1.0f, 0.2f)->setDelay(0.8f)->setEase(kCircIn);
}

void CellTokenView::Dim(GameObject* token, float seconds, float delay)
{
    LeanTween::alpha(token, 0.2f, seconds)->setDelay(delay)->setEase(kCircIn);
}

void CellTokenView::RaiseFlipFinished()
{
    FlipFinished.Raise();
}

// One turn lasts 1.2 s: down to `low` in 0.6 s, then back to full alpha in 0.6 s, after which the
// callback starts the next. The mark is read only between turns, so a cleared mark can take up to
// 1.2 s to show.
void CellTokenView::Blink(GameObject* cell, float low, bool empty)
{
    auto* holder = SedgeEngine::Typed::GetComponent<CellHolder>(sr::Ref<GameObject>(cell));
    if (!SedgeEngine::Object::op_Implicit(holder) || holder->cellRecord == nullptr)
        return;
    // The loop ends at the first turn that finds the mark cleared. Its turns end
    // at full alpha: an empty target's ghost token goes with the mark, unless a
    // token was placed there meanwhile (a selection left without its play).
    if (holder->cellRecord->marked == 0)
    {
        // Both tests are needed: `empty` tells how the blink was started, StillEmpty how the cell
        // stands now. A token placed in between keeps its full alpha.
        if (empty && StillEmpty(holder->cellRecord->coord))
            if (auto* sprite = SedgeEngine::Typed::GetComponent<SedgeEngine::SpriteRenderer>(cell))
            {
                SedgeEngine::Color colour = sprite->get_color();
                colour.a = 0.0f;
                sprite->set_color(colour);
            }
        return;
    }
    LeanTween::alpha(cell, low, 0.6f);
    LeanTween::alpha(cell, 1.0f, 0.6f)
        ->setDelay(0.6f)
        ->setOnComplete(System::Action<System::Object*>::FromLambda([this, empty](System::Object* c) {
                            auto* next = static_cast<GameObject*>(c);
                            if (empty)
                                BlinkEmpty(next);
                            else
                                BlinkOccupied(next);
                        }),
                        cell);
}

// An occupied cell dips only to 0.2, so its token stays visible throughout; BlinkEmpty goes down
// to 0.
void CellTokenView::BlinkOccupied(GameObject* cell)
{
    Blink(cell, 0.2f, false);
}

void CellTokenView::BlinkEmpty(GameObject* cell)
{
    Blink(cell, 0.0f, true);
}

// Touches the model's records only. Running tweens are left to finish their turn and then find the
// mark gone.
void CellTokenView::ClearMarks(CellGrid* cells)
{
    ForEachCell(cells, [](GameObject* cell) {
        auto* holder = SedgeEngine::Typed::GetComponent<CellHolder>(sr::Ref<GameObject>(cell));
        if (SedgeEngine::Object::op_Implicit(holder) && holder->cellRecord != nullptr)
            holder->cellRecord->marked = 0;
    });
}

// Cells without a TapRelay are passed over.
void CellTokenView::SetCellsEnabled(CellGrid* cells, bool on)
{
    ForEachCell(cells, [on](GameObject* cell) {
        if (auto* relay = SedgeEngine::Typed::GetComponent<TapRelay>(sr::Ref<GameObject>(cell)))
            relay->set_enabled(on);
    });
}

void RegisterCellTokenView(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    RegisterTapRelay(image);
    sr::DefineClass<CellHolder, MonoBehaviour>(image, "", "CellHolder").Field("cellRecord", &CellHolder::cellRecord);
    sr::DefineClass<CellTokenView, MonoBehaviour>(image, "", "CellTokenView")
        .Method<&CellTokenView::FolderFor>("FolderFor", {"coord"})
        .Method<&CellTokenView::FlipCrownCell>("FlipCrownCell", {"cells"})
        .Method<&CellTokenView::FadeInToken>("FadeInToken", {"token", "seconds"})
        .Method<&CellTokenView::FlipDone>("FlipDone", {"token"})
        .Method<&CellTokenView::Dim>("Dim", {"token", "seconds", "delay"})
        .Method<&CellTokenView::RaiseFlipFinished>("RaiseFlipFinished")
        .Method<&CellTokenView::BlinkOccupied>("BlinkOccupied", {"cell"})
        .Method<&CellTokenView::BlinkEmpty>("BlinkEmpty", {"cell"})
        .Method<&CellTokenView::ClearMarks>("ClearMarks", {"cells"})
        .Method<&CellTokenView::SetCellsEnabled>("SetCellsEnabled", {"cells", "on"});
}
