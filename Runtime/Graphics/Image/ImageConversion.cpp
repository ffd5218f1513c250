#include "Runtime/Graphics/Image/ImageConversion.h"

#include <csetjmp>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Image/JpegMemoryDestination.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// One block short of 64 KiB, as the encoding path has always used.
const int32_t kJpegBlockSize = 65535;

struct Writer
{
    ImageWriteFunction write;
    void* context;
};

int FlushToWriter(void* userData, const void* block, int32_t count)
{
    const Writer* writer = static_cast<const Writer*>(userData);
    writer->write(writer->context, block, size_t(count));
    return 0;
}

// The codec reports a fatal error by jumping back to the encoding path.
struct ErrorManager
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void OnFatalError(j_common_ptr codec)
{
    char message[JMSG_LENGTH_MAX];
    (*codec->err->format_message)(codec, message);
    ErrorStringMsg("JPEG encoding failed: %s", message);
    longjmp(reinterpret_cast<ErrorManager*>(codec->err)->jump, 1);
}

void OnMessage(j_common_ptr)
{
}

// Everything here is released on both paths; nothing with a destructor lives
// across the jump.
bool Compress(jpeg_compress_struct& compressor, ErrorManager& errors, const uint8_t* pixels, int32_t width, int32_t height,
    int32_t rowStride, int32_t quality, JOCTET* buffer, Writer* writer)
{
    if (setjmp(errors.jump) != 0)
        return false;
    jpeg_create_compress(&compressor);
    int32_t counter = 0;
    JpegMemoryDestination::Install(&compressor, buffer, kJpegBlockSize, &counter, writer, &FlushToWriter);
    compressor.image_width = JDIMENSION(width);
    compressor.image_height = JDIMENSION(height);
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, quality, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height)
    {
        // Last row first: the engine's row 0 is the image's bottom row.
        const int32_t row = height - 1 - int32_t(compressor.next_scanline);
        JSAMPROW line = const_cast<JSAMPROW>(pixels + size_t(row) * size_t(rowStride));
        jpeg_write_scanlines(&compressor, &line, 1);
    }
    jpeg_finish_compress(&compressor);
    const JpegMemoryDestination* destination = reinterpret_cast<const JpegMemoryDestination*>(compressor.dest);
    if (destination->finalBlockBytes != 0)
        writer->write(writer->context, buffer, destination->finalBlockBytes);
    return true;
}
}

bool EncodeImageToJPEG(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowStride, int32_t quality,
    void* writerContext, ImageWriteFunction write)
{
    if (pixels == nullptr || write == nullptr || width <= 0 || height <= 0 || rowStride < width * 3)
    {
        ErrorString("JPEG encoding needs RGB24 pixels, a positive size and rows of at least three bytes per pixel.");
        return false;
    }
    quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    jpeg_compress_struct compressor = {};
    ErrorManager errors = {};
    compressor.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &OnFatalError;
    errors.manager.output_message = &OnMessage;
    JOCTET* buffer = static_cast<JOCTET*>(SEDGE_MALLOC_ALIGNED(kMemTempAlloc, kJpegBlockSize, 16));
    Writer writer = {write, writerContext};
    const bool encoded = Compress(compressor, errors, pixels, width, height, rowStride, quality, buffer, &writer);
    jpeg_destroy_compress(&compressor);
    SEDGE_FREE(kMemTempAlloc, buffer);
    return encoded;
}
