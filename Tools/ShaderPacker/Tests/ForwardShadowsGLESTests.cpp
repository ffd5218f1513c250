// The packed Standard shader under a shadowing sun on the OpenGL ES device,
// through a camera and the forward loop: the main light's shadow map holds the
// caster's depth and the ground behind the caster is darker than the open
// ground, in the first frame and in the ones after it; read from the map itself
// on a tier without cascades, and through the collected screen-space texture on
// a cascaded tier (orthographic, and perspective with two cascades), also after
// spot and point maps were drawn on their own; a point light's cube map
// shadowing the ground around it; a batch renderer group in the camera's frame;
// the camera's depth texture with and without job workers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/ReflectionProbe.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/ScreenSpaceShadows.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableCullingParameters.h"
#include "Runtime/Camera/ShadowMapPreparation.h"
#include "Runtime/Camera/ShadowMapRendering.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Tests/GLESSceneTestSupport.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/GfxDevice/opengles/TextureIdMapGLES.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/GeneratedTexturesTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/ShaderPacker/ShaderPacker.h"
#include "Tools/ShaderPacker/Tests/PackedShaderTestSupport.h"

namespace
{
const int kSize = 64;


// A box of half extent 1 with outward normals; front faces wind counter-clockwise seen from outside.
Mesh* MakeBox()
{
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    std::vector<Vector3f> positions, normals;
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
            }
            const uint32_t outward[6] = {0, 1, 2, 0, 2, 3}, inward[6] = {0, 2, 1, 0, 3, 2};
            for (uint32_t k : side > 0 ? outward : inward)
                indices.push_back(base + k);
        }
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetNormals(normals.data(), normals.size());
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    return mesh;
}

// A manager slot holding a test's object while alive.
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

// The depth values of a depth texture, read through a framebuffer of our own.
std::vector<float> ReadDepth(ApiGLES& api, uint32_t texture, int width, int height, bool withStencil = false)
{
    GLuint fbo = 0;
    api.glGenFramebuffers(1, &fbo);
    api.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    api.glFramebufferTexture2D(GL_FRAMEBUFFER, withStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
        GL_TEXTURE_2D, texture, 0);
    std::vector<float> depth(size_t(width) * size_t(height), -1.0f);
    if (api.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && !withStencil)
        api.glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    else if (api.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        // Packed depth and stencil read back as 24-bit depth over 8-bit stencil.
        std::vector<uint32_t> packed(depth.size(), 0);
        api.glReadPixels(0, 0, width, height, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, packed.data());
        for (size_t i = 0; i < packed.size(); ++i)
            depth[i] = float(packed[i] >> 8) / 16777215.0f;
    }
    api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    api.glDeleteFramebuffers(1, &fbo);
    return depth;
}
// How the scene's camera sees and which tier the shadows are drawn on.
struct SunSetup
{
    const char* what = "orthographic, no cascades";
    bool perspective = false;
    bool cascadedTier = false;
    int32_t cascades = 1;
    int32_t shadowType = kShadowHard;
};

// The colour texels of a texture, read through a framebuffer of our own.
std::vector<uint8_t> ReadColor(ApiGLES& api, uint32_t texture, int width, int height)
{
    GLuint fbo = 0;
    api.glGenFramebuffers(1, &fbo);
    api.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0);
    if (api.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        api.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    api.glDeleteFramebuffers(1, &fbo);
    return rgba;
}

// A ground box lit by a shadowing sun under a camera looking straight down
// (screen x is world x, screen up is world z, the ground's y = 0 plane spans
// [-5, 5] either way), a caster above the ground and one out of the camera's
// view; made on the OpenGL ES device, destroyed with it.
struct SunScene : MadeObjects
{
    glestest::DeviceFixture fixture{kShellRenderingAPIGLES32};
    texturetest::ScenarioScope* scope = nullptr;
    HeldManager* slots[3] = {};
    Material* material = nullptr;
    Mesh* box = nullptr;
    RenderTexture* target = nullptr;
    Camera* camera = nullptr;
    Light* light = nullptr;
    std::vector<MeshRenderer*> renderers;

