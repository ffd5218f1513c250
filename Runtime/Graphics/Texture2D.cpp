/*
 * Manages the pixels of two-dimensional textures and cubemap faces, from loading or creation
 * through editing to the copy on the graphics device. Pixels live in a reference-counted block
 * laid out image after image, each a chain of mip levels from largest to smallest; writers first
 * make a shared block their own. An upload takes those pixels, or a streamed file's, pads and
 * stretches them when the device cannot take their size, and sends them under texture IDs tied to
 * one device generation. A texture that is not readable drops its pixels once uploaded. Pixel
 * storage and device copy are released together before new storage is made, and IDs are returned
 * only at destruction.
 */
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/AsyncUploadTexture.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Image/CrunchDecompression.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

IMPLEMENT_OBJECT_CLASS(Texture2D, kClassTexture2D)
IMPLEMENT_OBJECT_SERIALIZE(Texture2D)

namespace
{
// Upper bound on width and height for loaded and created textures. Sizes beyond it are rejected
// before any byte count is derived from them.
const int32_t kMaxTextureSize = 16384;
const size_t kPixelDataAlignment = 16;

// Whole blocks for block-compressed formats.
size_t LevelSize(int32_t width, int32_t height, int32_t format, int32_t mip)
{
    // Each level halves both sides, rounding down, and neither side drops below 1. Level 3 of a
    // 16x4 texture is therefore 2x1.
    return size_t(CalculateImageSize(std::max(width >> mip, 1), std::max(height >> mip, 1), format));
}

} // namespace

int32_t CalculateMipMapCount(int32_t width, int32_t height)
{
    // The longer side decides the count, since the shorter one stays at 1 once it gets there. For
    // 100x60 the sizes 100, 50, 25, 12, 6, 3, 1 give 7 levels. A size of 0 still counts as one
    // level.
    int32_t size = std::max(width, height);
    int32_t count = 1;
    while (size > 1)
    {
        size >>= 1;
        ++count;
    }
    return count;
}

size_t GetMipLevelOffset(int32_t width, int32_t height, int32_t format, int32_t mip)
{
    // Sums the levels before the wanted one. For an 8x8 texture at 4 bytes a pixel, level 2 starts
    // at 256 + 64 = 320 and level 0 at 0. The mip number is not checked against the chain.
    size_t offset = 0;
    for (int32_t level = 0; level < mip; ++level)
        offset += LevelSize(width, height, format, level);
    return offset;
}

namespace
{
// A power of two has a single bit set, so clearing its lowest set bit leaves 0. Zero and negative
// values are refused first.
bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

int32_t NextPowerOfTwo(int32_t v)
{
    int32_t p = 1;
    // Stops at 2 to the 30th, because one more doubling would overflow a signed 32-bit value.
    // Values up to 1 give 1, and 100 gives 128.
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// The exponent of the smallest power of two holding x (-1 for 0).
int32_t CeilLog2(int32_t x)
{
    if (x <= 0)
        return -1;
    int32_t e = 0;
    // Compares in 64 bits, so the shift can pass the largest 32-bit x without overflowing. For x =
    // 5 the powers 1, 2 and 4 are too small and the result is 3.
    while ((int64_t(1) << e) < x)
        ++e;
    return e;
}

int32_t BlockEdge(int32_t format)
{
    // An edge of 1 for uncompressed formats turns the rounding to whole blocks into a no-op, so
    // callers need no special case.
    return IsCompressedTextureFormat(format) ? GetCompressedBlockSize(format) : 1;
}
} // namespace

int32_t GetPixelPaddingBytes(int32_t format)
{
    // Uncompressed data gets room for one extra pixel after the last image; block formats get
    // none. The extra bytes are part of the allocation but not of any image's size.
    if (IsCompressedTextureFormat(format) || IsCrunchedTextureFormat(format))
        return 0;
    return GetBytesFromTextureFormat(format);
}

int32_t GetPaddedTextureSize(int32_t size, bool mipmapped, int32_t format)
{
    const int32_t block = BlockEdge(format);
    // Rounds up to whole blocks first and only then, if the device needs it, to a power of two.
    // With blocks of 4, a size of 101 becomes 104, then 128.
    size = (size + block - 1) / block * block;
    return SupportsNonPowerOfTwo(mipmapped) ? size : NextPowerOfTwo(size);
}

bool SupportsNonPowerOfTwo(bool mipmapped)
{
    return !mipmapped || GetGraphicsCaps().npot >= 2;
}

int32_t MipLevelsBetweenSizes(int32_t width, int32_t height, int32_t smallWidth, int32_t smallHeight)
{
    // Counts the halvings on each axis between the sizes rounded up to powers of two, and takes
    // the larger count. From 256x256 to 64x128 that is 8 - 6 = 2 and 8 - 7 = 1, so 2. The 0 in the
    // list keeps a larger target from giving a negative level.
    return std::max({CeilLog2(width) - CeilLog2(smallWidth), CeilLog2(height) - CeilLog2(smallHeight), 0});
}

// --- SharedTextureData

SharedTextureData::SharedTextureData(MemLabelId label, int32_t width, int32_t height, int32_t format,
    size_t imageSize, int32_t imageCount, int32_t mipCount, bool allocate)
    : m_Label(label), m_RefCount(1), m_Data(nullptr), m_DataSize(0), m_Width(width), m_Height(height),
      m_Format(format), m_ImageSize(imageSize), m_ImageCount(imageCount), m_MipCount(mipCount)
{
    // Without allocation the object only carries its layout and a data size of 0, which is how an
    // empty target for DecrunchFrom is made.
    if (!allocate)
        return;
    // The size covers all images plus the trailing padding, so it can exceed image size times
    // image count. Bounds checks that compare against it measure the whole allocation.
    m_DataSize = imageSize * size_t(imageCount) + size_t(GetPixelPaddingBytes(format));
    m_Data = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(m_Label, m_DataSize, kPixelDataAlignment));
}

SharedTextureData::~SharedTextureData()
{
    if (m_Data != nullptr)
        SEDGE_FREE(m_Label, m_Data);
}

void SharedTextureData::Release() const
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other holders' earlier accesses complete before the block is
    // destroyed.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        SharedTextureData* self = const_cast<SharedTextureData*>(this);
        // The label is copied out first because the member is destroyed along with the object it
        // is needed to free.
        const MemLabelId label = m_Label;
        SEDGE_DELETE(self, label);
    }
}

SharedTextureData* SharedTextureData::Clone(MemLabelId label) const
{
    // The clone starts with a reference count of 1 that belongs to the caller. If this block has
    // no pixels, the clone gets the layout and no allocation.
    SharedTextureData* copy = SEDGE_NEW(SharedTextureData, label)(label, m_Width, m_Height, m_Format, m_ImageSize,
        m_ImageCount, m_MipCount, m_Data != nullptr);
    if (m_Data != nullptr && copy->m_Data != nullptr)
        std::memcpy(copy->m_Data, m_Data, std::min(m_DataSize, copy->m_DataSize));
    return copy;
}

bool SharedTextureData::HasSameLayout(const SharedTextureData& o) const
{
    return m_Width == o.m_Width && m_Height == o.m_Height && m_Format == o.m_Format && m_ImageSize == o.m_ImageSize &&
           m_ImageCount == o.m_ImageCount && m_MipCount == o.m_MipCount;
}

bool SharedTextureData::GetImageReference(ImageReference& out, int32_t image, int32_t level) const
{
    // Formats without directly addressable pixels and indices outside the block are refused. A mip
    // count of 0 is treated as one level.
    if (m_Data == nullptr || IsCompressedTextureFormat(m_Format) || image < 0 || image >= m_ImageCount || level < 0 ||
        level >= std::max(m_MipCount, 1))
        return false;
    const int32_t width = std::max(m_Width >> level, 1), height = std::max(m_Height >> level, 1);
    const uint64_t offset = uint64_t(image) * m_ImageSize + CalculateMipChainSize(m_Width, m_Height, m_Format, level);
    const uint64_t rowBytes = GetRowBytesFromWidthAndFormat(width, m_Format);
    // The end of the level is compared in 64 bits against the allocation, so a layout that claims
    // more than the block holds gives no view.
    if (offset + rowBytes * uint64_t(height) > m_DataSize)
        return false;
    // The view points into this block and takes no reference. The block must outlive it and must
    // not be replaced while it is in use.
    out = ImageReference(width, height, int32_t(rowBytes), m_Format, m_Data + offset);
    return out.GetImageData() != nullptr;
}

bool SharedTextureData::DecrunchFrom(const SharedTextureData& source)
{
    // The old pixels are freed before decoding. If decoding fails, the object keeps the source's
    // layout but has no pixels and a size of 0.
    if (m_Data != nullptr)
        SEDGE_FREE(m_Label, m_Data);
    m_Data = nullptr;
    m_DataSize = 0;
    m_Width = source.m_Width;
    m_Height = source.m_Height;
    m_Format = source.m_Format;
    m_MipCount = source.m_MipCount;
    m_ImageCount = source.m_ImageCount;
    m_ImageSize = 0;
    size_t size = source.m_DataSize;
    int32_t format = source.m_Format;
    // Size and format go in describing the crunched data and come back describing the decoded
    // data, which is why they are local copies stored only after success.
    uint8_t* decoded = source.m_Data == nullptr ? nullptr
        : DecompressCrunchedTexture(source.m_Data, size, format, std::max(m_MipCount, 1), m_Width, m_Height,
            std::max(m_ImageCount, 1), m_Label, 0);
    if (decoded == nullptr)
    {
        ErrorString("Decrunching failed.");
        return false;
    }
    // The decoded buffer was allocated with this object's label and becomes its own, to be freed
    // by the destructor or the next call.
    m_Data = decoded;
    m_DataSize = size;
    m_Format = format;
    m_ImageSize = m_ImageCount > 0 ? size / size_t(m_ImageCount) : 0;
    return true;
}

