// Our own step of the 2D world (the job options' multithreading): stacks of
// boxes settle where the library's step settles them and fall asleep, the same
// to the bit with no worker and with eight; forces told by the engine act; a
// bullet does not pass through a thin wall that a plain fast body crosses, nor do
// many bullets, with or without workers, and the time-of-impact phase keeps its
// order, its caps and its sub-steps; a world with a joint of another kind than the
// wheel (a frozen axis) steps through the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsContacts2D.h"
#include "Modules/Physics2D/Public/PhysicsScene2D.h"
#include "Modules/Physics2D/Public/PolygonCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Modules/Physics2D/Public/WorldStep2D.h"
#include "Modules/Physics2D/Tests/Physics2DTestSettings.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

// The library's count of its time-of-impact queries (every caller's).
extern B2_API int32 b2_toiCalls;

namespace
{
class WorldStep2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_Settings.emplace();
        m_Manager = GetPhysicsManager2D();
        m_Scene = m_Manager->GetPhysicsScene(m_Manager->GetDefaultPhysicsScene());
        m_Gravity = m_Scene->GetWorld()->GetGravity();
        // A fresh world, as a scene load leaves an empty one: the broadphase's proxy
        // ids (which fixture of a contact is A) then owe nothing to earlier tests.
        ASSERT_TRUE(m_Scene->IsWorldEmpty());
        m_Manager->ResetEmptyWorlds();
        m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, -10.0f));
    }
    void TearDown() override
    {
        Clear();
        m_Scene->GetWorld()->SetGravity(m_Gravity);
        m_Settings.reset();
    }
    void UseOurStep(bool on) { m_Settings->UseOurStep(on); }
    void Clear()
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        m_Objects.clear();
        m_Boxes.clear();
    }
    GameObject& Object2D(const char* name, const Vector2f& at)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject(name, components, 1);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(Vector3f(at.x, at.y, 0));
        return go;
    }
    b2Body& Box(const Vector2f& at, const Vector2f& size = Vector2f(1, 1))
    {
        GameObject& go = Object2D("box", at);
        auto* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
        static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr))->SetSize(size);
        m_Boxes.push_back(rb);
        return *rb->GetBody();
    }
    void Ball(const Vector2f& at, float radius)
    {
        GameObject& go = Object2D("ball", at);
        auto* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
        static_cast<CircleCollider2D*>(AddComponentByName(go, "CircleCollider2D", nullptr))->SetRadius(radius);
        m_Boxes.push_back(rb);
    }
    void Wall(const Vector2f& at, const Vector2f& size)
    {
        GameObject& go = Object2D("wall", at);
        static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr))->SetSize(size);
    }
    // A ground with a raised middle, cut into convex pieces: fixtures of the scene's ground body.
    void RaisedGround()
    {
        GameObject& go = Object2D("ground", Vector2f(0, 0));
        auto* ground = static_cast<PolygonCollider2D*>(AddComponentByName(go, "PolygonCollider2D", nullptr));
        Polygon2D::TPaths paths(kMemTempAlloc);
        Polygon2D::TPath outline(kMemTempAlloc);
        for (const Vector2f& p : {Vector2f(-8, -1), Vector2f(8, -1), Vector2f(8, 0), Vector2f(-1, 0), Vector2f(-2.5f, 1.5f),
                 Vector2f(-4, 0), Vector2f(-8, 0)})
            outline.push_back(p);
        paths.push_back(outline);
        ground->SetPaths(paths);
    }
    // Four stacks of five boxes on a wide ground.
    void Stacks()
    {
        Wall(Vector2f(0, -0.5f), Vector2f(40, 1));
        for (int s = 0; s < 4; ++s)
            for (int i = 0; i < 5; ++i)
                Box(Vector2f(-6.0f + 4.0f * float(s), 0.5f + 1.05f * float(i)));
    }
    struct Pose
    {
        float x, y, angle;
        bool awake;
    };
    std::vector<Pose> Poses() const
    {
        std::vector<Pose> out;
        for (Rigidbody2D* rb : m_Boxes)
        {
            const b2Body* b = rb->GetBody();
            out.push_back(Pose{b->GetPosition().x, b->GetPosition().y, b->GetAngle(), b->IsAwake()});
        }
        return out;
    }
    void Steps(int n, int workers = -1)
    {
        for (int i = 0; i < n; ++i)
        {
            if (workers < 0)
                ASSERT_TRUE(m_Manager->Simulate(m_Scene, 0.02f));
            else
                m_Scene->GetWorldStep().Step(*m_Scene->GetWorld(), 0.02f, 8, 3, GetPhysicsTuning2D(), workers);
        }
    }

    std::optional<ScopedPhysics2DSettings> m_Settings;
    PhysicsManager2D* m_Manager = nullptr;
    PhysicsScene2D* m_Scene = nullptr;
    b2Vec2 m_Gravity;
    std::vector<GameObject*> m_Objects;
    std::vector<Rigidbody2D*> m_Boxes;
};

TEST_F(WorldStep2DTest, StacksSettleAsTheLibrarysStepSettlesThemAndSleep)
{
    // The library's step, through the scene.
    Stacks();
    Steps(300);
    const std::vector<Pose> library = Poses();
    Clear();

    // Ours through the scene, then straight with no worker and with eight.
    UseOurStep(true);
    Stacks();
    Steps(300);
    const std::vector<Pose> ours = Poses();
    EXPECT_FALSE(m_Scene->GetWorldStep().GetLastStepWasLibrary());
    Clear();
    // Eight workers of our own when the program has no job queue.
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("WorldStep2DTest", "WorldStep2DWorker", 8);
    std::vector<Pose> byWorkers[2];
    int jobs[2] = {0, 0};
    const int workers[2] = {0, 8};
    for (int w = 0; w < 2; ++w)
    {
        Stacks();
        Steps(1); // the contacts are made by the first step
        Steps(299, workers[w]);
        byWorkers[w] = Poses();
        Steps(1, workers[w]);
        Clear();
        // Landed and not yet asleep: four islands, in more than one batch.
        Stacks();
        Steps(30, workers[w]);
        jobs[w] = m_Scene->GetWorldStep().GetJobCount();
        EXPECT_EQ(m_Scene->GetWorldStep().GetIslandCount(), 4) << workers[w] << " workers";
        Clear();
    }
    if (ownQueue)
        DestroyJobQueue();

    ASSERT_EQ(library.size(), 20u);
    ASSERT_EQ(ours.size(), 20u);
    for (size_t i = 0; i < library.size(); ++i)
    {
        EXPECT_NEAR(ours[i].x, library[i].x, 0.05f) << i;
        EXPECT_NEAR(ours[i].y, library[i].y, 0.05f) << i;
        EXPECT_NEAR(ours[i].angle, library[i].angle, 0.02f) << i;
        EXPECT_FALSE(library[i].awake) << i;
        EXPECT_FALSE(ours[i].awake) << "settled and asleep " << i;
        // Each box rests on the one below, a contact offset apart.
        const float level = float(i % 5);
        EXPECT_NEAR(ours[i].y, 0.5f + level, 0.03f * (level + 1.0f)) << "resting on the one below " << i;
    }
    // The worker count changes how islands are split into jobs, never the result.
    EXPECT_EQ(jobs[0], 1);
    EXPECT_GT(jobs[1], 1) << "four stacks, four islands";
    ASSERT_EQ(byWorkers[0].size(), byWorkers[1].size());
    for (size_t i = 0; i < byWorkers[0].size(); ++i)
    {
        EXPECT_EQ(byWorkers[0][i].x, byWorkers[1][i].x) << i;
        EXPECT_EQ(byWorkers[0][i].y, byWorkers[1][i].y) << i;
        EXPECT_EQ(byWorkers[0][i].angle, byWorkers[1][i].angle) << i;
        EXPECT_NEAR(byWorkers[0][i].y, ours[i].y, 0.01f) << i;
    }
}

