#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Runtime/BaseClasses/LoadedObjectConsistency.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/Tests/SerializedFileTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// An asset with a check of its own, and one that inherits it.
class CheckedTestAsset : public NamedObject
{
    DECLARE_OBJECT_CLASS(CheckedTestAsset, NamedObject)
public:
    CheckedTestAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    void CheckConsistency() override
    {
        ++m_Checks;
        m_CheckedBeforeAwake = m_Awakes == 0;
    }
    void AwakeFromLoad(AwakeFromLoadMode) override { ++m_Awakes; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    int m_Checks = 0;
    int m_Awakes = 0;
    bool m_CheckedBeforeAwake = false;
};

class InheritedCheckTestAsset : public CheckedTestAsset
{
    DECLARE_OBJECT_CLASS(InheritedCheckTestAsset, CheckedTestAsset)
public:
    using CheckedTestAsset::CheckedTestAsset;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};
}

IMPLEMENT_OBJECT_CLASS_WITH_BASE(CheckedTestAsset, 900214, kClassNamedObject, false)
IMPLEMENT_OBJECT_SERIALIZE(CheckedTestAsset)
IMPLEMENT_OBJECT_CLASS_WITH_BASE(InheritedCheckTestAsset, 900215, 900214, false)
IMPLEMENT_OBJECT_SERIALIZE(InheritedCheckTestAsset)

namespace
{
class PersistentManagerTest : public SerializedFileTestBase
{
protected:
    // "assets": 1 and 2 reference each other; 3 references an object of "others"
    // (path ID 7). A game object (10) with its transform (11) and a child (12, 13).
    void WriteFiles()
    {
        m_Assets = PathOf("assets");
        m_Others = PathOf("others");

        LoadTestAsset* outside = Make<LoadTestAsset>("outside");
        outside->m_Value = 70;
        SerializedFileWriter others(m_Others.c_str());
        others.AddObject(*outside, 7);
        ASSERT_TRUE(others.WriteToFile(m_Others.c_str()));

        LoadTestAsset* a = Make<LoadTestAsset>("a");
        LoadTestAsset* b = Make<LoadTestAsset>("b");
        LoadTestAsset* c = Make<LoadTestAsset>("c");
        a->m_Value = 1;
        b->m_Value = 2;
        c->m_Value = 3;
        a->m_Ref = PPtr<Object>(b);
        b->m_Ref = PPtr<Object>(a);
        c->m_Ref = PPtr<Object>(outside);
        const char* transform[] = {"Transform"};
        GameObject& root = CreateGameObject("Root", transform, 1);
        GameObject& child = CreateGameObject("Child", transform, 1);
        child.QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>());
        root.QueryComponent<Transform>()->SetLocalPosition(Vector3f(1, 2, 3));
        m_Created.push_back(&child);
        m_Created.push_back(&root);

        SerializedFileWriter writer(m_Assets.c_str());
        writer.AddObject(*a, 1);
        writer.AddObject(*b, 2);
        writer.AddObject(*c, 3);
        writer.AddObject(root, 10);
        writer.AddObject(*root.QueryComponent<Transform>(), 11);
        writer.AddObject(child, 12);
        writer.AddObject(*child.QueryComponent<Transform>(), 13);
        ASSERT_TRUE(writer.WriteToFile(m_Assets.c_str()));
        DestroyCreated();
    }

    std::string m_Assets;
    std::string m_Others;
};

TEST_F(PersistentManagerTest, DereferenceLoadsObjectsWithTheirReferencesAndWakesThemOnce)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    EXPECT_TRUE(pm.IsObjectAvailable(IDOf(m_Assets, 1)));
    EXPECT_FALSE(pm.IsObjectAvailable(IDOf(m_Assets, 4)));
    EXPECT_FALSE(pm.IsObjectAvailable(IDOf(m_Assets + ".missing", 1)));

    LoadTestAsset* a = Load<LoadTestAsset>(m_Assets, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->GetInstanceID(), 0);
    EXPECT_EQ(a->GetInstanceID() % 2, 0);
    EXPECT_TRUE(a->IsPersistent());
    EXPECT_EQ(Object::IDToPointer(a->GetInstanceID()), a);
    EXPECT_STREQ(a->GetName(), "a");
    EXPECT_EQ(a->m_AwakeCount, 1);
    EXPECT_EQ(a->m_LastAwakeMode, kDidLoadThreaded);

    // The referenced object loads on its first dereference and points back.
    LoadTestAsset* b = static_cast<LoadTestAsset*>(a->m_Ref.Get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_Value, 2);
    EXPECT_EQ(b->m_Ref.Get(), a);
    EXPECT_EQ(b->m_AwakeCount, 1);
    EXPECT_EQ(a->m_AwakeCount, 1);
    EXPECT_EQ(Load<LoadTestAsset>(m_Assets, 1), a); // no second read

    // A reference into another file goes through the file's externals.
    LoadTestAsset* c = Load<LoadTestAsset>(m_Assets, 3);
    ASSERT_NE(c, nullptr);
    LoadTestAsset* outside = static_cast<LoadTestAsset*>(c->m_Ref.Get());
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->m_Value, 70);
    EXPECT_EQ(outside->GetInstanceID(), IDOf(m_Others, 7));

    // A game object comes with its transform hierarchy, linked both ways.
    GameObject* root = Load<GameObject>(m_Assets, 10);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "Root");
    Transform* t = root->QueryComponent<Transform>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(&t->GetGameObject(), root);
    EXPECT_EQ(Object::IDToPointer(t->GetInstanceID()), t);
    ASSERT_EQ(t->GetChildrenCount(), 1);
    EXPECT_STREQ(t->GetChild(0).GetGameObject().GetName(), "Child");
    EXPECT_EQ(t->GetChild(0).GetParent(), t);
    EXPECT_EQ(t->GetLocalPosition(), Vector3f(1, 2, 3));
    // Loading an object that came in as a reference gives that object, not a second copy.
    EXPECT_EQ(pm.LoadObject(t->GetInstanceID()), t);
    EXPECT_EQ(pm.LoadObject(b->GetInstanceID()), b);
    EXPECT_EQ(Object::IDToPointer(t->GetInstanceID()), t);
    EXPECT_EQ(pm.GetIntegrationCount(), 0u);
}

