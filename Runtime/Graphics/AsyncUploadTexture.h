#pragma once
// The texture client of the asynchronous upload manager: a texture whose pixels
// lie in a resource file is read into the ring buffer, converted on a job where
// needed (decrunching, dropped cube mips) and uploaded on the device thread.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/AsyncUploadManager.h"
#include "Runtime/Graphics/TextureFormat.h"

class Texture;
struct GfxTextureResource;
struct TextureUploadData;
struct TextureUploadDesc;

// A view of a set of images with their mips (used for the read data).
struct UploadImageSet
{
    uint8_t* data = nullptr;
    uint64_t bytesPerImage = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t imageCount = 0;
    int32_t format = 0;
    int32_t mipCount = 0;
};

// Packed sampler and layout word of a request.
namespace textureupload
{
inline uint32_t PackSettings(int32_t mipCount, int32_t aniso, int32_t dimension, int32_t usageMode, int32_t filter,
    int32_t wrapU, int32_t wrapV, int32_t wrapW)
{
    return (uint32_t(mipCount) & 0xFF) | ((uint32_t(aniso) & 0x3F) << 8) | ((uint32_t(dimension) & 0xF) << 14) |
        ((uint32_t(usageMode) & 0xF) << 18) | ((uint32_t(filter) & 0x7) << 22) | ((uint32_t(wrapU) & 0x3) << 25) |
        ((uint32_t(wrapV) & 0x3) << 27) | ((uint32_t(wrapW) & 0x3) << 29);
}
inline int32_t MipCountOf(uint32_t s) { return int32_t(s & 0xFF); }
inline int32_t AnisoOf(uint32_t s) { return int32_t((s >> 8) & 0x3F); }
inline int32_t DimensionOf(uint32_t s) { return int32_t((s >> 14) & 0xF); }
inline int32_t UsageModeOf(uint32_t s) { return int32_t((s >> 18) & 0xF); }
inline int32_t FilterOf(uint32_t s) { return int32_t((s >> 22) & 0x7); }
inline int32_t WrapUOf(uint32_t s) { return int32_t((s >> 25) & 0x3); }
inline int32_t WrapVOf(uint32_t s) { return int32_t((s >> 27) & 0x3); }
inline int32_t WrapWOf(uint32_t s) { return int32_t((s >> 29) & 0x3); }
inline uint32_t WithMipCount(uint32_t s, int32_t mipCount) { return (s & ~0xFFu) | (uint32_t(mipCount) & 0xFF); }

enum RequestFlags : uint8_t
{
    kColorSpaceMask = 0x03,
    kTwoImageSets = 0x04,
    kUploadSecondID = 0x08,
    kHasMipMaps = 0x10,
    kDownscaleFallback = 0x20,
    kAsyncResourceCreation = 0x40,
    kSeparateDataUpload = 0x80,
};
}

struct AsyncTextureUploadRequest
{
    AtomicNode link;
    TextureID textureID = 0;
    TextureID secondTextureID = 0;
    uint64_t dataSize = 0;
    uint64_t imageSize = 0;
    uint64_t sliceSize = 0;
    int32_t dataCount = 1;
    int32_t elementCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t dataWidth = 0;
    int32_t dataHeight = 0;
    float mipBias = 0.0f;
    int32_t format = 0;
    int32_t fallbackFormat = 0;
    uint32_t settings = 0;
    uint8_t flags = 0;
    TextureID ownTextureIDs[2] = { 0, 0 };
    uint8_t* readBuffer = nullptr;
    uint8_t* decrunched = nullptr;
    UploadImageSet paddedSet;
    UploadImageSet scaledSet;
    // Asynchronous resource creation, per upload desc: the desc being uploaded,
    // the device's resources, the records of separate data uploads and the
    // device's fence slots of those uploads.
    int32_t creationIndex = 0;
    GfxTextureResource* resources[2] = { nullptr, nullptr };
    TextureUploadData* uploadRecords[2] = { nullptr, nullptr };
    JobFence* uploadFences[2] = { nullptr, nullptr };
    // The device that agreed to create the resources.
    GfxDevice* creationDevice = nullptr;
    uint64_t fileOffset = 0;
    uint32_t totalReadSize = 0;
    int32_t mipSkip = 0;
    core::string filePath;
    core::string textureName;
    Texture* waitingTexture = nullptr;
    // Set when the read data must not reach the device (a conversion failed).
    bool failed = false;
    // Filled by the texture class; false when there is nothing to read.
    bool valid = false;
};

namespace AsyncUploadTexture
{
// Queues the texture's streamed data; the empty handle when it has none.
AsyncUploadHandle QueueUpload(Texture* texture, int32_t mipSkip, bool waitable);
JobFence OnReadComplete(bool success, const AsyncUploadCallbackArgs& args);
int UploadStep(GfxDevice& device, const AsyncUploadCallbackArgs& args);
// Bytes the read buffer holds after the data (one pixel of pad, room for dropped cube mips).
uint64_t ComputeExtraBytes(const AsyncTextureUploadRequest& request);
// The top levels a cubemap request leaves out: its mip skip (never the last
// level), and more while a face is above the device's size.
int32_t CubemapMipDrop(const AsyncTextureUploadRequest& request);
// The 2D uploads of a request (at most 2); with descs null only their count.
int GetUploadDescs(const AsyncTextureUploadRequest& request, TextureUploadDesc* descs);
// Makes the GPU resources of a request's uploads on the creating device (job).
void CreateResourcesJob(void* request);
}
