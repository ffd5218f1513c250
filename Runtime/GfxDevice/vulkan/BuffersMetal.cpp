/*
 * Gives the device's buffers their memory and lets the CPU rewrite them while the GPU may still
 * read older contents. Initialize makes the first page; Map either returns the current page or,
 * for a versioned buffer still in use, copies it to another page and switches to that one. Unmap
 * and MarkUsed stamp the current page with the frame number, and comparing that stamp with the
 * completed frame decides whether a page can be reused or freed. WrapScratch instead points a
 * buffer at borrowed scratch memory, which is neither versioned nor freed here.
 */
#include "Runtime/GfxDevice/vulkan/BuffersMetal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Runtime/Logging/LogAssert.h"

// Creates the buffer, then allocates, binds and maps its memory, undoing the earlier steps if a
// later one fails. `contents` is written only on success. Coherent memory is requested so that CPU
// writes need no explicit flush.
bool MakeMappedMetalBuffer(uint64_t size, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory, uint8_t*& contents)
{
    const VkDevice device = GetMetalGlobals().device;
    if (device == VK_NULL_HANDLE)
        return false;
    VkBufferCreateInfo info = MakeVk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS)
    {
        buffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, buffer, &requirements);
    const int32_t type = FindMetalMemoryType(requirements.memoryTypeBits,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo allocate = MakeVk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = uint32_t(type);
    // Cleared before the attempt so that the cleanup can tell whether an allocation was made.
    memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    // The type test comes first, so a negative index never reaches the allocation.
    if (type < 0 || vkAllocateMemory(device, &allocate, nullptr, &memory) != VK_SUCCESS ||
        vkBindBufferMemory(device, buffer, memory, 0) != VK_SUCCESS ||
        vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS)
    {
        if (memory != VK_NULL_HANDLE)
            vkFreeMemory(device, memory, nullptr);
        vkDestroyBuffer(device, buffer, nullptr);
        buffer = VK_NULL_HANDLE;
        memory = VK_NULL_HANDLE;
        return false;
    }
    contents = static_cast<uint8_t*>(mapped);
    return true;
}

namespace
{
bool MakePage(BufferPageMetal& page, uint64_t size)
{
    return MakeMappedMetalBuffer(size,
        VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
            VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT,
        page.buffer, page.memory, page.contents);
}

// The comparison is strict: with a completed number of 8, a page stamped 7 is done and one stamped
// 8 is not.
bool PageIsDone(const BufferPageMetal& page) { return page.frame < MetalCompletedFrameNumber.load(std::memory_order_relaxed); }
}

// The offset is tested first so the subtraction cannot wrap. With 100 bytes available, a read of
// 20 at 90 gives 10, and one at 100 gives 0.
uint64_t ClampBufferRead(uint64_t available, uint64_t offset, uint64_t size)
{
    if (offset >= available)
        return 0;
    return std::min(size, available - offset);
}

// Takes ownership of the page: its Vulkan handles move into a chunk and the page object is
// deleted. The chunk is freed at once if its frame has completed, otherwise it is queued under the
// queue's lock.
void BufferMetal::RetirePage(BufferPageMetal* page)
{
    if (page == nullptr)
        return;
    // A page the GPU may still read goes to the device's deferred-release queue.
    ScratchChunk* chunk = new ScratchChunk();
    chunk->buffer = page->buffer;
    chunk->memory = page->memory;
    chunk->frame = page->frame;
    delete page;
    if (chunk->frame < MetalCompletedFrameNumber.load())
    {
        FreeScratchChunk(chunk);
        return;
    }
    RetiredScratchChunks& retired = GetRetiredScratchChunks();
    Mutex::AutoLock lock(retired.mutex);
    retired.chunks.push_back(chunk);
}

// Leaves `desc`, `name` and `pageSize` alone, so Initialize can call it first and then build from
// the description.
void BufferMetal::Release()
{
    // A scratch chunk is recycled by its scratch buffer once the GPU is done with its frame.
    if (current != &scratchView)
        RetirePage(current);
    current = nullptr;
    scratchView = BufferPageMetal();
    for (BufferPageMetal* page : freePages)
        RetirePage(page);
    freePages.clear();
    mappedOffset = mappedLength = -1;
    contentsCarried = 0;
    lastGPUWrite = lastCounterWrite = 0;
    gpuWritten = 0;
    dataOffset = 0;
}

// Prefers a ring page whose frame has completed and makes a new one otherwise. The page leaves the
// ring and belongs to the caller, its contents stale or unwritten. Release empties the ring before
// `pageSize` changes, so the pages in it share one size.
BufferPageMetal* BufferMetal::TakePage()
{
    for (auto it = freePages.begin(); it != freePages.end(); ++it)
        if (PageIsDone(**it))
        {
            BufferPageMetal* page = *it;
            freePages.erase(it);
            return page;
        }
    BufferPageMetal* page = new BufferPageMetal();
    if (!MakePage(*page, pageSize))
    {
        delete page;
        return nullptr;
    }
    ++pagesCreated;
    return page;
}