    explicit SunScene(const SunSetup& setup = SunSetup())
    {
        gameobject_test::EnsureEngine();
        if (fixture.device == nullptr)
            return;
        scope = new texturetest::ScenarioScope(fixture.device);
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
        level.shadows = 2;
        level.shadowDistance = 40.0f;
        level.shadowCascades = setup.cascades;
        // A map fine enough that the ground does not shadow itself in dots.
        level.shadowResolution = 3;
        for (int tier = 0; tier < 3; ++tier)
            graphics->GetTierSettings(tier).useCascadedShadowMaps = setup.cascadedTier;
        if (setup.cascadedTier)
        {
            Shader* collector = Keep(packedtest::PackAndLoad("Internal-ScreenSpaceShadows.shader"));
            graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Shader = PPtr<Shader>(collector);
        }

        Shader* standard = Keep(packedtest::PackAndLoad("Standard.shader"));
        material = Keep(Material::CreateMaterial(standard, 0));
        box = Keep(MakeBox());
        target = Keep(Object::Produce<RenderTexture>());
        target->Reset();
        target->SetWidth(kSize);
        target->SetHeight(kSize);
        target->SetColorFormat(8);
        target->SetDepthFormat(2);
        target->Create();
        // Ground: the top at y = 0 over x, z in [-5, 5]; the caster floats 0.5 to 2.5 above it.
        BoxAt("Ground", Vector3f(0, -0.1f, 0), Vector3f(5, 0.1f, 5));
        BoxAt("Caster", Vector3f(0, 1.5f, 0), Vector3f(1, 1, 1));
        // Out of the camera's view (x in [-8, -6]) but throwing its shadow into it, on x in [-4, 0] about z = 3.
        BoxAt("Unseen", Vector3f(-7, 5, 3), Vector3f(1, 1, 1));

        GameObject& eye = Make("Eye", {"Transform", "Camera"});
        eye.QueryTransform()->SetPosition(Vector3f(0, 10, 0));
        eye.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 90.0f * kDegrees));
        camera = eye.QueryComponent<Camera>();
        camera->SetEnabled(false);
        // Either way the ground plane fills the view: tan(fov / 2) = 5 / 10.
        camera->SetOrthographic(!setup.perspective);
        camera->SetOrthographicSize(5.0f);
        camera->SetFieldOfView(2.0f * std::atan(0.5f) / kDegrees);
        camera->SetNear(1.0f);
        camera->SetFar(20.0f);
        camera->SetRenderingPath(1);
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        camera->SetTargetTexture(target);
        camera->SetEnabled(true);

        // The sun travels down and towards +x at 45 degrees: the caster's shadow falls on x in [-0.5, 3.5].
        GameObject& sun = Make("Sun", {"Transform", "Light"});
        sun.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(0.70710678f, 0.70710678f, 0), 90.0f * kDegrees));
        light = sun.QueryComponent<Light>();
        light->SetType(kLightDirectional);
        light->SetColor(ColorRGBAf(1, 1, 1, 1));
        light->SetIntensity(1.0f);
        light->SetShadows(setup.shadowType);
        light->SetShadowStrength(1.0f);
    }
    ~SunScene()
    {
        if (scope == nullptr)
            return;
        if (Material* collector = GetShadowCollectorMaterial())
            DestroyObjectImmediate(collector);
        ForgetShadowCollectorMaterial();
        texturetest::DestroyGeneratedTextures();
        DestroyAll();
        // The material the renderers were prepared with goes with the test's device.
        Material::ReleaseEmptySlotMaterial();
        for (HeldManager* slot : slots)
            delete slot;
        SetShaderBlobRenderer(kGfxRendererNull);
        delete scope;
    }
    bool Ready() const { return scope != nullptr && target != nullptr && target->IsCreated(); }
    void BoxAt(const char* name, const Vector3f& position, const Vector3f& scale, Material* own = nullptr)
    {
        GameObject& go = Make(name, {"MeshFilter", "MeshRenderer"});
        go.QueryTransform()->SetPosition(position);
        go.QueryTransform()->SetLocalScale(scale);
        go.QueryComponent<MeshFilter>()->SetSharedMesh(box->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial((own != nullptr ? own : material)->GetInstanceID(), 0);
        renderers.push_back(&renderer);
    }
    std::vector<uint8_t> Render()
    {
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
    static constexpr float kDegrees = 3.14159265f / 180.0f;
};

// Draws its node red wherever it is.
const char kRedProgram[] = R"(
#ifdef VERTEX
#version 300 es
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
in vec3 in_POSITION0;
void main()
{
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * vec4(in_POSITION0, 1.0));
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out vec4 color;
void main()
{
    color = vec4(1.0, 0.0, 0.0, 1.0);
}
#endif
)";
// A lit pass showing the position of the object's first reflection probe, a quarter of it per channel.
const char kProbePositionProgram[] = R"(
#ifdef VERTEX
#version 300 es
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
in vec3 in_POSITION0;
void main()
{
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * vec4(in_POSITION0, 1.0));
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform vec4 sedge_SpecCube0_ProbePosition;
out vec4 color;
void main()
{
    color = vec4(sedge_SpecCube0_ProbePosition.xyz * 0.25, 1.0);
}
#endif
)";
} // namespace

