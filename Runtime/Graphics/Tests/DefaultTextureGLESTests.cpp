// A material texture property left unset draws with the built-in texture its
// shader names ("white", "black", "grey", "bump"), or the device's default
// texture when it names none: never with texture 0, which samples black on the
// OpenGL ES device (Mesa llvmpipe).
#include <gtest/gtest.h>

#include <cstdlib>

#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Tests/GeneratedTexturesTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Tests/TexturedDrawScenario.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Graphics/Texture3D.h"

namespace
{
// A default name as a shader would give it, and the colour a draw should then produce.
struct Case
{
    const char* defaultName;
    uint8_t r, g, b;
};

TEST(DefaultTextureGLES, UnsetTexturePropertiesSampleTheirDefaults)
{
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    const Case cases[] = {
        {"white", 255, 255, 255},
        {"black", 0, 0, 0},
        {"grey", 127, 127, 127},
        {"bump", 127, 127, 255},
        {"", 128, 128, 128},  // no name: the default 2D texture
    };
    {
        texturetest::ScenarioScope scope(&device);
        // Has to be set before the shaders are loaded, so that they are built for this device. It
        // is a global setting and goes back to the null renderer at the end.
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        // The named defaults are these generated textures, so they must exist before a material
        // pass looks one up.
        BuildGeneratedTextures();
        texturedquad::Quad quad(device);
        device.BeginFrame();
        // One colour target serves all the cases; each quad is read back before the next is drawn.
        RenderTexture* target = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(
            rendertargetscenario::kSize, rendertargetscenario::kSize, 0, rendertargetscenario::kFormatRGBA8, 0, 1);
        for (const Case& c : cases)
        {
            // The shader declares _MainTex but the material never receives a texture for it, so
            // SetPass has to fall back on the default name.
            SerializedProperty property;
            property.m_Name = "_MainTex";
            property.m_Type = 4;
            property.m_DefTexture.m_DefaultName = c.defaultName;
            property.m_DefTexture.m_TexDim = 2;
            Shader* shader = drawtest::LoadShader("Test/DefaultTexture", texturedquad::kSampleProgram.c_str(),
                texturedquad::kSampleProgram.size(), {property});
            Material* material = Material::CreateMaterial(shader, 0);
            RenderTexture::SetActive(target);
            device.SetViewport(RectInt(0, 0, rendertargetscenario::kSize, rendertargetscenario::kSize));
            ShaderPassContext context(kMemShader);
            // A negative result means that the pass could not be set, and drawing would then use
            // whatever state was left from before.
            ASSERT_GE(material->SetPass(0, context, device), 0) << c.defaultName;
            quad.Draw(device);
            const rendertargetscenario::Step step = rendertargetscenario::ReadBack(device, c.defaultName);
            // Pixel (32, 32): skip 32 rows, then 32 pixels, at 4 bytes each. In an image 64 wide
            // that is (32 * 64 + 32) * 4 = 8320.
            const uint8_t* p = &step.rgba[(size_t(32) * step.width + 32) * 4];
            EXPECT_NEAR(p[0], c.r, 1) << c.defaultName;
            EXPECT_NEAR(p[1], c.g, 1) << c.defaultName;
            EXPECT_NEAR(p[2], c.b, 1) << c.defaultName;
            // The material goes before the shader it was created from.
            DestroyObjectImmediate(material);
            DestroyObjectImmediate(shader);
        }
        // The target is unbound before it is released, so no released buffer stays active.
        RenderTexture::SetActive(nullptr);
        device.EndFrame();
        GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(target);
        quad.Release(device);
        DestroyGeneratedTextures();
        SetShaderBlobRenderer(kGfxRendererNull);
    }
}
} // namespace

