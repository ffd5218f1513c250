/*
 * Changes are cheap and only set flags; the next read sorts the array and, if asked for, rebuilds
 * the hash. Reads therefore modify mutable members even on a const set, so threads sharing one
 * must synchronise while a sort or hash is pending.
 */
#include "Runtime/Utilities/SortedHashArray.h"

#include <algorithm>

#include "Runtime/Utilities/SpookyHash.h"

void SortedHashArray::SortIfNeeded() const
{
    if (!m_NeedsSort)
        return;
    if (m_Keys.size() >= 2)
    {
        std::sort(m_Keys.begin(), m_Keys.end(), HashKeyLess);
        // unique drops only adjacent equals, so it has to follow the sort.
        m_Keys.erase(std::unique(m_Keys.begin(), m_Keys.end()), m_Keys.end());
    }
    m_NeedsSort = false;
}

void SortedHashArray::Insert(const Hash128& key)
{
    m_Keys.push_back(key);
    m_NeedsSort = true;
    m_HashStale = true;
}

void SortedHashArray::Erase(const Hash128& key)
{
    // Needed for the binary search, and it removes duplicates, so erasing one entry removes the
    // key entirely.
    SortIfNeeded();
    const auto it = std::lower_bound(m_Keys.begin(), m_Keys.end(), key, HashKeyLess);
    if (it == m_Keys.end() || !(*it == key))
        return;
    *it = m_Keys.back();
    m_Keys.pop_back();
    // Erasing 3 from {1, 3, 5, 7} leaves {1, 7, 5}, which must be sorted again.
    m_NeedsSort = true;
    m_HashStale = true;
}

bool SortedHashArray::Find(const Hash128& key) const
{
    SortIfNeeded();
    const auto it = std::lower_bound(m_Keys.begin(), m_Keys.end(), key, HashKeyLess);
    return it != m_Keys.end() && *it == key;
}

Hash128 SortedHashArray::GetHash() const
{
    SortIfNeeded();
    if (m_HashStale)
    {
        Hash128 hash;
        // Each call's result seeds the next, so the hash depends on key order; sorting first makes
        // it independent of insertion order.
        for (const Hash128& key : m_Keys)
            SpookyHash128(key.hashData.bytes, 16, &hash.hashData.u64[0], &hash.hashData.u64[1]);
        m_Hash = hash;
        m_HashStale = false;
    }
    return m_Hash;
}

const std::vector<Hash128>& SortedHashArray::Keys() const
{
    SortIfNeeded();
    return m_Keys;
}

size_t SortedHashArray::Difference(const SortedHashArray& current, const SortedHashArray& wanted,
    std::vector<Hash128>* missing, std::vector<Hash128>* stale)
{
    if (current.GetHash() == wanted.GetHash())
        return 0;
    const std::vector<Hash128>& a = current.Keys();
    const std::vector<Hash128>& b = wanted.Keys();
    size_t count = 0, i = 0, j = 0;
    while (i < a.size() || j < b.size())
    {
        // Merge walk over two sorted arrays. With {1, 2, 4} current and {2, 3} wanted, 1 is stale,
        // 2 matches, 3 is missing and 4 is stale, so the count is 3.
        if (j == b.size() || (i < a.size() && HashKeyLess(a[i], b[j])))
        {
            if (stale != nullptr)
                stale->push_back(a[i]);
            ++i, ++count;
        }
        else if (i == a.size() || HashKeyLess(b[j], a[i]))
        {
            if (missing != nullptr)
                missing->push_back(b[j]);
            ++j, ++count;
        }
        else
            ++i, ++j;
    }
    return count;
}
