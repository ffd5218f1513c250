// 2D colliders on the scene's ground body: the circle's library shape follows
// the offset and the larger world scale factor, stored values are repaired on
// load, old data is read under its old names, and fixtures come and go with
// enabling, offsets, triggers and destruction; added colliders fit the renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// A circle collider's stored form at version 1: the offset was "m_Center".
struct StoredCircleV1
{
    float density = 1.0f;
    // Centre and radius differ from a new circle's zero offset and 0.5 radius, so a field the
    // reader failed to match would show.
    Vector2f center = Vector2f(1.0f, 2.0f);
    float radius = 0.75f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(1);
        transfer.Transfer(density, "m_Density");
        transfer.Transfer(radius, "m_Radius");
        transfer.Transfer(center, "m_Center");
    }
};

class Collider2DTest : public ::testing::Test
{
protected:
    void SetUp() override { gameobject_test::EnsureEngine(); }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        for (Object* o : m_Loose)
            DeleteObjectAndUnregister(o);
    }
    // Here the collider is created together with the GameObject, before position and scale are
    // set, so Recreate is needed to build the shape from the final transform.
    CircleCollider2D* Circle(const Vector3f& at, const Vector3f& scale = Vector3f(1, 1, 1))
    {
        const char* components[] = {"Transform", "CircleCollider2D"};
        GameObject& go = CreateGameObject("Circle", components, 2);
        m_Objects.push_back(&go);
        Transform* t = go.QueryComponent<Transform>();
        t->SetPosition(at);
        t->SetLocalScale(scale);
        CircleCollider2D* circle = go.QueryComponent<CircleCollider2D>();
        circle->Recreate();
        return circle;
    }
    // Gives null unless there is exactly one fixture. The pointer belongs to that fixture, so
    // fetch it again after any call that rebuilds the collider.
    static const b2CircleShape* Shape(const CircleCollider2D* c)
    {
        if (c->GetFixtures().size() != 1)
            return nullptr;
        return static_cast<const b2CircleShape*>(c->GetFixtures()[0]->GetShape());
    }
    // Colliders without a rigidbody put their fixtures on this body of the default scene.
    static b2Body* Ground()
    {
        PhysicsManager2D* m = GetPhysicsManager2D();
        return m->GetPhysicsScene(m->GetDefaultPhysicsScene())->GetGroundBody();
    }
    // Walks the body's own fixture list, which may also hold fixtures of other colliders, so tests
    // compare the count with an earlier one and do not expect a fixed number.
    static int GroundFixtures()
    {
        int n = 0;
        for (b2Fixture* f = Ground()->GetFixtureList(); f != nullptr; f = f->GetNext())
            ++n;
        return n;
    }
    std::vector<GameObject*> m_Objects;
    std::vector<Object*> m_Loose;
};

TEST_F(Collider2DTest, CircleFollowsTheLargerWorldScaleAndTheOffset)
{
    // The radius is multiplied by the larger of the x and y scales, taken without sign: scale (-3,
    // 1) turns 1 into 3. The centre is the position plus the scaled offset, so (3, 4) with offset
    // (1, 0) at scale 2 gives (5, 4). A scaled radius of 0.00001 is raised to 0.0001.
    struct Case { Vector3f scale; float radius; Vector2f offset; float wantRadius, wantX, wantY; };
    const Case cases[] = {
        {Vector3f(2, 0.5f, 1), 1.0f, Vector2f(0, 0), 2.0f, 3.0f, 4.0f},
        {Vector3f(-3, 1, 1), 1.0f, Vector2f(0, 0), 3.0f, 3.0f, 4.0f},
        {Vector3f(1, 1, 1), 0.5f, Vector2f(1, -1), 0.5f, 4.0f, 3.0f},
        {Vector3f(2, 2, 1), 0.5f, Vector2f(1, 0), 1.0f, 5.0f, 4.0f}, // the offset is scaled too
        {Vector3f(0.00001f, 0.00001f, 1), 1.0f, Vector2f(0, 0), 0.0001f, 3.0f, 4.0f},
    };
    for (const Case& c : cases)
    {
        CircleCollider2D* circle = Circle(Vector3f(3, 4, 0), c.scale);
        circle->SetRadius(c.radius);
        circle->SetOffset(c.offset);
        // Taken only after both setters, since each of them may replace the fixture.
        const b2CircleShape* shape = Shape(circle);
        ASSERT_NE(shape, nullptr);
        EXPECT_NEAR(shape->m_radius, c.wantRadius, 1e-6f);
        EXPECT_NEAR(shape->m_p.x, c.wantX, 1e-5f);
        EXPECT_NEAR(shape->m_p.y, c.wantY, 1e-5f);
        EXPECT_EQ(circle->GetFixtures()[0]->GetBody(), Ground());
        // The fixture's user data leads back to its collider, which is how a fixture met in the
        // library can be traced to its component.
        EXPECT_EQ(circle->GetFixtures()[0]->GetUserData().pointer, reinterpret_cast<uintptr_t>(circle));
    }
}