TEST(ForwardShadowsGLES, CasterDepthFillsTheMapAndShadowsTheGroundInEveryFrame)
{
    const SunSetup setups[] = {
        {"orthographic, no cascades", false, false, 1},
        {"orthographic, cascaded tier", false, true, 1},
        {"perspective, two cascades", true, true, 2},
        {"perspective, two cascades, soft", true, true, 2, kShadowSoft},
    };
    for (const SunSetup& setup : setups)
    {
        SCOPED_TRACE(setup.what);
        SunScene scene(setup);
        ASSERT_TRUE(scene.Ready());
        // Light command buffers name the active target for the test to read back: the
        // map after it is drawn, and the screen-space texture after it is collected.
        const FastPropertyName kCaptured("_SedgeTestCapturedShadowMap"), kMask("_SedgeTestCapturedMask");
        RenderTargetRef active;
        active.builtinType = kBuiltinTargetCurrentActive;
        for (const auto& [event, name] : {std::pair(kLightEventAfterShadowMap, kCaptured),
                 std::pair(kLightEventAfterScreenspaceMask, kMask)})
        {
            RenderingCommandBuffer* capture = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "capture");
            capture->SetGlobalTexture(name.index, active);
            scene.light->AddCommandBuffer(event, capture);
            capture->Release();
        }
        auto captured = [](const FastPropertyName& name) -> const GLESTexture* {
            const int index = GlobalShaderPassContext->properties.FindPropertyIndex(name, kShaderPropTexture);
            const uint32_t id = index >= 0 ? GlobalShaderPassContext->properties.GetTextureValue(index).binding.textureID : 0;
            return id != 0 ? TextureIdMapGLES::Get(id) : nullptr;
        };

        for (int frame = 0; frame < 3; ++frame)
        {
            GlobalShaderPassContext->properties.SetTextureID(kCaptured, 0, 2, 0);
            GlobalShaderPassContext->properties.SetTextureID(kMask, 0, 2, 0);
            const std::vector<uint8_t> rgba = scene.Render();
            ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
            if (frame == 0)
                drawtest::SavePNG(setup.perspective ? "forward-shadows-perspective.png"
                                  : setup.cascadedTier ? "forward-shadows-screen.png" : "forward-shadows.png", rgba, kSize);
            const int open = SunScene::Luma(rgba, -3.0f, 0.0f), shadowed = SunScene::Luma(rgba, 2.5f, 0.0f);
            EXPECT_GT(open, 3 * 60) << "frame " << frame;
            EXPECT_LT(shadowed * 2, open) << "frame " << frame << ": " << shadowed << " against " << open;
            EXPECT_NEAR(SunScene::Luma(rgba, 4.6f, 0.0f), open, 6) << "frame " << frame << ": the shadow ends at x = 3.5";
            EXPECT_LT(SunScene::Luma(rgba, -2.0f, 3.0f) * 2, open) << "frame " << frame << ": a caster out of view still casts";
            // The next frame's camera depth texture draws the same caster passes: without the map's bias.
            int bias = -1;
            ASSERT_TRUE(GetBuiltinVectorPropertyIndex("sedge_LightShadowBias", bias));
            EXPECT_EQ(Vector4f(0, 0, 0, 0), scene.fixture.device->GetBuiltinParamValuesForWrite().vectors[bias])
                << "frame " << frame;

            // The map, named by the light's command buffer after it was drawn.
            const GLESTexture* entry = captured(kCaptured);
            ASSERT_NE(nullptr, entry) << "frame " << frame << ": no shadow map was drawn";
            ApiGLES& api = scene.fixture.Api();
            GLint width = 0, height = 0;
            {
                ApiGLES::ScopedTextureBind bind(api, entry->name, GL_TEXTURE_2D);
                api.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
                api.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
            }
            ASSERT_GT(width, 0);
            const std::vector<float> depth = ReadDepth(api, entry->name, width, height);
            // The ground casts too and fills the map; the caster's top is nearer the light.
            float nearest = 1.0f, farthest = 0.0f;
            for (float d : depth)
            {
                nearest = std::min(nearest, d);
                farthest = std::max(farthest, d);
            }
            EXPECT_LT(nearest, 0.99f) << "frame " << frame << ": the map holds only its clear value";
            EXPECT_GT(farthest - nearest, 0.01f) << "frame " << frame << ": no caster stands out of the ground";

            // The collected texture: dark where the ground is shadowed, white where it is open.
            const GLESTexture* mask = captured(kMask);
            if (!setup.cascadedTier)
            {
                EXPECT_EQ(nullptr, mask) << "frame " << frame << ": no collection without cascades";
                continue;
            }
            ASSERT_NE(nullptr, mask) << "frame " << frame << ": nothing was collected";
            const std::vector<uint8_t> texels = ReadColor(api, mask->name, kSize, kSize);
            // The map is compared with filtering: open ground is near white, not exactly.
            EXPECT_GT(int(SunScene::At(texels, -3.0f, 0.0f)[0]), 200) << "frame " << frame;
            EXPECT_LT(int(SunScene::At(texels, 2.5f, 0.0f)[0]), 5) << "frame " << frame;
            EXPECT_LT(int(SunScene::At(texels, -2.0f, 3.0f)[0]), 5) << "frame " << frame;
        }
    }
}

