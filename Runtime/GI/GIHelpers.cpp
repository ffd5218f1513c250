/*
 * Builds the zero-filled textures of a GI system from a table that gives each kind its format,
 * colour space, lightmap format and filtering. BuildSystemTexture asks the device once about
 * RGB9e5 and hands the answer to both the table and the name, so the name matches the format in
 * use. Storage is created first, then the settings are applied, and the upload comes last, after
 * the pixels are cleared.
 */
#include "Runtime/GI/GIHelpers.h"

#include <cstdio>
#include <cstring>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Hidden in the hierarchy and the inspector, and never saved.
constexpr int kHiddenAndNotSaved = 61;
}

// Rows are filled by position, in the order of the fields of GITextureKindInfo, so reordering
// those fields means reordering each row.
GITextureKindInfo GetGITextureKindInfo(int32_t kind, bool rgb9e5Supported)
{
    switch (kind)
    {
        case kGITextureCharting: return {" Charting", kTexFormatRGBA32, 1, 0, 0, true, true};
        case kGITextureAlbedo: return {" Albedo", kTexFormatRGBA32, 1, 0, 0, true, true};
        case kGITextureEmissive: return {" Emissive fp16", kTexFormatRGBAHalf, 0, 0, 0, true, true};
        // The one kind that depends on the device: without RGB9e5 it falls back to 8-bit RGBM, and
        // the lightmap format changes along with it.
        case kGITextureIrradiance:
            return rgb9e5Supported ? GITextureKindInfo {" Irradiance RGB9e5", kTexFormatRGB9e5Float, 0, 0, 0, false, true}
                                   : GITextureKindInfo {" Irradiance RGBM", kTexFormatRGBA32, 0, 9, 0, false, true};
        case kGITextureDirectionality: return {" Realtime Directionality", kTexFormatRGBA32, 0, 0, 0, false, true};
        case kGITextureBaked: return {" Baked", kTexFormatRGBA32, 1, 2, 32, false, true};
        case kGITextureBakedDirectional: return {" Baked Dir", kTexFormatRGBA32, 1, 0, 32, false, true};
        case kGITextureInputWorkspace: return {" Input Workspace", kTexFormatRGBA32, 1, 0, 0, true, true};
        case kGITextureBakedAlbedo: return {" Baked Albedo", kTexFormatARGB32, 1, 0, 0, true, true};
        case kGITextureBakedEmissive: return {" Baked Emissive fp16", kTexFormatRGBAHalf, 0, 0, 0, true, true};
        case kGITextureBakedCharting: return {" Baked Charting", kTexFormatRGBA32, 1, 0, 0, true, true};
        case kGITextureBakedTexelValidity: return {" Baked Texel Validity", kTexFormatRGBA32, 1, 0, 0, true, true};
        case kGITextureBakedUVOverlap: return {" Baked UV Overlap", kTexFormatRGBA32, 1, 0, 0, true, true};
        case kGITextureBakedLightmapCulling: return {" Baked Lightmap Culling", kTexFormatRGBA32, 1, 0, 0, true, true};
        // Value 8 has no enumerator and lands here like any number out of range. The row still
        // names a usable format.
        default: return {"", kTexFormatRGBA32, 1, 0, 0, false, false};
    }
}

core::string GetSystemTextureName(int32_t width, int32_t height, int32_t kind, bool rgb9e5Supported)
{
    // The longest result is 58 characters, with two 11-character integers and the directionality
    // suffix, so the buffer does not cut a name short.
    char name[128];
    std::snprintf(name, sizeof(name), "Sedge GI (%dx%d)%s", width, height,
                  GetGITextureKindInfo(kind, rgb9e5Supported).suffix);
    return core::string(name);
}

Texture2D* BuildSystemTexture(int32_t width, int32_t height, int32_t kind, const MemLabelId* label)
{
    const bool rgb9e5 = GetGraphicsCaps().IsFormatSupported(73, 0, 0);
    const GITextureKindInfo info = GetGITextureKindInfo(kind, rgb9e5);
    // An unknown kind is logged but does not stop the build: a texture is still made from the
    // default row, named without a suffix.
    if (!info.known)
        ErrorString("Explicitly handle all the GI texture types in BuildSystemTexture.");

    Texture2D* texture = Object::Produce<Texture2D>(0, label != nullptr ? *label : MemLabelId(kMemBaseObject));
    texture->Reset();
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    texture->SetHideFlags(kHiddenAndNotSaved);
    // The pixels are zeroed below; the creation flags of the kind name no storage
    // choice of this engine's textures.
    if (!texture->CreatePixelStorage(width, height, info.format, Texture2D::kDontInitializePixels, 1, 1))
    {
        // The object already exists when its storage fails, and nobody else holds it yet, so it is
        // destroyed here before null is returned.
        DestroyObjectImmediate(texture);
        return nullptr;
    }
    texture->SetName(GetSystemTextureName(width, height, kind, rgb9e5).c_str());
    texture->SetUsageMode(info.lightmapFormat);
    texture->SetWrapMode(kTexWrapClamp);
    texture->SetStoredColorSpaceNoApply(info.colorSpace);
    if (info.pointFilter)
        texture->SetFilterMode(kTexFilterNearest);
    // The storage was requested uninitialised, so without this clear the upload would send
    // whatever the memory held.
    if (uint8_t* pixels = texture->GetWritableImageData(0))
        std::memset(pixels, 0, texture->GetImageByteSize());
    texture->UploadAsIs();
    return texture;
}
