// Textures made in steps for asynchronous loading: a job makes the image and a
// CPU-visible staging buffer (the texture the CPU writes) on a job thread, writes
// the pixels into the staging buffer, laid out in the device format, on a job
// thread, and the device's thread copies them into the image and enters it under
// its ID. Nothing here touches the device's texture table before that last step.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/GfxDevice/vulkan/MetalScratchBuffer.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

// Levels go into the staging buffer at offsets aligned for any texel block.
static const uint64_t kStagingLevelAlignment = 16;

struct TextureUploadJobMetal : GfxTextureResource
{
    const uint8_t* data = nullptr;  // the caller's pixels (not owned)
    uint64_t dataSize = 0;
    uint64_t sliceSize = 0;  // bytes of one array slice or cube face in the caller's data (0: one slice)
    int32_t width = 0, height = 0, depth = 1;  // depth: a volume's depth or an array's slice count
    int32_t mipCount = 1;
    int32_t dimension = 2;
    int32_t layers = 1;
    uint32_t format = 0;      // the GraphicsFormat the texture is made in
    uint32_t sourceFormat = 0;  // the caller's: a compressed one the device cannot sample is decoded into `format`
    uint32_t dataFormat = 0;  // the layout the device format takes
    VkFormat vkFormat = VK_FORMAT_UNDEFINED;
    StagingBuffer uploadTexture;               // written by the CPU
    std::vector<uint64_t> levelOffsets;        // of each slice's levels in the staging buffer
    VkImage finalTexture = VK_NULL_HANDLE;     // the image that stays
    VkDeviceMemory finalMemory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    bool needsNewEntry = false;
    bool written = false;
    bool noPixels = false;  // an ordinary upload without data: the texture is made empty
    uint32_t flags = 0;
    uint64_t uploadedBytes = 0;
    JobFence uploadFence;
};

namespace
{
struct TextureUploadHandleMetal
{
};

void ReleaseJobObjects(TextureUploadJobMetal& job)
{
    const VkDevice device = GetMetalGlobals().device;
    if (job.view != VK_NULL_HANDLE)
        vkDestroyImageView(device, job.view, nullptr);
    if (job.finalTexture != VK_NULL_HANDLE)
        vkDestroyImage(device, job.finalTexture, nullptr);
    if (job.finalMemory != VK_NULL_HANDLE)
        vkFreeMemory(device, job.finalMemory, nullptr);
    job.view = VK_NULL_HANDLE;
    job.finalTexture = VK_NULL_HANDLE;
    job.finalMemory = VK_NULL_HANDLE;
    job.uploadTexture.Free();
}

// Bytes of one level in the device format: all its depth slices for a volume.
uint64_t JobLevelBytes(const TextureUploadJobMetal& job, int32_t mip)
{
    const uint64_t slices = job.dimension == kTexDim3D ? uint64_t(std::max(1, job.depth >> mip)) : 1;
    return LevelBytes(job.vkFormat, std::max(1, job.width >> mip), std::max(1, job.height >> mip)) * slices;
}

// The format a texture of `format` is made in: itself, or, for a block-compressed
// format the device cannot sample, the uncompressed one it is decoded into.
uint32_t MadeFormat(uint32_t format)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!IsCompressedFormat(format) || caps.IsFormatSupported(int32_t(format), 0, 0))
        return format;
    const uint32_t other = IsFloatFormat(format) ? uint32_t(caps.FindSupportedAlternativeFormat(int32_t(format), 0))
                                                 : (IsSRGBFormat(format) ? 4u : 8u);
    return other != 0 && CanConvertGraphicsFormat(format, other) ? other : format;
}
}

bool GfxDeviceMetal::QueryAsyncTextureCreation(TextureID id, int32_t dimension, int32_t, int32_t, uint32_t, uint8_t outFlags[2])
{
    if (dimension != kTexDim2D)
        return false;
    // An ID that holds a texture stays in use until the new one is done: the caller makes it under a fresh ID.
    outFlags[0] = FindTexture(id) != nullptr ? 1 : 0;
    outFlags[1] = 1;
    return true;
}

