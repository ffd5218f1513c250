// The animator on real objects: triggers and their statuses, the controller's
// states entered by triggers, clips sampled into child transforms and sprite
// colours, clip events sent as messages (once per pass, also when a receiver
// destroys the animator), the stored forms read back whole, and random damage
// to them read without a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Modules/Animation/Animator.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/CharacterController.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BatchDelete.h"
#include "Modules/Animation/AnimationEvent.h"
#include "Modules/Animation/AnimationSetBinding.h"
#include "Modules/Animation/AnimationModuleRegistration.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/AnimatorOverrideController.h"
#include "Modules/Animation/ControllerBindings.h"
#include "Modules/Animation/AnimatorEvaluation.h"
#include "Modules/Animation/Tests/ControllerBlobQueries.h"
#include "Modules/Animation/Director/AnimationClipPlayable.h"
#include "Modules/Animation/Director/AnimationMixerPlayable.h"
#include "Modules/Animation/Director/AnimationPlayableEvaluation.h"
#include "Modules/Animation/Director/AnimationPlayableOutput.h"
#include "Modules/Animation/gaitora/Avatar.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"
#include "Modules/Animation/gaitora/Tests/CountingAllocator.h"
#include "Modules/Animation/Director/AnimatorControllerPlayable.h"
#include "Modules/Animation/gaitora/StateMachine.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Director/Core/PlayableGraph.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Modules/Animation/StateMachineBehaviourPlayer.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/AnimationModule/AnimationEvent.h"
#include "ScriptAPI/AnimationModule/AnimationPlayables.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace AnimatorTest
{
namespace S = SedgeEngine;
std::vector<std::string> g_Calls;
bool g_DestroyOnEvent = false;
bool g_ClearControllerOnEvent = false;
// The object the "Halfway" receiver of g_Destroyer's object destroys (0: none).
int32_t g_Destroyer = 0;
int32_t g_Victim = 0;
// The object under which the "Halfway" receiver puts its own (0: none).
int32_t g_NewParent = 0;
// The object whose animator the "Halfway" receiver steps by 0 s at once (0: none).
int32_t g_StepAtHalfway = 0;

struct Receiver : S::MonoBehaviour
{
    void Arrived()
    {
        g_Calls.emplace_back("Arrived");
        // Scripts may not destroy at once inside an event: the engine's own
        // destruction stands for whatever takes the object away meanwhile.
        if (g_DestroyOnEvent)
            DestroyObjectHighLevel(::Object::IDToPointer(InstanceIDOfManagedObject(this->get_gameObject())));
    }
    void Halfway()
    {
        g_Calls.emplace_back("Halfway");
        if (g_Victim != 0 && g_Destroyer == InstanceIDOfManagedObject(this->get_gameObject()))
            DestroyObjectHighLevel(::Object::IDToPointer(std::exchange(g_Victim, 0)));
        if (g_ClearControllerOnEvent)
            S::Typed::GetComponent<S::Animator>(this->get_gameObject())->set_runtimeAnimatorController(nullptr);
        if (g_NewParent != 0)
        {
            GameObject* self = static_cast<GameObject*>(::Object::IDToPointer(InstanceIDOfManagedObject(this->get_gameObject())));
            GameObject* parent = static_cast<GameObject*>(::Object::IDToPointer(std::exchange(g_NewParent, 0)));
            self->QueryComponent<::Transform>()->SetParent(parent->QueryComponent<::Transform>(), ::Transform::kLocalPositionStays);
        }
        // A batch of its own inside the frame's, as a graph a script evaluates.
        if (GameObject* stepped = static_cast<GameObject*>(::Object::IDToPointer(std::exchange(g_StepAtHalfway, 0))))
            stepped->QueryComponent<::Animator>()->UpdateAnimator(0.0f);
    }
};

// Moves its object by half the animator's root motion, as a script that owns it does.
int g_Moves = 0;
struct Mover : S::MonoBehaviour
{
    void OnAnimatorMove()
    {
        ++g_Moves;
        GameObject* self = static_cast<GameObject*>(::Object::IDToPointer(InstanceIDOfManagedObject(this->get_gameObject())));
        ::Transform& root = *self->QueryComponent<::Transform>();
        root.SetPosition(root.GetPosition() + self->QueryComponent<::Animator>()->GetDeltaPosition() * 0.5f);
    }
};

// A scene's script: each frame it prints the base layer's state and whether a
// transition runs, then sets the "Speed" float and the "Jump" trigger by name
// on the frames the test asks for.
int g_Frame = 0;
int g_SpeedFrame = -1;
int g_JumpFrame = -1;

struct Conductor : S::MonoBehaviour
{
    void Update()
    {
        S::Animator* animator = S::Typed::GetComponent<S::Animator>(this->get_gameObject());
        ++g_Frame;
        const S::AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
        const char* name = "none";
        for (const char* state : {"Idle", "Walk", "Jump"})
            if (info.get_shortNameHash() == S::Animator::StringToHash(sr::Str(state)))
                name = state;
        const S::AnimatorStateInfo next = animator->GetNextAnimatorStateInfo(0);
        const char* to = next.get_fullPathHash() == S::Animator::StringToHash(sr::Str("Walk")) ? " to Walk" : "";
        const bool moving = animator->IsInTransition(0);
        char line[128];
        std::snprintf(line, sizeof(line), "frame %d: %s %.2f%s%s", g_Frame, name, double(info.get_normalizedTime()),
            moving ? " in transition" : "", to);
        S::Debug::Log(sr::Str(line));
        if (g_Frame == g_SpeedFrame)
            animator->SetFloat(sr::Str("Speed"), 1.0f);
        if (g_Frame == g_JumpFrame)
            animator->SetTrigger(sr::Str("Jump"));
    }
};

// A state's script: logs each message with the state's name hash, its time
// and the layer; the long form of enter also logs that it got the playable.
struct Watcher : S::StateMachineBehaviour
{
    static std::string Name(const S::AnimatorStateInfo& info)
    {
        for (const char* state : {"Idle", "Walk", "Jump"})
            if (info.get_shortNameHash() == S::Animator::StringToHash(sr::Str(state)))
                return state;
        return "?";
    }
    void Log(const char* what, S::Animator* animator, const S::AnimatorStateInfo& info, int32_t layer)
    {
        char line[160];
        std::snprintf(line, sizeof(line), "%s %s %.2f layer %d%s", what, Name(info).c_str(), double(info.get_normalizedTime()),
            layer, animator != nullptr ? "" : " without animator");
        g_Calls.emplace_back(line);
    }
    void OnStateEnter(S::Animator* a, S::AnimatorStateInfo info, int32_t layer) override { Log("enter", a, info, layer); }
    void OnStateExit(S::Animator* a, S::AnimatorStateInfo info, int32_t layer) override { Log("exit", a, info, layer); }
};
// Only the long form of enter, and an update that disables the behaviour.
struct LongWatcher : S::StateMachineBehaviour
{
    void OnStateEnterWithPlayable(S::Animator*, S::AnimatorStateInfo info, int32_t layer, S::Animations::AnimatorControllerPlayable p)
    {
        const bool valid = p.GetPlayableHandle().m_Handle != nullptr;
        g_Calls.emplace_back("long enter " + Watcher::Name(info) + " layer " + std::to_string(layer) + (valid ? " with playable" : ""));
    }
    void OnStateUpdate(S::Animator*, S::AnimatorStateInfo info, int32_t) override
    {
        g_Calls.emplace_back("long update " + Watcher::Name(info));
    }
};

// Event handlers of every parameter kind; the base declares one of them.
struct EventTakerBase : S::MonoBehaviour
{
    void FromBase() { g_Calls.emplace_back("base"); }
};
struct EventTaker : EventTakerBase
{
    void TakeFloat(float v) { g_Calls.emplace_back("float " + std::to_string(v).substr(0, 4)); }
    void TakeInt(int32_t v) { g_Calls.emplace_back("int " + std::to_string(v)); }
    void TakeString(System::String* v) { g_Calls.emplace_back("string " + sr::ToUtf8(v)); }
    void TakeEnum(S::StateInfoIndex v) { g_Calls.emplace_back("enum " + std::to_string(int32_t(v))); }
    void TakeTransform(S::Transform* t) { g_Calls.emplace_back(t == nullptr ? "transform null" : "transform"); }
    void TakeTwo(int32_t, int32_t) { g_Calls.emplace_back("two"); }
    void TakeEvent(S::AnimationEvent* e)
    {
        char line[200];
        std::snprintf(line, sizeof(line), "event %s at %.1f '%s' source %d state %s weight %.1f clip %s",
            sr::ToUtf8(e->get_functionName()).c_str(), double(e->get_time()), sr::ToUtf8(e->get_stringParameter()).c_str(),
            e->m_Source, e->get_animatorStateInfo().get_shortNameHash() == S::Animator::StringToHash(sr::Str("Arrive")) ? "Arrive" : "?",
            double(e->get_animatorClipInfo().get_weight()), e->m_AnimatorClipInfo.m_ClipInstanceID != 0 ? "known" : "none");
        g_Calls.emplace_back(line);
    }
    void DestroySelf()
    {
        // Refused while an event runs: the object stays.
        S::Object::DestroyImmediate(this->get_gameObject());
        g_Calls.emplace_back("still here");
    }
};

// Takes the animator's controller away as its state is entered.
struct Resetter : S::StateMachineBehaviour
{
    void OnStateEnter(S::Animator* animator, S::AnimatorStateInfo, int32_t) override
    {
        g_Calls.emplace_back("resetter");
        animator->set_runtimeAnimatorController(nullptr);
    }
};

void Register(sr::Image* image)
{
    sr::DefineClass<Resetter, S::StateMachineBehaviour>(image, "AnimatorTest", "Resetter")
        .VirtualMethod<&Resetter::OnStateEnter>("OnStateEnter", {"animator", "stateInfo", "layerIndex"});
    sr::DefineClass<EventTakerBase, S::MonoBehaviour>(image, "AnimatorTest", "EventTakerBase")
        .Method<&EventTakerBase::FromBase>("FromBase");
    sr::DefineClass<EventTaker, EventTakerBase>(image, "AnimatorTest", "EventTaker")
        .Method<&EventTaker::TakeFloat>("TakeFloat", {"v"})
        .Method<&EventTaker::TakeInt>("TakeInt", {"v"})
        .Method<&EventTaker::TakeString>("TakeString", {"v"})
        .Method<&EventTaker::TakeEnum>("TakeEnum", {"v"})
        .Method<&EventTaker::TakeTransform>("TakeTransform", {"t"})
        .Method<&EventTaker::TakeTwo>("TakeTwo", {"a", "b"})
        .Method<&EventTaker::TakeEvent>("TakeEvent", {"e"})
        .Method<&EventTaker::DestroySelf>("DestroySelf");
    sr::DefineClass<Watcher, S::StateMachineBehaviour>(image, "AnimatorTest", "Watcher")
        .VirtualMethod<&Watcher::OnStateEnter>("OnStateEnter", {"animator", "stateInfo", "layerIndex"})
        .VirtualMethod<&Watcher::OnStateExit>("OnStateExit", {"animator", "stateInfo", "layerIndex"});
    sr::DefineClass<LongWatcher, S::StateMachineBehaviour>(image, "AnimatorTest", "LongWatcher")
        .Method<&LongWatcher::OnStateEnterWithPlayable>("OnStateEnter", {"animator", "stateInfo", "layerIndex", "playable"})
        .VirtualMethod<&LongWatcher::OnStateUpdate>("OnStateUpdate", {"animator", "stateInfo", "layerIndex"});
    sr::DefineClass<Receiver, S::MonoBehaviour>(image, "AnimatorTest", "Receiver")
        .Method<&Receiver::Arrived>("Arrived")
        .Method<&Receiver::Halfway>("Halfway");
    sr::DefineClass<Mover, S::MonoBehaviour>(image, "AnimatorTest", "Mover").Method<&Mover::OnAnimatorMove>("OnAnimatorMove");
    sr::DefineClass<Conductor, S::MonoBehaviour>(image, "AnimatorTest", "Conductor").Method<&Conductor::Update>("Update");
}
}

namespace
{
namespace S = SedgeEngine;
using AnimatorTest::g_Calls;

constexpr float kFrame = 1.0f / 30.0f;

// A straight line from (t0, v0) to (t1, v1).
template<class T>
AnimationCurveTpl<T> Line(float t0, T v0, float t1, T v1)
{
    KeyframeTpl<T> keys[] = {KeyframeTpl<T>(t0, v0), KeyframeTpl<T>(t1, v1)};
    AnimationCurveTpl<T> curve;
    curve.Assign(keys, keys + 2);
    curve.SetLinearSlopes();
    return curve;
}

class AnimatorTestBase : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("AnimatorTest.dll", &AnimatorTest::Register));
        UseTestAssemblies({"AnimatorTest.dll", S::kAnimationModuleAssembly});
    }
    void SetUp() override
    {
        g_Calls.clear();
        AnimatorTest::g_DestroyOnEvent = false;
        AnimatorTest::g_ClearControllerOnEvent = false;
        AnimatorTest::g_Destroyer = 0;
        AnimatorTest::g_Victim = 0;
        AnimatorTest::g_NewParent = 0;
    }
    void TearDown() override
    {
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                Destroy(o);
    }
    template<class T>
    T* Keep(T* o)
    {
        m_Made.push_back(o->GetInstanceID());
        return o;
    }

    // A clip of 1 s moving the transform at `path` in a line from `from` (the origin) to `to`.
    AnimationClip* MakeLineClip(const char* name, const char* path, const Vector3f& to, const Vector3f& from = Vector3f(0, 0, 0))
    {
        AnimationClip* clip = Keep(Object::Produce<AnimationClip>());
        clip->SetName(name);
        ClipVector3Curve position;
        position.path = path;
        position.curve = Line(0, from, 1, to);
        clip->GetPositionCurves().push_back(position);
        return clip;
    }
    // A clip of 1 s: the child "Art" rises from y 0 to y 1, its colour's alpha
    // from 0 to 1; events "Halfway" at 0.5 s and "Arrived" at 1 s.
    AnimationClip* MakeArrival()
    {
        AnimationClip* clip = Keep(Object::Produce<AnimationClip>());
        clip->SetName("Arrive");
        ClipVector3Curve position;
        position.path = "Art";
        position.curve = Line(0, Vector3f(0, 0, 0), 1, Vector3f(0, 1, 0));
        clip->GetPositionCurves().push_back(position);
        ClipFloatCurve alpha;
        alpha.path = "Art";
        alpha.attribute = "m_Color.a";
        alpha.classID = kClassSpriteRenderer;
        alpha.curve = Line(0, 0.0f, 1, 1.0f);
        clip->GetFloatCurves().push_back(alpha);
        dynamic_array<AnimationEvent> events(kMemTempAlloc);
        AnimationEvent arrived;
        arrived.time = 1.0f;
        arrived.functionName = "Arrived";
        AnimationEvent halfway;
        halfway.time = 0.5f;
        halfway.functionName = "Halfway";
        events.push_back(arrived);
        events.push_back(halfway);
        clip->SetEvents(events);
        return clip;
    }
    // States: Arrive (default, the arrival clip), Rest (trigger "Rest", no clip),
    // Spin (trigger "Spin", the arrival clip looping).
    AnimatorController* MakeController(AnimationClip* clip)
    {
        AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
        controller->SetName("Card");
        controller->AddClip(clip);
        controller->AddState("Arrive", 0, nullptr, false);
        controller->AddState("Rest", -1, "Rest", false);
        controller->AddState("Spin", 0, "Spin", true);
        return controller;
    }
    // A card with a child "Art" (sprite renderer), an animator and a receiver.
    GameObject* MakeCard(RuntimeAnimatorController* controller, bool receiver = true)
    {
        const char* rootComponents[] = {"Transform", "Animator"};
        GameObject& root = CreateGameObject("Card", rootComponents, 2);
        Keep(&root);
        const char* artComponents[] = {"Transform", "SpriteRenderer"};
        GameObject& art = CreateGameObject("Art", artComponents, 2);
        art.QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>(), Transform::kLocalPositionStays);
        if (receiver)
            AddScriptComponentForTests(root, "AnimatorTest.dll", "AnimatorTest", "Receiver");
        root.QueryComponent<Animator>()->SetRuntimeAnimatorController(controller);
        return &root;
    }
    // A script graph whose controller playable (of `controller`) drives the animator.
    struct ScriptGraph
    {
        PlayableGraph& graph;
        AnimatorControllerPlayable* playable;
        AnimationPlayableOutput* output;
    };
    static ScriptGraph DriveFromScriptGraph(RuntimeAnimatorController* controller, Animator& animator)
    {
        PlayableGraph& graph = *GetDirectorManager().CreateGraph("Script graph");
        AnimatorControllerPlayable* made = graph.CreatePlayable<AnimatorControllerPlayable>(0);
        made->SetAnimatorController(controller);
        AnimationPlayableOutput* output = graph.CreateOutput<AnimationPlayableOutput>(&graph);
        output->SetSourcePlayable(made);
        output->SetTarget(&animator);
        return {graph, made, output};
    }
    static Transform* Art(GameObject* card) { return card->QueryComponent<Transform>()->FindRelativeTransformWithPath("Art"); }
    // A change-dispatch system watching the positions of the cards' "Art".
    static TransformChangeSystemHandle WatchArt(const char* name, GameObject* const* cards, size_t count)
    {
        TransformChangeDispatch& dispatch = *GetTransformChangeDispatch();
        const TransformChangeSystemHandle watcher = dispatch.RegisterSystem(name, kTransformChangePositionMask);
        for (size_t i = 0; i < count; ++i)
        {
            const TransformAccess art = Art(cards[i])->GetTransformAccess();
            dispatch.SetTransformInterest(*art.hierarchy, art.index, watcher, true);
        }
        return watcher;
    }
    // Clips bound to `root`'s hierarchy, with the records of an evaluation
    // pass over them (root motion in the constant, an output without a value set).
    struct BoundClips
    {
        gaitora::memory::HeapAllocator heap{kMemAnimation};
        AnimationSetBindings* set = nullptr;
        ControllerBindings* bindings = nullptr;
        AnimatorPlayableDataSet dataSet;
        AnimationPlayableEvaluationConstant constant;
        AnimationPlayableEvaluationInput input;
        gaitora::AnimationNodeValues* output = nullptr;

        BoundClips(const PPtr<AnimationClip>* clips, uint32_t count, Transform& root, bool humanoid = false)
        {
            set = AnimationSetBinding::CreateFromClipPPtrs(clips, count, heap);
            bindings = set != nullptr ? BindControllerToHierarchy(*set, root, nullptr, false, heap) : nullptr;
            if (bindings == nullptr)
                return;
            dataSet.animationSet = set;
            dataSet.bindings = bindings;
            dataSet.values = bindings->values->values;
            dataSet.defaults = bindings->values->defaults;
            constant.m_Values = dataSet.values;
            constant.m_DefaultValues = dataSet.defaults;
            constant.m_RootMotionIndices = {bindings->rootPositionIndex, bindings->rootRotationIndex, bindings->rootScaleIndex};
            constant.m_HasRootMotion = true;
            constant.m_Humanoid = humanoid;
            constant.m_GravityWeightIndex = set->animationSet->m_GravityWeightIndex;
            output = gaitora::CreateAnimationNodeValues(dataSet.values, humanoid, false, heap);
            gaitora::SetValueArrayMask(*output->m_Mask, false);
        }
        BoundClips(const BoundClips&) = delete;
        BoundClips& operator=(const BoundClips&) = delete;
        ~BoundClips()
        {
            gaitora::DestroyAnimationNodeValues(output, heap);
            gaitora::DestroyValueArrayMask(input.m_ValueMask, heap);
            if (bindings != nullptr)
                ReleaseControllerBindings(bindings, heap);
            if (set != nullptr)
                AnimationSetBinding::Destroy(set, heap);
        }
        // The input as the update pass prepares it, with or without root motion.
        void PrepareUpdate(bool rootMotion)
        {
            input.m_ValueMask = gaitora::CreateValueArrayMask(dataSet.values, heap);
            AnimatorEvaluation::PrepareInput(constant, TransformAccess(), input, rootMotion, true);
        }
        int32_t Gravity() const { return set->animationSet->m_GravityWeightIndex; }
        float& Float(int32_t index) const { return output->m_Values->m_FloatValues[size_t(index)]; }
    };
    // The steady-step tests' controller: a 5-clip 2D blend tree "Move" on X and Y
    // (and a float no state reads), a "Still" state and an "Over" layer; with
    // `transitions`, a bool "Go" from Move to Still and a "Spin" trigger state.
    AnimatorController* MakeSteadyStepController(bool transitions)
    {
        AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
        for (int i = 0; i < 7; ++i)
            controller->AddClip(MakeLineClip("Part", "Art", Vector3f(0.3f * float(i), 1.0f - 0.2f * float(i), 0.1f * float(i))));
        controller->AddParameter("X", gaitora::kFloatType);
        controller->AddParameter("Y", gaitora::kFloatType);
        controller->AddParameter("Unread", gaitora::kFloatType);
        if (transitions)
            controller->AddParameter("Go", gaitora::kBoolType);
        controller->AddBlendTreeState("Move", {0, 1, 2, 3, 4}, {0, 1, 0, -1, 0}, {0, 0, 1, 0, -1}, "X", "Y",
            gaitora::kBlendFreeformCartesian2D, nullptr, true);
        controller->AddState("Still", 5, nullptr, true);
        if (transitions)
        {
            controller->AddState("Spin", 6, "Spin", true);
            controller->AddTransition("Move", "Still", "Go", gaitora::kConditionIf, 0, 0.1f);
        }
        controller->AddLayer("Over", 0.5f, false);
        controller->AddState("Over", 6, nullptr, true);
        return controller;
    }
    // Two cards on `controller` at the same blend point, the second held to full steps.
    void MakeTwinCards(AnimatorController* controller, GameObject* cards[2], Animator* animators[2])
    {
        for (int i = 0; i < 2; ++i)
        {
            cards[i] = MakeCard(controller, false);
            animators[i] = cards[i]->QueryComponent<Animator>();
            ASSERT_NE(animators[i]->GetControllerPlayable(), nullptr);
            animators[i]->SetFloat(AnimatorStringToHash("X"), 0.35f);
            animators[i]->SetFloat(AnimatorStringToHash("Y"), 0.25f);
        }
        animators[1]->GetControllerPlayable()->SetSteadySteps(false);
    }
    // Both layers' states, times and lengths, the transitions and the art's position, bit for bit.
    static void ExpectTwinsAlike(GameObject* const cards[2], Animator* const animators[2], int frame)
    {
        for (int layer = 0; layer < 2; ++layer)
        {
            AnimatorStateInfo info[2];
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(animators[i]->GetAnimatorStateInfo(layer, 0, info[i]));
            EXPECT_EQ(info[0].m_Name, info[1].m_Name) << "frame " << frame << " layer " << layer;
            EXPECT_EQ(info[0].m_NormalizedTime, info[1].m_NormalizedTime) << "frame " << frame << " layer " << layer;
            EXPECT_EQ(info[0].m_Length, info[1].m_Length) << "frame " << frame << " layer " << layer;
            EXPECT_EQ(animators[0]->IsInTransition(layer), animators[1]->IsInTransition(layer)) << "frame " << frame;
        }
        const Vector3f p[2] = {Art(cards[0])->GetLocalPosition(), Art(cards[1])->GetLocalPosition()};
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p[0][k], p[1][k]) << "frame " << frame;
    }
    static float ArtAlpha(GameObject* card) { return Art(card)->GetGameObject().QueryComponent<SpriteRenderer>()->GetColor().a; }
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            UpdateAnimators(kFrame);
    }
    // Game objects with their components; loose objects alone (a read-back
    // component names a game object that does not hold it).
    static void Destroy(Object* o)
    {
        if (o->Is<GameObject>())
            DestroyObjectHighLevel(o);
        else
            DeleteObjectAndUnregister(o);
    }

    std::vector<int32_t> m_Made;
};

