#pragma once
// GPU buffers of the Vulkan device. All storage is host-visible. A buffer whose
// contents change keeps a ring of same-sized pages: every GPU use and every
// finished write stamps the current page with the frame number, and a write goes
// in place only once the GPU completed that frame, else it moves to a free page
// (or a new one) and carries the old contents over. Compute buffers keep a
// 32-bit counter ahead of their data.
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/MetalScratchBuffer.h"

enum
{
    kMetalBufferComputeMask = 0x1F0,   // the compute-visible kinds
    kMetalBufferCounterMask = 0xC0,    // kinds with a counter ahead of the data
    kMetalBufferUsageDirect = 4,       // written directly from the main thread
    kMetalBufferComputeDataOffset = 256,  // where a compute buffer's data starts (its counter before it)
};

struct BufferPageMetal
{
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint8_t* contents = nullptr;
    int32_t frame = -1;  // last frame that used it (-1: never)
};

class GfxDeviceMetal;
class MetalScratchBuffer;

// Hands a dynamic geometry buffer one chunk of the frame's scratch buffer after another.
class MetalDynamicVBOScratchMemory : public DynamicVBOScratchMemory
{
public:
    explicit MetalDynamicVBOScratchMemory(MetalScratchBuffer* scratch) : m_ScratchBuffer(scratch) {}
    ~MetalDynamicVBOScratchMemory() override;
    bool AcquireChunk(GfxBuffer* buffer, uint32_t size) override;
    const ScratchAllocation& GetAllocation() const { return m_Allocation; }

private:
    MetalScratchBuffer* m_ScratchBuffer;
    ScratchAllocation m_Allocation;
    uint32_t m_RequestedSize = 0;
};

struct BufferMetal : GfxBuffer
{
    GfxDeviceMetal* device = nullptr;
    BufferPageMetal* current = nullptr;
    std::vector<BufferPageMetal*> freePages;
    int64_t mappedOffset = -1;
    int64_t mappedLength = -1;
    uint8_t contentsCarried = 0;
    uint8_t versioned = 0;
    uint8_t hasCounter = 0;
    uint8_t compute = 0;
    uint8_t gpuWritten = 0;
    uint8_t wrapsScratch = 0;       // memory borrowed chunk by chunk from a scratch buffer
    // Where the data starts in the page: past a compute buffer's counter, or at a
    // scratch chunk's offset in its scratch buffer.
    uint64_t dataOffset = 0;
    uint64_t pageSize = 0;
    uint64_t lastGPUWrite = 0;      // submission serial of the last GPU write (0: none)
    uint64_t lastCounterWrite = 0;
    int32_t pagesCreated = 0;
    uint32_t sheetHandle = 0;       // what a property sheet names a storage buffer by (0: not one)
    std::string name;
    BufferPageMetal scratchView;    // the current chunk, not owned

    ~BufferMetal() override { Release(); }
    bool Initialize(const void* data);
    // Points the buffer at a scratch chunk (the chunk's memory stays the scratch buffer's).
    void WrapScratch(const ScratchAllocation& allocation);
    void Release();
    // A CPU pointer to [offset, offset + length) of the data region with the page
    // header included (length 0: to the end); null when the range lies outside.
    uint8_t* Map(uint64_t offset, uint64_t length);
    void Unmap(uint64_t bytesWritten);
    void ApplyLabel();
    // Stamps the current page with the frame number (a GPU use).
    void MarkUsed();
    VkBuffer GetVkBuffer() const { return current != nullptr ? current->buffer : VK_NULL_HANDLE; }
    size_t GetPageCount() const { return (current != nullptr ? 1 : 0) + freePages.size(); }

private:
    BufferPageMetal* TakePage();
    static void RetirePage(BufferPageMetal* page);
};

// How many bytes a read of `size` at `offset` may copy from `available` bytes (never underflows).
uint64_t ClampBufferRead(uint64_t available, uint64_t offset, uint64_t size);

// A host-visible, coherent buffer mapped for its whole life; on failure nothing is left made.
bool MakeMappedMetalBuffer(uint64_t size, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory, uint8_t*& contents);
