// Sprite render nodes from sprite renderers in simple, sliced and tiled modes,
// the vertex writer (colour and flips baked in), and batching into few draws on
// the recording device.
#include <gtest/gtest.h>

#include "Runtime/2D/Renderer/SpriteRendererJobs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

namespace
{
struct SpriteJobsTest : texturetest::TextureDeviceTest
{
    Sprite* sprite = nullptr;
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        Texture2D* texture = Make<Texture2D>();
        texture->CreatePixelStorage(64, 64, kTexFormatRGBA32, 0, 1, 1);
        sprite = Make<Sprite>();
        sprite->SetRect(Rectf(0, 0, 64, 64));
        sprite->SetPixelsToUnits(64);
        sprite->SetPivot(Vector2f(0.5f, 0.5f));
        sprite->SetBorder(Vector4f(16, 16, 16, 16));
        sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
        sprite->GetRenderData().textureRect = Rectf(0, 0, 64, 64);
    }
    SpriteRenderer* Renderer(SpriteDrawMode mode = kSpriteDrawModeSimple, Vector2f size = Vector2f(1, 1))
    {
        const char* components[] = {"SpriteRenderer"};
        GameObject& go = CreateGameObject("Token", components, 1);
        created.push_back(go.GetInstanceID());
        SpriteRenderer* r = go.QueryComponent<SpriteRenderer>();
        r->SetSprite(sprite->GetInstanceID());
        r->SetSize(size);
        r->SetDrawMode(mode);
        return r;
    }
    dynamic_array<SpriteNodeData> Nodes(std::initializer_list<SpriteRenderer*> renderers)
    {
        std::vector<SpriteRenderer*> list(renderers);
        dynamic_array<SpriteNodeData> nodes(kMemTempAlloc);
        PrepareSpriteRenderNodes(list.data(), list.size(), nodes);
        return nodes;
    }
    static void Release(dynamic_array<SpriteNodeData>& nodes)
    {
        for (SpriteNodeData& n : nodes)
            ReleaseSpriteRenderNode(n);
    }
};

constexpr uint32_t kPosColorUv = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);

struct Vertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
static_assert(sizeof(Vertex) == 24, "position, colour, uv packed");
} // namespace

TEST_F(SpriteJobsTest, NodesCarryTheGeometryOfEachDrawMode)
{
    SpriteRenderer* simple = Renderer();
    SpriteRenderer* sliced = Renderer(kSpriteDrawModeSliced, Vector2f(3, 2));
    SpriteRenderer* tiled = Renderer(kSpriteDrawModeTiled, Vector2f(2.5f, 1));
    dynamic_array<SpriteNodeData> nodes = Nodes({simple, sliced, tiled});
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].mesh->m_VertexData.GetVertexCount(), 4u);
    EXPECT_EQ(nodes[1].mesh->m_VertexData.GetVertexCount(), 36u); // nine cells
    // Tiled 2.5 x 1 with 0.25 borders: middle 2 / 0.5 = 4 tiles wide, 0.5 / 0.5 = 1 high.
    EXPECT_EQ(nodes[2].mesh->m_VertexData.GetVertexCount(), 4u * (1 + 4 + 1) * (1 + 1 + 1));
    EXPECT_EQ(nodes[1].mesh, sliced->GetTiledMesh());
    // A node keeps its mesh after the renderer rebuilt its own.
    const SharedMeshData* held = nodes[1].mesh;
    sliced->SetSize(Vector2f(5, 5));
    EXPECT_NE(sliced->GetTiledMesh(), held);
    EXPECT_EQ(held->m_VertexData.GetVertexCount(), 36u);
    Release(nodes);
}

