/*
 * Gives pixel memory a size, row pitch and format, and copies, scales, reads, writes and decodes
 * it. ImageReference is a view over memory held elsewhere, while Image adds allocation and release
 * on top of it; in both, a null data pointer marks an image that most operations skip. Copies end
 * in ImageBlitter, with a resampling path for high-quality scaling. The free functions work on raw
 * texture bytes with tightly packed rows, and send block-compressed formats through
 * DecompressImageRegion, whose buffer has to be released afterwards. Mip creation, graphics format
 * conversion and the 4x4 block walks build on the same pieces.
 */
#include "Runtime/Graphics/Image/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "Platform/ImageBlitter/ImageBlitter.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Half.h"

// Gate for formats that ImageReference and Image can hold. A format refused here leaves their data
// pointer null, so adding one to the list also lets it reach the blitter and the pixel loaders.
bool IsValidImageFormat(int32_t f)
{
    return (f >= 1 && f <= 9) || (f >= 13 && f <= 23) || f == 62 || f == 63 || f == kTexFormatABGR32 ||
           f == kTexFormatARGB1555;
}

// Returns -1 for any format not listed, including some that IsValidImageFormat accepts, such as 2,
// 7 and 13, so callers have to test the result before using it as a count.
int32_t GetImageChannelCount(int32_t format)
{
    switch (format)
    {
        case 1: case 9: return 1;
        case 3: case 8: case 23: return 3;
        case 4: case 5: case 6: case 14: case 20: return 4;
        default: return -1;
    }
}

// --- ImageReference ---------------------------------------------------------

ImageReference::ImageReference(int32_t w, int32_t h, int32_t rb, int32_t f, void* d)
    : format(f), width(w), height(h), rowBytes(rb), data(nullptr)
{
    // The pointer is kept only when size and format are usable. Size, pitch and format are stored
    // either way, so other methods can test data alone to learn whether there are pixels to touch.
    if (w > 0 && h > 0 && IsValidImageFormat(f))
        data = static_cast<uint8_t*>(d);
}

bool ImageReference::IsValidImage() const
{
    return data != nullptr && width > 0 && height > 0 && IsValidImageFormat(format);
}

// Returns a view into the same memory, not a copy: writing to the result changes this image, and
// the view must not outlive the buffer. The pitch stays that of the full image, because stepping
// one row down still has to skip the pixels outside the clip.
ImageReference ImageReference::ClipImage(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    if (data == nullptr)
        return ImageReference(0, 0, rowBytes, format, nullptr);
    // The origin is clamped first because the remaining size is measured from it. In an image 100
    // wide, x 90 with w 20 gives w 10; x 150 becomes 100 and leaves a width of 0.
    x = std::clamp(x, 0, width);
    y = std::clamp(y, 0, height);
    w = std::max(0, std::min(w, width - x));
    h = std::max(0, std::min(h, height - y));
    ImageReference clipped;
    clipped.format = format;
    clipped.width = w;
    clipped.height = h;
    clipped.rowBytes = rowBytes;
    clipped.data = data + size_t(y) * size_t(rowBytes) + size_t(x) * GetBytesFromTextureFormat(format);
    return clipped;
}

namespace
{
// The working format of the high-quality conversion.
int32_t ChooseWorkingFormat(int32_t source, int32_t destination)
{
    // Candidate order decides ties: the first entry matching either side wins. The destination
    // format is accepted only if no alpha would be lost on the way. Going from 4, with alpha, to
    // 3, without, the entry 3 is passed over and 4 is chosen, so the resampling still sees alpha.
    static const int32_t kCandidates[] = {1, 3, 8, 4, 14, 5, 9, 23, 6, 20};
    for (int32_t candidate : kCandidates)
    {
        if (candidate == source)
            return candidate;
        if (candidate == destination && (HasAlphaTextureFormat(destination) || !HasAlphaTextureFormat(source)))
            return candidate;
    }
    // Reached when no candidate fitted. Formats 2, 13 and 7 are not resampled directly; each maps
    // to a wider working format, and 0 tells the caller that there is none.
    if (source == 2 || destination == 2)
        return 5;
    if (source == 13 || destination == 13)
        return 4;
    if (source == 7 || destination == 7)
        return 3;
    return 0;
}

// Resampling needs source and destination in one common format, so this converts before it, after
// it, both or not at all, depending on which side already has the working format. Equal sizes need
// no filtering and go straight to a converting blit.
void BlitHighQuality(ImageReference& destination, const ImageReference& source)
{
    if (source.width == destination.width && source.height == destination.height)
    {
        ImageBlitter::Blit(source, destination, ImageBlitter::kScaleNone);
        return;
    }
    const int32_t working = ChooseWorkingFormat(source.format, destination.format);
    // Without a working format the blitter's own bilinear scaling takes over, so the copy is still
    // attempted at lower quality.
    if (working == 0)
    {
        ImageBlitter::Blit(source, destination, ImageBlitter::kScaleBilinear);
        return;
    }
    const bool sourceWorks = source.format == working, destinationWorks = destination.format == working;
    if (sourceWorks && destinationWorks)
        ResampleImage(source, destination, false);
    else if (sourceWorks)
    {
        // The source is scaled first and converted last, so the temporary has the destination's
        // size. The next branch is the mirror case: it converts first, and its temporary has the
        // source's size. The destructors release these temporaries on leaving the branch.
        Image scaled(destination.width, destination.height, working);
        ResampleImage(source, scaled, false);
        ImageBlitter::Blit(scaled, destination, ImageBlitter::kScaleNone);
    }
    else if (destinationWorks)
    {
        Image converted(source.width, source.height, working);
        ImageBlitter::Blit(source, converted, ImageBlitter::kScaleNone);
        ResampleImage(converted, destination, false);
    }
    else
    {
        // Neither side has the working format, so two temporaries are needed: one at source size
        // for the converted pixels and one at destination size for the scaled ones.
        Image converted(source.width, source.height, working);
        ImageBlitter::Blit(source, converted, ImageBlitter::kScaleNone);
        Image scaled(destination.width, destination.height, working);
        ResampleImage(converted, scaled, false);
        ImageBlitter::Blit(scaled, destination, ImageBlitter::kScaleNone);
    }
}
}

