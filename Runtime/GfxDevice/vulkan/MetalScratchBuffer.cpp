/*
 * Hands out short-lived GPU buffer space by advancing an offset through a current chunk. A chunk
 * serves one frame only; when it is full or the frame changes, it joins the back of a free list,
 * and the next chunk is recycled from the front or newly created. Chunks the GPU may still read
 * are never recycled or freed directly but wait, in the free list or the shared retired queue,
 * until their frame has completed. UpdateFrame, meant to run each frame, measures demand and trims
 * surplus chunks. Destroyed buffer handles are also listed, so that other code can forget them.
 */
#include "Runtime/GfxDevice/vulkan/MetalScratchBuffer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "Runtime/Profiler/ProfilerManager.h"

namespace
{
// Number of coming chunk creations that shall fail on purpose, across all scratch buffers.
std::atomic<int32_t> g_FailChunkCreations { 0 };

// Handles of destroyed chunk buffers waiting to be collected by TakeFreedScratchBuffers. `any` is
// written under the mutex but read without it, so a call with nothing to collect costs no lock.
struct FreedScratchBuffers
{
    Mutex mutex;
    std::vector<VkBuffer> buffers;
    bool overflow = false;
    std::atomic<bool> any {false};
};

// Never destroyed, as the retired queue: chunks are freed at exit too.
FreedScratchBuffers& GetFreedScratchBuffers()
{
    static FreedScratchBuffers* freed = new FreedScratchBuffers();
    return *freed;
}

// A device that never draws does not drain the list: past this it stands for "all".
const size_t kMaxFreedListed = 1024;

// Rounds up: 100000 becomes 131072, and a power of two stays as it is. Values above 0x80000000
// have no 32-bit power of two over them and come back unchanged; the loop bound keeps the shift
// from reaching 0 and running forever.
uint32_t NextPowerOfTwo(uint32_t value)
{
    uint32_t result = 1;
    while (result < value && result != 0x80000000u)
        result <<= 1;
    return result < value ? value : result;
}
}

// Frees at once without looking at the chunk's frame, so callers check that the GPU is done or
// force it knowingly. It takes the freed list's mutex and may run with a scratch buffer's or the
// retired queue's mutex held; the freed list must therefore stay the last lock taken.
void FreeScratchChunk(ScratchChunk* chunk)
{
    if (chunk == nullptr)
        return;
    const VkDevice device = GetMetalGlobals().device;
    if (chunk->buffer != VK_NULL_HANDLE)
    {
        FreedScratchBuffers& freed = GetFreedScratchBuffers();
        {
            // The handle is listed before vkDestroyBuffer, because the driver may reuse its value
            // for a new buffer as soon as the old one is gone.
            Mutex::AutoLock lock(freed.mutex);
            if (freed.buffers.size() < kMaxFreedListed)
                freed.buffers.push_back(chunk->buffer);
            else
                freed.overflow = true;
            freed.any.store(true, std::memory_order_release);
        }
        vkDestroyBuffer(device, chunk->buffer, nullptr);
    }
    // Freeing the memory also ends its mapping, so no unmap call is needed for host-visible
    // chunks.
    if (chunk->memory != VK_NULL_HANDLE)
        vkFreeMemory(device, chunk->memory, nullptr);
    delete chunk;
}

// Moves the list out and resets it. If `all` is true the list was full and some handles are
// missing from `out`, so the caller must treat every scratch buffer as freed. A free that races
// with the first test is picked up by the next call.
bool TakeFreedScratchBuffers(std::vector<VkBuffer>& out, bool& all)
{
    out.clear();
    all = false;
    FreedScratchBuffers& freed = GetFreedScratchBuffers();
    if (!freed.any.load(std::memory_order_acquire))
        return false;
    Mutex::AutoLock lock(freed.mutex);
    // The swap leaves the cleared vector of the caller in the list, so its capacity is used again.
    out.swap(freed.buffers);
    all = freed.overflow;
    freed.overflow = false;
    freed.any.store(false, std::memory_order_relaxed);
    return !out.empty() || all;
}

RetiredScratchChunks& GetRetiredScratchChunks()
{
    // Never destroyed: devices and exit handlers may still hand chunks in at exit.
    static RetiredScratchChunks* queue = new RetiredScratchChunks();
    return *queue;
}

void MetalScratchBuffer::FailNextChunkCreations(int32_t count) { g_FailChunkCreations.store(count); }

