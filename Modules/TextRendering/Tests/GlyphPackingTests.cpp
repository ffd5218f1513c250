// The glyph packer's texel bitmap answers exactly what a pass over the placed
// rectangles answers: whether a slot is free, and where a slot slides to.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Modules/TextRendering/Public/Font.h"

using TextRendering::TexturePacking;

namespace
{
bool FreeByRects(const TexturePacking& p, int32_t x, int32_t y, int32_t w, int32_t h)
{
    for (const TexturePacking::Rect& r : p.placed)
        if (x < r.x + r.width && r.x < x + w && y < r.y + r.height && r.y < y + h)
            return false;
    return true;
}

TEST(GlyphPacking, TexelBitmapAgreesWithThePlacedRectangles)
{
    std::mt19937 random(18111);
    // Cells across word boundaries and the odd sizes a reset can leave.
    for (uint32_t cell : {64u, 100u, 128u, 200u})
    {
        TexturePacking p;
        p.ResetCell();
        p.PrepareOccupancy(cell);
        std::uniform_int_distribution<int32_t> pos(0, int32_t(cell) - 1), size(1, 40);
        for (int placed = 0; placed < 60; ++placed)
        {
            const int32_t w = size(random), h = size(random), x = pos(random), y = pos(random);
            if (x + w > int32_t(cell) || y + h > int32_t(cell) || !FreeByRects(p, x, y, w, h))
                continue;
            ASSERT_TRUE(p.IsFree(x, y, w, h));
            p.placed.push_back(TexturePacking::Rect{x, y, w, h});
            p.Occupy(p.placed.back());
        }
        for (int query = 0; query < 3000; ++query)
        {
            const int32_t w = size(random), h = size(random);
            const int32_t x = std::min(pos(random), int32_t(cell) - w), y = std::min(pos(random), int32_t(cell) - h);
            if (x < 0 || y < 0)
                continue;
            const bool free = FreeByRects(p, x, y, w, h);
            ASSERT_EQ(p.IsFree(x, y, w, h), free) << cell << ": " << x << "," << y << " " << w << "x" << h;
            if (!free)
                continue;
            // Where a free slot stops sliding left, then down.
            int32_t left = 0;
            for (const TexturePacking::Rect& r : p.placed)
                if (r.y < y + h && y < r.y + r.height && r.x + r.width <= x)
                    left = std::max(left, r.x + r.width);
            ASSERT_EQ(p.LeftStop(x, y, h), left) << cell << ": " << x << "," << y;
            int32_t down = 0;
            for (const TexturePacking::Rect& r : p.placed)
                if (r.x < left + w && left < r.x + r.width && r.y + r.height <= y)
                    down = std::max(down, r.y + r.height);
            ASSERT_EQ(p.DownStop(left, y, w), down) << cell << ": " << left << "," << y;
        }
        // A new cell starts empty.
        p.ResetCell();
        EXPECT_TRUE(p.IsFree(0, 0, int32_t(cell), int32_t(cell)));
    }
}
} // namespace