using AnimatorStateTest = AnimatorTestBase;

// A test's runs on `workers` job workers (0: every job in place); the job
// queue the engine had is made again at the end.
class ScopedJobWorkers
{
public:
    ScopedJobWorkers() : m_HadQueue(GetJobQueue() != nullptr) {}
    ~ScopedJobWorkers()
    {
        Use(0);
        if (m_HadQueue)
            CreateJobQueue("Main", "Worker", 4);
    }
    ScopedJobWorkers(const ScopedJobWorkers&) = delete;
    ScopedJobWorkers& operator=(const ScopedJobWorkers&) = delete;
    void Use(int workers)
    {
        if (GetJobQueue() != nullptr)
            DestroyJobQueue();
        if (workers > 0)
            CreateJobQueue("Animators", "Worker", workers);
    }

private:
    bool m_HadQueue;
};

TEST_F(AnimatorStateTest, TriggersAnswerWithTheirStatusAndEnterTheirStateOnce)
{
    AnimatorController* controller = MakeController(MakeArrival());
    GameObject* card = MakeCard(nullptr);
    Animator& animator = *card->QueryComponent<Animator>();
    const uint32_t rest = AnimatorStringToHash("Rest");
    // Without a controller nothing is bound: every set answers so, and nothing plays.
    EXPECT_FALSE(animator.HasBoundPlayables());
    EXPECT_EQ(animator.SetTrigger(rest), Animator::kNoBoundOutput);
    animator.SetRuntimeAnimatorController(controller);
    EXPECT_TRUE(animator.HasBoundPlayables());
    EXPECT_EQ(animator.SetTrigger(AnimatorStringToHash("Missing")), Animator::kParameterMissing);
    // A state name is not a trigger.
    EXPECT_EQ(animator.SetTrigger(AnimatorStringToHash("Arrive")), Animator::kParameterMissing);
    EXPECT_EQ(animator.SetTrigger(rest), Animator::kSucceeded);
    EXPECT_EQ(animator.ResetTrigger(rest), Animator::kSucceeded);
    EXPECT_FALSE(animator.IsTriggerSet(rest));

    Frames(1);
    EXPECT_EQ(animator.GetCurrentStateNameHash(), AnimatorStringToHash("Arrive"));
    // Set twice, consumed by one transition.
    animator.SetTrigger(rest);
    animator.SetTrigger(rest);
    Frames(1);
    EXPECT_EQ(animator.GetCurrentStateNameHash(), rest);
    EXPECT_FALSE(animator.IsTriggerSet(rest));
    Frames(3);
    EXPECT_EQ(animator.GetCurrentStateNameHash(), rest);
    // A new controller starts over from its default state with the triggers cleared.
    animator.SetTrigger(AnimatorStringToHash("Spin"));
    animator.SetRuntimeAnimatorController(controller);
    EXPECT_FALSE(animator.IsTriggerSet(AnimatorStringToHash("Spin")));
    Frames(1);
    EXPECT_EQ(animator.GetCurrentStateNameHash(), AnimatorStringToHash("Arrive"));
}

// The controller playable marks itself and its private tree in the playable's
// reserved word, may be prepared on a worker as its controller says, and keeps
// its state when handed the controller it already plays.
TEST_F(AnimatorStateTest, TheControllerPlayableMarksItsTreeAndKeepsItsStateForItsOwnController)
{
    AnimatorController* controller = MakeController(MakeArrival());
    GameObject* card = MakeCard(controller);
    Animator& animator = *card->QueryComponent<Animator>();
    Frames(1);
    AnimatorControllerPlayable* playable = animator.GetControllerPlayable();
    ASSERT_NE(playable, nullptr);
    EXPECT_EQ(playable->m_Reserved, 3);
    EXPECT_FALSE(playable->GetReservedFlag());
    EXPECT_EQ(playable->IsEligibleForThreadedPrepare(), controller->IsMultiThreaded());
    dynamic_array<AnimationClipPlayable*> clips(kMemTempAlloc);
    playable->CollectClipPlayables(clips);
    ASSERT_FALSE(clips.empty());
    for (AnimationClipPlayable* clip : clips)
        EXPECT_EQ(clip->m_Reserved, 7);

    const uint32_t spin = AnimatorStringToHash("Spin");
    animator.SetTrigger(spin);
    playable->SetAnimatorController(controller);
    EXPECT_TRUE(animator.IsTriggerSet(spin));
    EXPECT_EQ(animator.GetCurrentStateNameHash(), AnimatorStringToHash("Arrive"));
    playable->SetAnimatorController(nullptr);
    EXPECT_FALSE(playable->IsValid());
    EXPECT_FALSE(playable->IsEligibleForThreadedPrepare());
    playable->SetAnimatorController(controller);
    EXPECT_EQ(playable->IsEligibleForThreadedPrepare(), controller->IsMultiThreaded());
    EXPECT_FALSE(animator.IsTriggerSet(spin));
}

// A transition interrupted midway leaves its pose frozen where the layer had
// it, and the new transition blends on from there: the object neither jumps
// back to the state the first transition left nor on to its destination.
// During a transition both states' clips pass their events, each by its weight:
// the next state's too. The state left passes its last window up to the
// transition's end only: an event just past that end does not fire. A clip
// entering (its weight rising from 0) fires an event at its very start.
TEST_F(AnimatorStateTest, ATransitionsBothStatesFireTheirEventsAndTheLeftOneStopsAtItsEnd)
{
    AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
    // A: "Halfway" at 0.5 and 0.96, "Arrived" at 0.99; B: "Halfway" at 0 and 0.5, "Arrived" at 1.
    auto clipWith = [&](const char* name, std::initializer_list<std::pair<float, const char*>> marks) {
        AnimationClip* clip = MakeLineClip(name, "Art", Vector3f(1, 0, 0));
        dynamic_array<AnimationEvent> events(kMemTempAlloc);
        for (const auto& [time, method] : marks)
        {
            AnimationEvent e;
            e.time = time;
            e.functionName = method;
            events.push_back(e);
        }
        clip->SetEvents(events);
        return clip;
    };
    controller->AddClip(clipWith("A", {{0.5f, "Halfway"}, {0.96f, "Halfway"}, {0.99f, "Arrived"}}));
    controller->AddClip(clipWith("B", {{0.0f, "Halfway"}, {0.5f, "Halfway"}, {1.0f, "Arrived"}}));
    controller->AddState("A", 0, nullptr, true);
    controller->AddState("B", 1, nullptr, false);
    controller->AddParameter("Go", gaitora::kBoolType);
    // From A's time 0.13 over 0.84 of its length: A is left at 0.97, B has played 0.84 then.
    controller->AddTransition("A", "B", "Go", gaitora::kConditionIf, 0.0f, 0.84f);
    GameObject* card = MakeCard(controller);
    Animator& animator = *card->QueryComponent<Animator>();
    Frames(3);
    g_Calls.clear();
    animator.SetBool(AnimatorStringToHash("Go"), true);
    // Over the transition and a little after A's end (1.0).
    std::vector<std::string> seen;
    for (int f = 0; f < 30; ++f)
    {
        Frames(1);
        for (const std::string& call : g_Calls)
            seen.push_back(call + "@" + std::to_string(f));
        g_Calls.clear();
        if (std::getenv("H112DBG"))
            printf("frame %d transition %d state %u\n", f, int(animator.GetControllerPlayable()->IsInTransition(0)), animator.GetCurrentStateNameHash());
    }
    std::string text;
    for (const std::string& s : seen)
        text += s + " ";
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& s) { return s.rfind("Halfway@", 0) == 0; }), 4)
        << "A's two halfways and B's two (the first at its very start), all in the transition: " << text;
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& s) { return s.rfind("Arrived@", 0) == 0; }), 0)
        << "A's arrival lies past the transition's end: " << text;
}

TEST_F(AnimatorStateTest, AnInterruptedTransitionBlendsOnFromItsFrozenPose)
{
    AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
    controller->SetName("Moves");
    const char* names[3] = {"A", "B", "C"};
    const Vector3f spots[3] = {Vector3f(0, 0, 0), Vector3f(10, 0, 0), Vector3f(0, 10, 0)};
    for (int i = 0; i < 3; ++i)
        controller->AddClip(MakeLineClip(names[i], "Art", spots[i]));
    for (int i = 0; i < 3; ++i)
        controller->AddState(names[i], i, nullptr, false);
    controller->AddParameter("Go", gaitora::kBoolType);
    controller->AddTransition("A", "B", "Go", gaitora::kConditionIf, 0.0f, 0.5f);
    GameObject* card = MakeCard(controller, false);
    Animator& animator = *card->QueryComponent<Animator>();
    Frames(2);
    animator.SetBool(AnimatorStringToHash("Go"), true);
    Frames(6);
    AnimatorControllerPlayable* playable = animator.GetControllerPlayable();
    ASSERT_NE(playable, nullptr);
    ASSERT_TRUE(playable->IsInTransition(0));
    const Vector3f midway = Art(card)->GetLocalPosition();
    ASSERT_GT(midway.x, 0.3f);

    ASSERT_TRUE(playable->GotoState(0, AnimatorStringToHash("C"), 0.0f, 0.5f, 0.0f));
    for (int f = 0; f < 3; ++f)
    {
        Frames(1);
        SCOPED_TRACE(f);
        ASSERT_TRUE(playable->IsInTransition(0));
        // Between the frozen pose and C's start near the origin: x falls only as C's weight grows.
        const Vector3f p = Art(card)->GetLocalPosition();
        EXPECT_GT(p.x, 0.5f * midway.x);
        EXPECT_LE(p.x, midway.x + 1e-4f);
        EXPECT_LT(p.y, 1.0f);
    }
    Frames(20);
    EXPECT_FALSE(playable->IsInTransition(0));
    EXPECT_EQ(animator.GetCurrentStateNameHash(), AnimatorStringToHash("C"));
    EXPECT_NEAR(Art(card)->GetLocalPosition().x, 0.0f, 1e-4f);
}

TEST_F(AnimatorStateTest, ThePlayerLoopsAnimationStageAdvancesTheAnimators)
{
    PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("PreLateUpdate/DirectorUpdateAnimationBegin");
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(*slot, nullptr);
    GameObject* card = MakeCard(MakeController(MakeArrival()));
    // The stage steps by the time manager's frame: without one it has no clock to run on.
    Object* previous = ManagerInstanceAt(kTimeManager);
    SetManagerInstance(kTimeManager, nullptr);
    (*slot)();
    EXPECT_EQ(card->QueryComponent<Animator>()->GetCurrentStateNameHash(), 0u);
    TimeManager* time = Object::Produce<TimeManager>();
    time->Reset();
    time->ResetTime();
    SetManagerInstance(kTimeManager, time);
    (*slot)();
    EXPECT_EQ(card->QueryComponent<Animator>()->GetCurrentStateNameHash(), AnimatorStringToHash("Arrive"));
    SetManagerInstance(kTimeManager, previous);
    DeleteObjectAndUnregister(time);
}

// The director owns the animation stage: an enabled animator's graph runs its
// pass there, a disabled one's graph is gone and the stage leaves it alone.
TEST_F(AnimatorStateTest, TheDirectorsAnimationStageRunsOnlyEnabledAnimators)
{
    PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("PreLateUpdate/DirectorUpdateAnimationBegin");
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(*slot, nullptr);
    Object* previous = ManagerInstanceAt(kTimeManager);
    TimeManager* time = Object::Produce<TimeManager>();
    time->Reset();
    time->ResetTime();
    SetManagerInstance(kTimeManager, time);
    GameObject* card = MakeCard(MakeController(MakeArrival()));
    Animator* animator = card->QueryComponent<Animator>();
    animator->SetEnabled(false);
    (*slot)();
    EXPECT_EQ(animator->GetCurrentStateNameHash(), 0u);
    animator->SetEnabled(true);
    (*slot)();
    EXPECT_EQ(animator->GetCurrentStateNameHash(), AnimatorStringToHash("Arrive"));
    SetManagerInstance(kTimeManager, previous);
    DeleteObjectAndUnregister(time);
}

// Update mode 2 runs on unscaled time: with the game's time stopped its clip
// plays on as the frames pass, while a normal animator's holds; both graphs are
// named after their objects.
TEST_F(AnimatorStateTest, AnAnimatorOnUnscaledTimePlaysWhileGameTimeStands)
{
    PlayerLoopUpdateFunction* begin = GetPlayerLoopSlot("PreLateUpdate/DirectorUpdateAnimationBegin");
    PlayerLoopUpdateFunction* end = GetPlayerLoopSlot("PreLateUpdate/DirectorUpdateAnimationEnd");
    ASSERT_TRUE(begin != nullptr && *begin != nullptr && end != nullptr && *end != nullptr);
    Object* previous = ManagerInstanceAt(kTimeManager);
    TimeManager* time = Object::Produce<TimeManager>();
    time->Reset();
    time->ResetTime();
    time->SetTimeScale(0.0f);
    SetManagerInstance(kTimeManager, time);
    AnimatorController* controller = MakeController(MakeArrival());
    GameObject* scaled = MakeCard(controller);
    GameObject* unscaled = MakeCard(controller);
    unscaled->SetName("Unscaled");
    Animator* animator = unscaled->QueryComponent<Animator>();
    animator->SetUpdateMode(2);
    animator->SetEnabled(false);
    animator->SetEnabled(true);
    for (int frame = 0; frame < 15; ++frame)
    {
        time->NextFrame(1.0 / 30.0);
        (*begin)();
        (*end)();
    }
    EXPECT_NEAR(Art(unscaled)->GetLocalPosition().y, 0.5f, 0.04f);
    EXPECT_NEAR(Art(scaled)->GetLocalPosition().y, 0.0f, 1e-5f);
    EXPECT_EQ(scaled->QueryComponent<Animator>()->GetCurrentStateNameHash(), AnimatorStringToHash("Arrive"));
    PlayableGraph* graph = animator->GetGraph().Resolve();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetName(), "Unscaled.Animator");
    EXPECT_EQ(graph->GetTimeUpdateMode(), TimeUpdateMode::UnscaledGameTime);
    SetManagerInstance(kTimeManager, previous);
    DeleteObjectAndUnregister(time);
}

// Culling by the renderers under the animator (the art's sprite renderer,
// shown and hidden as the culling loop does): mode 0 animates out of view;
// mode 1 steps the states and fires their events but writes nothing, and
// writes at once when the art comes into view; mode 2 runs nothing, pauses the
// source of a graph bound to the animator, and catches up by the frame's time
// at once. A destroyed renderer is forgotten; a destroyed animator is no
// longer told.
TEST_F(AnimatorStateTest, CullingFollowsTheRenderersUnderTheAnimator)
{
    Object* previous = ManagerInstanceAt(kTimeManager);
    TimeManager* time = Object::Produce<TimeManager>();
    time->Reset();
    time->ResetTime();
    time->NextFrame(kFrame);
    SetManagerInstance(kTimeManager, time);
    AnimatorController* controller = MakeController(MakeArrival());
    struct Case
    {
        int32_t mode;
        float hiddenY, hiddenTime;
        int halfways;
        float yInView;
    };
    const float played = 16 * kFrame;
    const Case cases[] = {
        {0, played, played, 1, played},
        {1, 0.0f, played, 1, played},
        {2, 0.0f, 0.0f, 0, kFrame},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "culling mode " << c.mode);
        GameObject* card = MakeCard(controller);
        Animator& animator = *card->QueryComponent<Animator>();
        animator.SetCullingMode(c.mode);
        SpriteRenderer& art = *Art(card)->GetGameObject().QueryComponent<SpriteRenderer>();
        EXPECT_EQ(animator.IsVisible(), c.mode == 0);
        g_Calls.clear();
        Frames(16);
        EXPECT_NEAR(Art(card)->GetLocalPosition().y, c.hiddenY, 1e-4f);
        EXPECT_NEAR(animator.GetCurrentStateTime(), c.hiddenTime, 1e-4f);
        EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "Halfway"), c.halfways);
        art.BecameVisible();
        EXPECT_TRUE(animator.IsVisible());
        EXPECT_NEAR(Art(card)->GetLocalPosition().y, c.yInView, 1e-4f) << "in view, before the next frame";
        Frames(1);
        EXPECT_NEAR(Art(card)->GetLocalPosition().y, c.yInView + kFrame, 1e-4f);
        art.BecameInvisible();
        EXPECT_EQ(animator.IsVisible(), c.mode == 0);
        Frames(3);
        EXPECT_NEAR(Art(card)->GetLocalPosition().y, c.yInView + (c.mode == 0 ? 4 : 1) * kFrame, 1e-4f);
        EXPECT_NEAR(animator.GetCurrentStateTime(), c.yInView + (c.mode == 2 ? 1 : 4) * kFrame, 1e-4f);
        DestroyObjectHighLevel(card);
    }

    // A graph's source bound to an animator of mode 2 pauses while it is out of view.
    GameObject* card = MakeCard(controller, false);
    Animator& animator = *card->QueryComponent<Animator>();
    DirectorManager& director = GetDirectorManager();
    const ScriptGraph driven = DriveFromScriptGraph(controller, animator);
    PlayableGraph& graph = driven.graph;
    AnimatorControllerPlayable* made = driven.playable;
    AnimationPlayableOutput* output = driven.output;
    EXPECT_EQ(made->GetPlayState(), kPlayStatePlaying);
    animator.SetCullingMode(2);
    EXPECT_EQ(made->GetPlayState(), kPlayStatePaused);
    SpriteRenderer* art = Art(card)->GetGameObject().QueryComponent<SpriteRenderer>();
    art->BecameVisible();
    EXPECT_EQ(made->GetPlayState(), kPlayStatePlaying);
    art->BecameInvisible();
    EXPECT_EQ(made->GetPlayState(), kPlayStatePaused);
    output->SetTarget(nullptr);
    director.DestroyGraph(graph.GetHandle());
    director.ProcessEvents();

    // The renderer goes: nothing is left in view. The animator goes: the renderer tells no one.
    art->BecameVisible();
    DestroyObjectHighLevel(art);
    EXPECT_FALSE(animator.IsVisible());
    GameObject* other = MakeCard(controller, false);
    other->QueryComponent<Animator>()->SetCullingMode(1);
    SpriteRenderer& otherArt = *Art(other)->GetGameObject().QueryComponent<SpriteRenderer>();
    DestroyObjectHighLevel(other->QueryComponent<Animator>());
    otherArt.BecameVisible();
    otherArt.BecameInvisible();
    Frames(1);
    // The director's animation stages skip the same way: out of view, mode 1 steps the states and writes nothing.
    {
        PlayerLoopUpdateFunction* begin = GetPlayerLoopSlot("PreLateUpdate/DirectorUpdateAnimationBegin");
        PlayerLoopUpdateFunction* end = GetPlayerLoopSlot("PreLateUpdate/DirectorUpdateAnimationEnd");
        ASSERT_TRUE(begin != nullptr && *begin != nullptr && end != nullptr && *end != nullptr);
        GameObject* staged = MakeCard(controller, false);
        Animator& onStage = *staged->QueryComponent<Animator>();
        onStage.SetCullingMode(1);
        onStage.SetEnabled(false);
        onStage.SetEnabled(true);
        for (int frame = 0; frame < 6; ++frame)
        {
            time->NextFrame(kFrame);
            (*begin)();
            (*end)();
        }
        EXPECT_EQ(Art(staged)->GetLocalPosition().y, 0.0f);
        EXPECT_NEAR(onStage.GetCurrentStateTime(), 6 * kFrame, 1e-4f);
        DestroyObjectHighLevel(staged);
    }
    // A renderer added to the animator's own object is watched from then on.
    animator.SetCullingMode(1);
    auto* added = static_cast<SpriteRenderer*>(AddComponentByName(*card, "SpriteRenderer", nullptr));
    ASSERT_NE(added, nullptr);
    EXPECT_FALSE(animator.IsVisible());
    added->BecameVisible();
    EXPECT_TRUE(animator.IsVisible());
    SetManagerInstance(kTimeManager, previous);
    DeleteObjectAndUnregister(time);
}

// A looping state's clip samples and passes its events at the state's time
// moved by the leaf's cycle offset and the state's (a mirrored state's by half
// a cycle more; a generic clip has no mirror image), in the full step and the
// steady one; a mirror set by a bool parameter takes effect on the next frame.
TEST_F(AnimatorStateTest, CycleOffsetsAndMirrorMoveTheClipsTime)
{
    struct Case
    {
        float leafOffset, stateOffset;
        bool mirror;
        float y;
        int halfways;
    };
    const Case cases[] = {
        {0.0f, 0.0f, false, 0.4f, 0},
        {0.25f, 0.0f, false, 0.65f, 1},
        {0.0f, 0.3f, false, 0.7f, 1},
        {0.25f, 0.0f, true, 0.15f, 0},
        {0.5f, 0.4f, false, 0.3f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "leaf " << c.leafOffset << ", state " << c.stateOffset << (c.mirror ? ", mirrored" : ""));
        AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
        controller->AddClip(MakeArrival());
        controller->AddState("Cycle", 0, nullptr, true);
        auto& state = const_cast<gaitora::StateConstant&>(*controller_test::FirstStateMachine(*controller)->m_StateConstantArray[0]);
        const_cast<gaitora::BlendTreeNodeConstant&>(*state.m_BlendTreeConstantArray[0]->m_NodeArray[0]).m_CycleOffset = c.leafOffset;
        state.m_CycleOffset = c.stateOffset;
        state.m_Mirror = c.mirror;
        GameObject* card = MakeCard(controller);
        g_Calls.clear();
        Frames(12);
        EXPECT_NEAR(Art(card)->GetLocalPosition().y, c.y, 1e-4f);
        EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "Halfway"), c.halfways);
        DestroyObjectHighLevel(card);
    }

    AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
    controller->AddClip(MakeArrival());
    controller->AddParameter("Mirror", gaitora::kBoolType);
    controller->AddState("Cycle", 0, nullptr, true);
    const_cast<gaitora::StateConstant&>(*controller_test::FirstStateMachine(*controller)->m_StateConstantArray[0]).m_MirrorParamID =
        AnimatorStringToHash("Mirror");
    GameObject* card = MakeCard(controller);
    Frames(6);
    EXPECT_NEAR(Art(card)->GetLocalPosition().y, 0.2f, 1e-4f);
    card->QueryComponent<Animator>()->SetBool(AnimatorStringToHash("Mirror"), true);
    Frames(1);
    EXPECT_NEAR(Art(card)->GetLocalPosition().y, 0.2f + kFrame + 0.5f, 1e-4f);
}

