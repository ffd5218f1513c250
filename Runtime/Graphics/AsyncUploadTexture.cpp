/*
 * Streams a texture's file data to the device through the upload manager. QueueUpload takes a
 * pooled request, lets the texture fill it and reserves extra bytes behind the file data.
 * OnReadComplete schedules the work on the pixels, such as decrunching, dropping or padding
 * cubemap levels or building image sets, and may then create device resources on a job. UploadStep
 * finishes on the device thread and returns the request to the pool. The jobs rewrite the
 * request's size, format and data pointers, so later stages read the current values, and a failure
 * travels in its failed flag to FinishUpload.
 */
#include "Runtime/Graphics/AsyncUploadTexture.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/CrunchDecompression.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/ConcurrentFreeList.h"

using namespace textureupload;

namespace
{
typedef ConcurrentFreeList<AsyncTextureUploadRequest> RequestPool;

// The function-local static is created once even when several threads make the first call
// together.
RequestPool& Pool()
{
    static RequestPool* pool = RequestPool::Create(32, kMemGfxDevice);
    return *pool;
}

// One pixel of padding for plain formats, none for block-compressed or crunched ones.
uint64_t PadOf(int32_t format)
{
    return IsCompressedTextureFormat(format) || IsCrunchedTextureFormat(format) ? 0 : GetBytesFromTextureFormat(format);
}

// Offsets into the block that the manager reads into: the file data first, then padding, then the
// room in which the jobs build their results.
struct Layout
{
    uint64_t dataBytes = 0;
    uint64_t mainEnd = 0;
    uint64_t total = 0;
    // Start of the padded set, behind the scaled one; stays 0 without two image sets.
    uint64_t paddedStart = 0;
    // Cubemaps with a mip skip: the levels left per face.
    int32_t droppedLevels = 0;
    // Face size after the dropped levels.
    int32_t reducedWidth = 0;
    int32_t reducedHeight = 0;
};

// Levels a cubemap drops for a mip skip: as many as asked, leaving at least one,
// and more while the face is above the device's cube size.
void CubeMipDrop(const AsyncTextureUploadRequest& r, Layout& layout)
{
    const int32_t mipCount = MipCountOf(r.settings);
    // Both callers come here only with a positive mipSkip. With 13 levels, a 4096 face, a skip of
    // 1 and a device limit of 1024, drop goes from 1 to 2 and the face becomes 1024.
    int32_t drop = std::min(r.mipSkip, mipCount - 1);
    const int32_t maxSize = GetGraphicsCaps().maxTextureSize > 0 ? GetGraphicsCaps().maxTextureSize : 16384;
    while (drop < mipCount - 1 && std::max(1, r.width >> drop) > maxSize)
        ++drop;
    // With a mip count of 0 the drop would be -1; the clamp keeps the shifts below valid.
    layout.droppedLevels = std::max(drop, 0);
    layout.reducedWidth = std::max(1, r.width >> layout.droppedLevels);
    layout.reducedHeight = std::max(1, r.height >> layout.droppedLevels);
}

// Computed from the request's current fields, so it must run before a job changes size, format or
// mip count. QueueUpload and OnReadComplete have to get the same offsets, as the first reserves
// the memory and the second places data in it.
Layout ComputeLayout(const AsyncTextureUploadRequest& r)
{
    Layout layout;
    layout.dataBytes = r.dataSize * uint64_t(std::max(r.dataCount, 1));
    layout.mainEnd = layout.dataBytes + PadOf(r.format);
    layout.total = layout.mainEnd;
    if ((r.flags & kTwoImageSets) != 0)
    {
        // With four-byte formats, 1000 data bytes, a scaled set of 256 and a padded set of 1024,
        // mainEnd is 1004, paddedStart 1264 and total 2292.
        layout.paddedStart = layout.mainEnd + r.scaledSet.bytesPerImage * uint64_t(r.scaledSet.imageCount) +
            PadOf(r.scaledSet.format);
        layout.total = layout.paddedStart + r.paddedSet.bytesPerImage * uint64_t(r.paddedSet.imageCount) + PadOf(r.paddedSet.format);
    }
    else if (DimensionOf(r.settings) == kTexDimCube && r.mipSkip > 0)
    {
        CubeMipDrop(r, layout);
        const int32_t mips = MipCountOf(r.settings) - layout.droppedLevels;
        // Room for six shortened face chains, which DropCubemapMipsJob fills.
        layout.total = layout.mainEnd + 6 * CalculateMipChainSize(layout.reducedWidth, layout.reducedHeight, r.format, mips);
    }
    // Rounds up to a multiple of four: 1001 becomes 1004.
    layout.total = (layout.total + 3) & ~uint64_t(3);
    return layout;
}

// Without workers the job has finished when this returns, and the fence is left as it was.
void ScheduleJobOrRunInline(JobFence& fence, JobFunc job, void* data)
{
    if (GetJobWorkerCount() > 0)
        ScheduleJob(fence, job, data);
    else
        job(data);
}

// Keeps the last mips of each face after the main data, one face after the other.
void DropCubemapMipsJob(void* data)
{
    AsyncTextureUploadRequest& r = *static_cast<AsyncTextureUploadRequest*>(data);
    // Taken before the fields below change, since the layout depends on them.
    Layout layout = ComputeLayout(r);
    const int32_t mips = MipCountOf(r.settings) - layout.droppedLevels;
    const uint64_t faceChain = CalculateMipChainSize(layout.reducedWidth, layout.reducedHeight, r.format, mips);
    const uint8_t* source = r.decrunched ? r.decrunched : r.readBuffer;
    const uint64_t sourceFace = r.imageSize;
    // The faces must be at least as long as the part kept, and six of them must lie within the
    // data; otherwise the copy would read outside it.
    if (faceChain == 0 || sourceFace < faceChain || sourceFace * 6 > r.dataSize * uint64_t(std::max(r.dataCount, 1)))
    {
        r.failed = true;
        return;
    }
    uint8_t* destination = r.readBuffer + layout.mainEnd;
    // The kept levels are the tail of each face. A 4x4 face of four-byte pixels has 64+16+4 = 84
    // bytes; dropping one level keeps 20, so face 2 is copied from offset 2*84+64 = 232 to offset
    // 40.
    for (int face = 0; face < 6; ++face)
        memcpy(destination + face * faceChain, source + face * sourceFace + (sourceFace - faceChain), size_t(faceChain));
    // Later stages prefer decrunched over readBuffer, so the decrunched copy is freed and cleared
    // once its levels are copied.
    r.readBuffer = destination;
    if (r.decrunched != nullptr)
    {
        SEDGE_FREE(kMemTempJobAlloc, r.decrunched);
        r.decrunched = nullptr;
    }
    // The request now describes the shortened faces, so FinishUpload checks and uploads these
    // sizes.
    r.width = layout.reducedWidth;
    r.height = layout.reducedHeight;
    r.settings = WithMipCount(r.settings, mips);
    r.dataSize = faceChain * 6;
    r.imageSize = faceChain;
}

// The faces of a cubemap whose size the device cannot take, each level (after the
// mip skip) copied into the top-left of the padded set's level: block rows with
// zeros after them, or pixels with their edges repeated. The padded faces are
// what the device gets.
void PadCubemapFacesJob(void* data)
{
    AsyncTextureUploadRequest& r = *static_cast<AsyncTextureUploadRequest*>(data);
    const int32_t dropped = AsyncUploadTexture::CubemapMipDrop(r);
    const int32_t mips = MipCountOf(r.settings) - dropped;
    const int32_t size = std::max(1, r.width >> dropped);
    // Bytes of the dropped levels at the front of a face. For an 8x8 face of four-byte pixels and
    // one dropped level, skipped is 256 and the remaining chain 84, which together fill the 340
    // bytes of the face.
    const uint64_t skipped = dropped > 0 ? CalculateMipChainSize(r.width, r.height, r.format, dropped) : 0;
    const uint64_t chain = CalculateMipChainSize(size, size, r.format, std::max(mips, 1));
    if (mips < 1 || r.imageSize == 0 || skipped + chain > r.imageSize ||
        r.imageSize * 6 > r.dataSize * uint64_t(std::max(r.dataCount, 1)))
    {
        r.failed = true;
        return;
    }
    // The start moves past the dropped levels while the stride stays the full imageSize, so the
    // same levels are left out of all six faces.
    const UploadImageSet faces { r.readBuffer + skipped, r.imageSize, size, size, 6, r.format, mips };
    if (!CopyImageSetPadded(faces, r.paddedSet))
    {
        r.failed = true;
        return;
    }
    // The padded set becomes the request's only image data, and clearing kTwoImageSets makes later
    // stages treat it that way.
    r.readBuffer = r.paddedSet.data;
    r.width = r.height = r.paddedSet.width;
    r.settings = WithMipCount(r.settings, r.paddedSet.mipCount);
    r.imageSize = r.paddedSet.bytesPerImage;
    r.dataSize = r.imageSize * 6;
    r.dataCount = 1;
    r.flags &= uint8_t(~kTwoImageSets);
}

// Copies the read data into the padded set and, unless stored padded, the stretched one.
void BuildImageSetsJob(void* data)
{
    AsyncTextureUploadRequest& r = *static_cast<AsyncTextureUploadRequest*>(data);
    const UploadImageSet source { r.decrunched ? r.decrunched : r.readBuffer, r.dataSize, r.width, r.height,
        std::max(r.dataCount, 1), r.format, MipCountOf(r.settings) };
    // Usage mode 6 uploads only the padded set, so the stretched copy is skipped; GetUploadDescs
    // makes the same choice.
    const bool ok = (UsageModeOf(r.settings) == 6 || CopyImageSetStretched(source, r.scaledSet)) &&
        CopyImageSetPadded(source, r.paddedSet);
    if (!ok)
        r.failed = true;
}

void DoDeCruncherJob(void* data)
{
    AsyncTextureUploadRequest& r = *static_cast<AsyncTextureUploadRequest*>(data);
    const int32_t mipCount = MipCountOf(r.settings);
    // Clamped so that at least one level remains: a skip of 5 on a texture with 3 levels drops 2.
    const int32_t drop = std::max(0, std::min(r.mipSkip, mipCount - 1));
    const int32_t faces = DimensionOf(r.settings) == kTexDimCube ? 6 : 1;
    size_t size = size_t(r.dataSize);
    int32_t format = r.format;
    uint8_t* out = DecompressCrunchedTexture(r.readBuffer, size, format, mipCount, r.width, r.height, faces,
        kMemTempJobAlloc, drop);
    if (out == nullptr)
    {
        // The crunched bytes are no pixels the device can take: nothing is uploaded.
        ErrorString("DoDeCruncherJob failed.");
        r.failed = true;
        return;
    }
    // The request owns this buffer from here on; FinishUpload frees it. Format and size now
    // describe the decoded pixels and no longer the crunched data.
    r.decrunched = out;
    r.format = format;
    r.dataSize = size;
    if (faces == 6)
        r.imageSize = size / 6;
    // The decoder was given the drop, so the request must follow: 1024 wide with 11 levels and a
    // drop of 2 becomes 256 wide with 9 levels.
    if (drop > 0)
    {
        r.width = std::max(1, r.width >> drop);
        r.height = std::max(1, r.height >> drop);
        r.dataWidth = std::max(1, r.dataWidth >> drop);
        r.dataHeight = std::max(1, r.dataHeight >> drop);
        r.settings = WithMipCount(r.settings, mipCount - drop);
    }
}

uint32_t GraphicsFormatOf(const AsyncTextureUploadRequest& r, int32_t textureFormat)
{
    return GetGraphicsFormatForColorSpace(textureFormat, (r.flags & kColorSpaceMask) != 0, GetActiveColorSpace() == 1);
}
uint32_t GraphicsFormatOf(const AsyncTextureUploadRequest& r) { return GraphicsFormatOf(r, r.format); }

// The format is passed separately because an image set can have a different one from the request.
// The settings are corrected for consistency and for the format before they reach the device.
void ApplySettings(GfxDevice& device, const AsyncTextureUploadRequest& r, TextureID id, int32_t dimension, bool npot,
    int32_t textureFormat)
{
    TextureSettings settings;
    settings.m_FilterMode = FilterOf(r.settings);
    settings.m_Aniso = AnisoOf(r.settings);
    settings.m_MipBias = r.mipBias;
    settings.m_WrapU = WrapUOf(r.settings);
    settings.m_WrapV = WrapVOf(r.settings);
    settings.m_WrapW = WrapWOf(r.settings);
    settings.CheckConsistency();
    settings.AdjustForTextureFormat(textureFormat);
    settings.Apply(device, id, dimension, (r.flags & kHasMipMaps) != 0, r.flags & kColorSpaceMask, 2, npot);
}
void ApplySettings(GfxDevice& device, const AsyncTextureUploadRequest& r, TextureID id, int32_t dimension, bool npot)
{
    ApplySettings(device, r, id, dimension, npot, r.format);
}

// A power of two shares no bit with its predecessor: 64 & 63 is 0, while 96 & 95 is 64. Zero and
// negative sizes are rejected first.
bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// A temporary ID the resource was made under that will not become the texture's.
void DropTemporaryID(GfxDevice& device, TextureID temporary, TextureID own)
{
    if (temporary == 0 || temporary == own)
        return;
    device.DeleteTexture(temporary);
    device.FreeTextureID(temporary);
}

// Resources made on job threads: committed, moved from temporary IDs to the
// texture's own, then given the sampler settings. Nothing changes under the
// texture's IDs unless every resource exists.
bool FinishCreatedResources(GfxDevice& device, AsyncTextureUploadRequest& r, bool ok)
{
    TextureUploadDesc descs[2];
    const int count = AsyncUploadTexture::GetUploadDescs(r, descs);
    // The loop goes on after a missing resource, so that those which do exist are still committed
    // and their pointers cleared.
    for (int i = 0; i < count; ++i)
    {
        if (r.resources[i] == nullptr)
        {
            ok = false;
            continue;
        }
        device.CommitTextureResource(r.resources[i]);
        r.resources[i] = nullptr;
    }
    TextureID* ids[2] = { &r.textureID, &r.secondTextureID };
    // Covers both IDs whatever the count. On success the resource moves to the texture's own ID,
    // on failure the temporary one is dropped; either way the request names the own ID afterwards.
    for (int i = 0; i < 2; ++i)
    {
        const TextureID own = r.ownTextureIDs[i];
        if (own == 0 || *ids[i] == 0 || *ids[i] == own)
            continue;
        if (ok)
            device.MoveTextureResource(kTexDim2D, own, *ids[i]);
        else
            DropTemporaryID(device, *ids[i], own);
        *ids[i] = own;
    }
    if (!ok)
        return false;
    for (int i = 0; i < count; ++i)
    {
        // The descs were filled before the move and may still hold temporary IDs, so the ID comes
        // from the request.
        const TextureID id = i == 0 ? r.textureID : r.secondTextureID;
        const bool npot = !IsPowerOfTwo(descs[i].width) || !IsPowerOfTwo(descs[i].height);
        ApplySettings(device, r, id, kTexDim2D, npot, descs[i].format);
    }
    return true;
}

// The device's data upload of the desc at the creation index (job).
void UploadResourceDataJob(void* data)
{
    AsyncTextureUploadRequest& r = *static_cast<AsyncTextureUploadRequest*>(data);
    // UploadStep advances creationIndex only after this job's fence is done, so the index holds
    // still while the job runs.
    const int i = r.creationIndex;
    if (r.creationDevice != nullptr)
        UploadTextureResourceData(*r.creationDevice, r.resources[i], r.uploadRecords[i]);
}

// Runs on the device thread and checks the sizes against the data before an upload reads it. With
// asynchronous creation the resources already exist and only need to be committed and moved to
// their IDs.
bool FinishUpload(GfxDevice& device, AsyncTextureUploadRequest& r)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const uint8_t* data = r.decrunched ? r.decrunched : r.readBuffer;
    const int32_t mipCount = std::max(MipCountOf(r.settings), 1);
    const uint32_t format = GraphicsFormatOf(r);
    bool ok = !r.failed && format != kGraphicsFormatNone && data != nullptr;
    // Sizes the device would read beyond the buffer never reach it.
    ok = ok && r.dataSize <= uint64_t(INT32_MAX);
    const int32_t dimension = DimensionOf(r.settings);
    if ((r.flags & kAsyncResourceCreation) != 0)
        ok = FinishCreatedResources(device, r, ok);
    else if (ok)
    {
        switch (dimension)
        {
            case kTexDim2D:
            {
                TextureUploadDesc descs[2];
                const int count = AsyncUploadTexture::GetUploadDescs(r, descs);
                // Stops at the first failed upload, so a second ID is not touched after the first
                // one fails.
                for (int i = 0; i < count && ok; ++i)
                {
                    const TextureUploadDesc& d = descs[i];
                    device.DeleteTexture(d.textureID);
                    ok = UploadTexture2DFromDesc(device, d);
                    if (!ok)
                        break;
                    // Whether a texture is a power of two is a matter of the size it gets on the device.
                    const bool npot = !IsPowerOfTwo(d.width) || !IsPowerOfTwo(d.height);
                    ApplySettings(device, r, d.textureID, kTexDim2D, npot, d.format);
                }
                break;
            }
            case kTexDim3D:
                if (caps.supports3DTextures)
                {
                    // Checks the top level by treating the volume as one tall image: 16x16x16 is
                    // measured as 16x256.
                    ok = CalculateMipChainSize(r.width, r.height * std::max(r.depth, 1), r.format, 1) <= r.dataSize;
                    if (ok)
                    {
                        device.UploadTexture3D(r.textureID, data, int32_t(r.dataSize), r.width, r.height, r.depth,
                            int32_t(format), mipCount, 0);
                        ApplySettings(device, r, r.textureID, kTexDim3D, false);
                    }
                }
                break;
            case kTexDimCube:
            {
                const uint64_t chain = CalculateMipChainSize(r.width, r.width, r.format, mipCount);
                // Faces must be square and hold their whole chain, and six must fit the data: a
                // 4x4 face of four-byte pixels with three levels needs 84 bytes, the cube 504.
                ok = r.width == r.height && chain != 0 && r.imageSize >= chain && r.imageSize * 6 <= r.dataSize;
                if (ok)
                {
                    device.DeleteTexture(r.textureID);
                    device.UploadTextureCube(r.textureID, data, int32_t(r.imageSize * 6), int32_t(r.imageSize), r.width,
                        int32_t(format), mipCount, 1);
                    ApplySettings(device, r, r.textureID, kTexDimCube, false);
                }
                break;
            }
            case kTexDim2DArray:
                // Every device here takes array textures.
                {
                    // The slices must fit the data: ten slices of 84 bytes need 840.
                    ok = r.sliceSize * uint64_t(std::max(r.depth, 0)) <= r.dataSize;
                    if (ok)
                    {
                        device.UploadTexture2DArray(r.textureID, data, r.dataSize, r.sliceSize, r.width, r.height, r.depth,
                            int32_t(format), mipCount, 0);
                        ApplySettings(device, r, r.textureID, kTexDim2DArray, false);
                    }
                }
                break;
            case kTexDimCubeArray:
                {
                    // sliceSize counts one face, so the total is multiplied by six: two cubes with
                    // faces of 84 bytes need 1008.
                    ok = caps.SupportsCubeArrayTextures() && r.elementCount >= 1 && r.sliceSize != 0 &&
                        r.sliceSize * uint64_t(r.elementCount) * 6 <= r.dataSize;
                    if (ok)
                    {
                        device.UploadTextureCubeArray(r.textureID, data, r.dataSize, r.sliceSize, r.width, r.elementCount,
                            int32_t(format), mipCount, 0);
                        ApplySettings(device, r, r.textureID, kTexDimCubeArray, false);
                    }
                }
                break;
            default:
                ok = false;
        }
    }
    // Freed on success and failure alike, and only here at the end, because the uploads above read
    // from it.
    if (r.decrunched != nullptr)
    {
        SEDGE_FREE(kMemTempJobAlloc, r.decrunched);
        r.decrunched = nullptr;
    }
    if (!ok)
        ErrorString("AsyncResourceUpload failed.");
    if (!r.textureName.empty())
        device.SetTextureName(r.textureID, r.textureName.c_str());
    return ok;
}

