#pragma once
// A byte stream with one writer and one reader. Mode 0 is a ring between two
// threads (each side spins, then sleeps on a semaphore while the other side is
// behind); mode 1 replays a fixed block read-only; mode 2 grows on demand and
// records a stream on one thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Allocator/MemoryLabels.h"

class Semaphore;

// The three kinds of stream.
enum ThreadedStreamMode
{
    kThreadedStreamModeRing = 0,      // one writer thread and one reader thread share a ring
    kThreadedStreamModeReadOnly = 1,  // recorded bytes replayed; all of them are there at once
    kThreadedStreamModeGrowable = 2,  // recorded on one thread, the storage growing as needed
};

class ThreadedStreamBuffer
{
public:
    typedef ThreadedStreamMode Mode;
    static constexpr Mode kModeThreaded = kThreadedStreamModeRing;
    static constexpr Mode kModeReadOnly = kThreadedStreamModeReadOnly;
    static constexpr Mode kModeGrowable = kThreadedStreamModeGrowable;
    enum { kSpinCount = 10000, kMaxChunkUnlimited = 0x7FFFFFFF };
    // Bytes ahead of the write position the writer takes lines for writing: far
    // enough to cover a line's trip from the reader's core.
    enum { kWritePrefetchDistance = 2048 };

    struct Range
    {
        uint32_t start;
        uint32_t end;
    };

    typedef void (*WaitNotification)(bool waiting);
    typedef bool (*SpinCallback)();
    typedef void (*IdleCallback)(ThreadedStreamBuffer* buffer);

    ThreadedStreamBuffer(Mode mode, size_t size, MemLabelId label = kMemThread);
    explicit ThreadedStreamBuffer(MemLabelId label);
    ThreadedStreamBuffer(const void* data, size_t size);
    virtual ~ThreadedStreamBuffer();
    ThreadedStreamBuffer(const ThreadedStreamBuffer&) = delete;
    ThreadedStreamBuffer& operator=(const ThreadedStreamBuffer&) = delete;

    void Create(Mode mode, size_t size);

    // Writer side.
    virtual void SendWriteSignal();
    virtual Range HandleReadOverflow(uint32_t start, uint32_t end);
    virtual Range HandleWriteOverflow(uint32_t start, uint32_t end);

    template<class T>
    void WriteValueType(const T& value)
    {
        uint8_t* at = GetWritePointer(sizeof(T), alignof(T));
        std::memcpy(at, &value, sizeof(T));
    }
    // Space for size bytes at the given alignment (4 at least), already
    // counted as written.
    // The common case is inline (forced: the device's big command switches would
    // otherwise call it): a command is a few of these per call.
    __attribute__((always_inline)) uint8_t* GetWritePointer(uint32_t size, uint32_t alignment)
    {
        const uint32_t align = alignment > 4 ? alignment : 4;
        const uint32_t start = AlignUp(m_Writer.position, align);
        const uint32_t end = start + AlignUp(size, 4);
        if (end > m_Writer.end)
            return GetWritePointerSlow(start, end);
        m_Writer.position = end;
        // The ring's lines were last read by the reader's core a pass ago: take them
        // for writing well ahead, or every store waits for the other core to give its
        // copy up (prefetches never fault). Two lines, so that reservations of up to
        // 128 bytes leave no line between them untaken.
        PrefetchForWrite(m_Writer.buffer + end + kWritePrefetchDistance - 64);
        PrefetchForWrite(m_Writer.buffer + end + kWritePrefetchDistance);
        return m_Writer.buffer + start;
    }
    void WriteStreamingData(const void* source, uint32_t size, int flags = 0, uint32_t alignment = 4, uint32_t chunk = kMaxChunkUnlimited);
    // Publishes everything written so far and wakes a sleeping reader.
    void WriteSubmitData();
    // The same, once at least `threshold` bytes wait unpublished or the reader sleeps;
    // else the bytes go with the next publish. For frequent commands (draws), whose
    // every publish would otherwise pull the reader's cache line across.
    void WriteSubmitDataIfDue(uint32_t threshold)
    {
        if (m_Writer.base + m_Writer.position - m_LastPublished >= threshold ||
            m_ReaderWaiting.load(std::memory_order_relaxed) != 0)
            WriteSubmitData();
    }

    // Reader side.
    template<class T>
    T ReadValueType()
    {
        T value;
        std::memcpy(&value, GetReadPointer(sizeof(T), alignof(T)), sizeof(T));
        return value;
    }
    // The common case is inline, as the writer's: a command is a few of these.
    __attribute__((always_inline)) const uint8_t* GetReadPointer(uint32_t size, uint32_t alignment)
    {
        const uint32_t align = alignment > 4 ? alignment : 4;
        const uint32_t start = AlignUp(m_Reader.position, align);
        const uint32_t end = start + AlignUp(size, 4);
        if (end > m_Reader.end || m_ReadPastEnd)
            return GetReadPointerSlow(start, end);
        m_Reader.position = end;
        return m_Reader.buffer + start;
    }
    // A null destination skips the data.
    void ReadStreamingData(void* destination, uint32_t size, int flags = 0, uint32_t alignment = 4, uint32_t chunk = kMaxChunkUnlimited);
    // Releases everything read so far and wakes a sleeping writer.
    void ReadReleaseData();
    void SendReadSignal();

