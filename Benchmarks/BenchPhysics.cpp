// The 3D physics against bare Bullet on the same world: closest-hit ray casts
// among 10,000 static box colliders through the engine's scene query, against
// Bullet's own rayTest; and one fixed step of 1,000 falling boxes through the
// engine (Transform push, step, write-back, reports), against stepSimulation;
// and making 1,000 and 4,000 sphere bodies (game objects with a collider and a
// body, until they are in the world), against a plain loop making Bullet bodies.
#include <benchmark/benchmark.h>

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

void BulletStep(benchmark::State& state)
{
    btDiscreteDynamicsWorld& world = NativeWorld();
    for (auto _ : state)
        world.stepSimulation(0.02f, 0, 0.02f);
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

    // The step: the statics go; for each side alike, 1,000 boxes fall onto one ground box from the same start.
    auto fresh = [] {
        DestroyAll();
        Make("ground", {"Transform", "BoxCollider"}, Vector3f(0, -1, 0)).QueryComponent<BoxCollider>()->SetSize(Vector3f(200, 1, 200));
        for (int i = 0; i < kBodies; ++i)
            Make("body", {"Transform", "BoxCollider", "Rigidbody"}, Vector3f(float(i % 32) * 3.0f, 2.0f + float(i / 32) * 1.5f, 0.0f));
        PhysicsManager::SyncTransforms();
    };
    benchmark::RegisterBenchmark("EngineStep", &EngineStep)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);
    benchmark::RegisterBenchmark("BulletStep", &BulletStep)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);
    fresh();
    benchmark::RunSpecifiedBenchmarks(&reporter, "EngineStep");
    fresh();
    benchmark::RunSpecifiedBenchmarks(&reporter, "BulletStep");
    const double oursStep = reporter.RealTimeNs("EngineStep"), bareStep = reporter.RealTimeNs("BulletStep");

    // The step's islands (32 columns of boxes) on job queues of 1, 2 and 4
    // workers, against the same step with no worker, which solves every island
    // on the calling thread. Each run starts from the same world, settled alike.
    const int queueWorkers = GetJobWorkerCount();
    const int kWorkerCounts[] = {0, 1, 2, 4};
    for (int workers : kWorkerCounts)
    {
        DestroyJobQueue();
        if (workers > 0)
            CreateJobQueue("Job", "Worker", workers);
        fresh();
        for (int i = 0; i < 30; ++i)
            PhysicsManager::Simulate(0, 0.02f);
        const std::string name = "EngineStepWorkers" + std::to_string(workers);
        benchmark::RegisterBenchmark(name.c_str(), &EngineStep)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50)->Repetitions(3)->ReportAggregatesOnly(true);
        benchmark::RunSpecifiedBenchmarks(&reporter, name);
    }
    DestroyJobQueue();
    CreateJobQueue("Job", "Worker", queueWorkers);

    std::printf("\n3D physics against bare Bullet on the same world (ratio = ours / Bullet)\n");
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
    if (oursStep > 0 && bareStep > 0)
        std::printf("%-36s %10.1f us %10.1f us %8.2f\n", "one step, 1,000 boxes", oursStep / 1000.0, bareStep / 1000.0,
            oursStep / bareStep);
    std::vector<std::pair<int, double>> curve;
    for (int workers : kWorkerCounts)
        if (workers > 0)
            curve.emplace_back(workers, reporter.RealTimeNs("EngineStepWorkers" + std::to_string(workers)));
    PrintWorkerCurve("one step of 1,000 boxes, islands on job workers, against the same step solved inline",
        reporter.RealTimeNs("EngineStepWorkers0"), curve);
    DestroyAll();
    return 0;
}