TEST_F(PersistentManagerTest, LoadFileCompletelyAndBatchesIntegrateEverything)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    EXPECT_FALSE(pm.LoadFileCompletely((m_Assets + ".missing").c_str()));

    // A batch leaves its objects read but not integrated; an ID already loaded is skipped.
    LoadTestAsset* c = Load<LoadTestAsset>(m_Assets, 3);
    ASSERT_NE(c, nullptr);
    const int32_t ids[] = {IDOf(m_Assets, 2), IDOf(m_Assets, 1), c->GetInstanceID(), 0, IDOf(m_Assets, 99)};
    int loaded = 0;
    LoadProgress progress;
    float value = 0.0f;
    progress.value = &value;
    progress.total = 2.0f;
    progress.callbacks.push_back(LoadProgress::Callback{[](Object*, void* n) { ++*static_cast<int*>(n); }, &loaded});
    pm.LoadObjects(ids, 5, &progress);
    EXPECT_EQ(loaded, 2);
    EXPECT_FLOAT_EQ(value, 1.0f);
    EXPECT_EQ(Object::IDToPointer(ids[0]), nullptr);
    Object* beingLoaded = pm.FindObjectBeingLoaded(ids[0]);
    ASSERT_NE(beingLoaded, nullptr);
    EXPECT_EQ(static_cast<LoadTestAsset*>(beingLoaded)->m_AwakeCount, 0);
    EXPECT_EQ(c->m_AwakeCount, 1);

    // Integrated one by one, as the main thread does within its time budget.
    ASSERT_TRUE(pm.TryLockIntegration());
    pm.IntegrateObjectAndUnlock(ids[0]);
    EXPECT_EQ(Object::IDToPointer(ids[0]), beingLoaded);
    EXPECT_EQ(static_cast<LoadTestAsset*>(beingLoaded)->m_AwakeCount, 1);
    // Or handed to a queue of the caller's.
    AwakeFromLoadQueue queue;
    pm.MoveObjectsToQueue(&ids[1], 1, queue);
    EXPECT_NE(Object::IDToPointer(ids[1]), nullptr);
    queue.AwakeFromLoad(kDidLoadThreaded);

    ASSERT_TRUE(pm.LoadFileCompletely(m_Assets.c_str()));
    EXPECT_EQ(pm.GetIntegrationCount(), 0u);
    for (int64_t pathID : {1, 2, 3, 10, 11, 12, 13})
        EXPECT_NE(Object::IDToPointer(IDOf(m_Assets, pathID)), nullptr) << pathID;
    LoadTestAsset* a = static_cast<LoadTestAsset*>(Object::IDToPointer(ids[1]));
    EXPECT_EQ(a->m_AwakeCount, 1);
    EXPECT_TRUE(a->m_RefResolvedAtAwake);
    EXPECT_EQ(static_cast<LoadTestAsset*>(beingLoaded)->m_AwakeCount, 1);
    EXPECT_EQ(c->m_AwakeCount, 1);

    // A destroyed object is not read again from its open file, which stays open.
    const int32_t idA = a->GetInstanceID();
    DeleteObjectAndUnregister(a);
    const int32_t again = IDOf(m_Assets, 1);
    EXPECT_NE(again, idA);
    EXPECT_EQ(ResolvePPtr(again), nullptr);
    EXPECT_FALSE(pm.IsObjectAvailable(again));
    pm.CloseUnusedFiles();
    EXPECT_EQ(pm.GetFileHoldingObject(pm.InsertPathName(m_Assets.c_str(), false), 1), nullptr);
    EXPECT_NE(pm.GetFileHoldingObject(pm.InsertPathName(m_Assets.c_str(), false), 2), nullptr);
}

// The load's repair marks a batch's game objects and components as the batch is
// registered: every way of handing a batch over leaves no mark on its objects,
// and gives the marks back for the next repair.
TEST_F(PersistentManagerTest, IntegrationLeavesNoMarkAndGivesTheMarksBack)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    struct Case
    {
        const char* name;
        std::vector<int64_t> pathIDs; // read together (references come along), not integrated
        bool toQueue;
    };
    const Case cases[] = {
        {"nothing to integrate", {}, false},
        {"nothing ready for a queue", {}, true},
        {"assets only, to a queue", {1, 2}, true},
        {"an asset", {3}, false},
        {"game objects and transforms", {10, 11, 12, 13}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> ids;
        for (int64_t pathID : c.pathIDs)
            ids.push_back(IDOf(m_Assets, pathID));
        if (!ids.empty())
            pm.LoadObjects(ids.data(), ids.size());
        if (c.toQueue)
        {
            AwakeFromLoadQueue queue;
            pm.MoveObjectsToQueue(ids.data(), ids.size(), queue);
            queue.AwakeFromLoad(kDidLoadThreaded);
        }
        else
            pm.IntegrateAll();
        for (int32_t id : ids)
        {
            Object* o = Object::IDToPointer(id);
            ASSERT_NE(o, nullptr);
            EXPECT_FALSE(o->HasScratchMark());
        }
        EXPECT_TRUE(ClaimLoadedBatchMarks());
        MakeLoadedObjectsConsistent(dynamic_array<Object*>(kMemTempAlloc), LoadedBatchCounts(), true); // gives them back
    }
}

