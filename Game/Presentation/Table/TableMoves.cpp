// The tutorial table's touches and moves (menu button, name plates, card
// selection, the target marker, plain moves, hero uses and draws), the
// tutorial mode's turn signals, the hand-over of the turn and the end of the
// match.
#include <string>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/OnlineMode.h"
#include "Game/Presentation/Camera/CameraControl.h"
#include "Game/Presentation/Match/CardHolder.h"
#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "Game/Presentation/Match/RunningMatch.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/Table/TableController.h"
#include "Game/Presentation/Table/TableSupport.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Screens/TapRelay.h"
#include "Game/Services/CsvPanels.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Text.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/LowLevel.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

using Presentation::TransformWrite;

using SedgeEngine::GameObject;
using SedgeEngine::Vector3;
using namespace TableSupport;

namespace
{
namespace S = SedgeEngine;

TouchKind* KindOf(GameObject* obj)
{
    return S::Typed::GetComponent<TouchKind>(sr::Ref<GameObject>(obj));
}

bool HasKind(GameObject* obj, TouchKindCode kind)
{
    TouchKind* touch = KindOf(obj);
    return Exists(touch) && touch->kind == kind;
}

Game::BoardCell* CellRecord(GameObject* cell)
{
    auto* holder = S::Typed::GetComponent<CellHolder>(sr::Ref<GameObject>(cell));
    return sr::Ref<Game::BoardCell>(sr::Ref<CellHolder>(holder)->cellRecord);
}


// The marker is looked up by name on each call and may be missing, so PreviewTarget and HideMarker
// test it before use, and PreviewTarget turns the hero to the cell instead.
GameObject* TargetMarker()
{
    return GameObject::Find(sr::Str(Presentation::kTargetMarkerName));
}
}

bool TableController::IsMenuButton(GameObject* obj)
{
    return HasKind(obj, TouchKindCode::BackButton);
}

bool TableController::IsPanelHandle(GameObject* obj)
{
    return HasKind(obj, TouchKindCode::NamePlate);
}

bool TableController::IsCell(GameObject* obj)
{
    return HasKind(obj, TouchKindCode::Cell);
}

// The order of the tests is the rule here: the menu button and the name plates return before an
// open hint is closed, while a touch on another touchable closes the hint and then goes on as a
// card or cell touch. The hint has to close before the card test, because CloseOpenHint rewrites
// the tapLocked flag which that test reads.
void TableController::OnObjectTouched(GameObject* obj)
{
    // A touched object that is not one of the table's touchables is no move.
    if (!Exists(obj) || !Exists(KindOf(obj)))
        return;
    if (IsMenuButton(obj))
    {
        sr::Ref<GameSoundPlayer>(soundPlayer)->Play(8);
        OpenPauseMenu();
        return;
    }
    if (IsPanelHandle(obj))
    {
        TogglePanel(obj);
        return;
    }
    if (openHint != nullptr)
        CloseOpenHint();
    if (HandView::IsKindZero(obj))
    {
        if (HandView::CardOf(obj)->tapLocked)
            return;
        if (Exists(hintPanel))
            hintPanel->SetActive(false);
        TransformWrite::LocalScale(sr::Ref<GameObject>(pointer)->get_transform(), Vector3{0, 0, 0});
        OnCardTouched(obj);
    }
    // A finished match takes no more cell touches; OnCellTouched could otherwise select or play a
    // card.
    if (IsCell(obj) && !Running()->CheckGameOver())
        OnCellTouched(obj);
}

void TableController::OpenPauseMenu()
{
    Game::LogInfo("pause menu opened");
    sr::Ref<GameObject>(pauseMenu)->SetActive(true);
    HandView::SetHandsTouchable(p1CardViews, p2CardViews, false);
    CellTokenView::SetCellsEnabled(cellViews, false);
}

// The counterpart of OpenPauseMenu: hands and cells answer touches again. The menu object itself
// is not hidden here.
void TableController::ResumePlay()
{
    menuClosedFrame = S::Time::get_frameCount();
    ShowPlayerNames();
    for (GameObject* view : *sr::Ref<ObjectRow>(p1CardViews))
        if (Exists(view))
            SetTouch(view, true);
    HandView::SetHandsTouchable(p1CardViews, p2CardViews, true);
    CellTokenView::SetCellsEnabled(cellViews, true);
}

