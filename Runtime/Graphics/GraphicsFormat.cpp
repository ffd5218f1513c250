/*
 * Answers questions about graphics formats from one constant descriptor table and converts pixels
 * between formats. GetGraphicsFormatDesc is the way into the table; the size, naming and
 * classification functions work on the row it returns. Conversion first tests whether a pair is
 * possible, then hands it to the shared image code or runs a loop that passes pixels through four
 * floats. Image, mip-level and mip-chain sizes build on the 2D size, while the block-based chain
 * counts blocks itself. Nothing is cached or changed between calls, so they may come in any order.
 */
#include "Runtime/Graphics/GraphicsFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Half.h"

namespace
{
// Row n describes format n, so rows must not be moved or removed; some functions also compare
// against fixed numbers such as 53, 110 to 128 and 140. A row begins with the bytes per block and
// the block's width, height and depth: 8, 4, 4, 1 for DXT1. Four swizzle codes follow: 0 to 3
// select a stored channel, 4 reads as 0 and 5 as 1. The row ends with the colour and alpha
// component counts, the name and the flags.
const GraphicsFormatDesc kDescriptors[kGraphicsFormatLast + 1] = {
    {0, 0, 0, 0, 4, 4, 4, 5, 0, 0, 0, 0, 0, 29, 0, 0, "None", 0x0}, // 0 None
    {1, 1, 1, 1, 0, 4, 4, 5, 4, 4, 5, 1, 63, 16, 1, 0, "", 0x1C}, // 1 R8 sRGB
    {2, 1, 1, 1, 0, 1, 4, 5, 4, 4, 6, 2, 62, 25, 2, 0, "", 0x1C}, // 2 RG8 sRGB
    {3, 1, 1, 1, 0, 1, 2, 5, 4, 4, 7, 3, 3, 29, 3, 0, "", 0x1C}, // 3 RGB8 sRGB
    {4, 1, 1, 1, 0, 1, 2, 3, 8, 4, 8, 4, 4, 0, 3, 1, "", 0x1C}, // 4 RGBA8 sRGB
    {1, 1, 1, 1, 0, 4, 4, 5, 8, 8, 5, 1, 63, 16, 1, 0, "", 0x18}, // 5 R8 UNorm
    {2, 1, 1, 1, 0, 1, 4, 5, 8, 8, 6, 2, 62, 25, 2, 0, "", 0x18}, // 6 RG8 UNorm
    {3, 1, 1, 1, 0, 1, 2, 5, 8, 8, 7, 3, 3, 29, 3, 0, "", 0x18}, // 7 RGB8 UNorm
    {4, 1, 1, 1, 0, 1, 2, 3, 0, 8, 8, 4, 4, 0, 3, 1, "", 0x18}, // 8 RGBA8 UNorm
    {1, 1, 1, 1, 0, 4, 4, 5, 12, 12, 9, 9, 0, 29, 1, 0, "", 0x28}, // 9 R8 SNorm
    {2, 1, 1, 1, 0, 1, 4, 5, 12, 12, 10, 10, 0, 29, 2, 0, "", 0x28}, // 10 RG8 SNorm
    {3, 1, 1, 1, 0, 1, 2, 5, 12, 12, 11, 11, 0, 29, 3, 0, "", 0x28}, // 11 RGB8 SNorm
    {4, 1, 1, 1, 0, 1, 2, 3, 0, 12, 12, 12, 0, 29, 3, 1, "", 0x28}, // 12 RGBA8 SNorm
    {1, 1, 1, 1, 0, 4, 4, 5, 16, 16, 13, 13, 0, 29, 1, 0, "", 0x50}, // 13 R8 UInt
    {2, 1, 1, 1, 0, 1, 4, 5, 16, 16, 14, 14, 0, 29, 2, 0, "", 0x50}, // 14 RG8 UInt
    {3, 1, 1, 1, 0, 1, 2, 5, 16, 16, 15, 15, 0, 29, 3, 0, "", 0x50}, // 15 RGB8 UInt
    {4, 1, 1, 1, 0, 1, 2, 3, 0, 16, 16, 16, 0, 29, 3, 1, "", 0x50}, // 16 RGBA8 UInt
    {1, 1, 1, 1, 0, 4, 4, 5, 20, 20, 17, 17, 0, 29, 1, 0, "", 0x60}, // 17 R8 SInt
    {2, 1, 1, 1, 0, 1, 4, 5, 20, 20, 18, 18, 0, 29, 2, 0, "", 0x60}, // 18 RG8 SInt
    {3, 1, 1, 1, 0, 1, 2, 5, 20, 20, 19, 19, 0, 29, 3, 0, "", 0x60}, // 19 RGB8 SInt
    {4, 1, 1, 1, 0, 1, 2, 3, 0, 20, 20, 20, 0, 29, 3, 1, "", 0x60}, // 20 RGBA8 SInt
    {2, 1, 1, 1, 0, 4, 4, 5, 24, 24, 21, 21, 9, 28, 1, 0, "", 0x18}, // 21 R16 UNorm
    {4, 1, 1, 1, 0, 1, 4, 5, 24, 24, 22, 22, 0, 23, 2, 0, "", 0x18}, // 22 RG16 UNorm
    {6, 1, 1, 1, 0, 1, 2, 5, 24, 24, 23, 23, 0, 29, 3, 0, "", 0x18}, // 23 RGB16 UNorm
    {8, 1, 1, 1, 0, 1, 2, 3, 0, 24, 24, 24, 0, 10, 3, 1, "", 0x18}, // 24 RGBA16 UNorm
    {2, 1, 1, 1, 0, 4, 4, 5, 28, 28, 25, 25, 0, 29, 1, 0, "", 0x28}, // 25 R16 SNorm
    {4, 1, 1, 1, 0, 1, 4, 5, 28, 28, 26, 26, 0, 29, 2, 0, "", 0x28}, // 26 RG16 SNorm
    {6, 1, 1, 1, 0, 1, 2, 5, 28, 28, 27, 27, 0, 29, 3, 0, "", 0x28}, // 27 RGB16 SNorm
    {8, 1, 1, 1, 0, 1, 2, 3, 0, 28, 28, 28, 0, 29, 3, 1, "", 0x28}, // 28 RGBA16 SNorm
    {2, 1, 1, 1, 0, 4, 4, 5, 32, 32, 29, 29, 0, 29, 1, 0, "", 0x50}, // 29 R16 UInt
    {4, 1, 1, 1, 0, 1, 4, 5, 32, 32, 30, 30, 0, 29, 2, 0, "", 0x50}, // 30 RG16 UInt
    {6, 1, 1, 1, 0, 1, 2, 5, 32, 32, 31, 31, 0, 29, 3, 0, "", 0x50}, // 31 RGB16 UInt
    {8, 1, 1, 1, 0, 1, 2, 3, 0, 32, 32, 32, 0, 24, 3, 1, "", 0x50}, // 32 RGBA16 UInt
    {2, 1, 1, 1, 0, 4, 4, 5, 36, 36, 33, 33, 0, 29, 1, 0, "", 0x60}, // 33 R16 SInt
    {4, 1, 1, 1, 0, 1, 4, 5, 36, 36, 34, 34, 0, 29, 2, 0, "", 0x60}, // 34 RG16 SInt
    {6, 1, 1, 1, 0, 1, 2, 5, 36, 36, 35, 35, 0, 29, 3, 0, "", 0x60}, // 35 RGB16 SInt
    {8, 1, 1, 1, 0, 1, 2, 3, 0, 36, 36, 36, 0, 29, 3, 1, "", 0x60}, // 36 RGBA16 SInt
    {4, 1, 1, 1, 0, 4, 4, 5, 40, 40, 37, 37, 0, 29, 1, 0, "", 0x50}, // 37 R32 UInt
    {8, 1, 1, 1, 0, 1, 4, 5, 40, 40, 38, 38, 0, 29, 2, 0, "", 0x50}, // 38 RG32 UInt
    {12, 1, 1, 1, 0, 1, 2, 5, 40, 40, 39, 39, 0, 29, 3, 0, "", 0x50}, // 39 RGB32 UInt
    {16, 1, 1, 1, 0, 1, 2, 3, 0, 40, 40, 40, 0, 29, 3, 1, "", 0x50}, // 40 RGBA32 UInt
    {4, 1, 1, 1, 0, 4, 4, 5, 44, 44, 41, 41, 0, 19, 1, 0, "", 0x60}, // 41 R32 SInt
    {8, 1, 1, 1, 0, 1, 4, 5, 44, 44, 42, 42, 0, 18, 2, 0, "", 0x60}, // 42 RG32 SInt
    {12, 1, 1, 1, 0, 1, 2, 5, 44, 44, 43, 43, 0, 29, 3, 0, "", 0x60}, // 43 RGB32 SInt
    {16, 1, 1, 1, 0, 1, 2, 3, 0, 44, 44, 44, 0, 17, 3, 1, "", 0x60}, // 44 RGBA32 SInt
    {2, 1, 1, 1, 0, 4, 4, 5, 48, 48, 45, 45, 15, 15, 1, 0, "", 0xA0}, // 45 R16 SFloat
    {4, 1, 1, 1, 0, 1, 4, 5, 48, 48, 46, 46, 16, 13, 2, 0, "", 0xA0}, // 46 RG16 SFloat
    {6, 1, 1, 1, 0, 1, 2, 5, 48, 48, 47, 47, 0, 29, 3, 0, "", 0xA0}, // 47 RGB16 SFloat
    {8, 1, 1, 1, 0, 1, 2, 3, 52, 48, 48, 48, 17, 2, 3, 1, "", 0xA0}, // 48 RGBA16 SFloat
    {4, 1, 1, 1, 0, 4, 4, 5, 52, 52, 49, 49, 18, 14, 1, 0, "", 0xA0}, // 49 R32 SFloat
    {8, 1, 1, 1, 0, 1, 4, 5, 52, 52, 50, 50, 19, 12, 2, 0, "", 0xA0}, // 50 RG32 SFloat
    {12, 1, 1, 1, 0, 1, 2, 5, 52, 52, 51, 51, 23, 29, 3, 0, "", 0xA0}, // 51 RGB32 SFloat
    {16, 1, 1, 1, 0, 1, 2, 3, 0, 52, 52, 52, 20, 11, 3, 1, "", 0xA0}, // 52 RGBA32 SFloat
    {1, 1, 1, 1, 4, 4, 4, 0, 8, 8, 53, 53, 0, 29, 1, 0, "", 0x18}, // 53 Luminance8 UNorm
    {1, 1, 1, 1, 4, 4, 4, 0, 8, 54, 54, 54, 1, 29, 0, 1, "", 0x18}, // 54 Alpha8 UNorm
    {2, 1, 1, 1, 4, 4, 4, 0, 54, 55, 55, 55, 0, 29, 0, 1, "", 0x18}, // 55 Alpha16 UNorm
    {3, 1, 1, 1, 2, 1, 0, 5, 3, 57, 58, 56, 8, 29, 3, 0, "", 0x1C}, // 56 BGR8 sRGB
    {4, 1, 1, 1, 2, 1, 0, 3, 4, 57, 59, 57, 14, 20, 3, 1, "", 0x1C}, // 57 BGRA8 sRGB
    {3, 1, 1, 1, 2, 1, 0, 5, 7, 59, 58, 56, 8, 29, 3, 0, "", 0x18}, // 58 BGR8 UNorm
    {4, 1, 1, 1, 2, 1, 0, 3, 8, 59, 59, 57, 14, 20, 3, 1, "", 0x18}, // 59 BGRA8 UNorm
    {3, 1, 1, 1, 2, 1, 0, 5, 11, 61, 60, 60, 0, 29, 3, 0, "", 0x28}, // 60 BGR8 SNorm
    {4, 1, 1, 1, 2, 1, 0, 3, 12, 61, 61, 61, 0, 29, 3, 1, "", 0x28}, // 61 BGRA8 SNorm
    {3, 1, 1, 1, 2, 1, 0, 5, 15, 63, 62, 62, 0, 29, 3, 0, "", 0x50}, // 62 BGR8 UInt
    {4, 1, 1, 1, 2, 1, 0, 3, 16, 63, 63, 63, 0, 29, 3, 1, "", 0x50}, // 63 BGRA8 UInt
    {3, 1, 1, 1, 2, 1, 0, 5, 19, 65, 64, 64, 0, 29, 3, 0, "", 0x60}, // 64 BGR8 SInt
    {4, 1, 1, 1, 2, 1, 0, 3, 20, 65, 65, 65, 0, 29, 3, 1, "", 0x60}, // 65 BGRA8 SInt
    {2, 1, 1, 1, 0, 1, 2, 3, 8, 66, 66, 66, 13, 29, 3, 1, "RGBA4", 0x1A}, // 66 RGBA4 UNorm
    {2, 1, 1, 1, 2, 1, 0, 3, 66, 67, 67, 67, 2, 5, 3, 1, "BGRA4", 0x1A}, // 67 BGRA4 UNorm
    {2, 1, 1, 1, 0, 1, 2, 5, 7, 66, 68, 68, 0, 29, 3, 0, "R5G6B5", 0x1A}, // 68 R5G6B5 UNorm
    {2, 1, 1, 1, 0, 1, 2, 5, 68, 67, 69, 69, 7, 4, 3, 0, "B5G6B5", 0x1A}, // 69 B5G6B5 UNorm
    {2, 1, 1, 1, 0, 1, 2, 3, 8, 66, 70, 70, 0, 29, 3, 1, "RGB5A1", 0x101A}, // 70 RGB5A1 UNorm
    {2, 1, 1, 1, 2, 1, 0, 3, 70, 67, 71, 71, 0, 6, 3, 1, "BGR5A1", 0x101A}, // 71 BGR5A1 UNorm
    {2, 1, 1, 1, 0, 1, 2, 3, 71, 66, 72, 72, 0, 29, 3, 1, "A1RGB5", 0x101A}, // 72 A1RGB5 UNorm
    {4, 1, 1, 1, 0, 1, 2, 5, 47, 48, 73, 73, 22, 29, 3, 0, "RGB9E5", 0x92}, // 73 RGB9E5 UFloat
    {4, 1, 1, 1, 0, 1, 2, 5, 47, 48, 74, 74, 0, 22, 3, 0, "RG11B10", 0x92}, // 74 RG11B10 UFloat
    {4, 1, 1, 1, 0, 1, 2, 3, 24, 75, 75, 75, 0, 8, 3, 1, "RGB10A2", 0x101A}, // 75 RGB10A2 UNorm
    {4, 1, 1, 1, 0, 1, 2, 3, 32, 76, 76, 76, 0, 29, 3, 1, "RGB10A2", 0x1052}, // 76 RGB10A2 UInt
    {4, 1, 1, 1, 0, 1, 2, 3, 36, 77, 77, 77, 0, 29, 3, 1, "RGB10A2", 0x1062}, // 77 RGB10A2 SInt
    {4, 1, 1, 1, 2, 1, 0, 3, 75, 78, 78, 78, 0, 8, 3, 1, "BGR10A2", 0x101A}, // 78 BGR10A2 UNorm
    {4, 1, 1, 1, 2, 1, 0, 3, 76, 79, 79, 79, 0, 29, 3, 1, "BGR10A2", 0x1052}, // 79 BGR10A2 UInt
    {4, 1, 1, 1, 2, 1, 0, 3, 77, 80, 80, 80, 0, 29, 3, 1, "BGR10A2", 0x1062}, // 80 BGR10A2 SInt
    {4, 1, 1, 1, 2, 1, 0, 3, 24, 81, 81, 81, 0, 29, 3, 1, "BGR10A2XR", 0x301E}, // 81 BGR10A2XR sRGB
    {4, 1, 1, 1, 2, 1, 0, 3, 24, 82, 82, 82, 0, 29, 3, 1, "BGR10A2XR", 0x301A}, // 82 BGR10A2XR UNorm
    {4, 1, 1, 1, 2, 1, 0, 5, 24, 85, 83, 83, 0, 29, 3, 0, "BGR10XR", 0x201E}, // 83 BGR10XR sRGB
    {4, 1, 1, 1, 2, 1, 0, 5, 24, 86, 84, 84, 0, 27, 3, 0, "BGR10XR", 0x201A}, // 84 BGR10XR UNorm
    {8, 1, 1, 1, 2, 1, 0, 3, 24, 85, 85, 85, 0, 29, 3, 1, "BGRA10XR", 0x201E}, // 85 BGRA10XR sRGB
    {8, 1, 1, 1, 2, 1, 0, 3, 24, 86, 86, 86, 0, 26, 3, 1, "BGRA10XR", 0x201A}, // 86 BGRA10XR UNorm
    {4, 1, 1, 1, 3, 0, 1, 2, 4, 87, 88, 87, 5, 20, 3, 1, "", 0x1C}, // 87 ARGB8 sRGB
    {4, 1, 1, 1, 3, 0, 1, 2, 8, 88, 88, 87, 5, 20, 3, 1, "", 0x18}, // 88 ARGB8 UNorm
    {16, 1, 1, 1, 3, 0, 1, 2, 52, 89, 89, 89, 6, 29, 3, 1, "", 0xA0}, // 89 ARGB32 SFloat
    {2, 1, 1, 1, 0, 1, 2, 3, 0, 0, 90, 90, 0, 29, 1, 0, "D16 UNorm", 0x10A}, // 90 D16 UNorm
    {3, 1, 1, 1, 0, 1, 2, 3, 0, 0, 91, 91, 0, 29, 1, 0, "D24 UNorm", 0x10A}, // 91 D24 UNorm
    {4, 1, 1, 1, 0, 1, 2, 3, 0, 0, 92, 92, 0, 29, 2, 0, "D24 UNorm S8 UInt", 0x30A}, // 92 D24 UNorm S8 UInt
    {4, 1, 1, 1, 0, 1, 2, 3, 0, 0, 93, 93, 0, 29, 1, 0, "D32 SFloat", 0x182}, // 93 D32 SFloat
    {8, 1, 1, 1, 0, 1, 2, 3, 0, 0, 94, 94, 0, 29, 2, 0, "D32 SFloat S8 UInt", 0x382}, // 94 D32 SFloat S8 UInt
    {1, 1, 1, 1, 0, 1, 2, 3, 0, 0, 95, 95, 0, 29, 1, 0, "S8 UInt", 0x242}, // 95 S8 UInt
    {8, 4, 4, 1, 0, 1, 2, 5, 4, 100, 97, 96, 10, 29, 3, 0, "DXT1", 0x101D}, // 96 RGB Compressed DXT1 sRGB
    {8, 4, 4, 1, 0, 1, 2, 5, 8, 101, 97, 96, 10, 29, 3, 0, "DXT1", 0x1019}, // 97 RGB Compressed DXT1 UNorm
    {16, 4, 4, 1, 0, 1, 2, 3, 4, 98, 99, 98, 11, 29, 3, 1, "DXT3", 0x1D}, // 98 RGBA Compressed DXT3 sRGB
    {16, 4, 4, 1, 0, 1, 2, 3, 8, 99, 99, 98, 11, 29, 3, 1, "DXT3", 0x19}, // 99 RGBA Compressed DXT3 UNorm
    {16, 4, 4, 1, 0, 1, 2, 3, 4, 100, 101, 100, 12, 29, 3, 1, "DXT5", 0x1D}, // 100 RGBA Compressed DXT5 sRGB
    {16, 4, 4, 1, 0, 1, 2, 3, 8, 101, 101, 100, 12, 29, 3, 1, "DXT5", 0x19}, // 101 RGBA Compressed DXT5 UNorm
    {8, 4, 4, 1, 0, 4, 4, 5, 8, 0, 102, 102, 26, 29, 1, 0, "BC4", 0x19}, // 102 R Compressed BC4 UNorm
    {8, 4, 4, 1, 0, 4, 4, 5, 12, 0, 103, 103, 0, 29, 1, 0, "BC4", 0x29}, // 103 R Compressed BC4 SNorm
    {16, 4, 4, 1, 0, 1, 4, 5, 8, 0, 104, 104, 27, 29, 2, 0, "BC5", 0x19}, // 104 RG Compressed BC5 UNorm
    {16, 4, 4, 1, 0, 1, 4, 5, 12, 0, 105, 105, 0, 29, 2, 0, "BC5", 0x29}, // 105 RG Compressed BC5 SNorm
    {16, 4, 4, 1, 0, 1, 2, 5, 48, 0, 106, 106, 24, 29, 3, 0, "BC6H", 0x91}, // 106 RGB Compressed BC6H UFloat
    {16, 4, 4, 1, 0, 1, 2, 5, 48, 0, 107, 107, 0, 29, 3, 0, "BC6H", 0xA1}, // 107 RGB Compressed BC6H SFloat
    {16, 4, 4, 1, 0, 1, 2, 3, 4, 108, 109, 108, 25, 29, 3, 1, "BC7", 0x1D}, // 108 RGBA Compressed BC7 sRGB
    {16, 4, 4, 1, 0, 1, 2, 3, 8, 109, 109, 108, 25, 29, 3, 1, "BC7", 0x19}, // 109 RGBA Compressed BC7 UNorm
    {32, 16, 8, 1, 0, 1, 2, 5, 4, 114, 111, 110, 30, 29, 3, 0, "PVRTC 2BPP", 0x41D}, // 110 RGB Compressed PVRTC 2BPP sRGB
    {32, 16, 8, 1, 0, 1, 2, 5, 8, 115, 111, 110, 30, 29, 3, 0, "PVRTC 2BPP", 0x419}, // 111 RGB Compressed PVRTC 2BPP UNorm
    {32, 8, 8, 1, 0, 1, 2, 5, 4, 116, 113, 112, 32, 29, 3, 0, "PVRTC 4BPP", 0x41D}, // 112 RGB Compressed PVRTC 4BPP sRGB
    {32, 8, 8, 1, 0, 1, 2, 5, 8, 117, 113, 112, 32, 29, 3, 0, "PVRTC 4BPP", 0x419}, // 113 RGB Compressed PVRTC 4BPP UNorm
    {32, 16, 8, 1, 0, 1, 2, 3, 4, 114, 115, 114, 31, 29, 3, 1, "PVRTC 2BPP", 0x41D}, // 114 RGBA Compressed PVRTC 2BPP sRGB
    {32, 16, 8, 1, 0, 1, 2, 3, 8, 115, 115, 114, 31, 29, 3, 1, "PVRTC 2BPP", 0x419}, // 115 RGBA Compressed PVRTC 2BPP UNorm
    {32, 8, 8, 1, 0, 1, 2, 3, 4, 116, 117, 116, 33, 29, 3, 1, "PVRTC 4BPP", 0x41D}, // 116 RGBA Compressed PVRTC 4BPP sRGB
    {32, 8, 8, 1, 0, 1, 2, 3, 8, 117, 117, 116, 33, 29, 3, 1, "PVRTC 4BPP", 0x419}, // 117 RGBA Compressed PVRTC 4BPP UNorm
    {8, 4, 4, 1, 0, 1, 2, 5, 8, 124, 118, 118, 34, 29, 3, 0, "ETC", 0x419}, // 118 RGB Compressed ETC UNorm
    {8, 4, 4, 1, 0, 1, 2, 5, 4, 123, 120, 119, 45, 29, 3, 0, "ETC2", 0x41D}, // 119 RGB Compressed ETC2 sRGB
    {8, 4, 4, 1, 0, 1, 2, 5, 8, 124, 120, 119, 45, 29, 3, 0, "ETC2", 0x419}, // 120 RGB Compressed ETC2 UNorm
    {8, 4, 4, 1, 0, 1, 2, 3, 4, 123, 122, 121, 46, 29, 3, 1, "ETC2 punchthrough", 0x141D}, // 121 RGBA Compressed ETC2 punchthrough sRGB
    {8, 4, 4, 1, 0, 1, 2, 3, 8, 124, 122, 121, 46, 29, 3, 1, "ETC2 punchthrough", 0x1419}, // 122 RGBA Compressed ETC2 punchthrough UNorm
    {16, 4, 4, 1, 0, 1, 2, 3, 4, 123, 124, 123, 47, 29, 3, 1, "ETC2", 0x41D}, // 123 RGBA Compressed ETC2 sRGB
    {16, 4, 4, 1, 0, 1, 2, 3, 8, 124, 124, 123, 47, 29, 3, 1, "ETC2", 0x419}, // 124 RGBA Compressed ETC2 UNorm
    {8, 4, 4, 1, 0, 4, 4, 5, 5, 0, 125, 125, 41, 29, 1, 0, "EAC", 0x419}, // 125 R Compressed EAC UNorm
    {8, 4, 4, 1, 0, 4, 4, 5, 10, 0, 126, 126, 42, 29, 1, 0, "EAC", 0x429}, // 126 R Compressed EAC SNorm
    {16, 4, 4, 1, 0, 1, 4, 5, 6, 0, 127, 127, 43, 29, 2, 0, "EAC", 0x419}, // 127 RG Compressed EAC UNorm
    {16, 4, 4, 1, 0, 1, 4, 5, 10, 0, 128, 128, 44, 29, 2, 0, "EAC", 0x429}, // 128 RG Compressed EAC SNorm
    {16, 4, 4, 1, 0, 1, 2, 3, 4, 129, 130, 129, 48, 29, 3, 1, "ASTC4X4", 0x1D}, // 129 RGBA Compressed ASTC4X4 sRGB
    {16, 4, 4, 1, 0, 1, 2, 3, 8, 130, 130, 129, 48, 29, 3, 1, "ASTC4X4", 0x19}, // 130 RGBA Compressed ASTC4X4 UNorm
    {16, 5, 5, 1, 0, 1, 2, 3, 4, 131, 132, 131, 49, 29, 3, 1, "ASTC5X5", 0x1D}, // 131 RGBA Compressed ASTC5X5 sRGB
    {16, 5, 5, 1, 0, 1, 2, 3, 8, 132, 132, 131, 49, 29, 3, 1, "ASTC5X5", 0x19}, // 132 RGBA Compressed ASTC5X5 UNorm
    {16, 6, 6, 1, 0, 1, 2, 3, 4, 133, 134, 133, 50, 29, 3, 1, "ASTC6X6", 0x1D}, // 133 RGBA Compressed ASTC6X6 sRGB
    {16, 6, 6, 1, 0, 1, 2, 3, 8, 134, 134, 133, 50, 29, 3, 1, "ASTC6X6", 0x19}, // 134 RGBA Compressed ASTC6X6 UNorm
    {16, 8, 8, 1, 0, 1, 2, 3, 4, 135, 136, 135, 51, 29, 3, 1, "ASTC8X8", 0x1D}, // 135 RGBA Compressed ASTC8X8 sRGB
    {16, 8, 8, 1, 0, 1, 2, 3, 8, 136, 136, 135, 51, 29, 3, 1, "ASTC8X8", 0x19}, // 136 RGBA Compressed ASTC8X8 UNorm
    {16, 10, 10, 1, 0, 1, 2, 3, 4, 137, 138, 137, 52, 29, 3, 1, "ASTC10X10", 0x1D}, // 137 RGBA Compressed ASTC10X10 sRGB
    {16, 10, 10, 1, 0, 1, 2, 3, 8, 138, 138, 137, 52, 29, 3, 1, "ASTC10X10", 0x19}, // 138 RGBA Compressed ASTC10X10 UNorm
    {16, 12, 12, 1, 0, 1, 2, 3, 4, 139, 140, 139, 53, 29, 3, 1, "ASTC12X12", 0x1D}, // 139 RGBA Compressed ASTC12X12 sRGB
    {16, 12, 12, 1, 0, 1, 2, 3, 8, 140, 140, 139, 53, 29, 3, 1, "ASTC12X12", 0x19}, // 140 RGBA Compressed ASTC12X12 UNorm
    {2, 2, 2, 2, 4, 4, 4, 5, 0, 0, 141, 141, 21, 29, 3, 0, "YUV", 0x0}, // 141 YUV
    {2, 1, 1, 1, 0, 1, 2, 3, 66, 0, 142, 142, 13, 1, 3, 1, "RGBA4", 0x11A}, // 142 RGBA4
    {2, 1, 1, 1, 0, 1, 2, 3, 66, 0, 143, 143, 13, 3, 3, 1, "RGBA4", 0x11A}, // 143 RGBA4
    {2, 2, 2, 2, 4, 4, 4, 5, 0, 0, 144, 144, 0, 21, 3, 0, "Video", 0x0}, // 144 YUV
    {16, 4, 4, 1, 0, 1, 2, 3, 73, 145, 145, 145, 66, 29, 3, 1, "ASTC4X4", 0x91}, // 145 RGBA Compressed ASTC4X4 UFloat
    {16, 5, 5, 1, 0, 1, 2, 3, 73, 146, 146, 146, 67, 29, 3, 1, "ASTC5X5", 0x91}, // 146 RGBA Compressed ASTC5X5 UFloat
    {16, 6, 6, 1, 0, 1, 2, 3, 73, 147, 147, 147, 68, 29, 3, 1, "ASTC6X6", 0x91}, // 147 RGBA Compressed ASTC6X6 UFloat
    {16, 8, 8, 1, 0, 1, 2, 3, 73, 148, 148, 148, 69, 29, 3, 1, "ASTC8X8", 0x91}, // 148 RGBA Compressed ASTC8X8 UFloat
    {16, 10, 10, 1, 0, 1, 2, 3, 73, 149, 149, 149, 70, 29, 3, 1, "ASTC10X10", 0x91}, // 149 RGBA Compressed ASTC10X10 UFloat
    {16, 12, 12, 1, 0, 1, 2, 3, 73, 150, 150, 150, 71, 29, 3, 1, "ASTC12X12", 0x91}, // 150 RGBA Compressed ASTC12X12 UFloat
};

// Rounds up to whole blocks: 10 texels in blocks of 4 give (10 + 3) / 4 = 3. A divisor of 0, the
// block width of format None, gives 0 instead of a division by zero.
uint32_t CeilDiv(uint32_t a, uint32_t b) { return b ? (a + b - 1) / b : 0; }

// Channel storage of the formats the converter handles: 1 byte normalised, 2-byte half, 4-byte float.
int ChannelBytes(uint32_t format)
{
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(format);
    const uint32_t channels = d.colorComponents + d.alphaComponents;
    // A result of 0 means that the format does not suit the channel loop of ConvertImage. Formats
    // with a name of their own are out because their channels, as in B5G6B5, do not fill whole
    // bytes.
    if (format == 0 || channels == 0 || (d.flags & (kFormatCompressed | kFormatDepth | kFormatStencil | kFormatOwnName)))
        return 0;
    // Comparing block size with channel count separates 8-bit from 16-bit formats: RGBA8 UNorm has
    // 4 bytes for 4 channels and passes, while R16 UNorm has 2 bytes for 1 channel and ends at 0.
    // sRGB formats pass too, since they carry the same two flags.
    if ((d.flags & kFormatNormalized) && (d.flags & kFormatUnsigned) && d.blockSize == channels)
        return 1;
    if ((d.flags & kFormatFloat) && d.blockSize == channels * 2)
        return 2;
    if ((d.flags & kFormatFloat) && d.blockSize == channels * 4)
        return 4;
    return 0;
}

// Expects a size that ChannelBytes gives for a supported format; whatever is not 1 or 2 is read as
// a 4-byte float. The memcpy calls allow for a pointer that is not aligned to the value.
float ReadChannel(const uint8_t* p, int bytes)
{
    if (bytes == 1)
        return p[0] / 255.0f;
    if (bytes == 2)
    {
        uint16_t h;
        std::memcpy(&h, p, 2);
        return HalfToFloat(h);
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Bytes are clamped to 0..1 and rounded, so 0.5 becomes 127.5 and then 128, and 1.7 becomes 255.
// Half and float channels are not clamped here.
void WriteChannel(uint8_t* p, int bytes, float value)
{
    if (bytes == 1)
    {
        const float c = std::min(std::max(value, 0.0f), 1.0f);
        p[0] = uint8_t(std::lround(c * 255.0f));
    }
    else if (bytes == 2)
    {
        const uint16_t h = FloatToHalf(value);
        std::memcpy(p, &h, 2);
    }
    else
        std::memcpy(p, &value, 4);
}

// RGBA of one pixel through the descriptor's swizzle.
void ReadPixel(const GraphicsFormatDesc& d, const uint8_t* p, int bytes, float rgba[4])
{
    // R8 UNorm has the codes 0, 4, 4, 5 and reads as (r, 0, 0, 1). BGRA8 has 2, 1, 0, 3, which
    // takes red from the third byte.
    const uint32_t codes[4] = {d.swizzleR, d.swizzleG, d.swizzleB, d.swizzleA};
    for (int c = 0; c < 4; ++c)
        rgba[c] = codes[c] < 4 ? ReadChannel(p + codes[c] * bytes, bytes) : (codes[c] == 5 ? 1.0f : 0.0f);
}

// A component whose code is 4 or 5 has no place in the format and is dropped: writing (0.2, 0.4,
// 0.6, 1) to an R8 UNorm pixel stores the byte 51 for red and nothing else.
void WritePixel(const GraphicsFormatDesc& d, uint8_t* p, int bytes, const float rgba[4])
{
    const uint32_t codes[4] = {d.swizzleR, d.swizzleG, d.swizzleB, d.swizzleA};
    for (int c = 0; c < 4; ++c)
        if (codes[c] < 4)
            WriteChannel(p + codes[c] * bytes, bytes, rgba[c]);
}
}

// A number past the last format gets row 0, so callers can use the reference without a check. The
// block size and dimensions of that row are 0, which code that divides by them must allow for.
const GraphicsFormatDesc& GetGraphicsFormatDesc(uint32_t format)
{
    return kDescriptors[format <= kGraphicsFormatLast ? format : 0];
}

// RGBA8 gives 3 + 1, Alpha8 gives 0 + 1 and None gives 0. For a combined depth and stencil format
// the table counts 2.
uint32_t GetComponentCount(uint32_t format)
{
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(format);
    return uint32_t(d.colorComponents) + d.alphaComponents;
}

// Decides by size instead of by a list: the block must hold 4 bytes per component. RGBA32 SFloat
// has 16 = 4 * 4 and qualifies; RG11B10 is a float format too, yet its 4 bytes for 3 components do
// not match.
bool Is32BitFloatLayout(uint32_t format)
{
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(format);
    return (d.flags & kFormatFloat) && !(d.flags & kFormatCompressed)
        && d.blockSize == uint32_t(d.blockWidth) * d.blockHeight * d.blockDepth * GetComponentCount(format) * 4;
}

// The same test with 2 bytes per component. RGBA16 SFloat passes with 8 = 4 * 2, while RGB9E5,
// with 4 bytes for 3 components, fails here as it does in the 32-bit test.
bool Is16BitFloatLayout(uint32_t format)
{
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(format);
    return (d.flags & kFormatFloat) && !(d.flags & kFormatCompressed)
        && d.blockSize == uint32_t(d.blockWidth) * d.blockHeight * d.blockDepth * GetComponentCount(format) * 2;
}

// Three colour components in 2 bytes imply bit-packed channels; RG8 also has 2 bytes but two
// components. The limit of 140 keeps out rows 141 to 144, which would pass the other two tests,
// YUV among them.
bool IsPacked16BitColorFormat(uint32_t format)
{
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(format);
    return d.colorComponents >= 3 && d.blockSize == 2 && format <= 140;
}

// Joins channel letters, a bit count or compression name, and a numeric type. RGBA16 SFloat is
// made of the letters RGBA, 8 bytes * 8 / 4 components = 16, and the type taken from its flags.
core::string GraphicsFormatToString(uint32_t format)
{
    if (format > kGraphicsFormatLast || format == 0)
        return "None";
    // The swizzle 4, 4, 4, 0 of this row would otherwise spell R8 UNorm, which is the name of row
    // 5.
    if (format == 53)
        return "Luminance8 UNorm";
    if (format == 141 || format == 144)
        return "YUV";
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(format);
    core::string name;
    if (d.flags & kFormatOwnName)
        name = d.name;
    else if (d.alphaComponents == 1 && d.colorComponents == 0)
        name = "Alpha";
    else
    {
        const char letters[] = "RGBA";
        // Codes 4 and 5 are constants, not channels, and get no letter: R8 yields R, while BGRA8
        // with 2, 1, 0, 3 yields BGRA.
        for (uint32_t code : {d.swizzleR, d.swizzleG, d.swizzleB, d.swizzleA})
            if (code < 4)
                name += letters[code];
    }
    // For a compressed format the name in the table is the compression scheme, which gives results
    // such as RGBA Compressed DXT5 sRGB.
    if (d.flags & kFormatCompressed)
    {
        name += " Compressed ";
        name += d.name;
    }
    else if (!(d.flags & kFormatOwnName))
    {
        // The division assumes components of equal width, which packed layouts such as B5G6B5 do
        // not have; their own name replaces both letters and bits.
        const uint32_t components = std::max<uint32_t>(1, GetComponentCount(format));
        char bits[16];
        std::snprintf(bits, sizeof(bits), "%u", d.blockSize * 8u / components);
        name += bits;
    }
    // Depth and stencil formats already carry the type in the table's name, as D24 UNorm S8 UInt
    // does, so a suffix would repeat it.
    if (!(d.flags & (kFormatDepth | kFormatStencil)))
    {
        const uint32_t f = d.flags;
        // sRGB has to be tested first: these formats also carry the normalised and unsigned flags
        // and would otherwise come out as UNorm.
        if (f & kFormatSRGB)
            name += " sRGB";
        else if ((f & kFormatFloat) && (f & kFormatUnsigned))
            name += " UFloat";
        else if ((f & kFormatFloat) && (f & kFormatSigned))
            name += " SFloat";
        else if ((f & kFormatNormalized) && (f & kFormatUnsigned))
            name += " UNorm";
        else if ((f & kFormatNormalized) && (f & kFormatSigned))
            name += " SNorm";
        else if ((f & kFormatInteger) && (f & kFormatUnsigned))
            name += " UInt";
        else if ((f & kFormatInteger) && (f & kFormatSigned))
            name += " SInt";
    }
    return name;
}

// One number serves all sides, so a flagged format with a 16 x 8 block gives 16. Without the flag
// the answer is 1, and ComputeTextureSize deals with images smaller than a block by rounding up.
uint32_t GetGraphicsFormatMinimumSize(uint32_t format)
{
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(format);
    if (d.flags & kFormatMinimumSizeIsBlock)
        return std::max<uint32_t>({d.blockWidth, d.blockHeight, d.blockDepth});
    return 1;
}

// Gives the bytes of one 2D image, or 0 when a side is not positive. The result has 64 bits
// because large images exceed 32: 32768 x 32768 at 4 bytes a pixel is 2^32.
uint64_t ComputeTextureSize(int32_t width, int32_t height, uint32_t format)
{
    if (width <= 0 || height <= 0)
        return 0;
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(format);
    const uint32_t minimum = GetGraphicsFormatMinimumSize(format);
    const uint32_t w = std::max<uint32_t>(uint32_t(width), minimum);
    const uint32_t h = std::max<uint32_t>(uint32_t(height), minimum);
    // Formats 110 to 128 (PVRTC, ETC and EAC) are sized by bits per pixel. PVRTC 2BPP has 32 * 8 /
    // 16 / 8 = 2 bits, so 32 x 32 takes 2 * 1024 / 8 = 256 bytes. The max keeps a smaller image at
    // one full block, and the + 7 rounds up to whole bytes.
    if (format >= 110 && format <= 128 && d.blockWidth && d.blockHeight)
    {
        const uint64_t bits = uint64_t(d.blockSize) * 8 / d.blockWidth / d.blockHeight;
        return (bits * std::max<uint32_t>(w, d.blockWidth) * std::max<uint32_t>(h, d.blockHeight) + 7) / 8;
    }
    // A partly covered block costs its full size: 10 x 10 in DXT1 is 3 * 3 * 8 = 72 bytes.
    if (d.flags & kFormatCompressed)
        return uint64_t(CeilDiv(w, d.blockWidth)) * CeilDiv(h, d.blockHeight) * d.blockSize;
    return uint64_t(w) * h * d.blockSize;
}

// Treats a depth below 1 as a single slice, so 0 gives the plain 2D size.
uint64_t ComputeImageSize(int32_t width, int32_t height, int32_t depth, uint32_t format)
{
    return ComputeTextureSize(width, height, format) * uint64_t(std::max(depth, 1));
}

// Sides are halved per level and held at 1: level 7 of 256 x 64 is 2 x 1. The level must lie in 0
// to 31, the range in which shifting a 32-bit integer is defined.
uint64_t ComputeMipLevelSize(int32_t width, int32_t height, uint32_t format, int32_t level)
{
    return ComputeTextureSize(std::max(1, width >> level), std::max(1, height >> level), format);
}

int32_t ComputeMipCount(int32_t width, int32_t height, int32_t depth, uint32_t format)
{
    if (width <= 0 || height <= 0 || depth <= 0)
        return 0;
    // The longest side sets the length of the chain, and the shorter ones stay at 1 once they get
    // there. The loop counts halvings rounded down, so 300 gives 8, as 256 does.
    const uint32_t largest = uint32_t(std::max({width, height, depth}));
    int32_t levels = 0;
    while ((largest >> levels) > 1)
        ++levels;
    int32_t minimumLevels = 0;
    while ((GetGraphicsFormatMinimumSize(format) >> minimumLevels) > 1)
        ++minimumLevels;
    // Levels below the format's minimum size are not counted. A 256 x 64 texture has 8 halvings:
    // that makes 9 levels with a minimum of 1, and 7 with a minimum of 4, the last being 4 wide.
    return levels - minimumLevels + 1;
}

// For a compressed format this is a row of blocks, not of texels: DXT1 at width 256 gives 256 * 8
// / 4 = 512. The division is exact when the width is a multiple of the block width. None gives 0.
uint32_t GetGraphicsFormatRowBytes(uint32_t width, uint32_t format)
{
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(format);
    return d.blockWidth ? width * d.blockSize / d.blockWidth : 0;
}

namespace
{
// Formats whose TextureFormat the image code reads and writes pixel by pixel.
bool IsImageCodeFormat(uint32_t format)
{
    return format != 0 && !IsCompressedFormat(format) && CanAddressPixelsOfFormat(int32_t(GraphicsFormatToTextureFormat(format)));
}

bool IsDecodableCompressedFormat(uint32_t format)
{
    // Probes with a 4 x 4 image: a source size of 0 is taken to mean that the format cannot be
    // decoded.
    const int32_t t = int32_t(GraphicsFormatToTextureFormat(format));
    return IsCompressedFormat(format) && GetCompressedImageSourceSize(t, 4, 4) != 0;
}
}

// Tries three routes in order: decoding a compressed source, the shared image code, and the
// channel loop of ConvertImage. A compressed destination fails on all of them, since
// IsImageCodeFormat and ChannelBytes both reject it, so conversion can decompress but not
// compress.
bool CanConvertGraphicsFormat(uint32_t source, uint32_t destination)
{
    if (IsDecodableCompressedFormat(source))
        return IsImageCodeFormat(destination);
    if (IsImageCodeFormat(source) && IsImageCodeFormat(destination))
        return true;
    return ChannelBytes(source) != 0 && ChannelBytes(destination) != 0;
}

bool ConvertImage(uint32_t sourceFormat, const void* source, uint32_t sourceRowBytes, uint32_t destinationFormat,
    void* destination, uint32_t destinationRowBytes, int32_t width, int32_t height, int32_t depth)
{
    // On these failures the destination is left untouched. The two pointers are not checked, so
    // they must be valid for the given sizes.
    if (!CanConvertGraphicsFormat(sourceFormat, destinationFormat) || width <= 0 || height <= 0)
        return false;
    // ConvertGraphicsFormatImages is given no source row size, so an uncompressed source takes
    // this route when its rows are tightly packed. A compressed source takes it whatever
    // sourceRowBytes says.
    if (IsDecodableCompressedFormat(sourceFormat) ||
        (IsImageCodeFormat(sourceFormat) && IsImageCodeFormat(destinationFormat) &&
            (sourceRowBytes == 0 || sourceRowBytes == GetGraphicsFormatRowBytes(uint32_t(width), sourceFormat))))
        return ConvertGraphicsFormatImages(sourceFormat, source, destinationFormat, destination, destinationRowBytes, width,
            height, std::max(depth, 1));
    const GraphicsFormatDesc& s = GetGraphicsFormatDesc(sourceFormat);
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(destinationFormat);
    const int sb = ChannelBytes(sourceFormat), db = ChannelBytes(destinationFormat);
    // A row size of 0 stands for tightly packed rows and must be replaced before it serves as a
    // stride; left at 0, the loop would read the first row again and again.
    if (sourceRowBytes == 0)
        sourceRowBytes = GetGraphicsFormatRowBytes(uint32_t(width), sourceFormat);
    if (destinationRowBytes == 0)
        destinationRowBytes = GetGraphicsFormatRowBytes(uint32_t(width), destinationFormat);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int32_t z = 0; z < std::max(depth, 1); ++z)
        for (int32_t y = 0; y < height; ++y)
        {
            // Slices follow one another without a gap, so row y of slice z is row z * height + y.
            // Casting z first does the multiplication in size_t instead of 32-bit integers.
            const uint8_t* sp = in + (size_t(z) * height + y) * sourceRowBytes;
            uint8_t* dp = out + (size_t(z) * height + y) * destinationRowBytes;
            for (int32_t x = 0; x < width; ++x)
            {
                float rgba[4];
                // There is no colour-space conversion: sRGB and UNorm bytes both become value /
                // 255, so going from one to the other leaves the bytes unchanged.
                ReadPixel(s, sp + size_t(x) * s.blockSize, sb, rgba);
                WritePixel(d, dp + size_t(x) * d.blockSize, db, rgba);
            }
        }
    return true;
}

// sRGB formats answer true as well, as their flags include both bits. D16 UNorm answers false in
// spite of its name, because its row has no unsigned flag.
bool IsUNormFormat(uint32_t format)
{
    const uint32_t f = GetGraphicsFormatDesc(format).flags;
    return (f & kFormatNormalized) && (f & kFormatUnsigned);
}

// No row sets both the signed and the unsigned flag, so a format cannot pass this test and
// IsUNormFormat together.
bool IsSNormFormat(uint32_t format)
{
    const uint32_t f = GetGraphicsFormatDesc(format).flags;
    return (f & kFormatNormalized) && (f & kFormatSigned);
}

// The integer flag decides: R8 UInt passes and R8 UNorm does not, though both store one unsigned
// byte.
bool IsUIntFormat(uint32_t format)
{
    const uint32_t f = GetGraphicsFormatDesc(format).flags;
    return (f & kFormatInteger) && (f & kFormatUnsigned);
}

// R32 SInt passes, while R32 SFloat fails although it is signed and of the same size.
bool IsSIntFormat(uint32_t format)
{
    const uint32_t f = GetGraphicsFormatDesc(format).flags;
    return (f & kFormatInteger) && (f & kFormatSigned);
}

namespace
{
// The second number of an entry is its sample count. Counts double from entry to entry, so entry i
// stands for 2^i samples, and the two functions below share these positions.
const SampleCountUsage kSampleCounts[4] = {{4, 1}, {11, 2}, {12, 4}, {13, 8}};
}

// 4 samples give index 2. A count without an entry, such as 3 or 16, gives 0, which callers cannot
// tell from a request for 1 sample.
int32_t GetSampleCountIndex(int32_t samples)
{
    for (int32_t i = 0; i < 4; ++i)
        if (kSampleCounts[i].samples == samples)
            return i;
    return 0;
}

// An index outside 0 to 3 gets the single-sample entry, so the reference stays within the table.
const SampleCountUsage& GetSampleCountUsage(int32_t index)
{
    return kSampleCounts[index >= 0 && index < 4 ? index : 0];
}

void LogFormatDecompressionWarning(uint32_t format)
{
    // The temporary string lives until the call has returned, which keeps the c_str pointer valid
    // while it is printed.
    PrintConsole("WARNING: %s format is not supported, decompressing texture\n", GraphicsFormatToString(format).c_str());
}

// Halves all three sides per level and holds them at 1: 4 x 4 RGBA8 with three levels is 64 + 16 +
// 4 = 84 bytes. A side of 0 therefore counts as 1 here, though ComputeTextureSize alone returns 0
// for it. A level count of 0 or less gives 0.
uint64_t ComputeMipChainSize(int32_t width, int32_t height, int32_t depth, uint32_t format, int32_t levels)
{
    uint64_t total = 0;
    // The limit of 32 keeps the shift below the width of the integer, beyond which it is
    // undefined.
    for (int32_t i = 0; i < levels && i < 32; ++i)
        total += ComputeTextureSize(std::max(width >> i, 1), std::max(height >> i, 1), format) * uint64_t(std::max(depth >> i, 1));
    return total;
}

// Counts whole blocks for all formats, with neither the minimum size nor the bits-per-pixel rule
// of ComputeTextureSize, so the two chain sizes can differ. DXT1 at 8 x 8 with four levels is 32 +
// 8 + 8 + 8 = 56 bytes, as 2 x 2 and 1 x 1 still take a block each.
uint64_t ComputeBlockMipChainSize(int32_t width, int32_t height, int32_t depth, uint32_t format, int32_t levels)
{
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(format);
    // None has a block of 0 x 0; leaving here avoids dividing by it.
    if (d.blockWidth == 0 || d.blockHeight == 0)
        return 0;
    uint64_t total = 0;
    for (int32_t i = 0; i < levels; ++i)
    {
        // The mask keeps the shift defined for any level number, where ComputeMipChainSize stops
        // its loop instead.
        const int32_t shift = i & 31;
        // Widening to 64 bits before the addition keeps the rounding up from overflowing for very
        // large sides.
        const uint64_t across = (uint64_t(std::max(width >> shift, 1)) + d.blockWidth - 1) / d.blockWidth;
        const uint64_t down = (uint64_t(std::max(height >> shift, 1)) + d.blockHeight - 1) / d.blockHeight;
        total += uint64_t(d.blockSize) * uint64_t(std::max(depth >> shift, 1)) * across * down;
    }
    return total;
}
