#pragma once
// Scene changes of the menu screens by the scene table's index: at once or in
// the background. Tests set the hook to watch them.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace Screens
{
struct SceneLoads
{
    static inline void (*loadScene)(System::String* sceneName, bool async) = nullptr;
    static inline System::String* (*activeScene)() = nullptr;

    static void Load(int32_t index);
    static void LoadAsync(int32_t index);
    static void LoadByName(System::String* sceneName, bool async);
};

// The name of the active scene.
System::String* ActiveSceneName();
}
