// PNG and JPEG decoding and PNG writing: round trips through our encoder, the
// PNG variants libpng has to expand, truncated JPEGs, loading into textures
// (placeholder, untouched texture on failure, mip chains) and a seeded
// random-damage run over valid files.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <random>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageConversion.h"
#include "Runtime/Graphics/Image/ImageDecoder.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
// Sink shared by our encoders and by the libpng writer below. Output may come in several calls, so
// each one adds to the vector in context; a vector used twice would keep the first file's bytes.
void Append(void* context, const void* data, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// A deterministic picture: every pixel differs from its neighbours.
void FillPattern(ImageReference& image)
{
    // Values wrap at 256, so x = 7 gives red 283 - 256 = 27. Alpha differs by pixel too, but is
    // lost when the format has none. Rows are reached by GetRowPtr, so padded rows work.
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            StorePixel32(image.GetRowPtr(y) + x * int32_t(GetBytesFromTextureFormat(image.format)),
                ColorRGBA32(uint8_t(x * 40 + 3), uint8_t(y * 50 + 7), uint8_t(x * y + 11), uint8_t(200 - x - y)),
                image.format);
}

std::vector<uint8_t> EncodePng(const ImageReference& image)
{
    std::vector<uint8_t> png;
    EXPECT_TRUE(EncodeImageToPNG(image, &png, Append));
    return png;
}

// Writes a PNG with libpng directly, for the variants our encoder never writes.
std::vector<uint8_t> WriteRawPng(int width, int height, int colorType, int depth, const std::vector<uint8_t>& rows,
    bool withTrns)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The lambda captures nothing, as libpng wants a plain function pointer; it gets the output
    // vector back through the io pointer set here.
    png_set_write_fn(png, &out, [](png_structp p, png_bytep d, size_t n) { Append(png_get_io_ptr(p), d, n); }, nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colorType, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{10, 20, 30}, {200, 100, 50}};
    png_byte alpha[2] = {0, 255};
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, 2);
    if (withTrns)
        png_set_tRNS(png, info, alpha, 2, nullptr);
    // Palette and transparency have to be set by now, because this call writes the chunks that
    // stand ahead of the image data.
    png_write_info(png, info);
    // rows holds the rows packed as in the file, top row first, so its size must divide evenly by
    // the height. Two 16-bit RGB pixels take 12 bytes, two 2-bit grey ones take 1.
    const size_t rowBytes = rows.size() / size_t(height);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rows.data() + size_t(y) * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ok is true when neither the header nor the pixels raised an error. A refused header leaves the
// size at 0 and pixels empty; a failure while decoding leaves the size set and the buffer
// allocated.
struct Decoded
{
    bool ok = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

Decoded DecodeWith(ImageDecoder& decoder, const std::vector<uint8_t>& file, int32_t format, bool flip)
{
    Decoded result;
    // source points into file, and the decoder gets the address of source, so both have to live
    // until Decode returns.
    ImageMemorySource source{file.data(), file.size()};
    decoder.SetReadCallback(&source, ImageMemorySource::Read);
    // The header has been read by the time SetReadCallback returns, so its errors show here,
    // before a buffer is sized from its width and height.
    if (decoder.HasError())
        return result;
    result.width = decoder.GetWidth();
    result.height = decoder.GetHeight();
    const int32_t rowBytes = int32_t(result.width * GetBytesFromTextureFormat(format));
    result.pixels.resize(size_t(rowBytes) * result.height);
    decoder.Decode(result.pixels.data(), rowBytes, flip, format);
    result.ok = !decoder.HasError();
    return result;
}

// Flipping is the default because images here store the bottom row first while the file starts
// with the top one.
Decoded DecodePng(const std::vector<uint8_t>& file, int32_t format, bool flip = true)
{
    PngDecoder decoder;
    return DecodeWith(decoder, file, format, flip);
}

Decoded DecodeJpeg(const std::vector<uint8_t>& file, int32_t format)
{
    JpegDecoder decoder;
    return DecodeWith(decoder, file, format, true);
}

std::vector<uint8_t> MakeJpeg(int32_t width, int32_t height)
{
    Image image(width, height, kTexFormatRGB24);
    FillPattern(image);
    std::vector<uint8_t> jpeg;
    EXPECT_TRUE(EncodeImageToJPEG(image.data, width, height, image.rowBytes, 90, &jpeg, Append));
    return jpeg;
}

// Textures need the engine running, so SetUp brings it up. They are kept by instance ID and not by
// pointer: TearDown looks each one up and skips those already gone.
class ImageLoadTest : public ::testing::Test
{
protected:
    void SetUp() override { gameobject_test::EnsureEngine(); }
    void TearDown() override
    {
        for (int32_t id : m_Created)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o);
    }
    Texture2D* MakeTexture()
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        m_Created.push_back(texture->GetInstanceID());
        texture->Reset();
        texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return texture;
    }
    std::vector<int32_t> m_Created;
};
} // namespace

