#pragma once
// Render surfaces' images and the buffers of a frame's temporaries placed in shared
// device-memory blocks ("heaps") instead of one allocation each: heaps are kept by
// memory kind, size class and use, their free room is reused, and heaps that stay
// empty are dropped at a frame boundary.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"

struct MetalHeap;

// Where a resource lies in a heap; a null heap: the resource has its own memory.
struct MetalHeapRange
{
    MetalHeap* heap;
    VkDeviceSize offset;
    VkDeviceSize size;
};

// A buffer's room in a heap: a range of the heap's own buffer, which spans its memory.
struct MetalHeapBuffer
{
    VkBuffer buffer = VK_NULL_HANDLE;
    MetalHeapRange range {nullptr, 0, 0};
};

class MetalHeapAllocator
{
public:
    enum { kSizeClasses = 8, kUses = 3, kIdleFrames = 60 };
    // The first class whose limit holds `size` (16 KiB, 64 KiB, 256 KiB, 1, 4, 16, 64 MiB, larger).
    static int SizeClassFor(VkDeviceSize size);
    // A new heap's size for the class (class 7: exactly the resource's size).
    static VkDeviceSize HeapSizeFor(int sizeClass, VkDeviceSize size);
    // 2 a temporary, 1 written by the GPU (render target, storage), else 0.
    static int TextureUse(VkImageUsageFlags usage, bool temporary);

    explicit MetalHeapAllocator(bool enabled) : m_Enabled(enabled) {}
    ~MetalHeapAllocator();
    MetalHeapAllocator(const MetalHeapAllocator&) = delete;
    MetalHeapAllocator& operator=(const MetalHeapAllocator&) = delete;

    // Binds the image to room in a heap of device-local memory (a new heap when none has
    // room); false, with nothing bound, when heaps are off or no heap can be had: the
    // caller then gives the image memory of its own.
    bool AllocateTexture(VkImage image, VkImageUsageFlags usage, int32_t frame, MetalHeapRange& out);
    // Gives a destroyed image's room back to its heap.
    void ReleaseTexture(MetalHeapRange& range);
    // Room of `length` bytes at a multiple of `alignment` in a buffer heap (storage use, for
    // the GPU alone); false when heaps are off or none can be had. A temporary is queued
    // to become aliasable at the end of the frame `frame`.
    bool AllocateBuffer(VkDeviceSize length, VkDeviceSize alignment, int32_t frame, MetalHeapBuffer& out, bool temporary);
    // The temporaries of frames the GPU completed (up to `completedFrame`) give their room
    // back: later temporaries alias it. A frame still in flight keeps its room.
    void MakeTemporariesAliasable(int32_t completedFrame);
    size_t GetTemporaryCount() const;
    // Drops empty heaps: those of class 7 or unused for more than 60 frames, or all with
    // `force`. True when a buffer heap went (descriptors naming its buffer are stale).
    bool Purge(bool force, int32_t frame);

    size_t GetHeapCount() const;
    // Test access: the size of the heap a range lies in, and the room still used in it.
    static VkDeviceSize GetHeapSize(const MetalHeapRange& range);
    static VkDeviceSize GetHeapUsedSize(const MetalHeapRange& range);

private:
    MetalHeap* FindHeap(bool buffers, uint32_t memoryType, int sizeClass, int use, VkDeviceSize size, VkDeviceSize alignment);
    MetalHeap* MakeBufferHeap(int sizeClass, int use, VkDeviceSize length);

    struct Temporary
    {
        MetalHeapRange range;
        int32_t frame;
    };
    mutable std::recursive_mutex m_Mutex;
    bool m_Enabled;
    std::vector<MetalHeap*> m_Heaps;
    std::deque<Temporary> m_Temporaries;
};
