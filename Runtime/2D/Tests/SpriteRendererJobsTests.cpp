// Sprite render nodes from sprite renderers in simple, sliced and tiled modes,
// the vertex writer (colour and flips baked in), and batching into few draws on
// the recording device.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Runtime/2D/Common/SpriteRenderData.h"
#include "Runtime/2D/Renderer/SpriteRendererJobs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/Tests/InstancingTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

namespace
{
struct SpriteJobsTest : texturetest::TextureDeviceTest
{
    Sprite* sprite = nullptr;
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // The device's life as the engine runs it: initialised, then cleaned up.
        GfxDeviceInitializedCallbacks().Invoke();
        sprite = NewSprite();
    }
    Sprite* NewSprite()
    {
        Texture2D* texture = Make<Texture2D>();
        texture->CreatePixelStorage(64, 64, kTexFormatRGBA32, 0, 1, 1);
        Sprite* s = Make<Sprite>();
        s->SetRect(Rectf(0, 0, 64, 64));
        s->SetPixelsToUnits(64);
        s->SetPivot(Vector2f(0.5f, 0.5f));
        s->SetBorder(Vector4f(16, 16, 16, 16));
        s->GetRenderData().texture = PPtr<Texture2D>(texture);
        s->GetRenderData().textureRect = Rectf(0, 0, 64, 64);
        return s;
    }
    SpriteRenderer* Renderer(SpriteDrawMode mode = kSpriteDrawModeSimple, Vector2f size = Vector2f(1, 1),
        Sprite* of = nullptr)
    {
        const char* components[] = {"SpriteRenderer"};
        GameObject& go = CreateGameObject("Token", components, 1);
        created.push_back(go.GetInstanceID());
        SpriteRenderer* r = go.QueryComponent<SpriteRenderer>();
        r->SetSprite((of != nullptr ? of : sprite)->GetInstanceID());
        r->SetSize(size);
        r->SetDrawMode(mode);
        return r;
    }
    void TearDown() override
    {
        queue.Clear(false);
        // Nodes of renderers with empty material slots made the empty-slot material.
        Material::ReleaseEmptySlotMaterial();
        GfxDeviceCleanupCallbacks().Invoke();
        TextureDeviceTest::TearDown();
    }
    // Prepares the renderers' nodes into the queue (emptied first).
    void Nodes(std::initializer_list<SpriteRenderer*> renderers)
    {
        queue.Clear(false);
        std::vector<SpriteRenderer*> list(renderers);
        PrepareSpriteRenderNodes(list.data(), list.size(), queue);
    }
    SpriteRenderNodeData& Data(uint32_t node) { return *static_cast<SpriteRenderNodeData*>(queue.GetNode(node).customData); }
    // Draws nodes [0, count) as one run through the nodes' batch callback.
    void DrawRun(uint32_t count, uint32_t channels, bool batching, InstancingBatcher* instancing = nullptr)
    {
        std::vector<RenderNodeBatchEntry> entries(count);
        for (uint32_t i = 0; i < count; ++i)
            entries[i].nodeIndex = i;
        RenderNodeBatch batch;
        batch.entries = entries.data();
        batch.count = count;
        batch.settings.dynamicBatching = batching;
        batch.settings.instancing = instancing;
        queue.GetNode(0).drawBatchCallback(queue, batch, channels);
    }
    RenderNodeQueue queue{kMemRenderer};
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
    simple->SetColor(ColorRGBAf(1, 0.5f, 0.25f, 1));
    tiled->SetFlipY(true);
    Nodes({simple, sliced, tiled});
    ASSERT_EQ(queue.GetNodeCount(), 3u);
    EXPECT_EQ(Data(0).mesh->m_VertexData.GetVertexCount(), 4u);
    EXPECT_EQ(Data(0).mesh, &sprite->GetRenderData().GetMesh());
    EXPECT_EQ(Data(1).mesh->m_VertexData.GetVertexCount(), 36u); // nine cells
    // Tiled 2.5 x 1 with 0.25 borders: middle 2 / 0.5 = 4 tiles wide, 0.5 / 0.5 = 1 high.
    EXPECT_EQ(Data(2).mesh->m_VertexData.GetVertexCount(), 4u * (1 + 4 + 1) * (1 + 1 + 1));
    // The renderer draws its own render data, uploaded, with the sprite's texture.
    SpriteRenderData& tiledData = sliced->GetTiledRenderData();
    EXPECT_EQ(Data(1).mesh, &tiledData.GetMesh());
    EXPECT_FALSE(tiledData.needsUpload);
    EXPECT_EQ(tiledData.texture, sprite->GetRenderData().texture);
    EXPECT_EQ(Data(1).buffers.indexBuffer, tiledData.gpuBuffers.indexBuffer);
    EXPECT_NE(Data(1).buffers.indexBuffer, nullptr);
    EXPECT_EQ(Data(1).vertexFormat, tiledData.vertexFormat);
    // The node's fields: colour, flips, world matrix, bounds, callbacks and the renderer's sheet.
    EXPECT_EQ(Data(0).color[1], 0.5f);
    EXPECT_EQ(Data(2).flipY, 1);
    EXPECT_EQ(Data(2).flipX, 0);
    const RenderNode& node = queue.GetNode(1);
    EXPECT_EQ(node.rendererInstanceID, sliced->GetInstanceID());
    EXPECT_EQ(node.localAABB.GetExtent().x, 1.5f);
    // Switching to sliced kept the world size: the scale shrank to a third.
    EXPECT_NEAR(node.worldAABB.GetExtent().x, 0.5f, 1e-5f);
    EXPECT_EQ(node.drawCallback, GetSpriteRendererDrawCallback());
    EXPECT_EQ(node.batchFlag, 3u);
    ASSERT_NE(node.propertySheets, nullptr);
    EXPECT_TRUE(static_cast<ShaderPropertySheet*>(node.propertySheets)->HasProperty(FastPropertyName("_MainTex")));

