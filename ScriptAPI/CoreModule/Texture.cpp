/*
 * Implements the script-visible texture classes on top of engine functions that are bound by
 * signature text. Creation checks the format against SystemInfo, turns it into a graphics format
 * where needed and calls the engine. An unsupported format is logged and the method returns, which
 * leaves a wrapper for which no engine texture was requested. Invalid parameters raise instead.
 * Render textures can also be described by a RenderTextureDescriptor, which is validated before it
 * is handed over. RegisterTextures publishes the classes and makes their methods callable by name.
 */
#include "ScriptAPI/CoreModule/Texture.h"

#include <algorithm>
#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GraphicsFormatUtility.h"
#include "ScriptAPI/CoreModule/SedgeException.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
using Desc = RenderTextureDescriptor;
// Joins the class prefix to each signature at compile time. The macro is undefined after its
// group, and the next class gets its own.
#define SEDGE_RT_CALL(name) "SedgeEngine.RenderTexture::" name
// Calling an s_ object yields the function pointer, which is why uses below have two pairs of
// parentheses: s_Create()(this). The C++ parameter list and the signature text have to be changed
// together, since the compiler cannot compare them. Enums are passed as int32_t.
sr::InternalCall<void (*)(Self)> s_Create(SEDGE_RT_CALL("Internal_Create(SedgeEngine.RenderTexture)"));
sr::InternalCall<int32_t (*)(Self)> s_GetWidth(SEDGE_RT_CALL("get_width()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetWidth(SEDGE_RT_CALL("set_width(System.Int32)"));
sr::InternalCall<int32_t (*)(Self)> s_GetHeight(SEDGE_RT_CALL("get_height()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetHeight(SEDGE_RT_CALL("set_height(System.Int32)"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetDepth(SEDGE_RT_CALL("set_depth(System.Int32)"));
sr::InternalCall<int32_t (*)(Self)> s_GetGraphicsFormat(SEDGE_RT_CALL("get_graphicsFormat()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetGraphicsFormat(
    SEDGE_RT_CALL("set_graphicsFormat(SedgeEngine.Experimental.Rendering.GraphicsFormat)"));
sr::InternalCall<void (*)(Self, bool)> s_SetSRGBReadWrite(SEDGE_RT_CALL("SetSRGBReadWrite(System.Boolean)"));
// Structs cross by address in the _Injected functions, matching the & in the signature. The same
// holds for descriptors, buffers, colours, rectangles and vectors below.
sr::InternalCall<void (*)(Self, const Desc*)> s_SetDescriptor(
    SEDGE_RT_CALL("SetRenderTextureDescriptor_Injected(SedgeEngine.RenderTextureDescriptor&)"));
sr::InternalCall<void (*)(Self, Desc*)> s_GetDescriptor(
    SEDGE_RT_CALL("GetDescriptor_Injected(SedgeEngine.RenderTextureDescriptor&)"));
sr::InternalCall<void (*)(Self, RenderBuffer*)> s_GetColorBuffer(
    SEDGE_RT_CALL("GetColorBuffer_Injected(SedgeEngine.RenderBuffer&)"));
sr::InternalCall<void (*)(Self, RenderBuffer*)> s_GetDepthBuffer(
    SEDGE_RT_CALL("GetDepthBuffer_Injected(SedgeEngine.RenderBuffer&)"));
sr::InternalCall<void (*)(Self, bool, bool)> s_DiscardContents(
    SEDGE_RT_CALL("DiscardContents(System.Boolean,System.Boolean)"));
sr::InternalCall<void (*)(Self)> s_MarkRestoreExpected(SEDGE_RT_CALL("MarkRestoreExpected()"));
sr::InternalCall<void (*)(ScriptObjectPtr)> s_SetActive(SEDGE_RT_CALL("SetActive(SedgeEngine.RenderTexture)"));
// A static engine function: its only argument is the descriptor, and the result is an untyped
// object pointer that the caller casts.
sr::InternalCall<ScriptObjectPtr (*)(const Desc*)> s_GetTemporary(
    SEDGE_RT_CALL("GetTemporary_Internal_Injected(SedgeEngine.RenderTextureDescriptor&)"));
sr::InternalCall<void (*)(ScriptObjectPtr)> s_ReleaseTemporary(SEDGE_RT_CALL("ReleaseTemporary(SedgeEngine.RenderTexture)"));
#undef SEDGE_RT_CALL
#define SEDGE_TEX_CALL(name) "SedgeEngine.Texture::" name
sr::InternalCall<int32_t (*)(Self)> s_GetDataWidth(SEDGE_TEX_CALL("GetDataWidth()"));
sr::InternalCall<int32_t (*)(Self)> s_GetDataHeight(SEDGE_TEX_CALL("GetDataHeight()"));
sr::InternalCall<bool (*)(Self)> s_TextureIsReadable(SEDGE_TEX_CALL("get_isReadable()"));
sr::InternalCall<int32_t (*)(Self)> s_GetWrapMode(SEDGE_TEX_CALL("get_wrapMode()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetWrapMode(SEDGE_TEX_CALL("set_wrapMode(SedgeEngine.TextureWrapMode)"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetFilterMode(SEDGE_TEX_CALL("set_filterMode(SedgeEngine.FilterMode)"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetAnisoLevel(SEDGE_TEX_CALL("set_anisoLevel(System.Int32)"));
sr::InternalCall<void (*)(Self, Vector2*)> s_GetTexelSize(SEDGE_TEX_CALL("get_texelSize_Injected(SedgeEngine.Vector2&)"));
#undef SEDGE_TEX_CALL
#define SEDGE_T2D_CALL(name) "SedgeEngine.Texture2D::" name
sr::InternalCall<bool (*)(Self, int32_t, int32_t, int32_t, int32_t, int32_t, void*)> s_CreateTexture2D(SEDGE_T2D_CALL(
    "Internal_CreateImpl(SedgeEngine.Texture2D,System.Int32,System.Int32,System.Int32,"
    "SedgeEngine.Experimental.Rendering.GraphicsFormat,SedgeEngine.Experimental.Rendering.TextureCreationFlags,System.IntPtr)"));
sr::InternalCall<ScriptObjectPtr (*)()> s_WhiteTexture(SEDGE_T2D_CALL("get_whiteTexture()"));
sr::InternalCall<int32_t (*)(Self)> s_Texture2DFormat(SEDGE_T2D_CALL("get_format()"));
sr::InternalCall<bool (*)(Self)> s_Texture2DIsReadable(SEDGE_T2D_CALL("get_isReadable()"));
// Arrays come back without an element type. The wrapper that calls this one casts to bytes, and
// the pixel readers cast to Color or Color32, so each cast has to match the array type the engine
// returns.
sr::InternalCall<System::Array* (*)(Self)> s_GetRawTextureData(SEDGE_T2D_CALL("GetRawTextureData()"));
sr::InternalCall<void (*)(Self, int32_t, int32_t, int32_t, const Color*)> s_SetPixel(
    SEDGE_T2D_CALL("SetPixelImpl_Injected(System.Int32,System.Int32,System.Int32,SedgeEngine.Color&)"));
sr::InternalCall<void (*)(Self, int32_t, float, float, Color*)> s_GetPixelBilinear(
    SEDGE_T2D_CALL("GetPixelBilinearImpl_Injected(System.Int32,System.Single,System.Single,SedgeEngine.Color&)"));
sr::InternalCall<void (*)(Self, bool, bool)> s_Apply(SEDGE_T2D_CALL("ApplyImpl(System.Boolean,System.Boolean)"));
sr::InternalCall<bool (*)(Self, int32_t, int32_t)> s_Resize(SEDGE_T2D_CALL("ResizeImpl(System.Int32,System.Int32)"));
sr::InternalCall<bool (*)(Self, int32_t, int32_t, int32_t, bool)> s_ResizeWithFormat(
    SEDGE_T2D_CALL("ResizeWithFormatImpl(System.Int32,System.Int32,SedgeEngine.TextureFormat,System.Boolean)"));
sr::InternalCall<void (*)(Self, const Rect*, int32_t, int32_t, bool)> s_ReadPixels(
    SEDGE_T2D_CALL("ReadPixelsImpl_Injected(SedgeEngine.Rect&,System.Int32,System.Int32,System.Boolean)"));
sr::InternalCall<System::Array* (*)(Self, int32_t, int32_t, int32_t, int32_t, int32_t)> s_GetPixels(
    SEDGE_T2D_CALL("GetPixels(System.Int32,System.Int32,System.Int32,System.Int32,System.Int32)"));
sr::InternalCall<System::Array* (*)(Self, int32_t)> s_GetPixels32(SEDGE_T2D_CALL("GetPixels32(System.Int32)"));
#undef SEDGE_T2D_CALL
sr::InternalCall<bool (*)(Self, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)> s_CreateArray(
    "SedgeEngine.Texture2DArray::Internal_CreateImpl(SedgeEngine.Texture2DArray,System.Int32,System.Int32,System.Int32,"
    "System.Int32,SedgeEngine.Experimental.Rendering.GraphicsFormat,SedgeEngine.Experimental.Rendering.TextureCreationFlags)");
sr::InternalCall<bool (*)(Self)> s_ArrayIsReadable("SedgeEngine.Texture2DArray::get_isReadable()");
sr::InternalCall<bool (*)(Self, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)> s_Create3D(
    "SedgeEngine.Texture3D::Internal_CreateImpl(SedgeEngine.Texture3D,System.Int32,System.Int32,System.Int32,"
    "System.Int32,SedgeEngine.Experimental.Rendering.GraphicsFormat,SedgeEngine.Experimental.Rendering.TextureCreationFlags)");
sr::InternalCall<bool (*)(Self)> s_3DIsReadable("SedgeEngine.Texture3D::get_isReadable()");
sr::InternalCall<void (*)(Self, System::Array*, int32_t)> s_3DSetPixels(
    "SedgeEngine.Texture3D::SetPixels(SedgeEngine.Color[],System.Int32)");
sr::InternalCall<void (*)(Self, bool, bool)> s_3DApply("SedgeEngine.Texture3D::ApplyImpl(System.Boolean,System.Boolean)");

// Sent as creation flag whenever the mip count is anything other than 1.
constexpr int32_t kMipChainFlag = 1;

// Maps the index stored in a descriptor to a number of bits. DepthIndex goes the other way, so the
// two have to change together.
constexpr int32_t kDepthBits[] = {0, 16, 24};

// Rounds up to the next table entry: 0 and below give index 0, 1 to 16 give 1, and everything from
// 17 gives 2. A request for 32 bits therefore reads back as 24.
int32_t DepthIndex(int32_t bits)
{
    return bits < 1 ? 0 : bits < 17 ? 1 : 2;
}

bool IsSRGB(int32_t graphicsFormat)
{
    return Experimental::Rendering::GraphicsFormatUtility::IsSRGBFormat(
        static_cast<Experimental::Rendering::GraphicsFormat>(graphicsFormat));
}

// Takes a std::string so that callers can build the message from parts. It never returns, so the
// checks that use it need no else branch.
[[noreturn]] void RaiseArgument(const std::string& message, const char* parameter)
{
    sr::Raise<System::ArgumentException>(message.c_str(), parameter);
}
}

// Reports an unsupported format as a logged error with this texture as context, and does not
// raise. Callers have to test the result and stop before the engine's create call.
bool Texture::ValidateFormat(int32_t graphicsFormat, int32_t usage)
{
    if (SystemInfo::IsFormatSupported(graphicsFormat, usage))
        return true;
    const std::string text = "Graphics format " + std::to_string(graphicsFormat) + " is not supported for usage " +
                             std::to_string(usage) + ".";
    Debug::LogError(sr::Str(text.c_str()), this);
    return false;
}

// An unsupported format is not always a refusal. A compressed one gets a warning and true, so
// creation goes on; any other gets an error and false.
bool Texture::ValidateTextureFormat(int32_t textureFormat)
{
    if (SystemInfo::SupportsTextureFormat(textureFormat))
        return true;
    using namespace Experimental::Rendering;
    const bool compressed = GraphicsFormatUtility::IsCompressedFormat(static_cast<TextureFormat>(textureFormat));
    const std::string text = std::string(compressed ? "Compressed texture format " : "Texture format ") +
                             std::to_string(textureFormat) + " is not supported on this platform" +
                             (compressed ? "; it will be decompressed." : ".");
    if (compressed)
        Debug::LogWarning(sr::Str(text.c_str()), this);
    else
        Debug::LogError(sr::Str(text.c_str()), this);
    // Reached only for unsupported formats, where being compressed is what decides between going
    // on and stopping.
    return compressed;
}

// Only builds the exception, with the texture's name in the text. The caller raises it, so one
// message serves Texture2D and Texture3D.
System::Exception* Texture::CreateNonReadableException()
{
    const std::string text = "Texture '" + sr::ToUtf8(get_name()) +
                             "' is not readable, the texture memory can not be accessed from scripts. You can make the "
                             "texture readable in the Texture Import Settings.";
    return sr::New<SedgeException>(sr::Str(text.c_str()));
}

int32_t Texture::get_width() { return s_GetDataWidth()(this); }
int32_t Texture::get_height() { return s_GetDataHeight()(this); }
// The base class has no way to change its size, so both setters raise. RenderTexture has setters
// of its own that reach the engine.
void Texture::set_width(int32_t) { sr::Raise<System::NotImplementedException>(); }
void Texture::set_height(int32_t) { sr::Raise<System::NotImplementedException>(); }
bool Texture::get_isReadable() { return s_TextureIsReadable()(this); }
int32_t Texture::get_wrapMode() { return s_GetWrapMode()(this); }
void Texture::set_wrapMode(int32_t value) { s_SetWrapMode()(this, value); }
void Texture::set_filterMode(int32_t value) { s_SetFilterMode()(this, value); }
void Texture::set_anisoLevel(int32_t value) { s_SetAnisoLevel()(this, value); }

Vector2 Texture::get_texelSize()
{
    Vector2 size{};
    s_GetTexelSize()(this, &size);
    return size;
}

// The short form fixes the format number at 4, asks for all mip levels and passes linear as false,
// so the sRGB variant of the format is requested.
Texture2D::Texture2D(int32_t width, int32_t height) { Create(width, height, 4, GenerateAllMips, false); }

Texture2D::Texture2D(int32_t width, int32_t height, int32_t textureFormat, bool mipChain, bool linear)
{
    // A mip chain is all or nothing here: GenerateAllMips for true, a single level for false.
    Create(width, height, textureFormat, mipChain ? GenerateAllMips : 1, linear);
}

Texture2D::Texture2D(int32_t width, int32_t height, int32_t textureFormat, bool mipChain, bool linear, void* nativeTexture)
{
    Create(width, height, textureFormat, mipChain ? GenerateAllMips : 1, linear, nativeTexture);
}

// The native pointer takes the ordinary constructor path, so format validation and the exception
// on a failed create apply to external textures as well.
Texture2D* Texture2D::CreateExternalTexture(int32_t width, int32_t height, int32_t textureFormat, bool mipChain,
    bool linear, void* nativeTexture)
{
    return sr::New<Texture2D>(width, height, textureFormat, mipChain, linear, nativeTexture);
}

// Shared by all Texture2D constructors. The order is validate, convert, create: the conversion
// relies on a format that the first step has let through.
void Texture2D::Create(int32_t width, int32_t height, int32_t textureFormat, int32_t mipCount, bool linear,
    void* nativeTexture)
{
    // The constructor still completes after this return, so the script receives an object although
    // the engine was never asked to create a texture. The logged error is the only signal.
    if (!ValidateTextureFormat(textureFormat))
        return;
    using namespace Experimental::Rendering;
    // The last argument asks for sRGB, the opposite of linear, hence the negation.
    const int32_t format = static_cast<int32_t>(
        GraphicsFormatUtility::GetGraphicsFormat(static_cast<TextureFormat>(textureFormat), !linear));
    // The flag follows from the count: 1 gives no flag, while GenerateAllMips or an explicit count
    // such as 5 sets it.
    const int32_t flags = mipCount != 1 ? kMipChainFlag : 0;
    if (!s_CreateTexture2D()(this, width, height, mipCount, format, flags, nativeTexture))
        sr::Raise<SedgeException>("Failed to create texture because of invalid parameters.");
}

// Raises before the engine is reached when the pixel data cannot be accessed from scripts.
// SetPixel, GetPixelBilinear, Apply, both Resize forms and ReadPixels start with it; the methods
// that return whole arrays go straight to the engine.
void Texture2D::CheckReadable()
{
    if (!get_isReadable())
        sr::Raise(CreateNonReadableException());
}

Texture2D* Texture2D::get_whiteTexture() { return static_cast<Texture2D*>(s_WhiteTexture()()); }
int32_t Texture2D::get_format() { return s_Texture2DFormat()(this); }
// Asks through Texture2D's own engine function, not the one bound for the base class.
// CheckReadable depends on this answer.
bool Texture2D::get_isReadable() { return s_Texture2DIsReadable()(this); }

sr::Array<uint8_t>* Texture2D::GetRawTextureData()
{
    return static_cast<sr::Array<uint8_t>*>(s_GetRawTextureData()(this));
}

void Texture2D::SetPixel(int32_t x, int32_t y, Color color)
{
    CheckReadable();
    s_SetPixel()(this, 0, x, y, &color);
}

Color Texture2D::GetPixelBilinear(float u, float v)
{
    CheckReadable();
    // Zeroed first and then filled by the engine through the pointer.
    Color color{};
    s_GetPixelBilinear()(this, 0, u, v, &color);
    return color;
}

void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    CheckReadable();
    s_Apply()(this, updateMipmaps, makeNoLongerReadable);
}

// The engine's result is returned as it is: a failed resize gives false, unlike a failed creation,
// which raises.
bool Texture2D::Resize(int32_t width, int32_t height)
{
    CheckReadable();
    return s_Resize()(this, width, height);
}

bool Texture2D::Resize(int32_t width, int32_t height, int32_t textureFormat, bool hasMipMap)
{
    CheckReadable();
    return s_ResizeWithFormat()(this, width, height, textureFormat, hasMipMap);
}

void Texture2D::ReadPixels(Rect source, int32_t destX, int32_t destY, bool recalculateMipMaps)
{
    CheckReadable();
    s_ReadPixels()(this, &source, destX, destY, recalculateMipMaps);
}

sr::Array<Color>* Texture2D::GetPixels(int32_t miplevel)
{
    // Shifting a 32-bit value by 32 or more, or by a negative amount, is undefined in C++. The
    // unsigned remainder keeps the shift within 0 to 31; a miplevel of -1 becomes 31, for example.
    const uint32_t shift = static_cast<uint32_t>(miplevel) % 32;
    // Each level halves the size, but no side drops below one texel. For a 256 by 64 texture at
    // level 7, 256 >> 7 is 2, while 64 >> 7 is 0 and is raised to 1.
    const int32_t width = std::max(get_width() >> shift, 1);
    const int32_t height = std::max(get_height() >> shift, 1);
    // Starts at 0, 0 with the full size of the level, so the whole level is read. The unreduced
    // miplevel is passed on.
    return static_cast<sr::Array<Color>*>(s_GetPixels()(this, 0, 0, width, height, miplevel));
}

sr::Array<Color32>* Texture2D::GetPixels32(int32_t miplevel)
{
    return static_cast<sr::Array<Color32>*>(s_GetPixels32()(this, miplevel));
}

namespace
{
// Used by the array and 3D textures. The second argument asks for sRGB, so callers that hold a
// linear flag have to negate it.
int32_t GraphicsFormatOf(int32_t textureFormat, bool sRGB)
{
    using namespace Experimental::Rendering;
    return static_cast<int32_t>(GraphicsFormatUtility::GetGraphicsFormat(static_cast<TextureFormat>(textureFormat), sRGB));
}

// Turns the engine's false into an exception, so that a failed creation cannot pass unnoticed.
void RaiseUnlessCreated(bool created)
{
    if (!created)
        sr::Raise<SedgeException>("Failed to create texture because of invalid parameters.");
}
}

// Only the type of the fifth argument separates this constructor from the next one. Here true
// means all mip levels; as an integer, 1 would mean a single level.
Texture2DArray::Texture2DArray(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, bool mipChain,
    bool linear)
{
    Create(width, height, depth, textureFormat, mipChain ? GenerateAllMips : 1, linear);
}

Texture2DArray::Texture2DArray(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, int32_t mipCount,
    bool linear)
{
    Create(width, height, depth, textureFormat, mipCount, linear);
}

// Follows the same steps as Texture2D, with the depth added: a refused format returns early with
// the error logged, and the creation flag is derived from the mip count.
void Texture2DArray::Create(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, int32_t mipCount,
    bool linear)
{
    if (!ValidateTextureFormat(textureFormat))
        return;
    RaiseUnlessCreated(s_CreateArray()(this, width, height, depth, mipCount, GraphicsFormatOf(textureFormat, !linear),
        mipCount != 1 ? kMipChainFlag : 0));
}

// Takes a graphics format directly, so nothing is converted and the format is checked for sampling
// use. The flags go to the engine exactly as given; the mip count does not add kMipChainFlag here,
// unlike in Create.
void Texture2DArray::CreateWithGraphicsFormat(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat,
    int32_t flags, int32_t mipCount)
{
    if (!ValidateFormat(graphicsFormat, kSampleUsage))
        return;
    RaiseUnlessCreated(s_CreateArray()(this, width, height, depth, mipCount, graphicsFormat, flags));
}

// Builds an empty wrapper first and creates the engine texture afterwards. For an unsupported
// format the wrapper is returned all the same, so a non-null result does not prove that a texture
// exists.
Texture2DArray* Texture2DArray::FromGraphicsFormat(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat,
    int32_t flags, int32_t mipCount)
{
    auto* texture = sr::New<Texture2DArray>();
    texture->CreateWithGraphicsFormat(width, height, depth, graphicsFormat, flags, mipCount);
    return texture;
}

// Resolves the default format through SystemInfo and leaves the mip count to the default argument
// of FromGraphicsFormat.
Texture2DArray* Texture2DArray::FromDefaultFormat(int32_t width, int32_t height, int32_t depth, int32_t defaultFormat,
    int32_t flags)
{
    return FromGraphicsFormat(width, height, depth, SystemInfo::GetGraphicsFormat(defaultFormat), flags);
}

bool Texture2DArray::get_isReadable() { return s_ArrayIsReadable()(this); }

Texture3D::Texture3D(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, bool mipChain)
{
    Create(width, height, depth, textureFormat, mipChain ? GenerateAllMips : 1);
}

Texture3D::Texture3D(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, int32_t mipCount)
{
    Create(width, height, depth, textureFormat, mipCount);
}

// There is no linear parameter: the conversion always asks for the variant that is not sRGB.
// Everything else matches the array version.
void Texture3D::Create(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, int32_t mipCount)
{
    if (!ValidateTextureFormat(textureFormat))
        return;
    RaiseUnlessCreated(s_Create3D()(this, width, height, depth, mipCount, GraphicsFormatOf(textureFormat, false),
        mipCount != 1 ? kMipChainFlag : 0));
}

// Like the array version, it checks for sampling use and passes the flags through unchanged.
void Texture3D::CreateWithGraphicsFormat(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat,
    int32_t flags, int32_t mipCount)
{
    if (!ValidateFormat(graphicsFormat, kSampleUsage))
        return;
    RaiseUnlessCreated(s_Create3D()(this, width, height, depth, mipCount, graphicsFormat, flags));
}

// The wrapper comes back even when the format was refused and only an error was logged.
Texture3D* Texture3D::FromGraphicsFormat(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat,
    int32_t flags, int32_t mipCount)
{
    auto* texture = sr::New<Texture3D>();
    texture->CreateWithGraphicsFormat(width, height, depth, graphicsFormat, flags, mipCount);
    return texture;
}

Texture3D* Texture3D::FromDefaultFormat(int32_t width, int32_t height, int32_t depth, int32_t defaultFormat, int32_t flags)
{
    return FromGraphicsFormat(width, height, depth, SystemInfo::GetGraphicsFormat(defaultFormat), flags);
}

bool Texture3D::get_isReadable() { return s_3DIsReadable()(this); }
void Texture3D::SetPixels(sr::Array<Color>* colors, int32_t miplevel) { s_3DSetPixels()(this, colors, miplevel); }

void Texture3D::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    // The check is written out because CheckReadable belongs to Texture2D. It uses Texture3D's own
    // readable query.
    if (!get_isReadable())
        sr::Raise(CreateNonReadableException());
    s_3DApply()(this, updateMipmaps, makeNoLongerReadable);
}

// Fills in a plain descriptor: one sample, one slice and the default flags, with fields not named
// here left at zero. Callers change single fields afterwards. Nothing is validated at this point.
RenderTextureDescriptor RenderTextureDescriptor::Make(int32_t width, int32_t height, int32_t graphicsFormat,
    int32_t depthBufferBits, int32_t mipCount)
{
    Desc d{};
    d._width_k__BackingField = width;
    d._height_k__BackingField = height;
    d._msaaSamples_k__BackingField = 1;
    d._volumeDepth_k__BackingField = 1;
    // Has to come before set_graphicsFormat, which sets or clears the sRGB bit within these flags.
    // In the reverse order this assignment would overwrite that bit.
    d._flags = kDefaultFlags;
    d.set_graphicsFormat(graphicsFormat);
    // Stored as an index, so odd values are rounded up: 10 becomes 16 and 32 becomes 24.
    d.set_depthBufferBits(depthBufferBits);
    d._mipCount_k__BackingField = mipCount;
    d._dimension_k__BackingField = 2;
    d._shadowSamplingMode_k__BackingField = 2;
    return d;
}

// The field holds an index and not a bit count: 0, 1 and 2 stand for 0, 16 and 24 bits. It is a
// plain field that the engine can fill too, so the range is checked before the table is read.
int32_t RenderTextureDescriptor::get_depthBufferBits() const
{
    if (_depthBufferBits < 0 || _depthBufferBits > 2)
        sr::Raise<System::IndexOutOfRangeException>("Index was outside the bounds of the array.");
    return kDepthBits[_depthBufferBits];
}

void RenderTextureDescriptor::set_depthBufferBits(int32_t bits) { _depthBufferBits = DepthIndex(bits); }

// Keeps the sRGB flag in step with the format. Writing _graphicsFormat directly would leave the
// flag describing the previous format.
void RenderTextureDescriptor::set_graphicsFormat(int32_t format)
{
    _graphicsFormat = format;
    SetFlag(kSRGBFlag, IsSRGB(format));
}

// Raises on the first rule that fails, so only one problem is reported at a time. Each exception
// names the descriptor field at fault. Everything here works on the descriptor alone, so it can
// run before any engine object exists.
void RenderTexture::ValidateRenderTextureDesc(const RenderTextureDescriptor& desc)
{
    if (!SystemInfo::IsFormatSupported(desc._graphicsFormat, kRenderUsage))
        RaiseArgument("RenderTextureDesc graphicsFormat must be a supported GraphicsFormat. " +
                          std::to_string(desc._graphicsFormat) + " is not supported.",
            "desc.graphicsFormat");
    if (desc._width_k__BackingField <= 0)
        RaiseArgument("RenderTextureDesc width must be greater than zero.", "desc.width");
    if (desc._height_k__BackingField <= 0)
        RaiseArgument("RenderTextureDesc height must be greater than zero.", "desc.height");
    if (desc._volumeDepth_k__BackingField <= 0)
        RaiseArgument("RenderTextureDesc volumeDepth must be greater than zero.", "desc.volumeDepth");
    const int32_t samples = desc._msaaSamples_k__BackingField;
    // The mask 0x116 has bits 1, 2, 4 and 8 set, one for each allowed count. For 4 samples, 1 << 4
    // is 0x10 and hits the mask; for 3 it is 0x08 and misses; 0 gives 0x01 and is refused too. The
    // range test comes first because it keeps the shift valid.
    if (samples < 0 || samples > 8 || ((1 << samples) & 0x116) == 0)
        RaiseArgument("RenderTextureDesc msaaSamples must be 1, 2, 4, or 8.", "desc.msaaSamples");
    // An index outside 0 to 2 already raises inside this getter, as an IndexOutOfRangeException
    // and not as the ArgumentException used for the other fields.
    const int32_t depth = desc.get_depthBufferBits();
    if (depth != 0 && depth != 16 && depth != 24)
        RaiseArgument("RenderTextureDesc depthBufferBits must be 0, 16, or 24.", "desc.depthBufferBits");
}

RenderTexture::RenderTexture(RenderTextureDescriptor desc)
{
    // Validated before the engine object is created, so a refused descriptor leaves nothing behind
    // in the engine. The descriptor can be set only after s_Create, as it is applied to that
    // object.
    ValidateRenderTextureDesc(desc);
    s_Create()(this);
    s_SetDescriptor()(this, &desc);
}

RenderTexture::RenderTexture(RenderTexture* textureToCopy)
{
    // Tests for engine-null, so a destroyed source is refused as well as a null pointer, before
    // its descriptor is read.
    if (!Object::op_Implicit(textureToCopy))
        sr::Raise<System::ArgumentNullException>("textureToCopy");
    // Only the description is taken over; this constructor copies no pixel contents. The
    // descriptor is validated again like one supplied by a script.
    RenderTextureDescriptor desc = textureToCopy->get_descriptor();
    ValidateRenderTextureDesc(desc);
    s_Create()(this);
    s_SetDescriptor()(this, &desc);
}

// The engine object has to exist before the setters run, since each of them acts on it. No check
// is made here, so the constructors validate the format first.
void RenderTexture::CreateFromSizes(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat)
{
    s_Create()(this);
    set_width(width);
    set_height(height);
    set_depth(depth);
    set_graphicsFormat(graphicsFormat);
}

// Logs and returns for an unsupported format, where the descriptor constructor would raise. Only
// the format is checked on the script side; the sizes go to the engine as given.
RenderTexture::RenderTexture(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat)
{
    if (!ValidateFormat(graphicsFormat, kRenderUsage))
        return;
    CreateFromSizes(width, height, depth, graphicsFormat);
    // No descriptor is involved on this path, so the sRGB state has to be set separately from the
    // format.
    SetSRGBReadWrite(IsSRGB(graphicsFormat));
}

RenderTexture::RenderTexture(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat, int32_t mipCount)
{
    if (!ValidateFormat(graphicsFormat, kRenderUsage))
        return;
    CreateFromSizes(width, height, depth, graphicsFormat);
    // The mip count can reach the engine only through the descriptor, as CreateFromSizes has no
    // parameter for it. This step also runs the full descriptor validation, so non-positive sizes
    // are refused on the script side, which the constructor above does not do.
    SetRenderTextureDescriptor(Desc::Make(width, height, graphicsFormat, depth, mipCount));
    SetSRGBReadWrite(IsSRGB(graphicsFormat));
}

// The requested format may be replaced by a compatible one, with a warning, before the constructor
// sees it.
RenderTexture* RenderTexture::FromRenderTextureFormat(int32_t width, int32_t height, int32_t depth, int32_t format,
    int32_t readWrite)
{
    return sr::New<RenderTexture>(width, height, depth, GetCompatibleFormat(format, readWrite));
}

RenderTexture* RenderTexture::FromRenderTextureFormatWithMips(int32_t width, int32_t height, int32_t depth,
    int32_t format, int32_t mipCount)
{
    // The read-write mode is fixed at 0 on this path, since the method has no parameter for it.
    return sr::New<RenderTexture>(width, height, depth, GetCompatibleFormat(format, 0), mipCount);
}

RenderTexture* RenderTexture::FromDefaultFormat(int32_t width, int32_t height, int32_t depth, int32_t defaultFormat)
{
    return sr::New<RenderTexture>(width, height, depth, SystemInfo::GetGraphicsFormat(defaultFormat));
}

// Size queries use the render texture's own engine functions, not the data size functions bound
// for the base class.
int32_t RenderTexture::get_width() { return s_GetWidth()(this); }
void RenderTexture::set_width(int32_t value) { s_SetWidth()(this, value); }
int32_t RenderTexture::get_height() { return s_GetHeight()(this); }
void RenderTexture::set_height(int32_t value) { s_SetHeight()(this, value); }
void RenderTexture::set_depth(int32_t value) { s_SetDepth()(this, value); }
int32_t RenderTexture::get_graphicsFormat() { return s_GetGraphicsFormat()(this); }
void RenderTexture::set_graphicsFormat(int32_t value) { s_SetGraphicsFormat()(this, value); }
void RenderTexture::SetSRGBReadWrite(bool sRGB) { s_SetSRGBReadWrite()(this, sRGB); }
void RenderTexture::DiscardContents(bool color, bool depth) { s_DiscardContents()(this, color, depth); }
void RenderTexture::MarkRestoreExpected() { s_MarkRestoreExpected()(this); }
void RenderTexture::set_active(RenderTexture* rt) { s_SetActive()(rt); }
void RenderTexture::ReleaseTemporary(RenderTexture* temp) { s_ReleaseTemporary()(temp); }

// Derived from the graphics format on each call. No separate render texture format is kept that
// could get out of step.
int32_t RenderTexture::get_format()
{
    return static_cast<int32_t>(Experimental::Rendering::GraphicsFormatUtility::GetRenderTextureFormat(
        static_cast<Experimental::Rendering::GraphicsFormat>(get_graphicsFormat())));
}

RenderBuffer RenderTexture::get_colorBuffer()
{
    RenderBuffer buffer{};
    s_GetColorBuffer()(this, &buffer);
    return buffer;
}

RenderBuffer RenderTexture::get_depthBuffer()
{
    RenderBuffer buffer{};
    s_GetDepthBuffer()(this, &buffer);
    return buffer;
}

// Returns a copy. Changing it has no effect on the texture until it is passed to
// SetRenderTextureDescriptor.
RenderTextureDescriptor RenderTexture::get_descriptor()
{
    Desc desc{};
    s_GetDescriptor()(this, &desc);
    return desc;
}

// The validation raises before the engine is called, so a bad descriptor leaves the current one in
// place.
void RenderTexture::SetRenderTextureDescriptor(RenderTextureDescriptor desc)
{
    ValidateRenderTextureDesc(desc);
    s_SetDescriptor()(this, &desc);
}

RenderTexture* RenderTexture::GetTemporary(RenderTextureDescriptor desc)
{
    ValidateRenderTextureDesc(desc);
    // The descriptor was passed by value, so the flag is set on a local copy and the caller's
    // descriptor stays as it was.
    desc.SetFlag(Desc::kCreatedFromScriptFlag, true);
    return static_cast<RenderTexture*>(s_GetTemporary()(&desc));
}

// Starts from the defaults of Make and then overwrites the fields that have parameters. Validation
// is left to GetTemporary, so an antiAliasing value of 0 or 3 raises there. The format has to be
// resolved already, because no fallback is looked up here.
RenderTexture* RenderTexture::GetTemporaryImpl(int32_t width, int32_t height, int32_t depthBuffer, int32_t graphicsFormat,
    int32_t antiAliasing, int32_t memoryless, int32_t vrUsage, bool useDynamicScale)
{
    Desc desc = Desc::Make(width, height, graphicsFormat, depthBuffer);
    desc._msaaSamples_k__BackingField = antiAliasing;
    desc._memoryless_k__BackingField = memoryless;
    desc._vrUsage_k__BackingField = vrUsage;
    desc.SetFlag(Desc::kDynamicScaleFlag, useDynamicScale);
    return GetTemporary(desc);
}

// The short form asks for one sample, no dynamic scale and 0 for the memoryless and VR settings.
// It is also the step that swaps an unsupported format for a compatible one.
RenderTexture* RenderTexture::GetTemporary(int32_t width, int32_t height, int32_t depthBuffer, int32_t format,
    int32_t readWrite)
{
    return GetTemporaryImpl(width, height, depthBuffer, GetCompatibleFormat(format, readWrite), 1, 0, 0, false);
}

// Converts the format with its read-write mode, then asks SystemInfo what can be used for
// rendering. A substitute is returned with a warning and no exception, so callers that need the
// exact format have to compare the result themselves.
int32_t RenderTexture::GetCompatibleFormat(int32_t renderTextureFormat, int32_t readWrite)
{
    using namespace Experimental::Rendering;
    const int32_t requested = static_cast<int32_t>(GraphicsFormatUtility::GetGraphicsFormatForRenderTextureReadWrite(
        static_cast<SedgeEngine::RenderTextureFormat>(renderTextureFormat), readWrite));
    const int32_t compatible = SystemInfo::GetCompatibleFormat(requested, kRenderUsage);
    if (requested != compatible)
    {
        const std::string text = "'" + std::to_string(requested) + "' is not supported. RenderTexture::GetTemporary fallbacks to " +
                                 std::to_string(compatible) + " format on this platform.";
        Debug::LogWarning(sr::Str(text.c_str()));
    }
    return compatible;
}

void RegisterTextures(sr::Image* image)
{
    using T = Texture;
    // Texture has to be defined first because the four classes below name it as their base. The
    // quoted names are what scripts look up, and the parameter names follow the order of the C++
    // parameters.
    sr::DefineClass<T, Object>(image, "SedgeEngine", "Texture")
        .Method<&T::get_width>("get_width")
        .Method<&T::set_width>("set_width", {"value"})
        .Method<&T::get_height>("get_height")
        .Method<&T::set_height>("set_height", {"value"})
        .Method<&T::get_isReadable>("get_isReadable")
        .Method<&T::get_wrapMode>("get_wrapMode")
        .Method<&T::set_wrapMode>("set_wrapMode", {"value"})
        .Method<&T::set_filterMode>("set_filterMode", {"value"})
        .Method<&T::set_anisoLevel>("set_anisoLevel", {"value"})
        .Method<&T::get_texelSize>("get_texelSize");
    using T2 = Texture2D;
    // The two Resize overloads share one script name, and the casts tell the compiler which one
    // each entry means. Their argument counts, 2 and 4, keep them apart in a lookup.
    sr::DefineClass<T2, Texture>(image, "SedgeEngine", "Texture2D")
        .Method<&T2::CreateExternalTexture>(
            "CreateExternalTexture", {"width", "height", "format", "mipChain", "linear", "nativeTex"})
        .Method<&T2::get_whiteTexture>("get_whiteTexture")
        .Method<&T2::get_format>("get_format")
        .Method<&T2::get_isReadable>("get_isReadable")
        .Method<&T2::GetRawTextureData>("GetRawTextureData")
        .Method<&T2::SetPixel>("SetPixel", {"x", "y", "color"})
        .Method<&T2::GetPixelBilinear>("GetPixelBilinear", {"u", "v"})
        .Method<&T2::Apply>("Apply", {"updateMipmaps", "makeNoLongerReadable"})
        .Method<static_cast<bool (T2::*)(int32_t, int32_t)>(&T2::Resize)>("Resize", {"width", "height"})
        .Method<static_cast<bool (T2::*)(int32_t, int32_t, int32_t, bool)>(&T2::Resize)>(
            "Resize", {"width", "height", "format", "hasMipMap"})
        .Method<&T2::ReadPixels>("ReadPixels", {"source", "destX", "destY", "recalculateMipMaps"})
        .Method<&T2::GetPixels>("GetPixels", {"miplevel"})
        .Method<&T2::GetPixels32>("GetPixels32", {"miplevel"});
    // Only the readable query is published for this class. The C++ factories and create methods
    // are not callable by name through this registration.
    sr::DefineClass<Texture2DArray, Texture>(image, "SedgeEngine", "Texture2DArray")
        .Method<&Texture2DArray::get_isReadable>("get_isReadable");
    using T3 = Texture3D;
    sr::DefineClass<T3, Texture>(image, "SedgeEngine", "Texture3D")
        .Method<&T3::get_isReadable>("get_isReadable")
        .Method<&T3::SetPixels>("SetPixels", {"colors", "miplevel"})
        .Method<&T3::Apply>("Apply", {"updateMipmaps", "makeNoLongerReadable"});
    using D = RenderTextureDescriptor;
    // The registered names contain angle brackets, which C++ identifiers cannot, so the members
    // are spelled differently and tied to their names here. The engine reads and writes this
    // struct through a pointer, so reordering or resizing members would change what it sees.
    sr::DefineValueType<D>(image, "SedgeEngine", "RenderTextureDescriptor")
        .Field("<width>k__BackingField", &D::_width_k__BackingField, sr::kFieldPrivate)
        .Field("<height>k__BackingField", &D::_height_k__BackingField, sr::kFieldPrivate)
        .Field("<msaaSamples>k__BackingField", &D::_msaaSamples_k__BackingField, sr::kFieldPrivate)
        .Field("<volumeDepth>k__BackingField", &D::_volumeDepth_k__BackingField, sr::kFieldPrivate)
        .Field("<mipCount>k__BackingField", &D::_mipCount_k__BackingField, sr::kFieldPrivate)
        .Field("_graphicsFormat", &D::_graphicsFormat, sr::kFieldPrivate)
        .Field("_depthBufferBits", &D::_depthBufferBits, sr::kFieldPrivate)
        .Field("<dimension>k__BackingField", &D::_dimension_k__BackingField, sr::kFieldPrivate)
        .Field("<shadowSamplingMode>k__BackingField", &D::_shadowSamplingMode_k__BackingField, sr::kFieldPrivate)
        .Field("<vrUsage>k__BackingField", &D::_vrUsage_k__BackingField, sr::kFieldPrivate)
        .Field("_flags", &D::_flags, sr::kFieldPrivate)
        .Field("<memoryless>k__BackingField", &D::_memoryless_k__BackingField, sr::kFieldPrivate);
    // Filled by the engine through a pointer in get_colorBuffer and get_depthBuffer, so its layout
    // is shared with the engine as well.
    sr::DefineValueType<RenderBuffer>(image, "SedgeEngine", "RenderBuffer")
        .Field("m_RenderTextureInstanceID", &RenderBuffer::m_RenderTextureInstanceID, sr::kFieldPrivate)
        .Field("m_BufferPtr", &RenderBuffer::m_BufferPtr, sr::kFieldPrivate);
    using R = RenderTexture;
    // Of the two GetTemporary overloads only the descriptor form is published, and the cast
    // selects it. The size setters registered here are the working ones, in contrast to the
    // raising pair on Texture.
    sr::DefineClass<R, Texture>(image, "SedgeEngine", "RenderTexture")
        .Method<&R::get_width>("get_width")
        .Method<&R::set_width>("set_width", {"value"})
        .Method<&R::get_height>("get_height")
        .Method<&R::set_height>("set_height", {"value"})
        .Method<&R::set_depth>("set_depth", {"value"})
        .Method<&R::get_graphicsFormat>("get_graphicsFormat")
        .Method<&R::set_graphicsFormat>("set_graphicsFormat", {"value"})
        .Method<&R::get_format>("get_format")
        .Method<&R::get_colorBuffer>("get_colorBuffer")
        .Method<&R::get_depthBuffer>("get_depthBuffer")
        .Method<static_cast<void (R::*)(bool, bool)>(&R::DiscardContents)>("DiscardContents", {"discardColor", "discardDepth"})
        .Method<&R::MarkRestoreExpected>("MarkRestoreExpected")
        .Method<&R::get_descriptor>("get_descriptor")
        .Method<&R::SetRenderTextureDescriptor>("SetRenderTextureDescriptor", {"desc"})
        .Method<&R::SetSRGBReadWrite>("SetSRGBReadWrite", {"srgb"})
        .Method<&R::set_active>("set_active", {"value"})
        .Method<static_cast<R* (*)(RenderTextureDescriptor)>(&R::GetTemporary)>("GetTemporary", {"desc"})
        .Method<&R::ReleaseTemporary>("ReleaseTemporary", {"temp"})
        .Method<&R::GetCompatibleFormat>("GetCompatibleFormat", {"renderTextureFormat", "readWrite"});
}
}
