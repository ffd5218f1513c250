// A steady system's frames take no heap memory: once its storage has grown to
// its count, a frame through the player loop's particle steps makes no call into
// the C heap, leaves the engine heap's live allocations as they were, and keeps
// its update records in the frame scratch allocator. The test counts every call
// into the C heap of this process; sanitizer builds keep their own heap and skip
// that count.
#include <gtest/gtest.h>

#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/Tests/CountHeapCalls.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
class SteadyParticleFrameTest : public ParticleSystemFixture
{
protected:
    static void Frame()
    {
        GetTimeManager().NextFrame(0.25);
        (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
        (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
    }
};

TEST_F(SteadyParticleFrameTest, ASteadySystemsFramesTakeNoHeapMemory)
{
    GetTimeManager().SetFixedDeltaTime(0.25f);
    // About 60 alive from the 20th frame on.
    ParticleSystem& ps = MakeTableSystem();
    ps.Play();
    for (int f = 0; f < 60; ++f)
        Frame();
    ASSERT_GT(ps.GetParticleCount(), 50u);

    // The update record lives in the frame scratch allocator.
    ParticleSystemUpdateData* record = CreateUpdateJobData(ps, 0.25f, 0, true);
    EXPECT_TRUE(GetMemoryManager().GetAllocator(kMemTempJobAlloc)->Contains(record));
    DestroyUpdateJobData(record);

    BaseAllocator* heap = GetMemoryManager().GetAllocator(kMemParticles);
    const int live = heap->GetNumberOfAllocations();
    s_HeapCalls = 0;
    s_Counting = true;
    for (int f = 0; f < 40; ++f)
        Frame();
    s_Counting = false;
    EXPECT_EQ(heap->GetNumberOfAllocations(), live);
#if SEDGE_COUNT_HEAP
    EXPECT_EQ(s_HeapCalls.load(), 0);
    // The count sees the C heap at all.
    s_Counting = true;
    void* volatile probe = malloc(64);
    s_Counting = false;
    free(probe);
    EXPECT_EQ(s_HeapCalls.load(), 1);
#endif
    GetTimeManager().SetFixedDeltaTime(0.02f);
}
} // namespace
