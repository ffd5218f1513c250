// The match screen's moves: taps by kind, card selection and play, the target
// marker, hero uses, the crown's move and the handing over of the turn, and the
// moves of the computer and the remote player.
#include <string>

#include "Game/GameMode.h"
#include "Game/Presentation/Camera/CameraControl.h"
#include "Game/Presentation/Match/CardHolder.h"
#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Game/OnlineMode.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/SceneComponents.h"
#include "Game/Screens/TapRelay.h"
#include "Game/Stores.h"
#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTween.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/LowLevel.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

using Presentation::TransformWrite;

using SedgeEngine::GameObject;
using SedgeEngine::Vector3;

namespace
{
namespace S = SedgeEngine;
constexpr int kBackInOut = LeanTweenEase::easeInOutBack;
// Upper bound of the card states AcceptsModeEvent lets through; a value outside 0 to 2 is refused
// before anything acts on it.
constexpr int32_t kMaxCardState = 2;

bool Exists(S::Object* o)
{
    return S::Object::op_Implicit(o);
}

// The game is looked up in the session at each call and not kept in a field of the scene.
Game::GameMode* Running()
{
    return &*sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game);
}

Vector3 PositionOf(GameObject* go)
{
    return sr::Ref<GameObject>(go)->get_transform()->get_position();
}

GameSoundPlayer* Sound(GameSoundPlayer* sound)
{
    return sr::Ref<GameSoundPlayer>(sound);
}

// The bridge from a scene cell to the board: the rules' own cell hangs on the object's CellHolder
// component.
Game::BoardCell* CellRecord(GameObject* cell)
{
    auto* holder = S::Typed::GetComponent<CellHolder>(sr::Ref<GameObject>(cell));
    return sr::Ref<Game::BoardCell>(sr::Ref<CellHolder>(holder)->cellRecord);
}

// The game takes moves through ICardHolder, so a scene card is wrapped anew for each call. This
// Game::CardHolder is not the global CardHolder, which is the component on the scene card.
Game::ICardHolder* HolderOf(GameObject* card)
{
    return sr::New<Game::CardHolder>(HandView::CardOf(card));
}

// Moves the one shared marker onto the cell and makes it visible again, whichever way it was last
// hidden. Without a marker in the scene nothing happens.
void PlaceMarker(GameObject* marker, const char* spritePath, GameObject* cell)
{
    if (!Exists(marker))
        return;
    auto* sprite = S::Typed::GetComponent<S::SpriteRenderer>(marker);
    if (Exists(sprite))
    {
        sprite->set_sprite(S::Resources::Load<S::Sprite>(sr::Str(spritePath)));
        // Full alpha undoes the fade to 0 that HeroStrikeRoutine leaves on the marker, and the
        // order of 5 undoes the -1 set by HideTargetMarker.
        sprite->set_color(S::Color{1, 1, 1, 1});
        sprite->set_sortingOrder(5);
    }
    TransformWrite::Position(marker->get_transform(), PositionOf(cell));
}

}

namespace Presentation
{
// Runs beside the move without holding it up: the marker fades for one second, then the strike
// appears and is destroyed three seconds later, about four seconds in all.
SR_ITERATOR_METHOD sr::Iterator HeroStrikeRoutine(Vector3 position, GameObject* marker)
{
    auto* prefab = S::Resources::Load<GameObject>(sr::Str(Presentation::kHeroStrikePrefab));
    // The position is written to the loaded prefab itself, because Instantiate below is given no
    // position and the copy takes the prefab's.
    if (Exists(prefab))
        TransformWrite::Position(prefab->get_transform(), position);
    if (Exists(marker))
        LeanTween::alpha(marker, 0.0f, 1.0f);
    co_yield sr::New<S::WaitForSeconds>(1.0f);
    if (!Exists(prefab))
        co_return;
    GameObject* strike = S::Typed::Instantiate(prefab);
    if (sr::Ref<Game::SavedOptions>(Game::OptionsStore::Load())->vibrationOn)
        S::Handheld::Vibrate();
    co_yield sr::New<S::WaitForSeconds>(3.0f);
    S::Object::Destroy(strike);
}
}

