/*
 * Suballocates device-local Vulkan memory so that many images or buffers share one VkDeviceMemory
 * block. An allocation derives a size class and a use, looks for a heap of the same kind with
 * enough room, creates one if there is none, and carves an aligned range out of that heap's free
 * map. Images are bound straight to the memory, while buffer callers get an offset into the heap's
 * own VkBuffer. Released ranges merge back into the free map, temporaries once their frame has
 * completed, and Purge later destroys heaps with nothing in use. One recursive mutex guards the
 * heap list and free maps, except in the destructor.
 */
#include "Runtime/GfxDevice/vulkan/MetalHeapAllocator.h"

#include <algorithm>

// While each range is given back exactly once, `used` plus the lengths in `freeRanges` equals
// `size`. A null `buffer` marks an image heap, which is how FindHeap tells the two kinds apart.
// The struct has no destructor of its own, so whoever deletes it must destroy the Vulkan handles
// first.
struct MetalHeap
{
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;  // a buffer heap's buffer over all its memory
    VkDeviceSize size = 0;
    VkDeviceSize used = 0;
    uint32_t memoryType = 0;
    int sizeClass = 0;
    int use = 0;
    // Set when a range is taken, not when it is given back, so Purge counts idle frames from the
    // last allocation.
    int32_t lastUseFrame = 0;
    std::map<VkDeviceSize, VkDeviceSize> freeRanges;  // offset -> size, never touching

    // Largest length Take could serve at this alignment. A free range at 100 of length 1000 with
    // alignment 256 starts at 256 and loses 156 bytes, which leaves 844. `alignment` must not be
    // 0, because it is a divisor; both allocation methods clamp it to at least 1.
    VkDeviceSize MaxAvailable(VkDeviceSize alignment) const
    {
        VkDeviceSize best = 0;
        for (const auto& [offset, length] : freeRanges)
        {
            const VkDeviceSize start = (offset + alignment - 1) / alignment * alignment;
            // The padding is compared first, since subtracting a larger padding from the unsigned
            // length would wrap to a huge value.
            if (start - offset < length)
                best = std::max(best, length - (start - offset));
        }
        return best;
    }

    // First fit from the lowest offset. With a free range at 100 of length 1000, a request for 512
    // at alignment 256 returns 256 and leaves two free pieces: 156 bytes at 100 and 332 bytes at
    // 768. The skipped padding therefore stays available to smaller requests.
    bool Take(VkDeviceSize length, VkDeviceSize alignment, VkDeviceSize& out)
    {
        for (auto it = freeRanges.begin(); it != freeRanges.end(); ++it)
        {
            // Copied out of the node because the erase below invalidates `it`.
            const VkDeviceSize offset = it->first, room = it->second;
            const VkDeviceSize start = (offset + alignment - 1) / alignment * alignment;
            if (start - offset >= room || room - (start - offset) < length)
                continue;
            freeRanges.erase(it);
            if (start > offset)
                freeRanges[offset] = start - offset;
            if (start + length < offset + room)
                freeRanges[start + length] = offset + room - (start + length);
            used += length;
            out = start;
            return true;
        }
        return false;
    }

    // Merges the range with the neighbours it touches, so that no two free ranges are ever
    // adjacent. With 0..16 and 48..64 free, giving back offset 16, length 32 first absorbs the
    // range at 48 and then extends the one at 0 to a single range of 64.
    void Give(VkDeviceSize offset, VkDeviceSize length)
    {
        used -= std::min(used, length);
        auto next = freeRanges.lower_bound(offset);
        if (next != freeRanges.end() && offset + length == next->first)
        {
            length += next->second;
            next = freeRanges.erase(next);
        }
        if (next != freeRanges.begin())
        {
            // `next` is now the first free range behind the given one, so its predecessor is the
            // only range that can end at `offset`.
            auto previous = std::prev(next);
            if (previous->first + previous->second == offset)
            {
                previous->second += length;
                return;
            }
        }
        freeRanges[offset] = length;
    }
};

namespace
{
const VkDeviceSize kKiB = 1024, kMiB = 1024 * 1024;
// Inclusive upper limits: 16 KiB is still class 0, one byte more is class 1, and anything above 64
// MiB gets the last class, which has no entry here.
const VkDeviceSize kClassLimits[MetalHeapAllocator::kSizeClasses - 1] = {16 * kKiB, 64 * kKiB, 256 * kKiB, kMiB, 4 * kMiB,
    16 * kMiB, 64 * kMiB};
// Indexed by the same class as kClassLimits. Each heap is at least twice its class limit, so at
// least two of the largest resources of a class fit: 128 MiB for 64 MiB, and 64 times the limit
// for class 0.
const VkDeviceSize kClassHeapSizes[MetalHeapAllocator::kSizeClasses - 1] = {kMiB, 2 * kMiB, 2 * kMiB, 4 * kMiB, 12 * kMiB,
    32 * kMiB, 128 * kMiB};
}

int MetalHeapAllocator::SizeClassFor(VkDeviceSize size)
{
    for (int c = 0; c < kSizeClasses - 1; ++c)
        if (size <= kClassLimits[c])
            return c;
    return kSizeClasses - 1;
}

