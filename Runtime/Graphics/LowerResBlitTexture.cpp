/*
 * Gives a texture ID to a native texture that the platform owns, and takes the ID back at the end.
 * BindPlatformTexture may be called repeatedly: it keeps the ID while the texture device and its
 * generation stay the same, and points it at the native texture passed in. CleanupBeforeDestroy
 * undoes the binding.
 */
#include "Runtime/Graphics/LowerResBlitTexture.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(LowerResBlitTexture, kClassLowerResBlitTexture)
IMPLEMENT_OBJECT_SERIALIZE(LowerResBlitTexture)

LowerResBlitTexture::LowerResBlitTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}

LowerResBlitTexture* LowerResBlitTexture::CreateForScreen(AwakeFromLoadMode awakeMode, MemLabelId label)
{
    LowerResBlitTexture* texture = Object::Produce<LowerResBlitTexture>(0, label);
    texture->Reset();
    texture->AwakeFromLoad(awakeMode);
    return texture;
}

void LowerResBlitTexture::BindPlatformTexture(void* nativeTexture, int32_t targetWidth, int32_t targetHeight,
    bool flipVertical)
{
    width = targetWidth;
    height = targetHeight;
    // A zero size would divide by zero, so the earlier texel size stays; a flipped height of 200
    // gives -0.005.
    if (targetWidth > 0 && targetHeight > 0)
        SetTexelSize(Vector2f(1.0f / float(targetWidth), (flipVertical ? -1.0f : 1.0f) / float(targetHeight)));
    GfxDevice* device = GetTextureGfxDevice();
    if (device == nullptr)
        return;
    // A texture ID of an earlier device may be another texture's on this one.
    if (m_TexID == 0 || m_IDDevice != device || m_IDGeneration != GetTextureGfxDeviceGeneration())
    {
        m_TexID = device->CreateTextureID();
        m_IDDevice = device;
        m_IDGeneration = GetTextureGfxDeviceGeneration();
    }
    device->RegisterNativeTexture(m_TexID, nativeTexture);
}

void LowerResBlitTexture::CleanupBeforeDestroy()
{
    if (m_TexID != 0)
    {
        // The platform's texture is not ours to delete; only its entry goes.
        GetTextureIDMap().SetResource(m_TexID, nullptr);
        // The ID goes back just to the device that issued it; the generation tells a new device at
        // the same address from the old one.
        if (m_IDDevice != nullptr && m_IDDevice == GetTextureGfxDevice()
            && m_IDGeneration == GetTextureGfxDeviceGeneration())
        {
            m_IDDevice->UnregisterNativeTexture(m_TexID);
            m_IDDevice->FreeTextureID(m_TexID);
        }
        m_TexID = 0;
    }
    Super::CleanupBeforeDestroy();
}