// A contact of two points holds both at once, as the library's step does, and
// pushes overlap out point after point: a box landing flat, one landing on a
// corner and tipping over, a box on a box, a box pushed out of the ground and
// lifted off it, and a plank on its end whose two points are too close to solve
// together (one of them then holds it) take, step after step, the impulses and the
// poses that the library's step gives them.
TEST_F(WorldStep2DTest, TwoPointContactsTakeTheLibrarysImpulses)
{
    struct Case
    {
        const char* name;
        std::vector<Vector2f> at, size;
        float angle; // of the first body
        int kickStep; // the first body is thrown upwards at this step (-1: never)
        int steps;
        bool onePoint; // two points too close: the first one alone holds the contact
    };
    const Case cases[] = {
        {"a box landing flat", {{0, 0.7f}}, {{1, 1}}, 0.0f, -1, 60, false},
        {"a box landing on a corner", {{0, 1.0f}}, {{1.5f, 0.6f}}, 0.3f, -1, 60, false},
        {"a box on a box", {{0, 0.52f}, {0.2f, 1.6f}}, {{2, 1}, {1, 1}}, 0.0f, -1, 60, false},
        {"a box pushed out, then lifted off", {{0, 0.5f}}, {{1, 1}}, 0.0f, 20, 40, false},
        {"a plank on its end", {{0, 1.0f}}, {{0.008f, 2}}, 0.0f, -1, 20, true},
    };
    struct Seen
    {
        int a, b, points;
        float normal[2], tangent[2];
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<Seen>> seen[2];
        std::vector<std::vector<Pose>> poses[2];
        for (int run = 0; run < 2; ++run)
        {
            Wall(Vector2f(0, -0.5f), Vector2f(20, 1));
            for (size_t i = 0; i < c.at.size(); ++i)
                Box(c.at[i], c.size[i]);
            b2Body* first = m_Boxes[0]->GetBody();
            first->SetTransform(first->GetPosition(), c.angle);
            b2World& world = *m_Scene->GetWorld();
            // The library's own step also gives a body that is no bullet impacts against static ones.
            world.SetContinuousPhysics(false);
            auto index = [&](const b2Body* body) {
                for (size_t i = 0; i < m_Boxes.size(); ++i)
                    if (m_Boxes[i]->GetBody() == body)
                        return int(i);
                return -1;
            };
            for (int step = 0; step < c.steps; ++step)
            {
                if (step == c.kickStep)
                    first->SetLinearVelocity(b2Vec2(0, 3));
                if (run == 0)
                    world.Step(0.02f, 8, 3);
                else
                    m_Scene->GetWorldStep().Step(world, 0.02f, 8, 3, GetPhysicsTuning2D(), 0);
                std::vector<Seen> contacts;
                for (b2Contact* k = world.GetContactList(); k != nullptr; k = k->GetNext())
                {
                    if (!k->IsTouching())
                        continue;
                    const b2Manifold& m = *k->GetManifold();
                    Seen s{index(k->GetFixtureA()->GetBody()), index(k->GetFixtureB()->GetBody()), m.pointCount, {0, 0}, {0, 0}};
                    for (int32_t j = 0; j < m.pointCount; ++j)
                    {
                        s.normal[j] = m.points[j].normalImpulse;
                        s.tangent[j] = m.points[j].tangentImpulse;
                    }
                    contacts.push_back(s);
                }
                std::sort(contacts.begin(), contacts.end(), [](const Seen& x, const Seen& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
                seen[run].push_back(contacts);
                poses[run].push_back(Poses());
            }
            world.SetContinuousPhysics(true);
            Clear();
        }
        float largest = 0.0f, largestPose = 0.0f;
        // (A lambda, so that a failed assertion ends this case only.)
        [&] {
            for (size_t step = 0; step < seen[0].size(); ++step)
            {
                ASSERT_EQ(seen[0][step].size(), seen[1][step].size()) << "step " << step;
                for (size_t k = 0; k < seen[0][step].size(); ++k)
                {
                    const Seen& lib = seen[0][step][k];
                    const Seen& ours = seen[1][step][k];
                    ASSERT_EQ(lib.a, ours.a);
                    ASSERT_EQ(lib.b, ours.b);
                    ASSERT_EQ(lib.points, ours.points) << "step " << step;
                    for (int j = 0; j < lib.points; ++j)
                    {
                        largest = std::max(largest, std::fabs(lib.normal[j] - ours.normal[j]));
                        largest = std::max(largest, std::fabs(lib.tangent[j] - ours.tangent[j]));
                    }
                    if (c.onePoint && ours.points == 2)
                    {
                        EXPECT_EQ(ours.normal[1], 0.0f) << "step " << step;
                    }
                }
                for (size_t i = 0; i < poses[0][step].size(); ++i)
                {
                    const Pose& lib = poses[0][step][i];
                    const Pose& ours = poses[1][step][i];
                    largestPose = std::max({largestPose, std::fabs(lib.x - ours.x), std::fabs(lib.y - ours.y), std::fabs(lib.angle - ours.angle)});
                    EXPECT_EQ(ours.awake, lib.awake) << "step " << step << " body " << i;
                }
            }
        }();
        // The library's to the bit, but for rounding.
        EXPECT_LT(largest, 1e-5f) << "impulses";
        EXPECT_LT(largestPose, 1e-5f) << "poses";
    }
}

TEST_F(WorldStep2DTest, ForcesActAndBulletsDoNotCrossAThinWall)
{
    // A force spent by a library step is not spent again when our step takes over.
    b2Body& early = Box(Vector2f(-60, 20));
    early.SetGravityScale(0.0f);
    m_Boxes.back()->AddForce(Vector2f(10, 0), kForceMode2DForce);
    Steps(1);
    const float afterLibrary = early.GetLinearVelocity().x;
    UseOurStep(true);
    Steps(1);
    EXPECT_EQ(early.GetLinearVelocity().x, afterLibrary);
    // A force alone, told through the body: one step gives force / mass * dt.
    b2Body& pushed = Box(Vector2f(-50, 20));
    pushed.SetGravityScale(0.0f);
    m_Boxes.back()->AddForce(Vector2f(10, 0), kForceMode2DForce);
    Steps(1);
    EXPECT_NEAR(pushed.GetLinearVelocity().x, 10.0f / pushed.GetMass() * 0.02f, 1e-5f);
    Steps(1);
    EXPECT_NEAR(pushed.GetLinearVelocity().x, 10.0f / pushed.GetMass() * 0.02f, 1e-5f) << "forces last one step";
    // A force on a body out of the simulation goes with the step, as in the library's step.
    b2Body& held = Box(Vector2f(-40, 20));
    held.SetGravityScale(0.0f);
    m_Boxes.back()->SetSimulated(false);
    m_Boxes.back()->AddForce(Vector2f(10, 0), kForceMode2DForce);
    Steps(1);
    m_Boxes.back()->SetSimulated(true);
    Steps(1);
    EXPECT_EQ(held.GetLinearVelocity().x, 0.0f) << "not kept for a later step";

    // 400 m/s: 8 per step, through a wall 0.2 thick at x 4 unless the body is a bullet.
    Wall(Vector2f(4, 10), Vector2f(0.2f, 6));
    b2Body& plain = Box(Vector2f(0, 9), Vector2f(0.2f, 0.2f));
    b2Body& bullet = Box(Vector2f(0, 11), Vector2f(0.2f, 0.2f));
    for (b2Body* b : {&plain, &bullet})
    {
        b->SetGravityScale(0.0f);
        b->SetLinearVelocity(b2Vec2(400, 0));
    }
    bullet.SetBullet(true);
    Steps(3);
    EXPECT_GT(plain.GetPosition().x, 4.0f) << "crossed between two steps";
    EXPECT_LT(bullet.GetPosition().x, 4.0f) << "held at the wall";
    EXPECT_GT(bullet.GetPosition().x, 3.0f);
}

// The job mode off (the library's serial operations) and on (ours) step the same
// scene to the same states, step after step: stacks settling, a fast plain box
// dropped onto the ground, a ball rolling into a stack, and with a bullet thrown
// at a wall. Without a bullet neither does any time-of-impact work (the
// library's own continuous solve would take every body meeting a static one).
TEST_F(WorldStep2DTest, TheJobModeOffAndOnStepASceneToTheSameStates)
{
    const struct
    {
        const char* name;
        bool bullet;
    } cases[] = {{"no bullet", false}, {"a bullet", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<Pose>> states[2];
        int queries[2] = {0, 0};
        int toiCalls[2] = {0, 0};
        int impacts[2] = {0, 0};
        for (int mode = 0; mode < 2; ++mode)
        {
            UseOurStep(mode == 1);
            m_Manager->ResetEmptyWorlds();
            m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, -10.0f));
            Stacks();
            b2Body& fast = Box(Vector2f(2, 6), Vector2f(0.5f, 0.5f));
            fast.SetLinearVelocity(b2Vec2(0, -60));
            Ball(Vector2f(-9, 0.5f), 0.5f);
            m_Boxes.back()->GetBody()->SetLinearVelocity(b2Vec2(6, 0));
            if (c.bullet)
            {
                Wall(Vector2f(14, 10), Vector2f(0.2f, 6));
                // 1.8 a step, through the wall unless held: under the library's fixed
                // cap of 2 a step (ours is the settings' 100), which the two steps share then.
                b2Body& bullet = Box(Vector2f(8, 10), Vector2f(0.2f, 0.2f));
                bullet.SetGravityScale(0.0f);
                bullet.SetBullet(true);
                bullet.SetLinearVelocity(b2Vec2(90, 0));
            }
            const int32 toiBefore = b2_toiCalls;
            for (int step = 0; step < 90; ++step)
            {
                Steps(1);
                states[mode].push_back(Poses());
                queries[mode] += m_Scene->GetWorldStep().GetImpactQueryCount();
                impacts[mode] += m_Scene->GetWorldStep().GetImpactCount();
            }
            toiCalls[mode] = int(b2_toiCalls - toiBefore);
            EXPECT_EQ(m_Scene->GetWorldStep().GetLastStepWasLibrary(), false);
            Clear();
        }
        if (!c.bullet)
        {
            EXPECT_EQ(toiCalls[0], 0) << "the fall-back's time-of-impact queries";
            EXPECT_EQ(toiCalls[1], 0) << "the job mode's time-of-impact queries";
            EXPECT_EQ(queries[0] + queries[1], 0);
        }
        else
        {
            EXPECT_GT(impacts[0], 0);
            EXPECT_EQ(impacts[0], impacts[1]);
            EXPECT_EQ(queries[0], queries[1]);
            EXPECT_EQ(toiCalls[0], queries[0]) << "every query is the continuous phase's";
        }
        ASSERT_EQ(states[0].size(), states[1].size());
        float largest = 0.0f;
        for (size_t step = 0; step < states[0].size(); ++step)
            for (size_t i = 0; i < states[0][step].size(); ++i)
            {
                const Pose& off = states[0][step][i];
                const Pose& on = states[1][step][i];
                largest = std::max({largest, std::fabs(off.x - on.x), std::fabs(off.y - on.y), std::fabs(off.angle - on.angle)});
                EXPECT_EQ(off.awake, on.awake) << "step " << step << " body " << i;
            }
        EXPECT_LT(largest, 1e-4f) << "the largest difference of a pose";
    }
}

// Many bullets at once (overlapping each other) are each held at the wall, the
// same to the bit whether their impacts were found on this thread or on eight workers.
TEST_F(WorldStep2DTest, ManyBulletsAreHeldTheSameWithAndWithoutWorkers)
{
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("WorldStep2DTest", "WorldStep2DWorker", 8);
    std::vector<Pose> byWorkers[2];
    const int workers[2] = {0, 8};
    for (int w = 0; w < 2; ++w)
    {
        Wall(Vector2f(4, 6), Vector2f(0.2f, 14));
        for (int i = 0; i < 48; ++i)
        {
            b2Body& bullet = Box(Vector2f(0, 0.25f * float(i)), Vector2f(0.2f, 0.2f));
            bullet.SetGravityScale(0.0f);
            bullet.SetBullet(true);
            bullet.SetLinearVelocity(b2Vec2(400, float(i % 5)));
        }
        Steps(1, workers[w]);
        byWorkers[w] = Poses();
        Steps(2, workers[w]);
        for (const Pose& pose : Poses())
            EXPECT_LT(pose.x, 4.0f) << workers[w] << " workers";
        Clear();
    }
    if (ownQueue)
        DestroyJobQueue();
    ASSERT_EQ(byWorkers[0].size(), 48u);
    ASSERT_EQ(byWorkers[1].size(), 48u);
    for (size_t i = 0; i < byWorkers[0].size(); ++i)
    {
        EXPECT_GT(byWorkers[0][i].x, 3.0f) << "held at the wall " << i;
        EXPECT_EQ(byWorkers[0][i].x, byWorkers[1][i].x) << i;
        EXPECT_EQ(byWorkers[0][i].y, byWorkers[1][i].y) << i;
        EXPECT_EQ(byWorkers[0][i].angle, byWorkers[1][i].angle) << i;
    }
}

// A joint of another kind than the wheel (a frozen axis) is solved by the library alone.
TEST_F(WorldStep2DTest, AWorldWithJointsStepsThroughTheLibrary)
{
    UseOurStep(true);
    Box(Vector2f(4, 5));
    m_Boxes.back()->SetConstraints(kFreezePositionX); // a wheel joint alone would take our step
    b2Body& hanging = Box(Vector2f(0, 5));
    b2DistanceJointDef def;
    def.Initialize(m_Scene->GetGroundBody(), &hanging, b2Vec2(0, 8), hanging.GetPosition());
    b2Joint* joint = m_Scene->GetWorld()->CreateJoint(&def);
    Steps(50);
    EXPECT_TRUE(m_Scene->GetWorldStep().GetLastStepWasLibrary());
    EXPECT_NEAR(hanging.GetPosition().y, 5.0f, 0.1f) << "held by the joint";
    m_Scene->GetWorld()->DestroyJoint(joint);
    Steps(1);
    EXPECT_FALSE(m_Scene->GetWorldStep().GetLastStepWasLibrary());
    EXPECT_LT(hanging.GetPosition().y, 5.0f);
}

TEST_F(WorldStep2DTest, NewContactsAreMadeOnceEachInTheLibrarysOrderOrSortedForAnyWorkerCount)
{
    // A grid of overlapping boxes just made: every proxy is in the move buffer, and
    // many pairs have both proxies moved, so that two job ranges can find them.
    m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("WorldStep2DTest", "WorldStep2DWorker", 8);
    b2World& world = *m_Scene->GetWorld();
    using Pairs = std::vector<std::pair<int, int>>;
    // The contacts between the grid's boxes, in the order they were made (by box number).
    auto made = [&] {
        std::vector<const b2Body*> bodies;
        for (Rigidbody2D* rb : m_Boxes)
            bodies.push_back(rb->GetBody());
        auto number = [&](const b2Body* b) { return int(std::find(bodies.begin(), bodies.end(), b) - bodies.begin()); };
        Pairs pairs;
        for (b2Contact* c = world.GetContactList(); c != nullptr; c = c->GetNext())
        {
            const int a = number(c->GetFixtureA()->GetBody()), b = number(c->GetFixtureB()->GetBody());
            if (a < int(bodies.size()) && b < int(bodies.size()))
                pairs.emplace_back(a, b);
        }
        std::reverse(pairs.begin(), pairs.end());
        return pairs;
    };
    auto grid = [&] {
        for (int i = 0; i < 64; ++i)
            Box(Vector2f(200.0f + 0.9f * float(i % 8), 200.0f + 0.9f * float(i / 8)));
    };
    grid();
    const_cast<b2ContactManager&>(world.GetContactManager()).FindNewContacts();
    const Pairs library = made();
    Clear();
    ASSERT_GT(library.size(), 150u);
    Pairs sorted[2];
    for (const bool sorting : {false, true})
        for (const int workers : {0, 8})
        {
            (*m_Settings)->m_JobOptions.useConsistencySorting = sorting;
            UseOurStep(true);
            grid();
            m_Scene->GetWorldStep().Step(world, 0.0f, 8, 3, GetPhysicsTuning2D(), workers);
            const Pairs ours = made();
            Clear();
            if (!sorting)
            {
                EXPECT_EQ(ours, library) << workers << " workers";
                continue;
            }
            sorted[workers > 0] = ours;
            Pairs a = ours, b = library;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b) << "the library's pairs, each once, " << workers << " workers";
        }
    EXPECT_EQ(sorted[0], sorted[1]) << "sorted: the same order with no worker and with eight";
    if (ownQueue)
        DestroyJobQueue();
}

