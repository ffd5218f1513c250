#include "Runtime/Serialize/AwakeFromLoadQueue.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// How far ahead the loops over a batch fetch its objects: an awake of a plain
// asset takes a few nanoseconds once its object is at hand, a fetch from memory
// about a hundred.
const size_t kPrefetchAhead = 24;

struct ClassBucket
{
    const TypeRecord* type;
    int bucket;
    int32_t executionOrder;
};
// A handful of classes: searched linearly, changed only at start-up and by tests.
Mutex s_ClassBucketMutex;
dynamic_array<ClassBucket>& ClassBuckets()
{
    static dynamic_array<ClassBucket> s(kMemDynamicArray);
    return s;
}

const ClassBucket* FindClassBucket(const TypeRecord* type)
{
    for (const ClassBucket& b : ClassBuckets())
        if (b.type == type)
            return &b;
    return nullptr;
}

bool IsDerivedFromClassID(const TypeRecord* type, int32_t classID)
{
    return type->IsDerivedFromClassID(classID);
}

int32_t ExecutionOrderOf(const AwakeFromLoadQueue::Item& item)
{
    if (item.object->IsScriptComponent())
        return static_cast<const MonoBehaviour*>(item.object)->GetScriptReference().GetExecutionOrder();
    Mutex::AutoLock lock(s_ClassBucketMutex);
    const ClassBucket* b = FindClassBucket(item.type);
    return b != nullptr ? b->executionOrder : 0;
}
}

AwakeFromLoadQueue::AwakeFromLoadQueue(MemLabelId label)
{
    for (dynamic_array<Item>& bucket : m_Buckets)
        bucket.set_memory_label(label);
}

int AwakeFromLoadQueue::BucketOfClass(const TypeRecord* type)
{
    if (type == nullptr)
        return kDefaultQueue;
    Mutex::AutoLock lock(s_ClassBucketMutex);
    return BucketOfClassLocked(type);
}

int AwakeFromLoadQueue::BucketOfClassLocked(const TypeRecord* type)
{
    if (type == nullptr)
        return kDefaultQueue;
    if (const ClassBucket* b = FindClassBucket(type))
        return b->bucket;
    if (IsDerivedFromClassID(type, kClassTransform))
        return kTransformQueue;
    if (IsDerivedFromClassID(type, kClassMonoBehaviour))
        return kScriptQueue;
    if (IsDerivedFromClassID(type, kClassCollider2D) || IsDerivedFromClassID(type, kClassCollider))
        return kColliderQueue;
    if (IsDerivedFromClassID(type, kClassComponent))
        return kComponentQueue;
    if (IsDerivedFromClassID(type, kClassGameManager))
        return kManagersQueue;
    if (IsDerivedFromClassID(type, kClassTexture))
        return kTextureQueue;
    return kDefaultQueue;
}

void AwakeFromLoadQueue::RegisterClassBucket(const TypeRecord* type, int bucket, int32_t executionOrder)
{
    if (type == nullptr || bucket < 0 || bucket > kNoBucket)
        return;
    Mutex::AutoLock lock(s_ClassBucketMutex);
    dynamic_array<ClassBucket>& table = ClassBuckets();
    for (size_t i = 0; i < table.size(); ++i)
    {
        if (table[i].type != type)
            continue;
        if (bucket == kNoBucket)
            table.erase(table.begin() + i);
        else
            table[i] = ClassBucket{type, bucket, executionOrder};
        return;
    }
    if (bucket != kNoBucket)
        table.push_back(ClassBucket{type, bucket, executionOrder});
}

void AwakeFromLoadQueue::RegisterAwakeBuckets()
{
    const struct { int32_t classID; int bucket; } buckets[] = {
        {kClassAnimator, 17}, {kClassGameObject, kGameObjectQueue}, {kClassMaterial, kMaterialQueue},
        {kClassRigidbody, 11}, {kClassRigidbody2D, 11}, {kClassShader, kShaderQueue}, {kClassCanvas, 8},
        {kClassParticleSystem, 15},
    };
    // Classes not registered with the type system have no record: nothing to do.
    for (const auto& b : buckets)
        RegisterClassBucket(FindTypeRecordByClassID(b.classID), b.bucket);
}

void AwakeFromLoadQueue::Reserve(size_t n)
{
    for (int b = 1; b < kMaxQueues; ++b)
        m_Buckets[b].reserve(n);
}

void AwakeFromLoadQueue::Add(Object& object)
{
    m_RegisteredEpoch = 0;
    const TypeRecord* type = object.GetTypeRecord();
    const int bucket = BucketOfClass(type);
    if (object.Is<GameObject>())
        m_GameObjectBuckets |= 1u << bucket;
    m_Buckets[bucket].push_back({&object, object.GetInstanceID(), type});
}

void AwakeFromLoadQueue::Add(Object* const* objects, size_t count)
{
    AddBatch<false>(objects, count);
}

LoadedBatchCounts AwakeFromLoadQueue::RegisterAndAddNoLock(Object* const* objects, size_t count, bool markLinked)
{
    return AddBatch<true>(objects, count, markLinked);
}

