/*
 * Carries a byte stream from a writer thread to a reader thread through a fixed ring, and also
 * serves as a growable recording or a read-only view of existing memory. Each side moves a private
 * position and publishes a running total, base plus position, which the other side turns into the
 * end of what it may touch. The slow paths run when a request crosses that end: they wrap, grow,
 * spin or sleep. A request that does not fit before the ring's end is placed whole at its start.
 */
#include "Runtime/Threads/ThreadedStreamBuffer.h"

#include <thread>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// Turns a signed distance into an end offset inside the buffer: with size 4096, -8 gives 0, 100
// gives 100 and 6000 gives 4096.
inline uint32_t ClampReadable(int64_t available, uint32_t size)
{
    if (available < 0)
        return 0;
    return available > int64_t(size) ? size : uint32_t(available);
}
}

void ThreadedStreamBuffer::Initialize(MemLabelId label)
{
    m_Mode = kModeReadOnly;
    m_MaxChunk = kMaxChunkUnlimited;
    m_Buffer = nullptr;
    m_Label = label;
    m_OwnsBuffer = false;
    m_WriterSemaphore = nullptr;
    m_ReaderSemaphore = nullptr;
    ResetCounters();
}

void ThreadedStreamBuffer::ResetCounters()
{
    m_Consumed.store(0, std::memory_order_relaxed);
    m_Produced.store(0, std::memory_order_relaxed);
    m_WriterWaiting.store(0, std::memory_order_relaxed);
    m_ReaderWaiting.store(0, std::memory_order_relaxed);
    m_PassEnd[0].store(0, std::memory_order_relaxed);
    m_PassEnd[1].store(0, std::memory_order_relaxed);
    m_Reader = State();
    m_Writer = State();
    m_LastPublished = 0;
}

ThreadedStreamBuffer::ThreadedStreamBuffer(Mode mode, size_t size, MemLabelId label)
{
    Initialize(label);
    Create(mode, size);
}

ThreadedStreamBuffer::ThreadedStreamBuffer(MemLabelId label)
{
    Initialize(label);
}

// Reads the caller's memory in place: m_Buffer stays null and unowned, so the destructor does not
// free it, and the data must outlive this object.
ThreadedStreamBuffer::ThreadedStreamBuffer(const void* data, size_t size)
{
    Initialize(kMemThread);
    m_Reader.buffer = static_cast<uint8_t*>(const_cast<void*>(data));
    m_Reader.end = uint32_t(size);
    m_Reader.bufferSize = uint32_t(size);
    m_Produced.store(uint32_t(size), std::memory_order_relaxed);
}

ThreadedStreamBuffer::~ThreadedStreamBuffer()
{
    FreeStorage();
    if (m_PastEndScratch)
        SEDGE_FREE(kMemThread, m_PastEndScratch);
    if (m_WriterSemaphore)
        SEDGE_DELETE(m_WriterSemaphore, kMemThread);
    if (m_ReaderSemaphore)
        SEDGE_DELETE(m_ReaderSemaphore, kMemThread);
}

void ThreadedStreamBuffer::FreeStorage()
{
    if (m_OwnsBuffer && m_Buffer != nullptr)
        SEDGE_FREE(m_Label, m_Buffer);
    m_Buffer = nullptr;
    m_OwnsBuffer = false;
}

// Can be called again: owned storage is reallocated and the semaphores are kept. With size 0 a
// growable buffer gets its storage on the first write.
void ThreadedStreamBuffer::Create(Mode mode, size_t size)
{
    m_Mode = mode;
    ResetCounters();
    if (size != 0)
    {
        void* storage = m_OwnsBuffer ? SEDGE_REALLOC_ALIGNED(m_Label, m_Buffer, size, 64) : SEDGE_MALLOC_ALIGNED(m_Label, size, 64);
        m_Buffer = static_cast<uint8_t*>(storage);
        m_OwnsBuffer = m_Buffer != nullptr;
        if (m_Buffer == nullptr)
            size = 0;
        m_Reader.buffer = m_Writer.buffer = m_Buffer;
        m_Reader.bufferSize = m_Writer.bufferSize = m_Writer.end = uint32_t(size);
    }
    if (mode == kModeThreaded)
    {
        if (m_WriterSemaphore == nullptr)
            m_WriterSemaphore = SEDGE_NEW(Semaphore, kMemThread)();
        if (m_ReaderSemaphore == nullptr)
            m_ReaderSemaphore = SEDGE_NEW(Semaphore, kMemThread)();
        // Streaming blocks move in pieces of at most half the ring, so a block larger than the
        // ring can still go through.
        m_MaxChunk = uint32_t(size / 2);
    }
    else
        m_MaxChunk = kMaxChunkUnlimited;
}

