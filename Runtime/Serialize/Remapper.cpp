#include "Runtime/Serialize/Remapper.h"

#include <algorithm>
#include <cstdlib>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"

uint32_t GlobalObjectRefHash::operator()(const GlobalObjectRef& ref) const
{
    return core::IntegerHash(uint32_t(ref.fileIndex) ^ core::IntegerHash64(uint64_t(ref.pathID)));
}

Remapper::Remapper(MemLabelId label)
    : m_Label(label), m_Files(label), m_RefToID(label), m_Runs(label), m_OtherIDs(label), m_MappedCount(0),
    m_Highest(0), m_RangeFirst(0), m_RangeLast(0), m_RangeFile(-1), m_RebindCount(0)
{
}

Remapper::~Remapper()
{
    for (IDRun* run : m_Runs)
        SEDGE_DELETE(run, m_Label);
}

int32_t Remapper::Advance(int64_t count)
{
    if (int64_t(m_Highest) + count > 2147483647)
    {
        ErrorString("The highest instance ID in the Remapper has overflown. The application will now exit.");
        std::abort();
    }
    m_Highest = int32_t(m_Highest + count);
    return m_Highest;
}

int32_t Remapper::Find(const GlobalObjectRef& ref)
{
    if (int32_t* slot = FlatSlot(ref))
        if (*slot != 0)
            return *slot;
    if (ref.fileIndex < 0 || size_t(ref.fileIndex) >= m_Files.size() || m_Files[size_t(ref.fileIndex)].hashed == 0)
        return 0;
    auto it = m_RefToID.find(ref);
    return it != m_RefToID.end() ? it->second : 0;
}

void Remapper::InsertForward(const GlobalObjectRef& ref, int32_t instanceID)
{
    if (int32_t* slot = FlatSlot(ref))
    {
        *slot = instanceID;
        return;
    }
    if (size_t(ref.fileIndex) >= m_Files.size())
        m_Files.resize(size_t(ref.fileIndex) + 1);
    m_RefToID.insert(ref, instanceID);
    ++m_Files[size_t(ref.fileIndex)].hashed;
}

void Remapper::EraseForward(const GlobalObjectRef& ref)
{
    if (int32_t* slot = FlatSlot(ref))
        if (*slot != 0)
        {
            *slot = 0;
            return;
        }
    if (ref.fileIndex < 0 || size_t(ref.fileIndex) >= m_Files.size())
        return;
    if (m_RefToID.erase(ref) != 0)
        --m_Files[size_t(ref.fileIndex)].hashed;
}

GlobalObjectRef* Remapper::RunSlot(int32_t instanceID)
{
    if (m_Runs.empty() || (instanceID & 1) != 0)
        return nullptr;
    // Most lookups are for recent IDs: the last run first.
    IDRun* run = m_Runs.back();
    if (instanceID < run->first)
    {
        auto it = std::upper_bound(m_Runs.begin(), m_Runs.end(), instanceID,
            [](int32_t id, const IDRun* r) { return id < r->first; });
        if (it == m_Runs.begin())
            return nullptr;
        run = *(it - 1);
    }
    const size_t index = size_t(instanceID - run->first) / 2;
    return index < run->refs.size() ? &run->refs[index] : nullptr;
}

Remapper::IDRun* Remapper::AppendToRuns(int32_t instanceID, const GlobalObjectRef& ref, size_t expected)
{
    IDRun* run = m_Runs.empty() ? nullptr : m_Runs.back();
    if (run != nullptr && run->live == 0)
    {
        // Nothing in the last run lives any more: it starts again here and
        // keeps its storage, so loads and unloads do not grow it for good.
        run->first = instanceID;
        run->refs.clear();
    }
    else if (run == nullptr || int64_t(run->first) + 2 * int64_t(run->refs.size()) != instanceID)
    {
        run = SEDGE_NEW(IDRun, m_Label)();
        run->first = instanceID;
        run->live = 0;
        run->refs.set_memory_label(m_Label);
        m_Runs.push_back(run);
    }
    // A batch grows the run once, not by doubling as it goes.
    if (run->refs.size() == run->refs.capacity())
        run->refs.reserve(run->refs.size() + expected);
    run->refs.push_back(ref);
    ++run->live;
    return run;
}

void Remapper::ReleaseEmptyRuns()
{
    // The last run stays: counter IDs keep extending it.
    for (size_t i = 0; i + 1 < m_Runs.size();)
    {
        if (m_Runs[i]->live != 0)
        {
            ++i;
            continue;
        }
        SEDGE_DELETE(m_Runs[i], m_Label);
        m_Runs.erase(m_Runs.begin() + i);
    }
}

int32_t Remapper::CreateInstanceID(const GlobalObjectRef& ref)
{
    int32_t id = 0;
    GetOrCreateInstanceIDs(ref.fileIndex, &ref.pathID, 1, &id, nullptr);
    return id;
}

