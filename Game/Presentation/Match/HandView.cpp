/*
 * Builds the card objects of both hands and keeps their looks, locks and touch switches in step
 * with the model's cards. DealCard creates an object and ties it to its card through CardHolder;
 * the other methods get back to the card with CardOf. Hands arrive as arrays indexed by hand slot,
 * `a` for player1 and `b` for player2, and may have gaps. A card can be taken out of play in two
 * ways: tapLocked on the model's card and the object's TapRelay switch, which different methods
 * set separately. Playability is worked out from the board's crown, which PreviewReplies moves for
 * a moment.
 */
#include "Game/Presentation/Match/HandView.h"

#include <string>

#include "Game/GameMode.h"
#include "Game/Presentation/Match/CardHolder.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "Game/Presentation/Match/RunningMatch.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Screens/TapRelay.h"
#include "Packages/Tween/LeanTween.h"
#include "Platform/ScriptRuntime/Runtime.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"

using Presentation::TransformWrite;

using Game::Card;
using Game::CardState;
using Game::PlayerHand;
using Presentation::CurrentIsPlayerOne;
using Presentation::OnPlayerOnesSide;
using Presentation::RunningMatch;
using SedgeEngine::Color;
using SedgeEngine::GameObject;
using SedgeEngine::Object;
using SedgeEngine::SpriteRenderer;
using SedgeEngine::Transform;
using SedgeEngine::Vector3;