// This image is the destination. Modes other than kBlitHighQuality are cast straight to
// ImageBlitter::ScaleMode, so the two enumerations must keep matching values. If either side has
// no pixels, nothing happens.
void ImageReference::BlitImage(const ImageReference& source, BlitMode mode)
{
    if (data == nullptr || source.data == nullptr)
        return;
    if (mode == kBlitHighQuality)
        BlitHighQuality(*this, source);
    else
        ImageBlitter::Blit(source, *this, ImageBlitter::ScaleMode(mode));
}

void ImageReference::BlitImageAt(int32_t x, int32_t y, const ImageReference& source)
{
    if (data != nullptr && source.data != nullptr)
        ImageBlitter::BlitRect(source, *this, x, y, false);
}

// Same call as BlitImageAt except for the last argument, which asks for the flipped copy.
void ImageReference::BlitImageFlippedAt(int32_t x, int32_t y, const ImageReference& source)
{
    if (data != nullptr && source.data != nullptr)
        ImageBlitter::BlitRect(source, *this, x, y, true);
}

void ImageReference::FlipImageY()
{
    ImageBlitter::FlipY(*this);
}

// The mode is cast to ImageBlitter::ClearChannels, so these two enumerations have to stay in step
// as well.
void ImageReference::ClearImage(const ColorRGBA32& color, ClearMode mode)
{
    if (data != nullptr)
        ImageBlitter::Clear(*this, color, ImageBlitter::ClearChannels(mode));
}

namespace
{
// Wraps or clamps a coordinate into [0, size).
inline int32_t WrapCoordinate(int32_t v, int32_t size, bool clampIt)
{
    // An empty axis returns 0 and so avoids both the division by zero below and a clamp whose
    // upper bound lies under its lower one.
    if (size < 1)
        return 0;
    if (clampIt)
        return std::clamp(v, 0, size - 1);
    // In 64 bits: the most negative coordinates would overflow otherwise.
    const int64_t wrapped = int64_t(v) % size;
    // The remainder takes the sign of the coordinate, so negative results need one more size
    // added. With size 4, coordinate -1 leaves -1 and becomes 3, the last texel, while -4 leaves 0
    // and stays there.
    return int32_t(wrapped < 0 ? wrapped + size : wrapped);
}
}

// Coordinates outside the image repeat on both axes; there is no clamping choice here as there is
// in SetPixel. An image without pixels reads as opaque white.
ColorRGBAf ImageReference::GetPixel(int32_t x, int32_t y) const
{
    if (data == nullptr)
        return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    x = WrapCoordinate(x, width, false);
    y = WrapCoordinate(y, height, false);
    return LoadPixel(GetRowPtr(y) + size_t(x) * GetBytesFromTextureFormat(format), format);
}

// A coordinate outside the image is not dropped: the write lands on the edge texel when that axis
// clamps, or on the repeated texel when it wraps.
void ImageReference::SetPixel(int32_t x, int32_t y, bool clampX, bool clampY, const ColorRGBAf& color)
{
    if (data == nullptr)
        return;
    x = WrapCoordinate(x, width, clampX);
    y = WrapCoordinate(y, height, clampY);
    StorePixel(GetRowPtr(y) + size_t(x) * GetBytesFromTextureFormat(format), color, format);
}

void SetImagePixel(ImageReference& image, int32_t x, int32_t y, bool clampX, bool clampY, const ColorRGBAf& color)
{
    image.SetPixel(x, y, clampX, clampY, color);
}

// --- Image ------------------------------------------------------------------

Image::Image(int32_t w, int32_t h, int32_t f, MemLabelId label, int32_t minimumRowBytes) : m_Label(label)
{
    // These members belong to the base class, so they are assigned in the body and not in the
    // initializer list.
    format = f;
    width = w;
    height = h;
    // minimumRowBytes can only widen a row, which allows padded rows. Code that walks this image
    // must therefore step by rowBytes, not by width times pixel size.
    rowBytes = std::max(int32_t(GetRowBytesFromWidthAndFormat(w, f)), minimumRowBytes);
    // On a bad size or format no memory is taken, but the fields keep the requested values.
    // Callers detect this through data being null or through IsValidImage.
    if (w > 0 && h > 0 && IsValidImageFormat(f))
        Allocate(size_t(rowBytes) * size_t(h));
}

