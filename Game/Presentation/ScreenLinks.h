#pragma once
// What the presentation needs of the screens layer: texts by localisation key
// and scene loading by the scene table's index.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace Presentation
{
struct ScreenLinks
{
    // Set by tests to watch scene changes; unset, the scene is loaded by name.
    static inline void (*loadScene)(System::String* sceneName) = nullptr;

    static System::String* Text(System::String* key);
    // A stage's title in the player's language: the text keyed by the stage's
    // name (its scene object, or "intro" and "guided"), else `written`, the
    // stage table's own.
    static System::String* StageTitle(System::String* name, System::String* written);
    static void LoadScene(int32_t index);
};
}