TEST_F(WorldStep2DTest, IslandsGatherIntoBatchesByCostWithWorkersAndIntoOneWithout)
{
    // Isolated awake bodies cost one each: with the default threshold of 100 a
    // batch closes at 100 of them, the last one smaller.
    UseOurStep(true);
    m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("WorldStep2DTest", "WorldStep2DWorker", 8);
    // A frozen axis is a joint to the ground (cost 10) and a copy of the ground in
    // the island (cost 1): 12 a body frozen in x, 23 in both; 9 or 5 of them close a batch.
    struct Case
    {
        int bodies, workers, batches;
        int32_t constraints;
    };
    const Case cases[] = {{250, 8, 3, 0}, {250, 0, 1, 0}, {100, 8, 1, 0}, {101, 8, 2, 0}, {1, 8, 1, 0},
        {27, 8, 3, kFreezePositionX}, {9, 8, 1, kFreezePositionX}, {10, 8, 2, kFreezePositionX}, {10, 0, 1, kFreezePositionX},
        {5, 8, 1, kFreezePositionX | kFreezePositionY}, {6, 8, 2, kFreezePositionX | kFreezePositionY}};
    for (const Case& c : cases)
    {
        for (int i = 0; i < c.bodies; ++i)
        {
            Box(Vector2f(-400.0f + 3.0f * float(i), 50.0f));
            m_Boxes.back()->SetConstraints(c.constraints);
        }
        Steps(2, c.workers);
        const WorldStep2D& step = m_Scene->GetWorldStep();
        EXPECT_FALSE(step.GetLastStepWasLibrary());
        EXPECT_EQ(step.GetIslandCount(), c.bodies) << c.bodies << " bodies, " << c.workers << " workers";
        EXPECT_EQ(step.GetBatchCount(), c.batches) << c.bodies << " bodies, " << c.workers << " workers, constraints " << c.constraints;
        EXPECT_GE(step.GetJobCount(), c.workers > 0 ? c.batches : 1);
        for (Rigidbody2D* rb : m_Boxes)
            EXPECT_TRUE(rb->GetBody()->IsAwake());
        Clear();
    }
    if (ownQueue)
        DestroyJobQueue();
}
} // namespace

// The manifolds worked out on the workers are the ones the library's update would
// make: every contact and the world manifold the listener reads are the same, bit
// for bit, with no worker and with eight, for box, ball and mixed pairs, and the
// contacts the filter judges again on the workers go the same way.
TEST_F(WorldStep2DTest, ContactsAreTheSameWhicheverThreadWorkedThemOut)
{
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("WorldStep2DTest", "WorldStep2DWorker", 8);
    struct Seen
    {
        int32_t pointCount;
        b2WorldManifold world;
        // The listener's record: points and the velocities it read before the solve.
        ContactEntry2D entry;
        bool touching;
        int state;
    };
    std::vector<Seen> byWorkers[2];
    const int workers[2] = {0, 8};
    for (int w = 0; w < 2; ++w)
    {
        Wall(Vector2f(0, -0.5f), Vector2f(80, 1));
        for (int s = 0; s < 12; ++s)
            for (int i = 0; i < 6; ++i)
            {
                const Vector2f at(-30.0f + 5.0f * float(s), 0.5f + 1.05f * float(i));
                if ((s + i) % 3 == 0)
                    Ball(at, 0.5f);
                else
                    Box(at);
            }
        // A trigger across the tops of some stacks, and boxes later thrown clear of theirs:
        // contacts begin and end, sensors overlap, pairs leave the broad phase.
        GameObject& zone = Object2D("zone", Vector2f(-10.0f, 5.0f));
        auto* trigger = static_cast<BoxCollider2D*>(AddComponentByName(zone, "BoxCollider2D", nullptr));
        trigger->SetSize(Vector2f(30.0f, 2.0f));
        trigger->SetIsTrigger(true);
        (*m_Settings)->SetLayerCollisionMask(0, 0xFFFFFFFFu);
        (*m_Settings)->SetLayerCollisionMask(9, 0xFFFFFFFFu);
        Steps(1);
        for (int step = 0; step < 60; ++step)
        {
            if (step == 20)
                for (size_t b = 5; b < m_Boxes.size(); b += 6)
                    m_Boxes[b]->SetVelocity(Vector2f(b % 12 == 5 ? 30.0f : -30.0f, 8.0f));
            // Some bodies move to a layer that no longer meets the others: the filter judges their contacts again.
            if (step == 40)
            {
                (*m_Settings)->SetLayerCollisionMask(0, 0xFFFFFFFFu & ~(1u << 9));
                (*m_Settings)->SetLayerCollisionMask(9, 0xFFFFFFFFu & ~1u);
                for (size_t b = 1; b < m_Boxes.size(); b += 4)
                {
                    m_Boxes[b]->GetGameObject().SetLayer(9);
                    m_Boxes[b]->GetGameObject().QueryComponent<Collider2D>()->RefreshFixtureFiltering();
                }
            }
            Steps(1, workers[w]);
            for (b2Contact* c = m_Scene->GetWorld()->GetContactList(); c != nullptr; c = c->GetNext())
            {
                if (step >= 40)
                {
                    const uint32_t layerA = reinterpret_cast<Collider2D*>(c->GetFixtureA()->GetUserData().pointer)->GetGameObject().GetLayer();
                    const uint32_t layerB = reinterpret_cast<Collider2D*>(c->GetFixtureB()->GetUserData().pointer)->GetGameObject().GetLayer();
                    EXPECT_EQ(layerA, layerB) << "refiltered away, step " << step;
                }
                Seen seen{c->GetManifold()->pointCount, {}, {}, c->IsTouching(), -1};
                WorldStep2D::GetWorldManifold(*c, seen.world);
                if (const ContactPair2D* pair = m_Scene->GetContacts()->GetPairOfContact(c))
                {
                    seen.state = int(pair->state);
                    for (int32_t e = 0; e < pair->entryCount; ++e)
                        if (pair->entries[e].contact == c)
                            seen.entry = pair->entries[e];
                }
                b2WorldManifold fresh;
                c->GetWorldManifold(&fresh);
                for (int32_t j = 0; j < seen.pointCount; ++j)
                {
                    EXPECT_EQ(seen.world.points[j].x, fresh.points[j].x) << step;
                    EXPECT_EQ(seen.world.points[j].y, fresh.points[j].y) << step;
                    EXPECT_EQ(seen.world.separations[j], fresh.separations[j]) << step;
                }
                if (seen.pointCount > 0)
                {
                    EXPECT_EQ(seen.world.normal.x, fresh.normal.x) << step;
                    EXPECT_EQ(seen.world.normal.y, fresh.normal.y) << step;
                }
                byWorkers[w].push_back(seen);
            }
        }
        Clear();
    }
    if (ownQueue)
        DestroyJobQueue();
    ASSERT_EQ(byWorkers[0].size(), byWorkers[1].size());
    for (size_t i = 0; i < byWorkers[0].size(); ++i)
    {
        const Seen& a = byWorkers[0][i];
        const Seen& b = byWorkers[1][i];
        ASSERT_EQ(a.pointCount, b.pointCount) << i;
        ASSERT_EQ(a.touching, b.touching) << i;
        ASSERT_EQ(a.state, b.state) << i;
        ASSERT_EQ(a.entry.pointCount, b.entry.pointCount) << i;
        for (int32_t j = 0; j < a.entry.pointCount; ++j)
        {
            EXPECT_EQ(a.entry.points[j].x, b.entry.points[j].x) << i;
            EXPECT_EQ(a.entry.points[j].y, b.entry.points[j].y) << i;
            EXPECT_EQ(a.entry.relativeVelocities[j].x, b.entry.relativeVelocities[j].x) << i;
            EXPECT_EQ(a.entry.relativeVelocities[j].y, b.entry.relativeVelocities[j].y) << i;
            EXPECT_EQ(a.entry.normalImpulses[j], b.entry.normalImpulses[j]) << i;
        }
        for (int32_t j = 0; j < a.pointCount; ++j)
        {
            EXPECT_EQ(a.world.points[j].x, b.world.points[j].x) << i;
            EXPECT_EQ(a.world.points[j].y, b.world.points[j].y) << i;
            EXPECT_EQ(a.world.separations[j], b.world.separations[j]) << i;
        }
    }
}

