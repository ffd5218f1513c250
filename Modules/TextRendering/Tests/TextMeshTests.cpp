#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Modules/TextRendering/Public/TextMesh.h"
#include "Modules/TextRendering/Tests/TextTestSupport.h"
#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

namespace
{
using TextRenderingPrivate::TextMesh;

struct TextMeshTest : texttest::TextTest
{
    // A game object with a transform, a mesh renderer and a text mesh.
    TextMesh* NewTextMesh(const char* text, int16_t anchor = 0, int16_t alignment = 0)
    {
        const char* names[] = {"Transform", "MeshRenderer", "TextMesh"};
        GameObject& go = CreateGameObject("Text", names, 3);
        created.push_back(go.GetInstanceID());
        TextMesh* t = go.QueryComponent<TextMesh>();
        t->m_Anchor = anchor;
        t->m_Alignment = alignment;
        t->SetText(text);
        return t;
    }
};

TEST_F(TextMeshTest, StoredFormRoundTripsInItsOrder)
{
    TextMesh* t = Make<TextMesh>();
    t->m_Text = "Hi";
    t->m_OffsetZ = 2.5f;
    t->m_CharacterSize = 0.25f;
    t->m_LineSpacing = 1.5f;
    t->m_Anchor = 4;
    t->m_Alignment = 2;
    t->m_TabSize = 8.0f;
    t->m_FontSize = 24;
    t->m_FontStyle = 3;
    t->m_RichText = false;
    t->m_Font = font;
    t->m_Color = ColorRGBA32(10, 20, 30, 40);
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*t);
    // The text mesh's own fields are the last 56 bytes: "Hi" padded to 8, then the
    // numbers, the flag padded to 4, the 12-byte font reference and the packed colour.
    ASSERT_GE(bytes.size(), 56u);
    const uint8_t* own = bytes.data() + bytes.size() - 56;
    int32_t length = 0;
    std::memcpy(&length, own, 4);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(own[4], 'H');
    int16_t anchor = 0;
    std::memcpy(&anchor, own + 20, 2);
    EXPECT_EQ(anchor, 4);
    EXPECT_EQ(own[36], 0); // rich text off
    uint32_t packed = 0;
    std::memcpy(&packed, own + 52, 4);
    EXPECT_EQ(packed, 0x281E140Au);

    TextMesh* copy = Make<TextMesh>();
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    EXPECT_EQ(copy->m_Text, core::string("Hi"));
    EXPECT_FLOAT_EQ(copy->m_OffsetZ, 2.5f);
    EXPECT_FLOAT_EQ(copy->m_CharacterSize, 0.25f);
    EXPECT_FLOAT_EQ(copy->m_LineSpacing, 1.5f);
    EXPECT_EQ(copy->m_Anchor, 4);
    EXPECT_EQ(copy->m_Alignment, 2);
    EXPECT_FLOAT_EQ(copy->m_TabSize, 8.0f);
    EXPECT_EQ(copy->m_FontSize, 24);
    EXPECT_EQ(copy->m_FontStyle, 3);
    EXPECT_FALSE(copy->m_RichText);
    EXPECT_EQ(copy->m_Font.GetInstanceID(), font->GetInstanceID());
    EXPECT_EQ(copy->m_Color, ColorRGBA32(10, 20, 30, 40));
}

TEST_F(TextMeshTest, ResetAndConstructionDefaults)
{
    TextMesh* t = Make<TextMesh>();
    EXPECT_TRUE(t->m_Text.empty());
    EXPECT_FLOAT_EQ(t->m_CharacterSize, 1.0f);
    EXPECT_FLOAT_EQ(t->m_LineSpacing, 1.0f);
    EXPECT_FLOAT_EQ(t->m_TabSize, 4.0f);
    EXPECT_EQ(t->m_Color, ColorRGBA32(255, 255, 255, 255));
    EXPECT_TRUE(t->m_RichText);
    EXPECT_EQ(t->m_FontSize, 0);
}