bool SharedTextureData::ExtractImage(const ImageReference& destination, int32_t blitMode, bool pickLevel, int32_t image) const
{
    if (m_Data == nullptr || image < 0 || image >= m_ImageCount || destination.GetImageData() == nullptr)
        return false;
    if (IsCrunchedTextureFormat(m_Format))
    {
        // Crunched blocks are decoded to their ordinary block format first.
        SharedTextureData decrunched(kMemTempAlloc, 0, 0, 0, 0, 0, 0, false);
        // The recursion goes one level deep at most, because data that is still crunched after
        // decoding is refused before the call.
        return decrunched.DecrunchFrom(*this) && !IsCrunchedTextureFormat(decrunched.m_Format) &&
            decrunched.ExtractImage(destination, blitMode, pickLevel, image);
    }
    int32_t level = pickLevel ? MipLevelsBetweenSizes(m_Width, m_Height, destination.GetWidth(), destination.GetHeight()) : 0;
    // A destination much smaller than the source can ask for a level beyond the chain, so the
    // coarsest stored level is used instead.
    level = std::min(level, std::max(m_MipCount, 1) - 1);
    const int32_t width = std::max(m_Width >> level, 1), height = std::max(m_Height >> level, 1);
    ImageReference source;
    Image decoded(kMemTempAlloc);
    if (IsCompressedTextureFormat(m_Format))
    {
        // Decoded into RGBA32 on whole blocks, then read from the level-sized corner.
        const uint64_t offset = uint64_t(image) * m_ImageSize + CalculateMipChainSize(m_Width, m_Height, m_Format, level);
        const uint64_t bytes = CalculateImageSize(width, height, m_Format);
        // Bounds are checked before the decoder is given a raw pointer and a length.
        if (offset + bytes > m_DataSize)
            return false;
        // Decoding works on whole 4x4 blocks, so the target is rounded up: a level 5 wide is
        // decoded into a row of 8 pixels.
        const int32_t paddedWidth = (width + 3) & ~3, paddedHeight = (height + 3) & ~3;
        decoded.Reformat(paddedWidth, paddedHeight, kTexFormatRGBA32);
        if (!DecompressNativeTextureFormat(m_Format, kTexFormatRGBA32, width, height, m_Data + offset, size_t(bytes),
                paddedWidth, paddedHeight, decoded.GetImageData()))
            return false;
        // The clip drops the rounded-up rows and columns. It refers to the memory of the decoded
        // image, which therefore has to live until the blit is done.
        source = decoded.ClipImage(0, 0, width, height);
    }
    else if (!GetImageReference(source, image, level))
        return false;
    ImageReference target = destination;
    // Other blit modes go straight to the blit and skip the edge padding, which only a plain copy
    // gets.
    if (blitMode != ImageReference::kBlitCopy)
    {
        target.BlitImage(source, ImageReference::BlitMode(blitMode));
        return true;
    }
    target.BlitImage(source, ImageReference::kBlitCopy);
    // A copy may cover just part of the destination. The padding is told how much came from the
    // source, limited to the destination when the source is larger.
    PadImageEdges(target, std::min(width, target.GetWidth()), std::min(height, target.GetHeight()));
    return true;
}

void SharedTextureData::CopyImageMip(const SharedTextureData& source, SharedTextureData& destination, int32_t image,
    int32_t level, bool padCompressed, bool filtered)
{
    if (source.m_Width == 0 || source.m_Height == 0 || destination.m_Data == nullptr || image < 0 ||
        image >= destination.m_ImageCount)
        return;
    // Compressed destinations cannot be given out as pixel views, so their blocks are copied
    // through PadCompressedImage after the level's end is checked against the allocation.
    if (padCompressed && IsCompressedTextureFormat(destination.m_Format))
    {
        const int32_t width = std::max(destination.m_Width >> level, 1), height = std::max(destination.m_Height >> level, 1);
        const uint64_t offset = uint64_t(image) * destination.m_ImageSize +
                                CalculateMipChainSize(destination.m_Width, destination.m_Height, destination.m_Format, level);
        if (offset + CalculateImageSize(width, height, destination.m_Format) > destination.m_DataSize)
            return;
        PadCompressedImage(source, destination.m_Data + offset, width, height, image);
        return;
    }
    ImageReference target;
    if (destination.GetImageReference(target, image, level))
        source.ExtractImage(target, filtered ? ImageReference::kBlitBilinearScale : ImageReference::kBlitCopy, false, image);
}

void SharedTextureData::PadCompressedImage(const SharedTextureData& source, uint8_t* destination, int32_t destinationWidth,
    int32_t destinationHeight, int32_t image)
{
    if (source.m_Data == nullptr || image < 0 || image >= source.m_ImageCount)
        return;
    // Picks the source level closest to the destination size from the sizes alone, limited to the
    // levels stored.
    int32_t level = MipLevelsBetweenSizes(source.m_Width, source.m_Height, destinationWidth, destinationHeight);
    level = std::min(level, std::max(source.m_MipCount, 1) - 1);
    const int32_t width = std::max(source.m_Width >> level, 1), height = std::max(source.m_Height >> level, 1);
    const uint64_t offset = uint64_t(image) * source.m_ImageSize + CalculateMipChainSize(source.m_Width, source.m_Height,
                                                                        source.m_Format, level);
    // Only the source range is checked here. The caller must supply a destination with room for a
    // whole compressed image of the given size, as CopyImageMip checks beforehand.
    if (offset + CalculateImageSize(width, height, source.m_Format) > source.m_DataSize)
        return;
    CopyCompressedImagePadded(source.m_Format, source.m_Data + offset, width, height, destination, destinationWidth,
        destinationHeight, true);
}

// --- Texture2D

Texture2D::Texture2D(MemLabelId label, ObjectCreationMode mode)
    : Texture(label, mode), m_TextureData(nullptr), m_Width(0), m_Height(0), m_CompleteImageSize(0),
      m_TextureFormat(kTexFormatNone), m_ImageCount(0), m_TextureDimension(kTexDimNone), m_CreationFlags(0),
      m_ImageChangeCount(0), m_IsReadable(true), m_StreamingMipmaps(false), m_StreamingMipmapsPriority(0)
{
}

Texture2D::~Texture2D()
{
    // After CleanupBeforeDestroy no device is recorded for the IDs any more, so this mainly drops
    // the reference to the CPU pixels.
    ReleasePixelData();
}

void Texture2D::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Bit 0x20: the caller uploads itself.
    if ((int32_t(mode) & 0x20) != 0)
        return;
    TextureStreamingManager& streaming = GetTextureStreamingManager();
    // The texture is taken out before it is added, so loading it a second time enters it afresh
    // with its current values.
    streaming.RemoveTexture(this);
    streaming.AddTexture(this);
    if (HasStreamedData() && m_TextureData == nullptr)
    {
        // Pixels in a resource file: finish (or start and finish) their asynchronous
        // upload; a streaming texture starts at the coarsest level allowed. Without
        // a device the pixels stay where they are.
        if (GetTextureGfxDevice() == nullptr)
            return;
        // Only a texture that streams its levels while the manager is active skips any. The others
        // are read from level 0.
        const int32_t skip = StreamsMipmaps() && streaming.IsActive()
            ? std::min(GetMipmapCount(), streaming.GetMaxLevelReduction()) : 0;
        // Loading resets the handle, so a null request means none was queued since. An existing
        // request is completed instead of being queued again.
        if (m_UploadHandle.request == nullptr && GetTextureGfxDevice() != nullptr)
            RequestStreamedUpload(skip, true);
        if (UploadFromStreamedData())
            return;
    }
    UploadAsIs();
}

void Texture2D::DescribeStreamedUpload(AsyncTextureUploadRequest& request, int32_t mipSkip)
{
    GfxDevice* device = GetTextureGfxDevice();
    const int32_t format = m_TextureFormat;
    // Each early return in this method comes before the last line sets valid, so the request stays
    // marked as not usable.
    if (device == nullptr || m_Width <= 0 || m_Height <= 0 || !IsValidTextureFormat(format))
        return;
    EnsureTextureID(*device);
    request.textureID = m_TexID;
    request.format = format;
    request.filePath = ResolveFileSystemPath(m_StreamFilePath.c_str());
    // These flags describe one particular upload. They are cleared here and set again below only
    // where they apply, so nothing lingers from an earlier use of the request.
    request.flags &= uint8_t(~(textureupload::kTwoImageSets | textureupload::kUploadSecondID |
        textureupload::kAsyncResourceCreation | textureupload::kSeparateDataUpload));
    request.ownTextureIDs[0] = m_TexID;
    request.ownTextureIDs[1] = 0;
    request.creationDevice = nullptr;
    const int32_t mipCount = std::max(GetMipmapCount(), 1);
    const uint64_t streamSize = m_StreamData.size;
    uint64_t offset = m_StreamData.offset;
    if (GetDimension() == kTexDimCube)
    {
        // All six faces in one read; the faces keep their full chains (mips are dropped after the read).
        const uint64_t faceChain = CalculateMipChainSize(m_Width, m_Width, format, mipCount);
        const uint64_t image = uint64_t(std::max(m_CompleteImageSize, 0));
        // A cubemap needs square faces and exactly six images, and the stream must hold all six.
        // For uncrunched faces each image must also cover a full mip chain; crunched sizes cannot
        // be predicted that way.
        if (m_Width != m_Height || m_ImageCount != 6 ||
            (!IsCrunchedTextureFormat(format) && (image < faceChain || image == 0)) || image * 6 > streamSize)
            return;
        request.imageSize = image;
        request.dataSize = image * 6;
        // The master texture limit drops top levels of cubemaps as of 2D textures.
        request.mipSkip = std::max(request.mipSkip, GetMasterLimitMipSkip());
        request.width = m_Width;
        request.height = m_Height;
        // Cube faces are sampled with clamping. The change is made in the texture's own settings
        // as well as the request, so a later ApplySettings agrees with it.
        m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = kTexWrapClamp;
        request.settings = textureupload::PackSettings(mipCount, m_TextureSettings.m_Aniso, kTexDimCube, m_LightmapFormat,
            m_TextureSettings.m_FilterMode, kTexWrapClamp, kTexWrapClamp, kTexWrapClamp);
        DescribePaddedCubemap(request);
    }
    else if (IsCrunchedTextureFormat(format))
    {
        request.mipSkip = std::max(request.mipSkip, GetMasterLimitMipSkip());
        // Crunched data cannot be cut at a level boundary before decoding, so the whole stream is
        // read and the skip travels with the request.
        request.dataSize = streamSize;
        request.width = m_Width;
        request.height = m_Height;
        AskForAsyncCreation(*device, request);
    }
    else
    {
        // A 2D texture with a mip skip reads only the levels it keeps; the master limit
        // leaves out at least its own top levels.
        const int32_t drop = std::max({0, std::min(mipSkip, mipCount - 1), GetMasterLimitMipSkip()});
        // The bytes of the dropped levels move the read position forward. A 256x256 texture at 4
        // bytes a pixel with drop = 1 skips 262144 bytes and is requested as 128x128 with one
        // level fewer.
        const uint64_t skipped = drop > 0 ? CalculateMipChainSize(m_Width, m_Height, format, drop) : 0;
        const int32_t width = std::max(1, m_Width >> drop);
        const int32_t height = std::max(1, m_Height >> drop);
        const uint64_t chain = CalculateMipChainSize(width, height, format, mipCount - drop);
        // The kept levels must end inside the stream, counted from its start, or the request is
        // abandoned with an error.
        if (chain == 0 || skipped + chain > streamSize)
        {
            ErrorStringObject(FormatText("Texture '%s' has %llu bytes of streamed data, less than its %d mip levels need",
                GetName(), (unsigned long long)streamSize, mipCount), this);
            return;
        }
        offset += skipped;
        request.dataSize = chain;
        request.width = width;
        request.height = height;
        request.settings = textureupload::WithMipCount(request.settings, mipCount - drop);
        // The padding is described first because AskForAsyncCreation takes its size from the
        // padded set when there is one.
        DescribePaddedUpload(*device, request);
        AskForAsyncCreation(*device, request);
    }
    request.fileOffset = offset;
    request.dataCount = 1;
    if (mipCount > 1)
        request.flags |= textureupload::kHasMipMaps;
    else
        request.flags &= uint8_t(~textureupload::kHasMipMaps);
    // Set when the upload is described, before its data has been read, so the later release paths
    // know there is a device texture to delete.
    m_Uploaded = true;
    RegisterTextureID();
    // Set last, once all the fields above are filled in.
    request.valid = true;
}

