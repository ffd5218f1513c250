/*
 * Exercises game objects and their components: activation, flags, layers, tags, list edits,
 * consistency repairs, binary round trips and scene masks. Most checks compare the state of the
 * object with the calls logged by a TestBehaviour attached to it. The fixture remembers game
 * objects by instance id and destroys them at the end along with their components. A component
 * that a test detaches therefore has to be destroyed or attached again by that test, and a copy
 * read from bytes must drop its list, because those components belong to the source.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Transform/Transform.h"

using namespace gameobject_test;

namespace
{
class GameObjectTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureEngine(); }
    // Each id is looked up afresh, so an object that has already gone is skipped instead of being
    // destroyed twice.
    void TearDown() override
    {
        for (int32_t id : m_Created)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectHighLevel(o);
    }
    GameObject* Make(const char* name, bool active = true)
    {
        GameObject* go = NewGameObject(name, active);
        m_Created.push_back(go->GetInstanceID());
        return go;
    }
    std::vector<int32_t> m_Created;
    // A member and not a local of the test, because behaviours still write to it while TearDown
    // destroys them.
    std::vector<std::string> log;
};

TEST_F(GameObjectTest, ActivationWakesComponentsWithMode8AndDeactivationTellsThem)
{
    GameObject* go = Make("A", false);
    TestBehaviour* b = NewBehaviour("b", &log);
    go->AppendComponent(b);
    // Appending wakes the component with mode 0 even though the game object is inactive. Only
    // joining the managers waits for activation.
    EXPECT_EQ(log, (std::vector<std::string>{"b:Awake0"}));
    EXPECT_FALSE(b->IsAddedToManagers());

    log.clear();
    go->SetActive(true);
    EXPECT_TRUE(go->IsActiveInHierarchy());
    // Activation wakes the same component again, this time with mode 8, so awake code can run more
    // than once for one component.
    EXPECT_EQ(log, (std::vector<std::string>{"b:Awake8"}));
    EXPECT_TRUE(b->IsAddedToManagers());
    EXPECT_EQ(b->GetGameObjectPtr(), go);

    log.clear();
    go->SetActive(false);
    EXPECT_EQ(log, (std::vector<std::string>{"b:Deactivate"}));
    EXPECT_FALSE(b->IsAddedToManagers());
    EXPECT_FALSE(go->IsActiveInHierarchy());

    // Already inactive: only the flag.
    log.clear();
    go->SetActive(false);
    EXPECT_TRUE(log.empty());
}

TEST_F(GameObjectTest, HideFlagsReachTheComponentsUnlessOwnOnly)
{
    GameObject* go = Make("A");
    TestBehaviour* b = NewBehaviour("b", &log);
    go->AppendComponent(b);
    go->SetHideFlags(5);
    EXPECT_EQ(go->GetHideFlags(), 5);
    EXPECT_EQ(b->GetHideFlags(), 5);
    // Through the base class too.
    static_cast<Object*>(go)->SetHideFlags(1);
    EXPECT_EQ(b->GetHideFlags(), 1);
    // With this mode the change stops at the game object, so b keeps the 1 from the call before.
    go->SetHideFlags(0, GameObject::kHideFlagsOwnOnly);
    EXPECT_EQ(go->GetHideFlags(), 0);
    EXPECT_EQ(b->GetHideFlags(), 1);
}

TEST_F(GameObjectTest, RefusedReentrantActivationKeepsIsActive)
{
    GameObject* go = Make("A");
    TestBehaviour* b = NewBehaviour("b");
    go->AppendComponent(b);
    // The hook runs inside SetActive(false), so its SetActive(true) arrives in the middle of the
    // deactivation. It has to be refused without touching the flag, or IsActive would say true for
    // an object that ends up inactive.
    b->onDeactivate = [go]() { go->SetActive(true); };
    LogCapture logs;
    go->SetActive(false);
    EXPECT_TRUE(logs.Contains("GameObject is already being activated or deactivated."));
    EXPECT_FALSE(go->IsActive());
    EXPECT_FALSE(go->IsActiveInHierarchy());
    // The state must be back at 0 after the refusal, otherwise the SetActive(true) further down
    // would be turned away as well.
    EXPECT_EQ(go->GetActivationState(), 0u);
    // Without the hook the object can be switched normally again, and its deactivation during
    // teardown does not call SetActive once more.
    b->onDeactivate = nullptr;
    go->SetActive(true);
    EXPECT_TRUE(go->IsActiveInHierarchy());
    EXPECT_TRUE(b->IsAddedToManagers());
}

TEST_F(GameObjectTest, DestroyingGameObjectCannotBeActivated)
{
    GameObject* go = Make("A", false);
    // Marks the object as being destroyed but does not free it, so SetActive can still be called
    // on it here.
    go->WillDestroyGameObject();
    LogCapture logs;
    go->SetActive(true);
    EXPECT_TRUE(logs.Contains("GameObjects can not be made active when they are being destroyed."));
    EXPECT_FALSE(go->IsActive());
}

TEST_F(GameObjectTest, PersistentGameObjectIsNeverActiveInHierarchy)
{
    GameObject* go = Make("A", false);
    go->SetIsPersistent(true);
    // The object's own flag is stored as asked, but persistence keeps it out of the active
    // hierarchy.
    go->SetActive(true);
    EXPECT_TRUE(go->IsActive());
    EXPECT_FALSE(go->IsActiveInHierarchy());
    go->SetIsPersistent(false);
}

TEST_F(GameObjectTest, SetLayerRange)
{
    GameObject* go = Make("A");
    go->SetLayer(5);
    LogCapture logs;
    // Layers run from 0 to 31, so 32 and -1 are the nearest values outside. Both leave the 5 in
    // place, while 31 is still accepted.
    go->SetLayer(32);
    EXPECT_TRUE(logs.Contains("The layer needs to be in the range [0...31]"));
    EXPECT_EQ(go->GetLayer(), 5u);
    go->SetLayer(-1);
    EXPECT_EQ(go->GetLayer(), 5u);
    go->SetLayer(31);
    EXPECT_EQ(go->GetLayer(), 31u);
}

TEST_F(GameObjectTest, ActiveListsFollowActivationAndTag)
{
    ActiveGameObjectLists& lists = GameObject::GetActiveGameObjectLists();
    // The lists are rings closed by a head node that stands for no game object. The walk ends on
    // coming back to the head, and in an empty list the head's next is the head itself.
    auto contains = [](GameObjectListNode& head, GameObject* go) {
        for (GameObjectListNode* n = head.next; n != &head; n = n->next)
            if (n->owner == go)
                return true;
        return false;
    };
    GameObject* go = Make("A");
    EXPECT_TRUE(contains(lists.untagged, go));
    // Changing the tag of an active object has to move it to the other list at once, without a new
    // activation.
    go->SetTag(6);
    EXPECT_TRUE(contains(lists.tagged, go));
    EXPECT_FALSE(contains(lists.untagged, go));
    go->SetActive(false);
    EXPECT_FALSE(contains(lists.tagged, go));
    // Front insertion.
    GameObject* other = Make("B");
    EXPECT_EQ(lists.untagged.next->owner, other);
}

TEST_F(GameObjectTest, ComponentListQueriesAndRemoval)
{
    GameObject* go = Make("A");
    TestBehaviour* a = NewBehaviour("a");
    TestBehaviour* b = NewBehaviour("b");
    go->AppendComponent(a);
    // b is added second but goes to the front, so the list reads b, a.
    go->InsertComponentAtFront(b);
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentIndex(b), 0);
    // The first lookup accepts derived classes, so Component finds b, the first entry. The exact
    // lookups want the very class: Behaviour matches, as TestBehaviour brings no type record of
    // its own, and Component matches nothing.
    EXPECT_EQ(go->FindComponentOfType(Sedge::Component::GetTypeStatic()), b);
    EXPECT_EQ(go->FindComponentExact(Behaviour::GetTypeStatic()), b);
    EXPECT_EQ(go->FindComponentExact(Sedge::Component::GetTypeStatic()), nullptr);
    // An attached component uses the name of its game object for reading and writing, so renaming
    // a renames go.
    EXPECT_STREQ(a->GetName(), "A");
    a->SetName("Renamed");
    EXPECT_STREQ(go->GetName(), "Renamed");

    go->RemoveComponentAtIndex(0);
    EXPECT_EQ(b->GetGameObjectPtr(), nullptr);
    // Once detached, it has no game object to ask and answers with its class name.
    EXPECT_STREQ(b->GetName(), "Behaviour");
    EXPECT_EQ(go->GetComponentIndex(a), 0);
    // b is no longer in the list, so destroying go would not reach it.
    DestroyObjectHighLevel(b);
}

TEST_F(GameObjectTest, CheckConsistencyRemovesDuplicatesAndForeignComponents)
{
    GameObject* go = Make("A");
    GameObject* other = Make("B");
    TestBehaviour* a = NewBehaviour("a");
    TestBehaviour* foreign = NewBehaviour("f");
    go->AppendComponent(a);
    other->AppendComponent(foreign);
    go->AttachComponentNoAwake(a);        // duplicate entry
    go->AttachComponentNoAwake(foreign);  // now claims foreign, owned by go
    foreign->CheckConsistency();          // foreign is in go's list; fine for it
    // Hand foreign back to `other` so that go's list holds a stranger.
    other->FinishAddComponent(foreign);
    LogCapture logs;
    // The list is a, a, foreign at this point, while foreign names other as its owner. The check
    // drops one a and the stranger, with a message for each.
    go->CheckConsistency();
    EXPECT_TRUE(logs.Contains("has multiple entries of the same"));
    EXPECT_TRUE(logs.Contains("added to multiple GameObjects! Removing it!"));
    EXPECT_EQ(go->GetComponentIndex(foreign), -1);
    // The a that remains has to be the last entry, and the loop below makes sure that it is also
    // the only one.
    EXPECT_EQ(go->GetComponentIndex(a), go->GetComponentCount() - 1);
    int count = 0;
    for (int i = 0; i < go->GetComponentCount(); ++i)
        count += go->GetComponentPtrAtIndex(i) == a;
    EXPECT_EQ(count, 1);
}

TEST_F(GameObjectTest, ComponentCheckConsistencyRelinks)
{
    GameObject* go = Make("A");
    TestBehaviour* a = NewBehaviour("a");
    go->AppendComponent(a);
    go->RemoveComponentAtIndex(0);
    a->CheckConsistency(); // detached: nothing to do
    EXPECT_EQ(go->GetComponentCount(), 0);
    go->AttachComponentNoAwake(a);
    go->RemoveComponentAtIndex(0);
    // Pretend a load left the back reference only.
    go->AttachComponentNoAwake(a);
    // Clearing the container leaves the pointer from a to go in place. RemoveComponentAtIndex
    // would cut both sides, and a would then count as detached, as in the check above.
    const_cast<GameObject::Container&>(go->GetComponentContainer()).clear();
    LogCapture logs;
    a->CheckConsistency();
    EXPECT_TRUE(logs.Contains("CheckConsistency: GameObject does not reference component"));
    // The component has put itself back into the list of the game object it points to.
    EXPECT_EQ(go->GetComponentIndex(a), 0);
}

TEST_F(GameObjectTest, SetEnabledOnComponentWithoutFlagIsRefused)
{
    // Has to come before AddComponent, which needs a factory on the record to create the
    // component.
    const TypeRecord* meshFilter = EnableTableClass<kClassMeshFilter>();
    GameObject* go = Make("A");
    Sedge::Component* c = AddComponent(*go, meshFilter, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    LogCapture logs;
    c->SetEnabled(false);
    EXPECT_TRUE(logs.Contains("does not support SetEnabled calls"));
    // A component without an enabled flag counts as enabled, and the refused call must not change
    // that answer.
    EXPECT_TRUE(c->GetEnabled());
}

TEST_F(GameObjectTest, CopyGameObjectFields)
{
    GameObject* a = Make("Source");
    a->SetLayer(3);
    a->SetTag(5);
    // Starts inactive while the source is active, so the last check can only pass if the flag was
    // copied.
    GameObject* b = Make("Dest", false);
    GameObject::CopyGameObjectFields(*a, *b);
    EXPECT_STREQ(b->GetName(), "Source");
    EXPECT_EQ(b->GetLayer(), 3u);
    EXPECT_EQ(b->GetTag(), 5);
    EXPECT_TRUE(b->IsActive());
}
}

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
TEST_F(GameObjectTest, BinaryRoundTripKeepsFieldsAndComponentReferences)
{
    GameObject* source = Make("Source", false);
    source->SetLayer(7);
    source->SetTag(3);
    TestBehaviour* b = NewBehaviour("b");
    source->AppendComponent(b);
    // Disabled before writing, so that b2 at the end shows the value from the bytes.
    b->SetEnabled(false);

    dynamic_array<uint8_t> goBytes(kMemTempAlloc), behaviourBytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(goBytes, 0);
        source->WriteBinary(w);
        SequentialBinaryWrite wb(behaviourBytes, 0);
        b->WriteBinary(wb);
    }
    GameObject* copy = Make("Copy", false);
    {
        SequentialBinaryRead r(goBytes.data(), goBytes.size(), 0);
        copy->ReadBinary(r);
    }
    EXPECT_STREQ(copy->GetName(), "Source");
    EXPECT_EQ(copy->GetLayer(), 7u);
    EXPECT_EQ(copy->GetTag(), 3);
    EXPECT_FALSE(copy->IsActive());
    ASSERT_EQ(copy->GetComponentCount(), 1);
    EXPECT_EQ(copy->GetComponentPtrAtIndex(0), b);
    // The list keeps a type index beside each pointer, and reading has to fill in that as well,
    // because lookups by class depend on it.
    EXPECT_EQ(copy->GetComponentTypeIndexAtIndex(0), Behaviour::GetTypeStatic()->runtimeTypeIndex);
    const_cast<GameObject::Container&>(copy->GetComponentContainer()).clear(); // b belongs to source

    TestBehaviour* b2 = NewBehaviour("b2");
    {
        SequentialBinaryRead r(behaviourBytes.data(), behaviourBytes.size(), 0);
        b2->ReadBinary(r);
    }
    EXPECT_FALSE(b2->GetEnabled());
    // The bytes of b name source as the owner, so b2 now points to source without being in its
    // list. The attach that follows makes both sides agree.
    EXPECT_EQ(b2->GetGameObjectPtr(), source);
    source->AttachComponentNoAwake(b2); // so that teardown destroys it

    // Object copies skip the component list and the owner reference.
    dynamic_array<uint8_t> copyBytes(kMemTempAlloc);
    SequentialBinaryWrite wc(copyBytes, kPerformObjectCopy);
    source->WriteBinary(wc);
    // By now source holds two components and goBytes was written with one. The copy can only come
    // out smaller if the list is left out altogether.
    EXPECT_LT(copyBytes.size(), goBytes.size());
}

// Lists past the few entries read without a heap block, and names past a short string's room.
TEST_F(GameObjectTest, BinaryRoundTripOfLongComponentListsAndNames)
{
    const struct
    {
        int components;
        const char* name;
    } cases[] = {{0, ""}, {7, "seven"}, {8, "a name longer than any short string keeps"}, {9, "nine"}, {30, "many"}};
    for (const auto& c : cases)
    {
        GameObject* source = Make(c.name);
        std::vector<Sedge::Component*> components;
        for (int i = 0; i < c.components; ++i)
        {
            TestBehaviour* b = NewBehaviour("b");
            source->AppendComponent(b);
            components.push_back(b);
        }
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        {
            SequentialBinaryWrite w(bytes, 0);
            source->WriteBinary(w);
        }
        GameObject* copy = Make("Copy");
        {
            SequentialBinaryRead r(bytes.data(), bytes.size(), 0);
            copy->ReadBinary(r);
            EXPECT_FALSE(r.HasError()) << c.components;
        }
        // The copy starts out named "Copy", so the case with the empty name also shows that an
        // empty string replaces the old one.
        EXPECT_STREQ(copy->GetName(), c.name);
        // Must stop the test on failure, because the loop below indexes the copy's list by the
        // expected count.
        ASSERT_EQ(copy->GetComponentCount(), c.components);
        for (int i = 0; i < c.components; ++i)
            EXPECT_EQ(copy->GetComponentPtrAtIndex(i), components[size_t(i)]) << c.components << " " << i;
        const_cast<GameObject::Container&>(copy->GetComponentContainer()).clear(); // they belong to source
    }
}
}

// A chain deeper than a recursive walk could take on a small stack: the walk
// runs on a thread with 256 KiB of stack (hierarchies read from files are not
// bounded by what an editor would make).
TEST_F(GameObjectTest, DeepChainActivatesAndDeactivatesOnASmallStack)
{
    const int kDepth = 4000;
    GameObject* root = &CreateGameObject("root");
    m_Created.push_back(root->GetInstanceID());
    // Switched off before the chain is built, so the links hang inactive below it with their own
    // flags still on. One call on the root then has to reach the leaf.
    root->SetActive(false);
    Transform* parent = root->QueryTransform();
    GameObject* leaf = nullptr;
    for (int i = 0; i < kDepth; ++i)
    {
        leaf = &CreateGameObject("link");
        leaf->QueryTransform()->SetParent(parent, Transform::kWorldPositionStays);
        parent = leaf->QueryTransform();
    }
    TestBehaviour* b = NewBehaviour("leaf", &log);
    leaf->AppendComponent(b);
    EXPECT_FALSE(leaf->IsActiveInHierarchy());
    // Appending has already logged an awake with mode 0, which must not mix with the calls of the
    // walk.
    log.clear();

    struct Walk
    {
        GameObject* root;
        GameObject* leaf;
        // Both results start with the opposite of what is expected, so a walk that never ran would
        // fail the checks.
        bool activeAfterOn = false;
        bool activeAfterOff = true;
        static void* Run(void* p)
        {
            Walk& w = *static_cast<Walk*>(p);
            w.root->SetActive(true);
            w.activeAfterOn = w.leaf->IsActiveInHierarchy();
            w.root->SetActive(false);
            w.activeAfterOff = w.leaf->IsActiveInHierarchy();
            return nullptr;
        }
    } walk{root, leaf};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 262144 bytes over 4000 levels leave about 65 bytes for each level, too little for a walk
    // that calls itself once per link.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, &Walk::Run, &walk), 0);
    // walk lives on this thread's stack and the other thread writes to it, so the join has to come
    // before the results are read.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);

    EXPECT_TRUE(walk.activeAfterOn);
    EXPECT_FALSE(walk.activeAfterOff);
    // The leaf is woken once and deactivated once, so the walk visits it a single time in each
    // direction.
    EXPECT_EQ(log, (std::vector<std::string>{"leaf:Awake8", "leaf:Deactivate"}));
}

TEST_F(GameObjectTest, SceneCullingMaskComesFromTheHoldingSceneElseTheActiveOneElseIsAllBits)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    // Scenes are shared by the whole process. A scene left active by another test would survive
    // the unloading below and spoil the final checks.
    ASSERT_EQ(scenes.GetActiveScene(), nullptr) << "the test makes its own scenes";
    const char* components[] = {"Transform"};
    GameObject& inScene = CreateGameObject("in scene", components, 1);
    GameObject& child = CreateGameObject("child", components, 1);
    GameObject& loose = CreateGameObject("loose", components, 1);
    GameObject* bare = Make("no transform");
    for (GameObject* go : {&inScene, &child, &loose})
        m_Created.push_back(go->GetInstanceID());
    // Makes child a non-root, so it can find its scene only by way of its parent.
    child.QueryTransform()->SetParent(inScene.QueryTransform());

    SedgeScene* held = scenes.CreateScene("Assets/Scenes/Held.sedge");
    held->SetSceneMask(0x4);
    scenes.AttachRootTransform(*held, *inScene.QueryTransform());
    SedgeScene* active = scenes.CreateScene("Assets/Scenes/Active.sedge");
    active->SetSceneMask(0x10);
    // The active scene must not be the one that holds inScene. If one scene were both, its mask
    // could not tell a held object from one that falls back to the active scene.
    ASSERT_EQ(scenes.GetActiveScene(), active);
    struct Case
    {
        const char* what;
        GameObject* go;
        uint64_t expected;
    };
    // Expected masks follow the root: child has none of its own and gets 0x4 from the scene of its
    // parent. The objects outside any scene, with or without a transform, take 0x10 from the
    // active one.
    const Case cases[] = {
        {"a root of a scene", &inScene, 0x4},
        {"below a root of a scene", &child, 0x4},
        {"in no scene", &loose, 0x10},
        {"without a transform", bare, 0x10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.go->GetSceneCullingMask(), c.expected) << c.what;

    // The roots are taken out before the scene is unloaded, so the game objects outlive it and can
    // be asked again below.
    scenes.DetachAllRootTransforms(*held);
    scenes.UnloadScene(held);
    scenes.UnloadScene(active);
    ASSERT_EQ(scenes.GetActiveScene(), nullptr);
    // Without any scene all 64 bits are set, so a test against any mask other than 0 still finds a
    // common bit.
    for (const Case& c : cases)
        EXPECT_EQ(c.go->GetSceneCullingMask(), ~uint64_t(0)) << c.what << ", no scene at all";
}
