// The 3D physics against bare Bullet: closest-hit ray casts among 10,000 static
// box colliders through the engine's scene query, against Bullet's own rayTest
// on the same world; steps of 1,000 falling boxes through the engine (Transform
// push, step, write-back, reports), against a plain btDiscreteDynamicsWorld of
// the installed Bullet holding the same bodies, stepped the same steps on the
// same one thread; and making 1,000 and 4,000 sphere bodies (game objects with a
// collider and a body, until they are in the world), against a plain loop making
// Bullet bodies. With --scale[=1,4,16] the step runs at those multiples of its
// bodies and prints each side's cost per body as the world grows, for the boxes
// falling and for a pile of them at rest, every box touching its neighbours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "Benchmarks/BenchSummary.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
constexpr int kGrid = 100; // 100 x 100 static boxes
constexpr int kBodies = 1000;
constexpr int kMadeCounts[] = {1000, 4000}; // bodies made in one go
std::vector<GameObject*> s_Objects;

GameObject& Make(const char* name, std::vector<const char*> components, const Vector3f& at)
{
    GameObject& go = CreateGameObject(name, components.data(), int(components.size()));
    go.QueryComponent<Transform>()->SetPosition(at);
    s_Objects.push_back(&go);
    return go;
}

void DestroyAll()
{
    for (GameObject* go : s_Objects)
        DestroyObjectHighLevel(go);
    s_Objects.clear();
}

btDiscreteDynamicsWorld& NativeWorld()
{
    return *static_cast<btDiscreteDynamicsWorld*>(PhysicsManager::FindPhysicsScene(0)->GetKitScene()->getNativeWorld());
}

// The ray of index i: straight down onto one box of the grid.
Ray RayAt(int i)
{
    const int x = (i * 37) % kGrid, z = (i * 91) % kGrid;
    return Ray(Vector3f(float(x) * 2.0f, 10.0f, float(z) * 2.0f), Vector3f(0, -1, 0));
}

void EngineRaycast(benchmark::State& state)
{
    int i = 0, hits = 0;
    for (auto _ : state)
    {
        RaycastHit hit{};
        hits += PhysicsQuery::Raycast(0, RayAt(i++), hit, -1, kQueryTriggerIgnore, 100.0f) ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
}

void BulletRaycast(benchmark::State& state)
{
    btDiscreteDynamicsWorld& world = NativeWorld();
    int i = 0, hits = 0;
    for (auto _ : state)
    {
        const Ray r = RayAt(i++);
        const btVector3 from(r.m_Origin.x, r.m_Origin.y, r.m_Origin.z);
        const btVector3 to = from + btVector3(r.m_Direction.x, r.m_Direction.y, r.m_Direction.z) * 100.0f;
        btCollisionWorld::ClosestRayResultCallback closest(from, to);
        world.rayTest(from, to, closest);
        hits += closest.hasHit() ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
}

void EngineStep(benchmark::State& state)
{
    for (auto _ : state)
        PhysicsManager::Simulate(0, 0.02f);
}

constexpr int kTimedSteps = 50;
constexpr int kStepRounds = 5;

// Box i of a step's world at a scale: columns 3 m apart, 32 to a row along x and
// a row more along z for each multiple of the bodies, 1.5 m between the boxes of
// a column, so the columns stay as high as the scale grows.
// A pile stands each box on the one below from the start: the columns 2 m apart,
// so a column's boxes touch each other and not the next column's.
enum class Layout
{
    eFalling,
    ePile,
};

Vector3f StepPlace(int i, int scale, Layout layout = Layout::eFalling)
{
    const int columns = 32 * scale, column = i % columns;
    const float apart = layout == Layout::eFalling ? 3.0f : 2.0f;
    const float y = layout == Layout::eFalling ? 2.0f + float(i / columns) * 1.5f : float(i / columns);
    return Vector3f(float(column % 32) * apart, y, float(column / 32) * apart);
}

// The engine's world of the step: the other objects go; a 200 m ground box and the boxes at rest.
void FreshStepWorld(int scale, Layout layout = Layout::eFalling)
{
    DestroyAll();
    Make("ground", {"Transform", "BoxCollider"}, Vector3f(0, -1, 0)).QueryComponent<BoxCollider>()->SetSize(Vector3f(200, 1, 200));
    for (int i = 0; i < kBodies * scale; ++i)
        Make("body", {"Transform", "BoxCollider", "Rigidbody"}, StepPlace(i, scale, layout));
    PhysicsManager::SyncTransforms();
    NativeWorld(); // the new bodies go into the world before the timing
}

// The same world made of the installed Bullet alone: unit boxes without a margin
// (the engine's box collider), mass 1 and the body's default damping, a contact
// friction of 0.6 and no bounce (the default material's; Bullet multiplies the
// two bodies' values), the engine's gravity and solver settings, stepped as the
// engine steps it (one fixed step, no substeps).
struct PlainStepWorld
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape groundShape{btVector3(100.0f, 0.5f, 100.0f)};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    btCollisionObject ground;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    explicit PlainStepWorld(int scale, Layout layout = Layout::eFalling)
    {
        btDiscreteDynamicsWorld& engine = NativeWorld();
        world.setGravity(engine.getGravity());
        world.getSolverInfo() = engine.getSolverInfo();
        const float friction = std::sqrt(0.6f);
        groundShape.setMargin(0.0f);
        boxShape.setMargin(0.0f);
        ground.setCollisionShape(&groundShape);
        ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -1, 0)));
        ground.setFriction(friction);
        world.addCollisionObject(&ground, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        btVector3 inertia(0, 0, 0);
        boxShape.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < kBodies * scale; ++i)
        {
            const Vector3f at = StepPlace(i, scale, layout);
            auto motion = std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, motion.get(), &boxShape, inertia);
            info.m_angularDamping = 0.05f;
            info.m_friction = friction;
            auto body = std::make_unique<btRigidBody>(info);
            world.addRigidBody(body.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
            motions.push_back(std::move(motion));
            bodies.push_back(std::move(body));
        }
    }
    ~PlainStepWorld()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
        world.removeCollisionObject(&ground);
    }
    double MeanHeight() const
    {
        double sum = 0;
        for (const auto& body : bodies)
            sum += body->getWorldTransform().getOrigin().y();
        return bodies.empty() ? 0.0 : sum / double(bodies.size());
    }
};