namespace
{
// Eight workers of our own while it lives, when the program has no job queue.
struct Workers
{
    const bool own = GetJobQueue() == nullptr;
    Workers()
    {
        if (own)
            CreateJobQueue("WorldStep2DTest", "WorldStep2DWorker", 8);
    }
    ~Workers()
    {
        if (own)
            DestroyJobQueue();
    }
};

// Hands the library's callbacks on to the engine's listener: a listener of
// another kind, which the step calls on its own thread, in contact order.
struct ForwardingListener : b2ContactListener
{
    b2ContactListener* to = nullptr;
    void BeginContact(b2Contact* c) override { to->BeginContact(c); }
    void EndContact(b2Contact* c) override { to->EndContact(c); }
    void PreSolve(b2Contact* c, const b2Manifold* old) override { to->PreSolve(c, old); }
    void PostSolve(b2Contact* c, const b2ContactImpulse* impulse) override { to->PostSolve(c, impulse); }
};
} // namespace

// The engine's own books are kept in the step's jobs; kept by the listener on the
// calling thread they come out the same to the bit: entries, pair states and
// enabled bytes, and the bodies. The scene has pairs of several contacts (U
// shapes on the ground), contacts that begin and end, a trigger, pairs whose
// enabled byte is set against their contacts, pairs rebuilt while disabled, and
// pairs with one contact held off.
TEST_F(WorldStep2DTest, BooksKeptInTheJobsAreThoseTheListenerKeeps)
{
    std::optional<Workers> workers(std::in_place);
    struct Seen
    {
        bool touching, enabled;
        int32_t state = -1, pairEnabled = -1;
        ContactEntry2D entry;
    };
    struct Run
    {
        const char* what;
        int workers;
        bool forwarded;
        std::vector<Seen> seen;
        std::vector<Pose> poses;
    };
    Run runs[] = {{"books in the jobs, 8 workers", 8, false, {}, {}},
        {"books in the jobs, no worker", 0, false, {}, {}},
        {"listener on the calling thread, 8 workers", 8, true, {}, {}}};
    b2World& world = *m_Scene->GetWorld();
    ForwardingListener forwarding;
    forwarding.to = world.GetContactManager().m_contactListener;
    PhysicsContacts2D& books = *m_Scene->GetContacts();
    for (Run& run : runs)
    {
        SCOPED_TRACE(run.what);
        Wall(Vector2f(0, -0.5f), Vector2f(80, 1));
        Collider2D* ground = m_Objects.back()->QueryComponent<Collider2D>();
        std::vector<Collider2D*> shapes;
        for (int s = 0; s < 10; ++s)
        {
            // A U of three parts, its two legs on the ground, a box in it and one on a leg.
            GameObject& go = Object2D("u", Vector2f(-30.0f + 6.0f * float(s), 0.0f));
            m_Boxes.push_back(static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr)));
            auto* u = static_cast<PolygonCollider2D*>(AddComponentByName(go, "PolygonCollider2D", nullptr));
            Polygon2D::TPaths paths(kMemTempAlloc);
            dynamic_array<Vector2f> outline(kMemTempAlloc);
            for (const Vector2f& p : {Vector2f(-1.5f, 0), Vector2f(1.5f, 0), Vector2f(1.5f, 2), Vector2f(1, 2), Vector2f(1, 0.5f),
                     Vector2f(-1, 0.5f), Vector2f(-1, 2), Vector2f(-1.5f, 2)})
                outline.push_back(p);
            paths.push_back(outline);
            u->SetPaths(paths);
            shapes.push_back(u);
            Box(Vector2f(-30.0f + 6.0f * float(s), 1.05f), Vector2f(1.5f, 1.0f));
            Ball(Vector2f(-31.25f + 6.0f * float(s), 2.55f), 0.25f);
        }
        GameObject& zone = Object2D("zone", Vector2f(-12.0f, 2.0f));
        auto* trigger = static_cast<BoxCollider2D*>(AddComponentByName(zone, "BoxCollider2D", nullptr));
        trigger->SetSize(Vector2f(20.0f, 1.0f));
        trigger->SetIsTrigger(true);
        if (run.forwarded)
            world.SetContactListener(&forwarding);
        const uint32_t firstStep = books.GetStepCount();
        for (int step = 0; step < 80; ++step)
        {
            if (step == 20)
                for (size_t b = 1; b < m_Boxes.size(); b += 6)
                    m_Boxes[b]->SetVelocity(Vector2f(b % 4 == 1 ? 20.0f : -20.0f, 6.0f));
            // Enabled bytes set against their contacts: the next pre-solves set them back.
            if (step == 30 || step == 50)
                for (size_t s = 0; s < shapes.size(); s += 2)
                    if (ContactPair2D* pair = books.FindPair(ground, shapes[s]))
                        pair->enabled = false;
            // Rebuilt while disabled, a little lower so that its new contacts touch at once:
            // they stay disabled and the U falls through.
            if (step == 50)
                for (size_t s = 0; s < shapes.size(); s += 4)
                    shapes[s]->SetOffset(Vector2f(0.0f, -0.01f));
            // One contact of a pair held off: the pair's byte follows its last contact pre-solved.
            if (step == 60)
                for (size_t s = 1; s < shapes.size(); ++s)
                    if (ContactPair2D* pair = books.FindPair(ground, shapes[s]); pair != nullptr && s % 4 != 0)
                        if (b2Contact* c = pair->entries[s % size_t(pair->entryCount)].contact)
                            WorldStep2D::ExtraOf(c)->persistentDisable = true;
            books.IncrementStepCount();
            m_Scene->GetWorldStep().Step(world, 0.02f, 8, 3, GetPhysicsTuning2D(), run.workers);
            books.ProcessContacts(nullptr, false);
            for (b2Contact* c = world.GetContactList(); c != nullptr; c = c->GetNext())
            {
                Seen seen{c->IsTouching(), c->IsEnabled(), -1, -1, {}};
                if (const ContactPair2D* pair = books.GetPairOfContact(c))
                {
                    seen.state = int(pair->state);
                    seen.pairEnabled = pair->enabled ? 1 : 0;
                    for (int32_t e = 0; e < pair->entryCount; ++e)
                        if (pair->entries[e].contact == c)
                            seen.entry = pair->entries[e];
                    if (seen.entry.velocityStamp != 0)
                        seen.entry.velocityStamp -= firstStep;
                }
                run.seen.push_back(seen);
            }
        }
        world.SetContactListener(forwarding.to);
        run.poses = Poses();
        Clear();
    }
    workers.reset();

    const Run& first = runs[0];
    bool fellThrough = false, disabled = false;
    for (const Pose& pose : first.poses)
        fellThrough = fellThrough || pose.y < -0.5f;
    for (const Seen& s : first.seen)
        disabled = disabled || s.pairEnabled == 0;
    EXPECT_TRUE(fellThrough) << "a U rebuilt while disabled falls through";
    EXPECT_TRUE(disabled);
    for (size_t r = 1; r < std::size(runs); ++r)
    {
        const Run& run = runs[r];
        SCOPED_TRACE(run.what);
        ASSERT_EQ(first.seen.size(), run.seen.size());
        for (size_t i = 0; i < first.seen.size(); ++i)
        {
            const Seen& a = first.seen[i];
            const Seen& b = run.seen[i];
            ASSERT_EQ(a.touching, b.touching) << i;
            ASSERT_EQ(a.enabled, b.enabled) << i;
            ASSERT_EQ(a.state, b.state) << i;
            ASSERT_EQ(a.pairEnabled, b.pairEnabled) << i;
            ASSERT_EQ(a.entry.pointCount, b.entry.pointCount) << i;
            ASSERT_EQ(a.entry.velocityStamp, b.entry.velocityStamp) << i;
            EXPECT_EQ(a.entry.normal.x, b.entry.normal.x) << i;
            EXPECT_EQ(a.entry.normal.y, b.entry.normal.y) << i;
            for (int32_t j = 0; j < a.entry.pointCount; ++j)
            {
                EXPECT_EQ(a.entry.points[j].x, b.entry.points[j].x) << i;
                EXPECT_EQ(a.entry.points[j].y, b.entry.points[j].y) << i;
                EXPECT_EQ(a.entry.separations[j], b.entry.separations[j]) << i;
                EXPECT_EQ(a.entry.relativeVelocities[j].x, b.entry.relativeVelocities[j].x) << i;
                EXPECT_EQ(a.entry.relativeVelocities[j].y, b.entry.relativeVelocities[j].y) << i;
                EXPECT_EQ(a.entry.normalImpulses[j], b.entry.normalImpulses[j]) << i;
                EXPECT_EQ(a.entry.tangentImpulses[j], b.entry.tangentImpulses[j]) << i;
            }
        }
        ASSERT_EQ(first.poses.size(), run.poses.size());
        for (size_t i = 0; i < first.poses.size(); ++i)
        {
            EXPECT_EQ(first.poses[i].x, run.poses[i].x) << i;
            EXPECT_EQ(first.poses[i].y, run.poses[i].y) << i;
            EXPECT_EQ(first.poses[i].angle, run.poses[i].angle) << i;
            EXPECT_EQ(first.poses[i].awake, run.poses[i].awake) << i;
        }
    }
}