// Through the camera and the forward loop: a quad whose material leaves "_MainTex"
// unset draws white (its default) over the red clear.
TEST(DefaultTextureGLES, CameraDrawsAnUnsetTextureWithItsDefault)
{
    gameobject_test::EnsureEngine();
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    // Declared outside the block so that the colours are checked after the scene and generated
    // textures have been torn down. A failed check then cannot skip that clean-up.
    std::vector<uint8_t> rgba;
    const int kSize = 64;
    {
        texturetest::ScenarioScope scope(&device);
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        BuildGeneratedTextures();
        std::vector<int32_t> made;
        SerializedProperty property;
        property.m_Name = "_MainTex";
        property.m_Type = 4;
        property.m_DefTexture.m_DefaultName = "white";
        Shader* shader = drawtest::LoadShader("Test/CameraDefaultTexture", texturedquad::kSampleProgram.c_str(),
            texturedquad::kSampleProgram.size(), {property});
        Material* material = Material::CreateMaterial(shader, 0);
        Mesh* mesh = Object::Produce<Mesh>();
        mesh->Reset();
        // Half the clip space: the vertex stage passes positions through.
        const Vector3f positions[4] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
        mesh->SetVertices(positions, 4);
        // Two triangles sharing the diagonal from corner 0 to corner 2.
        const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
        // Comes after vertices and indices are in place, so that the mesh is made ready with its
        // full data.
        mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
        const char* quadComponents[] = {"MeshFilter", "MeshRenderer"};
        GameObject& quad = CreateGameObject("Quad", quadComponents, 2);
        quad.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *quad.QueryComponent<MeshRenderer>();
        // The slot has to exist before material 0 is assigned to it.
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(material->GetInstanceID(), 0);

        RenderTexture* target = Object::Produce<RenderTexture>();
        target->Reset();
        target->SetWidth(kSize);
        target->SetHeight(kSize);
        target->SetColorFormat(8);
        // Size and format are fixed first, because the device surface is created from them.
        ASSERT_TRUE(target->Create());
        const char* cameraComponents[] = {"Transform", "Camera"};
        GameObject& eye = CreateGameObject("Eye", cameraComponents, 2);
        eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
        Camera& camera = *eye.QueryComponent<Camera>();
        // Kept disabled while it is set up and enabled only once its target texture is assigned,
        // so it starts out as an offscreen camera.
        camera.SetEnabled(false);
        camera.SetOrthographic(true);
        camera.SetOrthographicSize(5.0f);
        camera.SetClearFlags(Camera::kSolidColor);
        // Red differs both from the white default and from the black of texture 0, so a missing
        // quad and a missing texture can be told apart.
        camera.SetBackgroundColor(ColorRGBAf(1, 0, 0, 1));
        camera.SetTargetTexture(target);
        camera.SetEnabled(true);
        // Destruction follows this order: the objects in the scene first, then the target, mesh
        // and material they use, and the shader last.
        made = {quad.GetInstanceID(), eye.GetInstanceID(), target->GetInstanceID(), mesh->GetInstanceID(),
            material->GetInstanceID(), shader->GetInstanceID()};

        device.BeginFrame();
        GetRenderManager().RenderOffscreenCameras();
        // The read takes its pixels from the active target, so the target is bound again after the
        // cameras have rendered.
        RenderTexture::SetActive(target);
        rgba = glestest::ReadPixels(device, kSize, kSize);
        RenderTexture::SetActive(nullptr);
        device.EndFrame();
        // Looked up by id, so an object already destroyed along with another is skipped.
        for (int32_t id : made)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o);
        DestroyGeneratedTextures();
        SetShaderBlobRenderer(kGfxRendererNull);
    }
    // The probes index straight into this buffer, so a short read has to stop the test here. The
    // full size is 64 * 64 * 4 = 16384 bytes.
    ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
    drawtest::SavePNG("camera-default-texture.png", rgba, kSize);
    // Rows are stored one after another: pixel (20, 40) starts at byte (40 * 64 + 20) * 4 = 10320.
    auto pixel = [&](int x, int y) { return &rgba[size_t(y * kSize + x) * 4]; };
    // The first two probes lie inside the quad's range of 16 to 48 on both axes, the last two
    // outside it. The quad is centred, so the result does not depend on which row comes first.
    const struct
    {
        int x, y;
        uint8_t r, g, b;
    } probes[] = {{32, 32, 255, 255, 255}, {20, 40, 255, 255, 255}, {2, 2, 255, 0, 0}, {60, 32, 255, 0, 0}};
    for (const auto& p : probes)
    {
        const uint8_t* c = pixel(p.x, p.y);
        // Compared exactly, since 0 and 255 are represented without rounding in 8 bits.
        EXPECT_EQ(c[0], p.r) << p.x << "," << p.y;
        EXPECT_EQ(c[1], p.g) << p.x << "," << p.y;
        EXPECT_EQ(c[2], p.b) << p.x << "," << p.y;
    }
}
