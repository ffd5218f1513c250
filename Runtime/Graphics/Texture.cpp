#include "Runtime/Graphics/Texture.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(Texture, kClassTexture)
IMPLEMENT_OBJECT_SERIALIZE(Texture)

bool IsCompressedTextureFormat(int32_t format)
{
    return (format >= 10 && format <= 12) || (format >= 24 && format <= 34) || (format >= 41 && format <= 53) ||
           (format >= 64 && format <= 71);
}

int32_t GetBytesFromTextureFormat(int32_t format)
{
    switch (format)
    {
        case kTexFormatAlpha8: return 1;
        case kTexFormatRGB24: return 3;
        case kTexFormatRGBA32:
        case kTexFormatARGB32:
        case kTexFormatBGRA32: return 4;
        default: return 0;
    }
}

Texture::Texture(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_LightmapFormat(0), m_ColorSpace(0), m_ForcedFallbackFormat(kTexFormatRGBA32),
      m_DownscaleFallback(false), m_TexelSize(1.0f, 1.0f), m_MipCount(1)
{
}

void Texture::Reset()
{
    Super::Reset();
    m_LightmapFormat = 0;
    m_ColorSpace = 0;
}
