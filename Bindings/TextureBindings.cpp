/*
 * Carries the script-side texture calls over to the native texture classes. A call on an existing
 * texture first turns the script object into its native one with SelfOrRaise, then validates its
 * arguments where needed and hands the work to that object; pixel reads come back as newly built
 * script arrays. Creation runs the other way: one template makes the native object, runs a
 * type-specific initialiser and ties the result to the waiting script object only on success. None
 * of this is reachable from script until the registration functions at the end have bound the
 * names to the functions.
 */
#include "Bindings/TextureBindings.h"

#include <algorithm>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/CubemapArray.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

namespace
{
const char* const kCoreModule = "SedgeEngine.CoreModule.dll";

// Does not return, so the code after a readability check in a caller can take for granted that the
// texture is readable.
[[noreturn]] void RaiseNotReadable(const Object& texture)
{
    RaiseEngineException("Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can "
                         "make the texture readable in the Texture Import Settings.",
        texture.GetName());
}

// Copies the whole image as raw bytes, in whatever format the texture stores. The array has the
// full image size even when there is no data to copy: the vector starts zeroed, so an unreadable
// texture logs an error and the script still receives that many zero bytes, not null or an
// exception.
System::Array* Texture2D_GetRawTextureData(ScriptingObjectPtr self)
{
    Texture2D& texture = SelfOrRaise<Texture2D>(self);
    // The acquired data is held only for the copy and given back by the Release below; each path
    // that gets a non-null pointer must release it once, after the last read.
    SharedTextureData* data = texture.AcquireTextureData();
    const size_t size = texture.GetImageByteSize();
    std::vector<uint8_t> bytes(size);
    if (data != nullptr)
    {
        std::copy_n(data->GetData(), size, bytes.data());
        data->Release();
    }
    else if (!texture.IsReadable())
        ErrorStringObject("Texture needs to be marked as Read/Write to be able to GetRawTextureData in player", &texture);
    return ScriptingArrayFromValues(CommonScriptingClassesInstance()->byte, bytes.data(), bytes.size(), 1);
}

// Returns one mip level as 8-bit colours. An unreadable texture raises, while a bad mip index only
// logs and returns null, so script callers see two different kinds of failure.
System::Array* Texture2D_GetPixels32(ScriptingObjectPtr self, int32_t mip)
{
    Texture2D& texture = SelfOrRaise<Texture2D>(self);
    if (!texture.IsReadable())
        RaiseNotReadable(texture);
    const int32_t levels = texture.GetFullMipCount();
    if (mip < 0 || mip >= levels)
    {
        ErrorStringMsg("GetPixels32 failed: invalid miplevel, must be between 0 and %d", levels);
        return nullptr;
    }
    // Format -1 means there is no image yet; 5 is used in its place so that the minimum size below
    // can still be looked up.
    const int32_t format = texture.GetFormat() == -1 ? 5 : texture.GetFormat();
    // Small mips of a block format still cover a whole block, so sizes are clamped to the format's
    // minimum and never fall below 1. For a 64x4 texture at mip 4 the shifts give 4 and 0: with a
    // minimum of 1 the level is 4x1, or 4 colours; with a minimum of 4 it is 4x4, or 16 colours.
    const int32_t minimum = std::max(GetTextureFormatMinimumSize(format), 1);
    const int32_t w = std::max(minimum, texture.GetDataWidth() >> mip);
    const int32_t h = std::max(minimum, texture.GetDataHeight() >> mip);
    std::vector<ColorRGBA32> colors(size_t(w) * size_t(h));
    texture.GetPixels32(mip, colors.data(), colors.size());
    return ScriptingArrayFromValues(kCoreModule, "SedgeEngine", "Color32", colors.data(), colors.size(), sizeof(ColorRGBA32));
}

// Returns a rectangle of one mip level as float colours. Sizes are checked before the buffer is
// allocated, because width and height come straight from script and could otherwise ask for an
// enormous block.
System::Array* Texture2D_GetPixels(ScriptingObjectPtr self, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip)
{
    Texture2D& texture = SelfOrRaise<Texture2D>(self);
    if (!texture.IsReadable())
        RaiseNotReadable(texture);
    // Multiplied in 64 bits so the product cannot wrap: 65536 by 65536 is 4294967296 here, but
    // would be 0 in 32 bits and pass as an empty block. A product above INT32_MAX or below zero
    // returns null.
    const int64_t count = int64_t(width) * int64_t(height);
    if (width != 0 && (count > INT32_MAX || count < 0 || int32_t(count) / width != height))
        return nullptr;
    // A block larger than the whole texture cannot be read: the read reports
    // why, and no array of that size is made for it.
    if (count > int64_t(texture.GetDataWidth()) * int64_t(texture.GetDataHeight()))
    {
        ColorRGBAf unused;
        texture.GetPixels(x, y, width, height, mip, &unused);
        return nullptr;
    }
    // The count is zero or more by now, so the cast is exact. A zero count skips the read and
    // gives the script an empty array, not null.
    std::vector<ColorRGBAf> colors(static_cast<size_t>(count));
    if (count > 0)
        texture.GetPixels(x, y, width, height, mip, colors.data());
    return ScriptingArrayFromValues(kCoreModule, "SedgeEngine", "Color", colors.data(), colors.size(), sizeof(ColorRGBAf));
}

// The colour arrives by pointer, as structs do in the calls whose names end in _Injected; results
// of struct type are written through a pointer in the same way.
void Texture2D_SetPixelImpl_Injected(ScriptingObjectPtr self, int32_t image, int32_t x, int32_t y, const ColorRGBAf* color)
{
    SelfOrRaise<Texture2D>(self).SetPixel(image, x, y, *color);
}

void Texture2D_GetPixelBilinearImpl_Injected(ScriptingObjectPtr self, int32_t image, float u, float v, ColorRGBAf* ret)
{
    *ret = SelfOrRaise<Texture2D>(self).GetPixelBilinear(image, u, v);
}

bool Texture2D_ResizeWithFormatImpl(ScriptingObjectPtr self, int32_t width, int32_t height, int32_t format, bool hasMipMap)
{
    return SelfOrRaise<Texture2D>(self).Resize(width, height, format, hasMipMap);
}

// Changes only the dimensions: the current format and the presence of mips are read from the
// texture and passed back in unchanged.
bool Texture2D_ResizeImpl(ScriptingObjectPtr self, int32_t width, int32_t height)
{
    Texture2D& texture = SelfOrRaise<Texture2D>(self);
    return texture.Resize(width, height, texture.GetFormat(), texture.HasMipMap());
}

// A rectangle coordinate truncated to whole pixels; values past the int range
// (and NaN) become its ends (0), which the read refuses as out of bounds.
static int32_t WholePixels(float value)
{
    // NaN is the one value that differs from itself. It has to be caught first, since it would
    // fail both range tests below and reach the cast, which is undefined for it.
    if (!(value == value))
        return 0;
    // As a float this limit is 2147483648, one past INT32_MAX, hence the inclusive test; the next
    // float down, 2147483520, fits. In the lower test -2147483648 is exact.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    // The cast drops the fraction towards zero: 10.9 becomes 10 and -3.7 becomes -3.
    return int32_t(value);
}

// The source rectangle is truncated to whole pixels; an inverted projection
// means the target's rows arrive upside down.
void Texture2D_ReadPixelsImpl_Injected(ScriptingObjectPtr self, const Rectf* source, int32_t destX, int32_t destY,
    bool recalculateMipMaps)
{
    Texture2D& texture = SelfOrRaise<Texture2D>(self);
    GfxDevice& device = MainGfxDevice();
    texture.ReadPixels(device, 0, WholePixels(source->x), WholePixels(source->y), WholePixels(source->width),
        WholePixels(source->height), destX, destY, device.GetInvertProjection(), recalculateMipMaps);
}

// Creation from script: a new object, reset, initialised; on success tied to
// its script object and woken (which uploads it). A failed start is deleted.
template<class T, class Init>
bool CreateFromScript(ScriptingObjectPtr wrapper, Init init)
{
    T* texture = Object::Produce<T>();
    texture->Reset();
    if (!init(*texture))
    {
        // The script object has not been attached yet, so deleting the texture leaves no wrapper
        // pointing at it.
        DestroyObjectImmediate(texture);
        return false;
    }
    // Attached before waking, so the texture already has its script object while AwakeFromLoad
    // runs.
    AttachManagedWrapper(wrapper, texture);
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return true;
}

bool Texture2D_Internal_CreateImpl(ScriptingObjectPtr wrapper, int32_t width, int32_t height, int32_t mipCount,
    uint32_t format, uint32_t flags, void* nativeTexture)
{
    // The lambda captures the arguments by reference, which holds because CreateFromScript calls
    // it before returning and does not keep it.
    return CreateFromScript<Texture2D>(wrapper,
        [&](Texture2D& t) { return t.CreateFromGraphicsFormat(width, height, format, flags, 1, mipCount, nativeTexture); });
}

bool Cubemap_Internal_CreateImpl(ScriptingObjectPtr wrapper, int32_t size, int32_t mipCount, uint32_t format,
    uint32_t flags, void* /*nativeTexture*/)
{
    // Cube faces are square, so the one size serves as both width and height.
    return CreateFromScript<Cubemap>(wrapper, [&](Cubemap& t) { return t.InitTexture(size, size, format, flags, mipCount); });
}

bool Texture3D_Internal_CreateImpl(ScriptingObjectPtr wrapper, int32_t width, int32_t height, int32_t depth,
    int32_t mipCount, uint32_t format, uint32_t flags)
{
    return CreateFromScript<Texture3D>(
        wrapper, [&](Texture3D& t) { return t.InitTexture(width, height, depth, format, flags, mipCount); });
}

bool Texture2DArray_Internal_CreateImpl(ScriptingObjectPtr wrapper, int32_t width, int32_t height, int32_t slices,
    int32_t mipCount, uint32_t format, uint32_t flags)
{
    return CreateFromScript<Texture2DArray>(
        wrapper, [&](Texture2DArray& t) { return t.InitTexture(width, height, slices, format, flags, mipCount); });
}

bool CubemapArray_Internal_CreateImpl(ScriptingObjectPtr wrapper, int32_t faceSize, int32_t cubemapCount,
    int32_t mipCount, uint32_t format, uint32_t flags)
{
    // The face size is passed twice, as for a single cube map; the third argument counts whole
    // cubes, not faces.
    return CreateFromScript<CubemapArray>(
        wrapper, [&](CubemapArray& t) { return t.InitTexture(faceSize, faceSize, cubemapCount, format, flags, mipCount); });
}

// Readability is dropped before Apply, so the upload already sees the texture as no longer
// readable. Later SetPixels calls on it then raise.
void Texture3D_ApplyImpl(ScriptingObjectPtr self, bool updateMipmaps, bool makeNoLongerReadable)
{
    Texture3D& texture = SelfOrRaise<Texture3D>(self);
    if (makeNoLongerReadable)
        texture.SetIsReadable(false);
    texture.Apply(updateMipmaps);
}

// Replaces the colours of one mip level. Readability is tested before the array, so an unreadable
// texture raises even when the array is null; on a readable one a null array is ignored.
void Texture3D_SetPixels(ScriptingObjectPtr self, System::Array* colors, int32_t mip)
{
    Texture3D& texture = SelfOrRaise<Texture3D>(self);
    if (!texture.IsReadable())
        RaiseNotReadable(texture);
    MarshalledArray array(colors);
    if (array.IsNull())
        return;
    const dynamic_array<ColorRGBAf> view = array.ToView<ColorRGBAf>();
    // The element count goes along with the data, so the texture knows how many colours the script
    // supplied.
    texture.SetPixels(view.size(), view.data(), mip);
}
}

