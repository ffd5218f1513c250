// The GI debug texture view after a camera has rendered on the OpenGL ES
// device: a system of the runtime manager solved under a sun, its renderer
// (a quad high in the view) selected, and the frame shows the system's
// irradiance framed in the corner and a wire box about the renderer's bounds.
// The frame is written as a PNG (SEDGE_TEST_TMP) to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GI/Enlighten/EnlightenRuntimeManager.h"
#include "Runtime/GI/Enlighten/HLRTManager.h"
#include "Runtime/GI/GIDebugTextureView.h"
#include "Runtime/GI/Tests/RoomScene.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/GeneratedTexturesTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/ShaderPacker/Tests/PackedGLESScene.h"
#include "Tools/ShaderPacker/Tests/PackedShaderTestSupport.h"

namespace
{
const int32_t kSize = 128;
const Hash128 kSystem(0x5157E1, 0xC0DE);

struct DebugViewScene : packedtest::GLESScene
{
    std::string folder;
    LightmapSettings* settings = nullptr;
    EnlightenRuntimeManager* manager = nullptr;
    MeshRenderer* renderer = nullptr;
    RenderTexture* target = nullptr;

    DebugViewScene() : GLESScene(kSize)
    {
        if (fixture.device == nullptr)
            return;
        for (const auto& [file, name] : {std::pair("Standard.shader", "Standard"), std::pair("Unlit-Color.shader", "Unlit/Color"),
                 std::pair("GIDebug-TextureUV.shader", "Hidden/GIDebug/TextureUV"),
                 std::pair("GIDebug-UV1sAsPositions.shader", "Hidden/GIDebug/UV1sAsPositions")})
            GetScriptMapper().AddShader(Keep(packedtest::PackAndLoad(file)), name);
        char pattern[] = "/tmp/sedge-gi-debugview-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        settings = Keep(Object::Produce<LightmapSettings>());
        settings->Reset();
        SetManagerInstance(kLightmapSettings, settings);
        if (GetGraphicsSettingsPtr() == nullptr)
        {
            GraphicsSettings* graphics = Keep(Object::Produce<GraphicsSettings>());
            graphics->Reset();
            SetManagerInstance(kGraphicsSettings, graphics);
        }
        GetGraphicsSettings().GetActiveTierSettings().realtimeGICPUUsage = 0;
        InitializeEnlightenModule();
        manager = GetEnlightenRuntimeManager();
    }
    ~DebugViewScene()
    {
        if (scope == nullptr)
            return;
        if (GIDebugTextureView::Exists())
            GIDebugTextureView::Get().Reset();
        CleanupEnlightenModule();
        SetManagerInstance(kLightmapSettings, nullptr);
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    // A quad high in the camera's view (the texture view takes the lower part),
    // a perspective camera into a render texture, and the quad's GI system.
    void Build()
    {
        Mesh* quad = Quad(0.8f);
        Material* surface = Keep(Material::CreateMaterial(GetScriptMapper().FindShader("Standard"), 0));
        surface->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.2f, 0.2f, 0.2f, 1));
        GameObject& go = Make("Panel", {"MeshFilter", "MeshRenderer"});
        go.QueryTransform()->SetPosition(Vector3f(0, 2.2f, 0));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(quad->GetInstanceID());
        renderer = go.QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(surface->GetInstanceID(), 0);

        target = Keep(Object::Produce<RenderTexture>());
        target->Reset();
        target->SetWidth(kSize);
        target->SetHeight(kSize);
        target->SetColorFormat(8);
        target->SetDepthFormat(2);
        ASSERT_TRUE(target->Create());
        GameObject& eye = Make("Eye", {"Transform", "Camera"});
        eye.QueryTransform()->SetPosition(Vector3f(0, 0, -6));
        Camera* camera = eye.QueryComponent<Camera>();
        camera->SetEnabled(false);
        camera->SetFieldOfView(60.0f);
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        camera->SetTargetTexture(target);
        camera->SetEnabled(true);