// The comparison is strict: a chunk of frame 7 is done only when the completed number reaches 8.
bool MetalScratchBuffer::IsDone(const ScratchChunk& chunk)
{
    return chunk.frame < MetalCompletedFrameNumber.load(std::memory_order_relaxed);
}

void MetalScratchBuffer::FreeChunk(ScratchChunk* chunk) { FreeScratchChunk(chunk); }

// Without `force` it works only in frames divisible by 10 and frees only completed chunks. `force`
// frees everything in the queue, so the GPU must be finished with it by then.
void ReleaseRetiredChunks(RetiredScratchChunks& queue, bool force)
{
    if (!force && MetalFrameNumber.load() % 10 != 0)
        return;
    Mutex::AutoLock lock(queue.mutex);
    for (auto it = queue.chunks.begin(); it != queue.chunks.end();)
    {
        if (force || (*it)->frame < MetalCompletedFrameNumber.load())
        {
            FreeScratchChunk(*it);
            it = queue.chunks.erase(it);
        }
        else
            ++it;
    }
}

MetalScratchBuffer::MetalScratchBuffer(int32_t id, uint32_t minChunkSize, int32_t maxFreeChunks, int32_t keepChunks,
    uint32_t resourceOptions)
    : m_Id(id), m_ResourceOptions(resourceOptions), m_MinChunkSize(minChunkSize), m_MaxFreeChunks(maxFreeChunks),
      m_KeepChunks(keepChunks), m_SmallestReusable(maxFreeChunks)
{
    std::snprintf(m_Label, sizeof(m_Label), "ScratchBuffer%d", id);
    m_WindowStart = GetTimeSinceStartup();
    Reset();
}

// Need not wait for the GPU, since Reset passes chunks still in use to the retired queue.
MetalScratchBuffer::~MetalScratchBuffer() { Reset(); }

// Empties the buffer and restarts the trim window. The locks nest as own mutex, then retired
// queue; AcquireChunk uses the same order, and reversing it elsewhere could deadlock.
void MetalScratchBuffer::Reset()
{
    Mutex::AutoLock lock(m_Mutex);
    for (ScratchChunk* chunk : m_FreeChunks)
    {
        if (IsDone(*chunk))
            FreeChunk(chunk);
        else
        {
            // The GPU may still read it: the device frees it once its frame completed.
            RetiredScratchChunks& retired = GetRetiredScratchChunks();
            Mutex::AutoLock retiredLock(retired.mutex);
            retired.chunks.push_back(chunk);
        }
    }
    m_FreeChunks.clear();
    if (m_Current != nullptr)
    {
        if (IsDone(*m_Current))
            FreeChunk(m_Current);
        else
        {
            RetiredScratchChunks& retired = GetRetiredScratchChunks();
            Mutex::AutoLock retiredLock(retired.mutex);
            retired.chunks.push_back(m_Current);
        }
        m_Current = nullptr;
    }
    m_TrimFrames = 0;
    m_SmallestReusable = m_MaxFreeChunks;
}