TEST(ForwardShadowsGLES, AProjectorRedrawsTheNodesItCoversInTheCamerasLoop)
{
    SunScene scene;
    ASSERT_TRUE(scene.Ready());
    const std::vector<uint8_t> before = scene.Render();
    // Above the ground looking down: the ground and the caster lie in its frustum.
    Shader* red = scene.Keep(drawtest::LoadShader("Projector/Red", kRedProgram, sizeof(kRedProgram) - 1));
    Material* material = scene.Keep(Material::CreateMaterial(red, 0));
    // Drawn after the opaque objects of queue 2000 it covers.
    material->SetCustomRenderQueue(2001);
    GameObject& go = scene.Make("Projector", {"Transform", "Projector"});
    go.QueryTransform()->SetPosition(Vector3f(0, 5, 0));
    go.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 90.0f * SunScene::kDegrees));
    Projector& projector = *go.QueryComponent<Projector>();
    projector.m_Orthographic = 1;
    projector.m_OrthographicSize = 2.0f;
    projector.m_NearClipPlane = 1.0f;
    projector.m_FarClipPlane = 11.0f;
    projector.SetMaterial(material);
    const std::vector<uint8_t> after = scene.Render();
    const uint8_t* was = SunScene::At(before, -3.0f, 0.0f);
    const uint8_t* now = SunScene::At(after, -3.0f, 0.0f);
    EXPECT_GT(int(was[1]), 150) << "the lit ground before";
    EXPECT_EQ(255, int(now[0]));
    EXPECT_EQ(0, int(now[1])) << "the projector drew the ground red";
}

TEST(ForwardShadowsGLES, ObjectsInAReflectionProbesBoxDrawWithThatProbe)
{
    SunScene scene;
    ASSERT_TRUE(scene.Ready());
    Shader* shader = scene.Keep(drawtest::LoadShader("Test/ProbePosition", kProbePositionProgram,
        sizeof(kProbePositionProgram) - 1, {},
        ShaderTagMap{{ShaderTags::kLightMode, ShaderTags::kLightModeValueIDs[kPassForwardBase]}}));
    Material* shows = scene.Keep(Material::CreateMaterial(shader, 0));
    // Its pass ignores depth: drawn after the other opaque objects.
    shows->SetCustomRenderQueue(2450);
    scene.BoxAt("Shown", Vector3f(0, 3, 0), Vector3f(0.5f, 0.5f, 0.5f), shows);
    const std::vector<uint8_t> before = scene.Render();
    EXPECT_EQ(0, int(SunScene::At(before, 0.0f, 0.0f)[0])) << "no probe: the default reflection at the origin";

    GameObject& go = scene.Make("Probe", {"Transform", "ReflectionProbe"});
    go.QueryTransform()->SetPosition(Vector3f(2, 1, 3));
    ReflectionProbe& probe = *go.QueryComponent<ReflectionProbe>();
    probe.m_Mode = kReflectionProbeCustom;
    probe.m_BoxSize = Vector3f(20, 20, 20);
    probe.m_BoxProjection = true;
    ASSERT_NE(nullptr, GetReflectionProbesPtr());
    GetReflectionProbesPtr()->RebuildProbeData();
    const std::vector<uint8_t> after = scene.Render();
    const uint8_t* p = SunScene::At(after, 0.0f, 0.0f);
    EXPECT_NEAR(128, int(p[0]), 2);
    EXPECT_NEAR(64, int(p[1]), 2);
    EXPECT_NEAR(191, int(p[2]), 2);
}

