/*
 * Checks what the collector keeps, clears and finalizes, and how delegates, iterators and class
 * constructors behave on top of it. The tests use small script classes that Register declares once
 * per process. Objects meant to die are mostly made inside OnOtherThread, since a stale word on
 * the main thread's stack could keep them alive. A test then collects, often calls Churn to
 * overwrite freed memory, and looks at handles, counters or values. Tests that would change the
 * whole process, by finalizing everything or by turning on incremental collection, run in a child
 * process and report through its output.
 */
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <semaphore.h>
#include <thread>
#include <time.h>
#include <vector>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "Platform/ScriptRuntime/ObjectRegion.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"
#include "Runtime/Threads/ThreadYield.h"

namespace GcTest
{
struct Node : System::Object
{
    int32_t value;
    Node* next;
    // Not among the fields Register declares. The tests store arrays, strings and boxes here
    // through casts, so its declared type says nothing about what it points to.
    Node* other;
    static inline Node* s_Root;
    static inline std::atomic<int> s_Finalized{0};
};

struct Finalizable : System::Object
{
    // Counts runs and nothing more; the tests compare the counter before and after.
    void Finalize() override { s_Count.fetch_add(1); }
    static inline std::atomic<int> s_Count{0};
};

// A target for delegates that writes down its calls. log has to be assigned before the first call,
// and count is both the next free index and the number of calls so far.
struct Recorder : System::Object
{
    sr::Array<int32_t>* log;
    int32_t count;
    void Record(int32_t v) { (*log)[count++] = v; }
    // Not declared to the runtime in Register, yet a delegate can still be built over it.
    void RecordTimesTen(int32_t v) { (*log)[count++] = v * 10; }
    static int32_t Twice(int32_t v) { return v * 2; }
};

void Register()
{
    // SetUp calls this before each test, but the classes may be defined once only.
    static bool done = false;
    if (done)
        return;
    done = true;
    sr::Image* image = sr::GetOrCreateImage("GcTest.dll");
    sr::DefineClass<Node, System::Object>(image, "GcTest", "Node")
        .Field("value", &Node::value)
        .Field("next", &Node::next)
        .StaticField("s_Root", &Node::s_Root);
    sr::DefineClass<Finalizable, System::Object>(image, "GcTest", "Finalizable");
    sr::DefineClass<Recorder, System::Object>(image, "GcTest", "Recorder")
        .Method<&Recorder::Record>("Record", {"v"})
        .Method<&Recorder::Twice>("Twice", {"v"});
}

// Fills freed memory so a wrongly collected object would show garbage.
void Churn()
{
    for (int i = 0; i < 20000; ++i)
    {
        Node* n = sr::New<Node>();
        // No test stores -1 in a node it keeps, so the value gives away reused memory.
        n->value = -1;
    }
}
}

using namespace GcTest;

class CollectorTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override { Register(); }
};

TEST_F(CollectorTest, WeakHandlesClearAndStrongHandlesKeep)
{
    sr::GCHandle strong = sr::kInvalidHandle, weakKept = sr::kInvalidHandle, weakLost = sr::kInvalidHandle;
    // Whatever the allocations leave on the stack belongs to that other thread, not to the one
    // that checks the handles.
    OnOtherThread([&] {
        Node* kept = sr::New<Node>();
        kept->value = 7;
        // Reachable through kept alone, so it survives only if the collector follows the field.
        kept->next = sr::New<Node>();
        kept->next->value = 8;
        strong = sr::NewStrongHandle(kept);
        weakKept = sr::NewWeakHandle(kept);
        // Nothing but the weak handle knows this node, and a weak handle does not keep its target.
        weakLost = sr::NewWeakHandle(sr::New<Node>());
    });
    for (int i = 0; i < 3; ++i)
    {
        sr::CollectGarbage();
        Churn();
    }
    sr::CollectGarbage();
    EXPECT_EQ(sr::HandleTarget(weakLost), nullptr);
    auto* kept = static_cast<Node*>(sr::HandleTarget(strong));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(sr::HandleTarget(weakKept), kept);
    EXPECT_EQ(kept->value, 7);
    EXPECT_EQ(kept->next->value, 8);
    sr::FreeHandle(strong);
    sr::FreeHandle(weakKept);
    sr::FreeHandle(weakLost);
    // A freed handle reads as null, even though its old target may still be in memory.
    EXPECT_EQ(sr::HandleTarget(strong), nullptr);
    sr::FreeHandle(strong); // a second free is ignored
    EXPECT_EQ(sr::HandleTarget(sr::kInvalidHandle), nullptr);
}

