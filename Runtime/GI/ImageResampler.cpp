/*
 * Resizes an image row by row: ResampleImage checks its arguments, sets up one Axis per direction,
 * carves its scratch memory out of one block and has ComputeContributors fill in the weights
 * before any row is touched. DecodeRow then turns an input row into linear floats in job.decoded,
 * ResampleRow brings it to the output width, the loops in ResampleImage weight it into output
 * rows, and EncodeRow converts and stores each finished row. An axis that enlarges gathers input
 * for each output pixel, any other scatters each input pixel over the output. A small ring of
 * lines carries the rows that are still needed.
 */
#include "Runtime/GI/ImageResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Coefficients per contributor: a kernel of support 2 spans at most five pixels.
constexpr int kMaxCoefficients = 8;
// Added to integer alphas before premultiplying, so that colours survive an alpha of 0.
constexpr float kSmallAlpha = 8.271806e-25f;

// Two cubic pieces that meet at 1/18 where |x| is 1; the peak at 0 is 16/18 and the end at 2 is 0.
// Between 1 and 2 the curve dips to about -0.036, which is why a resampled value can leave the
// range of its inputs.
float Mitchell(float x)
{
    const float a = std::fabs(x);
    if (a < 1.0f)
        return (16.0f + x * x * (21.0f * a - 36.0f)) / 18.0f;
    if (a < 2.0f)
        return (32.0f + a * (-60.0f + a * (36.0f - 7.0f * a))) / 18.0f;
    return 0.0f;
}

// One axis: for every contributor (an output pixel when enlarging, an input
// pixel from -margin when reducing) the first pixel on the other side it
// touches, how many, and their weights.
struct Contributor
{
    // When enlarging this may lie outside the image, and MapEdge resolves it at use. When
    // reducing, ComputeContributors has cut the range to the output, so it can be used as an index
    // directly.
    int32_t first;
    int32_t count;
    float weights[kMaxCoefficients];
};

struct Axis
{
    int32_t inputSize;
    int32_t outputSize;
    int32_t filter;
    int32_t edge;
    // False for equal sizes as well, which therefore take the reducing path.
    bool upsampled;
    float scale;
    int32_t margin;
    int32_t contributorCount;  // outputSize when enlarging, inputSize + 2 margin when reducing
    Contributor* contributors;
};

// Fills in everything except the contributors, whose count has to be known before the memory for
// them can be allocated. With equal sizes the default filter is Mitchell, which still blurs: the
// weights come out as 1/18, 16/18, 1/18.
void SetUpAxis(Axis& axis, int32_t inputSize, int32_t outputSize, int32_t filter, int32_t edge)
{
    axis.inputSize = inputSize;
    axis.outputSize = outputSize;
    axis.edge = edge;
    axis.scale = float(outputSize) / float(inputSize);
    axis.upsampled = axis.scale > 1.0f;
    axis.filter = filter != kResampleFilterDefault ? filter
        : axis.upsampled ? int32_t(kResampleFilterCatmullRom) : int32_t(kResampleFilterMitchell);
    // The full width of the kernel in input pixels. When reducing it is stretched by 1 / scale:
    // from 100 to 25 pixels with a support of 2 it is 4 / 0.25 = 16, so the margin is 8 and there
    // are 116 contributors.
    const int32_t pixelWidth = axis.upsampled
        ? int32_t(std::ceil(ResampleSupport(axis.filter, 1.0f / axis.scale) * 2.0f))
        : int32_t(std::ceil(ResampleSupport(axis.filter, axis.scale) * 2.0f / axis.scale));
    axis.margin = pixelWidth / 2;
    axis.contributorCount = axis.upsampled ? outputSize : inputSize + 2 * axis.margin;
}

void DropTrailingZeros(Contributor& c)
{
    while (c.count > 0 && c.weights[c.count - 1] == 0.0f)
        --c.count;
}

// The remaining weights move to the front and first advances with them, so weight 0 still belongs
// to pixel first. When all weights are zero the count ends at 0.
void DropLeadingZeros(Contributor& c)
{
    int32_t skip = 0;
    while (skip < c.count && c.weights[skip] == 0.0f)
        ++skip;
    if (skip == 0)
        return;
    std::memmove(c.weights, c.weights + skip, size_t(c.count - skip) * sizeof(float));
    c.first += skip;
    c.count -= skip;
}

