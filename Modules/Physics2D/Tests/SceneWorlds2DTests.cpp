// Game scenes with 2D physics of their own: a scene made with local 2D physics
// gets a physics scene of its own, its objects' bodies and colliders live in that
// world (nothing touches across worlds, queries see only their own scene), an
// object kept across loads moves to the default world, and unloading the scene
// destroys its world.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PhysicsQuery2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Modules/Physics2D/Tests/Physics2DTestSettings.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Transform/Transform.h"

namespace
{
class SceneWorlds2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_Settings.emplace();
        (*m_Settings)->AwakeFromLoad(kDefaultAwakeFromLoad); // every world falls under the default gravity
        m_PreviousActive = GetSceneManager().GetActiveScene();
    }
    void TearDown() override
    {
        RuntimeSceneManager& scenes = GetSceneManager();
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        if (m_PreviousActive != nullptr)
            scenes.SetActiveScene(m_PreviousActive);
        for (SedgeScene* scene : m_Scenes)
            scenes.UnloadScene(scene);
        m_Settings.reset();
    }
    // Objects made while a scene is active become its roots.
    GameObject& Make(SedgeScene& scene, const char* name, const Vector3f& at)
    {
        GetSceneManager().SetActiveScene(&scene);
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject(name, components, 1);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        return go;
    }
    GameObject& Ground(SedgeScene& scene)
    {
        GameObject& go = Make(scene, "Ground", Vector3f(0, 0, 0));
        static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr))->SetSize(Vector2f(10, 1));
        return go;
    }
    GameObject& Ball(SedgeScene& scene)
    {
        GameObject& go = Make(scene, "Ball", Vector3f(0, 2, 0));
        EXPECT_NE(AddComponentByName(go, "Rigidbody2D", nullptr), nullptr);
        EXPECT_NE(AddComponentByName(go, "CircleCollider2D", nullptr), nullptr);
        return go;
    }
    SedgeScene* m_PreviousActive = nullptr;
    std::vector<SedgeScene*> m_Scenes;
    std::vector<GameObject*> m_Objects;
    std::optional<ScopedPhysics2DSettings> m_Settings;
};

TEST_F(SceneWorlds2DTest, ALocalSceneSimulatesAndAnswersInItsOwnWorldUntilItUnloads)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    PhysicsManager2D* manager = GetPhysicsManager2D();
    SedgeScene* shared = scenes.CreateRuntimeScene(kLocalPhysicsNone);
    SedgeScene* local = scenes.CreateRuntimeScene(kLocalPhysics2D);
    m_Scenes = {shared, local};
    EXPECT_EQ(shared->GetPhysicsScene2D(), 0);
    const PhysicsSceneHandle2D own = local->GetPhysicsScene2D();
    ASSERT_GT(own, 0);
    EXPECT_FALSE(manager->IsDefaultPhysicsScene(own));
    PhysicsScene2D* defaultWorld = manager->GetPhysicsScene(manager->GetDefaultPhysicsScene());
    PhysicsScene2D* localWorld = manager->GetPhysicsScene(own);
    ASSERT_NE(localWorld, nullptr);

    // The same ball over the same spot in each scene; only the shared scene has ground.
    Ground(*shared);
    GameObject& sharedBall = Ball(*shared);
    GameObject& localBall = Ball(*local);
    struct Case { const char* what; GameObject* ball; PhysicsSceneHandle2D handle; PhysicsScene2D* world; bool lands; };
    const Case cases[] = {
        {"shared scene", &sharedBall, 0, defaultWorld, true},
        {"local scene", &localBall, own, localWorld, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(manager->GetPhysicsSceneHandle(c.ball), c.handle);
        EXPECT_EQ(manager->GetPhysicsSceneForGameObject(c.ball), c.world);
        b2Body* body = c.ball->QueryComponent<Rigidbody2D>()->GetBody();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->GetWorld(), c.world->GetWorld());
        dynamic_array<Collider2D*> found(kMemTempAlloc);
        ASSERT_EQ(PhysicsQuery2D::OverlapPoint(c.world, Vector2f(0, 2), ContactFilter(), nullptr, found), 1);
        EXPECT_EQ(found[0], c.ball->QueryComponent<CircleCollider2D>());
    }
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_TRUE(manager->Simulate(defaultWorld, 0.01f));
        ASSERT_TRUE(manager->Simulate(localWorld, 0.01f));
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const float y = c.ball->QueryComponent<Rigidbody2D>()->GetBody()->GetPosition().y;
        if (c.lands)
            EXPECT_NEAR(y, 1.0f, 0.05f);
        else
            EXPECT_LT(y, -1.0f);
    }

    // A ball kept across loads leaves the local world for the default one.
    GameObject& kept = Ball(*local);
    ASSERT_EQ(kept.QueryComponent<Rigidbody2D>()->GetBody()->GetWorld(), localWorld->GetWorld());
    ASSERT_TRUE(scenes.DontDestroyOnLoad(kept));
    EXPECT_EQ(manager->GetPhysicsSceneHandle(&kept), 0);
    ASSERT_NE(kept.QueryComponent<Rigidbody2D>()->GetBody(), nullptr);
    EXPECT_EQ(kept.QueryComponent<Rigidbody2D>()->GetBody()->GetWorld(), defaultWorld->GetWorld());
    EXPECT_EQ(kept.QueryComponent<CircleCollider2D>()->GetFixtures()[0]->GetBody()->GetWorld(), defaultWorld->GetWorld());

    // Unloading destroys the scene's objects, then its world.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), &localBall));
    ASSERT_TRUE(scenes.UnloadSceneImmediate(*local, kUnloadSceneNone));
    m_Scenes.pop_back();
    EXPECT_EQ(manager->GetPhysicsScene(own), nullptr);
    EXPECT_NE(manager->GetPhysicsScene(manager->GetDefaultPhysicsScene()), nullptr);
}
} // namespace
