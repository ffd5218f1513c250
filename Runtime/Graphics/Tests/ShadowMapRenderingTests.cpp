// Shadow-map drawing on the recording device: the cascades of a directional
// light in their tiles (the single cascade with its inset scissor), the six
// faces of a point light, the spot view and its bias per device, the casters of
// each split in key order with two-sided casters unculled and particle systems
// without normal bias; the sort key's bits and the receivers' cascade globals.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/PerLightShaderState.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/ShadowMapPreparation.h"
#include "Runtime/Camera/ShadowMapRendering.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GfxDevice/Tests/TexturedQuad.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/SharedMaterialData.h"

namespace
{
// The draw callback is a plain function with no pointer to the fixture, so it reaches the
// fixture's list through this global. SetUp sets it and TearDown clears it.
std::vector<std::string>* g_Draws = nullptr;
// Both values start at -1, which none of the expected biases equals, so a test cannot pass on a
// value that no draw has written.
float g_LastNormalBias = -1.0f;
float g_LastBias = -1.0f;

// Each draw leaves "D<node>" with the forced cull mode and the bias's z in the log.
void RecordDraw(RenderNodeQueue&, uint32_t nodeIndex, uint32_t, int32_t)
{
    GfxDevice& device = MainGfxDevice();
    int slot = -1;
    // The bias is read back from the device at the moment of the draw, so it shows what this
    // caster gets and not what the header asked for.
    GetBuiltinVectorPropertyIndex("sedge_LightShadowBias", slot);
    const float z = device.GetBuiltinParamValuesForWrite().vectors[slot].z;
    g_LastNormalBias = z;
    g_LastBias = device.GetBuiltinParamValuesForWrite().vectors[slot].x;
    // The suffix n marks a normal bias other than zero: node 3 gives "D3n" with one and "D3"
    // without.
    const std::string name = "D" + std::to_string(nodeIndex) + (z == 0.0f ? "" : "n");
    if (g_Draws != nullptr)
        g_Draws->push_back(name);
    // The name also goes into the device log, where Sequence can place the draw among the
    // viewport, scissor and cull calls; the list in g_Draws keeps just the order of draws.
    device.BeginDebugGroup(("Caster " + name).c_str());
    device.EndDebugGroup("Caster");
}

// Owns one material, one light and a render queue. A test adds nodes with Caster, makes a header
// with Header, draws it with Render and then reads the draws or the device log. It gives the map
// and the header back itself.
struct ShadowMapRenderingTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        g_Draws = &draws;
        // The shadow caster light mode tag is what lets the pass collection find a pass in this
        // shader.
        Shader* caster = drawtest::LoadShader("Test/ShadowCaster", texturedquad::kSampleProgram.c_str(),
            texturedquad::kSampleProgram.size(), {}, ShaderTagMap{{ShaderTags::kLightMode, ShaderTags::kShadowCaster}});
        Material* material = Material::CreateMaterial(caster, 0);
        // The material goes before its shader.
        created.push_back(material->GetInstanceID());
        created.push_back(caster->GetInstanceID());
        // This reference is the fixture's own and is released in TearDown; the nodes point at it
        // without adding any.
        shared = material->AcquireSharedDataForRender(*device);
        ASSERT_NE(nullptr, shared);
        slot = RenderNodeMaterial{shared, -1};
        light = SharedLightData::Create(kMemDefault);
        ASSERT_NE(nullptr, GetRenderBufferManager());
    }
    void TearDown() override
    {
        g_Draws = nullptr;
        // The nodes borrow the fixture's one material reference.
        for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
        {
            // The array is the fixture's slot member, not one made for the node, so nodes are
            // detached from it before the queue is cleared.
            queue.GetNode(i).materials = nullptr;
            queue.GetNode(i).materialCount = 0;
        }
        queue.Clear(false);
        // SetUp may have stopped at an assertion, so either pointer can still be null here.
        if (shared != nullptr)
            shared->Release();
        if (light != nullptr)
            light->Release();
        // Frees the pooled shadow maps before the base fixture is torn down.
        GetRenderBufferManager()->CleanupAll();
        TextureDeviceTest::TearDown();
    }
    // A caster z in front of the split views (they look down -z), drawn into the
    // splits of the mask; one mesh for all, so depth orders them.
    uint32_t Caster(float z, uint8_t mask, uint32_t flags = 0, uint32_t kind = 0)
    {
        // Nodes are appended, so the first caster of a test is node 0, the next node 1, and these
        // are the numbers in the draw names.
        const uint32_t index = queue.GetNodeCount();
        queue.ResizeNodes(index + 1);
        // Taken after the resize, which may move the nodes.
        RenderNode& node = queue.GetNode(index);
        node.worldAABB = AABB(Vector3f(0, 0, -z), Vector3f(1, 1, 1));
        node.materials = &slot;
        node.materialCount = 1;
        node.rendererFlags = flags;
        node.nodeKind = kind;
        // Type key, material and sub-mesh are the same for all casters, so the sort keys differ by
        // depth and by the two-sided flag.
        node.typeSortKey = 7;
        node.drawCallback = &RecordDraw;
        // Bit i of the mask puts the caster into split i: a cascade, a cube face, or bit 0 for the
        // spot view.
        EXPECT_TRUE(CollectShadowCasterPasses(queue, index, mask, list));
        return index;
    }
    // A header drawn by hand: an orthographic view down +z for every split.
    ShadowMapJobHeader* Header(int32_t type, int32_t cascades)
    {
        ShadowCullData camera;
        ShadowMapJobHeader* h = SEDGE_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(*light, camera);
        // The type is set on the header, not on the light, so one light serves directional, point
        // and spot maps.
        h->lightType = type;
        h->format = kShadowMapFormatShadowAuto;
        h->depthMode = 1;
        h->width = h->height = 64;
        h->cube = type == kLightPoint ? 1 : 0;
        h->shadowBias = 0.05f;
        h->normalBias = 0.4f;
        h->range = 10.0f;
        h->cascadeCount = cascades;
        // Four cascades give two columns and two rows, so the 64 x 64 map splits into tiles of 32
        // x 32; one cascade keeps the whole map as its tile.
        GetShadowAtlasLayout(cascades, h->atlasColumns, h->atlasRows);
        h->tileWidth = h->width / h->atlasColumns;
        h->tileHeight = h->height / h->atlasRows;
        Matrix4x4f projection;
        // The depth range from -100 to 100 holds every caster that the tests place, so none is
        // lost by clipping.
        projection.SetOrtho(-10, 10, -10, 10, -100, 100);
        for (int i = 0; i < kMaxShadowCascades; ++i)
        {
            // Splits at or past the count are invalid, so a caster in such a split is not drawn
            // even when its mask names it.
            h->splits[i].valid = i < cascades;
            h->splits[i].projection = projection;
            // The two sides differ so that a test can tell which one scales the normal bias.
            h->splits[i].texelSize = Vector2f(0.5f, 0.25f);
        }
        for (int f = 0; f < 6; ++f)
            h->faceProjections[f] = projection;
        h->spotProjection = projection;
        return h;
    }
    RenderTexture* Render(ShadowMapJobHeader& header)
    {
        // The log and the list are emptied first, so a test that renders in a loop sees one map at
        // a time. The map returned comes from the pool and goes back through Release.
        device->ClearLog();
        draws.clear();
        return RenderShadowMap(header, list, queue, *GlobalShaderPassContext, 0);
    }
    // Targets, clears, viewports, scissors, cull modes and draws in call order.
    std::string Sequence() const
    {
        std::string out;
        // rfind with position 0 tests for a prefix. The fixed numbers in substr are prefix lengths
        // with the space, such as 12 for "SetViewport ", so a change to the log's wording has to
        // be followed here.
        for (const std::string& line : device->GetLog())
        {
            // Cuts the face number out from behind "face=" up to the next space: "face=3 " gives
            // "T3 ".
            if (line.rfind("SetRenderTargets", 0) == 0)
                out += "T" + line.substr(line.find("face=") + 5, line.find(' ', line.find("face=")) - line.find("face=") - 5) + " ";
            else if (line.rfind("Clear ", 0) == 0)
                out += "C ";
            else if (line.rfind("SetViewport", 0) == 0)
                out += "V" + line.substr(12) + " ";
            else if (line.rfind("SetScissorRect", 0) == 0)
                out += "S" + line.substr(15) + " ";
            else if (line.rfind("DisableScissor", 0) == 0)
                out += "s ";
            else if (line.rfind("SetForceCullMode", 0) == 0)
                out += "F" + line.substr(17) + " ";
            else if (line.rfind("BeginDebugGroup Caster ", 0) == 0)
                out += line.substr(23) + " ";
        }
        return out;
    }
    // The caster bias the last caster was drawn with.
    static float BiasX() { return g_LastBias; }
    // The caster bias left on the device.
    Vector4f BiasLeft() const
    {
        // The value still set after the map is done, whereas BiasX gives the one in force at the
        // last draw.
        int index = -1;
        GetBuiltinVectorPropertyIndex("sedge_LightShadowBias", index);
        return device->GetBuiltinParamValuesForWrite().vectors[index];
    }
    void Release(RenderTexture* map) { GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(map); }

    std::vector<std::string> draws;
    RenderNodeQueue queue{kMemTempAlloc};
    ShadowCasterDrawList list;
    SharedMaterialData* shared = nullptr;
    // Every node points at this one member, so it has to stay in place while nodes exist.
    RenderNodeMaterial slot = {};
    SharedLightData* light = nullptr;
};

