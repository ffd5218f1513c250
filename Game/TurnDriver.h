#pragma once
// Plays a match turn by turn without a screen, doing what the gameplay screen
// does with each turn signal: it starts the turn (NextTurn), carries out the
// computer's answer (a slot to play, -1 to reveal its hidden card), lets the
// computer choose for local players too (at `localLevel`; in the tutorial the
// player follows the guidance), counts tokens and heroes, draws the hidden
// replacement card and ends the turn. The screens reuse its steps.
//
// The tutorial's script fixes the slots to use, but which card lies in a slot
// after the opening depends on the shuffle of the opening hands, so a scripted
// or guided card may be unplayable; the driver then takes the computer's
// choice instead and counts it in `fallbacks`.
#include "Game/GameMode.h"

namespace Game
{
struct TurnDriver : System::Object
{
    GameMode* mode;
    IntList* signals; // the codes the running NextTurn raised
    // What each turn did: colour * 100 + slot for a play, + 50 + slot for a
    // reveal, + 99 for a pass.
    IntList* record;
    System::Action<int32_t>* signalHandler;
    System::Action<>* overHandler;
    int32_t localLevel;
    int32_t turns;
    int32_t fallbacks;
    bool over;

    static constexpr int32_t kRevealRecord = 50;
    static constexpr int32_t kPassRecord = 99;

    TurnDriver() {}
    // Starts a match through the session and drives it.
    static TurnDriver* Start(MatchSettings* settings, int32_t localLevel);
    // Drives a match that is already the running one.
    static TurnDriver* Attach(GameMode* mode, int32_t localLevel);
    // Stops listening to the match's events.
    void Detach();

    // One turn; false once the match is over.
    bool PlayTurn();
    // Turns until the match ends or `maxTurns` have been played; the turns played.
    int32_t PlayToEnd(int32_t maxTurns);

    // The screen's parts of a turn.
    void Play(PlayerHand* player, int32_t slot);
    void Reveal(PlayerHand* player, int32_t slot, bool byLocalPlayer);

private:
    bool CanPlay(PlayerHand* player, int32_t slot);
    void Answer(PlayerHand* player, int32_t code);
    void LocalMove(PlayerHand* player);
    void ChosenMove(PlayerHand* player, bool byLocalPlayer);
    void TutorialReveal(PlayerHand* player, int32_t slot);
    [[noreturn]] void Refuse(const std::string& what);
};
}
