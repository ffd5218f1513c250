// Asynchronous readback: the region is copied into a staging buffer and submitted
// at once; the request is done only when that submission's fence has passed, and
// a wait blocks on the fence.
#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Logging/LogAssert.h"

// Frees the staging buffer without waiting for the GPU, so whoever destroys a record must first
// make sure that its copy has finished, as DeleteAsyncReadbackData does.
AsyncReadbackDataMetal::~AsyncReadbackDataMetal()
{
    if (staging != nullptr)
    {
        staging->Free();
        delete staging;
    }
}

// Records are built in place in pool memory, so they must go back through DeleteAsyncReadbackData
// and not through delete. Returns null when the pool has no block.
GfxAsyncReadbackData* GfxDeviceMetal::CreateAsyncReadbackData()
{
    void* block = m_AsyncDataPool.Allocate(sizeof(AsyncReadbackDataMetal));
    return block != nullptr ? new (block) AsyncReadbackDataMetal() : nullptr;
}

void GfxDeviceMetal::DeleteAsyncReadbackData(GfxAsyncReadbackData* data)
{
    AsyncReadbackDataMetal* record = static_cast<AsyncReadbackDataMetal*>(data);
    if (record == nullptr)
        return;
    // The staging buffer may still be written by the GPU.
    if (record->staging != nullptr && record->serial > m_Context.GetCompletedSerial())
        m_Context.WaitForSerial(record->serial);
    // The destructor is called by hand because the memory belongs to the pool, which takes it back
    // in the next step.
    record->~AsyncReadbackDataMetal();
    m_AsyncDataPool.Deallocate(record);
}

namespace
{
// Whether a request fits a resource of w x h x layers with `mips` levels.
bool RequestFits(const AsyncReadbackRequest& r, int32_t w, int32_t h, int32_t layers, int32_t mips, bool volume)
{
    if (r.mipLevel < 0 || r.mipLevel >= mips || r.x < 0 || r.y < 0 || r.z < 0 || r.width <= 0 || r.height <= 0 || r.depth <= 0)
        return false;
    // Each level halves the size, down to 1: a width of 256 is 32 at level 3, where x = 16 with
    // width 16 still fits and width 17 does not.
    const int64_t levelW = std::max(1, w >> r.mipLevel), levelH = std::max(1, h >> r.mipLevel);
    // A volume's depth shrinks with the level, while an array keeps all its layers at each level.
    const int64_t levelLayers = volume ? std::max(1, layers >> r.mipLevel) : layers;
    // The sums are made in 64 bits, so a large offset plus a large size cannot wrap round and
    // pass.
    return levelW >= int64_t(r.x) + r.width && levelH >= int64_t(r.y) + r.height && levelLayers >= int64_t(r.z) + r.depth;
}
}

void GfxDeviceMetal::RequestAsyncReadback(GfxAsyncReadbackData* data, const AsyncReadbackRequest& request)
{
    if (data != nullptr)
        RequestReadbackMetal(static_cast<AsyncReadbackDataMetal*>(data), request);
}