TEST_F(SpriteJobsTest, VertexWriterBakesColourAndFlips)
{
    SpriteRenderer* renderer = Renderer();
    renderer->SetColor(ColorRGBAf(1, 0, 0, 0.5f));
    renderer->SetFlipX(true);
    dynamic_array<SpriteNodeData> nodes = Nodes({renderer});
    ASSERT_EQ(nodes.size(), 1u);
    VertexChannelsInfo layout;
    ASSERT_EQ(BuildSpriteVertexLayout(kPosColorUv, layout), sizeof(Vertex));
    Vertex out[4];
    Matrix4x4f m;
    m.SetTranslate(Vector3f(10, 0, 0));
    ASSERT_EQ(WriteSpriteVertices(*nodes[0].mesh, m, kSpriteMirrorX, ColorRGBA32(255, 0, 0, 128), kPosColorUv,
        reinterpret_cast<uint8_t*>(out)), 4u);
    // Vertex 0 is the lower-left corner (-0.5, -0.5): mirrored to x = +0.5, then moved.
    EXPECT_FLOAT_EQ(out[0].position.x, 10.5f);
    EXPECT_FLOAT_EQ(out[0].position.y, -0.5f);
    EXPECT_EQ(out[0].color.a, 128);
    EXPECT_EQ(out[0].color.r, 255);
    EXPECT_FLOAT_EQ(out[2].uv.x, 1.0f);
    Release(nodes);
}

TEST_F(SpriteJobsTest, SmallSpritesAreBatchedIntoOneDraw)
{
    std::vector<SpriteRenderer*> renderers;
    for (int i = 0; i < 100; ++i)
        renderers.push_back(Renderer());
    dynamic_array<SpriteNodeData> nodes(kMemTempAlloc);
    PrepareSpriteRenderNodes(renderers.data(), renderers.size(), nodes);
    ASSERT_EQ(nodes.size(), 100u);
    device->ClearLog();
    EXPECT_EQ(DrawSpriteRenderNodesBatched(*device, nodes.data(), nodes.size(), kPosColorUv, true, 2), 1);
    const std::vector<std::string> draws = Lines("DrawBuffers");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find("count=600"), std::string::npos) << draws[0];
    EXPECT_NE(draws[0].find("vcount=400"), std::string::npos) << draws[0];
    // The second sprite's indices are offset by the first's four vertices.
    const DynamicVBOChunkState& chunk = device->GetOrCreateDynamicVBO().GetChunkState();
    const uint8_t* ib = device->GetBufferData(chunk.indexBuffer);
    ASSERT_NE(ib, nullptr);
    uint16_t second[6];
    std::memcpy(second, ib + chunk.indexOffset + 12, sizeof(second));
    EXPECT_EQ(second[0], 4);

    // Without batching, one draw per sprite.
    device->ClearLog();
    EXPECT_EQ(DrawSpriteRenderNodesBatched(*device, nodes.data(), 3, kPosColorUv, false), 3);
    EXPECT_EQ(Lines("DrawBuffers").size(), 3u);
    Release(nodes);
}

TEST_F(SpriteJobsTest, BatchesSplitOnMaskInteractionAndLargeSprites)
{
    SpriteRenderer* a = Renderer();
    SpriteRenderer* b = Renderer();
    SpriteRenderer* large = Renderer(kSpriteDrawModeTiled, Vector2f(12, 12)); // 4 * 26 * 26 vertices
    SpriteRenderer* c = Renderer();
    dynamic_array<SpriteNodeData> nodes = Nodes({a, b, large, c});
    ASSERT_EQ(nodes.size(), 4u);
    nodes[1].maskInteraction = 1;
    device->ClearLog();
    EXPECT_EQ(DrawSpriteRenderNodesBatched(*device, nodes.data(), nodes.size(), kPosColorUv, true), 4);
    EXPECT_EQ(Lines("DrawBuffers").size(), 4u);
    Release(nodes);
}

TEST_F(SpriteJobsTest, IncompleteMeshesAndRegistration)
{
    SpriteRenderer* renderer = Renderer();
    EXPECT_FALSE(SpriteRenderer::RegisterTiledRenderData(*renderer));
    EXPECT_TRUE(console.Contains("Attempt to insert 9Slice RenderData twice"));
    const size_t before = SpriteRenderer::GetTiledRenderDataCount();
    Destroy(renderer->GetGameObjectInstanceID());
    EXPECT_EQ(SpriteRenderer::GetTiledRenderDataCount(), before - 1);

    // A renderer without a sprite gives no node and no message.
    const char* components[] = {"SpriteRenderer"};
    GameObject& go = CreateGameObject("Empty", components, 1);
    created.push_back(go.GetInstanceID());
    console.Clear();
    EXPECT_TRUE(Nodes({go.QueryComponent<SpriteRenderer>()}).empty());
    EXPECT_FALSE(console.Contains("Incomplete"));
}