// Opening a plate first closes any other that is open. Opening p2Panel while p1Panel is open
// slides p1Panel shut, frees the cells for a moment and then blocks them again for the new plate;
// closing a plate leaves the cells free.
void TableController::TogglePanel(GameObject* panel)
{
    auto* toggle = S::Typed::GetComponent<NamePlateToggle>(sr::Ref<GameObject>(panel));
    if (!Exists(toggle))
        return;
    float target;
    bool open;
    if (toggle->open)
    {
        target = PositionOf(p1PanelTarget).x - 1.1f;
        open = false;
    }
    else
    {
        for (auto [plate, plateTarget] : {std::pair{p1Panel, p1PanelTarget}, std::pair{p2Panel, p2PanelTarget}})
        {
            auto* other = S::Typed::GetComponent<NamePlateToggle>(sr::Ref<GameObject>(plate));
            if (!Exists(other) || !other->open)
                continue;
            TransformWrite::MoveLocalX(plate, PositionOf(plateTarget).x - 1.1f, 1.5f)->setEase(LeanTweenEase::easeInOutBack);
            other->open = false;
            SetCellsBlocked(false);
        }
        target = LeftmostPlaceInView(panel, -6.5f);
        open = true;
    }
    TransformWrite::MoveLocalX(panel, target, 1.5f)->setEase(LeanTweenEase::easeInOutBack);
    // Stored at once, not when the slide ends, so a touch during the 1.5 seconds turns the plate
    // back.
    toggle->open = open;
    SetCellsBlocked(open);
}

void TableController::SetCellsBlocked(bool blocked)
{
    CellTokenView::SetCellsEnabled(cellViews, !blocked);
}

// A move takes two touches: the first finds the card InHand, selects it and previews its target,
// the second finds it Selected and plays it. An empty slot needs just one, which draws a card and
// ends the turn. Both direct touches and those from OnCellTouched come through here.
void TableController::OnCardTouched(GameObject* view)
{
    Game::Card* card = HandView::CardOf(view);
    GameSoundPlayer* sound = sr::Ref<GameSoundPlayer>(soundPlayer);
    // A card that cannot move from the crown now is never selected or played.
    if (card->state != Game::CardState::Hidden && !sr::Ref<Game::Board>(Running()->board)->IsPlayable(Running()->current, card))
    {
        Game::LogInfo("the touched card cannot be played now");
        return;
    }
    switch (card->state)
    {
        case Game::CardState::Selected:
            sound->Play(3);
            // Locked before PlayCard, so that a second touch cannot play another card while a hero
            // token is still flying.
            HandView::LockAll(p1CardViews, p2CardViews);
            PlayCard(view);
            TransformWrite::LocalScale(sr::Ref<GameObject>(pointer)->get_transform(), Vector3{0, 0, 0});
            return;
        case Game::CardState::InHand:
            cardTouched = true;
            sound->Play(3);
            HandView::PreviewReplies(card, p1CardViews, p2CardViews);
            HandView::SelectCard(view, p1CardViews, p2CardViews);
            // Old marks go first, because PreviewTarget sets the mark of the new target and a
            // later clearing would wipe it.
            CellTokenView::ClearMarks(cellViews);
            PreviewTarget(view);
            HandView::HighlightCard(view, p1CardViews, p2CardViews);
            HandView::SetCardState(view, 2);
            // In an online match the opponent sees the selection: the card's hand slot.
            if (auto* online = sr::As<Game::GameModeE>(Running()))
                online->SendLocalMove(sr::New<Game::CardHolder>(card));
            return;
        case Game::CardState::Hidden:
        {
            // The timer goes on running; PulseEmptySlots returns at once while this is false.
            pulseEmptySlots = false;
            Game::LogInfo("empty slot touched: the slot pulse stops");
            Game::GameMode* game = Running();
            Game::PlayerHand* current = game->current;
            Game::Card* drawn = sr::Ref<Game::CardDeck>(game->deck)->Draw();
            DealCard(current, view, drawn);
            SetHeroTriggers();
            CellTokenView::ClearMarks(cellViews);
            HandView::LockAll(p1CardViews, p2CardViews);
            HandView::RefreshHand(PlayerOne(), p1CardViews);
            HandView::RefreshHand(PlayerTwo(), p2CardViews);
            HandView::ReturnCardToHand(view);
            sound->Play(7);
            HandView::DeselectCurrentHand(p1CardViews, p2CardViews);
            game->RevealCard(1, sr::New<Game::CardHolder>(drawn), current);
            HandView::ClearHighlights(view, p1CardViews, p2CardViews);
            // Recorded before EndTurnNow, so that the step tested in RecordScriptedCard is still
            // the one the card was drawn in.
            RecordScriptedCard(drawn);
            // A draw ends and hands over the turn right here, whereas PlayCard does not call
            // HandOverTurn itself.
            EndTurnNow();
            HandOverTurn();
            return;
        }
        default:
            return;
    }
}

