#pragma once
// CubemapArray: a stack of cubemaps in one GPU texture. Cube c, face f (the
// cube-face order +X, -X, +Y, -Y, +Z, -Z) is layer 6c + f; every face is a
// square 2D mip chain of the same size and GraphicsFormat, kept in a private
// CPU buffer and sent to the device in one call.
#include <cstdint>

#include "Runtime/Graphics/Texture3D.h"

class CubemapArray : public Texture
{
    DECLARE_OBJECT_CLASS(CubemapArray, Texture)
public:
    CubemapArray(MemLabelId label, ObjectCreationMode mode);
    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Width; }
    TextureDimension GetDimension() const override { return kTexDimCubeArray; }
    int GetElementCount() const override { return 6 * m_CubemapCount; }
    bool IsReadable() const override { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    int32_t GetCubemapCount() const { return m_CubemapCount; }
    uint32_t GetGraphicsFormat() const { return m_Format; }
    bool HasPixelData() const { return m_Store.GetData() != nullptr; }
    // Face `face` of cube `cube` with its mips; null without pixels or out of range.
    uint8_t* GetFaceData(int32_t cube, int32_t face) const;
    uint8_t* GetWritablePixelData() { return m_Store.GetData(); }
    // Bytes of one face with its mips (kept when a non-readable texture drops its pixels).
    uint32_t GetFaceSize() const { return m_SliceSize; }
    uint32_t GetDataSize() const { return m_Store.GetSize(); }

    // Faces of width x width (height is checked, not kept), `cubemapCount` cubes;
    // logs and returns false, leaving the texture as it was, on what it cannot hold.
    bool InitTexture(int32_t width, int32_t height, int32_t cubemapCount, uint32_t format, uint32_t flags,
        int32_t mipCount);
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
    int32_t m_CubemapCount = 0;
    uint32_t m_Format = 0;
    uint32_t m_SliceSize = 0;
    bool m_IsReadable = true;
    TextureLayerStore m_Store;
};
