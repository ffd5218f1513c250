#include "Runtime/Shaders/GraphicsCaps.h"

#include "Runtime/Graphics/GraphicsFormat.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<GraphicsCaps> s_GraphicsCaps(kMemGfxDevice, 16, "Rendering", "GraphicsCaps");
}

GraphicsCaps::GraphicsCaps()
{
    for (uint32_t& usage : formatUsage)
        usage = 0x422;
}

void GraphicsCaps::Reset()
{
    *this = GraphicsCaps();
}

bool GraphicsCaps::IsFormatSupported(int32_t format, int32_t use, int32_t) const
{
    if (format < 0 || format >= kGraphicsFormatCount || use < 0 || use >= 32)
        return false;
    return (formatUsage[format] >> use) & 1u;
}

bool GraphicsCaps::IsGLProgramTypeAccepted(int32_t type) const
{
    const int count = acceptedGLProgramTypeCount < kMaxAcceptedGLProgramTypes ? acceptedGLProgramTypeCount : kMaxAcceptedGLProgramTypes;
    for (int i = 0; i < count; ++i)
        if (acceptedGLProgramTypes[i] == type)
            return true;
    return false;
}

int32_t GraphicsCaps::FindSupportedAlternativeFormat(int32_t format, int32_t use) const
{
    if (IsFormatSupported(format, use, 0))
        return format;
    // The chain ends in 0, at a format that names itself, or back at the start.
    int32_t current = format;
    for (int step = 0; step <= kGraphicsFormatCount; ++step)
    {
        const int32_t next = int32_t(GetGraphicsFormatDesc(uint32_t(current)).alternativeFormat);
        if (next == 0 || next == current || next == format)
            return 0;
        if (IsFormatSupported(next, use, 0))
            return next;
        current = next;
    }
    return 0;
}

void GraphicsCaps::ClearDescriptionStrings()
{
    rendererString.clear();
    vendorString.clear();
    versionString.clear();
    apiVersionString.clear();
    driverVersionString.clear();
}

GraphicsCaps& GetGraphicsCaps()
{
    return *s_GraphicsCaps;
}

CallbackArray<>& GraphicsCapsInitializedCallbacks()
{
    static CallbackArray<> s_Callbacks;
    return s_Callbacks;
}

void FinalizeGraphicsCaps(int32_t renderer)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const int memoryMB = GetPhysicalMemoryMB();
    if ((caps.shaderCaps & (1u << 7)) != 0 && caps.canUseDeferred)
    {
        caps.supportsDeferredByMemory = memoryMB == 0 || memoryMB >= 450;
        caps.supportsDeferred = caps.supportsDeferredByMemory && caps.maxRenderTargets > 3;
    }
    else
        caps.supportsDeferredByMemory = caps.supportsDeferred = false;
    if (renderer == 16)  // Metal
        caps.supportsDeferred = caps.supportsDeferred && caps.metalSupportsDeferred;
    GraphicsCapsInitializedCallbacks().Invoke();
}

core::string GetGraphicsRequirementMessage(int32_t renderer, bool linearColorSpace)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const char* gpu = caps.rendererString.c_str();
    if (!caps.supportsLinearRendering && renderer != 4 && linearColorSpace)  // not the null device
        return FormatString("Your GPU (%s) or driver doesn't support linear rendering", gpu);
    const int32_t version = 10 * caps.glMajorVersion + caps.glMinorVersion;
    auto tooOld = [&](const char* required, const char* drivers) {
        return FormatString("%s is required. Your GPU (%s) or %s drivers only supports OpenGL %i.%i", required, gpu, drivers,
            caps.glMajorVersion, caps.glMinorVersion);
    };
    if (renderer == 8 || renderer == 11)
    {
        switch (caps.openGLESLevel)
        {
            case 1:
                return version < 20 ? tooOld("OpenGL ES 2.0", "OpenGL ES") : core::string();
            case 2:
                if (version == 0)
                    return FormatString("Your GPU (%s) or driver doesn't support OpenGL ES 3", gpu);
                return version < 30 ? tooOld("OpenGL ES 3.0", "OpenGL ES") : core::string();
            case 3:
            case 4:
                return version < 31 ? tooOld("OpenGL ES 3.1", "OpenGL ES") : core::string();
            case 5:
                return version < 32 ? tooOld("OpenGL ES 3.2", "OpenGL ES") : core::string();
            default:
                return core::string();
        }
    }
    if (renderer == 17 && version < 32)
        return tooOld("OpenGL 3.2", "OpenGL");
    return core::string();
}
