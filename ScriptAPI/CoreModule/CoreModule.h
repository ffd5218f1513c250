#pragma once
// The core script module: the engine's script-side API in "SedgeEngine.CoreModule.dll".
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
inline constexpr char kCoreModuleAssembly[] = "SedgeEngine.CoreModule.dll";

// Registers the module's classes into `image` (the image of kCoreModuleAssembly).
// The runtime must be initialised; calls after the first do nothing.
void RegisterCoreModule(sr::Image* image);
}