TEST_F(TextMeshTest, RandomDamageOfTheStoredFormNeverCrashes)
{
    TextMesh* t = Make<TextMesh>();
    t->m_Text = "Damage <b>AV</b>";
    t->m_Font = font;
    t->m_Anchor = 4;
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*t);
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        t->BuildTypeTree(builder);
    }
    const std::vector<uint8_t> valid(bytes.begin(), bytes.end());
    gameobject_test::LogCapture log;
    for (uint32_t round = 0; round < 200; ++round)
    {
        const std::vector<uint8_t> damaged = storage_tests::Damage(valid, 331 + round);
        TextMesh* d = Make<TextMesh>();
        storedlayouttest::ReadStoredByRound(round, *d, damaged.data(), damaged.size(), tree);
        d->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        d->GenerateMesh();
        EXPECT_LE(d->GetMesh()->GetVertexCount(), 4u * TextMesh::kMaxCharacters);
        DestroyObjectImmediate(d);
    }
}

TEST_F(TextMeshTest, MeshHoldsOneQuadPerGlyphFlippedUpwards)
{
    TextMesh* t = NewTextMesh("AB");
    Mesh* mesh = t->GetMesh();
    EXPECT_EQ(mesh->GetHideFlags(), 61);
    ASSERT_EQ(mesh->GetVertexCount(), 8u);
    ASSERT_EQ(mesh->GetSubMeshCount(), 1);
    const SubMesh& sub = mesh->GetSubMesh(0);
    EXPECT_EQ(sub.indexCount, 12u);
    EXPECT_EQ(sub.firstByte, 0u);
    dynamic_array<uint32_t> tris(kMemTempAlloc);
    mesh->GetTriangles(tris, 0);
    ASSERT_EQ(tris.size(), 12u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_LT(tris[size_t(i)], 4u);
        EXPECT_EQ(tris[size_t(6 + i)], tris[size_t(i)] + 4);
    }
    // Upper-left anchor: the block hangs below the origin (mesh y grows upwards);
    // glyph quads may reach a pixel (0.1 units) past the text bounds.
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    positions.resize_uninitialized(8);
    mesh->GetVertices(positions.data());
    for (const Vector3f& p : positions)
    {
        EXPECT_GE(p.x, -0.15f);
        EXPECT_LE(p.y, 0.15f);
    }
    // B lies right of A.
    EXPECT_GT(positions[4].x, positions[0].x);
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    colors.resize_uninitialized(8);
    mesh->GetColors32(colors.data());
    EXPECT_EQ(colors[0], ColorRGBA32(255, 255, 255, 255));
}

TEST_F(TextMeshTest, AnchorAndAlignmentPlaceTheBlock)
{
    struct Case
    {
        int16_t anchor, alignment;
        float centreX, centreY; // in units of the half extents: -1 the origin at the right/top edge
    };
    const Case cases[] = {
        {4, 1, 0.0f, 0.0f}, // centred on the origin
        {0, 2, 1.0f, -1.0f}, // left edge at the origin, block below it
        {0, 0, 1.0f, -1.0f},
        {8, 0, -1.0f, 1.0f}, // lower right: the block ends at the origin, above it
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "anchor " << c.anchor << " alignment " << c.alignment);
        TextMesh* t = NewTextMesh("Move two\nsteps", c.anchor, c.alignment);
        const AABB& b = t->GetMesh()->GetBounds();
        ASSERT_GT(b.m_Extent.x, 0.0f);
        ASSERT_GT(b.m_Extent.y, 0.0f);
        EXPECT_NEAR(b.m_Center.x, c.centreX * b.m_Extent.x, 0.02f);
        EXPECT_NEAR(b.m_Center.y, c.centreY * b.m_Extent.y, 0.02f);
        dynamic_array<Vector3f> positions(kMemTempAlloc);
        positions.resize_uninitialized(t->GetMesh()->GetVertexCount());
        t->GetMesh()->GetVertices(positions.data());
        for (const Vector3f& p : positions)
        {
            EXPECT_GE(p.x, b.GetMin().x - 0.15f);
            EXPECT_LE(p.x, b.GetMax().x + 0.15f);
        }
    }
}

