// The animation playable base: inputs followed through playables of other
// kinds, event weights multiplied down a chain, the binding flags and the
// preparation walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Modules/Animation/Director/AnimationClipPlayable.h"
#include "Modules/Animation/Director/AnimationPlayable.h"
#include "Modules/Animation/Animator.h"
#include "Modules/Animation/Director/AnimationPlayableOutput.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Director/Core/PlayableGraph.h"

namespace
{
// Records the weight events reach it with and counts its bindings.
class LeafPlayable : public AnimationPlayable
{
public:
    int allocations = 0;
    int releases = 0;
    // Where the release count goes too: it is read after the playable is freed.
    int* releasesSeen = nullptr;
    void CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight) override
    {
        events.push_back({this, weight});
    }
    void AllocateBindings(AnimatorPlayableDataSet& dataSet) override
    {
        ++allocations;
        AnimationPlayable::AllocateBindings(dataSet);
    }
    void DeallocateBindings() override
    {
        if (m_BindingsAllocated)
        {
            ++releases;
            if (releasesSeen != nullptr)
                ++*releasesSeen;
        }
        AnimationPlayable::DeallocateBindings();
    }
};

class AnimationPlayableTest : public ::testing::Test
{
protected:
    DirectorManager& manager = GetDirectorManager();
    PlayableGraph* graph = nullptr;
    void SetUp() override
    {
        graph = manager.CreateGraph("animation");
        graph->CreateOutput<AnimationPlayableOutput>(graph);
    }
    void TearDown() override
    {
        manager.DestroyGraph(graph->GetHandle());
        manager.ProcessEvents();
    }
};

TEST_F(AnimationPlayableTest, EventsReachTheClipThroughMixersAndScriptPlayables)
{
    // top (input weight 0.5) <- middle (input weight 0.4) <- script playable (kind 3) <- clip
    AnimationPlayable* top = graph->CreatePlayable<AnimationPlayable>(0);
    AnimationPlayable* middle = graph->CreatePlayable<AnimationPlayable>(0);
    Playable* script = graph->CreatePlayable<Playable>(0, 3);
    LeafPlayable* clip = graph->CreatePlayable<LeafPlayable>(0);
    top->SetInputCount(1);
    middle->SetInputCount(1);
    script->SetInputCount(1);
    ASSERT_TRUE(Playable::Connect(middle, top, 0, 0));
    ASSERT_TRUE(Playable::Connect(script, middle, 0, 0));
    ASSERT_TRUE(Playable::Connect(clip, script, 0, 0));
    EXPECT_TRUE(middle->m_InputsChanged);
    top->SetInputWeight(0, 0.5f);
    middle->SetInputWeight(0, 0.4f);
    script->SetInputWeight(0, 0.25f); // not an animation playable: its weight does not count

    int port = 0;
    EXPECT_EQ(clip, AnimationPlayable::GetAnimationInput(middle, port));
    port = 1;
    EXPECT_EQ(nullptr, AnimationPlayable::GetAnimationInput(middle, port));
    dynamic_array<AnimationEventSource> events(kMemTempAlloc);
    top->CollectAnimationEvents(events, 1.0f);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(clip, events[0].playable);
    EXPECT_FLOAT_EQ(0.2f, events[0].weight);

    // The root of the chain of single outputs is the top-most animation playable.
    EXPECT_EQ(top, AnimationPlayable::FindRootAnimationPlayable(clip, kAnimationPlayableDataKind));
    EXPECT_EQ(script, AnimationPlayable::FindRootAnimationPlayable(clip, 3));
}

