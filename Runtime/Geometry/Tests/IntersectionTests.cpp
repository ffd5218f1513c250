/*
 * Pins down the geometric queries on boxes, spheres, planes, rays, segments and triangles, mostly
 * through tables of inputs with hand-computed answers. Many rows sit on or just beside a boundary,
 * because whether touching counts differs from one query to another. Functions that answer the
 * same question in different ways run over the same rows, so they must agree. The tests share no
 * state, only the small helpers that build a box and compare vectors.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Takes the centre and the half-sizes, so Box(2, 0, 0, 1, 1, 1) spans x from 1 to 3.
AABB Box(float cx, float cy, float cz, float ex, float ey, float ez)
{
    return AABB(Vector3f(cx, cy, cz), Vector3f(ex, ey, ez));
}

void ExpectVec(const Vector3f& expected, const Vector3f& actual, float eps = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, eps);
    EXPECT_NEAR(expected.y, actual.y, eps);
    EXPECT_NEAR(expected.z, actual.z, eps);
}

// Expected answers for one pair: strict rejects boxes that merely touch, inclusive accepts them,
// and contained asks whether a lies within b, not the reverse.
struct BoxPairCase
{
    const char* name;
    AABB a, b;
    bool strict, inclusive, contained;
};

TEST(Intersection, BoxPairs)
{
    // In "TouchingFaces" a ends at x = 1 and b starts at 2 - 1 = 1, so only the inclusive tests
    // hit. "InsideTouching" shares faces with b and still counts as contained.
    const BoxPairCase cases[] = {
        { "Overlapping", Box(0, 0, 0, 1, 1, 1), Box(1, 0, 0, 1, 1, 1), true, true, false },
        { "TouchingFaces", Box(0, 0, 0, 1, 1, 1), Box(2, 0, 0, 1, 1, 1), false, true, false },
        { "Apart", Box(0, 0, 0, 1, 1, 1), Box(0, 3, 0, 1, 1, 1), false, false, false },
        { "InsideTouching", Box(0.5f, 0, 0, 0.5f, 1, 1), Box(0, 0, 0, 1, 1, 1), true, true, true },
        { "Same", Box(1, 2, 3, 1, 1, 1), Box(1, 2, 3, 1, 1, 1), true, true, true },
        { "Larger", Box(0, 0, 0, 2, 1, 1), Box(0, 0, 0, 1, 1, 1), true, true, false },
    };
    for (const BoxPairCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.strict, IntersectAABBAABB(c.a, c.b));
        EXPECT_EQ(c.inclusive, IntersectAABBAABBInclusive(c.a, c.b));
        EXPECT_EQ(c.inclusive, IntersectMinMaxAABB(MinMaxAABB(c.a), MinMaxAABB(c.b)));
        EXPECT_EQ(c.contained, IsContainedInAABB(c.a, c.b));
    }

    // The nines show that a failed intersection leaves the output untouched.
    MinMaxAABB out(Vector3f(9, 9, 9), Vector3f(9, 9, 9));
    EXPECT_FALSE(IntersectionMinMaxAABB(MinMaxAABB(Box(0, 0, 0, 1, 1, 1)), MinMaxAABB(Box(5, 0, 0, 1, 1, 1)), out));
    ExpectVec(Vector3f(9, 9, 9), out.m_Min);
    // The second box spans x 0.5 to 2.5 and y -0.5 to 1.5, so the overlap with -1 to 1 is 0.5 to 1
    // and -0.5 to 1.
    ASSERT_TRUE(IntersectionMinMaxAABB(MinMaxAABB(Box(0, 0, 0, 1, 1, 1)), MinMaxAABB(Box(1.5f, 0.5f, 0, 1, 1, 1)), out));
    ExpectVec(Vector3f(0.5f, -0.5f, -1), out.m_Min);
    ExpectVec(Vector3f(1, 1, 1), out.m_Max);
}

TEST(Intersection, BoxCornerOrders)
{
    // For an AABB the bits of the index choose the corner: bit 0 is +x, bit 1 is +y, bit 2 is +z.
    // Index 6 is binary 110, hence (-1, 2, 3).
    Vector3f v[8];
    Box(0, 0, 0, 1, 2, 3).GetVertices(v);
    ExpectVec(Vector3f(-1, -2, -3), v[0]);
    ExpectVec(Vector3f(1, -2, -3), v[1]);
    ExpectVec(Vector3f(-1, 2, -3), v[2]);
    ExpectVec(Vector3f(1, 2, 3), v[7]);
    ExpectVec(Vector3f(-1, 2, 3), v[6]);

    // MinMaxAABB numbers its corners differently: it walks around each z layer, so 2 and 3 are
    // swapped compared with the AABB order, as are 6 and 7. Code that relies on corner indices
    // can't exchange the two types.
    MinMaxAABB(Vector3f(0, 0, 0), Vector3f(1, 2, 3)).GetVertices(v);
    ExpectVec(Vector3f(1, 2, 0), v[2]);
    ExpectVec(Vector3f(0, 2, 0), v[3]);
    ExpectVec(Vector3f(1, 0, 3), v[5]);
    ExpectVec(Vector3f(0, 2, 3), v[7]);

    // The default box has its minimum at +infinity and its maximum at -infinity, so the first
    // point encapsulated becomes both corners.
    MinMaxAABB empty;
    empty.Encapsulate(Vector3f(1, 2, 3));
    ExpectVec(Vector3f(1, 2, 3), empty.m_Min);
    ExpectVec(Vector3f(1, 2, 3), empty.m_Max);
}

struct PointBoxCase
{
    Vector3f p;
    float sqrDistance;
    Vector3f closest;
};

TEST(Intersection, PointAgainstBox)
{
    const AABB box = Box(0, 0, 0, 1, 1, 1);
    // The last row clamps (2, -3, 4) to (1, -1, 1), leaving offsets of 1, 2 and 3 whose squares
    // add up to 14.
    const PointBoxCase cases[] = {
        { Vector3f(0.5f, 0.2f, -0.3f), 0.0f, Vector3f(0.5f, 0.2f, -0.3f) }, // inside: the point itself
        { Vector3f(1, 0, 0), 0.0f, Vector3f(1, 0, 0) },                     // on the surface
        { Vector3f(3, 0, 0), 4.0f, Vector3f(1, 0, 0) },
        { Vector3f(2, -3, 4), 1.0f + 4.0f + 9.0f, Vector3f(1, -1, 1) },     // beyond a corner
    };
    for (const PointBoxCase& c : cases)
    {
        EXPECT_FLOAT_EQ(c.sqrDistance, SqrDistancePointAABB(c.p, box));
        Vector3f closest;
        float d;
        ClosestPointOnAABB(c.p, box, closest, d);
        EXPECT_FLOAT_EQ(c.sqrDistance, d);
        ExpectVec(c.closest, closest);
    }
}

TEST(Intersection, TransformBoxes)
{
    const AABB box = Box(1, 2, 3, 1, 2, 3);
    Matrix4x4f rot;
    // A quarter turn about z takes the centre (1, 2, 3) to (-2, 1, 3), and the translation moves
    // it to (8, 1, 3).
    rot.SetTRS(Vector3f(10, 0, 0), AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.5f * kPI), Vector3f(1, 1, 1));
    AABB out;
    TransformAABB(box, rot, out);
    ExpectVec(Vector3f(8, 1, 3), out.m_Center);
    ExpectVec(Vector3f(2, 1, 3), out.m_Extent); // x and y extents swap

    Matrix4x4f scale;
    scale.SetScale(Vector3f(-2, 1, 1));
    TransformAABB(box, scale, out);
    ExpectVec(Vector3f(-2, 2, 3), out.m_Center);
    ExpectVec(Vector3f(2, 2, 3), out.m_Extent); // stays positive

    Matrix4x4f move;
    move.SetTranslate(Vector3f(5, 6, 7));
    // The slow variant has to give the same box as TransformAABB for the same rotation, which the
    // second call below checks.
    TransformAABBSlow(box, move, out);
    ExpectVec(Vector3f(6, 8, 10), out.m_Center);
    ExpectVec(Vector3f(1, 2, 3), out.m_Extent);
    TransformAABBSlow(box, rot, out);
    ExpectVec(Vector3f(8, 1, 3), out.m_Center);
    ExpectVec(Vector3f(2, 1, 3), out.m_Extent);

    MinMaxAABB corners;
    // The box runs from (0, 0, 0) to (2, 4, 6), so moving it by (5, 6, 7) shifts both corners by
    // that amount.
    TransformAABBCorners(MinMaxAABB(box), move, corners);
    ExpectVec(Vector3f(5, 6, 7), corners.m_Min);
    ExpectVec(Vector3f(7, 10, 13), corners.m_Max);
}

TEST(Intersection, SphereAgainstBox)
{
    const AABB box = Box(0, 0, 0, 1, 1, 1);
    // The sphere is 2 away from the face at x = 1, so a radius of exactly 2 is a miss; this test
    // is strict, unlike the plane tests further down.
    EXPECT_FALSE(IntersectAABBSphere(box, Sphere(Vector3f(3, 0, 0), 2.0f))); // only touches
    EXPECT_TRUE(IntersectAABBSphere(box, Sphere(Vector3f(3, 0, 0), 2.01f)));
    EXPECT_TRUE(IntersectAABBSphere(box, Sphere(Vector3f(0, 0, 0), 0.1f)));

    // Rigid and uniformly scaled transforms: the same answers as in world space.
    struct Case { int kind; Matrix4x4f m; Sphere s; bool hit; };
    // The kind passed with each matrix is 0 for rigid, 1 for uniform scale and 2 for the rest,
    // shear included. It has to match the matrix, since the function receives both.
    Matrix4x4f rigid, uniform, shear, nonUniform;
    // Turned by 45 degrees, the box points an edge at z = sqrt(2), about 1.414. From z = 3 a
    // radius of 1.6 reaches down to 1.4 and hits, while 1.55 stops at 1.45.
    rigid.SetTRS(Vector3f(10, 0, 0), AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.25f * kPI), Vector3f(1, 1, 1));
    uniform.SetTRS(Vector3f(0, 5, 0), Quaternionf(0, 0, 0, 1), Vector3f(2, 2, 2));
    nonUniform.SetScale(Vector3f(4, 1, 1));
    shear = Matrix4x4f::identity;
    // Maps x to x + y, so the face x = 1 becomes the slanted plane x - y = 1. The centre (3.5, 1,
    // 0) is about 1.06 from it, between the two radii in the table.
    shear.Get(0, 1) = 1.0f; // y axis leans towards x
    const Case cases[] = {
        { 0, rigid, Sphere(Vector3f(10, 0, 0), 0.5f), true },
        { 0, rigid, Sphere(Vector3f(10, 0, 3), 1.6f), true },      // an edge reaches sqrt(2) along z
        { 0, rigid, Sphere(Vector3f(10, 0, 3), 1.55f), false },
        { 0, rigid, Sphere(Vector3f(10, 0, 3.5f), 2.0f), false },
        { 1, uniform, Sphere(Vector3f(0, 5, 3), 1.01f), true },     // box reaches z = 2
        { 1, uniform, Sphere(Vector3f(0, 5, 3), 0.99f), false },
        { 2, nonUniform, Sphere(Vector3f(5, 0, 0), 1.01f), true },  // box reaches x = 4
        { 2, nonUniform, Sphere(Vector3f(5, 0, 0), 0.99f), false },
        { 2, nonUniform, Sphere(Vector3f(0, 0, 0), 0.01f), true },
        // The slanted face x - y = 1 lies (3.5 - 1 - 1) / sqrt(2) from the centre.
        { 2, shear, Sphere(Vector3f(3.5f, 1, 0), 1.1f), true },
        { 2, shear, Sphere(Vector3f(3.5f, 1, 0), 1.0f), false },
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].hit, IntersectTransformedAABBSphere(box, cases[i].m, cases[i].kind, cases[i].s)) << "case " << i;
}

TEST(Intersection, PlaneTests)
{
    // Unit cube of planes facing inward around the origin, size 2.
    Plane planes[6] = {
        Plane(Vector3f(1, 0, 0), 1), Plane(Vector3f(-1, 0, 0), 1), Plane(Vector3f(0, 1, 0), 1),
        Plane(Vector3f(0, -1, 0), 1), Plane(Vector3f(0, 0, 1), 1), Plane(Vector3f(0, 0, -1), 1),
    };
    struct Case { AABB box; bool inside; };
    // A box passes a plane when Dot(n, centre) + d plus the extent projected on the normal is at
    // least 0. For plane 1 and the box at x = 2 that is -2 + 1 + 1 = 0, and at 2.01 it is -0.01.
    const Case cases[] = {
        { Box(0, 0, 0, 0.5f, 0.5f, 0.5f), true },
        { Box(3, 0, 0, 0.5f, 0.5f, 0.5f), false },
        { Box(2, 0, 0, 1, 1, 1), true },        // touching from behind: value exactly 0
        { Box(2.01f, 0, 0, 1, 1, 1), false },
        { Box(0, 0, -5, 1, 1, 10), true },
    };
    // Six planes are padded to eight, and each takes four floats, which gives 32.
    float block[32];
    ASSERT_EQ(32, GetOptimizedPlaneBlockFloats(6));
    ASSERT_EQ(8, PrepareOptimizedPlanes(planes, 6, block));
    // The last group repeats plane 5: planes 4, 5, 5, 5.
    EXPECT_EQ(1.0f, block[16 + 8 + 0]);
    // A group of four planes stores four x, then four y, four z and four distances. Offset 16
    // starts the second group and 8 more reaches its z components.
    EXPECT_EQ(-1.0f, block[16 + 8 + 1]);
    EXPECT_EQ(-1.0f, block[16 + 8 + 3]);
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.inside, IntersectAABBPlaneBounds(c.box, planes, 6));
        EXPECT_EQ(c.inside, IntersectAABBFrustumFull(c.box, planes));
        // Takes the padded count returned by PrepareOptimizedPlanes, not the original 6.
        EXPECT_EQ(c.inside, IntersectAABBOptimizedPlanes(c.box, block, 8));
        EXPECT_EQ(c.inside, IntersectAABBFrustumMasked(c.box, planes, 0x3F));
    }
    // With no planes, or an empty mask, nothing can reject the box, so even one far away passes.
    EXPECT_TRUE(IntersectAABBPlaneBounds(Box(9, 9, 9, 1, 1, 1), planes, 0));
    EXPECT_TRUE(IntersectAABBFrustumMasked(Box(9, 9, 9, 1, 1, 1), planes, 0));
    // 0x3D is binary 111101: bit 1 is clear, so the plane that rejects this box is skipped. 0x02
    // keeps only that plane.
    EXPECT_TRUE(IntersectAABBFrustumMasked(Box(3, 0, 0, 0.5f, 0.5f, 0.5f), planes, 0x3D)); // plane 1 alone rejects it
    EXPECT_FALSE(IntersectAABBFrustumMasked(Box(3, 0, 0, 0.5f, 0.5f, 0.5f), planes, 0x02));
    EXPECT_EQ(0, PrepareOptimizedPlanes(planes, 0, block));

    // Plane 1 gives -1.5 + 1 + 0.5 = 0, so a sphere that touches from behind still passes.
    EXPECT_TRUE(IntersectSphereOptimizedPlanes(Sphere(Vector3f(1.5f, 0, 0), 0.5f), block, 8));
    EXPECT_FALSE(IntersectSphereOptimizedPlanes(Sphere(Vector3f(1.6f, 0, 0), 0.5f), block, 8));

    EXPECT_FLOAT_EQ(0.0f, CalculateSmallestDepthBehindPlanes(Vector3f(0, 0, 0), planes, 6));
    EXPECT_FLOAT_EQ(2.0f, CalculateSmallestDepthBehindPlanes(Vector3f(3, 0, 0), planes, 6));
    // The point is 2 behind plane 1 and 1 behind plane 3, and the smaller depth is returned. A
    // point behind none of them, or an empty set of planes, gives 0.
    EXPECT_FLOAT_EQ(1.0f, CalculateSmallestDepthBehindPlanes(Vector3f(3, 2, 0), planes, 6)); // least behind wins
    EXPECT_FLOAT_EQ(0.0f, CalculateSmallestDepthBehindPlanes(Vector3f(3, 0, 0), planes, 0));
}

TEST(Intersection, RaysAndSegments)
{
    const Plane floor(Vector3f(0, 1, 0), 0);
    // The odd start value shows that a parallel ray leaves t alone.
    float t = 123.0f;
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3f(0, 1, 0), Vector3f(1, 0, 0)), floor, t)); // parallel
    EXPECT_EQ(123.0f, t);
    // t counts multiples of the direction, not distance: from y = 2 with a step of -2 the floor is
    // reached at t = 1.
    EXPECT_TRUE(IntersectRayPlane(Ray(Vector3f(0, 2, 0), Vector3f(0, -2, 0)), floor, t));
    EXPECT_FLOAT_EQ(1.0f, t);
    // Here t is written although the call returns false, so callers must look at the result before
    // they use t.
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3f(0, 2, 0), Vector3f(0, 1, 0)), floor, t)); // behind the origin
    EXPECT_FLOAT_EQ(-2.0f, t);
    EXPECT_TRUE(IntersectRayPlane(Ray(Vector3f(0, -2, 0), Vector3f(0, 1, 0)), floor, t));
    // The same ray hit the floor just above; this variant refuses it because it travels along the
    // normal and meets the plane from behind.
    EXPECT_FALSE(IntersectRayPlaneFrontFacing(Ray(Vector3f(0, -2, 0), Vector3f(0, 1, 0)), floor, t));

    // The planes lie at y = 3, 3 and 1. From y = 5 with a step of -2 they are met at t = 1, 1 and
    // 2.
    const Plane planes[3] = { Plane(Vector3f(0, 1, 0), -3), Plane(Vector3f(0, 1, 0), -3), Plane(Vector3f(0, 1, 0), -1) };
    int index = 7;
    EXPECT_FLOAT_EQ(1.0f, RaycastPlanes(Ray(Vector3f(0, 5, 0), Vector3f(0, -2, 0)), planes, 3, index));
    EXPECT_EQ(0, index); // the tie goes to the first plane
    // A miss returns -1 and resets index to -1, so the index from an earlier hit does not linger.
    EXPECT_EQ(-1.0f, RaycastPlanes(Ray(Vector3f(0, 5, 0), Vector3f(0, 1, 0)), planes, 3, index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(-1.0f, RaycastPlanes(Ray(Vector3f(0, 5, 0), Vector3f(0, -1, 0)), planes, 0, index));

    Vector3f hit;
    // Segments include their end points, so starting or ending on the plane is a hit.
    EXPECT_TRUE(IntersectSegmentPlane(Vector3f(0, 0, 0), Vector3f(0, 2, 0), floor, hit)); // end on the plane
    ExpectVec(Vector3f(0, 0, 0), hit);
    EXPECT_TRUE(IntersectSegmentPlane(Vector3f(0, -2, 0), Vector3f(0, 0, 0), floor, hit));
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 1, 0), Vector3f(0, 2, 0), floor, hit));
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 1, 0), Vector3f(5, 1, 0), floor, hit));

    Vector2f p;
    // The line passes a millionth beyond the segment's end and still counts, so the end has a
    // small tolerance; 0.1 beyond, as tested below, is too far.
    EXPECT_TRUE(IntersectSegmentLine2D(Vector2f(0, 0), Vector2f(1, 0), Vector2f(1.000001f, -1), Vector2f(1.000001f, 1), p));
    // Only the first pair of points is a bounded segment. The second pair defines an infinite
    // line, so points up at y = 50 still give a hit at x = 1.
    EXPECT_TRUE(IntersectSegmentLine2D(Vector2f(0, 0), Vector2f(2, 0), Vector2f(1, 50), Vector2f(1, 51), p)); // line beyond b1
    EXPECT_NEAR(1.0f, p.x, 1e-6f);
    EXPECT_FALSE(IntersectSegmentLine2D(Vector2f(0, 0), Vector2f(1, 0), Vector2f(1.1f, -1), Vector2f(1.1f, 1), p));
    EXPECT_FALSE(IntersectSegmentLine2D(Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1), Vector2f(1, 1), p));
}

TEST(Intersection, RayTriangle)
{
    const Vector3f a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case { Ray ray; bool hit; float t; };
    // Both sides of the triangle are hit, and edges and vertices belong to it. The point (0.6,
    // 0.6) misses because its coordinates add up to 1.2, past the hypotenuse at 1.
    const Case cases[] = {
        { Ray(Vector3f(0.2f, 0.2f, 1), Vector3f(0, 0, -1)), true, 1.0f },
        { Ray(Vector3f(0.2f, 0.2f, -1), Vector3f(0, 0, 1)), true, 1.0f },   // other winding
        { Ray(Vector3f(0.5f, 0.5f, 2), Vector3f(0, 0, -2)), true, 1.0f },   // on the hypotenuse
        { Ray(Vector3f(0, 0, 1), Vector3f(0, 0, -1)), true, 1.0f },         // on a vertex
        { Ray(Vector3f(0.2f, 0.2f, 0), Vector3f(0, 0, 1)), true, 0.0f },    // origin on the triangle
        { Ray(Vector3f(0.6f, 0.6f, 1), Vector3f(0, 0, -1)), false, 0.0f },
        { Ray(Vector3f(0.2f, 0.2f, 1), Vector3f(0, 0, 1)), false, 0.0f },   // pointing away
        { Ray(Vector3f(0.2f, 0.2f, 1), Vector3f(1, 0, 0)), false, 0.0f },   // parallel
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        float t = -1.0f;
        EXPECT_EQ(cases[i].hit, IntersectRayTriangle(cases[i].ray, a, b, c, t)) << "case " << i;
        // The overload without t has to agree on every row.
        EXPECT_EQ(cases[i].hit, IntersectRayTriangle(cases[i].ray, a, b, c)) << "case " << i;
        // t is compared on hits only, so its value after a miss is not fixed by this test.
        if (cases[i].hit)
        {
            EXPECT_FLOAT_EQ(cases[i].t, t) << "case " << i;
        }
    }
    EXPECT_FLOAT_EQ(0.5f, TriangleArea3D(a, b, c));

    Capsule capsule = { Vector3f(0, -1, 0), Vector3f(0, 1, 0), 0.5f };
    EXPECT_TRUE(IsCapsuleInsideSphere(capsule, Sphere(Vector3f(0, 0, 0), 1.2f)));
    EXPECT_FALSE(IsCapsuleInsideSphere(capsule, Sphere(Vector3f(0, 0, 0), std::sqrt(1.25f))));
}
}