// A batch of assets only is checked when one of its classes, or a base of
// one, has a check of its own: each such object once, before it wakes; one
// without such a class skips the checks.
TEST_F(PersistentManagerTest, AssetsWithChecksOfTheirOwnAreCheckedOnLoad)
{
    const struct
    {
        const TypeRecord* type;
        bool checks;
    } classes[] = {
        {Object::GetTypeStatic(), false},
        {NamedObject::GetTypeStatic(), false},
        {TextAsset::GetTypeStatic(), false},
        {LoadTestAsset::GetTypeStatic(), false},
        {CheckedTestAsset::GetTypeStatic(), true},
        {InheritedCheckTestAsset::GetTypeStatic(), true},
        {GameObject::GetTypeStatic(), true},
        {Transform::GetTypeStatic(), true},
    };
    for (const auto& c : classes)
        EXPECT_EQ(c.type->checksConsistency, c.checks) << c.type->className;

    const std::string path = PathOf("checked");
    SerializedFileWriter writer(path.c_str());
    writer.AddObject(*Make<LoadTestAsset>("plain"), 1);
    writer.AddObject(*Make<CheckedTestAsset>("checked"), 2);
    writer.AddObject(*Make<InheritedCheckTestAsset>("inherited"), 3);
    writer.AddObject(*Make<TextAsset>("text"), 4);
    ASSERT_TRUE(writer.WriteToFile(path.c_str()));
    DestroyCreated();

    PersistentManager& pm = GetPersistentManager();
    for (bool wholeFile : {true, false})
    {
        SCOPED_TRACE(wholeFile ? "whole file" : "a batch to a queue");
        std::vector<int32_t> ids;
        for (int64_t pathID : {1, 2, 3, 4})
            ids.push_back(IDOf(path, pathID));
        if (wholeFile)
            ASSERT_TRUE(pm.LoadFileCompletely(path.c_str()));
        else
        {
            pm.LoadObjects(ids.data(), ids.size());
            AwakeFromLoadQueue queue;
            pm.MoveObjectsToQueue(ids.data(), ids.size(), queue);
            queue.AwakeFromLoad(kDidLoadThreaded);
        }
        for (int32_t id : {ids[1], ids[2]})
        {
            CheckedTestAsset* o = dynamic_cast<CheckedTestAsset*>(Object::IDToPointer(id));
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->m_Checks, 1) << o->GetClassName();
            EXPECT_TRUE(o->m_CheckedBeforeAwake) << o->GetClassName();
            EXPECT_EQ(o->m_Awakes, 1) << o->GetClassName();
        }
        for (int32_t id : ids)
            DeleteObjectAndUnregister(Object::IDToPointer(id));
        pm.CloseFile(path.c_str(), true); // read afresh by the next way
    }
}

// IDs taken in the reverse of the file's order leave the ready entries in the
// table's map, in no order of their own: asked for, they come in increasing order.
TEST_F(PersistentManagerTest, ReadyIDsComeInIncreasingOrderWhenAsked)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    std::vector<int32_t> ids;
    for (int64_t pathID : {13, 12, 11, 10, 3, 2, 1})
        ids.push_back(IDOf(m_Assets, pathID));
    pm.LoadObjects(ids.data(), ids.size());
    dynamic_array<int32_t> ready(kMemTempAlloc);
    ready.push_back(0); // what the caller had stays in front
    pm.CollectReadyInstanceIDs(ready, true);
    ASSERT_EQ(ready.size(), ids.size() + 1);
    EXPECT_EQ(ready[0], 0);
    EXPECT_TRUE(std::is_sorted(ready.begin() + 1, ready.end()));
    for (int32_t id : ids)
        EXPECT_NE(std::find(ready.begin(), ready.end(), id), ready.end()) << id;
    pm.FinishLoading();
}

TEST_F(PersistentManagerTest, WholeFileLoadsWithReservedIDsOrWithWhatTheyReference)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    // A path ID never asked for before gets the next ID: the last handed out so far.
    static int64_t s_UnusedPathID = 1000;
    const int32_t before = IDOf(m_Others, ++s_UnusedPathID);
    LoadProgress progress;
    float value = -1.0f;
    progress.value = &value;
    progress.weight = 0.5f;
    ASSERT_EQ(pm.LoadWholeFile(m_Assets.c_str(), PersistentManager::kLoadWithReservedIDs, &progress), 0);
    EXPECT_FLOAT_EQ(value, 0.5f);
    pm.IntegrateAll();
    // Path ID p has ID first + 2p, with first just above the IDs handed out before.
    const int32_t first = before + 2;
    LoadTestAsset* a = static_cast<LoadTestAsset*>(Object::IDToPointer(first + 2));
    LoadTestAsset* b = static_cast<LoadTestAsset*>(Object::IDToPointer(first + 4));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->GetName(), "a");
    EXPECT_EQ(a->m_Ref.GetInstanceID(), b->GetInstanceID());
    EXPECT_FALSE(a->IsPersistent());
    GlobalObjectRef where;
    EXPECT_FALSE(pm.InstanceIDToObjectRef(a->GetInstanceID(), where));
    EXPECT_GT(IDOf(m_Others, ++s_UnusedPathID), first + 2 * 13); // the range's IDs are not handed out again
    // Not mapped to the file: destroyed with what the test made (the child before its parent).
    for (int64_t pathID : {1, 2, 3, 12, 10})
    {
        Object* o = Object::IDToPointer(first + 2 * int32_t(pathID));
        ASSERT_NE(o, nullptr) << pathID;
        m_Created.push_back(o);
    }

    // Loading the other file's object at once, as a reference read meanwhile.
    const int32_t outsideID = IDOf(m_Others, 7);
    ASSERT_EQ(pm.LoadWholeFile(m_Assets.c_str(), PersistentManager::kLoadReferencedObjects), 0);
    EXPECT_NE(pm.FindObjectBeingLoaded(outsideID), nullptr);
    pm.IntegrateAll();
    EXPECT_NE(Object::IDToPointer(outsideID), nullptr);
}

