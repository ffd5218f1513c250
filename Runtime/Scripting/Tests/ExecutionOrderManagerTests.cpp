// Per-type queue places and execution orders, and the orderings built on them.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ExecutionOrderManager.h"

namespace
{
// TestScriptOrder answers from this pair, so one object at a time has a script order. Set both
// before each comparison that depends on them.
int32_t s_ScriptObjectID = 0;
int32_t s_ScriptOrder = 0;

bool TestScriptOrder(Object* object, int32_t& order)
{
    // Any other ID gets false with order left as it was, so that object counts as having no script
    // order.
    if (object->GetInstanceID() != s_ScriptObjectID)
        return false;
    order = s_ScriptOrder;
    return true;
}

class ExecutionOrderManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitializeEngineNoGraphics(); }
    void TearDown() override
    {
        // The function pointer is global. Left in place, it would let a later test see orders from
        // this test's pair.
        SetScriptComponentExecutionOrderFunction(nullptr);
        // Drops the shared manager and with it any type orders set on it, such as the 200 given to
        // GameObject below.
        ExecutionOrderManager::Destroy();
    }
};

TEST_F(ExecutionOrderManagerTest, UnsetEntriesReadAsTheDefaultPlace)
{
    // A local manager, separate from the shared one, so the table starts with nothing set.
    ExecutionOrderManager manager;
    const TypeRecord* gameObject = GameObject::GetTypeStatic();
    EXPECT_EQ(manager.GetQueuePlace(gameObject), 21);
    manager.SetTypeOrder(gameObject, 3, -50);
    EXPECT_EQ(manager.GetQueuePlace(gameObject), 3);
    EXPECT_EQ(manager.GetExecutionOrder(0, gameObject), -50);

    // Setting a type beyond the table grows it; the types skipped over stay unset.
    TypeRecord far, between, unregistered;
    // Neither record is registered; the indices are set by hand. With N runtime types, far sits at
    // N + 8 and between at N + 2, so growing the table for far also covers between.
    far.runtimeTypeIndex = GetRuntimeTypeCount() + 8;
    between.runtimeTypeIndex = GetRuntimeTypeCount() + 2;
    manager.SetTypeOrder(&far, 5, 7);
    EXPECT_EQ(manager.GetQueuePlace(&far), 5);
    EXPECT_EQ(manager.GetQueuePlace(&between), 21);
    EXPECT_EQ(manager.GetExecutionOrder(0, &between), 0);
    manager.SetTypeOrder(&unregistered, 1, 1); // ignored
    EXPECT_EQ(manager.GetQueuePlace(&unregistered), 21);
}

TEST_F(ExecutionOrderManagerTest, ScriptOrdersSortAroundNativeObjects)
{
    GameObject* early = Object::Produce<GameObject>();
    GameObject* native = Object::Produce<GameObject>();
    GameObject* late = Object::Produce<GameObject>();
    SetScriptComponentExecutionOrderFunction(&TestScriptOrder);
    s_ScriptObjectID = early->GetInstanceID();
    s_ScriptOrder = -100;
    EXPECT_TRUE(CompareExecutionOrder(early->GetInstanceID(), native->GetInstanceID()));
    EXPECT_FALSE(CompareExecutionOrder(native->GetInstanceID(), early->GetInstanceID()));
    // Moving the pair to late takes the script order away from early, which from here on compares
    // like native.
    s_ScriptObjectID = late->GetInstanceID();
    s_ScriptOrder = 100;
    EXPECT_TRUE(CompareExecutionOrder(native->GetInstanceID(), late->GetInstanceID()));

    // Equal orders go by instance ID in the awake queue.
    const TypeRecord* type = GameObject::GetTypeStatic();
    // Neither object has a script order now, so the orders tie. The expected value is computed
    // from the IDs because creation order need not match ID order.
    EXPECT_TRUE(CompareAwakeQueueOrder(early->GetInstanceID(), type, native->GetInstanceID(), type) ==
                (early->GetInstanceID() < native->GetInstanceID()));

    // A vanished object: order 0 by itself, its type's stored order in the awake queue.
    int32_t goneID = native->GetInstanceID();
    DestroyObjectHighLevel(native);
    // The place stays at the default 21, so the order alone decides. Alone, the vanished object
    // counts as 0 and precedes late's 100; in the awake queue it takes the type's 200 and follows
    // it.
    GetExecutionOrderManager().SetTypeOrder(type, 21, 200);
    EXPECT_EQ(GetExecutionOrderManager().GetObjectExecutionOrder(goneID), 0);
    EXPECT_TRUE(CompareExecutionOrder(goneID, late->GetInstanceID()));
    EXPECT_FALSE(CompareAwakeQueueOrder(goneID, type, late->GetInstanceID(), type));
    DestroyObjectHighLevel(early);
    DestroyObjectHighLevel(late);
}
}
