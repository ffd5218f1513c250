// Queries against the default 2D scene: ray casts with each filter, rays that
// start inside colliders, infinite distances, 3D rays through the depth planes
// and circle and point overlaps, sorted as scripts receive them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PhysicsQuery2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Fills the default 2D scene with named unit boxes, runs queries on it and compares the answers as
// text. Box() makes an object with a collider and no rigid body, and Names() turns a result list
// into a comma-separated string, so one comparison checks both which colliders were found and
// their order. The settings object in the manager slot is shared by all queries of a test, and
// tests change its flags between calls. The default scene outlives each test, so TearDown has to
// empty it again.
class PhysicsQuery2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_PreviousSettings = ManagerInstanceAt(kPhysics2DSettings);
        m_Settings = Object::Produce<Physics2DSettings>();
        m_Settings->Reset();
        SetManagerInstance(kPhysics2DSettings, m_Settings);
        m_Handle = GetPhysicsManager2D()->GetDefaultPhysicsScene();
        m_Scene = GetPhysicsManager2D()->GetPhysicsScene(m_Handle);
    }
    void TearDown() override
    {
        // Boxes left in the default scene would turn up in the next test's results. The test's
        // settings stay in the slot until the objects are gone.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        SetManagerInstance(kPhysics2DSettings, m_PreviousSettings);
        DeleteObjectAndUnregister(m_Settings);
    }
    // A unit box on the ground body at (x, y, z).
    BoxCollider2D& Box(const char* name, const Vector3f& at, uint32_t layer = 0, bool trigger = false)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject(name, components, 1);
        m_Objects.push_back(&go);
        // Layer and position are set before the collider is added, so it starts out in the right
        // place without a sync. z has no part in the 2D shape; it is the depth that filters and
        // sorting work with.
        go.SetLayer(layer);
        go.QueryComponent<Transform>()->SetPosition(at);
        BoxCollider2D* box = static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr));
        box->SetIsTrigger(trigger);
        return *box;
    }
    std::string Names(const dynamic_array<RaycastHit2D>& hits) const
    {
        std::string out;
        for (const RaycastHit2D& hit : hits)
        {
            // A hit carries the collider's instance ID, not a pointer. An ID that no longer
            // resolves is written as "?", so it shows up as a failed comparison.
            Object* o = Object::IDToPointer(hit.collider);
            out += (out.empty() ? "" : ",") + std::string(o != nullptr ? static_cast<Collider2D*>(o)->GetGameObject().GetName() : "?");
        }
        return out;
    }
    static std::string Names(const dynamic_array<Collider2D*>& colliders)
    {
        std::string out;
        for (const Collider2D* c : colliders)
            out += (out.empty() ? "" : ",") + std::string(c->GetGameObject().GetName());
        return out;
    }

    std::vector<GameObject*> m_Objects;
    Object* m_PreviousSettings = nullptr;
    Physics2DSettings* m_Settings = nullptr;
    PhysicsSceneHandle2D m_Handle = -1;
    PhysicsScene2D* m_Scene = nullptr;
};