void ThreadedStreamBuffer::CallIdle()
{
    if (IdleCallback idle = m_ReaderIdleCallback.load(std::memory_order_relaxed))
        idle(this);
}

// The 32-bit total may wrap; only signed differences are taken, so base 0xFFFFF000 and total 0x800
// still give 0x1800 bytes. The store is sequentially consistent because the waiting flag is read
// after it: either this side sees the flag, or the reader, which rereads the total after raising
// its flag, sees the new total.
void ThreadedStreamBuffer::PublishProduced()
{
    m_LastPublished = m_Writer.base + m_Writer.position;
    m_Produced.store(m_LastPublished, std::memory_order_seq_cst);
}

void ThreadedStreamBuffer::PublishConsumed()
{
    m_Consumed.store(m_Reader.base + m_Reader.position, std::memory_order_seq_cst);
}

// The exchange lets just one party take the flag, so an announced sleep gets at most one signal,
// and none if the reader has withdrawn it.
void ThreadedStreamBuffer::WakeReaderIfWaiting()
{
    if (m_ReaderWaiting.load(std::memory_order_seq_cst) != 0 && m_ReaderWaiting.exchange(0) != 0 && m_ReaderSemaphore)
        m_ReaderSemaphore->Signal();
}

void ThreadedStreamBuffer::WakeWriterIfWaiting()
{
    if (m_WriterWaiting.load(std::memory_order_seq_cst) != 0 && m_WriterWaiting.exchange(0) != 0 && m_WriterSemaphore)
        m_WriterSemaphore->Signal();
}

void ThreadedStreamBuffer::SendWriteSignal()
{
    WakeReaderIfWaiting();
}

void ThreadedStreamBuffer::SendReadSignal()
{
    WakeWriterIfWaiting();
}

void ThreadedStreamBuffer::WriteSubmitData()
{
    PublishProduced();
    SendWriteSignal();
}

void ThreadedStreamBuffer::ReadReleaseData()
{
    PublishConsumed();
    SendReadSignal();
}