TEST_F(Collider2DTest, CheckConsistencyRepairsStoredValues)
{
    // Radius is held between 0.0001 and 1000000 and density between 0 and 1000000; NaN falls to
    // the lower limit in both. An offset coordinate that is not finite becomes 0, while a finite
    // one such as -1 is kept.
    struct Case { float radius, density, offsetX; bool composite; float wantRadius, wantDensity, wantX; };
    const Case cases[] = {
        {0.0f, -3.0f, NAN, true, 0.0001f, 0.0f, 0.0f},
        {5000000.0f, 2e7f, INFINITY, true, 1000000.0f, 1000000.0f, 0.0f},
        {NAN, NAN, 2.0f, false, 0.0001f, 0.0f, 2.0f},
        {0.25f, 2.0f, -1.0f, false, 0.25f, 2.0f, -1.0f},
    };
    for (const Case& c : cases)
    {
        CircleCollider2D* circle = Object::Produce<CircleCollider2D>();
        m_Loose.push_back(circle);
        // The fields are written directly, as a load would leave them, so the values reach the
        // check unaltered by a setter.
        circle->m_Radius = c.radius;
        circle->m_Density = c.density;
        circle->m_Offset = Vector2f(c.offsetX, 1.0f);
        circle->m_UsedByComposite = c.composite;
        circle->CheckConsistency();
        EXPECT_FLOAT_EQ(circle->GetRadius(), c.wantRadius);
        EXPECT_FLOAT_EQ(circle->GetDensity(), c.wantDensity);
        EXPECT_FLOAT_EQ(circle->GetOffset().x, c.wantX);
        EXPECT_FALSE(circle->m_UsedByComposite); // circles never feed a composite
    }
}

TEST_F(Collider2DTest, VersionOneCentreLoadsAsTheOffset)
{
    StoredCircleV1 stored;
    TypeTree tree;
    {
        // The tree is built from the old form but under the current class's name, and it describes
        // exactly the bytes written next.
        TypeTreeBuilder builder(tree, 0);
        builder.TransferRoot(stored, "CircleCollider2D");
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(bytes, 0);
        stored.Transfer(w);
    }
    CircleCollider2D* circle = Object::Produce<CircleCollider2D>();
    m_Loose.push_back(circle);
    circle->Reset();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    circle->ReadSafeBinary(reader);
    EXPECT_EQ(circle->GetOffset().x, 1.0f);
    EXPECT_EQ(circle->GetOffset().y, 2.0f);
    EXPECT_EQ(circle->GetRadius(), 0.75f);

    // The current form round-trips and keeps the offset under its own name.
    circle->m_IsTrigger = true;
    TypeTree current;
    {
        TypeTreeBuilder builder(current, 0);
        circle->BuildTypeTree(builder);
    }
    dynamic_array<uint8_t> again(kMemTempAlloc);
    {
        SequentialBinaryWrite w(again, 0);
        circle->WriteBinary(w);
    }
    CircleCollider2D* copy = Object::Produce<CircleCollider2D>();
    m_Loose.push_back(copy);
    SafeBinaryRead read2;
    read2.Init(current.Root(), again.data(), again.size(), 0);
    copy->ReadSafeBinary(read2);
    EXPECT_EQ(copy->GetOffset().y, 2.0f);
    // The trigger flag was set before the tree and bytes were made, so it must arrive through the
    // read and not from a default.
    EXPECT_TRUE(copy->GetIsTrigger());
    EXPECT_EQ(copy->GetRadius(), 0.75f);
}

