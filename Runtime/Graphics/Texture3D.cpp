/*
 * Keeps the pixels of volume and array textures in one CPU buffer per texture and moves them to
 * the graphics device. InitTexture checks its arguments, sizes the mip chain and allocates through
 * TextureLayerStore; pixel writes and mip rebuilding then work on that buffer until UploadTexture
 * sends it whole. Streamed textures take another path: DescribeStreamedUpload names the device
 * texture and fills in a request that points at the file data. The store remembers which device
 * and generation its texture was named on, and both paths and the deletion rely on that record.
 * Once a texture that is not readable has been uploaded, its CPU buffer is gone, so edits have to
 * come before the upload.
 */
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureLayeredTransfer.h"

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
// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
// The first test keeps out zero, which would pass the bit test, and negative values.
bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

enum : int32_t { kMaxLayeredSize = 2048, kMaxArraySize = 16384, kMaxSlices = 2048 };
} // namespace

// --- TextureLayerStore ----------------------------------------------------------

bool TextureLayerStore::Allocate(uint64_t size, uint32_t extra, int32_t fill)
{
    // Sizes stay below 2^31, so the narrowing to m_Size here and to int32_t in
    // Texture3D::UploadTexture loses nothing.
    if (size >= (1ull << 31))
        return false;
    uint8_t* data = static_cast<uint8_t*>(::operator new(size_t(size) + extra, std::align_val_t(32), std::nothrow));
    if (data == nullptr)
        return false;
    // A fill outside 0 to 255 leaves the memory uninitialised. The extra bytes are filled too.
    if (fill >= 0 && fill <= 0xFF)
        std::memset(data, fill, size_t(size) + extra);
    // The old buffer goes only after the new one has been obtained, so a failed call leaves the
    // previous pixels and size in place.
    Free();
    m_Data = data;
    // The extra bytes are left out of the recorded size, so uploads and bounds checks see the
    // pixel bytes alone.
    m_Size = uint32_t(size);
    return true;
}

void TextureLayerStore::Free()
{
    // The alignment must match the one given to operator new in Allocate. Clearing the pointer
    // afterwards lets Free run again, as it does from the destructor.
    if (m_Data)
        ::operator delete(m_Data, std::align_val_t(32));
    m_Data = nullptr;
    m_Size = 0;
}

bool TextureLayerStore::PrepareStreamedTexture(Texture& owner, TextureID& id)
{
    GfxDevice* device = GetTextureGfxDevice();
    if (device == nullptr)
        return false;
    // An id is reused only on the device and generation that it was recorded with; after a change
    // of either, a new one is created.
    if (id == 0 || m_Device != device || m_Generation != GetTextureGfxDeviceGeneration())
    {
        id = device->CreateTextureID();
        m_Device = device;
        m_Generation = GetTextureGfxDeviceGeneration();
    }
    // Marked before any pixels arrive, so that DeleteDeviceTexture releases the id even if the
    // streamed data never follows.
    m_Uploaded = true;
    owner.RegisterTextureID();
    return true;
}

