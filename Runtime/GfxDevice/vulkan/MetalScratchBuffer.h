#pragma once
// Per-frame GPU memory: a linear allocator over chunks, each chunk one Vulkan
// buffer with its memory. A chunk is refilled only once the GPU has completed
// every frame that used it; the number of chunks follows demand and surplus
// chunks are freed slowly (at most a third every 60 frames).
#include <cstdint>
#include <deque>
#include <vector>

#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"
#include "Runtime/Threads/Mutex.h"

// Resource options of the chunk buffers: host-visible (shared or write-combined) or device-only.
enum MetalResourceOptions : uint32_t
{
    kMetalResourceStorageShared = 0,
    kMetalResourceCPUCacheWriteCombined = 1,
    kMetalResourceStoragePrivate = 32,
};

struct ScratchChunk
{
    int32_t id = 0;
    uint32_t resourceOptions = 0;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    int32_t frame = 0;      // frame of its last use
    uint32_t used = 0;      // bytes handed out this frame
    uint32_t size = 0;
    uint8_t* contents = nullptr;  // null for device-only storage
};

struct ScratchAllocation
{
    VkBuffer buffer = VK_NULL_HANDLE;
    uint32_t storageMode = 0;
    uint8_t* contents = nullptr;
    uint32_t offset = 0;
    uint32_t size = 0;
    int32_t frame = 0;
};

// Chunks whose owner went away while the GPU may still read them.
struct RetiredScratchChunks
{
    Mutex mutex;
    std::deque<ScratchChunk*> chunks;
};
RetiredScratchChunks& GetRetiredScratchChunks();
// Destroys a chunk's buffer and memory, then the record.
void FreeScratchChunk(ScratchChunk* chunk);
// The chunk buffers destroyed since the last call, moved into `out`: the device's cached
// descriptor sets may name them, and a later chunk may be given the same handle. `all`
// says too many went for a list (every cached set is suspect). False when none went.
bool TakeFreedScratchBuffers(std::vector<VkBuffer>& out, bool& all);
// Frees retired chunks whose frame is done: on every 10th frame, or all of them when forced.
void ReleaseRetiredChunks(RetiredScratchChunks& queue, bool force);

class MetalScratchBuffer
{
public:
    MetalScratchBuffer(int32_t id, uint32_t minChunkSize, int32_t maxFreeChunks, int32_t keepChunks, uint32_t resourceOptions);
    virtual ~MetalScratchBuffer();

    // A block of `size` bytes at a multiple of `alignment` (0: none) in this frame's
    // chunk. Returns the CPU address (null for device-only chunks) and fills `out`.
    // A chunk that cannot be made fails the request: null, `out` left empty.
    void* Allocate(uint32_t size, ScratchAllocation* out, uint32_t alignment);
    // Once per frame: demand statistics and trimming.
    void UpdateFrame();
    void Reset();

    const char* GetLabel() const { return m_Label; }
    int32_t GetTargetChunks() const { return m_TargetChunks; }
    size_t GetFreeChunkCount() const { return m_FreeChunks.size(); }
    bool HasCurrentChunk() const { return m_Current != nullptr; }
    uint32_t GetCurrentChunkSize() const { return m_Current != nullptr ? m_Current->size : 0; }
    // Chunk buffers created so far (new chunks and replaced buffers).
    int32_t GetCreatedBufferCount() const { return m_CreatedBuffers; }
    // The labels the chunk buffers got, newest last (as the debugger shows them).
    const char* GetLastChunkLabel() const { return m_LastChunkLabel; }
    // Makes the next `count` buffer creations fail, as a device out of memory does.
    static void FailNextChunkCreations(int32_t count);

private:
    bool AcquireChunk(uint32_t size);
    bool MakeChunkBuffer(ScratchChunk& chunk, uint32_t size);
    static void FreeChunk(ScratchChunk* chunk);
    static bool IsDone(const ScratchChunk& chunk);

    int32_t m_Id;
    uint32_t m_ResourceOptions;
    char m_Label[32];
    char m_LastChunkLabel[48] = {};
    int32_t m_LabelCounter = -1;
    int32_t m_LastUpdateFrame = -1;
    uint32_t m_MinChunkSize;
    int32_t m_MaxFreeChunks;
    int32_t m_KeepChunks;
    int32_t m_TargetChunks = 0;
    int32_t m_Samples = 0;
    int32_t m_TotalAcquisitions = 0;
    int32_t m_FrameAcquisitions = 0;
    int32_t m_Average = 0;
    double m_WindowStart = 0.0;
    int32_t m_TrimFrames = 0;
    int32_t m_SmallestReusable;
    int32_t m_CreatedBuffers = 0;
    ScratchChunk* m_Current = nullptr;
    std::deque<ScratchChunk*> m_FreeChunks;
    Mutex m_Mutex;
};