TEST_F(PhysicsQuery2DTest, RaycastFiltersAndSortsHits)
{
    // Each box reaches 0.5 to either side of its centre, so a ray from the origin along +x enters
    // them at 1.5, 4.5 and 7.5. Their depths are 0, 1 and 2.
    Box("near", Vector3f(2, 0, 0));
    Box("far", Vector3f(5, 0, 1), 9);
    Box("zone", Vector3f(8, 0, 2), 0, true);
    struct Case { const char* name; ContactFilter filter; bool settingsHitTriggers; const char* expected; };
    auto filter = [](auto edit) { ContactFilter f; edit(f); return f; };
    // A trigger is hit only if both the filter and the settings allow it. Depths 0.5 to 1.5 hold
    // just "far" at depth 1; outside that range "near" remains, as "zone" is a trigger. A minimum
    // of +INFINITY is taken as no lower limit, and the reversed range 1.5 to -1 works as -1 to
    // 1.5, which holds depths 0 and 1. The ray meets left faces, whose normals point along -x at
    // 180 degrees, so 90 to 270 keeps them and the outside variant drops them all.
    const Case cases[] = {
        {"default", ContactFilter(), true, "near,far"},
        {"triggers", filter([](ContactFilter& f) { f.m_UseTriggers = true; }), true, "near,far,zone"},
        {"triggers off in settings", filter([](ContactFilter& f) { f.m_UseTriggers = true; }), false, "near,far"},
        {"layer mask", filter([](ContactFilter& f) { f.m_UseLayerMask = true; f.m_LayerMask = 1 << 9; }), true, "far"},
        {"depth", filter([](ContactFilter& f) { f.m_UseDepth = true; f.m_MinDepth = 0.5f; f.m_MaxDepth = 1.5f; }), true, "far"},
        {"outside depth", filter([](ContactFilter& f) { f.m_UseDepth = f.m_UseOutsideDepth = true; f.m_MinDepth = 0.5f; f.m_MaxDepth = 1.5f; }), true, "near"},
        {"depth from -inf", filter([](ContactFilter& f) { f.m_UseDepth = true; f.m_MinDepth = INFINITY; f.m_MaxDepth = 0.5f; }), true, "near"},
        {"depth reversed", filter([](ContactFilter& f) { f.m_UseDepth = true; f.m_MinDepth = 1.5f; f.m_MaxDepth = -1.0f; }), true, "near,far"},
        {"normal angle", filter([](ContactFilter& f) { f.m_UseNormalAngle = true; f.m_MinNormalAngle = 90; f.m_MaxNormalAngle = 270; }), true, "near,far"},
        {"outside normal angle", filter([](ContactFilter& f) { f.m_UseNormalAngle = f.m_UseOutsideNormalAngle = true; f.m_MinNormalAngle = 90; f.m_MaxNormalAngle = 270; }), true, ""},
    };
    for (const Case& c : cases)
    {
        m_Settings->m_QueriesHitTriggers = c.settingsHitTriggers;
        dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
        PhysicsQuery2D::RaycastAll(m_Scene, Vector2f(0, 0), Vector2f(1, 0), 10.0f, c.filter, hits);
        EXPECT_EQ(Names(hits), c.expected) << c.name;
    }
    // The first hit, through the scene handle; nothing hit gives an all-zero record.
    const RaycastHit2D first = PhysicsQuery2D::Raycast(m_Handle, Vector2f(0, 0), Vector2f(3, 0), 10.0f, ContactFilter());
    // The direction (3, 0) has length 3, but only its heading counts: the left face of "near" is
    // at 2 - 0.5 = 1.5, and the fraction is 1.5 / 10 = 0.15.
    EXPECT_FLOAT_EQ(first.point.x, 1.5f);
    EXPECT_FLOAT_EQ(first.normal.x, -1.0f);
    EXPECT_FLOAT_EQ(first.distance, 1.5f);
    EXPECT_FLOAT_EQ(first.fraction, 0.15f);
    const RaycastHit2D none = PhysicsQuery2D::Raycast(m_Handle, Vector2f(0, 0), Vector2f(0, 1), 10.0f, ContactFilter());
    EXPECT_EQ(none.collider, 0);
    RaycastHit2D buffer[1];
    // With a capacity of 0 the count is 0, although the ray passes through boxes.
    EXPECT_EQ(PhysicsQuery2D::RaycastNonAlloc(m_Scene, Vector2f(0, 0), Vector2f(1, 0), 10.0f, ContactFilter(), buffer, 0), 0);
    // A missing scene finds nothing.
    EXPECT_EQ(PhysicsQuery2D::Raycast(12345, Vector2f(0, 0), Vector2f(1, 0), 10.0f, ContactFilter()).collider, 0);
}

TEST_F(PhysicsQuery2DTest, RaysStartingInsideAndInfiniteRays)
{
    BoxCollider2D& box = Box("box", Vector3f(2, 0, 0));
    Box("next", Vector3f(5, 0, 0));
    // Starting inside reports the collider first at fraction 0 with the normal back to the start;
    // its exit hit further on does not replace it.
    m_Settings->m_QueriesStartInColliders = true;
    // One array serves all the calls. Each call replaces its contents; if hits were appended, the
    // later name lists would be longer.
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    PhysicsQuery2D::RaycastAll(m_Scene, Vector2f(2, 0), Vector2f(1, 0), 10.0f, ContactFilter(), hits);
    ASSERT_EQ(Names(hits), "box,next");
    EXPECT_EQ(hits[0].collider, box.GetInstanceID());
    EXPECT_EQ(hits[0].fraction, 0.0f);
    EXPECT_EQ(hits[0].distance, 0.0f);
    EXPECT_FLOAT_EQ(hits[0].normal.x, -1.0f);
    // A ray of zero length finds only what contains its start.
    PhysicsQuery2D::RaycastAll(m_Scene, Vector2f(2, 0), Vector2f(1, 0), 0.0f, ContactFilter(), hits);
    EXPECT_EQ(Names(hits), "box");
    m_Settings->m_QueriesStartInColliders = false;
    // The box around the start is now left out altogether, including its far face at 2.5, so the
    // first hit is "next" at 4.5.
    PhysicsQuery2D::RaycastAll(m_Scene, Vector2f(2, 0), Vector2f(1, 0), 10.0f, ContactFilter(), hits);
    EXPECT_EQ(Names(hits), "next");

    // With an infinite distance the fractions are distances.
    PhysicsQuery2D::RaycastAll(m_Scene, Vector2f(0, 0), Vector2f(1, 0), std::numeric_limits<float>::infinity(), ContactFilter(), hits);
    // The left faces are at 2 - 0.5 = 1.5 and 5 - 0.5 = 4.5.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(hits[0].fraction, 1.5f, 1e-3f);
    EXPECT_NEAR(hits[1].fraction, 4.5f, 1e-3f);
    EXPECT_NEAR(hits[1].distance, 4.5f, 1e-3f);
}