Image::~Image()
{
    Free();
}

// Overwrites data without releasing an earlier block, so Free has to run first on an image that
// already holds one. The pixels are not cleared.
void Image::Allocate(size_t size)
{
    data = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(m_Label, size, 16));
    m_Capacity = size;
}

// Resetting the pointer makes a second call do nothing, so the destructor can follow an earlier
// Free. The label has to be the one the block was allocated with.
void Image::Free()
{
    if (data != nullptr)
        SEDGE_FREE(m_Label, data);
    data = nullptr;
    m_Capacity = 0;
}

void Image::Reformat(int32_t w, int32_t h, int32_t f, bool exactSize)
{
    // The old size has to be worked out before the fields below are overwritten, since it is
    // derived from them.
    const size_t oldSize = size_t(std::max(height, 0)) * size_t(std::max(rowBytes, 0)) + GetBytesFromTextureFormat(format);
    format = f;
    width = w;
    height = h;
    rowBytes = int32_t(GetRowBytesFromWidthAndFormat(w, f));
    const size_t newSize = size_t(std::max(h, 0)) * size_t(std::max(rowBytes, 0)) + GetBytesFromTextureFormat(f);
    // With exactSize the block is kept only if both sizes are equal; otherwise a larger one is
    // reused too. A kept block still holds the old bytes, which are neither cleared nor converted
    // to the new format.
    const bool keep = data != nullptr && (exactSize ? oldSize == newSize : oldSize >= newSize);
    if (keep)
        return;
    // From here the old pixels are gone. If the new size or format cannot be held, data stays null
    // while the fields already describe the request.
    Free();
    if (f != 0 && w > 0 && h > 0 && IsValidImageFormat(f))
        Allocate(newSize);
}

void Image::ReformatFrom(const ImageReference& source, bool exactSize)
{
    // Reformat may release the buffer, which for an image copied onto itself would be the very
    // pixels to read.
    if (&source == this)
        return;
    // The source's pitch is not taken over: Reformat derives a pitch from width and format, and
    // the blit then copies between rows that may differ in padding.
    Reformat(source.width, source.height, source.format, exactSize);
    if (data != nullptr && source.data != nullptr)
        BlitImage(source, kBlitCopy);
}

// --- Texture data reads and writes ------------------------------------------

namespace
{
// Formats read directly by the rectangle readers.
bool IsRectangleReadableFormat(int32_t f)
{
    switch (f)
    {
        case 1: case 3: case 4: case 5: case 7: case 9: case 14: case 15: case 17: case 18: case 20: case 22: case 63:
            return true;
        default:
            return false;
    }
}

// Not the same set as the readable formats: 13, 16, 19 and 62 can be written but not read by
// rectangle, and 14 can be read but not written. A new format has to be considered for both lists.
bool IsRectangleWritableFormat(int32_t f)
{
    switch (f)
    {
        case 1: case 3: case 4: case 5: case 7: case 9: case 13: case 15: case 16: case 17: case 18: case 19: case 20:
        case 22: case 62: case 63:
            return true;
        default:
            return false;
    }
}

// DXT, BC, their crunched twins and PVRTC cannot be decoded by regions.
bool IsNonPartialCompressedFormat(int32_t f)
{
    return (f >= 10 && f <= 12) || (f >= 24 && f <= 33);
}

// Formats whose blocks DecompressImageRegion can decode separately, so that a small rectangle does
// not cost a decode of the whole image.
bool IsRegionDecodableFormat(int32_t f)
{
    return f == 34 || (f >= 41 && f <= 53) || (f >= 64 && f <= 71);
}

// Rejects empty rectangles and those that leave the image, logging one error. Passing it
// guarantees non-negative coordinates, which the unsigned offset arithmetic of the readers depends
// on.
bool CheckReadRectangle(int32_t width, int32_t height, int32_t x, int32_t y, int32_t bw, int32_t bh)
{
    if (bw <= 0 || bh <= 0)
    {
        ErrorString("Width and height must be positive");
        return false;
    }
    // Added in 64 bits because x 2147483647 plus a width of 1 would overflow an int and could slip
    // past the comparison.
    const int64_t right = int64_t(x) + bw, top = int64_t(y) + bh;
    if (x < 0 || y < 0 || right > width || top > height)
    {
        char message[256] = "";
        // Each failing check overwrites the message of the one before, so with several faults only
        // the last is reported: a negative x together with a top beyond the height logs the
        // height.
        if (x < 0)
            std::snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d < 0)", x);
        if (y < 0)
            std::snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d < 0)", y);
        if (right > width)
            std::snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d + %d > %d)", x, bw, width);
        if (top > height)
            std::snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d + %d > %d)", y, bh, height);
        ErrorString(message);
        return false;
    }
    return true;
}

