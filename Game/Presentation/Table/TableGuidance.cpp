// The tutorial table's guidance: the guidance codes of the hint table, the
// locked hand with the one card to play (or the empty slots to draw from), the
// pointing hand, the explanation panels at steps 0, 5 and 29, and the hint
// numbers for the bubble.
#include <string>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/Presentation/Match/CardHolder.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Table/TableController.h"
#include "Game/Presentation/Table/TableSupport.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Screens/TapRelay.h"
#include "Game/Services/CsvPanels.h"
#include "Game/Services/CsvTable.h"
#include "Game/TutorialMode.h"
#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTween.h"
#include "Game/Board.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

using Presentation::TransformWrite;

using SedgeEngine::GameObject;
using SedgeEngine::Vector3;
using namespace TableSupport;

namespace
{
namespace S = SedgeEngine;

// Whether the current player may play or draw with this card now.
bool Usable(Game::Card* card)
{
    // An empty slot holds a Hidden card and touching it draws, so it counts as usable without
    // asking the board.
    if (card->state == Game::CardState::Hidden)
        return true;
    Game::GameMode* game = Running();
    return sr::Ref<Game::Board>(game->board)->IsPlayable(game->current, card);
}
}

// A null or blank cell gives kNoGuidance. Otherwise the line end and the blanks behind the number
// are cut first: "2\r" has length 2, is cut to 1 and gives 2. Blanks in front are not cut here.
int32_t TableController::ParseGuidanceCode(System::String* cell)
{
    if (cell == nullptr)
        return Presentation::kNoGuidance;
    const char16_t* chars = cell->Chars();
    int32_t length = cell->get_Length();
    // The length is tested first, so a cell of nothing but blanks stops at 0 and chars[-1] is
    // never read.
    while (length > 0 && (chars[length - 1] == u'\r' || chars[length - 1] == u' '))
        --length;
    if (length == 0)
        return Presentation::kNoGuidance;
    return System::Convert::ToInt32(sr::NewString(chars, length));
}

// The list is indexed by row, one entry for each of the kHintRows rows; ShowGuidanceStep and
// ShowNextHint look up step + 1 in it.
Game::IntList* TableController::LoadGuidanceCodes()
{
    auto* codes = sr::New<Game::IntList>();
    auto* asset = S::Resources::Load<S::TextAsset>(sr::Str(Game::kHintTablePath));
    Game::CsvGrid* grid = Game::CsvTable::SplitCsvGrid(sr::Ref<S::TextAsset>(asset)->get_text());
    for (int32_t row = 0; row < Presentation::kHintRows; ++row)
    {
        sr::Array<System::String*>* cells = Game::CsvTable::GetRow(grid, row);
        // A row without a code still takes its place, so that row n + 1 stays the code of step n.
        codes->Add(ParseGuidanceCode((*sr::Ref<sr::Array<System::String*>>(cells))[Presentation::kGuidanceColumn]));
    }
    return codes;
}

GameObject* TableController::ScriptedCardView()
{
    return (*sr::Ref<ObjectRow>(p1CardViews))[Tutorial()->GuidedSlot()];
}

// Puts the pointer 1.9 below the view and at depth -2: a card at (3, -8, 0) gives (3, -9.9, -2).
// The pulse also scales it to 0.9, which brings it back after a touched card or the opponent's
// turn has scaled it to zero.
void TableController::PointAt(GameObject* view, bool pulse)
{
    S::Transform* t = sr::Ref<GameObject>(pointer)->get_transform();
    TransformWrite::Position(t, sr::Ref<GameObject>(view)->get_transform()->get_position());
    const Vector3 at = t->get_position();
    TransformWrite::Position(t, Vector3{at.x, at.y - 1.9f, -2.0f});
    if (pulse)
        TransformWrite::Scale(pointer, Vector3{0.9f, 0.9f, 0.9f}, 0.8f)->setEase(LeanTweenEase::easeOutElastic);
}

