/*
 * Translates engine format numbers into Vulkan formats and answers questions about the resulting
 * formats. Two constant tables hold the knowledge: kMappings goes from the engine number to the
 * VkFormat, and kFacts describes each VkFormat that kMappings can produce. The forward lookup also
 * reports which engine format the pixel data must be laid out in. The inverse, size and flag
 * queries go through FindFacts and fall back to a neutral answer when a format has no row.
 */
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"

#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// One row covers an inclusive run of engine formats that share a device format. The runs do not
// overlap, so the order of rows does not affect the result.
struct FormatMapping
{
    uint16_t first, last;  // GraphicsFormat range
    VkFormat format;
    // Where it is not 0, it equals the graphicsFormat of the same device format in kFacts. Engine
    // format 3, for example, becomes VK_FORMAT_R8G8B8A8_SRGB with data laid out as format 4.
    uint16_t dataFormat;   // 0: the requested format itself
};

// Requested GraphicsFormat -> device format; ranges are inclusive.
const FormatMapping kMappings[] = {
    {1, 1, VK_FORMAT_R8_SRGB, 0}, {2, 2, VK_FORMAT_R8G8_SRGB, 0},
    {3, 4, VK_FORMAT_R8G8B8A8_SRGB, 4}, {56, 56, VK_FORMAT_R8G8B8A8_SRGB, 4}, {87, 87, VK_FORMAT_R8G8B8A8_SRGB, 4},
    {5, 5, VK_FORMAT_R8_UNORM, 0}, {53, 53, VK_FORMAT_R8_UNORM, 0},
    {6, 6, VK_FORMAT_R8G8_UNORM, 0},
    {7, 8, VK_FORMAT_R8G8B8A8_UNORM, 8}, {58, 58, VK_FORMAT_R8G8B8A8_UNORM, 8}, {88, 88, VK_FORMAT_R8G8B8A8_UNORM, 8},
    {9, 9, VK_FORMAT_R8_SNORM, 0}, {10, 10, VK_FORMAT_R8G8_SNORM, 0},
    {11, 12, VK_FORMAT_R8G8B8A8_SNORM, 12}, {60, 61, VK_FORMAT_R8G8B8A8_SNORM, 12},
    {13, 13, VK_FORMAT_R8_UINT, 0}, {14, 14, VK_FORMAT_R8G8_UINT, 0},
    {15, 16, VK_FORMAT_R8G8B8A8_UINT, 16}, {62, 63, VK_FORMAT_R8G8B8A8_UINT, 16},
    {17, 17, VK_FORMAT_R8_SINT, 0}, {18, 18, VK_FORMAT_R8G8_SINT, 0},
    {19, 20, VK_FORMAT_R8G8B8A8_SINT, 20}, {64, 65, VK_FORMAT_R8G8B8A8_SINT, 20},
    {21, 21, VK_FORMAT_R16_UNORM, 0}, {55, 55, VK_FORMAT_R16_UNORM, 0},
    {22, 22, VK_FORMAT_R16G16_UNORM, 0},
    {23, 24, VK_FORMAT_R16G16B16A16_UNORM, 24},
    {25, 25, VK_FORMAT_R16_SNORM, 0}, {26, 26, VK_FORMAT_R16G16_SNORM, 0},
    {27, 28, VK_FORMAT_R16G16B16A16_SNORM, 28},
    {29, 29, VK_FORMAT_R16_UINT, 0}, {30, 30, VK_FORMAT_R16G16_UINT, 0},
    {31, 32, VK_FORMAT_R16G16B16A16_UINT, 32},
    {33, 33, VK_FORMAT_R16_SINT, 0}, {34, 34, VK_FORMAT_R16G16_SINT, 0},
    {35, 36, VK_FORMAT_R16G16B16A16_SINT, 36},
    {37, 37, VK_FORMAT_R32_UINT, 0}, {38, 38, VK_FORMAT_R32G32_UINT, 0},
    {39, 40, VK_FORMAT_R32G32B32A32_UINT, 40},
    {41, 41, VK_FORMAT_R32_SINT, 0}, {42, 42, VK_FORMAT_R32G32_SINT, 0},
    {43, 44, VK_FORMAT_R32G32B32A32_SINT, 44},
    {45, 45, VK_FORMAT_R16_SFLOAT, 0}, {46, 46, VK_FORMAT_R16G16_SFLOAT, 0},
    {47, 48, VK_FORMAT_R16G16B16A16_SFLOAT, 48},
    {49, 49, VK_FORMAT_R32_SFLOAT, 0}, {50, 50, VK_FORMAT_R32G32_SFLOAT, 0},
    {51, 52, VK_FORMAT_R32G32B32A32_SFLOAT, 52}, {89, 89, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
    // Alpha-only: an R8 image whose view swizzles red into alpha.
    {54, 54, VK_FORMAT_R8_UNORM, 0},
    {57, 57, VK_FORMAT_B8G8R8A8_SRGB, 0}, {59, 59, VK_FORMAT_B8G8R8A8_UNORM, 0},
    {66, 67, VK_FORMAT_R4G4B4A4_UNORM_PACK16, 66},
    {68, 69, VK_FORMAT_R5G6B5_UNORM_PACK16, 0},
    {70, 71, VK_FORMAT_R5G5B5A1_UNORM_PACK16, 70},
    {72, 72, VK_FORMAT_A1R5G5B5_UNORM_PACK16, 0},
    {73, 73, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, 0}, {74, 74, VK_FORMAT_B10G11R11_UFLOAT_PACK32, 0},
    {75, 75, VK_FORMAT_A2B10G10R10_UNORM_PACK32, 0}, {76, 76, VK_FORMAT_A2B10G10R10_UINT_PACK32, 0},
    {78, 78, VK_FORMAT_A2R10G10B10_UNORM_PACK32, 0},
    {93, 93, VK_FORMAT_D32_SFLOAT, 0}, {143, 143, VK_FORMAT_D32_SFLOAT, 0},
    {94, 94, VK_FORMAT_D32_SFLOAT_S8_UINT, 0}, {142, 142, VK_FORMAT_D32_SFLOAT_S8_UINT, 0},
    {95, 95, VK_FORMAT_S8_UINT, 0},
    // PVRTC: the device's formats do not tell RGB from RGBA.
    {110, 110, VK_FORMAT_PVRTC1_2BPP_SRGB_BLOCK_IMG, 0}, {111, 111, VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG, 0},
    {112, 112, VK_FORMAT_PVRTC1_4BPP_SRGB_BLOCK_IMG, 0}, {113, 113, VK_FORMAT_PVRTC1_4BPP_UNORM_BLOCK_IMG, 0},
    {114, 114, VK_FORMAT_PVRTC1_2BPP_SRGB_BLOCK_IMG, 0}, {115, 115, VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG, 0},
    {116, 116, VK_FORMAT_PVRTC1_4BPP_SRGB_BLOCK_IMG, 0}, {117, 117, VK_FORMAT_PVRTC1_4BPP_UNORM_BLOCK_IMG, 0},
    {118, 118, VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, 0}, {119, 119, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, 0},
    {120, 120, VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, 0},
    {121, 121, VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, 0}, {122, 122, VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, 0},
    {123, 123, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, 0}, {124, 124, VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, 0},
    {125, 125, VK_FORMAT_EAC_R11_UNORM_BLOCK, 0}, {126, 126, VK_FORMAT_EAC_R11_SNORM_BLOCK, 0},
    {127, 127, VK_FORMAT_EAC_R11G11_UNORM_BLOCK, 0}, {128, 128, VK_FORMAT_EAC_R11G11_SNORM_BLOCK, 0},
    {129, 129, VK_FORMAT_ASTC_4x4_SRGB_BLOCK, 0}, {130, 130, VK_FORMAT_ASTC_4x4_UNORM_BLOCK, 0},
    {131, 131, VK_FORMAT_ASTC_5x5_SRGB_BLOCK, 0}, {132, 132, VK_FORMAT_ASTC_5x5_UNORM_BLOCK, 0},
    {133, 133, VK_FORMAT_ASTC_6x6_SRGB_BLOCK, 0}, {134, 134, VK_FORMAT_ASTC_6x6_UNORM_BLOCK, 0},
    {135, 135, VK_FORMAT_ASTC_8x8_SRGB_BLOCK, 0}, {136, 136, VK_FORMAT_ASTC_8x8_UNORM_BLOCK, 0},
    {137, 137, VK_FORMAT_ASTC_10x10_SRGB_BLOCK, 0}, {138, 138, VK_FORMAT_ASTC_10x10_UNORM_BLOCK, 0},
    {139, 139, VK_FORMAT_ASTC_12x12_SRGB_BLOCK, 0}, {140, 140, VK_FORMAT_ASTC_12x12_UNORM_BLOCK, 0},
    {141, 141, VK_FORMAT_G8B8G8R8_422_UNORM, 0}, {144, 144, VK_FORMAT_G8B8G8R8_422_UNORM, 0},
};

// Describes one device format. Every format named in kMappings has a row, and a new mapping needs
// one too, or the queries below answer as if the format were unknown.
struct FormatFacts
{
    VkFormat format;
    // Several engine formats can share a device format, and only one of them is kept: 5, 53 and 54
    // all map to VK_FORMAT_R8_UNORM, which gives back 5. Mapping the stored number forward again
    // yields the same VkFormat.
    uint16_t graphicsFormat;  // the inverse
    // 14 appears in many rows and is also the answer for formats without a row, so it cannot be
    // used to detect an unknown format.
    int8_t textureFormat;     // legacy read-back description
    // Must be read together with `block`: every ASTC row has 16 bytes, whether the block edge is 4
    // or 12.
    uint8_t bytes;            // per pixel or block
    uint8_t block;            // block edge
    uint8_t flags;
};
// Single bits, so that a row can combine them; the combined depth and stencil format carries both
// kDepth and kStencil.
enum : uint8_t { kConvertible = 1, kBlendable = 2, kStencil = 4, kDepth = 8, kPVRTC = 16, kASTC = 32 };
// The usual pair for colour formats. No row is blendable without being convertible, but some are
// convertible only, such as the 32-bit UINT formats and VK_FORMAT_R32G32B32A32_SFLOAT.
constexpr uint8_t kColor = kConvertible | kBlendable;

// Keyed by `format`, with one row per format. Signed normalized colour formats carry no flags
// here, so they count as neither convertible nor blendable.
const FormatFacts kFacts[] = {
    {VK_FORMAT_R8_UNORM, 5, 63, 1, 1, kColor}, {VK_FORMAT_R8_SRGB, 1, 63, 1, 1, kColor},
    {VK_FORMAT_R8_SNORM, 9, 14, 1, 1, 0}, {VK_FORMAT_R8_UINT, 13, 14, 1, 1, 0}, {VK_FORMAT_R8_SINT, 17, 14, 1, 1, 0},
    {VK_FORMAT_R16_UNORM, 21, 9, 2, 1, kColor}, {VK_FORMAT_R16_SNORM, 25, 14, 2, 1, 0},
    {VK_FORMAT_R16_UINT, 29, 14, 2, 1, 0}, {VK_FORMAT_R16_SINT, 33, 14, 2, 1, 0},
    {VK_FORMAT_R16_SFLOAT, 45, 15, 2, 1, kColor},
    {VK_FORMAT_R8G8_UNORM, 6, 62, 2, 1, kColor}, {VK_FORMAT_R8G8_SRGB, 2, 62, 2, 1, kColor},
    {VK_FORMAT_R8G8_SNORM, 10, 14, 2, 1, 0}, {VK_FORMAT_R8G8_UINT, 14, 14, 2, 1, 0}, {VK_FORMAT_R8G8_SINT, 18, 14, 2, 1, 0},
    {VK_FORMAT_R5G6B5_UNORM_PACK16, 69, 7, 2, 1, kColor}, {VK_FORMAT_R5G5B5A1_UNORM_PACK16, 70, 14, 2, 1, kColor},
    {VK_FORMAT_R4G4B4A4_UNORM_PACK16, 66, 13, 2, 1, kColor}, {VK_FORMAT_A1R5G5B5_UNORM_PACK16, 72, 14, 2, 1, 0},
    {VK_FORMAT_R32_UINT, 37, 14, 4, 1, kConvertible}, {VK_FORMAT_R32_SINT, 41, 14, 4, 1, 0},
    {VK_FORMAT_R32_SFLOAT, 49, 18, 4, 1, kColor},
    {VK_FORMAT_R16G16_UNORM, 22, 62, 4, 1, kColor}, {VK_FORMAT_R16G16_SNORM, 26, 14, 4, 1, 0},
    {VK_FORMAT_R16G16_UINT, 30, 14, 4, 1, 0}, {VK_FORMAT_R16G16_SINT, 34, 14, 4, 1, 0},
    {VK_FORMAT_R16G16_SFLOAT, 46, 16, 4, 1, kColor},
    {VK_FORMAT_R8G8B8A8_UNORM, 8, 4, 4, 1, kColor}, {VK_FORMAT_R8G8B8A8_SRGB, 4, 4, 4, 1, kColor},
    {VK_FORMAT_R8G8B8A8_SNORM, 12, 14, 4, 1, 0}, {VK_FORMAT_R8G8B8A8_UINT, 16, 14, 4, 1, 0},
    {VK_FORMAT_R8G8B8A8_SINT, 20, 14, 4, 1, 0},
    {VK_FORMAT_B8G8R8A8_UNORM, 59, 14, 4, 1, kColor}, {VK_FORMAT_B8G8R8A8_SRGB, 57, 14, 4, 1, kColor},
    {VK_FORMAT_A2B10G10R10_UNORM_PACK32, 75, 14, 4, 1, kColor}, {VK_FORMAT_A2B10G10R10_UINT_PACK32, 76, 14, 4, 1, 0},
    {VK_FORMAT_B10G11R11_UFLOAT_PACK32, 74, 14, 4, 1, kColor}, {VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, 73, 22, 4, 1, kColor},
    {VK_FORMAT_A2R10G10B10_UNORM_PACK32, 78, 14, 4, 1, 0},
    {VK_FORMAT_R32G32_UINT, 38, 14, 8, 1, kConvertible}, {VK_FORMAT_R32G32_SINT, 42, 14, 8, 1, 0},
    {VK_FORMAT_R32G32_SFLOAT, 50, 19, 8, 1, kColor},
    {VK_FORMAT_R16G16B16A16_UNORM, 24, 14, 8, 1, kColor}, {VK_FORMAT_R16G16B16A16_SNORM, 28, 14, 8, 1, 0},
    {VK_FORMAT_R16G16B16A16_UINT, 32, 14, 8, 1, 0}, {VK_FORMAT_R16G16B16A16_SINT, 36, 14, 8, 1, 0},
    {VK_FORMAT_R16G16B16A16_SFLOAT, 48, 17, 8, 1, kColor},
    {VK_FORMAT_R32G32B32A32_UINT, 40, 14, 16, 1, kConvertible}, {VK_FORMAT_R32G32B32A32_SINT, 44, 14, 16, 1, 0},
    {VK_FORMAT_R32G32B32A32_SFLOAT, 52, 20, 16, 1, kConvertible},
    {VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG, 111, 14, 8, 16, kPVRTC}, {VK_FORMAT_PVRTC1_2BPP_SRGB_BLOCK_IMG, 110, 14, 8, 16, kPVRTC},
    {VK_FORMAT_PVRTC1_4BPP_UNORM_BLOCK_IMG, 113, 14, 8, 8, kPVRTC}, {VK_FORMAT_PVRTC1_4BPP_SRGB_BLOCK_IMG, 112, 14, 8, 8, kPVRTC},
    {VK_FORMAT_EAC_R11_UNORM_BLOCK, 125, 14, 8, 4, 0}, {VK_FORMAT_EAC_R11_SNORM_BLOCK, 126, 14, 8, 4, 0},
    {VK_FORMAT_EAC_R11G11_UNORM_BLOCK, 127, 14, 16, 4, 0}, {VK_FORMAT_EAC_R11G11_SNORM_BLOCK, 128, 14, 16, 4, 0},
    {VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, 124, 14, 16, 4, 0}, {VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, 123, 14, 16, 4, 0},
    {VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, 120, 14, 8, 4, 0}, {VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, 119, 14, 8, 4, 0},
    {VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, 122, 14, 8, 4, 0}, {VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, 121, 14, 8, 4, 0},
    {VK_FORMAT_ASTC_4x4_SRGB_BLOCK, 129, 14, 16, 4, kASTC}, {VK_FORMAT_ASTC_4x4_UNORM_BLOCK, 130, 14, 16, 4, kASTC},
    {VK_FORMAT_ASTC_5x5_SRGB_BLOCK, 131, 14, 16, 5, kASTC}, {VK_FORMAT_ASTC_5x5_UNORM_BLOCK, 132, 14, 16, 5, kASTC},
    {VK_FORMAT_ASTC_6x6_SRGB_BLOCK, 133, 14, 16, 6, kASTC}, {VK_FORMAT_ASTC_6x6_UNORM_BLOCK, 134, 14, 16, 6, kASTC},
    {VK_FORMAT_ASTC_8x8_SRGB_BLOCK, 135, 14, 16, 8, kASTC}, {VK_FORMAT_ASTC_8x8_UNORM_BLOCK, 136, 14, 16, 8, kASTC},
    {VK_FORMAT_ASTC_10x10_SRGB_BLOCK, 137, 14, 16, 10, kASTC}, {VK_FORMAT_ASTC_10x10_UNORM_BLOCK, 138, 14, 16, 10, kASTC},
    {VK_FORMAT_ASTC_12x12_SRGB_BLOCK, 139, 14, 16, 12, kASTC}, {VK_FORMAT_ASTC_12x12_UNORM_BLOCK, 140, 14, 16, 12, kASTC},
    {VK_FORMAT_G8B8G8R8_422_UNORM, 141, 14, 4, 1, 0},
    {VK_FORMAT_D32_SFLOAT, 93, 14, 4, 1, kDepth}, {VK_FORMAT_S8_UINT, 95, 14, 1, 1, kStencil},
    {VK_FORMAT_D32_SFLOAT_S8_UINT, 94, 14, 8, 1, kDepth | kStencil},
};

// Linear search shared by all queries on a VkFormat. The pointer leads into the constant table, so
// it stays valid and must not be freed; null means the format has no row.
const FormatFacts* FindFacts(VkFormat format)
{
    // No row describes VK_FORMAT_UNDEFINED, so this only saves the scan for a failed forward
    // lookup that is passed on.
    if (format == VK_FORMAT_UNDEFINED)
        return nullptr;
    for (const FormatFacts& facts : kFacts)
        if (facts.format == format)
            return &facts;
    return nullptr;
}
}