    // A node keeps its mesh after the renderer rebuilt its own.
    const SharedMeshData* held = Data(1).mesh;
    sliced->SetSize(Vector2f(5, 5));
    EXPECT_NE(&sliced->GetTiledRenderData().GetMesh(), held);
    EXPECT_EQ(held->m_VertexData.GetVertexCount(), 36u);
    // The renderer's own fill gives the same node for the new size.
    EXPECT_EQ(FillSpriteRenderNode(*sliced, queue), 3);
    EXPECT_EQ(Data(3).mesh, &sliced->GetTiledRenderData().GetMesh());
    EXPECT_EQ(queue.GetNode(3).localAABB.GetExtent().x, 2.5f);
}

TEST_F(SpriteJobsTest, VertexWriterBakesColourAndFlips)
{
    SpriteRenderer* renderer = Renderer();
    renderer->SetColor(ColorRGBAf(1, 0, 0, 0.5f));
    renderer->SetFlipX(true);
    Nodes({renderer});
    ASSERT_EQ(queue.GetNodeCount(), 1u);
    const SpriteVertexLayout layout(kPosColorUv, *Data(0).mesh);
    ASSERT_EQ(layout.stride, sizeof(Vertex));
    Vertex out[4];
    Matrix4x4f m;
    m.SetTranslate(Vector3f(10, 0, 0));
    ASSERT_EQ(WriteSpriteVertices(*Data(0).mesh, m, kSpriteMirrorX, ColorRGBA32(255, 0, 0, 128), layout,
        reinterpret_cast<uint8_t*>(out)), 4u);
    // Vertex 0 is the lower-left corner (-0.5, -0.5): mirrored to x = +0.5, then moved.
    EXPECT_FLOAT_EQ(out[0].position.x, 10.5f);
    EXPECT_FLOAT_EQ(out[0].position.y, -0.5f);
    EXPECT_EQ(out[0].color.a, 128);
    EXPECT_EQ(out[0].color.r, 255);
    EXPECT_FLOAT_EQ(out[2].uv.x, 1.0f);
}

TEST_F(SpriteJobsTest, SmallSpritesAreBatchedIntoOneDraw)
{
    std::vector<SpriteRenderer*> renderers;
    for (int i = 0; i < 100; ++i)
        renderers.push_back(Renderer());
    PrepareSpriteRenderNodes(renderers.data(), renderers.size(), queue);
    ASSERT_EQ(queue.GetNodeCount(), 100u);
    // Each sprite at its own place, so the records of the batch (64 sprites each) show whose vertices they wrote.
    for (uint32_t i = 0; i < 100; ++i)
        queue.GetNode(i).worldMatrix.SetPosition(Vector3f(float(i), 0.0f, 0.0f));
    device->ClearLog();
    DrawRun(100, kPosColorUv, true);
    {
        const DynamicVBOChunkState& chunk = device->GetOrCreateDynamicVBO().GetChunkState();
        const uint8_t* vb = device->GetBufferData(chunk.vertexBuffer);
        ASSERT_NE(vb, nullptr);
        for (uint32_t k : {0u, 63u, 64u, 99u})
        {
            float x = 0.0f;
            for (uint32_t v = 0; v < 4; ++v)
            {
                Vertex vertex;
                std::memcpy(&vertex, vb + chunk.vertexOffset + (k * 4 + v) * sizeof(Vertex), sizeof(Vertex));
                x += vertex.position.x / 4.0f;
            }
            EXPECT_NEAR(x, float(k), 1e-4f) << "sprite " << k;
        }
    }
    // The run's shader values: the first node's sheet, then neutral colour and flip.
    const std::vector<std::string> sheets = Lines("SetShaderProperties");
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_NE(sheets[0].find("_MainTex"), std::string::npos) << sheets[0];
    EXPECT_NE(sheets[1].find("_RendererColor _Flip"), std::string::npos) << sheets[1];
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
    DrawRun(3, kPosColorUv, false);
    EXPECT_EQ(Lines("DrawBuffers").size(), 3u);
    // A single node through its own callback: one draw of its four vertices.
    device->ClearLog();
    queue.GetNode(5).drawCallback(queue, 5, kPosColorUv, 0);
    ASSERT_EQ(Lines("DrawBuffers").size(), 1u);
    EXPECT_NE(Lines("DrawBuffers")[0].find("vcount=4"), std::string::npos) << Lines("DrawBuffers")[0];
}

