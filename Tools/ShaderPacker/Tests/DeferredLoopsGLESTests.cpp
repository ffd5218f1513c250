// The packed Standard shader through the deferred shading and light pre-pass
// loops on the OpenGL ES device, against the forward loop: the sun's own
// shadow map shadows the ground behind a caster; the ambient from the scene's
// spherical harmonics lights an object alike on every path; a cookie lets a
// light through where it is white only; a spot light's range and shadow; HDR
// cameras; the default reflection weighted by the specular colour; the light
// pre-pass's stand-in light buffer; the order deferred reflection probes are
// drawn in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoops/DeferredLightShapes.h"
#include "Runtime/Camera/RenderLoops/DeferredReflections.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/RenderLoops/LightPrePassRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Camera/RenderLoops/LightPrePassRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/ScreenSpaceShadows.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Tests/GLESSceneTestSupport.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/GeneratedTexturesTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/ShaderPacker/Tests/PackedShaderTestSupport.h"

namespace
{
const int kSize = 64;
constexpr float kDegrees = 3.14159265f / 180.0f;
constexpr int kForward = 1, kPrePass = 2, kDeferred = 3;

const char* PathName(int path)
{
    return path == kForward ? "forward" : path == kPrePass ? "light pre-pass" : "deferred";
}

// A box of half extent 1 with outward normals and texture coordinates over each face.
Mesh* MakeBox()
{
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    std::vector<Vector3f> positions, normals;
    std::vector<float> uvs;
    std::vector<uint32_t> indices;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f})
        {
            Vector3f n(0, 0, 0), u(0, 0, 0), v(0, 0, 0);
            n[axis] = side;
            u[(axis + 1) % 3] = 1.0f;
            v[(axis + 2) % 3] = 1.0f;
            const uint32_t base = uint32_t(positions.size());
            for (const auto& c : {std::pair(-1.0f, -1.0f), std::pair(1.0f, -1.0f), std::pair(1.0f, 1.0f), std::pair(-1.0f, 1.0f)})
            {
                positions.push_back(n + u * c.first + v * c.second);
                normals.push_back(n);
                uvs.push_back((c.first + 1.0f) * 0.5f);
                uvs.push_back((c.second + 1.0f) * 0.5f);
            }
            const uint32_t outward[6] = {0, 1, 2, 0, 2, 3}, inward[6] = {0, 2, 1, 0, 3, 2};
            for (uint32_t k : side > 0 ? outward : inward)
                indices.push_back(base + k);
        }
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetNormals(normals.data(), normals.size());
    mesh->SetUv(0, uvs.data(), 2, uvs.size() / 2);
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    return mesh;
}

// The built-in resources as the player has them: the deferred loops draw point
// and spot lights over their light-volume meshes and mark them with the stencil
// shader. Written once; an earlier test of the process may have pointed the
// resources at a folder of its own since removed, or unloaded them: they point
// at ours again and their table is made again.
// The built-in shaders and light meshes these tests load, and the blit materials
// the image effects cache, stay until the program ends; they go then, as in the
// player's exit.
class BuiltinResourcesAtExit : public ::testing::Environment
{
public:
    void TearDown() override
    {
        BuiltinResourcesInstance().UnloadAll();
        UnloadAllObjects();
        ImageFilters::ClearBlitMaterialCache();
    }
};
::testing::Environment* const s_BuiltinResourcesAtExit = ::testing::AddGlobalTestEnvironment(new BuiltinResourcesAtExit);

bool EnsureBuiltinResources()
{
    static TestFolder scratch;
    static bool written = false;
    const std::string folder = scratch.Path() + "/sedge-deferred-loops-resources";
    if (!written)
    {
        DataBuilder builder;
        if (!builder.WriteBuiltinResources(std::string(SEDGE_SOURCE_DIR) + "/Data/Shaders/", folder))
            return false;
        written = true;
    }
    GetPersistentManager().SetPathRemap("library/sedge default resources", (folder + "/sedge default resources").c_str());
    BuiltinResourcesInstance().Initialize();
    return BuiltinResourcesInstance().IsReady();
}