// Reads a decoded region into float or byte colours.
template<class Color>
void ReadRegion(const DecompressedRegion& region, int32_t x, int32_t y, int32_t bw, int32_t bh, Color* out)
{
    // Decoded regions come in two layouts only: four floats, 16 bytes, or four bytes per pixel.
    // The stride has to agree with the format passed to the loaders below.
    const size_t bpp = region.isFloat ? 16 : 4;
    for (int32_t row = 0; row < bh; ++row)
    {
        // The buffer begins at a block boundary, not at the requested corner, so the origin is
        // subtracted. For x 5 and originX 4, reading starts in buffer column 1.
        const uint8_t* src = region.buffer +
            (size_t(y - region.originY + row) * size_t(region.bufferWidth) + size_t(x - region.originX)) * bpp;
        for (int32_t col = 0; col < bw; ++col, src += bpp)
        {
            Color& c = out[size_t(row) * size_t(bw) + size_t(col)];
            if constexpr (std::is_same_v<Color, ColorRGBAf>)
                c = region.isFloat ? LoadPixel(src, kTexFormatRGBAFloat) : LoadPixel(src, kTexFormatRGBA32);
            else
                c = region.isFloat ? ColorRGBA32(LoadPixel(src, kTexFormatRGBAFloat)) : LoadPixel32(src, kTexFormatRGBA32);
        }
    }
}

// Shared body of GetImagePixels and GetImagePixels32; Color decides which loader is used. The
// output is written row by row without gaps, so it must have room for bw times bh entries. The
// rectangle is checked before the data pointer, so a bad rectangle is logged even when there is no
// data.
template<class Color>
bool GetPixelsImpl(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y, int32_t bw,
    int32_t bh, Color* out)
{
    if (!CheckReadRectangle(width, height, x, y, bw, bh))
        return false;
    if (data == nullptr)
        return false;
    // PVRTC is on the list of formats that cannot be decoded in part, but a request for exactly
    // the whole image can still be met by decoding all of it.
    const bool pvrtcWhole = IsPVRTCTextureFormat(format) && x == 0 && y == 0 && bw == width && bh == height;
    if (IsNonPartialCompressedFormat(format) && !pvrtcWhole)
    {
        ErrorString("Cannot access pixel data of compressed texture formats which cannot be partially decompressed (such as Crunch).");
        return false;
    }
    if (IsRegionDecodableFormat(format) || pvrtcWhole)
    {
        DecompressedRegion region;
        // On failure the region's buffer has already been released, so returning here leaks
        // nothing. On success it belongs to this function until the free below.
        if (!DecompressImageRegion(data, width, height, format, x, y, bw, bh, region))
            return false;
        ReadRegion(region, x, y, bw, bh, out);
        FreeDecompressedRegion(region);
        return true;
    }
    if (!IsRectangleReadableFormat(format))
    {
        ErrorStringMsg("Unsupported TextureFormat(%d) for GetPixel operations.", int(format));
        return false;
    }
    const size_t bpp = GetBytesFromTextureFormat(format);
    // Raw texture data has no row padding, so the pitch follows from the width. Padded images must
    // not be passed in here.
    const size_t rowBytes = size_t(width) * bpp;
    for (int32_t row = 0; row < bh; ++row)
    {
        const uint8_t* src = data + size_t(y + row) * rowBytes + size_t(x) * bpp;
        Color* dst = out + size_t(row) * size_t(bw);
        for (int32_t col = 0; col < bw; ++col)
        {
            if constexpr (std::is_same_v<Color, ColorRGBAf>)
                dst[col] = LoadPixel(src + size_t(col) * bpp, format);
            else
                dst[col] = LoadPixel32(src + size_t(col) * bpp, format);
        }
    }
    return true;
}
}

// Reads one texel with wrapping or clamping for each axis. Missing data, an empty image, an
// unsupported format or a failed decode all give opaque white, so the colour alone does not reveal
// an error.
ColorRGBAf GetImagePixel(const uint8_t* data, int32_t width, int32_t height, int32_t format, bool clampX, bool clampY,
    int32_t x, int32_t y)
{
    if (data == nullptr || width <= 0 || height <= 0)
        return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    x = WrapCoordinate(x, width, clampX);
    y = WrapCoordinate(y, height, clampY);
    if (IsRegionDecodableFormat(format))
    {
        // One texel still costs a decode of the block that holds it. The colour starts as white
        // and keeps that value if the read fails.
        ColorRGBAf c(1.0f, 1.0f, 1.0f, 1.0f);
        GetImagePixels(data, width, height, format, x, y, 1, 1, &c);
        return c;
    }
    if (!CanAddressPixelsOfFormat(format))
    {
        ErrorStringMsg("Unsupported TextureFormat(%d) for GetPixel operations.", int(format));
        return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    }
    return LoadPixel(data + (size_t(y) * size_t(width) + size_t(x)) * GetBytesFromTextureFormat(format), format);
}

// A sampling position brought where its conversion to int is defined, reaching
// the same texels: clamped just past the edges, or reduced by whole repeats once
// floats hold no fraction. NaN samples the first texel.
static float SamplePosition(float position, int32_t size, bool clamp)
{
    // NaN is the one value that differs from itself. It has to be caught before the caller's
    // conversion to int, which is undefined for it.
    if (!(position == position) || size <= 0)
        return 0.0f;
    // The limits lie far enough out to leave the result unchanged. With size 8, any larger
    // position becomes 9, and both neighbours, 9 and 10, clamp to texel 7.
    if (clamp)
        return std::min(std::max(position, -2.0f), float(size) + 1.0f);
    // This is 2 to the power 24; above it neighbouring floats are at least 2 apart. Smaller
    // positions are left alone and keep their fraction, and WrapCoordinate does the repeating for
    // them.
    const float noFraction = 16777216.0f;
    return position > noFraction || position < -noFraction ? std::fmod(position, float(size)) : position;
}

