/*
 * Sets up and drives the two plain modes. StandardDeal builds the whole starting state, and both
 * Create and Restart go through it, so a rematch starts like a new match. The modes differ in who
 * controls player 2 and in NextTurn: one goes on to a computer choice, the other stops after
 * BeginTurn.
 */
#include "Game/StandardModes.h"

#include "Game/AiOpponent.h"

namespace Game
{
void DealHands(GameMode* mode, int32_t handSize1, int32_t heroes1, int32_t handSize2, int32_t heroes2, Controller secondController)
{
    // Both hands come out of mode->deck, so the deck must be set before this call, and player 1
    // draws first.
    mode->player1 = sr::New<PlayerHand>(DrawCards(mode->deck, handSize1), handSize1, Controller::Local, PlayerColour::ColourA, heroes1);
    mode->player2 = sr::New<PlayerHand>(DrawCards(mode->deck, handSize2), handSize2, secondController, PlayerColour::ColourB, heroes2);
}

void ComputerNextTurn(GameMode* mode, int32_t (*difficulty)(GameMode* mode))
{
    if (!mode->BeginTurn(true))
        return;
    if (mode->current == mode->player1)
        return;
    sr::Ref<Board> board(mode->board);
    // The answer is a hand slot, or -1 to reveal a card. Nothing is played here: the listeners of
    // the turn signal act on it.
    int32_t answer = AiOpponent::Instance()->ChooseMove(difficulty(mode), board, sr::Ref<BoardCell>(board->crown)->coord, mode->player1, mode->player2);
    mode->TurnSignal().Raise(answer);
}

namespace
{
void StandardDeal(GameMode* mode, Controller secondController)
{
    mode->board = Board::Create();
    mode->deck = CardDeck::Create();
    mode->tokensLeft = kStandardTokens;
    DealHands(mode, 5, 4, 5, 4, secondController);
    mode->current = mode->player1;
}
}

GameModeC* GameModeC::Create(int32_t difficulty)
{
    auto* mode = sr::New<GameModeC>();
    mode->difficulty = difficulty;
    StandardDeal(mode, Controller::Computer);
    return mode;
}

void GameModeC::Restart()
{
    // The difficulty is left as it is, so a rematch keeps the level.
    StandardDeal(this, Controller::Computer);
}

void GameModeC::NextTurn()
{
    ComputerNextTurn(this, [](GameMode* mode) { return static_cast<GameModeC*>(mode)->difficulty; });
}

GameModeD* GameModeD::Create()
{
    auto* mode = sr::New<GameModeD>();
    StandardDeal(mode, Controller::Local);
    return mode;
}

System::String* GameModeD::ModeKey()
{
    return sr::Str(kFaceToFaceModeKey);
}

void GameModeD::Restart()
{
    StandardDeal(this, Controller::Local);
}

void GameModeD::ApplyMove(int32_t, ICardHolder* holder, PlayerHand* player)
{
    // This check guards the log line alone; PlayCardStep runs in either case.
    if (holder != nullptr && holder->get_Card() != nullptr)
        LogInfo("two players: card in slot " + std::to_string(holder->get_Card()->handSlot) + " played");
    PlayCardStep(holder, player);
}

void GameModeD::NextTurn()
{
    BeginTurn(false);
}
}