void Remapper::GetOrCreateInstanceIDs(int32_t fileIndex, const int64_t* pathIDs, size_t count, int32_t* outIDs,
    uint8_t* isNew)
{
    GlobalObjectRef ref;
    ref.fileIndex = fileIndex;
    // The file's flat table, looked up once for the list (its storage does not
    // move while the list is mapped: only a file without one grows m_Files).
    int32_t* flat = nullptr;
    uint64_t flatSize = 0;
    if (fileIndex >= 0 && size_t(fileIndex) < m_Files.size())
    {
        flat = m_Files[size_t(fileIndex)].ids.data();
        flatSize = m_Files[size_t(fileIndex)].ids.size();
    }
    // The IDs this call hands out are consecutive: after the first, each goes
    // to the end of the run the first went to.
    IDRun* run = nullptr;
    auto record = [&](int32_t id, size_t i) {
        if (run != nullptr)
        {
            run->refs.push_back(ref);
            ++run->live;
        }
        else
            run = AppendToRuns(id, ref, count - i);
        ++m_MappedCount;
    };
    for (size_t i = 0; i < count; ++i)
    {
        ref.pathID = pathIDs[i];
        bool created = false;
        int32_t id = 0;
        if (fileIndex == -1)
            id = 0;
        // Path IDs outside the range's span (negative or past its end) are mapped as usual.
        else if (InRangeSpan(ref))
        {
            id = m_RangeFirst + 2 * int32_t(ref.pathID);
            created = true;
        }
        else if (uint64_t(ref.pathID) < flatSize)
        {
            // A file with a flat table: its slot answers and takes the new ID in one place.
            int32_t& slot = flat[size_t(ref.pathID)];
            if ((id = slot) == 0)
            {
                id = Advance(2);
                slot = id;
                record(id, i);
                created = true;
            }
        }
        else if ((id = Find(ref)) == 0)
        {
            id = Advance(2);
            InsertForward(ref, id);
            record(id, i);
            created = true;
        }
        outIDs[i] = id;
        if (isNew != nullptr)
            isNew[i] = created ? 1 : 0;
    }
}

bool Remapper::InstanceIDToObjectRef(int32_t instanceID, GlobalObjectRef& out) const
{
    if (IsInRange(instanceID))
    {
        out.fileIndex = m_RangeFile;
        out.pathID = (instanceID - m_RangeFirst) / 2;
        return true;
    }
    if (const GlobalObjectRef* slot = RunSlot(instanceID))
    {
        out = *slot;
        if (slot->fileIndex != -1)
            return true;
    }
    else if (!m_OtherIDs.empty())
    {
        auto it = m_OtherIDs.find(instanceID);
        if (it != m_OtherIDs.end())
        {
            out = it->second;
            return true;
        }
    }
    out = GlobalObjectRef();
    return false;
}

void Remapper::RemoveInstanceID(int32_t instanceID)
{
    if (GlobalObjectRef* slot = RunSlot(instanceID))
    {
        if (slot->fileIndex == -1)
            return;
        EraseForward(*slot);
        *slot = GlobalObjectRef();
        --m_MappedCount;
        // Find the run again: its live count drops, and an empty one is let go.
        auto it = std::upper_bound(m_Runs.begin(), m_Runs.end(), instanceID,
            [](int32_t id, const IDRun* r) { return id < r->first; });
        if (--(*(it - 1))->live == 0)
            ReleaseEmptyRuns();
        return;
    }
    auto it = m_OtherIDs.find(instanceID);
    if (it == m_OtherIDs.end())
        return;
    EraseForward(it->second);
    m_OtherIDs.erase(it);
    --m_MappedCount;
}

void Remapper::SetInstanceID(int32_t instanceID, const GlobalObjectRef& ref)
{
    ++m_RebindCount;
    RemoveInstanceID(instanceID);
    if (const int32_t old = Find(ref))
        RemoveInstanceID(old);
    InsertForward(ref, instanceID);
    ++m_MappedCount;
    if (GlobalObjectRef* slot = RunSlot(instanceID))
    {
        *slot = ref;
        auto it = std::upper_bound(m_Runs.begin(), m_Runs.end(), instanceID,
            [](int32_t id, const IDRun* r) { return id < r->first; });
        ++(*(it - 1))->live;
    }
    else
        m_OtherIDs.insert(instanceID, ref);
}

void Remapper::PrepareFile(int32_t fileIndex, int64_t highestPathID, size_t objectCount)
{
    // Sparse path IDs (hashes, say) stay in the hash map: the table is at most
    // about two entries per object.
    if (fileIndex < 0 || highestPathID < 0 || uint64_t(highestPathID) > 2 * uint64_t(objectCount) + 4096)
        return;
    if (size_t(fileIndex) >= m_Files.size())
        m_Files.resize(size_t(fileIndex) + 1);
    FileTable& table = m_Files[size_t(fileIndex)];
    const size_t size = size_t(highestPathID) + 1;
    if (table.ids.size() >= size)
        return;
    table.ids.set_memory_label(m_Label);
    table.ids.resize_initialized(size, 0);
    if (table.hashed == 0)
        return;
    // Pairs entered before the file was known move into its table.
    dynamic_array<std::pair<GlobalObjectRef, int32_t>> moved(kMemTempAlloc);
    for (auto& kv : m_RefToID)
        if (kv.first.fileIndex == fileIndex && kv.first.pathID >= 0 && uint64_t(kv.first.pathID) < size)
            moved.push_back(std::make_pair(kv.first, kv.second));
    for (const auto& m : moved)
    {
        m_RefToID.erase(m.first);
        table.ids[size_t(m.first.pathID)] = m.second;
    }
    table.hashed -= moved.size();
}

bool Remapper::ReserveRange(int64_t highestPathID, int32_t fileIndex, int32_t& first, int32_t& last)
{
    // Path IDs come from a file: a range that would run past the ID space is refused
    // here rather than ending the process.
    if (m_RangeFile != -1 || fileIndex < 0 || highestPathID < 0
        || highestPathID > (int64_t(2147483647) - m_Highest - 2) / 2)
        return false;
    first = Advance(2);
    last = Advance(2 * highestPathID);
    m_RangeFirst = first;
    m_RangeLast = last;
    m_RangeFile = fileIndex;
    return true;
}

void Remapper::ReleaseRange()
{
    m_RangeFirst = m_RangeLast = 0;
    m_RangeFile = -1;
}

void Remapper::Reserve(size_t n)
{
    if (!m_Runs.empty())
        m_Runs.back()->refs.reserve(m_Runs.back()->refs.size() + n);
}