// Positions carry no half-texel shift: u 0 falls exactly on texel 0. With width 4, u 0.375 gives
// position 1.5, so texels 1 and 2 contribute one half each.
ColorRGBAf GetImagePixelBilinear(const uint8_t* data, int32_t width, int32_t height, int32_t format, bool clampX,
    bool clampY, float u, float v)
{
    const float fxPos = SamplePosition(float(width) * u, width, clampX), fyPos = SamplePosition(float(height) * v, height, clampY);
    // Conversion to int cuts towards zero, so negative positions are moved down by almost 1 first.
    // Position -0.5 becomes about -1.5 and then -1, leaving a fraction of 0.5; plain truncation
    // would give texel 0 and a negative weight.
    const int32_t x0 = int32_t(fxPos < 0.0f ? fxPos - 0.99999994f : fxPos);
    const int32_t y0 = int32_t(fyPos < 0.0f ? fyPos - 0.99999994f : fyPos);
    const float fx = fxPos - float(x0), fy = fyPos - float(y0);
    ColorRGBAf p[4];
    const bool inside = x0 >= 0 && y0 >= 0 && x0 + 1 < width && y0 + 1 < height;
    // For compressed data one 2x2 read replaces four separate decodes. At the borders this is not
    // possible, because each neighbour may wrap or clamp to a distant texel.
    if (IsCompressedTextureFormat(format) && inside)
    {
        if (!GetImagePixels(data, width, height, format, x0, y0, 2, 2, p))
            return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    }
    else
    {
        p[0] = GetImagePixel(data, width, height, format, clampX, clampY, x0, y0);
        p[1] = GetImagePixel(data, width, height, format, clampX, clampY, x0 + 1, y0);
        p[2] = GetImagePixel(data, width, height, format, clampX, clampY, x0, y0 + 1);
        p[3] = GetImagePixel(data, width, height, format, clampX, clampY, x0 + 1, y0 + 1);
    }
    // Blends along x within each row, then between the rows. It relies on p holding row y0 first
    // and row y0 + 1 second, the order in which GetImagePixels fills it.
    return (p[0] * (1.0f - fx) + p[1] * fx) * (1.0f - fy) + (p[2] * (1.0f - fx) + p[3] * fx) * fy;
}

bool GetImagePixels(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
    int32_t blockWidth, int32_t blockHeight, ColorRGBAf* out)
{
    return GetPixelsImpl(data, width, height, format, x, y, blockWidth, blockHeight, out);
}

bool GetImagePixels32(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
    int32_t blockWidth, int32_t blockHeight, ColorRGBA32* out)
{
    return GetPixelsImpl(data, width, height, format, x, y, blockWidth, blockHeight, out);
}

// Every check comes before the first write, so a false result means that the texture is unchanged.
// The colours are read row by row, blockWidth per row, and any beyond the rectangle are ignored.
bool SetImagePixels(uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
    int32_t blockWidth, int32_t blockHeight, size_t colorCount, const ColorRGBAf* colors)
{
    if (IsCompressedTextureFormat(format) || !IsRectangleWritableFormat(format))
    {
        ErrorStringMsg("Unsupported TextureFormat(%d) for SetPixel operations.", int(format));
        return false;
    }
    if (blockWidth <= 0 || blockHeight <= 0)
    {
        ErrorString("Width and height must be positive");
        return false;
    }
    // Both factors are known to be positive here, so the casts to size_t are exact and the product
    // is formed in the wider type.
    if (colorCount < size_t(blockWidth) * size_t(blockHeight))
    {
        ErrorString("Array size must be at least width*height");
        return false;
    }
    if (x < 0 || y < 0 || int64_t(x) + blockWidth > width || int64_t(y) + blockHeight > height)
    {
        ErrorString("Texture rectangle is out of bounds");
        return false;
    }
    if (data == nullptr)
        return false;
    const size_t bpp = GetBytesFromTextureFormat(format);
    for (int32_t row = 0; row < blockHeight; ++row)
    {
        uint8_t* dst = data + (size_t(y + row) * size_t(width) + size_t(x)) * bpp;
        const ColorRGBAf* src = colors + size_t(row) * size_t(blockWidth);
        for (int32_t col = 0; col < blockWidth; ++col)
            StorePixel(dst + size_t(col) * bpp, src[col], format);
    }
    return true;
}

// --- Block-compressed regions -----------------------------------------------