// Both branches make the weights that one output pixel receives add up to 1. When enlarging they
// sit together in one contributor and are divided at once. When reducing they are spread over many
// contributors, so a first pass collects the sums in outputSums and a second one divides by them.
void ComputeContributors(Axis& axis, float* outputSums)
{
    const int32_t filter = axis.filter;
    const float scale = axis.scale;
    if (axis.upsampled)
    {
        const float filterScale = 1.0f / scale;
        const float radius = ResampleSupport(filter, filterScale) * scale;
        for (int32_t n = 0; n < axis.outputSize; ++n)
        {
            Contributor& c = axis.contributors[n];
            const float centre = float(n) + 0.5f;
            // From 2 to 4 pixels with Catmull-Rom, output pixel 0 has centre 0.5 and radius 4, so
            // it covers input pixels -2 to 1. Its centre is 0.25 in input pixels, and the weights
            // are about -0.023, 0.227, 0.867 and -0.070.
            c.first = int32_t(std::floor((centre - radius) / scale + 0.5f));
            const int32_t last = int32_t(std::floor((centre + radius) / scale - 0.5f));
            // The clamp keeps the loops below inside the weights array.
            c.count = std::clamp(last - c.first + 1, 0, kMaxCoefficients);
            const float inputCentre = centre / scale;
            for (int32_t j = 0; j < c.count; ++j)
                c.weights[j] = ResampleKernel(filter, inputCentre - (float(c.first + j) + 0.5f), filterScale);
            DropLeadingZeros(c);
            float sum = 0.0f;
            for (int32_t j = 0; j < c.count; ++j)
                sum += c.weights[j];
            // A sum of 0 leaves the weights as they are instead of dividing by zero.
            if (sum != 0.0f)
                for (int32_t j = 0; j < c.count; ++j)
                    c.weights[j] /= sum;
            DropTrailingZeros(c);
        }
        return;
    }
    const float radius = ResampleSupport(filter, scale) / scale;
    // Both axes use the same buffer, so the sums of the other axis have to be cleared first.
    std::fill(outputSums, outputSums + axis.outputSize, 0.0f);
    for (int32_t i = 0; i < axis.contributorCount; ++i)
    {
        Contributor& c = axis.contributors[i];
        const float centre = float(i - axis.margin) + 0.5f;
        // Here the roles are swapped: the range is in output pixels around an input pixel. From 4
        // to 2 pixels with the box filter, input pixels 0 and 1 each give 0.5 to output pixel 0,
        // and their zero weights for its neighbours are dropped.
        c.first = int32_t(std::floor((centre - radius) * scale + 0.5f));
        const int32_t last = int32_t(std::floor((centre + radius) * scale - 0.5f));
        c.count = std::clamp(last - c.first + 1, 0, kMaxCoefficients);
        const float outputCentre = centre * scale;
        for (int32_t j = 0; j < c.count; ++j)
            c.weights[j] = ResampleKernel(filter, (float(c.first + j) + 0.5f) - outputCentre, scale) * scale;
        DropTrailingZeros(c);
        for (int32_t j = 0; j < c.count; ++j)
        {
            const int32_t n = c.first + j;
            if (n >= 0 && n < axis.outputSize)
                outputSums[n] += c.weights[j];
        }
    }
    // This has to wait until every contributor has been added to the sums, because margin pixels
    // on both sides also count towards the pixels at the borders.
    for (int32_t i = 0; i < axis.contributorCount; ++i)
    {
        Contributor& c = axis.contributors[i];
        for (int32_t j = 0; j < c.count; ++j)
        {
            const int32_t n = c.first + j;
            if (n >= 0 && n < axis.outputSize && outputSums[n] != 0.0f)
                c.weights[j] /= outputSums[n];
        }
        DropLeadingZeros(c);
        // Output pixels before the image are cut off together with their weights, and the count is
        // then limited at the far end. ResampleRow and the scatter loop in ResampleImage index the
        // output without a check and rely on this.
        if (c.first < 0)
        {
            const int32_t cut = std::min(-c.first, c.count);
            std::memmove(c.weights, c.weights + cut, size_t(c.count - cut) * sizeof(float));
            c.count -= cut;
            c.first = 0;
        }
        c.count = std::max(0, std::min(c.count, axis.outputSize - c.first));
    }
}