// This only clears locks and sets none, so the hand has to be locked beforehand, as
// ShowGuidanceStep and CloseOpenHint do; otherwise cards outside the guidance stay open.
void TableController::UnlockGuidedCard()
{
    GameObject* view = ScriptedCardView();
    Game::Card* card = HandView::CardOf(sr::Ref<GameObject>(view));
    if (Usable(card))
    {
        card->tapLocked = false;
        return;
    }
    // The script does not fit every shuffle of the opening hands: when the
    // guided card cannot move now, every card that can is offered instead.
    Game::LogInfo("the guided card cannot be played now; the playable cards are offered");
    // Hidden cards are left out explicitly because Usable says yes to them: without that test the
    // fallback would open the empty slots for a draw as well.
    for (GameObject* other : *sr::Ref<ObjectRow>(p1CardViews))
        if (Exists(other) && HandView::CardOf(other)->state != Game::CardState::Hidden && Usable(HandView::CardOf(other)))
            HandView::CardOf(other)->tapLocked = false;
}

void TableController::ShowGuidanceStep()
{
    // Cleared before the early returns, so that a later touch does not close a hint of an earlier
    // step.
    openHint = nullptr;
    if (Running()->tokensLeft <= 0)
        return;
    HandView::LockHand(p1CardViews);
    Game::GameModeF* tutorial = Tutorial();
    const int32_t step = tutorial->step;
    auto* highlight = S::Typed::GetComponent<S::SpriteRenderer>(sr::Ref<GameObject>(stepHighlight));
    auto* counter = S::Typed::GetComponent<S::TextMesh>(sr::Ref<GameObject>(tokensLeftText));
    // Steps 5 and 29 return before UnlockGuidedCard, so the hand is still locked when their panels
    // show.
    if (step == 5)
    {
        sr::Ref<GameObject>(stepPanelA)->SetActive(true);
        return;
    }
    if (step == 29)
    {
        stepPanelB->SetActive(true);
        sr::Ref<S::SpriteRenderer>(highlight)->set_color(S::Color{1, 1, 1, 1});
        sr::Ref<S::TextMesh>(counter)->set_color(S::Color{1, 0.2f, 0.2f, 1});
        GameObject* view = ScriptedCardView();
        Game::LogInfo("guided slot " + std::to_string(tutorial->GuidedSlot()));
        if (HandView::CardOf(sr::Ref<GameObject>(view))->state != Game::CardState::Hidden)
            PointAt(view, true);
        else
        {
            // An empty slot gets the pointer without the pulse; the next lines keep the slot's x
            // and replace the height with a fixed one.
            PointAt(view, false);
            S::Transform* t = pointer->get_transform();
            TransformWrite::Position(t, Vector3{t->get_position().x, -10.26f, -2.0f});
        }
        return;
    }
    sr::Ref<S::SpriteRenderer>(highlight)->set_color(S::Color{1, 1, 1, 0});
    sr::Ref<S::TextMesh>(counter)->set_color(S::Color{1, 1, 0.8f, 1});
    // Hints raised here have odd numbers, so step 3 raises 7. The panel is remembered as open only
    // when a handler was there to show it, and openHint is what makes a later touch call
    // CloseOpenHint.
    if (ShowHint.HasHandlers())
    {
        ShowHint.Raise(step * 2 + 1);
        openHint = hintPanel;
    }
    UnlockGuidedCard();
    // Step 3 reads entry 4. Code 0 points at the guided card, code 2 starts the slot pulse, and
    // other codes add nothing to the unlocking above.
    const int32_t code = (*sr::Ref<Game::IntList>(guidanceCodes))[step + 1];
    if (code == 0)
    {
        Game::LogInfo("guided slot " + std::to_string(tutorial->GuidedSlot()));
        PointAt(ScriptedCardView(), true);
    }
    else if (code == 2)
    {
        StartEmptySlotPulse();
        Game::LogInfo("draw step: the empty slots pulse");
    }
}