void Texture2D::DescribePaddedUpload(GfxDevice& device, AsyncTextureUploadRequest& request)
{
    // Results of an earlier upload are cleared first, so a texture that now needs no padding does
    // not keep a padded size or a second texture.
    m_PaddedWidth = m_PaddedHeight = 0;
    m_HasUnstretchedTexture = false;
    RegisterSecondTextureID(0);
    int32_t width = 0, height = 0, mips = 0;
    if (!GetPaddedUploadSize(request.width, request.height, width, height, mips))
    {
        SetTexelSize(Vector2f(1.0f / float(m_Width), 1.0f / float(m_Height)));
        return;
    }
    // The read data is copied after the read into a padded set in its own format and,
    // unless the texture is stored padded, a set stretched to the padded size.
    const int32_t format = m_TextureFormat;
    request.flags |= textureupload::kTwoImageSets;
    // The data pointer stays null because the buffer exists only after the read. The set states
    // size, format and level count so that the memory can be laid out then.
    request.paddedSet = UploadImageSet { nullptr, CalculateMipChainSize(width, height, format, mips), width, height, 1,
        format, mips };
    // In mode 6 the pixels are sampled padded, so the padded set is the only one made. The other
    // modes also get a stretched set for the main ID, with the padded set going to the second ID.
    if (m_LightmapFormat != 6)
    {
        // Stretching works on pixels, so block-compressed data ends up as RGBA32 in the stretched
        // set while the padded set keeps its blocks.
        const int32_t scaledFormat = IsCompressedTextureFormat(format) ? int32_t(kTexFormatRGBA32) : format;
        request.scaledSet = UploadImageSet { nullptr, CalculateMipChainSize(width, height, scaledFormat, mips), width,
            height, 1, scaledFormat, mips };
        // An ID from an earlier upload is reused; EnsureTextureID has already cleared it if the
        // device changed.
        if (m_UnstretchedTexID == 0)
            m_UnstretchedTexID = device.CreateTextureID();
        request.secondTextureID = m_UnstretchedTexID;
        request.flags |= textureupload::kUploadSecondID;
        m_HasUnstretchedTexture = true;
        RegisterSecondTextureID(m_UnstretchedTexID);
    }
    // The device texture's size is that of the whole chain, whatever levels this read leaves out.
    if (!GetPaddedUploadSize(m_Width, m_Height, m_PaddedWidth, m_PaddedHeight, mips))
    {
        // The full size can be acceptable to the device although the reduced one is not. The
        // padded size of the levels actually read is then used.
        m_PaddedWidth = width;
        m_PaddedHeight = height;
    }
    SetTexelSize(Vector2f(1.0f / float(m_PaddedWidth), 1.0f / float(m_PaddedHeight)));
}

void Texture2D::DescribePaddedCubemap(AsyncTextureUploadRequest& request)
{
    // The state of a texture without padding is written first, so both returns below leave
    // consistent values.
    m_PaddedWidth = m_PaddedHeight = 0;
    m_HasUnstretchedTexture = false;
    SetTexelSize(Vector2f(1.0f / float(m_Width), 1.0f / float(m_Height)));
    const int32_t format = m_TextureFormat;
    // The decoded format of crunched faces is known only after the read.
    if (IsCrunchedTextureFormat(format))
        return;
    const int32_t size = std::max(1, m_Width >> AsyncUploadTexture::CubemapMipDrop(request));
    int32_t padded = 0, paddedHeight = 0, mips = 0;
    if (!GetPaddedUploadSize(size, size, padded, paddedHeight, mips))
        return;
    // Faces cannot be stretched into a second texture: the six padded faces are the texture.
    request.flags |= textureupload::kTwoImageSets;
    request.scaledSet = UploadImageSet();
    // Describes six images of the padded face size. bytesPerImage is one face's chain, not the
    // total of the six.
    request.paddedSet = UploadImageSet { nullptr, CalculateMipChainSize(padded, paddedHeight, format, mips), padded,
        paddedHeight, 6, format, mips };
    if (!GetPaddedUploadSize(m_Width, m_Height, m_PaddedWidth, m_PaddedHeight, mips))
    {
        m_PaddedWidth = padded;
        m_PaddedHeight = paddedHeight;
    }
    SetTexelSize(Vector2f(1.0f / float(m_PaddedWidth), 1.0f / float(m_PaddedHeight)));
}

void Texture2D::AskForAsyncCreation(GfxDevice& device, AsyncTextureUploadRequest& request)
{
    const bool twoSets = (request.flags & textureupload::kTwoImageSets) != 0;
    // The device is asked about the size it will really create, which is the padded one if the
    // data is going to be padded.
    const int32_t width = twoSets ? request.paddedSet.width : request.width;
    const int32_t height = twoSets ? request.paddedSet.height : request.height;
    const uint32_t graphicsFormat = GetGraphicsFormatForColorSpace(request.format,
        (request.flags & textureupload::kColorSpaceMask) != 0, GetActiveColorSpace() == 1);
    uint8_t answer[2] = { 0, 0 };
    // If the device declines, the request is left as it was, without the flag for asynchronous
    // creation.
    if (!device.QueryAsyncTextureCreation(request.textureID, kTexDim2D, width, height, graphicsFormat, answer))
        return;
    request.flags |= textureupload::kAsyncResourceCreation;
    if (answer[1] != 0)
        request.flags |= textureupload::kSeparateDataUpload;
    request.creationDevice = &device;
    // The texture's own IDs are remembered before the request's may be exchanged below, so the
    // finished resources can be moved to them.
    request.ownTextureIDs[0] = request.textureID;
    request.ownTextureIDs[1] = (request.flags & textureupload::kUploadSecondID) != 0 ? request.secondTextureID : 0;
    // A zero first answer means the resources can be made directly under the texture's own IDs.
    if (answer[0] == 0)
        return;
    // The textures under the IDs stay in use until the new ones are finished: the
    // resources are made under fresh IDs and moved over at the end.
    request.textureID = device.CreateTextureID();
    if (request.ownTextureIDs[1] != 0)
        request.secondTextureID = device.CreateTextureID();
}

bool Texture2D::RequestStreamedMip(int32_t level)
{
    if (!HasStreamedData())
        return false;
    // Levels out of range are limited to the existing ones, so 10 on a texture with 4 levels asks
    // for level 3. The request is not waitable, so this texture is not handed over for the read
    // thread to signal.
    return RequestStreamedUpload(std::max(0, std::min(level, GetMipmapCount() - 1)), false);
}

void Texture2D::CleanupBeforeDestroy()
{
    // The order matters. The streaming manager drops the texture first so that it queues nothing
    // new, a pending upload is finished while its IDs still exist, and only then are the device
    // textures deleted and the IDs freed.
    GetTextureStreamingManager().RemoveTexture(this);
    FinishPendingUpload();
    DeleteDeviceTexture();
    // IDs are given back only to the device that issued them. After a device change they mean
    // nothing to the new one and are simply forgotten.
    if (GfxDevice* device = IDDevice(); device != nullptr)
    {
        if (m_TexID != 0)
            device->FreeTextureID(m_TexID);
        if (m_UnstretchedTexID != 0)
            device->FreeTextureID(m_UnstretchedTexID);
    }
    m_TexID = 0;
    m_UnstretchedTexID = 0;
    m_IDDevice = nullptr;
    Super::CleanupBeforeDestroy();
}

void Texture2D::Reset()
{
    // Pixels, size and format are left alone; only settings return to their defaults.
    Super::Reset();
    m_StreamingMipmaps = false;
    m_StreamingMipmapsPriority = 0;
}

