#pragma once
// The running match as the match screen's pieces read it: a missing match
// raises the script null-reference error instead of crashing.
#include "Game/GameMode.h"

namespace Presentation
{
inline Game::GameMode* RunningMatch()
{
    return &*sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game);
}

// Whether the player plays player one's colour (player one's side of the table).
inline bool OnPlayerOnesSide(Game::PlayerHand* player)
{
    return sr::Ref<Game::PlayerHand>(player)->colour == sr::Ref<Game::PlayerHand>(RunningMatch()->player1)->colour;
}

inline bool CurrentIsPlayerOne()
{
    return OnPlayerOnesSide(RunningMatch()->current);
}
}
