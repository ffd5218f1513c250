// Transform components on game objects: reparenting with its refusals and world
// position kept, sibling order, detaching, and the hierarchy block behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformAccessArray.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

namespace
{
// Tests drive live transforms through parenting, sibling order, scene roots, change events, access
// arrays, consistency repair and serialization, then compare what the objects report with the
// hierarchy block that stores them. The fixture supplies both halves: Make creates a game object
// and hands out its transform, and ExpectConsistent walks the object tree and the block side by
// side. Tests that listen for events collect them in file-level vectors, which they clear just
// before the step being measured. Listeners and systems are registered with shared managers, so
// each such test unregisters its own at the end.
class TransformObjectTest : public EngineObjectTest
{
protected:
    // Records the instance ID of the new object in m_Created and returns its transform. The null
    // check is an EXPECT because the fatal ASSERT form cannot be used in a function that returns a
    // value.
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
        // Starts from the root whichever transform was passed in, so a call on a leaf checks its
        // whole tree. A failed ASSERT here returns from this helper alone; the calling test
        // carries on.
        Transform& root = t.GetRoot();
        const TransformAccess a = root.GetTransformAccess();
        ASSERT_NE(nullptr, a.hierarchy);
        ASSERT_EQ(0u, a.index);
        std::vector<Transform*> order;
        // A lambda cannot name itself, so it receives itself as the first argument in order to
        // recurse. Pushing x before its children gives the pre-order that the block is compared
        // with.
        auto walk = [&](auto& self, Transform* x) -> void {
            order.push_back(x);
            for (int i = 0; i < x->GetChildrenCount(); ++i)
                self(self, &x->GetChild(i));
        };
        walk(walk, &root);
        // The count in slot 0 includes the root itself: a lone transform gives 1, and a root with
        // two children gives 3.
        ASSERT_EQ(order.size(), a.hierarchy->deepChildCount[0]);
        int32_t s = 0;
        for (Transform* x : order)
        {
            // The slot s comes from following nextIndices from 0, not from counting up, so slot
            // numbers need not rise along the walk. Each transform is checked both ways: the slot
            // points to it, and it holds that slot as its own address.
            ASSERT_EQ(x, a.hierarchy->transforms[s]);
            ASSERT_EQ(TransformAccess({a.hierarchy, uint32_t(s)}), x->PeekTransformAccess());
            ASSERT_EQ(uint32_t(x->CountTransformsInSubtree()), a.hierarchy->deepChildCount[s]);
            s = a.hierarchy->nextIndices[s];
        }
        // The chain has to end exactly where the object walk ends; another value here means that
        // the block links more slots than the tree has transforms.
        ASSERT_EQ(-1, s);
    }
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
    // World position (0, 5, 0) under a parent at (1, 0, 0) with scale 2 becomes local ((0 - 1) /
    // 2, 5 / 2, 0) = (-0.5, 2.5, 0).
    ASSERT_TRUE(b->SetParent(a));
    ASSERT_TRUE(c->SetParent(b, Transform::kLocalPositionStays));
    ExpectConsistent(*c);
    EXPECT_EQ(a, &c->GetRoot());
    // Depth counts the steps up to the root: a is 0, b is 1 and c is 2.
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

    // c is at world (0, 5, 3) here. Detaching has to rewrite its local values to keep that place,
    // since the parents that contributed the 5 are gone.
    const Vector3f before = c->GetPosition();
    ASSERT_TRUE(c->SetParent(nullptr));
    ExpectConsistent(*c);
    // The detach splits one block in two, so both the new one and the one left behind are checked.
    ExpectConsistent(*a);
    EXPECT_NEAR(before.x, c->GetPosition().x, 1e-4f);
    EXPECT_NEAR(before.z, c->GetPosition().z, 1e-4f);
    // The hierarchy count includes the root, so a with its one remaining descendant b gives 2 - 1
    // = 1.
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
    // An index past the end means the last place: with three children, 10 lands at 2 and the order
    // x, y, z becomes y, z, x. Moving z to 0 below then gives z, y, x.
    x->SetSiblingIndex(10);
    EXPECT_EQ(x, &p->GetChild(2));
    ExpectConsistent(*p);
    z->SetSiblingIndex(0);
    EXPECT_EQ(z, &p->GetChild(0));
    ExpectConsistent(*p);
    // Moving the parent after the children were attached carries them to world x = 3 while their
    // local position stays 0. The 3 read after the detach therefore shows that world positions are
    // kept.
    p->SetLocalPosition(Vector3f(3, 0, 0));
    p->DetachChildren();
    EXPECT_EQ(0, p->GetChildrenCount());
    EXPECT_NEAR(3.0f, x->GetPosition().x, 1e-5f);
    EXPECT_EQ(nullptr, x->GetParent());
    ExpectConsistent(*x);
}

