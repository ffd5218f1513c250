#pragma once
// Volume and array textures: several 2D layers in one GPU texture, kept in a
// private CPU buffer of their own in a GraphicsFormat and sent to the device in
// one call. Texture3D mips in all three dimensions; Texture2DArray holds equally
// sized slices, each with its own 2D mip chain (CubemapArray, in its own file,
// holds six such faces per cube).
#include <cstdint>

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"

// The CPU buffer the volume and array kinds keep, and the steps they share.
class TextureLayerStore
{
public:
    ~TextureLayerStore() { Free(); }
    // A buffer of size bytes (plus `extra`) filled with `fill` when it is 0-255; false when it cannot be had.
    bool Allocate(uint64_t size, uint32_t extra, int32_t fill);
    void Free();
    uint8_t* GetData() const { return m_Data; }
    uint32_t GetSize() const { return m_Size; }
    // Sends the buffer through `upload` on the texture device, names the device
    // texture on first use; nothing without data or without a device.
    template<class Send>
    bool Upload(Texture& owner, TextureID& id, Send send);
    void DeleteDeviceTexture(TextureID id);
    bool IsUploaded() const { return m_Uploaded; }
    // Names the device texture a streamed upload will fill (marked uploaded); false without a device.
    bool PrepareStreamedTexture(Texture& owner, TextureID& id);

private:
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
    bool m_Uploaded = false;
    GfxDevice* m_Device = nullptr;
    uint32_t m_Generation = 0;
};

// How the volume and array kinds store themselves (one reader and writer for all).
// A class with m_CubemapCount stores that count in place of height and depth.
struct LayeredStoredForm
{
    const char* className;
    int32_t version;
    bool alignAfterMipCount;
    int32_t maxSide;
    int32_t maxDepth;
    bool volume; // mips shrink the depth too
};
template<class Owner, class TransferFunction>
void TransferLayeredTexture(Owner& owner, TransferFunction& transfer, const LayeredStoredForm& form);
struct AsyncTextureUploadRequest;
struct StreamingInfo;

// The layout of streamed layered pixels: `layers` 2D chains of width x height
// (`cubes` cubemaps of six faces when cubes > 0), or one volume chain when volume.
bool FillLayeredUploadRequest(Texture& owner, AsyncTextureUploadRequest& request, const StreamingInfo& stream,
    const core::string& streamPath, int32_t width, int32_t height, int32_t layers, int32_t cubes, uint32_t graphicsFormat,
    bool volume);

// Checks of InitTexture shared by both kinds; logs with the class name and returns false.
bool ValidateLayeredTextureInit(const Texture& texture, const char* className, int32_t width, int32_t height,
    int32_t depth, uint32_t format, bool mipChain, int32_t maxSize);
// The creation checks of the array kinds, in order: device support, format, width and
// height up to the device's texture size, then the layer count (countName in the
// message) from 1 to maxCount; each failure is logged with the texture.
bool ValidateArrayTextureInit(const Texture& texture, const char* className, bool supported, int32_t width,
    int32_t height, uint32_t format, const char* countName, int32_t count, int32_t maxCount);

class Texture3D : public Texture
{
    DECLARE_OBJECT_CLASS(Texture3D, Texture)
public:
    Texture3D(MemLabelId label, ObjectCreationMode mode);
    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    TextureDimension GetDimension() const override { return kTexDim3D; }
    int GetElementCount() const override { return m_Depth; }
    bool IsReadable() const override { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    int32_t GetDepth() const { return m_Depth; }
    uint32_t GetGraphicsFormat() const { return m_Format; }
    bool HasPixelData() const { return m_Store.GetData() != nullptr; }
    const uint8_t* GetPixelData() const { return m_Store.GetData(); }
    uint8_t* GetWritablePixelData() { return m_Store.GetData(); }
    uint32_t GetDataSize() const { return m_Store.GetSize(); }

    bool InitTexture(int32_t width, int32_t height, int32_t depth, uint32_t format, uint32_t flags, int32_t mipCount);
    bool UploadTexture();
    void RebuildMipMap();
    void Apply(bool updateMipmaps);
    bool SetPixels(size_t count, const ColorRGBAf* colors, int32_t mip);
    bool GetPixels(ColorRGBAf* colors, size_t capacity, int32_t mip) const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void DescribeStreamedUpload(AsyncTextureUploadRequest& request, int32_t mipSkip) override;

private:
    template<class Owner, class TransferFunction>
    friend void TransferLayeredTexture(Owner&, TransferFunction&, const LayeredStoredForm&);
    // The level's bytes as one image of w x (h * d) texels; false (logged) when it cannot be addressed.
    bool LevelImage(int32_t mip, uint64_t& offset, int32_t& width, int32_t& rows) const;

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    uint32_t m_Format = 0;
    bool m_IsReadable = true;
    uint32_t m_ImageChangeCount = 0;
    TextureLayerStore m_Store;
};

class Texture2DArray : public Texture
{
    DECLARE_OBJECT_CLASS(Texture2DArray, Texture)
public:
    Texture2DArray(MemLabelId label, ObjectCreationMode mode);
    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    TextureDimension GetDimension() const override { return kTexDim2DArray; }
    int GetElementCount() const override { return m_Depth; }
    bool IsReadable() const override { return m_IsReadable; }
    uint32_t GetGraphicsFormat() const { return m_Format; }
    bool HasPixelData() const { return m_Store.GetData() != nullptr; }
    uint8_t* GetSliceData(int32_t slice) const;
    uint8_t* GetWritablePixelData() { return m_Store.GetData(); }
    uint32_t GetSliceSize() const { return m_SliceSize; }
    uint32_t GetDataSize() const { return m_Store.GetSize(); }

    bool InitTexture(int32_t width, int32_t height, int32_t slices, uint32_t format, uint32_t flags, int32_t mipCount);
    bool UploadTexture();
    void RebuildMipMap();
    void Apply(bool updateMipmaps);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void DescribeStreamedUpload(AsyncTextureUploadRequest& request, int32_t mipSkip) override;

private:
    template<class Owner, class TransferFunction>
    friend void TransferLayeredTexture(Owner&, TransferFunction&, const LayeredStoredForm&);
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    uint32_t m_Format = 0;
    uint32_t m_SliceSize = 0;
    bool m_IsReadable = true;
    TextureLayerStore m_Store;
};
