#pragma once
// "SedgeEngine.UI.dll": the UI framework's script classes (namespaces
// SedgeEngine.UI and SedgeEngine.EventSystems).
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine::UI
{
inline constexpr char kUIAssembly[] = "SedgeEngine.UI.dll";
// Declares every class of the module into its image (once).
void RegisterUIModule(sr::Image* image);
}  // namespace SedgeEngine::UI
