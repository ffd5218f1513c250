/*
 * Encodes RGB24 pixels as JPEG through libjpeg-turbo and moves PNG and JPEG pictures into textures
 * and back out as PNG. The JPEG encoder lends the codec one temporary block; FlushToWriter passes
 * blocks on to the caller's write function and the remainder follows at the end. A fatal codec
 * error jumps back into Compress, and EncodeImageToJPEG releases the memory on either outcome.
 * Loading reads the header, checks the claimed size, decodes into a scratch image and replaces
 * existing texture pixels only after that succeeded.
 */
#include "Runtime/Graphics/Image/ImageConversion.h"

#include <algorithm>
#include <csetjmp>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageDecoder.h"
#include "Runtime/Graphics/Image/JpegMemoryDestination.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// One block short of 64 KiB, as the encoding path has always used.
const int32_t kJpegBlockSize = 65535;

// Bundles the write function with its context, because the destination's flush callback takes a
// single user pointer. It lives on the stack of EncodeImageToJPEG, so nothing may use it after
// that function returns.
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
    // Must stay the first member: the codec holds a pointer to this part only, and OnFatalError
    // casts that pointer back to the whole struct to reach the jump buffer.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Replaces the library's default handler, which ends the process. It must not return to the codec,
// so it logs the message and jumps to the setjmp in Compress.
void OnFatalError(j_common_ptr codec)
{
    char message[JMSG_LENGTH_MAX];
    (*codec->err->format_message)(codec, message);
    ErrorStringMsg("JPEG encoding failed: %s", message);
    longjmp(reinterpret_cast<ErrorManager*>(codec->err)->jump, 1);
}

// Keeps the library from printing its messages to stderr; fatal ones are logged by OnFatalError.
void OnMessage(j_common_ptr)
{
}

// Everything here is released on both paths; nothing with a destructor lives
// across the jump.
bool Compress(jpeg_compress_struct& compressor, ErrorManager& errors, const uint8_t* pixels, int32_t width, int32_t height,
    int32_t rowStride, int32_t quality, JOCTET* buffer, Writer* writer)
{
    // The jump target is set before the codec is created, because creation can already report a
    // fatal error.
    if (setjmp(errors.jump) != 0)
        return false;
    jpeg_create_compress(&compressor);
    int32_t counter = 0;
    JpegMemoryDestination::Install(&compressor, buffer, kJpegBlockSize, &counter, writer, &FlushToWriter);
    compressor.image_width = JDIMENSION(width);
    compressor.image_height = JDIMENSION(height);
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; they also reset the
    // quality, so the quality comes after.
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, quality, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height)
    {
        // Last row first: the engine's row 0 is the image's bottom row.
        const int32_t row = height - 1 - int32_t(compressor.next_scanline);
        // With 4 rows, scanlines 0, 1, 2, 3 read rows 3, 2, 1, 0. The codec does not modify its
        // input rows, which is why the const can be cast away.
        JSAMPROW line = const_cast<JSAMPROW>(pixels + size_t(row) * size_t(rowStride));
        jpeg_write_scanlines(&compressor, &line, 1);
    }
    jpeg_finish_compress(&compressor);
    // The byte count is read only after jpeg_finish_compress, which ends the stream. A remainder
    // of zero bytes causes no write call.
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
    // Zeroed so that jpeg_destroy_compress also works when creation failed before setting anything
    // up.
    jpeg_compress_struct compressor = {};
    ErrorManager errors = {};
    compressor.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &OnFatalError;
    errors.manager.output_message = &OnMessage;
    JOCTET* buffer = static_cast<JOCTET*>(SEDGE_MALLOC_ALIGNED(kMemTempAlloc, kJpegBlockSize, 16));
    Writer writer = {write, writerContext};
    const bool encoded = Compress(compressor, errors, pixels, width, height, rowStride, quality, buffer, &writer);
    // Reached after success and after a jump alike. The codec struct and the buffer belong to this
    // frame, not to Compress, so both are still valid here.
    jpeg_destroy_compress(&compressor);
    SEDGE_FREE(kMemTempAlloc, buffer);
    return encoded;
}

// --- Loading into textures -------------------------------------------------------

const uint8_t kPlaceholderImage[8 * 8 * 3] = {
#define W 255, 255, 255
#define R 255, 0, 0
    W, W, W, R, R, W, W, W,
    W, W, W, R, R, W, W, W,
    W, W, W, W, W, W, W, W,
    W, W, W, R, R, W, W, W,
    W, W, W, W, R, R, W, W,
    W, R, R, W, W, R, R, W,
    W, R, R, W, W, R, R, W,
    W, W, R, R, R, R, W, W,
#undef W
#undef R
};

