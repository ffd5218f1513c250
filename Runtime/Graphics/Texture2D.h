#pragma once
// Texture2D: a two-dimensional texture with an optional CPU copy of its pixels.
// The CPU copy lives in a reference-counted SharedTextureData that several
// textures may share; a writer first makes it private.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h" // StreamingInfo: where pixels kept in a resource file lie

// The CPU pixels of a texture: imageCount images of imageSize bytes each, every
// image holding its mip levels largest first.
class ImageReference;

class SharedTextureData
{
public:
    SharedTextureData(MemLabelId label, int32_t width, int32_t height, int32_t format, size_t imageSize,
        int32_t imageCount, int32_t mipCount, bool allocate);
    SharedTextureData(const SharedTextureData&) = delete;
    SharedTextureData& operator=(const SharedTextureData&) = delete;

    void AddRef() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the data when the last reference goes.
    void Release() const;
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // A private copy with one reference.
    SharedTextureData* Clone(MemLabelId label) const;
    // Only Release deletes; the destructor is public for the labelled delete.
    ~SharedTextureData();

    uint8_t* GetData() { return m_Data; }
    const uint8_t* GetData() const { return m_Data; }
    size_t GetDataSize() const { return m_DataSize; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetFormat() const { return m_Format; }
    size_t GetImageSize() const { return m_ImageSize; }
    int32_t GetImageCount() const { return m_ImageCount; }
    int32_t GetMipCount() const { return m_MipCount; }

    // Width, height, format, image size, image count and mip count all equal.
    bool HasSameLayout(const SharedTextureData& other) const;
    // One level of one image; false without data, for compressed formats and
    // for an image or level outside the data.
    bool GetImageReference(ImageReference& out, int32_t image, int32_t level) const;
    // Copies one level of the image into the destination: compressed data is
    // decoded first; mode 0 copies and pads the edges, other modes blit (2
    // scales bilinearly). With pickLevel the level best matching the
    // destination's size is read, else level 0. False when nothing was copied.
    bool ExtractImage(const ImageReference& destination, int32_t blitMode, bool pickLevel, int32_t image) const;
    // Takes the source's layout with its Crunch data decoded into this record's
    // memory (every image and level); false, logged, when it cannot be decoded.
    bool DecrunchFrom(const SharedTextureData& source);
    // Level `level` of the destination's image from the source: padded block
    // rows for compressed destinations when asked, else extracted (bilinear
    // when filtered).
    static void CopyImageMip(const SharedTextureData& source, SharedTextureData& destination, int32_t image,
        int32_t level, bool padCompressed, bool filtered);
    // The source level matching the destination size, copied block row by block
    // row into wider destination rows; the rest is zero.
    static void PadCompressedImage(const SharedTextureData& source, uint8_t* destination, int32_t destinationWidth,
        int32_t destinationHeight, int32_t image);

private:
    MemLabelId m_Label;
    mutable std::atomic<int32_t> m_RefCount;
    uint8_t* m_Data;
    size_t m_DataSize;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_Format;
    size_t m_ImageSize;
    int32_t m_ImageCount;
    int32_t m_MipCount;
};

// Number of levels of a full mip chain down to 1 x 1.
int32_t CalculateMipMapCount(int32_t width, int32_t height);
// Byte offset of level mip inside one image of an uncompressed format.
size_t GetMipLevelOffset(int32_t width, int32_t height, int32_t format, int32_t mip);

// The size the GPU texture gets for a data size: a whole number of the format's
// blocks, then, for a mipmapped texture on a device without full non-power-of-two
// support, the next power of two.
int32_t GetPaddedTextureSize(int32_t size, bool mipmapped, int32_t format);
// The bytes kept past the end of pixel data, so converters may read a whole pixel
// word: one pixel of an uncompressed format, none for block-compressed or crunched ones.
int32_t GetPixelPaddingBytes(int32_t format);
// Mipmapped textures may keep any size only with full non-power-of-two support.
bool SupportsNonPowerOfTwo(bool mipmapped);
// How many levels below (width, height) a (smallWidth, smallHeight) level lies,
// counting sizes by the power of two that holds them; never below 0.
int32_t MipLevelsBetweenSizes(int32_t width, int32_t height, int32_t smallWidth, int32_t smallHeight);

struct UploadImageSet;
// Every image and level of source into the top-left of the larger destination (same
// format), the rest repeating the edges; block-compressed data by its block rows,
// the rest zero. False when either set cannot hold its chain.
bool CopyImageSetPadded(const UploadImageSet& source, const UploadImageSet& destination);
// Every level of the destination scaled from the source level nearest its size;
// block-compressed data is decoded into an RGBA32 destination. False when a set
// cannot hold its chain or the blocks cannot be decoded.
bool CopyImageSetStretched(const UploadImageSet& source, const UploadImageSet& destination);

class Texture2D : public Texture
{
    DECLARE_OBJECT_CLASS(Texture2D, Texture)
public:
    enum CreationFlags : uint32_t
    {
        kMipChain = 0x1,
        kDontInitializePixels = 0x4,
        // The GPU texture is a native texture the caller supplied: there is no CPU copy.
        kWrapsNativeTexture = 0x10,
    };