namespace
{
// Enumerator names of the card codes, which complete the artwork paths.
const char* const kDistanceNames[] = {"One", "Two", "Three"};
// Indexed by the card's direction code, so the order has to follow the enum: code 1 is "Right" and
// code 2 is "Left". The words become part of resource paths, so their spelling counts too.
const char* const kDirectionNames[] = {"Up", "Right", "Left", "Down", "UpRight", "UpLeft", "DownRight", "DownLeft"};

constexpr Color kFull{1.0f, 1.0f, 1.0f, 1.0f};

bool Exists(GameObject* go)
{
    return Object::op_Implicit(go);
}

// The player who is not to move.
PlayerHand* WaitingPlayer()
{
    Game::GameMode* game = RunningMatch();
    return CurrentIsPlayerOne() ? game->player2 : game->player1;
}

// Empty slots and objects that no longer exist are skipped, so callbacks can use the object
// without a test.
template<class F>
void ForEachExisting(CardObjects* hand, F&& f)
{
    for (GameObject* go : *sr::Ref<CardObjects>(hand))
        if (Exists(go))
            f(go);
}

// Relies on the card prefab's child order: the overlay is the first child of the third child.
SpriteRenderer* OverlayOf(GameObject* cardObject)
{
    Transform* overlay = cardObject->get_transform()->GetChild(2)->GetChild(0);
    return SedgeEngine::Typed::GetComponent<SpriteRenderer>(overlay);
}

// Face and overlay are separate renderers with alphas of their own, so both are written together
// to keep a card from being left half dimmed.
void SetLooks(GameObject* cardObject, Color face, Color overlay)
{
    sr::Ref<SpriteRenderer>(SedgeEngine::Typed::GetComponent<SpriteRenderer>(cardObject))->set_color(face);
    sr::Ref<SpriteRenderer>(OverlayOf(cardObject))->set_color(overlay);
}

// A member of the card's animator, found by name: the animation module may be absent.
void CallAnimator(GameObject* go, const char* method, System::Object* argument)
{
    sr::Class* animatorClass = sr::FindClass("SedgeEngine", "Animator");
    if (animatorClass == nullptr)
        return;
    System::Object* animator = sr::Ref<GameObject>(go)->GetComponent(sr::TypeObjectOf(animatorClass));
    if (!Object::op_Implicit(sr::As<Object>(animator)))
        return;
    // The lookup goes by name and parameter count, so only methods with one argument can be
    // reached. A missing method is skipped like a missing animator.
    const sr::Method* m = sr::FindMethod(animator->GetClass(), method, 1);
    if (m == nullptr)
        return;
    void* args[] = {argument};
    System::Exception* exception = nullptr;
    sr::Invoke(m, animator, args, &exception);
    // An exception from the animator is logged and not passed on, so the caller's remaining steps
    // still run.
    if (exception != nullptr)
        SedgeEngine::Debug::LogException(exception, sr::As<Object>(animator));
}

void SetTouch(GameObject* cardObject, bool enabled)
{
    sr::Ref<TapRelay>(SedgeEngine::Typed::GetComponent<TapRelay>(cardObject))->set_enabled(enabled);
}

// The first choice has no suffix: its resources use the bare name. Callers use this both for the
// table side and for the colour.
std::string Suffix(bool second)
{
    return second ? Presentation::kSecondColourSuffix : "";
}

template<class T>
T* LoadAt(const std::string& path)
{
    return SedgeEngine::Resources::Load<T>(sr::Str(path.c_str()));
}

// Child indexes of the prefab: (0, 1) holds the distance art and (1, 1) the direction art.
SpriteRenderer* ArtAt(GameObject* cardObject, int32_t first, int32_t second)
{
    Transform* holder = cardObject->get_transform()->GetChild(first)->GetChild(second);
    return &*sr::Ref<SpriteRenderer>(SedgeEngine::Typed::GetComponentInChildren<SpriteRenderer>(holder, true));
}

// The hand a card object's card lies in: its colour names the card's pictures.
PlayerHand* OwnerOf(Card* card)
{
    // Compares pointers, so the card must be the very object held in a hand.
    Game::GameMode* game = RunningMatch();
    for (PlayerHand* hand : {game->player1, game->player2})
        if (hand != nullptr)
            for (Card* held : *sr::Ref<sr::Array<Card*>>(hand->cards))
                if (held == card)
                    return hand;
    // A card found in neither hand is drawn in the current player's colour.
    return game->current;
}

// A card not yet taken into its hand (state 0) is drawn as the empty draw slot
// it waits in (the tutorial's picture: touching it draws, which takes the
// turn), with no art; in the hand it shows its face and art.
void ShowFace(GameObject* cardObject, bool shown)
{
    // Changes pictures only; the card's state is left to the caller. The face or slot sprite is
    // loaded anew each time, with the owner's colour suffix between prefix and name.
    Card* card = HandView::CardOf(cardObject);
    const std::string colour = Suffix(sr::Ref<PlayerHand>(OwnerOf(card))->colour != Game::PlayerColour::ColourA);
    const std::string face = shown ? std::string(Presentation::kCardFacePrefix) + colour + Presentation::kCardFaceName
                                   : std::string(Presentation::kEmptySlotPrefix) + colour + Presentation::kEmptySlotName;
    sr::Ref<SpriteRenderer>(SedgeEngine::Typed::GetComponent<SpriteRenderer>(cardObject))->set_sprite(LoadAt<SedgeEngine::Sprite>(face));
    // The distance art, the direction art and its emblem.
    Transform* emblem = cardObject->get_transform()->GetChild(1)->GetChild(1)->GetChild(0);
    // All three pieces are switched together; ShowsFace later reads the direction art's switch to
    // tell whether the card is open.
    for (SpriteRenderer* art : {ArtAt(cardObject, 0, 1), ArtAt(cardObject, 1, 1), SedgeEngine::Typed::GetComponent<SpriteRenderer>(emblem)})
        if (SedgeEngine::Object::op_Implicit(art))
            art->set_enabled(shown);
}

// Puts the crown back on the way out, however the refresh ended.
struct CrownRestore
{
    // Must be built before the crown is moved, as it stores the cell to go back to. The destructor
    // also runs when an exception leaves the scope.
    Game::Board* board;
    Game::BoardCell* crown;
    ~CrownRestore() { board->crown = crown; }
};
}

// A silent notifier raises nothing; DealCard silences the cards it puts straight into the hand.
void CardArrivalNotifier::NotifyArrived()
{
    if (Arrived.HasHandlers() && !silent)
        Arrived.Raise();
}

void HandView::OnEnable()
{
    CardArrivalNotifier::Arrived.Add(System::Action<>::New<&HandView::RelayArrival>(this));
}

void HandView::OnDisable()
{
    CardArrivalNotifier::Arrived.Remove(System::Action<>::New<&HandView::RelayArrival>(this));
}

// Passes the notifiers' shared event on as the view's own, so listeners need not know the card
// objects.
void HandView::RelayArrival()
{
    CardArrived.Raise();
}

// Expects a card object with a CardHolder whose card is set, which DealCard does before its first
// use of this.
Card* HandView::CardOf(GameObject* cardObject)
{
    auto* holder = SedgeEngine::Typed::GetComponent<CardHolder>(sr::Ref<GameObject>(cardObject));
    return &*sr::Ref<Card>(sr::Ref<CardHolder>(holder)->card);
}