// Waits for a data job still running before its upload is ended, since the job uses the resource
// and the record. The request goes to the pool last, as another thread may take it at once.
void ReturnRequest(AsyncTextureUploadRequest* request)
{
    // Leftovers of a creation that did not run to its end.
    for (int i = 0; i < 2; ++i)
    {
        if (request->uploadFences[i] != nullptr)
            SyncFence(*request->uploadFences[i]);
        if (request->creationDevice != nullptr)
            EndTextureResourceUpload(*request->creationDevice, request->uploadFences[i], request->uploadRecords[i]);
        request->uploadFences[i] = nullptr;
        if (request->resources[i] != nullptr && request->creationDevice != nullptr)
            request->creationDevice->CommitTextureResource(request->resources[i]);
        request->resources[i] = nullptr;
    }
    request->creationDevice = nullptr;
    request->filePath = core::string();
    request->textureName = core::string();
    request->waitingTexture = nullptr;
    Pool().Put(request);
}
} // namespace

// Gives the drop used by ComputeLayout without building the whole layout. Without a mip skip it is
// 0, even for a face above the device's limit.
int32_t AsyncUploadTexture::CubemapMipDrop(const AsyncTextureUploadRequest& request)
{
    if (request.mipSkip <= 0)
        return 0;
    Layout layout;
    CubeMipDrop(request, layout);
    return layout.droppedLevels;
}

