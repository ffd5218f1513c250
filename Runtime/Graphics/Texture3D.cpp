#include "Runtime/Graphics/Texture3D.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/AsyncUploadTexture.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

IMPLEMENT_OBJECT_CLASS(Texture3D, kClassTexture3D)
IMPLEMENT_OBJECT_SERIALIZE(Texture3D)
IMPLEMENT_OBJECT_CLASS(Texture2DArray, kClassTexture2DArray)
IMPLEMENT_OBJECT_SERIALIZE(Texture2DArray)

namespace
{
bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

int32_t ResolveMipCount(int32_t width, int32_t height, int32_t depth, bool mipChain, int32_t requested)
{
    const int32_t full = mipChain ? CalculateMipMapCount3D(width, height, depth) : 1;
    return requested >= 1 && requested <= full ? requested : full;
}

// The format a file names, in range, as the project's colour space wants it.
uint32_t NormalizeStoredFormat(int32_t format, int32_t colorSpace)
{
    if (format < 0 || format > kGraphicsFormatLast)
        return kGraphicsFormatNone;
    const uint32_t f = uint32_t(format);
    const uint32_t member = GetActiveColorSpace() == 1 && colorSpace == 1 ? GetSRGBFormat(f) : GetLinearFormat(f);
    return member != kGraphicsFormatNone ? member : f;
}

enum : int32_t { kMaxLayeredSize = 2048, kMaxArraySize = 16384, kMaxSlices = 2048 };
} // namespace

// --- Stored form shared by the volume and array kinds ----------------------------

template<class Owner, class TransferFunction>
void TransferLayeredTexture(Owner& o, TransferFunction& transfer, const LayeredStoredForm& form)
{
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        bool oldFormat = false, mipFlag = false;
        if constexpr (requires { transfer.DeclareVersion(3); })
            transfer.DeclareVersion(form.version);
        if constexpr (requires { transfer.StoredVersionAtMost(2); })
        {
            // Older tolerant-read nodes hold a TextureFormat in "m_Format"; version 1 a mip flag.
            oldFormat = transfer.StoredVersionAtMost(form.version - 1);
            mipFlag = transfer.StoredVersionIs(1);
        }
        int32_t colorSpace = o.m_ColorSpace > 0 ? 1 : 0, format = int32_t(o.m_Format), mipCount = o.GetMipmapCount();
        uint32_t dataSize = o.m_Store.GetSize();
        transfer.Transfer(colorSpace, "m_ColorSpace");
        transfer.Transfer(format, "m_Format");
        transfer.Transfer(o.m_Width, "m_Width");
        transfer.Transfer(o.m_Height, "m_Height");
        transfer.Transfer(o.m_Depth, "m_Depth");
        bool mipMap = false;
        if (mipFlag)
            transfer.Transfer(mipMap, "m_MipMap");
        else
            transfer.Transfer(mipCount, "m_MipCount");
        if (form.alignAfterMipCount)
            transfer.Align();
        transfer.Transfer(dataSize, "m_DataSize");
        transfer.Transfer(o.m_TextureSettings, "m_TextureSettings");
        transfer.Transfer(o.m_IsReadable, "m_IsReadable");
        transfer.Align();
        int32_t size = int32_t(o.m_Store.GetSize());
        StreamingInfo stream = o.m_StreamData;
        if constexpr (TransferFunction::IsWriting())
        {
            transfer.Transfer(size, "image data");
            if (size > 0)
                transfer.Write(o.m_Store.GetData(), size_t(size));
            transfer.Align();
            transfer.Transfer(stream, "m_StreamData");
        }
        else if constexpr (TransferFunction::IsReading())
        {
            transfer.TransferTypelessDataSize(size, "image data");
            o.m_Store.DeleteDeviceTexture(o.m_TexID);
            o.m_Store.Free();
            o.m_ColorSpace = colorSpace;
            if (oldFormat && IsValidTextureFormat(format))
                format = int32_t(GetGraphicsFormat(format, colorSpace == 1));
            o.m_Format = NormalizeStoredFormat(format, colorSpace);
            // Everything below comes from a file: the stored sizes must describe the bytes that follow.
            const bool shapeOk = o.m_Width >= 1 && o.m_Height >= 1 && o.m_Depth >= 1 && o.m_Width <= form.maxSide &&
                o.m_Height <= form.maxSide && o.m_Depth <= form.maxDepth && o.m_Format != kGraphicsFormatNone &&
                !IsCompressedFormat(o.m_Format);
            const int32_t full = shapeOk ? CalculateMipMapCount3D(o.m_Width, o.m_Height, form.volume ? o.m_Depth : 1) : 1;
            if (mipFlag)
                mipCount = mipMap ? full : 1;
            const bool mipsOk = mipCount >= 1 && mipCount <= full;
            o.SetMipCount(mipsOk ? mipCount : 1);
            const int32_t layers = form.volume ? o.m_Depth : 1;
            const uint64_t layer = shapeOk && mipsOk ? ComputeBlockMipChainSize(o.m_Width, o.m_Height, layers, o.m_Format, mipCount) : 0;
            const uint64_t chain = form.volume ? layer : layer * uint64_t(shapeOk ? o.m_Depth : 0);
            uint8_t* pixels = nullptr;
            if (size != 0 && (chain == 0 || chain != uint64_t(uint32_t(size)) || dataSize != uint32_t(size)))
                ErrorStringObject(FormatText("%s '%s' has stored data that does not match its size %dx%dx%d, format %d "
                                             "and %d mip levels; its pixels are dropped",
                                      form.className, o.GetName(), o.m_Width, o.m_Height, o.m_Depth, format, mipCount),
                    &o);
            else if (size != 0 && o.m_Store.Allocate(chain, form.volume ? GetGraphicsFormatBlockSize(o.m_Format) : 0, false))
                pixels = o.m_Store.GetData();
            transfer.TransferTypelessDataBytes(size, pixels);
            if constexpr (requires { o.m_SliceSize; })
                o.m_SliceSize = pixels ? uint32_t(layer) : 0;
            if (!shapeOk)
                o.m_Width = o.m_Height = o.m_Depth = 0;
            o.m_TextureSettings.CheckConsistency();
            if (o.m_Width > 0 && o.m_Height > 0)
                o.SetTexelSize(Vector2f(1.0f / float(o.m_Width), 1.0f / float(o.m_Height)));
            transfer.Transfer(stream, "m_StreamData");
            o.m_UploadHandle = AsyncUploadHandle();
            if (pixels == nullptr && size == 0 && stream.size != 0 && !stream.path.empty() && shapeOk && mipsOk)
                o.SetStreamedData(stream, o.CurrentAssetPath().c_str());
            else
                o.SetStreamedData(StreamingInfo(), nullptr);
        }
        else
        {
            transfer.TransferTypelessDataSize(size, "image data");
            transfer.TransferTypelessDataBytes(size, nullptr);
            transfer.Transfer(stream, "m_StreamData");
        }
    }
}

