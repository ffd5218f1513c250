// The legacy Animation component: its states' time arithmetic, fades and events,
// cross-fades, layers and the queue, the binder and the generic binding cache,
// the blend's weights and writes, and the manager through its player-loop system.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Modules/Animation/Legacy/AnimationBinder.h"
#include "Modules/Animation/Legacy/AnimationManager.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "ScriptAPI/AnimationModule/Animation.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/SedgeException.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace LegacyAnimationTest
{
namespace S = SedgeEngine;
// Every test in this program reads event order from this one list. The receiver methods append to
// it, SetUp empties it before each test, and a test that checks two rigs in turn must clear it
// between them.
std::vector<std::string> g_Calls;

// The receiving end of clip events. An event names a method by its functionName string, so the
// names registered for this class have to match the strings the tests pass to SetEvents.
struct Receiver : S::MonoBehaviour
{
    void A() { g_Calls.emplace_back("A"); }
    void B() { g_Calls.emplace_back("B"); }
    void Vanish()
    {
        // The call is recorded before the object is destroyed, and only the global list is
        // touched. Destroying the GameObject here happens while the animation that fired the event
        // is still being updated, which is the situation the manager test needs.
        g_Calls.emplace_back("Vanish");
        S::Object::DestroyImmediate(this->get_gameObject());
    }
};

// A script whose fields a clip animates: numbers, a flag, an enum, a nested
// value and one field kept out of animation.
enum class Mood : int32_t
{
    Calm,
    Glad,
    Cross,
};
struct Gauge
{
    float level;
    int32_t steps;
};
struct Dial : S::MonoBehaviour
{
    float speed = 0;
    int32_t count = 0;
    Mood mood = Mood::Calm;
    bool lit = false;
    float locked = 0;
    Gauge gauge{};
    // Three kinds of reference field, picked for the binding test: an engine class (target), a
    // script component (peer) and any object at all (anything). Only the first one accepts a
    // reference curve.
    S::Transform* target = nullptr;
    S::MonoBehaviour* peer = nullptr;
    S::Object* anything = nullptr;
};
struct NotKeyable : System::Attribute
{
};

void Register(sr::Image* image)
{
    sr::DefineClass<Receiver, S::MonoBehaviour>(image, "LegacyAnimationTest", "Receiver")
        .Method<&Receiver::A>("A")
        .Method<&Receiver::B>("B")
        .Method<&Receiver::Vanish>("Vanish");
    // The attribute belongs to the animation module's image and not to the test's own. It is
    // defined only if a lookup by name finds nothing, so an image that already has the class does
    // not get a second one.
    sr::Image* animation = sr::GetOrCreateImage(S::kAnimationModuleAssembly);
    if (sr::FindClass(animation, "SedgeEngine.Animations", "NotKeyableAttribute") == nullptr)
        sr::DefineClass<NotKeyable, System::Attribute>(animation, "SedgeEngine.Animations", "NotKeyableAttribute");
    sr::DefineEnum<Mood>(image, "LegacyAnimationTest", "Mood")
        .EnumValue("Calm", Mood::Calm)
        .EnumValue("Glad", Mood::Glad)
        .EnumValue("Cross", Mood::Cross);
    sr::DefineValueType<Gauge>(image, "LegacyAnimationTest", "Gauge")
        .Flags(sr::kClassSerializable)
        .Field("level", &Gauge::level)
        .Field("steps", &Gauge::steps);
    // The field names given here are the strings that curves use as attributes, such as "speed" or
    // "gauge.level". Attribute<NotKeyable>() applies to the field declared just before it, so only
    // "locked" is kept out of animation; moving that line would mark another field.
    sr::DefineClass<Dial, S::MonoBehaviour>(image, "LegacyAnimationTest", "Dial")
        .Field("speed", &Dial::speed)
        .Field("count", &Dial::count)
        .Field("mood", &Dial::mood)
        .Field("lit", &Dial::lit)
        .Field("locked", &Dial::locked)
        .Attribute<NotKeyable>()
        .Field("gauge", &Dial::gauge)
        .Field("target", &Dial::target)
        .Field("peer", &Dial::peer)
        .Field("anything", &Dial::anything);
}
}

namespace
{
using LegacyAnimationTest::g_Calls;

constexpr float kEps = 1e-4f;

// Builds a two-key curve whose slopes follow the straight line between the keys, so expected
// values can be worked out by hand. From 0 at 0 s to 4 at 1 s, a sample at 0.9 s gives 3.6. The
// position checks below depend on this.
template<class T>
AnimationCurveTpl<T> Line(float t0, T v0, float t1, T v1)
{
    KeyframeTpl<T> keys[] = {KeyframeTpl<T>(t0, v0), KeyframeTpl<T>(t1, v1)};
    AnimationCurveTpl<T> curve;
    curve.Assign(keys, keys + 2);
    curve.SetLinearSlopes();
    return curve;
}

// The shared fixture. It loads the script assembly once per suite, builds clips and rigs, and
// remembers what it made. Tests drive time by passing global times to UpdateAnimation, so no real
// time has to elapse and the results are repeatable.
class LegacyAnimationTestBase : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("LegacyAnimationTest.dll", &LegacyAnimationTest::Register));
        // The animation module's assembly is listed next to the test's own because Register
        // defines the NotKeyable attribute in that image.
        UseTestAssemblies({"LegacyAnimationTest.dll", SedgeEngine::kAnimationModuleAssembly});
    }
    void SetUp() override { g_Calls.clear(); }
    void TearDown() override
    {
        // Objects go in reverse order of creation, so a rig built after its clips is destroyed
        // before them. Each one is looked up again by ID, and an object the test has already
        // destroyed comes back null and is skipped. GameObjects take the high-level path, other
        // objects are deleted directly.
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
            {
                if (o->Is<GameObject>())
                    DestroyObjectHighLevel(o);
                else
                    DeleteObjectAndUnregister(o);
            }
    }
    template<class T>
    T* Keep(T* o)
    {
        // Stores the instance ID and not the pointer, because a test may destroy the object itself
        // before TearDown runs and a stored pointer would then dangle.
        m_Made.push_back(o->GetInstanceID());
        return o;
    }

    // A legacy clip of `length` seconds moving "Child" along x from 0 to `to`.
    AnimationClip* MakeClip(const char* name, int32_t wrapMode, float length = 1.0f, float to = 1.0f,
        const char* path = "Child")
    {
        AnimationClip* clip = Keep(Object::Produce<AnimationClip>());
        clip->SetName(name);
        // The legacy flag decides whether the Animation component accepts the clip. A clip without
        // it gets no state and is reported when the states are built, as the test with the
        // "Modern" clip shows.
        clip->SetLegacy(true);
        clip->SetWrapMode(wrapMode);
        ClipVector3Curve position;
        position.path = path;
        // The curve runs linearly from x = 0 to x = to over the clip's length, so x at a wrapped
        // time t is to * t / length. With to = 8 and length 1, a sample at 0.25 s gives 2.
        position.curve = Line(0.0f, Vector3f(0, 0, 0), length, Vector3f(to, 0, 0));
        clip->GetPositionCurves().push_back(position);
        return clip;
    }
    // Gives the clip a list of events, with times in seconds on the clip's own time line. The
    // tests list them in rising time order.
    static void SetEvents(AnimationClip& clip, std::initializer_list<std::pair<float, const char*>> list)
    {
        dynamic_array<AnimationEvent> events(kMemTempAlloc);
        for (const auto& [time, name] : list)
        {
            AnimationEvent e;
            e.time = time;
            e.functionName = name;
            events.push_back(e);
        }
        clip.SetEvents(events);
    }
    // A root with an Animation (and the receiver script) and a child "Child".
    Animation& MakeRig(std::initializer_list<AnimationClip*> clips, const char* rootName = "Rig", bool receiver = true)
    {
        const char* rootComponents[] = {"Transform", "Animation"};
        GameObject& root = CreateGameObject(rootName, rootComponents, 2);
        Keep(&root);
        const char* childComponents[] = {"Transform"};
        GameObject& child = CreateGameObject("Child", childComponents, 1);
        // The child hangs directly under the root, so the path "Child" used by MakeClip resolves
        // from the Animation's own transform. Only the root is registered with Keep; the child
        // depends on its parent being destroyed.
        child.QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays);
        // Tests that fire no events pass false and get a rig without the script component.
        if (receiver)
            AddScriptComponentForTests(root, "LegacyAnimationTest.dll", "LegacyAnimationTest", "Receiver");
        Animation& animation = *root.QueryComponent<Animation>();
        // The order of the list matters: tests fetch states by index and expect index 0 to belong
        // to the first clip. A clip listed twice gives two states.
        for (AnimationClip* clip : clips)
            animation.AddClip(clip);
        return animation;
    }
    static Transform& Child(Animation& a)
    {
        // The lookup result is dereferenced without a check, so this may be called only while the
        // rig still has its child. The test that destroys the child reads the root's transform
        // afterwards.
        return *a.GetGameObject().QueryTransform()->FindRelativeTransformWithPath("Child");
    }
    // Advances from `from` to `to` in steps of `step` seconds of global time.
    static void Run(Animation& a, double from, double to, double step)
    {
        // The step count is rounded and each time is computed from the start instead of being
        // summed, so rounding errors do not build up. From 0 to 2.5 in steps of 0.05 gives 50
        // updates, the last at 2.5. A span that is not a multiple of the step would end beside its
        // target.
        const int n = int(std::lround((to - from) / step));
        for (int i = 1; i <= n; ++i)
            a.UpdateAnimation(from + step * i);
    }
    // The time manager's clock stands still during a test unless NextFrame is called, so a value
    // taken once as t0 stays equal to Now() while UpdateAnimation is given later times.
    static double Now() { return GetTimeManager().GetCurTime(); }

    // Instance IDs in order of creation, which TearDown walks backwards.
    std::vector<int32_t> m_Made;
};

