// Box colliders: the rectangle's library polygon with the edge radius plus the
// contact offset, boxes too thin to be a polygon, load repairs and old data,
// size changes too small to rebuild, and fitting to a polygon (an empty one
// leaves the box alone).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Geometry/Polygon2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

namespace
{
using LogCapture = TestLogCapture;

// Version 1 data kept the offset under "m_Center". The negative width gives the same stored object
// a second use: after the load, the consistency check has to turn -3 into 0.0001.
struct StoredBoxV1
{
    Vector2f center = Vector2f(2.0f, 3.0f);
    Vector2f size = Vector2f(-3.0f, 2.0f);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The requires test drops the version call for a transfer type that has no DeclareVersion,
        // so one template can serve both the tree builder and the binary writer.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(1);
        transfer.Transfer(size, "m_Size");
        transfer.Transfer(center, "m_Center");
    }
};

class BoxCollider2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        // Shapes take the contact offset of the tuning record: start from the defaults.
        Physics2DSettings* defaults = Object::Produce<Physics2DSettings>();
        // The settings object is deleted straight away, so the tests depend on what Reset does
        // beyond the object itself. The 0.01 radius expected of a box without an edge radius is
        // that default contact offset.
        defaults->Reset();
        DeleteObjectAndUnregister(defaults);
    }
    void TearDown() override
    {
        // Objects go in the reverse of the order they were made. Loose colliders belong to no
        // GameObject, so nothing else destroys them and they are deleted one by one.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        for (Object* o : m_Loose)
            DeleteObjectAndUnregister(o);
    }
    // The position is set before the collider is added, so the first shape is already built there
    // and no rebuild has to be asked for.
    BoxCollider2D* Box(const Vector3f& at)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Box", components, 1);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        return static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr));
    }
    // A collider without a GameObject, for tests that only read, write or repair fields. It is
    // listed for TearDown before use, so a failed assertion does not leak it.
    BoxCollider2D* Loose()
    {
        BoxCollider2D* box = Object::Produce<BoxCollider2D>();
        m_Loose.push_back(box);
        box->Reset();
        return box;
    }
    std::vector<GameObject*> m_Objects;
    std::vector<Object*> m_Loose;
};

TEST_F(BoxCollider2DTest, RectanglesBecomePolygonsUnlessTooThin)
{
    // The expected radius is the edge radius plus 0.01, so 0.5 gives 0.51. Box2D welds polygon
    // points closer than half its linear slop, 0.0025 by default: a height of 0.003 keeps four
    // corners, while 0.001 leaves two points and no polygon.
    struct Case { Vector2f size; float edge; bool made; float radius; };
    const Case cases[] = {
        {Vector2f(1, 1), 0.0f, true, 0.01f},
        {Vector2f(2, 4), 0.5f, true, 0.51f},
        {Vector2f(1, 0.003f), 0.0f, true, 0.01f},
        {Vector2f(1, 0.001f), 0.0f, false, 0.0f}, // corners weld: no polygon
    };
    for (const Case& c : cases)
    {
        BoxCollider2D* box = Box(Vector3f(10, 20, 0));
        box->SetEdgeRadius(c.edge);
        box->SetSize(c.size);
        ASSERT_EQ(box->GetFixtures().size(), c.made ? 1u : 0u);
        EXPECT_EQ(box->GetErrorState(), c.made ? 0 : 1);
        // Without a fixture there is nothing to index below; the error state of 1 is all that such
        // a box reports.
        if (!c.made)
            continue;
        const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(box->GetFixtures()[0]->GetShape());
        ASSERT_EQ(shape->m_count, 4);
        EXPECT_NEAR(shape->m_radius, c.radius, 1e-6f);
        EXPECT_NEAR(shape->m_centroid.x, 10.0f, 1e-4f);
        EXPECT_NEAR(shape->m_centroid.y, 20.0f, 1e-4f);
        float minX = 1e9f, maxX = -1e9f;
        for (int i = 0; i < 4; ++i)
        {
            minX = std::min(minX, shape->m_vertices[i].x);
            maxX = std::max(maxX, shape->m_vertices[i].x);
        }
        // The width is measured on the vertices alone. The edge radius is kept in m_radius and
        // does not widen them, so the box of size 2 with edge 0.5 still spans 2.
        EXPECT_NEAR(maxX - minX, c.size.x, 1e-4f);
    }
}