// --- TextureLayerStore ----------------------------------------------------------

bool TextureLayerStore::Allocate(uint64_t size, uint32_t extra, bool fill)
{
    if (size >= (1ull << 31))
        return false;
    uint8_t* data = static_cast<uint8_t*>(::operator new(size_t(size) + extra, std::align_val_t(32), std::nothrow));
    if (data == nullptr)
        return false;
    if (fill)
        std::memset(data, 0xCD, size_t(size) + extra);
    Free();
    m_Data = data;
    m_Size = uint32_t(size);
    return true;
}

void TextureLayerStore::Free()
{
    if (m_Data)
        ::operator delete(m_Data, std::align_val_t(32));
    m_Data = nullptr;
    m_Size = 0;
}

template<class Send>
bool TextureLayerStore::Upload(Texture& owner, TextureID& id, Send send)
{
    GfxDevice* device = GetTextureGfxDevice();
    // No data means no upload: the device never sees a null buffer.
    if (device == nullptr || m_Data == nullptr || m_Size == 0)
        return false;
    if (id == 0 || m_Device != device || m_Generation != GetTextureGfxDeviceGeneration())
    {
        id = device->CreateTextureID();
        m_Device = device;
        m_Generation = GetTextureGfxDeviceGeneration();
    }
    send(*device);
    device->SetTextureName(id, owner.GetName());
    m_Uploaded = true;
    owner.RegisterTextureID();
    return true;
}

bool TextureLayerStore::PrepareStreamedTexture(Texture& owner, TextureID& id)
{
    GfxDevice* device = GetTextureGfxDevice();
    if (device == nullptr)
        return false;
    if (id == 0 || m_Device != device || m_Generation != GetTextureGfxDeviceGeneration())
    {
        id = device->CreateTextureID();
        m_Device = device;
        m_Generation = GetTextureGfxDeviceGeneration();
    }
    m_Uploaded = true;
    owner.RegisterTextureID();
    return true;
}

