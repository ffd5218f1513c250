// One serialisation pass of 1,000 networked views that observe their transforms
// (position and rotation, sent every pass), against a plain loop that reads the
// same transforms and writes the same floats into a buffer, in one run (ratio =
// pass time / loop time; the goal is at most 2). The pass is the whole update:
// each view's record through its observed component, the batches of 10 records,
// and the ten-record events raised into the peer's queue. A second pair splits
// off the records alone (written in the wire format, as the pass writes them). The last
// line sets the pass against the loop run where the pass runs, after a delivery step.
#include <benchmark/benchmark.h>

#include "Benchmarks/BenchSummary.h"

#include <cstdio>
#include <vector>

#include "Network/RoomLayer/RoomLog.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Network/Views/NetworkedObjects.h"
#include "Network/Views/Tests/ViewsTestSupport.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace
{
namespace S = SedgeEngine;
using Rooms::NetworkedView;

constexpr int kViews = 1000;

struct Setup
{
    std::unique_ptr<ViewsTest::Room> room;
    ViewsTest::Client* ann = nullptr;
    std::vector<NetworkedView*> views;
    std::vector<S::Transform*> transforms;
    std::vector<int32_t> ids;
};

void Register(sr::Image*)
{
    Rooms::RegisterRoomPlayer(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
    Rooms::RegisterNetworkViews(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
}

Setup& TheSetup()
{
    static Setup setup;
    if (setup.room)
        return setup;
    StartScriptingWithTestAssembly("BenchNetworkViews.dll", &Register);
    UseTestAssemblies({"BenchNetworkViews.dll", Rooms::kRoomsAssembly});
    if (ManagerInstanceAt(kDelayedCallManager) == nullptr)
        SetManagerInstance(kDelayedCallManager, Object::Produce<DelayedCallManager>());
    setup.room = std::make_unique<ViewsTest::Room>();
    setup.ann = &setup.room->Join("Ann");
    ViewsTest::Client& ben = setup.room->Join("Ben");
    // Ann's 999 ids and one scene id; Ben has the same views, so every record lands.
    for (ViewsTest::Client* client : {setup.ann, &ben})
        for (int i = 0; i < kViews; ++i)
        {
            const char* components[] = {"Transform"};
            ::GameObject& go = CreateGameObject("moving", components, 1);
            client->Use();
            auto* view = AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView");
            S::Transform* transform = view->get_transform();
            transform->set_localPosition(S::Vector3{float(i), 1.0f, 2.0f});
            view->AddObserved(transform);
            view->syncMode = int32_t(Rooms::SyncMode::UnreliableAlways);
            view->set_networkId(i == kViews - 1 ? 1 : 1001 + i);
            if (client == setup.ann)
            {
                setup.views.push_back(view);
                setup.transforms.push_back(transform);
                setup.ids.push_back(view->networkId);
            }
        }
    setup.room->Settle();
    return setup;
}

// What the pass raised reaches the other client, outside the timing.
void Deliver(benchmark::State& state, Setup& setup)
{
    state.PauseTiming();
    setup.room->Settle();
    setup.ann->Use();
    state.ResumeTiming();
}

void Views_SerializationPass(benchmark::State& state)
{
    Setup& setup = TheSetup();
    setup.ann->Use();
    Rooms::NetworkedObjects& objects = Rooms::NetworkedObjects::Current();
    int32_t frame = 0;
    for (auto _ : state)
    {
        // Each pass moves one view, so the values are not all the same as the last pass.
        setup.transforms[size_t(frame++ % kViews)]->set_localPosition(S::Vector3{float(frame), 0.0f, 0.0f});
        objects.SendViewUpdates();
        Deliver(state, setup);
    }
    state.counters["records"] = double(objects.UpdateRecordsSent) / double(state.iterations());
}

void Views_RecordsOnly(benchmark::State& state)
{
    Setup& setup = TheSetup();
    setup.ann->Use();
    Rooms::NetworkedObjects& objects = Rooms::NetworkedObjects::Current();
    Realtime::ByteStream records;
    for (auto _ : state)
    {
        records.Truncate(0);
        for (NetworkedView* view : setup.views)
            benchmark::DoNotOptimize(objects.WriteViewUpdate(view, records));
    }
}

// The baseline: the same transforms read through the same script API, their seven floats
// written one after another into a buffer that is reused.
void WriteSameFloats(const Setup& setup, std::vector<float>& buffer)
{
    buffer.clear();
    for (size_t i = 0; i < setup.transforms.size(); ++i)
    {
        S::Transform* transform = setup.transforms[i];
        buffer.push_back(float(setup.ids[i]));
        const S::Vector3 p = transform->get_localPosition();
        const S::Quaternion q = transform->get_localRotation();
        buffer.insert(buffer.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    }
    benchmark::DoNotOptimize(buffer.data());
}

void PlainLoop_SameFloats(benchmark::State& state)
{
    Setup& setup = TheSetup();
    std::vector<float> buffer;
    buffer.reserve(size_t(kViews) * 8);
    for (auto _ : state)
        WriteSameFloats(setup, buffer);
}

// The same loop where each pass would run: after a pass and its delivery to the other client
// (both outside the timing), whose work has taken the views' lines out of the near caches.
void PlainLoop_AfterDelivery(benchmark::State& state)
{
    Setup& setup = TheSetup();
    setup.ann->Use();
    Rooms::NetworkedObjects& objects = Rooms::NetworkedObjects::Current();
    std::vector<float> buffer;
    buffer.reserve(size_t(kViews) * 8);
    for (auto _ : state)
    {
        state.PauseTiming();
        objects.SendViewUpdates();
        setup.room->Settle();
        setup.ann->Use();
        state.ResumeTiming();
        WriteSameFloats(setup, buffer);
    }
}

BENCHMARK(Views_SerializationPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(Views_RecordsOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainLoop_SameFloats)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainLoop_AfterDelivery)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
    RoomLayer::SetLogSink([](RoomLayer::LogLevel level, const std::string& text) {
        if (level != RoomLayer::LogLevel::Info)
            std::fprintf(stderr, "%s\n", text.c_str());
    });
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double pass = reporter.CpuTimeNs("Views_SerializationPass"), records = reporter.CpuTimeNs("Views_RecordsOnly"),
                 loop = reporter.CpuTimeNs("PlainLoop_SameFloats"), coldLoop = reporter.CpuTimeNs("PlainLoop_AfterDelivery");
    std::printf("\n%d views observing their transforms, serialised in one update, against a plain loop writing the same floats\n", kViews);
    if (pass > 0 && loop > 0)
        std::printf("%-40s %9.1f us %9.1f us %8.2f (goal: at most 2)\n", "the whole pass (records, batches, events)", pass / 1e3,
            loop / 1e3, pass / loop);
    if (records > 0 && loop > 0)
        std::printf("%-40s %9.1f us %9.1f us %8.2f\n", "the records alone", records / 1e3, loop / 1e3, records / loop);
    if (pass > 0 && coldLoop > 0)
        std::printf("%-40s %9.1f us %9.1f us %8.2f (the loop after a delivery step too)\n", "the whole pass", pass / 1e3, coldLoop / 1e3,
            pass / coldLoop);
    benchmark::Shutdown();
    std::fflush(stdout);
    std::_Exit(0);
}
