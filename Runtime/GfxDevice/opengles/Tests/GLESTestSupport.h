#pragma once
// Fixtures of the OpenGL ES device tests: a real device on Mesa's llvmpipe
// (headless EGL), created for a chosen shell API, with a console and log capture.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/ReadbackPixels.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Logging/LogAssert.h"

namespace glestest
{
inline std::string& Console()
{
    static std::string text;
    return text;
}

inline int Capture(int, const char* format, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, args);
    Console() += buffer;
    return 0;
}

struct ConsoleCapture
{
    ConsoleCapture() { Console().clear(); SetConsoleHook(Capture); }
    ~ConsoleCapture() { SetConsoleHook(nullptr); }
    bool Contains(const std::string& text) const { return Console().find(text) != std::string::npos; }
    void Clear() { Console().clear(); }
};

// A device of the given shell API (3: ES 3.0 level, kShellRenderingAPIGLES32: ES 3.2), threading mode 0.
struct DeviceFixture
{
    GfxDevice* device = nullptr;
    // `factory` replaces the device's own one for renderer 11 (a test's subclass of the device).
    explicit DeviceFixture(int32_t api, int32_t width = 64, int32_t height = 64, int32_t mode = 0, GfxDeviceFactory factory = nullptr)
    {
        SetSelectedRenderingAPI(api);
        SetDisplaySizeGLES(width, height);
        SetPresentImagePathGLES("");
        RegisterGfxDeviceGLES();
        if (factory)
            RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, factory);
        SetGfxThreadingMode(mode);
        device = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
        SetMainGfxDevice(device);
    }
    ~DeviceFixture()
    {
        ShutdownGfxDevice();
        SetApiGfxDevice(nullptr);
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        SetGfxThreadingMode(0);
    }
    GfxDeviceGLES& GLES() const { return *GetGfxDeviceGLES(); }
    ApiGLES& Api() const { return GLES().GetApi(); }
};

// The GL value of a texture parameter of a texture name.
inline GLint TextureParameter(ApiGLES& api, GLenum target, uint32_t name, GLenum pname)
{
    ApiGLES::ScopedTextureBind bind(api, name, target);
    GLint value = 0;
    api.glGetTexParameteriv(target, pname, &value);
    return value;
}

// Reads RGBA8 pixels of the current target through the device.
inline std::vector<uint8_t> ReadPixels(GfxDevice& device, int32_t width, int32_t height)
{
    return ReadbackRGBA32(device, width, height);
}
}
