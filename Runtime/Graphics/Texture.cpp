#include "Runtime/Graphics/Texture.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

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
