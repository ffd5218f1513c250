#include "Runtime/GI/ResizeImage.h"

#include "Runtime/GI/ImageResampler.h"

// The image code's entry point onto the GI resampler: the same arguments and
// codes, the caller's allocator for the one scratch block.
bool ResizeImage(const void* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceRowBytes,
    void* destination, int32_t destinationWidth, int32_t destinationHeight, int32_t destinationRowBytes,
    int32_t sampleType, int32_t channelCount, int32_t alphaChannel, uint32_t flags, int32_t edgeHorizontal,
    int32_t edgeVertical, int32_t filterHorizontal, int32_t filterVertical, int32_t sRGB, const ResizeAllocator& allocator)
{
    const ResampleAllocator resampleAllocator = {allocator.allocate, allocator.free, allocator.context};
    return ResampleImage(source, sourceWidth, sourceHeight, sourceRowBytes, destination, destinationWidth,
               destinationHeight, destinationRowBytes, sampleType, channelCount, alphaChannel, flags, edgeHorizontal,
               edgeVertical, filterHorizontal, filterVertical, sRGB, resampleAllocator) == 1;
}
