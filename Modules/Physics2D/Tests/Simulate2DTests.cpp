// One 2D step through the manager: refused steps and their warnings, bodies'
// poses written back into Transforms (sleeping ones left alone), the depth
// lists that order nested bodies (kept between steps), rotation moves that
// end after the step, the write-back as other change systems see it, and the
// Transform slot a body keeps, found again wherever that slot moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"

namespace
{
using LogCapture = TestLogCapture;

class Simulate2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_Scene = GetPhysicsManager2D()->GetPhysicsScene(GetPhysicsManager2D()->GetDefaultPhysicsScene());
        m_Gravity = m_Scene->GetWorld()->GetGravity();
        m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, -10.0f));
    }
    void TearDown() override
    {
        m_Scene->GetWorld()->SetGravity(m_Gravity);
        for (auto it = m_Roots.rbegin(); it != m_Roots.rend(); ++it)
            DestroyObjectHighLevel(*it);
    }
    GameObject& Node(const Vector3f& at, Transform* parent, bool body)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Node", components, 1);
        if (parent == nullptr)
            m_Roots.push_back(&go);
        else
            go.QueryComponent<Transform>()->SetParent(parent);
        go.QueryComponent<Transform>()->SetPosition(at);
        if (body)
            AddComponentByName(go, "Rigidbody2D", nullptr);
        return go;
    }
    static int ListIndexOf(PhysicsScene2D& scene, Rigidbody2D* rb, int& position)
    {
        for (int d = 0; d < PhysicsScene2D::kDepthListCount; ++d)
        {
            Rigidbody2DListNode& head = scene.GetDepthList(d);
            position = 0;
            for (Rigidbody2DListNode* n = head.next; n != &head; n = n->next, ++position)
                if (n->owner == rb)
                    return d;
        }
        return -1;
    }
    PhysicsScene2D* m_Scene = nullptr;
    b2Vec2 m_Gravity;
    std::vector<GameObject*> m_Roots;
};

TEST_F(Simulate2DTest, RefusedStepsWarnAndChangeNothing)
{
    GameObject& go = Node(Vector3f(0, 5, 0), nullptr, true);
    struct Case { float step; bool result; const char* warning; };
    const Case cases[] = {
        {-0.02f, false, "2D Physics Simulate(...) was called with a negative time.  This is not supported therefore the simulation was not run."},
        {0.0f, true, nullptr},
        {NAN, true, nullptr}, // not negative: it runs
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(GetPhysicsManager2D()->Simulate(m_Scene, c.step), c.result);
        ASSERT_EQ(log.messages.size(), c.warning != nullptr ? 1u : 0u);
        if (c.warning != nullptr)
        {
            EXPECT_EQ(log.messages[0], c.warning);
        }
        // Reset what a NaN step does to the body before the next case.
        go.QueryComponent<Rigidbody2D>()->ResetNonFiniteBody();
    }
    EXPECT_TRUE(GetPhysicsManager2D()->Simulate(nullptr, 0.02f));
}

TEST_F(Simulate2DTest, BodiesWriteTheirPosesBackUnlessAsleep)
{
    GameObject& falling = Node(Vector3f(1, 10, 3), nullptr, true);
    GameObject& asleep = Node(Vector3f(-4, 10, 0), nullptr, true);
    // Tipped about x: the step turns it about z and leaves the tip.
    GameObject& tipped = Node(Vector3f(8, 10, 0), nullptr, true);
    const Quaternionf tip(std::sin(0.2618f), 0.0f, 0.0f, std::cos(0.2618f));
    tipped.QueryComponent<Transform>()->SetRotation(tip);
    asleep.QueryComponent<Rigidbody2D>()->GetBody()->SetAwake(false);
    falling.QueryComponent<Rigidbody2D>()->SetAngularVelocity(90.0f);
    tipped.QueryComponent<Rigidbody2D>()->SetAngularVelocity(90.0f);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(GetPhysicsManager2D()->Simulate(m_Scene, 0.02f));
    const Vector3f p = falling.QueryComponent<Transform>()->GetPosition();
    const b2Body* body = falling.QueryComponent<Rigidbody2D>()->GetBody();
    EXPECT_FLOAT_EQ(p.x, body->GetPosition().x);
    EXPECT_FLOAT_EQ(p.y, body->GetPosition().y);
    EXPECT_LT(p.y, 10.0f);
    EXPECT_EQ(p.z, 3.0f); // z stays the Transform's
    EXPECT_NEAR(falling.QueryComponent<Rigidbody2D>()->GetRotation(), body->GetAngle() * 57.29578f, 1e-3f);
    const Quaternionf q = falling.QueryComponent<Transform>()->GetRotation();
    EXPECT_NEAR(2.0f * std::atan2(q.z, q.w), body->GetAngle(), 1e-4f);
    EXPECT_EQ(asleep.QueryComponent<Transform>()->GetPosition().y, 10.0f);
    const float turn = 0.5f * tipped.QueryComponent<Rigidbody2D>()->GetBody()->GetAngle();
    ASSERT_GT(turn, 0.1f);
    const Quaternionf expected = Quaternionf(0.0f, 0.0f, std::sin(turn), std::cos(turn)) * tip;
    const Quaternionf tippedNow = tipped.QueryComponent<Transform>()->GetRotation();
    EXPECT_NEAR(tippedNow.x, expected.x, 1e-5f);
    EXPECT_NEAR(tippedNow.y, expected.y, 1e-5f);
    EXPECT_NEAR(tippedNow.z, expected.z, 1e-5f);
    EXPECT_NEAR(tippedNow.w, expected.w, 1e-5f);
}

