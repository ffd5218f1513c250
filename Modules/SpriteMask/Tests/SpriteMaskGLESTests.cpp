// A sprite mask on the OpenGL ES device (Mesa llvmpipe): its increment node
// writes the sprite's square into the stencil, a sprite visible inside the mask
// and one visible outside it then split the screen along the square, and the
// decrement node takes the mask out again. Checked by pixels, written as a PNG.
#include <gtest/gtest.h>

#include <vector>

#include "Modules/SpriteMask/SpriteMask.h"
#include "Runtime/2D/Renderer/SpriteRendererJobs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"

TEST(SpriteMaskGLES, MaskedSpritesShowOnlyInsideOrOutsideTheMaskShape)
{
    gameobject_test::EnsureEngine();
    const int32_t size = 64;
    glestest::DeviceFixture fixture(3, size, size);
    GfxDevice& device = *fixture.device;
    SetTextureGfxDevice(&device);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    // The device came up: the stencil states of masks and masked sprites are made.
    GfxDeviceInitializedCallbacks().Invoke();
    Shader* shader = drawtest::LoadShader("Test/MaskColor", drawtest::kVertexColorProgram, sizeof(drawtest::kVertexColorProgram) - 1);
    ASSERT_TRUE(shader->IsSupported());
    Material* material = Material::CreateMaterial(shader, 0);

    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    texture->CreatePixelStorage(32, 32, kTexFormatRGBA32, 0, 1, 1);
    // Positions reach the screen as they are: the mask's sprite is the middle square
    // (-0.5 .. 0.5), the masked sprites cover the screen (-1 .. 1).
    auto makeSprite = [&](float pixelsPerUnit) {
        Sprite* sprite = Object::Produce<Sprite>();
        sprite->SetRect(Rectf(0, 0, 32, 32));
        sprite->SetPixelsToUnits(pixelsPerUnit);
        sprite->SetPivot(Vector2f(0.5f, 0.5f));
        sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
        return sprite;
    };
    Sprite* small = makeSprite(32);
    Sprite* large = makeSprite(16);

    std::vector<GameObject*> objects;
    const char* maskComponents[] = {"Transform", "SpriteMask"};
    GameObject& maskObject = CreateGameObject("Mask", maskComponents, 2);
    objects.push_back(&maskObject);
    SpriteMask* mask = maskObject.QueryComponent<SpriteMask>();
    mask->m_Sprite = PPtr<Sprite>(small);
    mask->AwakeFromLoad(kDefaultAwakeFromLoad);
    std::vector<SpriteRenderer*> sprites;
    const struct
    {
        int32_t interaction;
        ColorRGBAf color;
    } masked[] = {{kSpriteMaskInteractionVisibleInside, {1, 0, 0, 1}}, {kSpriteMaskInteractionVisibleOutside, {0, 1, 0, 1}}};
    for (const auto& m : masked)
    {
        const char* components[] = {"Transform", "SpriteRenderer"};
        GameObject& go = CreateGameObject("Sprite", components, 2);
        objects.push_back(&go);
        SpriteRenderer* r = go.QueryComponent<SpriteRenderer>();
        r->SetSprite(large->GetInstanceID());
        r->SetColor(m.color);
        r->SetMaskInteraction(m.interaction);
        sprites.push_back(r);
    }

    RenderNodeQueue queue(kMemRenderer);
    RenderNodePrepareEntry entries[1];
    entries[0].renderer = mask;
    RenderNodePrepareContext context(queue);
    context.entries = entries;
    context.end = 1;
    GetRenderNodePrepareCallbacks(kRendererSpriteMask).mainThread(context);
    ASSERT_EQ(queue.GetNodeCount(), 2u);
    PrepareSpriteRenderNodes(sprites.data(), sprites.size(), queue);
    ASSERT_EQ(queue.GetNodeCount(), 4u);

    drawtest::BeginDisplayFrame(device, size);
    ShaderPassContext passContext(kMemShader);
    const uint32_t positionOnly = 1u << kShaderChannelVertex;
    const uint32_t positionAndColor = positionOnly | (1u << kShaderChannelColor);
    auto draw = [&](uint32_t node, uint32_t channels) {
        EXPECT_GE(material->SetPass(0, passContext, device), 0);
        queue.GetNode(node).drawCallback(queue, node, channels, 0);
    };
    // Back end of the range: the mask's square goes into the stencil; its colour is
    // cleared again (the built-in mask material writes no colour at all).
    draw(0, positionOnly);
    const float black[4] = {0, 0, 0, 1};
    device.Clear(kGfxClearColor, black, 1.0f, 0);
    draw(2, positionAndColor);
    draw(3, positionAndColor);
    // Front end: the mask comes out, a sprite visible inside it then draws nowhere.
    draw(1, positionOnly);
    device.Clear(kGfxClearColor, black, 1.0f, 0);
    draw(2, positionAndColor);
    std::vector<uint8_t> after = glestest::ReadPixels(device, size, size);
    device.EndFrame();

    drawtest::BeginDisplayFrame(device, size);
    draw(0, positionOnly);
    device.Clear(kGfxClearColor, black, 1.0f, 0);
    draw(2, positionAndColor);
    draw(3, positionAndColor);
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
    device.EndFrame();
    queue.Clear(false);

    drawtest::SavePNG("sprite-mask.png", pixels, size);
    drawtest::ExpectPixels(pixels, size, {{32, 32, 255, 0, 0}, {20, 44, 255, 0, 0}, {4, 4, 0, 255, 0}, {60, 32, 0, 255, 0}});
    drawtest::ExpectPixels(after, size, {{32, 32, 0, 0, 0}, {4, 4, 0, 0, 0}});

    for (GameObject* go : objects)
        DestroyObjectImmediate(go);
    // The masks' shared material, made for this test's device.
    DestroyObjectImmediate(SpriteMask::GetMaskMaterial());
    DestroyObjectImmediate(small);
    DestroyObjectImmediate(large);
    DestroyObjectImmediate(texture);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    GfxDeviceCleanupCallbacks().Invoke();
    SetTextureGfxDevice(nullptr);
    SetShaderBlobRenderer(kGfxRendererNull);
}
