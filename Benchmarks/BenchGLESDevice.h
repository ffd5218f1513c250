#pragma once
// The headless OpenGL ES device (Mesa through EGL) that upload benchmarks
// measure against: made once, on the main thread, unthreaded, and installed as
// the main device.
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

inline GfxDeviceGLES& BenchGLESDevice()
{
    static GfxDevice* device = nullptr;
    if (device == nullptr)
    {
        SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
        SetDisplaySizeGLES(64, 64);
        RegisterGfxDeviceGLES();
        SetGfxThreadingMode(0);
        device = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
        SetMainGfxDevice(device);
    }
    return *GetGfxDeviceGLES();
}
