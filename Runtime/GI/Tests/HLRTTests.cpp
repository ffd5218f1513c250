/*
 * Exercises the Enlighten worker thread group, the atlas texture wrappers, the manager that solves
 * systems into those atlases, and the shared-exponent packing. Thread tests hand a Phase of
 * counting items to an HLRTThreadGroup and then inspect which threads ran them. Solver tests build
 * a manager, add a system over a radiosity core, set lights, and call Update followed by
 * FlushAndWait before they read atlas texels or solution data. Block counts, console output and
 * the console hook are process-wide state, so a test that changes them restores them through a
 * guard object or by an explicit call at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "Platform/Enlighten/Tests/BoxScene.h"
#include "Runtime/GI/Tests/ConsoleCapture.h"
#include "Runtime/GI/Enlighten/AtlasedSystem.h"
#include "Runtime/GI/Enlighten/HLRTManager.h"
#include "Runtime/GI/Enlighten/HLRTThreadGroup.h"
#include "Runtime/GI/Enlighten/SedgeGPUTexture.h"
#include "Runtime/GI/Enlighten/SedgeGPUTextureUpdater.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

namespace
{
using gi_test::ConsoleCapture;

// A phase of items that records which thread ran each.
struct Phase
{
    // One counter per item, so an item that ran twice shows up as 2 instead of being hidden in a
    // total.
    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    // The two sets are filled under the mutex during a phase. The tests read them without it,
    // which holds only because Run returns after the workers are done with the phase.
    std::set<std::thread::id> threads;
    std::set<std::string> names;
    Enlighten::TaskWorker worker;

    // The items capture this, so a Phase must stay at one address and outlive the phase it
    // describes.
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

    // Gives each thread of the group one processor, all pointing at the same worker, so the
    // threads compete for one list of items. The processors live in a local vector, so this relies
    // on ExecuteTaskProcessors blocking until no thread uses them.
    void Run(HLRTThreadGroup& group, Enlighten::ITaskLimiter* limiter = nullptr)
    {
        std::vector<Enlighten::TaskProcessor> processors;
        for (int32_t i = 0; i < group.GetNumThreads(); ++i)
            processors.push_back({&worker, limiter, i});
        group.ExecuteTaskProcessors(processors.data(), "Enlighten Solvers");
    }

    // A sum over the items: 10 for ten items run once, but also for five run twice. Where that
    // difference matters, a test looks at runs itself.
    int Executed()
    {
        int total = 0;
        for (auto& count : runs)
            total += count.load();
        return total;
    }
};

// With this limiter a worker is told to stop at the first time it asks, which makes the number of
// items run in a phase predictable.
struct AlwaysStop : Enlighten::ITaskLimiter
{
    bool ShouldStop() override { return true; }
};

// Counts the kit's live blocks, so that a test sees every one given back.
std::atomic<int> g_LiveBlocks {0};
void* CountedAllocate(size_t size, size_t alignment, const char*, int, const char*)
{
    g_LiveBlocks.fetch_add(1);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 20 bytes at alignment 16 become (20 + 15) / 16 * 16 = 32.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void CountedRelease(void* memory, const char*, int, const char*)
{
    g_LiveBlocks.fetch_sub(1);
    std::free(memory);
}
// Passed by address to SetMemoryHooks, so it has static storage and stays valid for as long as the
// hooks are installed.
const Geo::MemoryHooks kCountedHooks {CountedAllocate, CountedRelease};

// Declared first in a test so that it is destroyed last: a block has to be released through the
// same hooks that allocated it, or the live count would drift.
struct CountedKitMemory
{
    CountedKitMemory() { Geo::SetMemoryHooks(&kCountedHooks); }
    ~CountedKitMemory() { Geo::SetMemoryHooks(nullptr); }
};

// A 4-byte-texel atlas filled with a mark, and the wrapper of a system's place in it.
struct Atlas
{
    // A texel still equal to this value is taken as never written, which is how the tests detect
    // writes outside a system's place.
    static constexpr uint32_t kMark = 0xDEADBEEFu;
    int32_t width, height;
    std::vector<uint32_t> texels;
    Atlas(int32_t w, int32_t h) : width(w), height(h), texels(size_t(w) * size_t(h), kMark) {}
    // The returned texture points into texels, so the atlas must outlive it and the vector must
    // not be resized. The row pitch is that of the whole atlas in bytes: in an atlas 8 wide, place
    // (2, 3) starts at texel 3 * 8 + 2 = 26 and rows are 32 bytes apart.
    Enlighten::IGpuTexture* Output(int32_t format, int32_t x, int32_t y, int32_t index)
    {
        return SedgeGPUTexture::Create(SedgeGPUTextureUpdater::Create(
            format, width * 4, 0, &texels[size_t(y) * size_t(width) + size_t(x)], index));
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
        // Several rounds on the same threads show that a worker goes back to waiting after a phase
        // and picks up the next one.
        for (int round = 0; round < 3; ++round)
        {
            Phase phase(40);
            phase.Run(*group);
            for (auto& count : phase.runs)
                ASSERT_EQ(1, count.load()) << threads;
            // The caller must not have run any item itself; its work was to wait.
            EXPECT_EQ(0u, phase.threads.count(std::this_thread::get_id()));
            EXPECT_EQ(std::set<std::string> {"EnlightenWorker"}, phase.names);
            // An upper bound, not an equality: a fast worker may drain the 40 items before another
            // one gets to any.
            EXPECT_LE(phase.threads.size(), size_t(threads));
        }
        for (const HLRTWorkerSlot* slot : group->GetWorkerSlots())
        {
            // A slot's task is cleared by the time the phase returns, so no worker still refers to
            // the Phase that is about to be destroyed.
            EXPECT_EQ(nullptr, slot->task);
            EXPECT_EQ(1, slot->thread->GetPriority());
        }
        group->Release();
        // The start-up lines are counted after Release because each worker prints its own, and a
        // phase can end before a late worker has printed.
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
    // The second start must leave two threads, not four; the set-up line is printed once per
    // start, hence twice in all.
    group.StartThreads();
    EXPECT_EQ(2u, console.Count("Setting up 2 worker threads for Enlighten.\n"));
    ASSERT_EQ(2u, group.GetThreads().size());
    for (Thread* thread : group.GetThreads())
        EXPECT_TRUE(thread->IsRunning());
    Phase phase(10);
    phase.Run(group);
    EXPECT_EQ(10, phase.Executed());
    group.StopThreads();
    // Stopping keeps both lists at their length and nulls the entries, so the size alone does not
    // tell whether threads run.
    EXPECT_EQ(2u, group.GetThreads().size());
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(nullptr, group.GetThreads()[i]);
        EXPECT_EQ(nullptr, group.GetWorkerSlots()[i]);
    }
    // A second stop meets only null entries and must do nothing with them.
    group.StopThreads();
}

TEST(HLRTThreadGroup, ALimiterStopsEachWorkerAfterItsItem)
{
    HLRTThreadGroup group(3);
    group.StartThreads();
    AlwaysStop limiter;
    // Fifty items are more than three workers can use up at one item each, so the phase cannot end
    // before every worker has taken its turn.
    Phase phase(50);
    phase.Run(group, &limiter);
    // Each worker ran exactly one item and still reported done.
    EXPECT_EQ(3, phase.Executed());
    // The limiter belonged to the earlier phase's processors, not to the group, so this phase runs
    // to its end.
    Phase next(5);
    next.Run(group);
    EXPECT_EQ(5, next.Executed());
}

namespace
{
// Holds the first worker that prints its start-up line there until let go,
// so that it has not taken its task when a phase is handed out.
std::atomic<bool> g_HoldTaken {false}, g_LetGo {false};
std::thread::id g_Held;
int HoldFirstWorker(int, const char* format, va_list)
{
    bool expected = false;
    // The prefix is tested first so that other console lines do not use up the hold. Searching
    // with rfind from position 0 matches only at the start of the string. The exchange succeeds
    // for a single thread, and later workers print and go on.
    if (std::string(format).rfind("  Thread -> id", 0) == 0 && g_HoldTaken.compare_exchange_strong(expected, true))
    {
        g_Held = std::this_thread::get_id();
        while (!g_LetGo.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
}

TEST(HLRTThreadGroup, APhaseTheOthersDrainedEndsWithoutAWorkerThatHasNotStarted)
{
    struct Case
    {
        size_t items;
        bool limited;
    };
    // With 40 items and no limiter, the two free workers drain the list. With a limiter they run
    // one item each, so two items leave nothing for the held worker.
    for (const Case& c : {Case {40, false}, Case {2, true}})
    {
        g_HoldTaken = false;
        g_LetGo = false;
        // The flags are reset and the hook installed before the threads start, since the line to
        // be caught is printed at start-up.
        SetConsoleHook(HoldFirstWorker);
        HLRTThreadGroup group(3);
        group.StartThreads();
        AlwaysStop limiter;
        Phase phase(c.items);
        std::atomic<bool> ended {false};
        // Run blocks, so it gets its own thread. The test thread can then watch for its end with a
        // deadline, and a phase that waits for the held worker gives a failed check rather than a
        // hang.
        std::thread dispatcher([&] {
            phase.Run(group, c.limited ? &limiter : nullptr);
            ended = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ended.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Sampled before the worker is let go; afterwards the phase could end with its help and
        // the result would prove nothing.
        const bool endedWhileHeld = ended.load();
        // Must come before the join: if the phase is still waiting for the held worker, the
        // dispatcher could never finish.
        g_LetGo = true;
        dispatcher.join();
        EXPECT_TRUE(endedWhileHeld) << c.items;
        EXPECT_TRUE(g_HoldTaken.load());
        // Checked after the release, so a held worker that ran an item again would be counted
        // here.
        EXPECT_EQ(int(c.items), phase.Executed()) << c.items;
        EXPECT_EQ(0u, phase.threads.count(g_Held)) << c.items;
        if (c.limited)
        {
            EXPECT_EQ(2u, phase.threads.size());
        }
        // This covers the held worker's slot too: the task it never took has been withdrawn, and
        // it cannot wake up to a finished phase.
        for (const HLRTWorkerSlot* slot : group.GetWorkerSlots())
            EXPECT_EQ(nullptr, slot->task);
        // Let go, the held worker takes the next phases' tasks as any other.
        for (int round = 0; round < 3; ++round)
        {
            Phase next(7);
            next.Run(group);
            EXPECT_EQ(7, next.Executed()) << round;
        }
        // The threads are stopped before the hook is removed, so no worker is still inside the
        // hook when the test moves on.
        group.StopThreads();
        SetConsoleHook(nullptr);
    }
}

TEST(SedgeGPUTextureUpdater, AnswersFromItsFixedDescription)
{
    uint32_t texels[4] = {};
    SedgeGPUTextureUpdater updater(Enlighten::kGpuTextureRGBA8, 64, 0x1234, &texels[1], 1, 1);
    // The mip level does not affect the address, even when it is negative.
    for (int32_t mip : {0, 1, 7, -1})
        EXPECT_EQ(&texels[1], updater.GetTexelAddress(mip));
    EXPECT_EQ(64, updater.GetRowPitch());
    EXPECT_EQ(0, updater.GetSlicePitch());
    EXPECT_EQ(1, updater.GetCount());
    EXPECT_TRUE(updater.IsFormatCompatible(Enlighten::kGpuTextureRGBA8));
    EXPECT_FALSE(updater.IsFormatCompatible(Enlighten::kGpuTextureRGB9E5));
    // A null updater gives a null texture, not a wrapper around nothing.
    EXPECT_EQ(nullptr, SedgeGPUTexture::Create(nullptr));
}

TEST(HLRTManager, SolvesIntoTheSystemsPlaceInItsAtlases)
{
    struct Case
    {
        int32_t outputFormat;  // of the properties
        int32_t textureFormat;
        // RGB9E5 keeps 9 bits for the largest channel, so rounding costs at most about 1/512 of it
        // and 1/256 leaves room. RGBM multiplies two 8-bit values and gets a wider margin.
        float tolerance;  // relative, of the format
    };
    const Case cases[] = {
        {Enlighten::kIrradianceOutputRGB9E5, Enlighten::kGpuTextureRGB9E5, 1.0f / 256.0f},
        {Enlighten::kIrradianceOutputRGBM, Enlighten::kGpuTextureRGBA8, 1.0f / 64.0f},
    };
    for (const Case& c : cases)
    {
        CountedKitMemory memory;
        const int before = g_LiveBlocks.load();
        ConsoleCapture console;
        Enlighten::UpdateManagerProperties properties;
        properties.m_InputLightingPrecisionHint = 5;
        properties.m_IrradianceOutputFormat = c.outputFormat;
        properties.m_ThreadGroup = HLRTThreadGroup::Create(2);
        HLRTManager* manager = HLRTManager::Create(properties);
        Geo::RadSystemCore* core = box_scene::Core(box_scene::Graph());
        const Geo::GeoGuid id {3, 4};
        // The system's output is 3 by 2 texels, placed at (2, 3). In an 8 by 6 atlas that leaves
        // marked texels on all four sides, so an overrun in any direction is seen.
        Atlas irradiance(8, 6), directionality(8, 6);
        Enlighten::SystemDesc desc {id, core, {}};
        desc.outputTextures[0] = irradiance.Output(c.textureFormat, 2, 3, 0);
        desc.outputTextures[1] = directionality.Output(Enlighten::kGpuTextureRGBA8, 2, 3, 1);
        manager->AddSystem(desc);
        manager->SetAlbedo(id, box_scene::UniformAlbedo(0.5f));
        Enlighten::InputLight sun;
        sun.colour[0] = 0.5f;
        sun.colour[1] = 1.5f;
        sun.colour[2] = 3.0f;
        manager->SetLights({sun});
        manager->Update();
        // Update starts the work; the texels and the solution are read only after this wait.
        manager->FlushAndWait();
        EXPECT_TRUE(manager->IsUpdateThreadRunning());
        EXPECT_EQ(1u, console.Count("Setting up 2 worker threads for Enlighten.\n"));

        AtlasedSystem* system = dynamic_cast<AtlasedSystem*>(manager->FindSystem(id));
        ASSERT_NE(nullptr, system);
        // The properties carried a hint of 5, yet the system reports 0: the manager's value is not
        // passed on to it.
        EXPECT_EQ(0, system->GetInputLightingPrecisionHint());
        EXPECT_EQ(nullptr, system->GetAtlasTextureSet());

        // Post-solve marks the atlas outputs changed and valid.
        AtlasTextureSet set;
        system->SetAtlasTextureSet(&set);
        // Two users are added and one is left once the system is removed, so the count does not
        // reach zero while this set on the stack is in use.
        set.users.fetch_add(2);
        manager->Update();
        manager->FlushAndWait();
        EXPECT_TRUE(set.dirty[0] && set.dirty[1]);
        EXPECT_TRUE(set.ready[0] && set.ready[1]);
        // No texture was given for output 2, so its flags must stay untouched.
        EXPECT_FALSE(set.dirty[2] || set.ready[2]);

        std::vector<float> solved;
        system->GetSolutionSpace().CopyIrradiance(solved);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x)
            {
                const uint32_t packed = irradiance.texels[size_t(y) * 8 + size_t(x)];
                const bool inside = x >= 2 && x < 5 && y >= 3 && y < 5;
                if (!inside)
                {
                    EXPECT_EQ(Atlas::kMark, packed) << x << "," << y;
                    EXPECT_EQ(Atlas::kMark, directionality.texels[size_t(y) * 8 + size_t(x)]);
                    continue;
                }
                // The solution is stored as rows of three texels with four floats each. Atlas
                // texel (4, 4) is local (2, 1), so its floats start at (1 * 3 + 2) * 4 = 20.
                const float* expected = &solved[size_t((y - 3) * 3 + (x - 2)) * 4];
                float decoded[3];
                // The other format scales each colour byte by the top byte: 255 with a top byte of
                // 51 decodes to 1.0 * 0.2 * kRgbmRange.
                if (c.textureFormat == Enlighten::kGpuTextureRGB9E5)
                {
                    const ColorRGBAf colour = DecodeRGB9E5(packed);
                    decoded[0] = colour.r, decoded[1] = colour.g, decoded[2] = colour.b;
                }
                else
                    for (int k = 0; k < 3; ++k)
                        decoded[k] = float((packed >> (8 * k)) & 0xFF) / 255.0f * float(packed >> 24) / 255.0f *
                                     Enlighten::kRgbmRange;
                // Both formats share one scale among the three channels, so the error of a dim
                // channel depends on the brightest one. The small constant covers texels that are
                // black.
                const float largest = std::max({expected[0], expected[1], expected[2]});
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(expected[k], decoded[k], largest * c.tolerance + 1e-6f) << x << "," << y << " " << k;
            }
        // The floor, lit straight from above, holds the sun's colour.
        EXPECT_NEAR(1.5f, solved[1], 1e-4f);

        // Releasing the system gives back its textures and its hold on the set.
        manager->RemoveSystem(id);
        manager->FlushAndWait();
        EXPECT_EQ(1, set.users.load());
        manager->Release();
        // The core belongs to the test and is released after the manager whose system used it.
        Geo::Release(core);
        EXPECT_EQ(before, g_LiveBlocks.load());
    }
}

TEST(HLRTManager, ATextureOfTheWrongFormatIsNotTaken)
{
    CountedKitMemory memory;
    const int before = g_LiveBlocks.load();
    HLRTManager* manager = HLRTManager::Create(Enlighten::UpdateManagerProperties());
    Geo::RadSystemCore* core = box_scene::Core(box_scene::Graph());
    const Geo::GeoGuid id {5, 6};
    Atlas atlas(3, 2);
    Enlighten::SystemDesc desc {id, core, {}};
    // The atlas is exactly as large as the system's output, so a refused texture must leave all
    // six marks in place.
    desc.outputTextures[0] = atlas.Output(Enlighten::kGpuTextureRGBA8, 0, 0, 0);  // RGB9e5 expected
    manager->AddSystem(desc);
    Enlighten::InputLight sun;
    manager->SetLights({sun});
    manager->Update();
    manager->FlushAndWait();
    ASSERT_NE(nullptr, manager->FindSystem(id));
    EXPECT_EQ(nullptr, manager->FindSystem(id)->GetSolutionSpace().GetOutputTexture(0));
    EXPECT_EQ(std::vector<uint32_t>(6, Atlas::kMark), atlas.texels);
    // A later texture that fits is taken and written.
    manager->SetOutputTexture(id, 0, atlas.Output(Enlighten::kGpuTextureRGB9E5, 0, 0, 0));
    // Output 1 takes RGBA8, so this one is refused as well. The final block count also covers the
    // refused textures, which must be given back although no system holds them.
    manager->SetOutputTexture(id, 1, atlas.Output(Enlighten::kGpuTextureRGB9E5, 0, 0, 1));
    manager->Update();
    manager->FlushAndWait();
    EXPECT_NE(Atlas::kMark, atlas.texels[0]);
    EXPECT_EQ(nullptr, manager->FindSystem(id)->GetSolutionSpace().GetOutputTexture(1));
    manager->Release();
    Geo::Release(core);
    EXPECT_EQ(before, g_LiveBlocks.load());
}

namespace
{
// 1,100 clusters in five ranges of the workers' items: the first four each
// see a dozen others with uneven factors, the last (partial) range sees none,
// so it stops changing long before the rest; uneven albedo, normals and sky.
Enlighten::ClusterGraph UnevenGraph()
{
    // Edges are stored by row: those of cluster i lie in column and factor from rowStart[i] up to
    // rowStart[i + 1].
    Enlighten::ClusterGraph graph;
    constexpr int32_t kCount = 1100, kSeeing = 1024;
    // Fixed seeds repeat the same sequence on each run, so a mismatch can be reproduced.
    std::mt19937 random(119);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t i = 0; i < kCount; ++i)
    {
        graph.area.push_back(1.0f);
        graph.position.insert(graph.position.end(), {float(i % 40), 0.0f, float(i / 40)});
        const float tilt = unit(random) - 0.5f;
        // The second component is chosen to give unit length: a tilt of 0.3 goes with about 0.954.
        graph.normal.insert(graph.normal.end(), {tilt, std::sqrt(1.0f - tilt * tilt), 0.0f});
        graph.skyVisibility.push_back(unit(random) * 0.5f);
        graph.rowStart.push_back(int32_t(graph.column.size()));
        // Twelve factors below 0.07 add up to less than 0.84, so reflected light shrinks with
        // every bounce and the solve can come to rest. Clusters from 1024 on add no edge, and
        // their rows are empty.
        for (int32_t e = 0; i < kSeeing && e < 12; ++e)
        {
            graph.column.push_back(int32_t(random() % kCount));
            graph.factor.push_back(0.01f + unit(random) * 0.06f);
        }
    }
    // The closing entry ends the last row; without it cluster 1099 would have no upper bound.
    graph.rowStart.push_back(int32_t(graph.column.size()));
    graph.outputWidth = graph.outputHeight = 48;
    // Every eleventh texel belongs to no cluster and holds -1. The rest are scattered by an
    // unsigned product, whose wrap-around is well defined: texel 1 maps to cluster 461.
    for (int32_t t = 0; t < 48 * 48; ++t)
        graph.texelCluster.push_back(t % 11 == 0 ? -1 : int32_t((uint32_t(t) * 2654435761u) % kCount));
    return graph;
}
}

TEST(HLRTManager, AnyNumberOfWorkersSolvesBitForBitAsTheCaller)
{
    const Enlighten::ClusterGraph graph = UnevenGraph();
    Geo::RadSystemCore* core = box_scene::Core(graph);
    std::mt19937 random(7);
    std::vector<float> albedo;
    for (int32_t i = 0; i < graph.GetClusterCount() * 4; ++i)
        albedo.push_back(float(random() % 90) / 100.0f);
    const Geo::GeoGuid id {9, 9};
    ConsoleCapture console;
    // The caller solving alone, then one and eight EnlightenWorker threads.
    struct Managers : std::vector<Enlighten::CpuUpdateManager*>
    {
        ~Managers()
        {
            for (Enlighten::CpuUpdateManager* manager : *this)
                manager->Release();
        }
    } managers;
    managers.push_back(Geo::GeoNew<Enlighten::CpuUpdateManager>(__FILE__, __LINE__, "CpuUpdateManager",
                                                                Enlighten::UpdateManagerProperties()));
    for (int32_t workers : {1, 8})
    {
        Enlighten::UpdateManagerProperties properties;
        properties.m_ThreadGroup = HLRTThreadGroup::Create(workers);
        managers.push_back(HLRTManager::Create(properties));
    }
    Enlighten::InputLight sun, lamp;
    sun.direction[0] = 0.4f;
    sun.direction[1] = -0.9f;
    lamp.type = Enlighten::InputLight::kPoint;
    lamp.position[0] = 10.0f;
    lamp.position[1] = 2.0f;
    lamp.position[2] = 12.0f;
    // The clusters span 40 by 28 units, so this range reaches only part of them and the ranges of
    // items change unevenly.
    lamp.range = 15.0f;
    for (Enlighten::CpuUpdateManager* manager : managers)
    {
        manager->AddSystem({id, core});
        manager->SetAlbedo(id, albedo);
        manager->SetLights({sun});
    }
    std::vector<float> last;
    bool rested = false;
    for (int32_t frame = 0; frame < 60; ++frame)
    {
        // The lamp comes on once the first light has (nearly) settled.
        if (frame == 30)
            for (Enlighten::CpuUpdateManager* manager : managers)
                manager->SetLights({sun, lamp});
        for (Enlighten::CpuUpdateManager* manager : managers)
        {
            manager->Update();
            manager->FlushAndWait();
        }
        const Enlighten::CpuSystem* reference = managers[0]->FindSystem(id);
        ASSERT_NE(nullptr, reference);
        const std::vector<float>& radiosity = reference->GetRadiosity();
        // Rest comes when no cluster of any range moved by 1e-4 of the brightest.
        if (!last.empty() && frame != 30)
        {
            float brightest = 0.0f, change = 0.0f;
            for (size_t k = 0; k < radiosity.size(); ++k)
            {
                brightest = std::max(brightest, std::fabs(radiosity[k]));
                change = std::max(change, std::fabs(radiosity[k] - last[k]));
            }
            // Recomputes the rest criterion from outside: with a brightest value of 2, the largest
            // change must be at most 0.0002. The equality checks both directions, resting too
            // early and too late.
            EXPECT_EQ(change <= brightest * 1e-4f, reference->IsConverged()) << "frame " << frame;
            rested = rested || reference->IsConverged();
        }
        // A copy, because the next Update changes the system's radiosity.
        last = radiosity;
        std::vector<float> irradiance, otherIrradiance;
        std::vector<uint32_t> directionality, otherDirectionality;
        reference->GetSolutionSpace().CopyIrradiance(irradiance);
        reference->GetSolutionSpace().CopyDirectionality(directionality);
        for (size_t m = 1; m < managers.size(); ++m)
        {
            const Enlighten::CpuSystem* system = managers[m]->FindSystem(id);
            ASSERT_NE(nullptr, system);
            system->GetSolutionSpace().CopyIrradiance(otherIrradiance);
            system->GetSolutionSpace().CopyDirectionality(otherDirectionality);
            // Exact comparison of floats, with no tolerance: the way items are spread over threads
            // must not alter the order in which values are summed.
            ASSERT_EQ(radiosity, system->GetRadiosity()) << "frame " << frame << ", manager " << m;
            ASSERT_EQ(irradiance, otherIrradiance) << "frame " << frame << ", manager " << m;
            ASSERT_EQ(directionality, otherDirectionality) << "frame " << frame << ", manager " << m;
            ASSERT_EQ(reference->IsConverged(), system->IsConverged()) << "frame " << frame << ", manager " << m;
        }
    }
    // Without this the convergence checks could pass on a solve that never came to rest.
    EXPECT_TRUE(rested);
    for (Enlighten::CpuUpdateManager* manager : managers)
        manager->Release();
    // Empties the list so that the destructor does not release the same managers a second time.
    managers.clear();
    Geo::Release(core);
}

TEST(GIOutputPacking, TheKitsSharedExponentPackingIsTheEngines)
{
    // Edge cases of the format: 65408 is its largest value, with larger ones and negatives outside
    // the range, and 1e-9 lies below its smallest step. 511/512 just fits nine bits, while 0.99999
    // rounds up to 512 and forces the next exponent.
    std::vector<std::array<float, 3>> colours = {
        {0, 0, 0}, {1, 1, 1}, {0.5f, 0.25f, 0.125f}, {65408, 1, 0}, {1e6f, -1, 2}, {1e-9f, 0, 0},
        {511.0f / 512.0f, 0, 0}, {0.99999f, 0.5f, 0.001f}, {-5, -5, -5}, {3.0f, 1e-7f, 70000.0f},
    };
    std::mt19937 random(1193);
    // Exponents run from -20 to 17, past the format's limit at the upper end. Each channel draws
    // its own, so dim channels often share an exponent with a much brighter one.
    std::uniform_real_distribution<float> exponent(-20.0f, 17.0f);
    for (int i = 0; i < 100000; ++i)
        colours.push_back({std::exp2(exponent(random)), std::exp2(exponent(random)), std::exp2(exponent(random))});
    for (const auto& c : colours)
        ASSERT_EQ(EncodeRGB9E5(c[0], c[1], c[2]), Enlighten::EncodeRGB9E5(c[0], c[1], c[2]))
            << c[0] << " " << c[1] << " " << c[2];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with everything, so the result depends on how each encoder writes its
    // clamp; both must agree on it.
    EXPECT_EQ(EncodeRGB9E5(nan, 1, 2), Enlighten::EncodeRGB9E5(nan, 1, 2));
}
