/*
 * Stores a run of cubemaps as consecutive square faces in one CPU buffer and uploads them as a
 * single cube array texture. InitTexture fixes the size, format and bytes per face; GetFaceData,
 * the mip rebuild and the upload all derive their offsets from those values. Apply rebuilds mips
 * if asked and then uploads. After a successful upload a non-readable texture drops its pixels, so
 * later face access returns null and mip rebuilding does nothing.
 */
#include "Runtime/Graphics/CubemapArray.h"

#include <algorithm>

#include "Runtime/Graphics/AsyncUploadTexture.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/TextureLayeredTransfer.h"
#include "Runtime/Shaders/GraphicsCaps.h"

IMPLEMENT_OBJECT_CLASS(CubemapArray, kClassCubemapArray)
IMPLEMENT_OBJECT_SERIALIZE(CubemapArray)

namespace
{
// What a stored cube array may claim before any size is computed from it.
enum : int32_t { kMaxStoredFaceSize = 16384, kMaxStoredCubes = 2048 / 6 };
}

CubemapArray::CubemapArray(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}

void CubemapArray::Reset()
{
    Super::Reset();
    m_TextureSettings = TextureSettings();
}

void CubemapArray::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    AwakeLayeredTexture(*this, mode);
}

void CubemapArray::CleanupBeforeDestroy()
{
    // A pending upload may still target m_TexID, so it is finished before that texture is deleted.
    FinishPendingUpload();
    m_Store.DeleteDeviceTexture(m_TexID);
    Super::CleanupBeforeDestroy();
}

void CubemapArray::DescribeStreamedUpload(AsyncTextureUploadRequest& request, int32_t)
{
    // The request is left untouched when no device texture could be prepared.
    if (m_Store.PrepareStreamedTexture(*this, m_TexID))
    {
        request.textureID = m_TexID;
        FillLayeredUploadRequest(*this, request, m_StreamData, m_StreamFilePath, m_Width, m_Width, 6 * m_CubemapCount,
            m_CubemapCount, m_Format, false);
    }
}

uint8_t* CubemapArray::GetFaceData(int32_t cube, int32_t face) const
{
    if (!HasPixelData() || cube < 0 || cube >= m_CubemapCount || face < 0 || face >= 6)
        return nullptr;
    // With faces in cube order, cube 2, face 3 is layer 15 and starts at 15 times the face size.
    // Widening to size_t first keeps the product from overflowing 32 bits.
    return m_Store.GetData() + (size_t(cube) * 6 + size_t(face)) * m_SliceSize;
}

bool CubemapArray::InitTexture(int32_t width, int32_t height, int32_t cubemapCount, uint32_t format, uint32_t flags,
    int32_t mipCount)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The device limit counts layers and a cube takes six of them, so 2048 slices allow 341 cubes.
    if (!ValidateArrayTextureInit(*this, "TextureCubeArray", caps.SupportsCubeArrayTextures(), width, height, format,
            "cubemap count", cubemapCount, caps.maxTextureArraySlices / 6))
        return false;
    // Faces are square: the width is the face size.
    const int32_t mips = layeredtexture::ResolveMipCount(width, width, 1, (flags & 1) != 0, mipCount);
    // Computed in 64 bits so the size test sees the true total. Faces of 1024 x 1024 at 4 bytes
    // per pixel without mips take 4 MiB, or 24 MiB a cube: 85 cubes (2040 MiB) pass and 86 (2064
    // MiB) are refused. The limit also ensures that the face size fits the 32-bit field.
    const uint64_t face = ComputeBlockMipChainSize(width, width, 1, format, mips);
    const uint64_t size = face * 6 * uint64_t(cubemapCount);
    if (size >= (1ull << 31))
    {
        ErrorStringObject("TextureCubeArray is too large; only support up to 2GB sizes", this);
        return false;
    }
    m_Store.DeleteDeviceTexture(m_TexID);
    if (!m_Store.Allocate(size, 0, 0xFF))
        return false;
    // The fields change only after the allocation succeeds, because GetFaceData trusts them for
    // its offsets.
    m_Width = width;
    m_CubemapCount = cubemapCount;
    m_Format = format;
    m_SliceSize = uint32_t(face);
    m_ColorSpace = IsSRGBFormat(format) ? 1 : 0;
    SetMipCount(mips);
    SetTexelSize(Vector2f(1.0f / float(width), 1.0f / float(width)));
    return true;
}

bool CubemapArray::UploadTexture()
{
    if (!GetGraphicsCaps().SupportsCubeArrayTextures() || m_SliceSize == 0)
        return false;
    const bool uploaded = m_Store.Upload(*this, m_TexID, [&](GfxDevice& device) {
        device.UploadTextureCubeArray(m_TexID, m_Store.GetData(), m_Store.GetSize(), m_SliceSize, m_Width, m_CubemapCount,
            int32_t(m_Format), GetMipmapCount(), 0);
        // Sampler settings follow the pixel upload, and the stored sRGB flag is passed on only
        // when the active colour space is 1; otherwise 0 is passed.
        m_TextureSettings.Apply(device, m_TexID, kTexDimCubeArray, GetMipmapCount() > 1,
            GetActiveColorSpace() == 1 ? m_ColorSpace : 0, 0, false);
    });
    // The pixels are kept when the upload fails, so it can be tried again.
    if (uploaded && !m_IsReadable)
        m_Store.Free();
    return uploaded;
}

void CubemapArray::RebuildMipMap()
{
    if (GetMipmapCount() <= 1 || !HasPixelData())
        return;
    if (IsCompressedFormat(m_Format))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed CubemapArray textures is not supported", this);
        return;
    }
    // Each face gets its own chain, built in place from its level 0, so no filtering crosses from
    // one face to the next.
    const int32_t format = int32_t(GraphicsFormatToTextureFormat(m_Format));
    for (int32_t cube = 0; cube < m_CubemapCount; ++cube)
        for (int32_t face = 0; face < 6; ++face)
            CreateMipMap(GetFaceData(cube, face), m_Width, m_Width, 1, GetMipmapCount(), format);
}

void CubemapArray::Apply(bool updateMipmaps)
{
    if (updateMipmaps)
        RebuildMipMap();
    UploadTexture();
}

template<class TransferFunction>
void CubemapArray::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    static const LayeredStoredForm form { "CubemapArray", 2, false, kMaxStoredFaceSize, kMaxStoredCubes, false };
    TransferLayeredTexture(*this, transfer, form);
}