TEST_F(CollectorTest, FinalizersRunOnlyWhenTheMainThreadAsks)
{
    // Clears what earlier tests left pending, so that the counter starts from a settled value.
    sr::RunPendingFinalizers();
    int before = Finalizable::s_Count.load();
    OnOtherThread([] {
        for (int i = 0; i < 100; ++i)
            sr::New<Finalizable>();
    });
    sr::CollectGarbage();
    sr::CollectGarbage();
    // Collecting only finds the dead objects; their finalizers wait until they are asked for.
    EXPECT_EQ(Finalizable::s_Count.load(), before);
    int ranElsewhere = -1;
    std::thread([&] {
        sr::ThreadAttachScope attach;
        // The same request from a thread other than the main one runs nothing and returns 0,
        // leaving the work pending.
        ranElsewhere = sr::RunPendingFinalizers();
    }).join();
    EXPECT_EQ(ranElsewhere, 0);
    EXPECT_EQ(Finalizable::s_Count.load(), before);
    int ran = sr::RunPendingFinalizers();
    // Not exactly 100: stale words on a stack can keep a few of the objects alive. The count
    // returned must still match the counter.
    EXPECT_GT(ran, 50);
    EXPECT_EQ(Finalizable::s_Count.load(), before + ran);
}

TEST_F(CollectorTest, ASuppressedFinalizerNeverRuns)
{
    sr::CollectGarbage();
    sr::RunPendingFinalizers();
    const int before = Finalizable::s_Count.load();
    OnOtherThread([] {
        for (int i = 0; i < 100; ++i)
        {
            Finalizable* f = sr::New<Finalizable>();
            // Suppresses the 50 even ones, so at most 50 finalizers are left to run.
            if (i % 2 == 0)
                sr::SuppressFinalize(f);
        }
        sr::SuppressFinalize(nullptr);
    });
    sr::CollectGarbage();
    sr::CollectGarbage();
    const int ran = sr::RunPendingFinalizers();
    // The lower bound is loose, as some objects may still look reachable; the upper one is strict,
    // since a 51st run would come from a suppressed object.
    EXPECT_GT(ran, 25);
    EXPECT_LE(ran, 50);
    EXPECT_EQ(Finalizable::s_Count.load(), before + ran);
}