template<class TransferFunction>
void Texture2D::Transfer(TransferFunction& transfer)
{
    // The order of the transfers is the stored layout: moving, adding or removing one changes how
    // existing data is read.
    Super::Transfer(transfer);
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        // A texture without CPU pixels is stored with an image size of 0, matching the empty pixel
        // block written further down.
        if constexpr (TransferFunction::IsWriting())
            if (m_TextureData == nullptr)
                m_CompleteImageSize = 0;
        // The level count passes through a local, so a value read from a file reaches the base
        // class only after PrepareLoadedPixels has checked it.
        int32_t mipCount = GetMipmapCount();
        transfer.Transfer(m_Width, "m_Width");
        transfer.Transfer(m_Height, "m_Height");
        transfer.Transfer(m_CompleteImageSize, "m_CompleteImageSize");
        transfer.Transfer(m_TextureFormat, "m_TextureFormat");
        transfer.Transfer(mipCount, "m_MipCount");
        transfer.Transfer(m_IsReadable, "m_IsReadable");
        transfer.Transfer(m_StreamingMipmaps, "m_StreamingMipmaps");
        transfer.Align();
        transfer.Transfer(m_StreamingMipmapsPriority, "m_StreamingMipmapsPriority");
        transfer.Align();
        transfer.Transfer(m_ImageCount, "m_ImageCount");
        transfer.Transfer(m_TextureDimension, "m_TextureDimension");
        transfer.Transfer(m_TextureSettings, "m_TextureSettings");
        transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");
        // Values above 0 become 1 and the rest 0, both on the way out and on the way in.
        int32_t colorSpace = m_ColorSpace > 0 ? 1 : 0;
        transfer.Transfer(colorSpace, "m_ColorSpace");
        m_ColorSpace = colorSpace;

        int32_t size = 0;
        if constexpr (TransferFunction::IsWriting())
        {
            // Counts the images only. The padding after the last image belongs to the allocation
            // and is not stored.
            size = m_TextureData != nullptr ? int32_t(m_TextureData->GetImageSize() * size_t(m_ImageCount)) : 0;
            transfer.Transfer(size, "image data");
            if (size > 0)
                transfer.Write(m_TextureData->GetData(), size_t(size));
            transfer.Align();
        }
        else
        {
            transfer.TransferTypelessDataSize(size, "image data");
            if constexpr (TransferFunction::IsReading())
            {
                // The old pixels and device copy go before PrepareLoadedPixels creates new
                // storage, which would otherwise overwrite the only pointer to them.
                ReleasePixelData();
                uint8_t* pixels = PrepareLoadedPixels(size, mipCount);
                transfer.TransferTypelessDataBytes(size, pixels);
            }
            else
                transfer.TransferTypelessDataBytes(size, nullptr);
        }
        StreamingInfo stream = m_StreamData;
        transfer.Transfer(stream, "m_StreamData");
        if constexpr (TransferFunction::IsReading())
        {
            // An empty handle tells AwakeFromLoad that the newly loaded stream still needs a
            // request.
            m_UploadHandle = AsyncUploadHandle();
            // Pixels stored in the asset itself take precedence. The stream is used only when
            // there are none and it has both a size and a path; otherwise an earlier stream is
            // cleared.
            if (m_TextureData == nullptr && stream.size != 0 && !stream.path.empty())
                SetStreamedData(stream, CurrentAssetPath().c_str());
            else
                SetStreamedData(StreamingInfo(), nullptr);
        }
    }
}

uint8_t* Texture2D::PrepareLoadedPixels(int32_t size, int32_t mipCount)
{
    // Everything below comes from a file: check it before anything is sized from it.
    const bool sizeOk = m_Width >= 0 && m_Height >= 0 && m_Width <= kMaxTextureSize && m_Height <= kMaxTextureSize;
    const bool formatOk = IsValidTextureFormat(m_TextureFormat) && !IsCrunchedTextureFormat(m_TextureFormat);
    const int32_t fullChain = CalculateMipMapCount(m_Width, m_Height);
    // One to six images are accepted, and no more levels than the size can have: a 4x4 texture
    // allows 3.
    const bool layoutOk = m_ImageCount >= 1 && m_ImageCount <= 6 && mipCount >= 1 && mipCount <= fullChain;
    // Calculated before the bad fields are reset below. A 0 stands for a failed check and makes
    // the size comparison further down fail as well.
    const uint64_t imageSize = sizeOk && formatOk && layoutOk ? CalculateMipChainSize(m_Width, m_Height, m_TextureFormat, mipCount) : 0;
    m_TextureSettings.CheckConsistency();
    SetMipCount(layoutOk ? mipCount : 1);
    // Values that could not describe any texture are not kept.
    if (!sizeOk)
        m_Width = m_Height = 0;
    if (!formatOk)
        m_TextureFormat = kTexFormatNone;
    if (m_ImageCount < 1 || m_ImageCount > 6)
        m_ImageCount = 1;
    // No stored pixels is not an error, since they may lie in a resource file.
    if (size == 0)
        return nullptr;
    // The computed chain has to match both stored sizes exactly. A 4x4 texture at 4 bytes a pixel
    // with 3 levels has 64 + 16 + 4 = 84 bytes an image, so six images must come to 504.
    if (imageSize == 0 || imageSize != uint64_t(m_CompleteImageSize) || imageSize * uint64_t(m_ImageCount) != uint64_t(size))
    {
        ErrorStringObject(FormatText("Texture '%s' has stored data that does not match its size %dx%d, format %d, %d mip "
                                     "levels and %d images; its pixels are dropped",
            GetName(), m_Width, m_Height, m_TextureFormat, mipCount, m_ImageCount), this);
        m_CompleteImageSize = 0;
        return nullptr;
    }
    const MemLabelId label = GetMemoryLabel() == kMemTextureCache ? MemLabelId(kMemTextureCache) : MemLabelId(kMemTexture);
    m_TextureData = SEDGE_NEW(SharedTextureData, label)(label, m_Width, m_Height, m_TextureFormat, size_t(imageSize),
        m_ImageCount, mipCount, true);
    SetTexelSize(Vector2f(m_Width > 0 ? 1.0f / float(m_Width) : 1.0f, m_Height > 0 ? 1.0f / float(m_Height) : 1.0f));
    // The caller writes the stored bytes here; the block belongs to the texture.
    return m_TextureData->GetData();
}

bool Texture2D::CreatePixelStorage(int32_t width, int32_t height, int32_t format, uint32_t flags,
    int32_t imageCount, int32_t mipCount, void* nativeTexture, size_t nativeTextureSize)
{
    // All the checks come before the old contents are released, so a refused call leaves the
    // texture as it was.
    if (width > kMaxTextureSize || height > kMaxTextureSize)
    {
        ErrorStringObject("Texture has out of range width / height", this);
        return false;
    }
    // Negative sizes would wrap the size computations below.
    if (width < 0 || height < 0 || imageCount < 1)
    {
        ErrorStringObject("Texture has out of range width / height", this);
        return false;
    }
    // Pixel formats and block-compressed formats can be given storage; crunched data only comes from files.
    if (!IsValidTextureFormat(format) || IsCrunchedTextureFormat(format) ||
        (GetBytesFromTextureFormat(format) == 0 && !IsCompressedTextureFormat(format)))
    {
        ErrorStringObject(FormatText("Invalid texture format (%d) for Texture2D", format), this);
        return false;
    }

    const bool mipChain = (flags & kMipChain) != 0;
    const int32_t fullChain = CalculateMipMapCount(width, height);
    // A count below 1 leaves the choice to the flag: the full chain or a single level. A count
    // larger than the size allows falls back to one level instead of being cut to the maximum.
    if (mipCount < 1)
        mipCount = mipChain ? fullChain : 1;
    else if (mipCount > fullChain)
        mipCount = 1;

    size_t imageSize = 0;
    for (int32_t level = 0; level < mipCount; ++level)
        imageSize += LevelSize(width, height, format, level);
    // Added up in 64 bits, so the limit of 4294967295 bytes can be tested without wrapping.
    const uint64_t total = uint64_t(imageSize) * uint64_t(imageCount) + uint64_t(GetPixelPaddingBytes(format));
    if (total > 0xFFFFFFFFull)
        return false;

    GfxDevice* device = nullptr;
    if (nativeTexture != nullptr)
    {
        device = GetTextureGfxDevice();
        if (device == nullptr)
        {
            ErrorStringObject("A native texture can only be wrapped while a graphics device runs", this);
            return false;
        }
    }

    // The old device texture goes first: releasing a wrap made below would undo it.
    ReleasePixelData();
    if (nativeTexture != nullptr)
    {
        // The ID is settled before the wrap, which attaches the native texture to it. The flag is
        // recorded so that later releases let go of the native texture instead of deleting it.
        EnsureTextureID(*device);
        device->WrapNativeTexture(m_TexID, nativeTexture, nativeTextureSize);
        m_WrappedNative = true;
        flags |= kWrapsNativeTexture;
    }
    else
        flags &= ~uint32_t(kWrapsNativeTexture);
    m_CreationFlags = flags;
    m_TextureDimension = kTexDim2D;
    m_Width = width;
    m_Height = height;
    m_TextureFormat = format;
    m_CompleteImageSize = int32_t(imageSize);
    m_ImageCount = imageCount;
    SetMipCount(mipCount);

    SetTexelSize(Vector2f(width > 0 ? 1.0f / float(width) : 1.0f, height > 0 ? 1.0f / float(height) : 1.0f));
    // A wrapped texture gets no CPU pixels, so the method ends here after filing the ID and
    // applying the settings.
    if (m_WrappedNative)
    {
        // The wrapped texture samples with this texture's settings, as an uploaded one does.
        RegisterTextureID();
        ApplySettingsOn(*device);
        return true;
    }
    const MemLabelId label = GetMemoryLabel() == kMemTextureCache ? MemLabelId(kMemTextureCache) : MemLabelId(kMemTexture);
    m_TextureData = SEDGE_NEW(SharedTextureData, label)(label, width, height, format, imageSize, imageCount, mipCount,
        true);
    // New pixels are filled with a fixed byte value unless the flag asks to leave them, so by
    // default the contents are the same on every run.
    if ((flags & kDontInitializePixels) == 0 && m_TextureData->GetData() != nullptr)
        std::memset(m_TextureData->GetData(), 205, m_TextureData->GetDataSize());
    return true;
}

void Texture2D::ReleasePixelData()
{
    // Drops this texture's reference only; another holder of the same block keeps it alive.
    ReleaseCPUCopy();
    DeleteDeviceTexture();
}

