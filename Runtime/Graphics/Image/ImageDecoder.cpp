/*
 * Decodes PNG and JPEG streams into caller-supplied rows and writes images as PNG, on top of
 * libpng and libjpeg-turbo. SetReadCallback stores the byte source and parses the header at once,
 * so the size is known before the caller allocates; Decode then continues from the same stream
 * position and releases the codec, so each header read serves one decode. Failures end in Fail,
 * which marks the decoder and zeroes its size. Library errors leave through longjmp, so each
 * helper that calls the codec for real work sets its own jump target first.
 */
#include "Runtime/Graphics/Image/ImageDecoder.h"

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Logging/LogAssert.h"

// Copies at most what is left and advances. With 10 bytes left, a request for 64 returns 10 and
// the next returns 0; callers detect the end by the short count.
size_t ImageMemorySource::Read(void* state, void* destination, size_t count)
{
    ImageMemorySource* source = static_cast<ImageMemorySource*>(state);
    const size_t n = count < source->remaining ? count : source->remaining;
    if (n != 0)
        std::memcpy(destination, source->data, n);
    source->data += n;
    source->remaining -= n;
    return n;
}

// The state must stay alive until Decode has finished, because the pixel data is read through the
// same callback.
void ImageDecoder::SetReadCallback(void* state, ImageReadFunction read)
{
    m_ReadState = state;
    m_Read = read;
    ReadHeader();
}

size_t ImageDecoder::ReadSource(void* destination, size_t count)
{
    return m_Read != nullptr ? m_Read(m_ReadState, destination, count) : 0;
}

// The zero size keeps a caller from allocating for a picture that failed to parse.
void ImageDecoder::Fail()
{
    m_Error = true;
    m_Width = 0;
    m_Height = 0;
}

namespace
{
bool SideInRange(uint32_t side)
{
    return side != 0 && side <= kMaxDecodedImageSide;
}

// --- PNG -----------------------------------------------------------------------

void PngError(png_structp png, png_const_charp)
{
    // An error handler must not return to libpng. This one serves reading and writing, and lands
    // in whichever setjmp was set last for this png struct.
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// libpng expects exactly the requested number of bytes, so a short read is turned into an error
// here, and png_error does not return.
void PngRead(png_structp png, png_bytep out, size_t count)
{
    ImageDecoder* decoder = static_cast<ImageDecoder*>(png_get_io_ptr(png));
    if (decoder->ReadSource(out, count) != count)
        png_error(png, "Read Error");
}

// The setjmp frames below hold only trivially destructible locals: a library
// error jumps straight back to them.
bool PngReadHeader(png_structp png, png_infop info, ImageDecoder* source, uint32_t& width, uint32_t& height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Set before the header is read, so libpng itself rejects larger sides while parsing it.
    png_set_user_limits(png, kMaxDecodedImageSide, kMaxDecodedImageSide);
    png_set_read_fn(png, source, PngRead);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
    width = w;
    height = h;
    return true;
}

// Sets up the conversions from the file's pixel layout to the requested format, then reads all
// rows. The row table belongs to the caller, so an error jump skips no destructor. Formats outside
// the switch, such as RGB24, fail before any pixel is read.
bool PngReadRows(png_structp png, png_infop info, int32_t format, png_bytepp rows, uint32_t height, size_t rowBytes)
{
    // The target set in PngReadHeader died with that call's frame, so a new one is needed before
    // libpng is used again.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
    // A tRNS chunk counts as alpha because the expansion below turns it into an alpha channel;
    // adding a filler as well would be wrong for such files.
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    switch (format)
    {
        case kTexFormatBGRA32:
            png_set_bgr(png);
            if (!hasAlpha)
                png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
            break;
        // Opaque pixels get 255 in front of the colours; pixels with their own alpha have it moved
        // from the end to the front.
        case kTexFormatARGB32:
            if (!hasAlpha)
                png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
            png_set_swap_alpha(png);
            break;
        case kTexFormatRGBA32:
            if (!hasAlpha)
                png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
            break;
        default:
            return false;
    }
    // Reduces 16-bit channels to 8 bits, and the packing call below spreads 1, 2 and 4-bit samples
    // to one byte each, since the output formats have 8 bits per channel.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    // Palette entries become RGB, small grey samples are scaled to 8 bits and tRNS becomes alpha.
    // Grey is then widened to three channels so that every file ends as four bytes per pixel.
    if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) ||
        png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_expand(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Only files with a gAMA chunk are corrected, for a display exponent of 2.0; others keep their
    // stored values.
    double fileGamma = 0.0;
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.0, fileGamma);
    // Returns 7 for interlaced files and 1 otherwise. It has to be called before
    // png_read_update_info, which fixes the transformations.
    const int passes = png_set_interlace_handling(png);
    // From here on png_get_rowbytes reports the converted size, so a width of 100 gives 400 bytes,
    // not the file's own row size.
    png_read_update_info(png, info);
    // The transformed rows must fit the destination's rows.
    if (png_get_rowbytes(png, info) > rowBytes)
        return false;
    // Every pass goes over the same rows, because an interlaced pass fills in only some of the
    // pixels and builds on the earlier ones.
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(png, rows, nullptr, height);
    // Reads on to the end of the file, so one that is cut off after the pixels still fails through
    // the error jump.
    png_read_end(png, nullptr);
    return true;
}
} // namespace

