/*
 * Answers questions about texture formats from one table and a set of numeric range tests. The
 * table gives bytes per pixel and the graphics format numbers for linear and sRGB use, and the
 * size and graphics format lookups read it; the predicates and mappings work on the format number
 * alone. Ranges and rows describe the same numbering, so a format that is added or moved has to be
 * changed in both.
 */
#include "Runtime/Graphics/TextureFormat.h"

#include "Runtime/Player/PlayerSettings.h"

namespace
{
// Zero bytes per pixel marks compressed formats and filler rows; zero in srgb means there is no
// sRGB variant to choose.
struct TextureFormatRow
{
    uint8_t bytesPerPixel;
    uint8_t linear;
    uint8_t srgb;
};

// Indexed directly by format number, so row order is fixed and gaps need filler rows. The lookups
// bound the index by kTexFormatLastStored, which must not exceed 71.
const TextureFormatRow kTextureFormats[72] = {
    {0, 0, 0}, // 0
    {1, 54, 0}, // 1
    {2, 67, 0}, // 2
    {3, 7, 3}, // 3
    {4, 8, 4}, // 4
    {4, 88, 87}, // 5
    {16, 89, 0}, // 6
    {2, 69, 0}, // 7
    {3, 58, 56}, // 8
    {2, 21, 0}, // 9
    {0, 97, 96}, // 10
    {0, 99, 98}, // 11
    {0, 101, 100}, // 12
    {2, 66, 0}, // 13
    {4, 59, 57}, // 14
    {2, 45, 0}, // 15
    {4, 46, 0}, // 16
    {8, 48, 0}, // 17
    {4, 49, 0}, // 18
    {8, 50, 0}, // 19
    {16, 52, 0}, // 20
    {2, 141, 0}, // 21
    {4, 73, 0}, // 22
    {12, 51, 0}, // 23
    {0, 106, 0}, // 24
    {0, 109, 108}, // 25
    {0, 102, 0}, // 26
    {0, 104, 0}, // 27
    {0, 97, 96}, // 28
    {0, 101, 100}, // 29
    {0, 111, 110}, // 30
    {0, 115, 114}, // 31
    {0, 113, 112}, // 32
    {0, 117, 116}, // 33
    {0, 118, 119}, // 34
    {0, 0, 0}, // 35
    {0, 0, 0}, // 36
    {0, 0, 0}, // 37
    {0, 0, 0}, // 38
    {0, 0, 0}, // 39
    {0, 0, 0}, // 40
    {0, 125, 0}, // 41
    {0, 126, 0}, // 42
    {0, 127, 0}, // 43
    {0, 128, 0}, // 44
    {0, 120, 119}, // 45
    {0, 122, 121}, // 46
    {0, 124, 123}, // 47
    {0, 130, 129}, // 48
    {0, 132, 131}, // 49
    {0, 134, 133}, // 50
    {0, 136, 135}, // 51
    {0, 138, 137}, // 52
    {0, 140, 139}, // 53
    {0, 0, 0}, // 54
    {0, 0, 0}, // 55
    {0, 0, 0}, // 56
    {0, 0, 0}, // 57
    {0, 0, 0}, // 58
    {0, 0, 0}, // 59
    {0, 118, 0}, // 60
    {0, 124, 0}, // 61
    {2, 6, 0}, // 62
    {1, 5, 0}, // 63
    {0, 118, 119}, // 64
    {0, 124, 123}, // 65
    {0, 145, 0}, // 66
    {0, 146, 0}, // 67
    {0, 147, 0}, // 68
    {0, 148, 0}, // 69
    {0, 149, 0}, // 70
    {0, 150, 0}, // 71
};

}

uint32_t GetBytesFromTextureFormat(int32_t format)
{
    if (format >= 0 && format <= kTexFormatLastStored)
        return kTextureFormats[format].bytesPerPixel;
    // Formats outside the table get their size here; unknown numbers give 0, as compressed ones do
    // above.
    switch (format)
    {
        case kTexFormatABGR32: return 4;
        case kTexFormatLuminance8: return 1;
        case kTexFormatARGB1555: return 2;
        default: return 0;
    }
}

uint32_t GetRowBytesFromWidthAndFormat(int32_t width, int32_t format)
{
    // No row padding: width 100 in format 3 gives 300 bytes. The width must not be negative, as it
    // is cast to unsigned.
    return uint32_t(width) * GetBytesFromTextureFormat(format);
}

bool IsValidTextureFormat(int32_t f)
{
    // Leaves out 54 to 59, which GetCanonicalASTCFormat first has to map to 48 to 53.
    return (f >= 1 && f <= 34) || (f >= 41 && f <= 53) || (f >= 62 && f <= 71) || f == kTexFormatABGR32 ||
           f == kTexFormatARGB1555;
}

bool IsCompressedTextureFormat(int32_t f)
{
    // Matches the valid formats whose table row has 0 bytes per pixel, so the two must change
    // together.
    return (f >= 10 && f <= 12) || (f >= 24 && f <= 34) || (f >= 41 && f <= 53) || (f >= 64 && f <= 71);
}

bool IsCrunchedTextureFormat(int32_t f)
{
    return f == kTexFormatDXT1Crunched || f == kTexFormatDXT5Crunched || f == kTexFormatETC_RGB4Crunched ||
           f == kTexFormatETC2_RGBA8Crunched;
}