TextureUploadJobMetal* GfxDeviceMetal::CreateTextureUploadJob(TextureID id, int32_t dimension, const uint8_t* data, int32_t width,
    int32_t height, uint32_t format, int32_t mipCount, uint32_t flags)
{
    TextureUploadJobMetal* job = new TextureUploadJobMetal();
    job->textureID = id;
    job->dimension = dimension;
    job->data = data;
    job->width = width;
    job->height = height;
    job->format = format;
    job->mipCount = mipCount;
    job->flags = flags;
    return job;
}

bool GfxDeviceMetal::PrepareTextureUploadJob(TextureUploadJobMetal* job, void*& handle)
{
    handle = nullptr;
    if (!PrepareTextureUpload(job))
        return false;
    handle = new TextureUploadHandleMetal();
    return true;
}

bool GfxDeviceMetal::PrepareTextureUpload(TextureUploadJobMetal* job)
{
    if (job == nullptr || job->width <= 0 || job->height <= 0 || job->depth <= 0)
        return false;
    job->sourceFormat = job->format;
    job->format = MadeFormat(job->format);
    if (job->format != job->sourceFormat)
        LogFormatDecompressionWarning(job->sourceFormat);
    job->vkFormat = GetMetalPixelFormat(job->format, job->dataFormat);
    if (job->vkFormat == VK_FORMAT_UNDEFINED || GetMetalFormatBytesPerBlock(job->vkFormat) == 0)
        return false;
    const bool volume = job->dimension == kTexDim3D;
    if (volume && GetMetalFormatBlockSize(job->vkFormat) != 1)
        return false;  // block-compressed volumes have no device form
    job->layers = int32_t(imagesmetal::GetSliceCount(job->dimension, uint32_t(job->depth)));
    // No more levels than the size has.
    const int32_t largest = std::max({job->width, job->height, volume ? job->depth : 1});
    int32_t levels = 1;
    while ((largest >> levels) > 0)
        ++levels;
    job->mipCount = std::clamp(job->mipCount, 1, levels);
    VkImageCreateInfo info = MakeVk<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = volume ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = job->vkFormat;
    info.extent = {uint32_t(job->width), uint32_t(job->height), uint32_t(volume ? job->depth : 1)};
    info.mipLevels = uint32_t(job->mipCount);
    info.arrayLayers = uint32_t(job->layers);
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (job->dimension == kTexDimCube)
        info.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    MetalHeapRange noHeap;
    if (!NewMetalTexture(info, false, job->finalTexture, job->finalMemory, noHeap))
        return false;
    const VkImageViewType viewType = job->dimension == kTexDimCube ? VK_IMAGE_VIEW_TYPE_CUBE
        : volume                                                   ? VK_IMAGE_VIEW_TYPE_3D
        : job->dimension == kTexDim2DArray                         ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                                   : VK_IMAGE_VIEW_TYPE_2D;
    job->view = imagesmetal::MakeView(job->finalTexture, viewType, job->vkFormat, uint32_t(job->mipCount), uint32_t(job->layers),
        job->format == 54);
    uint64_t size = 0;
    for (int32_t slice = 0; slice < job->layers; ++slice)
        for (int32_t m = 0; m < job->mipCount; ++m)
        {
            size = (size + kStagingLevelAlignment - 1) / kStagingLevelAlignment * kStagingLevelAlignment;
            job->levelOffsets.push_back(size);
            size += JobLevelBytes(*job, m);
        }
    if (job->view == VK_NULL_HANDLE || (!job->noPixels && !job->uploadTexture.Make(size)))
    {
        ReleaseJobObjects(*job);
        return false;
    }
    return true;
}

void GfxDeviceMetal::RunTextureUploadJob(TextureUploadJobMetal* job)
{
    UploadTextureData(job);
}

