// Transform components on game objects: reparenting with its refusals and world
// position kept, sibling order, detaching, and the hierarchy block behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

namespace
{
class TransformObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineNoGraphics();
        InitializeEngineGraphics();
    }
    void TearDown() override
    {
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
    }
    Transform* Make(const char* name)
    {
        GameObject& go = CreateGameObject(name);
        m_Created.push_back(go.GetInstanceID());
        Transform* t = go.QueryTransform();
        EXPECT_NE(nullptr, t);
        return t;
    }
    // The block of t's tree lists the object tree in pre-order.
    static void ExpectConsistent(Transform& t)
    {
        Transform& root = t.GetRoot();
        const TransformAccess a = root.GetTransformAccess();
        ASSERT_NE(nullptr, a.hierarchy);
        ASSERT_EQ(0u, a.index);
        std::vector<Transform*> order;
        auto walk = [&](auto& self, Transform* x) -> void {
            order.push_back(x);
            for (int i = 0; i < x->GetChildrenCount(); ++i)
                self(self, &x->GetChild(i));
        };
        walk(walk, &root);
        ASSERT_EQ(order.size(), a.hierarchy->deepChildCount[0]);
        int32_t s = 0;
        for (Transform* x : order)
        {
            ASSERT_EQ(x, a.hierarchy->transforms[s]);
            ASSERT_EQ(TransformAccess({a.hierarchy, uint32_t(s)}), x->PeekTransformAccess());
            ASSERT_EQ(uint32_t(x->CountTransformsInSubtree()), a.hierarchy->deepChildCount[s]);
            s = a.hierarchy->nextIndices[s];
        }
        ASSERT_EQ(-1, s);
    }
    std::vector<int32_t> m_Created;
};

TEST_F(TransformObjectTest, ReparentKeepsWorldPositionAndRefusesCycles)
{
    Transform* a = Make("A");
    Transform* b = Make("B");
    Transform* c = Make("C");
    a->SetLocalPosition(Vector3f(1, 0, 0));
    a->SetLocalScale(Vector3f(2, 2, 2));
    b->SetLocalPosition(Vector3f(0, 5, 0));
    c->SetLocalPosition(Vector3f(0, 0, 3));
    ASSERT_TRUE(b->SetParent(a));
    ASSERT_TRUE(c->SetParent(b, Transform::kLocalPositionStays));
    ExpectConsistent(*c);
    EXPECT_EQ(a, &c->GetRoot());
    EXPECT_EQ(2, c->GetDepth());
    EXPECT_NEAR(5.0f, b->GetPosition().y, 1e-5f);
    // b kept its world values under a (scale 2), so its local scale became 0.5 and c,
    // which kept its local values, sits 3 units from b in world space.
    EXPECT_NEAR(0.5f, b->GetLocalScale().x, 1e-5f);
    EXPECT_NEAR(3.0f, c->GetPosition().z, 1e-4f);
    EXPECT_NEAR(5.0f, c->GetPosition().y, 1e-4f);

    EXPECT_TRUE(c->SetParent(b));   // the current parent: nothing to do
    EXPECT_FALSE(a->SetParent(c));  // a descendant
    EXPECT_FALSE(a->SetParent(a));

    const Vector3f before = c->GetPosition();
    ASSERT_TRUE(c->SetParent(nullptr));
    ExpectConsistent(*c);
    ExpectConsistent(*a);
    EXPECT_NEAR(before.x, c->GetPosition().x, 1e-4f);
    EXPECT_NEAR(before.z, c->GetPosition().z, 1e-4f);
    EXPECT_EQ(1u, a->GetTransformCountInHierarchy() - 1);
}

TEST_F(TransformObjectTest, SiblingOrderAndDetach)
{
    Transform* p = Make("P");
    Transform* x = Make("X");
    Transform* y = Make("Y");
    Transform* z = Make("Z");
    x->SetParent(p);
    y->SetParent(p);
    z->SetParent(p);
    x->SetSiblingIndex(10);
    EXPECT_EQ(x, &p->GetChild(2));
    ExpectConsistent(*p);
    z->SetSiblingIndex(0);
    EXPECT_EQ(z, &p->GetChild(0));
    ExpectConsistent(*p);
    p->SetLocalPosition(Vector3f(3, 0, 0));
    p->DetachChildren();
    EXPECT_EQ(0, p->GetChildrenCount());
    EXPECT_NEAR(3.0f, x->GetPosition().x, 1e-5f);
    EXPECT_EQ(nullptr, x->GetParent());
    ExpectConsistent(*x);
}

