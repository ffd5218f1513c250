#include "Runtime/Serialize/AwakeFromLoadQueue.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Mutex.h"

namespace
{
// Classes moved out of their default bucket: a few at most, looked up by derivation.
struct PriorityOverride
{
    const TypeRecord* type;
    int bucket;
};
Mutex s_OverrideMutex;
dynamic_array<PriorityOverride>* s_Overrides = nullptr;
}

AwakeFromLoadQueue::AwakeFromLoadQueue()
{
    for (dynamic_array<Item>& bucket : m_Buckets)
        bucket.set_memory_label(kMemDynamicArray);
}

int AwakeFromLoadQueue::GetAwakePriority(const TypeRecord* type)
{
    if (type == nullptr)
        return kEngineQueue;
    {
        Mutex::AutoLock lock(s_OverrideMutex);
        if (s_Overrides != nullptr)
        {
            // The most derived matching override wins.
            const PriorityOverride* best = nullptr;
            for (const PriorityOverride& o : *s_Overrides)
                if (type->IsDerivedFrom(o.type) && (best == nullptr || o.type->IsDerivedFrom(best->type)))
                    best = &o;
            if (best != nullptr)
                return best->bucket;
        }
    }
    if (type->IsDerivedFromClassID(kClassMonoBehaviour))
        return kScriptQueue;
    return kEngineQueue;
}

void AwakeFromLoadQueue::SetAwakePriority(const TypeRecord* type, int bucket)
{
    if (type == nullptr || bucket >= kMaxQueues)
        return;
    Mutex::AutoLock lock(s_OverrideMutex);
    if (s_Overrides == nullptr)
        s_Overrides = SEDGE_NEW(dynamic_array<PriorityOverride>, kMemPermanent)(kMemDynamicArray);
    for (size_t i = 0; i < s_Overrides->size(); ++i)
    {
        if ((*s_Overrides)[i].type != type)
            continue;
        if (bucket >= 0)
        {
            (*s_Overrides)[i].bucket = bucket;
            return;
        }
        s_Overrides->erase(s_Overrides->begin() + i);
        if (s_Overrides->empty())
        {
            SEDGE_DELETE(s_Overrides, kMemPermanent);
            s_Overrides = nullptr;
        }
        return;
    }
    if (bucket >= 0)
        s_Overrides->push_back({type, bucket});
}

void AwakeFromLoadQueue::Add(Object& object)
{
    const TypeRecord* type = object.GetTypeRecord();
    m_Buckets[GetAwakePriority(type)].push_back({&object, object.GetInstanceID(), type});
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
}

void AwakeFromLoadQueue::SortEachBucketByInstanceID()
{
    for (dynamic_array<Item>& bucket : m_Buckets)
        std::stable_sort(bucket.begin(), bucket.end(), [](const Item& a, const Item& b) { return a.instanceID < b.instanceID; });
}

void AwakeFromLoadQueue::AwakeFromLoad(AwakeFromLoadMode mode)
{
    dynamic_array<Item>& last = m_Buckets[kLastQueue];
    std::stable_sort(last.begin(), last.end(), [](const Item& a, const Item& b) { return a.instanceID < b.instanceID; });

    for (int b = 0; b < kMaxQueues; ++b)
    {
        const uint32_t saved = b == kScriptQueue ? SetScriptCallRestrictions(kScriptCallRestrictionAwakeFromLoad) : 0;
        // Index loop: an awake may queue nothing here, but it may destroy later entries.
        dynamic_array<Item>& bucket = m_Buckets[b];
        for (size_t i = 0; i < bucket.size(); ++i)
        {
            // Woken only while the same object still lives under its ID.
            Object* object = Object::IDToPointer(bucket[i].instanceID);
            if (object == nullptr || object != bucket[i].object)
                continue;
            object->AwakeFromLoad(mode);
        }
        if (b == kScriptQueue)
            SetScriptCallRestrictions(saved);
    }
    Clear();
}