// Three separate choices are made here. The side of the table picks the prefab, the anchor row,
// the rotation and the animator controller; the hand's colour picks the pictures; being player1 or
// not picks the array that receives the object. They need not agree, so one cannot stand in for
// another.
void HandView::DealCard(PlayerHand* player, Card* card, int32_t state, CardObjects* a, CardObjects* b, CardObjects* firstAnchors,
                        CardObjects* secondAnchors)
{
    sr::Ref<PlayerHand> p(player);
    sr::Ref<Card> c(card);
    const bool firstSide = OnPlayerOnesSide(player);
    const std::string side = Suffix(!firstSide);
    const std::string colour = Suffix(p->colour != Game::PlayerColour::ColourA);
    const char* distance = kDistanceNames[static_cast<int32_t>(c->distance)];
    const char* direction = kDirectionNames[static_cast<int32_t>(c->direction)];

    auto* prefab = LoadAt<GameObject>(std::string(Presentation::kCardPrefabPrefix) + side + Presentation::kCardPrefabName);
    // Read once before PlaceCard and used for the anchor, the card's handSlot and the array index,
    // so that all three name the same slot.
    const int32_t slot = p->fillSlot;
    GameObject* anchor = (*sr::Ref<CardObjects>(firstSide ? firstAnchors : secondAnchors))[slot];

    const Vector3 prefabEuler = sr::Ref<GameObject>(prefab)->get_transform()->get_eulerAngles();
    // Keeps the prefab's x and y angles but sets z, so cards on the far side lie turned by 180
    // degrees.
    const auto rotation = SedgeEngine::Quaternion::Euler(prefabEuler.x, prefabEuler.y, firstSide ? 0.0f : 180.0f);
    auto* go = sr::Cast<GameObject>(Object::Instantiate(prefab, sr::Ref<GameObject>(anchor)->get_transform()->get_position(), rotation));
    sr::Ref<SpriteRenderer>(SedgeEngine::Typed::GetComponent<SpriteRenderer>(go))
        ->set_sprite(LoadAt<SedgeEngine::Sprite>(std::string(Presentation::kCardFacePrefix) + colour + Presentation::kCardFaceName));
    // Starts at zero size, so nothing shows during the 0.5 s delay; the card is at full size after
    // 1.3 s.
    TransformWrite::LocalScale(go->get_transform(), Vector3{});
    TransformWrite::Scale(go, Vector3{1.0f, 1.0f, 1.0f}, 0.8f)->setDelay(0.5f)->setEase(32);

    // The side goes in the middle of the path and the colour at its end.
    CallAnimator(go, "set_runtimeAnimatorController",
                 SedgeEngine::Resources::Load(
                     sr::Str((std::string(Presentation::kCardControllerPrefix) + side + Presentation::kCardControllerName + colour).c_str())));

    const std::string art = std::string(Presentation::kCardArtPrefix) + colour;
    ArtAt(go, 0, 1)->set_sprite(LoadAt<SedgeEngine::Sprite>(art + Presentation::kCardDistancePart + distance));
    ArtAt(go, 1, 1)->set_sprite(LoadAt<SedgeEngine::Sprite>(art + Presentation::kCardDirectionPart + direction));
    Transform* emblem = go->get_transform()->GetChild(1)->GetChild(1)->GetChild(0);
    sr::Ref<SpriteRenderer>(SedgeEngine::Typed::GetComponent<SpriteRenderer>(emblem))
        ->set_sprite(LoadAt<SedgeEngine::Sprite>(art + Presentation::kCardEmblemName));

    auto* notifier = SedgeEngine::Typed::AddComponent<CardArrivalNotifier>(go);
    // Has to come before ShowFace, which finds the card through this holder.
    sr::Ref<CardHolder>(SedgeEngine::Typed::GetComponent<CardHolder>(go))->card = card;
    c->state = static_cast<CardState>(state);
    c->handSlot = slot;
    (*sr::Ref<CardObjects>(player == RunningMatch()->player1 ? a : b))[slot] = go;
    // Comes before ShowFace, which looks the card up in the hands to find its colour.
    p->PlaceCard(card);
    ShowFace(go, state != static_cast<int32_t>(CardState::Hidden));
    if (state == static_cast<int32_t>(CardState::InHand))
    {
        // Restored straight into the hand: no arrival to report.
        sr::Ref<CardArrivalNotifier>(notifier)->silent = true;
        CallAnimator(go, "SetTriggerString", sr::Str(Presentation::kReturnToHandTrigger));
    }
    if (auto* renderer = SedgeEngine::Typed::GetComponent<SedgeEngine::Renderer>(go))
        renderer->set_material(LoadAt<SedgeEngine::Material>(Presentation::kCardMaterialPath));
}

