#pragma once
// The app services' script classes: localisation, the text-table panels,
// accounts with the backend client, and the small scene components.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace Game
{
// Once, and only where the UI framework is registered already.
void RegisterServices(sr::Image* image);
}
