// The script classes GL, Graphics and Gizmos over their internal calls: the
// overloads' defaults, the checks made before crossing, the render target
// falling back to the screen, and the skybox clear of a camera.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderingModule.h"
#include "Runtime/GfxDevice/DrawImmediate.h"
#include "Bindings/Tests/ScriptRecordingDeviceTest.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/ComputeBuffer.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Graphics.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/Mesh.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;

// Runs the script-side drawing calls against a recording device, then checks them in two places:
// the device's immediate-mode state and the lines of its call log. Tests that read the log clear
// it just before the call under test, so that setup work is not counted. Native objects come from
// the made pool and script cameras from MakeCamera, and TearDown releases both. Values that
// outlive a test, such as the random write limit, the render settings slot and the camera
// callback, are put back by the test that changed them.
class GraphicsScriptTest : public ScriptRecordingDeviceTest
{
protected:
    void SetUp() override
    {
        ScriptRecordingDeviceTest::SetUp();
        // The fixture builds the render manager only when it or the rendering module is missing,
        // and remembers that, so TearDown never removes one that was already there.
        m_OwnsRenderManager = GetRenderManagerPtr() == nullptr || GetRenderingModule() == nullptr;
        if (m_OwnsRenderManager)
        {
            // One of the pair may exist without the other, so what is left is cleaned up before
            // both are initialized.
            CleanupRenderManager();
            InitializeRenderManager();
        }
    }
    void TearDown() override
    {
        // Cameras go first because one may still point at a render texture from the pool. The
        // active target is then unset before the pool is destroyed, so the device is not left
        // bound to a deleted texture.
        for (S::GameObject* go : m_GameObjects)
            S::Object::DestroyImmediate(go);
        RenderTexture::SetActive(nullptr);
        made.DestroyAll();
        if (m_OwnsRenderManager)
            CleanupRenderManager();
        ScriptRecordingDeviceTest::TearDown();
    }
    // Returns a square target that is already created on the device and is owned by the pool. A
    // failed Create fails the test but still returns the texture.
    RenderTexture* MakeTarget(int32_t size)
    {
        RenderTexture* rt = made.Make<RenderTexture>();
        rt->SetWidth(size);
        rt->SetHeight(size);
        // The size is set before the object awakes and before Create, which needs the final
        // dimensions.
        rt->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        EXPECT_TRUE(rt->Create());
        return rt;
    }
    S::Camera* MakeCamera(const char* name)
    {
        auto* go = sr::New<S::GameObject>(sr::Str(name));
        // Recorded before the component is added, so TearDown destroys the object whatever
        // AddComponent returns.
        m_GameObjects.push_back(go);
        return static_cast<S::Camera*>(go->AddComponent(S::Resources::TypeOf<S::Camera>()));
    }
    // Points into the live state, so each call sees the latest values. Index 2 is the third
    // coordinate of the unit.
    static const float* TexCoord(int unit) { return MainGfxDevice().GetImmediateModeState()->current.texCoords[unit]; }

    MadeObjects made;
    std::vector<S::GameObject*> m_GameObjects;
    bool m_OwnsRenderManager = false;
};

