/*
 * Turns a texture description into pixels the graphics device can take, decompressing crunched
 * data and leaving out top mip levels on the way. Preparation fills a record that points either
 * into the caller's data, into a decoded buffer the record owns, or at a static fallback texel.
 * From there a texture goes up in one call, or its resource is created first and the data follows
 * through begin, upload and end. On the second path the record must live until the end step, which
 * frees it.
 */
#include "Runtime/Graphics/TextureUpload.h"

#include <algorithm>
#include <climits>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image/CrunchDecompression.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// The texel a texture that the device cannot hold is shown with.
const uint8_t kFallbackTexel[4] = { 0xFF, 0x80, 0x80, 0xFF };

void MakeFallbackTexel(TextureUploadData& out)
{
    // Static storage, so nothing here needs freeing. A decoded buffer already in ownedBuffers
    // stays there and is still released with the record.
    out.data = kFallbackTexel;
    out.width = out.height = 1;
    out.mipCount = 1;
    out.skippedMips = 0;
    out.dataSize = sizeof(kFallbackTexel);
    out.format = kTexFormatARGB32;
}

uint32_t GraphicsFormatOf(const TextureUploadDesc& desc, const TextureUploadData& record)
{
    // The format comes from the record, since decompression or the fallback texel may have
    // replaced the one in the description.
    return GetGraphicsFormatForColorSpace(record.format, desc.colorSpace != 0, GetActiveColorSpace() == 1);
}
} // namespace

// Returns false only for null data or a failed decompression, and then the record owns no buffer.
// Bad dimensions, too little data or an oversized texture still return true, with the fallback
// texel.
bool PrepareTextureUploadData(const TextureUploadDesc& desc, TextureUploadData& out)
{
    out = TextureUploadData();
    if (desc.data == nullptr)
        return false;
    out.data = desc.data;
    out.dataSize = desc.dataSize;
    out.format = desc.format;
    out.flags = desc.flags;
    out.width = desc.width;
    out.height = desc.height;
    out.mipCount = std::max(desc.mipCount, 1);
    if (IsCrunchedTextureFormat(desc.format) || (desc.flags & kTextureUploadCrunched) != 0)
    {
        // Local copies go in with the crunched values and are read back below as the decoded size
        // and format.
        size_t size = size_t(desc.dataSize);
        int32_t format = desc.format;
        uint8_t* decoded = DecompressCrunchedTexture(desc.data, size, format, out.mipCount, desc.width, desc.height, 1,
            kMemTempAlloc, 0);
        if (decoded == nullptr)
        {
            ErrorString(FormatText("Failed to decompress Crunch texture data (size %dx%d format %d mips %d)", desc.width,
                desc.height, desc.format, desc.mipCount));
            return false;
        }
        out.ownedBuffers[0] = decoded;
        out.data = decoded;
        out.dataSize = size;
        out.format = format;
        // The decoded pixels belong to the record, not to the caller.
        out.flags &= ~uint32_t(kTextureUploadByPointer);
    }
    if (out.width <= 0 || out.height <= 0)
    {
        MakeFallbackTexel(out);
        return true;
    }
    // Top levels of the master limit are left out; a reduced texture one less.
    int32_t skip = std::min(std::max(desc.masterTextureLimit, 0), out.mipCount - 1);
    // With a limit of 2 and ten mips, a full texture skips 2 levels and a reduced one skips 1.
    if (desc.reducedSize)
        skip = std::max(skip - 1, 0);
    const uint8_t* end = out.data + out.dataSize;
    const uint8_t* at = out.data;
    int32_t width = out.width, height = out.height;
    bool fits = true;
    // Walks past the skipped levels: 256x64 with a skip of 2 passes 256x64 and 128x32 and ends at
    // 64x16. Each size is checked against the bytes left before the pointer moves, so it cannot
    // run beyond the end.
    for (int32_t level = 0; level < skip && fits; ++level)
    {
        const uint64_t bytes = CalculateImageSize(width, height, out.format);
        fits = bytes <= uint64_t(end - at);
        if (fits)
            at += bytes;
        width = std::max(width >> 1, 1);
        height = std::max(height >> 1, 1);
    }
    // Checked after skipping, so a texture too large at full size can still pass at its reduced
    // size. A maximum of zero or less turns the check off.
    const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
    if (!fits || (maxSize > 0 && std::max(width, height) > maxSize))
    {
        MakeFallbackTexel(out);
        return true;
    }
    out.data = at;
    out.width = width;
    out.height = height;
    // mipCount keeps counting the whole chain; the levels actually present are mipCount minus
    // skippedMips.
    out.skippedMips = skip;
    out.dataSize = uint64_t(end - at);
    return true;
}

