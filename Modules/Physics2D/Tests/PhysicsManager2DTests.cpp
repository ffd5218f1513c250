// The 2D physics manager and its scenes: the default scene made at start-up,
// handles that are never reused, worlds seeded with the settings' gravity,
// empty-world detection and rebuilding, and gravity from loaded settings waking
// the dynamic bodies that feel it.
#include <gtest/gtest.h>

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"

namespace
{
// The fixture lets each test change state that outlives it: the settings slot, and the scenes of
// the one physics manager. SetUp remembers the settings object found in the slot. InstallSettings
// and NewScene then make changes and record them in members, and TearDown undoes what was
// recorded. The tests create scenes through the manager, act on their Box2D worlds directly, and
// read the effect back from the scene or the world.
class PhysicsManager2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_PreviousSettings = ManagerInstanceAt(kPhysics2DSettings);
    }
    void TearDown() override
    {
        // The slot gets its old object back before the test's own is deleted, so it never points
        // at a destroyed object. m_Settings stays null in tests that install nothing; for them the
        // slot is simply restored.
        SetManagerInstance(kPhysics2DSettings, m_PreviousSettings);
        if (m_Settings != nullptr)
            DeleteObjectAndUnregister(m_Settings);
        PhysicsManager2D* manager = GetPhysicsManager2D();
        for (PhysicsSceneHandle2D h : m_Scenes)
            manager->DestroyPhysicsScene(h);
    }
    Physics2DSettings* InstallSettings()
    {
        // Call this once per test at most, because m_Settings holds a single object for TearDown
        // to delete.
        m_Settings = Object::Produce<Physics2DSettings>();
        m_Settings->Reset();
        SetManagerInstance(kPhysics2DSettings, m_Settings);
        return m_Settings;
    }
    PhysicsScene2D& NewScene()
    {
        PhysicsManager2D* manager = GetPhysicsManager2D();
        m_Scenes.push_back(manager->CreatePhysicsScene());
        return *manager->GetPhysicsScene(m_Scenes.back());
    }
    static b2Body* Dynamic(PhysicsScene2D& scene, float gravityScale)
    {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.gravityScale = gravityScale;
        b2Body* body = scene.GetWorld()->CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        body->CreateFixture(&circle, 1.0f);
        // Box2D creates bodies awake. Putting this one to sleep lets a later IsAwake() show
        // whether something woke it.
        body->SetAwake(false);
        return body;
    }
    Object* m_PreviousSettings = nullptr;
    Physics2DSettings* m_Settings = nullptr;
    std::vector<PhysicsSceneHandle2D> m_Scenes;
};

TEST_F(PhysicsManager2DTest, StartUpMakesDefaultSceneZeroAndHandlesAreNeverReused)
{
    PhysicsManager2D* manager = GetPhysicsManager2D();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetDefaultPhysicsScene(), 0);
    EXPECT_TRUE(manager->IsDefaultPhysicsScene(0));
    ASSERT_NE(manager->GetPhysicsScene(0), nullptr);
    EXPECT_EQ(manager->GetPhysicsScene(0)->GetHandle(), 0);

    const PhysicsSceneHandle2D first = manager->CreatePhysicsScene();
    manager->DestroyPhysicsScene(first);
    EXPECT_EQ(manager->GetPhysicsScene(first), nullptr);
    const PhysicsSceneHandle2D second = manager->CreatePhysicsScene();
    m_Scenes.push_back(second);
    // The manager is shared with other tests, so only the difference is checked. If first were 4,
    // second must be 5, although 4 has just become free.
    EXPECT_EQ(second, first + 1);
    EXPECT_FALSE(manager->IsDefaultPhysicsScene(second));
    // An unknown handle names no scene; destroying it again does nothing.
    manager->DestroyPhysicsScene(first);
    EXPECT_EQ(manager->GetPhysicsScene(-7), nullptr);
}

TEST_F(PhysicsManager2DTest, NewWorldsTakeTheSettingsGravityOrNone)
{
    struct Case { bool settings; float gx, gy; };
    const Case cases[] = {{false, 0.0f, 0.0f}, {true, 0.0f, -9.81f}};
    for (const Case& c : cases)
    {
        // The bare case runs with a null slot and expects zero gravity; the other expects the
        // -9.81 that Reset() leaves in the settings.
        if (c.settings)
            InstallSettings();
        else
            SetManagerInstance(kPhysics2DSettings, nullptr);
        PhysicsScene2D& scene = NewScene();
        EXPECT_FLOAT_EQ(scene.GetWorld()->GetGravity().x, c.gx);
        EXPECT_FLOAT_EQ(scene.GetWorld()->GetGravity().y, c.gy);
        b2Body* ground = scene.GetGroundBody();
        ASSERT_NE(ground, nullptr);
        EXPECT_EQ(ground->GetType(), b2_staticBody);
        EXPECT_EQ(ground->GetPosition().x, 0.0f);
        EXPECT_TRUE(ground->IsEnabled());
    }
}

