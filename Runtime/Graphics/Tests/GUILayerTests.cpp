// The legacy GUI layer: the shared element registry and its queued requests,
// the camera's GUI step drawing elements in depth order through its culling
// mask, hit tests, and the GUITexture element's rectangle, sheet, mesh and
// stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/GUITextureTestSupport.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Transform/Transform.h"

// An element that records its drawing and answers a set rectangle.
class RecordedGUIElement : public GUIElement
{
    // Stands in for a real element: the layer code finds, orders and draws it like any other,
    // while the test reads back what reached it.
    DECLARE_OBJECT_CLASS(RecordedGUIElement, GUIElement)
public:
    RecordedGUIElement(MemLabelId label, ObjectCreationMode mode) : GUIElement(label, mode) {}
    void RenderGUIElement(const Rectf& cameraRect, ShaderPassContext&) override
    {
        // Every instance appends to the same list, so the order of names is the order of drawing
        // across elements, and one drawn twice appears twice.
        s_Drawn.push_back(GetName());
        lastCameraRect = cameraRect;
    }
    // The camera rectangle is ignored, so a hit test compares its point with exactly the rectangle
    // the test set.
    Rectf GetScreenRect(const Rectf&) override { return rect; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    // Static, so it outlives each element and each test. It is cleared in SetUp and again wherever
    // a test wants to count one rendering alone.
    static inline std::vector<std::string> s_Drawn;
    Rectf rect;
    Rectf lastCameraRect;
};
IMPLEMENT_OBJECT_CLASS_WITH_BASE(RecordedGUIElement, 900740, kClassGUIElement, false)
IMPLEMENT_OBJECT_SERIALIZE(RecordedGUIElement)

namespace
{
// Shared setup for the layer tests. The element registry is global, so queued requests are applied
// on both sides of a test to keep one test's elements out of the next one's drawing.
struct GUILayerTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        RecordedGUIElement::s_Drawn.clear();
        ASSERT_NE(GUIElementRegistry::Get(), nullptr);
        // Elements of earlier tests are gone: their removals are applied here.
        GUIElementRegistry::Get()->ApplyPending();
    }
    void TearDown() override
    {
        // The manager may be absent, hence the check. Buffers are released before the base
        // teardown runs.
        if (RenderBufferManager* buffers = GetRenderBufferManager())
            buffers->CleanupAll();
        TextureDeviceTest::TearDown();
        // Runs after the base teardown, so removals queued while objects are destroyed there are
        // applied as well, not left for the next test.
        GUIElementRegistry::Get()->ApplyPending();
    }
    // Records the instance ID rather than a pointer, since a test may destroy the object itself,
    // as the first test does with "a".
    GameObject& NewObject(const char* name, const char* component)
    {
        const char* components[] = {"Transform", component};
        GameObject& go = CreateGameObject(name, components, 2);
        created.push_back(go.GetInstanceID());
        return go;
    }
    // A camera drawing into a width x height texture, with a GUI layer.
    Camera& LayerCamera(int width, int height)
    {
        // The GUILayer sits on the camera's own object; that is where the tests look it up and
        // what makes rendering this camera draw the elements.
        const char* components[] = {"Transform", "Camera", "GUILayer"};
        GameObject& go = CreateGameObject("GUI camera", components, 3);
        created.push_back(go.GetInstanceID());
        Camera& camera = *go.QueryComponent<Camera>();
        RenderTexture* target = Make<RenderTexture>();
        // The texture's size decides the camera's pixel rectangle, which the hit test points below
        // are measured in.
        target->SetWidth(width);
        target->SetHeight(height);
        camera.SetTargetTexture(target);
        camera.SetClearFlags(Camera::kSolidColor);
        return camera;
    }
    // The z given here is the local position by which the layer orders elements, and the layer
    // number is the bit tested in the camera's culling mask. With the default rectangle an element
    // is meant for drawing tests, not for hit tests.
    RecordedGUIElement& Element(const char* name, float z, int layer = 0, Rectf rect = Rectf())
    {
        GameObject& go = NewObject(name, "RecordedGUIElement");
        go.SetLayer(uint32_t(layer));
        go.QueryTransform()->SetLocalPosition(Vector3f(0.0f, 0.0f, z));
        RecordedGUIElement& element = *go.QueryComponent<RecordedGUIElement>();
        // GetName is what the drawing records, so the expected lists spell the names passed in
        // here.
        element.SetName(name);
        element.rect = rect;
        return element;
    }
    static bool Registered(const Object& element)
    {
        // Looks only at the applied set. An element whose request is still queued counts as not
        // registered.
        return GUIElementRegistry::Get()->GetElements().count(element.GetInstanceID()) != 0;
    }
    // Culls and renders once. The ASSERT leaves only this helper when it fails, so the calling
    // test goes on and its own checks fail as well.
    void Render(Camera& camera)
    {
        CullResults results;
        ASSERT_TRUE(camera.CullWithFlags(results, Camera::kCullForce));
        // No force flag is passed, so the elements appear only if the camera is enabled.
        camera.StandaloneRender(results, Camera::kRenderSetViewport, nullptr, nullptr);
    }
};

