// One 2D physics step of 1,000 boxes resting in stacks (about 2,000 contacts)
// through the engine (the world step, poses written into the Transforms, the
// contact pass with its messages, the Transform sync) against bare
// b2World::Step on a world built the same way, in the same run (each side
// builds every scene in its one world and takes it out again)
// (ratio = ours / baseline; below 1 is faster; the engine's contact kinds for
// circles and polygons serve every world of the process, the bare one too:
// they are the library's own update with a few fields more); and the same scene stepped by our
// own step (the job options' multithreading) on the job queue's workers and on no
// worker, against the library's serial step through the engine. With
// --scale[=1,4,16] the serial step against bare Box2D also runs with those
// multiples of the columns and prints each side's cost per body as they grow,
// and tearing each size's settled scene down (every GameObject destroyed with
// its colliders' contact pairs) against b2World::DestroyBody of every body of
// the bare world, in the same order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <box2d/box2d.h>

#include "Benchmarks/BenchSummary.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsContacts2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
constexpr int kColumns = 100;
constexpr int kRows = 10;
constexpr float kStep = 0.02f;

// A scale multiplies the columns; the ground grows with them.
Vector2f BoxPosition(int i, int scale)
{
    const int columns = kColumns * scale;
    return Vector2f(-50.0f * float(scale) + float(i % columns) * 1.05f, 0.5f + float(i / columns) * 1.0f);
}

struct EngineScene
{
    PhysicsScene2D* scene = nullptr;
    std::vector<GameObject*> objects;
    explicit EngineScene(int scale = 1)
    {
        PhysicsManager2D* manager = GetPhysicsManager2D();
        scene = manager->GetPhysicsScene(manager->GetDefaultPhysicsScene());
        scene->GetWorld()->SetGravity(b2Vec2(0.0f, -10.0f));
        const char* components[] = {"Transform"};
        GameObject& ground = CreateGameObject("Ground", components, 1);
        objects.push_back(&ground);
        ground.QueryComponent<Transform>()->SetPosition(Vector3f(0, -0.5f, 0));
        static_cast<BoxCollider2D*>(AddComponentByName(ground, "BoxCollider2D", nullptr))->SetSize(Vector2f(400.0f * float(scale), 1.0f));
        for (int i = 0; i < kColumns * kRows * scale; ++i)
        {
            GameObject& go = CreateGameObject("Box", components, 1);
            objects.push_back(&go);
            const Vector2f p = BoxPosition(i, scale);
            go.QueryComponent<Transform>()->SetPosition(Vector3f(p.x, p.y, 0));
            Rigidbody2D* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
            rb->SetSleepMode(kNeverSleep);
            AddComponentByName(go, "BoxCollider2D", nullptr);
        }
        for (int i = 0; i < 60; ++i)
            manager->Simulate(scene, kStep);
    }
    ~EngineScene()
    {
        for (GameObject* go : objects)
            DestroyObjectHighLevel(go);
    }
};

// The process's one bare world, as the engine keeps one world: every bare scene
// is built in it and taken out again, so both sides' allocators hand out blocks
// the scenes before them gave back.
b2World& BareLibraryWorld()
{
    static b2World world{b2Vec2(0.0f, -10.0f)};
    return world;
}

struct BareWorld
{
    b2World& world = BareLibraryWorld();
    std::vector<b2Body*> bodies;
    explicit BareWorld(int scale = 1)
    {
        b2BodyDef groundDef;
        groundDef.position.Set(0.0f, -0.5f);
        b2Body* ground = world.CreateBody(&groundDef);
        bodies.push_back(ground);
        b2PolygonShape floor;
        floor.SetAsBox(200.0f * float(scale), 0.5f);
        floor.m_radius = 0.01f;
        ground->CreateFixture(&floor, 1.0f);
        for (int i = 0; i < kColumns * kRows * scale; ++i)
        {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.allowSleep = false;
            const Vector2f p = BoxPosition(i, scale);
            def.position.Set(p.x, p.y);
            b2Body* body = world.CreateBody(&def);
            bodies.push_back(body);
            b2PolygonShape box;
            box.SetAsBox(0.5f, 0.5f);
            box.m_radius = 0.01f;
            b2FixtureDef fixture;
            fixture.shape = &box;
            fixture.density = 1.0f;
            fixture.friction = 0.4f;
            body->CreateFixture(&fixture);
        }
        for (int i = 0; i < 60; ++i)
            world.Step(kStep, 8, 3);
    }
    // Ground first, as the scene was built (and as the engine scene goes).
    ~BareWorld()
    {
        for (b2Body* body : bodies)
            world.DestroyBody(body);
    }
};