std::string Draws(const std::vector<std::string>& draws)
{
    std::string out;
    for (const std::string& d : draws)
        out += d + " ";
    return out;
}
} // namespace

TEST_F(ShadowMapRenderingTest, FourCascadesDrawTheirCastersIntoTheirQuartersWithoutScissor)
{
    // The nodes are added at depths 5, 1 and 3, so drawing them in the order they were added would
    // not give the expected result.
    Caster(5, 0x1);   // node 0: cascade 0 only
    Caster(1, 0xF);   // node 1: every cascade
    Caster(3, 0xC);   // node 2: cascades 2 and 3
    ShadowMapJobHeader* header = Header(kLightDirectional, 4);
    RenderTexture* map = Render(*header);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(std::string("Shadowmap"), map->GetName());
    // Expected draws by cascade: nodes 1 and 0, then 1, then 1 and 2, then 1 and 2 again, seven in
    // all.
    const std::string sequence = Sequence();
    EXPECT_EQ(std::string::npos, sequence.find("S(")) << sequence;
    // Near to far in each cascade: the caster at z 1 before the one at z 5.
    EXPECT_EQ("D1n D0n D1n D1n D2n D1n D2n ", Draws(draws));
    // Looks for each quarter of the map as a viewport, in any order.
    for (const char* tile : {"V(0 0 32 32)", "V(32 0 32 32)", "V(0 32 32 32)", "V(32 32 32 32)"})
        EXPECT_NE(std::string::npos, sequence.find(tile)) << tile << " in " << sequence;
    // Set to -1 so that the zeros have to come from the device: the global depth bias must be back
    // at 0 when the map is done.
    float bias = -1, slope = -1;
    device->GetGlobalDepthBias(bias, slope);
    EXPECT_EQ(0.0f, bias);
    EXPECT_EQ(0.0f, slope);
    EXPECT_EQ(Vector4f(0, 0, 0, 0), BiasLeft());
    Release(map);
    header->Release();
}