PngDecoder::~PngDecoder()
{
    Destroy();
}

// Can be called repeatedly: the pointers are cleared after the release. The info pointer may be
// null when only the first of the two structs could be created.
void PngDecoder::Destroy()
{
    if (m_Png == nullptr)
        return;
    png_structp png = static_cast<png_structp>(m_Png);
    png_infop info = static_cast<png_infop>(m_Info);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    m_Png = nullptr;
    m_Info = nullptr;
}

void PngDecoder::ReadHeader()
{
    Destroy();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Stored before the check, so that Destroy can release the png struct even when creating the
    // info struct failed.
    m_Png = png;
    m_Info = info;
    if (info == nullptr)
    {
        Destroy();
        Fail();
        return;
    }
    uint32_t width = 0, height = 0;
    if (!PngReadHeader(png, info, this, width, height) || !SideInRange(width) || !SideInRange(height))
    {
        Destroy();
        Fail();
        return;
    }
    // The codec stays alive after this, positioned behind the header, for Decode to continue.
    m_Width = width;
    m_Height = height;
}

void PngDecoder::Decode(void* destination, int32_t rowBytes, bool flip, int32_t format)
{
    if (m_Error || m_Png == nullptr || destination == nullptr || rowBytes <= 0)
    {
        Destroy();
        Fail();
        return;
    }
    // Libpng takes a table of row addresses, so flipping needs no copy: with 3 rows, file rows 0,
    // 1, 2 go to memory rows 2, 1, 0.
    std::vector<png_bytep> rows(m_Height);
    for (uint32_t i = 0; i < m_Height; ++i)
        rows[i] = static_cast<png_bytep>(destination) + size_t(flip ? m_Height - 1 - i : i) * size_t(rowBytes);
    const bool ok = PngReadRows(static_cast<png_structp>(m_Png), static_cast<png_infop>(m_Info), format, rows.data(),
        m_Height, size_t(rowBytes));
    Destroy();
    if (!ok)
        Fail();
}

// --- JPEG ----------------------------------------------------------------------

namespace
{
const size_t kJpegSourceBufferSize = 65536;
}

// Everything one JPEG decode needs, at a fixed address, since the codec keeps pointers into it.
// The buffer must stay the last member: ReadHeader zeroes only what lies before it.
struct JpegDecoder::State
{
    jpeg_decompress_struct codec;
    struct
    {
        jpeg_error_mgr manager;
        jmp_buf jump;
    } error;
    jpeg_source_mgr source;
    ImageDecoder* decoder;
    // Tells Destroy whether the codec was set up; it stays false when creation itself jumps out.
    bool created;
    // The end marker put after the file's last bytes (null until the file ended).
    const JOCTET* fakeEnd;
    // The decode went past the file's end (the codec filled the rest grey).
    bool endedEarly;
    // Room for the fake end-of-image marker after a short fill.
    JOCTET buffer[kJpegSourceBufferSize + 2];
};