TEST_F(GraphicsScriptTest, ShortGLFormsSendTheirDefaults)
{
    // The third coordinate is first made 3 on purpose: the zeros below then prove that the
    // two-argument form sends 0, not that the value was untouched.
    S::GL::TexCoord3(1, 2, 3);
    S::GL::TexCoord2(0.25f, 0.5f);
    for (int unit = 0; unit < 4; ++unit)
        EXPECT_EQ(TexCoord(unit)[2], 0.0f) << unit;
    EXPECT_EQ(TexCoord(3)[0], 0.25f);
    // Unit 1 goes from (4, 5, 6) to (7, 8, 0), so the short form has to overwrite the 6.
    S::GL::MultiTexCoord3(1, 4, 5, 6);
    S::GL::MultiTexCoord2(1, 7, 8);
    EXPECT_EQ(TexCoord(1)[0], 7.0f);
    EXPECT_EQ(TexCoord(1)[2], 0.0f);
    S::GL::Color(S::Color{0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_EQ(MainGfxDevice().GetImmediateModeState()->current.color[3], 0.4f);

    RenderTexture::SetActive(MakeTarget(8));
    device->SetViewport(RectInt(0, 0, 8, 8));
    // Drops whatever binding the target and setting the viewport have logged.
    device->ClearLog();
    S::GL::Clear(true, true, S::Color{0, 0, 0, 1});
    // This has to be an ASSERT, since the next check indexes the first line. The trailing space in
    // the searched text keeps a value such as 1.5 from matching.
    ASSERT_EQ(Lines("Clear ").size(), 1u);
    EXPECT_NE(Lines("Clear ")[0].find("depth=1 "), std::string::npos) << Lines("Clear ")[0];

    EXPECT_TRUE(Raises<System::ArgumentException>([] { S::GL::Begin(3); }));
    EXPECT_EQ(S::Gizmos::get_color().r, 1.0f);
    // The colour set here does not come back: after the draw the getter still answers white. Only
    // green, blue and alpha are compared, because red is 1 in both colours and would tell nothing.
    S::Gizmos::set_color(S::Color{1, 0, 0, 0.5f});
    S::Gizmos::DrawCube(S::Vector3{0, 0, 0}, S::Vector3{1, 1, 1});
    const S::Color gizmo = S::Gizmos::get_color();
    EXPECT_TRUE(gizmo.g == 1.0f && gizmo.b == 1.0f && gizmo.a == 1.0f);
}

TEST_F(GraphicsScriptTest, RenderTargetsFallBackToTheScreenAndBlitsKeepTheCurrentOne)
{
    RenderTexture* target = MakeTarget(8);
    auto* wrapper = static_cast<S::RenderTexture*>(ScriptingWrapperFor(target));
    RenderSurfaceBase* screen = device->GetBackBufferColorSurface();
    S::Graphics::SetRenderTarget(wrapper);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), target->GetColorSurface());
    S::Graphics::SetRenderTarget(nullptr);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), screen);

    // The target is bound again because the screen is already active at this point, and the
    // fallback could not be seen otherwise.
    S::Graphics::SetRenderTarget(wrapper);
    RenderTexture* gone = MakeTarget(4);
    // The wrapper has to be fetched while the texture is alive. After the destroy it is a non-null
    // script object with no native texture behind it, which must act like null.
    auto* goneWrapper = static_cast<S::RenderTexture*>(ScriptingWrapperFor(gone));
    DestroyObjectImmediate(gone);
    S::Graphics::SetRenderTarget(goneWrapper, 0, S::CubemapFace::Unknown, 0);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), screen);

    // Without a destination the blit draws into whatever is bound now.
    S::Graphics::SetRenderTarget(wrapper);
    auto* material = static_cast<S::Material*>(ScriptingWrapperFor(made.Make<Material>()));
    S::Graphics::Blit(nullptr, material, 0);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), target->GetColorSurface());
}

TEST_F(GraphicsScriptTest, ArgumentsAreCheckedBeforeCrossing)
{
    EXPECT_TRUE(RaisesArgumentNull([] { S::Graphics::DrawMeshNow(nullptr, S::Matrix4x4::identityMatrix); }, "mesh"));
    EXPECT_TRUE(RaisesArgumentNull(
        [] { S::Graphics::DrawProceduralIndirectNow(S::MeshTopology::Triangles, nullptr, 0); }, "bufferWithArgs"));
    auto* material = static_cast<S::Material*>(ScriptingWrapperFor(made.Make<Material>()));
    // A null offsets array and an empty one fail differently: the first as a null reference, the
    // second as a bad argument.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { S::Graphics::BlitMultiTap(nullptr, nullptr, material, nullptr); }));
    EXPECT_TRUE(Raises<System::ArgumentException>(
        [&] { S::Graphics::BlitMultiTap(nullptr, nullptr, material, sr::Array<S::Vector2>::New(0)); }));

    // The limit is forced to 4 so that the valid indices are 0 to 3 on any device. EXPECT checks
    // do not leave the test, so the restore at the end is reached even after one fails.
    const int32_t saved = GetGraphicsCaps().maxRandomWriteTargets;
    GetGraphicsCaps().maxRandomWriteTargets = 4;
    auto* buffer = sr::New<S::ComputeBuffer>(4, 16);
    EXPECT_TRUE(RaisesArgumentNull([] { S::Graphics::SetRandomWriteTarget(0, nullptr); }, "uav"));
    // The nearest index on each side of the valid range.
    const int32_t outside[] = {-1, 4};
    for (int32_t index : outside)
        EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { S::Graphics::SetRandomWriteTarget(index, buffer); }))
            << index;
    device->ClearLog();
    // Index 3 is the last one accepted under the limit of 4.
    S::Graphics::SetRandomWriteTarget(3, buffer, true);
    S::Graphics::ClearRandomWriteTargets();
    EXPECT_EQ(Lines("ClearRandomWriteTargets").size(), 1u);
    buffer->Release();
    // Index 0 is in range and the buffer is not null, so only its released state can cause this
    // exception.
    EXPECT_TRUE(Raises<System::ObjectDisposedException>([&] { S::Graphics::SetRandomWriteTarget(0, buffer); }));
    GetGraphicsCaps().maxRandomWriteTargets = saved;
}

