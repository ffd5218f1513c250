/*
 * Checks which behaviours an update pass calls, and in what order, when they join, leave or are
 * destroyed before or during it. The fixture supplies a host game object and a log into which
 * behaviours write entries such as "a:Update". Tests change membership from inside a pass through
 * onUpdate, clear that hook, then run a second pass to see the lasting order. The managers are
 * shared by the tests, so behaviours still enabled after one test would be called in the next.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"

using namespace gameobject_test;

namespace
{
class BehaviourManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureEngine();
        m_Go = NewGameObject("Host");
    }
    // The behaviours write through a pointer to m_Log, so they must be gone before the fixture is.
    void TearDown() override { DestroyObjectHighLevel(m_Go); }

    TestBehaviour* Add(const std::string& name, int order = 0)
    {
        // The order is given at creation because appending to the active host already makes the
        // behaviour join.
        TestBehaviour* b = NewBehaviour(name, &m_Log, order);
        m_Go->AppendComponent(b);
        return b;
    }
    std::vector<std::string> UpdatePass()
    {
        // Drops entries of earlier passes, so the result holds this pass alone.
        m_Log.clear();
        GetBehaviourManager().Update();
        return m_Log;
    }

    GameObject* m_Go = nullptr;
    std::vector<std::string> m_Log;
};

TEST_F(BehaviourManagerTest, EnableStateFollowsFlagAndActivity)
{
    // TearDown destroys m_Go only, so this test has to destroy its own object.
    GameObject* inactive = NewGameObject("Inactive", false);
    TestBehaviour* b = NewBehaviour("b");
    b->SetEnabled(false); // not awake yet: only the flag
    EXPECT_FALSE(b->GetEnabled());
    EXPECT_FALSE(b->IsAddedToManagers());
    inactive->AppendComponent(b);
    b->SetEnabled(true);
    EXPECT_FALSE(b->IsAddedToManagers()); // inactive game object
    inactive->SetActive(true);
    EXPECT_TRUE(b->IsAddedToManagers());
    b->SetEnabled(true); // no change
    EXPECT_TRUE(b->IsAddedToManagers());
    b->SetEnabled(false);
    EXPECT_FALSE(b->IsAddedToManagers());
    EXPECT_FALSE(b->updateNode.IsInList());
    DestroyObjectHighLevel(inactive);
}

TEST_F(BehaviourManagerTest, ExecutionOrderThenJoinOrder)
{
    Add("late", 100);
    Add("first0", 0);
    Add("early", -100);
    Add("second0", 0);
    EXPECT_EQ(UpdatePass(), (std::vector<std::string>{"early:Update", "first0:Update", "second0:Update", "late:Update"}));
    // These passes bypass UpdatePass, so the log is cleared by hand.
    m_Log.clear();
    GetLateBehaviourManager().Update();
    EXPECT_EQ(m_Log.front(), "early:LateUpdate");
    m_Log.clear();
    GetFixedBehaviourManager().Update();
    EXPECT_EQ(m_Log.size(), 4u);
}

TEST_F(BehaviourManagerTest, ChangesDuringPass)
{
    TestBehaviour* a = Add("a");
    TestBehaviour* b = Add("b");
    TestBehaviour* c = Add("c", 50);
    c->SetEnabled(false);
    // A disables B (not yet called), disables itself, and enables C (later order).
    a->onUpdate = [&]() {
        b->SetEnabled(false);
        a->SetEnabled(false);
        c->SetEnabled(true);
    };
    // C does not run although its order, 50, was still ahead when A enabled it: joining takes
    // effect from the next pass.
    EXPECT_EQ(UpdatePass(), (std::vector<std::string>{"a:Update"}));
    a->onUpdate = nullptr;
    EXPECT_EQ(UpdatePass(), (std::vector<std::string>{"c:Update"}));
}

TEST_F(BehaviourManagerTest, LeaveAndRejoinDuringPassMovesToEnd)
{
    TestBehaviour* a = Add("a");
    Add("b");
    a->onUpdate = [&]() {
        a->SetEnabled(false);
        a->SetEnabled(true);
    };
    // A has rejoined behind B, yet is not called twice in one pass.
    EXPECT_EQ(UpdatePass(), (std::vector<std::string>{"a:Update", "b:Update"}));
    a->onUpdate = nullptr;
    EXPECT_EQ(UpdatePass(), (std::vector<std::string>{"b:Update", "a:Update"}));
}

TEST_F(BehaviourManagerTest, LeavesAndJoinsKeepTheOrderOfThoseThatStay)
{
    TestBehaviour* a = Add("a");
    Add("b");
    TestBehaviour* c = Add("c");
    TestBehaviour* d = Add("d");
    TestBehaviour* e = Add("e");
    TestBehaviour* f = Add("f");
    f->SetEnabled(false);
    // C drops one already called and one still to come, and a new one joins the
    // bucket: it waits for the next pass.
    c->onUpdate = [&]() {
        a->SetEnabled(false);
        e->SetEnabled(false);
        f->SetEnabled(true);
    };
    // A had its turn before C dropped it, E loses its turn, and F waits.
    EXPECT_EQ(UpdatePass(), (std::vector<std::string>{"a:Update", "b:Update", "c:Update", "d:Update"}));
    c->onUpdate = nullptr;
    EXPECT_EQ(UpdatePass(), (std::vector<std::string>{"b:Update", "c:Update", "d:Update", "f:Update"}));
    // Leaving between passes, once the gaps are closed, takes out that one alone.
    d->SetEnabled(false);
    EXPECT_EQ(UpdatePass(), (std::vector<std::string>{"b:Update", "c:Update", "f:Update"}));
    a->SetEnabled(true);
    e->SetEnabled(true);
    // Those that rejoin go to the end in the order they were enabled, not back to their old
    // places.
    EXPECT_EQ(UpdatePass(), (std::vector<std::string>{"b:Update", "c:Update", "f:Update", "a:Update", "e:Update"}));
}

TEST_F(BehaviourManagerTest, DestroyedDuringPassIsNotCalled)
{
    TestBehaviour* a = Add("a");
    TestBehaviour* b = Add("b");
    Add("c");
    a->onUpdate = [&]() { DestroyObjectImmediate(b); };
    // The destruction callbacks land between the updates because B is destroyed while A's update
    // is still running.
    EXPECT_EQ(UpdatePass(), (std::vector<std::string>{"a:Update", "b:Deactivate", "b:WillDestroy", "c:Update"}));
    a->onUpdate = nullptr;
    EXPECT_EQ(UpdatePass(), (std::vector<std::string>{"a:Update", "c:Update"}));
}

// Buckets longer than a pass reads ahead: each behaviour is called once in join order,
// and one disabled or destroyed during the pass is skipped wherever it sits.
TEST_F(BehaviourManagerTest, ALongBucketCallsEachOnceInOrderAndSkipsThoseThatLeave)
{
    struct Case
    {
        // Indices into the behaviours of the case; caller is the one whose update removes the
        // other two.
        int count, caller, disabled, destroyed; // -1: none
    };
    const Case cases[] = {
        {1, -1, -1, -1},
        {100, -1, -1, -1},
        {100, 2, 3, 90}, // the next one and one far ahead
        {100, 94, 99, 96}, // near the end: the last and one just ahead
        {100, 50, 10, 51}, // one already called and the next
        {100, 0, 99, 1}, // the first drops the last and the second
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " behaviours, " << c.caller << " disables " << c.disabled
                                        << " and destroys " << c.destroyed);
        GameObject* host = NewGameObject("Long");
        std::vector<TestBehaviour*> behaviours;
        const auto name = [](int i) { return "b" + std::to_string(i); };
        for (int i = 0; i < c.count; ++i)
        {
            behaviours.push_back(NewBehaviour(name(i), &m_Log));
            host->AppendComponent(behaviours.back());
        }
        std::vector<std::string> first, second;
        for (int i = 0; i < c.count; ++i)
        {
            const bool leaves = i == c.disabled || i == c.destroyed;
            // A leaver at or before the caller has already been called. With caller 50, disabled
            // 10 and destroyed 51, the first pass calls 10 but not 51, and the second calls
            // neither.
            if (!leaves || i <= c.caller)
                first.push_back(name(i) + ":Update");
            if (i == c.caller && c.destroyed >= 0)
            {
                first.push_back(name(c.destroyed) + ":Deactivate");
                first.push_back(name(c.destroyed) + ":WillDestroy");
            }
            if (!leaves)
                second.push_back(name(i) + ":Update");
        }
        if (c.caller >= 0)
            behaviours[size_t(c.caller)]->onUpdate = [&]() {
                behaviours[size_t(c.disabled)]->SetEnabled(false);
                DestroyObjectImmediate(behaviours[size_t(c.destroyed)]);
            };
        EXPECT_EQ(UpdatePass(), first);
        // The hook must go before the second pass, or it would destroy through a pointer to an
        // object that no longer exists.
        if (c.caller >= 0)
            behaviours[size_t(c.caller)]->onUpdate = nullptr;
        EXPECT_EQ(UpdatePass(), second);
        // Otherwise this case's behaviours would also be called in the passes of the next one.
        DestroyObjectHighLevel(host);
    }
}

TEST_F(BehaviourManagerTest, DeactivatingGameObjectLeavesManagers)
{
    Add("a");
    Add("b");
    // The behaviours' own enabled flags stay set, which is why reactivating the host alone brings
    // both back.
    m_Go->SetActive(false);
    EXPECT_TRUE(UpdatePass().empty());
    m_Go->SetActive(true);
    EXPECT_EQ(UpdatePass().size(), 2u);
}
}
