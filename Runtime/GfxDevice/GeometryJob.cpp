/*
 * Runs jobs that write geometry into device buffers or temporary memory, tracked in a table
 * indexed by job index. NextJobIndex hands out an index, a schedule call maps the memory and fills
 * the entry, and CompleteJob waits for the job, then closes the buffers or uploads the memory and
 * frees the entry. EndFrame restarts the numbering, and the fence from SetFrameFence holds back
 * reuse of the indices. m_ResizeLock is taken for reading to use entries and for writing to grow
 * the table, while m_CompletionLock lets one thread at a time finish an entry.
 */
#include "Runtime/GfxDevice/GeometryJob.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Threads/Thread.h"

GeometryJobSet& GetGeometryJobSet()
{
    static GeometryJobSet s_Set;
    return s_Set;
}

int32_t GeometryJobSet::NextJobIndex(GfxDevice& device)
{
    // Indices of the previous frame may not be reused before the device completed its jobs.
    if (IsMainThread() && m_FrameFence != 0)
    {
        device.WaitOnCPUFence(m_FrameFence);
        // Cleared so that only the first request after SetFrameFence waits. Other threads take an
        // index without waiting.
        m_FrameFence = 0;
    }
    return m_Counter.fetch_add(1);
}

void GeometryJobSet::EnsureCapacity(int32_t count)
{
    // Grows in steps of 128 entries: a count of 130 gives 257 / 128 * 128 = 256. The table never
    // shrinks.
    const size_t wanted = (size_t(count) + 127) / 128 * 128;
    if (m_Jobs.size() >= wanted)
        return;
    ReadWriteSpinLock::AutoWriteLock lock(m_ResizeLock);
    // Checked again under the lock, since another thread may have grown the table in the meantime.
    if (m_Jobs.size() < wanted)
        m_Jobs.resize(wanted);
}

bool GeometryJobSet::IsActive(int32_t jobIndex)
{
    // Resizing can move the entries, so the read lock is held while one is looked at.
    ReadWriteSpinLock::AutoReadLock lock(m_ResizeLock);
    return jobIndex >= 0 && size_t(jobIndex) < m_Jobs.size() && m_Jobs[jobIndex].active;
}

void GeometryJobSet::ScheduleJobs(GfxDevice& device, GeometryJobFunc function, const GeometryJobRequest* requests,
    int32_t count, bool useJobs)
{
    int32_t largest = -1;
    for (int32_t i = 0; i < count; ++i)
        largest = requests[i].jobIndex > largest ? requests[i].jobIndex : largest;
    // Must come before the loop: growing takes the write lock, which cannot be had while the read
    // lock below is held.
    EnsureCapacity(largest + 1);
    for (int32_t i = 0; i < count; ++i)
    {
        const GeometryJobRequest& r = requests[i];
        // The user data must begin with a GeometryJobOutput, which receives the mapped pointers
        // and sizes.
        GeometryJobOutput* output = static_cast<GeometryJobOutput*>(r.userData);
        {
            ReadWriteSpinLock::AutoReadLock lock(m_ResizeLock);
            GeometryJobEntry& entry = m_Jobs[r.jobIndex];
            // The old entry is overwritten, not completed, so its job has to be finished before
            // the index is used again.
            entry = GeometryJobEntry();
            entry.active = true;
            output->vertexWrite = output->indexWrite = nullptr;
            if (r.vertexBuffer)
                if ((output->vertexWrite = device.BeginBufferWrite(r.vertexBuffer, r.vertexOffset, r.vertexSize)) != nullptr)
                {
                    entry.vertexOrTarget = r.vertexBuffer;
                    entry.vertexBytesOrSize = r.vertexSize;
                }
            if (r.indexBuffer)
                if ((output->indexWrite = device.BeginBufferWrite(r.indexBuffer, r.indexOffset, r.indexSize)) != nullptr)
                {
                    entry.indexOrMemory = r.indexBuffer;
                    entry.indexBytes = r.indexSize;
                }
            output->vertexBytes = r.vertexSize;
            output->indexBytes = r.indexSize;
            // Scheduled under the read lock because the fence is written into the entry, which
            // must not move meanwhile.
            if (useJobs)
                ScheduleJob(entry.fence, function, r.userData);
        }
        if (!useJobs)
        {
            // Runs on the calling thread with the lock released. The entry's fence is still empty,
            // so CompleteJob goes straight to closing the buffers.
            function(r.userData);
            CompleteJob(device, r.jobIndex);
        }
    }
}