    Texture2D(MemLabelId label, ObjectCreationMode mode);
    ~Texture2D() override;

    void Reset() override;
    // Uploads a loaded or newly made texture with pixels to the texture device.
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    // Deletes the device texture and gives its ID back.
    void CleanupBeforeDestroy() override;

    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    // The device texture's size: the padded size once a padded copy was uploaded.
    int GetGPUWidth() const override { return m_PaddedWidth > 0 ? m_PaddedWidth : m_Width; }
    int GetGPUHeight() const override { return m_PaddedHeight > 0 ? m_PaddedHeight : m_Height; }
    int GetPaddedWidth() const { return GetGPUWidth(); }
    int GetPaddedHeight() const { return GetGPUHeight(); }
    // With an unstretched copy, texels of the data size (that copy is sampled by texel).
    Vector2f GetTexelSize() const override;
    TextureDimension GetDimension() const override { return TextureDimension(m_TextureDimension); }
    // Whether the device may keep this texture at a non-power-of-two size: not on a
    // device with restricted support when the texture has mips.
    bool AllowsUnpaddedUpload() const;
    // The size and level count a width x height upload of this texture is padded to;
    // false when the device keeps that size.
    bool GetPaddedUploadSize(int32_t width, int32_t height, int32_t& paddedWidth, int32_t& paddedHeight,
        int32_t& paddedMips) const;
    // The unpadded pixels in the top-left of a padded texture, uploaded when the
    // main texture had to be stretched; the main texture ID without one.
    TextureID GetUnstretchedTextureID() const { return m_HasUnstretchedTexture ? m_UnstretchedTexID : m_TexID; }
    bool HasUnstretchedTexture() const { return m_HasUnstretchedTexture; }
    bool IsReadable() const override { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    int32_t GetFormat() const { return m_TextureFormat; }
    int32_t GetImageCount() const { return m_ImageCount; }
    // The levels a full chain of the data size has; 1 without mip maps.
    int32_t GetFullMipCount() const { return HasMipMap() ? CalculateMipMapCount(m_Width, m_Height) : 1; }

    // New storage for width x height pixels of format: filled with the byte 205
    // unless kDontInitializePixels. A mip count below 1 means the full chain with
    // kMipChain, else one level. Logs and fails on a size or format it cannot hold.
    // With a native texture the device wraps it under this texture's ID instead
    // (kWrapsNativeTexture): no CPU copy is made and nothing is ever uploaded.
    bool CreatePixelStorage(int32_t width, int32_t height, int32_t format, uint32_t flags, int32_t imageCount,
        int32_t mipCount, void* nativeTexture = nullptr, size_t nativeTextureSize = 0);
    bool WrapsNativeTexture() const { return m_WrappedNative; }
    // Drops the CPU copy and deletes the device texture on the texture device.
    void ReleasePixelData();
    bool HasPixelData() const { return m_TextureData != nullptr; }
    // The CPU copy with one more reference (the caller releases it), or null.
    SharedTextureData* AcquireTextureData() const;

    // True when there is a CPU copy with a non-zero size; otherwise logs once why not.
    bool CheckReadable() const;

    // As CreatePixelStorage with the format's TextureFormat; the colour space
    // follows the format's sRGB flag.
    bool CreateFromGraphicsFormat(int32_t width, int32_t height, uint32_t graphicsFormat, uint32_t flags,
        int32_t imageCount, int32_t mipCount, void* nativeTexture = nullptr, size_t nativeTextureSize = 0);
    // New storage of one image (the old pixels are not kept); readable textures
    // and uncompressed formats only.
    bool Resize(int32_t width, int32_t height, int32_t format, bool mipChain);
    // Copies a rectangle of the device's active target into level 0 of the image
    // at (destX, destY), clipped to both; optionally flipped in place and with
    // the mip levels rebuilt.
    void ReadPixels(GfxDevice& device, int32_t image, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
        int32_t destX, int32_t destY, bool flip, bool recalculateMipMaps);

    // A rectangle of one level of one image as float colours: half and float
    // formats keep their values; block-compressed data is decoded.
    bool GetPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, ColorRGBAf* out,
        int32_t image = 0) const;
    // Level 0 of the image sampled at (u, v) with the wrap modes; white on failure.
    ColorRGBAf GetPixelBilinear(int32_t image, float u, float v) const;
    // One texel of level 0, wrapped by the wrap modes.
    void SetPixel(int32_t image, int32_t x, int32_t y, const ColorRGBAf& color);

