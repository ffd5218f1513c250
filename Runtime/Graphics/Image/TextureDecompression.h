#pragma once
// CPU decompression of block-compressed texture data: one entry that dispatches
// by source format to the PVRTC decoder, the ETC/EAC decoders and the ASTC kit,
// plus the shared-exponent RGB9e5 packing. Every decoder takes the length of its
// source and refuses data shorter than the image needs.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Color.h"

// Decodes a whole image of `width` x `height` pixels from `source` (sourceSize
// bytes) into `destination`, whose rows are destinationWidth pixels of the
// destination format and which holds destinationHeight rows; nothing beyond
// that is written. True when the image was decoded; false, with nothing written,
// for other formats, short data, sizes the format does not allow (PVRTC needs
// powers of two), a destination format the source's decoder does not write
// (ETC: RGB565 or RGBA32; ETC2 with alpha: RGBA4444 or RGBA32; EAC R: R8 or
// RGBA32; EAC RG: RG16 or RGBA32) or a destination that cannot hold the image.
bool DecompressNativeTextureFormat(int32_t sourceFormat, int32_t destinationFormat, int32_t width, int32_t height,
    const uint8_t* source, size_t sourceSize, int32_t destinationWidth, int32_t destinationHeight, uint8_t* destination);

// The bytes a compressed image of this size needs in a format the switch decodes (0 for other formats).
uint64_t GetCompressedImageSourceSize(int32_t format, int32_t width, int32_t height);

uint32_t EncodeRGB9E5(float r, float g, float b);
ColorRGBAf DecodeRGB9E5(uint32_t packed);

// PVRTC1: two or four bits per pixel; RGBA bytes out, rows destinationWidth pixels apart.
bool DecompressPVRTC(const uint8_t* source, size_t sourceSize, int32_t width, int32_t height, bool twoBitMode,
    int32_t destinationWidth, uint8_t* destination);

// ETC, ETC2 and EAC (destination layouts as the switch documents).
void DecompressETCToRGB565(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressETC2A1ToRGBA4444(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressETC2RGBA8ToRGBA4444(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressETCToRGBA32(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressETCToRGBA32Half(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressETC2A1ToRGBA32(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressETC2A1ToRGBA32Half(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressETC2RGBA8ToRGBA32(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressETC2RGBA8ToRGBA32Half(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressEACRToRGBA32(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressEACRGToRGBA32(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressEACRToR8(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressEACRGToRG16(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
