/*
 * Validates, stores and uploads a texture made of six equal square faces, building on the
 * Texture2D pixel storage with an image count of six. InitTexture checks the size and format
 * before allocating. UploadToDevice later checks the stored data again, since it may have come
 * from serialization rather than from InitTexture, and sends all faces in one call between
 * PrepareUpload and FinishUpload. Mip rebuilding only adds its own refusals and leaves the work to
 * the base class.
 */
#include "Runtime/Graphics/Cubemap.h"

#include <algorithm>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

IMPLEMENT_OBJECT_CLASS(Cubemap, kClassCubemap)
IMPLEMENT_OBJECT_SERIALIZE(Cubemap)

namespace
{
const int32_t kCubeFaceCount = 6;

bool IsPowerOfTwo(int32_t value)
{
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4. Zero
    // would pass that test, hence the check for a positive value.
    return value > 0 && (value & (value - 1)) == 0;
}

void ClampWrap(TextureSettings& settings)
{
    settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = kTexWrapClamp;
}
} // namespace

// Starts with six null source references, one slot per face.
Cubemap::Cubemap(MemLabelId label, ObjectCreationMode mode)
    : Texture2D(label, mode), m_SourceTextures(kCubeFaceCount, PPtr<Texture2D>(), label)
{
}

template<class TransferFunction>
void Cubemap::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SourceTextures, "m_SourceTextures");
}

bool Cubemap::InitTexture(int32_t width, int32_t height, uint32_t graphicsFormat, uint32_t flags, int32_t mipCount)
{
    // A count above 1 asks for mips outright and a count below 1 leaves it to the flag. A count of
    // exactly 1 means a single level even when kMipChain is set, so such a size need not be a
    // power of two.
    const bool mipmapped = mipCount > 1 || (mipCount < 1 && (flags & kMipChain) != 0);
    if (mipmapped && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) && GetGraphicsCaps().npot < 2)
    {
        ErrorStringObject("NPOT Cubemaps are not supported", this);
        return false;
    }
    if (width != height)
    {
        ErrorStringObject("Cubemap faces must be square", this);
        return false;
    }
    if (graphicsFormat == kGraphicsFormatNone || graphicsFormat > kGraphicsFormatLast)
    {
        ErrorStringObject(FormatText("Invalid texture format (%u) for Cubemap", graphicsFormat), this);
        return false;
    }
    if (!CreatePixelStorage(width, width, int32_t(GraphicsFormatToTextureFormat(graphicsFormat)), flags, kCubeFaceCount,
            mipCount))
        return false;
    // Set only once storage exists, so a failed call leaves the dimension and colour space
    // unchanged.
    m_TextureDimension = kTexDimCube;
    m_ColorSpace = IsSRGBFormat(graphicsFormat) ? 1 : 0;
    return true;
}

bool Cubemap::UploadToDevice(GfxDevice& device)
{
    // Anything but six square faces would have the device read past the data.
    if (m_TextureData == nullptr || m_TextureData->GetData() == nullptr || m_Width != m_Height ||
        m_TextureData->GetImageCount() != kCubeFaceCount || m_Width <= 0)
    {
        ErrorString("GetGPUWidth() != GetGPUHeight() || GetImageCount() != 6");
        return false;
    }
    if (IsCrunchedTextureFormat(m_TextureFormat))
    {
        ErrorStringObject("Decrunching failed.", this);
        return false;
    }
    const int32_t mipCount = std::max(GetMipmapCount(), 1);
    // faceChain is what one face needs for its size, format and mip count, while faceSize is the
    // distance between faces in the stored data. The device call steps from face to face by
    // faceSize.
    const uint64_t faceChain = CalculateMipChainSize(m_Width, m_Width, m_TextureFormat, mipCount);
    const uint64_t faceSize = m_TextureData->GetImageSize();
    // Wrapping is clamp on every axis whatever was stored or set.
    ClampWrap(m_TextureSettings);
    const uint32_t format = PrepareUpload(device, faceChain, faceSize * kCubeFaceCount);
    if (format == kGraphicsFormatNone)
        return false;
    device.UploadTextureCube(m_TexID, m_TextureData->GetData(), int32_t(faceSize * kCubeFaceCount), int32_t(faceSize),
        m_Width, int32_t(format), mipCount, 1);
    FinishUpload(device);
    return true;
}

void Cubemap::RegenerateMipLevels()
{
    if (!HasMipMap())
        return;
    // Without pixel data the texture's own format decides, with RGBA32 standing in for none. A
    // compressed texture therefore gets the compression message even when its pixels are absent.
    const int32_t format = m_TextureData != nullptr ? m_TextureData->GetFormat()
                                                    : (m_TextureFormat == kTexFormatNone ? kTexFormatRGBA32 : m_TextureFormat);
    if (IsCompressedTextureFormat(format) || IsCrunchedTextureFormat(format))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", this);
        return;
    }
    if (m_TextureData == nullptr || m_TextureData->GetImageCount() != kCubeFaceCount)
    {
        ErrorStringObject("Cubemap must have 6 faces", this);
        return;
    }
    Super::RegenerateMipLevels();
}