int32_t Texture_GetDataWidth(ScriptingObjectPtr self) { return SelfOrRaise<Texture>(self).GetDataWidth(); }
int32_t Texture_GetDataHeight(ScriptingObjectPtr self) { return SelfOrRaise<Texture>(self).GetDataHeight(); }
bool Texture_get_isReadable(ScriptingObjectPtr self) { return SelfOrRaise<Texture>(self).IsReadable(); }
int32_t Texture_get_wrapMode(ScriptingObjectPtr self) { return SelfOrRaise<Texture>(self).GetSettings().m_WrapU; }

void Texture_set_wrapMode(ScriptingObjectPtr self, int32_t mode) { SelfOrRaise<Texture>(self).SetWrapMode(mode); }
void Texture_set_filterMode(ScriptingObjectPtr self, int32_t mode) { SelfOrRaise<Texture>(self).SetFilterMode(mode); }
void Texture_set_anisoLevel(ScriptingObjectPtr self, int32_t level) { SelfOrRaise<Texture>(self).SetAnisoLevel(level); }

void Texture_get_texelSize_Injected(ScriptingObjectPtr self, Vector2f* ret)
{
    *ret = SelfOrRaise<Texture>(self).GetTexelSize();
}

// Static on the script side, so there is no self to resolve; a missing built-in texture becomes a
// script null.
ScriptingObjectPtr Texture2D_get_whiteTexture()
{
    Texture2D* white = GetWhiteTexture();
    return white != nullptr ? ScriptingWrapperFor(white) : nullptr;
}