struct HeldManager
{
    HeldManager(int slot_, Object* object) : slot(slot_), previous(ManagerInstanceAtOrNull(slot_))
    {
        SetManagerInstance(slot, object);
    }
    ~HeldManager() { SetManagerInstance(slot, previous); }
    int slot;
    Object* previous;
};

// A ground box under a camera looking straight down (screen x is world x, screen
// up is world z, the ground's y = 0 top spans [-5, 5] either way), a caster
// floating above it, the lit shader on both and the hidden shaders of the
// deferred loops in the graphics settings. Lights are the test's.
struct LoopScene : MadeObjects
{
    glestest::DeviceFixture fixture{kShellRenderingAPIGLES32};
    texturetest::ScenarioScope* scope = nullptr;
    HeldManager* slots[3] = {};
    Material* material = nullptr;
    Mesh* box = nullptr;
    RenderTexture* target = nullptr;
    Camera* camera = nullptr;
    std::vector<MeshRenderer*> renderers;

    // perspective false: an orthographic camera, which the deferred paths draw forward.
    explicit LoopScene(bool perspective = true)
    {
        gameobject_test::EnsureEngine();
        if (fixture.device == nullptr || !EnsureBuiltinResources())
            return;
        scope = new texturetest::ScenarioScope(fixture.device);
        // What the device set-up does once its caps are known: whether deferred paths run.
        FinalizeGraphicsCaps(fixture.device->GetRenderer());
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        BuildGeneratedTextures();
        BuildSettings* build = Object::Produce<BuildSettings>();
        QualitySettings* quality = Object::Produce<QualitySettings>();
        GraphicsSettings* graphics = Object::Produce<GraphicsSettings>();
        for (Object* o : {static_cast<Object*>(build), static_cast<Object*>(quality), static_cast<Object*>(graphics)})
        {
            o->Reset();
            ids.push_back(o->GetInstanceID());
        }
        build->hasShadows = true;
        slots[0] = new HeldManager(kBuildSettings, build);
        slots[1] = new HeldManager(kQualitySettings, quality);
        slots[2] = new HeldManager(kGraphicsSettings, graphics);
        if (quality->GetLevels().empty())
            return;
        QualitySetting& level = quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())];
        level.shadows = 1;
        level.shadowDistance = 40.0f;
        level.shadowCascades = 1;
        level.shadowResolution = 3;
        level.pixelLightCount = 4;
        for (int tier = 0; tier < 3; ++tier)
            graphics->GetTierSettings(tier).useCascadedShadowMaps = true;
        graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Shader =
            PPtr<Shader>(Keep(packedtest::PackAndLoad("Internal-ScreenSpaceShadows.shader")));
        graphics->GetBuiltinShaderSettings(kBuiltinShaderDeferred).m_Shader =
            PPtr<Shader>(Keep(packedtest::PackAndLoad("Internal-DeferredShading.shader")));
        graphics->GetBuiltinShaderSettings(kBuiltinShaderLegacyDeferred).m_Shader =
            PPtr<Shader>(Keep(packedtest::PackAndLoad("Internal-PrePassLighting.shader")));
        graphics->GetBuiltinShaderSettings(kBuiltinShaderDeferredReflections).m_Shader =
            PPtr<Shader>(Keep(packedtest::PackAndLoad("Internal-DeferredReflections.shader")));

        material = Keep(Material::CreateMaterial(Keep(packedtest::PackAndLoad("Standard.shader")), 0));
        box = Keep(MakeBox());
        target = Keep(Object::Produce<RenderTexture>());
        target->Reset();
        target->SetWidth(kSize);
        target->SetHeight(kSize);
        target->SetColorFormat(8);
        target->SetDepthFormat(2);
        target->Create();
        BoxAt("Ground", Vector3f(0, -0.1f, 0), Vector3f(5, 0.1f, 5));
        BoxAt("Caster", Vector3f(0, 1.5f, 0), Vector3f(1, 1, 1));

        GameObject& eye = Make("Eye", {"Transform", "Camera"});
        eye.QueryTransform()->SetPosition(Vector3f(0, 10, 0));
        eye.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 90.0f * kDegrees));
        camera = eye.QueryComponent<Camera>();
        camera->SetEnabled(false);
        // Perspective: deferred shading and the light pre-pass draw orthographic
        // cameras forward. The ground's top is 10 away and 5 across each way.
        camera->SetFieldOfView(2.0f * std::atan(0.5f) / kDegrees);
        if (!perspective)
        {
            camera->SetOrthographic(true);
            camera->SetOrthographicSize(5.0f);
        }
        camera->SetNear(1.0f);
        camera->SetFar(20.0f);
        camera->SetRenderingPath(kForward);
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        camera->SetTargetTexture(target);
        camera->SetEnabled(true);
    }
    ~LoopScene()
    {
        if (scope == nullptr)
            return;
        ReleaseDeferredShadingMaterials();
        ReleaseLightPrePassMaterial();
        ForgetLightMeshes();
        if (Material* collector = GetShadowCollectorMaterial())
            DestroyObjectImmediate(collector);
        ForgetShadowCollectorMaterial();
        // The loops' own hidden materials are made from this scene's shaders.
        ReleaseDeferredShadingMaterials();
        ReleaseLightPrePassMaterial();
        texturetest::DestroyGeneratedTextures();
        DestroyAll();
        Material::ReleaseEmptySlotMaterial();
        for (HeldManager* slot : slots)
            delete slot;
        SetShaderBlobRenderer(kGfxRendererNull);
        delete scope;
    }
    bool Ready() const { return scope != nullptr && target != nullptr && target->IsCreated(); }
    void BoxAt(const char* name, const Vector3f& position, const Vector3f& scale)
    {
        GameObject& go = Make(name, {"MeshFilter", "MeshRenderer"});
        go.QueryTransform()->SetPosition(position);
        go.QueryTransform()->SetLocalScale(scale);
        go.QueryComponent<MeshFilter>()->SetSharedMesh(box->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(material->GetInstanceID(), 0);
        renderers.push_back(&renderer);
    }
    // The sun travels down and towards +x at 45 degrees: the caster's shadow falls on x in [-0.5, 3.5].
    Light& Sun(float intensity = 1.0f)
    {
        GameObject& go = Make("Sun", {"Transform", "Light"});
        go.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(0.70710678f, 0.70710678f, 0), 90.0f * kDegrees));
        Light& light = *go.QueryComponent<Light>();
        light.SetType(kLightDirectional);
        light.SetColor(ColorRGBAf(1, 1, 1, 1));
        light.SetIntensity(intensity);
        return light;
    }
    // Straight down from (x, height, z).
    Light& Spot(const Vector3f& at, float angle)
    {
        GameObject& go = Make("Spot", {"Transform", "Light"});
        go.QueryTransform()->SetPosition(at);
        go.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 90.0f * kDegrees));
        Light& light = *go.QueryComponent<Light>();
        light.SetType(kLightSpot);
        light.SetRange(20.0f);
        light.SetSpotAngle(angle);
        light.SetColor(ColorRGBAf(1, 1, 1, 1));
        light.SetIntensity(1.0f);
        light.SetRenderMode(1);
        return light;
    }
    std::vector<uint8_t> Render(int path)
    {
        camera->SetRenderingPath(path);
        if (!camera->GetOrthographic())
        {
            EXPECT_EQ(path, camera->GetRenderingPath()) << "the camera draws another path";
        }
        return glestest::RenderOffscreenAndRead(*fixture.device, target, kSize);
    }
    // World x maps to column (x + 5) * 6.4 and z to row (z + 5) * 6.4, rows read bottom first.
    static const uint8_t* At(const std::vector<uint8_t>& rgba, float worldX, float worldZ)
    {
        return &rgba[(size_t((worldZ + 5.0f) * 6.4f) * kSize + size_t((worldX + 5.0f) * 6.4f)) * 4];
    }
    static int Luma(const std::vector<uint8_t>& rgba, float worldX, float worldZ)
    {
        const uint8_t* p = At(rgba, worldX, worldZ);
        return p[0] + p[1] + p[2];
    }
    // The largest channel difference between two frames.
    static int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        int largest = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
        return largest;
    }
};
} // namespace