void Texture2D::DeleteDeviceTexture()
{
    if (m_WrappedNative)
    {
        // The native texture is the caller's: the device only lets go of it.
        if (GfxDevice* device = IDDevice())
            device->ReleaseNativeTexture(m_TexID);
        m_WrappedNative = false;
    }
    // Nothing of the texture's own is on a device, so there is nothing to delete.
    if (!m_Uploaded)
        return;
    // A copy made on a device that has since gone went with that device.
    if (GfxDevice* device = IDDevice())
    {
        device->DeleteTexture(m_TexID);
        if (m_HasUnstretchedTexture)
            device->DeleteTexture(m_UnstretchedTexID);
    }
    // The flags are cleared even when the device was gone, so a second call does nothing. The IDs
    // are kept for the next upload.
    m_Uploaded = false;
    m_HasUnstretchedTexture = false;
    RegisterSecondTextureID(0);
}

uint32_t Texture2D::PrepareUpload(GfxDevice& device, uint64_t imageChain, uint64_t total)
{
    // The chain the device will read must lie inside every image of the data.
    if (imageChain == 0 || imageChain > m_TextureData->GetImageSize() || total > uint64_t(INT32_MAX))
    {
        ErrorStringObject(FormatText("Texture '%s' holds less pixel data than its %d mip levels need", GetName(),
            GetMipmapCount()), this);
        return kGraphicsFormatNone;
    }
    const bool linear = GetActiveColorSpace() == 1;
    const uint32_t format = GetGraphicsFormatForColorSpace(m_TextureFormat, m_ColorSpace > 0, linear);
    // An ID is created only once the format is known to be usable, so a failed call does not take
    // one.
    if (format != kGraphicsFormatNone)
        EnsureTextureID(device);
    return format;
}

void Texture2D::FinishUpload(GfxDevice& device)
{
    // The texture is marked and filed before its settings are applied, and the pixels are dropped
    // last because the steps before may belong to an upload that reads them.
    m_Uploaded = true;
    RegisterTextureID();
    ApplySettingsOn(device);
    // The device copy is the only one a texture that is not readable keeps.
    if (!m_IsReadable)
        ReleaseCPUCopy();
}

void Texture2D::EnsureTextureID(GfxDevice& device)
{
    // An ID named by an earlier device is not this device's to reuse.
    if (m_TexID == 0 || m_IDDevice != &device || m_IDGeneration != GetTextureGfxDeviceGeneration())
    {
        // The old number is replaced without being freed on this device, which did not issue it.
        // The second ID is reset with it, so both belong to the same device.
        m_TexID = device.CreateTextureID();
        m_UnstretchedTexID = 0;
        m_HasUnstretchedTexture = false;
        RegisterSecondTextureID(0);
        m_IDDevice = &device;
        m_IDGeneration = GetTextureGfxDeviceGeneration();
    }
}

GfxDevice* Texture2D::IDDevice() const
{
    GfxDevice* device = GetTextureGfxDevice();
    // The pointer alone is not enough, because a later device can be created at the same address.
    // The generation tells the two apart.
    return device != nullptr && device == m_IDDevice && m_IDGeneration == GetTextureGfxDeviceGeneration() ? device
                                                                                                          : nullptr;
}

void Texture2D::ApplySettingsOn(GfxDevice& device)
{
    const bool linear = GetActiveColorSpace() == 1;
    // The device texture's own size decides whether it is a power of two.
    const bool powerOfTwo = IsPowerOfTwo(GetGPUWidth()) && IsPowerOfTwo(GetGPUHeight());
    const int32_t dimension = GetDimension() == kTexDimCube ? kTexDimCube : kTexDim2D;
    // The stored colour space is passed on only in a linear project. The last argument reports
    // whether the device size is not a power of two.
    m_TextureSettings.Apply(device, m_TexID, dimension, GetMipmapCount() > 1, linear ? m_ColorSpace : 0, 0, !powerOfTwo);
    if (m_HasUnstretchedTexture)
        m_TextureSettings.Apply(device, m_UnstretchedTexID, dimension, GetMipmapCount() > 1, linear ? m_ColorSpace : 0, 0,
            !powerOfTwo);
}

Vector2f Texture2D::GetTexelSize() const
{
    // With a second texture the main one is stretched, so its coordinates still span the original
    // image and a texel is one over the original size. A texture stored padded uses the recorded
    // texel size, which is one over the padded size.
    if (m_HasUnstretchedTexture && m_Width > 0 && m_Height > 0)
        return Vector2f(1.0f / float(m_Width), 1.0f / float(m_Height));
    return Super::GetTexelSize();
}

bool Texture2D::AllowsUnpaddedUpload() const
{
    return GetGraphicsCaps().npot != 1 || GetMipmapCount() <= 1;
}

void Texture2D::ApplySettings()
{
    // Without a device copy there is nothing to change now; an upload applies the current settings
    // itself.
    if (GfxDevice* device = IDDevice(); device != nullptr && (m_Uploaded || m_WrappedNative))
        ApplySettingsOn(*device);
}

void Texture2D::RegenerateMipsAndUpload()
{
    // The levels are rebuilt from level 0 before the upload, so the device gets a chain that
    // matches the edited image.
    RegenerateMipLevels();
    UploadAsIs();
}

void Texture2D::UploadAsIs()
{
    if (m_TextureData == nullptr)
        return;
    if (GfxDevice* device = GetTextureGfxDevice())
        UploadToDevice(*device);
}

bool Texture2D::UploadExternalImage(const ImageReference& image, uint32_t uploadFlags)
{
    // Meant for textures whose pixels are held elsewhere: it is refused if the texture has pixels
    // of its own or wraps a native texture. Size and format must match exactly.
    if (m_TextureData != nullptr || m_WrappedNative || !image.IsValidImage() || image.GetWidth() != m_Width ||
        image.GetHeight() != m_Height || image.GetFormat() != m_TextureFormat)
        return false;
    GfxDevice* device = GetTextureGfxDevice();
    const uint64_t size = uint64_t(image.GetHeight()) * uint64_t(std::max(image.GetRowBytes(), 0));
    // The device reads whole rows of the texture's width, one after the other.
    if (device == nullptr || image.GetRowBytes() <= 0 ||
        uint32_t(image.GetRowBytes()) != GetRowBytesFromWidthAndFormat(m_Width, m_TextureFormat) || size > uint64_t(INT32_MAX))
        return false;
    const uint32_t format = GetGraphicsFormatForColorSpace(m_TextureFormat, m_ColorSpace > 0, GetActiveColorSpace() == 1);
    if (format == kGraphicsFormatNone)
        return false;
    // The first upload creates the device texture and applies the settings. Later ones replace the
    // whole area in place, which keeps the ID and settings as they are.
    if (!m_Uploaded || m_IDDevice != device)
    {
        EnsureTextureID(*device);
        device->UploadTexture2D(m_TexID, kTexDim2D, image.GetImageData(), int32_t(size), m_Width, m_Height,
            int32_t(format), 1, uploadFlags);
        m_Uploaded = true;
        RegisterTextureID();
        ApplySettingsOn(*device);
    }
    else
        device->UploadTextureSubData2D(m_TexID, image.GetImageData(), int32_t(size), 0, 0, 0, m_Width, m_Height,
            int32_t(format));
    return true;
}

void Texture2D::ReleaseCPUCopy()
{
    if (m_TextureData != nullptr)
    {
        m_TextureData->Release();
        m_TextureData = nullptr;
    }
}

SharedTextureData* Texture2D::AcquireTextureData() const
{
    // The caller receives its own reference and has to release it. The result is null, with
    // nothing counted, when there are no pixels.
    if (m_TextureData != nullptr)
        m_TextureData->AddRef();
    return m_TextureData;
}

void Texture2D::LogReadableErrorOnce(const core::string& message) const
{
    LogMessageOnce(message, kError, GetInstanceID());
}

bool Texture2D::CheckReadable() const
{
    // Decided by whether the pixels exist and not by the readable flag, so a texture marked
    // unreadable passes until its pixels are dropped. The flag only chooses the message.
    if (m_TextureData != nullptr)
    {
        if (m_TextureData->GetWidth() != 0 && m_TextureData->GetHeight() != 0)
            return true;
        LogReadableErrorOnce(FormatText("Texture '%s' is degenerate (dimensions %dx%d)", GetName(),
            m_TextureData->GetWidth(), m_TextureData->GetHeight()));
        return false;
    }
    if (m_IsReadable)
        LogReadableErrorOnce(FormatText("Texture '%s' has no data", GetName()));
    else
        LogReadableErrorOnce(FormatText("Texture '%s' is not readable, the texture memory can not be accessed from "
                                        "scripts. You can make the texture readable in the Texture Import Settings.",
            GetName()));
    return false;
}

const uint8_t* Texture2D::GetLevel(int32_t image, int32_t mip) const
{
    if (m_TextureData == nullptr || m_TextureData->GetData() == nullptr)
        return nullptr;
    // Image and level are not checked here. Callers must keep them in range, or the pointer lands
    // outside the block.
    return m_TextureData->GetData() + size_t(image) * m_TextureData->GetImageSize() +
           GetMipLevelOffset(m_Width, m_Height, m_TextureFormat, mip);
}

uint8_t* Texture2D::GetWritableLevel(int32_t image, int32_t mip)
{
    if (m_TextureData == nullptr || m_TextureData->GetData() == nullptr)
        return nullptr;
    // The block is made unshared before the pointer is calculated, because doing so may replace
    // the block. The change count rises as soon as a writable pointer is handed out, whether or
    // not it is used.
    UnshareTextureData();
    ++m_ImageChangeCount;
    return const_cast<uint8_t*>(GetLevel(image, mip));
}

void Texture2D::UnshareTextureData()
{
    // With a count of 1 no one else sees the block and it can be written in place. With a second
    // holder, such as a caller of AcquireTextureData, the texture switches to a copy and the
    // holder keeps the old pixels.
    if (m_TextureData == nullptr || m_TextureData->GetRefCount() == 1)
        return;
    SharedTextureData* copy = m_TextureData->Clone(kMemTexture);
    // Cloned first and released second, since the release may be the last one if the other holder
    // lets go in between.
    m_TextureData->Release();
    m_TextureData = copy;
}

uint8_t* Texture2D::GetWritableImageData(int32_t image)
{
    if (image < 0 || image >= m_ImageCount)
        return nullptr;
    return GetWritableLevel(image, 0);
}