TEST(PngCodec, RoundTripsKeepPixelsAndWriteRowsTopDown)
{
    for (const int32_t format : {int32_t(kTexFormatRGBA32), int32_t(kTexFormatRGB24), int32_t(kTexFormatARGB32)})
    {
        SCOPED_TRACE(format);
        Image image(5, 3, format);
        FillPattern(image);
        const std::vector<uint8_t> png = EncodePng(image);
        // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk. The colour type read below
        // is byte 25, after signature 8, length 4, type 4, width 4, height 4 and depth 1.
        ASSERT_GT(png.size(), 33u);
        // IHDR colour type: RGBA for formats with alpha, RGB otherwise.
        EXPECT_EQ(png[25], HasAlphaTextureFormat(format) ? 6 : 2);

        const Decoded back = DecodePng(png, kTexFormatRGBA32);
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.width, 5u);
        ASSERT_EQ(back.height, 3u);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x)
            {
                ColorRGBA32 expected = LoadPixel32(image.GetRowPtr(y) + x * GetBytesFromTextureFormat(format), format);
                if (!HasAlphaTextureFormat(format))
                    expected.a = 255;
                const uint8_t* got = back.pixels.data() + (size_t(y) * 5 + size_t(x)) * 4;
                EXPECT_EQ(ColorRGBA32(got[0], got[1], got[2], got[3]), expected) << x << "," << y;
            }
        // Unflipped, the file's first row is the image's last stored row.
        const Decoded topDown = DecodePng(png, kTexFormatRGBA32, false);
        EXPECT_EQ(0, std::memcmp(topDown.pixels.data(), back.pixels.data() + 2 * 5 * 4, 5 * 4));
    }
}