void PlaySceneController::ClearCardHighlights()
{
    // The pulse of the highlighted card (else of any card) is told to end.
    GameObject* pulsing = nullptr;
    // The first existing card is the fallback; a highlighted card found later replaces it, and if
    // several are highlighted the last one wins. With both hands empty nothing is called.
    for (ObjectRow* hand : {cardsOne, cardsTwo})
        for (GameObject* card : *sr::Ref<ObjectRow>(hand))
            if (Exists(card) && (pulsing == nullptr || HandView::CardOf(card)->highlighted))
                pulsing = card;
    if (pulsing != nullptr)
        HandView::ClearHighlights(pulsing, cardsOne, cardsTwo);
}

GameObject* PlaySceneController::TargetMarker()
{
    return GameObject::Find(sr::Str(Presentation::kTargetMarkerName));
}

// Sorts a tap by the object's TouchKind. The back button and the name plates are handled first,
// then cards, which HandView recognises by its own test, and last the board cells. An object
// without a TouchKind is ignored.
void PlaySceneController::OnTap(GameObject* obj)
{
    if (!Exists(obj))
        return;
    auto* touch = S::Typed::GetComponent<TouchKind>(obj);
    if (!Exists(touch))
        return;
    switch (touch->kind)
    {
        case TouchKindCode::BackButton:
            if (PlayEnded())
                return;
            Sound(sound)->Play(8);
            OpenMenu();
            return;
        case TouchKindCode::NamePlate:
            Game::LogInfo("name plate tapped");
            ToggleBadge(obj);
            return;
        default:
            break;
    }
    if (HandView::IsKindZero(obj))
    {
        // A locked card still swallows the tap, so it never falls through to the cell handling
        // below.
        if (!HandView::CardOf(obj)->tapLocked)
            OnCardTapped(obj);
        return;
    }
    if (touch->kind == TouchKindCode::Cell && !Running()->CheckGameOver())
        OnCellTapped(obj);
}

void PlaySceneController::ToggleBadge(GameObject* badge)
{
    auto* toggle = S::Typed::GetComponent<NamePlateToggle>(sr::Ref<GameObject>(badge));
    if (!Exists(toggle))
        return;
    // Whatever is not badgeOne is treated as player two's plate.
    GameObject* spot = S::Object::op_Equality(badge, badgeOne) ? badgeSpotOne : badgeSpotTwo;
    float target;
    bool open;
    if (toggle->open)
    {
        // The closed place lies 1.1 to the left of the plate's spot: a spot at x = 3 gives a
        // target of 1.9.
        target = PositionOf(spot).x - 1.1f;
        open = false;
    }
    else
    {
        // Opening one plate first sends both to their closed places and clears their flags, so at
        // most one plate counts as open. The tapped plate gets its own move and flag after the
        // loop.
        for (auto [plate, plateSpot] : {std::pair{badgeOne, badgeSpotOne}, std::pair{badgeTwo, badgeSpotTwo}})
        {
            TransformWrite::MoveLocalX(plate, PositionOf(plateSpot).x - 1.1f, 1.5f)->setEase(kBackInOut);
            if (auto* t = S::Typed::GetComponent<NamePlateToggle>(sr::Ref<GameObject>(plate)))
                t->open = false;
        }
        SetCellsTouchable(true);
        target = LeftmostPlaceInView(badge, -6.5f);
        open = true;
    }
    TransformWrite::MoveLocalX(badge, target, 1.5f)->setEase(kBackInOut);
    toggle->open = open;
    // This call has the last word on the cells: they take no taps while a plate is open and take
    // them again once it is closed.
    SetCellsTouchable(!open);
}

void PlaySceneController::SetCellsTouchable(bool on)
{
    CellTokenView::SetCellsEnabled(cells, on);
}

