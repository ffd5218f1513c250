// Steady-state steps make no heap allocation: once a scene's bodies and
// contacts exist, stepping it (world step, pose write-back, the contact pass
// with its messages, the Transform sync) takes no memory from the C heap.
// The test counts every call into the C heap of this process; sanitizer
// builds keep their own heap and skip it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Tests/Physics2DTestSettings.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PolygonCollider2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/Allocator/Tests/CountHeapCalls.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Builds the settled scene, counts the heap calls of 20 more steps, takes it down.
// With `frozen`, two columns of boxes are held in x (a joint each to the ground).
long HeapCallsOfSteadySteps(bool frozen = false)
{
    gameobject_test::EnsureEngine();
    PhysicsManager2D* manager = GetPhysicsManager2D();
    PhysicsScene2D* scene = manager->GetPhysicsScene(manager->GetDefaultPhysicsScene());
    const b2Vec2 gravity = scene->GetWorld()->GetGravity();
    scene->GetWorld()->SetGravity(b2Vec2(0.0f, -10.0f));
    std::vector<GameObject*> objects;
    const char* components[] = {"Transform"};
    GameObject& ground = CreateGameObject("Ground", components, 1);
    objects.push_back(&ground);
    PolygonCollider2D* floor = static_cast<PolygonCollider2D*>(AddComponentByName(ground, "PolygonCollider2D", nullptr));
    Polygon2D::TPaths paths(kMemTempAlloc);
    Polygon2D::TPath outline(kMemTempAlloc);
    for (const Vector2f& p : {Vector2f(-20, -1), Vector2f(20, -1), Vector2f(20, 0), Vector2f(-20, 0)})
        outline.push_back(p);
    paths.push_back(outline);
    floor->SetPaths(paths);
    for (int i = 0; i < 40; ++i)
    {
        GameObject& go = CreateGameObject("Box", components, 1);
        objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(Vector3f(-10.0f + float(i % 10) * 2.0f, 0.5f + float(i / 10) * 1.05f, 0));
        Rigidbody2D* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
        rb->m_Interpolate = i % 3 == 0 ? 1 : 0;
        rb->SetSleepMode(kNeverSleep); // awake: every step does its full work
        AddComponentByName(go, "BoxCollider2D", nullptr);
        if (frozen && i % 5 == 0)
            rb->SetConstraints(kFreezePositionX);
    }
    EXPECT_EQ(scene->GetWorld()->GetJointCount(), frozen ? 8 : 0);
    // Bodies listed, contacts made, every buffer at its working size.
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(manager->Simulate(scene, 0.02f));
    s_HeapCalls = 0;
    s_Counting = true;
    for (int i = 0; i < 20; ++i)
    {
        manager->Simulate(scene, 0.02f);
        manager->UpdateInterpolatedPoses();
    }
    s_Counting = false;
    if (frozen)
    {
        EXPECT_FALSE(scene->GetWorldStep().GetLastStepWasLibrary()) << "our step solves the joints";
    }
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        DestroyObjectHighLevel(*it);
    scene->GetWorld()->SetGravity(gravity);
    return s_HeapCalls.load();
}

TEST(SteadyStep2DTest, StepsOfASettledSceneTakeNoHeapMemory)
{
    if (!SEDGE_COUNT_HEAP)
        GTEST_SKIP() << "the sanitizer keeps its own heap";
    EXPECT_EQ(HeapCallsOfSteadySteps(), 0);
}

TEST(SteadyStep2DTest, OurOwnStepOfASettledSceneTakesNoHeapMemoryEither)
{
    if (!SEDGE_COUNT_HEAP)
        GTEST_SKIP() << "the sanitizer keeps its own heap";
    gameobject_test::EnsureEngine();
    ScopedPhysics2DSettings settings;
    settings.UseOurStep(true);
    EXPECT_EQ(HeapCallsOfSteadySteps(), 0);
}

TEST(SteadyStep2DTest, OurOwnStepOfASettledSceneWithFrozenBodiesTakesNoHeapMemory)
{
    if (!SEDGE_COUNT_HEAP)
        GTEST_SKIP() << "the sanitizer keeps its own heap";
    gameobject_test::EnsureEngine();
    ScopedPhysics2DSettings settings;
    settings.UseOurStep(true);
    EXPECT_EQ(HeapCallsOfSteadySteps(true), 0);
}
} // namespace