// Returns where the requested bytes lie; in threaded mode it blocks until they are readable. The
// request may have moved to the start of the ring, so callers must use the returned range.
ThreadedStreamBuffer::Range ThreadedStreamBuffer::HandleReadOverflow(uint32_t start, uint32_t end)
{
    if (m_Mode != kModeThreaded && end > m_Reader.bufferSize)
    {
        m_Reader.position = 0;
        m_Reader.base += m_Reader.bufferSize;
        end -= start;
        start = 0;
    }
    int spins = 0;
    bool released = false;
    for (;;)
    {
        const uint32_t produced = m_Produced.load(std::memory_order_acquire);
        const int64_t ahead = int64_t(int32_t(produced - m_Reader.base));
        m_Reader.end = ClampReadable(ahead, m_Reader.bufferSize);
        // With a 1024-byte ring, a writer at 1000 that needs 48 bytes records pass end 1000 and
        // writes at 0, so produced becomes 1072. A reader at 1000 asking for 1000 to 1048 sees
        // 1072 ahead, finds 1048 beyond 1000, moves its base to 1024 and gets 0 to 48.
        if (m_Mode == kModeThreaded && ahead >= int64_t(m_Reader.bufferSize))
        {
            // The writer has finished this pass: its data ends where it went back
            // to the start (published before anything of the next pass).
            const uint32_t passEnd = ahead > int64_t(m_Reader.bufferSize)
                ? m_PassEnd[m_Reader.pass & 1].load(std::memory_order_relaxed)
                : m_Reader.bufferSize;
            m_Reader.end = passEnd < m_Reader.end ? passEnd : m_Reader.end;
            if (end > m_Reader.end)
            {
                // What is asked for was placed at the start of the ring.
                m_Reader.position = 0;
                m_Reader.base += m_Reader.bufferSize;
                ++m_Reader.pass;
                end -= start;
                start = 0;
                continue;
            }
        }
        if (end <= m_Reader.end)
        {
            m_ReaderSlept = false;
            return Range { start, end };
        }
        if (!released && m_Mode == kModeThreaded)
        {
            // Out of data: give back what was read, or a writer waiting for room
            // would wait for a publish that only comes every so many commands.
            released = true;
            PublishConsumed();
            WakeWriterIfWaiting();
        }
        if (m_Mode != kModeThreaded)
        {
            // Never wrap to the start of recorded data: that would replay it for ever.
            // What is read from here on is zeros, and the reader is told to stop.
            if (!m_ReadPastEnd)
                ErrorString("ThreadedStreamBuffer: read past the end of the recorded data");
            m_ReadPastEnd = true;
            return Range { start, end };
        }
        // Once this wait has slept, a wake-up with too little data goes back towards sleep without
        // spinning again; the flag clears when the request is met.
        if (!m_ReaderSlept && spins < kSpinCount)
        {
            CallIdle();
            if (m_ReaderSpinCallback && m_ReaderSpinCallback())
            {
                spins = 0;
                continue;
            }
            // Now and then let another thread have this processor: the writer may
            // be waiting for it, and spinning would only keep it from writing.
            if ((++spins & 63) == 0)
                ThreadYield();  // a call ThreadSanitizer sees: signals for this thread arrive in it
            else
                CpuRelax();
            continue;
        }
        // Going to sleep: announce it, then look once more.
        m_ReaderWaiting.store(1, std::memory_order_seq_cst);
        if (m_Produced.load(std::memory_order_seq_cst) != produced)
        {
            if (m_ReaderWaiting.exchange(0) != 0)
                continue;  // nobody signals: look again at once
            // The writer already took the flag and is signalling: take that signal.
        }
        WakeWriterIfWaiting();  // both sides must never sleep at once
        if (m_ReaderWaitNotification)
            m_ReaderWaitNotification(true);
        CallIdle();
        m_ReaderSleeps.fetch_add(1, std::memory_order_relaxed);
        m_ReaderSemaphore->WaitForSignal(-1);
        CallIdle();
        if (m_ReaderWaitNotification)
            m_ReaderWaitNotification(false);
        m_ReaderSlept = true;
    }
}