double EngineMeanHeight()
{
    double sum = 0;
    int count = 0;
    for (GameObject* go : s_Objects)
        if (go->QueryComponent<Rigidbody>() != nullptr)
        {
            sum += go->QueryComponent<Transform>()->GetPosition().y;
            ++count;
        }
    return count == 0 ? 0.0 : sum / count;
}

// The step's figures at one scale: each side's median over rounds that take
// turns, every round from the same start (its world made outside the timing).
struct StepFigures
{
    double oursNs = 0, bulletNs = 0, oursHeight = 0, bulletHeight = 0;
    int bodies = 0;
};

// A pile's step at one scale: each side's pile stands a few untimed steps, so
// every contact is made and the solver warm, then its steps are timed, all
// within the 2 s a body rests before it sleeps. The smaller piles take more
// rounds (the sides taking turns) for about as much timed work at each scale.
constexpr int kPileSettleSteps = 25;
constexpr int kPileTimedSteps = 50;

// Falling boxes: kStepRounds rounds of kTimedSteps from the drop; a pile: as above.
StepFigures TimeSteps(int scale, Layout layout)
{
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count()); };
    const bool pile = layout == Layout::ePile;
    const int settle = pile ? kPileSettleSteps : 0;
    const int timed = pile ? kPileTimedSteps : kTimedSteps;
    const int rounds = pile ? std::max(1, 8 / scale) : kStepRounds;
    std::vector<double> ours, bullet;
    StepFigures figures;
    figures.bodies = kBodies * scale;
    for (int round = 0; round < rounds; ++round)
    {
        FreshStepWorld(scale, layout);
        for (int i = 0; i < settle; ++i)
            PhysicsManager::Simulate(0, 0.02f);
        const auto t0 = Clock::now();
        for (int i = 0; i < timed; ++i)
            PhysicsManager::Simulate(0, 0.02f);
        ours.push_back(since(t0) / timed);
        figures.oursHeight = EngineMeanHeight();
        DestroyAll();

        auto plain = std::make_unique<PlainStepWorld>(scale, layout);
        for (int i = 0; i < settle; ++i)
            plain->world.stepSimulation(0.02f, 0, 0.02f);
        const auto t1 = Clock::now();
        for (int i = 0; i < timed; ++i)
            plain->world.stepSimulation(0.02f, 0, 0.02f);
        bullet.push_back(since(t1) / timed);
        figures.bulletHeight = plain->MeanHeight();
    }
    figures.oursNs = MedianOf(ours);
    figures.bulletNs = MedianOf(bullet);
    if (pile)
        std::printf("%dx: one step of a pile of %d boxes at rest, median of %d rounds of %d steps after %d: ours %.1f us, plain Bullet "
                    "%.1f us (mean height after: ours %.3f m, Bullet %.3f m)\n",
            scale, figures.bodies, rounds, timed, settle, figures.oursNs / 1000.0, figures.bulletNs / 1000.0, figures.oursHeight,
            figures.bulletHeight);
    else
        std::printf("%dx: one step of %d boxes, median of %d rounds of %d steps: ours %.1f us, plain Bullet %.1f us "
                    "(mean height after: ours %.3f m, Bullet %.3f m)\n",
            scale, figures.bodies, rounds, timed, figures.oursNs / 1000.0, figures.bulletNs / 1000.0, figures.oursHeight,
            figures.bulletHeight);
    return figures;
}