TEST_F(ShadowMapRenderingTest, OneCascadeIsScissoredOnePixelInside)
{
    Caster(2, 0x1);
    Caster(4, 0x2);  // a second-cascade caster is not drawn
    ShadowMapJobHeader* header = Header(kLightDirectional, 1);
    RenderTexture* map = Render(*header);
    ASSERT_NE(nullptr, map);
    const std::string sequence = Sequence();
    // One search string fixes the calls and their order. The scissor starts at 1, 1 and is 62
    // wide, 64 less a pixel on each side, so the rim keeps its cleared depth. The scissor goes off
    // again after the last draw.
    EXPECT_NE(std::string::npos, sequence.find("V(0 0 64 64) S(1 1 62 62) F-1 D0n F-1 s ")) << sequence;
    EXPECT_EQ("D0n ", Draws(draws));
    Release(map);
    header->Release();
}

TEST_F(ShadowMapRenderingTest, PointLightClearsAndDrawsEachCubeFace)
{
    // 0x3F has the bits of all six faces.
    Caster(1, 0x3F);
    Caster(2, 0x05);  // faces 0 and 2
    ShadowMapJobHeader* header = Header(kLightPoint, 1);
    const bool depthRange = GetGraphicsCaps().openGLDepthRange;
    for (bool minusOneToOne : {false, true})
    {
        // Read while the map is drawn, so it is changed before Render; one header serves both
        // settings.
        GetGraphicsCaps().openGLDepthRange = minusOneToOne;
        RenderTexture* map = Render(*header);
        ASSERT_NE(nullptr, map);
        const std::string sequence = Sequence();
        // Each face is bound, given the full viewport and cleared before its draws, with nothing
        // else in between.
        for (int f = 0; f < 6; ++f)
            EXPECT_NE(std::string::npos, sequence.find("T" + std::to_string(f) + " V(0 0 64 64) C ")) << sequence;
        // Face 0 draws nodes 0 and 1, face 1 node 0, face 2 both again and faces 3 to 5 node 0,
        // eight draws. No name has an n: the header's normal bias of 0.4 is not applied to point
        // lights.
        EXPECT_EQ("D0 D1 D0 D0 D1 D0 D0 D0 ", Draws(draws));
        // Each face draws in a render job of its own.
        const auto log = device->GetLog();
        EXPECT_EQ(6, std::count(log.begin(), log.end(), "BeginDebugGroup Shadows.RenderJobPoint"));
        // The light's bias, twice over on a -1..1 clip depth.
        EXPECT_FLOAT_EQ(minusOneToOne ? 0.1f : 0.05f, BiasX());
        // A depth texture drawn next with the same caster passes gets no bias.
        EXPECT_EQ(Vector4f(0, 0, 0, 0), BiasLeft());
        Release(map);
    }
    GetGraphicsCaps().openGLDepthRange = depthRange;
    header->Release();
}

