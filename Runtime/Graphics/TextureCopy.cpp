/*
 * Copies texture content on the GPU device and, where both textures hold readable pixels, repeats
 * the copy on their CPU data. The copy overloads share one shape: validate, create render texture
 * surfaces on demand, copy CPU bytes, then issue the device call. Conversion takes another path:
 * it draws the source into a temporary render texture in the destination's format through the
 * replaceable s_ConvertBlit, then copies the result across on the device, leaving CPU pixels
 * alone. Validation has to come first because the later steps index levels and elements without
 * checking them again.
 */
#include "Runtime/Graphics/TextureCopy.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// A 2D source is copied with the plain blit; a cube face is drawn by the
// conversion material, which samples the face "_faceIndex" names.
bool BlitForConversion(Texture& source, int32_t srcElement, RenderTexture& target, int32_t face)
{
    ShaderPassContext& context = *GlobalShaderPassContext;
    // -1 marks a target without faces. srcElement plays no part in this branch; ConvertTexture
    // passes 0 for a 2D source.
    if (face == -1)
        return ImageFilters::Blit(context, &source, &target, -1, 0, Vector2f(1, 1), Vector2f(0, 0),
            ImageFilters::kBlitSetRenderTarget);
    Material* material = ImageFilters::GetConvertTextureMaterial();
    // Without the material nothing can be drawn; false makes ConvertTexture release its temporary
    // buffer and fail rather than copy undrawn pixels.
    if (material == nullptr)
        return false;
    // The face number travels through the shared pass context, so it must be set before the draw
    // and again for another face; otherwise the material would sample whichever face was stored
    // last.
    context.properties.SetFloat(FastPropertyName("_faceIndex"), 0, float(srcElement));
    return ImageFilters::BlitMaterial(context, &source, &target, 0, *material, 0,
        ImageFilters::kBlitSetRenderTarget | ImageFilters::kBlitSetMainTexture, face, Vector2f(1, 1), Vector2f(0, 0));
}

// Non-null from static initialization on, since SetTextureConvertBlit swaps null for the default.
// ConvertTexture relies on that and calls it without a check.
TextureConvertBlitFunc s_ConvertBlit = &BlitForConversion;

// One element's CPU pixels: every level of it, in the texture format.
struct ElementData
{
    // Borrowed from the texture and not freed here. Null means there is no CPU copy to work on,
    // and the callers then skip the CPU step.
    uint8_t* data = nullptr;
    // Drives byte offsets and row sizes, while graphicsFormat below is what the compression tests
    // look at.
    int32_t textureFormat = 0;
    uint32_t graphicsFormat = 0;
};

// Yields pixels just for a Texture2D that has pixel data; a render texture returns the defaults
// with a null pointer. Callers check both sides, because the CPU step needs a source to read and a
// destination to write.
ElementData GetTextureElementData(Texture& texture, int32_t element)
{
    ElementData out;
    if (auto* t2d = dynamic_cast<Texture2D*>(&texture); t2d != nullptr && t2d->HasPixelData())
    {
        out.data = t2d->GetWritableImageData(element);
        out.textureFormat = t2d->GetFormat();
        out.graphicsFormat = GetTextureGraphicsFormat(texture);
    }
    return out;
}

// Halves the size once per level and stops at 1, so a narrow texture keeps a usable size on its
// last levels: for 300x4, level 2 is 75x1 and level 5 is 9x1, where 4 >> 5 alone would give 0. The
// mip must already be validated, as a negative shift is undefined.
int32_t LevelSize(int32_t size, int32_t mip) { return std::max(1, size >> mip); }

// Creates a render texture's surfaces on first use, so the device has something to copy from or
// into. Null and other texture kinds fail the cast and pass as true, which is why the caller has
// to reject null beforehand.
bool EnsureCreated(Texture* texture, const char* message)
{
    auto* rt = dynamic_cast<RenderTexture*>(texture);
    if (rt == nullptr || rt->IsCreated())
        return true;
    // A successful return is not taken as enough: IsCreated is asked again before the surface is
    // relied on.
    if (rt->CreateSurfaces(nullptr, nullptr, false) && rt->IsCreated())
        return true;
    ErrorString(message);
    return false;
}