// Spheres in blocks of 8 x 8 x 8 whose bounds overlap their neighbours', as a pile has them.
Vector3f BlockPlace(int i) { return Vector3f(float(i % 8), 50.0f + float(i / 64), float(i / 8 % 8)); }

__attribute__((noinline)) void CreateThroughEngine(int count)
{
    for (int i = 0; i < count; ++i)
        Make("body", {"Transform", "SphereCollider", "Rigidbody"}, BlockPlace(i));
    PhysicsManager::SyncTransforms();
    NativeWorld(); // the new bodies go into the world
}

struct PlainBodies
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    ~PlainBodies()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
};

// The same bodies as the engine makes them: a sphere in a compound, its mass and inertia.
__attribute__((noinline)) void CreateThroughBullet(PlainBodies& plain, int count)
{
    for (int i = 0; i < count; ++i)
    {
        auto sphere = std::make_unique<btSphereShape>(0.5f);
        auto compound = std::make_unique<btCompoundShape>(true, 1);
        compound->addChildShape(btTransform::getIdentity(), sphere.get());
        btVector3 inertia(0, 0, 0);
        compound->calculateLocalInertia(1.0f, inertia);
        const Vector3f at = BlockPlace(i);
        auto motion = std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, motion.get(), compound.get(), inertia);
        auto body = std::make_unique<btRigidBody>(info);
        plain.world.addRigidBody(body.get());
        plain.shapes.push_back(std::move(sphere));
        plain.shapes.push_back(std::move(compound));
        plain.motions.push_back(std::move(motion));
        plain.bodies.push_back(std::move(body));
    }
}

void EngineCreate(benchmark::State& state, int count)
{
    for (auto _ : state)
    {
        CreateThroughEngine(count);
        state.PauseTiming();
        DestroyAll();
        state.ResumeTiming();
    }
}