// Works out the byte layout first and touches the request only once the stream is known to be
// large enough. A refused layout is logged and leaves the request as it was.
bool FillLayeredUploadRequest(Texture& owner, AsyncTextureUploadRequest& request, const StreamingInfo& stream,
    const core::string& streamPath, int32_t width, int32_t height, int32_t layers, int32_t cubes, uint32_t graphicsFormat,
    bool volume)
{
    const int32_t format = int32_t(GraphicsFormatToTextureFormat(graphicsFormat));
    const int32_t mips = std::max(owner.GetMipmapCount(), 1);
    // A volume is a single chain whose size already includes the depth. An array multiplies one 2D
    // chain by its layer count: 3 layers of 1000 bytes need 3000. Clamping negative layers to 0
    // keeps them from turning into a huge unsigned number before the check below rejects them.
    const uint64_t layer = ComputeBlockMipChainSize(width, height, volume ? layers : 1, graphicsFormat, mips);
    const uint64_t total = volume ? layer : layer * uint64_t(std::max(layers, 0));
    if (format <= 0 || layer == 0 || layers <= 0 || total > stream.size)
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
    request.depth = layers;
    // Cubemap arrays count whole cubes here, while depth above still holds the number of layers.
    request.elementCount = cubes > 0 ? cubes : layers;
    request.dataSize = total;
    // A volume has no separately addressed slices, so its slice size is 0; for arrays it is the
    // distance from one layer's chain to the next.
    request.sliceSize = volume ? 0 : layer;
    request.dataCount = 1;
    request.flags &= uint8_t(~(textureupload::kTwoImageSets | textureupload::kUploadSecondID |
        textureupload::kAsyncResourceCreation | textureupload::kSeparateDataUpload));
    if (mips > 1)
        request.flags |= textureupload::kHasMipMaps;
    request.valid = true;
    return true;
}

// The id is deleted only on the device and generation that it was recorded with, since elsewhere
// the same number could belong to another texture. The uploaded mark is cleared either way, so a
// second call deletes nothing. The caller's id is passed by value and keeps its number.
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
    // Sizes that are not powers of two matter here only together with a mip chain and limited
    // device support. Depth counts for volumes alone, because array layers do not shrink from
    // level to level.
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
    // The array kinds take block-compressed slices; a volume does not.
    if (texture.GetDimension() == kTexDim3D && IsCompressedFormat(format))
    {
        ErrorStringObject(FormatText("%s does not support compressed formats (format %d)", className, int(format)),
            &texture);
        return false;
    }
    // Depth is bounded by kMaxSlices and not by maxSize, which covers width and height.
    if (width < 1 || height < 1 || depth < 1 || width > maxSize || height > maxSize || depth > kMaxSlices)
    {
        ErrorStringObject(FormatText("%s has out of range width / height / depth (%dx%dx%d, max allowed %d)", className,
                              width, height, depth, maxSize),
            &texture);
        return false;
    }
    return true;
}

bool ValidateArrayTextureInit(const Texture& texture, const char* className, bool supported, int32_t width,
    int32_t height, uint32_t format, const char* countName, int32_t count, int32_t maxCount)
{
    if (!supported)
    {
        ErrorStringObject(FormatText("%s is not supported on this platform/GPU", className), &texture);
        return false;
    }
    if (format > kGraphicsFormatLast || format == kGraphicsFormatNone)
    {
        ErrorStringObject(FormatText("Invalid texture format (%i) for %s", int(format), className), &texture);
        return false;
    }
    const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
    // The ranges are tested in table order and the first failure ends the check, so one message is
    // logged per call. With a valid width and height and a count of 0, the message names countName
    // and reports "got 0".
    const struct
    {
        const char* name;
        int32_t value, max;
    } ranges[] = {{"width", width, maxSize}, {"height", height, maxSize}, {countName, count, maxCount}};
    for (const auto& range : ranges)
        if (range.value < 1 || range.value > range.max)
        {
            ErrorStringObject(FormatText("%s has out of range %s (got %i max supported %i)", className, range.name,
                                  range.value, range.max),
                &texture);
            return false;
        }
    return true;
}

// --- Texture3D ------------------------------------------------------------------

Texture3D::Texture3D(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}

// Restores the default sampling settings; the dimensions and pixel buffer are not changed here.
void Texture3D::Reset()
{
    Super::Reset();
    m_TextureSettings = TextureSettings();
}

void Texture3D::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    AwakeLayeredTexture(*this, mode);
}

// The mip skip is ignored, so the request describes the full chain. Without a device the request
// is left alone.
void Texture3D::DescribeStreamedUpload(AsyncTextureUploadRequest& request, int32_t)
{
    if (m_Store.PrepareStreamedTexture(*this, m_TexID))
    {
        request.textureID = m_TexID;
        FillLayeredUploadRequest(*this, request, m_StreamData, m_StreamFilePath, m_Width, m_Height, m_Depth, 0, m_Format, true);
    }
}

