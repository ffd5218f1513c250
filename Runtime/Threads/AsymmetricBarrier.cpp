/*
 * Chooses the barrier mode once from what the kernel offers, and runs the rare side's barrier in
 * that mode.
 */
#include "Runtime/Threads/AsymmetricBarrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Runtime/Threads/AtomicThreadFence.h"

namespace asymmetric_barrier_detail
{
std::atomic<int> s_Mode { 0 };
}

namespace
{
long Membarrier(int command)
{
    return syscall(SYS_membarrier, command, 0, 0);
}
}

void InitializeAsymmetricBarrier()
{
    using asymmetric_barrier_detail::s_Mode;
    if (s_Mode.load(std::memory_order_acquire) != 0)
        return;
    const long supported = Membarrier(MEMBARRIER_CMD_QUERY);
    // A failed query returns -1, which has every bit set, so the sign is tested before the mask.
    const bool usable = supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0
        && Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    int expected = 0;
    // Only a change from 0 takes effect, so if threads race here the first result stays.
    s_Mode.compare_exchange_strong(expected, usable ? 1 : 2, std::memory_order_acq_rel);
}

void HeavyBarrier()
{
    // This fence covers the calling thread and is the whole barrier unless the mode is 1.
    AtomicThreadFence(std::memory_order_seq_cst);
    if (asymmetric_barrier_detail::s_Mode.load(std::memory_order_acquire) == 1)
        Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
}