TEST_F(Simulate2DTest, DepthListsOrderNestedBodies)
{
    GameObject& root = Node(Vector3f(0, 0, 0), nullptr, true);
    GameObject& child = Node(Vector3f(0, 0, 0), root.QueryComponent<Transform>(), false);
    GameObject& grandchild = Node(Vector3f(0, 0, 0), child.QueryComponent<Transform>(), true);
    int position = 0;
    EXPECT_EQ(ListIndexOf(*m_Scene, root.QueryComponent<Rigidbody2D>(), position), 0);
    EXPECT_EQ(ListIndexOf(*m_Scene, grandchild.QueryComponent<Rigidbody2D>(), position), 2);

    // Newest first within one list.
    GameObject& a = Node(Vector3f(0, 0, 0), child.QueryComponent<Transform>(), false);
    GameObject& b = Node(Vector3f(0, 0, 0), a.QueryComponent<Transform>(), true);
    GameObject& c = Node(Vector3f(0, 0, 0), a.QueryComponent<Transform>(), true);
    int pb = 0, pc = 0;
    ASSERT_EQ(ListIndexOf(*m_Scene, b.QueryComponent<Rigidbody2D>(), pb), 3);
    ASSERT_EQ(ListIndexOf(*m_Scene, c.QueryComponent<Rigidbody2D>(), pc), 3);
    EXPECT_LT(pc, pb);

    // Seventy levels deep: filed silently in the last list; asking for that depth logs once.
    Transform* parent = root.QueryComponent<Transform>();
    GameObject* deep = nullptr;
    LogCapture log;
    for (int i = 0; i < 70; ++i)
    {
        deep = &Node(Vector3f(0, 0, 0), parent, i == 69);
        parent = deep->QueryComponent<Transform>();
    }
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(ListIndexOf(*m_Scene, deep->QueryComponent<Rigidbody2D>(), position), 63);
    EXPECT_EQ(&m_Scene->GetDepthList(70), &m_Scene->GetDepthList(63));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "Rigidbody2D hierarchy too deep to perform ordering.  Nested Rigidbody2D might not update in the correct order.");
    EXPECT_EQ(&m_Scene->GetDepthList(-3), &m_Scene->GetDepthList(0));

    // A destroyed rigid body leaves its list.
    Rigidbody2D* gone = grandchild.QueryComponent<Rigidbody2D>();
    DestroyObjectHighLevel(gone);
    EXPECT_EQ(ListIndexOf(*m_Scene, gone, position), -1);
}

