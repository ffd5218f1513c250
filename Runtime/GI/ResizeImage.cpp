#include "Runtime/GI/ResizeImage.h"

// stb's resampler, with its working memory taken from the caller's allocator.
#define STBIR_MALLOC(size, owner) (static_cast<const ResizeAllocator*>(owner)->allocate((size), \
    static_cast<const ResizeAllocator*>(owner)->context))
#define STBIR_FREE(block, owner) (static_cast<const ResizeAllocator*>(owner)->free((block), \
    static_cast<const ResizeAllocator*>(owner)->context))
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace
{
// Our filter codes onto stb's kernels; stb has no sixth kernel, so the float
// reduction uses the B-spline, which keeps HDR values from ringing negative.
stbir_filter MapFilter(int32_t code, int32_t source, int32_t destination)
{
    switch (code)
    {
        case 0: return destination >= source ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_MITCHELL;
        case 1: return STBIR_FILTER_BOX;
        case 2: return STBIR_FILTER_TRIANGLE;
        case 3: return STBIR_FILTER_CUBICBSPLINE;
        case 4: return STBIR_FILTER_CATMULLROM;
        case 5: return STBIR_FILTER_MITCHELL;
        default: return STBIR_FILTER_CUBICBSPLINE;
    }
}

stbir_edge MapEdge(int32_t edge)
{
    switch (edge)
    {
        case 2: return STBIR_EDGE_REFLECT;
        case 3: return STBIR_EDGE_WRAP;
        case 4: return STBIR_EDGE_ZERO;
        default: return STBIR_EDGE_CLAMP;
    }
}
}

bool ResizeImage(const void* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceRowBytes,
    void* destination, int32_t destinationWidth, int32_t destinationHeight, int32_t destinationRowBytes,
    int32_t sampleType, int32_t channelCount, int32_t alphaChannel, uint32_t flags, int32_t edgeHorizontal,
    int32_t edgeVertical, int32_t filterHorizontal, int32_t filterVertical, int32_t sRGB, const ResizeAllocator& allocator)
{
    if (channelCount < 1 || channelCount > 64 || filterHorizontal < 0 || filterHorizontal > 6 || filterVertical < 0 ||
        filterVertical > 6 || alphaChannel >= channelCount || source == nullptr || destination == nullptr ||
        sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0)
        return false;
    stbir_datatype type = STBIR_TYPE_UINT8;
    if (sampleType == kResizeSample16Bit)
        type = STBIR_TYPE_UINT16;
    else if (sampleType == kResizeSampleFloat)
        type = STBIR_TYPE_FLOAT;
    int stbFlags = 0;
    if (flags & kResizeAlphaPremultiplied)
        stbFlags |= STBIR_FLAG_ALPHA_PREMULTIPLIED;
    if (alphaChannel < 0)
        stbFlags |= STBIR_FLAG_ALPHA_PREMULTIPLIED | STBIR_FLAG_ALPHA_USES_COLORSPACE;
    return stbir_resize(source, sourceWidth, sourceHeight, sourceRowBytes, destination, destinationWidth,
               destinationHeight, destinationRowBytes, type, channelCount, alphaChannel < 0 ? STBIR_ALPHA_CHANNEL_NONE : alphaChannel,
               stbFlags, MapEdge(edgeHorizontal), MapEdge(edgeVertical),
               MapFilter(filterHorizontal, sourceWidth, destinationWidth),
               MapFilter(filterVertical, sourceHeight, destinationHeight),
               sRGB == 1 ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR,
               const_cast<ResizeAllocator*>(&allocator)) != 0;
}
