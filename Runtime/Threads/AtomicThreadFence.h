#pragma once
// A memory fence ThreadSanitizer can see. gcc's tsan does not instrument
// std::atomic_thread_fence (it warns with -Wtsan and the fence is invisible to
// it), so under the sanitizer the fence goes through tsan's own entry point,
// which also issues the hardware fence. Elsewhere it is the plain fence.
#include <atomic>

#if defined(SEDGE_TSAN) || defined(__SANITIZE_THREAD__)
// The runtime's order enum has the values of std::memory_order (relaxed = 0 ... seq_cst = 5).
extern "C" void __tsan_atomic_thread_fence(int order);
#endif

inline void AtomicThreadFence(std::memory_order order)
{
#if defined(SEDGE_TSAN) || defined(__SANITIZE_THREAD__)
    __tsan_atomic_thread_fence(static_cast<int>(order));
#else
    std::atomic_thread_fence(order);
#endif
}
