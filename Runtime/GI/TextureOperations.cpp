/*
 * Spreads the covered texels of an image into uncovered ones and then halves it, in 8-bit or
 * half-float RGBA, and separately reorders ARGB bytes to RGBA in place. The public dilation
 * functions choose a format struct, which hands the shared template its texel type and operations.
 * The template copies the source into a temporary buffer, dilates between two buffers that swap
 * after each pass, halves the last one in place and copies it out. A texel is covered when its
 * alpha is not zero, and the source image is only read.
 */
#include "Runtime/GI/TextureOperations.h"

#include <algorithm>
#include <cstring>

#include "Platform/Enlighten/GeoHalf.h"
#include "Runtime/Containers/dynamic_array.h"

namespace
{
// The template copies the caller's untyped memory straight into these texels, so size and member
// order are part of the interface.
struct RGBA32Texel
{
    uint8_t r, g, b, a;
};

struct RGBAHalfTexel
{
    uint16_t r, g, b, a;
};

bool IsCovered(const RGBA32Texel& t) { return t.a != 0; }
// Compares the decoded value, so the half-float -0 counts as uncovered too.
bool IsCovered(const RGBAHalfTexel& t) { return Geo::HalfToFloat(t.a) != 0.0f; }

// Calls visit(index) for each covered neighbour of (x, y) in the 3 x 3 block cut
// to the image, in row order; with a mask only those of the centre's chart.
template<class Texel, class Visit>
void VisitCoveredNeighbours(const Texel* current, int32_t width, int32_t height, int32_t x, int32_t y,
    const int32_t* chartMask, Visit visit)
{
    const int32_t centre = y * width + x;
    // The limits cut the block at the image's edges, which also covers images one texel wide or
    // high. The centre lies inside the block but is never visited, because DilatePass asks only
    // for uncovered texels.
    for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny)
        for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx)
        {
            const int32_t index = ny * width + nx;
            if (IsCovered(current[index]) && (chartMask == nullptr || chartMask[index] == chartMask[centre]))
                visit(current[index]);
        }
}

// Colour weighted by alpha over the alpha sum; alpha the mean alpha. False when
// no neighbour is covered.
struct CoveredSum
{
    float colour[3] = {0.0f, 0.0f, 0.0f};
    float alpha = 0.0f;
    int32_t count = 0;
    void Add(float r, float g, float b, float a)
    {
        colour[0] += r * a;
        colour[1] += g * a;
        colour[2] += b * a;
        alpha += a;
        ++count;
    }
    // Needs count above zero, or it divides by zero; both callers check first. Red 1 at alpha 1
    // with red 0 at alpha 0.5 gives red 1 / 1.5, about 0.67, and alpha 0.75.
    void Average(float out[4]) const
    {
        out[0] = colour[0] / alpha;
        out[1] = colour[1] / alpha;
        out[2] = colour[2] / alpha;
        out[3] = alpha / count;
    }
};

bool AverageCoveredNeighboursRGBA32(const RGBA32Texel* current, int32_t width, int32_t height, int32_t x, int32_t y,
    const int32_t* chartMask, RGBA32Texel& result)
{
    CoveredSum sum;
    VisitCoveredNeighbours(current, width, height, x, y, chartMask, [&sum](const RGBA32Texel& t) {
        sum.Add(t.r / 255.0f, t.g / 255.0f, t.b / 255.0f, t.a / 255.0f);
    });
    // Returning here leaves "result" untouched, which DilatePass relies on.
    if (sum.count == 0)
        return false;
    float value[4];
    sum.Average(value);
    // Truncated toward zero, as the solver's albedo input was always built.
    result = RGBA32Texel {uint8_t(int(value[0] * 255.0f)), uint8_t(int(value[1] * 255.0f)),
        uint8_t(int(value[2] * 255.0f)), uint8_t(int(value[3] * 255.0f))};
    return true;
}

