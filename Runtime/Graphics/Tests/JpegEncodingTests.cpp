// JPEG encoding through libjpeg-turbo into a fixed buffer handed on in whole
// blocks: the destination's callbacks, and images encoded bottom row first and
// read back by the library's own decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Graphics/Image/ImageConversion.h"
#include "Runtime/Graphics/Image/JpegMemoryDestination.h"

namespace
{
struct Flushed
{
    std::vector<std::vector<uint8_t>> blocks;
};

int Record(void* userData, const void* block, int32_t count)
{
    auto* flushed = static_cast<Flushed*>(userData);
    const auto* bytes = static_cast<const uint8_t*>(block);
    flushed->blocks.emplace_back(bytes, bytes + count);
    return 0;
}

void Append(void* context, const void* data, size_t size)
{
    auto* out = static_cast<std::vector<std::vector<uint8_t>>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->emplace_back(bytes, bytes + size);
}

struct Decoded
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // top row first
};

Decoded Decode(const std::vector<uint8_t>& jpeg)
{
    Decoded result;
    jpeg_decompress_struct decoder = {};
    jpeg_error_mgr errors;
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&decoder, TRUE) == JPEG_HEADER_OK)
    {
        decoder.out_color_space = JCS_RGB;
        jpeg_start_decompress(&decoder);
        result.width = int(decoder.output_width);
        result.height = int(decoder.output_height);
        result.rgb.resize(size_t(result.width) * result.height * 3);
        while (decoder.output_scanline < decoder.output_height)
        {
            JSAMPROW row = result.rgb.data() + size_t(decoder.output_scanline) * result.width * 3;
            jpeg_read_scanlines(&decoder, &row, 1);
        }
        jpeg_finish_decompress(&decoder);
    }
    jpeg_destroy_decompress(&decoder);
    return result;
}

TEST(JpegMemoryDestination, FillsOneBufferAndHandsItOnWhenFull)
{
    jpeg_compress_struct compressor = {};
    jpeg_error_mgr errors;
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);

    JOCTET buffer[8];
    int32_t counter = 10;
    Flushed flushed;
    JpegMemoryDestination::Install(&compressor, buffer, 8, &counter, &flushed, &Record);
    jpeg_destination_mgr* installed = compressor.dest;
    ASSERT_NE(installed, nullptr);
    auto& d = *reinterpret_cast<JpegMemoryDestination*>(installed);

    d.manager.init_destination(&compressor);
    EXPECT_EQ(d.manager.next_output_byte, buffer);
    EXPECT_EQ(d.manager.free_in_buffer, 8u);
    EXPECT_EQ(d.finalBlockBytes, 0u);

    // The library fills the buffer, then asks for room.
    std::memcpy(buffer, "ABCDEFGH", 8);
    d.manager.next_output_byte = buffer + 8;
    d.manager.free_in_buffer = 0;
    EXPECT_TRUE(d.manager.empty_output_buffer(&compressor));
    ASSERT_EQ(flushed.blocks.size(), 1u);
    EXPECT_EQ(std::string(flushed.blocks[0].begin(), flushed.blocks[0].end()), "ABCDEFGH");
    EXPECT_EQ(d.manager.next_output_byte, buffer);
    EXPECT_EQ(d.manager.free_in_buffer, 8u);

    // Three bytes of a last block: counted, not flushed.
    d.manager.next_output_byte = buffer + 3;
    d.manager.free_in_buffer = 5;
    d.manager.term_destination(&compressor);
    EXPECT_EQ(d.finalBlockBytes, 3u);
    EXPECT_EQ(counter, 13);
    EXPECT_EQ(flushed.blocks.size(), 1u);

    // Installed again: the same record, now without a flush function, drops full blocks.
    JpegMemoryDestination::Install(&compressor, buffer, 8, nullptr, nullptr, nullptr);
    EXPECT_EQ(compressor.dest, installed);
    d.manager.init_destination(&compressor);
    EXPECT_EQ(d.discardedBlocks, 0);
    d.manager.free_in_buffer = 0;
    EXPECT_TRUE(d.manager.empty_output_buffer(&compressor));
    EXPECT_TRUE(d.manager.empty_output_buffer(&compressor));
    EXPECT_EQ(d.discardedBlocks, 2);
    d.manager.term_destination(&compressor); // no counter: nothing to add to
    jpeg_destroy_compress(&compressor);
}

TEST(JpegEncoding, ASmallImageIsWrittenBottomRowLastAndDecodesBack)
{
    // 32 x 32, stored bottom row first: blue below, red above (16 rows each, so
    // no block of the codec mixes the two).
    const uint8_t blue[3] = {0, 0, 255}, red[3] = {255, 0, 0};
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            pixels.insert(pixels.end(), y < 16 ? blue : red, (y < 16 ? blue : red) + 3);
    std::vector<std::vector<uint8_t>> blocks;
    ASSERT_TRUE(EncodeImageToJPEG(pixels.data(), 32, 32, 32 * 3, 95, &blocks, &Append));
    ASSERT_EQ(blocks.size(), 1u); // well under one block
    const std::vector<uint8_t>& jpeg = blocks[0];
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);

    const Decoded image = Decode(jpeg);
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    // The file's top rows are the engine's last rows.
    const uint8_t* top = &image.rgb[size_t(4 * 32 + 7) * 3];
    const uint8_t* bottom = &image.rgb[size_t(27 * 32 + 7) * 3];
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 60);
    EXPECT_LT(bottom[0], 60);
    EXPECT_GT(bottom[2], 200);
}

TEST(JpegEncoding, LargeOutputArrivesInWholeBlocksThenTheRest)
{
    // Noise does not compress: a 256 x 256 image makes several blocks.
    const int size = 256;
    std::vector<uint8_t> pixels(size_t(size) * size * 3);
    uint32_t state = 12345;
    for (uint8_t& p : pixels)
    {
        state = state * 1664525u + 1013904223u;
        p = uint8_t(state >> 24);
    }
    std::vector<std::vector<uint8_t>> blocks;
    ASSERT_TRUE(EncodeImageToJPEG(pixels.data(), size, size, size * 3, 100, &blocks, &Append));
    ASSERT_GE(blocks.size(), 2u);
    std::vector<uint8_t> jpeg;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (i + 1 < blocks.size())
            EXPECT_EQ(blocks[i].size(), 65535u);
        else
            EXPECT_LE(blocks[i].size(), 65535u);
        jpeg.insert(jpeg.end(), blocks[i].begin(), blocks[i].end());
    }
    const Decoded image = Decode(jpeg);
    EXPECT_EQ(image.width, size);
    EXPECT_EQ(image.height, size);
}

TEST(JpegEncoding, RefusesWhatIsNotAnImage)
{
    std::vector<std::vector<uint8_t>> blocks;
    const uint8_t pixel[3] = {1, 2, 3};
    struct Case
    {
        const uint8_t* pixels;
        int32_t width, height, stride;
    } cases[] = {{nullptr, 1, 1, 3}, {pixel, 0, 1, 3}, {pixel, 1, -1, 3}, {pixel, 1, 1, 2}};
    for (const Case& c : cases)
        EXPECT_FALSE(EncodeImageToJPEG(c.pixels, c.width, c.height, c.stride, 75, &blocks, &Append));
    EXPECT_TRUE(blocks.empty());
    // A dimension the codec itself refuses comes back as a failure, not an exit.
    std::vector<uint8_t> wide(size_t(70000) * 3);
    EXPECT_FALSE(EncodeImageToJPEG(wide.data(), 70000, 1, 70000 * 3, 75, &blocks, &Append));
}
}