TEST_F(GraphicsScriptTest, StaticSetUpReadsTheInstanceLimit)
{
    // Zeroed first, so the value read afterwards must have been written by the static constructor.
    S::Graphics::kMaxDrawMeshInstanceCount = 0;
    S::Graphics::StaticConstructor();
    EXPECT_EQ(S::Graphics::kMaxDrawMeshInstanceCount, 1023);
}

TEST_F(GraphicsScriptTest, SkyboxClearNeedsACameraWithASkyboxMaterial)
{
    RenderTexture::SetActive(MakeTarget(8));
    device->SetViewport(RectInt(0, 0, 8, 8));
    RenderSettings* settings = made.Make<RenderSettings>();
    // The settings slot is global, so its occupant is kept and put back at the end of the test.
    Object* previous = ManagerInstanceAtOrNull(kRenderSettings);
    SetManagerInstance(kRenderSettings, settings);
    S::Camera* camera = MakeCamera("Sky");

    device->ClearLog();
    // Neither call may reach the device: the first has no camera, and the second has one while the
    // settings hold no skybox material.
    S::GL::ClearWithSkybox(true, nullptr);
    S::GL::ClearWithSkybox(true, camera);
    EXPECT_TRUE(device->GetLog().empty()) << device->GetLogText();

    settings->m_SkyboxMaterial = made.Make<Material>();
    const struct
    {
        bool clearDepth;
        size_t clears;
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases)
    {
        device->ClearLog();
        // With the material set, the flag alone decides whether depth and stencil are cleared:
        // false gives no such log line, true gives exactly one.
        S::GL::ClearWithSkybox(c.clearDepth, camera);
        const std::vector<std::string> clears = Lines("Clear depth|stencil");
        EXPECT_EQ(clears.size(), c.clears) << device->GetLogText();
    }
    // Unlinked before the pool destroys the material, and the old settings return before the pool
    // destroys these.
    settings->m_SkyboxMaterial = nullptr;
    SetManagerInstance(kRenderSettings, previous);
}

TEST_F(GraphicsScriptTest, CameraRenderDrawsIntoItsTargetNowAndRestoresTheActiveTarget)
{
    S::Camera* camera = MakeCamera("Manual");
    RenderTexture* target = MakeTarget(16);
    camera->set_targetTexture(static_cast<S::Object*>(ScriptingWrapperFor(target)));
    int preCull = 0;
    // Counts only calls made for this camera. The lambda captures locals by reference, so the
    // static callback must be reset before the test returns.
    S::Camera::onPreCull = S::Camera::CameraCallback::FromLambda([&](S::Camera* c) { preCull += c == camera; });
    // The target was created but never bound, so the screen is the surface that rendering has to
    // restore.
    RenderSurfaceBase* screen = device->GetBackBufferColorSurface();
    device->ClearLog();
    // (The engine's; the shipped scripts never render a camera themselves.)
    NativeOrNull<Camera>(camera)->Render(Camera::kRenderSetViewport, nullptr, "");
    S::Camera::onPreCull = nullptr;
    EXPECT_EQ(preCull, 1);
    // It drew into its target (the clear at least), and the screen is active again afterwards.
    EXPECT_FALSE(Lines("Clear").empty());
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), screen);
}
}