TEST(DeferredLoopsGLES, EachLoopDrawsTheSunsOwnShadowMap)
{
    // The caster's shadow falls on the ground at x = 2.5; x = -3 is open ground.
    for (int path : {kDeferred, kPrePass, kForward})
    {
        SCOPED_TRACE(PathName(path));
        LoopScene scene;
        ASSERT_TRUE(scene.Ready());
        Light& sun = scene.Sun();
        sun.SetShadows(kShadowHard);
        sun.SetShadowStrength(1.0f);
        for (int frame = 0; frame < 2; ++frame)
        {
            const std::vector<uint8_t> rgba = scene.Render(path);
            ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
            drawtest::SavePNG((std::string("shadow-") + PathName(path) + ".png").c_str(), rgba, kSize);
            const int open = LoopScene::Luma(rgba, -3.0f, 0.0f), shadowed = LoopScene::Luma(rgba, 2.5f, 0.0f);
            EXPECT_GT(open, 3 * 60) << "frame " << frame;
            EXPECT_LT(shadowed * 2, open) << "frame " << frame << ": " << shadowed << " against " << open;
        }
    }
}

namespace
{
// What the shader's ambient term gives for a normal, from the same constants.
Vector3f EvaluateAmbient(const SphericalHarmonicsL2& sh, const Vector3f& n)
{
    Vector4f c[kSHShaderConstantCount];
    sh.GetShaderConstants(c);
    const Vector4f a(n.x, n.y, n.z, 1.0f), b(n.x * n.y, n.y * n.z, n.z * n.z, n.z * n.x);
    auto dot = [](const Vector4f& u, const Vector4f& v) { return u.x * v.x + u.y * v.y + u.z * v.z + u.w * v.w; };
    const float q = n.x * n.x - n.y * n.y;
    Vector3f out(dot(c[kSHAr], a) + dot(c[kSHBr], b) + c[kSHC].x * q, dot(c[kSHAg], a) + dot(c[kSHBg], b) + c[kSHC].y * q,
        dot(c[kSHAb], a) + dot(c[kSHBb], b) + c[kSHC].z * q);
    for (int i = 0; i < 3; ++i)
        out[i] = std::max(out[i], 0.0f);
    return out;
}
} // namespace

