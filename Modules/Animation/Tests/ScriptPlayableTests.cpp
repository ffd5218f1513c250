// The animation module's entry and the script side of playables: module start
// and clean-up, script-class classification, the animated-property evaluator on
// behaviour fields, behaviour callbacks driven by the director, and the checks
// guarding script-side handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/Animation/AnimatedPropertyBuilder.h"
#include "Modules/Animation/AnimationModuleRegistration.h"
#include "Modules/Animation/CalculateAnimatorSkinMatrices.h"
#include "Modules/Animation/Director/AnimationClipPlayable.h"
#include "Modules/Animation/Director/AnimationLayerMixerPlayable.h"
#include "Modules/Animation/Director/AnimationMixerPlayable.h"
#include "Modules/Animation/Director/AnimationPlayableOutput.h"
#include "Modules/Animation/Director/AnimationPosePlayable.h"
#include "Modules/Animation/Director/AnimatorControllerPlayable.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Director/Core/ScriptPlayableCallbacks.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/AnimationModule/AnimationEvent.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Playables.h"

// Drives the animation module through script classes defined here, which Register publishes in a
// test assembly. Evaluator tests build clips with MakeClip, bind them to fields of a script object
// and read the fields back. Callback tests attach such objects to playables in a graph and step
// the director with Frame, while the overrides log into g_Calls. SetUp resets that log and the two
// recorded values and starts the module, so a test may clean the module up without harming the
// next one.
static_assert(sizeof(SedgeEngine::Playables::FrameData) == sizeof(ScriptFrameData), "frame data shared with scripts");

