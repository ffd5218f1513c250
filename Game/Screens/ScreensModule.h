#pragma once
// The menu screens' script classes, registered into the game's image.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

void RegisterScreens(sr::Image* image);