TEST_F(SpriteJobsTest, BatchesSplitOnMaskInteractionAndLargeSprites)
{
    SpriteRenderer* a = Renderer();
    SpriteRenderer* b = Renderer();
    SpriteRenderer* large = Renderer(kSpriteDrawModeTiled, Vector2f(12, 12)); // 4 * 26 * 26 vertices
    SpriteRenderer* c = Renderer();
    b->SetMaskInteraction(1);
    Nodes({a, b, large, c});
    ASSERT_EQ(queue.GetNodeCount(), 4u);
    EXPECT_EQ(Data(1).maskInteraction, 1);
    device->ClearLog();
    DrawRun(4, kPosColorUv, true);
    EXPECT_EQ(Lines("DrawBuffers").size(), 4u);
    // The masked sprite's draw tests the stencil, with the state kept for it.
    const std::vector<std::string> stencil = Lines("SetStencilState");
    ASSERT_EQ(stencil.size(), 1u);
    EXPECT_NE(stencil[0].find(" ref=1"), std::string::npos) << stencil[0];
    EXPECT_TRUE(Lines("CreateStencilState").empty());
}

// Renderers come and go on the loading and batch-delete threads as well as on the
// main thread: their records join and leave the tiled list from several threads.
TEST_F(SpriteJobsTest, TiledRecordsJoinAndLeaveFromSeveralThreads)
{
    const size_t before = SpriteRenderer::GetTiledRenderDataCount();
    const int kThreads = 4, kRecords = 64;
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&refused] {
            std::vector<std::unique_ptr<SpriteRenderData>> records;
            for (int i = 0; i < kRecords; ++i)
            {
                records.push_back(std::make_unique<SpriteRenderData>());
                if (!SpriteRenderer::RegisterTiledRenderData(*records.back()))
                    refused.fetch_add(1);
            }
            for (auto& record : records)
                SpriteRenderer::UnregisterTiledRenderData(*record);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(SpriteRenderer::GetTiledRenderDataCount(), before);
}

TEST_F(SpriteJobsTest, IncompleteMeshesAndRegistration)
{
    SpriteRenderer* renderer = Renderer();
    EXPECT_FALSE(SpriteRenderer::RegisterTiledRenderData(renderer->GetTiledRenderData()));
    EXPECT_TRUE(console.Contains("Attempt to insert 9Slice RenderData twice"));
    const size_t before = SpriteRenderer::GetTiledRenderDataCount();
    Destroy(renderer->GetGameObjectInstanceID());
    EXPECT_EQ(SpriteRenderer::GetTiledRenderDataCount(), before - 1);

    // A renderer without a sprite gives no node and no message.
    const char* components[] = {"SpriteRenderer"};
    GameObject& go = CreateGameObject("Empty", components, 1);
    created.push_back(go.GetInstanceID());
    console.Clear();
    Nodes({go.QueryComponent<SpriteRenderer>()});
    EXPECT_EQ(queue.GetNodeCount(), 0u);
    EXPECT_FALSE(console.Contains("Incomplete"));

    // A sprite whose mesh has two submeshes: a warning and no node.
    SpriteRenderer* twoParts = Renderer();
    sprite->PrepareRenderData(false);
    SpriteRenderData& rd = sprite->GetRenderData();
    rd.UnshareMeshData();
    rd.GetMeshForWriting().m_SubMeshes.push_back(rd.GetMesh().m_SubMeshes[0]);
    Nodes({twoParts});
    EXPECT_EQ(queue.GetNodeCount(), 0u);
    EXPECT_TRUE(console.Contains("Incomplete mesh data in Sprite. Please reimport or recreate the Sprite."));
    // The renderer's own fill gives none either, and warns about extra materials.
    EXPECT_EQ(FillSpriteRenderNode(*twoParts, queue), -1);
    twoParts->SetMaterialCount(2);
    EXPECT_EQ(FillSpriteRenderNode(*twoParts, queue), -1);
    EXPECT_TRUE(console.Contains("has more than 1 material attached to its SpriteRenderer"));
}

