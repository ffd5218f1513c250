// Ray casts against box colliders through the default physics scene: the nearest
// box wins, turned and scaled boxes are hit where they stand once their moves are
// pushed into the kit, and boxes that are disabled, triggers, inactive or on a
// masked layer are passed through.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Places boxes on or beside a ray running along z and checks which one a cast reports and how far
// away. Box creates the objects but does not sync them; the free function PhysicsRaycast pushes
// pending moves first, casts with triggers ignored, and copies the hit out on success. Tests can
// therefore move, scale or disable a box and cast again straight away. TearDown destroys what Box
// recorded, which keeps one test's boxes out of the next test's rays.
class PhysicsRaycastTest : public ::testing::Test
{
protected:
    void SetUp() override { gameobject_test::EnsureEngine(); }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
    }
    BoxCollider* Box(const Vector3f& at, const Vector3f& size = Vector3f(1, 1, 1))
    {
        const char* components[] = {"Transform", "BoxCollider"};
        GameObject& go = CreateGameObject("Box", components, 2);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        BoxCollider* box = go.QueryComponent<BoxCollider>();
        box->SetSize(size);
        return box;
    }
    std::vector<GameObject*> m_Objects;
};

// Starts at z -10 and runs towards +z, so a unit box at the origin is met at distance 9.5.
const Ray kDown(Vector3f(0, 0, -10), Vector3f(0, 0, 1));

struct RaycastResult
{
    Vector3f point;
    Vector3f normal;
    float distance = 0.0f;
    Collider* collider = nullptr;
};

// A script's cast: moves pushed first, triggers left out.
bool PhysicsRaycast(const Ray& ray, float maxDistance, int32_t layerMask, RaycastResult& out)
{
    PhysicsManager::SyncTransforms();
    RaycastHit hit{};
    // Returns before "out" is written, so a miss leaves the caller's values as they were.
    if (!PhysicsQuery::Raycast(0, ray, hit, layerMask, kQueryTriggerIgnore, maxDistance))
        return false;
    out.point = hit.point;
    out.normal = hit.normal;
    out.distance = hit.distance;
    // The hit carries an instance ID, not a pointer. The cast is unchecked and relies on the ID
    // belonging to a collider.
    out.collider = static_cast<Collider*>(Object::IDToPointer(hit.collider));
    return true;
}

TEST_F(PhysicsRaycastTest, TheNearestBoxIsHitOnItsNearFace)
{
    // The far box is made first, so being created first cannot be what makes a box win.
    BoxCollider* far = Box(Vector3f(0, 0, 3));
    BoxCollider* near = Box(Vector3f(0, 0, 0), Vector3f(2, 2, 2));
    Box(Vector3f(5, 0, -5)); // beside the ray
    RaycastResult hit;
    ASSERT_TRUE(PhysicsRaycast(kDown, 200.0f, kDefaultRaycastLayers, hit));
    EXPECT_EQ(hit.collider, near);
    // A box of size 2 at the origin has its near face at z -1, which is 9 from z -10.
    EXPECT_NEAR(hit.distance, 9.0f, 1e-3f);
    EXPECT_NEAR(hit.point.z, -1.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
    near->SetEnabled(false);
    ASSERT_TRUE(PhysicsRaycast(kDown, 200.0f, kDefaultRaycastLayers, hit));
    EXPECT_EQ(hit.collider, far);
    // With the near box disabled the ray reaches the far one: 3 - 0.5 = 2.5, and 2.5 + 10 = 12.5.
    EXPECT_NEAR(hit.distance, 12.5f, 1e-3f);
}

TEST_F(PhysicsRaycastTest, BoxesFollowTheirObjectsTurnScaleAndCentre)
{
    BoxCollider* box = Box(Vector3f(0, 0, 0));
    box->SetCenter(Vector3f(0, 2, 0));
    Transform* t = box->GetGameObject().QueryComponent<Transform>();
    // Centre and size both scale: 2 * 2 = 4 and 1 * 2 = 2, so the box spans y 3 to 5. If the size
    // alone were scaled it would span y 1 to 3, and the two casts below would answer the other way
    // round.
    t->SetLocalScale(Vector3f(1, 2, 1));
    RaycastResult hit;
    // Centre at y 4 (scaled), 2 high: the ray at y 3.5 hits, at y 2.5 misses.
    EXPECT_TRUE(PhysicsRaycast(Ray(Vector3f(0, 3.5f, -10), Vector3f(0, 0, 1)), 100.0f, kDefaultRaycastLayers, hit));
    EXPECT_FALSE(PhysicsRaycast(Ray(Vector3f(0, 2.5f, -10), Vector3f(0, 0, 1)), 100.0f, kDefaultRaycastLayers, hit));
    // Turned 90 degrees about z, the centre swings to x -4.
    t->SetLocalScale(Vector3f(1, 2, 1));
    // The turn takes (0, 4) to (-4, 0), so the box now spans x -5 to -3, and the ray at y 4 finds
    // its old place empty.
    t->SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 3.14159265f / 2.0f));
    EXPECT_TRUE(PhysicsRaycast(Ray(Vector3f(-4, 0, -10), Vector3f(0, 0, 1)), 100.0f, kDefaultRaycastLayers, hit));
    EXPECT_EQ(hit.collider, box);
    EXPECT_FALSE(PhysicsRaycast(Ray(Vector3f(0, 4, -10), Vector3f(0, 0, 1)), 100.0f, kDefaultRaycastLayers, hit));
}