// Judges by what is drawn, not by the card's state: the direction art must exist, be enabled and
// have a sprite.
bool HandView::ShowsFace(GameObject* cardObject)
{
    Transform* art = cardObject->get_transform()->GetChild(1)->GetChild(1);
    auto* sprite = SedgeEngine::Typed::GetComponent<SpriteRenderer>(art);
    return Object::op_Implicit(sprite) && sprite->get_enabled() && Object::op_Implicit(sprite->get_sprite());
}

// The alpha test separates full cards from dimmed ones: a face at 1.0 passes, one at 0.9 or below
// does not. The lock flag is not consulted.
bool HandView::LooksPlayable(GameObject* cardObject)
{
    auto* face = SedgeEngine::Typed::GetComponent<SpriteRenderer>(cardObject);
    return ShowsFace(cardObject) && Object::op_Implicit(face) && face->get_color().a > 0.9f && cardObject->get_activeInHierarchy();
}

bool HandView::IsCellBlockedFor(PlayerHand* player, Game::BoardCell* cell, int32_t colour)
{
    // Takes the owner from the running board at the cell's coordinate, not from the cell passed
    // in.
    Game::BoardCell* onBoard = RunningMatch()->board->GetCell(sr::Ref<Game::BoardCell>(cell)->coord);
    const auto owner = static_cast<int32_t>(sr::Ref<Game::BoardCell>(onBoard)->owner);
    // Compares the colour code with the owner code directly, which needs both enums to use the
    // same numbers for the two colours.
    if (owner == colour || owner == static_cast<int32_t>(Game::CellOwner::Blocked))
        return true;
    // With a hero left, a cell of the other colour is open; without one, only an empty cell is.
    // For colour 0 and owner 1, one hero gives false (open) and none gives true (blocked).
    if (sr::Ref<PlayerHand>(player)->heroes != 0)
        return false;
    return owner != static_cast<int32_t>(Game::CellOwner::Empty);
}

// Dims and locks a card that has no legal target. The other branch restores the looks but does not
// clear tapLocked, so call this after UnlockHand: in the reverse order the unlock would wipe out
// both the dimming and the lock.
void HandView::ShowPlayability(PlayerHand* player, GameObject* cardObject, int32_t colour)
{
    Card* card = CardOf(cardObject);
    Game::BoardCell* target = sr::Ref<Game::Board>(RunningMatch()->board)->CardTarget(card);
    sr::Ref<Game::BoardCoord> at = sr::Ref<Game::BoardCell>(target)->coord;
    // The bounds test stands first so that the board is not asked for a cell at a coordinate
    // outside it.
    if (!Game::OnBoard(at->x, at->y) || IsCellBlockedFor(player, target, colour))
    {
        SetLooks(cardObject, Color{1.0f, 1.0f, 1.0f, kDimmedFaceAlpha}, Color{1.0f, 1.0f, 1.0f, kDimmedOverlayAlpha});
        card->tapLocked = true;
        return;
    }
    SetLooks(cardObject, kFull, kFull);
}

// Restores looks alone; locks stay as they are, and hidden or selected cards are not touched.
void HandView::ResetCardLooks(CardObjects* hand)
{
    ForEachExisting(hand, [](GameObject* go) {
        if (CardOf(go)->state == CardState::InHand)
            SetLooks(go, kFull, kFull);
    });
}

// When player one is to move, the waiting hand is `b`, otherwise `a`.
void HandView::RefreshWaitingHand(CardObjects* a, CardObjects* b)
{
    PlayerHand* waiting = WaitingPlayer();
    CardObjects* hand = CurrentIsPlayerOne() ? b : a;
    ResetCardLooks(hand);
    const auto colour = static_cast<int32_t>(sr::Ref<PlayerHand>(waiting)->colour);
    ForEachExisting(hand, [&](GameObject* go) {
        if (CardOf(go)->state == CardState::InHand)
            ShowPlayability(waiting, go, colour);
    });
}

