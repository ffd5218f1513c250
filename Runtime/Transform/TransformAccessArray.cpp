/*
 * Keeps dense arrays of transform accesses valid while the hierarchies behind them change. Each
 * array entry is recorded in a shared registry under its transform's instance ID. Listeners
 * registered with the hierarchy change dispatch look up those records and write the new access, or
 * an empty one, into each array concerned. Adding and removing elements keeps the registry and the
 * dispatch interest in step with the arrays. The registry, the set of cleared IDs and the three
 * listener handles are file-wide state without locking here.
 */
#include "Runtime/Transform/TransformAccessArray.h"

#include "Runtime/Containers/hash_map.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Marks an entry that is on the free list and so has no position in the dense arrays.
const uint32_t kNoPosition = 0xFFFFFFFFu;

struct RegistryRecord
{
    // Not owned; the array's destructor takes its records out, so no pointer outlives the array.
    TransformAccessArray* array;
    // An entry index rather than a position, because a swap-back removal moves elements but leaves
    // their entry indices alone.
    uint32_t entryIndex;
};

typedef dynamic_array<RegistryRecord> RegistryRecords;
typedef core::hash_map<int32_t, RegistryRecords> Registry;

// Both containers are made on first use and deleted when the listeners are unregistered, so read
// paths must accept null.
Registry* s_Registry = nullptr;
core::hash_set<int32_t>* s_Cleared = nullptr;

TransformHierarchyChangeSystemHandle s_ChangeHandle = kInvalidTransformHierarchyChangeSystemHandle;
TransformHierarchyChangeSystemHandle s_DestroyHandle = kInvalidTransformHierarchyChangeSystemHandle;
TransformHierarchyChangeSystemHandle s_ClearHandle = kInvalidTransformHierarchyChangeSystemHandle;

Registry& GetRegistry()
{
    if (s_Registry == nullptr)
        s_Registry = SEDGE_NEW(Registry, kMemTransform)(kMemTransform);
    return *s_Registry;
}

core::hash_set<int32_t>& GetCleared()
{
    if (s_Cleared == nullptr)
        s_Cleared = SEDGE_NEW(core::hash_set<int32_t>, kMemTransform)(kMemTransform);
    return *s_Cleared;
}

// Sets or drops interest for all three listeners together; an access without a hierarchy has no
// slot to mark and is ignored.
void SetListenerInterest(const TransformAccess& a, bool interested)
{
    TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch();
    if (d == nullptr || a.hierarchy == nullptr)
        return;
    for (TransformHierarchyChangeSystemHandle h : {s_ChangeHandle, s_DestroyHandle, s_ClearHandle})
        if (h != kInvalidTransformHierarchyChangeSystemHandle)
            d->SetTransformInterest(*a.hierarchy, a.index, h, interested);
}

// Goes from hierarchy slot to transform to instance ID. The ID is written only once a transform is
// found, so callers may use it only when the result is not null.
RegistryRecords* FindRecords(const TransformAccess& a, int32_t& instanceID)
{
    if (s_Registry == nullptr || a.hierarchy == nullptr)
        return nullptr;
    Transform* t = a.hierarchy->transforms[a.index];
    if (t == nullptr)
        return nullptr;
    instanceID = t->GetInstanceID();
    Registry::iterator it = s_Registry->find(instanceID);
    return it != s_Registry->end() ? &it->second : nullptr;
}

void OnTransformsMoved(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        int32_t id = 0;
        // One transform may have several records, in different arrays or in one that holds it
        // twice; each gets the new access.
        if (RegistryRecords* records = FindRecords(transforms[i], id))
            for (const RegistryRecord& r : *records)
                r.array->SetEntryAccess(r.entryIndex, transforms[i]);
    }
}

// Destroyed and cleared transforms leave their entries empty; only a destroyed
// one also leaves the registry (a cleared one comes back when rebuilt).
void EmptyEntries(const TransformAccess* transforms, uint32_t count, bool destroyed)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        int32_t id = 0;
        RegistryRecords* records = FindRecords(transforms[i], id);
        if (records == nullptr)
            continue;
        SetListenerInterest(transforms[i], false);
        // The entries must be emptied before the erase below, which destroys the list that records
        // points to.
        for (const RegistryRecord& r : *records)
            r.array->SetEntryAccess(r.entryIndex, TransformAccess());
        if (destroyed)
            s_Registry->erase(id);
        else
            GetCleared().insert(id);
    }
}

void OnTransformsDestroyed(const TransformAccess* transforms, uint32_t count) { EmptyEntries(transforms, count, true); }
void OnTransformsCleared(const TransformAccess* transforms, uint32_t count) { EmptyEntries(transforms, count, false); }

void InitializeListeners(void*) { RegisterTransformAccessArrayListeners(); }
void CleanupListeners(void*) { UnregisterTransformAccessArrayListeners(); }

// After the dispatch itself (order -2).
RegisterRuntimeInitializeAndCleanup s_ListenerInitializer(InitializeListeners, CleanupListeners, -1);
}

void RegisterTransformAccessArrayListeners()
{
    TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch();
    // A valid change handle means the listeners are already registered, so a repeated call does
    // nothing.
    if (d == nullptr || s_ChangeHandle != kInvalidTransformHierarchyChangeSystemHandle)
        return;
    s_ChangeHandle = d->RegisterSystem("kTransformAccessArrayChangeHandle", kHierarchyEventMoved, &OnTransformsMoved);
    s_DestroyHandle = d->RegisterSystem("kTransformAccessArrayDestroyHandle", kHierarchyEventDestroyed, &OnTransformsDestroyed);
    s_ClearHandle = d->RegisterSystem("kTransformAccessArrayClearHandle", kHierarchyEventCleared, &OnTransformsCleared);
}