// The layout of streamed layered pixels: `layers` slices of one chain each (one chain for a volume).
bool FillLayeredUploadRequest(Texture& owner, AsyncTextureUploadRequest& request, const StreamingInfo& stream,
    const core::string& streamPath, int32_t width, int32_t height, int32_t depth, uint32_t graphicsFormat, bool volume)
{
    const int32_t format = int32_t(GraphicsFormatToTextureFormat(graphicsFormat));
    const int32_t mips = std::max(owner.GetMipmapCount(), 1);
    const uint64_t layer = ComputeBlockMipChainSize(width, height, volume ? depth : 1, graphicsFormat, mips);
    const uint64_t total = volume ? layer : layer * uint64_t(std::max(depth, 0));
    if (format <= 0 || layer == 0 || total > stream.size)
    {
        ErrorStringObject(FormatText("Texture '%s' has %u bytes of streamed data, not the %llu its layout needs",
            owner.GetName(), stream.size, (unsigned long long)total), &owner);
        return false;
    }
    request.format = format;
    request.filePath = ResolveFileSystemPath(streamPath.c_str());
    request.fileOffset = stream.offset;
    request.width = width;
    request.height = height;
    request.depth = depth;
    request.dataSize = total;
    request.sliceSize = volume ? 0 : layer;
    request.dataCount = 1;
    request.flags &= uint8_t(~(textureupload::kTwoImageSets | textureupload::kUploadSecondID |
        textureupload::kAsyncResourceCreation | textureupload::kSeparateDataUpload));
    if (mips > 1)
        request.flags |= textureupload::kHasMipMaps;
    request.valid = true;
    return true;
}

void TextureLayerStore::DeleteDeviceTexture(TextureID id)
{
    GfxDevice* device = GetTextureGfxDevice();
    if (m_Uploaded && device != nullptr && device == m_Device && m_Generation == GetTextureGfxDeviceGeneration())
        device->DeleteTexture(id);
    m_Uploaded = false;
}

bool ValidateLayeredTextureInit(const Texture& texture, const char* className, int32_t width, int32_t height,
    int32_t depth, uint32_t format, bool mipChain, int32_t maxSize)
{
    if (mipChain && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || (texture.GetDimension() == kTexDim3D && !IsPowerOfTwo(depth)))
        && GetGraphicsCaps().npot < 2)
    {
        ErrorStringObject(FormatText("NPOT %s is not supported (%dx%dx%d)", className, width, height, depth), &texture);
        return false;
    }
    if (format > kGraphicsFormatLast || format == kGraphicsFormatNone)
    {
        ErrorStringObject(FormatText("Invalid texture format (%d) for %s", int(format), className), &texture);
        return false;
    }
    if (IsCompressedFormat(format))
    {
        ErrorStringObject(FormatText("%s does not support compressed formats (format %d)", className, int(format)),
            &texture);
        return false;
    }
    if (width < 1 || height < 1 || depth < 1 || width > maxSize || height > maxSize || depth > kMaxSlices)
    {
        ErrorStringObject(FormatText("%s has out of range width / height / depth (%dx%dx%d, max allowed %d)", className,
                              width, height, depth, maxSize),
            &texture);
        return false;
    }
    return true;
}

// --- Texture3D ------------------------------------------------------------------

Texture3D::Texture3D(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}

void Texture3D::Reset()
{
    Super::Reset();
    m_TextureSettings = TextureSettings();
}

void Texture3D::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (HasStreamedData() && !HasPixelData())
    {
        if (GetTextureGfxDevice() == nullptr)
            return;
        if (m_UploadHandle.request == nullptr)
            RequestStreamedUpload(0, true);
        if (UploadFromStreamedData())
            return;
    }
    if ((mode & ~kInstantiateOrCreateFromCodeAwakeFromLoad) != 0 || HasPixelData())
        UploadTexture();
}

void Texture3D::FillAsyncUploadRequestData(AsyncTextureUploadRequest& request, int32_t)
{
    if (m_Store.PrepareStreamedTexture(*this, m_TexID))
    {
        request.textureID = m_TexID;
        FillLayeredUploadRequest(*this, request, m_StreamData, m_StreamFilePath, m_Width, m_Height, m_Depth, m_Format, true);
    }
}

void Texture3D::CleanupBeforeDestroy()
{
    FinishPendingUpload();
    m_Store.DeleteDeviceTexture(m_TexID);
    Super::CleanupBeforeDestroy();
}

