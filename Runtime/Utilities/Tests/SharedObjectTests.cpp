/*
 * Tests the reference count of shared objects on one thread and across several. An object starts
 * with one reference, and its destructor leaves a mark in s_Destroyed, which tells the tests when
 * the last Release took effect. Tests that read the mark reset it first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/SharedObject.h"
#include "Runtime/Utilities/WeakPtr.h"

namespace
{
// A plain int is enough: the threaded tests read it after joining, and a single destructor run
// writes it per object.
int s_Destroyed = 0;

class Counted : public ThreadSharedObject<Counted>
{
public:
    explicit Counted(MemLabelId label) : ThreadSharedObject(label) {}
    ~Counted() override { ++s_Destroyed; }
};

TEST(SharedObject, LastReleaseDestroysUnderTheStoredLabel)
{
    s_Destroyed = 0;
    Counted* object = SEDGE_NEW(Counted, kMemFile)(MemLabelId(kMemFile));
    EXPECT_EQ(1, object->GetRefCount());
    EXPECT_EQ(MemLabelId(kMemFile), object->GetMemoryLabel());
    object->Retain();
    object->Release();
    EXPECT_EQ(0, s_Destroyed);
    object->Release();
    EXPECT_EQ(1, s_Destroyed);
}

TEST(SharedObject, ConcurrentRetainAndRelease)
{
    s_Destroyed = 0;
    Counted* object = SEDGE_NEW(Counted, kMemDefault)(MemLabelId(kMemDefault));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([object]
        {
            for (int i = 0; i < 10000; ++i)
            {
                // Each pair is balanced and the test keeps its own reference, so the count can't
                // reach zero inside a thread.
                object->Retain();
                object->Release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(1, object->GetRefCount());
    EXPECT_EQ(0, s_Destroyed);
    object->Release();
    EXPECT_EQ(1, s_Destroyed);
}

class Payload : public ThreadSharedObject<Payload>
{
public:
    explicit Payload(MemLabelId label) : ThreadSharedObject(label) {}
    // The sum is 1 + 2 = 3 when both writes are visible; a lost write gives a smaller number.
    ~Payload() override { s_Destroyed += values[0] + values[1]; }
    int values[2] = {0, 0};
};

// Each thread writes the object and drops its reference; whichever release is the last
// destroys it and must see every other thread's writes (ThreadSanitizer checks this).
TEST(SharedObject, TheLastReleaseOnAnyThreadSeesTheOtherThreadsWrites)
{
    for (int round = 0; round < 50; ++round)
    {
        s_Destroyed = 0;
        Payload* object = SEDGE_NEW(Payload, kMemDefault)(MemLabelId(kMemDefault));
        // The second reference must exist before the thread starts, or one side's Release could
        // destroy the object while the other still writes.
        object->Retain();
        std::thread other([object]
        {
            object->values[1] = 2;
            object->Release();
        });
        object->values[0] = 1;
        object->Release();
        other.join();
        EXPECT_EQ(3, s_Destroyed);
    }
}

TEST(SharedObject, WeakPtrSharedDataStartsWithOneReference)
{
    WeakPtrSharedData* data = SEDGE_NEW(WeakPtrSharedData, kMemAudio)(MemLabelId(kMemAudio));
    EXPECT_EQ(1, data->GetRefCount());
    EXPECT_EQ(MemLabelId(kMemAudio), data->GetMemoryLabel());
    data->Retain();
    EXPECT_EQ(2, data->GetRefCount());
    data->Release();
    data->Release(); // freed; ASan would report a leak or a double free
}
}
