#pragma once
// The render probe scene's component, in "Assembly-CSharp.dll".
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SceneRun
{
void RegisterRenderProbeScript(sr::Image* image);
}