        ASSERT_TRUE(room_scene::WriteRoom(core::string(folder.c_str()), kSystem,
            {{{230, 230, 230}, {230, 230, 230}, {230, 20, 20}, {230, 230, 230}, {230, 230, 230}, {230, 230, 230}}}));
        EnlightenSceneMapping mapping = room_scene::Mapping({{kSystem, 0, 4, 2}}, 1, 16);
        mapping.GetRenderers()[0].renderer.SetInstanceID(renderer->GetInstanceID());
        mapping.RebuildRendererIndex();
        settings->GetEnlightenSceneMapping() = mapping;
        manager->SuspendUpdates();
        ASSERT_TRUE(manager->LoadSceneGIData(1, core::string(folder.c_str()), settings->GetEnlightenSceneMapping()));
        manager->SyncToSceneMapping(1, core::string(folder.c_str()), settings->GetEnlightenSceneMapping());
        manager->UpdateAllMaterials();
        const float down[4] = {0.70710678f, 0.0f, 0.0f, 0.70710678f};
        const float white[3] = {1.0f, 1.0f, 1.0f};
        const auto sun = room_scene::DirectionalRecord(42, down, white, 2.0f);
        manager->SetSceneLightRecords(sun.data(), 1);
        for (int frame = 0; frame < 6; ++frame)
        {
            (*GetPlayerLoopSlot("PostLateUpdate/EnlightenRuntimeUpdate"))();
            if (manager->GetUpdateManager() != nullptr)
                manager->GetUpdateManager()->FlushAndWait();
        }
    }
    std::vector<uint8_t> Render() { return glestest::RenderOffscreenAndRead(*fixture.device, target, kSize); }
};

const uint8_t* At(const std::vector<uint8_t>& rgba, int32_t x, int32_t y)
{
    return &rgba[(size_t(y) * kSize + size_t(x)) * 4];
}

// Whether a pixel of the wire colour lies in the rows from `bottom` up.
bool HasWirePixel(const std::vector<uint8_t>& rgba, int32_t bottom)
{
    for (int32_t y = bottom; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x)
        {
            const uint8_t* p = At(rgba, x, y);
            if (std::abs(p[0] - 51) <= 3 && std::abs(p[1] - 111) <= 3 && std::abs(p[2] - 244) <= 3)
                return true;
        }
    return false;
}
} // namespace

TEST(GIDebugViewGLES, ShowsTheSelectionsIrradianceAndBounds)
{
    DebugViewScene scene;
    ASSERT_NE(nullptr, scene.fixture.device);
    ASSERT_TRUE(GIDebugTextureView::Exists());
    ASSERT_NO_FATAL_FAILURE(scene.Build());
    ASSERT_NE(nullptr, scene.manager);
    GIDebugTextureView& view = GIDebugTextureView::Get();
    view.Reset();

    // Nothing selected: the camera's picture alone, and no texture made.
    const std::vector<uint8_t> plain = scene.Render();
    EXPECT_EQ(nullptr, view.GetTexture());
    EXPECT_FALSE(HasWirePixel(plain, 0));

    view.Step(1);
    ASSERT_EQ(scene.renderer->GetInstanceID(), view.GetSelectedObject());
    const std::vector<uint8_t> shown = scene.Render();
    drawtest::SavePNG("gi-debug-view.png", shown, kSize);
    ASSERT_NE(nullptr, view.GetTexture()) << glestest::Console();
    // The 6 x 4 irradiance fitted to the 128-pixel view: 117 x 78 at (5, 5) in a
    // white frame from (4, 4).
    const uint8_t* frame = At(shown, 4, 40);
    EXPECT_GE(frame[0], 250);
    EXPECT_GE(frame[1], 250);
    EXPECT_GE(frame[2], 250);
    // The texture's first row is drawn at the top of the view. The sun from
    // above lights the floor (its first two texels) head on; the red left wall
    // (texels 4-5) only gets what bounces.
    const uint8_t* floor = At(shown, 20, 60);
    const uint8_t* leftWall = At(shown, 100, 60);
    EXPECT_GT(floor[0] + floor[1] + floor[2], leftWall[0] + leftWall[1] + leftWall[2] + 150)
        << int(floor[1]) << " vs " << int(leftWall[1]);
    EXPECT_GT(leftWall[1], 20);
    EXPECT_EQ(0, At(shown, 126, 40)[0]);  // past the frame
    // Above the texture view, the wire box about the quad.
    EXPECT_TRUE(HasWirePixel(shown, 85));
}