// Enabling and disabling only queue requests; RenderGUILayer applies them before it draws. The
// test checks the set after each rendering, and that several requests for one element end in its
// last state.
TEST_F(GUILayerTest, ElementsJoinAndLeaveAtTheNextRendering)
{
    Camera& camera = LayerCamera(64, 32);
    GUILayer& layer = *camera.GetGameObject().QueryComponent<GUILayer>();
    RecordedGUIElement& a = Element("a", 0.0f);
    RecordedGUIElement& b = Element("b", 1.0f);
    // Queued only: neither a hit test nor the set sees them yet.
    EXPECT_FALSE(Registered(a));
    // The mask ~0u lets every layer through. This rendering applies both additions and then draws
    // "a" (z 0) before "b" (z 1).
    layer.RenderGUILayer(~0u, *GlobalShaderPassContext, Rectf(0, 0, 64, 32));
    EXPECT_TRUE(Registered(a));
    EXPECT_TRUE(Registered(b));

    // Disabled and enabled again, or enabled and disabled, between two renderings.
    a.SetEnabled(false);
    // A removal followed by an addition must leave "a" in the set, and only once, or it would be
    // drawn twice below.
    a.SetEnabled(true);
    RecordedGUIElement& c = Element("c", 2.0f);
    // The opposite order: the addition of "c" is still queued when its removal follows, so it must
    // never be drawn.
    c.SetEnabled(false);
    // Deactivating the object takes the element out just as disabling the element does.
    b.GetGameObject().SetActive(false);
    layer.RenderGUILayer(~0u, *GlobalShaderPassContext, Rectf(0, 0, 64, 32));
    EXPECT_TRUE(Registered(a));
    EXPECT_FALSE(Registered(b));
    EXPECT_FALSE(Registered(c));
    EXPECT_FALSE(GUIElementRegistry::Get()->HasPending());
    // The list was not cleared between the renderings: "a" and "b" come from the first one, the
    // last "a" from the second.
    EXPECT_EQ(RecordedGUIElement::s_Drawn, (std::vector<std::string>{"a", "b", "a"}));

    // A destroyed element leaves with its removal; an ID that no longer resolves is skipped.
    const int32_t id = a.GetInstanceID();
    // The reference a is dangling from here on, which is why its ID was copied beforehand.
    DestroyObjectImmediate(&a.GetGameObject());
    RecordedGUIElement::s_Drawn.clear();
    layer.RenderGUILayer(~0u, *GlobalShaderPassContext, Rectf(0, 0, 64, 32));
    EXPECT_EQ(GUIElementRegistry::Get()->GetElements().count(id), 0u);
    // "b" and "c" left in the rendering before, so with "a" destroyed there is nothing left to
    // draw.
    EXPECT_TRUE(RecordedGUIElement::s_Drawn.empty());
}

