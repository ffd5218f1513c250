// CPU block decoders against hand-built blocks whose pixels follow from the
// published block layouts: ETC1/ETC2 differential and punch-through blocks,
// EAC blocks, solid PVRTC blocks and ASTC constant-colour blocks; RGB9e5
// packing; the switch's refusals of short data and illegal sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/CrunchDecompression.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"

namespace
{
// Blocks are stored first byte most significant.
void PutWord(std::vector<uint8_t>& out, uint64_t word)
{
    for (int i = 7; i >= 0; --i)
        out.push_back(uint8_t(word >> (i * 8)));
}

// Differential mode, R1 = 31, G1 = 16, B1 = 0, no deltas, tables 0 {2, 8, -2, -8}; bit 33 is the
// differential bit (the opaque bit of punch-through blocks). Pixel k = 4x + y: index bit k of the
// low half (least significant) and of bits 16-31 (most significant).
const uint64_t kEtcBase = 0xF880000000000000ull;
const uint64_t kDiffBit = 1ull << 33;
uint64_t IndexBits(int x, int y, int index)
{
    const int k = 4 * x + y;
    return ((index & 1) ? 1ull << k : 0) | ((index & 2) ? 1ull << (16 + k) : 0);
}

struct RGBA
{
    uint8_t r, g, b, a;
};

std::vector<RGBA> Decode(int32_t sourceFormat, const std::vector<uint8_t>& blocks, int32_t width, int32_t height)
{
    std::vector<RGBA> out(size_t(width) * size_t(height), RGBA{1, 2, 3, 4});
    EXPECT_TRUE(DecompressNativeTextureFormat(sourceFormat, kTexFormatRGBA32, width, height, blocks.data(), blocks.size(),
        width, height, reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

void ExpectPixel(const RGBA& p, int r, int g, int b, int a)
{
    EXPECT_EQ(p.r, r);
    EXPECT_EQ(p.g, g);
    EXPECT_EQ(p.b, b);
    EXPECT_EQ(p.a, a);
}
} // namespace

TEST(EtcDecoding, DifferentialBlockModifiersAndPackings)
{
    std::vector<uint8_t> block;
    PutWord(block, kEtcBase | kDiffBit | IndexBits(1, 0, 1) | IndexBits(2, 3, 3) | IndexBits(0, 1, 2));
    // Base (255, 132, 0): index 0 adds 2, 1 adds 8, 2 subtracts 2, 3 subtracts 8 (clamped).
    const auto pixels = Decode(kTexFormatETC_RGB4, block, 4, 4);
    ExpectPixel(pixels[0], 255, 134, 2, 255);
    ExpectPixel(pixels[1], 255, 140, 8, 255);
    ExpectPixel(pixels[4], 253, 130, 0, 255);
    ExpectPixel(pixels[3 * 4 + 2], 247, 124, 0, 255);
    EXPECT_EQ(0, std::memcmp(&pixels[0], &Decode(kTexFormatETC2_RGB, block, 4, 4)[0], pixels.size() * 4));

    // 5-6-5 keeps the high bits: (255, 134, 2) -> 0xFC20.
    uint16_t packed[16] = {};
    ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatETC_RGB4, kTexFormatRGB565, 4, 4, block.data(), block.size(), 4, 4,
        reinterpret_cast<uint8_t*>(packed)));
    EXPECT_EQ(packed[0], 0xFC20);
    EXPECT_EQ(packed[1], (31 << 11) | ((140 >> 2) << 5) | (8 >> 3));
}

TEST(EtcDecoding, PartialBlocksWriteOnlyTheirPixels)
{
    // A 6 x 2 image: two blocks across, the second one shows only its first two columns and rows.
    std::vector<uint8_t> blocks;
    PutWord(blocks, kEtcBase | kDiffBit);
    PutWord(blocks, kEtcBase | kDiffBit | IndexBits(1, 1, 3) | IndexBits(2, 1, 3));
    const auto pixels = Decode(kTexFormatETC2_RGB, blocks, 6, 2);
    ExpectPixel(pixels[3], 255, 134, 2, 255);
    ExpectPixel(pixels[6 + 5], 247, 124, 0, 255);  // block pixel (1, 1)
    ExpectPixel(pixels[6 + 4], 255, 134, 2, 255);
}

TEST(EtcDecoding, PunchThroughTransparentIndexAndBaseColour)
{
    // Opaque bit clear: index 2 is transparent black and index 0 is the base colour itself.
    std::vector<uint8_t> block;
    PutWord(block, kEtcBase | IndexBits(1, 1, 2) | IndexBits(2, 0, 1));
    const auto pixels = Decode(kTexFormatETC2_RGBA1, block, 4, 4);
    ExpectPixel(pixels[0], 255, 132, 0, 255);
    ExpectPixel(pixels[4 + 1], 0, 0, 0, 0);
    ExpectPixel(pixels[2], 255, 140, 8, 255);

    // Opaque bit set: the ordinary modifiers.
    block.clear();
    PutWord(block, kEtcBase | kDiffBit | IndexBits(1, 1, 2));
    ExpectPixel(Decode(kTexFormatETC2_RGBA1, block, 4, 4)[5], 253, 130, 0, 255);
}

TEST(EtcDecoding, EacBlocks)
{
    // Base 100, multiplier 2, table 0 {-3, -6, -9, -15, 2, 5, 8, 14}; pixel k's index at bits 47-3k..45-3k.
    const uint64_t eac = (100ull << 56) | (2ull << 52) | (7ull << 45) | (4ull << 42);
    std::vector<uint8_t> r;
    PutWord(r, eac);
    uint8_t r8[16] = {};
    ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatEAC_R, kTexFormatR8, 4, 4, r.data(), r.size(), 4, 4, r8));
    EXPECT_EQ(r8[0], 128);
    EXPECT_EQ(r8[4], 104);  // (0, 1)
    EXPECT_EQ(r8[1], 94);
    ExpectPixel(Decode(kTexFormatEAC_R, r, 4, 4)[0], 128, 0, 0, 255);

    // Multiplier 0: the base everywhere. RG puts the second block in green.
    std::vector<uint8_t> rg;
    PutWord(rg, eac);
    PutWord(rg, (77ull << 56) | (0xF5ull << 40));
    const auto pixels = Decode(kTexFormatEAC_RG, rg, 4, 4);
    ExpectPixel(pixels[0], 128, 77, 0, 255);
    ExpectPixel(pixels[15], 94, 77, 0, 255);
    uint8_t rg16[32] = {};
    ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatEAC_RG, kTexFormatRG16, 4, 4, rg.data(), rg.size(), 4, 4, rg16));
    EXPECT_EQ(rg16[0], 128);
    EXPECT_EQ(rg16[1], 77);
    EXPECT_EQ(rg16[2 * 4], 104);
}

