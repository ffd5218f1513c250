// Two files whose objects reference each other, loaded on a loading thread and
// integrated on the main thread: every reference resolves, wake-ups follow the
// buckets, and the loaded objects copy and collect like any others.
#include <set>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/Tests/SerializedFileTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// One wake-up as seen from inside AwakeFromLoad. The order of the records is the order of waking,
// and referencesResolved tells whether the targets could be reached at that moment, not later.
struct Awake
{
    int bucket;
    int32_t instanceID;
    bool referencesResolved;
};
// Shared by both test classes and emptied at the end of WriteFiles, so that it holds only what the
// load under test wakes.
std::vector<Awake> s_Awakes;

// An ID of 0 is a null reference and counts as resolved; any other ID must already lead to a
// registered object.
bool IsLiveOrNull(int32_t instanceID)
{
    return instanceID == 0 || Object::IDToPointer(instanceID) != nullptr;
}

class OrderTestAsset : public NamedObject
{
    DECLARE_OBJECT_CLASS(OrderTestAsset, NamedObject)
public:
    OrderTestAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    void AwakeFromLoad(AwakeFromLoadMode) override
    {
        s_Awakes.push_back(Awake{AwakeFromLoadQueue::BucketOfClass(GetTypeRecord()), GetInstanceID(),
            IsLiveOrNull(m_Ref.GetInstanceID())});
    }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Ref, "m_Ref");
    }
    PPtr<Object> m_Ref;
};

class OrderTestComponent : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(OrderTestComponent, Sedge::Component)
public:
    OrderTestComponent(MemLabelId label, ObjectCreationMode mode) : Sedge::Component(label, mode) {}
    void AwakeFromLoad(AwakeFromLoadMode) override
    {
        // A component needs more than its target: its game object must be linked as well before it
        // wakes.
        s_Awakes.push_back(Awake{AwakeFromLoadQueue::BucketOfClass(GetTypeRecord()), GetInstanceID(),
            IsLiveOrNull(m_Target.GetInstanceID()) && GetGameObjectPtr() != nullptr});
    }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Target, "m_Target");
    }
    PPtr<Object> m_Target;
};
}

IMPLEMENT_OBJECT_CLASS_WITH_BASE(OrderTestAsset, 900220, kClassNamedObject, false)
IMPLEMENT_OBJECT_SERIALIZE(OrderTestAsset)
IMPLEMENT_OBJECT_CLASS_WITH_BASE(OrderTestComponent, 900221, kClassComponent, false)
IMPLEMENT_OBJECT_SERIALIZE(OrderTestComponent)

namespace
{
// "alpha": a root game object (1, transform 2, component 3 -> beta 2) with a child
// (4, transform 5), and an asset (10 -> beta 3). "beta": a text asset (1), an asset
// (2 -> alpha 10) and an asset (3 -> beta 1).
class CrossFileLoadingTest : public SerializedFileTestBase
{
protected:
    void WriteFiles()
    {
        m_Alpha = PathOf("alpha");
        m_Beta = PathOf("beta");
        PersistentManager& pm = GetPersistentManager();

        TextAsset* notes = Make<TextAsset>("notes");
        notes->SetScriptText(core::string("cross-file"));
        OrderTestAsset* a = Make<OrderTestAsset>("a");
        OrderTestAsset* b = Make<OrderTestAsset>("b");
        OrderTestAsset* b2 = Make<OrderTestAsset>("b2");
        // Together with the root component's link to b, these form the chain b, a, b2, notes.
        // Following it leaves beta for alpha and comes back, so neither file can be finished
        // without the other.
        a->m_Ref = PPtr<Object>(b2);
        b->m_Ref = PPtr<Object>(a);
        b2->m_Ref = PPtr<Object>(notes);
        const char* components[] = {"Transform", "OrderTestComponent"};
        const char* transform[] = {"Transform"};
        GameObject& root = CreateGameObject("Root", components, 2);
        GameObject& child = CreateGameObject("Child", transform, 1);
        child.QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>());
        root.QueryComponent<OrderTestComponent>()->m_Target = PPtr<Object>(b);
        m_Created.push_back(&child);
        m_Created.push_back(&root);

        // Beta names an object of alpha, which is written after it.
        pm.MakeObjectPersistent(a->GetInstanceID(), m_Alpha.c_str(), 10);
        // Giving a its path and ID 10 beforehand lets b's reference be stored as a place in alpha,
        // although alpha has no file yet.
        SerializedFileWriter beta(m_Beta.c_str());
        beta.AddObject(*notes, 1);
        beta.AddObject(*b, 2);
        beta.AddObject(*b2, 3);
        ASSERT_TRUE(beta.WriteToFile(m_Beta.c_str()));

        SerializedFileWriter alpha(m_Alpha.c_str());
        alpha.AddObject(root, 1);
        alpha.AddObject(*root.QueryComponent<Transform>(), 2);
        alpha.AddObject(*root.QueryComponent<OrderTestComponent>(), 3);
        alpha.AddObject(child, 4);
        alpha.AddObject(*child.QueryComponent<Transform>(), 5);
        alpha.AddObject(*a, 10);
        ASSERT_TRUE(alpha.WriteToFile(m_Alpha.c_str()));
        // The originals must go before the test loads anything, otherwise the IDs could lead to
        // them and not to objects read from the files.
        DestroyCreated();
        s_Awakes.clear();
    }