bool Texture3D::InitTexture(int32_t width, int32_t height, int32_t depth, uint32_t format, uint32_t flags, int32_t mipCount)
{
    const bool chain = (flags & 1) != 0;
    if (!ValidateLayeredTextureInit(*this, "Texture3D", width, height, depth, format, chain, kMaxLayeredSize))
        return false;
    const int32_t mips = ResolveMipCount(width, height, depth, chain, mipCount);
    const uint64_t size = ComputeBlockMipChainSize(width, height, depth, format, mips);
    if (size >= (1ull << 31))
    {
        ErrorStringObject(FormatText("Texture3D (%dx%dx%d) is too large, currently up to 2GB is allowed", width, height,
                              depth),
            this);
        return false;
    }
    m_Store.DeleteDeviceTexture(m_TexID);
    if (!m_Store.Allocate(size, GetGraphicsFormatBlockSize(format), true))
        return false;
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_ColorSpace = IsSRGBFormat(format) ? 1 : 0;
    SetMipCount(mips);
    SetTexelSize(Vector2f(1.0f / float(width), 1.0f / float(height)));
    return true;
}

bool Texture3D::UploadTexture()
{
    if (!GetGraphicsCaps().supports3DTextures)
        return false;
    const bool uploaded = m_Store.Upload(*this, m_TexID, [&](GfxDevice& device) {
        device.UploadTexture3D(m_TexID, m_Store.GetData(), int32_t(m_Store.GetSize()), m_Width, m_Height, m_Depth,
            int32_t(m_Format), GetMipmapCount(), 0);
        m_TextureSettings.Apply(device, m_TexID, kTexDim3D, GetMipmapCount() > 1,
            GetActiveColorSpace() == 1 ? m_ColorSpace : 0, 0, false);
    });
    if (uploaded && !m_IsReadable)
        m_Store.Free();
    return uploaded;
}

void Texture3D::RebuildMipMap()
{
    if (GetMipmapCount() <= 1 || !HasPixelData())
        return;
    if (IsCompressedFormat(m_Format))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", this);
        return;
    }
    CreateMipMap(m_Store.GetData(), m_Width, m_Height, m_Depth, GetMipmapCount(), int32_t(GraphicsFormatToTextureFormat(m_Format)));
}

void Texture3D::Apply(bool updateMipmaps)
{
    if (updateMipmaps)
        RebuildMipMap();
    UploadTexture();
}

bool Texture3D::LevelImage(int32_t mip, uint64_t& offset, int32_t& width, int32_t& rows) const
{
    if (!HasPixelData())
    {
        ErrorStringObject("Texture has no data", this);
        return false;
    }
    if (mip < 0 || mip >= GetMipmapCount())
    {
        ErrorStringObject("Invalid mip level", this);
        return false;
    }
    offset = ComputeBlockMipChainSize(m_Width, m_Height, m_Depth, m_Format, mip);
    width = std::max(1, m_Width >> mip);
    rows = std::max(1, m_Height >> mip) * std::max(1, m_Depth >> mip);
    return offset + ComputeImageSize(width, rows, 1, m_Format) <= m_Store.GetSize();
}

bool Texture3D::SetPixels(size_t count, const ColorRGBAf* colors, int32_t mip)
{
    if (count == 0 || colors == nullptr)
        return false;
    uint64_t offset = 0;
    int32_t width = 0, rows = 0;
    if (!LevelImage(mip, offset, width, rows))
        return false;
    ++m_ImageChangeCount;
    return SetImagePixels(m_Store.GetData() + offset, width, rows, int32_t(GraphicsFormatToTextureFormat(m_Format)), 0, 0,
        width, rows, count, colors);
}

bool Texture3D::GetPixels(ColorRGBAf* colors, size_t capacity, int32_t mip) const
{
    uint64_t offset = 0;
    int32_t width = 0, rows = 0;
    if (colors == nullptr || !LevelImage(mip, offset, width, rows) || capacity < size_t(width) * size_t(rows))
        return false;
    return GetImagePixels(m_Store.GetData() + offset, width, rows, int32_t(GraphicsFormatToTextureFormat(m_Format)), 0, 0,
        width, rows, colors);
}

template<class TransferFunction>
void Texture3D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    static const LayeredStoredForm form { "Texture3D", 3, true, kMaxLayeredSize, kMaxLayeredSize, true };
    TransferLayeredTexture(*this, transfer, form);
}