// A 1,000-byte file may claim 4,194,304 + 128,000 = 4,322,304 pixels: 2048 x 2048 passes, 2100 x
// 2100 (4,410,000) does not. The device's limit can only lower the maximum side, and the products
// are taken in 64 bits so they cannot wrap.
bool IsDecodedSizeWithinBudget(uint32_t width, uint32_t height, size_t inputSize)
{
    uint32_t maxSide = kMaxDecodedImageSide;
    if (HasMainGfxDevice() && GetGraphicsCaps().maxTextureSize > 0)
        maxSide = std::min<uint32_t>(maxSide, uint32_t(GetGraphicsCaps().maxTextureSize));
    if (width == 0 || height == 0 || width > maxSide || height > maxSide)
        return false;
    const uint64_t budget = kDecodeBudgetFreePixels + uint64_t(kDecodeBudgetPixelsPerByte) * uint64_t(inputSize);
    return uint64_t(width) * uint64_t(height) <= budget;
}

namespace
{
// Decodes into a scratch image of the decoder's size; false, with the image untouched, on any error.
bool DecodeImage(ImageDecoder& decoder, const uint8_t* data, size_t size, int32_t format, Image& out)
{
    // The decoder keeps a pointer to this local, so all reading has to finish before this function
    // returns. Setting the callback parses the header at once, which is why errors and the size
    // can be checked right after.
    ImageMemorySource source{data, size};
    decoder.SetReadCallback(&source, ImageMemorySource::Read);
    if (decoder.HasError())
        return false;
    // The header alone decides what the decode costs: a few bytes may claim gigabytes.
    if (!IsDecodedSizeWithinBudget(decoder.GetWidth(), decoder.GetHeight(), size))
    {
        WarningStringMsg("An image of %u x %u pixels in %zu bytes is refused: larger than this device's textures or "
                         "than such a file can plausibly hold.", decoder.GetWidth(), decoder.GetHeight(), size);
        return false;
    }
    out.Reformat(int32_t(decoder.GetWidth()), int32_t(decoder.GetHeight()), format);
    if (out.data == nullptr)
        return false;
    // The flip puts the file's top row last in memory, matching the engine's bottom-up rows.
    decoder.Decode(out.data, out.rowBytes, true, format);
    return !decoder.HasError();
}

bool CopyIntoTexture(Texture2D& texture, const ImageReference& image, bool mipChain)
{
    // Initial pixel values would be wasted work: the blit overwrites level 0 and the lower levels
    // are regenerated from it.
    const uint32_t flags = Texture2D::kDontInitializePixels | (mipChain ? Texture2D::kMipChain : 0u);
    if (!texture.CreatePixelStorage(image.width, image.height, image.format, flags, 1, 0))
        return false;
    ImageReference level;
    if (!texture.GetWritableImageReference(0, 0, level))
        return false;
    level.BlitImage(image);
    texture.RegenerateMipLevels();
    return true;
}
} // namespace

bool LoadImageIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool markNonReadable)
{
    bool loaded = false;
    // The first byte alone selects the decoder; a wrong guess ends as a decode error. Null and
    // empty data are ruled out before that byte is read.
    if (data != nullptr && size != 0 && (data[0] == 0xFF || data[0] == 0x89))
    {
        Image decoded(kMemTempAlloc);
        if (data[0] == 0xFF)
        {
            JpegDecoder decoder;
            loaded = DecodeImage(decoder, data, size, kTexFormatRGB24, decoded);
            // A picture partly made up by the codec is not the file's picture.
            if (loaded && decoder.DataEndedEarly())
            {
                WarningString("JPEG decoding failed: the data ends before the image does.");
                loaded = false;
            }
        }
        else
        {
            PngDecoder decoder;
            loaded = DecodeImage(decoder, data, size, kTexFormatARGB32, decoded);
        }
        // The mip setting is taken from the texture before CopyIntoTexture recreates its storage.
        loaded = loaded && CopyIntoTexture(texture, decoded, texture.HasMipMap());
    }
    if (!loaded)
    {
        // The result stays false even when the placeholder is stored, so callers still learn that
        // the data was bad.
        if (!texture.HasPixelData())
            CopyIntoTexture(texture, ImageReference(8, 8, 8 * 3, kTexFormatRGB24, const_cast<uint8_t*>(kPlaceholderImage)),
                false);
        return false;
    }
    // Cleared last, because the copy above needs writable access to the pixels.
    if (markNonReadable)
        texture.SetIsReadable(false);
    return true;
}

bool EncodeTextureToPNG(Texture2D& texture, void* writerContext, ImageWriteFunction write)
{
    if (IsCompressedTextureFormat(texture.GetFormat()))
    {
        ErrorStringObject("Unsupported texture format - Texture2D::EncodeTo functions do not support compressed texture "
                          "formats.", &texture);
        return false;
    }
    // A view into the texture's own pixels, not a copy; the encoder converts into a separate image
    // when the format needs it.
    ImageReference image;
    if (!texture.GetWritableImageReference(0, 0, image))
    {
        ErrorStringObject("Unable to retrieve image reference", &texture);
        return false;
    }
    if (!EncodeImageToPNG(image, writerContext, write))
    {
        ErrorStringObject(FormatText("Failed to encode to %s", "PNG"), &texture);
        return false;
    }
    return true;
}