using LegacyStateTest = LegacyAnimationTestBase;
using LegacyComponentTest = LegacyAnimationTestBase;
using LegacyBindingTest = LegacyAnimationTestBase;

TEST(LegacyWrapTime, EachModeWrapsAsItsFormulaSays)
{
    struct Case
    {
        int32_t mode;
        float t, expected;
    } cases[] = {
        {kWrapLoop, 2.5f, 0.5f}, {kWrapLoop, -0.25f, 0.75f}, {kWrapPingPong, 1.25f, 0.75f},
        {kWrapPingPong, 2.25f, 0.25f}, {kWrapPingPong, 0.5f, 0.5f}, {kWrapOnce, 1.5f, 1.0f},
        {kWrapOnce, -1.0f, 0.0f}, {kWrapClampForever, 7.0f, 1.0f}, {kWrapDefault, 1.5f, 1.5f}, {3, 2.0f, 2.0f},
    };
    // All cases use the range 0 to 1. Loop keeps the fraction even below zero, so -0.25 gives
    // 0.75. Ping-pong runs back on odd passes, so 1.25 gives 2 - 1.25 = 0.75, while 2.25 is going
    // forward again and gives 0.25. Once and clamp hold the ends; default and the unlisted value 3
    // leave the time as it is.
    for (const Case& c : cases)
        EXPECT_NEAR(WrapTime(0.0f, 1.0f, c.mode, c.t), c.expected, 1e-6f) << c.mode << " at " << c.t;
}

TEST_F(LegacyStateTest, LoopEventsFireEveryPassAndASkippedCycleFiresNothing)
{
    AnimationClip* clip = MakeClip("Walk", kWrapLoop);
    SetEvents(*clip, {{0.25f, "A"}, {0.75f, "B"}});
    Animation& small = MakeRig({clip}, "Small");
    // Both rigs share one clip but each has its own state, so the same 2.5 seconds can be played
    // in 50 small updates on one and in a single update on the other.
    Animation& big = MakeRig({clip}, "Big");
    const double t0 = Now();
    for (Animation* a : {&small, &big})
    {
        AnimationState* s = a->GetAnimationStateAtIndex(0);
        a->Play(*s, Animation::kStopAll);
        // An update advances a state by the difference between the global time it is given and
        // this stored one. Pinning it to t0 after Play makes the first update worth exactly one
        // step.
        s->SetLastGlobalTime(t0);
    }

    // Small steps cross each event once per pass: 0.25, 0.75, 1.25, 1.75 and 2.25 seconds, hence
    // A, B, A, B, A, with the time ending at 0.5.
    Run(small, t0, t0 + 2.5, 0.05);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"A", "B", "A", "B", "A"}));
    EXPECT_NEAR(small.GetAnimationStateAtIndex(0)->GetWrappedTime(), 0.5f, 1e-3f);

    g_Calls.clear();
    // One step covers two and a half cycles. The rest of the first pass fires A and B, the whole
    // cycle in the middle fires nothing, and the last pass up to 0.5 fires A. That makes three
    // calls where the small steps gave five, yet the wrapped time is the same.
    big.UpdateAnimation(t0 + 2.5);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_NEAR(big.GetAnimationStateAtIndex(0)->GetWrappedTime(), 0.5f, 1e-3f);
}

TEST_F(LegacyStateTest, PingPongTurnsAndFiresEachWayOnce)
{
    AnimationClip* clip = MakeClip("Swing", kWrapPingPong);
    SetEvents(*clip, {{0.5f, "A"}});
    Animation& a = MakeRig({clip});
    AnimationState& s = *a.GetAnimationStateAtIndex(0);
    a.Play(s, Animation::kStopAll);
    const double t0 = Now();
    s.SetLastGlobalTime(t0);
    // After 1.25 s the state has turned at 1.0 and come back to 0.75. The next second takes it
    // down to 0 and up to 0.25. The event at 0.5 is crossed at 0.5 s and at 1.5 s; the third
    // crossing at 2.5 s is not reached.
    Run(a, t0, t0 + 1.25, 0.05);
    EXPECT_NEAR(s.GetWrappedTime(), 0.75f, 1e-3f);
    Run(a, t0 + 1.25, t0 + 2.25, 0.05);
    EXPECT_NEAR(s.GetWrappedTime(), 0.25f, 1e-3f);
    // Forward through 0.5, then back through it after the turn.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"A", "A"}));
}

TEST_F(LegacyStateTest, OnceStatesFadeOutAtTheirEndAndKeepTheirLastPose)
{
    AnimationClip* fading = MakeClip("Fading", kWrapOnce);
    Animation& a = MakeRig({fading}, "A", false);
    AnimationState& s = *a.GetAnimationStateAtIndex(0);
    const double t0 = Now();
    // The cross-fade of 0.3 s shapes both ends of a clip that plays once. The checks bracket this:
    // full weight at 0.6 s, a weight strictly between 0 and 1 at 0.85 s, and a disabled state at
    // 1.1 s, after the clip's end at 1.0 s.
    a.CrossFade(s, Animation::kStopAll, true, 0.3f);
    s.SetLastGlobalTime(t0);
    Run(a, t0, t0 + 0.6, 0.05);
    EXPECT_TRUE(s.GetEnabled());
    EXPECT_NEAR(s.GetWeight(), 1.0f, kEps);
    Run(a, t0 + 0.6, t0 + 0.85, 0.05);
    EXPECT_TRUE(s.GetEnabled());
    EXPECT_LT(s.GetWeight(), 1.0f);
    EXPECT_GT(s.GetWeight(), 0.0f);
    Run(a, t0 + 0.85, t0 + 1.1, 0.05);
    EXPECT_FALSE(s.GetEnabled());

    // Without a fade it stops as soon as it passes its end, and its last sample
    // leaves the end pose in place although it no longer plays.
    AnimationClip* once = MakeClip("Once", kWrapOnce, 1.0f, 4.0f);
    Animation& b = MakeRig({once}, "B", false);
    AnimationState& o = *b.GetAnimationStateAtIndex(0);
    b.Play(o, Animation::kStopAll);
    o.SetLastGlobalTime(t0);
    Run(b, t0, t0 + 0.9, 0.1);
    EXPECT_NEAR(Child(b).GetLocalPosition().x, 3.6f, 1e-3f);
    // The step from 0.9 to 1.05 jumps over the end. The pose written is the one at 1.0 s, x = 4,
    // and in the same update the state is disabled and its weight drops to 0. Without that last
    // sample the child would stay at 3.6.
    b.UpdateAnimation(t0 + 1.05);
    EXPECT_FALSE(o.GetEnabled());
    EXPECT_NEAR(Child(b).GetLocalPosition().x, 4.0f, 1e-3f);
    EXPECT_EQ(o.GetWeight(), 0.0f);

    // Speed 0 (equal global times) advances nothing but still steps a running fade.
    b.CrossFade(o, Animation::kStopAll, true, 0.5f);
    o.SetLastGlobalTime(t0);
    o.SetSpeed(0.0f);
    // Half of the 0.5 s fade has elapsed in global time, so the weight is 0.25 / 0.5 = 0.5, while
    // the state's own time stays at 0. Fades run on global time and not on the state's speed.
    b.UpdateAnimation(t0 + 0.25);
    EXPECT_EQ(o.GetTime(), 0.0);
    EXPECT_NEAR(o.GetWeight(), 0.5f, 1e-3f);
}

