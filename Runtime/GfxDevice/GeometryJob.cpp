#include "Runtime/GfxDevice/GeometryJob.h"

#include "Runtime/Allocator/MemoryMacros.h"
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
        m_FrameFence = 0;
    }
    return m_Counter.fetch_add(1);
}

void GeometryJobSet::EnsureCapacity(int32_t count)
{
    const size_t wanted = (size_t(count) + 127) / 128 * 128;
    if (m_Jobs.size() >= wanted)
        return;
    ReadWriteSpinLock::AutoWriteLock lock(m_ResizeLock);
    if (m_Jobs.size() < wanted)
        m_Jobs.resize(wanted);
}

bool GeometryJobSet::IsActive(int32_t jobIndex)
{
    ReadWriteSpinLock::AutoReadLock lock(m_ResizeLock);
    return jobIndex >= 0 && size_t(jobIndex) < m_Jobs.size() && m_Jobs[jobIndex].active;
}

void GeometryJobSet::ScheduleJobs(GfxDevice& device, GeometryJobFunc function, const GeometryJobRequest* requests,
    int32_t count, bool useJobs)
{
    int32_t largest = -1;
    for (int32_t i = 0; i < count; ++i)
        largest = requests[i].jobIndex > largest ? requests[i].jobIndex : largest;
    EnsureCapacity(largest + 1);
    for (int32_t i = 0; i < count; ++i)
    {
        const GeometryJobRequest& r = requests[i];
        GeometryJobOutput* output = static_cast<GeometryJobOutput*>(r.userData);
        {
            ReadWriteSpinLock::AutoReadLock lock(m_ResizeLock);
            GeometryJobEntry& entry = m_Jobs[r.jobIndex];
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
            if (useJobs)
                ScheduleJob(entry.fence, function, r.userData);
        }
        if (!useJobs)
        {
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
        void** firstPointer = static_cast<void**>(r.userData);
        JobFence fence;
        {
            ReadWriteSpinLock::AutoReadLock lock(m_ResizeLock);
            GeometryJobEntry& entry = m_Jobs[r.jobIndex];
            entry = GeometryJobEntry();
            entry.kind = 1;
            entry.active = true;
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
            if (fenceCallback)
                fenceCallback(JobFence(), r.userData);
            function(r.userData);
            CompleteJob(device, r.jobIndex);
        }
    }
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
    entry.active = false;
}

void GeometryJobSet::CompleteJobs(GfxDevice& device, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        CompleteJob(device, i);
}

void GeometryJobSet::EndFrame(GfxDevice& device)
{
    const int32_t count = m_Counter.exchange(0);
    device.CompleteGeometryJobs(count);
}

void GeometryJobSet::SetFrameFence(GfxDevice& device)
{
    m_FrameFence = device.InsertCPUFence();
}
