#pragma once
// The active colour gamut: the first gamut of the player settings' list that
// the display supports, chosen at most once per frame.
#include <cstdint>

enum ColorGamut : int32_t
{
    kColorGamutSRGB = 0,
    kColorGamutDisplayP3 = 3,
};

int32_t GetActiveColorGamut();

// sRGB always; Display P3 when the device has wide-colour caps and the platform
// reports a P3 display; any other code never.
bool IsColorGamutSupported(int32_t gamut);

// The platform layer's answer to "is the main display a P3 display on a system
// that can use it". Without a query the display is taken as sRGB only.
typedef bool (*DisplayP3Query)();
void SetDisplayP3Query(DisplayP3Query query);

// Forgets the copied list and the cached choice (settings reloaded, tests).
void ResetActiveColorGamutCache();
