// The legacy GUI text element: which font and material it draws with, its
// screen rectangle by anchor, alignment and pixel offset, drawing through a
// camera's GUI layer on the recording device, and its stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Modules/TextRendering/Public/GUIText.h"
#include "Modules/TextRendering/Tests/TextTestSupport.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Tests/GUITextureTestSupport.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Transform/Transform.h"

using TextRenderingPrivate::GUIText;

namespace
{
// Fixture for the element tests. The inherited font is the one an element falls back to when its
// own is null, so the tests steer the fallback by changing font->m_DefaultMaterial.
struct GUITextTest : texttest::TextTest
{
    // Puts a Transform and a GUIText on a new game object, which owns the returned element. The
    // position is a fraction of the screen, not pixels: the default 0.5, 0.5 is the middle.
    GUIText& NewText(const char* text, Vector3f position = Vector3f(0.5f, 0.5f, 0.0f))
    {
        const char* components[] = {"Transform", "GUIText"};
        GameObject& go = CreateGameObject("GUIText", components, 2);
        created.push_back(go.GetInstanceID());
        go.QueryTransform()->SetLocalPosition(position);
        GUIText& element = *go.QueryComponent<GUIText>();
        element.SetText(text);
        return element;
    }
    // The screen size the element measures against.
    static Vector2f ScreenSize(const Rectf& cameraRect)
    {
        // A screen manager's size wins over the camera rectangle, so expected positions are
        // computed from this result and hold with or without one. Without one, an 800 x 600 camera
        // puts the default position at 400, 300.
        ScreenManager* screen = GetScreenManagerPtr();
        return screen != nullptr ? Vector2f(float(screen->GetWidth()), float(screen->GetHeight()))
                                 : Vector2f(cameraRect.width, cameraRect.height);
    }
};

TEST_F(GUITextTest, NewElementHasTheResetValues)
{
    GUIText& text = NewText("");
    EXPECT_TRUE(text.m_PixelCorrect);
    EXPECT_TRUE(text.m_RichText);
    EXPECT_EQ(text.m_Anchor, 0);
    EXPECT_EQ(text.m_Alignment, 0);
    EXPECT_EQ(text.m_LineSpacing, 1.0f);
    EXPECT_EQ(text.m_TabSize, 4.0f);
    EXPECT_EQ(text.m_FontSize, 0);
    EXPECT_EQ(text.m_Color.GetUInt32(), 0xFFFFFFFFu);
    EXPECT_EQ(text.GetScreenRect(Rectf(0, 0, 800, 600)), Rectf());
}

TEST_F(GUITextTest, FontAndMaterialFallBackToTheFontsThenTheDefaultFonts)
{
    // Separate objects, so that comparing pointers tells which source a result came from.
    Material* given = Make<Material>();
    Material* fontMaterial = Make<Material>();
    Material* defaultMaterial = Make<Material>();
    TextRendering::Font* own = MakeFont(20);
    own->m_DefaultMaterial = PPtr<Material>(fontMaterial);
    TextRendering::Font* bare = MakeFont(20);
    font->m_DefaultMaterial = PPtr<Material>(defaultMaterial);

    // Font and material are resolved separately. The font is the element's own, else the default;
    // the material is the element's own, else that of the resolved font, else that of the default
    // font. In the last row the font therefore stays bare while the material comes from the
    // default font.
    const struct
    {
        const char* what;
        TextRendering::Font* font;
        Material* material;
        TextRendering::Font* expectedFont;
        Material* expectedMaterial;
    } cases[] = {
        {"both given", own, given, own, given},
        {"the font's material", own, nullptr, own, fontMaterial},
        {"default font, given material", nullptr, given, font, given},
        {"nothing given", nullptr, nullptr, font, defaultMaterial},
        {"font without a material", bare, nullptr, bare, defaultMaterial},
    };
    for (const auto& c : cases)
    {
        GUIText& text = NewText("x");
        text.m_Font = PPtr<TextRendering::Font>(c.font);
        text.m_Material = PPtr<Material>(c.material);
        TextRendering::Font* f = nullptr;
        Material* m = nullptr;
        text.GetFontAndMaterial(f, m);
        EXPECT_EQ(f, c.expectedFont) << c.what;
        EXPECT_EQ(m, c.expectedMaterial) << c.what;
    }

    // The default font without a material, then no default font at all: a plain
    // message each time, and neither font nor material.
    GUIText& text = NewText("x");
    font->m_DefaultMaterial = PPtr<Material>();
    {
        gameobject_test::LogCapture log;
        // Both outputs start non-null, so the null checks below prove that the call overwrites
        // them.
        TextRendering::Font* f = own;
        Material* m = given;
        text.GetFontAndMaterial(f, m);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(m, nullptr);
        EXPECT_TRUE(log.Contains("Couldn't load default font material!"));
    }
    // The override is cleared before the font is destroyed, so it is not left referring to a dead
    // object and the next lookup finds no default font.
    TextRendering::SetDefaultFontOverride(nullptr);
    DestroyObjectImmediate(font);
    {
        gameobject_test::LogCapture log;
        TextRendering::Font* f = own;
        Material* m = given;
        text.GetFontAndMaterial(f, m);
        EXPECT_EQ(f, nullptr);
        EXPECT_TRUE(log.Contains("Couldn't load default font!"));
        // The text is still "x", so the empty rectangle comes from the missing font and not from
        // an empty string.
        EXPECT_EQ(text.GetScreenRect(Rectf(0, 0, 800, 600)), Rectf());
    }
}

TEST_F(GUITextTest, ScreenRectangleFollowsAnchorPixelOffsetAndScale)
{
    // Without this material the lookup yields no font, as the fallback test shows, and there would
    // be nothing to measure.
    font->m_DefaultMaterial = PPtr<Material>(Make<Material>());
    const Rectf camera(0, 0, 800, 600);
    const Vector2f screen = ScreenSize(camera);
    GUIText& text = NewText("Crown");
    const Rectf topLeft = text.GetScreenRect(camera);
    // The expected moves below are fractions of this size; with a zero size the anchor rows would
    // all expect no move.
    ASSERT_GT(topLeft.width, 0.0f);
    ASSERT_GT(topLeft.height, 0.0f);
    const float w = topLeft.width, h = topLeft.height;
    // Anchor 0: the text hangs from the position, its top edge on it.
    EXPECT_FLOAT_EQ(topLeft.x, std::floor(0.5f * screen.x + 0.5f));
    // The rectangle's y is its bottom edge and y grows upwards, so the top edge is y + h. Adding
    // 0.5 and taking the floor rounds the position to a whole pixel.
    EXPECT_FLOAT_EQ(topLeft.y + h, std::floor(0.5f * screen.y + 0.5f));

    const struct
    {
        int16_t anchor, alignment;
        Vector2f offset;
        float dx, dy;  // expected move of the rectangle from the anchor-0 one
    } cases[] = {
        {0, 2, {0, 0}, 0, 0},           // alignment moves the drawing, not the rectangle
        {4, 0, {0, 0}, -w / 2, h / 2},  // centred on the position
        {8, 0, {0, 0}, -w, h},
        {0, 0, {3.4f, 0}, 3, 0},        // whole pixels only
        {0, 0, {0, -2.6f}, 0, -3},
    };
    for (const auto& c : cases)
    {
        // Each row sets all three fields, so one element can serve every row without carrying
        // anything over.
        text.m_Anchor = c.anchor;
        text.m_Alignment = c.alignment;
        text.m_PixelOffset = c.offset;
        const Rectf r = text.GetScreenRect(camera);
        // Half a pixel of slack is needed because half of an odd width is not whole: a width of 41
        // expects a move of -20.5, but the rectangle lands on a whole pixel.
        EXPECT_NEAR(r.x - topLeft.x, c.dx, 0.5f) << c.anchor << "/" << c.alignment;
        EXPECT_NEAR(r.y - topLeft.y, c.dy, 0.5f) << c.anchor << "/" << c.alignment;
        EXPECT_FLOAT_EQ(r.width, w);
        EXPECT_FLOAT_EQ(r.height, h);
    }

    // Not pixel-correct: the size is in 0.05 x pixel scale x transform scale units of the screen.
    text.m_Anchor = 0;
    text.m_PixelOffset = Vector2f(0, 0);
    text.m_PixelCorrect = false;
    text.GetGameObject().QueryTransform()->SetLocalScale(Vector3f(2, 2, 1));
    // The final 2 is the transform scale set above. With a pixel scale of 0.1, k is 0.01, so a 40
    // pixel wide text on an 800 pixel wide screen becomes 40 x 0.01 x 800 = 320.
    const float k = 0.05f * font->GetImpl()->m_PixelScale * 2.0f;
    const Rectf scaled = text.GetScreenRect(camera);
    // No rounding in the expected value here: outside pixel-correct mode the edge sits on the
    // exact position.
    EXPECT_NEAR(scaled.x, 0.5f * screen.x, 1e-3f);
    EXPECT_NEAR(scaled.width, w * k * screen.x, 0.05f * w * k * screen.x);
    EXPECT_NEAR(scaled.y + scaled.height, 0.5f * screen.y, 1e-3f);
}

// Installs a recording device as both the main and the API device, so that drawing turns into log
// lines the tests can count.
struct GUITextDrawTest : GUITextTest
{
    void SetUp() override
    {
        GUITextTest::SetUp();
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        SetMainGfxDevice(&device);
        SetApiGfxDevice(&device);
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    }
    void TearDown() override
    {
        // The base teardown runs while the device is still installed. The global pointers are
        // cleared afterwards because the device is a member and dies with the fixture, while they
        // outlive it.
        GUITextTest::TearDown();
        SetShaderBlobRenderer(kGfxRendererNull);
        SetMainGfxDevice(nullptr);
        SetApiGfxDevice(nullptr);
    }
    size_t Draws() const
    {
        size_t n = 0;
        // Searching backwards from index 0 can match only at the start, so this is a prefix test:
        // a line that mentions DrawBuffers further along is not counted.
        for (const std::string& line : device.GetLog())
            n += line.rfind("DrawBuffers", 0) == 0 ? 1 : 0;
        return n;
    }
    GfxDeviceRecording device;
};

TEST_F(GUITextDrawTest, LayerDrawsTheTextWithItsMaterialAndRestoresTheMatrices)
{
    // The size leaves out the terminating null of the program text.
    Shader* shader = drawtest::LoadShader("Test/GUIText", guitexturetest::kGUIProgram, sizeof(guitexturetest::kGUIProgram) - 1);
    created.push_back(shader->GetInstanceID());
    Material* material = Material::CreateMaterial(shader, 0);
    created.push_back(material->GetInstanceID());

    const char* components[] = {"Transform", "GUILayer"};
    GameObject& layerObject = CreateGameObject("Layer", components, 2);
    created.push_back(layerObject.GetInstanceID());
    GUILayer& layer = *layerObject.QueryComponent<GUILayer>();
    // The element is never handed to the layer; it sits on its own game object and the layer has
    // to find it when rendering.
    GUIText& text = NewText("Hi");
    text.m_Anchor = 4;
    Matrix4x4f projection;
    // An off-beat projection, so that a matrix left behind by the layer would not pass for the
    // restored one.
    projection.SetOrtho(-3, 3, -2, 2, 0.5f, 9);
    device.SetProjectionMatrix(projection);

    // No material at all (the default font has none): nothing drawn.
    device.ClearLog();
    layer.RenderGUILayer(~0u, *GlobalShaderPassContext, Rectf(0, 0, 200, 100));
    EXPECT_EQ(Draws(), 0u);

    // The given material with the default font (which has one of its own): two
    // quads, pixel-correct and not.
    font->m_DefaultMaterial = PPtr<Material>(Make<Material>());
    text.m_Material = PPtr<Material>(material);
    for (bool pixelCorrect : {true, false})
    {
        text.m_PixelCorrect = pixelCorrect;
        device.ClearLog();
        layer.RenderGUILayer(~0u, *GlobalShaderPassContext, Rectf(0, 0, 200, 100));
        // Both quads go out in a single draw call, hence one and not two.
        ASSERT_EQ(Draws(), 1u) << device.GetLogText();
        EXPECT_TRUE(Matrix4x4f::CompareApproximately(device.GetProjectionMatrix(), projection));
    }
    // An empty text draws nothing.
    text.SetText("");
    // The loop left a draw in the log, so it must be cleared for the count to cover this render
    // alone. The material is still set, which leaves the empty text as the reason for drawing
    // nothing.
    device.ClearLog();
    layer.RenderGUILayer(~0u, *GlobalShaderPassContext, Rectf(0, 0, 200, 100));
    EXPECT_EQ(Draws(), 0u);
}

TEST_F(GUITextTest, StoredFormRoundTripsAndDamagedFormsLoadWithoutHarm)
{
    GUIText* text = Make<GUIText>();
    text->SetText("Score: 9");
    // Most values differ from the reset ones, so a field lost in storage would show up in the copy
    // as its default.
    text->m_Anchor = 4;
    text->m_Alignment = 1;
    text->m_PixelOffset = Vector2f(3.5f, -2);
    text->m_LineSpacing = 1.5f;
    text->m_TabSize = 8;
    text->m_Font = PPtr<TextRendering::Font>(font);
    text->m_FontSize = 24;
    text->m_FontStyle = 3;
    // Four different channel values, so that swapped channels would be noticed.
    text->m_Color = ColorRGBA32(208, 48, 32, 255);
    text->m_PixelCorrect = false;
    text->m_RichText = false;
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*text);
    GUIText* copy = Make<GUIText>();
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    EXPECT_EQ(std::string(copy->GetText().c_str()), "Score: 9");
    EXPECT_EQ(copy->m_Anchor, 4);
    EXPECT_EQ(copy->m_Alignment, 1);
    EXPECT_EQ(copy->m_PixelOffset, Vector2f(3.5f, -2));
    EXPECT_EQ(copy->m_LineSpacing, 1.5f);
    EXPECT_EQ(copy->m_TabSize, 8.0f);
    // The font is stored as a reference, so the copy resolves to the same object and not to a
    // duplicate.
    EXPECT_EQ(copy->m_Font.Get(), font);
    EXPECT_EQ(copy->m_FontSize, 24);
    EXPECT_EQ(copy->m_FontStyle, 3);
    EXPECT_EQ(copy->m_Color.GetUInt32(), ColorRGBA32(208, 48, 32, 255).GetUInt32());
    EXPECT_FALSE(copy->m_PixelCorrect);
    EXPECT_FALSE(copy->m_RichText);

    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        text->BuildTypeTree(builder);
    }
    // A fixed seed gives the same sequence of damage on every run, so a failing round can be
    // repeated.
    std::mt19937 random(106);
    // No values are checked in the loop, since damaged data has no right answer. A round passes if
    // loading and then measuring the element completes.
    for (int round = 0; round < 200; ++round)
    {
        // Damage is applied to the intact bytes each time, so it does not build up from round to
        // round.
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        GUIText* loaded = Make<GUIText>();
        storedlayouttest::ReadStoredByRound(uint32_t(round), *loaded, damaged.data(), damaged.size(), tree);
        (void)loaded->GetScreenRect(Rectf(0, 0, 800, 600));
    }
}
} // namespace
