/*
 * Keeps a table of queue place and execution order, indexed by a type's runtime type index, and
 * answers which of two objects goes first. Execution order lookups ask the installed script
 * function first and fall back to the table; queue places come from the table alone. One shared
 * manager is built on first use by the reference accessor, while the pointer accessor may return
 * null.
 */
#include "Runtime/Scripting/ExecutionOrderManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
ExecutionOrderManager* s_Manager = nullptr;
ScriptComponentExecutionOrderFunction s_ScriptOrder = nullptr;

bool ScriptComponentOrder(Object* object, int32_t& order)
{
    return object != nullptr && s_ScriptOrder != nullptr && s_ScriptOrder(object, order);
}
}

ExecutionOrderManager::ExecutionOrderManager() : m_Orders(kMemBaseObject)
{
    // One slot per type known at this moment; SetTypeOrder grows the table for higher indices.
    m_Orders.resize_initialized(GetRuntimeTypeCount(), TypeOrder{kUnsetQueuePlace, 0});
}

void ExecutionOrderManager::SetTypeOrder(const TypeRecord* type, int32_t queuePlace, int32_t executionOrder)
{
    // An unset index is not a slot number; without this test it would drive the resize below.
    if (type == nullptr || type->runtimeTypeIndex == kRuntimeTypeIndexUnset)
        return;
    size_t index = type->runtimeTypeIndex;
    // Types between the old end and this one were never set: they keep the default place.
    if (index >= m_Orders.size())
        m_Orders.resize_initialized(index + 1, TypeOrder{kUnsetQueuePlace, 0});
    m_Orders[index] = TypeOrder{queuePlace, executionOrder};
}

int32_t ExecutionOrderManager::GetQueuePlace(const TypeRecord* type) const
{
    if (type == nullptr || type->runtimeTypeIndex >= m_Orders.size())
        return kUnsetQueuePlace;
    return m_Orders[type->runtimeTypeIndex].queuePlace;
}

int32_t ExecutionOrderManager::StoredExecutionOrder(const TypeRecord* type) const
{
    if (type == nullptr || type->runtimeTypeIndex >= m_Orders.size())
        return 0;
    return m_Orders[type->runtimeTypeIndex].executionOrder;
}

int32_t ExecutionOrderManager::GetExecutionOrder(int32_t instanceID, const TypeRecord* type) const
{
    int32_t order = 0;
    // An ID with no live object fails here and still gets the order of the type passed in, whereas
    // GetObjectExecutionOrder answers 0 for it.
    if (ScriptComponentOrder(Object::IDToPointer(instanceID), order))
        return order;
    return StoredExecutionOrder(type);
}

int32_t ExecutionOrderManager::GetObjectExecutionOrder(int32_t instanceID) const
{
    Object* object = Object::IDToPointer(instanceID);
    if (object == nullptr)
        return 0;
    int32_t order = 0;
    if (ScriptComponentOrder(object, order))
        return order;
    return StoredExecutionOrder(object->GetTypeRecord());
}

void ExecutionOrderManager::Create()
{
    if (s_Manager == nullptr)
        s_Manager = SEDGE_NEW(ExecutionOrderManager, kMemBaseObject)();
}

void ExecutionOrderManager::Destroy()
{
    if (s_Manager != nullptr)
        SEDGE_DELETE(s_Manager, kMemBaseObject);
    // The next GetExecutionOrderManager call builds a fresh table, so type orders set earlier are
    // gone. The script function is kept outside the manager and survives.
    s_Manager = nullptr;
}

ExecutionOrderManager& GetExecutionOrderManager()
{
    if (s_Manager == nullptr)
        ExecutionOrderManager::Create();
    return *s_Manager;
}

ExecutionOrderManager* GetExecutionOrderManagerPtr() { return s_Manager; }

bool CompareExecutionOrder(int32_t instanceIDA, int32_t instanceIDB)
{
    const ExecutionOrderManager& manager = GetExecutionOrderManager();
    // Objects of equal order compare false both ways, so a sort using this treats them as
    // equivalent.
    return manager.GetObjectExecutionOrder(instanceIDA) < manager.GetObjectExecutionOrder(instanceIDB);
}

bool CompareAwakeQueueOrder(int32_t instanceIDA, const TypeRecord* typeA, int32_t instanceIDB, const TypeRecord* typeB)
{
    const ExecutionOrderManager& manager = GetExecutionOrderManager();
    int32_t a = manager.GetExecutionOrder(instanceIDA, typeA);
    int32_t b = manager.GetExecutionOrder(instanceIDB, typeB);
    // With orders -100 and 0 the first wins whatever the IDs; with 0 and 0, ID 12 goes before ID
    // 40.
    if (a != b)
        return a < b;
    return instanceIDA < instanceIDB;
}

void SetScriptComponentExecutionOrderFunction(ScriptComponentExecutionOrderFunction function)
{
    s_ScriptOrder = function;
}
