#pragma once
// Arrays of transform addresses for jobs. Every entry is listed in a global
// registry by the transform's instance ID, so that structural changes reported by
// the hierarchy change dispatch can rewrite the entries in place: a move stores the
// new address, a destroy or a cleared hierarchy stores the empty address. Each
// rewrite marks the array as changed.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Transform/TransformHierarchy.h"

class Transform;

class TransformAccessArray
{
public:
    explicit TransformAccessArray(MemLabelId label = kMemTransform);
    ~TransformAccessArray();
    TransformAccessArray(const TransformAccessArray&) = delete;
    TransformAccessArray& operator=(const TransformAccessArray&) = delete;

    // Appends the transform and makes it report its structural changes to the array.
    void Add(Transform& transform);
    // Removes the entry at position; the last entry takes its place.
    void RemoveAtSwapBack(uint32_t position);

    uint32_t GetLength() const { return uint32_t(m_Accesses.size()); }
    const TransformAccess& GetAccess(uint32_t position) const { return m_Accesses[position]; }
    int32_t GetInstanceID(uint32_t position) const { return m_InstanceIDs[position]; }

    bool IsChanged() const { return m_Changed; }
    void ClearChanged() { m_Changed = false; }

    // Writes the entry that a registry record names (by its stable entry index).
    void SetEntryAccess(uint32_t entryIndex, const TransformAccess& access);

private:
    dynamic_array<TransformAccess> m_Accesses;
    dynamic_array<int32_t> m_InstanceIDs;
    dynamic_array<uint32_t> m_EntryOfPosition;   // position -> entry index
    dynamic_array<uint32_t> m_PositionOfEntry;   // entry index -> position (kNoPosition when free)
    dynamic_array<uint32_t> m_FreeEntries;
    bool m_Changed;
};

// Instance IDs of transforms whose hierarchy was cleared while arrays listed them.
bool IsTransformAccessCleared(int32_t instanceID);
void InsertClearedTransformAccess(int32_t instanceID);
void EraseClearedTransformAccess(int32_t instanceID);
// Number of registry records of a transform (all arrays).
uint32_t CountTransformAccessRegistryEntries(int32_t instanceID);

// The three listener systems; registered at runtime initialisation.
void RegisterTransformAccessArrayListeners();
void UnregisterTransformAccessArrayListeners();