TEST_F(PhysicsManager2DTest, EmptyWorldsAreOnlyTheBareGroundAndAreRebuilt)
{
    PhysicsScene2D& scene = NewScene();
    EXPECT_TRUE(scene.IsWorldEmpty());
    b2PolygonShape box;
    box.SetAsBox(1.0f, 1.0f);
    scene.GetGroundBody()->CreateFixture(&box, 0.0f);
    // The world still holds one body, the ground, so it is the added fixture alone that makes it
    // count as not empty.
    EXPECT_FALSE(scene.IsWorldEmpty());

    PhysicsScene2D& other = NewScene();
    Dynamic(other, 1.0f);
    EXPECT_FALSE(other.IsWorldEmpty());

    // A scene load rebuilds the empty worlds (a rebuilt world starts from the settings' gravity).
    PhysicsScene2D& bare = NewScene();
    // -123 is a marker: a rebuilt world loses it and a kept world still has it. Comparing world
    // pointers would prove less, since a new world may be allocated at the old address.
    bare.GetWorld()->SetGravity(b2Vec2(0.0f, -123.0f));
    other.GetWorld()->SetGravity(b2Vec2(0.0f, -123.0f));
    GetGlobalCallbacks().afterSceneReplaced.Invoke();
    EXPECT_NE(bare.GetWorld(), nullptr);
    EXPECT_TRUE(bare.IsWorldEmpty());
    EXPECT_NE(bare.GetWorld()->GetGravity().y, -123.0f);
    EXPECT_EQ(other.GetWorld()->GetGravity().y, -123.0f); // kept: it has a body
    EXPECT_EQ(scene.GetWorld()->GetBodyCount(), 1); // kept: it has a fixture
    // The ground body and the dynamic one.
    EXPECT_EQ(other.GetWorld()->GetBodyCount(), 2);

    bare.DestroyWorld();
    EXPECT_TRUE(bare.IsWorldEmpty());
    const uint32_t steps = bare.GetStepCount();
    bare.Step(8, 3, 0.02f); // no world: nothing to step
    EXPECT_EQ(bare.GetStepCount(), steps);
    scene.Step(8, 3, 0.02f);
    EXPECT_EQ(scene.GetStepCount(), 1u);
}

TEST_F(PhysicsManager2DTest, LoadedGravityReachesEveryWorldAndWakesWhoFeelsIt)
{
    Physics2DSettings* settings = InstallSettings();
    PhysicsScene2D& a = NewScene();
    PhysicsScene2D& b = NewScene();
    struct Case { float gx, gy; bool wakeFalling, wakeFloating; };
    // Zero gravity differs from the gravity the worlds started with, yet wakes nobody, because it
    // pulls on nothing. The sideways case shows that x counts as well as y. A body with gravity
    // scale 0 sleeps through all three.
    const Case cases[] = {
        {0.0f, 0.0f, false, false},
        {0.0f, -20.0f, true, false},
        {3.0f, 0.0f, true, false},
    };
    for (const Case& c : cases)
    {
        // Each case needs new sleeping bodies, since those of the case before may be awake by now.
        // No step is run, so contacts between the bodies, all at the origin, play no part.
        b2Body* falling = Dynamic(a, 1.0f);
        b2Body* floating = Dynamic(b, 0.0f);
        b2Body* otherFalling = Dynamic(b, 2.0f);
        settings->m_Gravity = Vector2f(c.gx, c.gy);
        settings->AwakeFromLoad(kDefaultAwakeFromLoad);
        EXPECT_FLOAT_EQ(a.GetWorld()->GetGravity().y, c.gy);
        EXPECT_FLOAT_EQ(b.GetWorld()->GetGravity().x, c.gx);
        EXPECT_EQ(falling->IsAwake(), c.wakeFalling);
        EXPECT_EQ(otherFalling->IsAwake(), c.wakeFalling);
        EXPECT_EQ(floating->IsAwake(), c.wakeFloating);
    }
}

} // namespace
