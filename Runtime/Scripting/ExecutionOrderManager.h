#pragma once
// Per native type: its place in the awake-from-load queues and its execution
// order. Script components take their order from their script instead.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

struct TypeRecord;
class Object;

class ExecutionOrderManager
{
public:
    enum
    {
        kUnsetQueuePlace = 21
    };
    struct TypeOrder
    {
        int32_t queuePlace;
        int32_t executionOrder;
    };

    ExecutionOrderManager();

    void SetTypeOrder(const TypeRecord* type, int32_t queuePlace, int32_t executionOrder);
    int32_t GetQueuePlace(const TypeRecord* type) const;
    // The script's order for a live script component, else the type's order.
    int32_t GetExecutionOrder(int32_t instanceID, const TypeRecord* type) const;
    // The script's order, the object's own type's order, or 0 for no object.
    int32_t GetObjectExecutionOrder(int32_t instanceID) const;

    static void Create();
    static void Destroy();

private:
    int32_t StoredExecutionOrder(const TypeRecord* type) const;
    dynamic_array<TypeOrder> m_Orders;
};

ExecutionOrderManager& GetExecutionOrderManager();
ExecutionOrderManager* GetExecutionOrderManagerPtr();

bool CompareExecutionOrder(int32_t instanceIDA, int32_t instanceIDB);
// The awake-queue order: by execution order, then by instance ID.
bool CompareAwakeQueueOrder(int32_t instanceIDA, const TypeRecord* typeA, int32_t instanceIDB, const TypeRecord* typeB);

// Set by the script component type: true with the script's order when the
// object is a script component.
typedef bool (*ScriptComponentExecutionOrderFunction)(Object* object, int32_t& order);
void SetScriptComponentExecutionOrderFunction(ScriptComponentExecutionOrderFunction function);