TEST(DeferredLoopsGLES, AmbientFromSphericalHarmonicsIsTheSameOnEveryPath)
{
    // A probe brighter towards +x than -x and tinted: the caster is turned 45
    // degrees about z so its two visible faces look up-left and up-right.
    SphericalHarmonicsL2 sky;
    sky.SetZero();
    sky.AddAmbient(ColorRGBAf(0.15f, 0.15f, 0.2f, 1));
    sky.AddDirectionalLight(Vector3f(1, 0, 0), ColorRGBAf(0.5f, 0.3f, 0.1f, 1));
    SphericalHarmonicsL2 flat;
    flat.SetZero();
    flat.AddAmbient(ColorRGBAf(0.3f, 0.25f, 0.2f, 1));
    const float h = 0.70710678f;
    const struct
    {
        const char* what;
        const SphericalHarmonicsL2* probe;
        bool sun;  // without any light the ambient alone lights the objects
    } probes[] = {{"directional probe", &sky, true}, {"flat probe", &flat, true}, {"flat probe, no light", &flat, false}};
    for (const auto& p : probes)
    {
        SCOPED_TRACE(p.what);
        LoopScene scene;
        ASSERT_TRUE(scene.Ready());
        RenderSettings* settings = scene.Keep(Object::Produce<RenderSettings>());
        settings->Reset();
        settings->m_AmbientMode = RenderSettings::kAmbientCustom;
        settings->m_AmbientProbe = *p.probe;
        settings->UpdateAmbientProbe();
        HeldManager held(kRenderSettings, settings);
        scene.renderers[1]->GetGameObject().QueryTransform()->SetRotation(
            AxisAngleToQuaternion(Vector3f(0, 0, 1), 45.0f * kDegrees));
        scene.camera->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
        // A sun of almost nothing: the ambient alone, within a level.
        if (p.sun)
            scene.Sun(0.004f);
        const struct
        {
            float x, z;
            Vector3f normal;
        } points[] = {{-3.0f, 0.0f, Vector3f(0, 1, 0)}, {-0.5f, 0.0f, Vector3f(-h, h, 0)}, {0.5f, 0.0f, Vector3f(h, h, 0)}};
        std::vector<uint8_t> forward;
        for (int path : {kForward, kDeferred, kPrePass})
        {
            SCOPED_TRACE(PathName(path));
            const std::vector<uint8_t> rgba = scene.Render(path);
            ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
            drawtest::SavePNG((std::string("ambient-") + PathName(path) + ".png").c_str(), rgba, kSize);
            for (const auto& point : points)
            {
                const Vector3f expected = EvaluateAmbient(*p.probe, point.normal) * 255.0f;
                const uint8_t* at = LoopScene::At(rgba, point.x, point.z);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(float(at[c]), std::min(expected[c], 255.0f), 6.0f)
                        << "channel " << c << " at x = " << point.x;
            }
            if (path == kForward)
                forward = rgba;
            else
                EXPECT_LE(LoopScene::LargestDifference(rgba, forward), 6) << "the whole frame against forward";
        }
    }
}