// At shutdown every finalizer still registered runs, whether the object is held
// (a handle, or only a stale word on some stack) or already unreachable, and
// none runs twice. In a child process: it finalizes every object there is.
TEST_F(CollectorTest, AtShutdownEveryRemainingFinalizerRunsOnce)
{
    // This style starts the test binary afresh for the child, so it does not inherit the state of
    // threads running here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The ten dropped objects and the held one make 11 runs, and the suppressed one adds none. The
    // second call finds nothing left, and the handle still has its target.
    EXPECT_EXIT(
        {
            const int before = Finalizable::s_Count.load();
            const sr::GCHandle held = sr::NewStrongHandle(sr::New<Finalizable>());
            OnOtherThread([] {
                for (int i = 0; i < 10; ++i)
                    sr::New<Finalizable>();
                sr::SuppressFinalize(sr::New<Finalizable>());
            });
            sr::RunAllFinalizers();
            const int first = Finalizable::s_Count.load() - before;
            sr::RunAllFinalizers();
            const int second = Finalizable::s_Count.load() - before - first;
            std::fprintf(stderr, "ran %d then %d, handle %s\n", first, second,
                sr::HandleTarget(held) != nullptr ? "kept" : "cleared");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "ran 11 then 0, handle kept");
}

TEST_F(CollectorTest, LivenessWalkFindsWhatARootReaches)
{
    Node* root = sr::New<Node>();
    root->next = sr::New<Node>();
    root->next->next = sr::New<Node>();
    // The walk must remember what it has visited, or it would go round for ever.
    root->next->next->next = root; // a cycle
    auto* array = sr::Array<Node*>::New(2);
    (*array)[1] = sr::New<Node>();
    root->other = reinterpret_cast<Node*>(array); // through an array, as a plain pointer
    Node* unreached = sr::New<Node>();

    struct Found
    {
        std::vector<System::Object*> objects;
        int batches = 0;
    } found;
    // May be called several times in one walk, so it appends and counts the calls.
    auto collect = [](System::Object** objects, int count, void* user) {
        auto* f = static_cast<Found*>(user);
        f->objects.insert(f->objects.end(), objects, objects + count);
        ++f->batches;
    };
    // Asks for Node objects in batches of two. The chain gives three and the array leads to a
    // fourth, hence at least two batches.
    sr::LivenessState* state = sr::BeginLiveness(sr::ClassOf<Node>(), 2, collect, &found);
    sr::LivenessFromRoot(state, root);
    sr::EndLiveness(state);
    auto has = [&](System::Object* o) { return std::find(found.objects.begin(), found.objects.end(), o) != found.objects.end(); };
    EXPECT_EQ(found.objects.size(), 4u); // the array is filtered out
    EXPECT_TRUE(has(root) && has(root->next) && has(root->next->next) && has((*array)[1]));
    EXPECT_FALSE(has(unreached));
    EXPECT_GE(found.batches, 2); // batches of at most two

    Found fromStatics;
    Node::s_Root = unreached;
    // No class is given this time, and the starting points are the registered static fields, among
    // them s_Root.
    state = sr::BeginLiveness(nullptr, 100, collect, &fromStatics);
    sr::LivenessFromStatics(state);
    sr::EndLiveness(state);
    EXPECT_NE(std::find(fromStatics.objects.begin(), fromStatics.objects.end(), unreached), fromStatics.objects.end());
    // Statics are roots, so leaving this set would keep the node alive for the tests that follow.
    Node::s_Root = nullptr;
}

// Objects made in a region: a chain long enough to span several of its blocks,
// strings and boxes beside it, one finalizable object (which a region leaves to
// the collector). The chain's middle is held, its head only weakly, and a
// second region is dropped whole.
TEST_F(CollectorTest, ARegionsObjectsLiveWhileAnyIsHeldAndDieWithTheirBlocks)
{
    sr::RunPendingFinalizers();
    const int finalizedBefore = Finalizable::s_Count.load();
    sr::GCHandle middle = sr::kInvalidHandle, weakMiddle = sr::kInvalidHandle, weakHead = sr::kInvalidHandle,
                 weakDropped = sr::kInvalidHandle, text = sr::kInvalidHandle, box = sr::kInvalidHandle;
    constexpr int kChain = 5000;
    OnOtherThread([&] {
        // While this is in scope, the objects made on this thread come from the region.
        sr::ObjectRegion region;
        Node* head = sr::New<Node>();
        Node* at = head;
        for (int i = 1; i < kChain; ++i)
        {
            at->next = sr::New<Node>();
            at = at->next;
            // Node i carries the value i, which lets the check below notice a missing or
            // overwritten node. The head keeps 0.
            at->value = i;
            // The string is referenced from this one field, so it lives only as long as what
            // shares its region is kept.
            at->other = reinterpret_cast<Node*>(sr::Str("pinned by its neighbour"));
            if (i == kChain / 2)
            {
                // Node 2500 of 5000: the second half is reachable from it, while the first half is
                // not.
                middle = sr::NewStrongHandle(at);
                weakMiddle = sr::NewWeakHandle(at);
            }
        }
        weakHead = sr::NewWeakHandle(head);
        text = sr::NewStrongHandle(sr::Str("a region's string"));
        box = sr::NewStrongHandle(sr::Box(int64_t(-12345)));
        sr::New<Finalizable>();
        {
            sr::ObjectRegion inner;
            // The inner region ends with nothing but a weak handle into it, so its memory can go
            // while the outer region's lives on.
            weakDropped = sr::NewWeakHandle(sr::New<Node>());
        }
    });
    // Everything that sees the chain runs on other threads, so no stale word on
    // this stack (a collection's own included) holds it at the end.
    OnOtherThread([] {
        for (int i = 0; i < 3; ++i)
        {
            sr::CollectGarbage();
            // If a block still in use had been freed, the new nodes would overwrite it and the
            // values checked below would be wrong.
            Churn();
        }
        sr::CollectGarbage();
    });
    OnOtherThread([&] {
        auto* kept = static_cast<Node*>(sr::HandleTarget(middle));
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(sr::HandleTarget(weakMiddle), kept);
        EXPECT_EQ(sr::HandleTarget(weakDropped), nullptr);
        // Counts up from 2500 along the chain; reaching 5000 shows that no link was lost.
        int expected = kChain / 2;
        for (Node* n = kept; n != nullptr; n = n->next, ++expected)
        {
            ASSERT_EQ(n->value, expected);
            ASSERT_EQ(sr::ToUtf8(reinterpret_cast<System::String*>(n->other)), "pinned by its neighbour");
        }
        EXPECT_EQ(expected, kChain); // the chain runs to its end
        EXPECT_EQ(sr::ToUtf8(static_cast<System::String*>(sr::HandleTarget(text))), "a region's string");
        EXPECT_EQ(sr::Unbox<int64_t>(sr::HandleTarget(box)), -12345);

        // The walk reports every object of a reached block, in later blocks too.
        std::vector<System::Object*> found;
        sr::LivenessState* state = sr::BeginLiveness(sr::ClassOf<Node>(), 100, [](System::Object** objects, int n, void* user) {
            auto* f = static_cast<std::vector<System::Object*>*>(user);
            f->insert(f->end(), objects, objects + n);
        }, &found);
        sr::LivenessFromRoot(state, kept);
        sr::EndLiveness(state);
        for (Node* n = kept; n != nullptr; n = n->next)
            ASSERT_NE(std::find(found.begin(), found.end(), n), found.end()) << n->value;
    });
    sr::RunPendingFinalizers();
    // At least the one made in the region; objects left by earlier tests may add to it.
    EXPECT_GE(Finalizable::s_Count.load() - finalizedBefore, 1);

    // Once nothing holds the chain its blocks go, its weakly held head with them.
    sr::FreeHandle(middle);
    sr::FreeHandle(text);
    sr::FreeHandle(box);
    OnOtherThread([] {
        for (int i = 0; i < 3; ++i)
        {
            sr::CollectGarbage();
            Churn();
        }
    });
    sr::CollectGarbage();
    EXPECT_EQ(sr::HandleTarget(weakHead), nullptr);
    EXPECT_EQ(sr::HandleTarget(weakMiddle), nullptr);
    // A weak handle whose target is gone still takes up a handle and has to be freed.
    sr::FreeHandle(weakHead);
    sr::FreeHandle(weakMiddle);
    sr::FreeHandle(weakDropped);
}

// Incremental collection interleaved with a region's writes: slices of marking
// run while the chain grows, between the blocks being taken and filled. In a
// child process, as incremental mode stays on.
TEST_F(CollectorTest, ARegionsObjectsSurviveIncrementalCollectionWhileTheyAreMade)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints how many nodes it could walk and how many were damaged, and the pattern
    // demands 20000 and 0. A break in the chain would show as a shorter count.
    EXPECT_EXIT(
        {
            sr::EnableIncrementalCollection();
            sr::GCHandle head = sr::kInvalidHandle;
            constexpr int kChain = 20000;
            OnOtherThread([&] {
                sr::ObjectRegion region;
                Node* at = sr::New<Node>();
                // Held from the start, so each node is reachable as soon as it is linked. A node
                // marked before its next was set must not hide what is linked to it later.
                head = sr::NewStrongHandle(at);
                for (int i = 1; i < kChain; ++i)
                {
                    at->next = sr::New<Node>();
                    at = at->next;
                    at->value = i;
                    at->other = reinterpret_cast<Node*>(sr::Box(int64_t(i)));
                    // Every 64th node starts another slice, about 312 in all, so marking is caught
                    // at many stages of the chain's growth.
                    if (i % 64 == 0)
                        sr::CollectGarbageSlice();
                }
            });
            OnOtherThread([] {
                // Carries the collection under way to its end, allocating between slices. The full
                // collection after it starts from a finished state.
                while (sr::CollectGarbageSlice())
                    Churn();
                sr::CollectGarbage();
                Churn();
            });
            int broken = 0;
            int i = 0;
            for (Node* n = static_cast<Node*>(sr::HandleTarget(head)); n != nullptr; n = n->next, ++i)
                if (n->value != i || (i > 0 && sr::Unbox<int64_t>(reinterpret_cast<System::Object*>(n->other)) != i))
                    ++broken;
            std::fprintf(stderr, "chain of %d, %d broken\n", i, broken);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "chain of 20000, 0 broken");
}

namespace
{
// Yields one number per step and then the node itself. local is known to the coroutine's frame
// alone, so the frame has to be traced while the iterator is suspended.
sr::Iterator Walk(int32_t steps, GcTest::Node* start)
{
    Node* local = sr::New<Node>();
    local->value = 100;
    local->next = start;
    for (int32_t i = 0; i < steps; ++i)
    {
        // Collects from inside the running body, while local and start are both in use.
        sr::CollectGarbage();
        GcTest::Churn();
        co_yield local->value + local->next->value + i;
    }
    co_yield local;
}
}

TEST_F(CollectorTest, CoroutineIteratorKeepsItsLocalsAcrossCollections)
{
    sr::GCHandle handle = sr::kInvalidHandle;
    OnOtherThread([&] {
        Node* start = sr::New<Node>();
        start->value = 20;
        // The handle keeps the iterator, and the iterator in turn has to keep start.
        handle = sr::NewStrongHandle(sr::AsObject<System::Collections::IEnumerator>(Walk(3, start)));
    });
    auto* e = dynamic_cast<System::Collections::IEnumerator*>(sr::HandleTarget(handle));
    ASSERT_NE(e, nullptr);
    for (int32_t i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(e->MoveNext());
        // 100 from local, 20 from start and the step make 120, 121 and 122.
        EXPECT_EQ(sr::Unbox<int32_t>(e->get_Current()), 120 + i);
    }
    ASSERT_TRUE(e->MoveNext());
    auto* local = sr::Cast<Node>(e->get_Current());
    EXPECT_EQ(local->value, 100);
    // Once finished, an iterator stays finished, and asking again does no harm.
    EXPECT_FALSE(e->MoveNext());
    EXPECT_FALSE(e->MoveNext());
    // Such an iterator cannot be rewound; a new one has to be made.
    EXPECT_THROW(e->Reset(), sr::ScriptException);

    // The engine drives iterators by name through the runtime.
    System::Object* obj = sr::AsObject(e);
    EXPECT_NE(sr::FindMethod(obj->GetClass(), "MoveNext"), nullptr);
    System::Exception* exception = nullptr;
    // With zero steps the body goes straight to its last yield, so the first Current is a Node and
    // not a boxed number.
    auto* again = sr::AsObject<System::Collections::IEnumerator>(Walk(0, local));
    EXPECT_TRUE(sr::Unbox<bool>(sr::Invoke(sr::FindMethod(again->GetClass(), "MoveNext"), again, nullptr, &exception)));
    EXPECT_EQ(sr::Invoke(sr::FindMethod(again->GetClass(), "get_Current"), again, nullptr, &exception)->GetClass(), sr::ClassOf<Node>());
    sr::FreeHandle(handle);
}

namespace
{
// Yields once and raises on the second MoveNext, when the body resumes.
sr::Iterator Failing()
{
    co_yield 1;
    sr::Raise<System::InvalidOperationException>("broken");
}
}

TEST_F(CollectorTest, IteratorExceptionsReachTheCaller)
{
    System::Collections::IEnumerator* e = Failing();
    EXPECT_TRUE(e->MoveNext());
    try
    {
        e->MoveNext();
        // Reached only if the call above did not raise.
        FAIL();
    }
    catch (const sr::ScriptException& ex)
    {
        EXPECT_TRUE(ex.Is<System::InvalidOperationException>());
    }
    // An iterator whose body raised counts as finished and is not resumed.
    EXPECT_FALSE(e->MoveNext());

    int32_t limit = 2;
    // The lambda runs anew for each GetEnumerator. A pass yields two numbers and one node, so two
    // passes give 6.
    auto* enumerable = sr::MakeEnumerable([limit] { return Walk(limit, sr::New<Node>()); });
    int count = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        System::Collections::IEnumerator* it = enumerable->GetEnumerator();
        while (it->MoveNext())
            ++count;
    }
    EXPECT_EQ(count, 6); // each GetEnumerator starts over
}

