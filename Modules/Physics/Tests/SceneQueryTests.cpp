// Scene queries through the default physics scene: rays, all-hit rays, rays
// into a caller's array, sphere overlaps and the box overlap with a callback,
// against box, sphere and capsule colliders on several layers, with masks and
// the three trigger rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <limits>
#include <string>
#include <vector>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Gives each test its own PhysicsManager, installed in the kPhysicsManager slot for the length of
// the test, and a list of the objects built for it. Make() fills the scene and pushes poses, the
// tests call the static PhysicsQuery functions with scene handle 0, and NameOf() turns a reported
// collider ID back into a name that can be compared.
class SceneQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        // The manager in the slot beforehand is kept so that TearDown can put it back; settings a
        // test changes on its own manager therefore don't reach later tests.
        m_Previous = ManagerInstanceAt(kPhysicsManager);
        m_Manager = Object::Produce<PhysicsManager>();
        m_Manager->Reset();
        SetManagerInstance(kPhysicsManager, m_Manager);
    }
    void TearDown() override
    {
        // Objects go first, while the test's manager is still installed, and in reverse order of
        // the list, so anything placed at its front is destroyed last.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        // The slot is switched back before the delete, so it never points at a destroyed manager.
        SetManagerInstance(kPhysicsManager, m_Previous);
        DeleteObjectAndUnregister(m_Manager);
    }
    // Builds an object with a Transform and the one collider type named, centred on the z axis.
    // The object is recorded at once so that TearDown destroys it. The closing SyncTransforms()
    // pushes the pose to the scene; a test that moves the object afterwards has to sync again or
    // turn on auto sync.
    Collider* Make(const char* type, const char* name, float z, int layer, bool trigger = false)
    {
        const char* components[] = {"Transform", type};
        GameObject& go = CreateGameObject(name, components, 2);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, z));
        go.SetLayer(layer);
        Collider* c = go.QueryComponent<Collider>();
        c->SetIsTrigger(trigger);
        m_Manager->SyncTransforms();
        return c;
    }
    // The ID must belong to a collider, since the cast is unchecked. An ID that resolves to
    // nothing gives an empty string, which matches none of the names used here, so the comparison
    // fails instead of crashing.
    static std::string NameOf(int32_t instanceID)
    {
        Object* o = Object::IDToPointer(instanceID);
        return o != nullptr ? static_cast<Collider*>(o)->GetGameObject().GetName() : "";
    }
    PhysicsManager* m_Manager = nullptr;
    Object* m_Previous = nullptr;
    std::vector<GameObject*> m_Objects;
};

// Starts at the origin and runs along the axis Make() places things on, so a collider centred at z
// with half depth h is hit at distance z - h: the box at 5 gives 5 - 0.5 = 4.5.
const Ray kAlongZ(Vector3f(0, 0, 0), Vector3f(0, 0, 1));
const float kInf = std::numeric_limits<float>::infinity();