TEST_F(AnimatorStateTest, TheClipWritesChildPositionsAndColoursAndHoldsItsEnd)
{
    AnimatorController* controller = MakeController(MakeArrival());
    GameObject* card = MakeCard(controller);
    Frames(15);
    EXPECT_NEAR(Art(card)->GetLocalPosition().y, 0.5f, 1e-4f);
    EXPECT_NEAR(ArtAlpha(card), 0.5f, 1e-4f);
    Frames(30);
    EXPECT_FLOAT_EQ(Art(card)->GetLocalPosition().y, 1.0f);
    EXPECT_FLOAT_EQ(ArtAlpha(card), 1.0f);
    // The root is not animated: a clip writes only what its curves name.
    EXPECT_EQ(card->QueryComponent<Transform>()->GetLocalPosition(), Vector3f(0, 0, 0));
    // A disabled animator writes nothing.
    card->QueryComponent<Animator>()->SetEnabled(false);
    Art(card)->SetLocalPosition(Vector3f(5, 5, 5));
    Frames(2);
    EXPECT_EQ(Art(card)->GetLocalPosition(), Vector3f(5, 5, 5));
}

// Parameters by id through the controller playable: each kind by its own
// operations, bool operations on triggers too, the wrong kind and a missing
// one refused with their statuses (and their messages), nothing without a
// controller.
// A graph a script made, its controller playable bound to the animator through
// an output: a change of a parameter reaches both controllers (the statuses
// or-ed), a read answers from the animator's own.
TEST_F(AnimatorStateTest, ParameterChangesReachTheControllersOfBoundOutputsToo)
{
    AnimatorController* own = MakeController(MakeArrival());
    own->AddParameter("Speed", gaitora::kFloatType);
    AnimatorController* other = MakeController(MakeArrival());
    other->AddParameter("Speed", gaitora::kFloatType);
    other->AddParameter("Count", gaitora::kInt32Type);
    GameObject* card = MakeCard(own, false);
    Animator& animator = *card->QueryComponent<Animator>();
    DirectorManager& director = GetDirectorManager();
    const ScriptGraph driven = DriveFromScriptGraph(other, animator);
    PlayableGraph& graph = driven.graph;
    AnimatorControllerPlayable* made = driven.playable;
    AnimationPlayableOutput* output = driven.output;
    const uint32_t speed = AnimatorStringToHash("Speed"), count = AnimatorStringToHash("Count");
    EXPECT_EQ(animator.SetFloat(speed, 2.5f), Animator::kSucceeded);
    float value = 0.0f;
    EXPECT_EQ(made->GetFloat(speed, value), Animator::kSucceeded);
    EXPECT_EQ(value, 2.5f);
    EXPECT_EQ(animator.GetFloat(speed, value), Animator::kSucceeded);
    EXPECT_EQ(value, 2.5f);
    // Missing from the animator's own controller, set on the other: both statuses.
    EXPECT_EQ(animator.SetInteger(count, 3), Animator::kSucceeded | Animator::kParameterMissing);
    int32_t n = 0;
    EXPECT_EQ(made->GetInteger(count, n), Animator::kSucceeded);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(animator.GetInteger(count, n), Animator::kParameterMissing) << "a read asks the first controller alone";
    output->SetTarget(nullptr);
    EXPECT_EQ(animator.SetFloat(speed, 1.0f), Animator::kSucceeded);
    EXPECT_EQ(made->GetFloat(speed, value), Animator::kSucceeded);
    EXPECT_EQ(value, 2.5f) << "an unbound graph is not reached";
    director.DestroyGraph(graph.GetHandle());
    director.ProcessEvents();
}

TEST_F(AnimatorStateTest, ParametersAreSetAndReadByKindWithTheirStatuses)
{
    AnimatorController* controller = MakeController(MakeArrival());
    controller->AddParameter("Speed", gaitora::kFloatType);
    controller->AddParameter("Count", gaitora::kInt32Type);
    controller->AddParameter("Ready", gaitora::kBoolType);
    GameObject* card = MakeCard(nullptr, false);
    Animator& animator = *card->QueryComponent<Animator>();
    float f = 5.0f;
    EXPECT_EQ(animator.SetFloat(AnimatorStringToHash("Speed"), 1.0f), Animator::kNoBoundOutput);
    EXPECT_EQ(animator.GetFloat(AnimatorStringToHash("Speed"), f), Animator::kNoBoundOutput);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(animator.GetLayerWeight(0), -1.0f);
    animator.SetRuntimeAnimatorController(controller);
    const uint32_t speed = AnimatorStringToHash("Speed"), count = AnimatorStringToHash("Count"), ready = AnimatorStringToHash("Ready"),
                   rest = AnimatorStringToHash("Rest"), missing = AnimatorStringToHash("Missing");
    struct Case
    {
        const char* what;
        int32_t status;
    };
    const Case cases[] = {
        {"float on a float", animator.SetFloat(speed, 2.5f)},
        {"integer on an integer", animator.SetInteger(count, -3)},
        {"bool on a bool", animator.SetBool(ready, true)},
        {"bool on a trigger", animator.SetBool(rest, true)},
        {"trigger on a bool", animator.ResetTrigger(ready)},
        {"float on an integer", animator.SetFloat(count, 1.0f)},
        {"integer on a float", animator.SetInteger(speed, 1)},
        {"bool on a float", animator.SetBool(speed, true)},
        {"a missing name", animator.SetFloat(missing, 1.0f)},
    };
    const int32_t expected[] = {1, 1, 1, 1, 1, 2, 2, 2, 4};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].status, expected[i]) << cases[i].what;
    int32_t n = 0;
    bool b = true;
    EXPECT_EQ(animator.GetFloat(speed, f), Animator::kSucceeded);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(animator.GetInteger(count, n), Animator::kSucceeded);
    EXPECT_EQ(n, -3);
    EXPECT_EQ(animator.GetBool(ready, b), Animator::kSucceeded);
    EXPECT_FALSE(b);
    EXPECT_TRUE(animator.IsTriggerSet(rest));
    EXPECT_EQ(animator.GetInteger(speed, n), Animator::kParameterTypeMismatch);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(animator.GetLayerWeight(0), 1.0f);
    EXPECT_EQ(animator.GetLayerWeight(1), -1.0f);
    {
        TestLogCapture log;
        animator.ReportParameterStatus(Animator::kParameterTypeMismatch, "Count");
        animator.ReportParameterStatus(Animator::kSucceeded | Animator::kParameterMissing, "Both");
        EXPECT_TRUE(log.Contains("Parameter type 'Count' does not match."));
        EXPECT_FALSE(log.Contains("Both"));
    }
    // The trigger set through its bool operation enters its state.
    Frames(1);
    EXPECT_EQ(animator.GetCurrentStateNameHash(), rest);
    AnimatorStateInfo info;
    EXPECT_TRUE(animator.GetAnimatorStateInfo(0, 0, info));
    EXPECT_EQ(info.m_Name, rest);
    EXPECT_FALSE(animator.IsInTransition(0));
    EXPECT_FALSE(animator.GetAnimatorStateInfo(0, 1, info));
}

// A base layer whose state blends five clips (each holds "Art" at its own x)
// by a 2D freeform tree over two float parameters, and a second layer at
// weight 0.5 that fades the art's alpha to 0 over the base's (white) alpha.
TEST_F(AnimatorStateTest, ABlendTreeMixesItsClipsByTheParametersAndALayerBlendsOverTheBase)
{
    AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
    for (int i = 0; i < 5; ++i)
    {
        AnimationClip* clip = Keep(Object::Produce<AnimationClip>());
        ClipVector3Curve position;
        position.path = "Art";
        position.curve = Line(0, Vector3f(float(i), 0, 0), 1, Vector3f(float(i), 0, 0));
        clip->GetPositionCurves().push_back(position);
        controller->AddClip(clip);
    }
    AnimationClip* fade = Keep(Object::Produce<AnimationClip>());
    ClipFloatCurve alpha;
    alpha.path = "Art";
    alpha.attribute = "m_Color.a";
    alpha.classID = kClassSpriteRenderer;
    alpha.curve = Line(0, 0.0f, 1, 0.0f);
    fade->GetFloatCurves().push_back(alpha);
    controller->AddClip(fade);
    controller->AddParameter("X", gaitora::kFloatType);
    controller->AddParameter("Y", gaitora::kFloatType);
    controller->AddBlendTreeState("Move", {0, 1, 2, 3, 4}, {0, 1, 0, -1, 0}, {0, 0, 1, 0, -1}, "X", "Y",
        gaitora::kBlendFreeformCartesian2D, nullptr, true);
    controller->AddLayer("Fade", 0.5f, false);
    controller->AddState("Faded", 5, nullptr, true);
    GameObject* card = MakeCard(controller, false);
    Animator& animator = *card->QueryComponent<Animator>();
    EXPECT_EQ(animator.GetLayerWeight(1), 0.5f);
    struct Case
    {
        float x, y;
        float lowest, highest;
    };
    // On a child: that child alone; between the centre and a child: between their values.
    for (const Case& c : {Case{1, 0, 1, 1}, Case{0, 1, 2, 2}, Case{-1, 0, 3, 3}, Case{0.5f, 0, 0.01f, 0.99f}})
    {
        animator.SetFloat(AnimatorStringToHash("X"), c.x);
        animator.SetFloat(AnimatorStringToHash("Y"), c.y);
        Frames(1);
        const float x = Art(card)->GetLocalPosition().x;
        EXPECT_GE(x, c.lowest - 1e-4f) << c.x << "," << c.y;
        EXPECT_LE(x, c.highest + 1e-4f) << c.x << "," << c.y;
        EXPECT_NEAR(ArtAlpha(card), 0.5f, 1e-5f);
    }
    // Unchanged parameters: the same blend frame after frame.
    const float held = Art(card)->GetLocalPosition().x;
    Frames(2);
    EXPECT_NEAR(Art(card)->GetLocalPosition().x, held, 1e-5f);
    animator.SetLayerWeight(1, 1.0f);
    Frames(1);
    EXPECT_NEAR(ArtAlpha(card), 0.0f, 1e-5f);
    AnimatorStateInfo info;
    ASSERT_TRUE(animator.GetAnimatorStateInfo(1, 0, info));
    EXPECT_EQ(info.m_Name, AnimatorStringToHash("Faded"));
}

// An awoken controller is a user of its clips: a clip whose curves change or
// that goes tells the controller, which forgets a deleted clip in its
// animation set and tells its animators; they start over with what is left.
TEST_F(AnimatorStateTest, ClipChangesAndDeletionsReachTheControllerAndItsAnimators)
{
    AnimationClip* clip = MakeArrival();
    // A clip is a motion; a motion alone is never made.
    EXPECT_TRUE(clip->Is<Motion>());
    EXPECT_TRUE(Motion::GetTypeStatic()->isAbstract);
    AnimatorController* controller = MakeController(clip);
    controller->AwakeFromLoad(kDefaultAwakeFromLoad);
    ASSERT_NE(controller->GetAnimationSet(), nullptr);
    EXPECT_EQ(clip->GetUserCount(), 1u);
    EXPECT_EQ(controller->CopyAnimationClips().size(), 1u);
    controller->RegisterClipUsers();
    EXPECT_EQ(clip->GetUserCount(), 1u);  // each clip once
    GameObject* card = MakeCard(controller, false);
    Animator& animator = *card->QueryComponent<Animator>();
    Frames(3);
    ASSERT_EQ(animator.GetCurrentStateNameHash(), AnimatorStringToHash("Arrive"));
    clip->NotifyCurvesChanged();
    EXPECT_EQ(animator.GetCurrentStateNameHash(), 0u);  // bound again from the start
    Frames(15);
    EXPECT_NEAR(Art(card)->GetLocalPosition().y, 0.5f, 1e-4f);

    const gaitora::AnimationSet& set = *controller->GetAnimationSet()->animationSet;
    ASSERT_EQ(set.m_ClipCount, 1u);
    EXPECT_EQ(set.m_Clips[0].m_Clip, clip);
    DeleteObjectAndUnregister(clip);
    EXPECT_EQ(set.m_Clips[0].m_Clip, nullptr);
    EXPECT_EQ(animator.GetCurrentStateNameHash(), 0u);
    Art(card)->SetLocalPosition(Vector3f(5, 5, 5));
    Frames(2);
    // The clip is gone: the state plays nothing, the art stays where it was put.
    EXPECT_EQ(Art(card)->GetLocalPosition(), Vector3f(5, 5, 5));
}

// The players of a clip share its sampled segments: each reads them at its
// own time, and new curves reach every player once the clip is bound again.
TEST_F(AnimatorStateTest, PlayersOfOneClipSampleItAtTheirOwnTimesAndSeeItsNewCurves)
{
    AnimationClip* clip = MakeArrival();
    AnimatorController* controller = MakeController(clip);
    GameObject* early = MakeCard(controller, false);
    Frames(6);
    GameObject* late = MakeCard(controller, false);
    Frames(9);
    const float earlyY = Art(early)->GetLocalPosition().y, lateY = Art(late)->GetLocalPosition().y;
    EXPECT_NEAR(earlyY - lateY, 6 * kFrame, 1e-4f);
    EXPECT_GT(lateY, 0.0f);
    clip->GetPositionCurves()[0].curve = Line(0, Vector3f(0, 0, 0), 1, Vector3f(0, -2, 0));
    clip->NotifyCurvesChanged();
    Frames(15);
    for (GameObject* card : {early, late})
        EXPECT_NEAR(Art(card)->GetLocalPosition().y, -2.0f * 0.5f, 1e-4f);
}

// State requests: the state is entered at its next evaluation at the time
// asked; -infinity leaves a state already playing alone; unknown layers and
// states are refused with their warnings.
TEST_F(AnimatorStateTest, PlayEntersTheRequestedStateAtItsNextEvaluation)
{
    GameObject* card = MakeCard(MakeController(MakeArrival()), false);
    Animator& animator = *card->QueryComponent<Animator>();
    Frames(3);
    AnimatorControllerPlayable& controller = *animator.GetControllerPlayable();
    animator.Play(AnimatorStringToHash("Spin"), -1, 0.5f);
    Frames(1);
    EXPECT_EQ(animator.GetCurrentStateNameHash(), AnimatorStringToHash("Spin"));
    // Entered at the time asked on the request's frame, as a trigger's state starts at its beginning.
    EXPECT_NEAR(animator.GetCurrentStateTime(), 0.5f, 1e-4f);
    const float before = animator.GetCurrentStateTime();
    animator.Play(AnimatorStringToHash("Spin"), 0, -std::numeric_limits<float>::infinity());
    Frames(1);
    EXPECT_NEAR(animator.GetCurrentStateTime(), before + kFrame, 1e-4f);
    TestLogCapture log;
    EXPECT_FALSE(controller.GotoState(3, AnimatorStringToHash("Spin"), 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(log.Contains("Invalid Layer Index '3'"));
    EXPECT_FALSE(controller.GotoState(-1, AnimatorStringToHash("Nowhere"), 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(log.Contains("Animator.GotoState: State could not be found"));
    Frames(1);
    EXPECT_EQ(animator.GetCurrentStateNameHash(), AnimatorStringToHash("Spin"));
}

// Events in a blend: every clip the tree weights passes its own events; a
// clip the parameters give no weight stays silent.
TEST_F(AnimatorStateTest, EveryWeightedClipOfABlendFiresItsEvents)
{
    AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
    for (int i = 0; i < 3; ++i)
        controller->AddClip(MakeArrival());
    controller->AddParameter("X", gaitora::kFloatType);
    controller->AddParameter("Y", gaitora::kFloatType);
    controller->AddBlendTreeState("Blend", {0, 1, 2}, {0, 1, -1}, {0, 0, 0}, "X", "Y", gaitora::kBlendFreeformCartesian2D, nullptr,
        false);
    GameObject* card = MakeCard(controller);
    Animator& animator = *card->QueryComponent<Animator>();
    // Between the first two clips: both weighted, the third not.
    animator.SetFloat(AnimatorStringToHash("X"), 0.5f);
    Frames(20);
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "Halfway"), 2);
    Frames(15);
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "Arrived"), 2);
}

// A looping walk of 1 s that moves its root 1 forward per pass. With root
// motion the animator's object moves by the frame's delta, whole passes
// included: from normalized time 0.9 to 1.1 about 0.2 forward, not back by
// 0.8 as the curve does; without it the curve is written as it stands.
TEST_F(AnimatorStateTest, RootMotionMovesTheObjectForwardAcrossTheLoop)
{
    AnimationClip* clip = MakeLineClip("Walk", "", Vector3f(0, 0, 1));
    AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
    controller->AddClip(clip);
    controller->AddState("Walk", 0, nullptr, true);
    for (bool apply : {true, false})
    {
        SCOPED_TRACE(apply ? "root motion" : "the curve");
        GameObject* walker = MakeCard(controller, false);
        Animator& animator = *walker->QueryComponent<Animator>();
        animator.SetApplyRootMotion(apply);
        Transform& root = *walker->QueryComponent<Transform>();
        for (int i = 0; i < 9; ++i)
            UpdateAnimators(0.1f);
        EXPECT_NEAR(animator.GetCurrentStateTime(), 0.9f, 1e-5f);
        const float before = root.GetLocalPosition().z;
        EXPECT_NEAR(before, 0.9f, 1e-4f);
        UpdateAnimators(0.1f);
        UpdateAnimators(0.1f);
        EXPECT_NEAR(root.GetLocalPosition().z - before, apply ? 0.2f : -0.8f, 1e-4f);
        if (apply)
        {
            EXPECT_NEAR(animator.GetDeltaPosition().z, 0.1f, 1e-4f);
            EXPECT_NEAR(animator.GetVelocity().z, 1.0f, 1e-3f);
            // Switched off, the next frames' motion is none again.
            animator.SetApplyRootMotion(false);
            for (int i = 0; i < 2; ++i)
            {
                UpdateAnimators(0.1f);
                EXPECT_EQ(animator.GetDeltaPosition(), Vector3f(0, 0, 0)) << i;
                EXPECT_EQ(animator.GetVelocity(), Vector3f(0, 0, 0)) << i;
            }
        }
        else
            EXPECT_EQ(animator.GetDeltaPosition(), Vector3f(0, 0, 0));
    }
}

// A script implementing "OnAnimatorMove" owns the root motion: it gets the
// motion every frame and moves the object by it (here half of it); the system
// applies none, whether apply root motion is set or not, and the root's own
// curve is not written either. A script added while the animator plays takes
// the motion from the next frame.
TEST_F(AnimatorStateTest, AScriptsOnAnimatorMoveOwnsTheRootMotion)
{
    AnimationClip* clip = MakeLineClip("Walk", "", Vector3f(0, 0, 1));
    AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
    controller->AddClip(clip);
    controller->AddState("Walk", 0, nullptr, true);
    struct Case
    {
        const char* name;
        bool apply;
        int framesBefore; // played before the script is added
    };
    const Case cases[] = {
        {"apply root motion set", true, 0},
        {"apply root motion clear", false, 0},
        {"the script added after three frames", false, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* walker = MakeCard(controller, false);
        Animator& animator = *walker->QueryComponent<Animator>();
        animator.SetApplyRootMotion(c.apply);
        for (int i = 0; i < c.framesBefore; ++i)
            UpdateAnimators(0.1f);
        const float start = walker->QueryComponent<Transform>()->GetLocalPosition().z;
        AddScriptComponentForTests(*walker, "AnimatorTest.dll", "AnimatorTest", "Mover");
        AnimatorTest::g_Moves = 0;
        for (int i = 0; i < 9; ++i)
            UpdateAnimators(0.1f);
        EXPECT_EQ(AnimatorTest::g_Moves, 9);
        EXPECT_NEAR(animator.GetDeltaPosition().z, 0.1f, 1e-4f);
        EXPECT_NEAR(walker->QueryComponent<Transform>()->GetLocalPosition().z - start, 0.45f, 1e-4f);
        animator.SetEnabled(false); // out of the next case's frames
    }
}

// An additive layer adds its clip's difference to the clip's first frame
// (its reference pose), by the layer's weight, over the layers below: the
// flat program and the walk of the playables alike.
TEST_F(AnimatorStateTest, AnAdditiveLayerAddsItsClipsDifferenceToItsReferencePose)
{
    for (const float weight : {1.0f, 0.5f})
        for (const bool flat : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "weight " << weight << (flat ? ", flat" : ", walked"));
            AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
            controller->AddClip(MakeLineClip("Rise", "Art", Vector3f(0, 1, 0)));
            // From y 2 to y 3: its difference to its first frame runs from 0 to 1.
            controller->AddClip(MakeLineClip("Lift", "Art", Vector3f(0, 3, 0), Vector3f(0, 2, 0)));
            controller->AddState("Rise", 0, nullptr, true);
            controller->AddLayer("Lift", weight, true);
            controller->AddState("Lift", 1, nullptr, true);
            GameObject* card = MakeCard(controller, false);
            Animator& animator = *card->QueryComponent<Animator>();
            ASSERT_NE(animator.GetControllerPlayable(), nullptr);
            animator.GetControllerPlayable()->SetFlatEvaluation(flat);
            for (int i = 0; i < 5; ++i)
                UpdateAnimators(0.1f);
            EXPECT_NEAR(Art(card)->GetLocalPosition().y, 0.5f + weight * 0.5f, 1e-4f);
        }
}

