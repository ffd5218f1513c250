// 128-bit compare-and-swap (cmpxchg16b) for this file only; the rest of the
// build does not assume the instruction. clang ignores GCC's target pragma (and
// would then call a library function that does not exist): it takes the
// target as an attribute of each function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("cx16"))), apply_to = function)
#else
#pragma GCC target("cx16")
#endif
#include "Runtime/Threads/AtomicNode.h"

#include <cstring>

namespace
{
typedef unsigned __int128 u128;

inline u128 ToWide(const AtomicPair& p) { return (u128(p.hi) << 64) | u128(p.lo); }
inline AtomicPair FromWide(u128 v) { return AtomicPair { uint64_t(v), uint64_t(v >> 64) }; }
inline u128* Wide(AtomicPair* p) { return reinterpret_cast<u128*>(p); }
}

bool AtomicCompareExchange128(AtomicPair* target, AtomicPair& expected, AtomicPair desired)
{
    u128 want = ToWide(expected);
    u128 found = __sync_val_compare_and_swap(Wide(target), want, ToWide(desired));
    if (found == want)
        return true;
    expected = FromWide(found);
    return false;
}

AtomicPair AtomicLoad128(AtomicPair* target)
{
    // A compare-and-swap of 0 with 0 reads the pair atomically.
    return FromWide(__sync_val_compare_and_swap(Wide(target), u128(0), u128(0)));
}

AtomicPair AtomicExchange128(AtomicPair* target, AtomicPair value)
{
    AtomicPair cur = AtomicLoadPairGuess(target);
    while (!AtomicCompareExchange128(target, cur, value))
    {
    }
    return cur;
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