TEST_F(LegacyStateTest, EnablingRestartsTheClockAndAnUnknownWrapModeIsReported)
{
    AnimationClip* clip = MakeClip("Idle", kWrapLoop);
    Animation& a = MakeRig({clip}, "Rig", false);
    AnimationState& s = *a.GetAnimationStateAtIndex(0);
    // A stale clock value, set on purpose. Playing enables the state and replaces the value with
    // the current time; if it did not, the next update would jump by more than 100 seconds instead
    // of 0.25.
    s.SetLastGlobalTime(-100.0);
    a.Play(s, Animation::kStopAll);
    EXPECT_EQ(s.GetLastGlobalTime(), Now());
    a.UpdateAnimation(Now() + 0.25);
    EXPECT_NEAR(s.GetTime(), 0.25, 1e-6);

    TestLogCapture log;
    // A wrap mode that is not known logs a message, but the state keeps advancing: 0.25 s from the
    // first update plus 0.25 s from this one gives 0.5.
    s.SetWrapMode(5);
    a.UpdateAnimation(Now() + 0.5);
    EXPECT_TRUE(log.Contains("Unknown wrapMode"));
    EXPECT_NEAR(s.GetTime(), 0.5, 1e-6);
}

TEST_F(LegacyComponentTest, LayersShareTheWeightFromTheTopAndTheBlendTotalsOne)
{
    AnimationClip* high = MakeClip("High", kWrapLoop, 1.0f, 10.0f);
    AnimationClip* low = MakeClip("Low", kWrapLoop, 1.0f, 0.0f);
    Animation& a = MakeRig({high, low}, "Rig", false);
    AnimationState& h = *a.GetState("High");
    AnimationState& l = *a.GetState("Low");
    h.SetLayer(1);
    // The layer was changed directly on the state, so a resort is requested for the component to
    // put its states in layer order again before it blends them.
    h.RequestDirty(AnimationState::kResortDirty);
    a.Play(h, Animation::kStopSameLayer);
    a.Play(l, Animation::kStopSameLayer);
    h.SetWeight(0.6f);
    l.SetWeight(1.0f);

    struct Case
    {
        int32_t layers[2];
        float weights[2];
        float expected[2];
    } cases[] = {
        {{1, 0}, {0.6f, 1.0f}, {0.6f, 0.4f}},
        {{0, 0}, {1.0f, 1.0f}, {0.5f, 0.5f}},
        {{0, 0}, {0.3f, 0.0f}, {1.0f, 0.0f}},
        {{1, 0}, {1.0f, 1.0f}, {1.0f, 0.0f}},
    };
    // The states are passed with the higher layer first in the cases where the layers differ. That
    // order matters because a lower layer receives only the weight the ones above it leave over.
    AnimationState* both[] = {&h, &l};
    for (const Case& c : cases)
    {
        h.SetLayer(c.layers[0]), l.SetLayer(c.layers[1]);
        h.SetWeight(c.weights[0]), l.SetWeight(c.weights[1]);
        float w[2];
        // A layer at 0.6 leaves 0.4 for the one below, whatever that one asks for, and a layer at
        // 1.0 leaves nothing. Two states at 1.0 in one layer are scaled to 0.5 each. A lone weight
        // of 0.3 with nothing else contributing is scaled up to 1.
        Animation::CalculateWeights(both, 2, w);
        EXPECT_NEAR(w[0], c.expected[0], 1e-5f);
        EXPECT_NEAR(w[1], c.expected[1], 1e-5f);
    }
    h.SetLayer(1), l.SetLayer(0);
    h.SetWeight(0.6f), l.SetWeight(1.0f);
    float w[2];
    Animation::CalculateWeights(both, 2, w);
    std::printf("layer 1 weight %.1f, layer 0 weight %.1f\n", w[0], w[1]);

    // The blend itself: 0.6 of x = 5 (High at 0.5 s) and 0.4 of x = 0.
    const double t0 = Now();
    h.SetLastGlobalTime(t0), l.SetLastGlobalTime(t0);
    a.UpdateAnimation(t0 + 0.5);
    EXPECT_NEAR(Child(a).GetLocalPosition().x, 3.0f, 1e-3f);

    // A single state at weight 0.3 drives its binding fully.
    a.Play(l, Animation::kStopAll);
    h.SetWeight(0.0f);
    a.Play(h, Animation::kStopAll);
    h.SetWeight(0.3f);
    a.UpdateAnimation(t0 + 0.75);
    EXPECT_NEAR(Child(a).GetLocalPosition().x, 7.5f, 1e-3f);
}

TEST_F(LegacyComponentTest, MoreThanThirtyTwoStatesBlendAsTheCachedPassWould)
{
    std::vector<AnimationClip*> clips;
    // Clip number i moves the child to x = i, so each state contributes a different value and a
    // state that is dropped or counted twice changes the mean.
    for (int i = 0; i < 40; ++i)
        clips.push_back(MakeClip(("C" + std::to_string(i)).c_str(), kWrapLoop, 1.0f, float(i)));
    const char* rootComponents[] = {"Transform", "Animation"};
    GameObject& root = *Keep(&CreateGameObject("Many", rootComponents, 2));
    const char* childComponents[] = {"Transform"};
    CreateGameObject("Child", childComponents, 1).QueryTransform()->SetParent(root.QueryTransform(),
        Transform::kLocalPositionStays);
    Animation& a = *root.QueryComponent<Animation>();
    for (AnimationClip* c : clips)
        a.AddClip(c);
    const double t0 = Now();
    auto playFirst = [&](int n) {
        // Stops everything left over from the previous call. The last call uses 2 states right
        // after one that used 40, and the other 38 would otherwise still be part of the blend.
        a.Stop();
        for (int i = 0; i < n; ++i)
        {
            AnimationState& s = *a.GetState(("C" + std::to_string(i)).c_str());
            s.SetEnabled(true);
            s.SetWeight(1.0f);
            // Set after SetEnabled, because enabling a state restarts its clock. Together with
            // time 0 this puts all the states at 0.5 s after the update.
            s.SetLastGlobalTime(t0);
            s.SetTime(0.0);
        }
        a.UpdateAnimation(t0 + 0.5);
        return Child(a).GetLocalPosition().x;
    };
    // Equal weights in one layer: the mean of 0.5 x i over the playing states.
    EXPECT_NEAR(playFirst(32), 0.5f * 15.5f, 1e-3f);
    EXPECT_NEAR(playFirst(40), 0.5f * 19.5f, 1e-3f);
    EXPECT_NEAR(playFirst(2), 0.25f, 1e-3f);
}

TEST_F(LegacyComponentTest, QueuedClonesWaitForTheirLayerAndGoOnceFinished)
{
    AnimationClip* first = MakeClip("First", kWrapOnce, 1.0f, 1.0f);
    AnimationClip* second = MakeClip("Second", kWrapOnce, 1.0f, 5.0f);
    AnimationClip* loop = MakeClip("Loop", kWrapLoop);
    Animation& a = MakeRig({first, second, loop}, "Rig", false);
    const double t0 = Now();
    AnimationState& f = *a.GetState("First");
    a.Play(f, Animation::kStopAll);
    f.SetLastGlobalTime(t0);
    // Queuing does not start the state itself. It adds a clone named after its parent, which is
    // why there are four states for three clips, and the clone stays disabled until its turn
    // comes.
    a.Play(*a.GetState("Second"), Animation::kQueue);
    AnimationState* clone = a.GetState("Second - Queued Clone");
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsClone());
    EXPECT_EQ(clone->GetParentName(), "Second");
    EXPECT_EQ(a.GetAnimationStateCount(), 4u);
    EXPECT_EQ(a.GetQueueLength(), 1u);

    Run(a, t0, t0 + 0.9, 0.1);
    EXPECT_FALSE(clone->GetEnabled());
    // First ends at 1.0 s, between the updates at 0.9 and 1.05. This update finds its layer free,
    // enables the clone and takes it off the queue.
    a.UpdateAnimation(t0 + 1.05);
    EXPECT_TRUE(clone->GetEnabled());
    EXPECT_EQ(a.GetQueueLength(), 0u);
    // Enabling set the clone's clock to Now(), which is still t0 and not the time passed to the
    // update. Moving it to t0 + 1.05 makes the next update worth 0.5 s, so x = 0.5 * 5 = 2.5.
    clone->SetLastGlobalTime(t0 + 1.05);
    a.UpdateAnimation(t0 + 1.55);
    EXPECT_NEAR(Child(a).GetLocalPosition().x, 2.5f, 1e-3f);
    // Finished: deleted at the next update, and enumerations no longer see it.
    a.UpdateAnimation(t0 + 2.1);
    a.UpdateAnimation(t0 + 2.2);
    EXPECT_EQ(a.GetState("Second - Queued Clone"), nullptr);
    EXPECT_EQ(a.GetAnimationStateCount(), 3u);

    // Behind a looping state of its layer a queued clone never starts.
    AnimationState& l = *a.GetState("Loop");
    a.Play(l, Animation::kStopAll);
    l.SetLastGlobalTime(t0);
    // Passing false queues the clone behind the states playing in its layer instead of starting it
    // now. Loop never ends, so ten updates over five seconds leave the clone disabled and still in
    // the queue.
    AnimationState* waiting = a.QueueCrossFade(*a.GetState("First"), false, Animation::kStopSameLayer, 0.0f);
    ASSERT_NE(waiting, nullptr);
    Run(a, t0, t0 + 5.0, 0.5);
    EXPECT_FALSE(waiting->GetEnabled());
    EXPECT_EQ(a.GetQueueLength(), 1u);
}

