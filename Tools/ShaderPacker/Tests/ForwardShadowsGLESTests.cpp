// The packed Standard shader under a shadowing sun on the OpenGL ES device,
// through a camera and the forward loop: the main light's shadow map holds the
// caster's depth and the ground behind the caster is darker than the open
// ground, in the first frame and in the ones after it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/GfxDevice/opengles/TextureIdMapGLES.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/GeneratedTexturesTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace
{
const int kSize = 64;

Shader* PackAndLoad(const char* file)
{
    Shader* packed = Object::Produce<Shader>();
    std::string error;
    EXPECT_TRUE(PackShaderFile((std::string(SEDGE_SOURCE_DIR "/Data/Shaders/") + file).c_str(), *packed, error)) << error;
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
std::vector<float> ReadDepth(ApiGLES& api, uint32_t texture, int width, int height)
{
    GLuint fbo = 0;
    api.glGenFramebuffers(1, &fbo);
    api.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
    std::vector<float> depth(size_t(width) * size_t(height), -1.0f);
    if (api.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        api.glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    api.glDeleteFramebuffers(1, &fbo);
    return depth;
}
} // namespace

TEST(ForwardShadowsGLES, CasterDepthFillsTheMapAndShadowsTheGroundInEveryFrame)
{
    gameobject_test::EnsureEngine();
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    std::vector<int32_t> made;
    {
        texturetest::ScenarioScope scope(&device);
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        BuildGeneratedTextures();

        BuildSettings* build = Object::Produce<BuildSettings>();
        build->hasShadows = true;
        QualitySettings* quality = Object::Produce<QualitySettings>();
        GraphicsSettings* graphics = Object::Produce<GraphicsSettings>();
        for (Object* o : {static_cast<Object*>(build), static_cast<Object*>(quality), static_cast<Object*>(graphics)})
        {
            o->Reset();
            made.push_back(o->GetInstanceID());
        }
        build->hasShadows = true;
        HeldManager buildSlot(kBuildSettings, build), qualitySlot(kQualitySettings, quality),
            graphicsSlot(kGraphicsSettings, graphics);
        ASSERT_FALSE(quality->GetLevels().empty());
        QualitySetting& level = quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())];
        level.shadows = 1;
        level.shadowDistance = 40.0f;

        Shader* standard = PackAndLoad("Standard.shader");
        ASSERT_TRUE(standard->IsSupported());
        Material* material = Material::CreateMaterial(standard, 0);
        Mesh* box = MakeBox();
        RenderTexture* target = Object::Produce<RenderTexture>();
        target->Reset();
        target->SetWidth(kSize);
        target->SetHeight(kSize);
        target->SetColorFormat(8);
        target->SetDepthFormat(2);
        ASSERT_TRUE(target->Create());
        for (Object* o : {static_cast<Object*>(standard), static_cast<Object*>(material), static_cast<Object*>(box),
                 static_cast<Object*>(target)})
            made.push_back(o->GetInstanceID());
        auto make = [&](const char* name, std::initializer_list<const char*> components) -> GameObject& {
            std::vector<const char*> names(components);
            GameObject& go = CreateGameObject(name, names.data(), names.size());
            made.push_back(go.GetInstanceID());
            return go;
        };
        auto boxAt = [&](const char* name, const Vector3f& position, const Vector3f& scale) {
            GameObject& go = make(name, {"MeshFilter", "MeshRenderer"});
            go.QueryTransform()->SetPosition(position);
            go.QueryTransform()->SetLocalScale(scale);
            go.QueryComponent<MeshFilter>()->SetSharedMesh(box->GetInstanceID());
            MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
            renderer.SetMaterialCount(1);
            renderer.SetMaterial(material->GetInstanceID(), 0);
        };
        // Ground: the top at y = 0 over x, z in [-5, 5]; the caster floats 0.5 to 2.5 above it.
        boxAt("Ground", Vector3f(0, -0.1f, 0), Vector3f(5, 0.1f, 5));
        boxAt("Caster", Vector3f(0, 1.5f, 0), Vector3f(1, 1, 1));
        // Out of the camera's view (x in [-8, -6]) but throwing its shadow into it, on x in [-4, 0] about z = 3.
        boxAt("Unseen", Vector3f(-7, 5, 3), Vector3f(1, 1, 1));

        // Looking straight down: screen x is world x, screen up is world z.
        GameObject& eye = make("Eye", {"Transform", "Camera"});
        const float kDegrees = 3.14159265f / 180.0f;
        eye.QueryTransform()->SetPosition(Vector3f(0, 10, 0));
        eye.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 90.0f * kDegrees));
        Camera& camera = *eye.QueryComponent<Camera>();
        camera.SetEnabled(false);
        camera.SetOrthographic(true);
        camera.SetOrthographicSize(5.0f);
        camera.SetNear(1.0f);
        camera.SetFar(20.0f);
        camera.SetRenderingPath(1);
        camera.SetClearFlags(Camera::kSolidColor);
        camera.SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        camera.SetTargetTexture(target);
        camera.SetEnabled(true);

        // The sun travels down and towards +x at 45 degrees: the caster's shadow falls on x in [-0.5, 3.5].
        GameObject& sun = make("Sun", {"Transform", "Light"});
        sun.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(0.70710678f, 0.70710678f, 0), 90.0f * kDegrees));
        Light& light = *sun.QueryComponent<Light>();
        light.SetType(kLightDirectional);
        light.SetColor(ColorRGBAf(1, 1, 1, 1));
        light.SetIntensity(1.0f);
        light.SetShadows(kShadowHard);
        light.SetShadowStrength(1.0f);
        // After the map is drawn, a command buffer names the active target for the test to read back.
        const FastPropertyName kCaptured("_SedgeTestCapturedShadowMap");
        RenderingCommandBuffer* capture = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "capture");
        RenderTargetRef active;
        active.builtinType = kBuiltinTargetCurrentActive;
        capture->SetGlobalTexture(kCaptured.index, active);
        light.AddCommandBuffer(kLightEventAfterShadowMap, capture);
        capture->Release();

        for (int frame = 0; frame < 3; ++frame)
        {
            GlobalShaderPassContext->properties.SetTextureID(kCaptured, 0, 2, 0);
            device.BeginFrame();
            GetRenderManager().RenderOffscreenCameras();
            RenderTexture::SetActive(target);
            const std::vector<uint8_t> rgba = glestest::ReadPixels(device, kSize, kSize);
            RenderTexture::SetActive(nullptr);
            device.EndFrame();
            ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
            if (frame == 0)
                drawtest::SavePNG("forward-shadows.png", rgba, kSize);
            // World x maps to column (x + 5) * 6.4 and z to row (z + 5) * 6.4, rows read bottom first.
            auto luma = [&](float worldX, float worldZ) {
                const uint8_t* p =
                    &rgba[(size_t((worldZ + 5.0f) * 6.4f) * kSize + size_t((worldX + 5.0f) * 6.4f)) * 4];
                return p[0] + p[1] + p[2];
            };
            const int open = luma(-3.0f, 0.0f), shadowed = luma(2.5f, 0.0f), beyond = luma(4.6f, 0.0f);
            EXPECT_GT(open, 3 * 60) << "frame " << frame;
            EXPECT_LT(shadowed * 2, open) << "frame " << frame << ": " << shadowed << " against " << open;
            EXPECT_NEAR(beyond, open, 6) << "frame " << frame << ": the shadow ends at x = 3.5";
            EXPECT_LT(luma(-2.0f, 3.0f) * 2, open) << "frame " << frame << ": a caster out of view still casts";

            // The map, named by the light's command buffer after it was drawn.
            const int index = GlobalShaderPassContext->properties.FindPropertyIndex(kCaptured, kShaderPropTexture);
            ASSERT_GE(index, 0);
            const uint32_t id = GlobalShaderPassContext->properties.GetTextureValue(index).binding.textureID;
            const GLESTexture* entry = id != 0 ? TextureIdMapGLES::Get(id) : nullptr;
            ASSERT_NE(nullptr, entry) << "frame " << frame << ": no shadow map was drawn";
            GLint width = 0, height = 0;
            {
                ApiGLES::ScopedTextureBind bind(fixture.Api(), entry->name, GL_TEXTURE_2D);
                fixture.Api().glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
                fixture.Api().glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
            }
            ASSERT_GT(width, 0);
            const std::vector<float> depth = ReadDepth(fixture.Api(), entry->name, width, height);
            // The ground casts too and fills the map; the caster's top is nearer the light.
            float nearest = 1.0f, farthest = 0.0f;
            for (float d : depth)
            {
                nearest = std::min(nearest, d);
                farthest = std::max(farthest, d);
            }
            EXPECT_LT(nearest, 0.99f) << "frame " << frame << ": the map holds only its clear value";
            EXPECT_GT(farthest - nearest, 0.01f) << "frame " << frame << ": no caster stands out of the ground";
        }
        texturetest::DestroyGeneratedTextures();
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
        SetShaderBlobRenderer(kGfxRendererNull);
    }
}
