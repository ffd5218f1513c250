#pragma once
// One frame of the offscreen cameras on the OpenGL ES device, read back.
#include <vector>

#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/RenderTexture.h"

namespace glestest
{
// One frame: the offscreen cameras drawn, then `target` read back (RGBA, rows bottom first).
inline std::vector<uint8_t> RenderOffscreenAndRead(GfxDevice& device, RenderTexture* target, int32_t size)
{
    device.BeginFrame();
    GetRenderManager().RenderOffscreenCameras();
    RenderTexture::SetActive(target);
    std::vector<uint8_t> rgba = ReadPixels(device, size, size);
    RenderTexture::SetActive(nullptr);
    device.EndFrame();
    return rgba;
}
} // namespace glestest