TEST_F(LegacyComponentTest, ARemovedPlayingClipTakesItsStatesAndClonesAndRebinds)
{
    AnimationClip* walk = MakeClip("Walk", kWrapLoop, 1.0f, 2.0f);
    AnimationClip* run = MakeClip("Run", kWrapLoop, 1.0f, 8.0f);
    Animation& a = MakeRig({walk, run}, "Rig", false);
    const double t0 = Now();
    AnimationState& w = *a.GetState("Walk");
    a.Play(w, Animation::kStopAll);
    w.SetLastGlobalTime(t0);
    // Passing true starts the clone at once and stops the other states of its layer, so the
    // playing state at the time of removal is a clone. It uses the same clip, and x = 0.5 * 2 = 1.
    AnimationState* clone = a.QueueCrossFade(w, true, Animation::kStopSameLayer, 0.0f);
    ASSERT_NE(clone, nullptr);
    clone->SetLastGlobalTime(t0);
    a.UpdateAnimation(t0 + 0.5);
    EXPECT_NEAR(Child(a).GetLocalPosition().x, 1.0f, 1e-3f);

    // Removing the clip deletes the state and its clone even though one is playing. From here on w
    // and clone refer to deleted states, so the checks go through names, counts and the clip's own
    // list, which must be empty too.
    a.RemoveClip(walk);
    EXPECT_EQ(a.GetClipCount(), 1u);
    EXPECT_EQ(a.GetAnimationStateCount(), 1u);
    EXPECT_EQ(a.GetState("Walk"), nullptr);
    EXPECT_EQ(a.GetState("Walk - Queued Clone"), nullptr);
    EXPECT_FALSE(a.IsPlaying());
    EXPECT_TRUE(walk->GetStateList().empty());

    AnimationState& r = *a.GetState("Run");
    a.Play(r, Animation::kStopAll);
    r.SetLastGlobalTime(t0);
    // The component has to bind again for the clip that is left: Run reaches x = 8 in a second, so
    // 0.25 s gives 2.
    a.UpdateAnimation(t0 + 0.25);
    EXPECT_NEAR(Child(a).GetLocalPosition().x, 2.0f, 1e-3f);
    a.RemoveClip(run);
    EXPECT_EQ(a.GetAnimationStateCount(), 0u);
}

TEST_F(LegacyComponentTest, PlayingReportsMissingDefaultsForeignStatesAndNonLegacyClips)
{
    AnimationClip* walk = MakeClip("Walk", kWrapLoop);
    AnimationClip* stray = MakeClip("Stray", kWrapLoop);
    AnimationClip* modern = MakeClip("Modern", kWrapLoop);
    modern->SetLegacy(false);
    Animation& a = MakeRig({walk, modern, walk}, "Rig", false);
    TestLogCapture log;
    // With no default clip set, the call fails without logging anything. The complaint about the
    // non-legacy clip appears only with the second call below.
    EXPECT_FALSE(a.PlayDefaultAnimation(Animation::kStopAll));
    EXPECT_TRUE(log.messages.empty());

    // The default clip is valid but was never added to this component, so the call fails with a
    // message. A default clip must be in the component's list as well as set.
    a.SetClip(stray);
    EXPECT_FALSE(a.PlayDefaultAnimation(Animation::kStopAll));
    EXPECT_TRUE(log.Contains("Default clip could not be found in attached animations list."));
    EXPECT_TRUE(log.Contains("The AnimationClip 'Modern' used by the Animation component 'Rig' must be marked as Legacy."));
    // The clip listed twice gives two states of one name; the modern one none.
    ASSERT_EQ(a.GetAnimationStateCount(), 2u);
    EXPECT_EQ(a.GetAnimationStateAtIndex(0)->GetName(), a.GetAnimationStateAtIndex(1)->GetName());

    Animation& other = MakeRig({stray}, "Other", false);
    log.messages.clear();
    // A state belongs to the component that made it. Playing one from another rig is refused with
    // a message, and queuing it returns null instead of a clone.
    a.Play(*other.GetAnimationStateAtIndex(0), Animation::kStopAll);
    EXPECT_TRUE(log.Contains("The animation state Stray could not be played because it is not attached"));
    EXPECT_EQ(a.QueueCrossFade(*other.GetAnimationStateAtIndex(0), false, 0, 0.0f), nullptr);

    a.SetClip(walk);
    EXPECT_TRUE(a.PlayDefaultAnimation(Animation::kStopAll));
    EXPECT_TRUE(a.IsPlaying());
}

TEST_F(LegacyComponentTest, AdditiveStatesAddTheirChangeFromTheFirstKey)
{
    AnimationClip* base = MakeClip("Base", kWrapLoop, 1.0f, 2.0f);
    AnimationClip* nod = Keep(Object::Produce<AnimationClip>());
    nod->SetName("Nod");
    nod->SetLegacy(true);
    nod->SetWrapMode(kWrapLoop);
    ClipVector3Curve lift;
    lift.path = "Child";
    // x stays at 5 on both keys on purpose. An additive state contributes only its difference from
    // the first key, so x must stay at the value Base gives; if the absolute value were added, x
    // would be off by 2.5.
    lift.curve = Line(0.0f, Vector3f(5, 1, 0), 1.0f, Vector3f(5, 3, 0));
    nod->GetPositionCurves().push_back(lift);
    Animation& a = MakeRig({base, nod}, "Rig", false);
    const double t0 = Now();
    AnimationState& b = *a.GetState("Base");
    AnimationState& n = *a.GetState("Nod");
    n.SetBlendMode(AnimationState::kAdditive);
    a.Play(b, Animation::kStopSameLayer);
    n.SetEnabled(true);
    // An additive weight is used as it is and not scaled up to fill the layer. Half of the change
    // (0, 1, 0) at 0.5 s gives y = 0.5.
    n.SetWeight(0.5f);
    b.SetLastGlobalTime(t0), n.SetLastGlobalTime(t0);
    a.UpdateAnimation(t0 + 0.5);
    // Base gives (1, 0, 0); Nod adds half its change since its first key, (0, 1, 0).
    const Vector3f p = Child(a).GetLocalPosition();
    EXPECT_NEAR(p.x, 1.0f, 1e-3f);
    EXPECT_NEAR(p.y, 0.5f, 1e-3f);
}

