/*
 * Holds the whole lock state in one counter: 0 when free, n while n readers are inside,
 * kWriterValue while a writer is. Both sides enter by compare-and-swap and spin with occasional
 * yields when they can't. The lock isn't recursive: a thread that asks for the write lock while
 * already holding the lock spins forever.
 */
#pragma once
// Spinning reader/writer lock for short critical sections on hot paths.
// Readers never wait for each other; a writer waits until the count is 0.
#include <atomic>
#include <cstdint>

#include "Runtime/Threads/ThreadYield.h"

class ReadWriteSpinLock
{
public:
    enum : int64_t { kWriterValue = 0xFFFFFFF1LL };

    ReadWriteSpinLock() : m_Counter(0) {}
    ReadWriteSpinLock(const ReadWriteSpinLock&) = delete;
    ReadWriteSpinLock& operator=(const ReadWriteSpinLock&) = delete;

    void ReadLock()
    {
        int64_t expected = 0;
        if (m_Counter.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        int spins = 0;
        for (;;)
        {
            // After a failed swap, expected holds the counter's value. A writer's value must not
            // be incremented, so wait and then guess 0; if the writer is still there, the next
            // swap fails and brings its value back. With 3 readers inside, the swap goes straight
            // from 3 to 4.
            if (expected == kWriterValue)
            {
                Spin(spins);
                expected = 0;
            }
            if (m_Counter.compare_exchange_weak(expected, expected + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
    }

    void ReadUnlock() { m_Counter.fetch_sub(1, std::memory_order_release); }

    void WriteLock()
    {
        int spins = 0;
        for (;;)
        {
            // Reset on each round, because a failed swap overwrites it; a leftover reader count
            // would let the writer in beside those readers.
            int64_t expected = 0;
            if (m_Counter.compare_exchange_weak(expected, kWriterValue, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            Spin(spins);
        }
    }

    // A plain store is enough, since no other thread changes the counter while it holds
    // kWriterValue.
    void WriteUnlock() { m_Counter.store(0, std::memory_order_release); }

    class AutoReadLock
    {
    public:
        explicit AutoReadLock(ReadWriteSpinLock& lock) : m_Lock(lock) { m_Lock.ReadLock(); }
        ~AutoReadLock() { m_Lock.ReadUnlock(); }
        AutoReadLock(const AutoReadLock&) = delete;
        AutoReadLock& operator=(const AutoReadLock&) = delete;
    private:
        ReadWriteSpinLock& m_Lock;
    };

    class AutoWriteLock
    {
    public:
        explicit AutoWriteLock(ReadWriteSpinLock& lock) : m_Lock(lock) { m_Lock.WriteLock(); }
        ~AutoWriteLock() { m_Lock.WriteUnlock(); }
        AutoWriteLock(const AutoWriteLock&) = delete;
        AutoWriteLock& operator=(const AutoWriteLock&) = delete;
    private:
        ReadWriteSpinLock& m_Lock;
    };

    int64_t GetCounter() const { return m_Counter.load(std::memory_order_relaxed); }

private:
    static void Spin(int& spins)
    {
        // Pauses the processor 99 times, then yields the thread on the 100th call and starts over.
        // The caller's variable carries the count between calls.
        if (++spins >= 100)
        {
            spins = 0;
            ThreadYield();
        }
        else
            CpuRelax();
    }

    std::atomic<int64_t> m_Counter;
};
