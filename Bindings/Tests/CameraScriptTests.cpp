// The camera script API: properties and their clamps, conversions on a known
// camera, the main camera by tag order, and the list and corner calls that
// refuse arrays too short for what they would write.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderingModule.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Misc/GameObjectHelpers.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace
{
namespace S = SedgeEngine;

class CameraScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void SetUp() override
    {
        // Cameras need the render manager and the rendering module in its slot
        // (another suite may have left either out).
        m_OwnsRenderManager = GetRenderManagerPtr() == nullptr || GetRenderingModule() == nullptr;
        if (m_OwnsRenderManager)
        {
            CleanupRenderManager();
            InitializeRenderManager();
        }
        SetScreenManagerForTests(&m_Screen);
        m_Screen.SetPhysicalScreen(200, 100, 96.0f, 60);
    }
    void TearDown() override
    {
        for (S::GameObject* go : m_Made)
            S::Object::DestroyImmediate(go);
        SetScreenManagerForTests(nullptr);
        if (m_OwnsRenderManager)
            CleanupRenderManager();
    }
    S::Camera* MakeCamera(const char* name, bool mainTag = false)
    {
        auto* go = sr::New<S::GameObject>(sr::Str(name));
        m_Made.push_back(go);
        auto* camera = static_cast<S::Camera*>(go->AddComponent(S::Resources::TypeOf<S::Camera>()));
        if (mainTag)
            NativeOrNull<GameObject>(go)->SetTag(kMainCameraTag);
        return camera;
    }
    ScreenManagerIPhone m_Screen;
    std::vector<S::GameObject*> m_Made;
    bool m_OwnsRenderManager = false;
};

TEST_F(CameraScriptTest, PropertiesKeepTheirLimits)
{
    S::Camera* camera = MakeCamera("Eye");
    ASSERT_NE(camera, nullptr);
    const struct
    {
        float set, read;
    } fields[] = {{60.0f, 60.0f}, {200.0f, 179.0f}, {0.0f, 1e-5f}, {-3.0f, 1e-5f}};
    for (const auto& c : fields)
    {
        camera->set_fieldOfView(c.set);
        EXPECT_FLOAT_EQ(camera->get_fieldOfView(), c.read) << c.set;
    }
    camera->set_orthographicSize(4.5f);
    EXPECT_EQ(camera->get_orthographicSize(), 4.5f);
    camera->set_cullingMask(0x30);
    EXPECT_EQ(camera->get_cullingMask(), 0x30);
    EXPECT_EQ(camera->get_targetDisplay(), 0);
    EXPECT_EQ(camera->get_targetTexture(), nullptr);
    // Motion vectors bring the depth texture with them.
    {
        LogEntryCapture log;
        camera->set_depthTextureMode(4);
    }
    EXPECT_EQ(camera->get_depthTextureMode() & 5, 5);
    const S::Rect pixels = camera->get_pixelRect();
    EXPECT_EQ(pixels.m_Width, 200.0f);
    EXPECT_EQ(pixels.m_Height, 100.0f);
}

TEST_F(CameraScriptTest, ConversionsOnAKnownCamera)
{
    S::Camera* camera = MakeCamera("Known");
    camera->set_fieldOfView(90.0f);
    // The camera at the origin looks down +z; a point on its plane has w = 0.
    const S::Vector3 onPlane = camera->WorldToScreenPoint(S::Vector3{1.0f, 1.0f, 0.0f});
    EXPECT_EQ(onPlane.x, 0.0f);
    EXPECT_EQ(onPlane.y, 0.0f);
    EXPECT_EQ(onPlane.z, 0.0f);
    // The centre of the view lands in the centre of the pixel rectangle, z the distance.
    const S::Vector3 centre = camera->WorldToScreenPoint(S::Vector3{0.0f, 0.0f, 10.0f});
    EXPECT_NEAR(centre.x, 100.0f, 1e-3);
    EXPECT_NEAR(centre.y, 50.0f, 1e-3);
    EXPECT_NEAR(centre.z, 10.0f, 1e-4);
    // The lower-left corner of the pixel rectangle is viewport (0, 0, z).
    const S::Vector3 corner = camera->ScreenToViewportPoint(S::Vector3{0.0f, 0.0f, 7.0f});
    EXPECT_EQ(corner.x, 0.0f);
    EXPECT_EQ(corner.y, 0.0f);
    EXPECT_EQ(corner.z, 7.0f);
    const S::Vector3 viewport = camera->WorldToViewportPoint(S::Vector3{0.0f, 0.0f, 10.0f});
    EXPECT_NEAR(viewport.x, 0.5f, 1e-5);
    EXPECT_NEAR(viewport.y, 0.5f, 1e-5);
    // A ray through the centre runs along the view axis.
    const S::Ray ray = camera->ScreenPointToRay(S::Vector3{100.0f, 50.0f, 0.0f});
    EXPECT_NEAR(ray.m_Direction.z, 1.0f, 1e-5);
    EXPECT_NEAR(ray.m_Direction.x, 0.0f, 1e-5);
    EXPECT_NEAR(ray.m_Origin.z, camera->get_nearClipPlane(), 1e-4);
    // The projection and view matrices cross as 16 floats.
    const S::Matrix4x4 projection = camera->get_projectionMatrix();
    EXPECT_NEAR(projection.m11, 1.0f, 1e-5); // cot(45 degrees)
    EXPECT_NEAR(camera->get_worldToCameraMatrix().m22, -1.0f, 1e-5);
}