// A cell stands for the card that reaches it: the first touch of the cell selects that card, the
// next one plays it. If no card reaches it, the selection, the marks and the target marker are
// cleared on player one's turn; on player two's turn such a touch does nothing.
void TableController::OnCellTouched(GameObject* cell)
{
    const int32_t index = HandView::FindCardForCell(CellRecord(cell), p1CardViews, p2CardViews);
    if (index < 0)
    {
        if (!CurrentIsPlayerOne())
            return;
        // In an online match a touch that no card reaches is a move without a card.
        if (auto* online = sr::As<Game::GameModeE>(Running()))
            online->SendLocalMove(nullptr);
        if (Exists(pauseMenu) && pauseMenu->get_activeInHierarchy())
            return;
        HandView::DeselectCurrentHand(p1CardViews, p2CardViews);
        CellTokenView::ClearMarks(cellViews);
        HideMarker();
        HandView::RefreshWaitingHand(p1CardViews, p2CardViews);
        HandView::ClearMarks(p1CardViews, p2CardViews);
        return;
    }
    ObjectRow* hand = sr::Ref<ObjectRow>(CurrentIsPlayerOne() ? p1CardViews : p2CardViews);
    GameObject* view = (*hand)[index];
    // This path goes round the lock test in OnObjectTouched, so the lock is tested here too.
    if (!Exists(view) || HandView::CardOf(view)->tapLocked)
        return;
    OnCardTouched(view);
}

// The card must have a target cell; OnCardTouched lets only playable cards get this far. An
// occupied target means a hero use and an empty one a plain move: the first gets its own sprite
// and sound, turns the hero token and updates the hero indicator.
void TableController::PreviewTarget(GameObject* view)
{
    Game::Board* board = sr::Ref<Game::Board>(Running()->board);
    Game::BoardCoord* coord = sr::Ref<Game::BoardCell>(board->CardTarget(HandView::CardOf(view)))->coord;
    GameObject* marker = TargetMarker();
    SetHeroTriggers();
    GameObject* cell = CellViewAt(coord);
    auto place = [&](const char* path) {
        if (!Exists(marker))
            return;
        if (auto* sprite = S::Typed::GetComponent<S::SpriteRenderer>(marker))
        {
            sprite->set_sprite(S::Resources::Load<S::Sprite>(sr::Str(path)));
            sprite->set_color(S::Color{1, 1, 1, 1});
            sprite->set_sortingOrder(5);
        }
        TransformWrite::Position(marker->get_transform(), PositionOf(cell));
    };
    if (HandView::IsCellOccupied(coord))
    {
        place(Presentation::kHeroTargetSprite);
        CellRecord(cell)->marked = 1;
        sr::Ref<CellTokenView>(cellSpriteView)->BlinkOccupied(cell);
        // By now the marker has been moved onto the cell, so marker and cell give the same
        // direction; the cell stands in when the marker is missing.
        TurnHeroToward(Exists(marker) ? marker : cell, p1HeroViews, p2HeroViews);
        HandView::SpendHeroIndicator(p1HeroViews, p2HeroViews);
        sr::Ref<GameSoundPlayer>(soundPlayer)->Play(0);
        return;
    }
    CellRecord(cell)->marked = 1;
    sr::Ref<CellTokenView>(cellSpriteView)->BlinkEmpty(cell);
    place(Presentation::kMoveTargetSprite);
}

