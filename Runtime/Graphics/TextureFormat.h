#pragma once
// TextureFormat: the pixel format stored in texture assets and used by CPU
// images (0-71; 1000-1002 are internal image formats that never reach a file),
// RenderTextureFormat (0-28) and the pure helpers over both. Every table here is
// indexed only after a range check: values come from files and scripts.
#include <cstdint>

enum TextureFormat : int32_t
{
    kTexFormatNone = -1,
    kTexFormatAlpha8 = 1,
    kTexFormatARGB4444 = 2,
    kTexFormatRGB24 = 3,
    kTexFormatRGBA32 = 4,
    kTexFormatARGB32 = 5,
    kTexFormatARGBFloat = 6,
    kTexFormatRGB565 = 7,
    kTexFormatBGR24 = 8,
    kTexFormatR16 = 9,
    kTexFormatDXT1 = 10,
    kTexFormatDXT3 = 11,
    kTexFormatDXT5 = 12,
    kTexFormatRGBA4444 = 13,
    kTexFormatBGRA32 = 14,
    kTexFormatRHalf = 15,
    kTexFormatRGHalf = 16,
    kTexFormatRGBAHalf = 17,
    kTexFormatRFloat = 18,
    kTexFormatRGFloat = 19,
    kTexFormatRGBAFloat = 20,
    kTexFormatYUY2 = 21,
    kTexFormatRGB9e5Float = 22,
    kTexFormatRGBFloat = 23,
    kTexFormatBC6H = 24,
    kTexFormatBC7 = 25,
    kTexFormatBC4 = 26,
    kTexFormatBC5 = 27,
    kTexFormatDXT1Crunched = 28,
    kTexFormatDXT5Crunched = 29,
    kTexFormatPVRTC_RGB2 = 30,
    kTexFormatPVRTC_RGBA2 = 31,
    kTexFormatPVRTC_RGB4 = 32,
    kTexFormatPVRTC_RGBA4 = 33,
    kTexFormatETC_RGB4 = 34,
    kTexFormatEAC_R = 41,
    kTexFormatEAC_R_SIGNED = 42,
    kTexFormatEAC_RG = 43,
    kTexFormatEAC_RG_SIGNED = 44,
    kTexFormatETC2_RGB = 45,
    kTexFormatETC2_RGBA1 = 46,
    kTexFormatETC2_RGBA8 = 47,
    kTexFormatASTC_4x4 = 48,
    kTexFormatASTC_5x5 = 49,
    kTexFormatASTC_6x6 = 50,
    kTexFormatASTC_8x8 = 51,
    kTexFormatASTC_10x10 = 52,
    kTexFormatASTC_12x12 = 53,
    kTexFormatRG16 = 62,
    kTexFormatR8 = 63,
    kTexFormatETC_RGB4Crunched = 64,
    kTexFormatETC2_RGBA8Crunched = 65,
    kTexFormatASTC_HDR_4x4 = 66,
    kTexFormatASTC_HDR_12x12 = 71,
    kTexFormatLastStored = 71,
    // Internal image formats.
    kTexFormatABGR32 = 1000,
    kTexFormatLuminance8 = 1001,
    kTexFormatARGB1555 = 1002,
};

enum TextureDimension : int32_t
{
    kTexDimUnknown = -1,
    kTexDimNone = 0,
    kTexDimAny = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCube = 4,
    kTexDim2DArray = 5,
    kTexDimCubeArray = 6,
};

enum { kRenderTextureFormatCount = 29, kRenderTextureFormatNone = 29 };

// Bytes of one pixel (0 for block-compressed and crunched formats and for any
// value outside 0-71 and 1000-1002).
uint32_t GetBytesFromTextureFormat(int32_t format);
uint32_t GetRowBytesFromWidthAndFormat(int32_t width, int32_t format);
// True for 1-34, 41-53, 62-71, 1000 and 1002.
bool IsValidTextureFormat(int32_t format);
// The block-compressed and crunched formats: 10-12, 24-34, 41-53, 64-71.
bool IsCompressedTextureFormat(int32_t format);
bool IsCrunchedTextureFormat(int32_t format);
bool IsPVRTCTextureFormat(int32_t format);
bool IsASTCTextureFormat(int32_t format);
int32_t GetTextureFormatBlockAlignment(int32_t format);
int32_t GetTextureFormatMinimumSize(int32_t format);
bool IsFloatTextureFormat(int32_t format);
bool IsHalfTextureFormat(int32_t format);
bool IsFullFloatTextureFormat(int32_t format);
bool HasAlphaTextureFormat(int32_t format);
int32_t GetUncrunchedFormat(int32_t format);
int32_t GetCrunchedFormat(int32_t format);
int32_t GetCanonicalASTCFormat(int32_t format);
// The uncompressed format a block-compressed one decodes into on the CPU.
int32_t GetDecompressedTextureFormat(int32_t format);

// GraphicsFormat of a TextureFormat: the sRGB member only when asked and the
// project works in linear colour space; 0 outside 0-71.
uint32_t GetGraphicsFormat(int32_t textureFormat, bool sRGB);
// The same without asking the project's colour space (sRGB member when asked and present).
uint32_t GetGraphicsFormatForColorSpace(int32_t textureFormat, bool sRGB, bool linearColorSpace);