void UnregisterTransformAccessArrayListeners()
{
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
    {
        d->UnregisterSystem(s_ChangeHandle);
        d->UnregisterSystem(s_DestroyHandle);
        d->UnregisterSystem(s_ClearHandle);
    }
    // Resetting the handles lets a later registration pass its guard.
    s_ChangeHandle = s_DestroyHandle = s_ClearHandle = kInvalidTransformHierarchyChangeSystemHandle;
    SEDGE_DELETE(s_Registry, kMemTransform);
    s_Registry = nullptr;
    SEDGE_DELETE(s_Cleared, kMemTransform);
    s_Cleared = nullptr;
}

bool IsTransformAccessCleared(int32_t instanceID)
{
    return s_Cleared != nullptr && s_Cleared->contains(instanceID);
}

void InsertClearedTransformAccess(int32_t instanceID)
{
    GetCleared().insert(instanceID);
}

void EraseClearedTransformAccess(int32_t instanceID)
{
    if (s_Cleared != nullptr)
        s_Cleared->erase(instanceID);
}

// Counts entries, not arrays: a transform held twice by one array and once by another gives 3.
uint32_t CountTransformAccessRegistryEntries(int32_t instanceID)
{
    if (s_Registry == nullptr)
        return 0;
    Registry::iterator it = s_Registry->find(instanceID);
    return it != s_Registry->end() ? uint32_t(it->second.size()) : 0;
}

TransformAccessArray::TransformAccessArray(MemLabelId label)
    : m_Accesses(label)
    , m_InstanceIDs(label)
    , m_EntryOfPosition(label)
    , m_PositionOfEntry(label)
    , m_FreeEntries(label)
    , m_Changed(false)
{
}

TransformAccessArray::~TransformAccessArray()
{
    // Removing from the end avoids any swap, and each removal also takes this array's record out
    // of the registry.
    while (!m_Accesses.empty())
        RemoveAtSwapBack(uint32_t(m_Accesses.size() - 1));
}

// Reuses the most recently freed entry index or grows the table by one, then appends to the three
// parallel arrays. Duplicates are accepted, each with its own entry and record.
void TransformAccessArray::Add(Transform& transform)
{
    uint32_t entry;
    if (!m_FreeEntries.empty())
    {
        entry = m_FreeEntries.back();
        m_FreeEntries.pop_back();
    }
    else
    {
        entry = uint32_t(m_PositionOfEntry.size());
        m_PositionOfEntry.push_back(kNoPosition);
    }
    const TransformAccess access = transform.GetTransformAccess();
    m_PositionOfEntry[entry] = uint32_t(m_Accesses.size());
    m_Accesses.push_back(access);
    m_InstanceIDs.push_back(transform.GetInstanceID());
    m_EntryOfPosition.push_back(entry);

    Registry& registry = GetRegistry();
    Registry::iterator it = registry.find(transform.GetInstanceID());
    if (it == registry.end())
        it = registry.insert(transform.GetInstanceID(), RegistryRecords(kMemTransform)).first;
    it->second.push_back(RegistryRecord{this, entry});
    SetListenerInterest(access, true);
    // An access with a hierarchy is live, so the ID must no longer count as cleared.
    if (access.hierarchy != nullptr)
        EraseClearedTransformAccess(transform.GetInstanceID());
}

// Moves the last element into the gap, so order is not kept. With entries 0, 1, 2 at positions 0,
// 1, 2, removing position 0 puts entry 2 there, sets its position to 0 and frees entry 0; the next
// Add takes entry 0 at position 2. An out-of-range position is ignored.
void TransformAccessArray::RemoveAtSwapBack(uint32_t position)
{
    if (position >= m_Accesses.size())
        return;
    // Read before the swap below overwrites this position.
    const uint32_t entry = m_EntryOfPosition[position];
    const int32_t id = m_InstanceIDs[position];
    // The registry may already be gone after shutdown, or lack this ID after the transform was
    // destroyed; the element is still removed from the array.
    if (s_Registry != nullptr)
    {
        Registry::iterator it = s_Registry->find(id);
        if (it != s_Registry->end())
        {
            RegistryRecords& records = it->second;
            for (size_t i = 0; i < records.size(); ++i)
                if (records[i].array == this && records[i].entryIndex == entry)
                {
                    records[i] = records.back();
                    records.pop_back();
                    break;
                }
            // Interest belongs to the transform, not the entry, so it is dropped only with the
            // last record across all arrays.
            if (records.empty())
            {
                // Nobody listens for this transform any more.
                SetListenerInterest(m_Accesses[position], false);
                s_Registry->erase(it);
            }
        }
    }
    const uint32_t last = uint32_t(m_Accesses.size() - 1);
    if (position != last)
    {
        m_Accesses[position] = m_Accesses[last];
        m_InstanceIDs[position] = m_InstanceIDs[last];
        m_EntryOfPosition[position] = m_EntryOfPosition[last];
        m_PositionOfEntry[m_EntryOfPosition[position]] = position;
    }
    m_Accesses.pop_back();
    m_InstanceIDs.pop_back();
    m_EntryOfPosition.pop_back();
    m_PositionOfEntry[entry] = kNoPosition;
    m_FreeEntries.push_back(entry);
}

// Translates the stable entry index to its current position. Freed or unknown entries are ignored,
// and a successful write raises m_Changed.
void TransformAccessArray::SetEntryAccess(uint32_t entryIndex, const TransformAccess& access)
{
    if (entryIndex >= m_PositionOfEntry.size() || m_PositionOfEntry[entryIndex] == kNoPosition)
        return;
    m_Accesses[m_PositionOfEntry[entryIndex]] = access;
    m_Changed = true;
}
