#pragma once
// A set of 128-bit keys kept as an array, sorted (and freed of duplicates) on
// the first read after a change, with a cached hash of its contents so that two
// sets compare in one step when they are equal.
#include <vector>

#include "Runtime/Utilities/Hash128.h"

class SortedHashArray
{
public:
    void Insert(const Hash128& key);
    // Moves the last key into the erased one's place.
    void Erase(const Hash128& key);
    bool Find(const Hash128& key) const;
    // SpookyHash128 chained over the sorted keys from seeds (0, 0).
    Hash128 GetHash() const;
    const std::vector<Hash128>& Keys() const;
    size_t Size() const { return Keys().size(); }

    // Keys only in wanted go to missing, keys only in current to stale; the
    // number of both. Equal contents hashes report no difference at once.
    static size_t Difference(const SortedHashArray& current, const SortedHashArray& wanted,
        std::vector<Hash128>* missing, std::vector<Hash128>* stale);

private:
    void SortIfNeeded() const;

    mutable std::vector<Hash128> m_Keys;
    mutable bool m_NeedsSort = false;
    mutable bool m_HashStale = false;
    mutable Hash128 m_Hash;
};

inline bool HashKeyLess(const Hash128& a, const Hash128& b)
{
    if (a.hashData.u64[0] != b.hashData.u64[0])
        return a.hashData.u64[0] < b.hashData.u64[0];
    return a.hashData.u64[1] < b.hashData.u64[1];
}