std::vector<TransformAccess> g_ParentEvents;
std::vector<TransformAccess> g_MoveEvents;
void OnParentEvent(const TransformAccess* t, uint32_t n) { g_ParentEvents.insert(g_ParentEvents.end(), t, t + n); }
void OnMoveEvent(const TransformAccess* t, uint32_t n) { g_MoveEvents.insert(g_MoveEvents.end(), t, t + n); }

TEST_F(TransformObjectTest, ParentChangeEventsWithinAndAcrossHierarchies)
{
    TransformHierarchyChangeDispatch& d = *GetTransformHierarchyChangeDispatch();
    TransformHierarchyChangeSystemHandle parentSystem = d.RegisterSystem("testParent", kHierarchyEventParentChanged, OnParentEvent);
    TransformHierarchyChangeSystemHandle moveSystem = d.RegisterSystem("testMove", kHierarchyEventMoved, OnMoveEvent);
    Transform* a = Make("A");
    Transform* b = Make("B");
    Transform* c = Make("C");
    b->SetParent(a);
    c->SetParent(a);
    TransformAccess ca = c->GetTransformAccess();
    d.SetTransformInterest(*ca.hierarchy, ca.index, parentSystem, true);
    d.SetTransformInterest(*ca.hierarchy, ca.index, moveSystem, true);
    g_ParentEvents.clear();
    g_MoveEvents.clear();
    c->SetParent(b);  // same hierarchy
    EXPECT_EQ(1u, g_ParentEvents.size());
    EXPECT_TRUE(g_MoveEvents.empty());
    c->SetParent(nullptr);  // into a hierarchy of its own
    EXPECT_EQ(2u, g_ParentEvents.size());
    ASSERT_EQ(1u, g_MoveEvents.size());
    EXPECT_EQ(c->GetTransformAccess(), g_MoveEvents[0]);
    // A transform without the bits is never reported.
    b->SetParent(nullptr);
    EXPECT_EQ(2u, g_ParentEvents.size());
    d.UnregisterSystem(parentSystem);
    d.UnregisterSystem(moveSystem);
}

TEST_F(TransformObjectTest, HasChangedFollowsSetters)
{
    Transform* t = Make("T");
    t->SetHasChanged(false);
    EXPECT_FALSE(t->GetHasChanged());
    t->SetLocalPosition(Vector3f(1, 2, 3));
    ASSERT_NE(0u, Transform::GetHasChangedMask());
    EXPECT_TRUE(t->GetHasChanged());
}

TEST_F(TransformObjectTest, TypeBoundInterestFollowsAddedAndRemovedComponents)
{
    size_t count = 0;
    MessageIdentifier** messages = GetMessageIdentifiers(count);
    bool declared = false;
    for (size_t i = 0; i < count; ++i)
        declared = declared || (messages[i] != nullptr && std::strcmp(messages[i]->messageName, "OnDidAddComponent") == 0);
    if (!declared)
        GTEST_SKIP() << "the component add and remove messages are not declared yet";
    TransformChangeDispatch& d = *GetTransformChangeDispatch();
    const TypeRecord* boxType = gameobject_test::EnableTableClass<kClassMeshFilter>();
    ASSERT_NE(nullptr, boxType);
    TransformChangeSystemHandle bound = d.RegisterSystemForType("testMeshFilterBound", boxType, kTransformChangePositionMask);
    Transform* t = Make("T");
    GameObject& go = t->GetGameObject();
    TransformAccess a = t->GetTransformAccess();
    EXPECT_FALSE(d.IsTransformInterested(*a.hierarchy, a.index, bound));
    core::string error;
    Sedge::Component* box = AddComponent(go, boxType, nullptr, &error);
    ASSERT_NE(nullptr, box) << error.c_str();
    a = t->GetTransformAccess();
    EXPECT_TRUE(d.IsTransformInterested(*a.hierarchy, a.index, bound));
    t->SetLocalPosition(Vector3f(4, 0, 0));
    EXPECT_NE(0u, a.hierarchy->systemChanged[a.index] & (uint64_t(1) << bound));
    DestroyObjectImmediate(box);
    a = t->GetTransformAccess();
    EXPECT_FALSE(d.IsTransformInterested(*a.hierarchy, a.index, bound));
    EXPECT_EQ(0u, a.hierarchy->systemChanged[a.index] & (uint64_t(1) << bound));
    d.UnregisterSystem(bound);
}

TEST_F(TransformObjectTest, CheckConsistencyRepairsRotation)
{
    Transform* t = Make("T");
    struct Case { Quaternionf in, out; };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 1}},
        {{0, 0, 0, 1.000001f}, {0, 0, 0, 1.000001f}},
        {{0, 0, 0, 3}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        t->SetSerializedLocalValues(Vector3f::zero, c.in, Vector3f::one);
        t->CheckConsistency();
        EXPECT_EQ(c.out, t->GetSerializedLocalRotation());
    }
}
}
