// Files whose object links were damaged after writing: loading makes the graph
// consistent before anything is woken, so the hierarchy builds and destroying it
// frees every object once.
#include <cstring>
#include <functional>
#include <vector>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/Tests/SerializedFileTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

namespace
{
class LoadTestComponent : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(LoadTestComponent, Sedge::Component)
public:
    LoadTestComponent(MemLabelId label, ObjectCreationMode mode) : Sedge::Component(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};
}

IMPLEMENT_OBJECT_CLASS_WITH_BASE(LoadTestComponent, 900212, kClassComponent, false)
IMPLEMENT_OBJECT_SERIALIZE(LoadTestComponent)

namespace
{
// Path IDs of the written scene: a parent game object with a second component,
// and a child game object.
enum : int64_t
{
    kParent = 1,
    kParentTransform = 2,
    kExtra = 3,
    kChild = 4,
    kChildTransform = 5,
};

// One reference in one object's data pointed elsewhere: the n-th stored
// {file ID 0, path ID from} of the object becomes {0, to} (n = -1: the last one).
struct Retarget
{
    int64_t object;
    int64_t from;
    int64_t to;
    int occurrence;
};

class DamagedGraphTest : public SerializedFileTestBase
{
protected:
    void WriteScene()
    {
        m_Path = PathOf("scene");
        const char* transform[] = {"Transform"};
        GameObject& parent = CreateGameObject("Parent", transform, 1);
        GameObject& child = CreateGameObject("Child", transform, 1);
        child.QueryComponent<Transform>()->SetParent(parent.QueryComponent<Transform>());
        Sedge::Component* extra = AddComponent(parent, LoadTestComponent::GetTypeStatic(), nullptr, nullptr);
        ASSERT_NE(extra, nullptr);
        m_Created.push_back(&child);
        m_Created.push_back(&parent);
        SerializedFileWriter writer(m_Path.c_str());
        writer.AddObject(parent, kParent);
        writer.AddObject(*parent.QueryComponent<Transform>(), kParentTransform);
        writer.AddObject(*extra, kExtra);
        writer.AddObject(child, kChild);
        writer.AddObject(*child.QueryComponent<Transform>(), kChildTransform);
        ASSERT_TRUE(writer.WriteToMemory(m_Bytes));
        for (size_t i = 0; i < 5; ++i)
            m_Entries.push_back(writer.GetObjectEntryOffset(i));
        m_LastPathID = kChildTransform;
        DestroyCreated();
    }

    // A chain of n game objects, each the child of the one before: game object k
    // has path ID 2k + 1, its transform 2k + 2.
    void WriteChain(int n)
    {
        m_Path = PathOf("chain");
        const char* transform[] = {"Transform"};
        std::vector<GameObject*> chain;
        for (int k = 0; k < n; ++k)
        {
            chain.push_back(&CreateGameObject(("Link " + std::to_string(k)).c_str(), transform, 1));
            if (k > 0)
                chain[k]->QueryComponent<Transform>()->SetParent(chain[k - 1]->QueryComponent<Transform>());
        }
        m_Created.push_back(chain[0]);
        SerializedFileWriter writer(m_Path.c_str());
        for (int k = 0; k < n; ++k)
        {
            writer.AddObject(*chain[k], ChainGameObject(k));
            writer.AddObject(*chain[k]->QueryComponent<Transform>(), ChainTransform(k));
        }
        ASSERT_TRUE(writer.WriteToMemory(m_Bytes));
        for (size_t i = 0; i < size_t(2 * n); ++i)
            m_Entries.push_back(writer.GetObjectEntryOffset(i));
        m_LastPathID = 2 * n;
        DestroyCreated();
    }
    static int64_t ChainGameObject(int k) { return 2 * k + 1; }
    static int64_t ChainTransform(int k) { return 2 * k + 2; }

    // The bytes of the object with this path ID (entries are in path ID order).
    std::pair<size_t, size_t> ObjectRange(const dynamic_array<uint8_t>& bytes, int64_t pathID) const
    {
        const size_t entry = m_Entries[size_t(pathID - 1)];
        uint32_t start = 0, size = 0;
        std::memcpy(&start, &bytes[entry + 8], 4);
        std::memcpy(&size, &bytes[entry + 12], 4);
        const uint32_t dataOffset = (uint32_t(bytes[12]) << 24) | (uint32_t(bytes[13]) << 16) | (uint32_t(bytes[14]) << 8) | bytes[15];
        return {size_t(dataOffset) + start, size_t(size)};
    }

