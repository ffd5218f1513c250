#pragma once
// CPU post-processing of the GI input textures read back from the meta pass:
// texels no chart covered are filled from covered neighbours (dilation, passes
// repeated, optionally confined to each texel's chart), then the image is halved
// with a 2 x 2 box filter. Two texel formats share the logic: 8-bit RGBA
// (albedo) and half-float RGBA (emission). A texel is covered when its alpha is
// not 0.
//
// Any size is safe: neighbourhoods are the 3 x 3 block cut to the image, and a
// halving keeps floor(width / 2) x floor(height / 2) texels, so a 1-texel-wide
// image or an odd size is never read past its end.
#include <cstdint>

struct TextureOperationImage
{
    const void* texels;  // tightly packed, row stride = width texels
    int32_t width;
    int32_t height;
};

// Dilation passes, then halvings, then the result (final width x final height
// texels) copied to destination. The chart mask (one int32 per texel, same
// layout as the image) may be null.
void DilateAndDownsampleRGBA32(const TextureOperationImage& source, int32_t downsampleCount, int32_t dilationPasses,
    void* destination, const int32_t* chartMask);
void DilateAndDownsampleRGBAHalf(const TextureOperationImage& source, int32_t downsampleCount, int32_t dilationPasses,
    void* destination, const int32_t* chartMask);

// In place: the bytes (b0, b1, b2, b3) of every 32-bit texel become (b1, b2, b3, b0).
void ConvertARGB32ToRGBA32(void* texels, int32_t width, int32_t height);

// The final size after the halvings.
inline int32_t DownsampledSize(int32_t size, int32_t downsampleCount)
{
    for (int32_t i = 0; i < downsampleCount && size > 0; ++i)
        size /= 2;
    return size;
}