void Texture3D::CleanupBeforeDestroy()
{
    // A pending upload may still be using m_TexID, so it is finished before the device texture is
    // deleted.
    FinishPendingUpload();
    m_Store.DeleteDeviceTexture(m_TexID);
    Super::CleanupBeforeDestroy();
}

// Bit 0 of flags asks for a mip chain. Arguments that fail validation or the size limit return
// before the existing texture is touched.
bool Texture3D::InitTexture(int32_t width, int32_t height, int32_t depth, uint32_t format, uint32_t flags, int32_t mipCount)
{
    const bool chain = (flags & 1) != 0;
    if (!ValidateLayeredTextureInit(*this, "Texture3D", width, height, depth, format, chain, kMaxLayeredSize))
        return false;
    const int32_t mips = layeredtexture::ResolveMipCount(width, height, depth, chain, mipCount);
    const uint64_t size = ComputeBlockMipChainSize(width, height, depth, format, mips);
    // Allocate refuses the same sizes, but silently; testing here gives a message and comes before
    // the device texture is deleted.
    if (size >= (1ull << 31))
    {
        ErrorStringObject(FormatText("Texture3D (%dx%dx%d) is too large, currently up to 2GB is allowed", width, height,
                              depth),
            this);
        return false;
    }
    m_Store.DeleteDeviceTexture(m_TexID);
    // One format block of padding follows the pixels, and new contents are a 0xCD pattern, so
    // callers must write the pixels before relying on them.
    if (!m_Store.Allocate(size, GetGraphicsFormatBlockSize(format), 0xCD))
        return false;
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_ColorSpace = IsSRGBFormat(format) ? 1 : 0;
    SetMipCount(mips);
    // Validation has ensured that width and height are at least 1, so neither division can be by
    // zero. A width of 256 gives 1/256.
    SetTexelSize(Vector2f(1.0f / float(width), 1.0f / float(height)));
    return true;
}

bool Texture3D::UploadTexture()
{
    if (!GetGraphicsCaps().supports3DTextures)
        return false;
    // The lambda reads m_TexID when it runs, after Upload has given the texture its name on first
    // use.
    const bool uploaded = m_Store.Upload(*this, m_TexID, [&](GfxDevice& device) {
        device.UploadTexture3D(m_TexID, m_Store.GetData(), int32_t(m_Store.GetSize()), m_Width, m_Height, m_Depth,
            int32_t(m_Format), GetMipmapCount(), 0);
        m_TextureSettings.Apply(device, m_TexID, kTexDim3D, GetMipmapCount() > 1,
            GetActiveColorSpace() == 1 ? m_ColorSpace : 0, 0, false);
    });
    // A failed upload keeps the CPU copy, so it can be tried again. After a successful one on a
    // texture that is not readable, HasPixelData is false and pixel access fails until new data is
    // allocated.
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
    // Mips have to be rebuilt first, because UploadTexture may free the buffer that they are built
    // in.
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
    // The size of the levels before this one is the offset where it starts. For 8x4x4 at 4 bytes a
    // texel, level 1 starts at byte 512, is 4 wide and has 2 * 2 = 4 rows, and so ends at 576. The
    // clamps to 1 keep a side that has run out, such as a height of 2 at level 2, from becoming 0.
    offset = ComputeBlockMipChainSize(m_Width, m_Height, m_Depth, m_Format, mip);
    width = std::max(1, m_Width >> mip);
    rows = std::max(1, m_Height >> mip) * std::max(1, m_Depth >> mip);
    // A level that would reach past the buffer is refused, without a message in this case.
    return offset + ComputeImageSize(width, rows, 1, m_Format) <= m_Store.GetSize();
}

