#pragma once
// The font engine's process-wide state: the FreeType library, the last error
// code, the current face and the current point size.
#include <cstdint>

#include "Modules/TextRendering/Public/FreeTypeMemory.h"

namespace TextCore
{
struct FontEngineState
{
    FT_Library library = nullptr;
    int32_t lastError = 0;
    FT_Face face = nullptr;
    int32_t pointSize = 0;
};

FontEngineState& GetFontEngineState();
} // namespace TextCore