// Finds the one row whose range contains `format`. For 7 it returns VK_FORMAT_R8G8B8A8_UNORM and
// sets `dataFormat` to 8, so a caller has to supply pixels in layout 8 rather than 7.
VkFormat GetMetalPixelFormat(uint32_t format, uint32_t& dataFormat)
{
    // Set before the search, so `dataFormat` is defined even when nothing matches, and rows
    // holding 0 need no further work.
    dataFormat = format;
    for (const FormatMapping& mapping : kMappings)
    {
        if (format < mapping.first || format > mapping.last)
            continue;
        if (mapping.dataFormat != 0)
            dataFormat = mapping.dataFormat;
        return mapping.format;
    }
    // Reached for 0, for numbers above 144 and for gaps between the rows, such as 77 or 96 to 109.
    // `dataFormat` then still echoes the request, so only the return value shows the failure.
    return VK_FORMAT_UNDEFINED;
}

// Picks an engine format number first and sends it through the same table as colour formats, so
// the result always comes from kMappings.
VkFormat GetMetalDepthFormat(int32_t depthKind)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Stays 0 for any depth kind other than 1 or 2. No row covers 0, so such a kind ends as
    // VK_FORMAT_UNDEFINED.
    uint32_t format = 0;
    // The fallback numbers 93 and 94 map to VK_FORMAT_D32_SFLOAT and VK_FORMAT_D32_SFLOAT_S8_UINT.
    if (depthKind == 1)
        format = caps.IsFormatSupported(90, 4, 0) ? 90 : 93;
    else if (depthKind == 2)
        format = caps.IsFormatSupported(92, 4, 0) ? 92 : 94;
    uint32_t dataFormat = 0;
    return GetMetalPixelFormat(format, dataFormat);
}

