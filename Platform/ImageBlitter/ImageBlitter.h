#pragma once
// The image blitter kit: copies between two images with format conversion,
// scaling by nearest pixel or bilinearly, rectangle blits at an offset
// (optionally bottom-up), in-place vertical flips and clears of selected
// channels. Same-format copies are exact; conversions keep each channel's
// meaning. It refuses float clears and format pairs it has no conversion for.
#include <cstdint>

#include "Runtime/Graphics/Image/Image.h"

namespace ImageBlitter
{
enum ScaleMode
{
    kScaleNone = 0,     // the common area is copied or converted
    kScaleNearest = 1,
    kScaleBilinear = 2,
};

enum ClearChannels
{
    kClearRGB = 1,
    kClearAlpha = 2,
    kClearAll = 3,
};

// False (logged) for a format pair the kit cannot convert.
bool Blit(const ImageReference& source, const ImageReference& destination, ScaleMode mode);
// The source placed with its first row at (x, y) of the destination, clipped to both.
bool BlitRect(const ImageReference& source, const ImageReference& destination, int32_t x, int32_t y, bool bottomUp);
void FlipY(const ImageReference& image);
bool Clear(const ImageReference& image, const ColorRGBA32& color, ClearChannels channels);
// Converts `count` pixels of one row (the formats must be pixel-addressable).
void ConvertRow(const uint8_t* source, int32_t sourceFormat, uint8_t* destination, int32_t destinationFormat, int32_t count);
}
