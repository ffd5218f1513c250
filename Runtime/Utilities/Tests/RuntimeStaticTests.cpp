/*
 * Checks the ordered list of initialiser nodes and the holder that creates its object when such a
 * list is walked. The fixture tests register nodes on a list of their own, walk it, and compare
 * the trace left by the callbacks. The holder tests drive Initialize and Destroy by hand, then let
 * the program-wide walk create two objects. The trace is shared state, so it is cleared before a
 * test that reads it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
std::vector<std::string> g_Trace;

// Register takes an untyped pointer and hands it back to the callback; here it carries the node's
// name as a C string, which is just read.
void Init(void* name) { g_Trace.push_back(std::string("init ") + static_cast<const char*>(name)); }
void Cleanup(void* name) { g_Trace.push_back(std::string("cleanup ") + static_cast<const char*>(name)); }

// Each test walks a list of its own, so the engine's statics are not touched.
struct RuntimeInitializerTest : ::testing::Test
{
    void SetUp() override { g_Trace.clear(); }
    void Add(RuntimeInitializerNode& node, int order, const char* name, bool withInit = true)
    {
        // A null init callback makes a node that has nothing to run at start but still takes part
        // in the cleanup.
        runtime_initializer_detail::Register(head, node, withInit ? &Init : nullptr, &Cleanup, order,
            const_cast<char*>(name));
    }
    RuntimeInitializerNode* head = nullptr;
};

TEST_F(RuntimeInitializerTest, InitialisersRunByOrderAndCleanupsInReverse)
{
    // Registered as 0, -2, 1, so neither the order of registration nor its reverse could give the
    // expected -2, 0, 1.
    RuntimeInitializerNode zero, minusTwo, one;
    Add(zero, 0, "0");
    Add(minusTwo, -2, "-2");
    Add(one, 1, "1");
    runtime_initializer_detail::CallInitializers(head);
    runtime_initializer_detail::CallCleanups(head);
    EXPECT_EQ(g_Trace, (std::vector<std::string>{ "init -2", "init 0", "init 1", "cleanup 1", "cleanup 0", "cleanup -2" }));
}

TEST_F(RuntimeInitializerTest, EqualOrdersRunByNodeAddress)
{
    // Array elements have rising addresses, which makes the expected order a, b, c certain
    // although c is registered first.
    RuntimeInitializerNode nodes[3];
    Add(nodes[2], 0, "c");
    Add(nodes[0], 0, "a");
    Add(nodes[1], 0, "b");
    runtime_initializer_detail::CallInitializers(head);
    EXPECT_EQ(g_Trace, (std::vector<std::string>{ "init a", "init b", "init c" }));
}

TEST_F(RuntimeInitializerTest, NodesWithoutInitAreCleanedUpAndLateNodesAreSkipped)
{
    RuntimeInitializerNode noInit, early, late;
    Add(noInit, 0, "noinit", false);
    Add(early, 0, "early");
    runtime_initializer_detail::CallInitializers(head);
    Add(late, 5, "late"); // registered after the initialisers ran
    runtime_initializer_detail::CallCleanups(head);
    // The three entries are one init and two cleanups: noInit has no init to trace, and late has
    // no cleanup due.
    EXPECT_EQ(g_Trace.size(), 3u);
    EXPECT_EQ(g_Trace[0], "init early");
    // Searched for rather than indexed: noInit and early share order 0, so their sequence depends
    // on where the compiler places the two locals.
    EXPECT_TRUE(std::find(g_Trace.begin(), g_Trace.end(), "cleanup noinit") != g_Trace.end());
    EXPECT_TRUE(std::find(g_Trace.begin(), g_Trace.end(), "cleanup late") == g_Trace.end());

    // A second initialisation runs only what has not run yet.
    g_Trace.clear();
    runtime_initializer_detail::CallInitializers(head);
    runtime_initializer_detail::CallInitializers(head);
    // After the cleanup, early may run again and late runs for the first time; the second call
    // adds nothing.
    EXPECT_EQ(g_Trace.size(), 2u);
}

TEST_F(RuntimeInitializerTest, UnregisterUnlinksHeadMiddleAndTail)
{
    RuntimeInitializerNode a, b, c, d;
    Add(a, 0, "a");
    Add(b, 1, "b");
    Add(c, 2, "c");
    Add(d, 3, "d");
    runtime_initializer_detail::Unregister(head, d); // head of the list
    runtime_initializer_detail::Unregister(head, b); // middle
    runtime_initializer_detail::Unregister(head, a); // tail
    runtime_initializer_detail::Unregister(head, a); // twice: harmless
    runtime_initializer_detail::CallInitializers(head);
    EXPECT_EQ(g_Trace, (std::vector<std::string>{ "init c" }));
}

// The count of live objects exposes both a second construction and a missed destruction.
struct Counted
{
    explicit Counted(MemLabelId l) : label(l) { ++alive; }
    ~Counted() { --alive; }
    MemLabelId label;
    static int alive;
};
int Counted::alive = 0;

TEST(RuntimeStatic, InitializeOnceDestroyAndNames)
{
    RuntimeStatic<Counted> holder(kMemManager, 16, "An area name that is forty characters!!", nullptr);
    EXPECT_EQ(holder.Get(), nullptr);
    // The expected text has 31 characters; the rest of the longer name is cut off.
    EXPECT_STREQ(holder.GetAreaName(), "An area name that is forty char");
    EXPECT_STREQ(holder.GetObjectName(), "");

    holder.Initialize();
    Counted* first = holder.Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(first->label, MemLabelId(kMemManager));
    // A repeated Initialize must keep the existing object, hence the same pointer and a count of
    // 1.
    holder.Initialize();
    EXPECT_EQ(holder.Get(), first);
    EXPECT_EQ(Counted::alive, 1);

    holder.Destroy();
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(Counted::alive, 0);
    holder.Destroy(); // nothing left: harmless

    holder.SetNames("Managers", "AllCameras");
    EXPECT_STREQ(holder.GetAreaName(), "Managers");
    EXPECT_STREQ(holder.GetObjectName(), "AllCameras");
}

struct Traced
{
    // The label tells the two holders apart, since the constructor receives nothing else.
    explicit Traced(MemLabelId label) { g_Trace.push_back(label == MemLabelId(kMemVR) ? "early" : "late"); }
};

TEST(RuntimeStatic, TheRuntimeInitialisersCreateItInItsOrder)
{
    // The early one lies at the higher address: equal orders would create it second.
    struct Pair
    {
        RuntimeStatic<Traced> late{kMemManager};
        RuntimeStatic<Traced> early{kMemVR, 16, nullptr, nullptr, -100};
    } pair;
    g_Trace.clear();
    // Nothing is registered by hand here: the holders joined the program-wide list when they were
    // constructed.
    CallRuntimeInitializers();
    EXPECT_EQ(g_Trace, (std::vector<std::string>{"early", "late"}));
    // No cleanup walk runs in this test, so the objects are destroyed before their holders leave
    // scope.
    pair.early.Destroy();
    pair.late.Destroy();
}
}