bool ValidateCopySourceAndDestination(Texture* src, Texture* dst)
{
    if (src == nullptr)
    {
        ErrorString("Graphics.CopyTexture called with null source texture");
        return false;
    }
    if (dst == nullptr)
    {
        ErrorString("Graphics.CopyTexture called with null destination texture");
        return false;
    }
    // The source comes first and && stops at its failure, so the destination's surfaces are not
    // created for a copy that cannot go ahead.
    return EnsureCreated(src, "Graphics.CopyTexture source render texture could not be created.")
           && EnsureCreated(dst, "Graphics.CopyTexture destination render texture could not be created.");
}

// Shared gate for the element, level, region and conversion paths. The order matters: null checks
// come before the first dereference, and surface creation before the counts are read. Once it
// returns true, both mips lie in 0 to mip count - 1 and both elements in 0 to element count - 1,
// which the offset arithmetic and device calls depend on. Sizes and formats are left to the
// callers.
bool ValidateCopyElements(Texture* src, int32_t srcElement, int32_t srcMip, Texture* dst, int32_t dstElement, int32_t dstMip)
{
    if (!ValidateCopySourceAndDestination(src, dst))
        return false;
    if (srcMip < 0 || srcMip >= src->GetMipmapCount())
    {
        ErrorStringObject(FormatText("Graphics.CopyTexture called with invalid source mip level (got %i, have %i mips)",
                              srcMip, src->GetMipmapCount()),
            src);
        return false;
    }
    if (dstMip < 0 || dstMip >= dst->GetMipmapCount())
    {
        ErrorStringObject(FormatText("Graphics.CopyTexture called with invalid destination mip level (got %i, have %i "
                                     "mips)",
                              dstMip, dst->GetMipmapCount()),
            dst);
        return false;
    }
    if (srcElement < 0 || srcElement >= src->GetElementCount())
    {
        ErrorStringObject(FormatText("Graphics.CopyTexture called with invalid source element index (got %i, have %i "
                                     "elements/layers)",
                              srcElement, src->GetElementCount()),
            src);
        return false;
    }
    if (dstElement < 0 || dstElement >= dst->GetElementCount())
    {
        ErrorStringObject(FormatText("Graphics.CopyTexture called with invalid destination element index (got %i, have "
                                     "%i elements/layers)",
                              dstElement, dst->GetElementCount()),
            dst);
        return false;
    }
    // Copying a subresource onto itself is refused, but two levels or two elements of one texture
    // are accepted: element 0, mip 0 to element 1, mip 0 passes. IDs are compared instead of
    // pointers, since the ID is what the device copies by.
    if (srcMip == dstMip && srcElement == dstElement && src->GetTextureID() == dst->GetTextureID())
    {
        ErrorStringObject(FormatText("Graphics.CopyTexture called with identical source and destination element "
                                     "(srcElement %i, srcMip %i, dstElement %i, dstMip %i).",
                              srcElement, srcMip, srcElement, srcMip),
            src);
        return false;
    }
    return true;
}

// Copying by level pairs mip i with mip i, so with 5 source levels and 3 destination levels,
// levels 3 and 4 would have no target.
bool SameMipCounts(Texture* src, Texture* dst)
{
    if (src->GetMipmapCount() == dst->GetMipmapCount())
        return true;
    ErrorStringObject(FormatText("Graphics.CopyTexture called with mismatching mip counts (src %i dst %i)",
                          src->GetMipmapCount(), dst->GetMipmapCount()),
        src);
    return false;
}

// Level `mip` of one element's CPU copy as an image (uncompressed formats only).
ImageReference LevelImage(const Texture& texture, const ElementData& element, int32_t mip)
{
    // Data sizes are used rather than GPU sizes, because the offset has to match the layout of the
    // CPU pixels.
    const int32_t w = texture.GetDataWidth(), h = texture.GetDataHeight();
    const int32_t lw = LevelSize(w, mip), lh = LevelSize(h, mip);
    // Rows are taken as tightly packed: a 64-wide texture at 4 bytes per pixel has a 128-byte row
    // at level 1. For compressed formats GetRowBytesFromWidthAndFormat returns 0, so callers
    // filter those out first. The image points into the texture's own memory, so drawing into it
    // changes the texture.
    return ImageReference(lw, lh, int32_t(GetRowBytesFromWidthAndFormat(lw, element.textureFormat)), element.textureFormat,
        element.data + GetMipLevelOffset(w, h, element.textureFormat, mip));
}