// An upper layer's root motion blends over the base layer's by the layer's
// weight; an additive layer's does not move the object.
TEST_F(AnimatorStateTest, AnUpperLayersRootMotionBlendsByItsWeight)
{
    struct Case
    {
        const char* name;
        float weight;
        bool additive;
        Vector3f delta; // per frame of 0.1 s
    };
    const Case cases[] = {
        {"an overriding layer at half weight", 0.5f, false, Vector3f(0.05f, 0, 0.05f)},
        {"an overriding layer at full weight", 1.0f, false, Vector3f(0.1f, 0, 0)},
        {"an additive layer", 1.0f, true, Vector3f(0, 0, 0.1f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
        controller->AddClip(MakeLineClip("Walk", "", Vector3f(0, 0, 1)));
        controller->AddClip(MakeLineClip("Strafe", "", Vector3f(1, 0, 0)));
        controller->AddState("Walk", 0, nullptr, true);
        controller->AddLayer("Over", c.weight, c.additive);
        controller->AddState("Strafe", 1, nullptr, true);
        GameObject* walker = MakeCard(controller, false);
        Animator& animator = *walker->QueryComponent<Animator>();
        animator.SetApplyRootMotion(true);
        for (int i = 0; i < 3; ++i)
            UpdateAnimators(0.1f);
        const Vector3f before = walker->QueryComponent<Transform>()->GetLocalPosition();
        UpdateAnimators(0.1f);
        const Vector3f moved = walker->QueryComponent<Transform>()->GetLocalPosition() - before;
        EXPECT_NEAR(moved.x, c.delta.x, 1e-4f);
        EXPECT_NEAR(moved.z, c.delta.z, 1e-4f);
        EXPECT_NEAR(animator.GetDeltaPosition().x, c.delta.x, 1e-4f);
    }
}

// A character controller on the animator's object takes the root motion: it
// moves by the animation's step (sliding as its own moves do, so its velocity
// follows), falls with gravity by the motion's gravity weight, and the animator
// leaves the transform to it. Disabled, it leaves the motion to the animator.
TEST_F(AnimatorStateTest, ACharacterControllerTakesTheRootMotion)
{
    Object* previousPhysics = ManagerInstanceAt(kPhysicsManager);
    PhysicsManager* physics = Object::Produce<PhysicsManager>();
    physics->Reset();
    SetManagerInstance(kPhysicsManager, physics);
    AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
    controller->AddClip(MakeLineClip("Walk", "", Vector3f(0, 0, 1)));
    controller->AddState("Walk", 0, nullptr, true);
    // Frames of 0.1 s on the time manager's clock too (the controller falls by its frame time).
    static double s_Now = 0.0;
    SetTimeSource([] { return s_Now; });
    auto frame = [] {
        s_Now += 0.1;
        GetTimeManager().UpdateFrameTime();
        UpdateAnimators(0.1f);
    };
    frame();
    for (const bool enabled : {true, false})
    {
        SCOPED_TRACE(enabled);
        GameObject* walker = MakeCard(controller, false);
        walker->QueryComponent<Transform>()->SetPosition(Vector3f(0, 10, 0));
        auto* character = static_cast<CharacterController*>(AddComponentByName(*walker, "CharacterController", nullptr));
        ASSERT_NE(character, nullptr);
        character->SetEnabled(enabled);
        ASSERT_EQ(character->GetKitController() != nullptr, enabled);
        Animator& animator = *walker->QueryComponent<Animator>();
        animator.SetApplyRootMotion(true);
        frame();
        const Vector3f before = walker->QueryComponent<Transform>()->GetPosition();
        frame();
        ASSERT_NEAR(GetTimeManager().GetDeltaTime(), 0.1f, 1e-6f);
        const Vector3f moved = walker->QueryComponent<Transform>()->GetPosition() - before;
        EXPECT_NEAR(moved.z, 0.1f, 1e-3f) << "the animation's step";
        if (enabled)
        {
            EXPECT_GT(character->GetVelocity().z, 0.0f) << "moved by the controller";
            EXPECT_LT(moved.y, 0.0f) << "falling";
        }
        else
        {
            EXPECT_EQ(character->GetVelocity().z, 0.0f);
            EXPECT_EQ(moved.y, 0.0f) << "the animator's own move";
        }
        Destroy(walker);
    }
    SetTimeSource(nullptr);
    SetManagerInstance(kPhysicsManager, previousPhysics);
    DeleteObjectAndUnregister(physics);
}

// The passes run as one job per animator: with 8 workers the scene and the
// events come out as with none, for a multi-threaded controller and for one
// whose state machines step on the main thread. Cards that only move (whose
// jobs take their passes' ends) run in the batch between the others.
TEST_F(AnimatorStateTest, ZeroAndEightWorkersGiveTheSameFrames)
{
    AnimatorController* moving = Keep(Object::Produce<AnimatorController>());
    moving->AddClip(MakeLineClip("Rise", "Art", Vector3f(0, 1, 0)));
    moving->AddState("Rise", 0, nullptr, true);
    for (const bool multiThreaded : {true, false})
    {
        SCOPED_TRACE(multiThreaded);
        AnimatorController* controller = MakeController(MakeArrival());
        controller->SetMultiThreadedStateMachine(multiThreaded);
        auto run = [&]() {
            g_Calls.clear();
            std::vector<GameObject*> cards;
            std::vector<GameObject*> all;
            for (int i = 0; i < 24; ++i)
            {
                cards.push_back(MakeCard(controller));
                all.push_back(cards.back());
                if (i % 2 == 0)
                    all.push_back(MakeCard(moving, false));
            }
            // The transforms written reach the change dispatch of the hierarchy.
            TransformChangeDispatch& dispatch = *GetTransformChangeDispatch();
            TransformChangeSystemHandle watcher = WatchArt("animated", all.data(), all.size());
            std::vector<size_t> changes;
            dynamic_array<TransformAccess> changed(kMemTempAlloc);
            std::vector<float> frames;
            for (int f = 0; f < 40; ++f)
            {
                if (f == 1)
                {
                    EXPECT_EQ(!multiThreaded, cards[0]->QueryComponent<Animator>()->GetControllerPlayable()->StepsOnMainThread());
                }
                if (f == 5)
                    for (size_t i = 0; i < cards.size(); i += 3)
                        cards[i]->QueryComponent<Animator>()->SetTrigger(AnimatorStringToHash("Spin"));
                UpdateAnimators(kFrame);
                changes.push_back(dispatch.GetChangedTransforms(watcher, changed));
                for (GameObject* card : all)
                {
                    frames.push_back(Art(card)->GetLocalPosition().y);
                    frames.push_back(ArtAlpha(card));
                }
            }
            dispatch.UnregisterSystem(watcher);
            for (GameObject* card : all)
                DestroyObjectHighLevel(card);
            EXPECT_NE(std::count(changes.begin(), changes.end(), all.size()), 0);
            return std::make_pair(frames, g_Calls);
        };
        ScopedJobWorkers queue;
        queue.Use(0);
        const auto alone = run();
        queue.Use(8);
        const auto workers = run();
        EXPECT_EQ(alone.first, workers.first);
        EXPECT_EQ(alone.second, workers.second);
        EXPECT_FALSE(alone.second.empty());
    }
}

// Animators that only move their transforms end both passes in their jobs;
// the hierarchies those jobs changed still reach the change dispatch every
// frame, with workers or without.
TEST_F(AnimatorStateTest, TransformsTheJobsWroteReachTheChangeDispatchEveryFrame)
{
    AnimatorController* moving = Keep(Object::Produce<AnimatorController>());
    moving->AddClip(MakeLineClip("Rise", "Art", Vector3f(0, 1, 0)));
    moving->AddState("Rise", 0, nullptr, true);
    ScopedJobWorkers queue;
    for (const int workers : {0, 8})
    {
        SCOPED_TRACE(workers);
        queue.Use(workers);
        std::vector<GameObject*> cards;
        for (int i = 0; i < 12; ++i)
            cards.push_back(MakeCard(moving, false));
        TransformChangeDispatch& dispatch = *GetTransformChangeDispatch();
        TransformChangeSystemHandle watcher = WatchArt("moved", cards.data(), cards.size());
        dynamic_array<TransformAccess> changed(kMemTempAlloc);
        for (int f = 0; f < 6; ++f)
        {
            UpdateAnimators(kFrame);
            EXPECT_EQ(dispatch.GetChangedTransforms(watcher, changed), cards.size()) << "frame " << f;
        }
        EXPECT_NEAR(Art(cards[0])->GetLocalPosition().y, 6.0f * kFrame, 1e-5f);
        dispatch.UnregisterSystem(watcher);
        for (GameObject* card : cards)
            DestroyObjectHighLevel(card);
    }
}

// The process pass goes by the flat program of the controller's clips where
// it can and walks the playables elsewhere. Two animators of one controller,
// one of them walking, show the same scene frame by frame: blends, layers
// over and added to the base, transitions begun, ended and taken back
// mid-way, rotations, scales, properties and root motion; Euler rotations
// and additive layers leave every frame to the walk.
TEST_F(AnimatorStateTest, TheFlatProgramAndThePlayableWalkGiveTheSameFrames)
{
    struct Parts
    {
        bool turn = false;
        bool scale = false;
        bool alpha = false;
        bool euler = false;
        bool root = false;
    };
    // A clip of 1 s moving "Art" between ends set by `seed`, with the parts asked for.
    auto clip = [&](int seed, Parts parts) {
        AnimationClip* made = MakeLineClip("Part", "Art", Vector3f(0.3f * float(seed), 1.0f - 0.2f * float(seed), 0.5f));
        const float angle = 0.4f * float(seed + 1);
        if (parts.turn)
        {
            ClipQuaternionCurve turn;
            turn.path = "Art";
            KeyframeTpl<Quaternionf> keys[] = {KeyframeTpl<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)),
                KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0, std::sin(angle), 0, std::cos(angle)))};
            turn.curve.Assign(keys, keys + 2);
            made->GetRotationCurves().push_back(turn);
        }
        if (parts.euler)
        {
            ClipVector3Curve euler;
            euler.path = "Art";
            euler.curve = Line(0, Vector3f(0, 0, 0), 1, Vector3f(10.0f * float(seed), 45, 0));
            made->GetEulerCurves().push_back(euler);
        }
        if (parts.scale)
        {
            ClipVector3Curve scale;
            scale.path = "Art";
            scale.curve = Line(0, Vector3f(1, 1, 1), 1, Vector3f(1.0f + 0.1f * float(seed), 1, 2));
            made->GetScaleCurves().push_back(scale);
        }
        if (parts.alpha)
        {
            ClipFloatCurve alpha;
            alpha.path = "Art";
            alpha.attribute = "m_Color.a";
            alpha.classID = kClassSpriteRenderer;
            alpha.curve = Line(0, 0.1f * float(seed), 1, 1.0f);
            made->GetFloatCurves().push_back(alpha);
        }
        if (parts.root)
        {
            ClipVector3Curve walk;
            walk.path = "";
            walk.curve = Line(0, Vector3f(0, 0, 0), 1, Vector3f(0, 0, 1.0f + float(seed)));
            made->GetPositionCurves().push_back(walk);
        }
        return made;
    };
    auto controllerOf = [&](const std::vector<AnimationClip*>& clips) {
        AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
        for (AnimationClip* c : clips)
            controller->AddClip(c);
        controller->AddParameter("X", gaitora::kFloatType);
        controller->AddParameter("Y", gaitora::kFloatType);
        controller->AddParameter("Go", gaitora::kBoolType);
        return controller;
    };
    auto tree = [](AnimatorController* controller, const char* name, int first) {
        controller->AddBlendTreeState(name, {first, first + 1, first + 2, first + 3, first + 4}, {0, 1, 0, -1, 0}, {0, 0, 1, 0, -1}, "X",
            "Y", gaitora::kBlendFreeformCartesian2D, nullptr, true);
    };
    const Parts all{true, true, true, false, false};
    struct Case
    {
        const char* name;
        std::function<AnimatorController*()> make;
        bool rootMotion;
        // Whether frames go by the flat program, and fuse its layers.
        bool flat;
        bool whole = false;
    };
    const Case cases[] = {
        {"a blend tree of like clips under a layer",
            [&] {
                std::vector<AnimationClip*> clips;
                for (int i = 0; i < 6; ++i)
                    clips.push_back(clip(i, all));
                AnimatorController* c = controllerOf(clips);
                tree(c, "Move", 0);
                c->AddLayer("Over", 0.5f, false);
                c->AddState("Over", 5, nullptr, true);
                return c;
            },
            false, true, true},
        {"a blend tree in each layer",
            [&] {
                std::vector<AnimationClip*> clips;
                for (int i = 0; i < 10; ++i)
                    clips.push_back(clip(i, all));
                AnimatorController* c = controllerOf(clips);
                tree(c, "Move", 0);
                c->AddLayer("Over", 0.5f, false);
                tree(c, "Wave", 5);
                return c;
            },
            false, true, true},
        {"a blend tree of clips animating different parts",
            [&] {
                AnimatorController* c = controllerOf({clip(0, Parts{}), clip(1, Parts{true, false, false, false, false}),
                    clip(2, Parts{false, true, true, false, false}), clip(3, all), clip(4, Parts{true, false, true, false, false})});
                tree(c, "Move", 0);
                return c;
            },
            false, true},
        {"transitions between a clip and a blend tree",
            [&] {
                std::vector<AnimationClip*> clips;
                for (int i = 0; i < 6; ++i)
                    clips.push_back(clip(i, i % 2 == 0 ? all : Parts{true, false, false, false, false}));
                AnimatorController* c = controllerOf(clips);
                c->AddState("Still", 5, nullptr, true);
                tree(c, "Move", 0);
                c->AddTransition("Still", "Move", "Go", gaitora::kConditionIf, 0, 0.5f);
                c->AddTransition("Move", "Still", "Go", gaitora::kConditionIfNot, 0, 0.3f);
                return c;
            },
            false, true},
        {"an additive layer over a base",
            [&] {
                AnimatorController* c = controllerOf({clip(0, all), clip(1, all)});
                c->AddState("Base", 0, nullptr, true);
                c->AddLayer("Added", 0.6f, true);
                c->AddState("Added", 1, nullptr, true);
                return c;
            },
            false, false},
        {"root motion",
            [&] {
                AnimatorController* c = controllerOf({clip(0, Parts{true, false, false, false, true}), clip(1, Parts{false, false, false, false, true})});
                c->AddState("Walk", 0, nullptr, true);
                c->AddState("Run", 1, nullptr, true);
                c->AddTransition("Walk", "Run", "Go", gaitora::kConditionIf, 0, 0.4f);
                return c;
            },
            true, true},
        {"Euler rotations",
            [&] {
                AnimatorController* c = controllerOf({clip(0, Parts{false, false, false, true, false})});
                c->AddState("Spin", 0, nullptr, true);
                return c;
            },
            false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimatorController* controller = c.make();
        GameObject* cards[2] = {MakeCard(controller, false), MakeCard(controller, false)};
        Animator* animators[2];
        for (int i = 0; i < 2; ++i)
        {
            animators[i] = cards[i]->QueryComponent<Animator>();
            animators[i]->SetApplyRootMotion(c.rootMotion);
            ASSERT_NE(animators[i]->GetControllerPlayable(), nullptr);
        }
        animators[1]->GetControllerPlayable()->SetFlatEvaluation(false);
        int flatFrames = 0;
        for (int frame = 0; frame < 60; ++frame)
        {
            // The parameters move the blend, start and take back the transitions, and the layer's weight changes.
            for (Animator* animator : animators)
            {
                animator->SetFloat(AnimatorStringToHash("X"), 0.9f * std::cos(0.21f * float(frame)));
                animator->SetFloat(AnimatorStringToHash("Y"), 0.7f * std::sin(0.13f * float(frame)));
                animator->SetBool(AnimatorStringToHash("Go"), (frame >= 5 && frame < 12) || frame >= 30);
                if (frame == 40)
                    animator->SetLayerWeight(1, 1.0f);
                if (frame == 50)
                    animator->SetLayerWeight(1, 0.0f);
            }
            UpdateAnimators(kFrame);
            flatFrames += animators[0]->GetControllerPlayable()->LastEvaluationWasFlat() ? 1 : 0;
            EXPECT_FALSE(animators[1]->GetControllerPlayable()->LastEvaluationWasFlat());
            Transform* roots[2] = {cards[0]->QueryComponent<Transform>(), cards[1]->QueryComponent<Transform>()};
            const Vector3f p[2] = {Art(cards[0])->GetLocalPosition(), Art(cards[1])->GetLocalPosition()};
            const Quaternionf q[2] = {Art(cards[0])->GetLocalRotation(), Art(cards[1])->GetLocalRotation()};
            const Vector3f s[2] = {Art(cards[0])->GetLocalScale(), Art(cards[1])->GetLocalScale()};
            const Vector3f r[2] = {roots[0]->GetLocalPosition(), roots[1]->GetLocalPosition()};
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(p[0][k], p[1][k], 1e-5f) << "frame " << frame;
                EXPECT_NEAR(s[0][k], s[1][k], 1e-5f) << "frame " << frame;
                EXPECT_NEAR(r[0][k], r[1][k], 1e-5f) << "frame " << frame;
            }
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(q[0][k], q[1][k], 1e-5f) << "frame " << frame;
            EXPECT_NEAR(ArtAlpha(cards[0]), ArtAlpha(cards[1]), 1e-5f) << "frame " << frame;
        }
        EXPECT_EQ(flatFrames, c.flat ? 60 : 0);
        // Like clips in every layer, none in a transition: the layers are fused.
        const uint32_t whole = animators[0]->GetControllerPlayable()->WholeFlatEvaluationCount();
        if (c.whole)
        {
            EXPECT_EQ(whole, 60u);
        }
        else if (!c.flat)
        {
            EXPECT_EQ(whole, 0u);
        }
        EXPECT_EQ(animators[1]->GetControllerPlayable()->WholeFlatEvaluationCount(), 0u);
        for (GameObject* card : cards)
            DestroyObjectHighLevel(card);
    }
}

// The flat program reads its clips' value pairs from the animation set, one
// copy for every animator of it; each animator takes those below its own
// value counts. Animators of two controllers, or of one controller over two
// hierarchy layouts (a constant transform the scene already has is dropped on
// one card, so its values are fewer), run in the same frames, each beside a
// twin evaluated by the walk.
TEST_F(AnimatorStateTest, AnimatorsOfOneSetShareItsValuePairsAndEachReadsItsOwnValues)
{
    // A clip of 1 s moving "Art" (and, asked for, turning and scaling it), with
    // "Other" held at scale 2 by a constant curve.
    auto clip = [&](int seed, bool more) {
        AnimationClip* made = MakeLineClip("Part", "Art", Vector3f(0.3f * float(seed), 1.0f - 0.2f * float(seed), 0.5f));
        ClipVector3Curve held;
        held.path = "Other";
        held.curve = Line(0, Vector3f(2, 2, 2), 1, Vector3f(2, 2, 2));
        made->GetScaleCurves().push_back(held);
        if (more)
        {
            ClipVector3Curve scale;
            scale.path = "Art";
            scale.curve = Line(0, Vector3f(1, 1, 1), 1, Vector3f(1.0f + 0.1f * float(seed), 1, 2));
            made->GetScaleCurves().push_back(scale);
            ClipFloatCurve alpha;
            alpha.path = "Art";
            alpha.attribute = "m_Color.a";
            alpha.classID = kClassSpriteRenderer;
            alpha.curve = Line(0, 0.1f * float(seed), 1, 1.0f);
            made->GetFloatCurves().push_back(alpha);
        }
        return made;
    };
    auto controllerOf = [&](bool more) {
        AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
        for (int i = 0; i < 6; ++i)
            controller->AddClip(clip(i, more));
        controller->AddParameter("X", gaitora::kFloatType);
        controller->AddParameter("Y", gaitora::kFloatType);
        controller->AddBlendTreeState("Move", {0, 1, 2, 3, 4}, {0, 1, 0, -1, 0}, {0, 0, 1, 0, -1}, "X", "Y",
            gaitora::kBlendFreeformCartesian2D, nullptr, true);
        controller->AddLayer("Over", 0.5f, false);
        controller->AddState("Over", 5, nullptr, true);
        return controller;
    };
    struct Card
    {
        int controller;
        // The scene's scale of "Other": at 2 the constant binding is dropped.
        float otherScale;
    };
    struct Case
    {
        const char* name;
        std::vector<Card> cards;
        // Whether the cards' value counts differ.
        bool countsDiffer;
    };
    const Case cases[] = {
        {"two controllers with other values", {{0, 1.0f}, {1, 1.0f}}, true},
        {"one controller over two hierarchy layouts", {{0, 2.0f}, {0, 1.0f}}, true},
        {"one controller, one layout", {{1, 1.0f}, {1, 1.0f}}, false},
    };
    AnimatorController* controllers[2] = {controllerOf(false), controllerOf(true)};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Per card its twin that walks the playables.
        std::vector<GameObject*> flat, walk;
        for (const Card& card : c.cards)
            for (std::vector<GameObject*>* side : {&flat, &walk})
            {
                // The card's scene is whole before its controller binds to it.
                GameObject* made = MakeCard(nullptr, false);
                const char* components[] = {"Transform"};
                GameObject& other = CreateGameObject("Other", components, 1);
                Transform& t = *other.QueryComponent<Transform>();
                t.SetParent(made->QueryComponent<Transform>(), Transform::kLocalPositionStays);
                t.SetLocalScale(Vector3f(card.otherScale, card.otherScale, card.otherScale));
                made->QueryComponent<Animator>()->SetRuntimeAnimatorController(controllers[card.controller]);
                ASSERT_NE(made->QueryComponent<Animator>()->GetControllerPlayable(), nullptr);
                side->push_back(made);
            }
        for (GameObject* card : walk)
            card->QueryComponent<Animator>()->GetControllerPlayable()->SetFlatEvaluation(false);
        auto valueCount = [](GameObject* card) {
            const ControllerBindings* b = card->QueryComponent<Animator>()->GetGenericBindings();
            return b != nullptr && b->values != nullptr && b->values->values != nullptr ? b->values->values->m_ValueArray.count : 0u;
        };
        EXPECT_EQ(valueCount(flat[0]) != valueCount(flat[1]), c.countsDiffer);
        for (int frame = 0; frame < 30; ++frame)
        {
            for (std::vector<GameObject*>* side : {&flat, &walk})
                for (GameObject* card : *side)
                {
                    card->QueryComponent<Animator>()->SetFloat(AnimatorStringToHash("X"), 0.9f * std::cos(0.21f * float(frame)));
                    card->QueryComponent<Animator>()->SetFloat(AnimatorStringToHash("Y"), 0.7f * std::sin(0.13f * float(frame)));
                }
            UpdateAnimators(kFrame);
            for (size_t i = 0; i < flat.size(); ++i)
            {
                SCOPED_TRACE(i);
                EXPECT_TRUE(flat[i]->QueryComponent<Animator>()->GetControllerPlayable()->LastEvaluationWasFlat()) << frame;
                const Vector3f p[2] = {Art(flat[i])->GetLocalPosition(), Art(walk[i])->GetLocalPosition()};
                const Vector3f s[2] = {Art(flat[i])->GetLocalScale(), Art(walk[i])->GetLocalScale()};
                Transform* others[2] = {flat[i]->QueryComponent<Transform>()->FindRelativeTransformWithPath("Other"),
                    walk[i]->QueryComponent<Transform>()->FindRelativeTransformWithPath("Other")};
                for (int k = 0; k < 3; ++k)
                {
                    EXPECT_NEAR(p[0][k], p[1][k], 1e-5f) << "frame " << frame;
                    EXPECT_NEAR(s[0][k], s[1][k], 1e-5f) << "frame " << frame;
                    EXPECT_NEAR(others[0]->GetLocalScale()[k], 2.0f, 1e-5f) << "frame " << frame;
                    EXPECT_NEAR(others[1]->GetLocalScale()[k], 2.0f, 1e-5f) << "frame " << frame;
                }
                EXPECT_NEAR(ArtAlpha(flat[i]), ArtAlpha(walk[i]), 1e-5f) << "frame " << frame;
            }
        }
        for (std::vector<GameObject*>* side : {&flat, &walk})
            for (GameObject* card : *side)
                DestroyObjectHighLevel(card);
    }
}