// An index outside [0, size) onto one inside, or -1 for a zero.
int32_t MapEdge(int32_t n, int32_t size, int32_t edge)
{
    // Indices inside the image pass through in every mode. For a size of 4, reflect turns -1 into
    // 1 and 4 into 3, wrap turns -1 into 3 and 4 into 0, and clamp turns them into 0 and 3.
    if (n >= 0 && n < size)
        return n;
    switch (edge)
    {
        case kResampleEdgeReflect:
            // Only one reflection is followed; an index further out than that lands on the pixel
            // at the opposite end.
            if (n < 0)
                return -n < size ? -n : size - 1;
            return n < 2 * size ? 2 * size - n - 1 : 0;
        case kResampleEdgeWrap:
        {
            const int32_t m = n % size;
            // The remainder takes the sign of n in C++, so a negative one is moved up by size.
            return m < 0 ? m + size : m;
        }
        case kResampleEdgeZero:
            return -1;
        default:
            return n < 0 ? 0 : size - 1;
    }
}

// Negative input stays on the straight piece, so pow never gets a negative base. The same holds
// for LinearToSRGB.
float SRGBToLinear(float x)
{
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

float LinearToSRGB(float x)
{
    return x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

// stb_image_resize's published fp32-to-sRGB8 table: bias << 16 | scale per
// segment of the float's exponent and top mantissa bits.
const uint32_t kLinearToSRGB8[104] = {
    0x0073000d, 0x007a000d, 0x0080000d, 0x0087000d, 0x008d000d, 0x0094000d, 0x009a000d, 0x00a1000d,
    0x00a7001a, 0x00b4001a, 0x00c1001a, 0x00ce001a, 0x00da001a, 0x00e7001a, 0x00f4001a, 0x0101001a,
    0x010e0033, 0x01280033, 0x01410033, 0x015b0033, 0x01750033, 0x018f0033, 0x01a80033, 0x01c20033,
    0x01dc0067, 0x020f0067, 0x02430067, 0x02760067, 0x02aa0067, 0x02dd0067, 0x03110067, 0x03440067,
    0x037800ce, 0x03df00ce, 0x044600ce, 0x04ad00ce, 0x051400ce, 0x057b00c5, 0x05dd00bc, 0x063b00b5,
    0x06970158, 0x07420142, 0x07e30130, 0x087b0120, 0x090b0112, 0x09940106, 0x0a1700fc, 0x0a9500f2,
    0x0b0f01cb, 0x0bf401ae, 0x0ccb0195, 0x0d950180, 0x0e56016e, 0x0f0d015e, 0x0fbc0150, 0x10630143,
    0x11070264, 0x1238023e, 0x1357021d, 0x14660201, 0x156601e9, 0x165a01d3, 0x174401c0, 0x182401af,
    0x18fe0331, 0x1a9602fe, 0x1c1502d2, 0x1d7e02ad, 0x1ed4028d, 0x201a0270, 0x21520256, 0x227d0240,
    0x239f0443, 0x25c003fe, 0x27bf03c4, 0x29a10392, 0x2b6a0367, 0x2d1d0341, 0x2ebe031f, 0x304d0300,
    0x31d105b0, 0x34a80555, 0x37520507, 0x39d504c5, 0x3c37048b, 0x3e7c0458, 0x40a8042a, 0x42bd0401,
    0x44c20798, 0x488e071e, 0x4c1c06b6, 0x4f76065d, 0x52a50610, 0x55ac05cc, 0x5892058f, 0x5b590559,
    0x5e0c0a23, 0x631c0980, 0x67db08f6, 0x6c55087f, 0x70940818, 0x74a007bd, 0x787d076c, 0x7c330723,
};

// Encodes without calling pow: the exponent and top three mantissa bits select a table entry, and
// the next eight mantissa bits interpolate within its segment.
uint8_t LinearToSRGB8(float x)
{
    const uint32_t minBits = (127 - 13) << 23;
    const uint32_t almostOneBits = 0x3F7FFFFF;
    float minValue, almostOne;
    std::memcpy(&minValue, &minBits, 4);
    std::memcpy(&almostOne, &almostOneBits, 4);
    // The two limits keep the table index in range. From 2^-13 up to just below 1 there are 13
    // powers of two with 8 segments each, giving indices 0 to 103. An exact 1.0 would give 104,
    // and anything smaller than the minimum would wrap around in the unsigned subtraction.
    if (!(x > minValue))  // NaN too
        x = minValue;
    if (x > almostOne)
        x = almostOne;
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    const uint32_t entry = kLinearToSRGB8[(bits - minBits) >> 20];
    const uint32_t bias = (entry >> 16) << 9;
    const uint32_t scale = entry & 0xFFFF;
    const uint32_t t = (bits >> 12) & 0xFF;
    return uint8_t((bias + scale * t) >> 16);
}

// The sRGB decoding curve at i / 255, to six decimals.
struct SRGB8Table
{
    float values[256];
    SRGB8Table()
    {
        for (int i = 0; i < 256; ++i)
            values[i] = float(std::round(double(SRGBToLinear(float(i) / 255.0f)) * 1e6) / 1e6);
    }
};

const float* SRGB8ToLinear()
{
    // Built on the first call and shared by all later ones.
    static const SRGB8Table table;
    return table.values;
}

// What the row functions share. DecodeRow overwrites decoded and EncodeRow overwrites encode on
// every call, so one Job handles one row at a time.
struct Job
{
    const uint8_t* input;
    uint8_t* output;
    int32_t inputStride;
    int32_t outputStride;
    int32_t type;
    int32_t channels;
    int32_t alpha;
    uint32_t flags;
    bool sRGB;
    Axis horizontal;
    Axis vertical;
    float* decoded;  // one input row, inputWidth pixels
    float* encode;   // one output row
};

bool ChannelIsSRGB(const Job& job, int32_t channel)
{
    return job.sRGB && (channel != job.alpha || (job.flags & kResampleAlphaUsesColorSpace));
}

// Input row y (any integer) decoded to premultiplied linear floats.
void DecodeRow(const Job& job, int32_t y)
{
    const int32_t width = job.horizontal.inputSize;
    const int32_t channels = job.channels;
    const int32_t row = MapEdge(y, job.vertical.inputSize, job.vertical.edge);
    float* out = job.decoded;
    // Only the zero edge mode gives a negative row. It contributes zeros in every channel, alpha
    // included.
    if (row < 0)
    {
        std::fill(out, out + size_t(width) * size_t(channels), 0.0f);
        return;
    }
    const uint8_t* source = job.input + size_t(row) * size_t(job.inputStride);
    const float* srgb8 = SRGB8ToLinear();
    for (int32_t x = 0; x < width; ++x)
        for (int32_t c = 0; c < channels; ++c)
        {
            const size_t index = size_t(x) * size_t(channels) + size_t(c);
            const bool curve = ChannelIsSRGB(job, c);
            float value;
            switch (job.type)
            {
                case kResampleUInt8:
                    value = curve ? srgb8[source[index]] : float(source[index]) / 255.0f;
                    break;
                case kResampleUInt16:
                {
                    uint16_t v;
                    // Copied bytewise, since a caller's stride need not keep the samples aligned
                    // to their size.
                    std::memcpy(&v, source + index * 2, 2);
                    value = float(v) / 65535.0f;
                    if (curve)
                        value = SRGBToLinear(value);
                    break;
                }
                case kResampleUInt32:
                {
                    uint32_t v;
                    std::memcpy(&v, source + index * 4, 4);
                    // Divided in double, because a float cannot hold every 32-bit integer.
                    value = float(double(v) / 4294967295.0);
                    if (curve)
                        value = SRGBToLinear(value);
                    break;
                }
                default:
                    std::memcpy(&value, source + index * 4, 4);
                    if (curve)
                        value = SRGBToLinear(value);
                    break;
            }
            out[index] = value;
        }
    // Colours are multiplied by alpha only after the transfer curve, so that filtering weights
    // linear light and transparent pixels do not bleed into opaque ones.
    if (job.flags & kResampleAlphaPremultiplied)
        return;
    for (int32_t x = 0; x < width; ++x)
    {
        float* pixel = out + size_t(x) * size_t(channels);
        // For a pixel with alpha 0 the colour is scaled down by this tiny value, and the division
        // in EncodeRow brings it back. An integer alpha above 0 is too large for the addition to
        // change it. Float alphas are left exact, so there a colour with alpha 0 is lost.
        if (job.type != kResampleFloat)
            pixel[job.alpha] += kSmallAlpha;
        for (int32_t c = 0; c < channels; ++c)
            if (c != job.alpha)
                pixel[c] *= pixel[job.alpha];
    }
}

// The decoded row resampled horizontally into a line of output width.
void ResampleRow(const Job& job, float* line)
{
    const Axis& axis = job.horizontal;
    const int32_t channels = job.channels;
    // Both branches add into the line, so it has to start at zero.
    std::fill(line, line + size_t(axis.outputSize) * size_t(channels), 0.0f);
    if (axis.upsampled)
    {
        for (int32_t n = 0; n < axis.outputSize; ++n)
        {
            const Contributor& c = axis.contributors[n];
            float* out = line + size_t(n) * size_t(channels);
            for (int32_t j = 0; j < c.count; ++j)
            {
                // A pixel skipped by the zero edge mode is not made up for in the other weights,
                // so the result fades towards 0 at the border.
                const int32_t x = MapEdge(c.first + j, axis.inputSize, axis.edge);
                if (x < 0)
                    continue;
                const float* in = job.decoded + size_t(x) * size_t(channels);
                for (int32_t k = 0; k < channels; ++k)
                    out[k] += in[k] * c.weights[j];
            }
        }
        return;
    }
    for (int32_t i = 0; i < axis.contributorCount; ++i)
    {
        const Contributor& c = axis.contributors[i];
        // Contributors start margin pixels before the image; with a margin of 8, contributor 0 is
        // pixel -8 and contributor 8 is pixel 0.
        const int32_t x = MapEdge(i - axis.margin, axis.inputSize, axis.edge);
        if (x < 0)
            continue;
        const float* in = job.decoded + size_t(x) * size_t(channels);
        for (int32_t j = 0; j < c.count; ++j)
        {
            float* out = line + size_t(c.first + j) * size_t(channels);
            for (int32_t k = 0; k < channels; ++k)
                out[k] += in[k] * c.weights[j];
        }
    }
}

void EncodeRow(const Job& job, const float* line, int32_t y)
{
    const int32_t width = job.horizontal.outputSize;
    const int32_t channels = job.channels;
    float* values = job.encode;
    // Works on a copy, as the line is const and the division below changes the values.
    std::memcpy(values, line, size_t(width) * size_t(channels) * sizeof(float));
    if (!(job.flags & kResampleAlphaPremultiplied))
        for (int32_t x = 0; x < width; ++x)
        {
            float* pixel = values + size_t(x) * size_t(channels);
            const float alpha = pixel[job.alpha];
            // The division comes before the transfer curve, mirroring the order in DecodeRow. An
            // alpha of exactly 0 turns the colours into 0 rather than infinity.
            const float reciprocal = alpha != 0.0f ? 1.0f / alpha : 0.0f;
            for (int32_t c = 0; c < channels; ++c)
                if (c != job.alpha)
                    pixel[c] *= reciprocal;
        }
    uint8_t* out = job.output + size_t(y) * size_t(job.outputStride);
    for (int32_t x = 0; x < width; ++x)
        for (int32_t c = 0; c < channels; ++c)
        {
            const size_t index = size_t(x) * size_t(channels) + size_t(c);
            const bool curve = ChannelIsSRGB(job, c);
            float value = values[index];
            // Floats are stored without clamping, so values above 1 and negative ones from the
            // kernels' lobes survive.
            if (job.type == kResampleFloat)
            {
                if (curve)
                    value = LinearToSRGB(value);
                std::memcpy(out + index * 4, &value, 4);
                continue;
            }
            // LinearToSRGB8 does its own clamping and sends NaN to the bottom of its range.
            if (job.type == kResampleUInt8 && curve)
            {
                out[index] = LinearToSRGB8(value);
                continue;
            }
            value = std::clamp(value, 0.0f, 1.0f);  // NaN stays and becomes 0 below
            if (!(value >= 0.0f))
                value = 0.0f;
            if (curve)
                value = LinearToSRGB(value);
            switch (job.type)
            {
                case kResampleUInt8:
                    // Adding 0.5 rounds to nearest: 0.5 becomes 127.5, then 128.
                    out[index] = uint8_t(int(value * 255.0f + 0.5f));
                    break;
                case kResampleUInt16:
                {
                    const uint16_t v = uint16_t(int(value * 65535.0f + 0.5f));
                    std::memcpy(out + index * 2, &v, 2);
                    break;
                }
                default:
                {
                    // In double a linear 1.0 gives 4294967295.5, which truncates to the largest
                    // uint32 value. A float would round the factor up to 2^32 and overflow.
                    const uint32_t v = uint32_t(double(value) * 4294967295.0 + 0.5);
                    std::memcpy(out + index * 4, &v, 4);
                    break;
                }
            }
        }
}

size_t TypeSize(int32_t type)
{
    return type == kResampleUInt8 ? 1 : type == kResampleUInt16 ? 2 : 4;
}

// Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32.
size_t Align16(size_t size)
{
    return (size + 15) & ~size_t(15);
}
}

// Has to be 0 beyond what ResampleSupport returns for the same filter and s, since ranges and
// margins are derived from that. The x is measured in pixels of the smaller of the two images.
float ResampleKernel(int32_t filter, float x, float s)
{
    const float a = std::fabs(x);
    switch (filter)
    {
        case kResampleFilterBox:
            // A box with sloped sides, whose width depends on s. With s = 0.5 it is 1 up to 0.25,
            // falls through 0.5 at 0.5 and reaches 0 at 0.75.
            if (a >= 0.5f + s * 0.5f)
                return 0.0f;
            if (a <= 0.5f - s * 0.5f)
                return 1.0f;
            return (0.5f + s * 0.5f - a) / s;
        case kResampleFilterTriangle:
            return a <= 1.0f ? 1.0f - a : 0.0f;
        case kResampleFilterCubicBSpline:
            if (a < 1.0f)
                return (4.0f + x * x * (3.0f * a - 6.0f)) / 6.0f;
            if (a < 2.0f)
                return (8.0f + a * (-12.0f + a * (6.0f - a))) / 6.0f;
            return 0.0f;
        case kResampleFilterCatmullRom:
            // 1 at 0 and 0 at the other whole numbers, so a sample that falls exactly on an input
            // pixel keeps its value. Between 1 and 2 it is negative.
            if (a < 1.0f)
                return 1.0f - x * x * (2.5f - 1.5f * a);
            if (a < 2.0f)
                return 2.0f - a * (4.0f + a * (0.5f * a - 2.5f));
            return 0.0f;
        case kResampleFilterMitchell:
            return Mitchell(x);
        case kResampleFilterNonNegativeMitchell:
            // The offset is 2/27, more than the depth of Mitchell's dip. Over the kernel's width
            // of 4 it adds 8/27 to an area of 1, and the factor 27/35 brings the area back to 1.
            return a < 2.0f ? (Mitchell(x) + 0.074074075f) * 27.0f / 35.0f : 0.0f;
        default:
            return 0.0f;
    }
}

float ResampleSupport(int32_t filter, float s)
{
    switch (filter)
    {
        case kResampleFilterBox:
            return s * 0.5f + 0.5f;
        case kResampleFilterTriangle:
            return 1.0f;
        case kResampleFilterCubicBSpline:
        case kResampleFilterCatmullRom:
        case kResampleFilterMitchell:
        case kResampleFilterNonNegativeMitchell:
            return 2.0f;
        default:
            return 0.0f;
    }
}

int ResampleImage(const void* input, int32_t inputWidth, int32_t inputHeight, int32_t inputStride, void* output,
    int32_t outputWidth, int32_t outputHeight, int32_t outputStride, int32_t dataType, int32_t channelCount,
    int32_t alphaChannel, uint32_t flags, int32_t edgeHorizontal, int32_t edgeVertical, int32_t filterHorizontal,
    int32_t filterVertical, int32_t colorSpace, const ResampleAllocator& allocator)
{
    // Beyond the published checks, sizes, strides, types and edge modes are
    // checked too: every one of them steers a memory access.
    if (channelCount < 1 || channelCount > 64 || filterHorizontal < 0 || filterHorizontal > 6 || filterVertical < 0 ||
        filterVertical > 6 || alphaChannel >= channelCount)
        return 0;
    if (input == nullptr || output == nullptr || inputWidth <= 0 || inputHeight <= 0 || outputWidth <= 0 ||
        outputHeight <= 0 || dataType < kResampleUInt8 || dataType > kResampleFloat || edgeHorizontal < 1 ||
        edgeHorizontal > 4 || edgeVertical < 1 || edgeVertical > 4 || allocator.allocate == nullptr ||
        allocator.free == nullptr)
        return 0;
    // Row sizes are computed in size_t and limited to INT32_MAX, so that a tightly packed stride
    // fits its int32_t. A stride that is given must cover a whole row.
    const size_t pixelBytes = TypeSize(dataType) * size_t(channelCount);
    const size_t inputRow = pixelBytes * size_t(inputWidth);
    const size_t outputRow = pixelBytes * size_t(outputWidth);
    if (inputRow > size_t(INT32_MAX) || outputRow > size_t(INT32_MAX) || inputStride < 0 || outputStride < 0 ||
        (inputStride != 0 && size_t(inputStride) < inputRow) || (outputStride != 0 && size_t(outputStride) < outputRow))
        return 0;

    Job job {};
    job.input = static_cast<const uint8_t*>(input);
    job.output = static_cast<uint8_t*>(output);
    job.inputStride = inputStride != 0 ? inputStride : int32_t(inputRow);
    job.outputStride = outputStride != 0 ? outputStride : int32_t(outputRow);
    job.type = dataType;
    job.channels = channelCount;
    job.alpha = alphaChannel;
    // Without an alpha channel the premultiplied flag is forced on, which keeps DecodeRow and
    // EncodeRow from indexing a pixel with -1.
    job.flags = alphaChannel < 0 ? flags | kResampleAlphaPremultiplied | kResampleAlphaUsesColorSpace : flags;
    job.sRGB = colorSpace == kResampleSRGB;
    SetUpAxis(job.horizontal, inputWidth, outputWidth, filterHorizontal, edgeHorizontal);
    SetUpAxis(job.vertical, inputHeight, outputHeight, filterVertical, edgeVertical);

    // The ring of lines: horizontally resampled input rows when enlarging
    // vertically, output rows still collecting input rows when reducing.
    const int32_t ringSize = kMaxCoefficients + 1;
    const size_t lineFloats = size_t(outputWidth) * size_t(channelCount);
    // The cursor below hands out the pieces in exactly this order, so a change here needs the same
    // change there. The sums are sized for the longer output axis because both axes use them.
    const size_t sizes[] = {
        Align16(sizeof(Contributor) * size_t(job.horizontal.contributorCount)),
        Align16(sizeof(Contributor) * size_t(job.vertical.contributorCount)),
        Align16(sizeof(float) * size_t(std::max(outputWidth, outputHeight))),
        Align16(sizeof(float) * size_t(inputWidth) * size_t(channelCount)),
        Align16(sizeof(float) * lineFloats * size_t(ringSize)),
        Align16(sizeof(int32_t) * size_t(ringSize)),
        Align16(sizeof(float) * lineFloats),
        Align16(sizeof(float) * lineFloats),
    };
    size_t total = 0;
    for (size_t size : sizes)
        total += size;
    uint8_t* block = static_cast<uint8_t*>(allocator.allocate(total, allocator.userData));
    if (block == nullptr)
        return 0;
    std::memset(block, 0, total);
    uint8_t* cursor = block;
    job.horizontal.contributors = reinterpret_cast<Contributor*>(cursor);
    cursor += sizes[0];
    job.vertical.contributors = reinterpret_cast<Contributor*>(cursor);
    cursor += sizes[1];
    float* sums = reinterpret_cast<float*>(cursor);
    cursor += sizes[2];
    job.decoded = reinterpret_cast<float*>(cursor);
    cursor += sizes[3];
    float* ring = reinterpret_cast<float*>(cursor);
    cursor += sizes[4];
    int32_t* ringKeys = reinterpret_cast<int32_t*>(cursor);
    cursor += sizes[5];
    job.encode = reinterpret_cast<float*>(cursor);
    cursor += sizes[6];
    float* work = reinterpret_cast<float*>(cursor);

    ComputeContributors(job.horizontal, sums);
    ComputeContributors(job.vertical, sums);

    const Axis& vertical = job.vertical;
    // INT32_MIN marks an empty slot; no row index used here gets that low.
    std::fill(ringKeys, ringKeys + ringSize, INT32_MIN);
    if (vertical.upsampled)
    {
        // Gather: each output row sums the input rows of its range, resampled
        // horizontally on demand; a range never spans more rows than the ring.
        for (int32_t n = 0; n < outputHeight; ++n)
        {
            const Contributor& c = vertical.contributors[n];
            std::fill(work, work + lineFloats, 0.0f);
            for (int32_t j = 0; j < c.count; ++j)
            {
                const int32_t m = c.first + j;
                // Keeps the slot positive for rows above the image: row -2 goes to slot 7 of 9.
                const int32_t slot = ((m % ringSize) + ringSize) % ringSize;
                float* line = ring + size_t(slot) * lineFloats;
                // Successive output rows mostly share their input rows. From 2 to 4 rows with a
                // support of 2, output row 0 needs rows -2 to 1 and output row 1 needs -1 to 2, so
                // only row 2 is decoded anew. The key is the row before MapEdge.
                if (ringKeys[slot] != m)
                {
                    DecodeRow(job, m);
                    ResampleRow(job, line);
                    ringKeys[slot] = m;
                }
                for (size_t k = 0; k < lineFloats; ++k)
                    work[k] += line[k] * c.weights[j];
            }
            EncodeRow(job, work, n);
        }
    }
    else
    {
        // Scatter: each input row adds into the output rows it reaches; a row
        // is written once no later input row can reach it.
        auto outputRow = [&](int32_t n) {
            const int32_t slot = n % ringSize;
            float* line = ring + size_t(slot) * lineFloats;
            // The first use of an output row clears what an earlier row left in the slot. That
            // also makes a row that no input reached come out as zeros.
            if (ringKeys[slot] != n)
            {
                std::fill(line, line + lineFloats, 0.0f);
                ringKeys[slot] = n;
            }
            return line;
        };
        const float scale = vertical.scale;
        const float radius = ResampleSupport(vertical.filter, scale) / scale;
        int32_t nextToEmit = 0;
        for (int32_t i = 0; i < vertical.contributorCount; ++i)
        {
            // The first row before zeros were skipped and ranges cut grows with
            // i and is at most any later contributor's first row: rows below it
            // are complete.
            const float centre = float(i - vertical.margin) + 0.5f;
            const int32_t reachable = int32_t(std::floor((centre - radius) * scale + 0.5f));
            // From 100 to 25 rows with a support of 2, output row 0 is written when input row 10
            // comes up, the first whose reach starts at output row 1.
            for (; nextToEmit < std::min(reachable, outputHeight); ++nextToEmit)
                EncodeRow(job, outputRow(nextToEmit), nextToEmit);
            const Contributor& c = vertical.contributors[i];
            // Rows whose whole range was cut off need no decoding.
            if (c.count == 0)
                continue;
            // ResampleRow reads what DecodeRow left in job.decoded, so the two calls belong
            // together in this order.
            DecodeRow(job, i - vertical.margin);
            ResampleRow(job, work);
            for (int32_t j = 0; j < c.count; ++j)
            {
                float* out = outputRow(c.first + j);
                for (size_t k = 0; k < lineFloats; ++k)
                    out[k] += work[k] * c.weights[j];
            }
        }
        // The last output rows have no later contributor to push them out.
        for (; nextToEmit < outputHeight; ++nextToEmit)
            EncodeRow(job, outputRow(nextToEmit), nextToEmit);
    }
    allocator.free(block, allocator.userData);
    return 1;
}