namespace ScriptPlayableTest
{
namespace S = SedgeEngine;
namespace P = SedgeEngine::Playables;

std::vector<std::string> g_Calls;
// Negative start values mark that PrepareFrame has not run, as the times and curves used with it
// give nothing below zero.
float g_SeenInPrepare = -1.0f;
double g_PrepareDelta = -1.0;

// Embedded in Animated by value, so the path "inner.speed" has to add the offset of speed in here
// to the offset of inner in the object.
struct Inner
{
    float speed;
    int32_t count;
    static constexpr bool kPointerFree = true;
};

struct MachineBehaviour : S::StateMachineBehaviour
{
};
// Differs from MachineBehaviour only by the attribute that Register attaches, so a different
// classification can come from nothing else.
struct SharedMachineBehaviour : S::StateMachineBehaviour
{
};

// Fields the evaluator writes, and one it must refuse.
struct Animated : P::PlayableBehaviour
{
    float amount = 0;
    double exact = 0;
    bool on = false;
    // The evaluator test gives this field a curve as well, and it must still be 0 afterwards.
    int32_t whole = 0;
    Inner inner{};
};
// An object of this class holds two floats named amount at different offsets, so a lookup by name
// has to start at the most derived class.
struct AnimatedChild : Animated
{
    float amount = 0; // hides the base's field of the same name
};
// Not a playable behaviour: it shows that field paths resolve on other script objects too, and it
// is the case that gets neither flag when script caches are classified.
struct AnimatedAsset : S::ScriptableObject
{
    float level = 0;
};

// Overrides only ProcessFrame.
struct OnlyProcess : P::PlayableBehaviour
{
    void ProcessFrame(P::Playable, P::FrameData, System::Object*) override { g_Calls.push_back("ProcessFrame"); }
};
// Register lists no virtual method for this class, which is what leads to callback code -1, while
// its field can still be animated.
struct NoOverrides : P::PlayableBehaviour
{
    float amount = 0;
};
// Logs each callback it overrides. ProcessFrame is not among them, so it never appears in the
// expected sequence.
struct Traced : P::PlayableBehaviour
{
    float amount = 0;
    void OnGraphStart(P::Playable) override { g_Calls.push_back("OnGraphStart"); }
    void OnGraphStop(P::Playable) override { g_Calls.push_back("OnGraphStop"); }
    void OnPlayableDestroy(P::Playable) override { g_Calls.push_back("OnPlayableDestroy"); }
    void OnBehaviourPlay(P::Playable, P::FrameData) override { g_Calls.push_back("OnBehaviourPlay"); }
    void OnBehaviourPause(P::Playable, P::FrameData) override { g_Calls.push_back("OnBehaviourPause"); }
    void PrepareFrame(P::Playable, P::FrameData info) override
    {
        g_Calls.push_back("PrepareFrame");
        // Copied at the moment of the call, so the test can tell whether the animated value was
        // written before the callback or only after it.
        g_SeenInPrepare = amount;
        g_PrepareDelta = info.m_DeltaTime;
    }
};

// Types come before those that build on them: Inner before the field of that type in Animated, and
// Animated before AnimatedChild. The field names given here are the ones clip attributes and field
// paths are matched against, and the VirtualMethod entries name the callbacks a class offers, so a
// new override in a struct above needs its entry here too.
void Register(sr::Image* image)
{
    sr::DefineValueType<Inner>(image, "ScriptPlayableTest", "Inner")
        .Field("speed", &Inner::speed)
        .Field("count", &Inner::count);
    sr::DefineClass<Animated, P::PlayableBehaviour>(image, "ScriptPlayableTest", "Animated")
        .Field("amount", &Animated::amount)
        .Field("exact", &Animated::exact)
        .Field("on", &Animated::on)
        .Field("whole", &Animated::whole)
        .Field("inner", &Animated::inner);
    sr::DefineClass<AnimatedChild, Animated>(image, "ScriptPlayableTest", "AnimatedChild")
        .Field("amount", &AnimatedChild::amount);
    sr::DefineClass<AnimatedAsset, S::ScriptableObject>(image, "ScriptPlayableTest", "AnimatedAsset")
        .Field("level", &AnimatedAsset::level);
    sr::DefineClass<OnlyProcess, P::PlayableBehaviour>(image, "ScriptPlayableTest", "OnlyProcess")
        .VirtualMethod<&OnlyProcess::ProcessFrame>("ProcessFrame");
    sr::DefineClass<NoOverrides, P::PlayableBehaviour>(image, "ScriptPlayableTest", "NoOverrides")
        .Field("amount", &NoOverrides::amount);
    sr::DefineClass<Traced, P::PlayableBehaviour>(image, "ScriptPlayableTest", "Traced")
        .Field("amount", &Traced::amount)
        .VirtualMethod<&Traced::OnGraphStart>("OnGraphStart")
        .VirtualMethod<&Traced::OnGraphStop>("OnGraphStop")
        .VirtualMethod<&Traced::OnPlayableDestroy>("OnPlayableDestroy")
        .VirtualMethod<&Traced::OnBehaviourPlay>("OnBehaviourPlay")
        .VirtualMethod<&Traced::OnBehaviourPause>("OnBehaviourPause")
        .VirtualMethod<&Traced::PrepareFrame>("PrepareFrame");

    S::RegisterAnimationModule(sr::GetOrCreateImage(S::kAnimationModuleAssembly));
    sr::DefineClass<MachineBehaviour, S::StateMachineBehaviour>(image, "ScriptPlayableTest", "MachineBehaviour");
    sr::DefineClass<SharedMachineBehaviour, S::StateMachineBehaviour>(image, "ScriptPlayableTest", "SharedMachineBehaviour")
        .Attribute<S::SharedBetweenAnimatorsAttribute>();
}
}