namespace
{
// A dim base pass and an additive pass per extra light, shadowed by the light's
// own map when its receivers are given one (SHADOWS_DEPTH); casters draw the
// Standard caster pass.
const char kSpotBase[] = R"(
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
#ifdef VERTEX
in highp vec4 in_POSITION0;
void main()
{
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif
#ifdef FRAGMENT
precision mediump float;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    SV_Target0 = vec4(0.1, 0.1, 0.1, 1.0);
}
#endif
)";
const char kSpotAdd[] = R"(
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp mat4 sedge_WorldToShadow[4];
uniform mediump vec4 _LightColor0;
#ifdef VERTEX
in highp vec4 in_POSITION0;
out highp vec3 vs_WORLD;
void main()
{
    highp vec4 world = sedge_ObjectToWorld * in_POSITION0;
    vs_WORLD = world.xyz;
    gl_Position = sedge_MatrixVP * world;
}
#endif
#ifdef FRAGMENT
precision highp float;
#ifdef SHADOWS_DEPTH
uniform highp sampler2DShadow _ShadowMapTexture;
#endif
in highp vec3 vs_WORLD;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    float shadow = 1.0;
#ifdef SHADOWS_DEPTH
    vec4 coord = sedge_WorldToShadow[0] * vec4(vs_WORLD, 1.0);
    shadow = texture(_ShadowMapTexture, coord.xyz / coord.w);
#endif
    SV_Target0 = vec4(_LightColor0.rgb * shadow, 1.0);
}
#endif
)";
const char kSpotDescription[] = R"(shader "Test/SpotShadowed" source=SpotAdd.glsl
  subshader tags="RenderType=Opaque"
  pass name=FORWARD tags="LightMode=ForwardBase" source=SpotBase.glsl
  pass name=FORWARDADD tags="LightMode=ForwardAdd" zwrite=Off blend="One One" keywords="|SHADOWS_DEPTH"
  pass name=SHADOWCASTER tags="LightMode=ShadowCaster" keywords="SHADOWS_DEPTH" source=StandardShadowCaster.glsl
)";

// Packs a test description whose sources are given as (file, text), beside the
// engine's caster and point-light shadow sources.
Shader* PackTestShader(const char* description, std::initializer_list<std::pair<const char*, const char*>> sources)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "sedge-light-shadow-test";
    std::filesystem::create_directories(folder);
    for (const auto& [name, text] : sources)
        std::ofstream(folder / name) << text;
    for (const char* engine : {"StandardShadowCaster.glsl", "PointLightShadows.glsl"})
        std::filesystem::copy_file(std::string(SEDGE_SOURCE_DIR "/Data/Shaders/") + engine, folder / engine,
            std::filesystem::copy_options::overwrite_existing);
    Shader* packed = Object::Produce<Shader>();
    std::string error;
    EXPECT_TRUE(PackShaderText(description, folder.string(), *packed, error)) << error;
    std::filesystem::remove_all(folder);
    // Stored and read back, as the player loads it.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    packed->WriteBinary(writer);
    DestroyObjectImmediate(packed);
    Shader* shader = Object::Produce<Shader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    return shader;
}
} // namespace

TEST(ForwardShadowsGLES, ASpotLightsOwnMapShadowsItsAdditivePass)
{
    SunScene scene;
    ASSERT_TRUE(scene.Ready());
    // Only the spot lights the scene: every object draws the test shader.
    scene.light->SetShadows(kShadowNone);
    scene.light->SetIntensity(0.0f);
    Material* material = scene.Keep(Material::CreateMaterial(scene.Keep(PackTestShader(kSpotDescription,
        {{"SpotBase.glsl", kSpotBase}, {"SpotAdd.glsl", kSpotAdd}})), 0));
    for (MeshRenderer* renderer : scene.renderers)
        renderer->SetMaterial(material->GetInstanceID(), 0);
    // Straight down from above the caster: its shadow falls on the ground out to
    // |x| = 1 x 6 / (6 - 2.5), about 1.7.
    GameObject& go = scene.Make("Spot", {"Transform", "Light"});
    go.QueryTransform()->SetPosition(Vector3f(0, 6, 0));
    go.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 90.0f * SunScene::kDegrees));
    Light& spot = *go.QueryComponent<Light>();
    spot.SetType(kLightSpot);
    spot.SetRange(20.0f);
    spot.SetSpotAngle(120.0f);
    spot.SetColor(ColorRGBAf(1, 1, 1, 1));
    spot.SetIntensity(1.0f);
    spot.SetRenderMode(1);  // per pixel
    spot.SetShadows(kShadowHard);
    spot.SetShadowStrength(1.0f);
    for (int frame = 0; frame < 2; ++frame)
    {
        const std::vector<uint8_t> rgba = scene.Render();
        ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
        if (frame == 0)
            drawtest::SavePNG("forward-spot-shadow.png", rgba, kSize);
        const int lit = SunScene::Luma(rgba, 3.0f, 0.0f), shadowed = SunScene::Luma(rgba, 1.4f, 0.0f);
        EXPECT_GT(lit, 3 * 200) << "frame " << frame << ": the spot lights the open ground";
        EXPECT_LT(shadowed, 3 * 60) << "frame " << frame << ": the caster's shadow, lit by the base pass only";
    }
}

