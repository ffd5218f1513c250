// The format tables: round trips, data formats, sizes and the refusals.
#include <gtest/gtest.h>

#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Shaders/GraphicsCaps.h"

// Checks the lookups between graphics format numbers, Vulkan formats and data formats, in both
// directions. A sweep over the whole number range proves the tables agree with each other, while
// fixed rows pin the exact answers. VK_FORMAT_UNDEFINED and 0 are the "no format" answers of the
// two directions, and unknown input has to reach them. No device is started; the depth case alone
// touches shared state, the global graphics caps, and puts it back.
TEST(MetalPixelFormats, EveryMappedFormatRoundTripsThroughItsDataFormat)
{
    int mapped = 0;
    for (uint32_t format = 0; format <= kGraphicsFormatLast; ++format)
    {
        uint32_t dataFormat = 0;
        const VkFormat vk = GetMetalPixelFormat(format, dataFormat);
        if (vk == VK_FORMAT_UNDEFINED)
        {
            // A format without a counterpart hands its own number back as the data format.
            EXPECT_EQ(dataFormat, format);
            continue;
        }
        ++mapped;
        // What the device made reads back as a format that maps to the same device format.
        const uint32_t back = GetGraphicsFormatFromMetal(vk);
        // Compare device formats, not numbers: 3 and 4 both map to R8G8B8A8_SRGB, so the way back
        // can return just one of them.
        ASSERT_NE(back, 0u) << "format " << format;
        uint32_t backData = 0;
        EXPECT_EQ(GetMetalPixelFormat(back, backData), vk) << "format " << format;
        EXPECT_GT(GetMetalFormatBytesPerBlock(vk), 0u) << "format " << format;
        // Uncompressed data formats hold as many bytes per pixel as the device format.
        // (the depth kinds 142 and 143 stand for whatever depth the device picks)
        if (!IsCompressedFormat(dataFormat) && dataFormat != 141 && dataFormat != 144 && dataFormat != 142 && dataFormat != 143)
        {
            EXPECT_EQ(GetGraphicsFormatBlockSize(dataFormat), GetMetalFormatBytesPerBlock(vk)) << "format " << format;
        }
    }
    // Without this floor, a table that mapped nothing would pass, since the loop skips unmapped
    // formats.
    EXPECT_GT(mapped, 100);
}

// Pins exact values, because a mapping that is wrong but consistent both ways would survive the
// round trip.
TEST(MetalPixelFormats, TableCases)
{
    struct Case { uint32_t format; VkFormat vk; uint32_t data; };
    const Case cases[] = {
        {3, VK_FORMAT_R8G8B8A8_SRGB, 4}, {4, VK_FORMAT_R8G8B8A8_SRGB, 4}, {7, VK_FORMAT_R8G8B8A8_UNORM, 8},
        {23, VK_FORMAT_R16G16B16A16_UNORM, 24}, {51, VK_FORMAT_R32G32B32A32_SFLOAT, 52},
        {57, VK_FORMAT_B8G8R8A8_SRGB, 57}, {59, VK_FORMAT_B8G8R8A8_UNORM, 59}, {67, VK_FORMAT_R4G4B4A4_UNORM_PACK16, 66},
        {93, VK_FORMAT_D32_SFLOAT, 93}, {94, VK_FORMAT_D32_SFLOAT_S8_UINT, 94}, {95, VK_FORMAT_S8_UINT, 95},
        {130, VK_FORMAT_ASTC_4x4_UNORM_BLOCK, 130},
        // No counterpart: "no format", never a stand-in.
        {0, VK_FORMAT_UNDEFINED, 0}, {90, VK_FORMAT_UNDEFINED, 90}, {92, VK_FORMAT_UNDEFINED, 92},
        {77, VK_FORMAT_UNDEFINED, 77}, {96, VK_FORMAT_UNDEFINED, 96}, {145, VK_FORMAT_UNDEFINED, 145},
        {151, VK_FORMAT_UNDEFINED, 151}, {100000, VK_FORMAT_UNDEFINED, 100000},
    };
    for (const Case& c : cases)
    {
        // A value no row expects, so a call that leaves the output unwritten fails, even for the
        // row expecting 0.
        uint32_t data = 12345;
        EXPECT_EQ(GetMetalPixelFormat(c.format, data), c.vk) << c.format;
        EXPECT_EQ(data, c.data) << c.format;
    }
}