namespace
{
// A cookie white (alpha 1) inside the middle square of half width `inner` (in
// texture units, 0.5 the whole texture) and black (alpha 0) around it.
Texture2D* MakeCookie(LoopScene& scene, float inner)
{
    const int size = 32;
    Texture2D* cookie = scene.Keep(Object::Produce<Texture2D>());
    cookie->CreatePixelStorage(size, size, kTexFormatRGBA32, 0, 1, 1);
    std::vector<ColorRGBA32> pixels(size_t(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float u = (float(x) + 0.5f) / float(size) - 0.5f, v = (float(y) + 0.5f) / float(size) - 0.5f;
            const uint8_t a = std::abs(u) < inner && std::abs(v) < inner ? 255 : 0;
            pixels[size_t(y * size + x)] = ColorRGBA32(255, 255, 255, a);
        }
    cookie->SetPixels32(0, pixels.data(), pixels.size());
    cookie->GetSettings().m_FilterMode = kTexFilterNearest;
    cookie->GetSettings().m_WrapU = cookie->GetSettings().m_WrapV = kTexWrapClamp;
    cookie->UploadToDevice(*scene.fixture.device);
    return cookie;
}
} // namespace

TEST(DeferredLoopsGLES, ACookieLetsItsLightThroughWhereItIsWhiteOnly)
{
    const struct
    {
        const char* what;
        int path;
        bool spot;
        float lit[2], dark[2];  // ground points (x, z)
        float range = 20.0f;
    } cases[] = {
        // Straight down from 6 over a 60 degree cone: the cone's edge (0.5 from
        // the cookie's middle) meets the ground 6 tan 30 = 3.46 from the axis,
        // so the white square ends 1.73 from it.
        {"spot, forward", kForward, true, {-1.5f, 0.0f}, {-2.5f, 0.0f}},
        {"spot, deferred", kDeferred, true, {-1.5f, 0.0f}, {-2.5f, 0.0f}},
        // A range of 8 keeps the cone between the clipping planes: the deferred
        // light marks its pixels in the stencil first.
        {"spot inside the view, forward", kForward, true, {-1.5f, 0.0f}, {-2.5f, 0.0f}, 8.0f},
        {"spot inside the view, deferred", kDeferred, true, {-1.5f, 0.0f}, {-2.5f, 0.0f}, 8.0f},
        // Straight down through the origin, a cookie 10 wide: white within 2.5 of it.
        {"directional, forward", kForward, false, {-2.0f, 0.0f}, {-3.5f, 0.0f}},
        {"directional, deferred", kDeferred, false, {-2.0f, 0.0f}, {-3.5f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each scene has a device of its own: the spot's cone mesh, loaded once
        // from the built-in resources, is made again on each.
        LoopScene scene;
        ASSERT_TRUE(scene.Ready());
        Light& light = c.spot ? scene.Spot(Vector3f(0, 6, 0), 60.0f) : scene.Sun();
        if (!c.spot)
            light.GetGameObject().QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 90.0f * kDegrees));
        else
        {
            // The falloff over 6 of a range of 20 leaves about a third, of 8 far less.
            light.SetRange(c.range);
            light.SetIntensity(c.range < 10.0f ? 8.0f : 3.0f);
        }
        light.SetCookie(MakeCookie(scene, 0.25f));
        light.SetCookieSize(10.0f);
        light.SetRenderMode(1);
        const std::vector<uint8_t> rgba = scene.Render(c.path);
        ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
        drawtest::SavePNG((std::string("cookie-") + (c.spot ? "spot-" : "sun-") + PathName(c.path) + ".png").c_str(), rgba,
            kSize);
        const int lit = LoopScene::Luma(rgba, c.lit[0], c.lit[1]), dark = LoopScene::Luma(rgba, c.dark[0], c.dark[1]);
        EXPECT_GT(lit, 3 * 100) << "where the cookie is white";
        EXPECT_LT(dark, 3 * 10) << "where the cookie is black";
    }
}

TEST(DeferredLoopsGLES, ASpotLightsRangeAndShadowAreTheSameOnEveryPath)
{
    // Straight down from 6 over a 120 degree cone: the caster's top (y = 2.5,
    // |x| <= 1) shadows the ground out to |x| = 6 / 3.5, about 1.7; the camera
    // sees the ground from |x| = 1.33 past the caster. A range of 9 keeps the
    // cone inside the far plane: the deferred light marks the stencil first,
    // with the built-in stencil shader whose programs an earlier scene's device made.
    const struct
    {
        float range;
        bool shadows;
    } cases[] = {{20.0f, false}, {9.0f, false}, {20.0f, true}};
    int open20 = 0, open9 = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "range " << c.range << (c.shadows ? ", shadowed" : ""));
        LoopScene scene;
        ASSERT_TRUE(scene.Ready());
        Light& spot = scene.Spot(Vector3f(0, 6, 0), 120.0f);
        spot.SetRange(c.range);
        spot.SetIntensity(3.0f);
        if (c.shadows)
        {
            spot.SetShadows(kShadowHard);
            spot.SetShadowStrength(1.0f);
        }
        std::vector<uint8_t> forward;
        for (int path : {kForward, kDeferred, kPrePass})
        {
            SCOPED_TRACE(PathName(path));
            const std::vector<uint8_t> rgba = scene.Render(path);
            ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
            drawtest::SavePNG((std::string("spot-") + std::to_string(int(c.range)) + (c.shadows ? "-shadow-" : "-") +
                                  PathName(path) + ".png").c_str(), rgba, kSize);
            const int open = LoopScene::Luma(rgba, 3.0f, 0.0f), behind = LoopScene::Luma(rgba, 1.5f, 0.0f);
            EXPECT_GT(open, 3 * 40) << "the spot lights the open ground";
            if (c.shadows)
                EXPECT_LT(behind * 4, open) << behind << " behind the caster against " << open;
            else
                EXPECT_GT(behind, open) << "nearer the light's axis, nearer the light";
            if (path == kForward)
            {
                forward = rgba;
                if (!c.shadows)
                    (c.range < 10.0f ? open9 : open20) = open;
            }
            else
                for (const auto& at : {std::pair(3.0f, 0.0f), std::pair(1.5f, 0.0f), std::pair(-3.5f, 3.5f)})
                    EXPECT_NEAR(LoopScene::Luma(rgba, at.first, at.second), LoopScene::Luma(forward, at.first, at.second), 3 * 6)
                        << "against forward at (" << at.first << ", " << at.second << ")";
        }
    }
    // The same point lies 6.7 from the light: a shorter range leaves less of it.
    EXPECT_LT(open9 + 3 * 10, open20) << "range 9 against range 20";
}