// OnObjectTouched calls this before it looks at the card's lock, so the touch that closes the hint
// can also play the card that is unlocked here.
void TableController::CloseOpenHint()
{
    if (Exists(openHint))
        openHint->SetActive(false);
    openHint = nullptr;
    for (GameObject* view : *sr::Ref<ObjectRow>(p1CardViews))
        if (Exists(view))
        {
            SetTouch(view, true);
            HandView::CardOf(view)->tapLocked = true;
        }
    // A free step opens the empty slots and no card in hand; other steps open the guided card or
    // its substitutes.
    if (Tutorial()->IsFreeStep())
    {
        Game::LogInfo("draw step: the empty slots are unlocked");
        for (GameObject* view : *sr::Ref<ObjectRow>(p1CardViews))
            if (Exists(view) && HandView::CardOf(view)->state == Game::CardState::Hidden)
                HandView::CardOf(view)->tapLocked = false;
        return;
    }
    UnlockGuidedCard();
}

void TableController::RecordScriptedCard(Game::Card* card)
{
    Game::LogInfo("drawn into slot " + std::to_string(sr::Ref<Game::Card>(card)->handSlot));
    // OnCardTouched also runs in other modes, where the cast gives null; then, and once the step
    // has reached kTutorialSteps, nothing is recorded.
    Game::GameModeF* tutorial = sr::As<Game::GameModeF>(Running());
    if (tutorial == nullptr || tutorial->step == Game::kTutorialSteps)
        return;
    // A draw past the script's places (one the guidance did not ask for) is not recorded.
    if (tutorial->fillCount >= sr::Ref<Game::IntList>(tutorial->fillSteps)->get_Count())
    {
        Game::LogInfo("no script place left for the drawn card");
        return;
    }
    tutorial->FillGuidance(card->handSlot);
}

// The order matters: UnlockHand opens every card, and ShowGuidanceStep then locks the hand again
// and opens what the step allows. The other way round every card would end up open.
void TableController::GuideToScriptedCard()
{
    PulseCard(ScriptedCardView());
    UnlockHand();
    ShowGuidanceStep();
}

// Unlike ShowGuidanceStep this neither locks the hand nor sets openHint, and UnlockHand leaves
// every card open, not just the guided one.
void TableController::ShowNextHint()
{
    Game::GameModeF* tutorial = Tutorial();
    const int32_t step = tutorial->step;
    if (ShowHint.HasHandlers())
        ShowHint.Raise(step * 2 + 1);
    UnlockGuidedCard();
    UnlockHand();
    if (step == 1)
        return;
    const int32_t code = (*sr::Ref<Game::IntList>(guidanceCodes))[step + 1];
    if (code != 0)
    {
        if (code == 2)
            StartEmptySlotPulse();
        Game::LogInfo("guidance code " + std::to_string(code));
        return;
    }
    PointAt(ScriptedCardView(), true);
}

// One round lasts 1.2 seconds: 0.6 to grow to 1.06, then 0.6 to shrink, the second tween delayed
// so that the two do not overlap. Its completion calls this method again, so the pulse repeats
// until a card is touched or the view is gone; a round under way still finishes.
void TableController::PulseCard(GameObject* view)
{
    if (cardTouched || !Exists(view))
        return;
    TransformWrite::Scale(view, Vector3{1.06f, 1.06f, 1}, 0.6f);
    TransformWrite::Scale(view, Vector3{1, 1, 1}, 0.6f)
        ->setDelay(0.6f)
        ->setOnComplete(System::Action<System::Object*>::FromLambda([this](System::Object* v) { PulseCard(static_cast<GameObject*>(v)); }, this),
                        view);
}

void TableController::UnlockHand()
{
    for (GameObject* view : *sr::Ref<ObjectRow>(p1CardViews))
        if (Exists(view))
        {
            SetTouch(view, true);
            HandView::CardOf(view)->tapLocked = false;
        }
}