TEST(PngCodec, DecodesIntoEachTargetLayout)
{
    Image image(2, 1, kTexFormatRGBA32);
    StorePixel32(image.data, ColorRGBA32(1, 2, 3, 4), kTexFormatRGBA32);
    StorePixel32(image.data + 4, ColorRGBA32(5, 6, 7, 8), kTexFormatRGBA32);
    const std::vector<uint8_t> png = EncodePng(image);
    EXPECT_EQ(DecodePng(png, kTexFormatARGB32).pixels, (std::vector<uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
    EXPECT_EQ(DecodePng(png, kTexFormatBGRA32).pixels, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
    // A 16-bit target isn't offered by the decoder, which reports this as an error.
    EXPECT_FALSE(DecodePng(png, kTexFormatRGB565).ok);
}

TEST(PngCodec, ExpandsPalettesGreyDepthsSixteenBitsAndTransparency)
{
    struct Case
    {
        const char* name;
        int colorType, depth;
        std::vector<uint8_t> rows;  // 2 x 1 pixels
        bool trns;
        std::vector<uint8_t> rgba;
    };
    // Grey depths spread over the full range: 0x70 is 01 11 in its top bits, so 1 x 85 = 85 and 3
    // x 85 = 255, and 0x40 is 0 then 1. 16-bit samples come down to their high byte, 0x1234 to
    // 0x12. Without tRNS a palette entry is opaque.
    const Case cases[] = {
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, false, {10, 20, 30, 255, 200, 100, 50, 255}},
        {"palette+tRNS", PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, true, {10, 20, 30, 0, 200, 100, 50, 255}},
        {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, {0x70}, false, {85, 85, 85, 255, 255, 255, 255, 255}},
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, {0x40}, false, {0, 0, 0, 255, 255, 255, 255, 255}},
        {"rgb 16-bit", PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF, 0, 0, 0x80, 0, 0x7F, 0xFF}, false,
            {0x12, 0xAB, 0xFF, 255, 0, 0x80, 0x7F, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Decoded d = DecodePng(WriteRawPng(2, 1, c.colorType, c.depth, c.rows, c.trns), kTexFormatRGBA32);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.pixels, c.rgba);
    }
}

TEST(PngCodec, RefusesGarbageTruncationAndHugeHeaders)
{
    Image image(16, 16, kTexFormatRGB24);
    FillPattern(image);
    std::vector<uint8_t> png = EncodePng(image);
    EXPECT_FALSE(DecodePng(std::vector<uint8_t>(png.begin(), png.begin() + 20), kTexFormatRGBA32).ok);
    // The closing IEND chunk takes 12 bytes, so a cut of 30 also removes the 18 bytes ahead of it.
    EXPECT_FALSE(DecodePng(std::vector<uint8_t>(png.begin(), png.end() - 30), kTexFormatRGBA32).ok);
    EXPECT_FALSE(DecodePng({0x89, 'P', 'N', 'G', 1, 2, 3}, kTexFormatRGBA32).ok);
    // A header claiming more than the largest texture side is refused before anything is allocated.
    std::vector<uint8_t> rows(1, 0);
    std::vector<uint8_t> wide = WriteRawPng(1, 1, PNG_COLOR_TYPE_GRAY, 8, rows, false);
    const uint32_t side = kMaxDecodedImageSide + 1;
    wide[16] = uint8_t(side >> 24);
    wide[17] = uint8_t(side >> 16);
    wide[18] = uint8_t(side >> 8);
    wide[19] = uint8_t(side);
    PngDecoder decoder;
    ImageMemorySource source{wide.data(), wide.size()};
    decoder.SetReadCallback(&source, ImageMemorySource::Read);
    EXPECT_TRUE(decoder.HasError());
    EXPECT_EQ(decoder.GetWidth(), 0u);
}

TEST(JpegCodec, DecodesOwnFilesAndTruncatedOnes)
{
    const std::vector<uint8_t> jpeg = MakeJpeg(24, 16);
    const Decoded full = DecodeJpeg(jpeg, kTexFormatRGB24);
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.width, 24u);
    EXPECT_EQ(full.height, 16u);
    // Flipped: row 0 is the bottom row, whose green (y = 0) is small; the top row's is large.
    EXPECT_NEAR(full.pixels[1], 7, 24);
    // Row 15 is the top one: 15 x 50 + 7 = 757, and 757 & 255 = 245. The 24 allows for compression
    // loss.
    EXPECT_NEAR(full.pixels[size_t(15) * 24 * 3 + 1], (15 * 50 + 7) & 255, 24);

    const Decoded bgra = DecodeJpeg(jpeg, kTexFormatBGRA32);
    ASSERT_TRUE(bgra.ok);
    // Both results come from the same file, so blue must match exactly; the alpha a JPEG lacks is
    // filled with 255.
    EXPECT_EQ(bgra.pixels[0], full.pixels[2]);
    EXPECT_EQ(bgra.pixels[3], 255);
    EXPECT_FALSE(DecodeJpeg(jpeg, kTexFormatRGB565).ok);

    // Data ending early still decodes: the source ends it with an end-of-image marker.
    const std::vector<uint8_t> large = MakeJpeg(160, 120);
    const Decoded truncated = DecodeJpeg(std::vector<uint8_t>(large.begin(), large.begin() + large.size() * 2 / 3),
        kTexFormatRGB24);
    // The decoder accepts this, with the full size from the header. LoadImageIntoTexture is
    // stricter and fails on such data, as HugeHeadersAndShortJpegDataFailTheLoad checks.
    EXPECT_TRUE(truncated.ok);
    EXPECT_EQ(truncated.width, 160u);
    EXPECT_FALSE(DecodeJpeg({0xFF, 0xD8, 0xFF}, kTexFormatRGB24).ok);
}