// The discrete solve takes its arrays from the step's stack allocator and gives
// them all back: between steps nothing is handed out, and the buffer a solve left
// serves the following ones until the world outgrows it.
TEST_F(WorldStep2DTest, TheSolveGivesItsScratchBackAndReusesItsBuffer)
{
    Workers workers;
    UseOurStep(true);
    Stacks();
    const step2d::b2StackAllocator& scratch = m_Scene->GetWorldStep().GetScratch();
    Steps(2);
    const size_t capacity = scratch.GetCapacity();
    EXPECT_GT(capacity, 0u);
    for (int count : {0, 8, 0})
    {
        for (int i = 0; i < 20; ++i)
        {
            Steps(1, count);
            ASSERT_EQ(scratch.GetEntryCount(), 0) << count << " workers, step " << i;
            ASSERT_EQ(scratch.GetAllocation(), 0u) << count << " workers, step " << i;
        }
        EXPECT_EQ(scratch.GetCapacity(), capacity) << count << " workers";
    }
    // More bodies, a row at a time, until the buffer (left by earlier worlds too) is too small: it grows to them.
    for (int row = 0; row < 40 && scratch.GetCapacity() == capacity; ++row)
    {
        for (int i = 0; i < 50; ++i)
            Box(Vector2f(-50.0f + 2.0f * float(i), 10.0f + 2.0f * float(row)));
        Steps(1);
        ASSERT_EQ(scratch.GetEntryCount(), 0) << "row " << row;
    }
    const size_t grown = scratch.GetCapacity();
    EXPECT_GT(grown, capacity);
    Steps(2);
    EXPECT_EQ(scratch.GetCapacity(), grown);
    EXPECT_EQ(scratch.GetEntryCount(), 0);
}

namespace
{
// The settings' tuning with every task of the continuous phase cut into the smallest jobs.
PhysicsTuning2D SmallContinuousJobs(bool sorted)
{
    PhysicsTuning2D tuning = GetPhysicsTuning2D();
    tuning.jobOptions.m_ClearFlagsPerJob = 1;
    tuning.jobOptions.m_FindNearestContactsPerJob = 1;
    tuning.jobOptions.m_IslandSolverBodiesPerJob = 1;
    tuning.jobOptions.m_SyncContinuousFixturesPerJob = 1;
    tuning.jobOptions.useConsistencySorting = sorted;
    return tuning;
}

// Refuses, in pre-solve, every contact of one body; hands the others on.
struct RefusingListener : ForwardingListener
{
    const b2Body* body = nullptr;
    void PreSolve(b2Contact* c, const b2Manifold* old) override
    {
        if (c->GetFixtureA()->GetBody() == body || c->GetFixtureB()->GetBody() == body)
            c->SetEnabled(false);
        else
            to->PreSolve(c, old);
    }
};

// The world sub-steps while it lives; continuous physics is back on after it.
struct SubStepping
{
    b2World& world;
    explicit SubStepping(b2World& w) : world(w) { world.SetSubStepping(true); }
    ~SubStepping()
    {
        world.SetSubStepping(false);
        world.SetContinuousPhysics(true);
    }
};

// Everything of a body's motion, to the bit.
struct Motion
{
    b2Transform xf;
    b2Vec2 centre, v;
    float w;
    explicit Motion(const b2Body& b) : xf(b.GetTransform()), centre(b.GetWorldCenter()), v(b.GetLinearVelocity()), w(b.GetAngularVelocity()) {}
    bool operator==(const Motion& o) const
    {
        return xf.p.x == o.xf.p.x && xf.p.y == o.xf.p.y && xf.q.s == o.xf.q.s && xf.q.c == o.xf.q.c && centre.x == o.centre.x
            && centre.y == o.centre.y && v.x == o.v.x && v.y == o.v.y && w == o.w;
    }
};
} // namespace

// Bullets of both shapes, straight, slanted and spinning, stop at a thin wall or
// push a light plank, with impacts found on this thread or in jobs of every size;
// every run ends the same to the bit (runs that sort the proxy moves among themselves).
TEST_F(WorldStep2DTest, ImpactsStopBulletsTheSameWhicheverThreadsFoundThem)
{
    Workers queue;
    struct Case
    {
        int workers;
        bool smallJobs, sorted;
    };
    const Case cases[] = {{0, false, false}, {8, false, false}, {8, true, false}, {0, true, true}, {8, true, true}};
    std::vector<Pose> first[2];
    for (const Case& run : cases)
    {
        const PhysicsTuning2D tuning = run.smallJobs ? SmallContinuousJobs(run.sorted) : GetPhysicsTuning2D();
        Wall(Vector2f(4, 6), Vector2f(0.2f, 14));
        Wall(Vector2f(0, -2), Vector2f(40, 1));
        for (int i = 0; i < 12; ++i)
        {
            b2Body& body = Box(Vector2f(0, 0.6f * float(i)), Vector2f(0.3f, 0.2f));
            body.SetAngularVelocity(float(i % 3) * 20.0f);
            if (i % 2 == 1)
                Ball(Vector2f(-1, 0.6f * float(i) + 0.3f), 0.1f);
            for (Rigidbody2D* rb : {m_Boxes[m_Boxes.size() - 1], m_Boxes[m_Boxes.size() - (i % 2 == 1 ? 2 : 1)]})
            {
                rb->GetBody()->SetGravityScale(0.0f);
                rb->GetBody()->SetBullet(true);
                rb->GetBody()->SetLinearVelocity(b2Vec2(400, float(i % 5) - 2.0f));
            }
        }
        // A plank that is no bullet, struck from below.
        b2Body& plank = Box(Vector2f(-8, 4), Vector2f(2, 0.1f));
        plank.SetGravityScale(0.0f);
        b2Body& striker = Box(Vector2f(-8, 0), Vector2f(0.2f, 0.2f));
        striker.SetBullet(true);
        striker.SetLinearVelocity(b2Vec2(0, 300));
        std::vector<Pose> poses;
        for (int step = 0; step < 4; ++step)
        {
            m_Scene->GetWorldStep().Step(*m_Scene->GetWorld(), 0.02f, 8, 3, tuning, run.workers);
            const std::vector<Pose> now = Poses();
            poses.insert(poses.end(), now.begin(), now.end());
        }
        for (size_t i = 0; i + 2 < m_Boxes.size(); ++i)
            EXPECT_LT(m_Boxes[i]->GetBody()->GetPosition().x, 4.0f) << i << ", " << run.workers << " workers";
        EXPECT_LT(striker.GetPosition().y, plank.GetPosition().y) << "the plank is struck, not crossed";
        EXPECT_GT(plank.GetLinearVelocity().y, 0.0f);
        Clear();
        std::vector<Pose>& expected = first[run.sorted ? 1 : 0];
        if (expected.empty())
        {
            expected = poses;
            continue;
        }
        ASSERT_EQ(expected.size(), poses.size());
        for (size_t i = 0; i < poses.size(); ++i)
        {
            ASSERT_EQ(expected[i].x, poses[i].x) << i << ", " << run.workers << " workers";
            ASSERT_EQ(expected[i].y, poses[i].y) << i << ", " << run.workers << " workers";
            ASSERT_EQ(expected[i].angle, poses[i].angle) << i << ", " << run.workers << " workers";
            ASSERT_EQ(expected[i].awake, poses[i].awake) << i << ", " << run.workers << " workers";
        }
    }
}

// With the job mode off the library's own step, and its continuous solve, holds a
// bullet at the wall as well.
TEST_F(WorldStep2DTest, WithTheJobModeOffTheLibrarysStepHoldsBullets)
{
    UseOurStep(false);
    Wall(Vector2f(4, 10), Vector2f(0.2f, 6));
    b2Body& bullet = Box(Vector2f(0, 10), Vector2f(0.2f, 0.2f));
    bullet.SetGravityScale(0.0f);
    bullet.SetBullet(true);
    bullet.SetLinearVelocity(b2Vec2(400, 0));
    Steps(3);
    EXPECT_LT(bullet.GetPosition().x, 4.0f);
    EXPECT_GT(bullet.GetPosition().x, 3.0f);
}

// With no bullet there is nothing to search: the phase ends at once, the step
// complete, even when the world sub-steps; a fast plain body crosses the wall.
TEST_F(WorldStep2DTest, WithoutBulletsTheContinuousPhaseEndsAtOnce)
{
    UseOurStep(true);
    SubStepping subStepping(*m_Scene->GetWorld());
    Stacks();
    Wall(Vector2f(4, 10), Vector2f(0.2f, 6));
    b2Body& fast = Box(Vector2f(0, 10), Vector2f(0.2f, 0.2f));
    fast.SetGravityScale(0.0f);
    fast.SetLinearVelocity(b2Vec2(400, 0));
    for (int i = 0; i < 3; ++i)
    {
        Steps(1);
        EXPECT_TRUE(m_Scene->GetWorldStep().GetStepComplete());
        EXPECT_EQ(m_Scene->GetWorldStep().GetImpactCount(), 0);
    }
    EXPECT_GT(fast.GetPosition().x, 4.0f);
}

