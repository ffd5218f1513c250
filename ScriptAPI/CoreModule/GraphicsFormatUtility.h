#pragma once
// SedgeEngine.Experimental.Rendering.GraphicsFormatUtility: conversions between
// the texture, render-texture and graphics format enumerations, answered by the
// engine's format table; SedgeEngine.QualitySettings' colour space they follow.
#include "ScriptAPI/CoreModule/Bindings.h"

namespace SedgeEngine
{
// The three format enumerations, as their integer values.
enum class TextureFormat : int32_t {};
enum class RenderTextureFormat : int32_t {};
namespace Experimental::Rendering
{
enum class GraphicsFormat : int32_t {};
}

// The values the script enumerations name: TextureFormat 1-71, RenderTextureFormat 0-28.
bool IsDefinedTextureFormat(int32_t format);
bool IsDefinedRenderTextureFormat(int32_t format);

struct QualitySettings : System::Object
{
    // 0 gamma, 1 linear (-1 before the project's settings are loaded).
    static int32_t get_activeColorSpace();
};

namespace Experimental::Rendering
{
struct GraphicsFormatUtility : System::Object
{
    static GraphicsFormat GetGraphicsFormat(TextureFormat format, bool isSRGB);
    static GraphicsFormat GetGraphicsFormatForRenderTexture(RenderTextureFormat format, bool isSRGB);
    // Read-write mode 0 follows the project's colour space, 2 asks for sRGB, 1 for linear.
    static GraphicsFormat GetGraphicsFormatForRenderTextureReadWrite(RenderTextureFormat format, int32_t readWrite);
    static bool IsSRGBFormat(GraphicsFormat format);
    static RenderTextureFormat GetRenderTextureFormat(GraphicsFormat format);
    static bool IsCompressedFormat(TextureFormat format);
    // No texture format of this build is crunched.
    static bool IsCrunchedFormat(TextureFormat) { return false; }
};
}

void RegisterGraphicsFormatUtility(sr::Image* image);
}