TEST_F(LegacyComponentTest, ADestroyedChildIsRebindAroundAndMissingPathsAreIgnored)
{
    AnimationClip* clip = MakeClip("Move", kWrapLoop, 1.0f, 2.0f);
    // A path with no transform behind it. Its curve must be skipped without disturbing the other
    // two, which move the child and, through an empty path, the root itself.
    ClipVector3Curve nowhere;
    nowhere.path = "Nowhere/Deep";
    nowhere.curve = Line(0.0f, Vector3f(9, 9, 9), 1.0f, Vector3f(9, 9, 9));
    clip->GetPositionCurves().push_back(nowhere);
    ClipVector3Curve self;
    self.curve = Line(0.0f, Vector3f(0, 0, 0), 1.0f, Vector3f(0, 4, 0));
    clip->GetPositionCurves().push_back(self);
    Animation& a = MakeRig({clip}, "Rig", false);
    const double t0 = Now();
    AnimationState& s = *a.GetAnimationStateAtIndex(0);
    a.Play(s, Animation::kStopAll);
    s.SetLastGlobalTime(t0);
    a.UpdateAnimation(t0 + 0.5);
    EXPECT_NEAR(Child(a).GetLocalPosition().x, 1.0f, 1e-3f);
    EXPECT_NEAR(a.GetGameObject().QueryTransform()->GetLocalPosition().y, 2.0f, 1e-3f);

    // The child's transform is one of the bound targets, so the component must drop that binding
    // before it writes again. The root's curve goes on: 0.75 * 4 = 3. Child(a) must not be called
    // after this point.
    DestroyObjectHighLevel(&Child(a).GetGameObject());
    a.UpdateAnimation(t0 + 0.75);
    EXPECT_NEAR(a.GetGameObject().QueryTransform()->GetLocalPosition().y, 3.0f, 1e-3f);
}

TEST_F(LegacyComponentTest, TheManagerAdvancesPlayingComponentsThroughItsPlayerLoopSystem)
{
    // The slots are addressed by their names in the player loop, and both the slot and the
    // function stored in it must exist before the test calls through them.
    PlayerLoopUpdateFunction* frame = GetPlayerLoopSlot("PreLateUpdate/LegacyAnimationUpdate");
    PlayerLoopUpdateFunction* physics = GetPlayerLoopSlot("FixedUpdate/LegacyFixedAnimationUpdate");
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(physics, nullptr);
    ASSERT_NE(*frame, nullptr);
    ASSERT_NE(*physics, nullptr);

    AnimationClip* vanish = MakeClip("Vanish", kWrapLoop, 1.0f, 1.0f);
    SetEvents(*vanish, {{0.1f, "Vanish"}});
    AnimationClip* move = MakeClip("Move", kWrapLoop, 1.0f, 2.0f);
    Animation& goner = MakeRig({vanish}, "Goner");
    Animation& stays = MakeRig({move}, "Stays", false);
    stays.SetClip(move);
    goner.SetClip(vanish);
    // The count is taken first and later checks are relative to it, so components that were
    // already registered with the manager do not disturb the result.
    const size_t before = AnimationManager::Get()->GetCount(false);
    EXPECT_TRUE(goner.PlayDefaultAnimation(Animation::kStopAll));
    EXPECT_TRUE(stays.PlayDefaultAnimation(Animation::kStopAll));
    EXPECT_EQ(AnimationManager::Get()->GetCount(false), before + 2);

    // The first one destroys itself from its event inside the update; the
    // other still advances.
    const int32_t gonerID = goner.GetInstanceID();
    // The frame step of 0.25 s covers the event at 0.1 s and moves the other rig to x = 0.25 * 2 =
    // 0.5. The manager must cope with its list losing an entry while it walks it.
    GetTimeManager().NextFrame(0.25);
    (*frame)();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"Vanish"}));
    EXPECT_EQ(Object::IDToPointer(gonerID), nullptr);
    EXPECT_NEAR(Child(stays).GetLocalPosition().x, 0.5f, 1e-3f);
    EXPECT_EQ(AnimationManager::Get()->GetCount(false), before + 1);

    // Animating physics: the physics-step list, and not the frame's.
    stays.SetAnimatePhysics(true);
    EXPECT_EQ(AnimationManager::Get()->GetCount(false), before);
    EXPECT_EQ(AnimationManager::Get()->GetCount(true), 1u);
    GetTimeManager().NextFrame(0.25);
    (*frame)();
    EXPECT_NEAR(Child(stays).GetLocalPosition().x, 0.5f, 1e-3f);
    stays.SetAnimatePhysics(false);

    // Disabled: it leaves the lists.
    stays.SetEnabled(false);
    EXPECT_EQ(AnimationManager::Get()->GetCount(false), before);
}

TEST_F(LegacyComponentTest, CullingLeavesTheManagerWhileUnseenAndCatchesUpWhenSeen)
{
    AnimationClip* move = MakeClip("Move", kWrapLoop, 1.0f, 2.0f);
    Animation& a = MakeRig({move}, "Rig", false);
    Transform& child = Child(a);
    ASSERT_NE(AddComponentByName(child.GetGameObject(), "MeshRenderer", nullptr), nullptr);
    Renderer& renderer = *child.GetGameObject().QueryComponent<MeshRenderer>();
    // Culling is set before playing. The renderer has not been seen yet, so Play succeeds and the
    // state is enabled, but the component stays out of the manager's list and costs no updates.
    a.SetCullingType(Animation::kCullBasedOnRenderers);
    a.SetClip(move);
    const size_t before = AnimationManager::Get()->GetCount(false);
    EXPECT_TRUE(a.PlayDefaultAnimation(Animation::kStopAll));
    EXPECT_EQ(a.GetCullingRendererCount(), 1u);
    EXPECT_FALSE(a.IsVisible());
    EXPECT_EQ(AnimationManager::Get()->GetCount(false), before);

    AnimationState& s = *a.GetAnimationStateAtIndex(0);
    // Puts the state's clock a quarter of a second in the past, as if that much time had gone by
    // unseen. Becoming visible then samples at once and the child lands on 0.25 * 2 = 0.5 without
    // waiting for the next frame.
    s.SetLastGlobalTime(Now() - 0.25);
    renderer.BecameVisible();
    // The checks of the visible state run only if the renderer is in a scene; otherwise only the
    // removal below is tested.
    if (renderer.IsInScene())
    {
        EXPECT_TRUE(a.IsVisible());
        EXPECT_EQ(AnimationManager::Get()->GetCount(false), before + 1);
        EXPECT_NEAR(child.GetLocalPosition().x, 0.5f, 1e-3f);
    }
    // A destroyed renderer leaves the watched list.
    DestroyObjectHighLevel(&renderer);
    EXPECT_EQ(a.GetCullingRendererCount(), 0u);
    EXPECT_FALSE(a.IsVisible());
    EXPECT_EQ(AnimationManager::Get()->GetCount(false), before);
}

TEST_F(LegacyComponentTest, TheNetworkProviderWritesAndReadsTwelveByteRecords)
{
    AnimationClip* walk = MakeClip("Walk", kWrapLoop);
    AnimationClip* run = MakeClip("Run", kWrapLoop);
    Animation& a = MakeRig({walk, run}, "Rig", false);
    IAnimationStateNetworkProvider* provider = GetAnimationStateNetworkInterface();
    ASSERT_NE(provider, nullptr);
    ASSERT_EQ(provider->GetStateCount(a), 2);
    AnimationState& w = *a.GetAnimationStateAtIndex(0);
    a.Play(w, Animation::kStopAll);
    w.SetTime(0.75);
    uint8_t buffer[24];
    // A fill pattern other than zero shows which bytes the provider writes. Each record has the
    // enabled flag at byte 0, three bytes of padding, the weight at 4 and the time at 8, both as
    // floats; the second record starts at 12.
    std::memset(buffer, 0xAB, sizeof(buffer));
    provider->WriteStates(a, buffer, 2);
    float weight, time;
    std::memcpy(&weight, buffer + 4, 4);
    std::memcpy(&time, buffer + 8, 4);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 0xAB);  // padding untouched
    EXPECT_EQ(weight, 1.0f);
    EXPECT_EQ(time, 0.75f);
    EXPECT_EQ(buffer[12], 0);

    // Records carry no names, so they are matched by index. The copy therefore gets the same clips
    // in the same order. 0.75 has an exact float form, so it survives the trip from double to
    // float and back and can be compared for equality.
    Animation& b = MakeRig({walk, run}, "Copy", false);
    provider->ReadStates(b, buffer, 2);
    EXPECT_TRUE(b.GetAnimationStateAtIndex(0)->GetEnabled());
    EXPECT_EQ(b.GetAnimationStateAtIndex(0)->GetTime(), 0.75);
    EXPECT_FALSE(b.GetAnimationStateAtIndex(1)->GetEnabled());
}

