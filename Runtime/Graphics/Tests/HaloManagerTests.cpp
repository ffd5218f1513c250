// Halos: handles and order of the records, visibility against the camera, the
// fade near the camera, the 21-vertex fan of each halo, batches of 64 drawn as
// one strip on the recording device with the matrices restored, and lights
// keeping their halo while enabled; a camera's render loop drawing them.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// The position goes to clip space as it is, without any matrix, so the tests judge logged draws
// and vertex data and not the picture.
constexpr char kHaloProgram[] = R"(
#ifdef VERTEX
#version 300 es
in vec3 in_POSITION0;
in vec4 in_COLOR0;
out vec4 color;
void main()
{
    color = in_COLOR0;
    gl_Position = vec4(in_POSITION0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
in vec4 color;
out vec4 fragColor;
void main()
{
    fragColor = color;
}
#endif
)";

// Each test runs with a manager of its own. Objects are noted by instance ID in created and
// TearDown destroys them from there, so a helper that makes an object must add its ID.
struct HaloTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        // A fresh manager in place of the engine's, which may hold other tests' halos.
        DestroyHaloManager();
        CreateHaloManager();
    }
    void TearDown() override
    {
        // The material is reached through the manager, so its ID has to be taken before the
        // manager is destroyed below.
        if (Material* m = GetHaloManager().GetHaloMaterial())
            created.push_back(m->GetInstanceID());
        // The halos still point at their transforms: the manager goes first.
        DestroyHaloManager();
        for (int32_t id : created)
            Destroy(id);
        created.clear();
        CreateHaloManager();
        SetShaderBlobRenderer(kGfxRendererNull);
        TextureDeviceTest::TearDown();
    }
    Transform* At(const Vector3f& p, int layer = 0)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Halo", components, 1);
        created.push_back(go.GetInstanceID());
        go.SetLayer(layer);
        go.QueryTransform()->SetPosition(p);
        return go.QueryTransform();
    }
    // AddHalo gives a bare record and its handle; UpdateHalo then fills it in. The default mask 1
    // is the bit of layer 0.
    int32_t AddHalo(const Vector3f& p, float size = 1.0f, uint32_t layerMask = 1)
    {
        const int32_t h = GetHaloManager().AddHalo(0);
        GetHaloManager().UpdateHalo(h, At(p), ColorRGBA32(255, 255, 255, 255), layerMask, nullptr, size);
        return h;
    }
    // RenderHalos draws nothing without a shader, so tests that expect a draw call this first. The
    // - 1 leaves out the string's terminating zero.
    void UseShader()
    {
        Shader* shader = drawtest::LoadShader("Hidden/Internal-Halo", kHaloProgram, sizeof(kHaloProgram) - 1);
        created.push_back(shader->GetInstanceID());
        GetHaloManager().SetHaloShader(shader);
    }
    // Returns the result of RenderHalos, which the tests compare with the number of batches. With
    // the identity matrix the camera looks down negative z from the origin, so a halo at z = -5
    // has depth 5. A mask of -1 has every layer bit set.
    int Render(int32_t cullingMask = -1)
    {
        HaloCameraInfo camera;
        camera.cullingMask = cullingMask;
        ShaderPassContext context(kMemTempAlloc);
        return GetHaloManager().RenderHalos(*device, &camera, context, Matrix4x4f::identity);
    }
    std::vector<std::string> Draws() { return Lines("DrawBuffers"); }
};
}

TEST_F(HaloTest, HandlesGrowFromTheLastAndRemovalKeepsTheOrder)
{
    HaloManager& halos = GetHaloManager();
    EXPECT_EQ(1, halos.AddHalo(1));
    EXPECT_EQ(2, halos.AddHalo(1));
    EXPECT_EQ(3, halos.AddHalo(1));
    const Halo* fresh = halos.FindHalo(3);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(1.0f, fresh->size);
    EXPECT_EQ(1u, fresh->layerMask);
    // Taking out the middle record must close the gap without swapping the last one into it: 1, 2,
    // 3 becomes 1, 3.
    halos.RemoveHalo(2);
    ASSERT_EQ(2u, halos.GetHaloCount());
    EXPECT_EQ(1, halos.GetHalo(0).handle);
    EXPECT_EQ(3, halos.GetHalo(1).handle);
    // The new handle is one past the last record's, 3 + 1 = 4; the freed 2 isn't handed out again.
    EXPECT_EQ(4, halos.AddHalo(1));
    halos.UpdateHalo(99, nullptr, ColorRGBA32(1, 2, 3, 4), 8, nullptr, 5);  // no such halo: ignored
    halos.RemoveHalo(99);
    EXPECT_EQ(3u, halos.GetHaloCount());
}

