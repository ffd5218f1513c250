#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Platform/Enlighten/Tests/BoxScene.h"
#include "Runtime/GI/Enlighten/AtlasedSystem.h"
#include "Runtime/GI/Enlighten/HLRTManager.h"
#include "Runtime/GI/Enlighten/HLRTThreadGroup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

namespace
{
std::mutex g_ConsoleMutex;
std::string g_Console;

int CaptureConsole(int, const char* format, va_list args)
{
    char line[512];
    vsnprintf(line, sizeof(line), format, args);
    std::lock_guard<std::mutex> lock(g_ConsoleMutex);
    g_Console += line;
    return 0;
}

struct ConsoleCapture
{
    ConsoleCapture()
    {
        g_Console.clear();
        SetConsoleHook(CaptureConsole);
    }
    ~ConsoleCapture() { SetConsoleHook(nullptr); }
    size_t Count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(g_ConsoleMutex);
        size_t count = 0;
        for (size_t at = g_Console.find(text); at != std::string::npos; at = g_Console.find(text, at + 1))
            ++count;
        return count;
    }
};

// A phase of items that records which thread ran each.
struct Phase
{
    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::set<std::string> names;
    Enlighten::TaskWorker worker;

    explicit Phase(size_t items) : runs(items)
    {
        std::vector<Enlighten::TaskWorker::Item> work;
        for (size_t i = 0; i < items; ++i)
            work.push_back([this, i](int32_t) {
                runs[i].fetch_add(1);
                char name[32] = {};
                pthread_getname_np(pthread_self(), name, sizeof(name));
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
                names.insert(name);
            });
        worker.Begin(std::move(work));
    }

    void Run(HLRTThreadGroup& group, Enlighten::ITaskLimiter* limiter = nullptr)
    {
        std::vector<Enlighten::TaskProcessor> processors;
        for (int32_t i = 0; i < group.GetNumThreads(); ++i)
            processors.push_back({&worker, limiter, i});
        group.ExecuteTaskProcessors(processors.data(), "Enlighten Solvers");
    }

    int Executed()
    {
        int total = 0;
        for (auto& count : runs)
            total += count.load();
        return total;
    }
};

struct AlwaysStop : Enlighten::ITaskLimiter
{
    bool ShouldStop() override { return true; }
};

struct FakeOutputTexture : IAtlasOutputTexture
{
    int* released;
    explicit FakeOutputTexture(int* counter) : released(counter) {}
    void Release() override
    {
        ++*released;
        delete this;
    }
};
}

TEST(HLRTThreadGroup, WorkersRunEveryItemOnceWhileTheCallerWaits)
{
    for (int32_t threads : {1, 3})
    {
        ConsoleCapture console;
        HLRTThreadGroup* group = HLRTThreadGroup::Create(threads);
        group->StartThreads();
        EXPECT_EQ(1u, console.Count("Setting up " + std::to_string(threads) + " worker threads for Enlighten.\n"));
        for (int round = 0; round < 3; ++round)
        {
            Phase phase(40);
            phase.Run(*group);
            for (auto& count : phase.runs)
                ASSERT_EQ(1, count.load()) << threads;
            EXPECT_EQ(0u, phase.threads.count(std::this_thread::get_id()));
            EXPECT_EQ(std::set<std::string> {"EnlightenWorker"}, phase.names);
            EXPECT_LE(phase.threads.size(), size_t(threads));
        }
        for (const HLRTWorkerSlot* slot : group->GetWorkerSlots())
        {
            EXPECT_EQ(nullptr, slot->task);
            EXPECT_EQ(1, slot->thread->GetPriority());
        }
        group->Release();
        EXPECT_EQ(size_t(threads), console.Count("  Thread -> id: "));
        EXPECT_EQ(size_t(threads), console.Count(" -> priority: 1 \n"));
    }
}