    // Level mip of image 0 as RGBA32; capacity is the size of out in colours.
    bool GetPixels32(int32_t mip, ColorRGBA32* out, size_t capacity) const;
    // A rectangle of one level of one image as RGBA32, row after row.
    bool GetPixels32Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, ColorRGBA32* out,
        int32_t image = 0) const;
    // Writes a whole level of image 0 from count RGBA32 colours.
    void SetPixels32(int32_t mip, const ColorRGBA32* colors, size_t count);

    uint32_t GetImageDataChangeCount() const { return m_ImageChangeCount; }
    // Image `image` of the CPU copy (all its levels), made private first; null
    // without pixels or for an image out of range.
    uint8_t* GetWritableImageData(int32_t image);
    size_t GetImageByteSize() const { return m_TextureData ? m_TextureData->GetImageSize() : 0; }

    // Level mip of one image as a writable image (the CPU copy made private
    // first); false without pixels, for a level or image out of range, or for a
    // block-compressed format.
    bool GetWritableImageReference(int32_t image, int32_t mip, ImageReference& out);
    // Rebuilds levels 1.. of every image from level 0.
    virtual void RegenerateMipLevels();

    // Sends the CPU copy (every level of image 0) to the device, naming a
    // device texture on the first upload, then applies the sampler settings.
    // Nothing reaches the device, and false is returned, without pixel data, when
    // the data is smaller than the mip chain, or for formats the device cannot take.
    virtual bool UploadToDevice(GfxDevice& device);
    // Deletes the device texture (the CPU copy stays).
    void ReleaseDeviceCopy(GfxDevice& device);
    bool IsUploaded() const { return m_Uploaded; }
    bool GetIgnoreGlobalMipLimit() const override { return ignoreGlobalMipLimit; }
    void SetIgnoreGlobalMipLimit(bool ignore) override { ignoreGlobalMipLimit = ignore; }
    // The top levels an upload leaves out for the master limit (never the last level).
    int32_t GetMasterLimitMipSkip() const;
    // Never after an Apply that dropped the CPU copy for good, nor for a wrapped
    // native texture; else with a CPU copy, or pixels that can be read again.
    bool CanRestoreDeviceCopy() const override;
    // Nothing after such an Apply unless forced.
    void UnloadFromGfxDevice(bool force) override;
    void UploadToGfxDevice() override;
    // Apply's "no longer readable": the device copy becomes the only one.
    void MarkReleasedByApply() { m_ReleasedByApply = true; }
    // New pixels for level 0 of a texture that keeps no CPU copy, at its size and in its
    // format (rows of image.rowBytes): the first time a whole upload, then level 0 replaced
    // in place. False for any other texture or image, or without a texture device.
    virtual bool UploadExternalImage(const ImageReference& image, uint32_t uploadFlags);
    // Rebuilds the mip levels, then uploads to the texture device (when there is one).
    void RegenerateMipsAndUpload();
    // Uploads to the texture device as the levels are (when there is one).
    void UploadAsIs();
    // Sends changed sampler settings to the device texture.
    void ApplySettings() override;

    // --- Mip streaming ---------------------------------------------------------
    void SetStreamingMipmaps(bool streaming, int32_t priority = 0)
    {
        m_StreamingMipmaps = streaming;
        m_StreamingMipmapsPriority = priority;
    }
    int32_t GetStreamingMipmapsPriority() const { return m_StreamingMipmapsPriority; }
    // Marked for streaming, with more than one level and pixels in a resource file.
    bool StreamsMipmaps() const { return m_StreamingMipmaps && GetMipmapCount() > 1 && HasStreamedData(); }
    // The index the streaming manager keeps this texture under (-1 none).
    int32_t GetStreamingIndex() const { return m_StreamingIndex; }
    void SetStreamingIndex(int32_t index) { m_StreamingIndex = index; }
    // Reloads the streamed pixels leaving out `level` top levels (not waitable).
    bool RequestStreamedMip(int32_t level);
    // No streamed read is pending, or the pending one has finished.
    bool IsStreamedReadDone() const { return IsUploadComplete(); }