// The step keeps the bodies' order between steps: bodies filed, removed or
// nested since the last step are written back (or left) as the lists now say.
TEST_F(Simulate2DTest, BodiesFiledBetweenStepsAreWrittenBackByTheNextStep)
{
    GameObject& first = Node(Vector3f(0, 10, 0), nullptr, true);
    ASSERT_TRUE(GetPhysicsManager2D()->Simulate(m_Scene, 0.02f));
    GameObject& later = Node(Vector3f(5, 10, 0), nullptr, true);
    // A static body below a falling one holds its place in the world.
    GameObject& pinned = Node(Vector3f(0, 12, 0), first.QueryComponent<Transform>(), true);
    pinned.QueryComponent<Rigidbody2D>()->SetBodyType(kStaticBody2D);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(GetPhysicsManager2D()->Simulate(m_Scene, 0.02f));
    const b2Body* body = later.QueryComponent<Rigidbody2D>()->GetBody();
    EXPECT_LT(body->GetPosition().y, 10.0f);
    EXPECT_FLOAT_EQ(later.QueryComponent<Transform>()->GetPosition().y, body->GetPosition().y);
    EXPECT_LT(first.QueryComponent<Transform>()->GetPosition().y, 10.0f);
    EXPECT_FLOAT_EQ(pinned.QueryComponent<Transform>()->GetPosition().y, 12.0f);

    // A body gone since the last step is left alone; the others go on.
    DestroyObjectHighLevel(first.QueryComponent<Rigidbody2D>());
    const float left = first.QueryComponent<Transform>()->GetPosition().y;
    const float before = later.QueryComponent<Transform>()->GetPosition().y;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(GetPhysicsManager2D()->Simulate(m_Scene, 0.02f));
    EXPECT_EQ(first.QueryComponent<Transform>()->GetPosition().y, left);
    EXPECT_LT(later.QueryComponent<Transform>()->GetPosition().y, before);
}

// A body keeps its Transform's slot between steps. Whatever moved that slot or
// freed its block since, the next step writes the body's own Transform and
// leaves alone the Transforms made afterwards, which may sit where it was.
TEST_F(Simulate2DTest, TheWriteBackFollowsATransformWhoseSlotMoved)
{
    struct Case
    {
        const char* event;
        bool belowParent; // the body starts below a root without a rigid body
        // Moves the body's slot; the nodes it makes or brings in must stay where they are then.
        // `visitor` is a child of another root, made before the first step.
        std::function<void(Transform& body, Transform& parent, Transform& visitor, std::vector<Transform*>& made)> apply;
    };
    const Case cases[] = {
        {"reparented under another root", false,
            [this](Transform& body, Transform&, Transform&, std::vector<Transform*>& made) {
                Transform* other = Node(Vector3f(20, 0, 0), nullptr, false).QueryComponent<Transform>();
                body.SetParent(other);
                made.push_back(other);
                made.push_back(Node(Vector3f(30, 5, 0), nullptr, false).QueryComponent<Transform>());
            }},
        {"taken out of its parent's block", true,
            [this](Transform& body, Transform& parent, Transform& visitor, std::vector<Transform*>& made) {
                body.SetParent(nullptr);
                m_Roots.push_back(&body.GetGameObject());
                // Moved in from another block: it takes the freed slot, and no block is freed.
                visitor.SetParent(&parent);
                made.push_back(&visitor);
            }},
        {"its block regrown by new siblings", true,
            [this](Transform&, Transform& parent, Transform&, std::vector<Transform*>& made) {
                for (int i = 0; i < 40; ++i)
                    made.push_back(Node(Vector3f(float(i), -20, 0), &parent, false).QueryComponent<Transform>());
            }},
        {"its parent's block cleared and rebuilt", true,
            [](Transform&, Transform& parent, Transform&, std::vector<Transform*>&) {
                parent.ClearHierarchy();
                parent.RebuildHierarchyForRoot();
            }},
        {"its Transform replaced by a RectTransform", true,
            [](Transform& body, Transform&, Transform&, std::vector<Transform*>&) {
                ASSERT_NE(AddComponentByName(body.GetGameObject(), "RectTransform", nullptr), nullptr);
            }},
        {"a sibling before it destroyed and its slot taken", true,
            [this](Transform&, Transform& parent, Transform&, std::vector<Transform*>& made) {
                DestroyObjectHighLevel(&parent.GetChild(0).GetGameObject());
                made.push_back(Node(Vector3f(4, -4, 0), &parent, false).QueryComponent<Transform>());
            }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.event);
        Transform* parent = Node(Vector3f(0, 0, 0), nullptr, false).QueryComponent<Transform>();
        Node(Vector3f(-3, 0, 0), parent, false); // an elder sibling of the body
        GameObject& go = Node(Vector3f(2, 10, 0), c.belowParent ? parent : nullptr, true);
        Transform& moved = *go.QueryComponent<Transform>();
        Transform* host = Node(Vector3f(-9, 0, 0), nullptr, false).QueryComponent<Transform>();
        Transform& visitor = *Node(Vector3f(-7, 3, 0), host, false).QueryComponent<Transform>();
        ASSERT_TRUE(GetPhysicsManager2D()->Simulate(m_Scene, 0.02f));
        std::vector<Transform*> made;
        c.apply(moved, *parent, visitor, made);
        Transform& body = *go.QueryComponent<Transform>();
        std::vector<Vector3f> placed;
        for (Transform* t : made)
            placed.push_back(t->GetPosition());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(GetPhysicsManager2D()->Simulate(m_Scene, 0.02f));
        const b2Vec2 p = go.QueryComponent<Rigidbody2D>()->GetBody()->GetPosition();
        EXPECT_LT(p.y, 10.0f);
        EXPECT_FLOAT_EQ(body.GetPosition().x, p.x);
        EXPECT_FLOAT_EQ(body.GetPosition().y, p.y);
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(made[i]->GetPosition(), placed[i]) << "node " << i << " made after the event moved";
        // Gone now, so the fixture's roots must not keep it.
        m_Roots.erase(std::remove(m_Roots.begin(), m_Roots.end(), &go), m_Roots.end());
        DestroyObjectHighLevel(&go);
    }
}