bool DecompressImageRegion(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
    int32_t regionWidth, int32_t regionHeight, DecompressedRegion& out)
{
    // Drops whatever the region held without releasing it, so a region must be freed before it is
    // used again. When the function returns true, the caller owns the new buffer and releases it
    // with FreeDecompressedRegion.
    out = DecompressedRegion();
    if (data == nullptr || width <= 0 || height <= 0)
        return false;
    // BC6H and formats 66 to 71 decode to floats, since bytes could not hold their range. The flag
    // is stored in the region so that readers choose the matching pixel size.
    const bool isFloat = format == kTexFormatBC6H || (format >= 66 && format <= 71);
    const int32_t bufferFormat = isFloat ? kTexFormatRGBAFloat : kTexFormatRGBA32;
    const size_t bpp = isFloat ? 16 : 4;
    // Used as a divisor below, so the format must be one with a block size above zero.
    const int32_t block = GetCompressedBlockSize(format);
    out.isFloat = isFloat;
    out.blockSize = block;
    // Derived from the dimensions, not from a length given by the caller: data has to hold at
    // least a complete image of this size.
    const size_t sourceSize = size_t(CalculateImageSize(width, height, GetUncrunchedFormat(format)));
    if ((x == 0 && y == 0 && regionWidth == width && regionHeight == height) || IsPVRTCTextureFormat(format))
    {
        // Whole images decode at their size rounded up to whole blocks.
        const int32_t bufferWidth = IsPVRTCTextureFormat(format) ? width : int32_t((int64_t(width) + block - 1) / block * block);
        // For height 10 and a block size of 4 this is 13 / 4 * 4 = 12, which leaves room for the
        // full last row of blocks.
        const int32_t bufferHeight = IsPVRTCTextureFormat(format) ? height : int32_t((int64_t(height) + block - 1) / block * block);
        out.buffer = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(kMemTempAlloc, size_t(bufferWidth) * size_t(bufferHeight) * bpp, 16));
        out.bufferWidth = bufferWidth;
        out.bufferHeight = bufferHeight;
        if (!DecompressNativeTextureFormat(format, bufferFormat, width, height, data, sourceSize, bufferWidth,
                bufferHeight, out.buffer))
        {
            FreeDecompressedRegion(out);
            return false;
        }
        return true;
    }
    // Widen the rectangle to block boundaries and decode band by band.
    const int32_t left = x / block * block, top = y / block * block;
    // With x 5, a region width of 6 and blocks of 4, left is 4 and right is 14 / 4 * 4 = 12, so 8
    // columns are decoded to serve 6.
    const int32_t right = int32_t((int64_t(x) + regionWidth + block - 1) / block * block);
    const int32_t bottom = int32_t((int64_t(y) + regionHeight + block - 1) / block * block);
    out.originX = left;
    out.originY = top;
    out.bufferWidth = right - left;
    out.bufferHeight = bottom - top;
    out.buffer = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(kMemTempAlloc, size_t(out.bufferWidth) * size_t(out.bufferHeight) * bpp, 16));
    // An image narrower than a block, such as a small mip, still stores one full block per row.
    const int32_t imageWidth = std::max(width, block);
    const uint64_t blockRowBytes = CalculateImageSize(imageWidth, block, GetUncrunchedFormat(format));
    // Blocks of one block row lie next to each other in memory, but the next block row starts a
    // full image row later. Each band is therefore decoded by its own call, as if it were a small
    // image one block high.
    for (int32_t band = top; band < bottom; band += block)
    {
        // Skips the block rows above, then the blocks to the left, whose bytes are counted as the
        // size of an image left pixels wide and one block high.
        const uint64_t offset = uint64_t(band / block) * blockRowBytes +
            CalculateImageSize(left, block, GetUncrunchedFormat(format));
        const uint64_t bandBytes = CalculateImageSize(out.bufferWidth, block, GetUncrunchedFormat(format));
        // Widening to block boundaries can reach beyond the stored blocks, so each band is tested
        // before it is read. Failure releases the buffer and drops the bands already decoded.
        if (offset + bandBytes > sourceSize)
        {
            FreeDecompressedRegion(out);
            return false;
        }
        uint8_t* destination = out.buffer + size_t(band - top) * size_t(out.bufferWidth) * bpp;
        if (!DecompressNativeTextureFormat(format, bufferFormat, out.bufferWidth, block, data + offset, size_t(bandBytes),
                out.bufferWidth, block, destination))
        {
            FreeDecompressedRegion(out);
            return false;
        }
    }
    return true;
}

// Clears the pointer so that repeated calls do nothing. Only the buffer is reset; the sizes and
// origin keep their old values.
void FreeDecompressedRegion(DecompressedRegion& region)
{
    if (region.buffer != nullptr)
        SEDGE_FREE(kMemTempAlloc, region.buffer);
    region.buffer = nullptr;
}

// --- Mipmaps ----------------------------------------------------------------