// Logs and nothing else; whether the copy goes on is up to the caller. The element copy stops
// after it, the region copy still runs its GPU part.
void WarnCompressed(Texture* texture, bool source, uint32_t format)
{
    WarningStringObject(FormatText("Graphics.CopyTexture with a region will not copy readable texture data for "
                                   "compressed formats (%s texture format %i)",
                            source ? "source" : "destination", int(format)),
        texture);
}

// Volume textures take the element as Z and 0 as element.
int32_t ElementArgument(const Texture& t, int32_t element) { return t.GetDimension() == kTexDim3D ? 0 : element; }

// Callers allow for null. The copy functions then still update CPU pixels and can report success,
// whereas ConvertTexture fails, having no CPU path.
GfxDevice* CopyDevice() { return GetTextureGfxDevice(); }
} // namespace

// A render texture reports its own format, while a Texture2D's is looked up from its texture
// format. The sRGB variant is requested when the active color space is 1 and the texture's stored
// color space is non-zero; otherwise the linear one is used.
uint32_t GetTextureGraphicsFormat(const Texture& texture)
{
    if (auto* rt = dynamic_cast<const RenderTexture*>(&texture))
        return rt->GetGraphicsFormat();
    if (auto* t2d = dynamic_cast<const Texture2D*>(&texture))
        return GetGraphicsFormat(t2d->GetFormat(), GetActiveColorSpace() == 1 && texture.GetStoredColorSpace() != 0);
    return kGraphicsFormatNone;
}

void SetTextureConvertBlit(TextureConvertBlitFunc func) { s_ConvertBlit = func != nullptr ? func : &BlitForConversion; }

// Dimension, size, element count and mip count must agree, because a single device call moves
// everything and nothing is scaled or converted.
bool CopyTexture(Texture* src, Texture* dst)
{
    if (!ValidateCopySourceAndDestination(src, dst))
        return false;
    if (src->GetDimension() != dst->GetDimension())
    {
        ErrorStringObject(FormatText("Graphics.CopyTexture called with mismatching texture types (src=%i dst=%i)",
                              int(src->GetDimension()), int(dst->GetDimension())),
            src);
        return false;
    }
    if (src->GetGPUWidth() != dst->GetGPUWidth() || src->GetGPUHeight() != dst->GetGPUHeight()
        || src->GetElementCount() != dst->GetElementCount())
    {
        ErrorStringObject(FormatText("Graphics.CopyTexture called with mismatching texture sizes (src %ix%ix%i dst "
                                     "%ix%ix%i)",
                              src->GetGPUWidth(), src->GetGPUHeight(), src->GetElementCount(), dst->GetGPUWidth(),
                              dst->GetGPUHeight(), dst->GetElementCount()),
            src);
        return false;
    }
    if (!SameMipCounts(src, dst))
        return false;
    if (src->GetTextureID() == dst->GetTextureID())
    {
        ErrorStringObject("Graphics.CopyTexture(Texture, Texture) called with identical source and destination texture.",
            src);
        return false;
    }
    auto* s2d = dynamic_cast<Texture2D*>(src);
    auto* d2d = dynamic_cast<Texture2D*>(dst);
    if (s2d && d2d && s2d->HasPixelData() && d2d->HasPixelData())
    {
        const size_t srcSize = s2d->GetImageByteSize(), dstSize = d2d->GetImageByteSize();
        // The memcpy below would overrun the smaller buffer if the sizes differed. Byte totals are
        // compared, not formats, so two formats of 2 bytes per pixel can pass. The check stands
        // ahead of the device call, so a mismatch leaves CPU and GPU contents untouched.
        if (srcSize != dstSize)
        {
            ErrorStringObject(FormatText("Graphics.CopyTexture called with mismatching texture data sizes, perhaps "
                                         "formats are incompatible? (srcsize=%i dstsize=%i)",
                                  int(srcSize), int(dstSize)),
                src);
            return false;
        }
        const uint8_t* from = s2d->GetWritableImageData(0);
        uint8_t* to = d2d->GetWritableImageData(0);
        if (from && to)
            std::memcpy(to, from, srcSize);
    }
    if (GfxDevice* device = CopyDevice())
        device->CopyTexture(src->GetTextureID(), dst->GetTextureID());
    return true;
}

