/*
 * Copies, converts, scales, flips and clears images row by row through ImageReference. Blit and
 * BlitRect first check that both formats can be addressed by pixel, then pass the work to
 * ConvertRow or, for scaling, to helpers that use precomputed sample positions. Bilinear scaling
 * has two paths: integer arithmetic on bytes when both formats are the same byte-channel format,
 * and float colours for the rest. No state is kept between calls; results go straight into the
 * destination's memory.
 */
#include "Platform/ImageBlitter/ImageBlitter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Logging/LogAssert.h"

namespace ImageBlitter
{
namespace
{
bool IsFloatFormat(int32_t format)
{
    return IsFloatTextureFormat(format);
}

// Formats whose channels are whole bytes that map one to one onto RGBA bytes.
bool IsByteChannelFormat(int32_t format)
{
    switch (format)
    {
        // ScaleBilinearBytes averages byte by byte, so a format may be listed here only if no
        // channel shares a byte with another or spans two.
        case kTexFormatAlpha8: case kTexFormatRGB24: case kTexFormatRGBA32: case kTexFormatARGB32:
        case kTexFormatBGR24: case kTexFormatBGRA32: case kTexFormatRG16: case kTexFormatR8:
        case kTexFormatABGR32: case kTexFormatLuminance8:
            return true;
        default:
            return false;
    }
}

bool CanConvert(int32_t source, int32_t destination)
{
    if (CanAddressPixelsOfFormat(source) && CanAddressPixelsOfFormat(destination))
        return true;
    ErrorStringMsg("Remapping between formats %d -> %d is not supported", int(source), int(destination));
    return false;
}

// Sample positions of one axis: two source indices and a 16-bit fraction.
struct Tap
{
    int32_t i0, i1;
    uint32_t frac;
};

std::vector<Tap> BilinearTaps(int32_t source, int32_t destination)
{
    std::vector<Tap> taps(static_cast<size_t>(destination));
    for (int32_t i = 0; i < destination; ++i)
    {
        int64_t pos;
        // Shrinking maps pixel centres. From 4 to 2 pixels the positions are 0.5 and 2.5 in 16.16
        // fixed point, so each result averages one pair: 0 with 1, and 2 with 3.
        if (destination < source)
            pos = (int64_t(2 * i + 1) * source * 65536) / (2 * int64_t(destination)) - 32768;
        else
            pos = destination == 1 ? 0 : int64_t(i) * (source - 1) * 65536 / (destination - 1);
        if (pos < 0)
            pos = 0;
        Tap t;
        t.i0 = int32_t(pos >> 16);
        t.frac = uint32_t(pos & 0xFFFF);
        // The last pixel has no right neighbour, so both indices point to it and the fraction is
        // dropped.
        if (t.i0 >= source - 1)
        {
            t.i0 = source - 1;
            t.frac = 0;
        }
        t.i1 = std::min(t.i0 + 1, source - 1);
        taps[size_t(i)] = t;
    }
    return taps;
}

// Takes the source pixel under the centre of each destination pixel: 4 to 2 picks 1 and 3, while 2
// to 4 picks 0, 0, 1 and 1.
std::vector<int32_t> NearestTaps(int32_t source, int32_t destination)
{
    std::vector<int32_t> taps(static_cast<size_t>(destination));
    for (int32_t i = 0; i < destination; ++i)
        taps[size_t(i)] = std::min(int32_t((int64_t(2 * i + 1) * source) / (2 * int64_t(destination))), source - 1);
    return taps;
}

// Converts one pixel at a time; with equal formats ConvertRow copies the bytes, so no value is
// changed.
void ScaleNearest(const ImageReference& src, const ImageReference& dst)
{
    const std::vector<int32_t> xs = NearestTaps(src.width, dst.width);
    const std::vector<int32_t> ys = NearestTaps(src.height, dst.height);
    const uint32_t sb = GetBytesFromTextureFormat(src.format), db = GetBytesFromTextureFormat(dst.format);
    for (int32_t y = 0; y < dst.height; ++y)
    {
        const uint8_t* row = src.GetRowPtr(ys[size_t(y)]);
        uint8_t* out = dst.GetRowPtr(y);
        for (int32_t x = 0; x < dst.width; ++x)
            ConvertRow(row + size_t(xs[size_t(x)]) * sb, src.format, out + size_t(x) * db, dst.format, 1);
    }
}

// Bilinear on bytes for a byte-channel format copied into itself (mip chains).
void ScaleBilinearBytes(const ImageReference& src, const ImageReference& dst, const std::vector<Tap>& xs,
    const std::vector<Tap>& ys)
{
    const uint32_t bpp = GetBytesFromTextureFormat(src.format);
    const size_t rowValues = size_t(dst.width) * bpp;
    std::vector<uint32_t> top(rowValues), bottom(rowValues);
    auto horizontal = [&](const uint8_t* row, std::vector<uint32_t>& out) {
        for (int32_t x = 0; x < dst.width; ++x)
        {
            const Tap& t = xs[size_t(x)];
            // Only the top 8 bits of the fraction are used, so the weights add up to 256. A sum is
            // at most 255 * 256 here and 255 * 65536 after the vertical step, which fits 32 bits.
            const uint32_t w = t.frac >> 8;
            const uint8_t* a = row + size_t(t.i0) * bpp;
            const uint8_t* b = row + size_t(t.i1) * bpp;
            for (uint32_t c = 0; c < bpp; ++c)
                out[size_t(x) * bpp + c] = a[c] * (256 - w) + b[c] * w;
        }
    };
    for (int32_t y = 0; y < dst.height; ++y)
    {
        const Tap& t = ys[size_t(y)];
        horizontal(src.GetRowPtr(t.i0), top);
        horizontal(src.GetRowPtr(t.i1), bottom);
        const uint32_t w = t.frac >> 8;
        uint8_t* out = dst.GetRowPtr(y);
        // The two weightings scaled the value by 65536; adding half of that rounds. Bytes 10 and
        // 21 at weight 128 give 3968, then 1015808 with equal rows, and 16 after rounding.
        for (size_t i = 0; i < rowValues; ++i)
            out[i] = uint8_t((top[i] * (256 - w) + bottom[i] * w + 32768) >> 16);
    }
}

// Blends in float colours, so it also serves scaling between different formats. Source rows are
// decoded whole and kept, because neighbouring destination rows often need the same two.
void ScaleBilinearFloat(const ImageReference& src, const ImageReference& dst, const std::vector<Tap>& xs,
    const std::vector<Tap>& ys)
{
    const uint32_t sb = GetBytesFromTextureFormat(src.format), db = GetBytesFromTextureFormat(dst.format);
    std::vector<ColorRGBAf> row0(size_t(src.width)), row1(size_t(src.width));
    int32_t cached0 = -1, cached1 = -1;
    auto load = [&](int32_t y, std::vector<ColorRGBAf>& out) {
        const uint8_t* p = src.GetRowPtr(y);
        for (int32_t x = 0; x < src.width; ++x)
            out[size_t(x)] = LoadPixel(p + size_t(x) * sb, src.format);
    };
    for (int32_t y = 0; y < dst.height; ++y)
    {
        const Tap& ty = ys[size_t(y)];
        if (cached0 != ty.i0)
        {
            // Moving down one source row makes the old lower row the new upper one, so swapping
            // saves decoding it again. The row swapped out is then replaced below if it does not
            // match i1.
            if (cached1 == ty.i0)
                std::swap(row0, row1), std::swap(cached0, cached1);
            else
                load(ty.i0, row0), cached0 = ty.i0;
        }
        if (cached1 != ty.i1)
            load(ty.i1, row1), cached1 = ty.i1;
        const float fy = float(ty.frac) / 65536.0f;
        uint8_t* out = dst.GetRowPtr(y);
        for (int32_t x = 0; x < dst.width; ++x)
        {
            const Tap& tx = xs[size_t(x)];
            const float fx = float(tx.frac) / 65536.0f;
            const ColorRGBAf a = Lerp(row0[size_t(tx.i0)], row0[size_t(tx.i1)], fx);
            const ColorRGBAf b = Lerp(row1[size_t(tx.i0)], row1[size_t(tx.i1)], fx);
            StorePixel(out + size_t(x) * db, Lerp(a, b, fy), dst.format);
        }
    }
}
} // namespace

// Equal formats are copied byte for byte. Otherwise each pixel goes through a common colour: float
// if either side is a float format, which avoids a detour through 8 bits, and 32-bit RGBA if not.
void ConvertRow(const uint8_t* source, int32_t sourceFormat, uint8_t* destination, int32_t destinationFormat, int32_t count)
{
    const uint32_t sb = GetBytesFromTextureFormat(sourceFormat), db = GetBytesFromTextureFormat(destinationFormat);
    if (sourceFormat == destinationFormat)
    {
        // memmove allows source and destination to overlap, which memcpy would not.
        std::memmove(destination, source, size_t(count) * sb);
        return;
    }
    if (IsFloatFormat(sourceFormat) || IsFloatFormat(destinationFormat))
    {
        for (int32_t i = 0; i < count; ++i)
            StorePixel(destination + size_t(i) * db, LoadPixel(source + size_t(i) * sb, sourceFormat), destinationFormat);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        StorePixel32(destination + size_t(i) * db, LoadPixel32(source + size_t(i) * sb, sourceFormat), destinationFormat);
}

bool Blit(const ImageReference& src, const ImageReference& dst, ScaleMode mode)
{
    if (src.data == nullptr || dst.data == nullptr)
        return false;
    if (!CanConvert(src.format, dst.format))
        return false;
    const bool sameSize = src.width == dst.width && src.height == dst.height;
    // Equal sizes skip the scaler whatever the mode, so a same-format blit stays an exact copy.
    // Without scaling, destination pixels outside the common area keep their contents.
    if (mode == kScaleNone || sameSize)
    {
        const int32_t w = std::min(src.width, dst.width), h = std::min(src.height, dst.height);
        for (int32_t y = 0; y < h; ++y)
            ConvertRow(src.GetRowPtr(y), src.format, dst.GetRowPtr(y), dst.format, w);
        return true;
    }
    if (mode == kScaleNearest)
    {
        ScaleNearest(src, dst);
        return true;
    }
    const std::vector<Tap> xs = BilinearTaps(src.width, dst.width);
    const std::vector<Tap> ys = BilinearTaps(src.height, dst.height);
    if (src.format == dst.format && IsByteChannelFormat(src.format))
        ScaleBilinearBytes(src, dst, xs, ys);
    else
        ScaleBilinearFloat(src, dst, xs, ys);
    return true;
}

bool BlitRect(const ImageReference& src, const ImageReference& dst, int32_t x, int32_t y, bool bottomUp)
{
    if (src.data == nullptr || dst.data == nullptr)
        return false;
    if (!CanConvert(src.format, dst.format))
        return false;
    // A negative offset skips source pixels instead. With x = -2, a source 5 wide and a
    // destination 4 wide, sx is 2, dx is 0 and w is min(3, 4) = 3.
    const int32_t sx = x < 0 ? -x : 0, sy = y < 0 ? -y : 0;
    const int32_t dx = std::max(x, 0), dy = std::max(y, 0);
    const int32_t w = std::min(src.width - sx, dst.width - dx), h = std::min(src.height - sy, dst.height - dy);
    // A rectangle that lies wholly outside counts as success with nothing drawn.
    if (w <= 0 || h <= 0)
        return true;
    const uint32_t sb = GetBytesFromTextureFormat(src.format), db = GetBytesFromTextureFormat(dst.format);
    for (int32_t row = 0; row < h; ++row)
    {
        // Clipping applies to the rows as they are placed. Bottom-up with height 4 and y = -1, the
        // bottom row 3 is cut off and drawing starts with source row 2.
        const int32_t sourceRow = bottomUp ? src.height - 1 - (sy + row) : sy + row;
        ConvertRow(src.GetRowPtr(sourceRow) + size_t(sx) * sb, src.format, dst.GetRowPtr(dy + row) + size_t(dx) * db,
            dst.format, w);
    }
    return true;
}

// Swaps rows from the outside inwards through one spare row; with an odd height the middle row
// stays in place. Only the pixel bytes of a row are moved.
void FlipY(const ImageReference& image)
{
    if (image.data == nullptr || image.height <= 1)
        return;
    const size_t bytes = size_t(image.width) * GetBytesFromTextureFormat(image.format);
    std::vector<uint8_t> temp(bytes);
    for (int32_t top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom)
    {
        std::memcpy(temp.data(), image.GetRowPtr(top), bytes);
        std::memcpy(image.GetRowPtr(top), image.GetRowPtr(bottom), bytes);
        std::memcpy(image.GetRowPtr(bottom), temp.data(), bytes);
    }
}

bool Clear(const ImageReference& image, const ColorRGBA32& color, ClearChannels channels)
{
    if (image.data == nullptr)
        return false;
    if (IsFloatFormat(image.format))
    {
        ErrorString("Clearing float images not supported in player");
        return false;
    }
    if (!CanAddressPixelsOfFormat(image.format))
    {
        ErrorStringMsg("Remapping between formats %d -> %d is not supported", int(kTexFormatRGBA32), int(image.format));
        return false;
    }
    const uint32_t bpp = GetBytesFromTextureFormat(image.format);
    for (int32_t y = 0; y < image.height; ++y)
    {
        uint8_t* row = image.GetRowPtr(y);
        for (int32_t x = 0; x < image.width; ++x)
        {
            uint8_t* p = row + size_t(x) * bpp;
            ColorRGBA32 c = color;
            if (channels != kClearAll)
            {
                // A partial clear has to read the pixel first, because StorePixel32 takes a whole
                // colour. kClearRGB keeps the old alpha, and kClearAlpha keeps the old red, green
                // and blue.
                const ColorRGBA32 old = LoadPixel32(p, image.format);
                if (channels == kClearRGB)
                    c.a = old.a;
                else
                    c = ColorRGBA32(old.r, old.g, old.b, color.a);
            }
            StorePixel32(p, c, image.format);
        }
    }
    return true;
}
}