void GeometryJobSet::ScheduleTempMemoryJobs(GfxDevice& device, GeometryJobFunc function, GeometryJobFenceCallback fenceCallback,
    const GeometryJobTempRequest* requests, int32_t count, bool useJobs)
{
    int32_t largest = -1;
    for (int32_t i = 0; i < count; ++i)
        largest = requests[i].jobIndex > largest ? requests[i].jobIndex : largest;
    EnsureCapacity(largest + 1);
    for (int32_t i = 0; i < count; ++i)
    {
        const GeometryJobTempRequest& r = requests[i];
        // The user data must begin with a pointer, which receives the temporary memory, or null
        // when there is no target buffer or the allocation fails.
        void** firstPointer = static_cast<void**>(r.userData);
        JobFence fence;
        {
            ReadWriteSpinLock::AutoReadLock lock(m_ResizeLock);
            GeometryJobEntry& entry = m_Jobs[r.jobIndex];
            entry = GeometryJobEntry();
            // Kind 1 tells CompleteJob that indexOrMemory is temporary memory to upload and free,
            // not an index buffer.
            entry.kind = 1;
            entry.active = true;
            // A size of zero still allocates 16 bytes, but the entry records 0, so CompleteJob
            // uploads nothing and just frees the memory.
            void* memory = r.targetBuffer ? SEDGE_MALLOC_NULL(kMemTempJobAlloc, r.size ? r.size : 16, 16) : nullptr;
            if (memory)
            {
                entry.vertexOrTarget = r.targetBuffer;
                entry.indexOrMemory = memory;
                entry.vertexBytesOrSize = r.size;
            }
            *firstPointer = memory;
            if (useJobs)
            {
                ScheduleJob(entry.fence, function, r.userData);
                // Copied so that the callback can run after the lock is released, without touching
                // the entry.
                fence = entry.fence;
            }
        }
        if (useJobs)
        {
            if (fenceCallback)
                fenceCallback(fence, r.userData);
        }
        else
        {
            // As there is no job to wait for, the callback gets an empty fence, and it gets it
            // before the function runs.
            if (fenceCallback)
                fenceCallback(JobFence(), r.userData);
            function(r.userData);
            CompleteJob(device, r.jobIndex);
        }
    }
}

// The argument shared by the item jobs and the combine step. It lives on the heap because jobs can
// outlast the scheduling call, and CompleteJob deletes it. The items are not copied, so the
// caller's array must stay alive until the job is completed.
struct GeometryJobForEach
{
    GeometryJobItem* items;
    uint32_t count;
    GeometryJobItemFunc itemFunction;
    GeometryJobCombineFunc combineFunction;

    static void RunItem(void* self, unsigned index)
    {
        GeometryJobForEach* f = static_cast<GeometryJobForEach*>(self);
        f->itemFunction(f->items, index);
    }
    static void Combine(void* self)
    {
        GeometryJobForEach* f = static_cast<GeometryJobForEach*>(self);
        if (f->combineFunction)
            f->combineFunction(f->items, f->count);
    }
};