TEST_F(BoxCollider2DTest, LoadRepairsAndVersionOneCentre)
{
    // A negative side is raised to 0.0001 by itself and the other side is kept, but one side that
    // is not finite resets both to 1. The edge radius is held between 0 and 1000000, and NaN
    // becomes 0.
    struct Case { Vector2f size; float edge; Vector2f wantSize; float wantEdge; };
    const Case cases[] = {
        {Vector2f(-3, 2), -1.0f, Vector2f(0.0001f, 2), 0.0f},
        {Vector2f(NAN, 2), NAN, Vector2f(1, 1), 0.0f},
        {Vector2f(3, INFINITY), 2e6f, Vector2f(1, 1), 1000000.0f},
        {Vector2f(0.5f, 0.25f), 0.1f, Vector2f(0.5f, 0.25f), 0.1f},
    };
    for (const Case& c : cases)
    {
        BoxCollider2D* box = Loose();
        box->m_Size = c.size;
        box->m_EdgeRadius = c.edge;
        box->CheckConsistency();
        EXPECT_FLOAT_EQ(box->GetSize().x, c.wantSize.x);
        EXPECT_FLOAT_EQ(box->GetSize().y, c.wantSize.y);
        EXPECT_FLOAT_EQ(box->GetEdgeRadius(), c.wantEdge);
    }

    StoredBoxV1 stored;
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        builder.TransferRoot(stored, "BoxCollider2D");
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(bytes, 0);
        stored.Transfer(w);
    }
    BoxCollider2D* box = Loose();
    SafeBinaryRead reader;
    // The reader is given the tree of the stored data, not of the current class, and finds the
    // fields through it. Tree and bytes must therefore come from the same Transfer.
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    box->ReadSafeBinary(reader);
    EXPECT_EQ(box->GetOffset().x, 2.0f);
    EXPECT_EQ(box->GetOffset().y, 3.0f);
    box->CheckConsistency();
    EXPECT_FLOAT_EQ(box->GetSize().x, 0.0001f);

    // The current form round-trips, tiling fields included.
    box->m_AutoTiling = true;
    box->m_SpriteTilingProperty.drawMode = 2;
    TypeTree current;
    {
        TypeTreeBuilder builder(current, 0);
        box->BuildTypeTree(builder);
    }
    dynamic_array<uint8_t> again(kMemTempAlloc);
    {
        SequentialBinaryWrite w(again, 0);
        box->WriteBinary(w);
    }
    BoxCollider2D* copy = Loose();
    SafeBinaryRead read2;
    read2.Init(current.Root(), again.data(), again.size(), 0);
    copy->ReadSafeBinary(read2);
    EXPECT_TRUE(copy->m_AutoTiling);
    EXPECT_EQ(copy->m_SpriteTilingProperty.drawMode, 2);
    EXPECT_EQ(copy->GetOffset().y, 3.0f);
    // Tiling is active only with auto tiling on and a draw mode other than 0, so this holds only
    // if both fields came through the read.
    EXPECT_TRUE(copy->IsTilingActive());
}