    void Apply(dynamic_array<uint8_t>& bytes, const Retarget& r) const
    {
        const auto [begin, size] = ObjectRange(bytes, r.object);
        uint8_t pattern[12] = {};
        std::memcpy(pattern + 4, &r.from, 8);
        std::vector<size_t> found;
        for (size_t at = begin; at + 12 <= begin + size; ++at)
            if (std::memcmp(&bytes[at], pattern, 12) == 0)
                found.push_back(at);
        const int n = r.occurrence < 0 ? int(found.size()) + r.occurrence : r.occurrence;
        ASSERT_TRUE(n >= 0 && size_t(n) < found.size()) << "no such reference in object " << r.object;
        std::memcpy(&bytes[found[size_t(n)] + 4], &r.to, 8);
    }

    // As the loading thread's objects are integrated within a time budget: read
    // together, then woken one at a time.
    void LoadOneByOne()
    {
        PersistentManager& pm = GetPersistentManager();
        std::vector<int32_t> ids;
        for (int64_t pathID = kParent; pathID <= m_LastPathID; ++pathID)
            ids.push_back(IDOf(m_Path, pathID));
        pm.LoadObjects(ids.data(), ids.size());
        for (int32_t id : ids)
            if (pm.TryLockIntegration())
                pm.IntegrateObjectAndUnlock(id);
        pm.FinishLoading();
    }

    std::vector<Object*> LoadedObjects()
    {
        std::vector<Object*> out;
        for (int64_t pathID = kParent; pathID <= m_LastPathID; ++pathID)
            if (Object* o = Object::IDToPointer(IDOf(m_Path, pathID)))
                out.push_back(o);
        return out;
    }

