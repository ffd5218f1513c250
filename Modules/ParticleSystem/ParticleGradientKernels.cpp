/*
 * Blends and multiplies colours one channel at a time in integers, rounding exactly as the
 * four-lane forms do.
 */
#include "Modules/ParticleSystem/ParticleGradientKernels.h"

ColorRGBA32 Lerp8(ColorRGBA32 a, ColorRGBA32 b, int f8)
{
    ColorRGBA32 out;
    for (int c = 0; c < 4; ++c)
        out[c] = uint8_t(int(a[c]) + ((f8 * (int(b[c]) - int(a[c])) + 128) >> 8));
    return out;
}

ColorRGBA32 MultiplyColor8(ColorRGBA32 c, ColorRGBA32 g)
{
    ColorRGBA32 out;
    for (int k = 0; k < 4; ++k)
    {
        const uint32_t v = uint32_t(c[k]) * uint32_t(g[k]) + 128u;
        // Divides by 255 without a division: 255 x 255 gives v = 65153, adding 254 makes 65407,
        // and the shift leaves 255.
        out[k] = uint8_t((v + (v >> 8)) >> 8);
    }
    return out;
}
