#include "Runtime/GI/TextureOperations.h"

#include <algorithm>
#include <cstring>

#include "Platform/Enlighten/GeoHalf.h"
#include "Runtime/Containers/dynamic_array.h"

namespace
{
struct RGBA32Texel
{
    uint8_t r, g, b, a;
};

struct RGBAHalfTexel
{
    uint16_t r, g, b, a;
};

// The two formats differ only in how a texel reads, averages and stores.
struct RGBA32Format
{
    typedef RGBA32Texel Texel;
    static bool IsCovered(const Texel& t) { return t.a != 0; }
    static void Read(const Texel& t, float out[4])
    {
        out[0] = t.r / 255.0f;
        out[1] = t.g / 255.0f;
        out[2] = t.b / 255.0f;
        out[3] = t.a / 255.0f;
    }
    static Texel Store(const float value[4])
    {
        // Truncated toward zero, as the solver's albedo input was always built.
        return Texel {uint8_t(int(value[0] * 255.0f)), uint8_t(int(value[1] * 255.0f)),
            uint8_t(int(value[2] * 255.0f)), uint8_t(int(value[3] * 255.0f))};
    }
    static Texel Average4(const Texel& a, const Texel& b, const Texel& c, const Texel& d)
    {
        return Texel {uint8_t((a.r + b.r + c.r + d.r) >> 2), uint8_t((a.g + b.g + c.g + d.g) >> 2),
            uint8_t((a.b + b.b + c.b + d.b) >> 2), uint8_t((a.a + b.a + c.a + d.a) >> 2)};
    }
};

struct RGBAHalfFormat
{
    typedef RGBAHalfTexel Texel;
    static bool IsCovered(const Texel& t) { return Geo::HalfToFloat(t.a) != 0.0f; }
    static void Read(const Texel& t, float out[4])
    {
        out[0] = Geo::HalfToFloat(t.r);
        out[1] = Geo::HalfToFloat(t.g);
        out[2] = Geo::HalfToFloat(t.b);
        out[3] = Geo::HalfToFloat(t.a);
    }
    static Texel Store(const float value[4])
    {
        return Texel {Geo::FloatToHalf(value[0]), Geo::FloatToHalf(value[1]), Geo::FloatToHalf(value[2]),
            Geo::FloatToHalf(value[3])};
    }
    static Texel Average4(const Texel& a, const Texel& b, const Texel& c, const Texel& d)
    {
        float s[4][4];
        Read(a, s[0]);
        Read(b, s[1]);
        Read(c, s[2]);
        Read(d, s[3]);
        float result[4];
        for (int k = 0; k < 4; ++k)
            result[k] = (s[0][k] + s[1][k] + s[2][k] + s[3][k]) * 0.25f;
        return Store(result);
    }
};

// The covered neighbours of (x, y) in the 3 x 3 block cut to the image, in row
// order; with a mask only those of the centre's chart. False when none.
template<class Format>
bool AverageCoveredNeighbours(const typename Format::Texel* current, int32_t width, int32_t height, int32_t x,
    int32_t y, const int32_t* chartMask, typename Format::Texel& result)
{
    const int32_t centre = y * width + x;
    float colour[3] = {0.0f, 0.0f, 0.0f};
    float alphaSum = 0.0f;
    int32_t count = 0;
    for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny)
        for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx)
        {
            const int32_t index = ny * width + nx;
            const typename Format::Texel& neighbour = current[index];
            if (!Format::IsCovered(neighbour))
                continue;
            if (chartMask != nullptr && chartMask[index] != chartMask[centre])
                continue;
            float value[4];
            Format::Read(neighbour, value);
            colour[0] += value[0] * value[3];
            colour[1] += value[1] * value[3];
            colour[2] += value[2] * value[3];
            alphaSum += value[3];
            ++count;
        }
    if (count == 0)
        return false;
    const float average[4] = {colour[0] / alphaSum, colour[1] / alphaSum, colour[2] / alphaSum, alphaSum / count};
    result = Format::Store(average);
    return true;
}

template<class Format>
void Dilate(const typename Format::Texel* current, typename Format::Texel* next, int32_t width, int32_t height,
    const int32_t* chartMask)
{
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const int32_t index = y * width + x;
            if (Format::IsCovered(current[index]))
                next[index] = current[index];
            else
                // Without a covered neighbour "next" keeps what it held.
                AverageCoveredNeighbours<Format>(current, width, height, x, y, chartMask, next[index]);
        }
}

// In place: output texel (x, y) lies at or before the first input texel it reads.
template<class Format>
void Downsample(typename Format::Texel* texels, int32_t width, int32_t height)
{
    const int32_t outWidth = width / 2;
    const int32_t outHeight = height / 2;
    for (int32_t y = 0; y < outHeight; ++y)
        for (int32_t x = 0; x < outWidth; ++x)
        {
            const typename Format::Texel* row0 = texels + (2 * y) * width + 2 * x;
            const typename Format::Texel* row1 = row0 + width;
            texels[y * outWidth + x] = Format::Average4(row0[0], row0[1], row1[0], row1[1]);
        }
}

template<class Format>
void DilateAndDownsample(const TextureOperationImage& source, int32_t downsampleCount, int32_t dilationPasses,
    void* destination, const int32_t* chartMask)
{
    typedef typename Format::Texel Texel;
    int32_t width = std::max(source.width, 0);
    int32_t height = std::max(source.height, 0);
    const size_t count = size_t(width) * size_t(height);
    if (count == 0)
        return;
    dynamic_array<Texel, 16> current(kMemTempAlloc);
    dynamic_array<Texel, 16> next(kMemTempAlloc);
    current.resize_initialized(count, Texel {});
    next.resize_initialized(count, Texel {});
    memcpy(current.data(), source.texels, count * sizeof(Texel));
    for (int32_t pass = 0; pass < dilationPasses; ++pass)
    {
        Dilate<Format>(current.data(), next.data(), width, height, chartMask);
        current.swap(next);
    }
    for (int32_t i = 0; i < downsampleCount && width > 0 && height > 0; ++i)
    {
        Downsample<Format>(current.data(), width, height);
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

void ConvertARGB32ToRGBA32(void* texels, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    uint8_t* bytes = static_cast<uint8_t*>(texels);
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i, bytes += 4)
    {
        const uint8_t first = bytes[0];
        bytes[0] = bytes[1];
        bytes[1] = bytes[2];
        bytes[2] = bytes[3];
        bytes[3] = first;
    }
}
