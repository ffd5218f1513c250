/*
 * Tessellates small hand-made contours and judges the result by its geometry, not by the exact
 * triangles chosen. Each table row feeds its contours to a fresh Tessellator, then compares vertex
 * count, element count and summed signed area with hand-worked figures. PolyArea and IsConvex read
 * the output arrays directly, so they hold the layout rules: a fixed number of slots per element,
 * and two floats per vertex. Two further tests cover a refused polygon size and a hole that
 * touches its outer border.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/Geometry/Tessellation/Tessellator.h"

namespace
{
typedef std::vector<float> Contour; // x0, y0, x1, y1, ...

// Starts at (x0, y0) and runs counter-clockwise with y up when x0 < x1 and y0 < y1. The clockwise
// form cancels the winding of an outer contour, which is how the non-zero cases cut holes.
Contour Rect(float x0, float y0, float x1, float y1, bool clockwise = false)
{
    if (clockwise)
        return { x0, y0, x0, y1, x1, y1, x1, y0 };
    return { x0, y0, x1, y0, x1, y1, x0, y1 };
}

// Shoelace formula, positive for counter-clockwise corners. The triangle (0,0), (2,0), (2,2) sums
// to 0 + 4 + 0, giving an area of 2.
double PolyArea(const Tessellator& t, int element)
{
    const int n = t.GetPolySize();
    const int* e = t.GetElements() + element * n;
    const float* v = t.GetVertices();
    double area = 0.0;
    int count = 0;
    // An element with fewer than n corners is padded with kTessUndef; a full one has no
    // terminator, hence the bound on n.
    while (count < n && e[count] != kTessUndef)
        ++count;
    for (int i = 0; i < count; ++i)
    {
        const int a = e[i], b = e[(i + 1) % count];
        area += double(v[a * 2]) * v[b * 2 + 1] - double(v[b * 2]) * v[a * 2 + 1];
    }
    return area * 0.5;
}

// Takes the cross product at each run of three corners, wrapping round the end. Three corners in a
// line give zero and fail too.
bool IsConvex(const Tessellator& t, int element)
{
    const int n = t.GetPolySize();
    const int* e = t.GetElements() + element * n;
    const float* v = t.GetVertices();
    int count = 0;
    while (count < n && e[count] != kTessUndef)
        ++count;
    for (int i = 0; i < count; ++i)
    {
        const float* a = v + e[i] * 2;
        const float* b = v + e[(i + 1) % count] * 2;
        const float* c = v + e[(i + 2) % count] * 2;
        if ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) <= 0.0f)
            return false;
    }
    return true;
}

struct TessCase
{
    const char* name;
    std::vector<Contour> contours;
    TessWindingRule rule;
    int polySize;
    int vertices;   // expected output vertex count
    int elements;   // expected element count, -1 to skip
    double area;    // expected filled area
};

class TessellatorTable : public ::testing::TestWithParam<TessCase> {};

TEST_P(TessellatorTable, FillsExpectedArea)
{
    const TessCase& c = GetParam();
    Tessellator tess;
    for (const Contour& contour : c.contours)
        tess.AddContour(contour.data(), sizeof(float) * 2, static_cast<int>(contour.size() / 2));
    ASSERT_TRUE(tess.Tessellate(c.rule, c.polySize));
    EXPECT_EQ(c.vertices, tess.GetVertexCount());
    if (c.elements >= 0)
    {
        EXPECT_EQ(c.elements, tess.GetElementCount());
    }
    double area = 0.0;
    for (int i = 0; i < tess.GetElementCount(); ++i)
    {
        const double a = PolyArea(tess, i);
        EXPECT_GT(a, 0.0) << "element " << i << " is not counter-clockwise";
        // A triangle with positive area is convex already, so only larger elements need the check.
        if (c.polySize > 3)
        {
            EXPECT_TRUE(IsConvex(tess, i)) << "element " << i;
        }
        area += a;
    }
    EXPECT_NEAR(c.area, area, 1e-4);
}

// A 3 by 1 foot plus a 1 by 2 upright, area 5. Six corners without a hole give 6 - 2 = 4
// triangles.
const Contour kLShape = { 0, 0, 3, 0, 3, 1, 1, 1, 1, 3, 0, 3 };
// A 5 by 3 block less two notches of 1 by 2: 15 - 4 = 11.
const Contour kComb = { 0, 0, 5, 0, 5, 3, 4, 3, 4, 1, 3, 1, 3, 3, 2, 3, 2, 1, 1, 1, 1, 3, 0, 3 };

// A filled region gives vertices + 2 * holes - 2 triangles, so two holes with 12 vertices give 14.
// NestedSameWayNonZero keeps the inner border although both sides are filled: 8 triangles for the
// ring and 2 inside.
INSTANTIATE_TEST_SUITE_P(Tessellator, TessellatorTable, ::testing::Values(
    TessCase{ "Square", { Rect(0, 0, 2, 2) }, kTessWindingNonZero, 3, 4, 2, 4.0 },
    TessCase{ "ClockwiseSquare", { Rect(0, 0, 2, 2, true) }, kTessWindingNonZero, 3, 4, 2, 4.0 },
    TessCase{ "LShape", { kLShape }, kTessWindingNonZero, 3, 6, 4, 5.0 },
    TessCase{ "Comb", { kComb }, kTessWindingNonZero, 3, 12, 10, 11.0 },
    TessCase{ "SquareWithHole", { Rect(0, 0, 4, 4), Rect(1, 1, 3, 3, true) }, kTessWindingNonZero, 3, 8, 8, 12.0 },
    TessCase{ "TwoHoles", { Rect(0, 0, 6, 3), Rect(1, 1, 2, 2, true), Rect(4, 1, 5, 2, true) }, kTessWindingNonZero, 3, 12, 14, 16.0 },
    TessCase{ "IslandInHole", { Rect(0, 0, 6, 6), Rect(1, 1, 5, 5, true), Rect(2, 2, 4, 4) }, kTessWindingNonZero, 3, 12, 10, 24.0 },
    TessCase{ "NestedSameWayNonZero", { Rect(0, 0, 4, 4), Rect(1, 1, 3, 3) }, kTessWindingNonZero, 3, 8, 10, 16.0 },
    TessCase{ "NestedSameWayOdd", { Rect(0, 0, 4, 4), Rect(1, 1, 3, 3) }, kTessWindingOdd, 3, 8, 8, 12.0 },
    TessCase{ "Islands", { Rect(0, 0, 1, 1), Rect(3, 0, 4, 1) }, kTessWindingNonZero, 3, 8, 4, 2.0 },
    TessCase{ "DegenerateContoursIgnored", { { 0, 0, 1, 1 }, { 0, 0, 1, 0, 2, 0 }, Rect(0, 0, 1, 1) }, kTessWindingNonZero, 3, 4, 2, 1.0 },
    TessCase{ "RepeatedAndClosingPoints", { { 0, 0, 0, 0, 2, 0, 2, 2, 2, 2, 0, 2, 0, 0 } }, kTessWindingNonZero, 3, 4, 2, 4.0 },
    TessCase{ "ConvexSquareOnePolygon", { Rect(0, 0, 2, 2) }, kTessWindingNonZero, 8, 4, 1, 4.0 },
    TessCase{ "LShapeConvexPieces", { kLShape }, kTessWindingNonZero, 8, 6, -1, 5.0 },
    TessCase{ "HoleConvexPieces", { Rect(0, 0, 4, 4), Rect(1, 1, 3, 3, true) }, kTessWindingNonZero, 8, 8, -1, 12.0 },
    TessCase{ "CombQuads", { kComb }, kTessWindingNonZero, 4, 12, -1, 11.0 }),
    [](const ::testing::TestParamInfo<TessCase>& info) { return std::string(info.param.name); });

TEST(Tessellator, RefusesPolygonsBelowThreeVertices)
{
    Tessellator tess;
    Contour square = Rect(0, 0, 1, 1);
    tess.AddContour(square.data(), 8, 4);
    EXPECT_FALSE(tess.Tessellate(kTessWindingNonZero, 2));
    EXPECT_EQ(0, tess.GetElementCount());
    EXPECT_EQ(0, tess.GetVertexCount());
}

TEST(Tessellator, HoleTouchingOuterBorderStillFillsRing)
{
    // The hole shares the outer border's corner at (0, 0).
    Tessellator tess;
    Contour outer = Rect(0, 0, 4, 4);
    // Clockwise with an area of 2.5, so its winding cancels the outer square's.
    Contour hole = { 0, 0, 2, 3, 3, 2 };
    tess.AddContour(outer.data(), 8, 4);
    tess.AddContour(hole.data(), 8, 3);
    ASSERT_TRUE(tess.Tessellate(kTessWindingNonZero, 3));
    double area = 0.0;
    for (int i = 0; i < tess.GetElementCount(); ++i)
        area += PolyArea(tess, i);
    EXPECT_NEAR(16.0 - 2.5, area, 1e-4);
}
}
