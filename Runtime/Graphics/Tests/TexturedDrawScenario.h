#pragma once
// A run of textured draws on whichever device is the texture device: the gradient
// sampled into a pooled render texture by a quad, converted to RGB565 on the GPU
// (the quad is the conversion's blit) and sampled back, and drawn over three
// texture widths with mirror wrapping across and clamping up. Each step is read
// back as RGBA32. The GLES tests check the pixels; sedge-textures writes PNGs.
#include <vector>

#include "Runtime/GfxDevice/Tests/TexturedQuad.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/RenderTargetScenario.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

namespace textureddrawscenario
{
using rendertargetscenario::Step;
using rendertargetscenario::kSize;

using texturedquad::Quad;

// What the conversion blit draws with (one run at a time).
struct Drawer
{
    GfxDevice* device = nullptr;
    Material* material = nullptr;
    Quad* quad = nullptr;
};
inline Drawer& CurrentDrawer()
{
    static Drawer drawer;
    return drawer;
}

// Samples the source over the whole target with the current quad.
inline bool DrawInto(Texture& source, RenderTexture& target)
{
    Drawer& d = CurrentDrawer();
    if (d.device == nullptr)
        return false;
    RenderTexture::SetActive(&target);
    d.device->SetViewport(RectInt(0, 0, target.GetDataWidth(), target.GetDataHeight()));
    d.material->SetTexture(FastPropertyName("_MainTex"), &source);
    ShaderPassContext context(kMemShader);
    if (d.material->SetPass(0, context, *d.device) < 0)
        return false;
    d.quad->Draw(*d.device);
    return true;
}

inline bool ConvertBlit(Texture& source, int32_t, RenderTexture& target, int32_t face)
{
    return face == -1 && DrawInto(source, target);
}

// Needs the texture device, the render-texture map and the pool.
inline std::vector<Step> Run(GfxDevice& device)
{
    std::vector<Step> steps;
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    Shader* shader = drawtest::LoadShader("Test/TextureSample", texturedquad::kSampleProgram.c_str(),
        texturedquad::kSampleProgram.size());
    Material* material = Material::CreateMaterial(shader, 0);
    Quad whole(device), three(device, 1.0f, -1.0f, 2.0f);
    CurrentDrawer() = Drawer{&device, material, &whole};
    SetTextureConvertBlit(&ConvertBlit);
    device.BeginFrame();
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    Texture2D* gradient = rendertargetscenario::MakeGradient(device);
    gradient->GetSettings().m_FilterMode = kTexFilterNearest;
    gradient->ApplySettings();

    RenderTexture* target = pool.GetTempBufferBySize(kSize, kSize, 0, rendertargetscenario::kFormatRGBA8, 0, 1);
    DrawInto(*gradient, *target);
    steps.push_back(rendertargetscenario::ReadBack(device, "06-textured-draw"));

    // RGBA32 to RGB565 on the GPU, then sampled back into the RGBA8 target.
    Texture2D* rgb565 = rendertargetscenario::MakeEmptyRGB565(device);
    const bool converted = ConvertTexture(gradient, 0, rgb565, 0);
    DrawInto(*rgb565, *target);
    steps.push_back(rendertargetscenario::ReadBack(device, converted ? "07-convert-rgb565" : "07-convert-failed"));

    // Texture coordinates -1 to 2: mirrored across, clamped up.
    gradient->GetSettings().m_WrapU = kTexWrapMirror;
    gradient->GetSettings().m_WrapV = kTexWrapClamp;
    gradient->ApplySettings();
    CurrentDrawer().quad = &three;
    DrawInto(*gradient, *target);
    steps.push_back(rendertargetscenario::ReadBack(device, "08-wrap-mirror-clamp"));

    RenderTexture::SetActive(nullptr);
    device.EndFrame();
    pool.ReleaseTempBuffer(target);
    SetTextureConvertBlit(nullptr);
    CurrentDrawer() = Drawer();
    whole.Release(device);
    three.Release(device);
    DeleteObjectAndUnregister(rgb565);
    DeleteObjectAndUnregister(gradient);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    SetShaderBlobRenderer(kGfxRendererNull);
    return steps;
}
} // namespace textureddrawscenario