// Starts a readback and leaves the outcome in the record's status: done at once for a buffer, in
// flight for a texture whose copy was submitted, or error. Staging memory is handed to the record
// after a successful submission, so each failure before that frees it here.
void GfxDeviceMetal::RequestReadbackMetal(AsyncReadbackDataMetal* record, const AsyncReadbackRequest& request)
{
    // Vulkan does not allow an image to be copied to a buffer inside a render pass.
    EndCurrentRenderPass();
    if (record->staging != nullptr)
    {
        // A record asked again: the previous copy must be finished with first.
        m_Context.WaitForSerial(record->serial);
        record->staging->Free();
        delete record->staging;
        record->staging = nullptr;
    }
    record->request = request;
    record->result.clear();
    if (request.buffer != nullptr)
    {
        // Buffers live in host memory on this device: the copy is immediate.
        void* source = BeginBufferWrite(request.buffer, 0, 0);
        const uint64_t size = request.buffer->GetSize();
        // For a buffer, x is a byte offset and width a byte count; the other coordinates are
        // ignored. With x = 64 and width = 256 the buffer needs at least 320 bytes.
        if (source == nullptr || request.x < 0 || request.width <= 0 || uint64_t(request.x) + uint64_t(request.width) > size)
        {
            record->status.store(GfxAsyncReadbackData::kStatusError);
            return;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(source) + request.x;
        if (request.destination != nullptr)
            std::memcpy(request.destination, bytes, size_t(request.width));
        else
            record->result.assign(bytes, bytes + request.width);
        // Stored after the bytes are in place, so a thread that sees the done status does not find
        // a half-filled result.
        record->status.store(GfxAsyncReadbackData::kStatusDone);
        return;
    }
    if (request.dimension < 0 || request.dimension > 5)
    {
        record->status.store(GfxAsyncReadbackData::kStatusError);
        return;
    }
    // 0x100000 is 1048576, so 1048575 is the highest ID accepted, as the message says.
    if (request.texture >= 0x100000)
    {
        ErrorStringMsg("Resource ID out of range in %s: %u (max is %u)", "GetResource", unsigned(request.texture), 1048575u);
        record->status.store(GfxAsyncReadbackData::kStatusError);
        return;
    }
    auto it = m_Textures.find(request.texture);
    // The two sides number dimensions differently: a request says 2 for a volume where the texture
    // entry says 3.
    const bool volume = request.dimension == 2;
    if (it == m_Textures.end() || (volume && it->second->dimension != 3) || IsCompressedFormat(uint32_t(request.format)) ||
        request.format <= 0)
    {
        // No such texture (of that kind), or a compressed destination.
        record->status.store(GfxAsyncReadbackData::kStatusError);
        return;
    }
    TextureMetalEntry& entry = *it->second;
    VkImage image = entry.image;
    // A pointer rather than a copy, because the layout change made below must be stored where the
    // image's layout is tracked.
    VkImageLayout* layout = &entry.layout;
    if (entry.surface != nullptr)
    {
        RenderSurfaceMetal* s = entry.surface;
        // A surface with a resolve texture is read from that one, since a multisampled image
        // cannot be copied to a buffer. Each of the two images has its own tracked layout.
        const bool resolved = s->resolveTexture != VK_NULL_HANDLE;
        image = resolved ? s->resolveTexture : s->image;
        layout = resolved ? &SurfaceResolveLayout(s) : &SurfaceLayout(s);
    }
    const uint32_t bytes = GetMetalFormatBytesPerBlock(entry.format);
    // An image in the undefined layout has no contents to read. A block size other than 1 means a
    // compressed source, for which the per-pixel sizes below would be wrong.
    if (image == VK_NULL_HANDLE || *layout == VK_IMAGE_LAYOUT_UNDEFINED || bytes == 0 || GetMetalFormatBlockSize(entry.format) != 1 ||
        !RequestFits(request, entry.width, entry.height, volume ? entry.depth : entry.layers, entry.mipCount, volume))
    {
        record->status.store(GfxAsyncReadbackData::kStatusError);
        return;
    }
    // Bytes of one slice, tightly packed: 64 x 32 pixels of 4 bytes make 8192, and a depth of 3
    // needs 24576 bytes of staging memory.
    const VkDeviceSize imageBytes = VkDeviceSize(request.width) * VkDeviceSize(request.height) * bytes;
    StagingBuffer* staging = new StagingBuffer();
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    // The command buffer is asked for after the staging memory was made, so a failed allocation
    // does not touch the encoder.
    if (!staging->Make(imageBytes * VkDeviceSize(request.depth)) || (cmd = m_Context.GetBlitEncoder()) == VK_NULL_HANDLE)
    {
        staging->Free();
        delete staging;
        record->status.store(GfxAsyncReadbackData::kStatusError);
        return;
    }
    VkImageMemoryBarrier barrier = MakeVk<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = *layout;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // One layout is tracked for the whole image, so all levels and layers must change together
    // even when a single level is read.
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    // An image already in this layout, for instance after an earlier readback, needs no
    // transition.
    if (*layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
            nullptr, 1, &barrier);
    *layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // One copy per slice, each an image's bytes after the one before.
    std::vector<VkBufferImageCopy> regions(size_t(request.depth));
    for (int32_t slice = 0; slice < request.depth; ++slice)
    {
        VkBufferImageCopy& region = regions[size_t(slice)];
        region = VkBufferImageCopy {};
        // With 8192 bytes per slice, slice 2 starts at 16384. The row length and image height stay
        // zero, which tells Vulkan that the rows are tightly packed; WaitAsyncReadback relies on
        // this.
        region.bufferOffset = imageBytes * VkDeviceSize(slice);
        // A volume's slices are depths of layer 0; other kinds' are layers.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(request.mipLevel), uint32_t(volume ? 0 : request.z + slice), 1};
        region.imageOffset = {request.x, request.y, volume ? request.z + slice : 0};
        region.imageExtent = {uint32_t(request.width), uint32_t(request.height), 1};
    }
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->buffer, uint32_t(regions.size()), regions.data());
    // Submitted without waiting. Until this succeeds the record does not own the staging buffer,
    // so a failure leaves it with nothing to wait for.
    if (!m_Context.Submit(MetalCommandContext::kWaitNone, false))
    {
        staging->Free();
        delete staging;
        record->status.store(GfxAsyncReadbackData::kStatusError);
        return;
    }
    record->staging = staging;
    // Read directly after the submission, so that it names this copy and not a later one.
    record->serial = m_Context.GetSubmittedSerial();
    record->sourceFormat = entry.format;
    record->layers = request.depth;
    record->status.store(GfxAsyncReadbackData::kStatusInFlight);
}