TEST(DeferredLoopsGLES, AnHDRCameraDrawsWhatAnLDRCameraDrawsOnEveryPath)
{
    for (int path : {kForward, kDeferred, kPrePass})
    {
        SCOPED_TRACE(PathName(path));
        LoopScene scene;
        ASSERT_TRUE(scene.Ready());
        Light& sun = scene.Sun(0.8f);
        sun.SetShadows(kShadowHard);
        sun.SetShadowStrength(1.0f);
        // A reddish pool on open ground beside the caster.
        scene.Spot(Vector3f(-3, 6, -3), 30.0f).SetColor(ColorRGBAf(1, 0.3f, 0.3f, 1));
        scene.camera->SetBackgroundColor(ColorRGBAf(0.2f, 0.3f, 0.4f, 1));
        const std::vector<uint8_t> ldr = scene.Render(path);
        drawtest::SavePNG((std::string("ldr-") + PathName(path) + ".png").c_str(), ldr, kSize);
        GraphicsSettings* graphics = GetGraphicsSettingsPtr();
        ASSERT_NE(graphics, nullptr);
        for (int tier = 0; tier < 3; ++tier)
            graphics->GetTierSettings(tier).useHDR = true;
        scene.camera->SetAllowHDR(true);
        const std::vector<uint8_t> hdr = scene.Render(path);
        ASSERT_EQ(hdr.size(), ldr.size());
        drawtest::SavePNG((std::string("hdr-") + PathName(path) + ".png").c_str(), hdr, kSize);
        int largest = 0;
        size_t worst = 0;
        for (size_t i = 0; i < hdr.size(); ++i)
            if (std::abs(int(hdr[i]) - int(ldr[i])) > largest)
            {
                largest = std::abs(int(hdr[i]) - int(ldr[i]));
                worst = i;
            }
        EXPECT_LE(largest, 6) << "the HDR frame against the LDR one, at pixel " << worst / 4 % kSize << ", "
                              << worst / 4 / kSize << " channel " << worst % 4;
        EXPECT_GT(LoopScene::Luma(hdr, -3.0f, 0.0f), 3 * 100) << "lit ground";
    }
}