// What must be reserved beyond the file data, padding and rounding included: a total of 2292 with
// 1000 data bytes gives 1292.
uint64_t AsyncUploadTexture::ComputeExtraBytes(const AsyncTextureUploadRequest& request)
{
    const Layout layout = ComputeLayout(request);
    return layout.total - layout.dataBytes;
}

// Returns the empty handle for a null texture, an exhausted pool or refused data. Once the manager
// has the request, a callback on another thread may already have recycled it, so it must not be
// touched after the call.
AsyncUploadHandle AsyncUploadTexture::QueueUpload(Texture* texture, int32_t mipSkip, bool waitable)
{
    if (texture == nullptr)
        return AsyncUploadHandle();
    AsyncTextureUploadRequest* request = Pool().Get();
    if (request == nullptr)
        return AsyncUploadHandle();
    // Cleared before filling, so no bits remain from the request's previous use.
    request->flags = 0;
    texture->FillAsyncUploadRequest(*request, mipSkip, waitable);
    // Needs the fields that FillAsyncUploadRequest has just written. The manager takes a 32-bit
    // offset and 32-bit sizes, and the test below keeps the casts further down from cutting them
    // off.
    const Layout layout = ComputeLayout(*request);
    // Sizes come from the asset file: a layout past what one read can hold is refused here.
    if (!request->valid || request->filePath.empty() || layout.dataBytes == 0 ||
        layout.total > AsyncUploadManager::kMaxRequestBytes || request->fileOffset > 0xFFFFFFFFu)
    {
        ErrorStringObject(FormatText("Texture '%s' has streamed data that cannot be read (%llu bytes at %llu of '%s')",
            request->textureName.c_str(), (unsigned long long)layout.dataBytes, (unsigned long long)request->fileOffset,
            request->filePath.c_str()), texture);
        ReturnRequest(request);
        return AsyncUploadHandle();
    }
    request->totalReadSize = uint32_t(layout.total);
    // The request itself is the userData. Its filePath backs the path pointer given to the manager
    // and stays alive until ReturnRequest, which comes after the read.
    AsyncUploadCallbacks callbacks { OnReadComplete, UploadStep, request };
    return GetAsyncUploadManager().QueueUpload(request->filePath.c_str(), uint32_t(request->fileOffset),
        uint32_t(layout.dataBytes), uint32_t(layout.total - layout.dataBytes), callbacks);
}