// A card's target depends on where the crown stands. With the crown put on this card's target, the
// waiting hand is drawn as it would stand after the move. Only the crown is put back afterwards;
// the looks and locks set on the waiting hand remain.
void HandView::PreviewReplies(Card* card, CardObjects* a, CardObjects* b)
{
    Game::Board* board = &*sr::Ref<Game::Board>(RunningMatch()->board);
    CrownRestore restore{board, board->crown};
    // The target is computed from the old crown before the assignment replaces it.
    board->crown = board->CardTarget(card);
    RefreshWaitingHand(a, b);
}

// Works on the hand it is given, whoever is to move, and leaves selected and hidden cards alone.
void HandView::RefreshHand(PlayerHand* player, CardObjects* hand)
{
    const auto colour = static_cast<int32_t>(sr::Ref<PlayerHand>(player)->colour);
    ForEachExisting(hand, [&](GameObject* go) {
        if (CardOf(go)->state == CardState::InHand)
            ShowPlayability(player, go, colour);
    });
}

// Looks for the current player's card that leads to the tapped cell and returns its index in the
// hand array, or -1. A hit also pulses the card, so this is more than a query.
int32_t HandView::FindCardForCell(Game::BoardCell* cell, CardObjects* a, CardObjects* b)
{
    sr::Ref<Game::BoardCoord> wanted = sr::Ref<Game::BoardCell>(cell)->coord;
    Game::Board* board = &*sr::Ref<Game::Board>(RunningMatch()->board);
    CardObjects& hand = *sr::Ref<CardObjects>(CurrentIsPlayerOne() ? a : b);
    for (int32_t i = 0; i < hand.get_Length(); ++i)
    {
        GameObject* go = hand[i];
        if (!Exists(go))
            continue;
        Card* card = CardOf(go);
        // A card still waiting in its draw slot cannot be played, even if it would reach the cell.
        if (card->state == CardState::Hidden)
            continue;
        sr::Ref<Game::BoardCoord> at = sr::Ref<Game::BoardCell>(board->CardTarget(card))->coord;
        // Compares coordinates by value, as the two may be different objects for the same place.
        if (at->x != wanted->x || at->y != wanted->y)
            continue;
        // The first card that reaches the cell decides: if it is locked, the search ends without a
        // result.
        if (card->tapLocked)
            return -1;
        PieceAnimator::PulseOnce(go);
        return i;
    }
    return -1;
}

// Only selected cards change, so a hidden card does not slip into the hand this way.
void HandView::DeselectCurrentHand(CardObjects* a, CardObjects* b)
{
    ForEachExisting(CurrentIsPlayerOne() ? a : b, [](GameObject* go) {
        Card* card = CardOf(go);
        if (card->state == CardState::Selected)
            card->state = CardState::InHand;
    });
}

// Sets the model's state and nothing else; use ReturnCardToHand when the picture has to follow.
void HandView::SetCardState(GameObject* cardObject, int32_t state)
{
    CardOf(cardObject)->state = static_cast<CardState>(state);
}

// Deselects first, which leaves one selected card in the current hand. The other way round, the
// new selection would be undone at once.
void HandView::SelectCard(GameObject* cardObject, CardObjects* a, CardObjects* b)
{
    DeselectCurrentHand(a, b);
    CardOf(cardObject)->state = CardState::Selected;
}

void HandView::ClearMarks(CardObjects* a, CardObjects* b)
{
    for (CardObjects* hand : {a, b})
        ForEachExisting(hand, [](GameObject* go) { CardOf(go)->highlighted = false; });
}

void HandView::ClearHighlights(GameObject* cardObject, CardObjects* a, CardObjects* b)
{
    ClearMarks(a, b);
    // The pulse finds the highlight cleared and ends at once.
    PieceAnimator::Pulse(cardObject);
}

// The flag is set before the pulse starts, because a pulse that finds it cleared ends immediately.
// Clearing both hands first leaves this card as the only highlighted one.
void HandView::HighlightCard(GameObject* cardObject, CardObjects* a, CardObjects* b)
{
    ClearMarks(a, b);
    CardOf(cardObject)->highlighted = true;
    PieceAnimator::Pulse(cardObject);
}