    // Gives null both when the object is not integrated and when it has another type; it does not
    // itself start a load.
    template<class T>
    T* Live(const std::string& path, int64_t pathID)
    {
        Object* o = Object::IDToPointer(IDOf(path, pathID));
        return o != nullptr && o->Is<T>() ? static_cast<T*>(o) : nullptr;
    }

    std::string m_Alpha;
    std::string m_Beta;
};

TEST_F(CrossFileLoadingTest, LoadingThreadReadsBothFilesAndTheMainThreadIntegratesInBucketOrder)
{
    WriteFiles();
    PersistentManager& pm = GetPersistentManager();
    int result = -1;
    // The thread writes result through a reference to a local, so it is read only after join,
    // which also makes the loaded state visible to the main thread.
    std::thread loading([&pm, &result, this]() {
        result = pm.LoadWholeFile(m_Alpha.c_str(), PersistentManager::kLoadReferencedObjects);
    });
    loading.join();
    ASSERT_EQ(result, 0);
    // Everything alpha reaches is read, none of it reachable yet.
    EXPECT_EQ(pm.GetIntegrationCount(), 9u);
    EXPECT_EQ(Object::IDToPointer(IDOf(m_Beta, 1)), nullptr);
    // The same ID that IDToPointer rejects is found here: the object has been read but waits in
    // the manager's table.
    EXPECT_NE(pm.FindReadyObject(IDOf(m_Beta, 1)), nullptr);

    // The load operation's view: every waiting ID, bucket by bucket.
    dynamic_ringbuffer<int32_t> chain(4);
    pm.CollectLoadedInstanceIDs(chain);
    std::vector<std::pair<int, int32_t>> order;
    // The loop ends when pop_front finds the buffer empty. Each ID is paired with its class's
    // bucket in the order it comes out, since that order is what is checked.
    for (int32_t id; chain.pop_front(id);)
        order.emplace_back(AwakeFromLoadQueue::BucketOfClass(pm.FindLoadedObject(id)->GetTypeRecord()), id);
    // Six objects come from alpha and three from beta, the latter reached only through references.
    ASSERT_EQ(order.size(), 9u);
    // Pairs compare by bucket first and then by ID. The strict comparison also rules out the same
    // ID being listed twice.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1], order[i]) << i;
    EXPECT_EQ(order.front().first, int(AwakeFromLoadQueue::kGameObjectQueue));
    EXPECT_EQ(order.back().first, int(AwakeFromLoadQueue::kComponentQueue));
    EXPECT_EQ(pm.GetIntegrationCount(), 9u); // collecting leaves the table alone

    pm.IntegrateAll();
    EXPECT_EQ(pm.GetIntegrationCount(), 0u);
    // Only the three OrderTestAssets and the one OrderTestComponent record their wake-up; the text
    // asset, game objects and transforms do not.
    ASSERT_EQ(s_Awakes.size(), 4u);
    for (size_t i = 0; i < s_Awakes.size(); ++i)
    {
        // The flag was taken during the wake-up, so a target must be registered before the object
        // that names it wakes, not merely by the end of IntegrateAll.
        EXPECT_TRUE(s_Awakes[i].referencesResolved) << i;
        if (i > 0)
        {
            EXPECT_LT(std::make_pair(s_Awakes[i - 1].bucket, s_Awakes[i - 1].instanceID),
                std::make_pair(s_Awakes[i].bucket, s_Awakes[i].instanceID)) << i;
        }
    }

    OrderTestAsset* a = Live<OrderTestAsset>(m_Alpha, 10);
    OrderTestAsset* b = Live<OrderTestAsset>(m_Beta, 2);
    OrderTestAsset* b2 = Live<OrderTestAsset>(m_Beta, 3);
    TextAsset* notes = Live<TextAsset>(m_Beta, 1);
    GameObject* root = Live<GameObject>(m_Alpha, 1);
    // Stops here if a lookup failed, because the checks below dereference these pointers.
    ASSERT_TRUE(a && b && b2 && notes && root);
    // These three links cover alpha to beta, beta to alpha, and a reference within beta.
    EXPECT_EQ(a->m_Ref.Get(), b2);
    EXPECT_EQ(b->m_Ref.Get(), a);
    EXPECT_EQ(b2->m_Ref.Get(), notes);
    EXPECT_STREQ(notes->GetScriptText().c_str(), "cross-file");
    OrderTestComponent* component = root->QueryComponent<OrderTestComponent>();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->m_Target.Get(), b);
    Transform* t = root->QueryComponent<Transform>();
    ASSERT_EQ(t->GetChildrenCount(), 1);
    EXPECT_STREQ(t->GetChild(0).GetGameObject().GetName(), "Child");

    // A copy through memory points at the same objects as its source.
    OrderTestAsset* copy = Make<OrderTestAsset>();
    // The copy takes over the name and the reference but not the source's place in a file, so it
    // is not persistent.
    CopyObjectSerialized(*a, *copy);
    EXPECT_STREQ(copy->GetName(), "a");
    EXPECT_EQ(copy->m_Ref.Get(), b2);
    EXPECT_FALSE(copy->IsPersistent());

    // The root owns its components and its child's objects, not what they merely reference.
    std::set<int32_t> owned;
    // The component's m_Target names b, yet b must stay out of the set. The child and its
    // transform get in through the transform hierarchy, which makes five IDs in all.
    CollectStrongReferences(*root, owned);
    const std::set<int32_t> expected = {root->GetInstanceID(), t->GetInstanceID(), component->GetInstanceID(),
        IDOf(m_Alpha, 4), IDOf(m_Alpha, 5)};
    EXPECT_EQ(owned, expected);
}
}
