// Tweens of real engine objects through the script-side API: the native
// transform and sprite colour end exactly on the target, and an object destroyed
// mid-tween is dropped without an exception.
#include <gtest/gtest.h>

#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/Tween/Tests/TweenTestStart.h"
#include "Packages/Tween/LeanTweenDriver.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/GameObject.h"

namespace
{
// Counts completion callbacks. The lambdas that bump it capture nothing, so it is a global, and
// SetUp zeroes it for each test.
int g_Completed = 0;

class TweenEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartTweenTests());
        LeanTween::reset();
        LeanTween::init(800);
        g_Completed = 0;
    }
    void TearDown() override
    {
        // Tweens go before their targets, so no descriptor is left holding an object that the loop
        // destroys. A null slot marks an object the test destroyed itself, which must not be
        // destroyed twice.
        LeanTween::reset();
        for (GameObject* go : m_Objects)
            if (go != nullptr)
                DestroyObjectHighLevel(go);
    }
    GameObject* Make()
    {
        const char* components[] = {"Transform", "SpriteRenderer"};
        m_Objects.push_back(&CreateGameObject("Tweened", components, 2));
        return m_Objects.back();
    }
    static SedgeEngine::GameObject* Wrap(GameObject* go) { return static_cast<SedgeEngine::GameObject*>(ManagedWrapperForObject(go)); }
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            LeanTween::update(1.0f / 30.0f);
    }
    std::vector<GameObject*> m_Objects;
};

TEST_F(TweenEngineTest, TransformsAndSpriteAlphaLandOnTheTarget)
{
    GameObject* moved = Make();
    GameObject* scaled = Make();
    GameObject* faded = Make();
    moved->QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    faded->QueryComponent<SpriteRenderer>()->SetColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));

    auto* done = System::Action<>::FromLambda([] { ++g_Completed; });
    LeanTween::moveX(Wrap(moved), 7.0f, 0.5f)->setEase(27)->setOnComplete(done);
    // Delay and duration add up: this one ends at 0.5 + 0.8 = 1.3 s, the last of the three, which
    // is why 40 frames (1.333 s) are run in all.
    LeanTween::scale(Wrap(scaled), {1.2f, 1.2f, 1.0f}, 0.8f)->setEase(32)->setDelay(0.5f)->setOnComplete(done);
    LeanTween::alpha(Wrap(faded), 0.2f, 0.2f)->setEase(20)->setOnComplete(done);
    // 8 frames are 0.267 s: past the 0.2 s fade but only about halfway through the 0.5 s move.
    Frames(8);
    const ColorRGBAf faint = faded->QueryComponent<SpriteRenderer>()->GetColor();
    // Compared exactly: the last write has to be the target itself, since from + (to - from) * k
    // may round to a neighbour of 0.2.
    EXPECT_EQ(faint.a, 0.2f);
    EXPECT_EQ(faint.r, 0.5f); // only the alpha changes
    EXPECT_EQ(faint.g, 0.25f);
    Frames(32);
    const Vector3f p = moved->QueryComponent<Transform>()->GetPosition();
    EXPECT_EQ(p.x, 7.0f);
    EXPECT_EQ(p.y, 2.0f); // the other axes are left alone
    EXPECT_EQ(p.z, 3.0f);
    const Vector3f s = scaled->QueryComponent<Transform>()->GetLocalScale();
    EXPECT_EQ(s.x, 1.2f);
    EXPECT_EQ(s.y, 1.2f);
    EXPECT_EQ(s.z, 1.0f);
    EXPECT_EQ(g_Completed, 3);
}

// Midway, each engine write is the eased value between the start read from the
// object and the target, on every axis it tweens.
TEST_F(TweenEngineTest, EngineWritesFollowTheEaseMidway)
{
    GameObject* moved = Make();
    GameObject* local = Make();
    GameObject* scaled = Make();
    GameObject* faded = Make();
    moved->QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    local->QueryComponent<Transform>()->SetLocalPosition(Vector3f(-1, 0.5f, 2));
    faded->QueryComponent<SpriteRenderer>()->SetColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 0.9f));
    LeanTween::move(Wrap(moved), {4, 6, 8}, 1.0f)->setEase(LeanTweenEase::easeOutQuad);
    LeanTween::moveLocal(Wrap(local), {3, -2.5f, 0}, 2.0f)->setEase(LeanTweenEase::easeInOutBack);
    LeanTween::scale(Wrap(scaled), {3, 2, 0.5f}, 0.5f)->setEase(LeanTweenEase::easeInCubic);
    LeanTween::alpha(Wrap(faded), 0.1f, 1.0f)->setEase(LeanTweenEase::easeSpring);
    // Summed frame by frame, not multiplied by 7, to follow the rounding of a clock that adds each
    // delta. It comes to about 0.2333 s.
    float passed = 0.0f;
    for (int i = 0; i < 7; ++i)
        passed += 1.0f / 30.0f;
    Frames(7); // the first frame reads where they begin and already advances them
    auto expect = [passed](Vector3f from, Vector3f to, float time, int ease, Vector3f got) {
        // Worked for the scale on x: passed / time = 0.2333 / 0.5 = 0.4667, its cube is about
        // 0.1016, so 1 + (3 - 1) * 0.1016 gives about 1.203.
        const float k = LeanTweenEase::Evaluate(ease, passed / time);
        EXPECT_FLOAT_EQ(got.x, from.x + (to.x - from.x) * k);
        EXPECT_FLOAT_EQ(got.y, from.y + (to.y - from.y) * k);
        EXPECT_FLOAT_EQ(got.z, from.z + (to.z - from.z) * k);
    };
    expect({1, 2, 3}, {4, 6, 8}, 1.0f, LeanTweenEase::easeOutQuad, moved->QueryComponent<Transform>()->GetPosition());
    expect({-1, 0.5f, 2}, {3, -2.5f, 0}, 2.0f, LeanTweenEase::easeInOutBack, local->QueryComponent<Transform>()->GetLocalPosition());
    expect({1, 1, 1}, {3, 2, 0.5f}, 0.5f, LeanTweenEase::easeInCubic, scaled->QueryComponent<Transform>()->GetLocalScale());
    const ColorRGBAf c = faded->QueryComponent<SpriteRenderer>()->GetColor();
    const float k = LeanTweenEase::Evaluate(LeanTweenEase::easeSpring, passed / 1.0f);
    EXPECT_FLOAT_EQ(c.a, 0.9f + (0.1f - 0.9f) * k);
    EXPECT_EQ(c.r, 0.5f);
    EXPECT_EQ(c.b, 1.0f);
}