TEST_F(AnimationPlayableTest, InvalidationMarksTheRootAndPreparationRebinds)
{
    LeafPlayable* top = graph->CreatePlayable<LeafPlayable>(0);
    LeafPlayable* clip = graph->CreatePlayable<LeafPlayable>(0);
    top->SetInputCount(1);
    ASSERT_TRUE(Playable::Connect(clip, top, 0, 0));
    // The base binds nothing of the data set itself.
    alignas(16) unsigned char storage[64] = {};
    AnimatorPlayableDataSet* dataSet = reinterpret_cast<AnimatorPlayableDataSet*>(storage);
    top->PrepareBindings(*dataSet);
    EXPECT_EQ(1, top->allocations);
    EXPECT_EQ(1, clip->allocations);
    top->PrepareBindings(*dataSet);
    EXPECT_EQ(1, clip->allocations); // bound and not invalidated: left alone

    clip->InvalidateBindings();
    EXPECT_TRUE(clip->m_NeedsBinding);
    EXPECT_TRUE(top->m_SubtreeNeedsBinding);
    EXPECT_FALSE(clip->m_SubtreeNeedsBinding);
    top->PrepareBindings(*dataSet);
    EXPECT_EQ(2, clip->allocations);
    EXPECT_EQ(1, clip->releases);
    EXPECT_FALSE(clip->m_NeedsBinding);
    EXPECT_FALSE(top->m_SubtreeNeedsBinding);

    // The top playable itself: only its own mark.
    top->InvalidateBindings();
    EXPECT_TRUE(top->m_NeedsBinding);
    EXPECT_FALSE(top->m_SubtreeNeedsBinding);

    // Destroying releases the bindings first.
    int releasesSeen = clip->releases;
    clip->releasesSeen = &releasesSeen;
    graph->DestroyPlayable(clip->GetHandle());
    graph->ProcessPendingDestroys();
    EXPECT_EQ(2, releasesSeen);
}
}

namespace
{
// An output resolves the animation playable that feeds it through playables of
// other kinds by their ports, keeps its Animator's list of bound outputs
// current, and lets the Animator go when that goes.
TEST_F(AnimationPlayableTest, AnOutputResolvesItsAnimationSourceAndBindsItsAnimator)
{
    AnimationPlayableOutput* output = graph->CreateOutput<AnimationPlayableOutput>(graph);
    Playable* script = graph->CreatePlayable<Playable>(0, 3);
    LeafPlayable* clip = graph->CreatePlayable<LeafPlayable>(0);
    script->SetInputCount(3);
    ASSERT_TRUE(Playable::Connect(clip, script, 0, 2));
    output->SetSourcePlayable(script);
    output->SetSourceOutputPort(2);
    EXPECT_EQ(output->GetAnimationSource(), clip);
    output->SetSourceOutputPort(1);
    EXPECT_EQ(output->GetAnimationSource(), nullptr);
    output->SetSourceOutputPort(7);
    EXPECT_EQ(output->GetAnimationSource(), nullptr);
    output->SetSourcePlayable(clip);
    EXPECT_EQ(output->GetAnimationSource(), clip);

    gameobject_test::EnsureEngine();
    Animator* animator = Object::Produce<Animator>();
    Animator* other = Object::Produce<Animator>();
    ASSERT_TRUE(animator != nullptr && other != nullptr);
    output->SetTarget(animator);
    ASSERT_EQ(animator->GetBoundOutputs().size(), 1u);
    EXPECT_EQ(animator->GetBoundOutputs()[0].Resolve(), output);
    EXPECT_TRUE(animator->GetBoundOutputs()[0].source == clip->GetHandle());
    EXPECT_EQ(0, animator->GetBoundOutputs()[0].sortOrder);
    // Stages: animation begin and end for an animator of the normal update mode.
    dynamic_array<PlayableProcessCallback> callbacks(kMemTempAlloc);
    output->GetProcessCallbacks(callbacks);
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[0].updateStage, kDirectorAnimationBegin);
    EXPECT_EQ(callbacks[1].updateStage, kDirectorAnimationEnd);
    output->ReleaseTarget(other);
    EXPECT_EQ(output->GetTarget(), animator);
    EXPECT_EQ(animator->GetStreamHandles().GetHiddenClip(), nullptr);
    EXPECT_FALSE(animator->GetStreamHandles().NeedsHierarchyAvatar(nullptr));
    DeleteObjectAndUnregister(animator);
    EXPECT_EQ(output->GetTarget(), nullptr);
    output->SetTarget(other);
    EXPECT_EQ(other->GetBoundOutputs().size(), 1u);
    // A new source binds the output again with it.
    output->SetSourcePlayable(nullptr);
    ASSERT_EQ(other->GetBoundOutputs().size(), 1u);
    EXPECT_TRUE(other->GetBoundOutputs()[0].source == HPlayable::Null());
    output->SetTarget(nullptr);
    EXPECT_TRUE(other->GetBoundOutputs().empty());
    DeleteObjectAndUnregister(other);
}