namespace
{
// Steps back from the codec member to the struct around it, so it may be used only with a codec
// that lives inside a State.
JpegDecoder::State* StateOf(j_decompress_ptr codec)
{
    return reinterpret_cast<JpegDecoder::State*>(reinterpret_cast<char*>(codec) - offsetof(JpegDecoder::State, codec));
}

// Logs the reason and jumps to the setjmp of the helper that is running; returning would let the
// codec continue in a broken state.
void JpegErrorExit(j_common_ptr codec)
{
    char message[JMSG_LENGTH_MAX];
    (*codec->err->format_message)(codec, message);
    WarningStringMsg("JPEG decoding failed: %s", message);
    JpegDecoder::State* state = StateOf(reinterpret_cast<j_decompress_ptr>(codec));
    longjmp(state->error.jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

// Nothing to prepare: JpegReadHeader has already set up the empty buffer.
void JpegInitSource(j_decompress_ptr) {}

// Refills the buffer and takes a short read as the end of the file, adding an end-of-image marker
// so that the codec stops by itself. A 100,000-byte file gives 65,536 bytes, then 34,464 plus the
// 2 marker bytes. If the file fills the buffer exactly, the next call reads 0 bytes while fakeEnd
// is still null, which alone does not count as ending early.
boolean JpegFillInputBuffer(j_decompress_ptr codec)
{
    JpegDecoder::State* state = StateOf(codec);
    size_t n = state->decoder->ReadSource(state->buffer, kJpegSourceBufferSize);
    // Asked for more after the file ended: the data stops before the image does.
    if (n == 0 && state->fakeEnd != nullptr)
        state->endedEarly = true;
    if (n < kJpegSourceBufferSize)
    {
        state->fakeEnd = state->buffer + n;
        state->buffer[n++] = 0xFF;
        state->buffer[n++] = JPEG_EOI;
    }
    state->source.next_input_byte = state->buffer;
    state->source.bytes_in_buffer = n;
    return TRUE;
}

// Skips across as many buffers as needed, refilling between them.
void JpegSkipInputData(j_decompress_ptr codec, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = codec->src;
    size_t remaining = size_t(count);
    while (remaining > source->bytes_in_buffer)
    {
        // Past the file's end: stop at the end marker, not after count / 2 refills.
        const JOCTET* fakeEnd = StateOf(codec)->fakeEnd;
        if (fakeEnd != nullptr && source->next_input_byte <= fakeEnd)
        {
            // Leaves just the two marker bytes unread: 10 bytes ahead of the marker with 12 in the
            // buffer becomes 2, and the codec meets the end marker next.
            source->bytes_in_buffer -= size_t(fakeEnd - source->next_input_byte);
            source->next_input_byte = fakeEnd;
            return;
        }
        remaining -= source->bytes_in_buffer;
        JpegFillInputBuffer(codec);
    }
    source->next_input_byte += remaining;
    source->bytes_in_buffer -= remaining;
}

void JpegTermSource(j_decompress_ptr) {}

bool JpegReadHeader(JpegDecoder::State* state)
{
    if (setjmp(state->error.jump))
        return false;
    jpeg_create_decompress(&state->codec);
    // Creation clears the codec struct apart from its error manager, so the source is attached
    // only afterwards.
    state->created = true;
    state->codec.src = &state->source;
    state->source.init_source = JpegInitSource;
    state->source.fill_input_buffer = JpegFillInputBuffer;
    state->source.skip_input_data = JpegSkipInputData;
    state->source.resync_to_restart = jpeg_resync_to_restart;
    state->source.term_source = JpegTermSource;
    // An empty buffer makes the codec call JpegFillInputBuffer for its first byte.
    state->source.next_input_byte = nullptr;
    state->source.bytes_in_buffer = 0;
    return jpeg_read_header(&state->codec, TRUE) == JPEG_HEADER_OK && state->codec.image_height != 0;
}

// The codec writes these layouts directly, with alpha set to 255 where there is one, so no second
// conversion is needed. RGB24 and BGR24 use 3 bytes per pixel, the others 4.
bool JpegColorSpace(int32_t format, J_COLOR_SPACE& space, int32_t& pixelBytes)
{
    switch (format)
    {
        case kTexFormatRGB24: space = JCS_RGB; pixelBytes = 3; return true;
        case kTexFormatRGBA32: space = JCS_EXT_RGBA; pixelBytes = 4; return true;
        case kTexFormatARGB32: space = JCS_EXT_ARGB; pixelBytes = 4; return true;
        case kTexFormatBGR24: space = JCS_EXT_BGR; pixelBytes = 3; return true;
        case kTexFormatBGRA32: space = JCS_EXT_BGRA; pixelBytes = 4; return true;
        default: return false;
    }
}

bool JpegReadRows(JpegDecoder::State* state, J_COLOR_SPACE space, int32_t pixelBytes, uint8_t* destination,
    int32_t rowBytes, bool flip)
{
    if (setjmp(state->error.jump))
        return false;
    jpeg_decompress_struct& codec = state->codec;
    // Set between header and start, because reading the header picks a default colour space and
    // starting the decode fixes it.
    codec.out_color_space = space;
    jpeg_start_decompress(&codec);
    if (size_t(codec.output_width) * size_t(pixelBytes) > size_t(rowBytes))
        return false;
    const JDIMENSION height = codec.output_height;
    while (codec.output_scanline < height)
    {
        const JDIMENSION line = codec.output_scanline;
        // With a height of 3 and flip set, scanline 0 goes to row 2 and scanline 2 to row 0.
        JSAMPROW row = destination + size_t(flip ? height - 1 - line : line) * size_t(rowBytes);
        if (jpeg_read_scanlines(&codec, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&codec);
    // The image ended at the marker put after the file's bytes, not at its own.
    const JOCTET* fakeEnd = state->fakeEnd;
    // A complete file stops at its own end marker, at or before fakeEnd. A position beyond fakeEnd
    // means the codec consumed the added marker.
    if (fakeEnd != nullptr && state->source.next_input_byte > fakeEnd)
        state->endedEarly = true;
    return true;
}
} // namespace

JpegDecoder::~JpegDecoder()
{
    Destroy();
}

void JpegDecoder::Destroy()
{
    if (m_State == nullptr)
        return;
    if (m_State->created)
        jpeg_destroy_decompress(&m_State->codec);
    SEDGE_DELETE(m_State, kMemImage);
    m_State = nullptr;
}

void JpegDecoder::ReadHeader()
{
    Destroy();
    m_EndedEarly = false;
    m_State = SEDGE_NEW(State, kMemImage)();
    // Leaves created false and fakeEnd null without clearing the 64 KiB buffer, which is filled
    // before it is read.
    std::memset(static_cast<void*>(m_State), 0, offsetof(State, buffer));
    // The error manager has to be in place before the codec is created. jpeg_std_error fills in
    // all the handlers, so the two replacements follow it.
    m_State->codec.err = jpeg_std_error(&m_State->error.manager);
    m_State->error.manager.error_exit = JpegErrorExit;
    m_State->error.manager.output_message = JpegOutputMessage;
    m_State->decoder = this;
    if (!JpegReadHeader(m_State) || !SideInRange(m_State->codec.image_width) || !SideInRange(m_State->codec.image_height))
    {
        Destroy();
        Fail();
        return;
    }
    m_Width = m_State->codec.image_width;
    m_Height = m_State->codec.image_height;
}

void JpegDecoder::Decode(void* destination, int32_t rowBytes, bool flip, int32_t format)
{
    J_COLOR_SPACE space = JCS_RGB;
    int32_t pixelBytes = 0;
    // The format is resolved before any decoding, so an unsupported one fails without writing to
    // the destination.
    if (m_Error || m_State == nullptr || destination == nullptr || rowBytes <= 0 || !JpegColorSpace(format, space, pixelBytes) ||
        !JpegReadRows(m_State, space, pixelBytes, static_cast<uint8_t*>(destination), rowBytes, flip))
    {
        Destroy();
        Fail();
        return;
    }
    // Copied out first, because Destroy frees the state that holds it.
    m_EndedEarly = m_State->endedEarly;
    Destroy();
}

// --- PNG writing ---------------------------------------------------------------

namespace
{
// Travels through libpng as its io pointer; the byte count lets the encoder report failure when
// nothing was written.
struct PngWriter
{
    ImageWriteFunction write;
    void* context;
    size_t written;
};

void PngWrite(png_structp png, png_bytep data, size_t count)
{
    PngWriter* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    writer->write(writer->context, data, count);
    writer->written += count;
}

// Nothing is buffered on this side, as PngWrite passes its data on immediately.
void PngFlush(png_structp) {}

bool PngWriteRows(png_structp png, png_infop info, PngWriter* writer, const ImageReference* image, int colorType)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, writer, PngWrite, PngFlush);
    // Level 1 is zlib's fastest setting and gives larger files than the higher ones; the pixels
    // are lossless either way.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), 8, colorType, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Starts at the highest row because PNG stores the top row first, while row 0 here is the
    // bottom one.
    for (int32_t y = image->height - 1; y >= 0; --y)
        png_write_row(png, image->GetRowPtr(y));
    png_write_end(png, info);
    return true;
}
} // namespace

bool EncodeImageToPNG(const ImageReference& image, void* writerContext, ImageWriteFunction write)
{
    if (!image.IsValidImage() || write == nullptr || image.width > kMaxDecodedImageSide || image.height > kMaxDecodedImageSide)
        return false;
    // The writer handles just two layouts, RGBA32 and RGB24, so the alpha channel is dropped only
    // for formats that have none.
    const int32_t target = HasAlphaTextureFormat(image.format) ? kTexFormatRGBA32 : kTexFormatRGB24;
    // Declared here, outside the function that calls setjmp, so its buffer is released normally
    // after a libpng error. It stays empty when the image already has the target format.
    Image converted;
    const ImageReference* source = &image;
    if (image.format != target)
    {
        converted.Reformat(image.width, image.height, target);
        converted.BlitImage(image);
        source = &converted;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    PngWriter writer{write, writerContext, 0};
    const bool ok = PngWriteRows(png, info, &writer, source,
        target == kTexFormatRGBA32 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    png_destroy_write_struct(&png, &info);
    // Bytes may already have reached the write function when this returns false, so the receiver
    // must discard them.
    return ok && writer.written != 0;
}
