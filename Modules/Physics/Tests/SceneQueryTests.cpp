// Scene queries through the default physics scene: rays, all-hit rays, rays
// into a caller's array, sphere overlaps and the box overlap with a callback,
// against box, sphere and capsule colliders on several layers, with masks and
// the three trigger rules.
#include <gtest/gtest.h>

#include <algorithm>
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
class SceneQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_Previous = ManagerInstanceAt(kPhysicsManager);
        m_Manager = Object::Produce<PhysicsManager>();
        m_Manager->Reset();
        SetManagerInstance(kPhysicsManager, m_Manager);
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        SetManagerInstance(kPhysicsManager, m_Previous);
        DeleteObjectAndUnregister(m_Manager);
    }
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
    static std::string NameOf(int32_t instanceID)
    {
        Object* o = Object::IDToPointer(instanceID);
        return o != nullptr ? static_cast<Collider*>(o)->GetGameObject().GetName() : "";
    }
    PhysicsManager* m_Manager = nullptr;
    Object* m_Previous = nullptr;
    std::vector<GameObject*> m_Objects;
};

const Ray kAlongZ(Vector3f(0, 0, 0), Vector3f(0, 0, 1));
const float kInf = std::numeric_limits<float>::infinity();

TEST_F(SceneQueryTest, RaysFindTheNearestColliderOnTheMaskedLayers)
{
    Make("BoxCollider", "box", 5, 0);
    Make("SphereCollider", "sphere", 10, 3);
    Make("CapsuleCollider", "capsule", 15, 4);
    Make("BoxCollider", "trigger", 2, 0, true);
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
        m_Manager->SetQueriesHitTriggers(c.hitsTriggers);
        RaycastHit hit{};
        hit.distance = -1;
        const bool found = PhysicsQuery::Raycast(0, kAlongZ, hit, c.mask, c.triggers, kInf);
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
    ASSERT_TRUE(PhysicsQuery::Raycast(0, Ray(Vector3f(0, 0, 5), Vector3f(0, 0, 1)), hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_EQ(NameOf(hit.collider), "sphere");
    EXPECT_FALSE(PhysicsQuery::Raycast(9999, kAlongZ, hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_TRUE(PhysicsQuery::RaycastAll(9999, kAlongZ, -1, kQueryTriggerIgnore, kInf).empty());
}

TEST_F(SceneQueryTest, AllHitsAndHitsIntoAnArray)
{
    for (int i = 0; i < 5; ++i)
        Make(i % 2 ? "SphereCollider" : "BoxCollider", "row", float(3 + 3 * i), i == 4 ? 6 : 0);
    std::vector<RaycastHit> all = PhysicsQuery::RaycastAll(0, kAlongZ, -1, kQueryTriggerIgnore, kInf);
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(PhysicsQuery::RaycastAll(0, kAlongZ, ~(1 << 6), kQueryTriggerIgnore, kInf).size(), 4u);
    EXPECT_EQ(PhysicsQuery::RaycastAll(0, kAlongZ, -1, kQueryTriggerIgnore, 7.0f).size(), 2u);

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

    struct Collect : OverlapColliderCallback
    {
        std::vector<Collider*> found;
        void Found(Collider* c) override { found.push_back(c); }
    };
    const Quaternionf identity(0, 0, 0, 1);
    Collect everything, solidOnly, layer3;
    PhysicsQuery::OverlapBoxWithCallback(0, at, Vector3f(2, 2, 2), identity, -1, kQueryTriggerCollide, everything);
    PhysicsQuery::OverlapBoxWithCallback(0, at, Vector3f(2, 2, 2), identity, -1, kQueryTriggerIgnore, solidOnly);
    PhysicsQuery::OverlapBoxWithCallback(0, at, Vector3f(2, 2, 2), identity, 1 << 3, kQueryTriggerCollide, layer3);
    EXPECT_EQ(sorted(everything.found), sorted({box, sphere, trigger}));
    EXPECT_EQ(sorted(solidOnly.found), sorted({box, sphere})) << "the trigger rule applies to the box overlap";
    EXPECT_EQ(layer3.found, std::vector<Collider*>{sphere}) << "the layer mask applies to the box overlap";
}

TEST_F(SceneQueryTest, MovesReachQueriesAtThePushOrAtOnceWithAutoSync)
{
    Collider* box = Make("BoxCollider", "box", 5, 0);
    Transform& t = *box->GetGameObject().QueryComponent<Transform>();
    t.SetPosition(Vector3f(0, 0, 8));
    RaycastHit hit{};
    ASSERT_TRUE(PhysicsQuery::Raycast(0, kAlongZ, hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f) << "not pushed yet";
    m_Manager->SyncTransforms();
    ASSERT_TRUE(PhysicsQuery::Raycast(0, kAlongZ, hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
    m_Manager->SetAutoSyncTransforms(true);
    t.SetPosition(Vector3f(0, 0, 3));
    ASSERT_TRUE(PhysicsQuery::Raycast(0, kAlongZ, hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
    // A parent's move carries its child's collider.
    const char* components[] = {"Transform"};
    GameObject& parent = CreateGameObject("parent", components, 1);
    m_Objects.insert(m_Objects.begin(), &parent);
    t.SetParent(parent.QueryComponent<Transform>());
    parent.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 10));
    ASSERT_TRUE(PhysicsQuery::Raycast(0, kAlongZ, hit, -1, kQueryTriggerIgnore, kInf));
    EXPECT_NEAR(hit.distance, 12.5f, 1e-3f);
}
} // namespace

TEST_F(SceneQueryTest, CollectorsTakeMoreHitsThanOneTouchBufferHolds)
{
    // 300 boxes along the ray: more than two rounds of the collectors' 128-hit buffer.
    const int kBoxes = 300;
    for (int i = 0; i < kBoxes; ++i)
        Make("BoxCollider", "row", 2.0f + 2.0f * float(i), 0);
    EXPECT_EQ(PhysicsQuery::RaycastAll(0, kAlongZ, -1, kQueryTriggerIgnore, kInf).size(), size_t(kBoxes));
    EXPECT_EQ(PhysicsQuery::OverlapSphere(0, Vector3f(0, 0, 300), 400.0f, -1, kQueryTriggerIgnore).size(), size_t(kBoxes));
    struct Case
    {
        int capacity;
        int expected;
    } cases[] = {{1, 1}, {128, 128}, {129, 129}, {200, 200}, {400, kBoxes}};
    for (const Case& c : cases)
    {
        std::vector<RaycastHit> results(size_t(c.capacity) + 1, RaycastHit{});
        results.back().collider = -7;
        EXPECT_EQ(PhysicsQuery::RaycastNonAlloc(0, kAlongZ, results.data(), c.capacity, -1, kQueryTriggerIgnore, kInf), c.expected)
            << c.capacity;
        EXPECT_EQ(results.back().collider, -7) << "nothing written past the capacity " << c.capacity;
        EXPECT_NE(results[size_t(c.expected) - 1].collider, 0);
    }
}