void HandView::ReturnCardToHand(GameObject* cardObject)
{
    CallAnimator(cardObject, "SetTriggerString", sr::Str(Presentation::kReturnToHandTrigger));
    CardOf(cardObject)->state = CardState::InHand;
    // Replaces the empty slot's picture for a card that was still hidden.
    ShowFace(cardObject, true);
}

// Locked first, so the card takes no tap during the half second of its fade. The object is
// destroyed at the end, but its array entry is not cleared here; the loops over a hand skip it
// through Exists.
void HandView::DiscardCard(GameObject* cardObject)
{
    CardOf(cardObject)->tapLocked = true;
    LeanTween::alpha(cardObject, 0.0f, 0.5f)->setEase(22)->setDestroyOnComplete(true);
}

// For player1 this locks `b`; for any other player it locks `a`.
void HandView::LockOtherHand(PlayerHand* player, CardObjects* a, CardObjects* b)
{
    LockHand(player == RunningMatch()->player1 ? b : a);
}

// Sets the flag only, and the cards' touch switches stay on; LockAll turns off both.
void HandView::LockHand(CardObjects* hand)
{
    ForEachExisting(hand, [](GameObject* go) { CardOf(go)->tapLocked = true; });
}

void HandView::UnlockHand(PlayerHand* player, CardObjects* a, CardObjects* b)
{
    // Hand `a` is chosen only for a player1 who is controlled locally; every other case unlocks
    // `b`.
    const bool first = player == RunningMatch()->player1 && sr::Ref<PlayerHand>(player)->controller == Game::Controller::Local;
    ForEachExisting(first ? a : b, [](GameObject* go) {
        // Undoes looks, lock and touch together, for hidden cards as well, so any playability
        // dimming has to be applied again afterwards.
        SetLooks(go, kFull, kFull);
        CardOf(go)->tapLocked = false;
        SetTouch(go, true);
    });
}

void HandView::LockAll(CardObjects* a, CardObjects* b)
{
    for (CardObjects* hand : {a, b})
        ForEachExisting(hand, [](GameObject* go) {
            CardOf(go)->tapLocked = true;
            SetTouch(go, false);
        });
}

// Hidden cards are locked with the rest but keep their looks, since they show a draw slot and not
// a face.
void HandView::DimAll(CardObjects* a, CardObjects* b)
{
    LockAll(a, b);
    for (CardObjects* hand : {a, b})
        ForEachExisting(hand, [](GameObject* go) {
            if (CardOf(go)->state != CardState::Hidden)
                SetLooks(go, Color{1.0f, 1.0f, 1.0f, kDimmedFaceAlpha}, Color{1.0f, 1.0f, 1.0f, kDimmedOverlayAlpha});
        });
}

// Moves only the touch switches; a card locked by tapLocked stays locked when touch comes back.
void HandView::SetHandsTouchable(CardObjects* a, CardObjects* b, bool enabled)
{
    for (CardObjects* hand : {a, b})
        ForEachExisting(hand, [enabled](GameObject* go) { SetTouch(go, enabled); });
}

void HandView::SpendHeroIndicator(CardObjects* firstRow, CardObjects* secondRow)
{
    const bool first = CurrentIsPlayerOne();
    PlayerHand* player = &*sr::Ref<PlayerHand>(RunningMatch()->current);
    // Picks the last indicator still shown: with 3 shown heroes it is index 2. The count must be
    // at least 1 and is not lowered here.
    GameObject* indicator = (*sr::Ref<CardObjects>(first ? firstRow : secondRow))[player->shownHeroes - 1];
    // The opposite trigger is cleared first, so that one still pending from ArmHeroIndicator does
    // not compete with the spend.
    CallAnimator(indicator, "ResetTriggerString", sr::Str(Presentation::kSpendResetTrigger));
    CallAnimator(indicator, "SetTriggerString", sr::Str(Presentation::kSpendTrigger));
}

// The mirror of SpendHeroIndicator: the same two triggers with set and reset exchanged.
void HandView::ArmHeroIndicator(GameObject* indicator)
{
    CallAnimator(indicator, "SetTriggerString", sr::Str(Presentation::kSpendResetTrigger));
    CallAnimator(indicator, "ResetTriggerString", sr::Str(Presentation::kSpendTrigger));
}

// Anything other than Empty counts, so a blocked cell is reported as occupied too.
bool HandView::IsCellOccupied(Game::BoardCoord* coord)
{
    Game::BoardCell* cell = sr::Ref<Game::Board>(RunningMatch()->board)->GetCell(coord);
    return sr::Ref<Game::BoardCell>(cell)->owner != Game::CellOwner::Empty;
}