// The declared format stands in before there is an image; -1 reads as RGBA32 (5).
int32_t Texture2D_get_format(ScriptingObjectPtr self)
{
    const int32_t format = SelfOrRaise<Texture2D>(self).GetFormat();
    return format == -1 ? 5 : format;
}

// Uploads the CPU-side pixels. The mip flag decides whether the lower levels are rebuilt from the
// image first or sent as they stand, which keeps mips that a script filled by hand.
void Texture2D_ApplyImpl(ScriptingObjectPtr self, bool updateMipmaps, bool makeNoLongerReadable)
{
    Texture2D& texture = SelfOrRaise<Texture2D>(self);
    // Before the upload, which then lets the CPU copy go.
    if (makeNoLongerReadable)
    {
        texture.SetIsReadable(false);
        texture.MarkReleasedByApply();
    }
    if (updateMipmaps)
        texture.RegenerateMipsAndUpload();
    else
        texture.UploadAsIs();
}

// Each string names the script class and method that the function serves, so renaming either side
// means changing the entry here.
void RegisterBindings_SedgeEngine_Texture()
{
    AddInternalCall("SedgeEngine.Texture::GetDataWidth", &Texture_GetDataWidth);
    AddInternalCall("SedgeEngine.Texture::GetDataHeight", &Texture_GetDataHeight);
    AddInternalCall("SedgeEngine.Texture::get_isReadable", &Texture_get_isReadable);
    AddInternalCall("SedgeEngine.Texture::get_wrapMode", &Texture_get_wrapMode);
    AddInternalCall("SedgeEngine.Texture::set_wrapMode", &Texture_set_wrapMode);
    AddInternalCall("SedgeEngine.Texture::set_filterMode", &Texture_set_filterMode);
    AddInternalCall("SedgeEngine.Texture::set_anisoLevel", &Texture_set_anisoLevel);
    AddInternalCall("SedgeEngine.Texture::get_texelSize_Injected", &Texture_get_texelSize_Injected);
}