bool IsPVRTCTextureFormat(int32_t f)
{
    return f >= kTexFormatPVRTC_RGB2 && f <= kTexFormatPVRTC_RGBA4;
}

bool IsASTCTextureFormat(int32_t f)
{
    return (f >= kTexFormatASTC_4x4 && f <= kTexFormatASTC_12x12) || (f >= kTexFormatASTC_HDR_4x4 && f <= kTexFormatASTC_HDR_12x12);
}

namespace
{
bool IsFourByFourBlockFormat(int32_t f)
{
    // Compressed formats 30 to 33, 48 to 53 and 66 to 71 are left out, so an alignment of 1 does
    // not prove that a format is uncompressed.
    return (f >= 10 && f <= 12) || (f >= 24 && f <= 29) || f == 34 || (f >= 41 && f <= 47) || f == 64 || f == 65;
}
}

int32_t GetTextureFormatBlockAlignment(int32_t f)
{
    return IsFourByFourBlockFormat(f) ? 4 : 1;
}

int32_t GetTextureFormatMinimumSize(int32_t f)
{
    // The PVRTC minimums are larger than the 4 or 1 the last line can give, so they are settled
    // first.
    if (f == kTexFormatPVRTC_RGB2 || f == kTexFormatPVRTC_RGBA2)
        return 16;
    if (f == kTexFormatPVRTC_RGB4 || f == kTexFormatPVRTC_RGBA4)
        return 8;
    return IsFourByFourBlockFormat(f) ? 4 : 1;
}

bool IsFloatTextureFormat(int32_t f)
{
    // Wider than the half and full tests together: 22, 24 and 66 to 71 count as float here but as
    // neither of those.
    return f == 6 || (f >= 15 && f <= 20) || (f >= 22 && f <= 24) || (f >= 66 && f <= 71);
}

bool IsHalfTextureFormat(int32_t f)
{
    return f >= 15 && f <= 17;
}

bool IsFullFloatTextureFormat(int32_t f)
{
    return f == 6 || (f >= 18 && f <= 20) || f == 23;
}

bool HasAlphaTextureFormat(int32_t f)
{
    switch (f)
    {
        case 1: case 2: case 4: case 5: case 6: case 11: case 12: case 13: case 14: case 17: case 20: case 25:
        case 29: case 31: case 33: case 65:
            return true;
        default:
            // Format 54 gives false here, but true once GetCanonicalASTCFormat has mapped it to
            // 48.
            return (f >= 46 && f <= 53) || (f >= 66 && f <= 71);
    }
}

int32_t GetUncrunchedFormat(int32_t f)
{
    switch (f)
    {
        case kTexFormatDXT1Crunched: return kTexFormatDXT1;
        case kTexFormatDXT5Crunched: return kTexFormatDXT5;
        case kTexFormatETC_RGB4Crunched: return kTexFormatETC_RGB4;
        case kTexFormatETC2_RGBA8Crunched: return kTexFormatETC2_RGBA8;
        default: return f;
    }
}

// Undoes GetUncrunchedFormat for the same four pairs; a format without a crunched partner comes
// back unchanged.
int32_t GetCrunchedFormat(int32_t f)
{
    switch (f)
    {
        case kTexFormatDXT1: return kTexFormatDXT1Crunched;
        case kTexFormatDXT5: return kTexFormatDXT5Crunched;
        case kTexFormatETC_RGB4: return kTexFormatETC_RGB4Crunched;
        case kTexFormatETC2_RGBA8: return kTexFormatETC2_RGBA8Crunched;
        default: return f;
    }
}

int32_t GetCanonicalASTCFormat(int32_t f)
{
    // 54 becomes 48 and 59 becomes 53; other numbers pass through.
    return f >= 54 && f <= 59 ? f - 6 : f;
}

int32_t GetDecompressedTextureFormat(int32_t f)
{
    switch (GetUncrunchedFormat(f))
    {
        case kTexFormatEAC_R:
        case kTexFormatEAC_R_SIGNED:
        case kTexFormatBC4: return kTexFormatR8;
        case kTexFormatEAC_RG:
        case kTexFormatEAC_RG_SIGNED:
        case kTexFormatBC5: return kTexFormatRG16;
        case kTexFormatBC6H: return kTexFormatRGBAHalf;
        default:
            // Has to precede the general compressed test, whose 8-bit RGBA32 result cannot hold
            // HDR values above 1.
            if (f >= kTexFormatASTC_HDR_4x4 && f <= kTexFormatASTC_HDR_12x12)
                return kTexFormatRGBAHalf;
            return IsCompressedTextureFormat(f) ? kTexFormatRGBA32 : f;
    }
}

uint32_t GetGraphicsFormatForColorSpace(int32_t textureFormat, bool sRGB, bool linearColorSpace)
{
    if (textureFormat < 0 || textureFormat > kTexFormatLastStored)
        return 0;
    const TextureFormatRow& row = kTextureFormats[textureFormat];
    // The sRGB number needs both flags and a table entry: format 4 gives 4 with both flags set and
    // 8 otherwise, while format 9 gives 21 either way.
    return sRGB && linearColorSpace && row.srgb != 0 ? row.srgb : row.linear;
}

uint32_t GetGraphicsFormat(int32_t textureFormat, bool sRGB)
{
    return GetGraphicsFormatForColorSpace(textureFormat, sRGB, sRGB && GetActiveColorSpace() == 1);
}