TEST_F(PhysicsQuery2DTest, RayIntersectionFollowsTheRayThroughTheDepths)
{
    Box("low", Vector3f(5, 0, 1));
    Box("high", Vector3f(5.2f, 0, 3));
    Box("other layer", Vector3f(5, 0, 2), 9);
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    // A camera ray along -z meets the largest z first.
    PhysicsQuery2D::GetRayIntersection(m_Scene, Vector3f(5, 0, 10), Vector3f(0, 0, -1), 1, hits, INFINITY);
    // Mask 1 admits layer 0 only, which leaves out the box on layer 9. From z = 10 downwards,
    // "high" at z = 3 is 7 away and "low" at z = 1 is 9 away.
    ASSERT_EQ(Names(hits), "high,low");
    EXPECT_NEAR(hits[0].distance, 7.0f, 1e-4f);
    EXPECT_NEAR(hits[0].fraction, 7.0f, 1e-4f); // infinite distance: fractions are distances
    PhysicsQuery2D::GetRayIntersection(m_Scene, Vector3f(5, 0, -10), Vector3f(0, 0, 1), -1, hits, 20.0f);
    // Mask -1 has every bit set, so all layers count. Going up from z = -10 the distances are 11,
    // 12 and 13.
    EXPECT_EQ(Names(hits), "low,other layer,high");
    EXPECT_NEAR(hits[0].fraction, 11.0f / 20.0f, 1e-4f);
    // A slanted ray crosses each depth plane where the box is, or not.
    PhysicsQuery2D::GetRayIntersection(m_Scene, Vector3f(2, 0, -1), Vector3f(3, 0, 2), -1, hits, INFINITY);
    // The ray is at x = 5 when it reaches z = 1, inside "low" (4.5 to 5.5). At z = 2 it is at x =
    // 6.5 and at z = 3 at x = 8, past the other two boxes.
    EXPECT_EQ(Names(hits), "low");
    // Parallel to the plane: nothing.
    PhysicsQuery2D::GetRayIntersection(m_Scene, Vector3f(0, 0, 1), Vector3f(1, 0, 0), -1, hits, INFINITY);
    // The ray runs at z = 1, the very depth of "low", and straight through its outline, but it
    // never crosses a depth plane.
    EXPECT_TRUE(hits.empty());

    RaycastHit2D hit;
    // The manager's version takes a scene handle, fills in one hit and returns whether there was
    // one. It has to be the nearest, "high".
    ASSERT_TRUE(GetPhysicsManager2D()->GetRayIntersection(m_Handle, Vector3f(5, 0, 10), Vector3f(0, 0, -1), -1, hit, INFINITY));
    GameObject* picked = GetPhysicsManager2D()->GetHitGameObject(hit);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(std::string(picked->GetName()), "high");
}

TEST_F(PhysicsQuery2DTest, OverlapsListEachColliderOnceSortedByDepth)
{
    Box("back", Vector3f(0, 0, 5));
    Box("front", Vector3f(0.5f, 0, -1));
    Box("zone", Vector3f(-0.5f, 0, 2), 0, true);
    Box("away", Vector3f(10, 0, 0));
    // The rigid body's two colliders are one GameObject's two entries.
    BoxCollider2D& twin = Box("twin", Vector3f(1.2f, 0, 0));
    // Overlaps list colliders rather than objects, so the second collider makes "twin" appear
    // twice.
    AddComponentByName(twin.GetGameObject(), "CircleCollider2D", nullptr);
    ContactFilter triggers;
    triggers.m_UseTriggers = true;
    // The circle reaches x = 1 and "twin" begins at 0.7, so it is touched, while "away" is not.
    // The order is by rising z: -1, 0, 0, 5. With triggers allowed, "zone" at depth 2 comes in
    // before "back".
    EXPECT_EQ(Names(PhysicsQuery2D::OverlapCircleAll(m_Handle, Vector2f(0, 0), 1.0f, ContactFilter())), "front,twin,twin,back");
    EXPECT_EQ(Names(PhysicsQuery2D::OverlapCircleAll(m_Handle, Vector2f(0, 0), 1.0f, triggers)), "front,twin,twin,zone,back");
    // Radius 0 is a point overlap at the centre.
    dynamic_array<Collider2D*> points(kMemTempAlloc);
    PhysicsQuery2D::OverlapPoint(m_Scene, Vector2f(0.2f, 0.2f), ContactFilter(), nullptr, points);
    // The point lies in "front" (x from 0 to 1) and "back" (x from -0.5 to 0.5), but short of
    // "twin".
    EXPECT_EQ(Names(points), "front,back");
    EXPECT_EQ(Names(PhysicsQuery2D::OverlapCircleAll(m_Handle, Vector2f(0.2f, 0.2f), 0.0f, ContactFilter())), "front,back");
    EXPECT_EQ(PhysicsQuery2D::OverlapCircleAll(777, Vector2f(0, 0), 1.0f, ContactFilter()).size(), 0u);
}