// A card is played in two taps: the first selects it and shows its target, the second plays it. A
// tap on a Hidden card draws it instead, which uses up the turn. OnCellTapped comes here too, so
// tapping a target cell follows the same steps.
void PlaySceneController::OnCardTapped(GameObject* card)
{
    Game::Card* model = HandView::CardOf(card);
    switch (model->state)
    {
        case Game::CardState::Selected:
            Sound(sound)->Play(3);
            // The hands are locked before the play begins, so that another tap during its
            // animations is turned away by the tapLocked tests in OnTap and OnCellTapped.
            HandView::LockAll(cardsOne, cardsTwo);
            PlayCard(card);
            return;
        case Game::CardState::InHand:
            Sound(sound)->Play(3);
            HandView::PreviewReplies(model, cardsOne, cardsTwo);
            HandView::SelectCard(card, cardsOne, cardsTwo);
            // Old marks must go before ShowTarget, which marks the new target cell; the other way
            // round the new mark would be lost.
            CellTokenView::ClearMarks(cells);
            ShowTarget(card);
            HandView::HighlightCard(card, cardsOne, cardsTwo);
            HandView::SetCardState(card, 2);
            // In an online match the opponent sees the selection: the card's hand slot (its play follows as a second code).
            if (auto* online = sr::As<Game::GameModeE>(Running()))
                online->SendLocalMove(sr::New<Game::CardHolder>(model));
            return;
        case Game::CardState::Hidden:
        {
            Game::PlayerHand* current = Running()->current;
            ArmHeroTokens();
            CellTokenView::ClearMarks(cells);
            HandView::LockAll(cardsOne, cardsTwo);
            HandView::RefreshHand(PlayerOne(), cardsOne);
            HandView::RefreshHand(PlayerTwo(), cardsTwo);
            HandView::ReturnCardToHand(card);
            Sound(sound)->Play(7);
            HandView::DeselectCurrentHand(cardsOne, cardsTwo);
            // The reveal has to reach the game before EndTurnNow, while the player who drew is
            // still the one on turn.
            Running()->RevealCard(1, HolderOf(card), current);
            HandView::ClearHighlights(card, cardsOne, cardsTwo);
            Game::LogInfo("a card is drawn into the empty slot pressed; the turn passes");
            EndTurnNow();
            // A draw moves no crown, so no landing will hand the turn over; it is done here
            // directly.
            CheckAfterMove();
            return;
        }
    }
}

// A cell that a card leads to stands for that card: the first tap on it selects the card and the
// second plays it. Any other cell cancels the selection.
void PlaySceneController::OnCellTapped(GameObject* cell)
{
    const int32_t index = HandView::FindCardForCell(CellRecord(cell), cardsOne, cardsTwo);
    if (index >= 0)
    {
        ObjectRow* hand = sr::Ref<ObjectRow>(CurrentIsPlayerOne() ? cardsOne : cardsTwo);
        // The index found counts within the hand of the player on turn, so it is checked against
        // that hand's length and for an object in the slot.
        if (index >= hand->get_Length() || !Exists((*hand)[index]))
            return;
        GameObject* card = (*hand)[index];
        if (!HandView::CardOf(card)->tapLocked)
            OnCardTapped(card);
        return;
    }
    // Cancelling is left to player one's own turn, so a tap on the board cannot wipe the selection
    // shown for player two. An open menu blocks it as well.
    if (!CurrentIsPlayerOne())
        return;
    if (Exists(menuPanel) && menuPanel->get_gameObject()->get_activeInHierarchy())
        return;
    HandView::DeselectCurrentHand(cardsOne, cardsTwo);
    CellTokenView::ClearMarks(cells);
    HideTargetMarker();
    HandView::RefreshWaitingHand(cardsOne, cardsTwo);
    ClearCardHighlights();
}

void PlaySceneController::ShowTarget(GameObject* card)
{
    Game::Board* board = sr::Ref<Game::Board>(Running()->board);
    Game::BoardCoord* coord = sr::Ref<Game::BoardCell>(board->CardTarget(HandView::CardOf(card)))->coord;
    GameObject* marker = TargetMarker();
    // Arming comes before aiming: it turns a token aimed by an earlier preview back to its saved
    // rotation. If AimHeroToken ran first, it would save the aimed rotation as the resting one.
    ArmHeroTokens();
    // Board coordinates run from 0 to 8 both ways. A card whose target lies outside the board gets
    // no mark and no marker, though the hero tokens have been armed by then.
    if (coord->x < 0 || coord->x > 8 || coord->y < 0 || coord->y > 8)
        return;
    GameObject* cell = (*cells)(coord->x, coord->y);
    CellRecord(cell)->marked = 1;
    if (HandView::IsCellOccupied(coord))
    {
        PlaceMarker(marker, Presentation::kHeroTargetSprite, cell);
        sr::Ref<CellTokenView>(tokenView)->BlinkOccupied(cell);
        // PlaceMarker has just put the marker on the cell, so both choices point the token at the
        // same place.
        AimHeroToken(Exists(marker) ? marker : cell);
        HandView::SpendHeroIndicator(heroTokensOne, heroTokensTwo);
        Sound(sound)->Play(0);
        return;
    }
    sr::Ref<CellTokenView>(tokenView)->BlinkEmpty(cell);
    PlaceMarker(marker, Presentation::kMoveTargetSprite, cell);
}

