#pragma once
// Objects whose data became complete together, woken in one pass once all of
// them exist: by class awake priority, so managers and engine components are
// ready before the scripts that use them.
#include <cstdint>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Containers/dynamic_array.h"

class AwakeFromLoadQueue
{
public:
    enum
    {
        kEngineQueue = 0,           // engine objects and components
        kScriptQueue = 1,           // script components: woken under the awake call restriction
        kLastQueue = 20,            // sorted by instance ID before anything is woken
        kMaxQueues = 21
    };

    struct Item
    {
        Object* object;
        int32_t instanceID;
        const TypeRecord* type;
    };

    AwakeFromLoadQueue();

    void Add(Object& object);
    // Wakes every queued object that still exists with one mode, then empties the queue.
    void AwakeFromLoad(AwakeFromLoadMode mode);
    bool IsEmpty() const;
    // The objects of one bucket, in the order they were added.
    const dynamic_array<Item>& GetItems(int queue) const { return m_Buckets[queue]; }
    // Orders every bucket by instance ID (a scene's objects wake in that order, whatever the file order).
    void SortEachBucketByInstanceID();
    void Clear();

    // The bucket of a class; script components wake after the engine classes.
    static int GetAwakePriority(const TypeRecord* type);
    // Moves a class (and classes derived from it) into another bucket; -1 restores the default.
    static void SetAwakePriority(const TypeRecord* type, int bucket);

private:
    dynamic_array<Item> m_Buckets[kMaxQueues];
};
