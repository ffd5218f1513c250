#pragma once
// The two plain rule sets: against the computer (mode 3) and two players on one
// device (mode 2). Empty board, crown in the centre, the shuffled 24-card deck,
// 52 tokens, hands of five and four hero moves each.
#include "Game/GameMode.h"

namespace Game
{
inline constexpr int32_t kStandardTokens = 52;

// Deals the two hands from the mode's deck: player 1 (Local, colour 0) first.
void DealHands(GameMode* mode, int32_t handSize1, int32_t heroes1, int32_t handSize2, int32_t heroes2, Controller secondController);

// The usual NextTurn against the computer: the shared first steps, then on the
// computer's turn its choice at the mode's difficulty as the turn signal.
void ComputerNextTurn(GameMode* mode, int32_t (*difficulty)(GameMode* mode));

struct GameModeC : LocalMode<GameModeC>
{
    int32_t difficulty;

    static inline TurnSignalEvent s_TurnSignal;

    GameModeC() {}
    static GameModeC* Create(int32_t difficulty);

    void Restart() override;
    void NextTurn() override;
    MatchSettings* ResumeSettings() override { return sr::New<MatchSettings>(kModeComputer, difficulty); }
};

struct GameModeD : LocalMode<GameModeD>
{
    static inline TurnSignalEvent s_TurnSignal;

    GameModeD() {}
    static GameModeD* Create();

    System::String* ModeKey() override;
    float HandAngle() override { return 180.0f; }
    void Restart() override;
    void ApplyMove(int32_t origin, ICardHolder* holder, PlayerHand* player) override;
    void NextTurn() override;
    MatchSettings* ResumeSettings() override { return sr::New<MatchSettings>(kModeTwoPlayers); }
};
}
