/*
 * Checks dilation, halving and channel reordering of texel images. Operate runs the tested
 * functions for either texel type and Reference computes the same result from explicit neighbour
 * lists; the main test demands exact equality between them. Both do all dilation passes first and
 * the halvings after. The random images come from fixed seeds, so a failure repeats, while the
 * remaining tests use small images whose results can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Platform/Enlighten/GeoHalf.h"
#include "Runtime/GI/TextureOperations.h"

namespace
{
// Operate passes vectors of this type as raw texel memory and picks the 8-bit function by its size
// of 4 bytes, so members must not be added or reordered.
struct Texel8
{
    uint8_t r, g, b, a;
    bool operator==(const Texel8&) const = default;
};

// Equality compares the half-float bit patterns, so 0 and -0 count as different texels.
struct TexelHalf
{
    uint16_t r, g, b, a;
    bool operator==(const TexelHalf&) const = default;
};

// The plain reference: the neighbourhoods as explicit offset lists, one texel
// at a time, for sizes of at least 2 x 2 that stay even at every halving.
std::vector<int> NeighbourOffsets(int x, int y, int w, int h)
{
    const bool top = y == 0, bottom = y == h - 1, left = x == 0, right = x == w - 1;
    // Corners are tested before edges because a corner also meets two edge conditions. For (0, 0)
    // in an image 8 wide the list is 0, 1, 8, 9.
    if (top && left)
        return {0, 1, w, w + 1};
    if (top && right)
        return {-1, 0, w - 1, w};
    if (bottom && left)
        return {-w, -w + 1, 0, 1};
    if (bottom && right)
        return {-w - 1, -w, -1, 0};
    if (top)
        return {-1, 0, 1, w - 1, w, w + 1};
    if (bottom)
        return {-w - 1, -w, -w + 1, -1, 0, 1};
    if (left)
        return {-w, -w + 1, 0, 1, w, w + 1};
    if (right)
        return {-w - 1, -w, -1, 0, w - 1, w};
    // Each list runs in row order, the order in which the tested code adds neighbours. Float sums
    // depend on that order, and the results are compared exactly. Offset 0 is harmless, as the
    // centre is uncovered whenever the list is used.
    return {-w - 1, -w, -w + 1, -1, 0, 1, w - 1, w, w + 1};
}

void ReadTexel(const Texel8& t, float v[4])
{
    v[0] = t.r / 255.0f;
    v[1] = t.g / 255.0f;
    v[2] = t.b / 255.0f;
    v[3] = t.a / 255.0f;
}
void ReadTexel(const TexelHalf& t, float v[4])
{
    v[0] = Geo::HalfToFloat(t.r);
    v[1] = Geo::HalfToFloat(t.g);
    v[2] = Geo::HalfToFloat(t.b);
    v[3] = Geo::HalfToFloat(t.a);
}
// Truncates instead of rounding, as the tested code does; rounding here would make results differ
// by one.
void StoreTexel(const float v[4], Texel8& t)
{
    t = {uint8_t(int(v[0] * 255.0f)), uint8_t(int(v[1] * 255.0f)), uint8_t(int(v[2] * 255.0f)),
        uint8_t(int(v[3] * 255.0f))};
}
void StoreTexel(const float v[4], TexelHalf& t)
{
    t = {Geo::FloatToHalf(v[0]), Geo::FloatToHalf(v[1]), Geo::FloatToHalf(v[2]), Geo::FloatToHalf(v[3])};
}
bool Covered(const Texel8& t) { return t.a != 0; }
// Decoding before the comparison makes -0 uncovered as well, although its bits are not zero.
bool Covered(const TexelHalf& t) { return Geo::HalfToFloat(t.a) != 0.0f; }

// The bytes are added as int, so four times 255 gives 1020 without wrapping; the shift then drops
// the fraction.
Texel8 Halve(const Texel8& a, const Texel8& b, const Texel8& c, const Texel8& d)
{
    return {uint8_t((a.r + b.r + c.r + d.r) >> 2), uint8_t((a.g + b.g + c.g + d.g) >> 2),
        uint8_t((a.b + b.b + c.b + d.b) >> 2), uint8_t((a.a + b.a + c.a + d.a) >> 2)};
}
// Adds in float in the order a, b, c, d and converts to half once per channel, so the bits can
// match the tested code.
TexelHalf Halve(const TexelHalf& a, const TexelHalf& b, const TexelHalf& c, const TexelHalf& d)
{
    float s[4][4], r[4];
    ReadTexel(a, s[0]);
    ReadTexel(b, s[1]);
    ReadTexel(c, s[2]);
    ReadTexel(d, s[3]);
    for (int k = 0; k < 4; ++k)
        r[k] = (s[0][k] + s[1][k] + s[2][k] + s[3][k]) * 0.25f;
    TexelHalf t;
    StoreTexel(r, t);
    return t;
}

// Dilates "passes" times, then halves "halvings" times. A null mask lets every covered neighbour
// count.
template<class T>
std::vector<T> Reference(std::vector<T> current, int w, int h, int halvings, int passes, const int32_t* mask)
{
    std::vector<T> next(current.size(), T {});
    for (int p = 0; p < passes; ++p)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const int i = y * w + x;
                // Covered texels are copied unchanged, so dilation never blurs the existing image.
                if (Covered(current[i]))
                {
                    next[i] = current[i];
                    continue;
                }
                float colour[3] = {0, 0, 0}, alpha = 0;
                int n = 0;
                for (int offset : NeighbourOffsets(x, y, w, h))
                {
                    const T& t = current[i + offset];
                    // The mask compares the neighbour's chart with the centre's; coverage alone is
                    // not enough when a mask is given.
                    if (!Covered(t) || (mask != nullptr && mask[i + offset] != mask[i]))
                        continue;
                    float v[4];
                    ReadTexel(t, v);
                    for (int k = 0; k < 3; ++k)
                        colour[k] += v[k] * v[3];
                    alpha += v[3];
                    ++n;
                }
                // An unreached texel keeps what "next" held. That is zero after the first pass and
                // the texel's source colour again after the second, because the buffers swap. The
                // exact comparison includes these hidden colours.
                if (n == 0)
                    continue;
                // Colour is divided by the alpha sum and alpha by the count. Since n is not zero
                // here, at least one covered neighbour was added.
                const float average[4] = {colour[0] / alpha, colour[1] / alpha, colour[2] / alpha, alpha / n};
                StoreTexel(average, next[i]);
            }
        // The swap comes after the whole image is done, so texels filled in this pass serve as
        // neighbours only from the next one.
        current.swap(next);
    }
    for (int k = 0; k < halvings; ++k)
    {
        std::vector<T> halved(size_t(w / 2) * size_t(h / 2));
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x)
            {
                const T* row0 = &current[size_t(2 * y * w + 2 * x)];
                halved[size_t(y * (w / 2) + x)] = Halve(row0[0], row0[1], row0[w], row0[w + 1]);
            }
        current = halved;
        w /= 2;
        h /= 2;
    }
    return current;
}

std::vector<Texel8> Random8(std::mt19937& random, size_t count)
{
    std::vector<Texel8> texels(count);
    for (Texel8& t : texels)
    {
        // Braces evaluate their elements left to right, so the draws go to the channels in a fixed
        // order.
        t = {uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())};
        // About half the texels become uncovered but keep their random colours, so a colour taken
        // from an uncovered neighbour would change the result.
        if (random() % 2 == 0)
            t.a = 0;
    }
    return texels;
}

std::vector<TexelHalf> RandomHalf(std::mt19937& random, size_t count)
{
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    std::vector<TexelHalf> texels(count);
    for (TexelHalf& t : texels)
    {
        // About half the alphas are uncovered, split between 0 and -0. The others lie between 0.01
        // and about 1.01, clear of zero, so they stay covered after conversion to half.
        const float alpha = random() % 2 == 0 ? (random() % 2 == 0 ? 0.0f : -0.0f) : value(random) * 0.25f + 0.01f;
        t = {Geo::FloatToHalf(value(random)), Geo::FloatToHalf(value(random)), Geo::FloatToHalf(value(random)),
            Geo::FloatToHalf(alpha)};
    }
    return texels;
}

std::vector<int32_t> RandomMask(std::mt19937& random, size_t count)
{
    std::vector<int32_t> mask(count);
    // Three chart numbers drawn per texel give neighbourhoods that mix the centre's chart with
    // others.
    for (int32_t& chart : mask)
        chart = int32_t(random() % 3);
    return mask;
}

// Runs the function for T and returns the result without its spare texel. The mask must have one
// entry per source texel, or be null.
template<class T>
std::vector<T> Operate(const std::vector<T>& source, int w, int h, int halvings, int passes, const int32_t* mask)
{
    const int outW = DownsampledSize(w, halvings), outH = DownsampledSize(h, halvings);
    // One spare texel after the result catches a write past its end.
    std::vector<T> out(size_t(outW) * size_t(outH) + 1, T {0x5A, 0x5A, 0x5A, 0x5A});
    const TextureOperationImage image {source.data(), w, h};
    if constexpr (sizeof(T) == 4)
        DilateAndDownsampleRGBA32(image, halvings, passes, out.data(), mask);
    else
        DilateAndDownsampleRGBAHalf(image, halvings, passes, out.data(), mask);
    // This must be an EXPECT: a fatal ASSERT does not compile in a function that returns a value.
    EXPECT_EQ((T {0x5A, 0x5A, 0x5A, 0x5A}), out.back());
    out.pop_back();
    return out;
}
}

TEST(GITextureOperations, MatchThePlainReferenceInBothFormats)
{
    struct Case
    {
        int width, height, halvings, passes;
        bool mask;
    };
    // Both sides stay even until the last halving, as Reference needs: 16 x 6 halved once is 8 x
    // 3, and 4 x 12 halved twice is 1 x 3.
    const Case cases[] = {{2, 2, 0, 1, false}, {2, 2, 1, 2, true}, {8, 8, 0, 0, false}, {8, 8, 3, 4, false},
        {8, 4, 2, 1, true}, {16, 6, 1, 3, true}, {6, 16, 1, 5, false}, {32, 32, 2, 8, true}, {4, 12, 2, 2, false}};
    std::mt19937 random(119);
    for (const Case& c : cases)
    {
        const size_t count = size_t(c.width) * size_t(c.height);
        // The mask is drawn even when the case does not use it, so switching a case's mask flag
        // leaves the random texels as they were.
        const std::vector<int32_t> mask = RandomMask(random, count);
        const int32_t* maskData = c.mask ? mask.data() : nullptr;
        const std::vector<Texel8> source8 = Random8(random, count);
        EXPECT_EQ(Reference(source8, c.width, c.height, c.halvings, c.passes, maskData),
            Operate(source8, c.width, c.height, c.halvings, c.passes, maskData))
            << c.width << "x" << c.height << " halvings " << c.halvings << " passes " << c.passes;
        const std::vector<TexelHalf> sourceHalf = RandomHalf(random, count);
        EXPECT_EQ(Reference(sourceHalf, c.width, c.height, c.halvings, c.passes, maskData),
            Operate(sourceHalf, c.width, c.height, c.halvings, c.passes, maskData))
            << c.width << "x" << c.height << " halvings " << c.halvings << " passes " << c.passes;
    }
}

TEST(GITextureOperations, DilationFillsFromCoveredNeighbours)
{
    // Two covered neighbours, red and blue, average with truncation.
    std::vector<Texel8> pair(4, Texel8 {});
    // Texel 0 is (0, 0) and texel 3 is (1, 1), so texel 1 at (1, 0) touches both. Red and blue
    // each average to half of 255, 127.5, which is cut to 127; alpha stays 255.
    pair[0] = {255, 0, 0, 255};
    pair[3] = {0, 0, 255, 255};
    EXPECT_EQ((Texel8 {127, 0, 127, 255}), Operate(pair, 2, 2, 0, 1, nullptr)[1]);

    // A band three texels wide fills one column from each side per pass.
    const int w = 7, h = 4;
    std::vector<Texel8> band(size_t(w * h), Texel8 {});
    for (int y = 0; y < h; ++y)
        for (int x : {0, 1, 5, 6})
            band[size_t(y * w + x)] = {200, 100, 50, 255};
    // Looks at row 0 only, which is enough because the band and the mask are the same in each row.
    auto uncoveredColumns = [&](const std::vector<Texel8>& image) {
        std::vector<int> columns;
        for (int x = 0; x < w; ++x)
            if (image[size_t(x)].a == 0)
                columns.push_back(x);
        return columns;
    };
    // Columns 2 and 4 fill from 1 and 5. Column 3 sees only columns that were uncovered when the
    // pass began, so it needs the second pass.
    EXPECT_EQ((std::vector<int> {3}), uncoveredColumns(Operate(band, w, h, 0, 1, nullptr)));
    EXPECT_TRUE(uncoveredColumns(Operate(band, w, h, 0, 2, nullptr)).empty());

    // With a chart mask, neighbours of other charts do not count.
    std::vector<int32_t> mask(size_t(w * h), 0);
    // Column 2 is now a chart of its own with no covered texel, so it cannot fill; column 4 still
    // fills from column 5.
    for (int y = 0; y < h; ++y)
        mask[size_t(y * w + 2)] = 1;
    const std::vector<Texel8> masked = Operate(band, w, h, 0, 1, mask.data());
    EXPECT_EQ((std::vector<int> {2, 3}), uncoveredColumns(masked));
    EXPECT_EQ(band[0], masked[4]);

    // Zero passes and zero halvings copy the source unchanged.
    EXPECT_EQ(band, Operate(band, w, h, 0, 0, nullptr));
}

TEST(GITextureOperations, HalvingTwiceAveragesAverages)
{
    std::vector<Texel8> image(16);
    for (int i = 0; i < 16; ++i)
        image[size_t(i)] = {uint8_t(i * 16 + 3), uint8_t(255 - i * 7), uint8_t(i), 255};
    // Truncates each 2 x 2 block before the blocks are averaged, as two separate halvings do. For
    // blue the blocks give 2, 4, 10 and 12, and their mean is 7.
    auto quad = [&](int x, int y, uint8_t Texel8::*channel) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                sum += image[size_t((y + dy) * 4 + x + dx)].*channel;
        return sum >> 2;
    };
    const std::vector<Texel8> result = Operate(image, 4, 4, 2, 0, nullptr);
    ASSERT_EQ(1u, result.size());
    for (uint8_t Texel8::*channel : {&Texel8::r, &Texel8::g, &Texel8::b, &Texel8::a})
        EXPECT_EQ((quad(0, 0, channel) + quad(2, 0, channel) + quad(0, 2, channel) + quad(2, 2, channel)) >> 2,
            result[0].*channel);
}

TEST(GITextureOperations, AnySizeStaysInsideTheImage)
{
    // Sizes the callers never pass: odd at some halving, or thinner than 2.
    // Each runs from an exactly sized heap copy, so a read past the end shows
    // under the address sanitizer; the result keeps floor(size / 2) per halving.
    struct Case
    {
        int width, height, halvings, passes;
    };
    const Case cases[] = {{1, 1, 0, 2}, {1, 1, 3, 1}, {1, 7, 1, 3}, {7, 1, 2, 3}, {5, 3, 1, 2}, {3, 5, 2, 2},
        {9, 9, 3, 4}, {2, 1, 1, 1}, {0, 4, 1, 1}};
    std::mt19937 random(7);
    for (const Case& c : cases)
    {
        const size_t count = size_t(c.width) * size_t(c.height);
        const std::vector<int32_t> mask = RandomMask(random, count);
        const std::vector<Texel8> source8 = Random8(random, count);
        const std::vector<TexelHalf> sourceHalf = RandomHalf(random, count);
        // Reference needs at least 2 x 2 texels and even halvings, so only the result sizes and
        // Operate's spare texel are checked here.
        const std::vector<Texel8> out8 = Operate(source8, c.width, c.height, c.halvings, c.passes, mask.data());
        const std::vector<TexelHalf> outHalf = Operate(sourceHalf, c.width, c.height, c.halvings, c.passes, nullptr);
        int w = c.width, h = c.height;
        // A side of 1 becomes 0 and the result is then empty; 5 x 3 halved once leaves 2 x 1.
        for (int k = 0; k < c.halvings; ++k)
            w /= 2, h /= 2;
        EXPECT_EQ(size_t(w) * size_t(h), out8.size()) << c.width << "x" << c.height;
        EXPECT_EQ(out8.size(), outHalf.size());
    }
    // A 3 x 1 line dilates from its ends.
    std::vector<Texel8> line = {{90, 0, 0, 255}, {}, {30, 0, 0, 255}};
    // The ends have equal alpha, so the middle red is the plain mean of 90 and 30.
    EXPECT_EQ((Texel8 {60, 0, 0, 255}), Operate(line, 3, 1, 0, 1, nullptr)[1]);
}

TEST(GITextureOperations, ARGBBecomesRGBA)
{
    std::vector<uint8_t> texels = {1, 2, 3, 4, 10, 20, 30, 40, 5, 6, 7, 8};
    ConvertARGB32ToRGBA32(texels.data(), 3, 1);
    EXPECT_EQ((std::vector<uint8_t> {2, 3, 4, 1, 20, 30, 40, 10, 6, 7, 8, 5}), texels);
    // A width of 0 must change nothing: the first byte stays 2 from the call before, where another
    // rotation would make it 3.
    ConvertARGB32ToRGBA32(texels.data(), 0, 5);
    EXPECT_EQ(2, texels[0]);
}