TEST_F(Collider2DTest, FixturesFollowEnablingOffsetsTriggersAndDestruction)
{
    // The count is relative because the ground body is shared by the whole scene.
    const int before = GroundFixtures();
    CircleCollider2D* circle = Circle(Vector3f(0, 0, 0));
    EXPECT_EQ(GroundFixtures(), before + 1);
    EXPECT_FALSE(circle->GetFixtures()[0]->IsSensor());
    // The two variables start at values other than the expected 0.4 and 0, so the call must write
    // both of them. With no material assigned, the fixture has the same friction of 0.4.
    float friction = 0, bounciness = 1;
    circle->GetMaterialValues(friction, bounciness);
    EXPECT_FLOAT_EQ(circle->GetFixtures()[0]->GetFriction(), 0.4f);
    EXPECT_FLOAT_EQ(friction, 0.4f);
    EXPECT_EQ(bounciness, 0.0f);

    circle->SetIsTrigger(true);
    EXPECT_TRUE(circle->GetFixtures()[0]->IsSensor());

    circle->SetEnabled(false);
    EXPECT_TRUE(circle->GetFixtures().empty());
    EXPECT_EQ(GroundFixtures(), before);
    circle->SetEnabled(true);
    ASSERT_EQ(circle->GetFixtures().size(), 1u);
    // Enabling made a new fixture, and it is a sensor again: the trigger setting is kept by the
    // collider and outlives the fixture it was first applied to.
    EXPECT_TRUE(circle->GetFixtures()[0]->IsSensor());

    // An offset within 0.00001 of the current one changes nothing; a larger one rebuilds.
    circle->SetOffset(Vector2f(0.000005f, 0.0f));
    // The small offset is not stored either, so the next call is still compared with 0, and
    // 0.00002 is far enough from it to rebuild.
    EXPECT_EQ(circle->GetOffset().x, 0.0f);
    circle->SetOffset(Vector2f(0.00002f, 0.0f));
    EXPECT_NEAR(Shape(circle)->m_p.x, 0.00002f, 1e-9f);

    DestroyObjectHighLevel(m_Objects.back());
    // Taken off the list so that TearDown does not destroy the same object a second time.
    m_Objects.pop_back();
    EXPECT_EQ(GroundFixtures(), before);
}

TEST_F(Collider2DTest, InactiveGameObjectsHaveNoFixtures)
{
    CircleCollider2D* circle = Circle(Vector3f(1, 1, 0));
    const int with = GroundFixtures();
    circle->GetGameObject().Deactivate(kNormalDeactivate);
    EXPECT_TRUE(circle->GetFixtures().empty());
    EXPECT_EQ(GroundFixtures(), with - 1);
    // Even an explicit rebuild makes no fixture while the GameObject is inactive, so callers may
    // ask for one without checking first.
    circle->Recreate();
    EXPECT_TRUE(circle->GetFixtures().empty());
}
} // namespace

namespace
{
TEST_F(Collider2DTest, AddedCollidersFitTheRenderersBounds)
{
    // The renderer's bounds have their centre at (0.5, 0) and half sizes of 1 and 0.5. The box
    // takes the full size, 2 by 1, the circle takes the larger half size, 1, and both take the
    // centre as offset. Without a renderer the defaults stay. The radius of a box row and the size
    // of a circle row are not looked at.
    struct Case { const char* component; bool renderer; float radius; Vector2f size; Vector2f offset; };
    const Case cases[] = {
        {"CircleCollider2D", true, 1.0f, Vector2f(0, 0), Vector2f(0.5f, 0)},
        {"BoxCollider2D", true, 0.0f, Vector2f(2, 1), Vector2f(0.5f, 0)},
        {"CircleCollider2D", false, 0.5f, Vector2f(0, 0), Vector2f(0, 0)},
        {"BoxCollider2D", false, 0.0f, Vector2f(1, 1), Vector2f(0, 0)},
    };
    for (const Case& c : cases)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Drawn", components, 1);
        m_Objects.push_back(&go);
        if (c.renderer)
        {
            Sedge::Component* r = AddComponent(go, SkinnedMeshRenderer::GetTypeStatic(), nullptr, nullptr);
            ASSERT_NE(r, nullptr);
            // The bounds must be in place before the collider is added, because the fitting
            // happens during that call.
            static_cast<SkinnedMeshRenderer*>(r)->SetStoredLocalBounds(AABB(Vector3f(0.5f, 0, 0), Vector3f(1, 0.5f, 0.1f)));
        }
        Collider2D* collider = static_cast<Collider2D*>(AddComponentByName(go, c.component, nullptr));
        ASSERT_NE(collider, nullptr);
        EXPECT_FLOAT_EQ(collider->GetOffset().x, c.offset.x) << c.component;
        EXPECT_FLOAT_EQ(collider->GetOffset().y, c.offset.y);
        // The shape kind decides which cast is valid, as the collider was created from a name and
        // is held by its base type.
        if (collider->GetShapeKind() == kCircleShape2D)
        {
            EXPECT_FLOAT_EQ(static_cast<CircleCollider2D*>(collider)->GetRadius(), c.radius);
        }
        else
        {
            EXPECT_FLOAT_EQ(static_cast<BoxCollider2D*>(collider)->GetSize().x, c.size.x);
            EXPECT_FLOAT_EQ(static_cast<BoxCollider2D*>(collider)->GetSize().y, c.size.y);
        }
    }
}
} // namespace