// Makes room for a write and returns where it goes. Growing keeps the offsets but may move the
// storage, so pointers handed out earlier become invalid. A ring may move the request to offset 0,
// and blocks until the reader has freed enough.
ThreadedStreamBuffer::Range ThreadedStreamBuffer::HandleWriteOverflow(uint32_t start, uint32_t end)
{
    if (m_Mode == kModeGrowable)
    {
        // Doubles, but gives at least the request and at least 4096: from 4096, a write ending at
        // 5000 gives 8192 and one ending at 10000 gives 10000.
        uint32_t newSize = m_Writer.bufferSize * 2;
        if (newSize < end)
            newSize = end;
        if (newSize < 4096)
            newSize = 4096;
        void* storage = m_OwnsBuffer ? SEDGE_REALLOC_ALIGNED(m_Label, m_Buffer, newSize, 64) : SEDGE_MALLOC_ALIGNED(m_Label, newSize, 64);
        if (storage == nullptr)
            return Range { start, end };
        m_Buffer = static_cast<uint8_t*>(storage);
        m_OwnsBuffer = true;
        m_Reader.buffer = m_Writer.buffer = m_Buffer;
        m_Reader.bufferSize = m_Writer.bufferSize = newSize;
        m_Writer.end = newSize;
        return Range { start, end };
    }
    if (m_Mode != kModeThreaded)
    {
        ErrorString("ThreadedStreamBuffer: cannot write to a read-only buffer");
        return Range { start, end };
    }
    // Everything before the position is complete: publish it before waiting
    // for space, or a reader waiting for that data and a writer waiting for
    // the reader to free space would wait for each other.
    PublishProduced();
    WakeReaderIfWaiting();
    if (end > m_Writer.bufferSize)
    {
        // Back to the start: the reader is told where this pass's data ends (the
        // next publish carries it), so it need not read in the sizes written.
        m_PassEnd[m_Writer.pass & 1].store(m_Writer.position, std::memory_order_relaxed);
        // Two slots are enough: the writer gets no room in pass n + 2 until the reader has
        // consumed into pass n + 1, so a slot the reader still needs is not overwritten.
        ++m_Writer.pass;
        m_Writer.position = 0;
        m_Writer.base += m_Writer.bufferSize;
        end -= start;
        start = 0;
    }
    // Also refreshes the limit that later writes are checked against. With a 1024-byte ring,
    // writer base 1024 and 300 bytes consumed, 300 + 1024 - 1024 leaves offsets 0 to 299 writable.
    auto writable = [this]() {
        const uint32_t consumed = m_Consumed.load(std::memory_order_acquire);
        m_Writer.end = ClampReadable(int64_t(int32_t(consumed + m_Writer.bufferSize - m_Writer.base)), m_Writer.bufferSize);
        return m_Writer.end;
    };
    for (int spins = 0; spins < kSpinCount; ++spins)
        if (end <= writable())
            return Range { start, end };
    for (;;)
    {
        if (end <= writable())
            return Range { start, end };
        const uint32_t consumed = m_Consumed.load(std::memory_order_seq_cst);
        m_WriterWaiting.store(1, std::memory_order_seq_cst);
        // The reader may have released space before it could see the flag. If the flag is still
        // up, it is taken back and the loop retries; if the reader took it, its signal is coming
        // and the wait below must absorb it.
        if (m_Consumed.load(std::memory_order_seq_cst) != consumed || end <= writable())
        {
            if (m_WriterWaiting.exchange(0) != 0)
                continue;
        }
        WakeReaderIfWaiting();
        if (m_WriterWaitNotification)
            m_WriterWaitNotification(true);
        m_WriterSleeps.fetch_add(1, std::memory_order_relaxed);
        m_WriterSemaphore->WaitForSignal(-1);
        if (m_WriterWaitNotification)
            m_WriterWaitNotification(false);
    }
}

// Only reserves: the position moves before the caller fills the bytes, so they must be filled
// before the next publish makes them visible to the reader.
uint8_t* ThreadedStreamBuffer::GetWritePointerSlow(uint32_t start, uint32_t end)
{
    Range r = HandleWriteOverflow(start, end);
    m_Writer.position = r.end;
    return m_Writer.buffer + r.start;
}

// The scratch grows to the largest request and is cleared and reused on each call, so a returned
// pointer is good only until the next one.
const uint8_t* ThreadedStreamBuffer::PastEndPointer(uint32_t size)
{
    if (!m_ReadPastEnd)
        ErrorString("ThreadedStreamBuffer: read past the end of the recorded data");
    m_ReadPastEnd = true;
    if (size > m_PastEndScratchSize)
    {
        if (m_PastEndScratch)
            SEDGE_FREE(kMemThread, m_PastEndScratch);
        m_PastEndScratch = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(kMemThread, size, 16));
        m_PastEndScratchSize = size;
    }
    std::memset(m_PastEndScratch, 0, size);
    return m_PastEndScratch;
}

// Past the end is sticky: once flagged, requests reaching here get zeros. For a growable recording
// the limit is what was published, not what was written, so WriteSubmitData must come before
// reading back.
const uint8_t* ThreadedStreamBuffer::GetReadPointerSlow(uint32_t start, uint32_t end)
{
    if (m_ReadPastEnd || (end > m_Reader.end && m_Mode != kModeThreaded && end > m_Reader.bufferSize))
        return PastEndPointer(end - start);
    if (end > m_Reader.end)
    {
        Range r = HandleReadOverflow(start, end);
        start = r.start;
        end = r.end;
        if (m_ReadPastEnd)
            return PastEndPointer(end - start);
    }
    m_Reader.position = end;
    return m_Reader.buffer + start;
}