void PlaySceneController::ArmHeroTokens()
{
    auto arm = [this](Game::PlayerHand* hand, ObjectRow* tokens, bool isCurrent) {
        // The topmost shown token is the next to be used: with 3 heroes shown it is index 2. With
        // none shown the index is -1 and the hand is skipped.
        const int32_t top = hand->shownHeroes - 1;
        if (hand->heroes <= 0 || top < 0 || tokens == nullptr || top >= tokens->get_Length())
            return;
        GameObject* token = (*tokens)[top];
        if (!Exists(token))
            return;
        // A rotation of (0, 0, -1) means that none is saved. It is put back after the restore, so
        // a saved rotation is applied once, and only to the token of the player on turn.
        if (!(savedHeroRotation == Vector3{0, 0, -1}) && isCurrent)
        {
            TransformWrite::EulerAngles(token->get_transform(), savedHeroRotation);
            savedHeroRotation = Vector3{0, 0, -1};
        }
        HandView::ArmHeroIndicator(token);
    };
    arm(PlayerOne(), heroTokensOne, CurrentIsPlayerOne());
    arm(PlayerTwo(), heroTokensTwo, !CurrentIsPlayerOne());
}

// Turns the top hero token of the player on turn towards the target and keeps its old rotation for
// ArmHeroTokens to restore. A hand with no shown token is left alone and saves nothing.
void PlaySceneController::AimHeroToken(GameObject* target)
{
    const bool one = CurrentIsPlayerOne();
    Game::PlayerHand* hand = one ? PlayerOne() : PlayerTwo();
    ObjectRow* tokens = one ? heroTokensOne : heroTokensTwo;
    const int32_t top = hand->shownHeroes - 1;
    if (tokens == nullptr || top < 0 || top >= tokens->get_Length() || !Exists((*tokens)[top]))
        return;
    S::Transform* t = (*tokens)[top]->get_transform();
    savedHeroRotation = t->get_eulerAngles();
    const Vector3 from = t->get_position();
    const Vector3 to = PositionOf(target);
    const float angle = Game::GameUtilities::AngleBetween(from.x, from.y, to.x, to.y, one);
    // The two sides need different offsets and opposite senses of rotation: an angle of 90 becomes
    // 10 for player one and 105 for player two.
    TransformWrite::EulerAngles(t, Vector3{0, 0, one ? angle - 80.0f : 195.0f - angle});
}

// The target cell decides the kind of move. On an empty cell a token is spent and the whole play
// completes here; on an occupied one a hero is spent and only the first half runs, with
// CompleteCardPlay left for later. The coordinate is read first, before ApplyMove changes the
// match.
void PlaySceneController::PlayCard(GameObject* card)
{
    Game::GameMode* game = Running();
    Game::BoardCoord* coord = sr::Ref<Game::BoardCell>(sr::Ref<Game::Board>(game->board)->CardTarget(HandView::CardOf(card)))->coord;
    if (!HandView::IsCellOccupied(coord))
    {
        CellTokenView::ClearMarks(cells);
        game->tokensLeft -= 1;
        ShowTokensLeft();
        ApplyCardPlay(card);
        CompleteCardPlay();
        return;
    }
    // A hero use: finished when the flown token's strike sound has played.
    GameObject* cell = (*cells)(coord->x, coord->y);
    AimHeroToken(cell);
    StartHeroStrike(PositionOf(cell));
    const bool one = CurrentIsPlayerOne();
    Game::PlayerHand* hand = one ? PlayerOne() : PlayerTwo();
    ObjectRow* tokens = one ? heroTokensOne : heroTokensTwo;
    // The index is taken before SpendHero and UpdateHeroCount run below, so it still names the
    // token that is about to fly.
    const int32_t top = hand->shownHeroes - 1;
    if (tokens != nullptr && top >= 0 && top < tokens->get_Length() && Exists((*tokens)[top]))
    {
        const Vector3 at = PositionOf(cell);
        PieceAnimator::FlyToken((*tokens)[top], at.x, at.y, at.z);
    }
    Sound(sound)->Play(1);
    hand->SpendHero();
    UpdateHeroCount(hand);
    CellTokenView::ClearMarks(cells);
    // The aimed token has flown off, so its saved rotation is dropped; otherwise the next
    // ArmHeroTokens would give it to another token.
    savedHeroRotation = Vector3{0, 0, -1};
    ApplyCardPlay(card);
}