TEST_F(LegacyComponentTest, TheStoredFormRoundTripsAndReadsOldCullingValues)
{
    AnimationClip* walk = MakeClip("Walk", kWrapLoop);
    Animation& a = MakeRig({walk}, "Rig", false);
    a.SetClip(walk);
    a.SetWrapMode(kWrapPingPong);
    a.SetAnimatePhysics(true);
    a.SetPlayAutomatically(false);
    // The value 3 is stored as 1, so the setter already maps it and the written data holds the
    // mapped value.
    a.SetCullingType(3);
    EXPECT_EQ(a.GetCullingType(), 1);
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    SequentialBinaryWrite writer(buffer, 0);
    a.WriteBinary(writer);
    // The copy starts without clips, so its list and default clip can come only from the data
    // read. The references resolve because Walk is still alive.
    Animation& copy = MakeRig({}, "Copy", false);
    SequentialBinaryRead reader(buffer.data(), buffer.size(), 0);
    copy.ReadBinary(reader);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(copy.GetClip(), walk);
    EXPECT_EQ(copy.GetClipCount(), 1u);
    EXPECT_EQ(copy.GetWrapMode(), kWrapPingPong);
    EXPECT_TRUE(copy.GetAnimatePhysics());
    EXPECT_FALSE(copy.GetPlayAutomatically());
    EXPECT_EQ(copy.GetCullingType(), 1);
}

// The stored layout of version 2: a visibility flag where the culling type is now.
struct AnimationV2
{
    uint8_t enabled = 1;
    PPtr<AnimationClip> clip;
    dynamic_array<PPtr<AnimationClip>> clips{kMemTempAlloc};
    int32_t wrapMode = 2;
    uint8_t playAutomatically = 0;
    uint8_t animatePhysics = 0;
    bool onlyIfVisible = true;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version is declared only to transfer functions that have such a call, so one
        // Transfer can serve both the type tree builder and the plain binary writer.
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        transfer.Transfer(enabled, "m_Enabled");
        // Alignment after the one-byte fields is part of the stored layout. The tree and the bytes
        // both come from this method, so every step here shapes them alike; dropping one would
        // change both.
        transfer.Align();
        transfer.Transfer(clip, "m_Animation");
        transfer.Transfer(clips, "m_Animations");
        transfer.Align();
        transfer.Transfer(wrapMode, "m_WrapMode");
        transfer.Transfer(playAutomatically, "m_PlayAutomatically");
        transfer.Transfer(animatePhysics, "m_AnimatePhysics");
        transfer.Align();
        transfer.Transfer(onlyIfVisible, "m_AnimateOnlyIfVisible");
        transfer.Align();
    }
};

TEST_F(LegacyComponentTest, TheTolerantReaderTurnsTheOldVisibilityFlagIntoTheCullingType)
{
    // Both values of the old flag are tried: true must become culling type 1 and false type 0. The
    // fields around it have to arrive unchanged, which shows that the reader kept its place in the
    // old layout.
    for (bool onlyIfVisible : {true, false})
    {
        AnimationV2 old;
        old.onlyIfVisible = onlyIfVisible;
        TypeTree tree;
        {
            TypeTreeBuilder builder(tree, 0);
            builder.TransferRoot(old, "Animation");
        }
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        {
            SequentialBinaryWrite w(bytes, 0);
            old.Transfer(w);
        }
        Animation& a = MakeRig({}, onlyIfVisible ? "Culled" : "Always", false);
        SafeBinaryRead reader;
        // The reader is given the tree that describes the old layout along with the bytes. It
        // matches fields through that tree, which is how it can find a flag that the current
        // component no longer stores.
        reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
        a.ReadSafeBinary(reader);
        EXPECT_EQ(a.GetCullingType(), onlyIfVisible ? 1 : 0);
        EXPECT_EQ(a.GetWrapMode(), 2);
        EXPECT_FALSE(a.GetPlayAutomatically());
    }
}

TEST_F(LegacyBindingTest, TheBinderResolvesTransformsMaterialsAndFieldsByAttribute)
{
    const char* components[] = {"Transform", "MeshRenderer"};
    GameObject& go = *Keep(&CreateGameObject("Thing", components, 2));
    Renderer& renderer = *go.QueryComponent<MeshRenderer>();
    AnimationBinder& binder = AnimationBinder::Get();
    struct Case
    {
        const TypeRecord* type;
        const char* attribute;
        int32_t expectedType;
        int32_t component;
        uintptr_t materialIndex;
    } cases[] = {
        {&Transform::s_TypeRecord, "m_LocalPosition", kBindTransformPosition, 0, 0},
        {&Transform::s_TypeRecord, "m_LocalRotation", kBindTransformRotation, 0, 0},
        {&Transform::s_TypeRecord, "m_LocalScale", kBindTransformScale, 0, 0},
        {&Transform::s_TypeRecord, "m_LocalEuler", kBindTransformEuler, 0, 0},
        {&Material::s_TypeRecord, "_Color.r", kBindMaterialVectorComponent, 4, 0},
        {&Material::s_TypeRecord, "_Color.rgb", kUnbound, 0, 0},
        {&Material::s_TypeRecord, "_Offset.y", kBindMaterialVectorComponent, 1, 0},
        {&Material::s_TypeRecord, "[2]._MainTex.offset.y", kBindMaterialScaleOffset, 3, 2},
        {&Material::s_TypeRecord, "_MainTex.scale.x", kBindMaterialScaleOffset, 0, 0},
        {&Material::s_TypeRecord, "_Glossiness", kBindMaterialFloat, 0, 0},
        {&Material::s_TypeRecord, "[1_Glossiness", kUnbound, 0, 0},
        {&Material::s_TypeRecord, "_Color.q", kUnbound, 0, 0},
        {&GameObject::s_TypeRecord, "m_LocalPosition", kUnbound, 0, 0},
        {&GameObject::s_TypeRecord, "m_IsActive", kBindGameObjectActive, 0, 0},
        // Stored through a copy: the field has no address to write.
        {&MeshRenderer::s_TypeRecord, "m_Enabled", kUnbound, 0, 0},
        {&MeshRenderer::s_TypeRecord, "m_Nothing", kUnbound, 0, 0},
    };
    for (const Case& c : cases)
    {
        // A fresh result for each case, so a failed bind is seen to leave it unbound instead of
        // keeping the previous target.
        AnimationBoundCurve out;
        // Material attributes are bound through the renderer that holds the materials, not through
        // a Material object. A prefix such as "[2]" selects the material slot, and without one the
        // slot is 0.
        Object* target = c.type == &Material::s_TypeRecord ? static_cast<Object*>(&renderer)
                         : c.type == &GameObject::s_TypeRecord ? static_cast<Object*>(&go)
                         : c.type == &MeshRenderer::s_TypeRecord ? static_cast<Object*>(&renderer)
                                                                 : static_cast<Object*>(go.QueryTransform());
        const bool bound = binder.BindAttribute(c.type, *target, core::string(c.attribute), out);
        EXPECT_EQ(bound, c.expectedType != kUnbound) << c.attribute;
        EXPECT_EQ(out.targetType, c.expectedType) << c.attribute;
        // Only the material kinds carry a component number and a slot. The test relies on those
        // enum values lying next to each other from kBindMaterialFloat to
        // kBindMaterialScaleOffset.
        if (c.expectedType >= kBindMaterialFloat && c.expectedType <= kBindMaterialScaleOffset)
        {
            EXPECT_EQ(out.materialComponent, c.component) << c.attribute;
            // For material targets targetPtr holds the slot number as an integer and is not an
            // address, so it must not be dereferenced. "[2]._MainTex.offset.y" gives slot 2 and
            // component 3, as the two scale values come before the two offsets.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(out.targetPtr), c.materialIndex) << c.attribute;
        }
    }

    // Keys that differ only in type share a hash and stay distinct.
    BindingKeySet keys;
    BindingKey a{core::string("Arm"), &Transform::s_TypeRecord, core::string("m_LocalPosition"), nullptr, 0};
    // The hash covers the path and attribute but not the type, so a and b collide and only a full
    // comparison keeps them apart. Insert returns the key's index, and inserting an equal key
    // again returns the index it already has.
    a.hash = BindingKey::ComputeHash(a.path, a.attribute);
    BindingKey b = a;
    b.type = &GameObject::s_TypeRecord;
    EXPECT_EQ(keys.Insert(a), 0);
    EXPECT_EQ(keys.Insert(b), 1);
    EXPECT_EQ(keys.Insert(a), 0);
    EXPECT_GT(a.hash, 2u);
}

