// A tiled box collider of n x n tiles (one rectangle each) on a dynamic body,
// made and removed through the engine (its shapes built from the tiling, the
// fixtures made without density and the mass computed once, removed with one
// mass reset), once with a world step between and once rebuilt before any step,
// against the same rectangles on a body of a bare b2World through the library's
// public calls in the order that keeps the work linear in the fixtures: each
// fixture made without density, then every density set and the mass computed
// once; removed with the body disabled (its proxies go in one pass) and
// kinematic (the library's reset after each removal then returns at once), then
// made dynamic and enabled again (ratio = Sedge / Box2D; below 1 is faster).
// Without a step between, the library's broadphase still holds every new
// proxy's move, and each proxy's removal scans that list: the rebuilt rows'
// baseline keeps that cost, which no public call avoids (each round on a fresh
// world made outside the timing, so the list holds only that round's moves).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Benchmarks/BenchSummary.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PhysicsScene2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
const int kSides[] = {32, 64, 96};
constexpr float kStep = 0.02f;

struct TiledBox
{
    BoxCollider2D* box = nullptr;
    std::vector<b2PolygonShape> shapes;
    explicit TiledBox(int side)
    {
        const char* components[] = {"Transform", "Rigidbody2D"};
        GameObject& go = CreateGameObject("Tiled", components, 2);
        go.QueryComponent<Rigidbody2D>()->SetUseAutoMass(true);
        box = static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr));
        SpriteTilingProperty p;
        p.pivot = Vector2f(0.5f, 0.5f);
        p.oldSize = Vector2f(1, 1);
        p.newSize = Vector2f(float(side), float(side));
        p.drawMode = 2;
        box->m_AutoTiling = true;
        box->SetSpriteTilingProperty(p);
        box->SetSize(p.newSize);
        for (const b2Fixture* f : box->GetFixtures())
            shapes.push_back(*static_cast<const b2PolygonShape*>(f->GetShape()));
        box->SetEnabled(false);
    }
};

TiledBox& Box(int side)
{
    static std::vector<std::pair<int, TiledBox*>> boxes;
    for (auto& [s, b] : boxes)
        if (s == side)
            return *b;
    boxes.emplace_back(side, new TiledBox(side));
    return *boxes.back().second;
}

void Step()
{
    PhysicsManager2D* manager = GetPhysicsManager2D();
    manager->GetPhysicsScene(manager->GetDefaultPhysicsScene())->Step(8, 3, kStep);
}

void ThroughEngine(benchmark::State& state, int side, bool step)
{
    TiledBox& t = Box(side);
    for (auto _ : state)
    {
        t.box->SetEnabled(true);
        if (step)
            Step();
        t.box->SetEnabled(false);
    }
    state.counters["fixtures"] = double(t.shapes.size());
}

void Linear(benchmark::State& state, int side, bool step)
{
    const TiledBox& t = Box(side);
    std::vector<b2Fixture*> fixtures(t.shapes.size());
    // Without steps the library's move list only grows (a removal blanks its
    // entry, a step empties it): the rebuilt rows start each round on a fresh world.
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
    b2Body* body = nullptr;
    const auto fresh = [&] {
        world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
        b2BodyDef def;
        def.type = b2_dynamicBody;
        body = world->CreateBody(&def);
    };
    fresh();
    for (auto _ : state)
    {
        if (!step)
        {
            state.PauseTiming();
            fresh();
            state.ResumeTiming();
        }
        for (size_t i = 0; i < t.shapes.size(); ++i)
            fixtures[i] = body->CreateFixture(&t.shapes[i], 0.0f);
        for (b2Fixture* fixture : fixtures)
            fixture->SetDensity(1.0f);
        body->ResetMassData();
        if (step)
            world->Step(kStep, 8, 3);
        body->SetEnabled(false);
        body->SetType(b2_kinematicBody);
        for (size_t i = fixtures.size(); i-- > 0;)
            body->DestroyFixture(fixtures[i]);
        body->SetType(b2_dynamicBody);
        body->SetEnabled(true);
    }
    state.counters["fixtures"] = double(t.shapes.size());
}

std::string Name(const char* kind, const char* who, int side)
{
    return std::string("BM_") + kind + "_" + who + "_" + std::to_string(side);
}
} // namespace

int main(int argc, char** argv)
{
    InitializeEngineNoGraphics();
    if (GetJobQueue() == nullptr)
        CreateJobQueue("Job", "Worker", 4);
    for (int side : kSides)
        Box(side);
    for (int side : kSides)
        for (bool step : {true, false})
        {
            const char* kind = step ? "Stepped" : "Rebuilt";
            benchmark::RegisterBenchmark(Name(kind, "Sedge", side).c_str(), [side, step](benchmark::State& state) {
                ThroughEngine(state, side, step);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(Name(kind, "Box2D", side).c_str(), [side, step](benchmark::State& state) {
                Linear(state, side, step);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    std::vector<char*> args = WithDefaultRuns(argc, argv);
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\na tiled box made and removed on a dynamic body (ratio = Sedge / Box2D's public calls, the mass computed once each way):\n");
    std::printf("%-8s %9s %12s %12s %8s %14s %14s\n", "", "fixtures", "Sedge ms", "Box2D ms", "ratio", "Sedge ns/fix", "Box2D ns/fix");
    for (const char* kind : {"Stepped", "Rebuilt"})
        for (int side : kSides)
        {
            const double ours = reporter.RealTimeNs(Name(kind, "Sedge", side));
            const double baseline = reporter.RealTimeNs(Name(kind, "Box2D", side));
            if (ours > 0.0 && baseline > 0.0)
                std::printf("%-8s %9d %12.2f %12.2f %8.3f %14.1f %14.1f\n", kind, side * side, ours / 1e6, baseline / 1e6,
                    ours / baseline, ours / (side * side), baseline / (side * side));
        }
    benchmark::Shutdown();
    return 0;
}