TEST_F(CameraScriptTest, TheMainCameraIsTheFirstEnabledOneInTagOrder)
{
    EXPECT_EQ(S::Camera::get_main(), nullptr);
    MakeCamera("Untagged");
    S::Camera* a = MakeCamera("First", true);
    S::Camera* b = MakeCamera("Second", true);
    // The order the engine's tag list keeps the two tagged game objects in.
    dynamic_array<GameObject*> tagged(kMemTempAlloc);
    FindGameObjectsWithTag(kMainCameraTag, tagged);
    ASSERT_EQ(tagged.size(), 2u);
    S::Camera* first = tagged[0] == NativeOrNull<GameObject>(a->get_gameObject()) ? a : b;
    S::Camera* second = first == a ? b : a;
    EXPECT_EQ(S::Camera::get_main(), first);
    first->set_enabled(false);
    EXPECT_EQ(S::Camera::get_main(), second);
    second->set_enabled(false);
    EXPECT_EQ(S::Camera::get_main(), nullptr);
}

TEST_F(CameraScriptTest, ArraysTooShortAreRefusedOnBothSides)
{
    S::Camera* camera = MakeCamera("A");
    MakeCamera("B");
    const int32_t count = S::Camera::get_allCamerasCount();
    ASSERT_GE(count, 2);
    auto* cameras = sr::Array<S::Camera*>::New(count);
    EXPECT_EQ(S::Camera::GetAllCameras(cameras), count);
    EXPECT_EQ((*cameras)[count - 1] != nullptr, true);
    auto* shortList = sr::Array<S::Camera*>::New(count - 1);
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { S::Camera::GetAllCameras(shortList); }));
    // The engine checks too: a script calling its internal call directly is refused.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { S::Camera::GetAllCamerasImpl(shortList); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { S::Camera::GetAllCameras(nullptr); }));

    const S::Rect unit{0.0f, 0.0f, 1.0f, 1.0f};
    auto* three = sr::Array<S::Vector3>::New(3);
    EXPECT_TRUE(RaisesArgumentNull([&] { camera->CalculateFrustumCorners(unit, 1.0f, S::Camera::MonoOrStereoscopicEye::Mono, nullptr); },
        "outCorners"));
    EXPECT_TRUE(Raises<System::ArgumentException>(
        [&] { camera->CalculateFrustumCorners(unit, 1.0f, S::Camera::MonoOrStereoscopicEye::Mono, three); }));
    EXPECT_TRUE(Raises<System::ArgumentException>(
        [&] { camera->CalculateFrustumCornersInternal(unit, 1.0f, S::Camera::MonoOrStereoscopicEye::Mono, three); }));
    auto* four = sr::Array<S::Vector3>::New(5);
    camera->CalculateFrustumCorners(unit, 2.0f, S::Camera::MonoOrStereoscopicEye::Mono, four);
    EXPECT_NEAR((*four)[0].z, 2.0f, 1e-4);
    EXPECT_LT((*four)[0].x, 0.0f);
    EXPECT_GT((*four)[2].x, 0.0f);
    EXPECT_EQ((*four)[4].z, 0.0f); // nothing past the fourth
}

TEST_F(CameraScriptTest, RenderCallbacksReachTheirSubscribers)
{
    S::Camera* camera = MakeCamera("Events");
    int calls = 0;
    S::Camera::onPreCull = S::Camera::CameraCallback::FromLambda([&](S::Camera* c) { calls += c == camera; });
    S::Camera::FireOnPreCull(camera);
    S::Camera::FireOnPreRender(camera); // no subscriber: nothing
    EXPECT_EQ(calls, 1);

    // The engine's own cull raises the event with the camera's wrapper.
    CullResults results;
    EXPECT_TRUE(NativeOrNull<Camera>(camera)->CullWithFlags(results, 0));
    EXPECT_EQ(calls, 2);
    S::Camera::onPreCull = nullptr;
}
}
