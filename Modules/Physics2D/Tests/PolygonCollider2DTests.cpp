// Polygon colliders: outlines split into convex library polygons of at most 8
// vertices (overlaps of drawn paths are holes), welded close points, paths
// dropped for huge or non-finite points, the default pentagon, the stored form
// (old data under "m_Poly"), and a stack of boxes coming to rest on a polygon
// ground.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PolygonCollider2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

namespace
{
typedef Polygon2D::TPath Path;

Path MakePath(std::initializer_list<Vector2f> points)
{
    Path path(kMemTempAlloc);
    for (const Vector2f& p : points)
        path.push_back(p);
    return path;
}

// Old data: the outline under its former name.
struct StoredPolygonOld
{
    Polygon2D poly;
    // The same template runs under the type tree builder and under the binary writer, so the
    // described layout and the written bytes can't drift apart. Both see one field, named
    // "m_Poly".
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(poly, "m_Poly"); }
};

// Each test runs against its own freshly reset Physics2DSettings, put in the manager slot for its
// duration, so values changed elsewhere can't shift the expected numbers.
class PolygonCollider2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        // Saved before the slot is overwritten, since TearDown puts this instance back.
        m_PreviousSettings = ManagerInstanceAt(kPhysics2DSettings);
        m_Settings = Object::Produce<Physics2DSettings>();
        m_Settings->Reset();
        SetManagerInstance(kPhysics2DSettings, m_Settings);
        m_Scene = GetPhysicsManager2D()->GetPhysicsScene(GetPhysicsManager2D()->GetDefaultPhysicsScene());
    }
    // Objects go newest first, while the test's settings are still installed. The slot then gets
    // the previous settings back before the test's own are deleted, so it never points at a
    // deleted object.
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        SetManagerInstance(kPhysics2DSettings, m_PreviousSettings);
        DeleteObjectAndUnregister(m_Settings);
    }
    // The position is set before the caller adds a collider, so the shapes are built at their
    // final place. Listing the object in m_Objects leaves its destruction to TearDown.
    GameObject& Object2D(const Vector3f& at)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Polygon", components, 1);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        return go;
    }
    // A new collider starts with the default pentagon; SetPaths replaces that outline with the
    // given paths. The reference stays usable until TearDown destroys the game object.
    PolygonCollider2D& Polygon(std::initializer_list<Path> paths, const Vector3f& at = Vector3f(0, 0, 0))
    {
        GameObject& go = Object2D(at);
        PolygonCollider2D* polygon = static_cast<PolygonCollider2D*>(AddComponentByName(go, "PolygonCollider2D", nullptr));
        Polygon2D::TPaths list(kMemTempAlloc);
        for (const Path& p : paths)
            list.push_back(p);
        polygon->SetPaths(list);
        return *polygon;
    }
    // Shoelace sum over the edges, positive for counter-clockwise vertices, which is the order
    // Box2D keeps. For the square (0,0), (2,0), (2,2), (0,2) the four edges add 0, 2, 2 and 0,
    // giving 4.
    static float Area(const b2PolygonShape& s)
    {
        float area = 0.0f;
        for (int i = 0; i < s.m_count; ++i)
        {
            const b2Vec2& a = s.m_vertices[i];
            // The modulo closes the outline by pairing the last vertex with the first.
            const b2Vec2& b = s.m_vertices[(i + 1) % s.m_count];
            area += 0.5f * (a.x * b.y - a.y * b.x);
        }
        return area;
    }
    // Overlapping pieces are counted twice and gaps not at all, so a faulty split normally shows
    // as a wrong total. The cast relies on the collider making nothing but polygon fixtures.
    static float TotalArea(const PolygonCollider2D& c)
    {
        float area = 0.0f;
        for (b2Fixture* f : c.GetFixtures())
            area += Area(*static_cast<b2PolygonShape*>(f->GetShape()));
        return area;
    }
    // TestPoint takes world coordinates. The callers place the collider at the origin, so path
    // coordinates can be used as they are.
    static bool Covers(const PolygonCollider2D& c, const b2Vec2& p)
    {
        for (b2Fixture* f : c.GetFixtures())
            if (f->TestPoint(p))
                return true;
        return false;
    }

    std::vector<GameObject*> m_Objects;
    Object* m_PreviousSettings = nullptr;
    Physics2DSettings* m_Settings = nullptr;
    PhysicsScene2D* m_Scene = nullptr;
};

