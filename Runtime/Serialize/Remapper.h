#pragma once
// Stable positive instance IDs for objects stored in serialized files, and the
// way back: which (file, path ID) an ID stands for. An ID is handed out the first
// time anything asks for the object, loaded or not, so references between files
// resolve before their targets exist. IDs from the counter are even and grow by
// 2; objects created at run time take negative IDs, so the ranges never meet.
// A whole-file load may reserve a range instead: path ID p of that file is then
// first + 2 x p, computed without touching the maps.
//
// Both directions are flat tables where the data allows: a file whose path IDs
// are dense keeps an array indexed by path ID, and IDs from the counter are
// consecutive, so the way back is an array of runs of consecutive IDs. Sparse
// path IDs and IDs handed out elsewhere (SetInstanceID) go through hash maps.
//
// No lock of its own: the persistent manager calls it under its main lock.
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"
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
    ~Remapper();
    Remapper(const Remapper&) = delete;
    Remapper& operator=(const Remapper&) = delete;

    // 0 for file index -1; inside a reserved range first + 2 x path ID; else the
    // mapped ID, or a new one (highest + 2) entered in both maps.
    int32_t GetOrCreateInstanceID(const GlobalObjectRef& ref)
    {
        // A reference into the reserved range (a scene's objects to one another)
        // is worked out, and one already mapped in a flat table read, as the
        // list form would, without its set-up per call.
        if (ref.fileIndex != -1 && InRangeSpan(ref))
            return m_RangeFirst + 2 * int32_t(ref.pathID);
        if (const int32_t* slot = FlatSlot(ref))
            if (*slot != 0)
                return *slot;
        return CreateInstanceID(ref);
    }
    // GetOrCreateInstanceID for path IDs of one file in one step: the IDs of the
    // pairs not mapped yet are taken together, consecutive in list order. isNew[i]
    // (when given) tells whether outIDs[i] was handed out by this call (reserved
    // range IDs count as new: the range was just taken).
    void GetOrCreateInstanceIDs(int32_t fileIndex, const int64_t* pathIDs, size_t count, int32_t* outIDs,
        uint8_t* isNew = nullptr);
    // False with {-1, 0} for an ID that stands for nothing.
    bool InstanceIDToObjectRef(int32_t instanceID, GlobalObjectRef& out) const;
    // Forgets the pair; IDs inside a reserved range are not affected.
    void RemoveInstanceID(int32_t instanceID);
    // Maps an ID handed out elsewhere (a live object made persistent) to ref,
    // dropping whatever either of them was mapped to before.
    void SetInstanceID(int32_t instanceID, const GlobalObjectRef& ref);
    // Counts SetInstanceID calls: an ID mapped that way may already stand for a live object.
    uint32_t GetRebindCount() const { return m_RebindCount; }

    // A file whose path IDs are dense (up to highestPathID, about objectCount of
    // them) gets a flat table from path ID to instance ID.
    void PrepareFile(int32_t fileIndex, int64_t highestPathID, size_t objectCount);

    // Takes [first, last] for path IDs 0..highestPathID of the file. False (nothing
    // reserved) for a negative path ID, one that would run past the ID space, or
    // while another range is reserved.
    bool ReserveRange(int64_t highestPathID, int32_t fileIndex, int32_t& first, int32_t& last);
    // The IDs already handed out are not reused; they no longer map back to the file.
    void ReleaseRange();
    int32_t GetReservedFileIndex() const { return m_RangeFile; }

    int32_t GetHighestInstanceID() const { return m_Highest; }
    size_t GetMappedCount() const { return m_MappedCount; }
    // Room for n more pairs without rehashing.
    void Reserve(size_t n);

private:
    // GetOrCreateInstanceID past its two quick answers.
    int32_t CreateInstanceID(const GlobalObjectRef& ref);
    // Path ID -> instance ID of one file (0 = none), for path IDs below ids.size().
    struct FileTable
    {
        dynamic_array<int32_t> ids;
        size_t hashed = 0; // pairs of this file kept in m_RefToID instead
    };
    // Consecutive counter IDs first, first + 2, ...: refs[i] is what first + 2i
    // stands for (file index -1: nothing).
    struct IDRun
    {
        int32_t first;
        size_t live;
        dynamic_array<GlobalObjectRef> refs;
    };

    // Adds count to the counter; overflow is fatal (IDs must never repeat).
    int32_t Advance(int64_t count);
    bool IsInRange(int32_t instanceID) const
    {
        return m_RangeFile >= 0 && instanceID >= m_RangeFirst && instanceID <= m_RangeLast;
    }
    bool InRangeSpan(const GlobalObjectRef& ref) const
    {
        return ref.fileIndex == m_RangeFile && ref.pathID >= 0
            && ref.pathID <= (int64_t(m_RangeLast) - m_RangeFirst) / 2;
    }
    int32_t* FlatSlot(const GlobalObjectRef& ref)
    {
        if (ref.fileIndex < 0 || size_t(ref.fileIndex) >= m_Files.size())
            return nullptr;
        dynamic_array<int32_t>& ids = m_Files[size_t(ref.fileIndex)].ids;
        return ref.pathID >= 0 && uint64_t(ref.pathID) < ids.size() ? &ids[size_t(ref.pathID)] : nullptr;
    }
    // The mapped ID of ref, 0 when none.
    int32_t Find(const GlobalObjectRef& ref);
    // Enters a pair whose ref is not mapped and whose ID is not stored.
    void InsertForward(const GlobalObjectRef& ref, int32_t instanceID);
    void EraseForward(const GlobalObjectRef& ref);
    // The way back of an ID: its slot in a run, or null.
    GlobalObjectRef* RunSlot(int32_t instanceID);
    const GlobalObjectRef* RunSlot(int32_t instanceID) const { return const_cast<Remapper*>(this)->RunSlot(instanceID); }
    // Records what a counter ID just handed out stands for; answers the run it went to.
    // expected: IDs the caller is about to append, this one included.
    IDRun* AppendToRuns(int32_t instanceID, const GlobalObjectRef& ref, size_t expected);
    void ReleaseEmptyRuns();

    MemLabelId m_Label;
    dynamic_array<FileTable> m_Files; // by file index
    core::hash_map<GlobalObjectRef, int32_t, GlobalObjectRefHash> m_RefToID;
    dynamic_array<IDRun*> m_Runs;   // ascending first IDs
    core::hash_map<int32_t, GlobalObjectRef> m_OtherIDs; // IDs set from outside the counter
    size_t m_MappedCount;
    int32_t m_Highest;
    int32_t m_RangeFirst;
    int32_t m_RangeLast;
    int32_t m_RangeFile; // -1: no range reserved
    uint32_t m_RebindCount;
};