// Goes through the camera's whole render instead of calling the layer directly, so the mask, the
// enabled states and the render flags all take part.
TEST_F(GUILayerTest, CameraDrawsElementsByLocalDepthThroughItsCullingMask)
{
    Camera& camera = LayerCamera(64, 32);
    Element("far", 3.0f);
    Element("near", -1.0f);
    Element("hidden", 1.0f, 5);
    Element("middle", 2.0f, 4);
    // Clears bit 5 only. By z the order would be near (-1), hidden (1), middle (2), far (3);
    // "hidden" is on layer 5 and drops out, while "middle" on layer 4 stays.
    camera.SetCullingMask(~(1u << 5));
    Render(camera);
    EXPECT_EQ(RecordedGUIElement::s_Drawn, (std::vector<std::string>{"near", "middle", "far"}));

    // A disabled layer, a render that skips script callbacks, or a disabled
    // camera without the force flag draws no element.
    const struct
    {
        // The force flag makes up for a disabled camera, as the last two rows show: the same
        // states, drawn only with the flag.
        bool layerEnabled, cameraEnabled;
        uint32_t flags;
        bool drawn;
    } cases[] = {
        {true, true, Camera::kRenderSetViewport, true},
        {false, true, Camera::kRenderSetViewport, false},
        {true, true, Camera::kRenderSetViewport | Camera::kRenderSkipScriptCallbacks, false},
        {true, false, Camera::kRenderSetViewport, false},
        {true, false, Camera::kRenderSetViewport | Camera::kRenderForce, true},
    };
    GUILayer& layer = *camera.GetGameObject().QueryComponent<GUILayer>();
    for (const auto& c : cases)
    {
        // Both states are set in each round, so no row inherits a disabled layer or camera from
        // the row before.
        layer.SetEnabled(c.layerEnabled);
        camera.SetEnabled(c.cameraEnabled);
        RecordedGUIElement::s_Drawn.clear();
        CullResults results;
        // Culling is forced in every round so that it succeeds for a disabled camera too; whether
        // anything is drawn is then up to the render flags.
        ASSERT_TRUE(camera.CullWithFlags(results, Camera::kCullForce));
        camera.StandaloneRender(results, c.flags, nullptr, nullptr);
        // Three is near, middle and far; "hidden" stays masked out in all rows.
        EXPECT_EQ(RecordedGUIElement::s_Drawn.size(), c.drawn ? 3u : 0u) << c.layerEnabled << c.cameraEnabled << c.flags;
    }
}

