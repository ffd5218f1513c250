#pragma once
// The tween probe scene's component, in "Assembly-CSharp.dll".
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SceneRun
{
void RegisterTweenProbeScript(sr::Image* image);
}