TEST_F(TweenEngineTest, DestroyedTargetIsDroppedQuietly)
{
    GameObject* doomed = Make();
    GameObject* kept = Make();
    auto* done = System::Action<>::FromLambda([] { ++g_Completed; });
    LeanTween::move(Wrap(doomed), {5, 5, 5}, 1.0f)->setOnComplete(done);
    LeanTween::move(Wrap(kept), {5, 5, 5}, 1.0f)->setOnComplete(done);
    Frames(3);
    DestroyObjectHighLevel(doomed);
    m_Objects[0] = nullptr;
    // With the 3 frames before, this makes 1.433 s, past the 1 s duration: a count of 1 then means
    // that the doomed move was dropped, not that it is still under way.
    Frames(40);
    EXPECT_EQ(g_Completed, 1);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
    EXPECT_EQ(kept->QueryComponent<Transform>()->GetPosition().x, 5.0f);
}

TEST_F(TweenEngineTest, RendererRemovedMidFadeEndsTheFadeQuietly)
{
    GameObject* go = Make();
    GameObject* other = Make();
    auto* done = System::Action<>::FromLambda([] { ++g_Completed; });
    LeanTween::alpha(Wrap(go), 0.0f, 1.0f)->setOnComplete(done);
    LeanTween::alpha(Wrap(other), 0.5f, 0.5f)->setOnComplete(done);
    Frames(2);
    // Only the component goes; the game object lives on. The fade has to notice that the renderer
    // it writes is gone, as its target still exists.
    DestroyObjectHighLevel(go->QueryComponent<SpriteRenderer>());
    EXPECT_NO_THROW(Frames(40));
    EXPECT_EQ(g_Completed, 1);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
    EXPECT_EQ(other->QueryComponent<SpriteRenderer>()->GetColor().a, 0.5f);
}

TEST_F(TweenEngineTest, TheDriverAdvancesTweensAfterUpdateInScaledTime)
{
    std::vector<float> seen;
    // The callback holds seen by reference. The tween is only a quarter done when the test body
    // ends, and TearDown resets the pool without stepping it, so the callback does not run on the
    // dead vector.
    LeanTween::value(0.0f, 1.0f, 1.0f)->setOnUpdate(System::Action<float>::FromLambda([&seen](float v) { seen.push_back(v); }));
    GetTimeManager().SetTimeScale(0.5f);
    for (int i = 0; i < 2; ++i)
    {
        GetTimeManager().NextFrame(0.25);
        GetBehaviourManager().Update();
        // The late pass is what moves the tween here; nothing in the test calls LeanTween::update.
        // Each frame adds 0.25 * 0.5 = 0.125 s, and over a 1 s run from 0 to 1 the value equals
        // the time passed.
        GetLateBehaviourManager().Update();
    }
    // The time manager outlives the test, so the scale is put back for those that follow.
    GetTimeManager().SetTimeScale(1.0f);
    EXPECT_EQ(seen, (std::vector<float>{0.125f, 0.25f}));
}

TEST_F(TweenEngineTest, DestroyOnCompleteDestroysOnlyAfterTheTweenEnds)
{
    GameObject* go = Make();
    SedgeEngine::GameObject* wrapper = Wrap(go);
    LeanTween::scale(wrapper, {2, 2, 2}, 0.2f)->setDestroyOnComplete(true);
    // The engine's delayed destroy runs through its delayed-call manager.
    Object* previous = ManagerInstanceAt(kDelayedCallManager);
    // A manager of the test's own, so that its Update below runs only calls queued during this
    // test.
    auto* calls = Object::Produce<DelayedCallManager>();
    SetManagerInstance(kDelayedCallManager, calls);
    Frames(3);
    // At 0.1 s of 0.2 s, running the queue shows that no destroy was queued early. After 7 frames
    // (0.233 s) the same call carries it out.
    calls->Update(kRunDynamicFrameRate);
    EXPECT_TRUE(SedgeEngine::Object::op_Implicit(wrapper));
    Frames(4);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_FALSE(SedgeEngine::Object::op_Implicit(wrapper));
    m_Objects.back() = nullptr;
    // The old manager returns before this one is destroyed, so the slot never points at a dead
    // object.
    SetManagerInstance(kDelayedCallManager, previous);
    DestroyObjectHighLevel(calls);
}
}