// Two bullets meet their walls at the same fraction of the step: the contact
// first in the array is resolved first. Sub-stepping resolves one impact a step,
// and the steps after it go on with the phase without a discrete solve (a
// falling body stands still) until no impact is left.
TEST_F(WorldStep2DTest, EqualImpactsGoInArrayOrderOneAStepWhenSubStepping)
{
    Workers queue;
    b2World& world = *m_Scene->GetWorld();
    WorldStep2D& step = m_Scene->GetWorldStep();
    for (const int workers : {0, 8})
    {
        SCOPED_TRACE(workers);
        SubStepping subStepping(world);
        // Sizes and places of eighths: both bullets' sums round alike.
        Wall(Vector2f(4, 2), Vector2f(0.25f, 2));
        Wall(Vector2f(4, 10), Vector2f(0.25f, 2));
        b2Body* bullets[2];
        for (int i = 0; i < 2; ++i)
        {
            bullets[i] = &Box(Vector2f(3.625f, 2.0f + 8.0f * float(i)), Vector2f(0.25f, 0.25f));
            bullets[i]->SetGravityScale(0.0f);
            bullets[i]->SetBullet(true);
        }
        b2Body& falling = Box(Vector2f(-10, 20));
        // Near their walls, the contacts are made (not touching) before anything moves.
        step.Step(world, 0.0f, 8, 3, GetPhysicsTuning2D(), workers);
        ASSERT_EQ(world.GetContactCount(), 2);
        // The library's list holds the newest contact first; the array, the oldest.
        const b2Contact* older = world.GetContactList()->GetNext();
        const int firstInArray = older->GetFixtureA()->GetBody() == bullets[0] || older->GetFixtureB()->GetBody() == bullets[0] ? 0 : 1;
        for (b2Body* b : bullets)
            b->SetLinearVelocity(b2Vec2(400, 0));

        Steps(1, workers);
        EXPECT_EQ(step.GetImpactCount(), 1);
        EXPECT_FALSE(step.GetStepComplete());
        EXPECT_LT(bullets[firstInArray]->GetPosition().x, 4.0f) << "resolved first";
        EXPECT_GT(bullets[1 - firstInArray]->GetPosition().x, 4.0f) << "left for the next step";
        const b2Vec2 fallingAt = falling.GetPosition(), fallingSpeed = falling.GetLinearVelocity();
        EXPECT_LT(fallingSpeed.y, 0.0f);

        Steps(1, workers);
        EXPECT_EQ(step.GetImpactCount(), 1);
        EXPECT_LT(bullets[1 - firstInArray]->GetPosition().x, 4.0f);
        EXPECT_EQ(bullets[0]->GetPosition().x, bullets[1]->GetPosition().x) << "the same impact";
        EXPECT_EQ(falling.GetPosition().y, fallingAt.y) << "no discrete solve";
        EXPECT_EQ(falling.GetLinearVelocity().y, fallingSpeed.y);

        // The phase ends when it finds nothing more; the step after it solves again.
        for (int i = 0; i < 4 && !step.GetStepComplete(); ++i)
            Steps(1, workers);
        EXPECT_TRUE(step.GetStepComplete());
        EXPECT_EQ(falling.GetPosition().y, fallingAt.y);
        Steps(1, workers);
        EXPECT_LT(falling.GetPosition().y, fallingAt.y);
        Clear();
    }
}

// An impact whose contact the listener refuses puts both bodies back to the bit
// where the discrete solve left them (as a bullet with no wall in its way) and is
// passed by for the rest of the step.
TEST_F(WorldStep2DTest, AnImpactTheListenerRefusesLeavesTheBodiesAsTheyWere)
{
    Workers queue;
    b2World& world = *m_Scene->GetWorld();
    for (const int workers : {0, 8})
    {
        std::vector<Motion> ends;
        for (const bool wall : {true, false})
        {
            if (wall)
                Wall(Vector2f(4, 0), Vector2f(0.2f, 6));
            b2Body& bullet = Box(Vector2f(0, 0), Vector2f(0.2f, 0.2f));
            bullet.SetGravityScale(0.0f);
            bullet.SetBullet(true);
            bullet.SetLinearVelocity(b2Vec2(400, 30));
            bullet.SetAngularVelocity(10);
            RefusingListener refusing;
            refusing.to = world.GetContactManager().m_contactListener;
            refusing.body = &bullet;
            world.SetContactListener(&refusing);
            Steps(1, workers);
            world.SetContactListener(refusing.to);
            EXPECT_EQ(m_Scene->GetWorldStep().GetImpactCount(), 0);
            EXPECT_TRUE(m_Scene->GetWorldStep().GetStepComplete());
            if (wall)
            {
                EXPECT_GT(bullet.GetPosition().x, 4.0f) << "through the wall";
            }
            ends.push_back(Motion(bullet));
            Clear();
        }
        EXPECT_TRUE(ends[0] == ends[1]) << workers << " workers";
    }
}

// A bullet bar carrying forty boxes strikes the ground: its impact island takes
// 32 contacts (the strike and 31 boxes) and no more; the other boxes are left
// for later impacts of the same step.
TEST_F(WorldStep2DTest, AnImpactIslandHoldsAtMostThirtyTwoContacts)
{
    Workers queue;
    for (const int workers : {0, 8})
    {
        Wall(Vector2f(0, -0.5f), Vector2f(60, 1));
        b2Body& bar = Box(Vector2f(0, 3), Vector2f(24, 0.5f));
        for (int i = 0; i < 40; ++i)
            Box(Vector2f(-11.75f + 0.6f * float(i), 3.45f), Vector2f(0.4f, 0.4f));
        // A bullet when its contacts are made, so that they take part in impacts.
        bar.SetBullet(true);
        m_Scene->GetWorldStep().Step(*m_Scene->GetWorld(), 0.0f, 8, 3, GetPhysicsTuning2D(), workers);
        for (Rigidbody2D* rb : m_Boxes)
        {
            rb->GetBody()->SetGravityScale(0.0f);
            rb->GetBody()->SetLinearVelocity(b2Vec2(0, -400));
        }
        Steps(1, workers);
        const WorldStep2D::IslandSize largest = m_Scene->GetWorldStep().GetLargestImpactIsland();
        EXPECT_EQ(largest.contacts, 32) << workers << " workers";
        EXPECT_EQ(largest.bodies, 33) << workers << " workers";
        // The nine boxes left out meet the bar in impacts of their own.
        EXPECT_GE(m_Scene->GetWorldStep().GetImpactCount(), 10) << workers << " workers";
        EXPECT_GT(bar.GetPosition().y, -1.0f) << "not through the ground";
        Clear();
    }
}

// A bouncing bullet ball between two walls close by would strike them some forty
// times a step: each of its two contacts takes part in nine impacts, no more.
TEST_F(WorldStep2DTest, AContactTakesPartInNineImpactsAStepAtMost)
{
    Workers queue;
    for (const int workers : {0, 8})
    {
        Wall(Vector2f(-0.3f, 0), Vector2f(0.2f, 4));
        Wall(Vector2f(0.3f, 0), Vector2f(0.2f, 4));
        Ball(Vector2f(0, 0), 0.1f);
        b2Body& ball = *m_Boxes.back()->GetBody();
        ball.GetFixtureList()->SetRestitution(1.0f);
        ball.SetGravityScale(0.0f);
        ball.SetBullet(true);
        ball.SetLinearVelocity(b2Vec2(400, 0));
        Steps(1, workers);
        EXPECT_EQ(m_Scene->GetWorldStep().GetImpactCount(), 2 * 9) << workers << " workers";
        Clear();
    }
}

// A sub-step left unfinished when the world's continuous physics is turned off
// does not hold the discrete solve back for good: the next step solves again.
TEST_F(WorldStep2DTest, TurningContinuousPhysicsOffEndsAnUnfinishedSubStep)
{
    b2World& world = *m_Scene->GetWorld();
    WorldStep2D& step = m_Scene->GetWorldStep();
    SubStepping subStepping(world);
    Wall(Vector2f(4, 0), Vector2f(0.2f, 6));
    b2Body& bullet = Box(Vector2f(0, 0), Vector2f(0.2f, 0.2f));
    bullet.SetGravityScale(0.0f);
    bullet.SetBullet(true);
    bullet.SetLinearVelocity(b2Vec2(400, 0));
    b2Body& falling = Box(Vector2f(-10, 20));
    Steps(1, 0);
    ASSERT_EQ(step.GetImpactCount(), 1);
    ASSERT_FALSE(step.GetStepComplete());
    world.SetContinuousPhysics(false);
    const float y = falling.GetPosition().y;
    Steps(1, 0);
    EXPECT_TRUE(step.GetStepComplete());
    Steps(1, 0);
    EXPECT_LT(falling.GetPosition().y, y);
}

// A body made asleep sleeps on through the contacts made with it by the next
// step, as the library's step leaves it, and its mark goes with its first solve;
// a body put to sleep once made is woken by the contacts made with it.
TEST_F(WorldStep2DTest, ABodyMadeAsleepIsNotWokenByItsFirstContacts)
{
    for (bool madeAsleep : {true, false})
        for (bool ours : {false, true})
        {
            SCOPED_TRACE(std::string(madeAsleep ? "made asleep" : "put to sleep") + (ours ? ", our step" : ", the library's step"));
            UseOurStep(ours);
            Wall(Vector2f(0, -0.5f), Vector2f(20, 1));
            GameObject& go = Object2D("box", Vector2f(0, 0.5f));
            auto* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
            AddComponentByName(go, "BoxCollider2D", nullptr);
            m_Boxes.push_back(rb);
            rb->SetSleepMode(kStartAsleep);
            if (madeAsleep)
            {
                // Made again, with its sleep mode.
                go.SetActive(false);
                go.SetActive(true);
            }
            ASSERT_FALSE(rb->GetBody()->IsAwake());
            EXPECT_EQ(WorldStep2D::IsStartAsleep(*rb->GetBody()), madeAsleep);
            for (int step = 0; step < 5; ++step)
            {
                Steps(1);
                // The library's step makes contacts without waking.
                EXPECT_EQ(rb->GetBody()->IsAwake(), ours && !madeAsleep) << "step " << step;
                EXPECT_TRUE(!ours || !WorldStep2D::IsStartAsleep(*rb->GetBody())) << "cleared by the first solve, step " << step;
            }
            Clear();
        }
}

