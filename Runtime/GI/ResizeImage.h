#pragma once
// Separable resampling of a whole image onto another size, for lightmaps and
// the image code's high-quality conversions.
#include <cstddef>
#include <cstdint>

enum ResizeSampleType
{
    kResizeSample8Bit = 0,
    kResizeSample16Bit = 1,
    kResizeSampleFloat = 3,
};

enum ResizeFlags
{
    // The colour channels already carry the alpha (no premultiplication inside).
    kResizeAlphaPremultiplied = 1,
};

enum ResizeEdge
{
    kResizeEdgeClamp = 1,
};

// Filter codes: 0 chooses 4 when enlarging and 5 when reducing (per direction);
// 1 box, 2 triangle, 3 smooth cubic, 4 interpolating cubic, 5 Mitchell, 6 the
// float down-scaling kernel (a cubic that never overshoots).
struct ResizeAllocator
{
    void* (*allocate)(size_t size, void* context);
    void (*free)(void* block, void* context);
    void* context;
};

bool ResizeImage(const void* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceRowBytes,
    void* destination, int32_t destinationWidth, int32_t destinationHeight, int32_t destinationRowBytes,
    int32_t sampleType, int32_t channelCount, int32_t alphaChannel, uint32_t flags, int32_t edgeHorizontal,
    int32_t edgeVertical, int32_t filterHorizontal, int32_t filterVertical, int32_t sRGB, const ResizeAllocator& allocator);
