#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "Runtime/Geometry/Frustum.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
void ExpectVec(const Vector3f& expected, const Vector3f& actual, float eps = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, eps);
    EXPECT_NEAR(expected.y, actual.y, eps);
    EXPECT_NEAR(expected.z, actual.z, eps);
}

std::string g_Console;
int CaptureConsole(int, const char* format, va_list args)
{
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Console += buffer;
    return 0;
}

struct ConsoleCapture
{
    ConsoleCapture() { g_Console.clear(); SetConsoleHook(CaptureConsole); }
    ~ConsoleCapture() { SetConsoleHook(nullptr); }
};

Matrix4x4f Perspective()
{
    Matrix4x4f m;
    m.SetPerspective(90.0f, 1.0f, 1.0f, 10.0f);
    return m;
}

TEST(Frustum, CornersOfClipMatrices)
{
    Vector3f corners[8];
    CalculateFrustumCorners(Matrix4x4f::identity, corners);
    const float expected[8][3] = {
        { -1, -1, -1 }, { 1, -1, -1 }, { 1, 1, -1 }, { -1, 1, -1 }, { -1, -1, 1 }, { 1, -1, 1 }, { 1, 1, 1 }, { -1, 1, 1 },
    };
    for (int k = 0; k < 8; ++k)
        ExpectVec(Vector3f(expected[k][0], expected[k][1], expected[k][2]), corners[k]);

    // Near corners at the near distance, far corners at the far distance; with a
    // 90 degree field of view the half width equals the distance.
    Matrix4x4f inverse;
    ASSERT_TRUE(Perspective().InvertGeneral(inverse));
    CalculateFrustumCorners(inverse, corners);
    for (int k = 0; k < 4; ++k)
    {
        const float n = 1.0f, f = 10.0f;
        ExpectVec(Vector3f(expected[k][0] * n, expected[k][1] * n, -n), corners[k]);
        ExpectVec(Vector3f(expected[k][0] * f, expected[k][1] * f, -f), corners[k + 4], 1e-3f);
    }

    Vector3f sub[8];
    CalculateSubFrustumCorners(corners, 0.0f, 1.0f, sub);
    for (int k = 0; k < 8; ++k)
        ExpectVec(corners[k], sub[k]);
    CalculateSubFrustumCorners(corners, 0.5f, 0.5f, sub);
    for (int k = 0; k < 4; ++k)
        ExpectVec((corners[k] + corners[k + 4]) * 0.5f, sub[k]);

    // A singular matrix gives w = 0: the corners fall back to the origin.
    Matrix4x4f zero;
    zero.SetZero();
    CalculateFrustumCorners(zero, corners);
    ExpectVec(Vector3f(0, 0, 0), corners[6]);
}

TEST(Frustum, CullingPlanesFromViewProjection)
{
    Plane planes[6];
    CalculateCullingPlanes(Perspective(), planes);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(1.0f, Magnitude(planes[i].normal), 1e-5f);
    struct Case { Vector3f p; bool inside; };
    const Case cases[] = {
        { Vector3f(0, 0, -5), true },
        { Vector3f(4.9f, 0, -5), true },
        { Vector3f(5.1f, 0, -5), false },
        { Vector3f(0, -5.1f, -5), false },
        { Vector3f(0, 0, -0.5f), false },   // before the near plane
        { Vector3f(0, 0, -10.5f), false },  // beyond the far plane
        { Vector3f(0, 0, 5), false },       // behind the camera
    };
    for (const Case& c : cases)
    {
        bool inside = true;
        for (int i = 0; i < 6; ++i)
            inside = inside && planes[i].GetSide(c.p);
        EXPECT_EQ(c.inside, inside) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(c.inside, IntersectAABBFrustumFull(AABB(c.p, Vector3f(0, 0, 0)), planes));
    }
    // Left and right come first, their normals pointing inward.
    EXPECT_GT(planes[kPlaneFrustumLeft].normal.x, 0.0f);
    EXPECT_LT(planes[kPlaneFrustumRight].normal.x, 0.0f);
}

TEST(Frustum, ClipPolygonAgainstPlane)
{
    const Vector3f tri[3] = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0) };
    Vector3f out[8], caps[8];
    uint8_t count = 99, capCount = 0;

    // Wholly inside: the same vertices, starting from vertex 1, no cap point.
    ASSERT_TRUE(ClipPolygonAgainstPlane(3, tri, Plane(Vector3f(0, 1, 0), 5), count, out, capCount, caps));
    ASSERT_EQ(3, count);
    ExpectVec(tri[1], out[0]);
    ExpectVec(tri[2], out[1]);
    ExpectVec(tri[0], out[2]);
    EXPECT_EQ(0, capCount);

    // Cut at y = 0.5: two cap points.
    ASSERT_TRUE(ClipPolygonAgainstPlane(3, tri, Plane(Vector3f(0, -1, 0), 0.5f), count, out, capCount, caps));
    EXPECT_EQ(4, count);
    EXPECT_EQ(2, capCount);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(0.5f, caps[i].y, 1e-6f);

    capCount = 0;
    EXPECT_FALSE(ClipPolygonAgainstPlane(3, tri, Plane(Vector3f(0, 1, 0), -5), count, out, capCount, caps));
    EXPECT_EQ(0, count);
    EXPECT_FALSE(ClipPolygonAgainstPlane(2, tri, Plane(Vector3f(0, 1, 0), 5), count, out, capCount, caps));
    EXPECT_EQ(0, count);
}