// The repeating call is started once, and pulseEmptySlots alone switches the pulse on and off.
// Without emptySlotPulseStarted each draw step would add another timer.
void TableController::StartEmptySlotPulse()
{
    Game::LogInfo("empty slot pulse on");
    pulseEmptySlots = true;
    if (emptySlotPulseStarted)
        return;
    emptySlotPulseStarted = true;
    // The method is called by its name as text, so renaming PulseEmptySlots means changing this
    // string too. The period of 2 seconds fits its two tweens of 1 second each.
    InvokeRepeating(sr::Str("PulseEmptySlots"), 0.0f, 2.0f);
}

void TableController::PulseEmptySlots()
{
    if (!pulseEmptySlots)
        return;
    for (GameObject* view : *sr::Ref<ObjectRow>(p1CardViews))
        if (Exists(view) && HandView::CardOf(view)->state == Game::CardState::Hidden)
        {
            TransformWrite::Scale(view, Vector3{0.9f, 0.9f, 0.8f}, 1.0f);
            TransformWrite::Scale(view, Vector3{1, 1, 1}, 1.0f)->setDelay(1.0f);
        }
}

// Collects the areas a hint should leave free. They may overlap or repeat: a recent cell that
// holds a token is added twice.
std::vector<SedgeEngine::Bounds> TableController::PlayBounds()
{
    std::vector<S::Bounds> bounds;
    auto add = [&](GameObject* go) {
        if (!Exists(go) || !go->get_activeInHierarchy())
            return;
        for (S::Renderer* renderer : *S::Typed::GetComponentsInChildren<S::Renderer>(go))
            if (Exists(renderer) && renderer->get_enabled())
                bounds.push_back(renderer->get_bounds());
    };
    // A cell by its square (the unit box its collider is), whatever its sprite's state.
    auto addCell = [&](int32_t x, int32_t y) {
        GameObject* view = (*sr::Ref<CellGrid>(cellViews))(x, y);
        if (!Exists(view))
            return;
        S::Transform* t = view->get_transform();
        bounds.push_back(S::Bounds::Create(t->get_position(), t->get_lossyScale()));
    };
    add(crownView);
    // Cells are stored as x + 9 * y: 23 gives x = 5 and y = 2. A negative entry stands for no cell
    // and is skipped.
    for (int32_t cell : recentCells)
        if (cell >= 0)
            addCell(cell % 9, cell / 9);
    // Every token on the board: a hint over the groups hides what the score counts.
    if (Game::GameMode* mode = Running(); mode != nullptr && mode->board != nullptr)
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 9; ++x)
                if (Game::BoardCell* cell = (*sr::Ref<Game::Board>(mode->board)->cells)(x, y); cell != nullptr && cell->owner != Game::CellOwner::Empty)
                    addCell(x, y);
    // Where the guided card would take the crown.
    if (Game::GameModeF* tutorial = sr::As<Game::GameModeF>(Running()); tutorial != nullptr && !tutorial->IsFreeStep())
    {
        GameObject* view = ScriptedCardView();
        Game::Card* card = Exists(view) ? HandView::CardOf(view) : nullptr;
        Game::BoardCell* target = card != nullptr ? sr::Ref<Game::Board>(Running()->board)->CardTarget(card) : nullptr;
        // The target may be null or lie off the board, and addCell uses its coordinates as grid
        // indices, so both are tested first.
        if (target != nullptr && Game::OnBoard(target->coord->x, target->coord->y))
            addCell(target->coord->x, target->coord->y);
    }
    add(GameObject::Find(sr::Str(Presentation::kTableMenuButtonName)));
    for (GameObject* go : {p1Panel, p2Panel, p1ScoreText, p2ScoreText, p1NameText, p2NameText, tokensLeftText, pointer})
        add(go);
    // Both hands: the coach's cards show what it may play next.
    for (ObjectRow* row : {p1CardViews, p2CardViews})
        for (GameObject* view : *sr::Ref<ObjectRow>(row))
            add(view);
    return bounds;
}