bool AverageCoveredNeighboursRGBAHalf(const RGBAHalfTexel* current, int32_t width, int32_t height, int32_t x,
    int32_t y, const int32_t* chartMask, RGBAHalfTexel& result)
{
    CoveredSum sum;
    VisitCoveredNeighbours(current, width, height, x, y, chartMask, [&sum](const RGBAHalfTexel& t) {
        sum.Add(Geo::HalfToFloat(t.r), Geo::HalfToFloat(t.g), Geo::HalfToFloat(t.b), Geo::HalfToFloat(t.a));
    });
    if (sum.count == 0)
        return false;
    float value[4];
    sum.Average(value);
    // Values stay in float until this one conversion, with no scaling to bytes, so colours above 1
    // are not cut to 1 here.
    result = RGBAHalfTexel {Geo::FloatToHalf(value[0]), Geo::FloatToHalf(value[1]), Geo::FloatToHalf(value[2]),
        Geo::FloatToHalf(value[3])};
    return true;
}

// One pass from "current" into "next"; an uncovered texel without a covered
// neighbour keeps what "next" held.
template<class Texel, bool (*AverageCoveredNeighbours)(const Texel*, int32_t, int32_t, int32_t, int32_t, const int32_t*, Texel&)>
void DilatePass(const Texel* current, Texel* next, int32_t width, int32_t height, const int32_t* chartMask)
{
    // Reads "current" and writes only "next". Filling in place would let a new texel feed the ones
    // after it, and coverage would run along the scan instead of growing one texel per pass.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const int32_t index = y * width + x;
            if (IsCovered(current[index]))
                next[index] = current[index];
            else
                AverageCoveredNeighbours(current, width, height, x, y, chartMask, next[index]);
        }
}

constexpr auto DilateRGBA32 = DilatePass<RGBA32Texel, AverageCoveredNeighboursRGBA32>;
constexpr auto DilateRGBAHalf = DilatePass<RGBAHalfTexel, AverageCoveredNeighboursRGBAHalf>;

// In place: output texel (x, y) lies at or before the first input texel it reads.
// The output keeps floor(width / 2) x floor(height / 2) texels.
template<class Texel, class Average4>
void HalveInPlace(Texel* texels, int32_t width, int32_t height, Average4 average)
{
    const int32_t outWidth = width / 2;
    const int32_t outHeight = height / 2;
    for (int32_t y = 0; y < outHeight; ++y)
        for (int32_t x = 0; x < outWidth; ++x)
        {
            // Input rows are "width" apart but output rows "outWidth". With a width of 4, output
            // (1, 1) is index 3 and reads from index 10. An odd last column or row is never read.
            const Texel* row0 = texels + (2 * y) * width + 2 * x;
            const Texel* row1 = row0 + width;
            // The average is complete before the store, so it does not matter that output (0, 0)
            // overwrites its own first input.
            texels[y * outWidth + x] = average(row0[0], row0[1], row1[0], row1[1]);
        }
}

// A plain mean in which uncovered texels count in full: red 200 at alpha 255 beside three zero
// texels becomes red 50 at alpha 63. Dilating first keeps such empty texels from darkening the
// edges.
void DownsampleRGBA32(RGBA32Texel* texels, int32_t width, int32_t height)
{
    HalveInPlace(texels, width, height, [](const RGBA32Texel& a, const RGBA32Texel& b, const RGBA32Texel& c, const RGBA32Texel& d) {
        return RGBA32Texel {uint8_t((a.r + b.r + c.r + d.r) >> 2), uint8_t((a.g + b.g + c.g + d.g) >> 2),
            uint8_t((a.b + b.b + c.b + d.b) >> 2), uint8_t((a.a + b.a + c.a + d.a) >> 2)};
    });
}

