// The OpenGL ES device runs the conformance suite of the abstract device.
#include "Runtime/GfxDevice/Tests/GfxDeviceConformance.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"

namespace
{
GfxDevice* MakeGLESDevice(int32_t renderer)
{
    SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
    SetDisplaySizeGLES(64, 64);
    SetPresentImagePathGLES("");
    return CreateGfxDeviceGLES(renderer);
}
}

SEDGE_GFX_DEVICE_CONFORMANCE(GLES, kGfxRendererOpenGLES3x, MakeGLESDevice);