// A layer that stays in its state with the same parameters steps only its
// times; a change on such a frame (a parameter, a trigger, a request, a layer
// weight) must give what a full step gives. Each case makes its change after
// steady frames, on a card with the steady steps and on one without.
TEST_F(AnimatorStateTest, ASteadyStepSeesEveryChangeAFullStepSees)
{
    AnimatorController* controller = MakeSteadyStepController(true);

    const uint32_t moveHash = AnimatorStringToHash("Move");
    const uint32_t stillHash = AnimatorStringToHash("Still");
    struct Case
    {
        const char* name;
        std::function<void(Animator&)> change;
        // The base layer's state a few frames after the change.
        uint32_t state;
    };
    const Case cases[] = {
        {"a blend parameter moves", [](Animator& a) { a.SetFloat(AnimatorStringToHash("X"), -0.6f); }, moveHash},
        {"a parameter no state reads", [](Animator& a) { a.SetFloat(AnimatorStringToHash("Unread"), 3.0f); }, moveHash},
        {"a bool starts a transition", [](Animator& a) { a.SetBool(AnimatorStringToHash("Go"), true); }, stillHash},
        {"a trigger enters its state from any state", [](Animator& a) { a.SetTrigger(AnimatorStringToHash("Spin")); },
            AnimatorStringToHash("Spin")},
        {"a request for another state", [&](Animator& a) { a.Play(stillHash, 0, 0.25f); }, stillHash},
        {"a request for the playing state at another time", [&](Animator& a) { a.Play(moveHash, 0, 0.7f); }, moveHash},
        {"the over layer's weight", [](Animator& a) { a.SetLayerWeight(1, 0.9f); }, moveHash},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* cards[2];
        Animator* animators[2];
        MakeTwinCards(controller, cards, animators);
        if (HasFatalFailure())
            return;
        int steady[2] = {0, 0};
        for (int frame = 0; frame < 30; ++frame)
        {
            if (frame == 20)
                for (Animator* animator : animators)
                    c.change(*animator);
            UpdateAnimators(kFrame);
            for (int layer = 0; layer < 2; ++layer)
            {
                steady[layer] += frame < 20 && animators[0]->GetControllerPlayable()->LastStepWasSteady(layer) ? 1 : 0;
                EXPECT_FALSE(animators[1]->GetControllerPlayable()->LastStepWasSteady(layer));
            }
            ExpectTwinsAlike(cards, animators, frame);
        }
        // The frames before the change went by steady steps.
        EXPECT_GE(steady[0], 17);
        EXPECT_GE(steady[1], 17);
        EXPECT_EQ(animators[0]->GetCurrentStateNameHash(), c.state);
        for (GameObject* card : cards)
            DestroyObjectHighLevel(card);
    }
}

// With no transition to test, a steady frame moves the layers' times alone
// from one record per layer; whatever may change a step (a parameter, even
// one written in place, a request, new bindings, the switch) must bring the
// full step back on that frame, and every frame must give what full steps give.
TEST_F(AnimatorStateTest, AStepOfTheTimesAloneSeesEveryChangeAFullStepSees)
{
    AnimatorController* controller = MakeSteadyStepController(false);

    const uint32_t moveHash = AnimatorStringToHash("Move");
    const uint32_t stillHash = AnimatorStringToHash("Still");
    struct Case
    {
        const char* name;
        std::function<void(Animator&)> change;
        // Whether the frame of the change must take the full step.
        bool full;
        uint32_t state;
    };
    const auto writeInPlace = [](Animator& a) {
        AnimatorControllerPlayable& playable = *a.GetControllerPlayable();
        uint32_t slot = 0;
        ASSERT_TRUE(playable.FindParameter(AnimatorStringToHash("Y"), gaitora::kFloatType, slot));
        playable.GetParameters()->m_FloatValues[slot] = -0.4f;
    };
    const Case cases[] = {
        {"a blend parameter moves", [](Animator& a) { a.SetFloat(AnimatorStringToHash("X"), -0.6f); }, true, moveHash},
        {"a blend parameter written in place", writeInPlace, true, moveHash},
        {"a parameter no state reads", [](Animator& a) { a.SetFloat(AnimatorStringToHash("Unread"), 3.0f); }, true, moveHash},
        {"a request for another state", [&](Animator& a) { a.Play(stillHash, 0, 0.25f); }, true, stillHash},
        {"a request for the playing state at another time", [&](Animator& a) { a.Play(moveHash, 0, 0.7f); }, true, moveHash},
        {"the over layer's request", [](Animator& a) { a.Play(AnimatorStringToHash("Over"), 1, 0.5f); }, true, moveHash},
        {"the bindings made again", [](Animator& a) { a.OnOverrideClipsChanged(); }, true, moveHash},
        {"the over layer's weight", [](Animator& a) { a.SetLayerWeight(1, 0.9f); }, false, moveHash},
        {"the steady steps switched off", [](Animator& a) { a.GetControllerPlayable()->SetSteadySteps(false); }, true, moveHash},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* cards[2];
        Animator* animators[2];
        MakeTwinCards(controller, cards, animators);
        if (HasFatalFailure())
            return;
        int timesOnly = 0;
        for (int frame = 0; frame < 30; ++frame)
        {
            if (frame == 20)
                for (Animator* animator : animators)
                    c.change(*animator);
            UpdateAnimators(kFrame);
            const bool alone = animators[0]->GetControllerPlayable()->LastStepMovedTimesOnly();
            EXPECT_FALSE(animators[1]->GetControllerPlayable()->LastStepMovedTimesOnly());
            timesOnly += frame < 20 && alone ? 1 : 0;
            if (frame == 20 && c.full)
            {
                EXPECT_FALSE(alone);
            }
            ExpectTwinsAlike(cards, animators, frame);
        }
        // The frames before the change moved the times alone, and do again
        // once the change is behind (unless the steady steps are off).
        EXPECT_GE(timesOnly, 16);
        EXPECT_EQ(animators[0]->GetControllerPlayable()->LastStepMovedTimesOnly(), std::string(c.name) != "the steady steps switched off");
        EXPECT_EQ(animators[0]->GetCurrentStateNameHash(), c.state);
        for (GameObject* card : cards)
            DestroyObjectHighLevel(card);
    }
}

// Animators nested in one hierarchy write it one after the other, those
// alone on theirs at the end of their own evaluation: with and without job
// workers every card ends where a card alone would.
TEST_F(AnimatorStateTest, AnimatorsSharingAHierarchyWriteAsAnimatorsAlone)
{
    AnimatorController* controller = MakeController(MakeArrival());
    ScopedJobWorkers queue;
    for (const int workers : {0, 8})
    {
        SCOPED_TRACE(workers);
        queue.Use(workers);
        GameObject* alone = MakeCard(controller, false);
        GameObject* outer = MakeCard(controller, false);
        GameObject* inner = MakeCard(controller, false);
        inner->QueryComponent<Transform>()->SetParent(outer->QueryComponent<Transform>(), Transform::kLocalPositionStays);
        for (int f = 0; f < 12; ++f)
        {
            UpdateAnimators(kFrame);
            const float y = Art(alone)->GetLocalPosition().y;
            EXPECT_GT(y, 0.0f);
            EXPECT_EQ(Art(outer)->GetLocalPosition().y, y) << f;
            EXPECT_EQ(Art(inner)->GetLocalPosition().y, y) << f;
        }
        DestroyObjectHighLevel(outer);
        DestroyObjectHighLevel(alone);
    }
}

// A skinned mesh asks the module for its bones' indices in the animator's
// skeleton (the generic rig's: one root node, name 0): only an animator whose
// hierarchy is optimised away answers.
TEST_F(AnimatorStateTest, SkinBonesAreFoundInTheSkeletonOfAnAnimatorWithoutHierarchy)
{
    const bool started = IsAnimationModuleInitialized();
    InitializeAnimationModule();
    IAnimation* module = GetAnimationInterface();
    ASSERT_NE(module, nullptr);
    GameObject* card = MakeCard(MakeController(MakeArrival()), false);
    Animator& animator = *card->QueryComponent<Animator>();
    const uint32_t names[] = {0u, 0u, 77u, 0u};
    struct Case
    {
        bool hierarchy;
        uint32_t count;
        bool found;
        std::vector<int32_t> indices;
        bool logs;
    } cases[] = {
        {true, 1, false, {9, 9, 9, 9}, false},
        {false, 0, true, {9, 9, 9, 9}, false},
        {false, 2, true, {0, 0, 9, 9}, false},
        {false, 4, false, {0, 0, -1, 9}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        animator.SetHasTransformHierarchy(c.hierarchy);
        animator.SetRuntimeAnimatorController(animator.GetRuntimeAnimatorController());
        std::vector<int32_t> indices(4, 9);
        TestLogCapture log;
        EXPECT_EQ(module->GetSkeletonIndicesFromHashes(animator, names, c.count, indices.data()), c.found);
        EXPECT_EQ(indices, c.indices);
        EXPECT_EQ(log.Contains("The input bones do not match the skeleton of the Avatar(NULL)."), c.logs);
    }
    if (!started)
        CleanupAnimationModule();
}

// A looping clip whose values rise from 0 to 1: blending its loop adds
// phase x (start - stop), so it ends where it starts; the root's values (the
// update pass's) do the same through the clip's stored start and stop root.
// A clip's build measures its root's average speeds: a quarter turn a second
// about the vertical with a step forward, the turn's sign flipped by the
// mirror, the chosen axes' speed left out, nothing for equal start and stop.
TEST_F(AnimatorStateTest, AClipsBuildMeasuresItsRootsAverageSpeeds)
{
    const struct
    {
        bool mirror, flatXZ;
        float stop;
        float angular, forward;
    } cases[] = {
        {false, false, 1.0f, 1.5707964f, 1.0f},
        {true, false, 1.0f, -1.5707964f, 1.0f},
        {false, true, 1.0f, 1.5707964f, 0.0f},
        {false, false, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(&c - cases));
        // The body root's curves (the animator's own values), keyed every tenth of a second.
        AnimationClip* clip = Keep(Object::Produce<AnimationClip>());
        const char* names[] = {"RootQ.x", "RootQ.y", "RootQ.z", "RootQ.w", "RootT.z"};
        for (int k = 0; k < 5; ++k)
        {
            ClipFloatCurve curve;
            curve.path = "";
            curve.attribute = names[k];
            curve.classID = kClassAnimator;
            std::vector<KeyframeTpl<float>> keys;
            for (int i = 0; i <= 10; ++i)
            {
                const float t = 0.1f * float(i), half = 0.25f * 3.14159265f * t;
                const float values[] = {0.0f, std::sin(half), 0.0f, std::cos(half), t};
                keys.push_back(KeyframeTpl<float>(t, values[k]));
            }
            curve.curve.Assign(keys.data(), keys.data() + keys.size());
            curve.curve.SetLinearSlopes();
            clip->GetFloatCurves().push_back(curve);
        }
        AnimationClipSettings settings;
        settings.m_Mirror = c.mirror;
        settings.m_LoopBlendPositionXZ = c.flatXZ;
        settings.m_StopTime = c.stop;
        clip->SetAnimationClipSettings(settings);
        clip->EnsureMuscleClip();
        const float angular = clip->GetAverageAngularSpeed();
        EXPECT_TRUE(std::isfinite(angular));
        EXPECT_NEAR(angular, c.angular, 0.02f);
        // The step is seen from the turning root: a little under its metre a second.
        const Vector3f speed = clip->GetAverageSpeed();
        const float length = std::sqrt(speed.x * speed.x + speed.y * speed.y + speed.z * speed.z);
        EXPECT_NEAR(length, c.forward, c.forward > 0.0f ? 0.15f : 1e-6f);
        if (c.flatXZ)
        {
            EXPECT_EQ(speed.x, 0.0f);
            EXPECT_EQ(speed.z, 0.0f);
        }
    }
}

TEST_F(AnimatorStateTest, ALoopBlendedClipEndsWhereItStarts)
{
    for (const bool blend : {false, true})
    {
        SCOPED_TRACE(blend ? "loop blend" : "plain loop");
        AnimationClip* clip = Keep(Object::Produce<AnimationClip>());
        for (const char* path : {"Art", ""})
        {
            ClipVector3Curve position;
            position.path = path;
            position.curve = Line(0, Vector3f(0, 0, 0), 1, Vector3f(0, 1, 0));
            clip->GetPositionCurves().push_back(position);
        }
        AnimationClipSettings settings;
        settings.m_LoopTime = true;
        settings.m_LoopBlend = blend;
        clip->SetAnimationClipSettings(settings);
        AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
        controller->AddClip(clip);
        controller->AddState("Rise", 0, nullptr, true);
        GameObject* card = MakeCard(controller, false);
        for (int i = 0; i < 5; ++i)
            UpdateAnimators(0.1f);
        EXPECT_NEAR(Art(card)->GetLocalPosition().y, blend ? 0.0f : 0.5f, 1e-4f);

        // The root's triple as the update pass leaves it, from the clip playable alone.
        PPtr<AnimationClip> reference(clip);
        BoundClips bound(&reference, 1, *card->QueryComponent<Transform>());
        ASSERT_NE(bound.bindings, nullptr);
        ASSERT_GE(bound.bindings->rootPositionIndex, 0);
        bound.input.m_RootMotionUsed = 1;
        AnimationClipPlayable playable(clip);
        playable.SetClipIndex(0);
        playable.AllocateBindings(bound.dataSet);
        playable.SetClipTimes(1.4f, 1.5f, true, false);
        playable.ProcessRootMotion(bound.constant, bound.input, *bound.output);
        EXPECT_NEAR(bound.output->m_Values->m_PositionValues[size_t(bound.bindings->rootPositionIndex)].y, blend ? 0.0f : 0.5f, 1e-4f);
    }
}

// The gravity weight of a clip's root motion: its "GravityWeight" curve when
// the update pass evaluates it (the pass then also leaves the curve's value
// among its values, with or without root motion); else, for a humanoid, the
// clip's settings (gravity acts when its height is baked into the pose); else
// full gravity for a rig with a human description or without a root-motion
// bone, and the settings for one whose root motion comes from a bone.
TEST_F(AnimatorStateTest, AClipsGravityWeightComesFromItsCurveElseItsRigAndSettings)
{
    enum Rig
    {
        kNoAvatar,
        kHumanDescription,
        kNoRootMotionBone,
        kRootMotionBone
    };
    struct Case
    {
        const char* name;
        float curve; // -1 without a "GravityWeight" curve
        bool heightBaked;
        bool humanoid;
        Rig rig;
        bool evaluated; // the pass's gravity byte
        float expected;
    };
    const Case cases[] = {
        {"the curve", 0.25f, false, false, kRootMotionBone, true, 0.25f},
        {"a humanoid's curve", 0.75f, false, true, kHumanDescription, true, 0.75f},
        {"the curve, not evaluated: the settings", 0.25f, false, false, kRootMotionBone, false, 0.0f},
        {"humanoid, height baked", -1.0f, true, true, kHumanDescription, true, 1.0f},
        {"humanoid, height moving", -1.0f, false, true, kHumanDescription, true, 0.0f},
        {"humanoid data without an avatar", -1.0f, false, true, kNoAvatar, true, 0.0f},
        {"generic without an avatar", -1.0f, false, false, kNoAvatar, true, 1.0f},
        {"generic with a human description", -1.0f, false, false, kHumanDescription, true, 1.0f},
        {"generic without a root-motion bone", -1.0f, false, false, kNoRootMotionBone, true, 1.0f},
        {"root-motion bone, height moving", -1.0f, false, false, kRootMotionBone, true, 0.0f},
        {"root-motion bone, height baked", -1.0f, true, false, kRootMotionBone, true, 1.0f},
    };
    gaitora::memory::HeapAllocator heap(kMemAnimation);
    // Root (10) > hips (11) > bone (12); the human's nodes are the hips and the bone.
    auto avatar = [&](bool human, int32_t rootMotionBone) {
        gaitora::Skeleton* skeleton = gaitora_test::Chain(heap, {10, 11, 12});
        gaitora::Skeleton* humanSkeleton = human ? gaitora_test::Chain(heap, {11, 12}) : nullptr;
        return gaitora::CreateAvatarConstant(skeleton, gaitora::AllocateSkeletonPose(*skeleton, heap),
            gaitora::AllocateSkeletonPose(*skeleton, heap),
            human ? gaitora::CreateHuman(humanSkeleton, gaitora::AllocateSkeletonPose(*humanSkeleton, heap), heap) : nullptr,
            rootMotionBone >= 0 ? gaitora_test::Chain(heap, {10, 11, 12}) : nullptr, rootMotionBone, gaitora::xform(), heap);
    };
    gaitora::AvatarConstant* avatars[4] = {nullptr, avatar(true, -1), avatar(false, -1), avatar(false, 2)};
    for (const Case& c : cases)
        for (const bool rootMotion : {true, false})
        {
            if (!rootMotion && c.curve < 0.0f)
                continue;
            SCOPED_TRACE(testing::Message() << c.name << (rootMotion ? "" : ", no root motion"));
            AnimationClip* clip = MakeLineClip("Walk", "", Vector3f(0, 0, 1));
            if (c.curve >= 0.0f)
            {
                ClipFloatCurve weight;
                weight.attribute = "GravityWeight";
                weight.classID = kClassAnimator;
                weight.curve = Line(0.0f, c.curve, 1.0f, c.curve);
                clip->GetFloatCurves().push_back(weight);
            }
            AnimationClipSettings settings;
            settings.m_LoopBlendPositionY = c.heightBaked;
            clip->SetAnimationClipSettings(settings);
            GameObject* walker = MakeCard(nullptr, false);
            PPtr<AnimationClip> reference(clip);
            BoundClips bound(&reference, 1, *walker->QueryComponent<Transform>(), c.humanoid);
            ASSERT_NE(bound.bindings, nullptr);
            const int32_t gravity = bound.Gravity();
            ASSERT_EQ(gravity >= 0, c.curve >= 0.0f);
            bound.PrepareUpdate(rootMotion);
            EXPECT_EQ(bound.input.m_Gravity, gravity >= 0 ? 1 : 0);
            if (!c.evaluated)
                bound.input.m_Gravity = 0;
            bound.input.m_AvatarConstant = avatars[c.rig];
            AnimationClipPlayable playable(clip);
            playable.SetClipIndex(0);
            playable.AllocateBindings(bound.dataSet);
            playable.SetClipTimes(0.4f, 0.5f, true, false);
            playable.ProcessRootMotion(bound.constant, bound.input, *bound.output);
            if (rootMotion)
            {
                EXPECT_NEAR(playable.GetRootMotionResult()->m_GravityWeight, c.expected, 1e-6f);
            }
            if (gravity >= 0)
            {
                EXPECT_EQ(bound.output->m_Mask->m_FloatValues[size_t(gravity)] != 0, c.evaluated);
                if (c.evaluated)
                {
                    EXPECT_NEAR(bound.Float(gravity), c.curve, 1e-6f);
                }
            }
        }
    for (gaitora::AvatarConstant* avatar : avatars)
        if (avatar != nullptr)
            gaitora::DestroyAvatarConstant(avatar, heap);
}

// A mixer's update pass blends its clips' gravity weights by the input
// weights, completed from the default where they fall short of 1, with or
// without root motion: not the last clip's weight alone.
TEST_F(AnimatorStateTest, AMixersGravityWeightIsItsClipsWeightedBlend)
{
    struct Case
    {
        const char* name;
        std::vector<float> gravity; // each clip's "GravityWeight"
        std::vector<float> weights;
    };
    const Case cases[] = {
        {"two halves", {0.2f, 0.8f}, {0.5f, 0.5f}},
        {"a quarter and three quarters", {0.8f, 0.2f}, {0.25f, 0.75f}},
        {"three clips", {0.0f, 0.5f, 1.0f}, {0.2f, 0.3f, 0.5f}},
        {"short of 1: the default fills", {0.4f, 0.9f}, {0.3f, 0.3f}},
    };
    for (const Case& c : cases)
        for (const bool rootMotion : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.name << (rootMotion ? "" : ", no root motion"));
            std::vector<PPtr<AnimationClip>> clips;
            for (size_t i = 0; i < c.gravity.size(); ++i)
            {
                AnimationClip* clip = MakeLineClip("Walk", "", Vector3f(0, 0, 1));
                ClipFloatCurve weight;
                weight.attribute = "GravityWeight";
                weight.classID = kClassAnimator;
                weight.curve = Line(0.0f, c.gravity[i], 1.0f, c.gravity[i]);
                clip->GetFloatCurves().push_back(weight);
                clips.push_back(PPtr<AnimationClip>(clip));
            }
            GameObject* walker = MakeCard(nullptr, false);
            BoundClips bound(clips.data(), uint32_t(clips.size()), *walker->QueryComponent<Transform>());
            ASSERT_NE(bound.bindings, nullptr);
            const int32_t gravity = bound.Gravity();
            ASSERT_GE(gravity, 0);
            bound.PrepareUpdate(rootMotion);
            const float byDefault = bound.dataSet.defaults->m_FloatValues[size_t(gravity)];
            float expected = 0.0f, sum = 0.0f;
            for (size_t i = 0; i < c.gravity.size(); ++i)
            {
                expected += c.weights[i] * c.gravity[i];
                sum += c.weights[i];
            }
            expected += std::max(0.0f, 1.0f - sum) * byDefault;
            std::vector<std::unique_ptr<AnimationClipPlayable>> players;
            AnimationMixerPlayable mixer;
            mixer.SetInputCount(int(clips.size()));
            for (size_t i = 0; i < clips.size(); ++i)
            {
                players.push_back(std::make_unique<AnimationClipPlayable>(clips[i]));
                players.back()->SetClipIndex(int32_t(i));
                players.back()->AllocateBindings(bound.dataSet);
                players.back()->SetClipTimes(0.4f, 0.5f, true, false);
                ASSERT_TRUE(Playable::Connect(players.back().get(), &mixer, 0, int(i)));
                mixer.SetInputWeight(int(i), c.weights[i]);
            }
            mixer.AllocateBindings(bound.dataSet);
            mixer.ProcessRootMotion(bound.constant, bound.input, *bound.output);
            EXPECT_NE(bound.output->m_Mask->m_FloatValues[size_t(gravity)], 0);
            EXPECT_NEAR(bound.Float(gravity), expected, 1e-5f);
            // The motion's own gravity weight: the blend divided by the weights' sum.
            if (rootMotion)
            {
                EXPECT_NEAR(mixer.GetRootMotionResult()->m_GravityWeight, (expected - std::max(0.0f, 1.0f - sum) * byDefault) / sum, 1e-5f);
            }
        }
}

