// The camera panner's box, the glide on a fake clock and the width fit.
#include <gtest/gtest.h>

#include "Game/Presentation/Camera/CameraControl.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Platform/ScriptRuntime/Exception.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

namespace
{
using SedgeEngine::Vector3;

TEST(CameraPannerDrag, AnAxisLeavingTheBoxFreezesForTheFrame)
{
    ASSERT_TRUE(StartPresentationTests());
    auto* panner = sr::New<CameraPanner>();
    struct Case
    {
        Vector3 camera;
        Vector3 viewportDelta;
        Vector3 expected;
    };
    const Case cases[] = {
        // A drag to the left moves the camera right; x = 9.3 would pass maxX, y still follows.
        {{9.0f, 0.0f, -10.0f}, {-0.0075f, 0.05f, 0.0f}, {0.0f, -2.0f, 0.0f}},
        // Inside the box both axes follow the finger.
        {{0.0f, 0.0f, -10.0f}, {0.1f, -0.1f, 0.0f}, {-4.0f, 4.0f, 0.0f}},
        // Below minY: y freezes, x follows.
        {{0.0f, -9.0f, -10.0f}, {0.025f, 0.05f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
        // A camera placed outside the box by a glide is not clamped back, and
        // a drag moving it further out is refused while one inwards is taken.
        {{12.0f, 30.0f, -10.0f}, {-0.025f, -0.025f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{12.0f, 0.0f, -10.0f}, {-0.1f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{12.0f, 0.0f, -10.0f}, {0.1f, 0.0f, 0.0f}, {-4.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        const Vector3 move = panner->DragTranslation(c.camera, c.viewportDelta);
        EXPECT_FLOAT_EQ(move.x, c.expected.x) << c.camera.x << "," << c.camera.y;
        EXPECT_FLOAT_EQ(move.y, c.expected.y) << c.camera.x << "," << c.camera.y;
        EXPECT_EQ(move.z, 0.0f);
    }
}

TEST(CameraFitterFit, TallScreensLiftAndTheWidthFillsTheScreen)
{
    EXPECT_TRUE(CameraFitter::IsTallScreen(1125, 2436));
    EXPECT_FALSE(CameraFitter::IsTallScreen(768, 1024));
    EXPECT_FALSE(CameraFitter::IsTallScreen(1000, 2000)); // exactly 2 is not taller
    EXPECT_NEAR(CameraFitter::OrthographicSizeFor(18.0f, 1125, 2436), 19.47f, 0.005f);
    EXPECT_FLOAT_EQ(CameraFitter::OrthographicSizeFor(18.0f, 1125, 2436), 18.0f * 2436.0f / 1126.0f * 0.5f);
}

// A target taller than its window allows: the width fits a portrait phone as
// before, and a window too wide for the target's height fits the height.
TEST(CameraFitterFit, AWindowTooWideForTheTargetFitsItsHeight)
{
    struct Case
    {
        int32_t width, height;
        float size;
    };
    const Case cases[] = {{450, 800, 10.4f * 800.0f / 451.0f * 0.5f}, {1125, 2436, 10.4f * 2436.0f / 1126.0f * 0.5f},
                          {768, 1024, 9.2f}, {800, 450, 9.2f}};
    for (const Case& c : cases)
    {
        const float size = CameraFitter::OrthographicSizeFor(10.4f, 18.4f, c.width, c.height);
        EXPECT_FLOAT_EQ(size, c.size) << c.width << "x" << c.height;
        // The whole target is in view: its height under the size, its width under the view's.
        EXPECT_GE(2.0f * size, 18.4f - 1e-4f) << c.width << "x" << c.height;
        EXPECT_GE(2.0f * size * float(c.width) / float(c.height), 10.4f - 0.05f) << c.width << "x" << c.height;
    }
}

class CameraGlideTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        const char* components[] = {"Transform"};
        m_Camera = &CreateGameObject("Main Camera", components, 1);
        m_Camera->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -10));
        auto* wrapper = static_cast<SedgeEngine::GameObject*>(ManagedWrapperForObject(m_Camera));
        m_Panner = SedgeEngine::Typed::AddComponent<CameraPanner>(wrapper);
        ASSERT_NE(m_Panner, nullptr);
    }
    void TearDown() override
    {
        GetTimeManager().SetTimeScale(1.0f);
        DestroyObjectHighLevel(m_Camera);
    }
    Vector3f Position() const { return m_Camera->QueryComponent<Transform>()->GetPosition(); }
    // Steps the routine once per frame of 1/30 s; the frame count when it ends, or -1.
    static int Run(CameraGlideRoutine* glide, int maxFrames)
    {
        for (int frame = 1; frame <= maxFrames; ++frame)
        {
            GetTimeManager().NextFrame(1.0 / 30.0);
            if (!glide->MoveNext())
                return frame;
        }
        return -1;
    }
    GameObject* m_Camera = nullptr;
    CameraPanner* m_Panner = nullptr;
};

TEST_F(CameraGlideTest, WaitsThenLandsExactlyOnTheTargetAfterItsDuration)
{
    auto* glide = sr::New<CameraGlideRoutine>(m_Panner, 0.7f, Vector3{-2.0f, 6.0f, -10.0f}, 1.5f);
    ASSERT_TRUE(glide->MoveNext());
    auto* wait = dynamic_cast<SedgeEngine::WaitForSeconds*>(glide->get_Current());
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->m_Seconds, 1.5f);
    // The start is read when the wait ends: a move during the wait is kept.
    m_Camera->QueryComponent<Transform>()->SetPosition(Vector3f(4, 0, -10));
    ASSERT_TRUE(glide->MoveNext());
    EXPECT_GT(Position().x, 3.0f);
    EXPECT_EQ(glide->get_Current(), nullptr);
    const int frames = Run(glide, 60);
    EXPECT_GE(frames, 20);
    EXPECT_LE(frames, 22);
    EXPECT_EQ(Position(), Vector3f(-2, 6, -10));
    EXPECT_FALSE(glide->MoveNext());
    EXPECT_TRUE(Raises<System::NotSupportedException>([&] { glide->Reset(); }));
}

TEST_F(CameraGlideTest, ZeroTimeScaleNeverAdvancesAndZeroDurationLandsAtOnce)
{
    GetTimeManager().SetTimeScale(0.0f);
    auto* frozen = sr::New<CameraGlideRoutine>(m_Panner, 0.7f, Vector3{5.0f, 5.0f, -10.0f}, 0.0f);
    ASSERT_TRUE(frozen->MoveNext());
    EXPECT_EQ(Run(frozen, 90), -1);
    EXPECT_EQ(Position(), Vector3f(0, 0, -10));

    auto* instant = sr::New<CameraGlideRoutine>(m_Panner, 0.0f, Vector3{5.0f, 5.0f, -10.0f}, 0.0f);
    ASSERT_TRUE(instant->MoveNext());
    EXPECT_TRUE(instant->MoveNext());
    EXPECT_EQ(Position(), Vector3f(5, 5, -10));
    EXPECT_FALSE(instant->MoveNext());
}
}

namespace
{
TEST_F(CameraGlideTest, AFitWithoutItsCameraOrTargetRaisesInsteadOfCrashing)
{
    auto* fitter = SedgeEngine::Typed::AddComponent<CameraFitter>(static_cast<SedgeEngine::GameObject*>(ManagedWrapperForObject(m_Camera)));
    ASSERT_NE(fitter, nullptr);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { fitter->Start(); }));
    auto* orphan = sr::New<CameraGlideRoutine>(nullptr, 0.5f, Vector3{}, 0.0f);
    ASSERT_TRUE(orphan->MoveNext());
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { orphan->MoveNext(); }));
}
}
