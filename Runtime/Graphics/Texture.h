#pragma once
// Texture: the abstract base of every texture asset. It owns what all textures
// share (fallback format, usage mode, colour space, texel size, mip count); the
// subclasses own the pixel data and its size.
#include <cstdint>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Math/Vector2.h"

class GfxDevice;

// The device textures upload to when they are loaded or applied and free their
// copies on when destroyed: the main device, installed by the device start-up
// and cleared at shutdown; null without one (textures then stay CPU-side). Each
// change starts a new generation, so a copy made on an earlier device is never
// deleted on a later one that may reuse its texture IDs.
GfxDevice* GetTextureGfxDevice();
uint32_t GetTextureGfxDeviceGeneration();
void SetTextureGfxDevice(GfxDevice* device);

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

    // The device texture of this texture (0 until the first upload names one).
    TextureID GetTextureID() const { return m_TexID; }

    TextureSettings& GetSettings() { return m_TextureSettings; }
    const TextureSettings& GetSettings() const { return m_TextureSettings; }

    int32_t GetUsageMode() const { return m_LightmapFormat; }
    void SetUsageMode(int32_t mode) { m_LightmapFormat = mode; }
    int32_t GetStoredColorSpace() const { return m_ColorSpace; }
    void SetStoredColorSpaceNoApply(int32_t space) { m_ColorSpace = space; }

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

protected:
    void SetTexelSize(const Vector2f& size) { m_TexelSize = size; }
    void SetMipCount(int32_t count) { m_MipCount = count; }

    TextureSettings m_TextureSettings;
    TextureID m_TexID = 0;
    int32_t m_LightmapFormat;
    int32_t m_ColorSpace;
    int32_t m_ForcedFallbackFormat;
    bool m_DownscaleFallback;

private:
    Vector2f m_TexelSize;
    int32_t m_MipCount;
};