// Kind zero is the card kind; the object must carry a TouchKind.
bool HandView::IsKindZero(GameObject* go)
{
    auto* touch = SedgeEngine::Typed::GetComponent<TouchKind>(sr::Ref<GameObject>(go));
    return sr::Ref<TouchKind>(touch)->kind == TouchKindCode::Card;
}

void RegisterHandView(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    using H = HandView;
    sr::DefineEnum<TouchKindCode>(image, "", "TouchKindCode")
        .EnumValue("Card", TouchKindCode::Card)
        .EnumValue("Cell", TouchKindCode::Cell)
        .EnumValue("BackButton", TouchKindCode::BackButton)
        .EnumValue("StageNode", TouchKindCode::StageNode)
        .EnumValue("StartControl", TouchKindCode::StartControl)
        .EnumValue("NamePlate", TouchKindCode::NamePlate)
        .EnumValue("InfoControl", TouchKindCode::InfoControl);
    sr::DefineClass<TouchKind, MonoBehaviour>(image, "", "TouchKind").Field("kind", &TouchKind::kind);
    sr::DefineClass<CardArrivalNotifier, MonoBehaviour>(image, "", "CardArrivalNotifier")
        .Method<&CardArrivalNotifier::get_silent>("get_silent")
        .Method<&CardArrivalNotifier::set_silent>("set_silent", {"value"})
        .Method<&CardArrivalNotifier::NotifyArrived>("NotifyArrived");
    // The strings are the names the runtime looks methods up by, so they have to follow any
    // renaming. CardOf, ShowsFace and LooksPlayable are not in the list and are called from C++
    // directly.
    sr::DefineClass<HandView, MonoBehaviour>(image, "", "HandView")
        .Method<&H::OnEnable>("OnEnable")
        .Method<&H::OnDisable>("OnDisable")
        .Method<&H::RelayArrival>("RelayArrival")
        .Method<&H::DealCard>("DealCard", {"player", "card", "state", "a", "b", "firstAnchors", "secondAnchors"})
        .Method<&H::ShowPlayability>("ShowPlayability", {"player", "cardObject", "colour"})
        .Method<&H::IsCellBlockedFor>("IsCellBlockedFor", {"player", "cell", "colour"})
        .Method<&H::ResetCardLooks>("ResetCardLooks", {"hand"})
        .Method<&H::RefreshWaitingHand>("RefreshWaitingHand", {"a", "b"})
        .Method<&H::PreviewReplies>("PreviewReplies", {"card", "a", "b"})
        .Method<&H::RefreshHand>("RefreshHand", {"player", "hand"})
        .Method<&H::FindCardForCell>("FindCardForCell", {"cell", "a", "b"})
        .Method<&H::DeselectCurrentHand>("DeselectCurrentHand", {"a", "b"})
        .Method<&H::SetCardState>("SetCardState", {"cardObject", "state"})
        .Method<&H::SelectCard>("SelectCard", {"cardObject", "a", "b"})
        .Method<&H::ClearMarks>("ClearMarks", {"a", "b"})
        .Method<&H::ClearHighlights>("ClearHighlights", {"cardObject", "a", "b"})
        .Method<&H::HighlightCard>("HighlightCard", {"cardObject", "a", "b"})
        .Method<&H::ReturnCardToHand>("ReturnCardToHand", {"cardObject"})
        .Method<&H::DiscardCard>("DiscardCard", {"cardObject"})
        .Method<&H::LockOtherHand>("LockOtherHand", {"player", "a", "b"})
        .Method<&H::LockHand>("LockHand", {"hand"})
        .Method<&H::UnlockHand>("UnlockHand", {"player", "a", "b"})
        .Method<&H::LockAll>("LockAll", {"a", "b"})
        .Method<&H::DimAll>("DimAll", {"a", "b"})
        .Method<&H::SetHandsTouchable>("SetHandsTouchable", {"a", "b", "enabled"})
        .Method<&H::SpendHeroIndicator>("SpendHeroIndicator", {"firstRow", "secondRow"})
        .Method<&H::ArmHeroIndicator>("ArmHeroIndicator", {"indicator"})
        .Method<&H::IsCellOccupied>("IsCellOccupied", {"coord"})
        .Method<&H::IsKindZero>("IsKindZero", {"go"});
}