// A damaged file whose one path ID is huge: a range reserved up to it would take
// the ID space for good (the next new ID past 2^31 ends the process). Its objects
// load with IDs of their own, and the IDs handed out stay few.
TEST_F(PersistentManagerTest, WholeFileWithAHugePathIDTakesNoRangeUpToIt)
{
    const std::string path = PathOf("sparse.assets");
    {
        LoadTestAsset* low = Make<LoadTestAsset>("low");
        LoadTestAsset* high = Make<LoadTestAsset>("high");
        SerializedFileWriter writer(path.c_str());
        writer.AddObject(*low, 1);
        writer.AddObject(*high, 1000000000);
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));
        DestroyCreated();
    }
    PersistentManager& pm = GetPersistentManager();
    static int64_t s_UnusedPathID = 5000;
    const int32_t before = IDOf(m_Others, ++s_UnusedPathID);
    ASSERT_EQ(pm.LoadWholeFile(path.c_str(), PersistentManager::kLoadWithReservedIDs), 0);
    pm.IntegrateAll();
    for (int64_t pathID : {int64_t(1), int64_t(1000000000)})
    {
        Object* o = Object::IDToPointer(IDOf(path, pathID));
        ASSERT_NE(o, nullptr) << pathID;
        m_Created.push_back(o);
    }
    EXPECT_LT(IDOf(m_Others, ++s_UnusedPathID), before + 100);
}

// The file's objects take their IDs in one step, in file order, before any is
// read: a reference to another file read meanwhile gets a later ID. The list the
// load hands back holds every object of the file in that order, also those that
// reading produced before their turn (a game object's components) or that were
// loaded before the call.
TEST_F(PersistentManagerTest, WholeFileTakesItsIDsInFileOrderBeforeReading)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    const int64_t pathIDs[] = {1, 2, 3, 10, 11, 12, 13};
    const struct
    {
        const char* what;
        uint32_t flags;
        std::vector<int64_t> loadedBefore;
    } cases[] = {
        {"plain", 0, {}},
        {"references loaded at once", PersistentManager::kLoadReferencedObjects, {}},
        {"some loaded before", 0, {2, 10}},
        {"reserved IDs", PersistentManager::kLoadWithReservedIDs, {}},
        {"reserved IDs, references at once", PersistentManager::kLoadWithReservedIDs | PersistentManager::kLoadReferencedObjects, {}},
    };
    int copy = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A copy of the file per case: destroyed objects are not read again from their open file.
        const std::string assets = PathOf(("assets" + std::to_string(++copy)).c_str());
        std::filesystem::copy_file(m_Assets, assets);
        for (int64_t pathID : c.loadedBefore)
            ASSERT_NE(Load<Object>(assets, pathID), nullptr);
        dynamic_array<int32_t> reported(kMemTempAlloc);
        ASSERT_EQ(pm.LoadWholeFile(assets.c_str(), c.flags, nullptr, &reported), 0);
        ASSERT_EQ(reported.size(), 7u);
        const bool reserved = (c.flags & PersistentManager::kLoadWithReservedIDs) != 0;
        // Path ID p stands at first + 2p in a reserved range; otherwise the IDs not
        // handed out before are one run in file order.
        const int32_t first = IDOf(assets, 1);
        for (size_t i = 0; i < 7; ++i)
        {
            if (reserved)
            {
                EXPECT_EQ(reported[i], reported[0] + 2 * int32_t(pathIDs[i] - 1)) << pathIDs[i];
            }
            else
            {
                EXPECT_EQ(reported[i], IDOf(assets, pathIDs[i])) << pathIDs[i];
            }
            if (!reserved && c.loadedBefore.empty())
            {
                EXPECT_EQ(reported[i], first + 2 * int32_t(i)) << pathIDs[i];
            }
        }
        if (copy == 1)
        {
            EXPECT_GT(IDOf(m_Others, 7), first + 2 * 6);
        }
        pm.IntegrateAll();
        for (size_t i = 0; i < 7; ++i)
        {
            Object* o = Object::IDToPointer(reported[i]);
            ASSERT_NE(o, nullptr) << pathIDs[i];
            // Game objects and their transforms alternate from path ID 10 on.
            EXPECT_EQ(o->Is<GameObject>(), pathIDs[i] == 10 || pathIDs[i] == 12) << pathIDs[i];
            EXPECT_EQ(o->Is<Transform>(), pathIDs[i] == 11 || pathIDs[i] == 13) << pathIDs[i];
        }
        // Gone with the case (the child before its parent); reserved IDs do not lead back to the file.
        for (size_t i : {0, 1, 2, 5, 3})
            DestroyObjectImmediate(Object::IDToPointer(reported[i]), true);
        for (int32_t id : reported)
            EXPECT_EQ(Object::IDToPointer(id), nullptr);
    }
}

TEST_F(PersistentManagerTest, WholeFileLoadAbortedWhileReadingProducesNothingPastTheAbort)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    LoadTestAsset::s_AbortLoadingAtValue = 2;
    pm.LoadFileCompletely(m_Assets.c_str());
    LoadTestAsset::s_AbortLoadingAtValue = -1;
    pm.SetAbortLoading(false);
    // The objects read up to the abort are integrated; none after it was produced.
    for (int64_t pathID : {1, 2})
        EXPECT_NE(Object::IDToPointer(IDOf(m_Assets, pathID)), nullptr) << pathID;
    for (int64_t pathID : {3, 10, 11, 12, 13})
        EXPECT_EQ(Object::IDToPointer(IDOf(m_Assets, pathID)), nullptr) << pathID;
    EXPECT_EQ(pm.GetIntegrationCount(), 0u);
}

