#pragma once
// A list head paired with a 64-bit version tag; every transition changes both in
// one 128-bit atomic step, so an attach fails exactly when the owner moved on.
#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Threads/ThreadYield.h"

class TaggedList
{
public:
    TaggedList() : m_Pair { 0, 0 } {}
    TaggedList(const TaggedList&) = delete;
    TaggedList& operator=(const TaggedList&) = delete;

    void Clear() { Store(nullptr, 0); }

    void Load(AtomicNode*& first, uint64_t& tag)
    {
        AtomicPair p = AtomicLoad128(&m_Pair);
        first = reinterpret_cast<AtomicNode*>(p.lo);
        tag = p.hi;
    }
    // The tag alone, read with acquire: it sees everything written before the
    // 128-bit step that stored it. ThreadSanitizer keys ordering by address and
    // does not connect a load of the upper half with a swap of the whole pair
    // (which it files under the lower half's address): under it the whole pair
    // is read, so that waiting on a fence orders what the jobs wrote.
    uint64_t LoadTag() const
    {
#if SEDGE_THREAD_SANITIZER
        return AtomicLoad128(const_cast<AtomicPair*>(&m_Pair)).hi;
#else
        return __atomic_load_n(&m_Pair.hi, __ATOMIC_ACQUIRE);
#endif
    }
    AtomicNode* LoadFirst() const { return reinterpret_cast<AtomicNode*>(__atomic_load_n(&m_Pair.lo, __ATOMIC_ACQUIRE)); }

    void Store(AtomicNode* first, uint64_t tag) { AtomicExchange128(&m_Pair, AtomicPair { reinterpret_cast<uint64_t>(first), tag }); }
    // For a list no other thread can change (one being set up before it is
    // published): two plain atomic stores instead of a 128-bit exchange.
    void StorePrivate(AtomicNode* first, uint64_t tag)
    {
        __atomic_store_n(&m_Pair.lo, reinterpret_cast<uint64_t>(first), __ATOMIC_RELEASE);
        __atomic_store_n(&m_Pair.hi, tag, __ATOMIC_RELEASE);
    }

    // Stores (null, tag); returns the old list.
    AtomicNode* Exchange(uint64_t tag)
    {
        return reinterpret_cast<AtomicNode*>(AtomicExchange128(&m_Pair, AtomicPair { 0, tag }).lo);
    }

    // Prepends first..last while the tag is still 'tag'; false once it differs.
    bool AddIfTag(AtomicNode* first, AtomicNode* last, uint64_t tag)
    {
        AtomicPair cur = AtomicLoadPairGuess(&m_Pair);
        while (cur.hi == tag)
        {
            last->SetNext(reinterpret_cast<AtomicNode*>(cur.lo));
            if (AtomicCompareExchange128(&m_Pair, cur, AtomicPair { reinterpret_cast<uint64_t>(first), tag }))
                return true;
        }
        return false;
    }

    // (first, tag) -> (null, tag + 1); returns first on success, null otherwise.
    AtomicNode* TakeIfMatch(AtomicNode* first, uint64_t tag)
    {
        AtomicPair expected { reinterpret_cast<uint64_t>(first), tag };
        if (AtomicCompareExchange128(&m_Pair, expected, AtomicPair { 0, tag + 1 }))
            return first;
        return nullptr;
    }

    // (first, tag) -> (newFirst, newTag) in one step.
    bool CompareExchange(AtomicNode* first, uint64_t tag, AtomicNode* newFirst, uint64_t newTag)
    {
        AtomicPair expected { reinterpret_cast<uint64_t>(first), tag };
        return AtomicCompareExchange128(&m_Pair, expected, AtomicPair { reinterpret_cast<uint64_t>(newFirst), newTag });
    }

private:
    AtomicPair m_Pair;
};
