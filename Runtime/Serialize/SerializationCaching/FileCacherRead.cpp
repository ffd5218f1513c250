/*
 * Serves a file to block readers out of two slots, each with its own buffer, reusable request and
 * semaphore. LockCacheBlock looks for the block in the slots, reads it on the calling thread when
 * neither holds it, waits for a read-ahead still under way, and hands out the slot's buffer until
 * UnlockCacheBlock. With read-ahead on, it then requests the following block into the other slot.
 * DirectRead passes the slots by and fills the caller's memory. The slots have no lock of their
 * own, so one thread at a time may call in; OnBlockRead reports back through the semaphore.
 */
#include "Runtime/Serialize/SerializationCaching/FileCacherRead.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

FileCacherRead::FileCacherRead(MemLabelId label, const char* path, size_t blockSize, bool readAhead)
    : m_Label(label)
    , m_BlockSize(blockSize)
    , m_FileLength(0)
    , m_Path(ResolveFileSystemPath(path), kMemFile)
    , m_ReadAhead(readAhead)
{
    const FileSystemEntry entry(m_Path.c_str());
    m_FileLength = entry.Size();
    for (Slot& slot : m_Slots)
    {
        // With a block size of 0 there is no buffer, and RequestBlock refuses each block before it
        // would touch one.
        slot.buffer = m_BlockSize > 0 ? static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(label, m_BlockSize, 16)) : nullptr;
        slot.block = -1;
        slot.inUse = false;
        slot.pending = false;
        slot.request.path = m_Path;
        // OnBlockRead gets only the command, so this pointer is its way to the slot's semaphore.
        slot.request.userData = &slot.done;
    }
    m_DirectRequest.path = m_Path;
}

FileCacherRead::~FileCacherRead()
{
    for (Slot& slot : m_Slots)
    {
        // The read thread may still be writing into the buffer, so the wait has to come before the
        // free.
        WaitForPending(slot);
        SEDGE_FREE(m_Label, slot.buffer);
        slot.buffer = nullptr;
    }
    // Without a manager (after its clean-up) no cached file is open.
    if (AsyncReadManagerThreaded* manager = GetAsyncReadManagerIfExists())
        manager->CloseCachedFile(m_Path.c_str());
}

void FileCacherRead::OnBlockRead(AsyncReadCommand* command, uint32_t status)
{
    // Runs on the read thread: the waiting thread looks at nothing before the signal.
    command->status.store(status, std::memory_order_release);
    // The signal comes last: once it is given, the waiting thread may reuse the request or free
    // the buffer.
    static_cast<Semaphore*>(command->userData)->Signal();
}

void FileCacherRead::WaitForPending(Slot& slot)
{
    if (!slot.pending)
        return;
    // Each asynchronous request gives one signal, and clearing pending makes sure it is taken
    // once.
    slot.done.WaitForSignal(-1);
    slot.pending = false;
}

bool FileCacherRead::RequestBlock(int32_t block, int slotIndex, bool synchronous)
{
    // Widened before multiplying, so that blocks past 4 GiB get the right offset.
    const uint64_t start = uint64_t(m_BlockSize) * uint64_t(block);
    if (block < 0 || start >= m_FileLength || m_BlockSize == 0)
        return false;
    Slot& slot = m_Slots[slotIndex];
    // A signal left over from the earlier request would otherwise end the wait for the next one
    // too soon.
    WaitForPending(slot);
    AsyncReadCommand& request = slot.request;
    request.buffer = slot.buffer;
    // The last block may be short: with 256-byte blocks and a 600-byte file, block 2 starts at 512
    // and gets 88 bytes.
    request.size = m_FileLength - start < m_BlockSize ? m_FileLength - start : m_BlockSize;
    request.offset = start;
    request.highPriority.store(1, std::memory_order_relaxed);
    request.callback = synchronous ? nullptr : &OnBlockRead;
    slot.block = block;
    slot.pending = !synchronous;
    if (synchronous)
    {
        GetAsyncReadManager().ReadSync(&request);
        return request.status.load(std::memory_order_acquire) == kAsyncReadDone;
    }
    GetAsyncReadManager().Request(&request);
    return true;
}

int FileCacherRead::FindOrLoadBlock(int32_t block)
{
    for (int i = 0; i < 2; ++i)
    {
        // A match may still be in flight or have failed; LockCacheBlock sorts out both.
        if (m_Slots[i].block == block)
            return i;
    }
    // The last slot without a request in flight (and not locked); slot 0 when both are busy.
    int chosen = 0;
    for (int i = 1; i >= 0; --i)
    {
        const Slot& slot = m_Slots[i];
        if (!slot.inUse && slot.request.status.load(std::memory_order_acquire) != kAsyncReadQueued)
        {
            chosen = i;
            break;
        }
    }
    // The fallback to slot 0 may find it locked, and its buffer must not be overwritten. If it
    // merely has a read in flight, RequestBlock waits for that first.
    if (m_Slots[chosen].inUse)
        return -1;
    if (!RequestBlock(block, chosen, true))
    {
        // RequestBlock may already have written the new number, and a later search must not match
        // a buffer whose read failed.
        m_Slots[chosen].block = -1;
        return -1;
    }
    return chosen;
}

bool FileCacherRead::LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end)
{
    begin = end = nullptr;
    const int slotIndex = FindOrLoadBlock(block);
    if (slotIndex < 0)
        return false;
    Slot& slot = m_Slots[slotIndex];
    WaitForPending(slot);
    // A read-ahead that failed is read again on this thread; a failed block is never data.
    if (slot.request.status.load(std::memory_order_acquire) != kAsyncReadDone && !RequestBlock(block, slotIndex, true))
    {
        slot.block = -1;
        return false;
    }
    slot.inUse = true;
    begin = slot.buffer;
    end = slot.buffer + slot.request.size;

    if (m_ReadAhead)
    {
        const int other = slotIndex == 0 ? 1 : 0;
        Slot& next = m_Slots[other];
        // At the end of the file RequestBlock turns down block + 1 before changing the slot, so
        // the result can be ignored.
        if (!next.inUse && next.request.status.load(std::memory_order_acquire) != kAsyncReadQueued && next.block != block + 1)
            RequestBlock(block + 1, other, false);
    }
    return true;
}

void FileCacherRead::UnlockCacheBlock(int32_t block)
{
    for (Slot& slot : m_Slots)
    {
        if (slot.block == block && slot.inUse)
        {
            // The slot keeps its block number and bytes, so locking the block again needs no read.
            // The mark is a flag, not a count: pair each lock with one unlock.
            slot.inUse = false;
            return;
        }
    }
}

bool FileCacherRead::DirectRead(void* destination, uint64_t position, size_t size)
{
    // Testing the position first keeps the subtraction from wrapping below zero.
    if (position > m_FileLength || m_FileLength - position < size)
    {
        ErrorString("m_FileSize - position < size");
        return false;
    }
    m_DirectRequest.buffer = destination;
    m_DirectRequest.size = size;
    m_DirectRequest.offset = position;
    m_DirectRequest.callback = nullptr;
    m_DirectRequest.highPriority.store(0, std::memory_order_relaxed);
    GetAsyncReadManager().ReadSync(&m_DirectRequest);
    return m_DirectRequest.status.load(std::memory_order_acquire) == kAsyncReadDone;
}
