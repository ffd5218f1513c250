#pragma once
// Conversions between the engine's GraphicsFormat (0-150) and the device's VkFormat,
// and the format predicates every texture, surface, copy and readback path uses.
// Pure functions: no state, any thread. VK_FORMAT_UNDEFINED means "no such format"
// and every caller refuses the operation on it.
#include <cstdint>

#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"

// The device's format for `format`; `dataFormat` receives the GraphicsFormat in which
// the caller lays out pixel data (it differs where the device has no three-channel
// or swapped variant). VK_FORMAT_UNDEFINED for formats without a counterpart.
VkFormat GetMetalPixelFormat(uint32_t format, uint32_t& dataFormat);
// Depth kind 1 (depth only) or 2 (depth and stencil), through the caps' format support.
VkFormat GetMetalDepthFormat(int32_t depthKind);
// The inverse for the formats the device creates; 0 for anything else.
uint32_t GetGraphicsFormatFromMetal(VkFormat format);
// The legacy TextureFormat describing read-back pixels of that format.
int32_t GetTextureFormatFromMetal(VkFormat format);
// Bytes per pixel, or per block of a compressed format; 0 for unknown formats.
uint32_t GetMetalFormatBytesPerBlock(VkFormat format);
// The smallest edge a copy region may have (the block edge); 1 for uncompressed.
int32_t GetMetalFormatBlockSize(VkFormat format);
bool IsMetalPVRTCFormat(VkFormat format);
bool IsMetalASTCFormat(VkFormat format);
// Colour formats the device renders into when a copy must convert formats.
bool IsMetalConvertibleColorFormat(VkFormat format);
// Formats blending may be used on.
bool IsMetalBlendableFormat(VkFormat format);
bool MetalFormatHasStencil(VkFormat format);
// The format a surface is written in by shaders: the linear form of an sRGB format.
VkFormat StorageFormatOfMetal(VkFormat format);
bool MetalFormatHasDepth(VkFormat format);
