#pragma once
// The script classes of the player's own scenes, in the image "Assembly-CSharp.dll".
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SceneRun
{
inline constexpr char kAssembly[] = "Assembly-CSharp.dll";
void RegisterSceneRunScripts(sr::Image* image);
}