// Made at the first use; the growth table takes both out of their worlds first.
EngineScene* s_Engine = nullptr;
BareWorld* s_Bare = nullptr;

EngineScene& Engine()
{
    if (s_Engine == nullptr)
        s_Engine = new EngineScene();
    return *s_Engine;
}

BareWorld& Bare()
{
    if (s_Bare == nullptr)
        s_Bare = new BareWorld();
    return *s_Bare;
}

void BM_Step_Sedge(benchmark::State& state)
{
    EngineScene& e = Engine();
    PhysicsManager2D* manager = GetPhysicsManager2D();
    for (auto _ : state)
        manager->Simulate(e.scene, kStep);
    state.counters["contacts"] = double(e.scene->GetWorld()->GetContactCount());
}
BENCHMARK(BM_Step_Sedge)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Our step through the engine: the settings' job option switched on for the run.
void OwnStep(benchmark::State& state, int workers)
{
    EngineScene& e = Engine();
    static Physics2DSettings* settings = [] {
        Physics2DSettings* s = Object::Produce<Physics2DSettings>();
        s->Reset();
        return s;
    }();
    settings->m_JobOptions.useMultithreading = true;
    settings->AwakeFromLoad(kDefaultAwakeFromLoad);
    for (auto _ : state)
        e.scene->GetWorldStep().Step(*e.scene->GetWorld(), kStep, 8, 3, GetPhysicsTuning2D(), workers);
    state.counters["islands"] = double(e.scene->GetWorldStep().GetIslandCount());
    state.counters["jobs"] = double(e.scene->GetWorldStep().GetJobCount());
    settings->m_JobOptions.useMultithreading = false;
    settings->AwakeFromLoad(kDefaultAwakeFromLoad);
}
// The library's serial step of the same engine world, called the same way.
void BM_Step_Library(benchmark::State& state)
{
    EngineScene& e = Engine();
    for (auto _ : state)
        e.scene->GetWorld()->Step(kStep, 8, 3);
}
BENCHMARK(BM_Step_Library)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
void BM_Step_Own8(benchmark::State& state) { OwnStep(state, 8); }
void BM_Step_Own0(benchmark::State& state) { OwnStep(state, 0); }
BENCHMARK(BM_Step_Own8)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Step_Own0)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Step_Box2D(benchmark::State& state)
{
    BareWorld& w = Bare();
    for (auto _ : state)
        w.world.Step(kStep, 8, 3);
    state.counters["contacts"] = double(w.world.GetContactCount());
}
BENCHMARK(BM_Step_Box2D)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One scale of the growth table: both worlds made and settled alike, then
// rounds of steps taking turns; each side's median step.
GrowthRow TimeScale(int scale)
{
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count()); };
    constexpr int kRounds = 5, kSteps = 20;
    auto engine = std::make_unique<EngineScene>(scale);
    auto bare = std::make_unique<BareWorld>(scale);
    PhysicsManager2D* manager = GetPhysicsManager2D();
    std::vector<double> ours, library;
    for (int round = 0; round < kRounds; ++round)
    {
        const auto t0 = Clock::now();
        for (int i = 0; i < kSteps; ++i)
            manager->Simulate(engine->scene, kStep);
        ours.push_back(since(t0) / kSteps);
        const auto t1 = Clock::now();
        for (int i = 0; i < kSteps; ++i)
            bare->world.Step(kStep, 8, 3);
        library.push_back(since(t1) / kSteps);
    }
    std::printf("%dx: one step of %d boxes, median of %d rounds of %d steps: ours %.1f us (%d contacts), Box2D %.1f us (%d contacts)\n",
        scale, kColumns * kRows * scale, kRounds, kSteps, MedianOf(ours) / 1000.0, engine->scene->GetWorld()->GetContactCount(),
        MedianOf(library) / 1000.0, bare->world.GetContactCount());
    return {scale, double(kColumns * kRows * scale), MedianOf(ours), MedianOf(library)};
}