namespace
{
// A spot or point light's map drawn for the scene's casters straight through the
// map renderer, outside any camera's loop (as a tool drawing maps on their own does).
bool DrawLightMapOnItsOwn(SunScene& scene, LightType type)
{
    GameObject& go = scene.Make("Lamp", {"Transform", "Light"});
    go.QueryTransform()->SetPosition(Vector3f(0.5f, 4.0f, -0.5f));
    go.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 90.0f * SunScene::kDegrees));
    Light& lamp = *go.QueryComponent<Light>();
    lamp.SetType(type);
    lamp.SetRange(12.0f);
    lamp.SetSpotAngle(80.0f);
    lamp.SetShadows(kShadowHard);
    lamp.SetIntensity(0.0f);
    lamp.OnTransformChanged();
    RenderNodeQueue queue(kMemTempAlloc);
    ShadowCasterDrawList list;
    dynamic_array<AABB> casterBounds(kMemTempAlloc);
    MinMaxAABB receivers;
    for (MeshRenderer* renderer : scene.renderers)
    {
        const uint32_t at = queue.GetNodeCount();
        queue.ResizeNodes(at + 1);
        RenderNodeFillArgs args;
        args.nodeIndex = int32_t(at);
        renderer->UpdateTransformInfo();
        if (renderer->FillRenderNode(queue, args) == -1)
            continue;
        const RenderNode& node = queue.GetNode(at);
        receivers.Encapsulate(node.worldAABB.GetMin());
        receivers.Encapsulate(node.worldAABB.GetMax());
        if (CollectShadowCasterPasses(queue, at, 0xFF, list))
            casterBounds.push_back(node.worldAABB);
    }
    const QualitySetting& level = GetQualitySettingsIfLoaded()->GetCurrent();
    ShadowCullData cullData;
    ScriptableCullingParameters cameraParameters;
    GetCullingParameters(*scene.camera, false, cameraParameters);
    SetupShadowCullData(cameraParameters, nullptr, 0, nullptr, level.shadowProjection, cullData,
        std::min(scene.camera->GetFar(), level.shadowDistance));
    ShadowMapRequest request;
    request.light = &lamp.GetWritableLightData();
    request.receiverBounds = receivers;
    request.camera = &cullData;
    request.splitStart = scene.camera->GetNear();
    request.casterBounds = casterBounds.data();
    request.casterCount = int32_t(casterBounds.size());
    ShadowMapJobHeader* header = PrepareShadowMap(request,
        GetShadowMapSettings(level, GetGraphicsSettingsPtr()->GetActiveTierSettings()),
        GetShadowMapDeviceLimits(GetGraphicsCaps()));
    RenderTexture* map = nullptr;
    if (header != nullptr)
    {
        header->Complete();
        scene.fixture.device->BeginFrame();
        map = RenderShadowMap(*header, list, queue, *GlobalShaderPassContext, 0);
        RenderTexture::SetActive(nullptr);
        scene.fixture.device->EndFrame();
        header->Release();
    }
    if (map != nullptr)
        GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(map);
    queue.Clear(false);
    DestroyObjectImmediate(&go);
    return map != nullptr;
}
} // namespace

TEST(ForwardShadowsGLES, ACascadedFrameAfterSpotAndPointMapsShadowsOnlyBehindTheCaster)
{
    // The whole ground lies 10 in front of the camera: in the near cascade.
    SunScene scene(SunSetup{"perspective, two cascades", true, true, 2});
    ASSERT_TRUE(scene.Ready());
    const int openBefore = SunScene::Luma(scene.Render(), -3.0f, 0.0f);
    for (LightType type : {kLightSpot, kLightPoint})
    {
        SCOPED_TRACE(type == kLightSpot ? "after a spot map" : "after a point map");
        ASSERT_TRUE(DrawLightMapOnItsOwn(scene, type));
        const std::vector<uint8_t> rgba = scene.Render();
        const int open = SunScene::Luma(rgba, -3.0f, 0.0f);
        EXPECT_NEAR(openBefore, open, 6) << "the open ground stays lit";
        EXPECT_NEAR(openBefore, SunScene::Luma(rgba, 0.0f, -3.5f), 6) << "the open ground stays lit";
        EXPECT_LT(SunScene::Luma(rgba, 2.5f, 0.0f) * 2, open) << "the caster's shadow";
    }
}

