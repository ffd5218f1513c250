#include "Runtime/Shaders/GraphicsCaps.h"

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