bool Texture2D::GetWritableImageReference(int32_t image, int32_t mip, ImageReference& out)
{
    // Block-compressed formats report 0 bytes a pixel and are refused here, because their pixels
    // cannot be written one at a time.
    if (m_TextureData == nullptr || image < 0 || image >= m_ImageCount || mip < 0 || mip >= GetMipmapCount() ||
        GetBytesFromTextureFormat(m_TextureFormat) == 0)
        return false;
    uint8_t* level = GetWritableLevel(image, mip);
    if (level == nullptr)
        return false;
    const int32_t width = std::max(m_Width >> mip, 1), height = std::max(m_Height >> mip, 1);
    out = ImageReference(width, height, int32_t(GetRowBytesFromWidthAndFormat(width, m_TextureFormat)), m_TextureFormat,
        level);
    return out.data != nullptr;
}

void Texture2D::RegenerateMipLevels()
{
    if (GetMipmapCount() <= 1)
        return;
    for (int32_t image = 0; image < m_ImageCount; ++image)
    {
        // The pointer covers the whole image chain: CreateMipMap reads level 0 and writes the
        // smaller levels behind it. Fetching it also unshares the block and counts a change for
        // each image.
        uint8_t* level = GetWritableLevel(image, 0);
        if (level != nullptr)
            CreateMipMap(level, m_Width, m_Height, 1, GetMipmapCount(), m_TextureFormat);
    }
}

int32_t Texture2D::GetMasterLimitMipSkip() const
{
    if (ignoreGlobalMipLimit)
        return 0;
    // At least one level remains. A limit of 3 on a texture with 2 levels skips 1, and a texture
    // with a single level skips none.
    return std::max(std::min(GetMasterTextureLimit(), GetMipmapCount() - 1), 0);
}

bool Texture2D::CanRestoreDeviceCopy() const
{
    // A wrapped native texture and one whose pixels were released on apply have no source to
    // upload from.
    if (m_ReleasedByApply || m_WrappedNative)
        return false;
    return HasPixelData() || m_IsReadable || HasStreamedData();
}

void Texture2D::UnloadFromGfxDevice(bool force)
{
    // A device copy that cannot be made again is dropped only when forced.
    if (m_ReleasedByApply && !force)
        return;
    if (GfxDevice* device = GetTextureGfxDevice())
        ReleaseDeviceCopy(*device);
}

void Texture2D::UploadToGfxDevice()
{
    GfxDevice* device = GetTextureGfxDevice();
    if (device == nullptr || m_ReleasedByApply)
        return;
    // Pixels in memory are preferred. The stream file is read again only when there are none, and
    // then from level 0.
    if (HasPixelData())
        UploadToDevice(*device);
    else if (HasStreamedData())
    {
        // A read still in flight finishes before its request is replaced.
        FinishPendingUpload();
        if (RequestStreamedUpload(0, true))
            UploadFromStreamedData(); // read again from the stream file
    }
}

Texture2D::UploadImages::~UploadImages()
{
    // BuildUploadImages leaves one reference in each pointer it sets, also on some of its failure
    // paths, so releasing them here covers every way out of the upload.
    if (main != nullptr)
        main->Release();
    if (unstretched != nullptr)
        unstretched->Release();
}

namespace
{
uint8_t* SetLevel(const UploadImageSet& set, int32_t image, int32_t level)
{
    // The image offset is calculated in 64 bits. Image and level must lie within the set, as the
    // copy functions ensure through CheckSets and their loop bounds.
    return set.data + uint64_t(image) * set.bytesPerImage + GetMipLevelOffset(set.width, set.height, set.format, level);
}

ImageReference SetLevelImage(const UploadImageSet& set, int32_t image, int32_t level)
{
    const int32_t width = std::max(set.width >> level, 1), height = std::max(set.height >> level, 1);
    return ImageReference(width, height, int32_t(GetRowBytesFromWidthAndFormat(width, set.format)), set.format,
        SetLevel(set, image, level));
}

// Nothing to copy into a set of no size; otherwise the destination must hold the
// source's images and a whole chain of its own levels.
bool CheckSets(const UploadImageSet& source, const UploadImageSet& destination, bool& empty)
{
    // An empty destination is reported apart from failure: the callers return success without
    // copying.
    empty = destination.width <= 0 || destination.height <= 0;
    if (empty)
        return true;
    // Both sets must hold the chains they claim, and the destination must have as many images as
    // the source. The loops below rely on this and do no bounds checks of their own.
    return source.data != nullptr && destination.data != nullptr && source.width > 0 && source.height > 0 &&
        source.mipCount >= 1 && destination.mipCount >= 1 && destination.imageCount >= source.imageCount &&
        CalculateMipChainSize(source.width, source.height, source.format, source.mipCount) <= source.bytesPerImage &&
        CalculateMipChainSize(destination.width, destination.height, destination.format, destination.mipCount) <=
        destination.bytesPerImage;
}

SharedTextureData* CreatePaddedTextureData(int32_t width, int32_t height, int32_t format, int32_t mips)
{
    const size_t size = size_t(CalculateMipChainSize(width, height, format, mips));
    // Holds a single image and starts with one reference, which passes to the caller.
    return SEDGE_NEW(SharedTextureData, kMemTexture)(kMemTexture, width, height, format, size, 1, mips, true);
}

UploadImageSet SetOf(SharedTextureData& data, int32_t mipCount)
{
    // Describes the block without taking a reference, so the data must outlive the set.
    return UploadImageSet { data.GetData(), data.GetImageSize(), data.GetWidth(), data.GetHeight(), 1, data.GetFormat(),
        mipCount };
}
} // namespace

bool CopyImageSetPadded(const UploadImageSet& source, const UploadImageSet& destination)
{
    bool empty = false;
    // Blocks and pixels are copied unchanged, so both sets need the same format.
    if (!CheckSets(source, destination, empty) || destination.format != source.format)
        return false;
    if (empty)
        return true;
    const int32_t format = source.format;
    const bool compressed = IsCompressedTextureFormat(format);
    for (int32_t image = 0; image < source.imageCount; ++image)
        for (int32_t level = 0; level < destination.mipCount; ++level)
        {
            // Padding can make the chain longer than the source's. 100x60 has 7 levels and its
            // padded 128x64 has 8, so level 7 is filled from source level 6 again.
            const int32_t from = std::min(level, source.mipCount - 1);
            const int32_t sw = std::max(source.width >> from, 1), sh = std::max(source.height >> from, 1);
            const int32_t dw = std::max(destination.width >> level, 1), dh = std::max(destination.height >> level, 1);
            uint8_t* target = SetLevel(destination, image, level);
            const uint8_t* pixels = SetLevel(source, image, from);
            if (compressed)
            {
                // Blocks are copied only when the source level fits into the destination level.
                // Otherwise the level is cleared, so no uninitialised bytes reach the device.
                if (sw <= dw && sh <= dh)
                    CopyCompressedImagePadded(format, pixels, sw, sh, target, dw, dh, true);
                else
                    std::memset(target, 0, size_t(CalculateImageSize(dw, dh, format)));
                continue;
            }
            const ImageReference targetImage = SetLevelImage(destination, image, level);
            const ImageReference sourceImage(sw, sh, int32_t(GetRowBytesFromWidthAndFormat(sw, format)), format,
                const_cast<uint8_t*>(pixels));
            // The copy is confined to the top-left area of the source's size; PadImageEdges then
            // fills the remainder from the edge pixels.
            targetImage.ClipImage(0, 0, sw, sh).BlitImage(sourceImage, ImageReference::kBlitCopy);
            PadImageEdges(targetImage, std::min(sw, dw), std::min(sh, dh));
        }
    return true;
}

bool CopyImageSetStretched(const UploadImageSet& source, const UploadImageSet& destination)
{
    bool empty = false;
    if (!CheckSets(source, destination, empty))
        return false;
    if (empty)
        return true;
    const int32_t format = source.format;
    const bool compressed = IsCompressedTextureFormat(format);
    // Compressed sources are decoded before scaling, so their destination has to be RGBA32; other
    // sources keep their format.
    if (destination.format != (compressed ? int32_t(kTexFormatRGBA32) : format))
        return false;
    for (int32_t image = 0; image < source.imageCount; ++image)
        for (int32_t level = 0; level < destination.mipCount; ++level)
        {
            const int32_t dw = std::max(destination.width >> level, 1), dh = std::max(destination.height >> level, 1);
            // Chooses the source level by size and not by number. For a 100x60 source, destination
            // level 1 at 64x32 gives 7 - 6 = 1 and 6 - 5 = 1, so the 50x30 level is scaled up to
            // it.
            const int32_t from = std::min(MipLevelsBetweenSizes(source.width, source.height, dw, dh), source.mipCount - 1);
            const int32_t sw = std::max(source.width >> from, 1), sh = std::max(source.height >> from, 1);
            const uint8_t* pixels = SetLevel(source, image, from);
            Image decoded(kMemTempAlloc);
            ImageReference sourceImage(sw, sh, int32_t(GetRowBytesFromWidthAndFormat(sw, format)), format,
                const_cast<uint8_t*>(pixels));
            if (compressed)
            {
                decoded.Reformat(sw, sh, kTexFormatRGBA32);
                // The decoder writes colours one after another, so the temporary image must have
                // rows without gaps, exactly 4 bytes a pixel.
                if (decoded.data == nullptr || decoded.rowBytes != sw * 4 ||
                    !GetImagePixels32(pixels, sw, sh, format, 0, 0, sw, sh, reinterpret_cast<ColorRGBA32*>(decoded.data)))
                    return false;
                // From here the blit reads the decoded pixels, which live until the end of this
                // loop pass.
                sourceImage = decoded;
            }
            SetLevelImage(destination, image, level).BlitImage(sourceImage, ImageReference::kBlitBilinearScale);
        }
    return true;
}

