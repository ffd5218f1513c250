// Sprite renderers drawn on the OpenGL ES device (Mesa llvmpipe) through their
// render nodes and the sprite batch callback: simple, sliced and tiled sprites,
// tinted and flipped, merged into one draw whose vertices carry the world
// position and the renderer's colour. The frame is checked by pixels and written
// as a PNG for a person to look at.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/2D/Renderer/SpriteRendererJobs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Transform/Transform.h"

TEST(SpriteGLES, SimpleSlicedAndTiledSpritesDrawTintedAndFlippedInOneBatch)
{
    gameobject_test::EnsureEngine();
    const int32_t size = 64;
    glestest::DeviceFixture fixture(3, size, size);
    GfxDevice& device = *fixture.device;
    SetTextureGfxDevice(&device);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    // Batched vertices arrive in world space (here: clip space) with the renderer's colour.
    Shader* shader = drawtest::LoadShader("Test/SpriteColor", drawtest::kVertexColorProgram, sizeof(drawtest::kVertexColorProgram) - 1);
    ASSERT_TRUE(shader->IsSupported());
    Material* material = Material::CreateMaterial(shader, 0);

    // One unit square sprite (32 pixels at 32 per unit) with 8-pixel borders.
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    texture->CreatePixelStorage(32, 32, kTexFormatRGBA32, 0, 1, 1);
    auto makeSprite = [&](Vector2f pivot) {
        Sprite* sprite = Object::Produce<Sprite>();
        sprite->SetRect(Rectf(0, 0, 32, 32));
        sprite->SetPixelsToUnits(32);
        sprite->SetPivot(pivot);
        sprite->SetBorder(Vector4f(8, 8, 8, 8));
        sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
        return sprite;
    };
    Sprite* centred = makeSprite(Vector2f(0.5f, 0.5f));
    Sprite* corner = makeSprite(Vector2f(0, 0));

    struct Piece
    {
        Sprite* sprite;
        SpriteDrawMode mode;
        Vector2f drawSize;
        Vector3f position;
        ColorRGBAf color;
        bool flipX;
    } pieces[] = {
        // Bottom left: a simple red sprite.
        {centred, kSpriteDrawModeSimple, {1, 1}, {-0.5f, -0.5f, 0}, {1, 0, 0, 1}, false},
        // Top right: a sliced green one sized 1 x 1.
        {centred, kSpriteDrawModeSliced, {1, 1}, {0.5f, 0.5f, 0}, {0, 1, 0, 1}, false},
        // Bottom right, upper half: a tiled blue strip 1 x 0.5.
        {centred, kSpriteDrawModeTiled, {1, 0.5f}, {0.5f, -0.25f, 0}, {0, 0, 1, 1}, false},
        // Top left: a yellow sprite whose pivot is its lower-left corner, flipped in x at the origin.
        {corner, kSpriteDrawModeSimple, {1, 1}, {0, 0, 0}, {1, 1, 0, 1}, true},
    };
    std::vector<GameObject*> objects;
    std::vector<SpriteRenderer*> renderers;
    for (const Piece& p : pieces)
    {
        const char* components[] = {"Transform", "SpriteRenderer"};
        GameObject& go = CreateGameObject("Piece", components, 2);
        go.QueryComponent<Transform>()->SetLocalPosition(p.position);
        SpriteRenderer* r = go.QueryComponent<SpriteRenderer>();
        r->SetSprite(p.sprite->GetInstanceID());
        r->SetDrawMode(p.mode);
        r->SetSize(p.drawSize);
        r->SetColor(p.color);
        r->SetFlipX(p.flipX);
        objects.push_back(&go);
        renderers.push_back(r);
    }
    RenderNodeQueue queue(kMemRenderer);
    PrepareSpriteRenderNodes(renderers.data(), renderers.size(), queue);
    ASSERT_EQ(queue.GetNodeCount(), 4u);

    drawtest::BeginDisplayFrame(device, size);
    ShaderPassContext context(kMemShader);
    EXPECT_GE(material->SetPass(0, context, device), 0);
    std::vector<RenderNodeBatchEntry> entries(4);
    for (uint32_t i = 0; i < 4; ++i)
        entries[i].nodeIndex = i;
    RenderNodeBatch batch;
    batch.entries = entries.data();
    batch.count = 4;
    batch.settings.dynamicBatching = true;
    const uint32_t positionAndColor = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
    queue.GetNode(0).drawBatchCallback(queue, batch, positionAndColor);
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
    device.EndFrame();
    queue.Clear(false);

    drawtest::SavePNG("sprites.png", pixels, size);
    drawtest::ExpectPixels(pixels, size, {
        {16, 16, 255, 0, 0}, {48, 48, 0, 255, 0}, {48, 24, 0, 0, 255}, {48, 8, 0, 0, 0}, {16, 48, 255, 255, 0}});

    for (GameObject* go : objects)
        DestroyObjectImmediate(go);
    DestroyObjectImmediate(centred);
    DestroyObjectImmediate(corner);
    DestroyObjectImmediate(texture);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    SetTextureGfxDevice(nullptr);
    SetShaderBlobRenderer(kGfxRendererNull);
}
