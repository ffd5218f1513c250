#pragma once
// One int32 chart index per texel of a system's GI textures, row after row;
// the texture operations confine dilation to a texel's own chart with it.
#include <cstdint>

namespace Geo
{
class IGeoStream;
}

struct ChartMask
{
    int32_t* data;  // width x height values, 16-byte aligned, label GI
    int32_t width;
    int32_t height;

    static ChartMask* Create(int32_t width, int32_t height);
    static void Destroy(ChartMask* mask);
    // Width, height, then the values. A size below one texel reads as empty.
    // Negative sizes and sizes the stream cannot hold are refused before
    // anything is allocated.
    bool Read(Geo::IGeoStream& stream);
    bool Write(Geo::IGeoStream& stream) const;
};
static_assert(sizeof(ChartMask) == 16);