TEST_F(ShadowMapRenderingTest, SpotBiasDoublesOnGLDepthAndFlipsOnReversedDepth)
{
    Caster(1, 0x1);
    ShadowMapJobHeader* header = Header(kLightSpot, 1);
    const GraphicsCaps saved = GetGraphicsCaps();
    const struct
    {
        // A clip depth from -1 to 1 is twice as long as one from 0 to 1, so 0.05 becomes 0.1 to
        // shift by the same share. Reversed depth runs the other way, so the sign turns.
        bool minusOneToOne, reversed;
        float bias;
    } cases[] = {{false, false, 0.05f}, {true, false, 0.1f}, {false, true, -0.05f}};
    for (const auto& c : cases)
    {
        GetGraphicsCaps().openGLDepthRange = c.minusOneToOne;
        GetGraphicsCaps().usesReverseZ = c.reversed;
        RenderTexture* map = Render(*header);
        ASSERT_NE(nullptr, map);
        EXPECT_EQ("D0 ", Draws(draws));
        EXPECT_NE(std::string::npos, Sequence().find("C ")) << Sequence();
        EXPECT_FLOAT_EQ(c.bias, BiasX());
        EXPECT_EQ(Vector4f(0, 0, 0, 0), BiasLeft());
        Release(map);
    }
    // The caps are global, so both changed fields go back before the next test.
    GetGraphicsCaps().openGLDepthRange = saved.openGLDepthRange;
    GetGraphicsCaps().usesReverseZ = saved.usesReverseZ;
    header->Release();
}

TEST_F(ShadowMapRenderingTest, TwoSidedCastersDrawUnculledAndParticlesWithoutNormalBias)
{
    Caster(1, 0x1);                // one-sided mesh
    // The value 2 from bit 6 upwards, 128 in all, marks the caster as two-sided.
    Caster(2, 0x1, 2u << 6);       // two-sided
    Caster(3, 0x1, 0, 7);          // particle system
    ShadowMapJobHeader* header = Header(kLightDirectional, 1);
    RenderTexture* map = Render(*header);
    ASSERT_NE(nullptr, map);
    // Two-sided casters sort last (key bit 63); culling goes off just for them.
    const std::string sequence = Sequence();
    // Node 1 is nearer than node 2 (z 2 against z 3) and is still drawn after it, because bit 63
    // outweighs the depth bits. D2 lacks the n, so the particle system got a normal bias of 0.
    EXPECT_NE(std::string::npos, sequence.find("F-1 D0n D2 F0 D1n")) << sequence;
    // Searched from D1n onwards, because the F-1 before the first draw would satisfy a search from
    // the start. Culling must be back to unforced after the two-sided draws.
    EXPECT_NE(std::string::npos, sequence.find("F-1 ", sequence.find("D1n"))) << sequence;
    Release(map);
    header->Release();
}