TEST(EtcDecoding, Etc2RgbaTakesAlphaFromItsEacBlock)
{
    std::vector<uint8_t> blocks;
    PutWord(blocks, 77ull << 56);
    PutWord(blocks, kEtcBase | kDiffBit | IndexBits(1, 0, 1));
    const auto pixels = Decode(kTexFormatETC2_RGBA8, blocks, 4, 4);
    ExpectPixel(pixels[0], 255, 134, 2, 77);
    ExpectPixel(pixels[1], 255, 140, 8, 77);

    uint16_t packed[16] = {};
    ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatETC2_RGBA8, kTexFormatRGBA4444, 4, 4, blocks.data(), blocks.size(),
        4, 4, reinterpret_cast<uint8_t*>(packed)));
    EXPECT_EQ(packed[0], (15 << 12) | (8 << 8) | (0 << 4) | (77 >> 4));
}

TEST(PvrtcDecoding, SolidBlocksInBothModes)
{
    // Colour A (opaque, 5-5-4) and B (opaque, 5-5-5) both pure red, modulation 0: every pixel is A.
    for (const bool twoBit : {false, true})
    {
        SCOPED_TRACE(twoBit);
        const int32_t size = 16;
        const size_t blockCount = twoBit ? size_t(size / 8) * (size / 4) : size_t(size / 4) * (size / 4);
        std::vector<uint8_t> data;
        for (size_t i = 0; i < blockCount; ++i)
            data.insert(data.end(), {0, 0, 0, 0, 0x00, 0xFC, 0x00, 0xFC});
        const auto pixels = Decode(twoBit ? kTexFormatPVRTC_RGBA2 : kTexFormatPVRTC_RGBA4, data, size, size);
        for (const RGBA& p : pixels)
            ExpectPixel(p, 255, 0, 0, 255);
    }
}

