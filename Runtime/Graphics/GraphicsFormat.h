#pragma once
// The engine's pixel formats: GraphicsFormat (0-150) with its fixed descriptor
// table, the TextureFormat equivalents of CPU images, sizes, display names and
// conversions between uncompressed formats.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Graphics/TextureFormat.h"

enum { kGraphicsFormatNone = 0, kGraphicsFormatLast = 150 };

enum GraphicsFormatFlags : uint32_t
{
    kFormatCompressed = 0x1,
    kFormatOwnName = 0x2,
    kFormatSRGB = 0x4,
    kFormatNormalized = 0x8,
    kFormatUnsigned = 0x10,
    kFormatSigned = 0x20,
    kFormatInteger = 0x40,
    kFormatFloat = 0x80,
    kFormatDepth = 0x100,
    kFormatStencil = 0x200,
    kFormatMinimumSizeIsBlock = 0x400,
    kFormatLowAlphaPrecision = 0x1000,
    kFormatExtendedRange = 0x2000,
};

// Swizzle codes: 0-3 the stored channel of that index, 4 constant zero, 5 constant one.
struct GraphicsFormatDesc
{
    uint8_t blockSize;
    uint8_t blockWidth;
    uint8_t blockHeight;
    uint8_t blockDepth;
    uint32_t swizzleR, swizzleG, swizzleB, swizzleA;
    uint32_t alternativeFormat;
    uint32_t alphaFormat;
    uint32_t linearFormat;
    uint32_t srgbFormat;
    uint32_t textureFormat;
    uint32_t renderTextureFormat;
    uint8_t colorComponents;
    uint8_t alphaComponents;
    const char* name;
    uint32_t flags;
};

// Any value above 150 reads descriptor 0.
const GraphicsFormatDesc& GetGraphicsFormatDesc(uint32_t format);
inline bool IsValidGraphicsFormat(uint32_t format) { return format <= kGraphicsFormatLast; }
inline uint32_t GetGraphicsFormatBlockSize(uint32_t format) { return GetGraphicsFormatDesc(format).blockSize; }
inline bool IsCompressedFormat(uint32_t format) { return (GetGraphicsFormatDesc(format).flags & kFormatCompressed) != 0; }
inline bool IsSRGBFormat(uint32_t format) { return (GetGraphicsFormatDesc(format).flags & kFormatSRGB) != 0; }
inline bool IsFloatFormat(uint32_t format) { return (GetGraphicsFormatDesc(format).flags & kFormatFloat) != 0; }
inline bool IsDepthFormat(uint32_t format) { return (GetGraphicsFormatDesc(format).flags & kFormatDepth) != 0; }
inline bool IsStencilFormat(uint32_t format) { return (GetGraphicsFormatDesc(format).flags & kFormatStencil) != 0; }
uint32_t GetComponentCount(uint32_t format);
bool Is32BitFloatLayout(uint32_t format);
bool Is16BitFloatLayout(uint32_t format);
// The 16-bit packed colour formats (66-72).
bool IsPacked16BitColorFormat(uint32_t format);
inline uint32_t GraphicsFormatToTextureFormat(uint32_t format) { return GetGraphicsFormatDesc(format).textureFormat; }
core::string GraphicsFormatToString(uint32_t format);

inline uint32_t GetColorComponentCount(uint32_t format) { return GetGraphicsFormatDesc(format).colorComponents; }
inline uint32_t GetAlphaComponentCount(uint32_t format) { return GetGraphicsFormatDesc(format).alphaComponents; }
inline uint32_t GetRenderTextureFormat(uint32_t format) { return GetGraphicsFormatDesc(format).renderTextureFormat; }
inline uint32_t GetLinearFormat(uint32_t format) { return GetGraphicsFormatDesc(format).linearFormat; }
inline uint32_t GetSRGBFormat(uint32_t format) { return GetGraphicsFormatDesc(format).srgbFormat; }
inline bool IsIntegerFormat(uint32_t format) { return (GetGraphicsFormatDesc(format).flags & kFormatInteger) != 0; }
inline bool HasLowPrecisionAlpha(uint32_t format) { return (GetGraphicsFormatDesc(format).flags & kFormatLowAlphaPrecision) != 0; }
bool IsUNormFormat(uint32_t format);
bool IsSNormFormat(uint32_t format);
bool IsUIntFormat(uint32_t format);
bool IsSIntFormat(uint32_t format);
inline bool IsPVRTCFormat(uint32_t format) { return format >= 110 && format <= 117; }
inline bool IsASTCFormat(uint32_t format) { return (format >= 129 && format <= 140) || (format >= 145 && format <= 150); }

// Multisample usages: {render-target usage bit, sample count} for 1, 2, 4 and 8 samples.
struct SampleCountUsage
{
    int32_t usage;
    int32_t samples;
};
// Index of the entry with that sample count; 0 when none has it.
int32_t GetSampleCountIndex(int32_t samples);
const SampleCountUsage& GetSampleCountUsage(int32_t index);

// Prints the console warning of a device that has to decompress a texture.
void LogFormatDecompressionWarning(uint32_t format);

// Sizes.
uint32_t GetGraphicsFormatMinimumSize(uint32_t format);
inline uint32_t GetMinimumDimension(uint32_t format) { return GetGraphicsFormatMinimumSize(format); }
uint64_t ComputeTextureSize(int32_t width, int32_t height, uint32_t format);
// One level of (width, height, depth): the 2D size times the depth.
uint64_t ComputeImageSize(int32_t width, int32_t height, int32_t depth, uint32_t format);
uint64_t ComputeMipLevelSize(int32_t width, int32_t height, uint32_t format, int32_t level);
int32_t ComputeMipCount(int32_t width, int32_t height, int32_t depth, uint32_t format);
uint32_t GetGraphicsFormatRowBytes(uint32_t width, uint32_t format);
// Sum of the first `levels` levels (depth halved per level too); 0 for no levels.
uint64_t ComputeMipChainSize(int32_t width, int32_t height, int32_t depth, uint32_t format, int32_t levels);
// The same counted in whole blocks (no minimum sizes): the layout copies use.
uint64_t ComputeBlockMipChainSize(int32_t width, int32_t height, int32_t depth, uint32_t format, int32_t levels);

// Converts images between two formats: pixel formats of the image code, any
// 8-bit normalised, 16-bit or 32-bit float channel layout, and compressed
// sources the CPU decoders handle (PVRTC, ETC, EAC, ASTC). False, with nothing
// written, for any other pair.
bool CanConvertGraphicsFormat(uint32_t source, uint32_t destination);
bool ConvertImage(uint32_t sourceFormat, const void* source, uint32_t sourceRowBytes, uint32_t destinationFormat,
    void* destination, uint32_t destinationRowBytes, int32_t width, int32_t height, int32_t depth);
