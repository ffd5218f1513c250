/*
 * Holds entries awaiting integration in two places: flat runs for ID ranges announced through
 * AddRun, and a hash map for the rest. Lookups ask RunOf first, and a run that covers an ID
 * settles the answer, so the map is not consulted for it. m_Size counts the entries of both, and a
 * run is released when its last entry is erased.
 */
#include "Runtime/Serialize/IntegrationTable.h"

#include "Runtime/Allocator/MemoryMacros.h"

IntegrationTable::IntegrationTable(MemLabelId label) : m_Label(label), m_Map(label), m_Runs(label), m_Size(0)
{
}

IntegrationTable::~IntegrationTable()
{
    for (Run* run : m_Runs)
        SEDGE_DELETE(run, m_Label);
}

IntegrationEntry* IntegrationTable::FindInMap(int32_t instanceID)
{
    auto it = m_Map.find(instanceID);
    return it != m_Map.end() ? &it->second : nullptr;
}

IntegrationEntry* IntegrationTable::InsertInMap(const IntegrationEntry& entry)
{
    return &m_Map.insert(entry.instanceID, entry).first->second;
}

bool IntegrationTable::Erase(int32_t instanceID)
{
    size_t index = 0;
    if (Run* run = RunOf(instanceID, index))
    {
        // ID 0 marks a vacant slot.
        if (run->entries[index].instanceID == 0)
            return false;
        EraseInRun(*run, index);
        return true;
    }
    if (m_Map.erase(instanceID) == 0)
        return false;
    --m_Size;
    return true;
}

Object* IntegrationTable::TakeIfReady(int32_t instanceID)
{
    size_t index = 0;
    Run* run = RunOf(instanceID, index);
    if (run == nullptr)
    {
        if (m_Map.empty())
            return nullptr;
        auto it = m_Map.find(instanceID);
        if (it == m_Map.end() || !it->second.ready)
            return nullptr;
        Object* object = it->second.object;
        m_Map.erase(it);
        --m_Size;
        return object;
    }
    IntegrationEntry& entry = run->entries[index];
    if (entry.instanceID == 0 || !entry.ready)
        return nullptr;
    // Read the pointer first: EraseInRun resets the slot and may free the run that entry refers
    // into.
    Object* object = entry.object;
    EraseInRun(*run, index);
    return object;
}

void IntegrationTable::Clear()
{
    m_Map.clear();
    while (!m_Runs.empty())
        ReleaseRun(m_Runs.size() - 1);
    m_Size = 0;
}

void IntegrationTable::AddRun(int32_t first, size_t count)
{
    if (count == 0)
        return;
    Run* run = SEDGE_NEW(Run, m_Label)();
    run->first = first;
    run->live = 0;
    run->entries.set_memory_label(m_Label);
    // With first 10 and count 3 the slots stand for IDs 10, 12 and 14; ID 11 lies at an odd offset
    // and goes to the map.
    run->entries.resize_initialized(count, IntegrationEntry(), true);
    m_Runs.push_back(run);
}

void IntegrationTable::DropEmptyRuns()
{
    // Backwards, because ReleaseRun shifts the later runs down by one.
    for (size_t i = m_Runs.size(); i-- > 0;)
        if (m_Runs[i]->live == 0)
            ReleaseRun(i);
}

void IntegrationTable::EraseInRun(Run& run, size_t index)
{
    run.entries[index] = IntegrationEntry();
    --m_Size;
    // The run may be deleted here, so callers must not touch it afterwards.
    if (--run.live == 0)
        for (size_t i = 0; i < m_Runs.size(); ++i)
            if (m_Runs[i] == &run)
            {
                ReleaseRun(i);
                break;
            }
}

void IntegrationTable::ReleaseRun(size_t i)
{
    SEDGE_DELETE(m_Runs[i], m_Label);
    m_Runs.erase(m_Runs.begin() + i);
}