TEST_F(SpriteJobsTest, ReleasingTheLastNodeFreesTheMeshOfADestroyedRenderer)
{
    SpriteRenderer* renderer = Renderer(kSpriteDrawModeSliced, Vector2f(2, 2));
    Nodes({renderer});
    ASSERT_EQ(queue.GetNodeCount(), 1u);
    SharedMeshData* mesh = Data(0).mesh;
    EXPECT_EQ(mesh->GetRefCount(), 2);
    Destroy(renderer->GetGameObjectInstanceID());
    EXPECT_EQ(mesh->GetRefCount(), 1);
    queue.Clear(false); // the node's release drops the last reference (asan sees a leak otherwise)
    EXPECT_EQ(queue.GetNodeCount(), 0u);
}

TEST_F(SpriteJobsTest, DeviceCleanupDropsTiledBuffersAndExternalRenderData)
{
    ASSERT_TRUE(GfxDeviceCleanupCallbacks().IsRegistered(SpriteRenderer::CleanupGraphics));
    SpriteRenderer* simple = Renderer();
    SpriteRenderer* sliced = Renderer(kSpriteDrawModeSliced, Vector2f(3, 2));
    Nodes({simple, sliced});
    queue.Clear(false);
    SpriteRenderData& tiled = sliced->GetTiledRenderData();
    ASSERT_NE(tiled.gpuBuffers.indexBuffer, nullptr);
    ASSERT_FALSE(tiled.needsUpload);
    const int external[2] = {1, 2};
    simple->SetExternalRenderData(&external[0]);
    sliced->SetExternalRenderData(&external[1]);

    // What the device runs when it goes: no buffer of it is kept.
    GfxDeviceCleanupCallbacks().Invoke();
    EXPECT_EQ(tiled.gpuBuffers.indexBuffer, nullptr);
    EXPECT_TRUE(tiled.needsUpload);
    EXPECT_EQ(simple->GetExternalRenderData(), nullptr);
    EXPECT_EQ(sliced->GetExternalRenderData(), nullptr);

    // The next frame uploads the tiled mesh again.
    Nodes({sliced});
    ASSERT_EQ(queue.GetNodeCount(), 1u);
    EXPECT_NE(Data(0).buffers.indexBuffer, nullptr);
    EXPECT_FALSE(tiled.needsUpload);
}

namespace
{
// Gives a sprite's mesh `channel` stored in `format` x `dimension`, its bytes
// a pattern that starts at `seed` (none zero for seeds 1-15).
void SetPatternChannel(Sprite& s, int channel, uint8_t format, uint8_t dimension, uint8_t seed = 1)
{
    s.PrepareRenderData(false);
    SpriteRenderData& rd = s.GetRenderData();
    rd.UnshareMeshData();
    ChannelFormatList formats = kDefaultChannelFormats;
    formats[channel] = {format, dimension};
    VertexData& vd = rd.GetMeshForWriting().m_VertexData;
    vd.ResizePreservingData(vd.GetVertexCount(), 0, 1u << channel, kDefaultChannelOrder, formats);
    vd.ResizePreservingData(vd.GetVertexCount(), 1u << channel, 0, kDefaultChannelOrder, formats);
    const StridedChannel data = vd.GetChannelData(channel);
    for (uint32_t v = 0; v < vd.GetVertexCount(); ++v)
        for (uint32_t k = 0; k < ChannelSize(vd.GetChannel(channel)); ++k)
            data.data[v * data.stride + k] = uint8_t(seed + v * 16 + k);
    rd.needsUpload = true;
}
void AddColorChannel(Sprite& s, uint8_t format) { SetPatternChannel(s, kVertexChannelColor, format, 4); }

std::string Token(const std::string& line, const char* key)
{
    const size_t at = line.find(key);
    return at == std::string::npos ? std::string() : line.substr(at, line.find(' ', at) - at);
}
} // namespace

