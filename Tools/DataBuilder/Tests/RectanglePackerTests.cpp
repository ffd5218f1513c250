// The atlas page packer: page sizes for a few known sets, and for seeded random
// sets that every rectangle with its padding lies on the page without touching
// another, and that the same input always gives the same places.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Tools/DataBuilder/RectanglePacker.h"

namespace
{
using Sizes = std::vector<std::pair<int32_t, int32_t>>;

// Two rectangles overlap when their ranges cross on both axes. The comparisons are strict, so
// shared edges don't count: with ax 0, aw 10 and bx 10, the test 10 < 10 fails and the two merely
// touch.
bool Overlap(int32_t ax, int32_t ay, int32_t aw, int32_t ah, int32_t bx, int32_t by, int32_t bw, int32_t bh)
{
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}
} // namespace

// The table checks page sizes and refusals; the exact places are checked once afterwards, for the
// tall and small pair.
TEST(RectanglePacker, KnownSetsGetTheSmallestPage)
{
    // The text in what identifies the case in a failure. The expected width and height matter only
    // where fits is true.
    struct Case
    {
        const char* what;
        Sizes sizes;
        int32_t padding, maxSize;
        bool fits;
        int32_t width, height;
    } cases[] = {
        {"one sprite", {{32, 32}}, 2, 4096, true, 64, 64},
        {"two side by side", {{32, 32}, {32, 32}}, 2, 4096, true, 128, 64},
        {"no padding fills exactly", {{32, 32}, {32, 32}, {32, 32}, {32, 32}}, 0, 4096, true, 64, 64},
        {"tall one first", {{8, 8}, {8, 60}}, 1, 4096, true, 64, 64},
        {"too large for the page", {{100, 10}}, 2, 64, false, 0, 0},
        {"empty size refused", {{0, 10}}, 2, 64, false, 0, 0},
        {"nothing to pack", {}, 2, 64, true, 1, 1},
    };
    for (const Case& c : cases)
    {
        int32_t width = 0, height = 0;
        std::vector<PackedRectangle> places;
        ASSERT_EQ(PackRectangles(c.sizes, c.padding, c.maxSize, width, height, places), c.fits) << c.what;
        // There is one place for each input rectangle even when packing fails, so this check comes
        // before the refused cases are skipped.
        ASSERT_EQ(places.size(), c.sizes.size()) << c.what;
        if (!c.fits)
            continue;
        // Padding counts on both sides of each rectangle. One 32 wide sprite with padding 2 takes
        // 36 and fits a page of 64; two in a row take 72, so the width goes to 128. Without
        // padding, four of them fill 64 by 64 exactly.
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
    }
    // The tall one goes first, at the padding's offset; the small one beside it.
    int32_t width = 0, height = 0;
    std::vector<PackedRectangle> places;
    ASSERT_TRUE(PackRectangles({{8, 8}, {8, 60}}, 1, 4096, width, height, places));
    // Places keep the order of the input, not the order of packing: index 1 is the tall rectangle
    // although it is placed first.
    EXPECT_EQ(places[1].x, 1);
    EXPECT_EQ(places[1].y, 1);
    // The 11 is the tall one's left padding 1, its width 8, its right padding 1 and the small
    // one's own left padding 1.
    EXPECT_EQ(places[0].x, 11);
    EXPECT_EQ(places[0].y, 1);
}

// Each round packs one random set, checks it against the page and pair by pair, then packs it
// again and compares the results.
TEST(RectanglePacker, RandomSetsNeverOverlapAndRepeatExactly)
{
    // With a fixed seed the sets are the same in every run, so the round number printed by a
    // failure is enough to find the set again.
    std::mt19937 random(20261216);
    for (int round = 0; round < 200; ++round)
    {
        Sizes sizes(1 + random() % 40);
        for (auto& s : sizes)
            s = {int32_t(1 + random() % 120), int32_t(1 + random() % 120)};
        const int32_t padding = int32_t(random() % 5);
        int32_t width = 0, height = 0;
        std::vector<PackedRectangle> places;
        // Packing must succeed in every round: at most 40 rectangles of up to 128 by 128 with
        // padding cover 655360 pixels, a small part of a 4096 by 4096 page.
        ASSERT_TRUE(PackRectangles(sizes, padding, 4096, width, height, places)) << round;
        for (size_t i = 0; i < sizes.size(); ++i)
        {
            // With its padding the rectangle lies on the page.
            EXPECT_GE(places[i].x - padding, 0) << round;
            EXPECT_GE(places[i].y - padding, 0) << round;
            EXPECT_LE(places[i].x + sizes[i].first + padding, width) << round;
            EXPECT_LE(places[i].y + sizes[i].second + padding, height) << round;
            // Starting j below i visits each pair once. Both rectangles are grown by the padding
            // on every side, so with padding 2 two neighbours need a gap of at least 4.
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(Overlap(places[i].x - padding, places[i].y - padding, sizes[i].first + 2 * padding,
                    sizes[i].second + 2 * padding, places[j].x - padding, places[j].y - padding,
                    sizes[j].first + 2 * padding, sizes[j].second + 2 * padding))
                    << round << ": " << i << " and " << j;
        }
        // The second call gets fresh outputs, so nothing left from the first can make the results
        // agree.
        int32_t width2 = 0, height2 = 0;
        std::vector<PackedRectangle> again;
        ASSERT_TRUE(PackRectangles(sizes, padding, 4096, width2, height2, again));
        EXPECT_EQ(width2, width);
        EXPECT_EQ(height2, height);
        for (size_t i = 0; i < sizes.size(); ++i)
            EXPECT_TRUE(again[i].x == places[i].x && again[i].y == places[i].y) << round;
    }
}
