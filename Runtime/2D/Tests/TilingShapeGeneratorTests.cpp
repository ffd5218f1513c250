// Collider shapes following sliced and tiled sprites: the middle cell scales,
// overshoot beyond an open side keeps its distance, short paths are dropped and
// a box in the middle band stays one rectangle when sliced and is cut at the
// tile edges when tiled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Runtime/2D/SpriteTiling/TilingShapeGenerator.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"

using namespace TilingShapeGenerator;

namespace
{
// A 1 x 1 sprite with 0.25 borders, pivot in the middle, drawn at size.
SpriteTilingProperty Property(Vector2f size, int32_t drawMode = 1)
{
    SpriteTilingProperty p;
    p.border = Vector4f(0.25f, 0.25f, 0.25f, 0.25f);
    p.pivot = Vector2f(0.5f, 0.5f);
    p.oldSize = Vector2f(1, 1);
    p.newSize = size;
    p.drawMode = drawMode;
    return p;
}

Paths Generate(const SpriteTilingProperty& p, std::initializer_list<Vector2f> points)
{
    gameobject_test::EnsureEngine();
    Paths shape(kMemTempAlloc);
    shape.emplace_back(points, kMemTempAlloc);
    Paths output(kMemTempAlloc);
    JobFence fence;
    GeneratePolygon(fence, p, 3, shape, output, 0.0025f);
    CompleteJobFence(fence);
    return output;
}

bool Contains(const Paths& paths, Vector2f point)
{
    for (const Path& path : paths)
        for (const Vector2f& q : path)
            if (std::fabs(q.x - point.x) < 1e-4f && std::fabs(q.y - point.y) < 1e-4f)
                return true;
    return false;
}
} // namespace

TEST(TilingShapeGeneratorTest, MiddleCellScalesAndOvershootKeepsItsDistance)
{
    const Paths middle = Generate(Property(Vector2f(2, 2)), {{-0.1f, -0.1f}, {0.1f, -0.1f}, {0.1f, 0.1f}, {-0.1f, 0.1f}});
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_EQ(middle[0].size(), 4u);
    // The middle cell grows from 0.5 to 1.5: three times about its centre.
    EXPECT_TRUE(Contains(middle, Vector2f(-0.3f, -0.3f)));
    EXPECT_TRUE(Contains(middle, Vector2f(0.3f, 0.3f)));

    // A corner piece 0.1 outside the sprite stays 0.1 outside the larger sprite.
    const Paths corner = Generate(Property(Vector2f(2, 2)), {{-0.6f, -0.6f}, {-0.4f, -0.6f}, {-0.6f, -0.4f}});
    EXPECT_TRUE(Contains(corner, Vector2f(-1.1f, -1.1f)));
    EXPECT_TRUE(Contains(corner, Vector2f(-0.9f, -1.1f)));

    // A shape spanning cells is cut at the border lines; every cell's piece is placed.
    const Paths whole = Generate(Property(Vector2f(2, 1)), {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}});
    EXPECT_TRUE(Contains(whole, Vector2f(-1.0f, -0.5f)));
    EXPECT_TRUE(Contains(whole, Vector2f(1.0f, 0.5f)));
    EXPECT_TRUE(Contains(whole, Vector2f(-0.75f, -0.5f))); // the left border line moved out

    // Two points make no polygon.
    EXPECT_TRUE(Generate(Property(Vector2f(2, 2)), {{-0.1f, -0.1f}, {0.1f, 0.1f}}).empty());
}

TEST(TilingShapeGeneratorTest, TiledMiddleRepeats)
{
    // Continuous tiling of a 0.5 middle into 1.5: three tiles, each holding the piece unscaled.
    const Paths tiled = Generate(Property(Vector2f(2, 1), 2), {{-0.1f, -0.1f}, {0.1f, -0.1f}, {0.1f, 0.1f}, {-0.1f, 0.1f}});
    EXPECT_EQ(tiled.size(), 3u);
    EXPECT_TRUE(Contains(tiled, Vector2f(-0.6f, -0.1f)));
    EXPECT_TRUE(Contains(tiled, Vector2f(0.6f, 0.1f)));
}

TEST(TilingShapeGeneratorTest, BoxInTheMiddleBandIsOneRectangle)
{
    gameobject_test::EnsureEngine();
    const Vector2f box[2] = {{-0.2f, -0.2f}, {0.2f, 0.2f}};
    Paths output(kMemTempAlloc);
    JobFence fence;
    GenerateBox(fence, Property(Vector2f(2, 2)), box, output, 0.0025f);
    CompleteJobFence(fence);
    ASSERT_EQ(output.size(), 1u);
    ASSERT_EQ(output[0].size(), 4u);
    EXPECT_TRUE(Contains(output, Vector2f(-0.6f, -0.6f)));
    EXPECT_TRUE(Contains(output, Vector2f(0.6f, 0.6f)));
}