template<bool kRegister>
LoadedBatchCounts AwakeFromLoadQueue::AddBatch(Object* const* objects, size_t count, bool markLinked)
{
    // A load hands over thousands of objects of a handful of classes: each
    // class's bucket is looked up once, then kept by its runtime type index
    // (one slot per index: classes never evict one another).
    int8_t knownBuckets[kMaxRuntimeTypeIndices];
    std::memset(knownBuckets, -1, sizeof(knownBuckets));
    LoadedBatchCounts counts;
    m_RegisteredEpoch = 0;
    // Items are made first and then placed, so that each bucket grows once.
    dynamic_array<Item> items(kMemTempAlloc);
    dynamic_array<uint8_t> bucketOf(kMemTempAlloc);
    items.resize_uninitialized(count);
    bucketOf.resize_uninitialized(count);
    size_t perBucket[kMaxQueues] = {};
    {
        Mutex::AutoLock lock(s_ClassBucketMutex);
        // Far enough ahead for memory, not only for the next cache level.
        const size_t ahead = kRegister ? 2 * kPrefetchAhead : kPrefetchAhead;
        // Registering reads an object's first 64 bytes: two cache lines unless it starts one.
        const auto fetch = [](const Object* o) {
            __builtin_prefetch(o);
            __builtin_prefetch(reinterpret_cast<const char*>(o) + 63);
        };
        for (size_t i = 0; i < count && i < ahead; ++i)
            fetch(objects[i]);
        for (size_t i = 0; i < count; ++i)
        {
            if (i + ahead < count)
                fetch(objects[i + ahead]);
            Object& object = *objects[i];
            if constexpr (kRegister)
            {
                Object::RegisterObjectNoLock(&object);
                if (object.Is<GameObject>() || object.Is<Sedge::Component>())
                {
                    ++counts.linked;
                    if (markLinked)
                        object.SetScratchMark(true);
                }
            }
            const TypeRecord* type = object.GetTypeRecord();
            int bucket;
            if (type == nullptr || !type->HasValidRuntimeTypeIndex())
                bucket = BucketOfClassLocked(type);
            else if ((bucket = knownBuckets[type->runtimeTypeIndex]) < 0)
                knownBuckets[type->runtimeTypeIndex] = int8_t(bucket = BucketOfClassLocked(type));
            if constexpr (kRegister)
                counts.checking += type == nullptr || type->checksConsistency;
            if (object.Is<GameObject>())
                m_GameObjectBuckets |= 1u << bucket;
            items[i] = Item{&object, object.GetInstanceID(), type};
            bucketOf[i] = uint8_t(bucket);
            ++perBucket[bucket];
        }
    }
    PlaceItems(items.data(), bucketOf.data(), perBucket, count);
    return counts;
}

void AwakeFromLoadQueue::AddItems(const Item* items, size_t count)
{
    // Per runtime type index, its bucket (-1: not looked up yet). Whether a
    // class is a game object's is the same for each of its items: noted into
    // the game-object buckets once, at the class's first item.
    int8_t knownBuckets[kMaxRuntimeTypeIndices];
    std::memset(knownBuckets, -1, sizeof(knownBuckets));
    m_RegisteredEpoch = 0;
    const TypeRecord* gameObjectType = GameObject::GetTypeStatic();
    uint32_t gameObjectBuckets = 0;
    dynamic_array<uint8_t> bucketOf(kMemTempAlloc);
    bucketOf.resize_uninitialized(count);
    uint8_t* const bucketOut = bucketOf.data();
    size_t perBucket[kMaxQueues] = {};
    {
        Mutex::AutoLock lock(s_ClassBucketMutex);
        for (size_t i = 0; i < count; ++i)
        {
            const TypeRecord* type = items[i].type;
            int bucket;
            if (type != nullptr && type->HasValidRuntimeTypeIndex())
            {
                if ((bucket = knownBuckets[type->runtimeTypeIndex]) < 0)
                {
                    knownBuckets[type->runtimeTypeIndex] = int8_t(bucket = BucketOfClassLocked(type));
                    if (type->IsDerivedFrom(gameObjectType))
                        gameObjectBuckets |= 1u << bucket;
                }
            }
            else
            {
                bucket = BucketOfClassLocked(type);
                if (type != nullptr && type->IsDerivedFrom(gameObjectType))
                    gameObjectBuckets |= 1u << bucket;
            }
            bucketOut[i] = uint8_t(bucket);
            ++perBucket[bucket];
        }
    }
    m_GameObjectBuckets |= gameObjectBuckets;
    PlaceItems(items, bucketOut, perBucket, count);
}