// No row stores 0, so 0 is a clear sign of an unknown format. The result need not be the number
// the texture was requested with, since shared device formats give back one representative.
uint32_t GetGraphicsFormatFromMetal(VkFormat format)
{
    const FormatFacts* facts = FindFacts(format);
    return facts != nullptr ? facts->graphicsFormat : 0;
}

// An unknown format gets 14, the same value many known formats have.
int32_t GetTextureFormatFromMetal(VkFormat format)
{
    const FormatFacts* facts = FindFacts(format);
    return facts != nullptr ? facts->textureFormat : 14;
}

// Code that divides by the result must handle the 0 of an unknown format. For
// VK_FORMAT_ASTC_6x6_UNORM_BLOCK it is 16, and with the block edge of 6 a 60x60 image takes 10 x
// 10 blocks, or 1600 bytes.
uint32_t GetMetalFormatBytesPerBlock(VkFormat format)
{
    const FormatFacts* facts = FindFacts(format);
    return facts != nullptr ? facts->bytes : 0;
}

// Unknown formats get 1 rather than 0, so dividing a width by the result is always possible.
int32_t GetMetalFormatBlockSize(VkFormat format)
{
    const FormatFacts* facts = FindFacts(format);
    return facts != nullptr ? facts->block : 1;
}