TEST_F(ImageLoadTest, GarbageGivesPlaceholderOnlyToTexturesWithoutPixels)
{
    const std::vector<uint8_t> garbage = {0xFF, 1, 2, 3, 4, 5, 6, 7};
    Texture2D* empty = MakeTexture();
    // The call reports failure and still gives a texture without pixels an 8 x 8 picture, so false
    // doesn't mean the texture was untouched.
    EXPECT_FALSE(LoadImageIntoTexture(*empty, garbage.data(), garbage.size(), false));
    ASSERT_EQ(empty->GetFormat(), kTexFormatRGB24);
    ASSERT_EQ(empty->GetDataWidth(), 8);
    ImageReference placeholder;
    ASSERT_TRUE(empty->GetWritableImageReference(0, 0, placeholder));
    EXPECT_EQ(0, std::memcmp(placeholder.data, kPlaceholderImage, sizeof(kPlaceholderImage)));
    // Bottom row: W W W R R W W W.
    EXPECT_EQ(LoadPixel32(placeholder.data + 3 * 3, kTexFormatRGB24), ColorRGBA32(255, 0, 0, 255));

    Texture2D* filled = MakeTexture();
    ASSERT_TRUE(filled->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1));
    std::vector<ColorRGBA32> before(16, ColorRGBA32(9, 8, 7, 6));
    filled->SetPixels32(0, before.data(), before.size());
    for (const std::vector<uint8_t>& bad : {garbage, std::vector<uint8_t>{0x89, 'P', 'N'}, std::vector<uint8_t>{'G', 'I', 'F'}})
        EXPECT_FALSE(LoadImageIntoTexture(*filled, bad.data(), bad.size(), true));
    EXPECT_FALSE(LoadImageIntoTexture(*filled, nullptr, 0, false));
    std::vector<ColorRGBA32> after(16);
    ASSERT_TRUE(filled->GetPixels32(0, after.data(), after.size()));
    EXPECT_EQ(after, before);
    EXPECT_EQ(filled->GetFormat(), kTexFormatRGBA32);
    // The last argument of the loads above asks for an unreadable texture, but a failed load must
    // not apply it.
    EXPECT_TRUE(filled->IsReadable());
}

TEST_F(ImageLoadTest, PngLoadsAsArgbWithItsMipChainAndJpegAsRgb)
{
    Image image(8, 4, kTexFormatRGBA32);
    image.ClearImage(ColorRGBA32(40, 80, 120, 255));
    const std::vector<uint8_t> png = EncodePng(image);
    Texture2D* texture = MakeTexture();
    // The texture starts with a mip chain, which the load keeps at the new size: 8 x 4, 4 x 2, 2 x
    // 1 and 1 x 1 make 4 levels.
    ASSERT_TRUE(texture->CreatePixelStorage(2, 2, kTexFormatRGBA32, Texture2D::kMipChain, 1, 0));
    ASSERT_TRUE(LoadImageIntoTexture(*texture, png.data(), png.size(), true));
    EXPECT_EQ(texture->GetFormat(), kTexFormatARGB32);
    EXPECT_EQ(texture->GetDataWidth(), 8);
    EXPECT_EQ(texture->GetMipmapCount(), 4);
    EXPECT_FALSE(texture->IsReadable());
    ImageReference smallest;
    ASSERT_TRUE(texture->GetWritableImageReference(0, 3, smallest));
    EXPECT_EQ(smallest.width, 1);
    EXPECT_EQ(LoadPixel32(smallest.data, kTexFormatARGB32), ColorRGBA32(40, 80, 120, 255));

    const std::vector<uint8_t> jpeg = MakeJpeg(16, 8);
    ASSERT_TRUE(LoadImageIntoTexture(*texture, jpeg.data(), jpeg.size(), false));
    EXPECT_EQ(texture->GetFormat(), kTexFormatRGB24);
    EXPECT_EQ(texture->GetDataHeight(), 8);

    std::vector<uint8_t> encoded;
    ASSERT_TRUE(EncodeTextureToPNG(*texture, &encoded, Append));
    EXPECT_EQ(encoded[25], 2);
}