TEST_F(AnimatorStateTest, ClipEventsReachTheObjectsScriptsOncePerPass)
{
    AnimatorController* controller = MakeController(MakeArrival());
    GameObject* card = MakeCard(controller);
    Frames(14);
    EXPECT_TRUE(g_Calls.empty());
    Frames(2);
    EXPECT_EQ(g_Calls, std::vector<std::string>{"Halfway"});
    Frames(20);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"Halfway", "Arrived"}));
    // Holding the last frame sends nothing more.
    Frames(30);
    EXPECT_EQ(g_Calls.size(), 2u);

    // A looping state sends each event once per pass, in time order.
    g_Calls.clear();
    card->QueryComponent<Animator>()->SetTrigger(AnimatorStringToHash("Spin"));
    // The trigger's frame enters the state at its start; 61 frames later it has played 2 s and a frame.
    Frames(62);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"Halfway", "Arrived", "Halfway", "Arrived"}));
    // One long frame covering several passes sends every pass's events.
    g_Calls.clear();
    UpdateAnimators(2.0f);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"Halfway", "Arrived", "Halfway", "Arrived"}));
}

// A looping state with no transition steps by its times alone: its clip's
// events still reach the scripts, each pass's once, as full steps send them.
TEST_F(AnimatorStateTest, ClipEventsOfAStateSteppedByItsTimesAloneReachTheScripts)
{
    AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
    controller->AddClip(MakeArrival());
    controller->AddState("Loop", 0, nullptr, true);
    std::vector<std::string> calls[2];
    for (int full = 0; full < 2; ++full)
    {
        g_Calls.clear();
        GameObject* card = MakeCard(controller);
        AnimatorControllerPlayable* playable = card->QueryComponent<Animator>()->GetControllerPlayable();
        ASSERT_NE(playable, nullptr);
        playable->SetSteadySteps(full == 0);
        int timesOnly = 0;
        // 2 s and a few frames: two passes of the clip.
        for (int frame = 0; frame < 64; ++frame)
        {
            UpdateAnimators(kFrame);
            timesOnly += playable->LastStepMovedTimesOnly() ? 1 : 0;
        }
        EXPECT_EQ(timesOnly > 50, full == 0);
        calls[full] = g_Calls;
        DestroyObjectHighLevel(card);
    }
    EXPECT_EQ(calls[0], (std::vector<std::string>{"Halfway", "Arrived", "Halfway", "Arrived"}));
    EXPECT_EQ(calls[0], calls[1]);
}

TEST_F(AnimatorStateTest, AReceiverThatDestroysTheAnimatorEndsTheFrameQuietly)
{
    AnimatorController* controller = MakeController(MakeArrival());
    GameObject* first = MakeCard(controller);
    GameObject* second = MakeCard(controller);
    const int32_t firstID = first->GetInstanceID();
    AnimatorTest::g_DestroyOnEvent = true;
    Frames(31);
    // Both cards got their events; both destroyed themselves on arrival.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"Halfway", "Halfway", "Arrived", "Arrived"}));
    EXPECT_EQ(Object::IDToPointer(firstID), nullptr);
    EXPECT_EQ(GetActiveAnimatorCount(), 0u);
    (void)second;
}

TEST_F(AnimatorStateTest, AReceiverThatDestroysAnotherAnimatorOfTheBatchLeavesItsPassesOut)
{
    struct Case
    {
        const char* what;
        bool firstDestroys;
        std::vector<std::string> frameCalls;
    } cases[] = {
        // The second card goes before its own events of the frame.
        {"the first card's event takes the second away", true, {"Halfway"}},
        {"the second card's event takes the first away", false, {"Halfway", "Halfway"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_Calls.clear();
        AnimatorController* controller = MakeController(MakeArrival());
        GameObject* cards[2] = {MakeCard(controller), MakeCard(controller)};
        GameObject* destroyer = cards[c.firstDestroys ? 0 : 1];
        const int32_t victim = cards[c.firstDestroys ? 1 : 0]->GetInstanceID();
        AnimatorTest::g_Destroyer = destroyer->GetInstanceID();
        AnimatorTest::g_Victim = victim;
        Frames(16);
        EXPECT_EQ(g_Calls, c.frameCalls);
        EXPECT_EQ(Object::IDToPointer(victim), nullptr);
        EXPECT_EQ(GetActiveAnimatorCount(), 1u);
        // The one left plays on alone.
        Frames(15);
        std::vector<std::string> expected = c.frameCalls;
        expected.push_back("Arrived");
        EXPECT_EQ(g_Calls, expected);
        DestroyObjectHighLevel(destroyer);
    }
}

// An event receiver that runs a batch of its own inside the frame's leaves
// the frame's passes as they were: every card ends where a card of a frame
// without it does.
TEST_F(AnimatorStateTest, ABatchRunByAReceiverInsideTheFramesLeavesTheFrameAsItWas)
{
    AnimatorController* controller = MakeController(MakeArrival());
    GameObject* cards[4] = {MakeCard(controller), MakeCard(controller), MakeCard(controller), MakeCard(controller)};
    // The first card's event at half time steps the third, whose own passes
    // of the frame are still to come.
    AnimatorTest::g_Destroyer = 0;
    for (int frame = 0; frame < 32; ++frame)
    {
        if (frame == 4)
            AnimatorTest::g_StepAtHalfway = cards[2]->GetInstanceID();
        Frames(1);
        for (GameObject* card : cards)
            EXPECT_NEAR(Art(card)->GetLocalPosition().y, Art(cards[0])->GetLocalPosition().y, 1e-5f) << "frame " << frame;
    }
    EXPECT_EQ(AnimatorTest::g_StepAtHalfway, 0);
    EXPECT_NEAR(Art(cards[0])->GetLocalPosition().y, 1.0f, 1e-5f);
    for (GameObject* card : cards)
        DestroyObjectHighLevel(card);
}

TEST_F(AnimatorStateTest, AnAnimatorDestroyedByTheBatchWorkerHasLeftItsControllerBeforeTheWorkerRuns)
{
    AnimatorController* controller = MakeController(MakeArrival());
    GameObject* cards[2] = {MakeCard(controller, false), MakeCard(controller, false)};
    Object* const gone = cards[0]->QueryComponent<Animator>();
    Object* const stays = cards[1]->QueryComponent<Animator>();
    auto users = [&] {
        dynamic_array<Object*> owners(kMemTempAlloc);
        controller->GetLinkList().GetLinkedOwners(owners);
        return std::vector<Object*>(owners.begin(), owners.end());
    };
    Frames(1);
    ASSERT_EQ(controller->GetLinkList().GetLinkCount(), 2u);
    const bool started = !IsBatchDeleteThreadRunning();
    if (started)
        StartBatchDeleteThread();
    DestroyObjectHighLevel(cards[0]);
    // The destructor runs on the worker, which must find nothing of the controller
    // left to change: the list is already right when the destroy returns.
    const std::vector<Object*> left = users();
    EXPECT_EQ(std::count(left.begin(), left.end(), gone), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), stays), 1);
    WaitForBatchDeletes();
    EXPECT_EQ(controller->GetLinkList().GetLinkCount(), 1u);
    if (started)
        StopBatchDeleteThread();
}

// The same for a graph output that drives the animator: the main thread releases
// the output's handle when its graph goes, so the worker must not resolve it.
TEST_F(AnimatorStateTest, AnAnimatorDestroyedByTheBatchWorkerHasLeftItsGraphOutputsBeforeTheWorkerRuns)
{
    AnimatorController* controller = MakeController(MakeArrival());
    GameObject* card = MakeCard(controller, false);
    Animator& animator = *card->QueryComponent<Animator>();
    DirectorManager& director = GetDirectorManager();
    const ScriptGraph driven = DriveFromScriptGraph(controller, animator);
    PlayableGraph& graph = driven.graph;
    AnimationPlayableOutput* output = driven.output;
    ASSERT_EQ(output->GetTarget(), &animator);
    const bool started = !IsBatchDeleteThreadRunning();
    if (started)
        StartBatchDeleteThread();
    {
        // Held: the card is unregistered at once and destroyed when the hold ends,
        // by when the animator keeps no output handle for its destructor to resolve.
        DeletionHold hold;
        DestroyObjectHighLevel(card);
        EXPECT_TRUE(animator.GetBoundOutputs().empty());
    }
    WaitForBatchDeletes();
    EXPECT_EQ(output->GetTarget(), nullptr);
    if (started)
        StopBatchDeleteThread();
    director.DestroyGraph(graph.GetHandle());
    director.ProcessEvents();
}

TEST_F(AnimatorStateTest, AReceiverThatTakesTheControllerAwayEndsThePassesOfTheFrame)
{
    AnimatorController* controller = MakeController(MakeArrival());
    GameObject* card = MakeCard(controller);
    Animator& animator = *card->QueryComponent<Animator>();
    Frames(1);
    animator.SetTrigger(AnimatorStringToHash("Spin"));
    Frames(1);
    AnimatorTest::g_ClearControllerOnEvent = true;
    UpdateAnimators(3.0f);
    EXPECT_EQ(g_Calls, std::vector<std::string>{"Halfway"});
    EXPECT_FALSE(animator.HasBoundPlayables());
    Frames(3);
    EXPECT_EQ(g_Calls.size(), 1u);
}

// A receiver of the update pass's events that moves its object into another
// hierarchy: the process pass of that frame writes where the object now is
// (with and without job workers), as for an animator left alone.
TEST_F(AnimatorStateTest, AReceiverThatMovesItsObjectIntoAnotherHierarchyIsWrittenThere)
{
    AnimatorController* controller = MakeController(MakeArrival());
    ScopedJobWorkers queue;
    for (const int workers : {0, 8})
    {
        SCOPED_TRACE(workers);
        queue.Use(workers);
        GameObject* moved = MakeCard(controller);
        GameObject* alone = MakeCard(controller, false);
        const char* holderComponents[] = {"Transform"};
        GameObject& holder = CreateGameObject("Holder", holderComponents, 1);
        holder.QueryComponent<Transform>()->SetPosition(Vector3f(5, 0, 0));
        AnimatorTest::g_NewParent = holder.GetInstanceID();
        for (int f = 0; f < 45; ++f)
        {
            UpdateAnimators(kFrame);
            EXPECT_EQ(Art(moved)->GetLocalPosition().y, Art(alone)->GetLocalPosition().y) << f;
        }
        EXPECT_EQ(AnimatorTest::g_NewParent, 0);
        EXPECT_EQ(moved->QueryComponent<Transform>()->GetParent(), holder.QueryComponent<Transform>());
        EXPECT_NEAR(Art(moved)->GetPosition().x, 5.0f, 1e-5f);
        DestroyObjectHighLevel(&holder);
        DestroyObjectHighLevel(alone);
    }
}

// An animator whose object went into another hierarchy, before the frames or
// by a receiver of the update pass's events, raises the change marks of the
// hierarchy it now writes, frame by frame as an animator left alone does: by
// the flat program and the walk, with and without job workers, under a plain
// holder and under the other animator (the two then write one hierarchy).
TEST_F(AnimatorStateTest, AnAnimatorMovedIntoAnotherHierarchyMarksItsWritesThere)
{
    struct Case
    {
        const char* name;
        bool byReceiver;
        bool flat;
        int workers;
        bool underOther;
        // Moved between two frames, after some (not before the first).
        bool later = false;
    };
    const Case cases[] = {
        {"moved before, flat", false, true, 0, false},
        {"moved before, walk", false, false, 0, false},
        {"moved by a receiver, flat", true, true, 0, false},
        {"moved by a receiver, walk", true, false, 0, false},
        {"moved before, flat, workers", false, true, 8, false},
        {"moved before, walk, workers", false, false, 8, false},
        {"moved by a receiver, flat, workers", true, true, 8, false},
        {"moved by a receiver, walk, workers", true, false, 8, false},
        {"moved before under the other, flat, workers", false, true, 8, true},
        {"moved by a receiver under the other, flat", true, true, 0, true},
        {"moved by a receiver under the other, walk, workers", true, false, 8, true},
        {"moved between frames, flat", false, true, 0, false, true},
        {"moved between frames under the other, flat, workers", false, true, 8, true, true},
    };
    AnimatorController* controller = MakeController(MakeArrival());
    ScopedJobWorkers queue;
    TransformChangeDispatch& dispatch = *GetTransformChangeDispatch();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        queue.Use(c.workers);
        GameObject* moved = MakeCard(controller, c.byReceiver);
        GameObject* alone = MakeCard(controller, false);
        const char* holderComponents[] = {"Transform"};
        GameObject& made = CreateGameObject("Holder", holderComponents, 1);
        GameObject& holder = c.underOther ? *alone : made;
        if (c.byReceiver)
            AnimatorTest::g_NewParent = holder.GetInstanceID();
        else if (!c.later)
            moved->QueryComponent<Transform>()->SetParent(holder.QueryComponent<Transform>(), Transform::kLocalPositionStays);
        GameObject* cards[2] = {moved, alone};
        for (GameObject* card : cards)
            card->QueryComponent<Animator>()->GetControllerPlayable()->SetFlatEvaluation(c.flat);
        TransformChangeSystemHandle watcher = WatchArt("animated", cards, 2);
        dynamic_array<TransformAccess> changed(kMemTempAlloc);
        dispatch.GetChangedTransforms(watcher, changed);
        int reported = 0;
        for (int f = 0; f < 45; ++f)
        {
            if (c.later && f == 10)
                moved->QueryComponent<Transform>()->SetParent(holder.QueryComponent<Transform>(), Transform::kLocalPositionStays);
            UpdateAnimators(kFrame);
            EXPECT_EQ(c.flat, moved->QueryComponent<Animator>()->GetControllerPlayable()->LastEvaluationWasFlat()) << f;
            dispatch.GetChangedTransforms(watcher, changed);
            bool seen[2] = {false, false};
            for (int i = 0; i < 2; ++i)
            {
                const TransformAccess art = Art(cards[i])->GetTransformAccess();
                for (const TransformAccess& a : changed)
                    seen[i] |= a.hierarchy == art.hierarchy && a.index == art.index;
            }
            EXPECT_EQ(seen[0], seen[1]) << f;
            reported += seen[1] ? 1 : 0;
        }
        EXPECT_GT(reported, 20);
        EXPECT_EQ(moved->QueryComponent<Transform>()->GetParent(), holder.QueryComponent<Transform>());
        dispatch.UnregisterSystem(watcher);
        DestroyObjectHighLevel(&made);
        DestroyObjectHighLevel(alone);
    }
}

// Animators whose roots change hierarchy between frames at random (under a
// holder, under another animator, back to the scene's root), with the holders
// they leave destroyed so that their hierarchies are freed, frame after frame
// with job workers: nothing of a hierarchy an animator left is read or written
// again (the sanitizer build sees a freed one), and every card ends where its
// last move put it, still animated.
TEST_F(AnimatorStateTest, AnimatorsMovedBetweenHierarchiesEveryFewFramesLeaveNothingBehind)
{
    AnimatorController* controller = MakeController(MakeArrival());
    ScopedJobWorkers queue;
    for (const int workers : {0, 8})
    {
        SCOPED_TRACE(workers);
        queue.Use(workers);
        constexpr int kCards = 10;
        std::vector<GameObject*> cards;
        for (int i = 0; i < kCards; ++i)
            cards.push_back(MakeCard(controller, false));
        GameObject* control = MakeCard(controller, false);
        for (size_t i = 0; i < cards.size(); ++i)
            cards[i]->QueryComponent<Animator>()->GetControllerPlayable()->SetFlatEvaluation((i & 1) != 0);
        const char* holderComponents[] = {"Transform"};
        std::vector<GameObject*> holders;
        std::mt19937 random(1234u + uint32_t(workers));
        for (int f = 0; f < 90; ++f)
        {
            // A few moves a frame; a holder left empty is destroyed with its hierarchy.
            for (int m = 0; m < 3; ++m)
            {
                Transform* moved = cards[random() % kCards]->QueryComponent<Transform>();
                Transform* parent = nullptr;
                switch (random() % 4)
                {
                    case 0:
                        holders.push_back(&CreateGameObject("Holder", holderComponents, 1));
                        parent = holders.back()->QueryComponent<Transform>();
                        break;
                    case 1:
                        if (!holders.empty())
                            parent = holders[random() % holders.size()]->QueryComponent<Transform>();
                        break;
                    case 2:
                    {
                        Transform* other = cards[random() % kCards]->QueryComponent<Transform>();
                        // Not under itself or one of its own children.
                        bool below = false;
                        for (Transform* t = other; t != nullptr && !below; t = t->GetParent())
                            below = t == moved;
                        parent = below ? nullptr : other;
                        break;
                    }
                    default:
                        break;
                }
                moved->SetParent(parent, Transform::kLocalPositionStays);
            }
            for (size_t h = 0; h < holders.size();)
                if (holders[h]->QueryComponent<Transform>()->GetChildrenCount() == 0 && (random() & 1) != 0)
                {
                    DestroyObjectHighLevel(holders[h]);
                    holders.erase(holders.begin() + h);
                }
                else
                    ++h;
            UpdateAnimators(kFrame);
            // Each card is written where it now stands, as the one never moved is.
            for (int i = 0; i < kCards; ++i)
                EXPECT_EQ(Art(cards[size_t(i)])->GetLocalPosition().y, Art(control)->GetLocalPosition().y) << "frame " << f << " card " << i;
        }
        for (GameObject* card : cards)
            card->QueryComponent<Transform>()->SetParent(nullptr, Transform::kLocalPositionStays);
        for (GameObject* holder : holders)
            DestroyObjectHighLevel(holder);
        for (GameObject* card : cards)
            DestroyObjectHighLevel(card);
        DestroyObjectHighLevel(control);
    }
}

TEST_F(AnimatorStateTest, TheScriptAnimatorSetsTriggersByNameAndReportsMissingOnes)
{
    AnimatorController* controller = MakeController(MakeArrival());
    GameObject* card = MakeCard(nullptr);
    auto* animator = static_cast<S::Animator*>(ManagedWrapperForObject(card->QueryComponent<Animator>()));
    EXPECT_FALSE(animator->get_hasBoundPlayables());
    // Nothing bound: no message.
    LogEntryCapture quiet;
    animator->SetTriggerString(sr::Str("Rest"));
    EXPECT_EQ(quiet.Count("Parameter 'Rest' does not exist."), 0);
    animator->set_runtimeAnimatorController(static_cast<S::RuntimeAnimatorController*>(ManagedWrapperForObject(controller)));
    EXPECT_TRUE(animator->get_hasBoundPlayables());
    EXPECT_EQ(card->QueryComponent<Animator>()->GetRuntimeAnimatorController(), controller);
    animator->SetTriggerString(sr::Str("Rest"));
    EXPECT_TRUE(card->QueryComponent<Animator>()->IsTriggerSet(AnimatorStringToHash("Rest")));
    animator->ResetTriggerString(sr::Str("Rest"));
    EXPECT_FALSE(card->QueryComponent<Animator>()->IsTriggerSet(AnimatorStringToHash("Rest")));
    LogEntryCapture log;
    animator->SetTriggerString(sr::Str("Jump"));
    EXPECT_EQ(log.Count("Parameter 'Jump' does not exist."), 1);
    EXPECT_EQ(S::Animator::StringToHash(sr::Str("Rest")), int32_t(AnimatorStringToHash("Rest")));
    animator->set_runtimeAnimatorController(nullptr);
    EXPECT_FALSE(animator->get_hasBoundPlayables());
    // A destroyed animator raises the null-reference exception.
    DestroyObjectHighLevel(card->QueryComponent<Animator>());
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { animator->SetTriggerString(sr::Str("Rest")); }));
}

class AnimatorScriptTest : public AnimatorTestBase
{
protected:
    // Idle (default, looping) goes to Walk over a quarter of its length when "Speed"
    // exceeds 0.5; the "Jump" trigger enters Jump from any state.
    AnimatorController* MakeWalker()
    {
        AnimationClip* clip = MakeArrival();
        AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
        controller->SetName("Walker");
        controller->AddClip(clip);
        controller->AddParameter("Speed", gaitora::kFloatType);
        controller->AddParameter("Steps", gaitora::kInt32Type);
        controller->AddParameter("Ready", gaitora::kBoolType);
        controller->AddState("Idle", 0, nullptr, true);
        controller->AddState("Walk", 0, nullptr, true);
        controller->AddState("Jump", 0, "Jump", false);
        controller->AddTransition("Idle", "Walk", "Speed", gaitora::kConditionGreater, 0.5f, 0.25f);
        return controller;
    }
    S::Animator* Wrap(GameObject* go) { return static_cast<S::Animator*>(ManagedWrapperForObject(go->QueryComponent<Animator>())); }
};

TEST_F(AnimatorScriptTest, AScriptMovesTheStateMachineByNameAndPrintsWhatHappened)
{
    AnimatorTest::g_Frame = 0;
    AnimatorTest::g_SpeedFrame = 3;
    AnimatorTest::g_JumpFrame = 8;
    GameObject* card = MakeCard(MakeWalker(), false);
    AddScriptComponentForTests(*card, "AnimatorTest.dll", "AnimatorTest", "Conductor");
    TestLogCapture log;
    // A frame: the scripts' update, then the animators'.
    for (int i = 0; i < 11; ++i)
    {
        GetBehaviourManager().Update();
        UpdateAnimators(0.1f);
    }
    std::vector<std::string> printed;
    for (const std::string& m : log.messages)
        if (m.rfind("frame ", 0) == 0)
            printed.push_back(m);
    // Speed set on frame 3 starts the transition in that frame's animator
    // update (the next state from 0); it lasts 0.25 s. The trigger of frame 8
    // enters Jump at once.
    const std::vector<std::string> expected = {
        "frame 1: none 0.00",
        "frame 2: Idle 0.10",
        "frame 3: Idle 0.20",
        "frame 4: Idle 0.30 in transition to Walk",
        "frame 5: Idle 0.40 in transition to Walk",
        "frame 6: Idle 0.50 in transition to Walk",
        "frame 7: Walk 0.30",
        "frame 8: Walk 0.40",
        "frame 9: Jump 0.00",
        "frame 10: Jump 0.10",
        "frame 11: Jump 0.20",
    };
    EXPECT_EQ(printed, expected);
}