TEST_F(TextMeshTest, SettersRegenerateOnlyOnChange)
{
    TextMesh* t = NewTextMesh("score");
    const int32_t before = t->GetGenerationCount();
    t->SetText("score 9");
    t->SetText("score 9");
    EXPECT_EQ(t->GetGenerationCount(), before + 1);
    t->SetColor(t->GetColor());
    EXPECT_EQ(t->GetGenerationCount(), before + 1);
    t->SetColor(ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(t->GetGenerationCount(), before + 2);
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    colors.resize_uninitialized(t->GetMesh()->GetVertexCount());
    t->GetMesh()->GetColors32(colors.data());
    EXPECT_EQ(colors[0], ColorRGBA32(255, 0, 0, 255));
}

TEST_F(TextMeshTest, OverlongTextIsCutWithOneError)
{
    TextMesh* t = NewTextMesh("");
    gameobject_test::LogCapture log;
    t->SetText(core::string(TextMesh::kMaxCharacters + 1, 'a'));
    int errors = 0;
    for (const std::string& m : log.messages)
        errors += m.find("String too long for TextMesh (length 16384). Cutting off characters.") != std::string::npos;
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(t->GetMesh()->GetVertexCount(), 4u * TextMesh::kMaxCharacters);
}

TEST_F(TextMeshTest, RendererGetsTheMeshAndTheFontsMaterial)
{
    Material* material = Make<Material>();
    font->m_DefaultMaterial = material;
    const char* names[] = {"Transform", "TextMesh"};
    GameObject& go = CreateGameObject("Text", names, 2);
    created.push_back(go.GetInstanceID());
    TextMesh* t = go.QueryComponent<TextMesh>();
    MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
    if (renderer == nullptr)
    {
        core::string error;
        renderer = static_cast<MeshRenderer*>(AddComponent(go, MeshRenderer::GetTypeStatic(), nullptr, &error));
    }
    ASSERT_NE(renderer, nullptr);
    renderer->SetMaterialCount(1);
    renderer->SetSharedMesh(0);
    // Adding a component sends this message; the text mesh answers with its set-up.
    MessageData none;
    go.SendMessageAny(kDidAddComponent, none);
    EXPECT_EQ(renderer->GetSharedMeshID(), t->GetMesh()->GetInstanceID());
    EXPECT_EQ(renderer->GetMaterialInstanceID(0), material->GetInstanceID());
}
} // namespace

namespace
{
TEST_F(TextMeshTest, FontTextureRebuildRegeneratesEveryTextMesh)
{
    TextMesh* a = NewTextMesh("crown");
    TextMesh* b = NewTextMesh("card");
    const int32_t beforeA = a->GetGenerationCount(), beforeB = b->GetGenerationCount();
    TextRendering::RebuildAllFontTextures();
    EXPECT_EQ(a->GetGenerationCount(), beforeA + 1);
    EXPECT_EQ(b->GetGenerationCount(), beforeB + 1);
    EXPECT_EQ(a->GetMesh()->GetVertexCount(), 20u);
}

// A glyph request that rebuilds one font's texture moves that font's glyphs:
// the text meshes drawn with it are generated again, the others are not.
TEST_F(TextMeshTest, AFontTextureRebuiltByARequestRegeneratesTheTextsOfThatFont)
{
    TextMesh* a = NewTextMesh("crown");
    TextMesh* b = NewTextMesh("card");
    TextRendering::Font* other = MakeFont(16);
    b->m_Font = other;
    b->GenerateMesh();
    const int32_t beforeA = a->GetGenerationCount(), beforeB = b->GetGenerationCount();
    // Far more large glyphs than the texture holds: the request rebuilds it.
    std::vector<uint16_t> many;
    for (uint16_t c = 33; c < 33 + 90; ++c)
        many.push_back(c);
    ASSERT_TRUE(font->GetImpl()->RequestCharactersInTexture(many.data(), many.size(), 120, 0, nullptr, 1.0f));
    EXPECT_GT(a->GetGenerationCount(), beforeA);
    EXPECT_EQ(b->GetGenerationCount(), beforeB);
}

TEST_F(TextMeshTest, ShorterTextLeavesNoStaleIndices)
{
    TextMesh* t = NewTextMesh("two lines\nof text");
    gameobject_test::LogCapture log;
    t->SetText("a");
    EXPECT_TRUE(log.messages.empty());
    ASSERT_EQ(t->GetMesh()->GetVertexCount(), 4u);
    EXPECT_EQ(t->GetMesh()->GetSubMesh(0).indexCount, 6u);
    EXPECT_TRUE(t->GetMesh()->AreIndicesBelow(4));
}
} // namespace