// The returned fence tells the manager when the request may reach UploadStep, so it has to cover
// the last job started here.
JobFence AsyncUploadTexture::OnReadComplete(bool success, const AsyncUploadCallbackArgs& args)
{
    AsyncTextureUploadRequest* r = static_cast<AsyncTextureUploadRequest*>(args.userData);
    const Layout layout = ComputeLayout(*r);
    r->totalReadSize = uint32_t(layout.total);
    r->readBuffer = static_cast<uint8_t*>(args.buffer);
    // Called before the result is looked at, so the texture hears about failed reads too.
    if (r->waitingTexture != nullptr)
        r->waitingTexture->OnStreamedDataRead();
    if (!success)
    {
        ErrorString(FormatText("async texture load: failed to load %s from %s\n", r->textureName.c_str(),
            r->filePath.c_str()));
        // Temporary IDs taken for resources that will not be made go back unused.
        if (r->creationDevice != nullptr)
        {
            // No resource was made under the temporary ID yet, so it is released without deleting
            // a texture.
            if (r->textureID != r->ownTextureIDs[0] && r->ownTextureIDs[0] != 0)
                r->creationDevice->FreeTextureID(r->textureID);
            if (r->secondTextureID != r->ownTextureIDs[1] && r->ownTextureIDs[1] != 0)
                r->creationDevice->FreeTextureID(r->secondTextureID);
        }
        // The manager completes its own request after a failed read and runs no UploadStep, so
        // this is where the texture request is returned.
        ReturnRequest(r);
        return JobFence();
    }
    JobFence fence;
    if ((r->flags & kTwoImageSets) != 0)
    {
        // Both sets live in the extra bytes behind the file data, and their pointers must be set
        // before the job writes through them.
        r->scaledSet.data = r->readBuffer + layout.mainEnd;
        r->paddedSet.data = r->readBuffer + layout.paddedStart;
        ScheduleJobOrRunInline(fence, DimensionOf(r->settings) == kTexDimCube ? PadCubemapFacesJob : BuildImageSetsJob, r);
    }
    else if (DimensionOf(r->settings) == kTexDimCube && r->mipSkip > 0 && (r->flags & kTwoImageSets) == 0 &&
        !IsCrunchedTextureFormat(r->format))
        ScheduleJobOrRunInline(fence, DropCubemapMipsJob, r);
    else if (IsCrunchedTextureFormat(r->format))
        ScheduleJobOrRunInline(fence, DoDeCruncherJob, r);
    if ((r->flags & kAsyncResourceCreation) != 0)
    {
        if (GetJobWorkerCount() > 0)
        {
            JobFence created;
            // Creation needs the final pixels and sizes, so it depends on the job above. Its own
            // fence is returned, which makes the manager wait for both.
            ScheduleJobDepends(created, CreateResourcesJob, r, fence);
            return created;
        }
        // Without workers the job above has already run inline, so creation can follow directly.
        CreateResourcesJob(r);
    }
    return fence;
}