TEST(PvrtcDecoding, RefusesSizesAndShortData)
{
    std::vector<uint8_t> data(256 * 8, 0);
    std::vector<uint8_t> out(64 * 64 * 4);
    EXPECT_FALSE(DecompressNativeTextureFormat(kTexFormatPVRTC_RGB4, kTexFormatRGBA32, 12, 8, data.data(), data.size(), 12,
        8, out.data()));
    EXPECT_FALSE(DecompressNativeTextureFormat(kTexFormatPVRTC_RGB4, kTexFormatRGBA32, 64, 64, data.data(), 100, 64, 64,
        out.data()));
    EXPECT_TRUE(DecompressNativeTextureFormat(kTexFormatPVRTC_RGB4, kTexFormatRGBA32, 16, 16, data.data(), data.size(), 16,
        16, out.data()));
}

TEST(AstcDecoding, ConstantColourBlocksThroughTheKit)
{
    // A void-extent block: the 16-bit UNORM colour (1.0, 0.502, 0, 1.0) over the whole block.
    std::vector<uint8_t> block = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x80, 0, 0, 0xFF, 0xFF};
    for (const int32_t format : {int32_t(kTexFormatASTC_4x4), int32_t(kTexFormatASTC_8x8)})
    {
        SCOPED_TRACE(format);
        const int32_t edge = format == kTexFormatASTC_4x4 ? 4 : 8;
        for (const RGBA& p : Decode(format, block, edge, edge))
            ExpectPixel(p, 255, 128, 0, 255);
    }
    std::vector<uint8_t> out(16 * 4);
    EXPECT_FALSE(DecompressNativeTextureFormat(kTexFormatASTC_4x4, kTexFormatRGBA32, 8, 4, block.data(), block.size(), 8, 4,
        out.data()));
}

TEST(TextureDecompression, RefusesShortDataAndUnknownFormats)
{
    std::vector<uint8_t> blocks(8 * 3);
    std::vector<uint8_t> out(8 * 8 * 4);
    EXPECT_FALSE(DecompressNativeTextureFormat(kTexFormatETC2_RGB, kTexFormatRGBA32, 8, 8, blocks.data(), blocks.size(), 8,
        8, out.data()));
    EXPECT_FALSE(DecompressNativeTextureFormat(kTexFormatETC2_RGB, kTexFormatRGBA32, 8, 8, blocks.data(), 32, 4, 4,
        out.data()));
    for (const int32_t format : {int32_t(kTexFormatDXT1Crunched), int32_t(kTexFormatRGBA32), -1, 72, 5000})
        EXPECT_FALSE(DecompressNativeTextureFormat(format, kTexFormatRGBA32, 4, 4, blocks.data(), blocks.size(), 4, 4,
            out.data()));
}