TEST(Frustum, ClipPolygonRefusesCountsBeyond8Bits)
{
    // A 255-gon cut by a plane needs 256 output vertices.
    Vector3f poly[255];
    for (int i = 0; i < 255; ++i)
    {
        const float a = 2.0f * kPI * i / 255.0f;
        poly[i] = Vector3f(std::cos(a), std::sin(a), 0);
    }
    Vector3f out[256], caps[255];
    uint8_t count = 0, capCount = 0;
    {
        ConsoleCapture capture;
        EXPECT_FALSE(ClipPolygonAgainstPlane(255, poly, Plane(Vector3f(-1, 0, 0), 0.9999f), count, out, capCount, caps));
        EXPECT_NE(std::string::npos, g_Console.find("8-bit")) << g_Console;
    }
    EXPECT_EQ(0, count);

    // A full cap counter is not wrapped either.
    capCount = 255;
    {
        ConsoleCapture capture;
        const Vector3f tri[3] = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0) };
        EXPECT_FALSE(ClipPolygonAgainstPlane(3, tri, Plane(Vector3f(0, -1, 0), 0.5f), count, out, capCount, caps));
    }
    EXPECT_EQ(255, capCount);
}

TEST(Frustum, ClipSpaceBounds)
{
    const Matrix4x4f proj = Perspective();
    // A box of six quads.
    auto boxPolygons = [](const Vector3f& mn, const Vector3f& mx, Vector3f* pts, uint8_t* counts) {
        Vector3f c[8];
        MinMaxAABB(mn, mx).GetVertices(c);
        const int faces[6][4] = { { 0, 1, 2, 3 }, { 7, 6, 5, 4 }, { 0, 3, 7, 4 }, { 1, 5, 6, 2 }, { 4, 5, 1, 0 }, { 6, 7, 3, 2 } };
        for (int f = 0; f < 6; ++f)
        {
            counts[f] = 4;
            for (int k = 0; k < 4; ++k)
                pts[f * 4 + k] = c[faces[f][k]];
        }
    };
    Vector3f pts[24];
    uint8_t counts[6];
    MinMaxAABB out;

    boxPolygons(Vector3f(-1, -1, 1), Vector3f(1, 1, 3), pts, counts); // behind the camera
    EXPECT_TRUE(CalculateClipSpaceBounds(pts, counts, 6, proj, out));
    EXPECT_FALSE(out.IsValid());

    boxPolygons(Vector3f(-100, -100, -100), Vector3f(100, 100, 100), pts, counts); // holds the view volume
    EXPECT_TRUE(CalculateClipSpaceBounds(pts, counts, 6, proj, out));
    ExpectVec(Vector3f(-1, -1, -1), out.m_Min);
    ExpectVec(Vector3f(1, 1, 1), out.m_Max);

    boxPolygons(Vector3f(0, 0, -5), Vector3f(1, 1, -4), pts, counts);
    EXPECT_TRUE(CalculateClipSpaceBounds(pts, counts, 6, proj, out));
    EXPECT_NEAR(0.0f, out.m_Min.x, 1e-5f);
    EXPECT_NEAR(0.25f, out.m_Max.x, 1e-5f);

    // The spot light volume: one base and four triangles.
    Matrix4x4f light;
    light.SetScale(Vector3f(1, 1, -1)); // pointing down -z
    light.SetPosition(Vector3f(0, 0, -2));
    Vector3f pyramid[5];
    CalculateSpotLightPyramid(light, pyramid, 3.0f, 3.0f); // half width 1
    ExpectVec(Vector3f(0, 0, -2), pyramid[0]);
    ExpectVec(Vector3f(-1, -1, -5), pyramid[1]);
    ExpectVec(Vector3f(1, 1, -5), pyramid[3]);
    const Vector3f volume[16] = { pyramid[1], pyramid[2], pyramid[3], pyramid[4],
        pyramid[0], pyramid[1], pyramid[2], pyramid[0], pyramid[2], pyramid[3],
        pyramid[0], pyramid[3], pyramid[4], pyramid[0], pyramid[4], pyramid[1] };
    const uint8_t volumeCounts[5] = { 4, 3, 3, 3, 3 };
    EXPECT_TRUE(CalculateClipSpaceBounds(volume, volumeCounts, 5, proj, out));
    // The base at depth 5 reaches x = 1 / 5; the apex projects to the centre.
    EXPECT_NEAR(-0.2f, out.m_Min.x, 1e-5f);
    EXPECT_NEAR(0.2f, out.m_Max.x, 1e-5f);
}

