#pragma once
// A run through the render-target operations on whichever device is the texture
// device: pooled temporary render textures cleared, a texture copied whole and by
// region into them, a 4x multisampled target resolved, each step read back as
// RGBA32. The GLES tests check the pixels; sedge-textures writes them as PNGs.
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ReadbackPixels.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureCopy.h"

namespace rendertargetscenario
{
struct Step
{
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // bottom row first
};

enum { kSize = 64, kFormatRGBA8 = 8 };

inline Step ReadBack(GfxDevice& device, const char* name)
{
    Step step;
    step.name = name;
    step.width = step.height = kSize;
    step.rgba = ReadbackRGBA32(device, kSize, kSize);
    return step;
}

// A 64 x 64 RGBA32 texture: red rises to the right, green upwards, blue 64.
inline Texture2D* MakeGradient(GfxDevice& device)
{
    Texture2D* t = Object::Produce<Texture2D>();
    t->Reset();
    t->CreatePixelStorage(kSize, kSize, kTexFormatRGBA32, 0, 1, 1);
    uint8_t* p = t->GetWritableImageData(0);
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x, p += 4)
        {
            p[0] = uint8_t(x * 4);
            p[1] = uint8_t(y * 4);
            p[2] = 64;
            p[3] = 255;
        }
    t->UploadToDevice(device);
    return t;
}

// An empty 64 x 64 RGB565 texture with nearest filtering, on the device: the target
// of the format-conversion steps.
inline Texture2D* MakeEmptyRGB565(GfxDevice& device)
{
    Texture2D* t = Object::Produce<Texture2D>();
    t->Reset();
    t->CreatePixelStorage(kSize, kSize, kTexFormatRGB565, 0, 1, 1);
    t->GetSettings().m_FilterMode = kTexFilterNearest;
    t->UploadToDevice(device);
    return t;
}

// Needs the texture device, the render-texture map and the pool.
inline std::vector<Step> Run(GfxDevice& device)
{
    std::vector<Step> steps;
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    Texture2D* gradient = MakeGradient(device);

    RenderTexture* a = pool.GetTempBufferBySize(kSize, kSize, 0, kFormatRGBA8, 0, 1);
    RenderTexture::SetActive(a);
    const float red[4] = {1, 0, 0, 1};
    device.Clear(kGfxClearColor, red, 1.0f, 0);
    steps.push_back(ReadBack(device, "01-clear-red"));


    RenderTexture* b = pool.GetTempBufferBySize(kSize, kSize, 0, kFormatRGBA8, 0, 1);
    CopyTexture(gradient, b);
    RenderTexture::SetActive(b);
    steps.push_back(ReadBack(device, "02-copy-whole"));

    CopyTexture(gradient, 0, 0, 0, 0, 32, 32, a, 0, 0, 16, 16);
    RenderTexture::SetActive(a);
    steps.push_back(ReadBack(device, "03-copy-region"));

    RenderTexture* msaa = pool.GetTempBufferBySize(kSize, kSize, 2, kFormatRGBA8, 0, 4);
    RenderTexture::SetActive(msaa);
    const float green[4] = {0, 1, 0, 1};
    device.Clear(kGfxClearColor | kGfxClearDepth, green, 1.0f, 0);
    RenderTexture* resolved = pool.GetTempBufferBySize(kSize, kSize, 0, kFormatRGBA8, 0, 1);
    RenderTexture::ResolveAntiAliasedSurface(msaa, resolved);
    RenderTexture::SetActive(resolved);
    steps.push_back(ReadBack(device, "04-msaa-resolve"));

    // Given back and asked for again: the newest free texture of the descriptor returns.
    pool.ReleaseTempBuffer(a);
    pool.ReleaseTempBuffer(b);
    RenderTexture* again = pool.GetTempBufferBySize(kSize, kSize, 0, kFormatRGBA8, 0, 1);
    RenderTexture::SetActive(again);
    steps.push_back(ReadBack(device, "05-pool-reuse"));

    RenderTexture::SetActive(nullptr);
    for (RenderTexture* t : {again, msaa, resolved})
        pool.ReleaseTempBuffer(t);
    DeleteObjectAndUnregister(gradient);
    return steps;
}
} // namespace rendertargetscenario