TEST(RGB9E5, ExactValuesAndClamping)
{
    const uint32_t packed = 256u | 128u << 9 | 64u << 18 | 16u << 27;
    EXPECT_EQ(EncodeRGB9E5(1.0f, 0.5f, 0.25f), packed);
    const ColorRGBAf c = DecodeRGB9E5(packed);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_EQ(c.b, 0.25f);
    EXPECT_EQ(EncodeRGB9E5(-1.0f, 0.0f, 0.0f), 0u);
    EXPECT_EQ(DecodeRGB9E5(EncodeRGB9E5(1e9f, 0.0f, 0.0f)).r, 65408.0f);
    // A value that rounds up to 512 moves to the next exponent.
    EXPECT_EQ(DecodeRGB9E5(EncodeRGB9E5(1.999f, 0.0f, 0.0f)).r, 2.0f);
}

TEST(CrunchDecoding, ReportsCouldNotBeLoadedAndChangesNothing)
{
    const uint8_t data[64] = {0x48, 0x78};
    size_t size = sizeof(data);
    int32_t format = kTexFormatDXT5Crunched;
    EXPECT_EQ(DecompressCrunchedTexture(data, size, format, 1, 16, 16, 1, kMemTexture, 0), nullptr);
    EXPECT_EQ(size, sizeof(data));
    EXPECT_EQ(format, kTexFormatDXT5Crunched);
}

TEST(TextureDecompression, DeviceConversionDecodesFormatsTheDeviceCannotSample)
{
    // Graphics format 114/115 (PVRTC 4 bpp, sRGB/UNorm) into 8 (RGBA8 UNorm), as the device's upload fallback converts.
    std::vector<uint8_t> data;
    for (int i = 0; i < 16; ++i)
        data.insert(data.end(), {0, 0, 0, 0, 0x00, 0xFC, 0x00, 0xFC});
    const uint32_t pvrtc = GetGraphicsFormatForColorSpace(kTexFormatPVRTC_RGBA4, false, false);
    ASSERT_TRUE(CanConvertGraphicsFormat(pvrtc, 8));
    std::vector<uint8_t> out(16 * 16 * 4);
    ASSERT_TRUE(ConvertImage(pvrtc, data.data(), 0, 8, out.data(), 16 * 4, 16, 16, 1));
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[size_t(15 * 16 + 15) * 4 + 3], 255);
}

TEST(TextureDecompression, RandomDamageNeverReadsOrWritesOutOfBounds)
{
    const int32_t formats[] = {kTexFormatETC_RGB4, kTexFormatETC2_RGBA1, kTexFormatETC2_RGBA8, kTexFormatEAC_R,
        kTexFormatEAC_RG, kTexFormatPVRTC_RGB2, kTexFormatPVRTC_RGBA4, kTexFormatASTC_4x4, kTexFormatASTC_10x10,
        kTexFormatASTC_HDR_4x4};
    std::mt19937 random(22);
    for (int round = 0; round < 300; ++round)
    {
        const int32_t format = formats[random() % (sizeof(formats) / sizeof(formats[0]))];
        // Sizes up to 40 (PVRTC refuses the ones that are not powers of two), data of any length up to a full image.
        const int32_t width = 1 + int32_t(random() % 40), height = 1 + int32_t(random() % 40);
        std::vector<uint8_t> data(random() % 2048);
        for (uint8_t& b : data)
            b = uint8_t(random());
        // Exactly the destination the call is allowed to write: the widest pixel of the chosen layout.
        std::vector<uint8_t> out(size_t(width) * size_t(height) * 16);
        DecompressNativeTextureFormat(format, random() % 2 ? kTexFormatRGBA32 : kTexFormatRGBAFloat, width, height,
            data.empty() ? nullptr : data.data(), data.size(), width, height, out.data());
    }
}

