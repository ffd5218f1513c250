/*
 * Passes questions about texture formats to engine functions that are bound by their script
 * signatures, and publishes the results as script classes. The one decision made on this side is
 * how a read-write mode becomes an sRGB flag: that path may ask QualitySettings for the colour
 * space, then joins the ordinary render-texture conversion. The two range checks at the top work
 * without the engine.
 */
#include "ScriptAPI/CoreModule/GraphicsFormatUtility.h"

namespace SedgeEngine
{
namespace
{
// Relies on the compiler joining adjacent string literals, so the argument must itself be a
// literal. It is undefined again once the class's bindings are declared.
#define SEDGE_FORMAT_CALL(name) "SedgeEngine.Experimental.Rendering.GraphicsFormatUtility::" name
using Experimental::Rendering::GraphicsFormat;
// The first pair of parentheses on such an object yields the function and the second calls it,
// hence s_IsSRGBFormat()(format). The C++ function type and the signature text have to be kept in
// step by hand.
sr::InternalCall<GraphicsFormat (*)(TextureFormat, bool)> s_FromTextureFormat(
    SEDGE_FORMAT_CALL("GetGraphicsFormat_Native_TextureFormat(SedgeEngine.TextureFormat,System.Boolean)"));
sr::InternalCall<GraphicsFormat (*)(RenderTextureFormat, bool)> s_FromRenderTextureFormat(
    SEDGE_FORMAT_CALL("GetGraphicsFormat_Native_RenderTextureFormat(SedgeEngine.RenderTextureFormat,System.Boolean)"));
sr::InternalCall<bool (*)(GraphicsFormat)> s_IsSRGBFormat(
    SEDGE_FORMAT_CALL("IsSRGBFormat(SedgeEngine.Experimental.Rendering.GraphicsFormat)"));
sr::InternalCall<RenderTextureFormat (*)(GraphicsFormat)> s_GetRenderTextureFormat(
    SEDGE_FORMAT_CALL("GetRenderTextureFormat(SedgeEngine.Experimental.Rendering.GraphicsFormat)"));
sr::InternalCall<bool (*)(TextureFormat)> s_IsCompressedTextureFormat(
    SEDGE_FORMAT_CALL("IsCompressedTextureFormat(SedgeEngine.TextureFormat)"));
#undef SEDGE_FORMAT_CALL
sr::InternalCall<int32_t (*)()> s_ActiveColorSpace("SedgeEngine.QualitySettings::get_activeColorSpace()");

constexpr int32_t kColorSpaceLinear = 1;
constexpr int32_t kReadWriteDefault = 0;
constexpr int32_t kReadWriteSRGB = 2;
}

bool IsDefinedTextureFormat(int32_t format)
{
    // Both ends are included: 1 and 71 pass, 0 and 72 do not.
    return format >= 1 && format <= 71;
}

bool IsDefinedRenderTextureFormat(int32_t format)
{
    // Starts at 0, unlike the texture formats, so a zeroed value counts as defined here; 28 passes
    // and 29 does not.
    return format >= 0 && format <= 28;
}

int32_t QualitySettings::get_activeColorSpace() { return s_ActiveColorSpace()(); }

namespace Experimental::Rendering
{
GraphicsFormat GraphicsFormatUtility::GetGraphicsFormat(TextureFormat format, bool isSRGB)
{
    return s_FromTextureFormat()(format, isSRGB);
}

GraphicsFormat GraphicsFormatUtility::GetGraphicsFormatForRenderTexture(RenderTextureFormat format, bool isSRGB)
{
    return s_FromRenderTextureFormat()(format, isSRGB);
}

GraphicsFormat GraphicsFormatUtility::GetGraphicsFormatForRenderTextureReadWrite(RenderTextureFormat format, int32_t readWrite)
{
    // Only mode 0 asks for the colour space: linear (1) gives sRGB, while gamma (0) or not yet
    // loaded (-1) does not. Mode 2 gives true and any other mode, such as 1, gives false, whatever
    // the project uses.
    const bool sRGB = readWrite == kReadWriteDefault ? QualitySettings::get_activeColorSpace() == kColorSpaceLinear
                                                     : readWrite == kReadWriteSRGB;
    return GetGraphicsFormatForRenderTexture(format, sRGB);
}

bool GraphicsFormatUtility::IsSRGBFormat(GraphicsFormat format) { return s_IsSRGBFormat()(format); }
RenderTextureFormat GraphicsFormatUtility::GetRenderTextureFormat(GraphicsFormat format) { return s_GetRenderTextureFormat()(format); }
bool GraphicsFormatUtility::IsCompressedFormat(TextureFormat format) { return s_IsCompressedTextureFormat()(format); }
}

void RegisterGraphicsFormatUtility(sr::Image* image)
{
    sr::DefineEnum<TextureFormat>(image, "SedgeEngine", "TextureFormat");
    sr::DefineEnum<RenderTextureFormat>(image, "SedgeEngine", "RenderTextureFormat");
    sr::DefineEnum<GraphicsFormat>(image, "SedgeEngine.Experimental.Rendering", "GraphicsFormat");
    sr::DefineClass<QualitySettings, System::Object>(image, "SedgeEngine", "QualitySettings")
        .Method<&QualitySettings::get_activeColorSpace>("get_activeColorSpace");
    using U = Experimental::Rendering::GraphicsFormatUtility;
    // Three functions share the script name GetGraphicsFormat and are told apart there by
    // parameter types: texture format with bool, render-texture format with bool, render-texture
    // format with integer. Their C++ names differ, so each can be named as a template argument
    // without a cast.
    sr::DefineClass<U, System::Object>(image, "SedgeEngine.Experimental.Rendering", "GraphicsFormatUtility")
        .Method<&U::GetGraphicsFormat>("GetGraphicsFormat", {"format", "isSRGB"})
        .Method<&U::GetGraphicsFormatForRenderTexture>("GetGraphicsFormat", {"format", "isSRGB"})
        .Method<&U::GetGraphicsFormatForRenderTextureReadWrite>("GetGraphicsFormat", {"format", "readWrite"})
        .Method<&U::IsSRGBFormat>("IsSRGBFormat", {"format"})
        .Method<&U::GetRenderTextureFormat>("GetRenderTextureFormat", {"format"})
        .Method<&U::IsCompressedFormat>("IsCompressedFormat", {"format"})
        .Method<&U::IsCrunchedFormat>("IsCrunchedFormat", {"format"});
}
}