namespace
{
using namespace ScriptPlayableTest;

AnimationCurve Line(float t0, float v0, float t1, float v1)
{
    Keyframe keys[] = {Keyframe(t0, v0), Keyframe(t1, v1)};
    AnimationCurve curve;
    curve.Assign(keys, keys + 2);
    // Makes the segment between the two keys straight, which the expected values rely on: Line(0,
    // 0, 2, 4) must give exactly 1 at time 0.5.
    curve.SetLinearSlopes();
    return curve;
}

// With a single key the time t does not matter: Constant(5, 7) is evaluated at 0.5, well before
// its key, and gives 7.
AnimationCurve Constant(float t, float v)
{
    Keyframe key(t, v);
    AnimationCurve curve;
    curve.Assign(&key, &key + 1);
    return curve;
}

// Counts bytes from the start of the object, also for a nested field, whose offset is therefore
// not relative to the struct around it. Measuring a live object keeps the expected offsets right
// when the layout of a class changes.
int32_t FieldOffset(const void* object, const void* field)
{
    return int32_t(static_cast<const char*>(field) - static_cast<const char*>(object));
}

class ScriptPlayableTestBase : public ::testing::Test
{
protected:
    // Runs once for each suite rather than once for the program. The two aliases and the derived
    // callback fixture make three suites, so scripting is started with this assembly again for
    // each. If the start fails, ASSERT_TRUE returns at once and the assemblies are not selected.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("ScriptPlayableTest.dll", &ScriptPlayableTest::Register));
        UseTestAssemblies({"ScriptPlayableTest.dll", S::kAnimationModuleAssembly});
    }
    void SetUp() override
    {
        g_Calls.clear();
        g_SeenInPrepare = -1.0f;
        g_PrepareDelta = -1.0;
        // Needed before each test because some tests end with the module cleaned up. When it is
        // still running, the call keeps the existing interface.
        InitializeAnimationModule();
    }
    // Deletes the clips made through MakeClip; objects a test produces itself are its own to
    // delete. The list needs no clearing, as each test gets a new fixture object.
    void TearDown() override
    {
        for (AnimationClip* clip : m_Clips)
            DeleteObjectAndUnregister(clip);
    }
    // Makes a clip with one float curve per pair. Only the attribute selects the field: each curve
    // carries the same path and class ID, and the fields are still found. The fixture owns the
    // clip, so callers must not delete it.
    AnimationClip* MakeClip(std::initializer_list<std::pair<const char*, AnimationCurve>> curves)
    {
        AnimationClip* clip = Object::Produce<AnimationClip>();
        m_Clips.push_back(clip);
        for (const auto& [attribute, curve] : curves)
        {
            ClipFloatCurve c;
            c.attribute = attribute;
            c.path = "ignored/path";
            c.classID = 114;
            c.curve = curve;
            clip->GetFloatCurves().push_back(c);
        }
        return clip;
    }
    template<class T>
    static sr::Class* ClassOf()
    {
        return sr::ClassOf<T>();
    }
    std::vector<AnimationClip*> m_Clips;
};

using AnimationModuleTest = ScriptPlayableTestBase;

TEST_F(AnimationModuleTest, StartAndCleanUpInstallAndRemoveTheHooksOnce)
{
    // SetUp has already started the module, so the test stops it first to see the state without
    // hooks.
    CleanupAnimationModule();
    EXPECT_FALSE(IsAnimationModuleInitialized());
    EXPECT_EQ(nullptr, GetAnimationInterface());
    EXPECT_EQ(nullptr, GetSkinMatricesHook());
    CleanupAnimationModule(); // before a start: nothing
    EXPECT_EQ(nullptr, GetAnimationInterface());

    InitializeAnimationModule();
    IAnimation* first = GetAnimationInterface();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(&CalculateAnimatorSkinMatrices, GetSkinMatricesHook());
    InitializeAnimationModule(); // a second start keeps the first interface
    EXPECT_EQ(first, GetAnimationInterface());

    // The interface hands out evaluators for clips only and destroys them.
    AnimationClip* clip = MakeClip({{"amount", Line(0, 0, 1, 1)}});
    Animated* behaviour = sr::New<Animated>();
    AnimatedPropertyEvaluator* evaluator = first->CreateAnimatedPropertyEvaluator(clip, behaviour);
    ASSERT_NE(nullptr, evaluator);
    EXPECT_EQ(1u, evaluator->GetProperties().size());
    // Takes the pointer by reference and sets it to null, so the second call below receives null
    // and must do nothing.
    first->DestroyAnimatedPropertyEvaluator(evaluator);
    EXPECT_EQ(nullptr, evaluator);
    first->DestroyAnimatedPropertyEvaluator(evaluator);
    EXPECT_EQ(nullptr, evaluator);
    // Made outside MakeClip, so TearDown does not know it and the test deletes it itself.
    GameObject* notAClip = Object::Produce<GameObject>();
    EXPECT_EQ(nullptr, first->CreateAnimatedPropertyEvaluator(notAClip, behaviour));
    DeleteObjectAndUnregister(notAClip);
}