// One scale of the teardown table: each round both scenes made and settled
// alike, then every object destroyed, ground first, as the scene was built.
GrowthRow TimeTeardown(int scale)
{
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count()); };
    constexpr int kRounds = 3;
    std::vector<double> ours, library;
    size_t pairs = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        auto engine = std::make_unique<EngineScene>(scale);
        pairs = engine->scene->GetContacts()->GetPairCount();
        const auto t0 = Clock::now();
        engine.reset();
        ours.push_back(since(t0));
        auto bare = std::make_unique<BareWorld>(scale);
        const auto t1 = Clock::now();
        bare.reset();
        library.push_back(since(t1));
    }
    std::printf("%dx: teardown of %d boxes and the ground (%zu pairs), median of %d rounds: ours %.3f ms, Box2D %.3f ms\n",
        scale, kColumns * kRows * scale, pairs, kRounds, MedianOf(ours) / 1e6, MedianOf(library) / 1e6);
    return {scale, double(kColumns * kRows * scale + 1), MedianOf(ours), MedianOf(library)};
}
} // namespace

int main(int argc, char** argv)
{
    // Our step's islands go to eight workers.
    if (GetJobQueue() == nullptr)
        CreateJobQueue("Job", "Worker", 8);
    InitializeEngineNoGraphics();
    const std::vector<int> scales = TakeScaleSwitch(argc, argv);
    // Both worlds are built and settled before anything is measured.
    Engine();
    Bare();
    // The speed-up curve: our step on a queue of 1, 2, 4 and 8 workers.
    for (int n : WorkerCurveCounts())
        benchmark::RegisterBenchmark(("BM_Step_Workers" + std::to_string(n)).c_str(), [n](benchmark::State& state) {
            DestroyJobQueue();
            CreateJobQueue("Job", "Worker", n);
            OwnStep(state, n);
            DestroyJobQueue();
            CreateJobQueue("Job", "Worker", 8);
        })->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("BM_Step_Sedge"), baseline = reporter.RealTimeNs("BM_Step_Box2D");
    std::printf("\none step of %d boxes (%.0f contacts; ratio = Sedge / bare b2World::Step):\n", kColumns * kRows,
        reporter.Counter("BM_Step_Sedge", "contacts"));
    std::printf("%-10s %12s %12s %8s\n", "step", "Sedge us", "Box2D us", "ratio");
    if (ours > 0.0 && baseline > 0.0)
        std::printf("%-10s %12.1f %12.1f %8.2f\n", "serial", ours / 1000.0, baseline / 1000.0, ours / baseline);
    const double own8 = reporter.RealTimeNs("BM_Step_Own8"), own0 = reporter.RealTimeNs("BM_Step_Own0");
    const double library = reporter.RealTimeNs("BM_Step_Library");
    std::printf("\nour world step against the library's serial b2World::Step of the same engine world\n"
                "(speed-up = serial / ours; the job queue has %d workers; serial %.1f us):\n",
        GetJobWorkerCount(), library / 1000.0);
    if (own8 > 0.0 && library > 0.0)
        std::printf("%-10s %12.1f us %8.2fx\n", "8 workers", own8 / 1000.0, library / own8);
    if (own0 > 0.0 && library > 0.0)
        std::printf("%-10s %12.1f us %8.2fx\n", "no worker", own0 / 1000.0, library / own0);
    std::vector<std::pair<int, double>> curve;
    for (int n : WorkerCurveCounts())
        curve.emplace_back(n, reporter.RealTimeNs("BM_Step_Workers" + std::to_string(n)));
    PrintWorkerCurve("our world step against the library's serial step", library, curve);
    if (!scales.empty())
    {
        // Each size's worlds alone in the engine's scene.
        delete s_Engine;
        s_Engine = nullptr;
        delete s_Bare;
        s_Bare = nullptr;
        std::printf("\n");
        std::vector<GrowthRow> rows;
        for (int scale : scales)
            rows.push_back(TimeScale(scale));
        PrintGrowthTable("one step of boxes resting in stacks, ours against bare b2World::Step, serial", "body", rows);
        std::printf("\n");
        rows.clear();
        for (int scale : scales)
            rows.push_back(TimeTeardown(scale));
        PrintGrowthTable("tearing the settled scene down, ours against bare b2World::DestroyBody", "body", rows);
    }
    benchmark::Shutdown();
    return 0;
}