void CreateMipMap(uint8_t* data, int32_t width, int32_t height, int32_t depth, int32_t mipCount, int32_t format)
{
    // A zero size is reported, while null data, negative sizes and formats without addressable
    // pixels end quietly below.
    if (width == 0 || height == 0)
    {
        WarningStringMsg("Invalid width (%d) or height (%d) used for creating mipmaps.", int(width), int(height));
        return;
    }
    if (data == nullptr || width < 0 || height < 0 || !CanAddressPixelsOfFormat(format))
        return;
    // Allows 2D callers to pass a depth of 0.
    depth = std::max(depth, 1);
    const size_t bpp = GetBytesFromTextureFormat(format);
    uint8_t* second = nullptr;
    uint8_t* current = data;
    int32_t w = width, h = height, d = depth;
    // mipCount includes the base level, so a count of 1 writes nothing. Each level is made from
    // the one before it and placed directly behind it, so data must have room for the whole chain.
    for (int32_t level = 1; level < mipCount; ++level)
    {
        uint8_t* next = current + size_t(w) * size_t(h) * size_t(d) * bpp;
        // Sizes halve rounding down and stop at 1: a width of 5 gives 2, 1, 1. Levels requested
        // after 1x1x1 are still written, one pixel each.
        const int32_t nw = std::max(1, w / 2), nh = std::max(1, h / 2), nd = std::max(1, d / 2);
        if (d < 2)
        {
            const ImageReference source(w, h, int32_t(size_t(w) * bpp), format, current);
            const ImageReference destination(nw, nh, int32_t(size_t(nw) * bpp), format, next);
            ImageBlitter::Blit(source, destination, ImageBlitter::kScaleBilinear);
        }
        else
        {
            const size_t sliceBytes = size_t(nw) * size_t(nh) * bpp;
            // Allocated once, at the first level with depth. Later levels are no larger, so the
            // same scratch slice serves them all.
            if (second == nullptr)
                second = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(kMemTempAlloc, bpp + sliceBytes, 16));
            // Each output slice is the average of two neighbouring input slices, both first shrunk
            // in x and y. With depth 5, nd is 2 and slices 0 to 3 are used; the last one does not
            // contribute.
            for (int32_t j = 0; j < nd; ++j)
            {
                uint8_t* slice = next + size_t(j) * sliceBytes;
                const ImageReference a(w, h, int32_t(size_t(w) * bpp), format, current + size_t(2 * j) * size_t(w) * size_t(h) * bpp);
                const ImageReference b(w, h, int32_t(size_t(w) * bpp), format, current + size_t(2 * j + 1) * size_t(w) * size_t(h) * bpp);
                ImageBlitter::Blit(a, ImageReference(nw, nh, int32_t(size_t(nw) * bpp), format, slice), ImageBlitter::kScaleBilinear);
                ImageBlitter::Blit(b, ImageReference(nw, nh, int32_t(size_t(nw) * bpp), format, second), ImageBlitter::kScaleBilinear);
                if (IsFullFloatTextureFormat(format))
                {
                    // Floats are averaged by value, as their bytes mean nothing on their own.
                    // Going through memcpy avoids reading the byte buffer through a float pointer.
                    for (size_t i = 0; i + 4 <= sliceBytes; i += 4)
                    {
                        float x, y;
                        std::memcpy(&x, slice + i, 4);
                        std::memcpy(&y, second + i, 4);
                        x = (x + y) * 0.5f;
                        std::memcpy(slice + i, &x, 4);
                    }
                }
                else if (IsHalfTextureFormat(format))
                {
                    for (size_t i = 0; i + 2 <= sliceBytes; i += 2)
                    {
                        // Half floats cannot be averaged as integers, so both are widened,
                        // averaged and converted back.
                        uint16_t x, y;
                        std::memcpy(&x, slice + i, 2);
                        std::memcpy(&y, second + i, 2);
                        x = FloatToHalf((HalfToFloat(x) + HalfToFloat(y)) * 0.5f);
                        std::memcpy(slice + i, &x, 2);
                    }
                }
                else
                {
                    for (size_t i = 0; i < sliceBytes; ++i)
                        slice[i] = uint8_t((uint32_t(slice[i]) + second[i]) >> 1);
                }
            }
        }
        current = next;
        w = nw;
        h = nh;
        d = nd;
    }
    if (second != nullptr)
        SEDGE_FREE(kMemTempAlloc, second);
}

// --- Conversion between graphics formats -------------------------------------

bool ConvertGraphicsFormatImages(uint32_t sourceFormat, const void* source, uint32_t destinationFormat,
    void* destination, uint32_t destinationRowBytes, int32_t width, int32_t height, int32_t layerCount)
{
    const int32_t sourceTexture = int32_t(GraphicsFormatToTextureFormat(sourceFormat));
    const int32_t destinationTexture = int32_t(GraphicsFormatToTextureFormat(destinationFormat));
    // Zero asks for tightly packed destination rows.
    if (destinationRowBytes == 0)
        destinationRowBytes = GetGraphicsFormatRowBytes(uint32_t(width), destinationFormat);
    if (IsCompressedFormat(sourceFormat))
    {
        // Decode into RGBA (float for HDR data), then convert into the destination layout.
        const bool isFloat = IsFloatTextureFormat(sourceTexture);
        const int32_t decoded = isFloat ? kTexFormatRGBAFloat : kTexFormatRGBA32;
        // Holds the decoded pixels between the two steps; its destructor releases them on every
        // return below. Its data stays null for a non-positive size, which the next test catches.
        Image scratch(width, height, decoded, kMemTempAlloc);
        if (scratch.data == nullptr ||
            !DecompressNativeTextureFormat(sourceTexture, decoded, width, height, static_cast<const uint8_t*>(source),
                size_t(ComputeTextureSize(width, height, sourceFormat)), width, height, scratch.data))
            return false;
        const ImageReference target(width, height, int32_t(destinationRowBytes), destinationTexture, destination);
        // Fails when the destination is null or its format is not one an image can hold, so this
        // path does not produce compressed output.
        if (!target.IsValidImage())
            return false;
        return ImageBlitter::Blit(scratch, target, ImageBlitter::kScaleNone);
    }
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(destination);
    // A layer count of zero or less is treated as one. Should a later layer fail, the layers
    // before it have already been written.
    for (int32_t layer = 0; layer < std::max(layerCount, 1); ++layer)
    {
        // The cast is needed because ImageReference takes a non-const pointer; this view serves
        // only as the source of the blit.
        const ImageReference from(width, height, int32_t(GetGraphicsFormatRowBytes(uint32_t(width), sourceFormat)),
            sourceTexture, const_cast<uint8_t*>(in));
        const ImageReference to(width, height, int32_t(destinationRowBytes), destinationTexture, out);
        if (!from.IsValidImage() || !to.IsValidImage() || !ImageBlitter::Blit(from, to, ImageBlitter::kScaleNone))
            return false;
        in += ComputeTextureSize(width, height, sourceFormat);
        out += ComputeTextureSize(width, height, destinationFormat);
    }
    return true;
}