TEST_F(ImageLoadTest, RandomDamageToImageFilesNeverCorruptsOrCrashes)
{
    Image image(32, 24, kTexFormatRGBA32);
    FillPattern(image);
    const std::vector<std::vector<uint8_t>> valid = {EncodePng(image), MakeJpeg(32, 24)};
    // A fixed seed makes each run damage the files in the same way, so a failure can be repeated.
    std::mt19937 random(2207);
    Texture2D* texture = MakeTexture();
    for (int round = 0; round < 400; ++round)
    {
        std::vector<uint8_t> file = valid[size_t(round) % valid.size()];
        switch (random() % 3)
        {
            case 0:
                file.resize(random() % file.size());
                break;
            case 1:
                for (int flips = 1 + int(random() % 8); flips > 0; --flips)
                    file[random() % file.size()] ^= uint8_t(1u << (random() % 8));
                break;
            default:
            {
                // A huge count over a header field.
                const size_t at = 8 + random() % 24;
                // at lies between 8 and 31, past the PNG signature, so the length, type, sizes or
                // checksum of IHDR get hit. The second condition keeps the write inside the file.
                for (size_t i = at; i < at + 4 && i < file.size(); ++i)
                    file[i] = 0xFF;
                break;
            }
        }
        if (LoadImageIntoTexture(*texture, file.data(), file.size(), false))
        {
            ASSERT_GT(texture->GetDataWidth(), 0);
            ASSERT_LE(texture->GetDataWidth(), int(kMaxDecodedImageSide));
        }
        // Holds after failures too: a texture without pixels gets the placeholder on its first
        // failed load, and later failures leave what is there.
        ASSERT_TRUE(texture->HasPixelData());
    }
}