TEST(ShadowMapRendering, SortKeyBits)
{
    RenderNode node;
    node.worldAABB = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // Wider than its field in the key: the low 15 bits are kept, so 0x18001 goes in as 0x0001. In
    // the same way the sub-mesh 0x105 goes in as 0x05.
    node.typeSortKey = 0x18001;
    SharedMaterialData* material = nullptr;
    ShadowCasterPassEntry entry;
    entry.material = material;
    entry.subMesh = 0x105;
    Matrix4x4f viewProjection;
    viewProjection.SetOrtho(-1, 1, -1, 1, -1, 3);  // z 0 maps to depth -0.5: clamped to 0
    const uint64_t key = MakeShadowCasterSortKey(node, entry, viewProjection);
    // The low 14 bits hold the depth, which is 0 here after clamping; without the clamp a negative
    // depth would spill into the other fields.
    EXPECT_EQ(0u, key & 0x3FFFu);
    EXPECT_EQ(0x05u, (key >> 16) & 0xFFu);
    EXPECT_EQ(0x0001u, (key >> 24) & 0x7FFFu);
    // With no material, no mirrored transform and no two-sided flag, nothing is set from bit 39
    // up.
    EXPECT_EQ(0u, key >> 39);
    node.transformType = kTransformMirrored;
    node.rendererFlags = 2u << 6;
    const uint64_t flipped = MakeShadowCasterSortKey(node, entry, viewProjection);
    // Mirrored nodes set bit 39 and two-sided ones bit 63, the top bit, so two-sided casters come
    // after all others whatever their depth.
    EXPECT_EQ(1u, (flipped >> 39) & 1u);
    EXPECT_EQ(1u, flipped >> 63);
    // A statically batched node keys by its first sub-mesh instead of depth and sub-mesh.
    node.staticBatchFirstSubMesh = 0x1234;
    // A count above zero makes the node statically batched. Setting it back to 0 further down
    // returns the key to depth, although the first sub-mesh stays set.
    node.staticBatchSubMeshCount = 2;
    const uint64_t batched = MakeShadowCasterSortKey(node, entry, viewProjection);
    EXPECT_EQ(0x1234u, batched & 0xFFFFu);
    EXPECT_EQ(0u, (batched >> 16) & 0xFFu);
    // Depth: far along the projection gives a larger key.
    node.staticBatchSubMeshCount = 0;
    // z -2 maps to a depth of 0.5, inside 0 to 1, so the depth bits must be above zero and within
    // their 14-bit maximum of 16383.
    node.worldAABB = AABB(Vector3f(0, 0, -2), Vector3f(1, 1, 1));
    const uint64_t far = MakeShadowCasterSortKey(node, entry, viewProjection) & 0x3FFFu;
    EXPECT_GT(far, 0u);
    EXPECT_LE(far, 16383u);

    // 7919 leaves 119 when divided by 200 and shares no factor with it, so the low parts are the
    // numbers 0 to 199, each once, in mixed order. Every odd i also sets bit 63, which must sort
    // last; a signed comparison would put those keys first.
    ShadowCasterSortKey keys[200];
    for (int i = 0; i < 200; ++i)
        keys[i] = ShadowCasterSortKey{uint64_t((i * 7919) % 200) | (uint64_t(i & 1) << 63), i, 0};
    SortShadowCasterKeys(keys, 200);
    for (int i = 1; i < 200; ++i)
        EXPECT_LE(keys[i - 1].key, keys[i].key);
}