TEST_F(AnimatorScriptTest, ParametersByNameAndHashAddressTheSameValueAndMissingOnesChangeNothing)
{
    GameObject* card = MakeCard(MakeWalker(), false);
    S::Animator* animator = Wrap(card);
    const int32_t speed = S::Animator::StringToHash(sr::Str("Speed"));
    EXPECT_EQ(speed, int32_t(AnimatorStringToHash("Speed")));
    EXPECT_EQ(S::Animator::StringToHash(nullptr), 0);
    EXPECT_EQ(S::Animator::StringToHash(sr::Str("")), 0);

    animator->SetFloat(speed, 0.25f);
    EXPECT_EQ(animator->GetFloat(sr::Str("Speed")), 0.25f);
    animator->SetInteger(sr::Str("Steps"), 7);
    EXPECT_EQ(animator->GetInteger(S::Animator::StringToHash(sr::Str("Steps"))), 7);
    animator->SetBool(sr::Str("Ready"), true);
    EXPECT_TRUE(animator->GetBool(sr::Str("Ready")));
    animator->SetTrigger(sr::Str("Jump"));
    EXPECT_TRUE(animator->GetBool(S::Animator::StringToHash(sr::Str("Jump"))));
    animator->ResetTrigger(sr::Str("Jump"));
    EXPECT_FALSE(animator->GetBool(sr::Str("Jump")));

    // Missing or of another kind: no exception, nothing changes, the getter answers 0.
    struct Case
    {
        const char* what;
        void (*call)(S::Animator*);
        const char* message;
    } cases[] = {
        {"missing trigger", [](S::Animator* a) { a->SetTrigger(sr::Str("Fly")); }, "Parameter 'Fly' does not exist."},
        {"float as int", [](S::Animator* a) { a->SetInteger(sr::Str("Speed"), 3); }, "Parameter type 'Speed' does not match."},
        {"int as float", [](S::Animator* a) { EXPECT_EQ(a->GetFloat(sr::Str("Steps")), 0.0f); }, "Parameter type 'Steps' does not match."},
        {"missing bool", [](S::Animator* a) { EXPECT_FALSE(a->GetBool(sr::Str("Fly"))); }, "Parameter 'Fly' does not exist."},
        {"missing hash", [](S::Animator* a) { EXPECT_EQ(a->GetInteger(12345), 0); }, "Parameter 'Hash 12345' does not exist."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogEntryCapture log;
        c.call(animator);
        EXPECT_EQ(log.Count(c.message), 1);
    }
    EXPECT_EQ(animator->GetFloat(speed), 0.25f);
    EXPECT_EQ(animator->GetInteger(sr::Str("Steps")), 7);

    animator->set_applyRootMotion(true);
    EXPECT_TRUE(animator->get_applyRootMotion());
    EXPECT_TRUE(card->QueryComponent<Animator>()->GetApplyRootMotion());
}

TEST_F(AnimatorScriptTest, LayerWeightsStatesTransitionsAndParametersAsScriptsSeeThem)
{
    AnimatorController* controller = MakeWalker();
    controller->AddLayer("Over", 0.25f, false);
    controller->AddState("Faded", 0, nullptr, true);
    GameObject* card = MakeCard(controller, false);
    S::Animator* animator = Wrap(card);
    struct WeightCase
    {
        int32_t layer;
        float weight;
    } weights[] = {{0, 1.0f}, {1, 0.25f}, {5, 0.0f}, {-1, 0.0f}};
    for (const WeightCase& c : weights)
        EXPECT_EQ(animator->GetLayerWeight(c.layer), c.weight) << c.layer;
    animator->SetLayerWeight(1, 0.5f);
    animator->SetLayerWeight(7, 0.5f);
    EXPECT_EQ(animator->GetLayerWeight(1), 0.5f);

    // Before the first frame, and the next state outside a transition: records stay zero.
    EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).get_fullPathHash(), 0);
    Frames(1);
    const S::AnimatorStateInfo idle = animator->GetCurrentAnimatorStateInfo(0);
    EXPECT_EQ(idle.GetFullPathHash(), S::Animator::StringToHash(sr::Str("Idle")));
    EXPECT_EQ(idle.m_Loop, 1);
    EXPECT_EQ(idle.m_Speed, 1.0f);
    const S::AnimatorStateInfo none = animator->GetNextAnimatorStateInfo(0);
    EXPECT_EQ(none.m_FullPath, 0);
    EXPECT_EQ(none.m_NormalizedTime, 0.0f);
    EXPECT_EQ(animator->GetAnimatorTransitionInfo(0).GetTransitionFullPathHash(), 0);
    EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(9).m_FullPath, 0);

    animator->SetFloat(sr::Str("Speed"), 1.0f);
    Frames(2);
    ASSERT_TRUE(animator->IsInTransition(0));
    EXPECT_FALSE(animator->IsInTransition(1));
    const S::AnimatorTransitionInfo transition = animator->GetAnimatorTransitionInfo(0);
    EXPECT_EQ(transition.GetTransitionFullPathHash(), S::Animator::StringToHash(sr::Str("Idle -> Walk")));
    EXPECT_GT(transition.m_NormalizedTime, 0.0f);
    EXPECT_EQ(animator->GetNextAnimatorStateInfo(0).m_Name, S::Animator::StringToHash(sr::Str("Walk")));

    // Play by hash: the state at the next frame.
    animator->Play(S::Animator::StringToHash(sr::Str("Jump")), 0, 0.0f);
    Frames(1);
    EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).get_shortNameHash(), S::Animator::StringToHash(sr::Str("Jump")));

    sr::Array<S::AnimatorControllerParameter*>* parameters = animator->get_parameters();
    ASSERT_NE(parameters, nullptr);
    std::vector<std::string> names;
    for (intptr_t i = 0; i < parameters->get_Length(); ++i)
        names.push_back(sr::ToUtf8((*parameters)[i]->get_name()) + ":" + std::to_string((*parameters)[i]->get_type()));
    EXPECT_EQ(names, (std::vector<std::string>{"Speed:1", "Steps:3", "Ready:4", "Jump:9"}));
    EXPECT_EQ((*parameters)[0]->get_nameHash(), S::Animator::StringToHash(sr::Str("Speed")));

    // Without a controller: -1, false, nothing, an empty list.
    animator->set_runtimeAnimatorController(nullptr);
    EXPECT_EQ(animator->GetLayerWeight(0), -1.0f);
    EXPECT_FALSE(animator->IsInTransition(0));
    EXPECT_EQ(animator->GetFloat(sr::Str("Speed")), 0.0f);
    EXPECT_EQ(animator->get_parameters()->get_Length(), 0);
    EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).m_FullPath, 0);

    // A destroyed animator raises the null-reference exception from every call.
    DestroyObjectHighLevel(card->QueryComponent<Animator>());
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { animator->GetFloat(sr::Str("Speed")); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { animator->GetLayerWeight(0); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { animator->get_parameters(); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { animator->GetCurrentAnimatorStateInfo(0); }));
}

// A controller made in code releases its blob piece by piece (blend trees,
// transitions, states, machines, layers, values) before each rebuild.
TEST_F(AnimatorScriptTest, AControllerMadeInCodeReleasesEveryPieceOfItsOldBlob)
{
    AnimatorController* controller = MakeWalker();
    controller->AddParameter("X", gaitora::kFloatType);
    controller->AddParameter("Y", gaitora::kFloatType);
    controller->AddBlendTreeState("Blend", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, "X", "Y", gaitora::kBlendFreeformCartesian2D, "Mix", true);
    controller->AddLayer("Over", 0.5f, false);
    controller->AddState("Faded", 0, nullptr, true);
    const size_t blocks = controller->GetAuthoredBlockCount();
    EXPECT_GT(blocks, 40u);
    // The same content built again: as many blocks, none left behind.
    controller->SetDefaultState(0);
    EXPECT_EQ(controller->GetAuthoredBlockCount(), blocks);
    GameObject* card = MakeCard(controller, false);
    Frames(2);
    EXPECT_EQ(card->QueryComponent<Animator>()->GetCurrentStateNameHash(), AnimatorStringToHash("Idle"));
    controller->ReleaseRuntimeData();
    EXPECT_EQ(controller->GetAuthoredBlockCount(), 0u);
}

TEST_F(AnimatorScriptTest, ParametersCompareByNameKindAndDefaults)
{
    auto make = [](const char* name, int32_t type, float f) {
        S::AnimatorControllerParameter* p = sr::New<S::AnimatorControllerParameter>();
        p->m_Name = name != nullptr ? sr::Str(name) : nullptr;
        p->m_Type = type;
        p->m_DefaultFloat = f;
        return p;
    };
    const float nan = std::nanf("");
    struct Case
    {
        const char* name;
        int32_t type;
        float f;
        bool equal;
    } cases[] = {
        {"Speed", 1, 0.5f, true},
        {"Sped", 1, 0.5f, false},
        {"Speed", 3, 0.5f, false},
        {"Speed", 1, 0.25f, false},
        {nullptr, 1, 0.5f, false},
    };
    S::AnimatorControllerParameter* speed = make("Speed", 1, 0.5f);
    for (const Case& c : cases)
        EXPECT_EQ(speed->Equals(make(c.name, c.type, c.f)), c.equal) << (c.name != nullptr ? c.name : "null");
    EXPECT_FALSE(make("Speed", 1, nan)->Equals(make("Speed", 1, nan)));
    EXPECT_FALSE(speed->Equals(sr::Str("Speed")));
    EXPECT_EQ(speed->GetHashCode(), sr::Str("Speed")->GetHashCode());
    S::AnimatorControllerParameter* fresh = sr::New<S::AnimatorControllerParameter>();
    EXPECT_EQ(sr::ToUtf8(fresh->get_name()), "");
    EXPECT_EQ(fresh->get_nameHash(), 0);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { make(nullptr, 1, 0.0f)->GetHashCode(); }));
}

// --- stored forms

template<class T>
dynamic_array<uint8_t> Write(T& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite out(bytes, 0);
    object.WriteBinary(out);
    return bytes;
}

template<class T>
T* ReadBack(const dynamic_array<uint8_t>& bytes, int reader)
{
    T* object = Object::Produce<T>();
    if (reader == 0)
    {
        SequentialBinaryRead in(bytes.data(), bytes.size(), 0);
        object->ReadBinary(in);
    }
    else
    {
        TypeTree tree;
        GenerateTypeTree(object, 0, tree);
        SafeBinaryRead in;
        in.Init(tree.Root(), bytes.data(), bytes.size(), 0);
        object->ReadSafeBinary(in);
    }
    return object;
}

using AnimatorStoredFormTest = AnimatorTestBase;

// The stored layout of version 2: a physics-step flag where the update mode is now.
struct AnimatorV2
{
    uint8_t enabled = 1;
    int32_t cullingMode = 1;
    uint8_t animatePhysics = 0;
    uint8_t applyRootMotion = 1;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        transfer.Transfer(enabled, "m_Enabled");
        transfer.Align();
        transfer.Transfer(cullingMode, "m_CullingMode");
        transfer.Transfer(animatePhysics, "m_AnimatePhysics");
        transfer.Transfer(applyRootMotion, "m_ApplyRootMotion");
        transfer.Align();
    }
};

TEST_F(AnimatorStoredFormTest, TheTolerantReaderTurnsTheOldPhysicsFlagIntoTheUpdateMode)
{
    for (bool physics : {true, false})
    {
        AnimatorV2 old;
        old.animatePhysics = physics ? 1 : 0;
        Animator* animator = Keep(Object::Produce<Animator>());
        animator->Reset();
        animator->SetUpdateMode(2);
        storedlayouttest::ReadOldLayout(old, "Animator", *animator);
        EXPECT_EQ(animator->GetUpdateMode(), physics ? 1 : 0);
        EXPECT_EQ(animator->GetCullingMode(), 1);
        EXPECT_TRUE(animator->GetApplyRootMotion());
    }
}

TEST_F(AnimatorStoredFormTest, ClipsControllersAndAnimatorsReadBackWhole)
{
    AnimationClip* clip = MakeArrival();
    AnimatorController* controller = MakeController(clip);
    GameObject* card = MakeCard(controller, false);
    Animator& animator = *card->QueryComponent<Animator>();
    for (int reader = 0; reader < 2; ++reader)
    {
        SCOPED_TRACE(reader);
        AnimationClip* c = Keep(ReadBack<AnimationClip>(Write(*clip), reader));
        EXPECT_STREQ(c->GetName(), "Arrive");
        ASSERT_EQ(c->GetPositionCurves().size(), 1u);
        EXPECT_EQ(c->GetPositionCurves()[0].path, core::string("Art"));
        EXPECT_EQ(c->GetPositionCurves()[0].curve.EvaluateClamp(0.5f), Vector3f(0, 0.5f, 0));
        ASSERT_EQ(c->GetFloatCurves().size(), 1u);
        EXPECT_EQ(c->GetFloatCurves()[0].attribute, core::string("m_Color.a"));
        EXPECT_EQ(c->GetFloatCurves()[0].classID, kClassSpriteRenderer);
        ASSERT_EQ(c->GetEvents().size(), 2u);
        EXPECT_EQ(c->GetEvents()[0].functionName, core::string("Halfway"));
        EXPECT_EQ(c->GetEvents()[1].time, 1.0f);
        EXPECT_EQ(c->GetLength(), 1.0f);

        AnimatorController* k = Keep(ReadBack<AnimatorController>(Write(*controller), reader));
        // The blob: one layer's state machine, any-state transitions on the triggers, the trigger parameters.
        const gaitora::ControllerConstant* blob = k->GetControllerConstant();
        ASSERT_NE(blob, nullptr);
        EXPECT_STREQ(controllerstore::ValidateControllerConstant(*blob), nullptr);
        ASSERT_EQ(blob->m_StateMachineCount, 1u);
        const gaitora::StateMachineConstant& machine = *blob->m_StateMachineArray[0];
        ASSERT_EQ(machine.m_StateConstantArray.count, 3u);
        EXPECT_EQ(machine.m_StateConstantArray[2]->m_NameID, AnimatorStringToHash("Spin"));
        EXPECT_TRUE(machine.m_StateConstantArray[2]->m_Loop);
        ASSERT_EQ(machine.m_AnyStateTransitionConstantArray.count, 2u);
        EXPECT_EQ(machine.m_AnyStateTransitionConstantArray[1]->m_DestinationState, 2u);
        EXPECT_EQ(machine.m_AnyStateTransitionConstantArray[1]->m_ConditionConstantArray[0]->m_EventID, AnimatorStringToHash("Spin"));
        ASSERT_EQ(blob->m_Values->m_ValueArray.count, 2u);
        EXPECT_EQ(blob->m_Values->m_ValueArray[0].m_Type, uint32_t(gaitora::kTriggerType));
        // Written again, the asset gives the same bytes.
        const dynamic_array<uint8_t> again = Write(*k), original = Write(*controller);
        EXPECT_TRUE(again.size() == original.size() && std::equal(again.begin(), again.end(), original.begin()));
        EXPECT_EQ(k->StringFromID(AnimatorStringToHash("Rest")), core::string("Rest"));
        EXPECT_EQ(k->StringFromID(12345), core::string());
        ASSERT_EQ(k->GetClipList().size(), 1u);
        EXPECT_EQ(k->GetClipList()[0].GetInstanceID(), clip->GetInstanceID());

        Animator* a = Keep(ReadBack<Animator>(Write(animator), reader));
        EXPECT_EQ(a->GetRuntimeAnimatorController(), controller);
    }
}

// The stored blob size only sizes the first block of the read: a damaged size
// of gigabytes reserves no more than the object's bytes can describe, and the
// blob still reads whole.
TEST_F(AnimatorStoredFormTest, AStoredBlobSizeOfGigabytesReservesLittle)
{
    AnimationClip* clip = MakeArrival();
    AnimatorController* controller = MakeController(clip);
    dynamic_array<uint8_t> bytes = Write(*controller);
    // The name (a length and its bytes, aligned to four), then the size.
    const size_t at = 4 + ((std::strlen(controller->GetName()) + 3) & ~size_t(3));
    uint32_t honest = 0;
    ASSERT_LT(at + 4, bytes.size());
    std::memcpy(&honest, &bytes[at], 4);
    ASSERT_GT(honest, 0u);
    ASSERT_LT(honest, 1u << 20);
    const uint32_t damaged = 0x6D000000u;
    std::memcpy(&bytes[at], &damaged, 4);
    for (int reader = 0; reader < 2; ++reader)
    {
        SCOPED_TRACE(reader);
        const size_t before = GetMemoryManager().GetTotalAllocatedMemory();
        AnimatorController* read = Keep(ReadBack<AnimatorController>(bytes, reader));
        EXPECT_LT(GetMemoryManager().GetTotalAllocatedMemory() - before, size_t(16) << 20);
        ASSERT_NE(read->GetControllerConstant(), nullptr);
        EXPECT_STREQ(controllerstore::ValidateControllerConstant(*read->GetControllerConstant()), nullptr);
        EXPECT_EQ(read->GetControllerConstant()->m_StateMachineCount, 1u);
    }
}

// A stored blob the validator refuses leaves the controller with an empty one,
// with an error: an animator given it plays nothing.
TEST_F(AnimatorStoredFormTest, AControllerWhoseBlobTheValidatorRefusesPlaysNothing)
{
    AnimationClip* clip = MakeArrival();
    AnimatorController* controller = MakeController(clip);
    // The default state past the states, as damaged data could have it.
    auto& machine = const_cast<gaitora::StateMachineConstant&>(*controller->GetControllerConstant()->m_StateMachineArray[0]);
    machine.m_DefaultState = 9;
    const dynamic_array<uint8_t> bytes = Write(*controller);
    machine.m_DefaultState = 0;
    for (int reader = 0; reader < 2; ++reader)
    {
        SCOPED_TRACE(reader);
        TestLogCapture log;
        AnimatorController* read = Keep(ReadBack<AnimatorController>(bytes, reader));
        EXPECT_TRUE(log.Contains("is damaged (the default state is past the state machine's states)"));
        ASSERT_NE(read->GetControllerConstant(), nullptr);
        EXPECT_EQ(read->GetControllerConstant()->m_LayerCount, 0u);
        GameObject* card = MakeCard(read, false);
        Animator& animator = *card->QueryComponent<Animator>();
        EXPECT_FALSE(animator.HasBoundPlayables());
        Art(card)->SetLocalPosition(Vector3f(3, 3, 3));
        Frames(3);
        EXPECT_EQ(Art(card)->GetLocalPosition(), Vector3f(3, 3, 3));
    }
}

TEST_F(AnimatorStoredFormTest, DamagedStoredFormsReadWithoutACrash)
{
    AnimationClip* clip = MakeArrival();
    AnimatorController* controller = MakeController(clip);
    GameObject* card = MakeCard(controller, false);
    const dynamic_array<uint8_t> clipBytes = Write(*clip);
    const dynamic_array<uint8_t> controllerBytes = Write(*controller);
    const dynamic_array<uint8_t> animatorBytes = Write(*card->QueryComponent<Animator>());
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round)
    {
        const int which = round % 3;
        dynamic_array<uint8_t> bytes(which == 0 ? clipBytes : which == 1 ? controllerBytes : animatorBytes, kMemTempAlloc);
        switch (random() % 3)
        {
        case 0: bytes.resize_uninitialized(random() % (bytes.size() + 1)); break;
        case 1:
            for (int flips = 0; flips < 4; ++flips)
                bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            break;
        default:
        {
            // A huge count where a count or length may stand.
            const size_t at = (random() % (bytes.size() / 4)) * 4;
            bytes[at] = 0xff;
            bytes[at + 1] = 0xff;
            bytes[at + 2] = 0xff;
            bytes[at + 3] = 0x7f;
        }
        }
        const int reader = int(random() % 2);
        Object* read = which == 0 ? static_cast<Object*>(ReadBack<AnimationClip>(bytes, reader))
            : which == 1 ? static_cast<Object*>(ReadBack<AnimatorController>(bytes, reader))
                         : static_cast<Object*>(ReadBack<Animator>(bytes, reader));
        if (which == 1)
        {
            // A damaged controller drives an animator without reading outside its arrays.
            auto* damaged = static_cast<AnimatorController*>(read);
            Animator& animator = *card->QueryComponent<Animator>();
            animator.SetRuntimeAnimatorController(damaged);
            animator.SetTrigger(AnimatorStringToHash("Spin"));
            Frames(2);
            animator.SetRuntimeAnimatorController(controller);
        }
        Destroy(read);
    }
}
}

