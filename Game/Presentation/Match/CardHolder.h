#pragma once
// The component on a card object that names the model's card it shows.
#include "Game/Cards.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

struct CardHolder : SedgeEngine::MonoBehaviour
{
    Game::Card* card;
};
