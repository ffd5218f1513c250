/*
 * Opening a scope makes it the thread's current one and closing it brings the previous one back;
 * the tests follow this through GetCurrent, GetPrevious and the allocation counts. Blocks come
 * from a stack allocator that returns to a pool when its scope closes. A scope can also be handed
 * over with DeferClose and is then closed by a later scope. The last two tests let engine passes
 * and jobs call back into functions that record the current scope. Each test expects the thread to
 * have no open scope when it starts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Jobs/ScriptJobs.h"
#include "Runtime/Scripting/ManagedTempMemScope.h"
#include "Runtime/Scripting/ScriptingServices.h"

using namespace gameobject_test;

namespace
{
TEST(ManagedTempMemScope, NestsPerThreadAndRestoresTheOuterScope)
{
    // A scope left open on this thread would become outer's previous one and upset the checks that
    // follow.
    ASSERT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);
    {
        ManagedTempMemScope outer;
        EXPECT_EQ(ManagedTempMemScope::GetCurrent(), &outer);
        EXPECT_EQ(outer.GetPrevious(), nullptr);
        ASSERT_NE(outer.GetAllocator(), nullptr);
        EXPECT_STREQ(outer.GetAllocator()->GetName(), "ManagedTempMem");
        EXPECT_EQ(outer.GetAllocator()->GetBufferSize(), 16384u);
        void* outerBlock = outer.Allocate(64);
        // The pattern is checked again after the inner scope has zeroed and released its own 128
        // bytes.
        std::memset(outerBlock, 0x5A, 64);
        {
            ManagedTempMemScope inner;
            EXPECT_EQ(ManagedTempMemScope::GetCurrent(), &inner);
            EXPECT_EQ(inner.GetPrevious(), &outer);
            EXPECT_NE(inner.GetAllocator(), outer.GetAllocator());
            std::memset(inner.Allocate(128), 0, 128);

            // Another thread has its own chain.
            ManagedTempMemScope* seenByOther = &inner;
            // The other thread's scope is gone by the time of the join, so it is compared inside
            // the thread. Here the pointer is just tested against null and must not be
            // dereferenced.
            ManagedTempMemScope* openedByOther = nullptr;
            std::thread other([&] {
                seenByOther = ManagedTempMemScope::GetCurrent();
                ManagedTempMemScope own;
                openedByOther = ManagedTempMemScope::GetCurrent() == &own ? &own : nullptr;
            });
            other.join();
            EXPECT_EQ(seenByOther, nullptr);
            EXPECT_NE(openedByOther, nullptr);
            EXPECT_EQ(ManagedTempMemScope::GetCurrent(), &inner);
        }
        EXPECT_EQ(ManagedTempMemScope::GetCurrent(), &outer);
        // The inner scope's release left the outer block alone.
        EXPECT_EQ(static_cast<unsigned char*>(outerBlock)[63], 0x5A);
        // Still 1: the inner block was counted by the inner scope's own allocator.
        EXPECT_EQ(outer.GetAllocator()->GetNumberOfAllocations(), 1);
    }
    EXPECT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);
}

TEST(ManagedTempMemScope, LeaveFreesItsBlocksAndTheAllocatorIsReused)
{
    // Kept past the end of the scope. It stays usable because the allocator goes back to the pool
    // instead of being destroyed.
    StackAllocator* first = nullptr;
    {
        ManagedTempMemScope scope;
        first = scope.GetAllocator();
        // A size of zero gives null and is not counted. Of the four requests here, the allocator
        // counts two: a and b. The 40000 bytes exceed its 16384 and are placed outside the buffer.
        EXPECT_EQ(scope.Allocate(0), nullptr);
        void* a = scope.Allocate(100);
        void* b = scope.Allocate(200, 64);
        void* big = scope.Allocate(40000); // more than the stack holds
        ASSERT_TRUE(a && b && big);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
        EXPECT_TRUE(first->InBuffer(a));
        EXPECT_FALSE(first->InBuffer(big));
        std::memset(big, 1, 40000);
        EXPECT_EQ(first->GetNumberOfAllocations(), 2);
    }
    EXPECT_TRUE(first->IsEmpty());
    EXPECT_EQ(first->GetNumberOfAllocations(), 0);
    EXPECT_EQ(first->GetAllocatedMemorySize(), 0u);
    {
        ManagedTempMemScope again;
        EXPECT_EQ(again.GetAllocator(), first); // taken back from the pool
        void* a = again.Allocate(100);
        // The first block starts 16 bytes into the buffer. A stack that had not been rewound would
        // return a later address.
        EXPECT_EQ(a, first->GetBuffer() + 16); // the stack starts empty again
    }
}

TEST(ManagedTempMemScope, DeferredScopeIsClosedByTheNextCheckingOutermostScope)
{
    // Allocated with new because it must outlive this block of code. DeferClose takes it over
    // together with its label, so the allocator is fetched beforehand to watch the count
    // afterwards.
    ManagedTempMemScope* deferred = SEDGE_NEW(ManagedTempMemScope, kMemTempJobAlloc)();
    StackAllocator* allocator = deferred->GetAllocator();
    ASSERT_NE(deferred->Allocate(256), nullptr);
    ManagedTempMemScope::DeferClose(deferred, kMemTempJobAlloc);
    EXPECT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);
    EXPECT_TRUE(ManagedTempMemScope::HasDeferredScope());
    // The scope is no longer current, yet its block stays allocated until it is closed.
    EXPECT_EQ(allocator->GetNumberOfAllocations(), 1);

    {
        // Outermost but not checking, so the deferred scope stays. nested does check, but is not
        // outermost; both conditions are needed.
        ManagedTempMemScope notChecking(false);
        ManagedTempMemScope nested(true); // a scope is open: leaves it waiting
        EXPECT_TRUE(ManagedTempMemScope::HasDeferredScope());
    }
    EXPECT_TRUE(ManagedTempMemScope::HasDeferredScope());
    {
        // Meets both conditions. The deferred scope is closed before this one links itself in, so
        // its previous scope is null.
        ManagedTempMemScope checking(true);
        EXPECT_FALSE(ManagedTempMemScope::HasDeferredScope());
        EXPECT_EQ(ManagedTempMemScope::GetCurrent(), &checking);
        EXPECT_EQ(checking.GetPrevious(), nullptr);
    }
    EXPECT_EQ(allocator->GetNumberOfAllocations(), 0);
}

// Script callbacks of the engine passes run with a scope open.
ManagedTempMemScope* g_SeenScope = nullptr;
// Keeps the pointer for a null check after the pass; the scope itself has closed by then.
int RecordScope(Object*, void*)
{
    g_SeenScope = ManagedTempMemScope::GetCurrent();
    return 0;
}

TEST(ManagedTempMemScope, BehaviourAndDelayedCallPassesRunInsideAScope)
{
    EnsureEngine();
    GameObject* go = NewGameObject("Host");
    TestBehaviour* b = NewBehaviour("b");
    go->AppendComponent(b);
    ManagedTempMemScope* seenInUpdate = nullptr;
    b->onUpdate = [&] { seenInUpdate = ManagedTempMemScope::GetCurrent(); };
    GetBehaviourManager().Update();
    EXPECT_NE(seenInUpdate, nullptr);
    EXPECT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);

    // The test puts its own manager in the slot and restores this one before destroying it, so the
    // slot does not point to a destroyed object.
    Object* previous = ManagerInstanceAt(kDelayedCallManager);
    DelayedCallManager* manager = Object::Produce<DelayedCallManager>();
    SetManagerInstance(kDelayedCallManager, manager);
    DelayedCallClocks clocks = {0.0, 0.0, 0.0, 0};
    // The override points to a local, so it must be reset before the test returns.
    SetDelayedCallClocksOverride(&clocks);
    g_SeenScope = nullptr;
    // With a delay of 0 and clocks at zero, the call is due in the very first Update.
    manager->CallDelayed(&RecordScope, go->GetInstanceID(), nullptr, nullptr, kRunDynamicFrameRate, 0.0f, 0.0f);
    manager->Update(kRunDynamicFrameRate);
    EXPECT_NE(g_SeenScope, nullptr);
    EXPECT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);

    SetManagerInstance(kDelayedCallManager, previous);
    DestroyObjectHighLevel(manager);
    SetDelayedCallClocksOverride(nullptr);
    DestroyObjectHighLevel(go);
}

ManagedTempMemScope* g_JobScope = nullptr;
// Allocating here shows that the scope is usable, not merely set. The ASSERT leaves this function
// alone, so the test checks g_JobScope again after the job.
void CompiledJob(void*, void*, void*, void*, void*, void*, int32_t)
{
    g_JobScope = ManagedTempMemScope::GetCurrent();
    ASSERT_NE(g_JobScope, nullptr);
    EXPECT_NE(g_JobScope->Allocate(64), nullptr);
}

TEST(ManagedTempMemScope, CompiledScriptJobsAndManagedCallScopesRunInsideAScope)
{
    EnsureEngine();
    ScriptJobReflectionData description;
    description.compiledFunctions[0] = &CompiledJob;
    int32_t data = 0;
    const ScriptJobItem item = {&data, &description};
    // The switch is global: it is turned on so that the compiled function runs, then returned to
    // its former value for later tests.
    const bool wasActive = IsJobCompilerActive();
    SetJobCompilerActive(true);
    g_JobScope = nullptr;
    ExecuteScriptJob(&item, 1, 0, nullptr, nullptr);
    SetJobCompilerActive(wasActive);
    EXPECT_NE(g_JobScope, nullptr);
    EXPECT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);

    {
        // Opens a temp memory scope as part of a managed call and closes it on leaving the block.
        ManagedCallScope call;
        EXPECT_NE(ManagedTempMemScope::GetCurrent(), nullptr);
    }
    EXPECT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);
}
}