// With null descs only the count is returned, as UploadStep needs it. Usage mode 6 with two image
// sets gives one desc; otherwise a second one is added when a second ID is to be uploaded.
int AsyncUploadTexture::GetUploadDescs(const AsyncTextureUploadRequest& r, TextureUploadDesc* descs)
{
    const bool twoSets = (r.flags & kTwoImageSets) != 0;
    const bool second = (r.flags & kUploadSecondID) != 0 && r.secondTextureID != 0;
    const bool paddedOnly = twoSets && UsageModeOf(r.settings) == 6;
    const int count = paddedOnly ? 1 : (second ? 2 : 1);
    if (descs == nullptr)
        return count;
    UploadImageSet sets[2];
    if (!twoSets)
    {
        sets[0] = UploadImageSet { r.decrunched ? r.decrunched : r.readBuffer, r.dataSize, r.width, r.height, 1, r.format,
            std::max(MipCountOf(r.settings), 1) };
        // Without separate sets both IDs receive the same image.
        sets[1] = sets[0];
    }
    else if (paddedOnly)
        sets[0] = r.paddedSet;
    else
    {
        sets[0] = r.scaledSet;
        sets[1] = r.paddedSet;
    }
    const TextureID ids[2] = { r.textureID, r.secondTextureID };
    for (int i = 0; i < count; ++i)
    {
        const UploadImageSet& set = sets[i];
        TextureUploadDesc& d = descs[i];
        d = TextureUploadDesc();
        d.textureID = ids[i];
        // A null data pointer marks a set whose buffer is shorter than its chain: a 4x4 set of
        // four-byte pixels with three levels needs 84 bytes, so 80 are refused.
        const uint64_t chain = CalculateMipChainSize(set.width, set.height, set.format, set.mipCount);
        // A set that cannot hold its chain gives no data, and no upload.
        d.data = chain != 0 && chain <= set.bytesPerImage ? set.data : nullptr;
        d.dataSize = chain;
        d.width = set.width;
        d.height = set.height;
        d.mipCount = set.mipCount;
        d.format = set.format;
        d.fallbackFormat = r.fallbackFormat;
        d.usageMode = UsageModeOf(r.settings);
        d.colorSpace = r.flags & kColorSpaceMask;
        // The read left out the master limit's levels already.
        d.masterTextureLimit = 0;
        // Set only for the padded image, and only if padding enlarged it: a 100x100 texture in a
        // 128x128 set qualifies, one that is already 128x128 does not.
        d.reducedSize = twoSets && (paddedOnly || i == 1) &&
            (r.width < r.paddedSet.width || r.height < r.paddedSet.height);
        d.downscaleFallback = (r.flags & kDownscaleFallback) != 0;
    }
    return count;
}

