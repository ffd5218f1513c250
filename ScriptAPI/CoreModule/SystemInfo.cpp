#include "ScriptAPI/CoreModule/SystemInfo.h"

#include "ScriptAPI/CoreModule/GraphicsFormatUtility.h"

namespace SedgeEngine
{
namespace
{
#define SEDGE_SYSTEM_INFO_SLOT(property, call, type) \
    sr::InternalCall<type (*)()> s_##call("SedgeEngine.SystemInfo::" #call "()");
SEDGE_SYSTEM_INFO_PROPERTIES(SEDGE_SYSTEM_INFO_SLOT)
#undef SEDGE_SYSTEM_INFO_SLOT
sr::InternalCall<bool (*)(int32_t)> s_HasRenderTextureNative(
    "SedgeEngine.SystemInfo::HasRenderTextureNative(SedgeEngine.RenderTextureFormat)");
sr::InternalCall<bool (*)(int32_t)> s_SupportsTextureFormatNative(
    "SedgeEngine.SystemInfo::SupportsTextureFormatNative(SedgeEngine.TextureFormat)");
sr::InternalCall<bool (*)(int32_t, int32_t)> s_IsFormatSupported("SedgeEngine.SystemInfo::IsFormatSupported("
    "SedgeEngine.Experimental.Rendering.GraphicsFormat,SedgeEngine.Experimental.Rendering.FormatUsage)");
sr::InternalCall<int32_t (*)(int32_t, int32_t)> s_GetCompatibleFormat("SedgeEngine.SystemInfo::GetCompatibleFormat("
    "SedgeEngine.Experimental.Rendering.GraphicsFormat,SedgeEngine.Experimental.Rendering.FormatUsage)");
sr::InternalCall<int32_t (*)(int32_t)> s_GetGraphicsFormat(
    "SedgeEngine.SystemInfo::GetGraphicsFormat(SedgeEngine.Experimental.Rendering.DefaultFormat)");
}

bool SystemInfo::SupportsRenderTextureFormat(int32_t format)
{
    if (!IsDefinedRenderTextureFormat(format))
        sr::Raise<System::ArgumentException>("Failed SupportsRenderTextureFormat; format is not a valid RenderTextureFormat",
            "format");
    return s_HasRenderTextureNative()(format);
}

bool SystemInfo::SupportsTextureFormat(int32_t format)
{
    if (!IsDefinedTextureFormat(format))
        sr::Raise<System::ArgumentException>("Failed SupportsTextureFormat; format is not a valid TextureFormat", "format");
    return s_SupportsTextureFormatNative()(format);
}

bool SystemInfo::IsFormatSupported(int32_t format, int32_t usage) { return s_IsFormatSupported()(format, usage); }
int32_t SystemInfo::GetCompatibleFormat(int32_t format, int32_t usage) { return s_GetCompatibleFormat()(format, usage); }
int32_t SystemInfo::GetGraphicsFormat(int32_t defaultFormat) { return s_GetGraphicsFormat()(defaultFormat); }

#define SEDGE_SYSTEM_INFO_GETTER(property, call, type) \
    type SystemInfo::get_##property() { return s_##call()(); }
SEDGE_SYSTEM_INFO_PROPERTIES(SEDGE_SYSTEM_INFO_GETTER)
#undef SEDGE_SYSTEM_INFO_GETTER

void RegisterSystemInfo(sr::Image* image)
{
    auto klass = sr::DefineClass<SystemInfo, System::Object>(image, "SedgeEngine", "SystemInfo");
#define SEDGE_SYSTEM_INFO_METHOD(property, call, type) klass.Method<&SystemInfo::get_##property>("get_" #property);
    SEDGE_SYSTEM_INFO_PROPERTIES(SEDGE_SYSTEM_INFO_METHOD)
#undef SEDGE_SYSTEM_INFO_METHOD
    klass.Method<&SystemInfo::get_supportsImageEffects>("get_supportsImageEffects");
    klass.Method<&SystemInfo::SupportsRenderTextureFormat>("SupportsRenderTextureFormat", {"format"});
    klass.Method<&SystemInfo::SupportsTextureFormat>("SupportsTextureFormat", {"format"});
    klass.Method<&SystemInfo::IsFormatSupported>("IsFormatSupported");
    klass.Method<&SystemInfo::GetCompatibleFormat>("GetCompatibleFormat");
    klass.Method<&SystemInfo::GetGraphicsFormat>("GetGraphicsFormat");
}
}
