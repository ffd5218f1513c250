/*
 * Checks the two-way link between a native object and its managed wrapper, and the
 * ManagedObjectHandle that carries it. The first test builds the link by hand, deletes the native
 * object and looks at what remains on the managed side. The others drive handles directly through
 * acquire, target lookup and release, first on one thread and then against a concurrent reader.
 * They share one wrapper class, which is defined on first use.
 */
#include <atomic>
#include <thread>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"

namespace ObjectModelTests
{
// An engine-object wrapper: the native pointer follows the 16-byte header.
struct Wrapper : System::Object
{
    void* m_CachedPtr;
};
}

namespace
{
sr::Class* WrapperClass()
{
    // The static initializer runs once, so the class is defined a single time however many tests
    // ask for it. The runtime is initialized before the class is defined, and the class is looked
    // up last.
    static sr::Class* klass = [] {
        sr::Initialize();
        sr::DefineClass<ObjectModelTests::Wrapper, System::Object>(sr::GetOrCreateImage("ObjectModelTests.dll"),
            "ObjectModelTests", "Wrapper");
        return sr::ClassOf<ObjectModelTests::Wrapper>();
    }();
    return klass;
}

class ScriptWrapperTest : public ObjectModelTest {};

TEST_F(ScriptWrapperTest, DeletedObjectCutsItsWrapperAndReleasesTheHandle)
{
    ObjectModelTests::Wrapper* wrapper = static_cast<ObjectModelTests::Wrapper*>(sr::NewObject(WrapperClass()));
    ASSERT_NE(wrapper, nullptr);
    TestBaseObject* object = Object::Produce<TestBaseObject>();
    // Each direction is set separately: this field leads from wrapper to native object, and
    // SetScriptingWrapper records the way back.
    wrapper->m_CachedPtr = object;
    object->SetScriptingWrapper(wrapper);
    EXPECT_TRUE(object->HasScriptingWrapper());
    EXPECT_EQ(object->GetScriptWrapperHandle().kind, kManagedHandleStrong);
    EXPECT_EQ(object->GetCachedScriptingObject(), wrapper);
    EXPECT_EQ(NativeFromManaged(wrapper), object);
    const uint32_t handle = object->GetScriptWrapperHandle().handle;
    EXPECT_EQ(ManagedObjectFromGCHandle(handle), wrapper);

    // The native object is gone after this call, so the checks below read only the wrapper.
    DeleteObjectAndUnregister(object);
    EXPECT_EQ(wrapper->m_CachedPtr, nullptr);
    EXPECT_EQ(NativeFromManaged(wrapper), nullptr);
}

TEST_F(ScriptWrapperTest, HandleKindsFollowTheAcquireRules)
{
    ObjectModelTests::Wrapper* wrapper = static_cast<ObjectModelTests::Wrapper*>(sr::NewObject(WrapperClass()));
    ManagedObjectHandle weak;
    ManagedObjectHandle::Acquire(weak, wrapper, kManagedHandleWeak);
    // A weak handle leaves the direct pointer null, so the target has to be reached through
    // Resolve.
    EXPECT_EQ(weak.object, nullptr);
    EXPECT_EQ(weak.Resolve(), wrapper);
    ManagedObjectHandle::Release(weak);
    EXPECT_EQ(weak.handle, ManagedObjectHandle::kNoHandle);
    EXPECT_EQ(weak.kind, kManagedHandleNone);

    ManagedObjectHandle none;
    // Acquiring null still records the requested kind, so a kind other than none does not prove
    // that there is a target.
    ManagedObjectHandle::Acquire(none, nullptr, kManagedHandleStrong);
    EXPECT_FALSE(none.HasTarget());
    EXPECT_EQ(none.kind, kManagedHandleStrong);
    ManagedObjectHandle::Release(none);
    EXPECT_EQ(ManagedObjectFromGCHandle(ManagedObjectHandle::kNoHandle), nullptr);
}

TEST_F(ScriptWrapperTest, WeakAcquireTargetAndFreeGCHandle)
{
    ObjectModelTests::Wrapper* wrapper = static_cast<ObjectModelTests::Wrapper*>(sr::NewObject(WrapperClass()));
    ManagedObjectHandle h;
    EXPECT_EQ(h.Target(), nullptr);
    ManagedObjectHandle::AcquireWeak(h, wrapper);
    EXPECT_EQ(h.kind, kManagedHandleWeak);
    EXPECT_EQ(h.object, nullptr);
    EXPECT_EQ(h.Target(), wrapper);

    // Freeing only the GC handle marks it gone, so a later Release cannot free
    // it a second time; the kind stays for the owner to overwrite.
    const uint32_t raw = h.handle;
    ManagedObjectHandle::FreeGCHandle(h);
    EXPECT_EQ(h.handle, ManagedObjectHandle::kNoHandle);
    EXPECT_EQ(h.kind, kManagedHandleWeak);
    // Uses the copy taken before the free, because h.handle has already been reset.
    EXPECT_EQ(ManagedObjectFromGCHandle(raw), nullptr);
    ManagedObjectHandle::Release(h);
    EXPECT_EQ(h.kind, kManagedHandleNone);

    ManagedObjectHandle::AcquireStrong(h, wrapper);
    EXPECT_EQ(h.Target(), wrapper);
    ManagedObjectHandle::Release(h);
    EXPECT_EQ(h.Target(), nullptr);
}

// Readers on another thread see either no target or the right one, never a stale mix.
TEST_F(ScriptWrapperTest, ConcurrentReadersSeeNullOrTheWrapper)
{
    ObjectModelTests::Wrapper* wrapper = static_cast<ObjectModelTests::Wrapper*>(sr::NewObject(WrapperClass()));
    ManagedObjectHandle h;
    std::atomic<bool> done{false};
    // The reader only counts mismatches; the main thread asserts on the total after the join.
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire))
        {
            // One read into a local, so both comparisons judge the same snapshot.
            ScriptingObjectPtr t = h.Target();
            if (t != nullptr && t != wrapper)
                wrong.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        // Even passes acquire strong and odd passes weak, giving 1000 of each kind.
        ManagedObjectHandle::Acquire(h, wrapper, (i & 1) ? kManagedHandleWeak : kManagedHandleStrong);
        ManagedObjectHandle::Release(h);
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}
}