VkDeviceSize MetalHeapAllocator::HeapSizeFor(int sizeClass, VkDeviceSize size)
{
    return sizeClass >= 0 && sizeClass < kSizeClasses - 1 ? kClassHeapSizes[sizeClass] : size;
}

int MetalHeapAllocator::TextureUse(VkImageUsageFlags usage, bool temporary)
{
    if (temporary)
        return 2;
    // Any one of these usages is enough for use 1. FindHeap never mixes uses, so images the GPU
    // writes lie in other heaps than those that are only sampled or copied.
    const VkImageUsageFlags written =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
    return (usage & written) != 0 ? 1 : 0;
}

// Destroys heaps even if ranges are still in use and takes no lock, so no other thread may be
// using the allocator and the GPU must have finished with the resources in it.
MetalHeapAllocator::~MetalHeapAllocator()
{
    for (MetalHeap* heap : m_Heaps)
    {
        if (heap->buffer != VK_NULL_HANDLE)
            vkDestroyBuffer(GetMetalGlobals().device, heap->buffer, nullptr);
        if (heap->memory != VK_NULL_HANDLE)
            vkFreeMemory(GetMetalGlobals().device, heap->memory, nullptr);
        delete heap;
    }
}

// Expects m_Mutex to be held by the caller. A heap it returns is certain to satisfy Take with the
// same size and alignment, because MaxAvailable does the same rounding.
MetalHeap* MetalHeapAllocator::FindHeap(bool buffers, uint32_t memoryType, int sizeClass, int use, VkDeviceSize size, VkDeviceSize alignment)
{
    // A class-7 resource has a heap of its own; other classes look one class up as well.
    if (sizeClass == kSizeClasses - 1)
        return nullptr;
    // Temporaries stay within their own class. Class 6 does too, as the next class holds heaps
    // sized for a single resource. A class 1 texture, for example, may also land in a class 2
    // heap.
    const int lastClass = use == 2 || sizeClass > 5 ? sizeClass : sizeClass + 1;
    for (int c = sizeClass; c <= lastClass; ++c)
        for (MetalHeap* heap : m_Heaps)
            if ((heap->buffer != VK_NULL_HANDLE) == buffers && heap->memoryType == memoryType && heap->sizeClass == c &&
                heap->use == use && heap->MaxAvailable(alignment) >= size)
                return heap;
    return nullptr;
}

bool MetalHeapAllocator::AllocateTexture(VkImage image, VkImageUsageFlags usage, int32_t frame, MetalHeapRange& out)
{
    out = MetalHeapRange {nullptr, 0, 0};
    if (!m_Enabled || image == VK_NULL_HANDLE)
        return false;
    const VkDevice device = GetMetalGlobals().device;
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device, image, &requirements);
    const int32_t type = FindMetalMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0)
        return false;
    const VkDeviceSize alignment = std::max<VkDeviceSize>(1, requirements.alignment);
    const int sizeClass = SizeClassFor(requirements.size);
    const int use = TextureUse(usage, false);
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    MetalHeap* heap = FindHeap(false, uint32_t(type), sizeClass, use, requirements.size, alignment);
    if (heap == nullptr)
    {
        heap = new MetalHeap();
        heap->size = HeapSizeFor(sizeClass, requirements.size);
        heap->memoryType = uint32_t(type);
        heap->sizeClass = sizeClass;
        heap->use = use;
        VkMemoryAllocateInfo allocate = MakeVk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        allocate.allocationSize = heap->size;
        allocate.memoryTypeIndex = uint32_t(type);
        // The heap joins m_Heaps only after this succeeds, so a failed allocation leaves nothing
        // behind for other calls to find.
        if (vkAllocateMemory(device, &allocate, nullptr, &heap->memory) != VK_SUCCESS)
        {
            delete heap;
            return false;
        }
        heap->freeRanges[0] = heap->size;
        m_Heaps.push_back(heap);
    }
    VkDeviceSize offset = 0;
    if (!heap->Take(requirements.size, alignment, offset))
        return false;
    // If the bind fails the range goes back, but a heap created just now stays in the list; being
    // empty, it can serve a later request or be dropped by Purge.
    if (vkBindImageMemory(device, image, heap->memory, offset) != VK_SUCCESS)
    {
        heap->Give(offset, requirements.size);
        return false;
    }
    heap->lastUseFrame = frame;
    out = MetalHeapRange {heap, offset, requirements.size};
    return true;
}