namespace
{
// --- override controllers

class AnimatorOverrideTest : public AnimatorTestBase
{
protected:
    // A clip of 1 s lifting the child "Art" from y 0 to `top`.
    AnimationClip* MakeLift(const char* name, float top)
    {
        AnimationClip* clip = Keep(Object::Produce<AnimationClip>());
        clip->SetName(name);
        ClipVector3Curve position;
        position.path = "Art";
        position.curve = Line(0, Vector3f(0, 0, 0), 1, Vector3f(0, top, 0));
        clip->GetPositionCurves().push_back(position);
        return clip;
    }
    AnimatorOverrideController* MakeOverride(RuntimeAnimatorController* base)
    {
        AnimatorOverrideController* o = Keep(Object::Produce<AnimatorOverrideController>());
        o->SetName("Override");
        o->SetController(base);
        return o;
    }
    static std::vector<int32_t> IDs(const AnimationClipVector& clips)
    {
        std::vector<int32_t> ids;
        for (const PPtr<AnimationClip>& c : clips)
            ids.push_back(c.GetInstanceID());
        return ids;
    }
};

TEST_F(AnimatorOverrideTest, TheBasesStatesPlayTheReplacementClips)
{
    AnimationClip* low = MakeLift("Low", 1.0f);
    AnimationClip* high = MakeLift("High", 2.0f);
    AnimatorController* base = MakeController(low);
    AnimatorOverrideController* over = MakeOverride(base);
    over->SetOverride(low, high);
    GameObject* plain = MakeCard(base, false);
    GameObject* card = MakeCard(over, false);
    for (int i = 0; i < 15; ++i)
        UpdateAnimators(kFrame);
    EXPECT_NEAR(Art(plain)->GetLocalPosition().y, 0.5f, 1e-4f);
    EXPECT_NEAR(Art(card)->GetLocalPosition().y, 1.0f, 1e-4f);
    // The base's states, names and parameters.
    Animator& animator = *card->QueryComponent<Animator>();
    EXPECT_EQ(animator.SetTrigger(AnimatorStringToHash("Spin")), Animator::kSucceeded);
    EXPECT_EQ(over->StringFromID(AnimatorStringToHash("Spin")), core::string("Spin"));
    // The pair taken away: the animator hears of it and plays the base's clip
    // again, its state going on: the trigger set above enters Spin at the
    // first of these frames (a restart would have dropped it).
    over->SetOverride(low, nullptr);
    for (int i = 0; i < 15; ++i)
        UpdateAnimators(kFrame);
    EXPECT_EQ(animator.GetCurrentStateNameHash(), AnimatorStringToHash("Spin"));
    EXPECT_NEAR(Art(card)->GetLocalPosition().y, 14 * kFrame, 1e-4f);
    // A change of the base reaches the override's animators too.
    base->AddState("Late", 0, "Late", false);
    EXPECT_EQ(animator.SetTrigger(AnimatorStringToHash("Late")), Animator::kSucceeded);
}

// Controllers of one base replace each other without a restart: the state
// machines go on with the new clips; a controller of another base starts over.
TEST_F(AnimatorOverrideTest, ControllersOfOneBaseTakeOverTheStateOfTheStateMachines)
{
    AnimationClip* low = MakeLift("Low", 1.0f);
    AnimatorController* base = MakeController(low);
    AnimatorOverrideController* high = MakeOverride(base);
    high->SetOverride(low, MakeLift("High", 2.0f));
    AnimatorOverrideController* higher = MakeOverride(base);
    higher->SetOverride(low, MakeLift("Higher", 3.0f));
    GameObject* card = MakeCard(high, false);
    Animator& animator = *card->QueryComponent<Animator>();
    Frames(6);
    const struct
    {
        RuntimeAnimatorController* controller;
        float y;
    } steps[] = {
        {higher, 3.0f * 9 * kFrame},
        {base, 1.0f * 12 * kFrame},
        {high, 2.0f * 15 * kFrame},
        {MakeController(low), 1.0f * 3 * kFrame},
    };
    for (const auto& step : steps)
    {
        animator.SetRuntimeAnimatorController(step.controller);
        Frames(3);
        EXPECT_NEAR(Art(card)->GetLocalPosition().y, step.y, 1e-3f) << step.controller->GetName();
    }
}

TEST_F(AnimatorOverrideTest, EffectiveClipsTakeTheFirstLivePairOfEachClip)
{
    AnimationClip* a = MakeLift("A", 1.0f);
    AnimationClip* b = MakeLift("B", 1.0f);
    AnimationClip* c = MakeLift("C", 1.0f);
    AnimationClip* gone = MakeLift("Gone", 1.0f);
    AnimatorController* base = MakeController(a);
    base->AddClip(b);
    base->AddClip(a);
    AnimatorOverrideController* over = MakeOverride(base);
    EXPECT_EQ(IDs(over->GetClipList()), IDs(base->GetClipList()));
    over->SetOverride(a, c);
    over->SetOverride(b, gone);
    // A listed twice: both entries replaced.
    EXPECT_EQ(IDs(over->GetClipList()), (std::vector<int32_t>{c->GetInstanceID(), gone->GetInstanceID(), c->GetInstanceID()}));
    // A replacement that is gone leaves the original.
    DeleteObjectAndUnregister(gone);
    over->ClearOverrideCaches();
    EXPECT_EQ(IDs(over->GetClipList()), (std::vector<int32_t>{c->GetInstanceID(), b->GetInstanceID(), c->GetInstanceID()}));
    // Without a base: no blob, no clips, no names.
    over->SetController(nullptr);
    EXPECT_TRUE(over->GetClipList().empty());
    EXPECT_EQ(over->GetControllerConstant(), nullptr);
    EXPECT_EQ(over->StringFromID(AnimatorStringToHash("Spin")), core::string());
    EXPECT_FALSE(over->IsMultiThreaded());
}

// The flat program takes the frame's weights and times at the end of the
// update pass. What changes the controller's playables or clips before the
// process pass (a receiver of the frame's messages may) reaches it all the
// same: the animator walking its playables shows the same frames.
TEST_F(AnimatorOverrideTest, ChangesBetweenTheTwoPassesReachTheFlatProgram)
{
    struct Case
    {
        const char* name;
        std::function<void(AnimationClip* low, AnimationClip* high, AnimatorOverrideController* over, Animator* const* animators)> change;
    };
    const Case cases[] = {
        {"an override's clip replaced",
            [](AnimationClip* low, AnimationClip* high, AnimatorOverrideController* over, Animator* const*) { over->SetOverride(low, high); }},
        {"the state machines stepped again",
            [](AnimationClip*, AnimationClip*, AnimatorOverrideController*, Animator* const* animators) {
                for (int i = 0; i < 2; ++i)
                    animators[i]->GetControllerPlayable()->UpdateStateMachines(kFrame);
            }},
        {"a clip's curves changed",
            [](AnimationClip* low, AnimationClip*, AnimatorOverrideController*, Animator* const*) {
                low->GetPositionCurves()[0].curve = Line(0, Vector3f(0, 0, 0), 1, Vector3f(0, 3, 0));
                low->NotifyCurvesChanged();
            }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* low = MakeLift("Low", 1.0f);
        AnimationClip* high = MakeLift("High", 2.0f);
        AnimatorOverrideController* over = MakeOverride(MakeController(low));
        GameObject* cards[2] = {MakeCard(over, false), MakeCard(over, false)};
        Animator* animators[2] = {cards[0]->QueryComponent<Animator>(), cards[1]->QueryComponent<Animator>()};
        int flatFrames = 0;
        for (int frame = 0; frame < 12; ++frame)
        {
            // The second walks (its playback may be made anew by a change).
            if (AnimatorControllerPlayable* walking = animators[1]->GetControllerPlayable())
                walking->SetFlatEvaluation(false);
            Animator::RunUpdatePasses(animators, 2, kFrame);
            if (frame == 6)
                c.change(low, high, over, animators);
            Animator::RunProcessPasses(animators, 2);
            if (animators[0]->GetControllerPlayable() != nullptr && animators[0]->GetControllerPlayable()->LastEvaluationWasFlat())
                ++flatFrames;
            EXPECT_NEAR(Art(cards[0])->GetLocalPosition().y, Art(cards[1])->GetLocalPosition().y, 1e-5f) << "frame " << frame;
        }
        EXPECT_GT(Art(cards[0])->GetLocalPosition().y, 0.0f);
        EXPECT_GE(flatFrames, 6);
        for (GameObject* card : cards)
            DestroyObjectHighLevel(card);
    }
}

TEST_F(AnimatorOverrideTest, AnOverrideWithoutABaseIsRefusedAndTheOldControllerStays)
{
    AnimatorController* base = MakeController(MakeArrival());
    AnimatorOverrideController* empty = MakeOverride(nullptr);
    GameObject* card = MakeCard(base, false);
    Animator& animator = *card->QueryComponent<Animator>();
    TestLogCapture log;
    animator.SetRuntimeAnimatorController(empty);
    EXPECT_TRUE(log.Contains("Could not set Runtime Animator Controller. The controller Override is an AnimatorOverrideController "
                             "with no AnimatorController to override."));
    EXPECT_EQ(animator.GetRuntimeAnimatorController(), base);
    // An override of itself plays nothing and says so.
    AnimatorOverrideController* loop = MakeOverride(nullptr);
    TestLogCapture selfLog;
    loop->SetController(loop);
    EXPECT_EQ(loop->GetController(), nullptr);
    EXPECT_TRUE(selfLog.Contains("overrides itself"));
}

TEST_F(AnimatorOverrideTest, StoredFormsReadBackWholeAndDamagedOnesReadWithoutACrash)
{
    AnimationClip* low = MakeLift("Low", 1.0f);
    AnimationClip* high = MakeLift("High", 2.0f);
    AnimatorController* base = MakeController(low);
    AnimatorOverrideController* over = MakeOverride(base);
    over->SetOverride(low, high);
    const dynamic_array<uint8_t> bytes = Write(*over);
    for (int reader = 0; reader < 2; ++reader)
    {
        SCOPED_TRACE(reader);
        AnimatorOverrideController* back = Keep(ReadBack<AnimatorOverrideController>(bytes, reader));
        back->AwakeFromLoad(kDefaultAwakeFromLoad);
        EXPECT_STREQ(back->GetName(), "Override");
        EXPECT_EQ(back->GetController(), base);
        ASSERT_EQ(back->GetOverrides().size(), 1u);
        EXPECT_EQ(back->GetOverrides()[0].m_OriginalClip, PPtr<AnimationClip>(low));
        EXPECT_EQ(back->GetOverrides()[0].m_OverrideClip, PPtr<AnimationClip>(high));
        EXPECT_EQ(Write(*back), bytes);
    }
    // A base that is gone by load time: the pairs go too.
    AnimatorController* lost = MakeController(low);
    over->SetController(lost);
    const dynamic_array<uint8_t> orphan = Write(*over);
    DeleteObjectAndUnregister(lost);
    AnimatorOverrideController* back = Keep(ReadBack<AnimatorOverrideController>(orphan, 0));
    back->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_TRUE(back->GetOverrides().empty());

    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round)
    {
        dynamic_array<uint8_t> damaged(bytes, kMemTempAlloc);
        if (round % 2 == 0)
            damaged.resize_uninitialized(random() % (damaged.size() + 1));
        else
            for (int flips = 0; flips < 4; ++flips)
                damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
        AnimatorOverrideController* read = ReadBack<AnimatorOverrideController>(damaged, int(random() % 2));
        read->AwakeFromLoad(kDefaultAwakeFromLoad);
        read->GetClipList();
        read->GetAnimationSetBindings();
        DeleteObjectAndUnregister(read);
    }
}
}

// A state machine behaviour is made per animator from the controller's and hears
// of its state as the update pass ends: entered, updated, left.
TEST_F(AnimatorScriptTest, StateMachineBehavioursHearTheirStatesEnteredUpdatedAndLeft)
{
    AnimatorController* controller = MakeWalker();
    auto make = [&](sr::Class* klass) {
        auto* script = S::ScriptableObject::CreateInstance(sr::TypeObjectOf(klass));
        auto* native = dynamic_cast<MonoBehaviour*>(Object::IDToPointer(InstanceIDOfManagedObject(script)));
        EXPECT_NE(native, nullptr);
        Keep(native);
        return native;
    };
    MonoBehaviour* watcher = make(sr::ClassOf<AnimatorTest::Watcher>());
    MonoBehaviour* longWatcher = make(sr::ClassOf<AnimatorTest::LongWatcher>());
    EXPECT_TRUE(controller->AddStateMachineBehaviour("Idle", watcher));
    EXPECT_TRUE(controller->AddStateMachineBehaviour("Walk", watcher));
    EXPECT_TRUE(controller->AddStateMachineBehaviour("Walk", longWatcher));
    EXPECT_FALSE(controller->AddStateMachineBehaviour("Fly", watcher));
    GameObject* card = MakeCard(controller, false);
    Animator& animator = *card->QueryComponent<Animator>();
    UpdateAnimators(0.1f);
    UpdateAnimators(0.1f);
    animator.SetFloat(AnimatorStringToHash("Speed"), 1.0f);
    for (int i = 0; i < 5; ++i)
        UpdateAnimators(0.1f);
    // The transition starts on frame 3 (Walk from 0) and lasts a quarter of
    // Idle's second: Walk updates as the next state, then Idle is left as the
    // transition ends (frame 6) and Walk updates as the current state.
    const std::vector<std::string> expected = {
        "enter Idle 0.10 layer 0",
        "enter Walk 0.00 layer 0",
        "long enter Walk layer 0 with playable",
        "long update Walk",
        "long update Walk",
        "exit Idle 0.60 layer 0",
        "long update Walk",
        "long update Walk",
    };
    EXPECT_EQ(g_Calls, expected);
    // The originals stay untouched: each animator plays copies.
    EXPECT_EQ(watcher->GetHideFlags(), 0);

    // A behaviour disabled gets nothing; enabled again, the next message.
    g_Calls.clear();
    AnimatorControllerPlayable* playable = animator.GetControllerPlayable();
    ASSERT_NE(playable, nullptr);
    ASSERT_EQ(playable->GetStateMachineBehaviours().size(), 3u);
    auto* copy = dynamic_cast<MonoBehaviour*>(Object::IDToPointer(playable->GetStateMachineBehaviours()[2]));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, longWatcher);
    EXPECT_EQ(copy->GetHideFlags(), 61);
    copy->SetEnabled(false);
    UpdateAnimators(0.1f);
    EXPECT_TRUE(g_Calls.empty());
    copy->SetEnabled(true);
    UpdateAnimators(0.1f);
    EXPECT_EQ(g_Calls, std::vector<std::string>{"long update Walk"});

    // The copies go with the animator's controller.
    const int32_t copyID = copy->GetInstanceID();
    animator.SetRuntimeAnimatorController(nullptr);
    UpdateAnimators(0.1f);
    EXPECT_EQ(Object::IDToPointer(copyID), nullptr);
    EXPECT_NE(Object::IDToPointer(longWatcher->GetInstanceID()), nullptr);
}

TEST_F(AnimatorScriptTest, MessagesOutsideTheTableWarnPerEnabledBehaviourAndMissingKeysCallNothing)
{
    AnimatorController* controller = MakeWalker();
    auto* script = S::ScriptableObject::CreateInstance(sr::TypeObjectOf(sr::ClassOf<AnimatorTest::Watcher>()));
    auto* watcher = Keep(dynamic_cast<MonoBehaviour*>(Object::IDToPointer(InstanceIDOfManagedObject(script))));
    controller->AddStateMachineBehaviour("Idle", watcher);
    controller->AddStateMachineBehaviour("Idle", watcher);
    GameObject* card = MakeCard(controller, false);
    Animator& animator = *card->QueryComponent<Animator>();
    UpdateAnimators(0.1f);
    AnimatorControllerPlayable* playable = animator.GetControllerPlayable();
    ASSERT_NE(playable, nullptr);
    AnimatorStateInfo idle;
    ASSERT_TRUE(playable->GetAnimatorStateInfo(0, 0, idle));
    g_Calls.clear();
    {
        LogEntryCapture log;
        EXPECT_FALSE(playable->GetBehaviourPlayer().FireStateMessage(idle, 0, 3));
        EXPECT_EQ(log.Count("Unknown Message ID: 3"), 2);
    }
    AnimatorStateInfo walk;
    walk.m_FullPath = AnimatorStringToHash("Walk");
    EXPECT_FALSE(playable->GetBehaviourPlayer().FireStateMessage(walk, 0, kStateMessageEnter));
    EXPECT_FALSE(playable->GetBehaviourPlayer().FireStateMessage(idle, 1, kStateMessageEnter));
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_TRUE(playable->GetBehaviourPlayer().FireStateMessage(idle, 0, kStateMessageEnter));
    EXPECT_EQ(g_Calls.size(), 2u);
}

// Each handler gets the argument its parameter asks for, on every script of the
// object that has it; what it cannot take is an error naming the class.
TEST_F(AnimatorStateTest, ClipEventsCallEachHandlerWithTheArgumentItsParameterTakes)
{
    AnimationClip* clip = MakeLineClip("Arrive", "Art", Vector3f(0, 1, 0));
    GameObject& target = CreateGameObject("Target", nullptr, 0);
    Keep(&target);
    auto event = [](const char* name) {
        AnimationEvent e;
        e.time = 0.5f;
        e.functionName = name;
        e.floatParameter = 2.5f;
        e.intParameter = 7;
        e.data = "hi";
        return e;
    };
    dynamic_array<AnimationEvent> events(kMemTempAlloc);
    for (const char* name : {"TakeFloat", "TakeInt", "TakeString", "TakeEnum", "TakeEvent", "FromBase", "TakeTwo", "Missing"})
        events.push_back(event(name));
    AnimationEvent wrongObject = event("TakeTransform");
    wrongObject.objectReferenceParameter = &target;
    events.push_back(wrongObject);
    events.push_back(event("TakeTransform"));
    clip->SetEvents(events);
    GameObject* card = MakeCard(MakeController(clip), false);
    AddScriptComponentForTests(*card, "AnimatorTest.dll", "AnimatorTest", "EventTaker");
    AddScriptComponentForTests(*card, "AnimatorTest.dll", "AnimatorTest", "EventTaker");
    LogEntryCapture log;
    UpdateAnimators(0.3f);
    UpdateAnimators(0.3f);
    const std::vector<std::string> once = {
        "float 2.50",
        "int 7",
        "string hi",
        "enum 7",
        "event TakeEvent at 0.5 'hi' source 2 state Arrive weight 1.0 clip known",
        "base",
        "transform null",
    };
    std::vector<std::string> twice;
    for (const std::string& call : once)
        twice.insert(twice.end(), {call, call});
    // The clip's events are in time order (a stable sort of equal times): both
    // scripts for each event in turn.
    EXPECT_EQ(g_Calls, twice);
    EXPECT_EQ(log.Count("Failed to call AnimationEvent TakeTwo of class EventTaker.\nThe function must have either 0 or 1 "
                        "parameters and the parameter can only be: string, float, int, enum, Object and AnimationEvent."),
        2);
    EXPECT_EQ(log.Count("Failed to call AnimationEvent TakeTransform of class EventTaker.\nThe function must have either 0 or 1 "
                        "parameters and the parameter can only be: string, float, int, enum, Object and AnimationEvent."),
        2);

    // An inactive object hears nothing.
    g_Calls.clear();
    card->Deactivate(kNormalDeactivate);
    AnimationEvent plain = event("TakeInt");
    EXPECT_FALSE(AnimationEventDelivery::Fire(plain, *card->QueryComponent<Animator>(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(AnimatorStateTest, AnEventHandlerCannotDestroyItsObjectAtOnceAndAScriptMadeEventIsEmpty)
{
    GameObject* card = MakeCard(nullptr, false);
    AddScriptComponentForTests(*card, "AnimatorTest.dll", "AnimatorTest", "EventTaker");
    AnimationEvent e;
    e.functionName = "DestroySelf";
    TestLogCapture log;
    EXPECT_TRUE(AnimationEventDelivery::Fire(e, *card->QueryComponent<Animator>(), nullptr, nullptr, nullptr));
    EXPECT_EQ(g_Calls, std::vector<std::string>{"still here"});
    EXPECT_TRUE(card->IsActiveInHierarchy());

    auto* made = sr::New<S::AnimationEvent>();
    EXPECT_EQ(sr::ToUtf8(made->get_functionName()), "");
    EXPECT_EQ(sr::ToUtf8(made->get_stringParameter()), "");
    EXPECT_EQ(made->m_Source, 0);
    EXPECT_FALSE(made->get_isFiredByAnimator());
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { made->get_animatorStateInfo(); }));
}

// The override controller's change callback: none registered does nothing, a
// null controller raises.
TEST_F(AnimatorScriptTest, TheOverrideControllersDirtyCallbackIsOptional)
{
    AnimatorOverrideController* native = Keep(Object::Produce<AnimatorOverrideController>());
    auto* controller = static_cast<S::AnimatorOverrideController*>(ManagedWrapperForObject(native));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->OnOverrideControllerDirty, nullptr);
    S::AnimatorOverrideController::OnInvalidateOverrideController(controller);
    // The engine tells the callback when the clips or the base change.
    static int s_Told = 0;
    s_Told = 0;
    controller->OnOverrideControllerDirty =
        S::AnimatorOverrideController::OverrideControllerDirtyCallback::FromLambda([] { ++s_Told; });
    AnimatorController* base = MakeWalker();
    native->SetController(base);
    EXPECT_EQ(s_Told, 1);
    native->SetOverride(base->GetClipList()[0], MakeArrival());
    EXPECT_EQ(s_Told, 2);
    controller->OnOverrideControllerDirty = nullptr;
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { S::AnimatorOverrideController::OnInvalidateOverrideController(nullptr); }));
}

// Engine code reaches an animator's bound curves through the module interface.
TEST_F(AnimatorStateTest, TheModuleInterfaceHandsOutAnAnimatorsGenericBindings)
{
    GameObject* playing = MakeCard(MakeController(MakeArrival()), false);
    GameObject* idle = MakeCard(nullptr, false);
    IAnimation* module = GetAnimationInterface();
    ASSERT_NE(module, nullptr);
    Animator& animator = *playing->QueryComponent<Animator>();
    const void* bindings = module->GetAnimatorGenericBindings(animator);
    ASSERT_NE(bindings, nullptr);
    EXPECT_EQ(bindings, animator.GetGenericBindings());
    EXPECT_NE(animator.GetAvatarBindings(), nullptr);
    EXPECT_EQ(module->GetAnimatorGenericBindings(*idle->QueryComponent<Animator>()), nullptr);
    EXPECT_EQ(module->GetAnimatorGenericBindings(*playing->QueryComponent<Transform>()), nullptr);
}

// A behaviour that takes the controller away ends the messages: the next
// behaviour of the state hears nothing, and the copies go afterwards.
TEST_F(AnimatorScriptTest, ABehaviourThatTakesTheControllerAwayEndsTheMessages)
{
    AnimatorController* controller = MakeWalker();
    auto make = [&](sr::Class* klass) {
        auto* script = S::ScriptableObject::CreateInstance(sr::TypeObjectOf(klass));
        return Keep(dynamic_cast<MonoBehaviour*>(Object::IDToPointer(InstanceIDOfManagedObject(script))));
    };
    controller->AddStateMachineBehaviour("Idle", make(sr::ClassOf<AnimatorTest::Resetter>()));
    controller->AddStateMachineBehaviour("Idle", make(sr::ClassOf<AnimatorTest::Watcher>()));
    GameObject* card = MakeCard(controller, false);
    Animator& animator = *card->QueryComponent<Animator>();
    AnimatorControllerPlayable* playable = animator.GetControllerPlayable();
    ASSERT_NE(playable, nullptr);
    // The copies are made with the playable's run-time state.
    playable->GetParameters();
    ASSERT_EQ(playable->GetStateMachineBehaviours().size(), 2u);
    const int32_t copy = playable->GetStateMachineBehaviours()[1];
    ASSERT_NE(Object::IDToPointer(copy), nullptr);
    UpdateAnimators(0.1f);
    EXPECT_EQ(g_Calls, std::vector<std::string>{"resetter"});
    EXPECT_FALSE(animator.HasBoundPlayables());
    EXPECT_EQ(Object::IDToPointer(copy), nullptr);
    UpdateAnimators(0.1f);
    EXPECT_EQ(g_Calls.size(), 1u);
}