// Finishes a readback in flight. The pixels stay in staging memory until a call here finds the
// copy complete, so a request must be polled or waited for to become done. With wait false, an
// unfinished copy leaves the status in flight; records in another state are left as they are.
void GfxDeviceMetal::WaitAsyncReadback(GfxAsyncReadbackData* data, bool wait)
{
    AsyncReadbackDataMetal* record = static_cast<AsyncReadbackDataMetal*>(data);
    if (record == nullptr || record->status.load() != GfxAsyncReadbackData::kStatusInFlight || record->staging == nullptr)
        return;
    // Brings the completed serial up to date before it is compared.
    m_Context.RetireCompleted();
    if (m_Context.GetCompletedSerial() < record->serial)
    {
        if (!wait)
            return;
        if (!m_Context.WaitForSerial(record->serial))
        {
            // The staging buffer stays with the record after a failed wait; the next request or
            // the deletion frees it.
            record->status.store(GfxAsyncReadbackData::kStatusError);
            return;
        }
    }
    // The copy has completed: convert each slice into the destination format.
    const AsyncReadbackRequest& r = record->request;
    const int32_t sourceFormat = GetTextureFormatFromMetal(record->sourceFormat);
    const int32_t destinationFormat = int32_t(GraphicsFormatToTextureFormat(uint32_t(r.format)));
    const uint32_t sourceBytes = GetMetalFormatBytesPerBlock(record->sourceFormat);
    const uint32_t destinationBytes = GetGraphicsFormatBlockSize(uint32_t(r.format));
    // Rows have no padding on either side: 64 pixels going from 4 to 16 bytes each have rows of
    // 256 and 1024 bytes.
    const size_t sourceRow = size_t(r.width) * sourceBytes, destinationRow = size_t(r.width) * destinationBytes;
    // Into the requester's memory when it gave some, else kept in the record.
    uint8_t* out = static_cast<uint8_t*>(r.destination);
    if (out == nullptr)
    {
        record->result.assign(destinationRow * size_t(r.height) * size_t(r.depth), 0);
        out = record->result.data();
    }
    uint32_t dataFormat = 0;
    // Both the pixel format and the data format must match before the bytes can be copied
    // unchanged; otherwise BlitImage converts each slice.
    const bool sameLayout = GetMetalPixelFormat(uint32_t(r.format), dataFormat) == record->sourceFormat && dataFormat == uint32_t(r.format);
    for (int32_t slice = 0; slice < r.depth; ++slice)
    {
        uint8_t* from = record->staging->contents + sourceRow * size_t(r.height) * size_t(slice);
        uint8_t* to = out + destinationRow * size_t(r.height) * size_t(slice);
        if (sameLayout)
            std::memcpy(to, from, sourceRow * size_t(r.height));
        else
        {
            ImageReference source(r.width, r.height, int32_t(sourceRow), sourceFormat, from);
            ImageReference destination(r.width, r.height, int32_t(destinationRow), destinationFormat, to);
            destination.BlitImage(source, ImageReference::kBlitCopy);
        }
    }
    record->staging->Free();
    delete record->staging;
    record->staging = nullptr;
    // Set last, when the output is complete and the staging buffer is gone.
    record->status.store(GfxAsyncReadbackData::kStatusDone);
}
