#pragma once
// A separable image resampler: 1 to 64 interleaved channels of uint8, uint16,
// uint32 or float, a filter and an edge mode per axis, linear or sRGB transfer
// and optional alpha premultiplication. The scheme (arguments, kernels 0-5,
// coefficients, decoding and encoding) is stb_image_resize 0.9x's, with a
// seventh kernel that never goes negative, for HDR reductions.
#include <cstddef>
#include <cstdint>

enum ResampleDataType
{
    kResampleUInt8 = 0,
    kResampleUInt16 = 1,
    kResampleUInt32 = 2,
    kResampleFloat = 3,
};

enum ResampleColorSpace
{
    kResampleLinear = 0,
    kResampleSRGB = 1,
};

enum ResampleEdge
{
    kResampleEdgeClamp = 1,
    kResampleEdgeReflect = 2,
    kResampleEdgeWrap = 3,
    kResampleEdgeZero = 4,
};

enum ResampleFlags
{
    // The colours already carry the alpha: no premultiplying, no dividing.
    kResampleAlphaPremultiplied = 1,
    // The alpha goes through the sRGB transfer like the colours.
    kResampleAlphaUsesColorSpace = 2,
};

enum ResampleFilter
{
    kResampleFilterDefault = 0,  // Catmull-Rom when enlarging, Mitchell otherwise (per axis)
    kResampleFilterBox = 1,
    kResampleFilterTriangle = 2,
    kResampleFilterCubicBSpline = 3,
    kResampleFilterCatmullRom = 4,
    kResampleFilterMitchell = 5,
    kResampleFilterNonNegativeMitchell = 6,
};

struct ResampleAllocator
{
    void* (*allocate)(size_t size, void* userData);
    void (*free)(void* block, void* userData);
    void* userData;
};

// 1 on success; 0, with the output untouched, on a bad argument or a failed
// allocation. A row stride of 0 means tightly packed rows. An alpha index
// below 0 means there is no alpha channel. All scratch memory is one block
// from the allocator.
int ResampleImage(const void* input, int32_t inputWidth, int32_t inputHeight, int32_t inputStride, void* output,
    int32_t outputWidth, int32_t outputHeight, int32_t outputStride, int32_t dataType, int32_t channelCount,
    int32_t alphaChannel, uint32_t flags, int32_t edgeHorizontal, int32_t edgeVertical, int32_t filterHorizontal,
    int32_t filterVertical, int32_t colorSpace, const ResampleAllocator& allocator);

// The filter kernels and their supports, by filter number (1-6); s is the filter scale.
float ResampleKernel(int32_t filter, float x, float s);
float ResampleSupport(int32_t filter, float s);
