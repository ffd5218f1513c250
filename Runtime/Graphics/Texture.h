#pragma once
// Texture: the abstract base of every texture asset. It owns what all textures
// share (fallback format, usage mode, colour space, texel size, mip count); the
// subclasses own the pixel data and its size.
#include <atomic>
#include <cstdint>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Graphics/AsyncUploadManager.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

class GfxDevice;
struct AsyncTextureUploadRequest;

// The device textures upload to when they are loaded or applied and free their
// copies on when destroyed: the main device, installed by the device start-up
// and cleared at shutdown; null without one (textures then stay CPU-side). Each
// change starts a new generation, so a copy made on an earlier device is never
// deleted on a later one that may reuse its texture IDs.
GfxDevice* GetTextureGfxDevice();
uint32_t GetTextureGfxDeviceGeneration();
void SetTextureGfxDevice(GfxDevice* device);

// The vector shaders decode a texture's colours with, by its usage mode; the
// colour space is the texture's own in a linear project, else 0.
Vector4f GetTextureHDRDecodeValues(int32_t usageMode, int32_t colorSpace);

class Texture : public NamedObject
{
    DECLARE_OBJECT_CLASS(Texture, NamedObject)
public:
    Texture(MemLabelId label, ObjectCreationMode mode);

    void Reset() override;

    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    virtual int GetGPUWidth() const { return GetDataWidth(); }
    virtual int GetGPUHeight() const { return GetDataHeight(); }
    virtual Vector2f GetTexelSize() const { return m_TexelSize; }
    virtual bool HasMipMap() const { return m_MipCount != 1; }
    virtual int GetMipmapCount() const { return m_MipCount; }
    virtual TextureDimension GetDimension() const = 0;
    virtual bool IsReadable() const { return true; }
    // Layers a copy or readback addresses: cube faces, array slices, volume slices.
    virtual int GetElementCount() const { return 1; }
    virtual bool IsDepthTexture() const { return false; }
    virtual bool IsRenderTarget() const { return false; }
    virtual bool IsMemoryless() const { return false; }
    // Render-texture queries; other textures answer false, 0 or no shadow sampling (2).
    virtual bool GetBindMS() const { return false; }
    virtual bool GetEnableRandomWrite() const { return false; }
    virtual uint32_t GetVRUsage() const { return 0; }
    virtual uint32_t GetShadowSamplingMode() const { return 2; }

    // The device texture of this texture (0 until the first upload names one).
    TextureID GetTextureID() const { return m_TexID; }
    // Raised by each copy and blit into the texture, so readers can tell new contents.
    uint32_t GetUpdateCount() const { return m_UpdateCount; }
    void IncrementUpdateCount() { ++m_UpdateCount; }

    TextureSettings& GetSettings() { return m_TextureSettings; }
    const TextureSettings& GetSettings() const { return m_TextureSettings; }
    // Sampler settings set from scripts (the wrap mode sets U, V and W); each
    // re-applies the settings to the device texture only when a value changed.
    void SetWrapMode(int32_t mode);
    void SetFilterMode(int32_t mode);
    void SetAnisoLevel(int32_t level);
    // Sends the sampler settings to the device texture; textures that apply them
    // only at upload have nothing to send.
    virtual void ApplySettings() {}

    int32_t GetUsageMode() const { return m_LightmapFormat; }
    void SetUsageMode(int32_t mode) { m_LightmapFormat = mode; }
    int32_t GetStoredColorSpace() const { return m_ColorSpace; }
    void SetStoredColorSpaceNoApply(int32_t space) { m_ColorSpace = space; }

    // --- Texture-ID registry -----------------------------------------------------
    // The texture whose device texture has this ID (null when none); filled by the
    // upload paths, emptied when the texture is destroyed.
    static Texture* FindTextureByID(TextureID id);
    static size_t GetRegisteredTextureCount();
    // Files this texture under its current ID (dropping an earlier ID of its own).
    void RegisterTextureID();
    // Files a second device texture of this texture (0 drops the one filed).
    void RegisterSecondTextureID(TextureID id);

    // Top mip levels every texture leaves out (the quality level's texture quality).
    static int32_t GetMasterTextureLimit();
    // A changed limit with reload sends every affected texture to the device again.
    static void SetMasterTextureLimit(int32_t limit, bool reload = false);
    virtual bool GetIgnoreGlobalMipLimit() const { return false; }
    virtual void SetIgnoreGlobalMipLimit(bool) {}
    // Whether the texture can send its pixels to the device again, and the unload
    // and upload that a changed master limit runs.
    virtual bool CanRestoreDeviceCopy() const { return false; }
    virtual void UnloadFromGfxDevice(bool /*force*/) {}
    virtual void UploadToGfxDevice() {}

    // --- Pixels kept in a resource file ----------------------------------------
    // Where the pixels lie. The stream path is outside input: it must name a file
    // in the asset file's own folder (a bare name, or the asset's folder followed
    // by a name); anything else is refused with an error and nothing is read.
    bool SetStreamedData(const StreamingInfo& info, const char* assetPath);
    const StreamingInfo& GetStreamData() const { return m_StreamData; }
    // The resolved file the pixels are read from; empty when there is none.
    const core::string& GetStreamFilePath() const { return m_StreamFilePath; }
    bool HasStreamedData() const { return !m_StreamFilePath.empty(); }
    // Queues the asynchronous read and upload; false without streamed data.
    bool RequestStreamedUpload(int32_t mipSkip, bool waitable);
    // The read of a waiting request ended (read thread): marks it and wakes the waiter.
    void OnStreamedDataRead();
    // Finishes a queued streamed upload synchronously; false without streamed data
    // or without a request (logged).
    bool UploadFromStreamedData();
    const AsyncUploadHandle& GetUploadHandle() const { return m_UploadHandle; }
    bool IsUploadComplete() const { return AsyncUploadManager::IsComplete(m_UploadHandle); }
    // The generic part of an upload request, then the class's own layout.
    void FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t mipSkip, bool waitable);
    virtual void DescribeStreamedUpload(AsyncTextureUploadRequest&, int32_t) {}
    void CleanupBeforeDestroy() override;

    // Only the fallback settings are stored here; the subclasses store the rest.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        {
            transfer.Transfer(m_ForcedFallbackFormat, "m_ForcedFallbackFormat");
            transfer.Transfer(m_DownscaleFallback, "m_DownscaleFallback");
            transfer.Align();
        }
    }

    // The asset file being read on this thread (for stream paths); empty otherwise.
    static core::string CurrentAssetPath();

protected:
    // Waits for a streamed upload in flight (before the texture's ID goes).
    void FinishPendingUpload();
    void SetTexelSize(const Vector2f& size) { m_TexelSize = size; }
    void SetMipCount(int32_t count) { m_MipCount = count; }

    TextureSettings m_TextureSettings;
    TextureID m_TexID = 0;
    int32_t m_LightmapFormat;
    int32_t m_ColorSpace;
    int32_t m_ForcedFallbackFormat;
    bool m_DownscaleFallback;
    StreamingInfo m_StreamData;
    core::string m_StreamFilePath;
    AsyncUploadHandle m_UploadHandle;
    std::atomic<int32_t> m_ReadCompleted { 0 };
    bool m_WaitableUpload = false;
    TextureID m_RegisteredID = 0;
    TextureID m_RegisteredSecondID = 0;

private:
    Vector2f m_TexelSize;
    int32_t m_MipCount;
    uint32_t m_UpdateCount = 0;
};