    std::string m_Path;
    int64_t m_LastPathID = 0;
    dynamic_array<uint8_t> m_Bytes{MemLabelId(kMemTempAlloc)};
    std::vector<size_t> m_Entries;
};

// What every walk of the hierarchy and every destruction relies on.
void ExpectConsistent(const std::vector<Object*>& objects)
{
    for (Object* o : objects)
    {
        if (o->Is<GameObject>())
        {
            GameObject& go = *static_cast<GameObject*>(o);
            SCOPED_TRACE(go.GetName());
            ASSERT_GT(go.GetComponentCount(), 0);
            EXPECT_TRUE(go.GetComponentAtIndex(0).Is<Transform>());
            for (int i = 0; i < go.GetComponentCount(); ++i)
            {
                Sedge::Component* c = go.GetComponentPtrAtIndex(i);
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(c->GetGameObjectPtr(), &go);
                EXPECT_TRUE(i == 0 || !c->Is<Transform>());
                for (int j = i + 1; j < go.GetComponentCount(); ++j)
                    EXPECT_NE(go.GetComponentPtrAtIndex(j), c);
            }
        }
        if (o->Is<Transform>())
        {
            Transform& t = *static_cast<Transform*>(o);
            if (t.GetGameObjectPtr() != nullptr)
                EXPECT_EQ(t.GetGameObjectPtr()->QueryTransform(), &t);
            else
                EXPECT_TRUE(t.GetParent() == nullptr && t.GetChildrenCount() == 0);
            int depth = 0;
            for (const Transform* p = t.GetParent(); p != nullptr && depth < 100; p = p->GetParent())
                ++depth;
            EXPECT_LT(depth, 100);
            if (Transform* p = t.GetParent())
            {
                int listed = 0;
                for (int i = 0; i < p->GetChildrenCount(); ++i)
                    listed += &p->GetChild(i) == &t ? 1 : 0;
                EXPECT_EQ(listed, 1);
            }
            for (int i = 0; i < t.GetChildrenCount(); ++i)
                EXPECT_EQ(t.GetChild(i).GetParent(), &t);
            const TransformAccess a = t.PeekTransformAccess();
            ASSERT_NE(a.hierarchy, nullptr);
            EXPECT_EQ(a.hierarchy->deepChildCount[a.index], uint32_t(t.CountTransformsInSubtree()));
        }
    }
}

TEST_F(DamagedGraphTest, DamagedLinksAreRepairedBeforeTheObjectsWake)
{
    WriteScene();
    struct Case
    {
        const char* name;
        std::vector<Retarget> damage;
        const char* message;
    };
    const Case cases[] = {
        {"intact", {}, nullptr},
        {"child that does not resolve", {{kParentTransform, kChildTransform, 99, 0}}, "Transform child can't be loaded"},
        {"component listed twice", {{kParent, kExtra, kParentTransform, 0}}, "has multiple entries of the same"},
        {"component names a game object that does not list it", {{kExtra, kParent, kChild, 0}},
            "GameObject does not reference component"},
        {"child names no parent", {{kChildTransform, kParentTransform, 0, 0}}, "Transform child has another parent"},
        {"child names another parent", {{kChildTransform, kParentTransform, kChildTransform, -1}}, "its own ancestor"},
        {"parent and child name each other as parent", {{kParentTransform, 0, kChildTransform, -1}}, "its own ancestor"},
        {"transform that is its own parent", {{kParentTransform, 0, kParentTransform, -1}}, "its own ancestor"},
        {"two transforms on one game object", {{kParent, kExtra, kChildTransform, 0}, {kChildTransform, kChild, kParent, 0}},
            "has more than one Transform"},
        {"transform listed by no game object", {{kChildTransform, kChild, kExtra, 0}}, "is not its game object's Transform"},
        // The child's parent chain leads back to the child's own game object.
        {"parent transform names its child's game object", {{kParentTransform, kParent, kChild, 0}},
            "GameObject does not reference component"},
    };
    // Whole batches (a dereference), and one object at a time as the loading
    // thread's objects are integrated within a time budget.
    for (bool oneByOne : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (oneByOne ? ", one by one" : ", whole batch"));
            dynamic_array<uint8_t> bytes(m_Bytes);
            for (const Retarget& r : c.damage)
                Apply(bytes, r);
            WriteAll(m_Path, bytes.data(), bytes.size());
            PersistentManager& pm = GetPersistentManager();
            LogCapture log;
            if (oneByOne)
                LoadOneByOne();
            else
                ASSERT_NE(Load<GameObject>(m_Path, kParent), nullptr);
            if (c.message == nullptr)
            {
                EXPECT_TRUE(log.messages.empty());
            }
            else if (!oneByOne)
            {
                EXPECT_TRUE(log.Contains(c.message));
            }
            ExpectConsistent(LoadedObjects());

            // Destroying every game object frees each object once (the sanitizer build checks).
            for (int64_t pathID : {kChild, kParent})
                if (Object* o = Object::IDToPointer(IDOf(m_Path, pathID)))
                    DestroyObjectImmediate(o, true);
            for (Object* o : LoadedObjects())
                DeleteObjectAndUnregister(o);
            pm.CloseFile(m_Path.c_str(), true);
        }
    }
}