void BulletCreate(benchmark::State& state, int count)
{
    for (auto _ : state)
    {
        auto plain = std::make_unique<PlainBodies>();
        CreateThroughBullet(*plain, count);
        state.PauseTiming();
        plain.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(EngineRaycast)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(BulletRaycast)->Unit(benchmark::kNanosecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    static const char* args[] = {"bench-physics", "-batchmode"};
    SetupArgv(2, args);
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();

    std::vector<int> scales = TakeScaleSwitch(argc, argv);
    const bool growth = !scales.empty();
    if (!growth)
        scales = {1};
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    // The making, in an empty world on both sides; each side's bodies go after each round.
    for (int count : kMadeCounts)
    {
        const std::string n = std::to_string(count);
        benchmark::RegisterBenchmark(("EngineCreate" + n).c_str(), &EngineCreate, count)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
        benchmark::RegisterBenchmark(("BulletCreate" + n).c_str(), &BulletCreate, count)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter, "Create");

    for (int x = 0; x < kGrid; ++x)
        for (int z = 0; z < kGrid; ++z)
            Make("static", {"Transform", "BoxCollider"}, Vector3f(float(x) * 2.0f, 0.0f, float(z) * 2.0f));
    PhysicsManager::SyncTransforms();

    benchmark::RunSpecifiedBenchmarks(&reporter, "Raycast");
    const double oursRay = reporter.RealTimeNs("EngineRaycast"), bareRay = reporter.RealTimeNs("BulletRaycast");

    // The steps, on the calling thread alone on both sides: no job worker.
    const int queueWorkers = GetJobWorkerCount();
    DestroyJobQueue();
    std::vector<StepFigures> steps;
    for (int scale : scales)
        steps.push_back(TimeSteps(scale, Layout::eFalling));
    std::vector<StepFigures> piles;
    if (growth)
        for (int scale : scales)
            piles.push_back(TimeSteps(scale, Layout::ePile));
    // The step's islands (32 columns of boxes) on job queues of 1, 2 and 4
    // workers, against the same step with no worker, which solves every island
    // on the calling thread. Each run starts from the same world, settled alike.
    const int kWorkerCounts[] = {0, 1, 2, 4};
    for (int workers : kWorkerCounts)
    {
        DestroyJobQueue();
        if (workers > 0)
            CreateJobQueue("Job", "Worker", workers);
        FreshStepWorld(1);
        for (int i = 0; i < 30; ++i)
            PhysicsManager::Simulate(0, 0.02f);
        const std::string name = "EngineStepWorkers" + std::to_string(workers);
        benchmark::RegisterBenchmark(name.c_str(), &EngineStep)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50)->Repetitions(3)->ReportAggregatesOnly(true);
        benchmark::RunSpecifiedBenchmarks(&reporter, name);
    }
    DestroyJobQueue();
    CreateJobQueue("Job", "Worker", queueWorkers);

    std::printf("\n3D physics against bare Bullet (ratio = ours / Bullet; the rays and the making on one thread, the steps "
                "against a plain Bullet world of the same bodies, both on the calling thread)\n");
    if (oursRay > 0 && bareRay > 0)
        std::printf("%-36s %10.1f ns %10.1f ns %8.2f\n", "closest ray, 10,000 static boxes", oursRay, bareRay, oursRay / bareRay);
    for (int made : kMadeCounts)
    {
        const std::string count = std::to_string(made);
        const double ours = reporter.RealTimeNs("EngineCreate" + count);
        const double bare = reporter.RealTimeNs("BulletCreate" + count);
        if (ours > 0 && bare > 0)
            std::printf("%-36s %10.1f us %10.1f us %8.2f\n", ("making " + count + " sphere bodies").c_str(), ours / 1000.0, bare / 1000.0,
                ours / bare);
    }
    for (const StepFigures& step : steps)
        if (step.oursNs > 0 && step.bulletNs > 0)
            std::printf("%-36s %10.1f us %10.1f us %8.2f\n", ("one step, " + std::to_string(step.bodies) + " boxes").c_str(),
                step.oursNs / 1000.0, step.bulletNs / 1000.0, step.oursNs / step.bulletNs);
    std::vector<std::pair<int, double>> curve;
    for (int workers : kWorkerCounts)
        if (workers > 0)
            curve.emplace_back(workers, reporter.RealTimeNs("EngineStepWorkers" + std::to_string(workers)));
    PrintWorkerCurve("one step of 1,000 boxes, islands on job workers, against the same step solved inline",
        reporter.RealTimeNs("EngineStepWorkers0"), curve);
    if (growth)
    {
        std::vector<GrowthRow> rows;
        for (size_t i = 0; i < scales.size(); ++i)
            rows.push_back({scales[i], double(steps[i].bodies), steps[i].oursNs, steps[i].bulletNs});
        PrintGrowthTable("one step of falling boxes, ours against plain Bullet", "body", rows);
        rows.clear();
        for (size_t i = 0; i < scales.size(); ++i)
            rows.push_back({scales[i], double(piles[i].bodies), piles[i].oursNs, piles[i].bulletNs});
        PrintGrowthTable("one step of a pile at rest, ours against plain Bullet", "body", rows);
    }
    DestroyAll();
    return 0;
}
