// A small scene driven through frames: behaviour passes, delayed calls on the
// time manager's clocks, cloning, and a delayed destroy.
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Instantiate.h"

using namespace gameobject_test;

namespace
{
// The user data is the log itself, owned by the test, so the call is scheduled without a cleanup.
// The name is read when the call runs.
int LogInvoke(Object* object, void* userData)
{
    static_cast<std::vector<std::string>*>(userData)->push_back(std::string("invoke:") + object->GetName());
    return 0;
}

class GameObjectSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureEngine();
        // Removes any fake clock, so the delayed calls follow the time that Frame advances.
        SetDelayedCallClocksOverride(nullptr);
        m_Previous = ManagerInstanceAt(kDelayedCallManager);
        m_Manager = Object::Produce<DelayedCallManager>();
        SetManagerInstance(kDelayedCallManager, m_Manager);
    }
    void TearDown() override
    {
        SetManagerInstance(kDelayedCallManager, m_Previous);
        DestroyObjectHighLevel(m_Manager);
    }
    // One frame in player-loop order.
    void Frame()
    {
        // Time moves first, by 0.1 s, so every pass of the frame sees the same clock. The dynamic
        // pass runs twice, after Update and after LateUpdate, which gives a repeating call that is
        // behind two chances per frame to catch up.
        GetTimeManager().NextFrame(0.1);
        m_Manager->Update(kRunStartupFrame);
        GetBehaviourManager().Update();
        m_Manager->Update(kRunDynamicFrameRate);
        GetLateBehaviourManager().Update();
        m_Manager->Update(kRunDynamicFrameRate);
        m_Manager->Update(kEndOfFrame);
    }

    Object* m_Previous = nullptr;
    DelayedCallManager* m_Manager = nullptr;
};

TEST_F(GameObjectSceneTest, FramesCloneAndDelayedDestroy)
{
    std::vector<std::string> log;
    GameObject* root = NewGameObject("Root");
    TestBehaviour* counter = NewBehaviour("counter", &log);
    root->AppendComponent(counter);
    // Appended after counter but with execution order -5, so it updates first while staying second
    // in the component list. The checks below rely on both orders.
    TestBehaviour* second = NewBehaviour("second", &log, -5);
    root->AppendComponent(second);
    // Frames end at 0.1, 0.2, 0.3, 0.4 and 0.5 s after the start, so the call due at 0.25 runs in
    // the third frame and the one due at 0.45 in the fifth.
    m_Manager->CallDelayed(&LogInvoke, root->GetInstanceID(), &log, nullptr, kRunDynamicFrameRate, 0.25f, 0.2f);
    // Drops whatever attaching the behaviours has logged, so that log[0] belongs to the first
    // frame.
    log.clear();

    for (int i = 0; i < 5; ++i)
        Frame();
    // Per frame: the earlier execution order first, Update before LateUpdate;
    // the repeating invocation (first due 0.25 s after start) runs in frame passes.
    auto count = [&](const std::string& what) { return std::count(log.begin(), log.end(), what); };
    EXPECT_EQ(count("counter:Update"), 5);
    EXPECT_EQ(count("counter:LateUpdate"), 5);
    EXPECT_EQ(log[0], "second:Update");
    EXPECT_EQ(log[1], "counter:Update");
    EXPECT_EQ(log[2], "second:LateUpdate");
    // Due at 0.25, 0.45; the clock reads 0.5 at the fifth frame.
    EXPECT_EQ(count("invoke:Root"), 2);

    // Clone: "(Clone)" appended, the clone's behaviours are its own (TestBehaviour
    // is not a producible class, so the clone carries what can be cloned).
    GameObject* clone = static_cast<GameObject*>(CloneObject(*root));
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetName(), "Root(Clone)");
    const int32_t cloneID = clone->GetInstanceID();

    // Delayed destroy of the root: alive until the next pass, then gone with its
    // behaviours; the pending invocation is dropped.
    const int32_t rootID = root->GetInstanceID();
    const int32_t counterID = counter->GetInstanceID();
    QueueDelayedDestroy(root, 0.0f);
    EXPECT_TRUE(IsAlive(rootID));
    log.clear();
    Frame();
    EXPECT_FALSE(IsAlive(rootID));
    EXPECT_FALSE(IsAlive(counterID));
    // Deactivation of both behaviours, then their destroy notices, in list order.
    std::vector<std::string> teardown;
    // The behaviours still get their Update in this frame, before the dynamic pass destroys the
    // root, so those entries are filtered out.
    for (const std::string& s : log)
        if (s.find("Deactivate") != std::string::npos || s.find("WillDestroy") != std::string::npos)
            teardown.push_back(s);
    // List order and not execution order: counter comes first in spite of second's -5.
    EXPECT_EQ(teardown, (std::vector<std::string>{"counter:Deactivate", "second:Deactivate", "counter:WillDestroy", "second:WillDestroy"}));
    log.clear();
    Frame();
    EXPECT_TRUE(log.empty());
    // The repeating invocation would otherwise stay queued for good; it goes because its target is
    // gone.
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
    EXPECT_TRUE(IsAlive(cloneID));
    DestroyObjectHighLevel(clone);
}
}

