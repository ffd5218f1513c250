#pragma once
// One device upload of a 2D texture, described apart from the texture it came
// from: the asynchronous texture upload builds these from a request and sends
// them either as ordinary uploads or as GPU resources a device creates on job
// threads and finishes on its own thread.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Jobs/JobQueue.h"

class GfxDevice;
struct GfxTextureResource;

struct TextureUploadDesc
{
    TextureID textureID = 0;
    const uint8_t* data = nullptr;
    uint64_t dataSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 1;
    int32_t format = 0;
    int32_t fallbackFormat = 0;
    int32_t usageMode = 0;
    int32_t colorSpace = 0;
    // Top levels the upload leaves out.
    int32_t masterTextureLimit = 0;
    // Bit 2: the data is Crunch-compressed whatever its format says.
    uint32_t flags = 0;
    // The data is smaller than the texture it goes to (one level less is left out).
    bool reducedSize = false;
    bool downscaleFallback = false;
    bool createdAsynchronously = false;
    bool separateDataUpload = false;
};

enum TextureUploadFlags : uint32_t
{
    kTextureUploadByPointer = 0x1,
    kTextureUploadCrunched = 0x4,
    // Given to CreateTextureResource: the data goes up in a step of its own.
    kTextureUploadSeparateData = 0x80,
};

// What a device uploads: the levels left after the skip, with the memory the
// preparation made (decrunched pixels) owned here.
struct TextureUploadData
{
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 0;
    int32_t skippedMips = 0;
    uint64_t dataSize = 0;
    uint8_t* ownedBuffers[2] = { nullptr, nullptr };
    int32_t format = 0;
    uint32_t flags = 0;
};

// Decrunches when needed and leaves out the top levels of the master limit. A
// texture too large for the device after the skip becomes one opaque texel.
// False without data or when the Crunch data cannot be decoded (logged).
bool PrepareTextureUploadData(const TextureUploadDesc& desc, TextureUploadData& out);
void FreeTextureUploadData(TextureUploadData& record);

// The device's resource for the description (null when it makes none or the
// data cannot be prepared). With a separate data upload the record lives on in
// outRecord until EndTextureResourceUpload; otherwise it is freed here.
GfxTextureResource* CreateTextureResourceFromDesc(GfxDevice& device, const TextureUploadDesc& desc,
    TextureUploadData*& outRecord);
// False (no fence slot) for a null resource or when the device refuses.
bool BeginTextureResourceUpload(GfxDevice& device, GfxTextureResource* resource, JobFence*& fenceSlot);
void UploadTextureResourceData(GfxDevice& device, GfxTextureResource* resource, const TextureUploadData* record);
// Ends the upload of a held fence slot and frees the record.
void EndTextureResourceUpload(GfxDevice& device, JobFence* fenceSlot, TextureUploadData*& record);

// An ordinary 2D upload of the description; false when it cannot be prepared.
bool UploadTexture2DFromDesc(GfxDevice& device, const TextureUploadDesc& desc);