TEST(TilingShapeGeneratorTest, TiledBoxBecomesOneRectanglePerTilePiece)
{
    // Drawn 2.25 x 1: the 0.5 middle column repeats 3.5 times from x = -0.875
    // (tile edges -0.375, 0.125, 0.625), the borders sit at +-0.875 .. +-1.125.
    struct Case
    {
        const char* what;
        int32_t drawMode;
        Vector2f box[2];
        size_t rectangles;
        Vector2f low, high;  // the outline
    } cases[] = {
        {"middle band, tiled", 2, {{-0.25f, -0.25f}, {0.25f, 0.25f}}, 4, {-0.875f, -0.25f}, {0.875f, 0.25f}},
        {"middle band, sliced", 1, {{-0.25f, -0.25f}, {0.25f, 0.25f}}, 1, {-0.875f, -0.25f}, {0.875f, 0.25f}},
        {"whole sprite, tiled", 2, {{-0.5f, -0.5f}, {0.5f, 0.5f}}, 6 * 3, {-1.125f, -0.5f}, {1.125f, 0.5f}},
        {"left border only", 2, {{-0.5f, -0.1f}, {-0.3f, 0.1f}}, 1, {-1.125f, -0.1f}, {-0.925f, 0.1f}},
    };
    gameobject_test::EnsureEngine();
    for (const Case& c : cases)
    {
        Paths output(kMemTempAlloc);
        JobFence fence;
        GenerateBox(fence, Property(Vector2f(2.25f, 1), c.drawMode), c.box, output, 0.0025f);
        CompleteJobFence(fence);
        ASSERT_EQ(output.size(), c.rectangles) << c.what;
        // The rectangles tile the outline: no gap, no overlap.
        Vector2f low(1e9f, 1e9f), high(-1e9f, -1e9f);
        float area = 0.0f;
        for (const Path& rect : output)
        {
            ASSERT_EQ(rect.size(), 4u) << c.what;
            const Vector2f a = rect[0], b = rect[2];
            if (c.drawMode == 2)
            {
                EXPECT_LE(b.x - a.x, 0.5f + 1e-4f) << c.what;  // never wider than a tile or a border
            }
            area += (b.x - a.x) * (b.y - a.y);
            low = Vector2f(std::min(low.x, a.x), std::min(low.y, a.y));
            high = Vector2f(std::max(high.x, b.x), std::max(high.y, b.y));
        }
        EXPECT_NEAR(low.x, c.low.x, 1e-4f) << c.what;
        EXPECT_NEAR(low.y, c.low.y, 1e-4f) << c.what;
        EXPECT_NEAR(high.x, c.high.x, 1e-4f) << c.what;
        EXPECT_NEAR(high.y, c.high.y, 1e-4f) << c.what;
        EXPECT_NEAR(area, (c.high.x - c.low.x) * (c.high.y - c.low.y), 1e-4f) << c.what;
        if (c.drawMode == 2 && c.rectangles == 4)
        {
            // The last piece is the half tile.
            EXPECT_TRUE(Contains(output, Vector2f(0.625f, -0.25f))) << c.what;
            EXPECT_TRUE(Contains(output, Vector2f(0.875f, 0.25f))) << c.what;
        }
    }
}

TEST(TilingShapeGeneratorTest, PropertyEqualityToleratesTinyThresholdChanges)
{
    SpriteTilingProperty a = Property(Vector2f(2, 2)), b = a;
    b.adaptiveTilingThreshold += 5e-7f;
    EXPECT_TRUE(a == b);
    b.adaptiveTilingThreshold += 1e-5f;
    EXPECT_TRUE(a != b);
    b = a;
    b.newSize.x = 2.0001f;
    EXPECT_FALSE(a == b);
}

TEST(TilingShapeGeneratorTest, NearPointsOfALongOutlineMerge)
{
    // Thousands of points in the middle cell of an unscaled sprite, many a hair from an
    // earlier one: what is kept lies apart by more than the merge distance, and every
    // point is near one that is kept (near points fall on both sides of the grid's cells).
    gameobject_test::EnsureEngine();
    const float merge = 0.0025f;
    Paths shape(kMemTempAlloc);
    shape.emplace_back(kMemTempAlloc);
    Path& outline = shape.back();
    uint32_t seed = 12345;
    auto random = [&seed] { seed = seed * 1664525u + 1013904223u; return float(seed >> 8) / float(1u << 24); };
    for (int i = 0; i < 6000; ++i)
    {
        if (i > 0 && i % 3 == 0)
        {
            const Vector2f base = outline[size_t(random() * float(outline.size() - 1))];
            const float offset = (i % 2 == 0 ? 0.6f : 1.4f) * merge;
            outline.push_back(Vector2f(base.x + offset * (random() - 0.5f), base.y + offset * (random() - 0.5f)));
        }
        else
            outline.push_back(Vector2f(0.4f * (random() - 0.5f), 0.4f * (random() - 0.5f)));
    }
    Paths output(kMemTempAlloc);
    JobFence fence;
    GeneratePolygon(fence, Property(Vector2f(1, 1)), 3, shape, output, merge);
    CompleteJobFence(fence);
    ASSERT_EQ(output.size(), 1u);
    const Path& kept = output[0];
    EXPECT_LT(kept.size(), outline.size());
    for (size_t i = 0; i < kept.size(); ++i)
        for (size_t j = i + 1; j < kept.size(); ++j)
            ASSERT_GT(SqrMagnitude(kept[i] - kept[j]), merge * merge) << i << " " << j;
    for (const Vector2f& p : outline)
    {
        bool near = false;
        for (const Vector2f& q : kept)
            near = near || SqrMagnitude(p - q) <= merge * merge * 1.0001f;
        ASSERT_TRUE(near) << p.x << " " << p.y;
    }
}

TEST(TilingShapeGeneratorTest, AnOutlineInOneCornerOfAVastTiledSpriteIsPlacedAtOnce)
{
    // Billions of middle tiles hold no point of the outline: only the corner piece is placed
    // (walking the empty tiles would not end).
    const Paths corner = Generate(Property(Vector2f(1.0e5f, 1.0e5f), 2), {{-0.45f, -0.45f}, {-0.3f, -0.45f}, {-0.45f, -0.3f}});
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner[0].size(), 3u);
}