TEST_F(HaloTest, HalosFadeInBetweenOneAndTwoSizesFromTheCamera)
{
    const ColorRGBA32 c(200, 100, 50, 255);
    struct Case
    {
        // View depth, tested with size 1, so the fade runs from nothing at depth 1 up to the full
        // colour at depth 2.
        float depth;
        ColorRGBA32 expected;
    } cases[] = {
        {2.0f, c},
        {5.0f, c},
        // g = floor(255 x 0.5 + 0.5) + 1 = 129
        {1.5f, ColorRGBA32(200 * 129 / 256, 100 * 129 / 256, 50 * 129 / 256, 255 * 129 / 256)},
        {1.0f, ColorRGBA32(200 / 256, 100 / 256, 50 / 256, 255 / 256)},
    };
    // All four channels, alpha included, are scaled by g / 256. At depth 1.5 that gives 100, 50,
    // 25 and 128; at depth 1, g is 1 and each channel ends at 0.
    for (const Case& k : cases)
        EXPECT_EQ(k.expected.GetUInt32(), HaloManager::HaloVertexColor(c, k.depth, 1.0f, false)) << k.depth;
    // Linear colour space converts red, green and blue from sRGB; alpha stays.
    const ColorRGBA32 linear(HaloManager::HaloVertexColor(ColorRGBA32(255, 128, 0, 128), 4.0f, 1.0f, true));
    // Depth 4 is past the fade, so the colour space alone makes the change: sRGB 128 / 255 is
    // about 0.216 linear, which is 55 of 255.
    EXPECT_EQ(255, linear.r);
    EXPECT_EQ(55, linear.g);
    EXPECT_EQ(0, linear.b);
    EXPECT_EQ(128, linear.a);
}

TEST_F(HaloTest, EachHaloIsAFanOf21VerticesJoinedByDegenerateEnds)
{
    HaloBatch batch;
    batch.count = 2;
    batch.halos[0].viewPosition = Vector3f(1, 2, -10);
    batch.halos[0].size = 2;
    batch.halos[0].color = ColorRGBA32(10, 20, 30, 40);
    batch.halos[1].viewPosition = Vector3f(0, 0, -5);
    std::vector<HaloVertex> v(42);
    HaloManager::WriteHaloVertices(batch, v.data());
    // The centre is pulled towards the camera by a third of the size, -10 + 2 / 3, so the fan is a
    // shallow cone and not a flat square.
    const Vector3f centre(1, 2, -10 + 2.0f / 3.0f);
    // The centre stands at the odd indices between ring points, and twice at each end (0 and 1, 19
    // and 20). The doubled ends give triangles without area, which lets the next fan follow in the
    // same strip.
    for (int i : {0, 1, 3, 5, 19, 20})
    {
        EXPECT_EQ(centre, v[i].position) << i;
        EXPECT_EQ(0.5f, v[i].u);
        EXPECT_EQ(0.5f, v[i].v);
    }
    // The ring: left, lower left, ... back to left, at the halo's depth.
    EXPECT_EQ(Vector3f(-1, 2, -10), v[2].position);
    EXPECT_EQ(Vector3f(-1, 0, -10), v[4].position);
    EXPECT_EQ(Vector3f(3, 4, -10), v[12].position);
    EXPECT_EQ(Vector3f(-1, 2, -10), v[18].position);
    EXPECT_EQ(0.0f, v[4].u);
    EXPECT_EQ(0.0f, v[4].v);
    EXPECT_EQ(1.0f, v[12].u);
    EXPECT_EQ(1.0f, v[12].v);
    EXPECT_EQ(ColorRGBA32(10, 20, 30, 40).GetUInt32(), v[7].color);
    EXPECT_EQ(Vector3f(0, 0, -5 + 1.0f / 3.0f), v[21].position);
}

TEST_F(HaloTest, VisibleHalosGoIntoBatchesOf64DrawnAsOneStrip)
{
    UseShader();
    // vertices is count x 21: 64 x 21 = 1344 and 65 x 21 = 1365. The 65th halo opens a second
    // batch, yet both batches go out in one draw.
    struct Case
    {
        int count;
        int batches;
        int vertices;
    } cases[] = {{64, 1, 1344}, {65, 2, 1365}, {1, 1, 21}};
    for (const Case& c : cases)
    {
        while (GetHaloManager().GetHaloCount() > 0)
            GetHaloManager().RemoveHalo(GetHaloManager().GetHalo(0).handle);
        for (int i = 0; i < c.count; ++i)
            AddHalo(Vector3f(float(i % 8), float(i / 8), -10));
        device->ClearLog();
        EXPECT_EQ(c.batches, Render()) << c.count;
        const std::vector<std::string> draws = Draws();
        ASSERT_EQ(1u, draws.size()) << c.count;
        EXPECT_NE(std::string::npos, draws[0].find("strip")) << draws[0];
        EXPECT_NE(std::string::npos, draws[0].find("vcount=" + std::to_string(c.vertices))) << draws[0];
    }
}

