#pragma once
// Node of the lock-free stack and queue, and the 128-bit atomic pair the
// ABA-safe structures are built on. Link and payload words are read by threads
// that may race with the node's new owner (a failed pop or dequeue discards
// what it read), so every access goes through atomic accessors.
#include <cstdint>

struct AtomicNode
{
    AtomicNode* _next;
    void* data[3];

    AtomicNode* Next() const { return __atomic_load_n(&_next, __ATOMIC_ACQUIRE); }
    void SetNext(AtomicNode* next) { __atomic_store_n(&_next, next, __ATOMIC_RELEASE); }
    void* GetData(int i) const { return __atomic_load_n(&data[i], __ATOMIC_RELAXED); }
    void SetData(int i, void* value) { __atomic_store_n(&data[i], value, __ATOMIC_RELAXED); }
};

// Two 64-bit words changed together by one 128-bit compare-and-swap: a pointer
// (low word) and a version tag (high word).
struct alignas(16) AtomicPair
{
    uint64_t lo;
    uint64_t hi;
};

inline bool operator==(const AtomicPair& a, const AtomicPair& b) { return a.lo == b.lo && a.hi == b.hi; }

// On failure 'expected' receives the value found.
bool AtomicCompareExchange128(AtomicPair* target, AtomicPair& expected, AtomicPair desired);
AtomicPair AtomicLoad128(AtomicPair* target);
AtomicPair AtomicExchange128(AtomicPair* target, AtomicPair value);

// Word-by-word read: may be torn, so only good as the first guess of a
// compare-and-swap loop (the swap validates it).
inline AtomicPair AtomicLoadPairGuess(const AtomicPair* target)
{
    AtomicPair p;
    p.hi = __atomic_load_n(&target->hi, __ATOMIC_ACQUIRE);
    p.lo = __atomic_load_n(&target->lo, __ATOMIC_ACQUIRE);
    return p;
}
