#pragma once
// A memory barrier split between a side that runs often and a side that runs
// rarely: the frequent side only keeps the compiler from reordering, and the
// rare side makes every running thread of the process pass a full barrier
// (Linux membarrier). Together they order like a full barrier on both sides.
// Where the system call is missing, both sides use full barriers.
#include <atomic>

#include "Runtime/Threads/AtomicThreadFence.h"

namespace asymmetric_barrier_detail
{
// 0: not set up (full barriers), 1: membarrier, 2: full barriers.
extern std::atomic<int> s_Mode;
}

// Registers the process for the rare side's system call; call once before
// either barrier is relied on (further calls do nothing).
void InitializeAsymmetricBarrier();

inline void LightBarrier()
{
    if (asymmetric_barrier_detail::s_Mode.load(std::memory_order_relaxed) == 1)
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        AtomicThreadFence(std::memory_order_seq_cst);
}

void HeavyBarrier();