// A scene's load aborted by an asset: the game objects before it in the file are
// read and handed back in the file's order, none after it (their classes come
// first in the type list, the asset's last).
TEST_F(PersistentManagerTest, WholeFileWithReservedIDsReadsNoGameObjectPastTheAssetAfterIt)
{
    const std::string path = PathOf("mixed.scene");
    {
        const char* transform[] = {"Transform"};
        GameObject& first = CreateGameObject("First", transform, 1);
        GameObject& second = CreateGameObject("Second", transform, 1);
        m_Created.push_back(&first);
        m_Created.push_back(&second);
        LoadTestAsset* before = Make<LoadTestAsset>("before");
        LoadTestAsset* after = Make<LoadTestAsset>("after");
        before->m_Value = 1;
        after->m_Value = 2;
        SerializedFileWriter writer(path.c_str());
        // Game objects and transforms come first in the type list.
        writer.AddObject(first, 2);
        writer.AddObject(*first.QueryComponent<Transform>(), 3);
        writer.AddObject(second, 5);
        writer.AddObject(*second.QueryComponent<Transform>(), 6);
        writer.AddObject(*before, 1);
        writer.AddObject(*after, 4);
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));
        DestroyCreated();
    }
    PersistentManager& pm = GetPersistentManager();
    LoadTestAsset::s_AbortLoadingAtValue = 2;
    dynamic_array<int32_t> reported(kMemTempAlloc);
    ASSERT_EQ(pm.LoadWholeFile(path.c_str(), PersistentManager::kLoadWithReservedIDs, nullptr, &reported), 0);
    LoadTestAsset::s_AbortLoadingAtValue = -1;
    pm.SetAbortLoading(false);
    pm.IntegrateAll();
    // Path IDs 1 to 4, in the file's order: the second game object was never reached.
    ASSERT_EQ(reported.size(), 4u);
    for (size_t i = 0; i < reported.size(); ++i)
        EXPECT_EQ(reported[i], reported[0] + 2 * int32_t(i)) << i;
    Object* reached[4];
    for (size_t i = 0; i < 4; ++i)
    {
        reached[i] = Object::IDToPointer(reported[i]);
        ASSERT_NE(reached[i], nullptr) << i;
    }
    EXPECT_TRUE(reached[1]->Is<GameObject>());
    EXPECT_STREQ(static_cast<GameObject*>(reached[1])->GetName(), "First");
    EXPECT_EQ(static_cast<GameObject*>(reached[1])->QueryTransform(), reached[2]);
    EXPECT_EQ(Object::IDToPointer(reported[0] + 2 * 4), nullptr);
    EXPECT_EQ(Object::IDToPointer(reported[0] + 2 * 5), nullptr);
    DestroyObjectImmediate(reached[1], true);
    DestroyObjectImmediate(reached[0], true);
    DestroyObjectImmediate(reached[3], true);
}

TEST_F(PersistentManagerTest, ReloadReadsTheObjectAgainFromItsFile)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    LoadTestAsset* a = Load<LoadTestAsset>(m_Assets, 1);
    ASSERT_NE(a, nullptr);
    a->m_Value = 1000;
    ASSERT_TRUE(pm.ReloadObject(a));
    EXPECT_EQ(a->m_Value, 1);
    EXPECT_EQ(a->m_AwakeCount, 2);

    LogCapture log;
    EXPECT_FALSE(pm.ReloadObject(Make<LoadTestAsset>()));
    EXPECT_TRUE(log.Contains("Trying to reload asset from disk that is not stored on disk"));
}

TEST_F(PersistentManagerTest, LoadingThreadReadsWhileTheMainThreadIntegratesInSlices)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    const int32_t ids[] = {IDOf(m_Assets, 3), IDOf(m_Assets, 1), IDOf(m_Assets, 2)};
    std::thread loader([&pm, &ids]() { pm.LoadObjects(ids, 3); });
    int live = 0;
    for (int spin = 0; live < 3 && spin < 5000000; ++spin)
    {
        live = 0;
        for (int32_t id : ids)
        {
            if (Object::IDToPointer(id) != nullptr)
                ++live;
            else if (pm.TryLockIntegration())
                pm.IntegrateObjectAndUnlock(id); // releases the lock whether or not the object was ready
        }
    }
    loader.join();
    ASSERT_EQ(live, 3);
    for (int32_t id : ids)
    {
        LoadTestAsset* asset = static_cast<LoadTestAsset*>(Object::IDToPointer(id));
        EXPECT_EQ(asset->m_AwakeCount, 1);
        EXPECT_TRUE(asset->IsPersistent());
    }
    EXPECT_EQ(pm.GetIntegrationCount(), 0u);
}

// The loading thread looks for a referenced object in the map, then in the table;
// the main thread's time slice may take the entry and register its object between
// the two. A second object for that ID would take the map's slot and leave the
// first unreachable.
TEST_F(PersistentManagerTest, AnObjectIntegratedPastTheLoadingThreadsLiveLookUpIsNotProducedAgain)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    const int32_t id = IDOf(m_Assets, 1);
    pm.LoadObjects(&id, 1);
    ASSERT_NE(pm.FindReadyObject(id), nullptr);
    ASSERT_TRUE(pm.TryLockIntegration());
    pm.IntegrateObjectAndUnlock(id);
    Object* integrated = Object::IDToPointer(id);
    ASSERT_NE(integrated, nullptr);
    EXPECT_EQ(pm.ReadObjectThreaded(id), integrated);
    pm.FinishLoading();
    EXPECT_EQ(Object::IDToPointer(id), integrated);
    EXPECT_EQ(static_cast<LoadTestAsset*>(integrated)->m_AwakeCount, 1);
}

namespace LookUpDuringIntegrateAll
{
PersistentManager* g_Manager = nullptr;
int32_t g_ID = 0;
Object* g_Found = nullptr;

// The loading thread's look-up, made while IntegrateAll resets an unread object.
void OnReset()
{
    std::thread loading([] { g_Found = g_Manager->ReadObjectThreaded(g_ID); });
    loading.join();
}
} // namespace LookUpDuringIntegrateAll