TEST_F(BoxCollider2DTest, SizeChangesAndPolygonFits)
{
    BoxCollider2D* box = Box(Vector3f(0, 0, 0));
    box->SetSize(Vector2f(1.000001f, 1.0f)); // within 0.00001: nothing
    EXPECT_EQ(box->GetSize().x, 1.0f);

    Polygon2D polygon(kMemTempAlloc);
    Polygon2D::TPath path(kMemTempAlloc);
    // The points span -1 to 3 in x and -2 to 2 in y, so the fitted box has its centre at (1, 0)
    // and a size of 4 by 4.
    path.push_back(Vector2f(-1, 0));
    path.push_back(Vector2f(3, 2));
    path.push_back(Vector2f(1, -2));
    polygon.SetPath(0, path);
    box->SetShapeFromPolygon(polygon);
    EXPECT_FLOAT_EQ(box->GetOffset().x, 1.0f);
    EXPECT_FLOAT_EQ(box->GetOffset().y, 0.0f);
    EXPECT_FLOAT_EQ(box->GetSize().x, 4.0f);
    EXPECT_FLOAT_EQ(box->GetSize().y, 4.0f);
    ASSERT_EQ(box->GetFixtures().size(), 1u);

    // No path, or paths without points: the box stays, with a warning.
    Polygon2D none(kMemTempAlloc);
    Polygon2D emptyPaths(kMemTempAlloc);
    emptyPaths.SetPathCount(2);
    for (const Polygon2D* p : {&none, &emptyPaths})
    {
        LogCapture log;
        box->SetShapeFromPolygon(*p);
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_FLOAT_EQ(box->GetSize().x, 4.0f);
        EXPECT_FLOAT_EQ(box->GetOffset().x, 1.0f);
        ASSERT_EQ(box->GetFixtures().size(), 1u);
        EXPECT_TRUE(std::isfinite(box->GetFixtures()[0]->GetAABB(0).upperBound.x));
    }
}
} // namespace

namespace
{
// Describes a 1 by 1 sprite with a border of 0.25 on each side and a centred pivot, drawn at the
// given size.
SpriteTilingProperty Sliced(Vector2f size, int32_t drawMode)
{
    SpriteTilingProperty p;
    p.border = Vector4f(0.25f, 0.25f, 0.25f, 0.25f);
    p.pivot = Vector2f(0.5f, 0.5f);
    p.oldSize = Vector2f(1, 1);
    p.newSize = size;
    p.drawMode = drawMode;
    return p;
}

TEST_F(BoxCollider2DTest, AutoTilingFollowsTheRenderersDescription)
{
    BoxCollider2D* box = Box(Vector3f(0, 0, 0));
    box->SetSize(Vector2f(0.4f, 0.4f));
    // Auto tiling off: a new description is stored, the box is not rebuilt.
    box->SetSpriteTilingProperty(Sliced(Vector2f(2, 2), 1));
    EXPECT_EQ(box->GetSpriteTilingProperty().newSize.x, 2.0f);
    const b2PolygonShape* plain = static_cast<const b2PolygonShape*>(box->GetFixtures()[0]->GetShape());
    // Half of 0.4 is 0.2, and its square is 0.04; squaring makes it unimportant which corner comes
    // first.
    EXPECT_NEAR(plain->m_vertices[0].x * plain->m_vertices[0].x, 0.04f, 1e-5f);

    // Switched on, the stored description shapes the box: the middle band stretches to 1.2 wide.
    box->m_AutoTiling = true;
    // Writing the field directly rebuilds nothing, so the change has to be announced.
    box->OnTilingChanged();
    ASSERT_EQ(box->GetFixtures().size(), 1u);
    const b2PolygonShape* sliced = static_cast<const b2PolygonShape*>(box->GetFixtures()[0]->GetShape());
    float maxX = -1e9f;
    for (int i = 0; i < sliced->m_count; ++i)
        maxX = std::max(maxX, sliced->m_vertices[i].x);
    // The sprite's middle band is 0.5 wide and becomes 2 - 0.5 = 1.5, three times as much. The box
    // edge at 0.2 lies inside that band, so it moves to 0.6.
    EXPECT_NEAR(maxX, 0.6f, 1e-4f);

    // The same description again does nothing; draw mode 0 turns tiling off.
    const b2Fixture* before = box->GetFixtures()[0];
    box->SetSpriteTilingProperty(Sliced(Vector2f(2, 2), 1));
    EXPECT_EQ(box->GetFixtures()[0], before);
    box->SetSpriteTilingProperty(Sliced(Vector2f(2, 2), 0));
    EXPECT_FALSE(box->IsTilingActive());
    // The shape is fetched anew because turning tiling off replaced the fixture, and the earlier
    // pointers must not be used after that.
    const b2PolygonShape* back = static_cast<const b2PolygonShape*>(box->GetFixtures()[0]->GetShape());
    float backMax = -1e9f;
    for (int i = 0; i < back->m_count; ++i)
        backMax = std::max(backMax, back->m_vertices[i].x);
    EXPECT_NEAR(backMax, 0.2f, 1e-4f);
}
} // namespace