bool Texture2D::GetPaddedUploadSize(int32_t width, int32_t height, int32_t& paddedWidth, int32_t& paddedHeight,
    int32_t& paddedMips) const
{
    const int32_t format = m_TextureFormat;
    const int32_t block = BlockEdge(format);
    // A size goes up unchanged only if it consists of whole blocks and is either a power of two or
    // allowed as it is. The outputs are not written then, so callers may read them only after
    // true.
    if (width % block == 0 && height % block == 0 &&
        ((IsPowerOfTwo(width) && IsPowerOfTwo(height)) || AllowsUnpaddedUpload()))
        return false;
    const bool mipmapped = GetMipmapCount() > 1;
    paddedWidth = GetPaddedTextureSize(width, mipmapped, format);
    paddedHeight = GetPaddedTextureSize(height, mipmapped, format);
    // The count follows from the padded size and can exceed the texture's own. A texture with a
    // single level stays at one.
    paddedMips = mipmapped ? CalculateMipMapCount(paddedWidth, paddedHeight) : 1;
    return true;
}

bool Texture2D::BuildUploadImages(UploadImages& images)
{
    const int32_t format = m_TextureFormat;
    const int32_t sourceMips = std::max(GetMipmapCount(), 1);
    m_PaddedWidth = m_PaddedHeight = 0;
    int32_t width = 0, height = 0, mips = 0;
    if (!GetPaddedUploadSize(m_Width, m_Height, width, height, mips))
    {
        // The texture's own block is used without a copy. The extra reference balances the release
        // in the destructor of UploadImages.
        m_TextureData->AddRef();
        images.main = m_TextureData;
        images.width = m_Width;
        images.height = m_Height;
        SetTexelSize(Vector2f(1.0f / float(m_Width), 1.0f / float(m_Height)));
        return true;
    }
    const bool compressed = IsCompressedTextureFormat(format);
    // The device takes sizes as signed 32-bit values, so larger chains are refused before memory
    // is allocated. Compressed data is also measured as RGBA32, since its stretched copy is
    // bigger.
    if (CalculateMipChainSize(width, height, format, mips) > uint64_t(INT32_MAX) ||
        (compressed && CalculateMipChainSize(width, height, kTexFormatRGBA32, mips) > uint64_t(INT32_MAX)))
        return false;
    const UploadImageSet source = SetOf(*m_TextureData, sourceMips);

    // Unstretched: each level copied into the top-left of the padded level, the rest
    // repeating its edges (block-compressed data: its block rows, the rest zero).
    images.unstretched = CreatePaddedTextureData(width, height, format, mips);
    if (!CopyImageSetPadded(source, SetOf(*images.unstretched, mips)))
        return false;
    // Recorded only after the copy succeeded, so the padded size stays 0 if it failed.
    m_PaddedWidth = width;
    m_PaddedHeight = height;
    SetTexelSize(Vector2f(1.0f / float(width), 1.0f / float(height)));
    images.width = width;
    images.height = height;
    // Stored padded: the unstretched copy is what the device gets.
    if (m_LightmapFormat == 6)
    {
        // After the swap there is no unstretched set, so UploadToDevice sends one texture.
        std::swap(images.main, images.unstretched);
        return true;
    }

    // Stretched: every level scaled from the data level nearest its size; block-compressed
    // data is decoded first and stretched as RGBA32.
    images.main = CreatePaddedTextureData(width, height, compressed ? int32_t(kTexFormatRGBA32) : format, mips);
    return CopyImageSetStretched(source, SetOf(*images.main, mips));
}

bool Texture2D::SendImage(GfxDevice& device, TextureID id, const SharedTextureData& data)
{
    // The CPU copy goes with the texture's own level count, a padded copy with its own.
    const int32_t mips = std::max(&data == m_TextureData ? GetMipmapCount() : data.GetMipCount(), 1);
    // The master limit leaves out top levels of a mipmapped texture.
    const int32_t skip = std::min(GetMasterLimitMipSkip(), mips - 1);
    const int32_t width = std::max(data.GetWidth() >> skip, 1), height = std::max(data.GetHeight() >> skip, 1);
    // Skipped levels are passed over inside the block. For a 256x256 image at 4 bytes a pixel with
    // 9 levels and a limit of 1, the offset is 262144 and 8 levels starting at 128x128 are sent.
    const uint64_t offset = GetMipLevelOffset(data.GetWidth(), data.GetHeight(), data.GetFormat(), skip);
    const uint64_t chain = CalculateMipChainSize(width, height, data.GetFormat(), mips - skip);
    // The chain the device will read must lie inside the image.
    if (chain == 0 || offset + chain > data.GetImageSize() || chain > uint64_t(INT32_MAX))
    {
        ErrorStringObject(FormatText("Texture '%s' holds less pixel data than its %d mip levels need", GetName(), mips),
            this);
        return false;
    }
    // Uses the data's own format, because a stretched copy can be RGBA32 while the texture itself
    // is block-compressed.
    const uint32_t format = GetGraphicsFormatForColorSpace(data.GetFormat(), m_ColorSpace > 0, GetActiveColorSpace() == 1);
    if (format == kGraphicsFormatNone)
        return false;
    // The device reads the pixels where they lie (no copy into the render thread's stream)
    // and holds a reference of its own until its upload has read them.
    data.AddRef();
    device.UploadTexture2D(id, kTexDim2D, data.GetData() + offset, int32_t(chain), width, height, int32_t(format),
        mips - skip, kTextureUploadByPointer);
    // Hands over the reference added above. Releasing it directly here could free the pixels while
    // the upload still reads them.
    device.ReleaseSharedTextureData(&data);
    return true;
}

bool Texture2D::UploadToDevice(GfxDevice& device)
{
    // The creation flag separates a wrapped texture, which has no pixels by design and gets a
    // warning, from one whose pixels are missing.
    if (m_TextureData == nullptr || m_TextureData->GetData() == nullptr)
    {
        if ((m_CreationFlags & kWrapsNativeTexture) != 0)
            WarningStringObject("You are trying to upload data for texture created with external texture pointer", this);
        else
            ErrorStringObject("No texture data available to upload", this);
        return false;
    }
    if (m_Width <= 0 || m_Height <= 0)
        return false;
    const int32_t mipCount = std::max(GetMipmapCount(), 1);
    if (IsCrunchedTextureFormat(m_TextureFormat))
    {
        size_t size = m_TextureData->GetDataSize();
        int32_t format = m_TextureFormat;
        if (DecompressCrunchedTexture(m_TextureData->GetData(), size, format, mipCount, m_Width, m_Height, 1, kMemTexture,
                0) == nullptr)
            ErrorStringObject(FormatText("Failed to decompress Crunch texture data (size %dx%d format %d mips %d)", m_Width,
                m_Height, m_TextureFormat, mipCount), this);
        return false;
    }
    UploadImages images;
    if (!BuildUploadImages(images))
    {
        ErrorStringObject(FormatText("Texture '%s' (%dx%d) could not be padded to a size the device takes", GetName(),
            m_Width, m_Height), this);
        return false;
    }
    // The ID is settled after the images are built and before anything is sent. On a new device
    // this also clears the second ID, so the check below creates a new one.
    EnsureTextureID(device);
    if (!SendImage(device, m_TexID, *images.main))
        return false;
    // A stretched main texture keeps the pixels unstretched in a second one.
    m_HasUnstretchedTexture = false;
    // A second set exists only when the main one was stretched; a texture sent as it is or stored
    // padded has none.
    if (images.unstretched != nullptr && (images.width != m_Width || images.height != m_Height))
    {
        if (m_UnstretchedTexID == 0)
            m_UnstretchedTexID = device.CreateTextureID();
        // If the second image cannot be sent, the texture is still usable with the stretched one
        // alone, and the line below drops the second ID from the registry.
        m_HasUnstretchedTexture = SendImage(device, m_UnstretchedTexID, *images.unstretched);
    }
    RegisterSecondTextureID(m_HasUnstretchedTexture ? m_UnstretchedTexID : 0);
    // Comes last because it may release the CPU pixels that both sends above refer to.
    FinishUpload(device);
    return true;
}

void Texture2D::ReleaseDeviceCopy(GfxDevice& device)
{
    if (!m_Uploaded)
        return;
    // The textures are deleted but their IDs stay, so the next upload on the same device comes
    // back under the same numbers.
    device.DeleteTexture(m_TexID);
    if (m_HasUnstretchedTexture)
        device.DeleteTexture(m_UnstretchedTexID);
    m_HasUnstretchedTexture = false;
    RegisterSecondTextureID(0);
    m_Uploaded = false;
}

bool Texture2D::GetPixels32(int32_t mip, ColorRGBA32* out, size_t capacity) const
{
    if (m_TextureData == nullptr)
        return false;
    if (m_Width == 0 || m_Height == 0)
    {
        ErrorStringObject(FormatText("GetPixels32 called on a degenerate image (dimensions %dx%d)", m_Width, m_Height),
            this);
        return false;
    }
    if (mip < 0 || mip >= GetMipmapCount())
    {
        ErrorStringObject("Invalid mip level", this);
        return false;
    }
    const int32_t w = std::max(m_Width >> mip, 1);
    const int32_t h = std::max(m_Height >> mip, 1);
    // The buffer may be larger than the level but not smaller. Level 1 of an 8x8 texture needs
    // room for 16 colours.
    if (capacity < size_t(w) * size_t(h))
    {
        ErrorStringObject(FormatText("GetPixels32 failed: insufficent pixel buffer size (%d), must be at least %d x %d",
                              int(capacity), w, h),
            this);
        return false;
    }
    const uint8_t* level = GetLevel(0, mip);
    if (level == nullptr)
        return false;
    const size_t bpp = size_t(GetBytesFromTextureFormat(m_TextureFormat));
    const size_t count = size_t(w) * size_t(h);
    // Rows follow one another without gaps, so a single running index covers the whole level. Only
    // image 0 is read.
    for (size_t i = 0; i < count; ++i)
        out[i] = LoadPixel32(level + i * bpp, m_TextureFormat);
    return true;
}

const uint8_t* Texture2D::GetCheckedPixelLevel(int32_t mip, int32_t image, const char* operation, int32_t& width,
    int32_t& height) const
{
    // Checks run from general to specific, each with its own message. Width and height are written
    // only when all of them pass.
    if (!CheckReadable())
        return nullptr;
    if (mip < 0 || mip >= GetMipmapCount())
    {
        ErrorStringObject("Invalid mip level", this);
        return nullptr;
    }
    if (image < 0 || image >= m_ImageCount)
    {
        ErrorStringObject(
            FormatText("%s called on an undefined image (valid values are 0 - %d", operation, m_ImageCount - 1), this);
        return nullptr;
    }
    width = std::max(m_Width >> mip, 1);
    height = std::max(m_Height >> mip, 1);
    return GetLevel(image, mip);
}

