// Line strip geometry: lengths, width ratios, normals of degenerate and short
// segments, miter offsets at straight, bent and vertical joints, and the two
// vertex writers' layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Graphics/LineStripBuilder.h"

namespace
{
// Arrays for n points, with a guard entry after the miter offsets.
struct Strip
{
    explicit Strip(size_t n) : positions(n), lengths(n), ratios(n), normals(n), miters(n + 1, Vector2f(777, 777))
    {
        builder.positions = positions.data();
        builder.segmentLengths = lengths.data();
        builder.widthRatios = ratios.data();
        builder.normals = normals.data();
        builder.miterOffsets = miters.data();
        builder.count = n;
    }
    float Build(const std::vector<Vector3f>& points, float width, const Matrix4x4f& m = Matrix4x4f())
    {
        Vector4f total;
        LineStripBuilder::Build(builder, total, m, points.data(), width);
        EXPECT_EQ(total.x, total.w);
        return total.x;
    }
    std::vector<Vector4f> positions;
    std::vector<float> lengths, ratios;
    std::vector<Vector2f> normals, miters;
    LineStripBuilder builder;
};

float Length(const Vector2f& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

void ExpectNear(const Vector2f& a, const Vector2f& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
}
} // namespace

TEST(LineStripBuilder, TwoPointsGiveLengthsRatiosAndNoMiter)
{
    Strip s(2);
    Matrix4x4f m;
    m.Get(0, 3) = 10.0f; // a translation reaches the positions, not the lengths
    const float total = s.Build({Vector3f(0, 0, 5), Vector3f(3, 4, 5)}, 2.0f, m);
    EXPECT_FLOAT_EQ(s.positions[1].x, 13.0f);
    EXPECT_EQ(s.positions[1].w, 1.0f);
    EXPECT_EQ(s.lengths[0], 0.0f);
    EXPECT_FLOAT_EQ(s.lengths[1], 5.0f);
    EXPECT_FLOAT_EQ(s.ratios[0], 5.0f / 4.0f);
    EXPECT_EQ(s.ratios[0], s.ratios[1]);
    EXPECT_FLOAT_EQ(total, 5.0f);
    EXPECT_EQ(s.miters[0].x, 777.0f) << "no joint in a two-point strip";
    for (const Vector2f& n : s.normals)
        EXPECT_NEAR(Length(n), 1.0f, 1e-5f);

    Strip still(2);
    EXPECT_EQ(still.Build({Vector3f(1, 1, 1), Vector3f(1, 1, 1)}, 1.0f), 0.000001f);
}

TEST(LineStripBuilder, RepeatedPointsBorrowAValidDirection)
{
    struct Case
    {
        const char* name;
        std::vector<Vector3f> points;
        Vector2f normal; // every point's normal
    } const cases[] = {
        // d = (1, 0, 0) at depth 5: normal (0, 5) normalised.
        {"all repeated: (1, 0, 0)", {Vector3f(0, 0, 5), Vector3f(0, 0, 5), Vector3f(0, 0, 5)}, Vector2f(0, 1)},
        // The first point borrows the next segment's direction (-1, 0, 0).
        {"repeated start: next segment", {Vector3f(0, 0, 5), Vector3f(0, 0, 5), Vector3f(1, 0, 5)}, Vector2f(0, -1)},
        // The last point has no next segment: the previous valid one.
        {"repeated end: previous valid", {Vector3f(0, 0, 5), Vector3f(1, 0, 5), Vector3f(1, 0, 5)}, Vector2f(0, -1)},
    };
    for (const Case& c : cases)
    {
        Strip s(3);
        s.Build(c.points, 0.01f);
        for (size_t i = 0; i < 3; ++i)
            ExpectNear(s.normals[i], c.normal, c.name);
    }
}

TEST(LineStripBuilder, ShortSegmentAtLowRatioAveragesItsEndNormals)
{
    Strip s(2);
    const Vector3f p0(1, 0, 1), p1(1.2f, 0.1f, 1.3f);
    s.Build({p0, p1}, 1.0f);
    // The unsmoothed normals, from d = p0 - p1 and each point kept away from zero.
    const Vector3f d = p0 - p1;
    auto raw = [&](const Vector3f& q) {
        const Vector2f n(d.z * q.y - d.y * q.z, d.x * q.z - d.z * q.x);
        return Vector2f(n.x / Length(n), n.y / Length(n));
    };
    const Vector2f n0 = raw(Vector3f(1, 0.01f, 1)), n1 = raw(p1);
    const Vector2f mean((n0.x + n1.x) / 2, (n0.y + n1.y) / 2);
    const Vector2f expected(mean.x / Length(mean), mean.y / Length(mean));
    ASSERT_LE(s.ratios[1], 0.5f);
    ExpectNear(s.normals[0], expected, "first");
    ExpectNear(s.normals[1], expected, "second");
}

TEST(LineStripBuilder, MiterOffsetsAtStraightBentAndVerticalJoints)
{
    {
        // Collinear: equal slopes, the offset is -a, within the limit.
        Strip s(3);
        s.Build({Vector3f(0, 0, 5), Vector3f(1, 0, 5), Vector3f(2, 0, 5)}, 0.1f);
        ExpectNear(s.miters[0], Vector2f(-s.normals[1].x, -s.normals[1].y), "collinear");
        EXPECT_EQ(s.miters[1].x, 777.0f);
    }
    {
        // Vertical normals (a.y = 0) clamp the slope instead of dividing by zero.
        Strip s(4);
        s.Build({Vector3f(0, 0, 5), Vector3f(0, 1, 5), Vector3f(0, 2, 5), Vector3f(1, 3, 5)}, 0.1f);
        ASSERT_EQ(s.normals[1].y, 0.0f);
        ExpectNear(s.miters[0], Vector2f(-s.normals[1].x, 0.0f), "vertical straight");
        const float t = std::fmin(std::fmax(s.ratios[1], 0.0f), 1.0f);
        const float limit = std::fmax(3.0f * t, 1.0f);
        EXPECT_TRUE(std::isfinite(s.miters[1].x) && std::isfinite(s.miters[1].y));
        EXPECT_LE(Length(s.miters[1]), limit + 1e-4f);
        // The bend pushes the joint out beyond the plain normal.
        EXPECT_GT(Length(s.miters[1]), 1.0f);
    }
    {
        // A hairpin falls back towards -a.
        Strip s(3);
        s.Build({Vector3f(0, 0, 5), Vector3f(1, 0, 5), Vector3f(0, 0.001f, 5)}, 0.1f);
        EXPECT_LE(Length(s.miters[0]), 3.0f + 1e-4f);
        EXPECT_TRUE(std::isfinite(s.miters[0].x));
    }
}

TEST(LineStripBuilder, VertexWritersLayOutAndAdvance)
{
    Matrix4x4f m;
    m.Get(0, 3) = 1.0f;
    m.Get(1, 1) = 2.0f;
    uint8_t buffer[24 + 52] = {};
    uint8_t* write = buffer;
    EmitLineVertex(write, m, Vector3f(1, 2, 3), ColorRGBA32(1, 2, 3, 4), 0.25f, 0.75f);
    EXPECT_EQ(write, buffer + 24);
    LineVertex plain;
    std::memcpy(&plain, buffer, sizeof(plain));
    EXPECT_EQ(plain.position.x, 2.0f);
    EXPECT_EQ(plain.position.y, 4.0f);
    EXPECT_EQ(plain.color, ColorRGBA32(1, 2, 3, 4));
    EXPECT_EQ(plain.u, 0.25f);
    EXPECT_EQ(plain.v, 0.75f);

    EmitLineVertexWithTangent(write, m, Vector3f(0, 0, 0), ColorRGBA32(9, 9, 9, 9), 0.5f, Vector2f(0.6f, 0.8f), 1.0f);
    EXPECT_EQ(write, buffer + 76);
    LineVertexWithTangent full;
    std::memcpy(&full, buffer + 24, sizeof(full));
    EXPECT_EQ(full.position.x, 1.0f);
    EXPECT_EQ(full.normal.z, 1.0f); // third column
    // tangent = column 0 * t.y - column 1 * t.x
    EXPECT_FLOAT_EQ(full.tangent.x, 0.8f);
    EXPECT_FLOAT_EQ(full.tangent.y, -1.2f);
    EXPECT_EQ(full.tangent.w, 1.0f);
    EXPECT_EQ(full.u, 0.5f);
    EXPECT_EQ(full.v, 1.0f);
}