// Works for any range, buffers included. The range is reset to a null heap, so a second call with
// the same variable does nothing, but another copy of it would give the room back twice.
void MetalHeapAllocator::ReleaseTexture(MetalHeapRange& range)
{
    if (range.heap == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    range.heap->Give(range.offset, range.size);
    range = MetalHeapRange {nullptr, 0, 0};
}

namespace
{
const VkBufferUsageFlags kHeapBufferUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
}

// Called with m_Mutex held. Returns null on failure, after undoing whatever had been created.
MetalHeap* MetalHeapAllocator::MakeBufferHeap(int sizeClass, int use, VkDeviceSize length)
{
    const VkDevice device = GetMetalGlobals().device;
    MetalHeap* heap = new MetalHeap();
    heap->size = HeapSizeFor(sizeClass, length);
    heap->sizeClass = sizeClass;
    heap->use = use;
    VkBufferCreateInfo info = MakeVk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = heap->size;
    info.usage = kHeapBufferUsage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkMemoryRequirements requirements {};
    // Stays -1 when the buffer cannot be created, which sends that case through the shared cleanup
    // below; the test of `type` comes first there, so the invalid index never reaches
    // vkAllocateMemory.
    int32_t type = -1;
    if (vkCreateBuffer(device, &info, nullptr, &heap->buffer) == VK_SUCCESS)
    {
        vkGetBufferMemoryRequirements(device, heap->buffer, &requirements);
        type = FindMetalMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    }
    VkMemoryAllocateInfo allocate = MakeVk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = uint32_t(type);
    if (type < 0 || vkAllocateMemory(device, &allocate, nullptr, &heap->memory) != VK_SUCCESS ||
        vkBindBufferMemory(device, heap->buffer, heap->memory, 0) != VK_SUCCESS)
    {
        if (heap->memory != VK_NULL_HANDLE)
            vkFreeMemory(device, heap->memory, nullptr);
        if (heap->buffer != VK_NULL_HANDLE)
            vkDestroyBuffer(device, heap->buffer, nullptr);
        delete heap;
        return nullptr;
    }
    heap->memoryType = uint32_t(type);
    // Ranges are offsets into the buffer, so only its own size is free, even if the driver asked
    // for a larger allocation.
    heap->freeRanges[0] = heap->size;
    m_Heaps.push_back(heap);
    return heap;
}

bool MetalHeapAllocator::AllocateBuffer(VkDeviceSize length, VkDeviceSize alignment, int32_t frame, MetalHeapBuffer& out, bool temporary)
{
    out = MetalHeapBuffer();
    if (!m_Enabled || length == 0)
        return false;
    alignment = std::max<VkDeviceSize>(1, alignment);
    const int sizeClass = SizeClassFor(length);
    const int use = temporary ? 2 : 0;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Every buffer heap of one device holds the same memory type: the first one's.
    MetalHeap* heap = nullptr;
    // The first buffer heap supplies the memory type to search for; with no buffer heap yet, the
    // search is skipped and one is created. A temporary of 20000 bytes is class 1 and would get a
    // new 2 MiB heap.
    for (MetalHeap* h : m_Heaps)
        if (h->buffer != VK_NULL_HANDLE)
        {
            heap = FindHeap(true, h->memoryType, sizeClass, use, length, alignment);
            break;
        }
    if (heap == nullptr)
        heap = MakeBufferHeap(sizeClass, use, length);
    VkDeviceSize offset = 0;
    if (heap == nullptr || !heap->Take(length, alignment, offset))
        return false;
    heap->lastUseFrame = frame;
    out.buffer = heap->buffer;
    out.range = MetalHeapRange {heap, offset, length};
    // The queue keeps its own copy of the range and gives it back later, so the caller must not
    // release a temporary itself.
    if (temporary)
        m_Temporaries.push_back({out.range, frame});
    return true;
}

// Stops at the first entry of a later frame, so it relies on temporaries being queued in frame
// order: an older entry behind a newer one would wait for it. ReleaseTexture locks the mutex
// again, which is why it is recursive.
void MetalHeapAllocator::MakeTemporariesAliasable(int32_t completedFrame)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    while (!m_Temporaries.empty() && m_Temporaries.front().frame <= completedFrame)
    {
        ReleaseTexture(m_Temporaries.front().range);  // gives any range's room back
        m_Temporaries.pop_front();
    }
}

size_t MetalHeapAllocator::GetTemporaryCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Temporaries.size();
}

bool MetalHeapAllocator::Purge(bool force, int32_t frame)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    bool buffers = false;
    for (auto it = m_Heaps.begin(); it != m_Heaps.end();)
    {
        MetalHeap* heap = *it;
        // A heap last used in frame 100 counts as idle from frame 161 on. `force` only skips this
        // wait; a heap with room in use is kept regardless.
        const bool idle = heap->sizeClass == kSizeClasses - 1 || frame - heap->lastUseFrame > kIdleFrames || force;
        if (idle && heap->used == 0)
        {
            if (heap->buffer != VK_NULL_HANDLE)
            {
                vkDestroyBuffer(GetMetalGlobals().device, heap->buffer, nullptr);
                buffers = true;
            }
            vkFreeMemory(GetMetalGlobals().device, heap->memory, nullptr);
            delete heap;
            it = m_Heaps.erase(it);
        }
        else
            ++it;
    }
    return buffers;
}

size_t MetalHeapAllocator::GetHeapCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Heaps.size();
}

VkDeviceSize MetalHeapAllocator::GetHeapSize(const MetalHeapRange& range) { return range.heap != nullptr ? range.heap->size : 0; }
VkDeviceSize MetalHeapAllocator::GetHeapUsedSize(const MetalHeapRange& range) { return range.heap != nullptr ? range.heap->used : 0; }