namespace
{
// A JPEG whose frame header claims another size (the scan data stays that of the real one).
std::vector<uint8_t> WithJpegSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height)
{
    // Finds the first frame header, 0xC0 baseline or 0xC2 progressive. After the marker come a
    // 2-byte length and 1 byte of precision, so the height is at i + 5 and the width after it,
    // both big-endian. The bound i + 8 keeps the last width byte inside the file.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2))
        {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// Bitwise CRC-32 as PNG uses it, least significant bit first, starting from all ones and inverted
// at the end.
uint32_t Crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // mixed in just for a set bit.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims another size, with the header's checksum made right.
std::vector<uint8_t> WithPngSize(std::vector<uint8_t> png, uint32_t width, uint32_t height)
{
    for (int i = 0; i < 4; ++i)
    {
        png[16 + size_t(i)] = uint8_t(width >> (24 - 8 * i));
        png[20 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
    }
    // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from byte
    // 12, stored at 12 + 17 = 29. With it right, the load has to fail on the claimed size and not
    // on a damaged chunk.
    const uint32_t crc = Crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    return png;
}
}

TEST(ImageDecodeBudget, SidesAndPixelsAgainstTheFilesSize)
{
    // 2048 x 2048 = 4194304 pixels are free, and each file byte adds 128. With 100000 bytes the
    // limit is 16994304, above 4096 x 4096 = 16777216 and below 8192 x 8192 = 67108864. 2 MB alone
    // buys 2097152 x 128 = 16384 x 16384. A side of 0 or above 16384 is refused even when the
    // pixel count would fit.
    const struct { uint32_t width, height; size_t bytes; bool allowed; } cases[] = {
        {2048, 2048, 0, true},           // the free allowance
        {2048, 2049, 0, false},
        {4096, 4096, 100000, true},      // 4 M + 12.8 M pixels
        {8192, 8192, 100000, false},
        {16384, 16384, 2u << 20, true},  // a flat 2 MB picture of the largest size
        {16385, 1, 1u << 30, false},     // past the largest side whatever the file
        {1, 16385, 1u << 30, false},
        {0, 10, 1000, false},
        {16384, 16384, 666, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.allowed, IsDecodedSizeWithinBudget(c.width, c.height, c.bytes)) << c.width << " x " << c.height << " in "
                                                                                    << c.bytes;
}

// Headers claiming far more pixels than their few bytes can hold are refused
// before anything is allocated, and a JPEG whose data ends early fails: the
// texture keeps what it had.
TEST_F(ImageLoadTest, HugeHeadersAndShortJpegDataFailTheLoad)
{
    Image picture(32, 24, kTexFormatRGBA32);
    FillPattern(picture);
    const std::vector<uint8_t> jpeg = MakeJpeg(160, 120);
    // The claimed sizes need far more than the files' bytes buy: 5000 x 5000 is 25 million pixels
    // against 4.2 million plus 128 a byte for a 32 x 24 picture. The two cut files keep a true
    // header and lack the end of their data.
    const struct { const char* name; std::vector<uint8_t> bytes; } cases[] = {
        {"JPEG claiming 16384 x 16384", WithJpegSize(MakeJpeg(16, 16), 16384, 16384)},
        {"JPEG claiming 8192 x 8192", WithJpegSize(MakeJpeg(16, 16), 8192, 8192)},
        {"PNG claiming 16384 x 16384", WithPngSize(EncodePng(picture), 16384, 16384)},
        {"PNG claiming 5000 x 5000", WithPngSize(EncodePng(picture), 5000, 5000)},
        {"JPEG cut after two thirds", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 2 / 3))},
        {"JPEG cut before its end marker", std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 40)},
    };
    Texture2D* texture = MakeTexture();
    // Existing pixels matter here, since a texture without any would take the placeholder.
    ASSERT_TRUE(texture->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1));
    std::vector<ColorRGBA32> before(16, ColorRGBA32(9, 8, 7, 6));
    texture->SetPixels32(0, before.data(), before.size());
    for (const auto& c : cases)
    {
        EXPECT_FALSE(LoadImageIntoTexture(*texture, c.bytes.data(), c.bytes.size(), false)) << c.name;
        EXPECT_EQ(texture->GetDataWidth(), 4) << c.name;
    }
    std::vector<ColorRGBA32> after(16);
    ASSERT_TRUE(texture->GetPixels32(0, after.data(), after.size()));
    EXPECT_EQ(after, before);

    // Whole files of sizes within the budget still load.
    ASSERT_TRUE(LoadImageIntoTexture(*texture, jpeg.data(), jpeg.size(), false));
    EXPECT_EQ(texture->GetDataWidth(), 160);
    // 3000 x 1000 = 3 million pixels fit the free allowance, so it loads however small the flat
    // picture compresses.
    Image flat(3000, 1000, kTexFormatRGBA32);
    flat.ClearImage(ColorRGBA32(1, 2, 3, 255));
    const std::vector<uint8_t> png = EncodePng(flat);
    ASSERT_TRUE(LoadImageIntoTexture(*texture, png.data(), png.size(), false));
    EXPECT_EQ(texture->GetDataWidth(), 3000);
}