TEST(ShadowMapRendering, DepthModeTwoOnlyWhereSupported)
{
    const struct
    {
        // Mode 2 is kept for renderers 2, 13 and 16 and drops to 1 for the others listed, the
        // unknown -1 included. Mode 1 is left as it is, even on a renderer that supports mode 2.
        int32_t mode, renderer, expected;
    } cases[] = {{2, 11, 1}, {2, 16, 2}, {2, 2, 2}, {2, 13, 2}, {2, 4, 1}, {2, 30, 1}, {1, 16, 1}, {2, -1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ResolveShadowMapDepthMode(c.mode, c.renderer)) << c.mode << " " << c.renderer;
}

TEST_F(ShadowMapRenderingTest, CascadeGlobalsAndShadowKeywords)
{
    Matrix4x4f worldToShadow[4];
    for (int i = 0; i < 4; ++i)
    {
        worldToShadow[i] = Matrix4x4f::identity;
        // Cascade i gets an x scale of 1, 2, 4 or 8. The scale sent to the shader is cascade 0's
        // divided by cascade i's, so y is 1 / 2 and w is 1 / 8.
        worldToShadow[i].Get(0, 0) = float(1 << i);
    }
    // Five borders make two vectors: the near ends are entries 0 to 3 and the far ends entries 1
    // to 4, so 20 is both the last near value and the third far one.
    const float distances[5] = {0.3f, 5, 10, 20, 40};
    const Vector4f spheres[4] = {Vector4f(0, 0, 1, 4), Vector4f(0, 0, 2, 9), Vector4f(0, 0, 3, 16), Vector4f(0, 0, 4, 25)};
    ShaderPassContext& context = *GlobalShaderPassContext;
    // A count of 1 selects the single cascade keyword, but the vectors are still filled from all
    // four entries.
    SetShadowCascadeShaderGlobals(worldToShadow, 1, distances, spheres, context);
    auto vector = [&](const char* name) {
        int index = -1;
        GetBuiltinVectorPropertyIndex(name, index);
        return device->GetBuiltinParamValuesForWrite().vectors[index];
    };
    EXPECT_FLOAT_EQ(0.3f, vector("_LightSplitsNear").x);
    EXPECT_FLOAT_EQ(20.0f, vector("_LightSplitsNear").w);
    EXPECT_FLOAT_EQ(40.0f, vector("_LightSplitsFar").w);
    EXPECT_FLOAT_EQ(25.0f, vector("sedge_ShadowSplitSqRadii").w);
    EXPECT_NEAR(0.5f, vector("sedge_ShadowCascadeScales").y, 1e-5f);
    EXPECT_NEAR(0.125f, vector("sedge_ShadowCascadeScales").w, 1e-5f);
    const int single = GetGlobalKeywordMap().Find("SHADOWS_SINGLE_CASCADE");
    // Find returns a negative index for a keyword that is not registered, which the calls below
    // could not use.
    ASSERT_GE(single, 0);
    EXPECT_TRUE(context.keywords.IsEnabled(single));
    // The keyword has to be switched off again with more cascades, or it would stay on from the
    // call before.
    SetShadowCascadeShaderGlobals(worldToShadow, 4, distances, spheres, context);
    EXPECT_FALSE(context.keywords.IsEnabled(single));
    // Every keyword in the range is switched on first, so the check after DisableShadowKeywords
    // shows that it cleared each one.
    for (int k = kLightKeywordShadowsDepth; k <= single; ++k)
        context.keywords.Enable(k);
    DisableShadowKeywords(context);
    for (int k = kLightKeywordShadowsDepth; k <= single; ++k)
        EXPECT_FALSE(context.keywords.IsEnabled(k)) << k;
}

TEST_F(ShadowMapRenderingTest, SoftShadowsWidenTheCascadeNormalBias)
{
    Caster(1, 0x1);
    ShadowMapJobHeader* header = Header(kLightDirectional, 1);
    // These three fields stay the same for all cases, so the shadow type and the device flag alone
    // decide the bias.
    header->useCascadedShadowMaps = true;
    header->qualityShadows = 2;
    header->qualityShadowDistance = 40.0f;
    const bool noSoft = GetGraphicsCaps().hasNoSoftShadows;
    // Normal bias 0.4 times the larger texel side 0.5.
    const struct
    {
        // 0.4 x 0.5 is 0.2 for hard shadows. Soft ones multiply that by 3.65, giving 0.73, unless
        // the device has no soft shadows; then they get the hard value.
        int32_t shadowType;
        bool deviceNoSoft;
        float bias;
    } cases[] = {{kShadowHard, false, 0.2f}, {kShadowSoft, false, 0.2f * 3.65f}, {kShadowSoft, true, 0.2f}};
    for (const auto& c : cases)
    {
        header->shadowType = c.shadowType;
        GetGraphicsCaps().hasNoSoftShadows = c.deviceNoSoft;
        // Reset for each case, so that a map without a draw cannot pass on the bias of the case
        // before.
        g_LastNormalBias = -1.0f;
        RenderTexture* map = Render(*header);
        ASSERT_NE(nullptr, map);
        EXPECT_FLOAT_EQ(c.bias, g_LastNormalBias) << c.shadowType << " " << c.deviceNoSoft;
        Release(map);
    }
    GetGraphicsCaps().hasNoSoftShadows = noSoft;
    header->Release();
}

TEST_F(ShadowMapRenderingTest, LightCommandBuffersRunAroundTheMapAndItsPasses)
{
    // Bits 0 to 3 are four cascades for the directional light but four of six faces for the point
    // light, whose last two faces draw nothing.
    Caster(1, 0x0F);
    RenderingCommandBuffer* buffer = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "light");
    // A viewport of 4 x 4 matches none of the map's tiles, so its line in the log shows that the
    // buffer really ran.
    buffer->SetViewport(0, 0, 4, 4);
    RenderingEvents& events = light->GetEvents();
    events.AddCommandBuffer(kLightEventBeforeShadowMap, buffer, 0xFFFFFFFFu);
    events.AddCommandBuffer(kLightEventAfterShadowMap, buffer, 0xFFFFFFFFu);
    // Passes: cascade 1 only (bit 64 << 1), and a cube face that a directional map never has.
    events.AddCommandBuffer(kLightEventBeforeShadowMapPass, buffer, 128u | 1u);
    // Just the cascade bit, so the point light gets a buffer before its face 0 but none after it.
    events.AddCommandBuffer(kLightEventAfterShadowMapPass, buffer, 128u);
    // The events hold the buffer from here on, so the test gives up its own reference.
    buffer->Release();
    const struct
    {
        int32_t type;
        int32_t cascades;
        const char* expected;
    } cases[] = {
        {kLightDirectional, 4,
            "BeforeShadowMap D0n BeforeShadowMapPass D0n AfterShadowMapPass D0n D0n AfterShadowMap "},
        {kLightPoint, 1, "BeforeShadowMap BeforeShadowMapPass D0 D0 D0 D0 AfterShadowMap "},
        {kLightSpot, 1, "BeforeShadowMap D0 AfterShadowMap "},
    };
    // Traced for four cascades: cascade 0 draws, cascade 1 draws between its two pass buffers,
    // then 2 and 3 draw. The spot light matches neither pass mask and shows just the two map
    // events.
    for (const auto& c : cases)
    {
        ShadowMapJobHeader* header = Header(c.type, c.cascades);
        RenderTexture* map = Render(*header);
        ASSERT_NE(nullptr, map);
        // The events whose buffer ran (its viewport shows it), and the caster draws.
        std::string order, group;
        for (const std::string& line : device->GetLog())
        {
            // The latest event name is kept and written out when the marker viewport follows, so
            // an event whose buffer did not run leaves no trace. 30 is the length of the prefix up
            // to and including the dot.
            if (line.rfind("BeginDebugGroup CommandBuffer.", 0) == 0)
                group = line.substr(30);
            else if (line == "SetViewport (0 0 4 4)")
                order += group + " ";
            else if (line.rfind("BeginDebugGroup Caster ", 0) == 0)
                order += line.substr(23) + " ";
        }
        EXPECT_EQ(c.expected, order) << c.type;
        Release(map);
        header->Release();
    }
    // A copy made for a light edit owns the buffers; the old record keeps copies that still run.
    SharedLightData* copy = SharedLightData::CreateCopy(*light, kMemDefault);
    // Four registrations of one buffer count as four, in the copy and in the light it was made
    // from.
    EXPECT_EQ(4, copy->GetEvents().CountCommandBuffers());
    EXPECT_EQ(4, light->GetEvents().CountCommandBuffers());
    copy->Release();
    // The light still has its buffers after the copy is released, and ClearEvents is what empties
    // it.
    light->ClearEvents();
    EXPECT_EQ(0, light->GetEvents().CountCommandBuffers());
}