// Queries see Transforms moved since the last step while automatic syncing is on.
TEST_F(PhysicsQuery2DTest, QueriesSyncMovedTransformsFirst)
{
    BoxCollider2D& box = Box("box", Vector3f(0, 0, 0));
    box.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(4, 0, 0));
    // The query without syncing has to come first, since a syncing query moves the shape for good.
    // Until then the shape is still around the origin, reaching x = 0.5, and the circle at x = 4
    // misses it.
    m_Settings->m_AutoSyncTransforms = false;
    EXPECT_EQ(Names(PhysicsQuery2D::OverlapCircleAll(m_Handle, Vector2f(4, 0), 0.1f, ContactFilter())), "");
    m_Settings->m_AutoSyncTransforms = true;
    EXPECT_EQ(Names(PhysicsQuery2D::OverlapCircleAll(m_Handle, Vector2f(4, 0), 0.1f, ContactFilter())), "box");
}
} // namespace

// Asking for one hit must give the same answer as taking the first of all hits, whatever the
// filter, the direction or the start.
TEST_F(PhysicsQuery2DTest, TheFirstHitAloneIsTheFirstOfAllHits)
{
    // A row of boxes at several depths and layers, one behind the ray's start.
    for (int i = 0; i < 12; ++i)
        Box("row", Vector3f(float(i) * 2.0f, 0, float(i % 3)), uint32_t(i % 2));
    // The boxes stand at x = 0, 2, up to 22, with depths cycling through 0, 1, 2 and layers
    // alternating between 0 and 1. From x = -3, the first box on layer 1 is entered at 1.5, a
    // distance of 4.5, and the first at depth 2 at 3.5, a distance of 6.5. Backwards from x = 30,
    // the last box is met at 22.5. A start at 0.2 is inside the first box, so the hit is either
    // that box at fraction 0 or the second box, 1.3 further on.
    struct Case
    {
        const char* what;
        Vector2f origin;
        Vector2f direction;
        int32_t mask;
        float minDepth, maxDepth;
        bool startInside;
    } cases[] = {
        {"everything", {-3, 0}, {1, 0}, -1, -INFINITY, INFINITY, false},
        {"odd layers", {-3, 0}, {1, 0}, 1 << 1, -INFINITY, INFINITY, false},
        {"depth 2 only", {-3, 0}, {1, 0}, -1, 1.5f, 2.5f, false},
        {"backwards", {30, 0}, {-1, 0}, -1, -INFINITY, INFINITY, false},
        {"from inside a box, counted", {0.2f, 0}, {1, 0}, -1, -INFINITY, INFINITY, true},
        {"from inside a box, not counted", {0.2f, 0}, {1, 0}, -1, -INFINITY, INFINITY, false},
        {"missing everything", {-3, 5}, {1, 0}, -1, -INFINITY, INFINITY, false},
    };
    for (const Case& c : cases)
    {
        m_Settings->m_QueriesStartInColliders = c.startInside;
        ContactFilter filter;
        // Mask and depth filtering stay on in every case; -1 and an infinite range let everything
        // through.
        filter.m_UseLayerMask = true;
        filter.m_LayerMask = c.mask;
        filter.m_UseDepth = true;
        filter.m_MinDepth = c.minDepth;
        filter.m_MaxDepth = c.maxDepth;
        dynamic_array<RaycastHit2D> all(kMemTempAlloc);
        PhysicsQuery2D::RaycastAll(m_Scene, c.origin, c.direction, 100.0f, filter, all);
        RaycastHit2D first;
        // A single record passed by address serves as a buffer with room for one hit.
        const int count = PhysicsQuery2D::RaycastNonAlloc(m_Scene, c.origin, c.direction, 100.0f, filter, &first, 1);
        // This check also guards the code below: a count of 1 means that all[0] exists.
        ASSERT_EQ(count, all.empty() ? 0 : 1) << c.what;
        if (count == 1)
        {
            EXPECT_EQ(first.collider, all[0].collider) << c.what;
            // The comparison is exact, with no tolerance: both queries must arrive at the very
            // same numbers.
            EXPECT_EQ(first.fraction, all[0].fraction) << c.what;
            EXPECT_EQ(first.distance, all[0].distance) << c.what;
        }
    }
    m_Settings->m_QueriesStartInColliders = false;
}