void DownsampleRGBAHalf(RGBAHalfTexel* texels, int32_t width, int32_t height)
{
    HalveInPlace(texels, width, height, [](const RGBAHalfTexel& a, const RGBAHalfTexel& b, const RGBAHalfTexel& c, const RGBAHalfTexel& d) {
        // Averages in float and converts to half once, instead of rounding after each addition.
        auto quarter = [](uint16_t p, uint16_t q, uint16_t r, uint16_t s) {
            return Geo::FloatToHalf((Geo::HalfToFloat(p) + Geo::HalfToFloat(q) + Geo::HalfToFloat(r) + Geo::HalfToFloat(s)) * 0.25f);
        };
        return RGBAHalfTexel {quarter(a.r, b.r, c.r, d.r), quarter(a.g, b.g, c.g, d.g), quarter(a.b, b.b, c.b, d.b),
            quarter(a.a, b.a, c.a, d.a)};
    });
}

// The operations of each texel format.
struct RGBA32Format
{
    typedef RGBA32Texel Texel;
    static constexpr auto Dilate = DilateRGBA32;
    static constexpr auto Downsample = DownsampleRGBA32;
};

struct RGBAHalfFormat
{
    typedef RGBAHalfTexel Texel;
    static constexpr auto Dilate = DilateRGBAHalf;
    static constexpr auto Downsample = DownsampleRGBAHalf;
};

// The destination must hold the halved size, floor(size / 2) per halving. A mask needs one entry
// per source texel; it is used by the dilation only, so it is never halved.
template<class Format>
void DilateAndDownsample(const TextureOperationImage& source, int32_t downsampleCount, int32_t dilationPasses,
    void* destination, const int32_t* chartMask)
{
    typedef typename Format::Texel Texel;
    int32_t width = std::max(source.width, 0);
    int32_t height = std::max(source.height, 0);
    const size_t count = size_t(width) * size_t(height);
    // Negative sizes were raised to 0, so they end here as well, with neither the source nor the
    // destination touched.
    if (count == 0)
        return;
    dynamic_array<Texel, 16> current(kMemTempAlloc);
    dynamic_array<Texel, 16> next(kMemTempAlloc);
    current.resize_initialized(count, Texel {});
    // "next" must start as zero, since a pass leaves unreached texels as they were and would
    // otherwise pass on unset memory.
    next.resize_initialized(count, Texel {});
    memcpy(current.data(), source.texels, count * sizeof(Texel));
    for (int32_t pass = 0; pass < dilationPasses; ++pass)
    {
        Format::Dilate(current.data(), next.data(), width, height, chartMask);
        // After the swap "current" holds the newest image; with no passes it is still the source
        // copy.
        current.swap(next);
    }
    // Stops once a side reaches 0: 1 x 7 becomes 0 x 3 after one halving, and the copy below then
    // moves no bytes.
    for (int32_t i = 0; i < downsampleCount && width > 0 && height > 0; ++i)
    {
        Format::Downsample(current.data(), width, height);
        width /= 2;
        height /= 2;
    }
    memcpy(destination, current.data(), size_t(width) * size_t(height) * sizeof(Texel));
}
}

void DilateAndDownsampleRGBA32(const TextureOperationImage& source, int32_t downsampleCount, int32_t dilationPasses,
    void* destination, const int32_t* chartMask)
{
    DilateAndDownsample<RGBA32Format>(source, downsampleCount, dilationPasses, destination, chartMask);
}

void DilateAndDownsampleRGBAHalf(const TextureOperationImage& source, int32_t downsampleCount,
    int32_t dilationPasses, void* destination, const int32_t* chartMask)
{
    DilateAndDownsample<RGBAHalfFormat>(source, downsampleCount, dilationPasses, destination, chartMask);
}

// Rotates each texel's four bytes by one place. A second call on the same texels would rotate them
// again, not restore them.
void ConvertARGB32ToRGBA32(void* texels, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    uint8_t* bytes = static_cast<uint8_t*>(texels);
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i, bytes += 4)
    {
        // Saved first, because the next line overwrites it.
        const uint8_t first = bytes[0];
        bytes[0] = bytes[1];
        bytes[1] = bytes[2];
        bytes[2] = bytes[3];
        bytes[3] = first;
    }
}
