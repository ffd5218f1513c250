/*
 * Counts active readers, waiting readers and writers in one word, so each transition is a single
 * atomic step, and puts blocked threads to sleep on one semaphore per kind. The thread that
 * releases the lock updates the counts for those it wakes, so a woken thread already owns the
 * lock. Read and write phases alternate under load: the last reader out wakes a writer, and a
 * leaving writer lets in the readers that queued meanwhile. A thread must not lock again while it
 * holds the lock.
 */
#pragma once
// Blocking reader/writer lock packed into one 64-bit atomic word. Writers take
// precedence over readers that arrive after them.
#include <atomic>
#include <cstdint>

#include "Runtime/Threads/Semaphore.h"

class ReaderWriterLock
{
public:
    enum : uint64_t
    {
        // Active readers use bits 0 to 20, waiting readers bits 21 to 41 and writers bits 42 to
        // 62. Each field holds up to 2097151; one more would carry into its neighbour.
        kFieldBits = 21,
        kFieldMask = (1ULL << kFieldBits) - 1,
        kActiveReadersShift = 0,
        kWaitingReadersShift = kFieldBits,
        kWritersShift = 2 * kFieldBits,
        kOneActiveReader = 1ULL << kActiveReadersShift,
        kOneWaitingReader = 1ULL << kWaitingReadersShift,
        kOneWriter = 1ULL << kWritersShift,
    };

    ReaderWriterLock() : m_State(0) {}
    ~ReaderWriterLock()
    {
        // The semaphores' own destructors call Destroy again, which then does nothing.
        m_ReadersSemaphore.Destroy();
        m_WritersSemaphore.Destroy();
    }
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    static uint64_t ActiveReaders(uint64_t s) { return (s >> kActiveReadersShift) & kFieldMask; }
    static uint64_t WaitingReaders(uint64_t s) { return (s >> kWaitingReadersShift) & kFieldMask; }
    static uint64_t Writers(uint64_t s) { return (s >> kWritersShift) & kFieldMask; }

    void ReadLock()
    {
        uint64_t old = m_State.load(std::memory_order_relaxed);
        uint64_t next;
        do
        {
            // Writers includes those still waiting, so a new reader queues behind them even while
            // other readers are active.
            next = Writers(old) == 0 ? old + kOneActiveReader : old + kOneWaitingReader;
        }
        while (!m_State.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
        if (Writers(old) != 0)
            m_ReadersSemaphore.WaitForSignal(-1);
    }

    void ReadUnlock()
    {
        uint64_t old = m_State.load(std::memory_order_relaxed);
        while (!m_State.compare_exchange_weak(old, old - kOneActiveReader, std::memory_order_acq_rel, std::memory_order_relaxed))
        {
        }
        // old is the state before this reader left, so a count of 1 means it was the last. A
        // single writer is woken.
        if (ActiveReaders(old) == 1 && Writers(old) != 0)
            m_WritersSemaphore.Signal();
    }

    void WriteLock()
    {
        // The writer is counted before it waits, which holds back later readers. It owns the lock
        // at once if no reader was active and no writer was counted.
        uint64_t old = m_State.fetch_add(kOneWriter, std::memory_order_acq_rel);
        if (ActiveReaders(old) != 0 || Writers(old) != 0)
            m_WritersSemaphore.WaitForSignal(-1);
    }

    void WriteUnlock()
    {
        uint64_t old = m_State.load(std::memory_order_relaxed);
        uint64_t next;
        uint64_t released;
        do
        {
            next = old - kOneWriter;
            released = WaitingReaders(old);
            // All waiting readers become active in the same swap, ahead of the next writer. With 2
            // writers and 3 waiting readers, the state becomes 1 writer and 3 active readers, and
            // the last of these wakes that writer.
            if (released != 0)
                next = (next & ~((kFieldMask << kWaitingReadersShift) | (kFieldMask << kActiveReadersShift))) | (released << kActiveReadersShift);
        }
        while (!m_State.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
        // The semaphore keeps count, so a signal sent before a reader has gone to sleep is not
        // lost.
        if (released != 0)
            m_ReadersSemaphore.Signal(int(released));
        else if (Writers(old) >= 2)
            m_WritersSemaphore.Signal();
    }

    uint64_t GetState() const { return m_State.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_State;
    Semaphore m_ReadersSemaphore;
    Semaphore m_WritersSemaphore;
};

class ReadLockScope
{
public:
    explicit ReadLockScope(ReaderWriterLock& lock) : m_Lock(lock) { m_Lock.ReadLock(); }
    ~ReadLockScope() { m_Lock.ReadUnlock(); }
    ReadLockScope(const ReadLockScope&) = delete;
    ReadLockScope& operator=(const ReadLockScope&) = delete;
private:
    ReaderWriterLock& m_Lock;
};

class WriteLockScope
{
public:
    explicit WriteLockScope(ReaderWriterLock& lock) : m_Lock(lock) { m_Lock.WriteLock(); }
    ~WriteLockScope() { m_Lock.WriteUnlock(); }
    WriteLockScope(const WriteLockScope&) = delete;
    WriteLockScope& operator=(const WriteLockScope&) = delete;
private:
    ReaderWriterLock& m_Lock;
};