bool BufferMetal::Initialize(const void* data)
{
    Release();
    wrapsScratch = 0;
    uint64_t size = desc.size;
    if (size == 0)
    {
        LogString("Metal: buffer with 0 size was requested");
        // Only the local size becomes 1; `desc.size` stays 0, so no initial data is copied.
        size = 1;
    }
    hasCounter = (desc.target & kMetalBufferCounterMask) != 0;
    compute = (desc.target & kMetalBufferComputeMask) != 0;
    // An unversioned buffer is written in place by Map even while the GPU may be reading it.
    versioned = compute || (desc.mode != 0 && desc.mode != kMetalBufferUsageDirect);
    // The counter sits at the start; the data begins at the largest storage-buffer
    // offset alignment a device may ask for, so the data can be bound on its own.
    dataOffset = compute ? kMetalBufferComputeDataOffset : 0;
    // Index buffers hold whole 32-bit words: a patch kernel reading 16-bit indices as
    // words reaches the last one.
    if (desc.target & kGfxBufferTargetIndex)
        size = (size + 3) & ~uint64_t(3);
    pageSize = size + dataOffset;
    current = TakePage();
    if (current == nullptr)
    {
        ErrorString("Metal: buffer storage could not be made");
        return false;
    }
    // New memory has undefined contents, so this clears the counter area and the rounded-up tail,
    // which the copy below does not reach.
    std::memset(current->contents, 0, size_t(pageSize));
    if (data != nullptr)
        std::memcpy(current->contents + dataOffset, data, size_t(std::min<uint64_t>(desc.size, size)));
    current->frame = MetalFrameNumber.load();
    if (compute || (desc.target & kGfxBufferTargetConstant))
    {
        char label[32];
        std::snprintf(label, sizeof(label), "Compute_%u", desc.usage);
        if (name.empty())
            name = label;
        ApplyLabel();
    }
    return true;
}

// `contents` points at the start of the scratch memory, so `pageSize` has to include the offset: a
// chunk of 512 bytes at 1024 gives a page size of 1536. Clearing `versioned` keeps Map from
// swapping the borrowed page for an owned one. An empty allocation leaves `current` null, and Map
// then returns null.
void BufferMetal::WrapScratch(const ScratchAllocation& allocation)
{
    Release();
    wrapsScratch = 1;
    versioned = 0;
    hasCounter = compute = 0;
    desc.size = allocation.size;
    if (allocation.buffer == VK_NULL_HANDLE || allocation.contents == nullptr)
    {
        pageSize = 0;
        return;
    }
    scratchView.buffer = allocation.buffer;
    scratchView.contents = allocation.contents;  // the chunk's start: the data lies at dataOffset
    scratchView.frame = allocation.frame;
    dataOffset = allocation.offset;
    pageSize = uint64_t(allocation.offset) + allocation.size;
    current = &scratchView;
}

MetalDynamicVBOScratchMemory::~MetalDynamicVBOScratchMemory()
{
    m_Allocation.buffer = VK_NULL_HANDLE;
}

// A zero size or a missing scratch buffer gives an empty allocation. The buffer is wrapped around
// it all the same, so it loses its former storage and the call returns false.
bool MetalDynamicVBOScratchMemory::AcquireChunk(GfxBuffer* buffer, uint32_t size)
{
    m_RequestedSize = size;
    m_Allocation = ScratchAllocation();
    if (m_ScratchBuffer != nullptr && size != 0)
        m_ScratchBuffer->Allocate(size, &m_Allocation, 64);
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b != nullptr)
        b->WrapScratch(m_Allocation);
    return m_Allocation.buffer != VK_NULL_HANDLE && m_Allocation.contents != nullptr;
}

// Only one mapping may be open at a time; a second call returns null until Unmap. With a page size
// of 1280, offset 256 and length 0 map the remaining 1024 bytes.
uint8_t* BufferMetal::Map(uint64_t offset, uint64_t length)
{
    if (current == nullptr || mappedOffset >= 0)
        return nullptr;
    if (offset > pageSize)
        return nullptr;
    if (length == 0)
        length = pageSize - offset;
    // Comparing with the remainder avoids the overflow that `offset + length` could have.
    if (length > pageSize - offset)
        return nullptr;
    if (versioned && !PageIsDone(*current))
    {
        BufferPageMetal* next = TakePage();
        if (next == nullptr)
            return nullptr;
        // The whole page is copied because the caller may rewrite just a part of it.
        std::memcpy(next->contents, current->contents, size_t(pageSize));
        contentsCarried = 1;
        // The old page stays in the ring; it is free again once its frame completed.
        freePages.push_back(current);
        current = next;
        // The new page has its own VkBuffer, which does not carry the name yet.
        ApplyLabel();
    }
    mappedOffset = int64_t(offset);
    mappedLength = int64_t(length);
    return current->contents + offset;
}

void BufferMetal::Unmap(uint64_t)
{
    // Stamped at the end of the write, so a later Map in the same frame moves to another page if
    // the buffer is versioned.
    if (current != nullptr)
        current->frame = MetalFrameNumber.load();
    mappedOffset = mappedLength = -1;
    contentsCarried = 0;
}

// Has to accompany a GPU use; without the stamp, Map could overwrite the page while it is being
// read.
void BufferMetal::MarkUsed()
{
    if (current != nullptr)
        current->frame = MetalFrameNumber.load();
}

void BufferMetal::ApplyLabel()
{
    if (current != nullptr && !name.empty())
        SetMetalObjectName(VK_OBJECT_TYPE_BUFFER, uint64_t(current->buffer), name.c_str());
}