// The last shown token of each player goes idle: with 3 shown that is index 2. A player without
// heroes, or with none shown, is skipped, so the index is never -1. The ready trigger is reset as
// well, since a trigger left set could still fire later.
void TableController::SetHeroTriggers()
{
    auto idle = [](Game::PlayerHand* hand, ObjectRow* tokens) {
        const int32_t top = hand->shownHeroes - 1;
        if (hand->heroes <= 0 || top < 0)
            return;
        GameObject* token = (*sr::Ref<ObjectRow>(tokens))[top];
        CallAnimator(token, "SetTriggerString", sr::Str(Presentation::kHeroIdleTrigger));
        CallAnimator(token, "ResetTriggerString", sr::Str(Presentation::kHeroReadyTrigger));
    };
    idle(PlayerOne(), p1HeroViews);
    idle(PlayerTwo(), p2HeroViews);
}

// The current player needs at least one shown hero token, since the last one is picked by
// shownHeroes - 1.
void TableController::TurnHeroToward(GameObject* target, ObjectRow* heroes1, ObjectRow* heroes2)
{
    Game::GameMode* game = Running();
    const bool one = Presentation::CurrentIsPlayerOne();
    Game::PlayerHand* hand = sr::Ref<Game::PlayerHand>(one ? game->player1 : game->player2);
    ObjectRow* tokens = sr::Ref<ObjectRow>(one ? heroes1 : heroes2);
    S::Transform* t = sr::Ref<GameObject>((*tokens)[hand->shownHeroes - 1])->get_transform();
    const Vector3 from = t->get_position();
    const Vector3 to = PositionOf(target);
    const float a = Game::GameUtilities::AngleBetween(from.x, from.y, to.x, to.y, one);
    // The two players' tokens turn in opposite senses: an angle of 100 gives 20 for player one and
    // 95 for player two.
    TransformWrite::EulerAngles(t, Vector3{0, 0, one ? a - 80.0f : 195.0f - a});
}

// The occupied test decides how the move ends and comes before ApplyPlayedCard, which changes the
// match. A plain move takes one token from the supply and ends the turn at once. A hero use leaves
// tokensLeft alone, spends a hero and returns without calling FinishMove.
void TableController::PlayCard(GameObject* view)
{
    Game::GameMode* game = Running();
    Game::BoardCoord* coord = sr::Ref<Game::BoardCell>(sr::Ref<Game::Board>(game->board)->CardTarget(HandView::CardOf(view)))->coord;
    GameObject* cell = CellViewAt(coord);
    if (!HandView::IsCellOccupied(coord))
    {
        CellTokenView::ClearMarks(cellViews);
        game->tokensLeft -= 1;
        ShowTokensLeft();
        ApplyPlayedCard(view);
        FinishMove();
        return;
    }
    // A hero use: it finishes when the flown token's strike sound has played.
    TurnHeroToward(cell, p1HeroViews, p2HeroViews);
    StartHeroEffect(PositionOf(cell));
    const bool one = CurrentIsPlayerOne();
    Game::PlayerHand* hand = one ? PlayerOne() : PlayerTwo();
    // Picked before SpendHero: with 2 shown the token at index 1 flies, and spending first could
    // shift the count to another token.
    GameObject* token = (*sr::Ref<ObjectRow>(one ? p1HeroViews : p2HeroViews))[hand->shownHeroes - 1];
    const Vector3 at = PositionOf(cell);
    PieceAnimator::FlyToken(token, at.x, at.y, at.z);
    sr::Ref<GameSoundPlayer>(soundPlayer)->Play(1);
    hand->SpendHero();
    CellTokenView::ClearMarks(cellViews);
    ApplyPlayedCard(view);
}

// The card is read from the view, so the move is applied before DiscardCard changes that view.
void TableController::ApplyPlayedCard(GameObject* view)
{
    Game::GameMode* game = Running();
    game->ApplyMove(1, sr::New<Game::CardHolder>(HandView::CardOf(view)), game->current);
    HandView::DiscardCard(view);
}

