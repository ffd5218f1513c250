#pragma once
// The remote-settings probe scene's component, in "Assembly-CSharp.dll".
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SceneRun
{
void RegisterRemoteSettingsProbeScript(sr::Image* image);
}
