// Textures of the Vulkan device: the entries under texture IDs, images made and
// deleted, uploads of regions and cube faces, the fallbacks unbound units read.
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

using namespace imagesmetal;

// Makes the texture on first use and finds it under its ID afterwards, so the clear below is
// recorded just once. MakeTexture has already entered it in m_Textures, which is why it is not
// registered here.
TextureMetalEntry* GfxDeviceMetal::GetDepthFallbackTexture()
{
    const TextureID id = DepthFallbackID();
    auto it = m_Textures.find(id);
    if (it != m_Textures.end())
        return it->second;
    TextureMetalEntry* entry = MakeTexture(id, 2, 4, 4, 1, VK_FORMAT_D32_SFLOAT, 0, 1);
    if (entry == nullptr)
        return nullptr;
    // Cleared outside passes, like every change of an image's contents.
    CloseOpenPass();
    const VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return nullptr;
    // Vulkan clears an image only in a layout meant for transfers, so the image moves there first
    // and to the shader-read layout afterwards. The tracked layout is set once, after the second
    // barrier, as nothing reads it in between.
    Barrier(cmd, entry->image, VK_IMAGE_ASPECT_DEPTH_BIT, entry->layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearDepthStencilValue far {0.0f, 0};  // reversed depth: 0 is far
    const VkImageSubresourceRange range {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(cmd, entry->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &far, 1, &range);
    Barrier(cmd, entry->image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    entry->layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    entry->samplerKey = SamplerKeyMetal {1, 1, 1, 1, 0, 0};
    return entry;
}

// Overwrites the pointer without freeing an entry already under the ID; MakeTexture drops the old
// one before it gets here.
void GfxDeviceMetal::SetTextureEntry(TextureID id, TextureMetalEntry* entry) { m_Textures[id] = entry; }

const TextureMetalEntry* GfxDeviceMetal::FindTexture(TextureID id) const
{
    auto it = m_Textures.find(id);
    return it != m_Textures.end() ? it->second : nullptr;
}

// Gives the ID a new image of the asked shape and returns its entry, or returns the existing entry
// when a shared native image can take the new contents. A null result means that the ID has no
// entry any more, since the old one is dropped before the new description is checked. The contents
// of a new image are undefined until something is uploaded or cleared.
TextureMetalEntry* GfxDeviceMetal::MakeTexture(TextureID id, int32_t dimension, int32_t width, int32_t height, int32_t layers,
    VkFormat format, uint32_t graphicsFormat, int32_t mipCount, int32_t depth)
{
    auto known = m_Textures.find(id);
    bool keptNative = false;
    if (known != m_Textures.end() && known->second->nativePointerTaken && known->second->surface == nullptr)
    {
        TextureMetalEntry* e = known->second;
        // Any difference in shape or format rules out keeping the image, and the ID then goes
        // through the full DeleteTexture below.
        if (e->dimension == dimension && e->width == width && e->height == height && e->layers == layers &&
            e->format == format && e->mipCount == mipCount && e->depth == depth)
        {
            // The image handed out stays the holder's; the ID takes a new one whose
            // contents are copied into it after the pass. An image other IDs share
            // takes the new contents itself.
            keptNative = KeepNativeTexture(id, *e);
            if (!keptNative)
                return e;
        }
    }
    // DropTextureEntry alone leaves out ForgetNativeTexture, so what is recorded about the kept
    // native image outlives the change of entry.
    if (keptNative)
        DropTextureEntry(id);
    else
        DeleteTexture(id);
    // Signed values are checked before the casts below, where a negative size would become a huge
    // unsigned one.
    if (format == VK_FORMAT_UNDEFINED || width <= 0 || height <= 0 || mipCount <= 0 || layers <= 0 || depth <= 0)
        return nullptr;
    TextureMetalEntry* entry = new TextureMetalEntry();
    TextureDescriptorRecordMetal record;
    record.width = uint32_t(width);
    record.height = uint32_t(height);
    record.depth = uint32_t(depth);
    record.layers = uint32_t(layers);
    record.mipCount = uint32_t(mipCount);
    record.dimension = dimension;
    record.format = format;
    // Sampled for shaders, transfer destination for uploads and clears, transfer source so the
    // contents can be copied out.
    record.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    const VkImageCreateInfo info = FillTextureDescriptor(record);
    MetalHeapRange ownMemory;
    if (!NewMetalTexture(info, false, entry->image, entry->memory, ownMemory))
    {
        // The entry is not in m_Textures yet, so deleting it leaves no dangling pointer behind.
        delete entry;
        return nullptr;
    }
    const VkImageViewType viewType = dimension == 4 ? VK_IMAGE_VIEW_TYPE_CUBE
        : dimension == 3                           ? VK_IMAGE_VIEW_TYPE_3D
        : dimension == 5                           ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                   : VK_IMAGE_VIEW_TYPE_2D;
    entry->view = MakeView(entry->image, viewType, format, uint32_t(mipCount), uint32_t(layers), graphicsFormat == 54);
    entry->format = format;
    entry->graphicsFormat = graphicsFormat;
    entry->dimension = dimension;
    entry->width = width;
    entry->height = height;
    entry->mipCount = mipCount;
    entry->layers = layers;
    // Textures other than 3D are stored with depth 1, and the reuse check at the top compares
    // against this field.
    entry->depth = dimension == 3 ? depth : 1;
    SetTextureEntry(id, entry);
    if (keptNative)
        AddPendingNativeCopy(id, *entry);
    return entry;
}

// Copies the bytes into staging memory and records a buffer-to-image copy for one mip level and
// one layer. The caller may free its data on return, but the texture changes only when the GPU
// runs the commands. The caller has to check region, format and size beforehand. False means that
// no staging memory or no command buffer was available.
bool GfxDeviceMetal::UploadRegion(TextureMetalEntry& entry, const uint8_t* data, size_t size, int32_t mip, int32_t layer,
    int32_t x, int32_t y, int32_t width, int32_t height, int32_t depth)
{
    ScratchAllocation staging;
    uint8_t* memory = static_cast<uint8_t*>(m_Scratch[0]->Allocate(uint32_t(size), &staging, 16));
    // Allocated before the pass is closed, so a failed allocation leaves the open pass as it was.
    if (memory == nullptr)
        return false;
    std::memcpy(memory, data, size);
    // Copies happen outside passes; a pending clear stays pending for the next pass.
    CloseOpenPass();
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return false;
    const VkImageAspectFlags aspect = AspectOf(entry.format);
    // The image stays in the transfer layout afterwards, so a run of uploads records this
    // transition once. The entry's layout must follow every barrier, because it is the old layout
    // named by the next one.
    if (entry.layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
    {
        Barrier(cmd, entry.image, aspect, entry.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        entry.layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    }
    // Row length and image height stay 0, which tells Vulkan that the rows in the buffer are
    // tightly packed.
    VkBufferImageCopy region {};
    region.bufferOffset = staging.offset;
    region.imageSubresource = {aspect, uint32_t(mip), uint32_t(layer), 1};
    region.imageOffset = {x, y, 0};
    // A depth of 0 counts as 1, since Vulkan allows no empty extent.
    region.imageExtent = {uint32_t(width), uint32_t(height), uint32_t(std::max(1, depth))};
    vkCmdCopyBufferToImage(cmd, staging.buffer, entry.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    return true;
}

// Asks the plug-in for pixels with a begin event, uploads what it supplied and closes with the
// matching end event. The end event follows every begin, even when no data came or the data was
// refused. Missing textures, surfaces and textures that are not 2D get neither event.
void GfxDeviceMetal::IssuePluginCustomTextureUpdate(PluginTextureUpdateCallback callback, const PluginTextureUpdateParams& params)
{
    // A null callback yields the end iterator, so the next check covers it as well.
    auto it = callback != nullptr ? m_Textures.find(params.texture) : m_Textures.end();
    if (it == m_Textures.end() || it->second->image == VK_NULL_HANDLE || it->second->surface != nullptr || it->second->dimension != 2)
        return;
    const TextureMetalEntry& entry = *it->second;
    // Events 9 and 10 are the second form's begin and end; any other asks for the first form (7, 8).
    const bool secondForm = params.eventId == 9 || params.eventId == 10;
    // The plug-in writes into this copy, so the caller's parameters stay unchanged.
    PluginTextureUpdateParams update = params;
    update.format = entry.graphicsFormat;
    update.width = uint32_t(entry.width);
    update.height = uint32_t(entry.height);
    update.bpp = uint32_t(ComputeImageSize(1, 1, 1, entry.graphicsFormat));
    // Cleared so that a pointer found here after the callback can only be the plug-in's.
    update.textureData = nullptr;
    // The begin event always goes first: a request with event 10 sends 9 and then 10, one with
    // event 8 sends 7 and then 8.
    update.eventId = secondForm ? 9 : 7;
    callback(int32_t(update.eventId), &update);
    // The whole first level, never more than the texture holds.
    if (update.textureData != nullptr && update.width == uint32_t(entry.width) && update.height == uint32_t(entry.height))
    {
        // Computed from the texture's own format, not from the struct the plug-in could have
        // altered. The plug-in reports no byte count, so its buffer must hold this many: 262144
        // for 256x256 at four bytes a pixel. The limit below exists because the upload takes a
        // signed 32-bit size.
        const uint64_t bytes = ComputeImageSize(int32_t(update.width), int32_t(update.height), 1, entry.graphicsFormat);
        if (bytes > 0 && bytes <= uint64_t(INT32_MAX))
            UploadTextureSubData2D(params.texture, static_cast<const uint8_t*>(update.textureData), int32_t(bytes), 0, 0, 0,
                int32_t(update.width), int32_t(update.height), int32_t(entry.graphicsFormat));
    }
    else if (update.textureData != nullptr)
        ErrorString("Plug-in texture update refused: its size is not the texture's");
    // The same struct goes back, so the plug-in sees its own textureData pointer again and can
    // release it.
    update.eventId = secondForm ? 10 : 8;
    callback(int32_t(update.eventId), &update);
}

// Expects six faces one after the other, each faceDataSize bytes apart and holding its full mip
// chain. Formats whose data would need converting are refused when data is given. Null data skips
// the size checks but still needs a supported format.
void GfxDeviceMetal::UploadTextureCube(TextureID id, const uint8_t* data, int32_t dataSize, int32_t faceDataSize, int32_t size,
    int32_t format, int32_t mipCount, uint32_t flags)
{
    uint32_t dataFormat = 0;
    const VkFormat vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
    mipCount = std::max(1, mipCount);
    // For size 4 with three levels at four bytes a pixel, a face needs 64 + 16 + 4 = 84 bytes, so
    // all six need at least 504. The sums are 64-bit so that large faces cannot overflow them.
    uint64_t faceExpected = 0;
    for (int32_t m = 0; m < mipCount; ++m)
        faceExpected += LevelBytes(vk, std::max(1, size >> m), std::max(1, size >> m));
    if (vk == VK_FORMAT_UNDEFINED || (dataFormat != uint32_t(format) && data != nullptr) ||
        (data != nullptr && (faceDataSize < 0 || uint64_t(faceDataSize) < faceExpected || dataSize < 0 ||
                                uint64_t(dataSize) < uint64_t(faceDataSize) * 6)))
    {
        ErrorStringMsg("Cubemap upload refused (format %d, %d bytes)", format, dataSize);
        // A refused upload removes the texture, so the ID does not go on showing its old contents.
        DeleteTexture(id);
        return;
    }
    // With null data the sizes were not checked, and a negative one would turn into a huge
    // unsigned number without the clamp.
    UploadTextureInSteps(id, kTexDimCube, data, uint64_t(std::max(0, dataSize)), uint64_t(std::max(0, faceDataSize)), size, size, 1,
        uint32_t(format), mipCount, flags);
}

// The full removal: the native record goes together with the entry, while DropTextureEntry by
// itself keeps that record.
void GfxDeviceMetal::DeleteTexture(TextureID id)
{
    ForgetNativeTexture(id);
    DropTextureEntry(id);
}

// Takes the ID out of the table and frees the entry only when its last reference goes. With two
// IDs on one entry the first call lowers the count to 1 and returns, and the second reaches 0 and
// destroys.
void GfxDeviceMetal::DropTextureEntry(TextureID id)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end())
        return;
    // Read before the erase, which invalidates the iterator.
    TextureMetalEntry* entry = it->second;
    m_Textures.erase(it);
    if (--entry->references > 0)
        return;  // another ID still wraps its image
    if (entry->surface == nullptr)
    {
        // Vulkan forbids destroying objects that submitted work still uses, so the pass is ended
        // and the GPU waited for first. This stalls the caller each time an owned image is freed.
        EndCurrentRenderPass();
        WaitForGPU();
        ReleaseBlitSet(entry->view);
        const VkDevice device = GetMetalGlobals().device;
        // The view goes before the image it was made from, and the memory goes last because the
        // image is bound to it.
        vkDestroyImageView(device, entry->view, nullptr);
        vkDestroyImage(device, entry->image, nullptr);
        vkFreeMemory(device, entry->memory, nullptr);
    }
    else if (entry->view != VK_NULL_HANDLE)
    {
        // A surface's image is not this entry's to destroy; only the view is, and without a view
        // there is nothing to wait for.
        EndCurrentRenderPass();
        WaitForGPU();
        ReleaseSurfaceEntryView(*entry);
    }
    delete entry;
}

// Does not wait by itself, so the caller must make sure the GPU is done with the view. The handle
// is nulled afterwards, which makes a second call harmless and lets DropTextureEntry skip its
// wait.
void GfxDeviceMetal::ReleaseSurfaceEntryView(TextureMetalEntry& entry)
{
    if (entry.surface == nullptr || entry.view == VK_NULL_HANDLE)
        return;
    ReleaseBlitSet(entry.view);
    vkDestroyImageView(GetMetalGlobals().device, entry.view, nullptr);
    entry.view = VK_NULL_HANDLE;
}

void GfxDeviceMetal::SetTextureName(TextureID id, const char* name)
{
    const TextureMetalEntry* entry = FindTexture(id);
    if (entry != nullptr && entry->surface == nullptr)
        SetMetalObjectName(VK_OBJECT_TYPE_IMAGE, uint64_t(entry->image), name);
}

// Bytes of one mip level of one layer, tightly packed, in the device format.
uint64_t LevelBytes(VkFormat format, int32_t width, int32_t height)
{
    // At least 1, so a format without a block size is counted per pixel and the division below
    // never divides by zero.
    const uint64_t block = uint64_t(std::max(1, GetMetalFormatBlockSize(format)));
    const uint32_t bytes = GetMetalFormatBytesPerBlock(format);
    if (block == 1)
        return uint64_t(width) * uint64_t(height) * bytes;
    // Compressed: whole blocks of the format's own edge (4x4 for ETC/EAC/ASTC 4x4 ...).
    uint64_t edge = block;
    if (IsMetalPVRTCFormat(format))
        edge = 4;
    // Rounds up to whole blocks: 5x5 pixels in 4x4 blocks of 8 bytes take 2 x 2 x 8 = 32 bytes,
    // and a 1x1 level still takes a full block.
    return ((uint64_t(width) + edge - 1) / edge) * ((uint64_t(height) + edge - 1) / edge) * bytes;
}

// Converts a tightly packed mip chain level by level into an equally packed chain in the other
// format. Every refusal comes before the output is touched, so on false it keeps its old contents.
bool ConvertToDataFormat(const uint8_t* data, int64_t dataSize, uint32_t format, uint32_t dataFormat, int32_t width,
    int32_t height, int32_t mipCount, std::vector<uint8_t>& out)
{
    const int32_t from = int32_t(GraphicsFormatToTextureFormat(format));
    const int32_t to = int32_t(GraphicsFormatToTextureFormat(dataFormat));
    const uint32_t fromBytes = GetGraphicsFormatBlockSize(format), toBytes = GetGraphicsFormatBlockSize(dataFormat);
    // The sizes below are counted per pixel, which does not hold for block-compressed sources.
    if (from <= 0 || to <= 0 || fromBytes == 0 || toBytes == 0 || IsCompressedFormat(format))
        return false;
    // A 4x2 image with three levels has 8 + 2 + 1 = 11 pixels: 33 bytes at three bytes each, and
    // 44 in the output at four.
    uint64_t needed = 0;
    for (int32_t m = 0; m < mipCount; ++m)
        needed += uint64_t(std::max(1, width >> m)) * uint64_t(std::max(1, height >> m)) * fromBytes;
    if (dataSize < 0 || uint64_t(dataSize) < needed)
        return false;
    out.clear();
    size_t offset = 0;
    for (int32_t m = 0; m < mipCount; ++m)
    {
        const int32_t w = std::max(1, width >> m), h = std::max(1, height >> m);
        const size_t start = out.size();
        // Growing may move the buffer, so the destination pointer is taken from it only
        // afterwards, using the saved start offset.
        out.resize(start + size_t(w) * size_t(h) * toBytes);
        ImageReference source(w, h, int32_t(w * fromBytes), from, const_cast<uint8_t*>(data + offset));
        ImageReference destination(w, h, int32_t(w * toBytes), to, out.data() + start);
        // Both images have the same size, so the blit changes the format without scaling.
        destination.BlitImage(source, ImageReference::kBlitCopy);
        offset += size_t(w) * size_t(h) * fromBytes;
    }
    return true;
}

void GfxDeviceMetal::UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize, int32_t width,
    int32_t height, int32_t format, int32_t mipCount, uint32_t flags)
{
    // An empty size leaves an existing texture alone, whereas an unsupported format below deletes
    // it.
    if (width <= 0 || height <= 0)
        return;
    uint32_t dataFormat = 0;
    const VkFormat vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
    if (vk == VK_FORMAT_UNDEFINED || GetMetalFormatBytesPerBlock(vk) == 0)
    {
        ErrorStringMsg("Texture upload refused: format %d has no device format", format);
        DeleteTexture(id);
        return;
    }
    // The job lays three-channel and swapped layouts out in the device format's and refuses short data.
    UploadTextureInSteps(id, dimension == 0 ? int32_t(kTexDim2D) : dimension, data, uint64_t(std::max(0, dataSize)), 0, width,
        height, 1, uint32_t(format), mipCount, flags);
}

// Overwrites a rectangle in one level of an existing texture, in its first layer. It never creates
// or deletes a texture, and a refused update leaves the contents as they were.
void GfxDeviceMetal::UploadTextureSubData2D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t mip, int32_t x,
    int32_t y, int32_t width, int32_t height, int32_t format)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end() || data == nullptr)
        return;
    TextureMetalEntry& entry = *it->second;
    uint32_t dataFormat = 0;
    const VkFormat vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
    // The region must fit the chosen level, not the base size: level 2 of a texture 256 wide is 64
    // wide, so x 32 with width 32 fits and width 33 does not.
    if (vk != entry.format || mip < 0 || mip >= entry.mipCount || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        x + width > std::max(1, entry.width >> mip) || y + height > std::max(1, entry.height >> mip))
    {
        ErrorString("Texture region update refused: the region or format does not fit the texture");
        return;
    }
    // Counted in the device format and passed on without conversion, so the data must already have
    // that layout.
    const uint64_t expected = LevelBytes(vk, width, height);
    if (dataSize < 0 || uint64_t(dataSize) < expected)
    {
        ErrorStringMsg("Texture region update refused: %d bytes given, %llu expected", dataSize, (unsigned long long)expected);
        return;
    }
    // Passes the expected size, not the given one, so surplus bytes at the end are never staged.
    UploadRegion(entry, data, size_t(expected), mip, 0, x, y, width, height);
}