// The two mip indexes may differ as long as the level sizes meet: mip 1 of a 256x256 texture fits
// mip 0 of a 128x128 one.
bool CopyTexture(Texture* src, int32_t srcElement, int32_t srcMip, Texture* dst, int32_t dstElement, int32_t dstMip)
{
    if (!ValidateCopyElements(src, srcElement, srcMip, dst, dstElement, dstMip))
        return false;
    const int32_t sw = LevelSize(src->GetGPUWidth(), srcMip), sh = LevelSize(src->GetGPUHeight(), srcMip);
    const int32_t dw = LevelSize(dst->GetGPUWidth(), dstMip), dh = LevelSize(dst->GetGPUHeight(), dstMip);
    if (sw != dw || sh != dh)
    {
        ErrorStringObject(FormatText("Graphics.CopyTexture called with mismatching sizes (src %ix%i dst %ix%i)", sw, sh, dw,
                              dh),
            src);
        return false;
    }
    const ElementData from = GetTextureElementData(*src, srcElement);
    const ElementData to = GetTextureElementData(*dst, dstElement);
    if (from.data && to.data)
    {
        const int32_t sdw = src->GetDataWidth(), sdh = src->GetDataHeight();
        const int32_t ddw = dst->GetDataWidth(), ddh = dst->GetDataHeight();
        const size_t srcOffset = GetMipLevelOffset(sdw, sdh, from.textureFormat, srcMip);
        // A level's byte size is the distance to the start of the next one: if level 1 starts at
        // byte 64 and level 2 at byte 80, level 1 holds 16 bytes. On the last level, srcMip + 1
        // stands for the end of the chain.
        const size_t srcBytes = GetMipLevelOffset(sdw, sdh, from.textureFormat, srcMip + 1) - srcOffset;
        const size_t dstOffset = GetMipLevelOffset(ddw, ddh, to.textureFormat, dstMip);
        const size_t dstBytes = GetMipLevelOffset(ddw, ddh, to.textureFormat, dstMip + 1) - dstOffset;
        // Equal sizes are copied as raw bytes, compressed blocks included. Unequal sizes go
        // through image views, which need a row length that compressed formats do not have; those
        // cases return before the device call, so the GPU texture stays unchanged too.
        if (srcBytes == dstBytes)
            std::memcpy(to.data + dstOffset, from.data + srcOffset, srcBytes);
        else if (IsCompressedFormat(from.graphicsFormat))
        {
            WarnCompressed(src, true, from.graphicsFormat);
            return false;
        }
        else if (IsCompressedFormat(to.graphicsFormat))
        {
            WarnCompressed(dst, false, to.graphicsFormat);
            return false;
        }
        else
            LevelImage(*dst, to, dstMip).BlitImage(LevelImage(*src, from, srcMip), ImageReference::kBlitCopy);
    }
    if (GfxDevice* device = CopyDevice())
        device->CopyTextureElement(src->GetTextureID(), ElementArgument(*src, srcElement), srcMip, dst->GetTextureID(),
            ElementArgument(*dst, dstElement), dstMip);
    return true;
}

// Checks level 0 and the mip counts up front, so bad elements or unequal chains fail before
// anything is copied. The level calls validate again with their own mip; if one fails, the loop
// ends with the earlier levels already copied.
bool CopyTexture(Texture* src, int32_t srcElement, Texture* dst, int32_t dstElement)
{
    if (!ValidateCopyElements(src, srcElement, 0, dst, dstElement, 0))
        return false;
    if (!SameMipCounts(src, dst))
        return false;
    for (int32_t mip = 0; mip < src->GetMipmapCount(); ++mip)
        if (!CopyTexture(src, srcElement, mip, dst, dstElement, mip))
            return false;
    return true;
}