// Parent chains that close into a loop somewhere along a longer chain: the loop
// is cut where the walk up from the batch's first transform meets it again, before
// anything wakes, whether the batch is a dereference's, one object at a time, or
// a scene's (fresh IDs, its references to objects not read yet resolved as it reads).
TEST_F(DamagedGraphTest, ALoopAnywhereInAParentChainIsCut)
{
    WriteChain(4);
    struct Case
    {
        const char* name;
        Retarget damage;
        const char* cut; // the link that becomes a root
    };
    // Transform k names transform k - 1 as its parent (the last reference of a root is its null parent).
    const Case cases[] = {
        {"the root names the last link", {ChainTransform(0), 0, ChainTransform(3), -1}, "Link 1"},
        {"the root names a middle link, a tail hangs below the loop", {ChainTransform(0), 0, ChainTransform(2), -1}, "Link 1"},
        {"a middle link names the last one, below the root", {ChainTransform(1), ChainTransform(0), ChainTransform(3), 0}, "Link 2"},
        {"the last link names itself", {ChainTransform(3), ChainTransform(2), ChainTransform(3), 0}, "Link 3"},
    };
    enum Mode { kDereference, kOneByOne, kScene };
    for (Mode mode : {kDereference, kOneByOne, kScene})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << int(mode));
            dynamic_array<uint8_t> bytes(m_Bytes);
            Apply(bytes, c.damage);
            WriteAll(m_Path, bytes.data(), bytes.size());
            PersistentManager& pm = GetPersistentManager();
            LogCapture log;
            std::vector<Object*> loaded;
            if (mode == kScene)
            {
                ASSERT_EQ(pm.LoadWholeFile(m_Path.c_str(), PersistentManager::kLoadWithReservedIDs), 0);
                dynamic_array<int32_t> ids(kMemTempAlloc);
                pm.CollectReadyInstanceIDs(ids, true);
                AwakeFromLoadQueue queue(kMemTempAlloc);
                pm.MoveObjectsToQueue(ids.data(), ids.size(), queue, true);
                queue.SortEachBucketByInstanceID();
                queue.AwakeFromLoad(kDidLoadThreaded);
                for (int32_t id : ids)
                    if (Object* o = Object::IDToPointer(id))
                        loaded.push_back(o);
                EXPECT_EQ(loaded.size(), size_t(m_LastPathID));
            }
            else
            {
                if (mode == kOneByOne)
                    LoadOneByOne();
                else
                    ASSERT_NE(Load<GameObject>(m_Path, ChainGameObject(0)), nullptr);
                loaded = LoadedObjects();
            }
            // A dereference's batch comes in no particular order: some link of the loop is cut.
            const std::string cut = mode == kDereference ? std::string("' is its own ancestor")
                                                         : std::string("The loaded Transform of '") + c.cut + "' is its own ancestor";
            EXPECT_TRUE(log.Contains(cut.c_str()));
            // Cut before waking: the hierarchy's own guard never meets the loop.
            EXPECT_FALSE(log.Contains("Transform is its own ancestor"));
            ExpectConsistent(loaded);

            // Game objects first (they take their components along), then whatever is left.
            std::vector<int32_t> ids;
            for (Object* o : loaded)
                ids.push_back(o->GetInstanceID());
            for (int32_t id : ids)
                if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
                    DestroyObjectImmediate(o, true);
            for (int32_t id : ids)
                if (Object* o = Object::IDToPointer(id))
                    DeleteObjectAndUnregister(o);
            pm.CloseFile(m_Path.c_str(), true);
        }
    }
}
}

// Marks a long batch's repair takes off and puts back while it passes over the
// batch: the last transform of a scene of 16 objects names the game object
// before its own, is listed there too, and must leave both as a stray.
TEST_F(DamagedGraphTest, AStrayTransformAtTheEndOfALongSceneIsDetached)
{
    WriteChain(8);
    dynamic_array<uint8_t> bytes(m_Bytes);
    Apply(bytes, {ChainTransform(7), ChainGameObject(7), ChainGameObject(6), 0});
    WriteAll(m_Path, bytes.data(), bytes.size());
    PersistentManager& pm = GetPersistentManager();
    LogCapture log;
    ASSERT_EQ(pm.LoadWholeFile(m_Path.c_str(), PersistentManager::kLoadWithReservedIDs), 0);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    pm.CollectReadyInstanceIDs(ids, true);
    AwakeFromLoadQueue queue(kMemTempAlloc);
    pm.MoveObjectsToQueue(ids.data(), ids.size(), queue, true);
    queue.SortEachBucketByInstanceID();
    queue.AwakeFromLoad(kDidLoadThreaded);
    std::vector<Object*> loaded;
    for (int32_t id : ids)
        if (Object* o = Object::IDToPointer(id))
            loaded.push_back(o);
    ASSERT_EQ(loaded.size(), size_t(m_LastPathID));
    EXPECT_TRUE(log.Contains("has more than one Transform"));
    Transform* last = static_cast<Transform*>(loaded.back());
    ASSERT_TRUE(last->Is<Transform>());
    EXPECT_EQ(last->GetGameObjectPtr(), nullptr);
    ExpectConsistent(loaded);

    for (int32_t id : ids)
        if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
            DestroyObjectImmediate(o, true);
    for (int32_t id : ids)
        if (Object* o = Object::IDToPointer(id))
            DeleteObjectAndUnregister(o);
    pm.CloseFile(m_Path.c_str(), true);
}