// First half of a play. The game is told before the discard because the holder is built from the
// scene card.
void PlaySceneController::ApplyCardPlay(GameObject* card)
{
    Game::GameMode* game = Running();
    game->ApplyMove(1, HolderOf(card), game->current);
    HandView::DiscardCard(card);
}

// Second half of a play: the crown's cell, the scores, a new card for the emptied slot and the end
// of the turn in the game. TurnHandedOver is not raised here; that waits for CheckAfterMove.
void PlaySceneController::CompleteCardPlay()
{
    Game::GameMode* game = Running();
    sr::Ref<CellTokenView>(tokenView)->FlipCrownCell(cells);
    // The scores follow the token as it appears, not the crown's flight after it.
    FloatScores();
    HideTargetMarker();
    Game::Card* drawn = sr::Ref<Game::CardDeck>(game->deck)->Draw();
    // The new card arrives locked and Hidden, so its slot counts as empty until a later turn is
    // spent on drawing it.
    drawn->tapLocked = true;
    drawn->state = Game::CardState::Hidden;
    // The card is dealt to game->current, so this must come before EndTurn: the replacement
    // belongs to the player who has just moved.
    HandView::DealCard(game->current, drawn, 0, cardsOne, cardsTwo, handAnchorOne, handAnchorTwo);
    game->EndTurn(game->current);
}

// Runs both halves of a play back to back. It takes no token off the count and spends no hero,
// unlike PlayCard.
void PlaySceneController::FinishCardPlay(GameObject* card)
{
    ApplyCardPlay(card);
    CompleteCardPlay();
}

void PlaySceneController::MoveCrownToCell()
{
    const Vector3 at = PositionOf(CrownCellObject());
    // Set before the flight starts, because OnCrownLanded ignores a landing while the flag is down
    // and the turn would then not be handed over.
    crownInFlight = true;
    PieceAnimator::MoveCrown(crown, at.x, at.y, at.z);
    Sound(sound)->Play(2);
}

void PlaySceneController::OnCrownLanded()
{
    // The turn passes once the crown stands on its new cell.
    if (!crownInFlight)
        return;
    // Lowered before the handover, so a repeated landing report does nothing and a flight begun by
    // a listener of TurnHandedOver keeps its own flag.
    crownInFlight = false;
    CheckAfterMove();
}

// The common end of each move, reached from a crown landing, a draw or a pass signal. Both hands
// are locked first; then either the match is over and they are dimmed, or the next turn is
// announced.
void PlaySceneController::CheckAfterMove()
{
    HandView::LockAll(cardsOne, cardsTwo);
    // The last move's end comes after the match's: its hands stay dim.
    if (Running()->CheckGameOver() || PlayEnded())
    {
        HandView::DimAll(cardsOne, cardsTwo);
        return;
    }
    HandView::RefreshHand(PlayerOne(), cardsOne);
    HandView::RefreshHand(PlayerTwo(), cardsTwo);
    // Raised last, so that listeners find both hands already refreshed and locked.
    TurnHandedOver.Raise();
}

