/*
 * Follows sprite pixels through tracing, simplification and triangulation, and tests the steps
 * separately too. The fixture table runs whole images through SpriteOutlineGenerator and checks
 * the kind and winding of each outline and the size of the mesh. Later tests build outlines by
 * hand, bypassing the tracer, and call Simplify directly. Simplify starts again from the saved
 * points on each call, so one outline can be reduced several times with different settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Geometry/SpriteOutline.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// '#' is opaque (alpha 255), 'o' has alpha 100, anything else is transparent.
std::vector<ColorRGBA32> Pixels(const std::vector<std::string>& rows)
{
    // Rows are appended in order, so the first string is y = 0 and, with y pointing up, the
    // pictures read upside down.
    std::vector<ColorRGBA32> px;
    for (const std::string& row : rows)
        for (char c : row)
            px.push_back(ColorRGBA32(255, 255, 255, c == '#' ? 255 : (c == 'o' ? 100 : 0)));
    return px;
}

// Shoelace sum, positive for counter-clockwise paths and negative for clockwise ones. An empty
// path gives 0.
double SignedArea(const dynamic_array<Vector2f>& pts)
{
    double a = 0.0;
    for (size_t i = 0; i < pts.size(); ++i)
    {
        const Vector2f& p = pts[i];
        const Vector2f& q = pts[(i + 1) % pts.size()];
        a += double(p.x) * q.y - double(q.x) * p.y;
    }
    return a * 0.5;
}

// Draws a square frame of the given border width with a margin of one transparent pixel. Ring(16,
// 3) is an 18 x 18 image with a 10 x 10 hole.
std::vector<std::string> Ring(int size, int border)
{
    std::vector<std::string> rows(size + 2, std::string(size + 2, '.'));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (x < border || y < border || x >= size - border || y >= size - border)
                rows[y + 1][x + 1] = '#';
    return rows;
}

struct OutlineFixture
{
    // Becomes part of the generated test name, so it must be unique and made of letters and digits
    // only.
    const char* name;
    std::vector<std::string> rows;
    uint8_t tolerance;
    bool holes;
    int extrude;
    float detail;
    float offset;
    // '+' is an outer border and '-' a hole; the test compares these characters with the outline's
    // kind cast to char.
    std::string kinds;    // one character per outline in tracing order
    int vertices;         // of the tessellated mesh
    int triangles;
};

class SpriteOutlineFixtures : public ::testing::TestWithParam<OutlineFixture> {};

TEST_P(SpriteOutlineFixtures, TraceReduceTriangulate)
{
    const OutlineFixture& f = GetParam();
    std::vector<ColorRGBA32> px = Pixels(f.rows);
    const int w = static_cast<int>(f.rows[0].size()), h = static_cast<int>(f.rows.size());
    SpriteOutlineGenerator gen;
    gen.Generate(px.data(), w, h, f.tolerance, f.holes, f.extrude, 1, f.detail, f.offset);

    // Stops here on a mismatch, because the loop indexes kinds by outline.
    ASSERT_EQ(f.kinds.size(), gen.GetOutlineCount());
    for (size_t i = 0; i < gen.GetOutlineCount(); ++i)
    {
        const SpriteOutline& o = gen.GetOutlineData(i);
        EXPECT_EQ(f.kinds[i], static_cast<char>(o.GetKind())) << "outline " << i;
        dynamic_array<Vector2f> path;
        gen.GetOutline(i, path);
        // Outer borders run counter-clockwise, holes clockwise.
        if (o.GetKind() == kSpriteOutlineOuter)
        {
            EXPECT_GT(SignedArea(path), 0.0) << "outline " << i;
        }
        else
        {
            EXPECT_LT(SignedArea(path), 0.0) << "outline " << i;
        }
        EXPECT_GE(o.GetMinX(), 0.0f);
        EXPECT_LE(o.GetMaxX(), float(w));
        EXPECT_GE(o.GetMinY(), 0.0f);
        EXPECT_LE(o.GetMaxY(), float(h));
    }

    dynamic_array<Vector2f> vertices;
    dynamic_array<uint16_t> indices;
    // Succeeds for a fully transparent image too, with no vertices and no triangles.
    ASSERT_TRUE(gen.Tessellate(vertices, indices, kSpriteTessellateRoundVertices));
    EXPECT_EQ(size_t(f.vertices), vertices.size());
    EXPECT_EQ(size_t(f.triangles) * 3, indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
        ASSERT_LT(indices[i], vertices.size());
    // Shared vertices appear once.
    for (size_t i = 0; i < vertices.size(); ++i)
        for (size_t j = i + 1; j < vertices.size(); ++j)
            EXPECT_FALSE(vertices[i] == vertices[j]) << i << " and " << j;
}

const std::vector<std::string> kOpaque = { "########", "########", "########", "########", "########", "########" };
const std::vector<std::string> kPixel = { ".......", ".......", ".......", "...#...", ".......", ".......", "......." };
const std::vector<std::string> kIslands = {
    "..........",
    ".###......",
    ".###...##.",
    ".###...##.",
    "..........",
    "..........",
    "....###...",
    "....###...",
    "..........",
};

// A region with n vertices and h holes splits into n + 2h - 2 triangles: a square gives 2, the
// square with a hole 8 + 2 - 2 = 8, and the island inside the hole adds 2 more for 10. Alpha has
// to exceed the tolerance, so 100 is transparent at 100 and opaque at 99. In the automatic cases,
// growing Ring(16, 3) by one pixel shrinks its hole to 8 x 8 = 64, below 324 / 4 = 81, while
// Ring(40, 3) keeps 34 x 34 = 1156, above 441.
INSTANTIATE_TEST_SUITE_P(SpriteOutline, SpriteOutlineFixtures, ::testing::Values(
    OutlineFixture{ "Transparent", { "....", "....", "...." }, 0, true, 1, 0.0f, 1.0f, "", 0, 0 },
    // The dilation cannot grow past the image; clipping brings the pushed border back.
    OutlineFixture{ "FullyOpaque", kOpaque, 0, true, 1, 0.0f, 1.0f, "+", 4, 2 },
    // A single pixel grows into a plus whose inner corners the tracer cuts.
    OutlineFixture{ "SinglePixel", kPixel, 0, true, 1, 0.0f, 1.0f, "+", 4, 2 },
    OutlineFixture{ "AlphaEqualToleranceIsTransparent", { "....", ".oo.", ".oo.", "...." }, 100, true, 0, 0.0f, 0.0f, "", 0, 0 },
    OutlineFixture{ "AlphaAboveTolerance", { "....", ".oo.", ".oo.", "...." }, 99, true, 0, 0.0f, 0.0f, "+", 4, 2 },
    OutlineFixture{ "Islands", kIslands, 0, true, 0, 0.0f, 0.0f, "+++", 12, 6 },
    OutlineFixture{ "SquareWithHole", Ring(16, 3), 0, true, 1, 0.0f, 1.0f, "+-", 8, 8 },
    OutlineFixture{ "SquareWithHoleNoDetection", Ring(16, 3), 0, false, 1, 0.0f, 1.0f, "+", 4, 2 },
    // Automatic detail drops holes smaller than a quarter of the image.
    OutlineFixture{ "SquareWithSmallHoleAutomatic", Ring(16, 3), 0, true, 1, -1.0f, 1.0f, "+", 4, 2 },
    OutlineFixture{ "SquareWithLargeHoleAutomatic", Ring(40, 3), 0, true, 0, -1.0f, 0.0f, "+-", 8, 8 },
    // The hole's island is traced after the hole.
    OutlineFixture{ "IslandInHole", { "...........", ".#########.", ".#.......#.", ".#.......#.", ".#..###..#.", ".#..###..#.",
        ".#..###..#.", ".#.......#.", ".#.......#.", ".#########.", "..........." }, 0, true, 0, 0.0f, 0.0f, "+-+", 12, 10 }),
    [](const ::testing::TestParamInfo<OutlineFixture>& info) { return std::string(info.param.name); });

TEST(SpriteOutline, FullyOpaqueTracesImageBorder)
{
    std::vector<ColorRGBA32> px = Pixels(kOpaque);
    SpriteOutlineGenerator gen;
    gen.Generate(px.data(), 8, 6, 0, true, 1, 1, 0.0f, 1.0f);
    ASSERT_EQ(1u, gen.GetOutlineCount());
    const SpriteOutline& o = gen.GetOutlineData(0);
    // The full 8 x 6 image: neither growing by a pixel nor pushing the border out leaves anything
    // beyond the edge.
    EXPECT_FLOAT_EQ(48.0f, o.GetArea());
    EXPECT_EQ(0.0f, o.GetMinX());
    EXPECT_EQ(0.0f, o.GetMinY());
    EXPECT_EQ(8.0f, o.GetMaxX());
    EXPECT_EQ(6.0f, o.GetMaxY());
    // The straightened corners were pushed out along their diagonal normals.
    const SpriteOutline& saved = gen.GetOutlineData(0);
    // The cast is there only to read the points; nothing is changed through it.
    const dynamic_array<OutlineVertex>& before = const_cast<SpriteOutline&>(saved).GetSavedPoints();
    ASSERT_EQ(4u, before.size());
    for (size_t i = 0; i < before.size(); ++i)
    {
        // Each corner normal is a unit diagonal, so both components have size 1 / sqrt(2).
        EXPECT_NEAR(0.70710677f, std::fabs(before[i].nx), 1e-6f);
        EXPECT_NEAR(0.70710677f, std::fabs(before[i].ny), 1e-6f);
    }
    float x, y, bw, bh;
    ASSERT_TRUE(gen.GetBounds(x, y, bw, bh));
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(8.0f, bw);
    EXPECT_EQ(6.0f, bh);

    // A generator that has traced nothing has no bounds and says so through its result.
    SpriteOutlineGenerator empty;
    EXPECT_FALSE(empty.GetBounds(x, y, bw, bh));
}

TEST(SpriteOutline, IslandsComeInOrderOfLowestCorner)
{
    std::vector<ColorRGBA32> px = Pixels(kIslands);
    SpriteOutlineGenerator gen;
    gen.Generate(px.data(), 10, 9, 0, true, 0, 1, 0.0f, 0.0f);
    ASSERT_EQ(3u, gen.GetOutlineCount());
    // The areas identify the islands: 3 x 3, 2 x 2 and 3 x 2 pixels. The second starts one row
    // above the first in y, and so comes after it.
    EXPECT_FLOAT_EQ(9.0f, gen.GetOutlineData(0).GetArea());
    EXPECT_FLOAT_EQ(4.0f, gen.GetOutlineData(1).GetArea());
    EXPECT_FLOAT_EQ(6.0f, gen.GetOutlineData(2).GetArea());
    EXPECT_EQ(7.0f, gen.GetOutlineData(1).GetMinX());
}

// An outline made from a path, as the sprite utility does with existing shapes.
SpriteOutline MakeOutline(const std::vector<Vector2f>& pts, int w, int h)
{
    SpriteOutline o;
    dynamic_array<OutlineVertex>& saved = o.GetSavedPoints();
    for (const Vector2f& p : pts)
    {
        // Zeroes the fields that a plain path doesn't supply, such as the normal.
        OutlineVertex v = {};
        v.x = p.x;
        v.y = p.y;
        saved.push_back(v);
    }
    o.SetKind(kSpriteOutlineOuter);
    // Simplify reads the saved points, while Tessellate may run without it, so both lists receive
    // the path.
    o.GetPoints() = saved;
    o.SetSize(w, h);
    return o;
}

// Runs counter-clockwise from the rightmost point, which makes it an outer border; reversed, it
// serves as a hole.
std::vector<Vector2f> Circle(int n, float r, float c)
{
    std::vector<Vector2f> pts;
    for (int i = 0; i < n; ++i)
    {
        const double a = 2.0 * M_PI * i / n;
        pts.push_back(Vector2f(c + r * float(std::cos(a)), c + r * float(std::sin(a))));
    }
    return pts;
}

bool Contains(const dynamic_array<OutlineVertex>& poly, const Vector2f& p)
{
    // Inside or within a small tolerance of the border.
    bool inside = false;
    // j trails i by one and starts at the last vertex, so the closing edge is included. For an
    // empty polygon the loop body never runs.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
    {
        const Vector2f a(poly[j].x, poly[j].y), b(poly[i].x, poly[i].y);
        const Vector2f ab = b - a;
        // Projects p onto the edge and clamps to its ends, giving the nearest point of the
        // segment. Edges need a non-zero length, as it is the divisor.
        const float t = clamp(Dot(p - a, ab) / SqrMagnitude(ab), 0.0f, 1.0f);
        if (Magnitude(p - (a + ab * t)) < 1e-3f)
            return true;
        // Counts the edges crossed to the right of p; an odd number means inside. The y test is
        // true for only one of two edges that continue through a vertex, and never for a
        // horizontal edge, so ab.y isn't zero in the division.
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * ab.x / ab.y)
            inside = !inside;
    }
    return inside;
}

TEST(SpriteOutline, VertexRemovalNeverCutsIntoTheArea)
{
    // Outer border: neighbours move outward; the result, clipped to the bounds,
    // still covers every original point.
    const std::vector<Vector2f> circle = Circle(32, 20.0f, 32.0f);
    SpriteOutline o = MakeOutline(circle, 64, 64);
    // Detail 0 removes nothing.
    o.Simplify(1, 0.0f);
    EXPECT_EQ(32u, o.GetPoints().size());
    for (float detail : { 1.0f, 0.5f })
    {
        // The target is 32 * (1 - detail) but at least 5: 5 points at detail 1 and 16 at 0.5. With
        // the allowance for clipping the limits are 13 and 24.
        o.Simplify(1, detail);
        // The target count, plus at most two points per side from the clipping.
        EXPECT_LE(o.GetPoints().size(), size_t(std::max(5, int(32 * (1.0f - detail)))) + 8u);
        for (const Vector2f& p : circle)
            EXPECT_TRUE(Contains(o.GetPoints(), p)) << detail << ": " << p.x << ", " << p.y;
    }

    // Hole (clockwise): vertices are removed outright down to the target count.
    std::vector<Vector2f> hole(circle.rbegin(), circle.rend());
    SpriteOutline h = MakeOutline(hole, 64, 64);
    h.SetKind(kSpriteOutlineHole);
    h.Simplify(1, 1.0f);
    EXPECT_EQ(5u, h.GetPoints().size());
    // Returns to 16 points after the cut to 5, which works only because the saved points are the
    // starting point.
    h.Simplify(1, 0.5f);
    ASSERT_EQ(16u, h.GetPoints().size());
    // The remaining points still lie on the circle, so for a hole the neighbours of a removed
    // vertex are not moved.
    for (size_t i = 0; i < h.GetPoints().size(); ++i)
        EXPECT_NEAR(20.0f, Magnitude(Vector2f(h.GetPoints()[i].x, h.GetPoints()[i].y) - Vector2f(32, 32)), 1e-4f);
}

TEST(SpriteOutline, CollinearVertexIsRemovedFirst)
{
    // A counter-clockwise square with a point in the middle of its top edge.
    SpriteOutline o = MakeOutline({ { 10, 10 }, { 30, 10 }, { 30, 30 }, { 20, 30 }, { 10, 30 }, { 5, 20 } }, 64, 64);
    o.SetSize(64, 64);
    // 6 * (1 - detail) is about 4.99, which truncates to 4 and is raised to the minimum of 5, so
    // exactly one vertex goes. Dropping (20, 30) changes no area, so it has to be the one.
    o.Simplify(1, 1.0f / 6.0f + 1e-3f); // target 5
    ASSERT_EQ(5u, o.GetPoints().size());
    for (size_t i = 0; i < o.GetPoints().size(); ++i)
        EXPECT_FALSE(o.GetPoints()[i].x == 20.0f && o.GetPoints()[i].y == 30.0f);
}

TEST(SpriteOutline, SmallOutlinesAreOnlyClipped)
{
    SpriteOutline o = MakeOutline({ { -2, -2 }, { 12, -2 }, { 12, 12 }, { -2, 12 } }, 10, 10);
    // Four points are already below the minimum of 5, so even full detail reduction removes none
    // and only the clip to 0..10 shows.
    o.Simplify(1, 1.0f);
    ASSERT_EQ(4u, o.GetPoints().size());
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(o.GetPoints()[i].x == 0.0f || o.GetPoints()[i].x == 10.0f);
        EXPECT_TRUE(o.GetPoints()[i].y == 0.0f || o.GetPoints()[i].y == 10.0f);
    }
    // Heap mode does not clip.
    o.Simplify(0, 1.0f);
    // The corner is back at -2, so the earlier clipping did not alter the saved points.
    EXPECT_EQ(-2.0f, o.GetPoints()[0].x);
}

TEST(SpriteOutline, HeapModeKeepsFarthestPointsAndSplits)
{
    const std::vector<Vector2f> circle = Circle(24, 10.0f, 16.0f);
    SpriteOutline o = MakeOutline(circle, 32, 32);
    o.Simplify(0, 1.0f);
    // The minimum is 4 in this mode, against 5 in the other. At detail 0.5 half of the 24 points
    // remain.
    ASSERT_EQ(4u, o.GetPoints().size());
    o.Simplify(0, 0.5f);
    EXPECT_EQ(12u, o.GetPoints().size());
    // Kept points stay in outline order.
    double area = 0.0;
    const dynamic_array<OutlineVertex>& p = o.GetPoints();
    // Signed area again: the circle was counter-clockwise, so the reduced outline has to stay
    // positive.
    for (size_t i = 0; i < p.size(); ++i)
        area += double(p[i].x) * p[(i + 1) % p.size()].y - double(p[(i + 1) % p.size()].x) * p[i].y;
    EXPECT_GT(area, 0.0);
}

struct RedundantCase
{
    std::vector<Vector2f> in;
    size_t expected;
};

TEST(SpriteOutline, RemoveRedundantPoints)
{
    // A middle point 0.00005 off the line is dropped and one 0.001 off is kept, so the tolerance
    // lies between them. The check wraps around, which lets the first or last point go as well,
    // and a path of two points is left as it is.
    const RedundantCase cases[] = {
        { { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 2 }, { 0, 2 } }, 4 },
        { { { 0, 0 }, { 1, 0.00005f }, { 2, 0 }, { 2, 2 }, { 0, 2 } }, 4 },
        { { { 0, 0 }, { 1, 0.001f }, { 2, 0 }, { 2, 2 }, { 0, 2 } }, 5 },
        { { { 1, 0 }, { 2, 0 }, { 2, 2 }, { 0, 2 }, { 0, 0 } }, 4 },      // first point redundant
        { { { 0, 0 }, { 2, 0 }, { 2, 2 }, { 0, 2 }, { 0, 1 } }, 4 },      // last point redundant
        { { { 0, 0 }, { 1, 0 } }, 2 },
    };
    for (const RedundantCase& c : cases)
    {
        dynamic_array<Vector2f> pts;
        for (const Vector2f& p : c.in)
            pts.push_back(p);
        RemoveRedundantPoints(pts);
        EXPECT_EQ(c.expected, pts.size());
    }
}

std::string g_Console;
int CaptureConsole(int, const char* format, va_list args)
{
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Console += buffer;
    return 0;
}

TEST(SpriteOutline, TessellationBeyond16BitIndicesIsRefused)
{
    // n separate squares need 4n distinct vertices.
    auto tessellate = [](int squares, dynamic_array<Vector2f>& vertices, dynamic_array<uint16_t>& indices) {
        SpriteOutlineGenerator gen;
        const int side = 160;
        for (int i = 0; i < squares; ++i)
        {
            // Places unit squares 3 apart, 160 to a row, so no two share a vertex and none can be
            // merged. With 16385 squares the grid stays below 480 in x and 310 in y, inside the
            // 1000 x 1000 size.
            const float x = float(i % side) * 3.0f, y = float(i / side) * 3.0f;
            gen.GetOutlines().push_back(MakeOutline({ { x, y }, { x + 1, y }, { x + 1, y + 1 }, { x, y + 1 } }, 1000, 1000));
        }
        return gen.Tessellate(vertices, indices, 0);
    };

    dynamic_array<Vector2f> vertices;
    dynamic_array<uint16_t> indices;
    // 16384 * 4 = 65536 vertices, the most that 16-bit indices can address, with 65535 as the
    // highest index.
    ASSERT_TRUE(tessellate(16384, vertices, indices));
    EXPECT_EQ(65536u, vertices.size());
    uint16_t maxIndex = 0;
    for (size_t i = 0; i < indices.size(); ++i)
        maxIndex = std::max(maxIndex, indices[i]);
    EXPECT_EQ(65535, maxIndex);

    g_Console.clear();
    SetConsoleHook(CaptureConsole);
    // One more square needs 65540 vertices. Both arrays still hold the previous mesh here, so the
    // zero sizes below show that a refusal empties them.
    const bool ok = tessellate(16385, vertices, indices);
    SetConsoleHook(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(0u, vertices.size());
    EXPECT_EQ(0u, indices.size());
    EXPECT_NE(std::string::npos, g_Console.find("16-bit")) << g_Console;
}
}