TEST_F(SpriteJobsTest, RunsBreakWhereTheVertexLayoutDiffers)
{
    enum { kNone = 255 };
    struct Case
    {
        const char* name;
        uint8_t outerColor, middleColor;  // kNone: no colour channel
    };
    const Case cases[] = {
        {"a colour channel only in the middle sprite", kNone, VertexFormat::UNorm8},
        {"colour bytes around colour floats", VertexFormat::UNorm8, VertexFormat::Float32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sprite* outer = NewSprite();
        Sprite* middle = NewSprite();
        if (c.outerColor != kNone)
            AddColorChannel(*outer, c.outerColor);
        AddColorChannel(*middle, c.middleColor);
        SpriteRenderer* a = Renderer(kSpriteDrawModeSimple, Vector2f(1, 1), outer);
        SpriteRenderer* b = Renderer(kSpriteDrawModeSimple, Vector2f(1, 1), middle);
        SpriteRenderer* d = Renderer(kSpriteDrawModeSimple, Vector2f(1, 1), outer);
        Nodes({a, b, d});
        ASSERT_EQ(queue.GetNodeCount(), 3u);
        device->ClearLog();
        DrawRun(3, kPosColorUv, true);
        EXPECT_EQ(Lines("DrawBuffers").size(), 3u);
        // Sprites of one layout still share a draw.
        Nodes({a, d, b});
        device->ClearLog();
        DrawRun(3, kPosColorUv, true);
        const std::vector<std::string> draws = Lines("DrawBuffers");
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_NE(draws[0].find("vcount=8"), std::string::npos) << draws[0];
    }
}

TEST_F(SpriteJobsTest, InstancedRunsDrawEachMeshFromItsOwnBuffers)
{
    ComputeInstancingCaps();
    GpuProgramParameters params = gfxtest::InstancedParams(500);
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params};
    InstancingBatcher batcher;
    batcher.Prepare(stages);
    SpriteRenderer* sliced = Renderer(kSpriteDrawModeSliced, Vector2f(3, 2));
    SpriteRenderer* tiled = Renderer(kSpriteDrawModeTiled, Vector2f(2.5f, 1));
    Nodes({Renderer(), Renderer(), Renderer(), sliced, tiled});
    ASSERT_EQ(queue.GetNodeCount(), 5u);
    // One key per mesh: the sprite's own, and each renderer's tiled one.
    EXPECT_EQ(queue.GetNode(0).typeSortKey, queue.GetNode(2).typeSortKey);
    EXPECT_NE(queue.GetNode(3).typeSortKey, queue.GetNode(0).typeSortKey);
    EXPECT_NE(queue.GetNode(4).typeSortKey, queue.GetNode(3).typeSortKey);

    device->ClearLog();
    DrawRun(5, kPosColorUv, true, &batcher);
    const std::vector<std::string> draws = Lines("DrawBuffers");
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_NE(draws[0].find("count=6 base=0 vfirst=0 vcount=4 inst=3/0"), std::string::npos) << draws[0];
    EXPECT_NE(draws[1].find("count=54 base=0 vfirst=0 vcount=36 inst=1/3"), std::string::npos) << draws[1];
    EXPECT_NE(draws[2].find("count=108 base=0 vfirst=0 vcount=72 inst=1/4"), std::string::npos) << draws[2];
    // Each mesh from its own index buffer, with a default stream for the colour it lacks.
    EXPECT_NE(Token(draws[0], "ib="), Token(draws[1], "ib="));
    EXPECT_NE(Token(draws[1], "ib="), Token(draws[2], "ib="));
    for (const std::string& draw : draws)
        EXPECT_NE(draw.find("/20]"), std::string::npos) << draw;
    // Nothing was written on the CPU: colour and flips are per-instance values.
    EXPECT_TRUE(Lines("DynamicVBO").empty());
    for (const std::string& line : Lines("SetShaderProperties"))
        EXPECT_EQ(line.find("_RendererColor"), std::string::npos) << line;
    queue.Clear(false);

    // A node without uploaded buffers gives no geometry.
    Nodes({Renderer()});
    SpriteRenderNodeData& data = Data(0);
    const SpriteMeshBuffers kept = data.buffers;
    data.buffers.indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    MeshBuffers buffers;
    DrawBuffersRange range;
    EXPECT_FALSE(GetSpriteNodeGeometry(queue.GetNode(0), *device, kPosColorUv, 0, declaration, buffers, range));
    data.buffers = kept;
    EXPECT_TRUE(GetSpriteNodeGeometry(queue.GetNode(0), *device, kPosColorUv, 0, declaration, buffers, range));
    EXPECT_NE(declaration, nullptr);
    EXPECT_EQ(range.indexCount, 6u);
}