// --- Block walks ------------------------------------------------------------

namespace
{
// Builds the value byte by byte, with the first byte ending in the highest bits, so the result
// does not depend on the processor's byte order or on the alignment of the pointer.
inline uint64_t ReadBigEndian64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Walks 4x4 blocks and hands each to two decoders, which lets formats made of two 8-byte halves
// share the loop with those made of one. A destination smaller than the source selects the reduced
// mode, where each block covers 2x2 pixels.
void DecompressBlocks(size_t pixelBytes, BlockReadFunction readFirst, BlockDecodeFunction decodeFirst,
    BlockReadFunction readSecond, BlockDecodeFunction decodeSecond, uint8_t* destination, const uint8_t* source,
    int32_t width, int32_t height, int32_t destinationWidth, int32_t destinationHeight)
{
    if (width <= 0 || height <= 0)
        return;
    // Rounded up so that partial blocks count: a width of 5 gives 2 blocks.
    const int32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    const bool half = destinationWidth < width || destinationHeight < height;
    const int32_t step = half ? 2 : 4;
    const int32_t rowBytes = int32_t(size_t(destinationWidth) * pixelBytes);
    // Index of the block in the source. It advances in the loop header, so blocks skipped by
    // continue are still counted and later ones are read from the right place.
    size_t k = 0;
    for (int32_t i = 0; i < blocksY; ++i)
        for (int32_t j = 0; j < blocksX; ++j, ++k)
        {
            const int32_t px = step * j, py = step * i;
            // Cuts blocks at the right and bottom edges. For a full-size width of 6, the second
            // block starts at 4 and may write 2 columns; nothing left to write skips the block.
            const int32_t rw = std::min(step, destinationWidth - px), rh = std::min(step, destinationHeight - py);
            if (rw <= 0 || rh <= 0)
                continue;
            uint8_t* region = destination + size_t(py) * size_t(rowBytes) + size_t(px) * pixelBytes;
            const uint64_t first = readFirst(source, k), second = readSecond(source, k);
            // Both decoders get the same region, and the second runs after the first, so it sees
            // and can overwrite what the first wrote.
            decodeFirst(first, region, rowBytes, 4, 4, rw, rh, int32_t(pixelBytes));
            decodeSecond(second, region, rowBytes, 4, 4, rw, rh, int32_t(pixelBytes));
        }
}
}

// For formats with 8 bytes per block. The two functions below read the halves of a 16-byte block,
// so the reader passed to the walk has to match the block size of the data.
uint64_t ReadBlock8(const uint8_t* source, size_t blockIndex)
{
    return ReadBigEndian64(source + blockIndex * 8);
}

uint64_t ReadBlock16First(const uint8_t* source, size_t blockIndex)
{
    return ReadBigEndian64(source + blockIndex * 16);
}

uint64_t ReadBlock16Second(const uint8_t* source, size_t blockIndex)
{
    return ReadBigEndian64(source + blockIndex * 16 + 8);
}

// Together with DecodeNoBlock this fills the second slot of the walk for formats with a single
// 8-byte block; the source is not touched and nothing is drawn.
uint64_t ReadNoBlock(const uint8_t*, size_t)
{
    return 0;
}

void DecodeNoBlock(uint64_t, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
}

// For destinations with 2 bytes per pixel; the decoders passed in must write pixels of that size.
// The destination rows are tightly packed.
void DecompressBlocks16(BlockReadFunction readFirst, BlockDecodeFunction decodeFirst, BlockReadFunction readSecond,
    BlockDecodeFunction decodeSecond, uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight)
{
    DecompressBlocks(2, readFirst, decodeFirst, readSecond, decodeSecond, destination, source, width, height,
        destinationWidth, destinationHeight);
}

// The same walk for destinations with 4 bytes per pixel.
void DecompressBlocks32(BlockReadFunction readFirst, BlockDecodeFunction decodeFirst, BlockReadFunction readSecond,
    BlockDecodeFunction decodeSecond, uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight)
{
    DecompressBlocks(4, readFirst, decodeFirst, readSecond, decodeSecond, destination, source, width, height,
        destinationWidth, destinationHeight);
}
