// The packed sprite shader drawing a sprite renderer on the OpenGL ES device over
// a known background. Sprite pictures keep straight alpha: a clear texel leaves
// the background whatever colour it holds, a half-clear one blends half of it.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/2D/Renderer/SpriteRendererJobs.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Tools/ShaderPacker/Tests/PackedGLESScene.h"
#include "Tools/ShaderPacker/Tests/PackedShaderTestSupport.h"

TEST(SpriteBlendGLES, StraightAlphaTexelsBlendOverTheBackground)
{
    const int32_t size = 64;
    packedtest::GLESScene scene(size);
    ASSERT_NE(nullptr, scene.fixture.device);
    GfxDevice& device = *scene.fixture.device;
    Shader* shader = scene.Keep(packedtest::PackAndLoad("Sprites-Default.shader"));
    ASSERT_TRUE(shader->IsSupported()) << glestest::Console();
    Material* material = scene.Keep(Material::CreateMaterial(shader, 0));

    // 2 x 2, nearest, bottom row first: red and white both clear, then white at half
    // alpha and opaque green. The clear texels hold colour, as a picture's edges do.
    Texture2D* texture = scene.Make<Texture2D>();
    ASSERT_TRUE(texture->CreatePixelStorage(2, 2, kTexFormatRGBA32, 0, 1, 1));
    const ColorRGBA32 texels[4] = {ColorRGBA32(255, 0, 0, 0), ColorRGBA32(255, 255, 255, 0),
        ColorRGBA32(255, 255, 255, 128), ColorRGBA32(0, 255, 0, 255)};
    texture->SetPixels32(0, texels, 4);
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);

    // One unit per texel around the middle: the sprite covers the screen.
    Sprite* sprite = scene.Keep(Object::Produce<Sprite>());
    sprite->SetRect(Rectf(0, 0, 2, 2));
    sprite->SetPixelsToUnits(1);
    sprite->SetPivot(Vector2f(0.5f, 0.5f));
    sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
    SpriteRenderer* renderer = scene.Make("Sprite", {"Transform", "SpriteRenderer"}).QueryComponent<SpriteRenderer>();
    renderer->SetSprite(sprite->GetInstanceID());
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(material->GetInstanceID(), 0);

    RenderNodeQueue queue(kMemRenderer);
    PrepareSpriteRenderNodes(&renderer, 1, queue);
    ASSERT_EQ(queue.GetNodeCount(), 1u);

    drawtest::BeginDisplayFrame(device, size);
    const float background[4] = {0, 64 / 255.0f, 128 / 255.0f, 1};
    device.Clear(kGfxClearColor, background, 1.0f, 0);
    device.SetProjectionMatrix(Matrix4x4f::identity);
    device.SetViewMatrix(Matrix4x4f::identity);
    ShaderPassContext context(kMemShader);
    EXPECT_GE(material->SetPass(0, context, device), 0);
    const uint32_t channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
    queue.GetNode(0).drawCallback(queue, 0, channels, 0);
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
    device.EndFrame();
    queue.Clear(false);
    drawtest::SavePNG("sprite-blend.png", pixels, size);

    // Clear texels: the background; half: (texel + background) / 2; opaque: the texel.
    drawtest::ExpectPixels(pixels, size, {{16, 16, 0, 64, 128}, {48, 16, 0, 64, 128}, {16, 48, 128, 160, 192},
        {48, 48, 0, 255, 0}});
}
