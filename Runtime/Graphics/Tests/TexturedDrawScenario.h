#pragma once
// A run of textured draws on whichever device is the texture device: the gradient
// sampled into a pooled render texture by a quad, converted to RGB565 on the GPU
// (the quad is the conversion's blit) and sampled back, and drawn over three
// texture widths with mirror wrapping across and clamping up. Each step is read
// back as RGBA32. The GLES tests check the pixels; sedge-textures writes PNGs.
#include <vector>

#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/RenderTargetScenario.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

namespace textureddrawscenario
{
using rendertargetscenario::Step;
using rendertargetscenario::kSize;

inline const char kQuadProgram[] = R"(
#ifdef VERTEX
#version 300 es
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main()
{
    uv = in_TEXCOORD0;
    gl_Position = vec4(in_POSITION0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform sampler2D _MainTex;
in vec2 uv;
out vec4 color;
void main()
{
    color = texture(_MainTex, uv);
}
#endif
)";

// A full-target quad with texture coordinates from `low` to `high` on both axes.
struct Quad
{
    GfxBuffer* vertices = nullptr;
    GfxBuffer* indices = nullptr;
    VertexDeclaration* declaration = nullptr;

    Quad(GfxDevice& device, float low, float high)
    {
        const float quad[20] = {-1, -1, 0, low, low, 1, -1, 0, high, low, 1, 1, 0, high, high, -1, 1, 0, low, high};
        const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
        GfxBufferDesc desc;
        desc.size = sizeof(quad);
        desc.stride = 20;
        desc.target = kGfxBufferTargetVertex;
        vertices = device.CreateBuffer(desc);
        device.UpdateBuffer(vertices, quad, 0);
        desc.size = sizeof(triangles);
        desc.stride = 2;
        desc.target = kGfxBufferTargetIndex;
        indices = device.CreateBuffer(desc);
        device.UpdateBuffer(indices, triangles, 0);
        VertexChannelsInfo layout {};
        layout.channels[kShaderChannelVertex].dimension = 3;
        layout.channels[kShaderChannelTexCoord0].offset = 12;
        layout.channels[kShaderChannelTexCoord0].dimension = 2;
        declaration = device.GetVertexDeclaration(layout);
    }
    void Draw(GfxDevice& device) const
    {
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangles;
        range.indexCount = 6;
        range.vertexCount = 4;
        const uint32_t stride = 20;
        GfxBuffer* buffers[1] = {vertices};
        device.DrawBuffers(indices, buffers, &stride, 1, &range, 1, declaration);
    }
    void Release(GfxDevice& device)
    {
        device.DeleteBuffer(vertices);
        device.DeleteBuffer(indices);
    }
};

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
    Shader* shader = drawtest::LoadShader("Test/TextureSample", kQuadProgram, sizeof(kQuadProgram) - 1);
    Material* material = Material::CreateMaterial(shader, 0);
    Quad whole(device, 0.0f, 1.0f), three(device, -1.0f, 2.0f);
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
    Texture2D* rgb565 = Object::Produce<Texture2D>();
    rgb565->Reset();
    rgb565->CreatePixelStorage(kSize, kSize, kTexFormatRGB565, 0, 1, 1);
    rgb565->GetSettings().m_FilterMode = kTexFilterNearest;
    rgb565->UploadToDevice(device);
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
