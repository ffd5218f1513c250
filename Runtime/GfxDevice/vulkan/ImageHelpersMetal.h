#pragma once
// Image helpers the device's files share: aspects, full barriers, images with memory
// of their own, views.
#include <algorithm>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"

namespace imagesmetal
{
inline VkImageAspectFlags AspectOf(VkFormat format)
{
    VkImageAspectFlags aspect = 0;
    if (MetalFormatHasDepth(format))
        aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (MetalFormatHasStencil(format))
        aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    return aspect != 0 ? aspect : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT);
}

// The slices of a texture or a surface of a dimension: a cube's six faces, a 2D
// array's layers, else one (a volume's depth is not slices).
inline uint32_t GetSliceCount(int32_t dimension, uint32_t arrayLength)
{
    return dimension == 4 ? 6u : dimension == 5 ? arrayLength : 1u;
}

// What an image of a texture or a surface is made as: its size, levels, samples and
// dimension (2 2D, 3 volume, 4 cube, 5 2D array; layers of a cube or an array).
struct TextureDescriptorRecordMetal
{
    uint32_t width = 1, height = 1, depth = 1, layers = 1, mipCount = 1, sampleCount = 1;
    int32_t dimension = 2;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageUsageFlags usage = 0;
};

// The image description of a record: the image type from the dimension, a volume's
// depth, the layers of a cube or an array, cube images made cube-compatible.
inline VkImageCreateInfo FillTextureDescriptor(const TextureDescriptorRecordMetal& record)
{
    VkImageCreateInfo info = MakeVk<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = record.dimension == 3 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = record.format;
    info.extent = {record.width, record.height, record.dimension == 3 ? std::max<uint32_t>(1, record.depth) : 1u};
    info.mipLevels = std::max<uint32_t>(1, record.mipCount);
    info.arrayLayers = record.dimension == 3 ? 1u : std::max<uint32_t>(1, record.layers);
    info.samples = VkSampleCountFlagBits(std::max<uint32_t>(1, record.sampleCount));
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = record.usage;
    if (record.dimension == 4)
        info.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return info;
}

// The creation flag of surfaces that kernels and fragment programs may write.
constexpr uint32_t kSurfaceRandomWriteMetal = 0x10;

// The samples a surface's main image has (bit 2 of the device's flags: single-sampled for now).
inline uint32_t SurfaceImageSamples(const RenderSurfaceMetal* s)
{
    return (s->metalFlags & 4) != 0 ? 1u : std::max<uint32_t>(1, s->samples);
}

inline void Barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
    uint32_t baseMip = 0, uint32_t mips = VK_REMAINING_MIP_LEVELS, uint32_t baseLayer = 0,
    uint32_t layers = VK_REMAINING_ARRAY_LAYERS)
{
    // Full barriers: the device orders every use of an image after the one before it.
    VkImageMemoryBarrier barrier = MakeVk<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, baseMip, mips, baseLayer, layers};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
        nullptr, 1, &barrier);
}

// The image alone (no memory yet); false when the device cannot make it.
inline bool CreateCheckedImage(const VkImageCreateInfo& info, VkImage& image)
{
    const VkDevice device = GetMetalGlobals().device;
    image = VK_NULL_HANDLE;
    // What the device cannot make is refused before it is asked to.
    VkImageFormatProperties limits {};
    if (vkGetPhysicalDeviceImageFormatProperties(GetMetalGlobals().physicalDevice, info.format, info.imageType, info.tiling,
            info.usage, info.flags, &limits) != VK_SUCCESS ||
        info.extent.width > limits.maxExtent.width || info.extent.height > limits.maxExtent.height ||
        info.extent.depth > limits.maxExtent.depth || info.mipLevels > limits.maxMipLevels ||
        info.arrayLayers > limits.maxArrayLayers || (limits.sampleCounts & info.samples) == 0)
        return false;
    if (vkCreateImage(device, &info, nullptr, &image) != VK_SUCCESS)
    {
        image = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Memory of the image's own, bound to it; on failure the image is destroyed.
inline bool BindOwnImageMemory(VkImage& image, VkDeviceMemory& memory)
{
    const VkDevice device = GetMetalGlobals().device;
    memory = VK_NULL_HANDLE;
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device, image, &requirements);
    const int32_t type = FindMetalMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo allocate = MakeVk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = uint32_t(type);
    if (type < 0 || vkAllocateMemory(device, &allocate, nullptr, &memory) != VK_SUCCESS ||
        vkBindImageMemory(device, image, memory, 0) != VK_SUCCESS)
    {
        if (memory != VK_NULL_HANDLE)
            vkFreeMemory(device, memory, nullptr);
        vkDestroyImage(device, image, nullptr);
        image = VK_NULL_HANDLE;
        memory = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// `usage`, when not 0, limits what the view is used for below what its image allows.
inline VkImageView MakeView(VkImage image, VkImageViewType type, VkFormat format, uint32_t mips, uint32_t layers, bool alphaOnly,
    VkImageUsageFlags usage = 0)
{
    VkImageViewCreateInfo info = MakeVk<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    VkImageViewUsageCreateInfo limit = MakeVk<VkImageViewUsageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO);
    limit.usage = usage;
    if (usage != 0)
        info.pNext = &limit;
    info.image = image;
    info.viewType = type;
    info.format = format;
    if (alphaOnly)
        info.components = {VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_R};
    info.subresourceRange = {AspectOf(format), 0, mips, 0, layers};
    VkImageView view = VK_NULL_HANDLE;
    if (vkCreateImageView(GetMetalGlobals().device, &info, nullptr, &view) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return view;
}

inline VkAttachmentLoadOp LoadOpFor(uint8_t loadAction)
{
    switch (loadAction)
    {
        case kLoadActionClear: return VK_ATTACHMENT_LOAD_OP_CLEAR;
        case kLoadActionDontCare: return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        default: return VK_ATTACHMENT_LOAD_OP_LOAD;
    }
}
}
