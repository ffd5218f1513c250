#pragma once
// The match screen, the stage map and the camera helpers: script classes of
// the game's presentation, registered into the game's own script image.
#include "Game/GameModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace Presentation
{
inline constexpr const char* kPresentationAssembly = Game::kGameAssembly;

// The core module must be registered first. Calls after the first do nothing.
void RegisterPresentation(sr::Image* image);
}
