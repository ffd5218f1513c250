/*
 * Exercises an object's life from production and ID assignment through registration, lookup and
 * event callbacks to deletion, alone, in batches and from several threads. The ID map, the class
 * lists and the ID counter are shared by the whole process, so tests compare against a snapshot or
 * a saved ID and delete what they make. An object produced for its caller to register stays
 * invisible to lookups until RegisterObject or RegisterObjectsNoLock has run. The NoLock calls are
 * made here with ObjectMapWriteLock held.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Misc/BatchDelete.h"

namespace
{
class ObjectTest : public ObjectModelTest {};

TEST_F(ObjectTest, ProduceAssignsDecreasingEvenIDsAndRegisters)
{
    const int64_t before = Object::GetInstanceIDCounter();
    TestBaseObject* a = Object::Produce<TestBaseObject>();
    TestDerivedObject* b = Object::Produce<TestDerivedObject>();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The counter holds the last ID given out and steps down by two: from -10, a would get -12 and
    // b -14.
    EXPECT_EQ(a->GetInstanceID(), int32_t(before - 2));
    EXPECT_EQ(b->GetInstanceID(), a->GetInstanceID() - 2);
    EXPECT_EQ(a->GetInstanceID() % 2, 0);
    EXPECT_EQ(Object::IDToPointer(a->GetInstanceID()), a);
    EXPECT_EQ(a->GetTypeIndex(), TestBaseObject::GetTypeStatic()->runtimeTypeIndex);
    EXPECT_TRUE(b->Is<TestBaseObject>());
    EXPECT_FALSE(a->Is<TestDerivedObject>());
    EXPECT_EQ(a->GetMemoryLabel(), MemLabelId(kMemBaseObject));

    // Saved first, because the object cannot be asked for its ID once it is deleted.
    const int32_t id = a->GetInstanceID();
    DeleteObjectAndUnregister(a);
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
    EXPECT_EQ(ResolvePPtr(id), nullptr);
    EXPECT_EQ(Object::IDToPointer(b->GetInstanceID()), b);
    DeleteObjectAndUnregister(b);
    DeleteObjectAndUnregister(nullptr);
}

// A loading thread that reads the map and looks an object up again while the
// main thread waits to register one: the nested read must not queue behind the
// waiting writer (that hung a player start).
TEST_F(ObjectTest, ANestedMapReadDoesNotWaitBehindAWaitingWriter)
{
    TestBaseObject* a = Object::Produce<TestBaseObject>();
    std::atomic<bool> writerWaiting { false };
    std::atomic<bool> written { false };
    std::thread writer;
    {
        ObjectMapReadLock outer;
        writer = std::thread([&] {
            // Raised just before the lock is requested, since a blocked thread can signal nothing.
            // That is why the main thread also sleeps after seeing it.
            writerWaiting = true;
            ObjectMapWriteLock lock;
            written = true;
        });
        while (!writerWaiting)
            std::this_thread::yield();
        // Give the writer time to queue on the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // This lookup takes the read lock a second time on the same thread. If it queued behind
        // the writer, which itself waits for the outer lock, neither would ever go on.
        EXPECT_EQ(Object::IDToPointer(a->GetInstanceID()), a);
        EXPECT_FALSE(written.load());
    }
    // Joined only after the outer read lock has gone out of scope; joining inside would wait for a
    // writer that cannot get in.
    writer.join();
    EXPECT_TRUE(written.load());
    DeleteObjectAndUnregister(a);
}

// The lookup's own read lock: another thread's lookup waits while the map is
// written, and sees what the writer registered once it is done.
TEST_F(ObjectTest, ALookupFromAnotherThreadWaitsForTheWriter)
{
    const int32_t id = 5002;
    // Made but not yet registered, so a lookup that did not wait for the writer would return null
    // instead of the object.
    Object* a = Object::Produce(TestBaseObject::GetTypeStatic(), TestBaseObject::GetTypeStatic(), id,
        kMemBaseObject, kCreateObjectCallerRegisters);
    ASSERT_NE(a, nullptr);
    std::atomic<bool> started { false };
    std::atomic<Object*> seen { nullptr };
    std::thread reader;
    {
        ObjectMapWriteLock lock;
        reader = std::thread([&] {
            started = true;
            seen = Object::IDToPointer(id);
        });
        while (!started)
            std::this_thread::yield();
        // Gives the reader time to reach the lock before the object is registered. A reader that
        // starts late still finds it, so timing cannot make the test fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Object::RegisterObjectNoLock(a);
    }
    reader.join();
    EXPECT_EQ(seen.load(), a);
    DeleteObjectAndUnregister(a);
}

TEST_F(ObjectTest, FreshObjectHasNoClassAndHeaderBitsAreSeparate)
{
    // Built directly rather than through Produce, so it has no ID, no class and no map entry until
    // SetInstanceIDAndType fills in its header.
    TestBaseObject loose(kMemBaseObject, kCreateObjectDefault);
    EXPECT_EQ(loose.GetInstanceID(), 0);
    EXPECT_EQ(loose.GetTypeIndex(), 2047u);
    EXPECT_FALSE(loose.Is<Object>());
    EXPECT_EQ(GetOffsetOfInstanceIDInCPlusPlusObject(),
        int(reinterpret_cast<const char*>(&loose) - reinterpret_cast<const char*>(&loose) + 8));
    int32_t stored;
    // Copies the four bytes at the published offset, which checks that code reading the ID
    // straight from memory sees the same value as GetInstanceID.
    std::memcpy(&stored, reinterpret_cast<const char*>(&loose) + GetOffsetOfInstanceIDInCPlusPlusObject(), 4);
    loose.SetInstanceIDAndType(1234);
    std::memcpy(&stored, reinterpret_cast<const char*>(&loose) + GetOffsetOfInstanceIDInCPlusPlusObject(), 4);
    EXPECT_EQ(stored, 1234);

    // All eight bits are offered and seven are kept, so 0xFF reads back as 0x7F. The label and
    // class checks that follow show that the surplus bit did not spill into its neighbours.
    loose.SetHideFlags(0xFF);
    EXPECT_EQ(loose.GetHideFlags(), 0x7F);
    EXPECT_TRUE(HasExclusionHideFlag(&loose));
    loose.SetIsPersistent(true);
    EXPECT_TRUE(loose.IsPersistent());
    EXPECT_EQ(loose.GetMemoryLabel(), MemLabelId(kMemBaseObject));
    EXPECT_TRUE(loose.Is<TestBaseObject>());
    // Clearing must be as contained as setting: the class index has to survive both.
    loose.SetHideFlags(0);
    loose.SetIsPersistent(false);
    EXPECT_EQ(loose.GetHideFlags(), 0);
    EXPECT_EQ(loose.GetTypeIndex(), TestBaseObject::GetTypeStatic()->runtimeTypeIndex);
}

// Objects leave their class's list from any place (first, middle, last) and
// the others stay listed exactly once; registering a listed object again adds
// no second entry.
TEST_F(ObjectTest, ClassListsKeepEachLiveObjectOnceAcrossRegistrationsAndDeletions)
{
    // Objects of this class may already exist, so the results are compared with this snapshot plus
    // the test's own objects.
    dynamic_array<Object*> before(kMemTempAlloc);
    Object::CollectObjectsOfType(TestOtherObject::GetTypeStatic(), before);
    std::vector<Object*> live;
    for (int i = 0; i < 9; ++i)
        live.push_back(Object::Produce<TestOtherObject>());
    // Already registered by Produce; this and the batch of the first three below must not list
    // anything twice.
    Object::RegisterObject(live[4]);
    {
        ObjectMapWriteLock lock;
        Object::RegisterObjectsNoLock(live.data(), 3);
    }
    // Takes the last, the first and a middle one of the nine. Six remain, and the late object
    // makes seven.
    for (size_t at : {size_t(8), size_t(0), size_t(3)})
    {
        DeleteObjectAndUnregister(live[at]);
        live[at] = nullptr;
    }
    live.erase(std::remove(live.begin(), live.end(), nullptr), live.end());
    Object* late = Object::Produce<TestOtherObject>();
    live.push_back(late);

    dynamic_array<Object*> found(kMemTempAlloc);
    Object::CollectObjectsOfType(TestOtherObject::GetTypeStatic(), found);
    std::vector<Object*> expected(before.begin(), before.end());
    expected.insert(expected.end(), live.begin(), live.end());
    std::vector<Object*> got(found.begin(), found.end());
    // Sorted because only membership matters here. A duplicate entry would still show, as it makes
    // the result longer than expected.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    for (Object* o : live)
        DeleteObjectAndUnregister(o);
    found.clear();
    Object::CollectObjectsOfType(TestOtherObject::GetTypeStatic(), found);
    EXPECT_EQ(found.size(), before.size());
}

// Objects made unregistered are not found by ID until their batch is
// registered; then they follow the class's list in the batch's order. A batch
// registered again adds nothing and leaves the registry epoch; an object put
// under another's ID moves it.
TEST_F(ObjectTest, ObjectsMadeUnregisteredEnterTheMapAndTheirClassListInBatchOrder)
{
    dynamic_array<Object*> before(kMemTempAlloc);
    Object::CollectObjectsOfType(TestOtherObject::GetTypeStatic(), before);
    Object* made[3] = {};
    {
        ObjectMapWriteLock lock;
        for (Object*& o : made)
        {
            o = Object::ProduceUnregisteredNoLock(TestOtherObject::GetTypeStatic(), Object::TakeInstanceIDCounterValue(),
                kMemBaseObject);
            ASSERT_NE(o, nullptr);
            // Uses the variant without a lock because this scope already holds the write lock.
            EXPECT_EQ(Object::IDToPointerNoLock(o->GetInstanceID()), nullptr);
            EXPECT_TRUE(o->Is<TestOtherObject>());
        }
        Object::RegisterObjectsNoLock(made, 3);
        // Read after the first registration, so that only the repeated one could move it.
        const uint64_t epoch = Object::GetRegistryEpoch();
        Object::RegisterObjectsNoLock(made, 3);
        EXPECT_EQ(Object::GetRegistryEpoch(), epoch);
    }
    dynamic_array<Object*> after(kMemTempAlloc);
    Object::CollectObjectsOfType(TestOtherObject::GetTypeStatic(), after);
    ASSERT_EQ(after.size(), before.size() + 3);
    for (size_t i = 0; i < 3; ++i)
    {
        // The batch follows everything listed before it: with 2 objects beforehand, made[0] is at
        // index 2 and made[2] at index 4.
        EXPECT_EQ(after[before.size() + i], made[i]) << i;
        EXPECT_EQ(Object::IDToPointer(made[i]->GetInstanceID()), made[i]) << i;
    }

    Object* stranger = Object::Produce<TestOtherObject>();
    const int32_t strangerID = stranger->GetInstanceID();
    {
        ObjectMapWriteLock lock;
        const uint64_t epoch = Object::GetRegistryEpoch();
        // Borrowing the ID of made[0] makes the next registration replace what the map holds under
        // it, and that change has to move the epoch.
        stranger->SetInstanceIDAndType(made[0]->GetInstanceID());
        Object::RegisterObjectsNoLock(&stranger, 1);
        EXPECT_NE(Object::GetRegistryEpoch(), epoch);
        // Back as it was, so that each is deleted under its own ID.
        stranger->SetInstanceIDAndType(strangerID);
        // Registers made[0] again to take its ID back; otherwise a lookup of that ID would not
        // lead to made[0].
        Object::RegisterObjectsNoLock(made, 1);
    }
    EXPECT_EQ(Object::IDToPointer(made[0]->GetInstanceID()), made[0]);
    for (Object* o : made)
        DeleteObjectAndUnregister(o);
    DeleteObjectAndUnregister(stranger);
}

TEST_F(ObjectTest, CollectObjectsOfTypeIncludesSubclasses)
{
    TestBaseObject* a = Object::Produce<TestBaseObject>();
    TestDerivedObject* b = Object::Produce<TestDerivedObject>();
    TestOtherObject* c = Object::Produce<TestOtherObject>();

    dynamic_array<Object*> found(kMemTempAlloc);
    Object::CollectObjectsOfType(TestBaseObject::GetTypeStatic(), found, true);
    // An exact count, so it relies on every earlier test having deleted its TestBaseObject and
    // TestDerivedObject instances.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], b); // lower (more negative) ID first
    EXPECT_EQ(found[1], a);

    found.clear();
    // Without the flag only the exact class is collected.
    Object::CollectObjectsOfType(TestDerivedObject::GetTypeStatic(), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], b);

    dynamic_array<int32_t> ids(kMemTempAlloc);
    Object::CollectInstanceIDsOfType(EditorExtension::GetTypeStatic(), ids, true);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_NE(std::find(ids.begin(), ids.end(), c->GetInstanceID()), ids.end());

    int32_t live[] = {a->GetInstanceID(), 424242, c->GetInstanceID()};
    // Works in place and keeps positions: the IDs of live objects become 0, while 424242, which
    // belongs to none, stays where it was.
    Object::RemoveLiveInstanceIDs(live, 3);
    EXPECT_EQ(live[0], 0);
    EXPECT_EQ(live[1], 424242);
    EXPECT_EQ(live[2], 0);

    DeleteObjectAndUnregister(a);
    DeleteObjectAndUnregister(b);
    DeleteObjectAndUnregister(c);
}

TEST_F(ObjectTest, ProduceWithGivenIDAndModes)
{
    // The first argument is the class the caller requires and the second the class to make. A null
    // first argument requires nothing in particular.
    Object* unregistered = Object::Produce(TestBaseObject::GetTypeStatic(), TestBaseObject::GetTypeStatic(), 5000,
        kMemBaseObject, kCreateObjectCallerRegisters);
    ASSERT_NE(unregistered, nullptr);
    EXPECT_EQ(unregistered->GetInstanceID(), 5000);
    EXPECT_EQ(Object::IDToPointer(5000), nullptr);
    Object::RegisterObject(unregistered);
    EXPECT_EQ(Object::IDToPointer(5000), unregistered);
    DeleteObjectAndUnregister(unregistered);
    EXPECT_EQ(Object::IDToPointer(5000), nullptr);

    // In this mode Produce relies on the caller already holding the map lock, so the lock must be
    // taken before the call and released after it.
    LockObjectMap();
    Object* locked = Object::Produce(nullptr, TestOtherObject::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectLockHeld);
    // The lock holder may still look objects up.
    EXPECT_EQ(Object::IDToPointer(locked->GetInstanceID()), locked);
    UnlockObjectMap();
    DeleteObjectAndUnregister(locked);

    // Abstract classes and non-object types have no factory.
    EXPECT_EQ(Object::Produce(nullptr, Object::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault), nullptr);
    EXPECT_EQ(Object::Produce(nullptr, nullptr, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
}

TEST_F(ObjectTest, ProductOfTheWrongClassIsDeleted)
{
    const size_t live = Object::GetLiveObjectCount();
    // Requires the derived class but makes the base class. The caller gets null and so could not
    // delete the product itself; the unchanged live count shows that Produce did.
    Object* wrong = Object::Produce(TestDerivedObject::GetTypeStatic(), TestBaseObject::GetTypeStatic(), 0,
        kMemBaseObject, kCreateObjectDefault);
    EXPECT_EQ(wrong, nullptr);
    EXPECT_EQ(Object::GetLiveObjectCount(), live);
}

struct CallbackLog
{
    std::vector<std::string> calls;
};

// Removes its own entry while the callbacks are being walked, which the walk must survive without
// losing the entries after it.
void RemoveSelf(void* userData, void* object, int event)
{
    static_cast<CallbackLog*>(userData)->calls.push_back("self " + std::to_string(event));
    RemoveEventCallback(static_cast<Object*>(object), &RemoveSelf, userData);
}

void Record(void* userData, void* object, int event)
{
    // Looks the object up by its ID at the time of the event, so the log shows whether it was
    // still registered.
    static_cast<CallbackLog*>(userData)->calls.push_back(
        "record " + std::to_string(event) + " mapped=" + (Object::IDToPointer(static_cast<Object*>(object)->GetInstanceID()) ? "yes" : "no"));
}

void RemoveRecord(void* userData, void* object, int)
{
    // Entries are matched by function and user data together, so this only works when both
    // callbacks were added with the same log.
    RemoveEventCallback(static_cast<Object*>(object), &Record, userData);
}

TEST_F(ObjectTest, EventCallbacksRunBeforeUnregistrationAndMayRemoveEntries)
{
    CallbackLog log;
    std::vector<std::string> journal;
    TestBaseObject* a = Object::Produce<TestBaseObject>();
    a->m_Journal = &journal;
    AddEventCallback(a, &Record, &log);
    AddEventCallback(a, &RemoveSelf, &log);
    EXPECT_TRUE(HasEventCallback(a, &Record, &log));

    InvokeEventCallbacks(a, 1); // newest first; RemoveSelf removes itself
    EXPECT_EQ(log.calls, (std::vector<std::string>{"self 1", "record 1 mapped=yes"}));
    EXPECT_FALSE(HasEventCallback(a, &RemoveSelf, &log));

    // A callback that removes a later entry during the walk: that entry is skipped.
    AddEventCallback(a, &RemoveRecord, &log);
    // RemoveRecord is now the newest entry, so deletion reaches it first and it takes Record away
    // before its turn. The log therefore stays empty.
    log.calls.clear();
    const int32_t id = a->GetInstanceID();
    DeleteObjectAndUnregister(a);
    EXPECT_TRUE(log.calls.empty());
    // Cleanup finds the object already unmapped, and the destructor comes after it.
    EXPECT_EQ(journal, (std::vector<std::string>{"cleanup id=" + std::to_string(id) + " mapped=no", "destructor"}));
}

TEST_F(ObjectTest, DestroyEventSeesTheObjectStillMapped)
{
    CallbackLog log;
    TestBaseObject* a = Object::Produce<TestBaseObject>();
    AddEventCallback(a, &Record, &log);
    DeleteObjectAndUnregister(a);
    // Deletion raises event 2 while the object is still mapped. Together with the test above this
    // fixes the order: callbacks, unregistration, cleanup, destructor.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"record 2 mapped=yes"}));
}

TEST_F(ObjectTest, DeletionBatchUnregistersThenFrees)
{
    std::vector<std::string> journal;
    BatchDelete* batch = BeginDeletionBatch(3);
    int32_t ids[3];
    for (int i = 0; i < 3; ++i)
    {
        TestBaseObject* o = Object::Produce<TestBaseObject>();
        o->m_Journal = &journal;
        // Kept because the objects are gone once the batch ends, and only their IDs can still be
        // looked up.
        ids[i] = o->GetInstanceID();
        AddToDeletionBatch(batch, o);
    }
    EndDeletionBatch(batch);
    for (int32_t id : ids)
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
    // Each object writes two entries, one from cleanup and one from its destructor, so three
    // objects give six.
    ASSERT_EQ(journal.size(), 6u);
    // Compares only the start of the entry, since the rest carries the object's ID.
    EXPECT_EQ(journal[2].rfind("cleanup", 0), 0u);
    EXPECT_EQ(journal[3], "destructor");
}

TEST_F(ObjectTest, MapSurvivesChurnWithDeletedSlots)
{
    std::vector<Object*> objects;
    for (int i = 0; i < 2000; ++i)
        objects.push_back(Object::Produce<TestOtherObject>());
    // Deleting every second object leaves 1000 live ones with gaps between their IDs, and each of
    // them must still be found.
    for (size_t i = 0; i < objects.size(); i += 2)
        DeleteObjectAndUnregister(objects[i]);
    for (size_t i = 1; i < objects.size(); i += 2)
        ASSERT_EQ(Object::IDToPointer(objects[i]->GetInstanceID()), objects[i]);
    for (size_t i = 1; i < objects.size(); i += 2)
        DeleteObjectAndUnregister(objects[i]);
}
}

#include <atomic>
#include <thread>

namespace
{
TEST_F(ObjectTest, ThreadsCreateLookUpAndDeleteObjectsConcurrently)
{
    // Four threads with 300 objects each put 1200 productions, lookups and deletions through the
    // shared map and class list.
    enum { kThreads = 4, kObjectsPerThread = 300 };
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&failures] {
            // Private to the thread, so no object is deleted by a thread other than its maker.
            std::vector<Object*> mine;
            for (int i = 0; i < kObjectsPerThread; ++i)
            {
                Object* o = Object::Produce<TestOtherObject>();
                mine.push_back(o);
                // Other threads may be changing the map at this moment, but an object its maker
                // has not deleted must be found.
                if (Object::IDToPointer(o->GetInstanceID()) != o)
                    ++failures;
            }
            for (Object* o : mine)
                DeleteObjectAndUnregister(o);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}
}

TEST_F(ObjectTest, EachThreadSavesAndRestoresItsOwnScriptCallRestrictions)
{
    // A loading thread's save and restore pair interleaved with the main thread's:
    // neither sees the other's restriction, and neither is left restricted.
    std::atomic<int> step{0};
    // Waits for an exact value, so each side may only advance the step after the other has reached
    // its wait; a skipped value would leave a thread spinning forever.
    auto waitFor = [&step](int n) {
        while (step.load() != n)
            std::this_thread::yield();
    };
    // Starts with all bits set, so the expected 0 can only come from the loader having run.
    uint32_t seenOnLoader = ~0u;
    std::thread loader([&] {
        waitFor(1);
        const uint32_t saved = SetScriptCallRestrictions(kScriptCallRestrictionAwakeFromLoad);
        seenOnLoader = saved;
        step = 2;
        waitFor(3);
        SetScriptCallRestrictions(saved);
        step = 4;
    });
    const uint32_t saved = SetScriptCallRestrictions(kScriptCallRestrictionNoImmediateDestroy);
    step = 1;
    waitFor(2);
    EXPECT_EQ(seenOnLoader, 0u);
    EXPECT_EQ(GetScriptCallRestrictions(), uint32_t(kScriptCallRestrictionNoImmediateDestroy));
    // The main thread restores first, while the loader is still restricted. With one shared value
    // the loader would have saved the main thread's restriction at step 1 and put it back at step
    // 3, leaving it on for good; the final check for 0 would catch that.
    SetScriptCallRestrictions(saved);
    step = 3;
    waitFor(4);
    loader.join();
    EXPECT_EQ(GetScriptCallRestrictions(), 0u);
}