// Makes the resources without committing them; FinishCreatedResources does that on the device
// thread. After a failure the entries stay null, which FinishCreatedResources takes as a reason to
// drop the temporary IDs.
void AsyncUploadTexture::CreateResourcesJob(void* data)
{
    AsyncTextureUploadRequest& r = *static_cast<AsyncTextureUploadRequest*>(data);
    if (r.creationDevice == nullptr)
        return;
    TextureUploadDesc descs[2];
    const int count = GetUploadDescs(r, descs);
    for (int i = 0; i < count; ++i)
    {
        descs[i].createdAsynchronously = true;
        descs[i].separateDataUpload = (r.flags & kSeparateDataUpload) != 0;
        if (!r.failed)
            r.resources[i] = CreateTextureResourceFromDesc(*r.creationDevice, descs[i], r.uploadRecords[i]);
        if (r.resources[i] == nullptr)
            ErrorString("AsyncResourceUpload failed.");
    }
}

// With separate data upload, creationIndex and uploadFences keep the progress between calls. Two
// resources go through index 0, 1 and 2, with not-ready results while a job runs, and only then
// comes FinishUpload.
int AsyncUploadTexture::UploadStep(GfxDevice& device, const AsyncUploadCallbackArgs& args)
{
    AsyncTextureUploadRequest* r = static_cast<AsyncTextureUploadRequest*>(args.userData);
    // Both bits are required; without them the step does its work in a single call.
    const uint8_t separate = kAsyncResourceCreation | kSeparateDataUpload;
    if ((r->flags & separate) == separate)
    {
        const int count = GetUploadDescs(*r, nullptr);
        if (r->creationIndex < count)
        {
            const int i = r->creationIndex;
            GfxTextureResource* resource = r->resources[i];
            bool uploading = resource != nullptr;
            // A set fence means that the job was started by an earlier call and must not be
            // started again.
            if (uploading && r->uploadFences[i] == nullptr)
            {
                JobFence* slot = nullptr;
                uploading = BeginTextureResourceUpload(device, resource, slot);
                // No slot was available, and since uploadFences is still null, the next update
                // begins the upload again.
                if (uploading && slot == nullptr)
                    return kAsyncUploadNotReady;
                if (uploading)
                {
                    // Stored before the job is scheduled, so later calls and ReturnRequest can
                    // find the fence.
                    r->uploadFences[i] = slot;
                    *slot = JobFence();
                    ScheduleJobOrRunInline(*slot, UploadResourceDataJob, r);
                }
            }
            if (uploading)
            {
                // The device thread does not block here; it comes back in the next update.
                if (!JobQueue::IsFenceDone(*r->uploadFences[i]))
                    return kAsyncUploadNotReady;
                SyncFence(*r->uploadFences[i]);
                EndTextureResourceUpload(device, r->uploadFences[i], r->uploadRecords[i]);
                r->uploadFences[i] = nullptr;
            }
            // Also reached when the upload could not begin, so a missing resource does not hold up
            // the other one.
            r->creationIndex = i + 1;
            if (r->creationIndex < count)
                return kAsyncUploadNotFinished;
        }
    }
    // The outcome is logged inside and does not change the result: the manager sees the request as
    // finished and can free its memory.
    FinishUpload(device, *r);
    ReturnRequest(r);
    return kAsyncUploadFinished;
}
