#pragma once
// The start scene's probe of the application shell, in "Assembly-CSharp.dll".
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SceneRun
{
void RegisterShellProbeScript(sr::Image* image);
}
