/*
 * Runs the rules that the match modes share and decides which mode a new match gets.
 * MatchSession::StartMatch asks GameModeFactory for a mode and keeps it as the running match. In
 * play, BeginTurn opens or passes a turn, PlayCardStep carries out a card, and EndTurn hands over
 * to the opponent. BeginTurn and EndTurn both rely on CheckGameOver and raise GameOver themselves
 * when it returns true. For stored matches, CopySharedFrom takes over the state and
 * OnDeserialization refuses broken objects.
 */
#include "Game/GameMode.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Game/EngineServices.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "ScriptAPI/CoreModule/GameObject.h"

namespace Game
{
GameMode* RunningGame()
{
    return MatchSession::GetInstance()->game;
}

bool GameMode::IsOver()
{
    if (tokensLeft == 0)
        return true;
    // On this match's own board: a stored match is judged while another may run.
    sr::Ref<Board> b(board);
    // A selected card is still in the hand: the match is not over while it can be played.
    auto canMove = [&b](PlayerHand* hand) {
        for (Card* card : *sr::Ref<sr::Array<Card*>>(sr::Ref<PlayerHand>(hand)->cards))
            if (card != nullptr && card->state != CardState::Hidden && b->IsPlayable(hand, card))
                return true;
        return false;
    };
    if (canMove(player1) || canMove(player2))
        return false;
    // Without a legal move the match still goes on while a hidden card remains: with tokensLeft at
    // 5, nothing playable and one Hidden card in a hand, the result is false.
    return player1->AllCardsRevealed() && player2->AllCardsRevealed();
}

// Has side effects that IsOver lacks: it logs and clears the saved match, but leaves raising
// GameOver to its callers.
bool GameMode::CheckGameOver()
{
    if (!IsOver())
        return false;
    if (tokensLeft != 0)
        LogInfo("neither player can move or reveal: the match is over");
    // A finished match is no longer offered for resuming (when it is the saved
    // one). Failing to clear it must not keep the match from ending.
    try
    {
        SavedMatchStore::Forget(this);
    }
    catch (const sr::ScriptException& e)
    {
        LogError("could not clear the saved match: " + sr::ExceptionMessage(e.Object()));
    }
    return true;
}

void GameMode::EndTurn(PlayerHand* player)
{
    if (CheckGameOver())
    {
        GameEvents::GameOver.Raise();
        return;
    }
    // Compares colours, not pointers, so the two players must differ in colour, which
    // OnDeserialization enforces for stored matches. When the match has ended, the return above
    // leaves current unchanged.
    current = sr::Ref<PlayerHand>(player)->colour == sr::Ref<PlayerHand>(player1)->colour ? player2 : player1;
}

int32_t GameMode::Winner()
{
    ScorePair* scores = Scores();
    if (scores->scoreA == scores->scoreB)
        return 2;
    return static_cast<int32_t>(scores->scoreB < scores->scoreA ? player1->colour : player2->colour);
}

void GameMode::DeclareResult(int32_t reason, PlayerColour colour)
{
    GameEvents::MatchDecided.Raise(reason, colour, true);
}

void GameMode::PlayCardStep(ICardHolder* holder, PlayerHand* player)
{
    if (holder == nullptr)
        sr::RaiseNullReference();
    sr::Ref<Card> card = holder->get_Card();
    sr::Ref<Board> b(board);
    // The crown has to move first, as SetCrownCellOwner colours the cell the crown stands on;
    // swapped, the cell being left would change owner.
    b->crown = b->CardTarget(card);
    b->SetCrownCellOwner(static_cast<CellOwner>(sr::Ref<PlayerHand>(player)->colour));
    // Remembers the emptied slot for PlaceCard, which fills it next. handSlot must therefore be
    // the card's real index in the hand.
    player->fillSlot = card->handSlot;
    (*sr::Ref<sr::Array<Card*>>(player->cards))[card->handSlot] = nullptr;
    sr::Ref<CardDeck>(deck)->Discard(card);
}

bool GameMode::BeginTurn(bool logPass)
{
    // A match that ended with the last move's hand-over (nobody can move or
    // reveal any more) still ends for whoever waits for the next turn.
    if (CheckGameOver())
    {
        GameEvents::GameOver.Raise();
        return false;
    }
    TurnSignalEvent& signal = TurnSignal();
    sr::Ref<PlayerHand> mover(current);
    if (mover->AllCardsRevealed() && mover->PlayableCount() == 0)
    {
        if (logPass)
            LogInfo("player " + std::to_string(static_cast<int32_t>(mover->colour)) + " cannot move and passes");
        EndTurn(mover);
        // The pass has already made the opponent current. With a listener, kSignalPassed is raised
        // and the call ends with false; with none, the code falls through and opens the opponent's
        // turn in this same call.
        if (signal.HasHandlers())
        {
            signal.Raise(kSignalPassed);
            return false;
        }
    }
    signal.Raise(kSignalTurnBegins);
    return true;
}

void GameMode::CopySharedFrom(GameMode* other)
{
    sr::Ref<GameMode> source(other);
    // Copies references, not objects: afterwards both modes share one board, one deck and the same
    // two hands.
    board = source->board;
    deck = source->deck;
    player1 = source->player1;
    player2 = source->player2;
    current = source->current;
    tokensLeft = source->tokensLeft;
    sr::Ref<PlayerHand>(player1)->fillSlot = 0;
    sr::Ref<PlayerHand>(player2)->fillSlot = 0;
    // The running match that takes a stored one over is that match resumed: its end ends the saved one.
    if (MatchSession::GetInstance()->game == this)
        MatchSession::GetInstance()->resumedFromSave = true;
}

void GameMode::OnDeserialization(System::Object*)
{
    if (board == nullptr || player1 == nullptr || player2 == nullptr || deck == nullptr)
        RefuseStored("match without its board, players or deck");
    if (current != player1 && current != player2)
        RefuseStored("match whose current player is not one of its players");
    if (player1->colour == player2->colour)
        RefuseStored("match whose players share a colour");
    // IsOver tests for exactly 0, so a count below that would not end the match by tokens.
    if (tokensLeft < 0)
        RefuseStored("match with a negative token count");
    // A card object stands in at most one hand slot: play would move it twice.
    std::vector<Card*> laidOut;
    for (PlayerHand* hand : {player1, player2})
    {
        if (hand->cards == nullptr)
            continue; // the hand refuses itself
        for (Card* card : *hand->cards)
        {
            if (card == nullptr)
                continue;
            if (std::find(laidOut.begin(), laidOut.end(), card) != laidOut.end())
                RefuseStored("match that lays one card out in two hand slots");
            laidOut.push_back(card);
        }
    }
}

// --- session and factory

MatchSession* MatchSession::GetInstance()
{
    if (s_Instance == nullptr)
        s_Instance = sr::New<MatchSession>();
    return s_Instance;
}

void MatchSession::Reset()
{
    s_Instance = nullptr;
}

GameMode* MatchSession::StartMatch(MatchSettings* settings)
{
    // Created before the fields change: if Create raises, the session keeps its previous match and
    // flag.
    GameMode* mode = sr::New<GameModeFactory>()->Create(settings);
    game = mode;
    resumedFromSave = false;
    return mode;
}

GameMode* GameModeFactory::Create(MatchSettings* settings)
{
    sr::Ref<MatchSettings> s(settings);
    auto send = [](const char* name) { Engine().SendCustomEvent(name); };
    switch (s->mode)
    {
    case kModeLevel:
        send(kEventLevel);
        return GameModeB::Create(s->parameter);
    case kModeOnline:
    {
        if (s_OnlineMode == nullptr)
            sr::Raise<GameModeError>("online matches are not available");
        // Without an origin callback the value is -1, so neither event is sent, yet the match is
        // still created.
        int32_t origin = s_OnlineMatchOrigin != nullptr ? s_OnlineMatchOrigin->Invoke() : -1;
        if (origin == 0)
            send(kEventOnlineInvite);
        else if (origin == 1)
            send(kEventOnlineRandom);
        return s_OnlineMode->Invoke();
    }
    case kModeTwoPlayers:
        send(kEventTwoPlayers);
        return GameModeD::Create();
    case kModeComputer:
    {
        static const char* const kEvents[3] = {kEventComputerEasy, kEventComputerMedium, kEventComputerHard};
        // The cast turns a negative parameter into a large number, -1 into 4294967295, so one test
        // covers both ends of the array. A value out of range skips only the event; Create still
        // receives it.
        if (static_cast<uint32_t>(s->parameter) < 3)
            send(kEvents[s->parameter]);
        return GameModeC::Create(s->parameter);
    }
    case kModeTutorial:
        send(kEventSetup);
        return GameModeF::Create();
    case kModeFixedSetup:
        send(kEventSetup);
        return GameModeA::Create();
    default:
        sr::Raise(sr::New<GameModeError>(s->ToString()));
    }
}

// --- utilities

float GameUtilities::AngleBetween(float firstX, float firstY, float secondX, float secondY, bool flag)
{
    float dx = firstX - secondX;
    float dy = firstY - secondY;
    // For positions (3, 4) and (0, 0), flag gives atan(4/3), about 53.1 degrees, and no flag
    // atan(3/4), about 36.9. A zero divisor under a nonzero dividend gives infinity and so 90
    // degrees; equal positions give NaN.
    float t = flag ? dy / dx : dx / dy;
    return static_cast<float>(std::atan(std::fabs(t)) * 180.0 / System::Math::PI);
}

bool GameUtilities::ContainsText(System::String* text, System::String* value, int32_t comparison)
{
    if (value == nullptr)
        sr::Raise(sr::NewArgumentNullException("value"));
    if (static_cast<uint32_t>(comparison) > 5)
        sr::Raise(sr::New<System::ArgumentException>(sr::Str("The string comparison type is not supported."), sr::Str("comparisonType")));
    sr::Ref<System::String> haystack(text);
    // The invariant culture compares as ordinal here; the odd kinds ignore case.
    if (comparison % 2 == 1)
        return haystack->ToUpperInvariant()->IndexOf(value->ToUpperInvariant()) >= 0;
    return haystack->IndexOf(value) >= 0;
}

bool GameUtilities::IsActiveInScene(SedgeEngine::GameObject* obj)
{
    return sr::Ref<SedgeEngine::GameObject>(obj)->get_activeInHierarchy();
}
}
