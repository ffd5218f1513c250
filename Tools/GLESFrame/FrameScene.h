#pragma once
// One scripted frame through the abstract device: a checker texture drawn as an
// alpha-blended quad with a GLSL ES program into a 4x multisampled surface,
// resolved, then copied to the display with a second program. Used by the frame
// program and by the device tests (the same frame in every threading mode).
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/ReadbackPixels.h"
#include "Runtime/GfxDevice/Tests/TexturedQuad.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace glesframe
{
struct FrameResult
{
    bool programsSupported = false;
    uint32_t centerPixel = 0;    // RGBA8 of the display's centre after the copy
    uint32_t cornerPixel = 0;    // RGBA8 of the display's corner (outside the quad)
    std::vector<uint8_t> pixels; // the whole display, RGBA8, bottom row first
};

inline GpuProgram* MakeProgram(GfxDevice& device, const std::string& text, GpuProgramCreateParams& params)
{
    dynamic_array<uint8_t> source(kMemTempAlloc);
    source.assign(reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<const uint8_t*>(text.data()) + text.size());
    return device.CreateGpuProgram(kShaderGpuProgramGLES3, source, params);
}

inline void DrawWithProgram(GfxDevice& device, GpuProgram* program, const GpuProgramParameters& params,
    const ShaderPropertySheet& sheet, const texturedquad::Quad& quad)
{
    const GpuProgram* programs[kShaderTypeCount] = {program, program};
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params, &params};
    SetShadersOnDevice(device, programs, stages, &sheet, nullptr);
    quad.Draw(device);
}

// Makes the display (the back buffer) the render target.
inline void SetDisplayTarget(GfxDevice& device)
{
    RenderTargetSetup display;
    display.colorSurfaces[0] = device.GetBackBufferColorSurface();
    display.depthSurface = device.GetBackBufferDepthSurface();
    display.colorCount = 1;
    display.cubemapFace = -1;
    device.SetRenderTargets(display);
}

// No depth test or writes, no culling: flat quads in any winding.
inline void SetFlatDrawStates(GfxDevice& device)
{
    GfxDepthState noDepth;
    noDepth.depthWrite = 0;
    noDepth.depthFunc = kFuncDisabled;
    device.SetDepthState(device.CreateDepthState(noDepth));
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    device.SetRasterState(device.CreateRasterState(raster));
}

// Draws the frame on `device` (display of width x height) and reads the display back.
inline FrameResult DrawFrame(GfxDevice& device, int32_t width, int32_t height)
{
    FrameResult result;
    device.BeginFrame();

    // The checker texture: opaque white and red cells of 4x4 texels.
    const TextureID texture = device.CreateTextureID();
    std::vector<uint8_t> texels(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            uint8_t* t = &texels[size_t(y * 8 + x) * 4];
            const bool white = ((x / 4) + (y / 4)) % 2 == 0;
            t[0] = 255;
            t[1] = t[2] = white ? 255 : 0;
            t[3] = 255;
        }
    device.UploadTexture2D(texture, 2, texels.data(), int32_t(texels.size()), 8, 8, 8, 1, 0);

    // A quad covering the middle half of the target, and a full-screen one.
    texturedquad::Quad quad(device, 0.5f), full(device);

    GpuProgramCreateParams quadParams, copyParams;
    GpuProgram* quadProgram = MakeProgram(device, texturedquad::kTintedProgram, quadParams);
    GpuProgram* copyProgram = MakeProgram(device, texturedquad::kSampleProgram, copyParams);
    result.programsSupported = quadProgram && quadProgram->IsSupported() && copyProgram && copyProgram->IsSupported();

    // The 4x multisampled target and the surface it resolves into.
    RenderSurfaceHandle msaa = device.CreateRenderColorSurface(0, width, height, 4, 1, 2, 8, 0);
    RenderSurfaceHandle msaaDepth = device.CreateRenderDepthSurface(0, width, height, 4, 1, 2, 92, 0);
    const TextureID resolvedID = device.CreateTextureID();
    RenderSurfaceHandle resolved = device.CreateRenderColorSurface(resolvedID, width, height, 1, 1, 2, 8, 0);

    RenderTargetSetup setup;
    setup.colorSurfaces[0] = msaa.object;
    setup.depthSurface = msaaDepth.object;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    device.SetRenderTargets(setup);
    device.SetViewport(RectInt(0, 0, width, height));
    const float clearColor[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    device.Clear(kGfxClearAll, clearColor, 1.0f, 0);

    GfxBlendState alpha;
    alpha.renderTarget[0].srcBlend = kBlendSrcAlpha;
    alpha.renderTarget[0].dstBlend = kBlendOneMinusSrcAlpha;
    device.SetBlendState(device.CreateBlendState(alpha));
    SetFlatDrawStates(device);

    ShaderPropertySheet quadSheet(kMemShader);
    quadSheet.SetVector(FastPropertyName("_Color"), Vector4f(1, 1, 1, 0.5f), 0);
    quadSheet.SetTextureID(FastPropertyName("_MainTex"), texture, 2, 0);
    if (quadProgram)
        DrawWithProgram(device, quadProgram, quadParams.parameters, quadSheet, quad);
    device.ResolveColorSurface(msaa.object, resolved.object);

    // Copy to the display.
    SetDisplayTarget(device);
    device.SetViewport(RectInt(0, 0, width, height));
    device.SetBlendState(device.CreateBlendState(GfxBlendState()));
    ShaderPropertySheet copySheet(kMemShader);
    copySheet.SetTextureID(FastPropertyName("_MainTex"), resolvedID, 2, 0);
    if (copyProgram)
        DrawWithProgram(device, copyProgram, copyParams.parameters, copySheet, full);

    result.pixels = ReadbackRGBA32(device, width, height);
    std::memcpy(&result.centerPixel, &result.pixels[(size_t(height / 2) * size_t(width) + size_t(width / 2)) * 4], 4);
    std::memcpy(&result.cornerPixel, &result.pixels[0], 4);
    device.PresentFrame();
    device.EndFrame();

    device.DestroyRenderSurface(msaa);
    device.DestroyRenderSurface(msaaDepth);
    device.DestroyRenderSurface(resolved);
    quad.Release(device);
    full.Release(device);
    device.DestroyGpuProgram(quadProgram);
    device.DestroyGpuProgram(copyProgram);
    device.DeleteTexture(texture);
    device.FreeTextureID(resolvedID);
    return result;
}
}