TEST_F(LegacyBindingTest, BindCurvesListsTheOutermostWrittenTransformsAndLeavesMissingPathsUnbound)
{
    const char* t[] = {"Transform"};
    GameObject& root = *Keep(&CreateGameObject("Root", t, 1));
    GameObject& arm = CreateGameObject("Arm", t, 1);
    GameObject& hand = CreateGameObject("Hand", t, 1);
    GameObject& leg = CreateGameObject("Leg", t, 1);
    arm.QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays);
    hand.QueryTransform()->SetParent(arm.QueryTransform(), Transform::kLocalPositionStays);
    leg.QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays);
    BindingKeySet keys;
    auto add = [&](const char* path, const TypeRecord* type, const char* attribute) {
        BindingKey k{core::string(path), type, core::string(attribute), nullptr, 0};
        // The hash must be filled in before Insert; the initialiser above leaves it at 0.
        k.hash = BindingKey::ComputeHash(k.path, k.attribute);
        return keys.Insert(k);
    };
    // Hand is added before Arm, so the outermost transform has to be found from the hierarchy and
    // not from the order of the keys.
    add("Arm/Hand", &Transform::s_TypeRecord, "m_LocalRotation");
    add("Arm", &Transform::s_TypeRecord, "m_LocalPosition");
    const int32_t missing = add("Arm/Finger", &Transform::s_TypeRecord, "m_LocalPosition");
    const int32_t active = add("Leg", &GameObject::s_TypeRecord, "m_IsActive");
    const int32_t rootActive = add("", &GameObject::s_TypeRecord, "m_IsActive");
    dynamic_array<AnimationBoundCurve> curves(kMemTempAlloc);
    dynamic_array<Transform*> transforms(kMemTempAlloc);
    AnimationBinder::Get().BindCurves(keys, *root.QueryTransform(), curves, transforms);
    // There is one curve for each key, in the same order, so the index returned by Insert also
    // finds the curve. The missing path keeps its slot as an unbound entry instead of shifting the
    // ones after it.
    ASSERT_EQ(curves.size(), 5u);
    EXPECT_EQ(curves[0].targetType, kBindTransformRotation);
    EXPECT_EQ(curves[0].targetObject, hand.QueryTransform());
    EXPECT_EQ(curves[size_t(missing)].targetType, kUnbound);
    EXPECT_EQ(curves[size_t(active)].targetType, kBindGameObjectActive);
    EXPECT_EQ(curves[size_t(active)].targetInstanceID, leg.GetInstanceID());
    // The binder's own active-flag form binds even the root's flag; the generic
    // cache (below) never does.
    EXPECT_EQ(curves[size_t(rootActive)].targetType, kBindGameObjectActive);
    // Hand lies below Arm, so Arm alone covers both. Leg has only its active flag animated and the
    // root likewise, and neither counts as a written transform.
    ASSERT_EQ(transforms.size(), 1u);
    EXPECT_EQ(transforms[0], arm.QueryTransform());
}

TEST_F(LegacyBindingTest, TheGenericCacheBindsNativeFieldsAndChildActiveFlags)
{
    const char* t[] = {"Transform", "Animation"};
    GameObject& root = *Keep(&CreateGameObject("Root", t, 2));
    const char* c[] = {"Transform"};
    GameObject& child = CreateGameObject("Kid", c, 1);
    child.QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays);
    GenericAnimationBindingCache& cache = GetGenericAnimationBindingCache();
    GenericBinding binding;
    BoundCurve bound;

    // A GameObject's active flag binds for a child but not for the root itself, and a failed bind
    // returns null and marks the result unbound.
    cache.CreateGenericBinding(core::string(""), &GameObject::s_TypeRecord, 0, core::string("m_IsActive"), false, binding);
    EXPECT_EQ(cache.BindGeneric(binding, *root.QueryTransform(), bound), nullptr);
    EXPECT_EQ(bound.targetType, kUnbound);
    cache.CreateGenericBinding(core::string("Kid"), &GameObject::s_TypeRecord, 0, core::string("m_IsActive"), false, binding);
    ASSERT_NE(cache.BindGeneric(binding, *child.QueryTransform(), bound), nullptr);
    EXPECT_EQ(bound.targetType, kBindGameObjectActive);
    // A float counts as true once its size passes a small threshold: 0.0005 is taken as false and
    // -0.002 as true, so the sign plays no part.
    GenericAnimationBindingCache::SetFloatValue(bound, 0.0005f);
    EXPECT_FALSE(child.IsActive());
    GenericAnimationBindingCache::SetFloatValue(bound, -0.002f);
    EXPECT_TRUE(child.IsActive());

    Animation& animation = *root.QueryComponent<Animation>();
    cache.CreateGenericBinding(core::string(""), &Animation::s_TypeRecord, 0, core::string("m_WrapMode"), false, binding);
    const TypeRecord* type = cache.BindGeneric(binding, *root.QueryTransform(), bound);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->className, "int");
    EXPECT_EQ(bound.targetType, kBindInt);
    // Integers are rounded to the nearest, with halves going up: 2.5 becomes 3 and -2.5 becomes
    // -2, not -3. The value goes straight into the component's field, as the getter confirms.
    EXPECT_TRUE(GenericAnimationBindingCache::SetFloatValue(bound, 2.5f));
    EXPECT_EQ(animation.GetWrapMode(), 3);
    GenericAnimationBindingCache::SetFloatValue(bound, -2.5f);
    EXPECT_EQ(animation.GetWrapMode(), -2);

    cache.CreateGenericBinding(core::string(""), &Animation::s_TypeRecord, 0, core::string("m_Enabled"), false, binding);
    ASSERT_NE(cache.BindGeneric(binding, *root.QueryTransform(), bound), nullptr);
    EXPECT_EQ(bound.targetType, kBindBool);
    GenericAnimationBindingCache::SetFloatValue(bound, 0.0005f);
    EXPECT_FALSE(animation.GetEnabled());
    GenericAnimationBindingCache::SetFloatValue(bound, -0.002f);
    EXPECT_TRUE(animation.GetEnabled());

    // Unknown fields, and the animator's own properties (floats, not bound here).
    cache.CreateGenericBinding(core::string(""), &Animation::s_TypeRecord, 0, core::string("m_Nothing"), false, binding);
    EXPECT_EQ(cache.BindGeneric(binding, *root.QueryTransform(), bound), nullptr);
    GenericBinding transform;
    // A transform binding stores the attribute number as given and the path as a CRC-32 of its
    // characters, so the path text cannot be read back from the binding.
    GenericAnimationBindingCache::CreateTransformBinding(core::string("Kid"), 3, transform);
    EXPECT_EQ(transform.attribute, 3u);
    EXPECT_EQ(transform.typeID, int32_t(kClassTransform));
    EXPECT_EQ(transform.path, Crc32Compute("Kid", 3));
}