// Writes to the CPU copy only; Apply or UploadTexture is needed before the device sees the change.
// An empty or null input returns false without a message.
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
    // LevelImage must run before the capacity test, as it sets width and rows. Capacity counts
    // colours, not bytes: level 1 of a 16x16x16 volume needs 8 * 64 = 512. The product is taken in
    // size_t to avoid 32-bit overflow.
    if (colors == nullptr || !LevelImage(mip, offset, width, rows) || capacity < size_t(width) * size_t(rows))
        return false;
    return GetImagePixels(m_Store.GetData() + offset, width, rows, int32_t(GraphicsFormatToTextureFormat(m_Format)), 0, 0,
        width, rows, colors);
}

template<class TransferFunction>
void Texture3D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Version 3 of the stored form, with alignment after the mip count, sides and depth up to
    // 2048, and mips that shrink the depth.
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
    AwakeLayeredTexture(*this, mode);
}

void Texture2DArray::DescribeStreamedUpload(AsyncTextureUploadRequest& request, int32_t)
{
    if (m_Store.PrepareStreamedTexture(*this, m_TexID))
    {
        request.textureID = m_TexID;
        // The final false selects the array layout, in which each slice carries its own complete
        // mip chain.
        FillLayeredUploadRequest(*this, request, m_StreamData, m_StreamFilePath, m_Width, m_Height, m_Depth, 0, m_Format, false);
    }
}

void Texture2DArray::CleanupBeforeDestroy()
{
    FinishPendingUpload();
    m_Store.DeleteDeviceTexture(m_TexID);
    Super::CleanupBeforeDestroy();
}

// Slices lie back to back, each with all its mips, so slice 2 with 1000-byte slices starts at byte
// 2000. Returns null for an index out of range or when the CPU copy has been freed.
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
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The limits come from the device here, not from the constants above, which serve the stored
    // form.
    if (!ValidateArrayTextureInit(*this, "Texture2DArray", caps.Supports2DArrayTextures(), width, height, format, "depth",
            slices, caps.maxTextureArraySlices))
        return false;
    // Depth is passed as 1, so the number of slices does not lengthen the mip chain.
    const int32_t mips = layeredtexture::ResolveMipCount(width, height, 1, chain, mipCount);
    const uint64_t slice = ComputeBlockMipChainSize(width, height, 1, format, mips);
    // Multiplied in 64 bits so that the limit test sees the true size. At 2048x2048 with 4 bytes a
    // texel and no mips, a slice is 2^24 bytes: 127 slices pass and 128 reach 2^31 and are
    // refused.
    const uint64_t size = slice * uint64_t(slices);
    if (size >= (1ull << 31))
    {
        ErrorStringObject("Texture2DArray is too large; only support up to 2GB sizes", this);
        return false;
    }
    m_Store.DeleteDeviceTexture(m_TexID);
    if (!m_Store.Allocate(size, 0, 0xFF))
        return false;
    m_Width = width;
    m_Height = height;
    m_Depth = slices;
    m_Format = format;
    // Fits in 32 bits, because there is at least one slice and the total is below 2^31.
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
        // The last argument tells the settings whether either side is not a power of two, so 60x64
        // passes true. The colour space is handed on only when the active one is 1.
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
    // Array textures can be created in compressed formats, so this case is reachable. Apply still
    // uploads the existing levels after the message.
    if (IsCompressedFormat(m_Format))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed 2DArray textures is not supported", this);
        return;
    }
    // Every slice is its own 2D chain, so each is rebuilt separately with a depth of 1; treating
    // them as one volume would blend neighbouring slices.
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
    // Version 2 of the stored form has no alignment after the mip count, allows sides up to 16384
    // and 2048 slices, and keeps the slice count the same at every mip.
    static const LayeredStoredForm form { "Texture2DArray", 2, false, kMaxArraySize, kMaxSlices, false };
    TransferLayeredTexture(*this, transfer, form);
}