TEST(HLRTThreadGroup, StartingAgainReplacesTheThreads)
{
    ConsoleCapture console;
    HLRTThreadGroup group(2);
    // Stopping what never started frees nothing but null entries.
    group.StopThreads();
    EXPECT_TRUE(group.GetThreads().empty());
    group.StartThreads();
    const std::vector<Thread*> first = group.GetThreads();
    group.StartThreads();
    EXPECT_EQ(2u, console.Count("Setting up 2 worker threads for Enlighten.\n"));
    ASSERT_EQ(2u, group.GetThreads().size());
    for (Thread* thread : group.GetThreads())
        EXPECT_TRUE(thread->IsRunning());
    Phase phase(10);
    phase.Run(group);
    EXPECT_EQ(10, phase.Executed());
    group.StopThreads();
    EXPECT_EQ(2u, group.GetThreads().size());
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(nullptr, group.GetThreads()[i]);
        EXPECT_EQ(nullptr, group.GetWorkerSlots()[i]);
    }
    group.StopThreads();
    (void)first;
}

TEST(HLRTThreadGroup, ALimiterStopsEachWorkerAfterItsItem)
{
    HLRTThreadGroup group(3);
    group.StartThreads();
    AlwaysStop limiter;
    Phase phase(50);
    phase.Run(group, &limiter);
    // Each worker ran exactly one item and still reported done.
    EXPECT_EQ(3, phase.Executed());
    Phase next(5);
    next.Run(group);
    EXPECT_EQ(5, next.Executed());
}

TEST(HLRTManager, MakesAtlasedSystemsWithPrecisionHintZero)
{
    ConsoleCapture console;
    Enlighten::UpdateManagerProperties properties;
    properties.m_InputLightingPrecisionHint = 5;
    properties.m_ThreadGroup = HLRTThreadGroup::Create(2);
    HLRTManager* manager = HLRTManager::Create(properties);
    Geo::RadSystemCore* core = box_scene::Core(box_scene::Graph());
    const Geo::GeoGuid id {3, 4};
    manager->AddSystem({id, core});
    manager->SetAlbedo(id, box_scene::UniformAlbedo(0.5f));
    Enlighten::InputLight sun;
    manager->SetLights({sun});
    manager->Update();
    manager->FlushAndWait();
    EXPECT_TRUE(manager->IsUpdateThreadRunning());
    EXPECT_EQ(1u, console.Count("Setting up 2 worker threads for Enlighten.\n"));

    AtlasedSystem* system = dynamic_cast<AtlasedSystem*>(manager->FindSystem(id));
    ASSERT_NE(nullptr, system);
    EXPECT_EQ(0, system->GetInputLightingPrecisionHint());
    EXPECT_EQ(nullptr, system->GetAtlasTextureSet());
    EXPECT_EQ(nullptr, system->GetOutputTexture(0));
    EXPECT_EQ(nullptr, system->GetOutputTexture(1));

    // Post-solve marks the atlas outputs changed and valid.
    AtlasTextureSet set;
    int released = 0;
    system->SetAtlasTextureSet(&set);
    set.users.fetch_add(2);
    system->SetOutputTexture(0, new FakeOutputTexture(&released));
    system->SetOutputTexture(1, new FakeOutputTexture(&released));
    manager->Update();
    manager->FlushAndWait();
    EXPECT_TRUE(set.dirty[0] && set.dirty[1]);
    EXPECT_TRUE(set.ready[0] && set.ready[1]);
    EXPECT_FALSE(set.dirty[2] || set.ready[2]);
    std::vector<float> irradiance;
    system->GetSolutionSpace().CopyIrradiance(irradiance);
    EXPECT_GT(irradiance[0], 0.0f);

    // Releasing the system gives back its textures and its hold on the set.
    manager->RemoveSystem(id);
    manager->FlushAndWait();
    EXPECT_EQ(2, released);
    EXPECT_EQ(1, set.users.load());
    manager->Release();
    Geo::Release(core);
}