TEST(MetalPixelFormats, UnknownDeviceFormatsAreNoFormat)
{
    const VkFormat unknown[] = {VK_FORMAT_UNDEFINED, VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_BC1_RGB_UNORM_BLOCK, VkFormat(999999)};
    for (VkFormat vk : unknown)
    {
        EXPECT_EQ(GetGraphicsFormatFromMetal(vk), 0u);
        EXPECT_EQ(GetMetalFormatBytesPerBlock(vk), 0u);  // never taken as a 4-byte format
        // Block size stays 1 for an unknown format, so only the zero byte count tells it apart
        // from an uncompressed one.
        EXPECT_EQ(GetMetalFormatBlockSize(vk), 1);
        EXPECT_FALSE(IsMetalBlendableFormat(vk));
        EXPECT_FALSE(IsMetalConvertibleColorFormat(vk));
    }
}

TEST(MetalPixelFormats, BlocksAndPredicates)
{
    // PVRTC1 answers span two Vulkan blocks: 2 x 8 texels at 2 bpp, 2 x 4 at 4 bpp.
    EXPECT_EQ(GetMetalFormatBlockSize(VK_FORMAT_PVRTC1_2BPP_SRGB_BLOCK_IMG), 16);
    EXPECT_EQ(GetMetalFormatBlockSize(VK_FORMAT_PVRTC1_4BPP_UNORM_BLOCK_IMG), 8);
    EXPECT_EQ(GetMetalFormatBlockSize(VK_FORMAT_B8G8R8A8_UNORM), 1);
    EXPECT_EQ(GetMetalFormatBlockSize(VK_FORMAT_ASTC_12x12_UNORM_BLOCK), 12);
    EXPECT_EQ(GetMetalFormatBlockSize(VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK), 4);
    EXPECT_TRUE(IsMetalPVRTCFormat(VK_FORMAT_PVRTC1_4BPP_SRGB_BLOCK_IMG));
    EXPECT_TRUE(IsMetalASTCFormat(VK_FORMAT_ASTC_6x6_SRGB_BLOCK));
    EXPECT_FALSE(IsMetalASTCFormat(VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK));
    // Convertible does not imply blendable: this integer format is the first and not the second.
    EXPECT_TRUE(IsMetalConvertibleColorFormat(VK_FORMAT_R32_UINT));
    EXPECT_FALSE(IsMetalBlendableFormat(VK_FORMAT_R32_UINT));
    EXPECT_FALSE(IsMetalBlendableFormat(VK_FORMAT_R32G32B32A32_SFLOAT));
    EXPECT_TRUE(IsMetalBlendableFormat(VK_FORMAT_R8G8B8A8_SRGB));
    EXPECT_TRUE(MetalFormatHasStencil(VK_FORMAT_D32_SFLOAT_S8_UINT));
    EXPECT_TRUE(MetalFormatHasStencil(VK_FORMAT_S8_UINT));
    EXPECT_FALSE(MetalFormatHasStencil(VK_FORMAT_D32_SFLOAT));
    // These numbers are a separate numbering: R8G8B8A8_UNORM is 4 here, while graphics format 4 is
    // the sRGB form.
    EXPECT_EQ(GetTextureFormatFromMetal(VK_FORMAT_R8G8B8A8_UNORM), 4);
    EXPECT_EQ(GetTextureFormatFromMetal(VK_FORMAT_R16G16B16A16_SFLOAT), 17);
    EXPECT_EQ(GetTextureFormatFromMetal(VK_FORMAT_B8G8R8A8_UNORM), 14);
}

TEST(MetalPixelFormats, DepthKindsFollowTheCaps)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t saved90 = caps.formatUsage[90], saved92 = caps.formatUsage[92];
    // Fixes the inputs, so the answers below do not depend on earlier caps contents.
    caps.formatUsage[90] = 0;
    caps.formatUsage[92] = 0;
    EXPECT_EQ(GetMetalDepthFormat(1), VK_FORMAT_D32_SFLOAT);
    EXPECT_EQ(GetMetalDepthFormat(2), VK_FORMAT_D32_SFLOAT_S8_UINT);
    EXPECT_EQ(GetMetalDepthFormat(3), VK_FORMAT_UNDEFINED);
    EXPECT_EQ(GetMetalDepthFormat(0), VK_FORMAT_UNDEFINED);
    // Reached even after a mismatch, because EXPECT continues; an ASSERT above would return and
    // leave the zeros for later tests.
    caps.formatUsage[90] = saved90;
    caps.formatUsage[92] = saved92;
}