#include "Runtime/Transform/Transform.h"

namespace
{
// Compares each axis with a small tolerance, because positions pass through float transform
// arithmetic.
void ExpectNear(const Vector3f& a, const Vector3f& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(GameObjectSceneTest, ThreeLevelHierarchy)
{
    const TypeRecord* meshFilter = EnableTableClass<kClassMeshFilter>();
    std::vector<std::string> log;
    GameObject* root = &CreateGameObject("Root");
    GameObject* child = &CreateGameObject("Child");
    GameObject* grand = &CreateGameObject("Grand");
    Transform* rootT = root->QueryTransform();
    Transform* childT = child->QueryTransform();
    Transform* grandT = grand->QueryTransform();
    ASSERT_TRUE(rootT && childT && grandT);
    ASSERT_EQ(root->GetComponentIndex(rootT), 0);
    childT->SetParent(rootT, Transform::kLocalPositionStays);
    grandT->SetParent(childT, Transform::kLocalPositionStays);
    // Set after parenting, so these are offsets from each parent. With no rotation or scale they
    // simply add up: (1,0,0) + (0,2,0) + (0,0,3) gives (1,2,3).
    rootT->SetLocalPosition(Vector3f(1, 0, 0));
    childT->SetLocalPosition(Vector3f(0, 2, 0));
    grandT->SetLocalPosition(Vector3f(0, 0, 3));
    ExpectNear(grandT->GetPosition(), Vector3f(1, 2, 3));

    TestBehaviour* rb = NewBehaviour("root", &log);
    TestBehaviour* cb = NewBehaviour("child", &log);
    TestBehaviour* gb = NewBehaviour("grand", &log);
    root->AppendComponent(rb);
    child->AppendComponent(cb);
    grand->AppendComponent(gb);
    // An internal reference (to the child game object) and an external one.
    TableComponent* refs = static_cast<TableComponent*>(AddComponent(*root, meshFilter, nullptr, nullptr));
    ASSERT_NE(refs, nullptr);
    refs->ref = PPtr<Object>(child);
    TableComponent* external = static_cast<TableComponent*>(AddComponent(*grand, meshFilter, nullptr, nullptr));
    // The manager lies outside the tree, so a clone must keep pointing to the same object. The
    // reference to child, in contrast, has to move to the cloned child.
    external->ref = PPtr<Object>(m_Manager);

    log.clear();
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(std::count(log.begin(), log.end(), "grand:Update"), 5);
    // All three have the same execution order, so they update in the order in which they were
    // appended.
    EXPECT_EQ((std::vector<std::string>(log.begin(), log.begin() + 3)),
        (std::vector<std::string>{"root:Update", "child:Update", "grand:Update"}));

    // Deactivation tells children first; activation wakes after the whole walk.
    log.clear();
    root->SetActive(false);
    EXPECT_EQ(log, (std::vector<std::string>{"grand:Deactivate", "child:Deactivate", "root:Deactivate"}));
    EXPECT_FALSE(grand->IsActiveInHierarchy());
    // The object's own flag is untouched. Only the state derived from its parents changes, which
    // is why reactivating the root brings the whole tree back.
    EXPECT_TRUE(grand->IsActive());
    log.clear();
    root->SetActive(true);
    EXPECT_EQ(log, (std::vector<std::string>{"grand:Awake8", "child:Awake8", "root:Awake8"}));
    EXPECT_TRUE(grand->IsActiveInHierarchy());
    EXPECT_EQ(grand->FindComponentInSelfOrParents(Behaviour::GetTypeStatic()), gb);
    // The search begins at the object itself: grand finds its own mesh filter, while child has
    // none and gets the root's.
    EXPECT_EQ(grand->FindComponentInSelfOrParents(meshFilter), external);
    EXPECT_EQ(child->FindComponentInSelfOrParents(meshFilter), refs);

    // Reparent keeping the world position.
    ASSERT_TRUE(grandT->SetParent(rootT, Transform::kWorldPositionStays));
    ExpectNear(grandT->GetPosition(), Vector3f(1, 2, 3));
    // The root is at (1,0,0), so keeping the world position (1,2,3) needs a local position of
    // (0,2,3): child's former offset is absorbed.
    ExpectNear(grandT->GetLocalPosition(), Vector3f(0, 2, 3));
    Frame();

    // Clone the tree.
    Object* cloneResult = CloneObject(*root);
    ASSERT_NE(cloneResult, nullptr);
    GameObject* clone = static_cast<GameObject*>(cloneResult);
    const int32_t cloneID = clone->GetInstanceID();
    EXPECT_STREQ(clone->GetName(), "Root(Clone)");
    Transform* cloneT = clone->QueryTransform();
    ASSERT_NE(cloneT, nullptr);
    // Two, because the reparenting made grand a sibling of child. The clone keeps the sibling
    // order, which the two indexes below rely on.
    ASSERT_EQ(cloneT->GetChildrenCount(), 2);
    GameObject* cloneChild = cloneT->GetChild(0).GetGameObjectPtr();
    GameObject* cloneGrand = cloneT->GetChild(1).GetGameObjectPtr();
    EXPECT_STREQ(cloneChild->GetName(), "Child");
    EXPECT_STREQ(cloneGrand->GetName(), "Grand");
    EXPECT_NE(cloneChild, child);
    ExpectNear(cloneT->GetChild(1).GetPosition(), Vector3f(1, 2, 3));
    ExpectNear(cloneT->GetChild(0).GetPosition(), Vector3f(1, 2, 0));
    TableComponent* cloneRefs = static_cast<TableComponent*>(clone->FindComponentOfType(meshFilter));
    ASSERT_NE(cloneRefs, nullptr);
    // A reference into the cloned tree is redirected to the matching copy; left alone, it would
    // still lead to the original child.
    EXPECT_EQ(cloneRefs->ref.GetInstanceID(), cloneChild->GetInstanceID());
    TableComponent* cloneExternal = static_cast<TableComponent*>(cloneGrand->FindComponentOfType(meshFilter));
    ASSERT_NE(cloneExternal, nullptr);
    EXPECT_EQ(cloneExternal->ref.GetInstanceID(), m_Manager->GetInstanceID());
    EXPECT_TRUE(cloneGrand->IsActiveInHierarchy());

    // Destroy the original parent through a delayed destroy.
    const int32_t rootID = root->GetInstanceID(), childID = child->GetInstanceID(), grandID = grand->GetInstanceID();
    QueueDelayedDestroy(root, 0.0f);
    EXPECT_TRUE(IsAlive(rootID));
    log.clear();
    Frame();
    EXPECT_FALSE(IsAlive(rootID));
    EXPECT_FALSE(IsAlive(childID));
    EXPECT_FALSE(IsAlive(grandID));
    std::vector<std::string> teardown;
    for (const std::string& s : log)
        if (s.find("Update") == std::string::npos)
            teardown.push_back(s);
    // The tree is now flat, so child and grand are deactivated in sibling order, then the root.
    // The destroy notices run the other way, parent before children. The filter on "Update" also
    // removes the LateUpdate entries.
    EXPECT_EQ(teardown, (std::vector<std::string>{"child:Deactivate", "grand:Deactivate", "root:Deactivate",
                            "root:WillDestroy", "child:WillDestroy", "grand:WillDestroy"}));
    // The clone is untouched.
    ASSERT_TRUE(IsAlive(cloneID));
    // The clone's transforms are read after the original tree has gone, which shows that they
    // don't depend on the original's parents.
    ExpectNear(cloneT->GetChild(1).GetPosition(), Vector3f(1, 2, 3));
    DestroyObjectImmediate(clone);
    EXPECT_FALSE(IsAlive(cloneID));
}
}
