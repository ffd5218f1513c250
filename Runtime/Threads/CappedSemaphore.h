#pragma once
// Counting semaphore whose count never rises above a cap. Blocked threads are
// tracked in the count itself: a count of -n means n threads wait.
#include <atomic>
#include <climits>
#include <cstdint>

#include "Runtime/Threads/AtomicThreadFence.h"
#include "Runtime/Threads/Semaphore.h"

class CappedSemaphore
{
public:
    explicit CappedSemaphore(uint64_t cap = INT32_MAX) : m_Count(0), m_Cap(cap > uint64_t(INT32_MAX) ? uint64_t(INT32_MAX) : cap) {}
    CappedSemaphore(const CappedSemaphore&) = delete;
    CappedSemaphore& operator=(const CappedSemaphore&) = delete;

    // Returns by how much the count went up; wakes as many waiting threads as
    // the new count allows.
    int Signal(int n = 1)
    {
        AtomicThreadFence(std::memory_order_seq_cst);
        int32_t c = m_Count.load(std::memory_order_relaxed);
        int32_t next;
        for (;;)
        {
            // Signed arithmetic so that a negative count plus n is not taken
            // for a huge unsigned value (which would jump straight to the cap).
            int64_t sum = int64_t(c) + int64_t(n);
            next = sum > int64_t(m_Cap) ? int32_t(m_Cap) : int32_t(sum);
            if (next == c)
                return 0;
            if (m_Count.compare_exchange_weak(c, next, std::memory_order_seq_cst, std::memory_order_relaxed))
                break;
        }
        int wake = (c < 0 ? -c : 0) - (next < 0 ? -next : 0);
        if (wake > 0)
            m_Semaphore.Signal(wake);
        return next - c;
    }

    void WaitForSignal()
    {
        int32_t c = m_Count.load(std::memory_order_relaxed);
        for (;;)
        {
            if (int64_t(c) - 1 <= int64_t(INT32_MIN))
                return; // count at its floor: never block
            if (m_Count.compare_exchange_weak(c, c - 1, std::memory_order_seq_cst, std::memory_order_relaxed))
                break;
        }
        if (c <= 0)
            m_Semaphore.WaitForSignal(-1);
        AtomicThreadFence(std::memory_order_seq_cst);
    }

    int32_t GetCount() const { return m_Count.load(std::memory_order_relaxed); }
    uint64_t GetCap() const { return m_Cap; }

private:
    std::atomic<int32_t> m_Count;
    uint64_t m_Cap;
    Semaphore m_Semaphore;
};