    void ResetGrowable();
    size_t GetCurrentSize() const;
    const void* GetReadBuffer() const { return m_Reader.buffer; }
    int GetMode() const { return m_Mode; }
    uint32_t GetMaxChunk() const { return m_MaxChunk; }
    uint32_t GetWritePosition() const { return m_Writer.position; }
    uint32_t GetReadPosition() const { return m_Reader.position; }

    // About-to-block hooks: called with true before a side sleeps and false once it woke.
    void SetReaderWaitNotification(WaitNotification f) { m_ReaderWaitNotification = f; }
    void SetWriterWaitNotification(WaitNotification f) { m_WriterWaitNotification = f; }
    WaitNotification GetReaderWaitNotification() const { return m_ReaderWaitNotification; }
    WaitNotification GetWriterWaitNotification() const { return m_WriterWaitNotification; }
    // Bytes of storage (a growable stream's grow as max(twice, needed end, 4096)).
    uint32_t GetBufferSize() const { return m_Writer.bufferSize; }
    // A read-only stream read past its end: the reads from then on get zeros.
    bool HasReadPastEnd() const { return m_ReadPastEnd; }
    void SetReaderSpinCallback(SpinCallback f) { m_ReaderSpinCallback = f; }
    void SetReaderIdleCallback(IdleCallback f) { m_ReaderIdleCallback.store(f); }

    // Times each side went to sleep (for tests and statistics).
    int GetReaderSleepCount() const { return m_ReaderSleeps.load(std::memory_order_relaxed); }
    int GetWriterSleepCount() const { return m_WriterSleeps.load(std::memory_order_relaxed); }

private:
    struct State
    {
        uint8_t* buffer = nullptr;
        uint32_t position = 0;
        uint32_t end = 0;      // readable or writable end
        uint32_t bufferSize = 0;
        uint32_t base = 0;     // bytes of all earlier passes over the ring
        uint32_t pass = 0;     // passes over the ring so far
    };

    static uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
    // A prefetch that asks for the line in the exclusive state: the plain prefetch
    // compiles to a read prefetch without the instruction set flag, which leaves the
    // line shared and the store to upgrade it.
    static void PrefetchForWrite(const void* at)
    {
#if defined(__x86_64__) || defined(__i386__)
        __asm__ volatile("prefetchw (%0)" : : "r"(at));
#else
        __builtin_prefetch(at, 1, 3);
#endif
    }
    const uint8_t* GetReadPointerSlow(uint32_t start, uint32_t end);
    void Initialize(MemLabelId label);
    void ResetCounters(); // both ends back to the start of an empty ring
    void FreeStorage();
    void CallIdle();
    uint8_t* GetWritePointerSlow(uint32_t start, uint32_t end);
    const uint8_t* PastEndPointer(uint32_t size);
    void PublishProduced();
    void PublishConsumed();
    void WakeReaderIfWaiting();
    void WakeWriterIfWaiting();

    int32_t m_Mode;
    uint32_t m_MaxChunk;
    uint8_t* m_Buffer;
    MemLabelId m_Label;
    bool m_OwnsBuffer;
    Semaphore* m_WriterSemaphore;
    Semaphore* m_ReaderSemaphore;

    alignas(64) std::atomic<uint32_t> m_Consumed;
    std::atomic<int32_t> m_WriterWaiting;
    alignas(64) std::atomic<uint32_t> m_Produced;
    std::atomic<int32_t> m_ReaderWaiting;
    // Where the writer's data of a pass ended when it went back to the start,
    // by the pass's parity: the reader goes back at the same place whatever the
    // sizes it reads in. The writer is never two passes ahead of the reader.
    std::atomic<uint32_t> m_PassEnd[2];

    // Each side's own fields on a line of their own: the reader reads its idle
    // callback on every spin, and the writer stores its position on every
    // command, so a field of one side on the other's line costs the writer a
    // cache miss a command while the reader waits for data.
    alignas(64) State m_Reader;
    bool m_ReaderSlept = false;
    bool m_ReadPastEnd = false;
    uint8_t* m_PastEndScratch = nullptr;
    uint32_t m_PastEndScratchSize = 0;
    WaitNotification m_ReaderWaitNotification = nullptr;
    SpinCallback m_ReaderSpinCallback = nullptr;
    std::atomic<IdleCallback> m_ReaderIdleCallback { nullptr };
    std::atomic<int> m_ReaderSleeps { 0 };
    alignas(64) State m_Writer;
    uint32_t m_LastPublished = 0;
    WaitNotification m_WriterWaitNotification = nullptr;
    std::atomic<int> m_WriterSleeps { 0 };
};
