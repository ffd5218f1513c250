#include "Runtime/Graphics/Texture.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
GfxDevice* s_TextureDevice = nullptr;
uint32_t s_TextureDeviceGeneration = 0;
} // namespace

GfxDevice* GetTextureGfxDevice() { return s_TextureDevice; }
uint32_t GetTextureGfxDeviceGeneration() { return s_TextureDeviceGeneration; }

void SetTextureGfxDevice(GfxDevice* device)
{
    s_TextureDevice = device;
    ++s_TextureDeviceGeneration;
}

IMPLEMENT_OBJECT_CLASS(Texture, kClassTexture)
IMPLEMENT_OBJECT_SERIALIZE(Texture)

Texture::Texture(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_LightmapFormat(0), m_ColorSpace(0), m_ForcedFallbackFormat(kTexFormatRGBA32),
      m_DownscaleFallback(false), m_TexelSize(1.0f, 1.0f), m_MipCount(1)
{
}

void Texture::Reset()
{
    Super::Reset();
    m_TextureSettings = TextureSettings();
    m_LightmapFormat = 0;
    m_ColorSpace = 0;
}