// IntegrateAll takes every entry out of the table at once; a loading-thread look-up
// made before those objects are in the map would miss both and read a second object
// for the ID, which then takes the first one's slot in the map.
TEST_F(PersistentManagerTest, AnObjectIntegratedAllAtOnceIsNotProducedAgainByALookUpDuringTheIntegration)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    const int32_t id = IDOf(m_Assets, 1);
    pm.LoadObjects(&id, 1);
    Object* read = pm.FindReadyObject(id);
    ASSERT_NE(read, nullptr);
    // Produced, never read: IntegrateAll resets it.
    ASSERT_NE(pm.ReadObjectThreaded(IDOf(m_Assets, 3)), nullptr);
    LookUpDuringIntegrateAll::g_Manager = &pm;
    LookUpDuringIntegrateAll::g_ID = id;
    LookUpDuringIntegrateAll::g_Found = nullptr;
    LoadTestAsset::s_OnReset = &LookUpDuringIntegrateAll::OnReset;
    pm.IntegrateAll();
    LoadTestAsset::s_OnReset = nullptr;
    EXPECT_EQ(LookUpDuringIntegrateAll::g_Found, read);
    EXPECT_EQ(Object::IDToPointer(id), read);
    pm.FinishLoading();
    EXPECT_EQ(Object::IDToPointer(id), read);
    EXPECT_EQ(static_cast<LoadTestAsset*>(read)->m_AwakeCount, 1);
}

// A scene load takes its file's objects out of the table unregistered and registers
// them only when the scene activates. Their IDs come from a range that maps back to no
// file once the load is over, so a loading-thread look-up of one of them in between
// answers nothing and reads no second copy; once registered, it answers the object.
TEST_F(PersistentManagerTest, ASceneObjectWaitingForActivationIsNotReadAgainByALoadingThreadLookUp)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    ASSERT_EQ(pm.LoadWholeFile(m_Assets.c_str(), PersistentManager::kLoadWithReservedIDs), 0);
    dynamic_array<int32_t> waiting(kMemTempAlloc);
    pm.CollectReadyInstanceIDs(waiting, true);
    ASSERT_FALSE(waiting.empty());
    AwakeFromLoadQueue queue;
    pm.MoveObjectsToQueue(waiting.data(), waiting.size(), queue, false);
    EXPECT_EQ(pm.GetIntegrationCount(), 0u);
    std::vector<Object*> queued;
    for (int row = 0; row < AwakeFromLoadQueue::kMaxQueues; ++row)
        for (const AwakeFromLoadQueue::Item& item : queue.GetItems(row))
            queued.push_back(item.object);
    ASSERT_EQ(queued.size(), waiting.size());

    std::vector<Object*> found;
    std::thread loading([&] {
        for (Object* o : queued)
        {
            const int32_t id = o->GetInstanceID();
            found.push_back(pm.FindOrLoadObjectOnLoadingThread(id));
            found.push_back(pm.ResolveReadReference(id));
            found.push_back(pm.ReadObjectThreaded(id));
        }
    });
    loading.join();
    EXPECT_EQ(found, std::vector<Object*>(found.size(), nullptr));
    EXPECT_EQ(pm.GetIntegrationCount(), 0u);

    {
        ObjectMapWriteLock lock;
        for (Object* o : queued)
            Object::RegisterObjectNoLock(o);
    }
    MakeLoadedObjectsConsistent(dynamic_array<Object*>(queued.begin(), queued.end(), kMemTempAlloc));
    for (Object* o : queued)
    {
        EXPECT_EQ(pm.FindOrLoadObjectOnLoadingThread(o->GetInstanceID()), o);
        // Not mapped to the file: destroyed with what the test made (the root takes its hierarchy).
        if (o->Is<GameObject>() ? static_cast<GameObject*>(o)->QueryTransform()->GetParent() == nullptr
                                : !o->Is<Transform>())
            m_Created.push_back(o);
    }
}

namespace WaitDuringLoad
{
// 1: the load reached its fifth object; 2: the main thread waits for the lock;
// 3: it got it; 4: the load reached its hundredth object; 5: TryLockIntegration
// was refused; 6: it succeeded.
std::atomic<int> s_Step{0};
std::atomic<bool> s_LoadWaitedInVain{false};

bool WaitForStep(int step)
{
    for (int i = 0; i < 5000 && s_Step.load() < step; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return s_Step.load() >= step;
}

void OnRead(int32_t value)
{
    if (value == 5)
    {
        s_Step = 1;
        // The main thread is blocked on the integration lock by the time the next object comes.
        WaitForStep(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    else if (value == 40 && !WaitForStep(3))
        s_LoadWaitedInVain = true;
    else if (value == 100)
    {
        s_Step = 4;
        WaitForStep(5);
    }
    else if (value == 101 && !WaitForStep(6))
        s_LoadWaitedInVain = true;
}
}

// A whole-file load holds the integration lock across its objects: a thread that
// waits for that lock (the main thread asking what is loaded) gets it between two
// objects, not after the whole file, and so does the time-sliced integration's
// TryLockIntegration once it was refused.
TEST_F(PersistentManagerTest, AThreadWaitingForTheIntegrationLockGetsItDuringAWholeFileLoad)
{
    const std::string path = PathOf("many");
    {
        SerializedFileWriter writer(path.c_str());
        for (int i = 0; i < 200; ++i)
        {
            LoadTestAsset* asset = Make<LoadTestAsset>("asset");
            asset->m_Value = i;
            writer.AddObject(*asset, i + 1);
        }
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));
        DestroyCreated();
    }
    PersistentManager& pm = GetPersistentManager();
    WaitDuringLoad::s_Step = 0;
    WaitDuringLoad::s_LoadWaitedInVain = false;
    LoadTestAsset::s_OnRead = &WaitDuringLoad::OnRead;
    std::thread loader([&pm, &path]() { pm.LoadWholeFile(path.c_str()); });
    ASSERT_TRUE(WaitDuringLoad::WaitForStep(1));
    WaitDuringLoad::s_Step = 2;
    const size_t waiting = pm.GetIntegrationCount();
    WaitDuringLoad::s_Step = 3;
    ASSERT_TRUE(WaitDuringLoad::WaitForStep(4));
    // Refused while the load holds it, then let go at the load's next object.
    bool locked = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!locked && std::chrono::steady_clock::now() < until)
    {
        locked = pm.TryLockIntegration();
        if (!locked && WaitDuringLoad::s_Step.load() == 4)
            WaitDuringLoad::s_Step = 5;
    }
    if (locked)
        pm.Unlock(PersistentManager::kLockIntegration);
    WaitDuringLoad::s_Step = 6;
    loader.join();
    LoadTestAsset::s_OnRead = nullptr;
    EXPECT_TRUE(locked);
    EXPECT_FALSE(WaitDuringLoad::s_LoadWaitedInVain) << "the lock came only after the load";
    // At least the objects up to the fifth were read (the load goes on meanwhile).
    EXPECT_GE(waiting, 5u);
    pm.IntegrateAll();
    EXPECT_EQ(pm.GetIntegrationCount(), 0u);
}