void GfxDeviceMetal::UploadTexture2DArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t sliceSize,
    int32_t width, int32_t height, int32_t slices, int32_t format, int32_t mipCount, uint32_t flags)
{
    uint32_t dataFormat = 0;
    const VkFormat vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
    mipCount = std::max(1, mipCount);
    // 8x8 slices with two levels at four bytes a pixel need 256 + 64 = 320 bytes each, so three
    // slices need 960. A larger sliceSize is accepted and then sets the total that is required.
    uint64_t sliceExpected = 0;
    for (int32_t m = 0; m < mipCount; ++m)
        sliceExpected += LevelBytes(vk, std::max(1, width >> m), std::max(1, height >> m));
    // Every slice holds its whole mip chain, one slice after the other.
    if (vk == VK_FORMAT_UNDEFINED || slices <= 0 || (dataFormat != uint32_t(format) && data != nullptr) ||
        (data != nullptr && (sliceSize < sliceExpected || dataSize < sliceSize * uint64_t(slices))))
    {
        ErrorStringMsg("Texture array upload refused (format %d, %llu bytes)", format, (unsigned long long)dataSize);
        DeleteTexture(id);
        return;
    }
    UploadTextureInSteps(id, kTexDim2DArray, data, dataSize, sliceSize, width, height, slices, uint32_t(format), mipCount, flags);
}

