#pragma once
// Geometry jobs: worker threads write vertex and index data straight into
// device buffers (or temporary memory copied into a buffer afterwards) while the
// main thread records the frame. Each job of a frame has a small index; the device
// completes a job (waits for it, closes its buffer writes) before drawing from it.
#include <atomic>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"

class GfxDevice;
struct GfxBuffer;
struct DynamicVBOChunkState;

typedef void (*GeometryJobFunc)(void* userData);
typedef void (*GeometryJobFenceCallback)(const JobFence& fence, void* userData);

// The user data of a job scheduled on device buffers starts with this header.
struct GeometryJobOutput
{
    void* vertexWrite;
    void* indexWrite;
    uint32_t vertexBytes;
    uint32_t indexBytes;
};

struct GeometryJobRequest
{
    int32_t jobIndex = 0;
    void* userData = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    uint32_t vertexOffset = 0;
    uint32_t vertexSize = 0;
    GfxBuffer* indexBuffer = nullptr;
    uint32_t indexOffset = 0;
    uint32_t indexSize = 0;
};
static_assert(sizeof(GeometryJobRequest) == 48, "job records travel as 48 bytes");

struct GeometryJobTempRequest
{
    int32_t jobIndex = 0;
    void* userData = nullptr;  // its first pointer receives the temporary memory
    GfxBuffer* targetBuffer = nullptr;
    uint32_t size = 0;
};

// One item of a for-each geometry job; the scheduler fills the write pointers
// (null for an item without data, or when no target memory could be had).
struct GeometryJobItem
{
    void* vertexWrite = nullptr;
    void* indexWrite = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t vertexStride = 0;
    uint32_t indexStride = 0;
};
typedef void (*GeometryJobItemFunc)(GeometryJobItem* items, uint32_t index);
typedef void (*GeometryJobCombineFunc)(GeometryJobItem* items, uint32_t count);

// Bytes the items take when each starts at a multiple of its stride: (vertex, index) totals.
void GeometryJobItemTotals(const GeometryJobItem* items, uint32_t count, uint64_t& vertexBytes, uint64_t& indexBytes);

// Geometry jobs that fill one chunk of the device's dynamic vertex buffer. The items
// belong to the caller until the chunk has been drawn.
struct DynamicVBOGeometryJobs
{
    int32_t jobIndex = -1;
    int32_t topology = 0;
    GeometryJobItemFunc itemFunction = nullptr;
    GeometryJobCombineFunc combineFunction = nullptr;
    GeometryJobItem* items = nullptr;
    uint32_t itemCount = 0;
    uint32_t vertexStride = 0;
    uint32_t indexStride = 0;
    uint32_t padding = 0;
};

struct GeometryJobForEach;

struct GeometryJobEntry
{
    int32_t kind = 0;  // 0 device buffers opened for writing, 1 temporary memory
    JobFence fence;
    bool active = false;
    GfxBuffer* vertexOrTarget = nullptr;
    void* indexOrMemory = nullptr;
    uint32_t vertexBytesOrSize = 0;
    uint32_t indexBytes = 0;
    GeometryJobForEach* forEach = nullptr;  // the items of a for-each job, freed on completion
};

class GeometryJobSet
{
public:
    int32_t NextJobIndex(GfxDevice& device);
    void ScheduleJobs(GfxDevice& device, GeometryJobFunc function, const GeometryJobRequest* requests, int32_t count, bool useJobs);
    void ScheduleTempMemoryJobs(GfxDevice& device, GeometryJobFunc function, GeometryJobFenceCallback fenceCallback,
        const GeometryJobTempRequest* requests, int32_t count, bool useJobs);
    // Items placed into the chunk's mapped memory (or into its buffers, opened here and
    // closed on completion), then one job over all items and the combine step.
    void ScheduleJobForEach(GfxDevice& device, int32_t jobIndex, GeometryJobItemFunc itemFunction,
        GeometryJobCombineFunc combineFunction, GeometryJobFenceCallback fenceCallback, GeometryJobItem* items, uint32_t count,
        const DynamicVBOChunkState* chunk, bool useJobs);
    void CompleteJob(GfxDevice& device, int32_t jobIndex);
    void CompleteJobs(GfxDevice& device, int32_t count);
    void EndFrame(GfxDevice& device);
    void SetFrameFence(GfxDevice& device);
    size_t GetCapacity() const { return m_Jobs.size(); }
    bool IsActive(int32_t jobIndex);
    int32_t GetPendingCount() const { return m_Counter.load(); }

private:
    void EnsureCapacity(int32_t count);

    dynamic_array<GeometryJobEntry> m_Jobs { kMemGfxDevice };
    std::atomic<int32_t> m_Counter {0};
    uint32_t m_FrameFence = 0;
    alignas(64) ReadWriteSpinLock m_ResizeLock;
    alignas(64) ReadWriteSpinLock m_CompletionLock;
};

GeometryJobSet& GetGeometryJobSet();