void GfxDeviceMetal::UploadTextureData(TextureUploadJobMetal* job)
{
    if (job == nullptr || job->uploadTexture.contents == nullptr || job->data == nullptr)
        return;
    uint64_t expected = 0;
    for (int32_t m = 0; m < job->mipCount; ++m)
        expected += JobLevelBytes(*job, m);
    // Each array slice (cube face) holds its whole mip chain, one slice after the other.
    const uint64_t stride = job->layers > 1 ? job->sliceSize : 0;
    if (job->sourceFormat != job->format)
    {
        DecodeTextureData(job, stride);
        return;
    }
    std::vector<uint8_t> converted;
    for (int32_t slice = 0; slice < job->layers; ++slice)
    {
        const uint64_t start = stride * uint64_t(slice);
        const uint8_t* data = job->data + std::min(start, job->dataSize);
        uint64_t dataSize = job->dataSize > start ? job->dataSize - start : 0;
        if (job->layers > 1)
            dataSize = std::min(dataSize, job->sliceSize);
        // Three-channel and swapped layouts are laid out in the device format's.
        if (job->dataFormat != job->format)
        {
            if (job->dimension == kTexDim3D ||
                !ConvertToDataFormat(data, int64_t(std::min<uint64_t>(dataSize, INT64_MAX)), job->format, job->dataFormat,
                    job->width, job->height, job->mipCount, converted))
            {
                ErrorStringMsg("Texture upload refused: %llu bytes of format %u cannot be laid out as format %u",
                    (unsigned long long)dataSize, job->format, job->dataFormat);
                return;
            }
            data = converted.data();
            dataSize = converted.size();
        }
        if (dataSize < expected)
        {
            ErrorStringMsg("Texture upload refused: %llu bytes given, %llu expected", (unsigned long long)dataSize,
                (unsigned long long)expected);
            return;
        }
        uint64_t read = 0;
        for (int32_t m = 0; m < job->mipCount; ++m)
        {
            const uint64_t bytes = JobLevelBytes(*job, m);
            std::memcpy(job->uploadTexture.contents + job->levelOffsets[size_t(slice * job->mipCount + m)], data + read, size_t(bytes));
            read += bytes;
            job->uploadedBytes += bytes;
        }
    }
    job->written = true;
}

void GfxDeviceMetal::DecodeTextureData(TextureUploadJobMetal* job, uint64_t stride)
{
    uint64_t expected = 0;
    for (int32_t m = 0; m < job->mipCount; ++m)
        expected += ComputeImageSize(std::max(1, job->width >> m), std::max(1, job->height >> m),
            job->dimension == kTexDim3D ? std::max(1, job->depth >> m) : 1, job->sourceFormat);
    for (int32_t slice = 0; slice < job->layers; ++slice)
    {
        const uint64_t start = stride * uint64_t(slice);
        uint64_t dataSize = job->dataSize > start ? job->dataSize - start : 0;
        if (job->layers > 1)
            dataSize = std::min(dataSize, job->sliceSize);
        if (dataSize < expected)
        {
            ErrorStringMsg("Texture upload refused: %llu bytes given, %llu expected", (unsigned long long)dataSize,
                (unsigned long long)expected);
            return;
        }
        // Level by level, decoded straight into the staging memory in the made format's layout.
        uint64_t read = start;
        for (int32_t m = 0; m < job->mipCount; ++m)
        {
            const int32_t w = std::max(1, job->width >> m), h = std::max(1, job->height >> m);
            const int32_t d = job->dimension == kTexDim3D ? std::max(1, job->depth >> m) : 1;
            uint8_t* into = job->uploadTexture.contents + job->levelOffsets[size_t(slice * job->mipCount + m)];
            if (!ConvertImage(job->sourceFormat, job->data + read, 0, job->format, into, 0, w, h, d))
            {
                ErrorStringMsg("Texture upload refused: format %u cannot be decoded into format %u", job->sourceFormat, job->format);
                return;
            }
            read += ComputeImageSize(w, h, d, job->sourceFormat);
            job->uploadedBytes += JobLevelBytes(*job, m);
        }
    }
    job->written = true;
}

void GfxDeviceMetal::ReleaseTextureUploadHandle(void* handle)
{
    delete static_cast<TextureUploadHandleMetal*>(handle);
}