// The callbacks receive just an address and a count, with no place for a test's own data, so their
// results are gathered at file level.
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
    // Interest belongs to a slot in a particular hierarchy, so the address is taken after both
    // SetParent calls; joining a's hierarchy gives c a new one.
    TransformAccess ca = c->GetTransformAccess();
    d.SetTransformInterest(*ca.hierarchy, ca.index, parentSystem, true);
    d.SetTransformInterest(*ca.hierarchy, ca.index, moveSystem, true);
    g_ParentEvents.clear();
    g_MoveEvents.clear();
    c->SetParent(b);  // same hierarchy
    EXPECT_EQ(1u, g_ParentEvents.size());
    EXPECT_TRUE(g_MoveEvents.empty());
    // Interest was set once, on the old slot, yet both systems still report c: its interest bits
    // travel with it into the new hierarchy. The move event carries the new address, not the one
    // it left.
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
    // Clears the flag first, so that the true read at the end can come from the position setter
    // alone.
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
    // Skips before any system is registered, so leaving early needs no cleanup.
    if (!declared)
        GTEST_SKIP() << "the component add and remove messages are not declared yet";
    TransformChangeDispatch& d = *GetTransformChangeDispatch();
    const TypeRecord* boxType = gameobject_test::EnableTableClass<kClassMeshFilter>();
    ASSERT_NE(nullptr, boxType);
    TransformChangeSystemHandle bound = d.RegisterSystemForType("testMeshFilterBound", boxType, kTransformChangePositionMask);
    Transform* t = Make("T");
    GameObject& go = t->GetGameObject();
    // The address is read again after the component is added and again after it is destroyed, so
    // the checks do not depend on the slot staying put.
    TransformAccess a = t->GetTransformAccess();
    EXPECT_FALSE(d.IsTransformInterested(*a.hierarchy, a.index, bound));
    core::string error;
    Sedge::Component* box = AddComponent(go, boxType, nullptr, &error);
    ASSERT_NE(nullptr, box) << error.c_str();
    a = t->GetTransformAccess();
    EXPECT_TRUE(d.IsTransformInterested(*a.hierarchy, a.index, bound));
    t->SetLocalPosition(Vector3f(4, 0, 0));
    // Each system owns one bit of the slot's 64-bit mask, chosen by its handle: handle 3 tests 8.
    // The 1 is widened before the shift because shifting a plain int by 32 or more is undefined.
    EXPECT_NE(0u, a.hierarchy->systemChanged[a.index] & (uint64_t(1) << bound));
    DestroyObjectImmediate(box);
    a = t->GetTransformAccess();
    EXPECT_FALSE(d.IsTransformInterested(*a.hierarchy, a.index, bound));
    // The position change above was still pending, so losing the component must clear the change
    // bit as well as the interest.
    EXPECT_EQ(0u, a.hierarchy->systemChanged[a.index] & (uint64_t(1) << bound));
    d.UnregisterSystem(bound);
}

TEST_F(TransformObjectTest, RebuiltHierarchyGivesEachTransformItsOwnBoundInterest)
{
    TransformChangeDispatch& d = *GetTransformChangeDispatch();
    const TypeRecord* boxType = gameobject_test::EnableTableClass<kClassMeshFilter>();
    ASSERT_NE(nullptr, boxType);
    TransformChangeSystemHandle bound = d.RegisterSystemForType("testRebuildBound", boxType, kTransformChangePositionMask);
    // Runs of like siblings and changes between them.
    const bool withBox[] = {false, true, true, false, false, true};
    Transform* root = Make("Root");
    std::vector<Transform*> children;
    for (bool box : withBox)
    {
        Transform* t = Make("Child");
        ASSERT_TRUE(t->SetParent(root));
        core::string error;
        if (box)
        {
            ASSERT_NE(nullptr, AddComponent(t->GetGameObject(), boxType, nullptr, &error)) << error.c_str();
        }
        children.push_back(t);
    }
    // Dropping the block and building it again from the objects gives new slots, so interest has
    // to be worked out afresh for each child. The pattern of boxes covers all four steps between
    // neighbours: without to with, with to with, with to without, and without to without.
    root->ClearHierarchy();
    root->RebuildHierarchyForRoot();
    ExpectConsistent(*root);
    for (size_t i = 0; i < children.size(); ++i)
    {
        const TransformAccess a = children[i]->GetTransformAccess();
        EXPECT_EQ(withBox[i], d.IsTransformInterested(*a.hierarchy, a.index, bound)) << i;
    }
    d.UnregisterSystem(bound);
}

