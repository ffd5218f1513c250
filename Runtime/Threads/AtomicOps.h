#pragma once
// Thin atomic helpers over the compiler builtins, for code that keeps plain
// integer fields shared between threads. Newer code uses std::atomic directly.
#include <cstdint>

inline void AtomicMemoryBarrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void AtomicReadBarrier() { __atomic_thread_fence(__ATOMIC_ACQUIRE); }
inline void AtomicWriteBarrier() { __atomic_thread_fence(__ATOMIC_RELEASE); }

template<class T> inline T AtomicLoad(const volatile T* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
template<class T> inline T AtomicLoadRelaxed(const volatile T* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
template<class T> inline T AtomicLoadAcquire(const volatile T* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
template<class T> inline void AtomicStore(volatile T* p, T v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }
template<class T> inline void AtomicStoreRelaxed(volatile T* p, T v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
template<class T> inline void AtomicStoreRelease(volatile T* p, T v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

// Return the new value.
template<class T> inline T AtomicIncrement(volatile T* p) { return __atomic_add_fetch(p, T(1), __ATOMIC_SEQ_CST); }
template<class T> inline T AtomicDecrement(volatile T* p) { return __atomic_sub_fetch(p, T(1), __ATOMIC_SEQ_CST); }
template<class T> inline T AtomicAdd(volatile T* p, T v) { return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST); }
template<class T> inline T AtomicSub(volatile T* p, T v) { return __atomic_sub_fetch(p, v, __ATOMIC_SEQ_CST); }
// Returns the old value.
template<class T> inline T AtomicExchange(volatile T* p, T v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }

// True when *p held 'expected' and now holds 'desired'.
template<class T> inline bool AtomicCompareExchange(volatile T* p, T desired, T expected)
{
    return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
