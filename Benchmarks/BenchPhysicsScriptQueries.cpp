// Ray casts made from script code against the bare library call on the same
// world: Physics.Raycast (the static form, its default-scene lookup, the
// internal call, the engine's query and the hit record with its collider
// wrapper) against Bullet's rayTest among 10,000 static boxes, and
// Physics2D.Raycast (its filter, the internal call and the engine's sorted
// query) against Box2D's b2World::RayCast with a closest-hit callback among
// 10,000 static 2D boxes. Ratio = script / bare.
#include <benchmark/benchmark.h>

#include <cstdio>

#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>

#include "Benchmarks/BenchSummary.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"

namespace
{
namespace S = SedgeEngine;
constexpr int kGrid = 100; // 100 x 100 static boxes in each world

// The ray of index i: straight down onto one cell of the grid (3D), or along +y through one column (2D).
void Cell(int i, int& x, int& z)
{
    x = (i * 37) % kGrid;
    z = (i * 91) % kGrid;
}

btCollisionWorld& BulletWorld()
{
    return *static_cast<btCollisionWorld*>(PhysicsManager::FindPhysicsScene(0)->GetKitScene()->getNativeWorld());
}

b2World& Box2DWorld()
{
    PhysicsManager2D* manager = GetPhysicsManager2D();
    return *manager->GetPhysicsScene(manager->GetDefaultPhysicsScene())->GetWorld();
}

bool Start()
{
    if (!StartScriptRuntimeForTests([] {
            S::RegisterCoreModule(sr::GetOrCreateImage(S::kCoreModuleAssembly));
            S::RegisterPhysicsModule(sr::GetOrCreateImage(S::kPhysicsModuleAssembly));
            S::RegisterPhysics2DModule(sr::GetOrCreateImage(S::kPhysics2DModuleAssembly));
            sr::GetOrCreateImage("SedgeEngine.dll");
        }))
        return false;
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {S::kCoreModuleAssembly, 2}, {S::kPhysicsModuleAssembly, 2}, {S::kPhysics2DModuleAssembly, 2}});
    const char* solid[] = {"Transform", "BoxCollider"};
    const char* flat[] = {"Transform"};
    for (int x = 0; x < kGrid; ++x)
        for (int z = 0; z < kGrid; ++z)
        {
            CreateGameObject("static", solid, 2).QueryComponent<Transform>()->SetPosition(Vector3f(float(x) * 2.0f, 0.0f, float(z) * 2.0f));
            GameObject& go = CreateGameObject("static2D", flat, 1);
            go.QueryComponent<Transform>()->SetPosition(Vector3f(float(x) * 2.0f, float(z) * 2.0f, 0.0f));
            AddComponent(go, BoxCollider2D::GetTypeStatic(), nullptr, nullptr);
        }
    PhysicsManager::SyncTransforms();
    GetPhysicsManager2D()->SyncTransforms();
    // Both sides must meet the grid, or the timings compare nothing.
    S::RaycastHit hit{};
    const bool met3D = S::Physics::Raycast(S::Vector3{0, 10, 0}, S::Vector3{0, -1, 0}, hit, 100.0f, -1);
    const bool met2D = S::Physics2D::Raycast(S::Vector2{0, -1}, S::Vector2{0, 1}, 100.0f, -1).m_Collider != 0;
    if (!met3D || !met2D)
        std::fprintf(stderr, "the grid was not built: 3D %d, 2D %d\n", int(met3D), int(met2D));
    return met3D && met2D;
}

void BM_ScriptRaycast3D(benchmark::State& state)
{
    int i = 0, hits = 0;
    for (auto _ : state)
    {
        int x, z;
        Cell(i++, x, z);
        S::RaycastHit hit{};
        hits += S::Physics::Raycast(S::Vector3{float(x) * 2.0f, 10.0f, float(z) * 2.0f}, S::Vector3{0, -1, 0}, hit, 100.0f, -1) ? 1 : 0;
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_ScriptRaycast3D)->Unit(benchmark::kNanosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

void BM_BulletRayTest(benchmark::State& state)
{
    btCollisionWorld& world = BulletWorld();
    int i = 0, hits = 0;
    for (auto _ : state)
    {
        int x, z;
        Cell(i++, x, z);
        const btVector3 from(float(x) * 2.0f, 10.0f, float(z) * 2.0f), to = from + btVector3(0, -100.0f, 0);
        btCollisionWorld::ClosestRayResultCallback closest(from, to);
        world.rayTest(from, to, closest);
        hits += closest.hasHit() ? 1 : 0;
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_BulletRayTest)->Unit(benchmark::kNanosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ScriptRaycast2D(benchmark::State& state)
{
    int i = 0, hits = 0;
    for (auto _ : state)
    {
        int x, z;
        Cell(i++, x, z);
        // From between two rows up the column: the next box is the first hit.
        const S::RaycastHit2D hit = S::Physics2D::Raycast(S::Vector2{float(x) * 2.0f, float(z) * 2.0f - 1.0f}, S::Vector2{0, 1}, 100.0f, -1);
        hits += hit.m_Collider != 0 ? 1 : 0;
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_ScriptRaycast2D)->Unit(benchmark::kNanosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

// Box2D's closest hit: each fixture met clips the ray to itself.
struct Closest : b2RayCastCallback
{
    b2Fixture* fixture = nullptr;
    float ReportFixture(b2Fixture* f, const b2Vec2&, const b2Vec2&, float fraction) override
    {
        fixture = f;
        return fraction;
    }
};

void BM_Box2DRayCast(benchmark::State& state)
{
    b2World& world = Box2DWorld();
    int i = 0, hits = 0;
    for (auto _ : state)
    {
        int x, z;
        Cell(i++, x, z);
        const b2Vec2 from(float(x) * 2.0f, float(z) * 2.0f - 1.0f), to(from.x, from.y + 100.0f);
        Closest closest;
        world.RayCast(&closest, from, to);
        hits += closest.fixture != nullptr ? 1 : 0;
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_Box2DRayCast)->Unit(benchmark::kNanosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv)
{
    if (!Start())
    {
        std::fprintf(stderr, "the script runtime or the worlds did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nray casts from script against the bare library call on the same world (ratio = script / bare)\n");
    const struct
    {
        const char* what;
        const char* ours;
        const char* bare;
    } pairs[] = {{"Physics.Raycast vs Bullet rayTest", "BM_ScriptRaycast3D", "BM_BulletRayTest"},
        {"Physics2D.Raycast vs b2World::RayCast", "BM_ScriptRaycast2D", "BM_Box2DRayCast"}};
    for (const auto& p : pairs)
    {
        const double ours = reporter.RealTimeNs(p.ours), bare = reporter.RealTimeNs(p.bare);
        if (ours > 0 && bare > 0)
            std::printf("%-40s %10.1f ns %10.1f ns %8.2f\n", p.what, ours, bare, ours / bare);
    }
    benchmark::Shutdown();
    return 0;
}
