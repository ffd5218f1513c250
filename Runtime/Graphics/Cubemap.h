#pragma once
// Cubemap: a Texture2D whose pixels are six square faces (+X, -X, +Y, -Y, +Z, -Z),
// each with its own mip chain, uploaded together and always sampled with clamp.
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/BaseClasses/PPtr.h"

class Cubemap : public Texture2D
{
    DECLARE_OBJECT_CLASS(Cubemap, Texture2D)
public:
    Cubemap(MemLabelId label, ObjectCreationMode mode);

    TextureDimension GetDimension() const override { return kTexDimCube; }
    int GetElementCount() const override { return 6; }

    // Six faces of width x height in the graphics format; false (logged) for
    // faces that are not square, mipmapped non-power-of-two sizes the device
    // cannot take, and the Texture2D limits.
    bool InitTexture(int32_t width, int32_t height, uint32_t graphicsFormat, uint32_t flags, int32_t mipCount);

    // All six faces in one device call, with clamp wrapping; refused without
    // exactly six square faces or with data shorter than their chains.
    bool UploadToDevice(GfxDevice& device) override;
    // Rebuilds levels 1.. of every face; refused for compressed formats and
    // without six faces.
    void RegenerateMipLevels() override;

    const dynamic_array<PPtr<Texture2D>>& GetSourceTextures() const { return m_SourceTextures; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    dynamic_array<PPtr<Texture2D>> m_SourceTextures;
};