void PlaySceneController::StartTurn()
{
    // A turn handed over just before the match ended (a time-out) does not start.
    if (PlayEnded())
    {
        HandView::DimAll(cardsOne, cardsTwo);
        return;
    }
    if (Exists(boardRoot))
        if (auto* relay = S::Typed::GetComponent<TapRelay>(boardRoot))
            relay->set_enabled(true);
    Game::PlayerHand* current = sr::Ref<Game::PlayerHand>(Running()->current);
    // Only a local player's hand and cells are opened. For the computer or a remote player the
    // hand stays as CheckAfterMove locked it, and moves arrive through OnModeEvent.
    if (current->controller == Game::Controller::Local)
    {
        HandView::UnlockHand(current, cardsOne, cardsTwo);
        CellTokenView::SetCellsEnabled(cells, true);
    }
    HandView::RefreshHand(PlayerOne(), cardsOne);
    HandView::RefreshHand(PlayerTwo(), cardsTwo);
    // A turn that starts under the match menu or the guided match's pages (the
    // computer moves on beneath them) waits for them: their closing gives the input back.
    auto open = [](S::Component* panel) { return Exists(panel) && panel->get_gameObject()->get_activeSelf(); };
    // This check follows the unlocking above because it has to override it.
    if (open(menuPanel) || open(pagesPanel))
        SetInputEnabled(false);
    // A turn starts on the board's scores: a count that a move's end did not
    // start (or that a later one overtook) is started here.
    Game::ScorePair* scores = Game::ScorePair::Compute(Running()->board);
    // The texts on screen are read back as numbers and compared with the board: if one shows 12
    // where the board gives 15, the count is started. When both agree nothing moves.
    if (PieceAnimator::ParseScore(sr::Ref<S::TextMesh>(scoreTextOne)->get_text()) != scores->scoreA ||
        PieceAnimator::ParseScore(sr::Ref<S::TextMesh>(scoreTextTwo)->get_text()) != scores->scoreB)
        ShowScores();
}

// The marker is sent behind the scene by its sorting order and stays active, so TargetMarker can
// still look it up by name. PlaceMarker brings it forward again.
void PlaySceneController::HideTargetMarker()
{
    if (GameObject* marker = TargetMarker())
        if (auto* renderer = S::Typed::GetComponent<S::Renderer>(marker))
            renderer->set_sortingOrder(-1);
}

void PlaySceneController::EndTurnNow()
{
    Game::GameMode* game = Running();
    game->EndTurn(game->current);
    HideTargetMarker();
}

void PlaySceneController::EndTurnLogged()
{
    Game::LogInfo("turn ended");
    EndTurnNow();
}

// Checks a code before OnModeEvent acts on it. Signals and hand slots share one range of numbers:
// the codes listed are signals and pass at any time, and any other code is taken as an index into
// player two's hand.
bool PlaySceneController::AcceptsModeEvent(int32_t code)
{
    switch (code)
    {
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case Game::kSignalPassed:
        case Game::kSignalTurnBegins:
        case Game::kSignalReveal:
            return true;
        default:
            break;
    }
    // A hand slot of player two, holding a card, on player two's turn; a card
    // in the hand must be playable now, exactly as a local tap requires.
    if (cardsTwo == nullptr || code < 0 || code >= cardsTwo->get_Length() || !Exists((*cardsTwo)[code]))
        return false;
    if (CurrentIsPlayerOne())
        return false;
    // The component is looked up here by hand, so that a slot object without a holder or card is
    // refused as a bad code.
    auto* holder = S::Typed::GetComponent<::CardHolder>((*cardsTwo)[code]);
    Game::Card* card = Exists(holder) ? holder->card : nullptr;
    if (card == nullptr || static_cast<int32_t>(card->state) < 0 || static_cast<int32_t>(card->state) > kMaxCardState)
        return false;
    // Drawing into an empty slot needs no target, so the board is not asked whether the card is
    // playable.
    if (card->state == Game::CardState::Hidden)
        return true;
    return sr::Ref<Game::Board>(Running()->board)->IsPlayable(PlayerTwo(), card);
}