void TableController::FinishMove()
{
    Game::GameMode* game = Running();
    sr::Ref<CellTokenView>(cellSpriteView)->FlipCrownCell(cellViews);
    HideMarker();
    // Uses game->current, so it runs before EndTurn, while that is still the player who moved.
    CreateEmptySlotView(game->current, 0, p1CardViews, p2CardViews, p1CardAnchors, p2CardAnchors);
    game->EndTurn(game->current);
}

// Applies and finishes a move without the rest of PlayCard: tokensLeft is not lowered, no hero is
// spent and no token flies.
void TableController::ApplyAndFinish(GameObject* view)
{
    ApplyPlayedCard(view);
    FinishMove();
}

void TableController::HideMarker()
{
    // Clear, not merely sorted down: the board's picture lies below every order the marker could take.
    if (GameObject* marker = TargetMarker())
        if (auto* sprite = S::Typed::GetComponent<S::SpriteRenderer>(marker))
            sprite->set_color(S::Color{1, 1, 1, 0});
}

// The crown's cell is read from the board, so the move has to be applied before this runs. The
// crown starts moving first, then the turn is handed over.
void TableController::AdvanceCrown()
{
    MoveCrownTo(sr::Ref<Game::BoardCell>(sr::Ref<Game::Board>(Running()->board)->crown)->coord);
    HandOverTurn();
}

void TableController::MoveCrownTo(Game::BoardCoord* coord)
{
    // Shifted before the new cell is written, or the previous one would be lost. The cell (4, 7)
    // is stored as 4 + 63 = 67, the form PlayBounds takes apart again.
    recentCells[1] = recentCells[0];
    recentCells[0] = coord->x + 9 * coord->y;
    const Vector3 at = PositionOf(CellViewAt(coord));
    PieceAnimator::MoveCrown(crownView, at.x, at.y, at.z);
    sr::Ref<GameSoundPlayer>(soundPlayer)->Play(2);
}

void TableController::StartHeroEffect(Vector3 position)
{
    StartCoroutine(static_cast<System::Collections::IEnumerator*>(Presentation::HeroStrikeRoutine(position, TargetMarker())));
}

// One number carries two meanings: the values named in the switch are signals, and any other is a
// slot in player two's row. The signals are tested first, so a slot with the same number could not
// be played. A code that is neither raises before it is used as an index.
void TableController::OnModeEvent(int32_t code)
{
    switch (code)
    {
        case 10:
            HandView::DeselectCurrentHand(p1CardViews, p2CardViews);
            HandView::ClearMarks(p1CardViews, p2CardViews);
            return;
        case Game::kSignalPassed:
            HandOverTurn();
            return;
        case Game::kSignalTurnBegins:
            OnTurnStart();
            return;
        default:
            break;
    }
    ObjectRow* views = sr::Ref<ObjectRow>(p2CardViews);
    if (code < 0 || code >= views->get_Length())
        sr::RaiseIndexOutOfRange();
    PlayOpponentCard((*views)[code], code);
}

// Works like the draw in OnCardTouched, but the slot is not passed to RecordScriptedCard, as
// guided slots belong to player one's row.
void TableController::OpponentDraws(GameObject* view)
{
    Game::GameMode* game = Running();
    Game::Card* drawn = sr::Ref<Game::CardDeck>(game->deck)->Draw();
    DealCard(game->current, view, drawn);
    HandView::DeselectCurrentHand(p1CardViews, p2CardViews);
    HandView::ClearHighlights(view, p1CardViews, p2CardViews);
    SetHeroTriggers();
    CellTokenView::ClearMarks(cellViews);
    HandView::ReturnCardToHand(view);
    EndTurnNow();
    HandOverTurn();
}