void GfxDeviceMetal::FinishTextureUploadJob(TextureUploadJobMetal* job)
{
    if (job == nullptr)
        return;
    // An image handed out natively keeps receiving the ID's contents while the shape is
    // the same; another shape cannot keep it.
    auto known = m_Textures.find(job->textureID);
    TextureMetalEntry* held = known != m_Textures.end() && known->second->nativePointerTaken && known->second->surface == nullptr
        ? known->second
        : nullptr;
    const bool sameShape = held != nullptr && held->dimension == job->dimension && held->width == job->width &&
        held->height == job->height && held->layers == job->layers && held->format == job->vkFormat &&
        held->mipCount == job->mipCount && held->depth == (job->dimension == kTexDim3D ? job->depth : 1);
    // The image handed out stays the holder's and the ID takes the new one, whose contents
    // are copied into it after the pass; an image other IDs share takes the contents itself.
    const bool keptNative = sameShape && KeepNativeTexture(job->textureID, *held);
    if (sameShape && !keptNative)
    {
        if (!job->noPixels && !FinishTextureUpload(job, held))
            DeleteTexture(job->textureID);
        ReleaseJobObjects(*job);
        delete job;
        return;
    }
    if (held != nullptr && !sameShape)
        ErrorString("You are reformatting texture, after you got pointer to it (through GetNativeTexturePtr).\nThe texture will be "
                    "updated by creating new Native Texture, and texture returned to you before will never be updated.\n");
    if (!job->noPixels && !FinishTextureUpload(job, nullptr))
    {
        // Nothing (or not all) was written: the ID holds no texture, as after a refused upload.
        DeleteTexture(job->textureID);
        ReleaseJobObjects(*job);
        delete job;
        return;
    }
    // The ID's entry: a new one (an earlier texture under the ID goes), as a re-creation makes.
    job->needsNewEntry = known == m_Textures.end();
    if (keptNative)
        DropTextureEntry(job->textureID);
    else
        DeleteTexture(job->textureID);
    TextureMetalEntry* entry = new TextureMetalEntry();
    entry->image = job->finalTexture;
    entry->memory = job->finalMemory;
    entry->view = job->view;
    entry->layout = job->noPixels ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    entry->format = job->vkFormat;
    entry->graphicsFormat = job->format;
    entry->dimension = job->dimension;
    entry->width = job->width;
    entry->height = job->height;
    entry->mipCount = job->mipCount;
    entry->layers = job->layers;
    entry->depth = job->dimension == kTexDim3D ? job->depth : 1;
    job->finalTexture = VK_NULL_HANDLE;
    job->finalMemory = VK_NULL_HANDLE;
    job->view = VK_NULL_HANDLE;
    SetTextureEntry(job->textureID, entry);
    if (keptNative)
        AddPendingNativeCopy(job->textureID, *entry);
    delete job;
}

bool GfxDeviceMetal::FinishTextureUpload(TextureUploadJobMetal* job, TextureMetalEntry* into)
{
    if (!job->written)
        return false;
    // Copies happen outside passes; a pending clear stays pending for the next pass.
    CloseOpenPass();
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return false;
    const VkImage image = into != nullptr ? into->image : job->finalTexture;
    const VkImageAspectFlags aspect = MetalFormatHasDepth(job->vkFormat) ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                                         : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT);
    VkImageMemoryBarrier barrier = MakeVk<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // Every texel is written: what the image held before is not kept.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
        0, nullptr, 0, nullptr, 1, &barrier);
    std::vector<VkBufferImageCopy> regions;
    for (int32_t slice = 0; slice < job->layers; ++slice)
        for (int32_t m = 0; m < job->mipCount; ++m)
        {
            VkBufferImageCopy r {};
            r.bufferOffset = job->levelOffsets[size_t(slice * job->mipCount + m)];
            r.imageSubresource = {aspect, uint32_t(m), uint32_t(slice), 1};
            r.imageExtent = {uint32_t(std::max(1, job->width >> m)), uint32_t(std::max(1, job->height >> m)),
                uint32_t(job->dimension == kTexDim3D ? std::max(1, job->depth >> m) : 1)};
            regions.push_back(r);
        }
    vkCmdCopyBufferToImage(cmd, job->uploadTexture.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()),
        regions.data());
    if (into != nullptr)
        into->layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    // The staging buffer goes once the frame that copies from it completed.
    ScratchChunk* chunk = new ScratchChunk();
    chunk->buffer = job->uploadTexture.buffer;
    chunk->memory = job->uploadTexture.memory;
    chunk->frame = MetalFrameNumber.load();
    job->uploadTexture = StagingBuffer();
    RetiredScratchChunks& retired = GetRetiredScratchChunks();
    Mutex::AutoLock lock(retired.mutex);
    retired.chunks.push_back(chunk);
    return true;
}