// Writes a 4-byte size, then the block in chunks published one by one, so the reader can free
// early chunks while later ones are written. The reader must pass the same size, alignment and
// chunk: 100 bytes with chunk 40 and alignment 16 go as 40, 40 and 20 and take 48, 48 and 32.
void ThreadedStreamBuffer::WriteStreamingData(const void* source, uint32_t size, int flags, uint32_t alignment, uint32_t chunk)
{
    const uint32_t sizeValue = size;
    std::memcpy(GetWritePointer(4, 4), &sizeValue, 4);
    if (chunk > m_MaxChunk)
        chunk = m_MaxChunk;
    // A zero chunk would never shrink what remains, and the loop would not end.
    if (chunk == 0)
        chunk = 4;
    const uint32_t padTo = alignment > 4 ? alignment : 4;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint32_t remaining = size;
    while (remaining > 0)
    {
        const uint32_t length = remaining < chunk ? remaining : chunk;
        uint32_t start = alignment > 4 ? AlignUp(m_Writer.position, alignment) : m_Writer.position;
        uint32_t end = start + AlignUp(length, padTo);
        if (end > m_Writer.end)
        {
            Range r = HandleWriteOverflow(start, end);
            start = r.start;
            end = r.end;
        }
        std::memcpy(m_Writer.buffer + start, from, length);
        m_Writer.position = end;
        from += length;
        remaining -= length;
        PublishProduced();
        WakeReaderIfWaiting();
    }
    PublishProduced();
    if (flags == 1 || m_ReaderWaiting.load(std::memory_order_seq_cst) != 0)
        WakeReaderIfWaiting();
}

// Mirrors WriteStreamingData, deriving the same chunk starts and padded lengths from its
// arguments. A null destination skips the block but still consumes it and frees the writer's
// space.
void ThreadedStreamBuffer::ReadStreamingData(void* destination, uint32_t size, int flags, uint32_t alignment, uint32_t chunk)
{
    GetReadPointer(4, 4);  // the size; the caller knows it from its protocol
    // Release what was read before the block now, as each chunk does: the
    // writer may need that space for the first chunk after wrapping.
    PublishConsumed();
    WakeWriterIfWaiting();
    if (chunk > m_MaxChunk)
        chunk = m_MaxChunk;
    if (chunk == 0)
        chunk = 4;
    const uint32_t padTo = alignment > 4 ? alignment : 4;
    uint8_t* to = static_cast<uint8_t*>(destination);
    uint32_t remaining = size;
    while (remaining > 0)
    {
        const uint32_t length = remaining < chunk ? remaining : chunk;
        uint32_t start = alignment > 4 ? AlignUp(m_Reader.position, alignment) : m_Reader.position;
        uint32_t end = start + AlignUp(length, padTo);
        if (m_Mode != kModeThreaded && (m_ReadPastEnd || end > m_Reader.bufferSize))
        {
            // Recorded data ended inside the block: the rest reads as zeros.
            PastEndPointer(4);
            if (to != nullptr)
            {
                std::memset(to, 0, length);
                to += length;
            }
            remaining -= length;
            continue;
        }
        if (end > m_Reader.end)
        {
            Range r = HandleReadOverflow(start, end);
            start = r.start;
            end = r.end;
        }
        if (to != nullptr)
        {
            std::memcpy(to, m_Reader.buffer + start, length);
            to += length;
        }
        m_Reader.position = end;
        remaining -= length;
        PublishConsumed();
        WakeWriterIfWaiting();
    }
    PublishConsumed();
    if (flags == 1 || m_WriterWaiting.load(std::memory_order_seq_cst) != 0)
        WakeWriterIfWaiting();
}

// Rewinds the write side and keeps the storage, so a following recording that fits in it needs no
// allocation.
void ThreadedStreamBuffer::ResetGrowable()
{
    m_Writer.position = 0;
    m_LastPublished = 0;
    m_Produced.store(0, std::memory_order_relaxed);
}

// A growable recording reports the bytes written, not its storage: 300 written into 4096 gives
// 300. A ring reports its capacity.
size_t ThreadedStreamBuffer::GetCurrentSize() const
{
    return m_Mode == kModeGrowable ? m_Writer.position : m_Writer.bufferSize;
}