// The library's own step (the job options' fall-back, or a world with joints)
// ends the mark of a body made asleep with its first solve, as our step does: our
// next step then wakes the body with a contact made with it. A step of no time
// solves nothing and keeps the mark.
TEST_F(WorldStep2DTest, TheLibrarysSolveEndsTheMarkOfABodyMadeAsleep)
{
    struct Case
    {
        const char* name;
        float dt;
        bool joint; // our step, through the library for the joint
        bool cleared;
    } cases[] = {
        {"library, a step of time", 0.02f, false, true},
        {"library, a step of no time", 0.0f, false, false},
        {"our step with a joint", 0.02f, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UseOurStep(c.joint);
        Wall(Vector2f(0, -0.5f), Vector2f(20, 1));
        GameObject& go = Object2D("box", Vector2f(0, 0.5f));
        auto* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
        AddComponentByName(go, "BoxCollider2D", nullptr);
        m_Boxes.push_back(rb);
        rb->SetSleepMode(kStartAsleep);
        go.SetActive(false); // made again, asleep
        go.SetActive(true);
        b2Body& body = *rb->GetBody();
        body.SetGravityScale(0.0f); // not woken when the settings publish the job option
        ASSERT_TRUE(WorldStep2D::IsStartAsleep(body));
        b2Joint* joint = nullptr;
        if (c.joint)
        {
            b2Body& hanging = Box(Vector2f(-8, 5));
            b2DistanceJointDef def;
            def.Initialize(m_Scene->GetGroundBody(), &hanging, b2Vec2(-8, 8), hanging.GetPosition());
            joint = m_Scene->GetWorld()->CreateJoint(&def);
        }
        for (int step = 0; step < 3; ++step)
            ASSERT_TRUE(m_Manager->Simulate(m_Scene, c.dt));
        EXPECT_EQ(m_Scene->GetWorldStep().GetLastStepWasLibrary(), c.joint);
        EXPECT_FALSE(body.IsAwake());
        EXPECT_EQ(WorldStep2D::IsStartAsleep(body), !c.cleared);
        if (joint != nullptr)
            m_Scene->GetWorld()->DestroyJoint(joint);
        UseOurStep(true);
        auto contactCount = [&body] {
            int n = 0;
            for (const b2ContactEdge* e = body.GetContactList(); e != nullptr; e = e->next)
                ++n;
            return n;
        };
        const int before = contactCount();
        // A body made beside it, inside its proxy's margin but not touching it: the
        // step's first search makes their contact (a collider of the ground would wake it).
        Box(Vector2f(1.08f, 0.5f)).SetGravityScale(0.0f);
        ASSERT_FALSE(body.IsAwake());
        Steps(1);
        ASSERT_FALSE(m_Scene->GetWorldStep().GetLastStepWasLibrary());
        EXPECT_EQ(contactCount(), before + 1) << "a contact made with the new body";
        EXPECT_EQ(body.IsAwake(), c.cleared);
        Clear();
    }
}

// Whether a contact takes part in the time-of-impact phase is settled when it is
// made: one made before the bullet flag came stays out of it (the fast box then
// crosses the thin wall); one made with a bullet is searched while a bullet is in it.
TEST_F(WorldStep2DTest, AContactIsContinuousWhenItIsMadeWithABullet)
{
    struct Case
    {
        bool bulletWhenMade, bulletAtImpact, impact;
    } cases[] = {
        {true, true, true},
        {true, false, false},
        {false, true, false},
        {false, false, false},
    };
    UseOurStep(true);
    for (const Case& c : cases)
        for (int workers : {0, -1})
        {
            SCOPED_TRACE(::testing::Message() << "bullet when made " << c.bulletWhenMade << ", at the impact "
                                              << c.bulletAtImpact << ", workers " << workers);
            Wall(Vector2f(0.25f, 0), Vector2f(0.2f, 6));
            b2Body& box = Box(Vector2f(0, 0), Vector2f(0.2f, 0.2f));
            box.SetGravityScale(0.0f);
            box.SetBullet(c.bulletWhenMade);
            // Their contact is made by this step (inside the proxies' margins, not touching).
            Steps(1, workers);
            ASSERT_NE(box.GetContactList(), nullptr);
            ASSERT_FALSE(box.GetContactList()->contact->IsTouching());
            box.SetBullet(c.bulletAtImpact);
            box.SetLinearVelocity(b2Vec2(400, 0));
            Steps(1, workers);
            EXPECT_EQ(m_Scene->GetWorldStep().GetImpactCount(), c.impact ? 1 : 0);
            EXPECT_EQ(box.GetPosition().x < 0.25f, c.impact) << "x " << box.GetPosition().x;
            Clear();
        }
}

// Bodies of the three kinds made in turns: each moving one is stepped (a force told
// once acts for one step, a kinematic body keeps its speed) and each static one
// stays, with no worker and with eight, the same to the bit.
TEST_F(WorldStep2DTest, BodiesOfEveryKindMadeInTurnsAreEachSteppedByTheirKind)
{
    Workers queue;
    UseOurStep(true);
    m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    const RigidbodyType2D kinds[] = {kStaticBody2D, kDynamicBody2D, kKinematicBody2D, kDynamicBody2D, kStaticBody2D, kStaticBody2D,
        kDynamicBody2D};
    std::vector<Pose> byWorkers[2];
    const int workers[2] = {0, 8};
    for (int w = 0; w < 2; ++w)
    {
        SCOPED_TRACE(::testing::Message() << workers[w] << " workers");
        for (size_t i = 0; i < std::size(kinds); ++i)
        {
            b2Body& body = Box(Vector2f(3.0f * float(i), 0), Vector2f(0.5f, 0.5f));
            m_Boxes.back()->SetBodyType(kinds[i]);
            if (kinds[i] == kKinematicBody2D)
                body.SetLinearVelocity(b2Vec2(0, 1));
        }
        Steps(1, workers[w]); // made and at rest
        for (size_t i = 0; i < std::size(kinds); ++i)
            if (kinds[i] == kDynamicBody2D)
                m_Boxes[i]->AddForce(Vector2f(10, 0), kForceMode2DForce);
        Steps(3, workers[w]);
        for (size_t i = 0; i < std::size(kinds); ++i)
        {
            const b2Body& body = *m_Boxes[i]->GetBody();
            ASSERT_EQ(body.GetType(), kinds[i] == kDynamicBody2D ? b2_dynamicBody : kinds[i] == kStaticBody2D ? b2_staticBody : b2_kinematicBody);
            const float expected = kinds[i] == kDynamicBody2D ? 10.0f / body.GetMass() * 0.02f : 0.0f;
            EXPECT_NEAR(body.GetLinearVelocity().x, expected, 1e-5f) << "body " << i << ": the force acts one step";
            EXPECT_NEAR(body.GetPosition().y, kinds[i] == kKinematicBody2D ? 0.08f : 0.0f, 1e-5f) << "body " << i;
        }
        byWorkers[w] = Poses();
        Clear();
    }
    ASSERT_EQ(byWorkers[0].size(), byWorkers[1].size());
    for (size_t i = 0; i < byWorkers[0].size(); ++i)
    {
        EXPECT_EQ(byWorkers[0][i].x, byWorkers[1][i].x) << i;
        EXPECT_EQ(byWorkers[0][i].y, byWorkers[1][i].y) << i;
    }
}

// One stack of many contacts, one island: solved within one batch with no worker,
// and with workers cut into ranges of one item each, it comes out the same to the
// bit at every step, whatever the number of workers, sorted or not.
TEST_F(WorldStep2DTest, OneTallIslandIsTheSameToTheBitForAnyWorkerCount)
{
    UseOurStep(true);
    Workers own;
    m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, -9.81f));
    for (bool sorted : {false, true})
    {
        SCOPED_TRACE(sorted ? "consistency sorting" : "no sorting");
        PhysicsTuning2D tuning = GetPhysicsTuning2D();
        tuning.jobOptions.useConsistencySorting = sorted;
        for (int32_t* count = tuning.jobOptions.Counts(); count != &tuning.jobOptions.m_IslandSolverCostThreshold; ++count)
            *count = 1;
        tuning.jobOptions.m_IslandSolverBodiesPerJob = tuning.jobOptions.m_IslandSolverContactsPerJob = 1;
        const int workers[] = {0, 1, 3, 8};
        std::vector<std::vector<Pose>> runs;
        int jobs = 0;
        for (int w : workers)
        {
            RaisedGround();
            for (int i = 0; i < 8; ++i)
                Box(Vector2f(3.0f + 0.05f * float(i % 2), 0.6f + 1.1f * float(i)));
            std::vector<Pose> all;
            Steps(1); // the contacts are made by the first step
            for (int step = 0; step < 150; ++step)
            {
                m_Scene->GetWorldStep().Step(*m_Scene->GetWorld(), 0.02f, 8, 3, tuning, w);
                if (step == 40)
                {
                    EXPECT_EQ(m_Scene->GetWorldStep().GetIslandCount(), 1) << w << " workers: one stack";
                    jobs = std::max(jobs, m_Scene->GetWorldStep().GetJobCount());
                }
                const std::vector<Pose> now = Poses();
                all.insert(all.end(), now.begin(), now.end());
            }
            EXPECT_EQ(m_Scene->GetWorldStep().GetIslandCount(), 0) << w << " workers: asleep";
            runs.push_back(all);
            Clear();
        }
        EXPECT_GT(jobs, 8) << "the island's solve cut into many jobs";
        for (size_t r = 1; r < runs.size(); ++r)
        {
            ASSERT_EQ(runs[r].size(), runs[0].size());
            size_t differ = 0;
            for (size_t i = 0; i < runs[0].size(); ++i)
                differ += runs[r][i].x != runs[0][i].x || runs[r][i].y != runs[0][i].y || runs[r][i].angle != runs[0][i].angle
                    || runs[r][i].awake != runs[0][i].awake;
            EXPECT_EQ(differ, 0u) << workers[r] << " workers against none";
        }
    }
}