void RegisterBindings_SedgeEngine_Texture2D()
{
    AddInternalCall("SedgeEngine.Texture2D::GetRawTextureData", &Texture2D_GetRawTextureData);
    AddInternalCall("SedgeEngine.Texture2D::GetPixels", &Texture2D_GetPixels);
    AddInternalCall("SedgeEngine.Texture2D::GetPixels32", &Texture2D_GetPixels32);
    AddInternalCall("SedgeEngine.Texture2D::SetPixelImpl_Injected", &Texture2D_SetPixelImpl_Injected);
    AddInternalCall("SedgeEngine.Texture2D::GetPixelBilinearImpl_Injected", &Texture2D_GetPixelBilinearImpl_Injected);
    AddInternalCall("SedgeEngine.Texture2D::Internal_CreateImpl", &Texture2D_Internal_CreateImpl);
    AddInternalCall("SedgeEngine.Texture2D::ResizeImpl", &Texture2D_ResizeImpl);
    AddInternalCall("SedgeEngine.Texture2D::ResizeWithFormatImpl", &Texture2D_ResizeWithFormatImpl);
    AddInternalCall("SedgeEngine.Texture2D::ReadPixelsImpl_Injected", &Texture2D_ReadPixelsImpl_Injected);
    AddInternalCall("SedgeEngine.Texture2D::get_whiteTexture", &Texture2D_get_whiteTexture);
    AddInternalCall("SedgeEngine.Texture2D::get_format", &Texture2D_get_format);
    // Readability has one implementation on the base class, registered again under each derived
    // class that declares its own getter.
    AddInternalCall("SedgeEngine.Texture2D::get_isReadable", &Texture_get_isReadable);
    AddInternalCall("SedgeEngine.Texture2D::ApplyImpl", &Texture2D_ApplyImpl);
}

void RegisterBindings_SedgeEngine_Cubemap()
{
    AddInternalCall("SedgeEngine.Cubemap::Internal_CreateImpl", &Cubemap_Internal_CreateImpl);
    AddInternalCall("SedgeEngine.Cubemap::get_isReadable", &Texture_get_isReadable);
}

void RegisterBindings_SedgeEngine_Texture3D()
{
    AddInternalCall("SedgeEngine.Texture3D::Internal_CreateImpl", &Texture3D_Internal_CreateImpl);
    AddInternalCall("SedgeEngine.Texture3D::get_isReadable", &Texture_get_isReadable);
    AddInternalCall("SedgeEngine.Texture3D::ApplyImpl", &Texture3D_ApplyImpl);
    AddInternalCall("SedgeEngine.Texture3D::SetPixels", &Texture3D_SetPixels);
}

void RegisterBindings_SedgeEngine_Texture2DArray()
{
    AddInternalCall("SedgeEngine.Texture2DArray::Internal_CreateImpl", &Texture2DArray_Internal_CreateImpl);
    AddInternalCall("SedgeEngine.Texture2DArray::get_isReadable", &Texture_get_isReadable);
}

void RegisterBindings_SedgeEngine_CubemapArray()
{
    AddInternalCall("SedgeEngine.CubemapArray::Internal_CreateImpl", &CubemapArray_Internal_CreateImpl);
    AddInternalCall("SedgeEngine.CubemapArray::get_isReadable", &Texture_get_isReadable);
}