void FreeTextureUploadData(TextureUploadData& record)
{
    for (uint8_t*& buffer : record.ownedBuffers)
    {
        if (buffer != nullptr)
            SEDGE_FREE(kMemTempAlloc, buffer);
        buffer = nullptr;
    }
}

// outRecord is set only when a separate upload was asked for and the resource was created. The
// caller then owns it and hands it to EndTextureResourceUpload; otherwise it is null and the
// record is already freed.
GfxTextureResource* CreateTextureResourceFromDesc(GfxDevice& device, const TextureUploadDesc& desc,
    TextureUploadData*& outRecord)
{
    outRecord = nullptr;
    TextureUploadData* record = SEDGE_NEW(TextureUploadData, kMemGfxDevice)();
    if (!PrepareTextureUploadData(desc, *record))
    {
        FreeTextureUploadData(*record);
        SEDGE_DELETE(record, kMemGfxDevice);
        return nullptr;
    }
    const uint32_t flags = record->flags | (desc.separateDataUpload ? uint32_t(kTextureUploadSeparateData) : 0u);
    GfxTextureResource* resource = device.CreateTextureResource(desc.textureID, kTexDim2D, *record,
        GraphicsFormatOf(desc, *record), desc.usageMode, flags);
    if (resource == nullptr || !desc.separateDataUpload)
    {
        FreeTextureUploadData(*record);
        SEDGE_DELETE(record, kMemGfxDevice);
        return resource;
    }
    outRecord = record;
    return resource;
}

bool BeginTextureResourceUpload(GfxDevice& device, GfxTextureResource* resource, JobFence*& fenceSlot)
{
    // Cleared first, so that after a null resource the end step skips the device call.
    fenceSlot = nullptr;
    if (resource == nullptr)
        return false;
    return device.BeginTextureResourceUpload(resource, fenceSlot);
}

void UploadTextureResourceData(GfxDevice& device, GfxTextureResource* resource, const TextureUploadData* record)
{
    if (resource == nullptr || record == nullptr)
        return;
    device.UploadTextureResourceData(resource, *record);
}

void EndTextureResourceUpload(GfxDevice& device, JobFence* fenceSlot, TextureUploadData*& record)
{
    // The device finishes before the record is freed, because the upload's source pixels belong to
    // the record.
    if (fenceSlot != nullptr)
        device.EndTextureResourceUpload(fenceSlot);
    if (record != nullptr)
    {
        FreeTextureUploadData(*record);
        SEDGE_DELETE(record, kMemGfxDevice);
        record = nullptr;
    }
}

bool UploadTexture2DFromDesc(GfxDevice& device, const TextureUploadDesc& desc)
{
    TextureUploadData record;
    if (!PrepareTextureUploadData(desc, record))
        return false;
    const uint32_t format = GraphicsFormatOf(desc, record);
    // The device call takes the size as a signed 32-bit value, so larger data is refused instead
    // of being truncated.
    const bool ok = format != kGraphicsFormatNone && record.dataSize <= uint64_t(INT32_MAX);
    if (ok)
        device.UploadTexture2D(desc.textureID, kTexDim2D, record.data, int32_t(record.dataSize), record.width,
            record.height, int32_t(format), record.mipCount - record.skippedMips, record.flags);
    FreeTextureUploadData(record);
    return ok;
}