TEST(PvrtcDecoding, WritesPixelsOfTheDestinationFormatsSize)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < 4; ++i)
        data.insert(data.end(), {0, 0, 0, 0, 0x00, 0xFC, 0x00, 0xFC});
    // 8 x 8 RGB565 pixels and a guard word after them.
    std::vector<uint16_t> out(8 * 8 + 1, 0xABCD);
    ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatPVRTC_RGBA4, kTexFormatRGB565, 8, 8, data.data(), data.size(), 8, 8,
        reinterpret_cast<uint8_t*>(out.data())));
    EXPECT_EQ(out[0], 0xF800);
    EXPECT_EQ(out[63], 0xF800);
    EXPECT_EQ(out[64], 0xABCD);
    EXPECT_FALSE(DecompressNativeTextureFormat(kTexFormatPVRTC_RGBA4, kTexFormatETC2_RGB, 8, 8, data.data(), data.size(), 8,
        8, reinterpret_cast<uint8_t*>(out.data())));
}

// Destinations of exactly their declared size: a layout the decoder does not
// write, or a destination smaller than the image, is refused with nothing written.
TEST(TextureDecompression, DestinationsOfTheDeclaredSizeAreNeverOverrun)
{
    std::vector<uint8_t> pvrtc;
    for (int i = 0; i < 16; ++i)
        pvrtc.insert(pvrtc.end(), {0, 0, 0, 0, 0x00, 0xFC, 0x00, 0xFC});
    const std::vector<uint8_t> eac(8 * 8 * 2, 0x5A);
    const struct { const char* name; int32_t source; int32_t destination; int32_t width, height, dw, dh; bool ok; } cases[] = {
        {"EAC R into RGB24", kTexFormatEAC_R, kTexFormatRGB24, 8, 8, 8, 8, false},
        {"EAC R into R16", kTexFormatEAC_R, kTexFormatR16, 8, 8, 8, 8, false},
        {"EAC R into RGBAFloat", kTexFormatEAC_R, kTexFormatRGBAFloat, 8, 8, 8, 8, false},
        {"EAC RG into R8", kTexFormatEAC_RG, kTexFormatR8, 8, 8, 8, 8, false},
        {"EAC RG into RGB565", kTexFormatEAC_RG, kTexFormatRGB565, 8, 8, 8, 8, false},
        {"ETC into R8", kTexFormatETC2_RGB, kTexFormatR8, 8, 8, 8, 8, false},
        {"PVRTC into a shorter RGBA32", kTexFormatPVRTC_RGBA4, kTexFormatRGBA32, 16, 16, 16, 12, false},
        {"PVRTC into a narrower RGBA32", kTexFormatPVRTC_RGBA4, kTexFormatRGBA32, 16, 16, 12, 16, false},
        {"PVRTC into a shorter RGB565", kTexFormatPVRTC_RGBA4, kTexFormatRGB565, 16, 16, 16, 15, false},
        {"EAC R into R8", kTexFormatEAC_R, kTexFormatR8, 8, 8, 8, 8, true},
        {"EAC R into RGBA32", kTexFormatEAC_R, kTexFormatRGBA32, 8, 8, 8, 8, true},
        {"EAC RG into RG16", kTexFormatEAC_RG, kTexFormatRG16, 8, 8, 8, 8, true},
        {"PVRTC into RGBA32", kTexFormatPVRTC_RGBA4, kTexFormatRGBA32, 16, 16, 16, 16, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t bytes = size_t(c.dw) * size_t(c.dh) * GetBytesFromTextureFormat(c.destination);
        std::vector<uint8_t> out(bytes + 64, 0xEE); // a guard after the declared size
        const std::vector<uint8_t>& data = IsPVRTCTextureFormat(c.source) ? pvrtc : eac;
        EXPECT_EQ(c.ok, DecompressNativeTextureFormat(c.source, c.destination, c.width, c.height, data.data(), data.size(),
            c.dw, c.dh, out.data()));
        EXPECT_TRUE(std::all_of(out.begin() + long(bytes), out.end(), [](uint8_t b) { return b == 0xEE; }));
        if (!c.ok)
        {
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
        }
    }
}
