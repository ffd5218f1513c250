// Font files as the fonts read them (see FuzzFonts.h); the first byte picks the
// size and render mode.
#include "Fuzz/FuzzFonts.h"

SEDGE_FUZZ_INIT(FontData)
{
    StartFuzzFonts();
}

SEDGE_FUZZ_TARGET(FontData)
{
    if (size < 2)
        return 0;
    ExerciseFontBytes(data[0], data + 1, size - 1);
    return 0;
}