TEST_F(SceneQueryTest, RaysFindTheNearestColliderOnTheMaskedLayers)
{
    Make("BoxCollider", "box", 5, 0);
    Make("SphereCollider", "sphere", 10, 3);
    Make("CapsuleCollider", "capsule", 15, 4);
    // Nearest of the four and on the same layer as the box, so whether it is reported depends on
    // the trigger rule alone.
    Make("BoxCollider", "trigger", 2, 0, true);
    // A null expected name means the ray must find nothing, and the distance is then not looked
    // at.
    struct Case
    {
        const char* what;
        int32_t mask;
        QueryTriggerInteraction triggers;
        bool hitsTriggers;
        const char* expected;
        float distance;
    } cases[] = {
        {"everything, the manager's setting: triggers hit", -1, kQueryTriggerUseGlobal, true, "trigger", 1.5f},
        {"everything, the manager's setting off", -1, kQueryTriggerUseGlobal, false, "box", 4.5f},
        {"triggers ignored though the setting hits them", -1, kQueryTriggerIgnore, true, "box", 4.5f},
        {"triggers asked for though the setting ignores them", -1, kQueryTriggerCollide, false, "trigger", 1.5f},
        {"layer 3 only", 1 << 3, kQueryTriggerCollide, true, "sphere", 9.5f},
        {"layer 4 only", 1 << 4, kQueryTriggerCollide, true, "capsule", 14.5f},
        {"no layer", 0, kQueryTriggerCollide, true, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set for every case because the manager persists through the loop and would otherwise
        // carry over the previous case's value.
        m_Manager->SetQueriesHitTriggers(c.hitsTriggers);
        RaycastHit hit{};
        // No real hit has a negative distance, so this marker shows whether a miss wrote to the
        // record.
        hit.distance = -1;
        const bool found = PhysicsQuery::Raycast(0, kAlongZ, hit, c.mask, c.triggers, kInf);
        // The yes-or-no form has to agree with the full query for the same mask, trigger rule and
        // range.
        EXPECT_EQ(PhysicsQuery::RaycastTest(0, kAlongZ, c.mask, c.triggers, kInf), found);
        ASSERT_EQ(found, c.expected != nullptr);
        if (!found)
        {
            EXPECT_EQ(hit.distance, -1.0f) << "the record is left untouched";
            continue;
        }
        EXPECT_EQ(NameOf(hit.collider), c.expected);
        EXPECT_NEAR(hit.distance, c.distance, 1e-2f);
        EXPECT_EQ(hit.faceID, 0xFFFFFFFFu);
    }
    // A ray starting inside a collider passes it by; a handle naming no scene finds nothing.
    RaycastHit hit{};
    // The start is the centre of the box, which spans 4.5 to 5.5, and the trigger at 2 lies behind
    // it, so the sphere at 10 is the next solid collider ahead.
    ASSERT_TRUE(PhysicsQuery::Raycast(0, Ray(Vector3f(0, 0, 5), Vector3f(0, 0, 1)), hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_EQ(NameOf(hit.collider), "sphere");
    EXPECT_FALSE(PhysicsQuery::Raycast(9999, kAlongZ, hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_TRUE(PhysicsQuery::RaycastAll(9999, kAlongZ, -1, kQueryTriggerIgnore, kInf).empty());
}

// Rays off the axis of a sphere, a capsule and a box (turned, off centre) report
// the exact point on the surface and the surface's outward normal there: the
// gradient of the shape's distance, checked against the shape's own measures.
TEST_F(SceneQueryTest, OffAxisRaysReportTheSurfacePointAndNormalOfSpheresCapsulesAndBoxes)
{
    // Turning about a skewed axis leaves none of the box's faces square to the world axes, so a
    // normal that was not rotated with the box would show up.
    const Quaternionf turn = AxisAngleToQuaternion(Normalize(Vector3f(1, 2, 0.5f)), 0.7f);
    const Quaternionf tilt = AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.5f);
    const Vector3f ballAt(0, 0, 10), pillAt(0.3f, -0.2f, 20), boxAt(-0.1f, 0.2f, 30);
    Collider* ball = Make("SphereCollider", "ball", ballAt.z, 0);
    static_cast<SphereCollider*>(ball)->SetRadius(1.5f);
    Collider* pill = Make("CapsuleCollider", "pill", pillAt.z, 0);
    pill->GetGameObject().QueryComponent<Transform>()->SetPosition(pillAt);
    pill->GetGameObject().QueryComponent<Transform>()->SetRotation(tilt);
    static_cast<CapsuleCollider*>(pill)->SetRadius(1.0f);
    static_cast<CapsuleCollider*>(pill)->SetHeight(4.0f);
    Collider* box = Make("BoxCollider", "box", boxAt.z, 0);
    box->GetGameObject().QueryComponent<Transform>()->SetPosition(boxAt);
    box->GetGameObject().QueryComponent<Transform>()->SetRotation(turn);
    static_cast<BoxCollider*>(box)->SetSize(Vector3f(2, 3, 1.5f));
    // Make() synced the poses it set itself; the positions and rotations given since then need
    // another push before the rays are cast.
    m_Manager->SyncTransforms();
    // Half of the capsule's inner segment, as a vector: half the height, 4 / 2 = 2, less the
    // radius 1 leaves length 1. The segment runs from pillAt - pillAxis to pillAt + pillAxis.
    const Vector3f pillAxis = RotateVectorByQuat(tilt, Vector3f(0, 1, 0)) * (2.0f - 1.0f);
    const Vector3f boxAxes[3] = {RotateVectorByQuat(turn, Vector3f(1, 0, 0)), RotateVectorByQuat(turn, Vector3f(0, 1, 0)),
        RotateVectorByQuat(turn, Vector3f(0, 0, 1))};
    // Half of the size (2, 3, 1.5) given to the box, in the order of boxAxes.
    const float boxHalf[3] = {1.0f, 1.5f, 0.75f};
    // Describes each shape independently of the physics code, as a core plus a radius. A radius of
    // 0 marks the box, which the checks below treat separately.
    struct Shape
    {
        const char* name;
        Vector3f at;
        // The nearest point of the shape's core and its radius about it, at a point.
        std::function<std::pair<Vector3f, float>(const Vector3f&)> core;
    } shapes[] = {
        {"ball", ballAt, [&](const Vector3f&) { return std::make_pair(ballAt, 1.5f); }},
        {"pill", pillAt,
            [&](const Vector3f& p) {
                // Position along the segment in units of pillAxis, so its ends are at -1 and 1.
                // The clamp forms the round caps: a point at 1.5 is measured from the end at 1.
                const float along = std::clamp(Dot(p - pillAt, pillAxis) / Dot(pillAxis, pillAxis), -1.0f, 1.0f);
                return std::make_pair(pillAt + pillAxis * along, 1.0f);
            }},
        {"box", boxAt,
            [&](const Vector3f& p) {
                // Starting at the centre, adds the point's offset along each box axis, clamped to
                // the half extent. A point in or on the box comes back unchanged, and one outside
                // lands on the surface.
                Vector3f nearest = boxAt;
                for (int i = 0; i < 3; ++i)
                    nearest += boxAxes[i] * std::clamp(Dot(p - boxAt, boxAxes[i]), -boxHalf[i], boxHalf[i]);
                return std::make_pair(nearest, 0.0f);
            }},
    };
    for (const Shape& shape : shapes)
        for (float ox : {0.0f, 0.35f, 0.6f, -0.5f})
            for (float oy : {0.0f, 0.45f, -0.3f})
            {
                SCOPED_TRACE(std::string(shape.name) + " off by " + std::to_string(ox) + ", " + std::to_string(oy));
                // Starts 6 in front of the shape's centre. With the range of 8 the ray ends about
                // 2 behind that centre, and as the shapes stand 10 apart, it can't reach the next
                // one.
                const Vector3f origin = shape.at + Vector3f(ox, oy, -6.0f);
                const Vector3f direction = Normalize(Vector3f(0.05f * ox, -0.03f, 1.0f));
                RaycastHit hit{};
                ASSERT_TRUE(PhysicsQuery::Raycast(0, Ray(origin, direction), hit, -1, kQueryTriggerIgnore, 8.0f));
                ASSERT_EQ(NameOf(hit.collider), shape.name);
                // The point is the ray's at the reported distance, on the surface.
                EXPECT_LT(Magnitude(hit.point - (origin + direction * hit.distance)), 1e-4f);
                const auto [nearest, radius] = shape.core(hit.point);
                const Vector3f out = hit.point - nearest;
                Vector3f expected;
                if (radius > 0.0f)
                {
                    EXPECT_NEAR(Magnitude(out), radius, 1e-4f) << "on the surface";
                    expected = out / Magnitude(out);
                }
                else
                {
                    // On the box's face: its distance along the face's axis is the half extent.
                    int face = 0;
                    // The face hit is the axis with the largest offset relative to its half
                    // extent. Local offsets (0.4, 0.3, 0.75) give ratios 0.4, 0.2 and 1, so the
                    // third axis is chosen, though comparing raw offsets could pick wrongly on a
                    // box with unequal sides.
                    float most = 0.0f;
                    for (int i = 0; i < 3; ++i)
                    {
                        const float e = std::fabs(Dot(hit.point - shape.at, boxAxes[i])) / boxHalf[i];
                        if (e > most)
                        {
                            most = e;
                            face = i;
                        }
                    }
                    EXPECT_NEAR(most, 1.0f, 1e-4f) << "on a face";
                    EXPECT_LT(Magnitude(out), 1e-4f) << "inside the face's rectangle";
                    // The sign of the offset tells which of the two opposite faces was met, so the
                    // normal points away from the centre.
                    expected = boxAxes[face] * (Dot(hit.point - shape.at, boxAxes[face]) > 0.0f ? 1.0f : -1.0f);
                }
                EXPECT_LT(Magnitude(hit.normal - expected), 1e-4f)
                    << "normal (" << hit.normal.x << ", " << hit.normal.y << ", " << hit.normal.z << "), surface's (" << expected.x << ", "
                    << expected.y << ", " << expected.z << ")";
                EXPECT_LT(Dot(hit.normal, direction), 0.0f) << "met on the way in";
            }
}

TEST_F(SceneQueryTest, AllHitsAndHitsIntoAnArray)
{
    // Centres are at 3, 6, 9, 12 and 15, boxes and spheres in turn, with only the last on layer 6.
    // Masking out that layer leaves four, and a range of 7 reaches the front surfaces at 2.5 and
    // 5.5 but not the one at 8.5.
    for (int i = 0; i < 5; ++i)
        Make(i % 2 ? "SphereCollider" : "BoxCollider", "row", float(3 + 3 * i), i == 4 ? 6 : 0);
    std::vector<RaycastHit> all = PhysicsQuery::RaycastAll(0, kAlongZ, -1, kQueryTriggerIgnore, kInf);
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(PhysicsQuery::RaycastAll(0, kAlongZ, ~(1 << 6), kQueryTriggerIgnore, kInf).size(), 4u);
    EXPECT_EQ(PhysicsQuery::RaycastAll(0, kAlongZ, -1, kQueryTriggerIgnore, 7.0f).size(), 2u);

    // One slot more than the capacity of 2 passed below, so a write past the capacity would
    // replace the -1 in the last slot.
    RaycastHit buffer[3];
    for (RaycastHit& h : buffer)
        h.distance = -1;
    EXPECT_EQ(PhysicsQuery::RaycastNonAlloc(0, kAlongZ, buffer, 2, -1, kQueryTriggerIgnore, kInf), 2);
    EXPECT_GT(buffer[0].distance, 0.0f);
    EXPECT_GT(buffer[1].distance, 0.0f);
    EXPECT_EQ(buffer[2].distance, -1.0f) << "past the count nothing is written";
    EXPECT_EQ(PhysicsQuery::RaycastNonAlloc(0, kAlongZ, buffer, 0, -1, kQueryTriggerIgnore, kInf), 0);
}

TEST_F(SceneQueryTest, OverlapsApplyTheMaskAndTheTriggerRule)
{
    Collider* box = Make("BoxCollider", "box", 0, 0);
    Collider* sphere = Make("SphereCollider", "sphere", 1, 3);
    Collider* trigger = Make("CapsuleCollider", "trigger", -1, 0, true);
    Make("BoxCollider", "far", 50, 0);
    // Orders by address, so that two lists compare equal whatever order the query reports its hits
    // in. It takes a copy and leaves the caller's list alone.
    auto sorted = [](std::vector<Collider*> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const Vector3f at(0, 0, 0);
    EXPECT_EQ(sorted(PhysicsQuery::OverlapSphere(0, at, 2.0f, -1, kQueryTriggerCollide)), sorted({box, sphere, trigger}));
    EXPECT_EQ(sorted(PhysicsQuery::OverlapSphere(0, at, 2.0f, -1, kQueryTriggerIgnore)), sorted({box, sphere}));
    EXPECT_EQ(PhysicsQuery::OverlapSphere(0, at, 2.0f, 1 << 3, kQueryTriggerIgnore), std::vector<Collider*>{sphere});
    // An endless radius is brought to the largest the kit takes, and finds everything.
    EXPECT_EQ(PhysicsQuery::OverlapSphere(0, at, 1e20f, -1, kQueryTriggerCollide).size(), 4u);

    // The box overlap hands over colliders one call at a time; this gathers them into a list that
    // can be compared like the sphere overlap's result.
    struct Collect : OverlapColliderCallback
    {
        std::vector<Collider*> found;
        void Found(Collider* c) override { found.push_back(c); }
    };
    const Quaternionf identity(0, 0, 0, 1);
    Collect everything, solidOnly, layer3;
    PhysicsQuery::OverlapBoxWithCallback(0, at, Vector3f(2, 2, 2), identity, -1, kQueryTriggerCollide, everything);
    PhysicsQuery::OverlapBoxWithCallback(0, at, Vector3f(2, 2, 2), identity, -1, kQueryTriggerIgnore, solidOnly);
    // Triggers are allowed here, so it is the mask alone that drops the trigger, which is on layer
    // 0 like the box.
    PhysicsQuery::OverlapBoxWithCallback(0, at, Vector3f(2, 2, 2), identity, 1 << 3, kQueryTriggerCollide, layer3);
    EXPECT_EQ(sorted(everything.found), sorted({box, sphere, trigger}));
    EXPECT_EQ(sorted(solidOnly.found), sorted({box, sphere})) << "the trigger rule applies to the box overlap";
    EXPECT_EQ(layer3.found, std::vector<Collider*>{sphere}) << "the layer mask applies to the box overlap";
}

TEST_F(SceneQueryTest, MovesReachQueriesAtThePushOrAtOnceWithAutoSync)
{
    Collider* box = Make("BoxCollider", "box", 5, 0);
    Transform& t = *box->GetGameObject().QueryComponent<Transform>();
    // Moved after Make() has synced, so the scene still holds the box at 5 and the ray reports 4.5
    // until the explicit push, then 8 - 0.5 = 7.5.
    t.SetPosition(Vector3f(0, 0, 8));
    RaycastHit hit{};
    ASSERT_TRUE(PhysicsQuery::Raycast(0, kAlongZ, hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f) << "not pushed yet";
    m_Manager->SyncTransforms();
    ASSERT_TRUE(PhysicsQuery::Raycast(0, kAlongZ, hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
    // From here on no explicit sync follows a move; the query itself must see the new pose, 3 -
    // 0.5 = 2.5.
    m_Manager->SetAutoSyncTransforms(true);
    t.SetPosition(Vector3f(0, 0, 3));
    ASSERT_TRUE(PhysicsQuery::Raycast(0, kAlongZ, hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
    // A parent's move carries its child's collider.
    const char* components[] = {"Transform"};
    GameObject& parent = CreateGameObject("parent", components, 1);
    // Placed at the front so that TearDown's reverse walk destroys the child box before its
    // parent.
    m_Objects.insert(m_Objects.begin(), &parent);
    t.SetParent(parent.QueryComponent<Transform>());
    // Only the parent is moved. The box keeps its offset of 3 from it and ends up at 13, so its
    // front face is at 12.5.
    parent.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 10));
    ASSERT_TRUE(PhysicsQuery::Raycast(0, kAlongZ, hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_NEAR(hit.distance, 12.5f, 1e-3f);
}
} // namespace

TEST_F(SceneQueryTest, CollectorsTakeMoreHitsThanOneTouchBufferHolds)
{
    // 300 boxes along the ray: more than two rounds of the collectors' 128-hit buffer.
    const int kBoxes = 300;
    // Centres run from 2 to 600 in steps of 2, leaving gaps of 1 between the unit boxes. The
    // sphere below, centred at 300 with radius 400, covers z from -100 to 700 and so takes in the
    // whole row.
    for (int i = 0; i < kBoxes; ++i)
        Make("BoxCollider", "row", 2.0f + 2.0f * float(i), 0);
    EXPECT_EQ(PhysicsQuery::RaycastAll(0, kAlongZ, -1, kQueryTriggerIgnore, kInf).size(), size_t(kBoxes));
    EXPECT_EQ(PhysicsQuery::OverlapSphere(0, Vector3f(0, 0, 300), 400.0f, -1, kQueryTriggerIgnore).size(), size_t(kBoxes));
    // Capacities lie on and just past the 128-hit buffer, within its second round, and above the
    // number of boxes, where the count stops at 300.
    struct Case
    {
        int capacity;
        int expected;
    } cases[] = {{1, 1}, {128, 128}, {129, 129}, {200, 200}, {400, kBoxes}};
    for (const Case& c : cases)
    {
        // The extra slot at the end holds a marker ID beyond the capacity passed to the query, and
        // the other records start with a collider of 0.
        std::vector<RaycastHit> results(size_t(c.capacity) + 1, RaycastHit{});
        results.back().collider = -7;
        EXPECT_EQ(PhysicsQuery::RaycastNonAlloc(0, kAlongZ, results.data(), c.capacity, -1, kQueryTriggerIgnore, kInf), c.expected)
            << c.capacity;
        EXPECT_EQ(results.back().collider, -7) << "nothing written past the capacity " << c.capacity;
        // The last counted record must have been filled in, so the returned count can't run ahead
        // of what was written.
        EXPECT_NE(results[size_t(c.expected) - 1].collider, 0);
    }
}