namespace
{
// True if any bit of `flag` is set in the row. A format without a row has no properties, so every
// predicate below answers false for it, VK_FORMAT_UNDEFINED included.
bool HasFlag(VkFormat format, uint8_t flag)
{
    const FormatFacts* facts = FindFacts(format);
    return facts != nullptr && (facts->flags & flag) != 0;
}
}

bool IsMetalPVRTCFormat(VkFormat format) { return HasFlag(format, kPVRTC); }
bool IsMetalASTCFormat(VkFormat format) { return HasFlag(format, kASTC); }
bool IsMetalConvertibleColorFormat(VkFormat format) { return HasFlag(format, kConvertible); }
bool IsMetalBlendableFormat(VkFormat format) { return HasFlag(format, kBlendable); }
// Depth and stencil are separate questions: VK_FORMAT_S8_UINT has only stencil,
// VK_FORMAT_D32_SFLOAT only depth, and the combined format answers true to both.
bool MetalFormatHasStencil(VkFormat format) { return HasFlag(format, kStencil); }
bool MetalFormatHasDepth(VkFormat format) { return HasFlag(format, kDepth); }

// Writes through the UNORM twin store the shader's values without sRGB encoding, so a shader that
// wants sRGB content has to encode it itself. Both formats of a pair have the same size and
// channel order, so the texel layout is unchanged.
VkFormat StorageFormatOfMetal(VkFormat format)
{
    switch (format)
    {
        case VK_FORMAT_R8_SRGB: return VK_FORMAT_R8_UNORM;
        case VK_FORMAT_R8G8_SRGB: return VK_FORMAT_R8G8_UNORM;
        case VK_FORMAT_R8G8B8A8_SRGB: return VK_FORMAT_R8G8B8A8_UNORM;
        case VK_FORMAT_B8G8R8A8_SRGB: return VK_FORMAT_B8G8R8A8_UNORM;
        // Not a format kMappings produces, and it has no row in kFacts; it is translated here all
        // the same.
        case VK_FORMAT_A8B8G8R8_SRGB_PACK32: return VK_FORMAT_A8B8G8R8_UNORM_PACK32;
        // Includes compressed sRGB formats, which come back unchanged.
        default: return format;
    }
}