// A point in camera pixels is turned into a viewport point, then into screen units, and compared
// with the rectangles of the elements that the mask and the layer rule leave over.
TEST_F(GUILayerTest, HitTestFindsTheNearestElementOutsideLayerTwo)
{
    Camera& camera = LayerCamera(800, 600);
    GUILayer& layer = *camera.GetGameObject().QueryComponent<GUILayer>();
    // Hit rectangles are in screen units: viewport point times the screen size.
    ScreenManager* screen = GetScreenManagerPtr();
    // The screen's size need not equal the camera's 800 x 600, so the rectangles are built as
    // fractions of it. Without a screen manager the two sizes are taken as equal.
    const float W = screen != nullptr ? float(screen->GetWidth()) : 800.0f;
    const float H = screen != nullptr ? float(screen->GetHeight()) : 600.0f;
    auto screenRect = [&](float x, float y, float w, float h) { return Rectf(x * W, y * H, w * W, h * H); };
    // "low" covers 0 to 0.5 of the viewport on both axes and "high" 0.25 to 0.75, so they overlap
    // from 0.25 to 0.5.
    RecordedGUIElement& low = Element("low", 1.0f, 0, screenRect(0.0f, 0.0f, 0.5f, 0.5f));
    RecordedGUIElement& high = Element("high", 2.0f, 0, screenRect(0.25f, 0.25f, 0.5f, 0.5f));
    // Covers the whole screen with a z above "low" and "high": if layer 2 were not passed over,
    // this element would win at their points too.
    Element("ignored", 9.0f, 2, screenRect(0.0f, 0.0f, 1.0f, 1.0f));
    RecordedGUIElement& culled = Element("culled", 9.0f, 7, screenRect(0.8f, 0.8f, 0.2f, 0.2f));
    // HitTest takes its mask from the camera, so this excludes "culled" on layer 7.
    camera.SetCullingMask(~(1u << 7));
    EXPECT_EQ(layer.HitTest(Vector2f(100, 100)), nullptr);  // not registered before a rendering
    // Rendered with the full mask so that all four elements are registered. The nulls expected
    // below therefore come from the hit test's own rules, not from an element still waiting in the
    // queue.
    layer.RenderGUILayer(~0u, *GlobalShaderPassContext, camera.GetPixelRect());
    (void)culled;

    const struct
    {
        // Divided by 800 x 600: (300, 200) is viewport (0.375, 0.333), inside both rectangles,
        // while (500, 400) is (0.625, 0.667), inside "high" only. (700, 550) is (0.875, 0.917),
        // inside "culled" and "ignored" only.
        float x, y;  // camera pixels
        const GUIElement* expected;
    } cases[] = {
        {100, 100, &low},
        {300, 200, &high},      // inside both: the greater local z wins
        {500, 400, &high},
        {700, 550, nullptr},    // only the layer-2 element and the culled one lie there
        {800, 300, nullptr},    // viewport x exactly 1.0
        {300, 600, nullptr},    // viewport y exactly 1.0
        {-1, 300, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layer.HitTest(Vector2f(c.x, c.y)), c.expected) << c.x << "," << c.y;
}

// Adds the shader renderer and the cached GUI material, which are global state too and must be set
// and undone around each test.
struct GUITextureElementTest : GUILayerTest
{
    void SetUp() override
    {
        GUILayerTest::SetUp();
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        // Drops a material cached earlier, so that the next lookup depends on the shader this test
        // loads or leaves out.
        ForgetGUITextureMaterials();
    }
    void TearDown() override
    {
        // The material is fetched before the cache forgets it, otherwise its ID could no longer be
        // recorded for destruction. The result is null when no GUI shader was loaded.
        if (Material* material = EnsureGUITextureMaterials())
            created.push_back(material->GetInstanceID());
        // Must come before the base teardown, so the cache holds no pointer to a material
        // destroyed there.
        ForgetGUITextureMaterials();
        SetShaderBlobRenderer(kGfxRendererNull);
        GUILayerTest::TearDown();
    }
    GUITexture& NewTexture(Vector3f position, Vector3f scale)
    {
        GameObject& go = NewObject("GUITexture", "GUITexture");
        go.QueryTransform()->SetLocalPosition(position);
        go.QueryTransform()->SetLocalScale(scale);
        return *go.QueryComponent<GUITexture>();
    }
};

TEST_F(GUITextureElementTest, ScreenRectangleIsViewportPositionScaleAndPixelInset)
{
    const struct
    {
        // Each axis centres the scaled size on the position and then adds the inset. In the second
        // row x is 0.5 * 800 - 400 / 2 - 10 = 190 and the width 400 + 20 = 420. A scale of 0
        // leaves the inset alone, and nothing is clipped to the camera: the last row starts at y =
        // -300.
        Vector3f position, scale;
        Rectf inset, expected;
    } cases[] = {
        {{0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, Rectf(0, 0, 0, 0), Rectf(200, 150, 400, 300)},
        {{0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, Rectf(-10, -10, 20, 20), Rectf(190, 140, 420, 320)},
        {{0.0f, 0.0f, 0}, {0.0f, 0.0f, 1}, Rectf(10, 20, 30, 40), Rectf(10, 20, 30, 40)},
        {{1.0f, 0.0f, 0}, {1.0f, 1.0f, 1}, Rectf(0, 0, 0, 0), Rectf(400, -300, 800, 600)},
    };
    for (const auto& c : cases)
    {
        GUITexture& element = NewTexture(c.position, c.scale);
        element.m_PixelInset = c.inset;
        const Rectf r = element.GetScreenRect(Rectf(0, 0, 800, 600));
        EXPECT_FLOAT_EQ(r.x, c.expected.x);
        EXPECT_FLOAT_EQ(r.y, c.expected.y);
        EXPECT_FLOAT_EQ(r.width, c.expected.width);
        EXPECT_FLOAT_EQ(r.height, c.expected.height);
    }
}

TEST_F(GUITextureElementTest, CameraDrawsTheNineSliceMeshInPixelSpaceAndRestoresTheMatrices)
{
    Camera& camera = LayerCamera(64, 32);
    GUITexture& element = NewTexture(Vector3f(0.5f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 1.0f));
    Texture2D* texture = Make<Texture2D>();
    ASSERT_TRUE(texture->CreatePixelStorage(8, 8, kTexFormatRGBA32, 0, 1, 1));
    texture->UploadToDevice(*device);

    // Without a texture, then without the shader, nothing is drawn.
    Render(camera);
    // The texture is now there but no GUI shader is loaded, so the element still has no material
    // to draw with.
    element.SetTexture(texture);
    device->ClearLog();
    Render(camera);
    EXPECT_TRUE(Lines("DrawBuffers").empty()) << device->GetLogText();
    // Loaded after renderings that had to do without it: the element must find the shader now, so
    // an earlier failed lookup may not be remembered.
    Shader* shader = guitexturetest::LoadGUIShader();
    created.push_back(shader->GetInstanceID());

    for (int32_t border : {0, 3})
    {
        // Only two sides are changed, which is enough to try the mesh with and without borders.
        element.m_LeftBorder = element.m_TopBorder = border;
        device->ClearLog();
        Render(camera);
        const std::vector<std::string> draws = Lines("DrawBuffers");
        ASSERT_EQ(draws.size(), 1u) << device->GetLogText();
        // Borders of 0 still make the 16-vertex mesh.
        EXPECT_NE(draws[0].find("count=54"), std::string::npos) << draws[0];
    }
    // The sheet holds the element's texture; the camera's matrices are back after the GUI step.
    ASSERT_NE(element.GetSheet(), nullptr);
    EXPECT_TRUE(element.GetSheet()->HasProperty(FastPropertyName("_MainTex")));
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(device->GetProjectionMatrix(), camera.GetProjectionMatrix()));
}

TEST_F(GUITextureElementTest, StoredFormRoundTripsAndDamagedFormsLoadWithoutHarm)
{
    GUITexture* element = Make<GUITexture>();
    // A new element starts at half grey and half alpha, not at white.
    EXPECT_EQ(element->m_Color.r, 0.5f);
    EXPECT_EQ(element->m_Color.a, 0.5f);
    Texture2D* texture = Make<Texture2D>();
    element->SetTexture(texture);
    element->m_Color = ColorRGBAf(1, 0.25f, 0, 1);
    element->m_PixelInset = Rectf(-10, -20, 30, 40);
    // Four different values, so that two borders swapped in storage would be noticed.
    element->m_LeftBorder = 1;
    element->m_RightBorder = 2;
    element->m_TopBorder = 3;
    element->m_BottomBorder = 4;
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*element);
    GUITexture* copy = Make<GUITexture>();
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    // The reference resolves to the very same texture object, which is still alive; the texture is
    // not duplicated.
    EXPECT_EQ(copy->GetTexture(), texture);
    EXPECT_EQ(copy->m_Color.g, 0.25f);
    EXPECT_EQ(copy->m_PixelInset, Rectf(-10, -20, 30, 40));
    // Packs the borders into one number, a decimal digit each: 1 + 20 + 300 + 4000 = 4321. A
    // swapped or lost border changes it.
    EXPECT_EQ(copy->m_LeftBorder + 10 * copy->m_RightBorder + 100 * copy->m_TopBorder + 1000 * copy->m_BottomBorder, 4321);

    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        element->BuildTypeTree(builder);
    }
    // A fixed seed, so a round that fails can be repeated with the same damage.
    std::mt19937 random(230);
    for (int round = 0; round < 200; ++round)
    {
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        // A new element for each round, so values read from one damaged form cannot influence the
        // next. There is no expected value: the rounds only have to load and compute a rectangle
        // without crashing.
        GUITexture* loaded = Make<GUITexture>();
        storedlayouttest::ReadStoredByRound(uint32_t(round), *loaded, damaged.data(), damaged.size(), tree);
        (void)loaded->GetScreenRect(Rectf(0, 0, 800, 600));
    }
}
} // namespace