// Entry point for moves that are not made on this screen, by the computer or the remote player. It
// repeats the steps of a local tap on player two's hand, but without the tap locks, which stay on
// during that turn.
void PlaySceneController::OnModeEvent(int32_t code)
{
    if (!AcceptsModeEvent(code))
    {
        Game::LogError("mode event " + std::to_string(code) + " names no move of this turn; ignored");
        return;
    }
    switch (code)
    {
        case 7:
        case 8:
            return;
        case 9:
            sr::Ref<S::Component>(confirmPanel)->get_gameObject()->SetActive(true);
            return;
        case 10:
            HandView::DeselectCurrentHand(cardsOne, cardsTwo);
            ClearCardHighlights();
            return;
        case 11:
            sr::Ref<S::Component>(confirmPanel)->get_gameObject()->SetActive(false);
            return;
        case Game::kSignalPassed:
            CheckAfterMove();
            return;
        case Game::kSignalTurnBegins:
            StartTurn();
            return;
        case Game::kSignalReveal:
            // Draws the first Hidden card found in player two's hand and returns at once, since
            // one draw uses the whole turn. If no slot is empty the signal changes nothing and the
            // turn does not pass.
            for (GameObject* card : *sr::Ref<ObjectRow>(cardsTwo))
            {
                if (!Exists(card) || HandView::CardOf(card)->state != Game::CardState::Hidden)
                    continue;
                HandView::ReturnCardToHand(card);
                Sound(sound)->Play(7);
                Game::LogInfo("the computer draws a card into an empty slot; the turn passes");
                EndTurnNow();
                CheckAfterMove();
                return;
            }
            return;
        default:
            break;
    }
    // The index needs no further test: AcceptsModeEvent has checked its range and that the slot
    // holds an object with a card.
    GameObject* card = (*cardsTwo)[code];
    const Game::CardState state = HandView::CardOf(card)->state;
    if (state == Game::CardState::Hidden)
    {
        HandView::DeselectCurrentHand(cardsOne, cardsTwo);
        ClearCardHighlights();
        ArmHeroTokens();
        CellTokenView::ClearMarks(cells);
        HandView::ReturnCardToHand(card);
        Sound(sound)->Play(7);
        Game::LogInfo("player two draws a card into an empty slot; the turn passes");
        EndTurnNow();
        CheckAfterMove();
        return;
    }
    // Offline one code is a whole move and the card is played at once. Online a play takes two
    // codes for the same slot: the first finds the card InHand and selects it, the second plays
    // it.
    if (!IsOnline())
    {
        PlayCard(card);
        return;
    }
    if (state == Game::CardState::InHand)
    {
        Game::LogInfo("the remote player selects slot " + std::to_string(code));
        HandView::SelectCard(card, cardsOne, cardsTwo);
        ArmHeroTokens();
        CellTokenView::ClearMarks(cells);
        ShowTarget(card);
        HandView::HighlightCard(card, cardsOne, cardsTwo);
        HandView::SetCardState(card, 2);
        return;
    }
    Game::LogInfo("the remote player plays slot " + std::to_string(code));
    // The selection may have left the hero token aimed. Restoring it first lets PlayCard aim again
    // from the resting rotation.
    ArmHeroTokens();
    CellTokenView::ClearMarks(cells);
    PlayCard(card);
}

// One half of an endless pulse: when the mark's tween ends it calls EndTurnPulse, which calls back
// here, 1.4 seconds for a full round. The player on turn is read anew in each half, so the pulse
// changes sides with the turn. The mark carries the chain; without one it stops.
void PlaySceneController::StartTurnPulse()
{
    const bool one = CurrentIsPlayerOne();
    GameObject* frame = one ? turnFrameOne : turnFrameTwo;
    GameObject* mark = one ? turnMarkOne : turnMarkTwo;
    if (Exists(frame))
        TransformWrite::Scale(frame, Vector3{1, 1, 1}, 0.7f);
    if (Exists(mark))
        TransformWrite::Scale(mark, Vector3{1.05f, 1.05f, 1}, 0.7f)->setOnComplete(System::Action<>::New<&PlaySceneController::EndTurnPulse>(this));
}

// The opposite half: the frame grows while the mark shrinks, so the two move against each other.
void PlaySceneController::EndTurnPulse()
{
    const bool one = CurrentIsPlayerOne();
    GameObject* frame = one ? turnFrameOne : turnFrameTwo;
    GameObject* mark = one ? turnMarkOne : turnMarkTwo;
    if (Exists(frame))
        TransformWrite::Scale(frame, Vector3{1.05f, 1.05f, 1}, 0.7f);
    if (Exists(mark))
        TransformWrite::Scale(mark, Vector3{1, 1, 1}, 0.7f)->setOnComplete(System::Action<>::New<&PlaySceneController::StartTurnPulse>(this));
}

// Starts the strike and returns at once, so PlayCard goes on while the effect runs. The marker is
// looked up now and may be absent, in which case the routine skips the fade.
void PlaySceneController::StartHeroStrike(Vector3 position)
{
    StartCoroutine(static_cast<System::Collections::IEnumerator*>(Presentation::HeroStrikeRoutine(position, TargetMarker())));
}