TEST_F(SpriteJobsTest, WrittenVerticesKeepTheMeshsColourAndTextureCoordinateFormats)
{
    enum { kNone = 255 };
    struct Case
    {
        const char* name;
        uint8_t color, uv;    // stored formats; kNone: no colour channel
        const char* channels; // the declaration's colour and texture coordinate
        uint32_t stride;
    };
    const Case cases[] = {
        {"no colour, half texture coordinates", kNone, VertexFormat::Float16, "ch3=s0+12 f2 x4 ch4=s0+16 f1 x2", 20},
        {"colour bytes, float texture coordinates", VertexFormat::UNorm8, VertexFormat::Float32, "ch3=s0+12 f2 x4 ch4=s0+16 f0 x2", 24},
        {"colour floats, 16-bit normalised texture coordinates", VertexFormat::Float32, 4, "ch3=s0+12 f0 x4 ch4=s0+28 f4 x2", 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sprite* s = NewSprite();
        if (c.color != kNone)
            SetPatternChannel(*s, kVertexChannelColor, c.color, 4, 3);
        SetPatternChannel(*s, kVertexChannelTexCoord0, c.uv, 2, 5);
        SpriteRenderer* a = Renderer(kSpriteDrawModeSimple, Vector2f(1, 1), s);
        SpriteRenderer* b = Renderer(kSpriteDrawModeSimple, Vector2f(1, 1), s);
        a->SetColor(ColorRGBAf(1, 0, 0, 0.5f));
        b->SetColor(ColorRGBAf(1, 0, 0, 0.5f));
        Nodes({a, b});
        ASSERT_EQ(queue.GetNodeCount(), 2u);
        const VertexData& vd = Data(0).mesh->m_VertexData;
        // The bytes of vertex v: the mesh's own colour and texture coordinate as
        // stored, or the renderer's colour.
        auto check = [&](const uint8_t* out, uint32_t v) {
            // The renderer's tint, premultiplied by its alpha.
            const ColorRGBA32 tint(128, 0, 0, 128);
            if (c.color == kNone)
                EXPECT_EQ(std::memcmp(out + 12, &tint, 4), 0);
            else
                EXPECT_EQ(std::memcmp(out + 12, vd.GetChannelData(kVertexChannelColor).data +
                    v * vd.GetChannelData(kVertexChannelColor).stride, ChannelSize(vd.GetChannel(kVertexChannelColor))), 0);
            const ChannelInfo& uv = vd.GetChannel(kVertexChannelTexCoord0);
            const StridedChannel in = vd.GetChannelData(kVertexChannelTexCoord0);
            EXPECT_EQ(std::memcmp(out + c.stride - ChannelSize(uv), in.data + v * in.stride, ChannelSize(uv)), 0) << "vertex " << v;
        };
        auto written = [&]() {
            const DynamicVBOChunkState& chunk = device->GetOrCreateDynamicVBO().GetChunkState();
            const uint8_t* vb = device->GetBufferData(chunk.vertexBuffer);
            return vb != nullptr ? vb + chunk.vertexOffset : nullptr;
        };
        // One node: the declaration and the stride follow the mesh's formats.
        device->ClearLog();
        queue.GetNode(0).drawCallback(queue, 0, kPosColorUv, 0);
        const std::vector<std::string> declarations = Lines("CreateVertexDeclaration");
        ASSERT_EQ(declarations.size(), 1u);
        EXPECT_NE(declarations[0].find(std::string("ch0=s0+0 f0 x3 ") + c.channels), std::string::npos) << declarations[0];
        ASSERT_EQ(Lines("DrawBuffers").size(), 1u);
        EXPECT_NE(Lines("DrawBuffers")[0].find("/" + std::to_string(c.stride) + "]"), std::string::npos) << Lines("DrawBuffers")[0];
        const uint8_t* single = written();
        ASSERT_NE(single, nullptr);
        for (uint32_t v = 0; v < 4; ++v)
            check(single + v * c.stride, v);
        // A batch of both: the same layout, and the second sprite's vertices after the first's.
        device->ClearLog();
        DrawRun(2, kPosColorUv, true);
        ASSERT_EQ(Lines("DrawBuffers").size(), 1u);
        EXPECT_NE(Lines("DrawBuffers")[0].find("/" + std::to_string(c.stride) + "]"), std::string::npos) << Lines("DrawBuffers")[0];
        EXPECT_NE(Lines("DrawBuffers")[0].find("vcount=8"), std::string::npos) << Lines("DrawBuffers")[0];
        const uint8_t* batched = written();
        ASSERT_NE(batched, nullptr);
        for (uint32_t v = 0; v < 8; ++v)
            check(batched + v * c.stride, v % 4);
    }
}

TEST_F(SpriteJobsTest, MaskStencilStatesLiveWithTheDevice)
{
    // The fixture ran the device's initialise callbacks: one state per interaction.
    ASSERT_TRUE(GfxDeviceInitializedCallbacks().IsRegistered(CreateSpriteMaskStencilStates));
    const DeviceStencilState* first[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        first[i] = GetSpriteMaskStencilState(i);
        ASSERT_NE(first[i], nullptr) << i;
    }
    EXPECT_EQ(first[0]->sourceState.stencilEnable, 0);
    EXPECT_EQ(first[1]->sourceState.stencilFuncFront, kFuncLEqual);
    EXPECT_EQ(first[2]->sourceState.stencilFuncBack, kFuncGreater);
    EXPECT_EQ(GetSpriteMaskStencilState(3), nullptr);
    EXPECT_EQ(GetSpriteMaskStencilState(-1), nullptr);

    SpriteRenderer* masked = Renderer();
    masked->SetMaskInteraction(2);
    auto drawMasked = [&]() {
        Nodes({masked});
        device->ClearLog();
        queue.GetNode(0).drawCallback(queue, 0, kPosColorUv, 0);
        queue.Clear(false);
        return Lines("SetStencilState");
    };
    EXPECT_EQ(drawMasked().size(), 1u);
    EXPECT_TRUE(Lines("CreateStencilState").empty());
    // A node list drawn unbatched keeps the interaction as well.
    for (bool batching : {false, true})
    {
        Nodes({masked});
        device->ClearLog();
        RenderNodeBatchEntry entry;
        entry.nodeIndex = 0;
        EXPECT_EQ(DrawSpriteNodes(*device, queue, &entry, 1, kPosColorUv, batching, 1), 1);
        queue.Clear(false);
        EXPECT_EQ(Lines("SetStencilState").size(), 1u) << (batching ? "batched" : "unbatched");
    }

    // A device swap: the clean-up forgets the states of the old device, and the
    // new one draws without them until its own initialise callbacks ran.
    GfxDeviceCleanupCallbacks().Invoke();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(GetSpriteMaskStencilState(i), nullptr) << i;
    GfxDeviceRecording* old = device;
    device = new GfxDeviceRecording();
    SetMainGfxDevice(device);
    SetApiGfxDevice(device);
    SetTextureGfxDevice(device);
    EXPECT_TRUE(drawMasked().empty());
    device->ClearLog();
    GfxDeviceInitializedCallbacks().Invoke();
    EXPECT_EQ(Lines("CreateStencilState").size(), 3u);
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_NE(GetSpriteMaskStencilState(i), nullptr) << i;
        EXPECT_NE(GetSpriteMaskStencilState(i), first[i]) << i;
    }
    const std::vector<std::string> set = drawMasked();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_NE(set[0].find(" ref=1"), std::string::npos) << set[0];

    // States kept for another device are not used even without a clean-up.
    SetMainGfxDevice(old);
    SetApiGfxDevice(old);
    SetTextureGfxDevice(old);
    std::swap(device, old);
    EXPECT_TRUE(drawMasked().empty());
    GfxDeviceCleanupCallbacks().Invoke();
    delete old;
}

