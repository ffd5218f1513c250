#pragma once
// A fixed-capacity work-stealing deque of pointers (the Chase-Lev algorithm in
// its C11 form): one owner thread pushes and pops at the bottom without an
// atomic read-modify-write except when it takes the last element; any number
// of other threads steal from the top with one compare-and-swap.
#include <atomic>
#include <cstdint>

#include "Runtime/Threads/AsymmetricBarrier.h"
#include "Runtime/Threads/AtomicThreadFence.h"
#include "Runtime/Threads/ThreadYield.h"

template<class T, int kCapacity>
class alignas(64) WorkStealingDeque
{
    static_assert((kCapacity & (kCapacity - 1)) == 0, "capacity is a power of two");

public:
    WorkStealingDeque() = default;
    WorkStealingDeque(const WorkStealingDeque&) = delete;
    WorkStealingDeque& operator=(const WorkStealingDeque&) = delete;

    // Owner only. False when full.
    bool Push(T* item)
    {
        const int64_t b = m_Bottom.load(std::memory_order_relaxed);
        // The top only grows: a stale copy can only say there is less room,
        // so the shared word (written by thieves) is read only when full.
        if (b - m_TopSeenByOwner >= kCapacity)
        {
            m_TopSeenByOwner = m_Top.load(std::memory_order_acquire);
            if (b - m_TopSeenByOwner >= kCapacity)
                return false;
        }
        m_Items[b & (kCapacity - 1)].store(item, std::memory_order_relaxed);
        m_Bottom.store(b + 1, std::memory_order_release);
        return true;
    }

    // Owner only: the most recently pushed item, or null.
    T* Pop()
    {
        const int64_t b = m_Bottom.load(std::memory_order_relaxed) - 1;
        m_Bottom.store(b, std::memory_order_relaxed);
        AtomicThreadFence(std::memory_order_seq_cst);
        return PopAfterFence(b);
    }

    // Pop for owners whose thieves announce themselves: `thieves` counts the
    // threads that may steal, `ownShare` is the caller's part of that count.
    // A thread joins the count and then runs HeavyBarrier() before it steals,
    // so while nobody else is counted the owner needs no fence of its own.
    T* Pop(const std::atomic<int32_t>& thieves, int32_t ownShare)
    {
        const int64_t b = m_Bottom.load(std::memory_order_relaxed) - 1;
        m_Bottom.store(b, std::memory_order_relaxed);
        LightBarrier();
        if (SEDGE_THREAD_SANITIZER || thieves.load(std::memory_order_acquire) > ownShare)
            AtomicThreadFence(std::memory_order_seq_cst);
        return PopAfterFence(b);
    }

    // Any thread: the oldest item, or null when empty or lost to another taker.
    T* Steal()
    {
        int64_t t = m_Top.load(std::memory_order_acquire);
        AtomicThreadFence(std::memory_order_seq_cst);
        const int64_t b = m_Bottom.load(std::memory_order_acquire);
        if (t >= b)
            return nullptr;
        T* item = m_Items[t & (kCapacity - 1)].load(std::memory_order_relaxed);
        if (!m_Top.compare_exchange_strong(t, t + 1, std::memory_order_seq_cst, std::memory_order_relaxed))
            return nullptr;
        return item;
    }

    bool IsEmpty() const
    {
        return m_Top.load(std::memory_order_acquire) >= m_Bottom.load(std::memory_order_acquire);
    }

private:
    T* PopAfterFence(int64_t b)
    {
        int64_t t = m_Top.load(std::memory_order_relaxed);
        if (t > b)
        {
            m_Bottom.store(b + 1, std::memory_order_relaxed);
            return nullptr;
        }
        T* item = m_Items[b & (kCapacity - 1)].load(std::memory_order_relaxed);
        if (t == b)
        {
            // The last item: thieves may race for it.
            if (!m_Top.compare_exchange_strong(t, t + 1, std::memory_order_seq_cst, std::memory_order_relaxed))
                item = nullptr;
            m_Bottom.store(b + 1, std::memory_order_relaxed);
        }
        return item;
    }

    alignas(64) std::atomic<int64_t> m_Top { 0 };
    alignas(64) std::atomic<int64_t> m_Bottom { 0 };
    int64_t m_TopSeenByOwner = 0;
    alignas(64) std::atomic<T*> m_Items[kCapacity] = {};
};