// Accepts only formats with a block size of 1, so block-compressed volumes are refused, as are
// formats whose data would need converting.
void GfxDeviceMetal::UploadTexture3D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height,
    int32_t depth, int32_t format, int32_t mipCount, uint32_t flags)
{
    uint32_t dataFormat = 0;
    const VkFormat vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
    mipCount = std::max(1, mipCount);
    // Depth halves with each level too, unlike the slice count of an array: 8x8x4 with two levels
    // at four bytes a pixel needs 1024 + 128 = 1152 bytes.
    uint64_t expected = 0;
    for (int32_t m = 0; m < mipCount; ++m)
        expected += LevelBytes(vk, std::max(1, width >> m), std::max(1, height >> m)) * uint64_t(std::max(1, depth >> m));
    // Each level holds all its depth slices.
    if (vk == VK_FORMAT_UNDEFINED || depth <= 0 || GetMetalFormatBlockSize(vk) != 1 || (dataFormat != uint32_t(format) && data != nullptr) ||
        (data != nullptr && (dataSize < 0 || uint64_t(dataSize) < expected)))
    {
        ErrorStringMsg("3D texture upload refused (format %d, %d bytes)", format, dataSize);
        DeleteTexture(id);
        return;
    }
    UploadTextureInSteps(id, kTexDim3D, data, uint64_t(std::max(0, dataSize)), 0, width, height, depth, uint32_t(format), mipCount,
        flags);
}