// Copies a rectangle without scaling: srcWidth and srcHeight serve both sides, and the destination
// adds just its own corner. A zero width or height passes the checks.
bool CopyTexture(Texture* src, int32_t srcElement, int32_t srcMip, int32_t srcX, int32_t srcY, int32_t srcWidth,
    int32_t srcHeight, Texture* dst, int32_t dstElement, int32_t dstMip, int32_t dstX, int32_t dstY)
{
    if (!ValidateCopyElements(src, srcElement, srcMip, dst, dstElement, dstMip))
        return false;
    if (srcX < 0 || srcY < 0 || srcWidth < 0 || srcHeight < 0 || dstX < 0 || dstY < 0)
    {
        ErrorStringObject(FormatText("Graphics.CopyTexture called with negative region coordinate or size (srcX %i, srcY "
                                     "%i, srcWidth %i, srcHeight %i, dstX %i, dstY %i)",
                              srcX, srcY, srcWidth, srcHeight, dstX, dstY),
            src);
        return false;
    }
    // Sums in 64 bits: coordinates near the integer limit must not wrap into range.
    const int64_t sw = LevelSize(src->GetGPUWidth(), srcMip), sh = LevelSize(src->GetGPUHeight(), srcMip);
    // The region may touch the edge but not cross it: on a level 64 wide, srcX 60 with width 4
    // gives 64 and passes, while width 8 gives 68 and fails.
    if (int64_t(srcX) + srcWidth > sw || int64_t(srcY) + srcHeight > sh)
    {
        ErrorStringObject(FormatText("Graphics.CopyTexture called with region not fitting in source element (srcX %i, "
                                     "srcY %i, srcWidth %i, srcHeight %i, srcMip %i)",
                              srcX, srcY, srcWidth, srcHeight, srcMip),
            src);
        return false;
    }
    const int64_t dw = LevelSize(dst->GetGPUWidth(), dstMip), dh = LevelSize(dst->GetGPUHeight(), dstMip);
    if (int64_t(dstX) + srcWidth > dw || int64_t(dstY) + srcHeight > dh)
    {
        ErrorStringObject(FormatText("Graphics.CopyTexture called with region not fitting in destination element (dstX "
                                     "%i, dstY %i, srcWidth %i, srcHeight %i, dstMip %i)",
                              dstX, dstY, srcWidth, srcHeight, dstMip),
            src);
        return false;
    }
    const ElementData from = GetTextureElementData(*src, srcElement);
    const ElementData to = GetTextureElementData(*dst, dstElement);
    if (from.data && to.data)
    {
        // Compressed data has no pixel rows to clip, so the CPU step is dropped with a warning
        // while the device copy still goes ahead.
        if (IsCompressedFormat(from.graphicsFormat))
            WarnCompressed(src, true, from.graphicsFormat);
        else if (IsCompressedFormat(to.graphicsFormat))
            WarnCompressed(dst, false, to.graphicsFormat);
        else
            LevelImage(*dst, to, dstMip)
                .ClipImage(dstX, dstY, srcWidth, srcHeight)
                .BlitImage(LevelImage(*src, from, srcMip).ClipImage(srcX, srcY, srcWidth, srcHeight), ImageReference::kBlitCopy);
    }
    GfxDevice* device = CopyDevice();
    if (!src->IsDepthTexture())
    {
        if (device)
            device->CopyTextureRegion(src->GetTextureID(), ElementArgument(*src, srcElement), srcMip, srcX, srcY, srcWidth,
                srcHeight, dst->GetTextureID(), ElementArgument(*dst, dstElement), dstMip, dstX, dstY);
        return true;
    }
    // A depth source is accepted when the region is its whole level, placed at the destination's
    // origin, and goes through the element copy instead of the region copy. For a 512x512 level
    // that means 512x512 to 0,0. srcX and srcY need no test: with full width and height, the
    // bounds check above has already forced them to 0.
    if (srcWidth == sw && srcHeight == sh && dstX == 0 && dstY == 0)
    {
        if (device)
            device->CopyTextureElement(src->GetTextureID(), srcElement, srcMip, dst->GetTextureID(), dstElement, dstMip);
        return true;
    }
    ErrorStringObject("Graphics.CopyTexture called with depth resource with region not fitting whole subresource", src);
    return false;
}