    // The layout of the streamed pixels for an asynchronous upload (2D and cube).
    void DescribeStreamedUpload(AsyncTextureUploadRequest& request, int32_t mipSkip) override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

protected:
    // The graphics format to upload in, with the device texture named; none
    // (logged) when the chain of one image, or the total, the device would read
    // is not inside the data.
    uint32_t PrepareUpload(GfxDevice& device, uint64_t imageChain, uint64_t total);
    // Marks the upload done, applies the sampler settings and drops the CPU copy
    // of a texture that is not readable.
    void FinishUpload(GfxDevice& device);
    void ReleaseCPUCopy();

private:
    // The images an upload sends: the CPU copy itself, or a copy stretched to the
    // padded size (main) and an unstretched one padded by its edges (second).
    struct UploadImages
    {
        SharedTextureData* main = nullptr;
        SharedTextureData* unstretched = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        ~UploadImages();
    };
    bool BuildUploadImages(UploadImages& images);
    // For a streamed read of request.width x request.height that the device cannot
    // keep: the padded and stretched sets the read data is copied into, and the
    // unstretched texture they go to.
    void DescribePaddedUpload(GfxDevice& device, AsyncTextureUploadRequest& request);
    // Asks the device whether it makes the texture's resources on job threads;
    // when it does the request creates them (under fresh IDs while the old
    // textures are still in use).
    void AskForAsyncCreation(GfxDevice& device, AsyncTextureUploadRequest& request);
    // For a streamed cubemap whose faces (after the mip skip) the device cannot
    // take at their size: the padded set the six faces are copied into.
    void DescribePaddedCubemap(AsyncTextureUploadRequest& request);
    // Sends one image set under `id` at its own size; false (logged) when the data cannot hold it.
    bool SendImage(GfxDevice& device, TextureID id, const SharedTextureData& data);
    // Names the device texture on the first upload to this device.
    void EnsureTextureID(GfxDevice& device);
    void ApplySettingsOn(GfxDevice& device);
    // Makes the CPU copy private to this texture before it is written.
    uint8_t* GetWritableLevel(int32_t image, int32_t mip);
    // Makes the pixel data private before a write when anyone else holds it.
    void UnshareTextureData();
    const uint8_t* GetLevel(int32_t image, int32_t mip) const;
    // The level after the readability, mip and image checks (operation names the
    // caller in the image message); null when a check fails.
    const uint8_t* GetCheckedPixelLevel(int32_t mip, int32_t image, const char* operation, int32_t& width,
        int32_t& height) const;
    template<class Color>
    bool ReadPixelRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, Color* out, int32_t image) const;
    void LogReadableErrorOnce(const core::string& message) const;
    // The texture device when it is the one that named m_TexID, else null.
    GfxDevice* IDDevice() const;
    // Deletes the device texture when it lives on the current texture device.
    void DeleteDeviceTexture();
    // Checks the fields just read against each other and allocates the pixels
    // they describe; null (pixels dropped, logged) when they disagree with size.
    uint8_t* PrepareLoadedPixels(int32_t size, int32_t mipCount);

protected:
    SharedTextureData* m_TextureData;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_CompleteImageSize;
    int32_t m_TextureFormat;
    int32_t m_ImageCount;
    int32_t m_TextureDimension;
    uint32_t m_CreationFlags;
    uint32_t m_ImageChangeCount;
    bool m_IsReadable;
    bool m_Uploaded = false;
    // The device holds a native texture under m_TexID for this texture.
    bool m_WrappedNative = false;
    bool m_ReleasedByApply = false;
    bool ignoreGlobalMipLimit = false;
    // The device that named m_TexID, and the texture-device generation then.
    GfxDevice* m_IDDevice = nullptr;
    uint32_t m_IDGeneration = 0;
    bool m_StreamingMipmaps;
    int32_t m_StreamingMipmapsPriority;
    int32_t m_StreamingIndex = -1;
    // Size of the device texture when it had to be padded (0: the data size).
    int32_t m_PaddedWidth = 0;
    int32_t m_PaddedHeight = 0;
    TextureID m_UnstretchedTexID = 0;
    bool m_HasUnstretchedTexture = false;
};

// A Texture2D made by engine code: produced under the label, reset, then woken
// with the given mode.
Texture2D* CreateTexture2DFromCode(AwakeFromLoadMode mode, MemLabelId label);