// Script fields bind through the script class's table: numbers, flags and
// enums (chosen, not mixed), nested values by their dotted path; a field kept
// out of animation, an unknown one or another script's give nothing; the
// tables go when the scripting caches are cleared and come back on use; a
// legacy clip's curve on a script field drives it.
TEST_F(LegacyBindingTest, ScriptFieldsBindThroughTheScriptClassTable)
{
    const char* t[] = {"Transform", "Animation"};
    GameObject& root = *Keep(&CreateGameObject("Root", t, 2));
    // The behaviour runs a script asset of the class, as a loaded scene's would.
    sr::Class* klass = sr::FindClass(sr::FindImage("LegacyAnimationTest.dll"), "LegacyAnimationTest", "Dial");
    ASSERT_NE(klass, nullptr);
    // The script asset is registered with Keep, while the behaviour is not: it becomes a component
    // of root and goes with it.
    MonoScript* monoScript = Keep(CreateMonoScriptForClass(klass));
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    root.AppendComponent(behaviour);
    int32_t scriptID = monoScript->GetInstanceID();
    behaviour->GetScriptReference().SetScript(*behaviour, scriptID, nullptr);
    const int32_t script = monoScript->GetInstanceID();
    // The script reference is set before the behaviour is reset and awakened, so the instance it
    // creates is of class Dial and the cast below is valid.
    behaviour->Reset();
    behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    auto* dial = static_cast<LegacyAnimationTest::Dial*>(behaviour->GetScriptInstance());
    ASSERT_NE(dial, nullptr);
    GenericAnimationBindingCache& cache = GetGenericAnimationBindingCache();
    // Clears tables left by earlier tests, so the later check for exactly one table counts only
    // the one built here.
    cache.ClearScriptCache();

    struct Case
    {
        const char* attribute;
        int32_t type;
        float value;
        float stored;
        bool intCurve;
    } cases[] = {
        {"speed", kBindFloat, 2.5f, 2.5f, false},
        {"count", kBindInt, 2.5f, 3.0f, false},
        {"mood", kBindEnum, 1.6f, 2.0f, true},
        {"lit", kBindBool, 0.0005f, 0.0f, false},
        {"gauge.level", kBindFloat, -4.0f, -4.0f, false},
        {"gauge.steps", kBindInt, 6.2f, 6.0f, false},
        {"locked", kUnbound, 0, 0, false},
        {"gauge", kUnbound, 0, 0, false},
        {"missing", kUnbound, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        GenericBinding binding;
        BoundCurve bound;
        // The script's instance ID is part of the binding. It tells apart behaviours on one
        // object, since they all share the MonoBehaviour type.
        cache.CreateGenericBinding(core::string(""), &MonoBehaviour::s_TypeRecord, script, core::string(c.attribute), false, binding);
        // Of these fields only the enum is treated as an integer curve, because its values are
        // chosen and must not be mixed; plain integers are still blended as floats and rounded
        // when stored.
        EXPECT_EQ(binding.isIntCurve != 0, c.intCurve);
        const TypeRecord* type = cache.BindGeneric(binding, *root.QueryTransform(), bound);
        EXPECT_EQ(bound.targetType, c.type);
        if (c.type == kUnbound)
        {
            EXPECT_EQ(type, nullptr);
            continue;
        }
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(bound.targetObject, behaviour);
        // The value is written and then read back through the same binding. For example 1.6 in
        // "mood" is stored as 2, which is Cross, and 6.2 in "gauge.steps" as 6.
        GenericAnimationBindingCache::SetFloatValue(bound, c.value);
        EXPECT_FLOAT_EQ(GenericAnimationBindingCache::GetFloatValue(bound), c.stored);
    }
    // The same results are checked on the script object itself, which shows that the bindings
    // write into its fields and not into a copy.
    EXPECT_FLOAT_EQ(dial->speed, 2.5f);
    EXPECT_EQ(dial->count, 3);
    EXPECT_EQ(dial->mood, LegacyAnimationTest::Mood::Cross);
    EXPECT_FALSE(dial->lit);
    EXPECT_FLOAT_EQ(dial->gauge.level, -4.0f);
    EXPECT_EQ(dial->gauge.steps, 6);
    EXPECT_EQ(cache.GetScriptTableCount(), 1u);

    // Object references: a reference curve binds a field of an engine class and
    // stores the object's wrapper; value curves and references to script
    // components or to any object bind nothing.
    for (const char* attribute : {"target", "peer", "anything", "speed"})
    {
        SCOPED_TRACE(attribute);
        GenericBinding binding;
        BoundCurve bound;
        cache.CreateGenericBinding(core::string(""), &MonoBehaviour::s_TypeRecord, script, core::string(attribute), true, binding);
        const TypeRecord* type = cache.BindPPtrGeneric(binding, *root.QueryTransform(), bound);
        if (std::string(attribute) != "target")
        {
            EXPECT_EQ(type, nullptr);
            continue;
        }
        ASSERT_EQ(type, &Transform::s_TypeRecord);
        EXPECT_EQ(bound.targetType, kBindScriptObjectReference);
        Transform* kid = root.QueryTransform();
        // The return value tells whether the field changed: true for the first write, false when
        // the same object is written again. Writing ID 0 clears the reference to null and counts
        // as a change.
        EXPECT_TRUE(GenericAnimationBindingCache::SetPPtrValue(bound, kid->GetInstanceID()));
        EXPECT_FALSE(GenericAnimationBindingCache::SetPPtrValue(bound, kid->GetInstanceID()));
        EXPECT_EQ(GenericAnimationBindingCache::GetPPtrValue(bound), kid->GetInstanceID());
        EXPECT_NE(dial->target, nullptr);
        EXPECT_TRUE(GenericAnimationBindingCache::SetPPtrValue(bound, 0));
        EXPECT_EQ(dial->target, nullptr);
        GenericBinding asValue;
        // The kind of curve has to suit the field: the same reference field gives nothing when
        // asked for as a value curve.
        cache.CreateGenericBinding(core::string(""), &MonoBehaviour::s_TypeRecord, script, core::string(attribute), false, asValue);
        EXPECT_EQ(cache.BindGeneric(asValue, *root.QueryTransform(), bound), nullptr);
    }

    // Another script's binding finds no behaviour running it.
    GenericBinding other;
    BoundCurve unbound;
    // The ID given here belongs to the GameObject and not to a script asset, so no behaviour on
    // the object can match it.
    cache.CreateGenericBinding(core::string(""), &MonoBehaviour::s_TypeRecord, root.GetInstanceID(), core::string("speed"), false, other);
    EXPECT_EQ(cache.BindGeneric(other, *root.QueryTransform(), unbound), nullptr);

    // Clearing the scripting caches must drop the tables, as they describe script classes. The
    // clip below then forces one to be built again, which the last check of the test confirms.
    GetGlobalCallbacks().clearScriptingCaches.Invoke();
    EXPECT_EQ(cache.GetScriptTableCount(), 0u);

    // A legacy clip on the script's field.
    AnimationClip* clip = Keep(Object::Produce<AnimationClip>());
    clip->SetName("Spin");
    clip->SetLegacy(true);
    ClipFloatCurve curve;
    curve.path = "";
    curve.attribute = "speed";
    // A curve on a script field needs both the MonoBehaviour class ID and the script it belongs
    // to. The empty path points at the object that holds the Animation.
    curve.classID = kClassMonoBehaviour;
    curve.script = PPtr<Object>(Object::IDToPointer(script));
    curve.curve = Line(0.0f, 0.0f, 1.0f, 10.0f);
    clip->GetFloatCurves().push_back(curve);
    Animation& animation = *root.QueryComponent<Animation>();
    animation.AddClip(clip);
    AnimationState& state = *animation.GetAnimationStateAtIndex(0);
    animation.Play(state, Animation::kStopAll);
    const double now = Now();
    state.SetLastGlobalTime(now);
    // Two steps of 0.25 s reach the middle of a curve from 0 to 10, so the field reads 5.
    Run(animation, now, now + 0.5, 0.25);
    EXPECT_NEAR(dial->speed, 5.0f, kEps);
    EXPECT_EQ(cache.GetScriptTableCount(), 1u);
}

TEST_F(LegacyComponentTest, ScriptsPlayTheDefaultClipAndEnumerateTheStates)
{
    namespace S = SedgeEngine;
    AnimationClip* walk = MakeClip("Walk", kWrapLoop);
    AnimationClip* run = MakeClip("Run", kWrapLoop);
    AnimationClip* jump = MakeClip("Jump", kWrapOnce);
    Animation& a = MakeRig({walk, run, jump}, "Rig", false);
    // Run is the default clip though it is second in the list, so Play without arguments has to
    // follow the default and not the first state.
    a.SetClip(run);
    auto* script = static_cast<S::Animation*>(ManagedWrapperForObject(&a));
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->Play());
    EXPECT_TRUE(a.GetState("Run")->GetEnabled());
    EXPECT_EQ(script->GetStateCount(), 3);

    S::AnimationStateEnumerator* states = script->GetEnumerator();
    std::vector<AnimationState*> seen;
    // Two passes show that Reset takes the enumerator back to before the first state. MoveNext
    // comes before each get_Current, and it returns false after the third state.
    for (int pass = 0; pass < 2; ++pass)
    {
        seen.clear();
        while (states->MoveNext())
        {
            auto* handle = static_cast<S::AnimationState*>(states->get_Current());
            ASSERT_NE(handle, nullptr);
            // Turns the script-side handle back into the native state, so the order seen by
            // scripts can be compared with the component's own indices.
            seen.push_back(AnimationState::FromScriptHandleRecord(handle->m_Ptr));
        }
        EXPECT_EQ(seen.size(), 3u);
        states->Reset();
    }
    EXPECT_EQ(seen[0], a.GetAnimationStateAtIndex(0));
    EXPECT_EQ(seen[2], a.GetAnimationStateAtIndex(2));
    // The same state answers with the same handle; out of range raises.
    EXPECT_EQ(script->GetStateAtIndex(1), script->GetStateAtIndex(1));
    EXPECT_TRUE(Raises<S::SedgeException>([&] { script->GetStateAtIndex(3); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { S::AnimationStateEnumerator(nullptr).MoveNext(); }));

    // A deleted state's handle no longer points at it.
    auto* handle = script->GetStateAtIndex(0);
    // Removing the clip deletes its state while the script still holds the handle. The handle is
    // emptied and not left with a stale pointer, so it can outlive the state.
    a.RemoveClip(a.GetAnimationStateAtIndex(0)->GetClip());
    EXPECT_EQ(handle->m_Ptr, nullptr);
}
}
