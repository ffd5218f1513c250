/*
 * Plays a match one turn at a time by listening to the mode's signals. PlayTurn clears the signal
 * list, calls NextTurn, which fills it through the handler while it runs, and then picks the path
 * by what arrived: a pass, a scripted or computed answer, or a move to be chosen here. The paths
 * that move end in Play, Reveal or TutorialReveal, which write the record and then end the turn.
 * Attach has to come first, since it lays out the hands and subscribes both handlers, and Detach
 * takes the handlers off again.
 */
#include "Game/TurnDriver.h"

#include "Game/AiOpponent.h"
#include "Game/TutorialMode.h"

namespace Game
{
TurnDriver* TurnDriver::Start(MatchSettings* settings, int32_t localLevel)
{
    return Attach(MatchSession::GetInstance()->StartMatch(settings), localLevel);
}

TurnDriver* TurnDriver::Attach(GameMode* mode, int32_t localLevel)
{
    auto* driver = sr::New<TurnDriver>();
    driver->mode = sr::Ref<GameMode>(mode);
    driver->localLevel = localLevel;
    driver->signals = sr::New<IntList>();
    driver->record = sr::New<IntList>();
    driver->signalHandler = System::Action<int32_t>::FromLambda([driver](int32_t code) { driver->signals->Add(code); }, driver);
    driver->overHandler = System::Action<>::FromLambda([driver] { driver->over = true; }, driver);
    // The screen lays the hands out from slot 0, which gives each card its slot.
    for (PlayerHand* player : {mode->player1, mode->player2})
    {
        sr::Ref<PlayerHand> hand(player);
        hand->fillSlot = 0;
        for (Card* card : *sr::Ref<sr::Array<Card*>>(hand->cards))
        {
            if (card != nullptr)
                hand->PlaceCard(card);
            else
                ++hand->fillSlot;
        }
    }
    // Subscribed after the layout, so the driver hears only what happens from here on.
    mode->TurnSignal().Add(driver->signalHandler);
    GameEvents::GameOver.Add(driver->overHandler);
    return driver;
}

void TurnDriver::Detach()
{
    // Both events can outlast this driver, and a handler left on them would go on collecting codes
    // and ending flags from later matches.
    mode->TurnSignal().Remove(signalHandler);
    GameEvents::GameOver.Remove(overHandler);
}

void TurnDriver::Refuse(const std::string& what)
{
    sr::Raise<GameModeError>(("turn " + std::to_string(turns) + ": " + what).c_str());
}

bool TurnDriver::PlayTurn()
{
    if (over)
        return false;
    signals->Clear();
    // Kept before NextTurn, because a pass hands the turn to the other player and the record must
    // name the one who passed.
    PlayerHand* mover = mode->current;
    bool scriptEnded = false;
    try
    {
        mode->NextTurn();
    }
    catch (const sr::ScriptException& e)
    {
        // The tutorial refuses an opponent turn past its script's end; the
        // computer plays on for the opponent.
        if (!e.Is<GameModeError>() || !sr::Is<GameModeF>(mode) || mode->current != mode->player2)
            throw;
        // The turn has already begun and its first signal is in the list, so it can go on below.
        // The script index does not move on a refusal, so later opponent turns of the tutorial
        // come through here as well.
        scriptEnded = true;
    }
    // NextTurn can end the match itself; such a call is not counted as a turn.
    if (over)
        return false;
    if (signals->get_Count() == 0)
    {
        // NextTurn stops at once only when the match is over.
        over = true;
        return false;
    }
    ++turns;
    int32_t first = (*signals)[0];
    if (first == kSignalPassed)
    {
        // With a colour value of 1 a pass is 199, a play from slot 3 is 103 and a reveal of slot 3
        // is 153. The three stay apart as long as slots are below 49.
        record->Add(static_cast<int32_t>(mover->colour) * 100 + kPassRecord);
        return true;
    }
    if (first != kSignalTurnBegins)
        Refuse("unexpected turn signal " + std::to_string(first));
    PlayerHand* player = mode->current;
    // The first code says the turn began; a second one is the move chosen for the opponent.
    if (signals->get_Count() >= 2)
        Answer(player, (*signals)[1]);
    else if (scriptEnded)
    {
        ++fallbacks;
        ChosenMove(player, false);
    }
    else
        LocalMove(player);
    return !over;
}

int32_t TurnDriver::PlayToEnd(int32_t maxTurns)
{
    // Counted from the present value, so a driver can be run on in portions. The turn whose move
    // ends the match is included, because PlayTurn counts it before the move is made.
    int32_t start = turns;
    while (turns - start < maxTurns && PlayTurn())
    {
    }
    return turns - start;
}

namespace
{
// Takes the lowest slot whose card is face down, or gives -1 if there is none.
int32_t FirstHidden(PlayerHand* player)
{
    sr::Array<Card*>& cards = *sr::Ref<sr::Array<Card*>>(player->cards);
    for (int32_t slot = 0; slot < cards.get_Length(); ++slot)
        if (cards[slot] != nullptr && cards[slot]->state == CardState::Hidden)
            return slot;
    return -1;
}
}

bool TurnDriver::CanPlay(PlayerHand* player, int32_t slot)
{
    // The unsigned comparison also turns away negative slots, as -1 becomes 4294967295.
    if (static_cast<uint32_t>(slot) >= static_cast<uint32_t>(player->cards->get_Length()))
        return false;
    Card* card = (*player->cards)[slot];
    return card != nullptr && card->state != CardState::Hidden && sr::Ref<Board>(mode->board)->IsPlayable(player, card);
}

void TurnDriver::Answer(PlayerHand* player, int32_t code)
{
    // Tested before the range check, which would refuse a code that names no slot.
    if (code == kSignalReveal)
    {
        int32_t slot = FirstHidden(player);
        if (slot < 0)
            Refuse("the computer asked to reveal but holds no hidden card");
        Reveal(player, slot, false);
        return;
    }
    if (static_cast<uint32_t>(code) >= static_cast<uint32_t>(player->cards->get_Length()))
        Refuse("turn signal " + std::to_string(code) + " names no hand slot");
    Card* card = (*player->cards)[code];
    // A hidden card cannot be played, so a code naming one means turning it up. In the tutorial an
    // unplayable card leads to the computer's choice, while in other modes Play is called
    // regardless and raises the error.
    if (card != nullptr && card->state == CardState::Hidden)
        Reveal(player, code, false); // the tutorial's scripted opponent reveals this way
    else if (CanPlay(player, code) || !sr::Is<GameModeF>(mode))
        Play(player, code);
    else
    {
        // The tutorial's script does not fit every shuffle of the opening hands.
        ++fallbacks;
        ChosenMove(player, false);
    }
}

void TurnDriver::LocalMove(PlayerHand* player)
{
    // Guidance is for player1 of the tutorial alone. A free step without a hidden card, or a
    // guided card that cannot be played, counts as a fallback and goes on to the computer's
    // choice.
    if (auto* tutorial = sr::As<GameModeF>(mode); tutorial != nullptr && player == mode->player1)
    {
        if (tutorial->IsFreeStep())
        {
            int32_t slot = FirstHidden(player);
            if (slot >= 0)
            {
                TutorialReveal(player, slot);
                return;
            }
        }
        else if (CanPlay(player, tutorial->GuidedSlot()))
        {
            Play(player, tutorial->GuidedSlot());
            return;
        }
        ++fallbacks;
    }
    ChosenMove(player, true);
}

void TurnDriver::ChosenMove(PlayerHand* player, bool byLocalPlayer)
{
    sr::Ref<Board> board(mode->board);
    int32_t choice = AiOpponent::Instance()->ChooseMove(localLevel, board, board->crown->coord, mode->player1, mode->player2);
    if (choice != kSignalReveal)
    {
        Play(player, choice);
        return;
    }
    int32_t slot = FirstHidden(player);
    if (slot < 0)
        Refuse("the computer's choice was to reveal, but no card is hidden");
    Reveal(player, slot, byLocalPlayer);
}

void TurnDriver::Play(PlayerHand* player, int32_t slot)
{
    if (!CanPlay(player, slot))
        Refuse("the card in slot " + std::to_string(slot) + " cannot be played");
    sr::Ref<Board> board(mode->board);
    Card* card = (*player->cards)[slot];
    // The hand would refill the wrong slot if the layout and the array disagreed.
    if (card->handSlot != slot)
        Refuse("the card in slot " + std::to_string(slot) + " was laid out in another slot");
    record->Add(static_cast<int32_t>(player->colour) * 100 + slot);
    BoardCell* target = board->CardTarget(card);
    // Decided before the move is applied, while the target still has the owner the player found
    // there: an empty cell costs a token, any other a hero move.
    if (board->GetCell(target->coord)->owner == CellOwner::Empty)
        --mode->tokensLeft;
    else
        player->SpendHero();
    mode->ApplyMove(1, sr::New<CardHolder>(card), player);
    Card* replacement = sr::Ref<CardDeck>(mode->deck)->Draw();
    replacement->tapLocked = true;
    replacement->state = CardState::Hidden;
    player->PlaceCard(replacement);
    mode->EndTurn(player);
}

void TurnDriver::Reveal(PlayerHand* player, int32_t slot, bool byLocalPlayer)
{
    Card* card = (*player->cards)[slot];
    record->Add(static_cast<int32_t>(player->colour) * 100 + kRevealRecord + slot);
    card->state = CardState::InHand;
    // Only a local player's reveal is reported to the mode; for the computer's, turning the card
    // up is enough.
    if (byLocalPlayer)
        mode->RevealCard(1, sr::New<CardHolder>(card), player);
    mode->EndTurn(player);
}

// The tutorial screen's reveal: the next card of the deck comes face up into
// the slot of the hidden one, and becomes the card of the next fill step.
void TurnDriver::TutorialReveal(PlayerHand* player, int32_t slot)
{
    auto* tutorial = static_cast<GameModeF*>(mode);
    record->Add(static_cast<int32_t>(player->colour) * 100 + kRevealRecord + slot);
    Card* drawn = sr::Ref<CardDeck>(mode->deck)->Draw();
    drawn->state = CardState::InHand;
    drawn->handSlot = slot;
    (*player->cards)[slot] = drawn;
    // The order matters. RevealCard raises step, FillGuidance relies on the raised value, and
    // EndTurn comes last because the step is counted only while it is this player's turn.
    mode->RevealCard(1, sr::New<CardHolder>(drawn), player);
    tutorial->FillGuidance(slot);
    mode->EndTurn(player);
}
}