// --- Texture2DArray -------------------------------------------------------------

Texture2DArray::Texture2DArray(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}

void Texture2DArray::Reset()
{
    Super::Reset();
    m_TextureSettings = TextureSettings();
}

void Texture2DArray::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (HasStreamedData() && !HasPixelData())
    {
        if (GetTextureGfxDevice() == nullptr)
            return;
        if (m_UploadHandle.request == nullptr)
            RequestStreamedUpload(0, true);
        if (UploadFromStreamedData())
            return;
    }
    if ((mode & ~kInstantiateOrCreateFromCodeAwakeFromLoad) != 0 || HasPixelData())
        UploadTexture();
}

void Texture2DArray::FillAsyncUploadRequestData(AsyncTextureUploadRequest& request, int32_t)
{
    if (m_Store.PrepareStreamedTexture(*this, m_TexID))
    {
        request.textureID = m_TexID;
        FillLayeredUploadRequest(*this, request, m_StreamData, m_StreamFilePath, m_Width, m_Height, m_Depth, m_Format, false);
    }
}

void Texture2DArray::CleanupBeforeDestroy()
{
    FinishPendingUpload();
    m_Store.DeleteDeviceTexture(m_TexID);
    Super::CleanupBeforeDestroy();
}

uint8_t* Texture2DArray::GetSliceData(int32_t slice) const
{
    if (!HasPixelData() || slice < 0 || slice >= m_Depth)
        return nullptr;
    return m_Store.GetData() + size_t(slice) * m_SliceSize;
}

bool Texture2DArray::InitTexture(int32_t width, int32_t height, int32_t slices, uint32_t format, uint32_t flags,
    int32_t mipCount)
{
    const bool chain = (flags & 1) != 0;
    if (!ValidateLayeredTextureInit(*this, "Texture2DArray", width, height, slices, format, chain, kMaxArraySize))
        return false;
    const int32_t mips = ResolveMipCount(width, height, 1, chain, mipCount);
    const uint64_t slice = ComputeBlockMipChainSize(width, height, 1, format, mips);
    const uint64_t size = slice * uint64_t(slices);
    if (size >= (1ull << 31))
    {
        ErrorStringObject(FormatText("Texture2DArray (%dx%dx%d) is too large, currently up to 2GB is allowed", width,
                              height, slices),
            this);
        return false;
    }
    m_Store.DeleteDeviceTexture(m_TexID);
    if (!m_Store.Allocate(size, 0, true))
        return false;
    m_Width = width;
    m_Height = height;
    m_Depth = slices;
    m_Format = format;
    m_SliceSize = uint32_t(slice);
    m_ColorSpace = IsSRGBFormat(format) ? 1 : 0;
    SetMipCount(mips);
    SetTexelSize(Vector2f(1.0f / float(width), 1.0f / float(height)));
    return true;
}

bool Texture2DArray::UploadTexture()
{
    const bool uploaded = m_Store.Upload(*this, m_TexID, [&](GfxDevice& device) {
        device.UploadTexture2DArray(m_TexID, m_Store.GetData(), m_Store.GetSize(), m_SliceSize, m_Width, m_Height, m_Depth,
            int32_t(m_Format), GetMipmapCount(), 0);
        m_TextureSettings.Apply(device, m_TexID, kTexDim2DArray, GetMipmapCount() > 1,
            GetActiveColorSpace() == 1 ? m_ColorSpace : 0, 0, !IsPowerOfTwo(m_Width) || !IsPowerOfTwo(m_Height));
    });
    if (uploaded && !m_IsReadable)
        m_Store.Free();
    return uploaded;
}

void Texture2DArray::RebuildMipMap()
{
    if (GetMipmapCount() <= 1 || !HasPixelData())
        return;
    if (IsCompressedFormat(m_Format))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", this);
        return;
    }
    for (int32_t slice = 0; slice < m_Depth; ++slice)
        CreateMipMap(GetSliceData(slice), m_Width, m_Height, 1, GetMipmapCount(), int32_t(GraphicsFormatToTextureFormat(m_Format)));
}

void Texture2DArray::Apply(bool updateMipmaps)
{
    if (updateMipmaps)
        RebuildMipMap();
    UploadTexture();
}

template<class TransferFunction>
void Texture2DArray::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    static const LayeredStoredForm form { "Texture2DArray", 2, false, kMaxArraySize, kMaxSlices, false };
    TransferLayeredTexture(*this, transfer, form);
}