// The image code checks the rectangle against the level and decodes block-
// compressed data; float formats keep their precision on the float path.
template<class Color>
bool Texture2D::ReadPixelRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, Color* out,
    int32_t image) const
{
    // An empty rectangle succeeds before any check, so it raises no error even on a texture
    // without pixels.
    if (width == 0 || height == 0)
        return true;
    int32_t w = 0, h = 0;
    const uint8_t* level = GetCheckedPixelLevel(mip, image, "GetPixels", w, h);
    if (level == nullptr)
        return false;
    // The colour type is known at compile time, so each instance contains only the call that
    // matches its output type.
    if constexpr (std::is_same_v<Color, ColorRGBAf>)
        return GetImagePixels(level, w, h, m_TextureFormat, x, y, width, height, out);
    else
        return GetImagePixels32(level, w, h, m_TextureFormat, x, y, width, height, out);
}

bool Texture2D::GetPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, ColorRGBAf* out,
    int32_t image) const
{
    return ReadPixelRect(x, y, width, height, mip, out, image);
}

bool Texture2D::GetPixels32Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, ColorRGBA32* out,
    int32_t image) const
{
    return ReadPixelRect(x, y, width, height, mip, out, image);
}

ColorRGBAf Texture2D::GetPixelBilinear(int32_t image, float u, float v) const
{
    // Returned on every failure, so callers get a colour in all cases and have to look at the log
    // to tell.
    const ColorRGBAf white(1.0f, 1.0f, 1.0f, 1.0f);
    if (!CheckReadable())
        return white;
    if (image < 0 || image >= m_ImageCount)
    {
        ErrorStringObject(FormatText("GetPixelBilinear called on an undefined image (valid values are 0 - %d",
                              m_ImageCount - 1),
            this);
        return white;
    }
    const uint8_t* level = GetLevel(image, 0);
    if (level == nullptr)
        return white;
    // Samples level 0 only. Each axis is either clamped or not; wrap modes other than clamp are
    // not told apart.
    return GetImagePixelBilinear(level, m_Width, m_Height, m_TextureFormat, m_TextureSettings.m_WrapU == kTexWrapClamp,
        m_TextureSettings.m_WrapV == kTexWrapClamp, u, v);
}

void Texture2D::SetPixel(int32_t image, int32_t x, int32_t y, const ColorRGBAf& color)
{
    if (!CheckReadable())
        return;
    if (image < 0 || image >= m_ImageCount)
    {
        ErrorStringObject(
            FormatText("SetPixel called on an undefined image (valid values are 0 - %d", m_ImageCount - 1), this);
        return;
    }
    ImageReference level;
    // Getting the view unshares the pixels, so other holders of the block do not see the change.
    // Only level 0 is written: the smaller levels and the device copy stay as they were.
    if (GetWritableImageReference(image, 0, level))
        SetImagePixel(level, x, y, m_TextureSettings.m_WrapU == kTexWrapClamp, m_TextureSettings.m_WrapV == kTexWrapClamp, color);
    else if (IsCompressedTextureFormat(m_TextureFormat) || IsCrunchedTextureFormat(m_TextureFormat))
        ErrorStringObject(FormatText("Unsupported TextureFormat(%d) for SetPixel operations.", m_TextureFormat), this);
    else
        ErrorStringObject("Unable to retrieve image reference", this);
    ++m_ImageChangeCount;
}

bool Texture2D::CreateFromGraphicsFormat(int32_t width, int32_t height, uint32_t graphicsFormat, uint32_t flags,
    int32_t imageCount, int32_t mipCount, void* nativeTexture, size_t nativeTextureSize)
{
    if (!IsValidGraphicsFormat(graphicsFormat))
    {
        ErrorStringObject(FormatText("Invalid texture format (%d) for Texture2D", int(graphicsFormat)), this);
        return false;
    }
    // The graphics format carries both a pixel layout and a colour space. Only the layout goes
    // into the storage call, and the colour space is stored once that has succeeded, so a failed
    // call keeps the old one.
    if (!CreatePixelStorage(width, height, int32_t(GraphicsFormatToTextureFormat(graphicsFormat)), flags, imageCount,
            mipCount, nativeTexture, nativeTextureSize))
        return false;
    SetStoredColorSpaceNoApply(IsSRGBFormat(graphicsFormat) ? 1 : 0);
    return true;
}

bool Texture2D::Resize(int32_t width, int32_t height, int32_t format, bool mipChain)
{
    if (!IsReadable())
    {
        ErrorStringObject("Texture is not readable.", this);
        return false;
    }
    if (IsCompressedTextureFormat(format) || IsCrunchedTextureFormat(format))
    {
        ErrorStringObject("Can't resize to a compressed texture format", this);
        return false;
    }
    // The old contents are dropped, not scaled. The result has one image, and the -1 lets the flag
    // decide between a full chain and a single level.
    return CreatePixelStorage(width, height, format, mipChain ? uint32_t(kMipChain) : 0u, 1, -1);
}

void Texture2D::ReadPixels(GfxDevice& device, int32_t image, int32_t sourceX, int32_t sourceY, int32_t width,
    int32_t height, int32_t destX, int32_t destY, bool flip, bool recalculateMipMaps)
{
    // The destination corner must lie inside the texture. The far edges are not an error and are
    // clipped further down.
    if (destX < 0 || destY < 0 || destX >= m_Width || destY >= m_Height)
    {
        ErrorStringObject("Trying to read pixels out of bounds", this);
        return;
    }
    if (width < 0 || height < 0)
    {
        ErrorStringObject("Negative read pixels rectangle width|height", this);
        return;
    }
    const RenderSurfaceBase* target = device.GetActiveRenderColorSurface(0);
    if (!device.GetFrameStats().insideFrame && (target == nullptr || target->isBackBuffer))
        ErrorStringObject("ReadPixels was called to read pixels from system frame buffer, while not inside drawing frame.",
            this);
    if (image < 0 || image >= m_ImageCount)
    {
        ErrorStringObject(
            FormatText("ReadPixels called on undefined image %d (valid values are 0 - %d", image, m_ImageCount - 1), this);
        return;
    }
    const uint32_t graphicsFormat = GetGraphicsFormat(m_TextureFormat, m_ColorSpace == 1 && GetActiveColorSpace() == 1);
    if (!GetGraphicsCaps().IsFormatSupported(int32_t(graphicsFormat), 9, 1))
    {
        ErrorStringObject(FormatText("Texture2D: Unsupported texture format for ReadPixels (%s, %d). Use "
                                     "SystemInfo.IsFormatSupported(format, FormatUsage.ReadPixels) to check supported formats",
                              GraphicsFormatToString(graphicsFormat).c_str(), m_TextureFormat),
            this);
        return;
    }
    ImageReference level;
    // Taken once the arguments are known to be good, because it may clone the pixels and counts as
    // a change.
    if (!GetWritableImageReference(image, 0, level))
    {
        ErrorStringObject("Unable to retrieve image reference", this);
        return;
    }
    if (sourceX < 0)
    {
        // A source that starts left of the target loses that part of its width: x = -10 with width
        // 100 becomes x = 0 with width 90. The destination corner does not move.
        width += sourceX;
        sourceX = 0;
    }
    if (sourceY < 0)
    {
        height += sourceY;
        sourceY = 0;
    }
    // Cuts the rectangle at the texture's right and top limits, so the readback cannot write past
    // a row or the last row.
    width = std::min(width, m_Width - destX);
    height = std::min(height, m_Height - destY);
    if (width <= 0 || height <= 0)
        return;
    device.ReadbackImage(level, sourceX, sourceY, width, height, destX, destY);
    // Turns over only the rows just read; the pixels around the rectangle stay as they are.
    if (flip)
        level.ClipImage(destX, destY, width, height).FlipImageY();
    // Only the CPU pixels have been changed at this point. The device copy stays as it was until
    // an upload.
    if (recalculateMipMaps && ((m_CreationFlags & kMipChain) != 0 || GetMipmapCount() > 1))
        RegenerateMipLevels();
}

void Texture2D::SetPixels32(int32_t mip, const ColorRGBA32* colors, size_t count)
{
    if (GetBytesFromTextureFormat(m_TextureFormat) == 0)
    {
        ErrorStringObject(FormatText("Invalid texture format (%d) for Texture2D::SetPixels32", m_TextureFormat), this);
        return;
    }
    if (m_TextureData == nullptr || mip < 0 || mip >= GetMipmapCount())
    {
        ErrorStringObject(FormatText("Invalid texture format (%d) for Texture2D::SetPixels32", m_TextureFormat), this);
        return;
    }
    const int32_t w = std::max(m_Width >> mip, 1);
    const int32_t h = std::max(m_Height >> mip, 1);
    // The count must match the level exactly, whereas GetPixels32 also accepts a larger buffer.
    if (count != size_t(w) * size_t(h))
    {
        ErrorStringObject("SetPixels32 called with invalid number of pixels in the array", this);
        return;
    }
    // Writes image 0 and unshares the block first. The other levels are not rebuilt, and nothing
    // is uploaded here.
    uint8_t* level = GetWritableLevel(0, mip);
    if (level == nullptr)
        return;
    const size_t bpp = size_t(GetBytesFromTextureFormat(m_TextureFormat));
    for (size_t i = 0; i < count; ++i)
        StorePixel32(level + i * bpp, colors[i], m_TextureFormat);
}

// The cubemap's transfer calls this one.
INSTANTIATE_OBJECT_TRANSFER(Texture2D)

Texture2D* CreateTexture2DFromCode(AwakeFromLoadMode mode, MemLabelId label)
{
    // The object is reset before it is awakened, so AwakeFromLoad sees default settings. A texture
    // made this way has no pixels yet, so it uploads nothing.
    Texture2D* texture = Object::Produce<Texture2D>(0, label, kCreateObjectDefault);
    texture->Reset();
    texture->AwakeFromLoad(mode);
    return texture;
}
