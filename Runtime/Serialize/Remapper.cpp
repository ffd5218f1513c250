#include "Runtime/Serialize/Remapper.h"

#include <cstdlib>

#include "Runtime/Logging/LogAssert.h"

uint32_t GlobalObjectRefHash::operator()(const GlobalObjectRef& ref) const
{
    return core::IntegerHash(uint32_t(ref.fileIndex) ^ core::IntegerHash64(uint64_t(ref.pathID)));
}

Remapper::Remapper(MemLabelId label)
    : m_RefToID(label), m_IDToRef(label), m_Highest(0), m_RangeFirst(0), m_RangeLast(0), m_RangeFile(-1)
{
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

int32_t Remapper::GetOrCreateInstanceID(const GlobalObjectRef& ref)
{
    if (ref.fileIndex == -1)
        return 0;
    // Path IDs outside the range's span (negative or past its end) are mapped as usual.
    if (ref.fileIndex == m_RangeFile && ref.pathID >= 0 && ref.pathID <= (int64_t(m_RangeLast) - m_RangeFirst) / 2)
        return m_RangeFirst + 2 * int32_t(ref.pathID);
    auto it = m_RefToID.find(ref);
    if (it != m_RefToID.end())
        return it->second;
    const int32_t id = Advance(2);
    m_RefToID.insert(ref, id);
    m_IDToRef.insert(id, ref);
    return id;
}

bool Remapper::InstanceIDToObjectRef(int32_t instanceID, GlobalObjectRef& out) const
{
    if (IsInRange(instanceID))
    {
        out.fileIndex = m_RangeFile;
        out.pathID = (instanceID - m_RangeFirst) / 2;
        return true;
    }
    auto it = m_IDToRef.find(instanceID);
    if (it == m_IDToRef.end())
    {
        out = GlobalObjectRef();
        return false;
    }
    out = it->second;
    return true;
}

void Remapper::RemoveInstanceID(int32_t instanceID)
{
    auto it = m_IDToRef.find(instanceID);
    if (it == m_IDToRef.end())
        return;
    m_RefToID.erase(it->second);
    m_IDToRef.erase(it);
}

void Remapper::SetInstanceID(int32_t instanceID, const GlobalObjectRef& ref)
{
    RemoveInstanceID(instanceID);
    auto old = m_RefToID.find(ref);
    if (old != m_RefToID.end())
    {
        m_IDToRef.erase(old->second);
        m_RefToID.erase(old);
    }
    m_RefToID.insert(ref, instanceID);
    m_IDToRef.insert(instanceID, ref);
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
    m_RefToID.reserve(m_RefToID.size() + n);
    m_IDToRef.reserve(m_IDToRef.size() + n);
}