TEST_F(TransformObjectTest, CheckConsistencyRepairsRotation)
{
    Transform* t = Make("T");
    struct Case { Quaternionf in, out; };
    // A zero rotation becomes identity, a length of 3 is normalised to 1, and a length off by
    // about a millionth is expected back unchanged instead of being renormalised.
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

TEST_F(TransformObjectTest, CheckConsistencyRepairsChildLists)
{
    // Lists of 16 or more children search for repeats another way than short ones.
    struct Case
    {
        const char* name;
        int children;
        std::vector<int> stored;   // indices of the children; -1 is an entry that did not load
        std::vector<int> repaired;
        std::vector<std::string> errors;
    };
    // Builds the half-open run from..to-1 followed by tail: range(0, 20, {5, 5}) is 0 to 19, then
    // 5 and 5, which makes 22 entries.
    auto range = [](int from, int to, std::vector<int> tail = {}) {
        std::vector<int> v;
        for (int i = from; i < to; ++i)
            v.push_back(i);
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    const std::string repeated = "CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent";
    const std::string unloaded = "CheckConsistency: Transform child can't be loaded";
    std::vector<int> longWithout7 = range(0, 20);
    longWithout7.erase(longWithout7.begin() + 7);
    // Child 7 still has the parent but is absent from its list. The repair puts it at the end, not
    // back in its old place, and logs nothing.
    std::vector<int> appended7 = longWithout7;
    appended7.push_back(7);
    // The first occurrence of a repeated child is the one kept. Extra links give a single message
    // however many are removed, while each unloaded entry logs its own, after the one about
    // repeats.
    const Case cases[] = {
        {"short, one child three times", 3, {0, 1, 0, 2, 0}, {0, 1, 2}, {repeated}},
        {"long, one child three times", 20, range(0, 20, {5, 5}), range(0, 20), {repeated}},
        {"long, no repeats", 20, range(0, 20), range(0, 20), {}},
        {"long, a child missing from it", 20, longWithout7, appended7, {}},
        {"short, an entry that did not load", 3, {0, -1, 1, 2}, {0, 1, 2}, {unloaded}},
        {"long, unloaded entries and a repeat", 20, range(0, 20, {-1, 3, -1}), range(0, 20), {repeated, unloaded, unloaded}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Transform* parent = Make("Parent");
        std::vector<Transform*> children;
        for (int i = 0; i < c.children; ++i)
        {
            children.push_back(Make("Child"));
            ASSERT_TRUE(children.back()->SetParent(parent));
        }
        // This is a reference to the parent's own list, so the edits below damage it directly
        // while the children keep their parent links. The repaired result is read back through the
        // same reference.
        dynamic_array<Transform*>& list = parent->GetStoredChildrenForTests();
        list.clear();
        for (int i : c.stored)
            list.push_back(i >= 0 ? children[size_t(i)] : nullptr);

        // Created after the setup, so that the messages compared below come from the consistency
        // checks.
        TestLogCapture log;
        // Children first and last, in both orders: a child already listed is never listed again.
        for (size_t i = children.size(); i-- > 0;)
            children[i]->CheckConsistency();
        parent->CheckConsistency();
        for (Transform* child : children)
            child->CheckConsistency();

        std::vector<Transform*> expected;
        for (int i : c.repaired)
            expected.push_back(children[size_t(i)]);
        EXPECT_EQ(expected, std::vector<Transform*>(list.begin(), list.end()));
        EXPECT_EQ(c.errors, log.messages);
        // Back to the order the hierarchy block holds.
        list.clear();
        // Without this, the case that appends child 7 would fail the check below: the list would
        // have it last, while the block still holds it between 6 and 8.
        for (Transform* child : children)
            list.push_back(child);
        ExpectConsistent(*parent);
    }
}

struct SceneChange
{
    GameObject* go;
    SedgeScene* newScene;
    SedgeScene* oldScene;
};
std::vector<SceneChange> g_SceneChanges;
void RecordSceneChange(GameObject* go, SedgeScene* newScene, SedgeScene* oldScene)
{
    g_SceneChanges.push_back({go, newScene, oldScene});
}

// Copies the roots into a std::vector so that whole lists can be compared, order included.
std::vector<Transform*> Roots(const SedgeScene& scene)
{
    dynamic_array<Transform*> roots(kMemTempAlloc);
    scene.GetRoots(roots);
    return std::vector<Transform*>(roots.begin(), roots.end());
}

TEST_F(TransformObjectTest, SceneRootListFollowsParenting)
{
    RuntimeSceneManager& manager = GetSceneManager();
    SedgeScene* first = manager.CreateScene("First");
    AddGameObjectSceneChangedListener(&RecordSceneChange);
    g_SceneChanges.clear();

    Transform* a = Make("A");
    Transform* child = Make("Child");
    // Each new object reports one change, from no scene to the scene it joins.
    ASSERT_EQ(2u, g_SceneChanges.size());
    EXPECT_EQ(&a->GetGameObject(), g_SceneChanges[0].go);
    EXPECT_EQ(first, g_SceneChanges[0].newScene);
    EXPECT_EQ(nullptr, g_SceneChanges[0].oldScene);
    EXPECT_EQ(std::vector<Transform*>({a, child}), Roots(*first));

    // New roots go to the scene loaded last.
    SedgeScene* second = manager.CreateScene("Second");
    Transform* b = Make("B");
    EXPECT_EQ(second, b->GetScene());
    EXPECT_EQ(std::vector<Transform*>({b}), Roots(*second));

    g_SceneChanges.clear();
    ASSERT_TRUE(child->SetParent(a));  // same scene: no change reported
    EXPECT_TRUE(g_SceneChanges.empty());
    EXPECT_EQ(first, child->GetScene());
    EXPECT_EQ(std::vector<Transform*>({a}), Roots(*first));

    // Moving under a parent in another scene reports one change and takes b off the second scene's
    // root list without adding it to the first's, since b is no longer a root.
    ASSERT_TRUE(b->SetParent(child));  // into the other scene's tree
    ASSERT_EQ(1u, g_SceneChanges.size());
    EXPECT_EQ(first, g_SceneChanges[0].newScene);
    EXPECT_EQ(second, g_SceneChanges[0].oldScene);
    EXPECT_TRUE(Roots(*second).empty());

    ASSERT_TRUE(b->SetParent(nullptr));  // stays in the scene of its last tree
    EXPECT_EQ(std::vector<Transform*>({a, b}), Roots(*first));
    EXPECT_EQ(first, b->GetScene());
    EXPECT_TRUE(b->IsSceneRoot());
    EXPECT_FALSE(child->IsSceneRoot());

    DestroyObjectImmediate(&a->GetGameObject());
    EXPECT_EQ(std::vector<Transform*>({b}), Roots(*first));

    // The listener is removed before the scenes are unloaded, so nothing is recorded during the
    // teardown. b outlives its scene and then reports none.
    RemoveGameObjectSceneChangedListener(&RecordSceneChange);
    manager.UnloadScene(second);
    manager.UnloadScene(first);
    EXPECT_EQ(nullptr, b->GetScene());
}

TEST_F(TransformObjectTest, AccessArrayEntriesFollowMovesClearsAndDestroys)
{
    Transform* a = Make("A");
    Transform* b = Make("B");
    Transform* c = Make("C");
    ASSERT_TRUE(c->SetParent(b));
    TransformAccessArray array;
    array.Add(*c);
    array.Add(*a);
    EXPECT_EQ(c->GetTransformAccess(), array.GetAccess(0));
    EXPECT_FALSE(array.IsChanged());

    // b's tree moves into a's hierarchy: c's entry holds its new address.
    ASSERT_TRUE(b->SetParent(a));
    EXPECT_TRUE(array.IsChanged());
    EXPECT_EQ(c->GetTransformAccess(), array.GetAccess(0));
    EXPECT_EQ(a->GetTransformAccess().hierarchy, array.GetAccess(0).hierarchy);
    ExpectConsistent(*a);

    // A cleared hierarchy leaves empty entries and keeps the records.
    array.ClearChanged();
    // Kept as a number because c is destroyed along with b further down, and its registry entries
    // are still counted after that.
    const int32_t cID = c->GetInstanceID();
    a->ClearHierarchy();
    EXPECT_TRUE(array.IsChanged());
    EXPECT_TRUE(array.GetAccess(0).IsNull());
    EXPECT_TRUE(array.GetAccess(1).IsNull());
    EXPECT_TRUE(IsTransformAccessCleared(cID));
    EXPECT_EQ(1u, CountTransformAccessRegistryEntries(cID));
    // Waking the root builds the cleared hierarchy again, which gives c an address to be added
    // with below.
    a->AwakeFromLoad(kDefaultAwakeFromLoad);
    ExpectConsistent(*a);

    // Re-adding after the rebuild listens again; destroying empties and forgets.
    array.RemoveAtSwapBack(0);
    EXPECT_EQ(a->GetInstanceID(), array.GetInstanceID(0));
    array.Add(*c);
    EXPECT_FALSE(IsTransformAccessCleared(cID));
    EXPECT_EQ(c->GetTransformAccess(), array.GetAccess(1));
    array.ClearChanged();
    // Destroying b takes its child c with it. The array keeps its length and c's entry turns null,
    // while a's registration is untouched.
    DestroyObjectImmediate(&b->GetGameObject());
    EXPECT_TRUE(array.IsChanged());
    EXPECT_TRUE(array.GetAccess(1).IsNull());
    EXPECT_EQ(0u, CountTransformAccessRegistryEntries(cID));
    EXPECT_EQ(1u, CountTransformAccessRegistryEntries(a->GetInstanceID()));
}

TEST_F(TransformObjectTest, TypeTreeAndTolerantRead)
{
    Transform* parent = Make("P");
    Transform* t = Make("T");
    ASSERT_TRUE(t->SetParent(parent));
    t->SetLocalPosition(Vector3f(1, 2, 3));
    t->SetLocalScale(Vector3f(2, 2, 2));

    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        t->BuildTypeTree(builder);
    }
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t metaFlags;
        int children;
    };
    const Field expected[] = {
        {"m_LocalRotation", "Quaternionf", 0, 4},
        {"m_LocalPosition", "Vector3f", 0, 3},
        {"m_LocalScale", "Vector3f", 0, 3},
        {"m_Children", "vector", 65, 1},
        {"m_Father", "PPtr<Transform>", 1, 2},
    };
    // Fields that come before m_LocalRotation are passed over; from there the expected rows must
    // follow one another as direct siblings, in this order.
    TypeTreeCursor c = tree.Root().FirstChild();
    while (c && std::strcmp(c.GetName(), "m_LocalRotation") != 0)
        c = c.NextSibling();
    for (const Field& f : expected)
    {
        ASSERT_FALSE(c.IsNull()) << f.name;
        EXPECT_STREQ(f.name, c.GetName());
        EXPECT_STREQ(f.type, c.GetTypeName()) << f.name;
        // Only the bits named in the row are compared, so other flags may be set freely; a row
        // with 0 checks nothing here.
        EXPECT_EQ(f.metaFlags, c.GetNode().m_MetaFlag & f.metaFlags) << f.name;
        EXPECT_EQ(f.children, c.ChildCount()) << f.name;
        c = c.NextSibling();
    }

    // An object copy carries no links; the values read into a live transform reach
    // its hierarchy slot.
    TypeTree copyTree;
    {
        TypeTreeBuilder builder(copyTree, kPerformObjectCopy);
        t->BuildTypeTree(builder);
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        // The tree, the write and the read all use the same copy flag, because the tree has to
        // describe exactly the bytes that were written.
        SequentialBinaryWrite w(bytes, kPerformObjectCopy);
        t->WriteBinary(w);
    }
    // The target has a child and no parent, whereas the source has a parent and no child, so any
    // link carried over by the read would show up below.
    Transform* other = Make("Other");
    Transform* otherChild = Make("OtherChild");
    ASSERT_TRUE(otherChild->SetParent(other));
    SafeBinaryRead reader;
    reader.Init(copyTree.Root(), bytes.data(), bytes.size(), kPerformObjectCopy);
    other->ReadSafeBinary(reader);
    EXPECT_EQ(Vector3f(1, 2, 3), other->GetLocalPosition());
    EXPECT_EQ(Vector3f(2, 2, 2), other->GetLocalScale());
    EXPECT_EQ(nullptr, other->GetParent());
    ASSERT_EQ(1, other->GetChildrenCount());
    EXPECT_EQ(otherChild, &other->GetChild(0));
    ExpectConsistent(*other);
}
}

