/*
 * Clones game objects, components and lone objects, then compares the copies with their sources:
 * names, references, component storage, transform trees, instance IDs, wake order, scene and
 * active state. The fixture builds one source whose components refer to a sibling and to an
 * outside object, and at the end it destroys the clones a test recorded. Tests that build trees of
 * their own destroy those sources themselves. Several flatten a tree into a depth-first list and
 * compare lists; the wake-order tests point a shared log at a local vector just around the clone
 * call, so that wakes of the sources stay out.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObjectActiveStamp.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Instantiate.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"

using namespace gameobject_test;

namespace
{
// Source object "Enemy" with a filter that refers to the body beside it and a body that refers to
// an asset outside, so one clone shows both kinds of reference. Clones are kept as instance IDs,
// not pointers, because a test may destroy one before TearDown.
class InstantiateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureEngine();
        m_MeshFilter = EnableTableClass<kClassMeshFilter>();
        m_Rigidbody = EnableTableClass<kClassRigidbody>();
        m_Asset = Object::Produce<TagManager>(); // any object outside the game object
        m_Source = NewGameObject("Enemy");
        m_Filter = static_cast<TableComponent*>(AddComponent(*m_Source, m_MeshFilter, nullptr, nullptr));
        m_Body = static_cast<TableComponent*>(AddComponent(*m_Source, m_Rigidbody, nullptr, nullptr));
        m_Filter->ref = PPtr<Object>(m_Body);   // inside the cloned set
        m_Filter->value = 17;
        m_Body->ref = PPtr<Object>(m_Asset);    // outside it
        // A nonzero value, so that a clone with 0 shows the flags were not carried over.
        m_Source->SetHideFlags(2);
    }
    void TearDown() override
    {
        for (int32_t id : m_Clones)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectHighLevel(o);
        DestroyObjectHighLevel(m_Source);
        DestroyObjectHighLevel(m_Asset);
    }
    // Clones the object and returns the clone's game object, also when the source is a component
    // and CloneObject returns a component. The ID is recorded before the caller checks anything,
    // so a failed assertion still leaves the clone to TearDown. The source has to be a game object
    // or a component: the second branch casts without a check.
    GameObject* Clone(Object& source)
    {
        Object* result = CloneObject(source);
        if (result == nullptr)
            return nullptr;
        GameObject* go = result->Is<GameObject>() ? static_cast<GameObject*>(result)
                                                  : static_cast<Sedge::Component*>(result)->GetGameObjectPtr();
        m_Clones.push_back(go->GetInstanceID());
        return go;
    }

    const TypeRecord *m_MeshFilter, *m_Rigidbody;
    Object* m_Asset;
    GameObject* m_Source;
    TableComponent *m_Filter, *m_Body;
    std::vector<int32_t> m_Clones;
};

TEST_F(InstantiateTest, GameObjectCloneRemapsInternalReferencesOnly)
{
    GameObject* clone = Clone(*m_Source);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, m_Source);
    EXPECT_STREQ(clone->GetName(), "Enemy(Clone)");
    EXPECT_STREQ(m_Source->GetName(), "Enemy");
    EXPECT_EQ(clone->GetHideFlags(), 0);
    // The Transform both components require comes first.
    ASSERT_EQ(clone->GetComponentCount(), 3);
    for (int i = 0; i < clone->GetComponentCount(); ++i)
        EXPECT_EQ(clone->GetComponentPtrAtIndex(i)->GetHideFlags(), 0) << i;
    // Slots follow the order in which SetUp added the components, after the Transform: 1 is the
    // filter, 2 the body.
    TableComponent* filter = static_cast<TableComponent*>(clone->GetComponentPtrAtIndex(1));
    TableComponent* body = static_cast<TableComponent*>(clone->GetComponentPtrAtIndex(2));
    EXPECT_EQ(filter->GetTypeRecord(), m_MeshFilter);
    EXPECT_EQ(filter->GetGameObjectPtr(), clone);
    EXPECT_EQ(filter->value, 17);
    // The sibling reference now points at the cloned body, while the body's own reference keeps
    // the ID of the outside asset.
    EXPECT_EQ(filter->ref.GetInstanceID(), body->GetInstanceID());
    EXPECT_EQ(body->ref.GetInstanceID(), m_Asset->GetInstanceID());
    EXPECT_EQ(filter->lastAwake, int(kInstantiateOrCreateFromCodeAwakeFromLoad));
    EXPECT_TRUE(clone->IsActiveInHierarchy());

    // The suffix is appended to the name as it stands, so cloning a clone gives it twice.
    GameObject* again = Clone(*clone);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->GetName(), "Enemy(Clone)(Clone)");
}

TEST_F(InstantiateTest, ComponentCloneCopiesWholeGameObject)
{
    // Called directly and not through Clone(), as the returned component itself is under test: it
    // has to be the copy of the body, not the new game object.
    Object* result = CloneObject(*m_Body);
    ASSERT_NE(result, nullptr);
    TableComponent* body = static_cast<TableComponent*>(result);
    GameObject* go = body->GetGameObjectPtr();
    m_Clones.push_back(go->GetInstanceID());
    EXPECT_EQ(body->GetTypeRecord(), m_Rigidbody);
    EXPECT_NE(body, m_Body);
    EXPECT_EQ(go->GetComponentCount(), 3);
    EXPECT_STREQ(go->GetName(), "Enemy(Clone)");
}

TEST_F(InstantiateTest, LoneObjectIsClonedAlone)
{
    // Counted before the clone, so that exactly one extra object proves nothing else was produced
    // along with it.
    const size_t before = Object::GetLiveObjectCount();
    Object* asset = CloneObject(*m_Asset);
    ASSERT_NE(asset, nullptr);
    EXPECT_NE(asset, m_Asset);
    EXPECT_EQ(asset->GetTypeRecord(), m_Asset->GetTypeRecord());
    EXPECT_EQ(Object::GetLiveObjectCount(), before + 1);
    DestroyObjectHighLevel(asset);
}
}

#include "Runtime/Transform/Transform.h"

namespace
{
TEST_F(InstantiateTest, ACloneKeepsItsFirstComponentsInsideItselfAndListsMoreInItsOwnBlock)
{
    // A transform and 0-5 components more: up to three fit the clone's inline
    // slots; past them the list is a block of its own under the clone's label.
    const TypeRecord* listener = EnableTableClass<kClassAudioSource>();
    // The component count is 1 + extra: 1, 2 and 3 stay inside, 4 and 6 need a block, so both
    // sides of the limit are covered.
    for (int extra : {0, 1, 2, 3, 5})
    {
        SCOPED_TRACE(extra);
        GameObject& source = CreateGameObject("Host");
        // The values 40, 41 and so on tell the otherwise equal listeners apart and so show that
        // their order is kept.
        for (int i = 0; i < extra; ++i)
            static_cast<TableComponent*>(AddComponent(source, listener, nullptr, nullptr))->value = 40 + i;
        Object* result = InstantiateObject(source, Vector3f(0, 0, 0), Quaternionf::identity());
        ASSERT_NE(result, nullptr);
        GameObject& clone = *static_cast<GameObject*>(result);
        ASSERT_EQ(clone.GetComponentCount(), 1 + extra);
        EXPECT_EQ(clone.GetComponentPtrAtIndex(0), clone.QueryTransform());
        for (int i = 0; i < extra; ++i)
        {
            const TableComponent* c = static_cast<const TableComponent*>(clone.GetComponentPtrAtIndex(1 + i));
            EXPECT_EQ(c->GetTypeRecord(), listener);
            EXPECT_EQ(c->GetGameObjectPtr(), &clone);
            EXPECT_EQ(c->value, 40 + i);
            EXPECT_NE(c, source.GetComponentPtrAtIndex(1 + i));
        }
        const GameObject::Container& list = clone.GetComponentContainer();
        // Inline storage is recognised by address: the list's data lies within the bytes of the
        // clone itself.
        const char* self = reinterpret_cast<const char*>(&clone);
        const char* data = reinterpret_cast<const char*>(list.data());
        const bool inside = 1 + extra <= 3;
        // Three signs that must agree: who owns the data, where it lies and whether the capacity
        // is the inline 3. With extra = 2 there are 3 components and all three hold; with extra =
        // 3 there are 4 and none does.
        EXPECT_EQ(!list.owns_data(), inside);
        EXPECT_EQ(data >= self && data < self + sizeof(GameObject), inside);
        EXPECT_EQ(list.capacity() == 3u, inside);
        EXPECT_EQ(list.get_memory_label(), clone.GetMemoryLabel());
        EXPECT_EQ(source.GetComponentCount(), 1 + extra);
        DestroyObjectHighLevel(&clone);
        DestroyObjectHighLevel(&source);
    }
}

TEST_F(InstantiateTest, InstantiatePlacesTheCloneInTheWorld)
{
    GameObject& parent = CreateGameObject("Parent");
    GameObject& kid = CreateGameObject("Kid");
    // The kid sits at local (0, 1, 0), so under a clone placed at (5, 0, 0) without rotation its
    // world position is (5, 1, 0).
    kid.QueryTransform()->SetParent(parent.QueryTransform(), Transform::kLocalPositionStays);
    kid.QueryTransform()->SetLocalPosition(Vector3f(0, 1, 0));
    Object* result = InstantiateObject(parent, Vector3f(5, 0, 0), Quaternionf::identity());
    ASSERT_NE(result, nullptr);
    GameObject* clone = static_cast<GameObject*>(result);
    m_Clones.push_back(clone->GetInstanceID());
    const Vector3f p = clone->QueryTransform()->GetChild(0).GetPosition();
    EXPECT_NEAR(p.x, 5.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);
    DestroyObjectImmediate(&parent);
}
}

#include "Runtime/SceneManager/SceneManager.h"

namespace
{
// Local values and order of a transform and its subtree, depth first.
struct TreeEntry
{
    std::string name;
    int depth;
    Vector3f position;
    Quaternionf rotation;
    Vector3f scale;
    Vector3f world;
};
// Appends t and then its children in sibling order, so entry 0 is the root and two trees of the
// same shape and order give lists that match index by index. On the way it checks that a child
// points back at t, since a copy could have the right child lists and wrong parents.
void Flatten(Transform& t, int depth, std::vector<TreeEntry>& out)
{
    out.push_back(TreeEntry{t.GetGameObject().GetName(), depth, t.GetLocalPosition(), t.GetLocalRotation(),
        t.GetLocalScale(), t.GetPosition()});
    for (int i = 0; i < t.GetChildrenCount(); ++i)
    {
        EXPECT_EQ(&t, t.GetChild(i).GetParent());
        Flatten(t.GetChild(i), depth + 1, out);
    }
}

TEST_F(InstantiateTest, TreeCloneKeepsShapeOrderAndLocalValuesInItsOwnHierarchy)
{
    // root -> {b -> {d}, c}, with c moved in front of b so that the slot order
    // differs from the child order.
    const char* names[] = {"Root", "B", "C", "D"};
    Transform* t[4];
    for (int i = 0; i < 4; ++i)
        t[i] = CreateGameObject(names[i]).QueryTransform();
    ASSERT_TRUE(t[1]->SetParent(t[0], Transform::kLocalPositionStays));
    ASSERT_TRUE(t[2]->SetParent(t[0], Transform::kLocalPositionStays));
    ASSERT_TRUE(t[3]->SetParent(t[1], Transform::kLocalPositionStays));
    // The sibling order becomes C, B, and the flattened list Root, C, B, D.
    t[2]->SetSiblingIndex(0);
    for (int i = 0; i < 4; ++i)
    {
        // Values differ from node to node, so mixed-up slots show: node 2 gets position (2, 4, -1)
        // and scale (3, 1, 0.5). The comparison uses what the transform returns before the clone,
        // so it does not depend on what the rotation setter does with a quaternion that is not of
        // unit length.
        t[i]->SetLocalPosition(Vector3f(float(i), 2.0f * float(i), -1.0f));
        t[i]->SetLocalRotation(Quaternionf(0.1f * float(i), 0.2f, 0.0f, 1.0f));
        t[i]->SetLocalScale(Vector3f(1.0f + float(i), 1.0f, 0.5f));
    }
    std::vector<TreeEntry> before;
    Flatten(*t[0], 0, before);

    Object* result = CloneObject(t[0]->GetGameObject());
    ASSERT_NE(result, nullptr);
    GameObject* clone = static_cast<GameObject*>(result);
    m_Clones.push_back(clone->GetInstanceID());
    Transform* root = clone->QueryTransform();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(nullptr, root->GetParent());
    EXPECT_EQ(4u, root->GetTransformCountInHierarchy());
    // The copy must have a hierarchy of its own and not share the source's, or a change to one
    // tree would touch the other.
    EXPECT_NE(root->GetTransformAccess().hierarchy, t[0]->GetTransformAccess().hierarchy);

    std::vector<TreeEntry> copied, after;
    Flatten(*root, 0, copied);
    Flatten(*t[0], 0, after);
    ASSERT_EQ(before.size(), copied.size());
    for (size_t i = 0; i < before.size(); ++i)
    {
        const TreeEntry& a = before[i];
        const TreeEntry& b = copied[i];
        EXPECT_EQ(i == 0 ? a.name + "(Clone)" : a.name, b.name);
        EXPECT_EQ(a.depth, b.depth);
        EXPECT_EQ(a.name, after[i].name) << "the source keeps its tree";
        // The block is copied: local values are bit for bit the source's.
        EXPECT_TRUE(a.position == b.position) << a.name;
        EXPECT_TRUE(a.rotation == b.rotation) << a.name;
        EXPECT_TRUE(a.scale == b.scale) << a.name;
        EXPECT_TRUE(CompareApproximately(a.world, b.world, 1e-5f)) << a.name;
    }
    DestroyObjectImmediate(&t[0]->GetGameObject());
}

// Depth-first search that includes t itself and returns the first match, or null when the name is
// absent. Names have to be unique within the tree, and a subtree that was detached from it is not
// found.
Transform* FindInTree(Transform& t, const std::string& name)
{
    if (name == t.GetGameObject().GetName())
        return &t;
    for (int i = 0; i < t.GetChildrenCount(); ++i)
        if (Transform* found = FindInTree(t.GetChild(i), name))
            return found;
    return nullptr;
}

TEST_F(InstantiateTest, AClonedTreeTakesReorderingDetachingAndNewChildrenAsItsSourceDoes)
{
    // root -> {A -> {A1, A2}, B, C}; the same changes made to the source and to
    // its clone (by names below the root) leave the same trees: the copy's slot
    // chain and free slots are as a tree made by hand would have them.
    const char* names[] = {"Root", "A", "B", "C", "A1", "A2"};
    // Index of the parent in names, -1 for the root. Parents stand before their children, so
    // t[parentOf[i]] exists when it is needed.
    const int parentOf[] = {-1, 0, 0, 0, 1, 1};
    Transform* t[6];
    for (int i = 0; i < 6; ++i)
    {
        t[i] = CreateGameObject(names[i]).QueryTransform();
        if (parentOf[i] >= 0)
        {
            ASSERT_TRUE(t[i]->SetParent(t[parentOf[i]], Transform::kLocalPositionStays));
        }
        t[i]->SetLocalPosition(Vector3f(float(i), 1.0f, -2.0f * float(i)));
    }
    // Placed at the source's own position so that world positions in both trees can be compared
    // directly.
    Object* result = InstantiateObject(t[0]->GetGameObject(), t[0]->GetPosition(), Quaternionf::identity());
    ASSERT_NE(result, nullptr);
    m_Clones.push_back(result->GetInstanceID());
    Transform* roots[2] = {t[0], static_cast<GameObject*>(result)->QueryTransform()};
    ASSERT_NE(roots[1], nullptr);

    // Each step on both trees: move `name` under `parent` ("" = its own root),
    // then to sibling index `index` (-1 = where it lands); a name not in the tree
    // is a new game object.
    struct Step { const char* name; const char* parent; int index; };
    // On Root with A, B and C, the steps move C to the front, cut A off with its two children,
    // hang it under B, insert a new N second, pull A2 up to Root, put B under C and add a new M
    // below A1. At the end Root holds C, N and A2, and the chain C, B, A, A1, M goes down from it.
    const Step steps[] = {{"C", "Root", 0}, {"A", "", -1}, {"A", "B", -1}, {"N", "Root", 1}, {"A2", "Root", -1},
        {"B", "C", 0}, {"M", "A1", -1}};
    Transform* detached[2] = {nullptr, nullptr};
    std::vector<int32_t> made;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::string(step.name) + " under " + step.parent);
        for (int side = 0; side < 2; ++side)
        {
            // Looked up in three places: in the tree, then in the part cut off by the step before,
            // and failing both it is made anew. Without the second, the step that puts A under B
            // would create another A, as the search from the root cannot reach a detached one.
            Transform* moved = FindInTree(*roots[side], step.name);
            if (moved == nullptr && detached[side] != nullptr && step.name == std::string(detached[side]->GetGameObject().GetName()))
                moved = detached[side];
            if (moved == nullptr)
            {
                GameObject& fresh = CreateGameObject(step.name);
                made.push_back(fresh.GetInstanceID());
                moved = fresh.QueryTransform();
                moved->SetLocalPosition(Vector3f(7.0f, 0.5f, 3.0f));
            }
            // The clone's root is renamed: "Root" is each side's root.
            Transform* parent = *step.parent == 0                  ? nullptr
                                : step.parent == std::string("Root") ? roots[side]
                                                                     : FindInTree(*roots[side], step.parent);
            ASSERT_TRUE(moved->SetParent(parent, Transform::kLocalPositionStays));
            detached[side] = parent == nullptr ? moved : nullptr;
            if (step.index >= 0)
                moved->SetSiblingIndex(step.index);
        }
        std::vector<TreeEntry> trees[2];
        for (int side = 0; side < 2; ++side)
            Flatten(*roots[side], 0, trees[side]);
        ASSERT_EQ(trees[0].size(), trees[1].size());
        // After the steps both counts run 6, 3, 6, 7, 7, 7, 8: cutting A off takes three nodes
        // away, and N and M add one apiece.
        EXPECT_EQ(roots[0]->GetTransformCountInHierarchy(), roots[1]->GetTransformCountInHierarchy());
        // Starts at 1 because the roots differ in name: the clone's ends in "(Clone)".
        for (size_t i = 1; i < trees[0].size(); ++i)
        {
            EXPECT_EQ(trees[0][i].name, trees[1][i].name) << i;
            EXPECT_EQ(trees[0][i].depth, trees[1][i].depth) << i;
            EXPECT_TRUE(CompareApproximately(trees[0][i].world, trees[1][i].world, 1e-5f)) << trees[0][i].name;
        }
    }
    for (int32_t id : made)
        if (Object* o = Object::IDToPointer(id))
            DestroyObjectHighLevel(o);
    DestroyObjectImmediate(&t[0]->GetGameObject());
}

TEST_F(InstantiateTest, ALargeTreeClonedAgainAfterItsFirstCloneIsGoneComesOutWhole)
{
    // 200 game objects of three components each: the second clone is made in
    // the memory the first one gave back. Each filter refers to the body next
    // to it and holds its own value.
    const int kNodes = 200;
    std::vector<Transform*> t;
    for (int i = 0; i < kNodes; ++i)
    {
        GameObject& go = CreateGameObject(("part " + std::to_string(i)).c_str());
        auto* filter = static_cast<TableComponent*>(AddComponent(go, m_MeshFilter, nullptr, nullptr));
        auto* body = static_cast<TableComponent*>(AddComponent(go, m_Rigidbody, nullptr, nullptr));
        filter->ref = PPtr<Object>(body);
        filter->value = 1000 + i;
        t.push_back(go.QueryTransform());
        if (i > 0)
        {
            // Parts 1 to 15 hang under the root, the rest under one of those: part 16 goes under 1
            // + 16 % 15 = 2, part 30 under 1 and part 199 under 5. The parent is thus made before
            // its child, and the tree is three levels deep.
            ASSERT_TRUE(t[size_t(i)]->SetParent(t[size_t(i <= 15 ? 0 : 1 + i % 15)], Transform::kLocalPositionStays));
        }
    }
    std::vector<TreeEntry> before;
    Flatten(*t[0], 0, before);
    for (int round = 0; round < 2; ++round)
    {
        Object* result = CloneObject(t[0]->GetGameObject());
        ASSERT_NE(result, nullptr);
        Transform* root = static_cast<GameObject*>(result)->QueryTransform();
        std::vector<TreeEntry> copied;
        Flatten(*root, 0, copied);
        ASSERT_EQ(before.size(), copied.size());
        for (size_t i = 0; i < before.size(); ++i)
        {
            EXPECT_EQ(i == 0 ? before[i].name + "(Clone)" : before[i].name, copied[i].name) << round;
            EXPECT_EQ(before[i].depth, copied[i].depth) << round;
        }
        // Walks with a stack of its own; the order does not matter, as a node's name tells which
        // value to expect.
        std::vector<Transform*> pending{root};
        while (!pending.empty())
        {
            Transform* c = pending.back();
            pending.pop_back();
            for (int i = 0; i < c->GetChildrenCount(); ++i)
                pending.push_back(&c->GetChild(i));
            GameObject& go = c->GetGameObject();
            ASSERT_EQ(3, go.GetComponentCount()) << go.GetName();
            auto* filter = static_cast<TableComponent*>(go.GetComponentPtrAtIndex(1));
            Object* body = go.GetComponentPtrAtIndex(2);
            EXPECT_EQ(body->GetInstanceID(), filter->ref.GetInstanceID()) << go.GetName();
            // The root's "part 0(Clone)" is cut to "part 0". The digits after the first five
            // characters are the index, so "part 137" must hold 1137.
            const std::string name = c == root ? std::string(go.GetName()).substr(0, 6) : go.GetName();
            EXPECT_EQ(1000 + std::stoi(name.substr(5)), filter->value) << go.GetName();
        }
        // Destroyed inside the loop, not left to TearDown, so that the second round can reuse the
        // memory.
        DestroyObjectHighLevel(result);
    }
    DestroyObjectImmediate(&t[0]->GetGameObject());
}

TEST_F(InstantiateTest, ClonesMadeAndDestroyedInTurnsAcrossIDPagesAreFoundByTheirIDsOnly)
{
    // 200 game objects of four objects each: every clone takes 800 new IDs, so
    // twelve rounds fill and empty several pages of the instance-ID map, the
    // later ones in place of those the earlier rounds emptied.
    const int kNodes = 200;
    std::vector<Transform*> t;
    for (int i = 0; i < kNodes; ++i)
    {
        GameObject& go = CreateGameObject("part");
        AddComponent(go, m_MeshFilter, nullptr, nullptr);
        AddComponent(go, m_Rigidbody, nullptr, nullptr);
        t.push_back(go.QueryTransform());
        if (i > 0)
        {
            ASSERT_TRUE(t[size_t(i)]->SetParent(t[size_t(i <= 15 ? 0 : 1 + i % 15)], Transform::kLocalPositionStays));
        }
    }
    // Taken after the source is complete, so that later differences are due to the clones alone.
    const size_t liveBefore = Object::GetLiveObjectCount();
    std::vector<int32_t> gone;
    for (int round = 0; round < 12; ++round)
    {
        Object* result = CloneObject(t[0]->GetGameObject());
        ASSERT_NE(result, nullptr) << round;
        std::vector<Object*> made;
        std::vector<Transform*> pending{static_cast<GameObject*>(result)->QueryTransform()};
        while (!pending.empty())
        {
            Transform* c = pending.back();
            pending.pop_back();
            for (int i = 0; i < c->GetChildrenCount(); ++i)
                pending.push_back(&c->GetChild(i));
            // The game object and its three components, a Transform, a filter and a body, give
            // four entries per node.
            made.push_back(&c->GetGameObject());
            for (int i = 0; i < c->GetGameObject().GetComponentCount(); ++i)
                made.push_back(c->GetGameObject().GetComponentPtrAtIndex(i));
        }
        ASSERT_EQ(made.size(), size_t(4 * kNodes)) << round;
        EXPECT_EQ(Object::GetLiveObjectCount(), liveBefore + made.size()) << round;
        // Looks up the new IDs while the clone is alive, then those of earlier rounds: a page put
        // in place of an emptied one must not answer for old IDs.
        for (Object* o : made)
            ASSERT_EQ(Object::IDToPointer(o->GetInstanceID()), o) << round;
        // The IDs of the earlier rounds' clones stay empty.
        for (int32_t id : gone)
            ASSERT_EQ(Object::IDToPointer(id), nullptr) << round << " " << id;
        // Collected before the destroy, as the pointers cannot be read after it. Twelve rounds
        // leave 9600 IDs.
        for (Object* o : made)
            gone.push_back(o->GetInstanceID());
        DestroyObjectHighLevel(result);
        EXPECT_EQ(Object::GetLiveObjectCount(), liveBefore) << round;
    }
    for (int32_t id : gone)
        ASSERT_EQ(Object::IDToPointer(id), nullptr) << id;
    DestroyObjectImmediate(&t[0]->GetGameObject());
}

TEST_F(InstantiateTest, CloneIDsFollowEachOtherInTheOrderTheClonesAreMade)
{
    // root -> child -> grandchild, each with a transform and a filter: the clones
    // take the next IDs one after another, game object then components, slot by
    // slot, and the next object made takes the ID after them.
    Transform* t[3];
    for (int i = 0; i < 3; ++i)
    {
        GameObject& go = CreateGameObject(i == 0 ? "Root" : "Part");
        AddComponent(go, m_MeshFilter, nullptr, nullptr);
        t[i] = go.QueryTransform();
        if (i > 0)
        {
            ASSERT_TRUE(t[i]->SetParent(t[i - 1], Transform::kLocalPositionStays));
        }
    }
    const int64_t before = Object::GetInstanceIDCounter();
    Object* result = CloneObject(t[0]->GetGameObject());
    ASSERT_NE(result, nullptr);
    m_Clones.push_back(result->GetInstanceID());
    std::vector<int32_t> ids;
    // Follows the first child only, which is enough for a chain; 3 nodes of 3 objects give the 9
    // IDs expected below.
    for (Transform* c = static_cast<GameObject*>(result)->QueryTransform(); c != nullptr;
         c = c->GetChildrenCount() != 0 ? &c->GetChild(0) : nullptr)
    {
        GameObject& go = c->GetGameObject();
        ids.push_back(go.GetInstanceID());
        for (int i = 0; i < go.GetComponentCount(); ++i)
            ids.push_back(go.GetComponentPtrAtIndex(i)->GetInstanceID());
    }
    ASSERT_EQ(ids.size(), 9u);
    // The counter moves down by 2 per object: the first clone gets before - 2, the ninth before -
    // 18 and the object made next before - 20.
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(int64_t(ids[i]), before - 2 * int64_t(i + 1)) << i;
    Object* next = Object::Produce<TagManager>();
    EXPECT_EQ(int64_t(next->GetInstanceID()), before - 20);
    DestroyObjectHighLevel(next);
    DestroyObjectImmediate(&t[0]->GetGameObject());
}

TEST_F(InstantiateTest, ClonesWakeInTheOrderOfTheirSourcesIDs)
{
    // A root with five parts, the last moved to the front so that the tree's
    // order is not the order the parts were made in; the parts' IDs one after
    // another, or with an unrelated object made between two of them.
    for (bool gap : {false, true})
    {
        SCOPED_TRACE(gap ? "gap" : "no gap");
        GameObject& root = CreateGameObject("Root");
        std::vector<TableComponent*> filters;
        Object* between = nullptr;
        for (int i = 0; i < 5; ++i)
        {
            if (gap && i == 2)
                between = Object::Produce<TagManager>();
            GameObject& part = CreateGameObject("Part");
            TableComponent* filter = static_cast<TableComponent*>(AddComponent(part, m_MeshFilter, nullptr, nullptr));
            filter->value = 100 + i;
            filters.push_back(filter);
            ASSERT_TRUE(part.QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays));
        }
        filters.back()->GetGameObject().QueryTransform()->SetSiblingIndex(0);
        // The expected order comes from sorting the IDs themselves. IDs count down as objects are
        // made, so the part made last wakes first and the list is 104, 103, 102, 101, 100, with or
        // without the gap.
        std::vector<TableComponent*> byID = filters;
        std::sort(byID.begin(), byID.end(),
            [](const TableComponent* a, const TableComponent* b) { return a->GetInstanceID() < b->GetInstanceID(); });
        std::vector<int32_t> expected;
        for (const TableComponent* f : byID)
            expected.push_back(f->value);

        std::vector<int32_t> woken;
        TableComponent::s_AwakeLog = &woken;
        Object* result = CloneObject(root);
        TableComponent::s_AwakeLog = nullptr;
        ASSERT_NE(result, nullptr);
        m_Clones.push_back(result->GetInstanceID());
        EXPECT_EQ(woken, expected);
        if (between != nullptr)
            DestroyObjectHighLevel(between);
        DestroyObjectImmediate(&root);
    }
}

TEST_F(InstantiateTest, ClonedComponentsWakeBucketByBucketEachInTheOrderOfTheirSourcesIDs)
{
    // Parts holding a filter and a body, the body's class given a bucket before
    // or after the components' one: every clone of one bucket wakes before any
    // of a later bucket, each bucket in the order of its sources' IDs, however
    // the classes alternate in the tree.
    for (int bodyBucket : {11, 17})
    {
        SCOPED_TRACE(bodyBucket);
        AwakeFromLoadQueue::RegisterClassBucket(m_Rigidbody, bodyBucket);
        GameObject& root = CreateGameObject("Root");
        std::vector<TableComponent*> parts;
        for (int i = 0; i < 4; ++i)
        {
            GameObject& part = CreateGameObject("Part");
            for (const TypeRecord* type : {m_MeshFilter, m_Rigidbody})
            {
                TableComponent* c = static_cast<TableComponent*>(AddComponent(part, type, nullptr, nullptr));
                // Filters hold 100 to 103 and bodies 200 to 203, so a logged value tells class and
                // part.
                c->value = (type == m_Rigidbody ? 200 : 100) + i;
                parts.push_back(c);
            }
            ASSERT_TRUE(part.QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays));
        }
        std::vector<TableComponent*> byBucket = parts;
        // Sorts by bucket first and by ID within a bucket. With the bodies in the lower bucket and
        // IDs counting down, that gives 203 to 200 and then 103 to 100; with the bodies in the
        // higher one, the two groups swap.
        std::stable_sort(byBucket.begin(), byBucket.end(), [](const TableComponent* a, const TableComponent* b) {
            const int ba = AwakeFromLoadQueue::BucketOfClass(a->GetTypeRecord());
            const int bb = AwakeFromLoadQueue::BucketOfClass(b->GetTypeRecord());
            return ba != bb ? ba < bb : a->GetInstanceID() < b->GetInstanceID();
        });
        std::vector<int32_t> expected;
        for (const TableComponent* c : byBucket)
            expected.push_back(c->value);
        // In one bucket the two classes would be ordered by ID alone and the case would prove
        // nothing.
        ASSERT_NE(AwakeFromLoadQueue::BucketOfClass(m_Rigidbody), AwakeFromLoadQueue::BucketOfClass(m_MeshFilter));

        std::vector<int32_t> woken;
        TableComponent::s_AwakeLog = &woken;
        Object* result = InstantiateObject(root, Vector3f(1.0f, 2.0f, 3.0f), Quaternionf::identity());
        TableComponent::s_AwakeLog = nullptr;
        // The registration outlives this test, so it is put back before the result is judged: a
        // failed ASSERT leaves the function at once.
        AwakeFromLoadQueue::RegisterClassBucket(m_Rigidbody, AwakeFromLoadQueue::kNoBucket);
        AwakeFromLoadQueue::RegisterAwakeBuckets();
        ASSERT_NE(result, nullptr);
        m_Clones.push_back(result->GetInstanceID());
        EXPECT_EQ(woken, expected);
        DestroyObjectImmediate(&root);
    }
}

struct SceneChange
{
    GameObject* go;
    SedgeScene* newScene;
    SedgeScene* oldScene;
};
// A global, because the listener is a plain function and has nowhere to carry a pointer to a local
// list.
std::vector<SceneChange> g_SceneChanges;
void RecordSceneChange(GameObject* go, SedgeScene* newScene, SedgeScene* oldScene)
{
    g_SceneChanges.push_back(SceneChange{go, newScene, oldScene});
}

TEST_F(InstantiateTest, CloneRootJoinsTheSourceScene)
{
    RuntimeSceneManager& manager = GetSceneManager();
    SedgeScene* first = manager.CreateScene("First");
    Transform* source = CreateGameObject("Source").QueryTransform();
    ASSERT_EQ(first, source->GetScene());
    // New roots normally go to the scene loaded last; the clone follows its source.
    SedgeScene* second = manager.CreateScene("Second");
    AddGameObjectSceneChangedListener(&RecordSceneChange);
    // Emptied just before the clone, so that the list holds nothing but the changes the clone call
    // causes.
    g_SceneChanges.clear();
    Object* result = CloneObject(source->GetGameObject());
    RemoveGameObjectSceneChangedListener(&RecordSceneChange);
    ASSERT_NE(result, nullptr);
    GameObject* clone = static_cast<GameObject*>(result);
    EXPECT_EQ(first, clone->QueryTransform()->GetScene());
    ASSERT_EQ(1u, g_SceneChanges.size()) << "the clone is told of its scene once";
    EXPECT_EQ(clone, g_SceneChanges[0].go);
    EXPECT_EQ(first, g_SceneChanges[0].newScene);
    // A null old scene shows that the clone went straight to the first scene and was not moved
    // there from the second.
    EXPECT_EQ(nullptr, g_SceneChanges[0].oldScene);
    EXPECT_EQ(2u, first->GetRootCount());
    EXPECT_EQ(0u, second->GetRootCount());
    // Both roots go before their scenes are unloaded, so the clone is not left to TearDown.
    DestroyObjectImmediate(clone);
    DestroyObjectImmediate(&source->GetGameObject());
    manager.UnloadScene(second);
    manager.UnloadScene(first);
}

TEST_F(InstantiateTest, CloneTreesTakeTheirSourcesActiveStatesAndMoveTheActiveStamp)
{
    // The own active flags of a root, its child and grandchild.
    const struct
    {
        // In the second row the child alone is off, so the grandchild has its own flag set and is
        // still inactive in the hierarchy; both answers have to carry over.
        bool active[3];
    } rows[] = {{{true, true, true}}, {{true, false, true}}, {{false, true, true}}, {{true, true, false}}};
    const char* names[] = {"Root", "Child", "Grandchild"};
    for (const auto& row : rows)
    {
        Transform* t[3];
        for (int i = 0; i < 3; ++i)
            t[i] = CreateGameObject(names[i]).QueryTransform();
        for (int i = 1; i < 3; ++i)
            ASSERT_TRUE(t[i]->SetParent(t[i - 1], Transform::kLocalPositionStays));
        for (int i = 0; i < 3; ++i)
            t[i]->GetGameObject().SetActive(row.active[i]);
        // Read after the SetActive calls, so that a change seen later is due to the clone.
        const uint32_t stamp = GameObjectActiveStamp();
        Object* result = CloneObject(t[0]->GetGameObject());
        ASSERT_NE(result, nullptr);
        // Answers kept by callers are asked for again.
        EXPECT_NE(stamp, GameObjectActiveStamp());
        Transform* c = static_cast<GameObject*>(result)->QueryTransform();
        for (int i = 0; i < 3; ++i, c = c->GetChildrenCount() > 0 ? &c->GetChild(0) : nullptr)
        {
            ASSERT_NE(c, nullptr) << names[i];
            EXPECT_EQ(row.active[i], c->GetGameObject().IsActive()) << names[i];
            EXPECT_EQ(t[i]->GetGameObject().IsActiveInHierarchy(), c->GetGameObject().IsActiveInHierarchy()) << names[i];
        }
        DestroyObjectImmediate(result);
        DestroyObjectImmediate(&t[0]->GetGameObject());
    }
}
TEST_F(InstantiateTest, EachCloneIsActiveInHierarchyByItsOwnFlagAndItsParentInTheCopy)
{
    // Holder -> R -> {A -> A1, B -> B1}; R is cloned, so its copy is a root
    // whatever its holder's state. B's parent is R, not the object before it.
    enum { kHolder, kR, kA, kA1, kB, kB1, kCount };
    const char* names[kCount] = {"Holder", "R", "A", "A1", "B", "B1"};
    const int parentOf[kCount] = {-1, kHolder, kR, kA, kR, kB};
    // Second row: the holder is off, yet R's copy is active. Third: A is off, so A1 is inactive
    // too, but B and B1 stay active, which fails if B takes the state of A1, the object before it.
    // Fourth: R is off and everything below it follows.
    const struct
    {
        bool active[kCount];
        bool cloneActive[kCount]; // the copies of R and below (Holder's unused)
    } rows[] = {
        {{true, true, true, true, true, true}, {false, true, true, true, true, true}},
        {{false, true, true, true, true, true}, {false, true, true, true, true, true}},
        {{true, true, false, true, true, true}, {false, true, false, false, true, true}},
        {{true, false, true, true, true, true}, {false, false, false, false, false, false}},
        {{true, true, true, true, true, false}, {false, true, true, true, true, false}},
    };
    for (const auto& row : rows)
    {
        Transform* t[kCount];
        for (int i = 0; i < kCount; ++i)
        {
            t[i] = CreateGameObject(names[i]).QueryTransform();
            if (parentOf[i] >= 0)
            {
                ASSERT_TRUE(t[i]->SetParent(t[parentOf[i]], Transform::kLocalPositionStays));
            }
        }
        for (int i = 0; i < kCount; ++i)
            t[i]->GetGameObject().SetActive(row.active[i]);
        Object* result = CloneObject(t[kR]->GetGameObject());
        ASSERT_NE(result, nullptr);
        // Holds the copies by index; the holder's slot stays null, as it was not cloned.
        Transform* c[kCount] = {};
        c[kR] = static_cast<GameObject*>(result)->QueryTransform();
        EXPECT_EQ(c[kR]->GetParent(), nullptr);
        // Parents come before their children in the enum, so c[parentOf[i]] is already filled in.
        // Children are matched by name, which cloning changes on the root alone.
        for (int i = kA; i < kCount; ++i)
        {
            Transform* parent = c[parentOf[i]];
            ASSERT_NE(parent, nullptr) << names[i];
            for (int k = 0; k < parent->GetChildrenCount(); ++k)
            {
                if (std::string(parent->GetChild(k).GetGameObject().GetName()) == names[i])
                    c[i] = &parent->GetChild(k);
            }
        }
        for (int i = kR; i < kCount; ++i)
        {
            ASSERT_NE(c[i], nullptr) << names[i];
            EXPECT_EQ(row.active[i], c[i]->GetGameObject().IsActive()) << names[i];
            EXPECT_EQ(row.cloneActive[i], c[i]->GetGameObject().IsActiveInHierarchy()) << names[i];
        }
        DestroyObjectImmediate(result);
        DestroyObjectImmediate(&t[kHolder]->GetGameObject());
    }
}
}