TEST_F(AnimationModuleTest, SkinMatricesWithoutAPoseAreIdentity)
{
    alignas(16) Matrix4x4f out[2];
    // Spoils one element beforehand, so the comparison with identity fails if the output is left
    // untouched.
    out[0].m_Data[0] = 5.0f;
    SkinMatricesJobData request;
    request.count = 2;
    request.output = out;
    // Has to exist before the call whose message it is meant to catch.
    TestLogCapture log;
    CalculateAnimatorSkinMatrices(request);
    EXPECT_TRUE(log.Contains("no animated pose. thread failure."));
    for (const Matrix4x4f& m : out)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(Matrix4x4f::identity.m_Data[i], m.m_Data[i]);
}

TEST_F(AnimationModuleTest, ScriptCachesOfBehavioursAreClassified)
{
    struct Case
    {
        sr::Class* klass;
        uint8_t machine;
        uint8_t shared;
    } cases[] = {
        {ClassOf<MachineBehaviour>(), 1, 0},
        {ClassOf<SharedMachineBehaviour>(), 1, 1},
        {ClassOf<AnimatedAsset>(), 0, 0},
    };
    for (const Case& c : cases)
    {
        ScriptCache* cache = BuildScriptCache(c.klass, nullptr, 0);
        ASSERT_NE(nullptr, cache);
        EXPECT_EQ(c.machine, cache->isStateMachineBehaviour) << ManagedClassName(c.klass);
        EXPECT_EQ(c.shared, cache->sharedBetweenAnimators) << ManagedClassName(c.klass);
        ReleaseScriptCache(cache);
    }
    // After clean-up no class is classified.
    CleanupAnimationModule();
    // A fresh cache is built because the flags are set during building. The same class gave 1 in
    // the loop above and must give 0 now that the module's hooks are gone.
    ScriptCache* cache = BuildScriptCache(ClassOf<MachineBehaviour>(), nullptr, 0);
    EXPECT_EQ(0, cache->isStateMachineBehaviour);
    ReleaseScriptCache(cache);
}

using AnimatedPropertyTest = ScriptPlayableTestBase;