// The fallbacks for a scripted move run in a fixed order: the asked slot, then the first playable
// card in row order, then the first empty slot. With none of these the turn ends without a move,
// so the match does not stall.
void TableController::PlayOpponentCard(GameObject* view, int32_t slot)
{
    Game::Card* card = HandView::CardOf(sr::Ref<GameObject>(view));
    if (card->state == Game::CardState::Hidden)
    {
        OpponentDraws(view);
        return;
    }
    // An online move is carried out as sent: the substitution below is for scripted moves alone,
    // since another card here would make the two players' boards differ.
    if (sr::Is<Game::GameModeE>(Running()))
    {
        PlayRemoteCard(view, card);
        return;
    }
    Game::Board* board = sr::Ref<Game::Board>(Running()->board);
    if (board->IsPlayable(PlayerTwo(), card))
    {
        PlayCard(view);
        return;
    }
    // Which card lies in a scripted slot depends on the shuffle of the opening
    // hands: a scripted card that cannot move now gives way to one that can,
    // else to a draw.
    Game::LogInfo("the opponent's scripted slot " + std::to_string(slot) + " cannot be played; it plays another card");
    ObjectRow* views = sr::Ref<ObjectRow>(p2CardViews);
    for (GameObject* other : *views)
        if (Exists(other) && HandView::CardOf(other)->state != Game::CardState::Hidden && board->IsPlayable(PlayerTwo(), HandView::CardOf(other)))
        {
            PlayCard(other);
            return;
        }
    for (GameObject* other : *views)
        if (Exists(other) && HandView::CardOf(other)->state == Game::CardState::Hidden)
        {
            OpponentDraws(other);
            return;
        }
    EndTurnNow();
    HandOverTurn();
}

// The remote player's first touch of a card selects it where both players see
// it; the second plays it.
void TableController::PlayRemoteCard(GameObject* view, Game::Card* card)
{
    // A card that is neither InHand nor Selected is ignored. SetCardState at the end of this
    // branch is what sends the next touch past it to PlayCard.
    if (card->state == Game::CardState::InHand)
    {
        HandView::SelectCard(view, p1CardViews, p2CardViews);
        SetHeroTriggers();
        CellTokenView::ClearMarks(cellViews);
        PreviewTarget(view);
        HandView::HighlightCard(view, p1CardViews, p2CardViews);
        HandView::SetCardState(view, 2);
        return;
    }
    if (card->state != Game::CardState::Selected)
        return;
    SetHeroTriggers();
    CellTokenView::ClearMarks(cellViews);
    PlayCard(view);
}

// Step 0 shows the intro panel alone: this call neither opens the hand nor runs any guidance.
void TableController::OnTurnStart()
{
    Game::GameModeF* tutorial = Tutorial();
    if (tutorial->step == 0)
    {
        sr::Ref<GameObject>(introPanel)->SetActive(true);
        return;
    }
    if (sr::Ref<Game::PlayerHand>(Running()->current)->colour == Game::PlayerColour::ColourA)
    {
        // Opened first, because ShowGuidanceStep locks the hand again and reopens just what the
        // step allows; when no tokens are left it returns early and the hand stays open.
        HandView::UnlockHand(Running()->current, p1CardViews, p2CardViews);
        ShowGuidanceStep();
    }
    else
        TransformWrite::LocalScale(sr::Ref<GameObject>(pointer)->get_transform(), Vector3{0, 0, 0});
    HandView::RefreshHand(PlayerOne(), p1CardViews);
    HandView::RefreshHand(PlayerTwo(), p2CardViews);
}

// TurnChanged is raised only while the match goes on, so no new turn is announced after the last
// one. The hands are locked either way.
void TableController::HandOverTurn()
{
    HandView::LockAll(p1CardViews, p2CardViews);
    HandView::RefreshHand(PlayerOne(), p1CardViews);
    HandView::RefreshHand(PlayerTwo(), p2CardViews);
    if (!Running()->CheckGameOver())
        TurnChanged.Raise();
}

// Ends a turn in which no card was played, after a draw or when there is no move. Callers go on to
// HandOverTurn, whose own game over test keeps TurnChanged silent after the last turn.
void TableController::EndTurnNow()
{
    Game::LogInfo("turn ended");
    Game::GameMode* game = Running();
    game->EndTurn(game->current);
    HideMarker();
    if (game->CheckGameOver())
    {
        sr::Ref<GameObject>(resultPanel)->SetActive(true);
        ShowResultScores();
        HandView::LockAll(p1CardViews, p2CardViews);
    }
}