void AwakeFromLoadQueue::PlaceItems(const Item* items, const uint8_t* bucketOf, const size_t* perBucket, size_t count)
{
    // Each bucket grows once; the items are then written in place (a bucket
    // that could not grow takes them one by one).
    Item* out[kMaxQueues] = {};
    bool allGrew = true;
    for (int b = 0; b < kMaxQueues; ++b)
        if (perBucket[b] != 0)
        {
            const size_t before = m_Buckets[b].size();
            m_Buckets[b].resize_uninitialized(before + perBucket[b]);
            if (m_Buckets[b].size() == before + perBucket[b])
                out[b] = m_Buckets[b].data() + before;
            else
                allGrew = false;
        }
    if (allGrew)
    {
        // Every item has its room: no test per item.
        for (size_t i = 0; i < count; ++i)
            *out[bucketOf[i]]++ = items[i];
        return;
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (Item*& o = out[bucketOf[i]])
            *o++ = items[i];
        else
            m_Buckets[bucketOf[i]].push_back(items[i]);
    }
}

void AwakeFromLoadQueue::RegisterObjects()
{
    ObjectMapWriteLock lock;
    for (const dynamic_array<Item>& bucket : m_Buckets)
        for (const Item& item : bucket)
            Object::RegisterObjectNoLock(item.object);
    m_RegisteredEpoch = Object::GetRegistryEpoch();
}

bool AwakeFromLoadQueue::IsEmpty() const
{
    for (const dynamic_array<Item>& bucket : m_Buckets)
        if (!bucket.empty())
            return false;
    return true;
}

void AwakeFromLoadQueue::Clear()
{
    for (dynamic_array<Item>& bucket : m_Buckets)
        bucket.clear();
    m_RegisteredEpoch = 0;
    m_GameObjectBuckets = 0;
}

void AwakeFromLoadQueue::SortEachBucketByInstanceID()
{
    auto byID = [](const Item& a, const Item& b) { return a.instanceID < b.instanceID; };
    // A file's objects usually come in ID order already: a sorted bucket is left as it is.
    for (dynamic_array<Item>& bucket : m_Buckets)
        if (!std::is_sorted(bucket.begin(), bucket.end(), byID))
            std::stable_sort(bucket.begin(), bucket.end(), byID);
}

void AwakeFromLoadQueue::AwakeBucket(int b, AwakeFromLoadMode mode)
{
    // Index loop: an awake may destroy later entries; each is looked up again by ID.
    // A large load's objects are long out of the cache: fetched a few ahead
    // (a prefetch of an object destroyed meanwhile is harmless).
    const dynamic_array<Item>& bucket = m_Buckets[b];
    for (size_t i = 0; i < bucket.size(); ++i)
    {
        if (i + kPrefetchAhead < bucket.size())
            __builtin_prefetch(bucket[i + kPrefetchAhead].object);
        if (bucket[i].object != nullptr && IsAlive(bucket[i]))
            AwakeObject(*bucket[i].object, mode);
    }
}

void AwakeFromLoadQueue::AwakeAll()
{
    for (int b = 0; b < kMaxQueues; ++b)
    {
        dynamic_array<Item>& bucket = m_Buckets[b];
        auto byID = [](const Item& x, const Item& y) { return x.instanceID < y.instanceID; };
        // A file's objects usually come in ID order already.
        if (!std::is_sorted(bucket.begin(), bucket.end(), byID))
            std::sort(bucket.begin(), bucket.end(), byID);
        // Alive first: an awake in an earlier bucket may have destroyed it.
        if ((m_GameObjectBuckets >> b) & 1u)
            for (const Item& item : bucket)
                if (IsAlive(item) && item.object != nullptr && item.object->Is<GameObject>())
                    static_cast<GameObject*>(item.object)->MarkActiveStateUnknown();
        const uint32_t saved = b == kGameObjectQueue ? SetScriptCallRestrictions(kScriptCallRestrictionAwakeFromLoad) : 0;
        AwakeBucket(b, kDidLoadThreaded);
        if (b == kGameObjectQueue)
            SetScriptCallRestrictions(saved);
    }
}

void AwakeFromLoadQueue::AwakeInScriptOrder(AwakeFromLoadMode mode)
{
    dynamic_array<Item>& scripts = m_Buckets[kScriptQueue];
    dynamic_array<std::pair<int32_t, Item>> ordered(kMemTempAlloc);
    ordered.reserve(scripts.size());
    for (const Item& item : scripts)
        if (IsAlive(item))
            ordered.push_back(std::make_pair(ExecutionOrderOf(item), item));
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first < y.first : x.second.instanceID > y.second.instanceID;
    });
    for (size_t i = 0; i < ordered.size(); ++i)
        scripts[i] = ordered[i].second;
    scripts.resize_uninitialized(ordered.size());
    for (int b = 0; b < kMaxQueues; ++b)
        AwakeBucket(b, mode);
}

void AwakeFromLoadQueue::SetUpRootTransforms()
{
    for (const Item& item : m_Buckets[kTransformQueue])
    {
        if (Object::IDToPointer(item.instanceID) != item.object || !item.object->Is<Transform>())
            continue;
        Transform& t = *static_cast<Transform*>(item.object);
        if (t.GetParent() == nullptr && t.PeekTransformAccess().hierarchy == nullptr)
            t.RebuildHierarchyForRoot();
    }
}

void AwakeFromLoadQueue::AwakeFromLoad(AwakeFromLoadMode mode)
{
    if (mode == kDidLoadThreaded)
        AwakeAll();
    else
        AwakeInScriptOrder(mode);
    Clear();
}