namespace
{
// Walks the items with running offsets: an item with data starts at a multiple of its stride.
template<class Visit>
void PlaceItems(const GeometryJobItem* items, uint32_t count, uint64_t& vertexEnd, uint64_t& indexEnd, Visit visit)
{
    vertexEnd = indexEnd = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const GeometryJobItem& item = items[i];
        // -1 tells the visitor that the item has no data of this sort, as 0 is a valid offset.
        int64_t vertexAt = -1, indexAt = -1;
        if (item.vertexCount && item.vertexStride)
        {
            // If 10 vertices of stride 12 end at 120, an item with stride 16 starts at 135 / 16 *
            // 16 = 128, and 4 vertices take it to 192.
            vertexAt = int64_t((vertexEnd + item.vertexStride - 1) / item.vertexStride * item.vertexStride);
            vertexEnd = uint64_t(vertexAt) + uint64_t(item.vertexCount) * item.vertexStride;
        }
        if (item.indexCount && item.indexStride)
        {
            indexAt = int64_t((indexEnd + item.indexStride - 1) / item.indexStride * item.indexStride);
            indexEnd = uint64_t(indexAt) + uint64_t(item.indexCount) * item.indexStride;
        }
        visit(i, vertexAt, indexAt);
    }
}
}

void GeometryJobItemTotals(const GeometryJobItem* items, uint32_t count, uint64_t& vertexBytes, uint64_t& indexBytes)
{
    // Uses the same walk as the real placement, so the totals include the alignment gaps and match
    // the offsets given out later.
    PlaceItems(items, count, vertexBytes, indexBytes, [](uint32_t, int64_t, int64_t) {});
}

void GeometryJobSet::ScheduleJobForEach(GfxDevice& device, int32_t jobIndex, GeometryJobItemFunc itemFunction,
    GeometryJobCombineFunc combineFunction, GeometryJobFenceCallback fenceCallback, GeometryJobItem* items, uint32_t count,
    const DynamicVBOChunkState* chunk, bool useJobs)
{
    if (jobIndex < 0)
        return;
    uint64_t vertexBytes = 0, indexBytes = 0;
    GeometryJobItemTotals(items, count, vertexBytes, indexBytes);
    // The chunk's own mapping is closed by the chunk's release; buffers opened here by the job's completion.
    uint8_t* vertexTarget = nullptr;
    uint8_t* indexTarget = nullptr;
    GfxBuffer* openedVertices = nullptr;
    GfxBuffer* openedIndices = nullptr;
    if (chunk)
    {
        // A chunk that is still mapped is written through its own pointer; otherwise the range is
        // mapped here and remembered, so that CompleteJob closes just what this call opened.
        vertexTarget = chunk->vertexWritePointer;
        if (!vertexTarget && chunk->vertexBuffer && vertexBytes)
            if ((vertexTarget = static_cast<uint8_t*>(device.BeginBufferWrite(chunk->vertexBuffer, chunk->vertexOffset, vertexBytes))))
                openedVertices = chunk->vertexBuffer;
        indexTarget = chunk->indexWritePointer;
        if (!indexTarget && chunk->indexBuffer && indexBytes)
            if ((indexTarget = static_cast<uint8_t*>(device.BeginBufferWrite(chunk->indexBuffer, chunk->indexOffset, indexBytes))))
                openedIndices = chunk->indexBuffer;
    }
    // The write pointers must be in place before an item function can run. Items without data or
    // without a mapped target get null.
    PlaceItems(items, count, vertexBytes, indexBytes, [&](uint32_t i, int64_t vertexAt, int64_t indexAt) {
        items[i].vertexWrite = vertexAt >= 0 && vertexTarget ? vertexTarget + vertexAt : nullptr;
        items[i].indexWrite = indexAt >= 0 && indexTarget ? indexTarget + indexAt : nullptr;
    });
    GeometryJobForEach* forEach = SEDGE_NEW(GeometryJobForEach, kMemGfxDevice)(GeometryJobForEach{items, count, itemFunction, combineFunction});
    EnsureCapacity(jobIndex + 1);
    JobFence fence;
    {
        ReadWriteSpinLock::AutoReadLock lock(m_ResizeLock);
        GeometryJobEntry& entry = m_Jobs[jobIndex];
        entry = GeometryJobEntry();
        entry.active = true;
        entry.vertexOrTarget = openedVertices;
        entry.indexOrMemory = openedIndices;
        entry.vertexBytesOrSize = uint32_t(vertexBytes);
        entry.indexBytes = uint32_t(indexBytes);
        entry.forEach = forEach;
        // With no items nothing is scheduled and the fence stays empty, but the combine function
        // below still runs.
        if (useJobs && count > 0)
        {
            ::ScheduleJobForEach(entry.fence, &GeometryJobForEach::RunItem, forEach, count, &GeometryJobForEach::Combine);
            fence = entry.fence;
        }
    }
    if (useJobs && count > 0)
    {
        // Unlike in the other schedule calls, the callback receives the GeometryJobForEach, which
        // is valid until CompleteJob deletes it.
        if (fenceCallback)
            fenceCallback(fence, forEach);
        return;
    }
    if (fenceCallback)
        fenceCallback(fence, forEach);
    // The inline path does not complete the job: the entry stays active, with its buffers mapped
    // and forEach allocated, until CompleteJob is called for this index.
    for (uint32_t i = 0; i < count; ++i)
        GeometryJobForEach::RunItem(forEach, i);
    GeometryJobForEach::Combine(forEach);
}

