#pragma once
// Stable positive instance IDs for objects stored in serialized files, and the
// way back: which (file, path ID) an ID stands for. An ID is handed out the first
// time anything asks for the object, loaded or not, so references between files
// resolve before their targets exist. IDs from the counter are even and grow by
// 2; objects created at run time take negative IDs, so the ranges never meet.
// A whole-file load may reserve a range instead: path ID p of that file is then
// first + 2 x p, computed without touching the maps.
//
// No lock of its own: the persistent manager calls it under its main lock.
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/hash_map.h"

// An object of a serialized file named across files: the persistent manager's
// global index of the file (-1 = none) and the object's path ID inside it.
struct GlobalObjectRef
{
    int32_t fileIndex = -1;
    int64_t pathID = 0;

    friend bool operator==(const GlobalObjectRef& a, const GlobalObjectRef& b)
    {
        return a.fileIndex == b.fileIndex && a.pathID == b.pathID;
    }
    friend bool operator<(const GlobalObjectRef& a, const GlobalObjectRef& b)
    {
        return a.fileIndex != b.fileIndex ? a.fileIndex < b.fileIndex : a.pathID < b.pathID;
    }
};

struct GlobalObjectRefHash
{
    uint32_t operator()(const GlobalObjectRef& ref) const;
};

class Remapper
{
public:
    explicit Remapper(MemLabelId label = kMemSerialization);

    // 0 for file index -1; inside a reserved range first + 2 x path ID; else the
    // mapped ID, or a new one (highest + 2) entered in both maps.
    int32_t GetOrCreateInstanceID(const GlobalObjectRef& ref);
    // False with {-1, 0} for an ID that stands for nothing.
    bool InstanceIDToObjectRef(int32_t instanceID, GlobalObjectRef& out) const;
    // Forgets the pair; IDs inside a reserved range are not affected.
    void RemoveInstanceID(int32_t instanceID);
    // Maps an ID handed out elsewhere (a live object made persistent) to ref,
    // dropping whatever either of them was mapped to before.
    void SetInstanceID(int32_t instanceID, const GlobalObjectRef& ref);

    // Takes [first, last] for path IDs 0..highestPathID of the file. False (nothing
    // reserved) for a negative path ID, one that would run past the ID space, or
    // while another range is reserved.
    bool ReserveRange(int64_t highestPathID, int32_t fileIndex, int32_t& first, int32_t& last);
    // The IDs already handed out are not reused; they no longer map back to the file.
    void ReleaseRange();
    int32_t GetReservedFileIndex() const { return m_RangeFile; }

    int32_t GetHighestInstanceID() const { return m_Highest; }
    size_t GetMappedCount() const { return m_IDToRef.size(); }
    // Room for n more pairs without rehashing.
    void Reserve(size_t n);

private:
    // Adds count to the counter; overflow is fatal (IDs must never repeat).
    int32_t Advance(int64_t count);
    bool IsInRange(int32_t instanceID) const
    {
        return m_RangeFile >= 0 && instanceID >= m_RangeFirst && instanceID <= m_RangeLast;
    }

    core::hash_map<GlobalObjectRef, int32_t, GlobalObjectRefHash> m_RefToID;
    core::hash_map<int32_t, GlobalObjectRef> m_IDToRef;
    int32_t m_Highest;
    int32_t m_RangeFirst;
    int32_t m_RangeLast;
    int32_t m_RangeFile; // -1: no range reserved
};
