#pragma once
// The two hands of power cards on the match screen: dealing card objects into
// hand slots, showing which cards can be played, selection and highlights,
// locking the hands for input, finding the card that reaches a tapped cell,
// the hero-use indicators and the removal of played cards.
#include "Game/Cards.h"
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct GameObject;
}

using CardObjects = sr::Array<SedgeEngine::GameObject*>;

// What a tappable object is, for the tap handlers.
enum class TouchKindCode : int32_t
{
    Card = 0,
    Cell = 1,
    BackButton = 2,
    StageNode = 3,
    StartControl = 4,
    NamePlate = 6,
    InfoControl = 8,
};

struct TouchKind : SedgeEngine::MonoBehaviour
{
    TouchKindCode kind;
};

// On every card object: reports the end of the card's arrival animation (its
// clip event calls NotifyArrived).
struct CardArrivalNotifier : SedgeEngine::MonoBehaviour
{
    bool silent;

    static inline Game::StaticEvent<System::Action<>> Arrived;

    bool get_silent() { return silent; }
    void set_silent(bool value) { silent = value; }
    void NotifyArrived();
};

struct HandView : SedgeEngine::MonoBehaviour
{
    static inline Game::StaticEvent<System::Action<>> CardArrived;

    // Face and overlay alpha of a card that cannot be played now.
    static constexpr float kDimmedFaceAlpha = 0.5f;
    static constexpr float kDimmedOverlayAlpha = 0.15f;

    void OnEnable();
    void OnDisable();
    void RelayArrival();

    static void DealCard(Game::PlayerHand* player, Game::Card* card, int32_t state, CardObjects* a, CardObjects* b,
                         CardObjects* firstAnchors, CardObjects* secondAnchors);
    static void ShowPlayability(Game::PlayerHand* player, SedgeEngine::GameObject* cardObject, int32_t colour);
    static bool IsCellBlockedFor(Game::PlayerHand* player, Game::BoardCell* cell, int32_t colour);
    static void ResetCardLooks(CardObjects* hand);
    static void RefreshWaitingHand(CardObjects* a, CardObjects* b);
    static void PreviewReplies(Game::Card* card, CardObjects* a, CardObjects* b);
    static void RefreshHand(Game::PlayerHand* player, CardObjects* hand);
    static int32_t FindCardForCell(Game::BoardCell* cell, CardObjects* a, CardObjects* b);
    static void DeselectCurrentHand(CardObjects* a, CardObjects* b);
    static void SetCardState(SedgeEngine::GameObject* cardObject, int32_t state);
    static void SelectCard(SedgeEngine::GameObject* cardObject, CardObjects* a, CardObjects* b);
    // Every card of both hands unhighlighted; their pulses end at their next turn.
    static void ClearMarks(CardObjects* a, CardObjects* b);
    static void ClearHighlights(SedgeEngine::GameObject* cardObject, CardObjects* a, CardObjects* b);
    static void HighlightCard(SedgeEngine::GameObject* cardObject, CardObjects* a, CardObjects* b);
    // Takes a dealt card (state 0) into the hand: its face and art are shown.
    static void ReturnCardToHand(SedgeEngine::GameObject* cardObject);
    // Whether the card object shows its card's art (a card not yet taken into
    // the hand shows the empty draw slot instead), and whether it also shows it
    // bright, as a card that can be played now.
    static bool ShowsFace(SedgeEngine::GameObject* cardObject);
    static bool LooksPlayable(SedgeEngine::GameObject* cardObject);
    static void DiscardCard(SedgeEngine::GameObject* cardObject);
    static void LockOtherHand(Game::PlayerHand* player, CardObjects* a, CardObjects* b);
    static void LockHand(CardObjects* hand);
    static void UnlockHand(Game::PlayerHand* player, CardObjects* a, CardObjects* b);
    static void LockAll(CardObjects* a, CardObjects* b);
    // An ended match: every card locked and drawn dim, as none can be played.
    static void DimAll(CardObjects* a, CardObjects* b);
    static void SetHandsTouchable(CardObjects* a, CardObjects* b, bool enabled);
    static void SpendHeroIndicator(CardObjects* firstRow, CardObjects* secondRow);
    // Puts a hero indicator back at rest for its next use: the spend-reset trigger set, the spend trigger cleared.
    static void ArmHeroIndicator(SedgeEngine::GameObject* indicator);
    static bool IsCellOccupied(Game::BoardCoord* coord);
    static bool IsKindZero(SedgeEngine::GameObject* go);

    // The held card of a card object (null-reference error without a holder).
    static Game::Card* CardOf(SedgeEngine::GameObject* cardObject);
};

void RegisterHandView(sr::Image* image);