void GfxDeviceMetal::UploadTextureInSteps(TextureID id, int32_t dimension, const uint8_t* data, uint64_t dataSize,
    uint64_t sliceSize, int32_t width, int32_t height, int32_t depth, uint32_t format, int32_t mipCount, uint32_t flags)
{
    TextureUploadJobMetal* job = CreateTextureUploadJob(id, dimension, data, width, height, format, mipCount, flags);
    job->dataSize = dataSize;
    job->sliceSize = sliceSize;
    job->depth = depth;
    job->noPixels = data == nullptr;
    if (!PrepareTextureUpload(job))
    {
        ErrorStringMsg("Texture creation failed (%dx%d, format %u)", width, height, format);
        DeleteTexture(id);
        delete job;
        return;
    }
    UploadTextureData(job);
    FinishTextureUploadJob(job);
}

GfxTextureResource* GfxDeviceMetal::CreateTextureResource(TextureID id, int32_t dimension, const TextureUploadData& record,
    uint32_t graphicsFormat, int32_t, uint32_t flags)
{
    if (dimension != kTexDim2D)
        return nullptr;
    TextureUploadJobMetal* job = CreateTextureUploadJob(id, dimension, record.data, record.width, record.height, graphicsFormat,
        record.mipCount - record.skippedMips, flags);
    job->dataSize = record.dataSize;
    void* handle = nullptr;
    if (!PrepareTextureUploadJob(job, handle))
    {
        delete job;
        return nullptr;
    }
    ReleaseTextureUploadHandle(handle);
    // Without a step of its own the data goes up now.
    if ((flags & kTextureUploadSeparateData) == 0)
        RunTextureUploadJob(job);
    job->data = nullptr;
    return job;
}

bool GfxDeviceMetal::BeginTextureResourceUpload(GfxTextureResource* resource, JobFence*& fenceSlot)
{
    fenceSlot = resource != nullptr ? &static_cast<TextureUploadJobMetal*>(resource)->uploadFence : nullptr;
    return fenceSlot != nullptr;
}

void GfxDeviceMetal::UploadTextureResourceData(GfxTextureResource* resource, const TextureUploadData& record)
{
    TextureUploadJobMetal* job = static_cast<TextureUploadJobMetal*>(resource);
    if (job == nullptr)
        return;
    job->data = record.data;
    job->dataSize = record.dataSize;
    RunTextureUploadJob(job);
    job->data = nullptr;
}

void GfxDeviceMetal::CommitTextureResource(GfxTextureResource* resource)
{
    FinishTextureUploadJob(static_cast<TextureUploadJobMetal*>(resource));
}

void GfxDeviceMetal::ReplaceTexture(int32_t, TextureID target, TextureID staging)
{
    if (target == staging || staging == 0)
        return;
    auto it = m_Textures.find(staging);
    TextureMetalEntry* moved = it != m_Textures.end() ? it->second : nullptr;
    if (moved != nullptr)
        m_Textures.erase(it);
    // The ID keeps the sampling parameters the engine gave it.
    if (const TextureMetalEntry* old = FindTexture(target); old != nullptr && moved != nullptr)
        moved->samplerKey = old->samplerKey;
    DeleteTexture(target);
    if (moved != nullptr)
        SetTextureEntry(target, moved);
    FreeTextureID(staging);
}