namespace
{
// A label the game changes every frame (a tween of its colour): drawn through the
// renderer's preparation, as a frame does. Text set before its first draw stays
// static; changed once drawn it is dynamic, and an edit of the same size refills
// the same buffers with what new buffers would have held.
TEST_F(TextMeshTest, ATextChangedOnceDrawnRefillsItsBuffersInPlace)
{
    GfxDeviceRecording device;
    SetTextureGfxDevice(&device);
    TextMesh* t = NewTextMesh("1");
    t->SetText("12");
    Mesh* mesh = t->GetMesh();
    MeshRenderer* renderer = t->GetGameObject().QueryComponent<MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    renderer->SetMaterialCount(1);
    struct Buffers
    {
        GfxBuffer* vertices;
        GfxBuffer* indices;
        int made;  // buffers created and deleted by this draw
    };
    auto draw = [&]() {
        device.ClearLog();
        RenderNodePrepareEntry entry;
        entry.renderer = renderer;
        RenderNodeQueue queue(kMemTempAlloc);
        RenderNodePrepareContext context(queue);
        context.entries = &entry;
        context.end = 1;
        MeshRenderer::PrepareRenderNodesOnMainThread(context);
        EXPECT_EQ(mesh->GetDirtyFlags() & (Mesh::kDirtyVertices | Mesh::kDirtyIndices), 0);
        Buffers b = {mesh->GetBufferSet().GetVertexBuffer(0), mesh->GetBufferSet().GetIndexBuffer(), 0};
        for (const std::string& line : device.GetLog())
            b.made += line.rfind("CreateBuffer", 0) == 0 || line.rfind("DeleteBuffer", 0) == 0;
        // The device holds the mesh's current bytes, whichever way they got there.
        const VertexData& data = mesh->GetVertexData();
        EXPECT_NE(b.vertices, nullptr);
        EXPECT_NE(b.indices, nullptr);
        if (b.vertices != nullptr)
        {
            EXPECT_EQ(std::memcmp(device.GetBufferData(b.vertices), data.GetDataPtr() + data.GetStream(0).offset,
                          size_t(data.GetVertexCount()) * data.GetStream(0).stride), 0);
        }
        return b;
    };

    const Buffers first = draw();
    ASSERT_NE(first.vertices, nullptr);
    EXPECT_FALSE(mesh->IsDynamic());
    EXPECT_EQ(first.vertices->desc.usage, 0u);

    struct Step
    {
        const char* text;
        ColorRGBA32 color;
        bool sameBuffers;  // as the step before
    };
    const Step steps[] = {
        {"12", ColorRGBA32(255, 0, 0, 255), false},   // built again: buffers made anew as dynamic
        {"12", ColorRGBA32(255, 0, 0, 128), true},    // same size: refilled in place
        {"34", ColorRGBA32(255, 0, 0, 64), true},     // other glyphs, same size
        {"345", ColorRGBA32(255, 0, 0, 64), false},   // one glyph more: new buffers
        {"678", ColorRGBA32(0, 255, 0, 255), true},
    };
    Buffers before = first;
    for (const Step& step : steps)
    {
        t->SetText(step.text);
        t->SetColor(step.color);
        const size_t live = device.GetLiveBufferCount();
        const Buffers now = draw();
        ASSERT_NE(now.vertices, nullptr) << step.text;
        EXPECT_TRUE(mesh->IsDynamic()) << step.text;
        EXPECT_EQ(now.vertices->desc.usage, 1u) << step.text;
        EXPECT_EQ(now.made == 0, step.sameBuffers) << step.text;
        if (step.sameBuffers)
        {
            EXPECT_EQ(now.vertices, before.vertices) << step.text;
            EXPECT_EQ(now.indices, before.indices) << step.text;
        }
        EXPECT_EQ(device.GetLiveBufferCount(), live) << step.text;
        dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
        colors.resize_uninitialized(mesh->GetVertexCount());
        mesh->GetColors32(colors.data());
        EXPECT_EQ(colors.back(), step.color) << step.text;
        before = now;
    }
    // The renderer has no material: its slot drew with the shared empty-slot one.
    Material::ReleaseEmptySlotMaterial();
    SetTextureGfxDevice(nullptr);
}
} // namespace
