#pragma once
// The persistent manager's table of objects read (or produced for reading) but
// not yet integrated, keyed by instance ID. A whole-file load takes its IDs as
// one run of consecutive IDs; their entries then live in a flat array indexed by
// position in the run, and other IDs in a hash map. The caller locks.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"

class Object;
class TypeTree;

// An object read (or produced for reading) but not yet integrated.
// Pointers first: 24 bytes, not 32 (a whole-file load holds one per object).
struct IntegrationEntry
{
    const TypeTree* tree = nullptr;
    Object* object = nullptr;
    int32_t instanceID = 0;
    bool treeChanged = false;
    bool ready = false;
    bool readRequested = false;
};
static_assert(sizeof(IntegrationEntry) == 24, "integration entries stay small");

class IntegrationTable
{
public:
    explicit IntegrationTable(MemLabelId label);
    ~IntegrationTable();
    IntegrationTable(const IntegrationTable&) = delete;
    IntegrationTable& operator=(const IntegrationTable&) = delete;

    // Null when absent. The pointer holds until the next insertion or erasure.
    IntegrationEntry* Find(int32_t instanceID)
    {
        size_t index = 0;
        if (Run* run = RunOf(instanceID, index))
            return run->entries[index].instanceID != 0 ? &run->entries[index] : nullptr;
        return m_Map.empty() ? nullptr : FindInMap(instanceID);
    }
    // The entry must be absent.
    IntegrationEntry* Insert(const IntegrationEntry& entry)
    {
        ++m_Size;
        size_t index = 0;
        if (Run* run = RunOf(entry.instanceID, index))
        {
            run->entries[index] = entry;
            ++run->live;
            return &run->entries[index];
        }
        return InsertInMap(entry);
    }
    bool Erase(int32_t instanceID);
    // Erases a ready entry and answers its object; null (and nothing erased) for
    // an absent or unready one. One look-up: a scene hands over thousands.
    Object* TakeIfReady(int32_t instanceID);
    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    void Clear();
    void Reserve(size_t n) { m_Map.reserve(m_Map.size() + n); }

    // Entries of first, first + 2, ... first + 2 (count - 1) go to a flat array
    // from now on. The IDs must not be in the table yet.
    void AddRun(int32_t first, size_t count);
    // Lets go of runs without entries.
    void DropEmptyRuns();

    // Every entry: the hash map's first, then the runs in ID order.
    template<class F>
    void ForEach(F&& f)
    {
        for (auto& kv : m_Map)
            f(kv.second);
        for (Run* run : m_Runs)
            for (IntegrationEntry& e : run->entries)
                if (e.instanceID != 0)
                    f(e);
    }

private:
    struct Run
    {
        int32_t first;
        size_t live;
        dynamic_array<IntegrationEntry> entries;
    };
    Run* RunOf(int32_t instanceID, size_t& index) const
    {
        for (Run* run : m_Runs)
        {
            const int64_t offset = int64_t(instanceID) - run->first;
            if (offset >= 0 && (offset & 1) == 0 && uint64_t(offset / 2) < run->entries.size())
            {
                index = size_t(offset / 2);
                return run;
            }
        }
        return nullptr;
    }
    void ReleaseRun(size_t i);
    void EraseInRun(Run& run, size_t index);
    IntegrationEntry* FindInMap(int32_t instanceID);
    IntegrationEntry* InsertInMap(const IntegrationEntry& entry);

    MemLabelId m_Label;
    core::hash_map<int32_t, IntegrationEntry> m_Map;
    dynamic_array<Run*> m_Runs;
    size_t m_Size;
};
