#pragma once
// Objects whose data became complete together, woken in one pass once all of
// them exist, bucket by bucket: managers before game objects, game objects before
// transforms, textures before shaders and materials, components before scripts.
#include <cstdint>

#include "Runtime/BaseClasses/LoadedObjectConsistency.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Containers/dynamic_array.h"

class AwakeFromLoadQueue
{
public:
    enum
    {
        kManagersQueue = 0,
        kGameObjectQueue = 1,  // woken under the awake call restriction (their activation wakes scripts)
        kTransformQueue = 2,
        kTextureQueue = 3,
        kShaderQueue = 4,
        kMaterialQueue = 5,
        kDefaultQueue = 7,
        kColliderQueue = 13,
        kComponentQueue = 16,
        kScriptQueue = 20,
        kMaxQueues = 21,
        kNoBucket = 21,
    };

    struct Item
    {
        Object* object;
        int32_t instanceID;
        const TypeRecord* type;
    };

    explicit AwakeFromLoadQueue(MemLabelId label = kMemDynamicArray);

    // Room for n items in each of buckets 1 to 20.
    void Reserve(size_t n);
    void Add(Object& object);
    // Adds a batch: the class-bucket table is locked once, each class looked up once.
    void Add(Object* const* objects, size_t count);
    // Adds a batch whose items the caller filled in (each item's type its
    // object's class): the objects are not read again.
    void AddItems(const Item* items, size_t count);
    // Enters every queued object into the instance-ID map, under the map lock once.
    void RegisterObjects();
    // Add and Object::RegisterObjectsNoLock in one pass over the batch (a large
    // load's objects are out of the cache); the caller holds the map's write lock.
    // Answers how many of the objects are game objects or components, and how
    // many have checks of their own; with markLinked the linked ones get their
    // scratch mark too (for the load's repair, which the caller claimed the
    // marks for: ClaimLoadedBatchMarks).
    LoadedBatchCounts RegisterAndAddNoLock(Object* const* objects, size_t count, bool markLinked = false);
    // The caller vouches that every queued object was in the instance-ID map when
    // the registry epoch was `epoch`: while it still is, waking skips the lookup
    // that guards against objects destroyed meanwhile. Adding objects forgets it.
    void NoteRegistered(uint64_t epoch) { m_RegisteredEpoch = epoch; }
    // The persistent manager's order: each bucket by instance ID, with mode 3.
    void AwakeAll();
    // Instantiation's order: buckets as queued, scripts by execution order (then
    // the later instance ID first).
    void AwakeInScriptOrder(AwakeFromLoadMode mode);
    // Builds the hierarchy of every queued transform that has no parent.
    void SetUpRootTransforms();
    // AwakeAll for mode 3, AwakeInScriptOrder otherwise; then empties the queue.
    void AwakeFromLoad(AwakeFromLoadMode mode);
    bool IsEmpty() const;
    // The objects of one bucket, in the order they were added.
    const dynamic_array<Item>& GetItems(int queue) const { return m_Buckets[queue]; }
    // Orders every bucket by instance ID (a scene's objects wake in that order, whatever the file order).
    void SortEachBucketByInstanceID();
    void Clear();
    const dynamic_array<Item>& GetBucket(int bucket) const { return m_Buckets[bucket]; }

    // The bucket of a class: the one registered for exactly that class, else its kind's.
    static int BucketOfClass(const TypeRecord* type);
    // Registers a bucket (kNoBucket removes it) and an execution order for exactly
    // this class; a null type (an unregistered class) does nothing.
    static void RegisterClassBucket(const TypeRecord* type, int bucket, int32_t executionOrder = 0);
    // The start-up registrations of the engine's classes that need their own bucket.
    static void RegisterAwakeBuckets();

private:
    // BucketOfClass with the class-bucket table's lock held.
    static int BucketOfClassLocked(const TypeRecord* type);
    template<bool kRegister>
    LoadedBatchCounts AddBatch(Object* const* objects, size_t count, bool markLinked = false);
    // Appends the items to their buckets (perBucket[b] of them to bucket b), each bucket growing once.
    void PlaceItems(const Item* items, const uint8_t* bucketOf, const size_t* perBucket, size_t count);
    void AwakeBucket(int bucket, AwakeFromLoadMode mode);
    // Still in the instance-ID map (an earlier awake may have destroyed it).
    bool IsAlive(const Item& item) const
    {
        if (m_RegisteredEpoch != 0 && Object::GetRegistryEpoch() == m_RegisteredEpoch)
            return true;
        return Object::IDToPointer(item.instanceID) == item.object;
    }
    dynamic_array<Item> m_Buckets[kMaxQueues];
    uint64_t m_RegisteredEpoch = 0;
    uint32_t m_GameObjectBuckets = 0; // bit b: bucket b holds a game object
};

// One AwakeFromLoad call.
inline void AwakeObject(Object& object, AwakeFromLoadMode mode) { object.AwakeFromLoad(mode); }