TEST_F(HaloTest, HalosTooCloseOrOnMaskedLayersAreNotDrawnAndMatricesComeBack)
{
    UseShader();
    AddHalo(Vector3f(0, 0, -0.5f));           // within one size of the camera
    AddHalo(Vector3f(0, 0, -5), 1.0f, 1u << 3);  // layer 3
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, 0));
    device->SetViewMatrix(view);
    Matrix4x4f world;
    world.SetTranslate(Vector3f(4, 5, 6));
    device->SetWorldMatrix(world);
    device->ClearLog();
    // The near halo fails on depth and the other on its mask, because bit 3 is cleared here. With
    // -1 the second passes and the near one stays out, giving one batch.
    EXPECT_EQ(0, Render(~(1 << 3)));
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(1, Render(-1));
    EXPECT_EQ(1u, Draws().size());
    EXPECT_EQ(world, device->GetWorldMatrix());
    EXPECT_EQ(view, device->GetViewMatrix());

    // Without a halo shader nothing is drawn.
    GetHaloManager().SetHaloShader(nullptr);
    device->ClearLog();
    EXPECT_EQ(0, Render());
    EXPECT_TRUE(Draws().empty());
}

TEST_F(HaloTest, LightsKeepAHaloWhileEnabledAndDrawingIt)
{
    const char* components[] = {"Transform", "Light"};
    GameObject& go = CreateGameObject("Lamp", components, 2);
    created.push_back(go.GetInstanceID());
    Light& light = *go.QueryComponent<Light>();
    EXPECT_EQ(0, light.GetHaloHandle());
    light.SetDrawHalo(true);
    ASSERT_NE(0, light.GetHaloHandle());
    const Halo* halo = GetHaloManager().FindHalo(light.GetHaloHandle());
    ASSERT_NE(nullptr, halo);
    EXPECT_EQ(go.QueryTransform(), halo->transform);
    EXPECT_NEAR(0.5f * 10.0f, halo->size, 1e-5f);  // halo strength x range
    // Disabling removes the record from the manager, not just hides it, and clears the handle.
    light.SetEnabled(false);
    EXPECT_EQ(0, light.GetHaloHandle());
    EXPECT_EQ(0u, GetHaloManager().GetHaloCount());
    light.SetEnabled(true);
    EXPECT_NE(0, light.GetHaloHandle());
    EXPECT_EQ(1u, GetHaloManager().GetHaloCount());
}

TEST_F(HaloTest, RenderSettingsRefreshRebuildsHalosOnlyWhenAsked)
{
    const char* components[] = {"Transform", "Light"};
    GameObject& go = CreateGameObject("Lamp", components, 2);
    created.push_back(go.GetInstanceID());
    Light& light = *go.QueryComponent<Light>();
    light.SetDrawHalo(true);
    ASSERT_NE(0, light.GetHaloHandle());
    RenderSettings* settings = Make<RenderSettings>();
    // The strength the lights read changes; only a halo refresh picks it up.
    Light::SetHaloStrength(0.25f);
    // The case that rebuilds comes last because it changes the size: 0.25 x 10 = 2.5. Before it, 5
    // = 0.5 x 10 must survive the other values.
    const struct
    {
        int what;
        float size;
    } cases[] = {{2, 5.0f}, {3, 5.0f}, {-1, 5.0f}, {1, 2.5f}};
    for (const auto& c : cases)
    {
        settings->RefreshLightHalosAndFlares(c.what);
        const Halo* halo = GetHaloManager().FindHalo(light.GetHaloHandle());
        ASSERT_NE(nullptr, halo);
        EXPECT_NEAR(c.size, halo->size, 1e-5f) << "refresh " << c.what;
    }
    // The strength is static and shared by all lights, so it is set back for later tests. The
    // value 0 refreshes halos too, taking the size from 2.5 to 5.
    Light::SetHaloStrength(0.5f);
    settings->RefreshLightHalosAndFlares(0);
    EXPECT_NEAR(5.0f, GetHaloManager().FindHalo(light.GetHaloHandle())->size, 1e-5f);
}

// A camera's render draws the halos it sees from its render loop, once.
TEST_F(HaloTest, TheCamerasRenderLoopDrawsItsHalos)
{
    UseShader();
    // Positive z here, unlike the halos passed to Render, because a camera with an untouched
    // transform looks along positive world z.
    AddHalo(Vector3f(0, 0, 5));
    const char* components[] = {"Transform", "Camera"};
    GameObject& eye = CreateGameObject("Eye", components, 2);
    created.push_back(eye.GetInstanceID());
    Camera& camera = *eye.QueryComponent<Camera>();
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(16);
    target->SetHeight(16);
    camera.SetTargetTexture(target);
    device->ClearLog();
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    EXPECT_EQ(1u, Draws().size());
}