// A sleeping stack rests on the ground's body; a box made touching a post and
// flung at a wall, both fixtures of that body, wakes none of the stack, as the
// library's step wakes none: islands never run through a static body, and a
// contact beginning with one wakes only its other body. (The stack stands beyond
// the flung box's fat box, whose new contacts would wake what it reaches.)
TEST_F(WorldStep2DTest, AnImpactOnTheGroundsOtherFixturesLeavesASleepingStackAsleep)
{
    Workers own;
    for (int w : {-2, 0, 8})
    {
        SCOPED_TRACE(w == -2 ? "the library's step" : std::to_string(w) + " workers");
        UseOurStep(w != -2);
        RaisedGround();
        for (int i = 0; i < 8; ++i)
            Box(Vector2f(6.5f + 0.05f * float(i % 2), 0.6f + 1.1f * float(i)));
        Steps(1);
        for (int step = 0; step < 300 && m_Boxes.front()->GetBody()->IsAwake(); ++step)
            Steps(1, w < 0 ? -1 : w);
        for (Rigidbody2D* rb : m_Boxes)
            ASSERT_FALSE(rb->GetBody()->IsAwake());
        Wall(Vector2f(-7.0f, 5.0f), Vector2f(1, 1));
        Wall(Vector2f(-4.0f, 5.0f), Vector2f(1, 1));
        b2Body& flung = Box(Vector2f(-6.05f, 5.0f));
        flung.SetGravityScale(0.0f);
        flung.SetBullet(true);
        flung.SetLinearVelocity(b2Vec2(100.0f, 0.0f));
        for (int step = 0; step < 3; ++step)
        {
            Steps(1, w < 0 ? -1 : w);
            for (size_t i = 0; i + 1 < m_Boxes.size(); ++i)
                EXPECT_FALSE(m_Boxes[i]->GetBody()->IsAwake()) << "stacked box " << i << ", step " << step;
        }
        Clear();
    }
}

// A frozen axis holds a body on a line through the ground (a wheel joint), which
// our step solves itself with the contacts: each scene settles where the library's
// step settles it and falls asleep as it does, the frozen coordinates held, the
// same to the bit with no worker and with eight. The library's own joint solve
// never runs in our step (the joint keeps no impulse of its own).
TEST_F(WorldStep2DTest, FrozenBodiesSettleAsTheLibrarysStepSettlesThem)
{
    Workers own;
    struct Body
    {
        Vector2f at;
        int32_t constraints;
    };
    struct Case
    {
        const char* name;
        std::vector<Body> bodies;
        bool loaded; // a joint carries weight (its library impulse, when the library steps it)
        bool sleeps;
    };
    const Case cases[] = {
        {"frozen in x: two falling onto the ground, a free box onto them",
            {{{0, 1.0f}, kFreezePositionX}, {{0, 2.3f}, kFreezePositionX}, {{0, 3.6f}, 0}}, false, true},
        {"frozen in y, not turning: a platform with a box dropped on it",
            {{{0, 2.0f}, kFreezePositionY | kFreezeRotation}, {{0, 3.5f}, 0}}, true, true},
        {"frozen in y, not turning: a platform with a stack of four on it",
            {{{0, 2.0f}, kFreezePositionY | kFreezeRotation}, {{0, 3.05f}, 0}, {{0, 4.1f}, 0}, {{0, 5.15f}, 0}, {{0, 6.2f}, 0}},
            true, true},
        {"frozen in both (two joints), not turning: a box dropped on it",
            {{{0, 1.5f}, kFreezePositionX | kFreezePositionY | kFreezeRotation}, {{0, 3.0f}, 0}}, true, true},
        // The ground's contact would let it sink by the slop, the joint holds it: never at rest.
        {"frozen in both (two joints) on the ground, a box dropped on it",
            {{{0, 0.5f}, kFreezePositionX | kFreezePositionY}, {{0, 2.0f}, 0}}, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Pose> poses[3];
        float reaction[3] = {0, 0, 0};
        for (int run = 0; run < 3; ++run) // the library's step, ours with no worker, with eight
        {
            UseOurStep(run > 0);
            Wall(Vector2f(0, -0.5f), Vector2f(40, 1));
            for (const Body& b : c.bodies)
            {
                Box(b.at);
                m_Boxes.back()->SetConstraints(b.constraints);
            }
            Steps(1);
            Steps(299, run == 0 ? -1 : run == 1 ? 0 : 8);
            EXPECT_EQ(m_Scene->GetWorldStep().GetLastStepWasLibrary(), false) << run;
            poses[run] = Poses();
            for (Rigidbody2D* rb : m_Boxes)
                for (int axis = 0; axis < 2; ++axis)
                    if (b2Joint* joint = rb->GetFreezeJoint(axis))
                        reaction[run] = std::max(reaction[run], joint->GetReactionForce(50.0f).Length());
            Clear();
        }
        EXPECT_EQ(reaction[1], 0.0f) << "the library's joint solve ran";
        EXPECT_EQ(reaction[2], 0.0f) << "the library's joint solve ran";
        if (c.loaded)
        {
            EXPECT_GT(reaction[0], 1.0f) << "the library's step keeps its impulse in the joint";
        }
        ASSERT_EQ(poses[0].size(), c.bodies.size());
        for (size_t i = 0; i < c.bodies.size(); ++i)
        {
            const Body& b = c.bodies[i];
            for (int run = 0; run < 3; ++run)
            {
                if (b.constraints & kFreezePositionX)
                {
                    EXPECT_NEAR(poses[run][i].x, b.at.x, 1e-3f) << "held in x, body " << i << ", run " << run;
                }
                if (b.constraints & kFreezePositionY)
                {
                    EXPECT_NEAR(poses[run][i].y, b.at.y, 1e-3f) << "held in y, body " << i << ", run " << run;
                }
                EXPECT_EQ(poses[run][i].awake, !c.sleeps) << "settled and asleep, body " << i << ", run " << run;
            }
            EXPECT_NEAR(poses[1][i].x, poses[0][i].x, 0.005f) << i;
            EXPECT_NEAR(poses[1][i].y, poses[0][i].y, 0.005f) << i;
            EXPECT_NEAR(poses[1][i].angle, poses[0][i].angle, 0.002f) << i;
            EXPECT_EQ(poses[1][i].x, poses[2][i].x) << i;
            EXPECT_EQ(poses[1][i].y, poses[2][i].y) << i;
            EXPECT_EQ(poses[1][i].angle, poses[2][i].angle) << i;
        }
    }
}

// A wheel joint of each setting it has (an anchor off the body's centre, a spring
// along the axis, a motor about it, a limit, one closed to a point) made straight
// in the world moves, step after step, as the library's step moves it: with the
// usual iterations, with one (where the warm start tells) and with the world's
// warm starting off.
TEST_F(WorldStep2DTest, WheelJointsOfEverySettingMoveAsTheLibrarysStepMovesThem)
{
    struct Case
    {
        const char* name;
        b2Vec2 anchor, axis; // the body starts at (0, 3)
        float stiffness, damping;
        bool motor;
        float speed, torque;
        bool limit;
        float lower, upper;
        int32_t velocityIterations, positionIterations;
        bool warm;
    };
    const Case cases[] = {
        {"an anchor off the centre", {0.5f, 3.5f}, {0, 1}, 0, 0, false, 0, 0, false, 0, 0, 8, 3, true},
        {"a spring along a slanted axis", {0.2f, 3.0f}, {0.6f, 0.8f}, 40, 2, false, 0, 0, false, 0, 0, 8, 3, true},
        {"a motor about it, hanging off the centre", {0.5f, 3.0f}, {1, 0}, 0, 0, true, 3, 50, false, 0, 0, 8, 3, true},
        {"a limit it falls onto", {0.3f, 3.0f}, {0, 1}, 0, 0, false, 0, 0, true, -1, 0.5f, 8, 3, true},
        {"a limit closed to a point", {0.3f, 3.2f}, {0, 1}, 0, 0, false, 0, 0, true, 0, 0, 8, 3, true},
        {"all of them, one iteration each", {0.4f, 3.3f}, {0, 1}, 30, 1, true, -2, 0.3f, true, -1.5f, 0.5f, 1, 1, true},
        {"all of them, warm starting off", {0.4f, 3.3f}, {0, 1}, 30, 1, true, -2, 0.3f, true, -1.5f, 0.5f, 1, 1, false},
    };
    b2World& world = *m_Scene->GetWorld();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        world.SetWarmStarting(c.warm);
        std::vector<Pose> poses[2];
        for (int run = 0; run < 2; ++run) // the library's step, then ours
        {
            b2Body& body = Box(Vector2f(0, 3));
            b2WheelJointDef def;
            def.Initialize(m_Scene->GetGroundBody(), &body, c.anchor, c.axis);
            def.stiffness = c.stiffness;
            def.damping = c.damping;
            def.enableMotor = c.motor;
            def.motorSpeed = c.speed;
            def.maxMotorTorque = c.torque;
            def.enableLimit = c.limit;
            def.lowerTranslation = c.lower;
            def.upperTranslation = c.upper;
            world.CreateJoint(&def);
            for (int step = 0; step < 100; ++step)
            {
                if (run == 0)
                    m_Scene->GetWorldStep().LibraryStep(world, 0.02f, c.velocityIterations, c.positionIterations, GetPhysicsTuning2D());
                else
                    m_Scene->GetWorldStep().Step(world, 0.02f, c.velocityIterations, c.positionIterations, GetPhysicsTuning2D(), 0);
                const std::vector<Pose> now = Poses();
                poses[run].insert(poses[run].end(), now.begin(), now.end());
            }
            EXPECT_EQ(m_Scene->GetWorldStep().GetLastStepWasLibrary(), false);
            Clear(); // the joint goes with its body
        }
        world.SetWarmStarting(true);
        ASSERT_EQ(poses[0].size(), poses[1].size());
        for (size_t i = 0; i < poses[0].size(); ++i)
        {
            ASSERT_NEAR(poses[1][i].x, poses[0][i].x, 2e-3f) << "step " << i;
            ASSERT_NEAR(poses[1][i].y, poses[0][i].y, 2e-3f) << "step " << i;
            ASSERT_NEAR(poses[1][i].angle, poses[0][i].angle, 2e-3f) << "step " << i;
        }
    }
}