TEST_F(PolygonCollider2DTest, OutlinesBecomeConvexPiecesOfAtMostEightVertices)
{
    // The number of shapes is given as a range because one outline can be cut in several valid
    // ways. The area is the net one, with holes taken out.
    struct Case
    {
        const char* name;
        std::vector<Path> paths;
        size_t minShapes, maxShapes;
        float area;
        std::vector<b2Vec2> inside, outside;
    };
    const Path square = MakePath({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    const Path clockwise = MakePath({{0, 0}, {0, 2}, {2, 2}, {2, 0}});
    // A 3 x 1 foot and a 1 x 2 upright give an area of 5. The point (2, 2) lies in the notch,
    // which a convex hull around the outline would cover.
    const Path ell = MakePath({{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}});
    // Shares the unit square from (1,1) to (2,2) with the first square. As a hole it is lost from
    // both: 4 + 4 - 2 x 1 = 6.
    const Path shifted = MakePath({{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    // Two pairs of points lie 0.001 apart. Each pair has to collapse into one corner, leaving the
    // four of a plain square.
    const Path welded = MakePath({{0, 0}, {0.001f, 0}, {2, 0}, {2, 2}, {2, 2.001f}, {0, 2}});
    // If this path were kept, its long thin triangle would cover (3, 0.5), the point the table
    // expects to be outside.
    const Path huge = MakePath({{0, 0}, {2e6f, 0}, {0, 1}});
    // Forty steps of 2 pi / 40 around the unit circle. Forty points make 38 triangles and a piece
    // of 8 vertices holds 6 of them, so several shapes are needed. The outside point (0.72, 0.72)
    // is about 1.018 from the centre, just beyond the rim.
    Path circle(kMemTempAlloc);
    for (int i = 0; i < 40; ++i)
        circle.push_back(Vector2f(std::cos(i * 0.15707963f), std::sin(i * 0.15707963f)));
    // Hundreds of triangles whose merges each open the next: the merge work must
    // not be redone over every piece after each join.
    Path comb(kMemTempAlloc);
    // Every tooth is a triangle of area 0.5 on a base strip 300 wide and 1 high: 300 + 150 = 450.
    // The outline has 603 points and so 601 triangles, one more than the table's upper bound,
    // which means that a result without any merging fails.
    const int teeth = 300;
    for (int i = 0; i < teeth; ++i)
    {
        comb.push_back(Vector2f(float(i), 1.0f));
        comb.push_back(Vector2f(i + 0.5f, 2.0f));
    }
    comb.push_back(Vector2f(float(teeth), 1.0f));
    comb.push_back(Vector2f(float(teeth), 0.0f));
    comb.push_back(Vector2f(0.0f, 0.0f));
    const Case cases[] = {
        {"square", {square}, 1, 1, 4.0f, {{1, 1}}, {{3, 1}}},
        {"clockwise square", {clockwise}, 1, 1, 4.0f, {{1, 1}}, {}},
        {"concave L", {ell}, 2, 4, 5.0f, {{0.5f, 2.5f}, {2.5f, 0.5f}}, {{2, 2}}},
        // Odd winding: the overlap of two drawn paths is a hole.
        {"overlapping squares", {square, shifted}, 2, 8, 6.0f, {{0.5f, 0.5f}, {2.5f, 2.5f}}, {{1.5f, 1.5f}}},
        {"welded points", {welded}, 1, 1, 4.0f, {{1, 1}}, {}},
        {"40-gon", {circle}, 6, 12, 3.1333f, {{0, 0}, {0.9f, 0}}, {{0.72f, 0.72f}}},
        {"huge point drops its path", {square, huge}, 1, 1, 4.0f, {{1, 1}}, {{3.0f, 0.5f}}},
        {"300-tooth comb", {comb}, 40, 600, 450.0f, {{0.5f, 1.9f}, {150.2f, 0.5f}}, {{0.05f, 1.9f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject& go = Object2D(Vector3f(0, 0, 0));
        PolygonCollider2D* polygon = static_cast<PolygonCollider2D*>(AddComponentByName(go, "PolygonCollider2D", nullptr));
        Polygon2D::TPaths list(kMemTempAlloc);
        for (const Path& p : c.paths)
            list.push_back(p);
        polygon->SetPaths(list);
        EXPECT_GE(polygon->GetFixtures().size(), c.minShapes);
        EXPECT_LE(polygon->GetFixtures().size(), c.maxShapes);
        for (b2Fixture* f : polygon->GetFixtures())
        {
            const b2PolygonShape& shape = *static_cast<b2PolygonShape*>(f->GetShape());
            EXPECT_LE(shape.m_count, 8);
            EXPECT_FLOAT_EQ(shape.m_radius, 0.01f); // the settings' contact offset
        }
        // The one-shape cases are all squares once prepared. A fifth or sixth vertex here would be
        // a point that was not welded.
        if (c.maxShapes == 1 && !polygon->GetFixtures().empty())
        {
            EXPECT_EQ(static_cast<b2PolygonShape*>(polygon->GetFixtures()[0]->GetShape())->m_count, 4);
        }
        EXPECT_NEAR(TotalArea(*polygon), c.area, 0.01f);
        for (const b2Vec2& p : c.inside)
            EXPECT_TRUE(Covers(*polygon, p)) << p.x << "," << p.y;
        for (const b2Vec2& p : c.outside)
            EXPECT_FALSE(Covers(*polygon, p)) << p.x << "," << p.y;
        // Dropping one path is no error as long as another still yields shapes, as in the huge
        // point case.
        EXPECT_EQ(polygon->GetErrorState(), 0);
    }
}

// The decomposition takes any stored points: a path with a point the
// tessellator cannot work with (past the usable range, or not finite) is left
// out, the rest decomposed, whether or not the collider prepared them.
TEST(PolygonDecomposition2D, PathsOutOfRangeAreLeftOutOfTheDecomposition)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Path square = MakePath({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    // Magnitudes run from the smallest float above zero to beyond 1e38, all finite, so a test for
    // NaN and infinity alone would let this path through.
    const Path far = MakePath({{1e-45f, 0}, {-1.7e38f, 3e-39f}, {1.1e17f, -0.015f}, {9.9e27f, -1571.7f}});
    const Path unfinished = MakePath({{0, 0}, {nan, 1}, {1, 1}});
    // With one usable path there is nothing to combine, so both modes have to return the same
    // square.
    for (const bool unionOfPaths : {false, true})
    {
        SCOPED_TRACE(unionOfPaths);
        dynamic_array<dynamic_array<Vector2f>> paths(kMemTempAlloc), pieces(kMemTempAlloc);
        // The good path stands between the two bad ones: skipping must go path by path, neither
        // stopping at the first bad one nor spoiling what was already collected.
        paths.push_back(far);
        paths.push_back(square);
        paths.push_back(unfinished);
        DecomposePolygon2D(paths, unionOfPaths, pieces);
        float area = 0.0f;
        for (const auto& piece : pieces)
        {
            ASSERT_GE(piece.size(), 3u);
            for (size_t i = 0; i < piece.size(); ++i)
            {
                const Vector2f& a = piece[i];
                const Vector2f& b = piece[(i + 1) % piece.size()];
                // Comparisons with NaN are false, so this check also catches a NaN that leaked
                // into a piece.
                EXPECT_TRUE(a.x >= 0.0f && a.x <= 2.0f && a.y >= 0.0f && a.y <= 2.0f);
                area += 0.5f * (a.x * b.y - b.x * a.y);
            }
        }
        // The sum is signed, so it also shows the pieces wound counter-clockwise; reversed ones
        // would give -4.
        EXPECT_NEAR(area, 4.0f, 1e-4f);
    }
}

TEST_F(PolygonCollider2DTest, NothingUsableLeavesNoShapes)
{
    // Too few points, a NaN that the consistency check zeroes into a sliver, nothing at all.
    PolygonCollider2D& line = Polygon({MakePath({{0, 0}, {1, 0}})});
    EXPECT_TRUE(line.GetFixtures().empty());
    EXPECT_EQ(line.GetErrorState(), 1);
    // Here the dropped path is the only one, so nothing remains to build and the error state
    // becomes 1.
    PolygonCollider2D& far = Polygon({MakePath({{0, 0}, {3e6f, 0}, {0, 1}})});
    EXPECT_TRUE(far.GetFixtures().empty());
    EXPECT_EQ(far.GetErrorState(), 1);
    // A polygon without paths, or whose first path (the one taken) has no points,
    // leaves the outline as it was; a first path of two points is taken, and builds nothing.
    struct Case { const char* what; std::vector<std::vector<Vector2f>> paths; bool kept; };
    const Case cases[] = {
        {"no path", {}, true},
        {"an empty first path", {{}}, true},
        {"an empty first path before a full one", {{}, {{0, 0}, {2, 0}, {2, 2}}}, true},
        {"a first path of two points", {{{0, 0}, {2, 0}}}, false},
    };
    // A new square is built for each case, so the four points found afterwards are its own and not
    // left over from an earlier round.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Polygon2D given(kMemTempAlloc);
        given.SetPathCount(int(c.paths.size()));
        for (size_t i = 0; i < c.paths.size(); ++i)
        {
            Path path(kMemTempAlloc);
            for (const Vector2f& p : c.paths[i])
                path.push_back(p);
            given.SetPath(int(i), path);
        }
        PolygonCollider2D& square = Polygon({MakePath({{0, 0}, {1, 0}, {1, 1}, {0, 1}})});
        // Capturing starts after the square is built, so the log holds what SetShapeFromPolygon
        // writes and nothing from the setup.
        gameobject_test::LogCapture log;
        square.SetShapeFromPolygon(given);
        ASSERT_EQ(square.GetPoints().GetPathCount(), 1);
        // Four points mean the old square survived, two mean the given path replaced it. The third
        // case holds a usable second path and still keeps the square, because the first path alone
        // decides.
        EXPECT_EQ(square.GetPoints().GetPath(0).size(), c.kept ? 4u : 2u);
        EXPECT_EQ(square.GetFixtures().size(), c.kept ? 1u : 0u);
        EXPECT_EQ(square.GetErrorState(), c.kept ? 0 : 1);
        EXPECT_EQ(log.Contains("without paths or points"), c.kept);
    }
}

TEST_F(PolygonCollider2DTest, NewColliderIsAPentagonAndTheStoredFormRoundTrips)
{
    GameObject& go = Object2D(Vector3f(0, 0, 0));
    PolygonCollider2D* polygon = static_cast<PolygonCollider2D*>(AddComponentByName(go, "PolygonCollider2D", nullptr));
    ASSERT_EQ(polygon->GetPoints().GetPathCount(), 1);
    const Path& pentagon = polygon->GetPoints().GetPath(0);
    ASSERT_EQ(pentagon.size(), 5u);
    EXPECT_NEAR(pentagon[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(pentagon[0].y, 1.0f, 1e-6f);
    // The first point is the top one, so a second point to its left means the outline runs
    // counter-clockwise.
    EXPECT_LT(pentagon[1].x, 0.0f); // counter-clockwise
    EXPECT_EQ(polygon->GetFixtures().size(), 1u);

    // Old data under "m_Poly" loads into the outline.
    StoredPolygonOld old;
    old.poly.SetPath(0, MakePath({{0, 0}, {4, 0}, {4, 1}}));
    TypeTree tree;
    {
        // The tree describes the old layout, and the reader later uses it to find fields by name
        // in the bytes.
        TypeTreeBuilder builder(tree, 0);
        builder.TransferRoot(old, "PolygonCollider2D");
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(bytes, 0);
        old.Transfer(w);
    }
    // Belongs to no game object and is not in m_Objects, so the test deletes it itself at the end.
    PolygonCollider2D* loaded = Object::Produce<PolygonCollider2D>();
    loaded->Reset();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    loaded->ReadSafeBinary(reader);
    ASSERT_EQ(loaded->GetPoints().GetPathCount(), 1);
    // The default pentagon has a negative x at this index, so 4 can't be a leftover from Reset.
    EXPECT_EQ(loaded->GetPoints().GetPath(0)[1].x, 4.0f);

    // The current form round-trips.
    TypeTree current;
    {
        TypeTreeBuilder builder(current, 0);
        polygon->BuildTypeTree(builder);
    }
    dynamic_array<uint8_t> again(kMemTempAlloc);
    {
        SequentialBinaryWrite w(again, 0);
        polygon->WriteBinary(w);
    }
    SafeBinaryRead read2;
    read2.Init(current.Root(), again.data(), again.size(), 0);
    // The target still holds the three-point outline read before, so finding five points proves
    // that this read replaced it.
    loaded->ReadSafeBinary(read2);
    ASSERT_EQ(loaded->GetPoints().GetPathCount(), 1);
    EXPECT_EQ(loaded->GetPoints().GetPath(0).size(), 5u);
    DeleteObjectAndUnregister(loaded);
}

// A stack of boxes on a polygon ground settles and falls asleep.
TEST_F(PolygonCollider2DTest, StackOfBoxesSettlesAndSleepsOnAPolygonGround)
{
    m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, -10.0f));
    // The bump in the middle makes the outline concave at (2,0) and (-2,0), so the ground consists
    // of several pieces. The boxes stand at x = 4, on the flat part.
    Polygon({MakePath({{-10, -1}, {10, -1}, {10, 0}, {2, 0}, {0, 0.5f}, {-2, 0}, {-10, 0}})});
    std::vector<Rigidbody2D*> boxes;
    for (int i = 0; i < 5; ++i)
    {
        // The centres start 1.05 apart for boxes 1 high, so they drop through small gaps before
        // they touch. The top one starts at 4.7 and should end at 4.5.
        GameObject& go = Object2D(Vector3f(4.0f, 0.5f + 1.05f * float(i), 0));
        boxes.push_back(static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr)));
        AddComponentByName(go, "BoxCollider2D", nullptr);
    }
    bool asleep = false;
    // At most 600 steps of 0.02, or 12 simulated seconds; the loop ends at the first step after
    // which all five boxes sleep together.
    for (int step = 0; step < 600 && !asleep; ++step)
    {
        ASSERT_TRUE(GetPhysicsManager2D()->Simulate(m_Scene, 0.02f));
        asleep = true;
        for (Rigidbody2D* rb : boxes)
            asleep = asleep && rb->IsSleeping();
    }
    m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    EXPECT_TRUE(asleep);
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        // Read from the Transform and not from the body, so the check also covers the write-back
        // of simulated poses.
        const Vector3f p = boxes[i]->GetGameObject().QueryComponent<Transform>()->GetPosition();
        EXPECT_NEAR(p.x, 4.0f, 0.1f);
        EXPECT_NEAR(p.y, 0.5f + float(i) * 1.0f, 0.1f);
    }
}
} // namespace
