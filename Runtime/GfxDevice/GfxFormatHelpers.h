#pragma once
// Small shared answers about formats and sizes: the graphics format of a
// render-texture format, the depth format of a precision, the first mip level
// that fits the quality setting and the device, the format a compressed texture
// decodes into, and the aspect-preserving fit of one rectangle into another.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

int32_t GetGraphicsFormatForRTFormat(int32_t rtFormat, bool sRGB);
// readWrite: 0 default (follows the colour space), 1 linear, 2 sRGB.
int32_t GraphicsFormatForRenderTexture(int32_t rtFormat, int32_t readWrite);
int32_t GetDepthStencilGraphicsFormat(int32_t depthCode);
int32_t ComputeFirstMipLevel(int32_t mipBias, int32_t mipCount, int32_t width, int32_t height, bool reduceOne);
// Image byte size of one level (texture format), supplied by the texture layer.
typedef uint64_t (*ImageSizeFunction)(int32_t width, int32_t height, int32_t textureFormat);
bool SkipTopMipLevels(int32_t mipBias, int32_t textureFormat, int32_t mipCount, uint64_t& skippedBytes, int32_t& width,
    int32_t& height, int32_t& firstLevel, bool reduceOne, ImageSizeFunction imageSize);
int32_t GetDecompressionFormat(int32_t textureFormat);
RectInt FitRectKeepAspect(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight);