#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/Shaders/Material.h"

TEST_F(SpriteJobsTest, PreparedRunsFillNodesOrLeaveThemToTheMainThread)
{
    EXPECT_EQ(&PrepareSpriteRenderNodesJob, GetRenderNodePrepareCallbacks(kRendererSprite).job);
    SpriteRenderer* simple = Renderer();
    SpriteRenderer* skipped = Renderer();
    SpriteRenderer* tiled = Renderer(kSpriteDrawModeTiled, Vector2f(2.5f, 1));
    SpriteRenderer* withSlot = Renderer();
    for (SpriteRenderer* r : {simple, skipped, tiled})
        r->SetMaterialCount(0);
    withSlot->SetMaterialCount(1);  // an empty slot
    RenderNodePrepareEntry entries[4];
    entries[0] = {simple, 2, 0, 0.0f, 0};
    entries[1] = {skipped, 0, 0, 0.0f, kRenderNodeEntrySkip};
    entries[2] = {tiled, 0, 0, 0.0f, 0};
    entries[3] = {withSlot, 0, 0, 0.0f, 0};

    // Before anything is built a job leaves every renderer to the main thread.
    queue.Clear(false);
    queue.ResizeNodes(4);
    {
        RenderNodePrepareContext context(queue);
        context.entries = entries;
        context.end = 4;
        PrepareSpriteRenderNodesJob(context);
        EXPECT_EQ(0u, context.nextNode);
        EXPECT_EQ(3u, context.pendingNodes.size());
    }
    queue.Clear(false);

    // On the main thread every renderer with something to draw gets its node.
    {
        RenderNodePrepareContext context(queue);
        context.entries = entries;
        context.end = 4;
        PrepareSpriteRenderNodes(context);
        ASSERT_EQ(3u, context.nextNode);
        EXPECT_TRUE(context.pendingNodes.empty());
        EXPECT_EQ(tiled->GetInstanceID(), queue.GetNode(1).rendererInstanceID);
        EXPECT_EQ(&tiled->GetTiledRenderData().GetMesh(), Data(1).mesh);
        const RenderNode& slot = queue.GetNode(2);
        ASSERT_EQ(1, slot.materialCount);
        EXPECT_NE(nullptr, slot.materials[0].material);  // the empty-slot material's record
        EXPECT_EQ(-1, slot.materials[0].customRenderQueue);
        EXPECT_EQ(3u, slot.batchFlag);
    }
    queue.Clear(false);
    // In a job, once the sprite data and the tiling are built: the empty slot
    // still goes to the main thread.
    queue.Clear(false);
    queue.ResizeNodes(4);
    {
        RenderNodePrepareContext context(queue);
        context.entries = entries;
        context.end = 4;
        PrepareSpriteRenderNodesJob(context);
        EXPECT_EQ(4u, context.position);
        ASSERT_EQ(2u, context.nextNode);
        EXPECT_EQ(simple->GetInstanceID(), queue.GetNode(0).rendererInstanceID);
        EXPECT_EQ(2, queue.GetNode(0).lodMask);
        EXPECT_EQ(tiled->GetInstanceID(), queue.GetNode(1).rendererInstanceID);
        ASSERT_EQ(1u, context.pendingNodes.size());
        EXPECT_EQ(uint64_t(3) << 32, context.pendingNodes[0]);
    }
    queue.Clear(false);
}

