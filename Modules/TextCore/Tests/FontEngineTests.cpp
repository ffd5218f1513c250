/*
 * Tests the native font engine from the bottom up: rectangle packing, the two distance-field
 * generators, then faces, lookups, kerning and drawing into an atlas. The pure functions are held
 * to worked numbers or a brute-force reference, the drawn glyphs to FreeType's own bitmaps. The
 * engine keeps a current face, its size and a last error code between calls, so a test loads a
 * face before it asks for glyphs, and loads it again after a mode that leaves it at a larger size.
 * The closing tests send damaged fonts and random markup through the same readers.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "Modules/TextCore/Native/FontEngine/FontEngine.h"
#include "Modules/TextCore/Native/FontEngine/FontEngineState.h"
#include "Modules/TextRendering/Tests/TextTestSupport.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Graphics/TextureFormat.h"

using namespace TextCore;
using namespace TextCore::FontEngine;

namespace
{
// Owns the rectangle arrays and counts that the engine works on through pointers. The vectors keep
// their size for life, so the count and not the vector's size tells how many entries are in use,
// and the struct has to outlive each view that Free or Used returns.
struct Lists
{
    std::vector<GlyphRect> freeRects;
    std::vector<GlyphRect> usedRects;
    int32_t freeCount = 0;
    int32_t usedCount = 0;
    Lists(int32_t width, int32_t height, size_t capacity = 64) : freeRects(capacity), usedRects(capacity)
    {
        // The whole bin starts as one free rectangle; the capacity must therefore be at least 1.
        freeRects[0] = GlyphRect{0, 0, width, height};
        freeCount = 1;
    }
    // The view carries the address of the count, so a packing call updates freeCount in place; its
    // last member is the capacity, the limit on what may be written.
    GlyphRectList Free() { return GlyphRectList{freeRects.data(), &freeCount, int32_t(freeRects.size())}; }
    GlyphRectList Used() { return GlyphRectList{usedRects.data(), &usedCount, int32_t(usedRects.size())}; }
};

bool SameRect(const GlyphRect& a, const GlyphRect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(GlyphPacking, BottomLeftPlacesThePaddedNode)
{
    struct Case
    {
        int32_t renderMode;
        int32_t bin;
        GlyphRect glyph, free0, free1, used;
    };
    // Smooth: the 10 x 12 glyph with padding 2 takes a 14 x 16 node, so the glyph sits at 2,2, and
    // what stays free is 256 - 16 = 240 rows above and 256 - 14 = 242 columns to the right. SDFAA
    // takes a node one larger each way, 15 x 17, with the glyph at 3,3, which leaves 255 - 17 =
    // 238 rows and 255 - 15 = 240 columns. The two free rectangles overlap in the far corner, as
    // each keeps its full length.
    const Case cases[] = {
        {kRenderSmooth, 256, {2, 2, 10, 12}, {0, 16, 256, 240}, {14, 0, 242, 256}, {0, 0, 14, 16}},
        {kRenderSDFAA, 255, {3, 3, 10, 12}, {0, 17, 255, 238}, {15, 0, 240, 255}, {0, 0, 15, 17}},
    };
    for (const Case& c : cases)
    {
        Lists lists(c.bin, c.bin);
        GlyphMarshallingStruct glyph;
        // Only the size matters on the way in; packing fills in the position.
        glyph.glyphRect = GlyphRect{0, 0, 10, 12};
        ASSERT_TRUE(TryPackGlyph(glyph, 2, kPackBottomLeftRule, c.renderMode, 256, 256, lists.Free(), lists.Used()));
        EXPECT_TRUE(SameRect(glyph.glyphRect, c.glyph));
        ASSERT_EQ(lists.freeCount, 2);
        // The order is part of the check: the piece above the node first, then the piece beside
        // it.
        EXPECT_TRUE(SameRect(lists.freeRects[0], c.free0));
        EXPECT_TRUE(SameRect(lists.freeRects[1], c.free1));
        ASSERT_EQ(lists.usedCount, 1);
        EXPECT_TRUE(SameRect(lists.usedRects[0], c.used));
    }
}

TEST(GlyphPacking, FillsFailsAndNeverOverflowsTheArrays)
{
    {
        // 14 x 16 is exactly the padded node, 10 + 2 * 2 by 12 + 2 * 2, so the placement uses up
        // the bin and no free rectangle remains.
        Lists lists(14, 16);
        GlyphMarshallingStruct glyph;
        glyph.glyphRect = GlyphRect{0, 0, 10, 12};
        ASSERT_TRUE(TryPackGlyph(glyph, 2, kPackBestShortSideFit, kRenderSmooth, 14, 16, lists.Free(), lists.Used()));
        EXPECT_EQ(lists.freeCount, 0);
    }
    // A 10 x 12 glyph cannot enter an 8 x 8 bin in any mode, and 7 lies outside the modes 0 to 4
    // that the next test packs with. A failed call must leave the lists and the glyph as they
    // were.
    for (int32_t mode : {0, 1, 2, 3, 4, 7})
    {
        Lists lists(8, 8);
        GlyphMarshallingStruct glyph;
        glyph.glyphRect = GlyphRect{0, 0, 10, 12};
        EXPECT_FALSE(TryPackGlyph(glyph, 0, mode, kRenderSmooth, 8, 8, lists.Free(), lists.Used()));
        EXPECT_EQ(lists.freeCount, 1);
        EXPECT_EQ(lists.usedCount, 0);
        EXPECT_EQ(glyph.glyphRect.x, 0);
    }
    // One free slot in the caller's array: the split needs two, so the placement fails untouched.
    Lists small(256, 256, 1);
    GlyphMarshallingStruct glyph;
    glyph.glyphRect = GlyphRect{0, 0, 10, 12};
    EXPECT_FALSE(TryPackGlyph(glyph, 0, kPackBottomLeftRule, kRenderSmooth, 256, 256, small.Free(), small.Used()));
    EXPECT_EQ(small.freeCount, 1);
    EXPECT_TRUE(SameRect(small.freeRects[0], GlyphRect{0, 0, 256, 256}));
    // A count larger than its array is read only as far as the array goes.
    small.freeCount = 1000;
    EXPECT_FALSE(TryPackGlyph(glyph, 0, kPackBottomLeftRule, kRenderSmooth, 256, 256, small.Free(), small.Used()));
}

TEST(GlyphPacking, EveryModePacksManyGlyphsWithoutOverlap)
{
    for (int32_t mode = 0; mode <= 4; ++mode)
    {
        // Free rectangles overlap, so one placement can split several of them and the list grows
        // faster than the glyphs; the larger capacity keeps a full list from being the cause of a
        // failure.
        Lists lists(256, 256, 1024);
        std::vector<GlyphRect> placed;
        for (int32_t i = 0; i < 60; ++i)
        {
            GlyphMarshallingStruct glyph;
            // Widths run from 5 to 17 and heights from 7 to 17, out of step with each other: glyph
            // 14 is 6 x 10.
            glyph.glyphRect = GlyphRect{0, 0, 5 + i % 13, 7 + (i * 7) % 11};
            ASSERT_TRUE(TryPackGlyph(glyph, 1, mode, kRenderSmooth, 256, 256, lists.Free(), lists.Used())) << mode;
            // Two rectangles overlap only when they cross on both axes. The comparisons are
            // strict, so glyphs that merely touch would pass.
            for (const GlyphRect& p : placed)
                EXPECT_FALSE(glyph.glyphRect.x < p.x + p.width && p.x < glyph.glyphRect.x + glyph.glyphRect.width &&
                    glyph.glyphRect.y < p.y + p.height && p.y < glyph.glyphRect.y + glyph.glyphRect.height);
            EXPECT_LE(glyph.glyphRect.x + glyph.glyphRect.width, 256);
            EXPECT_LE(glyph.glyphRect.y + glyph.glyphRect.height, 256);
            placed.push_back(glyph.glyphRect);
        }
    }
}

TEST(DistanceField, EdgeCasesOfBothGenerators)
{
    // An empty bitmap: 0 everywhere.
    std::vector<uint8_t> empty(4 * 4, 0);
    // 77 marks texels that nobody wrote, so that a written 0 can be told from an untouched one.
    std::vector<uint8_t> atlas(32 * 32, 77);
    // A 4 x 4 glyph at 8,8 with padding 3 covers 8 - 3 = 5 up to 8 + 4 + 3 = 15, the range the
    // loops read.
    GenerateSampledDistanceField(atlas.data(), int64_t(atlas.size()), 32, 8, 8, empty.data(), 4, 4, 4, 4, 1, 3);
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x)
            EXPECT_EQ(atlas[size_t(y * 32 + x)], 0);
    // The first generator left zeros here; without the refill the second would pass even if it
    // wrote nothing.
    std::fill(atlas.begin(), atlas.end(), 77);
    GenerateAntiAliasedDistanceField(atlas.data(), int64_t(atlas.size()), 32, 8, 8, empty.data(), 4, 4, 3);
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x)
            EXPECT_EQ(atlas[size_t(y * 32 + x)], 0);
    // A full 1 x 1 bitmap without padding: 255.
    const uint8_t one = 1;
    uint8_t texel = 0;
    // Without padding the scale is 255 / 2 a texel, and the nearest clear texel is 1 away: 127.5 +
    // 127.5 = 255.
    GenerateSampledDistanceField(&texel, 1, 1, 0, 0, &one, 1, 1, 1, 1, 1, 0);
    EXPECT_EQ(texel, 255);
    // A half-plane with padding 5: the texels beside the outline are 127.5 +/- 255 / 12.
    std::vector<uint8_t> half(10 * 10, 0);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 5; ++c)
            half[size_t(r * 10 + c)] = 1;
    std::vector<uint8_t> field(40 * 40, 0);
    GenerateSampledDistanceField(field.data(), int64_t(field.size()), 40, 10, 10, half.data(), 10, 10, 10, 10, 1, 5);
    // The bitmap starts at column 10 and its last set column is 4, so atlas column 14 is the last
    // inside and 15 the first outside. Each is 1 texel from the other side, and one texel is worth
    // 255 / (2 * 5 + 2) = 21.25. The stored bytes are 149 and 106.
    EXPECT_EQ(field[size_t(15 * 40 + 14)], uint8_t(127.5f + 21.25f + 0.5f));
    EXPECT_EQ(field[size_t(15 * 40 + 15)], uint8_t(127.5f - 21.25f + 0.5f));
    // Writes beyond the atlas are dropped.
    GenerateSampledDistanceField(field.data(), int64_t(field.size()), 40, 38, 38, half.data(), 10, 10, 10, 10, 1, 5);
    // The glyph reaches past the left edge as well as the top. No value is checked for these two
    // calls; they have to return without writing outside the buffer.
    GenerateAntiAliasedDistanceField(field.data(), int64_t(field.size()), 40, -3, 36, half.data(), 10, 10, 5);
}

// The sampled field as it was first computed, by brute force over each texel's
// window: the reference the transform must keep to.
uint8_t SampledFieldReference(const uint8_t* source, int32_t sourceWidth, int32_t sourceRows, int32_t factor, int32_t padding,
    int32_t c, int32_t r)
{
    // Grey levels for each source texel of distance, chosen so that padding + 1 atlas texels make
    // up half the range. With padding 3 and factor 8 that is 255 / 64, and 32 source texels give
    // 127.5.
    const float t = 255.0f / (float(2 * padding + 2) * float(factor));
    // The centre of an atlas texel in source coordinates. At factor 8 texel 0 has its centre at
    // 4.0, on the border between source texels 3 and 4, while source centres lie at halves; at odd
    // factors the centre falls on a source centre.
    const float cy = (float(r) + 0.5f) * float(factor), cx = (float(c) + 0.5f) * float(factor);
    // Stands for "none found". Its root times the scale is still far above 127.5, so the clamp
    // turns it into full distance.
    float nearestInside = 1e22f, nearestOutside = 1e22f;
    // The window runs over negative indexes and past the source's end too, hence the signed 64-bit
    // counters.
    for (int64_t k = int64_t(r - padding - 1) * factor; k <= int64_t(r + padding + 1) * factor; ++k)
        for (int64_t l = int64_t(c - padding - 1) * factor; l <= int64_t(c + padding + 1) * factor; ++l)
        {
            const float dy = cy - (float(k) + 0.5f), dx = cx - (float(l) + 0.5f);
            const float d2 = dy * dy + dx * dx;
            // Whatever lies beyond the source counts as clear, so a shape that fills its bitmap
            // still has an outline at the border.
            const bool inside = k >= 0 && k < sourceRows && l >= 0 && l < sourceWidth &&
                source[size_t(k) * size_t(sourceWidth) + size_t(l)] != 0;
            if (inside)
                nearestInside = std::min(nearestInside, d2);
            else
                nearestOutside = std::min(nearestOutside, d2);
        }
    // At equal distances the texel counts as inside, which puts it on the upper half of the range.
    const bool outside = nearestOutside < nearestInside;
    const float d = std::sqrt(outside ? nearestInside : nearestOutside);
    // Clamped to half the range, so that the sum below stays within 0 to 255.
    const float m = std::min(std::max(t * d, 0.0f), 127.5f);
    // Adding 0.5 before the cut to an integer rounds to the nearest level: 127.5 + 127.5 + 0.5 is
    // 255.5 and gives 255.
    return uint8_t(int32_t((outside ? 127.5f - m : 127.5f + m) + 0.5f));
}

// One byte a texel, 0 or 1, top row first and without gaps between rows. A width of 0 means that
// nothing was rendered.
struct OneBitGlyph
{
    std::vector<uint8_t> pixels;
    int32_t width = 0, rows = 0;
};

// A glyph of the built-in font rendered 1-bit at `pixels` per em.
OneBitGlyph RenderOneBit(uint32_t character, int32_t pixels)
{
    // Uses a FreeType library of its own, so the reference shapes depend neither on the engine's
    // state nor on the fixture. Any failure returns the empty glyph, which the caller catches by
    // its width.
    OneBitGlyph glyph;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return glyph;
    // The checks stop at the first failure, so a face that did not open is never sized or loaded
    // from. A width of 0 tells FreeType to use the height for both.
    if (FT_New_Face(library, SEDGE_DEFAULT_FONT_FILE, 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) == 0 &&
        FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0)
    {
        const FT_Bitmap& b = face->glyph->bitmap;
        glyph.width = int32_t(b.width);
        glyph.rows = int32_t(b.rows);
        glyph.pixels.resize(size_t(glyph.width) * size_t(glyph.rows));
        // FreeType packs eight texels a byte with the leftmost in the highest bit: column 10 is in
        // byte 1, shifted down by 7 - 2 = 5. Rows are pitch bytes apart, not width / 8, because
        // they may be padded.
        for (int32_t r = 0; r < glyph.rows; ++r)
            for (int32_t c = 0; c < glyph.width; ++c)
                glyph.pixels[size_t(r * glyph.width + c)] = (b.buffer[size_t(r) * size_t(std::abs(b.pitch)) + size_t(c >> 3)] >> (7 - (c & 7))) & 1;
    }
    // The face goes before the library it was made from, and is still null when the font file did
    // not open.
    if (face != nullptr)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return glyph;
}

// The transform keeps to the brute-force field within one step on real glyphs at
// every upsampling, small paddings and large, and on shapes at the source's edges;
// the largest case (68 pt, 8x, padding 13: a minute by brute force) is checked on
// every 23rd texel.
TEST(DistanceField, SampledFieldKeepsToTheBruteForceReference)
{
    struct Case
    {
        uint32_t character;
        int32_t pointSize, factor, padding;
        int32_t every; // texels checked: one in this many
    };
    const Case cases[] = {
        {'A', 24, 8, 4, 1}, {'g', 20, 16, 8, 1}, {'@', 12, 32, 5, 1}, {'O', 16, 16, 2, 1}, {'i', 30, 8, 0, 1},
        {'W', 10, 32, 8, 17}, {'%', 68, 8, 13, 23},
    };
    for (const Case& c : cases)
    {
        // The source is drawn larger by the factor: 24 points at 8x are 192 pixels per em, and
        // each atlas texel then stands for 8 x 8 source texels.
        const OneBitGlyph glyph = RenderOneBit(c.character, c.pointSize * c.factor);
        ASSERT_GT(glyph.width, 0) << char(c.character);
        // Rounded up, so that a partly covered last column or row still gets its texel: a width of
        // 130 at 8x needs 17 columns.
        const int32_t columns = (glyph.width + c.factor - 1) / c.factor, rows = (glyph.rows + c.factor - 1) / c.factor;
        const int32_t width = columns + 2 * c.padding, height = rows + 2 * c.padding;
        // The atlas has exactly the size of the field with its padding, so each texel has to be
        // written; a skipped one still holds 77.
        std::vector<uint8_t> atlas(size_t(width) * size_t(height), 77);
        GenerateSampledDistanceField(atlas.data(), int64_t(atlas.size()), width, c.padding, c.padding, glyph.pixels.data(), columns,
            rows, glyph.width, glyph.rows, c.factor, c.padding);
        int worst = 0, checked = 0;
        for (int32_t r = -c.padding; r < rows + c.padding; ++r)
            for (int32_t col = -c.padding; col < columns + c.padding; ++col)
            {
                // Counts texels in row order over the padded field and keeps one in c.every; a
                // value of 1 keeps them all.
                if (((r + c.padding) * width + col + c.padding) % c.every != 0)
                    continue;
                const uint8_t expected = SampledFieldReference(glyph.pixels.data(), glyph.width, glyph.rows, c.factor, c.padding, col, r);
                // Source rows run from the top down and atlas rows from the bottom up. With
                // padding 4 and 20 rows, source row 0 is at atlas row 23 and the padding row -4 at
                // 27, the last one.
                const uint8_t got = atlas[size_t((c.padding + rows - 1 - r) * width + col + c.padding)];
                worst = std::max(worst, std::abs(int(got) - int(expected)));
                ++checked;
            }
        EXPECT_LE(worst, 1) << char(c.character) << " " << c.pointSize << " pt x" << c.factor << " padding " << c.padding;
        // Keeps a thinned-out case from passing with hardly any texel compared.
        EXPECT_GT(checked, 20);
    }
    // Shapes the font does not draw: a bitmap filled to its edges, a lone texel, a
    // checkerboard, and a bitmap narrower than its texel columns say.
    struct Shape
    {
        // Here the texel columns and rows are given and not worked out from the width, so that a
        // shape can claim more atlas texels than its source fills.
        int32_t width, rows, columns, atlasRows, factor, padding;
        std::vector<uint8_t> pixels;
    };
    std::vector<Shape> shapes;
    shapes.push_back({16, 16, 2, 2, 8, 3, std::vector<uint8_t>(256, 1)});
    shapes.push_back({9, 9, 3, 3, 3, 4, std::vector<uint8_t>(81, 0)});
    // Index 40 is row 4, column 4 of the 9 x 9 bitmap, its centre.
    shapes.back().pixels[40] = 1;
    shapes.push_back({12, 12, 3, 3, 4, 2, std::vector<uint8_t>(144, 0)});
    // Odd sums of row and column are set, so each texel's direct neighbours have the opposite
    // value and the outline runs everywhere.
    for (int i = 0; i < 144; ++i)
        shapes.back().pixels[size_t(i)] = uint8_t((i / 12 + i % 12) % 2);
    // Two columns at 4x span 8 source texels but the bitmap has 5, so the last three must be taken
    // as clear and not read from the next row. The 7 rows fall one short of 8 in the same way.
    shapes.push_back({5, 7, 2, 2, 4, 3, std::vector<uint8_t>(35, 1)});
    for (const Shape& shape : shapes)
    {
        const int32_t width = shape.columns + 2 * shape.padding, height = shape.atlasRows + 2 * shape.padding;
        std::vector<uint8_t> atlas(size_t(width) * size_t(height), 77);
        GenerateSampledDistanceField(atlas.data(), int64_t(atlas.size()), width, shape.padding, shape.padding, shape.pixels.data(),
            shape.columns, shape.atlasRows, shape.width, shape.rows, shape.factor, shape.padding);
        for (int32_t r = -shape.padding; r < shape.atlasRows + shape.padding; ++r)
            for (int32_t col = -shape.padding; col < shape.columns + shape.padding; ++col)
            {
                const uint8_t expected = SampledFieldReference(shape.pixels.data(), shape.width, shape.rows, shape.factor, shape.padding, col, r);
                const uint8_t got = atlas[size_t((shape.padding + shape.atlasRows - 1 - r) * width + col + shape.padding)];
                EXPECT_LE(std::abs(int(got) - int(expected)), 1) << shape.width << "x" << shape.rows << " at " << col << "," << r;
            }
    }
}

// The sampled field of `pixels` against the brute force, texel by texel: the largest
// difference up to the first texel more than one step off, which is reported.
int WorstSampledFieldDifference(const std::vector<uint8_t>& pixels, int32_t width, int32_t rows, int32_t factor, int32_t padding, int n)
{
    // The texel counts are rounded up just as for real glyphs, and the atlas holds the field and
    // nothing else, so the comparison covers all of it.
    const int32_t columns = (width + factor - 1) / factor, atlasRows = (rows + factor - 1) / factor;
    const int32_t atlasWidth = columns + 2 * padding, atlasHeight = atlasRows + 2 * padding;
    std::vector<uint8_t> atlas(size_t(atlasWidth) * size_t(atlasHeight), 77);
    GenerateSampledDistanceField(atlas.data(), int64_t(atlas.size()), atlasWidth, padding, padding, pixels.data(), columns, atlasRows,
        width, rows, factor, padding);
    int worst = 0;
    for (int32_t r = -padding; r < atlasRows + padding; ++r)
        for (int32_t col = -padding; col < columns + padding; ++col)
        {
            const uint8_t expected = SampledFieldReference(pixels.data(), width, rows, factor, padding, col, r);
            const uint8_t got = atlas[size_t((padding + atlasRows - 1 - r) * atlasWidth + col + padding)];
            const int difference = std::abs(int(got) - int(expected));
            worst = std::max(worst, difference);
            // Stops at the first bad texel to keep one broken shape from flooding the log. The
            // returned value is then above 1, which the callers use to stop as well.
            if (difference > 1)
            {
                ADD_FAILURE() << "shape " << n << " (" << width << "x" << rows << ", x" << factor << ", padding " << padding << ") at "
                              << col << "," << r << ": " << int(got) << " against " << int(expected);
                return worst;
            }
        }
    return worst;
}

// Shapes built of rectangles: long runs of equal column heights (which the row
// envelope thins out), edges at the source's borders (whose beyond stands in by one
// column each side), texels whose nearest source texels are all clear (which skip
// the row's scan), at even and odd upsamplings; every texel against the brute force.
TEST(DistanceField, SampledFieldOfBlockShapesKeepsToTheBruteForceReference)
{
    // A fixed seed gives the same shapes on each run, so a reported shape number can be
    // reproduced. The generator's high bits are used because the low bits of such a generator
    // repeat quickly. next returns 0 to range - 1, and the range must not be 0.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    const int32_t factors[] = {1, 2, 3, 4, 5, 8, 16};
    int worst = 0;
    for (int n = 0; n < 280; ++n)
    {
        // The 280 shapes go through the seven factors in turn, 40 for each, with paddings from 0
        // to 4.
        const int32_t factor = factors[n % 7], padding = int32_t(next(5));
        // Larger factors get larger sources, as 20 source texels at 16x would make no more than
        // two atlas texels; 48 make three.
        const int32_t limit = factor >= 8 ? 48 : 20;
        const int32_t width = 1 + int32_t(next(uint32_t(limit))), rows = 1 + int32_t(next(uint32_t(limit)));
        std::vector<uint8_t> pixels(size_t(width) * size_t(rows), 0);
        // One to three rectangles, which may overlap and merge into one shape.
        for (uint32_t block = 0, blocks = 1 + next(3); block < blocks; ++block)
        {
            const int32_t x0 = int32_t(next(uint32_t(width))), y0 = int32_t(next(uint32_t(rows)));
            // Each block is at least one texel wide and is cut at the border: with width 10, a
            // start of 7 and a drawn length of 6, x1 is 10 and not 13. Blocks that end on the
            // border therefore come up often.
            const int32_t x1 = std::min(width, x0 + 1 + int32_t(next(uint32_t(width)))), y1 = std::min(rows, y0 + 1 + int32_t(next(uint32_t(rows))));
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x)
                    pixels[size_t(y) * size_t(width) + size_t(x)] = 1;
        }
        const int difference = WorstSampledFieldDifference(pixels, width, rows, factor, padding, n);
        worst = std::max(worst, difference);
        // The helper has already recorded the failure, so returning early does not hide it.
        if (difference > 1)
            return;
    }
    EXPECT_LE(worst, 1);
}

// Discs and slanted half-planes: column heights that rise and fall by every amount
// across a row, so that the envelope leaves out a column only where a neighbour is as
// near at every centre, whatever the column's place between the centres; at even
// upsamplings (a power of two or not) and one odd, every texel against the brute force.
TEST(DistanceField, SampledFieldOfSlopedShapesKeepsToTheBruteForceReference)
{
    uint32_t seed = 777;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    // Six factors over 120 shapes give 20 for each. As the shape kind follows the parity of n,
    // discs meet the factors 2, 4 and 8 and half-planes 3, 6 and 16; adding or removing a factor
    // changes that pairing.
    const int32_t factors[] = {2, 3, 4, 6, 8, 16};
    for (int n = 0; n < 120; ++n)
    {
        const int32_t factor = factors[n % 6], padding = int32_t(next(5));
        const int32_t width = 8 + int32_t(next(56)), rows = 8 + int32_t(next(56));
        const float x0 = float(next(uint32_t(width))), y0 = float(next(uint32_t(rows)));
        // From 2 up to one more than the longer side, so some discs are small and others cover the
        // whole bitmap.
        const float radius = 2.0f + float(next(uint32_t(std::max(width, rows))));
        // The half added to dy keeps it from being 0, so the half-plane has a direction even when
        // dx is 0.
        const float dx = float(int32_t(next(21)) - 10), dy = float(int32_t(next(21)) - 10) + 0.5f;
        std::vector<uint8_t> pixels(size_t(width) * size_t(rows), 0);
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                const float u = float(x) - x0, v = float(y) - y0;
                // Even shapes are discs around x0,y0; odd ones are the side of a slanted line
                // through that point where the product is negative.
                pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(n % 2 == 0 ? u * u + v * v < radius * radius : u * dx + v * dy < 0.0f);
            }
        if (WorstSampledFieldDifference(pixels, width, rows, factor, padding, n) > 1)
            return;
    }
}

TEST(DistanceField, EdgeDistanceFunction)
{
    // Along an axis the result is 0.5 less the third argument, here 0.5 - 0.25. It is 0 at one
    // half in the diagonal case too, positive below and negative above, which the last two lines
    // check for a slanted direction.
    EXPECT_FLOAT_EQ(EdgeDistance(0.0f, 1.0f, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(EdgeDistance(1.0f, 1.0f, 0.5f), 0.0f);
    EXPECT_GT(EdgeDistance(1.0f, 2.0f, 0.05f), 0.0f);
    EXPECT_LT(EdgeDistance(1.0f, 2.0f, 0.95f), 0.0f);
}

// Each test gets the base fixture's font and makes its own atlases and lists; the engine's current
// face is shared, so a test has to load the face it needs first.
struct FontEngineTest : texttest::TextTest
{
    Texture2D* Atlas(int32_t size = 256, int32_t format = kTexFormatAlpha8)
    {
        Texture2D* t = Make<Texture2D>();
        t->CreatePixelStorage(size, size, format, 0, 1, 1);
        t->SetIsReadable(true);
        // Clears the new texture's pixels; the tests that count ink or compare whole atlases rely
        // on starting from 0.
        ResetAtlasTexture(t);
        return t;
    }
    // Character `c` of the test font at `size`, added in `mode` to a fresh 256 x 256 atlas.
    Texture2D* AddOne(char c, int32_t size, int32_t mode, int32_t padding, GlyphMarshallingStruct& glyph)
    {
        // Returns null when the face does not load or the glyph does not fit, so callers check the
        // result before they read pixels. The lists live only for this call; the place of the
        // glyph comes back in its rectangle.
        if (LoadFontFace(font, size) != 0)
            return nullptr;
        Texture2D* atlas = Atlas();
        Lists lists(256, 256);
        if (!TryAddGlyphToTexture(GetGlyphIndex(uint32_t(c)), padding, kPackBestShortSideFit, lists.Free(), lists.Used(), mode,
                atlas, glyph))
            return nullptr;
        return atlas;
    }
    TextRendering::Font* Other()
    {
        TextRendering::Font* f = MakeFont(30);
        return f;
    }
};

TEST_F(FontEngineTest, LoadingSwitchesTheCurrentFaceAndSize)
{
    // A second font, so that the loads below switch between two faces and return to the first.
    TextRendering::Font* b = Other();
    EXPECT_EQ(LoadFontFace(nullptr, 12), kFontEngineNoFont);
    ASSERT_EQ(LoadFontFace(font, 20), 0);
    ASSERT_EQ(LoadFontFace(b, 30), 0);
    ASSERT_EQ(LoadFontFace(font, 20), 0);
    // The size has to follow the switch back: 20 again and not the 30 of the font loaded in
    // between.
    EXPECT_EQ(GetCurrentPointSize(), 20);
    FaceInfo info;
    ASSERT_EQ(GetFaceInfo(info), 0);
    EXPECT_EQ(info.pointSize, 20);
    EXPECT_STREQ(info.familyName.c_str(), "Liberation Sans");
    // Capitals stand higher than lowercase letters, whose height is the mean line.
    EXPECT_GT(info.capLine, info.meanLine);
    EXPECT_GT(info.meanLine, 0.0f);
    EXPECT_GT(info.tabWidth, 0.0f);
    EXPECT_LT(info.descentLine, 0.0f);
    // The strikethrough is derived from the mean line: a mean line of 10 would put it at 4.
    EXPECT_FLOAT_EQ(info.strikethroughOffset, info.meanLine / 2.5f);
}

// A font's face goes with the font: fonts made, loaded and destroyed one after
// another leave no face and no copy of their data behind, and the current face of
// a destroyed font is no face.
TEST_F(FontEngineTest, ADestroyedFontsFaceGoesWithIt)
{
    auto makeLoadAndDestroy = [&] {
        TextRendering::Font* f = Other();
        ASSERT_EQ(LoadFontFace(f, 24), 0);
        // The id of the font's texture is read before the list is cut, since it is the last entry.
        // Both entries are taken off the fixture's list because the two objects are destroyed by
        // hand here.
        const int32_t texture = created[created.size() - 1];
        created.resize(created.size() - 2);
        DestroyObjectImmediate(f);
        DestroyObjectImmediate(Object::IDToPointer(texture));
        FaceInfo info;
        // The destroyed font was the current one, so asking for its face information must report
        // no face and not read freed memory.
        EXPECT_EQ(GetFaceInfo(info), kFontEngineNoFace);
    };
    makeLoadAndDestroy(); // what the first load makes once
    // Measured after one full round, so that memory set up once and kept on purpose does not count
    // as growth.
    const size_t before = GetMemoryManager().GetTotalAllocatedMemory();
    for (int i = 0; i < 20; ++i)
        makeLoadAndDestroy();
    // Each face kept would keep its copy of the font's data.
    EXPECT_LT(GetMemoryManager().GetTotalAllocatedMemory(), before + texttest::LiberationSansBytes().size()) << "kept: "
        << (GetMemoryManager().GetTotalAllocatedMemory() - before);
    // The fixture's own font loads as before.
    EXPECT_EQ(LoadFontFace(font, 20), 0);
}

TEST_F(FontEngineTest, CorruptDataLeavesNoEntry)
{
    TextRendering::Font* bad = Make<TextRendering::Font>();
    // 64 equal bytes form no font that FreeType could open.
    bad->GetImpl()->m_FontData.assign(64, uint8_t(0xAB));
    const int32_t first = LoadFontFace(bad, 12);
    EXPECT_NE(first, 0);
    // The second load must fail with the same error as the first. A failed load that left an entry
    // behind would answer from that empty entry with a different code.
    EXPECT_EQ(LoadFontFace(bad, 12), first);
    EXPECT_NE(first, kFontEngineEmptyCacheEntry);
}

// A glyph read from a damaged location table asks for a bitmap far beyond the
// largest font texture: every load that renders leaves it out before rendering
// (hundreds of megabytes otherwise), and the font's other glyphs still come.
TEST_F(FontEngineTest, AGlyphBeyondTheLargestTextureIsNotRendered)
{
    const std::vector<uint8_t> bytes = texttest::LiberationSansWithShiftedGlyphLocations();
    ASSERT_FALSE(bytes.empty());
    TextRendering::Font* damaged = Make<TextRendering::Font>();
    damaged->GetImpl()->m_FontData.assign(bytes.begin(), bytes.end());
    BaseAllocator* allocator = GetMemoryManager().GetAllocator(kMemFont);
    ASSERT_NE(allocator, nullptr);
    const uint32_t chars[] = {'A', 'V', 'g', 'j', ' ', 0x25A1, 0xE9, '_', 'W'};
    for (int32_t size : {4, 24})
        for (int32_t mode : {kRenderSmooth, kRenderRaster, kRenderSDFAA, kRenderSDF})
        {
            SCOPED_TRACE(testing::Message() << "size " << size << ", mode " << mode);
            ASSERT_EQ(LoadFontFace(damaged, size), 0);
            // The recorded peak may already be above what is allocated now, from earlier work, so
            // the limit is the larger of that peak and 64 MB over the present amount. Only a new,
            // large allocation can pass it.
            const size_t before =
                std::max(allocator->GetPeakAllocatedMemorySize(), allocator->GetAllocatedMemorySize() + (size_t(64) << 20));
            std::vector<uint32_t> indexes;
            int32_t rendered = 0;
            for (uint32_t c : chars)
            {
                GlyphMarshallingStruct glyph;
                // Counted and not asserted, because a damaged glyph may rightly be refused; the
                // test only asks that some still come.
                rendered += TryGetGlyphWithUnicodeValue(c, FT_LOAD_RENDER, glyph) ? 1 : 0;
                indexes.push_back(GetGlyphIndex(c));
            }
            Texture2D* atlas = Atlas();
            Lists lists(256, 256);
            std::vector<GlyphMarshallingStruct> glyphs(indexes.size());
            // The count goes in as the number of indexes and comes back as the number of glyphs
            // placed, which is what the render call below may read.
            int32_t count = int32_t(indexes.size());
            TryAddGlyphsToTexture(indexes.data(), 2, kPackBestShortSideFit, lists.Free(), lists.Used(), mode, atlas,
                glyphs.data(), count, count);
            // The return values of both drawing calls are ignored, as refused glyphs are expected
            // here; what counts is the memory they took.
            RenderGlyphsToTexture(glyphs.data(), count, 2, mode, atlas);
            EXPECT_LE(allocator->GetPeakAllocatedMemorySize(), before) << "a glyph's bitmap took more than 64 MB";
            EXPECT_GT(rendered, 0);
            GlyphMarshallingStruct a;
            // Looked up again after the refused glyphs, to show that they did not spoil the face
            // for a good one.
            EXPECT_TRUE(TryGetGlyphWithUnicodeValue('A', FT_LOAD_RENDER, a));
            EXPECT_GT(a.glyphRect.width, 0);
        }
}

TEST_F(FontEngineTest, GlyphLookups)
{
    ASSERT_EQ(LoadFontFace(font, 24), 0);
    GlyphMarshallingStruct glyph;
    // The 4 is FreeType's FT_LOAD_RENDER.
    ASSERT_TRUE(TryGetGlyphWithUnicodeValue('A', 4, glyph));
    EXPECT_NE(glyph.index, 0u);
    EXPECT_EQ(GetGlyphIndex('A'), glyph.index);
    EXPECT_GT(glyph.glyphRect.width, 0);
    EXPECT_FLOAT_EQ(glyph.scale, 1.0f);
    // The same struct is passed again on purpose: a failed lookup must set its index back to 0 and
    // not leave that of 'A'.
    EXPECT_FALSE(TryGetGlyphWithUnicodeValue(0x4E00, 4, glyph));
    EXPECT_EQ(glyph.index, 0u);
    EXPECT_TRUE(TryGetGlyphWithUnicodeValue(0x25A1, 4, glyph));
    // By index, 0 is a valid request and gives the missing-glyph shape; only the lookup by
    // character treats it as not found.
    EXPECT_TRUE(TryGetGlyphWithIndexValue(0, 4, glyph));
}

TEST_F(FontEngineTest, KerningTableAndSizeZero)
{
    ASSERT_EQ(LoadFontFace(font, 0), 0);
    const uint32_t indexes[] = {GetGlyphIndex('A'), GetGlyphIndex('V'), GetGlyphIndex('T'), GetGlyphIndex('o')};
    dynamic_array<GlyphPairAdjustmentRecord> records(kMemTempAlloc);
    // Starts at -1 so that a call that never set the count would be seen.
    int32_t count = -1;
    const int32_t result = GetGlyphPairAdjustmentTable(indexes, 4, records, count);
    ASSERT_TRUE(result == 0 || result == kFontEngineNoKerning);
    EXPECT_EQ(count, int32_t(records.size()));
    // Four glyphs make at most 4 * 4 = 16 ordered pairs.
    EXPECT_LE(count, 16);
    // Size 0 gives the values no point size to scale by; a division by it would show up here as
    // infinity or NaN.
    for (const GlyphPairAdjustmentRecord& r : records)
        EXPECT_TRUE(std::isfinite(r.firstAdjustmentRecord.glyphValueRecord.xAdvance));
}

TEST_F(FontEngineTest, AddingGlyphsDrawsThemInTheirRectangles)
{
    ASSERT_EQ(LoadFontFace(font, 32), 0);
    Texture2D* atlas = Atlas();
    Lists lists(256, 256);
    GlyphMarshallingStruct glyph;
    ASSERT_TRUE(TryAddGlyphToTexture(GetGlyphIndex('A'), 2, kPackBestShortSideFit, lists.Free(), lists.Used(),
        kRenderSmooth, atlas, glyph));
    EXPECT_GT(glyph.glyphRect.width, 10);
    const uint8_t* pixels = atlas->GetWritableImageData(0);
    int inside = 0, outside = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            // Nothing may be drawn in the padding either, since the rectangle is the glyph's own
            // without its 2 texels of padding.
            const bool in = x >= glyph.glyphRect.x && x < glyph.glyphRect.x + glyph.glyphRect.width &&
                y >= glyph.glyphRect.y && y < glyph.glyphRect.y + glyph.glyphRect.height;
            (in ? inside : outside) += pixels[y * 256 + x] != 0;
        }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
    // The space: true, an empty rectangle, neither list changed.
    const int32_t freeBefore = lists.freeCount, usedBefore = lists.usedCount;
    ASSERT_TRUE(TryAddGlyphToTexture(GetGlyphIndex(' '), 2, kPackBestShortSideFit, lists.Free(), lists.Used(),
        kRenderSmooth, atlas, glyph));
    EXPECT_EQ(glyph.glyphRect.width, 0);
    EXPECT_EQ(lists.freeCount, freeBefore);
    EXPECT_EQ(lists.usedCount, usedBefore);
}

// 1-bit glyphs land in the atlas texel for texel as FreeType's own conversion of
// the same bitmap unpacks them (rows bottom up, set bits as 255), at widths below,
// at and past whole bytes.
TEST_F(FontEngineTest, RasterGlyphsMatchFreeTypesUnpacking)
{
    // The engine's state gives access to the very face it drew from, so the glyph can be loaded
    // again at the same size.
    FontEngineState& s = GetFontEngineState();
    // The flags have to produce the same bitmap as the raster mode; with hinting the outline could
    // move and texels would differ.
    const FT_Int32 flags = FT_LOAD_TARGET_MONO | FT_LOAD_RENDER | FT_LOAD_NO_HINTING;
    int checked = 0;
    for (int32_t size : {9, 16, 31, 57, 90})
        for (char c : std::string("AgW@|i%"))
        {
            GlyphMarshallingStruct glyph;
            // With padding 0 and a fresh atlas for each glyph, the packed rectangle is just the
            // bitmap's size, as checked below.
            Texture2D* atlas = AddOne(c, size, kRenderRaster, 0, glyph);
            ASSERT_NE(atlas, nullptr) << size << " " << c;
            const uint32_t index = glyph.index;
            ASSERT_EQ(FT_Load_Glyph(s.face, index, flags), 0);
            FT_Bitmap gray;
            FT_Bitmap_Init(&gray);
            // The conversion writes one byte a texel, 0 or 1, into a buffer of its own; an
            // alignment of 1 adds no padding to the rows.
            ASSERT_EQ(FT_Bitmap_Convert(s.library, &s.face->glyph->bitmap, &gray, 1), 0);
            ASSERT_EQ(int32_t(gray.width), glyph.glyphRect.width) << size << " " << c;
            ASSERT_EQ(int32_t(gray.rows), glyph.glyphRect.height) << size << " " << c;
            const uint8_t* pixels = atlas->GetWritableImageData(0);
            int mismatches = 0;
            for (int32_t i = 0; i < int32_t(gray.rows); ++i)
                for (int32_t j = 0; j < int32_t(gray.width); ++j)
                {
                    const uint8_t expected = gray.buffer[size_t(i) * size_t(gray.pitch) + size_t(j)] ? 255 : 0;
                    // FreeType's row 0 is the top and goes to the rectangle's last atlas row: at y
                    // 5 with 20 rows, row 0 is at 24 and row 19 at 5.
                    const int32_t y = glyph.glyphRect.y + int32_t(gray.rows) - 1 - i, x = glyph.glyphRect.x + j;
                    mismatches += pixels[y * 256 + x] != expected;
                }
            EXPECT_EQ(mismatches, 0) << size << " " << c;
            // Counts the bitmaps wider than one byte that end inside a byte. The final check makes
            // sure that enough of them occurred, should the sizes or letters change.
            checked += int(gray.width) > 8 && gray.width % 8 != 0;
            // Frees the buffer the conversion made; without it each glyph would leak one.
            FT_Bitmap_Done(s.library, &gray);
        }
    EXPECT_GT(checked, 10);
}

// The sampled fields read the glyph as bits, packed a word at a time from
// FreeType's rows: the atlas they draw is the field of FreeType's own unpacking,
// at widths on and off the byte and word boundaries.
TEST_F(FontEngineTest, SampledFieldGlyphsMatchFreeTypesUnpacking)
{
    FontEngineState& s = GetFontEngineState();
    int checked = 0;
    // The factor has to match the mode, as it sets both the size the glyph was rendered at and the
    // number of atlas texels expected.
    for (const auto& [mode, factor] : {std::pair{kRenderSDF, 1}, std::pair{kRenderSDF8, 8}, std::pair{kRenderSDF16, 16}})
        for (int32_t size : {9, 23, 40})
            for (char c : std::string("AgW@|i%"))
            {
                GlyphMarshallingStruct glyph;
                Texture2D* atlas = AddOne(c, size, mode, 4, glyph);
                ASSERT_NE(atlas, nullptr) << size << " " << c;
                const uint32_t index = glyph.index;
                // The face stays at the size the mode rendered at.
                ASSERT_EQ(FT_Load_Glyph(s.face, index, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER), 0);
                FT_Bitmap gray;
                FT_Bitmap_Init(&gray);
                ASSERT_EQ(FT_Bitmap_Convert(s.library, &s.face->glyph->bitmap, &gray, 1), 0);
                const int32_t width = int32_t(gray.width), rows = int32_t(gray.rows);
                std::vector<uint8_t> pixels(size_t(width) * size_t(rows));
                // The generator takes tightly packed rows, so the copy goes row by row and drops
                // any bytes the pitch adds.
                for (int32_t i = 0; i < rows; ++i)
                    std::memcpy(pixels.data() + size_t(i) * size_t(width), gray.buffer + size_t(i) * size_t(gray.pitch), size_t(width));
                FT_Bitmap_Done(s.library, &gray);
                std::vector<uint8_t> expected(256 * 256, 0);
                // The rectangle's corner is that of the glyph without padding; the generator
                // writes the 4 texels around it itself. The padding must equal the one given to
                // AddOne.
                GenerateSampledDistanceField(expected.data(), int64_t(expected.size()), 256, glyph.glyphRect.x, glyph.glyphRect.y,
                    pixels.data(), (width + factor - 1) / factor, (rows + factor - 1) / factor, width, rows, factor, 4);
                const uint8_t* drawn = atlas->GetWritableImageData(0);
                // Compares the whole atlas, so a stray texel far from the glyph fails as well as a
                // wrong one inside it.
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), drawn)) << mode << " " << size << " " << c;
                // Counts bitmaps that need more than one 64-bit word and end in the middle of a
                // byte, where a slip in the packing of bits would show.
                checked += width > 64 && width % 64 != 0 && width % 8 != 0;
            }
    EXPECT_GT(checked, 10);
}

TEST_F(FontEngineTest, BatchOf125MatchesSingleAdds)
{
    ASSERT_EQ(LoadFontFace(font, 12), 0);
    std::vector<uint32_t> indexes;
    // Characters 33 to 126 give 94 indexes; from 127 on the count jumps to 0xC0 and takes 31 more,
    // up to 0xDE, which skips the control characters.
    for (uint32_t c = 33; indexes.size() < 125; ++c)
        indexes.push_back(GetGlyphIndex(c < 127 ? c : 0xC0 + (c - 127)));
    Texture2D* batch = Atlas(512);
    Lists batchLists(512, 512, 1024);
    std::vector<GlyphMarshallingStruct> out(128);
    int32_t count = 125;
    ASSERT_TRUE(TryAddGlyphsToTexture(indexes.data(), 1, kPackBestShortSideFit, batchLists.Free(), batchLists.Used(),
        kRenderSDFAA, batch, out.data(), int32_t(out.size()), count));
    EXPECT_EQ(count, 125);

    Texture2D* split = Atlas(512);
    Lists splitLists(512, 512, 1024);
    std::vector<GlyphMarshallingStruct> out2(128);
    // The same 125 glyphs in the same order, split as 124 in a batch and the last one alone, with
    // lists of its own so that the two runs do not affect each other.
    int32_t first = 124;
    ASSERT_TRUE(TryAddGlyphsToTexture(indexes.data(), 1, kPackBestShortSideFit, splitLists.Free(), splitLists.Used(),
        kRenderSDFAA, split, out2.data(), int32_t(out2.size()), first));
    GlyphMarshallingStruct last;
    ASSERT_TRUE(TryAddGlyphToTexture(indexes[124], 1, kPackBestShortSideFit, splitLists.Free(), splitLists.Used(),
        kRenderSDFAA, split, last));
    EXPECT_TRUE(SameRect(last.glyphRect, out[124].glyphRect));
    // Equal rectangles alone would not show a difference in drawing, so all 512 x 512 texels are
    // compared too.
    EXPECT_EQ(0, std::memcmp(batch->GetWritableImageData(0), split->GetWritableImageData(0), 512 * 512));
}

TEST_F(FontEngineTest, FullAtlasKeepsWhatFitted)
{
    ASSERT_EQ(LoadFontFace(font, 40), 0);
    std::vector<uint32_t> indexes;
    for (char c : std::string("ABCDEFGHIJKLMNOP"))
        indexes.push_back(GetGlyphIndex(uint32_t(c)));
    Texture2D* atlas = Atlas(64);
    Lists lists(64, 64);
    std::vector<GlyphMarshallingStruct> out(16);
    int32_t count = int32_t(indexes.size());
    // Sixteen letters at 40 points cannot share a 64 x 64 atlas. The call returns false, yet the
    // count tells how many were placed, and those results stay valid for the caller.
    EXPECT_FALSE(TryAddGlyphsToTexture(indexes.data(), 1, kPackBestShortSideFit, lists.Free(), lists.Used(),
        kRenderSmooth, atlas, out.data(), 16, count));
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 16);
    EXPECT_EQ(out[0].index, indexes[0]);
}

TEST_F(FontEngineTest, UpsampledFieldLeavesTheFaceLarger)
{
    ASSERT_EQ(LoadFontFace(font, 12), 0);
    Texture2D* atlas = Atlas();
    Lists lists(255, 255);
    GlyphMarshallingStruct glyph;
    ASSERT_TRUE(TryAddGlyphToTexture(GetGlyphIndex('B'), 3, kPackBestShortSideFit, lists.Free(), lists.Used(),
        kRenderSDF8, atlas, glyph));
    FaceInfo info;
    GetFaceInfo(info);
    // The mode renders at eight times the loaded size, 12 * 8 = 96, and leaves the face there.
    EXPECT_EQ(info.pointSize, 96);
    // The glyph itself is reported at the requested size: an advance near 8 for 12 points, not the
    // 64 or so of the enlarged face.
    EXPECT_NEAR(glyph.metrics.horizontalAdvance, 8.0f, 1.5f);
    EXPECT_LE(glyph.glyphRect.height, 12);
    // Loading again is what brings the size back; a caller that reads metrics after such a mode
    // has to do the same.
    ASSERT_EQ(LoadFontFace(font, 12), 0);
    GetFaceInfo(info);
    EXPECT_EQ(info.pointSize, 12);
}

TEST_F(FontEngineTest, RefusedTexturesAndFailedGlyphs)
{
    ASSERT_EQ(LoadFontFace(font, 24), 0);
    Lists lists(256, 256);
    GlyphMarshallingStruct glyph;
    EXPECT_FALSE(TryAddGlyphToTexture(GetGlyphIndex('A'), 1, 0, lists.Free(), lists.Used(), kRenderSmooth, nullptr,
        glyph));
    Texture2D* rgba = Atlas(64, kTexFormatRGBA32);
    EXPECT_FALSE(TryAddGlyphToTexture(GetGlyphIndex('A'), 1, 0, lists.Free(), lists.Used(), kRenderSmooth, rgba,
        glyph));
    // This texture never got pixel storage, so there is nothing to draw into.
    Texture2D* noPixels = Make<Texture2D>();
    EXPECT_FALSE(TryAddGlyphToTexture(GetGlyphIndex('A'), 1, 0, lists.Free(), lists.Used(), kRenderSmooth, noPixels,
        glyph));
    // All three refusals must come before anything is packed, or the lists would hold room for
    // glyphs that were never drawn.
    EXPECT_EQ(lists.usedCount, 0);

    Texture2D* atlas = Atlas(64);
    GlyphMarshallingStruct records[2];
    // Far above any glyph index in the font, so the load fails and the error comes back while the
    // atlas stays blank.
    records[0].index = 0x7FFFFFF;
    records[0].glyphRect = GlyphRect{0, 0, 10, 10};
    // Drawn at its own size near the corner: clipped to the atlas.
    records[1].index = GetGlyphIndex('W');
    records[1].glyphRect = GlyphRect{60, 60, 2, 2};
    const int32_t error = RenderGlyphsToTexture(records, 1, 0, kRenderSmooth, atlas);
    EXPECT_NE(error, 0);
    const uint8_t* pixels = atlas->GetWritableImageData(0);
    for (int i = 0; i < 64 * 64; ++i)
        ASSERT_EQ(pixels[i], 0);
    EXPECT_EQ(RenderGlyphsToTexture(records + 1, 1, 0, kRenderSmooth, atlas), 0);
    // The W is larger than its 2 x 2 rectangle at 60,60, so it runs to the atlas's last texel, and
    // the part beyond is cut off.
    EXPECT_NE(pixels[63 * 64 + 63], 0);
    // Only empty rectangles: nothing drawn, the last error code unchanged.
    GlyphMarshallingStruct blank;
    EXPECT_EQ(RenderGlyphsToTexture(&blank, 1, 0, kRenderSmooth, atlas), GetLastErrorCode());
}
} // namespace

#include <random>

#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/TextFormatting.h"

namespace
{
// Damaged font files through every reader of font data: the dynamic font's
// memory face, metrics and glyph renders, and the font engine's face, face
// information, glyphs, kerning table and atlas drawing.
TEST_F(FontEngineTest, RandomDamageOfFontFilesNeverCrashes)
{
    const std::vector<uint8_t>& valid = texttest::LiberationSansBytes();
    gameobject_test::LogCapture log;
    for (uint32_t round = 0; round < 40; ++round)
    {
        // The seeds depend only on the round, so a failing round can be run again with the same
        // damage.
        std::vector<uint8_t> damaged = storage_tests::Damage(valid, 4242 + round);
        // Damage deep inside the tables too, not only near the start.
        std::mt19937 random(round);
        // The damage may leave no bytes at all, and the remainder by a size of 0 below would be
        // undefined.
        for (int k = 0; k < 16 && !damaged.empty(); ++k)
            damaged[random() % damaged.size()] = uint8_t(random());
        TextRendering::Font* f = Make<TextRendering::Font>();
        f->SetName("Damaged");
        Texture2D* t = TextRendering::MakeDynamicFont(*f, damaged.data(), damaged.size(), "Damaged Sans", 20);
        // The texture is put on the fixture's list, as MakeDynamicFont creates it outside Make.
        created.push_back(t->GetInstanceID());
        f->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        const std::vector<uint16_t> text = texttest::U16("AVgj_W%@ \xe9");
        // The style argument goes through 0 to 3 as the rounds advance, so each style meets ten
        // damaged fonts.
        f->GetImpl()->RequestCharactersInTexture(text.data(), text.size(), 0, round & 3, nullptr, 1.0f);
        // Whether a damaged font loads is left open, and none of the results below are checked:
        // the test passes when each call returns.
        if (LoadFontFace(f, 20) == 0)
        {
            FaceInfo info;
            GetFaceInfo(info);
            std::vector<uint32_t> indexes;
            for (uint16_t c : text)
                indexes.push_back(GetGlyphIndex(c));
            dynamic_array<GlyphPairAdjustmentRecord> pairs(kMemTempAlloc);
            int32_t count = 0;
            GetGlyphPairAdjustmentTable(indexes.data(), int32_t(indexes.size()), pairs, count);
            Texture2D* atlas = Atlas(128);
            Lists lists(127, 127);
            std::vector<GlyphMarshallingStruct> glyphs(indexes.size());
            int32_t added = int32_t(indexes.size());
            TryAddGlyphsToTexture(indexes.data(), 2, 0, lists.Free(), lists.Used(), kRenderSDFAA, atlas, glyphs.data(),
                added, added);
        }
        TextRendering::FlushTextMeshGenerators();
    }
}

TEST_F(FontEngineTest, RandomMarkupParsesAndLaysOut)
{
    // Whole tags, closing tags and bare pieces such as "<" and "=" are mixed, so that random joins
    // give unbalanced, crossed and cut-off markup.
    const std::string tags[] = {"<b>", "</b>", "<i>", "</i>", "<color=#f00>", "</color>", "<size=40>", "</size>",
        "<material=3>", "</material>", "<quad size=9 width=2>", "<a href=1>", "</a>", "<", ">", "=", " ", "\t", "\n", "x"};
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round)
    {
        // Zero to eleven pieces; the empty text is one of the cases.
        std::string text;
        for (int k = int(random() % 12); k > 0; --k)
            text += tags[random() % (sizeof(tags) / sizeof(tags[0]))];
        TextRendering::TextGeneratorSettings s;
        // Widths from 0 to 199, so a line may have no room at all. The second height is the
        // largest float, and adding to or scaling such a value can overflow to infinity.
        s.extents = Vector2f(float(random() % 200), (random() & 1) ? 40.0f : 3.4028235e38f);
        s.alignment = int32_t(random() % 4);
        s.snapToPixels = (random() & 1) != 0;
        texttest::Layout l(*font->GetImpl(), text.c_str(), s, false);
        l.generator.GenerateWithLinks();
        const Rectf b = l.generator.GetTextBounds();
        // One infinite or undefined value in the layout's sums would spread into the bounds, so
        // checking them covers the whole layout; the text is printed to reproduce it.
        EXPECT_TRUE(std::isfinite(b.width) && std::isfinite(b.height)) << text;
    }
}
} // namespace
