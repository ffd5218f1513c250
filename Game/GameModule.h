#pragma once
// The game's script module: registers the game's classes into "Game.dll".
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace Game
{
inline constexpr char kGameAssembly[] = "Game.dll";

// The script runtime and the core script module must be registered first.
// Calls after the first do nothing.
void RegisterGame(sr::Image* image);
}
