/*
 * Covers how a polygon's paths are set, resized, reset, cleaned and generated. The SetPath test
 * also reads the console text, captured through a hook into a shared string, to see that a bad
 * index is reported and otherwise ignored.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

#include "Runtime/Geometry/Polygon2D.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Collects output across calls, so a test has to clear it before it installs the hook. Messages
// are cut at 1023 characters.
std::string g_Console;
int CaptureConsole(int, const char* format, va_list args)
{
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Console += buffer;
    return 0;
}

// Allocates under a label other than the polygon's, so that SetPath can be seen to keep the
// polygon's own.
Polygon2D::TPath Path(std::initializer_list<Vector2f> pts)
{
    Polygon2D::TPath p(kMemTempAlloc);
    for (const Vector2f& v : pts)
        p.push_back(v);
    return p;
}

struct SetPathCase
{
    int initialPaths;
    int index;
    bool ok;
    int pathsAfter;
};

TEST(Polygon2D, SetPath)
{
    const SetPathCase cases[] = {
        { 0, 0, true, 1 },    // index 0 on an empty polygon creates the first path
        { 0, 1, false, 0 },
        { 2, 1, true, 2 },
        { 2, 2, false, 2 },   // index = count does not append
        { 2, -1, false, 2 },
    };
    for (const SetPathCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.initialPaths << " paths, index " << c.index);
        Polygon2D poly(kMemPhysics2D);
        poly.SetPathCount(c.initialPaths);
        // Order matters: the text of the previous case goes first, then the hook surrounds the one
        // call under test and is removed before the checks run.
        g_Console.clear();
        SetConsoleHook(CaptureConsole);
        poly.SetPath(c.index, Path({ { 1, 2 }, { 3, 4 }, { 5, 6 } }));
        SetConsoleHook(nullptr);
        EXPECT_EQ(c.pathsAfter, poly.GetPathCount());
        // The error has to appear exactly when the index is refused, so a valid call must not log
        // it either.
        EXPECT_EQ(!c.ok, g_Console.find("Failed setting path. Index is out of bounds.") != std::string::npos) << g_Console;
        // A refused index names no path, so there is nothing to look up.
        if (c.ok)
        {
            const Polygon2D::TPath& p = poly.GetPath(c.index);
            ASSERT_EQ(3u, p.size());
            EXPECT_EQ(Vector2f(3, 4), p[1]);
            EXPECT_TRUE(p.get_memory_label() == MemLabelId(kMemPhysics2D)); // the polygon's label, not the source's
        }
    }
}

TEST(Polygon2D, PathCountDefaultAndCleanup)
{
    Polygon2D poly;
    poly.SetPath(0, Path({ { 1, 1 }, { 2, 2 } }));
    // Growing keeps path 0 with its two points and appends empty paths.
    poly.SetPathCount(3);
    ASSERT_EQ(3, poly.GetPathCount());
    EXPECT_EQ(2u, poly.GetPath(0).size());
    EXPECT_EQ(0u, poly.GetPath(2).size());
    poly.SetPathCount(0);
    EXPECT_EQ(0, poly.GetPathCount());

    poly.SetDefault();
    ASSERT_EQ(1, poly.GetPathCount());
    ASSERT_EQ(4u, poly.GetPath(0).size());
    EXPECT_EQ(Vector2f(-1, -1), poly.GetPath(0)[0]);
    EXPECT_EQ(Vector2f(-1, 1), poly.GetPath(0)[3]);
    // The default square allocates exactly its four points, with no spare room.
    EXPECT_EQ(4u, poly.GetPath(0).capacity());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One bad coordinate clears the whole point: (1, nan) becomes (0, 0), not (1, 0). The point
    // stays in the path, so the count and the other indices don't change.
    poly.SetPath(0, Path({ { 1, nan }, { 2, 3 }, { inf, 0 } }));
    poly.ZeroNonFinitePoints();
    ASSERT_EQ(3u, poly.GetPath(0).size());
    EXPECT_EQ(Vector2f(0, 0), poly.GetPath(0)[0]);
    EXPECT_EQ(Vector2f(2, 3), poly.GetPath(0)[1]);
    EXPECT_EQ(Vector2f(0, 0), poly.GetPath(0)[2]);

    poly.Clear();
    EXPECT_EQ(0, poly.GetPathCount());
}

TEST(Polygon2D, RegularPolygon)
{
    Polygon2D poly;
    poly.SetRegularPolygon(4, Vector2f(1, 1), Vector2f(0, 0));
    ASSERT_EQ(1, poly.GetPathCount());
    // The first vertex is straight above the centre and the rest follow counter-clockwise, here in
    // steps of 90 degrees.
    const Vector2f expected[4] = { { 0, 1 }, { -1, 0 }, { 0, -1 }, { 1, 0 } };
    ASSERT_EQ(4u, poly.GetPath(0).size());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(expected[i].x, poly.GetPath(0)[i].x, 1e-6f);
        EXPECT_NEAR(expected[i].y, poly.GetPath(0)[i].y, 1e-6f);
    }

    poly.SetRegularPolygon(5, Vector2f(2, 3), Vector2f(10, 20));
    EXPECT_EQ(5u, poly.GetPath(0).size());
    EXPECT_NEAR(10.0f, poly.GetPath(0)[0].x, 1e-6f);
    // The top vertex is 20 + 3 * 1. Neighbouring floats near 23 are about 2e-6 apart, so this
    // tolerance accepts only 23 itself.
    EXPECT_NEAR(23.0f, poly.GetPath(0)[0].y, 1e-6f);

    // Zero sides still leave one path, but an empty one that replaces the five points from before.
    poly.SetRegularPolygon(0, Vector2f(1, 1), Vector2f(0, 0));
    ASSERT_EQ(1, poly.GetPathCount());
    EXPECT_EQ(0u, poly.GetPath(0).size());
}
}