TEST_F(AnimatedPropertyTest, FieldPathsResolveToAnimatableFieldsOnly)
{
    Animated* animated = sr::New<Animated>();
    AnimatedChild* child = sr::New<AnimatedChild>();
    AnimatedAsset* asset = sr::New<AnimatedAsset>();
    // The rows show the type codes in use: 12 for float, 13 for double and 2 for bool. Type and
    // offset are compared only for paths that resolve, so the zeros in the other rows are mere
    // fillers. Empty parts between dots are skipped, which makes "inner..speed" equal to
    // "inner.speed", whereas "..." leaves no name at all and fails.
    struct Case
    {
        const char* path;
        System::Object* object;
        bool resolves;
        int32_t type;
        int32_t offset;
    } cases[] = {
        {"amount", animated, true, 12, FieldOffset(animated, &animated->amount)},
        {"exact", animated, true, 13, FieldOffset(animated, &animated->exact)},
        {"on", animated, true, 2, FieldOffset(animated, &animated->on)},
        {"whole", animated, false, 0, 0},                 // an int is not animated
        {"inner", animated, false, 0, 0},                 // a struct is not animated
        {"inner.speed", animated, true, 12, FieldOffset(animated, &animated->inner.speed)},
        {"inner..speed", animated, true, 12, FieldOffset(animated, &animated->inner.speed)},
        {"inner.missing", animated, false, 0, 0},
        {"amount", child, true, 12, FieldOffset(child, &child->amount)}, // the class's own field first
        {"exact", child, true, 13, FieldOffset(child, &child->Animated::exact)},        // then the base's
        {"level", asset, true, 12, FieldOffset(asset, &asset->level)},
        {"", animated, false, 0, 0},
        {"...", animated, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        int32_t type = -1;
        int32_t offset = -1;
        EXPECT_EQ(c.resolves, ResolveManagedFieldPath(c.path, c.object, type, offset)) << c.path;
        if (c.resolves)
        {
            EXPECT_EQ(c.type, type) << c.path;
            EXPECT_EQ(c.offset, offset) << c.path;
        }
    }
}

TEST_F(AnimatedPropertyTest, EvaluateWritesEachKindOfField)
{
    Animated* animated = sr::New<Animated>();
    AnimationClip* clip = MakeClip({
        {"amount", Line(0, 0, 2, 4)},
        {"exact", Constant(5, 7)},     // one key: its value at every time
        {"on", Line(0, -1, 1, 1)},
        {"whole", Line(0, 0, 1, 9)},   // not bound
        {"inner.speed", Line(0, 10, 1, 20)},
    });
    AnimatedPropertyEvaluator* evaluator = BuildAnimatedPropertyEvaluator(clip, animated);
    ASSERT_NE(nullptr, evaluator);
    // Five curves go in and four are bound, since the one for whole names an int field and is
    // dropped when the evaluator is built.
    EXPECT_EQ(4u, evaluator->GetProperties().size());
    // At 0.5 the lines give amount 4 * 0.5 / 2 = 1, on -1 + 2 * 0.5 = 0, and inner.speed 10 + 10 *
    // 0.5 = 15.
    evaluator->Evaluate(animated, 0.5f);
    EXPECT_FLOAT_EQ(1.0f, animated->amount);
    EXPECT_EQ(7.0, animated->exact);
    EXPECT_FALSE(animated->on); // value 0
    EXPECT_EQ(0, animated->whole);
    EXPECT_FLOAT_EQ(15.0f, animated->inner.speed);
    // At time 1 the amount curve would give 2, so the unchanged 1 shows that nothing was written.
    evaluator->Evaluate(nullptr, 1.0f); // nothing, no failure
    EXPECT_FLOAT_EQ(1.0f, animated->amount);
    // Built directly and not through the module's interface, so the test frees it itself, with the
    // animation memory label.
    SEDGE_DELETE(evaluator, kMemAnimation);

    EXPECT_EQ(nullptr, BuildAnimatedPropertyEvaluator(nullptr, animated));
    // Without an object there is no class to look the paths up in, so the evaluator comes back
    // with no properties. Only a missing clip gives null.
    AnimatedPropertyEvaluator* empty = BuildAnimatedPropertyEvaluator(clip, nullptr);
    ASSERT_NE(nullptr, empty); // a clip always gives an evaluator
    EXPECT_EQ(0u, empty->GetProperties().size());
    SEDGE_DELETE(empty, kMemAnimation);
}

// The magnitude decides, not the sign: the field turns true only when it is above 0.001. Exactly
// 0.001 still gives false, and -0.0011 gives true.
TEST_F(AnimatedPropertyTest, BoolThresholdIsStrict)
{
    Animated* animated = sr::New<Animated>();
    // Filled in by hand, without clip or curve, so the values near the threshold reach the
    // conversion exactly as written.
    AnimatedProperty property;
    property.type = 2;
    property.offset = FieldOffset(animated, &animated->on);
    const struct
    {
        float value;
        bool on;
    } cases[] = {{0.001f, false}, {-0.001f, false}, {0.0011f, true}, {-0.0011f, true}, {0.0f, false}, {1.0f, true}};
    for (const auto& c : cases)
    {
        // Preset to the opposite of the expected result, so a write that does not happen fails the
        // check.
        animated->on = !c.on;
        ApplyAnimatedFieldValue(property, animated, c.value);
        EXPECT_EQ(c.on, animated->on) << c.value;
    }
}

// Gives each test a graph of its own in the director and steps it by hand. A test that destroys
// the graph itself must set graph to null, or TearDown would use the dead pointer.
class ScriptCallbackTest : public ScriptPlayableTestBase
{
protected:
    DirectorManager& manager = GetDirectorManager();
    PlayableGraph* graph = nullptr;
    void SetUp() override
    {
        ScriptPlayableTestBase::SetUp();
        graph = manager.CreateGraph("script");
        // In this mode the graph advances by the delta that Frame samples, so a frame of 0.25
        // reaches PrepareFrame as a delta of 0.25.
        graph->SetTimeUpdateMode(TimeUpdateMode::GameTime);
    }
    void TearDown() override
    {
        if (graph != nullptr)
            manager.DestroyGraph(graph->GetHandle());
        // Completes the destruction before the base class deletes the clips, so the playables go
        // while the clips behind their evaluators still exist.
        manager.ProcessEvents();
        ScriptPlayableTestBase::TearDown();
    }
    // Does nothing when processed, but registers for kDirectorUpdate, the stage that Frame runs,
    // so the playables connected to it take part in the frame.
    struct Output : PlayableOutput
    {
        explicit Output(PlayableGraph* g) : PlayableOutput(0, g) {}
        static void Process(PlayableOutput**, int) {}
        void GetProcessCallbacks(dynamic_array<PlayableProcessCallback>& callbacks) override
        {
            callbacks.push_back({Process, kDirectorUpdate});
        }
        void OnTopologyChanged() override {}
    };
    // Each call adds a playable with an output of its own, so one graph can hold several
    // independent roots.
    Playable* MakeRoot(System::Object* behaviour)
    {
        Playable* playable = graph->CreatePlayable<Playable>(0, 0);
        playable->SetScriptBehaviour(behaviour);
        graph->CreateOutput<Output>(graph)->SetSourcePlayable(playable);
        return playable;
    }
    // The time is sampled first so that the stage works with this frame's delta and not the one
    // before.
    void Frame(float delta)
    {
        manager.SampleTime(delta, delta);
        manager.RunStage(kDirectorUpdate);
    }
};

TEST_F(ScriptCallbackTest, BehaviourCallbacksRunFromTheWalkWithAnimatedFieldsApplied)
{
    Traced* behaviour = sr::New<Traced>();
    Playable* playable = MakeRoot(behaviour);
    // A positive code refers to a set of callbacks found for the class. Having one also bars the
    // playable from threaded preparation, as the next check shows.
    EXPECT_GT(playable->GetCallbackCode(), 0);
    EXPECT_FALSE(playable->IsEligibleForThreadedPrepare());
    EXPECT_EQ(ClassOf<Traced>(), playable->GetScriptClass());
    // The curve climbs from 0 to 10 within one second, so the field must equal ten times the
    // playable's time: 2.5 at time 0.25. The evaluator is handed to the playable and not deleted
    // by the test.
    playable->SetAnimatedPropertyEvaluator(BuildAnimatedPropertyEvaluator(MakeClip({{"amount", Line(0, 0, 1, 10)}}), behaviour));
    graph->Play();
    Frame(0.25f);
    Frame(0.25f);
    // PrepareFrame saw the field at the playable's time of this frame.
    EXPECT_NEAR(10.0f * (float)playable->m_Time, g_SeenInPrepare, 1e-5f);
    EXPECT_NEAR(0.25, g_PrepareDelta, 1e-9);
    // Taken while the playable is alive. After the destruction the pointer must not be used, but
    // the handle can still be asked whether it is valid.
    const HPlayable handle = playable->GetHandle();
    // The last three entries of the expected log come from this destruction and the event
    // processing after it, as the two frames add only one PrepareFrame each.
    manager.DestroyGraph(graph->GetHandle());
    manager.ProcessEvents();
    graph = nullptr;
    // The stop reports play state 0 (paused) before the graph stop.
    const std::vector<std::string> expected = {"OnGraphStart", "OnBehaviourPlay", "PrepareFrame", "PrepareFrame",
                                               "OnBehaviourPause", "OnGraphStop", "OnPlayableDestroy"};
    EXPECT_EQ(expected, g_Calls);
    EXPECT_FALSE(handle.IsValid());
}

TEST_F(ScriptCallbackTest, CallbackSetsCoverOnlyWhatTheClassDefines)
{
    // ProcessFrame only: its set holds one method, PrepareFrame is never called.
    Playable* only = MakeRoot(sr::New<OnlyProcess>());
    const int16_t code = only->GetCallbackCode();
    ASSERT_GT(code, 0);
    const PlayableCallbackSet& set = manager.GetCallbackSet(code);
    // Goes through every slot, so a callback the class does not define must be null, not merely go
    // uncalled.
    for (int i = 0; i < kPlayableCallbackCount; ++i)
        EXPECT_EQ(i == kCallbackProcessFrame, set.methods[i] != nullptr) << i;

    // No overrides: code -1, no script call, the animated fields still applied.
    NoOverrides* plain = sr::New<NoOverrides>();
    Playable* none = MakeRoot(plain);
    EXPECT_EQ(-1, none->GetCallbackCode());
    none->SetAnimatedPropertyEvaluator(BuildAnimatedPropertyEvaluator(MakeClip({{"amount", Constant(0, 3)}}), plain));
    graph->Play();
    Frame(0.1f);
    EXPECT_EQ(3.0f, plain->amount);
    // The OnlyProcess root sits in the same playing graph, so this also requires that its
    // ProcessFrame is not called; the Process of these outputs is empty.
    EXPECT_TRUE(g_Calls.empty());

    // Dropped tables: the old code goes stale (no calls), a new playable resolves afresh.
    Traced* traced = sr::New<Traced>();
    Playable* before = MakeRoot(traced);
    const int16_t old = before->GetCallbackCode();
    manager.DropCallbackTables();
    // The playable keeps its number after the drop, but looking that number up now gives a set
    // with all methods null.
    EXPECT_EQ(old, before->GetCallbackCode());
    for (const void* m : manager.GetCallbackSet(old).methods)
        EXPECT_EQ(nullptr, m);
    Playable* after = MakeRoot(sr::New<Traced>());
    // The class gets a new number instead of the old one, so a playable with a stale code cannot
    // pick up the new set.
    EXPECT_NE(old, after->GetCallbackCode());
    EXPECT_GT(after->GetCallbackCode(), 0);
}

TEST_F(ScriptCallbackTest, HandleChecksTurnIntoScriptExceptions)
{
    Playable* playable = MakeRoot(sr::New<Traced>());
    const HPlayable live = playable->GetHandle();
    System::Exception* exception = nullptr;
    EXPECT_TRUE(CheckPlayableHandle(live, &exception));
    EXPECT_TRUE(CheckPlayableHandleNotNull(live, &exception));
    EXPECT_EQ(nullptr, exception);
    EXPECT_EQ(ManagedTypeObjectOfClass(ClassOf<Traced>()), GetPlayableType(live, &exception));

    // The two checks differ only here: the first lets a null handle pass, the second rejects it
    // with an exception.
    EXPECT_TRUE(CheckPlayableHandle(HPlayable::Null(), &exception));
    EXPECT_FALSE(CheckPlayableHandleNotNull(HPlayable::Null(), &exception));
    ASSERT_NE(nullptr, exception);
    EXPECT_NE(std::string::npos, sr::ExceptionMessage(exception).find("The Playable is null."));

    HPlayable stale = live;
    // Still points at the same playable but no longer carries its version, which is how a handle
    // looks once its target is gone.
    stale.version += 2;
    // Cleared because the null check above filled it; otherwise the assertion below would pass on
    // the old exception.
    exception = nullptr;
    EXPECT_FALSE(CheckPlayableHandle(stale, &exception));
    ASSERT_NE(nullptr, exception);
    EXPECT_EQ("The Playable is invalid. It has either been Disposed or was never created.",
              sr::ExceptionMessage(exception));
    EXPECT_FALSE(CheckPlayableHandle(stale, nullptr)); // no slot: no exception made
    EXPECT_EQ(nullptr, GetPlayableType(stale, nullptr));
}

// The engine's animation playables answer their own script classes (the state
// machine mixer and the blend tree as mixers), so script wrappers accept their
// handles; each is also a playable and none is another kind.
TEST_F(ScriptCallbackTest, EngineAnimationPlayablesReportTheirOwnScriptClasses)
{
    auto animationClass = [](const char* name) {
        return FindManagedClass("SedgeEngine.AnimationModule.dll", "SedgeEngine.Animations", name);
    };
    sr::Class* const playableClass = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine.Playables", "Playable");
    ASSERT_NE(nullptr, playableClass);
    std::vector<float> lengths;
    // Here name is the class the playable must report, and other is a sibling animation class it
    // must refuse, so an answer of yes to everything fails.
    const struct
    {
        Playable* playable;
        const char* name;
        const char* other;
    } cases[] = {
        {graph->CreatePlayable<AnimationClipPlayable>(0), "AnimationClipPlayable", "AnimationMixerPlayable"},
        {graph->CreatePlayable<AnimationMixerPlayable>(0), "AnimationMixerPlayable", "AnimationClipPlayable"},
        {graph->CreatePlayable<AnimationBlendTreePlayable>(0, &lengths), "AnimationMixerPlayable", "AnimationLayerMixerPlayable"},
        {graph->CreatePlayable<AnimationStateMachineMixerPlayable>(0), "AnimationMixerPlayable", "AnimatorControllerPlayable"},
        {graph->CreatePlayable<AnimationLayerMixerPlayable>(0), "AnimationLayerMixerPlayable", "AnimationMixerPlayable"},
        {graph->CreatePlayable<AnimationPosePlayable>(0), "AnimationPosePlayable", "AnimationClipPlayable"},
        {graph->CreatePlayable<AnimatorControllerPlayable>(0), "AnimatorControllerPlayable", "AnimationLayerMixerPlayable"},
    };
    for (const auto& c : cases)
    {
        sr::Class* own = animationClass(c.name);
        ASSERT_NE(nullptr, own) << c.name;
        System::Exception* exception = nullptr;
        // GetPlayableType goes from the handle to a script type object, while IsOfScriptClass asks
        // the playable itself, so both routes have to agree on the class.
        EXPECT_EQ(ManagedTypeObjectOfClass(own), GetPlayableType(c.playable->GetHandle(), &exception)) << c.name;
        EXPECT_EQ(nullptr, exception);
        EXPECT_TRUE(c.playable->IsOfScriptClass(own)) << c.name;
        EXPECT_TRUE(c.playable->IsOfScriptClass(playableClass)) << c.name;
        EXPECT_FALSE(c.playable->IsOfScriptClass(animationClass(c.other))) << c.name;
        EXPECT_FALSE(c.playable->IsOfScriptClass(nullptr)) << c.name;
    }
    // A plain playable with a behaviour is its behaviour's class, and not a playable of the base class.
    Playable* scripted = MakeRoot(sr::New<Traced>());
    EXPECT_TRUE(scripted->IsOfScriptClass(ClassOf<Traced>()));
    // The engine's playables above also count as the base class. Here the behaviour's class
    // replaces the answer altogether, so asking for the base gives false.
    EXPECT_FALSE(scripted->IsOfScriptClass(playableClass));

    // Outputs likewise: the animation output is its own class and an output.
    sr::Class* const outputClass = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine.Playables", "PlayableOutput");
    ASSERT_NE(nullptr, outputClass);
    PlayableOutput* output = graph->CreateOutput<AnimationPlayableOutput>(graph);
    ASSERT_NE(nullptr, output);
    EXPECT_EQ(animationClass("AnimationPlayableOutput"), output->GetScriptClass());
    // The qualified call bypasses the override and gives the base class's own answer, the general
    // output class, which the specific output must accept as well.
    EXPECT_EQ(outputClass, output->PlayableOutput::GetScriptClass());
    EXPECT_TRUE(output->IsOfScriptClass(animationClass("AnimationPlayableOutput")));
    EXPECT_TRUE(output->IsOfScriptClass(outputClass));
    // A class from the same module, but one for playables, so outputs and playables must not be
    // taken for each other.
    EXPECT_FALSE(output->IsOfScriptClass(animationClass("AnimationClipPlayable")));
    EXPECT_FALSE(output->IsOfScriptClass(nullptr));
}
}