void GeometryJobSet::CompleteJob(GfxDevice& device, int32_t jobIndex)
{
    if (jobIndex < 0)
        return;
    JobFence fence;
    {
        ReadWriteSpinLock::AutoReadLock lock(m_ResizeLock);
        if (size_t(jobIndex) >= m_Jobs.size() || !m_Jobs[jobIndex].active)
            return;
        // The fence is copied so that the wait below holds no lock; otherwise a long job would
        // block EnsureCapacity on other threads.
        fence = m_Jobs[jobIndex].fence;
    }
    if (!fence.IsEmpty())
    {
        CompleteJobFence(fence);
        ReadWriteSpinLock::AutoReadLock lock(m_ResizeLock);
        m_Jobs[jobIndex].fence.Clear();
    }
    ReadWriteSpinLock::AutoReadLock lock(m_ResizeLock);
    ReadWriteSpinLock::AutoWriteLock closing(m_CompletionLock);
    GeometryJobEntry& entry = m_Jobs[jobIndex];
    // Another thread may have completed the entry during the wait. This second check, made under
    // the completion lock, keeps buffers from being closed or memory from being freed twice.
    if (!entry.active)
        return;
    if (entry.kind == 1)
    {
        if (entry.vertexOrTarget && entry.indexOrMemory && entry.vertexBytesOrSize)
            device.SetComputeBufferData(entry.vertexOrTarget, entry.indexOrMemory, entry.vertexBytesOrSize, 0);
        SEDGE_FREE(kMemTempJobAlloc, entry.indexOrMemory);
    }
    else
    {
        if (entry.vertexOrTarget)
            device.EndBufferWrite(entry.vertexOrTarget, entry.vertexBytesOrSize);
        if (entry.indexOrMemory)
            device.EndBufferWrite(static_cast<GfxBuffer*>(entry.indexOrMemory), entry.indexBytes);
    }
    entry.vertexOrTarget = nullptr;
    entry.indexOrMemory = nullptr;
    // Deleted only after the wait above, since RunItem and Combine read it while the job runs.
    if (entry.forEach)
        SEDGE_DELETE(entry.forEach, kMemGfxDevice);
    entry.forEach = nullptr;
    entry.active = false;
}

void GeometryJobSet::CompleteJobs(GfxDevice& device, int32_t count)
{
    // Indices without an active job are skipped by CompleteJob, so gaps in the range do no harm.
    for (int32_t i = 0; i < count; ++i)
        CompleteJob(device, i);
}

void GeometryJobSet::EndFrame(GfxDevice& device)
{
    // Reads the number of indices handed out and restarts at 0 in one step, so an index taken at
    // the same moment is counted in one frame or the other.
    const int32_t count = m_Counter.exchange(0);
    device.BeginGeometryJobFrame(count);
}

void GeometryJobSet::SetFrameFence(GfxDevice& device)
{
    // NextJobIndex waits on this on the main thread before it hands out a reused index.
    m_FrameFence = device.InsertCPUFence();
}