TEST_F(PersistentManagerTest, DereferenceWhileReadingIsRefused)
{
    WriteFiles();
    LoadTestAsset::s_DereferenceWhileReading = true;
    LoadTestAsset::s_DereferenceResult = reinterpret_cast<Object*>(1);
    LogCapture log;
    LoadTestAsset* a = Load<LoadTestAsset>(m_Assets, 1);
    LoadTestAsset::s_DereferenceWhileReading = false;
    ASSERT_NE(a, nullptr); // the outer load goes on
    EXPECT_EQ(LoadTestAsset::s_DereferenceResult, nullptr);
    EXPECT_TRUE(log.Contains("Recursive Serialization is not supported. You can't dereference a PPtr while loading. (Constructors of C# classes may not load objects either. See stacktrace.)"));
    // After the load, the same reference resolves.
    EXPECT_NE(a->m_Ref.Get(), nullptr);
}

TEST_F(PersistentManagerTest, FileThatShrinksAfterOpeningYieldsNoObject)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    ASSERT_TRUE(pm.IsObjectAvailable(IDOf(m_Assets, 13))); // opens the file
    // The last object (the child's transform) loses its final bytes.
    std::filesystem::resize_file(m_Assets, std::filesystem::file_size(m_Assets) - 4);
    {
        // The whole file sat in one cached block since it was opened: what the file
        // lost is not served from there.
        LogCapture log;
        EXPECT_EQ(Load<Transform>(m_Assets, 13), nullptr);
        EXPECT_TRUE(log.Contains("changed after it was opened"));
        EXPECT_TRUE(log.Contains("Failed to read object 13"));
        EXPECT_EQ(pm.GetIntegrationCount(), 0u);
    }
    {
        // Read as part of its game object, which already points at it, it stays in its reset state.
        LogCapture log;
        GameObject* child = Load<GameObject>(m_Assets, 12);
        ASSERT_NE(child, nullptr);
        EXPECT_TRUE(log.Contains("Failed to read object 13"));
        Transform* t = child->QueryComponent<Transform>();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Object::IDToPointer(t->GetInstanceID()), t);
        EXPECT_EQ(t->GetParent(), nullptr);
    }

    // Reopened, the short file is refused as a whole.
    pm.CloseFile(m_Assets.c_str());
    std::filesystem::resize_file(m_Assets, 64);
    LogCapture reopen;
    EXPECT_EQ(Load<LoadTestAsset>(m_Assets, 1), nullptr);
    EXPECT_TRUE(reopen.Contains("Unknown error occurred while loading '" + m_Assets + "'."));
}

TEST_F(PersistentManagerTest, PathsAreKeyedIgnoringCaseAndCanBeRemapped)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    const int32_t index = pm.InsertPathName("Data/SharedAssets0.assets", true);
    EXPECT_EQ(pm.InsertPathName("data/sharedassets0.ASSETS", false), index);
    EXPECT_STREQ(pm.PathIndexToPath(index).c_str(), "Data/SharedAssets0.assets");

    const char* logical = "remapped/others";
    pm.SetPathRemap(logical, m_Others.c_str());
    LoadTestAsset* outside = Load<LoadTestAsset>(logical, 7);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->m_Value, 70);
    DeleteObjectAndUnregister(outside);
    pm.CloseFile(logical);
    pm.SetPathRemap(logical, "");
    EXPECT_EQ(Load<LoadTestAsset>(logical, 7), nullptr);
}
}

namespace
{
TEST_F(PersistentManagerTest, FileIDsMapBothWaysPerFile)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    ASSERT_NE(pm.GetOpenFileByPath(m_Assets.c_str()), nullptr);
    const int32_t assets = pm.InsertPathName(m_Assets.c_str(), false);
    const int32_t others = pm.InsertPathName(m_Others.c_str(), false);
    ASSERT_GE(others, 0); // an external gets a path index when its referrer opens

    // Reading "assets": file ID 1 is "others", an unmapped file ID is nothing.
    EXPECT_EQ(pm.LocalRefToInstanceIDInFile(assets, LocalObjectRef{1, 7}), IDOf(m_Others, 7));
    EXPECT_EQ(pm.LocalRefToInstanceIDInFile(assets, LocalObjectRef{0, 2}), IDOf(m_Assets, 2));
    EXPECT_EQ(pm.LocalRefToInstanceIDInFile(assets, LocalObjectRef{2, 7}), 0);
    EXPECT_EQ(pm.LocalRefToInstanceIDInFile(assets, LocalObjectRef{-1, 7}), 0);
    EXPECT_EQ(pm.LocalRefToInstanceIDInFile(assets, LocalObjectRef{1, 0}), 0);
    EXPECT_EQ(pm.LocalRefToInstanceID(LocalObjectRef{0, 2}), 0); // no file is being read