#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Tests/RenderTargetScenario.h"

namespace
{
// Draws with a real OpenGL ES device and checks pixels. It uses no fixture class, so the global
// device, renderer and material cache are set here and undone by hand at the end.
TEST(GUILayerGLES, TexturesAtViewportPositionsCoverTheirPixelsInDepthOrder)
{
    gameobject_test::EnsureEngine();
    const int32_t size = rendertargetscenario::kSize;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32, size, size);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    SetTextureGfxDevice(&device);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    ForgetGUITextureMaterials();
    Shader* shader = guitexturetest::LoadGUIShader();
    Texture2D* white = Object::Produce<Texture2D>();
    white->Reset();
    white->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1);
    // Fills 4 x 4 pixels of 4 bytes with 255. An all-white texture leaves the colour to each
    // element's m_Color.
    std::memset(white->GetWritableImageData(0), 255, 4 * 4 * 4);
    white->UploadToDevice(device);

    // No camera is needed, because RenderGUILayer is called directly and receives the mask and the
    // rectangle as arguments.
    const char* layerComponents[] = {"Transform", "GUILayer"};
    GameObject& layerObject = CreateGameObject("Layer", layerComponents, 2);
    GUILayer& layer = *layerObject.QueryComponent<GUILayer>();
    // A red square over the middle half, and a green one over its upper right
    // quarter, nearer the viewer though added first.
    std::vector<int32_t> objects{layerObject.GetInstanceID()};
    auto element = [&](Vector3f position, Vector3f scale, ColorRGBAf color) {
        const char* components[] = {"Transform", "GUITexture"};
        GameObject& go = CreateGameObject("Element", components, 2);
        objects.push_back(go.GetInstanceID());
        go.QueryTransform()->SetLocalPosition(position);
        go.QueryTransform()->SetLocalScale(scale);
        GUITexture& texture = *go.QueryComponent<GUITexture>();
        texture.SetTexture(white);
        texture.m_Color = color;
    };
    // On a side of 64 pixels the green square spans 0.5 to 0.75, pixels 32 to 47, and the red one
    // 16 to 47. Drawing goes by rising z, so green (2) lands on red (1) although it was created
    // first.
    element(Vector3f(0.625f, 0.625f, 2.0f), Vector3f(0.25f, 0.25f, 1.0f), ColorRGBAf(0, 1, 0, 1));
    element(Vector3f(0.5f, 0.5f, 1.0f), Vector3f(0.5f, 0.5f, 1.0f), ColorRGBAf(1, 0, 0, 1));

    std::vector<uint8_t> pixels;
    {
        drawtest::BeginDisplayFrame(device, size);
        // Also registers the two elements, whose additions have only been queued so far.
        layer.RenderGUILayer(~0u, *GlobalShaderPassContext, Rectf(0, 0, float(size), float(size)));
        pixels = rendertargetscenario::ReadBack(device, "14-gui-layer").rgba;
        device.EndFrame();
    }
    drawtest::SavePNG("14-gui-layer.png", pixels, size);
    // Read back bottom row first; the layer's y grows upwards as well.
    auto at = [&](int32_t x, int32_t y) { return &pixels[(size_t(y) * size + size_t(x)) * 4]; };
    const struct
    {
        // The far edges are exclusive: 47 is the last covered pixel and 48 the first one outside.
        int32_t x, y;
        uint8_t r, g;
    } cases[] = {
        {16, 16, 255, 0},  // the red square's lower left corner
        {47, 31, 255, 0},
        {32, 32, 0, 255},  // the green one drawn over it
        {47, 47, 0, 255},
        {15, 32, 0, 0},    // outside both
        {48, 20, 0, 0},
        {40, 50, 0, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(at(c.x, c.y)[0], c.r) << c.x << "," << c.y;
        EXPECT_EQ(at(c.x, c.y)[1], c.g) << c.x << "," << c.y;
    }

    // Destroys the elements before the layer object. IDs are looked up again, so one that no
    // longer resolves is skipped.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if (Object* o = Object::IDToPointer(*it))
            DestroyObjectImmediate(o);
    GUIElementRegistry::Get()->ApplyPending();
    if (Material* material = EnsureGUITextureMaterials())
        DestroyObjectImmediate(material);
    // The cached pointer is dropped once its material is destroyed, so that later tests do not
    // pick it up.
    ForgetGUITextureMaterials();
    DeleteObjectAndUnregister(white);
    DestroyObjectImmediate(shader);
    SetShaderBlobRenderer(kGfxRendererNull);
    // Cleared last, so the texture is deleted while its device is still set.
    SetTextureGfxDevice(nullptr);
}
} // namespace