// Fills the chunk with a new buffer of at least `size` bytes. Small requests get the minimum chunk
// size, larger ones are rounded up to a power of two. On failure it releases its own handles,
// because AcquireChunk then deletes only the struct.
bool MetalScratchBuffer::MakeChunkBuffer(ScratchChunk& chunk, uint32_t size)
{
    const uint32_t bytes = size > m_MinChunkSize ? NextPowerOfTwo(size) : m_MinChunkSize;
    chunk.buffer = VK_NULL_HANDLE;
    chunk.memory = VK_NULL_HANDLE;
    chunk.contents = nullptr;
    chunk.size = 0;
    int32_t failures = g_FailChunkCreations.load();
    // Claims one planned failure. A failed exchange reloads `failures`, so parallel creations each
    // take their own and the counter never drops below 0; a positive value afterwards means this
    // call has to fail.
    while (failures > 0 && !g_FailChunkCreations.compare_exchange_weak(failures, failures - 1)) {}
    if (failures > 0)
        return false;
    const VkDevice device = GetMetalGlobals().device;
    if (device == VK_NULL_HANDLE)
        return false;
    const bool devicePrivate = (m_ResourceOptions & kMetalResourceStoragePrivate) != 0;
    VkBufferCreateInfo info = MakeVk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = bytes;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device, &info, nullptr, &chunk.buffer) != VK_SUCCESS)
    {
        chunk.buffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, chunk.buffer, &requirements);
    // Private chunks are never mapped, so their `contents` stays null. Others stay mapped for
    // their whole life, and coherent memory makes CPU writes visible without a flush.
    const VkMemoryPropertyFlags flags = devicePrivate ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
                                                      : (VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    const int32_t type = FindMetalMemoryType(requirements.memoryTypeBits, flags);
    VkMemoryAllocateInfo allocate = MakeVk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = uint32_t(type);
    void* mapped = nullptr;
    // The order matters: an invalid type index must not reach the allocation, and each later step
    // needs the one before it.
    if (type < 0 || vkAllocateMemory(device, &allocate, nullptr, &chunk.memory) != VK_SUCCESS ||
        vkBindBufferMemory(device, chunk.buffer, chunk.memory, 0) != VK_SUCCESS ||
        (!devicePrivate && vkMapMemory(device, chunk.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS))
    {
        if (chunk.memory != VK_NULL_HANDLE)
            vkFreeMemory(device, chunk.memory, nullptr);
        vkDestroyBuffer(device, chunk.buffer, nullptr);
        chunk.buffer = VK_NULL_HANDLE;
        chunk.memory = VK_NULL_HANDLE;
        return false;
    }
    chunk.size = bytes;
    chunk.contents = static_cast<uint8_t*>(mapped);
    ++m_CreatedBuffers;
    if (m_MaxFreeChunks > 1 && m_Id != 3)
        std::snprintf(m_LastChunkLabel, sizeof(m_LastChunkLabel), "ScratchBuffer%d_%i", m_Id, ++m_LabelCounter);
    else
        std::snprintf(m_LastChunkLabel, sizeof(m_LastChunkLabel), "%s", m_Label);
    SetMetalObjectName(VK_OBJECT_TYPE_BUFFER, uint64_t(chunk.buffer), m_LastChunkLabel);
    return true;
}

// Makes a chunk of at least `size` bytes current and stamps it with this frame. On failure
// m_Current is null, so the next Allocate tries again. The caller holds m_Mutex.
bool MetalScratchBuffer::AcquireChunk(uint32_t size)
{
    if (m_Current != nullptr)
    {
        // Chunks join at the back, so the front is the oldest, and if that one is not done there
        // is no point in looking further.
        m_FreeChunks.push_back(m_Current);
        m_Current = nullptr;
    }
    ScratchChunk* taken = nullptr;
    // Below the target count a new chunk is preferred to recycling; a target of 0 means no demand
    // has been measured yet.
    if (m_TargetChunks == 0 || int32_t(m_FreeChunks.size()) >= m_TargetChunks)
    {
        if (!m_FreeChunks.empty() && IsDone(*m_FreeChunks.front()))
        {
            taken = m_FreeChunks.front();
            m_FreeChunks.pop_front();
            taken->used = 0;
            if (taken->size >= size)
            {
                m_Current = taken;
                taken = nullptr;
            }
        }
    }
    if (m_Current == nullptr)
    {
        ScratchChunk* chunk = nullptr;
        if (int32_t(m_FreeChunks.size()) < m_MaxFreeChunks)
        {
            // A recycled chunk that is too small goes back to the front, keeping the list in age
            // order.
            if (taken != nullptr)
                m_FreeChunks.push_front(taken);
            chunk = new ScratchChunk();
            chunk->id = m_Id;
            chunk->resourceOptions = m_ResourceOptions;
        }
        else
        {
            // The free list is full: the chunk gets a new buffer in place of its old one;
            // what the GPU still reads of the old one stays alive until its frame is done.
            chunk = taken;
            if (chunk == nullptr)
            {
                chunk = m_FreeChunks.front();
                m_FreeChunks.pop_front();
            }
            // The copy takes over the old handles, which MakeChunkBuffer clears in `chunk`, so
            // exactly one struct owns them.
            ScratchChunk* old = new ScratchChunk(*chunk);
            if (IsDone(*old))
                FreeChunk(old);
            else
            {
                RetiredScratchChunks& retired = GetRetiredScratchChunks();
                Mutex::AutoLock retiredLock(retired.mutex);
                retired.chunks.push_back(old);
            }
        }
        if (!MakeChunkBuffer(*chunk, size))
        {
            delete chunk;
            return false;
        }
        m_Current = chunk;
    }
    m_Current->used = 0;
    m_Current->frame = MetalFrameNumber.load(std::memory_order_relaxed);
    ++m_FrameAcquisitions;
    return true;
}

// Returns the CPU address of the space, or null. Private chunks return null even on success, so
// their callers must check out->buffer instead. With 100 bytes used, a request for 64 at alignment
// 256 gets offset 256 and leaves 320 used.
void* MetalScratchBuffer::Allocate(uint32_t size, ScratchAllocation* out, uint32_t alignment)
{
    Mutex::AutoLock lock(m_Mutex);
    auto aligned = [alignment](uint32_t offset) { return alignment > 1 ? (offset + alignment - 1) / alignment * alignment : offset; };
    // 64 bits wide, so that adding `size` in the checks below cannot wrap.
    uint64_t offset = m_Current != nullptr ? aligned(m_Current->used) : 0;
    const int32_t frame = MetalFrameNumber.load(std::memory_order_relaxed);
    // A chunk from an earlier frame is left even if it has room, because its single frame stamp
    // decides when all of its contents are done.
    if (m_Current == nullptr || m_Current->frame != frame || offset + size > m_Current->size)
    {
        if (!AcquireChunk(size))
        {
            if (out != nullptr)
                *out = ScratchAllocation();
            return nullptr;
        }
        offset = 0;
    }
    if (offset + size > m_Current->size)
    {
        if (out != nullptr)
            *out = ScratchAllocation();
        return nullptr;
    }
    if (out != nullptr)
    {
        out->buffer = m_Current->buffer;
        out->storageMode = m_ResourceOptions & kMetalResourceStoragePrivate;
        out->contents = m_Current->contents;
        out->offset = uint32_t(offset);
        out->size = size;
        out->frame = frame;
    }
    m_Current->used = uint32_t(offset) + size;
    return m_Current->contents != nullptr ? m_Current->contents + offset : nullptr;
}

// The first part turns acquisitions per frame into a target count, the second trims once every 60
// frames. Further calls in the same frame do nothing.
void MetalScratchBuffer::UpdateFrame()
{
    const int32_t frame = MetalFrameNumber.load(std::memory_order_relaxed);
    if (frame == m_LastUpdateFrame)
        return;
    m_LastUpdateFrame = frame;
    const double now = GetTimeSinceStartup();
    if (now - m_WindowStart >= 10.0)
    {
        m_WindowStart = now;
        m_Samples = 0;
        m_TotalAcquisitions = 0;
    }
    // Frames without acquisitions are not sampled, so pauses do not lower the average. Frames with
    // 2 and 3 acquisitions average 2.5, rounded to 3, and give a target of 9 chunks.
    if (m_FrameAcquisitions > 0)
    {
        ++m_Samples;
        m_TotalAcquisitions += m_FrameAcquisitions;
        m_FrameAcquisitions = 0;
        m_Average = int32_t(std::floor(double(m_TotalAcquisitions) / m_Samples + 0.5));
        m_TargetChunks = 3 * m_Average;
    }
    int32_t reusable = 0;
    {
        Mutex::AutoLock lock(m_Mutex);
        for (ScratchChunk* chunk : m_FreeChunks)
            reusable += IsDone(*chunk) ? 1 : 0;
    }
    // Keeps the lowest count of the window: that many chunks were reusable in every frame of it,
    // so some can go without being missed.
    m_SmallestReusable = std::min(m_SmallestReusable, reusable);
    if (++m_TrimFrames < 60)
        return;
    const int32_t r = m_SmallestReusable;
    if (r > 1)
    {
        Mutex::AutoLock lock(m_Mutex);
        // Frees about a third of the surplus and at least one: 10 reusable chunks give 3 to free,
        // 2 give 1. Shrinking stops early at the target or at m_KeepChunks.
        int32_t toFree = std::max((r - 1) / 3, 1);
        for (auto it = m_FreeChunks.begin(); it != m_FreeChunks.end() && toFree > 0;)
        {
            const int32_t count = int32_t(m_FreeChunks.size());
            if ((m_TargetChunks != 0 && count <= m_TargetChunks) || count <= m_KeepChunks)
                break;
            if (IsDone(**it))
            {
                FreeChunk(*it);
                it = m_FreeChunks.erase(it);
                --toFree;
            }
            else
                ++it;
        }
    }
    // Restarts from the upper limit, so that the minimum of the next window is measured afresh.
    m_SmallestReusable = m_MaxFreeChunks;
    m_TrimFrames = 0;
}
