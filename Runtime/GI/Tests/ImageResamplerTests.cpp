/*
 * Compares the engine's image resampler with stb_image_resize and checks its kernels, alpha
 * handling and refusals. A Resize row describes one call; Ours and Stb run it through the two
 * implementations on the same random input, and Sample reads both results back as numbers. Ours
 * also passes in a counting allocator, so each call through it checks that memory taken is given
 * back. The stb code is compiled in here through its implementation macro, which must be defined
 * before the include.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/GI/ImageResampler.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace
{
struct CountingHeap
{
    int allocations = 0;
    int frees = 0;
    bool fail = false;
};

// The callbacks capture nothing and reach the counters through the user pointer, so the heap has
// to outlive the returned allocator.
ResampleAllocator Heap(CountingHeap& heap)
{
    return ResampleAllocator {[](size_t size, void* user) -> void* {
                                  CountingHeap& h = *static_cast<CountingHeap*>(user);
                                  // Counted before the failure check, so a refused request shows
                                  // up in allocations but not in frees.
                                  ++h.allocations;
                                  return h.fail ? nullptr : std::malloc(size);
                              },
        [](void* block, void* user) {
            ++static_cast<CountingHeap*>(user)->frees;
            std::free(block);
        },
        &heap};
}

size_t TypeSize(int type)
{
    return type == kResampleUInt8 ? 1 : type == kResampleUInt16 ? 2 : 4;
}

// Floats are drawn from 0 to 1, since random bits could form NaN or infinity; for the integer
// types any bit pattern will do.
std::vector<uint8_t> RandomImage(std::mt19937& random, int width, int height, int channels, int type)
{
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * size_t(channels) * TypeSize(type));
    if (type == kResampleFloat)
    {
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (size_t i = 0; i < bytes.size(); i += 4)
        {
            const float v = value(random);
            std::memcpy(&bytes[i], &v, 4);
        }
    }
    else
        for (uint8_t& b : bytes)
            b = uint8_t(random());
    return bytes;
}

// The index counts samples, not bytes. memcpy avoids reading a wider type through a byte pointer,
// and a double holds each of these types exactly, uint32 included.
double Sample(const std::vector<uint8_t>& bytes, size_t index, int type)
{
    switch (type)
    {
        case kResampleUInt8: return bytes[index];
        case kResampleUInt16:
        {
            uint16_t v;
            std::memcpy(&v, &bytes[index * 2], 2);
            return v;
        }
        case kResampleUInt32:
        {
            uint32_t v;
            std::memcpy(&v, &bytes[index * 4], 4);
            return v;
        }
        default:
        {
            float v;
            std::memcpy(&v, &bytes[index * 4], 4);
            return v;
        }
    }
}

// The tables fill this by position, so a new or moved field shifts the values in every row. alpha
// is the index of the alpha channel, or -1 for none.
struct Resize
{
    int inW, inH, outW, outH, type, channels, alpha;
    uint32_t flags;
    int edgeH, edgeV, filterH, filterV, colorSpace;
};

std::vector<uint8_t> Ours(const Resize& r, const std::vector<uint8_t>& input, int* result = nullptr)
{
    // The 0xCD filling makes bytes that the resampler leaves alone recognisable.
    std::vector<uint8_t> output(size_t(r.outW) * size_t(r.outH) * size_t(r.channels) * TypeSize(r.type), 0xCD);
    CountingHeap heap;
    const int ok = ResampleImage(input.data(), r.inW, r.inH, 0, output.data(), r.outW, r.outH, 0, r.type, r.channels,
        r.alpha, r.flags, r.edgeH, r.edgeV, r.filterH, r.filterV, r.colorSpace, Heap(heap));
    if (result != nullptr)
        *result = ok;
    else
        EXPECT_EQ(1, ok);
    // This says something only on success, when exactly one allocation is allowed; after a refusal
    // both sides are the same number. The balance check below counts in both cases.
    EXPECT_EQ(ok ? 1 : heap.allocations, heap.allocations);
    EXPECT_EQ(heap.allocations, heap.frees);
    return output;
}

std::vector<uint8_t> Stb(const Resize& r, const std::vector<uint8_t>& input)
{
    std::vector<uint8_t> output(size_t(r.outW) * size_t(r.outH) * size_t(r.channels) * TypeSize(r.type), 0xCD);
    // Our numbers are cast straight to stb's enums, so types, edges, filters and colour spaces
    // must keep the same values there. A stride of 0 means tightly packed rows.
    EXPECT_EQ(1, stbir_resize(input.data(), r.inW, r.inH, 0, output.data(), r.outW, r.outH, 0, stbir_datatype(r.type),
                     r.channels, r.alpha, int(r.flags), stbir_edge(r.edgeH), stbir_edge(r.edgeV),
                     stbir_filter(r.filterH), stbir_filter(r.filterV), stbir_colorspace(r.colorSpace), nullptr));
    return output;
}
}

TEST(GIImageResampler, AgreesWithStbWithinRounding)
{
    // Every filter stb shares with us, up and down, every edge mode, sRGB and
    // linear, premultiplied or not, one to many channels.
    const Resize cases[] = {
        {16, 16, 37, 23, kResampleUInt8, 4, 3, 0, 1, 1, 0, 0, kResampleSRGB},
        {40, 30, 13, 7, kResampleUInt8, 4, 3, 0, 1, 1, 0, 0, kResampleSRGB},
        {40, 30, 13, 7, kResampleUInt8, 3, -1, 0, 2, 3, 1, 2, kResampleLinear},
        {9, 11, 31, 5, kResampleUInt8, 1, -1, 0, 3, 4, 3, 4, kResampleLinear},
        {64, 8, 8, 64, kResampleUInt8, 2, 1, 1, 1, 2, 5, 4, kResampleSRGB},
        {20, 20, 20, 20, kResampleUInt8, 4, 0, 2, 4, 1, 5, 3, kResampleSRGB},
        {33, 17, 16, 34, kResampleUInt16, 4, 3, 0, 1, 4, 4, 5, kResampleLinear},
        {33, 17, 66, 9, kResampleUInt16, 3, -1, 0, 3, 1, 2, 3, kResampleSRGB},
        {12, 12, 100, 3, kResampleFloat, 4, 3, 0, 1, 1, 1, 1, kResampleLinear},
        {50, 50, 7, 11, kResampleFloat, 5, 2, 0, 2, 3, 3, 5, kResampleSRGB},
        {50, 3, 17, 9, kResampleFloat, 1, -1, 0, 4, 4, 4, 2, kResampleLinear},
        {7, 9, 3, 40, kResampleUInt32, 2, -1, 0, 1, 1, 5, 3, kResampleLinear},
        {300, 2, 1, 1, kResampleUInt8, 4, 3, 0, 1, 1, 2, 2, kResampleLinear},
    };
    // One generator feeds the rows in order, so a row added in the middle gives the later ones
    // other images. As an example of reading a row, the third shrinks 40 x 30 to 13 x 7 with three
    // channels, no alpha, filter 1 across and filter 2 down.
    std::mt19937 random(1337);
    for (const Resize& r : cases)
    {
        const std::vector<uint8_t> input = RandomImage(random, r.inW, r.inH, r.channels, r.type);
        const std::vector<uint8_t> ours = Ours(r, input), stb = Stb(r, input);
        const size_t count = ours.size() / TypeSize(r.type);
        // One step of an integer type (uint32 passes through floats: 2^-20 of
        // its range); for floats a small relative error.
        const double step = r.type == kResampleUInt32 ? 4096.0 : 1.0;
        // Errors are kept as a fraction of the tolerance, which lets one limit of 1.0 serve all
        // types. A uint32 sample may be off by 2^32 / 2^20 = 4096.
        double worst = 0.0;
        for (size_t i = 0; i < count; ++i)
        {
            const double a = Sample(ours, i, r.type), b = Sample(stb, i, r.type);
            const double tolerance = r.type == kResampleFloat ? 1e-4 * std::max(1.0, std::fabs(b)) : step;
            worst = std::max(worst, std::fabs(a - b) / tolerance);
        }
        EXPECT_LE(worst, 1.0) << r.inW << "x" << r.inH << " -> " << r.outW << "x" << r.outH << " type " << r.type
                              << " filters " << r.filterH << "," << r.filterV;
    }
}

TEST(GIImageResampler, KernelsSumToOneAndTheSeventhStaysPositive)
{
    // Filters 2-6 at unit scale: shifted copies of the kernel sum to one (off
    // the integers, where the seventh jumps to 0).
    for (int filter = 2; filter <= 6; ++filter)
        for (float x = 0.0625f; x < 1.0f; x += 0.0625f)
        {
            float sum = 0.0f;
            for (int i = -3; i <= 3; ++i)
                sum += ResampleKernel(filter, x + float(i), 1.0f);
            EXPECT_NEAR(1.0f, sum, 1e-5f) << filter << " at " << x;
        }
    float smallest = 1.0f;
    for (float x = 0.0f; x < 2.0f; x += 0.001f)
        smallest = std::min(smallest, ResampleKernel(kResampleFilterNonNegativeMitchell, x, 1.0f));
    EXPECT_NEAR(0.029f, smallest, 0.002f);
    // This kernel does not fade out to 0: just inside 2 it is still about 0.057, then it drops at
    // once. That is why the sums above avoid whole numbers.
    EXPECT_NEAR(0.057f, ResampleKernel(kResampleFilterNonNegativeMitchell, 1.9999f, 1.0f), 0.002f);
    EXPECT_EQ(0.0f, ResampleKernel(kResampleFilterNonNegativeMitchell, 2.0f, 1.0f));
    // The box at a scale of one half covers [-0.75, 0.75] with ramps of width 0.5.
    EXPECT_EQ(1.0f, ResampleKernel(kResampleFilterBox, 0.25f, 0.5f));
    // The ramp falls from 1 at 0.25 to 0 at 0.75, so at 0.5 it is (0.75 - 0.5) / 0.5 = 0.5.
    EXPECT_FLOAT_EQ(0.5f, ResampleKernel(kResampleFilterBox, 0.5f, 0.5f));
    EXPECT_EQ(0.0f, ResampleKernel(kResampleFilterBox, 0.75f, 0.5f));
}

TEST(GIImageResampler, FilterChoicesAndAlphaHandling)
{
    std::mt19937 random(5);
    // Equal sizes with the default filter use the Mitchell filter.
    const std::vector<uint8_t> image = RandomImage(random, 10, 10, 4, kResampleUInt8);
    Resize same {10, 10, 10, 10, kResampleUInt8, 4, 3, 0, 1, 1, 0, 0, kResampleLinear};
    Resize mitchell = same, catmull = same;
    mitchell.filterH = mitchell.filterV = kResampleFilterMitchell;
    catmull.filterH = catmull.filterV = kResampleFilterCatmullRom;
    EXPECT_EQ(Ours(mitchell, image), Ours(same, image));
    // Without this check, the equality above could hold merely because the filter makes no
    // difference at equal sizes.
    EXPECT_NE(Ours(catmull, image), Ours(same, image));

    // A step reduced: the seventh filter stays between the sides, Mitchell overshoots both.
    std::vector<float> step(64);
    for (int x = 0; x < 64; ++x)
        step[size_t(x)] = x < 32 ? 0.2f : 0.8f;
    std::vector<uint8_t> stepBytes(step.size() * 4);
    std::memcpy(stepBytes.data(), step.data(), stepBytes.size());
    // Height stays 1 and the vertical filter is fixed, so only the horizontal filter varies.
    // Returns the smallest and the largest of the 25 results.
    auto reduced = [&](int filter) {
        const Resize r {64, 1, 25, 1, kResampleFloat, 1, -1, 0, 1, 1, filter, 1, kResampleLinear};
        const std::vector<uint8_t> out = Ours(r, stepBytes);
        std::vector<float> values(25);
        std::memcpy(values.data(), out.data(), out.size());
        return std::make_pair(*std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end()));
    };
    const auto [low6, high6] = reduced(kResampleFilterNonNegativeMitchell);
    EXPECT_GE(low6, 0.2f - 1e-6f);
    EXPECT_LE(high6, 0.8f + 1e-6f);
    const auto [low5, high5] = reduced(kResampleFilterMitchell);
    // Mitchell's negative lobes must carry it past both sides, which shows that this step is hard
    // enough for the limits on the other filter to mean something.
    EXPECT_LT(low5, 0.2f - 1e-4f);
    EXPECT_GT(high5, 0.8f + 1e-4f);

    // One channel that is the alpha resamples as a plain channel.
    const std::vector<uint8_t> gray = RandomImage(random, 13, 9, 1, kResampleUInt8);
    Resize asAlpha {13, 9, 29, 4, kResampleUInt8, 1, 0, 0, 1, 1, 0, 0, kResampleLinear};
    Resize plain = asAlpha;
    plain.alpha = -1;
    EXPECT_EQ(Ours(plain, gray), Ours(asAlpha, gray));

    // Colours survive an alpha of 0 everywhere.
    std::vector<uint8_t> clear;
    for (int i = 0; i < 6 * 6; ++i)
        clear.insert(clear.end(), {100, 150, 200, 0});
    // Weighting colours by an alpha of 0 and dividing it out again would lose them, so the
    // resampler has to treat this case specially. The colours may be off by one, but alpha must
    // stay exactly 0.
    const std::vector<uint8_t> enlarged =
        Ours(Resize {6, 6, 15, 11, kResampleUInt8, 4, 3, 0, 1, 1, 0, 0, kResampleSRGB}, clear);
    for (size_t i = 0; i < enlarged.size(); i += 4)
    {
        ASSERT_NEAR(100, enlarged[i], 1);
        ASSERT_NEAR(150, enlarged[i + 1], 1);
        ASSERT_NEAR(200, enlarged[i + 2], 1);
        ASSERT_EQ(0, enlarged[i + 3]);
    }
}

TEST(GIImageResampler, RefusesBadArgumentsAndLeavesTheOutput)
{
    const Resize good {8, 8, 4, 4, kResampleUInt8, 4, 3, 0, 1, 1, 0, 0, kResampleLinear};
    // Each entry breaks one field of an otherwise good call, so each refusal has a single cause.
    // With four channels, for instance, alpha may be 0 to 3, and 4 is the first index outside.
    std::vector<Resize> bad(9, good);
    bad[0].channels = 65;
    bad[1].filterH = 7;
    bad[2].filterV = -1;
    bad[3].alpha = 4;
    bad[4].channels = 0;
    bad[5].outW = 0;
    bad[6].inH = -3;
    bad[7].edgeH = 5;
    bad[8].type = 4;
    std::mt19937 random(9);
    // Sized for four channels, 8 * 8 * 4 = 256 bytes. The 65-channel call would need 4,160, so it
    // must be refused before the input is read.
    const std::vector<uint8_t> input = RandomImage(random, 8, 8, 4, kResampleUInt8);
    for (const Resize& r : bad)
    {
        int result = -1;
        const std::vector<uint8_t> out = Ours(r, input, &result);
        EXPECT_EQ(0, result);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xCD; }));
    }
    // A stride shorter than a row, and an allocation that fails.
    std::vector<uint8_t> out(64, 0xCD);
    CountingHeap heap;
    // A row takes 8 * 4 = 32 bytes, so 31 is one too short. This must be refused before
    // allocating, since the single allocation counted below belongs to the second call.
    EXPECT_EQ(0, ResampleImage(input.data(), 8, 8, 31, out.data(), 4, 4, 0, kResampleUInt8, 4, 3, 0, 1, 1, 0, 0, 0,
                     Heap(heap)));
    heap.fail = true;
    EXPECT_EQ(0, ResampleImage(input.data(), 8, 8, 0, out.data(), 4, 4, 0, kResampleUInt8, 4, 3, 0, 1, 1, 0, 0, 0,
                     Heap(heap)));
    EXPECT_EQ(1, heap.allocations);
    // A null block from a failed allocation must not be handed to the free callback.
    EXPECT_EQ(0, heap.frees);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xCD; }));
}