    // Writing a third file: externals numbered as they are met, the file itself 0.
    const std::string third = PathOf("third");
    const int32_t w = pm.InsertPathName(third.c_str(), true);
    pm.BeginWritingFile(w);
    EXPECT_EQ(pm.InstanceIDToLocalRef(IDOf(m_Others, 7)).fileID, 1);
    EXPECT_EQ(pm.InstanceIDToLocalRef(IDOf(m_Assets, 2)).fileID, 2);
    const LocalObjectRef again = pm.InstanceIDToLocalRef(IDOf(m_Others, 9));
    EXPECT_EQ(again.fileID, 1);
    EXPECT_EQ(again.pathID, 9);
    EXPECT_EQ(pm.InstanceIDToLocalRef(IDOf(third, 4)).fileID, 0);
    EXPECT_EQ(pm.InstanceIDToLocalRef(0).pathID, 0);
    EXPECT_EQ(pm.InstanceIDToLocalRef(-12345).fileID, 0);
    dynamic_array<int32_t> externals(kMemTempAlloc);
    pm.EndWritingFile(externals);
    ASSERT_EQ(externals.size(), 2u);
    EXPECT_EQ(externals[0], others);
    EXPECT_EQ(externals[1], assets);
    EXPECT_EQ(pm.InstanceIDToLocalRef(IDOf(m_Others, 7)).fileID, 0); // nothing is written now
}

TEST_F(PersistentManagerTest, DestroyedObjectsStayDestroyedWhileTheirFileIsOpen)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    LoadTestAsset* a = Load<LoadTestAsset>(m_Assets, 1);
    ASSERT_NE(a, nullptr);
    const int32_t id = a->GetInstanceID();
    DestroyObjectImmediate(a, true); // mode 1: marked destroyed in its open file
    EXPECT_FALSE(pm.IsStoredObjectAvailable(id));
    EXPECT_FALSE(pm.IsStoredObjectAvailable(IDOf(m_Assets, 1)));
    EXPECT_EQ(Load<LoadTestAsset>(m_Assets, 1), nullptr);
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    pm.CollectFileObjectsAndClasses(m_Assets.c_str(), pathIDs, types);
    ASSERT_EQ(pathIDs.size(), 6u);
    EXPECT_EQ(pathIDs[0], 2);
    EXPECT_EQ(types[0], LoadTestAsset::GetTypeStatic());
    EXPECT_EQ(types[2], GameObject::GetTypeStatic());

    // A file with destroyed objects stays open; the others close.
    ASSERT_NE(pm.GetOpenFileByPath(m_Others.c_str()), nullptr);
    LogCapture log;
    EXPECT_EQ(pm.CloseUnusedFiles(), 1);
    EXPECT_TRUE(log.Contains("Unloading 1 Unused Serialized files (Serialized files now loaded: 1)"));
    EXPECT_EQ(Load<LoadTestAsset>(m_Assets, 1), nullptr);
    // Closed for good, the file hands the object out again.
    pm.CloseFile(m_Assets.c_str(), true);
    LoadTestAsset* back = Load<LoadTestAsset>(m_Assets, 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_Value, 1);
}

TEST_F(PersistentManagerTest, BuiltinResourcesAreKnownByPathInAnyCase)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    const char* builtin = "Library/Sedge Default Resources";
    m_Paths.push_back(builtin);
    pm.SetPathRemap(builtin, m_Others.c_str());
    LoadTestAsset* outside = Load<LoadTestAsset>(builtin, 7);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->GetHideFlags(), 63u);
    DeleteObjectAndUnregister(outside);
    pm.CloseFile(builtin);
    pm.SetPathRemap(builtin, "");
}

TEST_F(PersistentManagerTest, KeptPathsAreExactAndLeaveWithTheirFile)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    ASSERT_NE(pm.GetOpenFileByPath(m_Assets.c_str()), nullptr);
    pm.SetPathKept(m_Assets.c_str(), true);
    pm.SetPathKept(m_Assets.c_str(), true);
    EXPECT_TRUE(pm.IsPathKept(m_Assets.c_str()));
    std::string upper = m_Assets;
    upper.back() = 'S';
    EXPECT_FALSE(pm.IsPathKept(upper.c_str()));
    pm.CloseFile(m_Assets.c_str());
    EXPECT_FALSE(pm.IsPathKept(m_Assets.c_str()));
}
}

namespace
{
TEST_F(PersistentManagerTest, ObjectsAcrossBlockBoundariesReadWhole)
{
    // Objects of a few kilobytes each, so that many of them straddle the
    // 7,168-byte blocks objects are read through, in every phase.
    const std::string path = PathOf("large");
    SerializedFileWriter writer(path.c_str());
    const int kObjects = 12;
    for (int i = 0; i < kObjects; ++i)
    {
        LoadTestAsset* asset = Make<LoadTestAsset>(("asset" + std::to_string(i)).c_str());
        asset->m_Value = i;
        asset->m_Text = core::string(size_t(1000 + 377 * i), char('a' + i));
        for (int n = 0; n < 500 + 211 * i; ++n)
            asset->m_Numbers.push_back(n * 7 + i);
        writer.AddObject(*asset, i + 1);
    }
    ASSERT_TRUE(writer.WriteToFile(path.c_str()));
    DestroyCreated();

    // Out of order, one at a time, then the whole file through its large blocks.
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
        {
            for (int i = 0; i < kObjects; ++i)
                DeleteObjectAndUnregister(Object::IDToPointer(IDOf(path, i + 1)));
            GetPersistentManager().CloseFile(path.c_str());
            ASSERT_TRUE(GetPersistentManager().LoadFileCompletely(path.c_str()));
        }
        for (int k = 0; k < kObjects; ++k)
        {
            const int i = (k * 5) % kObjects;
            LoadTestAsset* asset = Load<LoadTestAsset>(path, i + 1);
            ASSERT_NE(asset, nullptr) << i;
            EXPECT_EQ(asset->m_Value, i);
            ASSERT_EQ(asset->m_Text.size(), size_t(1000 + 377 * i));
            EXPECT_EQ(asset->m_Text[asset->m_Text.size() - 1], char('a' + i));
            ASSERT_EQ(asset->m_Numbers.size(), size_t(500 + 211 * i));
            EXPECT_EQ(asset->m_Numbers.back(), int32_t((asset->m_Numbers.size() - 1) * 7 + i));
        }
    }
}
}