TEST_F(CollectorTest, DelegatesCombineRemoveAndInvokeInOrder)
{
    using Action = System::Action<int32_t>;
    // count starts at zero without being set here, as the log check further down relies on.
    Recorder* r = sr::New<Recorder>();
    r->log = sr::Array<int32_t>::New(16);
    Action* a = Action::New<&Recorder::Record>(r);
    Action* b = Action::New<&Recorder::RecordTimesTen>(r);
    Action* a2 = Action::New<&Recorder::Record>(r);
    EXPECT_TRUE(a->Equals(a2)); // same target and method
    EXPECT_FALSE(a->Equals(b));
    EXPECT_EQ(a->get_Target(), r);
    EXPECT_EQ(a->get_Method(), sr::FindMethod(sr::ClassOf<Recorder>(), "Record"));

    // Combining with null returns the other operand unchanged.
    Action* all = sr::Combine(sr::Combine(sr::Combine(a, b), a), static_cast<Action*>(nullptr));
    all->Invoke(1); // a, b, a
    // Entries are compared by target and method, so a2 matches a although it is another object.
    // The search starts from the end, leaving a, b.
    all = sr::Remove(all, a2); // the last a
    all->Invoke(2);            // a, b
    all = sr::Remove(all, b);
    EXPECT_EQ(all, a);         // a single entry is the delegate itself
    all->Invoke(3);
    // Taking away the last remaining entry leaves null, not an empty delegate.
    EXPECT_EQ(sr::Remove(all, a), nullptr);
    // Removing something that is not in the list returns the original.
    EXPECT_EQ(sr::Remove(a, b), a);
    // Three entries from the first call (1, 10, 1), two from the second (2, 20) and one from the
    // third (3).
    const int32_t expected[] = {1, 10, 1, 2, 20, 3};
    ASSERT_EQ(r->count, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ((*r->log)[i], expected[i]);

    // Removing a run removes its last occurrence.
    Action* ab = sr::Combine(a, b);
    Action* abab = sr::Combine(ab, ab);
    // From a, b, a, b, a the run at positions 2 and 3 goes, leaving a, b, a.
    Action* rest = sr::Remove(sr::Combine(abab, a), ab);
    ASSERT_NE(rest->m_InvocationList, nullptr);
    EXPECT_EQ(rest->GetInvocationList()->get_Length(), 3);
    EXPECT_TRUE((*rest->GetInvocationList())[2]->Equals(a));

    // Func returns the last entry's result; lambdas may capture script objects.
    using Func = System::Func<int32_t, int32_t>;
    // A static method needs no target, so none is passed.
    Func* twice = Func::New<&Recorder::Twice>();
    Func* plus = Func::FromLambda([r](int32_t v) { return v + r->count; });
    EXPECT_EQ(twice->Invoke(5), 10);
    // Both entries run: twice gives 10, then plus gives 5 + 6 = 11, since six calls have been
    // recorded by now.
    EXPECT_EQ(sr::Combine(twice, plus)->Invoke(5), 11);
    EXPECT_EQ(sr::ClassOf<Func>()->name, "Func`2");
    EXPECT_EQ(sr::ClassOf<Func>()->genericArguments.size(), 2u);
    // Delegates of different types cannot be combined, even through the untyped base call.
    EXPECT_THROW(System::Delegate::Combine(a, twice), sr::ScriptException);

    // A delegate over a declared method calls through its invoker.
    Func* viaMethod = Func::FromMethod(nullptr, sr::FindMethod(sr::ClassOf<Recorder>(), "Twice"));
    EXPECT_EQ(viaMethod->Invoke(21), 42);
    auto* args = sr::Array<System::Object*>::New(1);
    (*args)[0] = sr::Box<int16_t>(4); // converted to the parameter's Int32
    EXPECT_EQ(sr::Unbox<int32_t>(viaMethod->DynamicInvoke(args)), 8);
}

namespace
{
struct WithStatics : System::Object
{
    // Counts constructor runs. It is not declared to the runtime, so reading it from C++ starts
    // nothing.
    static inline int32_t s_Runs;
    static inline Node* s_Cached;
    static void StaticConstructor()
    {
        ++s_Runs;
        // The static is the only reference to this node, which makes it a test of static roots.
        s_Cached = sr::New<Node>();
        s_Cached->value = 99;
    }
};
}

TEST_F(CollectorTest, ClassConstructorThreadsAndHeapQueries)
{
    // Defined once per process; a repeated run finds its constructor run already.
    static sr::Class* const klass =
        sr::DefineClass<WithStatics, System::Object>(sr::GetOrCreateImage("GcTest.dll"), "GcTest", "WithStatics")
            .StaticField("s_Cached", &WithStatics::s_Cached)
            .ClassConstructor<&WithStatics::StaticConstructor>();
    // Also static, so it keeps the value from right after the definition, even when the test is
    // repeated in the same process.
    static const int runsWhenDefined = WithStatics::s_Runs;
    EXPECT_EQ(runsWhenDefined, 0); // defining the class does not run it
    sr::RunClassConstructor(klass);
    // The second call finds the constructor run and does nothing.
    sr::RunClassConstructor(klass);
    EXPECT_EQ(WithStatics::s_Runs, 1);
    sr::CollectGarbage();
    GcTest::Churn();
    EXPECT_EQ(WithStatics::s_Cached->value, 99); // statics are roots

    EXPECT_TRUE(sr::IsThreadAttached());
    // Both start with the wrong answer, so a thread that failed to write them would fail the
    // checks below.
    bool attachedInside = false, attachedBefore = true;
    std::thread([&] {
        attachedBefore = sr::IsThreadAttached();
        sr::ThreadAttachScope attach;
        attachedInside = sr::IsThreadAttached();
    }).join();
    EXPECT_FALSE(attachedBefore);
    EXPECT_TRUE(attachedInside);

    EXPECT_GT(sr::HeapUsedSize(), 0u);
    EXPECT_GE(sr::HeapReservedSize(), sr::HeapUsedSize());
    sr::SetTimeSliceNanoseconds(3000000);
    EXPECT_EQ(sr::GetTimeSliceNanoseconds(), 3000000);
    // A slice returns false when there is nothing left to do; the limit of four keeps the test
    // short otherwise.
    for (int i = 0; i < 4 && sr::CollectGarbageSlice(); ++i)
    {
    }
    EXPECT_EQ(sr::UserDataOffset(), 0u);
    klass->userData = klass;
    // The offset counts from the start of the class, so reading a pointer there must give back
    // what was stored in userData.
    EXPECT_EQ(*reinterpret_cast<void**>(reinterpret_cast<char*>(klass) + sr::UserDataOffset()), klass);
}

// The collector stops attached threads with signals. A thread busy when they
// come (here between the calls of a poll loop) takes them late, at its next
// library call; afterwards it must still take the next collection's signals,
// or that collection waits for it for ever.
TEST_F(CollectorTest, AThreadStoppedWhileBusyStillTakesTheNextStop)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> signalsBlocked{false};
    std::atomic<int> polls{0};
    std::thread busy([&] {
        sr::ThreadAttachScope attach;
        sem_t never;
        // Starts at 0 and is not posted, so sem_trywait below fails at once: a library call
        // without any waiting.
        sem_init(&never, 0, 0);
        sigset_t unblocked;
        // With a null set nothing is changed; the call just reads the current mask, as the
        // reference for later polls.
        pthread_sigmask(SIG_BLOCK, nullptr, &unblocked);
        while (!stop.load(std::memory_order_acquire) && !signalsBlocked.load())
        {
            // Time spent outside library calls, in which a stop signal is likely to arrive.
            for (int spin = 0; spin < 2000; ++spin)
                CpuRelax();
            sem_trywait(&never);
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            // Compares the ordinary signals, those below the real-time range, with the mask read
            // at the start. A difference means that a stop has left signals blocked.
            for (int sig = 1; sig < SIGRTMIN; ++sig)
                if (sigismember(&mask, sig) != sigismember(&unblocked, sig))
                    signalsBlocked = true;
            polls.fetch_add(1);
        }
        sem_destroy(&never);
    });
    // Collections begin once the thread has attached and finished a poll, so that the first one
    // already has to stop it.
    while (polls.load() == 0)
        std::this_thread::yield();
    int collections = 0;
    // Ends early when a blocked signal is seen, because another collection would then wait for a
    // thread that cannot answer.
    for (; collections < 60 && !signalsBlocked.load(); ++collections)
    {
        sr::CollectGarbage();
        // Lets the thread run a few polls, where a late stop would show.
        const int seen = polls.load();
        // Waits for three more polls, giving up after 1000 pauses of 0.1 ms, so a slow machine
        // cannot hang the test.
        for (int wait = 0; wait < 1000 && polls.load() < seen + 3 && !signalsBlocked.load(); ++wait)
        {
            timespec pause {0, 100000};
            nanosleep(&pause, nullptr);
        }
    }
    stop = true;
    busy.join();
    EXPECT_FALSE(signalsBlocked.load()) << "after collection " << collections;
}
