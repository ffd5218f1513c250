#pragma once
// A texture without data of its own: it lends a texture ID to the target the
// platform layer renders a frame into when the frame is drawn below the
// screen's resolution, so materials and blits sample that target like any
// texture. The screen manager makes the one instance; the platform layer writes
// its size and binds its own texture under the ID before each use.
#include <cstdint>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Graphics/Texture.h"

class LowerResBlitTexture : public Texture
{
    DECLARE_OBJECT_CLASS(LowerResBlitTexture, Texture)
public:
    LowerResBlitTexture(MemLabelId label, ObjectCreationMode mode);

    // Made, given an instance ID, reset and woken with `awakeMode`.
    static LowerResBlitTexture* CreateForScreen(AwakeFromLoadMode awakeMode, MemLabelId label);

    int GetDataWidth() const override { return width; }
    int GetDataHeight() const override { return height; }
    TextureDimension GetDimension() const override { return kTexDim2D; }
    // The platform owns the pixels: nothing to send again or to drop.
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}
    // Drops the binding of its ID, then the texture's own cleanup.
    void CleanupBeforeDestroy() override;

    // The platform layer's binding: the size and texel size of its target (the
    // vertical texel size negative where the device's rows run top down), and
    // its native texture under this texture's ID on the texture device (the ID
    // is taken on the first binding).
    void BindPlatformTexture(void* nativeTexture, int32_t targetWidth, int32_t targetHeight, bool flipVertical);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    int32_t width = 0;
    int32_t height = 0;

private:
    // The device the ID was taken from, and its generation then.
    GfxDevice* m_IDDevice = nullptr;
    uint32_t m_IDGeneration = 0;
};