// A playable's memory comes from its owner's arena while it has room: frees
// there are no-ops, requests past its blocks (or bigger than a block) go to the
// heap and are freed there; without an arena everything is the heap's.
TEST(AnimationPlayableArena, BlocksServeWhileTheyHaveRoomAndTheHeapTheRest)
{
    struct Case
    {
        const char* name;
        bool withArena;
        size_t size;
        int count;
        // Of the `count` requests, how many the arena serves.
        int fromArena;
    };
    const Case cases[] = {
        {"small requests fill the first block", true, 100, 10, 10},
        {"four blocks of 1 KiB take eight halves, then the heap", true, 500, 12, 8},
        {"a request bigger than a block", true, 2000, 3, 0},
        {"no arena", false, 100, 5, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationPlayableArena arena(1024);
        AnimationPlayableAllocator allocator(kMemAnimation);
        if (c.withArena)
            allocator.SetArena(&arena);
        std::vector<uint8_t*> blocks;
        int inArena = 0;
        for (int i = 0; i < c.count; ++i)
        {
            uint8_t* p = static_cast<uint8_t*>(allocator.Allocate(c.size, 16));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            // Every byte is the request's own: no request overlaps another.
            std::memset(p, i + 1, c.size);
            inArena += arena.Owns(p) ? 1 : 0;
            blocks.push_back(p);
        }
        EXPECT_EQ(inArena, c.fromArena);
        EXPECT_LE(arena.GetBlockCount(), 4u);
        for (int i = 0; i < c.count; ++i)
        {
            EXPECT_EQ(blocks[size_t(i)][0], uint8_t(i + 1));
            EXPECT_EQ(blocks[size_t(i)][c.size - 1], uint8_t(i + 1));
        }
        for (uint8_t* p : blocks)
            allocator.Deallocate(p);
        allocator.SetArena(nullptr);
        arena.Release();
        EXPECT_EQ(arena.GetBlockCount(), 0u);
    }
}
}

// The looped time is the library's fmod bit for bit: over passes of every
// size, at whole passes and a last bit either side of them, and for times
// the quick way leaves to the library.
TEST(LoopedClipTime, GivesTheLibrarysRemainderBitForBit)
{
    const auto same = [](float time, float length) {
        const float expected = std::fmod(std::max(0.0f, time), length);
        const float got = LoopedClipTime(time, length);
        uint32_t a, b;
        std::memcpy(&a, &expected, 4);
        std::memcpy(&b, &got, 4);
        return a == b || (std::isnan(expected) && std::isnan(got));
    };
    struct Case
    {
        const char* name;
        float time;
        float length;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Case> cases = {
        {"inside the first pass", 0.3f, 1.0f},
        {"a negative time", -2.5f, 1.0f},
        {"the length itself", 1.25f, 1.25f},
        {"an infinite time", inf, 1.0f},
        {"a time that is not a number", nan, 1.0f},
        {"an infinite length", 7.0f, inf},
        {"more passes than the quick way takes", 3.0e9f, 0.5f},
        {"a tiny length", 1000.0f, 1.0e-6f},
    };
    uint32_t state = 99u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 20000; ++i)
    {
        const float length = std::ldexp(0.5f + next(), int(next() * 16.0f) - 8);
        const float passes = std::ldexp(next(), int(next() * 30.0f));
        const float whole = std::floor(passes) * length;
        cases.push_back({"a random time", passes * length, length});
        cases.push_back({"a whole pass", whole, length});
        cases.push_back({"a bit below a whole pass", std::nextafter(whole, 0.0f), length});
        cases.push_back({"a bit above a whole pass", std::nextafter(whole, inf), length});
    }
    int failures = 0;
    for (const Case& c : cases)
        if (!same(c.time, c.length) && ++failures <= 5)
            ADD_FAILURE() << c.name << ": " << c.time << " by " << c.length << " gives " << LoopedClipTime(c.time, c.length)
                          << ", the library " << std::fmod(std::max(0.0f, c.time), c.length);
    EXPECT_EQ(failures, 0);
}
