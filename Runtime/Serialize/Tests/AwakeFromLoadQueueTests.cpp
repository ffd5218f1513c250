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
        AwakeFromLoadQueue::SetAwakePriority(FindTypeRecordByClassID(kClassMeshFilter), -1);
        AwakeFromLoadQueue::SetAwakePriority(FindTypeRecordByClassID(kClassRigidbody), -1);
        for (int32_t id : m_Created)
            if (Object* o = Object::IDToPointer(id))
                DeleteObjectAndUnregister(o);
    }
    TableComponent* Make(int classID, const char* name)
    {
        TableComponent* c = SEDGE_NEW(TableComponent, kMemBaseObject)(kMemBaseObject, FindTypeRecordByClassID(classID));
        Object::AssignNewInstanceID(c);
        c->label = name;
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

TEST_F(AwakeFromLoadQueueTest, WakesByBucketWithScriptPassRestricted)
{
    AwakeFromLoadQueue::SetAwakePriority(FindTypeRecordByClassID(kClassMeshFilter), AwakeFromLoadQueue::kLastQueue);
    AwakeFromLoadQueue::SetAwakePriority(FindTypeRecordByClassID(kClassRigidbody), 5);
    EXPECT_EQ(AwakeFromLoadQueue::GetAwakePriority(FindTypeRecordByClassID(kClassMonoBehaviour)), AwakeFromLoadQueue::kScriptQueue);
    EXPECT_EQ(AwakeFromLoadQueue::GetAwakePriority(FindTypeRecordByClassID(kClassGameObject)), AwakeFromLoadQueue::kEngineQueue);

    TableComponent* lastA = Make(kClassMeshFilter, "lastA");
    TableComponent* lastB = Make(kClassMeshFilter, "lastB");
    TableComponent* script = Make(kClassMonoBehaviour, "script");
    TableComponent* middle = Make(kClassRigidbody, "middle");
    TableComponent* engine = Make(kClassMeshRenderer, "engine");
    TableComponent* doomed = Make(kClassMeshRenderer, "doomed");
    engine->onAwake = [this, doomed] { m_Order.push_back("engine"); m_Restrictions.push_back(GetScriptCallRestrictions()); DeleteObjectAndUnregister(doomed); };

    AwakeFromLoadQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    // The last bucket is woken in instance-ID order, whatever the order added.
    for (TableComponent* c : {lastA, lastB, script, middle, engine, doomed})
        queue.Add(*c);
    EXPECT_FALSE(queue.IsEmpty());

    const uint32_t before = SetScriptCallRestrictions(kScriptCallRestrictionNoImmediateDestroy);
    queue.AwakeFromLoad(kActivateAwakeFromLoad);
    const uint32_t after = SetScriptCallRestrictions(before);

    const bool aFirst = lastA->GetInstanceID() < lastB->GetInstanceID();
    EXPECT_EQ(m_Order, (std::vector<std::string>{"engine", "script", "middle", aFirst ? "lastA" : "lastB", aFirst ? "lastB" : "lastA"}));
    EXPECT_EQ(m_Restrictions, (std::vector<uint32_t>{1, 4, 1, 1, 1}));
    EXPECT_EQ(after, uint32_t(kScriptCallRestrictionNoImmediateDestroy));
    EXPECT_EQ(script->lastAwake, int(kActivateAwakeFromLoad));
    EXPECT_TRUE(queue.IsEmpty());
}
}