namespace
{
// The additive pass of a point light, shadowed through the engine's cube-map sampling.
const char kPointAdd[] = R"(
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform mediump vec4 _LightColor0;
uniform highp vec4 _LightShadowData;
#ifdef VERTEX
in highp vec4 in_POSITION0;
out highp vec3 vs_WORLD;
void main()
{
    highp vec4 world = sedge_ObjectToWorld * in_POSITION0;
    vs_WORLD = world.xyz;
    gl_Position = sedge_MatrixVP * world;
}
#endif
#ifdef FRAGMENT
precision highp float;
#include "PointLightShadows.glsl"
in highp vec3 vs_WORLD;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    float shadow = 1.0;
#ifdef SHADOWS_CUBE
    shadow = mix(_LightShadowData.x, 1.0, SedgePointLightShadow(vs_WORLD));
#endif
    SV_Target0 = vec4(_LightColor0.rgb * shadow, 1.0);
}
#endif
)";
const char kPointDescription[] = R"(shader "Test/PointShadowed" source=PointAdd.glsl
  subshader tags="RenderType=Opaque"
  pass name=FORWARD tags="LightMode=ForwardBase" source=SpotBase.glsl
  pass name=FORWARDADD tags="LightMode=ForwardAdd" zwrite=Off blend="One One" keywords="|SHADOWS_CUBE"
  pass name=SHADOWCASTER tags="LightMode=ShadowCaster" keywords="SHADOWS_DEPTH" source=StandardShadowCaster.glsl
)";

// Where the segment from a ground point to the light crosses the caster's box
// grown (positive) or shrunk (negative) by `margin`.
bool SegmentHitsCaster(const Vector3f& from, const Vector3f& to, float margin)
{
    const Vector3f low(-1 - margin, 0.5f - margin, -1 - margin), high(1 + margin, 2.5f + margin, 1 + margin);
    float enter = 0.0f, leave = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float d = to[axis] - from[axis];
        if (std::fabs(d) < 1e-6f)
        {
            if (from[axis] < low[axis] || from[axis] > high[axis])
                return false;
            continue;
        }
        float t0 = (low[axis] - from[axis]) / d, t1 = (high[axis] - from[axis]) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    return enter <= leave;
}
} // namespace

TEST(ForwardShadowsGLES, APointLightsCubeMapShadowsTheGroundAroundIt)
{
    SunScene scene;
    ASSERT_TRUE(scene.Ready());
    scene.light->SetShadows(kShadowNone);
    scene.light->SetIntensity(0.0f);
    Material* material = scene.Keep(Material::CreateMaterial(scene.Keep(PackTestShader(kPointDescription,
        {{"SpotBase.glsl", kSpotBase}, {"PointAdd.glsl", kPointAdd}})), 0));
    for (MeshRenderer* renderer : scene.renderers)
        renderer->SetMaterial(material->GetInstanceID(), 0);
    // Low beside the caster and off both axes: its shadow runs out diagonally
    // over several cube faces, so a face drawn or read mirrored or swapped
    // moves the shadow.
    const Vector3f at(3.0f, 3.0f, 1.5f);
    GameObject& go = scene.Make("Point", {"Transform", "Light"});
    go.QueryTransform()->SetPosition(at);
    Light& point = *go.QueryComponent<Light>();
    point.SetType(kLightPoint);
    point.SetRange(20.0f);
    point.SetColor(ColorRGBAf(1, 1, 1, 1));
    point.SetIntensity(1.0f);
    point.SetRenderMode(1);  // per pixel
    point.SetShadows(kShadowHard);
    point.SetShadowStrength(1.0f);
    // A fine bias: the casters' clip-space bias pushes them back by a share of their distance.
    point.SetShadowBias(0.01f);
    for (int frame = 0; frame < 2; ++frame)
    {
        const std::vector<uint8_t> rgba = scene.Render();
        ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
        if (frame == 0)
            drawtest::SavePNG("forward-point-shadow.png", rgba, kSize);
        int shadowedPoints = 0, litPoints = 0;
        for (float x = -4.5f; x <= 4.6f; x += 0.5f)
            for (float z = -4.5f; z <= 4.6f; z += 0.5f)
            {
                // The caster's own top hides the ground under it from the camera.
                if (std::fabs(x) < 1.4f && std::fabs(z) < 1.4f)
                    continue;
                const Vector3f ground(x, 0.0f, z);
                const int luma = SunScene::Luma(rgba, x, z);
                if (SegmentHitsCaster(ground, at, -0.3f))
                {
                    ++shadowedPoints;
                    EXPECT_LT(luma, 3 * 60) << "frame " << frame << ": (" << x << ", " << z << ") lies in the shadow";
                }
                else if (!SegmentHitsCaster(ground, at, 0.3f))
                {
                    ++litPoints;
                    EXPECT_GT(luma, 3 * 200) << "frame " << frame << ": (" << x << ", " << z << ") sees the light";
                }
            }
        // The shadow reaches well into the view.
        EXPECT_GT(shadowedPoints, 10);
        EXPECT_GT(litPoints, 100);
    }
}