TEST_F(PhysicsRaycastTest, SkippedBoxesAndBadCastsFindNothing)
{
    BoxCollider* box = Box(Vector3f(0, 0, 0));
    GameObject& go = box->GetGameObject();
    RaycastResult hit;
    // A marker no cast would answer; finding it unchanged proves that a miss writes nothing.
    hit.distance = -7.0f;
    const struct
    {
        // Distance 9 stops half a unit short of the face at 9.5, and ~1 clears the bit of layer 0,
        // where the box is.
        const char* what;
        Ray ray;
        float distance;
        int32_t mask;
    } misses[] = {
        {"too short", kDown, 9.0f, kDefaultRaycastLayers},
        {"no direction", Ray(Vector3f(0, 0, -10), Vector3f(0, 0, 0)), 100.0f, kDefaultRaycastLayers},
        {"no distance", kDown, 0.0f, kDefaultRaycastLayers},
        {"not a number", kDown, std::numeric_limits<float>::quiet_NaN(), kDefaultRaycastLayers},
        {"masked out", kDown, 100.0f, ~1},
        {"pointing away", Ray(Vector3f(0, 0, -10), Vector3f(0, 0, -1)), 100.0f, kDefaultRaycastLayers},
    };
    for (const auto& c : misses)
    {
        EXPECT_FALSE(PhysicsRaycast(c.ray, c.distance, c.mask, hit)) << c.what;
        EXPECT_EQ(hit.distance, -7.0f) << c.what;
    }
    // An infinite distance is accepted where NaN is refused. The hit also shows that the misses
    // above came from their arguments and not from a missing box.
    EXPECT_TRUE(PhysicsRaycast(kDown, std::numeric_limits<float>::infinity(), kDefaultRaycastLayers, hit));

    go.SetLayer(kIgnoreRaycastLayer);
    EXPECT_FALSE(PhysicsRaycast(kDown, 100.0f, kDefaultRaycastLayers, hit)) << "the ignored layer";
    // Each exclusion is undone before the next one is tried, so one reason at a time explains the
    // miss.
    go.SetLayer(0);
    box->SetIsTrigger(true);
    EXPECT_FALSE(PhysicsRaycast(kDown, 100.0f, kDefaultRaycastLayers, hit)) << "a trigger";
    box->SetIsTrigger(false);
    go.SetActive(false);
    EXPECT_FALSE(PhysicsRaycast(kDown, 100.0f, kDefaultRaycastLayers, hit)) << "an inactive object";
}
}
