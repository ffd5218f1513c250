#pragma once
// What the presentation needs of the screens layer: texts by localisation key
// and scene loading by the scene table's index. The screens layer installs its
// own at start; until then a key is its own text and an index is the build
// index.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace Presentation
{
struct ScreenLinks
{
    static inline System::String* (*text)(System::String* key) = nullptr;
    static inline void (*loadScene)(int32_t index) = nullptr;

    static System::String* Text(System::String* key);
    static void LoadScene(int32_t index);
};
}
