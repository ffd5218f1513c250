/*
 * Checks into which bucket a class falls and in what order queued objects are woken, using table
 * components created under other class IDs instead of real engine objects. The fixture gives each
 * component it makes a callback that appends its label and the script call restrictions in force
 * to two lists, which the tests compare with the expected order. Tests that need a special
 * situation replace the callback, for example to delete another queued object in the middle of
 * waking. Bucket registrations outlive a queue, so they have to be taken back after use.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"

using namespace gameobject_test;

namespace
{
class AwakeFromLoadQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureEngine(); }
    void TearDown() override
    {
        // Registrations are static state shared between tests, and kNoBucket withdraws one. A test
        // that registers a class outside this list has to undo it itself, as the first test does
        // for Transform.
        for (int32_t classID : {kClassMeshFilter, kClassMeshRenderer, kClassLight})
            AwakeFromLoadQueue::RegisterClassBucket(FindTypeRecordByClassID(classID), AwakeFromLoadQueue::kNoBucket);
        // Looked up by ID rather than kept as pointers, because a test may already have deleted
        // some of these objects.
        for (int32_t id : m_Created)
            if (Object* o = Object::IDToPointer(id))
                DeleteObjectAndUnregister(o);
    }
    TableComponent* Make(int classID, const char* name)
    {
        TableComponent* c = SEDGE_NEW(TableComponent, kMemBaseObject)(kMemBaseObject, FindTypeRecordByClassID(classID));
        Object::AssignNewInstanceID(c);
        c->label = name;
        // Called when the object is woken. A test may assign another function after Make returns,
        // and then has to record the label itself.
        c->onAwake = [this, c] {
            m_Order.push_back(c->label);
            m_Restrictions.push_back(GetScriptCallRestrictions());
        };
        m_Created.push_back(c->GetInstanceID());
        return c;
    }
    std::vector<int32_t> m_Created;
    std::vector<std::string> m_Order;
    std::vector<uint32_t> m_Restrictions;
};

TEST_F(AwakeFromLoadQueueTest, BucketsFollowTheClassKindsAndRegistrations)
{
    struct Case { int32_t classID; int bucket; };
    const Case cases[] = {
        {kClassGameObject, AwakeFromLoadQueue::kGameObjectQueue},
        {kClassTransform, AwakeFromLoadQueue::kTransformQueue},
        {kClassRectTransform, AwakeFromLoadQueue::kTransformQueue},
        {kClassMonoBehaviour, AwakeFromLoadQueue::kScriptQueue},
        {kClassBoxCollider, AwakeFromLoadQueue::kColliderQueue},
        {kClassMeshRenderer, AwakeFromLoadQueue::kComponentQueue},
        {kClassTimeManager, AwakeFromLoadQueue::kManagersQueue},
        {kClassTexture2D, AwakeFromLoadQueue::kTextureQueue},
        {kClassTextAsset, AwakeFromLoadQueue::kDefaultQueue},
    };
    for (const Case& c : cases)
    {
        const TypeRecord* type = FindTypeRecordByClassID(c.classID);
        if (type == nullptr)
            continue; // not in this build
        EXPECT_EQ(AwakeFromLoadQueue::BucketOfClass(type), c.bucket) << type->className;
    }
    // A registration holds for exactly its class, not for classes derived from it.
    const TypeRecord* transform = FindTypeRecordByClassID(kClassTransform);
    AwakeFromLoadQueue::RegisterClassBucket(transform, 9);
    EXPECT_EQ(AwakeFromLoadQueue::BucketOfClass(transform), 9);
    EXPECT_EQ(AwakeFromLoadQueue::BucketOfClass(FindTypeRecordByClassID(kClassRectTransform)), AwakeFromLoadQueue::kTransformQueue);
    AwakeFromLoadQueue::RegisterClassBucket(transform, AwakeFromLoadQueue::kNoBucket);
    EXPECT_EQ(AwakeFromLoadQueue::BucketOfClass(transform), AwakeFromLoadQueue::kTransformQueue);

    // A batch (more classes than its lookup remembers, in runs and interleaved)
    // lands in the same buckets, in the order given.
    std::vector<Object*> batch;
    // With all nine classes in the build this makes 9 + 18 + 27 = 54 objects: the first round
    // changes class at every object, the next two hold runs of two and three.
    for (int round = 0; round < 3; ++round)
        for (const Case& c : cases)
            if (FindTypeRecordByClassID(c.classID) != nullptr)
                for (int copies = 0; copies <= round; ++copies)
                    batch.push_back(Make(c.classID, "batch"));
    AwakeFromLoadQueue queue;
    queue.Add(batch.data(), batch.size());
    std::vector<std::vector<Object*>> expected(AwakeFromLoadQueue::kMaxQueues);
    // The expectation asks for each object's bucket singly, so the batch path is compared with the
    // plain lookup, order within a bucket included.
    for (Object* o : batch)
        expected[size_t(AwakeFromLoadQueue::BucketOfClass(o->GetTypeRecord()))].push_back(o);
    for (int bucket = 0; bucket < AwakeFromLoadQueue::kMaxQueues; ++bucket)
    {
        std::vector<Object*> got;
        for (const AwakeFromLoadQueue::Item& item : queue.GetItems(bucket))
            got.push_back(item.object);
        EXPECT_EQ(expected[size_t(bucket)], got) << bucket;
    }
    queue.Clear();
}

TEST_F(AwakeFromLoadQueueTest, AwakeAllWakesBucketsInOrderAndEachByInstanceID)
{
    // Light stands in for a class woken in the game-object bucket (under the awake restriction).
    AwakeFromLoadQueue::RegisterClassBucket(FindTypeRecordByClassID(kClassLight), AwakeFromLoadQueue::kGameObjectQueue);
    TableComponent* textureA = Make(kClassTexture2D, "textureA");
    TableComponent* textureB = Make(kClassTexture2D, "textureB");
    TableComponent* script = Make(kClassMonoBehaviour, "script");
    TableComponent* transform = Make(kClassTransform, "transform");
    TableComponent* manager = Make(kClassTimeManager, "manager");
    TableComponent* restricted = Make(kClassLight, "restricted");
    TableComponent* doomed = Make(kClassMonoBehaviour, "doomed");
    // Replaces the recording callback, so it records by itself before deleting doomed, whose
    // bucket is woken after the transforms.
    transform->onAwake = [this, doomed] {
        m_Order.push_back("transform");
        m_Restrictions.push_back(GetScriptCallRestrictions());
        DeleteObjectAndUnregister(doomed);
    };

    AwakeFromLoadQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    for (TableComponent* c : {doomed, script, textureB, textureA, restricted, transform, manager})
        queue.Add(*c);
    EXPECT_FALSE(queue.IsEmpty());
    const uint32_t before = SetScriptCallRestrictions(kScriptCallRestrictionNoImmediateDestroy);
    queue.AwakeFromLoad(kDidLoadThreaded);
    const uint32_t after = SetScriptCallRestrictions(before);

    // Instance IDs are compared at run time, so the test does not rely on the direction in which
    // new IDs are handed out.
    const bool aFirst = textureA->GetInstanceID() < textureB->GetInstanceID();
    EXPECT_EQ(m_Order, (std::vector<std::string>{"manager", "restricted", "transform", aFirst ? "textureA" : "textureB",
                           aFirst ? "textureB" : "textureA", "script"}));
    // Six entries for seven queued objects, as doomed never wakes. Only restricted, the second,
    // runs under 4; the others see the 1 in force before the call, which must also be back
    // afterwards.
    EXPECT_EQ(m_Restrictions, (std::vector<uint32_t>{1, 4, 1, 1, 1, 1}));
    EXPECT_EQ(after, uint32_t(kScriptCallRestrictionNoImmediateDestroy));
    EXPECT_EQ(script->lastAwake, int(kDidLoadThreaded));
    EXPECT_TRUE(queue.IsEmpty());
}

// Each bucket ends in instance-ID order, whether it came sorted (left as it is),
// reversed or shuffled.
TEST_F(AwakeFromLoadQueueTest, SortingOrdersEveryBucketByInstanceID)
{
    std::vector<TableComponent*> textures, scripts;
    for (int i = 0; i < 6; ++i)
    {
        textures.push_back(Make(kClassTexture2D, "texture"));
        scripts.push_back(Make(kClassMonoBehaviour, "script"));
    }
    AwakeFromLoadQueue queue;
    // Textures in ID order; scripts in reverse, then two swapped back.
    for (TableComponent* c : textures)
        queue.Add(*c);
    // With the scripts numbered 0 to 5 the reversed order is 5 4 3 2 1 0, and the swap makes it 5
    // 1 3 2 4 0, neither sorted nor fully reversed.
    std::vector<TableComponent*> shuffled(scripts.rbegin(), scripts.rend());
    std::swap(shuffled[1], shuffled[4]);
    for (TableComponent* c : shuffled)
        queue.Add(*c);
    queue.SortEachBucketByInstanceID();
    for (int bucket : {int(AwakeFromLoadQueue::kTextureQueue), int(AwakeFromLoadQueue::kScriptQueue)})
    {
        const dynamic_array<AwakeFromLoadQueue::Item>& items = queue.GetItems(bucket);
        ASSERT_EQ(items.size(), 6u) << bucket;
        for (size_t i = 1; i < items.size(); ++i)
            EXPECT_LT(items[i - 1].instanceID, items[i].instanceID) << bucket << " at " << i;
    }
    queue.Clear();
}

// A queue known to be registered wakes without looking each object up, until an
// object leaves the map or its entry goes to another object.
TEST_F(AwakeFromLoadQueueTest, RegisteredQueueStillSkipsObjectsDestroyedOrReplacedMeanwhile)
{
    for (AwakeFromLoadMode mode : {kDidLoadThreaded, kInstantiateOrCreateFromCodeAwakeFromLoad})
    {
        // The list belongs to the fixture and still holds the labels of the previous mode.
        m_Order.clear();
        TableComponent* first = Make(kClassTransform, "first");
        TableComponent* doomed = Make(kClassMonoBehaviour, "doomed");
        TableComponent* replaced = Make(kClassMonoBehaviour, "replaced");
        TableComponent* kept = Make(kClassMonoBehaviour, "kept");
        TableComponent* usurper = SEDGE_NEW(TableComponent, kMemBaseObject)(kMemBaseObject, FindTypeRecordByClassID(kClassMonoBehaviour));
        // Runs before the three scripts because transforms wake earlier; by then the queue holds
        // all four objects and has registered them.
        first->onAwake = [&] {
            m_Order.push_back("first");
            DeleteObjectAndUnregister(doomed);
            // Another object now answers to this ID.
            usurper->SetInstanceIDAndType(replaced->GetInstanceID());
            Object::RegisterObject(usurper);
        };
        AwakeFromLoadQueue queue;
        for (TableComponent* c : {first, doomed, replaced, kept})
            queue.Add(*c);
        queue.RegisterObjects();
        queue.AwakeFromLoad(mode);
        // The object replaced is left out although it still exists, because its ID now leads to
        // usurper.
        EXPECT_EQ(m_Order, (std::vector<std::string>{"first", "kept"})) << int(mode);
        // TearDown finds objects by ID and could not reach replaced, which lost its ID to usurper,
        // so both are deleted here. The usurper goes first to free the ID.
        DeleteObjectLocked(usurper);
        DeleteObjectLocked(replaced); // its ID is free now; it leaves its class set
    }
}

TEST_F(AwakeFromLoadQueueTest, ScriptOrderWakesLowerOrdersFirstThenLaterInstanceIDs)
{
    // Two classes in the script bucket with their execution orders.
    AwakeFromLoadQueue::RegisterClassBucket(FindTypeRecordByClassID(kClassMeshRenderer), AwakeFromLoadQueue::kScriptQueue, 0);
    // The third argument is the execution order, and lower values wake first: early runs ahead of
    // both order 0 objects although it is queued after them.
    AwakeFromLoadQueue::RegisterClassBucket(FindTypeRecordByClassID(kClassMeshFilter), AwakeFromLoadQueue::kScriptQueue, -100);
    TableComponent* first = Make(kClassMeshRenderer, "first");
    TableComponent* second = Make(kClassMeshRenderer, "second");
    TableComponent* early = Make(kClassMeshFilter, "early");
    TableComponent* transform = Make(kClassTransform, "transform");

    AwakeFromLoadQueue queue;
    for (TableComponent* c : {first, second, early, transform})
        queue.Add(*c);
    queue.AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // Between equal orders the higher instance ID wakes first here, the reverse of the ascending
    // order expected for textures in the threaded case.
    const bool secondIsLater = second->GetInstanceID() > first->GetInstanceID();
    // The order -100 counts only inside the script bucket, so transform still comes first.
    EXPECT_EQ(m_Order, (std::vector<std::string>{"transform", "early", secondIsLater ? "second" : "first",
                           secondIsLater ? "first" : "second"}));
    EXPECT_EQ(m_Restrictions, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(first->lastAwake, int(kInstantiateOrCreateFromCodeAwakeFromLoad));
}
}