TEST(DeferredLoopsGLES, TheDefaultReflectionIsWeightedByTheSpecularColourOnForwardAndDeferred)
{
    // No light and no ambient: what the surfaces show is the grey default cube
    // reflected, times the specular colour.
    const struct
    {
        const char* what;
        ColorRGBAf specular;
    } cases[] = {{"no specular", ColorRGBAf(0, 0, 0, 0)}, {"blue-green specular", ColorRGBAf(0.0f, 0.5f, 1.0f, 1.0f)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LoopScene scene;
        ASSERT_TRUE(scene.Ready());
        ReflectionProbes* probes = GetReflectionProbesPtr();
        Texture* cube = GetDefaultTexture(kTexDimCube);
        ASSERT_NE(probes, nullptr);
        ASSERT_NE(cube, nullptr);
        RenderSettings* settings = scene.Keep(Object::Produce<RenderSettings>());
        settings->Reset();
        settings->m_AmbientMode = RenderSettings::kAmbientCustom;
        settings->m_AmbientProbe.SetZero();
        settings->UpdateAmbientProbe();
        HeldManager held(kRenderSettings, settings);
        probes->SetDefaultReflection(cube->GetInstanceID(), 1.0f);
        scene.material->SetColor(FastPropertyName("_SpecColor"), c.specular);
        std::vector<uint8_t> forward;
        for (int path : {kForward, kDeferred})
        {
            SCOPED_TRACE(PathName(path));
            const std::vector<uint8_t> rgba = scene.Render(path);
            ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
            drawtest::SavePNG((std::string("reflection-") + (c.specular.b > 0 ? "specular-" : "") + PathName(path) + ".png").c_str(),
                rgba, kSize);
            // The grey cube holds 128 of 255 everywhere.
            const uint8_t* ground = LoopScene::At(rgba, -3.0f, 0.0f);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(float(ground[ch]), 128.0f * c.specular[ch], 4.0f) << "channel " << ch;
            if (path == kForward)
                forward = rgba;
            else
                EXPECT_LE(LoopScene::LargestDifference(rgba, forward), 6) << "the whole frame against forward";
        }
        probes->SetDefaultReflection(0, 1.0f);
    }
}

TEST(DeferredLoopsGLES, ALightPrePassWithoutLightsReadsASmallWhiteStandInLightBuffer)
{
    LoopScene scene;
    ASSERT_TRUE(scene.Ready());
    scene.camera->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    const std::vector<uint8_t> forward = scene.Render(kForward);
    const std::vector<uint8_t> rgba = scene.Render(kPrePass);
    ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
    ShaderPropertySheet& globals = GlobalShaderPassContext->properties;
    const int index = globals.FindPropertyIndex(FastPropertyName("_LightBuffer"), kShaderPropTexture);
    ASSERT_GE(index, 0) << "the final passes read a light buffer";
    RenderTexture* buffer =
        dynamic_cast<RenderTexture*>(Texture::FindTextureByID(globals.GetTextureValue(index).binding.textureID));
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ("Fake Light Buffer", buffer->GetName());
    EXPECT_EQ(16, buffer->GetDataWidth());
    EXPECT_EQ(16, buffer->GetDataHeight());
    RenderTexture::SetActive(buffer);
    const std::vector<uint8_t> light = glestest::ReadPixels(*scene.fixture.device, 16, 16);
    RenderTexture::SetActive(nullptr);
    ASSERT_EQ(light.size(), size_t(16 * 16 * 4));
    for (size_t i = 0; i < light.size(); ++i)
        ASSERT_EQ(255, int(light[i])) << "byte " << i;
    // White encodes no light (exp2(-0)): the frame is forward's without lights.
    EXPECT_LE(LoopScene::LargestDifference(rgba, forward), 6) << "the whole frame against forward";
}

TEST(DeferredReflections, ProbesDrawByImportanceThenLargerBoxFirst)
{
    const struct
    {
        int32_t importanceA;
        Vector3f halfSizeA;
        int32_t importanceB;
        Vector3f halfSizeB;
        bool aFirst;
    } cases[] = {
        {0, Vector3f(1, 1, 1), 1, Vector3f(9, 9, 9), true},
        {2, Vector3f(9, 9, 9), 1, Vector3f(1, 1, 1), false},
        {1, Vector3f(3, 1, 1), 1, Vector3f(1, 2, 2), true},  // 11 against 9
        {1, Vector3f(1, 2, 2), 1, Vector3f(3, 1, 1), false},
        {1, Vector3f(2, 2, 2), 1, Vector3f(2, 2, 2), false},  // equal: neither before the other
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.aFirst, CompareReflectionProbes(c.importanceA, c.halfSizeA, c.importanceB, c.halfSizeB))
            << c.importanceA << " against " << c.importanceB;
}