namespace
{
// The batches' kept instances: the first of each.
JobFence KeepFirstInstances(BatchRendererGroup&, BatchRendererCullingOutput& output, const LODParameters&)
{
    for (int32_t b = 0; b < output.batchCount; ++b)
    {
        BatchVisibility& v = output.batchVisibility[b];
        v.visibleCount = 1;
        output.visibleIndices[v.offset] = 0;
    }
    return JobFence();
}
} // namespace

TEST(ForwardShadowsGLES, ABatchRendererGroupsKeptInstancesDrawInTheCamerasFrame)
{
    SunScene scene;
    ASSERT_TRUE(scene.Ready());
    Material* red = scene.Keep(Material::CreateMaterial(scene.material->GetShader(), 0));
    red->SetColor(FastPropertyName("_Color"), ColorRGBAf(1, 0, 0, 1));
    // One batch of two small boxes above the open ground; the group keeps the first.
    std::vector<Matrix4x4f> matrices(2);
    matrices[0].SetTRS(Vector3f(-3, 1, -3), Quaternionf(0, 0, 0, 1), Vector3f(0.5f, 0.5f, 0.5f));
    matrices[1].SetTRS(Vector3f(3, 1, -3), Quaternionf(0, 0, 0, 1), Vector3f(0.5f, 0.5f, 0.5f));
    ShaderPropertySheet* sheet = SEDGE_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
    sheet->SetArray(FastPropertyName("sedge_ObjectToWorldArray"), kShaderPropMatrix, matrices.data(), 2);
    InstancedMeshRenderer renderer(0, 0, scene.box, red->GetInstanceID(), sheet, 0);
    const int32_t counts[1] = {2};
    BatchRendererGroup group;
    group.performCulling = &KeepFirstInstances;
    SceneNode node;
    node.renderer = &renderer;
    group.batchNodes.push_back(node);
    group.batchBounds.push_back(AABB(Vector3f(0, 1, -3), Vector3f(4, 1, 1)));
    group.instanceCounts = counts;
    AddBatchRendererGroup(&group);
    const std::vector<uint8_t> rgba = scene.Render();
    RemoveBatchRendererGroup(&group);
    sheet->Release();
    drawtest::SavePNG("forward-batch-renderer-group.png", rgba, kSize);
    const uint8_t* kept = SunScene::At(rgba, -3.0f, -3.0f);
    const uint8_t* dropped = SunScene::At(rgba, 3.0f, -3.0f);
    EXPECT_GT(int(kept[0]), 2 * int(kept[1])) << "the kept instance is drawn red";
    EXPECT_NEAR(int(dropped[0]), int(dropped[1]), 40) << "the dropped one is not drawn";
}

// The camera's depth texture drawn by the depth pass's render jobs: the same
// depths with no job workers and with eight (its items sort in a job the render
// jobs wait for), the caster standing out of the ground.
TEST(ForwardShadowsGLES, TheDepthPassGivesTheSameDepthsWithNoWorkersAndEight)
{
    ASSERT_EQ(nullptr, GetJobQueue());
    auto depths = [](bool workers) {
        if (workers)
            CreateJobQueue("Job", "Worker", 8);
        std::vector<float> depth;
        {
            SunScene scene;
            if (scene.Ready())
            {
                scene.camera->SetDepthTextureMode(Camera::kDepthTextureDepth);
                const FastPropertyName name("_CameraDepthTexture");
                GlobalShaderPassContext->properties.SetTextureID(name, 0, 2, 0);
                scene.Render();
                const int index = GlobalShaderPassContext->properties.FindPropertyIndex(name, kShaderPropTexture);
                const uint32_t id = index >= 0 ? GlobalShaderPassContext->properties.GetTextureValue(index).binding.textureID : 0;
                // The camera's depth texture carries stencil too.
                if (const GLESTexture* entry = id != 0 ? TextureIdMapGLES::Get(id) : nullptr)
                    depth = ReadDepth(scene.fixture.Api(), entry->name, kSize, kSize, true);
                GlobalShaderPassContext->properties.SetTextureID(name, 0, 2, 0);
            }
        }
        if (workers)
            DestroyJobQueue();
        return depth;
    };
    const std::vector<float> serial = depths(false);
    ASSERT_EQ(size_t(kSize * kSize), serial.size()) << "no depth texture was drawn";
    const std::vector<float> parallel = depths(true);
    EXPECT_EQ(serial, parallel);
    // The caster's top (y = 2.5) is nearer the camera than the ground (y = 0).
    const float caster = serial[size_t(32 * kSize + 32)], ground = serial[size_t(32 * kSize + 4)];
    EXPECT_LT(caster + 0.05f, ground) << caster << " against " << ground;
    EXPECT_LT(ground, 1.0f);
}