void TableController::LockHands()
{
    HandView::LockAll(p1CardViews, p2CardViews);
}

void TableController::OnGameOver()
{
    Game::SavedMatchStore::Forget(Running());
    HandView::LockAll(p1CardViews, p2CardViews);
    LeanTween::delayedCall(2.5f, System::Action<>::New<&TableController::ShowEndPanel>(this));
}

void TableController::ShowEndPanel()
{
    sr::Ref<GameObject>(endPanel)->SetActive(true);
    ShowEndTexts();
    // Found by position: the first child of the panel holds title, text and button holder as
    // children 0, 1 and 2, so reordering them in the scene breaks this and ShowEndTexts.
    S::Transform* holder = endPanel->get_transform()->GetChild(0)->GetChild(2);
    auto* button = S::Typed::GetComponent<S::UI::Button>(holder->get_gameObject());
    sr::Ref<S::UI::Button>(button)->get_onClick()->AddListener(S::Events::EventAction<>::FromLambda([this] { CloseEndPanel(); }, this));
}

// The end panel's title and text: the hint table's closing line ("title*text")
// in the player's language.
void TableController::ShowEndTexts()
{
    S::Transform* body = sr::Ref<GameObject>(endPanel)->get_transform()->GetChild(0);
    auto* title = S::Typed::GetComponent<S::UI::Text>(body->GetChild(0));
    auto* text = S::Typed::GetComponent<S::UI::Text>(body->GetChild(1));
    try
    {
        ShowTitleAndBody(Game::HintTableCell(Presentation::kEndTextRow), title, text);
    }
    catch (const sr::ScriptException& e)
    {
        // The panel keeps its button: the match's end still leads to the result.
        Game::LogInfo("the end panel has no closing texts: " + sr::ExceptionMessage(e.Object()));
    }
}

void TableController::CloseEndPanel()
{
    sr::Ref<GameObject>(endPanel)->SetActive(false);
    sr::Ref<GameSoundPlayer>(soundPlayer)->Stop(13);
    ShowResultPanel();
}

void TableController::ShowResultPanel()
{
    // The match's last turn shows the result before the end panel stores the
    // tutorial's completion; shown again, the result takes that completion up.
    GameObject* result = sr::Ref<GameObject>(resultPanel);
    // Activating an active object has no effect, so the panel is switched off first and goes
    // through activation again.
    if (result->get_activeSelf())
        result->SetActive(false);
    result->SetActive(true);
    ShowResultScores();
}

void TableController::ShowResultScores()
{
    // The panel's line of scores, named as the match screen's panels name theirs.
    S::Transform* line = nullptr;
    S::Transform* panel = sr::Ref<GameObject>(resultPanel)->get_transform();
    // Looks for the line one level below each child of the panel and stops at the first hit;
    // without a line or its Text the method returns and no scores are written.
    for (int32_t i = 0; i < panel->get_childCount() && !S::Object::op_Implicit(line); ++i)
        line = panel->GetChild(i)->Find(sr::Str(Presentation::kResultScoresName));
    auto* text = S::Object::op_Implicit(line) ? S::Typed::GetComponent<S::UI::Text>(line) : nullptr;
    if (!S::Object::op_Implicit(text))
        return;
    // A missing object, mesh or text gives an empty name, so the scores still appear.
    auto name = [](GameObject* go) {
        auto* mesh = S::Object::op_Implicit(go) ? S::Typed::GetComponent<S::TextMesh>(go) : nullptr;
        return S::Object::op_Implicit(mesh) && mesh->get_text() != nullptr ? sr::ToUtf8(mesh->get_text()) : std::string();
    };
    // Counted from the board on each call. With the names You and Coach and scores of 12 and 9 the
    // line reads "You  12 : 9  Coach".
    Game::ScorePair* scores = Game::ScorePair::Compute(Running()->board);
    const std::string shown =
        name(p1NameText) + "  " + std::to_string(scores->scoreA) + " : " + std::to_string(scores->scoreB) + "  " + name(p2NameText);
    text->set_content(sr::Str(shown.c_str()));
}