bool ConvertTexture(Texture* src, int32_t srcElement, Texture* dst, int32_t dstElement)
{
    if (!GetRenderTextureCaps().copyRenderTextureToTexture)
    {
        ErrorString("Graphics.ConvertTexture is not supported on the target device.");
        return false;
    }
    // A null destination fails this cast as well and goes on to the validation below, which
    // rejects it.
    if (dynamic_cast<RenderTexture*>(dst) != nullptr)
    {
        ErrorStringObject("Graphics.ConvertTexture called with a RenderTexture destination.  Please use Graphics.Blit "
                          "instead.",
            src);
        return false;
    }
    if (!ValidateCopyElements(src, srcElement, 0, dst, dstElement, 0))
        return false;
    // The temporary target is made in the destination's format, so the device must be able to
    // render to it; the final copy then moves data between equal formats.
    const uint32_t format = GetTextureGraphicsFormat(*dst);
    if (!GetGraphicsCaps().IsFormatSupported(int32_t(format), 4, 0))
    {
        ErrorStringObject(FormatText("Unsupported destination format in Graphics.ConvertTexture (%i). This is likely "
                                     "because the device does not support this format as a rendertarget format.",
                              int(format)),
            src);
        return false;
    }
    RenderBufferManager* manager = GetRenderBufferManager();
    GfxDevice* device = CopyDevice();
    if (manager == nullptr || device == nullptr)
        return false;
    const bool srcCube = src->GetDimension() == kTexDimCube;
    const bool dstCube = dst->GetDimension() == kTexDimCube || dst->GetDimension() == kTexDimCubeArray;
    uint32_t flags = RenderBufferManager::kCreateFromScript | RenderBufferManager::kCreateNoAutoMips;
    // The temporary becomes a cube when both ends have faces, so that a draw can address a face by
    // number. A 2D source is drawn to a target without faces.
    if (srcCube && dstCube)
        flags |= RenderBufferManager::kCreateCube;
    if (dst->HasMipMap())
        flags |= RenderBufferManager::kCreateMipMap;
    RenderTexture* temp = manager->GetTextures().GetTempBufferBySize(dst->GetDataWidth(), dst->GetDataHeight(), 0, format,
        flags, 1);
    if (temp == nullptr)
        return false;
    // The sRGB write switch is device state, so it is saved here and set to suit the target
    // format. There is no early return before the restore, so a failed draw also puts the old
    // value back.
    const bool sRGBWrite = device->GetSRGBWrite();
    device->SetSRGBWrite(IsSRGBFormat(format));
    bool drawn = false;
    if (src->GetDimension() == kTexDim2D)
        drawn = s_ConvertBlit(*src, 0, *temp, -1);
    else if (srcCube && dst->GetDimension() == kTexDimCube)
    {
        drawn = true;
        // Ends at the first face that fails, leaving drawn false for the check below.
        for (int32_t face = 0; face < 6 && drawn; ++face)
            drawn = s_ConvertBlit(*src, face, *temp, face);
    }
    else if (srcCube && dst->GetDimension() == kTexDimCubeArray)
        drawn = s_ConvertBlit(*src, srcElement, *temp, srcElement);
    else
        ErrorStringObject(FormatText("Graphics.ConvertTexture called with unsupported source and destination texture "
                                     "types (src=%i dst=%i)",
                              int(src->GetDimension()), int(dst->GetDimension())),
            src);
    device->SetSRGBWrite(sRGBWrite);
    // A conversion that drew nothing has nothing to copy.
    if (!drawn)
    {
        manager->GetTextures().ReleaseTempBuffer(temp);
        return false;
    }
    // The element read back must be one that was drawn: 0 for a 2D source, otherwise the cube
    // face. Converting face 2 into cube array element 7 draws and reads face 2 of the temporary
    // and writes element 7.
    const int32_t element = src->GetDimension() == kTexDim2D ? 0 : srcElement;
    if (dst->HasMipMap())
    {
        // The draw filled level 0, so the lower levels have to be generated before the loop copies
        // them.
        temp->GenerateMips();
        for (int32_t mip = 0; mip < temp->GetMipmapCount(); ++mip)
            device->CopyTextureElement(temp->GetTextureID(), element, mip, dst->GetTextureID(), dstElement, mip);
    }
    else
        device->CopyTextureElement(temp->GetTextureID(), element, 0, dst->GetTextureID(), dstElement, 0);
    // Handed back after the copy calls, since they read from it.
    manager->GetTextures().ReleaseTempBuffer(temp);
    return true;
}