TEST(Frustum, ClipSpaceBoundsChecksScratchLimits)
{
    Vector3f pts[72];
    uint8_t counts[9];
    for (int i = 0; i < 72; ++i)
        pts[i] = Vector3f(float(i % 3), float(i % 2), -5.0f);
    MinMaxAABB out;
    {
        ConsoleCapture capture;
        for (int i = 0; i < 9; ++i)
            counts[i] = 3;
        EXPECT_FALSE(CalculateClipSpaceBounds(pts, counts, 9, Perspective(), out));   // 9 polygons
        EXPECT_FALSE(g_Console.empty());
    }
    ExpectVec(Vector3f(-1, -1, -1), out.m_Min);
    ExpectVec(Vector3f(1, 1, 1), out.m_Max);
    {
        ConsoleCapture capture;
        for (int i = 0; i < 8; ++i)
            counts[i] = 9;
        EXPECT_FALSE(CalculateClipSpaceBounds(pts, counts, 8, Perspective(), out));   // 72 vertices
    }

    // 64 vertices, one of them behind the camera: clipping makes 65.
    Vector3f big[64];
    uint8_t bigCounts[1] = { 64 };
    for (int i = 0; i < 64; ++i)
    {
        const float a = 2.0f * kPI * i / 64.0f;
        big[i] = Vector3f(3.0f * std::sin(a), 0.0f, -5.0f + 5.0005f * std::cos(a));
    }
    {
        ConsoleCapture capture;
        EXPECT_FALSE(CalculateClipSpaceBounds(big, bigCounts, 1, Perspective(), out));
    }
}

TEST(Frustum, ShadowCasterHullPoints)
{
    Matrix4x4f inverse;
    ASSERT_TRUE(Perspective().InvertGeneral(inverse));
    Vector3f corners[8];
    CalculateFrustumCorners(inverse, corners);

    dynamic_array<Vector3f> out;
    CalculateShadowCasterHullPoints(corners, Vector3f(0, -1, 0), MinMaxAABB(Vector3f(100, 100, 100), Vector3f(110, 110, 110)), out);
    EXPECT_EQ(0u, out.size());

    // The box holds the whole frustum: 6 faces of 4 vertices, each followed by its
    // exit point through the box's top (the ray runs against the light, upward).
    const MinMaxAABB box(Vector3f(-20, -20, -20), Vector3f(20, 20, 20));
    out.push_back(Vector3f(7, 7, 7)); // appended after what is there
    CalculateShadowCasterHullPoints(corners, Vector3f(0, -1, 0), box, out);
    ASSERT_EQ(1u + 48u, out.size());
    for (size_t i = 1; i < out.size(); i += 2)
    {
        EXPECT_NEAR(20.0f, out[i + 1].y, 1e-4f);
        EXPECT_EQ(out[i].x, out[i + 1].x);
    }

    // A box cutting the frustum in half keeps only points inside it.
    out.clear();
    const MinMaxAABB half(Vector3f(-20, -20, -20), Vector3f(20, 0, 20));
    CalculateShadowCasterHullPoints(corners, Vector3f(0, -1, 0), half, out);
    ASSERT_GT(out.size(), 0u);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_LE(out[i].y, 1e-4f);
}

TEST(Frustum, BoundingSpheres)
{
    Vector3f corners[8];
    Vector3f c;
    float r;
    // A perspective frustum: the far diagonal's sphere already holds the near corners.
    Matrix4x4f inverse;
    ASSERT_TRUE(Perspective().InvertGeneral(inverse));
    CalculateFrustumCorners(inverse, corners);
    CalculateFrustumBoundingSphere(corners, c, r);
    ExpectVec(Vector3f(0, 0, -10), c, 1e-3f);
    EXPECT_NEAR(10.0f * std::sqrt(2.0f), r, 1e-3f);

    // The clip cube: neither diagonal sphere holds the other corners; the sphere
    // through corners 0, 3, 5 and 7 is the cube's.
    CalculateFrustumCorners(Matrix4x4f::identity, corners);
    CalculateFrustumBoundingSphere(corners, c, r);
    ExpectVec(Vector3f(0, 0, 0), c);
    EXPECT_NEAR(std::sqrt(3.0f), r, 1e-5f);

    const Vector3f pts[4] = { Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1) };
    EXPECT_TRUE(CalculateSphereFrom4Points(pts, c, r));
    ExpectVec(Vector3f(0, 0, 0), c);
    EXPECT_NEAR(1.0f, r, 1e-5f);
    const Vector3f shifted[4] = { Vector3f(4, 2, 3), Vector3f(2, 2, 3), Vector3f(3, 3, 3), Vector3f(3, 2, 4) };
    EXPECT_TRUE(CalculateSphereFrom4Points(shifted, c, r));
    ExpectVec(Vector3f(3, 2, 3), c);
    EXPECT_NEAR(1.0f, r, 1e-4f);

    // Coplanar points have no sphere through them: a finite bounding sphere instead.
    const Vector3f flat[4] = { Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, -1, 0) };
    EXPECT_FALSE(CalculateSphereFrom4Points(flat, c, r));
    EXPECT_TRUE(std::isfinite(r));
    ExpectVec(Vector3f(0, 0, 0), c);
    EXPECT_NEAR(1.0f, r, 1e-5f);
}
}