TEST_F(Simulate2DTest, MoveRotationTurnsTheShortWayAndEndsAfterTheStep)
{
    GameObject& go = Node(Vector3f(0, 0, 0), nullptr, true);
    Rigidbody2D* rb = go.QueryComponent<Rigidbody2D>();
    rb->SetGravityScale(0.0f);
    rb->m_AngularDrag = 0.0f;
    rb->SetRotation(170.0f);
    const float step = GetTimeManager().GetFixedDeltaTime();
    rb->MoveRotation(-170.0f);
    EXPECT_NEAR(rb->GetBody()->GetAngularVelocity(), 20.0f * 0.017453292f / step, 1e-3f); // +20, not -340
    rb->SetAngularVelocity(90.0f); // pending move: saved for after the step
    EXPECT_NEAR(rb->GetAngularVelocity(), 90.0f, 1e-4f);
    ASSERT_TRUE(GetPhysicsManager2D()->Simulate(m_Scene, step));
    EXPECT_NEAR(rb->GetRotation(), 190.0f, 1e-2f);
    EXPECT_NEAR(rb->GetBody()->GetAngularVelocity(), 3.14159265f / 2.0f, 1e-4f);

    LogCapture log;
    rb->SetBodyType(kStaticBody2D);
    rb->MoveRotation(10.0f);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "Cannot use 'MoveRotation' on a static body.");
}
} // namespace

// The write-back leaves no marks for the physics' own systems, but every other
// system interested in a moved body's Transform, or in a Transform below it, sees it.
TEST_F(Simulate2DTest, OtherChangeSystemsSeeTheWriteBack)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    ASSERT_NE(dispatch, nullptr);
    TransformChangeSystemHandle position = dispatch->RegisterSystem("testPosition", kTransformChangePositionMask);
    TransformChangeSystemHandle rotation = dispatch->RegisterSystem("testRotation", kTransformChangeRotationMask);
    GameObject& body = Node(Vector3f(0, 10, 0), nullptr, true);
    GameObject& below = Node(Vector3f(1, 0, 0), body.QueryComponent<Transform>(), false);
    body.QueryComponent<Rigidbody2D>()->SetAngularVelocity(90.0f);
    const TransformAccess bodySlot = body.QueryComponent<Transform>()->GetTransformAccess();
    const TransformAccess belowSlot = below.QueryComponent<Transform>()->GetTransformAccess();
    for (const TransformAccess& a : {bodySlot, belowSlot})
        for (TransformChangeSystemHandle h : {position, rotation})
            dispatch->SetTransformInterest(*a.hierarchy, a.index, h, true);
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    dispatch->GetChangedTransforms(position, changed);
    dispatch->GetChangedTransforms(rotation, changed);

    ASSERT_TRUE(GetPhysicsManager2D()->Simulate(m_Scene, 0.02f));
    const struct
    {
        TransformChangeSystemHandle system;
        std::vector<TransformAccess> seen;
    } cases[] = {
        {position, {bodySlot, belowSlot}}, // the child moves with its parent
        {rotation, {bodySlot, belowSlot}},
    };
    for (const auto& c : cases)
    {
        dispatch->GetChangedTransforms(c.system, changed);
        std::vector<TransformAccess> seen(changed.begin(), changed.end());
        std::sort(seen.begin(), seen.end(), [](const TransformAccess& x, const TransformAccess& y) { return x.index < y.index; });
        EXPECT_EQ(seen, c.seen) << dispatch->GetSystemName(c.system).c_str();
    }
    dispatch->UnregisterSystem(position);
    dispatch->UnregisterSystem(rotation);
}