// A job remembers the material it last looked up: each node must still take its
// own renderer's material, and a renderer whose material is gone goes to the main thread.
TEST_F(SpriteJobsTest, AJobsNodesTakeEachRenderersOwnMaterial)
{
    Material* a = Make<Material>();
    Material* b = Make<Material>();
    Material* gone = Make<Material>();
    a->SetCustomRenderQueue(3000);
    b->SetCustomRenderQueue(3100);
    for (Material* m : {a, b, gone})
        m->AcquireSharedDataForRender(*device)->Release();
    const int32_t goneID = gone->GetInstanceID();
    Material* const order[] = {a, a, b, nullptr, a, b, b};
    constexpr int kCount = int(sizeof(order) / sizeof(order[0]));
    RenderNodePrepareEntry entries[kCount];
    SpriteRenderer* renderers[kCount];
    for (int i = 0; i < kCount; ++i)
    {
        SpriteRenderer* r = renderers[i] = Renderer();
        r->SetMaterialCount(1);
        r->SetMaterial(order[i] != nullptr ? order[i]->GetInstanceID() : goneID, 0);
        entries[i] = {r, 0, 0, 0.0f, 0};
    }
    // The main thread builds the sprites' data first, as a frame's first draw does.
    queue.Clear(false);
    {
        RenderNodePrepareContext context(queue);
        context.entries = entries;
        context.end = kCount;
        PrepareSpriteRenderNodes(context);
        ASSERT_EQ(uint32_t(kCount), context.nextNode);
    }
    queue.Clear(false);
    TextureDeviceTest::Destroy(goneID);

    SharedMaterialData* recordA = a->TryAcquireSharedDataForRender();
    SharedMaterialData* recordB = b->TryAcquireSharedDataForRender();
    ASSERT_NE(nullptr, recordA);
    ASSERT_NE(nullptr, recordB);
    queue.ResizeNodes(kCount);
    {
        RenderNodePrepareContext context(queue);
        context.entries = entries;
        context.end = kCount;
        PrepareSpriteRenderNodesJob(context);
        ASSERT_EQ(uint32_t(kCount - 1), context.nextNode);
        ASSERT_EQ(1u, context.pendingNodes.size());
        EXPECT_EQ(uint64_t(3) << 32, context.pendingNodes[0]);
        uint32_t node = 0;
        for (int i = 0; i < kCount; ++i)
        {
            if (order[i] == nullptr)
                continue;
            const RenderNode& n = queue.GetNode(node++);
            SCOPED_TRACE(i);
            EXPECT_EQ(renderers[i]->GetInstanceID(), n.rendererInstanceID);
            ASSERT_EQ(1, n.materialCount);
            EXPECT_EQ(order[i] == a ? recordA : recordB, n.materials[0].material);
            EXPECT_EQ(order[i]->GetCustomRenderQueue(), n.materials[0].customRenderQueue);
        }
    }
    queue.Clear(false);
    recordA->Release();
    recordB->Release();
}

TEST_F(SpriteJobsTest, BatchJobsHoldTheirMeshesUntilWritten)
{
    std::vector<SpriteRenderer*> renderers;
    for (int i = 0; i < 3; ++i)
        renderers.push_back(Renderer());
    Nodes({renderers[0], renderers[1], renderers[2]});
    ASSERT_EQ(3u, queue.GetNodeCount());
    const SharedMeshData& mesh = *Data(0).mesh;
    const int32_t held = mesh.GetRefCount();
    // The batch takes a reference per sprite for its jobs and lets go once they wrote.
    device->ClearLog();
    DrawRun(3, kPosColorUv, true);
    ASSERT_EQ(1u, Lines("DrawBuffers").size());
    EXPECT_EQ(held, mesh.GetRefCount());
    queue.Clear(false);
    EXPECT_EQ(held - 3, mesh.GetRefCount());
}

#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

TEST_F(SpriteJobsTest, BatchesRecordedForTheRenderThreadOutliveTheirQueue)
{
    std::vector<SpriteRenderer*> renderers;
    for (int i = 0; i < 3; ++i)
        renderers.push_back(Renderer());
    Nodes({renderers[0], renderers[1], renderers[2]});
    ASSERT_EQ(3u, queue.GetNodeCount());
    RenderNodeBatchEntry entries[3];
    for (uint32_t i = 0; i < 3; ++i)
        entries[i].nodeIndex = i;
    const SharedMeshData* mesh = Data(0).mesh;
    const int32_t held = mesh->GetRefCount();
    {
        gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
        ASSERT_NE(nullptr, arrangement.Client());
        // The render thread writes the batch later: the queue lets its nodes go first.
        EXPECT_EQ(1, DrawSpriteNodes(*arrangement.device, queue, entries, 3, kPosColorUv, true, 2));
        queue.Clear(false);
        arrangement.Flush();
        const std::vector<std::string>& log = arrangement.Recording().GetLog();
        EXPECT_EQ(1, std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("DrawBuffers", 0) == 0; }));
    }
    SetMainGfxDevice(device);
    SetApiGfxDevice(device);
    EXPECT_EQ(held - 3, mesh->GetRefCount());
}
